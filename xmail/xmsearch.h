// The search window: one to five rules over one folder (with its subfolders
// when the options say so) or one newsgroup, the hits in a list that opens,
// moves, copies and deletes them. VOR_MNSearchFrame holds one
// VOR_MNSearchView on a search pane; each rule is a VOR_SearchRuleView row
// of attribute, operator and value; "Options..." runs VOR_AdvSearchDialog.
// One search window per process. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"
#include "xframe/frame.h"
#include "xmail/xmlistview.h"

class MSG_FolderInfo;
class VOR_FolderDropdown;
class VOR_FolderMenu;
class VOR_PopupMenu;
struct MSG_SearchTermValue;
struct MSG_SearchMenuItem;

class VOR_SearchRuleView : public VOR_MNView {
 public:
  // Value kinds of the back end.
  enum { kText = 0, kDate = 1, kMenu = 2, kNumber = 3 };

  VOR_SearchRuleView(VOR_Component* topComponent, Widget parent, VOR_View* owner, ViewContext* context, MSG_Pane* pane,
                     MSG_FolderInfo* scope, int32_t scopeKind, uint16_t initialPosition);
  ~VOR_SearchRuleView() override;

  // The rule as a term; false when the date does not parse. A text value
  // is a new string (freeValue set) the caller frees; header gets the
  // custom header's name (at most 159 characters).
  bool getTerm(int32_t* attribute, int32_t* op, MSG_SearchTermValue* value, char header[160], bool* freeValue);
  // Today in a date field, an empty text field.
  void clearValue();
  virtual void focusValue();
  virtual void scopeChanged(MSG_FolderInfo* folder);

  // Picks an entry as a click would (positions count from 0).
  void chooseAttribute(int position);
  void chooseOperator(int position);
  void chooseMenuValue(int position);
  int32_t attribute() const { return attribute_; }
  int32_t op() const { return operator_; }
  int32_t valueKind() const { return valueKind_; }
  uint16_t initialPosition() const { return initialPosition_; }
  int attributeCount() const { return attributeCount_; }
  Widget valueWidget() const { return value_; }
  Widget textField() const { return text_; }
  Widget dateField() const { return dateText_; }
  Widget attributeMenu() const { return attrOpt_; }
  Widget operatorMenu() const { return opOpt_; }
  int rowHeight();

  // Broadcast from the top component when Return is pressed in a value.
  static const char* activateSearch;

 private:
  void build();
  void destroyWidgets();
  void fillAttributes();
  void fillOperators();
  void showValue();
  void attributeChosen(int32_t code, const char* label);
  static void AttrCallback(Widget w, XtPointer closure, XtPointer);
  static void OpCallback(Widget w, XtPointer closure, XtPointer);
  static void MenuValueCallback(Widget w, XtPointer closure, XtPointer);
  static void EditHeadersCallback(Widget w, XtPointer closure, XtPointer);
  static void ActivateCallback(Widget, XtPointer closure, XtPointer);
  static void ScopeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder);
  static void RealizedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  Widget parent_;
  Widget rulesForm_ = nullptr;
  Widget first_ = nullptr, colon_ = nullptr;
  Widget attrOpt_ = nullptr, attrMenu_ = nullptr;
  Widget opOpt_ = nullptr, opMenu_ = nullptr;
  Widget value_ = nullptr;
  Widget text_ = nullptr;
  Widget date_ = nullptr, dateText_ = nullptr;
  Widget menuValue_ = nullptr, menuPulldown_ = nullptr;
  int32_t scopeKind_;
  int32_t attribute_ = -1;
  int32_t operator_ = 0;
  int32_t valueKind_ = kText;
  uint16_t menuChoice_ = 0;
  uint16_t initialPosition_;
  int attributeCount_ = 0;
  char header_[160] = "";
  MSG_FolderInfo* scope_;
};

class VOR_MNSearchView : public VOR_MNListView {
 public:
  VOR_MNSearchView(VOR_Component* topComponent, Widget parent, VOR_Frame* frame, ViewContext* context, MSG_Pane* pane,
                   MSG_FolderInfo* scope, bool resultButtons);
  ~VOR_MNSearchView() override;

  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;

  // Outlinable.
  void* rowKey(int row) override;
  int rowForKey(void* key) override;
  const char* columnName(int column) override;
  const char* columnHeaderText(int column) override;
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override;
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override;
  int cellStyle(int) override { return 0; }
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int) override { return nullptr; }
  void releaseRow() override;
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData*) override {}

  virtual void layoutRules();
  virtual void resultSelectionChanged(bool) {}
  virtual void searchFinished();
  virtual void activateSearch();
  virtual void addScopes();
  virtual void sortByColumn(int column);
  virtual void selectRow(int row);
  virtual void openResult(int row);
  virtual void showOptions();
  virtual void closeSearch();
  virtual void scopeChosen(MSG_FolderInfo* folder);
  void more();
  void fewer();
  void clear();
  void setMatchAll(bool all);

  int ruleCount() const { return static_cast<int>(rules_.size()); }
  VOR_SearchRuleView* rule(int i) const { return i >= 0 && i < ruleCount() ? rules_[i] : nullptr; }
  MSG_FolderInfo* scope() const { return scope_; }
  int32_t scopeKind() const { return scopeKind_; }
  bool stopShown() const { return stopShown_; }
  bool resultShown() const { return resultShown_; }
  VOR_FolderDropdown* picker() const { return picker_; }
  Widget searchButton() const { return searchBtn_; }
  Widget moreButton() const { return moreBtn_; }
  Widget fewerButton() const { return lessBtn_; }
  Widget clearButton() const { return newBtn_; }
  Widget optionsButton() const { return miscBtn_; }
  Widget openFolderButton() const { return goToFolder_; }
  Widget deleteButton() const { return deleteMsg_; }
  Widget fileButton() const { return fileMsg_; }

  static const char* CloseSearch;
  static const char* scopeChangedNotice;

 private:
  void createScopeHeader(Widget parent);
  void createButtonColumn(Widget parent);
  void createResultArea();
  void showResult(bool shown);
  void growWindow(int delta);
  void clearResults();
  void setSearchState(bool search);
  void updateResultButtons();
  bool selectedHitsHaveFolders();
  bool mailScope() const { return scopeKind_ == 0; }
  void selection(std::vector<int32_t>* lines);
  void showPopup(VOR_CommandRequest* request);
  static void ButtonCallback(Widget w, XtPointer closure, XtPointer);
  static void MatchCallback(Widget w, XtPointer closure, XtPointer);
  static void FinishedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void ActivateHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void PickedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder);

  VOR_Frame* frame_;
  Widget form_ = nullptr;
  Widget content_ = nullptr;
  Widget header_ = nullptr;
  Widget searchRC_ = nullptr;
  Widget searchBtn_ = nullptr, newBtn_ = nullptr, miscBtn_ = nullptr, closeBtn_ = nullptr;
  Widget moreLess_ = nullptr;
  Widget ruleContent_ = nullptr;
  Widget groupRC_ = nullptr, moreBtn_ = nullptr, lessBtn_ = nullptr;
  Widget allAny_ = nullptr, matchAll_ = nullptr, matchAny_ = nullptr;
  Widget result_ = nullptr;
  Widget goToFolder_ = nullptr, fileMsg_ = nullptr, deleteMsg_ = nullptr;
  // The rows in display order; kept apart from the subviews, which answer
  // commands.
  std::vector<VOR_SearchRuleView*> rules_;
  VOR_FolderDropdown* picker_ = nullptr;
  VOR_FolderMenu* fileMenu_ = nullptr;
  VOR_PopupMenu* popup_ = nullptr;
  bool frameMade_ = false;
  bool matchAll_on_ = true;
  bool stopShown_ = false;
  bool resultShown_ = false;
  bool resultButtons_;
  int32_t scopeKind_ = 0;
  MSG_FolderInfo* scope_ = nullptr;
  int acquired_ = -1;
  char cell_[256] = "";
};

class VOR_MNSearchFrame : public VOR_Frame {
 public:
  VOR_MNSearchFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* scope);
  ~VOR_MNSearchFrame() override;
  VOR_MNSearchView* searchView() const { return view_; }
  static VOR_MNSearchFrame* current() { return current_; }

 private:
  static void CloseHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  VOR_MNSearchView* view_ = nullptr;
  static VOR_MNSearchFrame* current_;
};

// "advancedSearch": the two search preferences, "mailnews.searchSubFolders"
// and "mailnews.searchServer". run answers 1 for OK (both written), 0.
class VOR_AdvSearchDialog : public VOR_Dialog {
 public:
  explicit VOR_AdvSearchDialog(Widget parent);
  ~VOR_AdvSearchDialog() override;
  int run();
  void answer(bool ok);
  static VOR_AdvSearchDialog* running() { return running_; }
  Widget subfolderToggle() const { return subfolders_; }
  Widget localToggle() const { return local_; }
  Widget serverToggle() const { return server_; }

 private:
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void Gone(Widget, XtPointer closure, XtPointer);
  Widget subfolders_ = nullptr, local_ = nullptr, server_ = nullptr;
  bool finished_ = false, ok_answer_ = false, gone_ = false;
  static VOR_AdvSearchDialog* running_;
};

// Opens the search window over the folder (or reuses the one open, which
// then takes the folder as its scope); the window's context.
ViewContext* fe_OpenSearchWindow(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder);
