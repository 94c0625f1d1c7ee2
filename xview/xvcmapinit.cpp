// Per-context colour set-up: judging the visual, choosing the image colour
// space (grey, true colour or a dithering cube) and handing it to the
// context's image display group. The first context on a record makes the
// colour space; later ones share it.
#include <strings.h>

#include <cstdlib>

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "image/imglib.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"
#include "xview/xvvisual.h"

// Starts false and is set from the forceMono resource, but fe_InitColormap also turns it on when
// no image cube can be had, and it then stays on for the rest of the run.
bool fe_forceMono = false;
// Zero means no limit was given; fe_InitColormap then asks for 256 colours.
int fe_maxImageColors = 0;
const char* fe_cubeTooSmallMessage = nullptr;
bool fe_colorResourcesRead = false;
bool fe_colorWarningShown = false;

namespace {

// Null for a missing context or missing view data, which lets fe_InitColormap test one pointer
// before touching either.
fe_ColormapInfo* InfoOf(ViewContext* context) {
  return context && context->feData ? static_cast<fe_ColormapInfo*>(context->feData->colormap) : nullptr;
}

struct ColorResources {
  Boolean forceMono;
  int maxImageColors;
  String cubeTooSmallMessage;
};

// Runs once per process. Code that sets fe_colorResourcesRead beforehand keeps its own values,
// because the assignments at the end would overwrite all three settings.
void ReadResources(Widget shell) {
  if (fe_colorResourcesRead) return;
  fe_colorResourcesRead = true;
  // With XtRImmediate the last field is the default value itself, so unset resources give False
  // and 0. The message defaults to null, which CubeAlert accepts.
  static XtResource resources[] = {
      {const_cast<char*>("forceMono"), const_cast<char*>(XtCBoolean), const_cast<char*>(XtRBoolean), sizeof(Boolean),
       XtOffsetOf(ColorResources, forceMono), const_cast<char*>(XtRImmediate), reinterpret_cast<XtPointer>(False)},
      {const_cast<char*>("maxImageColors"), const_cast<char*>("Integer"), const_cast<char*>(XtRInt), sizeof(int),
       XtOffsetOf(ColorResources, maxImageColors), const_cast<char*>(XtRImmediate), reinterpret_cast<XtPointer>(0)},
      {const_cast<char*>("cubeTooSmallMessage"), const_cast<char*>(XtCString), const_cast<char*>(XtRString),
       sizeof(String), XtOffsetOf(ColorResources, cubeTooSmallMessage), const_cast<char*>(XtRString), nullptr},
  };
  ColorResources values{};
  XtGetApplicationResources(shell, &values, resources, XtNumber(resources), nullptr, 0);
  fe_forceMono = values.forceMono;
  fe_maxImageColors = values.maxImageColors;
  fe_cubeTooSmallMessage = values.cubeTooSmallMessage;
}

const char* ClassName(int c) {
  switch (c) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    default: return "UNKNOWN";
  }
}

// The message text is a format string and must take its arguments in this order: visual id, "n" or
// nothing, depth, class name, consequence, program name. The "n" is passed for depth 8 only, so
// that "a" can become "an" before the number.
void VisualAlert(ViewContext* context, const XVisualInfo* v, bool monochrome) {
  const char* text = FE_MessageText(kMsgVisualNotSupported);
  if (!text || !*text) text = FE_MessageText(kMsgVisualNotSupportedForImages);
  char buffer[2048];
  PR_PrintfInto(buffer, sizeof buffer, text, static_cast<unsigned>(v->visualid), v->depth == 8 ? "n" : "", v->depth,
                ClassName(v->c_class), FE_MessageText(monochrome ? kMsgVisualShownInMonochrome : kMsgVisualWillLookBad),
                fe_ProgramName());
  FE_ShowAlert(context, buffer);
  // Also keeps the cube step in fe_InitColormap from raising a second alert.
  fe_colorWarningShown = true;
}

// A null or empty configured text falls back to the built-in sentence; either one is a format that
// receives the count.
void CubeAlert(ViewContext* context, int count) {
  const char* text = fe_cubeTooSmallMessage && *fe_cubeTooSmallMessage ? fe_cubeTooSmallMessage
                                                                       : "Only %d colors could be had for images.";
  char buffer[2048];
  PR_PrintfInto(buffer, sizeof buffer, text, count);
  FE_ShowAlert(context, buffer);
  fe_colorWarningShown = true;
}

// The high bytes of the default background's colour.
void DefaultBackgroundRGB(ViewContext* context, int* r, int* g, int* b) {
  // The pixel number is turned back into a colour through the record. Taking the high byte makes
  // 0xff00 and 0xffff both 255, so the server's precision does not matter.
  XColor c{};
  c.pixel = context->feData->defaultBackground;
  fe_QueryPixelColor(context, &c);
  *r = c.red >> 8;
  *g = c.green >> 8;
  *b = c.blue >> 8;
}

// Case is ignored. 1 means dither, 0 means closest colour, and 2 covers everything else, including
// a missing preference or an unknown word.
int DitherMode(const char* text) {
  if (!text) return 2;
  if (!strcasecmp(text, "True") || !strcasecmp(text, "Dither")) return 1;
  if (!strcasecmp(text, "False") || !strcasecmp(text, "ClosestColor")) return 0;
  return 2;
}

}  // namespace

// Stores the colour on the context and, when its colour space has a map, finds or adds an entry
// for it. The space must be in place before the call, or the index is left alone.
void fe_SetTransparentColor(ViewContext* context, int r, int g, int b, unsigned long pixel) {
  if (!context) return;
  if (!context->imageBackground) {
    // The block is zeroed, so the index reads 0 until a map entry is found, and later calls reuse
    // the same block.
    context->imageBackground = static_cast<ViewImageBackground*>(calloc(1, sizeof(ViewImageBackground)));
    if (!context->imageBackground) return;
  }
  ViewImageBackground* t = context->imageBackground;
  t->red = static_cast<uint8_t>(r);
  t->green = static_cast<uint8_t>(g);
  t->blue = static_cast<uint8_t>(b);
  IMG_ColorSpace* space = context->colorSpace;
  if (!space || space->type != IMG_PseudoColor || space->mapCount <= 0 || !space->mapEntries) return;
  // Searching first avoids duplicate entries. The comparison uses the stored bytes, after r, g and
  // b were narrowed.
  for (int i = 0; i < space->mapCount; ++i) {
    const IMG_MapEntry& e = space->mapEntries[i];
    if (e.red == t->red && e.green == t->green && e.blue == t->blue) {
      t->index = static_cast<uint8_t>(i);
      return;
    }
  }
  if (space->mapCount >= 256) return;  // the map holds no more
  // The new entry goes at the old count: with 125 entries it takes slot 125 and the count becomes
  // 126. The entry array must have room for it. The index map ties the slot to the server pixel,
  // and every context sharing the space sees the addition.
  int slot = space->mapCount++;
  space->mapEntries[slot] = IMG_MapEntry{t->red, t->green, t->blue, {0, 0, 0}};
  if (space->indexMap) space->indexMap[slot] = static_cast<uint8_t>(pixel);
  t->index = static_cast<uint8_t>(slot);
}

void fe_InitColormap(ViewContext* context) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info || !context->feData->shell) return;
  Widget shell = reinterpret_cast<Widget>(context->feData->shell);
  // Must come before fe_forceMono and fe_maxImageColors are looked at below.
  ReadResources(shell);

  // Done while the count is still zero, so only the first context on a shared colormap probes it.
  if (info->refCount == 0 && !info->isPrivate) fe_ProbeFreeCells(context);
  info->refCount++;
  IMG_ColorSpace* shared = nullptr;
  if (info->refCount > 1) shared = info->colorSpace;
  // A grid cell with no space of its own borrows its parent's when the record offers none.
  if (!shared && !context->colorSpace && context->isGridCell && context->gridParent)
    shared = context->gridParent->colorSpace;
  // When the context already has the shared space, neither the drop nor the hold runs, so the two
  // stay balanced.
  if (shared && context->colorSpace != shared) {
    IMG_DropColorSpace(context->colorSpace);
    context->colorSpace = IMG_HoldColorSpace(shared);
  }

  const XVisualInfo* v = info->visualInfo;
  int bits = fe_VisualBitsPerPixel(info->display, info->visual);
  bool monochrome = false;
  // Forced monochrome skips the whole judgement: no alerts and no gray ramp.
  if (!fe_forceMono) {
    switch (v->c_class) {
      case StaticGray: break;
      case GrayScale: fe_AllocGrayRamp(context, info->visual); break;
      case StaticColor:
      case TrueColor:
        if (v->depth < 8) VisualAlert(context, v, false);
        break;
      case PseudoColor:
        // Only 8-bit PseudoColor goes on to the cube; other depths are shown in monochrome.
        if (v->depth != 8) {
          VisualAlert(context, v, true);
          monochrome = true;
        }
        break;
      default:
        VisualAlert(context, v, true);
        monochrome = true;
        break;
    }
  }

  if (info->refCount == 1) {
    // White with pixel 255 stands for the background in the monochrome case. True colour replaces
    // only r, g and b, since the pixel is used only for mapped spaces.
    int r = 255, g = 255, b = 255;
    unsigned long pixel = 255;
    if (!context->colorSpace) {
      // Tested before the class, so monochrome wins on any visual.
      if (v->depth == 1 || fe_forceMono || monochrome) {
        context->colorSpace = IMG_NewGreyColorSpace(1, 1);
      } else if (v->c_class == StaticGray || v->c_class == GrayScale) {
        context->colorSpace = IMG_NewGreyColorSpace(static_cast<uint8_t>(bits), static_cast<uint8_t>(bits));
        DefaultBackgroundRGB(context, &r, &g, &b);
        pixel = context->feData->defaultBackground;
      } else if (v->c_class == TrueColor || v->c_class == DirectColor) {
        int rs, rw, gs, gw, bs, bw;
        fe_MaskShiftAndWidth(v->red_mask, &rs, &rw);
        fe_MaskShiftAndWidth(v->green_mask, &gs, &gw);
        fe_MaskShiftAndWidth(v->blue_mask, &bs, &bw);
        // Width comes before shift for each component: a red mask of 0xf800 gives 5, 11.
        const uint8_t layout[6] = {static_cast<uint8_t>(rw), static_cast<uint8_t>(rs), static_cast<uint8_t>(gw),
                                   static_cast<uint8_t>(gs), static_cast<uint8_t>(bw), static_cast<uint8_t>(bs)};
        context->colorSpace = IMG_NewTrueColorSpace(layout, static_cast<uint8_t>(bits));
        DefaultBackgroundRGB(context, &r, &g, &b);
      } else {
        // The limit applies to shared colormaps only. A limit of 64 asks for 64 there, but a
        // private colormap still asks for 256.
        int n = !info->isPrivate && fe_maxImageColors > 0 ? fe_maxImageColors : 256;
        IMG_ColorMap* cube = fe_MakeImageCube(context, n);
        int count = cube ? cube->count : 0;
        if (!fe_colorWarningShown) {
          if (count == 0) {
            // Not even a small cube: this context and every later one draw
            // in monochrome.
            CubeAlert(context, 2);
            if (cube) IMG_FreeColorMap(cube);
            // Takes back this call's count so that the repeated call is again the first context
            // and makes the space. With fe_forceMono set, that call takes the grey branch and
            // cannot come back here.
            info->refCount--;
            fe_forceMono = true;
            IMG_DropColorSpace(context->colorSpace);
            context->colorSpace = nullptr;
            fe_InitColormap(context);
            return;
          }
          // A cube of 47 colours or fewer is still used, but PseudoColor users are told.
          if (v->c_class == PseudoColor && count <= 47) CubeAlert(context, count);
        }
        context->colorSpace = IMG_NewPseudoColorSpace(cube, 8, static_cast<uint8_t>(bits));
        DefaultBackgroundRGB(context, &r, &g, &b);
        pixel = context->feData->defaultBackground;
      }
    }
    fe_SetTransparentColor(context, r, g, b, pixel);
    // The record takes its own hold on the space, which later contexts find through
    // info->colorSpace.
    if (info->colorSpace != context->colorSpace) {
      IMG_DropColorSpace(info->colorSpace);
      info->colorSpace = IMG_HoldColorSpace(context->colorSpace);
    }
  }

  // Runs for later contexts too, as each one has its own display group.
  if (auto* group = static_cast<IMG_DisplayGroup*>(context->imageGroup)) {
    IMG_DisplayAttributes a{};
    a.colorSpace = context->colorSpace;
    bool progressive = true;
    if (PREF_ReadBool("images.incremental_display", &progressive) < 0) progressive = true;
    a.progressive = progressive;
    char* dither = nullptr;
    // The string is a copy owned here and freed below; a failed read leaves null, which DitherMode
    // turns into 2.
    if (PREF_ReadStringCopy("images.dither", &dither) < 0) dither = nullptr;
    a.ditherMode = DitherMode(dither);
    free(dither);
    IMG_SetDisplayAttributes(group, IMG_AttrColorSpace | IMG_AttrProgressive | IMG_AttrDither, &a);
  }
}
