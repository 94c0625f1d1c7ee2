// The install queue, the download into a private file and the run of the
// install script. One request downloads at a time; the next starts from the
// load's exit routine. The archive's script runs only when its signers'
// signatures verify: an unsigned archive never reaches the script engine.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "charset/csid.h"
#include "docscript/lktrigger.h"
#include "java/bjava.h"
#include "java/install/swiint.h"
#include "java/install/swinstall.h"
#include "mail/panes/msgprogctx.h"
#include "net/netload.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/fescripting.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtmonitor.h"
#include "runtime/viewcontext.h"

namespace {

// Marks a URL record's owner data as this module's load tag.
constexpr int32_t kLoadTagMark = 0x53574931;
constexpr OutputFormat kInstallFormat = FO_CACHE_AND | FO_JAVA_ARCHIVE;

constexpr const char* kNotJar = "Freshload failed: Downloaded archive is not a JAR file.";
constexpr const char* kDiskFull = "Freshload failed: There is not enough disk space to complete this operation.";
constexpr const char* kLowDisk =
    "Freshload warning:\n\nYou are running low on disk space.  This install may not complete successfully.  Do you "
    "want to continue?";
constexpr const char* kSecurityCheck = "Freshload failed: JAR archive failed security check. %s.";
constexpr const char* kNoInstaller = "Freshload failed: JAR archive has no installer file information.";
constexpr const char* kMissingInstaller = "Freshload failed: JAR archive is missing an installer file %s.";

struct Request {
  ViewContext* context;
  std::string address;
  std::string package;
  bool hasPackage;
  SWI_Completion done;
  void* closure;
  int32_t flags;
};

struct LoadTag {
  SWI_Completion done;
  void* closure;
  int32_t flags;
};

struct Install {
  FILE* file = nullptr;
  std::string path;
  URLRecord* record = nullptr;
  ViewContext* requester = nullptr;
  ViewContext* progressContext = nullptr;
  FE_ProgressWindow* window = nullptr;
  SWI_Completion done = nullptr;
  void* closure = nullptr;
  int32_t flags = 0;
  int64_t size = 0;
  ViewContext* scriptWindow = nullptr;
};

RtMonitor* g_monitor = nullptr;
std::deque<Request*> g_pending;
bool g_busy = false;
int64_t (*g_freeSpaceProbe)(const char*) = nullptr;

struct Held {
  Held() {
    swi_CreateMonitor();
    PR_MonitorEnter(g_monitor);
  }
  ~Held() { PR_MonitorExit(g_monitor); }
};

void Alert(ViewContext* context, const char* text) {
  if (context) FE_ShowAlert(context, text);
}

void BeginDownload(void* arg);

// Starts the oldest waiting request, or ends the busy time.
void StartNextLocked() {
  while (!g_pending.empty()) {
    Request* next = g_pending.front();
    g_pending.pop_front();
    if (FE_TimerAdd(BeginDownload, next, 1)) return;
    if (next->done) next->done(SWI_NO_MEMORY, next->closure);
    delete next;
  }
  g_busy = false;
}

void EndRequest(Request* r, int32_t status) {
  if (r->done) r->done(status, r->closure);
  delete r;
  Held hold;
  StartNextLocked();
}

void BeginDownload(void* arg) {
  auto* r = static_cast<Request*>(arg);
  if (!r->context) return EndRequest(r, SWI_NO_CONTEXT);
  if (r->address.empty()) return EndRequest(r, SWI_NO_ADDRESS);
  URLRecord* record = NET_AllocURLRecord(r->address.c_str(), 0);
  auto* tag = record ? new (std::nothrow) LoadTag{r->done, r->closure, r->flags} : nullptr;
  if (!tag) {
    if (record) NET_ReleaseURLRecord(record);
    return EndRequest(r, SWI_NO_MEMORY);
  }
  record->ownerData = tag;
  record->ownerTag = kLoadTagMark;
  record->mustCache = 1;
  ViewContext* context = r->context;
  delete r;
  // The exit routine runs for every outcome and starts the next request.
  NET_BeginURLLoad(record, kInstallFormat, context, SWI_LoadDone);
}

// Frees what the load's exit routine may still touch, after it ran.
struct Leftovers {
  ViewContext* progressContext;
  FE_ProgressWindow* window;
};
void FreeLeftovers(void* arg) {
  auto* l = static_cast<Leftovers*>(arg);
  if (l->window) FE_ProgressWindowFree(l->window);
  if (l->progressContext) MSG_FreeProgressContext(l->progressContext);
  delete l;
}

void EndInstall(Install* s, int32_t status) {
  if (s->file) fclose(s->file);
  s->file = nullptr;
  if (!s->path.empty()) unlink(s->path.c_str());
  if (s->done) s->done(status, s->closure);
  if (s->record) NET_ReleaseURLRecord(s->record);
  if (s->progressContext || s->window) {
    auto* l = new (std::nothrow) Leftovers{s->progressContext, s->window};
    if (l && !FE_TimerAdd(FreeLeftovers, l, 0)) FreeLeftovers(l);
  }
  delete s;
}

std::string Format(const char* pattern, const char* value) {
  std::vector<char> text(strlen(pattern) + strlen(value ? value : "") + 1);
  snprintf(text.data(), text.size(), pattern, value ? value : "");
  return text.data();
}

std::string ContextCharsetName(ViewContext* context) {
  int id = context ? context->charset.docCharset & 0xff : 0;
  char name[64] = "";
  I18N_CharsetNameInto(id ? id : 2, name);
  return name;
}

// An attribute naming a known charset, else the window's.
std::string CharsetOf(SignedArchive* archive, const char* section, ViewContext* context) {
  char* value = nullptr;
  int32_t length = 0;
  std::string name;
  if (SARC_Attribute(archive, section, "Charset", &value, &length) == 0 && value) name.assign(value, length);
  free(value);
  if (name.empty() || I18N_CharsetIDFromName(name.c_str()) == 255) return ContextCharsetName(context);
  return name;
}

void ScriptDone(void* closure, char* result, int32_t, char*, char*, bool) {
  auto* s = static_cast<Install*>(closure);
  free(result);
  if (s->scriptWindow) FE_CloseContextWindow(s->scriptWindow);
  s->scriptWindow = nullptr;
  swi_CloseOpenInstallers();
  EndInstall(s, SWI_OK);
}

// Step by step: space, signatures, the script's name and charsets, the
// script's bytes (checked against the signed manifest), then its run.
void RunInstall(void* arg) {
  auto* s = static_cast<Install*>(arg);
  ViewContext* context = s->requester;
  struct stat st;
  bool known = stat(s->path.c_str(), &st) == 0;
  int64_t room = known ? swi_FreeSpace(s->path.c_str()) : -1;
  if (!known || room < 0 || room * 2 <= static_cast<int64_t>(st.st_size) * 3) {
    if (!FE_Confirm(context, kLowDisk)) return EndInstall(s, SWI_STOPPED);
  }
  SignedArchive* archive = nullptr;
  int rc = SARC_OpenVerify(0, s->path.c_str(), s->record->address, &archive);
  if (rc < 0 || !archive) {
    Alert(context, Format(kSecurityCheck, SARC_ErrorMessage(rc)).c_str());
    return EndInstall(s, SWI_BAD_ARCHIVE);
  }
  struct Close {
    SignedArchive* a;
    ~Close() {
      if (a) SARC_CloseVerified(a);
    }
  } closer{archive};
  char* value = nullptr;
  int32_t length = 0;
  if (SARC_Attribute(archive, nullptr, "Install-Script", &value, &length) != 0 || !value || length <= 0) {
    free(value);
    Alert(context, kNoInstaller);
    return EndInstall(s, SWI_BAD_ARCHIVE);
  }
  std::string scriptName(value, static_cast<size_t>(length));
  free(value);
  std::string scriptCharset = CharsetOf(archive, scriptName.c_str(), context);
  std::string archiveCharset = CharsetOf(archive, nullptr, context);
  std::string scriptPath = swi_NewTemporaryFile(nullptr, ".js");
  rc = scriptPath.empty() ? -7887 : SARC_ExtractEntry(archive, scriptName.c_str(), scriptPath.c_str());
  if (rc != 0) {
    if (!scriptPath.empty()) unlink(scriptPath.c_str());
    if (rc == -7887) {
      Alert(context, kDiskFull);
      return EndInstall(s, SWI_STOPPED);
    }
    Alert(context, Format(kMissingInstaller, scriptName.c_str()).c_str());
    return EndInstall(s, SWI_BAD_ARCHIVE);
  }
  std::string text;
  FILE* f = fopen(scriptPath.c_str(), "rb");
  bool read = f != nullptr;
  char buffer[32768];
  for (size_t n; read && (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  if (f && ferror(f)) read = false;
  if (f) fclose(f);
  unlink(scriptPath.c_str());
  if (!read) return EndInstall(s, SWI_BAD_ARCHIVE);
  // Only a script its signers vouch for runs.
  rc = SARC_VerifyEntry(archive, scriptName.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (rc != 0) {
    Alert(context, Format(kSecurityCheck, SARC_ErrorMessage(rc)).c_str());
    return EndInstall(s, SWI_BAD_ARCHIVE);
  }
  SARC_CloseVerified(archive);
  closer.a = nullptr;
  std::string scope = SWI_AutoInstallText(s->path.c_str(), s->flags, archiveCharset.c_str());
  WindowChrome chrome{};
  chrome.dependent = 1;
  chrome.hideDecorations = 1;
  chrome.positionGiven = 1;
  chrome.x = chrome.y = -3000;
  chrome.innerWidth = chrome.innerHeight = 1;
  chrome.outerWidth = chrome.outerHeight = 1;
  // The script reaches the installer's classes; without Java it still runs
  // (and fails at its first use of them, as its author can see).
  SWI_EnsureNatives();
  s->scriptWindow = FE_NewWindowContext(context, nullptr, nullptr, &chrome);
  if (!s->scriptWindow) return EndInstall(s, SWI_NO_CONTEXT);
  std::string scriptAddress = std::string(s->record->address) + "/" + scriptName;
  LkEvalRequest request{static_cast<int32_t>(text.size()),
                        NET_Script().newScriptPrincipals(s->record, scriptName.c_str(), scriptAddress.c_str())};
  request.scope = scope.c_str();
  request.context = s->scriptWindow;
  request.address = scriptAddress.c_str();
  request.wantsResult = false;
  // The engine reads a window's script text in the window's charset: the
  // window made for the script reads it in the script's own.
  s->scriptWindow->charset.docCharset = static_cast<int16_t>(I18N_CharsetIDFromName(scriptCharset.c_str()));
  // The archive stays for the script's natives; EndInstall removes it.
  if (!NET_Script().postScriptEvaluation(s->scriptWindow, text.c_str(), &request, s, ScriptDone)) {
    FE_CloseContextWindow(s->scriptWindow);
    s->scriptWindow = nullptr;
    EndInstall(s, SWI_BAD_ARCHIVE);
  }
}

unsigned StreamReady(void*) { return 65535; }

int StreamWrite(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<Install*>(data);
  if (!s->file || fwrite(bytes, 1, static_cast<size_t>(length), s->file) != static_cast<size_t>(length)) {
    Alert(s->requester, kDiskFull);
    return SWI_DISK_FULL;
  }
  s->size += length;
  return length;
}

void StreamComplete(void* data) {
  auto* s = static_cast<Install*>(data);
  bool ok = s->file && fclose(s->file) == 0;
  s->file = nullptr;
  if (!ok) {
    Alert(s->requester, kDiskFull);
    return EndInstall(s, SWI_DISK_FULL);
  }
  // Out of the network library's call: the run asks questions.
  if (!FE_TimerAdd(RunInstall, s, 1)) EndInstall(s, SWI_NO_MEMORY);
}

void StreamAbort(void* data, int status) { EndInstall(static_cast<Install*>(data), status); }

void CancelLoads(void* closure) { NET_StopWindowLoads(static_cast<ViewContext*>(closure), false); }

}  // namespace

void swi_CreateMonitor() {
  if (!g_monitor) g_monitor = PR_MonitorNewNamed("software-installation");
}

void swi_DestroyMonitor() {
  if (!g_monitor) return;
  PR_MonitorFree(g_monitor);
  g_monitor = nullptr;
}

int64_t swi_FreeSpace(const char* path) {
  if (g_freeSpaceProbe) return g_freeSpaceProbe(path);
  struct statvfs fs;
  if (!path || statvfs(path, &fs) != 0) return -1;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

void swi_SetFreeSpaceProbe(int64_t (*probe)(const char*)) { g_freeSpaceProbe = probe; }

std::string swi_NewTemporaryFile(const char* dir, const char* suffix) {
  std::string base = dir && *dir ? dir : BJ_TemporaryArchiveDirectory();
  if (base.empty()) return "";
  if (base.back() != '/') base += '/';
  std::string name = base + "zqinstXXXXXX" + (suffix ? suffix : "");
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  int fd = mkstemps(templ.data(), suffix ? static_cast<int>(strlen(suffix)) : 0);  // O_EXCL, 0600
  if (fd < 0) return "";
  close(fd);
  return templ.data();
}

std::string SWI_AutoInstallText(const char* archivePath, int32_t flags, const char* charset) {
  std::string text = "autoinstall:";
  text += archivePath ? archivePath : "";
  text += '\r';
  text += (flags & 2) ? 'T' : 'F';
  text += '\r';
  text += (flags & 1) ? 'T' : 'F';
  text += '\r';
  text += charset ? charset : "";
  return text;
}

bool SWI_StartInstall(ViewContext* context, const char* address, const char* packageName, SWI_Completion done,
                      void* closure, int32_t flags) {
  bool enabled = true;
  PREF_ReadBool("autoupdate.enabled", &enabled);
  if (!enabled || !context) return false;
  auto* r = new (std::nothrow) Request{
      context, address ? address : "", packageName ? packageName : "", packageName != nullptr, done, closure, flags};
  if (!r) {
    if (done) done(SWI_NO_MEMORY, closure);
    return false;
  }
  Held hold;
  if (g_busy) {
    g_pending.push_back(r);
    return true;
  }
  g_busy = true;
  if (FE_TimerAdd(BeginDownload, r, 1)) return true;
  g_busy = false;
  if (done) done(SWI_NO_MEMORY, closure);
  delete r;
  return true;
}

void SWI_LoadDone(URLRecord* record, int32_t status, ViewContext*) {
  // A load that never reached the converter still holds its tag.
  if (record && record->ownerTag == kLoadTagMark) {
    auto* tag = static_cast<LoadTag*>(record->ownerData);
    record->ownerData = nullptr;
    record->ownerTag = 0;
    if (tag && tag->done && status != 4) tag->done(status < 0 ? status : SWI_BAD_ARCHIVE, tag->closure);
    delete tag;
  }
  // The network library's -208 also ends a load whose converter refused
  // it (an HTML answer): a full disk is told by the stream that met it, and
  // the queue goes on either way.
  if (status == 4) return;
  // The load's own reference, from BeginDownload (an install keeps its own).
  if (record) NET_ReleaseURLRecord(record);
  Held hold;
  StartNextLocked();
}

NetStream* SWI_DownloadConverter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  if (!record) return nullptr;
  LoadTag tag{nullptr, nullptr, 0};
  if (record->ownerTag == kLoadTagMark && record->ownerData) {
    tag = *static_cast<LoadTag*>(record->ownerData);
    delete static_cast<LoadTag*>(record->ownerData);
    record->ownerData = nullptr;
    record->ownerTag = 0;
  }
  if (record->contentType && strcasecmp(record->contentType, "text/html") == 0) {
    Alert(context, kNotJar);
    if (tag.done) tag.done(SWI_BAD_ARCHIVE, tag.closure);
    return nullptr;
  }
  auto* s = new (std::nothrow) Install;
  if (!s) {
    if (tag.done) tag.done(SWI_NO_MEMORY, tag.closure);
    return nullptr;
  }
  s->done = tag.done;
  s->closure = tag.closure;
  s->flags = tag.flags;
  s->requester = context;
  s->record = record;
  NET_RetainURLRecord(record);
  s->path = swi_NewTemporaryFile(nullptr, ".jar");
  s->file = s->path.empty() ? nullptr : fopen(s->path.c_str(), "wb");
  if (!s->file) {
    EndInstall(s, SWI_NO_CONTEXT);
    return nullptr;
  }
  s->window = FE_ProgressWindowNew(context, 0);
  s->progressContext = MSG_NewProgressContext();
  if (!s->progressContext) {
    EndInstall(s, SWI_NO_MEMORY);
    return nullptr;
  }
  MSG_BindProgressWindow(s->progressContext, s->window);
  FE_ProgressWindowTitle(s->window, "Freshload: Downloading Install");
  FE_ProgressWindowLine1(s->window, record->address ? record->address : "");
  FE_ProgressWindowLine2(s->window, "");
  FE_ProgressWindowOnCancel(s->window, CancelLoads, s->progressContext);
  FE_ProgressWindowShow(s->window);
  NetStream* stream =
      NET_MakeStream("Freshload", StreamWrite, StreamComplete, StreamAbort, StreamReady, s, s->progressContext);
  if (!stream) {
    EndInstall(s, SWI_NO_MEMORY);
    return nullptr;
  }
  NET_HandOverLoad(record, s->progressContext, SWI_LoadDone);
  return stream;
}

void SWI_RegisterConverter() {
  NET_AddContentConverter("*", FO_JAVA_ARCHIVE, nullptr, SWI_DownloadConverter);
  NET_AddContentConverter("application/java-archive", FO_PRESENT, nullptr, SWI_DownloadConverter);
}

void SWI_InstallServices() {
  FE_ScriptingOps ops{};
  ops.defineAutoInstall = lk_InitInstallTrigger;
  ops.startSoftwareInstall = [](ViewContext* context, const char* address, int32_t flags) {
    return SWI_StartInstall(context, address, nullptr, nullptr, nullptr, flags);
  };
  FE_InstallScriptingOps(ops);
}

int SWI_PendingCount() {
  Held hold;
  return static_cast<int>(g_pending.size());
}

bool SWI_Busy() {
  Held hold;
  return g_busy;
}
