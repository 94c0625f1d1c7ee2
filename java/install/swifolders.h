// The folders an install script may name, where they are on this system,
// and the rule that keeps an install's writes inside them: a target must
// resolve (after "..", "." and symbolic links) inside one of those folders,
// other than the whole drive and file addresses, or inside a directory the
// user picked during this run.
#pragma once

#include <string>

struct SWI_Folder {
  const char* name;
  int id;
  bool java;
};
extern const SWI_Folder SWI_FolderTable[];
extern const int SWI_FolderCount;

// The id of a folder name (without regard to case), -1 when unknown.
int SWI_FolderId(const char* name);
// Whether the named folder holds Java classes; false for unknown names.
bool SWI_FolderIsJava(const char* name);
// The folder's path ending in "/", or "" when it has none here (7, the
// current user's, is the caller's: the profile directory).
std::string SWI_FolderPath(int id);
// The profile directory with a "/" added, "" when unset.
std::string SWI_CurrentUserFolder();
// A directory the user chose; writes inside it are allowed from now on.
void SWI_AddPickedDirectory(const std::string& path);
void SWI_ForgetPickedDirectories();
// The path made absolute and resolved: "." and ".." taken out and every
// existing leading part's symbolic links followed; "" when it cannot be.
std::string SWI_ResolvePath(const std::string& path);
// Whether the path resolves inside an install folder (above).
bool SWI_PathInInstallFolders(const std::string& path);
