// Composite fonts: font groups for the EUC-style charsets, which split text
// into runs by lead byte and draw each with the X font of its component
// charset, and the Unicode pseudo-font, which cuts UTF-8 into runs of the
// charsets that have fonts and picks, per charset, the X font nearest to
// its family, size and style; characters beyond Latin-1 come first from the
// iso10646-1 font of the Latin-1 font's own family, weight, slant and size
// where the server has it. Both are made at the first use of a style
// slot and live for the run, as do their components.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <Xm/Xm.h>

#include "charset/csid.h"
#include "charset/csunicode.h"
#include "layout/layout.h"
#include "xview/xvfont.h"
#include "xview/xvfontint.h"

// ---- Font groups ---------------------------------------------------------------

namespace {

// Charset indexes of the components.
enum : int {
  // These are row numbers of fe_FontCharSets, used directly as subscripts by Has and turned into
  // full charset ids by Component, so they must agree with the order of that table.
  kLatin1 = 2,
  kJisX0208 = 26,
  kJisX0201 = 27,
  kJisX0212 = 30,
  kKsc5601 = 28,
  kGb2312 = 31,
  kCns1 = 24,
  kCns2 = 25,
  kBig5 = 37,
  kGb2312Gl = 47,
  kJisX0208Gl = 48,
  kKsc5601Gl = 49,
  kCns1110 = 50,
  kUtf8 = 34,
};

// The masks are applied to the two bytes of a wide character before it reaches the font: 0x7f
// turns 0xB0 0xA1 into 0x30 0x21 for a font indexed by 7-bit codes, 0xff leaves the bytes alone. A
// null font marks an absent component.
struct GroupComponent {
  uint8_t firstMask;
  uint8_t secondMask;
  XFontStruct* font;
};

// The header has to stay first, because AsGroup reads the tag through a pointer to
// fe_CompositeFont. Component 0 is Latin-1, 1 the main two-byte charset, and 2 and 3 are filled
// for the kinds that need them.
struct FontGroup {
  fe_CompositeFont header;
  uint8_t kind;
  GroupComponent components[4];
};

// What a lead byte means: the component that draws the character, how many prefix bytes to drop
// before it, and whether one or two bytes are then passed to the font.
struct ByteClass {
  uint8_t component;
  uint8_t skip;
  uint8_t width;
};

// Rows are subscripted by font kind, so rows 0, 1 and 7 stay unused. Within a row, entries of one
// component must share one width, since GroupTextRuns takes the width of a whole run from its
// first byte.
struct ClassTables {
  ByteClass rows[8][256];
  ClassTables() : rows() {
    for (int kind = 2; kind <= 6; ++kind) {
      for (int b = 0; b < 256; ++b) rows[kind][b] = {0, 0, 1};
      // By default a byte from 0xA1 to 0xFE starts a two-byte character of component 1, and other
      // bytes are single Latin-1 characters.
      for (int b = 0xA1; b <= 0xFE; ++b) rows[kind][b] = {1, 0, 2};
    }
    rows[3][0x5C] = {2, 0, 1};
    // The single-shift bytes of EUC are prefixes and are not drawn: 0x8E 0xB1 passes just 0xB1 to
    // component 2, while 0x8F drops itself and passes the next two bytes to component 3.
    rows[3][0x8E] = {2, 1, 1};
    rows[3][0x8F] = {3, 1, 2};
    // Here the prefix is two bytes long, so a character takes four bytes in all, of which the last
    // two are drawn.
    rows[5][0x8E] = {2, 2, 2};
  }
};
// Built at the first call and shared by the groups of all kinds.
const ClassTables& Classes() {
  static const ClassTables tables;
  return tables;
}

bool Has(int index) { return fe_FontCharSets[index].label != nullptr; }

// The loader may write another charset into its argument when it falls back, so a local copy is
// passed and compared afterwards.
XFontStruct* Component(ViewContext* context, int index, const char* face, int pointSize, int sizeStep, int mask) {
  int16_t charset = static_cast<int16_t>(fe_CharsetFullId(index));
  void* font = fe_LoadFontForCharset(context, &charset, face, pointSize, sizeStep, mask);
  if (charset != fe_CharsetFullId(index)) return nullptr;  // a fall-back is not this charset's font
  return static_cast<XFontStruct*>(font);
}

using Draw8 = int (*)(Display*, Drawable, GC, int, int, const char*, int);
using Draw16 = int (*)(Display*, Drawable, GC, int, int, const XChar2b*, int);

// The run walk every group operation shares. With draw functions given it
// draws; the overall metrics, when asked for, sum the runs.
void GroupTextRuns(const FontGroup* group, Draw8 draw8, Draw16 draw16, Display* display, Drawable drawable, GC gc,
                   int x, int y, const char* text, int length, int* ascent, int* descent, XCharStruct* overall) {
  // The run buffers hold 1024 entries, so the clamp is what keeps the writes below within them;
  // text past that point is neither measured nor drawn.
  if (length > 1024) length = 1024;
  if (length < 0) length = 0;
  if (overall) *overall = XCharStruct{};
  const ByteClass* classes = Classes().rows[group->kind];
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  int width = 0, topAscent = 0, topDescent = 0;
  char run8[1024];
  XChar2b run16[1024];
  int position = 0;
  while (position < length) {
    const ByteClass& first = classes[bytes[position]];
    int c = first.component;
    const GroupComponent& component = group->components[c];
    // Measuring passes a null GC, so the font is set just when drawing.
    if (gc && component.font) XSetFont(display, gc, component.font->fid);
    int count = 0;
    if (first.width == 1) {
      // Collects characters while their lead bytes map to the same component, so that one X call
      // handles the run.
      while (position < length && classes[bytes[position]].component == c) {
        int at = position + classes[bytes[position]].skip;
        // A prefix byte with nothing after it ends the walk.
        if (at >= length) {
          position = length;
          break;
        }
        run8[count++] = static_cast<char>(bytes[at]);
        position = at + 1;
      }
    } else {
      while (position < length && classes[bytes[position]].component == c) {
        int at = position + classes[bytes[position]].skip;
        if (at + 2 > length) {  // an incomplete character is dropped
          position = length;
          break;
        }
        run16[count].byte1 = static_cast<unsigned char>(bytes[at] & component.firstMask);
        run16[count].byte2 = static_cast<unsigned char>(bytes[at + 1] & component.secondMask);
        ++count;
        position = at + 2;
      }
    }
    // The position has already moved past the run, so skipping a component without a font cannot
    // stall the loop. Such text takes no width.
    if (count == 0 || !component.font) continue;
    int direction = 0, fontAscent = 0, fontDescent = 0;
    XCharStruct metrics{};
    if (first.width == 1) {
      XTextExtents(component.font, run8, count, &direction, &fontAscent, &fontDescent, &metrics);
      if (draw8) draw8(display, drawable, gc, x, y, run8, count);
    } else {
      XTextExtents16(component.font, run16, count, &direction, &fontAscent, &fontDescent, &metrics);
      if (draw16) draw16(display, drawable, gc, x, y, run16, count);
    }
    // The next run starts where this one ended, which is why the extents are taken even when only
    // drawing.
    x += metrics.width;
    width += metrics.width;
    topAscent = std::max<int>(topAscent, metrics.ascent);
    topDescent = std::max<int>(topDescent, metrics.descent);
  }
  if (overall) {
    // The left bearing stays 0 and the right bearing equals the width, so the box covers the
    // advance and not the exact ink.
    overall->width = static_cast<short>(width);
    overall->rbearing = static_cast<short>(width);
    overall->ascent = static_cast<short>(topAscent);
    overall->descent = static_cast<short>(topDescent);
  }
  // The separate ascent and descent are those of the whole group, whatever the text, which keeps
  // line heights steady; those in overall belong to this text alone.
  int a = 0, d = 0;
  fe_CompositeAscentDescent(const_cast<fe_CompositeFont*>(&group->header), &a, &d);
  if (ascent) *ascent = a;
  if (descent) *descent = d;
}

// Gives null for a null pointer or another kind of composite, so callers can pass whatever font
// they hold.
const FontGroup* AsGroup(void* font) {
  auto* composite = static_cast<fe_CompositeFont*>(font);
  return composite && composite->tag == FE_COMPOSITE_GROUP ? static_cast<const FontGroup*>(font) : nullptr;
}

}  // namespace

// Accepts the same alternatives as fe_LoadFontGroup, so the two must change together. It looks at
// table rows and opens nothing, so a load can still fail after a true answer, for instance for
// want of the Latin-1 component.
bool fe_GroupHasFonts(int charsetIndex) {
  switch (fe_CharsetFontKind(charsetIndex)) {
    case 2: return Has(kGb2312) || Has(kGb2312Gl);
    case 3: return Has(kJisX0208) || Has(kJisX0208Gl);
    case 4: return Has(kKsc5601) || Has(kKsc5601Gl);
    case 5: return (Has(kCns1) && Has(kCns2)) || Has(kCns1110);
    case 6: return Has(kBig5);
    default: return false;
  }
}

void* fe_LoadFontGroup(ViewContext* context, const char* face, int pointSize, int sizeStep, int fontMask,
                       int charsetIndex, int pitch, int style, Display* display) {
  (void)pitch;
  (void)style;
  (void)display;
  int kind = fe_CharsetFontKind(charsetIndex);
  if (kind < 2 || kind > 6) return nullptr;
  // Zeroed memory leaves the components that are not loaded with null fonts, which GroupTextRuns
  // and fe_CompositeAscentDescent skip.
  auto* group = static_cast<FontGroup*>(std::calloc(1, sizeof(FontGroup)));
  if (!group) return nullptr;
  group->header.tag = FE_COMPOSITE_GROUP;
  group->kind = static_cast<uint8_t>(kind);
  auto load = [&](int index) { return Component(context, index, face, pointSize, sizeStep, fontMask); };
  // Stores the entry even when the font is null. In a chain of alternatives the second put then
  // overwrites the failed first one.
  auto put = [group](int c, XFontStruct* font, uint8_t first, uint8_t second) {
    group->components[c] = {first, second, font};
    return font != nullptr;
  };
  // Latin-1 is required for every kind; without it the steps below load nothing more.
  bool ok = put(0, load(kLatin1), 0xff, 0xff);
  switch (kind) {
    case 2: ok = ok && (put(1, load(kGb2312), 0x7f, 0x7f) || put(1, load(kGb2312Gl), 0xff, 0xff)); break;
    case 3:
      ok = ok && (put(1, load(kJisX0208), 0x7f, 0x7f) || put(1, load(kJisX0208Gl), 0xff, 0xff));
      // These two are optional: their results are ignored, and a group without them still loads.
      if (ok) {
        put(2, load(kJisX0201), 0xff, 0xff);
        put(3, load(kJisX0212), 0x7f, 0x7f);
      }
      break;
    case 4:
      if (ok) {
        if (XFontStruct* ksc = load(kKsc5601)) {
          // A font whose first row is 0x80 or higher is indexed by the EUC bytes as they are;
          // otherwise the high bits have to go.
          uint8_t mask = ksc->min_byte1 >= 0x80 ? 0xff : 0x7f;
          put(1, ksc, mask, mask);
        } else {
          ok = put(1, load(kKsc5601Gl), 0xff, 0xff);
        }
      }
      break;
    case 5:
      if (ok) {
        XFontStruct* one = load(kCns1);
        // The second plane is tried only once the first is there, as one without the other is not
        // used.
        XFontStruct* two = one ? load(kCns2) : nullptr;
        if (one && two) {
          put(1, one, 0x7f, 0x7f);
          put(2, two, 0x7f, 0x7f);
        } else if (XFontStruct* both = load(kCns1110)) {
          put(1, both, 0xff, 0xff);
          // One font holds both planes and tells them apart by the high bit of the second byte:
          // 0xA4 0xA1 stays as it is in the first plane and becomes 0xA4 0x21 in the second.
          put(2, both, 0xff, 0x7f);
        } else {
          ok = false;
        }
      }
      break;
    case 6: ok = ok && put(1, load(kBig5), 0xff, 0xff); break;
  }
  // Only the group itself is freed; components already loaded stay with the font loader.
  if (!ok) {
    std::free(group);
    return nullptr;
  }
  return group;
}

// Measures through the same walk as drawing, with no draw functions and no GC. A font that is not
// a group yields zeros.
void fe_GroupTextExtents(void* font, const char* text, int length, int* direction, int* ascent, int* descent,
                         XCharStruct* overall) {
  if (direction) *direction = FontLeftToRight;
  const FontGroup* group = AsGroup(font);
  if (!group) {
    if (ascent) *ascent = 0;
    if (descent) *descent = 0;
    if (overall) *overall = XCharStruct{};
    return;
  }
  GroupTextRuns(group, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, text, length, ascent, descent, overall);
}

void fe_GroupDrawString(Display* display, Drawable drawable, void* font, GC gc, int x, int y, const char* text,
                        int length) {
  if (const FontGroup* group = AsGroup(font))
    GroupTextRuns(group, XDrawString, XDrawString16, display, drawable, gc, x, y, text, length, nullptr, nullptr,
                  nullptr);
}

// The background GC is not needed, since the X image-string calls paint the background with the
// text GC's own background colour.
void fe_GroupDrawImageString(Display* display, Drawable drawable, void* font, GC gc, GC background, int x, int y,
                             const char* text, int length) {
  (void)background;
  if (const FontGroup* group = AsGroup(font))
    GroupTextRuns(group, XDrawImageString, XDrawImageString16, display, drawable, gc, x, y, text, length, nullptr,
                  nullptr, nullptr);
}

// ---- The Unicode pseudo-font -----------------------------------------------------------------

namespace {

// Starts zeroed, which means nothing tried yet; components are opened one charset at a time by
// ComponentOf. The header must stay first for the tag check in AsPseudo.
struct PseudoFont {
  fe_CompositeFont header;
  char* family;
  XFontStruct* components[kFontCharsetRows];
  // Set even when the search fails, so a missing charset is searched for once.
  uint8_t tried[kFontCharsetRows];
  // Marks fonts opened from a size pattern for this pseudo-font, as against those borrowed from a
  // slot of the shared font table.
  uint8_t owned[kFontCharsetRows];
  char* componentNames[kFontCharsetRows];
  // Family to search for per charset, filled in by FamilyFor as needed.
  char* familyMap[kFontCharsetRows];
  XmFontList fontList;
  Display* display;
  // In style, SearchSizes flips bit 0 for a change of boldness and bit 1 for a change of slant.
  int pitch, fontMask, style;
  int pixelSize;
  // Both are set with the Latin-1 component and then limit the height of the other charsets'
  // fonts. Both zero means that it has not been chosen.
  int ascent, descent;
  // The iso10646-1 font of the Latin-1 component's family, weight, slant
  // and size, looked for once.
  XFontStruct* unicode;
  bool unicodeTried;
};

PseudoFont* AsPseudo(void* font) {
  auto* composite = static_cast<fe_CompositeFont*>(font);
  return composite && composite->tag == FE_COMPOSITE_PSEUDO ? static_cast<PseudoFont*>(font) : nullptr;
}

// Zero means not yet determined. The first value found serves later calls, whatever display they
// pass.
double g_screenFactor = 0;
// Lowered by SearchSizes as it meets smaller Latin-1 sizes, and used by the last search in
// ChooseComponent.
int g_smallestLatin1 = 12;
// Negative until the server's vendor has been checked; 0 or 1 afterwards.
int g_serverRestricted = -1;

// Puts the application class in front of both resource names, so callers give just the part after
// unicodeFont.
const char* UnicodeResource(Display* display, const char* tail, const char* classTail, const char* key) {
  char name[512], className[512];
  std::snprintf(name, sizeof name, "%s.unicodeFont.%s", fe_fontAppClass, tail);
  std::snprintf(className, sizeof className, "%s.UnicodeFont.%s", fe_fontAppClass, classTail);
  return fe_FontResource(display, name, className, "unicodeFont", key);
}

// The resource overrides the resolution computed from the screen: 1280 pixels over 325 mm is about
// 100 dots per inch, and 100 / 72.27 / 10 gives 0.138. A screen that reports no width leaves the
// factor at 0, and the next call tries again.
double ScreenFactor(Display* display) {
  if (g_screenFactor == 0 && display) {
    if (const char* dpi = UnicodeResource(display, "screenDpi", "ScreenDpi", nullptr)) {
      double value = 0;
      if (std::sscanf(dpi, "%le", &value) == 1 && value > 0) g_screenFactor = value / 72.27 / 10;
    }
    if (g_screenFactor == 0) {
      Screen* screen = DefaultScreenOfDisplay(display);
      double mm = WidthMMOfScreen(screen);
      if (mm > 0) g_screenFactor = (WidthOfScreen(screen) / (mm / 25.4)) / 72.27 / 10;
    }
  }
  return g_screenFactor;
}

bool ScalingAllowed(const PseudoFont* pseudo) {
  if (g_serverRestricted < 0)
    g_serverRestricted = std::strstr(ServerVendor(pseudo->display), "Hewlett-Packard") != nullptr;
  if (g_serverRestricted) {
    // On a restricted server scaling has to be asked for by a value starting with 1, T, Y, t or y.
    // The extra test for an empty value is needed because strchr also finds the terminating null.
    const char* allow = UnicodeResource(pseudo->display, "allowHPScaling", "AllowHPScaling", "allowHPScaling");
    if (!allow || !std::strchr("1TYty", allow[0]) || !allow[0]) return false;
  }
  fe_FontFace* face = fe_DefaultFace(kUtf8, pseudo->pitch);
  return face && (face->flags & FE_FACE_SCALABLE);
}

// A resource can name another family for one charset; without it the pseudo-font's own family is
// used. The answer is cached as a copy, so the resource is looked up once per charset, and the
// result belongs to the pseudo-font.
const char* FamilyFor(PseudoFont* pseudo, int index) {
  if (!pseudo->familyMap[index]) {
    const char* charsetName = fe_FontCharSets[index].name ? fe_FontCharSets[index].name : "";
    char tail[512], classTail[512], key[512];
    std::snprintf(tail, sizeof tail, "%s.%s", pseudo->family, charsetName);
    std::snprintf(classTail, sizeof classTail, "%s.%s", pseudo->family, "Name");
    std::snprintf(key, sizeof key, "%s.%s", pseudo->family, charsetName);
    const char* value = UnicodeResource(pseudo->display, tail, classTail, key);
    pseudo->familyMap[index] = strdup(value ? value : pseudo->family);
  }
  return pseudo->familyMap[index] ? pseudo->familyMap[index] : pseudo->family;
}

// Rates a font as a percentage: size 120 for a wanted 140 gives 0.857, and another family lowers
// that to 0.686, so 68. A proportional font in place of a fixed one scores 0. At least one of the
// sizes must be above zero.
int Score(int wanted, int size, bool familyDiffers, bool boldDiffers, bool italicDiffers, bool otherPitch,
          bool proportional) {
  float ratio = static_cast<float>(std::min(wanted, size)) / static_cast<float>(std::max(wanted, size));
  if (familyDiffers) ratio = static_cast<float>(ratio * 0.8);
  if (boldDiffers) ratio = static_cast<float>(ratio * 0.75);
  if (italicDiffers) ratio = static_cast<float>(ratio * 0.5);
  if (otherPitch) ratio = static_cast<float>(ratio * (proportional ? 0.8 : 0.0));
  return static_cast<int>(static_cast<float>(ratio * 100));
}

// The start at -1 lets a font that scores 0 still be taken when there is nothing better. As only a
// higher score replaces a candidate, the earlier one wins a tie.
struct Candidate {
  int score = -1;
  fe_FontName* slot = nullptr;
  bool pattern = false;  // a size-0 pattern: formatted with the wanted size
};

// With ownedName set, the font and the name were made for this search and the receiver must free
// both. Otherwise both belong to the table slot and must be left alone.
struct Found {
  XFontStruct* font = nullptr;
  char* name = nullptr;
  bool ownedName = false;
};

// Opens the best candidate: a real size through its slot (once), a pattern
// formatted with the wanted size.
Found OpenCandidate(const PseudoFont* pseudo, const Candidate& best, int wanted, int index) {
  Found found;
  if (!best.slot) return found;
  if (best.pattern) {
    // The pattern's slot is not filled, so each call that comes here opens a font of its own.
    char* name = fe_FormatFontPattern(best.slot->name, wanted);
    if (!name) return found;
    found.font = fe_LoadQueryFont(pseudo->display, name);
    if (found.font) {
      found.name = name;
      found.ownedName = true;
    } else {
      std::free(name);
    }
    return found;
  }
  // loadTried is kept in the shared slot, so a name the server refused is not asked for again.
  if (!best.slot->font && !best.slot->loadTried) {
    best.slot->loadTried = 1;
    best.slot->font = fe_LoadQueryFont(pseudo->display, best.slot->name);
    if (best.slot->font) best.slot->fontType = static_cast<uint8_t>(fe_CharsetFontType(index));
  }
  // A slot can also hold a composite font, which is not an XFontStruct and must not be cast to
  // one.
  if (best.slot->font && best.slot->fontType != FE_FONT_COMPOSITE) {
    found.font = static_cast<XFontStruct*>(best.slot->font);
    found.name = best.slot->name;
  }
  return found;
}

// Search A (sameFamily) and B over the pixel sizes of a charset's lists.
Found SearchSizes(PseudoFont* pseudo, int index, int wanted, int smallest, bool sameFamilyOnly, bool scaling,
                  bool boldChange, bool italicChange) {
  // Walks the faces of the wanted pitch, then those of the other one, and keeps the best score
  // among sizes from smallest to wanted. Larger sizes are passed over.
  const char* family = FamilyFor(pseudo, index);
  Candidate best;
  // Entries of -1 are skipped below. The rest are subscripts of styles, so the style has to stay
  // within 0 to 3, as fe_LoadPseudoFont ensures.
  int styles[4] = {pseudo->style, -1, -1, -1};
  if (boldChange) styles[1] = pseudo->style ^ 1;
  if (italicChange) styles[2] = pseudo->style ^ 2;
  if (boldChange && italicChange) styles[3] = pseudo->style ^ 3;
  for (int pass = 0; pass < 2; ++pass) {
    int pitch = pass == 0 ? pseudo->pitch : !pseudo->pitch;
    const fe_FontPitch& list = fe_FontCharSets[index].pitches[pitch];
    for (int f = 0; f < list.count; ++f) {
      const fe_FontFace* face = list.faces[f];
      bool familyDiffers = strcasecmp(face->family, family) != 0;
      if (sameFamilyOnly && familyDiffers) continue;
      // Goes from the end of the list to its start, where SearchScaled expects a size-0 pattern.
      for (int k = face->pixelCount - 1; k >= 0; --k) {
        const fe_FontSize& entry = face->pixelSizes[k];
        int size = entry.size;
        // Noted before the range checks, so sizes that are then rejected count too.
        if (index == kLatin1 && size > 0 && size < g_smallestLatin1 && !sameFamilyOnly) g_smallestLatin1 = size;
        if (size == 0) {
          if (sameFamilyOnly || !scaling) continue;
        } else if (size < smallest) {
          // The same-family search can stop here because it does not use patterns; the wider ones
          // go on, or they would miss a size-0 entry at the front of the list.
          if (sameFamilyOnly) break;
          continue;
        } else if (size > wanted) {
          continue;
        }
        // A pattern can be formatted at the wanted size, so it is scored as an exact match.
        int scored = size == 0 ? wanted : size;
        for (int style : styles) {
          if (style < 0 || !entry.styles[style] || !entry.styles[style]->name) continue;
          int score = Score(wanted, scored, familyDiffers, (style ^ pseudo->style) & 1, (style ^ pseudo->style) & 2,
                            pass == 1, pseudo->pitch == 0);
          if (score > best.score) best = {score, entry.styles[style], size == 0};
        }
      }
    }
  }
  return OpenCandidate(pseudo, best, wanted, index);
}

// Search C: the scaled fonts of the charset's family.
Found SearchScaled(PseudoFont* pseudo, int index, int wanted) {
  // Uses only faces of the charset's own family that begin with a size-0 pattern. The exact style
  // scores 100 and the other boldness 75; slant is not given up here.
  const char* family = FamilyFor(pseudo, index);
  Candidate best;
  for (int pass = 0; pass < 2; ++pass) {
    int pitch = pass == 0 ? pseudo->pitch : !pseudo->pitch;
    const fe_FontPitch& list = fe_FontCharSets[index].pitches[pitch];
    for (int f = 0; f < list.count; ++f) {
      const fe_FontFace* face = list.faces[f];
      if (strcasecmp(face->family, family) != 0 || face->pixelCount == 0 || face->pixelSizes[0].size != 0) continue;
      const fe_FontSize& entry = face->pixelSizes[0];
      for (int style : {pseudo->style, pseudo->style ^ 1}) {
        if (!entry.styles[style] || !entry.styles[style]->name) continue;
        int score = Score(wanted, wanted, false, style != pseudo->style, false, pass == 1, pseudo->pitch == 0);
        if (score > best.score) best = {score, entry.styles[style], true};
      }
    }
  }
  return OpenCandidate(pseudo, best, wanted, index);
}

// Tries searches from strict to loose, then checks that the font found is no taller than the
// Latin-1 component. If it is, the wanted size is lowered and the whole sequence starts again.
void ChooseComponent(PseudoFont* pseudo, int index) {
  pseudo->tried[index] = 1;
  XFontStruct* chosen = nullptr;
  char* chosenName = nullptr;
  bool owned = false;
  if (fe_FontCharSets[index].label) {
    int wanted = pseudo->pixelSize;
    int n = 0;
    bool scaling = ScalingAllowed(pseudo);
    Found scaled;  // the font the last attempt opened with search C
    // n counts search effort: 9 for a size search, 19 for a scaled one and 1 for a retry. When the
    // first search succeeds each time, that allows ten rounds.
    while (n <= 99) {
      // A scaled font kept from the last round was too tall, and no slot holds it, so it is closed
      // before the next search.
      if (scaled.font) {
        XFreeFont(pseudo->display, scaled.font);
        std::free(scaled.name);
        scaled = Found{};
      }
      Found found;
      bool fromScaled = false;
      // First choice: the same family and style, within 5 percent below the wanted size.
      found = SearchSizes(pseudo, index, wanted, static_cast<int>(wanted * 0.95), true, false, false, false);
      n += 9;
      if (!found.font && scaling) {
        found = SearchScaled(pseudo, index, wanted);
        fromScaled = found.font != nullptr;
        n += 19;
      }
      if (!found.font) {
        // From here on each search gives up more: size down to 75 percent with other boldness,
        // then other families, then half size with other slant, then any smaller size.
        found = SearchSizes(pseudo, index, wanted, static_cast<int>(wanted * 0.75), true, false, true, false);
        n += 9;
      }
      if (!found.font) {
        found = SearchSizes(pseudo, index, wanted, std::max(1, static_cast<int>(wanted * 0.75)), false, scaling, true,
                            false);
        n += 9;
      }
      if (!found.font) {
        found =
            SearchSizes(pseudo, index, wanted, std::max(1, static_cast<int>(wanted * 0.5)), false, scaling, true, true);
        n += 9;
      }
      if (!found.font) {
        found = SearchSizes(pseudo, index, wanted, 1, false, scaling, true, true);
        n += 9;
      }
      if (!found.font) {
        found = SearchSizes(pseudo, kLatin1, g_smallestLatin1, 1, false, scaling, true, true);
        n += 9;
      }
      // Even the loosest search found nothing, and a smaller wanted size would not add candidates.
      if (!found.font) break;
      if (fromScaled) scaled = found;
      XFontStruct* font = found.font;
      // The first Latin-1 font is taken as it is, since it sets the height that the others are
      // measured against.
      if (index == kLatin1 && pseudo->ascent == 0 && pseudo->descent == 0) {
        pseudo->ascent = font->ascent;
        pseudo->descent = font->descent;
        int line = pseudo->pixelSize / 10;
        // Raises the ascent until the line is as high as the nominal size: with pixelSize 140,
        // ascent 10 and descent 2, the line is 14 and the ascent becomes 12.
        if (pseudo->ascent + pseudo->descent < line) pseudo->ascent = line - pseudo->descent;
        chosen = font;
      } else {
        int excess = font->ascent - pseudo->ascent;
        // The descent is compared only when the ascent fits.
        if (excess <= 0) excess = font->descent - pseudo->descent;
        if (excess > 0) {
          // Each pixel of excess takes 10 off: a font 2 pixels too tall for a wanted 140 leads to
          // a search for 120. At 20 or below the font is accepted although it is too tall.
          wanted -= 10 * excess;
          if (wanted > 20) {
            n += 1;
            // Slot fonts stay open for other users. A font from the scaled search is closed at the
            // top of the next round, so freeing it here as well would free it twice.
            if (!fromScaled && found.ownedName) {
              XFreeFont(pseudo->display, font);
              std::free(found.name);
            }
            continue;
          }
        }
        chosen = font;
      }
      chosenName = found.name;
      owned = fromScaled || found.ownedName;
      scaled = Found{};  // accepted: the component keeps it
      break;
    }
    // Reached with a font still held when the effort limit ends the loop right after a scaled font
    // was rejected.
    if (scaled.font) {
      XFreeFont(pseudo->display, scaled.font);
      std::free(scaled.name);
    }
  }
  // Latin-1 falls back to the fixed font, so that the other charsets still have a height to
  // compare with. That font is shared and is not marked as owned.
  if (!chosen && index == kLatin1 && fe_FixedFont) {
    chosen = fe_FixedFont;
    pseudo->ascent = chosen->ascent;
    pseudo->descent = chosen->descent;
  }
  pseudo->components[index] = chosen;
  // A name made for this font is taken over and one from a slot is copied, so the pseudo-font owns
  // whatever is stored here.
  pseudo->componentNames[index] = chosenName && owned ? chosenName : chosenName ? strdup(chosenName) : nullptr;
  pseudo->owned[index] = owned;
  if (chosen) {
    // The tag must be the charset's name, since fe_PseudoXmString tags its segments the same way
    // and Motif matches the two.
    XmFontListEntry entry = XmFontListEntryCreate(
        fe_FontCharSets[index].name ? fe_FontCharSets[index].name : const_cast<char*>("iso-8859-1"), XmFONT_IS_FONT,
        chosen);
    if (entry) {
      // Appending gives back a new list in place of the old one, so the result has to be stored.
      // The entry is copied into it and can be freed.
      pseudo->fontList = XmFontListAppendEntry(pseudo->fontList, entry);
      XmFontListEntryFree(&entry);
    }
  }
}

XFontStruct* ComponentOf(PseudoFont* pseudo, int charsetId) {
  int index = fe_CharsetIndex(charsetId);
  if (!pseudo->tried[index]) {
    // Latin-1 goes first because ChooseComponent compares other fonts with the ascent and descent
    // it sets.
    if (!pseudo->tried[kLatin1]) ChooseComponent(pseudo, kLatin1);
    if (index != kLatin1) ChooseComponent(pseudo, index);
  }
  return pseudo->components[index];
}

// The Latin-1 component's name with the iso10646-1 registry, or with any
// foundry and average width as well: the same family, weight, slant and
// size where the server has them with the Unicode glyphs.
XFontStruct* UnicodeComponent(PseudoFont* pseudo) {
  if (pseudo->unicodeTried) return pseudo->unicode;
  // Set before the work, so that each early return below also counts as the one attempt.
  pseudo->unicodeTried = true;
  XFontStruct* latin = ComponentOf(pseudo, CS_LATIN1);
  if (!latin) return nullptr;
  unsigned long atom = 0;
  std::string name;
  // The FONT property holds the full name of the font as an atom, with real values even if the
  // font was opened by a pattern.
  if (XGetFontProperty(latin, XA_FONT, &atom) && atom)
    if (char* full = XGetAtomName(pseudo->display, static_cast<Atom>(atom))) {
      name = full;
      XFree(full);
    }
  std::vector<std::string> fields;
  size_t start = 0;
  // Splits at the dashes. The name starts with one, so a full name of 14 parts gives 15 fields
  // with an empty first one.
  while (start <= name.size()) {
    size_t dash = name.find('-', start);
    fields.push_back(name.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // "", foundry, family, weight, slant, width, style, pixels, points,
  // x and y resolution, spacing, average width, registry, encoding.
  if (fields.size() != 15 || !fields[0].empty()) return nullptr;
  fields[13] = "iso10646";
  fields[14] = "1";
  auto join = [&] {
    std::string out;
    // Starts at 1 because the empty first field is replaced by the dash in front of the foundry.
    for (size_t i = 1; i < fields.size(); ++i) out += "-" + fields[i];
    return out;
  };
  pseudo->unicode = fe_LoadQueryFont(pseudo->display, join().c_str());
  // A font with more glyphs can have another average width or come from another foundry, so these
  // two are left open on the second try.
  if (!pseudo->unicode) {
    fields[1] = "*";
    fields[12] = "*";
    pseudo->unicode = fe_LoadQueryFont(pseudo->display, join().c_str());
  }
  return pseudo->unicode;
}

// Whether the font has a glyph of its own for the character.
bool HasGlyph(const XFontStruct* font, uint16_t unit) {
  const unsigned row = unit >> 8, cell = unit & 0xff;
  if (row < font->min_byte1 || row > font->max_byte1 || cell < font->min_char_or_byte2 ||
      cell > font->max_char_or_byte2)
    return false;
  // Without a per-character table all glyphs in the range have the same metrics, so being in range
  // is enough.
  if (!font->per_char) return true;
  const unsigned columns = font->max_char_or_byte2 - font->min_char_or_byte2 + 1;
  // The table runs row by row: with 256 columns and both minimums 0, U+2019 is entry 32 * 256 + 25
  // = 8217. Metrics that are all zero mark a character the font lacks.
  const XCharStruct& c = font->per_char[(row - font->min_byte1) * columns + (cell - font->min_char_or_byte2)];
  return c.width != 0 || c.ascent != 0 || c.descent != 0 || c.lbearing != 0 || c.rbearing != 0;
}

// One UTF-8 run: its bytes in the run charset, or '?' in iso-8859-1.
struct Run {
  // With a buffer of this size inside, callers take a Run from the heap and reuse it for the whole
  // text.
  unsigned char bytes[3600];
  int length;
  int16_t charset;
  XFontStruct* font;
  // When set, the bytes are pairs for the 16-bit X calls, and the character count is half the
  // length.
  bool wide;
};

// Characters beyond Latin-1 that the Unicode font of the text's own family
// and size shows: one run of big-endian UCS-2 in that font, so that they
// look like the text around them and take their own widths. Zero when the
// next character is not one of them.
int UnicodeRun(PseudoFont* pseudo, const unsigned char* text, int remaining, Run* run) {
  XFontStruct* font = nullptr;
  int used = 0, out = 0;
  // Stops while there is still room for a pair; what is left starts the next run.
  while (used < remaining && out + 2 < static_cast<int>(sizeof run->bytes)) {
    uint16_t unit = 0;
    const int length = I18N_Utf8CharDecode(text + used, remaining - used, &unit);
    // A Latin-1 character ends the run, as does one that cannot be decoded; NextRun then handles
    // it by charset.
    if (length <= 0 || unit <= 0xff) break;
    // The font is asked for only at the first character beyond Latin-1, so plain text does not
    // cause a server request.
    if (!font && !(font = UnicodeComponent(pseudo))) break;
    if (!HasGlyph(font, unit)) break;
    // High byte first is the order of XChar2b, so the buffer can be passed to the 16-bit calls by
    // a cast.
    run->bytes[out++] = static_cast<unsigned char>(unit >> 8);
    run->bytes[out++] = static_cast<unsigned char>(unit & 0xff);
    used += length;
  }
  if (used == 0) return 0;
  run->length = out;
  run->charset = CS_UCS2;
  run->font = font;
  run->wide = true;
  return used;
}

// Cuts the next run from text; false at the end. Without unicode (text for
// a compound string, whose segments are tagged by charset) every character
// goes by the charsets that have fonts.
bool NextRun(PseudoFont* pseudo, const unsigned char*& text, int& remaining, Run* run, bool unicode = true) {
  if (remaining <= 0) return false;
  // Advances the caller's text and remaining count in both branches, so a loop on this function
  // reaches the end.
  if (unicode)
    if (int used = UnicodeRun(pseudo, text, remaining, run)) {
      text += used;
      remaining -= used;
      return true;
    }
  int32_t out = 0;
  int16_t charset = 0;
  int32_t used = I18N_NextFontRun(text, remaining, run->bytes, sizeof run->bytes, &out, &charset);
  if (used <= 0) {  // a cut character at the end: shown as one '?' a byte
    used = remaining;
    out = std::min<int>(remaining, sizeof run->bytes - 1);
    // Not a usable charset, so the branch below replaces the bytes.
    charset = -1;
  }
  text += used;
  remaining -= used;
  run->length = out;
  run->charset = charset;
  run->font = charset > 0 ? ComponentOf(pseudo, charset) : nullptr;
  // A charset without a font is shown as one question mark per byte of the converted run. Even the
  // Latin-1 font can be missing, so callers must be ready for a null font.
  if (!run->font) {
    std::memset(run->bytes, '?', run->length);
    run->charset = CS_LATIN1;
    run->font = ComponentOf(pseudo, CS_LATIN1);
  }
  run->wide = (run->charset & CS_FAMILY_MASK) == CS_MULTIBYTE;
  return true;
}

void RunExtents(const Run& run, int* direction, XCharStruct* metrics) {
  int a = 0, d = 0;
  *metrics = XCharStruct{};
  // A run without a font has zero extents, and the caller's direction stays unchanged.
  if (!run.font) return;
  if (run.wide)
    XTextExtents16(run.font, reinterpret_cast<const XChar2b*>(run.bytes), run.length / 2, direction, &a, &d, metrics);
  else XTextExtents(run.font, reinterpret_cast<const char*>(run.bytes), run.length, direction, &a, &d, metrics);
}

// Draws the runs from left to right, each advancing x by its own width. The GC is left with the
// font of the last run drawn.
void DrawRuns(bool image, Display* display, Drawable drawable, void* font, GC gc, GC background, int x, int y,
              const char* text, int length) {
  PseudoFont* pseudo = AsPseudo(font);
  if (!pseudo || !gc) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int remaining = length;
  auto* run = static_cast<Run*>(std::malloc(sizeof(Run)));
  if (!run) return;
  while (NextRun(pseudo, p, remaining, run)) {
    if (!run->font) continue;
    XSetFont(display, gc, run->font->fid);
    int direction = 0;
    XCharStruct metrics;
    RunExtents(*run, &direction, &metrics);
    // The box uses the pseudo-font's ascent and descent, not the run's, so the background is
    // equally high across fonts. They are already set, because getting a font for a run chooses
    // the Latin-1 component first.
    if (image && background)
      XFillRectangle(display, drawable, background, x, y - pseudo->ascent, metrics.width,
                     pseudo->ascent + pseudo->descent);
    if (run->wide)
      XDrawString16(display, drawable, gc, x, y, reinterpret_cast<const XChar2b*>(run->bytes), run->length / 2);
    else XDrawString(display, drawable, gc, x, y, reinterpret_cast<const char*>(run->bytes), run->length);
    x += metrics.width;
  }
  std::free(run);
}

}  // namespace

// Components are looked for at use, so there is nothing to check in advance.
bool fe_PseudoHasFonts(int) { return true; }

// Opens no X font: it settles family, size and style, and ComponentOf does the rest when text
// arrives. An unknown face falls back to the default UTF-8 face of that pitch.
void* fe_LoadPseudoFont(ViewContext* context, const char* face, int pointSize, int sizeStep, int fontMask,
                        int charsetIndex, int pitch, int style, Display* display) {
  (void)context;
  (void)pointSize;
  (void)charsetIndex;
  fe_FontFace* record = face ? fe_FindFace(kUtf8, pitch, face) : nullptr;
  if (!record) record = fe_DefaultFace(kUtf8, pitch);
  if (!record || !record->family) return nullptr;
  // Keeps the subscript within the seven steps: 9 becomes 7 and reads steps[6].
  int step = sizeStep < 1 ? 1 : sizeStep > 7 ? 7 : sizeStep;
  fe_FontSize* size = record->steps[step - 1];
  if (!size || !display) return nullptr;
  auto* pseudo = static_cast<PseudoFont*>(std::calloc(1, sizeof(PseudoFont)));
  if (!pseudo) return nullptr;
  pseudo->header.tag = FE_COMPOSITE_PSEUDO;
  pseudo->family = strdup(record->family);
  if (!pseudo->family) {
    std::free(pseudo);
    return nullptr;
  }
  pseudo->display = display;
  pseudo->pixelSize = static_cast<int>(ScreenFactor(display) * (size->size + 4));
  pseudo->fontMask = fontMask;
  pseudo->pitch = pitch;
  // Keeps the two style bits, so the value is a valid subscript of the four styles.
  pseudo->style = style & 3;
  return pseudo;
}

// A font of another kind gives the fixed font, while a pseudo-font gives null if the charset has
// no component.
XFontStruct* fe_PseudoComponent(fe_CompositeFont* font, int charsetId) {
  PseudoFont* pseudo = AsPseudo(font);
  if (!pseudo) return fe_FixedFont;
  return ComponentOf(pseudo, charsetId);
}

void fe_PseudoTextExtents(void* font, const char* text, int length, int* direction, int* ascent, int* descent,
                          XCharStruct* overall) {
  PseudoFont* pseudo = AsPseudo(font);
  XCharStruct total{};
  int lastDirection = FontLeftToRight;
  // Without a pseudo-font an assumed cell is reported: 9 pixels of width per byte, 14 up and 3
  // down.
  if (!pseudo) {
    total.ascent = 14;
    total.descent = 3;
    total.width = static_cast<short>(9 * std::max(length, 0));
    if (direction) *direction = lastDirection;
    if (ascent) *ascent = 14;
    if (descent) *descent = 3;
    if (overall) *overall = total;
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int remaining = length;
  auto* run = static_cast<Run*>(std::malloc(sizeof(Run)));
  int width = 0, left = 0, right = 0;
  if (run) {
    while (NextRun(pseudo, p, remaining, run)) {
      XCharStruct metrics;
      RunExtents(*run, &lastDirection, &metrics);
      // Keeps the leftmost ink of any run, measured from the start of the text.
      if (width + metrics.lbearing < left) left = width + metrics.lbearing;
      width += metrics.width;
      right += metrics.rbearing;
    }
    std::free(run);
  }
  // Makes sure that ascent and descent are set even when the text is empty and no run was cut.
  ComponentOf(pseudo, CS_LATIN1);
  total.width = static_cast<short>(width);
  total.lbearing = static_cast<short>(left);
  total.rbearing = static_cast<short>(right);
  total.ascent = static_cast<short>(pseudo->ascent);
  // One pixel more than the descent fe_CompositeAscentDescent gives for the same font.
  total.descent = static_cast<short>(pseudo->descent + 1);
  if (direction) *direction = lastDirection;
  if (ascent) *ascent = pseudo->ascent;
  if (descent) *descent = pseudo->descent + 1;
  if (overall) *overall = total;
}

void fe_PseudoDrawString(Display* display, Drawable drawable, void* font, GC gc, int x, int y, const char* text,
                         int length) {
  DrawRuns(false, display, drawable, font, gc, nullptr, x, y, text, length);
}

void fe_PseudoDrawImageString(Display* display, Drawable drawable, void* font, GC gc, GC background, int x, int y,
                              const char* text, int length) {
  DrawRuns(true, display, drawable, font, gc, background, x, y, text, length);
}

void fe_CompositeAscentDescent(fe_CompositeFont* font, int* ascent, int* descent) {
  int a = 0, d = 0;
  if (PseudoFont* pseudo = AsPseudo(font)) {
    // Choosing the Latin-1 component is what sets the two values read next.
    ComponentOf(pseudo, CS_LATIN1);
    a = pseudo->ascent;
    d = pseudo->descent;
  } else if (const FontGroup* group = AsGroup(font)) {
    int present = 0;
    for (int c = 0; c < fe_FontKinds[group->kind].fontCount; ++c) {
      const XFontStruct* component = group->components[c].font;
      if (!component) continue;
      // Each further component present adds 1 to its ascent and 2 to its descent: two fonts with
      // ascent 10 and descent 3 give 11 and 5.
      a = std::max(a, component->ascent + present);
      d = std::max(d, component->descent + 2 * present);
      ++present;
    }
  } else {
    // Also used for a null font.
    a = 12;
    d = 3;
  }
  if (ascent) *ascent = a;
  if (descent) *descent = d;
}

XmString fe_PseudoXmString(fe_CompositeFont* font, const char* text, int length, XmFontList* fontList) {
  PseudoFont* pseudo = AsPseudo(font);
  if (!pseudo) return nullptr;
  XmString result = nullptr;
  if (!text || length <= 0) {
    // Empty text still gets the Latin-1 component, so that it is in the font list returned below.
    ComponentOf(pseudo, CS_LATIN1);
    result = XmStringCreateSimple(const_cast<char*>(""));
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int remaining = length;
    auto* run = static_cast<Run*>(std::malloc(sizeof(Run)));
    if (!run) return nullptr;
    // The Unicode font has no entry in the font list, so runs are cut by charset alone.
    while (NextRun(pseudo, p, remaining, run, false)) {
      // Motif takes a null-terminated string, so the run is closed here; a completely full buffer
      // loses its last byte to the terminator.
      run->bytes[std::min<int>(run->length, sizeof run->bytes - 1)] = '\0';
      const char* tag = fe_FontCharSets[fe_CharsetIndex(run->charset)].name;
      XmString segment =
          XmStringCreateLtoR(reinterpret_cast<char*>(run->bytes), const_cast<char*>(tag ? tag : "iso-8859-1"));
      if (!result) {
        result = segment;
      } else {
        // The concatenation is a new string, so both parts are freed.
        XmString joined = XmStringConcat(result, segment);
        XmStringFree(result);
        XmStringFree(segment);
        result = joined;
      }
    }
    std::free(run);
  }
  // Read after the loop, because cutting runs can add components and replace the list. It still
  // belongs to the pseudo-font, so the caller must not free it.
  if (fontList) *fontList = pseudo->fontList;
  return result;
}

// Makes a new pseudo-font at each call, at size step 4 with style 0; the result is null if no
// UTF-8 face is available.
fe_CompositeFont* fe_DefaultPseudoFont(Display* display) {
  return static_cast<fe_CompositeFont*>(fe_LoadPseudoFont(nullptr, "helvetica", 0, 4, 0, kUtf8, 0, 0, display));
}

// Goes through UTF-8 so that one function does the cutting and tagging. Empty input still yields
// an empty string and a font list, while a failed conversion returns null and leaves fontList
// unset.
XmString fe_PseudoXmStringForUcs2(const uint16_t* text, int count, fe_CompositeFont* pseudo, XmFontList* fontList) {
  if (!text || count <= 0) return fe_PseudoXmString(pseudo, "", 0, fontList);
  char* utf8 = I18N_Ucs2ToUtf8String(text, count);
  if (!utf8) return nullptr;
  XmString result = fe_PseudoXmString(pseudo, utf8, static_cast<int>(std::strlen(utf8)), fontList);
  std::free(utf8);
  return result;
}
