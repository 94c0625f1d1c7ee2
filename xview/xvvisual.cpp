// Visual choice and queries. Everything asks the server through
// XGetVisualInfo, so a visual that the server does not list is never
// returned; the choice itself never fails.
#include "xview/xvvisual.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include <X11/Xutil.h>

#include "runtime/fe_msg.h"
#include "runtime/frontend/feshell.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"

namespace {

// Picks the visual for a screen from a text and answers questions about a visual's depth, class,
// colormap size and pixel size. The choice runs from fe_VisualFromName through ChooseOnce to the
// lookups by class or id, falling back to the screen's default visual. The queries go through
// VisualInfoOf, which copies the first match out so that the server's list can be freed at once.
// No state is kept, so each call asks Xlib again.
bool VisualInfoOf(Display* display, Visual* visual, XVisualInfo* out) {
  XVisualInfo want;
  want.visualid = XVisualIDFromVisual(visual);
  int n = 0;
  XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &want, &n);
  bool ok = found && n > 0;
  if (ok) *out = found[0];
  if (found) XFree(found);
  return ok;
}

struct ClassName {
  const char* name;
  int visualClass;
};
// DirectColor is never used: asking for it asks for TrueColor.
constexpr ClassName kClasses[] = {{"staticgray", StaticGray},   {"grayscale", GrayScale}, {"staticcolor", StaticColor},
                                  {"pseudocolor", PseudoColor}, {"truecolor", TrueColor}, {"directcolor", TrueColor}};

// A decimal or 0x number with nothing after it but blanks.
bool ParseVisualId(const char* text, unsigned long* id) {
  // Receives the first non-blank after the number. "33" converts one item and passes; "33x"
  // converts two and is refused.
  char extra = 0;
  long value = 0;
  unsigned long hex = 0;
  // Tried before the decimal form, which would read "0x21" as 0 and then trip over the x. Here it
  // gives 33.
  if (sscanf(text, " 0x%lx %c", &hex, &extra) == 1) {
    *id = hex;
    return true;
  }
  if (sscanf(text, " %ld %c", &value, &extra) == 1) {
    *id = static_cast<unsigned long>(value);
    return true;
  }
  return false;
}

// Keywords come first, then class names, then ids. A null text counts as "best".
Visual* ChooseOnce(Screen* screen, const char* text) {
  if (!text || strcasecmp(text, "best") == 0) return fe_BestVisual(screen);
  if (strcasecmp(text, "default") == 0) return DefaultVisualOfScreen(screen);
  for (const ClassName& c : kClasses)
    if (strcasecmp(text, c.name) == 0) {
      if (Visual* v = fe_DeepestVisualOfClass(screen, c.visualClass)) return v;
      fprintf(stderr, FE_MessageText(kMsgNoVisualClass), fe_ProgramName(), text);
      return DefaultVisualOfScreen(screen);
    }
  unsigned long id = 0;
  if (ParseVisualId(text, &id)) {
    if (Visual* v = fe_VisualById(screen, id)) return v;
    fprintf(stderr, FE_MessageText(kMsgNoVisualId), fe_ProgramName(), static_cast<unsigned>(id));
    return DefaultVisualOfScreen(screen);
  }
  fprintf(stderr, FE_MessageText(kMsgUnrecognizedVisual), fe_ProgramName(), text);
  return DefaultVisualOfScreen(screen);
}

}  // namespace

Visual* fe_VisualFromName(Screen* screen, const char* text) {
  Visual* v = ChooseOnce(screen, text);
  // "default" or an id can still name a DirectColor visual although the class table never asks for
  // one, hence the second choice by class.
  if (fe_VisualClass(DisplayOfScreen(screen), v) == DirectColor) v = ChooseOnce(screen, "TrueColor");
  return v;
}

Visual* fe_DeepestVisualOfClass(Screen* screen, int visualClass) {
  XVisualInfo want;
  want.screen = fe_ScreenIndex(screen);
  want.c_class = visualClass;
  int n = 0;
  XVisualInfo* all = XGetVisualInfo(DisplayOfScreen(screen), VisualScreenMask | VisualClassMask, &want, &n);
  if (!all || n == 0) {
    if (all) XFree(all);
    return nullptr;
  }
  int best = 0;
  // Of TrueColor visuals listed with depths 8, 24 and 32 the 24-bit one wins: it beats 8, and 32
  // is skipped. On equal depth and colormap size the earlier one stays.
  for (int i = 1; i < n; ++i) {
    const XVisualInfo& v = all[i];
    if (v.depth > 24) continue;
    if (visualClass == PseudoColor && v.depth != 1 && v.depth != 8) continue;
    if (v.depth > all[best].depth || (v.depth == all[best].depth && v.colormap_size > all[best].colormap_size))
      best = i;
  }
  // The Visual belongs to the display, not to the list, so it outlives XFree.
  Visual* result = all[best].visual;
  XFree(all);
  return result;
}

Visual* fe_BestVisual(Screen* screen) {
  Display* d = DisplayOfScreen(screen);
  Visual* v = fe_DeepestVisualOfClass(screen, TrueColor);
  // A 16-bit TrueColor visual is taken at once; one of 15 bits or fewer gives way to PseudoColor
  // if the screen has it, and is used otherwise.
  if (v && fe_VisualDepth(d, v) > 15) return v;
  if (Visual* p = fe_DeepestVisualOfClass(screen, PseudoColor)) return p;
  if (v) return v;
  // Reached only without TrueColor and PseudoColor. A default visual of 8 or more planes is then
  // preferred to the gray classes.
  if (DefaultDepthOfScreen(screen) > 7) return DefaultVisualOfScreen(screen);
  if (Visual* g = fe_DeepestVisualOfClass(screen, StaticGray)) return g;
  if (Visual* g = fe_DeepestVisualOfClass(screen, GrayScale)) return g;
  return DefaultVisualOfScreen(screen);
}

// The id is matched together with the screen, so a visual of another screen yields null.
Visual* fe_VisualById(Screen* screen, VisualID id) {
  XVisualInfo want;
  want.visualid = id;
  want.screen = fe_ScreenIndex(screen);
  int n = 0;
  XVisualInfo* found = XGetVisualInfo(DisplayOfScreen(screen), VisualIDMask | VisualScreenMask, &want, &n);
  Visual* v = found && n > 0 ? found[0].visual : nullptr;
  if (found) XFree(found);
  return v;
}

char* fe_VisualDescription(Screen* screen, Visual* visual) {
  XVisualInfo info;
  if (!VisualInfoOf(DisplayOfScreen(screen), visual, &info)) return nullptr;
  // Each word is padded to twelve characters, which keeps the depths of successive lines in one
  // column.
  const char* word;
  switch (info.c_class) {
    case StaticGray: word = "StaticGray, "; break;
    case GrayScale: word = "GrayScale,  "; break;
    case StaticColor: word = "StaticColor,"; break;
    case PseudoColor: word = "PseudoColor,"; break;
    case TrueColor: word = "TrueColor,  "; break;
    case DirectColor: word = "DirectColor,"; break;
    default: word = "UNKNOWN:    "; break;
  }
  return PR_PrintfNew("0x%02x (%s depth: %2d, cmap: %3d)", static_cast<unsigned>(info.visualid), word, info.depth,
                      info.colormap_size);
}

int fe_ScreenIndex(Screen* screen) {
  Display* d = DisplayOfScreen(screen);
  for (int i = 0; i < ScreenCount(d); ++i)
    if (ScreenOfDisplay(d, i) == screen) return i;
  abort();  // a screen of another display is a caller error
}

int fe_VisualDepth(Display* display, Visual* visual) {
  XVisualInfo info;
  return VisualInfoOf(display, visual, &info) ? info.depth : 0;
}

int fe_VisualColormapSize(Display* display, Visual* visual) {
  XVisualInfo info;
  return VisualInfoOf(display, visual, &info) ? info.colormap_size : 0;
}

int fe_VisualClass(Display* display, Visual* visual) {
  XVisualInfo info;
  // Not 0 for an unlisted visual, because StaticGray is 0.
  return VisualInfoOf(display, visual, &info) ? info.c_class : -1;
}

// Depth and storage size can differ: a depth of 24 whose pixmap format has 32 bits per pixel gives
// 32. Image rows must be sized by this result, not by the depth.
int fe_VisualBitsPerPixel(Display* display, Visual* visual) {
  int depth = fe_VisualDepth(display, visual);
  int n = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &n);
  int bits = depth;
  for (int i = 0; i < n; ++i)
    if (formats[i].depth == depth) {
      bits = formats[i].bits_per_pixel;
      break;
    }
  if (formats) XFree(formats);
  return bits;
}
