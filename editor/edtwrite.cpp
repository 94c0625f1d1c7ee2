// The text writer: entities from one table indexed by byte value, and line
// breaks only at blanks after column 69, so that a word is never cut.
#include "editor/edtwrite.h"

#include <cstring>

#include "charset/csmbtext.h"
#include "editor/edtstream.h"

namespace {
struct EditEntity {
  const char* name;
  unsigned char character;
};

// clang-format off
const EditEntity kEntities[] = {
    {"lt", '<'}, {"LT", '<'}, {"gt", '>'}, {"GT", '>'}, {"amp", '&'}, {"AMP", '&'}, {"quot", '"'}, {"QUOT", '"'},
    {"nbsp", 160}, {"reg", 174}, {"REG", 174}, {"copy", 169}, {"COPY", 169},
    {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164}, {"yen", 165}, {"brvbar", 166}, {"sect", 167},
    {"uml", 168}, {"ordf", 170}, {"laquo", 171}, {"not", 172}, {"shy", 173}, {"macr", 175}, {"deg", 176},
    {"plusmn", 177}, {"sup2", 178}, {"sup3", 179}, {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183},
    {"cedil", 184}, {"sup1", 185}, {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189},
    {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194}, {"Atilde", 195},
    {"Auml", 196}, {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201},
    {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208},
    {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214},
    {"times", 215}, {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219}, {"Uuml", 220},
    {"Yacute", 221}, {"THORN", 222}, {"szlig", 223}, {"agrave", 224}, {"aacute", 225}, {"acirc", 226},
    {"atilde", 227}, {"auml", 228}, {"aring", 229}, {"aelig", 230}, {"ccedil", 231}, {"egrave", 232},
    {"eacute", 233}, {"ecirc", 234}, {"euml", 235}, {"igrave", 236}, {"iacute", 237}, {"icirc", 238},
    {"iuml", 239}, {"eth", 240}, {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},
    {"otilde", 245}, {"ouml", 246}, {"divide", 247}, {"oslash", 248}, {"ugrave", 249}, {"uacute", 250},
    {"ucirc", 251}, {"uuml", 252}, {"yacute", 253}, {"thorn", 254}, {"yuml", 255},
};
// clang-format on
static_assert(sizeof kEntities / sizeof kEntities[0] == 106);

const char* gEntityOf[256];
bool gTableBuilt = false;

constexpr unsigned char kNbsp = 160;
constexpr int32_t kBreakColumn = 69;
}  // namespace

void BuildEntityTable(bool eightBit) {
  for (auto& e : gEntityOf) e = nullptr;
  for (const EditEntity& e : kEntities) {
    unsigned char c = e.character;
    if (gEntityOf[c]) continue;
    if (c == '&' || c == '<' || c == kNbsp || (eightBit && c >= 128)) gEntityOf[c] = e.name;
  }
  gTableBuilt = true;
}

void WriteText(CPrintState* ps, const char* text, bool mayBreakLines) {
  if (!text) return;
  // Blanks alone between two tags stay blanks: a line end there would read
  // back as a line end alone, which loading drops with the word space.
  if (text[strspn(text, " ")] == '\0') mayBreakLines = false;
  if (!gTableBuilt) BuildEntityTable(false);
  // Single-byte text steps by bytes; multi-byte characters never hold an
  // entity byte as a lead, so they pass as one piece.
  // A line end in the text starts a new output line: the column restarts.
  auto special = [](unsigned char c) { return gEntityOf[c] != nullptr || c == kNbsp || c == '\n'; };
  const char* p = text;
  while (*p) {
    const char* stop = p;
    if (ps->textLength <= kBreakColumn) {
      while (*stop && !special(static_cast<unsigned char>(*stop)) && ps->textLength <= kBreakColumn) {
        const char* next = I18N_NextChar(ps->charset, stop);
        if (next <= stop) next = stop + 1;
        ps->textLength += static_cast<int32_t>(next - stop);
        stop = next;
      }
    }
    if (*stop && *stop != ' ' && !special(static_cast<unsigned char>(*stop))) {
      while (*stop && *stop != ' ' && !special(static_cast<unsigned char>(*stop))) {
        const char* next = I18N_NextChar(ps->charset, stop);
        if (next <= stop) next = stop + 1;
        ps->textLength += static_cast<int32_t>(next - stop);
        stop = next;
      }
    }
    if (stop > p) ps->out->Write(p, static_cast<int32_t>(stop - p));
    if (!*stop) break;
    unsigned char c = static_cast<unsigned char>(*stop);
    if (c == ' ') {
      if (ps->textLength > kBreakColumn) {
        ps->out->Write(mayBreakLines ? "\n" : " ", 1);
        ps->textLength = 0;
      } else {
        ps->out->Write(" ", 1);
        ps->textLength++;
      }
    } else if (c == '\n') {
      ps->out->Write("\n", 1);
      ps->textLength = 0;
    } else if (const char* name = gEntityOf[c]) {
      ps->textLength += ps->out->Printf("&%s;", name);
    } else {
      const char* nbsp = I18N_NbspFor(ps->charset);
      ps->out->Write(nbsp, static_cast<int32_t>(strlen(nbsp)));
      ps->textLength++;
    }
    p = stop + 1;
  }
}
