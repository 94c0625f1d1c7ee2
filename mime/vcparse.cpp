// The vCard reader. Line ends are normalised to one line feed as they are
// read. Outside values the lexer gives names and punctuation; after a
// property's ":" it reads values, plain, quoted-printable or Base64 as the
// property's parameters asked. The parser is recursive over objects and
// items; a bad item is reported once and skipped up to the next property
// name or the object's end. Depth is bounded as a 50-state parser stack
// bounds it: a card takes 7 states and one per property line, and each
// earlier top-level object of the text keeps 2.
#include "mime/vcparse.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mime/vobject.h"
#include "runtime/xp_file.h"

namespace {

enum Mode : int { kModeCard = 1, kModeEvent = 3, kModeTodo = 4, kModeValue = 5, kModeBase64 = 6, kModeQuoted = 7 };

enum Tok {
  kEnd,
  kColon,
  kSemicolon,
  kEquals,
  kWord,
  kValue,
  kLineEnd,
  kBeginCard,
  kEndCard,
  kBeginCal,
  kEndCal,
  kBeginEvent,
  kEndEvent,
  kBeginTodo,
  kEndTodo,
};

constexpr int kMaxModes = 9;
constexpr int kMaxStates = 50;

void (*gHandler)(const char*) = nullptr;

struct Parse {
  const char* text = nullptr;
  int32_t length = 0;
  int32_t at = 0;
  FILE* file = nullptr;
  std::vector<int> back;  // pushed-back characters, last read first
  int line = 1;
  std::vector<int> modes;
  std::string word;         // text of the last WORD or VALUE
  bool hasValue = false;    // the VALUE carries text (Base64 ones do not)
  bool afterColon = false;  // the next value is the first of its property
  VCardNode* result = nullptr;
  VCardNode* property = nullptr;
  const char* const* fields = nullptr;  // pending structured fields
  int completed = 0;                    // finished top-level objects
  int lines = 0;                        // items of the open top-level object
  bool failed = false;
  int quiet = 0;  // tokens still to accept before another error is told
};

Parse* P = nullptr;

void Report(const char* message) {
  if (!gHandler) return;
  std::string m = std::string(message) + " at line " + std::to_string(P->line);
  gHandler(m.c_str());
}

int RawGet() {
  if (P->file) {
    const int c = std::fgetc(P->file);
    return c == EOF ? -1 : c;
  }
  if (P->at >= P->length) return -1;
  return static_cast<unsigned char>(P->text[P->at++]);
}

void RawUnget(int c) {
  if (c < 0) return;
  if (P->file) std::ungetc(c, P->file);
  else --P->at;
}

int Get() {
  if (!P->back.empty()) {
    const int c = P->back.back();
    P->back.pop_back();
    return c;
  }
  int c = RawGet();
  if (c == '\r') {
    const int d = RawGet();
    if (d != '\n') RawUnget(d);
    return '\n';
  }
  if (c == '\n') {
    const int d = RawGet();
    if (d != '\r') RawUnget(d);
  }
  return c;
}

void Unget(int c) {
  if (c >= 0) P->back.push_back(c);
}

int Peek() {
  const int c = Get();
  Unget(c);
  return c;
}

bool Blank(int c) { return c == ' ' || c == '\t'; }

void PushMode(int mode) {
  if (static_cast<int>(P->modes.size()) >= kMaxModes) {
    Report("lexical context stack overflow");
    return;
  }
  P->modes.push_back(mode);
}

void PopMode() {
  if (!P->modes.empty()) P->modes.pop_back();
}

bool ModeOnStack(int mode) {
  for (int m : P->modes)
    if (m == mode) return true;
  return false;
}

bool InValueMode() { return !P->modes.empty() && P->modes.back() == kModeValue; }

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Tok LexBeginEnd(bool begin) {
  int c;
  do c = Get();
  while (Blank(c));
  if (c != ':') {
    Unget(c);
    return kWord;
  }
  do c = Get();
  while (Blank(c));
  std::string name;
  while (c >= 0 && std::isalnum(c) && name.size() < 32) {
    name += static_cast<char>(c);
    c = Get();
  }
  if (name.size() >= 32) return kEnd;
  struct Kind {
    const char* name;
    Tok begin, end;
  };
  static const Kind kKinds[] = {{"vcard", kBeginCard, kEndCard},
                                {"vcalendar", kBeginCal, kEndCal},
                                {"vevent", kBeginEvent, kEndEvent},
                                {"vtodo", kBeginTodo, kEndTodo}};
  for (const Kind& k : kKinds)
    if (strcasecmp(name.c_str(), k.name) == 0) {
      Unget(c);
      return begin ? k.begin : k.end;
    }
  // Any other name: an ordinary property called BEGIN or END.
  Unget(c);
  for (size_t i = name.size(); i-- > 0;) Unget(static_cast<unsigned char>(name[i]));
  Unget(':');
  return kWord;
}

Tok LexName() {
  for (;;) {
    const int c = Get();
    if (Blank(c)) continue;
    if (c == '\n') {
      ++P->line;
      continue;
    }
    if (c == ':') {
      P->afterColon = true;
      return kColon;
    }
    if (c == ';') return kSemicolon;
    if (c == '=') return kEquals;
    if (c < 0 || !std::isalpha(c)) return kEnd;
    P->word.assign(1, static_cast<char>(c));
    int d;
    while ((d = Get()) >= 0 && !Blank(d) && d != '\n' && d != ';' && d != ':' && d != '=')
      P->word += static_cast<char>(d);
    Unget(d);
    if (strcasecmp(P->word.c_str(), "BEGIN") == 0) return LexBeginEnd(true);
    if (strcasecmp(P->word.c_str(), "END") == 0) return LexBeginEnd(false);
    return kWord;
  }
}

Tok LexBase64() {
  std::vector<unsigned char> bytes;
  bytes.reserve(1024);
  uint32_t quad = 0;
  int have = 0, pads = 0;
  for (;;) {
    int c = Get();
    if (Blank(c)) continue;
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') {
      v = 0;
      ++pads;
    }
    if (v >= 0) {
      quad = (quad << 6) | static_cast<uint32_t>(v);
      if (++have == 4) {
        const unsigned char three[3] = {static_cast<unsigned char>(quad >> 16), static_cast<unsigned char>(quad >> 8),
                                        static_cast<unsigned char>(quad)};
        const int keep = 3 - (pads > 3 ? 3 : pads);
        bytes.insert(bytes.end(), three, three + keep);
        quad = 0;
        have = 0;
      }
      continue;
    }
    if (c == '\n') {
      ++P->line;
      if (Peek() == '\n') break;  // an empty line ends the block
      continue;
    }
    // Anything else spoils the block: skip to the next empty line.
    bytes.clear();
    if (c >= 0) {
      int prev = c;
      while ((c = Get()) >= 0) {
        if (c == '\n') {
          ++P->line;
          if (prev == '\n') {
            Unget(c);
            break;
          }
        }
        prev = c;
      }
    }
    P->hasValue = false;
    return kValue;
  }
  if (P->property) {
    void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
    if (copy) std::memcpy(copy, bytes.data(), bytes.size());
    else if (!bytes.empty()) Report("out of memory while processing BASE64 data\n");
    VCARD_TakeRawBytes(P->property, copy, copy ? static_cast<int32_t>(bytes.size()) : 0);
  }
  P->hasValue = false;
  return kValue;
}

Tok LexQuoted() {
  P->word.clear();
  for (;;) {
    int c = Get();
    if (c < 0 || c == '\n' || c == ';') {
      Unget(c);
      break;
    }
    if (c != '=') {
      P->word += static_cast<char>(c);
      continue;
    }
    const int a = Get();
    if (a == '\n') {
      // A soft line break; a continuation tab and its blanks go with it.
      ++P->line;
      if (Peek() == '\t') {
        int b;
        while (Blank(b = Get())) {
        }
        Unget(b);
      }
      continue;
    }
    const int b = HexDigit(a) >= 0 ? Get() : -2;
    if (HexDigit(a) >= 0 && HexDigit(b) >= 0) {
      P->word += static_cast<char>(HexDigit(a) * 16 + HexDigit(b));
      continue;
    }
    P->word += '=';
    if (b != -2) Unget(b);
    Unget(a);
  }
  P->hasValue = true;
  return kValue;
}

Tok LexPlain() {
  int c;
  do c = Get();
  while (Blank(c));
  P->word.clear();
  for (;;) {
    if (c < 0) return kEnd;  // a value cut by the end of input is dropped
    if (c == ';') {
      Unget(c);
      break;
    }
    if (c == '\n') {
      const int next = Peek();
      if (Blank(next)) {
        Get();
        ++P->line;
        P->word += ' ';
        c = Get();
        continue;
      }
      Unget(c);
      break;
    }
    P->word += static_cast<char>(c);
    c = Get();
  }
  P->hasValue = true;
  return kValue;
}

Tok LexValue() {
  // Base64 data starts on the line after the colon; any other value ends
  // with its line, so an empty one leaves the next property alone.
  if (P->afterColon && ModeOnStack(kModeBase64))
    while (Peek() == '\n') {
      Get();
      ++P->line;
    }
  P->afterColon = false;
  const int c = Get();
  if (c == ';') {
    int d;
    while (Blank(d = Get())) {
    }
    if (d == '\n' && Blank(Peek())) {
      ++P->line;
      while (Blank(d = Get())) {
      }
    }
    Unget(d);
    return kSemicolon;
  }
  if (c == '\n') {
    ++P->line;
    while (Peek() == '\n') {
      Get();
      ++P->line;
    }
    return kLineEnd;
  }
  Unget(c);
  if (ModeOnStack(kModeBase64)) return LexBase64();
  if (ModeOnStack(kModeQuoted)) return LexQuoted();
  return LexPlain();
}

Tok Next() {
  const Tok t = InValueMode() ? LexValue() : LexName();
  if (P->quiet > 0) --P->quiet;
  return t;
}

void SyntaxError() {
  if (P->quiet == 0) Report("syntax error");
  P->quiet = 3;
}

bool CountLine() {
  ++P->lines;
  if (2 * P->completed + 7 + P->lines > kMaxStates) {
    Report("yacc stack overflow");
    P->failed = true;
    return false;
  }
  return true;
}

// One value of the current property.
void TakeValue(bool present) {
  if (P->fields && *P->fields) {
    if (present && !P->word.empty()) VCARD_AddTextProp(P->property, *P->fields, P->word.c_str());
    ++P->fields;
    return;
  }
  if (!present || !P->hasValue || !P->property) return;
  if (uint32_t* wide = VCARD_WideFromText(P->word.c_str())) VCARD_TakeWideText(P->property, wide);
}

void AddParameter(const std::string& name, const std::string* value) {
  const char* canonical = VCARD_CanonicalName(name.c_str());
  VCardNode* p = VCARD_AddChild(P->property, canonical);
  VCARD_ReleaseName(canonical);
  if (value && p) {
    const char* v = VCARD_CanonicalName(value->c_str());
    VCARD_SetText(p, v);
    VCARD_ReleaseName(v);
  }
  const char* check = value ? value->c_str() : name.c_str();
  if (strcasecmp(name.c_str(), "base64") == 0 || strcasecmp(check, "base64") == 0) PushMode(kModeBase64);
  else if (strcasecmp(name.c_str(), "quoted-printable") == 0 || strcasecmp(check, "quoted-printable") == 0)
    PushMode(kModeQuoted);
}

// Skips what is left of a bad item: the modes it pushed go, tokens go up
// to the next property name or the end of an object.
Tok Recover(size_t modes) {
  SyntaxError();
  P->modes.resize(std::min(P->modes.size(), modes));
  P->property = nullptr;
  P->fields = nullptr;
  for (;;) {
    const Tok t = Next();
    if (t == kWord || t == kEnd || t >= kBeginCard) return t;
  }
}

// An item whose name was just read; the token after it, or kEnd with
// failed set.
Tok Item(VCardNode* object) {
  const size_t modes = P->modes.size();
  if (!CountLine()) return kEnd;
  P->property = VCARD_AddGroupedProp(object, P->word.c_str());
  const VCardPropRow* row = VCARD_FindPropRow(P->word.c_str());
  P->fields = row ? row->fields : nullptr;
  Tok t = Next();
  while (t == kSemicolon) {
    t = Next();
    if (t != kWord) return Recover(modes);
    const std::string name = P->word;
    t = Next();
    if (t == kEquals) {
      t = Next();
      if (t != kWord) return Recover(modes);
      const std::string value = P->word;
      AddParameter(name, &value);
      t = Next();
    } else {
      AddParameter(name, nullptr);
    }
  }
  if (t != kColon) return Recover(modes);
  PushMode(kModeValue);
  t = Next();
  for (;;) {
    if (t == kValue) {
      TakeValue(true);
      t = Next();
    } else {
      TakeValue(false);
    }
    if (t == kSemicolon) {
      t = Next();
      continue;
    }
    break;
  }
  if (t != kLineEnd) {
    if (t == kEnd) {
      P->failed = true;
      return kEnd;
    }
    return Recover(modes);
  }
  if (ModeOnStack(kModeBase64) || ModeOnStack(kModeQuoted)) PopMode();
  PopMode();
  P->property = nullptr;
  P->fields = nullptr;
  return Next();
}

Tok Object(VCardNode* parent, Tok begin, VCardNode** made);

// Items of an object up to its end token; the token after the end.
Tok Items(VCardNode* object, Tok endTok, bool calendar) {
  Tok t = Next();
  for (;;) {
    if (P->failed) return kEnd;
    if (t == endTok) return Next();
    if (t == kWord) {
      t = Item(object);
      continue;
    }
    if (calendar && (t == kBeginEvent || t == kBeginTodo)) {
      if (!CountLine()) return kEnd;
      t = Object(object, t, nullptr);
      continue;
    }
    if (t == kEnd) {
      P->failed = true;
      return kEnd;
    }
    t = Recover(P->modes.size());
  }
}

Tok Object(VCardNode* parent, Tok begin, VCardNode** made) {
  const char* name = begin == kBeginCard    ? "vcard"
                     : begin == kBeginCal   ? "vcalendar"
                     : begin == kBeginEvent ? "vevent"
                                            : "vtodo";
  const int mode = begin == kBeginCard    ? kModeCard
                   : begin == kBeginEvent ? kModeEvent
                   : begin == kBeginTodo  ? kModeTodo
                                          : 0;
  const Tok endTok = static_cast<Tok>(begin + 1);
  if (mode) PushMode(mode);
  VCardNode* object = parent ? VCARD_AddChild(parent, name) : VCARD_NewNode(name);
  if (made) *made = object;
  const Tok t = Items(object, endTok, begin == kBeginCal);
  if (mode && !P->failed) PopMode();
  return t;
}

VCardNode* Run(Parse& parse) {
  Parse* outer = P;
  P = &parse;
  Tok t = Next();
  while (!P->failed && (t == kBeginCard || t == kBeginCal)) {
    VCardNode* object = nullptr;
    P->lines = 0;
    t = Object(nullptr, t, &object);
    if (P->failed) {
      VCARD_FreeNode(object);
      break;
    }
    VCARD_AppendToList(&P->result, object);
    ++P->completed;
  }
  // A stray token outside every object cannot be recovered from.
  if (!P->failed && t != kEnd) {
    SyntaxError();
    P->failed = true;
  }
  VCardNode* result = P->result;
  if (P->failed) {
    VCARD_FreeList(result);
    result = nullptr;
  }
  P = outer;
  return result;
}

}  // namespace

VCardNode* VCARD_ParseMemory(const char* text, int32_t length) {
  if (!text || length <= 0) return nullptr;
  Parse parse;
  parse.text = text;
  parse.length = length;
  return Run(parse);
}

VCardNode* VCARD_ParseFile(FILE* file) {
  if (!file) return nullptr;
  const long start = std::ftell(file);
  Parse parse;
  parse.file = file;
  VCardNode* result = Run(parse);
  if (!result && start >= 0) std::fseek(file, start, SEEK_SET);
  return result;
}

VCardNode* VCARD_ParsePath(const char* path) {
  FILE* file = path ? XP_FileOpenByType(path, XPFile_VCard, "r") : nullptr;
  if (!file) {
    if (gHandler) {
      // The message area holds 80 bytes; a long path is cut to fit.
      std::string p = path ? path : "";
      const size_t room = 80 - sizeof("can't open file '' for reading\n");
      if (p.size() > room) p.resize(room);
      const std::string m = "can't open file '" + p + "' for reading\n";
      gHandler(m.c_str());
    }
    return nullptr;
  }
  VCardNode* result = VCARD_ParseFile(file);
  std::fclose(file);
  return result;
}

void VCARD_SetErrorHandler(void (*handler)(const char*)) { gHandler = handler; }
