// Roaming commands: one object per transfer of an item. A command compares
// the time stamps it reads now with the ones the state database recorded at
// the last transfer, asks the user (one dialog at a time) when both copies
// changed, runs the transfer on the active storage, updates the record and
// reports once. A command that ends early still reports from a timer, never
// inside the call that made it.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "roaming/liint.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feroaming.h"
#include "runtime/xp_file.h"

namespace {

// Cuts the joined path at 399 characters: a 390-character folder and a 20-character name make 411,
// so the last 12 characters are dropped.
std::string JoinPath(const std::string& a, const char* name) {
  std::string out = a + "/" + name;
  if (out.size() > 399) out.resize(399);
  return out;
}

// A missing stamp on either side counts as different, so a record that has not been through a
// transfer can't pass for unchanged.
bool StampsEqual(const std::unique_ptr<std::string>& recorded, const char* now) {
  return recorded && now && *recorded == now;
}

void SetStamp(std::unique_ptr<std::string>& field, const char* value) {
  if (value) field = std::make_unique<std::string>(value);
  else field.reset();
}

// The local file's modification time as ctime text, or "Unknown".
std::string LocalTimeText(const std::string& path) {
  struct stat st;
  if (XP_FileStatByType(path.c_str(), &st, XPFile_AnyPath) != 0) return "Unknown";
  char buf[64];
  time_t t = st.st_mtime;
  // ctime_r needs at least 26 bytes, and its text ends in a newline, which becomes part of the
  // conflict message.
  if (!ctime_r(&t, buf)) return "Unknown";
  return buf;
}

std::string ServerTimeText(const std::unique_ptr<std::string>& stamp) {
  if (!stamp) return "Unknown";
  // The text comes from the C heap and belongs to the caller, hence the copy into a string and the
  // free; free accepts the null of a failed conversion.
  char* t = LI_FormatTimeStamp(stamp->c_str());
  std::string out = t ? t : "Unknown";
  free(t);
  return out;
}

// The text is cut at 511 characters, so a very long label can push the two times out of it. The
// temporary strings behind the c_str calls live until snprintf has returned.
std::string ConflictMessage(const LIItem& item, const std::unique_ptr<std::string>& serverStamp) {
  char buf[512];
  snprintf(buf, sizeof buf,
           "Local and server copies of %s are in conflict.\n\n\n\t  Local file last modified : %s\n\n\t  Server file "
           "last modified : %s",
           item.label.c_str(), LocalTimeText(item.localPath).c_str(), ServerTimeText(serverStamp).c_str());
  return buf;
}

// The format must hold exactly one %s, which takes the label.
std::string RemovalMessage(const char* format, const LIItem& item) {
  char buf[256];
  snprintf(buf, sizeof buf, format, item.label.c_str());
  return buf;
}

// Null without a database or a matching record. The callbacks look the record up again by name
// instead of holding a pointer between calls, since another command may have removed it meanwhile.
LIdbFile* RecordOf(const LIItem& item) {
  LIdb* db = LI_State().stateDb;
  return db ? db->findFile(item.remoteName) : nullptr;
}

// Returns the buffer whether or not the file is there, so a caller to whom a missing file matters
// must pass exists.
std::string CurrentStamp(const std::string& path, bool* exists = nullptr) {
  char buf[32];
  bool e = LI_LocalTimeStamp(path.c_str(), buf, sizeof buf);
  if (exists) *exists = e;
  return buf;
}

// Makes sure the item has a file record: found by name, else made in the
// item's folder record (none made when that folder has none) or among the
// clients.
LIdbFile* EnsureFileRecord(const LIItem& item) {
  LIdb* db = LI_State().stateDb;
  if (!db) return nullptr;
  // A record found by name is returned as it stands; its local path and label are not refreshed
  // from the item.
  if (LIdbFile* f = db->findFile(item.remoteName)) return f;
  auto rec = std::make_unique<LIdbFile>();
  rec->name = item.remoteName;
  rec->localPath = item.localPath;
  rec->label = item.label;
  if (!item.parentFolder.empty()) {
    LIdbFolder* folder = db->findFolder(item.parentFolder);
    if (!folder) return nullptr;
    folder->addFile(std::move(rec));
    // addFile took ownership, so the pointer is read back from the list; this relies on addFile
    // appending at the end.
    return folder->files.back().get();
  }
  return db->addClient(std::move(rec));
}

LIdbFolder* EnsureFolderRecord(const LIItem& item) {
  LIdb* db = LI_State().stateDb;
  if (!db) return nullptr;
  if (LIdbFolder* f = db->findFolder(item.remoteName)) return f;
  auto rec = std::make_unique<LIdbFolder>();
  rec->name = item.remoteName;
  rec->localPath = item.localPath;
  rec->label = item.label;
  return db->addFolder(std::move(rec));
}

// Timer adapter. The command must still be alive when the timer fires, and it is deleted by the
// time this returns.
void FinishLater(void* command) { static_cast<CCommandEnvironment*>(command)->finish(); }

// The common start: not ready or busy ends the command 1 ms later.
void Launch(CCommandEnvironment* command, int busyState) {
  // This test comes before the progress count and the busy mark, so counted and busySet are still
  // false and EndCommand has nothing to undo.
  int ready = LI_CheckReady();
  if (ready != 0) {
    command->result = ready;
    LI_Later(FinishLater, command, 1);
    return;
  }
  LI_BeginProgress(command);
  command->counted = true;
  // On refusal counted is already true but busySet is not: EndCommand then closes the progress
  // entry and leaves alone the busy mark that another command holds.
  if (!LI_SetItemBusy(*command->item, busyState)) {
    command->result = LI_BUSY;
    LI_Later(FinishLater, command, 1);
    return;
  }
  command->busySet = true;
  // Must stay the last statement: start can run through to finish, which deletes the command.
  command->start();
}

// The command may be deleted on return, because a conflict mode that settles the matter at once
// can lead straight to finish. Callers therefore return right after this call.
void RequestConflict(CCommandEnvironment* command) {
  LIModule& m = LI_State();
  if (m.dialogManager) m.dialogManager->request(command);
  else if (!command->resolveConflict(m.conflictMode)) {
    // Without a manager nothing can be asked; the command settled itself.
  }
}

// Opens the conflict dialog for the command; false when the message came
// out empty (no dialog).
bool OpenDialog(CCommandEnvironment* command, const char* title, const std::string& message) {
  if (message.empty()) return false;
  LIModule& m = LI_State();
  // Set before the dialog opens, so that a conflict raised while it is up is queued by request
  // instead of opening a second one.
  if (m.dialogManager) m.dialogManager->showing = true;
  // Hidden only while the dialog is up; each conflictAnswer shows the progress window again as its
  // first step.
  FE_ProgressWindowHide(m.progressWindow);
  FE_ShowLIConflictDialog(LI_ConflictAnswer, command, title, message.c_str(), "Keep Local File", "Keep Server File");
  return true;
}

// The common end of every file command.
template <typename Callback>
void EndCommand(CCommandEnvironment* command, Callback report) {
  // The order matters. The command leaves the dialog queue first, so no pointer to it stays there;
  // the busy mark is cleared before the report, so the callback can start a new command on the
  // same item; the delete comes last because report reads the command's members.
  if (LI_State().dialogManager) LI_State().dialogManager->forget(command);
  if (command->counted) LI_EndProgress();
  if (command->busySet) LI_SetItemBusy(*command->item, 0);
  report();
  delete command;
}

// ---- get file ------------------------------------------------------------------
class getFileEnvironment : public CCommandEnvironment {
 public:
  getFileEnvironment(LIGetCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  ~getFileEnvironment() override {
    // Covers a command that ends while its download is still under way, as after cancel.
    // Downloaded clears the path once it has dealt with the file itself.
    if (!tempPath_.empty()) XP_FileUnlink(tempPath_.c_str(), XPFile_AnyPath);
  }
  const char* description() override { return "Download from server in progress"; }
  void start() override { LI_State().storage->lastModified(item->remoteName.c_str(), StampArrived, this); }

  // Returns true only while a dialog is open and an answer is due. False means that no dialog is
  // waiting: the command has either ended or gone on to its download. If no dialog can be opened
  // the local copy stays, so nothing is overwritten unasked.
  bool resolveConflict(int mode) override {
    if (mode == LI_KEEP_SERVER) download();
    else if (mode == LI_KEEP_LOCAL || !OpenDialog(this, "Download conflict", ConflictMessage(*item, newStamp_)))
      keepLocal();
    else return true;
    return false;
  }
  int conflictAnswer(int32_t answer) override {
    FE_ProgressWindowShow(LI_State().progressWindow);
    // The low byte is the choice, 0 for the first button (local) and 1 for the second (server).
    // The top bit is a separate flag read by LI_ConflictAnswer, so 0x80000001 still gives 1 here.
    int low = answer & 0xff;
    if (low == 1) download();
    else if (low == 0) keepLocal();
    else {
      // No decision: the record stays, so the exit's upload asks again
      // instead of sending the local copy over the server's.
      localExists_ = true;
      result = LI_KEPT_OTHER;
      finish();
    }
    return 0;
  }
  void finish() override {
    EndCommand(this, [this] { callback_(closure_, result, localExists_); });
  }

 private:
  static void StampArrived(void* closure, int r, const char* stamp) {
    auto* self = static_cast<getFileEnvironment*>(closure);
    if (r != 0) {
      self->result = r;
      self->finish();
      return;
    }
    LIdbFile* rec = RecordOf(*self->item);
    bool exists = false;
    std::string now = CurrentStamp(self->item->localPath, &exists);
    // The server copy counts as unchanged when its stamp matches the record or when the storage
    // reports none. A local file is then left alone even if it was edited, with result 0 and no
    // transfer; a missing one is fetched. "UNKNOWN" is what Uploaded records when it got no stamp,
    // so it can't prove anything and falls through.
    if (rec && rec->serverStamp && *rec->serverStamp != "UNKNOWN" && (!stamp || *rec->serverStamp == stamp)) {
      if (!exists) self->download();
      else {
        self->localExists_ = true;
        self->result = 0;
        self->finish();
      }
      return;
    }
    // From here the server copy is taken as changed. Overwriting loses nothing if there is no
    // local file or if it still carries the stamp of the last transfer. What remains, an edited
    // file or one without a recorded stamp, is a conflict.
    if (!exists || (rec && StampsEqual(rec->localStamp, now.c_str()))) {
      self->download();
      return;
    }
    // Kept in the command because the user's answer comes in a later call, and both the message
    // and keepLocal need the stamp.
    SetStamp(self->newStamp_, stamp);
    RequestConflict(self);
  }

  // Records the new server stamp but leaves the local one old, so the next put uploads without
  // asking. With server A and local L1 recorded, and B and L2 found, the record becomes B and L1:
  // put sees L1 differ from L2, then B equal to B, and uploads.
  void keepLocal() {
    if (LIdbFile* rec = RecordOf(*item))
      rec->serverStamp = newStamp_ ? std::make_unique<std::string>(*newStamp_) : nullptr;
    localExists_ = true;
    result = LI_KEPT_OTHER;
    finish();
  }

  // Downloads into a temporary file and renames it afterwards, so a transfer that fails halfway
  // leaves the local copy as it was.
  void download() {
    char* tmp = XP_MakeTempPath(XPFile_Temporary, "li");
    if (!tmp) {
      result = LI_CANT_WRITE;
      LI_Later(FinishLater, this, 1);
      return;
    }
    tempPath_ = tmp;
    free(tmp);
    LI_State().storage->download(item->remoteName.c_str(), tempPath_.c_str(), Downloaded, this);
  }

  static void Downloaded(void* closure, int r, const char* stamp) {
    auto* self = static_cast<getFileEnvironment*>(closure);
    const std::string& local = self->item->localPath;
    if (r == 0) {
      // Creates the missing parent folders, since a rename does not. A slash at position 0 means
      // the file sits in the root and there is nothing to create.
      size_t slash = local.rfind('/');
      if (slash != std::string::npos && slash > 0) XP_MakeDirPath(local.substr(0, slash).c_str(), XPFile_AnyPath);
      if (XP_FileRenameByType(self->tempPath_.c_str(), XPFile_AnyPath, local.c_str(), XPFile_AnyPath) != 0)
        r = LI_INTERNAL;
    }
    bool exists = false;
    // Read after the rename, so the record gets the stamp of the file just put in place. A put
    // that follows without an edit finds it equal and ends with LI_NOT_CHANGED.
    std::string now = CurrentStamp(local, &exists);
    self->localExists_ = exists;
    if (r == 0 && stamp) {
      if (LIdbFile* rec = RecordOf(*self->item)) {
        SetStamp(rec->serverStamp, stamp);
        if (exists) SetStamp(rec->localStamp, now.c_str());
      }
    }
    // After a good rename there is nothing left at this path; the call matters when the download
    // or the rename failed. Clearing the path keeps the destructor from unlinking it again.
    XP_FileUnlink(self->tempPath_.c_str(), XPFile_AnyPath);
    self->tempPath_.clear();
    self->result = r;
    self->finish();
  }

  LIGetCallback callback_;
  void* closure_;
  std::string tempPath_;
  std::unique_ptr<std::string> newStamp_;
  bool localExists_ = false;
};

// ---- put file ------------------------------------------------------------------
class putFileEnvironment : public CCommandEnvironment {
 public:
  putFileEnvironment(LIPutCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  const char* description() override { return "Upload to server in progress."; }
  void start() override {
    bool exists = false;
    std::string now = CurrentStamp(item->localPath, &exists);
    if (!exists) {
      result = LI_NO_LOCAL_FILE;
      LI_Later(FinishLater, this, 1);
      return;
    }
    LIdbFile* rec = RecordOf(*item);
    // An unedited file ends here without a request to the server, even if the server copy has
    // changed; fetching that is the work of get.
    if (rec && StampsEqual(rec->localStamp, now.c_str())) {
      result = LI_NOT_CHANGED;
      LI_Later(FinishLater, this, 1);
      return;
    }
    LI_State().storage->lastModified(item->remoteName.c_str(), StampArrived, this);
  }
  // The return value means the same as in the get command. If no dialog can be opened the server
  // copy is kept, so here too nothing is overwritten unasked.
  bool resolveConflict(int mode) override {
    if (mode == LI_KEEP_SERVER) keepServer();
    else if (mode == LI_KEEP_LOCAL) upload();
    else if (!OpenDialog(this, "Upload conflict", ConflictMessage(*item, newStamp_))) keepServer();
    else return true;
    return false;
  }
  int conflictAnswer(int32_t answer) override {
    FE_ProgressWindowShow(LI_State().progressWindow);
    int low = answer & 0xff;
    if (low == 0) upload();
    else if (low == 1) keepServer();
    else {
      // No decision: neither stamp is updated, so the next put of this file meets the same
      // conflict and asks again.
      result = LI_KEPT_OTHER;
      finish();
    }
    return 0;
  }
  void finish() override {
    EndCommand(this, [this] { callback_(closure_, result); });
  }

 private:
  static void StampArrived(void* closure, int r, const char* stamp) {
    auto* self = static_cast<putFileEnvironment*>(closure);
    // With no copy on the server there is nothing to overwrite, so the upload needs no comparison.
    if (r == LI_NOT_FOUND) {
      self->upload();
      return;
    }
    if (r != 0) {
      self->result = r;
      self->finish();
      return;
    }
    LIdbFile* rec = RecordOf(*self->item);
    // The server copy is still the one of the last transfer, so only the local side has changed. A
    // record without a server stamp does not match and leads to the conflict.
    if (rec && StampsEqual(rec->serverStamp, stamp)) {
      self->upload();
      return;
    }
    SetStamp(self->newStamp_, stamp);
    RequestConflict(self);
  }
  // The mirror of keepLocal: the local stamp is brought up to date and the server stamp stays old.
  // The next put then ends with LI_NOT_CHANGED, while the next get finds the server changed and
  // the local file unchanged, and downloads without asking.
  void keepServer() {
    if (LIdbFile* rec = RecordOf(*item)) SetStamp(rec->localStamp, CurrentStamp(item->localPath).c_str());
    result = LI_KEPT_OTHER;
    finish();
  }
  void upload() { LI_State().storage->upload(item->remoteName.c_str(), item->localPath.c_str(), Uploaded, this); }
  static void Uploaded(void* closure, int r, const char* stamp) {
    auto* self = static_cast<putFileEnvironment*>(closure);
    // LI_NO_STAMP updates the record like a success, with "UNKNOWN" as the server stamp, but is
    // still passed on to the callback as the result.
    if (r == 0 || r == LI_NO_STAMP) {
      if (LIdbFile* rec = RecordOf(*self->item)) {
        SetStamp(rec->serverStamp, r == LI_NO_STAMP || !stamp ? "UNKNOWN" : stamp);
        SetStamp(rec->localStamp, CurrentStamp(self->item->localPath).c_str());
      }
    }
    self->result = r;
    self->finish();
  }

  LIPutCallback callback_;
  void* closure_;
  std::unique_ptr<std::string> newStamp_;
};

// ---- remove local ----------------------------------------------------------------
class removeLocalEnvironment : public CCommandEnvironment {
 public:
  removeLocalEnvironment(LIPutCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  const char* description() override { return "Removing local file"; }
  void start() override {
    bool exists = false;
    std::string now = CurrentStamp(item->localPath, &exists);
    LIdbFile* rec = RecordOf(*item);
    // The file is already gone, so only the record is left to remove, and the command succeeds.
    if (!exists) {
      removeRecord_ = true;
      result = 0;
      LI_Later(FinishLater, this, 1);
      return;
    }
    // Without a record there is no stamp to show whether the file was edited, so it is not
    // deleted.
    if (!rec) {
      result = LI_INTERNAL;
      LI_Later(FinishLater, this, 1);
      return;
    }
    // Only a file that still has the stamp of the last transfer is deleted without asking.
    if (!StampsEqual(rec->localStamp, now.c_str())) RequestConflict(this);
    else remove();
  }
  // Keeping the server's state means following its deletion, so LI_KEEP_SERVER removes the file.
  // LI_KEEP_LOCAL leaves file and record in place and reports success.
  bool resolveConflict(int mode) override {
    if (mode == LI_KEEP_SERVER) remove();
    else if (mode == LI_KEEP_LOCAL) {
      result = 0;
      finish();
    } else if (!OpenDialog(this, "File Deleted", RemovalMessage("%s has been deleted locally.", *item))) {
      result = LI_INTERNAL;
      finish();
    } else return true;
    return false;
  }
  int conflictAnswer(int32_t answer) override {
    FE_ProgressWindowShow(LI_State().progressWindow);
    if ((answer & 0xff) == 1) remove();
    else {
      result = LI_KEPT_OTHER;
      finish();
    }
    return 0;
  }
  void finish() override {
    EndCommand(this, [this] {
      // The flag is set only when the file was missing or has been unlinked, so a cancelled or
      // failed removal keeps its record. The record goes before the callback runs, so the caller
      // already sees it gone.
      if (removeRecord_)
        if (LIdbFile* rec = RecordOf(*item)) LI_State().stateDb->removeFile(rec);
      callback_(closure_, result);
    });
  }

 private:
  void remove() {
    if (XP_FileUnlink(item->localPath.c_str(), XPFile_AnyPath) != 0) result = LI_CANT_REMOVE;
    else {
      removeRecord_ = true;
      result = 0;
    }
    finish();
  }
  LIPutCallback callback_;
  void* closure_;
  bool removeRecord_ = false;
};

// ---- remove remote ---------------------------------------------------------------
class removeRemoteEnvironment : public CCommandEnvironment {
 public:
  removeRemoteEnvironment(LIPutCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  const char* description() override { return "Removing remote file"; }
  void start() override { LI_State().storage->lastModified(item->remoteName.c_str(), StampArrived, this); }
  // Here the local state is the deletion, so LI_KEEP_LOCAL deletes the server copy and
  // LI_KEEP_SERVER leaves it.
  bool resolveConflict(int mode) override {
    if (mode == LI_KEEP_SERVER) {
      result = LI_KEPT_OTHER;
      finish();
    } else if (mode == LI_KEEP_LOCAL) remove();
    else if (!OpenDialog(this, "File Deleted", RemovalMessage("%s has been deleted on the server.", *item))) {
      result = LI_KEPT_OTHER;
      finish();
    } else return true;
    return false;
  }
  int conflictAnswer(int32_t answer) override {
    FE_ProgressWindowShow(LI_State().progressWindow);
    if ((answer & 0xff) == 0) remove();
    else {
      result = LI_KEPT_OTHER;
      finish();
    }
    return 0;
  }
  void finish() override {
    EndCommand(this, [this] {
      // A file the server does not have counts as removed, so its record goes too; after any other
      // result the record stays.
      if (result == 0 || result == LI_NOT_FOUND)
        if (LIdbFile* rec = RecordOf(*item)) LI_State().stateDb->removeFile(rec);
      callback_(closure_, result);
    });
  }

 private:
  static void StampArrived(void* closure, int r, const char* stamp) {
    auto* self = static_cast<removeRemoteEnvironment*>(closure);
    if (r == LI_NOT_FOUND) r = 0;
    else if (r == 0 && !stamp) r = LI_INTERNAL;
    else if (r == 0) {
      LIdbFile* rec = RecordOf(*self->item);
      // Deletes unasked only the version seen at the last transfer; a newer one, or a file without
      // a record, goes through the conflict.
      if (rec && StampsEqual(rec->serverStamp, stamp)) self->remove();
      else RequestConflict(self);
      return;
    }
    self->result = r;
    self->finish();
  }
  void remove() { LI_State().storage->deleteFile(item->remoteName.c_str(), Deleted, this); }
  static void Deleted(void* closure, int r) {
    auto* self = static_cast<removeRemoteEnvironment*>(closure);
    self->result = r;
    self->finish();
  }
  LIPutCallback callback_;
  void* closure_;
};

// ---- folders ----------------------------------------------------------------------
// A folder command runs one child command per entry and reports after the
// last; the first failure of a child is the folder's result.
class FolderCommand : public CCommandEnvironment {
 protected:
  // Children still at work, plus one for a starting loop that holds its own count. When it reaches
  // zero afterChildren runs.
  int running_ = 0;
  // False during the transfer pass and true from the first afterChildren on, which is how the
  // second call knows that it has to finish.
  bool removing_ = false;
  bool listed_ = false;

  void childDone(int r) {
    if (r != 0 && result == 0) result = r;
    // May delete the folder command through afterChildren and finish, so a caller must not touch
    // it after the last childDone.
    if (--running_ == 0) afterChildren();
  }
  virtual void afterChildren() = 0;

  // Closure of one child command, allocated when the child is started and freed by the callback
  // that receives it. The remote name lets ChildGot find the record of a downloaded file.
  struct Child {
    FolderCommand* folder;
    std::string remoteName;
  };
  static void ChildGot(void* closure, int r, bool) {
    auto* c = static_cast<Child*>(closure);
    // Mark 2 means that the file was obtained in this pass, which spares it from the removal pass
    // in afterChildren.
    if ((r == 0 || r == LI_NOT_CHANGED))
      if (LIdbFile* rec = LI_State().stateDb ? LI_State().stateDb->findFile(c->remoteName) : nullptr) rec->pending = 2;
    // Taken out before the delete, because childDone needs the folder after the closure is gone.
    FolderCommand* f = c->folder;
    delete c;
    f->childDone(r);
  }
  static void ChildPut(void* closure, int r) {
    auto* c = static_cast<Child*>(closure);
    FolderCommand* f = c->folder;
    delete c;
    f->childDone(r);
  }
};

class getFolderEnvironment : public FolderCommand {
 public:
  getFolderEnvironment(LIGetCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  const char* description() override { return "Downloading folder"; }
  void start() override {
    // Clears the marks of an earlier pass; afterChildren decides by them which files to remove.
    if (LIdbFolder* rec = LI_State().stateDb->findFolder(item->remoteName)) rec->setPending(0);
    LI_State().storage->enumerateFolder(item->remoteName.c_str(), Listed, this);
  }
  void finish() override {
    struct stat st;
    bool exists = XP_FileStatByType(item->localPath.c_str(), &st, XPFile_AnyPath) == 0;
    EndCommand(this, [this, exists] { callback_(closure_, result, exists); });
  }

 private:
  static void Listed(void* closure, int r, LIFolderList* list) {
    auto* self = static_cast<getFolderEnvironment*>(closure);
    // Takes ownership at once, so the list is freed on the error return as well.
    std::unique_ptr<LIFolderList> owned(list);
    if (r != 0 || !list) {
      self->result = r != 0 ? r : LI_INTERNAL;
      self->finish();
      return;
    }
    // The cast holds only if the item given to LI_GetFolder really is an LIFolder.
    const LIFolder& me = static_cast<const LIFolder&>(*self->item);
    self->running_ = 1;  // the loop's own count: no child can end the pass early
    for (const LIFolderEntry& e : list->entries) {
      // Counted before the child starts, since it may finish inside the call. With two entries the
      // count goes from 1 to 3, and the closing childDone(0) takes away the loop's own one.
      ++self->running_;
      if (e.isFolder) {
        auto child = std::make_unique<LIFolder>(me, e.name.c_str());
        EnsureFolderRecord(*child);
        LI_GetFolder(std::move(child), ChildGot, new Child{self, ""});
      } else {
        auto child = std::make_unique<LIFile>(me, e.name.c_str());
        // Must be set before EnsureFileRecord, which otherwise files the record among the clients
        // instead of in this folder.
        child->parentFolder = me.remoteName;
        EnsureFileRecord(*child);
        // Copied first, because the item is moved away in the same call that builds the closure.
        std::string name = child->remoteName;
        LI_GetFile(std::move(child), ChildGot, new Child{self, name}, false);
      }
    }
    // Gives up the loop's own count. For an empty list this leads straight to afterChildren.
    self->childDone(0);
  }
  void afterChildren() override {
    if (removing_) {
      finish();
      return;
    }
    removing_ = true;
    LIdbFolder* rec = LI_State().stateDb ? LI_State().stateDb->findFolder(item->remoteName) : nullptr;
    // Collected first and removed afterwards: each removal can erase its record from rec->files,
    // which would break a loop over that list.
    std::vector<std::unique_ptr<LIItem>> gone;
    if (rec)
      for (auto& f : rec->files) {
        // A record with a server stamp that ChildGot has not marked is chosen for local removal.
        // One without a server stamp stays at 0, so a local file with no recorded transfer is not
        // deleted.
        if (f->pending == 0 && f->serverStamp && !f->serverStamp->empty()) f->pending = 1;
        if (f->pending == 1) {
          auto i = std::make_unique<LIFile>(f->localPath.c_str(), f->name.c_str(), f->label.c_str());
          i->parentFolder = rec->name;
          gone.push_back(std::move(i));
        }
      }
    if (gone.empty()) {
      finish();
      return;
    }
    // The full count is set before the first start, so a removal that finishes inside its call
    // can't bring it to zero early. The last one may delete this object; the loop survives that
    // because gone is a local variable.
    running_ = static_cast<int>(gone.size());
    for (auto& i : gone) LI_RemoveLocal(std::move(i), ChildPut, new Child{this, ""});
  }
  LIGetCallback callback_;
  void* closure_;
};

class putFolderEnvironment : public FolderCommand {
 public:
  putFolderEnvironment(LIPutCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  const char* description() override { return "Uploading folder"; }
  void start() override {
    LIdbFolder* rec = LI_State().stateDb->findFolder(item->remoteName);
    if (rec) rec->setPending(0);
    DIR* dir = XP_OpenDirByType(item->localPath.c_str(), XPFile_AnyPath);
    if (!dir) {
      result = LI_NO_LOCAL_FILE;
      LI_Later(FinishLater, this, 1);
      return;
    }
    const LIFolder& me = static_cast<const LIFolder&>(*item);
    // The directory is read to its end and closed before a child starts, so the commands can't
    // change it under readdir.
    std::vector<std::unique_ptr<LIItem>> children;
    while (dirent* d = readdir(dir)) {
      if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
      std::string path = item->localPath + "/" + d->d_name;
      struct stat st;
      // An entry that vanished since readdir, or a dangling link, is skipped. stat follows links,
      // so a link to a directory is treated as a folder.
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) children.push_back(std::make_unique<LIFolder>(me, d->d_name));
      else {
        auto f = std::make_unique<LIFile>(me, d->d_name);
        f->parentFolder = me.remoteName;
        EnsureFileRecord(*f);
        children.push_back(std::move(f));
      }
    }
    closedir(dir);
    if (children.empty()) {
      LI_Later(FinishLater, this, 1);
      return;
    }
    // The extra one is the loop's own count, given up by childDone(0) below: two children start at
    // 3, and afterChildren can't run before both have been started.
    running_ = static_cast<int>(children.size()) + 1;
    for (auto& c : children) {
      if (dynamic_cast<LIFolder*>(c.get())) {
        EnsureFolderRecord(*c);
        LI_PutFolder(std::move(c), ChildPut, new Child{this, ""});
      } else LI_PutFile(std::move(c), ChildPut, new Child{this, ""});
    }
    childDone(0);
  }
  void finish() override {
    EndCommand(this, [this] { callback_(closure_, result); });
  }

 private:
  void afterChildren() override {
    if (removing_) {
      finish();
      return;
    }
    removing_ = true;
    LIdbFolder* rec = LI_State().stateDb ? LI_State().stateDb->findFolder(item->remoteName) : nullptr;
    std::vector<std::unique_ptr<LIItem>> gone;
    if (rec)
      for (auto& f : rec->files) {
        struct stat st;
        // Only a recorded file that can't be found locally is removed from the server, and
        // LI_RemoveRemote still compares stamps before it deletes.
        if (XP_FileStatByType(f->localPath.c_str(), &st, XPFile_AnyPath) == 0) continue;
        auto i = std::make_unique<LIFile>(f->localPath.c_str(), f->name.c_str(), f->label.c_str());
        i->parentFolder = rec->name;
        gone.push_back(std::move(i));
      }
    if (gone.empty()) {
      finish();
      return;
    }
    running_ = static_cast<int>(gone.size());
    for (auto& i : gone) LI_RemoveRemote(std::move(i), ChildPut, new Child{this, ""});
  }
  LIPutCallback callback_;
  void* closure_;
};

// ---- login check and upload-all ----------------------------------------------------
class verifyLoginEnvironment : public CCommandEnvironment {
 public:
  verifyLoginEnvironment(LIResultCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  const char* description() override { return "Verifying login"; }
  void start() override { LI_State().storage->verifyLogin(Verified, this); }
  // Ends by itself instead of through EndCommand, as this command has no item, no busy mark and no
  // conflict to withdraw.
  void finish() override {
    callback_(closure_, result);
    if (counted) LI_EndProgress();
    delete this;
  }

 private:
  static void Verified(void* closure, int r) {
    auto* self = static_cast<verifyLoginEnvironment*>(closure);
    self->result = r;
    self->finish();
  }
  LIResultCallback callback_;
  void* closure_;
};

// Built at first use, so a listener can be registered while other static objects are still being
// initialised.
std::vector<LISyncListener>& Listeners() {
  static std::vector<LISyncListener> list;
  return list;
}

class uploadAllEnvironment : public CCommandEnvironment {
 public:
  uploadAllEnvironment(LIResultCallback cb, void* closure) : callback_(cb), closure_(closure) {}
  const char* description() override { return "Uploading all items"; }
  void start() override {
    // The listeners run before the client records are read, so a record added by one of them is
    // uploaded too. A listener must not add or remove listeners during the call, as that would
    // invalidate this loop.
    for (LISyncListener l : Listeners()) l(0, this);
    if (LIdb* db = LI_State().stateDb)
      for (auto& c : db->clients)
        items_.push_back(std::make_unique<LIFile>(c->localPath.c_str(), c->name.c_str(), c->label.c_str()));
    // The group gets plain pointers; items_ keeps the objects alive until the command is deleted.
    for (auto& i : items_) group_.add(i.get(), nullptr, nullptr, nullptr, nullptr);
    group_.putAll(GroupDone, this);
  }
  void finish() override {
    callback_(closure_, result);
    // Copied because the command is deleted before the flag is used. After a run the listeners are
    // called with 1 and no command, and the database is written last, so it includes what they
    // changed.
    bool ran = started_;
    delete this;
    if (!ran) return;
    for (LISyncListener l : Listeners()) l(1, nullptr);
    if (LIdb* db = LI_State().stateDb) db->write();
  }
  // Set by LI_UploadAll once the ready check has passed; a command refused there reports its
  // result but neither calls the listeners nor writes the database.
  bool started_ = false;

 private:
  static void GroupDone(void* closure, int r) {
    auto* self = static_cast<uploadAllEnvironment*>(closure);
    self->result = r;
    // Finishing deletes the command and with it group_, which may still be in the middle of this
    // callback, so it waits for the timer.
    LI_Later(FinishLater, self, 1);
  }
  LIResultCallback callback_;
  void* closure_;
  LIClientGroup group_;
  std::vector<std::unique_ptr<LIItem>> items_;
};

// The returned command belongs to nobody else: it lives until its own finish deletes it.
template <typename Env, typename Callback>
Env* Make(std::unique_ptr<LIItem> item, Callback cb, void* closure) {
  auto* env = new Env(cb, closure);
  env->item = std::move(item);
  return env;
}

}  // namespace

// Runs the normal ending, so the callback is still called once, with LI_INTERRUPTED. The command
// is gone afterwards, and a callback still carrying it as closure must not arrive.
void CCommandEnvironment::cancel() {
  result = LI_INTERRUPTED;
  finish();
}

// ---- items ----------------------------------------------------------------------------
LIItem::LIItem(const char* localPath, const char* remoteName, const char* label)
    : localPath(localPath ? localPath : ""), remoteName(remoteName ? remoteName : ""), label(label ? label : "") {}

LIItem::LIItem(const LIFolder& folder, const char* name)
    : localPath(JoinPath(folder.localPath, name)),
      remoteName(JoinPath(folder.remoteName, name)),
      label(name ? name : "") {}

void LIFile::get(LIGetCallback callback, void* closure) {
  // The command gets a copy of its own, so the caller's item may be destroyed while the transfer
  // runs.
  LI_GetFile(std::make_unique<LIFile>(*this), callback, closure, true);
}
void LIFile::put(LIPutCallback callback, void* closure) {
  LI_PutFile(std::make_unique<LIFile>(*this), callback, closure);
}

LIFolder::LIFolder(const char* localPath, const char* remoteName, const char* label)
    : LIItem(localPath, remoteName, label) {
  // Drops one trailing separator, so that JoinPath does not double it: "/a/b/" becomes "/a/b" and
  // its child c is "/a/b/c". A lone "/" becomes empty, and its child is "/c". The remote name is
  // left as given.
  if (!this->localPath.empty() && (this->localPath.back() == '/' || this->localPath.back() == '\\'))
    this->localPath.pop_back();
}
LIFolder::LIFolder(const LIFolder& parent, const char* name) : LIItem(parent, name) {}

void LIFolder::get(LIGetCallback callback, void* closure) {
  LI_GetFolder(std::make_unique<LIFolder>(*this), callback, closure);
}
void LIFolder::put(LIPutCallback callback, void* closure) {
  LI_PutFolder(std::make_unique<LIFolder>(*this), callback, closure);
}

// ---- folder lists ---------------------------------------------------------------------
void LIFolderList::add(const char* name, int isFolder, const char* stamp) {
  LIFolderEntry e;
  e.name = name ? name : "";
  e.isFolder = isFolder;
  // A null stamp stays unset instead of becoming an empty text, so "no stamp" can be told apart.
  if (stamp) e.stamp = std::make_unique<std::string>(stamp);
  entries.push_back(std::move(e));
}

// Compares without regard to case, so "Prefs" is found as "prefs"; a null name is looked up as an
// empty one.
bool LIFolderList::contains(const char* name) const {
  for (const LIFolderEntry& e : entries)
    if (strcasecmp(e.name.c_str(), name ? name : "") == 0) return true;
  return false;
}

// ---- the dialog manager -----------------------------------------------------------------
void LIDialogManager::request(CCommandEnvironment* command) {
  // One dialog at a time: later commands wait here in order of arrival. The queue holds plain
  // pointers, which is why EndCommand calls forget.
  if (showing) {
    queue.push_back(command);
    return;
  }
  // False means that no dialog is waiting for an answer, so the next command gets its turn now;
  // otherwise done moves the queue on. The mode is read anew for each command, so a choice made
  // for all also settles those already waiting.
  if (!command->resolveConflict(LI_State().conflictMode)) next();
}

void LIDialogManager::next() {
  if (showing || queue.empty()) return;
  CCommandEnvironment* c = queue.front();
  // Taken out before it is handled, since request may end and delete the command.
  queue.erase(queue.begin());
  request(c);
}

// Called after the answer has been dealt with; the flag must fall first, or next would return at
// once.
void LIDialogManager::done() {
  showing = false;
  next();
}

void LIDialogManager::forget(CCommandEnvironment* command) {
  for (auto it = queue.begin(); it != queue.end(); ++it)
    if (*it == command) {
      queue.erase(it);
      return;
    }
}

void LI_ConflictAnswer(void* command, int32_t answer) {
  auto* c = static_cast<CCommandEnvironment*>(command);
  uint32_t a = static_cast<uint32_t>(answer);
  LIModule& m = LI_State();
  // The top bit makes the choice stand for later conflicts: 0x80000000 sets LI_KEEP_LOCAL and
  // 0x80000001 sets LI_KEEP_SERVER, while any other low byte leaves the mode as it is.
  if (a & 0x80000000u) {
    if ((a & 0xff) == 0) m.conflictMode = LI_KEEP_LOCAL;
    else if ((a & 0xff) == 1) m.conflictMode = LI_KEEP_SERVER;
  }
  // May delete the command. The showing flag is still set here, so a conflict raised by a callback
  // is queued until done runs.
  c->conflictAnswer(answer);
  if (m.dialogManager) m.dialogManager->done();
}

// ---- starting commands --------------------------------------------------------------------
void LI_GetFile(std::unique_ptr<LIItem> item, LIGetCallback callback, void* closure, bool makeRecord) {
  auto* env = Make<getFileEnvironment>(std::move(item), callback, closure);
  // A folder download passes false, having made the record itself under the right parent.
  if (makeRecord) EnsureFileRecord(*env->item);
  // Busy state 2 marks work that changes the local side (get, remove local), and 1 work that
  // changes the server (put, remove remote).
  Launch(env, 2);
}

void LI_PutFile(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure) {
  auto* env = Make<putFileEnvironment>(std::move(item), callback, closure);
  EnsureFileRecord(*env->item);
  Launch(env, 1);
}

void LI_GetFolder(std::unique_ptr<LIItem> item, LIGetCallback callback, void* closure) {
  auto* env = Make<getFolderEnvironment>(std::move(item), callback, closure);
  EnsureFolderRecord(*env->item);
  Launch(env, 2);
}

void LI_PutFolder(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure) {
  auto* env = Make<putFolderEnvironment>(std::move(item), callback, closure);
  EnsureFolderRecord(*env->item);
  Launch(env, 1);
}

void LI_RemoveLocal(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure) {
  Launch(Make<removeLocalEnvironment>(std::move(item), callback, closure), 2);
}

void LI_RemoveRemote(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure) {
  Launch(Make<removeRemoteEnvironment>(std::move(item), callback, closure), 1);
}

// Repeats the steps of Launch without the busy mark, which needs an item.
void LI_VerifyLogin(LIResultCallback callback, void* closure) {
  auto* env = new verifyLoginEnvironment(callback, closure);
  int ready = LI_CheckReady();
  if (ready != 0) {
    env->result = ready;
    LI_Later(FinishLater, env, 1);
    return;
  }
  LI_BeginProgress(env);
  env->counted = true;
  env->start();
}

void LI_UploadAll(LIResultCallback callback, void* closure) {
  auto* env = new uploadAllEnvironment(callback, closure);
  // Interrupts the storage before the ready check, so this happens even when the upload is then
  // refused.
  if (LI_State().storage) LI_State().storage->interrupt();
  int ready = LI_CheckReady();
  if (ready != 0) {
    env->result = ready;
    LI_Later(FinishLater, env, 1);
    return;
  }
  env->started_ = true;
  env->start();
}

// Duplicates are kept: a listener added twice is called twice, and each removal takes out one
// entry.
void LI_AddSyncListener(LISyncListener listener) { Listeners().push_back(listener); }
void LI_RemoveSyncListener(LISyncListener listener) {
  auto& l = Listeners();
  for (auto it = l.begin(); it != l.end(); ++it)
    if (*it == listener) {
      l.erase(it);
      return;
    }
}
