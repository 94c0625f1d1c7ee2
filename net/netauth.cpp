// Server and proxy credentials. Server credentials are kept longest prefix
// first, so the first covering entry is the most specific one; a realm
// already known on a server widens its entry's prefix instead of prompting
// again. Proxy records are kept in order of creation, one per proxy.
#include "net/netauth.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "net/neterror.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/viewcontext.h"

namespace {

std::vector<std::unique_ptr<ServerCredential>>& Servers() {
  static std::vector<std::unique_ptr<ServerCredential>> list;
  return list;
}
std::vector<std::unique_ptr<ProxyCredential>>& Proxies() {
  static std::vector<std::unique_ptr<ProxyCredential>> list;
  return list;
}

bool StartsNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string Base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  NET_Base64Encode(reinterpret_cast<const uint8_t*>(text.data()), out.data(), static_cast<int32_t>(text.size()));
  out.resize(strlen(out.c_str()));
  return out;
}

// The address without the user information of its authority.
std::string WithoutUserInfo(const char* address) {
  std::string a = address ? address : "";
  size_t scheme = a.find("://");
  if (scheme == std::string::npos) return a;
  size_t start = scheme + 3;
  size_t end = a.find_first_of("/?#", start);
  if (end == std::string::npos) end = a.size();
  size_t at = a.rfind('@', end - 1);
  if (at != std::string::npos && at >= start && at < end) a.erase(start, at + 1 - start);
  return a;
}

std::string SchemeAndHost(const char* address) {
  char* p = NET_CopyURLParts(address, URL_PART_SCHEME | URL_PART_HOST);
  std::string s = p ? p : "";
  free(p);
  return s;
}

// Scheme, host and path up to and with the last "/".
std::string DirectoryPrefix(const char* address) {
  char* p = NET_CopyURLParts(address, URL_PART_SCHEME | URL_PART_HOST | URL_PART_PATH);
  std::string s = p ? p : "";
  free(p);
  size_t slash = s.rfind('/');
  size_t root = s.find("://");
  if (slash == std::string::npos || (root != std::string::npos && slash < root + 3)) return s + "/";
  return s.substr(0, slash + 1);
}

void InsertByLength(std::unique_ptr<ServerCredential> c) {
  auto& l = Servers();
  auto at = std::find_if(l.begin(), l.end(), [&](auto& o) { return o->prefix.size() < c->prefix.size(); });
  l.insert(at, std::move(c));
}

void ReorderByLength() {
  std::stable_sort(Servers().begin(), Servers().end(),
                   [](auto& a, auto& b) { return a->prefix.size() > b->prefix.size(); });
}

bool Ask(ViewContext* cx, const char* text) {
  return cx && cx->ops && cx->ops->askConfirm && cx->ops->askConfirm(cx, text);
}

// Prompts with the defaults; false when cancelled.
bool AskUser(ViewContext* cx, const std::string& prompt, std::string* user, std::string* password) {
  if (!cx || !cx->ops || !cx->ops->askUserAndPassword) return false;
  char* u = strdup(user->c_str());
  char* p = strdup(password->c_str());
  bool yes = cx->ops->askUserAndPassword(cx, prompt.c_str(), &u, &p) != 0;
  if (yes) {
    *user = u ? u : "";
    *password = p ? p : "";
  }
  free(u);
  free(p);
  return yes;
}

int SchemeOf(const std::string& challenge) {
  size_t b = challenge.find_first_not_of(" \t");
  std::string word = b == std::string::npos ? "" : challenge.substr(b);
  if (StartsNoCase(word, "fortezzaproxy")) return PROXY_FORTEZZA;
  if (StartsNoCase(word, "basic")) return PROXY_BASIC;
  return PROXY_OTHER;
}

int Rank(const char* challenge) {
  int s = SchemeOf(challenge ? challenge : "");
  return s;  // fortezzaproxy 3, basic 1, others 0
}

// The name=value pairs after the scheme word.
void ParseChallenge(const std::string& text, ProxyCredential* p) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return;
  i = text.find_first_of(" \t", i);
  std::string realm, challenge;
  bool old = false;
  while (i != std::string::npos && i < text.size()) {
    i = text.find_first_not_of(" \t,", i);
    if (i == std::string::npos) break;
    size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = text.substr(i, eq - i);
    std::string value;
    size_t v = eq + 1;
    if (v < text.size() && text[v] == '"') {
      size_t close = text.find('"', v + 1);
      value = text.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      size_t blank = text.find_first_of(" \t", v);
      value = text.substr(v, blank == std::string::npos ? std::string::npos : blank - v);
      i = blank;
    }
    if (strcasecmp(name.c_str(), "realm") == 0) realm = value;
    else if (strcasecmp(name.c_str(), "challenge") == 0) challenge = value;
    else if (strcasecmp(name.c_str(), "oldchallenge") == 0) old = strcasecmp(value.c_str(), "TRUE") == 0;
  }
  p->realm = realm;
  p->challenge = challenge;
  p->oldChallenge = old;
  if (!old) p->oldChallengeCount = 0;
}

bool Sign(ViewContext* cx, ProxyCredential* p) {
  char *signature = nullptr, *random = nullptr, *chain = nullptr;
  if (SUI_SignProxyChallenge(cx, p->challenge.c_str(), &signature, &random, &chain) != 0) {
    free(signature), free(random), free(chain);
    return false;
  }
  p->signature = signature ? signature : "";
  p->clientRandom = random ? random : "";
  p->certChain = chain ? chain : "";
  free(signature), free(random), free(chain);
  return true;
}

}  // namespace

char* NET_AuthorizationFor(ViewContext*, URLRecord* record) {
  if (!record || !record->address) return nullptr;
  ServerCredential* c = NET_FindCredential(record->address, false);
  if (!c) return nullptr;
  std::string line = "Authorization: Basic " + c->answer + "\r\n";
  return strdup(line.c_str());
}

int NET_AskForAuthorization(ViewContext* cx, URLRecord* r, const char* challenge, const char*, bool authSent) {
  if (!r || !r->address) return 2;
  if (challenge && strncasecmp(challenge, "Remote-Passphrase", 17) == 0) return 2;
  std::string prefix = DirectoryPrefix(r->address);
  std::string user, password;
  char* u = NET_CopyURLParts(r->address, URL_PART_USER);
  char* pw = NET_CopyURLParts(r->address, URL_PART_USER | URL_PART_PASSWORD);
  if (u) user = u;
  if (pw && strchr(pw, ':')) password = strchr(pw, ':') + 1;
  free(u), free(pw);
  std::string realm = "unknown";
  if (const char* q = challenge ? strchr(challenge, '"') : nullptr) {
    const char* end = strchr(q + 1, '"');
    realm.assign(q + 1, end ? end - q - 1 : strlen(q + 1));
    if (realm.size() > 128) realm.resize(128);
  }

  std::string clean = WithoutUserInfo(prefix.c_str());
  ServerCredential* existing = NET_FindCredential(prefix.c_str(), false);
  bool reprompt = false;
  if (existing) {
    if (!authSent) return 4;
    if (!Ask(cx, "Authorization failed.  Retry?")) {
      if (existing->prefix == clean) NET_RemoveCredential(existing, clean.c_str());
      return 2;
    }
    user = existing->user;
    password = existing->password;
    reprompt = true;
  } else if (ServerCredential* same = NET_FindCredentialByRealm(r->address, realm.c_str())) {
    std::string host = SchemeAndHost(clean.c_str());
    size_t n = host.size();
    while (n < same->prefix.size() && n < clean.size() && same->prefix[n] == clean[n]) ++n;
    std::string shared = clean.substr(0, n);
    if (!shared.empty() && shared.back() == '/') shared.pop_back();
    if (shared.size() <= host.size()) shared = host + "/";
    same->prefix = shared;
    ReorderByLength();
    return 4;
  }

  if (!reprompt) {
    if (user.empty() && r->userName) user = r->userName;
    if (password.empty() && r->password) password = r->password;
  }
  if (reprompt || user.empty() || password.empty()) {
    char* hostPart = NET_CopyURLParts(clean.c_str(), URL_PART_HOST);
    char prompt[512];
    snprintf(prompt, sizeof prompt, "Enter username for %.200s at %.200s:", realm.c_str(), hostPart ? hostPart : "");
    free(hostPart);
    NET_PostProgressText(cx, "Connect: Please enter password for host...");
    if (!AskUser(cx, prompt, &user, &password)) return 2;
  }
  std::string answer = Base64(user + ":" + password);
  if (existing) {
    existing->user = user, existing->password = password, existing->answer = answer;
    return 4;
  }
  auto c = std::make_unique<ServerCredential>();
  c->prefix = clean, c->user = user, c->password = password, c->answer = answer, c->realm = realm;
  InsertByLength(std::move(c));
  return 4;
}

char* NET_ProxyAuthorizationFor(ViewContext*, URLRecord*, const char* proxy) {
  ProxyCredential* p = NET_FindProxyCredential(proxy);
  if (!p) return nullptr;
  if (p->scheme == PROXY_BASIC) {
    if (p->answer.empty()) p->answer = "Basic " + Base64(p->user + ":" + p->password);
  } else if (p->scheme == PROXY_FORTEZZA && !p->signature.empty() && !p->challenge.empty() && !p->certChain.empty() &&
             !p->clientRandom.empty()) {
    p->answer = "signature=\"" + p->signature + "\" challenge=\"" + p->challenge + "\" clientRan=\"" + p->clientRandom +
                "\" certChain=\"" + p->certChain + "\"";
  }
  return p->answer.empty() ? nullptr : strdup(p->answer.c_str());
}

bool NET_AskForProxyAuthorization(ViewContext* cx, const char* proxy, const char* challenge, bool proxyAuthSent) {
  if (!proxy || !*proxy || !challenge || !*challenge) return false;
  ProxyCredential* p = NET_FindProxyCredential(proxy);
  std::unique_ptr<ProxyCredential> fresh;
  if (!p) {
    fresh = std::make_unique<ProxyCredential>();
    fresh->proxy = proxy;
    p = fresh.get();
  }
  p->scheme = SchemeOf(challenge);
  ParseChallenge(challenge, p);
  if (fresh && (p->scheme == PROXY_OTHER || (p->scheme == PROXY_FORTEZZA && p->challenge.empty()))) {
    FE_ShowAlert(cx, "Proxy is requiring an authentication scheme that is not supported.");
    return false;
  }
  if (p->realm.empty()) p->realm = "unidentified proxy server";

  if (!fresh) {
    if (!proxyAuthSent) return true;
    if (p->scheme == PROXY_FORTEZZA) {
      if (!p->oldChallenge || p->oldChallengeCount++ < 4) return Sign(cx, p);
    }
    if (!Ask(cx, "Proxy authorization failed.  Retry?")) return false;
  }
  if (p->scheme != PROXY_FORTEZZA) {
    char prompt[600];
    snprintf(prompt, sizeof prompt, "Proxy authentication required for %.250s at %.250s:", p->realm.c_str(), proxy);
    NET_PostProgressText(cx, "Connect: Please enter password for proxy...");
    std::string user = p->user, password = p->password;
    if (!AskUser(cx, prompt, &user, &password) || user.empty() || password.empty()) return false;
    p->user = user, p->password = password;
    p->answer.clear();
  } else if (fresh && !Sign(cx, p)) {
    return false;
  }
  if (fresh) Proxies().push_back(std::move(fresh));
  return true;
}

bool NET_ProxyChallengeWins(const char* newValue, const char* storedValue) {
  if (!storedValue) return true;
  return Rank(storedValue) <= Rank(newValue);
}

ServerCredential* NET_FindCredential(const char* address, bool exact) {
  if (Servers().empty()) return nullptr;
  std::string key = WithoutUserInfo(address);
  for (auto& c : Servers()) {
    if (exact ? c->prefix == key : StartsNoCase(key, c->prefix)) return c.get();
  }
  return nullptr;
}

ServerCredential* NET_FindCredentialByRealm(const char* address, const char* realm) {
  std::string host = SchemeAndHost(WithoutUserInfo(address).c_str());
  // The whole host and port: "http://h:80" begins "http://h:8080/".
  for (auto& c : Servers())
    if (StartsNoCase(c->prefix, host) && (c->prefix.size() == host.size() || c->prefix[host.size()] == '/') &&
        strcasecmp(c->realm.c_str(), realm) == 0)
      return c.get();
  return nullptr;
}

bool NET_HaveCredentialForDirectory(const char* address) {
  std::string a = address ? address : "";
  size_t slash = a.rfind('/');
  if (slash != std::string::npos) a.resize(slash);
  return NET_FindCredential(a.c_str(), false) != nullptr;
}

void NET_RemoveCredential(ServerCredential* entry, const char* prefix) {
  auto& l = Servers();
  for (auto it = l.begin(); it != l.end(); ++it)
    if (it->get() == entry && entry->prefix == prefix) {
      l.erase(it);
      return;
    }
}

void NET_ClearCredentials() { Servers().clear(); }
void NET_ClearProxyCredentials() { Proxies().clear(); }

ProxyCredential* NET_FindProxyCredential(const char* proxy) {
  if (!proxy) return nullptr;
  for (auto& p : Proxies())
    if (strcasecmp(p->proxy.c_str(), proxy) == 0) return p.get();
  return nullptr;
}

char* NET_HexEncode(const uint8_t* bytes, int32_t count) {
  auto* out = static_cast<char*>(malloc(2 * static_cast<size_t>(count > 0 ? count : 0) + 1));
  if (!out) return nullptr;
  for (int32_t i = 0; i < count; ++i) snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  out[2 * (count > 0 ? count : 0)] = '\0';
  return out;
}
