// Script addresses and the script console.
//
// A load posts its text to the script side and waits, counted in the busy
// count that keeps the front end polling, until the completion callback
// marks its data ready; one process call then writes the result and ends the
// load. The data is reference-counted because a queued script-lock callback
// may outlive the load.
#include "net/protocols/scripturl.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csunicode.h"
#include "net/netdir.h"
#include "net/neterror.h"
#include "net/nethistory.h"
#include "net/netlayout.h"
#include "net/netload.h"
#include "net/netscript.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/internalurl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// Turns the text of a script address into a document or one of the console's own pages, and
// gathers script and style-sheet sources for the script side. NET_ScriptURLLoad sorts an address
// by what follows its colon: console pages have their result at once, script text gets one through
// ScriptDone. NET_ScriptURLProcess then finds or makes a stream, writes the result and lets go of
// the load's data. The console window, its log and the extra schemes live in one Module that the
// loads share. Sources take a separate path, where the stream from NET_ScriptSourceStream collects
// the bytes and posts them on completion.
constexpr int32_t kLogLimit = 65535;
constexpr char kOutputFrame[] = "KaffaOutput";

// State of one load. The first reference belongs to the connection; a posted evaluation and a
// queued lock callback each take another, so whichever finishes last deletes it.
struct ScriptLoadData {
  int32_t refs = 1;
  ConnectionEntry* connection = nullptr;
  bool ready = false;
  bool isScript = false;
  // When true the result goes to a new document that is completed here; when false it goes to the
  // window's script document stream, which may stay open afterwards.
  bool freshStream = false;
  bool waiting = false;
  // True while a converter stream made by this load is still its own to free. It is cleared when
  // the stream is freed or handed on, so that Drop does not free it again.
  bool madeStream = false;
  bool lockQueued = false;
  std::string result;
  // Kept apart from the text, because an empty result still has to be written while a missing one
  // writes nothing.
  bool haveResult = false;
  int32_t status = 0;
  std::string basePrefix;
  NetStream* stream = nullptr;
};

struct Module {
  ViewContext* console = nullptr;
  // A borrowed pointer that is not counted in refs, which is why Drop clears it before the data
  // goes.
  ScriptLoadData* pendingPrint = nullptr;
  std::string log;
  WindowChrome chrome{};
  std::vector<std::string> extraSchemes;
  bool haveExtra = false;
};

Module& M() {
  static Module m;
  return m;
}

// Gives back one reference; the caller must not touch the data afterwards, since this may have
// been the last.
void Drop(ScriptLoadData* d) {
  if (--d->refs > 0) return;
  if (d->stream && d->madeStream) free(d->stream);
  if (M().pendingPrint == d) M().pendingPrint = nullptr;
  delete d;
}

// True for the console window and for frames directly inside it; a frame nested deeper does not
// count.
bool InConsole(ViewContext* cx) {
  ViewContext* console = M().console;
  return console && cx && (cx == console || cx->gridParent == console);
}

bool IsOutputFrame(ViewContext* cx) {
  return InConsole(cx) && cx != M().console && cx->name && strcmp(cx->name, kOutputFrame) == 0;
}

// The flag pairs each enter of the shared busy count with one leave, so calling this twice, or on
// a load that never waited, leaves the count right.
void StopWaiting(ScriptLoadData* d, ViewContext* cx) {
  if (!d->waiting) return;
  d->waiting = false;
  NET_LeaveLocalBusy(cx);
}

void StartWaiting(ScriptLoadData* d, ViewContext* cx) {
  if (d->waiting) return;
  d->waiting = true;
  NET_EnterLocalBusy(cx);
}

// The scheme with its colon, as the address wrote it.
std::string SchemeOf(const char* address) {
  // "kaffa:1+1" gives "kaffa:"; an address without a colon comes back whole.
  const char* colon = strchr(address, ':');
  return colon ? std::string(address, colon + 1) : std::string(address);
}

// Clears both pointers before dropping the load's reference, so that a callback still holding the
// data sees that there is no connection to wake.
void Detach(ConnectionEntry* e, ScriptLoadData* d) {
  d->connection = nullptr;
  e->protocolData = nullptr;
  Drop(d);
}

// Holds the reference the load gave it: an interrupted load has let go of
// the data and detached its connection, and the result has nowhere to go.
void ScriptDone(void* closure, char* result, int32_t length, char*, char* basePrefix, bool success) {
  auto* d = static_cast<ScriptLoadData*>(closure);
  if (!d->connection) {
    Drop(d);
    return;
  }
  // Three outcomes: a failure sets an error status, a result (even one of length 0) is kept for
  // writing, and a null result ends the load with status 1 and nothing to write.
  if (!success) {
    d->status = NET_UNRECOGNIZED_URL;
  } else if (result) {
    d->result.assign(result, static_cast<size_t>(length > 0 ? length : 0));
    d->haveResult = true;
    if (basePrefix) d->basePrefix = basePrefix;
  } else {
    d->status = 1;
  }
  d->ready = true;
  NET_WakeEntry(d->connection);
  Drop(d);
}

// Runs when the script lock that NET_ScriptURLProcess failed to get comes free, and owns the
// reference taken there.
void LockFree(void* closure) {
  auto* d = static_cast<ScriptLoadData*>(closure);
  d->lockQueued = false;
  // Worked out before Drop, which may delete the data. A count above 1 means that the load still
  // holds its reference besides this callback's.
  bool attached = d->connection != nullptr && d->refs > 1;
  if (attached) NET_WakeEntry(d->connection);
  Drop(d);
  // Polls last, because the woken load may finish inside the poll and delete the data.
  if (attached) NET_PollConnections(-1, 2);
}

void ConsoleClosed(void*) { M().console = nullptr; }

// Frees the record and the text it may carry, except for status 4, which leaves both in place.
void ConsoleLoadExit(URLRecord* record, int32_t status, ViewContext*) {
  if (status == 4) return;
  free(record->ownerObject);
  record->ownerObject = nullptr;
  NET_ReleaseURLRecord(record);
}

void ConsolePrintExit(URLRecord* record, int32_t status, ViewContext* cx) {
  if (status == 4) return;
  // Cleared before the record goes, so that a later print starts a load of its own instead of
  // adding to one that has ended.
  M().pendingPrint = nullptr;
  ConsoleLoadExit(record, status, cx);
}

ViewContext* OpenConsoleWindow(ViewContext* cx) {
  Module& m = M();
  WindowChrome& chrome = m.chrome;
  chrome = WindowChrome{};
  chrome.innerWidth = 640;
  chrome.innerHeight = 480;
  int32_t width = 0, height = 0;
  FE_ScreenDimensions(cx, &width, &height);
  // Centres the window: a screen of 1024 by 768 gives x = 192 and y = 144. Without screen
  // dimensions no position is given.
  if (width > 0 && height > 0) {
    chrome.x = (width - 640) / 2;
    chrome.y = (height - 480) / 2;
    chrome.positionGiven = 1;
  }
  chrome.resizable = 1;
  chrome.closable = 1;
  // Forgets the window when it closes; otherwise later prints would be sent to a context that is
  // gone.
  chrome.closeCallback = ConsoleClosed;
  m.console = FE_NewWindowContext(cx, nullptr, nullptr, &chrome);
  return m.console;
}

// Scrolls the output frame so that the end of its document shows.
void ScrollConsoleToEnd(ViewContext* cx) {
  if (!cx || !cx->ops || !cx->ops->getDocPosition) return;
  int32_t x = 0, y = 0;
  cx->ops->getDocPosition(cx, 0, &x, &y);
  int32_t height = NET_Layout().documentHeight(cx);
  WindowChrome chrome{};
  FE_ReadWindowChrome(cx, &chrome);
  // A document 900 high in a window 400 high scrolls to 500, which puts its last line at the
  // bottom; one shorter than the window is not scrolled.
  if (height >= 0 && height >= chrome.innerHeight) FE_ScrollDocTo(cx, 0, x, height - chrome.innerHeight);
}

int Write(NetStream* s, const std::string& text) {
  return s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

void NET_AppendConsoleLog(const char* text) {
  if (!text) return;
  std::string& log = M().log;
  size_t n = strlen(text);
  // The old log is dropped whole rather than trimmed: with 65,000 bytes held, a text of 600 would
  // make 65,600, so the log starts again with those 600.
  if (log.size() + n > static_cast<size_t>(kLogLimit)) log.clear();
  log.append(text, n);
}

// The pointer is into the log itself and holds good only until the log next changes.
const char* NET_ConsoleLog(int32_t* length) {
  if (length) *length = static_cast<int32_t>(M().log.size());
  return M().log.c_str();
}

// Tries the cached origin, then the referrer, then the page of the window (for a grid cell, of its
// parent), and last a placeholder text. The record keeps the copy, so later calls return the same
// origin even if the page has changed.
const char* NET_ScriptOrigin(ViewContext* cx, URLRecord* r) {
  if (r->originAddress) return r->originAddress;
  const char* origin = r->referrer;
  // A frame its parent's document no longer lists has no say through its referrer.
  if (origin && cx && cx->isGridCell && cx->gridParent && !NET_Layout().frameStillListed(cx->gridParent, cx))
    origin = nullptr;
  if (!origin && cx) {
    ViewContext* owner = cx->isGridCell && cx->gridParent ? cx->gridParent : cx;
    origin = NET_CurrentPageAddress(owner);
  }
  r->originAddress = strdup(origin ? origin : "[unknown origin]");
  return r->originAddress;
}

// Returns -1 with a status when the load fails to start; otherwise it goes straight on to
// NET_ScriptURLProcess, which may end the load within the same call.
int NET_ScriptURLLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  ViewContext* cx = e->context;
  const char* colon = strchr(r->address, ':');
  std::string scheme = SchemeOf(r->address);
  std::string what = colon ? colon + 1 : "";
  Module& m = M();
  bool fresh = true, isScript = false;
  std::string text;
  std::string output;
  bool haveOutput = false;
  bool isPrint = false;

  if (what.empty()) {
    if (!m.console && !OpenConsoleWindow(cx)) {
      e->status = NET_OUT_OF_MEMORY;
      return -1;
    }
    // A console that already has its frames is reused: its chrome is read back and it gets the
    // focus before the frameset loads again.
    if (m.console->gridChildren) {
      FE_ReadWindowChrome(m.console, &m.chrome);
      fe_FocusContext(m.console, nullptr);
    }
    // An internal load keeps the exit routine its starter gave it; any other gets the one that
    // releases the record.
    NET_HandOverLoad(r, m.console, r->internalLoad ? e->exitRoutine : ConsoleLoadExit);
    // The load is the console's now: its wait is counted there, as it ends.
    cx = e->context;
    char frameset[512];
    // The frames' addresses repeat the scheme in use, so "kaffa:" loads "kaffa:@log" and
    // "kaffa:@input", and both come back through this method.
    snprintf(frameset, sizeof frameset,
             "<title>Orchestrelle Console</title>\n<frameset rows=\"75%%,25%%\">\n<frame name=%s src=%s%s>\n"
             "<frame name=KaffaInput src=%s%s>\n</frameset>\n",
             kOutputFrame, scheme.c_str(), "@log", scheme.c_str(), "@input");
    output = frameset;
    haveOutput = true;
  } else if (what[0] == '?') {
    text = what.substr(1);
    // Plus signs become spaces before the percent codes are decoded, so an encoded plus survives:
    // "a%2Bb+c" becomes "a+b c". The other order would lose it.
    for (char& c : text)
      if (c == '+') c = ' ';
    int n = NET_DecodePercent(text.data());
    if (n >= 0 && static_cast<size_t>(n) <= text.size()) text.resize(n);
    isScript = true;
    fresh = false;
  } else if (what == "@input") {
    std::string bare = scheme.substr(0, scheme.size() - 1);
    char form[1024];
    snprintf(form, sizeof form,
             "<b>%s typein</b>\n<form action=%s target=%s onsubmit='isindex.select();isindex.focus()'>\n"
             "<input name=isindex size=60><br>\n<input name=clear value='Clear Console' type=button       "
             "onclick='top.%s.location = \"%s%s\"'>\n<input name=close value='Close' type=button       "
             "onclick='top.close()'>\n</form>\n",
             bare.c_str(), scheme.c_str(), kOutputFrame, kOutputFrame, scheme.c_str(), "@clear");
    output = form;
    haveOutput = true;
  } else if (what == "@print") {
    // Printing is for loads the program starts itself; a page that names this address is turned
    // away.
    if (!r->internalLoad) {
      e->status = NET_UNRECOGNIZED_URL;
      return -1;
    }
    output = r->ownerObject ? static_cast<const char*>(r->ownerObject) : "";
    free(r->ownerObject);
    // The text has been copied and freed, so the pointer must be null by the time the exit routine
    // frees it.
    r->ownerObject = nullptr;
    haveOutput = true;
    fresh = false;
    isPrint = true;
  } else if (what == "@clear") {
    // The log may be emptied only from the console or one of its frames.
    if (!InConsole(cx)) {
      e->status = NET_UNRECOGNIZED_URL;
      return -1;
    }
    m.log.clear();
    // The output stays empty but still counts as a result, so a new document is written; in the
    // output frame that document begins with the log.
    haveOutput = true;
  } else if (what == "@log") {
    haveOutput = true;
  } else {
    text = what;
    isScript = true;
  }

  auto* d = new (std::nothrow) ScriptLoadData;
  if (!d) {
    e->status = NET_OUT_OF_MEMORY;
    return -1;
  }
  d->connection = e;
  d->freshStream = fresh;
  d->isScript = isScript;
  e->protocolData = d;
  e->socket = 1;
  e->localSource = 1;
  if (isScript) {
    LkPrincipals* principals = NET_Script().newScriptPrincipals(nullptr, nullptr, NET_ScriptOrigin(cx, r));
    if (!principals) {
      Detach(e, d);
      e->status = NET_OUT_OF_MEMORY;
      return -1;
    }
    LkEvalRequest request{static_cast<int32_t>(text.size()), principals};
    // The address's text runs only where its origin may reach.
    request.ownOriginOnly = true;
    d->refs++;  // the completion callback's, dropped when it has run
    // When the post fails the callback's reference is given back here, and Detach then gives back
    // the load's.
    if (!NET_Script().postScriptEvaluation(cx, text.c_str(), &request, d, ScriptDone)) {
      Drop(d);
      Detach(e, d);
      e->status = NET_OUT_OF_MEMORY;
      return -1;
    }
  } else if (haveOutput) {
    d->result = output;
    d->haveResult = true;
    d->ready = true;
    // While this load waits, further prints are added to its result instead of starting loads of
    // their own.
    if (isPrint) m.pendingPrint = d;
  }
  // Counted before processing, because NET_ScriptURLProcess undoes the count once the result is
  // ready. The data may be gone when that call returns.
  StartWaiting(d, cx);
  return NET_ScriptURLProcess(e);
}

// Returns 0 while the load has to wait and -1 once it has ended. It may be entered several times,
// and the flags in the data tell it how far it got.
int NET_ScriptURLProcess(ConnectionEntry* e) {
  auto* d = static_cast<ScriptLoadData*>(e->protocolData);
  if (!d) return 0;
  // The script thread's answer, or the script lock, comes as an event: until
  // then polls pass the load over.
  if (!d->ready) {
    e->parked = 1;
    return 0;
  }
  ViewContext* cx = e->context;
  URLRecord* r = e->record;
  NetStream* stream = d->stream;
  if (!d->freshStream && !stream) {
    // Taken before the attempt, for the callback that a refused lock leaves queued; a lock granted
    // at once needs no callback, so the reference is given back.
    d->refs++;
    if (!NET_Script().tryLockScripting(LockFree, d)) {
      d->lockQueued = true;
      e->parked = 1;
      return 0;
    }
    Drop(d);
    LkDecoder* decoder = NET_Script().windowDecoder(cx);
    if (!decoder) {
      NET_Script().unlockScripting();
      d->status = NET_OUT_OF_MEMORY;
      // Without a decoder there is nowhere to write, so the result is given up and the load ends
      // with the error below.
      d->haveResult = false;
    } else {
      // The window's open document stream is looked up, and the decoder released, while the lock
      // is held. A null stream leads to a new one below.
      stream = NET_Script().decoderDocumentStream(decoder);
      NET_Script().releaseDecoder(decoder);
      NET_Script().unlockScripting();
    }
  }
  // The busy count is lowered before the stop button is updated, so the update sees this load as
  // no longer waiting.
  StopWaiting(d, cx);
  if (cx && cx->ops && cx->ops->updateStopButton) cx->ops->updateStopButton(cx);

  int32_t status = d->status;
  if (status >= 0 && d->haveResult) {
    OutputFormat format = e->format & ~FO_CACHE_AND;
    if (!stream) {
      // The result is shown as HTML whatever type the record had; the old type is the record's own
      // string and is freed first.
      free(r->contentType);
      r->contentType = strdup("text/html");
      stream = NET_ConverterStreamFor(format, r, cx);
      if (!stream) {
        status = NET_NO_DATA_CONVERTER;
      } else {
        d->madeStream = true;
      }
    }
    if (stream && status >= 0) {
      if (stream->isWriteReady(stream->data) == 0) {
        // Keeping the stream lets the next call skip the lock and the search and go straight to
        // the readiness check.
        d->stream = stream;
        StartWaiting(d, cx);
        return 0;
      }
      // From here the stream is completed, aborted or handed on below, so Drop must not find it in
      // the data.
      d->stream = nullptr;
      bool plainFormat = format != 2 && format != 11 && format != 12 && format != 14;
      std::string result = d->result;
      // In a plain format the text ends with a newline: "42" becomes "42\n", and an empty result
      // becomes a single newline.
      if (plainFormat && (result.empty() || result.back() != '\n')) result += '\n';
      int s = 0;
      if (plainFormat && d->madeStream && d->isScript && !InConsole(cx)) {
        s = Write(stream, "<zqrx_open>");
        if (s >= 0) {
          // A result that begins with "<" is taken as HTML and gets the base prefix, if there is
          // one. Anything else is shown literally as plain text, under a title that gives the
          // address.
          if (!result.empty() && result[0] == '<') {
            if (!d->basePrefix.empty()) s = Write(stream, d->basePrefix);
          } else {
            s = Write(stream, std::string("<TITLE>") + r->address + "</TITLE><PLAINTEXT>");
          }
        }
      }
      if (s >= 0 && IsOutputFrame(cx)) {
        // The log goes out before the new result is added to it; the other way round the result
        // would show twice. A stream that was already open gets just the result.
        if (d->madeStream) s = Write(stream, "<tt>" + M().log);
        NET_AppendConsoleLog(result.c_str());
        if (s >= 0) s = Write(stream, result);
        ScrollConsoleToEnd(cx);
      } else if (s >= 0) {
        s = Write(stream, result);
      }
      // A fresh document is finished at once: completed after a good write, aborted with the error
      // otherwise, and freed if this load made it.
      if (d->freshStream) {
        if (s >= 0) stream->complete(stream->data);
        else stream->abort(stream->data, s);
        if (d->madeStream) free(stream);
        d->madeStream = false;
        status = s < 0 ? s : 1;
      } else if (s < 0) {
        stream->abort(stream->data, s);
        if (d->madeStream) free(stream);
        d->madeStream = false;
        status = s;
      } else {
        if (InConsole(cx)) Write(stream, "<br>");
        if (d->madeStream) {
          // The script side takes the new stream, so that later results can join the same
          // document. This load gives up its claim to free it, and the status stays 0.
          NET_Script().postDocumentStream(cx, stream, r, false);
          d->madeStream = false;
        } else {
          status = 1;
        }
      }
    }
  }
  // In the console an unrecognised status is turned into 0 and posts no event. In other windows it
  // posts a document event, as do errors and scripts that gave no result.
  if (status == NET_UNRECOGNIZED_URL) {
    if (InConsole(cx)) status = 0;
    else NET_Script().postDocumentEvent(cx, 0x80000, nullptr, nullptr, 0, 0);
  } else if ((status < 0 || !d->haveResult) && !InConsole(cx)) {
    NET_Script().postDocumentEvent(cx, 0x80000, nullptr, nullptr, 0, 0);
  }
  // The status must be stored before Detach, which may delete the data.
  e->status = status;
  Detach(e, d);
  return -1;
}

// Lets go of the data without waiting for callbacks; those still outstanding find no connection
// and just drop their references.
int NET_ScriptURLInterrupt(ConnectionEntry* e) {
  auto* d = static_cast<ScriptLoadData*>(e->protocolData);
  e->status = NET_INTERRUPTED;
  if (!d) return NET_INTERRUPTED;
  StopWaiting(d, e->context);
  d->connection = nullptr;
  e->protocolData = nullptr;
  // A cancelled lock callback will not run, so its reference is dropped here. If it could not be
  // cancelled, LockFree drops it later.
  if (d->lockQueued && NET_Script().cancelLockCallback(LockFree, d)) {
    d->lockQueued = false;
    Drop(d);
  }
  Drop(d);
  return NET_INTERRUPTED;
}

void NET_ShowScriptConsole(ViewContext* cx) {
  Module& m = M();
  if (m.console) {
    fe_RaiseContextShell(m.console);
    return;
  }
  URLRecord* r = NET_AllocURLRecord("JavaScript:", 0);
  if (!r) return;
  // Marks the load as internal, so that NET_ScriptURLLoad keeps the exit routine passed below when
  // it hands the load to the console.
  r->internalLoad = 1;
  NET_BeginURLLoad(r, FO_PRESENT, cx, ConsoleLoadExit);
}

// Without a console the text just goes to the log, to be shown when one opens. With a print
// already waiting it joins that one; otherwise it starts a load that carries a copy of the text.
void NET_PrintToScriptConsole(ViewContext*, const char* text) {
  if (!text) return;
  Module& m = M();
  if (!m.console) {
    NET_AppendConsoleLog(text);
    return;
  }
  if (m.pendingPrint) {
    m.pendingPrint->result += text;
    return;
  }
  URLRecord* r = NET_AllocURLRecord("JavaScript:@print", 0);
  if (!r) return;
  r->internalLoad = 1;
  r->ownerObject = strdup(text);
  ViewContext* target = m.console;
  // With frames the print loads into the one the list gives as last, otherwise into the console
  // itself.
  if (m.console->gridChildren)
    if (auto* last = static_cast<ViewContext*>(XP_ListLast(m.console->gridChildren))) target = last;
  NET_BeginURLLoad(r, FO_PRESENT, target, ConsolePrintExit);
}

// ---- Script and style-sheet documents ----------------------------------------------

namespace {

// Belongs to the stream NET_ScriptSourceStream returns; its completion or its abort deletes it.
struct SourceData {
  std::string bytes;
  ViewContext* context = nullptr;
  std::string contentType;
  int charset = 0;
  std::string origin;
};

int SourcePut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<SourceData*>(data);
  if (length > 0) d->bytes.append(bytes, static_cast<size_t>(length));
  return 0;
}

unsigned SourceReady(void*) { return static_cast<unsigned>(INT_MAX); }

void SourceComplete(void* data) {
  auto* d = static_cast<SourceData*>(data);
  bool css = strncasecmp(d->contentType.c_str(), "text/css", 8) == 0;
  // Style sheets and documents with charset 0 or 2 are posted as the bytes that came; others are
  // first converted to the window's charset and then to 16-bit units.
  if (d->charset != 0 && d->charset != 2 && !css) {
    int window = I18N_DocToWindowCharset(d->charset);
    std::string text = d->bytes;
    bool ok = true;
    if (window != d->charset) {
      unsigned char* out = nullptr;
      int32_t n = I18N_ConvertCopy(d->charset, window, reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int32_t>(text.size()), &out);
      if (n < 0 || !out) {
        ok = false;
      } else {
        text.assign(reinterpret_cast<char*>(out), static_cast<size_t>(n));
        if (out != reinterpret_cast<const unsigned char*>(d->bytes.data())) free(out);
      }
    }
    if (ok) {
      auto* in = reinterpret_cast<const unsigned char*>(text.data());
      int32_t units = I18N_UnicodeLenForText(window, in, static_cast<int32_t>(text.size()));
      // Room for one unit more than counted, two bytes each: 5 units take 12 bytes, so a document
      // with no units still gets a real buffer.
      auto* ucs2 = units >= 0 ? static_cast<uint16_t*>(malloc((static_cast<size_t>(units) + 1) * 2)) : nullptr;
      if (ucs2) {
        int32_t got = I18N_TextToUnicodeN(window, in, static_cast<int32_t>(text.size()), ucs2, units);
        NET_Script().postScriptSource(d->context, ucs2, got, d->contentType.c_str(), true, d->origin.c_str());
      }
    }
  } else {
    // The script side needs its own copy because the data is deleted below. The extra byte keeps
    // the request above zero for an empty document and is not part of the length posted.
    void* copy = malloc(d->bytes.size() + 1);
    if (copy) {
      memcpy(copy, d->bytes.data(), d->bytes.size());
      NET_Script().postScriptSource(d->context, copy, static_cast<int32_t>(d->bytes.size()), d->contentType.c_str(),
                                    false, d->origin.c_str());
    }
  }
  delete d;
}

void SourceAbort(void* data, int status) {
  auto* d = static_cast<SourceData*>(data);
  NET_Script().postScriptSourceAbort(d->context, status);
  delete d;
}

// Takes the charset from the Content-type header's parameter, then from the record, then from the
// window's document. "text/javascript; charset=iso-8859-1 " is split at the semicolon and trimmed
// to "iso-8859-1".
int SourceCharset(URLRecord* r, ViewContext* cx) {
  for (int32_t i = 0; i < r->headerCount; ++i) {
    if (strcasecmp(r->headerNames[i], "Content-type") != 0) continue;
    std::string value = r->headerValues[i] ? r->headerValues[i] : "";
    size_t start = 0;
    while (start <= value.size()) {
      size_t semi = value.find(';', start);
      std::string token = value.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      size_t b = token.find_first_not_of(" \t");
      token = b == std::string::npos ? "" : token.substr(b);
      if (strncasecmp(token.c_str(), "charset=", 8) == 0) {
        std::string name = token.substr(8);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        return I18N_CharsetIDFromName(name.c_str());
      }
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    // The first Content-type header decides; later ones are not looked at.
    break;
  }
  if (r->contentCharset) return I18N_CharsetIDFromName(r->contentCharset);
  // The 0x800 bit is masked off, so 0x802 becomes 2; an ID of 0 or 255 also falls back to 2.
  int id = cx ? FE_DocCharsetOf(cx) & ~0x800 : 0;
  return id == 0 || id == 255 ? 2 : id;
}

}  // namespace

// Returns null to refuse a document or when memory is short. The origin is copied into the
// stream's data, so it does not depend on the record later.
NetStream* NET_ScriptSourceStream(OutputFormat, void*, URLRecord* r, ViewContext* cx) {
  const char* origin = NET_ScriptOrigin(cx, r);
  if (!origin) return nullptr;
  // Local script files serve only local pages (a file: page of another
  // host came by FTP).
  const char* page = NET_StripWysiwygURL(origin);
  if (NET_SchemeKind(r->address) == URL_FILE && (NET_SchemeKind(page) != URL_FILE || !NET_MapsToLocalFile(page)))
    return nullptr;
  auto* d = new (std::nothrow) SourceData;
  if (!d) return nullptr;
  d->context = cx;
  d->contentType = r->contentType ? r->contentType : "";
  d->charset = SourceCharset(r, cx);
  d->origin = origin;
  NetStream* s = NET_MakeStream("kaffa", SourcePut, SourceComplete, SourceAbort, SourceReady, d, cx);
  // No stream was made to own the data, so it is deleted here.
  if (!s) delete d;
  return s;
}

// Keeps its own copy of the name, given without a colon, and ignores one that differs from a
// registered name only in case.
void NET_RegisterExtraScheme(const char* scheme) {
  if (!scheme) return;
  Module& m = M();
  for (const std::string& s : m.extraSchemes)
    if (strcasecmp(s.c_str(), scheme) == 0) return;
  m.extraSchemes.push_back(scheme);
  m.haveExtra = true;
}

void NET_UnregisterExtraScheme(const char* scheme) {
  if (!scheme) return;
  auto& list = M().extraSchemes;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (strcasecmp(it->c_str(), scheme) == 0) {
      list.erase(it);
      // Returns straight after the erase, which makes the iterator invalid; registration keeps
      // names unique, so there is no second match to find.
      return;
    }
}

bool NET_IsExtraScheme(const char* address) {
  if (!address) return false;
  // "kaffa" matches "KAFFA:x" but not "kaffax:". The character after the name is read only once
  // the whole name has matched, so the read stays within the address.
  for (const std::string& s : M().extraSchemes)
    if (strncasecmp(address, s.c_str(), s.size()) == 0 && address[s.size()] == ':') return true;
  return false;
}

namespace {
void Interrupt(ConnectionEntry* e, bool) { NET_ScriptURLInterrupt(e); }
const NetProtocolModule kScriptModule = {NET_ScriptURLLoad, NET_ScriptURLProcess, Interrupt, nullptr};
}  // namespace

void NET_RegisterScriptURLModule() { NET_SetProtocolModule(URL_SCRIPT, &kScriptModule); }
