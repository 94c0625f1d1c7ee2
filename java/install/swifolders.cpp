// Folder table and paths. The program's directory and the help directory
// come from the shell; HOME, VELLUMO_HOME and VELLUMO_SHARED_REGISTRY are
// read at each call, so a test (or a changed environment) sees the change.
#include "java/install/swifolders.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "prefs/prefapi.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"

// The ids tie a row to its case in SWI_FolderPath; a row whose id has no case there has no path
// here and adds no allowed root. Row order carries no meaning, since rows are found by name.
const SWI_Folder SWI_FolderTable[] = {
    {"Plugins", 1, true},
    {"Program", 2, false},
    {"Orchestrelle", 5, false},
    {"User Pick", 3, false},
    {"Temporary", 4, false},
    {"Installed", 6, false},
    {"Current User", 7, false},
    {"Guidewell", 8, false},
    {"OS Drive", 9, false},
    {"File URL", 10, false},
    {"Corvanis Java Bin", 11, false},
    {"Corvanis Java Classes", 12, true},
    {"Java Download", 13, true},
    {"Win System", 15, false},
    {"Win System16", 16, false},
    {"Windows", 14, false},
    {"Mac System", 17, false},
    {"Mac Desktop", 18, false},
    {"Mac Trash", 19, false},
    {"Mac Startup", 20, false},
    {"Mac Shutdown", 21, false},
    {"Mac Apple Menu", 22, false},
    {"Mac Control Panel", 23, false},
    {"Mac Extension", 24, false},
    {"Mac Fonts", 25, false},
    {"Mac Preferences", 26, false},
    {"Unix Local", 27, false},
    {"Unix Lib", 28, false},
};
const int SWI_FolderCount = static_cast<int>(sizeof SWI_FolderTable / sizeof SWI_FolderTable[0]);

namespace {

// Guards g_picked. It is held while the list is read or changed, not while paths are resolved on
// the file system.
std::mutex g_pickedLock;
std::vector<std::string> g_picked;

const SWI_Folder* Find(const char* name) {
  if (!name) return nullptr;
  for (const SWI_Folder& f : SWI_FolderTable)
    if (strcasecmp(f.name, name) == 0) return &f;
  return nullptr;
}

// An empty string becomes "/", the whole drive, so the callers here test for empty before they
// call it.
std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX] = "";
  FE_CopyProgramDir(buffer, sizeof buffer);
  return buffer[0] ? WithSlash(buffer) : "";
}

// VELLUMO_HOME and "/", or the program's directory.
std::string InstallationDirectory() {
  // A value that already ends in "/" gets a second one; SWI_ResolvePath drops the empty part
  // between them.
  const char* home = getenv("VELLUMO_HOME");
  if (home) return std::string(home) + "/";
  return ProgramDirectory();
}

// "%.900s" of HOME, empty when HOME is unset, empty or "/".
std::string UserHome() {
  const char* home = getenv("HOME");
  if (!home || !*home || (home[0] == '/' && !home[1])) return "";
  return std::string(home).substr(0, 900);
}

bool SharedRegistry() { return getenv("VELLUMO_SHARED_REGISTRY") != nullptr; }

}  // namespace

int SWI_FolderId(const char* name) {
  const SWI_Folder* f = Find(name);
  return f ? f->id : -1;
}

bool SWI_FolderIsJava(const char* name) {
  const SWI_Folder* f = Find(name);
  return f && f->java;
}

// An id without a case gives "", which SWI_PathInInstallFolders takes as no root at all.
std::string SWI_FolderPath(int id) {
  switch (id) {
    case 1: return SharedRegistry() ? InstallationDirectory() + "plugins/" : UserHome() + "/.corvanis/plugins/";
    case 2: return ProgramDirectory();
    case 4: return "/tmp/";
    case 5: return InstallationDirectory();
    case 8: {
      // The help files' address, as a native path.
      char* address = fe_LocalHelpDirectory();
      // The address is copied first because the returned buffer is freed here.
      std::string help = address ? address : "";
      free(address);
      if (help.compare(0, 7, "file://") == 0) help.erase(0, 7);
      else if (help.compare(0, 5, "file:") == 0) help.erase(0, 5);
      return help.empty() || help[0] != '/' ? "" : WithSlash(help);
    }
    case 9: return "/";
    case 11: return InstallationDirectory() + "java/bin/";
    case 12: return InstallationDirectory() + "java/classes/";
    case 13:
      return SharedRegistry() ? InstallationDirectory() + "java/download/" : UserHome() + "/.corvanis/java/download/";
    case 27: return "/usr/local/corvanis/";
    case 28: return "/usr/local/lib/corvanis/";
    default: return "";
  }
}

std::string SWI_CurrentUserFolder() {
  char buffer[4096];
  int size = sizeof buffer;
  if (PREF_ReadStringInto("profile.directory", buffer, &size) != PREF_NOERROR || !buffer[0]) return "";
  return WithSlash(buffer);
}

void SWI_AddPickedDirectory(const std::string& path) {
  // A directory that cannot be resolved is dropped without a word, and writes into it stay
  // refused. Picking one twice stores it twice, which does not change the answer.
  std::string resolved = SWI_ResolvePath(path);
  if (resolved.empty()) return;
  std::lock_guard<std::mutex> hold(g_pickedLock);
  g_picked.push_back(resolved);
}

void SWI_ForgetPickedDirectories() {
  std::lock_guard<std::mutex> hold(g_pickedLock);
  g_picked.clear();
}

std::string SWI_ResolvePath(const std::string& path) {
  if (path.empty()) return "";
  std::string absolute = path;
  if (absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "";
    absolute = std::string(cwd) + "/" + absolute;
  }
  // Split into parts, then resolve the longest existing prefix with the
  // system (which follows links), and append the rest lexically.
  std::vector<std::string> parts;
  // Running to at == size lets the last part be taken without a closing slash. "/a//b/./c" gives
  // a, b, c.
  for (size_t at = 0; at <= absolute.size();) {
    size_t slash = absolute.find('/', at);
    if (slash == std::string::npos) slash = absolute.size();
    std::string part = absolute.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  std::string resolved = "/";
  size_t i = 0;
  // On each pass "resolved" is a real path without links and without a closing slash, except for
  // "/" itself.
  for (; i < parts.size(); i++) {
    if (parts[i] == "..") {
      // A ".." must climb from what the system says the path is.
      char real[PATH_MAX];
      // With /a/link pointing to /x/y, "/a/link/.." gives "/x", as the system would, and not "/a".
      if (!realpath(resolved.c_str(), real)) return "";
      std::string r = real;
      size_t slash = r.rfind('/');
      resolved = slash == 0 ? "/" : r.substr(0, slash);
      continue;
    }
    std::string next = (resolved == "/" ? "" : resolved) + "/" + parts[i];
    struct stat st;
    // lstat sees a link whose target is missing. Such a link then fails in realpath and the whole
    // path is refused; with stat it would pass for a new name, and a later write would follow it.
    if (lstat(next.c_str(), &st) != 0) break;
    char real[PATH_MAX];
    if (!realpath(next.c_str(), real)) return "";
    resolved = real;
  }
  // The rest does not exist yet: no links to follow, but ".." still climbs.
  for (; i < parts.size(); i++) {
    if (parts[i] == "..") {
      // Climbing above the root stays at "/".
      size_t slash = resolved.rfind('/');
      resolved = slash == 0 ? "/" : resolved.substr(0, slash);
    } else {
      resolved = (resolved == "/" ? "" : resolved) + "/" + parts[i];
    }
  }
  return resolved;
}

bool SWI_PathInInstallFolders(const std::string& path) {
  std::string target = SWI_ResolvePath(path);
  if (target.empty()) return false;
  std::vector<std::string> roots;
  for (const SWI_Folder& f : SWI_FolderTable) {
    // The drive's root would let every path in, and file addresses have no folder, so neither
    // counts as a root.
    if (f.id == 9 || f.id == 10) continue;
    std::string p = f.id == 7 ? SWI_CurrentUserFolder() : SWI_FolderPath(f.id);
    if (!p.empty() && p != "/") roots.push_back(p);
  }
  {
    // The picked directories are copied so that the lock is free again before the roots are
    // resolved.
    std::lock_guard<std::mutex> hold(g_pickedLock);
    roots.insert(roots.end(), g_picked.begin(), g_picked.end());
  }
  for (const std::string& root : roots) {
    // Roots are resolved like the target; otherwise a root reached through a link would not match
    // a target whose links were followed.
    std::string r = SWI_ResolvePath(root);
    if (r.empty() || r == "/") continue;
    // The "/" after the prefix matters: root "/tmp" lets in "/tmp/a" but neither "/tmp2/a" nor
    // "/tmp" itself.
    if (target.size() > r.size() && target.compare(0, r.size(), r) == 0 && target[r.size()] == '/') return true;
  }
  return false;
}
