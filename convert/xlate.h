// The print and text converters: the calls layout's display makes into them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/imglib.h"

struct ViewContext;
struct URLRecord;
union LO_Item;

// The text and PostScript converters' display operations for the image
// library.
extern const IMG_DisplayOps XLATE_ImageDisplayOps;

// Writes an image's alternative text in a text conversion context.
void XLATE_TextImageWriter(ViewContext* context, int location, LO_Item* image);

// Sizes an image element laid out in a text conversion context, where no
// picture is requested.
void TXT_LayoutImage(LO_Item* image);

// ---- Printing ----
// The PostScript converter's print set-up: what a print job renders on and
// where its output goes.
struct XLATE_PrintSetup;

using XLATE_PrintDone = void (*)(XLATE_PrintSetup* setup);

struct XLATE_PrintSetup {
  int32_t width, height;             // paper, in points
  int32_t left, right, top, bottom;  // margins, in points
  bool reverse;                      // last page first
  bool color;
  bool landscape;
  std::FILE* out;              // where the PostScript goes
  XLATE_PrintDone completion;  // run once at the end of the job
  void* carg;                  // the completion's data
  ViewContext* context;
  // The document charset's PostScript font, when resources name one.
  const char* otherFontName;
  int16_t otherFontCharset;  // -1 none
  int32_t otherFontWidth;
  int32_t otherFontAscent;
};

// Letter paper, one-inch margins, first page first, grey, portrait, no
// output and no other font.
void XLATE_DefaultPrintSetup(XLATE_PrintSetup* setup);
// Renders the document of the record as PostScript into setup->out and runs
// the completion at the end; a negative status when the job did not start
// (the completion is then not run).
int XLATE_ToPostScript(ViewContext* context, URLRecord* url, void* savedData, XLATE_PrintSetup* setup);
