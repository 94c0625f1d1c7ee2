// Internal to the document view's fonts: what the table, the scan and the
// groups share beyond the public header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "xview/xvfont.h"

struct ViewContext;

// The application class that begins every font resource name and class.
extern const char* fe_fontAppClass;

// The display the font code works on: the one the scan ran on, else the
// context's top-level widget's.
Display* fe_FontDisplay(ViewContext* context);
extern Display* fe_fontScanDisplay;

// The compiled-in fallback resources, by category ("charset", "face",
// "defaultFont" ...) and key, sorted for a binary search.
struct fe_FontFallback {
  const char* category;
  const char* key;
  const char* value;
};
extern const fe_FontFallback fe_FontFallbacks[];
extern const int fe_FontFallbackCount;
const char* fe_FontFallbackValue(const char* category, const char* key);

// A font resource: the display's database first (name and class as
// formatted), then the compiled-in fallback of the category and key. Null
// when neither has it.
const char* fe_FontResource(Display* display, const char* name, const char* className, const char* category,
                            const char* key);

// The charset normalisation of the selection entry points.
void fe_NormaliseCharset(ViewContext* context, int16_t* charset);

// A size record made from a scalable face's size-0 patterns; null when the
// face has none or memory runs out.
fe_FontSize* fe_MakeSizeRecord(fe_FontFace* face, double size);
void fe_FreeSizeRecord(fe_FontSize* record);

// Made-size fonts and the count of handles that use each: a font shared by
// several documents is closed only when its last handle goes.
void fe_NoteMadeSizeFont(void* font, fe_FontFace* face);
bool fe_IsMadeSizeFont(void* font);
// The table is cleared: its made sizes go with it.
void fe_ForgetMadeSizeFonts();

// Splits a face list the way the tokenizer does, without its shared state.
std::vector<std::string> fe_SplitFaces(const char* list);

// Text of a message id, through the front end when it is linked.
const char* fe_FontMessage(int id, const char* fallback);

// Kind operations of the groups (kinds 2 to 6) and the pseudo-font (7).
bool fe_GroupHasFonts(int charsetIndex);
void* fe_LoadFontGroup(ViewContext* context, const char* face, int pointSize, int sizeStep, int fontMask,
                       int charsetIndex, int pitch, int style, Display* display);
void fe_GroupTextExtents(void* font, const char* text, int length, int* direction, int* ascent, int* descent,
                         XCharStruct* overall);
void fe_GroupDrawString(Display* display, Drawable drawable, void* font, GC gc, int x, int y, const char* text,
                        int length);
void fe_GroupDrawImageString(Display* display, Drawable drawable, void* font, GC gc, GC background, int x, int y,
                             const char* text, int length);
bool fe_PseudoHasFonts(int charsetIndex);
void* fe_LoadPseudoFont(ViewContext* context, const char* face, int pointSize, int sizeStep, int fontMask,
                        int charsetIndex, int pitch, int style, Display* display);
void fe_PseudoTextExtents(void* font, const char* text, int length, int* direction, int* ascent, int* descent,
                          XCharStruct* overall);
void fe_PseudoDrawString(Display* display, Drawable drawable, void* font, GC gc, int x, int y, const char* text,
                         int length);
void fe_PseudoDrawImageString(Display* display, Drawable drawable, void* font, GC gc, GC background, int x, int y,
                              const char* text, int length);
// The group's or pseudo-font's line metrics (fe_GroupAscentDescent's work).
void fe_CompositeAscentDescent(fe_CompositeFont* font, int* ascent, int* descent);

// Hands the charset module the ids of the charsets that have fonts.
void fe_HandCharsetsToCharsetModule();
