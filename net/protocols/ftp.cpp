// The FTP client.
//
// One FtpConnState per load runs a state machine (the numbers below are the
// states); every state that sends a command sets state 0, which reads the
// reply and goes on to the state named in nextState. Control connections
// outlive their loads in a short list keyed by the address's host text, with
// the transfer type and working directory they were left in; a failure on a
// reused connection is tried once more on a fresh one.
//
// Outside input never leaves the path it was given: a decoded user,
// password or path holding CR, LF or NUL ends the load before any command
// (it would smuggle a second command), and the data connection of passive
// mode goes to the control connection's peer with the reply's port, never to
// an address the server names.
#include "net/protocols/ftp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "net/diskcache.h"
#include "net/netconnect.h"
#include "net/netdir.h"
#include "net/neterror.h"
#include "net/netfiletypes.h"
#include "net/nethistory.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netsecsock.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/ftplist.h"
#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fetransfer.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "security/token/secerr.h"

namespace {

// Results of this client's steps. They are negative, which is how NET_FTPProcess recognises a
// failure and goes to state 62.
constexpr int NET_FTP_LOGIN_FAILED = -210;
constexpr int NET_FTP_TYPE_REFUSED = -212;
constexpr int NET_FTP_PORT_REFUSED = -214;
constexpr int NET_FILE_NOT_FOUND = -215;
constexpr int NET_CACHE_FILE_OPEN_ERROR = -223;
constexpr int NET_SOCKET_CREATE_ERROR = -243;
constexpr int NET_LISTEN_ERROR = -244;
constexpr int NET_ACCEPT_ERROR = -245;
constexpr int NET_DISK_FULL = -250;
constexpr int NET_FTP_STOR_FAILED = -325;
constexpr int NET_FTP_RMD_FAILED = -328;
constexpr int NET_FTP_MKD_FAILED = -330;

// The 20 characters the second Macintosh server product's SYST reply
// begins with.
constexpr char kMacOtherIdent[] = "MACOS Peter's Server";

// One control connection and what has been learned about its server. The module's list holds it
// between loads; while busy is set it belongs to one load.
struct FtpServerConn {
  std::string host;
  int socket = -1;
  int serverType = FTP_UNKNOWN;
  // The type last asked for with TYPE. ChooseType leaves the command out when it already fits.
  int currentType = 0;  // 0 none, 1 ASCII, 2 binary
  // Allows LIST in state 51; without it the client asks for plain names with NLST.
  bool useList = false;
  bool busy = false;
  // Remembered with the connection, so later loads on it go straight to active mode.
  bool passiveRefused = false;
  // Taken from the list rather than opened for this load. ErrorEnd grants one retry on the
  // strength of it.
  bool reused = false;
  // The server refused REST, so a partial copy cannot be completed. Loads that reuse the
  // connection do not request caching.
  bool noRestart = false;
};

// What one load keeps between polls. The states by group: 0 reply, 1-2 connect, 3-10 login, 11-18
// probing the server, 19-22 passive mode, 23 choice by method, 24-29 delete and make directory,
// 30-31 active mode, 32-36 type, 37-40 size and date, 41 file or directory, 42-44 upload, 45-48
// retrieve, 49-52 directory, 53-60 transfer, 61 success, 62 error, 63 release.
struct FtpConnState {
  int state = 1;
  bool pause = false;
  NetStream* stream = nullptr;
  FtpServerConn* server = nullptr;
  int dataSocket = -1;
  int listenSocket = -1;
  // A partial cached copy is to be replayed and the rest fetched. Cleared as soon as the size, the
  // date or a refused REST shows that the copy cannot be continued.
  bool resume = false;
  bool usePassive = true;
  bool isDirectory = false;
  char* lineBuffer = nullptr;
  int32_t lineBufferFill = 0;
  // Listing lines have a buffer of their own: the control connection's may
  // already hold the transfer reply.
  char* listBuffer = nullptr;
  int32_t listBufferFill = 0;
  // The address gave no path of its own or one beginning "/./", so the directory that PWD reports
  // is put in front.
  bool pathFromLogin = false;
  // Where state 0 goes once the reply is complete. Send sets it with each command.
  int nextState = 62;
  FtpReply reply;
  std::string dataAddress;
  std::string fileName;
  std::string uploadFile;
  std::string uploadTarget;
  bool uploadsCounted = false;
  bool uploadWriteStarted = false;
  // Sum of the sizes of the files to upload, taken once before the first.
  int32_t uploadTotal = 0;
  std::string path;
  // From a type suffix in the address: 1 ASCII, 2 binary, 0 to decide by the file name.
  int requestedType = 0;
  bool haveUser = false;
  std::string user;
  bool havePassword = false;
  std::string password;
  std::string command;
  // Entries collected in state 59 and written in one go at the end, because they are sorted first.
  DirEntryList* sortedListing = nullptr;
  bool graphStarted = false;
  bool publishDialog = false;
  // FinishListing asked for constant polling; FreeState takes the request back.
  bool pollRaised = false;
  int32_t graphTotal = 0;
  ConnectAttempt* connect = nullptr;
  PostWriteState* postWriter = nullptr;
  FILE* cacheFile = nullptr;
  bool listingPrinted = false;
  // The data connection delivers in bulk (see ReadFileData), and the timer
  // that ends that when the server goes quiet.
  bool bulkData = false;
  uint32_t bulkTimer = 0;
  // What came since the start of the current measuring window (microseconds
  // of the monotonic clock), to tell a fast server whose every segment is
  // read as it comes.
  int64_t paceStart = 0;
  int64_t paceBytes = 0;
};

struct Module {
  std::vector<FtpServerConn*> connections;  // oldest first
  // Holds one password, the last one typed, under the user and host text it was typed for.
  std::string rememberedKey;
  std::string rememberedPassword;
  bool emailPassword = false;
  bool passive = true;
};

// Built at first use, so no other static object's initialisation has to come before it.
Module& M() {
  static Module m;
  return m;
}

// Loads with pollRaised set. The last one to go lowers the net-busy state.
int32_t gCallAlwaysRaised = 0;

FtpConnState* Data(ConnectionEntry* e) { return static_cast<FtpConnState*>(e->protocolData); }

bool ContainsNoCase(const std::string& text, const char* word) {
  std::string t = text, w = word;
  // The cast matters: toupper is undefined for the negative values a plain char can hold.
  for (char& c : t) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (char& c : w) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return t.find(w) != std::string::npos;
}

// Takes over the text, which must be malloc'ed or null. Null is used where the user has already
// been told, so that no second message follows.
void SetError(URLRecord* r, char* text) {
  free(r->errorText);
  r->errorText = text;
}

int Fail(ConnectionEntry* e, int code) {
  SetError(e->record, NET_ErrorMessageFor(code));
  return code;
}

int FailErrno(ConnectionEntry* e, int code, int error) {
  SetError(e->record, NET_ErrorMessageFor(code, static_cast<int32_t>(error)));
  return code;
}

int FailWith(ConnectionEntry* e, int code, const char* arg) {
  SetError(e->record, NET_ErrorMessageFor(code, arg));
  return code;
}

const char* ShownPath(const FtpConnState* d) { return d->path.empty() ? "/" : d->path.c_str(); }

void Progress(ConnectionEntry* e, const std::string& text) {
  if (!e->record->quietLoad) NET_PostProgressText(e->context, text.c_str());
}

const ViewContextOps* Ops(ConnectionEntry* e) { return e->context ? e->context->ops : nullptr; }

// The total is kept so that EndGraph reports the same one, even if the record's lengths change
// during the load.
void BeginGraph(ConnectionEntry* e, FtpConnState* d, int32_t total) {
  if (const ViewContextOps* ops = Ops(e); ops && ops->beginTransferGraph)
    ops->beginTransferGraph(e->context, e->record, total);
  d->graphStarted = true;
  d->graphTotal = total;
}

void UpdateGraph(ConnectionEntry* e, int32_t block, int32_t total) {
  const ViewContextOps* ops = Ops(e);
  if (!ops) return;
  if (ops->updateTransferGraph) ops->updateTransferGraph(e->context, e->record, e->bytesRead, block, total);
  // Multiplied in 64 bits: at about 21 million bytes the product with 100 would no longer fit 32.
  // Without a known total no percentage is given.
  if (ops->setProgressPercent && total > 0)
    ops->setProgressPercent(e->context, static_cast<int32_t>(static_cast<int64_t>(e->bytesRead) * 100 / total));
}

void EndGraph(ConnectionEntry* e, FtpConnState* d) {
  // Makes a second call harmless: a finished upload ends its graph, and FreeState calls this
  // again.
  if (!d->graphStarted) return;
  if (const ViewContextOps* ops = Ops(e); ops && ops->endTransferGraph)
    ops->endTransferGraph(e->context, e->record, d->graphTotal, e->bytesRead);
  d->graphStarted = false;
}

// Sends one command and arranges for its answer: state 0 reads the reply and then goes on to next.
// The line end is added here, so a command text must not contain one. The pause gives the reply
// time to arrive.
int Send(ConnectionEntry*, FtpConnState* d, const std::string& command, int next) {
  d->command = command + "\r\n";
  d->state = 0;
  d->nextState = next;
  d->pause = true;
  return NET_SendAll(d->server->socket, d->command.data(), static_cast<int32_t>(d->command.size()));
}

void CloseFd(ConnectionEntry* e, int* fd) {
  if (*fd < 0) return;
  // Watches go before the close. The system may give the same number to the next socket, and a
  // leftover watch would then fire for the wrong load.
  FE_UnwatchSocket(e->context, *fd);
  FE_UnwatchConnect(e->context, *fd);
  SSOCK_Close(*fd);
  *fd = -1;
}

// Does not touch the module's list; a listed connection has to be taken out first, or the list
// keeps a dangling pointer.
void FreeServer(FtpServerConn* c) {
  if (c->socket >= 0) SSOCK_Close(c->socket);
  delete c;
}

// Only unlinks. Closing and deleting is FreeServer's part.
void RemoveServer(FtpServerConn* c) {
  auto& list = M().connections;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == c) {
      list.erase(it);
      break;
    }
}

// Keeps at most one idle connection beside the busy ones.
void DropOldestIdle() {
  auto& list = M().connections;
  if (list.size() <= 1) return;
  // New connections are added at the back, so the first one that is not busy is the oldest. One is
  // dropped per call.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->busy) continue;
    FtpServerConn* c = *it;
    list.erase(it);
    FreeServer(c);
    return;
  }
}

// The control socket becomes the polled one again.
void WatchControl(ConnectionEntry* e, FtpConnState* d) {
  e->socket = d->server->socket;
  FE_WatchSocketRead(e->context, e->socket);
}

// True unless the name has a known text type. ASCII mode converts line ends, which would spoil
// other data, so an unknown suffix counts as binary.
bool IsBinaryName(const std::string& name, bool download) {
  ContentInfo* info = NET_TypeRecordForName(name.c_str());
  if (!info || info->unknownSuffix) return true;
  if (!info->contentType || strncasecmp(info->contentType, "text", 4) != 0) return true;
  // A text file stored with an encoding, such as a compressed one, is binary on the wire too.
  if (download) {
    ContentInfo* enc = NET_EncodingInfoForName(name.c_str());
    if (enc && enc->contentEncoding) return true;
  }
  return false;
}

std::string LastSegment(const std::string& path) {
  // "/pub/readme" gives "readme". A path that ends in a slash gives an empty name.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Minimal HTML escaping of server messages shown in a listing page.
std::string EscapeHTML(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

int WritePage(NetStream* s, const std::string& text) {
  return s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
}

// The error pages of a refused login and a failed transfer.
int ErrorPage(ConnectionEntry* e, FtpConnState* d, const char* heading, const std::string& text) {
  URLRecord* r = e->record;
  free(r->contentType);
  r->contentType = strdup("text/html");
  // One second after the start of 1970, so the error page counts as expired at once and does not
  // pass for the document later.
  r->expires = 1;
  NetStream* s = NET_FTPStreamFor(e->format, r, e->context);
  // Without a stream there is no page, but the caller still returns its error code.
  if (!s) return 0;
  std::string page = std::string("<TITLE>FTP Error</TITLE>\n<H1>FTP Error</H1>\n<h2>") + heading + "</h2>\n<PRE>";
  int st = WritePage(s, page);
  if (st >= 0) st = WritePage(s, EscapeHTML(text));
  if (st >= 0) st = WritePage(s, "</PRE>");
  if (st < 0) s->abort(s->data, st);
  else s->complete(s->data);
  free(s);
  (void)d;
  return st;
}

// ---- States ----------------------------------------------------------------------

int ReadReply(ConnectionEntry* e, FtpConnState* d) {
  // Reads one line per call. While the reply is incomplete the state stays 0 and, as a line did
  // arrive, the process loop calls again at once for the next.
  char* line = nullptr;
  bool pause = true;
  int n = NET_ReadServerLine(d->server->socket, &line, &d->lineBuffer, &d->lineBufferFill, &pause);
  if (n < 0) return FailErrno(e, NET_RECEIVE_ERROR, -n);
  if (!line) {
    if (n == 0) {
      // The server closed the connection: what was read is all there is.
      d->state = d->nextState;
      d->pause = false;
      return 0;
    }
    d->pause = pause;
    return 0;
  }
  int complete = NET_FTPReplyLine(&d->reply, line, d->server->serverType);
  // A multi-line reply that never ends would grow its texts without bound.
  if (d->reply.text.size() + d->reply.welcome.size() + d->reply.cwd.size() > static_cast<size_t>(kMaxServerReply))
    return FailErrno(e, NET_RECEIVE_ERROR, EIO);
  std::string text = line;
  int code = d->reply.code;
  if (complete) {
    d->state = d->nextState;
    d->pause = false;
  }
  // Ends the load whichever state was waiting for the reply. NET_INTERRUPTED also keeps ErrorEnd
  // from repeating the transfer on a fresh connection. The first three characters dropped from the
  // text are the code.
  if (code == 551) {
    ErrorPage(e, d, "FTP Transfer failed:", text.size() > 3 ? text.substr(3) : "");
    d->state = 62;
    return NET_INTERRUPTED;
  }
  return 1;
}

// Opens the control connection. Connected at once, it goes on to read the greeting for state 3;
// otherwise state 2 waits for the socket to become writable.
int Connect(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  int status = NET_BeginConnect(r->address, r->connectHost, "FTP", 21, &d->server->socket, false, &d->connect,
                                e->context, &r->errorText, e->socksHost, e->socksPort, r->connectFlags);
  e->socket = d->server->socket;
  // Counted as soon as there is a socket, even if the connect fails later, because ErrorEnd takes
  // one off whenever it closes a control socket.
  if (d->server->socket != -1) NET_AddOpenConnections(1);
  d->pause = true;
  if (status == kConnected) {
    d->state = 0;
    d->nextState = 3;
    FE_WatchSocketRead(e->context, e->socket);
    return 0;
  }
  if (status == kConnectPending) {
    d->state = 2;
    e->connectSocket = e->socket;
    FE_WatchSocketConnect(e->context, e->socket);
    return 0;
  }
  return status;
}

int FinishConnect(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  // An attempt can come back with a different socket, so the old number is kept to move the
  // watches from it to the new one.
  int old = d->server->socket;
  int status = NET_FinishConnect(r->address, "FTP", 21, &d->server->socket, &d->connect, e->context, &r->errorText,
                                 r->connectFlags);
  d->pause = true;
  if (status == kConnected) {
    FE_UnwatchConnect(e->context, old);
    e->connectSocket = -1;
    e->socket = d->server->socket;
    FE_WatchSocketRead(e->context, e->socket);
    d->state = 0;
    d->nextState = 3;
    return 0;
  }
  if (status == kConnectPending) {
    if (d->server->socket != old) {
      FE_UnwatchConnect(e->context, old);
      FE_WatchSocketConnect(e->context, d->server->socket);
      e->socket = e->connectSocket = d->server->socket;
    }
    return 0;
  }
  if (d->server->socket != old && old >= 0) FE_UnwatchConnect(e->context, old);
  e->socket = d->server->socket;
  return status;
}

int LoginFailed(ConnectionEntry* e, FtpConnState* d) {
  ErrorPage(e, d, "Could not login to FTP server", d->reply.text);
  // The error page has already shown the server's words.
  SetError(e->record, nullptr);
  d->state = 62;
  return NET_FTP_LOGIN_FAILED;
}

int PasswordRefused(ConnectionEntry* e, FtpConnState* d) {
  // Forgotten first, or AskPassword would send the same refused password at the next attempt
  // without asking.
  M().rememberedKey.clear();
  M().rememberedPassword.clear();
  FE_ShowAlert(e->context, d->reply.text.empty() ? "Could not login to FTP server" : d->reply.text.c_str());
  SetError(e->record, nullptr);
  d->state = 62;
  return NET_FTP_LOGIN_FAILED;
}

// State 11 tests whether the server knows REST. A connection already known to refuse it goes
// straight to SYST.
int AfterLogin(FtpConnState* d) { return d->server->noRestart ? 13 : 11; }

// Takes the remembered password if it was typed for the same user and host, and otherwise asks.
// The answer is remembered before the server has judged it, which is why PasswordRefused clears
// it.
int AskPassword(ConnectionEntry* e, FtpConnState* d) {
  char* key = NET_CopyURLParts(e->record->address, URL_PART_USER | URL_PART_HOST);
  std::string k = key ? key : "";
  free(key);
  Module& m = M();
  if (!m.rememberedKey.empty() && m.rememberedKey == k) {
    d->password = m.rememberedPassword;
    d->havePassword = true;
    d->state = 7;
    return 0;
  }
  const ViewContextOps* ops = Ops(e);
  char prompt[600];
  snprintf(prompt, sizeof prompt, "Enter password for user %s:", k.c_str());
  char* answer = ops && ops->askPassword ? ops->askPassword(e->context, prompt) : nullptr;
  // No answer, or no way to ask, ends the load as an interruption without an error text.
  if (!answer) {
    d->state = 62;
    return NET_INTERRUPTED;
  }
  d->password = answer;
  free(answer);
  // The typed text was not there when NET_FTPLoad checked the parts of the address, so it is
  // checked here: a line break would cut the PASS command in two.
  if (d->password.find_first_of("\r\n") != std::string::npos) {
    d->state = 62;
    return FailWith(e, NET_UNRECOGNIZED_URL, e->record->address);
  }
  d->havePassword = true;
  m.rememberedKey = k;
  m.rememberedPassword = d->password;
  d->state = 7;
  return 0;
}

// Recognises the server by its SYST text. It goes on to 23 to act, to 17 when PWD is needed for
// the login directory or an unknown server, or to 15 for two Macintosh servers. A refused SYST
// also leads to PWD.
int SystReply(FtpConnState* d) {
  FtpServerConn* c = d->server;
  int next = 17;
  if (d->reply.replyClass == 2) {
    next = d->pathFromLogin ? 17 : 23;
    const std::string& t = d->reply.text;
    // Tested before plain UNIX, because this text contains that word too.
    if (t.rfind("UNIX Type: L8 MAC-OS MachTen", 0) == 0) {
      c->serverType = FTP_MACHTEN;
      c->useList = true;
    } else if (t.find("UNIX") != std::string::npos) {
      c->serverType = FTP_UNIX;
      c->useList = true;
    } else if (t.find("Windows_NT") != std::string::npos) {
      c->serverType = FTP_NT;
      c->useList = true;
    } else if (t.rfind("VMS", 0) == 0) {
      c->serverType = FTP_VMS;
      c->useList = true;
    } else if (t.rfind("VM/CMS", 0) == 0 || t.rfind("VM ", 0) == 0) {
      c->serverType = FTP_VM_CMS;
    } else if (t.rfind("DCTS", 0) == 0) {
      c->serverType = FTP_DCTS;
    } else if (t.find("MAC-OS TCP/Connect II") != std::string::npos) {
      c->serverType = FTP_TCP_CONNECT;
      next = 17;
    } else if (t.rfind(kMacOtherIdent, 0) == 0) {
      c->serverType = FTP_MAC_OTHER;
      c->useList = true;
      next = 15;
    } else if (t.rfind("MACOS WebSTAR FTP", 0) == 0) {
      c->serverType = FTP_WEBSTAR;
      c->useList = true;
      next = 15;
    } else if (c->serverType == FTP_UNKNOWN) {
      // A type found in the greeting still stands when SYST returns nothing recognisable; without
      // one, the form of the PWD path has to decide.
      next = 17;
    }
  }
  d->state = next;
  return 0;
}

// Takes two things from the PWD reply: the kind of server, if it is still unknown, from the form
// of the path, and the login directory to put in front of the load's path.
int PwdReply(ConnectionEntry* e, FtpConnState* d) {
  FtpServerConn* c = d->server;
  d->state = 23;
  std::string t = d->reply.text;
  size_t quote = t.size() > 5 ? t.find('"', 5) : std::string::npos;
  std::string cut = quote == std::string::npos ? t : t.substr(0, quote);
  // The text starts with the opening quote, so the second character is the first of the path: for
  // "/home/pub" in quotes it is the slash that marks a UNIX-like server. A path that ends in "]"
  // is a VMS one.
  char second = cut.size() > 1 ? cut[1] : 0;
  if (c->serverType == FTP_TCP_CONNECT) {
    if (second == '/') c->serverType = FTP_MAC_UNIX;
  } else if (c->serverType == FTP_UNKNOWN) {
    if (second == '/') {
      c->serverType = FTP_UNIX;
      c->useList = true;
      d->state = 15;
    } else if (!cut.empty() && cut.back() == ']') {
      c->serverType = FTP_VMS;
      c->useList = true;
    }
  }
  if (d->pathFromLogin && c->serverType != FTP_VMS) {
    size_t q1 = t.find('"');
    size_t q2 = q1 == std::string::npos ? std::string::npos : t.find('"', q1 + 1);
    if (q1 != std::string::npos && q2 != std::string::npos) {
      std::string dir = t.substr(q1 + 1, q2 - q1 - 1);
      bool usable = true;
      if (dir.empty() || dir[0] != '/') {
        size_t slash = dir.find('/');
        size_t back = dir.find('\\');
        if (slash != std::string::npos) {
          dir = dir.substr(slash);
        } else if (back != std::string::npos) {
          dir = dir.substr(back);
          for (char& ch : dir)
            if (ch == '\\') ch = '/';
        } else {
          usable = false;
        }
      }
      // The directory is the server's text and goes into later commands, so one with a line break
      // or NUL is ignored.
      if (usable && dir.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) {
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        // For the address path "/./notes" d->path is "/notes" by now, and the login directory
        // "/home/pub" makes it "/home/pub/notes". Trailing slashes are gone from the directory, so
        // none is doubled.
        d->path = dir + d->path;
        // The root as login directory: a directory still, not an empty name.
        if (d->path.empty()) d->path = "/";
        char* head = NET_CopyURLParts(e->record->address, URL_PART_SCHEME | URL_PART_USER | URL_PART_HOST);
        std::string address = std::string(head ? head : "") + (d->path.empty() ? "/" : d->path);
        free(head);
        free(e->record->address);
        // The record's address follows the path that was found, because relative links in the
        // document resolve against it.
        e->record->address = strdup(address.c_str());
        e->record->addressRewritten = 1;
      }
    }
  }
  // Cleared after one use, so the directory cannot be put in front twice.
  d->pathFromLogin = false;
  if (c->serverType == FTP_MAC_UNIX || c->serverType == FTP_MAC_OTHER || c->serverType == FTP_TCP_CONNECT ||
      c->serverType == FTP_WEBSTAR)
    d->state = 15;
  return 0;
}

// The branch by method, reached after login, on a kept connection, and again for the next file of
// an upload. Passive mode needs the agreement of the load, the connection and the module's
// setting.
int ChooseAction(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  bool passive = d->usePassive && !d->server->passiveRefused && M().passive;
  switch (r->method) {
    case URL_MKDIR: d->state = 28; return 0;
    case URL_DELETE: d->state = 24; return 0;
    case URL_PUT: {
      size_t slash = d->path.rfind('/');
      if (slash != std::string::npos) d->path.resize(slash);
      d->state = passive ? 19 : 30;
      return 0;
    }
    case URL_GET:
    case URL_POST: d->state = passive ? 19 : 30; return 0;
    default:
      // MOVE, INDEX and GETPROPERTIES have no FTP command.
      d->state = 62;
      return FailWith(e, NET_UNRECOGNIZED_URL, e->record->address);
  }
}

// A reply that gives no usable port leads to active mode instead of ending the load. Only an
// outright refusal is remembered with the connection; an unreadable reply concerns this load
// alone.
int PasvReply(ConnectionEntry* e, FtpConnState* d) {
  if (d->reply.replyClass != 2) {
    d->server->passiveRefused = true;
    d->usePassive = false;
    d->state = 30;
    return 0;
  }
  d->server->passiveRefused = false;
  size_t comma = d->reply.text.find(',');
  int n = 0;
  int a[4] = {0, 0, 0, 0};
  long hi = 0, lo = 0;
  if (comma != std::string::npos) {
    // The words around the numbers differ between servers, so the scan starts at the digits before
    // the first comma. In "Entering Passive Mode (10,0,0,5,19,137)" that is the 10.
    size_t start = comma;
    while (start > 0 && isdigit(static_cast<unsigned char>(d->reply.text[start - 1]))) --start;
    n = sscanf(d->reply.text.c_str() + start, "%d,%d,%d,%d,%ld,%ld", &a[0], &a[1], &a[2], &a[3], &hi, &lo);
  }
  if (n < 6) {
    d->usePassive = false;
    d->state = 30;
    return 0;
  }
  // The data connection goes where the control connection goes.
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(d->server->socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    d->usePassive = false;
    d->state = 30;
    return 0;
  }
  char host[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
  // The last two numbers are the high and low byte of the port: 19 and 137 give 19 * 256 + 137 =
  // 5001.
  long port = (hi & 255) * 256 + (lo & 255);
  (void)e;
  d->dataAddress = std::string(host) + ":" + std::to_string(port);
  d->state = 21;
  return 0;
}

// The address text carries its own port. The entry's socket stays the control connection, and just
// connectSocket names the data socket while the connect is pending.
int DataConnect(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  int status = NET_BeginConnect(d->dataAddress.c_str(), nullptr, "FTP Data Connection", 21, &d->dataSocket, false,
                                &d->connect, e->context, &r->errorText, e->socksHost, e->socksPort, r->connectFlags);
  if (status == kConnected) {
    d->state = 32;
    return 0;
  }
  if (status == kConnectPending) {
    d->state = 22;
    d->pause = true;
    e->connectSocket = d->dataSocket;
    FE_WatchSocketConnect(e->context, d->dataSocket);
    return 0;
  }
  return status;
}

int DataFinish(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  // As in FinishConnect, the attempt may change sockets, and the connect watch has to follow.
  int old = d->dataSocket;
  int status = NET_FinishConnect(d->dataAddress.c_str(), "FTP Data Connection", 21, &d->dataSocket, &d->connect,
                                 e->context, &r->errorText, r->connectFlags);
  if (status == kConnected) {
    FE_UnwatchConnect(e->context, old);
    e->connectSocket = -1;
    d->state = 32;
    return 0;
  }
  if (status == kConnectPending) {
    if (d->dataSocket != old) {
      FE_UnwatchConnect(e->context, old);
      FE_WatchSocketConnect(e->context, d->dataSocket);
    }
    e->connectSocket = d->dataSocket;
    d->pause = true;
    return 0;
  }
  if (old >= 0) FE_UnwatchConnect(e->context, old);
  e->connectSocket = -1;
  return status;
}

// Opens a listening socket and tells the server where it is with PORT. The server connects only
// after the transfer command, and Accept takes the connection in state 54.
int ActiveMode(ConnectionEntry* e, FtpConnState* d) {
  d->usePassive = false;
  d->listenSocket = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  if (d->listenSocket < 0) return FailErrno(e, NET_SOCKET_CREATE_ERROR, SERR_Get());
  int on = 1;
  if (SSOCK_Ioctl(d->listenSocket, FIONBIO, &on) < 0) Progress(e, "Error: Could not make connection non-blocking.");
  if (e->socksHost) {
    SSOCK_SetOption(d->listenSocket, SSOCK_OPT_SOCKS, 1);
    SSOCK_SetSocksServer(d->listenSocket, e->socksHost, e->socksPort);
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // The control connection's own local address is one the server can evidently reach. Port 0 lets
  // the system choose a free port, which the second SSOCK_GetSockName reads back.
  int s = SSOCK_GetSockName(d->server->socket, reinterpret_cast<sockaddr*>(&local), &length);
  if (s < 0) return s;
  local.sin_port = 0;
  s = SSOCK_Bind(d->listenSocket, reinterpret_cast<sockaddr*>(&local), sizeof local);
  if (s < 0) return s;
  length = sizeof local;
  s = SSOCK_GetSockName(d->listenSocket, reinterpret_cast<sockaddr*>(&local), &length);
  if (s < 0) return s;
  const auto* a = reinterpret_cast<const unsigned char*>(&local.sin_addr);
  unsigned port = ntohs(local.sin_port);
  char command[64];
  // The port travels as two bytes: 5001 is sent as 19,137.
  snprintf(command, sizeof command, "PORT %d,%d,%d,%d,%u,%u", a[0], a[1], a[2], a[3], port >> 8, port & 255);
  // Listening starts before the command goes out, so the server cannot connect before anyone is
  // there.
  if (SSOCK_Listen(d->listenSocket, 1) < 0) {
    SetError(e->record, nullptr);
    return NET_LISTEN_ERROR;
  }
  return Send(e, d, command, 31);
}

// Chooses ASCII or binary and goes past the TYPE command when the connection is already in that
// type: on to 49 for an upload, 37 for a download. For an upload it first takes the next file off
// the record's lists.
int ChooseType(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  FtpServerConn* c = d->server;
  // Once every file is sent the list is empty: a load that comes back here
  // lists the directory (the POST became a GET).
  bool uploading = r->uploadFiles && r->uploadFiles[0];
  if (uploading) {
    // Done at the first file only: the sizes are summed so that the graph covers the whole upload.
    // A file that cannot be looked up adds nothing.
    if (!d->uploadsCounted) {
      d->uploadsCounted = true;
      int32_t total = 0, files = 0;
      for (char** f = r->uploadFiles; *f; ++f, ++files) {
        struct stat st;
        if (XP_FileStatByType(*f, &st, 0) == 0) total += static_cast<int32_t>(st.st_size);
      }
      d->uploadTotal = total;
      r->contentLength = total;
      BeginGraph(e, d, total);
      if ((e->format & ~FO_CACHE_AND) != 14) {
        FE_OpenTransferDialog(e->context, files, 1);
        d->publishDialog = true;
      }
    }
    if (r->method == URL_POST) r->method = URL_GET;
    int count = 0;
    while (r->uploadFiles[count]) ++count;
    if (count == 0) {
      d->state = 61;
      return 0;
    }
    // Files are taken from the end, because clearing the last slot shortens the null-terminated
    // list in place. Of three files the third goes first.
    d->uploadFile = r->uploadFiles[count - 1];
    free(r->uploadFiles[count - 1]);
    r->uploadFiles[count - 1] = nullptr;
    d->uploadTarget.clear();
    if (r->uploadTargets) {
      int targets = 0;
      while (r->uploadTargets[targets]) ++targets;
      // A target belongs to the file at the same index, so it is used only if the target list
      // reaches that far.
      if (targets >= count) {
        d->uploadTarget = r->uploadTargets[count - 1];
        free(r->uploadTargets[count - 1]);
        r->uploadTargets[count - 1] = nullptr;
      }
    }
    d->uploadWriteStarted = false;
    if (IsBinaryName(d->uploadFile, false)) d->state = c->currentType == 2 ? 49 : 33;
    else d->state = c->currentType == 1 ? 49 : 35;
    return 0;
  }
  if (r->method == URL_PUT) {
    d->state = 33;
    return 0;
  }
  if (d->requestedType == 0) {
    if (IsBinaryName(d->fileName, true)) d->state = c->currentType == 2 ? 37 : 33;
    else d->state = c->currentType == 1 ? 37 : 35;
  } else {
    // A type named in the address goes before the guess from the file name.
    d->state = d->requestedType == c->currentType ? 37 : d->requestedType == 1 ? 35 : 33;
  }
  return 0;
}

int TypeReply(ConnectionEntry* e, FtpConnState* d) {
  // The type was noted as current before the reply came. A refusal ends in ErrorEnd, which closes
  // the connection, so the wrong note does not outlast it.
  if (d->reply.replyClass != 2) return Fail(e, NET_FTP_TYPE_REFUSED);
  d->state = !d->uploadFile.empty() || e->record->method == URL_PUT ? 49 : 37;
  return 0;
}

int SizeReply(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  d->state = 39;
  // A size that is negative or past 64 bits is none: it would go on as the
  // document's length.
  errno = 0;
  char* end = nullptr;
  const long long size = d->reply.replyClass == 2 ? strtoll(d->reply.text.c_str(), &end, 10) : -1;
  if (end && end != d->reply.text.c_str() && size >= 0 && errno != ERANGE) {
    // The size still matches the cached document. contentLength is left alone, as it is the length
    // of the partial copy and becomes the REST position.
    if (d->resume && size == r->fullLength) return 0;
    d->resume = false;
    r->contentLength = r->fullLength = size;
    return 0;
  }
  // With no size to compare, the partial copy cannot be checked and the file is fetched whole.
  r->contentLength = r->fullLength = 0;
  d->resume = false;
  return 0;
}

int MdtmReply(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  d->state = 41;
  if (d->reply.replyClass != 2 || d->reply.text.size() < 14) return 0;
  struct tm t = {};
  // The reply is year, month, day, hour, minute and second without separators, as in
  // 19970314120000. struct tm counts years from 1900 and months from 0, hence the adjustments
  // below.
  if (sscanf(d->reply.text.c_str(), "%4d%2d%2d%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
             &t.tm_sec) != 6)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  if (when == static_cast<time_t>(-1)) return 0;
  // While resuming, the date is only compared: a different one means the file has changed and the
  // copied part belongs to the old contents.
  if (d->resume && r->lastModified != 0) {
    if (r->lastModified != when) d->resume = false;
    return 0;
  }
  r->lastModified = when;
  return 0;
}

// Decides between directory and file. A trailing slash means CWD; otherwise the path is tried as a
// file first, and state 48 turns to CWD if RETR is refused.
int CwdOrRetr(FtpConnState* d) {
  if (d->server->serverType == FTP_VMS) {
    d->resume = false;
    if (d->path.empty() || d->path == "/") {
      d->isDirectory = true;
      d->state = 51;
    } else {
      // On VMS a path with a slash needs CWD first, since RETR is then given just the file name.
      d->state = d->path.find('/') != std::string::npos ? 49 : 47;
    }
    return 0;
  }
  if (!d->path.empty() && d->path.back() == '/') d->state = 49;
  else d->state = d->resume ? 45 : 47;
  return 0;
}

int SendCwd(ConnectionEntry* e, FtpConnState* d) {
  if (d->server->serverType == FTP_VMS) {
    std::string p = d->path;
    if (!p.empty() && p[0] == '/') p.erase(0, 1);
    size_t slash = p.rfind('/');
    std::string command;
    if (slash != std::string::npos) {
      // VMS writes directories in brackets with dots: "/pub/docs/readme" becomes "CWD
      // [.pub.docs]". The last segment is left out as the file's name.
      command = "CWD [." + p.substr(0, slash).substr(0, 1024) + "]";
      for (char& c : command)
        if (c == '/') c = '.';
    } else {
      command = "CWD [." + p.substr(0, 1024) + "]";
    }
    return Send(e, d, command, 50);
  }
  return Send(e, d, "CWD " + d->path.substr(0, 1024), 50);
}

// What a successful CWD means depends on why it was sent: an upload goes on to STOR, a VMS file to
// RETR, and anything else has proved to be a directory and is listed.
int CwdReply(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  if (d->reply.replyClass == 2) {
    if (!d->uploadFile.empty() || r->method == URL_PUT) {
      d->state = 42;
      return 0;
    }
    r->deleteIsDirectory = 1;
    d->resume = false;
    d->state = d->server->serverType == FTP_VMS && !d->fileName.empty() ? 47 : 51;
    return 0;
  }
  return FailWith(e, NET_FILE_NOT_FOUND, ShownPath(d));
}

int SendStor(ConnectionEntry* e, FtpConnState* d) {
  std::string name = !d->uploadTarget.empty() ? LastSegment(d->uploadTarget)
                     : !d->uploadFile.empty() ? LastSegment(d->uploadFile)
                                              : LastSegment(d->path);
  // Names from the upload lists were not among the address parts that NET_FTPLoad checked, and a
  // line break would end the command early.
  if (name.find_first_of("\r\n") != std::string::npos) return FailWith(e, NET_UNRECOGNIZED_URL, e->record->address);
  if (d->publishDialog) FE_TransferDialogFile(e->context, name.c_str());
  return Send(e, d, "STOR " + name.substr(0, 1024), 43);
}

int StorReply(ConnectionEntry* e, FtpConnState* d) {
  // A 1xx reply means that the server is ready for the data. In passive mode the connection
  // already stands and its becoming writable drives state 44; in active mode Accept has to take it
  // first.
  if (d->reply.replyClass == 1) {
    FE_UnwatchSocket(e->context, e->socket);
    if (d->usePassive) {
      e->socket = e->connectSocket = d->dataSocket;
      FE_WatchSocketConnect(e->context, d->dataSocket);
      d->state = 44;
    } else {
      d->state = 54;
    }
    Progress(e, "Posting file " + d->uploadFile.substr(0, 256) + "...");
    return 0;
  }
  const char* file = !d->uploadFile.empty() ? d->uploadFile.c_str() : e->record->address;
  SetError(e->record, NET_ErrorMessageFor(NET_FTP_STOR_FAILED, file, d->reply.text.c_str()));
  return NET_FTP_STOR_FAILED;
}

// Writes a piece of the file per poll. From NET_WritePostData a negative result is a failure, 0
// means that all is sent, and a value above 1 is added to the progress as bytes.
int WriteUpload(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  if (!d->uploadWriteStarted) {
    d->uploadWriteStarted = true;
    if (!d->uploadFile.empty()) {
      free(r->postData);
      // The file is passed to the common post writer by name, as post data that is a file.
      r->postData = strdup(d->uploadFile.c_str());
      r->postDataIsFile = 1;
    }
  }
  bool textMode = d->server->currentType == 1;
  if (r->uploadTextModes) {
    // ChooseType took this file off the end, so the number of files left in the list is this
    // file's index: with two left it was the third, index 2.
    int position = 0;
    while (r->uploadFiles && r->uploadFiles[position]) ++position;
    textMode = r->uploadTextModes[position] != 0;
  }
  d->pause = true;
  int s = NET_WritePostData(e->context, r, d->dataSocket, &d->postWriter, textMode);
  if (s < 0) return s;
  if (s == 0) {
    FE_UnwatchConnect(e->context, d->dataSocket);
    e->connectSocket = -1;
    // In FTP's stream mode, closing the data connection is what tells the server that the file is
    // complete; its final reply then comes on the control connection.
    SSOCK_Close(d->dataSocket);
    d->dataSocket = -1;
    WatchControl(e, d);
    EndGraph(e, d);
    free(r->postData);
    r->postData = nullptr;
    r->postDataIsFile = 0;
    NET_FreePostWriteState(d->postWriter);
    d->postWriter = nullptr;
    d->uploadFile.clear();
    d->uploadTarget.clear();
    // 61 ends the load. 23 goes round again, for the next file or, when the window shows an ftp:
    // page, for a fresh listing of the directory.
    int next = 61;
    if (r->uploadFiles && r->uploadFiles[0]) {
      next = 23;
    } else if (e->context && !e->context->isEditor) {
      const char* shown = NET_CurrentPageAddress(e->context);
      if (shown && strncasecmp(shown, "ftp:", 4) == 0) next = 23;
    }
    d->pause = false;
    d->state = 0;
    d->nextState = next;
    // The next file needs its own data connection.
    if (next == 23) d->usePassive = !d->server->passiveRefused;
    return 0;
  }
  if (s > 1) {
    e->bytesRead += s;
    UpdateGraph(e, s, r->contentLength);
  }
  return 0;
}

// Runs once the server has announced the data. The type and encoding come from the file name
// unless the record's type is fixed; a listing is HTML.
int SetUpStream(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  if (d->isDirectory) {
    free(r->contentType);
    r->contentType = strdup("text/html");
  } else if (!(r->contentTypeFixed && r->contentType)) {
    ContentInfo* info = NET_TypeRecordForName(d->fileName.c_str());
    free(r->contentType);
    r->contentType = info && info->contentType ? strdup(info->contentType) : nullptr;
    ContentInfo* enc = NET_EncodingInfoForName(d->fileName.c_str());
    free(r->contentEncoding);
    r->contentEncoding = enc && enc->contentEncoding ? strdup(enc->contentEncoding) : nullptr;
  }
  d->stream = NET_FTPStreamFor(e->format, r, e->context);
  if (!d->stream) {
    SetError(r, nullptr);
    d->state = 62;
    return NET_NO_DATA_CONVERTER;
  }
  if (d->stream->name && strcmp(d->stream->name, "preencrypted stream") == 0)
    SUI_AttachPreencryptedSocket(d->stream->data, d->dataSocket);
  // Active mode still has to accept the connection, and Accept then makes the same choice between
  // listing and file itself.
  d->state = !d->usePassive ? 54 : d->isDirectory ? 58 : 55;
  BeginGraph(e, d, r->fullLength);
  return 0;
}

int Accept(ConnectionEntry* e, FtpConnState* d) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = SSOCK_Accept(d->listenSocket, reinterpret_cast<sockaddr*>(&peer), &length);
  if (fd < 0) {
    int32_t error = SERR_Get();
    // No connection yet: the listening socket becomes the polled one, and the comparison below
    // keeps the watch from being set again at each poll.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      d->pause = true;
      if (e->socket != d->listenSocket) {
        FE_UnwatchSocket(e->context, e->socket);
        e->socket = d->listenSocket;
        FE_WatchSocketRead(e->context, e->socket);
      }
      return 0;
    }
    return Fail(e, NET_ACCEPT_ERROR);
  }
  // Data comes from the control connection's peer only: anyone else who
  // reaches the port first would feed the document, or take the upload.
  sockaddr_in control{};
  socklen_t controlLength = sizeof control;
  // Through a SOCKS server the address seen is not the FTP server's, so the comparison is left
  // out.
  if (!e->socksHost && getpeername(d->server->socket, reinterpret_cast<sockaddr*>(&control), &controlLength) == 0 &&
      control.sin_addr.s_addr != peer.sin_addr.s_addr) {
    SSOCK_Close(fd);
    // The state is still 54 and no pause is set, so the loop looks for the next connection at
    // once.
    return 0;
  }
  d->dataSocket = fd;
  int on = 1;
  SSOCK_Ioctl(fd, FIONBIO, &on);
  if (e->socket == d->listenSocket) FE_UnwatchSocket(e->context, d->listenSocket);
  // An upload waits for the socket to become writable, a download for data to read.
  if (!d->uploadFile.empty() || e->record->method == URL_POST) {
    e->socket = e->connectSocket = fd;
    FE_WatchSocketConnect(e->context, fd);
    d->state = 44;
  } else {
    d->state = d->isDirectory ? 58 : 55;
  }
  return 0;
}

int StartFile(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  // The cached part is played first, from its file, while the rest waits on the data socket; state
  // 57 continues with that.
  if (d->resume) {
    d->cacheFile = XP_FileOpenByType(r->cacheFileName, 9, "rb");
    if (!d->cacheFile) return FailWith(e, NET_CACHE_FILE_OPEN_ERROR, r->cacheFileName);
    FE_UnwatchSocket(e->context, e->socket);
    e->socket = fileno(d->cacheFile);
    FE_WatchFileRead(e->context, e->socket);
    e->localSource = 1;
    Progress(e, "Reading file...");
    d->state = 56;
    return 0;
  }
  d->state = 57;
  d->pause = true;
  FE_UnwatchSocket(e->context, e->socket);
  e->socket = d->dataSocket;
  FE_WatchSocketRead(e->context, e->socket);
  Progress(e, "Receiving FTP file");
  return 0;
}

// Gives the cached part to the stream as if it had just arrived. At its end the poll moves to the
// data socket, where the server, after REST, starts at the first missing byte.
int ReplayCache(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  unsigned ready = d->stream->isWriteReady(d->stream->data);
  d->pause = true;
  if (ready == 0) return 0;
  int32_t want = static_cast<int32_t>(ready);
  if (want > NET_ReadBufferSize()) want = NET_ReadBufferSize();
  char* buffer = NET_ReadBuffer();
  size_t n = fread(buffer, 1, static_cast<size_t>(want), d->cacheFile);
  // fread returns 0 both at the end and on an error, and ferror tells them apart. Taken for the
  // end, an error would leave a gap in the document.
  if (n == 0 && ferror(d->cacheFile)) return FailErrno(e, NET_RECEIVE_ERROR, errno);
  if (n > 0) {
    e->bytesRead += static_cast<int32_t>(n);
    UpdateGraph(e, static_cast<int32_t>(n), r->fullLength);
    return d->stream->putBlock(d->stream->data, buffer, static_cast<int32_t>(n));
  }
  Progress(e, "Reading file...Done");
  FE_UnwatchFile(e->context, e->socket);
  fclose(d->cacheFile);
  d->cacheFile = nullptr;
  e->socket = d->dataSocket;
  FE_WatchSocketRead(e->context, e->socket);
  e->localSource = 0;
  d->state = 57;
  Progress(e, "Receiving FTP file");
  return 0;
}

// File data is read in large pieces, and again at once while the socket
// keeps filling them, so a fast server costs few reads and fewer polls; a
// budget per turn keeps the other loads and the windows served (4 MiB is
// well under a millisecond of copying). A read of 64 KiB at a time cost half
// as much CPU again.
constexpr int32_t kFilePiece = 1024 * 1024;
constexpr int64_t kFileTurnBudget = 4 << 20;

// A read that finds this much waiting shows a server that outruns us; so
// does this much within a short window, read as fast as it came.
constexpr int kBulkEntryBytes = 256 * 1024;
constexpr int64_t kBulkPaceBytes = 1 << 20;
// Together with the byte count this is about 100 MB a second: 1 MiB within 10 ms.
constexpr int64_t kBulkPaceMicros = 10000;

// From then on the socket wakes the loop only for this much (or the end), in
// a buffer of several marks, so that the loop turns about once a mebibyte,
// not for every segment: on a loaded machine each wake-up waits for a CPU.
// A lower mark lets the sender run a little faster at a fifth more of our
// CPU. A slower server never enters bulk mode and is heard at each arrival.
constexpr int kBulkWakeBytes = 1 << 20;
constexpr int kBulkReceiveBuffer = 4 * kFilePiece;

void EnterBulkData(FtpConnState* d) {
  d->bulkData = true;
  // The buffer first: without a size of its own the kernel clamps the
  // window to the wake-up mark.
  int size = kBulkReceiveBuffer;
  SSOCK_SetSockOpt(d->dataSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // The system may grant less than asked (its maximum); a mark near the
  // buffer's size would leave the sender waiting on a full window while
  // the loop sleeps, so it stays at a quarter of what was granted.
  int granted = 0;
  socklen_t length = sizeof granted;
  if (SSOCK_GetSockOpt(d->dataSocket, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0 || granted <= 0) return;
  // A grant of 400 KiB gives a mark of 100 KiB, one of 8 MiB the full 1 MiB.
  int mark = std::min(kBulkWakeBytes, granted / 4);
  if (mark > 1) SSOCK_SetSockOpt(d->dataSocket, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark);
}

// A server that slows down in mid-file would otherwise be heard only once a
// whole mark has gathered: after this long without a wake-up the socket
// wakes for every arrival again (a fast one enters bulk mode anew).
constexpr uint32_t kBulkQuietMs = 100;

// Timer callback, with the load's state as its closure, so the timer has to be stopped before that
// state is deleted; FreeState does so first of all.
void LeaveBulkData(void* closure) {
  auto* d = static_cast<FtpConnState*>(closure);
  // The timer has just fired, so its id must not be removed later.
  d->bulkTimer = 0;
  if (!d->bulkData || d->dataSocket < 0) return;
  d->bulkData = false;
  // One byte is the usual mark: any arrival wakes the loop.
  int one = 1;
  SSOCK_SetSockOpt(d->dataSocket, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
}

void StopBulkTimer(FtpConnState* d) {
  if (d->bulkTimer) FE_TimerRemove(d->bulkTimer);
  d->bulkTimer = 0;
}

// Each turn in bulk mode pushes the quiet time back.
void RearmBulkTimer(FtpConnState* d) {
  if (!d->bulkData) return;
  StopBulkTimer(d);
  d->bulkTimer = FE_TimerAdd(LeaveBulkData, d, kBulkQuietMs);
}

int64_t MonotonicMicros() {
  // The monotonic clock, so that setting the system time cannot stretch or shrink a measuring
  // window.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// Called for each read outside bulk mode.
void NotePace(FtpConnState* d, int n) {
  const int64_t now = MonotonicMicros();
  // An empty count or a window older than 10 ms starts a new one. With reads of 64 KiB, the
  // sixteenth inside one window reaches 1 MiB and starts bulk mode.
  if (d->paceBytes == 0 || now - d->paceStart > kBulkPaceMicros) {
    d->paceStart = now;
    d->paceBytes = 0;
  }
  d->paceBytes += n;
  if (n >= kBulkEntryBytes || d->paceBytes >= kBulkPaceBytes) {
    d->paceBytes = 0;
    EnterBulkData(d);
  }
}

char* FileBuffer() {
  // Allocated once and shared by all loads, so its contents last only until the next read. A
  // failed allocation is not tried again; the caller then uses the common read buffer.
  static char* buffer = static_cast<char*>(malloc(kFilePiece));
  return buffer;
}

// Reads and passes on until the socket is empty, the stream takes no more or the turn's budget is
// spent. The pause is set before each read, so leaving the loop normally waits for the next poll.
int ReadFileData(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  char* buffer = FileBuffer();
  const int32_t piece = buffer ? kFilePiece : NET_ReadBufferSize();
  if (!buffer) buffer = NET_ReadBuffer();
  int64_t served = 0;
  for (;;) {
    unsigned ready = d->stream->isWriteReady(d->stream->data);
    d->pause = true;
    if (ready == 0) return 0;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(ready, piece));
    int n = SSOCK_Read(d->dataSocket, buffer, want);
    if (n > 0) {
      if (!d->bulkData) NotePace(d, n);
      e->bytesRead += n;
      UpdateGraph(e, n, r->fullLength);
      // Taking the block may change the load, so its state and its data socket are tested before
      // the next read.
      int s = d->stream->putBlock(d->stream->data, buffer, n);
      served += n;
      // A stop asked for by the stream is carried out when this turn ends.
      if (s < 0 || served >= kFileTurnBudget || e->stopPending || d->state != 57 || d->dataSocket < 0) {
        RearmBulkTimer(d);
        return s;
      }
      continue;
    }
    // The server marks the end of the file by closing the data connection.
    if (n == 0) {
      StopBulkTimer(d);
      d->bulkData = false;
      // The transfer reply may already wait in the line buffer (it often
      // comes with the "150"): read it now, not when the socket next turns
      // readable.
      d->pause = false;
      d->state = 0;
      d->nextState = 61;
      FE_UnwatchSocket(e->context, d->dataSocket);
      SSOCK_Close(d->dataSocket);
      d->dataSocket = -1;
      WatchControl(e, d);
      return 1;
    }
    int32_t error = SERR_Get();
    // Nothing more has arrived for now. In bulk mode the quiet timer starts anew, so that a server
    // that slows down is soon heard again.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      RearmBulkTimer(d);
      return 0;
    }
    // EIO stands in for an unset error, as a result of 0 would read as success.
    return -(error ? error : EIO);
  }
}

// Writes the head of the page: the title, the server's welcome and directory messages, and the
// link to the parent. The entries follow only when the whole listing has come, since they are
// sorted.
int BeginListing(ConnectionEntry* e, FtpConnState* d) {
  d->sortedListing = NET_EntryListNew();
  if (!d->sortedListing) return Fail(e, NET_OUT_OF_MEMORY);
  Progress(e, "Receiving FTP directory");
  if (!d->path.empty() && d->path.back() == '/') d->path.pop_back();
  std::string shown = ShownPath(d);
  // Cut before it is escaped, so that the limit cannot split an entity such as "&amp;".
  shown = EscapeHTML(shown.substr(0, 512));
  std::string page = "<TITLE>Directory of " + shown + "</TITLE>\n <H2>Current directory is " + shown + "</H2>\n <PRE>";
  int s = WritePage(d->stream, page);
  if (s >= 0 && !d->reply.welcome.empty()) {
    s = WritePage(d->stream, "<HR>");
    if (s >= 0) {
      if (d->reply.welcome.rfind("<HTML>", 0) == 0) s = WritePage(d->stream, "</PRE>" + d->reply.welcome + "<PRE>");
      else s = WritePage(d->stream, EscapeHTML(d->reply.welcome));
    }
    if (s >= 0 && d->reply.cwd.empty()) s = WritePage(d->stream, "<HR>");
  }
  if (s >= 0 && !d->reply.cwd.empty()) s = WritePage(d->stream, "<HR>" + EscapeHTML(d->reply.cwd) + "<HR>");
  if (s >= 0 && !d->path.empty()) {
    // For "/pub/docs" the link goes to "/pub/", for "/pub" to "/".
    size_t slash = d->path.rfind('/');
    // The path is the address's, decoded: escaped again for the attribute.
    char* up = NET_PercentEncode(slash == std::string::npos ? "" : (d->path.substr(0, slash) + "/").c_str(), 4);
    if (!up) return Fail(e, NET_OUT_OF_MEMORY);
    s = WritePage(d->stream, "<A HREF=\"" + std::string(up) + "\">Up to higher level directory</A><BR>");
    free(up);
  }
  if (s < 0) return s;
  FE_UnwatchSocket(e->context, e->socket);
  e->socket = d->dataSocket;
  FE_WatchSocketRead(e->context, e->socket);
  d->state = 59;
  return 0;
}

bool FancyListing(ConnectionEntry* e) {
  const ViewContextOps* ops = Ops(e);
  return ops && ops->fancyFtpListing && ops->fancyFtpListing(e->context);
}

int PrintListing(FtpConnState* d) {
  // Both the normal end and the error paths call this, so the flag keeps the listing from being
  // written twice. The 1 returned for nothing to do counts as success.
  if (d->listingPrinted || !d->sortedListing) return 1;
  d->listingPrinted = true;
  // The writer takes the list over and nulls the pointer, so FreeState finds nothing left to free.
  return NET_WriteDirectoryListing(&d->sortedListing, d->stream, ShownPath(d));
}

int ReadListingLine(ConnectionEntry* e, FtpConnState* d) {
  char* line = nullptr;
  bool pause = true;
  int n = NET_ReadServerLine(d->dataSocket, &line, &d->listBuffer, &d->listBufferFill, &pause);
  // No bytes and no line: the server has closed the data connection, and the listing is complete.
  if (n == 0 && !line) {
    d->state = 60;
    return 0;
  }
  if (n < 0) {
    // The entries received before the failure are still shown if the stream can take them.
    if (d->stream->isWriteReady(d->stream->data)) PrintListing(d);
    return FailErrno(e, NET_RECEIVE_ERROR, -n);
  }
  if (n > 1) {
    e->bytesRead += n;
    UpdateGraph(e, n, e->record->contentLength);
  }
  if (!line) {
    d->pause = pause;
    return 0;
  }
  // Without the fancy listing the parser gets 0 instead of the server's type.
  DirEntry* entry = NET_ParseFTPListLine(line, FancyListing(e) ? d->server->serverType : 0);
  if (!entry) return Fail(e, NET_OUT_OF_MEMORY);
  if (entry->ftpFlag) {
    if (!NET_EntryListAppend(d->sortedListing, entry)) {
      // A failed append leaves the entry with the caller.
      NET_FreeDirEntry(entry);
      return Fail(e, NET_OUT_OF_MEMORY);
    }
  } else {
    NET_FreeDirEntry(entry);
  }
  return 0;
}

int FinishListing(ConnectionEntry* e, FtpConnState* d) {
  // The data has all come, so no socket would wake a load that waits for its stream; constant
  // polling does. It is raised once per load and lowered in FreeState.
  if (!d->pollRaised) {
    d->pollRaised = true;
    NET_RaiseCallAlways();
    gCallAlwaysRaised++;
    if (const ViewContextOps* ops = Ops(e); ops && ops->raiseNetBusy) ops->raiseNetBusy(e->context);
  }
  if (!d->stream->isWriteReady(d->stream->data)) {
    d->pause = true;
    return 0;
  }
  int s = PrintListing(d);
  d->pause = false;
  d->state = 0;
  d->nextState = 61;
  FE_UnwatchSocket(e->context, d->dataSocket);
  SSOCK_Close(d->dataSocket);
  d->dataSocket = -1;
  WatchControl(e, d);
  // Returned only after the data socket is closed and the control socket watched again, so a
  // failed write leaves nothing half switched.
  return s;
}

void CompleteStream(FtpConnState* d) {
  if (!d->stream) return;
  d->stream->complete(d->stream->data);
  free(d->stream);
  d->stream = nullptr;
}

// Completes the stream and leaves the control connection open in the list, unwatched and no longer
// busy, for the next load from the same host.
int SuccessfulEnd(ConnectionEntry* e, FtpConnState* d) {
  CompleteStream(d);
  NET_PinCachedCopy(e->record, false);
  CloseFd(e, &d->dataSocket);
  CloseFd(e, &d->listenSocket);
  d->state = 63;
  FtpServerConn* c = d->server;
  c->busy = false;
  FE_UnwatchSocket(e->context, c->socket);
  // An idle connection does not count as open; NET_FTPLoad adds it again on reuse.
  NET_AddOpenConnections(-1);
  // "CWD [.dir]" is relative, so a second load on this connection would start from wherever the
  // first one ended. VMS connections are therefore not kept.
  if (c->serverType == FTP_VMS) {
    RemoveServer(c);
    FreeServer(c);
    d->server = nullptr;
  }
  e->socket = -1;
  return 0;
}

// The way out for failures and stops. It shows what there is of a listing, aborts the stream,
// closes all sockets, and then either starts over on a fresh connection or gives up.
int ErrorEnd(ConnectionEntry* e, FtpConnState* d) {
  // State 62 can be entered without a negative status, and the stream's abort and the caller need
  // one.
  int status = e->status < 0 ? e->status : NET_INTERRUPTED;
  if (d->sortedListing && d->stream && d->stream->isWriteReady(d->stream->data)) PrintListing(d);
  if (d->stream) {
    d->stream->abort(d->stream->data, status);
    free(d->stream);
    d->stream = nullptr;
  }
  if (e->record->cacheRequested) NET_PinCachedCopy(e->record, true);
  if (d->dataSocket >= 0) FE_AbortHostLookup(e->context, d->dataSocket);
  StopBulkTimer(d);
  d->bulkData = false;
  CloseFd(e, &d->dataSocket);
  if (d->cacheFile) {
    FE_UnwatchFile(e->context, fileno(d->cacheFile));
    fclose(d->cacheFile);
    d->cacheFile = nullptr;
  }
  FtpServerConn* c = d->server;
  if (c && c->socket >= 0) {
    FE_AbortHostLookup(e->context, c->socket);
    CloseFd(e, &c->socket);
    NET_AddOpenConnections(-1);
  }
  CloseFd(e, &d->listenSocket);
  e->socket = -1;
  e->connectSocket = -1;
  NET_FreeConnectAttempt(d->connect);
  d->connect = nullptr;
  // A kept connection may have been closed by the server while idle, so its failure says little
  // about the document. Clearing reused limits this to one retry. A stop, a missing converter,
  // lack of memory or a full disk would not be cured by a new connection.
  if (c && c->reused && status != NET_INTERRUPTED && status != NET_NO_DATA_CONVERTER && status != NET_OUT_OF_MEMORY &&
      status != NET_DISK_FULL) {
    c->reused = false;
    // The new session starts in the server's default type, not in the one last set.
    c->currentType = 0;
    d->usePassive = true;
    d->pause = false;
    d->state = 1;
    // Half a reply or unread text from the old connection must not be joined to the first reply of
    // the new one.
    d->reply.continuation = -1;
    free(d->lineBuffer);
    d->lineBuffer = nullptr;
    d->lineBufferFill = 0;
    e->status = 0;
    return 0;
  }
  d->state = 63;
  if (c) {
    RemoveServer(c);
    FreeServer(c);
    d->server = nullptr;
  }
  return status;
}

// The last step of a load, whether it succeeded or failed. It releases what is still held and
// tolerates what the end states have already cleared.
void FreeState(ConnectionEntry* e, FtpConnState* d) {
  StopBulkTimer(d);
  if (d->pollRaised) {
    NET_LowerCallAlways();
    if (--gCallAlwaysRaised == 0)
      if (const ViewContextOps* ops = Ops(e); ops && ops->lowerNetBusy) ops->lowerNetBusy(e->context);
  }
  EndGraph(e, d);
  if (d->publishDialog) FE_CloseTransferDialog(e->context, e->status < 0 ? 13 : 0, e->record->postData);
  if (d->stream) {
    d->stream->abort(d->stream->data, e->status < 0 ? e->status : NET_INTERRUPTED);
    free(d->stream);
  }
  if (d->sortedListing) {
    // The list frees its array but not its entries.
    for (int32_t i = 0; i < d->sortedListing->count; ++i) NET_FreeDirEntry(NET_EntryListAt(d->sortedListing, i));
    NET_EntryListFree(d->sortedListing);
  }
  free(d->lineBuffer);
  free(d->listBuffer);
  NET_FreeConnectAttempt(d->connect);
  NET_FreePostWriteState(d->postWriter);
  if (d->cacheFile) fclose(d->cacheFile);
  // The connection may be gone already: ErrorEnd and, for VMS, SuccessfulEnd delete it and clear
  // the pointer.
  if (d->server && d->server->busy) d->server->busy = false;
  e->protocolData = nullptr;
  delete d;
  // This load's connection is idle by now, so an older idle one can go.
  DropOldestIdle();
}

// The table of states. A state that sends a command names the state that judges the reply, usually
// its own number plus one.
int Step(ConnectionEntry* e, FtpConnState* d) {
  URLRecord* r = e->record;
  FtpServerConn* c = d->server;
  switch (d->state) {
    case 0: return ReadReply(e, d);
    case 1: return Connect(e, d);
    case 2: return FinishConnect(e, d);
    case 3:
      // The greeting can name the system, which helps with a server that does not answer SYST.
      if (ContainsNoCase(d->reply.text, "UNIX")) {
        c->serverType = FTP_UNIX;
        c->useList = true;
      }
      return Send(e, d, d->haveUser ? "USER " + d->user.substr(0, 256) : std::string("USER anonymous"), 4);
    case 4:
      // 3xx asks for a password, taken from the address or from the user; 2xx means that the user
      // name was enough.
      if (d->reply.replyClass == 3) d->state = d->havePassword ? 7 : 5;
      else if (d->reply.replyClass == 2) d->state = AfterLogin(d);
      else return LoginFailed(e, d);
      return 0;
    case 5: return AskPassword(e, d);
    case 7: return Send(e, d, "PASS " + d->password.substr(0, 256), 8);
    case 8:
      // 3xx after the password asks for an account, which state 9 answers with a fixed one.
      if (d->reply.replyClass == 3) d->state = 9;
      else if (d->reply.replyClass == 2) d->state = AfterLogin(d);
      else return PasswordRefused(e, d);
      return 0;
    case 9: return Send(e, d, "ACCT noaccount", 10);
    case 10:
      if (d->reply.replyClass == 2) d->state = AfterLogin(d);
      else return PasswordRefused(e, d);
      return 0;
    case 11: return Send(e, d, "REST 0", 12);
    case 12:
      // "REST 0" changes nothing, as it restarts at the beginning, but the reply shows whether a
      // broken transfer could be continued. That decides whether the record asks to be cached.
      if (d->reply.replyClass == 3) {
        r->cacheRequested = 1;
        c->noRestart = false;
      } else {
        r->cacheRequested = 0;
        c->noRestart = true;
      }
      d->state = 13;
      return 0;
    case 13: return Send(e, d, "SYST", 14);
    case 14: return SystReply(d);
    case 15: return Send(e, d, "MACB DISABLE", 16);
    case 16:
      // A server that looked like UNIX but accepts this Macintosh command is a Macintosh one.
      if (d->reply.replyClass == 2 && c->serverType == FTP_UNIX) c->serverType = FTP_MAC_UNIX;
      d->state = 23;
      return 0;
    case 17: return Send(e, d, "PWD", 18);
    case 18: return PwdReply(e, d);
    case 19: return Send(e, d, "PASV", 20);
    case 20: return PasvReply(e, d);
    case 21: return DataConnect(e, d);
    case 22: return DataFinish(e, d);
    case 23: return ChooseAction(e, d);
    case 24: return Send(e, d, "DELE " + d->path, 25);
    // A refused DELE may mean that the path is a directory, so it is tried as one before the load
    // fails.
    case 25: d->state = d->reply.replyClass == 2 ? 61 : 26; return 0;
    case 26: return Send(e, d, "RMD " + d->path, 27);
    case 27:
      if (d->reply.replyClass == 2) {
        d->state = 61;
        return 0;
      }
      return FailWith(e, NET_FTP_RMD_FAILED, d->path.c_str());
    case 28: return Send(e, d, "MKD " + d->path, 29);
    case 29:
      if (d->reply.replyClass == 2) {
        d->state = 61;
        return 0;
      }
      return FailWith(e, NET_FTP_MKD_FAILED, d->path.c_str());
    case 30: return ActiveMode(e, d);
    case 31:
      if (d->reply.replyClass == 2) {
        d->state = 32;
        return 0;
      }
      return Fail(e, NET_FTP_PORT_REFUSED);
    case 32: return ChooseType(e, d);
    case 33: c->currentType = 2; return Send(e, d, "TYPE I", 34);
    case 34:
    case 36: return TypeReply(e, d);
    case 35: c->currentType = 1; return Send(e, d, "TYPE A", 36);
    case 37:
      // VMS servers are not asked for size or date; the load goes straight to choosing between CWD
      // and RETR.
      if (c->serverType == FTP_VMS) {
        d->state = 41;
        return 0;
      }
      return Send(e, d, "SIZE " + d->path.substr(0, 1024), 38);
    case 38: return SizeReply(e, d);
    case 39:
      if (c->serverType == FTP_VMS) {
        d->state = 41;
        return 0;
      }
      return Send(e, d, "MDTM " + d->path.substr(0, 1024), 40);
    case 40: return MdtmReply(e, d);
    case 41: return CwdOrRetr(d);
    case 42: return SendStor(e, d);
    case 43: return StorReply(e, d);
    case 44: return WriteUpload(e, d);
    case 45: {
      char command[32];
      // With 3000 of 10000 bytes in the cache this sends "REST 3000", and the server continues
      // with the byte after them.
      snprintf(command, sizeof command, "REST %" PRId64, r->contentLength);
      return Send(e, d, command, 46);
    }
    case 46:
      // Refused: the cached part must not be replayed, since the server will send the file from
      // its start.
      if (!(d->reply.replyClass == 3 && !d->reply.text.empty())) {
        c->noRestart = true;
        d->resume = false;
      }
      d->state = 47;
      return 0;
    case 47: return Send(e, d, "RETR " + (c->serverType == FTP_VMS ? d->fileName : d->path).substr(0, 1024), 48);
    case 48:
      if (d->reply.replyClass == 1) {
        d->state = 53;
        return 0;
      }
      if (c->serverType == FTP_VMS) return FailWith(e, NET_FILE_NOT_FOUND, ShownPath(d));
      // Not a file, as far as the server says, so the path is tried as a directory.
      d->state = 49;
      return 0;
    case 49: return SendCwd(e, d);
    case 50: return CwdReply(e, d);
    case 51: return Send(e, d, c->useList && FancyListing(e) ? "LIST" : "NLST", 52);
    case 52:
      if (d->reply.replyClass == 1) {
        d->isDirectory = true;
        d->resume = false;
        size_t n = strlen(r->address);
        if (n == 0 || r->address[n - 1] != '/') {
          // The visit is recorded before the slash is added, so it counts for the address as it
          // was followed.
          GH_RecordVisit(r);
          std::string grown = std::string(r->address) + "/";
          free(r->address);
          r->address = strdup(grown.c_str());
          r->addressRewritten = 1;
        }
        d->state = 53;
        return 0;
      }
      return FailWith(e, NET_FILE_NOT_FOUND, ShownPath(d));
    case 53: return SetUpStream(e, d);
    case 54: return Accept(e, d);
    case 55: return StartFile(e, d);
    case 56: return ReplayCache(e, d);
    case 57: return ReadFileData(e, d);
    case 58: return BeginListing(e, d);
    case 59: return ReadListingLine(e, d);
    case 60: return FinishListing(e, d);
    case 61: return SuccessfulEnd(e, d);
    case 62: return ErrorEnd(e, d);
    default: d->state = 62; return FailWith(e, NET_UNRECOGNIZED_URL, e->record->address);
  }
}

bool HasLineBreakOrNul(const std::string& text) {
  // The length is given because a plain C string would end at the NUL and leave it out of the set.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The decoded form of a percent-encoded part, with embedded NULs kept so
// that they can be refused.
std::string Decoded(const std::string& text) {
  std::string copy = text;
  int n = NET_DecodePercent(copy.data());
  // Decoding shrinks the text in place, and the leftover tail has to go: "a%20b" has 5 characters
  // before and 3 after.
  if (n >= 0 && static_cast<size_t>(n) <= copy.size()) copy.resize(n);
  return copy;
}

}  // namespace

// Adds one line to a reply and returns 1 when the reply is complete. continuation is -1 outside a
// multi-line reply and otherwise the code that opened it: "230-Hello" sets it to 230, and "230
// Done" ends it.
int NET_FTPReplyLine(FtpReply* reply, const char* line, int serverType) {
  std::string text = line ? line : "";
  if (serverType == FTP_UNIX && text.compare(0, 4, "250-") == 0) {
    reply->cwd += text.substr(4) + "\n";
  } else if (text.compare(0, 4, "230-") == 0 || text.compare(0, 4, "220-") == 0) {
    reply->welcome += text.substr(4) + "\n";
  } else if (reply->continuation == 230 && text.compare(0, 3, "230") != 0) {
    reply->welcome += text + "\n";
  }
  // "%d%c": a code of at most nine digits and the character after it.
  int code = 0;
  // Nine digits fit an int, so a longer number cannot overflow the code.
  size_t digits = 0;
  while (digits < text.size() && digits < 9 && isdigit(static_cast<unsigned char>(text[digits])))
    code = code * 10 + (text[digits++] - '0');
  // A line of digits alone counts as followed by a space, so a bare "230" ends its reply.
  char after = digits > 0 && digits < text.size() ? text[digits] : ' ';
  if (digits == 0) code = 0;
  if (reply->continuation == -1) {
    if (after == '-') reply->continuation = code;
    reply->text = text.size() > 4 ? text.substr(4) : "";
  } else {
    // The code has to match and a space has to follow, so a text line such as "150 files" does not
    // end a 230 reply.
    if (code == reply->continuation && after == ' ') reply->continuation = -1;
    reply->text += "\n";
    reply->text += text.size() > 3 && isdigit(static_cast<unsigned char>(text[0]))
                       ? text.substr(std::min<size_t>(4, text.size()))
                       : text;
  }
  reply->code = code;
  // The first digit of a three-digit code: 226 gives 2. The states mostly test this class rather
  // than the code.
  reply->replyClass = code / 100;
  return reply->continuation == -1 ? 1 : 0;
}

// Runs states until one asks for a pause or the load ends. -1 means that it is over; otherwise the
// result is the last step's status and the engine polls again.
int NET_FTPProcess(ConnectionEntry* e) {
  FtpConnState* d = Data(e);
  if (!d) return -1;
  d->pause = false;
  for (;;) {
    if (d->state == 63) {
      FreeState(e, d);
      return -1;
    }
    if (d->state > 63) return -1;
    int before = d->state;
    int s = Step(e, d);
    e->status = s;
    // A failed step goes to state 62 at once, whatever pause it had asked for. 62 itself is left
    // out, because ErrorEnd chooses between retry and release.
    if (s < 0 && d->state != 63 && before != 62) {
      d->pause = false;
      d->state = 62;
    }
    if (before == 62 && d->state == 63) e->status = s < 0 ? s : e->status;
    if (d->pause && d->state != 62 && d->state != 63) return e->status;
  }
}

// Takes the address apart, finds or creates the control connection and starts the machine. Up to
// the point where protocolData is set, an early return has to delete d itself.
int NET_FTPLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  char* hostPart = NET_CopyURLParts(r->address, URL_PART_HOST);
  char* userPart = NET_CopyURLParts(r->address, URL_PART_USER | URL_PART_PASSWORD);
  char* pathPart = NET_CopyURLParts(r->address, URL_PART_PATH);
  auto* d = new (std::nothrow) FtpConnState;
  if (!d || !hostPart || !userPart || !pathPart) {
    free(hostPart);
    free(userPart);
    free(pathPart);
    delete d;
    SetError(r, NET_ErrorMessageFor(NET_OUT_OF_MEMORY));
    e->status = NET_OUT_OF_MEMORY;
    return -1;
  }
  if (!NET_ReadBuffer()) NET_SetReadBufferSize(0);
  std::string host = hostPart, userText = userPart, pathText = pathPart;
  free(hostPart);
  free(userPart);
  free(pathPart);

  if (!userText.empty()) {
    // Split before decoding, so an encoded ":" inside the user name does not count as the
    // separator. Without a colon the whole text is the user.
    size_t colon = userText.find(':');
    d->user = Decoded(userText.substr(0, colon));
    d->haveUser = true;
    // A colon with nothing after it counts as no password, and the user is asked if the server
    // wants one.
    if (colon != std::string::npos && colon + 1 < userText.size()) {
      d->password = Decoded(userText.substr(colon + 1));
      d->havePassword = true;
    }
  }
  if (!d->haveUser) {
    // Anonymous login customarily gives a mail address as the password. The user's own is sent
    // only when the setting allows it, with an "@" added if it has none.
    const char* email = M().emailPassword ? FE_IdentityEmail() : nullptr;
    if (email && *email) {
      d->password = email;
      if (!strchr(email, '@')) d->password += "@";
    } else {
      d->password = "tevrins@";
    }
    d->havePassword = true;
  }
  d->path = Decoded(pathText);
  if (HasLineBreakOrNul(d->user) || HasLineBreakOrNul(d->password) || HasLineBreakOrNul(d->path)) {
    delete d;
    SetError(r, NET_ErrorMessageFor(NET_UNRECOGNIZED_URL, r->address));
    e->status = NET_UNRECOGNIZED_URL;
    return -1;
  }
  if (d->path.empty()) d->pathFromLogin = true;
  // "/./docs" means docs below the login directory. Cutting two characters leaves "/docs", and
  // PwdReply puts the login directory in front.
  if (d->path.rfind("/./", 0) == 0 || d->path == "/.") {
    d->pathFromLogin = true;
    d->path.erase(0, 2);
  }
  // Part of the document is on disk: the record's length is less than the full one, and there is a
  // file to play it from.
  d->resume = r->contentLength < r->fullLength && r->cacheFileName;
  size_t semi = d->path.rfind(';');
  if (semi != std::string::npos) {
    std::string suffix = d->path.substr(semi);
    d->path.resize(semi);
    // Only the last letter of the suffix counts: "/pub/list;type=a" asks for "/pub/list" in ASCII.
    // Another letter leaves the choice to the file name.
    char last = suffix.back();
    if (last == 'a' || last == 'A') d->requestedType = 1;
    else if (last == 'i' || last == 'I') d->requestedType = 2;
  }
  d->fileName = LastSegment(d->path);

  Module& m = M();
  FtpServerConn* c = nullptr;
  // A busy connection is in the middle of another load's exchange, and the replies of the two
  // could not be told apart.
  for (FtpServerConn* k : m.connections)
    if (!k->busy && k->host == host) {
      c = k;
      break;
    }
  if (c) {
    d->server = c;
    e->socket = c->socket;
    FE_WatchSocketRead(e->context, c->socket);
    c->reused = true;
    // By the method, as after a login: a directory command or delete on a
    // kept connection must not turn into a transfer.
    d->state = 23;
    r->cacheRequested = c->noRestart ? 0 : 1;
    c->busy = true;
    // SuccessfulEnd took the connection off the count when it became idle.
    NET_AddOpenConnections(1);
  } else {
    c = new (std::nothrow) FtpServerConn;
    if (!c) {
      delete d;
      SetError(r, NET_ErrorMessageFor(NET_OUT_OF_MEMORY));
      e->status = NET_OUT_OF_MEMORY;
      return -1;
    }
    c->host = host;
    c->busy = true;
    m.connections.push_back(c);
    // The new connection is already marked busy, so it cannot be the one dropped here.
    DropOldestIdle();
    d->server = c;
    d->state = 1;
  }
  e->protocolData = d;
  return NET_FTPProcess(e);
}

// A stop runs the error state at once. The state it was in does not matter, as ErrorEnd tests each
// resource for itself.
int NET_FTPInterrupt(ConnectionEntry* e) {
  FtpConnState* d = Data(e);
  e->status = NET_INTERRUPTED;
  if (!d) return NET_INTERRUPTED;
  d->state = 62;
  // A stopped load must not start over on a fresh connection.
  if (d->server) d->server->reused = false;
  NET_FTPProcess(e);
  return NET_INTERRUPTED;
}

void NET_CleanupFTP() {
  auto& list = M().connections;
  std::vector<FtpServerConn*> all;
  // The list is emptied before anything is closed, so it never holds a freed connection. A busy
  // one is left to the load that still uses it.
  all.swap(list);
  for (FtpServerConn* c : all)
    if (!c->busy) FreeServer(c);
}

void NET_SetFTPEmailPassword(bool on) { M().emailPassword = on; }
bool NET_GetFTPEmailPassword() { return M().emailPassword; }

int NET_ReadFTPEmailPasswordPref() {
  bool on = false;
  // If the preference cannot be read, the setting stays as it was.
  if (PREF_ReadBool("security.email_as_ftp_password", &on) == 0) M().emailPassword = on;
  return 0;
}

bool NET_SetFTPPassive(bool on) {
  M().passive = on;
  return on;
}

int NET_FTPCachedConnections() { return static_cast<int>(M().connections.size()); }

NetStream* NET_FTPStreamFor(OutputFormat format, URLRecord* record, ViewContext* context) {
  // An upload started from an editor gets a window of its own for what the server returns;
  // otherwise the page would replace the document being edited.
  if (record->uploadFiles && context && context->isEditor) {
    WindowChrome chrome{};
    chrome.innerWidth = 400;
    chrome.innerHeight = 300;
    chrome.alwaysRaised = 1;
    chrome.dependent = 1;  // modal to the editor that publishes
    chrome.scrollBars = 1;
    chrome.resizable = 1;
    chrome.closable = 1;
    ViewContext* window = FE_NewWindowContext(context, record, nullptr, &chrome);
    if (!window) return nullptr;
    context = window;
  }
  return NET_ConverterStreamFor(format, record, context);
}

namespace {
void Interrupt(ConnectionEntry* e, bool) { NET_FTPInterrupt(e); }
const NetProtocolModule kFTPModule = {NET_FTPLoad, NET_FTPProcess, Interrupt, NET_CleanupFTP};
}  // namespace

void NET_RegisterFTPModule() { NET_SetProtocolModule(URL_FTP, &kFTPModule); }
