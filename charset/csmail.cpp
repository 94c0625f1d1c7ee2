// Mail charsets, message text conversion and RFC 2047 header words.
//
// Decoding and encoding build their output in growable strings: a decoded
// word converted for display can be longer than its encoded text.
#include "charset/csmail.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "charset/csbase64.h"
#include "charset/cscjk.h"
#include "charset/csdoc.h"
#include "charset/csfe.h"
#include "charset/csmbtext.h"
#include "charset/cspref.h"
#include "runtime/xp_str.h"

namespace {

// One row maps a charset id to the id its mail goes out in. I18N_MailCharsetFor masks off 0x800
// before it compares, so keys are stored without that bit. LoadOverrides rewrites `mail` and
// leaves the keys alone.
struct MailPair {
  int16_t charset, mail;
};

// Scanned from the top until the row whose charset is 0. An id with no row maps to itself. Both
// 260 and 261 give 515, so two Japanese charsets share one mail charset. The array is writable
// because the preferences patch it, inside the once-guard and ahead of the first lookup.
MailPair gMail[] = {
    {1, 1},   {2, 2},   {515, 515}, {260, 515}, {261, 515}, {1292, 1292}, {264, 264}, {263, 263}, {265, 263}, {6, 2},
    {10, 10}, {11, 10}, {44, 10},   {16, 39},   {39, 39},   {40, 39},     {41, 39},   {61, 39},   {18, 18},   {43, 18},
    {42, 18}, {15, 15}, {64, 15},   {20, 20},   {46, 20},   {290, 290},   {547, 547}, {800, 547}, {819, 547}, {0, 0},
};

// Guards the single run of LoadOverrides. A mail charset preference changed after the first lookup
// has no effect on gMail.
std::once_flag gOverrides;
std::atomic<bool> gSendMode{false};

// A null name must give CS_UNKNOWN here. I18N_CharsetIDFromName answers 0 for null, which would
// pass for a real charset in an override.
int KnownName(const char* name) {
  if (!name || std::strlen(name) > 40) return CS_UNKNOWN;
  return I18N_CharsetIDFromName(name);
}

// The Cyrillic preference is applied first and the numbered ones after it in rising order, so for
// the same row a later one wins.
void LoadOverrides() {
  if (char* cyr = I18N_PrefString("intl.mailcharset.cyrillic")) {
    const int id = KnownName(cyr);
    // An unknown name leaves these rows as they are. Row 61 also maps to 39 but is not in this
    // group, so it keeps its target.
    if (id != CS_UNKNOWN)
      for (MailPair& p : gMail)
        if (p.charset == 39 || p.charset == 16 || p.charset == 40 || p.charset == 41) p.mail = static_cast<int16_t>(id);
    std::free(cyr);
  }
  for (int n = 1; n <= 10; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "intl.mailcharset.override_%d", n);
    char* v = I18N_PrefString(name);
    if (!v) continue;
    char* comma = std::strchr(v, ',');
    // The value has the form "from,to". A value without a comma is passed over.
    if (comma) {
      *comma = 0;
      // Blanks count in a name lookup, so those after the comma are skipped. Blanks before the
      // comma stay part of the first name.
      const char* rest = comma + 1;
      while (*rest && std::isspace(static_cast<unsigned char>(*rest))) ++rest;
      const int from = KnownName(v), to = KnownName(rest);
      // Both names must be known. A source charset without a row in gMail gets none added, so such
      // an override changes nothing.
      if (from != CS_UNKNOWN && to != CS_UNKNOWN)
        for (MailPair& p : gMail)
          if (p.charset == from) p.mail = static_cast<int16_t>(to);
    }
    std::free(v);
  }
}

// The one place where gSendMode counts. Send mode adds the handling of id 0 and the fixed EUC-KR
// answer of I18N_SendCharsetFor.
int MailLookup(int id) { return gSendMode.load() ? I18N_SendCharsetFor(id) : I18N_MailCharsetFor(id); }

bool HasHighBit(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) >= 0x80) return true;
  return false;
}

// A cheap hint that does not check that the marks belong together. DecodeWords does the real
// parsing and may still decode nothing.
bool HasEncodedWord(const char* s) {
  return std::strstr(s, "=?") &&
         (std::strstr(s, "?q?") || std::strstr(s, "?Q?") || std::strstr(s, "?b?") || std::strstr(s, "?B?"));
}

// Turns a string into a malloc'ed one that a caller can release with free. Null when memory runs
// out.
char* Dup(const std::string& s) {
  char* r = static_cast<char*>(std::malloc(s.size() + 1));
  if (r) std::memcpy(r, s.c_str(), s.size() + 1);
  return r;
}

// Every CR and LF goes together with the white space after it.
void Unfold(std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // The white space is dropped and not replaced by a blank: "a\r\n\tb" becomes "ab".
    if (s[i] == '\r' || s[i] == '\n') {
      ++i;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
      continue;
    }
    out += s[i++];
  }
  s.swap(out);
}

// Converts text from one charset to another with a fresh converter: the
// converted text, or null when the pair has no routine or the routine failed.
char* ConvertText(int from, int to, const char* text) {
  CharsetConverter* c = I18N_MakeConverter();
  if (!c) return nullptr;
  char* result = nullptr;
  if (I18N_SetupConverter(from, to, c)) {
    char* copy = strdup(text);
    if (copy) {
      unsigned char* r =
          I18N_RunConverter(c, reinterpret_cast<unsigned char*>(copy), static_cast<int32_t>(std::strlen(copy)));
      // The converter may hand back the buffer it was given or another one. The copy is freed
      // unless it is the result, so exactly one buffer reaches the caller, and none when the run
      // failed.
      if (r != reinterpret_cast<unsigned char*>(copy)) std::free(copy);
      result = reinterpret_cast<char*>(r);
    }
  }
  I18N_DisposeConverter(c);
  return result;
}

int Hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the body of a Q word: '_' is a blank, "=XX" a byte, and '=' before a line end vanishes
// together with it. "a=E9_b" gives the bytes 61 E9 20 62. Malformed escapes are copied as they
// stand.
std::string DecodeQ(const char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n;) {
    if (s[i] == '_') {
      out += ' ', ++i;
    } else if (s[i] != '=') {
      out += s[i++];
    } else if (n - i < 3) {
      // Fewer than three bytes remain, so they are copied raw. This also keeps the reads of s[i +
      // 1] and s[i + 2] in the branches below inside the n bytes.
      out.append(s + i, n - i);
      break;
    } else if (s[i + 1] == '\r' && s[i + 2] == '\n') {
      i += 3;
    } else if (s[i + 1] == '\n') {
      i += 2;
    } else if (Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 3;
    } else {
      out.append(s + i, 3);
      i += 3;
    }
  }
  return out;
}

// Decodes the encoded words of text; false when none was decoded or memory
// ran out.
bool DecodeWords(const char* text, int target, bool keep, std::string* out) {
  // `rest` marks the first byte not yet copied to the output. Each way out of the loop leaves it
  // where the undecoded tail begins, and the last append copies that tail.
  bool decoded = false;
  const char* rest = text;
  for (const char* p; (p = std::strstr(rest, "=?"));) {
    out->append(rest, p - rest);
    const char* name = p + 2;
    const char* q = std::strchr(name, '?');
    // strchr also finds the NUL that ends its set, so q[1] needs its own test against NUL. Without
    // it, text ending at the '?' would have q[2] read beyond its end.
    if (!q || !std::strchr("BbQq", q[1]) || !q[1] || q[2] != '?') {
      // A malformed word ends the decoding: everything from its "=?" on is copied unchanged, later
      // words included.
      rest = p;
      break;
    }
    std::string cname(name, q - name);
    int cs = I18N_CharsetIDFromName(cname.c_str());
    if (cs == CS_UNKNOWN) cs = cs::DocCharsetOf(nullptr);
    const char* body = q + 3;
    // The search starts behind the third '?'. A Q body that begins with '=' would otherwise form a
    // false "?=" with that '?'.
    const char* end = std::strstr(body, "?=");
    const char* after = end ? end + 2 : body + std::strlen(body);
    // Without a closing mark the body runs to the end of the text.
    if (!end) end = after;
    std::string bytes;
    if (q[1] == 'Q' || q[1] == 'q') {
      bytes = DecodeQ(body, end - body);
    } else {
      std::string group(body, end - body);
      char* d = I18N_DecodeBase64(group.c_str());
      if (!d) {
        rest = p;
        break;
      }
      bytes = d;  // padding decodes to NUL bytes, which end the text
      std::free(d);
    }
    // 0xF7FF removes the detection bit, so a charset with and without CS_AUTO counts as the same
    // and needs no conversion. With `keep` the bytes stay in the charset the word names.
    if (!keep && (cs & 0xF7FF) != (target & 0xF7FF)) {
      unsigned char* conv = nullptr;
      const int32_t n = I18N_ConvertCopy(cs, target, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int32_t>(bytes.size()), &conv);
      // When no converted buffer comes back, the decoded bytes go into the output as they are.
      if (conv) {
        bytes.assign(reinterpret_cast<char*>(conv), n);
        std::free(conv);
      }
    }
    out->append(bytes);
    decoded = true;
    rest = after;
  }
  out->append(rest);
  return decoded;
}

// The characters at which EncodeIntoWords cuts its tokens. Bytes from 0x80 up are not among them.
bool IsSeparator(unsigned char c) {
  return c < 0x20 || c == ' ' || c == '"' || c == '(' || c == ')' || c == ',' || c == ':' || c == '\\';
}

// An RFC 822 phrase without its enclosing quotes and backslash escapes.
std::string UnquotePhrase(int charset, const char* text) {
  // Text without a leading quote is returned whole. Otherwise a backslash or quote is skipped and
  // the character after it taken literally: "a\"b" in its quotes gives a"b, and the closing quote
  // meets the NUL and ends the loop.
  if (text[0] != '"') return text;
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 1; s[i];) {
    if (s[i] == '\\' || s[i] == '"') {
      ++i;
      if (!s[i]) break;
    }
    // Whole characters are copied, because the second byte of a Shift_JIS character can equal a
    // backslash and must not be read as an escape.
    const int n = I18N_CharByteLen(charset, reinterpret_cast<const char*>(s + i));
    out.append(reinterpret_cast<const char*>(s + i), n ? n : 1);
    i += n ? n : 1;
  }
  return out;
}

// Everything but ASCII letters and digits is escaped, so a blank becomes =20 and the byte 0xE9
// becomes =E9. The 0x80 test keeps the result independent of what the locale calls a letter.
std::string EncodeQ(const std::string& raw) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : raw) {
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Converts `n` bytes of `text` through the converter (a copy; pending bytes
// cleared first): the converted bytes, false on failure.
bool ConvertPiece(CharsetConverter* conv, const char* text, size_t n, std::string* out) {
  std::string copy(text, n);
  conv->pending[0] = 0;
  unsigned char* r = I18N_RunConverter(conv, reinterpret_cast<unsigned char*>(copy.data()), static_cast<int32_t>(n));
  if (!r) return false;
  out->assign(reinterpret_cast<char*>(r), conv->outputLength);
  // The result may lie in the string's own buffer, which the string releases itself. The bytes are
  // taken over before either buffer goes away.
  if (r != reinterpret_cast<unsigned char*>(copy.data())) std::free(r);
  return true;
}

// Cuts the text into tokens at separators. Tokens of plain ASCII are copied, those with 8-bit
// bytes become encoded words. `count` follows the columns used on the current line, and a fold
// resets it. On false, `out` holds a partial result to be thrown away.
bool EncodeIntoWords(int a, const char* input, CharsetConverter* conv, int column, std::string* out) {
  const std::string text = UnquotePhrase(a, input);
  char name[64];
  I18N_CharsetNameInto(I18N_HeaderMailCharsetFor(a), name);
  const int L = static_cast<int>(std::strlen(name));
  // The family bit of the source charset picks the encoding: 260 is 0x104 and gives base64, while
  // Latin-1, id 2, gives Q.
  const bool b64 = a & 0x100;
  const char* s = text.c_str();
  const size_t len = text.size();
  int count = 0;
  bool prevSplit = false;
  auto fold = [&] {
    *out += "\r\n\t";
    count = 0;
  };
  size_t i = 0;
  while (i < len) {
    // Cut the next token and set its separator aside.
    size_t start = i, end;
    int sep = -1;
    bool high = false;
    // A column above 120 turns tokenizing off: all the text that is left becomes one token with no
    // separator.
    if (column > 120) {
      end = len;
      for (size_t k = start; k < len; ++k) high |= static_cast<unsigned char>(s[k]) >= 0x80;
      i = len;
    } else if (IsSeparator(s[i])) {
      end = i;
      while (end < len && IsSeparator(s[end])) ++end;
      // Of a run of separators the last is set aside and the others form the token: ": " gives the
      // token ":" and the separator ' '. A lone separator gives an empty token.
      sep = static_cast<unsigned char>(s[end - 1]);
      i = end;
      --end;
    } else {
      end = i;
      for (;;) {
        while (end < len && !IsSeparator(s[end])) {
          high |= static_cast<unsigned char>(s[end]) >= 0x80;
          // Stepping by characters keeps a second byte that equals a separator from cutting a
          // character in two.
          const int n = I18N_CharByteLen(a, s + end);
          end += n ? n : 1;
        }
        // Blank-separated words that also hold 8-bit bytes join the token.
        if (!(high && end < len && s[end] == ' ')) break;
        // If the word behind the blank holds 8-bit bytes too, both share one encoded word and the
        // blank is encoded with them. The outer loop then reads that word by characters.
        size_t w = end + 1, we = w;
        bool wHigh = false;
        while (we < len && !IsSeparator(s[we])) wHigh |= static_cast<unsigned char>(s[we++]) >= 0x80;
        if (!wHigh || we == w) break;
        end = w;
      }
      i = end;
      if (end > len) end = i = len;
      if (i < len) sep = static_cast<unsigned char>(s[i++]);
    }
    std::string token(s + start, end - start);
    if (!high) {
      std::string clean;
      for (char ch : token)
        if (ch != '\t' && ch != '\r' && ch != '\n') clean += ch;
      // The token moves to a new line only when more than ten columns are in use, so a token
      // longer than a line does not leave a nearly empty line before it.
      if (count > 10 && count + static_cast<int>(clean.size()) > column) fold();
      *out += clean;
      count += static_cast<int>(clean.size()) + 1;
      prevSplit = false;
    } else {
      std::string raw;
      size_t used = token.size();
      if (conv && conv->routine) {
        // A piece starts on a new line when fewer than 30 columns are left. The rest of a split
        // token must do so as well, since adjacent encoded words need white space between them.
        if (column - count < 30 || prevSplit) fold();
        // The most bytes a converted piece may have, allowing for base64 turning three bytes into
        // four. With column 72, count 0 and a name of 11 letters it is (3 * 60 - 18) / 4 = 40,
        // which encodes to 56 columns.
        const int t = (3 * (column - count - L - 1) - 18) / 4;
        size_t limit = token.size();
        for (;;) {
          if (limit < 2) return false;
          // Cut at a character boundary at or below the limit.
          size_t cut = 0;
          while (cut < token.size()) {
            const int n = I18N_CharByteLen(a, token.c_str() + cut);
            if (cut + (n ? n : 1) > limit) break;
            cut += n ? n : 1;
          }
          if (cut == 0) return false;
          if (!ConvertPiece(conv, token.data(), cut, &raw)) return false;
          // An empty result is accepted at once. It also must not reach the division by raw.size()
          // below.
          if (static_cast<int>(raw.size()) <= t || raw.empty()) {
            used = cut;
            break;
          }
          // Shrinks the cut in proportion to the overshoot: 60 bytes that convert to 80 with room
          // for 40 are tried again at 30. Falling back to cut - 1 makes each round smaller, so the
          // loop ends.
          const size_t next = static_cast<size_t>(static_cast<double>(cut) * t / raw.size());
          limit = next < cut ? next : cut - 1;
        }
      } else {
        raw = token;
      }
      const std::string enc = b64 ? [&] {
        char* e = I18N_EncodeBase64(raw.data(), raw.size());
        std::string r = e ? e : "";
        std::free(e);
        return r;
      }()
                                  : EncodeQ(raw);
      if (count > 10 && count + static_cast<int>(enc.size()) + L + 5 > column) fold();
      *out += "=?";
      *out += name;
      *out += b64 ? "?B?" : "?Q?";
      *out += enc;
      *out += "?=";
      count += static_cast<int>(enc.size()) + L + 6;
      prevSplit = used < token.size();
      if (prevSplit) {
        // The rest is the next token; its separator goes back in place.
        i = start + used;
        continue;
      }
    }
    // Tabs and line ends from the input are not written, since the line breaks are set anew here.
    // A value of -1 means that no separator followed.
    if (sep >= 0 && sep != '\t' && sep != '\r' && sep != '\n') *out += static_cast<char>(sep);
  }
  return true;
}

// -1 until the preference is first read, then 0 or 1.
std::atomic<int> gHankaku{-1};

int HankakuChanged(const char*, void*) {
  gHankaku = I18N_PrefBool("mailnews.send_hankaku_kana", false) ? 1 : 0;
  return 0;
}

}  // namespace

// The detection bit is masked off first, so 260 and 260 | 0x800 find the same row. The first call
// loads the overrides, and the rows are not written after that.
int I18N_MailCharsetFor(int id) {
  std::call_once(gOverrides, LoadOverrides);
  const int masked = id & 0xF7FF;
  for (const MailPair& p : gMail) {
    if (!p.charset) break;
    if (p.charset == masked) return p.mail;
  }
  return masked;
}

int I18N_HeaderMailCharsetFor(int id) { return I18N_MailCharsetFor(id); }

int I18N_SendCharsetFor(int id) {
  if ((id & 0xFFFF) == 0) id = cs::DocCharsetOf(nullptr);
  // Answered ahead of the table, so an override of the EUC-KR row does not reach text that is
  // being sent.
  if ((id & 0xF7FF) == CS_EUCKR) return CS_EUCKR;
  return I18N_MailCharsetFor(id);
}

void I18N_SetSendCharsetMode(bool on) { gSendMode = on; }

bool I18N_SendHankakuKana() {
  int v = gHankaku.load();
  if (v < 0) {
    v = I18N_PrefBool("mailnews.send_hankaku_kana", false) ? 1 : 0;
    int expected = -1;
    // Several threads may read the preference at the same time, but only the one that replaces the
    // -1 registers the watcher. The value is then loaded again, as another thread or the watcher
    // may have set it.
    if (gHankaku.compare_exchange_strong(expected, v))
      I18N_PrefWatch("mailnews.send_hankaku_kana", HankakuChanged, nullptr);
    v = gHankaku.load();
  }
  return v == 1;
}

int I18N_MessageCharsetOf(ViewContext* context) {
  int r;
  if (context && context->charset.docCharset) {
    r = I18N_MailCharsetFor(context->charset.docCharset);
  } else {
    r = I18N_MailCharsetFor(cs::DocCharsetOf(context));
    // Without a document charset of its own, a context outside types 1 to 4 gets the plain id,
    // with no request for detection.
    if (!context || context->type < 1 || context->type > 4) return r;
  }
  if (r == CS_SJIS || r == CS_EUCJP || r == CS_JIS || r == 525 || r == CS_EUCKR) r |= CS_AUTO;
  return r;
}

namespace {

// Runs when the converter reports a charset. The closure is the context handed to setNotify, which
// may be null, and then nothing is stored.
int StoreReported(void* closure, CharsetConverter* conv, int16_t charset) {
  auto* context = static_cast<ViewContext*>(closure);
  if (context) {
    context->charset.docCharset = charset;
    context->charset.displayCharset = conv->toCharset;
  }
  return charset;
}

}  // namespace

unsigned char* I18N_ConvertMessageText(ViewContext* context, unsigned char* text, int32_t length) {
  CharsetConverter* c = I18N_MakeConverter();
  if (!c) return nullptr;
  // Set before the setup and the run, so that a charset reported in either one reaches the
  // context.
  c->ops->setNotify(c, StoreReported, context);
  unsigned char* out = nullptr;
  if (I18N_SetupConverter(I18N_MessageCharsetOf(context), 0, c)) {
    out = I18N_RunConverter(c, text, length);
    // A result in the caller's own buffer is returned as null, so a non-null return is a separate
    // buffer that the caller can free.
    if (out == text) out = nullptr;
  }
  I18N_DisposeConverter(c);
  return out;
}

// The source charset comes from a meta tag if `sniff` finds one, else from the context, refined by
// detection for Japanese and Korean. The target follows from the source through MailLookup.
CharsetConverter* I18N_OutgoingConverterFor(ViewContext* context, bool sniff, const unsigned char* text,
                                            int32_t length) {
  int source = sniff ? I18N_SniffMetaCharset(text, length) : 0;
  int target = 0;
  if (!source) {
    source = context && context->charset.docCharset ? context->charset.docCharset : cs::DocCharsetOf(context);
    const int masked = source & 0xF7FF;
    const int deflt = cs::DocCharsetOf(context) & 0xF7FF;
    if (masked == CS_SJIS || masked == CS_EUCJP || masked == CS_JIS) {
      const int found = I18N_DetectJapaneseCharset(deflt, text, length);
      // Detection answers of 0 and 1 name no multibyte charset, so the context's own charset
      // stands.
      source = found > 1 ? found : masked;
    } else if (masked == 525 || masked == CS_EUCKR) {
      const int found = I18N_DetectKoreanCharset(deflt, text, length);
      source = found > 1 ? found : masked;
    } else if (!sniff) {
      // The target has to be taken from the document's charset before `source` is replaced by the
      // window's charset.
      target = MailLookup(source);
      source = I18N_WindowCharsetOrDefault(context);
    }
  }
  if (!target) target = MailLookup(source);
  CharsetConverter* c = I18N_MakeConverter();
  if (!c) return nullptr;
  I18N_SetupConverter(source, target, c);
  if (target == CS_JIS && I18N_SendHankakuKana()) I18N_SetHankakuBit(c, true);
  // The setup's return value is not looked at. A converter without a routine has nothing to do, so
  // it is released and the caller gets null.
  if (c->routine) return c;
  I18N_DisposeConverter(c);
  return nullptr;
}

// Tries the forms in turn: raw 8-bit text, "~{" shifts, 7-bit Unicode text, escape sequences, and
// last the encoded words. With `keep` only the last step runs. A non-null result belongs to the
// caller.
char* I18N_DecodeHeaderText(const char* text, int charset, bool keep) {
  if (!text || !*text) return nullptr;
  // Worked out before charset 0 is replaced by the window's default, so for charset 0 `m` stays 0
  // and the escape sequence step below does not apply.
  const int m = charset ? I18N_MailCharsetFor(charset) : 0;
  if (!charset) charset = I18N_WindowCharsetOrDefault(nullptr);
  std::string out;
  if (!keep) {
    // Text with 8-bit bytes is converted as a whole and not searched for encoded words.
    if (HasHighBit(text)) return ConvertText((charset & 0xF7FF) == CS_UTF8 ? CS_UTF8 : m, charset, text);
    const bool words = HasEncodedWord(text);
    // "~{" switches to two-byte characters in HZ text, so these bytes need rewriting although
    // source and target are the same id.
    if ((charset & 0xF7FF) == 264 && std::strstr(text, "~{")) return ConvertText(264, 264, text);
    if ((charset & 0xF7FF) == CS_UTF8 && !words) return ConvertText(547, CS_UTF8, text);
    if ((m & CS_STATEFUL) && std::strchr(text, 0x1B) && !words) return ConvertText(m, charset, text);
  }
  if (!DecodeWords(text, charset, keep, &out)) return nullptr;
  Unfold(out);
  return Dup(out);
}

char* I18N_DecodeHeaderForDisplay(const char* text, int charset, bool keep) {
  return I18N_DecodeHeaderText(text, charset, keep);
}

// Pure ASCII text is just wrapped. Text with 8-bit bytes is either converted and wrapped as it is
// or written as encoded words, depending on `force` and the mail charset. Null tells the caller to
// keep its own text.
char* I18N_EncodeHeaderWordsAt(const char* text, int a, bool force, int column) {
  if (!text) return nullptr;
  std::string work = text;
  if ((a & 0xF7FF) == CS_UTF8 || (a & 0xF7FF) == 547) {
    // For these two targets the input arrives in the locale's charset and goes through UTF-8. A
    // failed conversion leaves the text as it was.
    if (char* u = ConvertText(I18N_LocaleCharset(2), CS_UTF8, work.c_str())) {
      work = u;
      std::free(u);
    }
    if ((a & 0xF7FF) == 547)
      if (char* u7 = ConvertText(CS_UTF8, 547, work.c_str())) {
        work = u7;
        std::free(u7);
      }
  }
  if (!a) a = I18N_WindowCharsetOrDefault(nullptr);
  const int m = I18N_HeaderMailCharsetFor(a);
  if (!HasHighBit(work.c_str())) return XP_WrapTextEx(static_cast<uint16_t>(m), work.c_str(), column, false, " ", true);
  CharsetConverter* conv = nullptr;
  if (m != (a & 0xF7FF)) {
    conv = I18N_MakeConverter();
    if (!conv) return nullptr;
    I18N_SetupConverter(a, m, conv);
    if (m == CS_JIS && I18N_SendHankakuKana()) I18N_SetHankakuBit(conv, true);
  }
  char* result = nullptr;
  // Raw 8-bit output is allowed only when it is not forced into words and the mail charset has no
  // shift states. If no conversion is needed here, the result stays null.
  if (!force && !(m & CS_STATEFUL)) {
    if (conv && conv->routine) {
      std::string converted;
      if (ConvertPiece(conv, work.data(), work.size(), &converted))
        result = XP_WrapTextEx(static_cast<uint16_t>(m), converted.c_str(), column, false, " ", true);
    }
  } else {
    std::string out;
    if (EncodeIntoWords(a, work.c_str(), conv, column, &out) && out != text) result = Dup(out);
  }
  I18N_DisposeConverter(conv);
  return result;
}

char* I18N_EncodeHeaderWords(const char* text, int charset, bool force) {
  return I18N_EncodeHeaderWordsAt(text, charset, force, 72);
}

char* I18N_EncodeMailHeader(const char* text, int charset, bool force) {
  return I18N_EncodeHeaderWordsAt(text, charset, force, 72);
}

// Converts the text to the charset it would be sent in, drops an escape sequence at each end and
// puts a backslash before every byte that is not an ASCII letter or digit: "a.b" becomes "a\.b".
char* I18N_NewsSearchPattern(int charset, const char* text) {
  if (!text) return nullptr;
  std::string s = text;
  unsigned char* conv = nullptr;
  const int32_t n =
      I18N_ConvertCopy(charset, I18N_SendCharsetFor(charset), reinterpret_cast<const unsigned char*>(text),
                       static_cast<int32_t>(s.size()), &conv);
  if (conv) {
    s.assign(reinterpret_cast<char*>(conv), n);
    std::free(conv);
  }
  // Length of the escape sequence at `at`: four bytes for ESC $ ( D, otherwise three or what is
  // left of the text, and 0 when no ESC stands there.
  auto escapeLen = [&](size_t at) -> size_t {
    if (at >= s.size() || s[at] != 0x1B) return 0;
    if (s.compare(at, 4, "\x1B$(D") == 0) return 4;
    return at + 3 <= s.size() ? 3 : s.size() - at;
  };
  if (size_t e = escapeLen(0)) s.erase(0, e);
  // A closing sequence has at most four bytes, so the last four positions are enough. It must
  // reach exactly to the end, or it is left in place.
  for (size_t k = s.size() >= 4 ? s.size() - 4 : 0; k < s.size(); ++k)
    if (s[k] == 0x1B && escapeLen(k) == s.size() - k) {
      s.erase(k);
      break;
    }
  std::string out;
  for (char ch : s) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) || static_cast<unsigned char>(ch) >= 0x80) out += '\\';
    out += ch;
  }
  return Dup(out);
}

// An empty pattern is found in any header, even a null one, because it is tested first.
int I18N_HeaderContains(int charset, bool ignoreCase, const char* header, const char* pattern) {
  if (!pattern || !*pattern) return 1;
  if (!header || !*header) return 0;
  char* decoded = I18N_DecodeHeaderForDisplay(header, charset, false);
  const char* text = decoded ? decoded : header;
  int found;
  // Byte search is enough when both sides are ASCII. Otherwise the search goes by characters, so
  // that a match cannot start inside one.
  if (!HasHighBit(text) && !HasHighBit(pattern))
    found = (ignoreCase ? XP_StrCaseStr(text, pattern) : std::strstr(text, pattern)) != nullptr;
  else
    found =
        (ignoreCase ? I18N_FindTextFolded(charset, text, pattern) : I18N_FindText(charset, text, pattern)) != nullptr;
  std::free(decoded);
  return found;
}
