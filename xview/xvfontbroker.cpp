// Font-broker glue of the document fonts: downloadable and displayer fonts
// asked for by face name before the server's fonts, the broker's start-up
// with its catalog and displayer directories, and the catalog saved at exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csid.h"
#include "fonts/fbroker.h"
#include "history/ghist.h"
#include "layout/layout.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xview/xvfont.h"
#include "xview/xvfontint.h"

// Ties the front end to the font broker through two process-wide pointers that stay null until
// start-up succeeds. fe_InitFontBroker must run first: without a broker, loading returns null, the
// context check returns 0 and saving does nothing. A load turns a text style into a match request,
// looks it up for the current document and makes the found font renderable at a point size. The
// catalog is read and written at one path under HOME.
FB_Object* fe_FontBroker = nullptr;
FB_Object* fe_FontBrokerDisplayer = nullptr;

// Works in tenths of a point and divides by ten at the end. Step 3 keeps the base; with an
// increment of 0.2 and base 120, step 5 gives 120 * 1.4 = 168, so 16.8 points, and step 1 gives
// 7.2.
double fe_BrokerPointSize(LO_TextStyle* attr, int charsetIndex) {
  double base = 120;
  fe_FontFace* face = fe_DefaultFace(charsetIndex, fe_PitchOfMask(attr ? attr->fontMask : 0));
  if (face && face->displayName) {
    base = 0;
    for (int i = 0; i < face->pointCount && base == 0; ++i)
      if (face->pointSizes[i].flags & FE_SIZE_DEFAULT) base = face->pointSizes[i].size;
    if (base == 0) base = face->defaultSize;
    if (base == 0) base = 120;
  }
  int step = attr ? attr->size : 3;
  double i = fe_SizeIncrement;
  double size = base;
  if (step <= 2) {
    size = base * (1 - i * (3 - step));
    if (size < 10) size = 10;
  } else if (step >= 4) {
    size = base * (1 + i * (step - 3));
  }
  return size / 10;
}

FB_Object* fe_LoadBrokerFont(ViewContext* context, LO_TextStyle* attr, int16_t* charset, const char* face) {
  if (!context || !attr || !charset || !fe_FontBroker) return nullptr;
  Display* display = fe_FontDisplay(context);
  uintptr_t words[3] = {reinterpret_cast<uintptr_t>(display), 0, 0};
  FB_Object* rc = FB_NewRenderingContext(fe_FontBroker, 1, 0, words, 3);
  if (!rc) return nullptr;
  FB_Object* result = nullptr;
  if (*charset >= 0 && (*charset & 0xff) < kFontCharsetRows) {
    char encoding[64];
    I18N_CharsetNameInto(*charset, encoding);
    int mask = attr->fontMask;
    // An explicit weight wins over the bold bit.
    int weight = attr->fontWeight ? attr->fontWeight : (mask & LO_FONT_BOLD) ? 700 : 400;
    FB_Object* request = FB_NewMatchInfo(fe_FontBroker, face, nullptr, encoding, weight, (mask & LO_FONT_FIXED) ? 2 : 1,
                                         (mask & LO_FONT_ITALIC) ? 2 : 1, (attr->attrFlags & LO_ATTR_UNDERLINE) ? 1 : 2,
                                         (attr->attrFlags & LO_ATTR_STRIKEOUT) ? 1 : 2, 0, 0);
    if (request) {
      const char* accessor = SHL_EntryAddress(SHL_CurrentEntry(&context->history));
      FB_Object* font = FB_LookupFont(fe_FontBroker, rc, request, accessor);
      // A failed lookup is noted while rc and the request still exist; both are released
      // afterwards.
      if (!font) FB_NoteLookupFailed(fe_FontBroker, context, rc, request);
      FB_Release(request);
      if (font) {
        // A style's own point size takes precedence over the one worked out from its size step.
        double size = attr->pointSize > 0 ? attr->pointSize : fe_BrokerPointSize(attr, fe_CharsetIndex(*charset));
        result = FB_RenderableFont(font, rc, size);
        FB_Release(font);
      }
    }
  }
  FB_Release(rc);
  return result;
}

void fe_InitFontBroker() {
  // Makes repeated calls harmless.
  if (fe_FontBroker) return;
  fe_FontBroker = FB_StartFontBroker();
  if (!fe_FontBroker) return;
  char path[4096];
  if (const char* home = std::getenv("HOME")) {
    std::snprintf(path, sizeof path, "%s/.corvanis/dynfonts/fonts.cat", home);
    FB_LoadCatalog(fe_FontBroker, path);
  }
  fe_FontBrokerDisplayer = FB_RegistryInterface();
  // The broker stays usable without the displayer interface; just the directories go unregistered.
  if (!fe_FontBrokerDisplayer) return;
  FB_RegisterDisplayerDir(fe_FontBrokerDisplayer, "~/.corvanis/dynfonts");
  if (const char* home = std::getenv("VELLUMO_HOME")) {
    std::snprintf(path, sizeof path, "%s/dynfonts", home);
    FB_RegisterDisplayerDir(fe_FontBrokerDisplayer, path);
  }
  {
    char directory[4096] = "";
    FE_CopyProgramDir(directory, sizeof directory);
    if (*directory) {
      // No separator is added, so the program directory has to end in a slash.
      std::string joined = std::string(directory) + "dynfonts";
      if (joined.size() >= sizeof path) joined.resize(sizeof path - 1);
      FB_RegisterDisplayerDir(fe_FontBrokerDisplayer, joined.c_str());
    }
  }
  FB_RegisterDisplayerDir(fe_FontBrokerDisplayer, "/usr/local/lib/corvanis/dynfonts");
}

int fe_CheckBrokerFonts(ViewContext* context) { return fe_FontBroker ? FB_CheckContext(fe_FontBroker, context) : 0; }

// Needs HOME to be set, and uses the path that fe_InitFontBroker loads from, so the two must
// change together.
void fe_SaveFontCatalog() {
  const char* home = std::getenv("HOME");
  if (!fe_FontBroker || !home) return;
  char path[4096];
  std::snprintf(path, sizeof path, "%s/.corvanis/dynfonts/fonts.cat", home);
  FB_SaveCatalog(fe_FontBroker, path);
}
