// The address book's dialogs: the mailing-list dialog over a list pane, the
// person card over a person pane, the directory property dialog over a
// directory record, and the directory search dialog with its parameter
// record (kept by the list view so that the rules seed the next opening).
// Each dialog owns the pane it was given and disposes of it when it goes.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The search library before X, whose headers define common words as macros.
#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "mail/store/msgsearch.h"
#include "xframe/dialog.h"
#include "xmail/xmfolderdlg.h"
#include "xmail/xmlistview.h"

class MSG_Pane;
class VOR_ABListSearchView;
struct LDIR_ServerRec;
struct ViewContext;

// ---- the directory search's parameters --------------------------------------------------

struct VOR_ABSearchRule {
  int32_t op = 0;
  int32_t attrib = 9;  // the search attribute ids: 9 name, 12 organization, 10 e-mail, 13 department
  std::string value;
};

struct VOR_ABSearchParams {
  VOR_ABListSearchView* owner = nullptr;
  void (*done)(VOR_ABSearchParams* params) = nullptr;
  LDIR_ServerRec* directory = nullptr;
  int mode = 1;  // 1 basic, 2 advanced
  std::vector<VOR_ABSearchRule> rules;
  bool allRules = true;  // "and"
};

VOR_ABSearchParams* VOR_ABNewSearchParams(VOR_ABListSearchView* owner);
void VOR_ABFreeSearchParams(VOR_ABSearchParams* params);
void VOR_ABSetSearchDirectory(VOR_ABSearchParams* params, LDIR_ServerRec* directory);
// The rules whose value is not empty: the terms a search gets.
std::vector<VOR_ABSearchRule> VOR_ABSearchTerms(const VOR_ABSearchParams* params);
// Builds and shows the search dialog on the shell.
void VOR_ABOpenSearchDialog(Widget parent, ViewContext* context, VOR_ABSearchParams* params);

// Shows the directory record (null for a new directory) for the container
// pane; OK hands it back to the pane.
void VOR_ABOpenDirPropertyDialog(LDIR_ServerRec* server, ViewContext* context, MSG_Pane* containerPane);

// ---- the dialogs ------------------------------------------------------------------------

class VOR_ABMListView;
class VOR_ABComplPickerDlg;
struct AB_NameCompletionCookie;

class VOR_ABMListDlg;
// The mailing-list dialogs open now, oldest first.
const std::vector<VOR_ABMListDlg*>& VOR_ABOpenListDialogs();

class VOR_ABMListDlg : public VOR_ViewDashBDlg {
 public:
  VOR_ABMListDlg(Widget parent, MSG_Pane* pane, ViewContext* context);
  ~VOR_ABMListDlg() override;

  virtual void loadListFields();
  virtual void reserved() {}
  virtual void readListFields();
  virtual void limitListName();
  void ok() override;
  void cancel() override;

  Widget nameField() const { return name_; }
  Widget nicknameField() const { return nickname_; }
  Widget descriptionField() const { return description_; }
  Widget memberField() const { return member_; }
  VOR_ABMListView* memberList() const { return list_; }
  MSG_Pane* pane() const { return pane_; }

 private:
  void close();
  MSG_Pane* pane_;
  std::string editedName_, editedNickname_, editedDescription_;
  Widget name_ = nullptr, nickname_ = nullptr, description_ = nullptr, member_ = nullptr;
  VOR_ABMListView* list_ = nullptr;
};

class VOR_ABMListView : public VOR_MNListView {
 public:
  VOR_ABMListView(VOR_Component* topComponent, Widget parent, ViewContext* context, MSG_Pane* pane, Widget memberField);
  ~VOR_ABMListView() override;

  virtual void memberTextChanged();
  virtual void memberTextActivated();
  virtual void stopCompletion();
  virtual void removeSelectedMembers();
  // "TableTraverse" on the member field (only "BACKSPACE" does anything).
  void traverse(const char* argument, XEvent* event);

  bool knowsCommand(const char*, void*, VOR_CommandRequest*) override { return false; }
  bool commandEnabled(const char*, void*, VOR_CommandRequest*) override { return false; }
  bool commandChecked(const char*, void*, VOR_CommandRequest*) override { return false; }
  char* commandLabel(const char*, void*, VOR_CommandRequest*) override { return nullptr; }

  void* rowKey(int row) override;
  int rowForKey(void*) override { return -1; }
  const char* columnName(int column) override;
  const char* columnHeaderText(int) override { return ""; }
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override;
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override;
  int cellStyle(int) override { return 0; }
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int column) override;
  void releaseRow() override {}
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData*) override {}

  // Forgets the pane without disposing of it (the dialog does).
  void dropListPane();

  // For tests: the completion's state and its picker.
  int pendingAction() const { return pending_; }
  bool searchOutstanding() const { return searching_; }
  bool inlineShown() const { return inline_; }
  VOR_ABComplPickerDlg* picker() const { return picker_; }

 private:
  void resetCompletion();
  static void TimerFired(XtPointer closure, XtIntervalId*);
  void timerWork();
  void startCompletion(bool resolving);
  void nextToken();
  static int CompletionCallback(AB_NameCompletionCookie* cookie, int32_t count, bool done, void* data);
  void completionReported(AB_NameCompletionCookie* cookie, int32_t count);
  void typingDone();
  void commitMatches();
  void showPicker();
  static void PickerResult(void* closure, AB_NameCompletionCookie* cookie);
  static void PickerGone(Widget, XtPointer closure, XtPointer);
  void pickerClosed(AB_NameCompletionCookie* cookie);
  bool handlePending();
  void setFieldQuietly(const std::string& text, XmTextPosition cursor);
  void dropInline(bool keepCursor);
  void acceptInline();
  bool oneMatchShown() const;
  static void FieldEvents(Widget, XtPointer closure, XEvent* event, Boolean*);
  MSG_Pane* pickerPane();

  Widget field_;
  int32_t row_ = -1;
  std::string cell_;
  ViewContext* context_ = nullptr;
  int32_t delay_ = 650;
  bool showPickerForMany_ = true;
  XtIntervalId timer_ = 0;
  MSG_Pane* pickerPane_ = nullptr;
  VOR_ABComplPickerDlg* picker_ = nullptr;
  int phase_ = 0;       // 0 idle, 1 completing while typing, 2 resolving
  int pending_ = 0;     // 0 none, 1 ambiguous (picker), 2 resolved, 3 timer pending, 4 ambiguous (no picker)
  int commitMode_ = 0;  // 0 none, 1 Return
  bool searching_ = false;
  std::string typed_, before_;
  std::vector<std::string> tokens_;
  size_t nextToken_ = 0;
  std::string token_;
  std::vector<AB_NameCompletionCookie*> results_;
  int32_t lastCount_ = -1;
  bool inline_ = false;
  XmTextPosition lastCursor_ = -1;
  int quiet_ = 0;  // programmatic changes the value-changed callback skips
};

class VOR_ABNameFolderDlg : public VOR_XmLFolderDialog {
 public:
  VOR_ABNameFolderDlg(Widget parent, MSG_Pane* pane, ViewContext* context);
  ~VOR_ABNameFolderDlg() override;

  void ok() override;
  void cancel() override;
  // The title for the card's name as it stands in the fields.
  void updateTitle();
  bool isNew() const { return isNew_; }
  MSG_Pane* pane() const { return pane_; }
  const std::string& title() const { return title_; }

 private:
  MSG_Pane* pane_;
  bool isNew_ = true;
  uint32_t id_ = 0;
  std::string title_;
};

class VOR_ABDirPropertyDlg : public VOR_XmLFolderDialog {
 public:
  VOR_ABDirPropertyDlg(Widget parent, ViewContext* context);

  virtual void setDirectory(LDIR_ServerRec* server);
  void ok() override;
  void cancel() override;

  void setPane(MSG_Pane* pane) { pane_ = pane; }
  LDIR_ServerRec* directory() const { return server_; }

 private:
  LDIR_ServerRec* server_ = nullptr;
  MSG_Pane* pane_ = nullptr;
};

class VOR_ABSearchView;

class VOR_ABSearchDlg : public VOR_ViewDialog {
 public:
  VOR_ABSearchDlg(Widget parent, ViewContext* context, VOR_ABSearchParams* params);
  ~VOR_ABSearchDlg() override;
  void cancel() override;
  VOR_ABSearchView* searchView() const { return view_; }
  // Search, Cancel and the mode switch, as their buttons run them.
  void search();
  void switchMode();
  // "and" (all rules) or "or": the connectives after the first rule follow.
  void setAllRules(bool all);

 private:
  void finish(bool run);
  void rebuild();
  void readValues();
  void addRule(const VOR_ABSearchRule& rule);
  void updateRuleButtons();
  // The directory's searchable attributes, read once per dialog.
  const std::vector<MSG_SearchMenuItem>& searchableAttributes();
  // Chooses `op` in the rule's operator menu when offered, else the first;
  // `rebuild` first remakes the items for the rule's attribute.
  void fillOperators(size_t row, int32_t op, bool rebuild);
  // Makes the attribute's operator items on the pull-down; the first.
  Widget fillOperatorItems(Widget pulldown, int32_t attrib);
  int rowOfMenuItem(Widget item) const;

  friend class VOR_ABSearchView;
  VOR_ABSearchParams* params_;
  VOR_ABSearchView* view_ = nullptr;
  Widget form_ = nullptr, frame_ = nullptr, title_ = nullptr, heading_ = nullptr, rulesArea_ = nullptr;
  Widget modeBtn_ = nullptr, andOr_ = nullptr, ruleButtons_ = nullptr, moreBtn_ = nullptr, fewerBtn_ = nullptr;
  Widget andOrMenu_ = nullptr, andOrItems_[2] = {};
  struct RuleRow {
    Widget form, attribMenu, opMenu, opPulldown, colon, connective, value;
    int32_t attrib, op;
  };
  std::vector<RuleRow> rows_;
  std::vector<MSG_SearchMenuItem> attribs_;
  bool attribsRead_ = false;

 public:
  const std::vector<RuleRow>& ruleRows() const { return rows_; }
  Widget modeButton() const { return modeBtn_; }
  Widget moreButton() const { return moreBtn_; }
  Widget fewerButton() const { return fewerBtn_; }
};

// The dialog's view: commands of its own, none; the dialog holds the rules.
class VOR_ABSearchView : public VOR_MNView {
 public:
  VOR_ABSearchView(VOR_Component* top, ViewContext* context) : VOR_MNView(top, nullptr, context, nullptr) {}
  bool knowsCommand(const char*, void*, VOR_CommandRequest*) override { return false; }
  static const char* dlgClose;
};
