// The composition window's address tab: VOR_AddressFolderView owns the
// rows (one recipient or newsgroup each, with its address type) and writes
// them into the composition pane's address headers; VOR_AddressOutliner is
// the grid the rows show in, with a type field and an address field laid
// over the current cell, the keyboard traversal, and name completion
// through an address-book picker pane (inline while typing, the picker
// dialog for ambiguous names). Main thread only: completion and pane
// notices arrive there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xmail/xmview.h"

struct AB_NameCompletionCookie;
class VOR_ABComplPickerDlg;
class VOR_AddressOutliner;

// Address type bits of the composition fields, in type order.
enum : uint32_t {
  VOR_AddrTo = 4,
  VOR_AddrCc = 8,
  VOR_AddrBcc = 16,
  VOR_AddrReplyTo = 2,
  VOR_AddrNewsgroup = 64,
  VOR_AddrFollowupTo = 128,
};
// The label of a type bit ("To:" ...), null for another bit; the bit of a
// label, 0 for a text that is none of the six; the type order index (0-5,
// 6 for none).
const char* VOR_AddressTypeLabel(uint32_t bit);
uint32_t VOR_AddressTypeBit(const char* label);
int VOR_AddressTypeIndex(uint32_t bit);
bool VOR_AddressTypeIsNews(uint32_t bit);

struct AddressRow {
  uint32_t type = VOR_AddrTo;
  std::string text;
  int status = 0;  // 0 address, 1 mailing list, 2 newsgroup
  AB_NameCompletionCookie* cookie = nullptr;
};

// A recipient the addressing dialog or a drop hands to the rows, and the
// rows hand out: exchange code 0 To, 1 Cc, 2 Bcc, 3 Reply-To, 4
// Followup-To, 5 Newsgroup (any other To); entry kind 36 plain, 37 a
// mailing list (another leaves the row's status). The cookie is owned.
struct AddressExchangeEntry {
  int type = 0;
  std::string address;
  int entryKind = 36;
  AB_NameCompletionCookie* cookie = nullptr;
  void* container = nullptr;  // the dialog's address book (not read here)
  uint32_t entryId = static_cast<uint32_t>(-1);
};
// Releases the entries' cookies and empties the list.
void VOR_FreeAddressExchange(std::vector<AddressExchangeEntry>* entries);
// The exchange code of a type bit and the bit of a code.
int VOR_AddressExchangeCode(uint32_t bit);
uint32_t VOR_AddressExchangeBit(int code);

class VOR_AddressFolderView;
// Opens the addressing dialog over the view's rows (the address-book
// windows install it; "Select Addresses..." is off until then).
extern void (*VOR_OpenAddressingHook)(VOR_AddressFolderView* view);

// What a commit runs once a completion that held it up has ended.
struct VOR_DeferredAction {
  void (*callback)(void* closure, VOR_DeferredAction* action);
  void* closure;
};

class VOR_AddressFolderView : public VOR_MNView {
 public:
  VOR_AddressFolderView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane, ViewContext* context);
  ~VOR_AddressFolderView() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;

  void createWidgets(Widget parentForm);
  int rowCount() const { return static_cast<int>(rows_.size()); }
  // 1 done; 0 while a completion still runs (the action runs once it ends).
  int commitToPane(VOR_DeferredAction* deferred);
  void loadRowsFromPane();
  // The rows with text, committed first; the cookies are copies.
  std::vector<AddressExchangeEntry> exportRows();
  // Replaces the rows with the entries (ownership passes).
  void importRows(std::vector<AddressExchangeEntry>&& entries);

  // Row editing (rows from 0).
  void setRowType(int row, uint32_t bit);
  int setRowAddress(int row, const char* text);
  int removeRow(int row);
  int rowHasContent(int row, bool* flag);
  void insertRowAfter(int row);
  void releaseRowEntry(int row);
  void storeCompletions(int row, int count, AB_NameCompletionCookie** results, bool addEmptyRow);
  char* rowText(int row, int column);
  int rowTypeIndex(int row);
  const AddressRow* rowAt(int row) const;

  VOR_AddressOutliner* outliner() const { return outliner_; }
  void focus();

 private:
  void freeRow(AddressRow& row);
  static void FocusHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  std::vector<AddressRow> rows_;
  int current_ = -1;
  Widget form_ = nullptr;
  VOR_AddressOutliner* outliner_ = nullptr;
};

class VOR_AddressOutliner : public VOR_Component {
 public:
  VOR_AddressOutliner(const char* name, VOR_AddressFolderView* view, Widget parent);
  ~VOR_AddressOutliner() override;

  Widget grid() const { return mainWidget(); }
  Widget typeField() const { return typeField_; }
  Widget addressField() const { return addressField_; }
  int currentRow() const { return row_; }
  int currentColumn() const { return column_; }
  bool timerPending() const { return timer_ != 0; }
  bool completionOn() const { return completionOn_; }
  void setCompletionOn(bool on);
  VOR_ABComplPickerDlg* picker() const { return picker_; }
  // The type menu a press on a row's type shows (made with the grid).
  Widget typeMenu() const { return typeMenu_; }

  // Rows changed in the view: the grid's rows and texts follow.
  void rowsChanged();
  // Puts the editor on a cell (1 type, 3 address), finishing the edit first.
  // takeFocus false only shows the cell's editor, leaving the keyboard focus
  // where it is.
  void goToCell(int row, int column, bool finishFirst, bool takeFocus = true);
  // Stores the field into its row: the row count, or -1 while a completion
  // keeps the commit waiting (the deferred action runs when it ends).
  int finishEditing(VOR_DeferredAction* deferred);
  void showPicker();
  void focusEditor();
  void setupKeyboard();

  // Keyboard actions (the Xt actions call these).
  void traverse(const char* key, XEvent* event);
  void keyIn(const char* label);

 private:
  void resetCompletion();
  void startCompletion(bool resolving);
  void nextToken();
  void completionReported(AB_NameCompletionCookie* cookie, int32_t count);
  void typingDone();
  void commitMatches();
  void pickerClosed(AB_NameCompletionCookie* cookie);
  void runDeferred();
  void deleteRow(int row);
  void placeField(Widget field);
  void setFieldQuietly(Widget field, const char* text);
  bool rowIsNews(int row);
  void timerWork();

  static void TimerFired(XtPointer closure, XtIntervalId*);
  static int CompletionCallback(AB_NameCompletionCookie* cookie, int32_t count, bool done, void* data);
  static void PickerResult(void* closure, AB_NameCompletionCookie* cookie);
  static void ModifyCallback(Widget, XtPointer closure, XtPointer call);
  static void ActivateCallback(Widget, XtPointer closure, XtPointer);
  static void AddressFocusCallback(Widget w, XtPointer closure, XtPointer);
  static void TypeFocusCallback(Widget w, XtPointer closure, XtPointer);
  static void GridEvents(Widget, XtPointer closure, XEvent* event, Boolean*);
  static void TypeChosen(Widget w, XtPointer closure, XtPointer);
  void makeTypeMenu();
  void showTypeMenu(XEvent* event);
  static void ScrollCallback(Widget, XtPointer closure, XtPointer);
  static void ResizeCallback(Widget grid, XtPointer closure, XtPointer call);
  static void RealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void BeforeSubjectHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  VOR_AddressFolderView* view_;
  Widget typeField_ = nullptr;
  Widget addressField_ = nullptr;
  Widget typeMenu_ = nullptr;
  int row_ = 0;
  int column_ = 3;
  bool quiet_ = false;  // the next modify is the program's own
  bool edited_ = false;

  // Completion.
  bool completionOn_ = true;
  bool showPickerForMany_ = true;
  int32_t delay_ = 650;
  XtIntervalId timer_ = 0;
  ViewContext* completionContext_ = nullptr;
  MSG_Pane* pickerPane_ = nullptr;
  VOR_ABComplPickerDlg* picker_ = nullptr;
  int phase_ = 0;       // 0 idle, 1 completing while typing, 2 resolving
  int pending_ = 0;     // 0 none, 1 ambiguous (picker), 2 resolved, 3 timer pending, 4 ambiguous (no picker)
  int commitMode_ = 0;  // 0 none, 1 Return, 2 traversal
  bool searching_ = false;
  std::string typed_;
  std::vector<std::string> tokens_;
  size_t nextToken_ = 0;
  std::string token_;
  std::vector<AB_NameCompletionCookie*> results_;
  int32_t lastCount_ = -1;
  bool inline_ = false;
  bool commitWaiting_ = false;
  bool committing_ = false;  // inside finishEditing's own completion
  VOR_DeferredAction* deferred_ = nullptr;
};

// "TableTraverse" serves the address grid's fields and any other text field
// that claims it here: the handler gets the action's first argument ("" for
// none). The claim ends when the field is destroyed. Main thread only.
using VOR_TableTraverseHandler = void (*)(Widget field, const char* argument, XEvent* event, void* closure);
void VOR_ClaimTableTraverse(Widget field, VOR_TableTraverseHandler handler, void* closure);

// Splits a typed address list at commas outside double quotes, comments,
// angle brackets and groups (a leading comma does not split); blank tokens
// are dropped.
std::vector<std::string> VOR_SplitAddressTokens(const char* text);
