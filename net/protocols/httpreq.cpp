// Request text and body writer. The builder never fails: a part whose source
// is missing is left out. The writer keeps its progress in PostWriteState so
// that a socket that would block resumes exactly where it stopped.
#include "net/protocols/httpreq.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "net/neterror.h"
#include "net/netlater.h"
#include "net/netprefs.h"
#include "net/netsecsock.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "security/token/secerr.h"

struct PostWriteState {
  FILE* file;
  char* buffer;  // 2048 bytes; a raw file body's 64 KB
  int32_t capacity;
  int32_t filled;    // bytes in buffer
  int32_t position;  // next byte to send
  int32_t totalSent;
  int32_t fileSize;
  int32_t headerLength;
  int32_t headerSent;
  bool crSent;
  bool lfSent;
  bool atLineStart;
};

namespace {

constexpr int32_t kBufferSize = 2048;
// A file sent as it is needs no lines: larger pieces cost fewer calls.
constexpr int32_t kRawBufferSize = 64 * 1024;
// The most one call writes of a file body.
constexpr int32_t kWriteBudget = 256 * 1024;
constexpr int kWouldBlock = 11;

std::string& Version() {
  static std::string v = "4.73 (X11; U; Linux x86_64)";
  return v;
}

const char* MethodWord(const URLRecord* r) {
  switch (r->method) {
    case 0:
    case 7: return "GET ";
    case 1: return "POST ";
    case 2: return "HEAD ";
    case 3: return "PUT ";
    case 4: return r->deleteIsDirectory ? "RMDIR " : "DELETE ";
    case 5: return "MKDIR ";
    case 6: return "MOVE ";
    case 8: return "GETPROPERTIES ";
    default: return "GET ";
  }
}

// English names whatever the locale.
std::string HTTPDate(time_t when) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm t;
  gmtime_r(&when, &t);
  char text[64];
  snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon],
           t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// The referrer without the user name, password and "@" of its authority.
std::string CleanReferrer(const char* referrer) {
  std::string s = referrer;
  size_t start = s.find("://");
  if (start == std::string::npos) return s;
  start += 3;
  size_t end = s.find('/', start);
  size_t at = s.rfind('@', end == std::string::npos ? s.size() : end);
  if (at != std::string::npos && at >= start) s.erase(start, at + 1 - start);
  return s;
}

std::string Pref(const char* name) {
  char* v = nullptr;
  std::string s;
  if (PREF_ReadStringCopy(name, &v) == 0 && v) s = v;
  free(v);
  return s;
}

void Line(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

// A line of pieces appended where they go, without a text made for it.
template <typename... Pieces>
void LineOf(std::string& out, const Pieces&... pieces) {
  (out.append(pieces), ...);
  out += "\r\n";
}

// A blank or control byte cannot stand in a request line: servers refuse
// the request (a link to "my page.html"), and a CR or LF would end the line
// and let an address write headers of its own. Such bytes go as %XX.
void AppendPart(std::string& out, const char* address, int mask) {
  if (char* p = NET_CopyURLParts(address, mask)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char* c = p; *c; ++c) {
      const auto b = static_cast<unsigned char>(*c);
      if (b > 0x20 && b != 0x7F) {
        out += *c;
      } else {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    }
    free(p);
  }
}

// Writes what it can of bytes; the count written, 0 when it would block, or
// -1 on another failure (the system error in *error).
int WriteSome(int socket, const char* bytes, int32_t length, int* error) {
  int n = SSOCK_Write(socket, bytes, length);
  if (n >= 0) return n;
  int32_t e = SERR_Get();
  if (e == kWouldBlock || e == EAGAIN) return 0;
  *error = e ? e : EIO;
  return -1;
}

bool Writable(int socket) {
  pollfd p{socket, POLLOUT, 0};
  int n;
  while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return n == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

int Fail(PostWriteState** slot, URLRecord* r, int error) {
  free(r->errorText);
  r->errorText = NET_ErrorMessageFor(NET_SEND_ERROR, static_cast<int32_t>(error));
  NET_FreePostWriteState(*slot);
  *slot = nullptr;
  return NET_SEND_ERROR;
}

bool DotStuffing(const URLRecord* r) {
  int kind = NET_SchemeKind(r->address);
  return kind == URL_MAILTO || kind == URL_NEWS || kind == URL_INTERNAL_NEWS;
}

// Refills the buffer from the file; the count read (0 at the end).
int32_t Refill(PostWriteState* s, URLRecord* r, bool textMode) {
  s->filled = 0;
  s->position = 0;
  if (textMode || DotStuffing(r)) {
    bool stuff = DotStuffing(r);
    while (kBufferSize - s->filled >= 101) {
      char* at = s->buffer + s->filled;
      int room = kBufferSize - s->filled - 3;  // space for a doubled dot and CR LF
      if (!fgets(at + (stuff ? 1 : 0), room, s->file)) break;
      char* text = at + (stuff ? 1 : 0);
      size_t n = strlen(text);
      if (stuff) {
        if (s->atLineStart && text[0] == '.') {
          at[0] = '.';
          ++n;
        } else {
          memmove(at, text, n + 1);
        }
      }
      bool endsLF = n && at[n - 1] == '\n';
      bool endsCR = n && at[n - 1] == '\r';
      if (textMode && endsLF && !(n >= 2 && at[n - 2] == '\r')) {
        at[n - 1] = '\r';
        at[n++] = '\n';
      } else if (textMode && endsCR) {
        at[n++] = '\n';
      }
      s->filled += static_cast<int32_t>(n);
      s->atLineStart = endsLF || endsCR;
    }
    return s->filled;
  }
  s->filled = static_cast<int32_t>(fread(s->buffer, 1, static_cast<size_t>(s->capacity - 1), s->file));
  return s->filled;
}

}  // namespace

void NET_SetUserAgentVersion(const char* version) { Version() = version ? version : ""; }
const char* NET_UserAgentVersion() { return Version().c_str(); }

int32_t NET_BuildHTTPRequest(URLRecord* r, OutputFormat format, bool fullRequest, const char* proxy, bool hasBody,
                             ViewContext* context, char** out, bool* authSent, bool* proxyAuthSent) {
  std::string q = MethodWord(r);
  q.reserve(1024);  // a usual request in one allocation
  if (proxy) {
    AppendPart(q, r->address,
               URL_PART_SCHEME | URL_PART_USER | URL_PART_PASSWORD | URL_PART_HOST | URL_PART_PATH | URL_PART_QUERY);
  } else {
    AppendPart(q, r->address, URL_PART_PATH | URL_PART_QUERY);
  }
  if (fullRequest) {
    Line(q, " HTTP/1.0");
    if (r->lastModified && r->reloadMethod != 3) {
      std::string ims = "If-Modified-Since: " + HTTPDate(r->lastModified);
      if (r->fullLength) {
        char length[32];
        snprintf(length, sizeof length, "; length=%" PRId64, r->fullLength);
        ims += length;
      }
      Line(q, ims);
      r->expires = 0;
    }
    if (r->requestHeaderBlock) {
      q += r->requestHeaderBlock;
    } else {
      if (r->method == 6 && r->newURI && *r->newURI) {
        Line(q, std::string("New-uri: ") + r->newURI);
        // WebDAV servers move only to a Destination.
        Line(q, std::string("Destination: ") + r->newURI);
      }
      if (NET_SendReferer() && r->referrer) {
        int kind = NET_SchemeKind(r->referrer);
        if (kind != URL_FILE && kind != URL_MAILBOX && kind != URL_IMAP)
          Line(q, "Referer: " + CleanReferrer(r->referrer));
      }
      LineOf(q, proxy ? "Proxy-Connection: Keep-Alive" : "Connection: Keep-Alive");
      if (r->archiveCache) {
        std::string version = Version().substr(0, 119);
        size_t paren = version.rfind(')');
        if (paren != std::string::npos) version.replace(paren, 1, "; Broadwicker)");
        LineOf(q, "User-Agent: ", kUserAgentName, "/", version);
      } else {
        q += "User-Agent: ";
        q += kUserAgentName;
        q += "/";
        q.append(Version(), 0, 90);
        q += "\r\n";
      }
      if (r->reloadMethod != 0) Line(q, "Pragma: no-cache");
      if (r->rangeRequest) {
        Line(q, std::string("Range: ") + r->rangeRequest);
        Line(q, std::string("Request-Range: ") + r->rangeRequest);
      }
      if (char* host = NET_CopyURLParts(r->address, URL_PART_HOST)) {
        if (*host) LineOf(q, "Host: ", host);
        free(host);
      }
      const char* images = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png";
      LineOf(q, "Accept: ", images, (format & ~FO_CACHE_AND) == FO_INTERNAL_IMAGE ? "" : ", */*");
      LineOf(q, "Accept-Encoding: gzip");
      std::string languages = Pref("intl.accept_languages");
      if (!languages.empty()) Line(q, "Accept-Language: " + languages);
      std::string charsets = Pref("intl.accept_charsets");
      if (!charsets.empty()) Line(q, "Accept-Charset: " + charsets);
      if (proxy) {
        if (char* text = NET_ProxyAuthorizationFor(context, r, proxy)) {
          Line(q, "Proxy-authorization: " + std::string(text, strnlen(text, 3840)));
          free(text);
          if (proxyAuthSent) *proxyAuthSent = true;
        }
      }
      if (char* line = NET_AuthorizationFor(context, r)) {
        q += line;
        free(line);
        if (authSent) *authSent = true;
      }
      if (char* cookie = NET_CookieHeaderFor(context, r->address)) {
        Line(q, std::string("Cookie: ") + cookie);
        free(cookie);
      }
    }
    if (!hasBody) q += "\r\n";
  } else {
    q += "\r\n";
  }
  *out = static_cast<char*>(malloc(q.size() ? q.size() : 1));
  if (!*out) return 0;
  memcpy(*out, q.data(), q.size());
  return static_cast<int32_t>(q.size());
}

int32_t NET_UploadFileSize(const char* path, int, bool textMode) {
  if (!path) return -1;
  if (!textMode) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    return static_cast<int32_t>(st.st_size);
  }
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  int32_t total = 0;
  char line[2044];
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    total += static_cast<int32_t>(n);
    bool lfOnly = n && line[n - 1] == '\n' && !(n >= 2 && line[n - 2] == '\r');
    bool crOnly = n && line[n - 1] == '\r';
    if (lfOnly || crOnly) ++total;
  }
  fclose(f);
  return total;
}

void NET_FreePostWriteState(PostWriteState* s) {
  if (!s) return;
  if (s->file) fclose(s->file);
  free(s->buffer);
  free(s);
}

int NET_WritePostData(ViewContext*, URLRecord* r, int socket, PostWriteState** slot, bool textMode) {
  if (!*slot) {
    auto* s = static_cast<PostWriteState*>(calloc(1, sizeof(PostWriteState)));
    int32_t capacity = r->postDataIsFile && !textMode && !DotStuffing(r) ? kRawBufferSize : kBufferSize;
    if (!s || !(s->buffer = static_cast<char*>(malloc(static_cast<size_t>(capacity))))) {
      free(s);
      return NET_OUT_OF_MEMORY;
    }
    s->capacity = capacity;
    s->atLineStart = true;
    s->headerLength = r->postHeaders ? static_cast<int32_t>(strlen(r->postHeaders)) : 0;
    *slot = s;
  }
  PostWriteState* s = *slot;
  int error = 0;
  if (s->headerSent < s->headerLength) {
    int n = WriteSome(socket, r->postHeaders + s->headerSent, s->headerLength - s->headerSent, &error);
    if (n < 0) return Fail(slot, r, error);
    s->headerSent += n;
    return n > 0 ? n : 1;
  }
  if (!r->postDataIsFile) {
    if (!r->postData) {
      NET_FreePostWriteState(s);
      *slot = nullptr;
      return NET_OUT_OF_MEMORY;
    }
    for (bool* sent : {&s->crSent, &s->lfSent}) {
      if (*sent) continue;
      int n = WriteSome(socket, sent == &s->crSent ? "\r" : "\n", 1, &error);
      if (n < 0) return Fail(slot, r, error);
      if (n == 0) return 1;
      *sent = true;
    }
    int32_t left = r->postDataLength - s->totalSent;
    if (left > 0) {
      int n = WriteSome(socket, r->postData + s->totalSent, left, &error);
      if (n < 0) return Fail(slot, r, error);
      s->totalSent += n;
      if (s->totalSent < r->postDataLength) return n > 0 ? n : 1;
    }
    NET_FreePostWriteState(s);
    *slot = nullptr;
    return 0;
  }
  if (!s->file) {
    s->file = fopen(r->postData ? r->postData : "", "rb");
    if (!s->file) {
      free(r->errorText);
      r->errorText = NET_ErrorMessageFor(-215, r->postData ? r->postData : "");
      NET_FreePostWriteState(s);
      *slot = nullptr;
      return -215;
    }
  }
  // One call moves as much as the socket takes, up to a budget that keeps
  // the event loop turning: a buffer's worth per wake-up made a large upload
  // take one select round trip for every 2 KB.
  int32_t sent = 0;
  while (sent < kWriteBudget) {
    if (s->position >= s->filled && Refill(s, r, textMode) == 0) {
      if (sent > 0) return sent;
      NET_FreePostWriteState(s);
      *slot = nullptr;
      return 0;
    }
    int n = WriteSome(socket, s->buffer + s->position, s->filled - s->position, &error);
    if (n < 0) return Fail(slot, r, error);
    s->position += n;
    s->totalSent += n;
    sent += n;
    // The socket layer waits for room that is not there: go on only while
    // the socket takes more at once.
    if (s->position < s->filled || !Writable(socket)) break;
  }
  return sent > 0 ? sent : 1;
}
