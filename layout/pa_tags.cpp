// Tag table, tag records and attribute fetches. Tag names are looked up in a
// table sorted by lower-case name (binary search, so every listed name has
// exactly one slot); attributes are scanned from a record's text, which
// always ends with the tag's closing '>'.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "layout/pa_parse.h"

namespace {

// The position of a name is its P_ value, so "IMG" must stay at 14 and a new name must go in at
// the number of its constant. The names are upper case here and folded when the lookup table is
// built.
const char* const kTagNames[kParseTagTableSize] = {
    "",
    "TITLE",
    "ISINDEX",
    "BASE",
    "LINK",
    "H1",
    "H2",
    "H3",
    "H4",
    "H5",
    "H6",
    "A",
    "P",
    "ADDRESS",
    "IMG",
    "PLAINTEXT",
    "XMP",
    "PRE",
    "LISTING",
    "UL",
    "OL",
    "MENU",
    "DIR",
    "LI",
    "DL",
    "DT",
    "DD",
    "STRIKE",
    "TT",
    "B",
    "I",
    "EM",
    "STRONG",
    "CODE",
    "SAMP",
    "KBD",
    "VAR",
    "CITE",
    "BLOCKQUOTE",
    "FORM",
    "INPUT",
    "SELECT",
    "OPTION",
    "TEXTAREA",
    "HR",
    "BR",
    "WBR",
    "NOBR",
    "BASEFONT",
    "FONT",
    "BLINK",
    "IMAGE",
    "CENTER",
    "SUBDOC",
    "CELL",
    "TABLE",
    "CAPTION",
    "TR",
    "TH",
    "TD",
    "EMBED",
    "BODY",
    "META",
    "COLORMAP",
    "HYPE",
    "BIG",
    "SMALL",
    "SUP",
    "SUB",
    "FRAMESET",
    "FRAME",
    "NOFRAMES",
    "APPLET",
    "PARAM",
    "MAP",
    "AREA",
    "DIV",
    "KEYGEN",
    "SCRIPT",
    "NOSCRIPT",
    "NOEMBED",
    "HEAD",
    "HTML",
    "SERVER",
    "CERTIFICATE",
    "ILAYER",
    "S",
    "U",
    "SPACER",
    "MULTICOL",
    "ZQRX_CLOSE",
    "ZQRX_OPEN",
    "",
    "LAYER",
    "STYLE",
    "MQUOTE",
    "SPAN",
    "SPELL",
    "INLINEINPUT",
    "ZQRX_REBLOCK",
    "OBJECT",
    "ZQDT",
    "",
    "",
    "NOLAYER",
};

struct Slot {
  // Twelve characters and the NUL, the length of "ZQRX_REBLOCK". The constructor copies without a
  // bound, so a longer name needs this size raised, together with the limits in
  // PARSE_TagTypeOfName and PARSE_NewTagRecord.
  char name[13];  // lower case
  int8_t type;
};

struct SlotTable {
  Slot slots[kParseTagTableSize];
  int count = 0;
  SlotTable() {
    for (int t = 0; t < kParseTagTableSize; ++t) {
      const char* n = kTagNames[t];
      if (!*n) continue;
      Slot& s = slots[count++];
      size_t i = 0;
      // The product is 0x20 for A to Z and 0 otherwise: 'H' becomes 'h', while an '_' keeps its
      // value, which OR-ing 0x20 into it would change.
      for (; n[i]; ++i) s.name[i] = static_cast<char>(n[i] | 0x20 * (n[i] >= 'A' && n[i] <= 'Z'));
      s.name[i] = 0;
      s.type = static_cast<int8_t>(t);
    }
    // The lookup compares with strcmp as well; a different order here would make its binary search
    // miss names.
    std::sort(slots, slots + count, [](const Slot& a, const Slot& b) { return strcmp(a.name, b.name) < 0; });
  }
};

// The table is built and sorted on the first call and is not changed after that.
const SlotTable& Slots() {
  static const SlotTable table;
  return table;
}

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The copy is NUL-terminated even for n = 0 and belongs to the caller, who frees it; null means
// the allocation failed.
char* CopyBytes(const char* p, size_t n) {
  char* s = static_cast<char*>(malloc(n + 1));
  if (!s) return nullptr;
  memcpy(s, p, n);
  s[n] = 0;
  return s;
}

// One attribute as the scanner finds it.
struct Attr {
  // Points into the record's text and has no NUL of its own, so it is read with nameLength and is
  // valid while the record lives.
  const char* name;
  size_t nameLength;
  bool hasValue;
  const char* value;
  // Quotes are not counted, but an opening backquote is and its closing one is not: `x+1` in
  // backquotes gives 4.
  size_t valueLength;
  bool backquoted;  // the value starts with '`' and its closing '`' was found
};

// Walks the attributes of a record's text; the text must end with '>'.
class AttrScanner {
 public:
  explicit AttrScanner(const PARSE_Tag* tag) {
    // A known tag without attributes, such as "<br>", has just ">" as its text and is refused
    // here, so the fetches find nothing in it.
    ok_ = tag && tag->text && tag->textLength > 0 && tag->text[tag->textLength - 1] == '>' && tag->text[0] != '>';
    if (ok_) {
      p_ = tag->text;
      end_ = tag->text + tag->textLength - 1;  // the final '>'
    }
  }
  bool ok() const { return ok_; }
  bool Next(Attr* a) {
    if (!ok_) return false;
    // A '/' between attributes (as in "<img src=a />") is no attribute.
    while (p_ < end_ && (IsSpace(*p_) || *p_ == '/')) ++p_;
    // A '>' outside a value ends the walk even before the final one: the name loop below stops at
    // it, and the next call returns false here.
    if (p_ >= end_ || *p_ == '>') return false;
    a->name = p_;
    while (p_ < end_ && !IsSpace(*p_) && *p_ != '=' && *p_ != '>' && *p_ != '/') ++p_;
    a->nameLength = static_cast<size_t>(p_ - a->name);
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    a->hasValue = false;
    a->backquoted = false;
    a->value = nullptr;
    a->valueLength = 0;
    // Spaces after the name are already skipped, so "width = 5" is one attribute with a value,
    // while "noshade size=2" gives a bare name and then a second attribute.
    if (p_ >= end_ || *p_ != '=') return true;
    ++p_;
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    a->hasValue = true;
    // With nothing after the '=', as in "<img alt=>", q is 0 and the last branch gives an empty
    // value with hasValue set.
    char q = p_ < end_ ? *p_ : 0;
    if (q == '"' || q == '\'') {
      a->value = ++p_;
      while (p_ < end_ && *p_ != q) ++p_;
      a->valueLength = static_cast<size_t>(p_ - a->value);
      // Without a closing quote the value has run up to the final '>'; stepping on then would
      // carry the scanner past its end.
      if (p_ < end_) ++p_;
      while (p_ < end_ && IsSpace(*p_)) ++p_;
    } else if (q == '`') {
      a->value = p_++;
      while (p_ < end_ && *p_ != '`') ++p_;
      a->valueLength = static_cast<size_t>(p_ - a->value);
      if (p_ < end_) {
        a->backquoted = true;
        ++p_;
      }
      while (p_ < end_ && IsSpace(*p_)) ++p_;
    } else {
      // A '/' does not end an unquoted value, so "href=a/b/" gives "a/b/".
      a->value = p_;
      while (p_ < end_ && !IsSpace(*p_) && *p_ != '>') ++p_;
      a->valueLength = static_cast<size_t>(p_ - a->value);
    }
    return true;
  }

 private:
  bool ok_ = false;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
};

// The first argument must already be lower case, since folding is applied to the attribute's side
// alone. Lengths are compared first because the attribute's name is not terminated.
bool NameEquals(const char* lower, const Attr& a) {
  size_t n = strlen(lower);
  if (n != a.nameLength) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(a.name[i]);
    if (c >= 'A' && c <= 'Z') c |= 0x20;
    if (c != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

// Decodes inside a private copy, so the record's text stays as it was. The final flag is true
// because a value has no later bytes that could complete a reference. The caller frees the result.
char* DecodedValue(const char* value, size_t length, int charset) {
  char* s = CopyBytes(value, length);
  if (!s) return nullptr;
  int32_t out = 0;
  PARSE_DecodeEntities(s, static_cast<int32_t>(length), &out, true, charset);
  s[out] = 0;
  return s;
}

}  // namespace

PARSE_TagType PARSE_TagTypeOfName(const char* name) {
  if (!name) return P_UNKNOWN;
  char folded[13];
  size_t n = 0;
  for (; name[n]; ++n) {
    // A thirteenth character cannot match a table name, and the last byte of the buffer is kept
    // for the NUL.
    if (n == 12) return P_UNKNOWN;
    unsigned char c = static_cast<unsigned char>(name[n]);
    if (c >= 0x80) return P_UNKNOWN;
    if (c >= 'A' && c <= 'Z') c |= 0x20;
    folded[n] = static_cast<char>(c);
  }
  if (n == 0) return P_UNKNOWN;
  folded[n] = 0;
  const SlotTable& t = Slots();
  int lo = 0, hi = t.count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(folded, t.slots[mid].name);
    if (c == 0) return t.slots[mid].type;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return P_UNKNOWN;
}

// Returns a pointer into static storage, which must not be freed. P_UNKNOWN is negative and so
// gives "UNKNOWN".
const char* PARSE_TagName(int type) {
  if (type < 0 || type >= kParseTagTableSize) return "UNKNOWN";
  return kTagNames[type];
}

// Takes markup from its '<' through its '>'. For "<IMG SRC=a>" the type is P_IMAGE, the text is "
// SRC=a>" with textLength 7, and sourceLength is 11. In editor windows Scan also passes comments
// here, which become P_UNKNOWN records.
PARSE_Tag* PARSE_NewTagRecord(PARSE_Stream* parser, const char* markup, int32_t length) {
  if (!markup || length < 2 || markup[0] != '<') return nullptr;
  bool isEnd = markup[1] == '/';
  const char* name = markup + (isEnd ? 2 : 1);
  const char* end = markup + length;
  const char* p = name;
  // A name ends at '/' too: "<br/>" is a line break.
  while (p < end && *p != '>' && *p != '/' && !IsSpace(*p)) ++p;
  if (p >= end) return nullptr;
  size_t nameLength = static_cast<size_t>(p - name);
  PARSE_TagType type = P_UNKNOWN;
  if (nameLength >= 1 && nameLength <= 12) {
    char buffer[13];
    memcpy(buffer, name, nameLength);
    buffer[nameLength] = 0;
    type = PARSE_TagTypeOfName(buffer);
  }
  // An unknown type does not tell which tag it was, so the name stays in the text. An attribute
  // walk over "<foo bar>" therefore yields "foo" first and then "bar".
  const char* textStart = type == P_UNKNOWN ? name : p;
  PARSE_Tag* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return nullptr;
  tag->text = CopyBytes(textStart, static_cast<size_t>(end - textStart));
  if (!tag->text) {
    free(tag);
    return nullptr;
  }
  tag->type = type;
  tag->isEnd = isEnd;
  // A first value: for tags, Scan sets the line again after counting the line ends inside the
  // markup.
  tag->line = parser ? static_cast<uint16_t>(parser->lineCount) : 0;
  tag->textLength = static_cast<int32_t>(end - textStart);
  tag->sourceLength = length;
  return tag;
}

// A length of 0 gives an empty, terminated text. Scan may decode references in this buffer
// afterwards and then lowers both lengths to match.
PARSE_Tag* PARSE_NewTextRecord(PARSE_Stream* parser, const char* text, int32_t length) {
  if (length < 0) return nullptr;
  PARSE_Tag* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return nullptr;
  tag->text = CopyBytes(text, static_cast<size_t>(length));
  if (!tag->text) {
    free(tag);
    return nullptr;
  }
  tag->type = P_TEXT;
  tag->line = parser ? static_cast<uint16_t>(parser->lineCount) : 0;
  tag->textLength = length;
  tag->sourceLength = length;
  return tag;
}

// The links to layout, the editor and the next record stay null from calloc, so the copy belongs
// to no list and is freed on its own.
PARSE_Tag* PARSE_CopyTagRecord(const PARSE_Tag* from) {
  if (!from) return nullptr;
  PARSE_Tag* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return nullptr;
  tag->text = CopyBytes(from->text ? from->text : "", from->text ? static_cast<size_t>(from->textLength) : 0);
  if (!tag->text) {
    free(tag);
    return nullptr;
  }
  tag->type = from->type;
  tag->isEnd = from->isEnd;
  tag->line = from->line;
  tag->textLength = from->text ? from->textLength : 0;
  tag->sourceLength = from->sourceLength;
  return tag;
}

// Frees the record and its text but does not follow next, so a caller with a list must walk it and
// read next before each call.
void PARSE_FreeTagRecord(PARSE_Tag* tag) {
  if (!tag) return;
  free(tag->text);
  free(tag);
}

// The first attribute of that name wins. An attribute without a value gives an empty string, a
// missing one null, and the caller frees the result.
char* PARSE_AttributeValue(const PARSE_Tag* tag, const char* name, int charset) {
  if (!name) return nullptr;
  AttrScanner scan(tag);
  Attr a;
  while (scan.Next(&a)) {
    if (!NameEquals(name, a)) continue;
    if (!a.hasValue) return CopyBytes("", 0);
    // A closed backquoted value keeps both backquotes here.
    return DecodedValue(a.value, a.valueLength + (a.backquoted ? 1 : 0), charset);
  }
  return nullptr;
}

// The slots in values must hold null or malloc'ed strings on entry, because a match frees what is
// there. An attribute without a value leaves its slot alone.
void PARSE_SelectedAttributes(const PARSE_Tag* tag, const char* const* names, int count, char** values, int charset) {
  if (!names || !values || count <= 0) return;
  AttrScanner scan(tag);
  Attr a;
  while (scan.Next(&a)) {
    if (!a.hasValue) continue;
    for (int i = 0; i < count; ++i) {
      if (!names[i] || !NameEquals(names[i], a)) continue;
      char* v = DecodedValue(a.value, a.valueLength, charset);
      if (!v) return;
      // The new string is ready before the old one goes, so a failed allocation keeps the earlier
      // value. With a repeated attribute the last one wins, unlike in PARSE_AttributeValue.
      free(values[i]);
      values[i] = v;
    }
  }
}

// Returns the count and two parallel arrays, where a null value marks an attribute without one.
// The caller frees the strings and both arrays; the arrays can be non-null with a count of 0, as
// for the text " >". A failure gives 0 and null arrays.
int PARSE_AllAttributes(const PARSE_Tag* tag, char*** namesOut, char*** valuesOut, int charset) {
  if (!namesOut || !valuesOut) return 0;
  *namesOut = nullptr;
  *valuesOut = nullptr;
  AttrScanner scan(tag);
  if (!scan.ok()) return 0;
  int count = 0, capacity = 5;
  char** names = static_cast<char**>(malloc(sizeof(char*) * capacity));
  char** values = static_cast<char**>(malloc(sizeof(char*) * capacity));
  // Reads count by reference and frees the finished pairs, which is why count goes up after both
  // halves are stored and a half-made pair is freed separately.
  auto giveUp = [&]() {
    for (int i = 0; i < count; ++i) {
      free(names[i]);
      free(values[i]);
    }
    free(names);
    free(values);
    return 0;
  };
  if (!names || !values) return giveUp();
  Attr a;
  while (scan.Next(&a)) {
    if (count == capacity) {
      capacity += 5;
      char** n2 = static_cast<char**>(realloc(names, sizeof(char*) * capacity));
      // Taken over at once, since realloc has already given up the old block; if growing values
      // then fails, giveUp still frees the right pointer.
      if (n2) names = n2;
      char** v2 = n2 ? static_cast<char**>(realloc(values, sizeof(char*) * capacity)) : nullptr;
      if (v2) values = v2;
      if (!n2 || !v2) return giveUp();
    }
    char* n = CopyBytes(a.name, a.nameLength);
    char* v = a.hasValue ? DecodedValue(a.value, a.valueLength, charset) : nullptr;
    if (!n || (a.hasValue && !v)) {
      free(n);
      free(v);
      return giveUp();
    }
    names[count] = n;
    values[count] = v;
    ++count;
  }
  *namesOut = names;
  *valuesOut = values;
  return count;
}

// "mayscript" counts when it stands without a value, the listed names when they have one.
bool PARSE_TagHasScriptAttributes(const PARSE_Tag* tag) {
  static const char* const kNames[] = {"name",    "onfocus",     "onblur",     "onchange",    "onselect",
                                       "onclick", "onscroll",    "onsubmit",   "onmouseover", "onmouseout",
                                       "onreset", "onunload",    "onload",     "onerror",     "onabort",
                                       "onhelp",  "onmousedown", "onmouseup",  "ondblclick",  "onkeydown",
                                       "onkeyup", "onkeypress",  "ondragdrop", "onmove",      "onresize"};
  AttrScanner scan(tag);
  Attr a;
  while (scan.Next(&a)) {
    if (!a.hasValue) {
      if (NameEquals("mayscript", a)) return true;
      continue;
    }
    for (const char* n : kNames)
      if (NameEquals(n, a)) return true;
  }
  return false;
}

// Looks for a character other than space or '/' before the final '>', so "<br />" gives false. For
// an unknown tag the name kept in the text already gives true.
bool PARSE_TagHasAttributes(const PARSE_Tag* tag) {
  if (!tag || !tag->text || tag->textLength <= 0 || tag->text[tag->textLength - 1] != '>') return false;
  for (int32_t i = 0; i + 1 < tag->textLength; ++i)
    if (!IsSpace(static_cast<unsigned char>(tag->text[i])) && tag->text[i] != '/') return true;
  return false;
}

bool PARSE_AttributeNameIs(const char* name, const char* text) {
  if (!name || !text) return false;
  for (;; ++name, ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c >= 'A' && c <= 'Z') c |= 0x20;
    // Also catches one string ending before the other, since a NUL then meets a character. The
    // first argument must be lower case.
    if (c != static_cast<unsigned char>(*name)) return false;
    if (!c) return true;
  }
}
