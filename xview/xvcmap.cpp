// Colour allocation on behalf of contexts: pixels for requested colours,
// the nearest shareable cell when the server has no free one, release by
// kind of use, the free-cell probe, the gray ramp and the image cube.
//
// A context's colour list answers repeated requests without a server round
// trip; on PseudoColor and GrayScale records the cell flags say who holds
// each cell, so that a released kind gives its cells back to the search.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xproto.h>

#include "image/imglib.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"

namespace {

// Null when the context, its view data or its colormap record is absent; callers take that as
// nothing to do.
fe_ColormapInfo* InfoOf(ViewContext* context) {
  return context && context->feData ? static_cast<fe_ColormapInfo*>(context->feData->colormap) : nullptr;
}

// The X visual classes start at 0, so -1 matches none of them and a record without visual
// information counts as not dynamic.
int ClassOf(const fe_ColormapInfo* info) { return info->visualInfo ? info->visualInfo->c_class : -1; }
bool IsDynamic(const fe_ColormapInfo* info) {
  int c = ClassOf(info);
  return c == PseudoColor || c == GrayScale;
}

// Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080 and 0xff becomes 0xffff, before the
// precision mask is applied. Requests and list entries both go through here, which lets them be
// compared for equality.
uint16_t Expand(int c) {
  return static_cast<uint16_t>((static_cast<unsigned>(c & 0xff) * 257) & fe_colorPrecisionMask);
}

bool SameRGB(const fe_ColorEntry& e, uint16_t r, uint16_t g, uint16_t b) {
  return e.red == r && e.green == g && e.blue == b;
}

// Works on the high bytes and weights green 4, red 2 and blue 1. One step of green and one of red
// give 6; the largest result is 7 * 255 = 1785. A result of 0 means equal high bytes, not equal
// 16-bit values.
int Distance(const XColor& a, const XColor& b) {
  int dr = abs((a.red >> 8) - (b.red >> 8));
  int dg = abs((a.green >> 8) - (b.green >> 8));
  int db = abs((a.blue >> 8) - (b.blue >> 8));
  return 4 * dg + 2 * dr + db;
}

// Cell i describes pixel i throughout, which is why searches can use an index as a pixel.
void QueryAll(fe_ColormapInfo* info) {
  for (int i = 0; i < info->cellCount; ++i) {
    info->cells[i].pixel = i;
    info->cells[i].flags = DoRed | DoGreen | DoBlue;
  }
  XQueryColors(info->display, info->colormap, info->cells, info->cellCount);
}

}  // namespace

static_assert(sizeof(fe_ColorEntry) == sizeof(XColor), "a colour list entry is an XColor");
static_assert(offsetof(fe_ColorEntry, flags) == offsetof(XColor, flags));

Colormap fe_ColormapOfContext(ViewContext* context) {
  if (fe_ColormapInfo* info = InfoOf(context)) return info->colormap;
  return fe_DefaultColormap();
}

Colormap fe_DefaultColormap() {
  // The first live context that has a record; None when none has.
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (fe_ColormapInfo* info = InfoOf(c)) return info->colormap;
  return None;
}

int fe_MaxImageColors() { return fe_maxImageColors > 0 ? fe_maxImageColors : 256; }

// Fills the cached cell colours once, then again at most once a second, and only for a shared
// dynamic colormap, where other clients may change cells.
void fe_RefreshCellCache(fe_ColormapInfo* info) {
  if (!info || info->cellCount == 0) return;
  long now = static_cast<long>(time(nullptr));
  if (info->lastQuery == 0) {
    // A private colormap holds only what the program stored in it.
    if (!info->isPrivate) QueryAll(info);
    // 0 stands for never queried, so a clock reading of 0 is stored as 1.
    info->lastQuery = now ? now : 1;
    return;
  }
  if (!IsDynamic(info) || info->isPrivate || now == 0 || now == info->lastQuery) return;
  QueryAll(info);
  info->lastQuery = now;
}

// Returns the distance of the nearest cell having any flag in mask and overwrites colour with that
// cell's pixel and values. Returns -1, with colour untouched, when no cell qualifies. Equal
// distances keep the lowest pixel.
int fe_FindClosestCell(fe_ColormapInfo* info, XColor* colour, int mask) {
  if (!info || info->cellCount == 0) return -1;
  // Free cells can be taken and recoloured by other clients, so a search that includes them asks
  // for fresh values first.
  if (info->lastQuery == 0 || (mask & FE_CELL_FREE)) fe_RefreshCellCache(info);
  int best = -1, bestDistance = -1;
  for (int i = 0; i < info->cellCount; ++i) {
    if (!(info->cellFlags[i] & mask)) continue;
    int d = Distance(*colour, info->cells[i]);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
      if (d == 0) break;
    }
  }
  if (best < 0) return -1;
  colour->pixel = best;
  colour->red = info->cells[best].red;
  colour->green = info->cells[best].green;
  colour->blue = info->cells[best].blue;
  return bestDistance;
}

// XAllocColor replaces the requested values with those the hardware gives; the cache takes these
// so that later distances are right. The range check matters on visuals whose pixels are not cell
// numbers.
Status fe_AllocExactColor(fe_ColormapInfo* info, XColor* colour) {
  colour->flags = DoRed | DoGreen | DoBlue;
  Status s = XAllocColor(info->display, info->colormap, colour);
  if (s && info->cellCount > 0 && colour->pixel < static_cast<unsigned long>(info->cellCount)) {
    XColor& cell = info->cells[colour->pixel];
    cell.red = colour->red;
    cell.green = colour->green;
    cell.blue = colour->blue;
  }
  return s;
}

namespace {

// True when the server granted the colour (so it must be freed again).
bool AllocClosest(fe_ColormapInfo* info, XColor* colour) {
  if (!info || info->cellCount == 0) return false;
  // Each round searches again from the request, because fe_FindClosestCell overwrites its argument
  // with the cell it found.
  const XColor wanted = *colour;
  XColor tried = wanted;
  bool done = false;
  // An identical colour someone already shares.
  for (;;) {
    XColor c = wanted;
    if (fe_FindClosestCell(info, &c, FE_CELL_SHARED) != 0) break;
    tried = c;
    XColor ask = c;
    ask.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(info->display, info->colormap, &ask)) {
      tried = ask;
      done = true;
      break;
    }
    // Replacing all flags with the mark takes the refused cell out of both searches, so the next
    // round must find another one and the loop ends.
    info->cellFlags[c.pixel] = FE_CELL_MARK;
  }
  // The second search settles for the nearest free or shared cell. The server is asked for the
  // colour that cell holds, which it can grant by sharing the cell.
  for (int attempts = 0; !done && attempts < info->cellCount; ++attempts) {
    XColor c = wanted;
    if (fe_FindClosestCell(info, &c, FE_CELL_FREE | FE_CELL_SHARED) < 0) break;
    tried = c;
    XColor ask = c;
    ask.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(info->display, info->colormap, &ask)) {
      tried = ask;
      done = true;
      break;
    }
    info->cellFlags[c.pixel] = FE_CELL_MARK;
  }
  // Marks last for one call only; afterwards these cells can be found again as free ones.
  for (int i = 0; i < info->cellCount; ++i)
    if (info->cellFlags[i] & FE_CELL_MARK) info->cellFlags[i] = FE_CELL_FREE;
  colour->pixel = tried.pixel;
  colour->red = tried.red;
  colour->green = tried.green;
  colour->blue = tried.blue;
  return done;
}

// A list entry whose pixel the server never granted to us: using it draws
// in whatever colour the cell holds, but freeing it would be an X error.
constexpr char kNotHeld = 0x08;

}  // namespace

void fe_AllocClosestColor(fe_ColormapInfo* info, XColor* colour) { AllocClosest(info, colour); }

namespace {

// The list lookup before the server is asked: true with the pixel of a
// listed entry that serves the request. False when the colour must be
// allocated, and with *failed when the list cannot be made.
bool FindListed(ViewContext* context, fe_ColormapInfo* info, uint16_t R, uint16_t G, uint16_t B, int kind,
                unsigned long* pixel, bool* failed) {
  FrontEndViewData* fe = context->feData;
  *failed = false;
  // The list is made on the first request, with room for 50 entries.
  if (!fe->colors) {
    fe->colors = static_cast<fe_ColorEntry*>(calloc(50, sizeof(fe_ColorEntry)));
    if (!fe->colors) {
      *failed = true;
      return false;
    }
    fe->colorCapacity = 50;
    fe->colorCount = 0;
  }
  bool dynamic = IsDynamic(info);
  for (int i = 0; i < fe->colorCount; ++i) {
    fe_ColorEntry& e = fe->colors[i];
    if (!SameRGB(e, R, G, B)) continue;
    // Without writable cells a pixel keeps its colour, so an equal request is enough.
    if (!dynamic) {
      *pixel = e.pixel;
      return true;
    }
    // A dynamic cell may have been given back since the entry was made. It serves only while its
    // flags still show this kind or one that reuseMask allows to be shared.
    if (info->cellCount > 0 && e.pixel < static_cast<unsigned long>(info->cellCount) &&
        (info->cellFlags[e.pixel] & (kind | info->reuseMask))) {
      info->cellFlags[e.pixel] |= kind;
      *pixel = e.pixel;
      return true;
    }
  }
  return false;
}

// Ensures room for one more entry. When realloc fails, the old list and its capacity remain valid.
bool GrowList(FrontEndViewData* fe) {
  if (fe->colorCount < fe->colorCapacity) return true;
  auto* grown = static_cast<fe_ColorEntry*>(realloc(fe->colors, (fe->colorCapacity + 50) * sizeof(fe_ColorEntry)));
  if (!grown) return false;
  fe->colors = grown;
  fe->colorCapacity += 50;
  return true;
}

// The new entry for the colour the server gave (held) or the cell that
// stands in for it.
unsigned long AppendEntry(ViewContext* context, fe_ColormapInfo* info, const XColor& c, bool held, uint16_t R,
                          uint16_t G, uint16_t B, int kind) {
  FrontEndViewData* fe = context->feData;
  // There must be room already: callers run GrowList first.
  fe_ColorEntry& e = fe->colors[fe->colorCount];
  e.pixel = c.pixel;
  // 7 is DoRed, DoGreen and DoBlue together. The kind tells fe_FreeContextColors which entries to
  // release, and kNotHeld tells it which pixels it must not free on the server.
  e.flags = static_cast<char>(7 | kind | (held ? 0 : kNotHeld));
  if (info->cellCount > 0 && c.pixel < static_cast<unsigned long>(info->cellCount)) {
    uint8_t& f = info->cellFlags[c.pixel];
    f = static_cast<uint8_t>((f & ~FE_CELL_FREE) | kind | FE_CELL_SHARED);
    // Counts document entries per cell across all contexts on this colormap, so one view's release
    // does not free a cell another still draws with.
    if (kind == FE_COLOR_DOCUMENT) info->documentUses[c.pixel]++;
  }
  // The requested values are stored, not the granted ones. A repeated request then matches even
  // when a neighbouring colour stands in for it.
  e.red = R;
  e.green = G;
  e.blue = B;
  fe->colorCount++;
  return c.pixel;
}

XColor Requested(uint16_t R, uint16_t G, uint16_t B) {
  XColor c{};
  c.red = R;
  c.green = G;
  c.blue = B;
  c.flags = DoRed | DoGreen | DoBlue;
  return c;
}

}  // namespace

// Goes from the context's list to an exact allocation to the nearest cell, and records the outcome
// as a new entry. Returns 0 when there is no colormap record or the list cannot hold another
// entry.
unsigned long fe_AllocPixelForRGB(ViewContext* context, int r, int g, int b, int kind) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info) return 0;
  uint16_t R = Expand(r), G = Expand(g), B = Expand(b);
  unsigned long pixel = 0;
  bool failed = false;
  if (FindListed(context, info, R, G, B, kind, &pixel, &failed)) return pixel;
  // Room is made before the server is asked, so a granted pixel has an entry through which it is
  // later freed.
  if (failed || !GrowList(context->feData)) return 0;
  XColor c = Requested(R, G, B);
  // The nearest cell is searched only after the exact request was refused. held is false when both
  // fail, and the entry is then marked as not held.
  bool held = fe_AllocExactColor(info, &c) || AllocClosest(info, &c);
  return AppendEntry(context, info, c, held, R, G, B, kind);
}

// On TrueColor the first pass sends all requests and the second reads the replies, so the colours
// share the wait for the server instead of each costing a round trip. For red, red, blue only the
// first and third are sent; the second red is answered from the list.
void fe_AllocPixelsForRGB(ViewContext* context, const int (*rgb)[3], int count, int kind, unsigned long* pixels) {
  fe_ColormapInfo* info = InfoOf(context);
  // A refused colour on the other visuals takes the nearest cell, and which
  // cells are left depends on every allocation before it: one at a time.
  if (!info || ClassOf(info) != TrueColor || count < 2) {
    for (int i = 0; i < count; ++i) pixels[i] = fe_AllocPixelForRGB(context, rgb[i][0], rgb[i][1], rgb[i][2], kind);
    return;
  }
  // This is the connection Xlib itself uses, so these requests stay in order with the Xlib ones.
  xcb_connection_t* connection = XGetXCBConnection(info->display);
  std::vector<xcb_alloc_color_cookie_t> cookies(static_cast<size_t>(count));
  std::vector<int> firstOf(static_cast<size_t>(count), -1);  // an earlier request of the same colour
  std::vector<bool> asked(static_cast<size_t>(count), false);
  for (int i = 0; i < count; ++i) {
    uint16_t R = Expand(rgb[i][0]), G = Expand(rgb[i][1]), B = Expand(rgb[i][2]);
    unsigned long pixel;
    bool failed = false;
    // Nothing is stored for a listed colour here; the second pass looks it up again and fills in
    // its pixel.
    if (FindListed(context, info, R, G, B, kind, &pixel, &failed) || failed) continue;
    // Without this check a colour occurring twice in the call would be allocated twice and get two
    // entries.
    for (int j = 0; j < i && firstOf[i] < 0; ++j)
      if (asked[j] && Expand(rgb[j][0]) == R && Expand(rgb[j][1]) == G && Expand(rgb[j][2]) == B) firstOf[i] = j;
    if (firstOf[i] >= 0) continue;
    cookies[i] = xcb_alloc_color(connection, info->colormap, R, G, B);
    asked[i] = true;
  }
  for (int i = 0; i < count; ++i) {
    if (!asked[i]) {
      // Listed, or listed by the time its first request has its entry.
      pixels[i] = fe_AllocPixelForRGB(context, rgb[i][0], rgb[i][1], rgb[i][2], kind);
      continue;
    }
    uint16_t R = Expand(rgb[i][0]), G = Expand(rgb[i][1]), B = Expand(rgb[i][2]);
    // Each request sent needs its reply collected. A null reply counts as a refusal and leads to
    // the nearest cell.
    xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(connection, cookies[i], nullptr);
    XColor c = Requested(R, G, B);
    bool held = reply != nullptr;
    if (reply) {
      c.pixel = reply->pixel;
      c.red = reply->red;
      c.green = reply->green;
      c.blue = reply->blue;
      free(reply);
    } else {
      held = AllocClosest(info, &c);
    }
    if (!GrowList(context->feData)) {
      pixels[i] = 0;
      continue;
    }
    pixels[i] = AppendEntry(context, info, c, held, R, G, B, kind);
  }
}

// The three wrappers differ in the kind recorded, which decides the release that gives the pixel
// back.
unsigned long fe_ContextPixelForRGB(ViewContext* context, int r, int g, int b) {
  return fe_AllocPixelForRGB(context, r, g, b, FE_COLOR_DOCUMENT);
}
unsigned long fe_ImagePixelForRGB(ViewContext* context, int r, int g, int b) {
  return fe_AllocPixelForRGB(context, r, g, b, FE_COLOR_IMAGE);
}
unsigned long fe_PermanentPixelForRGB(ViewContext* context, int r, int g, int b) {
  return fe_AllocPixelForRGB(context, r, g, b, FE_COLOR_PERMANENT);
}

// A listed pixel is answered without a round trip, with the colour that was requested for it.
// Others are asked of the server, on the record's display or else the shell's; colour stays
// unchanged when there is no display or colormap.
void fe_QueryPixelColor(ViewContext* context, XColor* colour) {
  if (!context || !colour) return;
  FrontEndViewData* fe = context->feData;
  if (fe)
    for (int i = 0; i < fe->colorCount; ++i)
      if (fe->colors[i].pixel == colour->pixel) {
        colour->red = fe->colors[i].red;
        colour->green = fe->colors[i].green;
        colour->blue = fe->colors[i].blue;
        return;
      }
  fe_ColormapInfo* info = InfoOf(context);
  Colormap map = fe_ColormapOfContext(context);
  Display* d =
      info ? info->display : (fe && fe->shell ? XtDisplayOfObject(reinterpret_cast<Widget>(fe->shell)) : nullptr);
  if (!d || !map) return;
  XQueryColor(d, map, colour);
}

// Removes the entries of the kind and closes the gaps in place: kept never passes i, so no entry
// is overwritten before it is read. It leaves cellFlags alone; fe_FreeImageColors and
// fe_FreeDocumentColors adjust those afterwards.
void fe_FreeContextColors(ViewContext* context, int kind) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info) return;
  FrontEndViewData* fe = context->feData;
  std::vector<unsigned long> freed;
  int kept = 0;
  for (int i = 0; i < fe->colorCount; ++i) {
    fe_ColorEntry e = fe->colors[i];
    if (e.flags & kind) {
      if (kind == FE_COLOR_DOCUMENT && info->cellCount > 0 && e.pixel < static_cast<unsigned long>(info->cellCount) &&
          info->documentUses[e.pixel] > 0)
        info->documentUses[e.pixel]--;
      // Each held entry stands for one grant. A pixel granted twice is therefore listed twice and
      // freed twice, as the server's counting requires.
      if (!(e.flags & kNotHeld)) freed.push_back(e.pixel);
    } else {
      fe->colors[kept++] = e;
    }
  }
  fe->colorCount = kept;
  if (!freed.empty()) XFreeColors(info->display, info->colormap, freed.data(), static_cast<int>(freed.size()), 0);
}

// On visuals without writable cells nothing is released, and the entries stay to answer later
// requests.
void fe_FreeImageColors(ViewContext* context) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info || !IsDynamic(info)) return;
  fe_FreeContextColors(context, FE_COLOR_IMAGE);
  for (int i = 0; i < info->cellCount; ++i) {
    uint8_t& f = info->cellFlags[i];
    if (!(f & FE_CELL_IMAGE)) continue;
    f &= ~FE_CELL_IMAGE;
    // A cell with none of the low four flag bits left returns to the free search.
    if (!(f & 0x0f)) f = FE_CELL_FREE;
  }
}

void fe_FreeImageColorsOfInfo(fe_ColormapInfo* info) {
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (InfoOf(c) == info) fe_FreeImageColors(c);
}

// Releases this view's document entries first, which lowers documentUses, and then frees the cells
// whose count has reached 0.
void fe_FreeDocumentColors(ViewContext* context) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info || info->refCount == 0 || !IsDynamic(info)) return;
  fe_FreeContextColors(context, FE_COLOR_DOCUMENT);
  for (int i = 0; i < info->cellCount; ++i) {
    if (info->documentUses[i] != 0) continue;
    uint8_t& f = info->cellFlags[i];
    // Read before the document flag is cleared. A cell that images or permanent colours also use
    // keeps its remaining flags instead of turning free.
    bool held = f & (FE_CELL_IMAGE | FE_CELL_PERMANENT);
    f &= ~FE_CELL_DOCUMENT;
    if (!held) f = FE_CELL_FREE;
  }
}

// Gives up one reference. The document colours go first, while the record and the colormap still
// exist; the rest runs only for the last reference.
void fe_ReleaseColormap(ViewContext* context) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info) return;
  fe_FreeDocumentColors(context);
  if (--info->refCount > 0) return;
  // Called while the record is still intact, so the hook can identify what it has to forget.
  if (fe_forgetColormapHook) fe_forgetColormapHook(info);
  if (info == fe_defaultColormapInfo) fe_defaultColormapInfo = nullptr;
  // The server ignores this for a screen's default colormap.
  XFreeColormap(info->display, info->colormap);
  info->ownsColormap = false;
  if (info->colorSpace) IMG_DropColorSpace(info->colorSpace);
  info->colorSpace = nullptr;
  // The factory has forgotten it already.
  void (*hook)(fe_ColormapInfo*) = fe_forgetColormapHook;
  // Taken out while the record is freed and put back after, so the hook cannot run a second time
  // for this record.
  fe_forgetColormapHook = nullptr;
  fe_FreeColormapInfo(info);
  fe_forgetColormapHook = hook;
  context->feData->colormap = nullptr;
}

// Allocates every cell the server will give, as private writable cells. The caller frees both
// arrays with free and owns the granted cells. others lists the remaining pixels, and either array
// or count may be left out by passing null.
void fe_GrabFreeCells(fe_ColormapInfo* info, unsigned long** granted, int* grantedCount, unsigned long** others,
                      int* otherCount) {
  std::vector<unsigned long> got;
  if (info && info->cellCount > 0) {
    std::vector<unsigned long> chunk(info->cellCount);
    // A refusal halves the size and a success repeats it. With 256 cells and 100 free, 256 and 128
    // fail, then 64, 32 and 4 succeed, giving 100; size 1 halves to 0 and ends the loop.
    for (int size = info->cellCount; size > 0;) {
      if (XAllocColorCells(info->display, info->colormap, False, nullptr, 0, chunk.data(), size))
        got.insert(got.end(), chunk.begin(), chunk.begin() + size);
      else size /= 2;
    }
    std::vector<XColor> black(got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      black[i] = XColor{};
      black[i].pixel = got[i];
      black[i].flags = DoRed | DoGreen | DoBlue;
      if (got[i] < static_cast<unsigned long>(info->cellCount)) {
        info->cellFlags[got[i]] = FE_CELL_WRITABLE;
        // The cache follows the black stored below, so both agree on what these cells hold.
        info->cells[got[i]].red = info->cells[got[i]].green = info->cells[got[i]].blue = 0;
      }
    }
    if (!black.empty()) XStoreColors(info->display, info->colormap, black.data(), static_cast<int>(black.size()));
  }
  std::vector<bool> isGranted(info ? info->cellCount : 0);
  for (unsigned long p : got)
    if (p < isGranted.size()) isGranted[p] = true;
  if (granted) {
    *granted = static_cast<unsigned long*>(malloc((got.size() + 1) * sizeof(unsigned long)));
    if (*granted && !got.empty()) memcpy(*granted, got.data(), got.size() * sizeof(unsigned long));
  }
  if (grantedCount) *grantedCount = static_cast<int>(got.size());
  int rest = 0;
  if (others) *others = static_cast<unsigned long*>(malloc((isGranted.size() + 1) * sizeof(unsigned long)));
  for (size_t i = 0; i < isGranted.size(); ++i)
    if (!isGranted[i]) {
      if (others && *others) (*others)[rest] = i;
      ++rest;
    }
  if (otherCount) *otherCount = rest;
}

// Counts by taking all free cells and giving them straight back, and leaves them flagged as free
// for later searches.
int fe_CountFreeCells(fe_ColormapInfo* info, bool grab) {
  if (!info || info->cellCount == 0) return 0;
  // While the server is grabbed no other client can run into a colormap that looks full for the
  // moment.
  if (grab) XGrabServer(info->display);
  unsigned long* granted = nullptr;
  int count = 0;
  fe_GrabFreeCells(info, &granted, &count, nullptr, nullptr);
  if (count > 0) XFreeColors(info->display, info->colormap, granted, count, 0);
  for (int i = 0; i < count; ++i)
    if (granted[i] < static_cast<unsigned long>(info->cellCount)) info->cellFlags[granted[i]] = FE_CELL_FREE;
  free(granted);
  if (grab) {
    XUngrabServer(info->display);
    // Sends the ungrab now instead of leaving it in the output buffer while other clients wait.
    XSync(info->display, False);
  }
  return count;
}

void fe_ProbeFreeCells(ViewContext* context) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info || !IsDynamic(info)) return;
  // The count is not needed, only the free flags it leaves on the cells.
  fe_CountFreeCells(info, true);
}

// Allocates evenly spaced grays as permanent colours. The depth comes from the colormap record;
// visual is only tested for null.
void fe_AllocGrayRamp(ViewContext* context, Visual* visual) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info || !visual) return;
  int depth = info->visualInfo->depth;
  if (depth <= 1) return;
  int n = depth >= 8 ? 256 : 1 << depth;
  for (int i = 0; i < n; ++i) {
    // Takes the middle of each step. At depth 4 there are 16 grays: 8, 24 and so on up to 248. At
    // depth 8 the offset is 0 and the values are 0 to 255.
    int v = (256 / n) * i + 256 / (2 * n);
    fe_PermanentPixelForRGB(context, v, v, v);
  }
}

namespace {

// Colour for a cube entry, 16 bits a component, masked as requests are.
XColor CubeColour(const IMG_MapEntry& e) {
  XColor c{};
  c.red = Expand(e.red);
  c.green = Expand(e.green);
  c.blue = Expand(e.blue);
  c.flags = DoRed | DoGreen | DoBlue;
  return c;
}

// Each cube entry takes the first that fits: a near permanent cell, a near cell already set for
// this cube, a writable cell stored with the exact colour, or the nearest cell of any kind. The
// cells are grabbed once and reused by later cubes.
void AllocPrivateCube(fe_ColormapInfo* info, IMG_ColorMap* map, int count) {
  if (!info->cubeCellsReserved) {
    unsigned long* granted = nullptr;
    int n = 0;
    fe_GrabFreeCells(info, &granted, &n, nullptr, nullptr);
    if (n <= 4) {
      // Too few cells: the cube keeps the identity mapping.
      if (n > 0) XFreeColors(info->display, info->colormap, granted, n, 0);
      for (int i = 0; i < n; ++i) info->cellFlags[granted[i]] = FE_CELL_FREE;
      free(granted);
      return;
    }
    // Five cells stay free for later exact allocations.
    XFreeColors(info->display, info->colormap, granted, 5, 0);
    for (int i = 0; i < 5; ++i) info->cellFlags[granted[i]] = FE_CELL_FREE;
    for (int i = 5; i < n; ++i) info->cellFlags[granted[i]] = FE_CELL_WRITABLE | FE_CELL_IMAGE;
    free(granted);
    // Set only once cells were really kept, so a call that found too few tries again next time.
    info->cubeCellsReserved = true;
  }
  std::vector<XColor> stores;
  for (int i = 0; i < count; ++i) {
    XColor want = CubeColour(map->entries[i]);
    XColor c = want;
    int d = fe_FindClosestCell(info, &c, FE_CELL_PERMANENT);
    // A distance of 6 still passes, such as one step of green plus one of red (4 + 2); two steps
    // of green make 8 and do not.
    if (d < 0 || d > 6) {
      c = want;
      d = fe_FindClosestCell(info, &c, FE_CELL_MARK);
      if (d < 0 || d > 6) {
        c = want;
        if (fe_FindClosestCell(info, &c, FE_CELL_WRITABLE) >= 0) {
          // The mark takes the cell out of the writable search, so a later entry cannot overwrite
          // it, and puts it into the marked search, where similar entries can share it.
          info->cellFlags[c.pixel] = FE_CELL_MARK;
          // The cache changes at once because the next entries are compared with it, while the
          // server gets all stores in one request after the loop.
          info->cells[c.pixel].red = want.red;
          info->cells[c.pixel].green = want.green;
          info->cells[c.pixel].blue = want.blue;
          XColor s = want;
          s.pixel = c.pixel;
          stores.push_back(s);
          c = s;
        } else {
          // No cell left: the nearest cell of any kind.
          c = want;
          if (fe_FindClosestCell(info, &c, 0xff) < 0) c.pixel = i;
        }
      }
    }
    // The map takes the colour the cell shows, which may differ a little from the one the cube
    // asked for.
    map->entries[i].red = c.red >> 8;
    map->entries[i].green = c.green >> 8;
    map->entries[i].blue = c.blue >> 8;
    map->indexMap[i] = static_cast<uint8_t>(c.pixel);
  }
  if (!stores.empty()) XStoreColors(info->display, info->colormap, stores.data(), static_cast<int>(stores.size()));
  // The cells become writable again, so the next cube may recolour them.
  for (int i = 0; i < info->cellCount; ++i)
    if (info->cellFlags[i] & FE_CELL_MARK) info->cellFlags[i] = FE_CELL_WRITABLE | FE_CELL_IMAGE;
}

void AllocSharedCube(ViewContext* context, fe_ColormapInfo* info, IMG_ColorMap* map, int count) {
  // Image colours of every context on this colormap go first, so that their cells can serve the
  // new cube.
  fe_FreeImageColorsOfInfo(info);
  int freeCells = fe_CountFreeCells(info, false);
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  if (freeCells < count) {
    // The colours furthest from anything shareable get the free cells first.
    std::vector<int> distance(count);
    for (int i = 0; i < count; ++i) {
      XColor c = CubeColour(map->entries[i]);
      int d = fe_FindClosestCell(info, &c, info->reuseMask);
      // Larger than any real distance (at most 1785), so a colour with nothing to share is placed
      // first.
      distance[i] = d < 0 ? 1 << 30 : d;
    }
    // Distances 0, 40 and none give the order third, second, first. Equal distances keep the
    // cube's own order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance[a] > distance[b]; });
  }
  fe_RefreshCellCache(info);
  for (int k : order) {
    const IMG_MapEntry& e = map->entries[k];
    unsigned long pixel = fe_ImagePixelForRGB(context, e.red, e.green, e.blue);
    // A refused colour may have received a neighbouring cell, so the map reads back what the cell
    // holds. Pixels beyond the cells have no cached colour, and their entries keep the requested
    // one.
    if (pixel < static_cast<unsigned long>(info->cellCount)) {
      map->entries[k].red = info->cells[pixel].red >> 8;
      map->entries[k].green = info->cells[pixel].green >> 8;
      map->entries[k].blue = info->cells[pixel].blue >> 8;
    }
    map->indexMap[k] = static_cast<uint8_t>(pixel);
  }
}

}  // namespace

// Sizes outside 8 to 216 are moved to the nearer limit, so 300 gives 216. Null when the map or its
// index table cannot be allocated.
IMG_ColorMap* fe_MakeImageCube(ViewContext* context, int n) {
  if (n < 8) n = 8;
  if (n > 216) n = 216;
  IMG_ColorMap* map = IMG_NewColorCube(nullptr, 0, n);
  if (!map) return nullptr;
  if (!map->indexMap) {
    map->indexMap = static_cast<uint8_t*>(malloc(256));
    if (!map->indexMap) {
      IMG_FreeColorMap(map);
      return nullptr;
    }
    // Identity mapping, which remains in force when fe_AllocImageCube returns without assigning
    // cells.
    for (int i = 0; i < 256; ++i) map->indexMap[i] = static_cast<uint8_t>(i);
  }
  fe_AllocImageCube(context, map, map->count);
  if (fe_ColormapInfo* info = InfoOf(context)) info->cubeColorCount = n;
  return map;
}

// Both branches write to map->indexMap, so it must exist before the call. Entries beyond the
// number of cells are left as they were.
void fe_AllocImageCube(ViewContext* context, IMG_ColorMap* map, int count) {
  fe_ColormapInfo* info = InfoOf(context);
  if (!info || !map || info->cellCount == 0) return;
  if (count > info->cellCount) count = info->cellCount;
  if (info->isPrivate) AllocPrivateCube(info, map, count);
  else AllocSharedCube(context, info, map, count);
}

// For 0xf800 the shift is 11 and the width 5. Only the lowest run of ones is measured.
void fe_MaskShiftAndWidth(unsigned long mask, int* shift, int* width) {
  int s = 0, w = 0;
  // The test for a nonzero mask ends the loop for an empty one, which gives 0 for both results.
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  while (mask & 1) {
    mask >>= 1;
    ++w;
  }
  if (shift) *shift = s;
  if (width) *width = w;
}
