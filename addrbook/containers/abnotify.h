// Change announcers and listeners of the address book, and the address
// parser that qualifies bare mailboxes with the user's default domain.
//
// An announcer holds listener pointers it does not own, each at most once;
// broadcasts walk from the last listener to the first so that a listener
// may remove itself while it is being told.
#pragma once

#include <cstdint>

#include "addrbook/containers/abcodes.h"
#include "mail/store/xpptrarray.h"

class AB_ContainerInfo;
class AB_Pane;
class MSG_Pane;

// A reference-counted object: Release of the last reference closes and
// destroys it.
class AB_ReferencedObject {
 public:
  AB_ReferencedObject() = default;
  AB_ReferencedObject(const AB_ReferencedObject&) = delete;
  AB_ReferencedObject& operator=(const AB_ReferencedObject&) = delete;
  virtual ~AB_ReferencedObject() = default;
  virtual int32_t Acquire() { return ++refCount_; }
  virtual int32_t Release();
  virtual AB_Status Close() { return AB_SUCCESS; }
  virtual void Destroy() { delete this; }
  int32_t RefCount() const { return refCount_; }

 private:
  int32_t refCount_ = 1;
};

class AB_ChangeListener {
 public:
  virtual ~AB_ChangeListener() = default;
};

class AB_ContainerListener : public AB_ChangeListener {
 public:
  virtual void ContainerAttribChanged(AB_ContainerInfo*, int32_t, MSG_Pane*) {}
  virtual void ContainerClosing(AB_ContainerInfo*) {}
  virtual void EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t entryId,
                                  MSG_Pane* instigator) = 0;
  virtual void EntriesChangedByIndex(AB_ContainerInfo* container, int32_t code, uint32_t first, int32_t count,
                                     MSG_Pane* instigator) = 0;
};

class AB_IndexBasedContainerListener : public AB_ContainerListener {
 public:
  void EntriesChangedById(AB_ContainerInfo*, int32_t, uint32_t, MSG_Pane*) override {}
};

class AB_ABIDBasedContainerListener : public AB_ContainerListener {
 public:
  void EntriesChangedByIndex(AB_ContainerInfo*, int32_t, uint32_t, int32_t, MSG_Pane*) override {}
};

class AB_PaneListener : public AB_ChangeListener {
 public:
  virtual void PaneClosing(MSG_Pane*) {}
};

class AB_ChangeAnnouncer : public XPPtrArray {
 public:
  // False when the listener is held already.
  virtual bool AddListener(AB_ChangeListener* listener);
  // False when the listener was not held.
  virtual bool RemoveListener(AB_ChangeListener* listener);
  // What a closing notice without an object names: the container or pane
  // that this announcer is part of.
  virtual AB_ContainerInfo* AnnouncingContainer() { return nullptr; }
  virtual MSG_Pane* AnnouncingPane() { return nullptr; }
};

class AB_ContainerAnnouncer : public AB_ChangeAnnouncer {};
class AB_PaneAnnouncer : public AB_ChangeAnnouncer {};

// Entry notice codes.
enum : int32_t {
  AB_NoticeAdded = 0,
  AB_NoticeRemoved = 1,
  AB_NoticeChanged = 2,
  AB_NoticeReplaced = 3,
  AB_NoticeAll = 4,
  AB_NoticeCount = 5,
  AB_NoticePosition = 6,
};
// Container notice codes.
enum : int32_t {
  AB_NoticeProperties = 2,
  AB_NoticeSortOrder = 4,
  AB_NoticeSearchStarted = 7,
  AB_NoticeSearchEnded = 8,
};

void AB_NotifyContainerAttribChange(AB_ChangeAnnouncer* announcer, AB_ContainerInfo* container, int32_t code,
                                    MSG_Pane* instigator);
void AB_NotifyEntriesChanged(AB_ChangeAnnouncer* announcer, AB_ContainerInfo* container, int32_t code, uint32_t index,
                             uint32_t entryId, MSG_Pane* instigator);
void AB_NotifyEntriesChangedByIndex(AB_ChangeAnnouncer* announcer, AB_ContainerInfo* container, int32_t code,
                                    uint32_t first, int32_t count, MSG_Pane* instigator);
void AB_NotifyContainerClosing(AB_ChangeAnnouncer* announcer, AB_ContainerInfo* container);
void AB_NotifyPaneClosing(AB_ChangeAnnouncer* announcer, MSG_Pane* pane);

class AB_AddressParser : public AB_ReferencedObject {
 public:
  explicit AB_AddressParser(int32_t charset) : charset_(charset) {}
  AB_Status Close() override;
  // The default domain, looked up once; null when none is known.
  const char* DefaultDomain();
  int32_t Charset() const { return charset_; }

 private:
  ~AB_AddressParser() override;
  char* domain_ = nullptr;
  bool looked_ = false;
  int32_t charset_;
};

AB_Status AB_CreateAddressParser(int32_t charset, AB_AddressParser** out);
AB_Status AB_QualifyAddressList(AB_AddressParser* parser, char** out, const char* list, int32_t charset, bool qualify);
AB_Status AB_QualifyAddress(AB_AddressParser* parser, char** inout, const char* name, const char* mailbox,
                            int32_t charset, bool qualify);
