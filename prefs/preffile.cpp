// Preference files: start and end of the module, the readers that run a file
// in the preference script context, and the writers of the user and roaming
// preference files (sorted user_pref lines under two header lines).
//
// A file that exists but cannot be read or run blocks saving for the rest of
// the run, so that a damaged file is never overwritten. Files are replaced
// atomically: a temporary beside the target, synced, renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/cspref.h"
#include "prefs/prefengine.h"
#include "prefs/prefint.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fescripting.h"
#include "runtime/xp_file.h"
#include "script/jsapi.h"

namespace {

unsigned gBranchCount = 0;

bool BranchCallback(ScriptContext*, ScriptCode*) {
  if (++gBranchCount % 4096 == 0) prefeng_Collect(false);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and end

int PREF_EvalBuiltinDefaults() {
  if (!prefeng_Context() || !prefeng_Config()) return PREF_NOT_INITIALIZED;
  pref_ApplyDefaultTable();
  // The helper objects and functions are for later configuration scripts.
  int result = prefeng_Eval(prefeng_Config(), kPrefBuiltinHelperScript, strlen(kPrefBuiltinHelperScript), nullptr, 0);
  lk_DefineAutoInstall(prefeng_Context(), prefeng_Global());
  return result;
}

// The charset subsystem sits below the preferences and reads its few
// settings through these.
const I18N_PrefSource kCharsetPrefs = {PREF_ReadStringCopy, PREF_ReadBool, PREF_WatchBranch};

int PREF_Init(const char* path) {
  if (!pref_CreateTable()) return 0;
  I18N_SetPrefSource(&kCharsetPrefs);
  if (path) {
    free(gPref.userFilePath);
    gPref.userFilePath = strdup(path);
  }
  int result = 1;
  if (!prefeng_Context()) {
    // Without the PrefConfig object the defaults still run and fail.
    prefeng_Start();
    if (!prefeng_Context() || !prefeng_Global()) return 0;
    prefeng_SetBranchCallback(BranchCallback);
    result = PREF_EvalBuiltinDefaults();
    if (result != 1) {
      gPref.savingBlocked = true;
      return 0;
    }
  }
  if (path) return PREF_ReadFile(path, true, false, false, true) == 0 ? 1 : 0;
  return result;
}

void PREF_Cleanup() {
  pref_FreeWatchers();
  prefeng_Stop();
  pref_FreeTable();
  free(gPref.userFilePath);
  free(gPref.roamingFilePath);
  free(gPref.headerLine);
  gPref = PrefModuleState();
  gBranchCount = 0;
}

int PREF_ConfigContext(ScriptContext** out) {
  if (!out) return 0;
  *out = prefeng_Context();
  return 1;
}

int PREF_ConfigGlobal(ScriptObject** out) {
  if (!out) return 0;
  *out = prefeng_Global();
  return 1;
}

int PREF_ConfigObject(ScriptObject** out) {
  if (!out) return 0;
  *out = prefeng_Config();
  return 1;
}

int PREF_EvalConfigScript(const char* source, size_t length) {
  if (!prefeng_Context() || !prefeng_Config()) return PREF_NOT_INITIALIZED;
  return prefeng_Eval(prefeng_Config(), source, length, nullptr, 0);
}

int PREF_EvalScript(const char* source, size_t length) { return PREF_EvalConfigScript(source, length); }

int PREF_EvalGlobalScript(const char* source, size_t length) {
  if (!prefeng_Context() || !prefeng_Global()) return PREF_NOT_INITIALIZED;
  return prefeng_Eval(prefeng_Global(), source, length, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Reading

namespace {
// Length of the first line, line end included.
size_t FirstLineLength(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\n') return i + 1;
    if (bytes[i] == '\r') return (i + 1 < length && bytes[i + 1] == '\n') ? i + 2 : i + 1;
  }
  return length;
}
}  // namespace

int PREF_EvalBuffer(const char* bytes, size_t length, const char* filename, bool globalScope, bool notify,
                    bool header) {
  ScriptObject* scope = globalScope ? prefeng_Global() : prefeng_Config();
  if (!prefeng_Context() || !scope) return 0;
  ScriptErrorReporter previous = prefeng_SetReporter(PREF_ReportScriptError);
  gPref.notify = notify;
  if (header) {
    size_t n = FirstLineLength(bytes, length);
    char* line = (char*)malloc(n + 1);
    if (!line) {
      gPref.notify = true;
      prefeng_SetReporter(previous);
      return 0;
    }
    memcpy(line, bytes, n);
    line[n] = 0;
    free(gPref.headerLine);
    gPref.headerLine = line;
    bytes += n;
    length -= n;
  }
  int result = prefeng_Eval(scope, bytes, length, filename, 0);
  gPref.notify = true;
  prefeng_SetReporter(previous);
  return result;
}

int PREF_ReadFile(const char* path, bool blockSaving, bool digest, bool globalScope, bool header) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || st.st_size <= 1) return PREF_ERROR;
  FILE* f = fopen(path, "rb");
  if (!f) return PREF_ERROR;
  int result = PREF_ERROR;
  size_t size = (size_t)st.st_size;
  char* buffer = (char*)malloc(size);
  if (buffer) {
    size_t got = fread(buffer, 1, size, f);
    if (digest && (got != size || !PREF_VerifyLockedConfig(buffer, got))) {
      result = got != size ? PREF_ERROR : -2;  // nothing of it is applied
    } else {
      result = PREF_EvalBuffer(buffer, got, path, globalScope, false, header) == 1 ? 0 : PREF_ERROR;
    }
    free(buffer);
  }
  fclose(f);
  if ((!buffer || result != 0) && blockSaving) gPref.savingBlocked = true;
  prefeng_Collect(true);
  return result;
}

int PREF_ReadFileGlobal(const char* path) { return PREF_ReadFile(path, false, false, true, false); }

int PREF_ReadRoamingFile(const char* path) {
  if (path) {
    free(gPref.roamingFilePath);
    gPref.roamingFilePath = strdup(path);
  }
  return PREF_ReadFile(path, false, false, false, false);
}

int PREF_ReadLockedConfig(const char* path) { return PREF_ReadFile(path, false, true, true, false); }

// ---------------------------------------------------------------------------
// Errors

void PREF_Alert(const char* text) {
  if (getenv("NO_PREF_SPAM")) return;
  FE_ShowAlert(nullptr, text);
}

void PREF_ReportScriptError(ScriptContext*, const char* message, ScriptErrorReport* report) {
  std::string text =
      "An error occurred reading the startup configuration file.  Please contact your administrator.\n\n";
  const char* msg = message ? message : "";
  if (!report) {
    text += msg;
    text += "\n";
  } else {
    if (report->filename) {
      text += report->filename;
      text += ", ";
    }
    if (report->lineno) {
      text += "line " + std::to_string(report->lineno) + ": ";
    }
    text += msg;
    text += ". ";
    if (report->linebuf)
      for (const char* p = report->linebuf; *p; ++p)
        if (*p != '<') text += *p;
  }
  PREF_Alert(text.c_str());
}

// ---------------------------------------------------------------------------
// Writing

char* PREF_EscapeString(const char* text) {
  if (!text) return nullptr;
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // A raw line end would end the string literal and let the rest of the
      // value be read as statements.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += *p; break;
    }
  }
  return strdup(out.c_str());
}

namespace {

char* FormatLine(const char* name, int type, const PrefValue& v) {
  char* escName = PREF_EscapeString(name);
  if (!escName) return nullptr;
  std::string line = "user_pref(\"";
  line += escName;
  line += "\", ";
  free(escName);
  if (type == PREF_STRING) {
    char* escValue = PREF_EscapeString(v.stringVal ? v.stringVal : "");
    if (!escValue) return nullptr;
    line += '"';
    line += escValue;
    line += '"';
    free(escValue);
  } else if (type == PREF_INT) {
    line += std::to_string(v.intVal);
  } else {
    line += v.boolVal ? "true" : "false";
  }
  line += ");\n";
  return strdup(line.c_str());
}

bool UserValueDiffers(const PrefEntry* e) {
  return pref_HasUserValue(e) && pref_ValuesDiffer(pref_Type(e), e->userValue, e->defaultValue);
}

}  // namespace

char* PREF_FormatUserLine(const char* name, const PrefEntry* e) {
  if (UserValueDiffers(e)) return FormatLine(name, pref_Type(e), e->userValue);
  if (pref_IsLocked(e)) return FormatLine(name, pref_Type(e), e->defaultValue);
  return nullptr;
}

char* PREF_FormatRoamingLine(const char* name, const PrefEntry* e) {
  if (e->flags & PREF_LOCAL) return nullptr;
  return PREF_FormatUserLine(name, e);
}

int PREF_CompareLines(const void* a, const void* b) {
  const char* x = *(const char* const*)a;
  const char* y = *(const char* const*)b;
  if (!x) return y ? -1 : 0;
  if (!y) return 1;
  return strcmp(x, y);
}

namespace {
struct LineWalk {
  char** slots;
  uint32_t count;
  uint32_t capacity;
  PrefLineFormatter formatter;
};

int FormatEntry(RtHashEntry* he, int, void* arg) {
  LineWalk* w = (LineWalk*)arg;
  if (w->count < w->capacity) w->slots[w->count++] = w->formatter((const char*)he->key, (const PrefEntry*)he->value);
  return RT_HASH_NEXT;
}
}  // namespace

char** pref_SortedLines(RtHashTable* table, PrefLineFormatter formatter, uint32_t* count) {
  LineWalk w{nullptr, 0, table->nentries, formatter};
  w.slots = (char**)calloc(w.capacity ? w.capacity : 1, sizeof(char*));
  if (!w.slots) return nullptr;
  PR_HashTableWalk(table, FormatEntry, &w);
  qsort(w.slots, w.count, sizeof(char*), PREF_CompareLines);
  *count = w.count;
  return w.slots;
}

void pref_FreeLines(char** lines, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) free(lines[i]);
  free(lines);
}

void pref_SyncDirectoryOf(const char* path) {
  std::string p = path;
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

int PREF_WriteFile(const char* path, PrefLineFormatter formatter) {
  if (!gPref.table) return PREF_NOT_INITIALIZED;
  if (!path || gPref.savingBlocked || !formatter) return 0;
  uint32_t count = 0;
  char** lines = pref_SortedLines(gPref.table, formatter, &count);
  if (!lines) return PREF_OUT_OF_MEMORY;

  std::string tmp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(&tmp[0]);  // mode 0600, beside the target
  if (fd < 0) {
    int err = errno;
    pref_FreeLines(lines, count);
    return err ? err : EIO;
  }

  std::string head;
  if (gPref.headerLine && *gPref.headerLine) {
    head = gPref.headerLine;
    char last = head.back();
    // A first line without a line end would swallow the next header line,
    // and the kept first line would grow with every save.
    if (last != '\n' && last != '\r') head += '\n';
  } else {
    head = "// Corvanis User Preferences\n";
  }
  head += "// This is a generated file!  Do not edit.\n\n";
  bool ok = XP_WriteAll(fd, head.data(), head.size());

  for (uint32_t i = 0; i < count; ++i)
    if (lines[i] && ok) ok = XP_WriteAll(fd, lines[i], strlen(lines[i]));
  pref_FreeLines(lines, count);

  int err = 0;
  if (!ok) err = errno ? errno : EIO;
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), path) != 0) err = errno;
  if (err) {
    unlink(tmp.c_str());
    return err;
  }
  pref_SyncDirectoryOf(path);
  return 0;
}

int PREF_SaveUserFile() {
  if (!gPref.table) return PREF_NOT_INITIALIZED;
  return PREF_WriteFile(gPref.userFilePath, PREF_FormatUserLine);
}

int PREF_SaveUserFileAs(const char* path) { return PREF_WriteFile(path, PREF_FormatUserLine); }

namespace {

// The passwords the user did not ask to keep, left out of the roaming file.
std::vector<std::string> g_unsavedPasswords;

std::vector<std::string> UnsavedPasswordNames() {
  std::vector<std::string> names;
  bool remember = false;
  if (PREF_ReadBool("mail.remember_password", &remember) != 0 || !remember) names.push_back("mail.pop_password");
  char** hosts = nullptr;
  if (PREF_ReadStringList("network.hosts.imap_servers", &hosts) != 0) return names;
  for (char** h = hosts; *h; ++h) {
    std::string base = std::string("mail.imap.server.") + *h + ".";
    bool keep = false;
    if (PREF_ReadBool((base + "remember_password").c_str(), &keep) != 0 || !keep) names.push_back(base + "password");
  }
  PREF_FreeStringList(&hosts);
  return names;
}

char* FormatRoamingLineWithoutUnsavedPasswords(const char* name, const PrefEntry* entry) {
  for (const std::string& n : g_unsavedPasswords)
    if (n == name) return nullptr;
  return PREF_FormatRoamingLine(name, entry);
}

}  // namespace

// The passwords stay in the running table: the user file, written after
// this at exit, keeps the POP3 password a protected local cache holds.
int PREF_SaveRoamingFile(const char* path) {
  if (!gPref.table) return PREF_NOT_INITIALIZED;
  g_unsavedPasswords = UnsavedPasswordNames();
  PREF_MarkMachineLocal();
  int result = PREF_WriteFile(path ? path : gPref.roamingFilePath, FormatRoamingLineWithoutUnsavedPasswords);
  g_unsavedPasswords.clear();
  return result;
}

int PREF_MarkMachineLocal() {
  if (!gPref.table) return PREF_NOT_INITIALIZED;
  for (const char* const* n = kPrefMachineLocalNames; *n; ++n)
    if (PrefEntry* e = pref_Find(*n)) e->flags |= PREF_LOCAL;
  return 0;
}

void PREF_ForgetUnsavedPasswords() {
  bool remember = false;
  if (PREF_ReadBool("mail.remember_password", &remember) != 0 || !remember) PREF_ClearUserPref("mail.pop_password");
  char** hosts = nullptr;
  if (PREF_ReadStringList("network.hosts.imap_servers", &hosts) != 0) return;
  for (char** h = hosts; *h; ++h) {
    std::string base = std::string("mail.imap.server.") + *h + ".";
    bool keep = false;
    if (PREF_ReadBool((base + "remember_password").c_str(), &keep) != 0 || !keep)
      PREF_ClearUserPref((base + "password").c_str());
  }
  PREF_FreeStringList(&hosts);
}
