// The plain-text converter: a context of its own that layout lays the
// document out in, on a grid of character cells 8 units wide and 16 high.
// Every character measures one cell, so layout's own line breaking wraps at
// the line width; drawing puts the characters into line buffers, which are
// written out once layout has finished the document. Images are written as
// their alternative text in brackets.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "charset/csid.h"
#include "convert/xlate.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feconvert.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

namespace {

constexpr int kCell = 8;
constexpr int kLine = 16;
constexpr size_t kFreshLine = 160;

// A document has one of these for every line it shows: kept small.
struct Line {
  int32_t top;
  uint32_t size;  // of the buffer the line stands for: 160 blanks at first
  uint32_t used;  // past the last byte written: blanks follow
  uint32_t room;  // bytes at text
  Line* next;
  char* text;  // the bytes up to used (more room may follow); none at first
};

// Past this a line's buffer cannot grow: its sizes stay in 32 bits.
constexpr size_t kLongestLine = UINT32_MAX / 2;

// Lines and their bytes come from blocks of the state and go all together
// when written: one allocation per line was a good part of rendering a long
// text, and a fresh buffer of 160 blanks a line most of its memory. A line
// holds only the bytes written into it, blanks between.
class LinePool {
 public:
  Line* Take(int32_t top) {
    if (lines_.empty() || usedLines_ == kLines) {
      lines_.emplace_back(new Line[kLines]);
      usedLines_ = 0;
    }
    Line* l = &lines_.back()[usedLines_++];
    *l = Line{top, kFreshLine, 0, 0, nullptr, nullptr};
    return l;
  }
  // Room for end bytes at the line's text, the bytes up to used kept and
  // blanks after them; false when no memory is left.
  bool Reserve(Line* l, size_t end) {
    if (end <= l->room) return true;
    if (end > kLongestLine) return false;
    // The newest bytes of the block grow where they are.
    if (l->text && l->text + l->room == fill_ && l->text + end <= blockEnd_) {
      fill_ = l->text + end;
      l->room = static_cast<uint32_t>(end);
      return true;
    }
    const size_t want = std::max<size_t>((end + 15) & ~size_t(15), 16);
    char* at = Bytes(want);
    if (!at) return false;
    if (l->used) memcpy(at, l->text, l->used);
    l->text = at;
    l->room = static_cast<uint32_t>(want);
    return true;
  }
  void Clear() {
    lines_.clear();
    usedLines_ = 0;
    blocks_.clear();
    fill_ = blockEnd_ = nullptr;
  }

 private:
  char* Bytes(size_t n) {
    if (static_cast<size_t>(blockEnd_ - fill_) < n || !fill_) {
      const size_t size = std::max(n, kBlockBytes);
      try {
        blocks_.emplace_back(new char[size]);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      fill_ = blocks_.back().get();
      blockEnd_ = fill_ + size;
    }
    char* at = fill_;
    fill_ += n;
    return at;
  }
  static constexpr size_t kLines = 256;
  static constexpr size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<Line[]>> lines_;
  size_t usedLines_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* fill_ = nullptr;
  char* blockEnd_ = nullptr;
};

struct TextState {
  int32_t contentWidth;
  bool firstLine = true;
  // The job ends once layout has finished the page and the load has ended,
  // in whichever order they come (a blocked layout finishes later).
  bool laidOut = false;
  bool transfersDone = false;
  bool finished = false;
  int waits = 0;
  LinePool pool;
  Line* lines = nullptr;
  Line* current = nullptr;
  Line* last = nullptr;        // the list's end
  Line* beforeLast = nullptr;  // and the line before it
  int32_t lastBottom = 0;
  void (*raiseBusy)(ViewContext*) = nullptr;
  void (*lowerBusy)(ViewContext*) = nullptr;
  XLATE_PrintSetup setup;
  ViewContextOps ops;
};

TextState* State(ViewContext* c) { return c ? static_cast<TextState*>(c->printInfo) : nullptr; }

Line* LineAt(TextState* s, int32_t y) {
  // Lines are in top order, and layout draws down the page: a draw on the
  // last line (which no line before it holds) or below it needs no walk of
  // the whole list, which made long documents quadratic.
  auto holds = [y](const Line* l) { return l->top <= y + kCell && y + kCell < l->top + kLine; };
  if (s->last && holds(s->last) && !(s->beforeLast && holds(s->beforeLast))) return s->current = s->last;
  Line* after = nullptr;
  if (s->last && s->last->top <= y + kCell && !holds(s->last)) after = s->last;
  for (Line* l = after ? nullptr : s->lines; l; l = l->next) {
    if (l->top <= y + kCell && y + kCell < l->top + kLine) return s->current = l;
    if (l->top <= y + kCell) after = l;
  }
  Line* line = s->pool.Take(y);
  if (after) {
    line->next = after->next;
    after->next = line;
  } else {
    line->next = s->lines;
    s->lines = line;
  }
  if (!line->next) {
    s->beforeLast = s->last;
    s->last = line;
  } else if (line->next == s->last) {
    s->beforeLast = line;
  }
  return s->current = line;
}

void Put(TextState* s, int32_t x, int32_t y, const char* bytes, size_t n) {
  if (!n) return;
  Line* line = LineAt(s, y);
  const int64_t at = int64_t{x} + kCell / 2;
  size_t column = at > 0 ? static_cast<size_t>(at / kCell) : 0;
  // A buffer that cannot grow keeps what it has; the bytes are lost.
  if (!s->pool.Reserve(line, std::max<size_t>(line->used, column + n))) return;
  if (column + n >= kFreshLine && column + n + 1 > line->size) line->size = static_cast<uint32_t>(column + n + 1);
  if (column > line->used) memset(line->text + line->used, ' ', column - line->used);
  memcpy(line->text + column, bytes, n);
  if (column + n > line->used) line->used = static_cast<uint32_t>(column + n);
}

// The written lines gather in one block that goes to the file whole: a
// write for every piece of every line was a good part of writing a long
// document out. The block goes out a megabyte at a time, the bytes past it
// kept for the next: at offsets of whole megabytes the system keeps the
// file's pages in large runs, and writing, reading back and removing a
// file of megabytes cost half of what they cost in runs of 256 KB.
class OutBlock {
 public:
  explicit OutBlock(FILE* f) : file_(f) {}
  ~OutBlock() { Drain(); }
  // Room for n bytes at the end, or null when there is no memory for it.
  char* Take(size_t n) {
    if (fill_ >= kAligned) {
      if (file_) fwrite(bytes_, 1, kAligned, file_);
      memmove(bytes_, bytes_ + kAligned, fill_ - kAligned);
      fill_ -= kAligned;
    }
    if (fill_ + n > size_) {
      Drain();
      if (n > size_) {
        const size_t want = std::max(n, kBlock);
        char* grown = static_cast<char*>(realloc(bytes_, want));
        if (!grown) return nullptr;
        bytes_ = grown;
        size_ = want;
      }
    }
    char* at = bytes_ + fill_;
    fill_ += n;
    return at;
  }
  // The last Take was n bytes too long.
  void GiveBack(size_t n) { fill_ -= n; }
  void Drain() {
    if (fill_ && file_) fwrite(bytes_, 1, fill_, file_);
    fill_ = 0;
  }
  void Free() {
    Drain();
    free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
  }

 private:
  static constexpr size_t kAligned = 1024 * 1024;
  static constexpr size_t kBlock = kAligned + 64 * 1024;
  FILE* file_;
  char* bytes_ = nullptr;
  size_t fill_ = 0;
  size_t size_ = 0;
};

// What goes before and after every line written.
struct LineEnds {
  const char* prefix;
  size_t prefixLength;
  const char* terminator;
  size_t terminatorLength;
};

void WriteLine(ViewContext* c, TextState* s, const LineEnds& ends, OutBlock& out, const char* buffer, size_t size,
               size_t used) {
  size_t n = size ? size - 1 : 0;
  if (used < n) n = used;  // the rest is blanks
  while (n > 0 && buffer[n - 1] == ' ') --n;
  bool prefixed = ends.prefix != nullptr;
  if (s->firstLine) {
    const char* type = s->setup.url ? s->setup.url->contentType : nullptr;
    bool message = type && (!strcasecmp(type, "message/rfc822") || !strcasecmp(type, "message/news"));
    if (message) prefixed = false;
  }
  s->firstLine = false;
  // The whole line is taken at once: prefix, text and terminator.
  const size_t prefixLength = prefixed ? ends.prefixLength : 0;
  char* to = out.Take(prefixLength + n + ends.terminatorLength);
  if (!to) return;
  if (prefixLength) memcpy(to, ends.prefix, prefixLength);
  to += prefixLength;
  const char* nbsp =
      c->charset.displayCharset == CS_USER_DEFINED ? nullptr : static_cast<const char*>(memchr(buffer, 0xa0, n));
  size_t w = n;
  if (!nbsp) {
    memcpy(to, buffer, n);
  } else {
    // A no-break space is written as a blank; in UTF-8 its two bytes are one.
    const bool utf8 = c->charset.displayCharset == CS_UTF8;
    // Nothing before the first 0xA0 changes (in UTF-8, before its lead byte).
    size_t clean = static_cast<size_t>(nbsp - buffer);
    if (utf8 && clean > 0 && buffer[clean - 1] == '\xc2') --clean;
    memcpy(to, buffer, clean);
    w = clean;
    if (utf8) {
      for (size_t i = clean; i < n;) {
        if (buffer[i] == '\xc2' && i + 1 < n && buffer[i + 1] == '\xa0') {
          to[w++] = ' ';
          i += 2;
        } else {
          to[w++] = buffer[i++];
        }
      }
    } else {
      for (size_t i = clean; i < n; ++i) to[w++] = static_cast<unsigned char>(buffer[i]) == 0xa0 ? ' ' : buffer[i];
    }
  }
  memcpy(to + w, ends.terminator, ends.terminatorLength);
  out.GiveBack(n - w);
}

void Flush(ViewContext* c) {
  TextState* s = State(c);
  if (!s) return;
  OutBlock out(s->setup.out);
  const char* terminator = s->setup.terminator ? s->setup.terminator : "\n";
  const LineEnds ends{s->setup.prefix, s->setup.prefix ? strlen(s->setup.prefix) : 0, terminator, strlen(terminator)};
  while (Line* l = s->lines) {
    s->lines = l->next;
    static const std::string kBlank(kFreshLine, ' ');
    if (l->top > s->lastBottom + kCell) WriteLine(c, s, ends, out, kBlank.data(), kBlank.size(), 0);
    // A line nothing was written into is an empty one.
    WriteLine(c, s, ends, out, l->text ? l->text : kBlank.data(), l->size, l->used);
    s->lastBottom = l->top + kLine;
  }
  out.Free();
  s->pool.Clear();
  s->current = nullptr;
  s->last = s->beforeLast = nullptr;
}

void FreeLater(void* closure) {
  auto* c = static_cast<ViewContext*>(closure);
  TextState* s = State(c);
  XP_ContextListRemove(c);
  delete s;
  free(c->title);
  free(c);
}

// A one-shot timer from the main loop; at once where no timer can be
// scheduled (no main loop runs).
void Later(FE_TimerCallback callback, ViewContext* c, uint32_t milliseconds) {
  if (FE_TimerAdd(callback, c, milliseconds) == 0) callback(c);
}

void ScheduleFree(ViewContext* c) { Later(FreeLater, c, 2000); }

// ---- The operation table --------------------------------------------------------------

// Layout asks for the view's width and height, then its margins.
void StartView(ViewContext* c, URLRecord*, int32_t* width, int32_t* height, int32_t* marginWidth,
               int32_t* marginHeight) {
  if (width) *width = State(c)->contentWidth;
  if (height) *height = 0;
  if (marginWidth) *marginWidth = 0;
  if (marginHeight) *marginHeight = 0;
}
char* Adjust(ViewContext*, int16_t, char* text) { return text; }
int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  if (!m) return 0;
  *m = LO_TextMetrics{};
  m->width = text ? text->text.textLength * kCell : 0;
  m->ascent = kCell;
  m->descent = kCell;
  return 0;
}
void DrawRange(ViewContext* c, int, LO_Item* e, int32_t first, int32_t last) {
  TextState* s = State(c);
  if (!s || !e || !e->text.text) return;
  int32_t length = e->text.textLength;
  if (first < 0) first = 0;
  if (last >= length) last = length - 1;
  if (last < first) return;
  int32_t x = e->any.xOffset + e->any.x + (first > 0 ? kCell * first : 0);
  Put(s, x, e->any.y + e->any.yOffset, e->text.text + first, static_cast<size_t>(last - first + 1));
}
void DrawText(ViewContext* c, int loc, LO_Item* e) {
  if (e) DrawRange(c, loc, e, 0, e->text.textLength - 1);
}
void DrawRule(ViewContext* c, int, LO_Item* e) {
  TextState* s = State(c);
  if (!s || !e) return;
  int32_t wrap = 72;
  PREF_ReadInt("mailnews.wraplength", &wrap);
  int32_t limit = wrap * kCell;
  int32_t start = e->any.xOffset + e->any.x, width = e->any.width;
  if (width > limit) {
    start = e->any.xOffset + 16;
    width = limit;
  }
  for (int32_t x = start; x < start + width; x += kCell) Put(s, x, e->any.y + e->any.yOffset, "-", 1);
}
void DrawBullet(ViewContext* c, int, LO_Item* e) {
  TextState* s = State(c);
  if (!s || !e) return;
  const char* mark = nullptr;
  switch (e->bullet.bulletKind) {
    case 1: mark = "*"; break;
    case 7: mark = "o"; break;
    case 8: mark = "+"; break;
    case 9: mark = ">"; break;
    default: return;
  }
  Put(s, e->any.xOffset + e->any.x + 2 * e->any.width - 16, e->any.y + e->any.yOffset, mark, 1);
}
void Finish(ViewContext* c) {
  TextState* s = State(c);
  if (!s || s->finished) return;
  s->finished = true;
  Flush(c);
  if (s->setup.completion) s->setup.completion(&s->setup);
  s->setup.out = nullptr;  // the caller's, and closed by now
  LO_DestroyDocumentLayout(c);
  ScheduleFree(c);
}

// The job ends from the main loop, never inside layout's or the load's own
// calls (its layout goes with it).
void FinishLater(void* closure) { Finish(static_cast<ViewContext*>(closure)); }
void EndJob(ViewContext* c) { Later(FinishLater, c, 0); }

// Layout has not finished although the load has: look again shortly, and
// end the job with what there is after a generous while.
void WaitForLayout(void* closure) {
  auto* c = static_cast<ViewContext*>(closure);
  TextState* s = State(c);
  if (!s || s->finished) return;
  if (s->laidOut) return;  // its end is on the way
  if (++s->waits > 300) {
    EndJob(c);
    return;
  }
  if (FE_TimerAdd(WaitForLayout, c, 100) == 0) Finish(c);
}

void LaidOut(ViewContext* c) {
  TextState* s = State(c);
  if (!s || s->finished) return;
  s->laidOut = true;
  Flush(c);
  if (s->transfersDone) EndJob(c);
}
void RaiseBusy(ViewContext* c) {
  if (TextState* s = State(c); s && s->raiseBusy) s->raiseBusy(nullptr);
}
void LowerBusy(ViewContext* c) {
  if (TextState* s = State(c); s && s->lowerBusy) s->lowerBusy(nullptr);
}
char* AskPassword(ViewContext* c, const char* prompt) {
  TextState* s = State(c);
  ViewContext* to = s && s->setup.promptContext ? s->setup.promptContext : XP_SomeMainContext();
  return to && to->ops && to->ops->askPassword ? to->ops->askPassword(to, prompt) : nullptr;
}
void AllDone(ViewContext* c) {
  TextState* s = State(c);
  if (!s || s->finished || s->transfersDone) return;
  s->transfersDone = true;
  if (s->laidOut || s->setup.status < 0) EndJob(c);
  else WaitForLayout(c);
}

void LoadEnded(URLRecord* url, int32_t status, ViewContext* c) {
  if (TextState* s = State(c)) s->setup.status = status;
  if (url && status != 4) NET_ReleaseURLRecord(url);
}

}  // namespace

ViewContext* XLATE_ToPlainText(ViewContext* context, URLRecord* url, XLATE_PrintSetup* setup) {
  if (!setup || !setup->out || !url) return nullptr;
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  auto* s = c ? new (std::nothrow) TextState : nullptr;
  if (!c || !s) {
    free(c);
    return nullptr;
  }
  memset(&s->ops, 0, sizeof s->ops);
  s->ops.startDocumentView = StartView;
  s->ops.documentLaidOut = LaidOut;
  s->ops.adjustTextForDisplay = Adjust;
  s->ops.measureText = Measure;
  s->ops.drawTextRange = DrawRange;
  s->ops.drawText = DrawText;
  s->ops.drawRule = DrawRule;
  s->ops.drawBullet = DrawBullet;
  s->ops.raiseNetBusy = RaiseBusy;
  s->ops.lowerNetBusy = LowerBusy;
  s->ops.askPassword = AskPassword;
  s->ops.allTransfersComplete = AllDone;
  s->setup = *setup;
  s->setup.url = url;
  s->setup.status = -1;
  s->contentWidth = (setup->paperWidth > 0 ? setup->paperWidth : 76) * kCell;
  if (context && context->ops) {
    s->raiseBusy = context->ops->raiseNetBusy;
    s->lowerBusy = context->ops->lowerNetBusy;
  }
  c->type = VC_TextConvert;
  c->ops = &s->ops;
  c->printInfo = s;
  c->convertPixX = c->convertPixY = 1;
  c->layoutScale = 1.0;
  c->outputFile = setup->out;
  if (context) {
    c->charset.docCharset = context->charset.docCharset;
    c->charset.displayCharset = context->charset.displayCharset;
  }
  XP_ContextListAdd(c);
  if (url->address)
    if (char* hash = strchr(url->address, '#')) *hash = 0;
  NET_RetainURLRecord(url);
  bool prefixed = setup->prefix && *setup->prefix;
  if (NET_BeginURLLoad(url, prefixed ? 8 : 6, c, LoadEnded) < 0) {
    // The caller keeps the job: nothing may complete it now.
    s->setup.completion = nullptr;
    s->setup.out = nullptr;
    return nullptr;
  }
  return c;
}

namespace {

// Images: as wide as their alternative text ("Image" without one) and two
// cells, one line high; drawn as that text in brackets.
void LayoutImage(LO_Item* e) {
  if (!e) return;
  LO_ImageElement& im = e->image;
  if (!im.altText) {
    im.altText = strdup("Image");
    if (!im.altText) {
      im.any.width = im.any.height = 1;
      return;
    }
    im.altLength = 5;
  }
  im.any.width = im.altLength * kCell + 16;
  im.any.height = kLine;
}

void WriteImageText(ViewContext* c, int, LO_Item* e) {
  TextState* s = State(c);
  if (!s || !e || !e->image.altText || e->image.altLength <= 0) return;
  const LO_ImageElement& im = e->image;
  int32_t x = im.any.xOffset + im.any.x, y = im.any.y + im.any.yOffset;
  size_t n = static_cast<size_t>(im.altLength);
  if (im.altText[0] != '[') Put(s, x, y, "[", 1);
  Put(s, x + kCell, y, im.altText, n);
  if (im.altText[n - 1] != ']') Put(s, x + kCell + kCell * static_cast<int32_t>(n), y, "]", 1);
}

}  // namespace

void XLATE_InstallServices() {
  FE_ConvertOps ops{};
  ops.textImageWriter = WriteImageText;
  ops.layoutImage = LayoutImage;
  FE_InstallConvertOps(ops);
}
