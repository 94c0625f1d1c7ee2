// Start-up's side of the front end's preference record: the defaults copy,
// the identity and environment defaults, the organization text, the default
// document charset and the version check. The record itself (table, readers,
// writers, saving) belongs to the preferences windows.
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/panes/abpaneapi.h"
#include "charset/csid.h"
#include "layout/loscript.h"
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

// Blank here means space, tab, carriage return and newline. A string made only of these gives ""
// through the early return, because find_first_not_of then yields npos and substr would throw on
// it as a start.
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
    // The search for the closing slash begins after "://", otherwise it would stop at the scheme's
    // own slashes and leave no host.
    size_t end = v.find('/', start);
    v = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last '@' is the one that ends the user part, so a password holding an '@' is dropped
    // whole.
    size_t at = v.rfind('@');
    if (at != std::string::npos) v = v.substr(at + 1);
  }
  // This test must come after the scheme is cut off, since the colon of "http:" would otherwise
  // pass for a port.
  if (v.find(':') == std::string::npos) v += ":80";
  return v;
}

// Environment values are defaults: a value the user saved still wins.
void EnvironmentDefault(fe_PrefsRecord* record, const char* name, const std::string& value) {
  // The value goes both to the store, as a default, and straight into the record.
  // fe_ReadPrefsRecord reads the record from the store again afterwards, and that later read is
  // where a saved value replaces the one set here.
  PREF_WriteDefaultString(name, value.c_str());
  record->setText(name, value);
}

}  // namespace

// The sources are tried in order: NEWSORG, ORGANIZATION, then the file .organization in the home
// directory. A variable that is set but empty still counts as found and gives "", without going on
// to the next source. Used for the record's defaults and for the environment pass.
std::string fe_OrganizationText() {
  const char* value = getenv("NEWSORG");
  if (!value) value = getenv("ORGANIZATION");
  // Declared outside the block because value points into its buffer until the function ends.
  std::string fromHome;
  if (!value) {
    const char* home = getenv("HOME");
    fromHome = std::string(home ? home : "") + "/.organization";
    value = fromHome.c_str();
  }
  // Text that begins with a slash is taken as the path of a file holding the organization;
  // anything else is the organization itself. The home file built above goes through the same
  // test. A file that cannot be opened gives "".
  if (*value != '/') return value;
  FILE* f = fopen(value, "r");
  if (!f) return "";
  std::string text;
  char line[1024];
  // fgets stores one character less than the size it gets, so the text stops at 1019 characters:
  // with 1000 read, the size passed is 20 and at most 19 more arrive. The loop ends at 1019
  // because a size of 1 would let fgets return an empty string again and again without progress.
  while (text.size() < 1019 && fgets(line, static_cast<int>(std::min<size_t>(sizeof line, 1020 - text.size())), f)) {
    std::string one = line;
    // Line ends become tabs, so that a file of several lines gives a single-line header value. The
    // tab left by the last line is removed by Trim at the end.
    for (char& c : one)
      if (c == '\n' || c == '\r') c = '\t';
    text += one;
  }
  fclose(f);
  return Trim(text);
}

// A missing, empty or unknown charset name leaves id at 0 and falls back to Latin-1. Two ids are
// exchanged for others, 515 for 2309 and 525 for 3340; any other id is returned as found.
int fe_DefaultDocCharset() {
  const char* name = fe_globalData.defaultCharset;
  int id = name && *name ? I18N_CharsetIDFromName(name) : 0;
  if (id == 0) return CS_LATIN1;
  if (id == 515) return 2309;
  if (id == 525) return 3340;
  return id;
}

// Runs after fe_FillPrefsDefaults, so that values from the environment replace the built-in ones.
// The homepage, news server and download directory accept a variable that is set but empty,
// whereas an empty proxy variable is skipped.
void fe_ApplyEnvironment(fe_PrefsRecord* record) {
  if (const char* v = getenv("WWW_HOME")) EnvironmentDefault(record, "browser.startup.homepage", v);
  if (const char* v = getenv("NNTPSERVER")) EnvironmentDefault(record, "network.hosts.nntp_server", v);
  if (const char* v = getenv("TMPDIR")) EnvironmentDefault(record, "browser.download_directory", v);
  // NEWSRC names a file but the preference holds a directory, so the last component is cut:
  // "/home/u/.newsrc" gives "/home/u".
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
    // no_proxy is a list of hosts, not one proxy address, so it is stored as it stands; ProxyHost
    // would add a port to it.
    EnvironmentDefault(record, p[1], strcmp(p[0], "no_proxy") == 0 ? std::string(v) : ProxyHost(v));
  }
  // The organization goes only to the store here; the record receives it when its rows are next
  // read.
  std::string org = fe_OrganizationText();
  PREF_WriteDefaultString("mail.identity.organization", org.c_str());
}

// Reads the rows into the record first, then puts the computed values on top. The charset is set
// in the record alone, the three identity values in the store alone, so a caller that wants the
// identity in the record has to read the rows again, as fe_ReadPrefsRecord does.
void fe_FillPrefsDefaults(fe_PrefsRecord* record) {
  fe_ReadAllPrefRows(record);
  record->setInt("intl.character_set", fe_DefaultDocCharset());
  char* login = nullptr;
  char* fullName = nullptr;
  // Both strings come back owned by this function and are freed below, after their last use.
  // Either may still be null: a missing or empty login is replaced by the "unknown" text, a
  // missing full name by "".
  fe_LookupUserNames(&login, &fullName, false);
  PREF_WriteDefaultString("mail.identity.useremail", login && *login ? login : FE_MessageText(kMsgUnknownLowerCase));
  PREF_WriteDefaultString("mail.identity.username", fullName ? fullName : "");
  PREF_WriteDefaultString("mail.identity.organization", fe_OrganizationText().c_str());
  free(login);
  free(fullName);
  fe_NormalisePrefs(record);
}

// The rows are read twice on purpose. The first read, inside fe_FillPrefsDefaults, gives a base;
// the identity, environment and charset defaults are then written to the store, and the second
// read brings them into the record together with the values the user saved. Normalising is
// repeated because the second read overwrites what the first pass had normalised.
void fe_ReadPrefsRecord(fe_PrefsRecord* record) {
  fe_FillPrefsDefaults(record);
  fe_ApplyEnvironment(record);
  // fe_FillPrefsDefaults set the charset only in the record, so without this line the second read
  // would replace it with whatever the store held.
  PREF_WriteDefaultInt("intl.character_set", fe_DefaultDocCharset());
  fe_ReadAllPrefRows(record);
  fe_NormalisePrefs(record);
}

// With upgrade at 0 or below this is a plain save. Otherwise the user is asked first, but the
// record is stored whatever the answer: the answer decides whether the version is raised and
// whether upgrade is cleared. After a refusal or a failed save upgrade stays positive, so the next
// save asks again.
bool fe_SavePrefsWithUpgrade(fe_PrefsRecord* record) {
  if (record->upgrade <= 0) return fe_StorePrefsRecord(nullptr, record);
  char* question = nullptr;
  const char* format = FE_MessageText(kMsgPreferencesVersionIncompatible);
  std::string version = record->version();
  // The 16 spare bytes cover "1.0" and the terminator. If the allocation fails, the unformatted
  // message is shown instead, so the question is still asked.
  size_t n = strlen(format) + version.size() + 16;
  question = static_cast<char*>(malloc(n));
  if (question) snprintf(question, n, format, version.c_str(), "1.0");
  bool ok = FE_AskConfirm(nullptr, question ? question : format);
  free(question);
  // The version is only ever raised: a record already at "1.0" or later keeps its own.
  if (ok && fe_CompareVersions(record->version().c_str(), "1.0") < 0) record->values[0].text = "1.0";
  bool saved = fe_StorePrefsRecord(nullptr, record);
  if (saved && ok) record->upgrade = 0;
  return saved;
}

// ---- Older preference files --------------------------------------------------

bool fe_oldPrefsImported = false;

namespace {

// Chooses how fe_ReadOldPrefsFile converts a value and where it puts it: in the record, in the
// store, or in both. A new kind needs its own case in that switch.
enum OldKind : uint8_t {
  kOldFlag,     // true when the value is "TRUE"
  kOldNotFlag,  // true unless the value is "TRUE"
  kOldText,
  kOldInt,
  kOldColor,
  kOldFcc,          // text, and the matching use-fcc flag on
  kOldFontCharset,  // handed to the document fonts through the store
  kOldFontEntry,    // every occurrence adds one font to the list
  kOldPrefText,     // written to the preference at once
  kOldMailSash,     // kept in the record only
  kOldKilobytes,    // integer times 1024
  kOldCookie,
  kOldToolbarIcons,
  kOldToolbarText,
  kOldStartupMode,
};

// pref is null for the kinds whose case writes to a field of the record or to preferences it names
// itself, such as the cookie and toolbar kinds. The cases of all other kinds use pref unchecked,
// so their rows must have one.
struct OldKey {
  const char* key;
  const char* pref;
  OldKind kind;
};

// Keys are compared without regard to case, and the search runs through the whole table, so of two
// rows with the same key the later would win. kOldNotFlag serves keys whose sense is the reverse
// of the preference: DISABLE_JAVA with "FALSE" sets security.enable_java to true.
const OldKey kOldKeys[] = {
    {"SHOW_TOOLBAR", "browser.chrome.show_toolbar", kOldFlag},
    {"SHOW_URL", "browser.chrome.show_url_bar", kOldFlag},
    {"SHOW_DIRECTORY_BUTTONS", "browser.chrome.show_directory_buttons", kOldFlag},
    {"SHOW_MENUBAR", "browser.chrome.show_menubar", kOldFlag},
    {"SHOW_BOTTOM_STATUS_BAR", "browser.chrome.show_status_bar", kOldFlag},
    {"AUTOLOAD_IMAGES", "general.always_load_images", kOldFlag},
    {"FTP_FILE_INFO", "browser.fancy_ftp", kOldFlag},
    {"SHOW_SECURITY_BAR", "browser.chrome.show_security_bar", kOldFlag},
    {"TN3270", "applications.tn3270", kOldText},
    {"TELNET", "applications.telnet", kOldText},
    {"RLOGIN", "applications.rlogin", kOldText},
    {"RLOGIN_USER", "applications.rlogin_with_user", kOldText},
    {"MEMORY_CACHE_SIZE", "browser.cache.memory_cache_size", kOldInt},
    {"DISK_CACHE_SIZE", "browser.cache.disk_cache_size", kOldInt},
    {"CACHE_DIR", "browser.cache.directory", kOldText},
    {"VERIFY_DOCUMENTS", "browser.cache.check_doc_frequency", kOldInt},
    {"CACHE_SSL_PAGES", "browser.cache.disk_cache_ssl", kOldFlag},
    {"8BIT_MAIL_AND_NEWS", "mail.strictly_mime", kOldNotFlag},
    {"QUEUE_FOR_LATER", "mail.deliver_immediately", kOldFlag},
    {"MAIL_BCC_SELF", "mail.cc_self", kOldFlag},
    {"NEWS_BCC_SELF", "news.cc_self", kOldFlag},
    {"MAIL_BCC", "mail.default_cc", kOldText},
    {"NEWS_BCC", "news.default_cc", kOldText},
    {"MAIL_FCC", "mail.default_fcc", kOldFcc},
    {"NEWS_FCC", "news.default_fcc", kOldFcc},
    {"MAIL_AUTOQUOTE_REPLY", "mail.auto_quote", kOldFlag},
    {"TMPDIR", "browser.download_directory", kOldText},
    {"BOOKMARKS_FILE", "browser.bookmark_file", kOldText},
    {"HISTORY_FILE", "browser.history_file", kOldText},
    {"USER_HISTORY_FILE", "browser.user_history_file", kOldText},
    {"DOC_CSID", "intl.character_set", kOldInt},
    {"FONT_CHARSET", "intl.font_charset", kOldFontCharset},
    {"FONT_SPEC", "intl.font_spec_list", kOldFontEntry},
    {"CITATION_FONT", "mail.quoted_style", kOldInt},
    {"CITATION_SIZE", "mail.quoted_size", kOldInt},
    {"CITATION_COLOR", "mail.citation_color", kOldText},
    {"PREFERED_LANG_REGIONS", "intl.accept_languages", kOldText},
    {"MIME_TYPES", "helpers.global_mime_types_file", kOldText},
    {"PERSONAL_MIME_TYPES", "helpers.private_mime_types_file", kOldText},
    {"MAILCAP", "helpers.global_mailcap_file", kOldText},
    {"PERSONAL_MAILCAP", "helpers.private_mailcap_file", kOldText},
    {"REAL_NAME", "mail.identity.username", kOldText},
    {"EMAIL_ADDRESS", "mail.identity.useremail", kOldText},
    {"ORGANIZATION", "mail.identity.organization", kOldText},
    {"SIGNATURE_FILE", "mail.signature_file", kOldText},
    {"SIGNATURE_DATE", "mail.signature_date", kOldInt},
    {"DITHER_IMAGES", "images.dither", kOldText},
    {"STREAMING_IMAGES", "images.incremental_display", kOldFlag},
    {"MAILHOST", "network.hosts.smtp_server", kOldText},
    {"MAIL_DIR", "mail.directory", kOldText},
    {"BIFF_INTERVAL", "mail.check_time", kOldInt},
    {"AUTO_CHECK_MAIL", "mail.check_new_mail", kOldFlag},
    {"USE_MOVEMAIL", "mail.use_movemail", kOldFlag},
    {"BUILTIN_MOVEMAIL", "mail.use_builtin_movemail", kOldFlag},
    {"MOVEMAIL_PROGRAM", "mail.movemail_program", kOldText},
    {"POP3_HOST", "network.hosts.pop_server", kOldPrefText},
    {"POP3_USER_ID", "mail.pop_name", kOldPrefText},
    {"POP3_LEAVE_ON_SERVER", "mail.leave_on_server", kOldFlag},
    {"POP3_MSG_SIZE_LIMIT", "mail.max_size", kOldInt},
    {"MAIL_SASH_GEOMETRY", nullptr, kOldMailSash},
    {"AUTO_EMPTY_TRASH", "mail.empty_trash", kOldFlag},
    {"REMEMBER_MAIL_PASSWORD", "mail.remember_password", kOldFlag},
    {"MAIL_PASSWORD", "mail.pop_password", kOldText},
    {"THREAD_MAIL", "mail.thread_mail", kOldFlag},
    {"MAIL_PANE_STYLE", "mail.pane_config", kOldInt},
    {"MAIL_SORT_STYLE", "mail.sort_by", kOldInt},
    {"MOVEMAIL_WARN", "mail.movemail_warn", kOldFlag},
    {"MAX_CONNECTIONS", "network.max_connections", kOldInt},
    {"SOCKET_BUFFER_SIZE", "network.tcpbufsize", kOldKilobytes},
    {"USE_EMAIL_FOR_ANON_FTP", "security.email_as_ftp_password", kOldFlag},
    {"ALERT_EMAIL_FORM_SUBMIT", "security.submit_email_forms", kOldFlag},
    {"ACCEPT_COOKIE", nullptr, kOldCookie},
    {"NNTPSERVER", "network.hosts.nntp_server", kOldText},
    {"NEWSRC_DIR", "news.directory", kOldText},
    {"NEWS_MAX_ARTICLES", "news.max_articles", kOldInt},
    {"NEWS_CACHE_HEADERS", "news.cache_xover", kOldFlag},
    {"SHOW_FIRST_UNREAD", "news.show_first_unread", kOldFlag},
    {"NEWS_SASH_GEOMETRY", "news.sash_geometry", kOldText},
    {"THREAD_NEWS", "news.thread_news", kOldFlag},
    {"NEWS_PANE_STYLE", "news.pane_config", kOldInt},
    {"NEWS_SORT_STYLE", "news.sort_by", kOldInt},
    {"PROXY_URL", "network.proxy.autoconfig_url", kOldText},
    {"PROXY_MODE", "network.proxy.type", kOldInt},
    {"SOCKS_HOST", "network.hosts.socks_server", kOldText},
    {"FTP_PROXY", "network.proxy.ftp", kOldText},
    {"HTTP_PROXY", "network.proxy.http", kOldText},
    {"HTTPS_PROXY", "network.proxy.ssl", kOldText},
    {"GOPHER_PROXY", "network.proxy.gopher", kOldText},
    {"WAIS_PROXY", "network.proxy.wais", kOldText},
    {"NO_PROXY", "network.proxy.no_proxies_on", kOldText},
    {"ASK_PASSWORD", "security.ask_for_password", kOldInt},
    {"PASSWORD_TIMEOUT", "security.password_lifetime", kOldInt},
    {"WARN_ENTER_SECURE", "security.warn_entering_secure", kOldFlag},
    {"WARN_LEAVE_SECURE", "security.warn_leaving_secure", kOldFlag},
    {"WARN_MIXED_SECURE", "security.warn_viewing_mixed", kOldFlag},
    {"WARN_SUBMIT_INSECURE", "security.warn_submit_insecure", kOldFlag},
    {"DISABLE_JAVA", "security.enable_java", kOldNotFlag},
    {"DISABLE_JAVASCRIPT", "javascript.enabled", kOldNotFlag},
    {"DEFAULT_USER_CERT", "security.default_personal_cert", kOldText},
    {"ENABLE_SSL2", "security.enable_ssl2", kOldFlag},
    {"ENABLE_SSL3", "security.enable_ssl3", kOldFlag},
    {"CIPHER", "security.ciphers", kOldText},
    {"TOOLBAR_ICONS", nullptr, kOldToolbarIcons},
    {"TOOLBAR_TEXT", nullptr, kOldToolbarText},
    {"TOOLBAR_TIPS", "browser.chrome.toolbar_tips", kOldFlag},
    {"STARTUP_MODE", nullptr, kOldStartupMode},
    {"HOME_DOCUMENT", "browser.startup.homepage", kOldText},
    {"UNDERLINE_LINKS", "browser.underline_anchors", kOldFlag},
    {"HISTORY_EXPIRATION", "browser.link_expiration", kOldInt},
    {"FIXED_MESSAGE_FONT", "mail.fixed_width_messages", kOldFlag},
    {"PRINT_COMMAND", "print.print_command", kOldText},
    {"PRINT_REVERSED", "print.print_reversed", kOldFlag},
    {"PRINT_COLOR", "print.print_color", kOldFlag},
    {"PRINT_LANDSCAPE", "print.print_landscape", kOldFlag},
    {"PRINT_PAPER", "print.print_paper_size", kOldInt},
    {"EDITOR_CHARACTER_TOOLBAR", "editor.show_character_toolbar", kOldFlag},
    {"EDITOR_PARAGRAPH_TOOLBAR", "editor.show_paragraph_toolbar", kOldFlag},
    {"EDITOR_AUTHOR_NAME", "editor.author", kOldText},
    {"EDITOR_HTML_EDITOR", "editor.html_editor", kOldText},
    {"EDITOR_IMAGE_EDITOR", "editor.image_editor", kOldText},
    {"EDITOR_NEW_DOCUMENT_TEMPLATE", "editor.template_location", kOldText},
    {"EDITOR_AUTOSAVE_PERIOD", "editor.auto_save_delay", kOldInt},
    {"EDITOR_CUSTOM_COLORS", "editor.use_custom_colors", kOldFlag},
    {"EDITOR_BACKGROUND_COLOR", "editor.background_color", kOldColor},
    {"EDITOR_NORMAL_COLOR", "editor.text_color", kOldColor},
    {"EDITOR_LINK_COLOR", "editor.link_color", kOldColor},
    {"EDITOR_ACTIVE_COLOR", "editor.active_link_color", kOldColor},
    {"EDITOR_FOLLOWED_COLOR", "editor.followed_link_color", kOldColor},
    {"EDITOR_BACKGROUND_IMAGE", "editor.background_image", kOldText},
    {"EDITOR_MAINTAIN_LINKS", "editor.publish_keep_links", kOldFlag},
    {"EDITOR_KEEP_IMAGES", "editor.publish_keep_images", kOldFlag},
    {"EDITOR_PUBLISH_LOCATION", "editor.publish_location", kOldText},
    {"EDITOR_BROWSE_LOCATION", "editor.publish_browse_location", kOldText},
    {"EDITOR_PUBLISH_USERNAME", "editor.publish_username", kOldText},
    {"EDITOR_PUBLISH_PASSWORD", "editor.publish_password", kOldText},
    {"EDITOR_COPYRIGHT_HINT", "editor.show_copyright", kOldFlag},
};

// The old startup mode is an index into this list, so the order of the first three entries
// matters: 0 is the browser, 1 mail, 2 news. The others are only cleared by the import.
const char* const kStartupFlags[] = {
    "general.startup.browser",    "general.startup.mail",        "general.startup.news",    "general.startup.editor",
    "general.startup.conference", "general.startup.broadwicker", "general.startup.calendar"};

// Preferences that hold a path and get their tilde expanded at the end of the import, whether the
// value came from the file or from the defaults. A new path key in kOldKeys belongs here too.
const char* const kOldPaths[] = {"browser.cache.directory",
                                 "mail.default_fcc",
                                 "news.default_fcc",
                                 "browser.download_directory",
                                 "browser.bookmark_file",
                                 "browser.history_file",
                                 "browser.user_history_file",
                                 "helpers.global_mime_types_file",
                                 "helpers.private_mime_types_file",
                                 "browser.sarcache.directory",
                                 "helpers.global_mailcap_file",
                                 "helpers.private_mailcap_file",
                                 "mail.signature_file",
                                 "mail.directory",
                                 "mail.movemail_program",
                                 "news.directory",
                                 "editor.html_editor",
                                 "editor.image_editor",
                                 "editor.background_image"};

// Decimal with an optional sign; anything else (or overflow) reads as 0,
// as the old reader's conversion did.
int32_t OldInt(const std::string& value) {
  // strtoll stops at the first character that is not a digit, so "30 days" reads as 30, and text
  // without leading digits as 0. A number too long even for 64 bits is clamped by strtoll and then
  // caught by the range check: "3000000000" gives 0, not a wrapped value.
  char* end = nullptr;
  long long n = strtoll(value.c_str(), &end, 10);
  if (n > INT32_MAX || n < INT32_MIN) return 0;
  return static_cast<int32_t>(n);
}

// An unset or empty HOME falls back to the password database, then to "/". Trailing slashes are
// removed because the callers' names begin with one; the root directory therefore comes back as
// "".
std::string OldHome() {
  const char* home = getenv("HOME");
  std::string dir = home ? home : "";
  if (dir.empty()) {
    struct passwd* pw = getpwuid(getuid());
    dir = pw && pw->pw_dir ? pw->pw_dir : "/";
  }
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

// Reads one logical line, keeping its newline. A backslash before the newline joins the next line
// on, with the line break kept: "a\" followed by "b" gives "a", newline, "b", newline. A line
// beyond 4095 characters is delivered in pieces by successive calls. The result is false only when
// nothing at all could be read, so a last line without a newline is still returned.
bool fe_ReadContinuedLine(FILE* file, std::string* line) {
  const size_t kLimit = 4095;  // a 4096-byte buffer with its terminator
  line->clear();
  // An int, since EOF could not be told from a real byte if getc's result were kept in a char.
  int c = 0;
  bool any = false;
  while (line->size() < kLimit && (c = getc(file)) != EOF) {
    any = true;
    line->push_back(static_cast<char>(c));
    if (c != '\n') continue;
    size_t n = line->size();
    if (n >= 2 && (*line)[n - 2] == '\\') {
      // Dropping the newline leaves the backslash last, and that is overwritten with a newline, so
      // the joined line is one character shorter than the text read.
      line->pop_back();
      line->back() = '\n';
      continue;
    }
    break;
  }
  return any;
}

// The record is reset to defaults plus environment before the file is opened, so even a false
// result leaves it changed. Keys found in the file then replace those values, and a last pass
// derives settings that the old format expressed differently or lacked.
bool fe_ReadOldPrefsFile(const char* path, fe_PrefsRecord* record) {
  fe_FillPrefsDefaults(record);
  fe_ApplyEnvironment(record);
  FILE* file = path ? fopen(path, "r") : nullptr;
  if (!file) return false;
  std::string line;
  bool header = true;
  bool ditherGiven = false;
  std::string fontEntries;
  while (fe_ReadContinuedLine(file, &line)) {
    // The first line is skipped whatever it contains; it is not examined as a setting.
    if (header) {
      header = false;
      continue;
    }
    std::string text = Trim(line);
    size_t colon = text.find(':');
    if (text.empty() || text[0] == '#' || colon == std::string::npos) continue;
    std::string key = Trim(text.substr(0, colon));
    std::string value = Trim(text.substr(colon + 1));
    const OldKey* entry = nullptr;
    for (const OldKey& k : kOldKeys)
      if (strcasecmp(k.key, key.c_str()) == 0) entry = &k;
    if (!entry) continue;
    bool isTrue = strcasecmp(value.c_str(), "TRUE") == 0;
    switch (entry->kind) {
      case kOldFlag: record->setFlag(entry->pref, isTrue); break;
      case kOldNotFlag: record->setFlag(entry->pref, !isTrue); break;
      case kOldText:
        record->setText(entry->pref, value);
        // Remembered because a default in the record would look the same as a value from the file
        // when the dither setting is converted below.
        if (strcmp(entry->pref, "images.dither") == 0) ditherGiven = true;
        break;
      case kOldInt: record->setInt(entry->pref, OldInt(value)); break;
      case kOldColor: {
        uint8_t rgb[3] = {0, 0, 0};
        // A colour that cannot be parsed becomes black, and the components are cleared again in
        // case the parser had filled some of them.
        if (!LO_ParseColorString(value.c_str(), &rgb[0], &rgb[1], &rgb[2])) rgb[0] = rgb[1] = rgb[2] = 0;
        record->setColor(entry->pref, rgb);
        break;
      }
      case kOldFcc:
        record->setText(entry->pref, value);
        // The old format had no separate switch, so the mere presence of the key turns filing on.
        // The prefix of the preference name tells mail from news.
        record->setFlag(strncmp(entry->pref, "mail.", 5) == 0 ? "mail.use_fcc" : "news.use_fcc", true);
        break;
      case kOldFontCharset:
        record->setText(entry->pref, value);
        PREF_WriteString(entry->pref, value.c_str());
        break;
      // Entries are collected and written once after the loop, since setting the preference for
      // each would keep only the last. Each adds a comma, so two fonts give "A,B,".
      case kOldFontEntry: fontEntries += value + ","; break;
      case kOldPrefText: PREF_WriteString(entry->pref, value.c_str()); break;
      case kOldMailSash: record->mailSashGeometry = value; break;
      case kOldKilobytes: {
        // The product is formed in 64 bits so that overflow can be seen: 64 becomes 65536, while
        // 2097152 would give 2147483648, one above the 32-bit maximum, and is stored as 0.
        int64_t n = static_cast<int64_t>(OldInt(value)) * 1024;
        record->setInt(entry->pref, n > INT32_MAX || n < INT32_MIN ? 0 : static_cast<int32_t>(n));
        break;
      }
      case kOldCookie:
        // Any number other than 0 turns the cookie warning on; the behaviour is set to 0 in either
        // case.
        record->setFlag("network.cookie.warnAboutCookies", OldInt(value) != 0);
        record->setInt("network.cookie.cookieBehavior", 0);
        break;
      case kOldToolbarIcons: record->toolbarPictures = isTrue; break;
      case kOldToolbarText: record->toolbarText = isTrue; break;
      case kOldStartupMode: record->startupMode = OldInt(value); break;
    }
  }
  fclose(file);
  // The document fonts take the list from the store once the server's
  // fonts are scanned.
  if (!fontEntries.empty()) {
    record->setText("intl.font_spec_list", fontEntries);
    PREF_WriteString("intl.font_spec_list", fontEntries.c_str());
  }

  // The old size carried its on/off state in the sign: 50 means a limit of 50 in force, -50 means
  // no limit but 50 remembered. The value is read once before being rewritten, as the sign is lost
  // afterwards. INT32_MIN has no positive counterpart, so it becomes INT32_MAX.
  int32_t size = record->integer("mail.max_size");
  record->setFlag("mail.limit_message_size", size > 0);
  record->setInt("mail.max_size", size == INT32_MIN ? INT32_MAX : (size < 0 ? -size : size));
  // Applies to the value now in the record, so a default of 0 is changed to 3 just like a 0 from
  // the file.
  if (record->integer("network.proxy.type") == 0) record->setInt("network.proxy.type", 3);
  record->setText("browser.vor.prefs_version", "1.0");
  // Two old switches become one style: pictures without text give 0, pictures with text 2, and no
  // pictures gives 1 whatever the text switch says.
  record->setInt("browser.chrome.toolbar_style", !record->toolbarPictures ? 1 : record->toolbarText ? 2 : 0);
  record->setInt("mail.server_type", record->flag("mail.use_movemail") ? 2 : 0);
  // All flags are cleared before one is set, so at most one component starts. A mode outside 0 to
  // 2 leaves them all off.
  for (const char* name : kStartupFlags) record->setFlag(name, false);
  if (record->startupMode >= 0 && record->startupMode <= 2) record->setFlag(kStartupFlags[record->startupMode], true);
  // The homepage tested here may also come from WWW_HOME, which fe_ApplyEnvironment put in the
  // record.
  record->setInt("browser.startup.page", record->text("browser.startup.homepage").empty() ? 0 : 1);
  if (record->integer("browser.link_expiration") < 0) record->setInt("browser.link_expiration", 180);
  // The old setting could be a plain TRUE or FALSE; both become "Auto", as does a file without the
  // key. Any other word from the file is kept.
  const std::string& dither = record->text("images.dither");
  if (!ditherGiven || strcasecmp(dither.c_str(), "TRUE") == 0 || strcasecmp(dither.c_str(), "FALSE") == 0)
    record->setText("images.dither", "Auto");
  // Must follow the loop over the file, so that the final values are the ones expanded.
  for (const char* name : kOldPaths) record->setText(name, fe_ExpandTilde(record->text(name)));
  return true;
}

// Does nothing when path already exists, so a present preferences file is not overridden; a null
// path counts as missing. The first candidate that exists decides the result: if it cannot be
// opened, the later ones are not tried. fe_oldPrefsImported is set only after a successful read.
bool fe_ImportOldPrefsIfMissing(const char* path, fe_PrefsRecord* record) {
  struct stat st;
  if (path && stat(path, &st) == 0) return false;
  std::string home = OldHome();
  static const char* const kCandidates[] = {"/.corvanis/preferences", "/.corvanis-preferences", "/.ZORB-preferences"};
  for (const char* candidate : kCandidates) {
    std::string old = home + candidate;
    if (stat(old.c_str(), &st) != 0) continue;
    bool imported = fe_ReadOldPrefsFile(old.c_str(), record);
    if (imported) fe_oldPrefsImported = true;
    return imported;
  }
  return false;
}

// Start-up's first pass, before the user's file: the built-in defaults.
void fe_PrefsRecordFromTable() { fe_ReadPrefsRecord(&fe_globalPrefs); }

// After the user's file: watchers, the defaults copy, the user's values and
// the version check.
void fe_PrefsRecordFromUserFile() {
  // The version check has to come after the read, as it judges the version the record now holds,
  // and upgrade is consulted only after that check. A failed save is reported on stderr and
  // start-up goes on.
  fe_WatchPrefsRecord();
  fe_FillPrefsDefaults(&fe_defaultPrefs);
  fe_ReadPrefsRecord(&fe_globalPrefs);
  fe_CheckPrefsVersion(&fe_globalPrefs);
  if (fe_globalPrefs.upgrade > 0 && !fe_SavePrefsWithUpgrade(&fe_globalPrefs))
    fprintf(stderr, "%s: %s\n", fe_ShellProgramName(), FE_MessageText(kMsgErrorSavingOptions));
}

// Gives the preferences windows a way to open the user's own address card without calling the
// address book themselves. The opener returns true only if the card's pane was made and then
// shown; a successful create call that yields no pane also counts as failure.
void fe_InstallPrefsWindowCalls() {
  fe_SetPersonalCardOpener([](ViewContext* context) {
    MSG_Pane* card = nullptr;
    if (AB_CreateOwnCardPane(context, fe_EnsureMailMaster(), &card) != AB_SUCCESS || !card) return false;
    return VOR_ABShowPropertyPane(card, context) == AB_SUCCESS;
  });
}
