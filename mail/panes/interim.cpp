// Interim display state of the mail windows. The mail display issue keeps
// a folder's view state in its summary; until then it lasts for the run.
#include <cstdio>
#include <map>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"

namespace {
// Kept by the folder's file (a folder object may be freed and its address
// reused by another); folders without a file by their name.
std::map<std::string, uint32_t>& ViewStates() {
  static std::map<std::string, uint32_t> states;
  return states;
}
std::string ViewStateKey(MSG_FolderInfo* folder) {
  MSG_FolderInfoMail* mail = folder->AsMailFolder();
  if (mail && mail->Path()) return std::string("file:") + mail->Path();
  return std::string("name:") + (folder->FolderName() ? folder->FolderName() : "");
}
}  // namespace

uint32_t MSG_FolderViewState(MSG_FolderInfo* folder) {
  if (!folder) return 0;
  auto it = ViewStates().find(ViewStateKey(folder));
  return it == ViewStates().end() ? 0 : it->second;
}
void MSG_SetFolderViewState(MSG_FolderInfo* folder, uint32_t state) {
  if (folder) ViewStates()[ViewStateKey(folder)] = state;
}
