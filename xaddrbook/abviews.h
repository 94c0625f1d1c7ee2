// The address-book views: VOR_ABListSearchView shows the entries of one
// address book or directory in an outliner under a filter strip (directory
// combo, type-down field, Search and Stop); VOR_AddrBookView is its flavour
// in the address-book window; VOR_ABDirListView lists the address books and
// directories; VOR_AB2PaneView puts the two side by side and keeps them in
// step. Main thread only: the type-down delay is an Xt timer, removed
// before any new text, container switch or pane notice is handled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xcompose/xcaddress.h"
#include "xmail/xmlistview.h"

class AB_ContainerInfo;
class VOR_AB2PaneView;
class VOR_PopupMenu;
struct AB_ColumnInfo;
struct AB_NameCompletionCookie;
struct LDIR_ServerRec;
struct VOR_ABSearchParams;

class VOR_ABListSearchView : public VOR_MNListView {
 public:
  VOR_ABListSearchView(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context);
  ~VOR_ABListSearchView() override;

  virtual void stopSearch();
  virtual void connectionsCompleteNotice(ViewContext* finished);
  virtual void refreshDirectoryCombo();
  virtual void headingClicked(int column);
  virtual void doubleClicked() {}
  virtual void filterTextChanged();
  virtual void directoryChosen(const char* description);
  virtual void searchTypedText();
  virtual void openSearchDialog();

  void allConnectionsComplete(void* callData) override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  void onPaneChange(bool asynchronous, int32_t code, uintptr_t value) override;
  void linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count) override;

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
  fe_IconPixmaps* cellIcon(int column) override;
  void releaseRow() override {}
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData*) override {}
  const char* cellTipText(int row, int column) override;

  // The filter strip, in the two-pane view's form; the directory list the
  // combo is filled from.
  void buildFilterStrip(Widget parent, bool stopButton, VOR_AB2PaneView* owner);
  // Shows the container (nothing for the one shown).
  void setContainer(AB_ContainerInfo* container);
  AB_ContainerInfo* container() const { return container_; }
  // The directory record of the container shown, or null.
  LDIR_ServerRec* directory() const { return server_; }
  bool searching() const { return searching_; }
  bool ldapDisabled() const { return ldapDisabled_; }
  bool typeDownPending() const { return timer_ != 0; }
  const std::string& typedText() const { return typed_; }
  int columnCount() const { return static_cast<int>(columns_.size()); }
  Widget filterForm() const { return filterForm_; }
  Widget directoryCombo() const { return combo_; }
  Widget typeInField() const { return typeIn_; }
  Widget searchButton() const { return searchBtn_; }
  Widget stopButton() const { return stopBtn_; }
  Widget expandButton() const { return expandBtn_; }
  VOR_ABSearchParams* searchParams() const { return params_; }
  // Sorts by the column (the heading marks it); unsortable columns ring.
  void sortByColumn(int column);
  // The selected entries as To recipients (rows whose type and address
  // can be read), with the container and entry id of each.
  std::vector<AddressExchangeEntry> selectedRecipients();
  // The e-mail, conference server and its kind of a person's row; false
  // for a list or a person without e-mail.
  bool conferenceData(int row, std::string* email, std::string* server, int* kind);
  // "Send a message to ..." or "Place a call ... to ..." for the selection;
  // empty without one.
  std::string selectionStatusText(const char* command);
  // The selected rows (outliner order).
  std::vector<int32_t> selectedRows() const;
  // Starts the search the search dialog described.
  void runDialogSearch();

  static const char* dirExpand;
  static const char* dirSelect;
  static const char* dirsChanged;

 protected:
  // Made by the subclasses in the parent (the two-pane view's "hpane").
  void makeOutliner(const char* name, Widget parent, int visible, const char* geometryPref);
  std::string attributeText(int row, uint32_t attrib);

  MSG_Pane* abPane_ = nullptr;
  AB_ContainerInfo* container_ = nullptr;
  LDIR_ServerRec* server_ = nullptr;
  std::vector<AB_ColumnInfo*> columns_;
  bool ascending_ = true;
  uint32_t sortAttrib_ = 0;
  std::string typed_;
  std::string label_;  // the last label commandLabel gave: callers do not free it
  int32_t typeDownLine_ = -1;
  bool searching_ = false;
  XtIntervalId timer_ = 0;
  bool ldapDisabled_ = false;
  bool loaded_ = false;
  int32_t acquiredLine_ = -1;
  uint32_t acquiredId_ = 0;
  // The acquired row's values, read at once: one text per column and the
  // entry type (-1 unknown).
  std::vector<std::string> rowCells_;
  int32_t rowType_ = -1;
  std::string cell_;
  std::string tip_;
  VOR_AB2PaneView* owner_ = nullptr;
  Widget filterForm_ = nullptr, collapsedForm_ = nullptr, expandBtn_ = nullptr, combo_ = nullptr;
  Widget prompt_ = nullptr, typeIn_ = nullptr, searchBtn_ = nullptr, stopBtn_ = nullptr;
  bool settingText_ = false;
  bool dragIconSet_ = false;
  VOR_PopupMenu* popup_ = nullptr;
  VOR_ABSearchParams* params_ = nullptr;

 private:
  void removeTimer();
  void loadColumns();
  void setPageSize();
  void showPopup(VOR_CommandRequest* request);
  static void TypeDownTimeout(XtPointer closure, XtIntervalId*);
  static void LayoutCallback(Widget, XtPointer closure, XtPointer);
};

class VOR_AddrBookView : public VOR_ABListSearchView {
 public:
  VOR_AddrBookView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context);
  ~VOR_AddrBookView() override;
  void doubleClicked() override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  const char* commandDocString(const char* command) override;

 private:
  std::string doc_;
};

class VOR_ABDirListView : public VOR_MNListView {
 public:
  VOR_ABDirListView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context);
  ~VOR_ABDirListView() override;

  virtual void openDirProperties();

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char*, void*, VOR_CommandRequest*) override { return false; }
  char* commandLabel(const char*, void*, VOR_CommandRequest*) override { return nullptr; }
  void linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count) override;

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
  fe_IconPixmaps* cellIcon(int column) override;
  void releaseRow() override {}
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData* expander) override;

  // Selects the container's line and announces it; nothing for the current one.
  void selectContainer(AB_ContainerInfo* container);
  AB_ContainerInfo* currentContainer() const { return current_; }
  // The top-level address books and directories, in list order.
  std::vector<AB_ContainerInfo*> rootContainers();
  AB_ContainerInfo* containerAtLine(int32_t line);

  static const char* dirCollapse;
  static const char* dirSelect;
  static const char* serverListUpdated;

 private:
  void announceRow(int32_t row);
  void showPopup(VOR_CommandRequest* request);

  AB_ContainerInfo* current_ = nullptr;
  AB_ContainerInfo* acquired_ = nullptr;
  int32_t acquiredLine_ = -1;
  unsigned char pipes_[64] = {};
  std::string cell_;
  VOR_PopupMenu* popup_ = nullptr;
};

class VOR_AB2PaneView : public VOR_View {
 public:
  VOR_AB2PaneView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context,
                  bool addressing);
  ~VOR_AB2PaneView() override;

  virtual void dirCollapseNotice();
  virtual void dirExpandNotice();
  virtual void dirSelectNotice(AB_ContainerInfo* container);
  virtual void dirsChangedNotice() {}
  virtual void focusNotice(VOR_View* view);

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  void deleteInFocusedList();
  void propertiesOfFocusedList();
  // Toggles the directory list.
  void toggleDirectoryList();

  VOR_ABDirListView* dirList() const { return dirList_; }
  VOR_ABListSearchView* entryList() const { return entryList_; }
  VOR_View* focused() const { return focused_; }
  bool dirListShown() const { return dirShown_; }
  const std::vector<AB_ContainerInfo*>& containers();
  Widget paneForm() const { return form_; }

 private:
  VOR_View* route(const char* command, bool forRun);
  static void Handler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client, void* call);

  VOR_ABDirListView* dirList_ = nullptr;
  VOR_ABListSearchView* entryList_ = nullptr;
  VOR_View* focused_ = nullptr;
  bool dirShown_ = true;
  std::vector<AB_ContainerInfo*> containers_;
  Widget form_ = nullptr;
  Widget hpane_ = nullptr;
};

// The drag types of address-book entries and of address books and
// directories.
enum { kABDragEntries = 8, kABDragContainers = 11 };
// The action code of a drop: 2 with Shift, 1 with Control, else 255.
int32_t VOR_ABDropAction(unsigned int state);
// The row of the outliner under a drag's event (-1 outside its rows), and
// whether the pointer is over the outliner at all.
int VOR_ABDropRow(VOR_Outliner* outliner, XEvent* event, bool* inside);
// A drop of address-book rows from the dragged-from list on the container:
// true when the pane took them.
bool VOR_ABDropRows(VOR_MNListView* source, AB_ContainerInfo* target, int32_t action);

// The property-sheet callback of every address-book pane the views make:
// a person pane opens the card dialog, a mailing-list pane the list dialog.
int32_t VOR_ABShowPropertyPane(MSG_Pane* pane, ViewContext* context);
