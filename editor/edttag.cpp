// Tag names and parameters. Values are read through the parser's attribute
// reader, so the editor and layout agree on the attribute grammar; values
// are written double-quoted with "&quot;" and, before a name, "&amp;" inside,
// script entities in backquotes.
#include "editor/edttag.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/layout.h"

// clang-format off
const char* TagName(int tagType) {
  // These numbers are answered before the range check and the parser's table, so 105 gives "HTML"
  // here and never reaches the lower-casing below.
  switch (tagType) {
    case -1: return "";
    case 0: return "text";
    case 90: return "zqrx_open";
    case 91: return "zqdt";
    case 92: return "block";
    case 105: return "HTML";
    default: break;
  }
  if (tagType < 0 || tagType > 105) return "UNKNOWN";
  // One lower-cased copy of the parser's names, made on first use.
  static char names[kParseTagTableSize][16];
  // The table is filled once and then only read, so the pointers handed out stay good for the life
  // of the program.
  static bool made = false;
  if (!made) {
    for (int t = 0; t < kParseTagTableSize; t++) {
      const char* n = PARSE_TagName(t);
      size_t i = 0;
      // The bound keeps one byte for the terminator: a name longer than 15 characters is cut, not
      // run into the next row.
      for (; n[i] && i + 1 < sizeof names[t]; i++) names[t][i] = static_cast<char>(tolower(static_cast<unsigned char>(n[i])));
      names[t][i] = '\0';
    }
    made = true;
  }
  // The range test above lets through numbers the table may not cover; this one keeps the index
  // inside the array.
  if (tagType >= kParseTagTableSize) return "";
  return names[tagType];
}
// clang-format on

const char* UpperName(const char* text) {
  // Each call overwrites the last result, so a caller that needs two names at once must copy the
  // first. Null text gives "".
  static char buffer[40];
  size_t i = 0;
  for (; text && text[i] && i < 39; i++) buffer[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
  buffer[i] = '\0';
  return buffer;
}

// The answer lives in UpperName's buffer and lasts only until that function's next call.
const char* AlignName(int index) {
  static const char* const kWords[] = {"abscenter", "left",   "right",  "texttop", "absbottom",
                                       "baseline",  "center", "bottom", "top"};
  // An index outside the list is clamped, not refused: -1 gives "ABSCENTER" and 12 gives "TOP".
  if (index < 0) index = 0;
  if (index > 8) index = 8;
  return UpperName(kWords[index]);
}

// Several tags fold into one bit, so a bit cannot be turned back into the tag it came from: P_BOLD
// and P_STRONG both give 0x1. Zero means the tag sets no character format.
uint32_t FormatBitOfTag(int tagType) {
  switch (tagType) {
    case P_STRIKE: return 0x20;
    case P_FIXED:
    case P_CODE:
    case P_SAMPLE:
    case P_KEYBOARD: return 0x4;
    case P_BOLD:
    case P_STRONG: return 0x1;
    case P_ITALIC:
    case P_EMPHASIZED:
    case P_VARIABLE:
    case P_CITATION: return 0x2;
    case P_NOBREAK: return 0x8000;
    case P_BLINK: return 0x40;
    case P_SUPER: return 0x8;
    case P_SUB: return 0x10;
    case P_SCRIPT: return 0x800;
    case P_SERVER: return 0x400;
    case P_UNDERLINE: return 0x2000;
    case P_STYLE: return 0x1000;
    case P_SPELL: return 0x10000;
    case P_INLINEINPUT: return 0x20000;
    case 102: return 0x40000;
    case 103: return 0x80000;
    default: return 0;
  }
}

// ---- Reading ---------------------------------------------------------------------------

namespace {
// A tag without parameters has just ">" as its text, hence the length test. Text that does not end
// in ">" counts as having none.
bool HasParameters(const PARSE_Tag* tag) {
  if (!tag || !tag->text || tag->textLength <= 1) return false;
  return tag->text[tag->textLength - 1] == '>';
}

char* LowerCopy(const char* name) {
  char* copy = strdup(name);
  if (copy)
    for (char* p = copy; *p; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return copy;
}

// Null covers an absent parameter, a tag without parameters and a failed copy alike. Any other
// result belongs to the caller, who frees it.
char* RawParam(const PARSE_Tag* tag, const char* name, int charset) {
  if (!HasParameters(tag) || !name) return nullptr;
  char* lower = LowerCopy(name);
  if (!lower) return nullptr;
  char* value = PARSE_AttributeValue(tag, lower, charset);
  free(lower);
  return value;
}

// Works in place, which is possible because the text can only get shorter: "  left " becomes
// "left", and a value of blanks alone becomes "".
void Strip(char* value) {
  int32_t length = LO_StripControlWhitespace(value, static_cast<int32_t>(strlen(value)));
  value[length] = '\0';
  char* start = value;
  while (*start == ' ') start++;
  char* end = start + strlen(start);
  while (end > start && end[-1] == ' ') end--;
  *end = '\0';
  // Source and target overlap, so this has to be memmove; the extra byte carries the terminator
  // along.
  if (start != value) memmove(value, start, strlen(start) + 1);
}

std::string gQuoted;
}  // namespace

// Null means absent, while a parameter whose value is blank comes back as "". GetIntParam depends
// on that difference.
char* GetParam(const PARSE_Tag* tag, const char* name, int charset) {
  char* value = RawParam(tag, name, charset);
  if (value) Strip(value);
  return value;
}

bool HasParam(const PARSE_Tag* tag, const char* name, int charset) {
  char* value = RawParam(tag, name, charset);
  free(value);
  return value != nullptr;
}

// "50%" stores 50 with percent true, "50" stores 50 with percent false. The answer says only that
// the parameter is present: a value with no leading number stores 0 and still answers true.
bool GetSizeParam(const PARSE_Tag* tag, const char* name, int32_t* value, bool* percent, int32_t defaultValue,
                  bool defaultPercent, int charset) {
  char* text = GetParam(tag, name, charset);
  if (!text) {
    *value = defaultValue;
    *percent = defaultPercent;
    return false;
  }
  *value = static_cast<int32_t>(strtol(text, nullptr, 10));
  *percent = strchr(text, '%') != nullptr;
  free(text);
  return true;
}

// The default applies only when the parameter is absent; an unknown word gets whatever code the
// layout's parser gives it.
int GetAlignParam(const PARSE_Tag* tag, int defaultAlignment, bool vertical, int charset) {
  char* text = GetParam(tag, vertical ? "valign" : "align", charset);
  if (!text) return defaultAlignment;
  int code = LO_ParseImageAlign(text, nullptr);
  free(text);
  return code;
}

int32_t GetIntParam(const PARSE_Tag* tag, const char* name, int32_t ifAbsent, int32_t ifEmpty, int charset) {
  char* text = GetParam(tag, name, charset);
  if (!text) return ifAbsent;
  // "12px" reads as 12 and "abc" as 0; ifEmpty is used only for a parameter present with nothing
  // in it.
  int32_t value = *text ? static_cast<int32_t>(strtol(text, nullptr, 10)) : ifEmpty;
  free(text);
  return value;
}

EditColor GetColorParam(const PARSE_Tag* tag, const char* name, int charset) {
  char* text = GetParam(tag, name, charset);
  if (!text) return EditColor();
  uint8_t r = 0, g = 0, b = 0;
  // A colour that cannot be parsed becomes 0, 0, 0, unlike an absent one, which gives the default
  // EditColor. The reset also clears any part the parser stored before it gave up.
  if (!LO_ParseColorString(text, &r, &g, &b)) r = g = b = 0;
  free(text);
  return EditColor(r, g, b);
}

// When the parameter is absent, packed is left alone, so the caller can load it with a default
// first.
void GetColorParamInto(const PARSE_Tag* tag, const char* name, uint32_t* packed, int charset) {
  EditColor c = GetColorParam(tag, name, charset);
  if (c.defined) *packed = static_cast<uint32_t>(c.Packed());
}

// The old string is freed only once a new one is in hand, and the new one passes to the caller.
// The old value must therefore be null or come from malloc.
void ReplaceStringParam(const PARSE_Tag* tag, const char* name, char** value, int charset) {
  char* text = GetParam(tag, name, charset);
  if (!text) return;
  free(*value);
  *value = text;
}

namespace {
// Owns both arrays and every string in them until it goes out of scope. It must not be copied,
// since each copy would free the same memory.
struct Attributes {
  char** names = nullptr;
  char** values = nullptr;
  int count = 0;
  Attributes(const PARSE_Tag* tag, int charset) {
    if (HasParameters(tag)) count = PARSE_AllAttributes(tag, &names, &values, charset);
  }
  ~Attributes() {
    for (int i = 0; i < count; i++) {
      free(names[i]);
      free(values[i]);
    }
    free(names);
    free(values);
  }
};

// A null value writes the bare name, as for a flag like NOWRAP; an empty one writes name="".
void AppendParam(std::string& out, const char* name, const char* value) {
  if (!out.empty()) out += ' ';
  out += name;
  if (value) {
    out += '=';
    out += QuoteParamValue(value);
  }
}
}  // namespace

char* GetOtherParams(const PARSE_Tag* tag, const char* const* known, int charset) {
  Attributes attrs(tag, charset);
  std::string out;
  for (int i = 0; i < attrs.count; i++) {
    bool isKnown = false;
    // A null list of known names makes every attribute count as unknown, so all are kept, in the
    // tag's order.
    for (const char* const* k = known; k && *k && !isKnown; k++) isKnown = strcasecmp(*k, attrs.names[i]) == 0;
    if (!isKnown) AppendParam(out, attrs.names[i], attrs.values[i]);
  }
  return out.empty() ? nullptr : strdup(out.c_str());
}

void AppendOtherParams(const PARSE_Tag* tag, const char* const* known, char** text, int charset) {
  char* others = GetOtherParams(tag, known, charset);
  if (!others) return;
  if (!*text) {
    *text = others;
    return;
  }
  std::string joined = std::string(*text) + " " + others;
  free(others);
  char* copy = strdup(joined.c_str());
  if (!copy) return;
  // The old text goes only after the joined copy exists; if memory runs out, the caller keeps what
  // it had.
  free(*text);
  *text = copy;
}

// The whole text is rebuilt from the decoded attributes, so the others are quoted afresh: setting
// width to 7 in "width=5 border=1>" gives width="7" border="1">. A name that occurs twice is
// replaced or dropped at both places.
bool SetParam(PARSE_Tag* tag, const char* name, const char* value, int charset) {
  Attributes attrs(tag, charset);
  std::string out;
  bool found = false;
  for (int i = 0; i < attrs.count; i++) {
    if (strcasecmp(attrs.names[i], name) == 0) {
      found = true;
      if (value) AppendParam(out, name, value);
    } else {
      AppendParam(out, attrs.names[i], attrs.values[i]);
    }
  }
  if (!found && value) {
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += value;
  }
  // The closing ">" must be put back: HasParameters looks for it, and without it later reads would
  // find no parameters at all.
  out += '>';
  char* text = strdup(out.c_str());
  if (!text) return found;
  free(tag->text);
  tag->text = text;
  tag->textLength = static_cast<int32_t>(out.size());
  return found;
}

// ---- Quoting --------------------------------------------------------------------------

namespace {
// A quote, or an ampersand the attribute reader would take for the start
// of an entity ("&sect=2" in an address reads back as a section sign).
void PutEscaped(const char* p) {
  for (; *p; p++) {
    // Setting bit 0x20 folds upper case onto lower. Thus "a&b" becomes "a&amp;b", while "a& b" and
    // an ampersand at the very end stay as they are.
    const char folded = static_cast<char>(p[1] | 0x20);
    if (*p == '"') gQuoted += "&quot;";
    else if (*p == '&' && ((folded >= 'a' && folded <= 'z') || p[1] == '#')) gQuoted += "&amp;";
    else gQuoted += *p;
  }
}
}  // namespace

const char* QuoteParamValue(const char* value) {
  // The buffer is cleared before the value is read, so value must not be the result of an earlier
  // quoting call.
  gQuoted.clear();
  if (!value) value = "";
  if (value[0] == '`') {
    // The copy stops before the closing backquote and one is then added, so an unclosed entity
    // gets closed and text after a closed one is dropped.
    const char* close = strchr(value + 1, '`');
    gQuoted.assign(value, close ? static_cast<size_t>(close - value) : strlen(value));
    gQuoted += '`';
    return gQuoted.c_str();
  }
  gQuoted += '"';
  PutEscaped(value);
  gQuoted += '"';
  return gQuoted.c_str();
}

const char* EscapeQuotes(const char* text) {
  gQuoted.clear();
  PutEscaped(text ? text : "");
  return gQuoted.c_str();
}

// ---- Tag records -----------------------------------------------------------------------

void SetTagText(PARSE_Tag* tag, const char* text) {
  char* copy = strdup(text ? text : "");
  if (!copy) return;
  free(tag->text);
  tag->text = copy;
  tag->textLength = static_cast<int32_t>(strlen(copy));
  // Setting the text also cuts the tag off from its followers, so it has to be done before the tag
  // is linked into a chain.
  tag->next = nullptr;
}

void AppendTag(PARSE_Tag** head, PARSE_Tag** tail, int tagType, bool isEnd, const char* text) {
  auto* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return;
  tag->type = static_cast<PARSE_TagType>(tagType);
  tag->isEnd = isEnd ? 1 : 0;
  // The record comes zeroed from calloc, so SetTagText finds a null text to free, which is
  // harmless.
  SetTagText(tag, text ? text : ">");
  if (!*head) {
    *head = tag;
  } else if (*tail) {
    (*tail)->next = tag;
  }
  *tail = tag;
}
