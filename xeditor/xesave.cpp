// The backup name of a file a save replaces. The progress dialogs, the
// overwrite and autosave questions come with the editor windows; until then
// their slots keep the table's defaults.
#include "xeditor/xesave.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netdir.h"
#include "net/neturlutil.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/xp_file.h"

namespace {

char* BackupFileName(const char* address) {
  if (!address || !NET_MapsToLocalFile(address)) return nullptr;
  char* path = NET_CopyURLParts(address, URL_PART_PATH);
  if (!path || !*path) {
    free(path);
    return nullptr;
  }
  char* mapped = XP_FileTypePath(path, XPFile_AnyPath);
  free(path);
  if (!mapped) return nullptr;
  std::string name = std::string(mapped) + "~";
  free(mapped);
  return strdup(name.c_str());
}

}  // namespace

void fe_InstallEditorSaveSlots() {
  FE_EditorOps ops = {};
  ops.backupFileName = BackupFileName;
  FE_InstallEditorOps(ops);
}
