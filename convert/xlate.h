// The print and text converters: the calls layout's display makes into them.
#pragma once

#include "image/imglib.h"

struct ViewContext;
union LO_Item;

// The text and PostScript converters' display operations for the image
// library.
extern const IMG_DisplayOps XLATE_ImageDisplayOps;
// A display interface of those operations (count 1).
IMG_DisplayInterface* IMG_NewTextDisplayInterface(IfcException* exc);

// Puts the text converter's calls layout makes (the image writer and
// sizer, runtime/frontend/feconvert.h) into the converter table; the
// program's start-up does it.
void XLATE_InstallServices();
// How an applet prints itself into a PostScript file (the record is the
// Java element's session, the data the file); start-up sets it when Java
// is built in. Without it a printed applet is an empty box.
void XLATE_SetAppletPrinter(void (*printer)(void* record, void* printData));

// ---- Conversions of a document to a file ---------------------------------------
#include <cstdint>
#include <cstdio>

struct URLRecord;

// A conversion job's set-up, copied into the converter's context. Lengths
// in points; the text converter reads paperWidth as its line width in
// characters.
struct XLATE_PrintSetup {
  int32_t topMargin, bottomMargin, leftMargin, rightMargin;
  int32_t paperWidth, paperHeight;
  const char* header;
  const char* footer;
  const int32_t* sizes;  // 7 point sizes, or null for the built-in table
  uint8_t reverse, color, deepColor, landscape;
  uint8_t options[3];
  float resolution;
  float ruleScale;
  int32_t spare1;
  int32_t sizeClass;
  const char* prefix;      // the text converter's line prefix
  const char* terminator;  // and line terminator
  int32_t spare2;
  URLRecord* url;  // set by the converter
  FILE* out;
  const char* fileName;
  void (*completion)(XLATE_PrintSetup* setup);
  void* closure;
  int32_t status;  // of the finished load; -1 until then
  const char* otherFontName;
  int32_t otherFontCharset, otherFontWidth, otherFontAscent;
  ViewContext* promptContext;
};

// The print defaults (US letter, 72/54-point margins, 96 dpi) and the text
// defaults (76 characters, "\n"); both complete by closing the file.
void XLATE_DefaultPrintSetup(XLATE_PrintSetup* setup);
void XLATE_DefaultTextSetup(XLATE_PrintSetup* setup);
// Loads the request into a context of the converter's own and writes it to
// the set-up's file as plain text; the completion callback runs when the
// job ends. The new context, or null when nothing started (the callback
// then does not run).
ViewContext* XLATE_ToPlainText(ViewContext* context, URLRecord* url, XLATE_PrintSetup* setup);
// The same as PostScript pages, with the document's saved form state (may
// be null): the result of starting the load, negative when nothing started
// (the callback then does not run).
int XLATE_ToPostScript(ViewContext* context, URLRecord* url, void* savedForms, XLATE_PrintSetup* setup);
