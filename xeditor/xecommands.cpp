// The editor's command objects and the editing operations behind them. A
// command is one row: its name, whether it is slow (the frame brackets a
// slow command with its busy notice), whether it changes the document (a
// chrome refresh follows), and its action and state functions. Parameters
// that a command does not understand are reported by the framework's
// "Syntax error in action handler" alert.
#include "xeditor/xecommands.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtleaf.h"
#include "editor/edtlists.h"
#include "editor/edtobject.h"
#include "editor/edtplugin.h"
#include "editor/edtprops.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "history/ghist.h"
#include "layout/loscript.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"
#include "xcompose/xcspell.h"
#include "xdialogs/xdcalls.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xeview_int.h"
#include "xeditor/xewindows.h"
#include "xframe/browser.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/htmlview.h"
#include "xframe/menu.h"
#include "xframe/view.h"
#include "xview/xvevent.h"

namespace {

// ---- Vocabularies ----

const EditorParamName kParagraphStyles[] = {{"normal", 101},     {"headingOne", 5},       {"headingTwo", 6},
                                            {"headingThree", 7}, {"headingFour", 8},      {"headingFive", 9},
                                            {"headingSix", 10},  {"address", 13},         {"formatted", 17},
                                            {"listItem", 23},    {"descriptionItem", 25}, {"descriptionText", 26}};
// The values are paragraph list tags and not positions: "menu" is 21 and "directory" 22, although
// they are listed the other way round. The first entry, "unnumbered", is what fe_EditorParseParam
// falls back to.
const EditorParamName kListTypes[] = {
    {"unnumbered", 19}, {"numbered", 20}, {"directory", 22}, {"menu", 21}, {"description", 24}};
const EditorParamName kAlignments[] = {{"left", 1}, {"center", 6}, {"right", 2}};
// These values are separate bits, so names can be joined: "bold|italic" gives 0x1 | 0x2 = 0x3.
// "none" has the value 0 but still counts as a match, which lets a caller tell it from an unknown
// name.
const EditorParamName kCharacterStyles[] = {
    {"bold", 0x1},       {"italic", 0x2},         {"underline", 0x2000}, {"fixed", 0x4},      {"superscript", 0x8},
    {"subscript", 0x10}, {"strikethrough", 0x20}, {"blink", 0x40},       {"nobreak", 0x8000}, {"none", 0}};
// The spellings that the setFontSize action accepts. "default", "0" and "+0" all mean size 3, and
// "default" must stay first because an unknown name falls back to the first entry.
const EditorParamName kFontSizeActions[] = {{"default", 3}, {"-2", 1}, {"-1", 2}, {"0", 3}, {"+0", 3},
                                            {"+1", 4},      {"+2", 5}, {"+3", 6}, {"+4", 7}};
// The list that the font size combo shows, with one name for each size from 1 to 7. It leaves out
// the extra spellings of kFontSizeActions so that no size appears twice.
const EditorParamName kFontSizes[] = {{"-2", 1}, {"-1", 2}, {"+0", 3}, {"+1", 4}, {"+2", 5}, {"+3", 6}, {"+4", 7}};
const EditorParamName kLineBreaks[] = {{"normal", 0}, {"left", 1}, {"right", 2}, {"both", 3}};
// Several names share a number, such as "up" and "previousLine" for 1. The numbers are the case
// labels of the switch in Move, so the two must be changed together.
const EditorParamName kCursorMoves[] = {{"next", 3},
                                        {"previous", 4},
                                        {"up", 1},
                                        {"previousLine", 1},
                                        {"down", 2},
                                        {"nextLine", 2},
                                        {"beginningOfLine", 5},
                                        {"beginOfLine", 5},
                                        {"endOfLine", 6},
                                        {"beginningOfPage", 7},
                                        {"endOfPage", 8},
                                        {"nextWord", 9},
                                        {"previousWord", 10},
                                        {"nextCell", 11},
                                        {"previousCell", 12}};

// Takes the count from the array's type, so adding an entry to a list needs no second edit. It
// accepts real arrays only, not pointers.
template <size_t N>
constexpr EditorParamTable Table(const EditorParamName (&e)[N]) {
  return {e, static_cast<int>(N)};
}

}  // namespace

// The tables point into the arrays above, which have static storage, so the pointers stay good for
// the whole run even though the arrays are not visible outside this code.
const EditorParamTable kEditorParagraphStyles = Table(kParagraphStyles);
const EditorParamTable kEditorListTypes = Table(kListTypes);
const EditorParamTable kEditorAlignments = Table(kAlignments);
const EditorParamTable kEditorCharacterStyles = Table(kCharacterStyles);
const EditorParamTable kEditorFontSizeActions = Table(kFontSizeActions);
const EditorParamTable kEditorFontSizes = Table(kFontSizes);
const EditorParamTable kEditorLineBreaks = Table(kLineBreaks);
const EditorParamTable kEditorCursorMoves = Table(kCursorMoves);

// Splits the text at each '|' and ORs the values of the pieces that match a name exactly, case
// included. Returns how many pieces matched: "bold|italic" gives 2 and the value 0x3, while
// "bold|other" gives 1 and 0x1. When nothing matches, the table's first value is stored,
// overwriting any default the caller had put there. The table must therefore have at least one
// entry.
int fe_EditorParseParam(const char* text, const EditorParamTable& table, int32_t* value) {
  int matched = 0;
  int32_t bits = 0;
  std::string copy = text ? text : "";
  size_t start = 0;
  // The comparison includes the end of the text, so an empty text or one that ends in '|' gives a
  // last empty piece. That piece matches no name, and the missing bar then ends the loop.
  while (start <= copy.size()) {
    size_t bar = copy.find('|', start);
    std::string piece = copy.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    for (int i = 0; i < table.count; ++i)
      if (piece == table.entries[i].name) {
        bits |= table.entries[i].value;
        ++matched;
        break;
      }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  *value = matched ? bits : table.entries[0].value;
  return matched;
}

// Unlike fe_EditorParseParam, this ignores case and takes the text as one name, without splitting
// it. It returns a position in the table and not a value; null text or an unknown name gives -1.
int fe_EditorFindParamName(const EditorParamTable& table, const char* text) {
  for (int i = 0; text && i < table.count; ++i)
    if (XP_CompareNoCase(table.entries[i].name, text) == 0) return i;
  return -1;
}

// Returns the first position that holds the value. In kEditorFontSizeActions the value 3 therefore
// finds "default" and not "0" or "+0".
int fe_EditorFindParamValue(const EditorParamTable& table, int32_t value) {
  for (int i = 0; i < table.count; ++i)
    if (table.entries[i].value == value) return i;
  return -1;
}

namespace {

// ---- Editing operations ----

void Bell(ViewContext* context) {
  if (context && context->feData && context->feData->shell)
    XBell(XtDisplay(reinterpret_cast<Widget>(context->feData->shell)), 0);
}

EditCharProps* CharProps(ViewContext* context) { return EDIT_GetCharProps(context); }

// Returns 0 when the core gives no properties, and 3, the normal size, when the properties carry
// no positive size. Callers can so tell "no answer" from "normal".
int GetFontSize(ViewContext* context) {
  EditCharProps* p = CharProps(context);
  if (!p) return 0;
  int size = p->fontSize > 0 ? p->fontSize : 3;
  EDIT_FreeCharProps(p);
  return size;
}

// The range check is what stops "increase" and "decrease" at the ends: from size 7 an increase
// asks for 8, and from 1 a decrease asks for 0, and both ring the bell without changing the text.
void SetFontSize(ViewContext* context, int size) {
  if (size < 1 || size > 7) Bell(context);
  else EDIT_SetFontSize(context, size);
}

uint32_t GetCharacterStyle(ViewContext* context) {
  EditCharProps* p = CharProps(context);
  uint32_t values = p ? p->values : 0;
  EDIT_FreeCharProps(p);
  return values;
}

// Reads the mask and not the values: a set mask bit means that the core reports one known value
// for that attribute. Without properties the answer is false.
bool Determinate(ViewContext* context, uint32_t bit) {
  EditCharProps* p = CharProps(context);
  bool known = p && (p->mask & bit);
  EDIT_FreeCharProps(p);
  return known;
}

// The mask says which attributes are written and the values say what they become, so a bit in the
// mask but not in the values is switched off. Passing 0x1 alone therefore sets bold and clears the
// other styles in 0x207f. To keep the others, a caller has to pass them too, as ApplyToggle does.
void SetCharacterStyle(ViewContext* context, uint32_t bits) {
  EditCharProps props;
  // These two bits form a pair. The mask covers both, so setting one of them clears the other, and
  // the ordinary styles are left alone.
  if (bits == 0x400 || bits == 0x800) {
    props.mask = 0xc00;
    props.values = bits;
  } else if (bits == 0xc00) {
    props.mask = 0xc00;
  } else {
    // 0x207f joins bold 0x1, italic 0x2, fixed 0x4, superscript 0x8, subscript 0x10, strikethrough
    // 0x20, blink 0x40 and underline 0x2000.
    props.mask = 0x207f;
    props.values = bits & 0x207f;
  }
  EDIT_SetCharProps(context, &props);
}

// If the selection has a link and the user declines to lose it, the other properties are cleared
// through a mask that leaves out 0x200, and the link stays. In the other cases the core's toggle
// with 0 does the clearing.
void ClearCharacterStyles(ViewContext* context) {
  if (EDIT_SelectionHasLink(context) && !FE_AskConfirm(context, "Do you want to remove the link?")) {
    EditCharProps props;
    props.mask = ~0x200u;
    EDIT_SetCharProps(context, &props);
    return;
  }
  EDIT_ToggleCharacterStyle(context, 0);
}

// Element kind 3 is a horizontal rule, which carries its own alignment apart from the paragraph's.
// A rule whose properties cannot be read gives 0, which is none of the values in
// kEditorAlignments.
int GetAlignment(ViewContext* context) {
  if (EDIT_CurrentElementKind(context) == 3) {
    EditRuleProps* rule = EDIT_GetRuleProps(context);
    int a = rule ? rule->alignment : 0;
    if (rule) FreeRuleProps(rule);
    return a;
  }
  return EDIT_GetParagraphAlign(context);
}

// The counterpart of GetAlignment, with the same split. For a rule, the current properties are
// read, one field is changed and the whole is written back, so that its other properties survive.
void SetAlignment(ViewContext* context, int alignment) {
  if (EDIT_CurrentElementKind(context) == 3) {
    if (EditRuleProps* rule = EDIT_GetRuleProps(context)) {
      rule->alignment = alignment;
      EDIT_SetRuleProps(context, rule);
      FreeRuleProps(rule);
    }
    return;
  }
  EDIT_SetParagraphAlign(context, alignment);
}

// The cast brings the tag into 0 to 255, so the result is never negative and cannot equal the -1
// that ParamValue returns for an unknown name. The tags in the tables, at most 101, fit in that
// range.
int GetParagraphStyle(ViewContext* context) { return static_cast<uint8_t>(EDIT_CurrentParagraphTag(context)); }

// A paragraph that already has the tag is left alone, so choosing the current style again makes no
// call to change the document.
void SetParagraphStyle(ViewContext* context, int tag) {
  if (tag != GetParagraphStyle(context)) EDIT_SetParagraphFormat(context, tag);
}

// A break goes in only at an insertion point.
void fe_EditorInsertBreak(ViewContext* context, int kind) {
  if (EDIT_HasSelection(context)) Bell(context);
  else EDIT_InsertBreak(context, kind);
}

void Delete(ViewContext* context, bool backwards) {
  int result = backwards ? EDIT_DeletePreviousChar(context) : EDIT_DeleteNextChar(context);
  if (result) fe_EditorShowEditError(context, result);
}

// The undo or redo label: the resource "undo" or "redo" followed by the
// kind's name, read under the view's widget.
char* UndoLabel(VOR_View* view, bool redo) {
  ViewContext* context = view ? view->browserContext() : nullptr;
  uint32_t kind = redo ? EDIT_GetRedoKind(context, 0) : EDIT_GetUndoKind(context, 0);
  // Stays "Null" when no entry of the name table has the kind, which gives the resource name
  // "undoNull" or "redoNull".
  const char* kindName = "Null";
  for (const EditCommandName* n = kEditCommandNames; n->name; ++n)
    if (static_cast<uint32_t>(n->kind) == kind) kindName = n->name;
  std::string resource = std::string(redo ? "redo" : "undo") + kindName;
  char* value = nullptr;
  Widget widget = view ? view->mainWidget() : nullptr;
  if (widget) {
    XtResource r = {const_cast<char*>(resource.c_str()),
                    const_cast<char*>("UndoItem"),
                    XtRString,
                    sizeof(char*),
                    0,
                    XtRString,
                    nullptr};
    XtGetApplicationResources(widget, &value, &r, 1, nullptr, 0);
  }
  // The resource's string belongs to Xt, so the caller gets a copy of its own to free. Without a
  // resource the name itself, such as "undoNull", becomes the label.
  return strdup(value ? value : resource.c_str());
}

// ---- The command class ----

const char* Param(VOR_CommandRequest* r, int i) {
  // Gives null for a missing request, a missing list or a position past the count, so the actions
  // test one pointer instead of checking the request's parts themselves.
  return r && r->params && r->paramCount && static_cast<int>(*r->paramCount) > i ? r->params[i] : nullptr;
}
int ParamCount(VOR_CommandRequest* r) { return r && r->paramCount ? static_cast<int>(*r->paramCount) : 0; }
XEvent* Event(VOR_CommandRequest* r) { return r ? r->event : nullptr; }
Time When(ViewContext* c, VOR_CommandRequest* r) { return fe_EditorEventTime(c, Event(r)); }

// A command's label or hint as the menus and tool boxes take it: theirs to
// read until they ask again, never to free (the frame's own labels are
// resources). The text made for it is kept in the command.
char* Kept(std::string& keep, char* made) {
  if (!made) return nullptr;
  keep = made;
  free(made);
  return keep.data();
}

class EditorCommand;
using Action = void (*)(EditorCommand* self, VOR_View* view, ViewContext* context, VOR_CommandRequest* request);
using Test = bool (*)(EditorCommand* self, ViewContext* context, VOR_CommandRequest* request);
using Label = char* (*)(EditorCommand* self, VOR_View* view, ViewContext* context, VOR_CommandRequest* request);

// The rows of kRows fill this by position, so the order of the fields is part of every row. A new
// field belongs at the end, with a default, or the existing rows shift their meaning.
struct CommandRow {
  const char* name;
  Action action;
  // A null function stands for a fixed answer: no enabled test means enabled, no checked test
  // means not checked, no determinate test means determinate, and no label function gives no
  // label.
  Test enabled = nullptr;
  Test checked = nullptr;
  Test determinate = nullptr;
  Label label = nullptr;
  bool slow = true;
  bool changes = true;
  int32_t value = 0;                                  // the fixed value of a family member
  const EditorParamTable* params = nullptr;           // the parameter list a combo shows
  // A function and not a pointer, so that the table is built when it is first asked for and not
  // during static initialization. It is used when params is null.
  const EditorParamTable& (*lazyParams)() = nullptr;  // one made on first use
};

// Turns a row into a framework command: the overrides find the view's context and pass it to the
// row's functions. The row is copied into the object. The using declarations keep the base class's
// other overloads of the same names visible, which the overrides would otherwise hide.
class EditorCommand : public VOR_ViewCommand {
 public:
  explicit EditorCommand(const CommandRow& row) : VOR_ViewCommand(row.name), row_(row) {}
  using VOR_ViewCommand::doCommand;
  using VOR_ViewCommand::getLabel;
  using VOR_ViewCommand::getParamCount;
  using VOR_ViewCommand::getParams;
  using VOR_ViewCommand::isDeterminate;
  using VOR_ViewCommand::isEnabled;
  using VOR_ViewCommand::isSelected;

  bool isSlow() override { return row_.slow; }
  bool hasParameterList() override { return Params() != nullptr; }
  bool isEnabled(VOR_View* view, VOR_CommandRequest* request) override {
    return !row_.enabled || row_.enabled(this, Context(view), request);
  }
  bool isSelected(VOR_View* view, VOR_CommandRequest* request) override {
    return row_.checked && row_.checked(this, Context(view), request);
  }
  bool isDeterminate(VOR_View* view, VOR_CommandRequest* request) override {
    return !row_.determinate || row_.determinate(this, Context(view), request);
  }
  // The pointer array is built on the first call and kept in the command, so the result stays
  // valid while the command lives. The names are the table's own constant strings; the cast only
  // fits the framework's type, and nobody may write through it.
  char** getParams(VOR_View*, VOR_CommandRequest*) override {
    const EditorParamTable* params = Params();
    if (!params) return nullptr;
    if (names_.empty())
      for (int i = 0; i < params->count; ++i) names_.push_back(const_cast<char*>(params->entries[i].name));
    return names_.data();
  }
  int getParamCount(VOR_View*, VOR_CommandRequest*) override {
    const EditorParamTable* params = Params();
    return params ? params->count : 0;
  }
  char* getLabel(VOR_View* view, VOR_CommandRequest* request) override {
    return Kept(label_, row_.label ? row_.label(this, view, Context(view), request) : nullptr);
  }
  // The action runs before the broadcast, so that the toolbars and menus read the state it left
  // behind. Without a context nothing runs and nothing is broadcast.
  void doCommand(VOR_View* view, VOR_CommandRequest* request) override {
    ViewContext* context = Context(view);
    if (!context) return;
    row_.action(this, view, context, request);
    if (row_.changes && view && view->topComponent()) view->topComponent()->broadcast(VOR_View::chromeNeedsUpdating);
  }

  // The actions are free functions and not members, so they report a wrong parameter through this
  // public method.
  void report(VOR_View* view, VOR_CommandRequest* request) { reportCommandSyntaxError(view, this, request); }
  const CommandRow& row() const { return row_; }

 private:
  static ViewContext* Context(VOR_View* view) { return view ? view->browserContext() : nullptr; }
  const EditorParamTable* Params() const {
    // A fixed table wins over a lazy one. A row with neither gives null, which is also how
    // hasParameterList answers no.
    return row_.params ? row_.params : row_.lazyParams ? &row_.lazyParams() : nullptr;
  }
  CommandRow row_;
  std::string label_;
  std::vector<char*> names_;
};

// ---- Actions ----

#define ACTION(name) void name(EditorCommand* self, VOR_View* view, ViewContext* c, VOR_CommandRequest* r)
#define TEST(name) bool name(EditorCommand* self, ViewContext* c, VOR_CommandRequest* r)
#define UNUSED (void)self, (void)view, (void)c, (void)r
#define UNUSED_TEST (void)self, (void)c, (void)r

const char* CurrentAddress(ViewContext* c) {
  HistoryEntry* entry = c ? SHL_CurrentEntry(&c->history) : nullptr;
  return entry ? SHL_EntryAddress(entry) : nullptr;
}

// Links in a page may be relative, so the link is resolved against the address of the current
// history entry. Without such an address, or when resolving fails, the link is returned as
// written; without a link the result is empty.
std::string LinkAddress(ViewContext* c) {
  const char* link = EDIT_GetLinkUrl(c);
  if (!link || !*link) return {};
  char* resolved = CurrentAddress(c) ? NET_ResolveAgainstBase(CurrentAddress(c), link) : nullptr;
  std::string out = resolved ? resolved : link;
  free(resolved);
  return out;
}

ACTION(EditLink) {
  UNUSED;
  std::string address = LinkAddress(c);
  if (!address.empty()) fe_EditorOpenURL(c, nullptr, nullptr, address.c_str());
}
// Copies the link as it is written in the page, so a relative link stays relative, unlike in
// EditLink and BrowseLink, which use the resolved address.
ACTION(CopyLink) {
  UNUSED;
  const char* link = EDIT_GetLinkUrl(c);
  if (link && *link) fe_EditorPutClipboardText(c, link, When(c, r));
}
ACTION(BrowseLink) {
  UNUSED;
  std::string address = LinkAddress(c);
  URLRecord* url = address.empty() ? nullptr : NET_AllocURLRecord(address.c_str(), 0);
  // An editor window shows no other pages: the link opens in a browser.
  if (url) fe_OpenBrowserWindowFor(fe_TopLevelShell(), nullptr, nullptr, url);
}
// "Browse to: (%s)" with the last part of the link's address; none without
// a link, so that the item keeps its own label.
char* BrowseLinkLabel(EditorCommand*, VOR_View* view, ViewContext* c, VOR_CommandRequest*) {
  const char* link = EDIT_GetLinkUrl(c);
  if (!link || !*link) return nullptr;
  const char* slash = strrchr(link, '/');
  // "docs/intro.html" gives "intro.html". A link that ends in a slash, such as "docs/", has no
  // last part and is shown whole, as is a link without any slash.
  std::string last = slash && slash[1] ? slash + 1 : link;
  char* format = nullptr;
  Widget widget = view ? view->mainWidget() : nullptr;
  if (widget) {
    XtResource r = {const_cast<char*>("browseToLink"),
                    const_cast<char*>("BrowseToLink"),
                    XtRString,
                    sizeof(char*),
                    0,
                    XtRString,
                    nullptr};
    XtGetApplicationResources(widget, &format, &r, 1, nullptr, 0);
  }
  // A resource format is used only if it contains "%s"; otherwise the built-in one is. The name is
  // put in by cutting the string and not by a printf call, so other percent signs in the format or
  // in the link are plain text.
  std::string f = format && strstr(format, "%s") ? format : "Browse to: (%s)";
  size_t at = f.find("%s");
  std::string label = f.substr(0, at) + last + f.substr(at + 2);
  if (label.size() > 255) label.resize(255);
  return strdup(label.c_str());
}
ACTION(SetFontColor) {
  UNUSED;
  const char* p = Param(r, 0);
  uint8_t rgb[3] = {0, 0, 0};
  // The color is applied only when the whole parameter parses. A missing or unreadable one leaves
  // the text as it is, without a message.
  if (p && LO_ParseColorString(p, &rgb[0], &rgb[1], &rgb[2])) EDIT_SetTextColor(c, rgb);
}
// Kind 0 at position 0 means that there is nothing to undo. The test is repeated here although
// CanUndo disables the menu item, so a key binding that reaches the action gets the bell.
ACTION(Undo) {
  UNUSED;
  if (EDIT_GetUndoKind(c, 0) == 0) Bell(c);
  else EDIT_Undo(c);
}
ACTION(Redo) {
  UNUSED;
  if (EDIT_GetRedoKind(c, 0) == 0) Bell(c);
  else EDIT_Redo(c);
}
TEST(CanUndo) {
  UNUSED_TEST;
  return EDIT_GetUndoKind(c, 0) != 0;
}
TEST(CanRedo) {
  UNUSED_TEST;
  return EDIT_GetRedoKind(c, 0) != 0;
}
char* UndoItemLabel(EditorCommand*, VOR_View* view, ViewContext*, VOR_CommandRequest*) {
  return UndoLabel(view, false);
}
char* RedoItemLabel(EditorCommand*, VOR_View* view, ViewContext*, VOR_CommandRequest*) { return UndoLabel(view, true); }
ACTION(Cut) {
  UNUSED;
  fe_EditorCut(c, When(c, r));
}
ACTION(Copy) {
  UNUSED;
  fe_EditorCopy(c, When(c, r));
}
TEST(CanCut) {
  UNUSED_TEST;
  return fe_EditorCanCut(c);
}
TEST(CanCopy) {
  UNUSED_TEST;
  return fe_EditorCanCopy(c);
}
// Without a parameter the clipboard is meant. "selection" is accepted without asking whether
// anyone owns it, since that becomes known when the paste is made; other words disable the
// command.
TEST(CanPaste) {
  UNUSED_TEST;
  const char* p = Param(r, 0);
  if (!p || XP_CompareNoCase(p, "clipboard") == 0) return fe_EditorCanPaste(c);
  return XP_CompareNoCase(p, "selection") == 0;
}
ACTION(Paste) {
  UNUSED;
  const char* p = Param(r, 0);
  // For a paste by mouse button, the caret is moved to the pointer first, because the text goes in
  // at the caret when the owner answers. A paste from the keyboard leaves the caret where it is.
  if (p && XP_CompareNoCase(p, "selection") == 0) {
    XEvent* e = Event(r);
    if (e && e->type == ButtonPress) fe_EditorSelectAt(c, e);
    fe_EditorPastePrimary(c, When(c, r));
    return;
  }
  // An unknown word is reported, and the clipboard is then pasted all the same.
  if (p && XP_CompareNoCase(p, "clipboard") != 0) self->report(view, r);
  fe_EditorPaste(c, When(c, r));
}
// "endOfLine" first extends the selection to the end of the line and then deletes it through the
// same call as "next". An unknown word is reported and then treated as "next".
ACTION(DeleteItem) {
  UNUSED;
  const char* p = Param(r, 0);
  if (!p || XP_CompareNoCase(p, "next") == 0) return Delete(c, false);
  if (XP_CompareNoCase(p, "previous") == 0) return Delete(c, true);
  if (XP_CompareNoCase(p, "endOfLine") == 0) {
    EDIT_MoveEndOfLine(c, true);
    return Delete(c, false);
  }
  self->report(view, r);
  Delete(c, false);
}
ACTION(Save) {
  UNUSED;
  fe_EditorSave(c);
}
ACTION(SaveAs) {
  UNUSED;
  fe_EditorSaveAsLocalFile(c);
}
TEST(InTable) {
  UNUSED_TEST;
  return EDIT_IsInTable(c);
}
TEST(CanInsertTable) {
  UNUSED_TEST;
  return EDIT_CanInsertTable(c);
}
TEST(InCell) {
  UNUSED_TEST;
  return EDIT_IsInTableCell(c);
}
TEST(InRow) {
  UNUSED_TEST;
  return EDIT_IsInTableRow(c);
}
ACTION(DeleteTable) {
  UNUSED;
  EDIT_DeleteTable(c);
}
ACTION(DeleteCell) {
  UNUSED;
  EDIT_DeleteTableCells(c, 1);
}
ACTION(DeleteRow) {
  UNUSED;
  EDIT_DeleteTableRows(c, 1);
}
ACTION(DeleteColumn) {
  UNUSED;
  EDIT_DeleteTableColumns(c, 1);
}
ACTION(SelectTable) {
  UNUSED;
  EDIT_SelectTable(c);
}
ACTION(InsertRow) {
  UNUSED;
  EDIT_InsertTableRows(c, nullptr, true, 1);
}
ACTION(InsertColumn) {
  UNUSED;
  EDIT_InsertTableColumns(c, nullptr, true, 1);
}
ACTION(InsertCell) {
  UNUSED;
  EDIT_InsertTableCells(c, nullptr, true, 1);
}
TEST(LinkAllowed) {
  UNUSED_TEST;
  return EDIT_SelectionHasLink(c);
}
ACTION(RemoveLink) {
  UNUSED;
  EDIT_SetLink(c, nullptr);
}
// The selection is also offered as the X primary selection, so that other clients can paste it
// with the middle button.
ACTION(SelectAll) {
  UNUSED;
  EDIT_SelectAll(c);
  fe_EditorOwnPrimary(c, When(c, r));
}
TEST(BordersShown) {
  UNUSED_TEST;
  return EDIT_GetShowTableBorders(c);
}
ACTION(ToggleBorders) {
  UNUSED;
  EDIT_SetShowTableBorders(c, !EDIT_GetShowTableBorders(c));
}
TEST(MarksShown) {
  UNUSED_TEST;
  return EDIT_GetShowParagraphMarks(c);
}
ACTION(ToggleMarks) {
  UNUSED;
  EDIT_SetShowParagraphMarks(c, !EDIT_GetShowParagraphMarks(c));
}
// Reloading is off for an editor document still marked as new. A context that is not an editor
// passes the test whatever its new-document mark says.
TEST(NotNew) {
  UNUSED_TEST;
  return !(c->isEditor && c->editorNewDocument);
}
ACTION(Reload) {
  UNUSED;
  const char* p = Param(r, 0);
  fe_EditorReload(c, p && XP_CompareNoCase(p, "super") == 0);
}
ACTION(Refresh) {
  UNUSED;
  EDIT_ReflowDocument(c);
}
ACTION(InsertRule) {
  UNUSED;
  EditRuleProps props;
  EDIT_InsertRule(c, &props);
}
TEST(InBulletedList) {
  UNUSED_TEST;
  return EDIT_IsInListOfType(c, 19);
}
TEST(InNumberedList) {
  UNUSED_TEST;
  return EDIT_IsInListOfType(c, 20);
}
// Shared by the rows for bulleted and numbered lists; the row's value, 19 or 20, is the list tag
// to toggle.
ACTION(ToggleListValue) {
  UNUSED;
  EDIT_ToggleList(c, self->row().value);
}
ACTION(InsertLineBreak) {
  UNUSED;
  int32_t kind = 0;
  if (const char* p = Param(r, 0)) {
    // Exactly one known name is required, because the values are not bits: "left|right" would
    // combine to 1 | 2 = 3, which is the value of "both". Two matches are therefore refused like
    // none. Without a parameter the kind stays 0, a normal break.
    if (fe_EditorParseParam(p, kEditorLineBreaks, &kind) != 1 || ParamCount(r) != 1) {
      self->report(view, r);
      return;
    }
  }
  fe_EditorInsertBreak(c, kind);
}
ACTION(InsertBreakBelowImage) {
  UNUSED;
  // 3 is the value of "both" in kEditorLineBreaks.
  fe_EditorInsertBreak(c, 3);
}
ACTION(InsertNbsp) {
  UNUSED;
  int result = EDIT_InsertNonbreakingSpace(c);
  if (result) fe_EditorShowEditError(c, result);
}

// Font size: "increase", "decrease", the size table, or 3.
ACTION(SetFontSizeAction) {
  UNUSED;
  const char* p = Param(r, 0);
  int32_t size = 3;
  if (p && XP_CompareNoCase(p, "increase") == 0) size = GetFontSize(c) + 1;
  else if (p && XP_CompareNoCase(p, "decrease") == 0) size = GetFontSize(c) - 1;
  else if (p && fe_EditorParseParam(p, kEditorFontSizeActions, &size) == 0) self->report(view, r);
  SetFontSize(c, size);
}
TEST(FontSizeKnown) {
  UNUSED_TEST;
  return Determinate(c, 0x100);
}
TEST(FontSizeIs) {
  UNUSED_TEST;
  return GetFontSize(c) == self->row().value;
}
// A combo's entry is on when its parameter names the current value.
int32_t ParamValue(VOR_CommandRequest* r, const EditorParamTable& table) {
  const char* p = Param(r, 0);
  int at = -1;
  for (int i = 0; p && i < table.count; ++i)
    if (strcmp(table.entries[i].name, p) == 0) at = i;
  return at < 0 ? -1 : table.entries[at].value;
}
TEST(FontSizeParamIs) {
  UNUSED_TEST;
  int size = GetFontSize(c);
  // A size of 0, meaning that no properties were available, is shown as the normal size 3. An
  // unknown parameter gives -1 and so matches no size.
  return ParamValue(r, kEditorFontSizes) == (size == 0 ? 3 : size);
}
TEST(ParagraphParamIs) {
  UNUSED_TEST;
  return ParamValue(r, kEditorParagraphStyles) == GetParagraphStyle(c);
}
TEST(AlignParamIs) {
  UNUSED_TEST;
  return ParamValue(r, kEditorAlignments) == GetAlignment(c);
}
ACTION(SetFontSizeValue) {
  UNUSED;
  SetFontSize(c, self->row().value);
}

// Without a parameter the style becomes 101, "normal". An unknown name ends the same way after the
// report, since "normal" is the table's first entry.
ACTION(SetParagraphStyleAction) {
  UNUSED;
  int32_t tag = 101;
  const char* p = Param(r, 0);
  if (p && fe_EditorParseParam(p, kEditorParagraphStyles, &tag) == 0) self->report(view, r);
  SetParagraphStyle(c, tag);
}
TEST(ParagraphIs) {
  UNUSED_TEST;
  return GetParagraphStyle(c) == self->row().value;
}
ACTION(SetParagraphValue) {
  UNUSED;
  SetParagraphStyle(c, self->row().value);
}

ACTION(SetListStyleAction) {
  UNUSED;
  int32_t tag = 19;
  const char* p = Param(r, 0);
  if (p && fe_EditorParseParam(p, kEditorListTypes, &tag) == 0) self->report(view, r);
  EDIT_ToggleList(c, tag);
}
TEST(NotListItem) {
  UNUSED_TEST;
  return GetParagraphStyle(c) != 23;
}
ACTION(SetListNone) {
  UNUSED;
  // The alignment is read before the list is removed and the paragraph style changed, and is put
  // back last, so that neither step can lose it.
  int alignment = GetAlignment(c);
  if (GetParagraphStyle(c) == 23) EDIT_RemoveLists(c);
  SetParagraphStyle(c, 101);
  SetAlignment(c, alignment);
}
// Stricter than InBulletedList and InNumberedList: the paragraph itself must be a list item (tag
// 23) as well as stand in a list of the row's type. A heading inside a bulleted list therefore
// does not check this entry.
TEST(ListItemOf) {
  UNUSED_TEST;
  return GetParagraphStyle(c) == 23 && EDIT_IsInListOfType(c, self->row().value);
}

ACTION(SetAlignAction) {
  UNUSED;
  int32_t alignment = 1;
  const char* p = Param(r, 0);
  if (p && fe_EditorParseParam(p, kEditorAlignments, &alignment) == 0) self->report(view, r);
  SetAlignment(c, alignment);
}
TEST(AlignIs) {
  UNUSED_TEST;
  return GetAlignment(c) == self->row().value;
}
ACTION(SetAlignValue) {
  UNUSED;
  SetAlignment(c, self->row().value);
}

// There is no default here: a missing or unknown parameter is reported and nothing changes. Bits
// of 0 after a successful match mean "none" and clear the styles; other values replace the current
// ones, whereas toggleCharacterStyle combines with them.
ACTION(SetCharacterStyleAction) {
  UNUSED;
  const char* p = Param(r, 0);
  int32_t bits = 0;
  if (!p || fe_EditorParseParam(p, kEditorCharacterStyles, &bits) == 0) {
    self->report(view, r);
    return;
  }
  if (bits == 0) ClearCharacterStyles(c);
  else SetCharacterStyle(c, static_cast<uint32_t>(bits));
}
TEST(ToggleStyleOn) {
  UNUSED_TEST;
  int32_t bits = 0;
  const char* p = Param(r, 0);
  if (!p || fe_EditorParseParam(p, kEditorCharacterStyles, &bits) == 0) return false;
  // With joined names, one of the styles being on is enough: "bold|italic" is checked for text
  // that is only bold.
  return (GetCharacterStyle(c) & static_cast<uint32_t>(bits)) != 0;
}
// Flips the given bits in the current styles and writes the whole set back. Superscript and
// subscript exclude each other, so switching one on removes the other: with bold and subscript
// (0x11), toggling 0x8 gives 0x19, then 0x9 once 0x10 is cleared.
void ApplyToggle(ViewContext* c, uint32_t bits) {
  uint32_t styles = GetCharacterStyle(c) ^ bits;
  if (bits == 0x8 && (styles & 0x8)) styles &= ~0x10u;
  if (bits == 0x10 && (styles & 0x10)) styles &= ~0x8u;
  // The mask drops properties that are not ordinary styles, and it also keeps the value away from
  // 0x400, 0x800 and 0xc00, which SetCharacterStyle treats in another way.
  SetCharacterStyle(c, styles & 0x207f);
}
ACTION(ToggleCharacterStyleAction) {
  UNUSED;
  const char* p = Param(r, 0);
  int32_t bits = 0;
  if (!p || fe_EditorParseParam(p, kEditorCharacterStyles, &bits) == 0) {
    self->report(view, r);
    return;
  }
  ApplyToggle(c, static_cast<uint32_t>(bits));
}
ACTION(ClearAllStyles) {
  UNUSED;
  ClearCharacterStyles(c);
}
TEST(StyleBitOn) {
  UNUSED_TEST;
  return (GetCharacterStyle(c) & static_cast<uint32_t>(self->row().value)) != 0;
}
TEST(StyleBitKnown) {
  UNUSED_TEST;
  return Determinate(c, static_cast<uint32_t>(self->row().value));
}
ACTION(ToggleStyleBit) {
  UNUSED;
  ApplyToggle(c, static_cast<uint32_t>(self->row().value));
}

ACTION(Indent) {
  UNUSED;
  EDIT_Indent(c);
}
ACTION(Outdent) {
  UNUSED;
  EDIT_Outdent(c);
}
// "insert" passes true as the last argument, the other two words pass false and differ in
// direction. Without a parameter the direction is forward.
ACTION(Tab) {
  UNUSED;
  const char* p = Param(r, 0);
  if (!p || XP_CompareNoCase(p, "forward") == 0) fe_EditorTab(c, true, false);
  else if (XP_CompareNoCase(p, "backward") == 0) fe_EditorTab(c, false, false);
  else if (XP_CompareNoCase(p, "insert") == 0) fe_EditorTab(c, true, true);
  else self->report(view, r);
}
ACTION(InsertReturn) {
  UNUSED;
  int result = EDIT_InsertReturn(c);
  if (result) fe_EditorShowEditError(c, result);
}
// The parameter names the stage of a mouse selection, and the coordinates come from the event, so
// a call without one does nothing. The words and the functions do not pair by name: "grab" calls
// fe_EditorSelectAt and "begin" calls fe_EditorSelectGrab.
ACTION(Select) {
  UNUSED;
  const char* p = Param(r, 0);
  XEvent* e = Event(r);
  if (!p || !e) return;
  bool refresh = true;
  if (XP_CompareNoCase(p, "grab") == 0) {
    fe_EditorSelectAt(c, e);
  } else if (XP_CompareNoCase(p, "begin") == 0) {
    fe_EditorSelectGrab(c, e);
  } else if (XP_CompareNoCase(p, "extend") == 0) {
    fe_EditorSelectExtend(c, e);
    // Extending does not refresh the chrome. The other stages do it through the broadcast below,
    // since the row of "select" has its own refresh switched off; refreshing in both places would
    // do the work twice.
    refresh = false;
  } else if (XP_CompareNoCase(p, "end") == 0) {
    fe_EditorSelectEnd(c, e);
  } else if (XP_CompareNoCase(p, "word") == 0) {
    int32_t x = 0, y = 0;
    fe_EventLOCoords(c, e, &x, &y);
    EDIT_SelectWordAt(c, x, y);
  } else {
    self->report(view, r);
    return;
  }
  if (refresh && view && view->topComponent()) view->topComponent()->broadcast(VOR_View::chromeNeedsUpdating);
}
ACTION(Move) {
  UNUSED;
  const char* p = Param(r, 0);
  int32_t move = 0;
  // One parameter with one known name is required. The numbers are not bits, so a joined "up|down"
  // would give 1 | 2 = 3 and move to the next character.
  if (!p || ParamCount(r) != 1 || fe_EditorParseParam(p, kEditorCursorMoves, &move) != 1) {
    self->report(view, r);
    return;
  }
  XEvent* e = Event(r);
  // Shift held down extends the selection instead of just moving the caret. The state is read
  // through xkey for button events as well, which works because Xlib lays out key and button
  // events alike up to that field.
  bool extend =
      e && (e->type == KeyPress || e->type == KeyRelease || e->type == ButtonPress) && (e->xkey.state & ShiftMask);
  switch (move) {
    case 1: EDIT_MoveUp(c, extend); break;
    case 2: EDIT_MoveDown(c, extend); break;
    case 3: EDIT_MoveNextChar(c, extend); break;
    case 4: EDIT_MovePreviousChar(c, extend); break;
    case 5: EDIT_MoveBeginOfLine(c, extend); break;
    case 6: EDIT_MoveEndOfLine(c, extend); break;
    case 7: EDIT_MoveBeginOfDocument(c, extend); break;
    case 8: EDIT_MoveEndOfDocument(c, extend); break;
    case 9: EDIT_MoveNextWord(c, extend); break;
    case 10: EDIT_MovePreviousWord(c, extend); break;
    case 11: EDIT_MoveNextCell(c, extend); break;
    case 12: EDIT_MovePreviousCell(c, extend); break;
    default: break;
  }
}
ACTION(KeyInsert) {
  UNUSED;
  fe_EditorKeyInput(c, r ? r->widget : nullptr, Event(r));
}
ACTION(BrowsePage) {
  UNUSED;
  // The user is asked about unsaved changes first, and any answer other than 1 stops here. The
  // address is read afterwards, because saving can give the page a new one.
  if (fe_EditorSaveChangesIfNeeded(c) != 1) return;
  const char* address = CurrentAddress(c);
  URLRecord* url = address ? NET_AllocURLRecord(address, 0) : nullptr;
  if (url) fe_OpenBrowserWindowFor(fe_TopLevelShell(), nullptr, nullptr, url);
}
TEST(IsLocal) {
  UNUSED_TEST;
  return fe_EditorDocumentIsLocalFile(c);
}
ACTION(EditSource) {
  UNUSED;
  fe_EditorEditSource(c);
}
ACTION(InsertLinkDialog) {
  UNUSED;
  fe_EditorPropertiesDialogRun(c, 9);
}
ACTION(InsertImageDialog) {
  UNUSED;
  fe_EditorPropertiesDialogRun(c, 8);
}
ACTION(TextColorDialog) {
  UNUSED;
  fe_EditorTextColorDialogRun(c);
}
ACTION(ObjectProperties) {
  UNUSED;
  fe_EditorObjectProperties(c);
}
// The page is saved first (a new one must be), then the dialog chooses
// where it goes and with which files.
ACTION(PublishAction) {
  UNUSED;
  if (fe_EditorSaveChangesIfNeeded(c) != 1) return;
  fe_PublishFilesDialogRun(c);
}
ACTION(DocumentDialog) {
  UNUSED;
  fe_EditorDocumentPropertiesDialogRun(c, 1);
}
ACTION(TargetDialog) {
  UNUSED;
  fe_TargetDialogRun(c);
}
ACTION(TagDialog) {
  UNUSED;
  fe_HtmlTagDialogRun(c);
}
ACTION(NewTableDialog) {
  UNUSED;
  fe_EditorTableCreateDialogRun(c);
}
ACTION(TableDialog) {
  UNUSED;
  fe_EditorTablePropertiesDialogRun(c, 10);
}
// Exactly one parameter names the dialog.
ACTION(DialogByName) {
  UNUSED;
  const char* p = Param(r, 0);
  // The word chosen by the caller must stand alone; extra parameters are reported as a syntax
  // error even if the first one names a dialog.
  if (!p || ParamCount(r) != 1) return self->report(view, r);
  if (fe_EditorDialogByName(c, p)) return;
  self->report(view, r);
}
// The label follows the element at the caret, so one menu item reads differently for text, image,
// rule, tag and target. Without a resource for that kind the result is null and no label is set
// from here.
char* ObjectLabel(EditorCommand*, VOR_View* view, ViewContext* c, VOR_CommandRequest* r) {
  static const char* const kinds[] = {"textProperties",  "textProperties", "imageProperties",
                                      "hruleProperties", "tagProperties",  "targetProperties"};
  int kind = EDIT_CurrentElementKind(c);
  // The array is indexed by the element kind, so its first two entries hold the places of kinds 0
  // and 1. Kinds outside 2 to 5 use the text label.
  const char* name = kind >= 2 && kind <= 5 ? kinds[kind] : "textProperties";
  Widget item = r && r->widget ? r->widget : view ? view->mainWidget() : nullptr;
  if (!item) return nullptr;
  char* value = nullptr;
  XtResource res = {
      const_cast<char*>(name), const_cast<char*>("LabelString"), XtRString, sizeof(char*), 0, XtRString, nullptr};
  // Asking the parent with the item's own name and the class "Item" makes Xt look where the item's
  // resources are, so each label can be set in the resource file beside the item's other settings.
  XtGetSubresources(XtParent(item) ? XtParent(item) : item, &value, XtName(item), const_cast<char*>("Item"), &res, 1,
                    nullptr, 0);
  return value ? strdup(value) : nullptr;
}

// ---- Bookmarks, spelling, encryption, source, faces ----

// The link's own address, not resolved, as the bookmark.
ACTION(BookmarkLink) {
  UNUSED;
  const char* link = EDIT_GetLinkUrl(c);
  if (!link || !*link) return;
  if (URLRecord* url = NET_AllocURLRecord(link, 0)) {
    fe_AddBookmark(c, nullptr, url, 0);
    // The record was allocated here for the bookmark, and this gives back the reference held by
    // this function.
    NET_ReleaseURLRecord(url);
  }
}
TEST(SpellAvailable) {
  UNUSED_TEST;
  return vor_SpellCheckAvailable(c);
}
ACTION(Spell) {
  UNUSED;
  vor_SpellCheckHtml(c);
}
TEST(CanEncrypt) {
  UNUSED_TEST;
  return SUI_CanEncryptDocuments();
}
TEST(Encrypted) {
  UNUSED_TEST;
  return EDIT_IsEncrypted(c);
}
ACTION(ToggleEncrypted) {
  UNUSED;
  EDIT_ToggleEncrypted(c);
}
ACTION(ViewSource) {
  UNUSED;
  EDIT_ViewSource(c);
}

// The face menu's names, paired with their places, made once.
const EditorParamTable& FontFaceTable() {
  static std::vector<EditorParamName> names;
  static EditorParamTable table{nullptr, 0};
  if (!table.entries) {
    // The menu is a run of zero-terminated names with an empty one at the end, so each step skips
    // a name and its terminator. Three names get the places 0, 1 and 2. The table keeps pointers
    // into the menu's text instead of copies.
    for (const char* face = FontFaceMenu(); face && *face; face += strlen(face) + 1)
      names.push_back({face, static_cast<int32_t>(names.size())});
    // The address of the entries is taken after the last one is added, because a growing vector
    // moves its storage.
    table = {names.data(), static_cast<int>(names.size())};
  }
  return table;
}
// -1 mixed, 0 variable, 1 fixed, else the named face's place (0 when the
// menu does not hold it).
int ChosenFace(ViewContext* c) {
  int kind = EDIT_GetFontFaceKind(c);
  // Kind 2 stands for a named face, which still has to be looked up; the other kinds are already
  // the answer.
  if (kind != 2) return kind;
  int i = fe_EditorFindParamName(FontFaceTable(), EDIT_GetFontFaceName(c));
  return i < 0 ? 0 : i;
}
TEST(FontFaceIs) {
  UNUSED_TEST;
  const char* p = Param(r, 0);
  int i = p ? fe_EditorFindParamName(FontFaceTable(), p) : -1;
  // The test for i >= 0 matters with mixed faces: an unknown name and a mixed selection both give
  // -1 and would otherwise compare as equal.
  return i >= 0 && i == ChosenFace(c);
}
TEST(FontFaceKnown) {
  UNUSED_TEST;
  return Determinate(c, 0x4000);
}
char* FontFaceLabel(EditorCommand*, VOR_View*, ViewContext*, VOR_CommandRequest* r) {
  const char* p = Param(r, 0);
  return p ? strdup(p) : nullptr;
}
ACTION(SetFontFaceAction) {
  UNUSED;
  const EditorParamTable& faces = FontFaceTable();
  // Must come before the lookup: without a parameter the position is 0, and an empty table has no
  // entry there to read.
  if (faces.count == 0) return;
  const char* p = Param(r, 0);
  int i = p ? fe_EditorFindParamName(faces, p) : 0;
  if (i < 0) return self->report(view, r);
  SetFontFace(c, nullptr, i, faces.entries[i].name);
}

// ---- The context menu ----

using M = VOR_MenuItemSpec;
M Item(const char* name, const char* command = nullptr, const char* param = nullptr) {
  M m{};
  m.name = name;
  m.kind = M::Push;
  m.command = command;
  m.params[0] = param;
  return m;
}
M Separator() {
  M m{};
  m.name = "--";
  m.kind = M::Separator;
  return m;
}
// The submenu is stored by pointer, so the array has to outlive the menus that show it. That is
// why the two arrays below are global.
M Cascade(const char* name, M* submenu) {
  M m{};
  m.name = name;
  m.kind = M::Cascade;
  m.submenu = submenu;
  return m;
}

// The empty entry at the end marks the end of the array, so it has to stay last when items are
// added.
M g_popupInsert[] = {Item("insertTable"), Item("insertTableRow"), Item("insertTableColumn"), Item("insertTableCell"),
                     M{}};
M g_popupDelete[] = {Item("deleteTable"), Item("deleteTableRow"), Item("deleteTableColumn"), Item("deleteTableCell"),
                     M{}};

ACTION(ShowPopup) {
  UNUSED;
  XEvent* e = Event(r);
  if (!e || (e->type != ButtonPress && e->type != ButtonRelease)) return;
  auto* html = dynamic_cast<VOR_HTMLView*>(view);
  if (!html) return;
  int32_t x = 0, y = 0;
  fe_EventLOCoords(c, e, &x, &y);
  // A press inside the selection keeps it for the menu's commands.
  if (!fe_EditorPointInSelection(c, x, y)) EDIT_PopupAt(c, x, y);
  // The previous menu is dropped before the next is made, since both are built from the same
  // static list of items and making the new one clears that list.
  html->setPopup(nullptr);
  auto* frame = dynamic_cast<VOR_Frame*>(view->topComponent());
  Widget parent = r && r->widget ? r->widget : view->mainWidget();
  if (VOR_PopupMenu* menu = fe_EditorMakePopupMenu(frame, parent)) {
    html->setPopup(menu);
    menu->placeAtEvent(&e->xbutton);
    menu->manage();
  }
}

// ---- Plug-ins ----

// "javaPlugin_<category>_<index>": runs that plug-in on the page.
class JavaPluginCommand final : public VOR_ViewCommand {
 public:
  JavaPluginCommand(const char* name, int32_t category, int32_t index)
      : VOR_ViewCommand(name), category_(category), index_(index) {}
  using VOR_ViewCommand::doCommand;
  using VOR_ViewCommand::getDocString;
  using VOR_ViewCommand::getLabel;
  // The label and the hint have a string each, so asking for one does not invalidate the pointer
  // returned for the other.
  char* getLabel(VOR_View*, VOR_CommandRequest*) override { return Kept(label_, PluginMenuText(category_, index_)); }
  char* getDocString(VOR_View*, VOR_CommandRequest*) override { return Kept(hint_, PluginHint(category_, index_)); }
  void doCommand(VOR_View* view, VOR_CommandRequest*) override {
    ViewContext* context = view ? view->browserContext() : nullptr;
    if (!context) return;
    PerformPlugin(context, category_, index_, nullptr, nullptr);
    if (view->topComponent()) view->topComponent()->broadcast(VOR_View::chromeNeedsUpdating);
  }

 private:
  // Both are positions in the plug-in lists as they stood when MakeList ran, and they are looked
  // up again at each call.
  int32_t category_, index_;
  std::string label_, hint_;
};

// ---- The list ----

const CommandRow kRows[] = {
    {"editLink", EditLink},
    {"addLinkBookmark", BookmarkLink},
    {"copyLink", CopyLink},
    {"showPopup", ShowPopup, nullptr, nullptr, nullptr, nullptr, true, false},
    {"openURLNewWindow", BrowseLink, nullptr, nullptr, nullptr, BrowseLinkLabel, true, false},
    {"setFontColor", SetFontColor},
    {"undo", Undo, CanUndo, nullptr, nullptr, UndoItemLabel},
    {"redo", Redo, CanRedo, nullptr, nullptr, RedoItemLabel},
    {"cut", Cut, CanCut},
    {"copy", Copy, CanCopy},
    {"paste", Paste, CanPaste},
    {"deleteItem", DeleteItem, nullptr, nullptr, nullptr, nullptr, false},
    {"spellCheck", Spell, SpellAvailable},
    {"save", Save},
    {"saveAs", SaveAs},
    {"publish", PublishAction},
    {"deleteTable", DeleteTable, InTable},
    {"deleteTableCell", DeleteCell, InCell},
    {"deleteTableRow", DeleteRow, InRow},
    {"deleteTableColumn", DeleteColumn, InRow},
    {"selectTable", SelectTable, InTable},
    {"removeLink", RemoveLink, LinkAllowed},
    {"selectAll", SelectAll},
    {"toggleTableBorders", ToggleBorders, nullptr, BordersShown},
    {"toggleParagraphMarks", ToggleMarks, nullptr, MarksShown},
    {"reload", Reload, NotNew},
    {"refresh", Refresh},
    {"insertLink", InsertLinkDialog},
    {"insertTarget", TargetDialog},
    {"insertImage", InsertImageDialog},
    {"insertHorizontalLine", InsertRule},
    {"insertBulletedList", ToggleListValue, nullptr, InBulletedList, nullptr, nullptr, true, true, 19},
    {"insertNumberedList", ToggleListValue, nullptr, InNumberedList, nullptr, nullptr, true, true, 20},
    {"insertTable", NewTableDialog, CanInsertTable},
    {"insertTableRow", InsertRow, InRow},
    {"insertTableColumn", InsertColumn, InRow},
    {"insertTableCell", InsertCell, InRow},
    {"insertHtml", TagDialog},
    {"insertLineBreak", InsertLineBreak},
    {"insertBreakBelowImage", InsertBreakBelowImage},
    {"insertNonBreakingSpace", InsertNbsp},
    {"setFontSize", SetFontSizeAction, nullptr, FontSizeParamIs, FontSizeKnown, nullptr, true, true, 0,
     &kEditorFontSizes},
    {"setFontFace", SetFontFaceAction, nullptr, FontFaceIs, FontFaceKnown, FontFaceLabel, true, true, 0, nullptr,
     FontFaceTable},
    {"setParagraphStyle", SetParagraphStyleAction, nullptr, ParagraphParamIs, nullptr, nullptr, true, true, 0,
     &kEditorParagraphStyles},
    {"setListStyle", SetListStyleAction},
    {"setAlignmentStyle", SetAlignAction, nullptr, AlignParamIs, nullptr, nullptr, true, true, 0, &kEditorAlignments},
    {"setCharacterStyle", SetCharacterStyleAction},
    {"toggleCharacterStyle", ToggleCharacterStyleAction, nullptr, ToggleStyleOn},
    {"clearAllStyles", ClearAllStyles},
    {"indent", Indent},
    {"outdent", Outdent},
    {"setObjectProperties", ObjectProperties, nullptr, nullptr, nullptr, ObjectLabel},
    {"setPageProperties", DocumentDialog},
    {"setTableProperties", TableDialog, InTable},
    {"setSaveEncrypted", ToggleEncrypted, CanEncrypt, Encrypted},
    {"setCharacterColor", TextColorDialog},
    {"browsePage", BrowsePage},
    {"editPageSource", EditSource, IsLocal},
    {"viewPageSource", ViewSource},
    {"dialog", DialogByName},
    {"tab", Tab, nullptr, nullptr, nullptr, nullptr, false},
    {"setFontSizeMinusTwo", SetFontSizeValue, nullptr, FontSizeIs, nullptr, nullptr, true, true, 1},
    {"setFontSizeMinusOne", SetFontSizeValue, nullptr, FontSizeIs, nullptr, nullptr, true, true, 2},
    {"setFontSizeZero", SetFontSizeValue, nullptr, FontSizeIs, nullptr, nullptr, true, true, 3},
    {"setFontSizePlusOne", SetFontSizeValue, nullptr, FontSizeIs, nullptr, nullptr, true, true, 4},
    {"setFontSizePlusTwo", SetFontSizeValue, nullptr, FontSizeIs, nullptr, nullptr, true, true, 5},
    {"setFontSizePlusThree", SetFontSizeValue, nullptr, FontSizeIs, nullptr, nullptr, true, true, 6},
    {"setFontSizePlusFour", SetFontSizeValue, nullptr, FontSizeIs, nullptr, nullptr, true, true, 7},
    {"setParagraphStyleNormal", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 101},
    {"setParagraphStyleHeadingOne", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 5},
    {"setParagraphStyleHeadingTwo", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 6},
    {"setParagraphStyleHeadingThree", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 7},
    {"setParagraphStyleHeadingFour", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 8},
    {"setParagraphStyleHeadingFive", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 9},
    {"setParagraphStyleHeadingSix", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 10},
    {"setParagraphStyleAddress", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 13},
    {"setParagraphStyleFormatted", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 17},
    {"setParagraphStyleDescriptionTitle", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 25},
    {"setParagraphStyleDescriptionText", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 26},
    {"setParagraphStyleBlockQuote", SetParagraphValue, nullptr, ParagraphIs, nullptr, nullptr, true, true, 38},
    {"setListStyleNone", SetListNone, nullptr, NotListItem},
    {"setListStyleBulleted", ToggleListValue, nullptr, ListItemOf, nullptr, nullptr, true, true, 19},
    {"setListStyleNumbered", ToggleListValue, nullptr, ListItemOf, nullptr, nullptr, true, true, 20},
    {"setAlignmentStyleLeft", SetAlignValue, nullptr, AlignIs, nullptr, nullptr, true, true, 1},
    {"setAlignmentStyleCenter", SetAlignValue, nullptr, AlignIs, nullptr, nullptr, true, true, 6},
    {"setAlignmentStyleRight", SetAlignValue, nullptr, AlignIs, nullptr, nullptr, true, true, 2},
    {"toggleCharacterStyleBold", ToggleStyleBit, nullptr, StyleBitOn, StyleBitKnown, nullptr, true, true, 0x1},
    {"toggleCharacterStyleItalic", ToggleStyleBit, nullptr, StyleBitOn, StyleBitKnown, nullptr, true, true, 0x2},
    {"toggleCharacterStyleUnderline", ToggleStyleBit, nullptr, StyleBitOn, StyleBitKnown, nullptr, true, true, 0x2000},
    {"toggleCharacterStyleFixed", ToggleStyleBit, nullptr, StyleBitOn, nullptr, nullptr, true, true, 0x4},
    {"toggleCharacterStyleSuperscript", ToggleStyleBit, nullptr, StyleBitOn, nullptr, nullptr, true, true, 0x8},
    {"toggleCharacterStyleSubscript", ToggleStyleBit, nullptr, StyleBitOn, nullptr, nullptr, true, true, 0x10},
    {"toggleCharacterStyleStrikethrough", ToggleStyleBit, nullptr, StyleBitOn, nullptr, nullptr, true, true, 0x20},
    {"toggleCharacterStyleBlink", ToggleStyleBit, nullptr, StyleBitOn, nullptr, nullptr, true, true, 0x40},
    {"insertReturn", InsertReturn, nullptr, nullptr, nullptr, nullptr, false},
    {"select", Select, nullptr, nullptr, nullptr, nullptr, false, false},
    {"moveCursor", Move, nullptr, nullptr, nullptr, nullptr, false},
    {"insertKey", KeyInsert, nullptr, nullptr, nullptr, nullptr, false, false},
};

// Returned by reference so that addCommand can change the head of the list. Being a local static,
// it is set up on first use.
VOR_CommandList*& List() {
  static VOR_CommandList* list = nullptr;
  return list;
}

// "objectIs": the group named by the kind of element at the caret runs.
class EditorObjectIsCommand final : public VOR_ObjectIsCommand {
 public:
  using VOR_ObjectIsCommand::doCommand;
  // A double click asks for the object under the pointer: the first click
  // of it left the caret beside a picture, rule or target, so the object
  // there is selected before its kind is read.
  void doCommand(VOR_View* view, VOR_CommandRequest* request) override {
    ViewContext* c = view ? view->browserContext() : nullptr;
    XEvent* e = Event(request);
    // Only button events carry a click position to select at; when the command comes from a key or
    // a menu without one, the element at the caret is taken as it is.
    if (c && e && (e->type == ButtonPress || e->type == ButtonRelease)) {
      int32_t x = 0, y = 0;
      fe_EventLOCoords(c, e, &x, &y);
      EDIT_SelectObjectAt(c, x, y);
    }
    VOR_ObjectIsCommand::doCommand(view, request);
  }
  const char* getObjectType(VOR_View* view) override {
    static const char* const kTypes[] = {"unknown", "text", "image", "hrule", "tag", "target"};
    ViewContext* c = view ? view->browserContext() : nullptr;
    int kind = c ? EDIT_CurrentElementKind(c) : 0;
    // The kind is checked before it indexes the array, so a kind outside 1 to 5, or a view without
    // a context, gives "unknown".
    return kind >= 1 && kind <= 5 ? kTypes[kind] : kTypes[0];
  }
};

// Builds the list once, on the first search or count. The commands hold no view or context, so one
// set serves all editor windows. Plug-ins are read at this moment, so one that is added later gets
// no command.
void MakeList() {
  if (List()) return;
  for (const CommandRow& row : kRows) {
    addCommand(&List(), new EditorCommand(row));
    // This row marks the place where the plug-in commands are added. If it were renamed or taken
    // out of kRows, the plug-in commands would no longer be made.
    if (strcmp(row.name, "toggleCharacterStyleBlink") != 0) continue;
    for (int32_t category = 0; category < PluginCategoryCount(); ++category)
      for (int32_t i = 0; i < PluginCount(category); ++i) {
        // The name carries both positions: category 1 and plug-in 2 give "javaPlugin_1_2".
        std::string name = "javaPlugin_" + std::to_string(category) + "_" + std::to_string(i);
        addCommand(&List(), new JavaPluginCommand(name.c_str(), category, i));
      }
  }
  addCommand(&List(), new EditorObjectIsCommand);
}

}  // namespace

VOR_AbstractCommand* fe_EditorFindCommand(const char* name) {
  MakeList();
  // The name is interned first, as the list search takes the framework's interned names and not
  // plain text.
  return findCommand(List(), VOR_CommandNameIntern(name));
}

int fe_EditorCommandCount() {
  MakeList();
  int n = 0;
  for (VOR_CommandList* l = List(); l; l = l->next) ++n;
  return n;
}

// Picks the items from the state at the caret: properties for the element there, table entries
// inside a table, and either the link's commands or "insertLink". Returns null when there is no
// frame, no editor context or no parent. The caller owns the new menu.
VOR_PopupMenu* fe_EditorMakePopupMenu(VOR_Frame* frame, Widget parent) {
  ViewContext* c = frame ? frame->getContext() : nullptr;
  if (!c || !c->isEditor || !parent) return nullptr;
  // The items stay while the menu lives: its pulldowns are made on first use.
  static std::vector<M> items;
  // Clearing reuses the one static list, so a menu made earlier must no longer be in use when this
  // runs.
  items.clear();
  switch (EDIT_CurrentElementKind(c)) {
    case 2: items.push_back(Item("imageProperties", "dialog", "image")); break;
    case 3: items.push_back(Item("hruleProperties", "dialog", "hrule")); break;
    case 4: items.push_back(Item("tagProperties", "dialog", "tag")); break;
    case 5: items.push_back(Item("targetProperties", "dialog", "target")); break;
    default: items.push_back(Item("textProperties", "dialog", "text")); break;
  }
  items.push_back(Item("paragraphProperties", "dialog", "paragraph"));
  items.push_back(Separator());
  items.push_back(Item("setPageProperties"));
  items.push_back(Separator());
  if (EDIT_IsInTable(c)) {
    items.push_back(Item("tableProperties", "dialog", "table"));
    items.push_back(Cascade("insert", g_popupInsert));
    items.push_back(Cascade("delete", g_popupDelete));
    items.push_back(Separator());
  }
  const char* link = EDIT_GetLinkUrl(c);
  if (link && *link) {
    // "linkProperties" opens through the "dialog" command with a parameter; the other names are
    // commands of their own and need none.
    for (const char* name :
         {"linkProperties", "openURLNewWindow", "editLink", "addLinkBookmark", "copyLink", "removeLink"})
      items.push_back(strcmp(name, "linkProperties") == 0 ? Item(name, "dialog", "link") : Item(name));
  } else {
    items.push_back(Item("insertLink"));
  }
  items.push_back(Separator());
  items.push_back(Item("cut"));
  items.push_back(Item("copy"));
  items.push_back(Item("paste"));
  if (!(c->feData && c->feData->chromeContextFlag)) {
    items.push_back(Separator());
    items.push_back(Item("toggleMenubar"));
    items.push_back(Item("toggleNavigationToolbar"));
    items.push_back(Item("toggleFormatToolbar"));
  }
  // The empty item ends the list for the menu. It is added last, and the address of the items is
  // taken after it, so no later growth can move them.
  items.push_back(M{});
  return new VOR_PopupMenu("popup", frame, parent, items.data());
}
