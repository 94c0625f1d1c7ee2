// The preference installers. Each reads its group straight from the
// preference table (the front end's record is filled from the same table and
// written back to it on OK) and hands it to the module's setter; a value
// that cannot be read reaches the setter as the read leaves it, so a
// missing text clears the module's copy where the setter takes null.
#include "xframe/prefinstall.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "history/ghist.h"
#include "layout/layout.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/panes/msgiface.h"
#include "mail/protocols/nntp.h"
#include "mail/protocols/pop3state.h"
#include "mail/protocols/smtp.h"
#include "net/diskcache.h"
#include "net/netprefs.h"
#include "net/protocols/ftp.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "xdialogs/mailwarn.h"

namespace {

// Front-end copies of the news settings, replaced at every install.
std::string g_newsHost, g_newsDirectory;
bool g_haveNewsHost = false, g_haveNewsDirectory = false;

bool ReadFlag(const char* name, bool fallback) {
  bool value = fallback;
  PREF_ReadBool(name, &value);
  return value;
}

int32_t ReadNumber(const char* name, int32_t fallback) {
  int32_t value = fallback;
  PREF_ReadInt(name, &value);
  return value;
}

// Null when unset.
char* ReadText(const char* name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != 0) {
    free(value);
    return nullptr;
  }
  return value;
}

// "~" and "~/..." under $HOME; anything else unchanged.
std::string ExpandHome(const char* path) {
  std::string text = path ? path : "";
  const char* home = getenv("HOME");
  if (home && !text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/'))
    text = std::string(home) + text.substr(1);
  return text;
}

void Keep(std::string* copy, bool* have, const char* pref) {
  char* value = ReadText(pref);
  *have = value != nullptr;
  *copy = value ? value : "";
  free(value);
}

}  // namespace

int32_t fe_HistoryExpirationSeconds(int64_t days) {
  if (days <= 0) return -1;
  int64_t seconds = days * 86400;
  if (days > std::numeric_limits<int32_t>::max() / 86400) seconds = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(seconds);
}

int fe_ProxyStyleOfMode(int32_t mode) {
  switch (mode) {
    case 0:
    case 3: return 3;
    case 1: return 1;
    case 2: return 2;
    default: return -1;
  }
}

void fe_InstallDocumentColorPrefs() { LO_SetOverrideDocumentColors(!ReadFlag("browser.use_document_colors", true)); }

void fe_InstallFtpPasswordPrefs() { NET_SetFTPEmailPassword(ReadFlag("security.email_as_ftp_password", false)); }

// Only a directory that exists, and never under an open disk cache (its
// index would be written where it was not read): otherwise the file map
// keeps its own choice.
void fe_InstallCachePrefs() {
  if (NET_DiskCacheIsOpen()) return;
  char* dir = ReadText("browser.cache.directory");
  std::string path = ExpandHome(dir);
  free(dir);
  struct stat st;
  if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) XP_SetCacheDirectorySetting(path.c_str());
}

void fe_InstallProxyPrefs() {
  int style = fe_ProxyStyleOfMode(ReadNumber("network.proxy.type", 0));
  if (style < 0) return;
  if (style == 2) {
    char* address = ReadText("network.proxy.autoconfig_url");
    NET_SetProxy(7, address);
    free(address);
  }
  NET_SetProxyType(style);
}

void fe_InstallHistoryPrefs() {
  GH_SetExpiration(fe_HistoryExpirationSeconds(ReadNumber("browser.link_expiration", 9)));
}

void fe_InstallDownloadPrefs() {
  char* dir = ReadText("browser.download_directory");
  // An emptied folder goes back to the default rather than keeping the old one.
  XP_SetDownloadDirectorySetting(dir && *dir ? ExpandHome(dir).c_str() : "");
  free(dir);
}

void fe_InstallSMTPPrefs() {
  char* server = ReadText("network.hosts.smtp_server");
  NET_SetSmtpServer(server);
  free(server);
}

void fe_InstallMIMEPrefs() { MSG_SetStrictMimeMode(ReadFlag("mail.strictly_mime", false)); }

void fe_InstallPOPPrefs() {
  char* user = ReadText("mail.pop_name");
  // Setting the name forgets what the server refused: only on a change.
  const char* now = NET_GetPop3UserName();
  if (!now || strcmp(now, user ? user : "") != 0) NET_SetPop3UserName(user);
  free(user);
  MSG_BiffSetSpoolPath(ReadFlag("mail.use_movemail", false) ? fe_MailSpoolPath() : nullptr);
}

void fe_InstallNewsPrefs() {
  Keep(&g_newsHost, &g_haveNewsHost, "network.hosts.nntp_server");
  Keep(&g_newsDirectory, &g_haveNewsDirectory, "news.directory");
  // The file map finds the newsrc files and the host directories there;
  // unset or empty leaves them in the home directory.
  std::string dir = ExpandHome(g_haveNewsDirectory ? g_newsDirectory.c_str() : nullptr);
  XP_SetNewsDirectorySetting(dir.empty() ? nullptr : dir.c_str());
}

// The mail library's preference object reads and watches "mail.directory"
// itself; what is left to hand over is the remembered POP password.
// A password-protected local cache keeps the typed password as the file
// does, remembered or not.
void fe_InstallMailDirPrefs() {
  if (!ReadFlag("mail.remember_password", false)) {
    if (ReadFlag("mail.password_protect_local_cache", false)) return;
    NET_SetPop3Password(nullptr);
    return;
  }
  char* stored = ReadText("mail.pop_password");
  // The stored form is obscured; it is never revealed here.
  if (stored && *stored) NET_SetPop3PasswordObscured(stored);
  else NET_SetPop3Password(nullptr);
  free(stored);
}

void fe_InstallNewsHostPrefs() {
  if (!g_haveNewsHost || g_newsHost.empty()) {
    NET_SetNewsHost(nullptr);
    return;
  }
  bool secure = ReadFlag("news.server_is_secure", false);
  int32_t port = ReadNumber("news.server_port", secure ? 563 : 119);
  char text[300];
  snprintf(text, sizeof text, "%s:%d", g_newsHost.substr(0, 255).c_str(), static_cast<int>(port));
  NET_SetNewsHost(text);
}

void fe_PrefInstallers() {
  fe_InstallDocumentColorPrefs();
  fe_InstallFtpPasswordPrefs();
  fe_InstallCachePrefs();
  fe_InstallProxyPrefs();
  fe_InstallHistoryPrefs();
  fe_InstallDownloadPrefs();
  fe_InstallSMTPPrefs();
  fe_InstallMIMEPrefs();
  fe_InstallPOPPrefs();
  fe_InstallNewsPrefs();
  fe_InstallMailDirPrefs();
  fe_InstallNewsHostPrefs();
}

void fe_InstallListPref(char** kept, const char* joined) {
  if (!kept) return;
  char* copy = joined ? strdup(joined) : nullptr;
  // Handing back the list already kept must not free what is copied.
  free(*kept);
  *kept = copy;
}

const char* fe_InstalledNewsHost() { return g_haveNewsHost ? g_newsHost.c_str() : nullptr; }
const char* fe_InstalledNewsDirectory() { return g_haveNewsDirectory ? g_newsDirectory.c_str() : nullptr; }

fe_SmartBrowsingValues& fe_SmartBrowsing() {
  static fe_SmartBrowsingValues values;
  return values;
}
