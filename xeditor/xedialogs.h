// Internal header of the editor windows (xeditor): the property
// dialogs the editor commands open, and the pieces of them the tests reach
// without running a dialog's wait. Not for other folders. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "xeditor/xedlgkit.h"

struct ViewContext;
struct EditRuleProps;
struct EditTableProps;

// ---- Horizontal line ----

// The widgets the rule dialog reads, in the order it makes them.
struct RuleDialogFields {
  Widget unused = nullptr;
  Widget height = nullptr, width = nullptr;
  Widget unitsPulldown = nullptr, units = nullptr, pixels = nullptr, percent = nullptr;
  Widget left = nullptr, center = nullptr, right = nullptr;
  Widget shading = nullptr;
};

void fe_EditorRuleDialog(ViewContext* context);
Widget fe_CreateRuleDialog(ViewContext* context, RuleDialogFields* fields);
void fe_FillRuleDialog(ViewContext* context, RuleDialogFields* fields);
void fe_ReadRuleDialog(ViewContext* context, EditRuleProps* out, RuleDialogFields* fields);
// The range codes of the dialog's values (18 height, then 17 width); their
// count.
int fe_RuleDialogCodes(RuleDialogFields* fields, int codes[2]);
bool fe_CheckRuleDialog(ViewContext* context, RuleDialogFields* fields);
void fe_ApplyRuleDialog(ViewContext* context, RuleDialogFields* fields);
// The selected rule's properties, or the defaults of a new one.
void fe_EditorGetRule(ViewContext* context, EditRuleProps* out);
// Changes the selected rule, or inserts one at the caret.
void fe_EditorApplyRule(ViewContext* context, const EditRuleProps* props);

// The "percent" entry reads "% of parent cell" in a table, else "% of window".
void fe_SetPercentLabel(Widget entry, bool nested);

// ---- Text and image properties ----

struct EditListProps;
struct EditImageProps;
struct EditorPropertiesState;
struct EditorLinkPage;

// Kinds: 1 link (image or text), 2 character, 3 paragraph, 4 image (none
// without a selected image), 8 insert image, 9 insert link; 5, 6, 10 and 13
// open the rule, tag, table and target dialogs; any other does nothing.
void fe_EditorPropertiesDialogRun(ViewContext* context, int kind);
// The "color" command: the colour at the caret, asked for and applied.
void fe_EditorTextColorDialogRun(ViewContext* context);

// What the pages read and change through the core.
void fe_EditorSetCharacterStyle(ViewContext* context, uint32_t mask, uint32_t values);
// The selection's colour (true), else the page's text colour (false).
bool fe_EditorGetTextColor(ViewContext* context, uint8_t rgb[3]);
// The link's text (the selection's, or the link's run at the caret) and
// address; each null when there is none. The caller frees both.
void fe_EditorGetLinkData(ViewContext* context, char** text, char** address);
void fe_EditorInsertLink(ViewContext* context, const char* text, const char* address);
void fe_EditorSetParagraphProperties(ViewContext* context, int tag, const EditListProps* list, int32_t alignment);

// The Link page's targets: of the current document, or of the document
// its address field names.
void fe_ShowTargets(EditorLinkPage* page, bool currentDocument);
// The file browser into a link field; a file beside the edited page gives
// its name alone.
void fe_BrowseForLink(ViewContext* context, Widget field);
// The file browser into an address field, which becomes a "file://" address.
void fe_BrowseFileAddress(ViewContext* context, Widget field);
// Where the browser starts for an address field's text (empty: nowhere).
std::string fe_FileAddressStart(const std::string& text, bool hasScheme, bool newDocument, bool localDocument);
std::string fe_DirName(const std::string& path);
bool fe_SameDirectoryAsDocument(ViewContext* context, const std::string& path);
// An activate callback: the browser into the field in the button's user data.
void fe_BrowseIntoField(Widget button, XtPointer, XtPointer);

// The other size when one is typed with the aspect kept: n x otherNatural /
// thisNatural, a divisor of 0 counting as 1, divided unsigned.
int32_t fe_ConstrainedSize(int32_t n, int32_t otherNatural, int32_t thisNatural);
// The range codes of the image page's numbers (6, 7 only for a custom
// size; 14 to 16 for the spaces and border); their count.
int fe_ImageValueCodes(bool custom, int32_t width, bool widthPercent, int32_t height, bool heightPercent,
                       int32_t hSpace, int32_t vSpace, int32_t border, int codes[5]);
// The image editor on the file the field names (remote and unreadable
// files are refused with a message).
void fe_EditImageOfField(ViewContext* context, Widget button, Widget field);
// The editor.image_editor command, "%f" standing for the file (a relative
// name is taken beside the page); the HTML editor command on the saved
// page. Unset commands ask whether to open the editor preferences.
void fe_EditorEditImage(ViewContext* context, const char* file);
// The words of the command, each "%f" the file (a word is cut at 4094
// characters), ended by a null; null for a command without words. Freed
// by fe_FreeCommand.
char** fe_SplitCommand(const char* command, const char* file);
void fe_FreeCommand(char** words);
// Starts the program without waiting for it; it keeps no display
// connection. A program that cannot start is told in an alert.
void fe_RunProgram(ViewContext* context, char** words);
// "Empty command specified!" for a command without words.
void fe_EditorRunExternal(ViewContext* context, const char* command, const char* file);
void fe_EditorEditSource(ViewContext* context);

// ---- Target and HTML tag ----

void fe_TargetDialogRun(ViewContext* context);
// The name the target dialog stores: blanks around and double quotes
// dropped, at most size - 1 characters; null when nothing is left.
char* fe_CleanTargetName(char* buffer, const char* text, size_t size);
// Inserts the target (insert) or renames the one at the caret, in one undo
// step; a leading "#" is not part of the name. False when nothing is left.
bool fe_TargetPageApply(ViewContext* context, const char* text, bool insert);

void fe_HtmlTagDialogRun(ViewContext* context);
// The message for a tag check's result (0: none).
const char* fe_HtmlTagErrorText(int result);

// ---- Tables ----

void fe_EditorTableCreateDialogRun(ViewContext* context);
void fe_EditorTablePropertiesDialogRun(ViewContext* context, int kind);
// The range codes of a new table's rows and columns and of a table's
// values as typed (fields as numbers, -1 for none); their count.
struct TableValues {
  bool create = false;
  int32_t rows = 0, columns = 0;
  int32_t border = 0, spacing = 0, padding = 0;
  bool widthOn = false, widthPercent = false;
  int32_t width = 0;
  bool heightOn = false, heightPercent = false;
  int32_t height = 0;
};
int fe_TableValueCodes(const TableValues& values, int codes[7]);
// The alignment mapping of the table pages' radio boxes.
int fe_AlignmentEntryOfCode(int32_t code);
int32_t fe_AlignmentCodeOfEntry(int entry, int box);

// ---- Colours and background ----

// The page's record, zero-filled by the dialog that holds it; prefsMode is
// set before the fill for the colours of new pages.
struct AppearancePage {
  PropertiesListener* listeners = nullptr;
  ViewContext* context = nullptr;
  // normal, link, active, followed, background
  uint8_t colors[5][3] = {};
  uint8_t builtIn[5][3] = {};
  bool custom = false, hasImage = false, leaveImage = false;
  const char* fillImage = nullptr;
  Widget imageText = nullptr;
  // bit i colour i, 0x20 image text, 0x40 strategy, 0x80 image choice
  uint32_t changes = 0;
  bool prefsMode = false;
};
struct PreviewPanel;

Widget fe_AppearancePageCreate(ViewContext* context, Widget parent, AppearancePage* page);
void fe_AppearancePageInit(ViewContext* context, AppearancePage* page);
void fe_AppearancePageApply(ViewContext* context, AppearancePage* page);
void fe_AppearancePickColor(ViewContext* context, Widget widget, AppearancePage* page, int index);
// The browser's colours, which pages without colours of their own show.
void fe_EditorDefaultColors(uint8_t colors[5][3]);
// A new page takes the user's colours and background (or none without
// custom colours), the keep-images choice, no title and the author.
void fe_EditorNewDocumentDefaults(ViewContext* context);
// The autosave setting: whether it is on and its period in minutes.
void fe_EditorGetAutoSave(bool* enabled, int32_t* minutes);
// Stores the setting and gives every open editor the period (0 when off).
void fe_EditorSetAutoSave(ViewContext* context, bool enabled, int32_t minutes);
// The background image as written: an address as typed, else a "file:"
// address (beside the document, unless absolute or for new pages).
std::string fe_AppearanceImageAddress(const char* typed, bool prefsMode, const char* documentPath);

Widget fe_PreviewPanelCreate(Widget parent, const char* name, ArgList args, Cardinal count);
// bits: the colours that changed (0x10 the background), or all.
void fe_PreviewPanelSetColors(Widget preview, ViewContext* context, uint32_t bits, const uint8_t colors[5][3]);
void fe_PreviewPanelRedraw(Widget preview, PreviewPanel* panel);
void fe_PreviewDrawString(Display* display, Window window, GC gc, XmFontList fontList, Pixel pixel, XmString string,
                          int x, int y, Dimension width, bool underline);
// The sample line (0 normal .. 3 followed) a click at y picks.
int fe_PreviewLineAt(int height, int y);

// ---- Settings and page data ----

// The program-wide settings, kept in the preferences the editor preferences
// dialog writes. Strings handed out are new (caller frees), except the
// external editor commands, valid until the next call.
char* fe_EditorGetAuthor();  // "" when unset, never null
void fe_EditorSetAuthor(const char* author);
char* fe_EditorGetTemplateLocation();  // null when unset
void fe_EditorSetTemplateLocation(const char* location);
void fe_EditorGetExternalEditors(const char** html, const char** image);
// Each non-null command replaces its own.
void fe_EditorSetExternalEditors(const char* html, const char* image);
void fe_EditorGetLinksAndImages(bool* links, bool* images);
void fe_EditorSetLinksAndImages(bool links, bool images);
// New pages' colours (three bytes each; a null out is skipped) and
// background image: answers the use-custom flag.
bool fe_EditorGetDefaultColors(ViewContext* context, char* image, size_t imageSize, uint8_t* background, uint8_t* text,
                               uint8_t* link, uint8_t* active, uint8_t* followed);
// Each colour passed is stored, and any makes the colours custom; an empty
// or null image clears it.
void fe_EditorSetDefaultColors(ViewContext* context, const char* image, const uint8_t* background, const uint8_t* text,
                               const uint8_t* link, const uint8_t* active, const uint8_t* followed);
// The default publish target; the password is stored obscured only.
// Answers whether a password is stored.
bool fe_EditorGetPublishDefaults(ViewContext* context, char** location, char** user, char** password);
void fe_EditorSetPublishDefaults(ViewContext* context, const char* location, const char* user, const char* password);
char* fe_EditorGetPublishBrowse();
void fe_EditorSetPublishBrowse(const char* location);
// The last publish target; the set also writes "editor.publish_last_loc"
// (with the user name, never the password) and the obscured
// "editor.publish_last_pass" ("" without one).
void fe_EditorGetPublishLocation(ViewContext* context, char** location, char** user, char** password);
void fe_EditorSetPublishLocation(ViewContext* context, const char* location, const char* user, const char* password);

// The page's colours over the built-in ones, its background image and
// whether that image is left unsaved: true when the page has a colour of
// its own. The setters change the page as one undo step.
bool fe_EditorGetPageColors(ViewContext* context, char* image, size_t imageSize, bool* imageFlag, uint8_t* background,
                            uint8_t* text, uint8_t* link, uint8_t* active, uint8_t* followed);
void fe_EditorSetPageColors(ViewContext* context, const char* image, bool imageFlag, const uint8_t* background,
                            const uint8_t* text, const uint8_t* link, const uint8_t* active, const uint8_t* followed);
bool fe_EditorGetKeepImages(ViewContext* context);
void fe_EditorSetKeepImages(ViewContext* context, bool keep);
char* fe_EditorGetTitle(ViewContext* context);  // null when there is none
void fe_EditorSetTitle(ViewContext* context, const char* title);
const char* fe_EditorDocumentAddress(ViewContext* context);

// META entries. A list is (name, content) pairs ended by two nulls, made
// with the toolkit's allocator (fe_EditorFreeMetaList).
bool fe_EditorIsReservedMetaName(const char* name);
char* fe_EditorGetMetaByName(ViewContext* context, const char* name);
// An empty or null content deletes the entry.
void fe_EditorSetMetaByName(ViewContext* context, const char* name, const char* content);
char** fe_EditorGetHttpEquivList(ViewContext* context);
char** fe_EditorGetMetaNameList(ViewContext* context);  // without the reserved names
// Entries missing from the list go, the list's are set; one undo step, none
// without a change.
void fe_EditorSetHttpEquivList(ViewContext* context, char** list);
void fe_EditorSetMetaNameList(ViewContext* context, char** list);
void fe_EditorFreeMetaList(char** list);

// ---- Editor preferences ----

// Tab 1 opens on the colours of new pages, 3 on Publish, any other on
// General.
void fe_EditorPreferencesDialogRun(ViewContext* context, int tab);
// Autosave minutes: 1 to 600.
bool fe_AutosavePeriodValid(int32_t minutes);

// ---- Document ----

// The page's colours and background, title and descriptive META entries,
// and its http-equiv and other name META entries, on tabs 1 to 3.
void fe_EditorDocumentPropertiesDialogRun(ViewContext* context, int tab);

// ---- Publishing ----

// True when OK started the publish.
bool fe_PublishFilesDialogRun(ViewContext* context);

// ---- By the element at the caret ----

// Opens the dialog of the element at the caret (rule, target, tag, table);
// the bell for the pages not built here.
void fe_EditorObjectProperties(ViewContext* context);
// The "dialog" command's parameter: false when it names no dialog.
bool fe_EditorDialogByName(ViewContext* context, const char* name);

// The text shortened to n - 1 characters around "..." (kept whole when
// shorter than n); the address without its login.
std::string fe_AbbreviateMiddle(const char* text, size_t n);
std::string fe_AddressWithoutLogin(const char* address);
