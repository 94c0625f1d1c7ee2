// The scanner: one token of look-ahead, four units of character push-back
// and a 256-unit line buffer that compile errors quote with a caret.
#include "script/jsscan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jsnum.h"
#include "script/jsopcode.h"
#include "script/jsstr.h"

// Turns script source into tokens for a caller that pulls them one at a time. Characters go from
// the caller's buffer through loadLine into a short window, then through getChar to
// scanTokenInner, which hands longer tokens to the regexp, number and string scanners.
// js_ScanToken drives that loop, records end positions and latches errors, and the look-ahead
// calls share its one pushback slot. Keywords are recognised only after js_MarkKeywordAtoms has
// stored table indexes in the atoms. js_StartScanner takes a hold on the principals that
// js_EndScanner gives back.
const ScriptKeyword js_KeywordTable[] = {
    {"break", TokBreak, JSOP_NOP, 0},
    {"case", TokCase, JSOP_NOP, 0},
    {"continue", TokContinue, JSOP_NOP, 0},
    {"default", TokDefault, JSOP_NOP, 0},
    {"delete", TokDelete, JSOP_NOP, 0},
    {"do", TokDo, JSOP_NOP, 0},
    {"else", TokElse, JSOP_NOP, 0},
    {"export", TokExport, JSOP_NOP, 120},
    {"false", TokPrimary, JSOP_FALSE, 0},
    {"for", TokFor, JSOP_NOP, 0},
    {"function", TokFunction, JSOP_NOP, 0},
    {"if", TokIf, JSOP_NOP, 0},
    {"in", TokIn, JSOP_IN, 0},
    {"new", TokNew, JSOP_NEW, 0},
    {"null", TokPrimary, JSOP_NULL, 0},
    {"return", TokReturn, JSOP_NOP, 0},
    {"switch", TokSwitch, JSOP_NOP, 0},
    {"this", TokPrimary, JSOP_THIS, 0},
    {"true", TokPrimary, JSOP_TRUE, 0},
    {"typeof", TokUnary, JSOP_TYPEOF, 0},
    {"var", TokVar, JSOP_NOP, 0},
    {"void", TokUnary, JSOP_VOID, 0},
    {"while", TokWhile, JSOP_NOP, 0},
    {"with", TokWith, JSOP_NOP, 0},
    {"try", TokReserved, JSOP_NOP, 0},
    {"catch", TokReserved, JSOP_NOP, 0},
    {"finally", TokReserved, JSOP_NOP, 0},
    {"throw", TokReserved, JSOP_NOP, 0},
    {"instanceof", TokReserved, JSOP_NOP, 0},
    {"abstract", TokReserved, JSOP_NOP, 0},
    {"boolean", TokReserved, JSOP_NOP, 0},
    {"byte", TokReserved, JSOP_NOP, 0},
    {"char", TokReserved, JSOP_NOP, 0},
    {"class", TokReserved, JSOP_NOP, 0},
    {"const", TokReserved, JSOP_NOP, 0},
    {"double", TokReserved, JSOP_NOP, 0},
    {"extends", TokReserved, JSOP_NOP, 0},
    {"final", TokReserved, JSOP_NOP, 0},
    {"float", TokReserved, JSOP_NOP, 0},
    {"goto", TokReserved, JSOP_NOP, 0},
    {"implements", TokReserved, JSOP_NOP, 0},
    {"import", TokImport, JSOP_NOP, 0},
    {"int", TokReserved, JSOP_NOP, 0},
    {"interface", TokReserved, JSOP_NOP, 0},
    {"long", TokReserved, JSOP_NOP, 0},
    {"native", TokReserved, JSOP_NOP, 0},
    {"package", TokReserved, JSOP_NOP, 0},
    {"private", TokReserved, JSOP_NOP, 0},
    {"protected", TokReserved, JSOP_NOP, 0},
    {"public", TokReserved, JSOP_NOP, 0},
    {"short", TokReserved, JSOP_NOP, 0},
    {"static", TokReserved, JSOP_NOP, 0},
    {"super", TokPrimary, JSOP_NOP, 0},
    {"synchronized", TokReserved, JSOP_NOP, 0},
    {"throws", TokReserved, JSOP_NOP, 0},
    {"transient", TokReserved, JSOP_NOP, 0},
    {"volatile", TokReserved, JSOP_NOP, 0},
    {"debugger", TokReserved, JSOP_NOP, 130},
    {"enum", TokReserved, JSOP_NOP, 130},
    {nullptr, 0, 0, 0},
};

// Stores each keyword's table index in its atom, so scanTokenInner can recognise a keyword from
// the interned atom with no string search. On a failed atom allocation it stops at once, leaving
// the earlier rows marked.
bool js_MarkKeywordAtoms(ScriptContext* cx, int32_t version) {
  for (unsigned i = 0; js_KeywordTable[i].name; ++i) {
    const ScriptKeyword& kw = js_KeywordTable[i];
    ScriptAtom* atom = js_AtomForBytes(cx, kw.name, std::strlen(kw.name), SCRIPT_ATOM_PINNED);
    if (!atom) return false;
    // Version 0 turns every keyword on, and so does 130 or above. In between a row needs its own
    // version: at 120, "export" (120) is active while "debugger" (130) is still an ordinary name.
    bool inactive = version != 0 && version <= 129 && version < kw.version;
    // The index is narrowed to eight bits, so the table must stay short enough that no row number
    // is cut or equals SCRIPT_ATOM_NOKEYWORD.
    atom->kwindex = inactive ? SCRIPT_ATOM_NOKEYWORD : uint8_t(i);
  }
  return true;
}

void js_ForEachKeyword(void (*callback)(const char* name)) {
  for (unsigned i = 0; js_KeywordTable[i].name; ++i) callback(js_KeywordTable[i].name);
}

// Gives up one reference. The destroy hook runs only when the count reaches zero, and both a null
// p and a null hook are accepted.
void js_DropPrincipals(ScriptContext* cx, ScriptPrincipals* p) {
  if (p && --p->refcount == 0 && p->destroy) p->destroy(cx, p);
}

// The scanner lives in the context's temporary pool and points straight at the caller's
// characters, so that source must stay in place for as long as tokens are being read.
ScriptScanner* js_AllocScanner(ScriptContext* cx, const ScriptChar* chars, size_t length) {
  auto* ts = js_ArenaNew<ScriptScanner>(&cx->tempPool);
  if (!ts) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  // Later code depends on these zeros: no pushed-back characters, an empty pushback slot, no
  // flags, and a null token buffer that addToken allocates on first use.
  std::memset(ts, 0, sizeof *ts);
  ts->lineno = 1;
  // All three pointers are equal, so the window counts as empty and the first getChar loads a
  // line.
  ts->linebuf.base = ts->linebuf.limit = ts->linebuf.ptr = ts->lineChars;
  ts->userbuf.base = chars;
  ts->userbuf.limit = chars + length;
  ts->userbuf.ptr = chars;
  return ts;
}

// Keeps the filename pointer as given, without copying the text, so it must outlive the scanner
// and any error reports made from it.
ScriptScanner* js_StartScanner(ScriptContext* cx, const ScriptChar* chars, size_t length, const char* filename,
                               unsigned lineno, ScriptPrincipals* principals) {
  ScriptScanner* ts = js_AllocScanner(cx, chars, length);
  if (!ts) return nullptr;
  ts->filename = filename;
  // A lineno of 0 means the caller has no preference and leaves the count at 1.
  if (lineno) ts->lineno = int32_t(lineno);
  ts->principals = principals;
  js_HoldPrincipals(principals);
  return ts;
}

// Releases the principals but not the scanner's own memory, which belongs to the pool. Clearing
// the pointer makes a second call harmless, because js_DropPrincipals ignores null.
bool js_EndScanner(ScriptContext* cx, ScriptScanner* ts) {
  js_DropPrincipals(cx, ts->principals);
  ts->principals = nullptr;
  return true;
}

namespace {

constexpr int kEOF = -1;

// Loads the next line piece; false at the end of the source.
bool loadLine(ScriptScanner* ts) {
  const ScriptChar* p = ts->userbuf.ptr;
  const ScriptChar* lim = ts->userbuf.limit;
  // userbuf.ptr stays at the limit once the source is used up, so every later call fails the same
  // way and end of source can be read repeatedly.
  if (lim - p < 1) {
    ts->flags |= TSF_EOF;
    return false;
  }
  // A piece holds at most the buffer: a megabyte on one line is read piece
  // by piece, each looked at once.
  const ScriptChar* cap = lim - p > SCRIPT_LINE_LIMIT - 1 ? p + (SCRIPT_LINE_LIMIT - 1) : lim;
  const ScriptChar* q = p;
  while (q < cap && *q != '\n' && *q != '\r') ++q;
  bool terminated = q < cap;
  if (terminated) {
    // "\r\n" is taken as one terminator. The check looks against lim, not cap, so q may step one
    // unit past the cap here.
    if (*q == '\r' && q + 1 < lim && q[1] == '\n') q += 2;
    else q += 1;
  }
  size_t n = size_t(q - p);
  // Happens when "\r\n" straddles the cap. With a 256-unit buffer and '\r' at offset 254, n comes
  // to 256 and is cut to 255; the '\r' stays unconverted and the '\n' opens the next piece, so the
  // line is still counted once.
  if (n > SCRIPT_LINE_LIMIT - 1) {
    n = SCRIPT_LINE_LIMIT - 1;
    terminated = false;
  }
  std::memcpy(ts->lineChars, p, n * sizeof(ScriptChar));
  ts->userbuf.ptr = p + n;
  size_t len = n;
  if (terminated) {
    // Every terminator becomes a single '\n', the one line end the scanners test for. len shrinks
    // with "\r\n" while n keeps the source length.
    if (len >= 2 && ts->lineChars[len - 2] == '\r' && ts->lineChars[len - 1] == '\n') {
      ts->lineChars[len - 2] = '\n';
      len--;
    } else if (ts->lineChars[len - 1] == '\r') {
      ts->lineChars[len - 1] = '\n';
    }
  }
  // Must run before TSF_NLFLAG and linelen are overwritten, since both still describe the previous
  // piece. A 600-unit line read as 255, 255 and 90 units gets linepos 0, 255 and 510, which keeps
  // columns relative to the real line start.
  if (ts->flags & TSF_NLFLAG) ts->linepos = 0;
  else ts->linepos += ts->linelen;
  if (len && ts->lineChars[len - 1] == '\n') ts->flags |= TSF_NLFLAG;
  else ts->flags &= ~TSF_NLFLAG;
  ts->linelen = uint32_t(n);
  ts->linebuf.base = ts->linebuf.ptr = ts->lineChars;
  ts->linebuf.limit = ts->lineChars + len;
  return true;
}

// Serves pushed-back characters first, last in first out, and then the window. lineno moves as a
// '\n' is consumed, so just after a newline it already names the following line.
int getChar(ScriptScanner* ts) {
  if (ts->ungetpos) {
    int c = ts->ungetbuf[--ts->ungetpos];
    if (c == '\n') ts->lineno++;
    return c;
  }
  if (ts->linebuf.ptr == ts->linebuf.limit) {
    if (!loadLine(ts)) return kEOF;
  }
  int c = *ts->linebuf.ptr++;
  if (c == '\n') ts->lineno++;
  return c;
}

void ungetChar(ScriptScanner* ts, int c) {
  // End of source needs no push-back, because the next getChar finds it again.
  if (c == kEOF) return;
  if (ts->ungetpos < SCRIPT_PUSHBACK_LIMIT) ts->ungetbuf[ts->ungetpos++] = ScriptChar(c);
  // Undoes the increment made by getChar, so peeking at a newline leaves the line count unchanged.
  if (c == '\n') ts->lineno--;
}

int peekChar(ScriptScanner* ts) {
  int c = getChar(ts);
  ungetChar(ts, c);
  return c;
}

// Copies the next n characters without consuming them. At end of source it returns false with cp
// only partly filled, but whatever was read still goes back. n must not exceed the push-back
// limit.
bool peekChars(ScriptScanner* ts, int n, ScriptChar* cp) {
  int i;
  for (i = 0; i < n; ++i) {
    int c = getChar(ts);
    if (c == kEOF) break;
    cp[i] = ScriptChar(c);
  }
  // Pushed back in reverse, because ungetbuf is a stack: for "abc" the 'a' goes in last and so
  // comes out first.
  for (int j = i - 1; j >= 0; --j) ungetChar(ts, cp[j]);
  return i == n;
}

void skipChars(ScriptScanner* ts, int n) {
  while (--n >= 0) getChar(ts);
}

bool matchChar(ScriptScanner* ts, int expect) {
  int c = getChar(ts);
  if (c == expect) return true;
  ungetChar(ts, c);
  return false;
}

bool growTokenBuf(ScriptContext* cx, ScriptScanner* ts) {
  size_t size = size_t(ts->tokenbuf.limit - ts->tokenbuf.base);
  // The fill count is taken before the buffer grows, since the enlarged block may lie elsewhere
  // and ptr has to be rebuilt from the new base.
  size_t used = size_t(ts->tokenbuf.ptr - ts->tokenbuf.base);
  size_t nsize = size ? size * 2 + 64 : 64;
  ScriptChar* nb;
  if (ts->tokenbuf.base)
    nb = static_cast<ScriptChar*>(js_ArenaEnlarge(&cx->tempPool, ts->tokenbuf.base, size * sizeof(ScriptChar),
                                                  (nsize - size) * sizeof(ScriptChar)));
  else nb = static_cast<ScriptChar*>(js_ArenaAlloc(&cx->tempPool, nsize * sizeof(ScriptChar)));
  if (!nb) {
    js_ReportNoMemory(cx);
    return false;
  }
  ts->tokenbuf.base = nb;
  ts->tokenbuf.ptr = nb + used;
  ts->tokenbuf.limit = nb + nsize - 1;  // room for the terminator
  return true;
}

bool addToken(ScriptContext* cx, ScriptScanner* ts, ScriptChar c) {
  // A fresh scanner has ptr and limit both null, so this test also triggers the first allocation.
  if (ts->tokenbuf.ptr >= ts->tokenbuf.limit && !growTokenBuf(cx, ts)) return false;
  *ts->tokenbuf.ptr++ = c;
  return true;
}

inline bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isIdentStart(int c) { return isAsciiLetter(c) || c == '_' || c == '$'; }
inline bool isIdentPart(int c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters that passed isHexDigit. Setting bit 0x20 folds case: 'F' (0x46)
// becomes 'f' (0x66), giving 5 + 10 = 15.
inline int hexValue(int c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// The range test comes first because kEOF is -1 and would otherwise be narrowed into a real
// character value.
inline bool isSpace(int c) { return c >= 0 && c <= 0xFFFF && js_UniIsSpace(ScriptChar(c)); }

}  // namespace

// Builds a report around the current window and passes it to the context's reporter, or prints to
// stderr if there is none. It does not set TSF_ERROR; js_ScanToken does that when a scanner
// returns TokError.
void js_ReportSyntaxErrorVA(ScriptContext* cx, ScriptScanner* ts, const char* format, va_list ap) {
  char* message = nullptr;
  if (vasprintf(&message, format, ap) < 0 || !message) {
    js_ReportNoMemory(cx);
    return;
  }
  // The line as bytes, without its newline.
  size_t len = size_t(ts->linebuf.limit - ts->linebuf.base);
  if (len && ts->linebuf.base[len - 1] == '\n') len--;
  char* bytes = static_cast<char*>(std::malloc(len + 1));
  if (bytes) {
    // Each unit is narrowed to a char, so the byte copy is only approximate beyond that range;
    // uclinebuf carries the full units.
    for (size_t i = 0; i < len; ++i) bytes[i] = char(ts->linebuf.base[i]);
    bytes[len] = 0;
  }
  const ScriptChar* tp = ts->token.ptr;
  // token.ptr may be unset or lie outside the text now loaded. The caret then falls back to the
  // read position, which keeps the offset computed below within the copied line.
  if (!tp || tp < ts->linebuf.base || tp > ts->linebuf.limit) tp = ts->linebuf.ptr;
  if (cx->errorReporter) {
    ScriptErrorReport report{};
    report.filename = ts->filename;
    report.lineno = unsigned(ts->lineno);
    // If the copy could not be allocated, the message is still delivered with an empty quoted
    // line.
    report.linebuf = bytes ? bytes : "";
    report.tokenptr = bytes ? bytes + (tp - ts->linebuf.base) : "";
    report.uclinebuf = ts->linebuf.base;
    report.uctokenptr = tp;
    std::free(cx->lastMessage);
    cx->lastMessage = js_ContextStrdup(cx, message);
    // The message and the byte line are freed right after this call, so a reporter that wants to
    // keep them must copy them.
    cx->errorReporter(cx, message, &report);
  } else {
    std::fputs("JavaScript error: ", stderr);
    if (ts->filename) std::fprintf(stderr, "%s, ", ts->filename);
    if (ts->lineno) std::fprintf(stderr, "line %u: ", unsigned(ts->lineno));
    std::fprintf(stderr, "%s:\n%s\n", message, bytes ? bytes : "");
  }
  std::free(bytes);
  std::free(message);
}

void js_ReportSyntaxError(ScriptContext* cx, ScriptScanner* ts, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  js_ReportSyntaxErrorVA(cx, ts, format, ap);
  va_end(ap);
}

namespace {

// Collects a regular-expression literal after its opening slash.
int32_t scanRegExp(ScriptContext* cx, ScriptScanner* ts, ScriptToken* tp) {
  // Resetting ptr reuses the buffer of the previous token; its text survives only in the atom or
  // object made from it.
  ts->tokenbuf.ptr = ts->tokenbuf.base;
  int c;
  while ((c = getChar(ts)) != '/') {
    if (c == '\n' || c == kEOF) {
      ungetChar(ts, c);
      js_ReportSyntaxError(cx, ts, "unterminated regular expression literal");
      return TokError;
    }
    if (c == '\\') {
      // The backslash is kept and the next character is added without being tested, so in "a\/b"
      // the slash does not end the literal and the body reaches js_MakeRegExpObject unchanged.
      if (!addToken(cx, ts, ScriptChar(c))) return TokError;
      c = getChar(ts);
      if (c == '\n' || c == kEOF) {
        ungetChar(ts, c);
        js_ReportSyntaxError(cx, ts, "unterminated regular expression literal");
        return TokError;
      }
    }
    if (!addToken(cx, ts, ScriptChar(c))) return TokError;
  }
  unsigned flags = 0;
  for (;;) {
    // Flags may come in either order and may repeat, since each only sets its bit: "gi" and "igg"
    // both give 3.
    if (matchChar(ts, 'g')) flags |= 2;
    else if (matchChar(ts, 'i')) flags |= 1;
    else break;
  }
  c = peekChar(ts);
  if (isAsciiLetter(c)) {
    // The offending letter was just peeked and sits in ungetbuf, so the window pointer less
    // ungetpos is its position, and the caret points there instead of at the opening slash.
    tp->ptr = ts->linebuf.ptr - 1 - ts->ungetpos + 1;
    if (tp->ptr < ts->linebuf.base) tp->ptr = ts->linebuf.base;
    js_ReportSyntaxError(cx, ts, "invalid flag after regular expression");
    return TokError;
  }
  if (!ts->tokenbuf.base && !growTokenBuf(cx, ts)) return TokError;
  size_t len = size_t(ts->tokenbuf.ptr - ts->tokenbuf.base);
  ScriptObject* re = js_MakeRegExpObject(cx, ts, ts->tokenbuf.base, len, flags);
  if (!re) return TokError;
  ScriptAtom* atom = js_AtomForObject(cx, re, 0);
  if (!atom) return TokError;
  tp->atom = atom;
  tp->op = JSOP_OBJECT;
  return TokObject;
}

// Collects the digits as text, settles the radix from the prefix, and leaves conversion to the
// parse helpers. c is the first character, already consumed: a digit, or a '.' known to be
// followed by one.
int32_t scanNumber(ScriptContext* cx, ScriptScanner* ts, ScriptToken* tp, int c) {
  ts->tokenbuf.ptr = ts->tokenbuf.base;
  int radix = 10;
  if (c == '0') {
    if (!addToken(cx, ts, ScriptChar(c))) return TokError;
    c = getChar(ts);
    if ((c | 0x20) == 'x') {
      if (!addToken(cx, ts, ScriptChar(c))) return TokError;
      c = getChar(ts);
      radix = 16;
    } else if (c >= '0' && c <= '7') {
      radix = 8;
    }
  }
  while (isHexDigit(c)) {
    // In radix 10 a letter ends the run, which leaves the 'e' of "1e5" for the exponent code
    // below.
    if (radix < 16 && (isAsciiLetter(c) || (radix == 8 && c >= '8'))) break;
    if (!addToken(cx, ts, ScriptChar(c))) return TokError;
    c = getChar(ts);
  }
  if (radix == 10) {
    if (c == '.') {
      // The first pass stores the '.' itself, so "1." is accepted with no digits after it, and
      // ".5" enters here without any before.
      do {
        if (!addToken(cx, ts, ScriptChar(c))) return TokError;
        c = getChar(ts);
      } while (isDigit(c));
    }
    if ((c | 0x20) == 'e') {
      if (!addToken(cx, ts, ScriptChar(c))) return TokError;
      c = getChar(ts);
      if (c == '+' || c == '-') {
        if (!addToken(cx, ts, ScriptChar(c))) return TokError;
        c = getChar(ts);
      }
      if (!isDigit(c)) {
        ungetChar(ts, c);
        js_ReportSyntaxError(cx, ts, "missing exponent");
        return TokError;
      }
      do {
        if (!addToken(cx, ts, ScriptChar(c))) return TokError;
        c = getChar(ts);
      } while (isDigit(c));
    }
  }
  // The first character past the number belongs to the next token.
  ungetChar(ts, c);
  if (!ts->tokenbuf.base && !growTokenBuf(cx, ts)) return TokError;
  *ts->tokenbuf.ptr = 0;
  const ScriptChar* ep;
  double d;
  bool ok = radix == 10 ? js_ParseDouble(cx, ts->tokenbuf.base, &ep, &d)
                        : js_ParseInteger(cx, ts->tokenbuf.base, radix, &ep, &d);
  if (!ok) {
    js_ReportSyntaxError(cx, ts, "out of memory");
    return TokError;
  }
  tp->dval = d;
  return TokNumber;
}

// Decodes escapes while reading, so the atom holds the string's value and not its source spelling.
// qc is the opening quote, and only the same quote closes the literal.
int32_t scanString(ScriptContext* cx, ScriptScanner* ts, ScriptToken* tp, int qc) {
  ts->tokenbuf.ptr = ts->tokenbuf.base;
  int c;
  while ((c = getChar(ts)) != qc) {
    if (c == '\n' || c == kEOF) {
      ungetChar(ts, c);
      js_ReportSyntaxError(cx, ts, "unterminated string literal");
      return TokError;
    }
    if (c == '\\') {
      c = getChar(ts);
      switch (c) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'v': c = '\v'; break;
        // A character with no escape meaning stands for itself. This is how an escaped quote or
        // backslash gets in, and a backslash before a newline puts the newline into the value.
        default:
          if (c >= '0' && c <= '7') {
            int val = c - '0';
            c = peekChar(ts);
            if (c >= '0' && c <= '7') {
              val = 8 * val + (c - '0');
              getChar(ts);
              c = peekChar(ts);
              if (c >= '0' && c <= '7') {
                int save = val;
                val = 8 * val + (c - '0');
                // A third octal digit is taken only if the result fits in 0377. "\101" gives 65,
                // but "\400" stops at 32 and leaves the last '0' to be read as an ordinary
                // character.
                if (val <= 0377) getChar(ts);
                else val = save;
              }
            }
            c = val;
          } else if (c == 'u') {
            ScriptChar cp[4];
            if (peekChars(ts, 4, cp) && isHexDigit(cp[0]) && isHexDigit(cp[1]) && isHexDigit(cp[2]) &&
                isHexDigit(cp[3])) {
              c = (((((hexValue(cp[0]) << 4) + hexValue(cp[1])) << 4) + hexValue(cp[2])) << 4) + hexValue(cp[3]);
              skipChars(ts, 4);
            }
          } else if (c == 'x') {
            ScriptChar cp[2];
            if (peekChars(ts, 2, cp) && isHexDigit(cp[0]) && isHexDigit(cp[1])) {
              c = (hexValue(cp[0]) << 4) + hexValue(cp[1]);
              skipChars(ts, 2);
            }
          } else if (c == kEOF) {
            js_ReportSyntaxError(cx, ts, "unterminated string literal");
            return TokError;
          }
          break;
      }
    }
    if (!addToken(cx, ts, ScriptChar(c))) return TokError;
  }
  size_t len = size_t(ts->tokenbuf.ptr - ts->tokenbuf.base);
  ScriptAtom* atom = js_AtomForChars(cx, ts->tokenbuf.base, len, 0);
  if (!atom) return TokError;
  tp->atom = atom;
  tp->op = JSOP_STRING;
  tp->end.line = uint32_t(ts->lineno);
  return TokString;
}

// Reads one token and fills in its start, or returns -100 after a comment so that js_ScanToken
// calls again. tp is the scanner's live token, so errors reported on the way quote its position.
int32_t scanTokenInner(ScriptContext* cx, ScriptScanner* ts, ScriptToken* tp) {
  int c;
  for (;;) {
    c = getChar(ts);
    if (c == '\n') {
      // Newlines are plain white space unless the caller asked for them as tokens.
      if (ts->flags & TSF_NEWLINES) break;
      continue;
    }
    if (c != kEOF && isSpace(c)) continue;
    break;
  }
  tp->begin.line = tp->end.line = uint32_t(ts->lineno);
  // Steps back over pushed-back characters and over c itself to reach the token's first character.
  // Push-back can reach into a piece no longer in the window, hence the clamp to its base.
  const ScriptChar* start = ts->linebuf.ptr - ts->ungetpos - (c == kEOF ? 0 : 1);
  if (start < ts->linebuf.base) start = ts->linebuf.base;
  if (c == '\n') {
    // getChar has already counted this newline, so the line it ends is one less.
    tp->begin.line = tp->end.line = uint32_t(ts->lineno - 1);
  }
  tp->ptr = start;
  tp->begin.col = ts->linepos + uint32_t(start - ts->linebuf.base);
  tp->atom = nullptr;
  tp->op = 0;

  if (c == kEOF) return TokEnd;
  if (c == '\n') return TokNewline;

  if (isIdentStart(c)) {
    ts->tokenbuf.ptr = ts->tokenbuf.base;
    do {
      if (!addToken(cx, ts, ScriptChar(c))) return TokError;
      c = getChar(ts);
    } while (isIdentPart(c));
    ungetChar(ts, c);
    size_t len = size_t(ts->tokenbuf.ptr - ts->tokenbuf.base);
    ScriptAtom* atom = js_AtomForChars(cx, ts->tokenbuf.base, len, 0);
    if (!atom) return TokError;
    // Reserved words take this path too, arriving as TokReserved, so they never come out as names.
    if (atom->kwindex != SCRIPT_ATOM_NOKEYWORD) {
      const ScriptKeyword& kw = js_KeywordTable[atom->kwindex];
      tp->op = kw.op;
      tp->atom = atom;
      return kw.tokentype;
    }
    tp->op = JSOP_NAME;
    tp->atom = atom;
    return TokName;
  }

  if (isDigit(c) || (c == '.' && isDigit(peekChar(ts)))) return scanNumber(cx, ts, tp, c);

  if (c == '"' || c == '\'') return scanString(cx, ts, tp, c);

  switch (c) {
    case ';': return TokSemi;
    case '[': return TokLeftBracket;
    case ']': return TokRightBracket;
    case '{': return TokLeftBrace;
    case '}': return TokRightBrace;
    case '(': return TokLeftParen;
    case ')': return TokRightParen;
    case ',': return TokComma;
    case '?': return TokHook;
    case ':': return TokColon;
    case '.': return TokDot;
    case '~': tp->op = JSOP_BITNOT; return TokUnary;
    case '|':
      if (matchChar(ts, '|')) return TokOr;
      if (matchChar(ts, '=')) {
        tp->op = JSOP_BITOR;
        return TokAssign;
      }
      return TokBitOr;
    case '^':
      if (matchChar(ts, '=')) {
        tp->op = JSOP_BITXOR;
        return TokAssign;
      }
      return TokBitXor;
    case '&':
      if (matchChar(ts, '&')) return TokAnd;
      if (matchChar(ts, '=')) {
        tp->op = JSOP_BITAND;
        return TokAssign;
      }
      return TokBitAnd;
    case '=':
      if (matchChar(ts, '=')) {
        // The loose operator's opcode comes from the context, so what "==" does can vary by
        // context, while "===" is fixed.
        tp->op = matchChar(ts, '=') ? uint8_t(JSOP_NEW_EQ) : cx->jsop_eq;
        return TokEquality;
      }
      tp->op = JSOP_NOP;
      return TokAssign;
    case '!':
      if (matchChar(ts, '=')) {
        tp->op = matchChar(ts, '=') ? uint8_t(JSOP_NEW_NE) : cx->jsop_ne;
        return TokEquality;
      }
      tp->op = JSOP_NOT;
      return TokUnary;
    case '<': {
      ScriptChar cp[3];
      // "<!--" hides the rest of the line like "//". The peek consumes nothing, so "<", "<=" and
      // "<<" are still decided below.
      if (peekChars(ts, 3, cp) && cp[0] == '!' && cp[1] == '-' && cp[2] == '-') {
        skipChars(ts, 3);
        while ((c = getChar(ts)) != '\n' && c != kEOF)
          ;
        // The newline goes back so that a caller who wants newline tokens still sees the line end
        // after the comment.
        ungetChar(ts, c);
        return -100;  // comment: scan again
      }
      if (matchChar(ts, '<')) {
        // The opcode is set before looking for '=', so "<<=" returns TokAssign with JSOP_LSH
        // telling which operation to combine. The other compound assignments carry their operator
        // the same way.
        tp->op = JSOP_LSH;
        if (matchChar(ts, '=')) return TokAssign;
        return TokShift;
      }
      tp->op = matchChar(ts, '=') ? JSOP_LE : JSOP_LT;
      return TokRelation;
    }
    case '>':
      if (matchChar(ts, '>')) {
        tp->op = matchChar(ts, '>') ? JSOP_URSH : JSOP_RSH;
        if (matchChar(ts, '=')) return TokAssign;
        return TokShift;
      }
      tp->op = matchChar(ts, '=') ? JSOP_GE : JSOP_GT;
      return TokRelation;
    case '*': tp->op = JSOP_MUL; return matchChar(ts, '=') ? TokAssign : TokStar;
    case '/':
      if (matchChar(ts, '/')) {
        while ((c = getChar(ts)) != '\n' && c != kEOF)
          ;
        ungetChar(ts, c);
        return -100;
      }
      if (matchChar(ts, '*')) {
        for (;;) {
          c = getChar(ts);
          if (c == kEOF) {
            js_ReportSyntaxError(cx, ts, "unterminated comment");
            return TokError;
          }
          if (c == '*' && matchChar(ts, '/')) break;
          if (c == '/' && matchChar(ts, '*')) {
            if (matchChar(ts, '/')) break;
            js_ReportSyntaxError(cx, ts, "nested comment");
          }
        }
        return -100;
      }
      // A slash is ambiguous from the characters alone, so the caller sets TSF_REGEXP where an
      // operand may start. Comments are tested first and win either way.
      if (ts->flags & TSF_REGEXP) return scanRegExp(cx, ts, tp);
      tp->op = JSOP_DIV;
      return matchChar(ts, '=') ? TokAssign : TokDivide;
    case '%': tp->op = JSOP_MOD; return matchChar(ts, '=') ? TokAssign : TokDivide;
    case '+':
      if (matchChar(ts, '+')) return TokIncrement;
      tp->op = JSOP_ADD;
      if (matchChar(ts, '=')) return TokAssign;
      tp->op = JSOP_POS;
      return TokPlus;
    case '-':
      if (matchChar(ts, '-')) return TokDecrement;
      tp->op = JSOP_SUB;
      if (matchChar(ts, '=')) return TokAssign;
      // JSOP_SUB was meant for "-=" only; a lone minus leaves as TokMinus with the unary opcode.
      // Plus is treated alike.
      tp->op = JSOP_NEG;
      return TokMinus;
    case '#': {
      c = getChar(ts);
      if (!isDigit(c)) {
        ungetChar(ts, c);
        js_ReportSyntaxError(cx, ts, "illegal character");
        return TokError;
      }
      uint32_t n = 0;
      bool over = false;
      do {
        n = 10 * n + uint32_t(c - '0');
        if (n > 65535) over = true;
        // The clamp keeps the next step, at most 1000000009, within 32 bits however long the digit
        // run is. over stays set from the first value above 65535.
        if (n > 100000000) n = 100000000;
        c = getChar(ts);
      } while (isDigit(c));
      if (over) {
        ungetChar(ts, c);
        js_ReportSyntaxError(cx, ts, "overlarge sharp variable number");
        return TokError;
      }
      tp->dval = double(n);
      // "#1=" defines a sharp variable and "#1#" refers to it; the closing character is consumed
      // as part of the token.
      if (c == '=') return TokSharpDefine;
      if (c == '#') return TokSharpUse;
      ungetChar(ts, c);
      js_ReportSyntaxError(cx, ts, "illegal character");
      return TokError;
    }
    default: js_ReportSyntaxError(cx, ts, "illegal character"); return TokError;
  }
}

}  // namespace

int32_t js_ScanToken(ScriptContext* cx, ScriptScanner* ts) {
  // Errors are sticky: after one TokError every later call returns it without reading further, so
  // a parser can unwind without extra reports.
  if (ts->flags & TSF_ERROR) return TokError;
  // A kind of 0 marks the slot empty. The stored token is copied back whole, so its positions and
  // values return with it.
  if (ts->pushback.kind) {
    ts->token = ts->pushback;
    ts->pushback.kind = 0;
    return ts->token.kind;
  }
  ScriptToken* tp = &ts->token;
  int32_t kind;
  do {
    kind = scanTokenInner(cx, ts, tp);
  } while (kind == -100 && !(ts->flags & TSF_ERROR));
  if (kind == -100) kind = TokError;
  if (kind == TokError) {
    ts->flags |= TSF_ERROR;
  } else {
    if (kind != TokString) tp->end.line = uint32_t(ts->lineno);
    // Pushed-back characters were read but are not part of the token, so they are taken off the
    // end column.
    long idx = long(ts->linebuf.ptr - ts->linebuf.base) - long(ts->ungetpos);
    if (idx < 0) idx = 0;
    tp->end.col = ts->linepos + uint32_t(idx);
    if (kind == TokNewline) {
      tp->end.line = tp->begin.line;
    }
  }
  tp->kind = kind;
  return kind;
}

// Saves a copy of the current token for the next scan. There is one slot, so a second push-back
// before a scan replaces the first.
void js_PushBackToken(ScriptScanner* ts) {
  if (ts->flags & TSF_ERROR) return;
  ts->pushback = ts->token;
}

// Peeking also overwrites ts->token with the token ahead, so a caller must take what it needs from
// the current token first.
int32_t js_LookAheadToken(ScriptContext* cx, ScriptScanner* ts) {
  if (ts->pushback.kind) return ts->pushback.kind;
  int32_t kind = js_ScanToken(cx, ts);
  js_PushBackToken(ts);
  return kind;
}

// Looks ahead with newlines made visible for the moment, so a line break before the next token
// shows up as TokNewline.
int32_t js_LookAheadSameLine(ScriptContext* cx, ScriptScanner* ts) {
  if (ts->pushback.kind) return ts->pushback.kind;
  bool had = (ts->flags & TSF_NEWLINES) != 0;
  ts->flags |= TSF_NEWLINES;
  int32_t kind = js_LookAheadToken(cx, ts);
  if (!had) {
    ts->flags &= ~TSF_NEWLINES;
    // A caller that did not ask for newline tokens must not receive one later, so the slot is
    // emptied and the next scan goes on after the line break.
    if (kind == TokNewline) ts->pushback.kind = 0;
  }
  return kind;
}

// Consumes the next token only if it has the wanted kind; otherwise it goes back and the following
// scan returns it again.
bool js_AcceptToken(ScriptContext* cx, ScriptScanner* ts, int32_t kind) {
  if (js_ScanToken(cx, ts) == kind) return true;
  js_PushBackToken(ts);
  return false;
}
