// Property panes: a person entry (new, existing or the user's own card) and
// a mailing list with its members. Edited values stay in the pane until
// Commit writes them to the containers.
#pragma once

#include <cstdint>
#include <vector>

#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/abnotify.h"
#include "mail/panes/msglpane.h"

// Gives the front end one sheet interface for reading, editing and committing, implemented by a
// person pane and a mailing-list pane. Each pane is also a container listener, so it follows
// changes made elsewhere while it is open. Edits gather in an AB_AttribValueArray, and the list
// pane adds AB_ListMember records for its lines. A container can be chosen only while the entry or
// list is still new, so SetSheetContainer belongs before Commit.
class AB_ContainerInfo;
class AB_ABPaneView;

// Mixed into a pane beside its pane base class. The pane constructors set the state flags that
// GetFlag reports, and the virtual destructor allows deletion through a sheet pointer.
class AB_PropertySheet {
 public:
  explicit AB_PropertySheet(AB_PaneAnnouncer* entryList);
  virtual ~AB_PropertySheet();
  // Not copyable, since the destructor deletes entryList_ and two copies would delete it twice.
  AB_PropertySheet(const AB_PropertySheet&) = delete;
  AB_PropertySheet& operator=(const AB_PropertySheet&) = delete;

  virtual void EntryListClosed() {}
  virtual AB_Status Commit() = 0;
  virtual AB_Status SetValues(const AB_EntryValue* values, uint16_t count) = 0;
  virtual AB_Status GetValues(const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count) = 0;
  virtual AB_Status SetSheetContainer(AB_ContainerInfo* container) = 0;
  // Kinds: 1 new entry, 2 user card, 3 editable; others 9.
  virtual AB_Status GetFlag(int32_t kind, bool* out);
  // Commit asks this before writing, and a status other than success ends the commit.
  virtual AB_Status Validate() = 0;
  virtual AB_Status SetDefaultType() = 0;

 protected:
  AB_ABPaneView* entryList_ = nullptr;
  // For a person this is the container of the entry. For a list it holds the members, while the
  // book that contains the list is parent_.
  AB_ContainerInfo* sheetContainer_ = nullptr;
  bool newEntry_ = false;
  bool userCard_ = false;
  bool editable_ = true;
};

// Owned copies of values, at most one per attribute.
class AB_AttribValueArray {
 public:
  ~AB_AttribValueArray() { Clear(); }
  AB_Status Set(const AB_EntryValue& value, int16_t from, int16_t to);
  const AB_EntryValue* Find(AB_AttribID attrib) const;
  uint16_t Count() const { return static_cast<uint16_t>(values_.size()); }
  // A new array of copies (AB_ReleaseEntryValues).
  AB_EntryValue* Copy() const;
  void Clear();

 private:
  // Set allocates each element; it is released when replaced or in Clear.
  std::vector<AB_EntryValue*> values_;
};

class AB_PersonPane : public MSG_Pane, public AB_ABIDBasedContainerListener, public AB_PropertySheet {
 public:
  AB_PersonPane(ViewContext* context, MSG_Master* master, AB_ContainerInfo* container, uint32_t id,
                AB_PaneAnnouncer* entryList, bool userCard);
  ~AB_PersonPane() override;
  int32_t PaneKind() override { return AB_PERSONENTRYPANE; }

  AB_Status Commit() override;
  // The 0 stands for the window's charset, both here and in GetValues.
  AB_Status SetValues(const AB_EntryValue* values, uint16_t count) override { return SetValuesIn(values, count, 0); }
  AB_Status GetValues(const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count) override {
    return GetValuesIn(attribs, out, count, 0);
  }
  AB_Status SetValuesIn(const AB_EntryValue* values, uint16_t count, int16_t charset);
  AB_Status GetValuesIn(const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count, int16_t charset);
  AB_Status SetSheetContainer(AB_ContainerInfo* container) override;
  // Accepts any values, so a person entry can be committed without a name.
  AB_Status Validate() override { return AB_SUCCESS; }
  AB_Status SetDefaultType() override;
  void EntryListClosed() override;

  void ContainerClosing(AB_ContainerInfo* container) override;
  void EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id, MSG_Pane* instigator) override;

  AB_ContainerInfo* Container() const { return sheetContainer_; }
  uint32_t EntryID() const { return entryId_; }

 private:
  // Take and Drop pair the reference with the listener registration, so the two are held and given
  // up together.
  void Take(AB_ContainerInfo* container);
  void Drop();

  // Replaced by the id AddEntry assigns when a new entry is stored.
  uint32_t entryId_;
  AB_AttribValueArray values_;
};

// One member of a list being edited.
struct AB_ListMember {
  AB_ContainerInfo* container = nullptr;  // acquired, or null for a typed address
  // Stays 0 for a typed address until Commit creates its entry.
  uint32_t id = 0;
  // Set for typed addresses and directory entries; null for members whose text comes from their
  // container.
  char* address = nullptr;   // owned
  char* distName = nullptr;  // owned
  // True from being added in the pane until Commit has written the member, which is how Commit
  // knows what to send.
  bool added = false;
};

// Line n of the pane is members_[n], so each insert or erase there changes line numbers and is
// announced with pane notices.
class AB_MailingListPane : public MSG_LinedPane, public AB_ABIDBasedContainerListener, public AB_PropertySheet {
 public:
  // A new list when the id is 0.
  AB_MailingListPane(MSG_Pane* opening, ViewContext* context, MSG_Master* master, AB_ContainerInfo* parent,
                     uint32_t listId, AB_PaneAnnouncer* entryList);
  ~AB_MailingListPane() override;
  int32_t PaneKind() override { return AB_MAILINGLISTPANE; }
  // Member lines do not expand, so toggling reports no change in the line count.
  void ToggleLine(int32_t, int32_t* change) override {
    if (change) *change = 0;
  }
  int32_t ToggleDelta(int32_t) override { return 0; }
  int32_t LineCount() override { return static_cast<int32_t>(members_.size()); }
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;

  AB_Status Commit() override;
  AB_Status SetValues(const AB_EntryValue* values, uint16_t count) override;
  AB_Status GetValues(const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count) override;
  AB_Status SetSheetContainer(AB_ContainerInfo* container) override;
  AB_Status Validate() override;
  AB_Status SetDefaultType() override;
  void EntryListClosed() override;

  void ContainerClosing(AB_ContainerInfo* container) override;
  void EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id, MSG_Pane* instigator) override;

  AB_Status LoadMembers();
  // Reads the list's members again, dropping what was edited.
  AB_Status Reload();
  AB_ContainerInfo* GetParentContainer() const { return parent_; }
  AB_ContainerInfo* ListContainer() const { return sheetContainer_; }
  uint32_t GetMemberEntryID(int32_t line) const;
  // Null when out of range. The pane keeps ownership, so the pointer must not be used after the
  // member is removed or the list is read again.
  const AB_ListMember* Member(int32_t line) const;
  AB_Status GetMemberAttributes(int32_t line, const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count);
  AB_Status RemoveMembers(const int32_t* lines, int32_t count);
  AB_Status AddMemberEntry(int32_t line, AB_ContainerInfo* container, uint32_t id, bool replace);
  AB_Status AddMembersFromText(int32_t line, const char* text, bool replace);
  bool CanDropOnList(MSG_Pane* source, const int32_t* lines, int32_t count);
  AB_Status DropOnList(int32_t line, MSG_Pane* source, const int32_t* lines, int32_t count);

 private:
  bool IsPresent(const AB_ListMember* member) const;
  AB_Status InsertMember(int32_t line, AB_ListMember* member, bool replace);
  void Notice(int32_t code, int32_t line, int32_t count);
  static void FreeMember(AB_ListMember* member);

  bool committing_ = false;
  std::vector<AB_ListMember*> members_;
  // The pane that opened the list; kept for its owner, read by nothing yet.
  [[maybe_unused]] MSG_Pane* opening_;
  // The book in which the list is an entry, held by reference; null if none was given or it was a
  // directory.
  AB_ContainerInfo* parent_ = nullptr;
  // The list's id within parent_, 0 until Commit creates a new list.
  uint32_t listId_;
  AB_AttribValueArray values_;
  // Ids of stored rows removed in the pane, waiting for Commit to delete them.
  std::vector<uint32_t> removed_;
};
