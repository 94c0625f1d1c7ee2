// Document fonts of the X view: the font table the start-up scan fills from
// the server's font list, the rules that turn a text attribute into a font,
// the font handle cached in the attribute, font groups for the EUC-style
// charsets and the Unicode pseudo-font, font sets for text widgets, and the
// font preferences. Main thread only.
//
// Sizes are in tenths of a point unless a name says otherwise. The table and
// everything hung off it lives for the run; only flags, default faces, size
// steps and made sizes change after the scan.
#pragma once

#include <cstdint>

#include <X11/Xlib.h>
#include <Xm/Xm.h>

struct ViewContext;
struct LO_TextStyle;
struct FB_Object;

// ---- Charset font kinds --------------------------------------------------------

// Groups and pseudo-fonts begin with this header; the handle's type byte (4)
// says a pointer is one, and the tag says which.
enum : uint8_t { FE_COMPOSITE_GROUP = 1, FE_COMPOSITE_PSEUDO = 2 };
struct fe_CompositeFont {
  uint8_t tag;
};

// Operations of one font kind: kinds 0 and 1 are single X fonts (8-bit and
// 16-bit text), 2 to 6 the font groups of gb2312, euc-jp, EUC-KR, x-euc-tw and
// big5, 7 the Unicode pseudo-font. `font` is an XFontStruct* for kinds 0 and
// 1 and a fe_CompositeFont* for the others.
struct fe_FontKindOps {
  int fontCount;
  bool (*hasFonts)(int charsetIndex);
  void* (*load)(ViewContext* context, const char* face, int pointSize, int sizeStep, int fontMask, int charsetIndex,
                int pitch, int style, Display* display);
  void (*textExtents)(void* font, const char* text, int length, int* direction, int* ascent, int* descent,
                      XCharStruct* overall);
  void (*drawString)(Display* display, Drawable drawable, void* font, GC gc, int x, int y, const char* text,
                     int length);
  void (*drawImageString)(Display* display, Drawable drawable, void* font, GC gc, GC background, int x, int y,
                          const char* text, int length);
};

extern const fe_FontKindOps fe_FontKinds[8];
// Of a charset id or index (low byte; above 66 counts as 2).
int fe_CharsetIndex(int charset);
int fe_CharsetFontType(int charset);  // 1, 2 or 4
int fe_CharsetFontKind(int charset);  // 0..7
int fe_CharsetFullId(int charsetIndex);
const fe_FontKindOps* fe_FontKindOf(int charset);

// ---- The font table --------------------------------------------------------

// One style slot: an XLFD name (for a size-0 entry a pattern with one "%d")
// and what the kind's load made of it. The slots and names a scan makes
// belong to the table and go when it is cleared; a name put in by
// fe_AddListedFont outside a scan is allocated alone (malloc).
struct fe_FontName {
  char* name;
  void* font;         // XFontStruct*, or fe_CompositeFont* for groups and pseudo-fonts
  uint8_t fontType;   // handle type of `font` (1, 2 or 4); 0 while empty
  uint8_t loadTried;  // the pseudo-font searches opened it once already
};

enum : uint8_t { FE_SIZE_DEFAULT = 0x01, FE_SIZE_MADE = 0x02 };

// A size entry (pixel and point arrays) or size record (steps, made sizes).
// The style slots are shared between a face and its copy in the other pitch.
struct fe_FontSize {
  fe_FontSize* next;  // made sizes only
  int32_t size;
  uint8_t flags;
  fe_FontName* styles[4];  // normal, bold, italic, bold italic
};

enum : uint8_t { FE_FACE_DEFAULT = 0x01, FE_FACE_SCALABLE = 0x02, FE_FACE_STEPS = 0x04 };

struct fe_FontFace {
  char* displayName;
  char* foundry;
  char* family;
  uint8_t flags;
  fe_FontSize* steps[7];
  int32_t defaultSize;
  fe_FontSize* pixelSizes;
  int16_t pixelCapacity, pixelCount;
  fe_FontSize* pointSizes;  // ascending; a size-0 entry first holds the patterns
  int16_t pointCapacity, pointCount;
  fe_FontSize* madeSizes;
};

struct fe_FontPitch {
  fe_FontFace** faces;
  int16_t capacity, count;
  fe_FontFace* defaultFace;  // null until first asked
};

enum : uint8_t { FE_CHARSET_DEFAULT = 0x01 };

struct fe_FontCharSet {
  char* label;  // null: no font of the charset
  char* name;   // canonical charset name
  uint8_t flags;
  fe_FontPitch pitches[2];  // 0 proportional, 1 fixed
};

inline constexpr int kFontCharsetRows = 67;
extern fe_FontCharSet fe_FontCharSets[kFontCharsetRows];

// Process-wide values the scan sets.
extern double fe_SizeIncrement;  // 0.2
extern int fe_MaximumPoints;     // 200
extern XFontStruct* fe_FixedFont;
extern uint8_t* fe_LocaleFontSetCharsets;  // 0-terminated charset indexes, or null
// The locale's font-set charsets, made on the first call after a scan (only
// font sets need them, and making them asks the server about every charset
// of the locale); null when the locale needs no more than iso-8859-1.
const uint8_t* fe_LocaleFontSetCharsetList();

// The generic family names of iso-8859-1 and the X families they stand for.
struct fe_GenericFamily {
  const char* label;
  const char* generic;
  char* family;
};
extern fe_GenericFamily fe_GenericFamilies[5];

// ---- Font handles -----------------------------------------------------------

enum : uint8_t { FE_FONT_8BIT = 1, FE_FONT_16BIT = 2, FE_FONT_COMPOSITE = 4, FE_FONT_BROKER = 8 };

// What an attribute's feFont points to. Type 1 and 2 hold an XFontStruct*,
// type 4 a fe_CompositeFont*, type 8 a broker rendering font.
struct fe_FontHandle {
  uint8_t type;
  void* font;
};

fe_FontHandle* fe_NewFontHandle(void* font, int type);
void fe_FreeFontHandle(fe_FontHandle* handle);

// Style index 0..3 and pitch 0/1 of a font mask (0x1 bold, 0x2 italic, 0x4 fixed).
int fe_StyleIndexOfMask(int mask);
int fe_PitchOfMask(int mask);
int fe_MaskOfPitchStyle(int pitch, int style);

// ---- Selection ---------------------------------------------------------------

// charset is in/out: it comes back holding the requested charset after
// normalisation, whatever charset the font was found in.
fe_FontHandle* fe_LoadFontFromFace(ViewContext* context, LO_TextStyle* attr, int16_t* charset, const char* faceList,
                                   int sizeStep, int fontMask);
// The charset variable tells which charset the font is for (2 after a fall-back).
void* fe_LoadFontForCharset(ViewContext* context, int16_t* charset, const char* face, int pointSize, int sizeStep,
                            int fontMask);
void* fe_LoadNamedFaceFont(ViewContext* context, int16_t* charset, const char* face, int pointSize, int sizeStep,
                           int fontMask);
void* fe_LoadSingleFont(ViewContext* context, const char* face, int pointSize, int sizeStep, int fontMask,
                        int charsetIndex, int pitch, int style, Display* display);
// An X font set (is-font-set 1) or a single XFontStruct* (0).
void* fe_LoadFontSet(ViewContext* context, const char* face, int sizeStep, int fontMask, int* isFontSet);
void* fe_LoadFontSetFromFace(ViewContext* context, const char* faceList, int sizeStep, int fontMask, int* isFontSet);
XmFontList fe_FontListForSize(ViewContext* context, int sizeStep, int fontMask);
void fe_ReleaseTextAttrFont(ViewContext* context, LO_TextStyle* attr);

fe_FontFace* fe_DefaultFace(int charsetIndex, int pitch);
fe_FontFace* fe_FindFace(int charsetIndex, int pitch, const char* family);
void fe_ComputeFaceSizes(fe_FontFace* face);
void fe_ResetFaceSizes(fe_FontFace* face);
fe_FontSize* fe_NearestSize(fe_FontFace* face, double size, bool searchMade, bool makeWhenScalable);
fe_FontSize* fe_SizeForFace(fe_FontFace* face, double size);
XFontStruct* fe_LoadQueryFont(Display* display, const char* name);

// Face-list tokenizer: the first call (non-null list) takes a copy; later
// calls (null) give the next face, null at the end. Not re-entrant.
char* fe_NextFace(const char* list);

// ---- Metric helpers ----------------------------------------------------------

int fe_StrikeOffset(int charset, fe_FontHandle* handle);
int fe_UnderlineOffset(int charset);
void fe_GroupAscentDescent(int charset, void* font, int* ascent, int* descent);

// Text through a handle of any type (types 1, 2 and 4; broker fonts measure
// through the broker): what the drawing slots use.
void fe_HandleTextExtents(fe_FontHandle* handle, int charset, const char* text, int length, int* ascent, int* descent,
                          XCharStruct* overall);
void fe_HandleAscentDescent(fe_FontHandle* handle, int charset, int* ascent, int* descent);

// ---- Font broker glue ---------------------------------------------------------

extern FB_Object* fe_FontBroker;           // consumer interface; null without a broker
extern FB_Object* fe_FontBrokerDisplayer;  // displayer interface
FB_Object* fe_LoadBrokerFont(ViewContext* context, LO_TextStyle* attr, int16_t* charset, const char* face);
double fe_BrokerPointSize(LO_TextStyle* attr, int charsetIndex);
void fe_InitFontBroker();
int fe_CheckBrokerFonts(ViewContext* context);
void fe_SaveFontCatalog();

// ---- Discovery and preferences -------------------------------------------------

void fe_ScanFonts(Display* display);
// Asks the server for its font names now, without waiting; the next scan
// of that display takes the answer instead of asking again, so the server
// lists them while start-up goes on.
void fe_RequestServerFonts(Display* display);
// One listed font into the table (the scan's inner step); false when left out.
bool fe_AddListedFont(const char* xlfd);
// The scan's steps over the server's list: clears the table, then adds each
// name in order, describing each face and style once.
void fe_AddListedFonts(char** names, int count);
void fe_SortFontTable();
void fe_ApplyFontDefaults();
void fe_ClearFontTable();
void fe_SetDefaultCharset(const char* name);
void fe_ApplyFontLine(const char* line);

struct fe_FontPrefLine {
  fe_FontPrefLine* next;
  char* line;
};
fe_FontPrefLine* fe_FontPrefLines();
void fe_FreeFontPrefLines(fe_FontPrefLine* list);
const char* fe_DefaultCharsetName();
// The two preferences: "intl.font_charset" (a charset name; empty changes
// nothing) and "intl.font_spec_list" (font lines, each followed by ",").
void fe_ApplyFontPreferences(const char* charsetName, const char* specList);
// The font lines of every default face and size joined for "intl.font_spec_list"
// (a new string the caller frees; null when memory runs out).
char* fe_FontSpecListText();
extern int fe_SortedCharsets[kFontCharsetRows];

// Builds an XLFD pattern from server font-name fields; '%' in a field is
// doubled, so only the size directive (when size < 0: kept as "%d") is a
// directive. pixel selects the pixel pattern, else the point pattern.
char* fe_MakeFontPattern(bool pixel, const char* foundry, const char* family, const char* weightSlant, int size,
                         const char* xres, const char* yres, const char* registry);
// A pattern with one "%d" formatted with a size; null when the pattern holds
// any other directive.
char* fe_FormatFontPattern(const char* pattern, int size);

// ---- Groups and the Unicode pseudo-font ----------------------------------------

XFontStruct* fe_PseudoComponent(fe_CompositeFont* pseudo, int charsetId);
XmString fe_PseudoXmString(fe_CompositeFont* pseudo, const char* text, int length, XmFontList* fontList);
fe_CompositeFont* fe_DefaultPseudoFont(Display* display);
XmString fe_PseudoXmStringForUcs2(const uint16_t* text, int count, fe_CompositeFont* pseudo, XmFontList* fontList);
