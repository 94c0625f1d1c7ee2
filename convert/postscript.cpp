// The PostScript converter: a context of its own that layout lays the
// document out in, on a canvas of the paper's content width in tenths of a
// point. Nothing is written before the load and layout have both finished;
// then layout's drawing is replayed twice through the page bands: once to
// find where pages break (an element crossing the page bottom pulls the
// break up to its top, unless it is too tall to move), once per page to
// write its operators. The text written is a DSC 3.0 document with the
// fixed prolog below; numbers go through std::to_chars, so the user's
// locale never changes a decimal point.
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "charset/csconv.h"
#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "convert/psfonts.h"
#include "convert/xlate.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_observer.h"

namespace {

// The mode decides what Drawn answers. kDrawNothing holds while layout first runs, kMeasuring
// while BreakPages looks for breaks, and kDrawingPage while WritePage writes one page. In the
// first two of these nothing reaches the file, although layout makes the same drawing calls.
enum BandMode { kDrawAll = 0, kDrawNothing = 1, kMeasuring = 2, kDrawingPage = 3 };

// One page as layout rows, both ends included. A page that breaks at row 6300 is stored as {0,
// 6299} and the next one starts at 6300, so pages neither overlap nor leave a gap.
struct Page {
  int32_t top, lastRow;
};

// The vertical slice of the laid-out document being measured or drawn, in tenths of a point.
// BreakPages fills the page list from docHeight, and WritePage then loads each entry back into top
// and bottom. While measuring, bottom is the first row after the page, not the last row on it.
struct PageBands {
  int32_t contentHeight = 0, contentWidth = 0;
  int32_t top = 0, bottom = 0;  // bottom inclusive while drawing
  int mode = kDrawNothing;
  Page* pages = nullptr;
  int32_t pageCount = 0, capacity = 0;
  bool overflow = false;  // the page list could not grow
  std::string title;
  int32_t docWidth = 0, docHeight = 0;
};

// Everything one print job owns besides its context. The context's printInfo, ops and printSetup
// point into this object, so the two must go together, as FreeJob does. The flags laidOut and
// transfersDone can be set in either order, and finished keeps the ending from running twice.
struct PostScriptJob {
  XLATE_PrintSetup setup;  // lengths in tenths of a point
  PageBands bands;
  ViewContextOps ops;
  std::string address;  // for the header and footer lines
  void (*raiseBusy)(ViewContext*) = nullptr;
  void (*lowerBusy)(ViewContext*) = nullptr;
  bool laidOut = false, transfersDone = false, finished = false;
  int waits = 0;
  int32_t pageNumber = 0;  // 1-based while a page is written
};

// Yields null for a missing context or one without a job, and most operations below use that to
// return early.
PostScriptJob* Job(ViewContext* c) { return c ? static_cast<PostScriptJob*>(c->printInfo) : nullptr; }

// ---- Writing ---------------------------------------------------------------------------

void Write(PostScriptJob* j, const char* text) {
  // The output is null once the job has finished or its load could not start, and text written
  // after that is dropped.
  if (j->setup.out) fputs(text, j->setup.out);
}

// The attribute lets the compiler check arguments against the format. Fractions must come in as
// strings made by G, because a plain %g here would follow the locale's decimal point.
__attribute__((format(printf, 2, 3))) void Print(PostScriptJob* j, const char* format, ...) {
  if (!j->setup.out) return;
  va_list args;
  va_start(args, format);
  vfprintf(j->setup.out, format, args);
  va_end(args);
}

// "%g" in the C locale.
std::string G(double value) {
  // Six significant digits, as printf's default would give: 719.9 stays "719.9" and 70.0 becomes
  // "70". A failed conversion yields "0", so the operator still gets an operand.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// The left margin is left out here because WritePage has already translated the origin by it.
double Px(int32_t x) { return x / 10.0; }
// Layout's y grows downward from the document's top, PostScript's upward from the paper's bottom.
// With a bottom margin of 720, a content height of 6480 and the page's top at 0, row 0 gives (720
// + 6480 + 0 - 0 - 1) / 10 = 719.9 points. The result depends on bands.top, so that must be set to
// the current page before anything is placed.
double Py(PostScriptJob* j, int32_t y) {
  return (j->setup.bottomMargin + j->bands.contentHeight + j->bands.top - y - 1) / 10.0;
}

// Takes layout coordinates and converts them for the current page, so callers pass document rows
// and not rows counted from the page's top.
void MoveTo(PostScriptJob* j, int32_t x, int32_t y) {
  Print(j, "%s %s moveto\n", G(Px(x)).c_str(), G(Py(j, y)).c_str());
}
void TranslateTo(PostScriptJob* j, int32_t x, int32_t y) {
  Print(j, "%s %s translate\n", G(Px(x)).c_str(), G(Py(j, y)).c_str());
}
// Builds a path from the current point, which must be the box's upper left corner: right, then
// down by a negative height, then left. It only adds the path; the caller follows with Fill,
// Stroke or a clip.
void Rectangle(PostScriptJob* j, int32_t w, int32_t h) {
  Print(j, "%s 0 rlineto 0 %s rlineto %s 0 rlineto closepath ", G(w / 10.0).c_str(), G(-h / 10.0).c_str(),
        G(-w / 10.0).c_str());
}
// Uses the prolog's "c" operator, which takes two radii and treats the current point as the
// centre. Dividing by 20 halves the size and turns tenths into points at once, so a width of 60
// gives a radius of 3 points.
void Ellipse(PostScriptJob* j, int32_t w, int32_t h) { Print(j, "%s %s c ", G(w / 20.0).c_str(), G(h / 20.0).c_str()); }
void Fill(PostScriptJob* j) { Write(j, " fill \n"); }
void Stroke(PostScriptJob* j) { Write(j, " stroke \n"); }
// The gsave and grestore pair keeps this line width from reaching later strokes, such as those of
// open bullets.
void Border(PostScriptJob* j, int32_t x, int32_t y, int32_t w, int32_t h, int32_t line) {
  Print(j, "gsave %s setlinewidth\n ", G(line / 10.0).c_str());
  MoveTo(j, x, y);
  Rectangle(j, w, h);
  Stroke(j);
  Write(j, "grestore\n");
}

// "(", ")" and "\" escaped; bytes outside 32..127 in octal.
void Show(PostScriptJob* j, const char* bytes, size_t n, const char* how) {
  // An unescaped parenthesis or backslash in the data could end the PostScript string early or
  // change the bytes after it. The operator in "how" follows the string, so the same routine
  // serves show, cshow and rshow.
  std::string out = "(";
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '(' || b == ')' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 32 || b > 127) {
      char octal[8];
      snprintf(octal, sizeof octal, "\\%o", b);
      out += octal;
    } else {
      out += static_cast<char>(b);
    }
  }
  out += ") ";
  out += how;
  out += '\n';
  Write(j, out.c_str());
}

// Text for the other font goes out as a hex string, so multibyte characters need no escaping and
// the file keeps to 7-bit text.
void HexShow(PostScriptJob* j, const char* bytes, size_t n) {
  std::string out = "<";
  for (size_t i = 0; i < n; ++i) {
    char hex[4];
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    out += hex;
  }
  out += "> show\n";
  Write(j, out.c_str());
}

// ---- Fonts and measuring ----------------------------------------------------------------

constexpr int32_t kSizeTable[5][7] = {
    {6, 8, 10, 12, 14, 18, 24},   {8, 10, 12, 14, 18, 24, 36},  {10, 12, 14, 18, 24, 36, 48},
    {12, 14, 18, 24, 36, 48, 72}, {12, 12, 12, 12, 12, 12, 12},
};

// Maps an HTML size of 1 to 7 to points; sizes outside that range are clamped. The caller's own
// table wins when there is one. Otherwise the size class picks a row, with fixed-width fonts one
// row smaller: class 0 and size 3 give 12 points in a proportional font and 10 in a fixed one.
// Classes beyond the table land on the last row, where each size is 12.
int32_t PointSize(const XLATE_PrintSetup& setup, int font, int size) {
  if (size < 1) size = 1;
  if (size > 7) size = 7;
  if (setup.sizes) return setup.sizes[size - 1];
  int32_t row = setup.sizeClass - ((font & LO_FONT_FIXED) ? 1 : 0);
  int index = row == -2 || row == -1 ? 0 : row == 0 ? 1 : row == 1 ? 2 : row == 2 ? 3 : 4;
  return kSizeTable[index][size - 1];
}

// The low three bits of the mask index the eight fonts the prolog defines as f0 to f7. Text
// without a style uses font 0, and SizeOf gives it size 3.
int FontOf(const LO_TextStyle* style) { return style ? static_cast<int>(style->fontMask & 7) : 0; }
int SizeOf(const LO_TextStyle* style) { return style ? style->size : 3; }

// The document's charset without its detection bit; charsets with any of
// the family bits have characters of more than one byte.
int DocCharset(ViewContext* c) { return c ? (c->charset.docCharset & ~CS_AUTO) : 0; }
// Callers pass a charset already stripped by DocCharset. The answer decides both how far to step
// per character and which font shows the ASCII runs.
bool MultibyteCharset(int charset) { return (charset & CS_FAMILY_MASK) != 0; }

// Bytes of the character at `p` (at most `rest`) for the other font: a
// high-bit byte starts a character of the document charset's length.
size_t OtherFontCharLength(int charset, const char* p, size_t rest) {
  // At least one byte, so the loops that step by this always advance, and no more than what is
  // left, so a character cut off at the end cannot carry them past the buffer.
  size_t n = MultibyteCharset(charset) ? static_cast<size_t>(std::max(1, I18N_CharByteLen(charset, p))) : 1;
  return std::min(n, rest);
}
// Half-width: Shift_JIS single bytes 0xA1-0xDF, EUC-JP characters led by 0x8E.
bool HalfWidth(int charset, const char* p) {
  auto b = static_cast<unsigned char>(*p);
  if ((charset & ~CS_AUTO) == CS_SJIS) return b >= 0xA1 && b <= 0xDF;
  if ((charset & ~CS_AUTO) == CS_EUCJP) return b == 0x8E;
  return false;
}

// With an other font, high-bit characters take its advance (full or half
// width, in thousandths of the size like the Latin metrics).
LO_TextMetrics MeasureBytes(const XLATE_PrintSetup& setup, int font, int size, const char* bytes, size_t n,
                            int charset) {
  // Metrics are summed in thousandths of the font size and scaled once at the end, so rounding
  // does not pile up per character. At 12 points the scale is 0.12, and an advance of 500 becomes
  // 60 layout units, or 6 points.
  const XLATE_FontMetrics& f = XLATE_Fonts[font & 7];
  // Layout units are tenths of a point, metrics thousandths of the size.
  double scale = PointSize(setup, font, size) / 100.0;
  // Ascent and descent come from the font's header and not from the characters, so measuring zero
  // bytes still yields them. DrawBytes relies on that to find the baseline.
  LO_TextMetrics m{};
  m.ascent = static_cast<int16_t>(scale * f.header[3]);
  m.descent = static_cast<int16_t>(scale * -f.header[1]);
  const bool other = setup.otherFontName != nullptr;
  int32_t run = 0, width = 0, left = 0, right = 0;
  bool anyOther = false;
  for (size_t i = 0; i < n;) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // Only bytes with the high bit set take the other font's fixed advance. ASCII keeps the Latin
    // metrics even when DrawBytes will show it in the other font.
    if (other && (b & 0x80)) {
      const bool half = HalfWidth(charset, bytes + i);
      const int32_t advance = half ? setup.otherFontWidth / 2 : setup.otherFontWidth;
      if (int32_t r = run + (half ? advance * 45 / 100 : advance * 9 / 10); r > right) right = r;
      run += advance;
      if (int32_t l = run + advance / 25; l < left) left = l;
      if (run > width) width = run;
      anyOther = true;
      i += OtherFontCharLength(charset, bytes + i, n - i);
      continue;
    }
    const int16_t* ch = f.chars[b];
    // The bearings are extremes over the whole run, not those of the first and last character: a
    // glyph may reach left of its own origin or right of its own advance.
    if (run + ch[2] < left) left = run + ch[2];
    if (run + ch[4] > right) right = run + ch[4];
    run += ch[0];
    // Width is the furthest the pen has been, so a negative advance cannot shrink it.
    if (run > width) width = run;
    ++i;
  }
  // The taller of the two fonts sets the ascent, but only when the text really holds a character
  // of the other font.
  if (anyOther) m.ascent = std::max(m.ascent, static_cast<int16_t>(scale * setup.otherFontAscent));
  m.width = static_cast<int32_t>(scale * width);
  m.leftBearing = static_cast<int16_t>(scale * left);
  m.rightBearing = static_cast<int16_t>(scale * right);
  return m;
}

// ---- Page bands -------------------------------------------------------------------------

bool GrowPages(PageBands& b) {
  // Room for one more page, added 100 at a time. The result of realloc goes to a separate pointer,
  // so when it fails the old list is still in b.pages and FreeJob can release it.
  if (b.pageCount < b.capacity) return true;
  auto* more = static_cast<Page*>(realloc(b.pages, sizeof(Page) * (b.capacity + 100)));
  if (!more) return false;
  b.pages = more;
  b.capacity += 100;
  return true;
}

// Whether an element at layout y, this tall, is drawn in the current pass;
// while measuring, it may pull the page's bottom up to its top.
bool Drawn(ViewContext* c, int32_t y, int32_t height) {
  PostScriptJob* j = Job(c);
  if (!j) return true;
  PageBands& b = j->bands;
  // Seven eighths of the page is the limit for moving an element to the next page. At a content
  // height of 6480 it is 5670, so an element 5000 tall moves whole while one 6000 tall stays and
  // is split.
  int32_t tall = b.contentHeight / 8 * 7;
  switch (b.mode) {
    case kDrawAll: return true;
    case kDrawNothing: return false;
    case kMeasuring:
      // With top 0 and bottom 6480, an element at 6300 that is 300 high ends at 6600, so the break
      // moves up to 6300. One that ends exactly at the bottom also moves it. Because y must lie
      // below the current bottom, the break can only move up during a pass.
      if (y >= b.top && y < b.bottom && y + height >= b.bottom && height < tall) b.bottom = y;
      return false;
    default:
      // Here bottom is the page's last row. Anything wholly above or below the page is skipped
      // first, and that includes the elements that were moved to the next page.
      if (y + height < b.top || y > b.bottom) return false;
      // What overlaps the page is drawn if it fits in the band, if it ends before a full page
      // height, or if it was too tall to move. The last two cases let split elements continue on
      // later pages, where the page's clip trims them. What remains undrawn is an element of
      // movable height that runs past the full page.
      return (y >= b.top && y + height <= b.bottom + 1) || y + height < b.top + b.contentHeight || height >= tall;
  }
}

// Asks layout to redraw a full page height from this row. Layout answers through the context's
// operations, and those consult Drawn, so the mode and the band must be set before this call. The
// area is the same for a page that was cut short; Drawn holds back what belongs to the next one.
void DrawArea(ViewContext* c, int32_t top) {
  PageBands& b = Job(c)->bands;
  LO_Rect area{0, top, b.contentWidth, top + b.contentHeight};
  LO_DrawDocumentRect(c, &area);
}

// Returns false when the page list could not grow.
bool BreakPages(ViewContext* c) {
  // Walks the document from row 0, each page starting where the last one ended. With a page height
  // of 6480, a document height of 10000 and a break pulled up to 6300, the pages are 0 to 6299 and
  // 6300 to 12779. The test comes after the body, so an empty document still gets one page.
  PageBands& b = Job(c)->bands;
  b.mode = kMeasuring;
  int32_t top = 0;
  do {
    b.top = top;
    b.bottom = top + b.contentHeight;
    DrawArea(c, top);
    // Elements pulling the break to the page's top would leave the page
    // empty and the same page to measure again.
    if (b.bottom <= top) b.bottom = top + b.contentHeight;
    if (!GrowPages(b)) return false;
    b.pages[b.pageCount++] = Page{top, b.bottom - 1};
    top = b.bottom;
  } while (top < b.docHeight);
  return true;
}

// ---- Header, footer and document structure ----------------------------------------------

constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", " December"};

// Expands a header or footer template into a left, a centre and a right part. Text goes to the
// left until %m or %r switches the part, so "%t%r%p" puts the title at the left edge and the page
// number at the right. Codes work in either case, an unknown code prints its own character, so
// "%%" gives one percent sign, and a lone "%" at the end prints as it is. A null template draws
// nothing.
void TemplateLine(ViewContext* c, const char* text, int32_t y) {
  PostScriptJob* j = Job(c);
  if (!text) return;
  std::string parts[3];
  int part = 0;
  bool separator = false;
  // Each part stops at 299 bytes, which bounds a long title or address; what exceeds that is
  // dropped.
  auto add = [&](const std::string& s) {
    for (char ch : s)
      if (parts[part].size() < 299) parts[part] += ch;
  };
  for (const char* p = text; *p; ++p) {
    if (*p != '%' || !p[1]) {
      add(std::string(1, *p));
      continue;
    }
    char code = *++p;
    switch (code | 0x20) {
      case 'd': {
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        char date[64];
        snprintf(date, sizeof date, "%s %d, %d", kMonths[local.tm_mon], local.tm_mday, local.tm_year + 1900);
        add(date);
        break;
      }
      case 'm': part = 1; break;
      case 'r': part = 2; break;
      // The count is final here because BreakPages has run to its end before the first page is
      // written.
      case 'n': add(std::to_string(j->bands.pageCount)); break;
      case 'p': add(std::to_string(j->pageNumber)); break;
      case 't': add(j->bands.title); break;
      case 'u': add(j->address); break;
      case 's': separator = true; break;
      default: add(std::string(1, code));
    }
  }
  Print(j, "%d f0 ", PointSize(j->setup, 0, 1));
  // The rule is one point thick, as wide as the content, and hangs from the text's baseline row.
  if (separator) {
    MoveTo(j, 0, y);
    Rectangle(j, j->bands.contentWidth, 10);
    Fill(j);
  }
  const char* how[3] = {"show", "cshow", "rshow"};
  // The anchors match the operators above: show starts at the left edge, cshow centres on the
  // middle, and rshow ends at the right edge. Parts may overlap when they are long, as no width is
  // checked.
  int32_t at[3] = {0, j->bands.contentWidth / 2, j->bands.contentWidth};
  for (int i = 0; i < 3; ++i) {
    if (parts[i].empty()) continue;
    MoveTo(j, at[i], y);
    Show(j, parts[i].data(), parts[i].size(), how[i]);
  }
}

// The page count goes into the comments at the top of the file, so this can only run once
// BreakPages has filled the list. The document comments take whole points, hence the divisions by
// ten.
void WriteHeader(PostScriptJob* j) {
  const XLATE_PrintSetup& s = j->setup;
  Write(j, "%!PS-Adobe-3.0\n");
  Print(j, "%%%%BoundingBox: %d %d %d %d\n", s.leftMargin / 10, s.bottomMargin / 10,
        (s.paperWidth - s.rightMargin) / 10, (s.paperHeight - s.topMargin) / 10);
  Write(j, "%%Creator: Vellumo (CorVanis) HTML->PS\n");
  Write(j, "%%DocumentData: Clean7Bit\n");
  Print(j, "%%%%Orientation: %s\n", s.paperWidth < s.paperHeight ? "Portrait" : "Landscape");
  Print(j, "%%%%Pages: %d\n", j->bands.pageCount);
  Print(j, "%%%%PageOrder: %s\n", s.reverse ? "Descend" : "Ascend");
  // Control bytes in a title would break the comment's line.
  std::string title = j->bands.title;
  for (char& ch : title)
    if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = ' ';
  Print(j, "%%%%Title: %s\n", title.c_str());
  Write(j, "%%EndComments\n%%BeginProlog\n");
}

// Defines each operator the page code uses, so an operator renamed here must change in the writers
// too: "c" in Ellipse, "f0" to "f7" and "of" in the text code, cshow and rshow in TemplateLine,
// smartimage12rgb in WriteImage, and BeginEPSF and EndEPSF in DrawJavaApp.
void WriteProlog(PostScriptJob* j) {
  std::string vector = "[";
  // The encoding needs exactly 256 entries, one per byte value, so codes without a glyph name are
  // filled with .notdef. The line breaks only keep the lines short.
  for (int i = 0; i < 256; ++i) {
    vector += " /";
    vector += XLATE_GlyphNames[i] ? XLATE_GlyphNames[i] : ".notdef";
    if (i % 10 == 9 && i < 250) vector += '\n';
  }
  vector += "] /isolatin1encoding exch def\n";
  Write(j, vector.c_str());
  // The old matrix stays on the stack while the unit circle is scaled and is put back before the
  // caller paints, so stroking an ellipse keeps an even line width.
  Write(j,
        "/c { matrix currentmatrix currentpoint translate\n"
        "     3 1 roll scale newpath 0 0 1 0 360 arc setmatrix } bind def\n");
  // Copies each font without its FID entry, gives the copy the encoding above and defines it as F0
  // to F7. The short operators f0 to f7 then take just a point size.
  for (int n = 0; n < 8; ++n)
    Print(j,
          "/F%d\n    /%s findfont\n    dup length dict begin\n\t{1 index /FID ne {def} {pop pop} ifelse} forall\n"
          "\t/Encoding isolatin1encoding def\n    currentdict end\ndefinefont pop\n"
          "/f%d { /F%d findfont exch scalefont setfont } bind def\n",
          n, XLATE_Fonts[n].name, n, n);
  // Left out without an other font; the text code tests the same field before it writes "of".
  if (j->setup.otherFontName)
    Print(j, "/of { /%s findfont exch scalefont setfont } bind def\n", j->setup.otherFontName);
  // Reads one hex digit from the file and skips characters below "0", line breaks among them.
  // Letters are decoded by subtracting 87, which works only for lowercase, so colour samples in
  // WriteImage must be written with %x and not %X.
  Write(j,
        "/rhc {\n    {\n        currentfile read {\n\t    dup 97 ge\n\t\t{ 87 sub true exit }\n"
        "\t\t{ dup 48 ge { 48 sub true exit } { pop } ifelse }\n\t    ifelse\n\t} {\n\t    false\n\t    exit\n"
        "\t} ifelse\n    } loop\n} bind def\n\n");
  // Turns one row of 12-bit colour into grey bytes, for interpreters without colorimage. The three
  // weights add up to 16, so a white pixel of digits f, f, f becomes 15 * 16 = 240. When the row
  // has an odd number of digits, the padding digit is read and thrown away at the end.
  Write(j,
        "/cvgray { % xtra_char npix cvgray - (string npix long)\n    dup string\n    0\n    {\n"
        "\trhc { cvr 4.784 mul } { exit } ifelse\n\trhc { cvr 9.392 mul } { exit } ifelse\n"
        "\trhc { cvr 1.824 mul } { exit } ifelse\n\tadd add cvi 3 copy put pop\n\t1 add\n"
        "\tdup 3 index ge { exit } if\n    } loop\n    pop\n    3 -1 roll 0 ne { rhc { pop } if } if\n"
        "    exch pop\n} bind def\n\n");
  // Chooses at print time: with colorimage present the samples are read as colour, otherwise each
  // row goes through cvgray. The test of width times 12 modulo 8 finds the odd widths, for which
  // WriteImage adds one digit per row.
  Write(j,
        "/smartimage12rgb { % w h b [matrix] smartimage12rgb -\n    /colorimage where {\n\tpop\n"
        "\t{ currentfile rowdata readhexstring pop }\n\tfalse 3\n\tcolorimage\n    } {\n\texch pop 8 exch\n"
        "\t3 index 12 mul 8 mod 0 ne { 1 } { 0 } ifelse\n\t4 index\n\t6 2 roll\n\t{ 2 copy cvgray }\n\timage\n"
        "\tpop pop\n    } ifelse\n} def\n");
  Write(j,
        "/cshow { dup stringwidth pop 2 div neg 0 rmoveto show } bind def\n"
        "/rshow { dup stringwidth pop neg 0 rmoveto show } bind def\n");
  // Shields the page from embedded PostScript: the state is saved, the stack depths are recorded
  // and showpage is disabled, so the embedded part cannot eject the page. EndEPSF drops what was
  // left on the stacks before it restores the state.
  Write(j,
        "/BeginEPSF {\n  /b4_Inc_state save def\n  /dict_count countdictstack def\n  /op_count count 1 sub def\n"
        "  userdict begin\n  /showpage {} def\n  0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin\n"
        "  10 setmiterlimit [] 0 setdash newpath\n  /languagelevel where\n  { pop languagelevel 1 ne\n"
        "    { false setstrokeadjust false setoverprint } if\n  } if\n} bind def\n");
  Write(j,
        "/EndEPSF {\n  count op_count sub {pop} repeat\n  countdictstack dict_count sub {end} repeat\n"
        "  b4_Inc_state restore\n} bind def\n");
  Write(j, "%%EndProlog\n");
}

// Writes one page between a save and a restore, so nothing set on it carries over to the next. The
// index is a place in the page list and the number printed is one higher, whatever order the pages
// are written in.
void WritePage(ViewContext* c, int32_t index) {
  PostScriptJob* j = Job(c);
  PageBands& b = j->bands;
  const XLATE_PrintSetup& s = j->setup;
  int32_t n = index + 1;
  j->pageNumber = n;
  Print(j, "%%%%Page: %d %d\n", n, n);
  Write(j, "%%BeginPageSetup\n/pagelevel save def\n");
  // The paper sizes were swapped for landscape when the job began. For paper of 612 by 792 points
  // paperHeight is then 6120, and "612 0 translate 90 rotate" places the turned page on the sheet.
  if (s.landscape) Print(j, "%d 0 translate 90 rotate\n", s.paperHeight / 10);
  Print(j, "%d 0 translate\n", s.leftMargin / 10);
  Write(j, "%%EndPageSetup\n");
  b.mode = kDrawingPage;
  // The band must be loaded before the header line is placed, because every coordinate on the page
  // is worked out from its top.
  b.top = b.pages[index].top;
  b.bottom = b.pages[index].lastRow;
  // The header line sits above the content area, the footer below it.
  TemplateLine(c, s.header, -s.topMargin / 2 + b.top);
  // The footer line lies outside the clip, so the clip is undone before it.
  if (s.footer) Write(j, "gsave\n");
  // The clip covers the whole content area, even on a page whose break was pulled up. It trims
  // tall elements that go on over several pages.
  Print(j, "newpath 0 %d moveto ", s.bottomMargin / 10);
  Print(j, "%d 0 rlineto 0 %d rlineto -%d 0 rlineto ", b.contentWidth / 10, b.contentHeight / 10, b.contentWidth / 10);
  Write(j, " closepath clip newpath\n");
  DrawArea(c, b.top);
  if (s.footer) Write(j, "grestore\n");
  TemplateLine(c, s.footer, b.top + b.contentHeight + s.bottomMargin / 2);
  Write(j, "pagelevel restore\nshowpage\n");
}

// Pages are cut first because the header and the templates need their count. If the page list
// cannot grow, the job fails before a single byte is written.
void WriteDocument(ViewContext* c) {
  PostScriptJob* j = Job(c);
  if (!BreakPages(c)) {
    j->bands.overflow = true;
    j->setup.status = -1;  // nothing was printed
    return;
  }
  j->bands.mode = kDrawingPage;
  WriteHeader(j);
  WriteProlog(j);
  // Reverse order changes only the sequence: three pages are written as 3, 2, 1 and keep their own
  // numbers.
  for (int32_t i = 0; i < j->bands.pageCount; ++i) WritePage(c, j->setup.reverse ? j->bands.pageCount - 1 - i : i);
  Write(j, "%%EOF\n");
  // Write and Print ignore errors, and the stream may still hold buffered text, so a full disk
  // shows up here. The status then tells the completion callback that the job failed.
  if (j->setup.out && (fflush(j->setup.out) != 0 || ferror(j->setup.out))) j->setup.status = -1;
}

// ---- Images -----------------------------------------------------------------------------

void WriteImage(PostScriptJob* j, const IMG_PixmapHeader* image, int32_t x, int32_t y, int32_t w, int32_t h) {
  uint32_t W = image->width, H = image->height;
  uint32_t depth = image->colorSpace ? image->colorSpace->pixelDepth : 0;
  // Images without bits, which is how a failed allocation shows, and pixel depths not handled
  // below are skipped before any operator is written.
  if (!image->bits || !W || !H || (depth != 1 && depth != 16 && depth != 32)) return;
  bool color = j->setup.color;
  uint32_t rowBytes, bits, lineLimit;
  // Bytes per row as the PostScript side reads them, which differ from the row bytes in memory. A
  // 16-bit colour image 5 pixels wide needs 5 * 12 / 8 + 1 = 8 bytes: 15 digits and one for
  // padding. The same image in grey takes 5 bytes.
  if (depth == 1) {
    rowBytes = (W + 7) / 8, bits = 1, lineLimit = 78;
  } else if (depth == 16 && color) {
    rowBytes = W * 12 / 8 + (W & 1), bits = 4, lineLimit = 76;
  } else if (depth == 16) {
    rowBytes = W, bits = 8, lineLimit = 76;
  } else {
    rowBytes = 3 * W, bits = 8, lineLimit = 71;
  }
  Write(j, "gsave\n");
  Print(j, "/rowdata %u string def\n", rowBytes);
  // The origin goes to the box's lower left corner and the unit square is scaled to the box. The
  // image matrix has a negative height, so the first row of samples comes out at the top.
  TranslateTo(j, x, y + h);
  Print(j, "%s %s scale\n", G(w / 10.0).c_str(), G(h / 10.0).c_str());
  Print(j, "%u %u ", W, H);
  Print(j, "%u ", bits);
  Print(j, "[%u 0 0 %d 0 %u]\n", W, -static_cast<int32_t>(H), H);
  if (depth == 16 && color) Write(j, " smartimage12rgb\n");
  else
    Write(j, depth == 32 ? " { currentfile rowdata readhexstring pop }\n false 3 colorimage\n"
                         : " { currentfile rowdata readhexstring pop }\n image\n");
  std::string out;
  size_t lineStart = 0;
  // Breaks lines between samples and never inside one. The limit is tested before the sample is
  // added, so a line may pass it by one sample: with a limit of 78, two-digit samples fill lines
  // of up to 80 characters. Lines run on across image rows.
  auto sample = [&](const char* text) {
    if (out.size() - lineStart > lineLimit) {
      out += '\n';
      lineStart = out.size();
    }
    out += text;
  };
  char hex[16];
  for (uint32_t row = 0; row < H; ++row) {
    const uint8_t* p = image->bits + static_cast<size_t>(row) * image->rowBytes;
    if (depth == 1) {
      for (uint32_t i = 0; i < rowBytes; ++i) {
        // The bits are inverted because a 0 bit prints black with the image operator.
        snprintf(hex, sizeof hex, "%02x", p[i] ^ 0xFF);
        sample(hex);
      }
    } else if (depth == 16) {
      for (uint32_t i = 0; i < W; ++i) {
        uint16_t px;
        // Copied out because the pixel address is only a byte pointer; this avoids relying on its
        // alignment.
        memcpy(&px, p + 2 * i, 2);
        if (color) {
          // Twelve bits, four per colour, as three lowercase digits; the prolog's rhc cannot
          // decode uppercase ones.
          snprintf(hex, sizeof hex, "%03x", px & 0xFFF);
        } else {
          // Weights the three 4-bit colours into one brightness. A pixel of 0xF00 gives 0.299 *
          // 255 = 76.2, written as 4C. Uppercase is fine here because readhexstring accepts both
          // cases.
          double grey = ((px >> 8) & 15) / 15.0 * 0.299 + ((px >> 4) & 15) / 15.0 * 0.587 + (px & 15) / 15.0 * 0.114;
          snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(grey * 255));
        }
        sample(hex);
      }
      // Fills the last half byte of an odd row, so each row starts on a byte boundary.
      if (color && (W & 1)) sample("0");
    } else {
      for (uint32_t i = 0; i < W; ++i) {
        uint32_t px;
        memcpy(&px, p + 4 * i, 4);
        // Drops the unused top byte and leaves red, green and blue as six digits, in the order set
        // by the deep colour layout.
        snprintf(hex, sizeof hex, "%06x", px & 0xFFFFFF);
        sample(hex);
      }
    }
    // Keeps memory bounded for big images. Only finished lines are written; the started one stays
    // in the buffer with its start reset to 0, so the line length count goes on correctly.
    if (out.size() > 65536) {
      Write(j, out.substr(0, lineStart).c_str());
      out.erase(0, lineStart);
      lineStart = 0;
    }
  }
  Write(j, out.c_str());
  Write(j, "\ngrestore\n");
}

void NewPixmap(IMG_DisplayInterface*, int32_t, void* displayContext, uint32_t width, uint32_t height,
               IMG_PixmapHeader* image, IMG_PixmapHeader* mask) {
  auto* context = static_cast<ViewContext*>(displayContext);
  // Makes the decoder produce pixels in the context's own colour space, so that WriteImage meets a
  // depth it handles. The image holds its own reference to the new space and gives up the one to
  // the old.
  if (context && context->colorSpace && image->colorSpace != context->colorSpace) {
    IMG_DropColorSpace(image->colorSpace);
    image->colorSpace = IMG_HoldColorSpace(context->colorSpace);
  }
  uint32_t depth = image->colorSpace ? image->colorSpace->pixelDepth : 0;
  image->width = width;
  image->height = height;
  image->rowBytes = IMG_RowBytes(depth, width);
  // Zeroed, so rows not decoded yet have defined contents. The extra byte keeps the request above
  // zero for an empty image, so a null pointer means a lack of memory.
  image->bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(image->rowBytes) * height + 1, 1));
  if (mask) {
    mask->width = width;
    mask->height = height;
    mask->rowBytes = IMG_RowBytes(1, width);
    mask->bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(mask->rowBytes) * height + 1, 1));
    // An image without its mask is not kept: both pointers end up null, and the null image bits
    // mark the failure.
    if (!mask->bits) {
      free(image->bits);
      image->bits = nullptr;
    }
  }
}

// Nothing to do as rows arrive: the pixels are read from memory when the page is drawn, not sent
// on as they are decoded.
void UpdatePixmap(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t, int32_t, uint32_t, uint32_t) {}
void ControlPixmapBits(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t) {}

void DestroyPixmap(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* header) {
  free(header->bits);
  // Cleared so that a second call frees nothing and WriteImage skips the image.
  header->bits = nullptr;
}

// Position and size in pixels; the part offsets are not printed apart.
void DisplayPixmap(IMG_DisplayInterface*, int32_t, void* displayContext, IMG_PixmapHeader* image, IMG_PixmapHeader*,
                   int32_t x, int32_t y, int32_t, int32_t, int32_t width, int32_t height, int32_t, int32_t) {
  auto* c = static_cast<ViewContext*>(displayContext);
  PostScriptJob* j = Job(c);
  if (!j || !image || width <= 0 || height <= 0) return;
  int32_t sx = c->convertPixX, sy = c->convertPixY;
  // Pixels become layout units. At 96 dots per inch the factor is 7, so a picture 100 pixels wide
  // takes 700 units, or 70 points.
  int32_t lx = x * sx, ly = y * sy, lw = width * sx, lh = height * sy;
  if (Drawn(c, ly, lh)) WriteImage(j, image, lx, ly, lw, lh);
}

// Layout places icons at layout coordinates, unlike pictures; their pixels
// are scaled like a picture's.
void DisplayIcon(IMG_DisplayInterface*, int32_t, void* displayContext, int32_t x, int32_t y, int32_t icon) {
  auto* c = static_cast<ViewContext*>(displayContext);
  PostScriptJob* j = Job(c);
  if (!j || !c->colorSpace) return;
  int32_t w = 0, h = 0;
  fe_IconDataSize(icon, &w, &h);
  if (w <= 0 || h <= 0) return;
  int32_t lw = w * c->convertPixX, lh = h * c->convertPixY;
  // Tested before the pixels are made, so an icon belonging to another page costs no allocation.
  if (!Drawn(c, y, lh)) return;
  // A temporary image that borrows the context's colour space without taking a reference. Only the
  // bits belong to this call, and they are freed whether or not the icon could be converted.
  IMG_PixmapHeader image{};
  image.colorSpace = c->colorSpace;
  image.width = static_cast<uint32_t>(w);
  image.height = static_cast<uint32_t>(h);
  image.rowBytes = IMG_RowBytes(c->colorSpace->pixelDepth, image.width);
  image.bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(image.rowBytes) * image.height, 1));
  if (image.bits && fe_IconDataToPixels(icon, &image)) WriteImage(j, &image, x, y, lw, lh);
  free(image.bits);
}
// In layout units, as DisplayIcon draws it: layout reserves this room, so
// the text after an icon starts where its pixels end.
void IconDimensions(IMG_DisplayInterface*, int32_t, void* displayContext, int32_t* width, int32_t* height,
                    int32_t icon) {
  auto* c = static_cast<ViewContext*>(displayContext);
  int32_t w = 0, h = 0;
  fe_IconDataSize(icon, &w, &h);
  // A missing context or scale falls back to 1, so a known icon still gets a size. An icon of
  // unknown size reports 0.
  const int32_t sx = c && c->convertPixX > 0 ? c->convertPixX : 1, sy = c && c->convertPixY > 0 ? c->convertPixY : 1;
  if (width) *width = w > 0 ? w * sx : 0;
  if (height) *height = h > 0 ? h * sy : 0;
}

// ---- Embeds -------------------------------------------------------------------------

NPH_EmbedApp* EmbedApp(LO_Item* e) { return e ? static_cast<NPH_EmbedApp*>(e->embed.feData) : nullptr; }

// The page's only embed, of a full-page plug-in.
bool FullPagePlugin(const LO_EmbedElement& em) {
  return em.attributeCount > 0 && em.attributeNames && em.attributeValues && em.attributeNames[0] &&
         strcasecmp(em.attributeNames[0], "src") == 0 && em.attributeValues[0] &&
         strcmp(em.attributeValues[0], "internal-external-plugin") == 0;
}

// The host makes the embed's record (a live instance the page had before
// the print is found again through it); hidden embeds stop there.
void SizeEmbed(ViewContext* c, LO_Item* e) {
  PostScriptJob* j = Job(c);
  // An embed that already has its record is left alone, so layout may ask again without a second
  // instance being made.
  if (!j || !e || e->type != LO_EMBED || EmbedApp(e)) return;
  LO_EmbedElement& em = e->embed;
  NPH_EmbedApp* app = NPH_MakeEmbedApp(c, e);
  if (!app) return;
  em.feData = app;
  if (em.attrFlags & LO_ELE_EMBED_HIDDEN) return;
  if (FullPagePlugin(em)) {
    // The element gets the full content area before the plug-in starts, so the size is already
    // there when the host is handed the element.
    em.any.width = j->bands.contentWidth;
    em.any.height = j->bands.contentHeight;
  }
  // Clearing the record when the start fails makes DrawEmbed pass the element over.
  if (!NPH_StartEmbed(c, e, app)) em.feData = nullptr;
}

// The plug-in writes its own PostScript into the file, for the element's
// box in layout units.
void DrawEmbed(ViewContext* c, int, LO_Item* e) {
  PostScriptJob* j = Job(c);
  NPH_EmbedApp* app = EmbedApp(e);
  // Without an app the embed never started; a hidden one has a record but takes no part in
  // drawing.
  if (!j || !app || !j->setup.out || (e->embed.attrFlags & LO_ELE_EMBED_HIDDEN)) return;
  int32_t x = e->any.x + e->any.xOffset, y = e->any.y + e->any.yOffset;
  if (!Drawn(c, y, e->any.height)) return;
  NPH_PrintEmbed(c, app, x, y, static_cast<uint32_t>(std::max<int32_t>(e->any.width, 0)),
                 static_cast<uint32_t>(std::max<int32_t>(e->any.height, 0)), j->setup.out);
}

void FreeEmbed(ViewContext* c, LO_Item* e) {
  if (!EmbedApp(e)) return;
  NPH_DestroyEmbed(c, e);
  // Cleared so that later calls find no record and do not destroy it twice.
  e->embed.feData = nullptr;
}

// ---- Applets ------------------------------------------------------------------------

void (*g_appletPrinter)(void* record, void* printData) = nullptr;

// Encapsulated in the page, clipped to its box, at the pixel scale.
void DrawJavaApp(ViewContext* c, int, LO_Item* e) {
  // The applet's box is clipped and the origin moved to its lower left corner. The scale then
  // makes one unit one screen pixel: a factor of 7 layout units gives 0.7 points.
  PostScriptJob* j = Job(c);
  if (!j || !e || e->type != LO_JAVA || !j->setup.out) return;
  int32_t x = e->any.x + e->any.xOffset, y = e->any.y + e->any.yOffset, w = e->any.width, h = e->any.height;
  if (!Drawn(c, y, h)) return;
  Write(j, "BeginEPSF\n");
  MoveTo(j, x, y);
  Rectangle(j, w, h);
  Write(j, "clip\n");
  TranslateTo(j, x, y + h);
  Print(j, "%s %s scale\n", G(c->convertPixX / 10.0).c_str(), G(c->convertPixY / 10.0).c_str());
  Write(j, "%%BeginDocument: JavaApplet\n");
  if (g_appletPrinter && e->java.session) {
    // Sends the text buffered so far to the file before the applet's printer takes over the
    // stream.
    fflush(j->setup.out);
    g_appletPrinter(e->java.session, j->setup.out);
  }
  Write(j, "%%EndDocument\nEndEPSF\n");
}

// ---- The operation table ----------------------------------------------------------------

void StartView(ViewContext* c, URLRecord*, int32_t* width, int32_t* height, int32_t* marginWidth,
               int32_t* marginHeight) {
  // Layout sees a window the size of the page's content area and no margins of its own. The
  // paper's margins are added later, by the page's translate and by Py.
  PostScriptJob* j = Job(c);
  if (width) *width = j->bands.contentWidth;
  if (height) *height = j->bands.contentHeight;
  if (marginWidth) *marginWidth = 0;
  if (marginHeight) *marginHeight = 0;
}
void SetTitle(ViewContext* c, const char* title) {
  // Replaces the address that served as the title until the document named its own.
  if (PostScriptJob* j = Job(c); j && title) j->bands.title = title;
}
// Returns the same pointer, so measuring and drawing both see the bytes in the document's charset.
char* Adjust(ViewContext*, int16_t, char* text) { return text; }
int Measure(ViewContext* c, LO_Item* e, void* out) {
  // Layout places text by these numbers, so they must come from the same MeasureBytes that drawing
  // uses. An element without text measures as an empty run and still reports the font's height.
  auto* m = static_cast<LO_TextMetrics*>(out);
  PostScriptJob* j = Job(c);
  if (!m || !j) return 0;
  const char* text = e && e->text.text ? e->text.text : "";
  size_t n = e && e->text.textLength > 0 ? static_cast<size_t>(e->text.textLength) : 0;
  *m = MeasureBytes(j->setup, FontOf(e ? e->text.style : nullptr), SizeOf(e ? e->text.style : nullptr), text, n,
                    DocCharset(c));
  return 0;
}

// With an other font the text goes in runs: ASCII and high-bit
// characters. A multibyte document shows ASCII in the Latin font and the
// rest in the other font (converted to its charset when that differs); a
// single-byte document shows every run in the other font.
void DrawBytes(ViewContext* c, int font, int size, int32_t x, int32_t y, int32_t height, const char* bytes, size_t n) {
  PostScriptJob* j = Job(c);
  const int charset = DocCharset(c);
  // Measured with zero bytes, to get just the Latin font's ascent. The y passed in is the top of
  // the box, and show needs the baseline.
  LO_TextMetrics m = MeasureBytes(j->setup, font, size, bytes, 0, charset);
  if (!n || !Drawn(c, y, height)) return;
  MoveTo(j, x, y + m.ascent);
  const int32_t points = PointSize(j->setup, font, size);
  if (!j->setup.otherFontName) {
    Print(j, "%d f%d\n", points, font);
    Show(j, bytes, n, "show");
    return;
  }
  const bool multibyte = MultibyteCharset(charset);
  const int target = j->setup.otherFontCharset & ~CS_AUTO;
  for (size_t i = 0; i < n;) {
    const bool high = (static_cast<unsigned char>(bytes[i]) & 0x80) != 0;
    // High-bit characters are stepped over whole, since a second byte in Shift_JIS may lie below
    // 0x80 and would otherwise end the run in the middle of a character. Two ASCII letters
    // followed by two such characters give the runs 0 to 2 and 2 to 6.
    size_t end = i;
    while (end < n && ((static_cast<unsigned char>(bytes[end]) & 0x80) != 0) == high)
      end += high ? OtherFontCharLength(charset, bytes + end, n - end) : 1;
    if (!high) {
      if (multibyte) Print(j, "%d f%d\n", points, font);
      else Print(j, "%d of\n", points);
      Show(j, bytes + i, end - i, "show");
    } else {
      Print(j, "%d of\n", points);
      unsigned char* converted = nullptr;
      int32_t length = 0;
      // Conversion is needed only between two different known charsets. If it yields nothing, the
      // original bytes are shown instead, and the free below accepts the null pointer.
      if (multibyte && target && target != charset)
        length = I18N_ConvertCopy(charset, target, reinterpret_cast<const unsigned char*>(bytes + i),
                                  static_cast<int32_t>(end - i), &converted);
      if (converted && length > 0) HexShow(j, reinterpret_cast<const char*>(converted), static_cast<size_t>(length));
      else HexShow(j, bytes + i, end - i);
      free(converted);
    }
    i = end;
  }
}

void DrawRange(ViewContext* c, int, LO_Item* e, int32_t first, int32_t last) {
  PostScriptJob* j = Job(c);
  if (!j || !e || !e->text.text) return;
  int32_t length = e->text.textLength;
  // Both ends of the range are included and are clamped to the text. Empty text makes last -1,
  // which is below first, so nothing is drawn.
  if (first < 0) first = 0;
  if (last >= length) last = length - 1;
  if (last < first) return;
  int font = FontOf(e->text.style), size = SizeOf(e->text.style);
  // The width of the text before the range tells where the range starts. For characters 3 to 5,
  // the first three bytes are measured and three are drawn.
  LO_TextMetrics before = MeasureBytes(j->setup, font, size, e->text.text, static_cast<size_t>(first), DocCharset(c));
  DrawBytes(c, font, size, e->any.x + e->any.xOffset + before.width, e->any.y + e->any.yOffset, e->any.height,
            e->text.text + first, static_cast<size_t>(last - first + 1));
}
void DrawText(ViewContext* c, int loc, LO_Item* e) {
  if (e) DrawRange(c, loc, e, 0, e->text.textLength - 1);
}

// Shared by tables and cells; a border width of zero or less draws nothing.
void DrawBox(ViewContext* c, LO_Item* e, int32_t border) {
  PostScriptJob* j = Job(c);
  if (!j || !e || border <= 0) return;
  int32_t x = e->any.x + e->any.xOffset, y = e->any.y + e->any.yOffset;
  if (Drawn(c, y, e->any.height)) Border(j, x, y, e->any.width, e->any.height, border);
}
void DrawTable(ViewContext* c, int, LO_Item* e) {
  if (e) DrawBox(c, e, e->table.borderWidth);
}
void DrawCell(ViewContext* c, int, LO_Item* e) {
  if (e) DrawBox(c, e, e->cell.borderWidth);
}
void DrawRule(ViewContext* c, int, LO_Item* e) {
  PostScriptJob* j = Job(c);
  if (!j || !e) return;
  int32_t x = e->any.x + e->any.xOffset, y = e->any.y + e->any.yOffset, h = e->any.height;
  if (!Drawn(c, y, h)) return;
  // The bar is thinned by ruleScale and centred in the room layout gave it. A height of 20 at
  // scale 0.5 gives a bar of 10 that starts 5 units down.
  auto bar = static_cast<int32_t>(h * j->setup.ruleScale);
  MoveTo(j, x, y + (h - bar) / 2);
  Rectangle(j, e->any.width, bar);
  Fill(j);
}
void DrawBullet(ViewContext* c, int, LO_Item* e) {
  PostScriptJob* j = Job(c);
  if (!j || !e) return;
  int32_t x = e->any.x + e->any.xOffset, y = e->any.y + e->any.yOffset, w = e->any.width, h = e->any.height;
  int32_t kind = e->bullet.bulletKind;
  // Kind 1 is a filled round bullet, 7 an open one, and 8 and 9 are filled boxes; other kinds
  // print nothing.
  if ((kind != 1 && kind != 7 && kind != 8 && kind != 9) || !Drawn(c, y, h)) return;
  if (kind == 1 || kind == 7) {
    MoveTo(j, x + h / 2, y + h / 2);
    Ellipse(j, w, h);
    if (kind == 1) Fill(j);
    else Stroke(j);
  } else {
    MoveTo(j, x, y);
    Rectangle(j, w, h);
    Fill(j);
  }
}

// What a form element prints, one text a line.
std::vector<std::string> FormTexts(const LO_Item* e) {
  std::vector<std::string> texts;
  const auto* v = static_cast<const LO_FieldValue*>(e->form.value);
  if (!v) return texts;
  // Cuts trailing spaces only. Text made up of nothing but spaces becomes empty, and null counts
  // as empty.
  auto trimmed = [](const char* s) {
    std::string t = s ? s : "";
    size_t end = t.find_last_not_of(' ');
    t.erase(end == std::string::npos ? 0 : end + 1);
    return t;
  };
  switch (v->type) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD:
    case LO_FIELD_FILE: {
      // The current text wins even when it is empty, so a field the user has cleared does not
      // print its default.
      const char* s = v->text.current ? v->text.current : v->text.defaultValue;
      if (s) texts.push_back(trimmed(s));
      break;
    }
    case LO_FIELD_TEXTAREA: {
      const char* s = v->area.current ? v->area.current : v->area.defaultText;
      if (s) texts.push_back(trimmed(s));
      break;
    }
    case LO_FIELD_SUBMIT:
    case LO_FIELD_RESET:
    case LO_FIELD_BUTTON:
      if (v->plain.value) texts.push_back(v->plain.value);
      break;
    case LO_FIELD_SELECT_ONE: {
      const LO_SelectValue& s = v->select;
      // The first option selected now is taken, else the last one marked as default, else the
      // first in the list. An empty list gives no text.
      const LO_FieldOption* chosen = nullptr;
      for (int32_t i = 0; i < s.optionCount && !chosen; ++i)
        if (s.options[i].selected) chosen = &s.options[i];
      for (int32_t i = 0; i < s.optionCount && !chosen; ++i)
        if (s.options[s.optionCount - 1 - i].defaultSelected) chosen = &s.options[s.optionCount - 1 - i];
      if (!chosen && s.optionCount > 0) chosen = &s.options[0];
      if (chosen && chosen->text) texts.push_back(chosen->text);
      break;
    }
    case LO_FIELD_SELECT_MULTIPLE: {
      const LO_SelectValue& s = v->select;
      // Prints only as many options as the list shows rows, or all of them when the row count is
      // unset or larger. Options without text keep an empty line, so the rest stay in place.
      int32_t n = s.rows > 0 && s.rows < s.optionCount ? s.rows : s.optionCount;
      for (int32_t i = 0; i < n; ++i) texts.push_back(s.options[i].text ? s.options[i].text : "");
      break;
    }
    default: break;
  }
  // A single empty text counts as none, so CreateForm computes no room for it and DrawForm stops
  // early.
  if (texts.size() == 1 && texts[0].empty()) texts.clear();
  return texts;
}

int CreateForm(ViewContext* c, LO_Item* e) {
  PostScriptJob* j = Job(c);
  if (!j || !e) return 0;
  std::vector<std::string> texts = FormTexts(e);
  int font = FontOf(e->form.style), size = SizeOf(e->form.style);
  int32_t width = 0, tallest = 0;
  for (const std::string& t : texts) {
    LO_TextMetrics m = MeasureBytes(j->setup, font, size, t.data(), t.size(), DocCharset(c));
    if (m.width > width) width = m.width;
    if (m.ascent + m.descent > tallest) tallest = m.ascent + m.descent;
  }
  // Only sizes layout has not set are filled in: the widest text and one line of the tallest
  // height for each text. Three lines of 120 units make a height of 360.
  if (e->any.width <= 0) e->any.width = width;
  if (e->any.height <= 0) e->any.height = static_cast<int32_t>(texts.size()) * tallest;
  return 0;
}

void DrawForm(ViewContext* c, int, LO_Item* e) {
  PostScriptJob* j = Job(c);
  if (!j || !e) return;
  std::vector<std::string> texts = FormTexts(e);
  if (texts.empty()) return;
  const auto* v = static_cast<const LO_FieldValue*>(e->form.value);
  // The value is not null here, as FormTexts would have returned no texts. One star per byte
  // replaces the password before anything reaches the file.
  if (v->type == LO_FIELD_PASSWORD) texts[0].assign(texts[0].size(), '*');
  int font = FontOf(e->form.style), size = SizeOf(e->form.style);
  // Splits the box evenly. The same FormTexts call sized the element in CreateForm, so the number
  // of lines agrees with its height.
  int32_t line = e->any.height / static_cast<int32_t>(texts.size());
  int32_t x = e->any.x + e->any.xOffset, y = e->any.y + e->any.yOffset;
  for (size_t i = 0; i < texts.size(); ++i)
    DrawBytes(c, font, size, x, y + static_cast<int32_t>(i) * line, line, texts[i].data(), texts[i].size());
}

void SetDimension(ViewContext* c, int, int32_t width, int32_t height) {
  if (PostScriptJob* j = Job(c)) {
    // A later call replaces the earlier size. The height in force when the job ends decides where
    // BreakPages stops.
    j->bands.docWidth = width;
    j->bands.docHeight = height;
  }
}
void RaiseBusy(ViewContext* c) {
  // The callbacks come from the context that started the print and get a null context, not the
  // print context.
  if (PostScriptJob* j = Job(c); j && j->raiseBusy) j->raiseBusy(nullptr);
}
void LowerBusy(ViewContext* c) {
  if (PostScriptJob* j = Job(c); j && j->lowerBusy) j->lowerBusy(nullptr);
}
char* AskPassword(ViewContext* c, const char* prompt) {
  PostScriptJob* j = Job(c);
  // The print context has no window to ask in, so the question goes to the setup's prompt context
  // or else to some main context. With neither, the answer is null.
  ViewContext* to = j && j->setup.promptContext ? j->setup.promptContext : XP_SomeMainContext();
  return to && to->ops && to->ops->askPassword ? to->ops->askPassword(to, prompt) : nullptr;
}

// Releases what XLATE_ToPostScript put together. The display group goes before the colour space it
// was given, and the context leaves the global list before its memory is freed. The job is deleted
// late because the context's operation table lives inside it. The job came from new and the
// context from calloc, hence the two ways of freeing.
void FreeJob(ViewContext* c) {
  PostScriptJob* j = Job(c);
  if (j) free(j->bands.pages);
  if (auto* group = static_cast<IMG_DisplayGroup*>(c->imageGroup)) IMG_DestroyDisplayGroup(group);
  IMG_DropColorSpace(c->colorSpace);
  XP_ContextListRemove(c);
  delete j;
  free(c->title);
  free(c);
}

void FreeLater(void* closure) { FreeJob(static_cast<ViewContext*>(closure)); }

// A one-shot timer from the main loop; at once where none can be scheduled.
void Later(FE_TimerCallback callback, ViewContext* c, uint32_t milliseconds) {
  // Because the callback may run at once and may free the context, callers must not touch the
  // context after this.
  if (FE_TimerAdd(callback, c, milliseconds) == 0) callback(c);
}

void Finish(ViewContext* c) {
  PostScriptJob* j = Job(c);
  if (!j || j->finished) return;
  // Set before any other work, so a callback that leads back here during writing finds the job
  // already ended.
  j->finished = true;
  // A failed load writes nothing, but the completion still runs, so the caller hears about each
  // outcome through the status.
  if (j->setup.status >= 0) WriteDocument(c);
  if (j->setup.completion) j->setup.completion(&j->setup);
  j->setup.out = nullptr;  // the caller's, and closed by now
  // Layout is destroyed only after the pages are written, because writing replays its drawing.
  LO_DestroyDocumentLayout(c);
  if (auto* group = static_cast<IMG_DisplayGroup*>(c->imageGroup)) IMG_StopDisplayGroup(group);
  // Freeing waits for a later turn of the main loop where a timer is available, so functions still
  // returning through this job do not meet freed memory.
  Later(FreeLater, c, 0);
}

// The job ends from the main loop, never inside layout's or the load's calls.
void FinishLater(void* closure) { Finish(static_cast<ViewContext*>(closure)); }
void EndJob(ViewContext* c) { Later(FinishLater, c, 0); }

// The load has ended before layout: look again shortly, and end the job
// with what there is after a generous while.
void WaitForLayout(void* closure) {
  auto* c = static_cast<ViewContext*>(closure);
  PostScriptJob* j = Job(c);
  if (!j || j->finished || j->laidOut) return;
  // Three hundred looks, 100 milliseconds apart, make about 30 seconds before the job ends without
  // waiting for layout any longer.
  if (++j->waits > 300) {
    EndJob(c);
    return;
  }
  // Without a timer there is no way to look again, so the job ends now.
  if (FE_TimerAdd(WaitForLayout, c, 100) == 0) Finish(c);
}

// Layout's half of the ending. The job ends when both this and AllDone have happened, and
// whichever comes second schedules it.
void LaidOut(ViewContext* c) {
  PostScriptJob* j = Job(c);
  if (!j || j->finished) return;
  j->laidOut = true;
  if (j->transfersDone) EndJob(c);
}
void AllDone(ViewContext* c) {
  PostScriptJob* j = Job(c);
  if (!j || j->finished || j->transfersDone) return;
  j->transfersDone = true;
  // A failed load ends the job without waiting, as Finish would not write any pages for it.
  if (j->laidOut || j->setup.status < 0) EndJob(c);
  else WaitForLayout(c);
}

void LoadEnded(URLRecord* url, int32_t status, ViewContext* c) {
  // Replaces the -1 set before the load began, so a load that never reports back still counts as
  // failed when AllDone looks.
  if (PostScriptJob* j = Job(c)) j->setup.status = status;
  if (url && status != 4) NET_ReleaseURLRecord(url);
}

}  // namespace

// The entries are positional and must follow the order of IMG_DisplayOps. This definition is not
// weak, so the linker takes it over the weak one in interim.cpp.
extern const IMG_DisplayOps XLATE_ImageDisplayOps = {
    IMG_DisplayQueryInterface, IMG_DisplayAddRef,   IMG_DisplayRelease,    IMG_DisplayHash, IMG_DisplayEquals,
    IMG_DisplayClone,          IMG_DisplayFinalize, IMG_DisplayFreeObject, NewPixmap,       UpdatePixmap,
    ControlPixmapBits,         DestroyPixmap,       DisplayPixmap,         DisplayIcon,     IconDimensions,
};

IMG_DisplayInterface* IMG_NewTextDisplayInterface(IfcException* exc) {
  return IMG_NewDisplayInterface(&XLATE_ImageDisplayOps, exc);
}

// Sets up the job and starts the load; the pages are written later, from Finish. Any failure
// before the load releases everything and returns -1 without calling the completion. Once the load
// has started, the outcome arrives through the completion, which is given the job's copy of the
// setup and not the caller's.
int XLATE_ToPostScript(ViewContext* context, URLRecord* url, void*, XLATE_PrintSetup* setup) {
  // Layout takes the typed form values from the request's saved forms.
  if (!setup || !url) return -1;
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  auto* j = c ? new (std::nothrow) PostScriptJob : nullptr;
  if (!j) {
    free(c);
    return -1;
  }
  // Operations not assigned below stay null, since creating the job does not clear this table.
  memset(&j->ops, 0, sizeof j->ops);
  j->ops.startDocumentView = StartView;
  j->ops.setDocumentTitle = SetTitle;
  j->ops.documentLaidOut = LaidOut;
  j->ops.adjustTextForDisplay = Adjust;
  j->ops.measureText = Measure;
  j->ops.sizeEmbed = SizeEmbed;
  j->ops.drawEmbed = DrawEmbed;
  j->ops.freeEmbed = FreeEmbed;
  j->ops.drawJavaApp = DrawJavaApp;
  j->ops.createFormWidget = CreateForm;
  j->ops.drawTextRange = DrawRange;
  j->ops.drawText = DrawText;
  j->ops.drawTable = DrawTable;
  j->ops.drawCell = DrawCell;
  j->ops.drawRule = DrawRule;
  j->ops.drawBullet = DrawBullet;
  j->ops.drawFormElement = DrawForm;
  j->ops.setDocDimension = SetDimension;
  j->ops.raiseNetBusy = RaiseBusy;
  j->ops.lowerNetBusy = LowerBusy;
  j->ops.askPassword = AskPassword;
  j->ops.allTransfersComplete = AllDone;

  XLATE_PrintSetup& s = j->setup;
  // Only the pointers to the header, the footer and the other font's name are copied, so those
  // strings must stay valid until the job has finished.
  s = *setup;
  s.topMargin *= 10, s.bottomMargin *= 10, s.leftMargin *= 10, s.rightMargin *= 10;
  // Landscape swaps the paper sides, so all later code works with the page as it is read. Paper of
  // 612 by 792 points becomes 7920 wide and 6120 high. The margins keep their sides.
  s.paperWidth = (setup->landscape ? setup->paperHeight : setup->paperWidth) * 10;
  s.paperHeight = (setup->landscape ? setup->paperWidth : setup->paperHeight) * 10;
  float dpi = setup->resolution > 0 ? setup->resolution : 96.0f;
  // Layout units per pixel, from 720 units to the inch: 72 dots per inch give 10, and 96 give 7
  // after truncation. Very high resolutions would give 0 and make pictures vanish, so the least is
  // 1.
  c->convertPixX = c->convertPixY = static_cast<int32_t>(720 / dpi) > 0 ? static_cast<int32_t>(720 / dpi) : 1;
  c->layoutScale = 1.0;
  j->bands.contentWidth = s.paperWidth - s.leftMargin - s.rightMargin;
  j->bands.contentHeight = s.paperHeight - s.topMargin - s.bottomMargin;
  // Layout draws while it lays out; nothing may reach the file before the
  // pages are cut.
  j->bands.mode = kDrawNothing;
  j->bands.title = url->address ? url->address : "";
  // Copied before the fragment is cut off below, so header and footer lines show the address with
  // it.
  j->address = j->bands.title;
  if (context && context->ops) {
    j->raiseBusy = context->ops->raiseNetBusy;
    j->lowerBusy = context->ops->lowerNetBusy;
  }
  c->type = VC_PostScript;
  c->ops = &j->ops;
  c->printInfo = j;
  c->printSetup = &j->setup;
  c->outputFile = s.out;
  if (context) {
    c->charset.docCharset = context->charset.docCharset;
    c->charset.displayCharset = context->charset.displayCharset;
  }

  bool deep = s.color && s.deepColor;
  // The layouts list bits and shift for red, green and blue. WriteImage takes pixels apart by
  // these positions: 4 bits each at 8, 4 and 0 in 16-bit pixels, 8 bits each at 16, 8 and 0 in
  // 32-bit ones. Grey jobs use the shallow layout, so a change here must be made there too.
  const uint8_t deepLayout[6] = {8, 16, 8, 8, 8, 0}, shallowLayout[6] = {4, 8, 4, 4, 4, 0};
  c->colorSpace = IMG_NewTrueColorSpace(deep ? deepLayout : shallowLayout, deep ? 32 : 16);
  IMG_DisplayInterface* display = c->colorSpace ? IMG_NewDisplayInterface(&XLATE_ImageDisplayOps, nullptr) : nullptr;
  auto* group = display ? IMG_CreateDisplayGroup(c, display) : nullptr;
  // Covers a failure of any of the three steps above. FreeJob does not fit here, because the
  // context is not in the global list yet.
  if (!group) {
    if (display) {
      IfcException exc = nullptr;
      display->ops->release(display, 2, &exc);
      IfcException_Free(exc);
    }
    IMG_DropColorSpace(c->colorSpace);
    delete j;
    free(c);
    return -1;
  }
  IMG_DisplayAttributes attributes{};
  attributes.colorSpace = c->colorSpace;
  IMG_SetDisplayAttributes(group, IMG_AttrColorSpace, &attributes);
  c->imageGroup = group;
  XP_ContextListAdd(c);

  s.url = url;
  // The job counts as failed until LoadEnded reports otherwise.
  s.status = -1;
  // Cuts the fragment in the caller's own record, so the change is visible outside this function.
  if (url->address)
    if (char* hash = strchr(url->address, '#')) *hash = 0;
  // The job takes its own reference for the length of the load, and LoadEnded gives one back.
  NET_RetainURLRecord(url);
  int status = NET_BeginURLLoad(url, 7, c, LoadEnded);
  if (status < 0) {
    // The caller keeps the job: nothing may complete it now.
    s.completion = nullptr;
    s.out = nullptr;
  }
  return status;
}

// One printer for the whole process, used by each job from then on. Null turns applet drawing off
// and leaves an empty frame on the page.
void XLATE_SetAppletPrinter(void (*printer)(void* record, void* printData)) { g_appletPrinter = printer; }
