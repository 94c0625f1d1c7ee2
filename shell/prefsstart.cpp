// Start-up's side of the front end's preference record: the defaults copy,
// the identity and environment defaults, the organization text, the default
// document charset and the version check. The record itself (table, readers,
// writers, saving) belongs to the preferences windows.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/panes/abpaneapi.h"
#include "charset/csid.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "shell/shellint.h"
#include "xaddrbook/abviews.h"
#include "xdialogs/xdcalls.h"
#include "xmail/xmfront.h"
#include "xprefs/prefsdialog.h"
#include "xprefs/prefsrecord.h"

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A proxy variable's value: a URL gives its host part (with port); ":80"
// follows when no port is given.
std::string ProxyHost(const char* value) {
  std::string v = value;
  if (v.find('/') != std::string::npos) {
    size_t start = v.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = v.find('/', start);
    v = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = v.rfind('@');
    if (at != std::string::npos) v = v.substr(at + 1);
  }
  if (v.find(':') == std::string::npos) v += ":80";
  return v;
}

// Environment values are defaults: a value the user saved still wins.
void EnvironmentDefault(fe_PrefsRecord* record, const char* name, const std::string& value) {
  PREF_WriteDefaultString(name, value.c_str());
  record->setText(name, value);
}

}  // namespace

std::string fe_OrganizationText() {
  const char* value = getenv("NEWSORG");
  if (!value) value = getenv("ORGANIZATION");
  std::string fromHome;
  if (!value) {
    const char* home = getenv("HOME");
    fromHome = std::string(home ? home : "") + "/.organization";
    value = fromHome.c_str();
  }
  if (*value != '/') return value;
  FILE* f = fopen(value, "r");
  if (!f) return "";
  std::string text;
  char line[1024];
  while (text.size() < 1019 && fgets(line, static_cast<int>(std::min<size_t>(sizeof line, 1020 - text.size())), f)) {
    std::string one = line;
    for (char& c : one)
      if (c == '\n' || c == '\r') c = '\t';
    text += one;
  }
  fclose(f);
  return Trim(text);
}

int fe_DefaultDocCharset() {
  const char* name = fe_globalData.defaultCharset;
  int id = name && *name ? I18N_CharsetIDFromName(name) : 0;
  if (id == 0) return CS_LATIN1;
  if (id == 515) return 2309;
  if (id == 525) return 3340;
  return id;
}

void fe_ApplyEnvironment(fe_PrefsRecord* record) {
  if (const char* v = getenv("WWW_HOME")) EnvironmentDefault(record, "browser.startup.homepage", v);
  if (const char* v = getenv("NNTPSERVER")) EnvironmentDefault(record, "network.hosts.nntp_server", v);
  if (const char* v = getenv("TMPDIR")) EnvironmentDefault(record, "browser.download_directory", v);
  if (const char* v = getenv("NEWSRC")) {
    std::string dir = v;
    size_t slash = dir.rfind('/');
    EnvironmentDefault(record, "news.directory", slash == std::string::npos ? dir : dir.substr(0, slash));
  }
  static const char* const kProxies[][2] = {
      {"ftp_proxy", "network.proxy.ftp"},   {"http_proxy", "network.proxy.http"},
      {"https_proxy", "network.proxy.ssl"}, {"gopher_proxy", "network.proxy.gopher"},
      {"wais_proxy", "network.proxy.wais"}, {"no_proxy", "network.proxy.no_proxies_on"}};
  for (const auto& p : kProxies) {
    const char* v = getenv(p[0]);
    if (!v || !*v) continue;
    EnvironmentDefault(record, p[1], strcmp(p[0], "no_proxy") == 0 ? std::string(v) : ProxyHost(v));
  }
  std::string org = fe_OrganizationText();
  PREF_WriteDefaultString("mail.identity.organization", org.c_str());
}

void fe_FillPrefsDefaults(fe_PrefsRecord* record) {
  fe_ReadAllPrefRows(record);
  record->setInt("intl.character_set", fe_DefaultDocCharset());
  char* login = nullptr;
  char* fullName = nullptr;
  fe_LookupUserNames(&login, &fullName, false);
  PREF_WriteDefaultString("mail.identity.useremail", login && *login ? login : FE_MessageText(1381));
  PREF_WriteDefaultString("mail.identity.username", fullName ? fullName : "");
  PREF_WriteDefaultString("mail.identity.organization", fe_OrganizationText().c_str());
  free(login);
  free(fullName);
  fe_NormalisePrefs(record);
}

void fe_ReadPrefsRecord(fe_PrefsRecord* record) {
  fe_FillPrefsDefaults(record);
  fe_ApplyEnvironment(record);
  PREF_WriteDefaultInt("intl.character_set", fe_DefaultDocCharset());
  fe_ReadAllPrefRows(record);
  fe_NormalisePrefs(record);
}

bool fe_SavePrefsWithUpgrade(fe_PrefsRecord* record) {
  if (record->upgrade <= 0) return fe_StorePrefsRecord(nullptr, record);
  char* question = nullptr;
  const char* format = FE_MessageText(1495);
  std::string version = record->version();
  size_t n = strlen(format) + version.size() + 16;
  question = static_cast<char*>(malloc(n));
  if (question) snprintf(question, n, format, version.c_str(), "1.0");
  bool ok = FE_AskConfirm(nullptr, question ? question : format);
  free(question);
  if (ok && fe_CompareVersions(record->version().c_str(), "1.0") < 0) record->values[0].text = "1.0";
  bool saved = fe_StorePrefsRecord(nullptr, record);
  if (saved && ok) record->upgrade = 0;
  return saved;
}

// Start-up's first pass, before the user's file: the built-in defaults.
void fe_PrefsRecordFromTable() { fe_ReadPrefsRecord(&fe_globalPrefs); }

// After the user's file: watchers, the defaults copy, the user's values and
// the version check.
void fe_PrefsRecordFromUserFile() {
  fe_WatchPrefsRecord();
  fe_FillPrefsDefaults(&fe_defaultPrefs);
  fe_ReadPrefsRecord(&fe_globalPrefs);
  fe_CheckPrefsVersion(&fe_globalPrefs);
  if (fe_globalPrefs.upgrade > 0 && !fe_SavePrefsWithUpgrade(&fe_globalPrefs))
    fprintf(stderr, "%s: %s\n", fe_ProgramName(), FE_MessageText(1051));
}

void fe_InstallPrefsWindowCalls() {
  fe_SetPersonalCardOpener([](ViewContext* context) {
    MSG_Pane* card = nullptr;
    if (AB_CreateOwnCardPane(context, fe_EnsureMailMaster(), &card) != AB_SUCCESS || !card) return false;
    return VOR_ABShowPropertyPane(card, context) == AB_SUCCESS;
  });
}
