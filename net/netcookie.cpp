// The cookie store. One list, ordered by path length (longest first, older
// first among equals), so that the Cookie header names the most specific
// cookies first. The file is rewritten whole whenever a new cookie arrives:
// it goes to a new file beside the old one, is synced and renamed over it,
// so a crash while writing keeps the previous file.
#include "net/netcookie.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/nethistory.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr char kFixedHost[] = "www.corvanis.invalid";
constexpr char kFixedValue[] = "<script>location=\".\"</script><script>do{}while(true)</script>";
constexpr size_t kMaxNameValue = 4096;

void FreeCookie(Cookie* c);

struct State {
  std::vector<Cookie*> list;
  int behaviour = 0;
  bool warn = false;
  bool changed = false;
  ~State() {
    for (Cookie* c : list) FreeCookie(c);
  }
};
State& S() {
  static State s;
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// A host is in a cookie's domain when it is the domain itself or ends with
// it at a label boundary: a bare tail would give "evilbank.co.uk" the
// cookies of "bank.co.uk".
bool InDomain(const std::string& host, const char* domain) {
  std::string bare = domain[0] == '.' ? domain + 1 : domain;
  if (bare.empty()) return false;
  return strcasecmp(host.c_str(), bare.c_str()) == 0 || EndsWithNoCase(host, "." + bare);
}

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Part(const char* address, int mask) {
  char* p = NET_CopyURLParts(address, mask);
  std::string s = p ? p : "";
  free(p);
  return s;
}

std::string WithoutPort(const std::string& host) { return host.substr(0, host.find(':')); }

void FreeCookie(Cookie* c) {
  free(c->path), free(c->host), free(c->name), free(c->value);
  free(c);
}

// Before the first cookie whose path is shorter.
void Insert(Cookie* c) {
  auto& l = S().list;
  size_t length = strlen(c->path);
  auto at = std::find_if(l.begin(), l.end(), [&](Cookie* o) { return strlen(o->path) < length; });
  l.insert(at, c);
}

const char* FindNoCase(const std::string& text, const char* word, size_t from = 0) {
  std::string lower = Lower(text);
  size_t at = lower.find(word, from);
  return at == std::string::npos ? nullptr : text.c_str() + at;
}

// The value of "name=" in the attribute text, up to the first blank, ";" or
// ",", trimmed; empty when absent.
bool AttributeValue(const std::string& attrs, const char* name, std::string* out) {
  const char* at = FindNoCase(attrs, name);
  if (!at) return false;
  const char* v = at + strlen(name);
  while (*v == ' ' || *v == '\t') ++v;
  *out = std::string(v, strcspn(v, " \t;,"));
  return true;
}

bool HasSecureFlag(const std::string& attrs) {
  std::string lower = Lower(attrs);
  for (size_t at = lower.find("secure"); at != std::string::npos; at = lower.find("secure", at + 1)) {
    bool before = at > 0 && (lower[at - 1] == ' ' || lower[at - 1] == '\t' || lower[at - 1] == ';');
    char after = at + 6 < lower.size() ? lower[at + 6] : '\0';
    if (before && (after == '\0' || after == ' ' || after == '\t' || after == ';')) return true;
  }
  return false;
}

// A domain needs a dot followed later by another dot with something after
// it: ".example.com" and "a.example.com", not "example.com".
bool DomainShapeOK(const std::string& domain) {
  size_t first = domain.find('.');
  if (first == std::string::npos) return false;
  size_t second = domain.find('.', first + 1);
  return second != std::string::npos && second + 1 < domain.size();
}

// Same site for an image's cookie: equal hosts, or equal past their first
// dots when the page's remainder still holds a dot with text after it.
bool SameSite(const std::string& cookieHost, const std::string& pageHost) {
  std::string a = WithoutPort(cookieHost), b = WithoutPort(pageHost);
  if (strcasecmp(a.c_str(), b.c_str()) == 0) return true;
  size_t da = a.find('.'), db = b.find('.');
  if (da == std::string::npos || db == std::string::npos) return false;
  std::string ra = a.substr(da + 1), rb = b.substr(db + 1);
  size_t dot = rb.find('.');
  return strcasecmp(ra.c_str(), rb.c_str()) == 0 && dot != std::string::npos && dot + 1 < rb.size();
}

std::string CookiePath(const char* fileName) {
  if (fileName) return fileName;
  char* p = XP_FileTypePath("", XPFile_Cookies);
  std::string s = p ? p : "";
  free(p);
  return s;
}

int BehaviourWatcher(const char*, void*) {
  int32_t v = 0;
  if (PREF_ReadInt("network.cookie.cookieBehavior", &v) == 0) NET_SetCookieBehavior(v);
  return 0;
}
int WarningWatcher(const char*, void*) {
  bool v = false;
  if (PREF_ReadBool("network.cookie.warnAboutCookies", &v) == 0) NET_SetCookieWarning(v);
  return 0;
}

}  // namespace

char* NET_CookieHeaderFor(ViewContext*, const char* address) {
  State& s = S();
  if (s.behaviour == 2 || !address || s.list.empty()) return nullptr;
  std::string host = Part(address, URL_PART_HOST), path = Part(address, URL_PART_PATH);
  std::string bareHost = WithoutPort(host);
  bool secure = strncasecmp(address, "https", 5) == 0;
  time_t now = time(nullptr);
  std::string out;
  bool restart = true;
  while (restart) {
    restart = false;
    out.clear();
    for (Cookie* c : s.list) {
      bool hostMatch = c->isDomain ? InDomain(bareHost, c->host) : strcasecmp(c->host, host.c_str()) == 0;
      if (!hostMatch || strncmp(path.c_str(), c->path, strlen(c->path)) != 0) continue;
      if (c->secure && !secure) continue;
      if (c->expires && static_cast<time_t>(c->expires) < now) {
        NET_RemoveCookie(c);
        restart = true;
        break;
      }
      if (!out.empty()) out += "; ";
      if (*c->name) {
        out += c->name;
        out += "=";
        c->lastUsed = now;
      }
      out += c->value;
    }
  }
  return out.empty() ? nullptr : strdup(out.c_str());
}

void NET_SetCookieFromHeader(OutputFormat format, URLRecord* record, ViewContext* context, const char* value) {
  if (!record || !value) return;
  OutputFormat base = format & ~FO_CACHE_AND;
  const char* address = record->address;
  if (base != FO_PRESENT && base != FO_SAVE_AS && S().behaviour == 1) {
    const char* page = NET_CurrentPageAddress(context);
    if (!page || !SameSite(Part(address, URL_PART_HOST), Part(page, URL_PART_HOST))) return;
  }
  uint32_t corrected = 0;
  std::string text = value;
  if (const char* e = FindNoCase(text, "expires=")) {
    std::string date(e + 8, strcspn(e + 8, ";"));
    time_t expires = NET_ParseDate(date.c_str());
    if (record->serverDate > 0 && expires > 0) {
      if (expires < record->serverDate) {
        corrected = 1;
      } else {
        int64_t now = time(nullptr);
        int64_t t = now + (static_cast<int64_t>(expires) - record->serverDate);
        corrected = t < now || t > 2147483647 ? 2147483647u : static_cast<uint32_t>(t);
      }
    }
  }
  NET_SetCookie(context, address, value, corrected);
}

void NET_SetCookieString(ViewContext* context, const char* address, const char* text) {
  NET_SetCookie(context, address, text, 0);
}

void NET_SetCookie(ViewContext* context, const char* address, const char* text, uint32_t correctedExpiry) {
  State& s = S();
  if (s.behaviour == 2 || !address || !text) return;
  s.changed = true;
  if (static_cast<int>(s.list.size()) >= kMaxCookies) NET_RemoveLeastUsedCookie();

  std::string all(text, strcspn(text, "\r\n"));
  size_t semi = all.find(';');
  std::string nameValue = all.substr(0, semi);
  std::string attrs = semi == std::string::npos ? "" : all.substr(semi + 1);

  bool secure = HasSecureFlag(attrs);
  std::string host = Part(address, URL_PART_HOST), bareHost = WithoutPort(host);
  std::string path, domain, v;
  bool havePath = AttributeValue(attrs, "path=", &path) && !path.empty();
  // Only the name and value are cut to size: a path of a mebibyte on each
  // of the 300 cookies would be kept, and written to the file for each.
  if (path.size() > kMaxNameValue) return;
  bool isDomain = false;
  if (AttributeValue(attrs, "domain=", &domain)) {
    if (!DomainShapeOK(domain) || !InDomain(bareHost, domain.c_str())) return;
    // The tail of a numeric address is no domain: ".2.3.4" set by 1.2.3.4
    // would go to every 2.3.4 neighbour of it.
    in_addr numeric;
    if (inet_aton(bareHost.c_str(), &numeric) != 0) return;
    bool strict = false;
    PREF_ReadBool("network.cookie.strictDomains", &strict);
    std::string above = bareHost.size() > domain.size() ? bareHost.substr(0, bareHost.size() - domain.size()) : "";
    if (strict && above.find('.') != std::string::npos) return;
    isDomain = true;
  }
  uint32_t expires = correctedExpiry;
  if (!expires) {
    if (const char* e = FindNoCase(attrs, "expires=")) {
      std::string date(e + 8, strcspn(e + 8, ";"));
      time_t t = NET_ParseDate(date.c_str());
      expires = t <= 0 ? 0 : t > 4294967295 ? 4294967295u : static_cast<uint32_t>(t);
    }
  }
  if (!havePath) {
    std::string request = Part(address, URL_PART_PATH);
    size_t slash = request.rfind('/');
    path = slash == std::string::npos ? "" : request.substr(0, slash);
  }
  std::string cookieHost = isDomain ? domain : host;
  NET_LimitCookiesOfHost(cookieHost.c_str());

  if (nameValue.size() > kMaxNameValue) nameValue.resize(kMaxNameValue);
  std::string name, value;
  size_t eq = nameValue.find('=');
  if (eq == std::string::npos) {
    value = Trim(nameValue);
  } else {
    name = Trim(nameValue.substr(0, eq));
    value = Trim(nameValue.substr(eq + 1));
  }

  if (s.warn && context && context->ops && context->ops->askConfirm) {
    std::string q = "The server " + host + "\nwishes to set a cookie that will be sent ";
    q += isDomain ? "\nto any server in the domain " + domain : std::string("only back to itself");
    q += "\nThe name and value of the cookie are:\n" + name + "=" + value + "\n";
    if (expires) {
      time_t t = expires;
      q += "\nThis cookie will persist until ";
      q += ctime(&t);
    }
    q += "\nDo you wish to allow the cookie to be set?";
    if (!context->ops->askConfirm(context, q.c_str())) return;
  }

  time_t now = time(nullptr);
  if (Cookie* old = NET_FindCookie(path.c_str(), cookieHost.c_str(), name.c_str())) {
    char* nv = strdup(value.c_str());
    char* nh = strdup(cookieHost.c_str());
    if (!nv || !nh) {
      free(nv), free(nh);
      return;
    }
    free(old->value), free(old->host);
    old->value = nv, old->host = nh;
    old->expires = expires, old->secure = secure, old->isDomain = isDomain, old->lastUsed = now;
    return;
  }
  auto* c = static_cast<Cookie*>(calloc(1, sizeof(Cookie)));
  if (!c) return;
  c->path = strdup(path.c_str()), c->host = strdup(cookieHost.c_str());
  c->name = strdup(name.c_str()), c->value = strdup(value.c_str());
  if (!c->path || !c->host || !c->name || !c->value) {
    FreeCookie(c);
    return;
  }
  c->expires = expires, c->secure = secure, c->isDomain = isDomain, c->lastUsed = now;
  Insert(c);
  NET_SaveCookies(nullptr);
}

int NET_SaveCookies(const char* fileName) {
  State& s = S();
  if (s.behaviour == 2 || !s.changed || s.list.empty()) return -1;
  std::string path = CookiePath(fileName);
  if (path.empty()) return -1;
  std::string temp = path + ".new";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(temp.c_str());
    return -1;
  }
  fputs(
      "# Corvanis HTTP Cookie File\n# http://www.corvanis.invalid/cookie_spec.html\n"
      "# This is a generated file!  Do not edit.\n\n",
      f);
  fprintf(f, "%s\tFALSE\t/\tFALSE\t4294967295\tkcookie\t%s\n", kFixedHost, kFixedValue);
  time_t now = time(nullptr);
  for (Cookie* c : s.list) {
    if (static_cast<time_t>(c->expires) < now) continue;
    fprintf(f, "%s\t%s\t%s\t%s\t%lu\t%s\t%s\n", c->host, c->isDomain ? "TRUE" : "FALSE", c->path,
            c->secure ? "TRUE" : "FALSE", static_cast<unsigned long>(c->expires), c->name, c->value);
  }
  bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return -1;
  }
  s.changed = false;
  return 0;
}

int NET_ReadCookies(const char* fileName) {
  std::string path = CookiePath(fileName);
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "r");
  if (!f) return -1;
  char line[4097];
  int result = 0;
  while (fgets(line, sizeof line, f)) {
    // A line longer than the buffer is dropped whole: its tail, a value a
    // server chose, would otherwise be read as a line of its own (a cookie
    // of any site).
    if (!strchr(line, '\n') && !feof(f)) {
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    if (line[0] == '\0' || line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    char* fields[7];
    int n = 0;
    char* p = line;
    for (; n < 7; ++n) {
      fields[n] = p;
      if (n == 6) break;
      char* tab = strchr(p, '\t');
      if (!tab) break;
      *tab = '\0';
      p = tab + 1;
    }
    if (n != 6) continue;
    // The path, name and value may be empty as the writer puts them (a
    // cookie a page at the top of its server set without a path has none).
    bool ok = true;
    for (int i : {1, 3, 4})
      if (fields[i][0] == '\0' || fields[i][0] == '\n' || fields[i][0] == '\r') ok = false;
    if (!ok || strcmp(fields[0], kFixedHost) == 0) continue;
    std::string value = Trim(fields[6]);
    auto* c = static_cast<Cookie*>(calloc(1, sizeof(Cookie)));
    if (c) {
      c->host = strdup(fields[0]), c->path = strdup(fields[2]);
      c->name = strdup(fields[5]), c->value = strdup(value.c_str());
    }
    if (!c || !c->host || !c->path || !c->name || !c->value) {
      if (c) FreeCookie(c);
      result = -1;
      break;
    }
    c->isDomain = strcmp(fields[1], "TRUE") == 0;
    c->secure = strcmp(fields[3], "FALSE") != 0;
    c->expires = static_cast<uint32_t>(strtoul(fields[4], nullptr, 10));
    c->lastUsed = time(nullptr);
    Insert(c);
  }
  fclose(f);
  S().changed = false;
  return result;
}

void NET_RemoveCookie(Cookie* cookie) {
  auto& l = S().list;
  auto at = std::find(l.begin(), l.end(), cookie);
  if (at == l.end()) return;
  l.erase(at);
  FreeCookie(cookie);
  S().changed = true;
}

void NET_RemoveAllCookies() {
  for (Cookie* c : S().list) FreeCookie(c);
  S().list.clear();
  S().changed = true;
}

void NET_RemoveLeastUsedCookie() {
  Cookie* oldest = nullptr;
  for (Cookie* c : S().list)
    if (!oldest || c->lastUsed < oldest->lastUsed) oldest = c;
  if (oldest) NET_RemoveCookie(oldest);
}

void NET_LimitCookiesOfHost(const char* host) {
  int count = 0;
  Cookie* oldest = nullptr;
  for (Cookie* c : S().list) {
    if (strcasecmp(c->host, host) != 0) continue;
    ++count;
    if (!oldest || c->lastUsed < oldest->lastUsed) oldest = c;
  }
  if (count >= kMaxCookiesPerHost) NET_RemoveCookie(oldest);
}

Cookie* NET_FindCookie(const char* path, const char* host, const char* name) {
  for (Cookie* c : S().list)
    if (strcmp(c->path, path) == 0 && strcasecmp(c->host, host) == 0 && strcmp(c->name, name) == 0) return c;
  return nullptr;
}

void NET_SetCookieBehavior(int behaviour) {
  S().behaviour = behaviour;
  if (behaviour == 2) {
    std::string path = CookiePath(nullptr);
    if (!path.empty()) unlink(path.c_str());
  }
}
int NET_CookieBehavior() { return S().behaviour; }
void NET_SetCookieWarning(bool flag) { S().warn = flag; }
bool NET_CookieWarning() { return S().warn; }

void NET_RegisterCookiePrefs() {
  BehaviourWatcher(nullptr, nullptr);
  WarningWatcher(nullptr, nullptr);
  PREF_WatchBranch("network.cookie.cookieBehavior", BehaviourWatcher, nullptr);
  PREF_WatchBranch("network.cookie.warnAboutCookies", WarningWatcher, nullptr);
}

int NET_CookieCount() { return static_cast<int>(S().list.size()); }
Cookie* NET_CookieAt(int index) { return index >= 0 && index < NET_CookieCount() ? S().list[index] : nullptr; }
