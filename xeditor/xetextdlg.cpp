// The text and image properties dialog: one folder over the element at the
// caret, with the Character (or Image), Link and Paragraph pages sharing one
// set of change bits. Pages talk through the listeners of the dialog state:
// a user action changes the page record and notifies bits, and every
// control whose mask meets them shows the record again, except the one the
// user is acting on. Everything applied while the dialog is open is one
// undo step. Also the text-colour command, which asks for a colour alone.
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/DrawnB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"
#include "editor/edtapi.h"
#include "editor/edtcont.h"
#include "editor/edtfileurl.h"
#include "editor/edtimage.h"
#include "editor/edtinsert.h"
#include "editor/edtobject.h"
#include "editor/edtprops.h"
#include "history/ghist.h"
#include "layout/loscript.h"
#include "layout/pa_parse.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/propdialog.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"
#include "xeditor/xeview_int.h"

// POSIX leaves it to the program to declare this. fe_RunProgram hands it to posix_spawnp, so an
// external editor starts with the same environment as this process, including the PATH and DISPLAY
// it may need.
extern char** environ;

struct EditorCharacterPage;
struct EditorLinkPage;
struct EditorParagraphPage;
struct ImagePropertiesPage;

// What the pages of one open dialog share. It lives on the stack of fe_EditorPropertiesDialogRun
// together with the page records, which point back to it. Exactly one of character and image is
// set there; code on the Link page tests image to tell whether it links a picture or text.
struct EditorPropertiesState {
  ViewContext* context = nullptr;
  PropertiesListener* listeners = nullptr;
  EditorCharacterPage* character = nullptr;
  EditorLinkPage* link = nullptr;
  EditorParagraphPage* paragraph = nullptr;
  ImagePropertiesPage* image = nullptr;
  // The bits touched since the last fill or Apply. Changed adds to it, and a few callbacks add to
  // it directly when no control should be shown again. At acceptance the masks below are tested
  // against it to decide which pages write to the document.
  uint32_t changes = 0;
};

namespace {

// One number space for both notices and pending changes, so the ranges of the pages must not
// overlap. The low character bits equal the style bits of the editor core, with 0x80 for the
// colour and 0x100 for the size. Underline is the exception: its style bit 0x2000 falls inside
// kParagraphBits, so its notice is 0x1000. That is why kStyleNotice is 0x107f while
// kOrdinaryStyles is 0x207f.
enum : uint32_t {
  kCharacterBits = 0x1dff,
  kStyleNotice = 0x107f,
  kOrdinaryStyles = 0x207f,
  kScriptBits = 0xc00,
  kParagraphBits = 0x1e000,
  kLinkText = 0x20000,
  kLinkAddress = 0x40000,
  kTargetList = 0x40000000,
  kLinkBits = 0x40060000,
  kImageFile = 0x80000,
  kImageBits = 0x3ff80000,
};

void AddListener(EditorPropertiesState* s, Widget w, uint32_t mask, PropertiesListenerProc proc, void* closure) {
  fe_AddListener(&s->listeners, w, mask, proc, closure);
}
// Records the bits first, then lets the listeners show the record. The cause lets a control skip
// itself, so that a field is not rewritten while someone types in it. A null cause matches no
// control, which is how the fill functions refresh a whole page. Since filling marks bits too, the
// caller has to zero the changes afterwards.
void Changed(Widget cause, EditorPropertiesState* s, uint32_t bits) {
  s->changes |= bits;
  fe_NotifyListeners(s->listeners, cause, bits);
}

bool On(Widget toggle) { return toggle && XmToggleButtonGadgetGetState(toggle); }
// The False asks Motif not to call the valueChanged callbacks. Showing the record therefore does
// not come back as a user action, which would mark changes and notify the listeners again.
void SetOn(Widget toggle, bool on) {
  if (toggle) XmToggleButtonGadgetSetState(toggle, on, False);
}
void Sensitive(Widget w, bool on) {
  if (w) XtSetSensitive(w, on);
}
void SetLabel(Widget w, const char* text) {
  XmString s = XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}
Widget Button(Widget parent, const char* name) {
  return XtVaCreateManagedWidget(name, xmPushButtonGadgetClass, parent, nullptr);
}
// Reads the new state from the callback data rather than from the widget. Missing callback data
// counts as switched off.
bool SetToggled(XtPointer call) { return call && static_cast<XmToggleButtonCallbackStruct*>(call)->set; }
// Cuts blanks and line ends from both ends and keeps those inside: "  a b \n" becomes "a b". A
// null pointer and a string of blanks alone both give an empty string, so callers can test empty()
// for "nothing was entered".
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
// The field hands out a copy that the caller must free. It is moved into a std::string here, so
// that the callers, which often use the value within one expression, have nothing to release.
std::string FieldString(Widget field) {
  char* text = fe_GetFieldText(field);
  std::string s = text ? text : "";
  free(text);
  return s;
}
// The default is set before the query, so a field that was not created counts as editable.
// fe_ApplyLinkPage relies on this state to tell a new link from an existing one.
bool FieldEditable(Widget field) {
  Boolean editable = True;
  if (field) XtVaGetValues(field, XmNeditable, &editable, nullptr);
  return editable;
}
void Attach(Widget w, Widget top, Widget left, int topOffset = 4, int leftOffset = 4) {
  fe_AttachBelow(w, top, topOffset);
  fe_AttachRightOf(w, left, leftOffset);
}
Widget FrameOf(Widget inner) { return XtParent(inner); }
Dimension WidgetHeight(Widget w) {
  Dimension h = 0;
  if (w) XtVaGetValues(w, XmNheight, &h, nullptr);
  return h;
}

// Returns the address held by the current history entry, or null when there is no context or no
// entry. The callers here use it at once and do not free it.
const char* DocumentAddress(ViewContext* context) {
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  return entry ? SHL_EntryAddress(entry) : nullptr;
}

// The page's text colour, else black.
void PageTextColor(ViewContext* context, uint8_t rgb[3]) {
  // Black goes in first because each later step may fail: there may be no page properties, no text
  // colour in them, or one that is not defined. The caller has a usable colour in every case.
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (EditPageProps* page = EDIT_GetPageProps(context)) {
    if (page->textColor && page->textColor->defined) page->textColor->StoreColorBytes(rgb);
    EDIT_FreePageProps(page);
  }
}

}  // namespace

// ---- Editing through the core, as the pages apply ----

void fe_EditorSetCharacterStyle(ViewContext* context, uint32_t mask, uint32_t values) {
  // The mask names the styles to write and the values say which of those are on, so a bit in the
  // mask with no value is switched off. Values outside the mask are dropped. With mask 0xc00 and
  // values 0, both script styles are cleared and bold or italic stay as they are.
  EditCharProps p;
  p.mask = mask;
  p.values = values & mask;
  EDIT_SetCharProps(context, &p);
}

// Fills rgb either way. The result tells where the colour came from: true for a colour set on the
// text itself, false for the page's colour or black as a fallback. fe_FillCharacterPage uses it
// directly as the choice between the Custom and Default buttons.
bool fe_EditorGetTextColor(ViewContext* context, uint8_t rgb[3]) {
  if (EDIT_GetTextColor(context, rgb)) return true;
  PageTextColor(context, rgb);
  return false;
}

// Both results are null or heap strings that the caller frees. The address is copied because the
// link properties are released right after. The text is the selection if there is one, else the
// text of the link at the caret. With neither it stays null, which the Link page takes as a new
// link whose text is still to be typed.
void fe_EditorGetLinkData(ViewContext* context, char** text, char** address) {
  *text = *address = nullptr;
  EditLinkProps* link = EDIT_GetLinkProps(context);
  if (link && link->address && *link->address) *address = strdup(link->address);
  EDIT_FreeLinkProps(link);
  if (EDIT_HasSelection(context)) *text = LO_CopySelectedText(context);
  else if (*address) *text = EDIT_GetLinkText(context);
}

// The paste call takes parallel arrays of addresses and titles, so a single link goes in as two
// arrays of one. An empty or null text falls back to the address, which keeps the link visible in
// the page.
void fe_EditorInsertLink(ViewContext* context, const char* text, const char* address) {
  const char* addresses[] = {address};
  const char* titles[] = {text && *text ? text : address};
  EDIT_PasteLinks(context, addresses, titles, 1);
}

// Brings the paragraph to the wanted state by the differences from the present one. The list
// argument chooses the case: a block quote, a real list, or null for no list. For a real list the
// tag is not used, as the list decides the format. Format and alignment are compared before they
// are set, so unchanged ones cause no edit.
void fe_EditorSetParagraphProperties(ViewContext* context, int tag, const EditListProps* list, int32_t alignment) {
  EditListProps* current = EDIT_GetListProps(context);
  // The tag is copied out because the properties are freed on the next line. -1 stands for a
  // paragraph that is in no list at all, which differs from P_BLOCKQUOTE, a value kept in the same
  // field.
  const int have = current ? current->listTag : -1;
  FreeListProps(current);
  if (list && list->listTag == P_BLOCKQUOTE) {
    if (have != P_BLOCKQUOTE) EDIT_SetParagraphFormat(context, P_BLOCKQUOTE);
    if (EDIT_CurrentParagraphTag(context) != tag) EDIT_SetParagraphFormat(context, tag);
  } else if (list) {
    // A list is created only where there is none yet. From a plain paragraph, choosing a numbered
    // list toggles the list on and then sets its properties. From a bulleted list the toggle is
    // skipped, and EDIT_SetListProps alone changes the type, the style and the start.
    if (have == -1 || have == P_BLOCKQUOTE) {
      if (list->listTag == P_UNUM_LIST || list->listTag == P_NUM_LIST) EDIT_ToggleList(context, list->listTag);
      else EDIT_SetParagraphFormat(context, list->listTag);
    }
    EDIT_SetListProps(context, list);
  } else {
    if (have != -1) EDIT_RemoveLists(context);
    if (EDIT_CurrentParagraphTag(context) != tag) EDIT_SetParagraphFormat(context, tag);
  }
  if (EDIT_GetParagraphAlign(context) != alignment) EDIT_SetParagraphAlign(context, alignment);
}

// ---- Character page ----

struct EditorCharacterPage {
  // The record behind the character controls. User actions write here, the Show functions draw
  // from here, and nothing reaches the document before fe_ApplyCharacterPage.
  EditorPropertiesState* state = nullptr;
  Widget form = nullptr, swatch = nullptr;
  int32_t size = 3;
  uint32_t style = 0;
  // What has to be written, in the style numbering of the core, where underline is 0x2000. It is
  // kept apart from the shared changes, whose 0x2000 belongs to the paragraph page. Filling the
  // page and a completed Apply both reset it.
  uint32_t changed = 0;
  // Used as the text colour only while custom is set. Choosing the default colour leaves these
  // bytes alone, so going back to Custom restores the last colour picked.
  uint8_t color[3] = {0, 0, 0};
  bool custom = false;
  int32_t scriptMode = 0;  // 1 server, 2 client
};

struct EditorLinkPage {
  EditorPropertiesState* state = nullptr;
  Widget form = nullptr, sourceLabel = nullptr, text = nullptr, address = nullptr, targetList = nullptr;
  // The target names in the same order as the rows of targetList. TargetChosen turns a row number
  // into an index here, so the two must be rebuilt together, as fe_ShowTargets does.
  std::vector<std::string> targets;
  Widget currentDocument = nullptr, selectedFile = nullptr, targetLabel = nullptr;
  char* shownAddress = nullptr;  // consumed when shown
  char* linkText = nullptr;      // null: a new link with a new text
};

struct EditorParagraphPage {
  EditorPropertiesState* state = nullptr;
  Widget start = nullptr, numbering = nullptr, bullets = nullptr;
  uint8_t tag = P_ZQDT;
  // Takes the values of kAdditional: 101 for none, 23 for a list, 38 for a block quote. Choosing
  // the list item in the style menu or the list in this menu sets the other to match.
  uint8_t additional = 101;
  uint8_t listType = P_UNUM_LIST;
  int32_t listStyle = 0;
  int32_t alignment = 1;
  int32_t startNumber = 1;
};

struct ImagePropertiesPage {
  EditorPropertiesState* state = nullptr;
  // A working copy that owns its address, lowAddress and altText, released by fe_FreeImagePage.
  // Text typed in the fields is not stored here; it is read from the widgets when the page is
  // applied.
  EditImageProps props;
  Widget file = nullptr, altImage = nullptr, altText = nullptr, height = nullptr, width = nullptr;
  Widget spaceWidth = nullptr, spaceHeight = nullptr, border = nullptr;
  // existing says that the record came from an image at the caret, so applying changes that image
  // instead of inserting one. locationEdited is set once either file name was typed in, and keeps
  // the Apply button off from then on. defaultBorder says that the image had no border width of
  // its own.
  bool existing = false, locationEdited = false, constrain = true, customSize = false, defaultBorder = false;
  int32_t shownBorder = 0;
};

// Declared ahead of the Link page because the script toggles and Clear All on the Character page
// remove the link as well.
void fe_LinkRemove(EditorLinkPage* page);

namespace {

// The order is the order of the menu entries, and the Show functions select by position.
// FontSizeShow uses position 2, the entry for size 3, as the neutral one. The count 7 is passed by
// hand wherever this table is used, so a new entry means changing those calls too.
const EditorParamName kFontSizes[] = {{"minusTwo", 1}, {"minusOne", 2},  {"plusZero", 3}, {"plusOne", 4},
                                      {"plusTwo", 5},  {"plusThree", 6}, {"plusFour", 7}};
const EditorParamName kStyles[] = {{"bold", 0x1},       {"italic", 0x2},         {"underline", 0x2000},
                                   {"fixed", 0x4},      {"strikethrough", 0x20}, {"superscript", 0x8},
                                   {"subscript", 0x10}, {"blink", 0x40}};

EditorCharacterPage* CharacterOf(XtPointer c) { return static_cast<EditorCharacterPage*>(c); }

// The first case that holds wins: script mode, then a custom colour, then the colour of the page.
// Server script is shown blue and client script red whatever colour the record holds, and that
// colour is shown again when script mode ends.
void ColorSwatchShow(Widget w, XtPointer c, const PropertiesChange*) {
  EditorCharacterPage* p = CharacterOf(c);
  static const uint8_t server[3] = {0, 0, 255}, client[3] = {255, 0, 0};
  uint8_t shown[3];
  if (p->scriptMode == 1) memcpy(shown, server, 3);
  else if (p->scriptMode == 2) memcpy(shown, client, 3);
  else if (p->custom) memcpy(shown, p->color, 3);
  else PageTextColor(p->state->context, shown);
  fe_SetSwatchColor(w, shown);
  Sensitive(w, p->custom);
}
void ChooseColorShow(Widget w, XtPointer c, const PropertiesChange*) {
  Sensitive(w, !CharacterOf(c)->scriptMode && CharacterOf(c)->custom);
}
void DefaultColorShow(Widget w, XtPointer c, const PropertiesChange*) {
  EditorCharacterPage* p = CharacterOf(c);
  SetOn(w, p->scriptMode || !p->custom);
  Sensitive(w, !p->scriptMode);
}
void CustomColorShow(Widget w, XtPointer c, const PropertiesChange*) {
  EditorCharacterPage* p = CharacterOf(c);
  SetOn(w, !p->scriptMode && p->custom);
  Sensitive(w, !p->scriptMode);
}
void FontSizeShow(Widget w, XtPointer c, const PropertiesChange*) {
  EditorCharacterPage* p = CharacterOf(c);
  fe_OptionMenuSetIndex(w, p->scriptMode ? 2 : fe_TableIndexOfValue(kFontSizes, 7, p->size));
  Sensitive(w, !p->scriptMode);
}
// Skips the toggle being clicked, which already shows its new state. In script mode the others are
// shown off and greyed, but their bits stay in p->style, so leaving that mode before applying
// brings the same styles back.
void StyleToggleShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause == w) return;
  EditorCharacterPage* p = CharacterOf(c);
  SetOn(w, !p->scriptMode && (p->style & static_cast<uint32_t>(fe_GetUserData(w))));
  Sensitive(w, !p->scriptMode);
}
void ClearStylesShow(Widget w, XtPointer c, const PropertiesChange*) { Sensitive(w, !CharacterOf(c)->scriptMode); }
// The user data and the mode are numbered differently: 1 means server, which is mode 1, and 0
// means client, which is mode 2. In mode 0 neither comparison holds and both toggles are off.
void ScriptShow(Widget w, XtPointer c, const PropertiesChange*) {
  SetOn(w, CharacterOf(c)->scriptMode == (fe_GetUserData(w) == 1 ? 1 : 2));
}

void ChooseColorPressed(Widget w, XtPointer c, XtPointer) {
  EditorCharacterPage* p = CharacterOf(c);
  uint8_t rgb[3];
  // The picker works on a copy, so a cancelled choice leaves the record as it was. It starts from
  // the custom colour, or from the colour of the page when the text has none. The notice goes out
  // after a cancel too, but p->changed is not marked, so the colour is not written.
  memcpy(rgb, p->color, 3);
  if (!p->custom) PageTextColor(p->state->context, rgb);
  if (fe_EditorPickColor(p->state->context, rgb)) {
    memcpy(p->color, rgb, 3);
    p->custom = true;
    p->changed |= 0x80;
  }
  Changed(w, p->state, 0x80);
}
void DefaultColorToggled(Widget w, XtPointer c, XtPointer call) {
  // The switch-off half of a radio click is ignored here. The button that goes on does the whole
  // change, so one click is recorded once. CustomColorToggled follows the same rule.
  if (!SetToggled(call)) return;
  EditorCharacterPage* p = CharacterOf(c);
  p->custom = false;
  p->changed |= 0x80;
  Changed(w, p->state, 0x80);
}
void CustomColorToggled(Widget w, XtPointer c, XtPointer call) {
  if (!SetToggled(call)) return;
  EditorCharacterPage* p = CharacterOf(c);
  p->custom = true;
  p->changed |= 0x80;
  Changed(w, p->state, 0x80);
}
void FontSizeChosen(Widget w, XtPointer c, XtPointer) {
  EditorCharacterPage* p = CharacterOf(c);
  p->size = static_cast<int32_t>(fe_GetUserData(w));
  p->changed |= 0x100;
  Changed(w, p->state, 0x100);
}
void StyleToggled(Widget w, XtPointer c, XtPointer call) {
  EditorCharacterPage* p = CharacterOf(c);
  uint32_t bit = static_cast<uint32_t>(fe_GetUserData(w));
  if (SetToggled(call)) {
    p->style |= bit;
    // Superscript (0x8) and subscript (0x10) exclude each other. With subscript on, a click on
    // Superscript makes the style 0x18 and this line brings it to 0x8. The wide kStyleNotice then
    // makes the Subscript toggle show that it went off.
    if (bit == 0x8) p->style &= ~0x10u;
    if (bit == 0x10) p->style &= ~0x8u;
  } else {
    p->style &= ~bit;
  }
  // Marking the clicked bit is enough even when the opposite script position was cleared along
  // with it. fe_ApplyCharacterPage writes the whole of kOrdinaryStyles as soon as one of its bits
  // is marked, so the cleared bit reaches the document as well.
  p->changed |= bit;
  Changed(w, p->state, kStyleNotice);
}
void ClearStylesPressed(Widget w, XtPointer c, XtPointer) {
  EditorCharacterPage* p = CharacterOf(c);
  p->style &= ~kOrdinaryStyles;
  p->changed |= kOrdinaryStyles;
  Changed(w, p->state, kStyleNotice);
}
// Script text carries no link, so switching a script on also empties the link address. Switching
// the active toggle off returns to mode 0. All the character bits are notified because the look
// and sensitivity of each control on the page depend on the mode.
void ScriptToggled(Widget w, XtPointer c, XtPointer call) {
  EditorCharacterPage* p = CharacterOf(c);
  if (SetToggled(call)) {
    p->scriptMode = fe_GetUserData(w) == 1 ? 1 : 2;
    if (p->state->link) fe_LinkRemove(p->state->link);
  } else {
    p->scriptMode = 0;
  }
  p->changed |= kScriptBits;
  Changed(w, p->state, kCharacterBits);
}
void ClearAllPressed(Widget w, XtPointer c, XtPointer) {
  EditorCharacterPage* p = CharacterOf(c);
  EditorLinkPage* link = p->state->link;
  // Asks only if an address is entered. Declining keeps the link, while the styles, colour, size
  // and script mode are still reset.
  if (link && !FieldString(link->address).empty() && FE_Confirm(p->state->context, "Do you want to remove the link?"))
    fe_LinkRemove(link);
  p->scriptMode = 0;
  p->style &= ~kOrdinaryStyles;
  p->custom = false;
  p->size = 3;
  // This is 0x2000 for underline, 0xc00 for script and 0x1ff for the remaining styles, the colour
  // and the size. It uses the numbering of p->changed; the notice on the next line uses
  // kCharacterBits, where underline is 0x1000.
  p->changed |= 0x2dff;
  Changed(w, p->state, kCharacterBits);
}

}  // namespace

// Builds the controls and connects each with two things: a callback that changes the record and a
// listener that draws it. p->state must be set before, since AddListener hangs everything on it.
// The values appear when fe_FillCharacterPage sends its notice.
void fe_CreateCharacterPage(ViewContext*, Widget form, EditorCharacterPage* p) {
  EditorPropertiesState* s = p->state;
  p->form = form;
  Widget color = fe_FramedForm(form, "color");
  Attach(FrameOf(color), nullptr, nullptr);
  Widget colorLabel = fe_DialogLabel(color, "colorLabel");
  Attach(colorLabel, nullptr, nullptr);
  Widget chooseColor = Button(color, "chooseColor");
  p->swatch = fe_CreateDrawnButton(color, "colorSwatch");
  // The swatch has no label to give it a size, so it borrows the button's width and the label's
  // height, with floors of 40 and 12. A button 25 wide gives a swatch of 40, one 90 wide gives 90.
  // XmNrecomputeSize is off so that the widget keeps this size.
  XtVaSetValues(p->swatch, XmNwidth, std::max<Dimension>(fe_WidgetWidth(chooseColor), 40), XmNheight,
                std::max<Dimension>(WidgetHeight(colorLabel), 12), XmNrecomputeSize, False, nullptr);
  Attach(p->swatch, nullptr, colorLabel);
  Widget def = fe_RadioButtonGadget(color, "default");
  Attach(def, colorLabel, nullptr);
  SetOn(def, true);
  Widget custom = fe_RadioButtonGadget(color, "custom");
  Attach(custom, def, nullptr);
  Attach(chooseColor, def, custom);
  Widget colorText = fe_DialogLabel(color, "colorText");
  Attach(colorText, chooseColor, nullptr);
  XtAddCallback(p->swatch, XmNactivateCallback, ChooseColorPressed, p);
  XtAddCallback(chooseColor, XmNactivateCallback, ChooseColorPressed, p);
  XtAddCallback(def, XmNvalueChangedCallback, DefaultColorToggled, p);
  XtAddCallback(custom, XmNvalueChangedCallback, CustomColorToggled, p);
  AddListener(s, p->swatch, 0x80, ColorSwatchShow, p);
  AddListener(s, chooseColor, 0x80, ChooseColorShow, p);
  AddListener(s, def, 0x80, DefaultColorShow, p);
  AddListener(s, custom, 0x80, CustomColorShow, p);

  Widget size = fe_FramedForm(form, "size");
  fe_AttachBelow(FrameOf(size), nullptr);
  fe_AttachRightOf(FrameOf(size), FrameOf(color));
  XtVaSetValues(FrameOf(size), XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET,
                XmNbottomWidget, FrameOf(color), nullptr);
  Widget sizeMenu =
      fe_CreateOptionMenuFromTable(size, "fontSizeOptionMenu", kFontSizes, 7, FontSizeChosen, p, "fontSize");
  Attach(sizeMenu, nullptr, nullptr);
  Widget sizeText = fe_DialogLabel(size, "sizeText");
  Attach(sizeText, sizeMenu, nullptr);
  AddListener(s, sizeMenu, 0x100, FontSizeShow, p);

  Widget style = fe_FramedForm(form, "style");
  fe_AttachBelow(FrameOf(style), FrameOf(color));
  XtVaSetValues(FrameOf(style), XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET,
                XmNrightWidget, FrameOf(color), XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget styles = XtVaCreateManagedWidget("charProperties", xmRowColumnWidgetClass, style, XmNorientation, XmVERTICAL,
                                          XmNpacking, XmPACK_COLUMN, XmNnumColumns, 2, nullptr);
  Attach(styles, nullptr, nullptr);
  for (const EditorParamName& entry : kStyles) {
    Widget t = fe_ToggleButtonGadget(styles, entry.name);
    // The style bit travels with the toggle as user data. One callback and one Show function serve
    // all eight toggles by reading it back, so the table is the single place that ties a name to
    // its bit.
    XtVaSetValues(t, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(entry.value)), nullptr);
    XtAddCallback(t, XmNvalueChangedCallback, StyleToggled, p);
    // Underline listens with the other styles, so that it shows the
    // selection's underline from the first fill on.
    uint32_t mask = entry.value == 0x2000 ? 0x1000u : static_cast<uint32_t>(entry.value);
    AddListener(s, t, mask, StyleToggleShow, p);
  }
  Widget clearStyles = Button(style, "clearStyles");
  Attach(clearStyles, styles, nullptr);
  XtAddCallback(clearStyles, XmNactivateCallback, ClearStylesPressed, p);
  AddListener(s, clearStyles, kScriptBits, ClearStylesShow, p);

  Widget java = fe_FramedRowCol(form, "java", XmHORIZONTAL);
  fe_AttachBelow(FrameOf(java), FrameOf(size));
  fe_AttachRightOf(FrameOf(java), FrameOf(color));
  XtVaSetValues(FrameOf(java), XmNrightAttachment, XmATTACH_FORM, nullptr);
  // The pair is a widget name and the user data that ScriptToggled and ScriptShow read. They are
  // toggles, not radio buttons, so the active one can be switched off again and the text returned
  // to ordinary text.
  const std::pair<const char*, intptr_t> scripts[] = {{"client", 0}, {"server", 1}};
  for (const auto& [name, value] : scripts) {
    Widget t = fe_ToggleButtonGadget(java, name);
    XtVaSetValues(t, XmNuserData, reinterpret_cast<XtPointer>(value), nullptr);
    XtAddCallback(t, XmNvalueChangedCallback, ScriptToggled, p);
    AddListener(s, t, kScriptBits, ScriptShow, p);
  }
  Widget clearAll = Button(form, "clearAll");
  fe_AttachBelow(clearAll, FrameOf(java));
  fe_AttachRightOf(clearAll, FrameOf(color));
  XtAddCallback(clearAll, XmNactivateCallback, ClearAllPressed, p);
}

void fe_FillCharacterPage(ViewContext* context, EditorCharacterPage* p) {
  p->size = EDIT_GetFontSize(context);
  // A size outside 1 to 7 is shown as 3, the "plusZero" entry. Since p->changed is cleared below,
  // this substitute is not written back unless a size is chosen or the whole page is reapplied.
  if (p->size < 1 || p->size > 7) p->size = 3;
  p->style = EDIT_GetCharacterStyle(context);
  p->changed = 0;
  // Splits the style word of the core in two. The script bits become scriptMode, with 0x400
  // winning if both were set, and are then taken out of p->style. For example 0x401 gives mode 1
  // with bold kept in the record.
  p->scriptMode = (p->style & 0x400) ? 1 : (p->style & 0x800) ? 2 : 0;
  p->style &= ~kScriptBits;
  p->custom = fe_EditorGetTextColor(context, p->color);
  // The null cause makes every control on the page show the new record. It also marks the
  // character bits as changed, which fe_EditorPropertiesDialogRun undoes after all the pages are
  // filled.
  Changed(nullptr, p->state, kCharacterBits);
}

void fe_ApplyCharacterPage(ViewContext* context, EditorCharacterPage* p) {
  // Script text takes no other character settings from this page, so the function returns once the
  // script style is set. The values 0x400 and 0x800 within the mask kScriptBits also switch off
  // the other kind.
  if (p->scriptMode) {
    fe_EditorSetCharacterStyle(context, kScriptBits, p->scriptMode == 1 ? 0x400 : 0x800);
    return;
  }
  uint32_t changed = p->changed;
  if (changed & kScriptBits) {
    fe_EditorSetCharacterStyle(context, kScriptBits, 0);
    // Script mode was left, so the text needs its ordinary settings as a whole, not just those
    // clicked since. With all bits set, the three writes below run and put the styles, the size
    // and the colour of the record on the text.
    changed = ~0u;
  }
  if (changed & kOrdinaryStyles) fe_EditorSetCharacterStyle(context, kOrdinaryStyles, p->style);
  if (changed & 0x100) EDIT_SetFontSize(context, p->size);
  // A null pointer stands for the choice of the default colour, as opposed to passing the
  // default's own bytes, which would fix that colour on the text.
  if (changed & 0x80) EDIT_SetTextColor(context, p->custom ? p->color : nullptr);
}

// ---- Link page ----

namespace {

EditorLinkPage* LinkOf(XtPointer c) { return static_cast<EditorLinkPage*>(c); }

// The name the Link page shows for the image: its location, else its
// alternative image, else its alternative text.
std::string LinkedImageName(ImagePropertiesPage* image) {
  for (Widget field : {image->file, image->altImage, image->altText}) {
    std::string text = Trimmed(FieldString(field).c_str());
    if (!text.empty()) return text;
  }
  return {};
}

// Three cases decide the field. For an image it shows the name read live from the image page, and
// for existing text it shows that text, both locked. For a new link it is opened for typing and
// its contents are left alone. Whether it is editable is what fe_ApplyLinkPage tests later, so the
// lock carries meaning beyond looks.
void LinkTextShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause == w) return;
  EditorLinkPage* p = LinkOf(c);
  if (p->state->image) {
    fe_SetFieldText(w, LinkedImageName(p->state->image).c_str(), false);
    fe_SetFieldEditable(w, false);
    SetLabel(p->sourceLabel, "Linked image:");
  } else if (p->linkText) {
    fe_SetFieldText(w, p->linkText, false);
    fe_SetFieldEditable(w, false);
    SetLabel(p->sourceLabel, "Linked text:");
  } else {
    fe_SetFieldEditable(w, true);
    SetLabel(p->sourceLabel, "Enter the text of the link:");
  }
}
// shownAddress is used up by being shown. After filling with "a.html" the field shows it and the
// pointer is null, so the next kLinkAddress notice from another control empties the field.
// fe_LinkRemove depends on that. Typing does not trigger it, because the field is then the cause.
void LinkAddressShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause == w) return;
  EditorLinkPage* p = LinkOf(c);
  fe_SetFieldText(w, p->shownAddress ? p->shownAddress : "", false);
  free(p->shownAddress);
  p->shownAddress = nullptr;
}
void LinkRemoveShow(Widget w, XtPointer c, const PropertiesChange*) {
  Sensitive(w, !FieldString(LinkOf(c)->address).empty());
}
void TargetListShow(Widget, XtPointer c, const PropertiesChange*) {
  EditorLinkPage* p = LinkOf(c);
  fe_ShowTargets(p, On(p->currentDocument));
}

void LinkTextEdited(Widget w, XtPointer c, XtPointer) { Changed(w, LinkOf(c)->state, kLinkText); }
void LinkAddressEdited(Widget w, XtPointer c, XtPointer) { Changed(w, LinkOf(c)->state, kLinkAddress); }
void LinkRemovePressed(Widget, XtPointer c, XtPointer) { fe_LinkRemove(LinkOf(c)); }
void LinkBrowsePressed(Widget w, XtPointer c, XtPointer) {
  EditorLinkPage* p = LinkOf(c);
  fe_BrowseForLink(p->state->context, p->address);
  // The two buttons are set before the notice goes out, since TargetListShow reads the
  // current-document button to decide which file's targets to list.
  SetOn(p->selectedFile, true);
  SetOn(p->currentDocument, false);
  Changed(w, p->state, kTargetList);
}
void TargetSourceToggled(Widget w, XtPointer c, XtPointer call) {
  EditorLinkPage* p = LinkOf(c);
  // One rule covers both buttons and both directions. Current document switched on gives true ==
  // true, and Selected file switched off gives false == false; both mean the current document. The
  // other two combinations mean the selected file.
  bool current = (w == p->currentDocument) == SetToggled(call);
  SetOn(p->currentDocument, current);
  SetOn(p->selectedFile, !current);
  fe_ShowTargets(p, current);
}
void TargetChosen(Widget, XtPointer c, XtPointer call) {
  EditorLinkPage* p = LinkOf(c);
  auto* cbs = static_cast<XmListCallbackStruct*>(call);
  int position = cbs ? cbs->item_position : 0;
  // Motif counts list positions from 1, and the vector from 0. A position outside the list leaves
  // the target empty instead of reading past the vector.
  std::string target =
      position >= 1 && static_cast<size_t>(position) <= p->targets.size() ? p->targets[position - 1] : "";
  std::string address;
  std::string typed = FieldString(p->address);
  std::string before = typed.substr(0, typed.find('#'));
  // Replaces the fragment and keeps the file. With "a.html#old" typed, Selected file on and the
  // target "sec", the result is "a.html#sec". With Current document on, or no file typed, it is
  // "#sec". An empty target without a file gives an empty address.
  if (!On(p->currentDocument) && !before.empty()) address = before + "#" + target;
  else address = target.empty() ? "" : "#" + target;
  fe_SetFieldText(p->address, address.c_str(), false);
  // Marks the change without a notice on purpose. A kLinkAddress notice caused by the list would
  // run LinkAddressShow, which would replace the address just built with an empty one.
  p->state->changes |= kLinkAddress;
}

}  // namespace

// Empties the address field rather than touching the document. With no shownAddress pending, the
// notice makes LinkAddressShow write an empty text. The link itself goes when the page is applied
// and fe_ApplyLinkPage finds a changed, empty address on a locked text.
void fe_LinkRemove(EditorLinkPage* page) {
  free(page->shownAddress);
  page->shownAddress = nullptr;
  Changed(nullptr, page->state, kLinkAddress);
}

// Rebuilds the target names, the list rows, the label and both source buttons in one go, so they
// cannot disagree. The typed file is read without its fragment: "a.html#x" asks for the targets of
// "a.html". A bare "#x" names no file and gives an empty list.
void fe_ShowTargets(EditorLinkPage* p, bool currentDocument) {
  p->targets.clear();
  char* names = nullptr;
  if (currentDocument) {
    names = EDIT_ListTargets(p->state->context);
  } else {
    std::string typed = Trimmed(FieldString(p->address).c_str());
    std::string file = typed.substr(0, typed.find('#'));
    if (!file.empty()) names = EDIT_ListTargetsInFile(p->state->context, file.c_str());
  }
  // The names arrive in one block, each ended by a zero byte, with an empty name after the last.
  // For "a", "bc" the pointer moves on by 2 and then by 3 and stops at the empty one. A null block
  // ends the loop at once. The vector holds copies, so the block can be freed.
  for (const char* n = names; n && *n; n += strlen(n) + 1) p->targets.push_back(n);
  free(names);
  SetLabel(p->targetLabel, p->targets.empty() ? "No targets in the selected document"
                           : currentDocument  ? "Link to a named target in the current document (optional)."
                                              : "Link to a named target in the specified document (optional).");
  XmListDeleteAllItems(p->targetList);
  for (const std::string& t : p->targets) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(t.c_str()));
    // Position 0 appends at the end of a Motif list, which keeps the rows in the order of
    // p->targets.
    XmListAddItemUnselected(p->targetList, item, 0);
    XmStringFree(item);
  }
  SetOn(p->currentDocument, currentDocument);
  SetOn(p->selectedFile, !currentDocument);
}

// Lays out the source text above and the link address with its targets below. As on the other
// pages, the record's state must be set first and the values come with the fill function.
void fe_CreateLinkPage(ViewContext*, Widget form, EditorLinkPage* p) {
  EditorPropertiesState* s = p->state;
  p->form = form;
  Widget sourceFrame = XtVaCreateManagedWidget("linkSourceFrame", xmFrameWidgetClass, form, XmNshadowType,
                                               XmSHADOW_ETCHED_IN, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                                               XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaCreateManagedWidget("linkSourceTitle", xmLabelGadgetClass, sourceFrame, XmNchildType, XmFRAME_TITLE_CHILD,
                          nullptr);
  Widget source = XtVaCreateManagedWidget("linkSourceForm", xmFormWidgetClass, sourceFrame, nullptr);
  p->sourceLabel = fe_DialogLabel(source, "linkSourceLabel");
  Attach(p->sourceLabel, nullptr, nullptr);
  p->text = fe_DialogTextField(source, "linkSourceText", 40);
  Attach(p->text, p->sourceLabel, nullptr);
  XtVaSetValues(p->text, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtAddCallback(p->text, XmNvalueChangedCallback, LinkTextEdited, p);
  AddListener(s, p->text, kLinkText, LinkTextShow, p);

  Widget toFrame = XtVaCreateManagedWidget("linkToFrame", xmFrameWidgetClass, form, XmNshadowType, XmSHADOW_ETCHED_IN,
                                           XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                           XmNbottomAttachment, XmATTACH_FORM, nullptr);
  fe_AttachBelow(toFrame, sourceFrame);
  XtVaCreateManagedWidget("linkToTitle", xmLabelGadgetClass, toFrame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget to = XtVaCreateManagedWidget("linkToForm", xmFormWidgetClass, toFrame, nullptr);
  Widget toLabel = fe_DialogLabel(to, "linkToLabel");
  Attach(toLabel, nullptr, nullptr);
  Widget browse = Button(to, "browseFile");
  Attach(browse, nullptr, toLabel);
  Widget remove = Button(to, "removeLink");
  Attach(remove, nullptr, browse);
  p->address = fe_DialogTextField(to, "linkPageTextField", 40);
  Attach(p->address, browse, nullptr, 10);
  XtVaSetValues(p->address, XmNrightAttachment, XmATTACH_FORM, nullptr);
  p->targetLabel = fe_DialogLabel(to, "linkTarget");
  XtVaSetValues(p->targetLabel, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  Attach(p->targetLabel, p->address, nullptr);
  Widget rc = XtVaCreateManagedWidget("targetRowColumn", xmRowColumnWidgetClass, to, XmNorientation, XmVERTICAL,
                                      XmNradioBehavior, True, XmNrightAttachment, XmATTACH_FORM, nullptr);
  fe_AttachBelow(rc, p->targetLabel);
  fe_DialogLabel(rc, "showTargets");
  p->currentDocument = fe_RadioButtonGadget(rc, "currentDocument");
  p->selectedFile = fe_RadioButtonGadget(rc, "selectedFile");
  SetOn(p->currentDocument, true);
  Arg args[2];
  XtSetArg(args[0], XmNvisibleItemCount, 6);
  XtSetArg(args[1], XmNselectionPolicy, XmSINGLE_SELECT);
  p->targetList = XmCreateScrolledList(to, const_cast<char*>("targetList"), args, 2);
  XtManageChild(p->targetList);
  // XmCreateScrolledList returns the list, not the scrolled window around it. The window is the
  // child of the form, so the attachments have to be set on the parent.
  Widget listWindow = XtParent(p->targetList);
  XtVaSetValues(listWindow, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, rc,
                XmNbottomAttachment, XmATTACH_FORM, nullptr);
  fe_AttachBelow(listWindow, p->targetLabel);
  XtAddCallback(p->address, XmNvalueChangedCallback, LinkAddressEdited, p);
  XtAddCallback(browse, XmNactivateCallback, LinkBrowsePressed, p);
  XtAddCallback(remove, XmNactivateCallback, LinkRemovePressed, p);
  XtAddCallback(p->targetList, XmNsingleSelectionCallback, TargetChosen, p);
  XtAddCallback(p->currentDocument, XmNvalueChangedCallback, TargetSourceToggled, p);
  XtAddCallback(p->selectedFile, XmNvalueChangedCallback, TargetSourceToggled, p);
  AddListener(s, p->address, kLinkAddress, LinkAddressShow, p);
  AddListener(s, remove, kLinkAddress, LinkRemoveShow, p);
  AddListener(s, p->targetList, kTargetList, TargetListShow, p);
}

void fe_FillLinkPage(ViewContext* context, EditorLinkPage* p) {
  char *text = nullptr, *address = nullptr;
  fe_EditorGetLinkData(context, &text, &address);
  // The text field holds a single line, so line breaks in the selected text are shown as spaces.
  // This changes the shown copy alone; a locked text is not written back when the link is applied.
  for (char* c = text; c && *c; ++c)
    if (*c == '\n' || *c == '\r') *c = ' ';
  // A link was found but no text for it. The empty string keeps linkText non-null, so the page
  // treats it as an existing link with locked text and not as a new one.
  if (address && !text) text = strdup("");
  // The strings of an earlier fill go before the new ones are taken over. From here the page owns
  // both: shownAddress is freed when it is shown, linkText by fe_FreeLinkPage.
  free(p->linkText);
  free(p->shownAddress);
  p->linkText = text;
  p->shownAddress = address;
  Changed(nullptr, p->state, kLinkBits);
  fe_ShowTargets(p, true);
}

// The lock on the text field separates the two cases. Locked means that a selection, link or image
// exists and gets the address. Editable means a new link, which is inserted with its text, and an
// empty address then inserts nothing.
void fe_ApplyLinkPage(ViewContext* context, EditorLinkPage* p) {
  std::string address = Trimmed(FieldString(p->address).c_str());
  // A name typed for an image signals the link text too; only a changed
  // address relinks what is there (an empty one unlinks it).
  if (!FieldEditable(p->text)) {
    if (p->state->changes & kLinkAddress) EDIT_SetLink(context, address.c_str());
  } else if (!address.empty()) {
    fe_EditorInsertLink(context, FieldString(p->text).c_str(), address.c_str());
  }
}

void fe_FreeLinkPage(EditorLinkPage* p) {
  free(p->linkText);
  free(p->shownAddress);
  p->linkText = p->shownAddress = nullptr;
}

// ---- File addresses ----

namespace {
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// Pure text work, without asking the file system: "/a/b.html" gives "/a", "/b.html" gives "/" and
// "b.html" gives ".". fe_EditorEditImage joins a relative name to the result.
std::string fe_DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// True only if the document has a local file and both directory names are equal as text. Links in
// the file system are not resolved, so one directory reached by two paths counts as two. An
// unsaved or remote document gives false.
bool fe_SameDirectoryAsDocument(ViewContext* context, const std::string& path) {
  char* local = nullptr;
  const char* address = DocumentAddress(context);
  bool same = address && FE_EditorLocalFileOfURL(address, &local) && local && fe_DirName(local) == fe_DirName(path);
  free(local);
  return same;
}

// Lets a file be picked with the field itself as the exchange, so the old text is first put aside.
// From "a.html#top" the field is set to "a.html", from "file:/x/y" to "/x/y", and from any other
// scheme to nothing. If the field comes back unchanged, the old text returns. A file beside the
// document is cut to its base name, which makes the link relative.
void fe_BrowseForLink(ViewContext* context, Widget field) {
  std::string before = Trimmed(FieldString(field).c_str());
  std::string start;
  size_t colon = before.find(':');
  if (colon == std::string::npos) {
    size_t hash = before.find('#');
    if (hash != std::string::npos) start = before.substr(0, hash);
  } else if (StartsWithNoCase(before, "file:")) {
    start = before.substr(colon + 1);
  }
  if (!start.empty() || colon != std::string::npos) fe_SetFieldText(field, start.c_str(), false);
  fe_BrowseFileIntoField(context, field, false);
  std::string chosen = Trimmed(FieldString(field).c_str());
  if (chosen == start) fe_SetFieldText(field, before.c_str(), false);
  else if (fe_SameDirectoryAsDocument(context, chosen)) fe_SetFieldText(field, BaseName(chosen).c_str(), true);
}

std::string fe_FileAddressStart(const std::string& text, bool hasScheme, bool newDocument, bool localDocument) {
  if (hasScheme || newDocument) {
    for (const auto& [prefix, skip] : {std::pair<const char*, size_t>{"file:///", 7}, {"file://", 6}, {"file:/", 5}})
      if (StartsWithNoCase(text, prefix)) return text.substr(skip);
    return {};
  }
  // Without a scheme, an absolute path is taken as a file only if the document is a local file
  // itself. "/a/b.gif" passes, while "//host/b.gif", a lone "/" and a relative name give an empty
  // start.
  if (localDocument && text.size() > 1 && text[0] == '/' && text[1] != '/') return text;
  return {};
}

void fe_BrowseFileAddress(ViewContext* context, Widget field) {
  std::string before = Trimmed(FieldString(field).c_str());
  // Two tests, because a scheme unknown to NET_SchemeKind is still recognised by its "://".
  bool hasScheme = NET_SchemeKind(before.c_str()) != 0 || before.find("://") != std::string::npos;
  const char* address = DocumentAddress(context);
  bool newDocument = !address || (context && context->editorNewDocument);
  char* local = nullptr;
  bool localDocument = address && FE_EditorLocalFileOfURL(address, &local);
  free(local);
  std::string start = fe_FileAddressStart(before, hasScheme, newDocument, localDocument);
  if (start != before) fe_SetFieldText(field, start.c_str(), false);
  fe_BrowseFileIntoField(context, field, false);
  std::string chosen = Trimmed(FieldString(field).c_str());
  if (chosen != before && chosen != start && !chosen.empty())
    fe_SetFieldText(field, NET_AddressOf("file://", chosen.c_str()).c_str(), true);
  else if (chosen == start) fe_SetFieldText(field, before.c_str(), false);
}

// A callback for buttons that keep their text field as user data. A button without one does
// nothing.
void fe_BrowseIntoField(Widget button, XtPointer, XtPointer) {
  Widget field = reinterpret_cast<Widget>(fe_GetUserData(button));
  if (field) fe_BrowseFileIntoField(fe_ContextForWidget(button), field, false);
}

// ---- Paragraph page ----

namespace {

// The numbers are parser tags, apart from 101, which stands for "normal" or "default" in these
// menus. Menu entries are selected by position in the table, and the lengths 12, 3, 5, 4 and 6 are
// written out at each use, so adding an entry to one of the first five tables means changing its
// counts as well.
const EditorParamName kParagraphStyles[] = {{"normal", 101},     {"headingOne", 5},       {"headingTwo", 6},
                                            {"headingThree", 7}, {"headingFour", 8},      {"headingFive", 9},
                                            {"headingSix", 10},  {"address", 13},         {"formatted", 17},
                                            {"listItem", 23},    {"descriptionItem", 25}, {"descriptionText", 26}};
const EditorParamName kAdditional[] = {{"default", 101}, {"list", 23}, {"blockQuote", 38}};
const EditorParamName kListTypes[] = {
    {"unnumbered", 19}, {"numbered", 20}, {"directory", 22}, {"menu", 21}, {"description", 24}};
const EditorParamName kBullets[] = {{"automatic", 0}, {"solidCircle", 8}, {"openSquare", 7}, {"openCircle", 6}};
const EditorParamName kNumbering[] = {{"automatic", 0},  {"digital", 1},    {"upperRoman", 2},
                                      {"lowerRoman", 3}, {"upperAlpha", 4}, {"lowerAlpha", 5}};
const EditorParamName kAlignments[] = {{"left", 1}, {"center", 6}, {"right", 2}};

EditorParagraphPage* ParagraphOf(XtPointer c) { return static_cast<EditorParagraphPage*>(c); }

// The parser's tag for the paragraph style "normal".
int TagOfStyle(int value) { return value == 101 ? P_ZQDT : value; }
// Two parser tags are shown as the normal style. The way back, TagOfStyle, gives P_ZQDT for it, so
// choosing normal by hand writes that tag.
int StyleOfTag(int tag) { return tag == P_ZQDT || tag == P_PARAGRAPH ? 101 : tag; }

void ParagraphStyleChosen(Widget w, XtPointer c, XtPointer) {
  EditorParagraphPage* p = ParagraphOf(c);
  int value = static_cast<int>(fe_GetUserData(w));
  p->tag = static_cast<uint8_t>(TagOfStyle(value));
  // Keeps the two menus consistent. A list item implies a list, and any other style drops the list
  // again, but a block quote (38) stays because it can hold any paragraph style. The 0x6000 notice
  // redraws both menus and the list controls that depend on them.
  if (value == 23) p->additional = 23;
  else if (p->additional == 23) p->additional = 101;
  Changed(w, p->state, 0x6000);
}
void ParagraphStyleShow(Widget w, XtPointer c, const PropertiesChange*) {
  fe_OptionMenuSetIndex(w, fe_TableIndexOfValue(kParagraphStyles, 12, StyleOfTag(ParagraphOf(c)->tag)));
}
void AdditionalStyleChosen(Widget w, XtPointer c, XtPointer) {
  EditorParagraphPage* p = ParagraphOf(c);
  p->additional = static_cast<uint8_t>(fe_GetUserData(w));
  if (p->additional == 23) p->tag = 23;
  Changed(w, p->state, 0x6000);
}
void AdditionalStyleShow(Widget w, XtPointer c, const PropertiesChange*) {
  fe_OptionMenuSetIndex(w, fe_TableIndexOfValue(kAdditional, 3, ParagraphOf(c)->additional));
}
void ListTypeChosen(Widget w, XtPointer c, XtPointer) {
  EditorParagraphPage* p = ParagraphOf(c);
  p->listType = static_cast<uint8_t>(fe_GetUserData(w));
  Changed(w, p->state, 0xc000);
}
void ListTypeShow(Widget w, XtPointer c, const PropertiesChange*) {
  EditorParagraphPage* p = ParagraphOf(c);
  if (p->additional == 23) fe_OptionMenuSetIndex(w, fe_TableIndexOfValue(kListTypes, 5, p->listType));
  Sensitive(w, p->additional == 23);
}
void ListStyleChosen(Widget w, XtPointer c, XtPointer) {
  EditorParagraphPage* p = ParagraphOf(c);
  p->listStyle = static_cast<int32_t>(fe_GetUserData(w));
  Changed(w, p->state, 0x8000);
}
// One option menu serves two lists of choices: its pulldown is exchanged between numbering and
// bullets as the list type changes. The index is a position in the matching table. The style value
// 5, say, is entry 5 of kNumbering. The remaining list types have no style, so the menu is greyed
// with its last contents.
void ListStyleShow(Widget w, XtPointer c, const PropertiesChange*) {
  EditorParagraphPage* p = ParagraphOf(c);
  bool numbered = p->additional == 23 && p->listType == P_NUM_LIST;
  bool bulleted = p->additional == 23 && p->listType == P_UNUM_LIST;
  if (numbered || bulleted) {
    XtVaSetValues(w, XmNsubMenuId, numbered ? p->numbering : p->bullets, nullptr);
    fe_OptionMenuSetIndex(w, numbered ? fe_TableIndexOfValue(kNumbering, 6, p->listStyle)
                                      : fe_TableIndexOfValue(kBullets, 4, p->listStyle));
  }
  Sensitive(w, numbered || bulleted);
}
void StartNumberEdited(Widget w, XtPointer c, XtPointer) { Changed(w, ParagraphOf(c)->state, 0x8000); }
void StartNumberShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause == w) return;
  EditorParagraphPage* p = ParagraphOf(c);
  // The start field is open only for a list item in a numbered list; otherwise it is emptied and
  // locked. A number typed by the user stays in the widget and is read there when the page is
  // applied; p->startNumber holds the value from the document.
  bool numberedItem = p->tag == P_LIST_ITEM && p->additional == 23 && p->listType == P_NUM_LIST;
  if (numberedItem) {
    if (p->startNumber == 0) p->startNumber = 1;
    fe_SetFieldNumber(w, p->startNumber);
  } else {
    fe_SetFieldText(w, "", false);
  }
  fe_SetFieldEditable(w, numberedItem);
}
void AlignmentToggled(Widget w, XtPointer c, XtPointer call) {
  if (!SetToggled(call)) return;
  EditorParagraphPage* p = ParagraphOf(c);
  p->alignment = static_cast<int32_t>(fe_GetUserData(w));
  Changed(w, p->state, 0x10000);
}
void AlignmentShow(Widget w, XtPointer c, const PropertiesChange*) {
  int32_t shown = ParagraphOf(c)->alignment;
  // The core can report an alignment with no button of its own. -1 is shown as left (1) and 0 as
  // center (6). The record keeps the original number, so fe_EditorSetParagraphProperties sees no
  // difference and writes nothing if the user leaves the buttons alone.
  if (shown == -1) shown = 1;
  if (shown == 0) shown = 6;
  SetOn(w, fe_GetUserData(w) == shown);
}

// Creates a menu pane with one button per table row, each carrying its value as user data. The
// pane is left unmanaged, as an option menu brings up its pulldown itself. ListStyleShow later
// attaches the one it needs.
Widget PulldownFromTable(Widget parent, const char* name, const EditorParamName* table, int count,
                         XtCallbackProc activate, XtPointer closure) {
  Widget pulldown = XmCreatePulldownMenu(parent, const_cast<char*>(name), nullptr, 0);
  for (int i = 0; i < count; ++i) {
    Widget b = XtVaCreateManagedWidget(table[i].name, xmPushButtonGadgetClass, pulldown, XmNuserData,
                                       reinterpret_cast<XtPointer>(static_cast<intptr_t>(table[i].value)), nullptr);
    XtAddCallback(b, XmNactivateCallback, activate, closure);
  }
  return pulldown;
}

}  // namespace

void fe_CreateParagraphPage(ViewContext*, Widget form, EditorParagraphPage* p) {
  EditorPropertiesState* s = p->state;
  Widget styleLabel = fe_DialogLabel(form, "styleLabel");
  Attach(styleLabel, nullptr, nullptr);
  Widget style = fe_CreateOptionMenuFromTable(form, "style", kParagraphStyles, 12, ParagraphStyleChosen, p);
  Attach(style, styleLabel, nullptr);
  Widget additionalLabel = fe_DialogLabel(form, "additionalLabel");
  Attach(additionalLabel, nullptr, style);
  Widget additional = fe_CreateOptionMenuFromTable(form, "additional", kAdditional, 3, AdditionalStyleChosen, p);
  Attach(additional, additionalLabel, style);
  AddListener(s, style, 0x6000, ParagraphStyleShow, p);
  AddListener(s, additional, 0x6000, AdditionalStyleShow, p);

  Widget list = fe_FramedForm(form, "list");
  Attach(FrameOf(list), style, nullptr, 8);
  XtVaSetValues(FrameOf(list), XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget listLabel = fe_DialogLabel(list, "listLabel");
  Attach(listLabel, nullptr, nullptr);
  Widget listStyle = fe_CreateOptionMenuFromTable(list, "listStyle", kListTypes, 5, ListTypeChosen, p);
  Attach(listStyle, listLabel, nullptr);
  p->numbering = PulldownFromTable(list, "bulletStyle", kNumbering, 6, ListStyleChosen, p);
  p->bullets = PulldownFromTable(list, "bulletStyle", kBullets, 4, ListStyleChosen, p);
  WidgetList bullets = nullptr;
  // XmNchildren gives the widget's own array, which must not be freed. Its first button becomes
  // the menu's initial choice; it exists because kBullets is not empty.
  XtVaGetValues(p->bullets, XmNchildren, &bullets, nullptr);
  Arg args[2];
  XtSetArg(args[0], XmNsubMenuId, p->bullets);
  XtSetArg(args[1], XmNmenuHistory, bullets[0]);
  Widget bulletStyle = fe_NewOptionMenu(list, "bulletStyle", args, 2);
  if (Widget label = XmOptionLabelGadget(bulletStyle)) XtUnmanageChild(label);
  XtManageChild(bulletStyle);
  Attach(bulletStyle, listLabel, listStyle);
  p->start = fe_DialogTextField(list, "startText", 4);
  Attach(p->start, listLabel, bulletStyle);
  Widget startLabel = fe_DialogLabel(list, "startLabel");
  Attach(startLabel, listLabel, p->start);
  XtAddCallback(p->start, XmNvalueChangedCallback, StartNumberEdited, p);
  // The masks follow who depends on whom. The list type listens for 0x4000, the bit for a change
  // of list or type. The style menu and the start field add 0x8000, so they are drawn again when
  // the type changes and after a style change too.
  AddListener(s, listStyle, 0x4000, ListTypeShow, p);
  AddListener(s, bulletStyle, 0xc000, ListStyleShow, p);
  AddListener(s, p->start, 0xc000, StartNumberShow, p);

  Widget align = fe_FramedRowCol(form, "align", XmHORIZONTAL);
  Attach(FrameOf(align), FrameOf(list), nullptr, 8);
  XtVaSetValues(align, XmNradioBehavior, True, nullptr);
  for (const EditorParamName& entry : kAlignments) {
    Widget t = fe_RadioButtonGadget(align, entry.name);
    XtVaSetValues(t, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(entry.value)), nullptr);
    XtAddCallback(t, XmNvalueChangedCallback, AlignmentToggled, p);
    AddListener(s, t, 0x10000, AlignmentShow, p);
  }
}

void fe_FillParagraphPage(ViewContext* context, EditorParagraphPage* p) {
  // The record's tag is one unsigned byte, so a negative answer has to be raised to 0 first.
  // Without that, -1 would become 255.
  p->tag = static_cast<uint8_t>(std::max(0, EDIT_CurrentParagraphTag(context)));
  p->alignment = EDIT_GetParagraphAlign(context);
  EditListProps* list = EDIT_GetListProps(context);
  int type = list ? list->listTag : -1;
  if (type == P_NUM_LIST) p->startNumber = list->start ? list->start : 1;
  // The five list tags are those of kListTypes and all count as additional 23. A block quote
  // arrives through the same properties but is not a list to the user, so the list controls get
  // defaults, as they do when there is no list.
  if (type == 19 || type == 20 || type == 21 || type == 22 || type == 24) {
    p->additional = 23;
    p->listType = static_cast<uint8_t>(type);
    p->listStyle = list->style;
  } else if (type == P_BLOCKQUOTE) {
    p->additional = 38;
    p->listType = P_UNUM_LIST;
    p->listStyle = 0;
  } else {
    p->additional = 101;
    p->listType = P_UNUM_LIST;
    p->listStyle = 0;
  }
  FreeListProps(list);
  Changed(nullptr, p->state, kParagraphBits);
}

// Translates the page into the three cases of fe_EditorSetParagraphProperties: list properties for
// a list item, a block quote, or null, which removes an existing list. The local record is passed
// by address and has to live until that call returns, which is why it is declared at the top.
void fe_ApplyParagraphPage(ViewContext* context, EditorParagraphPage* p) {
  EditListProps list;
  const EditListProps* chosen = nullptr;
  if (p->tag == P_LIST_ITEM) {
    list.listTag = p->listType;
    list.compact = false;
    list.style = p->listStyle;
    // Only a numbered list has a start of its own; an empty field would
    // write START=0 on any other.
    int32_t start = fe_GetFieldNumber(p->start);
    // An empty field or one without a number reads below 1 and counts from 1, and so does a typed
    // 0 or a negative number.
    list.start = start < 1 ? 1 : start;
    chosen = &list;
  } else if (p->additional == 38) {
    list.listTag = P_BLOCKQUOTE;
    list.style = 0;
    chosen = &list;
  }
  fe_EditorSetParagraphProperties(context, p->tag, chosen, p->alignment);
}

// ---- Image page ----

namespace {

ImagePropertiesPage* ImageOf(XtPointer c) { return static_cast<ImagePropertiesPage*>(c); }

const EditorParamName kImageAlignments[] = {{"alignTop", 3},      {"alignAbsCenter", 6}, {"alignCenter", 0},
                                            {"alignBaseline", 5}, {"alignAbsBottom", 7}, {"alignLeft", 1},
                                            {"alignRight", 2}};
const EditorParamName kSizeUnits[] = {{"pixels", 0}, {"percent", 1}};

void SetQuietly(Widget field, const char* text) { fe_SetFieldText(field, text ? text : "", false); }

void ImageFileEdited(Widget w, XtPointer c, XtPointer) {
  ImagePropertiesPage* p = ImageOf(c);
  p->locationEdited = true;
  // Three bits for three effects. 0x80000 marks the file itself, 0x20000 makes the Link page show
  // the new image name, and 0x10000000 refreshes the leave-image toggle and the size controls. The
  // alternative image and text use the same pattern with 0x100000 and 0x200000.
  Changed(w, p->state, 0x100a0000);
}
void ImageFileShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause != w) SetQuietly(w, ImageOf(c)->props.address);
}
void AltImageEdited(Widget w, XtPointer c, XtPointer) {
  ImagePropertiesPage* p = ImageOf(c);
  p->locationEdited = true;
  Changed(w, p->state, 0x10120000);
}
void AltImageShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause != w) SetQuietly(w, ImageOf(c)->props.lowAddress);
}
void AltTextEdited(Widget w, XtPointer c, XtPointer) { Changed(w, ImageOf(c)->state, 0x10220000); }
void AltTextShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause != w) SetQuietly(w, ImageOf(c)->props.altText);
}
// The edit buttons hold their field as user data.
void EditImageShow(Widget w, XtPointer, const PropertiesChange*) {
  Sensitive(w, !FieldString(reinterpret_cast<Widget>(fe_GetUserData(w))).empty());
}
void EditImagePressed(Widget w, XtPointer c, XtPointer) {
  fe_EditImageOfField(ImageOf(c)->state->context, w, reinterpret_cast<Widget>(fe_GetUserData(w)));
}
void BrowsePressed(Widget w, XtPointer c, XtPointer) {
  fe_BrowseFileAddress(ImageOf(c)->state->context, reinterpret_cast<Widget>(fe_GetUserData(w)));
}
void LeaveImageToggled(Widget w, XtPointer c, XtPointer call) {
  ImagePropertiesPage* p = ImageOf(c);
  p->props.noSave = SetToggled(call);
  Changed(w, p->state, 0x10000000);
}
void LeaveImageShow(Widget w, XtPointer c, const PropertiesChange*) { SetOn(w, ImageOf(c)->props.noSave); }
void AlignmentButtonToggled(Widget w, XtPointer c, XtPointer call) {
  if (!SetToggled(call)) return;
  ImagePropertiesPage* p = ImageOf(c);
  p->props.alignment = static_cast<int32_t>(fe_GetUserData(w));
  Changed(w, p->state, 0x400000);
}
void AlignmentButtonShow(Widget w, XtPointer c, const PropertiesChange*) {
  SetOn(w, fe_GetUserData(w) == ImageOf(c)->props.alignment);
}
void RemoveMapPressed(Widget w, XtPointer c, XtPointer) {
  ImagePropertiesPage* p = ImageOf(c);
  p->props.isMap = false;
  Changed(w, p->state, 0x20000000);
}
void RemoveMapShow(Widget w, XtPointer c, const PropertiesChange*) { Sensitive(w, ImageOf(c)->props.isMap); }
void OriginalSizeToggled(Widget w, XtPointer c, XtPointer call) {
  ImagePropertiesPage* p = ImageOf(c);
  // The two size buttons sit in a form, not a radio box, so they are kept opposite by the record.
  // Each click sets customSize, and the notice makes both buttons show it. A click on a button
  // that is already on flips the choice to the other size.
  p->customSize = !SetToggled(call);
  Changed(w, p->state, 0x1800000);
}
void CustomSizeToggled(Widget w, XtPointer c, XtPointer call) {
  ImagePropertiesPage* p = ImageOf(c);
  p->customSize = SetToggled(call);
  Changed(w, p->state, 0x1800000);
}
void OriginalSizeShow(Widget w, XtPointer c, const PropertiesChange*) {
  SetOn(w, !ImageOf(c)->customSize);
  // The choice of size is offered only for an image already in the document. For a new one
  // customSize stays false, as the page has no natural size to scale from yet.
  Sensitive(w, ImageOf(c)->existing);
}
void CustomSizeShow(Widget w, XtPointer c, const PropertiesChange*) {
  SetOn(w, ImageOf(c)->customSize);
  Sensitive(w, ImageOf(c)->existing);
}
// Shows one of four numbers, chosen by which field it is and which size is active. The original
// size is shown but locked. The field being typed in keeps its text, though its lock is still
// updated.
void SizeShow(Widget w, XtPointer c, const PropertiesChange* change) {
  ImagePropertiesPage* p = ImageOf(c);
  if (change->cause != w) {
    bool height = w == p->height;
    int32_t value = p->customSize ? (height ? p->props.height : p->props.width)
                                  : (height ? p->props.naturalHeight : p->props.naturalWidth);
    fe_SetFieldNumber(w, value);
  }
  fe_SetFieldEditable(w, p->customSize);
}
void SizeTyped(Widget w, XtPointer c, XtPointer) {
  ImagePropertiesPage* p = ImageOf(c);
  // Marked before the early returns, because a typed size must be applied even if the other one
  // does not follow it.
  p->state->changes |= 0x1800000;
  if (!p->constrain || p->props.widthPercent || p->props.heightPercent) return;
  int32_t n = fe_GetFieldNumber(w);
  // A size that is not a number leaves both sizes as they were.
  if (n < 0) return;
  if (w == p->height) {
    p->props.height = n;
    // For a natural size of 200 wide and 100 high, typing 50 as the height gives 50 * 200 / 100, a
    // width of 100. The notice then redraws the other field from the record and skips the one
    // being typed in. The link between the sizes holds for pixels alone, as a percentage does not
    // refer to the image.
    p->props.width = fe_ConstrainedSize(n, p->props.naturalWidth, p->props.naturalHeight);
  } else {
    p->props.width = n;
    p->props.height = fe_ConstrainedSize(n, p->props.naturalHeight, p->props.naturalWidth);
  }
  Changed(w, p->state, 0x1800000);
}
// Tells the shared callback and Show function which of the two units menus they serve. Each menu
// owns one on the heap, deleted when the menu is destroyed. The page pointer must stay valid for
// as long as the menu can still call back.
struct UnitsMenu {
  ImagePropertiesPage* page;
  bool height;
};
void UnitsChosen(Widget w, XtPointer c, XtPointer) {
  auto* u = static_cast<UnitsMenu*>(c);
  // The choice is recognised by the widget name, which comes from kSizeUnits. Renaming that table
  // entry without changing this line would make each choice count as pixels.
  bool percent = strcmp(XtName(w), "percent") == 0;
  if (u->height) u->page->props.heightPercent = percent;
  else u->page->props.widthPercent = percent;
  Changed(w, u->page->state, u->height ? 0x800000 : 0x1000000);
}
void UnitsShow(Widget w, XtPointer c, const PropertiesChange*) {
  auto* u = static_cast<UnitsMenu*>(c);
  ImagePropertiesPage* p = u->page;
  bool percent = p->customSize && (u->height ? p->props.heightPercent : p->props.widthPercent);
  fe_OptionMenuSetIndex(w, percent ? 1 : 0);
  Sensitive(w, p->customSize);
}
void ConstrainToggled(Widget, XtPointer c, XtPointer call) { ImageOf(c)->constrain = SetToggled(call); }
// The toggle is shown off and greyed while either size is a percentage, but p->constrain keeps the
// user's choice. It returns when both units are pixels again.
void ConstrainShow(Widget w, XtPointer c, const PropertiesChange*) {
  ImagePropertiesPage* p = ImageOf(c);
  bool pixels = !p->props.widthPercent && !p->props.heightPercent;
  Sensitive(w, p->customSize && pixels);
  SetOn(w, p->constrain && pixels);
}
// No notice here, because typed spacing is not stored in p->props. A notice for these bits would
// make SpaceShow put the old numbers back over what was typed in the other two fields.
void SpaceTyped(Widget, XtPointer c, XtPointer) { ImageOf(c)->state->changes |= 0xe000000; }
void SpaceShow(Widget w, XtPointer c, const PropertiesChange* change) {
  if (change->cause == w) return;
  ImagePropertiesPage* p = ImageOf(c);
  fe_SetFieldNumber(w, w == p->spaceWidth ? p->props.hSpace : w == p->spaceHeight ? p->props.vSpace : p->props.border);
}

// A field with a Browse and an Edit Image button right of it.
Widget FileRow(Widget form, const char* name, Widget above, Widget left, ImagePropertiesPage* p, Widget* field,
               uint32_t mask) {
  *field = fe_DialogTextField(form, name, 30);
  Attach(*field, above, left);
  Widget browse = Button(form, "browse");
  Widget edit = Button(form, "editImage");
  // The field is created first so that its height is known; both buttons take that height and line
  // up with it. Each button also keeps the field as user data, which is how one callback serves
  // both file rows.
  Dimension height = WidgetHeight(*field);
  for (Widget b : {browse, edit}) {
    XtVaSetValues(b, XmNuserData, *field, XmNheight, height, nullptr);
    fe_AttachBelow(b, above);
  }
  fe_AttachRightOf(browse, *field);
  fe_AttachRightOf(edit, browse);
  XtVaSetValues(edit, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtSetSensitive(edit, False);
  XtAddCallback(browse, XmNactivateCallback, BrowsePressed, p);
  XtAddCallback(edit, XmNactivateCallback, EditImagePressed, p);
  AddListener(p->state, edit, mask, EditImageShow, p);
  return *field;
}

Widget SizeUnits(Widget parent, const char* name, ImagePropertiesPage* p, bool height) {
  // The closure must outlive this function, as the menu's callbacks and its listener both hold it.
  // The destroy callback below releases it.
  auto* u = new UnitsMenu{p, height};
  Widget menu = fe_CreateOptionMenuFromTable(parent, name, kSizeUnits, 2, UnitsChosen, u);
  XtVaSetValues(menu, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  XtAddCallback(
      menu, XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { delete static_cast<UnitsMenu*>(c); }, u);
  // 0x11800000 joins the height and width bits with 0x10000000, which the file fields send. The
  // units, like the other size controls, are therefore drawn again when a size, a unit or the
  // image location changes.
  AddListener(p->state, menu, 0x11800000, UnitsShow, u);
  return menu;
}

}  // namespace

// Scales n by the ratio of the natural sizes and rounds down: 33 with naturals 100 and 200 gives
// 3300 / 200, which is 16. The product is formed in 64 bits so that the signed multiplication does
// not overflow. An unknown natural size of 0 is treated as 1 to avoid dividing by zero.
int32_t fe_ConstrainedSize(int32_t n, int32_t otherNatural, int32_t thisNatural) {
  uint32_t divisor = thisNatural ? static_cast<uint32_t>(thisNatural) : 1u;
  int64_t product = static_cast<int64_t>(n) * otherNatural;
  return static_cast<int32_t>(static_cast<uint32_t>(product) / divisor);
}

// Collects a code for each number out of range and returns how many there are. Five checks add at
// most one each, so codes needs room for five. Sizes are tested only if custom: 1 to 100 for a
// percentage, 1 to 10000 for pixels. A width of 150 percent gives code 6, while 150 pixels passes.
int fe_ImageValueCodes(bool custom, int32_t width, bool widthPercent, int32_t height, bool heightPercent,
                       int32_t hSpace, int32_t vSpace, int32_t border, int codes[5]) {
  int n = 0;
  if (custom && (width < 1 || width > (widthPercent ? 100 : 10000))) codes[n++] = 6;
  if (custom && (height < 1 || height > (heightPercent ? 100 : 10000))) codes[n++] = 7;
  // The spacing fields may be 0. The cast to unsigned covers both ends with one test, since -1
  // becomes 4294967295 and is above 10000. A field without a usable number is reported this way
  // too.
  if (static_cast<uint32_t>(hSpace) > 10000) codes[n++] = 14;
  if (static_cast<uint32_t>(vSpace) > 10000) codes[n++] = 15;
  if (static_cast<uint32_t>(border) > 10000) codes[n++] = 16;
  return n;
}

void fe_ImagePropertiesPageCreate(ViewContext*, Widget parent, ImagePropertiesPage* p) {
  EditorPropertiesState* s = p->state;
  Widget fileForm = fe_FramedForm(parent, "imageFile");
  Attach(FrameOf(fileForm), nullptr, nullptr);
  XtVaSetValues(FrameOf(fileForm), XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget fileInner =
      XtVaCreateManagedWidget("form", xmFormWidgetClass, fileForm, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                              XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  FileRow(fileInner, "imageFile", nullptr, nullptr, p, &p->file, kImageFile);
  Widget leave = fe_ToggleButtonGadget(fileInner, "leaveImage");
  Attach(leave, p->file, nullptr);
  XtAddCallback(p->file, XmNvalueChangedCallback, ImageFileEdited, p);
  XtAddCallback(leave, XmNvalueChangedCallback, LeaveImageToggled, p);
  AddListener(s, p->file, kImageFile, ImageFileShow, p);
  AddListener(s, leave, 0x10000000, LeaveImageShow, p);

  Widget altForm = fe_FramedForm(parent, "alternativeImage");
  Attach(FrameOf(altForm), FrameOf(fileForm), nullptr);
  XtVaSetValues(FrameOf(altForm), XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget altInner =
      XtVaCreateManagedWidget("form", xmFormWidgetClass, altForm, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                              XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget altImageLabel = fe_DialogLabel(altInner, "alternativeImageLabel");
  Widget altTextLabel = fe_DialogLabel(altInner, "alternativeTextLabel");
  Widget labels[] = {altImageLabel, altTextLabel};
  // The wider of the two labels sets the column, so that both fields start at the same distance
  // from the edge. FileRow attaches the first field with the normal offset, and the next lines
  // replace that by this column.
  Dimension column = fe_LabelColumnOffset(labels, 2);
  Attach(altImageLabel, nullptr, nullptr);
  FileRow(altInner, "alternativeImage", nullptr, nullptr, p, &p->altImage, 0x100000);
  XtVaSetValues(p->altImage, XmNleftOffset, column, nullptr);
  Attach(altTextLabel, p->altImage, nullptr);
  p->altText = fe_DialogTextField(altInner, "alternativeText", 30);
  fe_AttachBelow(p->altText, p->altImage);
  XtVaSetValues(p->altText, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, column, XmNrightAttachment, XmATTACH_FORM,
                nullptr);
  XtAddCallback(p->altImage, XmNvalueChangedCallback, AltImageEdited, p);
  XtAddCallback(p->altText, XmNvalueChangedCallback, AltTextEdited, p);
  AddListener(s, p->altImage, 0x100000, AltImageShow, p);
  AddListener(s, p->altText, 0x200000, AltTextShow, p);

  Widget alignForm = fe_FramedForm(parent, "alignment");
  Attach(FrameOf(alignForm), FrameOf(altForm), nullptr);
  XtVaSetValues(FrameOf(alignForm), XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget alignInner = XtVaCreateManagedWidget("alignmentForm", xmFormWidgetClass, alignForm, nullptr);
  Widget row = XtVaCreateManagedWidget("alignmentRowColumn", xmRowColumnWidgetClass, alignInner, XmNorientation,
                                       XmHORIZONTAL, XmNradioBehavior, True, nullptr);
  Attach(row, nullptr, nullptr);
  for (const EditorParamName& entry : kImageAlignments) {
    // With the indicator off the toggles look like push buttons that stay pressed, which suits a
    // row of alignment pictures. The radio behaviour of the row keeps one of them in.
    Widget t = XtVaCreateManagedWidget(entry.name, xmToggleButtonGadgetClass, row, XmNindicatorOn, False,
                                       XmNshadowThickness, 2, XmNuserData,
                                       reinterpret_cast<XtPointer>(static_cast<intptr_t>(entry.value)), nullptr);
    XtAddCallback(t, XmNvalueChangedCallback, AlignmentButtonToggled, p);
    AddListener(s, t, 0x400000, AlignmentButtonShow, p);
  }
  Widget alignInfo = fe_DialogLabel(alignInner, "alignmentInfoLabel");
  Attach(alignInfo, row, nullptr);

  // Created before the dimensions frame, which is attached from below to this button and needs it
  // to exist. It starts insensitive, and RemoveMapShow enables it for an image that is a map.
  Widget removeMap = Button(parent, "removeImageMap");
  XtVaSetValues(removeMap, XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNsensitive, False,
                nullptr);
  XtAddCallback(removeMap, XmNactivateCallback, RemoveMapPressed, p);
  AddListener(s, removeMap, 0x20000000, RemoveMapShow, p);

  Widget dims = fe_FramedForm(parent, "dimensions");
  Attach(FrameOf(dims), FrameOf(alignForm), nullptr);
  XtVaSetValues(FrameOf(dims), XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, removeMap, nullptr);
  Widget dimsInner = XtVaCreateManagedWidget("dimensionsForm", xmFormWidgetClass, dims, nullptr);
  Widget original = fe_RadioButtonGadget(dimsInner, "originalSize");
  Attach(original, nullptr, nullptr);
  Widget custom = fe_RadioButtonGadget(dimsInner, "customSize");
  Attach(custom, original, nullptr);
  Widget heightLabel = fe_DialogLabel(dimsInner, "heightLabel");
  Widget widthLabel = fe_DialogLabel(dimsInner, "widthLabel");
  Widget sizeLabels[] = {heightLabel, widthLabel};
  Dimension sizeColumn = fe_LabelColumnOffset(sizeLabels, 2);
  Attach(heightLabel, custom, nullptr);
  p->height = fe_DialogTextField(dimsInner, "imageHeight", 4);
  fe_AttachBelow(p->height, custom);
  XtVaSetValues(p->height, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, sizeColumn, nullptr);
  Widget heightUnits = SizeUnits(dimsInner, "heightUnits", p, true);
  Attach(heightUnits, custom, p->height);
  Attach(widthLabel, p->height, nullptr);
  p->width = fe_DialogTextField(dimsInner, "imageWidth", 4);
  fe_AttachBelow(p->width, p->height);
  XtVaSetValues(p->width, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, sizeColumn, nullptr);
  Widget widthUnits = SizeUnits(dimsInner, "widthUnits", p, false);
  Attach(widthUnits, p->height, p->width);
  Widget constrain = fe_ToggleButtonGadget(dimsInner, "constrain");
  Attach(constrain, p->width, nullptr);
  XtAddCallback(original, XmNvalueChangedCallback, OriginalSizeToggled, p);
  XtAddCallback(custom, XmNvalueChangedCallback, CustomSizeToggled, p);
  XtAddCallback(p->height, XmNvalueChangedCallback, SizeTyped, p);
  XtAddCallback(p->width, XmNvalueChangedCallback, SizeTyped, p);
  XtAddCallback(constrain, XmNvalueChangedCallback, ConstrainToggled, p);
  AddListener(s, original, 0x11800000, OriginalSizeShow, p);
  AddListener(s, custom, 0x11800000, CustomSizeShow, p);
  AddListener(s, p->height, 0x11800000, SizeShow, p);
  AddListener(s, p->width, 0x11800000, SizeShow, p);
  AddListener(s, constrain, 0x11800000, ConstrainShow, p);

  Widget space = fe_FramedForm(parent, "imageSpace");
  fe_AttachBelow(FrameOf(space), FrameOf(alignForm));
  fe_AttachRightOf(FrameOf(space), FrameOf(dims));
  XtVaSetValues(FrameOf(space), XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget spaceInner = XtVaCreateManagedWidget("imageSpaceForm", xmFormWidgetClass, space, nullptr);
  const char* const spaceLabels[] = {"leftRightLabel", "topBottomLabel", "solidBorderLabel"};
  const char* const spaceFields[] = {"spaceWidth", "spaceHeight", "spaceBorder"};
  // fields, spaceLabels, spaceFields and masks are read with the same index, so their orders must
  // agree. All three labels are made before any field, because the widest one decides where the
  // fields begin.
  Widget* fields[] = {&p->spaceWidth, &p->spaceHeight, &p->border};
  const uint32_t masks[] = {0x4000000, 0x2000000, 0x8040000};
  Widget made[3];
  for (int i = 0; i < 3; ++i) made[i] = fe_DialogLabel(spaceInner, spaceLabels[i]);
  Dimension spaceColumn = fe_LabelColumnOffset(made, 3);
  Widget above = nullptr;
  for (int i = 0; i < 3; ++i) {
    *fields[i] = fe_DialogTextField(spaceInner, spaceFields[i], 3);
    fe_AttachBelow(*fields[i], above);
    XtVaSetValues(*fields[i], XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, spaceColumn, nullptr);
    Attach(made[i], above, nullptr);
    Widget pixels = fe_DialogLabel(spaceInner, "pixels");
    Attach(pixels, above, *fields[i]);
    XtAddCallback(*fields[i], XmNvalueChangedCallback, SpaceTyped, p);
    AddListener(s, *fields[i], masks[i], SpaceShow, p);
    above = *fields[i];
  }
}

// Loads the image at the caret, or a fresh record if there is none or its properties cannot be
// had. The latter turns the page into one that inserts. A size that differs from the natural one,
// such as 100 by 50 for an image of 200 by 100, selects the custom size.
void fe_ImagePropertiesPageInit(ViewContext* context, ImagePropertiesPage* p) {
  EditImageProps* props = nullptr;
  if (EDIT_CurrentElementKind(context) == 2 && (props = EDIT_GetImageProps(context))) {
    p->customSize = props->width != props->naturalWidth || props->height != props->naturalHeight;
    p->existing = true;
  } else {
    props = NewImageProps();
    p->customSize = false;
    p->existing = false;
  }
  // The working copy keeps the strings; the record's own go with it.
  p->props = *props;
  // The structure copy above shares its strings with props, which is freed below. The three
  // strings the page shows are duplicated, and the pointers it does not need are set to null, so
  // that nothing in the working copy points into freed memory.
  auto keep = [](const char* s) { return s ? strdup(s) : nullptr; };
  p->props.address = keep(props->address);
  p->props.lowAddress = keep(props->lowAddress);
  p->props.altText = keep(props->altText);
  p->props.name = p->props.extra = nullptr;
  p->props.link = nullptr;
  FreeImageProps(props);
  p->locationEdited = false;
  p->constrain = true;
  // -1 means that the image names no border. The page shows the editor's default number in its
  // place and remembers the fact, so that fe_ImagePropertiesPageApply can write -1 back if the
  // number is left alone.
  if (p->props.border == -1) {
    p->defaultBorder = true;
    p->props.border = EDIT_GetDefaultImageBorder(context);
  } else {
    p->defaultBorder = false;
  }
  p->shownBorder = p->props.border;
  Changed(nullptr, p->state, kImageBits);
}

// Fills in the sizes, units, spacing and border and leaves the other members of out untouched.
// Numbers come straight from the fields without a range check. For the original size the natural
// numbers are used and both percent flags cleared, whatever the unit menus held before.
void fe_ImagePropertiesPageReadValues(ViewContext*, EditImageProps* out, ImagePropertiesPage* p) {
  if (p->customSize) {
    out->width = fe_GetFieldNumber(p->width);
    out->height = fe_GetFieldNumber(p->height);
    out->widthPercent = p->props.widthPercent;
    out->heightPercent = p->props.heightPercent;
  } else {
    out->width = p->props.naturalWidth;
    out->height = p->props.naturalHeight;
    out->widthPercent = out->heightPercent = false;
  }
  out->hSpace = fe_GetFieldNumber(p->spaceWidth);
  out->vSpace = fe_GetFieldNumber(p->spaceHeight);
  out->border = fe_GetFieldNumber(p->border);
}

// Reads into a record of its own, so a bad value reaches neither the page nor the document. All
// the faulty numbers are reported in one message, and false keeps the dialog open.
bool fe_ImagePropertiesPageVerify(ViewContext* context, ImagePropertiesPage* p) {
  EditImageProps read;
  fe_ImagePropertiesPageReadValues(context, &read, p);
  int codes[5];
  int n = fe_ImageValueCodes(p->customSize, read.width, read.widthPercent, read.height, read.heightPercent, read.hSpace,
                             read.vSpace, read.border, codes);
  if (n) fe_DialogRangeError(context, p->width, codes, n);
  return n == 0;
}

// The slot owns its string: the old one is freed and the field's heap copy takes its place without
// a further copy.
void fe_ReplaceStringFromField(char** slot, Widget field) {
  free(*slot);
  *slot = fe_GetFieldText(field);
}

void fe_ImagePropertiesPageApply(ViewContext* context, ImagePropertiesPage* p) {
  // Starts from a fresh record of the image in the document, not from the page's copy. Members
  // that the page does not show, like name, extra and link, are kept that way. The strings are
  // replaced only where their bit says that the user changed them.
  EditImageProps* r = p->existing ? EDIT_GetImageProps(context) : NewImageProps();
  if (!r) return;
  uint32_t bits = p->state->changes;
  if (bits & kImageFile) fe_ReplaceStringFromField(&r->address, p->file);
  if (bits & 0x100000) fe_ReplaceStringFromField(&r->lowAddress, p->altImage);
  if (bits & 0x200000) fe_ReplaceStringFromField(&r->altText, p->altText);
  fe_ImagePropertiesPageReadValues(context, r, p);
  r->alignment = p->props.alignment;
  r->isMap = p->props.isMap;
  r->noSave = p->props.noSave;
  // An untouched default border stays a default. If the page showed 2 for an image without a
  // border of its own, 2 is written as -1 and 3 as 3.
  if (p->defaultBorder && r->border == p->shownBorder) r->border = -1;
  // An image without an address is neither changed nor inserted. The record is freed in either
  // case.
  if (r->address && *r->address) {
    if (p->existing) EDIT_SetImageProps(context, r, !r->noSave);
    else EDIT_InsertImage(context, r, !r->noSave);
  }
  FreeImageProps(r);
}

// Runs after a text dialog as well, where the image page was never filled, so the record's strings
// must start out null. The pointers are cleared to make a second call harmless.
void fe_FreeImagePage(ImagePropertiesPage* p) {
  free(p->props.address);
  free(p->props.lowAddress);
  free(p->props.altText);
  p->props.address = p->props.lowAddress = p->props.altText = nullptr;
}

void fe_EditImageOfField(ViewContext* context, Widget button, Widget field) {
  const char* document = DocumentAddress(context);
  if (!document || !*document) return;
  std::string text = Trimmed(FieldString(field).c_str());
  if (text.empty()) return;
  // A remote image has no file that an external editor could open and save, so the user is told to
  // save it first.
  if (NET_IsHTTPAddress(text.c_str())) {
    fe_DialogShowError(context, button, "Image is at a remote location.\nPlease save image locally before editing.");
    return;
  }
  char* resolved = NET_ResolveAgainstBase(document, text.c_str());
  char* local = nullptr;
  struct stat st;
  bool found = resolved && FE_EditorLocalFileOfURL(resolved, &local) && local && stat(local, &st) == 0;
  free(resolved);
  if (!found) {
    free(local);
    std::string message = "Cannot read file " + text + ".";
    fe_DialogShowError(context, button, message.c_str());
    return;
  }
  fe_EditorEditImage(context, local);
  free(local);
}

namespace {

// The command's words with each "%f" replaced by the file; no shell sees
// the file's name.
std::string Preference(const char* name) {
  // The value stays null if the preference gives nothing, and the result is then empty. For the
  // editor commands this means no "%f" is found, so the user is asked to enter one.
  char* value = nullptr;
  PREF_ReadStringCopy(name, &value);
  std::string out = value ? value : "";
  free(value);
  return out;
}

// The document's local file, or empty.
std::string DocumentFile(ViewContext* context) {
  const char* address = DocumentAddress(context);
  char* local = nullptr;
  std::string out;
  struct stat st;
  if (address && FE_EditorLocalFileOfURL(address, &local) && local && stat(local, &st) == 0) out = local;
  free(local);
  return out;
}

// An external editor that is not set up: the editor preferences open on
// their General page, where the commands are, when the user wants.
void AskForCommand(ViewContext* context, const char* what, const char* example) {
  std::string text = std::string("No ") + what +
                     " command has been specified in Editor Preferences.\nSpecify the file argument with %f. "
                     "Corvanis will replace %f with\nthe correct file name. Example:\n             " +
                     example + "\nWould you like to enter a value in Editor Preferences now?";
  if (FE_Confirm(context, text.c_str())) fe_EditorPreferencesDialogRun(context, 2);
}

}  // namespace

// Splits at white space and knows no quotes. "%f" is replaced within its word after the split, so
// a file name with blanks stays one argument: "xterm -e vi %f" with "/d/a b.html" gives four
// words. The result is an array ended by null, for fe_FreeCommand to release. A null or blank
// command gives null.
char** fe_SplitCommand(const char* command, const char* file) {
  if (!command) return nullptr;
  const std::string name = file ? file : "";
  char** words = nullptr;
  size_t count = 0, room = 0;
  const char* p = command;
  while (*p) {
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    std::string word;
    while (*p && !isspace(static_cast<unsigned char>(*p))) {
      if (p[0] == '%' && p[1] == 'f') {
        word += name;
        p += 2;
      } else {
        word += *p++;
      }
    }
    if (word.size() > 4094) word.resize(4094);
    // The word is empty when only blanks were left at the end, or when it was "%f" alone and there
    // is no file name. Neither becomes an argument.
    if (word.empty()) continue;
    // One place is kept for the closing null. The first word makes room for 32 pointers, which
    // hold 31 words and the null; the 32nd word grows the array to 64.
    if (count + 1 >= room) {
      auto** grown = static_cast<char**>(realloc(words, (room + 32) * sizeof(char*)));
      // The old array stays valid when realloc fails, so it is returned with the words collected
      // so far. It is ended properly because the null is written after each word.
      if (!grown) break;
      words = grown;
      room += 32;
    }
    words[count++] = strdup(word.c_str());
    words[count] = nullptr;
  }
  return words;
}

void fe_FreeCommand(char** words) {
  for (char** w = words; w && *w; ++w) free(*w);
  free(words);
}

// Starts the program and returns without waiting for it. words[0] is looked up along the PATH
// unless it contains a slash. The array stays with the caller, who may free it as soon as this
// returns.
void fe_RunProgram(ViewContext* context, char** words) {
  if (!words || !words[0]) return;
  // Spawned rather than forked by hand: the child runs nothing of ours
  // before the program, and keeps no display connection.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  Widget shell = context && context->feData ? reinterpret_cast<Widget>(context->feData->shell) : nullptr;
  // Closes the X connection in the child alone. The child would otherwise inherit the descriptor
  // and hold the connection to the display open after this process had closed its own.
  if (shell) posix_spawn_file_actions_addclose(&actions, ConnectionNumber(XtDisplay(shell)));
  pid_t pid = 0;
  int error = posix_spawnp(&pid, words[0], &actions, nullptr, words, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR) {
    // The program itself could not run: told where a forked child would.
    fprintf(stderr, "corvanis: execvp(%s) failed: %s\n", words[0], strerror(error));
  } else if (error) {
    std::string message = std::string("couldn't fork(): ") + strerror(error);
    FE_ShowAlert(context, message.c_str());
  }
}

// Splits, runs and frees. A command that yields no words is reported here, and fe_FreeCommand
// accepts the null of that case.
void fe_EditorRunExternal(ViewContext* context, const char* command, const char* file) {
  char** words = fe_SplitCommand(command, file);
  if (!words) FE_ShowAlert(context, "Empty command specified!");
  else fe_RunProgram(context, words);
  fe_FreeCommand(words);
}

void fe_EditorEditImage(ViewContext* context, const char* file) {
  std::string command = Preference("editor.image_editor");
  // Without "%f" the file name would not reach the program, so a missing placeholder is treated
  // like a missing command and the user is offered the preferences.
  if (command.find("%f") == std::string::npos) return AskForCommand(context, "image editor", "xgifedit %f");
  std::string name = file ? file : "";
  name.erase(0, name.find_first_not_of(" \t") == std::string::npos ? name.size() : name.find_first_not_of(" \t"));
  if (name.empty()) return;
  // A relative name is meant from the document's directory, not from the one this process runs in.
  // Without a local document there is nothing to build on, and the call ends quietly.
  if (name[0] != '/') {
    std::string document = DocumentFile(context);
    if (document.empty()) return;
    name = fe_DirName(document) + "/" + name;
  }
  fe_EditorRunExternal(context, command.c_str(), name.c_str());
}

void fe_EditorEditSource(ViewContext* context) {
  // The external editor reads the file on disk, so pending changes must be in it first. Any answer
  // other than 1 stops here, before the command is looked up.
  if (fe_EditorSaveChangesIfNeeded(context) != 1) return;
  std::string command = Preference("editor.html_editor");
  if (command.find("%f") == std::string::npos) return AskForCommand(context, "html editor", "xterm -e vi %f");
  std::string document = DocumentFile(context);
  if (!document.empty()) fe_EditorRunExternal(context, command.c_str(), document.c_str());
}

// ---- The dialog ----

Widget fe_EditorPropertiesDialogCreate(ViewContext* context, EditorPropertiesState* s, bool image, Widget* folderOut) {
  Widget dialog = fe_CreatePropertyDialog(context, image ? "imagePropertiesDialog" : "textPropertiesDialog", true, true,
                                          true, true, true);
  if (!dialog) return nullptr;
  Widget folder = VorCreateFolder(dialog, "folder", nullptr, 0);
  XtVaSetValues(folder, XmNshadowThickness, 2, nullptr);
  XtManageChild(folder);
  // The order in which the tabs are added is the order that fe_EditorPropertiesDialogRun counts on
  // when it picks the page to open: Image or Character is 0, Link 1, Paragraph 2.
  if (image) fe_ImagePropertiesPageCreate(context, fe_FolderAddTab(folder, "imageProperties"), s->image);
  else fe_CreateCharacterPage(context, fe_FolderAddTab(folder, "characterProperties"), s->character);
  fe_CreateLinkPage(context, fe_FolderAddTab(folder, "linkProperties"), s->link);
  fe_CreateParagraphPage(context, fe_FolderAddTab(folder, "paragraphProperties"), s->paragraph);
  *folderOut = folder;
  return dialog;
}

// Opens the dialog that fits the kind, runs it to the end and cleans up. Five kinds of request
// come with their own pages or the ones here. The records are locals, which works because this
// call does not return before the dialog is over.
void fe_EditorPropertiesDialogRun(ViewContext* context, int kind) {
  fe_DialogAssertMainThread();
  switch (kind) {
    case 5: return fe_EditorRuleDialog(context);
    case 6: return fe_HtmlTagDialogRun(context);
    case 10: return fe_EditorTablePropertiesDialogRun(context, 10);
    case 13: return fe_TargetDialogRun(context);
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 9: break;
    default: return;
  }
  bool imageSelected = EDIT_CurrentElementKind(context) == 2;
  if (kind == 4 && !imageSelected) return;
  // Kinds 4 and 8 show the image page, and 8 does so without a selected image too, which then
  // inserts a new one. Kind 2 asks for the text page even on an image. The kinds 1, 3 and 9 follow
  // what is at the caret.
  bool image = kind == 4 || kind == 8 || (kind != 2 && imageSelected);
  EditorPropertiesState state;
  EditorCharacterPage character;
  EditorLinkPage link;
  EditorParagraphPage paragraph;
  ImagePropertiesPage imagePage;
  state.context = context;
  // The back pointers have to be set before the pages are built, as the create functions add their
  // listeners through them.
  character.state = link.state = paragraph.state = imagePage.state = &state;
  if (image) state.image = &imagePage;
  else state.character = &character;
  state.link = &link;
  state.paragraph = &paragraph;
  Widget folder = nullptr;
  Widget dialog = fe_EditorPropertiesDialogCreate(context, &state, image, &folder);
  if (!dialog) return;
  // The first page is filled before the Link page, because LinkTextShow reads the image's name
  // from the fields of the image page.
  if (image) fe_ImagePropertiesPageInit(context, &imagePage);
  else fe_FillCharacterPage(context, &character);
  fe_FillLinkPage(context, &link);
  fe_FillParagraphPage(context, &paragraph);
  // The fills went through Changed and marked their pages. Starting from 0 here makes the bits
  // mean what the user did, and OK with nothing touched then writes nothing.
  state.changes = 0;
  Widget apply = XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
  XtSetSensitive(apply, False);
  // The pages in order: Image or Character, Link, Paragraph.
  const int index = kind == 1 || kind == 9 ? 1 : kind == 3 ? 2 : 0;
  // Opened before the dialog runs and closed after it, so several uses of Apply and the final OK
  // are undone together.
  EDIT_OpenUndoGroup(context);
  // The folder shows its first page once managed; the kind's goes up then.
  bool tabShown = false;
  // Keeps the dialog up to date while it runs. The page is chosen once, guarded by tabShown, so
  // that the user can move to another tab afterwards without being brought back.
  auto step = [&] {
    if (!tabShown) XtVaSetValues(folder, XmNactiveTab, index, nullptr);
    tabShown = true;
    // Once a file name was edited, Apply stays off and the change goes through with OK. This
    // matters for a new image: applying does not set existing, so a second Apply would insert the
    // image again.
    if (state.image && imagePage.locationEdited) XtSetSensitive(apply, False);
    else if (!XtIsSensitive(apply) && state.changes) XtSetSensitive(apply, True);
  };
  auto accept = [&](int answer) {
    // The check comes before the first write, so a number out of range leaves the document as it
    // was, including the parts from the other pages.
    if ((state.changes & kImageBits) && state.image && !fe_ImagePropertiesPageVerify(context, &imagePage)) return false;
    if (state.changes) {
      if (state.character && (state.changes & kCharacterBits)) fe_ApplyCharacterPage(context, &character);
      // The image page goes before the Link page, so that a new image is inserted before the link
      // is set.
      if (state.image && (state.changes & kImageBits)) fe_ImagePropertiesPageApply(context, &imagePage);
      if (state.changes & kLinkBits) fe_ApplyLinkPage(context, &link);
      if (state.changes & kParagraphBits) fe_ApplyParagraphPage(context, &paragraph);
    }
    if (answer != kDialogApply) return true;
    // The dialog stays open after Apply, and both records of changes start over. Clearing
    // character.changed as well keeps the next Apply from writing the same styles a second time.
    state.changes = 0;
    character.changed = 0;
    XtSetSensitive(apply, False);
    return false;
  };
  int answer = fe_DialogRun(dialog, accept, step);
  EDIT_CloseUndoGroup(context);
  // The listeners hold pointers to the local page records and to the units menus' closures, so the
  // list goes before the strings are freed and the dialog is ended.
  fe_FreeListeners(state.listeners);
  state.listeners = nullptr;
  fe_FreeLinkPage(&link);
  fe_FreeImagePage(&imagePage);
  fe_DialogDone(dialog, answer);
}

void fe_EditorTextColorDialogRun(ViewContext* context) {
  uint8_t rgb[3];
  // The picker starts from the text's own colour, or else from the page's. The result of the call
  // is not needed, as rgb is filled either way. A cancelled picker changes nothing.
  fe_EditorGetTextColor(context, rgb);
  if (fe_EditorPickColor(context, rgb)) EDIT_SetTextColor(context, rgb);
}
