// Roaming profiles: chosen profile files kept on an HTTP or LDAP store,
// fetched after the login at start-up and sent back at exit. This header is
// what the rest of the program sees: the result codes, the storage
// interface the transports implement, and the shell's entry points.
// Everything runs on the main thread; results arrive through callbacks run
// from one-shot timers, never inside the call that started the work.
#pragma once

#include <cstdint>

struct FE_ProgressWindow;

// Result of every roaming operation.
enum LIResult : int {
  LI_OK = 0,
  LI_NOT_CHANGED = 1,
  LI_CANT_REMOVE = 2,
  LI_NOT_FOUND = 3,
  LI_NO_LOCAL_FILE = 4,
  LI_OFFLINE = 5,
  LI_SERVER_ERROR = 6,
  LI_NO_HOST = 7,
  LI_CANT_WRITE = 9,
  LI_CANT_OPEN = 10,
  LI_INTERRUPTED = 11,
  LI_NO_MEMORY = 12,
  LI_INTERNAL = 13,
  LI_NO_STAMP = 14,
  LI_REFUSED = 15,
  LI_BAD_POINTER = 16,
  LI_TIME_LIMIT = 17,
  LI_BUSY = 18,
  LI_BAD_URL = 19,
  LI_NO_PASSWORD = 20,
  LI_KEPT_OTHER = 21,
  LI_NO_NAME = 22,
  LI_NO_SERVER = 23,
};

// How a conflict is settled: ask, keep the server copy, keep the local copy.
enum LIConflictMode : int { LI_ASK = 0, LI_KEEP_SERVER = 1, LI_KEEP_LOCAL = 2 };

class LIFolderList;

using LIStampCallback = void (*)(void* closure, int result, const char* stamp);
using LIListCallback = void (*)(void* closure, int result, LIFolderList* list);
using LIResultCallback = void (*)(void* closure, int result);

// A roaming store. Paths are remote names relative to the store. Every
// operation reports once, later, through its callback.
class LIRemoteStorage {
 public:
  virtual ~LIRemoteStorage() = default;
  virtual void lastModified(const char* path, LIStampCallback callback, void* closure) = 0;
  virtual void download(const char* path, const char* localName, LIStampCallback callback, void* closure) = 0;
  virtual void upload(const char* path, const char* localPath, LIStampCallback callback, void* closure) = 0;
  virtual void bindProgressWindow(FE_ProgressWindow* window) = 0;
  // A new string naming server and user (the state file's SessionID).
  virtual char* describe() = 0;
  // The list passes to the callback, which owns it.
  virtual void enumerateFolder(const char* path, LIListCallback callback, void* closure) = 0;
  virtual void interrupt() = 0;
  virtual void verifyLogin(LIResultCallback callback, void* closure) = 0;
  virtual void deleteFile(const char* path, LIResultCallback callback, void* closure) = 0;
};

// ---- The shell's entry points, in the order a run uses them ------------------
// Registers the roaming converter ("*", output format 32).
void LI_RegisterConverter();
// Login at start-up: *state is positive while the login runs, 0 on success
// (or nothing to do), minus an LIResult on failure.
void LI_Login(int32_t* state, bool guest, bool keepServerAtStart);
// Downloads every enabled item; *state counts the running transfers.
void LI_DownloadAtStartup(int32_t* state);
// Watches the roaming settings and the online state (once, after the login).
void LI_WatchPrefs();
// After the preferences dialog's OK: false when no roaming setting changed.
bool LI_ApplyPrefChanges();
// Drops the watchers, forgets an unsaved password and writes the roaming
// preference file; once per run. The exit upload still runs after it.
void LI_Shutdown();
// Uploads every enabled item at exit; *state counts the running transfers.
void LI_UploadAtExit(int32_t* state);

// ---- Helpers shared with the conflict dialogs and tests ----------------------
// "$USERID" (any case), then "%USERID%", replaced by the login name; null
// for a null text or a result longer than 511 characters. Caller frees.
char* LI_SubstituteUserID(const char* name, const char* text);
// A readable form of a time stamp (decimal seconds or generalized time);
// caller frees.
char* LI_FormatTimeStamp(const char* stamp);
// The decimal modification time of the file into buffer; false (and an
// empty buffer) when the file does not exist.
bool LI_LocalTimeStamp(const char* path, char* buffer, int size);
