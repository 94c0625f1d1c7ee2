// Internal header of the editor windows (xeditor_views): the property
// dialogs the editor commands open, and the pieces of them the tests reach
// without running a dialog's wait. Not for other folders. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>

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

// ---- Editor preferences ----

// Tab 3 opens on Publish, any other on General.
void fe_EditorPreferencesDialogRun(ViewContext* context, int tab);
// Autosave minutes: 1 to 600.
bool fe_AutosavePeriodValid(int32_t minutes);

// ---- Document ----

// The title and descriptive META entries of the page (the tab argument is
// for the pages still to come).
void fe_EditorDocumentPropertiesDialogRun(ViewContext* context, int tab);

// ---- Publishing ----

// True when OK started the publish.
bool fe_PublishFilesDialogRun(ViewContext* context);
// The location with the user name and password put in (escaped); false
// when they cannot go in (no host, or a login already in the address).
bool fe_MakeUploadAddress(const char* location, const char* user, const char* password, std::string* out);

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
