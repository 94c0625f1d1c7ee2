// The start-up lists and the registry's compaction at shutdown. An entry is
// acted on only when its paths stay inside the install folders: the lists
// live in a file any program of the user can write, so an entry naming,
// say, a shell start-up file is dropped untouched.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "java/install/swifolders.h"
#include "java/install/swiint.h"
#include "java/install/swinstall.h"
#include "prefs/prefapi.h"
#include "prefs/registry/reg.h"
#include "prefs/registry/verreg.h"
#include "runtime/frontend/feprogress.h"

namespace {

constexpr const char* kDeleteList = "Corvanis/Orchestrelle/SoftwareUpdate/Delete List";
constexpr const char* kReplaceList = "Corvanis/Orchestrelle/SoftwareUpdate/Replace List";
constexpr const char* kUpdateKey = "Corvanis/Orchestrelle/SoftwareUpdate/";
constexpr const char* kPackTime = "LastRegPackTime";

// lstat makes a link count as present even when what it points to is gone.
bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Copies from to to (made 0600 when new) and removes from; for renames
// across file systems.
bool CopyOver(const char* from, const char* to) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a link, here and for the
  // target below.
  int in = open(from, O_RDONLY | O_NOFOLLOW);
  if (in < 0) return false;
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  char buffer[32768];
  bool ok = true;
  // A read broken off by a signal is tried again; another read error or a short write ends the
  // copy as failed.
  for (ssize_t n; ok && (n = read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0) ok = errno == EINTR;
    else ok = write(out, buffer, static_cast<size_t>(n)) == n;
  }
  close(in);
  // Some file systems report a failed write only at close, so its result counts before the source
  // is removed.
  if (close(out) != 0) ok = false;
  if (!ok) {
    // The half-written target goes and the source stays, so a kept list entry can be tried again.
    unlink(to);
    return false;
  }
  unlink(from);
  return true;
}

// Copying is the answer to EXDEV alone; another rename error, such as a missing permission, is a
// failure.
bool MoveInto(const char* from, const char* to) {
  if (rename(from, to) == 0) return true;
  return errno == EXDEV && CopyOver(from, to);
}

// Enumerates the key's entries, acting on each; an entry the action
// settles is removed and the walk starts again.
template <typename Act>
void WalkList(HREG reg, const char* path, Act act) {
  // The action returns true when the entry is done with, also when it was refused, and false to
  // keep it for a later start.
  RegKey key = 0;
  if (REG_GetKey(reg, ROOTKEY_PRIVATE, path, &key) != REGERR_OK) return;
  RegEnumState state = 0;
  char name[REG_MAX_PATH_COMPONENT + 512];
  RegEntryInfo info{sizeof(RegEntryInfo), 0, 0};
  while (REG_EnumEntries(reg, key, &state, name, sizeof name, &info) == REGERR_OK) {
    if (act(key, name)) {
      REG_DeleteEntry(reg, key, name);
      // The deletion changes the list being walked, so the old state is not used further. Kept
      // entries are met again after a restart, so an action must bear being repeated.
      state = 0;
    }
  }
  // The key goes once a walk from the start finds no entry; with one kept entry it stays.
  state = 0;
  if (REG_EnumEntries(reg, key, &state, name, sizeof name, &info) != REGERR_OK)
    REG_DeleteKey(reg, ROOTKEY_PRIVATE, path);
}

struct PackWindow {
  FE_ProgressWindow* window;
  // Set once the total is known, so that the range is given to the window a single time.
  bool ranged;
};

void PackProgress(void* object, int32_t done, int32_t total) {
  auto* p = static_cast<PackWindow*>(object);
  if (!p->window) return;
  if (!p->ranged && total != 0) {
    p->ranged = true;
    FE_ProgressWindowRange(p->window, 0, total);
    FE_ProgressWindowValue(p->window, 0);
    // The 64-bit product keeps large totals from overflowing: total * 5 passes INT32_MAX from
    // 429,496,730 bytes on. A total of 2000 gives 100.
    FE_ProgressWindowValue(p->window, static_cast<int32_t>(static_cast<int64_t>(total) * 5 / 100));
  }
  FE_ProgressWindowValue(p->window, done);
  char line[256];
  snprintf(line, sizeof line, "%d bytes of %d bytes", done, total);
  FE_ProgressWindowLine2(p->window, line);
}

}  // namespace

// Must come before other use of the registry in a run: it starts the registry library and makes
// the monitor that SWI_Shutdown takes down. Returns the status of opening or closing, not how many
// entries were settled.
int SWI_ProcessPendingLists() {
  QR_SetProgramDirectory(SWI_FolderPath(5).c_str());
  REG_Startup();
  swi_CreateMonitor();
  HREG reg = nullptr;
  RegStatus status = REG_Open(nullptr, &reg);
  if (status != REGERR_OK) return status;
  WalkList(reg, kDeleteList, [](RegKey, const char* file) {
    // True drops the entry while the file itself is left alone.
    if (!SWI_PathInInstallFolders(file)) return true;
    if (!Exists(file)) return true;
    // A file that vanished in the meantime counts as deleted; one still there keeps its entry for
    // the next start.
    return unlink(file) == 0 || !Exists(file);
  });
  // The entry's name is the new file's path and its value the path to replace.
  WalkList(reg, kReplaceList, [reg](RegKey key, const char* newFile) {
    char target[4096];
    bool readable = REG_GetEntryString(reg, key, newFile, target, sizeof target) == REGERR_OK;
    if (!readable || !Exists(newFile)) return true;
    if (!SWI_PathInInstallFolders(newFile) || !SWI_PathInInstallFolders(target)) return true;
    // With the old file unlinked, a copy across file systems makes a new file instead of
    // overwriting the old one's contents in place.
    if (Exists(target)) unlink(target);
    return MoveInto(newFile, target);
  });
  return REG_Close(reg);
}

bool SWI_PackDue(int64_t now, const char* lastText, int32_t intervalDays) {
  if (!lastText || !*lastText) return false;
  char* end = nullptr;
  long long last = strtoll(lastText, &end, 10);
  if (last == 0) return false;
  int64_t interval = static_cast<int64_t>(intervalDays) * 86400;
  // With 90 days the interval is 7,776,000 seconds, and the registry is due one second after that,
  // not on it. A last time in the future, as after the clock was set back, also counts as due.
  return now - last > interval || now < last;
}

void SWI_Shutdown() {
  int32_t days = 90;
  PREF_ReadInt("autoupdate.regpack_interval", &days);
  int64_t now = static_cast<int64_t>(time(nullptr));
  char nowText[32];
  snprintf(nowText, sizeof nowText, "%" PRId64, now);
  HREG reg = nullptr;
  RegKey key = 0;
  if (REG_Open(nullptr, &reg) == REGERR_OK) {
    if (REG_AddKey(reg, ROOTKEY_PRIVATE, kUpdateKey, &key) == REGERR_OK) {
      char last[64] = "";
      bool have = REG_GetEntryString(reg, key, kPackTime, last, sizeof last) == REGERR_OK && last[0];
      // Without a recorded time the interval starts now and nothing is packed.
      if (!have) {
        REG_SetEntryString(reg, key, kPackTime, nowText);
      } else if (SWI_PackDue(now, last, days)) {
        PackWindow p{FE_ProgressWindowNew(nullptr, 0), false};
        FE_ProgressWindowTitle(p.window, "Updating Corvanis Client Registry");
        FE_ProgressWindowLine2(p.window, "");
        FE_ProgressWindowShow(p.window);
        FE_ProgressWindowLine1(p.window, "Orchestrelle is updating your Corvanis registry.");
        // The window is p's, used by PackProgress during this call, so it is freed only after the
        // packing.
        REG_Pack(reg, &p, PackProgress);
        // Keys are places in the file: the compacted one has new places.
        if (REG_AddKey(reg, ROOTKEY_PRIVATE, kUpdateKey, &key) == REGERR_OK)
          REG_SetEntryString(reg, key, kPackTime, nowText);
        FE_ProgressWindowFree(p.window);
      }
    }
    REG_Close(reg);
  }
  // The registry handle is closed above before the monitor and the library go.
  swi_DestroyMonitor();
  REG_Shutdown();
}
