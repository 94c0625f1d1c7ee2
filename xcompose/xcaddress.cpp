// The address tab (see xcaddress.h). The view's rows are the truth; the
// grid only shows them (cell texts of the type and address columns), and
// the two fields edit the current cell. A completion runs one comma token
// at a time through the picker pane, collecting one result per token; the
// collected results are written into rows only by commitMatches, so an edit
// in between throws them away without touching the rows.
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/panes/abcookies.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "xcompose/xcaddress.h"
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "compat/vorgrid.h"
#include "mail/compose/msgcompose.h"
#include "mail/store/msgaddr.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xcompose/xcpicker.h"
#include "xframe/command.h"

namespace {

// The table serves lookups in both directions: bit to label for the type cells, and label to bit
// for the KeyIn action's argument. A position in it is also the number stored on a menu item, and
// the one UP and DOWN step through.
struct TypeInfo {
  uint32_t bit;
  const char* label;
  char letter;
};
// In type order.
const TypeInfo kTypes[] = {{VOR_AddrTo, "To:", 'T'},
                           {VOR_AddrCc, "Cc:", 'C'},
                           {VOR_AddrBcc, "Bcc:", 'B'},
                           {VOR_AddrReplyTo, "Reply-To:", 'R'},
                           {VOR_AddrNewsgroup, "Newsgroup:", 'N'},
                           {VOR_AddrFollowupTo, "Followup-To:", 'F'}};
// Must equal the number of kTypes entries, because loops index the table up to it.
// VOR_AddressTypeIndex also returns it, one past the last valid index, to mean an unknown type.
constexpr int kTypeCount = 6;
constexpr int16_t kWindowCharset = 290;

// A null first argument compares as unequal, so callers may pass a missing label or command. The
// second argument goes straight to strcmp and must not be null.
bool Is(const char* a, const char* b) { return a && strcmp(a, b) == 0; }

// Rows hold their texts in kWindowCharset; the pane keeps its headers in the
// window charset of the context's document.
std::string Recoded(const std::string& text, int from, int to) {
  // The 0x800 bit is masked out of both ids before they are compared. With 290 and 2338 (290 plus
  // 0x800) both sides give 290, and the text comes back unconverted.
  if (text.empty() || (from & ~0x800) == (to & ~0x800)) return text;
  unsigned char* out = nullptr;
  const int32_t n = I18N_ConvertCopy(from, to, reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int32_t>(text.size()), &out);
  // A failed conversion falls back to the unconverted text, so a header is kept instead of being
  // lost.
  if (!out || n < 0) return text;
  std::string converted(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  // When out is the input buffer itself, it belongs to the string text and must not be freed here.
  if (reinterpret_cast<const char*>(out) != text.data()) free(out);
  return converted;
}
int PaneCharset(ViewContext* context) { return I18N_DocToWindowCharset(fe_ContextCharset(context)); }

bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// The outliner's constructor stores its own pointer as the user data of both fields, which is how
// a plain Xt action finds its object. The cast is unchecked, so a field using these actions needs
// an outliner or null there, or a claim for TableTraverse.
VOR_AddressOutliner* OutlinerOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<VOR_AddressOutliner*>(data);
}

struct TraverseClaim {
  VOR_TableTraverseHandler handler;
  void* closure;
};
// Keyed by widget pointer. VOR_ClaimTableTraverse adds an entry together with a destroy callback
// that erases it, so a later widget created at the same address does not inherit the old handler.
std::map<Widget, TraverseClaim>& Claims() {
  static std::map<Widget, TraverseClaim> claims;
  return claims;
}

void TableTraverseAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  const char* argument = *count > 0 ? params[0] : "";
  // Claims are looked up before the user data is read, because a claimed field may use its user
  // data for something other than an outliner.
  if (auto it = Claims().find(w); it != Claims().end()) {
    it->second.handler(w, argument, event, it->second.closure);
    return;
  }
  if (VOR_AddressOutliner* o = OutlinerOf(w)) o->traverse(argument, event);
}
// Re-enters the current cell with finishFirst set, so an edit in progress is committed and the
// field is then filled again from the row.
void FieldTraverseAction(Widget w, XEvent*, String*, Cardinal*) {
  if (VOR_AddressOutliner* o = OutlinerOf(w)) o->goToCell(o->currentRow(), o->currentColumn(), true);
}
void KeyInAction(Widget w, XEvent*, String* params, Cardinal* count) {
  if (VOR_AddressOutliner* o = OutlinerOf(w)) o->keyIn(*count > 0 ? params[0] : "");
}

// Once per program: the actions the address fields' translations name.
void AddActions(Widget any) {
  static bool added = false;
  if (added) return;
  static XtActionsRec actions[] = {{const_cast<char*>("TableTraverse"), TableTraverseAction},
                                   {const_cast<char*>("FieldTraverse"), FieldTraverseAction},
                                   {const_cast<char*>("KeyIn"), KeyInAction}};
  XtAppAddActions(XtWidgetToApplicationContext(any), actions, XtNumber(actions));
  added = true;
}

// Used when the resources give no translations of their own. Motif turns
// the cursor and editing keys into its own "osf" key names before it looks
// them up.
const char kTypeKeys[] =
    "<Key>osfRight: TableTraverse(RIGHT)\n<Key>osfLeft: TableTraverse(LEFT)\n<Key>osfDelete: TableTraverse(DELETE)\n"
    "<Key>osfInsert: TableTraverse(INSERT)\n<Key>osfBeginLine: TableTraverse(HOME)\n"
    "<Key>osfEndLine: TableTraverse(END)\n<Key>osfUp: TableTraverse(UP)\n<Key>osfDown: TableTraverse(DOWN)\n"
    "Shift<Key>Tab: TableTraverse(PREVIOUS)\n<Key>Tab: TableTraverse(NEXT)\n"
    "<Key>t: KeyIn(To:)\n<Key>c: KeyIn(Cc:)\n<Key>b: KeyIn(Bcc:)\n<Key>n: KeyIn(Newsgroup:)\n"
    "<Key>f: KeyIn(Followup-To:)\n<Key>r: KeyIn(Reply-To:)\nShift<Key>t: KeyIn(To:)\nShift<Key>c: KeyIn(Cc:)\n"
    "Shift<Key>b: KeyIn(Bcc:)\nShift<Key>n: KeyIn(Newsgroup:)\nShift<Key>f: KeyIn(Followup-To:)\n"
    "Shift<Key>r: KeyIn(Reply-To:)";
// Unlike kTypeKeys this binds no plain letters, since they have to reach the text being typed.
// BackSpace and Delete go through TableTraverse because in an empty field they act on the row
// instead of the text.
const char kAddressKeys[] =
    "<Key>osfDelete: TableTraverse(DELETE)\n<Key>osfBackSpace: TableTraverse(BACKSPACE)\n"
    "<Key>osfRight: TableTraverse(RIGHT)\n<Key>osfLeft: TableTraverse(LEFT)\n<Key>osfInsert: TableTraverse(INSERT)\n"
    "<Key>osfBeginLine: TableTraverse(HOME)\n<Key>osfEndLine: TableTraverse(END)\n<Key>osfUp: TableTraverse(UP)\n"
    "<Key>osfDown: TableTraverse(DOWN)\nShift<Key>Tab: TableTraverse(PREVIOUS)\n<Key>Tab: TableTraverse(NEXT)\n"
    "Meta<Key>d: vorDoCommand(autoComplOnOff)\nAlt<Key>d: vorDoCommand(autoComplOnOff)\n"
    "Meta<Key>j: vorDoCommand(showComplPicker)\nAlt<Key>j: vorDoCommand(showComplPicker)";

// An empty resource counts as absent, so a blank translation entry cannot leave the fields without
// their keys.
const char* GlobalOr(const char* name, const char* fallback) {
  const char* text = fe_GlobalText(name);
  return text && *text ? text : fallback;
}

}  // namespace

const char* VOR_AddressTypeLabel(uint32_t bit) {
  for (const TypeInfo& t : kTypes)
    if (t.bit == bit) return t.label;
  return nullptr;
}

// The match is exact, including case and the colon: "Cc:" gives VOR_AddrCc, while "cc:" or "Cc"
// gives 0. The KeyIn arguments in the translations therefore have to be spelled like the labels in
// kTypes.
uint32_t VOR_AddressTypeBit(const char* label) {
  for (const TypeInfo& t : kTypes)
    if (Is(label, t.label)) return t.bit;
  return 0;
}

int VOR_AddressTypeIndex(uint32_t bit) {
  for (int i = 0; i < kTypeCount; ++i)
    if (kTypes[i].bit == bit) return i;
  return kTypeCount;
}

// These types bypass the address parser and name completion, and their rows carry status 2.
bool VOR_AddressTypeIsNews(uint32_t bit) { return bit == VOR_AddrNewsgroup || bit == VOR_AddrFollowupTo; }

// Splits at top-level commas and trims each piece. The input "Doe, Ann", Bob with the first name
// in quotes gives two tokens, because the first comma is inside the quotes. A group such as team:
// a, b; stays one token, since the colon holds splitting off until the semicolon.
std::vector<std::string> VOR_SplitAddressTokens(const char* text) {
  std::vector<std::string> tokens;
  if (!text) return tokens;
  std::string current;
  // A comma inside a quoted name, a comment, angle brackets or a group's
  // member list is the address's own.
  bool quoted = false, angle = false, group = false;
  int comment = 0;
  for (const char* p = text; *p; ++p) {
    // Inside quotes or a comment a backslash is copied along with the character after it, so an
    // escaped quote or parenthesis does not end the section. The p[1] test keeps a trailing
    // backslash from stepping past the terminator.
    if ((quoted || comment > 0) && *p == '\\' && p[1]) {
      current += *p++;
      current += *p;
      continue;
    }
    // The order of the tests gives quotes and comments precedence: within them, angle brackets,
    // colons and semicolons are plain text. Comments nest by depth, so (a (b) c) runs 1, 2, 1, 0.
    // A colon inside angle brackets does not open a group.
    if (quoted) quoted = *p != '"';
    else if (comment > 0) comment += *p == '(' ? 1 : *p == ')' ? -1 : 0;
    else if (*p == '"') quoted = true;
    else if (*p == '(') comment = 1;
    else if (*p == '<') angle = true;
    else if (*p == '>') angle = false;
    else if (*p == ':' && !angle) group = true;
    else if (*p == ';') group = false;
    // A comma met while current is empty is not a separator but is appended. For a,,b the second
    // comma starts the next token, giving ",b", and the trimming below removes it.
    if (*p == ',' && !quoted && comment == 0 && !angle && !group && !current.empty()) {
      if (!IsBlank(current)) tokens.push_back(current);
      current.clear();
      continue;
    }
    current += *p;
  }
  if (!IsBlank(current)) tokens.push_back(current);
  for (std::string& t : tokens) {
    // Leading commas go together with the blanks. A token of nothing but commas and blanks becomes
    // empty here and is dropped by the std::erase below.
    t.erase(0, t.find_first_not_of(" \t,"));
    t.erase(t.find_last_not_of(" \t") + 1);
  }
  std::erase(tokens, std::string());
  return tokens;
}

// ---- VOR_AddressFolderView ------------------------------------------------------------

VOR_AddressFolderView::VOR_AddressFolderView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane,
                                             ViewContext* context)
    : VOR_MNView(topComponent, parentView, context, pane) {}

// The subscriptions made in createWidgets are withdrawn first, because the notification centre
// holds this pointer for FocusHandler. The rows' cookies are owned here and are released last.
VOR_AddressFolderView::~VOR_AddressFolderView() {
  if (VOR_Component* top = topComponent()) {
    top->unsubscribe("VOR_ComposeView::tabNext", this, FocusHandler);
    top->unsubscribe("VOR_AddressOutliner::tabPrev", this, FocusHandler);
  }
  delete outliner_;
  outliner_ = nullptr;
  for (AddressRow& r : rows_) freeRow(r);
}

// Releases the row's address book entry but leaves its text, type and status alone. The pointer is
// cleared because the row usually lives on and other methods test it.
void VOR_AddressFolderView::freeRow(AddressRow& row) {
  AB_ReleaseCookie(row.cookie);
  row.cookie = nullptr;
}

void VOR_AddressFolderView::createWidgets(Widget parentForm) {
  form_ = XtVaCreateManagedWidget("addressFolderBaseWidget", xmFormWidgetClass, parentForm, nullptr);
  setMainWidget(form_);
  if (VOR_Component* top = topComponent()) {
    top->subscribe("VOR_ComposeView::tabNext", this, FocusHandler);
    top->subscribe("VOR_AddressOutliner::tabPrev", this, FocusHandler);
  }
  // The rows are read before the outliner exists, so the rowsChanged call below can size and fill
  // the grid from them.
  loadRowsFromPane();
  outliner_ = new VOR_AddressOutliner("grid", this, form_);
  XtVaSetValues(outliner_->grid(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  outliner_->rowsChanged();
  outliner_->manage();
}

// Without a pane, or with no headers, rows_ stays empty. The grid then shows one blank "To:" line,
// and the outliner's goToCell creates the real row when it first opens a cell.
void VOR_AddressFolderView::loadRowsFromPane() {
  MSG_HeaderEntry* pairs = nullptr;
  int count = pane_ ? MSG_GetAddressingFields(pane_, &pairs) : 0;
  for (int i = 0; i < count; ++i) {
    AddressRow row;
    row.type = pairs[i].header;
    row.text = Recoded(pairs[i].text ? pairs[i].text : "", PaneCharset(context_), kWindowCharset);
    row.status = VOR_AddressTypeIsNews(row.type) ? 2 : 0;
    rows_.push_back(row);
  }
  if (count > 0) MSG_FreeHeaderEntries(pairs, count);
}

// The pointer refers into rows_ and is good only until a row is inserted or removed. A null return
// means there is no such row.
const AddressRow* VOR_AddressFolderView::rowAt(int row) const {
  return row >= 0 && row < rowCount() ? &rows_[row] : nullptr;
}

// An empty view gets its first row here, which goToCell depends on. A bit that is not in kTypes is
// stored as VOR_AddrTo, so the row still has a label to show.
void VOR_AddressFolderView::setRowType(int row, uint32_t bit) {
  if (rows_.empty()) rows_.push_back(AddressRow{});
  if (row < 0 || row >= rowCount()) return;
  current_ = row;
  AddressRow& r = rows_[row];
  r.type = VOR_AddressTypeLabel(bit) ? bit : VOR_AddrTo;
  // Status 1 marks an entry of kind 0, a mailing list, and survives a change between mail types. A
  // list moved from To: to Cc: keeps 1, moving it to Newsgroup: makes it 2, and moving it back to
  // To: then gives 0.
  if (VOR_AddressTypeIsNews(r.type)) r.status = 2;
  else if (r.status != 1) r.status = 0;
}

// Stores the text of one row and returns 0 only if the row does not exist. An attached cookie wins
// over the text passed in, so newly typed text takes effect only because resetCompletion has
// released the cookie on the first edit.
int VOR_AddressFolderView::setRowAddress(int row, const char* text) {
  if (rows_.empty()) rows_.push_back(AddressRow{});
  if (row < 0 || row >= rowCount()) return 0;
  current_ = row;
  AddressRow& r = rows_[row];
  // Clearing touches the text alone and leaves cookie and status as they are, which is why
  // deleteRow releases the entry and resets the type separately.
  if (!text || !*text) {
    r.text.clear();
    return 1;
  }
  std::string stored = text;
  if (!VOR_AddressTypeIsNews(r.type) && !r.cookie) {
    // Typed text is normalised through the address parser, as a book
    // entry's text would be.
    if (AB_NameCompletionCookie* c = AB_CookieFromAddress(text, kWindowCharset)) {
      if (char* header = AB_CookieText(c, kWindowCharset)) {
        // An empty result from the parser is ignored, so text it makes nothing of is stored as
        // typed.
        if (*header) stored = header;
        free(header);
      }
      AB_ReleaseCookie(c);
    }
  }
  if (r.cookie) {
    if (char* header = AB_CookieText(r.cookie, kWindowCharset)) {
      stored = header;
      free(header);
    }
  }
  r.text = stored;
  if (VOR_AddressTypeIsNews(r.type)) r.status = 2;
  else r.status = r.cookie && AB_CookieEntryKind(r.cookie) == 0 ? 1 : 0;
  return 1;
}

// The last row is refused, so there is still a line to type in. With three rows, removing row 1
// succeeds and leaves current_ at 1, now the former row 2, while removing row 2 returns 0.
int VOR_AddressFolderView::removeRow(int row) {
  if (row < 0 || row >= rowCount() - 1) return 0;
  freeRow(rows_[row]);
  rows_.erase(rows_.begin() + row);
  current_ = row < rowCount() ? row : rowCount() - 1;
  return 1;
}

// The return value says whether the row exists; the content answer goes through flag. For a bad
// row flag is not written, so callers set it beforehand. A row with a cookie counts as filled even
// if its text is empty.
int VOR_AddressFolderView::rowHasContent(int row, bool* flag) {
  if (row < 0 || row >= rowCount()) return 0;
  if (flag) *flag = !rows_[row].text.empty() || rows_[row].cookie;
  return 1;
}

// The new row takes over type and status but neither text nor cookie, so addresses entered after a
// Cc: stay Cc:. An index out of range appends at the end; with no rows it becomes -1 and a default
// row lands at position 0.
void VOR_AddressFolderView::insertRowAfter(int row) {
  if (row < 0 || row >= rowCount()) row = rowCount() - 1;
  AddressRow fresh;
  if (row >= 0) {
    fresh.type = rows_[row].type;
    fresh.status = rows_[row].status;
  }
  rows_.insert(rows_.begin() + (row + 1), fresh);
  current_ = row + 1;
}

// Detaches the address book entry while the visible text stays, so that setRowAddress takes the
// edited text instead of the old entry's.
void VOR_AddressFolderView::releaseRowEntry(int row) {
  if (row >= 0 && row < rowCount()) freeRow(rows_[row]);
}

// Takes ownership of the cookies and writes one row per result, the first over the given row. Two
// results for row 1 of three rows fill row 1 and a new row 2, the old row 2 becomes row 3, and
// current_ ends at 2. With a count of 0 no row changes content.
void VOR_AddressFolderView::storeCompletions(int row, int count, AB_NameCompletionCookie** results, bool addEmptyRow) {
  if (rows_.empty()) rows_.push_back(AddressRow{});
  if (row < 0 || row >= rowCount()) row = rowCount() - 1;
  // Kept outside the loop on purpose of the assignment below: a kind other than 0 or 1 leaves it
  // alone, so such a result takes the status of the one before it, or 0 if it is the first.
  int status = 0;
  for (int i = 0; i < count; ++i) {
    AddressRow& r = rows_[row];
    freeRow(r);
    r.cookie = results[i];
    int32_t kind = AB_CookieEntryKind(r.cookie);
    if (kind == 1) status = 0;
    else if (kind == 0) status = 1;
    r.status = VOR_AddressTypeIsNews(r.type) ? 2 : status;
    char* header = AB_CookieText(r.cookie, kWindowCharset);
    r.text = header ? header : "";
    free(header);
    // Inserting may move the vector's storage, so r must not be used after this point; the loop
    // fetches the row afresh on its next turn.
    if (i + 1 < count || addEmptyRow) {
      insertRowAfter(row);
      ++row;
    }
  }
  current_ = row;
  if (outliner_) {
    outliner_->rowsChanged();
    // Passes false for finishFirst because the field still holds the typed text, and committing
    // that would overwrite the row just stored.
    outliner_->goToCell(row, 3, false);
  }
}

// Returns a copy the caller frees. Text exists in columns 1 (type) and 3 (address); other columns
// and rows out of range give null.
char* VOR_AddressFolderView::rowText(int row, int column) {
  if (row < 0 || row >= rowCount()) return nullptr;
  if (column == 1) return strdup(VOR_AddressTypeLabel(rows_[row].type));
  if (column == 3) return strdup(rows_[row].text.c_str());
  return nullptr;
}

int VOR_AddressFolderView::rowTypeIndex(int row) {
  return row >= 0 && row < rowCount() ? VOR_AddressTypeIndex(rows_[row].type) : kTypeCount;
}

// Writes the rows to the pane's headers, merged by MSG_MergeHeaderPairs. It returns 0 with the
// pane untouched when the open field still waits for a completion or the picker; the deferred
// action is then kept to be run when that commit ends.
int VOR_AddressFolderView::commitToPane(VOR_DeferredAction* deferred) {
  if (outliner_ && outliner_->finishEditing(deferred) < 0) return 0;
  if (!pane_) return 1;
  // The old fields are cleared first, so a header whose rows have been emptied or removed does not
  // keep its former value.
  MSG_ClearAddressingFields(pane_);
  std::vector<MSG_HeaderEntry> pairs;
  // The pairs carry bare pointers to these strings, so they are freed only after the merged
  // headers have been written to the pane.
  std::vector<char*> owned;
  for (const AddressRow& r : rows_) {
    char* text = nullptr;
    // A mailing list goes out as its members' addresses; its own name is
    // no address.
    if (r.cookie && AB_CookieEntryKind(r.cookie) == 0) text = AB_CookieNakedAddress(r.cookie, kWindowCharset);
    if (!text) text = strdup(r.text.c_str());
    if (!text || !*text) {
      free(text);
      continue;
    }
    owned.push_back(text);
    pairs.push_back({r.type, text});
  }
  MSG_HeaderEntry* merged = nullptr;
  int n = MSG_MergeHeaderPairs(pairs.data(), static_cast<int>(pairs.size()), &merged);
  for (int i = 0; i < n; ++i)
    MSG_SetComposeField(pane_, merged[i].header,
                        Recoded(merged[i].text ? merged[i].text : "", kWindowCharset, PaneCharset(context_)).c_str());
  if (n > 0) MSG_FreeHeaderEntries(merged, n);
  for (char* t : owned) free(t);
  return 1;
}

void (*VOR_OpenAddressingHook)(VOR_AddressFolderView* view) = nullptr;

void VOR_FreeAddressExchange(std::vector<AddressExchangeEntry>* entries) {
  for (AddressExchangeEntry& e : *entries) AB_ReleaseCookie(e.cookie);
  entries->clear();
}

// These codes follow their own order, not that of kTypes: Followup-To: is 4 and Newsgroup: 5 here,
// while their table indexes are 5 and 4. An unknown bit becomes 0, the code for To:.
int VOR_AddressExchangeCode(uint32_t bit) {
  switch (bit) {
    case VOR_AddrCc: return 1;
    case VOR_AddrBcc: return 2;
    case VOR_AddrReplyTo: return 3;
    case VOR_AddrFollowupTo: return 4;
    case VOR_AddrNewsgroup: return 5;
    default: return 0;
  }
}

// The inverse of VOR_AddressExchangeCode, so kBits must keep exactly that order. Codes outside 0
// to 5 read as To:.
uint32_t VOR_AddressExchangeBit(int code) {
  static const uint32_t kBits[] = {VOR_AddrTo,      VOR_AddrCc,         VOR_AddrBcc,
                                   VOR_AddrReplyTo, VOR_AddrFollowupTo, VOR_AddrNewsgroup};
  return code >= 0 && code < 6 ? kBits[code] : VOR_AddrTo;
}

// The commit comes first because the open field may hold text that has not reached its row yet.
// Blank rows are left out, and the cookies are copies that the receiver has to release, for
// instance with VOR_FreeAddressExchange.
std::vector<AddressExchangeEntry> VOR_AddressFolderView::exportRows() {
  commitToPane(nullptr);
  std::vector<AddressExchangeEntry> out;
  for (const AddressRow& r : rows_) {
    if (r.text.find_first_not_of(" \t") == std::string::npos) continue;
    AddressExchangeEntry e;
    e.type = VOR_AddressExchangeCode(r.type);
    e.address = r.text;
    // Status 1 travels as 37 and both other states as 36. The newsgroup status is not lost by
    // this, since importRows sets it again from the type.
    e.entryKind = r.status == 1 ? 37 : 36;
    e.cookie = r.cookie ? AB_CopyCookie(r.cookie) : nullptr;
    out.push_back(std::move(e));
  }
  return out;
}

void VOR_AddressFolderView::importRows(std::vector<AddressExchangeEntry>&& entries) {
  // Every row but the last goes; the last becomes the current row.
  for (int i = rowCount() - 2; i >= 0; --i) removeRow(i);
  current_ = rowCount() - 1;
  for (AddressExchangeEntry& e : entries) {
    if (rows_.empty() || current_ < 0) {
      rows_.push_back(AddressRow{});
      current_ = rowCount() - 1;
    }
    AddressRow& r = rows_[current_];
    freeRow(r);
    r.type = VOR_AddressExchangeBit(e.type);
    r.text = e.address;
    if (e.entryKind == 36) r.status = 0;
    else if (e.entryKind == 37) r.status = 1;
    if (VOR_AddressTypeIsNews(r.type)) r.status = 2;
    // Ownership moves to the row, and the entry's pointer is cleared so that the two do not both
    // release the cookie.
    r.cookie = e.cookie;
    e.cookie = nullptr;
    // Prepares the row for the next entry, so a blank one is left after the last. Importing two
    // entries over three rows removes two, fills the remaining row and one new row, and ends with
    // three rows, the last blank with the second entry's type.
    insertRowAfter(current_);
  }
  entries.clear();
  if (outliner_) {
    outliner_->rowsChanged();
    outliner_->goToCell(rowCount() - 1, 3, false);
  }
}

void VOR_AddressFolderView::focus() {
  if (outliner_) outliner_->focusEditor();
}

void VOR_AddressFolderView::FocusHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_AddressFolderView*>(self)->focus();
}

// Lists more than commandEnabled allows: "delete" or "stopLoading", for example, is recognised by
// this view but reported as disabled.
bool VOR_AddressFolderView::knowsCommand(const char* command, void*, VOR_CommandRequest*) {
  for (const char* name : {"getNewMessages", "addNewsgroup", "delete", "viewSecurity", "stopLoading", "autoComplOnOff",
                           "showComplPicker", "addresseePicker"})
    if (Is(command, name)) return true;
  return false;
}

bool VOR_AddressFolderView::commandEnabled(const char* command, void*, VOR_CommandRequest*) {
  if (Is(command, "addresseePicker")) return VOR_OpenAddressingHook != nullptr;
  return Is(command, "autoComplOnOff") || Is(command, "showComplPicker");
}

// The label names what choosing the command would do, so it offers to stop completing while
// completion is on. The result is a copy for the caller to free; null means this view has no label
// of its own for the command.
char* VOR_AddressFolderView::commandLabel(const char* command, void*, VOR_CommandRequest*) {
  if (!Is(command, "autoComplOnOff")) return nullptr;
  bool on = outliner_ ? outliner_->completionOn() : true;
  const char* text = fe_GlobalText(on ? "autoComplOnCmdString" : "autoComplOffCmdString");
  if (!text || !*text) text = on ? "Do Not Complete Address" : "Complete Address";
  return strdup(text);
}

void VOR_AddressFolderView::runCommand(const char* command, void*, VOR_CommandRequest*) {
  if (!outliner_) return;
  if (Is(command, "autoComplOnOff")) outliner_->setCompletionOn(!outliner_->completionOn());
  else if (Is(command, "showComplPicker")) outliner_->showPicker();
  else if (Is(command, "addresseePicker") && VOR_OpenAddressingHook) VOR_OpenAddressingHook(this);
}

// ---- VOR_AddressOutliner ------------------------------------------------------------------

VOR_AddressOutliner::VOR_AddressOutliner(const char* name, VOR_AddressFolderView* view, Widget parent)
    : VOR_Component(view->topComponent()), view_(view) {
  // The preferences replace the members' initial values only when they can be read, and a negative
  // interval is ignored as well, since it would make no sense as a timeout.
  bool show = true;
  if (PREF_ReadBool("ldap_2.autoComplete.showDialogForMultipleMatches", &show) == PREF_NOERROR)
    showPickerForMany_ = show;
  int32_t delay = 650;
  if (PREF_ReadInt("ldap_2.autoComplete.interval", &delay) == PREF_NOERROR && delay >= 0) delay_ = delay;

  AddActions(parent);

  Pixel white = WhitePixelOfScreen(XtScreen(parent));
  // White is the fallback when the grey cannot be allocated. The dashed cell borders then vanish
  // against the white cells, but the grid works the same.
  Pixel grey = white;
  XColor c, exact;
  Colormap cmap = 0;
  XtVaGetValues(parent, XmNcolormap, &cmap, nullptr);
  if (XAllocNamedColor(XtDisplay(parent), cmap, "Grey60", &c, &exact)) grey = c.pixel;
  Arg args[] = {{const_cast<char*>(XmNhighlightRowMode), False},
                {const_cast<char*>(XmNvisibleRows), 4},
                {const_cast<char*>(XmNcellMarginLeft), 1},
                {const_cast<char*>(XmNcellMarginRight), 1},
                {const_cast<char*>(XmNcellRightBorderType), VorGRID_BORDER_DASH},
                {const_cast<char*>(XmNcellBottomBorderType), VorGRID_BORDER_DASH},
                {const_cast<char*>(XmNcellBackground), static_cast<XtArgVal>(white)},
                {const_cast<char*>(XmNcellRightBorderColor), static_cast<XtArgVal>(grey)},
                {const_cast<char*>(XmNcellBottomBorderColor), static_cast<XtArgVal>(grey)},
                {const_cast<char*>(XmNcellAlignment), VorGRID_ALIGNMENT_LEFT},
                {const_cast<char*>(XmNautoSelect), False},
                {const_cast<char*>(XmNselectionPolicy), VorGRID_SELECT_NONE}};
  Widget grid = VorCreateGrid(parent, name, args, XtNumber(args));
  setMainWidget(grid);
  // Columns 1 and 3 carry the type and address texts; 0 and 2 have fixed widths and no text. Other
  // methods use these numbers directly, so changing the layout means changing them too.
  VorGridAddColumns(grid, 0, 4);
  VorGridSetColumnWidth(grid, 0, 17, VorGRID_CONSTANT);
  VorGridSetColumnWidth(grid, 1, 15, VorGRID_VARIABLE);
  VorGridSetColumnWidth(grid, 2, 18, VorGRID_CONSTANT);
  VorGridSetColumnWidth(grid, 3, 25, VorGRID_VARIABLE);
  for (int col = 0; col < 3; ++col) VorGridSetColumnResizable(grid, col, False);
  XtAddCallback(grid, XmNscrollCallback, ScrollCallback, this);
  XtAddCallback(grid, XmNresizeCallback, ResizeCallback, this);

  XmFontList font = nullptr;
  Pixel bg = 0, fg = 0;
  XtVaGetValues(grid, XmNfontList, &font, XmNforeground, &fg, nullptr);
  bg = white;
  // Both editors are children of the grid and start unmanaged; goToCell shows one of them over the
  // current cell. The type field is read-only and has no cursor, because its value changes through
  // KeyIn, the arrow keys and the menu.
  auto makeField = [&](bool editable) {
    Arg a[] = {{const_cast<char*>(XmNfontList), reinterpret_cast<XtArgVal>(font)},
               {const_cast<char*>(XmNbackground), static_cast<XtArgVal>(bg)},
               {const_cast<char*>(XmNforeground), static_cast<XtArgVal>(fg)},
               {const_cast<char*>(XmNuserData), reinterpret_cast<XtArgVal>(this)},
               {const_cast<char*>(XmNmarginHeight), 0},
               {const_cast<char*>(XmNmarginWidth), 3},
               {const_cast<char*>(XmNshadowThickness), 0},
               {const_cast<char*>(XmNeditable), editable},
               {const_cast<char*>(XmNcursorPositionVisible), editable}};
    return XtCreateWidget("addressText", xmTextFieldWidgetClass, grid, a, XtNumber(a));
  };
  typeField_ = makeField(false);
  addressField_ = makeField(true);
  XtAddCallback(addressField_, XmNactivateCallback, ActivateCallback, this);
  XtAddCallback(addressField_, XmNmodifyVerifyCallback, ModifyCallback, this);
  XtAddCallback(addressField_, XmNfocusCallback, AddressFocusCallback, this);
  XtAddCallback(typeField_, XmNfocusCallback, TypeFocusCallback, this);
  XtAddEventHandler(grid, KeyPressMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask | FocusChangeMask, False,
                    GridEvents, this);
  makeTypeMenu();
  // Overriding replaces just the listed keys and leaves the text field's other bindings in force.
  XtOverrideTranslations(typeField_, XtParseTranslationTable(GlobalOr("addressOutlinerKeyTranslations", kTypeKeys)));
  XtOverrideTranslations(addressField_,
                         XtParseTranslationTable(GlobalOr("addressOutlinerTraverseTranslations", kAddressKeys)));

  completionContext_ = view->browserContext();
  // Without a picker pane completion is simply absent: timerWork and showPicker both check for
  // null, and typed text is stored as it stands.
  if (AB_CreatePickerPane(&pickerPane_, completionContext_, nullptr, 8) != AB_SUCCESS) pickerPane_ = nullptr;

  if (VOR_Component* top = topComponent()) {
    // The first cell is opened once the widgets are realized, through setupKeyboard, and not from
    // this constructor.
    top->subscribe(VOR_Component::afterRealizeCallback, this, RealizeHandler);
    top->subscribe("VOR_ComposeView::tabBeforeSubject", this, BeforeSubjectHandler);
  }
}

// The timer goes first because its callback holds this pointer. The dialog is deleted before the
// pane it was built on, and a running completion is stopped before that pane is disposed of.
VOR_AddressOutliner::~VOR_AddressOutliner() {
  if (timer_) XtRemoveTimeOut(timer_);
  timer_ = 0;
  if (VOR_Component* top = topComponent()) {
    top->unsubscribe(VOR_Component::afterRealizeCallback, this, RealizeHandler);
    top->unsubscribe("VOR_ComposeView::tabBeforeSubject", this, BeforeSubjectHandler);
  }
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  delete picker_;
  picker_ = nullptr;
  if (pickerPane_) {
    AB_StopNameCompletion(pickerPane_);
    AB_DisposePane(pickerPane_);
  }
}

bool VOR_AddressOutliner::rowIsNews(int row) {
  const AddressRow* r = view_->rowAt(row);
  return r && VOR_AddressTypeIsNews(r->type);
}

void VOR_AddressOutliner::rowsChanged() {
  Widget grid = mainWidget();
  int want = std::max(1, view_->rowCount());
  int have = VorGridRowCount(grid, VorGRID_CONTENT);
  if (have < want) VorGridAddRows(grid, VorGRID_CONTENT, -1, want - have);
  else if (have > want) VorGridDeleteRows(grid, VorGRID_CONTENT, want, have - want);
  for (int i = 0; i < want; ++i) {
    const AddressRow* r = view_->rowAt(i);
    VorGridSetCellString(grid, i, 1, r ? VOR_AddressTypeLabel(r->type) : "To:");
    VorGridSetCellString(grid, i, 3, r ? r->text.c_str() : "");
  }
  if (row_ >= want) row_ = want - 1;
}

// Changes a field from code without the change counting as typing. Unless quiet_ is set,
// ModifyCallback would release the row's entry, drop the results and start the timer. Equal text
// is left alone, which also preserves the cursor and the selection.
void VOR_AddressOutliner::setFieldQuietly(Widget field, const char* text) {
  char* now = XmTextFieldGetString(field);
  bool same = now && strcmp(now, text ? text : "") == 0;
  XtFree(now);
  if (same) return;
  if (field == addressField_) quiet_ = true;
  XmTextFieldSetString(field, const_cast<char*>(text ? text : ""));
  quiet_ = false;
}

void VOR_AddressOutliner::placeField(Widget field) {
  XRectangle rect;
  Widget grid = mainWidget();
  // A cell without a rectangle leaves the field as it was, possibly unmanaged; callers must not
  // assume that it is visible afterwards.
  if (!VorGridCellRect(grid, VorGRID_CONTENT, row_, column_, &rect)) return;
  if (!XtIsManaged(field)) XtManageChild(field);
  // One pixel less in each direction leaves the cell's right and bottom border in view. The lower
  // bound of 1 is needed because X refuses windows of zero size.
  XtConfigureWidget(field, rect.x, rect.y, std::max<int>(1, rect.width - 1), std::max<int>(1, rect.height - 1), 0);
}

// Moves the single editor to a cell: commit if asked, drop completion state, hide both fields,
// refresh the grid, then fill and show one field. Pass finishFirst as false when the text is
// already stored or is to be discarded. Rows are clamped, and a column other than 1 means the
// address.
void VOR_AddressOutliner::goToCell(int row, int column, bool finishFirst, bool takeFocus) {
  lastCount_ = -1;
  // Forgets how the commit was started, so code that still needs the mode after moving the editor
  // has to save it, as commitMatches does.
  commitMode_ = 0;
  // The commit reads the completion's results and what was typed: they are
  // forgotten only after it, or the row would store nothing.
  if (XtIsManaged(addressField_) && finishFirst) finishEditing(nullptr);
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  typed_.clear();
  if (XtIsManaged(addressField_)) XtUnmanageChild(addressField_);
  if (XtIsManaged(typeField_)) XtUnmanageChild(typeField_);
  // Guarantees one row. With none, the clamp below would have an upper bound of -1 under its lower
  // bound of 0, which std::clamp does not allow.
  if (view_->rowCount() == 0) view_->setRowType(0, VOR_AddrTo);
  rowsChanged();
  row_ = std::clamp(row, 0, view_->rowCount() - 1);
  column_ = column == 1 ? 1 : 3;
  Widget grid = mainWidget();
  VorGridShowRow(grid, row_);
  const AddressRow* r = view_->rowAt(row_);
  if (column_ == 3) {
    setFieldQuietly(addressField_, r ? r->text.c_str() : "");
    XmTextFieldSetInsertionPosition(addressField_, XmTextFieldGetLastPosition(addressField_));
    placeField(addressField_);
    if (takeFocus) XmProcessTraversal(addressField_, XmTRAVERSE_CURRENT);
  } else {
    setFieldQuietly(typeField_, r ? VOR_AddressTypeLabel(r->type) : "To:");
    placeField(typeField_);
    if (takeFocus) XmProcessTraversal(typeField_, XmTRAVERSE_CURRENT);
  }
  VorGridSetFocusCell(grid, row_, column_);
}

// Stores the open address field in its row. It returns the row count when done, or -1 when a
// lookup or the picker has to answer first; the commit then continues in completionReported or
// pickerClosed, which run the deferred action.
int VOR_AddressOutliner::finishEditing(VOR_DeferredAction* deferred) {
  if (deferred) deferred_ = deferred;
  // With nothing to store the caller can go straight on, so the action it handed over is dropped
  // and not kept for some later commit.
  if (column_ != 3 || !edited_) {
    deferred_ = nullptr;
    return view_->rowCount();
  }
  if (pending_ != 0 || searching_) {
    // A completion that ends while this commit waits lets the commit go on
    // here; the deferred action is only for one that ends later.
    committing_ = true;
    // Clears committing_ on each way out of this block, early returns included. While it is set,
    // runDeferred does not call the action, since the caller learns the outcome from the return
    // value.
    struct Done {
      bool* flag;
      ~Done() { *flag = false; }
    } done{&committing_};
    // A mode chosen by Enter (1) or Tab (2) is kept. A commit started elsewhere counts as 2.
    commitMode_ = commitMode_ ? commitMode_ : 2;
    commitWaiting_ = true;
    // The typing pause has not run out yet, so its lookup is done now. It may report before
    // timerWork returns, which is why pending_ and searching_ are examined again below.
    if (pending_ == 3) {
      if (timer_) XtRemoveTimeOut(timer_);
      timer_ = 0;
      pending_ = 0;
      if (completionOn_) timerWork();
    }
    if (pending_ == 2) {
      commitMatches();
      commitMode_ = 0;
      return view_->rowCount();
    }
    if (pending_ == 1) {
      showPicker();
      return -1;
    }
    if (searching_) return -1;
    // State 4 means several matches while the picker is turned off, so the text is stored as
    // typed.
    if (pending_ == 4) pending_ = 0;
    commitWaiting_ = false;
  }
  char* text = XmTextFieldGetString(addressField_);
  std::string stored = text ? text : "";
  XtFree(text);
  // With an inline completion showing, the field holds more than was typed; typed_ has the text
  // without the proposed ending.
  if (inline_) {
    stored = typed_;
    inline_ = false;
  }
  view_->setRowAddress(row_, stored.c_str());
  const AddressRow* r = view_->rowAt(row_);
  VorGridSetCellString(mainWidget(), row_, 3, r ? r->text.c_str() : "");
  // The row may have normalised the text, so cell and field are both refreshed from it.
  setFieldQuietly(addressField_, r ? r->text.c_str() : "");
  edited_ = false;
  return view_->rowCount();
}

// Makes the typed text the only truth again. Besides the timer and the results this releases the
// row's entry, since an entry picked earlier no longer describes the edited text, and it stops a
// lookup that would report on the old text.
void VOR_AddressOutliner::resetCompletion() {
  if (timer_) XtRemoveTimeOut(timer_);
  timer_ = 0;
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  phase_ = 0;
  pending_ = 0;
  view_->releaseRowEntry(row_);
  typed_.clear();
  tokens_.clear();
  if (searching_ && pickerPane_) AB_StopNameCompletion(pickerPane_);
  searching_ = false;
  inline_ = false;
}

// Motif calls this before the change is applied, so the new text cannot be read here; timerWork
// reads it later. Each edit restarts the wait: with a delay of 650 ms and keys at 0 and 400 ms,
// the lookup starts at 1050 ms.
void VOR_AddressOutliner::ModifyCallback(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
  if (self->quiet_) return;
  self->edited_ = true;
  self->resetCompletion();
  self->pending_ = 0;
  // A typed comma just ends an address, so no lookup starts until the next edit.
  if (cb->text && cb->text->length == 1 && cb->text->ptr && cb->text->ptr[0] == ',') return;
  if (!self->completionOn_ || self->rowIsNews(self->row_)) return;
  self->pending_ = 3;
  self->timer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(self->addressField_),
                                 static_cast<unsigned long>(self->delay_), TimerFired, self);
}

void VOR_AddressOutliner::TimerFired(XtPointer closure, XtIntervalId*) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  // A timeout that has fired is already gone from Xt, so its id is cleared before anything can try
  // to remove it.
  self->timer_ = 0;
  self->pending_ = 0;
  self->timerWork();
}

void VOR_AddressOutliner::timerWork() {
  char* text = XmTextFieldGetString(addressField_);
  std::string typed = text ? text : "";
  XtFree(text);
  if (IsBlank(typed)) return;
  if (!completionOn_ || rowIsNews(row_) || !pickerPane_) return;
  // Remembers the text the lookup was made for. The inline completion measures its selection from
  // it, and cancelling the picker restores it.
  typed_ = typed;
  startCompletion(false);
}

// Starts a run over the tokens of typed_. Phase 1 is the lookup while typing, where several
// matches are just noted; phase 2 resolves for a commit, where they bring up the picker. Blank
// text gives no tokens and starts nothing.
void VOR_AddressOutliner::startCompletion(bool resolving) {
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  phase_ = resolving ? 2 : 1;
  tokens_ = VOR_SplitAddressTokens(typed_.c_str());
  nextToken_ = 0;
  nextToken();
}

void VOR_AddressOutliner::nextToken() {
  if (nextToken_ >= tokens_.size()) return;
  token_ = tokens_[nextToken_++];
  // Set before the call, so that a report arriving inside it finds the flag already set and its
  // clearing is not undone afterwards.
  searching_ = true;
  if (AB_StartNameCompletion(pickerPane_, token_.c_str(), CompletionCallback, phase_ == 2 ? 1 : 0, this) !=
      AB_SUCCESS) {
    // Without a picker pane nothing reports; the typed text stays as typed.
    searching_ = false;
  }
}

// Intermediate reports are released and ignored; the final one passes its cookie on to
// completionReported, which keeps or releases it.
int VOR_AddressOutliner::CompletionCallback(AB_NameCompletionCookie* cookie, int32_t count, bool done, void* data) {
  if (!done) {
    AB_ReleaseCookie(cookie);
    return 0;
  }
  static_cast<VOR_AddressOutliner*>(data)->completionReported(cookie, count);
  return 0;
}

// Takes one token's answer and moves the run along: to the picker, to the next token, or to the
// end. In phase 2 the end commits at once if a commit is waiting; otherwise pending_ becomes 2,
// meaning that the results are ready for one.
void VOR_AddressOutliner::completionReported(AB_NameCompletionCookie* cookie, int32_t count) {
  lastCount_ = count;
  searching_ = false;
  if (count > 1 && showPickerForMany_ && phase_ == 2) {
    // The picker chooses this token's result.
    AB_ReleaseCookie(cookie);
    pending_ = 1;
    if (commitWaiting_) showPicker();
    return;
  }
  // A token without a match gets an entry made from its own text, so results_ keeps one element
  // per token and unknown addresses are not dropped from the list.
  if (!cookie) cookie = AB_CookieFromAddress(token_.c_str(), kWindowCharset);
  results_.push_back(cookie);
  if (nextToken_ < tokens_.size()) {
    nextToken();
    return;
  }
  if (phase_ == 1) typingDone();
  else {
    pending_ = 2;
    if (commitWaiting_) {
      commitMatches();
      runDeferred();
    }
  }
}

// Ends a phase 1 run. With no commit waiting it may propose a completion in the field and notes in
// pending_ what a later commit has to do. With one waiting it commits, or starts over in phase 2
// if a token was ambiguous.
void VOR_AddressOutliner::typingDone() {
  bool ambiguous = false;
  for (AB_NameCompletionCookie* c : results_)
    if (c && c->matchState == 1) ambiguous = true;
  if (!commitWaiting_) {
    AB_CookieSummary* summary =
        AB_SummarizeCookies(results_.data(), static_cast<int32_t>(results_.size()), typed_.c_str(), kWindowCharset);
    if (summary && summary->text && *summary->text && results_.size() == 1 && !ambiguous) {
      std::string shown = summary->text;
      setFieldQuietly(addressField_, shown.c_str());
      XmTextPosition end = XmTextFieldGetLastPosition(addressField_);
      // If "an" was typed and the summary is "Ann Lee", from is 2 and end is 7. The last five
      // characters are selected, so the next key typed replaces the proposed ending.
      XmTextPosition from = static_cast<XmTextPosition>(std::min(typed_.size(), shown.size()));
      // The cursor goes first: moving it afterwards would drop the selection.
      XmTextFieldSetInsertionPosition(addressField_, from);
      XmTextFieldSetSelection(addressField_, from, end, XtLastTimestampProcessed(XtDisplay(addressField_)));
      inline_ = true;
    }
    AB_ReleaseCookieSummary(summary);
    if (ambiguous) {
      for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
      results_.clear();
      phase_ = 2;
      // A commit that finds 1 opens the picker; one that finds 4 keeps the typed text.
      pending_ = showPickerForMany_ ? 1 : 4;
    } else {
      pending_ = 2;
    }
    return;
  }
  if (!ambiguous) {
    commitMatches();
    runDeferred();
    return;
  }
  startCompletion(true);
}

// Writes the collected results into rows, then follows the way the commit began: after Enter in
// the last row a blank row is opened, after Tab in the last row the focus leaves the grid.
void VOR_AddressOutliner::commitMatches() {
  std::vector<AB_NameCompletionCookie*> results;
  // The results are taken out of the member first, because storeCompletions ends in goToCell,
  // which releases whatever results_ still holds.
  results.swap(results_);
  phase_ = 0;
  pending_ = 0;
  inline_ = false;
  commitWaiting_ = false;
  edited_ = false;
  int row = row_;
  // Has to be worked out before storing, since several results add rows and change the count.
  bool last = row == view_->rowCount() - 1;
  int mode = commitMode_;  // moving the editor forgets it
  view_->storeCompletions(row, static_cast<int>(results.size()), results.data(), false);
  commitMode_ = mode;
  bool content = false;
  // By now row_ is the row of the last stored result, because storeCompletions has moved the
  // editor there.
  view_->rowHasContent(row_, &content);
  if (last && commitMode_ == 1 && content) {
    view_->insertRowAfter(row_);
    rowsChanged();
    goToCell(row_ + 1, 3, false);
  } else if (last && commitMode_ == 2 && content) {
    if (XtIsManaged(addressField_)) XtUnmanageChild(addressField_);
    if (VOR_Component* top = topComponent()) top->broadcast("VOR_AddressOutliner::tabNext");
  }
  commitMode_ = 0;
}

void VOR_AddressOutliner::showPicker() {
  if (!pickerPane_) return;
  // The dialog is built on first use under the nearest enclosing shell, then kept and shown again
  // until the outliner is destroyed.
  if (!picker_) {
    Widget shell = mainWidget();
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    picker_ = new VOR_ABComplPickerDlg(shell ? shell : mainWidget(), "CompletionPickerDlg", completionContext_,
                                       pickerPane_, PickerResult, this);
  }
  // Keeps typed_ up to date for pickerClosed, which puts it back on cancel. With an inline
  // proposal showing, typed_ already is the text without that proposal.
  if (phase_ != 2) {
    // Resolving the text the field holds: completion lines for its token.
    char* text = XmTextFieldGetString(addressField_);
    typed_ = inline_ ? typed_ : std::string(text ? text : "");
    XtFree(text);
  }
  picker_->show(1);
}

void VOR_AddressOutliner::PickerResult(void* closure, AB_NameCompletionCookie* cookie) {
  static_cast<VOR_AddressOutliner*>(closure)->pickerClosed(cookie);
}

// A cookie is the choice for the current token and becomes owned by results_; remaining tokens are
// then resolved before the commit. Null means that the picker was cancelled.
void VOR_AddressOutliner::pickerClosed(AB_NameCompletionCookie* cookie) {
  lastCount_ = -1;
  pending_ = 0;
  if (cookie) {
    results_.push_back(cookie);
    if (nextToken_ < tokens_.size()) {
      phase_ = 2;
      nextToken();
      return;
    }
    commitMatches();
    runDeferred();
    return;
  }
  // Cancel: what was typed stays, and the field keeps the focus.
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  phase_ = 0;
  commitWaiting_ = false;
  commitMode_ = 0;
  inline_ = false;
  setFieldQuietly(addressField_, typed_.c_str());
  XmTextFieldSetInsertionPosition(addressField_, XmTextFieldGetLastPosition(addressField_));
  XmProcessTraversal(addressField_, XmTRAVERSE_CURRENT);
  // The restored text is not in the row yet, so it has to count as edited for the next commit to
  // store it. The deferred action is dropped because the commit it was waiting for has been given
  // up.
  edited_ = true;
  deferred_ = nullptr;
}

void VOR_AddressOutliner::runDeferred() {
  VOR_DeferredAction* action = deferred_;
  // Cleared before the call, so the action can itself begin a commit with a new deferred action
  // without that one being wiped afterwards.
  deferred_ = nullptr;
  if (committing_) return;
  if (action && action->callback) action->callback(action->closure, action);
}

// A timer that is already running may stay, because timerWork checks completionOn_ before it looks
// anything up.
void VOR_AddressOutliner::setCompletionOn(bool on) {
  completionOn_ = on;
  if (!on && searching_ && pickerPane_) {
    AB_StopNameCompletion(pickerPane_);
    searching_ = false;
  }
}

void VOR_AddressOutliner::ActivateCallback(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  // Mode 1 tells commitMatches to open a fresh row after the last one. In the branches below that
  // return early, the commit is completed by commitMatches and not by the code at the end.
  self->commitMode_ = 1;
  if (self->pending_ != 0 || self->searching_) {
    self->commitWaiting_ = true;
    int pending = self->pending_;
    if (pending == 3) {
      if (self->timer_) XtRemoveTimeOut(self->timer_);
      self->timer_ = 0;
      self->pending_ = 0;
      self->timerWork();
      return;
    }
    if (pending == 2) {
      self->commitMatches();
      return;
    }
    if (pending == 1) {
      self->showPicker();
      return;
    }
  }
  // Remembered because finishEditing can move the editor to another row.
  int row = self->row_;
  self->finishEditing(nullptr);
  self->commitMode_ = 0;
  bool content = false;
  self->view_->rowHasContent(row, &content);
  if (row == self->view_->rowCount() - 1 && content) {
    self->view_->insertRowAfter(row);
    self->rowsChanged();
  }
  // Enter in row 0 of two rows moves to row 1; in the last row a new one has just been added to
  // move to. An empty row keeps the editor where it is.
  if (content) self->goToCell(row + 1, 3, false);
}

// A sole row is blanked and set back to To: instead of being removed. With several rows the last
// one is refused by removeRow, and nothing happens.
void VOR_AddressOutliner::deleteRow(int row) {
  if (view_->rowCount() <= 1) {
    view_->setRowAddress(0, nullptr);
    view_->releaseRowEntry(0);
    view_->setRowType(0, VOR_AddrTo);
    edited_ = false;
    rowsChanged();
    goToCell(0, 3, false);
    return;
  }
  if (view_->removeRow(row)) {
    // The field still holds the deleted row's text, which must not be taken for an edit of the row
    // that moves into its place.
    edited_ = false;
    rowsChanged();
    goToCell(std::min(row, view_->rowCount() - 1), column_, false);
    XmTextFieldSetInsertionPosition(addressField_, 0);
  }
}

// Sets the current row's type from its label and is shared by the letter keys, the arrow keys and
// the type menu. An unknown label changes nothing. The type field is updated only while it is the
// open editor; otherwise the grid cell shows the change.
void VOR_AddressOutliner::keyIn(const char* label) {
  uint32_t bit = VOR_AddressTypeBit(label);
  if (!bit) return;
  view_->setRowType(row_, bit);
  rowsChanged();
  Widget field = column_ == 1 ? typeField_ : nullptr;
  if (field) {
    setFieldQuietly(field, VOR_AddressTypeLabel(bit));
    XmTextFieldSetSelection(field, 0, XmTextFieldGetLastPosition(field), CurrentTime);
  }
}

void VOR_AddressOutliner::traverse(const char* key, XEvent* event) {
  int rows = view_->rowCount();
  if (column_ == 3) {
    XmTextPosition pos = XmTextFieldGetInsertionPosition(addressField_);
    XmTextPosition last = XmTextFieldGetLastPosition(addressField_);
    if (Is(key, "DELETE")) {
      // The translations give this key to TableTraverse, so the text field's own deletion has to
      // be called by name. It applies while there is text; in an empty field the key deletes the
      // row.
      if (last > 0) XtCallActionProc(addressField_, "delete-next-character", event, nullptr, 0);
      else deleteRow(row_);
    } else if (Is(key, "BACKSPACE")) {
      if (last > 0 || pos > 0) {
        XtCallActionProc(addressField_, "delete-previous-character", event, nullptr, 0);
      } else if (rows <= 1) {
        deleteRow(row_);
      } else {
        int previous = std::max(0, row_ - 1);
        // The last row is not removed, just left. With three rows, BackSpace in an empty row 1
        // removes it and goes to row 0, while in an empty row 2 it only goes to row 1.
        if (row_ < rows - 1) view_->removeRow(row_);
        rowsChanged();
        edited_ = false;
        goToCell(previous, 3, false);
      }
    } else if (Is(key, "HOME")) {
      XmTextFieldSetInsertionPosition(addressField_, 0);
    } else if (Is(key, "END")) {
      XmTextFieldSetInsertionPosition(addressField_, last);
    } else if (Is(key, "UP")) {
      goToCell(std::max(0, row_ - 1), 3, true);
    } else if (Is(key, "DOWN")) {
      goToCell(std::min(rows - 1, row_ + 1), 3, true);
    } else if (Is(key, "LEFT")) {
      // The cursor leaves the cell only in phase 0. While a completion is under way it stays at
      // the edge, because changing cells would discard the results.
      if (pos == 0 && phase_ == 0) goToCell(row_, 1, true);
      else XmTextFieldSetInsertionPosition(addressField_, pos > 0 ? pos - 1 : 0);
    } else if (Is(key, "RIGHT")) {
      if (pos < last) XmTextFieldSetInsertionPosition(addressField_, pos + 1);
      else if (phase_ == 0) goToCell(row_ < rows - 1 ? row_ + 1 : row_, row_ < rows - 1 ? 1 : 3, true);
    } else if (Is(key, "NEXT")) {
      commitMode_ = 2;
      // A negative result means the commit is still waiting for a lookup or the picker. The editor
      // must stay put; commitMatches moves the focus on later, using the mode set above.
      if (finishEditing(nullptr) < 0) return;
      commitMode_ = 0;
      if (row_ >= rows - 1) {
        if (XtIsManaged(addressField_)) XtUnmanageChild(addressField_);
        if (VOR_Component* top = topComponent()) top->broadcast("VOR_AddressOutliner::tabNext");
      } else {
        goToCell(row_ + 1, 1, false);
      }
    } else if (Is(key, "PREVIOUS")) {
      goToCell(row_, 1, true);
    }
    return;
  }
  // The type cell.
  int index = view_->rowTypeIndex(row_);
  if (Is(key, "UP") || Is(key, "DOWN")) {
    // UP adds 5 instead of subtracting 1, which keeps the remainder from going negative: from To:
    // at 0 it reaches Followup-To: at 5, and DOWN from 5 returns to 0. An unknown type starts at
    // To:.
    int step = Is(key, "UP") ? kTypeCount - 1 : 1;
    int next = index >= kTypeCount ? 0 : (index + step) % kTypeCount;
    keyIn(kTypes[next].label);
  } else if (Is(key, "HOME")) {
    goToCell(0, 1, true);
  } else if (Is(key, "END")) {
    goToCell(rows - 1, 3, true);
  } else if (Is(key, "RIGHT") || Is(key, "NEXT")) {
    goToCell(row_, 3, true);
    // Coming from the type cell the cursor belongs at the start of the address, whereas goToCell
    // has put it at the end.
    XmTextFieldSetInsertionPosition(addressField_, 0);
  } else if (Is(key, "PREVIOUS")) {
    if (row_ == 0) {
      if (VOR_Component* top = topComponent()) top->broadcast("VOR_AddressOutliner::tabPrev");
    } else {
      goToCell(row_ - 1, 3, true);
    }
  } else if (Is(key, "DELETE")) {
    deleteRow(row_);
  }
}

// After tabbing out of the last row or scrolling, neither field is managed, so the editor is
// reopened at the remembered cell.
void VOR_AddressOutliner::focusEditor() {
  if (XtIsManaged(addressField_)) XmProcessTraversal(addressField_, XmTRAVERSE_CURRENT);
  else if (XtIsManaged(typeField_)) XmProcessTraversal(typeField_, XmTRAVERSE_CURRENT);
  else goToCell(row_, column_, false);
}

void VOR_AddressOutliner::setupKeyboard() {
  int rows = view_->rowCount();
  bool found = false;
  for (int i = 0; i < rows; ++i) {
    const AddressRow* r = view_->rowAt(i);
    const char* label = r ? VOR_AddressTypeLabel(r->type) : nullptr;
    if (Is(label, "To:") || Is(label, "Newsgroup:")) found = true;
  }
  // The editor opens on the last row's address. If there are no rows yet, goToCell creates the
  // first one.
  row_ = std::max(0, rows - 1);
  if (!found || rows > 0) goToCell(row_, 3, false);
}

void VOR_AddressOutliner::AddressFocusCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  if (VOR_Component* top = self->topComponent()) top->broadcast("VOR_AddressOutliner::textFocusIn", w);
}

void VOR_AddressOutliner::TypeFocusCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  if (VOR_Component* top = self->topComponent()) top->broadcast("VOR_AddressOutliner::typeFocusIn", w);
}

// A Button 1 press in columns 0 and 1 opens the type cell and its menu. A press on an address does
// nothing yet; the release moves the editor there, committing the previous cell.
void VOR_AddressOutliner::GridEvents(Widget w, XtPointer closure, XEvent* event, Boolean* dispatch) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  if (event->type == ButtonPress && event->xbutton.button == Button3) {
    *dispatch = False;
    return;
  }
  if (event->type == ButtonPress && event->xbutton.button == Button1) {
    unsigned char type = 0;
    int row = -1, column = -1;
    // The grid shows at least one line even when the view has no rows, so a hit on a content line
    // still has to be checked against the view's row count.
    if (VorGridXYToCell(w, event->xbutton.x, event->xbutton.y, &type, &row, &column) && type == VorGRID_CONTENT &&
        row < self->view_->rowCount() && column <= 1) {
      self->goToCell(row, 1, true);
      self->showTypeMenu(event);
    }
    return;
  }
  if (event->type == ButtonRelease) {
    unsigned char type = 0;
    int row = -1, column = -1;
    if (VorGridXYToCell(w, event->xbutton.x, event->xbutton.y, &type, &row, &column) && type == VorGRID_CONTENT &&
        row < self->view_->rowCount())
      self->goToCell(row, column <= 1 ? 1 : 3, true);
  } else if (event->type == EnterNotify) {
    // The pointer passing over the grid shows its editor again; it does not
    // pull the keyboard focus back from the subject or the body that Tab
    // moved it to.
    if (!XtIsManaged(self->addressField_) && !XtIsManaged(self->typeField_))
      self->goToCell(self->row_, self->column_, false, false);
  }
}

// The menu has to exist before the press that posts it, with Button 1 as
// its post button: the toolkit keeps a posted menu up through the click's
// release only when it saw that press as the menu's own; otherwise it takes
// the release for the end of a drag and closes the menu again.
void VOR_AddressOutliner::makeTypeMenu() {
  if (typeMenu_) return;
  Arg args[] = {{const_cast<char*>(XmNmenuPost), reinterpret_cast<XtArgVal>("<Btn1Down>")}};
  typeMenu_ = XmCreatePopupMenu(mainWidget(), const_cast<char*>("AddressOutlinerPopup"), args, XtNumber(args));
  for (int i = 0; i < kTypeCount; ++i) {
    XmString label = XmStringCreateLocalized(const_cast<char*>(VOR_AddressTypeLabel(kTypes[i].bit)));
    // The item's user data is its index in kTypes, which TypeChosen reads back to find the type.
    Widget item = XtVaCreateManagedWidget("PopupItem", xmPushButtonGadgetClass, typeMenu_, XmNlabelString, label,
                                          XmNuserData, static_cast<intptr_t>(i), nullptr);
    XmStringFree(label);
    XtAddCallback(item, XmNactivateCallback, TypeChosen, this);
  }
  // The toolkit grabs the post button on the grid for the menu, which would
  // take every press inside the grid from the address and type fields; the
  // presses that post the menu land on the grid itself without it.
  XtUngrabButton(mainWidget(), Button1, AnyModifier);
}

void VOR_AddressOutliner::showTypeMenu(XEvent* event) {
  Widget grid = mainWidget();
  makeTypeMenu();
  // Just below the type cell.
  XRectangle rect{};
  // A copy of the event is changed to carry the wanted root position, because XmMenuPosition
  // places the menu from the event's coordinates. If the cell has no rectangle, the menu appears
  // at the pointer.
  XButtonPressedEvent at = event->xbutton;
  if (VorGridCellRect(grid, VorGRID_CONTENT, row_, 1, &rect)) {
    Position x = 0, y = 0;
    XtTranslateCoords(grid, rect.x, static_cast<Position>(rect.y + rect.height), &x, &y);
    at.x_root = x;
    at.y_root = y;
  }
  XmMenuPosition(typeMenu_, &at);
  XtManageChild(typeMenu_);
}

void VOR_AddressOutliner::TypeChosen(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  const auto index = static_cast<int>(reinterpret_cast<intptr_t>(data));
  if (self->typeMenu_) XtUnmanageChild(self->typeMenu_);
  // The type goes to the current row, which is the clicked one because GridEvents moved the editor
  // there before posting the menu.
  if (index >= 0 && index < kTypeCount) self->keyIn(VOR_AddressTypeLabel(kTypes[index].bit));
}

// The address column takes the width the grid gains or loses, so that the
// address field widens with the window.
void VOR_AddressOutliner::ResizeCallback(Widget grid, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  auto* cb = static_cast<VorGridCallbackStruct*>(call);
  if (!cb || cb->reason != VorCR_RESIZE_GRID || VorGridColumnCount(grid) < 4) return;
  Dimension shadow = 0;
  Widget bar = nullptr;
  XtVaGetValues(grid, XmNshadowThickness, &shadow, XmNgridVerticalScrollBar, &bar, nullptr);
  // Room is what the other columns leave over. A grid 400 wide with a shadow of 2, a 15 pixel
  // scroll bar and columns 0 to 2 taking 125 in total leaves 400 - 4 - 15 - 125 = 256 for the
  // address.
  int room = grid->core.width - 2 * shadow - (bar && XtIsManaged(bar) ? bar->core.width : 0);
  for (int column = 0; column < 3; ++column) room -= VorGridColumnPixelWidth(grid, column);
  const int minimum = 60;
  if (room < minimum) room = minimum;
  if (room == VorGridColumnPixelWidth(grid, 3)) return;
  VorGridSetColumnWidth(grid, 3, room, VorGRID_CONSTANT);
  // The field is a separate widget laid over the cell and does not follow the column's width by
  // itself.
  if (XtIsManaged(self->addressField_)) self->placeField(self->addressField_);
}

// The field would stay at its old pixel position while the cells move beneath it, so its text is
// committed and it is hidden. row_ and column_ are kept, and focusEditor or the pointer entering
// the grid brings the editor back.
void VOR_AddressOutliner::ScrollCallback(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_AddressOutliner*>(closure);
  if (!XtIsManaged(self->addressField_)) return;
  self->finishEditing(nullptr);
  self->setFieldQuietly(self->addressField_, "");
  XtUnmanageChild(self->addressField_);
}

void VOR_AddressOutliner::RealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_AddressOutliner*>(self)->setupKeyboard();
}

void VOR_AddressOutliner::BeforeSubjectHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_AddressOutliner*>(self)->focusEditor();
}

// Lets a text field outside the address grid handle TableTraverse through its own handler. A
// second claim for the same field replaces the first, and a null field or handler is ignored. The
// actions are registered here too, since no outliner need exist yet.
void VOR_ClaimTableTraverse(Widget field, VOR_TableTraverseHandler handler, void* closure) {
  if (!field || !handler) return;
  AddActions(field);
  Claims()[field] = TraverseClaim{handler, closure};
  XtAddCallback(
      field, XmNdestroyCallback, [](Widget w, XtPointer, XtPointer) { Claims().erase(w); }, nullptr);
}
