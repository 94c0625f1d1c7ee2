// The NNTP client. The cache owns every NntpControlConn; a load borrows one
// (busy) from NET_NewsLoad to NNTP_DONE, NNTP_DONE_ERROR or NNTP_ERROR, and
// frees its own NntpConnState in NNTP_FREE. Cache keys are host[:port] only:
// userinfo of an address never reaches the cache, the log or a command.
// Text from addresses that would go into a command (groups, ids, queries)
// is checked when the address is parsed: a line break, a NUL escape or more
// than the command's room refuses the load with -209.
#include "mail/protocols/nntp.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "mail/protocols/mpconnect.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/mpwire.h"
#include "mail/protocols/nntpint.h"
#include "mail/protocols/pop3.h"
#include "mail/store/msgaddr.h"
#include "net/netauth.h"
#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/netheader.h"
#include "net/nethelpers.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/rtlog.h"
#include "runtime/viewcontext.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

namespace nntp {

NewsGlobals g;
RtLogModule g_log = {"NNTP", 0, -1};

NntpConnState* State(ConnectionEntry* e) { return static_cast<NntpConnState*>(e->protocolData); }
int32_t Now() { return static_cast<int32_t>(time(nullptr)); }

// The vector is made on first use and deleted by NET_CleanupNews once it is empty, so g.cache may
// be null between loads.
std::vector<NntpControlConn*>& Cache() {
  if (!g.cache) g.cache = new std::vector<NntpControlConn*>();
  return *g.cache;
}

// The volatile pointer keeps the compiler from dropping the writes as dead stores before the free.
// Wiping stops at the first NUL, so this suits texts, not raw buffers.
void WipeFree(char* s) {
  if (!s) return;
  volatile char* p = s;
  while (*p) *p++ = 0;
  free(s);
}

// Takes ownership of text and frees the message it replaces. A null text leaves the earlier
// message in place.
void SetError(ConnectionEntry* e, char* text) {
  if (!text) return;
  free(e->record->errorText);
  e->record->errorText = text;
}

void SetReplyError(ConnectionEntry* e, int code) {
  NntpConnState* cd = State(e);
  SetError(e, NET_ErrorMessageFor(code, cd->reply_text ? cd->reply_text : ""));
}

bool Safe(const char* text, size_t room) { return text && strlen(text) <= room && !strpbrk(text, "\r\n"); }

int32_t ReadInt(const char* name, int32_t fallback) {
  int32_t v = fallback;
  return PREF_ReadInt(name, &v) < 0 ? fallback : v;
}

// Sends the command buffer (or the given text) and waits for its reply.
int SendText(ConnectionEntry* e, const char* text, int32_t afterReply, const char* logged = nullptr) {
  NntpConnState* cd = State(e);
  PR_LOG(g_log, RT_LOG_DEBUG, ("Sending: %s", logged ? logged : text));
  int n = NET_SendAll(e->socket, text, static_cast<int32_t>(strlen(text)));
  if (n < 0) {
    SetError(e, NET_ErrorMessageFor(kErrSend, -n));
    return kErrSend;
  }
  // Replies are read in one shared state, NNTP_READ_REPLY, which then moves on to the state kept
  // here. The pause makes NET_ProcessNews return to its caller instead of reading before the
  // server can have answered.
  cd->state_after_reply = afterReply;
  cd->next_state = NNTP_READ_REPLY;
  cd->pause_for_read = true;
  return 0;
}

// The command itself goes to the debug log, so a command that holds a password must not pass
// through here; SendAuthPass calls SendText with a substitute log text.
int SendCommand(ConnectionEntry* e, const std::string& command, int32_t afterReply) {
  std::string line = command + "\r\n";
  return SendText(e, line.c_str(), afterReply, command.c_str());
}

// One raw line: 1 with *line, 0 to wait, or a negative status (end of
// stream sets -217 and the error state).
int ReadRaw(ConnectionEntry* e, char** line) {
  NntpConnState* cd = State(e);
  bool pause = true;
  *line = nullptr;
  // The result has three meanings when no line came back: negative is a receive error, zero is the
  // end of the stream, and a positive value means that the line is still incomplete and the load
  // has to wait.
  int rc = NET_ReadServerLine(e->socket, line, &cd->line_buffer, &cd->line_fill, &pause);
  if (rc < 0) {
    SetError(e, NET_ErrorMessageFor(kErrReceive, -rc));
    return kErrReceive;
  }
  if (*line) {
    if (cd->graph_started && e->context && e->context->ops && e->context->ops->updateTransferGraph)
      e->context->ops->updateTransferGraph(e->context, e->record, e->bytesRead, 0, cd->progress_total);
    return 1;
  }
  if (rc == 0) {
    SetError(e, NET_ErrorMessageFor(kErrServer));
    cd->next_state = NNTP_ERROR;
    return kErrServer;
  }
  cd->pause_for_read = pause;
  return 0;
}

// One line of multi-line data, dot-unstuffed: 1 with *line, 2 at ".", 0 to
// wait, or a negative status.
int ReadData(ConnectionEntry* e, char** line) {
  int r = ReadRaw(e, line);
  if (r != 1) return r;
  // The reader hands out lines without their line end, so two bytes are added for CR LF.
  e->bytesRead += static_cast<int32_t>(strlen(*line)) + 2;
  // The end mark is tested before unstuffing. A data line that is a single dot arrives as ".." and
  // becomes "." only below, so it is not taken for the end.
  if (strcmp(*line, ".") == 0) return 2;
  if ((*line)[0] == '.' && (*line)[1] == '.') ++*line;
  return 1;
}

void Progress(ConnectionEntry* e, const char* text) { NET_PostProgressText(e->context, text); }

// Clears the pointer after freeing, which makes a second call harmless: NNTP_DONE completes the
// stream, and the later call in FreeState with ok false then finds nothing to abort.
void CloseStream(NntpConnState* cd, bool ok, int status) {
  if (!cd->stream) return;
  if (ok) cd->stream->complete(cd->stream->data);
  else cd->stream->abort(cd->stream->data, status);
  free(cd->stream);
  cd->stream = nullptr;
}

// Without a stream the text is dropped and counts as written. Positive results of putBlock are
// turned into 0, so callers need to test for negative values only.
int PutStream(NntpConnState* cd, const std::string& text) {
  if (!cd->stream) return 0;
  int s = cd->stream->putBlock(cd->stream->data, text.data(), static_cast<int32_t>(text.size()));
  return s < 0 ? s : 0;
}

bool OpenStream(ConnectionEntry* e, const char* type) {
  free(e->record->contentType);
  e->record->contentType = strdup(type);
  NntpConnState* cd = State(e);
  // An article shown to the user gets its display hooks (64 is the
  // also-cache bit).
  if ((e->format & ~64) == 1 && strcmp(type, "message/rfc822") == 0) NNTP_InstallArticleHooks(e);
  // The hooks above must be in the record by now, because the converter is built from that record.
  cd->stream = NET_ConverterStreamFor(e->format, e->record, e->context);
  return cd->stream != nullptr;
}

// Frees memory only. The socket must have been closed and the entry taken out of the cache
// beforehand, or the descriptor leaks and the cache keeps a dangling pointer.
void FreeConn(NntpControlConn* c) {
  free(c->host);
  free(c->current_group);
  delete c;
}

void RemoveConn(NntpControlConn* c) {
  auto& cache = Cache();
  cache.erase(std::remove(cache.begin(), cache.end(), c), cache.end());
}

// Closes and frees the first idle cached connection, walking from the front.
void DropFirstIdle() {
  auto& cache = Cache();
  for (NntpControlConn* c : cache) {
    // A busy entry belongs to a running load that still points at it, so it is passed over. If
    // each entry is busy, nothing is dropped and the cache stays larger for a while.
    if (c->busy) continue;
    PR_LOG(g_log, RT_LOG_DEBUG, ("killing cached news connection"));
    NNTP_CloseConnection(c, false);
    RemoveConn(c);
    FreeConn(c);
    // The loop has to end here, since RemoveConn has changed the vector it walks.
    return;
  }
}

// The error page for a failing reply; the result is -217.
int ErrorPage(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  // With the bit cleared, the comparison with FO_PRESENT below also holds for a load that was to
  // be cached as well as shown.
  e->format &= ~FO_CACHE_AND;
  const char* reply = cd->reply_text ? cd->reply_text : "";
  bool page = false;
  // The page needs a presenting load, a pane of type code 6 and a stream that opens. When one of
  // these is missing, the server's words go into the record's error text instead.
  if (e->format == FO_PRESENT && MSG_PaneTypeCode(cd->pane) == 6 && OpenStream(e, "text/html")) {
    page = true;
    char buf[1200];
    // The server's words are text on the page, not markup.
    char* shown = NET_HTMLEscapeCopy(std::string(reply).substr(0, 256).c_str());
    std::string text = std::string("<TITLE>Error!</TITLE>\n<H1>Error!</H1> newsgroup server responded: <b>") +
                       (shown ? shown : "") + "</b><p>\n";
    free(shown);
    if (cd->request == kArticle || cd->request == kCancel) {
      text += "<b><p>Perhaps the article has expired</b><p>\n";
      if (cd->message_id) {
        char* escaped = NET_HTMLEscapeCopy(cd->message_id);
        snprintf(buf, sizeof buf, "<P>&lt;%.512s&gt;", escaped ? escaped : "");
        free(escaped);
        text += buf;
        snprintf(buf, sizeof buf, " (%" PRId32 ")", cd->article_number);
        text += buf;
        // Marks the missing article read in the pane, with an empty cross-reference text.
        MSG_MarkArticleRead(cd->pane, cd->article_number, "");
        char* group = NET_HTMLEscapeCopy(cd->group ? cd->group : "");
        snprintf(buf, sizeof buf, "<P> <A HREF=\"%s//%s/%s?list-ids\">%s</A> </P>\n",
                 cd->secure ? "snews:" : "news:", cd->host_text, group ? group : "",
                 "Click here to remove all expired articles");
        free(group);
        text += buf;
      }
    }
    PutStream(cd, text);
  }
  if (!page) {
    char buf[700];
    snprintf(buf, sizeof buf, "Error!\nNews server responded: %.512s\n", reply);
    SetError(e, strdup(buf));
  }
  // A 4xx reply leaves the connection usable, so NNTP_DONE_ERROR gives it back to the cache; other
  // codes go to NNTP_ERROR, which closes it. For example 430 keeps the connection and 502 does
  // not. The caller gets the same negative status either way.
  cd->next_state = cd->reply_code / 100 == 4 ? NNTP_DONE_ERROR : NNTP_ERROR;
  return kErrServer;
}

int ReadReply(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  char* line = nullptr;
  int r = ReadRaw(e, &line);
  if (r <= 0) return r;
  PR_LOG(g_log, RT_LOG_DEBUG, ("Receiving: %s", line));
  e->bytesRead += static_cast<int32_t>(strlen(line)) + 2;
  free(cd->reply_text);
  // Skips three digits and the separator: "200 ready" leaves "ready". A line shorter than four
  // characters gives an empty text, so reply_text is not left pointing at an earlier reply.
  cd->reply_text = strdup(strlen(line) >= 4 ? line + 4 : "");
  cd->previous_code = cd->reply_code;
  cd->reply_code = static_cast<int32_t>(strtol(line, nullptr, 10));
  cd->pause_for_read = false;
  // A demand for credentials can answer any command, so it is caught here, ahead of
  // state_after_reply. The expected state is lost when AUTHINFO is sent; AfterAuth decides where
  // the load resumes.
  if (cd->reply_code == 450 || cd->reply_code == 480) {
    cd->next_state = NNTP_SEND_AUTHINFO_USER;
    return 0;
  }
  if (cd->reply_code == 502) {
    // Remembered credentials are used only while g.accepted is set, so the next demand prompts
    // again unless the pane supplies them.
    g.accepted = false;
    return ErrorPage(e);
  }
  cd->next_state = cd->state_after_reply;
  return 0;
}

int Connected(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  FE_WatchSocketRead(e->context, e->socket);
  // A secure load through a proxy first has to ask for a tunnel, and the client speaks first
  // there, so the pause is lifted. Otherwise the server speaks first, and the pause set by the
  // caller stays on until its greeting arrives.
  if (cd->proxy && cd->secure) {
    cd->next_state = NNTP_SEND_PROXY_CONNECT;
    cd->pause_for_read = false;
  } else {
    cd->next_state = NNTP_READ_REPLY;
    cd->state_after_reply = NNTP_GREETING_REPLY;
  }
  return 0;
}

// Counts the other busy connections to the same host. Two others still let this load through and
// three do not, so at most three loads talk to one host at a time.
bool ConnectionsAvailable(NntpConnState* cd) {
  int busy = 0;
  for (NntpControlConn* c : Cache())
    if (c != cd->conn && c->busy && strcasecmp(c->host, cd->conn->host) == 0) ++busy;
  return busy < 3;
}

int Connect(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  if (!ConnectionsAvailable(cd)) {
    cd->next_state = NNTP_ERROR;
    return -1;
  }
  std::string target = cd->proxy ? cd->proxy : cd->host_text;
  int status = NET_BeginConnect(target.c_str(), nullptr, "NNTP", cd->secure ? 563 : 119, &e->socket,
                                cd->secure && !cd->proxy, &cd->connect_data, e->context, &e->record->errorText,
                                e->socksHost, e->socksPort, e->record->connectFlags);
  cd->pause_for_read = true;
  if (e->socket != -1) NET_AddOpenConnections(1);
  // The cached entry and the load hold the same descriptor from here on. Code that closes it must
  // clear both, as ErrorState does.
  cd->conn->socket = e->socket;
  if (status == kConnected) return Connected(e);
  // The connect is still under way: the socket is watched for its completion, and
  // NNTP_CONNECT_FINISH picks it up on a later call.
  if (status >= 0) {
    e->connectSocket = e->socket;
    FE_WatchSocketConnect(e->context, e->socket);
    cd->next_state = NNTP_CONNECT_FINISH;
    return 0;
  }
  // The entry gives up the descriptor, so ErrorState closes a socket left in the load directly and
  // sends no QUIT over a connection that was never made.
  cd->conn->socket = -1;
  return status;
}

int ConnectFinish(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  // NET_FinishConnect takes the socket by address and may change it, so the old descriptor is kept
  // for moving or removing the watches that were set on it.
  int old = e->socket;
  std::string target = cd->proxy ? cd->proxy : cd->host_text;
  int status = NET_FinishConnect(target.c_str(), "NNTP", cd->secure ? 563 : 119, &e->socket, &cd->connect_data,
                                 e->context, &e->record->errorText, e->record->connectFlags);
  cd->pause_for_read = true;
  cd->conn->socket = e->socket;
  MP_FollowConnect(e, old, status);
  if (status == kConnected) return Connected(e);
  if (status >= 0) return 0;
  FE_UnwatchConnect(e->context, old);
  e->connectSocket = -1;
  return status;
}

int ProxyConnect(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  std::string host = cd->host_text;
  // The address parser strips the default port, but the CONNECT line names one explicitly: "h"
  // becomes "h:563", while "h:8563" stays as it is.
  if (host.find(':') == std::string::npos) host += ":563";
  std::string text = "CONNECT " + host + " HTTP/1.0\n";
  if (char* auth = NET_ProxyAuthorizationFor(e->context, e->record, cd->proxy)) {
    char buf[3900];
    snprintf(buf, sizeof buf, "Proxy-authorization: %.3840s%c%c", auth, '\r', '\n');
    text += buf;
    // Tells ProxyHeaders that a 407 is an answer to credentials already sent rather than a first
    // demand.
    cd->proxy_auth_sent = true;
    free(auth);
  }
  char agent[200];
  snprintf(agent, sizeof agent, "User-Agent: %.90s/%.90s\r\n\r\n", kUserAgentName, NET_UserAgentVersion());
  text += agent;
  if (NET_SendAll(e->socket, text.data(), static_cast<int32_t>(text.size())) < 0) return kErrSend;
  cd->next_state = NNTP_PROXY_REPLY;
  cd->pause_for_read = true;
  return 0;
}

int ProxyReply(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  char* line = nullptr;
  int r = ReadRaw(e, &line);
  if (r <= 0) return r;
  char version[21] = {0};
  int status = 0;
  sscanf(line, "%20s %d", version, &status);
  e->record->statusCode = status;
  // A 407 is not yet a failure. Its headers carry the challenge and have to be read before the
  // user can be asked, so it takes the same next state as success; other codes end the load.
  if (status / 100 == 2) {
    Progress(e, "Connect: News server contacted. Waiting for reply...");
  } else if (status / 100 == 4 && status == 407) {
    cd->proxy_auth_needed = true;
  } else {
    SetError(e, NET_ErrorMessageFor(kErrProxy));
    return kErrProxy;
  }
  cd->next_state = NNTP_PROXY_HEADERS;
  return 0;
}

int ProxyHeaders(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  // Reads as many header lines as are available. On a wait the state is unchanged, so the next
  // call goes on with the next header until the empty line.
  for (;;) {
    char* line = nullptr;
    int r = ReadRaw(e, &line);
    if (r <= 0) return r;
    if (!*line) break;
    // The proxy's challenge reaches the record like an HTTP reply's.
    char* colon = strchr(line, ':');
    NET_ApplyHeaderLine(e->format, e->context, e->record, line, colon ? colon + 1 : nullptr);
  }
  if (cd->proxy_auth_needed) {
    if (!NET_AskForProxyAuthorization(e->context, cd->proxy, e->record->proxyAuthChallenge, cd->proxy_auth_sent)) {
      cd->next_state = NNTP_ERROR;
      return kErrProxy;
    }
    // New credentials: a fresh connection asks for the tunnel again.
    FE_UnwatchSocket(e->context, e->socket);
    // Both copies of the descriptor are cleared around the close; a stale one would make
    // ErrorState close the same number a second time if the new connect fails.
    if (cd->conn && cd->conn->socket == e->socket) cd->conn->socket = -1;
    SSOCK_Close(e->socket);
    NET_AddOpenConnections(-1);
    e->socket = -1;
    e->connectSocket = -1;
    cd->proxy_auth_needed = false;
    cd->proxy_auth_sent = false;
    // Bytes left in the line buffer belong to the closed connection and would otherwise be read as
    // the start of the new reply.
    cd->line_fill = 0;
    cd->next_state = NNTP_CONNECT;
    return 0;
  }
  // Through the tunnel the certificate must still name the news server.
  std::string host = cd->host_text ? cd->host_text : "";
  // The host name is handed on without its port, so "h:8563" is passed as "h".
  host = host.substr(0, host.find(':'));
  // Encryption starts only here because the CONNECT exchange with the proxy runs in clear text.
  // The greeting is read after the handshake has been set up.
  if (SSOCK_SetOption(e->socket, SSOCK_OPT_SECURITY, 1) < 0 || SSOCK_RestartHandshake(e->socket, 0) < 0 ||
      SUI_AttachSocketToContext(e->socket, host.c_str(), e->context) < 0) {
    int32_t err = SERR_Get();
    return err < 0 ? err : (err > 0 ? -err : -1);
  }
  cd->next_state = NNTP_READ_REPLY;
  cd->state_after_reply = NNTP_GREETING_REPLY;
  return 0;
}

// Consumes its argument: the obscured copy is wiped and freed, whether or not revealing worked.
// The plain result belongs to the caller, who should wipe it after use.
char* Reveal(char* obscured) {
  if (!obscured) return nullptr;
  char* plain = SUI_RevealString(obscured);
  WipeFree(obscured);
  return plain;
}

int AbortedByUser(ConnectionEntry* e) {
  SetError(e, NET_ErrorMessageFor(kErrAuth, "Aborted by user"));
  return kErrAuth;
}

// Looks for a name in three places: the pane, then the last accepted name if it was for this host,
// then a prompt. A cancelled prompt ends the load with the authentication error.
int SendAuthUser(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  std::string user;
  if (char* plain = Reveal(MSG_NewsUserName(cd->pane))) {
    user = plain;
    WipeFree(plain);
    g.user = user;
    g.userHost = cd->host_text;
    // The pane's name is taken once. If the server asks again, the load falls back on the
    // remembered name or the prompt instead of offering the same pane entry for ever.
    MSG_SetNewsUserName(cd->pane, nullptr);
  } else if (g.accepted && strcasecmp(g.userHost.c_str(), cd->host_text) == 0 && !g.user.empty()) {
    user = g.user;
  } else {
    g.accepted = false;
    ViewContext* c = e->context;
    char* typed = c && c->ops && c->ops->askText
                      ? c->ops->askText(c, "Please enter a username for news server access", nullptr)
                      : nullptr;
    if (!typed) return AbortedByUser(e);
    user = typed;
    free(typed);
    g.user = user;
    g.userHost = cd->host_text;
  }
  // Checked here because a typed or remembered name has not passed the address parser. A line
  // break in it would split the AUTHINFO line in two.
  if (!Safe(user.c_str(), kRoom)) {
    SetError(e, NET_ErrorMessageFor(kErrBadText, e->record->address));
    return kErrBadText;
  }
  return SendCommand(e, "AUTHINFO user " + user, NNTP_AUTHINFO_USER_REPLY);
}

// After accepted credentials: the set-up step still missing, or the command
// that the server asked credentials for, again.
int AfterAuth(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  g.accepted = true;
  // MODE READER may still be outstanding when the server asked for credentials early, so it goes
  // first. On hosts that want early authentication, the extension list that was put off is fetched
  // next. Otherwise the request restarts at its first command.
  if (!cd->mode_reader_sent) cd->next_state = NNTP_SEND_MODE_READER;
  else if (MSG_NewsHostWantsEarlyAuth(cd->host)) cd->next_state = NNTP_SEND_LIST_EXTENSIONS;
  else cd->next_state = NNTP_SEND_FIRST_COMMAND;
  return 0;
}

// Follows the same order of sources as the user name: pane, remembered password for this host,
// prompt. It is called straight from the 381 branch in Step, with no state of its own.
int SendAuthPass(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  char* plain = Reveal(MSG_NewsPassword(cd->pane));
  if (plain) {
    MSG_SetNewsPassword(cd->pane, nullptr);
  } else if (g.accepted && g.password && strcasecmp(g.passwordHost.c_str(), cd->host_text) == 0) {
    plain = SUI_RevealString(g.password);
  } else {
    ViewContext* c = e->context;
    plain = c && c->ops && c->ops->askPassword
                ? c->ops->askPassword(c, "Please enter a password for news server access")
                : nullptr;
    if (!plain) return AbortedByUser(e);
  }
  if (!plain) return kErrMemory;
  // The old copy may be wiped only now, since plain may just have been revealed from it.
  WipeFree(g.password);
  g.password = SUI_ObscureString(plain);
  g.passwordHost = cd->host_text;
  if (!Safe(plain, kRoom)) {
    WipeFree(plain);
    SetError(e, NET_ErrorMessageFor(kErrBadText, e->record->address));
    return kErrBadText;
  }
  // Built in the command buffer rather than in a string, so that the one place holding the
  // password text can be cleared right after sending. The log gets a text without the password.
  snprintf(cd->command, kCommandSize, "AUTHINFO pass %s\r\n", plain);
  WipeFree(plain);
  int rc = SendText(e, cd->command, NNTP_AUTHINFO_PASS_REPLY, "AUTHINFO pass");
  memset(cd->command, 0, kCommandSize);
  return rc;
}

// Turns a backslash followed by two hex digits into that byte: "a\2Fb" becomes "a/b". This lets a
// term contain the slash that separates terms. A backslash without two hex digits after it is
// copied unchanged.
std::string UnescapeTerm(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A decoded search term goes out only when it stays one command line.
int SendTerm(ConnectionEntry* e, const std::string& raw, int32_t afterReply) {
  std::string term = UnescapeTerm(raw);
  // Safe measures with strlen and stops at a NUL, so a "\00" that was unescaped into the term
  // needs its own test.
  if (!Safe(term.c_str(), kRoom) || term.find('\0') != std::string::npos) {
    SetError(e, NET_ErrorMessageFor(kErrBadText, e->record->address));
    return kErrBadText;
  }
  return SendCommand(e, term, afterReply);
}

// "<id>" from an id with or without its brackets.
std::string Bracketed(const char* id) {
  std::string s = id ? id : "";
  // Adding the opening bracket first also makes the string non-empty, which back() below requires.
  // "a@b" gives "<a@b>", and a null or empty id gives "<>".
  if (s.empty() || s[0] != '<') s = "<" + s;
  if (s.back() != '>') s += ">";
  return s;
}

void FormatNewgroupsDate(time_t when, char* out, size_t size) {
  tm local{};
  localtime_r(&when, &local);
  strftime(out, size, "NEWGROUPS %y%m%d %H%M%S", &local);
}

// Chooses the first step of the request. Most kinds send a command and continue at
// NNTP_FIRST_REPLY; others only set the next state and return 0, so that NET_ProcessNews runs that
// state at once. It can run twice in one load, after authentication or a reconnect.
int SendFirstCommand(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  switch (cd->request) {
    case kListGroups:
      // A list date other than zero means that the groups were fetched before, so they are shown
      // without asking the server.
      if (MSG_NewsHostLastListDate(cd->host) != 0) {
        cd->next_state = NNTP_SHOW_GROUPS;
        return 0;
      }
      cd->use_xactive = MSG_NewsHostHasExtension(cd->host, "XACTIVE");
      return SendCommand(e, cd->use_xactive ? "LIST XACTIVE" : "LIST", NNTP_FIRST_REPLY);
    case kArticle: {
      char* group = nullptr;
      int32_t number = 0;
      // When the pane can map the id to a group and a number, the article is fetched by number,
      // and GROUP is skipped if that group is already selected on this connection. Otherwise the
      // id is sent. The group text passes to the load's state.
      if (MSG_FindArticleNumber(cd->pane, cd->message_id, &group, &number) && group) {
        cd->article_number = number;
        free(cd->group);
        cd->group = group;
        bool same = cd->conn->current_group && strcmp(cd->conn->current_group, group) == 0;
        cd->next_state = same ? NNTP_SEND_ARTICLE_NUMBER : NNTP_SEND_GROUP_FOR_ARTICLE;
        return 0;
      }
      free(group);
      return SendCommand(e, "ARTICLE " + Bracketed(cd->message_id), NNTP_FIRST_REPLY);
    }
    case kCancel: return SendCommand(e, "HEAD " + Bracketed(cd->message_id), NNTP_FIRST_REPLY);
    case kOpenGroup: {
      std::string name = cd->group ? cd->group : "";
      // A range may follow the group name: "grp/100-200" sets chunk_first to 100 and chunk_last to
      // 200 and leaves "grp". A suffix that does not parse as two numbers is cut off without
      // setting a range.
      size_t slash = name.find('/');
      if (slash != std::string::npos) {
        long first = 0, last = 0;
        if (sscanf(name.c_str() + slash + 1, "%ld-%ld", &first, &last) == 2) {
          cd->chunk_first = static_cast<int32_t>(first);
          cd->chunk_last = static_cast<int32_t>(last);
        }
        name.erase(slash);
        free(cd->group);
        cd->group = strdup(name.c_str());
      }
      free(cd->conn->current_group);
      // The name is stored before the reply arrives because the 411 branch in Step reads it from
      // here to report the group as not found.
      cd->conn->current_group = strdup(name.c_str());
      return SendCommand(e, "GROUP " + name, NNTP_FIRST_REPLY);
    }
    case kPost:
      if (!e->record->postData) return -1;
      return SendCommand(e, "POST", NNTP_FIRST_REPLY);
    case kRefresh: cd->next_state = NNTP_REFRESH_NEXT; return 0;
    case kNewGroups: {
      int64_t last = MSG_NewsHostLastListDate(cd->host);
      // Without an earlier listing there is no point in time to ask from, so the load ends here
      // and keeps its connection.
      if (last == 0) {
        SetError(e, NET_ErrorMessageFor(kErrIncomplete));
        cd->next_state = NNTP_DONE_ERROR;
        return kInterrupted;
      }
      char text[64];
      // 43200 seconds are twelve hours. The question reaches back that far before the last
      // listing, so groups that are already known can be named again.
      FormatNewgroupsDate(static_cast<time_t>(last - 43200), text, sizeof text);
      return SendCommand(e, text, NNTP_FIRST_REPLY);
    }
    case kSearch: {
      // A host with SEARCH gets the text after the first slash as one command. Any other host has
      // the group selected, and the terms are then sent one at a time from query_cursor.
      if (MSG_NewsHostHasExtension(cd->host, "SEARCH")) {
        const char* slash = strchr(cd->query ? cd->query : "", '/');
        return SendTerm(e, slash ? slash + 1 : "", NNTP_SEARCH_REPLY);
      }
      cd->query_cursor = cd->query;
      return SendCommand(e, std::string("GROUP ") + (cd->group ? cd->group : ""), NNTP_SEARCH_NEXT_TERM);
    }
    case kPrettyNames:
      cd->next_state = MSG_NewsHostHasExtension(cd->host, "LISTPRETTY") ? NNTP_SEND_LIST_PRETTYNAMES : NNTP_ERROR;
      return 0;
    case kProfile: {
      const char* slash = strchr(cd->query ? cd->query : "", '/');
      bool isNew = strstr(e->record->address, "PROFILE NEW") != nullptr;
      return SendTerm(e, slash ? slash + 1 : "", isNew ? NNTP_PROFILE_NEW_REPLY : NNTP_PROFILE_REPLY);
    }
    case kIdList: {
      // Cuts anything after a slash off the group name, since listgroup takes the bare name.
      if (cd->group) {
        if (char* slash = strchr(cd->group, '/')) *slash = 0;
      }
      cd->next_state = NNTP_SEND_LISTGROUP;
      return 0;
    }
  }
  return -1;
}

int Dispatch(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  switch (cd->request) {
    case kListGroups: cd->next_state = cd->use_xactive ? NNTP_XACTIVE_REPLY : NNTP_BEGIN_LIST; return 0;
    case kArticle:
    case kCancel: cd->next_state = NNTP_BEGIN_ARTICLE; return 0;
    case kOpenGroup:
      Progress(e, "Reading newsgroup overview information");
      cd->next_state = NNTP_GROUP_REPLY;
      return 0;
    case kPost:
      // Posting now has to write, so the read watch is swapped for the one used while connecting.
      // Storing the socket in connectSocket lets LeaveConnection and ErrorState remove that watch
      // later.
      FE_UnwatchSocket(e->context, e->socket);
      FE_WatchSocketConnect(e->context, e->socket);
      e->connectSocket = e->socket;
      Progress(e, "Delivering news...");
      cd->next_state = NNTP_SEND_POST_DATA;
      return 0;
    case kNewGroups: cd->next_state = NNTP_BEGIN_NEWGROUPS; return 0;
    case kSearch: cd->next_state = NNTP_SEARCH_NEXT_TERM; return 0;
    case kPrettyNames: cd->next_state = NNTP_SEND_LIST_PRETTYNAMES; return 0;
    // Refresh, profile and id list requests are given other reply states by SendFirstCommand, so
    // they have no case here.
    default: return -1;
  }
}

int ArticleLines(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  bool cancel = cd->request == kCancel;
  // The cancel request sent HEAD, whose success code is 221; another 2xx code passes
  // NNTP_FIRST_REPLY but is refused here.
  if (cancel && cd->reply_code != 221) {
    SetError(e, strdup(FE_MessageText(kErrCancelHead)));
    return kErrCancelHead;
  }
  int r = TakeLines(e, [&](char* line) {
    if (cancel) {
      // The headers a cancel needs are kept as they pass.
      struct {
        const char* name;
        char** slot;
      } kept[] = {{"From:", &cd->cancel_from},
                  {"Newsgroups:", &cd->cancel_newsgroups},
                  {"Distribution:", &cd->cancel_distribution},
                  {"Message-ID:", &cd->cancel_message_id}};
      for (auto& k : kept) {
        size_t n = strlen(k.name);
        if (strncasecmp(line, k.name, n) == 0) {
          const char* v = line + n;
          while (*v == ' ' || *v == '\t') ++v;
          // A header that occurs twice keeps its last value, and the earlier copy is freed.
          free(*k.slot);
          *k.slot = strdup(v);
        }
      }
      // The original content type is held back from the shown headers during a cancel; the line
      // still counts as handled.
      if (strncasecmp(line, "Content-Type:", 13) == 0) return 0;
    }
    // The reader removed the line end, so one is put back for the converter.
    return PutStream(cd, std::string(line) + "\n");
  });
  // Anything but 2 means wait or error. The state is left as it is, so a waiting load comes back
  // to this function for the remaining lines.
  if (r != 2) return r;
  cd->next_state = cancel ? NNTP_SEND_CANCEL_POST : NNTP_DONE;
  return 0;
}

// Hands the open connection back to the cache: the entry keeps its socket and becomes idle, while
// the load forgets the descriptor so that nothing closes it later. The lowered count matches the
// raise made in Connect or on reuse in NET_NewsLoad.
void LeaveConnection(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  if (cd->conn) cd->conn->busy = false;
  if (e->socket >= 0) {
    FE_UnwatchSocket(e->context, e->socket);
    if (e->connectSocket >= 0) FE_UnwatchConnect(e->context, e->connectSocket);
    NET_AddOpenConnections(-1);
  }
  e->connectSocket = -1;
  e->socket = -1;
}

// Cleans up after a failure, an interruption or an unusable reply. It closes the socket, then
// either starts again on a fresh connection or drops the cache entry and lets the load end with
// the status it came with.
int ErrorState(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  int status = e->status;
  CloseStream(cd, false, status);
  NntpControlConn* conn = cd->conn;
  if (e->socket >= 0 || (conn && conn->socket >= 0)) {
    int fd = e->socket >= 0 ? e->socket : conn->socket;
    PR_LOG(g_log, RT_LOG_DEBUG, ("Clearing read and connect select on socket %d", fd));
    FE_UnwatchSocket(e->context, fd);
    FE_UnwatchConnect(e->context, fd);
    FE_UnwatchFile(e->context, fd);
    FE_AbortHostLookup(e->context, fd);
    // If the entry owns the descriptor, NNTP_CloseConnection closes it and clears the entry's
    // copy. Otherwise it is closed directly. Exactly one of the two may run, or the number would
    // be closed twice.
    if (conn && conn->socket == fd) {
      NNTP_CloseConnection(conn, status < 0);
    } else {
      SSOCK_Close(fd);
    }
    NET_AddOpenConnections(-1);
    e->socket = -1;
    e->connectSocket = -1;
  }
  // The retry needs three things: a connection taken from the cache, no accepted first command
  // yet, and no interruption by the user. Clearing reused limits it to one attempt, since a second
  // failure finds the flag off.
  if (conn && conn->reused && !cd->command_done && status != kInterrupted) {
    // A cached connection the server had dropped is replaced silently.
    conn->reused = false;
    free(e->record->errorText);
    e->record->errorText = nullptr;
    // Partial input, the old reply code and the MODE READER mark belong to the lost connection, so
    // the new one goes through greeting and set-up from the start.
    cd->line_fill = 0;
    cd->reply_code = 0;
    cd->mode_reader_sent = false;
    cd->next_state = NNTP_CONNECT;
    e->status = 0;
    return 0;
  }
  if (conn) {
    RemoveConn(conn);
    FreeConn(conn);
    cd->conn = nullptr;
  }
  cd->next_state = NNTP_FREE;
  return status;
}

// Ends the load on each path, including failures before a connection was chosen. Afterwards
// protocolData is null, which NET_ProcessNews and NET_InterruptNews take as nothing left to do.
void FreeState(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  int status = e->status;
  if (cd->xover_state) {
    int s = MSG_FinishNewsOverview(cd->pane, cd->xover_state, status);
    // A failure while finishing the overview becomes the load's status only when the load had
    // none, so the first error is the one reported.
    if (s < 0 && status >= 0) e->status = s;
  } else {
    MSG_NewsRequestDone(cd->pane, cd->host, cd->group, status);
  }
  // The idle time that NET_NewsLoad compares with the timeout counts from here. After ErrorState
  // dropped the entry, conn is null and there is nothing to stamp.
  if (cd->conn) cd->conn->last_used = Now();
  CloseStream(cd, false, status);
  // The hooks hold a pointer to this entry as their closure, so they are taken out of the record
  // after the stream that may call them is closed.
  NNTP_DropArticleHooks(e);
  if (cd->graph_started && e->context && e->context->ops && e->context->ops->endTransferGraph)
    e->context->ops->endTransferGraph(e->context, e->record, status, e->bytesRead);
  for (char* s :
       {cd->reply_text, cd->proxy, cd->line_buffer, cd->message_id, cd->group, cd->cancel_from, cd->cancel_newsgroups,
        cd->cancel_distribution, cd->cancel_message_id, cd->cancel_file, cd->query, cd->host_text})
    free(s);
  if (cd->command) {
    memset(cd->command, 0, kCommandSize);
    free(cd->command);
  }
  if (cd->connect_data) NET_FreeConnectAttempt(cd->connect_data);
  // header_buffer holds different things for different requests: post write state for a post, but
  // the id collector for an id list. The request has to be checked before the cast.
  if (cd->request == kPost && cd->header_buffer)
    NET_FreePostWriteState(static_cast<PostWriteState*>(cd->header_buffer));
  delete cd;
  e->protocolData = nullptr;
  if (Cache().size() >= 3) DropFirstIdle();
}

// Copies at most one block of 8192 bytes per call and returns 0 so that it is called again. A read
// of zero or less, a failed write or an interruption ends the load, and the result is then -1.
int OfflineStep(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  if (!cd->offline_started) {
    cd->offline_started = true;
    if (e->status >= 0 && !OpenStream(e, cd->offline_kind ? "message/rfc822" : "text/html")) e->status = -1;
  }
  int32_t n = 0;
  if (cd->stream && cd->offline_reader) {
    char buf[8192];
    n = MSG_ReadOfflineArticle(cd->offline_reader, buf, sizeof buf);
    if (n > 0) {
      e->bytesRead += n;
      int put = cd->stream->putBlock(cd->stream->data, buf, n);
      if (put >= 0) return 0;
      e->status = put;
      MSG_InterruptOfflineArticle(cd->offline_reader);
    }
    cd->offline_reader = nullptr;  // a reader that reached its end destroyed itself
  }
  CloseStream(cd, e->status >= 0, e->status);
  // Pairs with the raise in NET_NewsLoad: the count going from 0 to 1 raises the busy state, and
  // going from 1 to 0 lowers it, so overlapping offline loads share one.
  if (--g.offlineLoads == 0 && e->context && e->context->ops && e->context->ops->lowerNetBusy)
    e->context->ops->lowerNetBusy(e->context);
  FreeState(e);
  return -1;
}

// Runs one state and returns its status. A handler either sets next_state or leaves it unchanged
// to be entered again when more data comes. NET_ProcessNews stores the result in e->status and
// turns negative ones into the error state.
int Step(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  switch (cd->next_state) {
    case NNTP_READ_REPLY: return ReadReply(e);
    case NNTP_CONNECT: return Connect(e);
    case NNTP_CONNECT_FINISH: return ConnectFinish(e);
    case NNTP_SEND_PROXY_CONNECT: return ProxyConnect(e);
    case NNTP_PROXY_REPLY: return ProxyReply(e);
    case NNTP_PROXY_HEADERS: return ProxyHeaders(e);
    case NNTP_GREETING_REPLY:
      if (cd->reply_code / 100 == 2) {
        // Only code 200 allows posting; a 201 greeting, for instance, is accepted but marks the
        // host as read-only.
        cd->conn->posting_allowed = cd->reply_code == 200;
        MSG_SetNewsHostPostingAllowed(cd->host, cd->conn->posting_allowed);
        cd->next_state = NNTP_SEND_MODE_READER;
        return 0;
      }
      SetReplyError(e, kErrNntp);
      cd->next_state = NNTP_ERROR;
      // A server that greets with a refusal has answered, so the silent reconnect in ErrorState is
      // switched off and the refusal is reported.
      cd->conn->reused = false;
      return kErrGreeting;
    case NNTP_SEND_MODE_READER: return SendCommand(e, "MODE READER", NNTP_MODE_READER_REPLY);
    case NNTP_MODE_READER_REPLY:
      cd->mode_reader_sent = true;
      cd->next_state = MSG_NewsHostWantsEarlyAuth(cd->host) ? NNTP_SEND_AUTHINFO_USER : NNTP_SEND_LIST_EXTENSIONS;
      return 0;
    case NNTP_SEND_LIST_EXTENSIONS: return SendCommand(e, "LIST EXTENSIONS", NNTP_LIST_EXTENSIONS_REPLY);
    case NNTP_LIST_EXTENSIONS_REPLY: {
      // A 200 reply is not counted as an extension list here. Without a list the set-up is cut
      // short: the search and property questions are skipped, and the first command follows at
      // once.
      if (cd->reply_code < 201 || cd->reply_code > 299) {
        MSG_SetNewsHostExtensionsKnown(cd->host, false);
        cd->next_state = NNTP_SEND_FIRST_COMMAND;
        return 0;
      }
      int r = TakeLines(e, [&](char* line) { MSG_AddNewsExtension(cd->host, line); });
      if (r != 2) return r;
      MSG_SetNewsHostExtensionsKnown(cd->host, true);
      cd->next_state = NNTP_SEND_LIST_SEARCHES;
      return 0;
    }
    case NNTP_SEND_LIST_SEARCHES:
      if (!MSG_NewsHostHasExtension(cd->host, "SEARCH")) {
        cd->next_state = NNTP_SEND_GET;
        return 0;
      }
      return SendCommand(e, "LIST SEARCHES", NNTP_LIST_SEARCHES_REPLY);
    case NNTP_SEND_LIST_SRCHFIELDS: return SendCommand(e, "LIST SRCHFIELDS", NNTP_LIST_SRCHFIELDS_REPLY);
    case NNTP_LIST_SEARCHES_REPLY:
    case NNTP_LIST_SRCHFIELDS_REPLY:
    case NNTP_GET_REPLY: {
      // Three replies share this branch and differ in where their lines go and which state
      // follows. The questions are optional, so a code outside 2xx skips the lines and moves on
      // without an error.
      int32_t state = cd->next_state;
      int32_t after = state == NNTP_LIST_SEARCHES_REPLY     ? NNTP_SEND_LIST_SRCHFIELDS
                      : state == NNTP_LIST_SRCHFIELDS_REPLY ? NNTP_SEND_GET
                                                            : NNTP_SETUP_DONE;
      if (cd->reply_code / 100 == 2) {
        int r = TakeLines(e, [&](char* line) {
          if (state == NNTP_LIST_SEARCHES_REPLY) {
            MSG_AddNewsSearchHeader(cd->host, line);
          } else if (state == NNTP_LIST_SRCHFIELDS_REPLY) {
            MSG_AddNewsSearchField(cd->host, line);
          } else {
            // Splits at the first space: "NAME some text" gives "NAME" and "some text". A line
            // without a space is a name with an empty value.
            std::string name(line, strcspn(line, " "));
            const char* value = line + name.size();
            if (*value == ' ') ++value;
            MSG_AddNewsHostProperty(cd->host, name.c_str(), value);
          }
        });
        if (r != 2) return r;
      }
      cd->next_state = after;
      return 0;
    }
    case NNTP_SEND_GET:
      if (!MSG_NewsHostHasExtension(cd->host, "SETGET")) {
        cd->next_state = NNTP_SETUP_DONE;
        return 0;
      }
      return SendCommand(e, "GET", NNTP_GET_REPLY);
    case NNTP_SETUP_DONE: cd->next_state = NNTP_SEND_FIRST_COMMAND; return 0;
    case NNTP_SEND_FIRST_COMMAND: return SendFirstCommand(e);
    case NNTP_FIRST_REPLY:
      // POST is accepted with a 3xx code, which asks for the text, and the other requests with
      // 2xx. From here on command_done keeps ErrorState from repeating the request on a new
      // connection.
      if ((cd->request == kPost && cd->reply_code / 100 == 3) || (cd->request != kPost && cd->reply_code / 100 == 2)) {
        cd->command_done = true;
        cd->next_state = NNTP_DISPATCH;
        return 0;
      }
      if (cd->reply_code == 411 && cd->request == kOpenGroup)
        MSG_NewsGroupNotFound(cd->pane, cd->host, cd->conn->current_group, true);
      return ErrorPage(e);
    case NNTP_DISPATCH: return Dispatch(e);
    case NNTP_SEND_AUTHINFO_USER: return SendAuthUser(e);
    case NNTP_AUTHINFO_USER_REPLY:
      if (cd->reply_code == 250 || cd->reply_code == 281) return AfterAuth(e);
      if (cd->reply_code == 381) return SendAuthPass(e);
      g.accepted = false;
      SetReplyError(e, kErrAuth);
      return kErrAuth;
    case NNTP_AUTHINFO_PASS_REPLY:
      if (cd->reply_code == 281 || cd->reply_code == 250) {
        MSG_NewsAuthenticated(cd->pane);
        return AfterAuth(e);
      }
      g.accepted = false;
      SetReplyError(e, kErrAuth);
      return kErrAuth;
    case NNTP_BEGIN_LIST:
    case NNTP_LIST_LINES:
    case NNTP_SHOW_GROUPS:
    case NNTP_SEND_LIST_XACTIVE:
    case NNTP_XACTIVE_REPLY:
    case NNTP_SEND_LIST_PRETTYNAMES:
    case NNTP_PRETTYNAMES_REPLY:
    case NNTP_BEGIN_NEWGROUPS:
    case NNTP_NEWGROUPS_LINES: return ListingStep(e);
    case NNTP_GROUP_REPLY:
    case NNTP_NEXT_CHUNK:
    case NNTP_SEND_XOVER:
    case NNTP_XOVER_REPLY:
    case NNTP_XOVER_LINES:
    case NNTP_SEND_HEAD:
    case NNTP_HEAD_REPLY:
    case NNTP_HEAD_LINES:
    case NNTP_OVERVIEW_DONE:
    case NNTP_OVERVIEW_DONE_2: return OverviewStep(e);
    case NNTP_SEND_GROUP_FOR_ARTICLE:
      // Replaces the remembered selection, so a later article load for the same group on this
      // connection can leave out GROUP.
      free(cd->conn->current_group);
      cd->conn->current_group = strdup(cd->group ? cd->group : "");
      if (!Safe(cd->group, kRoom)) return kErrBadText;
      return SendCommand(e, std::string("GROUP ") + cd->group, NNTP_GROUP_FOR_ARTICLE_REPLY);
    case NNTP_GROUP_FOR_ARTICLE_REPLY: cd->next_state = NNTP_SEND_ARTICLE_NUMBER; return 0;
    case NNTP_SEND_ARTICLE_NUMBER: {
      char text[64];
      snprintf(text, sizeof text, "ARTICLE %" PRIu32, static_cast<uint32_t>(cd->article_number));
      return SendCommand(e, text, NNTP_FIRST_REPLY);
    }
    case NNTP_BEGIN_ARTICLE:
      if (cd->request == kCancel) e->format = FO_PRESENT;
      if (!OpenStream(e, "message/rfc822")) return -1;
      cd->next_state = NNTP_ARTICLE_LINES;
      return 0;
    case NNTP_ARTICLE_LINES: return ArticleLines(e);
    case NNTP_SEND_POST_DATA:
    case NNTP_POST_REPLY:
    case NNTP_STAT_REPLY: return PostingStep(e);
    case NNTP_REFRESH_NEXT:
    case NNTP_REFRESH_REPLY: return ListingStep(e);
    case NNTP_SEND_CANCEL_POST:
    case NNTP_CANCEL_POST: return PostingStep(e);
    case NNTP_SEARCH_NEXT_TERM: {
      // Terms lie between slashes after the first one. For "?search/T1/T2" the first pass sends T1
      // and the reply moves the cursor to "T1/T2". The second sends T2 and leaves "T2", which has
      // no slash, so the third pass ends the search.
      const char* cursor = cd->query_cursor ? strchr(cd->query_cursor, '/') : nullptr;
      if (!cursor) {
        cd->next_state = NNTP_DONE;
        return 1;
      }
      const char* end = strchr(cursor + 1, '/');
      std::string term(cursor + 1, end ? static_cast<size_t>(end - cursor - 1) : strlen(cursor + 1));
      return SendTerm(e, term, NNTP_SEARCH_TERM_REPLY);
    }
    case NNTP_SEARCH_TERM_REPLY: {
      if (cd->reply_code != 221) {
        SetReplyError(e, kErrNntp);
        return kErrSearch;
      }
      int r = TakeLines(
          e, [&](char* line) { MSG_AddNewsSearchHit(e->context, static_cast<int32_t>(strtol(line, nullptr, 10))); });
      if (r != 2) return r;
      cd->query_cursor = strchr(cd->query_cursor, '/');
      if (cd->query_cursor) cd->query_cursor += 1;
      cd->next_state = NNTP_SEARCH_NEXT_TERM;
      return 0;
    }
    case NNTP_SEARCH_REPLY: cd->next_state = cd->reply_code / 100 == 2 ? NNTP_SEARCH_LINES : NNTP_DONE; return 0;
    case NNTP_SEARCH_LINES: {
      int r = TakeLines(e, [&](char* line) { MSG_AddNewsSearchLine(e->context, line); });
      if (r != 2) return r;
      cd->next_state = NNTP_DONE;
      return 1;
    }
    case NNTP_PROFILE_NEW_REPLY:
    case NNTP_PROFILE_REPLY:
      if (cd->reply_code / 100 != 2) return kErrSearch;
      // Both profile replies share this branch, and next_state still holds the current state here,
      // so it must be tested before it is overwritten.
      if (cd->next_state == NNTP_PROFILE_NEW_REPLY) MSG_NewsProfileCreated(cd->pane, cd->host, cd->reply_text);
      cd->next_state = NNTP_DONE;
      return 1;
    case NNTP_PROFILE_ADD:
    case NNTP_PROFILE_DELETE: cd->next_state = NNTP_DONE; return -1;
    case NNTP_SEND_LISTGROUP:
      if (!Safe(cd->group, kRoom)) return kErrBadText;
      // The collector is created before the command goes out, and the reply state below passes it
      // each listed number.
      cd->header_buffer = MSG_BeginIdList(cd->pane, cd->host, cd->group);
      return SendCommand(e, std::string("listgroup ") + cd->group, NNTP_LISTGROUP_REPLY);
    case NNTP_LISTGROUP_REPLY: {
      // A group that cannot be listed ends the load quietly with a status that is not negative.
      if (cd->reply_code != 211) {
        cd->next_state = NNTP_DONE;
        return 1;
      }
      int r = TakeLines(
          e, [&](char* line) { MSG_AddListedId(cd->header_buffer, static_cast<int32_t>(strtol(line, nullptr, 10))); });
      if (r != 2) return r;
      cd->next_state = NNTP_DONE;
      return 1;
    }
    case NNTP_DONE:
      // The stream is completed before the connection is given back. The status returned is the
      // one from the preceding step, so a result of 1 survives to the end of the load.
      CloseStream(cd, true, 0);
      LeaveConnection(e);
      NET_RefreshCachedCopy(e->record);
      cd->next_state = NNTP_FREE;
      return e->status;
    case NNTP_DONE_ERROR:
      // The request failed but the connection is sound: the stream is aborted, and the socket
      // stays open in the cache for the next load.
      CloseStream(cd, false, e->status);
      LeaveConnection(e);
      cd->next_state = NNTP_FREE;
      return e->status;
    case NNTP_ERROR: return ErrorState(e);
  }
  // Reached by a state without a case above, which ends the load instead of looping for ever.
  cd->next_state = NNTP_ERROR;
  return -1;
}

}  // namespace nntp

using namespace nntp;

void NET_SetNewsMaxArticles(int32_t count) { g.maxArticles = count; }

void NET_SetNewsHost(const char* hostAndPort) {
  g.installedHost = hostAndPort ? hostAndPort : "";
  g.haveInstalledHost = hostAndPort != nullptr;
}

// Returns null when no host was installed, which differs from an installed empty text. The pointer
// stays valid only until NET_SetNewsHost is called again.
const char* NET_NewsHost() { return g.haveInstalledHost ? g.installedHost.c_str() : nullptr; }

int32_t NET_CachedNewsConnectionCount() { return g.cache ? static_cast<int32_t>(g.cache->size()) : 0; }

// Says goodbye with QUIT, and shuts the socket down only if that could be sent. The entry itself
// stays allocated and in the cache; callers remove it. The selected group is forgotten because it
// belongs to the server session that just ended.
void NNTP_CloseConnection(NntpControlConn* conn, bool shutdownFlag) {
  if (!conn) return;
  if (conn->socket >= 0) {
    if (NET_SendAll(conn->socket, "QUIT\r\n", 6) >= 0) NET_ShutdownSocket(conn->socket, shutdownFlag);
    SSOCK_Close(conn->socket);
  }
  conn->socket = -1;
  free(conn->current_group);
  conn->current_group = nullptr;
}

void NET_CleanupNews() {
  PR_LOG(g_log, RT_LOG_DEBUG, ("NET_CleanupNews called"));
  if (!g.cache) return;
  auto& cache = Cache();
  for (size_t i = 0; i < cache.size();) {
    NntpControlConn* c = cache[i];
    // A running load still points at a busy entry, so it is kept, and the vector is deleted only
    // when none are left.
    if (c->busy) {
      ++i;
      continue;
    }
    NNTP_CloseConnection(c, false);
    cache.erase(cache.begin() + static_cast<long>(i));
    FreeConn(c);
  }
  if (cache.empty()) {
    delete g.cache;
    g.cache = nullptr;
  }
}

// The host is compared with the cache key, so a port other than the default must be part of the
// text. Busy connections are left alone.
void NET_CloseNewsConnectionsTo(const char* host) {
  if (!g.cache || !host) return;
  auto& cache = Cache();
  for (size_t i = 0; i < cache.size();) {
    NntpControlConn* c = cache[i];
    if (c->busy || strcasecmp(c->host, host) != 0) {
      ++i;
      continue;
    }
    NNTP_CloseConnection(c, false);
    cache.erase(cache.begin() + static_cast<long>(i));
    FreeConn(c);
  }
}

int NET_NewsLoad(ConnectionEntry* e, const char* proxy) {
  PR_LogModuleInit(&g_log);
  auto* cd = new (std::nothrow) NntpConnState{};
  char* command = static_cast<char*>(calloc(1, kCommandSize));
  // Both allocations are checked together; delete and free accept null, so either one may have
  // failed.
  if (!cd || !command) {
    delete cd;
    free(command);
    SetError(e, NET_ErrorMessageFor(kErrMemory));
    e->status = kErrMemory;
    return kErrMemory;
  }
  e->protocolData = cd;
  cd->command = command;
  cd->proxy = proxy ? strdup(proxy) : nullptr;
  e->socket = -1;
  e->connectSocket = -1;
  cd->article_number = -1;
  URLRecord* r = e->record;
  // Before a connection is chosen, a failure needs no trip through the error state: the status is
  // stored first because FreeState reads it, and then the state is freed.
  auto fail = [&](int status) {
    e->status = status;
    FreeState(e);
    return status;
  };
  bool article = false;
  char *host = nullptr, *group = nullptr, *id = nullptr, *query = nullptr;
  bool secure = false;
  int parsed = NET_ParseNewsURL(r->address, &host, &secure, &group, &id, &query);
  if (parsed < 0) {
    SetError(e, NET_ErrorMessageFor(parsed, r->address));
    return fail(parsed);
  }
  article = id != nullptr;
  // The parsed texts now belong to the load's state, and FreeState releases them on the failure
  // paths below as well.
  cd->host_text = host;
  cd->secure = secure;
  cd->group = group;
  cd->message_id = id;
  cd->query = query;
  cd->pane = r->mailData ? static_cast<MSG_Pane*>(r->mailData) : MSG_LocatePane(e->context, article ? 6 : 0);
  if (!cd->pane) return fail(-1);
  MSG_Master* master = MSG_MasterOfPane(cd->pane);
  const char* portText = strrchr(host, ':');
  int32_t port = portText ? static_cast<int32_t>(strtol(portText + 1, nullptr, 10)) : (secure ? 563 : 119);
  cd->host = MSG_EnsureNewsHost(master, host, secure, port);
  MSG_NewsHost* primary = MSG_PrimaryNewsHost(master);
  if (!primary) {
    if (e->context && e->context->ops && e->context->ops->showAlert)
      e->context->ops->showAlert(
          e->context, "No NNTP server is configured.\n\nCheck your Mail and News preferences and try again.");
    return fail(-1);
  }

  bool mail = r->mailFlag != 0;
  // The order of the tests matters. A post wins over any query, and a query wins over an id or
  // group. A cancel needs an id and exactly "?cancel"; a query that matches nothing listed becomes
  // a search. A group name with a star asks for a list of groups.
  if (r->method == URL_POST) {
    cd->request = kPost;
  } else if (query) {
    if (id && strcmp(query, "?cancel") == 0) cd->request = kCancel;
    else if (strstr(query, "?newgroups")) cd->request = kNewGroups;
    else if (strstr(query, "?list-pretty")) cd->request = kPrettyNames;
    else if (strstr(query, "?profile")) cd->request = kProfile;
    else if (strstr(query, "?list-ids")) cd->request = kIdList;
    else cd->request = kSearch;
  } else if (id) {
    cd->request = kArticle;
  } else if (group) {
    cd->request = strchr(group, '*') ? kListGroups : kOpenGroup;
  } else {
    cd->request = kRefresh;
  }
  bool mailOnly = cd->request == kCancel || cd->request == kPost || cd->request == kSearch || cd->request == kProfile ||
                  cd->request == kIdList;
  // These kinds are refused unless the record carries the mail flag, so an address alone cannot
  // start them.
  if (mailOnly && !mail) return fail(-1);
  if (cd->request == kOpenGroup) {
    uint32_t kind = e->context ? e->context->type : 0;
    if (!(kind >= 1 && kind <= 4) && kind != 23) return fail(-1);
  }

  char* userPart = NET_CopyURLParts(r->address, URL_PART_USER);
  char* passwordPart = NET_CopyURLParts(r->address, URL_PART_PASSWORD);
  // Credentials in the address are put into the pane in obscured form, where SendAuthUser and
  // SendAuthPass look first if the server asks for them.
  if (userPart && *userPart) {
    char* o = SUI_ObscureString(userPart);
    MSG_SetNewsUserName(cd->pane, o);
    free(o);
  }
  if (passwordPart && *passwordPart) {
    char* o = SUI_ObscureString(passwordPart);
    MSG_SetNewsPassword(cd->pane, o);
    WipeFree(o);
  }
  free(userPart);
  WipeFree(passwordPart);

  void* folder = nullptr;
  uint32_t key = 0;
  if (article && (NET_WorkingOffline() || MSG_ArticleIsOffline(cd->pane, r, &folder, &key))) {
    e->localSource = 1;
    if (g.offlineLoads++ == 0 && e->context && e->context->ops && e->context->ops->raiseNetBusy)
      e->context->ops->raiseNetBusy(e->context);
    cd->offline_kind = true;
    MSG_OpenOfflineArticle(cd->pane, folder, key, &cd->offline_reader);
    // Offline and not in the store: nothing to show, and no empty page.
    if (!cd->offline_reader) e->status = NET_WorkingOffline() ? -438 : -1;
    return NET_ProcessNews(e);
  }

  auto& cache = Cache();
  int32_t now = Now();
  int32_t timeout = ReadInt("news.timeout", 170);
  for (size_t i = 0; i < cache.size();) {
    NntpControlConn* c = cache[i];
    // A connection is shared only between loads with the same host text and the same secure
    // setting, and never while another load is using it.
    if (c->busy || c->secure != secure || strcmp(c->host, host) != 0) {
      ++i;
      continue;
    }
    int32_t age = now - c->last_used;
    // With the default of 170 seconds, a connection idle for exactly 170 is still reused and one
    // idle for 171 is closed.
    if (timeout >= age && c->socket >= 0) {
      cd->conn = c;
      e->socket = c->socket;
      FE_WatchSocketRead(e->context, e->socket);
      // Marks the connection as possibly dropped by the server in the meantime, which permits the
      // one silent reconnect in ErrorState.
      c->reused = true;
      // Greeting and MODE READER were done by the load that opened the connection, so this one
      // starts with its own command.
      cd->mode_reader_sent = true;
      cd->next_state = NNTP_SEND_FIRST_COMMAND;
      PR_LOG(g_log, RT_LOG_DEBUG,
             ("Reusing control_con %p (age %" PRId32 " secs) for %s", static_cast<void*>(c), age, host));
      break;
    }
    PR_LOG(g_log, RT_LOG_DEBUG, ("Aging away control_con %p (age %" PRId32 " secs)", static_cast<void*>(c), age));
    NNTP_CloseConnection(c, false);
    // After the erase the next entry sits at the same index, so i is not advanced.
    cache.erase(cache.begin() + static_cast<long>(i));
    FreeConn(c);
  }
  if (!cd->conn) {
    auto* c = new (std::nothrow) NntpControlConn{};
    if (!c || !(c->host = strdup(host))) {
      delete c;
      return fail(kErrMemory);
    }
    c->secure = secure;
    c->is_default_host = cd->host == primary;
    c->socket = -1;
    c->last_used = now;
    // Set before DropFirstIdle runs below; the new entry stands at the front and would otherwise
    // be the first one dropped.
    c->busy = true;
    PR_LOG(g_log, RT_LOG_DEBUG, ("Created control_con %p for %s", static_cast<void*>(c), host));
    cache.insert(cache.begin(), c);
    if (cache.size() > 2) DropFirstIdle();
    cd->conn = c;
    cd->next_state = NNTP_CONNECT;
  } else {
    // A reused socket is counted again because LeaveConnection took it off the count. A new one is
    // counted in Connect.
    NET_AddOpenConnections(1);
  }
  cd->conn->busy = true;
  return NET_ProcessNews(e);
}

// Runs states until one has to wait for the socket or the load is over. The result is 0 while the
// load goes on and -1 once its state has been freed; the outcome itself is in e->status.
int NET_ProcessNews(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  if (!cd) return -1;
  if (cd->offline_kind) return OfflineStep(e);
  cd->pause_for_read = false;
  for (;;) {
    int32_t state = cd->next_state;
    if (state == NNTP_FREE) {
      FreeState(e);
      return -1;
    }
    int result = Step(e);
    e->status = result;
    // A negative result from an ordinary state is sent to NNTP_ERROR, and the pause is lifted so
    // that cleanup runs now rather than on a socket event that may never come. The three excluded
    // states already lead to the end.
    if (result < 0 && cd->next_state != NNTP_DONE_ERROR && cd->next_state != NNTP_ERROR &&
        cd->next_state != NNTP_FREE) {
      cd->next_state = NNTP_ERROR;
      cd->pause_for_read = false;
    }
    if (cd->next_state == NNTP_FREE) {
      FreeState(e);
      return -1;
    }
    if (cd->pause_for_read) return 0;
  }
}

int NET_InterruptNews(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  if (!cd) return -1;
  // An offline load has no connection to close. Its reader is stopped and cleared, and OfflineStep
  // then aborts the stream and frees the state.
  if (cd->offline_kind) {
    if (cd->offline_reader) MSG_InterruptOfflineArticle(cd->offline_reader);
    cd->offline_reader = nullptr;
    e->status = kInterrupted;
    return NET_ProcessNews(e);
  }
  cd->next_state = NNTP_ERROR;
  // ErrorState reads this status on the next step. Together with the cleared reused flag, it keeps
  // an interrupted load from reconnecting.
  e->status = kInterrupted;
  if (cd->conn) cd->conn->reused = false;
  return NET_ProcessNews(e);
}

namespace {
int ModuleLoad(ConnectionEntry* e) { return NET_NewsLoad(e, e->proxyHost); }
int ModuleProcess(ConnectionEntry* e) { return NET_ProcessNews(e); }
void ModuleInterrupt(ConnectionEntry* e, bool) { NET_InterruptNews(e); }
const NetProtocolModule kNewsModule = {ModuleLoad, ModuleProcess, ModuleInterrupt, NET_CleanupNews};
}  // namespace

// Both address types use the same module, so they share one connection cache.
void NET_RegisterNewsModule() {
  NET_SetProtocolModule(URL_NEWS, &kNewsModule);
  NET_SetProtocolModule(URL_INTERNAL_NEWS, &kNewsModule);
}
