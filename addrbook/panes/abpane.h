// The entry list pane: the window model of an address-book window's list of
// entries. It shows one container (a book, a list or a directory), sorts
// it, runs the address-book commands over the selected lines and turns the
// container's notices into the pane's change notices.
#pragma once

#include <cstdint>

#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/abnotify.h"
#include "mail/panes/msglpane.h"

class AB_ContainerInfo;
class AB_PropertySheet;
struct AB_NameCompletionCookie;

// The address-book command ids panes run.
enum : int32_t {
  AB_cmdNewMessage = 0,
  AB_cmdImport = 1,
  AB_cmdSaveAs = 2,
  AB_cmdExport = 3,
  AB_cmdNone = 4,
  AB_cmdNewAddressBook = 5,
  AB_cmdNewDirectory = 6,
  AB_cmdUndo = 7,
  AB_cmdRedo = 8,
  AB_cmdDelete = 9,
  AB_cmdDeleteAll = 10,
  AB_cmdSearch = 11,
  AB_cmdAscending = 18,
  AB_cmdDescending = 19,
  AB_cmdSortColumn0 = 20,
  AB_cmdSortColumn6 = 26,
  AB_cmdNewCard = 27,
  AB_cmdNewList = 28,
  AB_cmdProperties = 29,
  AB_cmdCall = 30,
  AB_cmdAddToBook = 31,
  AB_cmdStopCompletion = 34,
};

// Pane change notices (code, line, count).
enum : int32_t {
  AB_PaneCommandDone = 0,
  AB_PaneInserted = 1,
  AB_PaneChanged = 2,
  AB_PaneOrder = 3,
  AB_PaneAll = 4,
  AB_PaneTotal = 5,
  AB_PaneTop = 6,
};

class AB_Pane : public MSG_LinedPane, public AB_IndexBasedContainerListener, public AB_PaneAnnouncer {
 public:
  AB_Pane(ViewContext* context, MSG_Master* master);
  ~AB_Pane() override;

  MSG_Pane* AnnouncingPane() override { return this; }

  // MSG_Pane.
  void PrefsChanged(int32_t) override {}
  int32_t PaneKind() override { return AB_ABPANE; }
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  void ToggleLine(int32_t, int32_t* countChange) override {
    if (countChange) *countChange = 0;
  }
  int32_t ToggleDelta(int32_t) override { return 0; }
  int32_t LineCount() override;

  virtual uint32_t GetEntryIDForLine(int32_t line);
  virtual int32_t GetLineForEntryID(uint32_t id);
  virtual AB_ContainerInfo* GetContainerOfPane() { return container_; }
  virtual AB_ContainerInfo* GetContainerForLine(int32_t) { return container_; }
  virtual AB_Status TypeDown(const char* text);
  virtual int32_t DragStatus(const int32_t* lines, int32_t count, AB_ContainerInfo* destination, int32_t action);
  virtual AB_Status DropEntries(const int32_t* lines, int32_t count, AB_ContainerInfo* destination, int32_t action);
  virtual AB_Status ReadEntryAttribute(uint32_t id, AB_AttribID attrib, AB_EntryValue** out, bool flag);
  virtual AB_Status GetEntryAttributesForLine(int32_t line, const AB_AttribID* attribs, AB_EntryValue** out,
                                              uint16_t* count);
  virtual AB_Status SetEntryAttributesForLine(int32_t line, const AB_EntryValue* values, uint16_t count);

  // AB_IndexBasedContainerListener.
  void ContainerAttribChanged(AB_ContainerInfo* container, int32_t code, MSG_Pane* instigator) override;
  void ContainerClosing(AB_ContainerInfo* container) override;
  void EntriesChangedByIndex(AB_ContainerInfo* container, int32_t code, uint32_t first, int32_t count,
                             MSG_Pane* instigator) override;

  AB_Status SetContainer(AB_ContainerInfo* container);
  AB_Status SetPageSize(uint32_t lines);
  uint32_t PageSize() const { return pageSize_; }
  AB_Status SortBy(AB_AttribID attrib, bool ascending);
  AB_Status GetSortAttribute(AB_AttribID* out);
  bool GetSortAscending();
  AB_Status GetUseReplica(int32_t selector, bool* out);
  AB_Status SetUseReplica(int32_t selector, bool flag);
  AB_Status TypeDownAt(const char* text, int32_t defaultLine);
  AB_Status LoadColumns();
  AB_Status CheckLastNameFirst();
  bool Searching() const { return searching_; }
  // The directory's answers handed over, and the end of the pane's search.
  AB_Status AddSearchResults(uint32_t start, uint32_t count);
  AB_Status SearchDone();
  // Whether lines are directory results by position, so that a selection
  // is kept as copies of the results.
  bool UsesVirtualList();
  AB_Status AddLineToList(int32_t line);
  int32_t GetListCount() const { return static_cast<int32_t>(selection_.size()); }
  bool IsLineInList(int32_t line);
  // The line's result, or -1 for all.
  AB_Status RemoveFromList(int32_t line);
  AB_Status FetchListEntries();
  AB_Status GetListEntryAttributes(int32_t position, const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count);
  AB_NameCompletionCookie* NewCookieForListEntry(int32_t position);
  const char* ColumnLabel(int32_t column) const { return column >= 0 && column < 7 ? labels_[column] : nullptr; }

  // Announces a new property pane and hands it to the property-sheet
  // callback; without one the pane is disposed of and the answer is 1.
  AB_Status ShowPropertyPane(MSG_Pane* pane);

 protected:
  // Change notices of the lined pane, as a begin and end pair.
  void Notice(int32_t code, int32_t line, int32_t count);
  AB_Status ComposeToLines(const int32_t* lines, int32_t count);
  AB_Status DeleteLines(const int32_t* lines, int32_t count);
  AB_Status ShowProperties(const int32_t* lines, int32_t count);
  AB_Status ShowDirectoryPage(AB_ContainerInfo* container, uint32_t id);
  AB_Status ShowDirectoryName(AB_ContainerInfo* container, const char* distName);

  bool useReplica_ = false;
  bool searching_ = false;
  AB_LDAPEntryList selection_;
  AB_ContainerInfo* container_ = nullptr;
  char* labels_[7] = {};
  AB_AttribID attribs_[7] = {};
  uint32_t pageSize_ = 24;
};

// Links a property sheet opened from an entry list to that list: when the
// list closes the sheet hears it.
class AB_ABPaneView : public AB_PaneListener {
 public:
  AB_ABPaneView(AB_PaneAnnouncer* announcer, AB_PropertySheet* sheet);
  ~AB_ABPaneView() override;
  void PaneClosing(MSG_Pane* pane) override;

 private:
  AB_PaneAnnouncer* announcer_;
  AB_PropertySheet* sheet_;
};

// The addresses one entry stands for, joined with ", " (a list's members,
// expanded recursively, each entry once); bare mailboxes are qualified. A
// new text; 8 for id 0 or an entry without a type.
AB_Status AB_AddressListForEntry(ViewContext* context, AB_ContainerInfo* container, uint32_t id, char** out);
