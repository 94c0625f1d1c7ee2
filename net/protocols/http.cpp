// The HTTP module's state machine. States 0-5 open the connection and send
// the request, 6-11 read the response, 12 ends a load well, 13 ends it badly
// (or retries a kept socket the server had closed), 14 frees it. Every state
// returns a status the loop stores in the entry; states 12 and 14 keep the
// status they found, so -226 and the final success code reach the engine.
#include "net/protocols/http.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/netheader.h"
#include "net/nethistory.h"
#include "net/netkeyword.h"
#include "net/netlater.h"
#include "net/netprefs.h"
#include "net/netsecsock.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/neturlutil.h"
#include "net/protocols/httpreq.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fetransfer.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"
#include "security/token/secerr.h"

namespace {

constexpr int kWouldBlock = 11;
constexpr int32_t kStatusBlock = 260;
constexpr int32_t kStatusLineLimit = 249;
constexpr size_t kKeptLimit = 4;

struct HTTPKeptSocket {
  char* host;
  int socket;
  bool inUse;
  bool reused;
  bool secure;
};

struct HTTPConnData {
  int state;
  // The text mode of the upload file being sent, as its length was counted.
  bool uploadText;
  const char* proxy;
  const char* proxyList;
  char* lineBuffer;
  // Bytes at the front of lineBuffer already taken (the status line, header
  // lines): the rest is read in place instead of being moved for each line.
  int32_t lineStart;
  // lineBuffer's size when it is the spare reply buffer, else 0.
  int32_t lineCapacity;
  char* savedHeaders;
  char* guessedHost;
  FILE* cachedFile;
  int32_t cachedBytes;
  int32_t uploadTotal;
  int32_t uploadSent;
  int32_t lineLength;
  HTTPKeptSocket* socketEntry;
  NetStream* stream;
  bool pause;
  bool fullRequest;
  bool fullResponse;
  bool saveHeaders;
  bool hasBody;
  bool redirect;
  bool authSent;
  bool proxyAuthSent;
  bool needAuth;
  bool needProxyAuth;
  bool graphStarted;
  bool editorDialog;
  int64_t expectedLength;
  ConnectAttempt* connectAttempt;
  bool tunnel;
  bool tunnelReady;
  bool useCached;
  bool dataWritten;
  bool partial;
  bool cachedPartDone;
  bool statusSeen;
  PostWriteState* postWriter;
  // The timer that asks a stream which took nothing again (0: none).
  uint32_t readyTimer;
  // Bulk reading of a fast body (see EnterBulk): the most the socket is
  // asked to gather before it wakes the loop, the wake-up mark set on it
  // now (0: the system's own), the timer that ends bulk reading when the
  // server goes quiet, and the bytes of the pace window and its start.
  int32_t bulkMark;
  int32_t wakeMark;
  uint32_t bulkTimer;
  int64_t paceBytes;
  int64_t paceStart;
  // The header bytes of the response being read.
  int32_t headBytes;
};

// Bodies are read in large pieces, and again at once while the socket keeps
// filling them, so a fast server costs few reads and fewer polls; a budget
// per turn keeps the other loads and the windows served.
// A quarter mebibyte: larger pieces outgrow the cache the copy out of the
// socket runs through and cost more than the reads they save.
constexpr int32_t kBodyPiece = 256 * 1024;
constexpr int64_t kBodyTurnBudget = 1 << 20;

char* BodyBuffer() {
  static char* buffer = static_cast<char*>(malloc(kBodyPiece));
  return buffer;
}

// A reply's first read takes as much as a usual head and a small body, so
// that such a reply costs one read; the status line is still looked for
// only within the first kStatusBlock bytes each read brings, as a reader of
// that block would.
constexpr int32_t kReplyPiece = 16 * 1024;

// One reply buffer is kept from load to load: a first read of a few
// kilobytes would otherwise take and give back whole pages each time.
constexpr int32_t kSpareLineBytes = kReplyPiece + 1;
char* gSpareLine = nullptr;

std::vector<HTTPKeptSocket*>* gKept = nullptr;  // least recently used first
std::string gSparedDomain;
std::map<URLRecord*, int> gRedirects;

HTTPConnData* Data(ConnectionEntry* e) { return static_cast<HTTPConnData*>(e->protocolData); }

bool StartsNoCase(const char* s, const char* prefix) { return s && strncasecmp(s, prefix, strlen(prefix)) == 0; }

std::string HostPart(const char* address) {
  char* h = NET_CopyURLParts(address, URL_PART_HOST);
  std::string s = h ? h : "";
  free(h);
  return s;
}

bool ShowsProgress(ViewContext* cx) { return cx && cx->ops && cx->ops->showProgressText; }

// The host is looked up only for a window that shows the text.
void PostHost(ViewContext* cx, const char* format, const char* address) {
  if (!ShowsProgress(cx)) return;
  char* text = PR_PrintfNew(format, HostPart(address).c_str());
  NET_PostProgressText(cx, text);
  free(text);
}

void Post(ViewContext* cx, const char* format, const std::string& arg) {
  if (!ShowsProgress(cx)) return;
  char* text = PR_PrintfNew(format, arg.c_str());
  NET_PostProgressText(cx, text);
  free(text);
}

void SetError(URLRecord* r, char* text) {
  free(r->errorText);
  r->errorText = text;
}

void FreeKept(HTTPKeptSocket* k) {
  if (k->socket >= 0) SSOCK_Close(k->socket);
  free(k->host);
  free(k);
}

void RemoveKept(HTTPKeptSocket* k) {
  if (!gKept || !k) return;
  auto it = std::find(gKept->begin(), gKept->end(), k);
  if (it != gKept->end()) gKept->erase(it);
}

bool Spared(const char* host) {
  if (!StartsNoCase(host, "rl.") || gSparedDomain.empty()) return false;
  std::string h = host;
  size_t colon = h.find(':');
  if (colon != std::string::npos) h.erase(colon);
  return h.size() >= gSparedDomain.size() &&
         strcasecmp(h.c_str() + h.size() - gSparedDomain.size(), gSparedDomain.c_str()) == 0;
}

// A new entry may push out one idle socket, least recently used first.
void TrimKept() {
  if (gKept->size() <= kKeptLimit) return;
  for (auto it = gKept->begin(); it != gKept->end(); ++it) {
    HTTPKeptSocket* k = *it;
    if (k->inUse) continue;
    if (Spared(k->host)) {
      if (gKept->size() == kKeptLimit + 1) return;
      continue;
    }
    gKept->erase(it);
    FreeKept(k);
    return;
  }
}

int NextAfterConnect(HTTPConnData* cd, URLRecord* r) {
  if (cd->tunnel && !cd->tunnelReady) return 2;
  return r->uploadFiles && r->uploadFiles[0] ? 3 : 4;
}

void GraphUpdate(ConnectionEntry* e, int32_t block) {
  ViewContext* cx = e->context;
  if (cx && cx->ops && cx->ops->updateTransferGraph)
    cx->ops->updateTransferGraph(cx, e->record, e->bytesRead, block, Data(e)->expectedLength);
}

void CloseSocket(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  HTTPKeptSocket* k = cd->socketEntry;
  if (!k || k->socket < 0) return;
  FE_AbortHostLookup(e->context, k->socket);
  FE_UnwatchSocket(e->context, k->socket);
  FE_UnwatchConnect(e->context, k->socket);
  SSOCK_Close(k->socket);
  NET_AddOpenConnections(-1);
  k->socket = -1;
  e->socket = -1;
  e->connectSocket = -1;
  // A socket made later starts with the system's wake-up mark.
  cd->wakeMark = 0;
  cd->bulkMark = 0;
}

void DropStream(HTTPConnData* cd, int status, bool complete) {
  if (!cd->stream) return;
  if (complete) cd->stream->complete(cd->stream->data);
  else cd->stream->abort(cd->stream->data, status);
  free(cd->stream);
  cd->stream = nullptr;
}

void DropLineBuffer(HTTPConnData* cd) {
  if (cd->lineCapacity == kSpareLineBytes && !gSpareLine) gSpareLine = cd->lineBuffer;
  else free(cd->lineBuffer);
  cd->lineCapacity = 0;
  cd->lineBuffer = nullptr;
  cd->lineLength = 0;
  cd->lineStart = 0;
}

bool IsConnectError(int s) {
  return s == NET_HOST_NOT_FOUND || s == NET_CONNECT_REFUSED || s == NET_NO_RESPONSE || s == NET_CONNECT_FAILED;
}

void ClearForNewResponse(URLRecord* r) {
  if (!r->contentTypeFixed) {
    free(r->contentType);
    r->contentType = nullptr;
  }
  r->contentLength = 0;
  r->contentLengthBad = 0;
  r->fullLength = 0;
  free(r->contentEncoding);
  r->contentEncoding = nullptr;
  free(r->dispositionFileName);
  r->dispositionFileName = nullptr;
}

// Step 5 of states 0 and 1: what a failed connect turns into.
int ConnectFailed(ConnectionEntry* e, int status) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  if (IsConnectError(status) && NET_GuessHostAndRetry(e, &cd->guessedHost) == 0) {
    CloseSocket(e);
    cd->state = 0;
    return 0;
  }
  if (r->referrer && strcmp(r->referrer, "PostwrightStartPage") == 0) {
    SetError(r, nullptr);
    cd->state = 13;
    return status;
  }
  if (cd->proxyList && cd->proxy && IsConnectError(status)) {
    if (const char* next = NET_NextProxyFromList(e)) {
      CloseSocket(e);
      // An empty choice is the answer's DIRECT.
      cd->proxy = *next ? next : nullptr;
      if (!cd->proxy) cd->tunnel = false;
      cd->state = 0;
      return 0;
    }
  }
  if (status == NET_CONNECT_FAILED && cd->proxy) {
    SetError(r, NET_ErrorMessageFor(-246));
    status = -246;
  }
  cd->state = 13;
  return status;
}

int BeginConnect(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  HTTPKeptSocket* k = cd->socketEntry;
  int port = 80;
  bool ssl = false;
  if (StartsNoCase(r->address, "https:")) {
    if (cd->proxy) {
      cd->tunnel = true;
      cd->tunnelReady = false;
    } else {
      port = 443;
      ssl = true;
    }
  }
  int status = NET_BeginConnect(cd->proxy ? cd->proxy : r->address, cd->proxy ? nullptr : r->connectHost, "HTTP", port,
                                &k->socket, ssl, &cd->connectAttempt, e->context, &r->errorText, e->socksHost,
                                e->socksPort, r->connectFlags);
  e->socket = k->socket;
  if (k->socket != -1) NET_AddOpenConnections(1);
  if (status == kConnected) {
    cd->state = NextAfterConnect(cd, r);
    FE_WatchSocketRead(e->context, k->socket);
    return 0;
  }
  if (status == kConnectPending) {
    cd->state = 1;
    e->connectSocket = k->socket;
    FE_WatchSocketConnect(e->context, k->socket);
    cd->pause = true;
    return 0;
  }
  return ConnectFailed(e, status);
}

int FinishConnect(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  HTTPKeptSocket* k = cd->socketEntry;
  int old = k->socket;
  int port = StartsNoCase(r->address, "https:") ? 443 : 80;
  int status = NET_FinishConnect(cd->proxy ? cd->proxy : r->address, "HTTP", port, &k->socket, &cd->connectAttempt,
                                 e->context, &r->errorText, r->connectFlags);
  if (status == kConnected) {
    FE_UnwatchConnect(e->context, old);
    e->connectSocket = -1;
    e->socket = k->socket;
    cd->state = NextAfterConnect(cd, r);
    FE_WatchSocketRead(e->context, k->socket);
    return 0;
  }
  if (status == kConnectPending) {
    if (k->socket != old) {
      FE_UnwatchConnect(e->context, old);
      FE_WatchSocketConnect(e->context, k->socket);
      e->socket = e->connectSocket = k->socket;
    }
    cd->pause = true;
    return 0;
  }
  if (k->socket != old && old >= 0) {
    // The old socket went with the failed move to the next address.
    FE_UnwatchConnect(e->context, old);
    e->socket = e->connectSocket = k->socket;
  }
  return ConnectFailed(e, status);
}

int SendConnect(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  std::string host = HostPart(r->address);
  if (host.find(':') == std::string::npos) host += ":443";
  std::string text = "CONNECT " + host + " HTTP/1.0\n";
  if (char* auth = NET_ProxyAuthorizationFor(e->context, r, cd->proxy)) {
    text += std::string("Proxy-authorization: ") + auth + "\r\n";
    free(auth);
    cd->proxyAuthSent = true;
  }
  char agent[256];
  snprintf(agent, sizeof agent, "User-Agent: %.100s/%.90s\r\n\r\n", kUserAgentName, NET_UserAgentVersion());
  text += agent;
  int n = NET_SendAllChecked(cd->socketEntry->socket, text.data(), static_cast<int32_t>(text.size()));
  if (n < 0) {
    if (n != NET_TCP_ERROR) n = NET_TCP_ERROR;
    SetError(r, NET_ErrorMessageFor(NET_TCP_ERROR, static_cast<int32_t>(EPIPE)));
    return n;
  }
  cd->pause = true;
  cd->state = 6;
  return 0;
}

int NextUpload(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  if (r->statusCode == 401) {
    cd->state = 4;
    return 0;
  }
  int last = 0;
  while (r->uploadFiles[last]) ++last;
  if (last == 0) {
    cd->state = 4;
    return 0;
  }
  --last;
  char* file = r->uploadFiles[last];
  r->uploadFiles[last] = nullptr;
  const char* slash = strrchr(file, '/');
  std::string base = slash ? slash + 1 : file;
  bool textMode = r->uploadTextModes && r->uploadTextModes[last];
  Data(e)->uploadText = textMode;
  int32_t size = NET_UploadFileSize(file, 0, textMode);
  if (size == -1) {
    SetError(r, NET_ErrorMessageFor(-215, file));
    free(file);
    return -215;
  }
  Post(e->context, "Uploading file %s", base);
  char headers[64];
  snprintf(headers, sizeof headers, "Content-Length: %" PRId32 "\r\n\r\n", size);
  XP_StrReplaceCopy(&r->postHeaders, headers);
  char* target = nullptr;
  if (r->uploadTargets) {
    int t = 0;
    while (r->uploadTargets[t]) ++t;
    if (t > 0) {
      target = r->uploadTargets[t - 1];
      r->uploadTargets[t - 1] = nullptr;
    }
  }
  if (target) {
    free(r->address);
    r->address = target;
  } else {
    std::string a = r->address;
    size_t cut = a.rfind('/');
    a = (cut == std::string::npos ? a : a.substr(0, cut + 1)) + base;
    XP_StrReplaceCopy(&r->address, a.c_str());
  }
  if ((e->format & ~FO_CACHE_AND) != 32) {
    char *shown = nullptr, *user = nullptr, *password = nullptr;
    NET_SplitPublishAddress(r->address, &shown, &user, &password);
    FE_TransferDialogFile(e->context, shown ? shown : r->address);
    free(shown);
    free(user);
    free(password);
  }
  r->method = URL_PUT;
  free(r->postData);
  r->postData = file;
  r->postDataIsFile = 1;
  cd->state = 4;
  return 0;
}

int SendRequest(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  OutputFormat base = e->format & ~FO_CACHE_AND;
  if (base == 3 || e->format == 67) cd->saveHeaders = true;
  if (r->method == URL_POST || r->method == URL_PUT) cd->hasBody = true;
  for (char** field : {&r->windowTarget, &r->redirectAddress, &r->authChallenge, &r->proxyAuthChallenge}) {
    free(*field);
    *field = nullptr;
  }
  char* request = nullptr;
  int32_t length = NET_BuildHTTPRequest(r, e->format, cd->fullRequest, cd->tunnel ? nullptr : cd->proxy, cd->hasBody,
                                        e->context, &request, &cd->authSent, &cd->proxyAuthSent);
  if (request && StartsNoCase(r->address, "https:") && (!cd->proxy || cd->tunnel)) {
    if (cd->hasBody) SUI_FlagSecurePost(cd->socketEntry->socket);
    else if (r->method == URL_HEAD) SUI_FlagSecureHead(cd->socketEntry->socket);
  }
  int n = request ? NET_SendAll(cd->socketEntry->socket, request, length) : NET_OUT_OF_MEMORY;
  const bool sent = request != nullptr;
  free(request);
  if (n == -kWouldBlock) return 1;
  if (n < 0) {
    // A security error (a certificate refused by the handshake the write
    // ran) keeps its sign, so the user reads its own text, as on the read
    // side; system errors come back negated.
    int32_t last = SERR_Get();
    int32_t err = sent && last < 0 && n == last ? last : static_cast<int32_t>(-n);
    SetError(r, NET_ErrorMessageFor(NET_SEND_ERROR, err));
    cd->state = 13;
    return NET_SEND_ERROR;
  }
  DropLineBuffer(cd);
  if (cd->hasBody && r->postData) {
    FE_UnwatchSocket(e->context, cd->socketEntry->socket);
    FE_WatchSocketConnect(e->context, cd->socketEntry->socket);
    e->connectSocket = cd->socketEntry->socket;
    cd->state = 5;
    return 0;
  }
  cd->state = 6;
  // No reply can be there yet: wait for the socket rather than pay a read
  // that would block.
  cd->pause = true;
  PostHost(e->context, "Connect: Host %.256s contacted. Waiting for reply...", r->address);
  return 0;
}

int SendBody(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  // The body must be the bytes the Content-Length counted.
  bool textMode = r->uploadTextModes && cd->uploadText;
  int n = NET_WritePostData(e->context, r, cd->socketEntry->socket, &cd->postWriter, textMode);
  cd->pause = true;
  ViewContext* cx = e->context;
  if (n > 0 && cd->uploadTotal) {
    cd->uploadSent += n;
    if (cx && cx->ops && cx->ops->updateTransferGraph)
      cx->ops->updateTransferGraph(cx, r, cd->uploadSent, n, cd->uploadTotal);
    if (cx && cx->ops && cx->ops->setProgressPercent)
      cx->ops->setProgressPercent(cx, static_cast<int32_t>(int64_t{cd->uploadSent} * 100 / cd->uploadTotal));
  }
  if (n < 0) return n;
  if (n == 0) {
    FE_UnwatchConnect(cx, cd->socketEntry->socket);
    FE_WatchSocketRead(cx, cd->socketEntry->socket);
    e->connectSocket = -1;
    PostHost(cx, "Connect: Host %.256s contacted. Waiting for reply...", r->address);
    cd->state = 6;
    cd->pause = false;
  }
  return 0;
}

bool UnfinishedTunnel(HTTPConnData* cd) { return cd->tunnel && !cd->tunnelReady; }

bool Digit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/d.d ddd" and then no digit: what "%20s %d" reads of it, without
// the scan.
bool UsualStatusLine(const char* line, const char* end, int* code) {
  const char* p = line;
  if (end - p < 12 || memcmp(p, "HTTP/", 5) != 0 || !Digit(p[5]) || p[6] != '.' || !Digit(p[7]) || p[8] != ' ' ||
      !Digit(p[9]) || !Digit(p[10]) || !Digit(p[11]) || (end - p > 12 && Digit(p[12])))
    return false;
  *code = (p[9] - '0') * 100 + (p[10] - '0') * 10 + (p[11] - '0');
  return true;
}

int ReadStatusLine(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  char small[kStatusBlock];
  char* block = BodyBuffer();
  int n = block ? SSOCK_Read(cd->socketEntry->socket, block, kReplyPiece)
                : SSOCK_Read(cd->socketEntry->socket, block = small, kStatusBlock);
  bool closed = n == 0 && cd->lineLength > 0;  // a short reply without LF is all there is
  if (n == 0 && !closed) {
    SetError(r, NET_ErrorMessageFor(-251));
    cd->state = 13;
    return -251;
  }
  if (n < 0) {
    int32_t err = SERR_Get();
    if (err == kWouldBlock || err == EAGAIN) {
      cd->pause = true;
      return 0;
    }
    // A connection broken before any reply byte reads as a communications
    // error, which the loop may retry as a simple request.
    if (cd->lineLength == 0 && (err == EPIPE || err == ECONNRESET || err == ENOTCONN)) {
      SetError(r, NET_ErrorMessageFor(NET_TCP_ERROR, err));
      return NET_TCP_ERROR;
    }
    SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, err));
    return NET_RECEIVE_ERROR;
  }
  if (cd->lineStart > 0) {
    cd->lineLength -= cd->lineStart;
    memmove(cd->lineBuffer, cd->lineBuffer + cd->lineStart, cd->lineLength);
    cd->lineStart = 0;
  }
  const int32_t before = cd->lineLength;
  if (!cd->lineBuffer && gSpareLine && n + 1 <= kSpareLineBytes) {
    cd->lineBuffer = gSpareLine;
    cd->lineCapacity = kSpareLineBytes;
    gSpareLine = nullptr;
  }
  char* grown = cd->lineBuffer;
  if (before + n + 1 > cd->lineCapacity) {
    grown = static_cast<char*>(realloc(cd->lineBuffer, std::max(before + n + 1, before ? 0 : kSpareLineBytes)));
    if (!grown) return NET_OUT_OF_MEMORY;
    cd->lineBuffer = grown;
    cd->lineCapacity = before ? 0 : kSpareLineBytes;
  }
  memcpy(grown + before, block, n);
  cd->lineLength += n;
  grown[cd->lineLength] = '\0';
  const int32_t seen = before + std::min<int32_t>(n, kStatusBlock);
  char* lf = static_cast<char*>(memchr(grown, '\n', seen));
  if (lf) {
    int code = 0;
    if (UsualStatusLine(grown, lf, &code)) {
      cd->fullResponse = true;
    } else {
      std::string line(grown, lf);
      char protocol[21] = {};
      int fields = sscanf(line.c_str(), "%20s %d", protocol, &code);
      cd->fullResponse = fields == 2 || strncmp(protocol, "HTTP/", 5) == 0;
    }
    r->statusCode = code;
    if (cd->fullResponse) cd->lineStart = static_cast<int32_t>(lf - grown) + 1;
  } else if (seen <= kStatusLineLimit && !closed) {
    cd->pause = true;
    return 0;
  } else {
    cd->fullResponse = false;
  }
  cd->statusSeen = true;
  if (StartsNoCase(r->address, "https:") && !r->securityInfo) {
    int level = 0;
    r->securityInfo = SUI_MakeStatusBlob(cd->socketEntry->socket, &level);
    r->securityStatus = level;
  }

  if (!cd->fullResponse) {
    r->statusCode = 0;
    r->contentLength = 0;
    r->fullLength = 0;
    free(r->contentEncoding);
    r->contentEncoding = nullptr;
    free(r->dispositionFileName);
    r->dispositionFileName = nullptr;
    if (!r->contentTypeFixed) {
      char* path = NET_CopyURLParts(r->address, URL_PART_PATH);
      ContentInfo* info = NET_TypeRecordForName(path ? path : "");
      free(path);
      XP_StrReplaceCopy(&r->contentType, info->unknownSuffix || !info->contentType ? "text/html" : info->contentType);
      if (info->contentEncoding) XP_StrReplaceCopy(&r->contentEncoding, info->contentEncoding);
    }
    cd->state = 8;
    return 0;
  }
  int code = r->statusCode;
  if (code != 304 && !UnfinishedTunnel(cd)) ClearForNewResponse(r);
  // Each response grants keep-alive for itself; a grant of an earlier one
  // on this record (a redirect, an earlier upload) says nothing about this.
  if (!UnfinishedTunnel(cd)) r->keepAlive = 0;
  cd->headBytes = 0;
  cd->state = 7;
  switch (code / 100) {
    case 2:
      NET_DropFromCaches(r);
      if ((code == 204 || code == 201) && !cd->saveHeaders && !(r->uploadFiles && r->uploadFiles[0])) {
        cd->state = 13;
        return 3;
      }
      if (cd->partial && r->rangeRequest && code != 206) {
        SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, static_cast<int32_t>(EIO)));
        cd->state = 13;
        return NET_RECEIVE_ERROR;
      }
      break;
    case 3:
      if (!cd->saveHeaders && (code == 301 || code == 302)) cd->redirect = true;
      if (code == 304 && r->lastModified) cd->useCached = true;
      break;
    case 4:
      r->contentTypeFixed = 0;
      if (code == 401 && !cd->saveHeaders) {
        cd->needAuth = true;
        NET_DropFromCaches(r);
      } else if (code == 407 && !cd->saveHeaders) {
        cd->needProxyAuth = true;
      } else {
        r->dontCache = 1;
      }
      break;
    case 5:
      r->dontCache = 1;
      r->contentTypeFixed = 0;
      break;
    default: {
      char text[64];
      snprintf(text, sizeof text, "Unknown status reply from server: %d!", code);
      FE_ShowAlert(e->context, text);
      r->dontCache = 1;
      break;
    }
  }
  return 0;
}

int EndOfHeaders(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  if (r->uploadFiles && r->statusCode / 100 == 2) {
    if (r->uploadFiles[0]) {
      if (r->keepAlive) {
        cd->state = 3;
      } else {
        CloseSocket(e);
        cd->state = 0;
      }
    } else {
      cd->state = 12;
    }
    return 0;
  }
  cd->state = 8;
  return 0;
}

int ReadHeaders(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  char* line = nullptr;
  bool pause = true;
  int n = 1;
  char* buffer = cd->lineBuffer;
  char* lf =
      buffer ? static_cast<char*>(memchr(buffer + cd->lineStart, '\n', cd->lineLength - cd->lineStart)) : nullptr;
  if (lf) {
    // A line already read: taken where it lies, as the line reader would
    // give it.
    line = buffer + cd->lineStart;
    *lf = '\0';
    if (lf > line && lf[-1] == '\r') lf[-1] = '\0';
    cd->lineStart = static_cast<int32_t>(lf - buffer) + 1;
  } else {
    if (cd->lineStart > 0) {
      cd->lineLength -= cd->lineStart;
      memmove(buffer, buffer + cd->lineStart, cd->lineLength);
      cd->lineStart = 0;
    }
    // The line reader sizes the buffer itself.
    n = NET_ReadServerLine(cd->socketEntry->socket, &line, &cd->lineBuffer, &cd->lineLength, &pause);
    cd->lineCapacity = 0;
  }
  if (n < 0) {
    SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, static_cast<int32_t>(-n)));
    return NET_RECEIVE_ERROR;
  }
  if (!line) {
    if (n != 0) {
      cd->pause = pause;
      return 0;
    }
    if (cd->useCached) {
      ClearForNewResponse(r);
      r->lastModified = 0;
      cd->state = 12;
      return NET_NOT_MODIFIED;
    }
    if (UnfinishedTunnel(cd)) {
      cd->tunnelReady = true;
      cd->state = NextAfterConnect(cd, r);
      return 0;
    }
    return EndOfHeaders(e);
  }
  // A head that never ends would fill the record's header arrays without
  // bound.
  cd->headBytes += static_cast<int32_t>(strlen(line)) + 1;
  if (cd->headBytes > kMaxServerReply) {
    SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, static_cast<int32_t>(EIO)));
    return NET_RECEIVE_ERROR;
  }
  if (cd->saveHeaders) {
    XP_StrAppendCopy(&cd->savedHeaders, line);
    XP_StrAppendCopy(&cd->savedHeaders, "\r\n");
  }
  if (!*line || *line == '\r') {
    if (UnfinishedTunnel(cd)) {
      if (r->statusCode == 200) {
        int s = cd->socketEntry->socket;
        if (SSOCK_SetOption(s, SSOCK_OPT_SECURITY, 1) < 0 || SSOCK_RestartHandshake(s, 0) < 0 ||
            SUI_AttachSocketToContext(s, r->address, e->context) < 0) {
          int32_t err = SERR_Get();
          SetError(r, NET_ErrorMessageFor(err < 0 ? err : NET_CONNECT_FAILED, err));
          return err < 0 ? err : -err;
        }
        cd->tunnelReady = true;
        cd->state = NextAfterConnect(cd, r);
        return 0;
      }
      cd->state = 8;
      return 0;
    }
    return EndOfHeaders(e);
  }
  char* colon = strchr(line, ':');
  NET_ApplyHeaderLine(e->format, e->context, r, line, colon ? colon + 1 : nullptr);
  return 1;
}

bool HasHeader(const URLRecord* r, const char* name) {
  for (int32_t i = 0; i < r->headerCount; ++i)
    if (r->headerNames[i] && strcasecmp(r->headerNames[i], name) == 0) return true;
  return false;
}

bool SameHost(const char* a, const char* b) {
  std::string ha = HostPart(a), hb = HostPart(b);
  for (std::string* h : {&ha, &hb}) {
    size_t colon = h->find(':');
    if (colon != std::string::npos) h->erase(colon);
  }
  return strcasecmp(ha.c_str(), hb.c_str()) == 0;
}

int Redirect(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  GH_RecordVisit(r);
  if (r->sameHostRedirectOnly && !SameHost(r->address, r->redirectAddress)) {
    free(r->redirectAddress);
    r->redirectAddress = nullptr;
    SetError(r, NET_ErrorMessageFor(-335));
    return -335;
  }
  if (++gRedirects[r] > kMaxRedirects) {
    SetError(r, NET_ErrorMessageFor(NET_GENERIC_ERROR));
    return NET_GENERIC_ERROR;
  }
  // Credentials belong to the host they were given for.
  if (!SameHost(r->address, r->redirectAddress)) {
    free(r->userName);
    r->userName = nullptr;
    free(r->password);
    r->password = nullptr;
  }
  // A data: document's origin is not its address: it is of the server that
  // sent the load there, not of the page that asked.
  if (NET_SchemeKind(r->redirectAddress) == URL_DATA) {
    char* origin = strdup(r->address);
    if (!origin) return NET_OUT_OF_MEMORY;
    free(r->originAddress);
    r->originAddress = origin;
  }
  free(r->address);
  r->address = r->redirectAddress;
  r->redirectAddress = nullptr;
  NET_RequeueUploadFile(e);
  free(r->postData);
  r->postData = nullptr;
  r->postDataLength = 0;
  free(r->postHeaders);
  r->postHeaders = nullptr;
  r->method = URL_GET;
  cd->hasBody = false;
  ClearForNewResponse(r);
  r->lastModified = 0;
  r->addressRewritten = 1;
  return NET_REDIRECTED;
}

int BeginBody(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  ViewContext* cx = e->context;
  cd->expectedLength = r->rangeEnd ? r->rangeEnd - r->rangeStart + 1 : r->contentLength;
  if (r->contentLengthBad && !r->rangeEnd) {
    SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, EPROTO));
    cd->state = 13;
    return NET_RECEIVE_ERROR;
  }
  bool retry = false;
  if (cd->needAuth) {
    retry = NET_AskForAuthorization(cx, r, r->authChallenge, r->protectionTemplate, cd->authSent) == 4;
  } else if (cd->needProxyAuth) {
    retry = NET_AskForProxyAuthorization(cx, cd->proxy, r->proxyAuthChallenge, cd->proxyAuthSent);
  }
  if (retry) {
    CloseSocket(e);
    cd->fullRequest = true;
    cd->needAuth = cd->needProxyAuth = false;
    r->lastModified = 0;
    cd->statusSeen = false;
    DropLineBuffer(cd);
    free(cd->savedHeaders);
    cd->savedHeaders = nullptr;
    cd->state = 0;
    return 0;
  }
  // A HEAD has no body; it still answers a challenge first.
  if (r->method == URL_HEAD) {
    cd->state = 12;
    return 0;
  }
  if (cd->useCached) {
    if (!cd->partial) {
      ClearForNewResponse(r);
      // A restart that finds no cached copy then asks for the whole
      // document instead of another 304.
      r->lastModified = 0;
      cd->state = 12;
      return NET_NOT_MODIFIED;
    }
    r->contentLength = r->fullLength;
  }
  if (cd->needAuth || cd->needProxyAuth) r->dontCache = 1;
  if (cd->redirect && r->redirectAddress && strcmp(r->redirectAddress, r->address) != 0) return Redirect(e);
  if (!r->contentType || !*r->contentType) XP_StrReplaceCopy(&r->contentType, "text/html");
  if (!cd->stream) {
    FE_UnwatchSocket(cx, cd->socketEntry->socket);
    if (r->uploadFiles) {
      free(r->postData);
      r->postData = nullptr;
    }
    cd->stream = NET_ConverterStreamFor(e->format, r, cx);
    if (!cd->stream) {
      SetError(r, NET_ErrorMessageFor(NET_NO_DATA_CONVERTER));
      return NET_NO_DATA_CONVERTER;
    }
    FE_WatchSocketRead(cx, cd->socketEntry->socket);
    if (r->uploadFiles) {
      static const char kUploadError[] = "<h2>Error uploading files</h2><b>The server responded:<b><hr><p>\n";
      cd->stream->putBlock(cd->stream->data, kUploadError, sizeof kUploadError - 1);
    }
  } else if (StartsNoCase(r->contentType, "multipart")) {
    cd->state = 7;
    return 0;
  }
  if (cd->useCached && cd->partial) {
    cd->state = 9;
    return 0;
  }
  if (cx && cx->ops && cx->ops->beginTransferGraph) cx->ops->beginTransferGraph(cx, r, cd->expectedLength);
  cd->graphStarted = true;
  cd->state = 11;
  if (cd->saveHeaders && cd->savedHeaders)
    cd->stream->putBlock(cd->stream->data, cd->savedHeaders, static_cast<int32_t>(strlen(cd->savedHeaders)));
  PostHost(cx, "Transferring data from %.256s", r->address);
  int status = 0;
  int64_t early = cd->lineLength - cd->lineStart;
  // A length of 0 the server gave: nothing more comes, and a kept connection
  // would be read until the server closed it, to end as that close would.
  const bool givenEmpty = cd->expectedLength == 0 && !r->rangeEnd && HasHeader(r, "Content-Length");
  if (givenEmpty) early = 0;
  // Bytes past the announced length belong to no document.
  if (cd->expectedLength > 0) early = std::min<int64_t>(early, std::max<int64_t>(cd->expectedLength - e->bytesRead, 0));
  if (early > 0) {
    // The bytes that came with the head go in pieces the stream has room
    // for, as body reads do; a stream with no room takes them whole.
    const char* at = cd->lineBuffer + cd->lineStart;
    while (early > 0 && status >= 0 && !e->stopPending) {
      unsigned ready = cd->stream->isWriteReady(cd->stream->data);
      int32_t piece = static_cast<int32_t>(ready > 0 && ready < early ? ready : early);
      status = cd->stream->putBlock(cd->stream->data, at, piece);
      e->bytesRead += piece;
      GraphUpdate(e, piece);
      at += piece;
      early -= piece;
    }
    cd->dataWritten = true;
  }
  DropLineBuffer(cd);
  if (status < 0) return status;
  if (cd->expectedLength > 0 && e->bytesRead >= cd->expectedLength) {
    cd->state = 12;
    return 1;
  }
  if (givenEmpty && !cd->dataWritten) {
    SetError(r, NET_ErrorMessageFor(-251));
    cd->state = 13;
    return -251;
  }
  return 0;
}

int OpenCachedPart(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  cd->cachedFile = r->cacheFileName ? fopen(r->cacheFileName, "rb") : nullptr;
  if (!cd->cachedFile) {
    SetError(r, NET_ErrorMessageFor(-223, r->cacheFileName ? r->cacheFileName : ""));
    return -223;
  }
  FE_UnwatchSocket(e->context, cd->socketEntry->socket);
  e->socket = fileno(cd->cachedFile);
  FE_WatchFileRead(e->context, e->socket);
  e->localSource = 1;
  cd->state = 10;
  return 0;
}

int ReadCachedPart(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  unsigned ready = cd->stream->isWriteReady(cd->stream->data);
  int32_t want = std::min<int64_t>(ready, NET_ReadBufferSize());
  if (want <= 0) {
    cd->pause = true;
    return 0;
  }
  size_t n = fread(NET_ReadBuffer(), 1, want, cd->cachedFile);
  if (n > 0) {
    int s = cd->stream->putBlock(cd->stream->data, NET_ReadBuffer(), static_cast<int32_t>(n));
    cd->dataWritten = true;
    cd->pause = true;
    return s < 0 ? s : 0;
  }
  if (ferror(cd->cachedFile)) {
    SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, static_cast<int32_t>(EIO)));
    return NET_RECEIVE_ERROR;
  }
  FE_UnwatchFile(e->context, e->socket);
  fclose(cd->cachedFile);
  cd->cachedFile = nullptr;
  e->localSource = 0;
  e->socket = cd->socketEntry->socket;
  static thread_local char range[48];
  snprintf(range, sizeof range, "bytes=%" PRId32 "-", cd->cachedBytes);
  r->rangeRequest = range;
  r->lastModified = 0;
  cd->statusSeen = false;
  cd->cachedPartDone = true;
  cd->useCached = false;
  if (r->keepAlive) {
    FE_WatchSocketRead(e->context, e->socket);
    cd->socketEntry->reused = true;
    cd->state = 4;
  } else {
    CloseSocket(e);
    cd->state = 0;
  }
  return 0;
}

// A stream that takes nothing now is asked again after a pause: its socket
// stays readable meanwhile, so watching it would wake the loop over and over.
// The load is unwatched and passed over by polls until the timer fires.
constexpr uint32_t kStreamRetryMs = 10;

void ResumeBody(void* closure) {
  auto* e = static_cast<ConnectionEntry*>(closure);
  HTTPConnData* cd = Data(e);
  cd->readyTimer = 0;
  e->parked = 0;
  if (cd->socketEntry && cd->socketEntry->socket >= 0) FE_WatchSocketRead(e->context, cd->socketEntry->socket);
}

void WaitForStream(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  cd->pause = true;
  if (cd->readyTimer || !cd->socketEntry || cd->socketEntry->socket < 0) return;
  // Without a timer the load stays watched and is asked every turn.
  cd->readyTimer = FE_TimerAdd(ResumeBody, e, kStreamRetryMs);
  if (!cd->readyTimer) return;
  FE_UnwatchSocket(e->context, cd->socketEntry->socket);
  e->parked = 1;
}

void CancelStreamWait(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  if (!cd->readyTimer) return;
  FE_TimerRemove(cd->readyTimer);
  cd->readyTimer = 0;
  e->parked = 0;
}

// A body that comes faster than the loop turns (a read that fills a whole
// piece, or a mebibyte within 10 ms) is read in bulk: the socket gets a
// receive buffer of its own and wakes the loop only once a mebibyte has
// gathered, or the rest of the body when less is due, so that the loop turns
// about once a mebibyte instead of for every segment; a wake-up on a loaded
// machine waits for a CPU. A server that then stays quiet for 100 ms is
// heard at each arrival again. Secure sockets keep reading as they come:
// what their layer holds decoded is not in the socket's count.
constexpr int64_t kBulkPaceBytes = 1 << 20;
constexpr int64_t kBulkPaceMicros = 10000;
constexpr int32_t kBulkWakeBytes = 1 << 20;
constexpr int kBulkReceiveBuffer = 4 << 20;
constexpr uint32_t kBulkQuietMs = 100;

int64_t MonotonicMicros() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

void SetWakeMark(HTTPConnData* cd, int32_t mark) {
  if (mark == cd->wakeMark || !cd->socketEntry || cd->socketEntry->socket < 0) return;
  if (SSOCK_SetSockOpt(cd->socketEntry->socket, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0) cd->wakeMark = mark;
}

void EnterBulk(HTTPConnData* cd) {
  int socket = cd->socketEntry->socket;
  // The buffer first: without a size of its own the system clamps the
  // window to the wake-up mark. It may grant less than asked; a mark near
  // the buffer's size would leave the sender waiting on a full window while
  // the loop sleeps, so the mark stays at a quarter of what was granted.
  int size = kBulkReceiveBuffer;
  SSOCK_SetSockOpt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int granted = 0;
  socklen_t length = sizeof granted;
  if (SSOCK_GetSockOpt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0 || granted <= 0) return;
  cd->bulkMark = std::min(kBulkWakeBytes, granted / 4);
  if (cd->bulkMark <= 1) cd->bulkMark = 0;
}

// Called for each read outside bulk reading.
void NotePace(HTTPConnData* cd, int n, int32_t want) {
  if (cd->socketEntry->secure) return;
  const int64_t now = MonotonicMicros();
  if (cd->paceBytes == 0 || now - cd->paceStart > kBulkPaceMicros) {
    cd->paceStart = now;
    cd->paceBytes = 0;
  }
  cd->paceBytes += n;
  if ((n == want && n == kBodyPiece) || cd->paceBytes >= kBulkPaceBytes) {
    cd->paceBytes = 0;
    EnterBulk(cd);
  }
}

void QuietServer(void* closure) {
  HTTPConnData* cd = Data(static_cast<ConnectionEntry*>(closure));
  cd->bulkTimer = 0;
  cd->bulkMark = 0;
  SetWakeMark(cd, 1);
}

void StopBulkTimer(HTTPConnData* cd) {
  if (cd->bulkTimer) FE_TimerRemove(cd->bulkTimer);
  cd->bulkTimer = 0;
}

// Before the load waits for its socket: the mark for the next wake-up, and
// the quiet time pushed back.
void BeforeBodyWait(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  if (!cd->bulkMark || cd->state != 11) return;
  int64_t due = cd->expectedLength > 0 ? cd->expectedLength - e->bytesRead : cd->bulkMark;
  SetWakeMark(cd, static_cast<int32_t>(std::clamp<int64_t>(due, 1, cd->bulkMark)));
  StopBulkTimer(cd);
  cd->bulkTimer = FE_TimerAdd(QuietServer, e, kBulkQuietMs);
}

// The system holds back the acknowledgement of what it got for a while,
// the more so on a kept connection; a sender whose window or congestion
// budget is spent then stands idle for tens of milliseconds (a fresh window
// on loopback is a single segment). Asked once the socket is drained: the
// flag lapses at the system's next choice, so it is asked at every wait.
void AcknowledgeNow(HTTPConnData* cd) {
  int on = 1;
  SSOCK_SetSockOpt(cd->socketEntry->socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// A kept socket wakes for the next reply's first byte again.
void EndBulk(HTTPConnData* cd) {
  StopBulkTimer(cd);
  cd->bulkMark = 0;
  if (cd->wakeMark > 1) SetWakeMark(cd, 1);
  cd->paceBytes = 0;
}

int ReadBody(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  char* buffer = BodyBuffer();
  int32_t piece = buffer ? kBodyPiece : NET_ReadBufferSize();
  if (!buffer) buffer = NET_ReadBuffer();
  int64_t served = 0;
  int n;
  for (;;) {
    unsigned ready = cd->stream->isWriteReady(cd->stream->data);
    if (ready == 0) {
      WaitForStream(e);
      return 0;
    }
    int32_t want = static_cast<int32_t>(std::min<int64_t>(ready, piece));
    if (cd->expectedLength > 0) want = static_cast<int32_t>(std::min<int64_t>(want, cd->expectedLength - e->bytesRead));
    if (want <= 0) want = 1;
    n = SSOCK_Read(cd->socketEntry->socket, buffer, want);
    if (n <= 0) break;
    if (!cd->bulkMark) NotePace(cd, n, want);
    e->bytesRead += n;
    GraphUpdate(e, n);
    int s = cd->stream->putBlock(cd->stream->data, buffer, n);
    cd->dataWritten = true;
    cd->pause = true;
    if (s < 0) return s;
    if (cd->expectedLength > 0 && e->bytesRead >= cd->expectedLength) {
      cd->pause = false;  // nothing more comes: end now
      cd->state = 12;
      return 1;
    }
    served += n;
    // A stop asked for by the stream is carried out when this turn ends.
    if (served >= kBodyTurnBudget || e->stopPending || !cd->socketEntry || cd->state != 11) {
      if (cd->socketEntry) BeforeBodyWait(e);
      return 0;
    }
  }
  if (n < 0) {
    int32_t err = SERR_Get();
    if (err == kWouldBlock || err == EAGAIN) {
      cd->pause = true;
      AcknowledgeNow(cd);
      BeforeBodyWait(e);
      return 0;
    }
    SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, err));
    return NET_RECEIVE_ERROR;
  }
  if (!cd->dataWritten) {
    SetError(r, NET_ErrorMessageFor(-251));
    cd->state = 13;
    return -251;
  }
  // The server closed: nothing more comes on this socket. A body shorter
  // than its length is a transfer cut short, not a document.
  r->keepAlive = 0;
  if (cd->expectedLength > 0 && e->bytesRead < cd->expectedLength) {
    SetError(r, NET_ErrorMessageFor(NET_RECEIVE_ERROR, ECONNRESET));
    cd->state = 13;
    return NET_RECEIVE_ERROR;
  }
  cd->state = 12;
  return 1;
}

int Done(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  URLRecord* r = e->record;
  HTTPKeptSocket* k = cd->socketEntry;
  EndBulk(cd);
  if (k && k->socket >= 0) {
    FE_UnwatchSocket(e->context, k->socket);
    NET_AddOpenConnections(-1);
    if (r->keepAlive && !cd->tunnel) {
      k->inUse = false;
    } else {
      RemoveKept(k);
      FreeKept(k);
      cd->socketEntry = nullptr;
    }
  } else if (k) {
    RemoveKept(k);
    FreeKept(k);
    cd->socketEntry = nullptr;
  }
  e->socket = -1;
  e->connectSocket = -1;
  DropStream(cd, 0, true);
  cd->state = 14;
  return 0;
}

int Failed(ConnectionEntry* e) {
  CancelStreamWait(e);
  HTTPConnData* cd = Data(e);
  EndBulk(cd);
  URLRecord* r = e->record;
  HTTPKeptSocket* k = cd->socketEntry;
  if (k && k->socket >= 0) CloseSocket(e);
  e->socket = -1;
  e->connectSocket = -1;
  if (cd->cachedFile) {
    fclose(cd->cachedFile);
    cd->cachedFile = nullptr;
  }
  if (k && k->reused && !cd->statusSeen && e->status != NET_INTERRUPTED) {
    // A kept socket the server had closed: send again on a fresh one.
    if (!cd->cachedPartDone) DropStream(cd, e->status, false);
    SetError(r, nullptr);
    cd->state = 0;
    cd->statusSeen = false;
    k->reused = false;
    NET_RequeueUploadFile(e);
    return 0;
  }
  cd->state = 14;
  DropStream(cd, e->status, false);
  if (k) {
    RemoveKept(k);
    FreeKept(k);
    cd->socketEntry = nullptr;
  }
  return e->status;
}

int End(ConnectionEntry* e) {
  CancelStreamWait(e);
  HTTPConnData* cd = Data(e);
  StopBulkTimer(cd);
  URLRecord* r = e->record;
  ViewContext* cx = e->context;
  if (cd->editorDialog) {
    bool stored = (r->statusCode == 204 || r->statusCode == 201) && e->status >= 0;
    FE_CloseTransferDialog(cx, stored ? 0 : 13, r->postData);
    cd->editorDialog = false;
  }
  if (r->uploadFiles) {
    free(r->postData);
    r->postData = nullptr;
  }
  if (cd->graphStarted && cx && cx->ops && cx->ops->endTransferGraph)
    cx->ops->endTransferGraph(cx, r, cd->expectedLength, e->bytesRead);
  if (e->status != NET_REDIRECTED) gRedirects.erase(r);
  if (cd->socketEntry && cd->socketEntry->inUse && cd->socketEntry->socket < 0) {
    RemoveKept(cd->socketEntry);
    FreeKept(cd->socketEntry);
  }
  DropStream(cd, e->status < 0 ? e->status : NET_INTERRUPTED, false);
  NET_FreePostWriteState(cd->postWriter);
  DropLineBuffer(cd);
  free(cd->savedHeaders);
  free(cd->guessedHost);
  NET_FreeConnectAttempt(cd->connectAttempt);
  free(cd);
  e->protocolData = nullptr;
  return -1;
}

// A server that breaks the connection on a full request without a body may
// predate HTTP/1.0: ask once more with the bare request line. A kept socket
// the server had closed is state 13's to retry, and a proxy that broke the
// tunnel is no old server.
bool SimpleRetry(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  if (e->status != NET_TCP_ERROR || !cd->fullRequest || cd->hasBody || cd->statusSeen) return false;
  if (UnfinishedTunnel(cd)) return false;
  return !(cd->socketEntry && cd->socketEntry->reused);
}

using StateRoutine = int (*)(ConnectionEntry*);
const StateRoutine kStates[15] = {BeginConnect,   FinishConnect,  SendConnect, NextUpload, SendRequest,
                                  SendBody,       ReadStatusLine, ReadHeaders, BeginBody,  OpenCachedPart,
                                  ReadCachedPart, ReadBody,       Done,        Failed,     End};

const NetProtocolModule kModule = {NET_HTTPLoad, NET_HTTPProcess, NET_HTTPInterrupt, NET_HTTPCleanup};

}  // namespace

int NET_HTTPLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  auto* cd = static_cast<HTTPConnData*>(calloc(1, sizeof(HTTPConnData)));
  if (!cd) {
    SetError(r, NET_ErrorMessageFor(NET_OUT_OF_MEMORY));
    e->status = NET_OUT_OF_MEMORY;
    return -1;
  }
  if (!NET_ReadBuffer()) NET_SetReadBufferSize(0);
  cd->proxy = e->proxyHost;
  cd->proxyList = e->proxyAnswer;
  cd->fullRequest = cd->fullResponse = true;
  if (r->contentLength < r->fullLength) {
    cd->partial = true;
    cd->cachedBytes = r->contentLength;
  }
  std::string key = cd->proxy ? cd->proxy : HostPart(r->address);
  bool secure = StartsNoCase(r->address, "https:");
  if (key.empty()) {
    free(cd);
    SetError(r, NET_ErrorMessageFor(NET_OUT_OF_MEMORY));
    e->status = NET_OUT_OF_MEMORY;
    return -1;
  }
  e->protocolData = cd;
  ViewContext* cx = e->context;
  if (r->uploadFiles) {
    size_t n = strlen(r->address);
    if (!n || r->address[n - 1] != '/') XP_StrAppendCopy(&r->address, "/");
    for (int i = 0; r->uploadFiles[i]; ++i) {
      int32_t size = NET_UploadFileSize(r->uploadFiles[i], 0, r->uploadTextModes && r->uploadTextModes[i]);
      if (size > 0) cd->uploadTotal += size;
    }
    if (cx && cx->ops && cx->ops->beginTransferGraph) cx->ops->beginTransferGraph(cx, r, cd->uploadTotal);
    cd->graphStarted = true;
    OutputFormat base = e->format & ~FO_CACHE_AND;
    if (base != 14 && base != 32) {
      int32_t files = 0;
      while (r->uploadFiles[files]) ++files;
      FE_OpenTransferDialog(cx, files, 1);
      cd->editorDialog = true;
    }
  }
  if (!gKept) gKept = new std::vector<HTTPKeptSocket*>();
  HTTPKeptSocket* match = nullptr;
  for (auto it = gKept->begin(); it != gKept->end(); ++it) {
    HTTPKeptSocket* k = *it;
    if (!k->inUse && k->secure == secure && key == k->host) {
      match = k;
      gKept->erase(it);
      gKept->push_back(k);
      break;
    }
  }
  if (match) {
    FE_WatchSocketRead(cx, match->socket);
    e->socket = match->socket;
    match->reused = true;
    match->inUse = true;
    cd->socketEntry = match;
    if (secure && cd->proxy) cd->tunnel = true;
    cd->state = NextAfterConnect(cd, r);
    NET_AddOpenConnections(1);
  } else {
    auto* k = static_cast<HTTPKeptSocket*>(calloc(1, sizeof(HTTPKeptSocket)));
    if (!k || !(k->host = strdup(key.c_str()))) {
      free(k);
      free(cd);
      e->protocolData = nullptr;
      SetError(r, NET_ErrorMessageFor(NET_OUT_OF_MEMORY));
      e->status = NET_OUT_OF_MEMORY;
      return -1;
    }
    k->socket = -1;
    k->inUse = true;
    k->secure = secure;
    gKept->push_back(k);
    cd->socketEntry = k;
    TrimKept();
    cd->state = 0;
  }
  return NET_HTTPProcess(e);
}

int NET_HTTPProcess(ConnectionEntry* e) {
  HTTPConnData* cd = Data(e);
  if (!cd) return -1;
  cd->pause = false;
  for (;;) {
    int state = cd->state;
    if (state < 0 || state > 14) state = cd->state = 13;
    int status = kStates[state](e);
    if (state == 14) return -1;
    if (state != 12) e->status = NET_PassStatus(status);
    if (e->status < 0 && e->status != NET_NOT_MODIFIED && state != 13) {
      if (e->status == -437) {
        e->status = 1;
        cd->state = 12;
      } else if (SimpleRetry(e)) {
        NET_PostProgressText(e->context, "Connect: Trying again (HTTP 0.9)...");
        CloseSocket(e);
        DropStream(cd, e->status, false);
        SetError(e->record, nullptr);
        cd->fullRequest = false;
        cd->state = 0;
      } else {
        cd->state = 13;
      }
      cd->pause = false;
    }
    if (cd->pause) return 0;
  }
}

void NET_HTTPInterrupt(ConnectionEntry* e, bool writeNotice) {
  HTTPConnData* cd = Data(e);
  if (!cd) {
    e->status = NET_INTERRUPTED;
    return;
  }
  URLRecord* r = e->record;
  if (cd->state == 11 && r->contentType && strcasecmp(r->contentType, "text/html") == 0) {
    if (writeNotice && cd->stream) {
      char notice[128];
      snprintf(notice, sizeof notice, ">\n<HR><H3>Transfer interrupted!</H3>\n");
      cd->stream->putBlock(cd->stream->data, notice, static_cast<int32_t>(strlen(notice)));
    }
    CloseSocket(e);
    if (cd->socketEntry) {
      RemoveKept(cd->socketEntry);
      FreeKept(cd->socketEntry);
      cd->socketEntry = nullptr;
    }
    DropStream(cd, NET_INTERRUPTED, false);
    r->lastModified = 0;
    e->status = 1;
    cd->state = 14;
  } else {
    e->status = NET_INTERRUPTED;
    cd->state = 13;
  }
  NET_HTTPProcess(e);
}

void NET_HTTPCleanup() {}

void NET_RequeueUploadFile(ConnectionEntry* e) {
  URLRecord* r = e->record;
  if (!r->uploadFiles || !r->postData || !r->postDataIsFile) return;
  int n = 0;
  while (r->uploadFiles[n]) ++n;
  auto** grown = static_cast<char**>(realloc(r->uploadFiles, (n + 2) * sizeof(char*)));
  if (!grown) return;
  r->uploadFiles = grown;
  grown[n] = strdup(r->postData);
  grown[n + 1] = nullptr;
  if (r->uploadTargets) {
    int t = 0;
    while (r->uploadTargets[t]) ++t;
    auto** targets = static_cast<char**>(realloc(r->uploadTargets, (t + 2) * sizeof(char*)));
    if (!targets) return;
    r->uploadTargets = targets;
    targets[t] = strdup(r->address);
    targets[t + 1] = nullptr;
  }
}

void NET_RegisterHTTPModule() {
  NET_SetProtocolModule(URL_HTTP, &kModule);
  NET_SetProtocolModule(URL_HTTPS, &kModule);
}

int32_t NET_HTTPKeptSocketCount() { return gKept ? static_cast<int32_t>(gKept->size()) : 0; }
const char* NET_HTTPKeptSocketHost(int32_t i) {
  return gKept && i >= 0 && i < NET_HTTPKeptSocketCount() ? (*gKept)[i]->host : nullptr;
}
int NET_HTTPKeptSocket(int32_t i) {
  return gKept && i >= 0 && i < NET_HTTPKeptSocketCount() ? (*gKept)[i]->socket : -1;
}

void NET_HTTPCloseIdleSockets() {
  if (!gKept) return;
  for (auto it = gKept->begin(); it != gKept->end();) {
    if ((*it)->inUse) {
      ++it;
      continue;
    }
    FreeKept(*it);
    it = gKept->erase(it);
  }
}

void NET_SetSparedSocketDomain(const char* suffix) { gSparedDomain = suffix ? suffix : ""; }
