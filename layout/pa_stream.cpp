// The "internal/parser" stream. It owns the unfinished piece of input (markup
// or a character reference cut by a block boundary), the input deferred while
// blocked, and the special-content state; every byte written ends up either
// in a record's source length or in the skipped-bytes count.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkscript.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "layout/pa_parse.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

struct Registration {
  ViewContext* context;
  PARSE_Stream* stream;
  Registration* next;
};
Registration* gRegistry = nullptr;
int32_t gNextDocumentId = 0;
bool gInsideScript = false;

int ParserCharset(PARSE_Stream* s);

bool IsAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void Register(ViewContext* context, PARSE_Stream* stream) {
  Registration* r = static_cast<Registration*>(malloc(sizeof(Registration)));
  if (!r) return;
  *r = {context, stream, gRegistry};
  gRegistry = r;
}

void Unregister(PARSE_Stream* stream) {
  for (Registration** p = &gRegistry; *p;) {
    if ((*p)->stream == stream) {
      Registration* dead = *p;
      *p = dead->next;
      free(dead);
    } else {
      p = &(*p)->next;
    }
  }
}

bool Reserve(char** buffer, int32_t* capacity, int32_t need) {
  if (need <= *capacity) return true;
  int32_t grown = need + kParseInputBytes;
  char* b = static_cast<char*>(realloc(*buffer, static_cast<size_t>(grown)));
  if (!b) return false;
  *buffer = b;
  *capacity = grown;
  return true;
}

// Line ends in [p, p + n): LF, or CR not followed by LF. A CR that is the
// last byte available waits for the next byte.
void CountLines(PARSE_Stream* s, const char* p, int32_t n, const char* end) {
  if (n <= 0) return;
  if (s->crPending) {
    s->crPending = 0;
    if (*p != '\n') ++s->lineCount;
  }
  // LFs are counted sixteen bytes a step, in byte counters summed every
  // 255 steps: a library scan per line cost more in its calls than in the
  // bytes of short lines. CRs are rare.
  const char* stop = p + n;
  const __m128i lf = _mm_set1_epi8('\n');
  const char* q = p;
  while (stop - q >= 16) {
    __m128i counts = _mm_setzero_si128();
    const char* limit = q + 16 * std::min<ptrdiff_t>(255, (stop - q) / 16);
    for (; q < limit; q += 16)
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), lf));
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    s->lineCount += static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
  for (; q < stop; ++q) s->lineCount += *q == '\n';
  for (const char* q = p; q < stop && (q = static_cast<const char*>(memchr(q, '\r', size_t(stop - q)))); ++q) {
    if (q + 1 < end) {
      if (q[1] != '\n') ++s->lineCount;
    } else {
      s->crPending = 1;
    }
  }
}

int Emit(PARSE_Stream* s, PARSE_Tag* tag) {
  if (!tag) return kParseOutOfMemory;
  if (!s->sink) {
    PARSE_FreeTagRecord(tag);
    return 1;
  }
  int status = s->sink(s, tag, 0);
  return status < 0 ? status : 1;
}

int EmitText(PARSE_Stream* s, const char* p, int32_t n, const char* end) {
  CountLines(s, p, n - 1, end);
  PARSE_Tag* tag = PARSE_NewTextRecord(s, p, n);
  CountLines(s, p + n - 1, 1, end);
  return Emit(s, tag);
}

// Keeps [p, end) as the unfinished piece.
bool Hold(PARSE_Stream* s, const char* p, const char* end) {
  int32_t n = static_cast<int32_t>(end - p);
  if (p >= s->input && p <= s->input + s->inputCapacity && s->input) {
    memmove(s->input, p, static_cast<size_t>(n));
  } else {
    if (!Reserve(&s->input, &s->inputCapacity, n)) return false;
    memcpy(s->input, p, static_cast<size_t>(n));
  }
  s->inputLength = n;
  s->unfinished = n > 0;
  s->heldUntilClose = 0;
  s->heldSearched = 0;
  return true;
}

bool Defer(PARSE_Stream* s, const char* p, int32_t n) {
  if (n <= 0) return true;
  if (!Reserve(&s->deferred, &s->deferredCapacity, s->deferredLength + n)) return false;
  memcpy(s->deferred + s->deferredLength, p, static_cast<size_t>(n));
  s->deferredLength += n;
  return true;
}

bool IsSpecialOpener(int type) {
  return type == P_TITLE || type == P_PLAIN_TEXT || type == P_PLAIN_PIECE || type == P_TEXTAREA || type == P_SCRIPT ||
         type == P_SERVER || type == P_STYLE;
}
bool SkipsNewline(int type) {
  return type == P_TITLE || type == P_PLAIN_PIECE || type == P_PREFORMAT || type == P_LISTING_TEXT ||
         type == P_TEXTAREA;
}
bool RawSpecial(int type) { return type == P_PLAIN_PIECE || type == P_SCRIPT || type == P_SERVER || type == P_STYLE; }

enum Kind { kNone, kIncomplete, kTag, kComment, kPI };

// From and quote resume an earlier search of the same piece.
const char* FindTagEnd(const char* q, const char* end, const char* from = nullptr, char* quoteState = nullptr) {
  char quote = quoteState ? *quoteState : 0;
  const char* r = from && from > q + 1 ? from : q + 1;
  for (; r < end; ++r) {
    char c = *r;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return r;
    } else if ((c == '"' || c == '\'' || c == '`') && (r[-1] == '=' || IsSpace(static_cast<unsigned char>(r[-1])))) {
      quote = c;
    }
  }
  if (quoteState) *quoteState = quote;
  return nullptr;
}

const char* FindCommentEnd(const char* q, const char* end, const char* from = nullptr) {
  for (const char* r = from && from > q + 4 ? from : q + 4; r < end; ++r) {
    r = static_cast<const char*>(memchr(r, '>', static_cast<size_t>(end - r)));
    if (!r) return nullptr;
    if (r[-1] == '-' && r[-2] == '-') return r;
  }
  return nullptr;
}

const char* FindPIEnd(const char* q, const char* end, const char* from = nullptr) {
  for (const char* r = from && from > q + 2 ? from : q + 2; r < end; ++r) {
    r = static_cast<const char*>(memchr(r, '>', static_cast<size_t>(end - r)));
    if (!r) return nullptr;
    if (r[-1] == '?') return r;
  }
  return nullptr;
}

const char* FindPair(const char* p, const char* end, char a, char b) {
  for (; p + 1 < end; ++p)
    if (p[0] == a && p[1] == b) return p;
  return nullptr;
}

// Tokenizes [p, end); whatever is incomplete at the end becomes the
// unfinished piece, whatever arrives after a block the deferred input.
int Scan(PARSE_Stream* s, const char* p, const char* end) {
  std::string spliced;  // input rebuilt after a true conditional comment
  while (p < end) {
    if (s->blockedCount > 0) return Defer(s, p, static_cast<int32_t>(end - p)) ? 1 : kParseOutOfMemory;
    if (s->specialType == P_PLAIN_TEXT) {
      int st = EmitText(s, p, static_cast<int32_t>(end - p), end);
      if (st < 0) return st;
      p = end;
      break;
    }
    if (s->skipNewline) {
      int32_t drop = 0;
      if (*p == '\n') {
        drop = 1;
      } else if (*p == '\r') {
        if (p + 1 >= end) return Hold(s, p, end) ? 1 : kParseOutOfMemory;
        drop = p[1] == '\n' ? 2 : 1;
      }
      s->skipNewline = 0;
      if (drop) {
        ++s->lineCount;
        s->crPending = 0;
        s->skippedBytes += drop;
        p += drop;
        continue;
      }
    }
    // The next markup.
    Kind kind = kNone;
    const char* q = p;
    for (;;) {
      q = static_cast<const char*>(memchr(q, '<', static_cast<size_t>(end - q)));
      if (!q) {
        q = end;
        break;
      }
      if (q + 1 >= end) {
        kind = kIncomplete;
        break;
      }
      unsigned char c = static_cast<unsigned char>(q[1]);
      if (IsAlpha(c) || c == '/') {
        kind = kTag;
        break;
      }
      if (c == '?') {
        kind = kPI;
        break;
      }
      if (c == '!') {
        if (q + 3 >= end) kind = kIncomplete;
        else kind = (q[2] == '-' && q[3] == '-') ? kComment : kTag;
        break;
      }
      ++q;
    }
    if (q > p) {
      int32_t n = static_cast<int32_t>(q - p);
      if (RawSpecial(s->specialType)) {
        int st = EmitText(s, p, n, end);
        if (st < 0) return st;
      } else {
        PARSE_Tag* tag = PARSE_NewTextRecord(s, p, n);
        if (!tag) return kParseOutOfMemory;
        int32_t decoded = 0;
        char* rest = PARSE_DecodeEntities(tag->text, n, &decoded, kind != kNone, ParserCharset(s));
        int32_t used = rest ? static_cast<int32_t>(rest - tag->text) : n;
        tag->text[decoded] = 0;
        tag->textLength = decoded;
        tag->sourceLength = decoded;
        s->skippedBytes += used - decoded;
        CountLines(s, p, used, end);
        tag->line = static_cast<uint16_t>(s->lineCount);
        if (decoded > 0) {
          int st = Emit(s, tag);
          if (st < 0) return st;
        } else {
          PARSE_FreeTagRecord(tag);
        }
        if (rest) return Hold(s, p + used, end) ? 1 : kParseOutOfMemory;
      }
      p = q;
      if (s->blockedCount > 0) continue;
    }
    if (kind == kNone) break;
    if (kind == kIncomplete) return Hold(s, q, end) ? 1 : kParseOutOfMemory;

    if (kind == kComment && s->specialType == -1 && gInsideScript) {
      if (q + 5 >= end) return Hold(s, q, end) ? 1 : kParseOutOfMemory;
      if (q[4] == '&' && q[5] == '{') {
        const char* close = FindPair(q + 6, end, '}', ';');
        const char* tail = close ? FindCommentEnd(close, end) : nullptr;
        if (!close || !tail) return Hold(s, q, end) ? 1 : kParseOutOfMemory;
        // Without scripting the condition holds: drop both markers and read
        // the text between them as input.
        if (!lk_ScriptingAllowed(s->context) || lk_EvaluateCondition(s->context, q + 6, close, s->lineCount + 1)) {
          std::string next(close + 2, tail - 2);
          next.append(tail + 1, end);
          s->skippedBytes += (close + 2 - q) + 3;
          CountLines(s, q, static_cast<int32_t>(close + 2 - q), end);
          spliced.swap(next);
          p = spliced.data();
          end = p + spliced.size();
          continue;
        }
      }
    }
    // A held piece resumes its search where the last one stopped.
    const char* from = nullptr;
    char quote = 0;
    if (s->heldSearched > 0 && q == s->input && s->heldSearched <= end - q) {
      from = q + s->heldSearched;
      quote = s->heldQuote;
    }
    s->heldSearched = 0;
    const char* r = kind == kTag       ? FindTagEnd(q, end, from, &quote)
                    : kind == kComment ? FindCommentEnd(q, end, from)
                                       : FindPIEnd(q, end, from);
    if (!r) {
      if (!Hold(s, q, end)) return kParseOutOfMemory;
      s->heldUntilClose = 1;
      s->heldSearched = static_cast<int32_t>(end - q);
      s->heldQuote = quote;
      return 1;
    }
    int32_t length = static_cast<int32_t>(r + 1 - q);
    if (kind != kTag) {
      if (s->specialType != -1) {
        int st = EmitText(s, q, length, end);
        if (st < 0) return st;
      } else if (s->context && s->context->isEditor) {
        CountLines(s, q, length, end);
        int st = Emit(s, PARSE_NewTagRecord(s, q, length));
        if (st < 0) return st;
      } else {
        CountLines(s, q, length, end);
        s->skippedBytes += length;
        s->skipNewline = 1;
      }
      p = r + 1;
      continue;
    }
    PARSE_Tag* tag = PARSE_NewTagRecord(s, q, length);
    if (!tag) return kParseOutOfMemory;
    if (s->specialType != -1) {
      if (!(tag->isEnd && tag->type == s->specialType)) {
        // Not the end of the special element: its '<' is text and the
        // bytes after it are read again.
        PARSE_FreeTagRecord(tag);
        int st = EmitText(s, q, 1, end);
        if (st < 0) return st;
        p = q + 1;
        continue;
      }
      s->specialType = -1;
    } else if (!tag->isEnd) {
      if (IsSpecialOpener(tag->type)) s->specialType = tag->type;
    }
    CountLines(s, q, length - 1, end);
    tag->line = static_cast<uint16_t>(s->lineCount);
    CountLines(s, r, 1, end);
    if (!tag->isEnd && SkipsNewline(tag->type)) s->skipNewline = 1;
    if (tag->type == P_SCRIPT) gInsideScript = !tag->isEnd;
    int st = Emit(s, tag);
    if (st < 0) return st;
    p = r + 1;
  }
  if (s->unfinished && s->inputLength == 0) s->unfinished = 0;
  return 1;
}

void Release(PARSE_Stream* s) {
  if (s->released) return;
  s->released = 1;
  Unregister(s);
  free(s->input);
  free(s->deferred);
  free(s->address);
  if (s->url) NET_ReleaseURLRecord(s->url);
  free(s);
}

int ParserCharset(PARSE_Stream* s) {
  if (!s || !s->context) return 0;
  return s->context->charset.docCharset & 0x7FF;
}

unsigned ReadyOp(void* data) { return PARSE_StreamWriteReady(static_cast<PARSE_Stream*>(data)); }
int PutOp(void* data, const char* bytes, int32_t length) {
  return PARSE_Tokenize(static_cast<PARSE_Stream*>(data), bytes, length);
}
void CompleteOp(void* data) { PARSE_ReleaseBusy(static_cast<PARSE_Stream*>(data)); }
void AbortOp(void* data, int status) {
  PARSE_Stream* s = static_cast<PARSE_Stream*>(data);
  s->abortStatus = status ? status : -1;
  PARSE_ReleaseBusy(s);
}

}  // namespace

bool PARSE_InsideScript() { return gInsideScript; }

PARSE_Stream* PARSE_NewParserStream(int32_t outputFormat, ViewContext* context, PARSE_TagSink sink, URLRecord* url) {
  PARSE_Stream* s = static_cast<PARSE_Stream*>(calloc(1, sizeof(PARSE_Stream)));
  if (!s) return nullptr;
  s->context = context;
  s->sink = sink;
  s->outputFormat = outputFormat;
  s->specialType = -1;
  s->busyCount = 1;
  PARSE_Stream* registered = nullptr;
  if (outputFormat == 23) {
    s->writesIntoDocument = 1;
    registered = PARSE_ParserOfContext(context);
    if (registered) {
      s->documentId = registered->documentId;
      s->pageState = registered->pageState;
    } else {
      s->documentId = context ? context->documentId : 0;
    }
  } else {
    s->documentId = ++gNextDocumentId;
  }
  s->input = static_cast<char*>(malloc(kParseInputBytes));
  s->inputCapacity = kParseInputBytes;
  if (url && url->address) s->address = strdup(url->address);
  if (!s->input || (url && url->address && !s->address)) {
    free(s->input);
    free(s->address);
    free(s);
    return nullptr;
  }
  if (url) s->url = NET_RetainURLRecord(url);
  // Typed values survive a POST result and a return through session history
  // (whose request carries what was typed); a forced reload starts afresh.
  s->freshFormState = !url || url->reloadMethod == 3 || (!url->postData && !url->postDataLength && !url->fromHistory);
  if (!(s->writesIntoDocument && registered)) Register(context, s);
  return s;
}

NetStream* PARSE_HTMLConverter(int32_t outputFormat, void* closure, URLRecord* url, ViewContext* context) {
  // The closure is a slot where the editor core keeps its tag sink, which
  // stands in front of layout in editor windows.
  PARSE_TagSink sink = LO_TakeParserTag;
  if (closure && context && context->isEditor) {
    if (void* editorSink = *static_cast<void**>(closure)) sink = reinterpret_cast<PARSE_TagSink>(editorSink);
  }
  PARSE_Stream* s = PARSE_NewParserStream(outputFormat, context, sink, url);
  if (!s) return nullptr;
  NetStream* stream = NET_MakeStream("HTMLParser", PutOp, CompleteOp, AbortOp, ReadyOp, s, context);
  if (!stream) {
    Release(s);
    return nullptr;
  }
  s->innerStream = stream;
  if (!s->writesIntoDocument) PARSE_WaitForUnload(context, s);
  return stream;
}

unsigned PARSE_StreamWriteReady(PARSE_Stream*) { return 4096; }

int PARSE_Tokenize(PARSE_Stream* s, const char* bytes, int32_t length) {
  if (!s || length < 0) return kParseOutOfMemory;
  if (s->blockedCount > 0) return Defer(s, bytes, length) ? 1 : kParseOutOfMemory;
  if (length == 0 && !s->unfinished) return 1;
  if (s->unfinished) {
    if (!Reserve(&s->input, &s->inputCapacity, s->inputLength + length)) return kParseOutOfMemory;
    if (length) memcpy(s->input + s->inputLength, bytes, static_cast<size_t>(length));
    int32_t n = s->inputLength + length;
    // A long tag or comment arriving in small writes is scanned again only
    // once a '>' comes, else each write would rescan the whole piece.
    if (s->heldUntilClose && length > 0 && !memchr(bytes, '>', static_cast<size_t>(length))) {
      s->inputLength = n;
      return 1;
    }
    s->unfinished = 0;
    s->inputLength = 0;
    return Scan(s, s->input, s->input + n);
  }
  return Scan(s, bytes, bytes + length);
}

void PARSE_WaitForUnload(ViewContext* context, PARSE_Stream* s) {
  // Without a script onunload handler the event needs no completion. A
  // document laid out again for a resize is not unloaded: its timeouts
  // wait for it.
  const bool rebuild = s && LO_IsRebuildLoad(context, s->url, s->address);
  lk_PostDocumentEvent(context, 0x100000, nullptr, nullptr, 0, rebuild ? 1 : 0);
}

void PARSE_Resume(PARSE_Stream* s) {
  if (!s || s->blockedCount > 0 || s->deferredLength == 0) return;
  char* bytes = s->deferred;
  int32_t n = s->deferredLength;
  s->deferred = nullptr;
  s->deferredLength = 0;
  s->deferredCapacity = 0;
  PARSE_HoldBusy(s);
  PARSE_Tokenize(s, bytes, n);
  free(bytes);
  PARSE_ReleaseBusy(s);
}

void PARSE_HoldBusy(PARSE_Stream* s) {
  if (s) ++s->busyCount;
}

void PARSE_ReleaseBusy(PARSE_Stream* s) {
  if (!s || s->released) return;
  --s->busyCount;
  if (s->busyCount + s->blockedCount > 0) {
    // Layout's hold on the tags it keeps may be all that is left: then no
    // more data comes, and an OBJECT waiting for its end would wait for
    // ever. The call may finish and free the stream.
    if (s->busyCount == 1 && !s->blockedCount && !s->abortStatus) LO_ParserDataEnded(s);
    return;
  }
  if (s->abortStatus) PARSE_AbortStream(s, s->abortStatus);
  else PARSE_FinishStream(s);
}

void PARSE_FinishStream(PARSE_Stream* s) {
  if (!s || s->released) return;
  int32_t busy = s->busyCount;
  ++s->busyCount;  // re-tokenizing must not end the stream again
  for (int guard = 0; s->unfinished && guard < 1 << 20; ++guard) {
    std::string piece(s->input, static_cast<size_t>(s->inputLength));
    s->unfinished = 0;
    s->inputLength = 0;
    s->skipNewline = 0;
    int st = 1;
    if (piece.size() > 4 && piece.compare(0, 4, "<!--") == 0) {
      piece[2] = 'C';
      st = Scan(s, piece.data(), piece.data() + piece.size());
    } else if (piece.size() > 3 && piece[0] == '<') {
      st = Emit(s, PARSE_NewTextRecord(s, "<", 1));
      if (st >= 0) st = Scan(s, piece.data() + 1, piece.data() + piece.size());
    } else {
      st = EmitText(s, piece.data(), static_cast<int32_t>(piece.size()), piece.data() + piece.size());
    }
    if (st < 0) {
      s->unfinished = 0;
      break;
    }
  }
  --s->busyCount;
  // Layout kept tags of the last piece: the release of its hold ends the
  // stream, once what it waits on has come.
  if (s->busyCount > busy) {
    if (s->busyCount == 1 && !s->blockedCount) LO_ParserDataEnded(s);
    return;
  }
  if (s->sink) s->sink(s, nullptr, 1);
  Release(s);
}

void PARSE_AbortStream(PARSE_Stream* s, int status) {
  if (!s || s->released) return;
  if (s->sink) s->sink(s, nullptr, status < 0 ? -1 : status);
  Release(s);
}

PARSE_Stream* PARSE_ParserOfContext(ViewContext* context) {
  for (Registration* r = gRegistry; r; r = r->next)
    if (r->context == context) return r->stream;
  return nullptr;
}

bool PARSE_ContextIsParsing(ViewContext* context) { return PARSE_ParserOfContext(context) != nullptr; }
