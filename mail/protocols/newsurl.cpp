// News addresses taken apart: host (the configured server when the address
// names none), secure flag, group, article id and query. Kept apart from the
// protocol module so that code which only reads news addresses need not link
// the module.
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/nntp.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {
constexpr int kErrBadText = -209, kErrNoServer = -224;
constexpr size_t kRoom = 512;

// Null fails, a text of exactly room bytes passes, and a CR or LF anywhere fails because it would
// end the command line early.
bool Safe(const char* text, size_t room) { return text && strlen(text) <= room && !strpbrk(text, "\r\n"); }

int32_t ReadInt(const char* name, int32_t fallback) {
  int32_t v = fallback;
  return PREF_ReadInt(name, &v) < 0 ? fallback : v;
}

// Keeps the text only when a command may carry it whole.
int CheckCommandText(const char* text) {
  if (!text) return 0;
  return Safe(text, kRoom) ? 0 : kErrBadText;
}

// Runs on the raw address, before decoding. A decoded NUL would cut the text short, and the length
// and line break checks would then see only its front part.
bool HasEscapedNul(const char* text) {
  for (const char* p = text; *p; ++p)
    if (p[0] == '%' && p[1] == '0' && p[2] == '0') return true;
  return false;
}

}  // namespace

// The outputs are cleared first, so a caller can free them after a failure too. On success the
// caller owns each text that is not null.
int NET_ParseNewsURL(const char* url, char** hostOut, bool* secureOut, char** groupOut, char** idOut, char** queryOut) {
  *hostOut = *groupOut = *idOut = *queryOut = nullptr;
  *secureOut = false;
  if (!url) return kErrBadText;
  bool secure = url[0] == 's' || url[0] == 'S';
  const char* colon = strchr(url, ':');
  if (!colon) return kErrBadText;
  if (HasEscapedNul(url)) return kErrBadText;
  std::string host;
  const char* path = colon + 1;
  if (path[0] == '/' && path[1] == '/') {
    const char* start = path + 2;
    const char* end = start + strcspn(start, "/?#");
    host.assign(start, end);
    size_t at = host.rfind('@');
    if (at != std::string::npos) host.erase(0, at + 1);  // userinfo never joins the host text
    path = end;
  }
  int defaultPort = secure ? 563 : 119;
  if (host.empty()) {
    char* server = nullptr;
    if (PREF_ReadStringCopy("network.hosts.nntp_server", &server) != 0 || !server || !*server) {
      free(server);
      return kErrNoServer;
    }
    host = server;
    free(server);
    int32_t port = ReadInt("news.server_port", defaultPort);
    // The configured port is added only when it differs from the default and the configured host
    // does not carry one itself.
    if (port != defaultPort && host.find(':') == std::string::npos) host += ":" + std::to_string(port);
  }
  // The default port is dropped, so "news:" addresses with host "h:119" and "h" give the same host
  // text "h" and can share a cached connection.
  std::string suffix = ":" + std::to_string(defaultPort);
  if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
    host.erase(host.size() - suffix.size());
  while (*path == '/') ++path;
  std::string decoded = path;
  NET_DecodePercentInPlace(decoded.data());
  // Decoding shortens the text in place, so the string is cut again at its new terminating NUL.
  decoded = decoded.c_str();
  std::string query;
  // The split follows the decoding, so an escaped question mark starts the query as well. The
  // query keeps its leading mark: "grp?list-ids" gives "grp" and "?list-ids".
  size_t q = decoded.find_first_of("?#");
  if (q != std::string::npos) {
    query = decoded.substr(q);
    decoded.erase(q);
  }
  if (CheckCommandText(decoded.c_str()) < 0 || CheckCommandText(query.c_str()) < 0 || !Safe(host.c_str(), kRoom))
    return kErrBadText;
  *secureOut = secure;
  *hostOut = strdup(host.c_str());
  if (!decoded.empty()) {
    // An at sign is what tells an article id from a group name.
    if (decoded.find('@') != std::string::npos) *idOut = strdup(decoded.c_str());
    else *groupOut = strdup(decoded.c_str());
  }
  if (!query.empty()) *queryOut = strdup(query.c_str());
  return 0;
}

bool NET_IsNewsArticleURL(const char* url) {
  char *host, *group, *id, *query;
  bool secure;
  // The outputs are freed whatever the result; they are null where nothing was found.
  bool yes = NET_ParseNewsURL(url, &host, &secure, &group, &id, &query) == 0 && id;
  for (char* s : {host, group, id, query}) free(s);
  return yes;
}

bool NET_IsNewsQueryOnlyURL(const char* url) {
  char *host, *group, *id, *query;
  bool secure;
  bool yes = NET_ParseNewsURL(url, &host, &secure, &group, &id, &query) == 0 && query && !group && !id;
  for (char* s : {host, group, id, query}) free(s);
  return yes;
}
