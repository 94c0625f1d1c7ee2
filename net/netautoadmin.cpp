// Central configuration. Every setting but the offline one is read from the
// preferences' default layer, which only the built-in defaults, the locked
// configuration and this script set: a user cannot switch it off. The saved
// copy is replaced through a synced temporary file (0600) only after the
// script ran without error, so a bad script never replaces a good copy.
#include "net/netautoadmin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/neterror.h"
#include "net/netfilter.h"
#include "net/netload.h"
#include "net/netpac.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"
#include "script/jsapi.h"

namespace {

// Fetches the configuration script, runs it through the preference engine and turns to the saved
// copy when the fetch fails. NET_AutoAdminLoad starts a load whose stream, made by
// NET_AutoAdminConverter, hands the collected text to NET_AutoAdminConfigArrived;
// NET_AutoAdminLoadDone then closes the load and arms the next refresh. The functions share g,
// where loadPending marks a load still to be answered and proxyFunctionDefined keeps the result of
// the last check. The first load alone waits, pumping events until it is answered or timed out.
constexpr OutputFormat kConfigFormat = 27;

struct State {
  // Cleared by whichever comes first, the end of the load or the first load's timeout; the later
  // of the two finds it false and does nothing more.
  bool loadPending = false;
  bool proxyFunctionDefined = false;
  bool timedOut = false;
  bool started = false;
  bool firstLoad = true;
  // The state last seen by OnlineChanged or NET_AutoAdminLoad, so that just the step from offline
  // to online counts.
  bool wasOnline = true;
  uint32_t waitTimer = 0;
};
State g;
// Kept outside State, so NET_AutoAdminReset leaves it set and the preference watch is not
// registered a second time.
bool gWatching = false;

// Going online again fetches the configuration again; other changes of the
// setting (and going offline) do not.
int OnlineChanged(const char*, void*) {
  bool online = !NET_WorkingOffline();
  bool cameOnline = online && !g.wasOnline;
  g.wasOnline = online;
  // A load still pending is left to finish rather than joined by a second one.
  if (cameOnline && !g.loadPending) NET_AutoAdminReloadIfStarted();
  return 0;
}

// Copies the text out and frees the engine's string; a missing setting reads as empty.
std::string DefaultText(const char* name) {
  char* v = nullptr;
  if (PREF_DefaultStringCopy(name, &v) != 0 || !v) return "";
  std::string out = v;
  free(v);
  return out;
}
int32_t DefaultInt(const char* name) {
  int32_t v = 0;
  return PREF_DefaultInt(name, &v) == 0 ? v : 0;
}
// present tells a setting that is false from one that is absent, a difference
// NET_AutoAdminFailover needs.
bool DefaultBool(const char* name, bool* present = nullptr) {
  bool v = false;
  bool have = PREF_DefaultBool(name, &v) == 0;
  if (present) *present = have;
  return have && v;
}

std::string SavedCopyPath() {
  char* p = XP_FileTypePath("", XPFile_ConfigFailover);
  std::string out = p ? p : "";
  free(p);
  return out;
}

// The saved copy, whole; false when absent, empty or unreadable.
bool ReadSavedCopy(std::string* text) {
  std::string path = SavedCopyPath();
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_size < 1) return false;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  text->resize(static_cast<size_t>(st.st_size));
  // The file may have shrunk since stat, so the text is cut to what was really read.
  size_t n = fread(text->data(), 1, text->size(), f);
  fclose(f);
  text->resize(n);
  return n > 0;
}

bool RunScript(const char* bytes, size_t length) {
  return PREF_EvalBuffer(bytes, length, nullptr, true, true, false) == 1;
}

void SaveCopy(const char* bytes, size_t length) {
  std::string path = SavedCopyPath();
  if (path.empty()) return;
  std::string tmp = path + ".tmp";
  // A leftover from an interrupted save would make the O_EXCL open below fail.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool ok = XP_WriteAll(fd, bytes, length) && fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is closed even when the write
  // failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

// Zeroes the timer id so that NET_AutoAdminLoad does not try to remove a timer that has already
// fired.
void TimedOut(void*) {
  g.waitTimer = 0;
  g.timedOut = true;
}

void Refresh(void*) { NET_AutoAdminLoad(); }

// URL-escapes what lands in the query, so an address cannot add parameters.
std::string QueryEscape(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '@' || c == '.' || c == '-' || c == '_' || c == '+') out += static_cast<char>(c);
    else {
      out += '%';
      // High four bits first: an ampersand is 0x26 and becomes %26.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void Collected(ViewContext* context, void* closure, const char* buffer, int32_t length) {
  NET_AutoAdminConfigArrived(context, static_cast<URLRecord*>(closure), buffer, length);
}

void QuietReporter(ScriptContext*, const char*, ScriptErrorReport*) {}

}  // namespace

void NET_AutoAdminLoad() {
  g.started = true;
  g.wasOnline = !NET_WorkingOffline();
  if (!gWatching) {
    gWatching = true;
    PREF_WatchBranch("network.online", OnlineChanged, nullptr);
  }
  if (NET_WorkingOffline()) {
    bool offline = false;
    if (PREF_ReadBool("autoadmin.offline_failover", &offline) == 0 && offline) NET_AutoAdminReadCached();
    return;
  }
  // firstLoad stays true through the early returns below, so a start without a context or an
  // address leaves the waiting first load to a later call.
  bool first = g.firstLoad;
  ViewContext* context = first ? FE_BackgroundContext() : XP_SomeMainContext();
  if (!context) return;
  if (first && !NET_InitProxyConfigObject()) return;
  std::string address = DefaultText("autoadmin.global_config_url");
  if (address.empty()) return;
  if (DefaultBool("autoadmin.append_emailaddr")) {
    char* mail = nullptr;
    std::string email;
    if (PREF_ReadStringCopy("mail.identity.useremail", &mail) == 0 && mail) email = mail;
    free(mail);
    address += "?" + QueryEscape(email);
  }
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 3);
  if (!r) return;
  // Set before the load begins, since NET_AutoAdminLoadDone ignores an end that arrives while this
  // is false, even one from inside NET_BeginURLLoad.
  g.loadPending = true;
  NET_BeginURLLoad(r, kConfigFormat, context, NET_AutoAdminLoadDone);
  if (!first) return;
  g.firstLoad = false;
  int32_t seconds = DefaultInt("autoadmin.timeout");
  g.timedOut = false;
  // Zero or less sets no timer, and the loop below then waits as long as the load takes.
  if (seconds > 0) g.waitTimer = FE_TimerAdd(TimedOut, nullptr, static_cast<uint32_t>(seconds) * 1000u);
  while (g.loadPending && !g.timedOut) FE_PumpEventsOnce();
  if (g.waitTimer) {
    FE_TimerRemove(g.waitTimer);
    g.waitTimer = 0;
  }
  // Ends the load on behalf of the timeout with status 0, which runs the failover. No record is
  // passed, because the load still uses it; the load's own late end releases it.
  if (g.timedOut && g.loadPending) NET_AutoAdminLoadDone(nullptr, 0, context);
}

void NET_AutoAdminReloadIfStarted() {
  if (g.started) NET_AutoAdminLoad();
}

bool NET_AutoAdminProxyActive() { return g.proxyFunctionDefined; }

NetStream* NET_AutoAdminConverter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  if (!record || !record->address) return nullptr;
  NET_PostProgressText(context, "Receiving proxy auto-configuration file...");
  return NET_SimpleStream(Collected, record, context);
}

// Missing or empty text, or a status from 300 up, goes to the failover. A script that fails to run
// is not saved, and the saved copy is not run in its place. On each path the proxy function is
// looked for again, since any of the scripts may have defined it.
bool NET_AutoAdminConfigArrived(ViewContext* context, URLRecord* record, const char* bytes, int32_t length) {
  if (!bytes || length <= 0 || (record && record->statusCode >= 300)) {
    NET_AutoAdminFailover(context);
  } else if (RunScript(bytes, static_cast<size_t>(length))) {
    SaveCopy(bytes, static_cast<size_t>(length));
  }
  g.proxyFunctionDefined = NET_AutoAdminHasProxyFunction();
  return g.proxyFunctionDefined;
}

void NET_AutoAdminLoadDone(URLRecord* record, int32_t status, ViewContext* context) {
  // Released even when the load was already answered, as with a fetch that ends after the timeout.
  if (record) NET_ReleaseURLRecord(record);
  if (!g.loadPending) return;
  g.loadPending = false;
  if (status <= 0) {
    NET_AutoAdminFailover(context);
    g.proxyFunctionDefined = NET_AutoAdminHasProxyFunction();
  }
  int32_t minutes = DefaultInt("autoadmin.refresh_interval");
  // Armed after a failure too, so the fetch is tried again later. An interval of 30 gives 30 *
  // 60000 = 1800000 milliseconds.
  if (minutes > 0) FE_TimerAdd(Refresh, nullptr, static_cast<uint32_t>(minutes) * 60000u);
}

// Asks by evaluating a typeof test in the configuration's global scope; a missing context, a
// missing global or a failed evaluation counts as no function.
bool NET_AutoAdminHasProxyFunction() {
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;
  if (PREF_ConfigContext(&cx) != 1 || !cx || PREF_ConfigGlobal(&global) != 1 || !global) return false;
  static const char kTest[] = "typeof(ProxyConfig.FindProxyForURL) == \"function\"";
  ScriptValue result = SCRIPT_VOID;
  // A script that defines no ProxyConfig is no error to report.
  ScriptErrorReporter old = js_InstallErrorReporter(cx, QuietReporter);
  bool ok = js_EvalSourceBytes(cx, global, kTest, sizeof kTest - 1, "autoadmin", 0, &result);
  // The old reporter goes back before the result is judged, so the quiet one covers this single
  // test and nothing else.
  js_InstallErrorReporter(cx, old);
  return ok && result == SCRIPT_TRUE;
}

int NET_AutoAdminFailover(ViewContext* context) {
  if (!DefaultBool("autoadmin.failover_to_cached")) {
    FE_ShowAlert(context,
                 "There was a problem receiving your Javascript configuration file.\nAs a result, you will not be able "
                 "to connect to the network.\n\nSee your local system administrator for help.");
    // Without leave to use the saved copy, loading is switched off rather than continued without
    // the administrator's settings.
    NET_DisableLoads();
    return -1;
  }
  static const char kAbsent[] =
      "The backup Javascript configuration file was absent or had errors.\n\nWe will default to the standard "
      "configuration.";
  std::string text;
  if (!ReadSavedCopy(&text)) {
    FE_ShowAlert(context, kAbsent);
    return -1;
  }
  bool hasAnswer = false;
  // A preset answer, yes or no, spares the user the question; an absent one leads to it.
  bool answer = DefaultBool("autoadmin.failover_answer", &hasAnswer);
  if (!hasAnswer) {
    char question[512];
    snprintf(question, sizeof question,
             "The Javascript configuration file has errors:\n\n        %s\n\nUse the configuration from the previous "
             "session instead?",
             "");
    // The context's own dialog goes first; a null context, or one without askConfirm, falls back
    // to FE_AskConfirm.
    answer = context && context->ops && context->ops->askConfirm ? context->ops->askConfirm(context, question) != 0
                                                                 : FE_AskConfirm(context, question);
  }
  if (!answer) return -1;
  if (!RunScript(text.data(), text.size())) {
    FE_ShowAlert(context, kAbsent);
    return -1;
  }
  return 0;
}

int NET_AutoAdminReadCached() {
  std::string text;
  if (!ReadSavedCopy(&text)) return -1;
  return RunScript(text.data(), text.size()) ? 0 : -1;
}

void NET_RegisterAutoAdminConverter() { NET_AddContentConverter("*", kConfigFormat, nullptr, NET_AutoAdminConverter); }

void NET_AutoAdminReset() {
  // Must come before g is replaced, which loses the timer id.
  if (g.waitTimer) FE_TimerRemove(g.waitTimer);
  g = State{};
}
