// The gopher client. A load sends one selector line and turns the answer
// into a document: menus become a list of links with an icon per item type,
// CSO answers a page of headings and preformatted fields, and every other
// item type passes through as the type it implies.
//
// Nothing from the address reaches the server but the selector line: a
// selector holding CR or LF is refused, and so is an explicit port of
// another service (mail, news, ...), before anything connects.
#include "net/protocols/gopher.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/nethistory.h"
#include "net/netload.h"
#include "net/netsecsock.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "security/token/secerr.h"

namespace {

constexpr int NET_SERVER_DISCONNECTED = -220;

// The 0 ends the list for the loop in NET_GopherPortForbidden, so new ports go before it and 0
// itself can't be an entry.
const int kForbiddenPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  20,  21,  23,  25,  37,   42,  43,  53,
                               77,  79,  87,  95,  101, 102, 103, 104, 109, 110, 111, 113, 115,  117, 119, 135,
                               143, 512, 513, 514, 515, 526, 530, 531, 532, 540, 556, 601, 6000, 0};

// The state of one load, kept in the entry's protocolData from NET_GopherLoad until Loop frees it.
// The states are 1 begin connecting, 2 connect pending, 3 send the selector, 4 write the page
// heading, 5 menu lines, 6 CSO lines, 7 pass data through, 8 end well, 9 end badly, 10 free
// everything.
struct GopherConnData {
  int state;
  char* lineBuffer;
  int32_t lineBufferFill;
  char itemType;
  // The whole request line, already decoded and ending in CR LF when state 3 sends it.
  std::string selector;
  std::string buffer;
  // Owned by the load: it gets exactly one complete or abort call, then is released with free.
  NetStream* stream;
  // Set by a state routine that has to wait; Loop then returns and goes on from the same state
  // fields at the next call.
  bool pause;
  bool graphStarted;
  int32_t graphTotal;
  // The entry mark of the last CSO line. It starts as 0, which no line can carry, so the first
  // entry gets a heading.
  char lastEntry;
  ConnectAttempt* connect;
};

GopherConnData* Data(ConnectionEntry* e) { return static_cast<GopherConnData*>(e->protocolData); }
const ViewContextOps* Ops(ConnectionEntry* e) { return e->context ? e->context->ops : nullptr; }

// Decoding works in place and can shorten the text, so the result is copied up to its terminator:
// "a%20b" has five characters, the returned "a b" three.
std::string Decoded(std::string text) {
  if (text.empty()) return text;
  NET_DecodePercent(text.data());
  return std::string(text.c_str());
}

// The text after the first "?", "+" turned into blanks, then decoded.
bool Query(const char* address, std::string* out) {
  const char* q = strchr(address, '?');
  if (!q) return false;
  // Pluses are replaced before decoding, so an encoded plus survives: "a+b%2Bc" gives "a b+c". An
  // address ending in "?" returns true with an empty text, which callers must check for
  // themselves.
  std::string text = q + 1;
  for (char& c : text)
    if (c == '+') c = ' ';
  *out = Decoded(text);
  return true;
}

// Menus, searches and CSO answers are HTML because this module writes that markup itself; for the
// other types this names the server's bytes as they come. Plain documents ('0') and unknown types
// share the default.
const char* TypeFor(char type) {
  switch (type) {
    case '1':
    case '7':
    case '2':
    case 'H':
    case 'h': return "text/html";
    case '4': return "application/mac-binhex40";
    case '5':
    case '9':
    case 'm': return "application/octet-stream";
    case '6': return "application/x-uuencode";
    case ';': return "video/mpeg";
    case 'I':
    case 'g': return "image/gif";
    case 's': return "audio/basic";
    default: return "text/plain";
  }
}

// Only link types get here: NET_GopherMenuLine has already returned for '3', 'w', 'i', '8' and
// 'T'.
const char* IconFor(char type) {
  switch (type) {
    case '0':
    case 'H':
    case 'h': return "internal-gopher-text";
    case '1': return "internal-gopher-menu";
    case '2':
    case '7': return "internal-gopher-index";
    case '4':
    case '5':
    case '6':
    case '9': return "internal-gopher-binary";
    case ';': return "internal-gopher-movie";
    case 'I':
    case 'g': return "internal-gopher-image";
    case 's': return "internal-gopher-sound";
    default: return "internal-gopher-unknown";
  }
}

std::string Encoded(const std::string& text, int mask) {
  char* e = NET_PercentEncode(text.c_str(), mask);
  std::string out = e ? e : "";
  free(e);
  return out;
}

// An empty text is success without a call to the stream, which is how menu lines that show nothing
// pass through. A negative result is the stream's error.
int Put(GopherConnData* d, const std::string& text) {
  if (text.empty()) return 0;
  return d->stream->putBlock(d->stream->data, text.data(), static_cast<int32_t>(text.size()));
}

// Tells the user and hands back the code, so that callers can refuse and return in one step. It
// leaves the entry's status and connection data to them.
int Refuse(ConnectionEntry* e) {
  char* text = NET_ErrorMessageFor(NET_UNRECOGNIZED_URL, e->record->address);
  FE_ShowAlert(e->context, text);
  free(text);
  return NET_UNRECOGNIZED_URL;
}

void UpdateGraph(ConnectionEntry* e, int32_t block) {
  if (const ViewContextOps* ops = Ops(e); ops && ops->updateTransferGraph)
    ops->updateTransferGraph(e->context, e->record, e->bytesRead, block, e->record->contentLength);
}

// Undoes whatever the socket may be waiting for, as an interrupt can come during lookup, connect
// or read. The watches go before the close, since the system may give the same descriptor number
// to the next socket. Setting -1 makes a second call harmless and keeps the connection count from
// dropping twice.
void CloseSocket(ConnectionEntry* e) {
  if (e->socket < 0) return;
  FE_UnwatchSocket(e->context, e->socket);
  FE_UnwatchConnect(e->context, e->socket);
  FE_AbortHostLookup(e->context, e->socket);
  SSOCK_Close(e->socket);
  NET_AddOpenConnections(-1);
  e->socket = -1;
  e->connectSocket = -1;
}

int Connect(ConnectionEntry* e, GopherConnData* d) {
  URLRecord* r = e->record;
  int status = NET_BeginConnect(r->address, r->connectHost, "Gopher", 70, &e->socket, false, &d->connect, e->context,
                                &r->errorText, e->socksHost, e->socksPort, r->connectFlags);
  // Counted as soon as a socket exists, even if connecting failed, because CloseSocket counts down
  // for every socket it closes.
  if (e->socket != -1) NET_AddOpenConnections(1);
  if (status == kConnected) {
    d->state = 3;
    FE_WatchSocketRead(e->context, e->socket);
    return 0;
  }
  // The front end watches for the connect to finish; state 2 then asks again through
  // FinishConnect.
  if (status == kConnectPending) {
    d->state = 2;
    d->pause = true;
    e->connectSocket = e->socket;
    FE_WatchSocketConnect(e->context, e->socket);
    return 0;
  }
  return status;
}

int FinishConnect(ConnectionEntry* e, GopherConnData* d) {
  URLRecord* r = e->record;
  // NET_FinishConnect may put another socket into the entry, so the old number is kept: the
  // connect watch was set on that one.
  int old = e->socket;
  int status =
      NET_FinishConnect(r->address, "Gopher", 70, &e->socket, &d->connect, e->context, &r->errorText, r->connectFlags);
  if (status == kConnected) {
    FE_UnwatchConnect(e->context, old);
    e->connectSocket = -1;
    FE_WatchSocketRead(e->context, e->socket);
    d->state = 3;
    return 0;
  }
  if (status == kConnectPending) {
    // The attempt went on with a new socket, so the watch has to move with it or the load would
    // never be woken.
    if (e->socket != old) {
      FE_UnwatchConnect(e->context, old);
      FE_WatchSocketConnect(e->context, e->socket);
      e->connectSocket = e->socket;
    }
    d->pause = true;
    return 0;
  }
  // CloseSocket will know only the entry's present socket, so the watch on the replaced one has to
  // go here.
  if (old >= 0 && e->socket != old) FE_UnwatchConnect(e->context, old);
  return status;
}

int SendSelector(ConnectionEntry* e, GopherConnData* d) {
  int s = NET_SendAll(e->socket, d->selector.data(), static_cast<int32_t>(d->selector.size()));
  if (s < 0) return NET_SEND_ERROR;
  if (!e->record->quietLoad) NET_PostProgressText(e->context, "Connect: Host contacted. Waiting for reply (Gopher)");
  if (const ViewContextOps* ops = Ops(e); ops && ops->beginTransferGraph)
    ops->beginTransferGraph(e->context, e->record, e->record->contentLength);
  d->graphStarted = true;
  // Remembered so that EndGraph reports the same total the graph was begun with, even if the
  // record's length changes.
  d->graphTotal = e->record->contentLength;
  // No answer can be expected yet; the read watch set after connecting wakes the load for state 4.
  d->pause = true;
  d->state = 4;
  return 0;
}

// Reads one line; 1 a line in *line, 0 the end of data, 2 no line yet, or
// an error.
int ReadLine(ConnectionEntry* e, GopherConnData* d, char** line) {
  bool pause = true;
  int n = NET_ReadServerLine(e->socket, line, &d->lineBuffer, &d->lineBufferFill, &pause);
  // The line reader decides whether to wait. While it clears the flag, Loop calls the line state
  // again at once.
  d->pause = pause;
  if (n < 0) return n;
  if (n == 0 && !*line) return 0;
  if (n > 1) {
    e->bytesRead += n;
    UpdateGraph(e, n);
  }
  return *line ? 1 : 2;
}

// Takes the negative result of a read and turns its sign back for the message. Out of memory
// doesn't come through here; the callers return it unchanged.
int ReadError(ConnectionEntry* e, int n) {
  free(e->record->errorText);
  e->record->errorText = NET_ErrorMessageFor(NET_RECEIVE_ERROR, -n);
  return NET_RECEIVE_ERROR;
}

int MenuLine(ConnectionEntry* e, GopherConnData* d) {
  char* line = nullptr;
  int n = ReadLine(e, d, &line);
  if (n < 0) return n == NET_OUT_OF_MEMORY ? n : ReadError(e, n);
  if (n == 2) return 0;
  // The end of data comes without a line, so it is tested before the comparison. A line holding
  // only a dot ends the menu even if the server keeps the connection open.
  if (n == 0 || strcmp(line, ".") == 0) {
    d->state = 8;
    d->pause = false;
    // A lone dot with its CR LF is three bytes, so a count up to 3 means that no menu item came.
    if (e->bytesRead <= 3)
      if (int s = Put(d, "Server returned no data"); s < 0) return s;
    return 1;
  }
  int s = Put(d, NET_GopherMenuLine(line));
  return s < 0 ? s : 0;
}

int CsoLine(ConnectionEntry* e, GopherConnData* d) {
  char* line = nullptr;
  free(e->record->errorText);
  // The message for a lost connection is set before reading and dropped once a line arrives, so it
  // is already in place when the data ends early. While only part of a line is there it stays, and
  // the next call replaces it.
  e->record->errorText = NET_ErrorMessageFor(NET_SERVER_DISCONNECTED);
  int n = ReadLine(e, d, &line);
  if (n < 0) return n == NET_OUT_OF_MEMORY ? n : ReadError(e, n);
  if (n == 0) return NET_SERVER_DISCONNECTED;
  if (n == 2) return 0;
  free(e->record->errorText);
  e->record->errorText = nullptr;
  // A reply line beginning with "2" closes the answer; clearing pause lets Loop finish the
  // document in the same turn.
  if (line[0] == '2') {
    d->state = 8;
    d->pause = false;
    return 0;
  }
  if (line[0] == '5') {
    d->state = 8;
    d->pause = false;
    // Skips the three-digit code and its separator: "502:Too many" shows "Too many". A line of
    // four characters or fewer gives an empty heading.
    char* escaped = NET_HTMLEscapeCopy(strlen(line) > 4 ? line + 4 : "");
    std::string text = std::string("<H2>") + (escaped ? escaped : "") + "</H2>";
    free(escaped);
    return std::min(Put(d, text), 0);
  }
  if (line[0] != '-') return 0;
  // An entry line has the form "-200:1: name: Fred". The character before the second colon, "1",
  // marks the entry, and the text after that colon is shown.
  char* first = strchr(line, ':');
  char* second = first ? strchr(first + 1, ':') : nullptr;
  if (!second) return 0;
  // Only the last character of the entry number is compared. That is enough for neighbours: going
  // from 9 to 10 changes "9" to "0".
  char entry = second[-1];
  bool changed = entry != d->lastEntry;
  char* escaped = NET_HTMLEscapeCopy(second + 1);
  // The first line of each new entry becomes its heading, so the open PRE is closed before it and
  // a new one opened after it. State 4 wrote the PRE that the first entry closes.
  std::string text =
      std::string(changed ? "</PRE><H2>" : "") + (escaped ? escaped : "") + "\n" + (changed ? "</H2><PRE>" : "");
  free(escaped);
  d->lastEntry = entry;
  // A positive count from the stream becomes 0, while errors stay negative.
  return std::min(Put(d, text), 0);
}

int PassThrough(ConnectionEntry* e, GopherConnData* d) {
  // The stream's room limits the read, so bytes are never taken from the socket that the stream
  // has not said it can accept.
  unsigned room = d->stream->isWriteReady(d->stream->data);
  if (room == 0) {
    d->pause = true;
    return 0;
  }
  char local[kDefaultReadBufferSize];
  char* buffer = NET_ReadBuffer();
  int32_t size = buffer && NET_ReadBufferSize() > 0 ? NET_ReadBufferSize() : kDefaultReadBufferSize;
  if (!buffer) buffer = local;
  int32_t want = static_cast<int32_t>(std::min<unsigned>(room, static_cast<unsigned>(size)));
  int n = SSOCK_Read(e->socket, buffer, want);
  if (n > 0) {
    e->bytesRead += n;
    UpdateGraph(e, n);
    // One read per turn, so that a long document doesn't hold up the other loads.
    d->pause = true;
    int s = d->stream->putBlock(d->stream->data, buffer, n);
    return s < 0 ? s : 0;
  }
  // The server closing the connection is the normal end here, as these items carry no length to
  // check against.
  if (n == 0) {
    d->state = 8;
    return 1;
  }
  int error = SERR_Get();
  if (error == EWOULDBLOCK || error == EAGAIN) {
    d->pause = true;
    return 0;
  }
  // EIO stands in when no error was recorded, so that the result is not 0, which would read as
  // success.
  return -(error ? error : EIO);
}

void EndGraph(ConnectionEntry* e, GopherConnData* d) {
  if (!d->graphStarted) return;
  if (const ViewContextOps* ops = Ops(e); ops && ops->endTransferGraph)
    ops->endTransferGraph(e->context, e->record, d->graphTotal, e->bytesRead);
  d->graphStarted = false;
}

// Runs states until one pauses or state 10 frees the load. After state 10 the connection data is
// gone and -1 tells the caller that the load is over; a pause returns 0. The status passed in
// matters for an interrupt: state 9 gives it to the stream's abort.
int Loop(ConnectionEntry* e, int status) {
  GopherConnData* d = Data(e);
  d->pause = false;
  while (!d->pause) {
    switch (d->state) {
      case 1: status = Connect(e, d); break;
      case 2: status = FinishConnect(e, d); break;
      case 3: status = SendSelector(e, d); break;
      case 4:
        if (d->itemType == '1' || d->itemType == '7') {
          status = Put(d, "<H1>Gopher Menu</H1>\n<PRE>");
          d->state = 5;
        } else if (d->itemType == '2') {
          status = Put(d, "<H1>CSO Search Results</H1>\n<PRE>");
          d->state = 6;
        } else {
          // Passed-through items get no heading, since any extra byte would spoil the document.
          d->state = 7;
        }
        // A positive result of the stream is no outcome of the load.
        if (status > 0) status = 0;
        break;
      case 5: status = MenuLine(e, d); break;
      case 6: status = CsoLine(e, d); break;
      case 7: status = PassThrough(e, d); break;
      case 8:
        if (e->socket >= 0) {
          FE_UnwatchSocket(e->context, e->socket);
          SSOCK_Close(e->socket);
          NET_AddOpenConnections(-1);
          e->socket = -1;
        }
        // Complete tells the stream that the document is whole; state 9 uses abort instead. Both
        // free the stream and clear the pointer before state 10.
        d->stream->complete(d->stream->data);
        free(d->stream);
        d->stream = nullptr;
        d->state = 10;
        break;
      case 9:
        CloseSocket(e);
        if (d->stream) {
          d->stream->abort(d->stream->data, status);
          free(d->stream);
          d->stream = nullptr;
        }
        d->state = 10;
        break;
      case 10: {
        // The graph is ended first, because it needs the total kept in the data deleted below.
        EndGraph(e, d);
        NET_FreeConnectAttempt(d->connect);
        free(d->lineBuffer);
        delete d;
        e->protocolData = nullptr;
        return -1;
      }
      default: status = -1; break;
    }
    // An error in a working state is recorded and sent to state 9, with pause cleared so that
    // cleanup runs now. The closing states are left out: status is still negative after state 9,
    // and without the exception the loop would go back from 10 to 9 forever.
    if (status < 0 && d->state != 8 && d->state != 9 && d->state != 10) {
      e->status = status;
      d->state = 9;
      d->pause = false;
    }
  }
  if (status >= 0 && e->status >= 0) e->status = status;
  return status < 0 ? status : 0;
}

// Answers a search address that has no terms yet with a page asking for them, without connecting.
// It takes over the stream and frees it. The -1 means finished, not failed: the outcome is in the
// entry's status.
int WriteSearchPage(ConnectionEntry* e, NetStream* stream, bool cso) {
  std::string address = Decoded(e->record->address);
  // Escaped after decoding, so markup hidden behind percent codes shows as text.
  char* escaped = NET_HTMLEscapeCopy(address.c_str());
  std::string shown = escaped ? escaped : "";
  free(escaped);
  char page[1024];
  // The two names are cut to 256 characters each; with less than 200 characters of fixed text the
  // page stays well within 1024.
  snprintf(page, sizeof page,
           cso ? "<TITLE>CSO Search of %.256s</TITLE><H1>%.256s CSO Search</H1>\nA CSO database usually contains a "
                 "phonebook or directory.\nUse the search function of your browser to enter search terms.\n<ISINDEX>"
               : "<TITLE>Gopher Index %.256s</TITLE><H1>%.256s <BR>Gopher Search</H1>\nThis is a searchable Gopher "
                 "index.\nUse the search function of your browser to enter search terms.\n<ISINDEX>",
           shown.c_str(), shown.c_str());
  int s = stream->putBlock(stream->data, page, static_cast<int32_t>(strlen(page)));
  if (s < 0) stream->abort(stream->data, s);
  else stream->complete(stream->data);
  free(stream);
  e->status = s < 0 ? s : 1;
  return -1;
}

}  // namespace

bool NET_GopherPortForbidden(const char* address) {
  char* host = NET_CopyURLParts(address, URL_PART_HOST);
  // The host part includes the port. Without a colon, or with nothing after it, the default port
  // applies and nothing is refused.
  const char* colon = host ? strrchr(host, ':') : nullptr;
  bool forbidden = false;
  if (colon && colon[1]) {
    // A number past the port range would wrap onto one of the list.
    long port = strtol(colon + 1, nullptr, 10);
    // For example 65561 is 65536 + 25 and would become port 25 in sixteen bits.
    forbidden = port < 0 || port > 65535;
    for (const int* p = kForbiddenPorts; *p; ++p) forbidden = forbidden || *p == port;
  }
  free(host);
  return forbidden;
}

std::string NET_GopherMenuLine(const char* raw) {
  std::string line = raw ? raw : "";
  if (line.empty()) return "";
  char type = line[0];
  while (line.size() > 1 && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  std::string rest = line.substr(1);
  // A line without tabs is no item: its text is shown without the type character and without a
  // link.
  if (rest.empty() || rest.find('\t') == std::string::npos) {
    char* escaped = NET_HTMLEscapeCopy(rest.c_str());
    std::string text = escaped ? escaped : "";
    free(escaped);
    return text;
  }
  std::string fields[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t tab = rest.find('\t', start);
    // Missing fields stay empty, and whatever follows a fourth tab is ignored.
    fields[i] = rest.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  std::string display = fields[0], selector = fields[1], host = fields[2];
  if (!host.empty() && !fields[3].empty() && fields[3] != "0") host += ":" + fields[3];
  // A document without a name would be a link with nothing to click, so it is shown as an
  // information line.
  if (type == '0' && display.empty()) type = 'i';
  char* escapedDisplay = NET_HTMLEscapeCopy(display.c_str());
  std::string shown = escapedDisplay ? escapedDisplay : "";
  free(escapedDisplay);
  // Addresses from the server go into attributes: their quotes and angle
  // brackets are escaped so a line cannot add markup of its own.
  auto attr = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"') out += "%22";
      else if (c == '<') out += "%3C";
      else if (c == '>') out += "%3E";
      else out += c;
    }
    return out;
  };
  switch (type) {
    case '3': return "";
    case 'w':
      // Here the selector is itself the complete address, so host and port play no part.
      return "<IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-text\"><A HREF=\"" + attr(selector) + "\">" + shown +
             "</A>\n";
    case 'i': return "       " + shown + "\n";
    case '8':
    case 'T': {
      std::string scheme = type == '8' ? "telnet://" : "tn3270://";
      std::string target =
          selector.empty() ? attr(host) : (type == '8' ? Encoded(selector, 1) : attr(selector)) + "@" + attr(host);
      return "<A HREF=\"" + scheme + target + "/\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-telnet\"> " +
             shown + "</A>\n";
    }
    default: break;
  }
  // The remaining types need both selector and host for an address; an item lacking either shows
  // nothing.
  if (selector.empty() || host.empty()) return "";
  if (host == "error.host:70") return "Error: " + shown;
  // The type goes in front of the selector, which is where NET_GopherLoad takes it from when the
  // link is followed.
  return "<A HREF=\"gopher://" + attr(host) + "/" + attr(std::string(1, type)) + Encoded(selector, 4) +
         "\"><IMG ALIGN=absbottom BORDER=0 SRC=\"" + IconFor(type) + "\"> " + shown + "</A>\n";
}

// Works out item type and selector from the address, prepares the stream and starts Loop. Every
// way out before Loop has to release the connection data and the stream itself, through the fail
// helper or by handing the stream to WriteSearchPage.
int NET_GopherLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  if (NET_GopherPortForbidden(r->address)) return e->status = Refuse(e);
  char* pathText = NET_CopyURLParts(r->address, URL_PART_PATH);
  std::string path = pathText ? pathText : "";
  free(pathText);
  bool hasQuery = strchr(r->address, '?') != nullptr;
  char type;
  std::string selectorText;
  bool emptyPath = path.empty() || path == "/";
  if (emptyPath) {
    type = hasQuery ? '0' : '1';
  } else if (path[0] == '/') {
    // The path "/" was handled above, so there is a character after the slash: "/1/docs" is type
    // '1' with selector "/docs".
    type = path[1];
    selectorText = path.substr(2);
  } else {
    type = path[0];
    selectorText = path.substr(1);
  }
  // Terminal items leave before anything is allocated, as they use neither a socket nor a stream
  // of this module.
  if (type == '8' || type == 'T') return NET_RemoteTerminalLoad(e);

  auto* d = new (std::nothrow) GopherConnData{};
  if (!d) return e->status = NET_OUT_OF_MEMORY;
  e->protocolData = d;
  // Marks that there is no socket yet, so that cleanup won't close descriptor 0.
  e->socket = -1;
  d->itemType = type;
  free(r->contentType);
  // Set before the converter is asked for, because the converter is given the record with this
  // type in it.
  r->contentType = strdup(TypeFor(type));
  d->stream = r->contentType ? NET_ConverterStreamFor(e->format, r, e->context) : nullptr;
  // For failures before Loop has started. It deletes the data, so callers must return at once.
  auto fail = [&](int status) {
    if (d->stream) {
      d->stream->abort(d->stream->data, status);
      free(d->stream);
    }
    delete d;
    e->protocolData = nullptr;
    e->status = status;
    return status;
  };
  if (!d->stream) return fail(NET_NO_DATA_CONVERTER);

  std::string query;
  bool queried = Query(r->address, &query) && !query.empty();
  if (type == '0' && hasQuery) {
    // For a document address with a query, the query alone is sent and the path's selector is
    // dropped.
    Query(r->address, &d->selector);
  } else if (type == '2' || type == '7') {
    if (!queried) {
      // The stream is taken out before the data holding its pointer is deleted; WriteSearchPage
      // then owns it.
      NetStream* s = d->stream;
      delete d;
      e->protocolData = nullptr;
      return WriteSearchPage(e, s, type == '2');
    }
    // A CSO search for "fred" sends "query fred"; an index search sends its selector, a tab and
    // the terms.
    d->selector = type == '2' ? "query " + query : Decoded(selectorText) + "\t" + query;
  } else {
    d->selector = emptyPath ? "/" : Decoded(selectorText);
  }
  // Tested after decoding, so that "%0D%0A" is found as well, and before the module's own line end
  // is added.
  if (d->selector.find_first_of("\r\n") != std::string::npos) return fail(Refuse(e));
  d->selector += "\r\n";
  d->state = 1;
  return Loop(e, 0);
}

// Loop clears protocolData when it frees the load, so a late call only reports that it is over.
int NET_GopherProcess(ConnectionEntry* e) {
  if (!e->protocolData) return -1;
  return Loop(e, 0);
}

int NET_GopherInterrupt(ConnectionEntry* e) {
  GopherConnData* d = Data(e);
  if (!d) return -1;
  d->state = 9;
  // Set here because Loop records errors only for working states, and this call enters it at state
  // 9.
  e->status = NET_INTERRUPTED;
  return Loop(e, NET_INTERRUPTED);
}

void NET_CleanupGopher() {}

// Starts the terminal program if the address is being presented and ends the load in the same
// call. The address is cut into user, host and port, and each is reduced to a plain set of
// characters before it reaches the front end.
int NET_RemoteTerminalLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  GH_RecordVisit(r);
  OutputFormat base = e->format & ~FO_CACHE_AND;
  if (base == FO_PRESENT || e->format == 65) {
    char* parts = NET_CopyURLParts(r->address, URL_PART_USER | URL_PART_PASSWORD | URL_PART_HOST);
    std::string text = parts ? parts : "";
    free(parts);
    std::string user, host = text, port;
    bool hasUser = false;
    if (size_t at = text.find('@'); at != std::string::npos) {
      // Decoded before it is cut below, so encoded characters are checked in their real form.
      user = Decoded(text.substr(0, at));
      hasUser = true;
      host = text.substr(at + 1);
    }
    if (size_t colon = host.find(':'); colon != std::string::npos) {
      port = host.substr(colon + 1);
      host.resize(colon);
      size_t digits = 0;
      while (digits < port.size() && isdigit(static_cast<unsigned char>(port[digits]))) ++digits;
      // Only the leading digits are kept: "23abc" becomes "23". If none are left, the front end
      // gets a null port.
      port.resize(digits);
    }
    // The user ends at a password's colon too: "user:pw" keeps "user".
    size_t u = 0;
    while (u < user.size() && isalnum(static_cast<unsigned char>(user[u]))) ++u;
    // Everything from the first character that is no letter or digit is dropped, so "joe;x"
    // becomes "joe".
    user.resize(u);
    size_t h = 0;
    while (h < host.size() && (isalnum(static_cast<unsigned char>(host[h])) || strchr("+-.:@_", host[h]))) ++h;
    host.resize(h);
    // Stays 0 for any other scheme, and then no terminal is started.
    int kind = 0;
    switch (NET_SchemeKind(r->address)) {
      case URL_TELNET: kind = 1; break;
      case URL_TN3270: kind = 2; break;
      case URL_RLOGIN: kind = 3; break;
      default: break;
    }
    // A host that reads as an option of the terminal program starts nothing.
    if (kind && !host.empty() && host[0] != '-')
      FE_StartRemoteTerminal(e->context, kind, host.c_str(), port.empty() ? nullptr : port.c_str(),
                             hasUser ? user.c_str() : nullptr);
  }
  // The load counts as finished whether or not a terminal was started.
  e->status = 2;
  return -1;
}

namespace {
int GopherProcess(ConnectionEntry* e) { return NET_GopherProcess(e); }
// Fits the interrupt routine to the module table, which also passes a flag that gopher has no use
// for.
void GopherInterrupt(ConnectionEntry* e, bool) { NET_GopherInterrupt(e); }
// NET_RemoteTerminalLoad finishes within its own call, so there is nothing to continue or
// interrupt.
int TerminalProcess(ConnectionEntry*) { return -1; }
void TerminalInterrupt(ConnectionEntry*, bool) {}
const NetProtocolModule kGopherModule = {NET_GopherLoad, GopherProcess, GopherInterrupt, NET_CleanupGopher};
const NetProtocolModule kTerminalModule = {NET_RemoteTerminalLoad, TerminalProcess, TerminalInterrupt, nullptr};
}  // namespace

void NET_RegisterGopherModule() {
  NET_SetProtocolModule(URL_GOPHER, &kGopherModule);
  // The three terminal schemes share one table; NET_RemoteTerminalLoad tells them apart by the
  // address.
  for (int kind : {URL_TELNET, URL_TN3270, URL_RLOGIN}) NET_SetProtocolModule(kind, &kTerminalModule);
}
