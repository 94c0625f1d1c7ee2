// The front end's preference record. Its invariant: values[i] belongs to
// fe_prefTable[i] for every row, so the record is always as long as the
// table; a row's kind decides which member of its value is meaningful.
#include "xprefs/prefsrecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "prefs/prefapi.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "xview/xvfont.h"

// The table drives everything below: a row's name is its key in the preference store, its kind
// selects how it is read and written, and its security mark keeps it out of an ordinary save. A
// row's position is also its index into values and the closure of its watcher, so the order must
// not change at run time.
const fe_PrefRow fe_prefTable[] = {
#include "xprefs/prefsrecord_table.inc"
};
// A compile-time constant, so it already has its value when the two global records below are
// constructed and size themselves by it.
const int fe_prefTableCount = static_cast<int>(sizeof fe_prefTable / sizeof fe_prefTable[0]);

fe_PrefsRecord fe_globalPrefs;
fe_PrefsRecord fe_defaultPrefs;

namespace {

// Built at the first call, so a lookup works even while other globals are still being initialised.
// The keys are views of the names in the table, which lives as long as the program. If a name
// occurred twice, emplace would keep the first row.
const std::unordered_map<std::string_view, int>& RowIndex() {
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    for (int i = 0; i < fe_prefTableCount; ++i) m.emplace(fe_prefTable[i].name, i);
    return m;
  }();
  return index;
}

// text() returns a reference, so an unknown name needs an object that outlives the call.
const std::string kEmpty;

}  // namespace

fe_PrefsRecord::fe_PrefsRecord() : values(fe_prefTableCount) {}

// Gives -1 for a null or unknown name. The accessors below turn that into a neutral result:
// getters return empty, false, 0 or black, and setters do nothing, so a misspelt name goes
// unreported.
int fe_PrefRowIndex(const char* name) {
  if (!name) return -1;
  auto it = RowIndex().find(name);
  return it == RowIndex().end() ? -1 : it->second;
}

// The reference points into the record, so a later setText() or a reread of the same row changes
// what the caller sees. Copy the text if it must stay the same.
const std::string& fe_PrefsRecord::text(const char* name) const {
  int row = fe_PrefRowIndex(name);
  return row < 0 ? kEmpty : values[row].text;
}
void fe_PrefsRecord::setText(const char* name, const std::string& value) {
  int row = fe_PrefRowIndex(name);
  if (row >= 0) values[row].text = value;
}
// Flags and integers share the number member, so any nonzero integer reads as true.
bool fe_PrefsRecord::flag(const char* name) const {
  int row = fe_PrefRowIndex(name);
  return row >= 0 && values[row].number != 0;
}
void fe_PrefsRecord::setFlag(const char* name, bool value) {
  int row = fe_PrefRowIndex(name);
  if (row >= 0) values[row].number = value ? 1 : 0;
}
int32_t fe_PrefsRecord::integer(const char* name) const {
  int row = fe_PrefRowIndex(name);
  return row < 0 ? 0 : values[row].number;
}
void fe_PrefsRecord::setInt(const char* name, int32_t value) {
  int row = fe_PrefRowIndex(name);
  if (row >= 0) values[row].number = value;
}
void fe_PrefsRecord::color(const char* name, uint8_t rgb[3]) const {
  int row = fe_PrefRowIndex(name);
  for (int i = 0; i < 3; ++i) rgb[i] = row < 0 ? 0 : values[row].rgb[i];
}
void fe_PrefsRecord::setColor(const char* name, const uint8_t rgb[3]) {
  int row = fe_PrefRowIndex(name);
  if (row >= 0) memcpy(values[row].rgb, rgb, 3);
}

// Expands "~" and "~/mail", but returns "~user/mail" unchanged after a message on stderr. Text
// that does not start with a tilde passes through, so applying this to an already expanded path is
// harmless.
std::string fe_ExpandTilde(const std::string& value) {
  if (value.empty() || value[0] != '~') return value;
  if (value.size() > 1 && value[1] != '/') {
    fprintf(stderr, "%s: ~user/ syntax is not allowed in preferences file, only ~/\n", fe_ProgramName());
    return value;
  }
  return XP_ExpandHomePath(value);
}

// Copies one preference from the store into the record. A preference that cannot be read makes the
// text kinds empty, while flags, integers and colours keep the value the record already had, which
// is how defaults placed there beforehand survive.
void fe_ReadPrefRow(int row, fe_PrefsRecord* record) {
  if (row < 0 || row >= fe_prefTableCount || !record) return;
  const fe_PrefRow& r = fe_prefTable[row];
  fe_PrefValue& v = record->values[row];
  switch (r.kind) {
    case fe_PrefText:
    case fe_PrefPath:
    case fe_PrefFontCharset:
    case fe_PrefFontList: {
      char* copy = nullptr;
      // A missing preference reads as the empty text.
      std::string text = PREF_ReadStringCopy(r.name, &copy) == 0 && copy ? copy : "";
      // copy starts as null, so this is valid after a failed read too.
      free(copy);
      if (r.kind == fe_PrefPath) text = fe_ExpandTilde(text);
      // The font rows' texts reach the document fonts once the server's
      // fonts are scanned (start-up hands them over then).
      v.text = text;
      break;
    }
    case fe_PrefFlag: {
      bool b = v.number != 0;
      if (PREF_ReadBool(r.name, &b) == 0) v.number = b ? 1 : 0;
      break;
    }
    case fe_PrefInt: {
      int32_t n = v.number;
      if (PREF_ReadInt(r.name, &n) == 0) v.number = n;
      break;
    }
    case fe_PrefColor: {
      // Read into a temporary so that a failed read cannot leave the record with a partly changed
      // colour.
      uint8_t c[3];
      if (PREF_ReadColor(r.name, &c[0], &c[1], &c[2]) == 0) memcpy(v.rgb, c, 3);
      break;
    }
  }
}

// The reverse of fe_ReadPrefRow(), except for the two font kinds: they write the current state of
// the font code and ignore the text held in the record. Paths are expanded again, since a page may
// have put a "~/" path there.
void fe_WritePrefRow(int row, const fe_PrefsRecord& record) {
  if (row < 0 || row >= fe_prefTableCount) return;
  const fe_PrefRow& r = fe_prefTable[row];
  const fe_PrefValue& v = record.values[row];
  switch (r.kind) {
    case fe_PrefText: PREF_WriteString(r.name, v.text.c_str()); break;
    case fe_PrefPath: PREF_WriteString(r.name, fe_ExpandTilde(v.text).c_str()); break;
    case fe_PrefFlag: PREF_WriteBool(r.name, v.number != 0); break;
    case fe_PrefInt: PREF_WriteInt(r.name, v.number); break;
    case fe_PrefColor: PREF_WriteColor(r.name, v.rgb[0], v.rgb[1], v.rgb[2]); break;
    case fe_PrefFontCharset: PREF_WriteString(r.name, fe_DefaultCharsetName()); break;
    case fe_PrefFontList: {
      char* list = fe_FontSpecListText();
      // Without a font table (no display yet) the stored list stays.
      if (list && *list) PREF_WriteString(r.name, list);
      free(list);
      break;
    }
  }
}

void fe_ReadAllPrefRows(fe_PrefsRecord* record) {
  for (int i = 0; i < fe_prefTableCount; ++i) fe_ReadPrefRow(i, record);
}

// Meant to run after the rows are read, since it derives settings from other settings. Server
// types 0, 1 and 3 switch movemail off, and other values leave it alone. Toolbar style 0 gives
// pictures, 1 text and 2 both; any other value keeps the two flags as they were.
void fe_NormalisePrefs(fe_PrefsRecord* record) {
  int32_t server = record->integer("mail.server_type");
  if (server == 0 || server == 1 || server == 3) record->setFlag("mail.use_movemail", false);
  switch (record->integer("browser.chrome.toolbar_style")) {
    case 0: record->toolbarPictures = true, record->toolbarText = false; break;
    case 1: record->toolbarPictures = false, record->toolbarText = true; break;
    case 2: record->toolbarPictures = true, record->toolbarText = true; break;
    default: break;
  }
}

namespace {

bool Store(const char* path, fe_PrefsRecord* record, bool all) {
  // The POP3 password is set aside for the write unless the user asked to
  // keep it; the record keeps it either way.
  bool protect = false;
  // If this read fails, protect stays false and the user's "remember" flag alone decides.
  PREF_ReadBool("mail.password_protect_local_cache", &protect);
  // Neither index is checked before use, so both password rows must remain in the table.
  int pw = fe_PrefRowIndex("mail.pop_password");
  std::string aside = record->values[pw].text;
  bool setAside = !protect && !record->flag("mail.remember_password");
  if (setAside) record->values[pw].text.clear();
  for (int i = 0; i < fe_prefTableCount; ++i)
    if (all || !fe_prefTable[i].security) fe_WritePrefRow(i, *record);
  // The loop skips security rows in an ordinary save, so clearing the record is not enough: the
  // store could still hold the password and would write it to the file.
  if (setAside) PREF_WriteString("mail.pop_password", "");
  // The publishing password likewise, unless the user asked to keep it.
  int pub = fe_PrefRowIndex("editor.publish_password");
  // Here the store is blanked after the loop, replacing whatever the loop wrote. The copy is
  // needed because, with watching on, a change in the store can be read back into fe_globalPrefs
  // through RowChanged().
  std::string publishAside = record->values[pub].text;
  bool publishSetAside = !record->flag("editor.publish_save_password") && !publishAside.empty();
  if (publishSetAside) PREF_WriteString("editor.publish_password", "");
  // A null or empty path means the user's own preference file. Both passwords are put back after
  // this call whether it succeeds or not.
  int result = path && *path ? PREF_SaveUserFileAs(path) : fe_SaveUserPrefs();
  if (setAside) {
    // What the mail library keeps in the store for this session stays.
    record->values[pw].text = aside;
    if (!aside.empty()) PREF_WriteString("mail.pop_password", aside.c_str());
  }
  if (publishSetAside) {
    record->values[pub].text = publishAside;
    PREF_WriteString("editor.publish_password", publishAside.c_str());
  }
  // Callers report failure through errno, so it must not remain 0. A positive result is taken as
  // the error number, and a negative one becomes EIO.
  if (result != 0 && errno == 0) errno = result > 0 ? result : EIO;
  return result == 0;
}

}  // namespace

bool fe_StorePrefsRecord(const char* path, fe_PrefsRecord* record) { return Store(path, record, false); }

// Writes security rows as well, and first splits "host:port" texts. "proxy:8080" becomes host
// "proxy" and port 8080, "proxy:99999" gives port 65535, and "proxy:" gives port 0. Without a
// colon the separate port stays. The split is made in the caller's record and remains there
// afterwards.
bool fe_StoreAllPrefsRecord(const char* path, fe_PrefsRecord* record) {
  static const char* const kHosts[][2] = {{"network.hosts.socks_server", "network.hosts.socks_serverport"},
                                          {"network.proxy.ftp", "network.proxy.ftp_port"},
                                          {"network.proxy.http", "network.proxy.http_port"},
                                          {"network.proxy.gopher", "network.proxy.gopher_port"},
                                          {"network.proxy.wais", "network.proxy.wais_port"},
                                          {"network.proxy.ssl", "network.proxy.ssl_port"}};
  for (const auto& pair : kHosts) {
    std::string host = record->text(pair[0]);
    size_t colon = host.find(':');
    if (colon == std::string::npos) continue;
    // Out-of-range ports clamp instead of wrapping.
    long port = strtol(host.c_str() + colon + 1, nullptr, 10);
    record->setInt(pair[1], static_cast<int32_t>(std::max(0L, std::min(port, 65535L))));
    record->setText(pair[0], host.substr(0, colon));
  }
  return Store(path, record, true);
}

bool fe_SavePrefsRecord() {
  // Clears any error left by earlier calls, so that Store() can tell whether the save itself set
  // one.
  errno = 0;
  return fe_StorePrefsRecord(nullptr, &fe_globalPrefs);
}

namespace {

// The closure carries the row number itself, not a pointer to it. Only the global record follows
// the store; other records keep what they last read.
int RowChanged(const char*, void* closure) {
  fe_ReadPrefRow(static_cast<int>(reinterpret_cast<intptr_t>(closure)), &fe_globalPrefs);
  return 0;
}

}  // namespace

void fe_WatchPrefsRecord() {
  // A second call does nothing; registering again would make one change reread its row twice.
  static bool watching = false;
  if (watching) return;
  watching = true;
  for (int i = 0; i < fe_prefTableCount; ++i)
    PREF_WatchBranch(fe_prefTable[i].name, RowChanged, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
}

// Works like strcmp: negative when a sorts before b, 0 when they are equal. A null or empty
// version counts as "1.0", so an empty one equals "1.0".
int fe_CompareVersions(const char* a, const char* b) {
  if (!a || !*a) a = "1.0";
  if (!b || !*b) b = "1.0";
  return strcmp(a, b);
}

// Sets upgrade to 1 for a record older than "1.0", such as "0.9", to -1 for a newer one such as
// "1.1", and to 0 for "1.0" or an empty version.
void fe_CheckPrefsVersion(fe_PrefsRecord* record) {
  int c = fe_CompareVersions("1.0", record->version().c_str());
  record->upgrade = c > 0 ? 1 : c < 0 ? -1 : 0;
}
