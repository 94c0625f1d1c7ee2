// The built-in defaults: the typed rows of prefdefaults_table.inc, applied
// through the same setter modes as the pref, localDefPref and config natives,
// then the helper script that later configuration scripts may call.
#include "prefs/prefdefaults.h"

#include "prefs/prefint.h"

namespace {

#define PREF_S(kind, name, value) {PrefDefaultKind::kind, PREF_STRING, name, value, 0},
#define PREF_I(kind, name, value) {PrefDefaultKind::kind, PREF_INT, name, nullptr, value},
#define PREF_B(kind, name, value) {PrefDefaultKind::kind, PREF_BOOL, name, nullptr, (value) ? 1 : 0},
const PrefDefaultRow kRows[] = {
#include "prefs/prefdefaults_table.inc"
};
#undef PREF_S
#undef PREF_I
#undef PREF_B

}  // namespace

const PrefDefaultRow* PREF_DefaultRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

void pref_ApplyDefaultTable() {
  for (const PrefDefaultRow& r : kRows) {
    PrefValue v = r.type == PREF_STRING ? PREF_StringValue(r.text)
                  : r.type == PREF_INT  ? PREF_IntValue(r.number)
                                        : PREF_BoolValue(r.number != 0);
    int mode = r.kind == PrefDefaultKind::CONFIG ? PREF_SETCONFIG : PREF_SETDEFAULT;
    PREF_SetValue(r.name, v, r.type, mode);
    if (r.kind == PrefDefaultKind::LOCAL) PREF_SetValue(r.name, v, r.type, PREF_SETLOCAL);
  }
}

const char* const kPrefMachineLocalNames[] = {
    "ab_dir.outliner_geometry",
    "addressbook.outliner_geometry",
    "bookmarks.outliner_geometry",
    "browser.bookmark_columns_win",
    "browser.history_file",
    "browser.sarcache.directory",
    "browser.user_history_file",
    "browser.win_height",
    "browser.win_width",
    "category.thread_columns_win",
    "comppicker.outliner_geometry",
    "editor.html_editor",
    "editor.template_history_0",
    "editor.template_last_loc",
    "editor.win_height",
    "editor.win_width",
    "helpers.global_mailcap_file",
    "helpers.global_mime_types_file",
    "helpers.private_mailcap_file",
    "helpers.private_mime_types_file",
    "history.outliner_geometry",
    "intl.font_charset",
    "intl.font_spec_list",
    "mail.addr_book.sliderwidth",
    "mail.addr_picker.sliderwidth",
    "mail.compose.win_height",
    "mail.compose.win_width",
    "mail.composition.addresspane.outliner_geometry",
    "mail.folder.win_height",
    "mail.folder.win_width",
    "mail.folderpane.outliner_geometry",
    "mail.imap.root_dir",
    "mail.mailfilter.outliner_geometry",
    "mail.msg.win_height",
    "mail.msg.win_width",
    "mail.subscribepane.all_groups.outliner_geometry",
    "mail.subscribepane.new_groups.outliner_geometry",
    "mail.subscribepane.search_groups.outliner_geometry",
    "mail.thread.win_height",
    "mail.thread.win_width",
    "mail.thread_columns_win",
    "mail.threadpane.messagepane_height",
    "mail.threadpane.outliner_geometry",
    "mailnews.3Pane_folder_columns_win",
    "mailnews.3pane_folder_width",
    "mailnews.3pane_thread_height",
    "mailnews.abook_columns_win",
    "mailnews.folder_columns_win",
    "mailnews.ldapsearch_columns_win",
    "news.thread_columns_win",
    "preferences.lang.outliner_geometry",
    "profile.name",
    "profile.numprofiles",
    "taskbar.x",
    "taskbar.y",
    "profile.directory",
    nullptr,
};

// Run in the PrefConfig scope after the rows.
const char kPrefBuiltinHelperScript[] = R"js(
function plat() { this.windows = false; this.mac = false; this.unix = false; }
var platform = new plat();
var default_pref = defaultPref;
var lock_pref = lockPref;
var unlock_pref = unlockPref;
var userPref = user_pref;
function mime_type(root, mimetype, extension, load_action, appname, appsig, filetype) {
  pref(root + ".mimetype", mimetype);
  pref(root + ".extension", extension);
  pref(root + ".load_action", load_action);
  pref(root + ".mac_appname", appname);
  pref(root + ".mac_appsig", appsig);
  pref(root + ".mac_filetype", filetype);
  pref(root + ".description", "");
  pref(root + ".latent_plug_in", false);
}
function getLDAPValue(str, key) {
  if (str == null || key == null) return null;
  var search_key = "\n" + key + "=";
  var start_pos = str.indexOf(search_key);
  if (start_pos == -1) return null;
  start_pos += search_key.length;
  var end_pos = str.indexOf("\n", start_pos);
  if (end_pos == -1) end_pos = str.length;
  return str.substring(start_pos, end_pos);
}
function begin_mime_def() {}
function end_mime_def() { pref("mime.types.all_defined", Date()); }
platform.unix = true;
)js";
