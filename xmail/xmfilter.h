// The "Message Filters" dialog (VOR_MailFilterDlg over VOR_MailFilterView):
// the ordered filter list of one mail or news folder, reordered, turned on
// and off, created, edited and deleted, saved by the back end at OK. The
// rules of one filter are edited in "Filter Rules" (VOR_MailFilterRulesDlg
// over VOR_MailFilterRulesView), which tells the list dialog through
// listChanged. Deleted filters leave the list at once but are destroyed
// only at OK, so that Cancel loses nothing. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"
#include "xmail/xmlistview.h"

// Declares two pairs of view and dialog, one for a list of filters and one for the conditions and
// action of a single filter. The list view answers the outliner's row and cell queries from a
// MSG_FilterList and takes the button commands. The editor view keeps its choices in plain fields
// and a fixed array of condition rows until applyFilter is called. Both work on a MSG_FilterList
// by pointer, and a filter index links them: -1 stands for a new filter, another value for an
// existing row. Each dialog class also has a static pointer to a current instance.
class MSG_Filter;
class MSG_FilterList;
class MSG_FolderInfo;
class VOR_FolderDropdown;
class VOR_MailFilterDlg;

class VOR_MailFilterView : public VOR_MNListView {
 public:
  VOR_MailFilterView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context,
                     MSG_Pane* pane);
  ~VOR_MailFilterView() override;

  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;

  void* rowKey(int row) override;
  int rowForKey(void* key) override;
  const char* columnName(int column) override;
  const char* columnHeaderText(int column) override { return columnName(column); }
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  // Starts a row query. cellText, cellStyle and treeInfo take no row number, so they can only
  // speak of the row acquired last: acquireRow(3), then cellText(0) and cellText(1) for row 3,
  // then releaseRow. cellTipText stands outside this sequence because it is given its row.
  void* acquireRow(int row) override;
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override;
  int cellStyle(int) override { return 0; }
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int) override { return nullptr; }
  // Back to -1, which no row can have, so a row number from an earlier query does not linger.
  void releaseRow() override { acquired_ = -1; }
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData*) override {}
  const char* cellTipText(int row, int column) override;

  virtual int32_t okPressed();
  virtual void cancelPressed();
  virtual void rowDoubleClicked(int row);
  virtual void moveFilterUp();
  virtual void moveFilterDown();
  virtual void newFilterPressed();
  virtual void editFilterPressed();
  virtual void deleteFilter();
  virtual void logToggled(bool on);
  virtual void viewLogPressed();
  virtual void filtersOnServer() {}
  virtual void updateButtons();
  virtual void folderChosen(MSG_FolderInfo* folder);
  // The rules editor's answer: -1 a filter added, else the row changed.
  void listChanged(int32_t index);

  MSG_FilterList* list() const { return list_; }
  MSG_FolderInfo* folder() const { return folder_; }
  int32_t filterCount() const;
  // Counts the filters taken off the list in this session but still awaiting destruction; 0 when
  // nothing has been deleted. The cast turns the vector's unsigned size into the int that callers
  // use.
  int deletedCount() const { return static_cast<int>(deleted_.size()); }
  bool logging() const { return logging_; }
  VOR_FolderDropdown* picker() const { return picker_; }
  Widget upButton() const { return up_; }
  Widget downButton() const { return down_; }
  Widget editButton() const { return edit_; }
  Widget deleteButton() const { return delete_; }
  Widget newButton() const { return new_; }
  Widget logButton() const { return log_; }
  Widget description() const { return text_; }

 private:
  void openList(MSG_FolderInfo* folder);
  void refresh();
  int firstSelected() const;
  // Static because Xt calls a plain function pointer without an object; whatever instance the
  // handler needs has to come through closure.
  static void ButtonCallback(Widget w, XtPointer closure, XtPointer);
  static void LogCallback(Widget w, XtPointer closure, XtPointer);
  static void ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void PickedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder);

  // Has no initializer, unlike the fields below, so the constructor must set it.
  MSG_Pane* dialogPane_;  // the window's pane the dialog was opened for
  VOR_FolderDropdown* picker_ = nullptr;
  int32_t fetchedRow_ = -1;
  MSG_FilterList* list_ = nullptr;
  MSG_Filter* fetched_ = nullptr;
  // Holds bare pointers: clearing or destroying the vector frees none of the filters, so each one
  // has to be destroyed explicitly before its entry is dropped.
  std::vector<MSG_Filter*> deleted_;
  MSG_FolderInfo* folder_ = nullptr;
  Widget up_ = nullptr, down_ = nullptr, edit_ = nullptr, delete_ = nullptr, new_ = nullptr;
  Widget text_ = nullptr, log_ = nullptr, viewLog_ = nullptr, onServer_ = nullptr;
  // logging() answers from this copy and does not ask the toggle widget, so the field and the
  // toggle have to change together.
  bool logging_ = false;
  int acquired_ = -1;
  char cell_[256] = "";
};

class VOR_MailFilterDlg : public VOR_ViewDialog {
 public:
  VOR_MailFilterDlg(Widget parent, ViewContext* context, MSG_Pane* pane);
  ~VOR_MailFilterDlg() override;
  virtual void filterListChanged(int32_t index);
  void ok() override;
  void cancel() override;
  // The cast is unchecked: the view attached to this dialog must be a VOR_MailFilterView. A null
  // view_ comes out as null.
  VOR_MailFilterView* filterView() const { return static_cast<VOR_MailFilterView*>(view_); }
  static VOR_MailFilterDlg* current() { return current_; }

 private:
  // The index arrives untyped and has to be back in signed 32-bit form before it reaches
  // filterListChanged, or -1 would no longer read as a new filter.
  static void ChangedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* index);
  // One pointer for the whole class, so it can name just one list dialog at a time.
  static VOR_MailFilterDlg* current_;
  // Lets the rules dialog use the private members here, current_ and ChangedHandler among them.
  friend class VOR_MailFilterRulesDlg;
};

class VOR_MailFilterRulesView : public VOR_MNView {
 public:
  // Sizes row_, so valid row indices run from 0 to 4 and rowCount() must stay between 0 and 5.
  static constexpr int kMaxRows = 5;

  VOR_MailFilterRulesView(VOR_Component* topComponent, Widget parent, ViewContext* context, MSG_FilterList* list);
  ~VOR_MailFilterRulesView() override;

  // Loads the filter at the index, or a new one.
  void loadFilter(int32_t index, bool isNew);
  virtual bool applyFilter();
  // Does nothing at this level: the fields and row_ keep their values and the filter list is not
  // touched. An override may add work.
  virtual void discardFilter() {}
  // Why the last applyFilter failed, for the user; empty after a success.
  const std::string& failure() const { return failure_; }
  void more();
  void fewer();
  void chooseAttribute(int row, int32_t code);
  void chooseOperator(int row, int32_t code);
  void chooseAction(int32_t code);
  void setMatchAll(bool all);

  int rowCount() const { return rows_; }
  bool matchAll() const { return matchAll_; }
  bool enabledState() const { return enabled_; }
  // The row accessors index row_ without a check, so the caller must pass 0 to 4. A row still in
  // its initial state gives attribute -1 and operator 0.
  int32_t attributeOf(int row) const { return row_[row].attribute; }
  int32_t operatorOf(int row) const { return row_[row].op; }
  int32_t action() const { return action_; }
  Widget nameField() const { return name_; }
  Widget descriptionField() const { return desc_; }
  Widget valueField(int row) const { return row_[row].text; }
  Widget priorityMenu(int row) const { return row_[row].priority; }
  Widget priorityEntry(int row, int priority) const;
  Widget moreButton() const { return more_; }
  Widget fewerButton() const { return fewer_; }
  Widget priorityAction() const { return priAction_; }
  VOR_FolderDropdown* picker() const { return picker_; }

  // Broadcast from the dialog with the index (-1: a new filter).
  static const char* listChanged;

 private:
  // The widgets and chosen values of one condition. The initializers make a fresh Row a complete
  // reset: null widgets, attribute -1 for nothing chosen yet, and the starting priority and status
  // values. A new field needs an initializer too, or the reset would leave it undefined.
  struct Row {
    Widget form = nullptr, attrOpt = nullptr, attrMenu = nullptr, opOpt = nullptr, opMenu = nullptr;
    Widget text = nullptr, priority = nullptr, priorityMenu = nullptr, status = nullptr, statusMenu = nullptr;
    Widget lowest = nullptr, normal = nullptr, highest = nullptr;
    int32_t attribute = -1, op = 0;
    int32_t priorityValue = 2;
    uint32_t statusValue = 1;
    char header[160] = "";
  };
  std::string failure_;
  void makeRow(int i);
  void destroyRow(int i);
  void layoutRows();
  void fillOperators(int i);
  void showValue(int i);
  void updateMoreFewer();
  static void AttrCallback(Widget w, XtPointer closure, XtPointer);
  static void OpCallback(Widget w, XtPointer closure, XtPointer);
  static void ValueCallback(Widget w, XtPointer closure, XtPointer);
  static void ActionCallback(Widget w, XtPointer closure, XtPointer);
  static void ButtonCallback(Widget w, XtPointer closure, XtPointer);

  MSG_FilterList* list_;
  // With isNew_, starts out describing a new filter, the same pair of values that
  // fe_OpenFilterRulesEditor takes for one.
  int32_t index_ = -1;
  bool isNew_ = true;
  Widget form_ = nullptr, name_ = nullptr, rulesRC_ = nullptr, more_ = nullptr, fewer_ = nullptr, desc_ = nullptr;
  Widget matchAllW_ = nullptr, matchAnyW_ = nullptr;
  Widget thenClause_ = nullptr, thenMenu_ = nullptr, priAction_ = nullptr, priActionMenu_ = nullptr;
  Widget newFolder_ = nullptr;
  VOR_FolderDropdown* picker_ = nullptr;
  // Stored inside the view, so the address of a Row stays the same while rows come and go, for as
  // long as the view lives.
  Row row_[kMaxRows];
  int rows_ = 0;
  bool matchAll_ = true;
  bool enabled_ = true;
  int32_t action_ = 1;
  // Separate from the priorityValue of the rows: this one belongs to the action, those to the
  // conditions, and they start from different values, 4 and 2.
  int32_t actionPriority_ = 4;
};

class VOR_MailFilterRulesDlg : public VOR_ViewDialog {
 public:
  VOR_MailFilterRulesDlg(VOR_MailFilterDlg* owner, Widget parent, ViewContext* context, MSG_FilterList* list,
                         int32_t index, bool isNew);
  ~VOR_MailFilterRulesDlg() override;
  void ok() override;
  void cancel() override;
  bool finished() const { return finished_; }
  // Unchecked like filterView(): the attached view must be a VOR_MailFilterRulesView.
  VOR_MailFilterRulesView* rulesView() const { return static_cast<VOR_MailFilterRulesView*>(view_); }
  static VOR_MailFilterRulesDlg* current() { return current_; }

 private:
  // A plain pointer that does not keep the list dialog alive, so that dialog must still exist
  // whenever this is followed.
  VOR_MailFilterDlg* owner_;
  bool finished_ = false;
  static VOR_MailFilterRulesDlg* current_;
};

// The rules editor over the list dialog for the filter at the index (-1
// and isNew: a new filter); shown at once, not waited for.
VOR_MailFilterRulesDlg* fe_OpenFilterRulesEditor(VOR_MailFilterDlg* owner, Widget parent, ViewContext* context,
                                                 MSG_FilterList* list, int32_t index, bool isNew);
