// Internal to roaming: the items, commands, dialog manager, client
// groups and the module state the commands and transports share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "roaming/lidb.h"
#include "roaming/roaming.h"

using LIGetCallback = void (*)(void* closure, int result, bool localFileExists);
using LIPutCallback = void (*)(void* closure, int result);

// ---- Folder listings ---------------------------------------------------------
struct LIFolderEntry {
  std::string name;
  int isFolder = 0;
  std::unique_ptr<std::string> stamp;
};

class LIFolderList {
 public:
  virtual ~LIFolderList() = default;
  void add(const char* name, int isFolder, const char* stamp);
  // Compares names without regard to case.
  bool contains(const char* name) const;
  std::vector<LIFolderEntry> entries;
};

// ---- Items -------------------------------------------------------------------
class LIFolder;

class LIItem {
 public:
  LIItem(const char* localPath, const char* remoteName, const char* label);
  // A child of a folder item: paths joined with "/", the entry's name as label.
  LIItem(const LIFolder& folder, const char* name);
  virtual ~LIItem() = default;
  virtual void get(LIGetCallback callback, void* closure) = 0;
  virtual void put(LIPutCallback callback, void* closure) = 0;
  std::string localPath;
  std::string remoteName;
  std::string label;
  // For a child of a folder command: the folder whose record holds ours.
  std::string parentFolder;
};

class LIFile : public LIItem {
 public:
  using LIItem::LIItem;
  void get(LIGetCallback callback, void* closure) override;
  void put(LIPutCallback callback, void* closure) override;
};

class LIFolder : public LIItem {
 public:
  LIFolder(const char* localPath, const char* remoteName, const char* label);
  LIFolder(const LIFolder& parent, const char* name);
  void get(LIGetCallback callback, void* closure) override;
  void put(LIPutCallback callback, void* closure) override;
};

// ---- Commands ----------------------------------------------------------------
class CCommandEnvironment {
 public:
  virtual ~CCommandEnvironment() = default;
  virtual const char* description() = 0;
  virtual void start() = 0;
  virtual bool resolveConflict(int mode) {
    (void)mode;
    return false;
  }
  virtual int conflictAnswer(int32_t answer) {
    (void)answer;
    return 0;
  }
  virtual void cancel();

  std::unique_ptr<LIItem> item;
  int result = 0;
  bool counted = false;  // holds the progress window
  bool busySet = false;  // set the item's busy state
  // Reports, updates the records and destroys the command.
  virtual void finish() = 0;
};

// Only one conflict dialog is open at a time; the others wait their turn.
class LIDialogManager {
 public:
  virtual ~LIDialogManager() = default;
  void request(CCommandEnvironment* command);
  void next();
  void done();
  // A command that goes away before its turn leaves the queue.
  void forget(CCommandEnvironment* command);
  std::vector<CCommandEnvironment*> queue;
  bool showing = false;
};

// Starting commands; each callback runs exactly once, later.
void LI_GetFile(std::unique_ptr<LIItem> item, LIGetCallback callback, void* closure, bool makeRecord);
void LI_PutFile(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure);
void LI_GetFolder(std::unique_ptr<LIItem> item, LIGetCallback callback, void* closure);
void LI_PutFolder(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure);
void LI_RemoveLocal(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure);
void LI_RemoveRemote(std::unique_ptr<LIItem> item, LIPutCallback callback, void* closure);
void LI_VerifyLogin(LIResultCallback callback, void* closure);
void LI_UploadAll(LIResultCallback callback, void* closure);

// Sync listeners hear (0, command) before an upload-all and (1, null) after.
using LISyncListener = void (*)(int phase, void* command);
void LI_AddSyncListener(LISyncListener listener);
void LI_RemoveSyncListener(LISyncListener listener);

// ---- Client groups -----------------------------------------------------------
class LIClientGroup {
 public:
  virtual ~LIClientGroup() = default;
  void add(LIItem* item, LIGetCallback getCallback, void* getClosure, LIPutCallback putCallback, void* putClosure);
  void getAll(LIResultCallback finalCallback, void* finalClosure);
  void putAll(LIResultCallback finalCallback, void* finalClosure);

  struct Entry {
    LIItem* item;
    LIGetCallback getCallback;
    LIPutCallback putCallback;
    void* getClosure;
    void* putClosure;
  };
  std::vector<Entry> entries;

 private:
  void run(bool upload, LIResultCallback finalCallback, void* finalClosure);
};

// ---- Module state (main thread only) -----------------------------------------
struct LIModule {
  bool active = false;
  bool guest = false;
  bool keepServerAtStart = false;
  bool interrupted = false;
  bool serverSettingsChanged = false;
  bool enabledChanged = false;
  bool shutDown = false;
  int conflictMode = LI_ASK;
  LIRemoteStorage* storage = nullptr;
  LIdb* stateDb = nullptr;
  LIDialogManager* dialogManager = nullptr;
  bool online = true;
  int runningCommands = 0;
  FE_ProgressWindow* progressWindow = nullptr;
};
LIModule& LI_State();

// 13 without a state database, 5 offline, 13 without a storage, else 0.
int LI_CheckReady();
void LI_BeginProgress(CCommandEnvironment* command);
void LI_EndProgress();
// state 0 clears, 1 upload, 2 download; false when no record or busy.
bool LI_SetItemBusy(const LIItem& item, int state);
// Runs fn(closure) from a one-shot timer of ms milliseconds.
void LI_Later(void (*fn)(void*), void* closure, uint32_t ms);
// The conflict dialog's answer function.
void LI_ConflictAnswer(void* command, int32_t answer);
// Installs a storage and activates roaming on it (tests and the core).
void LI_Activate(LIRemoteStorage* storage);
void LI_Deactivate();

// The address of the configured protocol's store, or null; caller frees.
char* LI_ServerURL();
// Drops every piece of roaming state (tests).
void LI_ResetForTests();
