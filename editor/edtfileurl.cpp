/*
 * Turns addresses into file names and local paths; each string handed out is a heap string the
 * caller frees.
 */
#include "editor/edtfileurl.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "net/netdir.h"
#include "net/neturlutil.h"
#include "runtime/xp_file.h"

char* FE_EditorFileNameOfURL(const char* address) {
  if (!address) return nullptr;
  size_t end = strcspn(address, "?#");
  char* cut = strndup(address, end);
  if (!cut) return nullptr;
  char* slash = strrchr(cut, '/');
  // For "a/b.html?x#y" the cut leaves "a/b.html" and the name is "b.html"; for "a/" nothing
  // follows the slash, so the whole "a/" is returned.
  if (!slash || !slash[1]) return cut;
  char* name = strdup(slash + 1);
  free(cut);
  return name;
}

int FE_EditorLocalFileOfURL(const char* address, char** localPath) {
  if (localPath) *localPath = nullptr;
  // The file the loader reads: the address's escapes decoded.
  char* path = address ? NET_LocalPathOf(address) : nullptr;
  if (!path || !*path) {
    free(path);
    return 0;
  }
  struct stat st;
  // A directory passes the stat but not S_ISREG, so it counts as not found.
  int found = XP_FileStatByType(path, &st, XPFile_AnyPath) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
  if (localPath) *localPath = path;
  else free(path);
  return found;
}

char* EditBackupFileName(const char* address) {
  char* path = address ? NET_LocalPathOf(address) : nullptr;
  if (!path || !*path) {
    free(path);
    return nullptr;
  }
  char* mapped = XP_FileTypePath(path, XPFile_AnyPath);
  free(path);
  if (!mapped) return nullptr;
  size_t length = strlen(mapped);
  char* backup = static_cast<char*>(realloc(mapped, length + 2));
  // A failed realloc leaves the old block allocated, so it is still freed here.
  if (!backup) {
    free(mapped);
    return nullptr;
  }
  backup[length] = '~';
  backup[length + 1] = '\0';
  return backup;
}
