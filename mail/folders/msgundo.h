// Undo and redo of what a window did to messages: the manager the panes of
// one window share, with its undo and redo lists, groups bracketed by
// markers, the keys to select afterwards and the keys copies made; and the
// entry of a copy or move between local folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/store/msgchange.h"
#include "mail/store/xpptrarray.h"
#include "mail/store/xpuint32array.h"
#include "net/neturl.h"

class MSG_Pane;
class MSG_FolderInfo;
class UndoManager;

// Results of an undo or redo step; the manager answers 0 when the entry to
// run is missing.
enum UndoStatus : int32_t {
  kUndoMissing = 0,
  kUndoDone = 1,
  kUndoInProgress = 2,  // the result comes later
  kUndoFailed = 3,      // or nothing to do
};

inline constexpr uint32_t kUndoNoKey = 0xffffffffu;

// Reference-counted; the list that holds an entry holds one reference.
class UndoObject : public MSG_ZapIt {
 public:
  UndoObject() : refs_(1) {}
  UndoObject(const UndoObject&) = delete;
  UndoObject& operator=(const UndoObject&) = delete;

  // Reverses the change while the manager undoes, applies it again while it
  // redoes.
  virtual int32_t DoUndo() { return kUndoDone; }
  virtual int32_t UndoFailed(int32_t /*status*/) { return kUndoFailed; }
  // The step finished: the entry moves to the opposite list.
  virtual void Complete();
  virtual void SetManager(UndoManager* manager) { manager_ = manager; }
  virtual bool IsAction() const { return false; }
  virtual bool IsGroupTop() const { return false; }
  virtual bool IsGroupBottom() const { return false; }
  virtual bool IsMarker() const { return false; }
  virtual bool RefersToFolder(MSG_FolderInfo*) { return true; }
  virtual int32_t UrlDone() { return kUndoDone; }
  // For a step that loads a URL in the record's mail pane: the step ends
  // with that load (the record's pre-exit routine is kept and still runs).
  // Nothing without a record or mail pane.
  void HookUrl(URLRecord* record);

  void Retain() { refs_++; }
  void Release();
  int32_t RefCount() const { return refs_; }
  UndoManager* Manager() const { return manager_; }

 protected:
  virtual ~UndoObject() = default;
  UndoManager* manager_ = nullptr;

 private:
  friend void MSG_UndoUrlHook(URLRecord* record, int32_t status, ViewContext* context);
  NetExitRoutine savedHook_ = nullptr;
  int32_t refs_;
};

// The pre-exit routine HookUrl installs: the pending entry of the record's
// pane completes when the load went well, else fails and the run aborts.
// HookUrl and this routine reach the record's pane, so they are defined with
// the panes' URL queues (mail/panes/msgurlq.cpp).
void MSG_UndoUrlHook(URLRecord* record, int32_t status, ViewContext* context);

// Brackets a group: the bottom marker below its actions, the top marker
// above them.
class UndoMarker : public UndoObject {
 public:
  explicit UndoMarker(bool top) : top_(top) {}
  void Complete() override;
  bool IsGroupTop() const override { return top_; }
  bool IsGroupBottom() const override { return !top_; }
  bool IsMarker() const override { return true; }

 private:
  bool top_;
};

class UndoAction : public UndoObject {
 public:
  bool IsAction() const override { return true; }
};

// Reference-counted: the creating pane holds the first reference, every
// pane that shares it retains it.
class UndoManager : public MSG_ZapIt {
 public:
  UndoManager(MSG_Pane* owner, int32_t limit) : owner_(owner), limit_(limit), status_(kUndoDone), refs_(1) {}
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Takes the caller's reference; -1 for none, else 0.
  virtual int32_t AddUndoObject(UndoObject* object);
  virtual bool CanUndo() const { return undo_.Count() > 0; }
  virtual bool CanRedo() const { return redo_.Count() > 0; }
  void Retain() { refs_++; }
  // Deletes the manager with its last reference; the count left.
  int32_t Release();

  int32_t Undo();
  int32_t Redo();
  // 0, or -207 when no marker could be made.
  int32_t StartBatch();
  int32_t EndBatch();
  void Clear();
  void Abort();
  // Drops the entries that refer to the folder.
  void RemoveFolder(MSG_FolderInfo* folder);

  void AddSelectKey(uint32_t key) { selectKeys_.Append(key); }
  // The first key (removed), or -1 when none.
  int64_t PopSelectKey();
  void SetSelectFolder(MSG_FolderInfo* folder) { selectFolder_ = folder; }
  MSG_FolderInfo* GetSelectFolder() const { return selectFolder_; }
  // The pending list holds its own reference to each entry, so an entry
  // dropped from the history while its URL loads stays valid until the
  // load ends; the popped entry comes with that reference.
  int32_t PushPendingUrlObject(UndoObject* object);
  UndoObject* PopPendingUrlObject();
  int32_t PendingCount() const { return pending_.Count(); }
  // Whether the entry is still on the list being undone or redone.
  bool IsRunning(UndoObject* object);

  // Keys that copies made in their destination, first in first out.
  void RecordNewKey(uint32_t key) { newKeys_.Append(key); }
  uint32_t NextNewKey();
  uint32_t NewKeyCount() const { return newKeys_.Count() - newKeyTaken_; }

  // 0 idle, 1 undoing, 2 redoing.
  int32_t State() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  int32_t BatchDepth() const { return depth_; }
  int32_t Status() const { return status_; }
  MSG_Pane* Owner() const { return owner_; }
  int32_t Limit() const { return limit_; }
  int32_t RefCount() const { return refs_; }
  int32_t UndoCount() const { return undo_.Count(); }
  int32_t RedoCount() const { return redo_.Count(); }
  UndoObject* UndoAt(int32_t i) const { return static_cast<UndoObject*>(undo_.Item(i)); }
  UndoObject* RedoAt(int32_t i) const { return static_cast<UndoObject*>(redo_.Item(i)); }

  // Told by an entry whose step finished (from its Complete).
  void ObjectCompleted(UndoObject* object);

 protected:
  virtual ~UndoManager();

 private:
  XPPtrArray& RunningList() { return state_ == 2 ? redo_ : undo_; }
  XPPtrArray& Collection() { return state_ == 1 ? undoSide_ : redoSide_; }
  int32_t RunList(XPPtrArray& list);
  void Trim(XPPtrArray& list);
  void Flush();
  static void ReleaseAll(XPPtrArray& list);

  XPPtrArray undo_;
  XPPtrArray redo_;
  XPPtrArray pending_;
  XPPtrArray redoSide_;
  XPPtrArray undoSide_;
  XPUint32Array selectKeys_;
  XPUint32Array newKeys_;
  uint32_t newKeyTaken_ = 0;
  MSG_FolderInfo* selectFolder_ = nullptr;
  MSG_Pane* owner_;
  int32_t limit_;
  int32_t state_ = 0;
  int32_t depth_ = 0;
  int32_t processed_ = 0;
  int32_t status_;
  int32_t refs_;
  bool inRun_ = false;
};

// A copy or move of messages between local folders. Undoing takes the
// copies out of the destination summary and, for a move, puts the
// messages back into the source summary under their old keys (their bytes
// never left the source file); redoing does it the other way round.
class MoveCopyUndoAction : public UndoAction {
 public:
  MoveCopyUndoAction(MSG_FolderInfo* source, MSG_FolderInfo* destination, bool isMove, MSG_Pane* pane,
                     uint32_t undoSelectKey, uint32_t redoSelectKey);
  void AddSourceKey(uint32_t key) { sourceKeys_.Append(key); }
  void AddDestinationKey(uint32_t key) { destinationKeys_.Append(key); }

  int32_t DoUndo() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == source_ || folder == destination_; }

  MSG_FolderInfo* Source() const { return source_; }
  MSG_FolderInfo* Destination() const { return destination_; }
  bool IsMove() const { return isMove_; }
  MSG_Pane* Pane() const { return pane_; }
  const XPUint32Array& SourceKeys() const { return sourceKeys_; }
  const XPUint32Array& DestinationKeys() const { return destinationKeys_; }
  uint32_t UndoSelectKey() const { return undoSelectKey_; }
  uint32_t RedoSelectKey() const { return redoSelectKey_; }

 private:
  MSG_FolderInfo* source_;
  MSG_FolderInfo* destination_;
  MSG_Pane* pane_;
  XPUint32Array sourceKeys_;
  XPUint32Array destinationKeys_;
  uint32_t undoSelectKey_;
  uint32_t redoSelectKey_;
  bool isMove_;
};
using MoveCopyMessagesUndoAction = MoveCopyUndoAction;

// A marking command (58 read, 59 unread, 60 toggle read, 61 flagged, 62
// unflagged) on messages of a folder. Undoing applies the inverse command
// (58 and 59 swap, 61 and 62 swap, 60 stays), redoing the recorded one, to
// every key the folder's summary still holds; in an IMAP folder the server
// takes the new flags too, and the step ends when it has.
class MarkMessageUndoAction : public UndoAction {
 public:
  MarkMessageUndoAction(MSG_Pane* pane, int32_t command, MSG_FolderInfo* folder)
      : pane_(pane), command_(command), folder_(folder) {}
  // A key of kUndoNoKey is not added.
  void AddKey(uint32_t key) {
    if (key != kUndoNoKey) keys_.Append(key);
  }
  int32_t DoUndo() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == folder_; }
  int32_t Command() const { return command_; }
  const XPUint32Array& Keys() const { return keys_; }
  // The command a direction applies.
  static int32_t CommandFor(int32_t command, bool undoing);

 protected:
  MSG_Pane* Pane() const { return pane_; }
  MSG_FolderInfo* Folder() const { return folder_; }
  // An IMAP folder's new states go to its server; the step ends when they
  // are stored. Only the IMAP entry below can reach a server.
  virtual int32_t StoreOnServer(const std::vector<uint32_t>&, const std::vector<uint32_t>&, uint16_t) {
    return kUndoFailed;
  }

 private:
  MSG_Pane* pane_;
  int32_t command_;
  MSG_FolderInfo* folder_;
  XPUint32Array keys_;
};

// A marking command on messages of an IMAP folder.
class IMAPMarkMessageUndoAction : public MarkMessageUndoAction {
 public:
  using MarkMessageUndoAction::MarkMessageUndoAction;

 protected:
  int32_t StoreOnServer(const std::vector<uint32_t>& on, const std::vector<uint32_t>& off, uint16_t flag) override;
};

// Messages of an IMAP folder deleted on the server. Undoing and redoing
// are the folder's reverse requests; the step ends with the server's answer
// and then selects a key: undoing, the second key when the flag is set,
// else the first; redoing the other way round. Mode is the host's delete
// model when the messages went.
class IMAPDeleteMessagesUndoAction : public UndoAction {
 public:
  IMAPDeleteMessagesUndoAction(MSG_Pane* pane, MSG_FolderInfo* folder, uint32_t firstKey, uint32_t secondKey,
                               const XPUint32Array& keys, int32_t mode, bool flag);
  int32_t DoUndo() override;
  int32_t UrlDone() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == folder_; }
  const XPUint32Array& Keys() const { return keys_; }

 private:
  MSG_Pane* pane_;
  MSG_FolderInfo* folder_;
  XPUint32Array keys_;
  uint32_t firstKey_;
  uint32_t secondKey_;
  int32_t mode_;
  bool flag_;
};

// Messages an IMAP folder copied or moved into another folder of its
// server. The server gives the copies new UIDs that it does not tell, so
// each step finds the messages it acts on by their Message-IDs in the
// folder that holds them now, after bringing that folder's summary up to
// date: undoing a move moves the copies back, undoing a copy deletes the
// copies, redoing copies or moves again. The step ends with the server's
// answer, then selects the key of its direction.
class IMAPMoveCopyMessagesUndoAction : public UndoAction {
 public:
  IMAPMoveCopyMessagesUndoAction(MSG_Pane* pane, MSG_FolderInfo* source, MSG_FolderInfo* destination, bool isMove,
                                 uint32_t undoSelectKey, uint32_t redoSelectKey);
  void AddKey(uint32_t key, const std::string& messageId) {
    keys_.Append(key);
    messageIds_.push_back(messageId);
  }
  int32_t DoUndo() override;
  int32_t UrlDone() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == source_ || folder == destination_; }
  const XPUint32Array& Keys() const { return keys_; }
  const std::vector<std::string>& MessageIds() const { return messageIds_; }
  MSG_FolderInfo* Source() const { return source_; }
  MSG_FolderInfo* Destination() const { return destination_; }
  bool IsMove() const { return isMove_; }
  // The copy a step queued tells whether the server did it.
  void NoteServerDone(bool done) { serverDone_ = done; }
  // Second half of a step, once the folder holding the messages is up to
  // date (defined with the panes, as it queues loads).
  void ContinueAfterSelect(int32_t status);

 private:
  void Fail();
  MSG_Pane* pane_;
  MSG_FolderInfo* source_;
  MSG_FolderInfo* destination_;
  XPUint32Array keys_;
  std::vector<std::string> messageIds_;
  // Kept with the entry, but an undone move does not select it: the server
  // gives the messages it brings back new keys (see UrlDone).
  [[maybe_unused]] uint32_t undoSelectKey_;
  uint32_t redoSelectKey_;
  bool isMove_;
  bool serverDone_ = false;
  XPUint32Array deleting_;  // copies an undone copy deletes
};

// A rename of an IMAP folder on its server: undoing renames it back to
// the old name, redoing to the new one; the step ends with the server's
// answer. The names are leaf names (owned copies). It loads in the pane,
// so it is defined with the panes (mail/panes/msgimapundo.cpp).
class IMAPRenameFolderUndoAction : public UndoAction {
 public:
  IMAPRenameFolderUndoAction(MSG_Pane* pane, MSG_FolderInfo* folder, const char* oldName, const char* newName);
  ~IMAPRenameFolderUndoAction() override;
  int32_t DoUndo() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == folder_; }

 private:
  MSG_Pane* pane_;
  MSG_FolderInfo* folder_;
  char* oldName_;
  char* newName_;
};

// A move or copy between folders of one IMAP server made while working
// offline. Both summaries and their queued operations changed at once, so
// undoing and redoing change them back without the server: the copy under
// its made-up key in the target and the operation that brings it there,
// the move or copy queued on the source message, and how a move took the
// message off the source's list. Kind 2 a move, 4 a copy; removal 64 the
// source header was deleted, 128 it was marked deleted (delete model 0), 0
// nothing (a copy). Defined with the offline folder work
// (msgimapoffline.cpp). Once the operations were played back there is
// nothing left to reverse: the step answers 3.
class OfflineIMAPUndoAction : public UndoAction {
 public:
  OfflineIMAPUndoAction(MSG_Pane* pane, MSG_FolderInfo* source, uint32_t key, int32_t kind, MSG_FolderInfo* target,
                        uint32_t targetKey, int32_t removal)
      : pane_(pane),
        source_(source),
        target_(target),
        key_(key),
        targetKey_(targetKey),
        kind_(kind),
        removal_(removal) {}
  int32_t DoUndo() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == source_ || folder == target_; }
  int32_t Kind() const { return kind_; }
  uint32_t Key() const { return key_; }
  uint32_t TargetKey() const { return targetKey_; }

 private:
  MSG_Pane* pane_;
  MSG_FolderInfo* source_;
  MSG_FolderInfo* target_;
  uint32_t key_;
  uint32_t targetKey_;
  int32_t kind_;
  int32_t removal_;
};
