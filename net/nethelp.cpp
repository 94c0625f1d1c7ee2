// Online help. The map is read line by line as it arrives; a local map
// stops being read at the topic's line, a remote one is read to its end so
// that the connection is not cut in the middle of a transfer.
#include "net/nethelp.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/neterror.h"
#include "net/netload.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_msg.h"

namespace {

// Finds and shows the help page for a topic id. NET_PrepareHelpLoad turns the id into a map's
// address and leaves the topic in ownerData; NET_HelpMapStream takes it over and gathers the map's
// entries in a HelpMap. When the stream completes, or stops early at the topic, NET_ShowHelpTopic
// opens or reuses the help window. A topic of "*" stands for the map's default page throughout.
// For a version 1 map with a frameset, the page waits in gPendingTopic until FramesetLoaded starts
// it.
constexpr const char kDefaultHelpServer[] = "http://help.corvanis.invalid/";
constexpr int kHelpNotFound = -282;

// The pending topic of a frameset shown first (help version 1).
URLRecord* gPendingTopic = nullptr;

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

bool StartsNoCase(const std::string& text, size_t at, const char* word) {
  size_t n = strlen(word);
  return text.size() >= at + n && strncasecmp(text.c_str() + at, word, n) == 0;
}

// The value after "=" at or after `at`: a quoted text (a backslash keeps a
// following quote, and stays itself); *end is where reading stopped.
bool Value(const std::string& line, size_t at, std::string* value, size_t* end = nullptr) {
  size_t p = line.find('=', at);
  if (p == std::string::npos) return false;
  ++p;
  while (p < line.size() && isspace(static_cast<unsigned char>(line[p]))) ++p;
  if (p >= line.size() || line[p] != '"') return false;
  value->clear();
  for (++p; p < line.size(); ++p) {
    if (line[p] == '\\' && p + 1 < line.size() && line[p + 1] == '"') {
      *value += "\\\"";
      ++p;
      continue;
    }
    if (line[p] == '"') {
      ++p;
      break;
    }
    *value += line[p];
  }
  if (end) *end = p;
  return true;
}

void TagLine(HelpMap* map, const std::string& line) {
  size_t close = line.find('>');
  std::string tag = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  if (StartsNoCase(tag, 0, "/ID_MAP")) {
    map->inIdMap = false;
  } else if (StartsNoCase(tag, 0, "ID_MAP")) {
    map->inIdMap = true;
  } else if (StartsNoCase(tag, 0, "/FRAME_GROUP")) {
    // The list works as a stack with the innermost open group in front, which is the one
    // NET_ShowHelpTopic uses. An end tag with no group open is ignored.
    if (!map->frameGroups.empty()) map->frameGroups.pop_front();
  } else if (StartsNoCase(tag, 0, "FRAME_GROUP")) {
    HelpFrameGroup group;
    size_t p = strlen("FRAME_GROUP");
    while (p < tag.size()) {
      while (p < tag.size() && isspace(static_cast<unsigned char>(tag[p]))) ++p;
      if (StartsNoCase(tag, p, "SRC")) {
        // p moves past the closing quote, ready for the next word. A bad value ends the reading,
        // yet the group is still pushed, so that its end tag removes this one and not the group
        // around it.
        if (!Value(tag, p, &group.source, &p)) break;
      } else if (StartsNoCase(tag, p, "DEFAULT_WINDOW")) {
        if (!Value(tag, p, &group.defaultWindow, &p)) break;
      } else {
        while (p < tag.size() && !isspace(static_cast<unsigned char>(tag[p]))) ++p;
      }
    }
    map->frameGroups.push_front(group);
  }
}

WindowChrome* HelpWindowChrome(const HelpMap* map) {
  auto* c = static_cast<WindowChrome*>(calloc(1, sizeof(WindowChrome)));
  if (!c) return nullptr;
  c->kind = 20;
  c->alwaysRaised = 0;
  c->outerWidth = map->width;
  c->outerHeight = map->height;
  c->scrollBars = 1;
  c->resizable = 1;
  c->closable = 1;
  c->contextFlag = 1;
  c->dependent = 0;
  return c;
}

void RememberHelpPage(ViewContext* window, const std::string& page) {
  if (!window) return;
  free(window->helpAddress);
  window->helpAddress = strdup(page.c_str());
}

bool IsLocal(URLRecord* r) {
  if (r->cacheFileName || r->memCacheEntry) return true;
  if (NET_SchemeKind(r->address) != URL_FILE) return false;
  // Skips "file:" and then a host part: "//host/a.hpf" becomes "/a.hpf", while "/a.hpf" stays as
  // it is. A host without a path gives an empty path, which stat rejects.
  std::string path = r->address + 5;
  if (path.rfind("//", 0) == 0)
    path = path.substr(path.find('/', 2) == std::string::npos ? path.size() : path.find('/', 2));
  NET_DecodePercent(path.data());
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct StreamData {
  HelpMap map;
  ViewContext* context;
  bool local;
};

int StreamPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<StreamData*>(data);
  int result = NET_HelpMapWrite(&d->map, bytes, length);
  // 999 says that the topic was found. For a local map it becomes -208 to stop the load, and
  // StreamAbort takes that status as the sign to show the topic.
  if (result == 999 && d->local) return -208;
  return result;
}
unsigned StreamReady(void*) { return 0x7fffffffu; }
void StreamComplete(void* data) {
  auto* d = static_cast<StreamData*>(data);
  // A last line without a line end is still in the buffer and may be the one that holds the topic.
  if (!d->map.line.empty()) {
    NET_ParseHelpMapLine(&d->map, Trim(d->map.line));
    d->map.line.clear();
  }
  NET_ShowHelpTopic(&d->map, d->context);
  delete d;
}
void StreamAbort(void* data, int status) {
  auto* d = static_cast<StreamData*>(data);
  if (status == -208) NET_ShowHelpTopic(&d->map, d->context);
  delete d;
}

void FramesetLoaded(URLRecord*, int32_t, ViewContext* context) {
  if (gPendingTopic) {
    URLRecord* topic = gPendingTopic;
    // Cleared before the load begins, so the topic is started once; NET_HelpLoadExit releases it
    // afterwards.
    gPendingTopic = nullptr;
    NET_BeginURLLoad(topic, 65, context, NET_HelpLoadExit);
    return;
  }
  NET_Script().postHelpEvent(context);
}

}  // namespace

std::string NET_HelpSourceAddress() {
  int32_t site = 0;
  std::string address;
  if (PREF_ReadInt("general.help_source.site", &site) == 0) {
    if (site == 1) {
      char* local = fe_LocalHelpDirectory();
      if (local) address = local;
      free(local);
    } else if (site == 2) {
      char* url = nullptr;
      if (PREF_ReadStringCopy("general.help_source.url", &url) == 0 && url) address = url;
      free(url);
    }
  }
  // Covers other site values, a failed read and an empty setting. It must come before back(),
  // which needs a non-empty string.
  if (address.empty()) address = kDefaultHelpServer;
  if (address.back() != '/') address += '/';
  return address;
}

int NET_PrepareHelpLoad(URLRecord* r) {
  std::string address = r->address ? r->address : "";
  std::string base;
  bool addProject = true;
  if (size_t at = address.find('@'); at != std::string::npos) {
    base = address.substr(at + 1);
    address.resize(at);
    // The text after "@" is a folder if it ends in a slash, and the project is added to it.
    // Otherwise it is the map's own address and the project is not used.
    addProject = !base.empty() && base.back() == '/';
  } else {
    base = NET_HelpSourceAddress();
  }
  size_t colon = address.find(':');
  std::string rest = colon == std::string::npos ? "" : address.substr(colon + 1);
  std::string project = rest, topic = "*";
  // "guidewell:Corvanis/Mail:SETUP" gives project Corvanis/Mail and topic SETUP, and the map is
  // then corvanis/mail/help.hpf under the base. Without a second colon the topic stays "*".
  if (size_t second = rest.find(':'); second != std::string::npos) {
    project = rest.substr(0, second);
    topic = rest.substr(second + 1);
  }
  std::string target = base;
  if (addProject) {
    for (char& c : project) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    target += project + "/help.hpf";
  }
  char* copy = strdup(target.c_str());
  char* topicCopy = strdup(topic.c_str());
  // Both copies are made before the record is changed, so running out of memory leaves it as it
  // was.
  if (!copy || !topicCopy) {
    free(copy);
    free(topicCopy);
    return NET_OUT_OF_MEMORY;
  }
  NET_DecodePercent(topicCopy);
  free(r->address);
  r->address = copy;
  // The topic rides in ownerData; the map converter takes it over.
  r->ownerData = topicCopy;
  return 1;
}

// Expects a trimmed line and returns 999 when it is the topic's, otherwise 0 to go on. Window
// size, window name and version are read outside the ID_MAP section, topics inside it.
int NET_ParseHelpMapLine(HelpMap* map, const std::string& line) {
  if (line.empty()) return 0;
  if (line[0] == '<') {
    TagLine(map, line);
    return 0;
  }
  std::string value;
  if (!map->inIdMap) {
    if (StartsNoCase(line, 0, "WINDOW-SIZE")) {
      if (Value(line, 11, &value)) {
        int w = 0, h = 0;
        if (sscanf(value.c_str(), "%d,%d", &w, &h) == 2) {
          map->width = w;
          map->height = h;
        }
      }
    } else if (StartsNoCase(line, 0, "WINDOW-NAME")) {
      if (Value(line, 11, &value)) map->windowName = value;
    } else if (StartsNoCase(line, 0, "GUIDEWELL-VERSION")) {
      if (Value(line, 17, &value)) map->version = atoi(value.c_str());
    }
    return 0;
  }
  // For topic SETUP, the line SETUP="setup.html" TARGET="main" gives the address setup.html and
  // the window main. With "*" this test is skipped, so the map is read through for its default.
  if (map->topicId != "*" && StartsNoCase(line, 0, map->topicId.c_str())) {
    if (!Value(line, map->topicId.size(), &value)) return 0;
    map->topicAddress = value;
    // The search starts past the address, so that a page named targets.html is not taken for the
    // TARGET word.
    size_t after = line.find(value) + value.size();
    for (size_t p = after; p < line.size(); ++p)
      if (StartsNoCase(line, p, "TARGET")) {
        std::string target;
        if (Value(line, p + 6, &target)) map->targetWindow = target;
        break;
      }
    return 999;
  }
  // Reading goes on after the default, since the topic's own line may still follow. A later "*"
  // line replaces it.
  if (line[0] == '*' && Value(line, 1, &value)) map->defaultAddress = value;
  return 0;
}

int NET_HelpMapWrite(HelpMap* map, const char* bytes, int32_t length) {
  map->line.append(bytes, static_cast<size_t>(length));
  // A buffer without a newline is split at carriage returns. If a CR LF pair is torn between two
  // writes, the line ends at the CR and the leftover LF makes an empty line, which the parser
  // skips.
  char end = map->line.find('\n') != std::string::npos ? '\n' : '\r';
  size_t at;
  while ((at = map->line.find(end)) != std::string::npos) {
    std::string line = Trim(map->line.substr(0, at));
    map->line.erase(0, at + 1);
    if (NET_ParseHelpMapLine(map, line) == 999) return 999;
  }
  return 0;
}

void NET_ShowHelpTopic(HelpMap* map, ViewContext* context) {
  const std::string& chosen = !map->topicAddress.empty() ? map->topicAddress : map->defaultAddress;
  char* page = chosen.empty() ? nullptr : NET_ResolveAgainstBase(map->mapAddress.c_str(), chosen.c_str());
  if (!page) {
    FE_ShowAlert(context, XP_GetBuiltinString(kHelpNotFound));
    return;
  }
  std::string pageAddress = page;
  free(page);
  const HelpFrameGroup* group = map->frameGroups.empty() ? nullptr : &map->frameGroups.front();
  std::string document = pageAddress;
  // A frameset becomes the document to load, with the page meant for one of its frames. If there
  // is none, or it cannot be resolved, the page itself is loaded and group is null for the steps
  // below.
  if (group && !group->source.empty()) {
    if (char* frameset = NET_ResolveAgainstBase(map->mapAddress.c_str(), group->source.c_str())) {
      document = frameset;
      free(frameset);
    } else {
      group = nullptr;
    }
  } else {
    group = nullptr;
  }
  const std::string windowName = map->windowName.empty() ? "_HelpWindow" : map->windowName;
  URLRecord* r = NET_AllocURLRecord(document.c_str(), 0);
  if (!r) return;
  r->windowTarget = strdup(windowName.c_str());
  r->windowOptions = HelpWindowChrome(map);
  if (const char* charset = FE_LocaleCharsetText()) r->contentCharset = strdup(charset);
  if (group) {
    URLRecord* topic = NET_AllocURLRecord(pageAddress.c_str(), 0);
    if (topic) {
      const std::string& target = !map->targetWindow.empty() ? map->targetWindow : group->defaultWindow;
      if (!target.empty()) topic->windowTarget = strdup(target.c_str());
      if (map->version == 1) {
        // There is one slot for a waiting topic, so one left from an earlier frameset is released
        // before it is replaced.
        if (gPendingTopic) NET_ReleaseURLRecord(gPendingTopic);
        gPendingTopic = topic;
        r->preExitRoutine = FramesetLoaded;
      } else {
        NET_ReleaseURLRecord(topic);
      }
    }
  }
  if (ViewContext* window = XP_LookupNamedContext(nullptr, windowName.c_str(), false)) {
    RememberHelpPage(window, pageAddress);
    fe_RaiseContextShell(window);
    // In a window already open, a version 1 map loads the record; for other versions the window
    // gets a help event and the record is dropped without a load.
    if (map->version == 1) FE_OpenURLInContext(window, r);
    else NET_Script().postHelpEvent(window);
  } else {
    ViewContext* made =
        FE_NewWindowContext(context, r, windowName.c_str(), static_cast<WindowChrome*>(r->windowOptions));
    RememberHelpPage(made, pageAddress);
  }
  NET_ReleaseURLRecord(r);
}

NetStream* NET_HelpMapStream(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  auto* d = new (std::nothrow) StreamData;
  if (!d) return nullptr;
  d->context = context;
  d->local = IsLocal(record);
  d->map.mapAddress = record->address ? record->address : "";
  // The HelpMap takes its own copy of the topic. The field is cleared after the free, or
  // NET_HelpLoadExit would free it a second time.
  if (record->ownerData) {
    d->map.topicId = static_cast<char*>(record->ownerData);
    free(record->ownerData);
    record->ownerData = nullptr;
  }
  if (d->map.topicId.empty()) d->map.topicId = "*";
  NetStream* s =
      NET_MakeStream("HTML Help Map File converter", StreamPut, StreamComplete, StreamAbort, StreamReady, d, context);
  if (!s) delete d;
  return s;
}

void NET_HelpLoadExit(URLRecord* record, int32_t status, ViewContext*) {
  // With status 4 the topic and the record both stay alive; any other status releases them, and
  // the record must not be used afterwards.
  if (status == 4) return;
  // A load that ended before the map converter took the topic over.
  free(record->ownerData);
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
}

void NET_LoadHelpAddress(ViewContext* context, const char* helpId) {
  std::string address = std::string("guidewell:") + (helpId ? helpId : "");
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 2);
  if (!r) return;
  NET_BeginURLLoad(r, FO_PRESENT, context, NET_HelpLoadExit);
}

void NET_ShowHelp(ViewContext* context, const char* topic) {
  // "mail:SETUP" becomes corvanis/mail:SETUP. Null gives corvanis/home, which has no topic part
  // and so leads to that map's default page.
  std::string id = std::string("corvanis/") + (topic ? topic : "home");
  if (!context) context = fe_DefaultContext();
  NET_LoadHelpAddress(context, id.c_str());
}

void NET_LoadHelpMapFor(ViewContext* context, const char* mapAddress, const char* topic) {
  if (!mapAddress) return;
  URLRecord* r = NET_AllocURLRecord(mapAddress, 0);
  if (!r) return;
  // The topic goes into ownerData as NET_PrepareHelpLoad would leave it, but without percent
  // decoding. Null, also from a failed strdup, becomes "*" in NET_HelpMapStream.
  r->ownerData = topic ? strdup(topic) : nullptr;
  NET_BeginURLLoad(r, 84, context, NET_HelpLoadExit);
}
