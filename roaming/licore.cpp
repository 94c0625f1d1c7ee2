// The roaming core: the active state (one storage, one state database, one
// dialog manager, the progress window), the login at start-up, the client
// list and its order (the roaming preference file first, because its values
// decide which other items follow), the watchers of the roaming settings,
// and shutdown. Main thread only; no locks.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "addrbook/containers/ldirserver.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "prefs/prefescape.h"
#include "prefs/prefobscure.h"
#include "roaming/lihttp.h"
#include "roaming/liint.h"
#include "roaming/lildap.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

LIModule g_li;

char* CopyPref(const char* name) {
  char* v = nullptr;
  if (PREF_ReadStringCopy(name, &v) != 0) return nullptr;
  return v;
}

std::string PrefText(const char* name) {
  char* v = CopyPref(name);
  std::string out = v ? v : "";
  free(v);
  return out;
}

bool PrefBool(const char* name) {
  bool b = false;
  PREF_ReadBool(name, &b);
  return b;
}

// The revealed login password; empty when missing or not revealable.
std::string Password() {
  char* stored = CopyPref("li.login.password");
  if (!stored) return "";
  char* plain = SUI_RevealString(stored);
  free(stored);
  std::string out = plain ? plain : "";
  free(plain);
  return out;
}

// How the login name is written where it lands, so that no name can point
// elsewhere: percent-encoded in an HTTP address, escaped (RFC 4514) in a
// DN, both in an LDAP URL's DN.
enum NameContext { kInHttpURL, kInLdapURL, kInDN };

std::string Percent(const std::string& s, const char* keep) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || strchr(keep, c)) out += static_cast<char>(c);
    else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Substituted(const char* pref, NameContext where) {
  std::string name = PrefText("li.login.name");
  if (where == kInHttpURL) name = Percent(name, "-._~");
  else if (where == kInDN) name = PREF_EscapeDNValue(name);
  else name = Percent(PREF_EscapeDNValue(name), "-._~=\\");
  char* v = CopyPref(pref);
  char* s = LI_SubstituteUserID(name.c_str(), v ? v : "");
  free(v);
  std::string out = s ? s : "";
  free(s);
  return out;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

void Activate(LIRemoteStorage* storage);

void PointerFound(void* closure, int result, const char* pointerURL) {
  auto* storage = static_cast<LIRemoteStorage*>(closure);
  std::string password = Password();
  if (result != 0) {
    delete storage;
    storage = LI_NewLdapStorage(Substituted("li.server.ldap.url", kInLdapURL).c_str(),
                                Substituted("li.server.ldap.userbase", kInDN).c_str(), password.c_str());
  } else if (pointerURL && StartsWithNoCase(pointerURL, "http://")) {
    delete storage;
    g_li.active = false;
    storage = LI_NewHttpStorage(pointerURL, password.c_str());
  }
  if (storage) {
    g_li.active = true;
    Activate(storage);
  }
}

// Makes the storage of the configured protocol; false when none can be made.
bool CreateStorage() {
  std::string protocol = PrefText("li.protocol");
  std::string password = Password();
  if (strcasecmp(protocol.c_str(), "http") == 0) {
    std::string base = Substituted("li.server.http.baseURL", kInHttpURL);
    if (!StartsWithNoCase(base, "http://")) base = "http://" + base;
    LIRemoteStorage* s = LI_NewHttpStorage(base.c_str(), password.c_str());
    if (!s) return false;
    g_li.active = true;
    Activate(s);
    return true;
  }
  if (strcasecmp(protocol.c_str(), "ldap") == 0) {
    std::string url = Substituted("li.server.ldap.url", kInLdapURL);
    if (!StartsWithNoCase(url, "ldap://")) url = "ldap://" + url;
    LIRemoteStorage* s =
        LI_NewLdapStorage(url.c_str(), Substituted("li.server.ldap.userbase", kInDN).c_str(), password.c_str());
    if (!s) return false;
    LI_FindProfilePointer(s, PointerFound, s);
    return true;
  }
  return false;
}

bool StartIfEnabled() {
  if (!PrefBool("li.enabled") || g_li.active) return false;
  return CreateStorage();
}

int OnlineWatcher(const char*, void*) {
  bool online = true;
  PREF_ReadBool("network.online", &online);
  g_li.online = online;
  if (!online && g_li.storage) g_li.storage->interrupt();
  return 0;
}

void Activate(LIRemoteStorage* storage) {
  bool online = true;
  PREF_ReadBool("network.online", &online);
  g_li.online = online;
  PREF_WatchBranch("network.online", OnlineWatcher, nullptr);
  g_li.dialogManager = new LIDialogManager;
  g_li.storage = storage;
  g_li.stateDb = new LIdb;
  char* id = storage->describe();
  g_li.stateDb->setSessionID(id);
  free(id);
  g_li.stateDb->read();
}

void StopIfEnabled() {
  if (!PrefBool("li.enabled") || !g_li.active) return;
  g_li.active = false;
  LI_Deactivate();
}

const char* ErrorText(int r) {
  switch (r) {
    case LI_NOT_FOUND:
    case LI_REFUSED:
      return g_li.guest ? "An authorization error occurred,\nplease try retyping your username and password."
                        : "An authorization error occurred,\nplease try retyping your password.";
    case LI_NO_HOST:
      return "The Wayfold server name specified does not exist,\nplease check the spelling and try again.";
    case LI_NO_NAME:
      return g_li.guest ? "You must specify a username to successfully\nlog in to the Wayfold server.\n"
                        : "You must specify a username to successfully\nlog in to the Wayfold server.\nFiles will not "
                          "be transferred to the server this session.\nOpen the Wayfold preferences pane to enter your "
                          "User Name.";
    case LI_NO_SERVER: return "You must specify a valid server URL to successfully\nlog in to the Wayfold server.";
    default: return "An unexpected network error occurred.\nCannot connect to the Wayfold server.";
  }
}

void ReportError(int r) {
  if (r == 0) return;
  if (r != LI_NO_PASSWORD) FE_ShowAlertAndWait(FE_BackgroundContext(), ErrorText(r));
  StopIfEnabled();
}

struct LoginFinish {
  int32_t* state;
  int result;
};

void FinishLogin(int32_t* state, int r) {
  if (r == 0) *state = 0;
  else {
    *state = -r;
    ReportError(r);
  }
}

void LoginLater(void* closure) {
  auto* f = static_cast<LoginFinish*>(closure);
  FinishLogin(f->state, f->result);
  delete f;
}

void LoginChecked(void* closure, int r) { FinishLogin(static_cast<int32_t*>(closure), r); }

void FailLogin(int32_t* state, int r) {
  *state = r;
  LI_Later(LoginLater, new LoginFinish{state, r}, 100);
}

// ---- the client list ---------------------------------------------------------
struct Transfer {
  LIItem* item;
  int32_t* counter;
  bool liprefs;
};

void TransferClients(int32_t* counter, bool upload);

void WriteState() {
  if (g_li.stateDb) g_li.stateDb->write();
}

void Downloaded(void* closure, int r, bool localFileExists) {
  auto* t = static_cast<Transfer*>(closure);
  int32_t* counter = t->counter;
  bool liprefs = t->liprefs;
  delete t->item;
  delete t;
  --*counter;
  if (r == LI_INTERRUPTED) g_li.interrupted = true;
  if (*counter > 0) return;
  if (liprefs) {
    bool go = true;
    if (localFileExists) {
      char* dir = CopyPref("profile.directory");
      go = dir && *dir;
      free(dir);
      if (go) {
        char* path = XP_FileTypePath("", XPFile_RoamingPrefs);
        if (path) PREF_ReadRoamingFile(path);
        free(path);
      }
    }
    if (go && r != LI_INTERRUPTED) TransferClients(counter, false);
  }
  WriteState();
}

void StopLater(void*) { StopIfEnabled(); }

void Uploaded(void* closure, int r) {
  auto* t = static_cast<Transfer*>(closure);
  int32_t* counter = t->counter;
  bool liprefs = t->liprefs;
  delete t->item;
  delete t;
  --*counter;
  if (*counter > 0) return;
  if (liprefs) TransferClients(counter, true);
  else {
    if (r == LI_INTERRUPTED) LI_Later(StopLater, nullptr, 100);
    else StopIfEnabled();
    *counter = 0;
  }
  WriteState();
}

void TransferItem(const char* localPath, const char* remoteName, const char* label, int32_t* counter, bool upload) {
  if (!localPath) return;
  auto* item = new LIFile(localPath, remoteName, label);
  auto* t = new Transfer{item, counter, strcmp(remoteName, "liprefs") == 0};
  ++*counter;
  if (upload) item->put(Uploaded, t);
  else item->get(Downloaded, t);
}

void TransferKind(int kind, const char* name, const char* remote, const char* label, int32_t* counter, bool upload) {
  char* path = XP_FileTypePath(name, kind);
  TransferItem(path, remote, label, counter, upload);
  free(path);
}

void TransferClients(int32_t* counter, bool upload) {
  char* dir = CopyPref("profile.directory");
  bool have = dir && *dir;
  free(dir);
  if (!have) return;
  ++*counter;
  if (PrefBool("li.client.addressbook")) {
    XPObjectList* books = XP_ListMake();
    LDIR_ServersOfKinds(LDIR_ServerList(), books, 16);
    for (XPObjectList* n = books->next; n; n = n->next) {
      auto* s = static_cast<LDIR_ServerRec*>(n->object);
      if (!s || !s->fileName) continue;
      const char* label = s->description && *s->description ? s->description : "Address Book";
      TransferKind(XPFile_AddressBookHtml, s->fileName, s->fileName, label, counter, upload);
    }
    XP_ListFree(books);
  }
  if (PrefBool("li.client.filters"))
    TransferKind(XPFile_MailRules, nullptr, "filters", "Mail Filters", counter, upload);
  if (PrefBool("li.client.globalhistory"))
    TransferKind(XPFile_GlobalHistory, "", "globalhistory", "History", counter, upload);
  if (PrefBool("li.client.bookmarks")) {
    std::string file = PrefText("browser.bookmark_file");
    if (!file.empty()) TransferKind(XPFile_Bookmarks, file.c_str(), "bookmarks", "Bookmarks File", counter, upload);
  }
  if (PrefBool("li.client.cookies")) TransferKind(XPFile_Cookies, "", "cookies", "Cookies File", counter, upload);
  if (PrefBool("li.client.security")) {
    TransferKind(XPFile_CertDb, "7", "certdb", "Certificates and Private Keys (Certificate Database)", counter, upload);
    TransferKind(XPFile_KeyDb, "3", "keydb", "Certificates and Private Keys (Personal Key Database)", counter, upload);
    TransferKind(XPFile_SecModuleDb, "", "secmod", "Certificates and Private Keys (Security Module)", counter, upload);
  }
  if (PrefBool("li.client.javasecurity")) {
    TransferKind(XPFile_SignedAppletDb, "", "signed", "Java Security (Signed Applet DB)", counter, upload);
    TransferKind(XPFile_SignedAppletDb, "0", "signed0", "Java Security (Signed Applet DB 0)", counter, upload);
  }
  --*counter;
}

void TransferAll(int32_t* counter, bool upload) {
  if (PrefBool("li.client.liprefs"))
    TransferKind(XPFile_RoamingPrefs, "", "liprefs", "User Preferences", counter, upload);
  else TransferClients(counter, upload);
}

// ---- preference changes ------------------------------------------------------------
const char* const kWatched[] = {"li.enabled",    "li.server.ldap.url", "li.server.http.", "li.server.ldap.userbase",
                                "li.login.name", "li.protocol",        "network.online"};

void OfflineAlert(void*) {
  FE_ShowAlert(FE_BackgroundContext(),
               "To be able to synchronize your wayfold\nprofile information, remember to go back online\nbefore "
               "exiting Orchestrelle");
}

int SettingsWatcher(const char* name, void*) {
  if (!name) return 0;
  if (!strcmp(name, "li.enabled")) g_li.enabledChanged = true;
  const char* server[] = {"li.server.ldap.url", "li.server.http.baseURL", "li.server.ldap.userbase", "li.login.name",
                          "li.protocol"};
  for (const char* s : server)
    if (!strcasecmp(name, s)) g_li.serverSettingsChanged = true;
  if (!strcmp(name, "network.online") && g_li.active) {
    bool online = true;
    PREF_ReadBool("network.online", &online);
    if (!online) LI_Later(OfflineAlert, nullptr, 100);
  }
  return 0;
}

void DisableLater(void*) { PREF_WriteBool("li.enabled", false); }

}  // namespace

LIModule& LI_State() { return g_li; }

void LI_Later(void (*fn)(void*), void* closure, uint32_t ms) {
  if (FE_TimerAdd(fn, closure, ms) == 0) fn(closure);
}

void LI_Activate(LIRemoteStorage* storage) {
  g_li.active = true;
  Activate(storage);
}

void LI_Deactivate() {
  g_li.active = false;
  if (g_li.storage) g_li.storage->interrupt();
  delete g_li.dialogManager;
  g_li.dialogManager = nullptr;
  WriteState();
  delete g_li.stateDb;
  g_li.stateDb = nullptr;
  delete g_li.storage;
  g_li.storage = nullptr;
  PREF_UnwatchBranch("network.online", OnlineWatcher, nullptr);
}

int LI_CheckReady() {
  if (!g_li.stateDb) return LI_INTERNAL;
  if (!g_li.online) return LI_OFFLINE;
  if (!g_li.storage) return LI_INTERNAL;
  return 0;
}

namespace {
void CancelTransfers(void*) {
  if (g_li.storage) g_li.storage->interrupt();
}
}  // namespace

void LI_BeginProgress(CCommandEnvironment* command) {
  ++g_li.runningCommands;
  if (!g_li.storage || g_li.progressWindow) return;
  FE_ProgressWindow* w = FE_ProgressWindowNew(nullptr, 0);
  if (!w) return;
  g_li.progressWindow = w;
  FE_ProgressWindowOnCancel(w, CancelTransfers, nullptr);
  FE_ProgressWindowTitle(w, "Wayfold");
  FE_ProgressWindowLine1(w, command ? command->description() : "");
  FE_ProgressWindowLine2(w, "");
  g_li.storage->bindProgressWindow(w);
  FE_ProgressWindowShow(w);
}

void LI_EndProgress() {
  int before = g_li.runningCommands--;
  if (before > 1) return;
  g_li.runningCommands = 0;
  if (g_li.storage) g_li.storage->bindProgressWindow(nullptr);
  if (g_li.progressWindow) FE_ProgressWindowFree(g_li.progressWindow);
  g_li.progressWindow = nullptr;
}

bool LI_SetItemBusy(const LIItem& item, int state) {
  if (!g_li.stateDb) return false;
  LIdbItem* rec = g_li.stateDb->findItem(item.remoteName);
  if (!rec) return false;
  if (state == 0) {
    rec->busyState = 0;
    return true;
  }
  if (rec->busyState != 0) return false;
  rec->busyState = state;
  return true;
}

bool LI_LocalTimeStamp(const char* path, char* buffer, int size) {
  struct stat st;
  if (size > 0) buffer[0] = 0;
  if (!path || XP_FileStatByType(path, &st, XPFile_AnyPath) != 0) return false;
  if (size > 0) snprintf(buffer, size, "%lld", static_cast<long long>(st.st_mtime));
  return true;
}

namespace {
bool IsLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
char* Copy(const std::string& s) { return strdup(s.c_str()); }
std::string CtimeText(time_t t) {
  char buf[64];
  if (!ctime_r(&t, buf)) return "0";
  return buf;
}
}  // namespace

char* LI_FormatTimeStamp(const char* stamp) {
  std::string s = stamp ? stamp : "";
  if (s.size() <= 12) {
    char* end = nullptr;
    long long v = strtoll(s.c_str(), &end, 10);
    if (s.empty() || v == 0) return Copy("0");
    return Copy(CtimeText(static_cast<time_t>(v)));
  }
  bool shortYear = s.size() <= 14;
  size_t digits = shortYear ? 12 : 14;
  if (s.size() > 15) s.resize(15);
  for (size_t i = 0; i < digits; ++i)
    if (s[i] < '0' || s[i] > '9') return Copy("0");
  char zone = s.size() > digits ? s[digits] : 0;
  auto num = [&](size_t at, size_t n) { return std::stol(s.substr(at, n)); };
  size_t at = 0;
  long year = shortYear ? num(0, 2) : num(0, 4);
  at = shortYear ? 2 : 4;
  long month = num(at, 2), day = num(at + 2, 2), hour = num(at + 4, 2), minute = num(at + 6, 2),
       second = num(at + 8, 2);
  long long secs;
  if (second > 59 || minute > 59 || hour > 24 || day < 1 || day > 31 || month < 1 || month > 12) secs = -1;
  else {
    if (year < 100) year += 1900;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long long days = 0;
    for (long y = 1970; y < year; ++y) days += IsLeap(y) ? 366 : 365;
    for (long m = 1; m < month; ++m) days += kDays[m - 1];
    if (month > 2 && IsLeap(year)) ++days;
    days += day - 1;
    secs = ((days * 24 + hour) * 60 + minute) * 60 + second;
  }
  std::string text = CtimeText(static_cast<time_t>(secs));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (zone && zone != 'Z') text += zone;
  return Copy(text);
}

char* LI_SubstituteUserID(const char* name, const char* text) {
  if (!text) return nullptr;
  std::string user = name ? name : "";
  auto replace = [&](const std::string& in, const char* marker, bool nocase) {
    std::string out;
    size_t n = strlen(marker);
    for (size_t i = 0; i < in.size();) {
      bool hit = in.size() - i >= n &&
                 (nocase ? strncasecmp(in.c_str() + i, marker, n) : strncmp(in.c_str() + i, marker, n)) == 0;
      if (hit) {
        out += user;
        i += n;
      } else out += in[i++];
    }
    return out;
  };
  std::string r = replace(replace(text, "$USERID", true), "%USERID%", true);
  // A longer result is no usable address: cutting it would name another.
  if (r.size() > 511) return nullptr;
  return strdup(r.c_str());
}

char* LI_ServerURL() {
  std::string protocol = PrefText("li.protocol");
  if (!strcasecmp(protocol.c_str(), "ldap")) return CopyPref("li.server.ldap.url");
  if (!strcasecmp(protocol.c_str(), "http")) return CopyPref("li.server.http.baseURL");
  return nullptr;
}

// ---- entry points ---------------------------------------------------------------------
void LI_RegisterConverter() { LI_RegisterHttpConverter(); }

void LI_WatchPrefs() {
  for (const char* p : kWatched) PREF_WatchBranch(p, SettingsWatcher, nullptr);
}

void LI_Login(int32_t* state, bool guest, bool keepServerAtStart) {
  if (g_li.active) return;
  if (StartIfEnabled())
    while (!g_li.active && !g_li.storage && LI_PointerLookupRunning()) {
      NET_PollConnections(-1, 2);
      FE_PumpEventsOnce();
    }
  g_li.guest = guest;
  PREF_WriteBool("li.isGuest", guest);
  g_li.keepServerAtStart = keepServerAtStart;
  if (!g_li.active) {
    *state = 0;
    return;
  }
  char* password = CopyPref("li.login.password");
  if (!password) {
    FailLogin(state, LI_NO_PASSWORD);
    return;
  }
  PREF_WriteDefaultString("li.login.password", password);
  free(password);
  *state = 1;
  if (guest && PrefText("li.login.name").empty()) {
    FailLogin(state, LI_NO_NAME);
    return;
  }
  char* url = LI_ServerURL();
  bool none = !url || !*url;
  free(url);
  if (none) {
    FailLogin(state, LI_NO_SERVER);
    return;
  }
  LI_VerifyLogin(LoginChecked, state);
}

void LI_DownloadAtStartup(int32_t* state) {
  *state = 0;
  if (!g_li.active) return;
  g_li.conflictMode = g_li.keepServerAtStart ? LI_KEEP_SERVER : LI_ASK;
  TransferAll(state, false);
}

void LI_UploadAtExit(int32_t* state) {
  *state = 0;
  if (!g_li.active || (g_li.guest && g_li.interrupted)) return;
  g_li.conflictMode = LI_ASK;
  TransferAll(state, true);
}

bool LI_ApplyPrefChanges() {
  if (!g_li.enabledChanged && !g_li.serverSettingsChanged) return false;
  if (PrefBool("li.enabled")) {
    bool error = true;
    char* url = LI_ServerURL();
    if (PrefText("li.login.name").empty())
      FE_ShowAlert(FE_BackgroundContext(),
                   "You must specify a username to successfully\nlog in to the Wayfold server.\nOpen the Wayfold "
                   "preferences pane to enable\nWayfold and enter your User Name.");
    else if (!url || !*url)
      FE_ShowAlert(FE_BackgroundContext(),
                   "You must specify a valid URL to successfully\nlog in to the Wayfold server.\nOpen the Wayfold - "
                   "Server Information preferences\npane to enable Wayfold and enter the server's URL.");
    else {
      error = false;
      FE_ShowAlert(FE_BackgroundContext(),
                   "Your new Wayfold preference\nwill take effect the next time\nyou restart Orchestrelle.");
    }
    free(url);
    if (error && g_li.enabledChanged) LI_Later(DisableLater, nullptr, 1000);
  }
  if (!PrefBool("li.enabled") && g_li.active) LI_Deactivate();
  g_li.enabledChanged = g_li.serverSettingsChanged = false;
  return true;
}

void LI_Shutdown() {
  if (g_li.shutDown) return;
  g_li.shutDown = true;
  PREF_UnwatchBranch("li.enabled", SettingsWatcher, nullptr);
  PREF_UnwatchBranch("network.online", SettingsWatcher, nullptr);
  PREF_WriteDefaultString("li.login.password", "");
  if (!PrefBool("li.login.save_password")) PREF_ClearUserPref("li.login.password");
  char* path = XP_FileTypePath("", XPFile_RoamingPrefs);
  if (path) PREF_SaveRoamingFile(path);
  free(path);
}

void LI_ResetForTests() {
  if (g_li.storage || g_li.stateDb) LI_Deactivate();
  g_li = LIModule{};
}
