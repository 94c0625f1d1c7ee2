// The HTML dialog engine. It owns every open dialog (one-page, raw and
// multi-page) by a random handle written into the dialog's form: an answer
// counts only when it is posted from that dialog's own window and names an
// open dialog that is not closing. Pages go to the window's display stream as
// soon as it takes them; what it cannot take waits in 2000-byte pieces that
// a timer hands on every 100 ms. Closing always runs from a 0 ms timer, so
// it never runs inside the load of the answer that caused it.
#include "security/ui/suihtmldlg.h"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <vector>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "docscript/lkevent.h"
#include "history/ghist.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"
#include "security/ui/suiint.h"

// A message text with numbered and named "%...%" tokens, plus the arguments that will replace the
// numbered ones. The same template can be expanded more than once, because expansion reads it
// without changing it.
struct HtmlDialogTemplate {
  XPMessageId id = 0;
  std::string text;
  int32_t argCount = 0;
  // Indexed by token number, and null means unset, which expands to nothing. The pointers are not
  // owned here: each one points either into copies or at text a caller keeps alive.
  std::vector<const char*> args;
  // A deque because adding at its end leaves existing strings where they are. A vector could move
  // them as it grows and leave args pointing at freed text.
  std::deque<std::string> copies;  // the arguments set by copy
};

namespace {

// Page and Raw dialogs are answered through the one-page handler, Panel through the multi-page
// one. Panel also decides how the state is freed.
enum class Kind { Page, Raw, Panel };

}  // namespace

// One open dialog of any form; the panel fields are used by multi-page ones.
struct HtmlDialogState {
  // For a multi-page dialog, descriptor below stays null and panel points back at the enclosing
  // HtmlPanelState. For the other kinds panel is null.
  Kind kind = Kind::Page;
  std::string handle;
  ViewContext* window = nullptr;
  ViewContext* parent = nullptr;
  const HtmlDialogDescriptor* descriptor = nullptr;
  void* callerData = nullptr;
  HtmlAfterClose afterClose = nullptr;
  void* afterArg = nullptr;
  // Set once a close is posted. From then on Find ignores answers and WindowGone does nothing, so
  // a dialog is not closed twice while its timer is pending.
  bool closing = false;
  HtmlPanelState* panel = nullptr;
};

// The common state is embedded as a member, so &base is what the handle table, the timers and the
// close hook hold. Whoever frees it must delete the panel, not base.
struct HtmlPanelState {
  HtmlDialogState base;
  const HtmlPanelDescriptor* descriptor = nullptr;
  // Zero-based, and kept within 0 to pageCount - 1: it starts at 0, ShowPanels refuses an empty
  // descriptor, and each change is range-checked first.
  int32_t page = 0;
  XPMessageId title = 0;
};

namespace {

// Maps handle to state for each registered dialog, including those waiting to close. The map is
// allocated once and not destroyed at exit, so a late callback still finds a valid table.
std::map<std::string, HtmlDialogState*>& Open() {
  static auto* open = new std::map<std::string, HtmlDialogState*>;
  return *open;
}

// Gives an empty string for a missing message, so callers can append or compare the result without
// a null check.
const char* Msg(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// ---- Templates -------------------------------------------------------------

void CountArguments(HtmlDialogTemplate* t) {
  int32_t highest = -1;
  const std::string& s = t->text;
  size_t i = s.find('%');
  while (i != std::string::npos) {
    size_t j = i + 1;
    int64_t n = 0;
    bool digits = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      digits = true;
      // Stops accumulating at seven digits, so a long run of digits cannot overflow n or the cast
      // to int32_t; n stays below ten million.
      if (n < 1000000) n = n * 10 + (s[j] - '0');
      j++;
    }
    if (digits) {
      if (n > highest) highest = int32_t(n);
      i = s.find('%', j + 1);
    } else {
      size_t close = s.find('%', i + 1);
      i = close == std::string::npos ? close : s.find('%', close + 1);
    }
  }
  t->argCount = highest + 1;
  t->args.assign(size_t(t->argCount), nullptr);
}

}  // namespace

// Joins a text that is spread over consecutive message ids. As long as the latest part contains
// the continuation marker, the next id is appended; the loop also stops at an id with no text. The
// markers stay in the joined text and vanish on expansion. The caller frees the result with
// HDLG_DeleteTemplate.
HtmlDialogTemplate* HDLG_CreateTemplate(XPMessageId id) {
  const char* first = FE_MessageText(id);
  if (!first) return nullptr;
  auto* t = new (std::nothrow) HtmlDialogTemplate;
  if (!t) return nullptr;
  t->id = id;
  t->text = first;
  const char* last = first;
  for (XPMessageId next = id + 1; strstr(last, "%-cont-%"); next++) {
    const char* more = FE_MessageText(next);
    if (!more) break;
    t->text += more;
    last = more;
  }
  CountArguments(t);
  return t;
}

// Copies the text, so the caller may free its own at once. Null text or a number the template does
// not use is ignored. Setting the same number again wins, while the earlier copy stays until the
// template is deleted.
void HDLG_SetArg(HtmlDialogTemplate* t, int n, const char* text) {
  if (!t || !text || t->argCount == 0 || n < 0 || n >= t->argCount) return;
  t->copies.emplace_back(text);
  t->args[size_t(n)] = t->copies.back().c_str();
}

void HDLG_DeleteTemplate(HtmlDialogTemplate* t) { delete t; }

namespace {

// ---- Expansion -------------------------------------------------------------

void Put(std::string& out, const char* text, bool escape) {
  if (!escape) {
    out += text;
    return;
  }
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\'': out += "\\'"; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      default: out += *p;
    }
  }
}

const char* LabelFor(const std::string& token) {
  static const struct {
    const char* token;
    XPMessageId id;
  } kLabels[] = {
      {"cancel", 16492},      {"ok", 16493},       {"continue", 16494}, {"next", 16495},        {"back", 16496},
      {"finished", 16497},    {"moreinfo", 16498}, {"config", 18531},   {"showcert", 16499},    {"showorder", 16500},
      {"showdocinfo", 16501}, {"renew", 16577},    {"new", 16715},      {"reload", 16716},      {"delete", 16717},
      {"edit", 16755},        {"login", 16756},    {"logout", 16757},   {"setpassword", 16760}, {"fetch", 16997},
      {"saveas", 16509},
  };
  for (const auto& l : kLabels)
    if (token == l.token) return Msg(l.id);
  return nullptr;
}

// Returns message 17214 with its "%...%" tokens cut out rather than expanded, so a style token
// inside that text cannot lead back here. Text after an unclosed "%" is dropped.
std::string StyleBlock() {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(17214);
  std::string out;
  if (!t) return out;
  const std::string& s = t->text;
  for (size_t i = 0; i < s.size();) {
    size_t p = s.find('%', i);
    if (p == std::string::npos) {
      out.append(s, i, std::string::npos);
      break;
    }
    out.append(s, i, p - i);
    size_t close = s.find('%', p + 1);
    if (close == std::string::npos) break;
    i = close + 1;
  }
  HDLG_DeleteTemplate(t);
  return out;
}

// Walks the text once, copying what lies between tokens and replacing each "%...%". Inserted
// arguments go straight to Put and are not scanned again, so a "%" inside an argument is plain
// text. Unknown names, unset arguments and numbers out of range yield nothing, and "%%" yields one
// "%".
void Expand(std::string& out, const HtmlDialogTemplate* t, bool escape) {
  const std::string& s = t->text;
  size_t i = 0;
  while (i < s.size()) {
    size_t p = s.find('%', i);
    if (p == std::string::npos) {
      Put(out, s.c_str() + i, escape);
      return;
    }
    Put(out, std::string(s, i, p - i).c_str(), escape);
    size_t close = s.find('%', p + 1);
    if (close == std::string::npos) {
      // An unclosed "%" is plain text.
      Put(out, s.c_str() + p, escape);
      return;
    }
    std::string token(s, p + 1, close - p - 1);
    i = close + 1;
    if (!token.empty() && token[0] >= '0' && token[0] <= '9') {
      long n = strtol(token.c_str(), nullptr, 10);
      if (n >= 0 && n < t->argCount && t->args[size_t(n)]) Put(out, t->args[size_t(n)], escape);
    } else if (token.empty()) {
      Put(out, "%", escape);
    } else if (token == "-cont-") {
    } else if (const char* label = LabelFor(token)) {
      Put(out, label, escape);
    } else if (token == "banner-sec") {
      Put(out,
          "<table width=100%><tr><td bgcolor=#0000ff><img align=left src=about:security?banner-secure></td></tr>"
          "</table><br>",
          escape);
    } else if (token == "sec-banner-begin") {
      Put(out, "<table><tr><td><img align=left src=about:security?banner-secure></td><td>", escape);
      Put(out, Msg(kMsgDialogFontFace), escape);
      Put(out, "<B>", escape);
    } else if (token == "sec-banner-end") {
      Put(out, "</b></font></td></tr></table><br>", escape);
    } else if (token == "-styleinfo-") {
      Put(out, StyleBlock().c_str(), escape);
    }
  }
}

// ---- The page writer -------------------------------------------------------

sui::StreamFactory g_streamFactory = nullptr;

// One page on its way to a display stream. Text collects in piece and goes to the stream directly,
// or into ring once queued is set. The writer frees itself: after OpenWriter succeeds,
// FinishWriter must be called exactly once and the pointer not used afterwards.
struct PageWriter {
  NetStream* stream = nullptr;
  URLRecord* record = nullptr;
  // Once set it stays set for this page. Later text must follow the pieces already in ring, even
  // if the stream has room again, or the page would arrive out of order.
  bool queued = false;
  bool failed = false;
  std::deque<std::string> ring;
  std::string piece;
  // The size limit for the current piece; 0 means the stream has to be asked again before the next
  // character.
  size_t capacity = 0;
};

// Frees the stream structure itself, not what its data refers to, so complete or abort has to have
// run first. A null stream, as after a failed OpenWriter, is fine because free accepts null.
void ReleaseWriter(PageWriter* w) {
  free(w->stream);
  if (w->record) NET_ReleaseURLRecord(w->record);
  delete w;
}

PageWriter* OpenWriter(ViewContext* window) {
  auto* w = new (std::nothrow) PageWriter;
  if (!w) return nullptr;
  w->record = NET_AllocURLRecord("", 0);
  if (!w->record) {
    delete w;
    return nullptr;
  }
  w->record->contentType = strdup("text/html");
  if (const char* cs = FE_LocaleCharsetText()) w->record->contentCharset = strdup(cs);
  w->stream =
      g_streamFactory ? g_streamFactory(window, w->record) : NET_ConverterStreamFor(FO_PRESENT, w->record, window);
  if (!w->stream) {
    ReleaseWriter(w);
    return nullptr;
  }
  return w;
}

// A stream without a readiness call is taken to accept 65536 bytes at a time.
unsigned Room(PageWriter* w) { return w->stream->isWriteReady ? w->stream->isWriteReady(w->stream->data) : 65536; }

bool FlushPiece(PageWriter* w) {
  if (w->piece.empty()) return true;
  // The room is asked for again with the real size of the piece. A piece that no longer fits
  // switches the page to queueing instead of being pushed at the stream.
  if (!w->queued && Room(w) < w->piece.size()) w->queued = true;
  if (w->queued) {
    w->ring.push_back(std::move(w->piece));
  } else if (w->stream->putBlock(w->stream->data, w->piece.data(), int32_t(w->piece.size())) < 0) {
    w->piece.clear();
    return false;
  }
  w->piece.clear();
  w->capacity = 0;
  return true;
}

// Cuts text into pieces the stream said it can take. A piece is flushed one byte short of the
// limit: with room for 5, four bytes are sent, and a queued piece holds 1999 of its 2000. The rest
// is flushed before returning, so nothing is left in piece between calls. After a failure, later
// calls return false at once.
bool WriteText(PageWriter* w, const std::string& text) {
  if (w->failed) return false;
  for (char c : text) {
    if (w->capacity == 0) {
      unsigned room = w->queued ? 0 : Room(w);
      if (room == 0) w->queued = true;
      w->capacity = w->queued ? 2000 : room;
    }
    w->piece += c;
    if (w->piece.size() + 1 >= w->capacity && !FlushPiece(w)) return !(w->failed = true);
  }
  if (!FlushPiece(w)) return !(w->failed = true);
  return true;
}

// Runs from a timer and owns the writer from FinishWriter on. It hands over pieces while the
// stream has room, and otherwise rearms itself and returns, keeping the head piece in place. The
// stream gets either complete after the last piece or abort after a failed write, and the writer
// is released in both cases.
void Drain(void* closure) {
  auto* w = static_cast<PageWriter*>(closure);
  while (!w->ring.empty()) {
    const std::string& head = w->ring.front();
    if (Room(w) < head.size()) {
      FE_TimerAdd(Drain, w, 100);
      return;
    }
    int status = w->stream->putBlock(w->stream->data, head.data(), int32_t(head.size()));
    w->ring.pop_front();
    if (status < 0) {
      w->stream->abort(w->stream->data, status);
      ReleaseWriter(w);
      return;
    }
  }
  w->stream->complete(w->stream->data);
  ReleaseWriter(w);
}

// Ends the page: complete now, or after the queue has drained; a failed
// page aborts its stream.
void FinishWriter(PageWriter* w) {
  if (w->failed) {
    w->stream->abort(w->stream->data, -1);
    ReleaseWriter(w);
    return;
  }
  if (w->ring.empty()) {
    w->stream->complete(w->stream->data);
    ReleaseWriter(w);
    return;
  }
  FE_TimerAdd(Drain, w, 0);
}

bool WriteTemplate(PageWriter* w, const HtmlDialogTemplate* t, bool escape) {
  std::string out;
  Expand(out, t, escape);
  return WriteText(w, out);
}

// Writes one message as a template with at most argument 0 filled in. A missing message marks the
// whole page as failed, so FinishWriter aborts the stream instead of completing a page with a gap.
bool WriteById(PageWriter* w, XPMessageId id, bool escape, const char* arg0 = nullptr) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  if (!t) return !(w->failed = true);
  if (arg0) HDLG_SetArg(t, 0, arg0);
  bool ok = WriteTemplate(w, t, escape);
  HDLG_DeleteTemplate(t);
  return ok;
}

// Maps a descriptor's button set to the message that holds that row of buttons. A set not listed
// here gets row 16987.
XPMessageId ButtonRow(int32_t set) {
  switch (set) {
    case 1: return 16014;
    case 2: return 16016;
    case 3: return 16018;
    case 4: return 16015;
    case 5: return 16017;
    case 65: return 17004;
    case 133: return 16194;
    default: return 16987;
  }
}

// Writes the page as a fixed sequence: outer head with the title, form head with the handle as its
// argument 0, body, form end, then the button row between two more outer parts. The outer parts go
// out unescaped and the rest escaped as script text. The chain stops at the first failure. A true
// result can mean the page is still queued, not that it is displayed.
bool WriteFramedPage(ViewContext* window, XPMessageId title, XPMessageId formHead, const HtmlDialogTemplate* body,
                     const char* handle, XPMessageId buttons) {
  PageWriter* w = OpenWriter(window);
  if (!w) return false;
  WriteById(w, 16008, false, Msg(title)) && WriteById(w, formHead, true, handle) && WriteTemplate(w, body, true) &&
      WriteById(w, 16002, true) && WriteById(w, 16009, false) && WriteById(w, buttons, true) &&
      WriteById(w, 16010, false);
  bool ok = !w->failed;
  FinishWriter(w);
  return ok;
}

// ---- Dialog lifetime -------------------------------------------------------

std::string NewHandle() {
  uint8_t bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return "";
  char text[33];
  for (int i = 0; i < 16; i++) snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return std::string(text, 32);
}

// Gives the state a handle and enters it in the table. A failed draw or a handle already in use is
// retried, four tries in total. It must succeed before the page is written, because the handle is
// part of the form.
bool Register(HtmlDialogState* s) {
  for (int tries = 0; tries < 4; tries++) {
    s->handle = NewHandle();
    if (!s->handle.empty() && Open().emplace(s->handle, s).second) return true;
  }
  return false;
}

void Forget(HtmlDialogState* s) {
  auto it = Open().find(s->handle);
  if (it != Open().end() && it->second == s) Open().erase(it);
}

void Destroy(HtmlDialogState* s) {
  Forget(s);
  // A panel's state lies inside its HtmlPanelState, so the enclosing object is the one that was
  // allocated and must be deleted.
  if (s->kind == Kind::Panel) delete s->panel;
  else delete s;
}

// What a posted close needs. window is null when the window has already gone, and state is null
// when a bare window is to be closed.
struct CloseRecord {
  ViewContext* window;
  HtmlAfterClose afterClose;
  void* afterArg;
  HtmlDialogState* state;
};

// The order matters: the window closes first, then the after-close function runs, and the state is
// freed last. Clearing state->window beforehand makes WindowGone return early if closing the
// window calls it.
void FinishClose(void* closure) {
  auto* rec = static_cast<CloseRecord*>(closure);
  if (rec->state) rec->state->window = nullptr;  // the window's own close hook must not find it
  if (rec->window) FE_CloseContextWindow(rec->window);
  if (rec->afterClose) rec->afterClose(rec->afterArg);
  if (rec->state) Destroy(rec->state);
  delete rec;
}

// Copies afterClose into the record now, so HDLG_SetAfterClose has no effect once the close is
// posted. Calling it from within a reply function still works, because the answer handlers post
// the close after that function returns.
void PostClose(HtmlDialogState* s) {
  s->closing = true;
  auto* rec = new CloseRecord{s->window, s->afterClose, s->afterArg, s};
  FE_TimerAdd(FinishClose, rec, 0);
}

// The window went away under the dialog (the user closed it): an open
// one-page dialog hears Cancel, a wizard its finish with Cancel; then the
// after-close work runs and the state goes.
void WindowGone(void* closure) {
  auto* s = static_cast<HtmlDialogState*>(closure);
  auto it = Open().find(s->handle);
  if (it == Open().end() || it->second != s || !s->window || s->closing) return;
  s->window = nullptr;
  s->closing = true;
  if (s->kind == Kind::Panel) {
    if (s->panel->descriptor->finish) s->panel->descriptor->finish(s->panel, 1);
  } else if (s->descriptor && s->descriptor->reply) {
    // An empty reply with count 0, so HDLG_ReplyValue finds no name in it. The reply function's
    // result is ignored here, since the window cannot be kept open.
    char* none[1] = {nullptr};
    s->descriptor->reply(s, none, 0, kHtmlDialogCancel);
  }
  auto* rec = new CloseRecord{nullptr, s->afterClose, s->afterArg, s};
  FE_TimerAdd(FinishClose, rec, 0);
}

// Hooks WindowGone into the chrome before the window exists. A call during creation does nothing,
// as s->window is still null then.
ViewContext* NewDialogContext(ViewContext* parent, WindowChrome* chrome, HtmlDialogState* s) {
  chrome->closeCallback = WindowGone;
  chrome->closeClosure = s;
  ViewContext* c = FE_NewWindowContext(parent, nullptr, nullptr, chrome);
  if (!c) return nullptr;
  lk_EnableScriptingForContext(c);
  // A script waiting for this dialog's answer must not hold up its page.
  lk_ServeOnWaitingLevel(c);
  SHL_FreeList(c);
  return c;
}

ViewContext* TopOf(ViewContext* c) {
  while (c && c->gridParent) c = c->gridParent;
  return c;
}

// Finds the dialog an answer belongs to, or null. The posting context is first raised to its top
// window, so a form inside a frame of the dialog counts. Kinds are compared by being a panel or
// not, so asking for Page also accepts Raw.
HtmlDialogState* Find(const char* handle, ViewContext* from, Kind kind) {
  if (!handle) return nullptr;
  auto it = Open().find(handle);
  if (it == Open().end()) return nullptr;
  HtmlDialogState* s = it->second;
  if (s->closing || !s->window || TopOf(from) != s->window) return nullptr;
  if ((kind == Kind::Panel) != (s->kind == Kind::Panel)) return nullptr;
  return s;
}

// Shared path of the one-page dialogs: it registers the state, makes a window unless one is given,
// and writes the page. The body stays the caller's to delete, and may be deleted on return. The
// descriptor is kept by pointer and must outlive the dialog.
HtmlDialogState* ShowPage(ViewContext* parent, ViewContext* window, const HtmlDialogDescriptor* descriptor,
                          XPMessageId title, HtmlDialogTemplate* body, WindowChrome* chrome, void* callerData) {
  if (!descriptor || !body) return nullptr;
  auto* s = new (std::nothrow) HtmlDialogState;
  if (!s) return nullptr;
  s->parent = parent;
  s->descriptor = descriptor;
  s->callerData = callerData;
  if (!Register(s)) {
    delete s;
    return nullptr;
  }
  if (!window) {
    WindowChrome computed;
    if (!chrome) HDLG_ComputeChrome(parent, descriptor->width, descriptor->height, chrome = &computed);
    window = NewDialogContext(parent, chrome, s);
  }
  if (!window) {
    Destroy(s);
    return nullptr;
  }
  s->window = window;
  // If the page cannot be written, the window is closed from a timer, even one the caller passed
  // in. The record carries no after-close function, and the caller gets null while the state is
  // still waiting to be freed.
  if (!WriteFramedPage(window, title, 16000, body, s->handle.c_str(), ButtonRow(descriptor->buttons))) {
    s->closing = true;
    auto* rec = new CloseRecord{window, nullptr, nullptr, s};
    FE_TimerAdd(FinishClose, rec, 0);
    return nullptr;
  }
  return s;
}

// The form posts the button's visible label, so the label is compared, ignoring case, with the
// current message texts. ids and codes run in parallel: the text of 16493 gives kHtmlDialogOK. A
// missing or unknown label gives 0, which is still passed to the reply function.
int32_t MapButton(const char* label, const XPMessageId* ids, const int32_t* codes, int n) {
  if (!label) return 0;
  for (int i = 0; i < n; i++)
    if (XP_CompareNoCase(label, Msg(ids[i])) == 0) return codes[i];
  return 0;
}

// ---- Multi-page dialogs ----------------------------------------------------

void WritePanelPage(void* closure);

void PostPanelPage(HtmlPanelState* p) { FE_TimerAdd(WritePanelPage, &p->base, 0); }

// Writes the current page from the timer, after the load of the previous answer is over. By then
// the dialog may be closing or its window gone, and nothing is written. Unlike the one-page
// dialogs, the template made by build is owned and deleted here.
void WritePanelPage(void* closure) {
  auto* s = static_cast<HtmlDialogState*>(closure);
  auto it = Open().find(s->handle);
  if (it == Open().end() || it->second != s || s->closing || !s->window) return;
  HtmlPanelState* p = s->panel;
  const HtmlPanelDescriptor* d = p->descriptor;
  if (p->page < 0 || p->page >= d->pageCount) return;
  const HtmlPanelPage& page = d->pages[p->page];
  HtmlDialogTemplate* body = page.build ? page.build(p) : nullptr;
  if (!body) return;
  // The finish flag wins over position. Without flags, a three-page dialog gets rows 16026, 16028
  // and 16030 in turn; a dialog with a single page counts as being on its last page and gets
  // 16030.
  XPMessageId row = 16028;
  if (page.buttons & kPanelFinish) row = 16199;
  else if (p->page == d->pageCount - 1 || (page.buttons & kPanelBackFinish)) row = 16030;
  else if (p->page == 0 || (page.buttons & kPanelNext)) row = 16026;
  WriteFramedPage(s->window, p->title, 16019, body, s->handle.c_str(), row);
  HDLG_DeleteTemplate(body);
}

// ---- The answer modules ----------------------------------------------------

int ReplyLoad(ConnectionEntry* e) {
  if (e->kind == URL_PANEL_HANDLER) HDLG_HandlePanelReply(e->record, e->context);
  else HDLG_HandleDialogReply(e->record, e->context);
  e->status = NET_INTERRUPTED;
  return -1;
}
int OnlyEnd(ConnectionEntry*) { return -1; }
void NoInterrupt(ConnectionEntry*, bool) {}
const NetProtocolModule kReplyModule = {ReplyLoad, OnlyEnd, NoInterrupt, nullptr};

}  // namespace

// ---- Public calls ----------------------------------------------------------

void sui::SetStreamFactoryForTest(StreamFactory factory) { g_streamFactory = factory; }

namespace {
// Consulted by HDLG_OpenDialog alone. The other ways to show a dialog, and
// sui::OpenDialogUnwatched, go past it, so a hook can call the latter without coming back to
// itself.
sui::ShowHook g_showHook = nullptr;
}  // namespace

void sui::SetShowForTest(ShowHook hook) { g_showHook = hook; }

HtmlDialogState* sui::OpenDialogUnwatched(ViewContext* parent, const HtmlDialogDescriptor* descriptor,
                                          XPMessageId title, HtmlDialogTemplate* body, void* callerData) {
  return ShowPage(parent, nullptr, descriptor, title, body, nullptr, callerData);
}

HtmlDialogState* HDLG_OpenDialog(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                                 HtmlDialogTemplate* body, void* callerData) {
  if (g_showHook) return g_showHook(parent, descriptor, title, body, callerData);
  return sui::OpenDialogUnwatched(parent, descriptor, title, body, callerData);
}

// Stores the pointer without copying, which saves a copy of long text. The caller must keep the
// text alive and unchanged until the last expansion of the template.
void HDLG_SetTemplateArgRef(HtmlDialogTemplate* t, int n, const char* text) {
  if (!t || !text || t->argCount == 0 || n < 0 || n >= t->argCount) return;
  t->args[size_t(n)] = text;
}
int32_t HDLG_TemplateArgCount(const HtmlDialogTemplate* t) { return t ? t->argCount : 0; }
const char* HDLG_TemplateText(const HtmlDialogTemplate* t) { return t ? t->text.c_str() : nullptr; }

std::string HDLG_EscapeScript(const char* text) {
  std::string out;
  if (text) Put(out, text, true);
  return out;
}

std::string HDLG_ExpandTemplate(const HtmlDialogTemplate* t, bool escape) {
  std::string out;
  if (t) Expand(out, t, escape);
  return out;
}

// Replaces the characters that HTML treats specially, including both kinds of quote, so the result
// also fits inside a quoted attribute. Null gives an empty string; "a<b" gives "a&lt;b".
std::string SUI_HtmlEscape(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += *p;
    }
  }
  return out;
}

// Fills in size and position for a dialog centred over its parent. Without a parent, a size or the
// parent's position, the chrome keeps its size and positionGiven stays 0. With unknown screen
// dimensions neither size nor position is limited.
void HDLG_ComputeChrome(ViewContext* parent, int32_t width, int32_t height, WindowChrome* chrome) {
  memset(chrome, 0, sizeof *chrome);
  chrome->kind = VC_Dialog;
  chrome->innerWidth = width;
  chrome->innerHeight = height;
  chrome->dialog = 1;
  if (!parent || width == 0 || height == 0) return;
  int32_t sw = 0, sh = 0;
  FE_ScreenDimensions(parent, &sw, &sh);
  bool screen = sw > 0 && sh > 0;
  if (screen) {
    if (width > sw - 20) width = sw - 20;
    if (height > sh - 30) height = sh - 30;
    chrome->innerWidth = width;
    chrome->innerHeight = height;
  }
  WindowChrome p;
  memset(&p, 0, sizeof p);
  FE_ReadWindowChrome(parent, &p);
  if (!p.positionGiven || p.outerWidth == 0 || p.outerHeight == 0) return;
  // Half the difference in width is added to the parent's left edge: a parent at 100 that is 800
  // wide and a dialog 600 wide give 100 + 200 / 2 = 200.
  int32_t left = p.x + (p.outerWidth - width) / 2;
  int32_t top = p.y + (p.outerHeight - height) / 2;
  if (screen) {
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    // The width was cut to at most sw - 20 above, so sw - width is at least 20 and this limit
    // cannot push the window off the left edge again. The height works the same way with 30.
    if (left > sw - width) left = sw - width;
    if (top > sh - height) top = sh - height;
  }
  chrome->x = left;
  chrome->y = top;
  chrome->positionGiven = 1;
}

HtmlDialogState* HDLG_ShowWithChrome(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                                     HtmlDialogTemplate* body, WindowChrome* chrome, void* callerData) {
  if (!chrome) return nullptr;
  return ShowPage(parent, nullptr, descriptor, title, body, chrome, callerData);
}

ViewContext* HDLG_NewDialogWindow(ViewContext* parent, const HtmlDialogDescriptor* descriptor) {
  if (!descriptor) return nullptr;
  WindowChrome chrome;
  HDLG_ComputeChrome(parent, descriptor->width, descriptor->height, &chrome);
  ViewContext* c = FE_NewWindowContext(parent, nullptr, nullptr, &chrome);
  if (c) {
    lk_EnableScriptingForContext(c);
    lk_ServeOnWaitingLevel(c);
    SHL_FreeList(c);
  }
  return c;
}

HtmlDialogState* HDLG_ShowInWindow(ViewContext* parent, ViewContext* dialog, const HtmlDialogDescriptor* descriptor,
                                   XPMessageId title, HtmlDialogTemplate* body, void* callerData) {
  if (!dialog) return nullptr;
  return ShowPage(parent, dialog, descriptor, title, body, nullptr, callerData);
}

// The template is the entire page, written without the frame, title or button row, so the title id
// is unused. handleArg is the number of the token that receives the handle. The window takes the
// descriptor's size as it is, without fitting it to the screen or centring it.
HtmlDialogState* HDLG_ShowRaw(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId,
                              HtmlDialogTemplate* page, int handleArg, void* callerData) {
  if (!descriptor || !page) return nullptr;
  auto* s = new (std::nothrow) HtmlDialogState;
  if (!s) return nullptr;
  s->kind = Kind::Raw;
  s->parent = parent;
  s->descriptor = descriptor;
  s->callerData = callerData;
  if (!Register(s)) {
    delete s;
    return nullptr;
  }
  WindowChrome chrome;
  memset(&chrome, 0, sizeof chrome);
  chrome.kind = VC_Dialog;
  chrome.innerWidth = descriptor->width;
  chrome.innerHeight = descriptor->height;
  chrome.dialog = 1;
  s->window = NewDialogContext(parent, &chrome, s);
  if (!s->window) {
    Destroy(s);
    return nullptr;
  }
  if (HDLG_WriteRawPage(s, page, handleArg) != 0) {
    s->closing = true;
    FE_TimerAdd(FinishClose, new CloseRecord{s->window, nullptr, nullptr, s}, 0);
    return nullptr;
  }
  return s;
}

// Can be called again on an open dialog to write another page under the same handle. handleArg
// must be a number the page uses: otherwise the handle is not set, and an answer from the page
// matches no dialog.
int HDLG_WriteRawPage(HtmlDialogState* s, HtmlDialogTemplate* page, int handleArg) {
  if (!s || !page || !s->window) return -1;
  HDLG_SetArg(page, handleArg, s->handle.c_str());
  PageWriter* w = OpenWriter(s->window);
  if (!w) return -1;
  WriteTemplate(w, page, false);
  bool ok = !w->failed;
  FinishWriter(w);
  return ok ? 0 : -1;
}

void HDLG_Alert(ViewContext* context, const char* text) {
  // Static because the dialog state keeps a pointer to it after this function returns. With no
  // reply function the result counts as 0, so any posted button closes the alert.
  static const HtmlDialogDescriptor kAlert = {kHtmlDialogOK, nullptr, 600, 224};
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16294);
  if (!t) return;
  HDLG_SetArg(t, 0, text);
  ShowPage(context, nullptr, &kAlert, 16516, t, nullptr, nullptr);
  HDLG_DeleteTemplate(t);
}

void HDLG_CloseWindowLater(ViewContext* context) {
  if (context) FE_TimerAdd(FinishClose, new CloseRecord{context, nullptr, nullptr, nullptr}, 0);
}

void* HDLG_CallerData(const HtmlDialogState* s) { return s ? s->callerData : nullptr; }
ViewContext* HDLG_DialogWindow(const HtmlDialogState* s) { return s ? s->window : nullptr; }
ViewContext* HDLG_ParentWindow(const HtmlDialogState* s) { return s ? s->parent : nullptr; }
// There is one slot, so a later call replaces the earlier function. It must be set before the
// close is posted.
void HDLG_SetAfterClose(HtmlDialogState* s, HtmlAfterClose fn, void* arg) {
  if (!s) return;
  s->afterClose = fn;
  s->afterArg = arg;
}
const char* HDLG_HandleText(const HtmlDialogState* s) { return s ? s->handle.c_str() : nullptr; }

// Sets up the state and window, then leaves the first page to a timer, so the caller has the
// pointer before build runs for page 0. The descriptor is kept by pointer and must outlive the
// dialog.
HtmlPanelState* HDLG_ShowPanels(ViewContext* parent, const HtmlPanelDescriptor* descriptor, XPMessageId title,
                                void* callerData) {
  if (!descriptor || descriptor->pageCount <= 0) return nullptr;
  auto* p = new (std::nothrow) HtmlPanelState;
  if (!p) return nullptr;
  p->descriptor = descriptor;
  p->title = title;
  p->base.kind = Kind::Panel;
  p->base.panel = p;
  p->base.parent = parent;
  p->base.callerData = callerData;
  if (!Register(&p->base)) {
    delete p;
    return nullptr;
  }
  WindowChrome chrome;
  memset(&chrome, 0, sizeof chrome);
  chrome.kind = VC_Dialog;
  chrome.innerWidth = descriptor->width;
  chrome.innerHeight = descriptor->height;
  chrome.dialog = 1;
  p->base.window = NewDialogContext(parent, &chrome, &p->base);
  if (!p->base.window) {
    Destroy(&p->base);
    return nullptr;
  }
  PostPanelPage(p);
  return p;
}

void* HDLG_PanelCallerData(const HtmlPanelState* p) { return p ? p->base.callerData : nullptr; }
ViewContext* HDLG_PanelWindow(const HtmlPanelState* p) { return p ? p->base.window : nullptr; }
int32_t HDLG_PanelCurrentPage(const HtmlPanelState* p) { return p ? p->page : -1; }
void HDLG_SetPanelAfterClose(HtmlPanelState* p, HtmlAfterClose fn, void* arg) {
  if (p) HDLG_SetAfterClose(&p->base, fn, arg);
}
const char* HDLG_PanelHandleText(const HtmlPanelState* p) { return p ? p->base.handle.c_str() : nullptr; }

// Splits a posted form into decoded strings, names and values in turn, with a null after the last
// pointer. Pointers and text share one block, so a single free releases everything. Splitting
// looks at the raw bytes, so an encoded "&" or "=" inside a value does not split it. Empty data
// gives one empty string.
char** HDLG_ParseReply(const char* data, int32_t length, int32_t* count) {
  *count = 0;
  if (!data || length < 0) return nullptr;
  size_t n = size_t(length);
  while (n > 0 && (data[n - 1] == '\n' || data[n - 1] == '\r')) n--;
  // Every "&" and "=" starts a string: sizing from both keeps "a=b=c" in
  // bounds.
  size_t strings = 1;
  for (size_t i = 0; i < n; i++)
    if (data[i] == '&' || data[i] == '=') strings++;
  // Room for each pointer plus the closing null, then the text. For "a=1&b=2" that is 4 strings, 5
  // pointers and 8 bytes of text. Decoding cannot outgrow n + 1 bytes, since a separator becomes
  // one terminator and a "%XX" group shrinks from three bytes to one.
  size_t head = (strings + 1) * sizeof(char*);
  char* block = static_cast<char*>(malloc(head + n + 1));
  if (!block) return nullptr;
  char** ptrs = reinterpret_cast<char**>(block);
  char* text = block + head;
  size_t k = 0, out = 0;
  ptrs[k++] = text;
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < n; i++) {
    char c = data[i];
    if (c == '&' || c == '=') {
      text[out++] = '\0';
      ptrs[k++] = text + out;
    } else if (c == '+') {
      text[out++] = ' ';
    } else if (c == '%' && i + 2 < n && hex(data[i + 1]) >= 0 && hex(data[i + 2]) >= 0) {
      text[out++] = char(hex(data[i + 1]) * 16 + hex(data[i + 2]));
      i += 2;
    } else {
      text[out++] = c;
    }
  }
  text[out] = '\0';
  ptrs[k] = nullptr;
  *count = int32_t(k);
  return ptrs;
}

// Looks at the even entries as names and returns the first match, so a repeated field gives its
// first value. A last name without a value is not looked at. The result points into the reply
// block and dies with it.
const char* HDLG_ReplyValue(const char* name, char** reply, int32_t count) {
  if (!name || !reply) return nullptr;
  for (int32_t i = 0; i + 1 < count; i += 2)
    if (strcmp(reply[i], name) == 0) return reply[i + 1];
  return nullptr;
}

// Converts posted text from the charset the window displays back to the locale's. If the charset
// is unknown, both are the same or the conversion yields nothing, the text is copied unchanged.
// The result is a new string for HDLG_FreeText, or null for null input.
char* HDLG_ToLocaleCharset(const char* text) {
  if (!text) return nullptr;
  // ASCII reads the same in every locale charset.
  bool ascii = true;
  for (const char* c = text; *c && ascii; c++) ascii = (uint8_t(*c) & 0x80) == 0;
  if (!ascii) {
    const char* localeName = FE_LocaleCharsetText();
    int locale = localeName ? I18N_CharsetIDFromName(localeName) : 0;
    int display = locale ? I18N_DocToWindowCharset(locale) : 0;
    if (locale && display && display != locale) {
      unsigned char* out = nullptr;
      int32_t n =
          I18N_ConvertCopy(display, locale, reinterpret_cast<const unsigned char*>(text), int32_t(strlen(text)), &out);
      if (out && n > 0) {
        char* copy = static_cast<char*>(malloc(size_t(n) + 1));
        if (copy) {
          memcpy(copy, out, size_t(n));
          copy[n] = '\0';
        }
        free(out);
        if (copy) return copy;
      } else {
        free(out);
      }
    }
  }
  return strdup(text);
}

char* HDLG_ReplyValueCopy(const char* name, char** reply, int32_t count) {
  return HDLG_ToLocaleCharset(HDLG_ReplyValue(name, reply, count));
}

void HDLG_FreeText(char* text) { free(text); }

void HDLG_HandleDialogReply(URLRecord* record, ViewContext* from) {
  if (!record || !record->postData) return;
  int32_t count = 0;
  char** reply = HDLG_ParseReply(record->postData, record->postDataLength, &count);
  if (!reply) return;
  HtmlDialogState* s = Find(HDLG_ReplyValue("handle", reply, count), from, Kind::Page);
  char* button = HDLG_ReplyValueCopy("button", reply, count);
  if (s && button) {
    static const XPMessageId kIds[] = {16493, 16492, 16494, 16498, 16997};
    static const int32_t kCodes[] = {kHtmlDialogOK, kHtmlDialogCancel, kHtmlDialogContinue, kHtmlDialogMoreInfo,
                                     kHtmlDialogSearch};
    int32_t code = MapButton(button, kIds, kCodes, 5);
    // The strings in reply are freed when this handler ends, so the reply function must copy what
    // it wants to keep. A result of 0 closes the dialog; any other leaves it open.
    int32_t result = s->descriptor && s->descriptor->reply ? s->descriptor->reply(s, reply, count, code) : 0;
    // The reply function may have closed the window itself, in which case the close is already
    // posted. Reading s is still valid then, because states are destroyed from a timer.
    if (result == 0 && !s->closing) PostClose(s);
  }
  free(reply);
  HDLG_FreeText(button);
}

// The current page's reply function sees each button first, then its result decides where to go.
// Cancel ends the dialog whatever the result. Otherwise a result from 1 to pageCount names the
// page to show, and any other result leaves the move to the button.
void HDLG_HandlePanelReply(URLRecord* record, ViewContext* from) {
  if (!record || !record->postData) return;
  int32_t count = 0;
  char** reply = HDLG_ParseReply(record->postData, record->postDataLength, &count);
  if (!reply) return;
  HtmlDialogState* s = Find(HDLG_ReplyValue("handle", reply, count), from, Kind::Panel);
  char* button = HDLG_ReplyValueCopy("button", reply, count);
  if (s && button) {
    HtmlPanelState* p = s->panel;
    const HtmlPanelDescriptor* d = p->descriptor;
    static const XPMessageId kIds[] = {16507, 16492, 16508, 16497, 16498};
    static const int32_t kCodes[] = {kHtmlDialogNext, kHtmlDialogCancel, kHtmlDialogBack, kHtmlDialogFinish,
                                     kHtmlDialogMoreInfo};
    int32_t code = MapButton(button, kIds, kCodes, 5);
    const HtmlPanelPage& page = d->pages[p->page];
    int32_t result = page.reply ? page.reply(p, reply, count, code) : 0;
    if (code == kHtmlDialogCancel) {
      if (d->finish) d->finish(p, 1);
      if (!s->closing) PostClose(s);
    } else if (result > 0 && result <= d->pageCount) {
      p->page = result - 1;
      PostPanelPage(p);
    } else if (code == kHtmlDialogNext || code == kHtmlDialogBack) {
      int32_t next = p->page + (code == kHtmlDialogNext ? 1 : -1);
      // Next on the last page or Back on the first leaves the number alone, and the same page is
      // written again.
      if (next >= 0 && next < d->pageCount) p->page = next;
      PostPanelPage(p);
    } else if (code == kHtmlDialogFinish) {
      if (d->finish) d->finish(p, 0);
      if (!s->closing) PostClose(s);
    } else {
      // More info and unknown buttons come here: the page is built and written afresh, since the
      // form has already been submitted.
      PostPanelPage(p);
    }
  }
  free(reply);
  HDLG_FreeText(button);
}

// Both address kinds share one module; ReplyLoad tells them apart by the connection's kind. Until
// this has run, answers posted by the dialogs' forms do not reach the handlers here.
void HDLG_RegisterModules() {
  NET_SetProtocolModule(URL_DIALOG_HANDLER, &kReplyModule);
  NET_SetProtocolModule(URL_PANEL_HANDLER, &kReplyModule);
}

// Includes dialogs whose close is posted but not yet carried out, since a state leaves the table
// when it is destroyed.
int HDLG_OpenDialogCount() { return int(Open().size()); }

// Hands out the template and dialog calls as function pointers. show is HDLG_OpenDialog, so
// dialogs opened this way also pass through the show hook when one is set.
void HDLG_InstallServices(FE_SecurityOps* ops) {
  ops->newTemplate = HDLG_CreateTemplate;
  ops->setTemplateArg = HDLG_SetArg;
  ops->show = HDLG_OpenDialog;
  ops->freeTemplate = HDLG_DeleteTemplate;
}
