/*
 * Builds the news host list and hangs newsgroup folders under each host's container in the folder
 * tree. The list is filled through one routine, with the configured server put in before the hosts
 * found in newsrc file names, so the default host is simply the front element. Folder lookups and
 * creation work only once a host has been given its container; until then they answer null. Names
 * taken from the preference or from file names must pass the host name check, while making a group
 * folder tests only for an empty name.
 */
#include "mail/panes/msgnews.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

// Takes the pointer by reference and leaves it null, so a setter can assign anew and a repeated
// call finds nothing to free. The text must come from malloc or strdup.
void FreeWiped(char*& text) {
  if (text) std::memset(text, 0, std::strlen(text));
  std::free(text);
  text = nullptr;
}

}  // namespace

MSG_FolderInfoNews* MSG_NewsHost::GroupFolderNamed(const char* group) {
  if (!container || !group) return nullptr;
  return static_cast<MSG_FolderInfoNews*>(container->ChildByName(group));
}

MSG_FolderInfoNews* MSG_NewsHost::MakeGroupFolder(const char* group) {
  if (!container || !group || !*group) return nullptr;
  // Asking twice for one group gives the same folder, so the tree holds no second line for it.
  if (MSG_FolderInfoNews* existing = GroupFolderNamed(group)) return existing;
  auto* folder = new MSG_FolderInfoNews(group, this, static_cast<uint8_t>(container->TreeDepth() + 1));
  container->InsertChild(folder);
  return folder;
}

std::string MSG_NewsHost::ServerUrlPrefix() const {
  std::string url = secure ? "snews://" : "news://";
  url += name;
  if (port != DefaultPort(secure)) url += ":" + std::to_string(port);
  return url;
}

int MSG_NewsHost::AppendNewsrcLine(const char* group) {
  if (!group) return -1;
  FILE* file = XP_FileOpenByType(newsrcName.c_str(), secure ? XPFile_SecureNewsrc : XPFile_Newsrc, "a");
  if (!file) return -1;
  int ok = std::fprintf(file, "%s:\n", group) > 0;
  // fclose comes first in the test so the file is closed even when the write failed; its result
  // counts because buffered text may fail only on closing.
  return (std::fclose(file) == 0 && ok) ? 0 : -1;
}

bool MSG_NewsHost::GroupAcceptsHtml(const std::string& group) const {
  // Cuts one dotted part per round: "comp.lang.c" is tried, then "comp.lang", then "comp". A mark
  // on "comp.la" does not match.
  for (std::string name = group; !name.empty();) {
    if (htmlGroups.count(name)) return true;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) break;
    name.erase(dot);
  }
  return false;
}

MSG_FolderInfoNews::MSG_FolderInfoNews(const char* group, MSG_NewsHost* host, uint8_t depth)
    : MSG_FolderInfo(group, depth, nullptr), host_(host) {
  fFlags = folderflag::kNewsgroup;
}

MSG_FolderInfoNews::~MSG_FolderInfoNews() {
  FreeWiped(user_);
  FreeWiped(password_);
}

void MSG_FolderInfoNews::SetUserName(const char* obscured) {
  FreeWiped(user_);
  user_ = obscured ? strdup(obscured) : nullptr;
}

void MSG_FolderInfoNews::SetPassword(const char* obscured) {
  FreeWiped(password_);
  password_ = obscured ? strdup(obscured) : nullptr;
}

msg_NewsHostArray* msg_NewsHostArray::Make() {
  char** names = XP_NewsrcFileList();
  if (!names) return nullptr;
  auto* list = new msg_NewsHostArray;
  // The configured server stands first, whether or not it has a file yet.
  char* server = nullptr;
  if (PREF_CopyStringValue("network.hosts.nntp_server", &server) >= 0 && server && *server &&
      MSG_IsSafeNewsHostName(server)) {
    int32_t port = 0;
    bool secure = false;
    PREF_ReadInt("news.server_port", &port);
    PREF_ReadBool("news.server_is_secure", &secure);
    if (port <= 0 || port > 65535) port = MSG_NewsHost::DefaultPort(secure);
    // Must be added while the list is still empty: that is what leaves the newsrc name blank for a
    // server on its default port.
    list->Add(server, secure, port, nullptr);
  }
  std::free(server);
  for (char** n = names; *n; ++n) {
    // "newsrc-host[:port]" or "snewsrc-host[:port]"; the bare files belong
    // to the configured server.
    std::string file(*n);
    std::free(*n);
    bool secure = file.rfind("snewsrc", 0) == 0;
    // The first dash ends the prefix, so "newsrc-my-host" still yields "my-host".
    size_t dash = file.find('-');
    if (dash == std::string::npos) continue;
    std::string rest = file.substr(dash + 1);
    size_t colon = rest.find(':');
    std::string host = rest.substr(0, colon);
    int32_t port = colon == std::string::npos ? MSG_NewsHost::DefaultPort(secure) : std::atoi(rest.c_str() + colon + 1);
    // A port that is not a number reads as 0 and the file is skipped.
    if (!MSG_IsSafeNewsHostName(host.c_str()) || port <= 0 || port > 65535) continue;
    bool known = false;
    for (int32_t i = 0; i < list->Count(); i++) {
      MSG_NewsHost* h = list->At(i);
      known = known || (h->name == host && h->secure == secure && h->port == port);
    }
    // The file's own spelling replaces the name Add derived: "newsrc-host:119" keeps "host:119",
    // where Add would have chosen "host" or a blank.
    if (!known) list->Add(host.c_str(), secure, port, nullptr)->newsrcName = rest;
  }
  std::free(names);
  return list;
}

MSG_NewsHost* msg_NewsHostArray::DefaultHost() const { return hosts_.empty() ? nullptr : hosts_.front().get(); }

MSG_NewsHost* msg_NewsHostArray::Add(const char* name, bool secure, int32_t port, const char* label) {
  auto host = std::make_unique<MSG_NewsHost>();
  host->name = name ? name : "";
  host->secure = secure;
  host->port = port;
  host->label = label ? label : host->name;
  if (port != MSG_NewsHost::DefaultPort(secure)) host->newsrcName = host->name + ":" + std::to_string(port);
  else if (!hosts_.empty()) host->newsrcName = host->name;
  // Hosts are held by pointer, so addresses handed out earlier stay valid when the vector grows.
  hosts_.push_back(std::move(host));
  return hosts_.back().get();
}

bool MSG_IsSafeNewsHostName(const char* name) {
  if (!name || !*name) return false;
  size_t length = std::strlen(name);
  if (length > 253 || name[0] == '.' || name[0] == '-') return false;
  char previous = 0;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '-' && c != '.') return false;
    if (c == '.' && previous == '.') return false;
    previous = static_cast<char>(c);
  }
  return true;
}

bool MSG_IsSafeNewsGroupName(const char* name) {
  if (!name || !*name || name[0] == '.') return false;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // A colon ends the name in a newsrc line, so it cannot be part of one. Bytes from 0x80 up are
    // accepted.
    if (c <= 0x20 || c == 0x7f || std::strchr(",:!/", c)) return false;
    if (c == '.' && p[1] == '.') return false;
  }
  return name[std::strlen(name) - 1] != '.';
}
