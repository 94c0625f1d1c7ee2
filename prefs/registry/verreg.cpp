// The version registry over the client registry. Module state lives under
// its own monitor, taken around open and close and before any registry
// monitor. In shared mode ($VELLUMO_SHARED_REGISTRY) the program directory's
// "registry" is the only file; otherwise the user's default registry is the
// main one and the program directory's file, when it exists, is consulted
// first for look-ups.
#include "prefs/registry/verreg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/registry/regint.h"

namespace {

constexpr const char* kNavKey = "/Corvanis";
constexpr const char* kCurrentEntry = "Current Skeinwalk";
constexpr const char* kHomeEntry = "Skeinwalk Home";
constexpr const char* kVersionEntry = "Version";
constexpr const char* kPathEntry = "Path";
constexpr const char* kDirEntry = "Directory";
constexpr const char* kRefCountEntry = "RefCount";
constexpr const char* kInstallName = "Orchestrelle";
constexpr const char* kUninstallRoot = "Corvanis/Orchestrelle/SoftwareUpdate/Uninstall/";
constexpr const char* kSharedFiles = "Shared Files";

struct VrState {
  RtMonitor* lock = nullptr;
  bool shared = false;  // the environment switch, read at startup
  char* programDir = nullptr;
  bool open = false;
  HREG main = nullptr;
  HREG sharedReg = nullptr;
  RegKey curKey = 0;
  RegKey sharedCurKey = 0;
  char curName[REG_MAX_PATH_COMPONENT + 1] = "";
};
VrState gVr;

bool SameDir(std::string a, std::string b) {
  if (a.size() > 1 && a.back() == '/') a.pop_back();
  if (b.size() > 1 && b.back() == '/') b.pop_back();
  return a == b;
}

RegStatus SetPathEntry(HREG h, RegKey key, const char* name, const char* path) {
  return REG_SetEntry(h, key, name, REGTYPE_ENTRY_FILE, path, (uint32_t)strlen(path) + 1);
}

RegStatus GetStringOrPath(HREG h, RegKey key, const char* name, char* buffer, uint32_t size) {
  RegEntryInfo info = {sizeof(RegEntryInfo), 0, 0};
  RegStatus st = REG_GetEntryInfo(h, key, name, &info);
  if (st) return st;
  if (info.entryType != REGTYPE_ENTRY_STRING_UTF && info.entryType != REGTYPE_ENTRY_FILE) return REGERR_BADTYPE;
  uint32_t len = size;
  st = REG_GetEntry(h, key, name, buffer, &len);
  if (st == REGERR_OK) buffer[size - 1] = 0;
  return st;
}

// Finds or makes the current installation's key below "/Corvanis".
RegStatus RegisterInstallation(HREG h, const char* version, RegKey* outKey, char* outName) {
  const char* dir = gVr.programDir;
  RegKey nav = 0;
  RegStatus st = REG_AddKey(h, ROOTKEY_VERSIONS, kNavKey, &nav);
  if (st) return st;
  char cur[513] = "";
  st = REG_GetEntryString(h, nav, kCurrentEntry, cur, sizeof cur);
  RegKey key = 0;
  std::string name;
  if (st == REGERR_NOFIND) {
    name = kInstallName;
    if ((st = REG_AddKey(h, nav, name.c_str(), &key)) || (st = SetPathEntry(h, key, kHomeEntry, dir))) return st;
  } else if (st) {
    return st;
  } else {
    char home[1024];
    if (*cur && REG_GetKey(h, nav, cur, &key) == REGERR_OK) {
      RegStatus hs = GetStringOrPath(h, key, kHomeEntry, home, sizeof home);
      if (hs == REGERR_OK && SameDir(home, dir)) {
        name = cur;
      } else if (hs == REGERR_NOFIND) {
        if ((st = SetPathEntry(h, key, kHomeEntry, dir))) return st;
        name = cur;
      }
    }
    if (name.empty()) {
      RegEnumState state = 0;
      char child[513];
      while (REG_EnumSubkeys(h, nav, &state, child, sizeof child, REGENUM_CHILDREN) == REGERR_OK) {
        if (GetStringOrPath(h, state, kHomeEntry, home, sizeof home) == REGERR_OK && SameDir(home, dir)) {
          name = child;
          key = state;
          break;
        }
      }
    }
    if (name.empty()) {
      for (int n = 1; name.empty(); ++n) {
        char candidate[600];
        if (n == 1) snprintf(candidate, sizeof candidate, "%s", kInstallName);
        else snprintf(candidate, sizeof candidate, "%s #%d", kInstallName, n);
        RegKey existing = 0;
        RegStatus gs = REG_GetKey(h, nav, candidate, &existing);
        if (gs == REGERR_NOFIND) name = candidate;
        else if (gs) return gs;
        if (n > 100000) return REGERR_FAIL;
      }
      if ((st = REG_AddKey(h, nav, name.c_str(), &key)) || (st = SetPathEntry(h, key, kHomeEntry, dir))) return st;
    }
  }
  if (version && (st = REG_SetEntryString(h, key, kVersionEntry, version))) return st;
  if ((st = REG_SetEntryString(h, nav, kCurrentEntry, name.c_str()))) return st;
  *outKey = key;
  snprintf(outName, REG_MAX_PATH_COMPONENT + 1, "%s", name.c_str());
  return REGERR_OK;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void MakeParentDirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

std::string SharedPath() {
  std::string p = gVr.programDir;
  if (!p.empty() && p.back() != '/') p += '/';
  return p + "registry";
}

RegStatus OpenLocked() {
  if (gVr.open) return REGERR_OK;
  if (!gVr.programDir) return REGERR_PARAM;
  std::string shared = SharedPath();
  std::string mainPath = gVr.shared ? shared : REG_DefaultPath();
  RegStatus st = REG_Open(mainPath.c_str(), &gVr.main);
  const char* version = nullptr;
  if (st == REGERR_NOFILE) {
    MakeParentDirs(mainPath);
    st = REG_Open(mainPath.c_str(), &gVr.main);
    version = "";
  }
  if (st) return st;
  st = RegisterInstallation(gVr.main, version, &gVr.curKey, gVr.curName);
  if (st) {
    REG_Close(gVr.main);
    gVr.main = nullptr;
    gVr.curName[0] = 0;
    return st;
  }
  if (!gVr.shared && Exists(shared) && REG_Open(shared.c_str(), &gVr.sharedReg) == REGERR_OK) {
    RegKey nav = 0;
    char cur[513];
    if (REG_GetKey(gVr.sharedReg, ROOTKEY_VERSIONS, kNavKey, &nav) != REGERR_OK ||
        REG_GetEntryString(gVr.sharedReg, nav, kCurrentEntry, cur, sizeof cur) != REGERR_OK ||
        REG_GetKey(gVr.sharedReg, nav, cur, &gVr.sharedCurKey) != REGERR_OK)
      gVr.sharedCurKey = 0;
  }
  gVr.open = true;
  return REGERR_OK;
}

void CloseLocked() {
  if (!gVr.open) return;
  if (gVr.sharedReg) REG_Close(gVr.sharedReg);
  if (gVr.main) REG_Close(gVr.main);
  gVr.sharedReg = gVr.main = nullptr;
  gVr.curKey = gVr.sharedCurKey = 0;
  gVr.curName[0] = 0;
  gVr.open = false;
}

// Finds a component's key in one registry.
RegStatus FindIn(HREG h, RegKey installKey, const char* component, RegKey* out) {
  if (!component) return REGERR_PARAM;
  if (component[0] == '/') return REG_GetKey(h, ROOTKEY_VERSIONS, component, out);
  if (!installKey) return REGERR_NOFIND;
  if (!*component) {
    *out = installKey;
    return REGERR_OK;
  }
  return REG_GetKey(h, installKey, component, out);
}

// The shared registry first (unless it does not know the component), then
// the main one; *which gets the handle that answered.
RegStatus Find(const char* component, RegKey* out, HREG* which) {
  if (gVr.sharedReg) {
    RegStatus st = FindIn(gVr.sharedReg, gVr.sharedCurKey, component, out);
    if (st != REGERR_NOFIND) {
      *which = gVr.sharedReg;
      return st;
    }
  }
  *which = gVr.main;
  return FindIn(gVr.main, gVr.curKey, component, out);
}

#define QR_OPEN_OR_RETURN()        \
  do {                             \
    RegStatus open_st = QR_Open(); \
    if (open_st) return open_st;   \
  } while (0)

// The key of a component in the main registry, made when missing.
RegStatus MakeKey(const char* component, RegKey* out) {
  if (!component) return REGERR_PARAM;
  if (!*component) {
    *out = gVr.curKey;
    return REGERR_OK;
  }
  if (component[0] == '/') return REG_AddKey(gVr.main, ROOTKEY_VERSIONS, component, out);
  return REG_AddKey(gVr.main, gVr.curKey, component, out);
}

std::string EscapePackage(const char* package) {
  std::string in = package ? package : "";
  if (!in.empty() && in.back() == '/') in.pop_back();
  if (in.empty()) return "_";
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '_') out += "__";
    else if (in[i] == '/' && i > 0) out += '_';
    else out += in[i];
  }
  return out;
}

std::string UninstallPath(const char* package) {
  std::string esc = EscapePackage(package);
  if (package && package[0] == '/') return std::string(kUninstallRoot) + "Shared" + esc;
  return std::string(kUninstallRoot) + gVr.curName + "/" + esc;
}

RegStatus UninstallKey(const char* package, RegKey* out, bool create) {
  std::string path = UninstallPath(package);
  return create ? REG_AddKey(gVr.main, ROOTKEY_PRIVATE, path.c_str(), out)
                : REG_GetKey(gVr.main, ROOTKEY_PRIVATE, path.c_str(), out);
}

// The shared-files key of a package's uninstall node, the registry opened
// first.
RegStatus SharedFilesKey(const char* package, RegKey* out, bool create) {
  RegStatus st = QR_Open();
  if (st) return st;
  RegKey k = 0;
  st = UninstallKey(package, &k, create);
  if (st) return st;
  return create ? REG_AddKey(gVr.main, k, kSharedFiles, out) : REG_GetKey(gVr.main, k, kSharedFiles, out);
}

}  // namespace

void vr_Startup() {
  if (!gVr.lock) gVr.lock = PR_MonitorNewNamed("version-registry");
  gVr.shared = getenv("VELLUMO_SHARED_REGISTRY") != nullptr;
}

void vr_Shutdown() {
  QR_Close();
  if (gVr.lock) PR_MonitorFree(gVr.lock);
  gVr.lock = nullptr;
}

RegStatus vr_OpenAndCloseForStartup() {
  RegStatus st = QR_Open();
  QR_Close();
  return st;
}

RegStatus QR_SetProgramDirectory(const char* directory) {
  if (!directory) return REGERR_PARAM;
  char* copy = strdup(directory);
  if (!copy) return REGERR_MEMORY;
  PR_MonitorEnter(gVr.lock);
  free(gVr.programDir);
  gVr.programDir = copy;
  PR_MonitorExit(gVr.lock);
  return REGERR_OK;
}

RegStatus QR_Open() {
  if (!gRegStarted) return REGERR_FAIL;
  PR_MonitorEnter(gVr.lock);
  RegStatus st = OpenLocked();
  PR_MonitorExit(gVr.lock);
  return st;
}

RegStatus QR_Close() {
  PR_MonitorEnter(gVr.lock);
  CloseLocked();
  PR_MonitorExit(gVr.lock);
  return REGERR_OK;
}

const char* QR_CurrentInstallation() { return gVr.curName; }

RegStatus QR_GetVersion(const char* component, QRVersion* out) {
  if (!out) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  HREG h = nullptr;
  RegStatus st = Find(component, &key, &h);
  if (st) return st;
  char text[513];
  if ((st = REG_GetEntryString(h, key, kVersionEntry, text, sizeof text))) return st;
  int32_t parts[4] = {0, 0, 0, 0};
  const char* p = text;
  for (int i = 0; i < 4 && *p; ++i) {
    parts[i] = (int32_t)strtol(p, nullptr, 10);
    p = strchr(p, '.');
    if (!p) break;
    ++p;
  }
  out->major = parts[0];
  out->minor = parts[1];
  out->release = parts[2];
  out->build = parts[3];
  return REGERR_OK;
}

namespace {

// A path entry of the component, found in the registry that has it.
RegStatus GetComponentPath(const char* component, const char* entry, uint32_t size, char* buffer) {
  if (!buffer || !size) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  HREG h = nullptr;
  RegStatus st = Find(component, &key, &h);
  if (st) return st;
  return GetStringOrPath(h, key, entry, buffer, size);
}

}  // namespace

RegStatus QR_GetPath(const char* component, uint32_t size, char* buffer) {
  return GetComponentPath(component, kPathEntry, size, buffer);
}

RegStatus QR_SetDefaultDirectory(const char* component, const char* directory) {
  if (!directory) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = FindIn(gVr.main, gVr.curKey, component, &key);
  if (st) return st;
  return SetPathEntry(gVr.main, key, kDirEntry, directory);
}

RegStatus QR_GetDefaultDirectory(const char* component, uint32_t size, char* buffer) {
  return GetComponentPath(component, kDirEntry, size, buffer);
}

RegStatus QR_Install(const char* component, const char* path, const char* version, bool isDirectory) {
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = MakeKey(component, &key);
  if (st) return st;
  if (version && *version) st = REG_SetEntryString(gVr.main, key, kVersionEntry, version);
  if (!st && path && *path) st = SetPathEntry(gVr.main, key, isDirectory ? kDirEntry : kPathEntry, path);
  if (st && component && *component) {
    RegKey start = component[0] == '/' ? (RegKey)ROOTKEY_VERSIONS : gVr.curKey;
    REG_DeleteKey(gVr.main, start, component);
  }
  return st;
}

RegStatus QR_Remove(const char* component) {
  if (!component || !*component) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey start = component[0] == '/' ? (RegKey)ROOTKEY_VERSIONS : gVr.curKey;
  return REG_DeleteKey(gVr.main, start, component);
}

RegStatus QR_Enum(const char* component, RegEnumState* state, char* buffer, uint32_t size) {
  if (!state || !buffer) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = FindIn(gVr.main, gVr.curKey, component ? component : "", &key);
  if (st) return st;
  return REG_EnumSubkeys(gVr.main, key, state, buffer, size, REGENUM_DEPTH_FIRST);
}

RegStatus QR_InRegistry(const char* component) {
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  HREG h = nullptr;
  return Find(component, &key, &h);
}

RegStatus QR_VerifyComponentFile(const char* component) {
  char path[4096];
  RegStatus st = QR_GetPath(component, sizeof path, path);
  if (st == REGERR_NOFIND) {
    // The component itself being missing is the lookup's failure.
    RegKey key = 0;
    HREG h = nullptr;
    if (Find(component, &key, &h) == REGERR_OK) return REGERR_NOPATH;
    return st;
  }
  if (st) return st;
  struct stat sb;
  return stat(path, &sb) == 0 ? REGERR_OK : REGERR_NOFILE;
}

RegStatus QR_SetRefCount(const char* component, int count) {
  if (!component || !*component) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = MakeKey(component, &key);
  if (st) return st;
  char text[16];
  snprintf(text, sizeof text, "%d", count);
  return REG_SetEntryString(gVr.main, key, kRefCountEntry, text);
}

RegStatus QR_GetRefCount(const char* component, int* count) {
  if (!count) return REGERR_PARAM;
  *count = -1;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = FindIn(gVr.main, gVr.curKey, component, &key);
  if (st) return st;
  char text[32];
  if ((st = REG_GetEntryString(gVr.main, key, kRefCountEntry, text, sizeof text))) return st;
  *count = atoi(text);
  return REGERR_OK;
}

RegStatus QR_Pack(void* object, RegPackProgress progress) {
  QR_OPEN_OR_RETURN();
  RegStatus st = REG_Pack(gVr.main, object, progress);
  // Key offsets changed with the copy: find the installation again.
  PR_MonitorEnter(gVr.lock);
  RegisterInstallation(gVr.main, nullptr, &gVr.curKey, gVr.curName);
  PR_MonitorExit(gVr.lock);
  return st;
}

RegStatus QR_UninstallCreateNode(const char* package, const char* userName) {
  if (!userName) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = UninstallKey(package, &key, true);
  if (st) return st;
  return REG_SetEntryString(gVr.main, key, "PackageName", userName);
}

RegStatus QR_GetUninstallUserName(const char* package, char* buffer, uint32_t size) {
  if (!buffer || !size) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = UninstallKey(package, &key, false);
  if (st) return st;
  return REG_GetEntryString(gVr.main, key, "PackageName", buffer, size);
}

RegStatus QR_UninstallAddFileToList(const char* package, const char* file) {
  if (!file || !*file) return REGERR_PARAM;
  RegKey key = 0;
  RegStatus st = SharedFilesKey(package, &key, true);
  if (st) return st;
  return REG_SetEntryString(gVr.main, key, file, "");
}

RegStatus QR_UninstallFileExistsInList(const char* package, const char* file) {
  if (!file || !*file) return REGERR_PARAM;
  RegKey key = 0;
  RegStatus st = SharedFilesKey(package, &key, false);
  if (st) return st;
  RegEntryInfo info = {sizeof(RegEntryInfo), 0, 0};
  return REG_GetEntryInfo(gVr.main, key, file, &info);
}

RegStatus QR_UninstallEnumSharedFiles(const char* package, RegEnumState* state, char* buffer, uint32_t size) {
  RegKey key = 0;
  RegStatus st = SharedFilesKey(package, &key, false);
  if (st) return st;
  return REG_EnumEntries(gVr.main, key, state, buffer, size, nullptr);
}

RegStatus QR_UninstallDeleteFileFromList(const char* package, const char* file) {
  if (!file || !*file) return REGERR_PARAM;
  RegKey key = 0;
  RegStatus st = SharedFilesKey(package, &key, false);
  if (st) return st;
  return REG_DeleteEntry(gVr.main, key, file);
}

RegStatus QR_UninstallDeleteSharedFilesKey(const char* package) {
  QR_OPEN_OR_RETURN();
  RegKey key = 0;
  RegStatus st = UninstallKey(package, &key, false);
  if (st) return st;
  return REG_DeleteKey(gVr.main, key, kSharedFiles);
}

RegStatus QR_UninstallDestroy(const char* package) {
  QR_OPEN_OR_RETURN();
  return REG_DeleteKey(gVr.main, ROOTKEY_PRIVATE, UninstallPath(package).c_str());
}

RegStatus QR_EnumUninstall(RegEnumState* state, char* userName, uint32_t userSize, char* package, uint32_t packageSize,
                           bool shared) {
  if (!state || !userName || !userSize || !package || !packageSize) return REGERR_PARAM;
  QR_OPEN_OR_RETURN();
  std::string path = std::string(kUninstallRoot) + (shared ? "Shared" : gVr.curName);
  RegKey key = 0;
  RegStatus st = REG_GetKey(gVr.main, ROOTKEY_PRIVATE, path.c_str(), &key);
  if (st) return st;
  char child[REG_MAX_PATH_COMPONENT + 1];
  do {
    st = REG_EnumSubkeys(gVr.main, key, state, child, sizeof child, REGENUM_CHILDREN);
    if (st) return st;
  } while (!shared && strcmp(child, "_") == 0);
  st = REG_GetEntryString(gVr.main, *state, "PackageName", userName, userSize);
  if (st) {
    userName[0] = 0;
    return st;
  }
  std::string out = shared ? "/" : "";
  size_t n = strlen(child);
  for (size_t i = 0; i < n; ++i) {
    if (child[i] == '_' && i + 1 < n && child[i + 1] == '_') {
      out += '_';
      ++i;
    } else if (child[i] == '_' && i + 1 < n) {
      out += '/';
    } else {
      out += child[i];
    }
  }
  if (out.size() + 1 > packageSize) return REGERR_BUFTOOSMALL;
  memcpy(package, out.c_str(), out.size() + 1);
  return REGERR_OK;
}
