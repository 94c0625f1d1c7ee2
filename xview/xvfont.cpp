// Document fonts: the charset kind table, the font table's records, the
// selection of a font for a text attribute, handles, font sets and the
// metric helpers. The table is filled once by the scan (xvfontscan.cpp);
// after that only flags, default faces, size steps and made sizes change.
// A style slot keeps the first font opened for it for the run, so a font is
// opened once per face, size and style; made sizes are the exception and
// are closed when the last handle that uses them is released.
#include "xview/xvfont.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Xatom.h>
#include <Xm/Xm.h>

#include "charset/csid.h"
#include "fonts/fbroker.h"
#include "layout/layout.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"
#include "xview/xvfontint.h"
#include "xview/xvslots.h"

// ---- Charset kinds ------------------------------------------------------------

namespace {

// One row per charset index. `type` is compared with the FE_FONT_* values and `kind` is a
// subscript into fe_FontKinds, so a change to one usually needs the other checked too.
struct KindRow {
  int16_t fullId;
  uint8_t type;
  uint8_t kind;
};

// The low byte of each id set below equals its row index (515 & 0xff = 3, 1292 & 0xff = 12, 819 &
// 0xff = 51). fe_CharsetIndex relies on this when it gets from a full id back to its row by
// masking.
constexpr KindRow MakeRow(int index) {
  int16_t id = static_cast<int16_t>(index);
  switch (index) {
    case 3: id = 515; break;
    case 4: id = 260; break;
    case 5: id = 261; break;
    case 7: id = 263; break;
    case 8: id = 264; break;
    case 9: id = 265; break;
    case 12: id = 1292; break;
    case 13: id = 525; break;
    case 24: id = 280; break;
    case 25: id = 281; break;
    case 26: id = 282; break;
    case 28: id = 284; break;
    case 30: id = 286; break;
    case 31: id = 287; break;
    case 32: id = 800; break;
    case 33: id = 801; break;
    case 34: id = 290; break;
    case 35: id = 547; break;
    case 36: id = 292; break;
    case 37: id = 293; break;
    case 47: id = 303; break;
    case 48: id = 304; break;
    case 49: id = 305; break;
    case 50: id = 306; break;
    case 51: id = 819; break;
    case 52: id = 564; break;
    case 53: id = 309; break;
    case 54: id = 566; break;
    default: break;
  }
  // The second number is the type and the third the kind. Kind 1 selects the 16-bit Xlib
  // functions, kinds 2 to 6 the group functions and kind 7 (row 34 alone) the pseudo font. Rows
  // not listed are drawn as plain 8-bit fonts.
  switch (index) {
    case 24:
    case 25:
    case 26:
    case 28:
    case 30:
    case 31:
    case 32:
    case 33:
    case 37:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51: return {id, 2, 1};
    case 8: return {id, 4, 2};
    case 5: return {id, 4, 3};
    case 12: return {id, 4, 4};
    case 9: return {id, 4, 5};
    case 7: return {id, 4, 6};
    case 34: return {id, 4, 7};
    default: return {id, 1, 0};
  }
}

// Filled by a constexpr constructor, so the table exists before any static initialiser runs and
// look-ups have no start-up order to respect.
struct KindTable {
  KindRow rows[kFontCharsetRows];
  constexpr KindTable() : rows() {
    for (int i = 0; i < kFontCharsetRows; ++i) rows[i] = MakeRow(i);
  }
};
constexpr KindTable kKinds;

bool SingleHasFonts(int charsetIndex) {
  return charsetIndex >= 0 && charsetIndex < kFontCharsetRows && fe_FontCharSets[charsetIndex].label;
}

void Extents8(void* font, const char* text, int length, int* direction, int* ascent, int* descent,
              XCharStruct* overall) {
  XTextExtents(static_cast<XFontStruct*>(font), text, length, direction, ascent, descent, overall);
}
// The font argument is unused because XDrawString takes the font from the GC. The caller must have
// set this font in the GC first, or the text is drawn with another one.
void Draw8(Display* display, Drawable drawable, void* font, GC gc, int x, int y, const char* text, int length) {
  (void)font;
  XDrawString(display, drawable, gc, x, y, text, length);
}
// The second GC is ignored here: XDrawImageString paints the cell behind the text itself, with the
// background pixel of the first GC.
void DrawImage8(Display* display, Drawable drawable, void* font, GC gc, GC, int x, int y, const char* text,
                int length) {
  (void)font;
  XDrawImageString(display, drawable, gc, x, y, text, length);
}
// Here `length` counts two-byte characters, not bytes, and is handed to Xlib unchanged.
// fe_HandleTextExtents, which is given bytes, halves its length before it measures.
void Extents16(void* font, const char* text, int length, int* direction, int* ascent, int* descent,
               XCharStruct* overall) {
  XTextExtents16(static_cast<XFontStruct*>(font), reinterpret_cast<const XChar2b*>(text), length, direction, ascent,
                 descent, overall);
}
void Draw16(Display* display, Drawable drawable, void* font, GC gc, int x, int y, const char* text, int length) {
  (void)font;
  XDrawString16(display, drawable, gc, x, y, reinterpret_cast<const XChar2b*>(text), length);
}
void DrawImage16(Display* display, Drawable drawable, void* font, GC gc, GC, int x, int y, const char* text,
                 int length) {
  (void)font;
  XDrawImageString16(display, drawable, gc, x, y, reinterpret_cast<const XChar2b*>(text), length);
}

}  // namespace

// Indexed by KindRow::kind, so the order of the rows is fixed by MakeRow. The rows for kinds 2 to
// 6 share their functions and differ at most in the leading number.
const fe_FontKindOps fe_FontKinds[8] = {
    {1, SingleHasFonts, fe_LoadSingleFont, Extents8, Draw8, DrawImage8},
    {1, SingleHasFonts, fe_LoadSingleFont, Extents16, Draw16, DrawImage16},
    {2, fe_GroupHasFonts, fe_LoadFontGroup, fe_GroupTextExtents, fe_GroupDrawString, fe_GroupDrawImageString},
    {4, fe_GroupHasFonts, fe_LoadFontGroup, fe_GroupTextExtents, fe_GroupDrawString, fe_GroupDrawImageString},
    {2, fe_GroupHasFonts, fe_LoadFontGroup, fe_GroupTextExtents, fe_GroupDrawString, fe_GroupDrawImageString},
    {3, fe_GroupHasFonts, fe_LoadFontGroup, fe_GroupTextExtents, fe_GroupDrawString, fe_GroupDrawImageString},
    {2, fe_GroupHasFonts, fe_LoadFontGroup, fe_GroupTextExtents, fe_GroupDrawString, fe_GroupDrawImageString},
    {0, fe_PseudoHasFonts, fe_LoadPseudoFont, fe_PseudoTextExtents, fe_PseudoDrawString, fe_PseudoDrawImageString},
};

// Accepts a full id or a bare index: 1292 and 12 both give row 12. A low byte beyond the table
// gives row 2, so the result can be used as a subscript unchecked.
int fe_CharsetIndex(int charset) {
  int index = charset & 0xff;
  return index >= kFontCharsetRows ? 2 : index;
}
int fe_CharsetFontType(int charset) { return kKinds.rows[fe_CharsetIndex(charset)].type; }
int fe_CharsetFontKind(int charset) { return kKinds.rows[fe_CharsetIndex(charset)].kind; }
// Takes a row index, not a charset id, and therefore checks the range itself instead of masking.
int fe_CharsetFullId(int charsetIndex) {
  if (charsetIndex < 0 || charsetIndex >= kFontCharsetRows) return CS_LATIN1;
  return kKinds.rows[charsetIndex].fullId;
}
const fe_FontKindOps* fe_FontKindOf(int charset) { return &fe_FontKinds[fe_CharsetFontKind(charset)]; }

// ---- Process-wide state ----------------------------------------------------------

fe_FontCharSet fe_FontCharSets[kFontCharsetRows];
// The fraction of the base size between neighbouring size steps. Faces whose steps are already
// computed keep them until fe_ResetFaceSizes clears their flag.
double fe_SizeIncrement = 0.2;
// Upper limit in whole points for a text attribute's size, applied in fe_LoadFontFromFace before
// any size record is made.
int fe_MaximumPoints = 200;
XFontStruct* fe_FixedFont = nullptr;
uint8_t* fe_LocaleFontSetCharsets = nullptr;
// The last field overrides the X family used for the generic name. While it is null,
// GenericXFamily supplies a built-in one.
fe_GenericFamily fe_GenericFamilies[5] = {
    {"Serif", "serif", nullptr},     {"Sans-Serif", "sans-serif", nullptr}, {"Cursive", "cursive", nullptr},
    {"Fantasy", "fantasy", nullptr}, {"Monospace", "monospace", nullptr},
};
// The display used when a context has no shell yet; see fe_FontDisplay.
Display* fe_fontScanDisplay = nullptr;

namespace {

// The defaults are matched to fe_GenericFamilies by position, so both arrays must keep the same
// order.
const char* GenericXFamily(int i) {
  static const char* const kDefaults[5] = {"times", "helvetica", "itc zapf chancery", "new century schoolbook",
                                           "courier"};
  return fe_GenericFamilies[i].family ? fe_GenericFamilies[i].family : kDefaults[i];
}

// Made-size fonts: the face each was opened for and its handle count.
struct MadeFont {
  // Raised in fe_NewFontHandle and lowered in ReleaseMadeSize. It starts at 0 because a font is
  // noted when it is opened, before a handle for it exists.
  int handles;
  fe_FontFace* face;
};
std::unordered_map<void*, MadeFont>& MadeFonts() {
  static std::unordered_map<void*, MadeFont> fonts;
  return fonts;
}

}  // namespace

void fe_NoteMadeSizeFont(void* font, fe_FontFace* face) {
  // emplace leaves an existing entry alone, so noting the same font again neither resets its
  // handle count nor changes its face.
  if (font) MadeFonts().emplace(font, MadeFont{0, face});
}
bool fe_IsMadeSizeFont(void* font) { return MadeFonts().count(font) != 0; }
// Drops the bookkeeping only. The fonts stay open, and since ReleaseMadeSize no longer finds them,
// releasing a handle will not close them either.
void fe_ForgetMadeSizeFonts() { MadeFonts().clear(); }

Display* fe_FontDisplay(ViewContext* context) {
  if (context && context->feData && context->feData->shell)
    return XtDisplay(reinterpret_cast<Widget>(context->feData->shell));
  return fe_fontScanDisplay;
}

// ---- Masks and handles ------------------------------------------------------------

int fe_StyleIndexOfMask(int mask) {
  // The combined case has to be tested first, or bold italic text would be taken for italic. The
  // index is 0 plain, 1 bold, 2 italic, 3 both.
  if ((mask & LO_FONT_BOLD) && (mask & LO_FONT_ITALIC)) return 3;
  if (mask & LO_FONT_ITALIC) return 2;
  if (mask & LO_FONT_BOLD) return 1;
  return 0;
}
int fe_PitchOfMask(int mask) { return (mask & LO_FONT_FIXED) ? 1 : 0; }
// The style index goes into the mask unchanged, so the round trip with fe_StyleIndexOfMask depends
// on LO_FONT_BOLD being 1 and LO_FONT_ITALIC being 2.
int fe_MaskOfPitchStyle(int pitch, int style) { return (pitch ? LO_FONT_FIXED : 0) | (style & 3); }

// Wraps a font that stays owned by its slot, group or broker reference. For a made size the new
// handle is counted, which keeps ReleaseMadeSize from closing the font while another attribute
// still draws with it.
fe_FontHandle* fe_NewFontHandle(void* font, int type) {
  auto* handle = static_cast<fe_FontHandle*>(std::malloc(sizeof(fe_FontHandle)));
  if (!handle) return nullptr;
  handle->type = static_cast<uint8_t>(type);
  handle->font = font;
  if (type == FE_FONT_8BIT || type == FE_FONT_16BIT) {
    auto it = MadeFonts().find(font);
    if (it != MadeFonts().end()) ++it->second.handles;
  }
  return handle;
}

// Frees the wrapper alone and does not lower the made-size count. ReleaseTextAttrFontSlot does
// that before it calls here.
void fe_FreeFontHandle(fe_FontHandle* handle) { std::free(handle); }

// ---- Normalisation ------------------------------------------------------------------

void fe_NormaliseCharset(ViewContext* context, int16_t* charset) {
  // Zero means no charset was given: the context's display charset is used, and Latin-1 if that is
  // zero too or there is no context.
  if (*charset == 0) {
    *charset = context ? context->charset.displayCharset : 0;
    if (*charset == 0) *charset = CS_LATIN1;
  }
  // The stored id itself is replaced, not just its index, so later comparisons with CS_LATIN1
  // agree with the row that is used.
  if ((*charset & 0xff) >= kFontCharsetRows) *charset = CS_LATIN1;
}

// ---- Face lookup ---------------------------------------------------------------------

namespace {

// Null on either side is no match. A zeroed placeholder face has no family name and so can't be
// found by name.
bool SameNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

fe_FontPitch* PitchList(int charsetIndex, int pitch) {
  if (charsetIndex < 0 || charsetIndex >= kFontCharsetRows) return nullptr;
  return &fe_FontCharSets[charsetIndex].pitches[pitch ? 1 : 0];
}

// The first match in list order wins when a family occurs more than once.
fe_FontFace* SearchFamily(fe_FontPitch* list, const char* family) {
  for (int i = 0; i < list->count; ++i)
    if (SameNoCase(list->faces[i]->family, family)) return list->faces[i];
  return nullptr;
}

}  // namespace

// Finds the face flagged as default and remembers it in the list. If there is none, an empty face
// is stored instead, so callers get null only for a bad index or when memory runs out. The empty
// face gives MultibyteDefault a place to keep its size records.
fe_FontFace* fe_DefaultFace(int charsetIndex, int pitch) {
  fe_FontPitch* list = PitchList(charsetIndex, pitch);
  if (!list) return nullptr;
  if (!list->defaultFace) {
    for (int i = 0; i < list->count && !list->defaultFace; ++i)
      if (list->faces[i]->flags & FE_FACE_DEFAULT) list->defaultFace = list->faces[i];
    if (!list->defaultFace) list->defaultFace = static_cast<fe_FontFace*>(std::calloc(1, sizeof(fe_FontFace)));
    if (!list->defaultFace) return nullptr;
  }
  // Steps are computed on first use. The empty placeholder has no sizes, so its flag stays clear
  // and its steps keep whatever MultibyteDefault put there.
  if (!(list->defaultFace->flags & FE_FACE_STEPS)) fe_ComputeFaceSizes(list->defaultFace);
  return list->defaultFace;
}

// Looks for the family itself first. Only in row 2 is a generic name then translated: "monospace"
// becomes "courier" unless fe_GenericFamilies names another family. A real family called "serif"
// therefore takes precedence over the generic meaning.
fe_FontFace* fe_FindFace(int charsetIndex, int pitch, const char* family) {
  if (!family || !*family) return nullptr;
  fe_FontPitch* list = PitchList(charsetIndex, pitch);
  if (!list) return nullptr;
  fe_FontFace* face = SearchFamily(list, family);
  if (!face && charsetIndex == 2) {
    for (int i = 0; i < 5 && !face; ++i)
      if (SameNoCase(fe_GenericFamilies[i].generic, family)) face = SearchFamily(list, GenericXFamily(i));
  }
  if (face && !(face->flags & FE_FACE_STEPS)) fe_ComputeFaceSizes(face);
  return face;
}

// ---- Sizes ---------------------------------------------------------------------------------

fe_FontSize* fe_MakeSizeRecord(fe_FontFace* face, double size) {
  // Entry 0 with size 0 is the scalable pattern. Without it there is nothing to derive names from,
  // and the result is null.
  if (!face || face->pointCount == 0 || face->pointSizes[0].size != 0) return nullptr;
  auto* record = static_cast<fe_FontSize*>(std::calloc(1, sizeof(fe_FontSize)));
  if (!record) return nullptr;
  // Sizes are in tenths of a point and the fraction is cut off, so 113.7 gives 113. The name is
  // formatted from this whole number, which keeps record and name in agreement.
  record->size = static_cast<int32_t>(size);
  for (int s = 0; s < 4; ++s) {
    fe_FontName* pattern = face->pointSizes[0].styles[s];
    // A style the family lacks leaves a null slot in the record. Callers must test the slot before
    // they use it.
    if (!pattern || !pattern->name) continue;
    auto* slot = static_cast<fe_FontName*>(std::calloc(1, sizeof(fe_FontName)));
    char* name = slot ? fe_FormatFontPattern(pattern->name, record->size) : nullptr;
    // One failed style discards the whole record, so a caller never sees a record that lacks a
    // style the face does have.
    if (!name) {
      std::free(slot);
      fe_FreeSizeRecord(record);
      return nullptr;
    }
    slot->name = name;
    record->styles[s] = slot;
  }
  return record;
}

// Frees names and slots but does not close the fonts in them. MultibyteDefault relies on this when
// it returns a font and drops its record; ReleaseMadeSize closes its font before it calls here.
void fe_FreeSizeRecord(fe_FontSize* record) {
  if (!record) return;
  for (fe_FontName* slot : record->styles) {
    if (!slot) continue;
    std::free(slot->name);
    std::free(slot);
  }
  std::free(record);
}

// Tests for the size-0 pattern entry, which is what fe_MakeSizeRecord needs, and not for the
// FE_FACE_SCALABLE flag.
static bool IsScalable(const fe_FontFace* face) { return face->pointCount > 0 && face->pointSizes[0].size == 0; }

// Picks the record closest to x, in tenths of a point, from the listed sizes and optionally the
// made ones, and can create one when none is close enough. The listed sizes must be in ascending
// order. The result is owned by the face; null means nothing suitable.
fe_FontSize* fe_NearestSize(fe_FontFace* face, double x, bool searchMade, bool makeWhenScalable) {
  if (!face || face->pointCount == 0) return nullptr;
  fe_FontSize* entries = face->pointSizes;
  int count = face->pointCount;
  // A leading size 0 is the scalable pattern and not a size to choose, so the range tests below
  // skip it.
  int firstReal = entries[0].size == 0 ? 1 : 0;
  fe_FontSize* best = nullptr;
  double bestDistance = 0;
  auto distance = [x](double size) { return (x - size) * (x - size); };
  if (firstReal < count) {
    if (x < entries[firstReal].size) {
      best = &entries[firstReal];
    } else if (x > entries[count - 1].size) {
      best = &entries[count - 1];
    } else {
      // Starting at entry 0 is harmless even if it is the pattern: x is at least the first real
      // size here, so that size is always closer than 0.
      best = &entries[0];
      bestDistance = distance(entries[0].size);
      for (int i = 1; i < count; ++i) {
        double d = distance(entries[i].size);
        // In ascending order the distance falls and then rises, so the first entry that is no
        // closer ends the search. With 0, 100, 120, 140 and x = 125 the squares are 15625, 625,
        // 25, 225, and 120 is chosen. On a tie the smaller size stays: 110 gives 100.
        if (!(d < bestDistance)) break;
        best = &entries[i];
        bestDistance = d;
      }
    }
    // The two out-of-range branches leave the distance at 0. Without this step no made size could
    // beat them and no new size would be made.
    bestDistance = distance(best->size);
  }
  if (searchMade) {
    for (fe_FontSize* made = face->madeSizes; made; made = made->next) {
      double d = distance(made->size);
      if (!best || d < bestDistance) {
        best = made;
        bestDistance = d;
      }
    }
  }
  // Distances are squared, so 0.25 allows half a unit, or a twentieth of a point. A request for
  // 125 with 120 as the nearest has distance 25 and gets a new record; the next request for 125
  // finds that record at distance 0.
  if (makeWhenScalable && IsScalable(face) && (!best || bestDistance > 0.25)) {
    fe_FontSize* made = fe_MakeSizeRecord(face, x);
    if (!made) return nullptr;
    // The flag tells fe_LoadSingleFont to register the font it opens from this record, which is
    // what allows it to be closed later.
    made->flags |= FE_SIZE_MADE;
    made->next = face->madeSizes;
    face->madeSizes = made;
    return made;
  }
  return best;
}

// Ownership depends on the face. A scalable one yields a new record that the step array must free,
// any other a pointer into pointSizes that must not be freed. fe_ResetFaceSizes tests the same
// flag to tell them apart.
fe_FontSize* fe_SizeForFace(fe_FontFace* face, double size) {
  if (face->flags & FE_FACE_SCALABLE) return fe_MakeSizeRecord(face, size);
  return fe_NearestSize(face, size, false, false);
}

void fe_ResetFaceSizes(fe_FontFace* face) {
  // Faces without computed steps are left alone. That includes the placeholder faces, whose steps
  // hold records from MultibyteDefault.
  if (!face || !(face->flags & FE_FACE_STEPS)) return;
  face->flags &= static_cast<uint8_t>(~FE_FACE_STEPS);
  if (face->flags & FE_FACE_SCALABLE) {
    for (fe_FontSize*& step : face->steps) {
      fe_FreeSizeRecord(step);
      step = nullptr;
    }
  }
}

// Derives the seven size steps from the size flagged as default. With base 120 and an increment of
// 0.2, steps 1 to 7 are 72, 96, 120, 144, 168, 192 and 216. Step n is stored at steps[n - 1].
void fe_ComputeFaceSizes(fe_FontFace* face) {
  if (!face) return;
  const fe_FontSize* flagged = nullptr;
  for (int i = 0; i < face->pointCount && !flagged; ++i)
    if (face->pointSizes[i].flags & FE_SIZE_DEFAULT) flagged = &face->pointSizes[i];
  // Without a flagged size the steps flag stays clear, so the face is tried again at its next
  // look-up.
  if (!flagged) return;
  double base = flagged->size;
  // A flagged scalable pattern has size 0 and gives no base, so the face's own default is used,
  // and 12 points after that.
  if (base == 0) base = face->defaultSize;
  if (base == 0) base = 120;
  // Frees the records of an earlier computation before the assignments below overwrite their
  // pointers.
  fe_ResetFaceSizes(face);
  double i = fe_SizeIncrement;
  face->steps[2] = fe_SizeForFace(face, base);
  for (int k = 4; k <= 7; ++k) face->steps[k - 1] = fe_SizeForFace(face, base * (1 + i * (k - 3)));
  for (int k = 1; k <= 2; ++k) {
    double size = base * (1 - i * (3 - k));
    // An increment of 0.5 or more would bring step 1 to zero or below; the floor is one point.
    if (size < 10) size = 10;
    face->steps[k - 1] = fe_SizeForFace(face, size);
  }
  face->flags |= FE_FACE_STEPS;
}

// ---- Opening fonts ------------------------------------------------------------------------

XFontStruct* fe_LoadQueryFont(Display* display, const char* name) {
  if (!display || !name) return nullptr;
  XFontStruct* font = XLoadQueryFont(display, name);
  // A font without any width or with a negative ascent can't be used to lay out text. It is closed
  // at once and reported as if it had not been found.
  if (font && (font->max_bounds.width == 0 || font->ascent < 0)) {
    XFreeFont(display, font);
    return nullptr;
  }
  return font;
}

// Opens a font from one size record's X name and stores it in the style slot, so the next call
// returns it without asking the server. An unknown face falls back to the default face of the
// charset and pitch.
void* fe_LoadSingleFont(ViewContext* context, const char* face, int pointSize, int sizeStep, int fontMask,
                        int charsetIndex, int pitch, int style, Display* display) {
  (void)context;
  (void)fontMask;
  fe_FontFace* record = face ? fe_FindFace(charsetIndex, pitch, face) : nullptr;
  if (!record) record = fe_DefaultFace(charsetIndex, pitch);
  if (!record) return nullptr;
  // Points become tenths, so 12 looks for 120. Made sizes are searched but not created: the
  // calling loaders have already made the record, and this look-up arrives at the same one. The
  // step is used only when no point size is given.
  fe_FontSize* size = pointSize ? fe_NearestSize(record, pointSize * 10.0, true, false)
                                : record->steps[(sizeStep < 1   ? 1
                                                 : sizeStep > 7 ? 7
                                                                : sizeStep) -
                                                1];
  if (!size) return nullptr;
  fe_FontName* slot = size->styles[style & 3];
  if (!slot) return nullptr;
  if (slot->font) return slot->font;
  XFontStruct* font = fe_LoadQueryFont(display, slot->name);
  if (!font) return nullptr;
  slot->font = font;
  slot->fontType = static_cast<uint8_t>(kKinds.rows[charsetIndex].type);
  // Has to happen before a handle is created, since fe_NewFontHandle counts only fonts that are
  // already noted.
  if (size->flags & FE_SIZE_MADE) fe_NoteMadeSizeFont(font, record);
  return font;
}

namespace {

// A loaded slot holds the fall-back font in a charset whose kind wants
// something else: the caller learns the font is for iso-8859-1.
void* SlotFont(fe_FontName* slot, int16_t* charset) {
  if (slot->fontType && slot->fontType != fe_CharsetFontType(*charset)) *charset = CS_LATIN1;
  return slot->font;
}

int ClampStep(int step) { return step < 1 ? 1 : step > 7 ? 7 : step; }

// Builds the default size record of a multibyte kind.
void* MultibyteDefault(ViewContext* context, const fe_FontKindOps* kind, int pointSize, int sizeStep, int charsetIndex,
                       int pitch, int style, Display* display) {
  // All four styles are loaded at once, and the record is accepted only if every one of them
  // succeeds. The caller still gets just the style it asked for.
  auto* record = static_cast<fe_FontSize*>(std::calloc(1, sizeof(fe_FontSize)));
  if (!record) return nullptr;
  bool ok = true;
  for (int s = 0; s < 4 && ok; ++s) {
    auto* slot = static_cast<fe_FontName*>(std::calloc(1, sizeof(fe_FontName)));
    record->styles[s] = slot;
    if (!slot) {
      ok = false;
      break;
    }
    slot->font = kind->load(context, nullptr, pointSize, sizeStep, fe_MaskOfPitchStyle(pitch, s), charsetIndex, pitch,
                            s, display);
    slot->fontType = FE_FONT_COMPOSITE;
    ok = slot->font != nullptr;
  }
  if (!ok) {
    // Groups are kept for the run; only the record goes.
    fe_FreeSizeRecord(record);
    return nullptr;
  }
  void* font = record->styles[style & 3]->font;
  fe_FontPitch* list = PitchList(charsetIndex, pitch);
  if (!list->defaultFace) list->defaultFace = static_cast<fe_FontFace*>(std::calloc(1, sizeof(fe_FontFace)));
  // Only step requests are kept, and an existing record is not replaced. Otherwise the record is
  // freed, while the font returned stays valid because freeing a record does not close fonts.
  if (pointSize == 0 && list->defaultFace && !list->defaultFace->steps[ClampStep(sizeStep) - 1]) {
    list->defaultFace->steps[ClampStep(sizeStep) - 1] = record;
  } else {
    fe_FreeSizeRecord(record);
  }
  return font;
}

}  // namespace

// Finds a font at nearly any cost: the requested size, then other steps, then Latin-1, then the
// fixed font. *charset may come back as Latin-1, and the caller must use it when it interprets the
// font. Null means no shell, an unknown face in a non-composite charset, or no fixed font.
void* fe_LoadFontForCharset(ViewContext* context, int16_t* charset, const char* faceName, int pointSize, int sizeStep,
                            int fontMask) {
  sizeStep = ClampStep(sizeStep);
  // Runs at most twice. The second pass repeats the look-up in Latin-1, and a failure there ends
  // with the fixed font.
  for (;;) {
    fe_NormaliseCharset(context, charset);
    int index = fe_CharsetIndex(*charset);
    int style = fe_StyleIndexOfMask(fontMask);
    int pitch = fe_PitchOfMask(fontMask);
    // Demands a shell although fe_FontDisplay could fall back on the scan's display.
    if (!context || !context->feData || !context->feData->shell) return nullptr;
    Display* display = fe_FontDisplay(context);
    int type = kKinds.rows[index].type;
    const fe_FontKindOps* kind = &fe_FontKinds[kKinds.rows[index].kind];
    int points = pointSize;
    fe_FontFace* face = nullptr;
    if (faceName) {
      face = fe_FindFace(index, pitch, faceName);
      // Lets the caller try another name. Composite kinds continue with the default face, since
      // their loader is given the face name itself.
      if (!face && type != FE_FONT_COMPOSITE) return nullptr;
    }
    if (!face) {
      face = fe_DefaultFace(index, pitch);
      // A default face is always used by step, so a point size requested along with a missing face
      // is dropped.
      points = 0;
    }
    // Made sizes are searched too, so that a later request of the same size
    // shares the record instead of making another.
    fe_FontSize* size = nullptr;
    // 12 points searches for 120 and may make that size on a scalable face, while step 3 reads
    // steps[2].
    if (face) size = points ? fe_NearestSize(face, points * 10.0, true, true) : face->steps[sizeStep - 1];
    fe_FontName* slot = nullptr;
    if (!size) {
      if (type == FE_FONT_COMPOSITE) {
        if (void* font = MultibyteDefault(context, kind, points, sizeStep, index, pitch, style, display)) return font;
      }
    } else {
      slot = size->styles[style];
    }
    if (slot) {
      // SlotFont may switch *charset to Latin-1 here, when an earlier failure left the fixed font
      // in this slot.
      if (slot->font) return SlotFont(slot, charset);
      void* font = kind->load(context, faceName, points, sizeStep, fontMask, index, pitch, style, display);
      if (font) {
        slot->font = font;
        slot->fontType = static_cast<uint8_t>(type);
        return font;
      }
      // Smaller steps are tried before larger ones: from step 3 the order is 2, 1, 4, 5, 6, 7. A
      // substitute is not stored in the requested slot.
      for (int s = sizeStep - 1; s >= 1; --s)
        if ((font = kind->load(context, faceName, points, s, fontMask, index, pitch, style, display))) return font;
      for (int s = sizeStep + 1; s <= 7; ++s)
        if ((font = kind->load(context, faceName, points, s, fontMask, index, pitch, style, display))) return font;
      *charset = CS_LATIN1;
      // Remembering the fixed font keeps later requests from repeating all the failed loads. Its
      // 8-bit type is what lets SlotFont recognise it in a 16-bit or composite charset.
      slot->font = fe_FixedFont;
      slot->fontType = fe_FixedFont ? FE_FONT_8BIT : 0;
      return fe_FixedFont;
    }
    // Latin-1 is the last charset to try, so without this test the loop would not end.
    if (*charset == CS_LATIN1) return fe_FixedFont;
    *charset = CS_LATIN1;
  }
}

// The strict variant for walking a face list: an unknown face or a failed load returns null, with
// no default face and no new fixed-font fallback, so the caller can go on to the next name.
void* fe_LoadNamedFaceFont(ViewContext* context, int16_t* charset, const char* faceName, int pointSize, int sizeStep,
                           int fontMask) {
  sizeStep = ClampStep(sizeStep);
  fe_NormaliseCharset(context, charset);
  int index = fe_CharsetIndex(*charset);
  int style = fe_StyleIndexOfMask(fontMask);
  int pitch = fe_PitchOfMask(fontMask);
  Display* display = fe_FontDisplay(context);
  if (!display) return nullptr;
  fe_FontFace* face = fe_FindFace(index, pitch, faceName);
  if (!face) return nullptr;
  fe_FontSize* size = pointSize ? fe_NearestSize(face, pointSize * 10.0, true, true) : face->steps[sizeStep - 1];
  if (!size) return nullptr;
  fe_FontName* slot = size->styles[style];
  if (!slot) return nullptr;
  if (slot->font) return SlotFont(slot, charset);
  const fe_FontKindOps* kind = &fe_FontKinds[kKinds.rows[index].kind];
  void* font = kind->load(context, faceName, pointSize, sizeStep, fontMask, index, pitch, style, display);
  if (font) {
    slot->font = font;
    slot->fontType = kKinds.rows[index].type;
    return font;
  }
  // The other steps are tried only for step requests; a point size stays the same whichever step
  // is passed.
  if (pointSize) return nullptr;
  for (int s = sizeStep - 1; s >= 1; --s)
    if ((font = kind->load(context, faceName, pointSize, s, fontMask, index, pitch, style, display))) return font;
  for (int s = sizeStep + 1; s <= 7; ++s)
    if ((font = kind->load(context, faceName, pointSize, s, fontMask, index, pitch, style, display))) return font;
  return nullptr;
}

// ---- The face-list tokenizer ----------------------------------------------------------------

namespace {

// Cuts the next face out of buffer[*position..length) in place. An empty
// one ("''") is no face: font look-up never sees an empty name.
char* NextFaceIn(char* buffer, size_t length, size_t* position);

// Cuts at the next comma outside quotes, trims the blanks and removes one pair of matching outer
// quotes. From `'Foo, Bar' , x` it returns "Foo, Bar" and then "x". The result points into the
// buffer, and null means the list is used up.
char* NextFaceOrEmpty(char* buffer, size_t length, size_t* position) {
  size_t p = *position;
  while (p < length && (buffer[p] == ',' || isspace(static_cast<unsigned char>(buffer[p])))) ++p;
  if (p >= length) {
    *position = p;
    return nullptr;
  }
  size_t start = p;
  while (p < length && buffer[p] != ',') {
    // Commas inside quotes belong to the name. A quote that is never closed runs to the end of the
    // buffer.
    if (buffer[p] == '\'' || buffer[p] == '"') {
      char quote = buffer[p++];
      while (p < length && buffer[p] != quote) ++p;
      if (p < length) ++p;
    } else {
      ++p;
    }
  }
  size_t end = p;
  *position = p < length ? p + 1 : p;
  // `end` can equal `length`, so the buffer must have a writable byte behind its text. Both
  // callers provide one: the extra malloc byte and the terminator of a std::string.
  buffer[end] = '\0';
  while (end > start && isspace(static_cast<unsigned char>(buffer[end - 1]))) buffer[--end] = '\0';
  // The length test keeps a single quote character from being taken for both ends of a pair.
  if (end - start >= 2 && (buffer[start] == '\'' || buffer[start] == '"') && buffer[end - 1] == buffer[start]) {
    buffer[end - 1] = '\0';
    ++start;
  }
  return buffer + start;
}

char* NextFaceIn(char* buffer, size_t length, size_t* position) {
  char* face;
  // An empty name is not null, so the loop goes on past it and stops only at a real name or at the
  // end of the list.
  while ((face = NextFaceOrEmpty(buffer, length, position)) && !*face) {
  }
  return face;
}

// The state behind fe_NextFace. There is one for the process, so only one list can be walked at a
// time.
struct Tokenizer {
  char* text = nullptr;
  size_t length = 0;
  size_t position = 0;
} g_tokenizer;

}  // namespace

// Works like strtok: pass the list first, then null for each further face. Returned names point
// into the tokenizer's copy and become invalid when another list is started or when the end is
// reached.
char* fe_NextFace(const char* list) {
  if (list) {
    std::free(g_tokenizer.text);
    g_tokenizer.length = std::strlen(list);
    g_tokenizer.text = static_cast<char*>(std::malloc(g_tokenizer.length + 1));
    g_tokenizer.position = 0;
    // The text is null at this point, so follow-up calls with null also return null.
    if (!g_tokenizer.text) return nullptr;
    std::memcpy(g_tokenizer.text, list, g_tokenizer.length + 1);
  }
  if (!g_tokenizer.text) return nullptr;
  char* face = NextFaceIn(g_tokenizer.text, g_tokenizer.length, &g_tokenizer.position);
  if (!face) {
    std::free(g_tokenizer.text);
    g_tokenizer.text = nullptr;
  }
  return face;
}

// Works on a copy of its own, so it can be called in the middle of an fe_NextFace walk without
// disturbing it. A null list gives no faces.
std::vector<std::string> fe_SplitFaces(const char* list) {
  std::vector<std::string> faces;
  if (!list) return faces;
  std::string copy(list);
  size_t position = 0;
  while (char* face = NextFaceIn(copy.data(), copy.size(), &position)) faces.emplace_back(face);
  return faces;
}

// ---- Selecting a font for an attribute -----------------------------------------------------------

fe_FontHandle* fe_LoadFontFromFace(ViewContext* context, LO_TextStyle* attr, int16_t* charset, const char* faceList,
                                   int sizeStep, int fontMask) {
  // The attribute caches its handle. Later calls return it without looking at the other arguments,
  // until ReleaseTextAttrFontSlot clears it.
  if (attr && attr->feFont) return static_cast<fe_FontHandle*>(attr->feFont);
  int pointSize = 0;
  if (attr) {
    double p = attr->pointSize;
    // The fraction is cut off: 12.9 becomes 12, and anything below 1 becomes 0, which means that
    // the size step is used instead.
    pointSize = p > 0 ? static_cast<int>(p) : 0;
    if (pointSize > fe_MaximumPoints) pointSize = fe_MaximumPoints;
    // A weight overrides the bold bit in both directions: 700 sets it, 400 and 500 clear it.
    // Weight 0 leaves the mask as passed.
    if (attr->fontWeight) fontMask = attr->fontWeight > 500 ? fontMask | LO_FONT_BOLD : fontMask & ~LO_FONT_BOLD;
  }
  fe_NormaliseCharset(context, charset);
  // The loaders may change *charset on the way. The caller gets the normalised request back, so a
  // fallback for this font does not affect the choice of the next one.
  int16_t requested = *charset;
  // Wraps instead of clamping: 9 becomes 1, and 8 becomes 0 and then 1. The result always fits the
  // seven steps.
  sizeStep &= 7;
  if (sizeStep == 0) sizeStep = 1;

  void* font = nullptr;
  bool fromBroker = false;
  std::vector<std::string> faces = fe_SplitFaces(faceList);
  // Points into a string held by `faces`, so the vector must not be changed while this is in use.
  const char* lastFailed = nullptr;
  for (const std::string& face : faces) {
    if (FB_Object* broker = fe_LoadBrokerFont(context, attr, charset, face.c_str())) {
      font = broker;
      fromBroker = true;
      break;
    }
    // The returned font is not used. What matters is that *charset switches to Latin-1 if the
    // default font can't be had in it, so the named look-up below searches a charset that works.
    fe_LoadFontForCharset(context, charset, nullptr, 0, 3, 0);
    font = fe_LoadNamedFaceFont(context, charset, face.c_str(), pointSize, sizeStep, fontMask);
    // The same family may be listed only under the other pitch, so that is tried before the next
    // name.
    if (!font)
      font = fe_LoadNamedFaceFont(context, charset, face.c_str(), pointSize, sizeStep, fontMask ^ LO_FONT_FIXED);
    if (font) break;
    lastFailed = face.c_str();
  }
  // Every name failed in the strict look-up. The last one goes through the tolerant loader, which
  // can also turn to the fixed font, and after that the default face of the other pitch is tried.
  if (!font && lastFailed) {
    font = fe_LoadFontForCharset(context, charset, lastFailed, pointSize, sizeStep, fontMask);
    if (!font) font = fe_LoadFontForCharset(context, charset, nullptr, pointSize, sizeStep, fontMask ^ LO_FONT_FIXED);
  }
  // An empty face list arrives here directly.
  if (!font) font = fe_LoadFontForCharset(context, charset, nullptr, pointSize, sizeStep, fontMask);

  fe_FontHandle* handle = nullptr;
  if (font) {
    // Must come before *charset is restored: the type has to describe the charset the font was
    // really loaded for. A 16-bit request that ended with the fixed font thus gets an 8-bit
    // handle.
    handle = fe_NewFontHandle(font, fromBroker ? FE_FONT_BROKER : fe_CharsetFontType(*charset));
    if (attr) attr->feFont = handle;
  }
  *charset = requested;
  return handle;
}

// ---- Releasing -------------------------------------------------------------------------------------

namespace {

// Gives up one handle's claim on a made-size font and closes the font with the last one. Fonts not
// noted as made sizes are left open for the run.
void ReleaseMadeSize(Display* display, XFontStruct* font) {
  auto it = MadeFonts().find(font);
  if (it == MadeFonts().end()) return;
  // With two handles the first release lowers the count to 1 and returns; the second brings it to
  // 0 and goes on to close the font.
  if (it->second.handles > 0 && --it->second.handles > 0) return;  // other handles still draw with it
  // The face the size was made for: the font's own family property may name
  // another (an alias opens "courier" as "nimbus mono l").
  fe_FontFace* face = it->second.face;
  if (!face) return;
  // Walks the links rather than the records, so the record found can be taken out of the list
  // without knowing its predecessor.
  for (fe_FontSize** link = &face->madeSizes; *link; link = &(*link)->next) {
    fe_FontSize* record = *link;
    bool held = false;
    for (fe_FontName* slot : record->styles)
      if (slot && slot->font == font) held = true;
    if (!held) continue;
    XFreeFont(display, font);
    MadeFonts().erase(it);
    bool any = false;
    for (fe_FontName* slot : record->styles) {
      if (!slot) continue;
      // The slot must forget the closed font, or fe_LoadSingleFont would return it as already open
      // at the next request.
      if (slot->font == font) {
        slot->font = nullptr;
        slot->fontType = 0;
      }
      if (slot->font) any = true;
    }
    // Another style of this size may still be open, for example bold after the plain font is
    // closed. The record has to stay until that one goes too.
    if (!any) {
      *link = record->next;
      fe_FreeSizeRecord(record);
    }
    return;
  }
}

}  // namespace

// Undoes fe_LoadFontFromFace for one attribute. Composite fonts have only their handle freed,
// because the groups are kept for the run.
static void ReleaseTextAttrFontSlot(ViewContext* context, LO_TextStyle* attr) {
  if (!context || !attr || !attr->feFont) return;
  auto* handle = static_cast<fe_FontHandle*>(attr->feFont);
  if (handle->type == FE_FONT_8BIT || handle->type == FE_FONT_16BIT) {
    Display* display = fe_FontDisplay(context);
    // Matches the loader's rounding: below one point the size became 0 and a step font was used,
    // which has no made size to release.
    if (display && attr->pointSize >= 1.0) ReleaseMadeSize(display, static_cast<XFontStruct*>(handle->font));
  } else if (handle->type == FE_FONT_BROKER) {
    FB_Release(static_cast<FB_Object*>(handle->font));
  }
  fe_FreeFontHandle(handle);
  // Without this, fe_LoadFontFromFace would return the freed handle as its cached one.
  attr->feFont = nullptr;
}

// ---- Font sets --------------------------------------------------------------------------------------

namespace {

// Font sets already created, keyed by the full list of X font names. Entries are added but not
// removed, so a set can be handed out repeatedly without being counted.
struct FontSetEntry {
  FontSetEntry* next;
  char* names;
  XFontSet set;
};
FontSetEntry* g_fontSets = nullptr;

}  // namespace

// Builds one font set that covers the locale's charsets, or returns a single Latin-1 font if there
// is no locale list. *isFontSet tells which of the two the pointer is. Sets are chosen by step;
// point sizes play no part.
void* fe_LoadFontSet(ViewContext* context, const char* faceName, int sizeStep, int fontMask, int* isFontSet) {
  sizeStep &= 7;
  if (sizeStep == 0) sizeStep = 1;
  if (isFontSet) *isFontSet = 0;
  const uint8_t* localeCharsets = fe_LocaleFontSetCharsetList();
  if (!localeCharsets) {
    int16_t charset = CS_LATIN1;
    return fe_LoadFontForCharset(context, &charset, faceName, 0, sizeStep, fontMask);
  }
  Display* display = fe_FontDisplay(context);
  if (!display) return nullptr;
  int style = fe_StyleIndexOfMask(fontMask);
  int pitch = fe_PitchOfMask(fontMask);
  std::string names;
  // The list ends at a zero byte and its entries are used directly as row indexes.
  for (const uint8_t* p = localeCharsets; *p; ++p) {
    fe_FontFace* face = faceName ? fe_FindFace(*p, pitch, faceName) : fe_DefaultFace(*p, pitch);
    // A named face must exist in every charset of the locale. Otherwise the set is refused, and
    // the caller can try another name.
    if (!face) return nullptr;
    fe_FontSize* size = face->steps[sizeStep - 1];
    // A charset without this size or style is left out of the names, and the set is still built
    // from the rest.
    if (size && size->styles[style] && size->styles[style]->name) {
      if (!names.empty()) names += ',';
      names += size->styles[style]->name;
    }
  }
  if (names.empty()) return nullptr;
  if (isFontSet) *isFontSet = 1;
  for (FontSetEntry* entry = g_fontSets; entry; entry = entry->next)
    if (names == entry->names) return entry->set;
  char** missing = nullptr;
  int missingCount = 0;
  char* defaultString = nullptr;
  XFontSet set = XCreateFontSet(display, names.c_str(), &missing, &missingCount, &defaultString);
  // Charsets the server could not supply do not cause a failure; only their list is freed. The
  // default string belongs to Xlib and must not be freed.
  if (missing) XFreeStringList(missing);
  if (!set) return nullptr;
  auto* entry = static_cast<FontSetEntry*>(std::malloc(sizeof(FontSetEntry)));
  char* copy = strdup(names.c_str());
  // Without memory for the entry the set is still returned. It is just not cached, so the next
  // request creates another.
  if (!entry || !copy) {
    std::free(entry);
    std::free(copy);
    return set;
  }
  *entry = {g_fontSets, copy, set};
  g_fontSets = entry;
  return set;
}

// Tries each name in the requested pitch and then in the other one. The default faces follow when
// no name covers the locale's charsets.
void* fe_LoadFontSetFromFace(ViewContext* context, const char* faceList, int sizeStep, int fontMask, int* isFontSet) {
  for (const std::string& face : fe_SplitFaces(faceList)) {
    if (void* set = fe_LoadFontSet(context, face.c_str(), sizeStep, fontMask, isFontSet)) return set;
    if (void* set = fe_LoadFontSet(context, face.c_str(), sizeStep, fontMask ^ LO_FONT_FIXED, isFontSet)) return set;
  }
  return fe_LoadFontSet(context, nullptr, sizeStep, fontMask, isFontSet);
}

// The caller owns the returned list and frees it with XmFontListFree, which does not close the
// font inside; that stays in its slot or in the font set cache.
XmFontList fe_FontListForSize(ViewContext* context, int sizeStep, int fontMask) {
  int isFontSet = 0;
  void* font = fe_LoadFontSet(context, nullptr, sizeStep, fontMask, &isFontSet);
  if (!font) return nullptr;
  XmFontListEntry entry = XmFontListEntryCreate(const_cast<char*>(XmFONTLIST_DEFAULT_TAG),
                                                isFontSet ? XmFONT_IS_FONTSET : XmFONT_IS_FONT, font);
  if (!entry) return nullptr;
  XmFontList list = XmFontListAppendEntry(nullptr, entry);
  // The list holds its own copy of the entry, so this one can go.
  XmFontListEntryFree(&entry);
  return list;
}

// ---- Metric helpers -------------------------------------------------------------------------------------

namespace {

const FB_RenderableFontOps* BrokerOps(void* font) {
  return static_cast<const FB_RenderableFontOps*>(static_cast<FB_Object*>(font)->ops);
}

}  // namespace

// Offset from the baseline to the strike line, negative because y grows downwards. It is half the
// height of an "a", rounded up: 7 gives -4 and 6 gives -3. A missing font gives 0.
int fe_StrikeOffset(int charset, fe_FontHandle* handle) {
  if (!handle || !handle->font) return 0;
  int ascent = 0;
  int direction = 0, fontAscent = 0, fontDescent = 0;
  XCharStruct overall{};
  switch (handle->type) {
    case FE_FONT_8BIT:
      XTextExtents(static_cast<XFontStruct*>(handle->font), "a", 1, &direction, &fontAscent, &fontDescent, &overall);
      ascent = overall.ascent;
      break;
    case FE_FONT_COMPOSITE:
      fe_FontKindOf(charset)->textExtents(handle->font, "a", 1, &direction, &fontAscent, &fontDescent, &overall);
      ascent = overall.ascent;
      break;
    case FE_FONT_BROKER: {
      auto* font = static_cast<FB_Object*>(handle->font);
      // Uses the ascent of the whole font and not that of the letter, so the line lies higher than
      // with a core font of similar size.
      ascent = BrokerOps(font)->ascent(font, 8, nullptr);
      break;
    }
    default:  // 16-bit fonts measure no character: the line sits on the baseline
      ascent = 0;
      break;
  }
  return -((ascent + 1) / 2);
}

// Composite fonts and row 34 get a wider gap below the baseline than other fonts.
int fe_UnderlineOffset(int charset) {
  return fe_CharsetFontType(charset) == FE_FONT_COMPOSITE || fe_CharsetIndex(charset) == 34 ? 3 : 1;
}

void fe_GroupAscentDescent(int charset, void* font, int* ascent, int* descent) {
  (void)charset;
  fe_CompositeAscentDescent(static_cast<fe_CompositeFont*>(font), ascent, descent);
}

// Measures text with whatever kind of font the handle holds. Each output pointer may be null, and
// a missing handle or font gives zeros. The charset matters only for composite fonts, where it
// selects the kind's function.
void fe_HandleTextExtents(fe_FontHandle* handle, int charset, const char* text, int length, int* ascent, int* descent,
                          XCharStruct* overall) {
  int direction = 0, a = 0, d = 0;
  XCharStruct metrics{};
  if (handle && handle->font) {
    switch (handle->type) {
      case FE_FONT_8BIT:
        XTextExtents(static_cast<XFontStruct*>(handle->font), text, length, &direction, &a, &d, &metrics);
        break;
      case FE_FONT_16BIT:
        // The length comes in bytes and Xlib wants two-byte characters, so 6 bytes measure 3
        // characters and an odd last byte is ignored.
        XTextExtents16(static_cast<XFontStruct*>(handle->font), reinterpret_cast<const XChar2b*>(text), length / 2,
                       &direction, &a, &d, &metrics);
        break;
      case FE_FONT_COMPOSITE:
        fe_FontKindOf(charset)->textExtents(handle->font, text, length, &direction, &a, &d, &metrics);
        break;
      case FE_FONT_BROKER: {
        auto* font = static_cast<FB_Object*>(handle->font);
        const FB_RenderableFontOps* ops = BrokerOps(font);
        a = ops->ascent(font, 8, nullptr);
        d = ops->descent(font, 10, nullptr);
        // Only the width is measured from the text. Ascent and descent are those of the whole
        // font, so the result is a box starting at the origin with a left bearing of 0.
        metrics.width = static_cast<short>(ops->measureText(font, 11, nullptr, text, length, nullptr));
        metrics.rbearing = metrics.width;
        metrics.ascent = static_cast<short>(a);
        metrics.descent = static_cast<short>(d);
        break;
      }
      default: break;
    }
  }
  if (ascent) *ascent = a;
  if (descent) *descent = d;
  if (overall) *overall = metrics;
}

// Gives the height of the font, independent of any text, and suits line spacing;
// fe_HandleTextExtents also reports the bounds of a given string. Zeros stand for a missing font.
void fe_HandleAscentDescent(fe_FontHandle* handle, int charset, int* ascent, int* descent) {
  int a = 0, d = 0;
  if (handle && handle->font) {
    switch (handle->type) {
      case FE_FONT_8BIT:
      case FE_FONT_16BIT:
        a = static_cast<XFontStruct*>(handle->font)->ascent;
        d = static_cast<XFontStruct*>(handle->font)->descent;
        break;
      case FE_FONT_COMPOSITE: fe_GroupAscentDescent(charset, handle->font, &a, &d); break;
      case FE_FONT_BROKER: {
        auto* font = static_cast<FB_Object*>(handle->font);
        a = BrokerOps(font)->ascent(font, 8, nullptr);
        d = BrokerOps(font)->descent(font, 10, nullptr);
        break;
      }
      default: break;
    }
  }
  if (ascent) *ascent = a;
  if (descent) *descent = d;
}

// Only the slot for releasing an attribute's font is filled in; all others in the record passed on
// are null.
void fe_InstallFontSlots() {
  FE_DocViewOps ops = {};
  ops.releaseTextAttrFont = ReleaseTextAttrFontSlot;
  FE_InstallDocViewOps(ops);
}
