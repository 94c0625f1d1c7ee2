// Content types at start-up and after the helper-application page applies
// its changes: the encoding filters of the resources, the built-in and
// front-end converters, the mime.types and mailcap files named in the
// preference record, the types defined in preferences and the font broker.
//
// Other subsystems register their own converters once when they start, so
// a new registration removes only what it registers itself again (the
// external viewers and the type and viewer lists), never theirs.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/fbroker.h"
#include "java/bjava.h"
#include "java/install/swinstall.h"
#include "mail/compose/msgsend.h"
#include "net/netbuiltin.h"
#include "net/netfiletypes.h"
#include "net/netmailcap.h"
#include "net/netstream.h"
#include "net/protocols/scripturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fenet.h"
#include "runtime/xp_list.h"
#include "shell/fe_entry.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xdialogs/xdplugins.h"
#include "xframe/save.h"
#include "xprefs/helpers.h"
#include "xprefs/prefsrecord.h"

namespace {

std::vector<char*> g_extensions;  // null-terminated once filled

void FreeExtensions() {
  for (char* e : g_extensions) free(e);
  g_extensions.clear();
}

// The list lives for the run; its texts go at exit.
struct ExtensionsOwner {
  ~ExtensionsOwner() { FreeExtensions(); }
} g_extensionsOwner;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// One line "encoding : type : extensions : command"; false when it does not fit.
bool RegisterFilterLine(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t colon = line.find(':', start);
    if (colon == std::string::npos) return false;
    fields.push_back(Trim(line.substr(start, colon - start)));
    start = colon + 1;
  }
  fields.push_back(Trim(line.substr(start)));
  if (fields[3].empty()) return false;
  size_t from = 0;
  const std::string& exts = fields[2];
  while (from <= exts.size()) {
    size_t comma = exts.find(',', from);
    std::string item = Trim(exts.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (!item.empty()) g_extensions.push_back(strdup(item.c_str()));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  NET_AddFilterDecoder(fields[0].c_str(), fields[1].empty() ? nullptr : fields[1].c_str(), fields[3].c_str());
  return true;
}

time_t ModificationTime(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

char* ReadText(const std::string& name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name.c_str(), &value) != 0) {
    free(value);
    return nullptr;
  }
  return value;
}

bool g_watchingMime = false;

int MimePrefsChanged(const char*, void*) {
  fe_ReadMimePrefs();
  return 0;
}

const char* const* EncodingFilterSuffixesSlot() {
  static std::vector<const char*> view;
  view.assign(g_extensions.begin(), g_extensions.end());
  view.push_back(nullptr);
  return view.data();
}

}  // namespace

void fe_InstallEncodingSuffixSlots() {
  FE_NetOps ops = {};
  ops.encodingFilterSuffixes = EncodingFilterSuffixesSlot;
  FE_InstallNetOps(ops);
}

void fe_RegisterEncodingFilters(const char* text) {
  FreeExtensions();
  std::string all = text ? text : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t nl = all.find('\n', start);
    std::string line = Trim(all.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!line.empty() && !RegisterFilterLine(line))
      fprintf(stderr, "%s: unparsable encoding filter spec: %s\n", fe_ShellProgramName(), line.c_str());
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

void fe_SplitExtensions(TypeRecord* record, const char* text) {
  for (int32_t i = 0; i < record->extensionCount; ++i) free(record->extensions[i]);
  free(record->extensions);
  record->extensions = nullptr;
  record->extensionCount = 0;
  std::string all = text ? text : "";
  size_t start = 0;
  while (start < all.size()) {
    if (all[start] == ',') {
      ++start;
      continue;
    }
    size_t comma = all.find(',', start);
    std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) NET_AddTypeExtension(item.c_str(), record);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void fe_RegisterMimePref(const char* branch) {
  std::string n = branch;
  char* type = ReadText(n + ".mimetype");
  char* ext = ReadText(n + ".extension");
  int32_t action = 0;
  bool haveAction = PREF_ReadInt((n + ".load_action").c_str(), &action) == 0;
  char* app = ReadText(n + ".x_appname");
  char* desc = ReadText(n + ".description");
  if (type && ext && haveAction && app && desc && *type) {
    const char* load = action == 0   ? "save"
                       : action == 2 ? "internal"
                       : action == 3 ? "prompt"
                       : action == 4 ? "plugin:"
                                     : "";
    TypeRecord* record = NET_NewTypeRecord();
    ViewerEntry* viewer = NET_NewViewerEntry();
    if (record && viewer) {
      record->info.contentType = strdup(type);
      record->info.description = strdup(desc);
      record->prefBranch = strdup(branch);
      fe_SplitExtensions(record, ext);
      viewer->type = strdup(type);
      if (*app) viewer->command = strdup(app);
      if (*load) viewer->flags = strdup(load);
      if (!*load && *app && strcasecmp(type, "text/html") != 0 && strcasecmp(type, "message/rfc822") != 0 &&
          strcasecmp(type, "message/news") != 0)
        NET_RegisterExternalViewer(type, app, 0);
      if (TypeRecord* old = NET_FindSameTypeRecord(record)) NET_DeleteTypeRecord(old);
      if (ViewerEntry* old = NET_FindViewerEntry(viewer)) NET_DeleteViewerEntry(old);
      NET_AdoptTypeRecord(record);
      NET_AdoptViewerEntry(viewer);
      record = nullptr;
      viewer = nullptr;
    }
    if (record) NET_FreeTypeRecord(record);
    if (viewer) NET_FreeViewerEntry(viewer);
  }
  free(type);
  free(ext);
  free(app);
  free(desc);
}

void fe_ReadMimePrefs() {
  if (!g_watchingMime) {
    g_watchingMime = true;
    PREF_WatchBranch("mime.types.all_defined", MimePrefsChanged, nullptr);
  }
  char* children = nullptr;
  if (PREF_ListChildren("mime", &children) != 0 || !children) {
    free(children);
    return;
  }
  int offset = 0;
  while (char* child = PREF_NextChildName(children, &offset)) fe_RegisterMimePref(child);
  free(children);
}

void fe_FillConverterRegistry() {
  NET_RemoveExternalViewers();
  fe_RegisterEncodingFilters(fe_globalData.encodingFilters);
  NET_RegisterBuiltinConverters();
  MSG_InstallStreamConverters();
  LI_RegisterConverter();
  SWI_RegisterConverter();
  BJ_RegisterURLConverters();
  // Whatever a user saves goes through the front end's save stream; a file
  // chosen before its load (the plain-text formats) takes the data as sent.
  NET_AddContentConverter("*", FO_SAVE_AS, nullptr, fe_MakeSaveToDiskStream);
  for (OutputFormat prepared : {FO_SAVE_AS_TEXT, FO_QUOTE_MESSAGE})
    NET_AddContentConverter("*", prepared, nullptr, fe_MakeSaveStreamFromPrepared);
  // Script and style-sheet documents go to the script side. Servers label
  // scripts with the standard types as often as the old one.
  for (const char* type :
       {"application/x-javascript", "application/javascript", "text/javascript", "text/css", "text/jsss"})
    NET_AddContentConverter(type, FO_PRESENT, nullptr, NET_ScriptSourceStream);

  const std::string& userTypes = fe_globalPrefs.text("helpers.private_mime_types_file");
  const std::string& globalTypes = fe_globalPrefs.text("helpers.global_mime_types_file");
  NET_InitFileTypes(userTypes.empty() ? nullptr : userTypes.c_str(),
                    globalTypes.empty() ? nullptr : globalTypes.c_str());
  fe_privateMimeTypesTime = ModificationTime(userTypes);
  const std::string& userMailcap = fe_globalPrefs.text("helpers.private_mailcap_file");
  const std::string& globalMailcap = fe_globalPrefs.text("helpers.global_mailcap_file");
  NET_InitMailcap(userMailcap.empty() ? nullptr : userMailcap.c_str(),
                  globalMailcap.empty() ? nullptr : globalMailcap.c_str());
  fe_privateMailcapTime = ModificationTime(userMailcap);
  fe_ReadMimePrefs();
  FB_RegisterConverters();
  // The plug-ins take their types again (nothing before the first scan).
  FE_ApplyPluginTypes();
}

void fe_ReloadNetworkConfig() { fe_FillConverterRegistry(); }
