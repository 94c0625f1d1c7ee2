// X image display: server pixmaps that mirror the image library's decoded
// buffers, drawn into the view's current drawable within its clip region,
// masked images clip rectangle by clip rectangle (a GC holds a region or a
// bitmap clip, never both), background tiles anchored at the image's own
// origin, built-in icons, and the view's image flags. The library owns the
// headers; this file owns their bits and the pixmap records on them.
#include "xview/xvimage.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "layout/layout.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "xview/xvdraw.h"
#include "xview/xvscroll.h"
#include "xview/xvslots.h"

// Keeps a server pixmap beside the client-side bits of each decoded picture and paints from the
// server copy. fe_NewPixmap makes bits and record, the decoder fills the bits, fe_UpdatePixmap
// sends finished rectangles across, DrawPixmap paints them, and fe_DestroyPixmap releases both.
// The record hangs on the header's clientData, and without one the update and draw steps do
// nothing. Icons take a shorter path: their pixmaps sit in the table below and are built by group
// when a size or a drawing is first asked for. The operations table near the end hands these
// functions to the image library.
fe_IconPixmaps fe_icons[kFeIconCount];
// While this is false the preference is not even read, and fe_LoadDelayedImages always goes on to
// reload.
bool fe_autoLoadImages = true;

namespace {

Widget TopWidget(ViewContext* context) {
  return context && context->feData ? reinterpret_cast<Widget>(context->feData->shell) : nullptr;
}

Widget DrawingArea(ViewContext* context) {
  return context && context->feData ? reinterpret_cast<Widget>(context->feData->drawingArea) : nullptr;
}

// Pixmaps are made at this visual's depth, which must equal the depth of the window they are
// copied to. A view without a shell, or a shell that reports no visual, gets the screen's default.
Visual* ViewVisual(ViewContext* context, Display* display) {
  Visual* visual = nullptr;
  if (Widget top = TopWidget(context)) XtVaGetValues(top, XtNvisual, &visual, nullptr);
  return visual ? visual : DefaultVisual(display, DefaultScreen(display));
}

// Looks the visual up by its ID, since a Visual pointer does not portably expose its depth. An
// empty answer gives the default depth, and the list Xlib returns is freed here.
int VisualDepth(Display* display, Visual* visual) {
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(visual);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  int depth = info && count ? info->depth : DefaultDepth(display, DefaultScreen(display));
  if (info) XFree(info);
  return depth;
}

// Depth counts the significant bits and this counts the stored ones: a depth of 24 is commonly
// kept in 32 bits. If the server lists no format for the depth, the depth itself is returned.
int BitsPerPixel(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = depth;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  if (formats) XFree(formats);
  return bits;
}

// Rounds up to whole bytes, then to a multiple of four. Ten pixels of 24 bits are 240 bits, 30
// bytes, so 32; ten pixels of 1 bit are 2 bytes, so 4.
uint32_t RowBytes(uint32_t bits, uint32_t width) { return ((bits * width + 7) / 8 + 3) & ~3u; }

// Bits of a large pixmap come as a mapping of their own: its pages are zero
// until the decoder writes each of them once, where calloc would clear them
// all first, touching every page of a picture twice.
constexpr size_t kMappedBits = 1 << 20;

// The record must arrive zeroed: mappedBytes is set only when the mapping succeeds, and a zero
// there tells FreeBits that the memory came from calloc. A failed mapping falls through to calloc,
// and null comes back only if that fails too.
uint8_t* NewBits(size_t bytes, fe_PixmapRecord* record) {
  if (bytes >= kMappedBits) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      record->mappedBytes = bytes;
      return static_cast<uint8_t*>(p);
    }
  }
  return static_cast<uint8_t*>(std::calloc(1, bytes));
}

// Reads the record to choose between munmap and free, so the record has to outlive the bits. Null
// bits are accepted.
void FreeBits(uint8_t* bits, const fe_PixmapRecord* record) {
  if (bits && record && record->mappedBytes) munmap(bits, record->mappedBytes);
  else std::free(bits);
}

fe_PixmapRecord* RecordOf(IMG_PixmapHeader* header) {
  return header ? static_cast<fe_PixmapRecord*>(header->clientData) : nullptr;
}

// The drawable drawing goes into, null when the view has none.
fe_Drawable* CurrentDrawable(ViewContext* context) {
  return context && context->feData ? context->feData->drawable : nullptr;
}

// A GC from here belongs to the cache. Callers in this file neither free it nor change it after
// the lookup.
GC CachedGC(Display* display, Drawable drawable, unsigned long mask, XGCValues* values, Region clip) {
  return fe_LookupGCInCache(display, drawable, mask, values, clip);
}

// Fields left unset hold all-one bits, not X defaults, so a caller must assign each field that it
// names in the value mask.
XGCValues FreshValues() {
  XGCValues values;
  std::memset(&values, 0xFF, sizeof values);
  return values;
}

// Closure for both region walks. dx and dy are the top left corner of the area being painted, in
// drawable coordinates; vx and vy are where the image's own pixel (0,0) falls there. FillMaskPiece
// uses only the fields up to height, with the bitmap under construction as its target.
struct ClipWalk {
  Display* display;
  Drawable target;
  GC gc;
  int dx, dy, width, height;
  // masked, not tiled
  Drawable image;
  Pixmap mask;
  GC maskGC;
  int vx, vy;
};

// A clip rectangle moved into the built mask's space and filled there.
void FillMaskPiece(void* closure, const LYR_Rect* rect) {
  auto* walk = static_cast<ClipWalk*>(closure);
  // The bitmap's column 0 stands for drawable column dx: with dx 20, a clip rectangle starting at
  // 30 starts at 10 here. The clamps below then keep it inside the bitmap.
  int left = rect->left - walk->dx, top = rect->top - walk->dy;
  int right = rect->right - walk->dx, bottom = rect->bottom - walk->dy;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > walk->width) right = walk->width;
  if (bottom > walk->height) bottom = walk->height;
  // Xlib takes sizes as unsigned, so a rectangle wholly outside the area must stop here, or its
  // negative width would turn into a huge one.
  if (right <= left || bottom <= top) return;
  XFillRectangle(walk->display, walk->target, walk->gc, left, top, right - left, bottom - top);
}

// One clip rectangle of a transparent image: a small bitmap of the mask's
// part becomes the clip mask for copying the image's part.
void CopyMaskedPiece(void* closure, const LYR_Rect* rect) {
  auto* walk = static_cast<ClipWalk*>(closure);
  // Intersects the clip rectangle with the painted area, staying in drawable coordinates
  // throughout.
  int left = rect->left > walk->dx ? rect->left : walk->dx;
  int top = rect->top > walk->dy ? rect->top : walk->dy;
  int right = rect->right < walk->dx + walk->width ? rect->right : walk->dx + walk->width;
  int bottom = rect->bottom < walk->dy + walk->height ? rect->bottom : walk->dy + walk->height;
  if (right <= left || bottom <= top) return;
  int w = right - left, h = bottom - top;
  Pixmap piece = XCreatePixmap(walk->display, walk->mask, w, h, 1);
  // Subtracting vx and vy turns a drawable position into an image position. With vx 100 and an x
  // offset of 8, dx is 108; a piece starting at 120 reads from image column 20.
  XCopyArea(walk->display, walk->mask, piece, walk->maskGC, left - walk->vx, top - walk->vy, w, h, 0, 0);
  // The piece's bit (0,0) belongs at (left, top), so the clip origin has to move with each new
  // piece; otherwise the mask would be applied at the wrong place.
  XSetClipMask(walk->display, walk->gc, piece);
  XSetClipOrigin(walk->display, walk->gc, left, top);
  XCopyArea(walk->display, walk->image, walk->target, walk->gc, left - walk->vx, top - walk->vy, w, h, left, top);
  // Freeing the name at once is allowed, because the server keeps the bitmap while the GC still
  // refers to it. The next piece replaces it.
  XFreePixmap(walk->display, piece);
}

}  // namespace

void fe_InitImageDisplay() {}

// ---- Slots 8 to 14 ----------------------------------------------------------------------

void fe_NewPixmap(IMG_DisplayInterface*, int32_t, void* displayContext, uint32_t width, uint32_t height,
                  IMG_PixmapHeader* image, IMG_PixmapHeader* mask) {
  auto* context = static_cast<ViewContext*>(displayContext);
  if (!image) return;
  auto* imageRecord = static_cast<fe_PixmapRecord*>(std::calloc(1, sizeof(fe_PixmapRecord)));
  auto* maskRecord = mask ? static_cast<fe_PixmapRecord*>(std::calloc(1, sizeof(fe_PixmapRecord))) : nullptr;
  Widget area = DrawingArea(context);
  // A realized window is needed because the pixmaps are created against it. Failure is reported
  // only through null bits. Past this test the context is known to be non-null, since DrawingArea
  // found a widget in it.
  if (!imageRecord || (mask && !maskRecord) || !area || !XtWindow(area)) {
    std::free(imageRecord);
    std::free(maskRecord);
    image->bits = nullptr;
    if (mask) mask->bits = nullptr;
    return;
  }
  Display* display = XtDisplay(area);
  Visual* visual = ViewVisual(context, display);
  int depth = VisualDepth(display, visual);

  image->width = mask ? (mask->width = width) : width;
  image->height = height;
  if (mask) mask->height = height;
  // The header owns one hold on its colour space, so the old hold is dropped before the context's
  // space is held. If both already share one space, the count is left alone.
  if (context->colorSpace != image->colorSpace) {
    if (image->colorSpace) IMG_DropColorSpace(image->colorSpace);
    image->colorSpace = context->colorSpace ? IMG_HoldColorSpace(context->colorSpace) : nullptr;
  }
  uint32_t pixelDepth = image->colorSpace ? image->colorSpace->pixelDepth : static_cast<uint32_t>(depth);
  // fe_UpdatePixmap passes this same stride to XCreateImage, so the decoder's rows and Xlib's rows
  // must agree on it.
  image->rowBytes = RowBytes(pixelDepth, width);
  if (mask) mask->rowBytes = RowBytes(1, width);

  // The product is taken in size_t, so a large picture does not wrap at 32 bits.
  image->bits = NewBits(static_cast<size_t>(image->rowBytes) * height, imageRecord);
  if (!image->bits) {
    std::free(imageRecord);
    std::free(maskRecord);
    if (mask) mask->bits = nullptr;
    return;
  }
  if (mask) {
    mask->bits = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(mask->rowBytes) * height));
    if (!mask->bits) {
      // The bits go before the record, because the record says whether they were mapped.
      FreeBits(image->bits, imageRecord);
      image->bits = nullptr;
      std::free(imageRecord);
      std::free(maskRecord);
      return;
    }
  }
  Window window = XtWindow(area);
  imageRecord->display = display;
  // X rejects a pixmap with a zero side, so an empty picture still gets one pixel. The header
  // keeps the true size.
  imageRecord->pixmap = XCreatePixmap(display, window, width ? width : 1, height ? height : 1, depth);
  // Attached only after every allocation has succeeded, so a failed call never leaves a half-made
  // record on the header.
  image->clientData = imageRecord;
  if (mask) {
    maskRecord->display = display;
    // One bit deep whatever the view's depth, since X accepts only a bitmap as a clip mask.
    maskRecord->pixmap = XCreatePixmap(display, window, width ? width : 1, height ? height : 1, 1);
    mask->clientData = maskRecord;
  }
}

// Sends one rectangle of the header's bits to its pixmap. The rectangle is not checked against the
// picture's size, so the caller must keep it inside the rows and columns that were allocated.
void fe_UpdatePixmap(IMG_DisplayInterface*, int32_t, void* displayContext, IMG_PixmapHeader* header, int32_t x,
                     int32_t y, uint32_t width, uint32_t height) {
  auto* context = static_cast<ViewContext*>(displayContext);
  fe_PixmapRecord* record = RecordOf(header);
  if (!context || !record || !header->bits || width == 0 || height == 0) return;
  Display* display = record->display;
  Visual* visual = ViewVisual(context, display);
  int depth = VisualDepth(display, visual);
  int bits = BitsPerPixel(display, depth);
  int pixelDepth = header->colorSpace ? header->colorSpace->pixelDepth : bits;
  // Starting the data at row y makes the XImage's row 0 the picture's row y. That is why the put
  // below reads from (x, 0) but writes to (x, y).
  char* data = reinterpret_cast<char*>(header->bits + static_cast<size_t>(header->rowBytes) * y);
  // The image spans the rows from column 0, so the put starts at source x.
  unsigned imageWidth = static_cast<unsigned>(x) + width;
  XImage* image;
  if (pixelDepth == 1) {
    image = XCreateImage(display, visual, 1, XYPixmap, 0, data, imageWidth, height, 8, header->rowBytes);
    if (image) {
      // In one-bit rows the highest bit of each byte is the leftmost pixel.
      image->byte_order = MSBFirst;
      image->bitmap_bit_order = MSBFirst;
    }
  } else {
    image = XCreateImage(display, visual, depth, ZPixmap, 0, data, imageWidth, height, 8, header->rowBytes);
    if (image) image->byte_order = LSBFirst;
  }
  if (!image) return;
  // The byte and bit orders were changed after creation, so Xlib has to choose its pixel routines
  // for this image again.
  XInitImage(image);
  XGCValues values = FreshValues();
  values.function = GXcopy;
  GC gc = nullptr;
  bool own = false;
  Widget top = TopWidget(context);
  // A GC works only on drawables of the depth it was made for. The window's cached GC therefore
  // serves full-depth pictures, while a one-bit mask gets a temporary GC made on its own pixmap.
  if (pixelDepth == bits && top && XtWindow(top)) {
    gc = CachedGC(display, XtWindow(top), GCFunction, &values, nullptr);
  } else {
    gc = XCreateGC(display, record->pixmap, GCFunction, &values);
    own = true;
  }
  if (gc) XPutImage(display, record->pixmap, gc, image, x, 0, x, y, width, height);
  if (own && gc) XFreeGC(display, gc);
  // XDestroyImage frees whatever data still points to, and here that may be the middle of the
  // buffer.
  image->data = nullptr;  // the library's buffer stays with the header
  XDestroyImage(image);
}

void fe_ControlPixmapBits(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t) {}

// Image and mask have separate records, so each header needs its own call. Clearing both pointers
// at the end makes a repeated call harmless.
void fe_DestroyPixmap(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* header) {
  if (!header) return;
  fe_PixmapRecord* record = RecordOf(header);
  FreeBits(header->bits, record);
  if (record) {
    if (record->pixmap && record->display) XFreePixmap(record->display, record->pixmap);
    std::free(record);
  }
  header->clientData = nullptr;
  header->bits = nullptr;
}

namespace {

// x and y place the image's origin in the document, while the offsets and size select the part to
// paint, which may run past the image and repeat it. An unmasked picture uses one cached GC with
// the clip region; a masked one must first combine its mask with the region, in one bitmap when
// tiled or piece by piece when not.
void DrawPixmap(ViewContext* context, IMG_PixmapHeader* image, IMG_PixmapHeader* mask, int32_t x, int32_t y,
                int32_t xOffset, int32_t yOffset, int32_t width, int32_t height) {
  fe_PixmapRecord* record = RecordOf(image);
  fe_Drawable* drawable = CurrentDrawable(context);
  if (width == 0 || height == 0 || !record || !drawable) return;
  Display* display = record->display;
  Drawable target = drawable->xDrawable;
  Region clip = reinterpret_cast<Region>(drawable->clipRegion);
  // A picture 100 wide, asked for 80 columns from offset 30, would need column 109, so it is
  // tiled. Widening to 64 bits keeps the sum from overflowing.
  bool tiled = static_cast<int64_t>(image->width) < static_cast<int64_t>(xOffset) + width ||
               static_cast<int64_t>(image->height) < static_cast<int64_t>(yOffset) + height;
  // Document to drawable coordinates: y 1200 with the view scrolled to 1000 and an origin of 0
  // gives vy 200, and a y offset of 16 puts dy at 216.
  int vx = x - context->feData->scrollX + drawable->xOrigin;
  int vy = y - context->feData->scrollY + drawable->yOrigin;
  int dx = vx + xOffset, dy = vy + yOffset;
  fe_PixmapRecord* maskRecord = RecordOf(mask);

  if (!maskRecord) {
    XGCValues values = FreshValues();
    if (tiled) {
      values.fill_style = FillTiled;
      values.tile = record->pixmap;
      // Tiles are anchored at the image's origin, not at the painted part, so separate repaints of
      // one background join without a seam.
      values.ts_x_origin = vx;
      values.ts_y_origin = vy;
      GC gc = CachedGC(display, target, GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin, &values, clip);
      if (gc) XFillRectangle(display, target, gc, dx, dy, width, height);
    } else {
      values.function = GXcopy;
      GC gc = CachedGC(display, target, GCFunction, &values, clip);
      if (gc) XCopyArea(display, record->pixmap, target, gc, xOffset, yOffset, width, height, dx, dy);
    }
    return;
  }

  if (tiled) {
    // This bitmap covers just the painted area and will hold the tiled mask cut to the clip
    // region. A new pixmap's contents are undefined, so it is cleared first.
    Pixmap built = XCreatePixmap(display, maskRecord->pixmap, width, height, 1);
    XGCValues values{};
    values.function = GXclear;
    GC clearGC = XCreateGC(display, built, GCFunction, &values);
    XFillRectangle(display, built, clearGC, 0, 0, width, height);
    XFreeGC(display, clearGC);
    values.function = GXcopy;
    values.fill_style = FillTiled;
    values.tile = maskRecord->pixmap;
    // The bitmap's column 0 is the image's column xOffset, so the tile starts that far to the
    // left: with an offset of 8, column 0 takes mask column 8.
    values.ts_x_origin = -xOffset;
    values.ts_y_origin = -yOffset;
    GC maskGC =
        XCreateGC(display, built, GCFunction | GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin, &values);
    ClipWalk walk{display, built, maskGC, dx, dy, width, height, 0, 0, nullptr, 0, 0};
    // Without a clip region the bitmap stays clear and the fill below paints nothing, which
    // matches the untiled case.
    if (clip) fe_XRegionVisitRects(clip, FillMaskPiece, &walk);
    XFreeGC(display, maskGC);
    values = XGCValues{};
    values.fill_style = FillTiled;
    values.tile = record->pixmap;
    values.ts_x_origin = vx;
    values.ts_y_origin = vy;
    // The region is already part of this bitmap, so one clip mask does the work of both.
    values.clip_mask = built;
    values.clip_x_origin = dx;
    values.clip_y_origin = dy;
    GC gc = XCreateGC(
        display, target,
        GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin | GCClipMask | GCClipXOrigin | GCClipYOrigin,
        &values);
    XFillRectangle(display, target, gc, dx, dy, width, height);
    XFreeGC(display, gc);
    XFreePixmap(display, built);
    return;
  }

  if (!clip) return;  // a transparent image is drawn only through a clip region
  XGCValues values{};
  values.function = GXcopy;
  // CopyMaskedPiece changes this GC's clip for each rectangle, so it is a private one, not one
  // shared through the cache.
  GC gc = XCreateGC(display, target, GCFunction, &values);
  GC maskGC = XCreateGC(display, maskRecord->pixmap, GCFunction, &values);
  ClipWalk walk{display, target, gc, dx, dy, width, height, record->pixmap, maskRecord->pixmap, maskGC, vx, vy};
  fe_XRegionVisitRects(clip, CopyMaskedPiece, &walk);
  XFreeGC(display, gc);
  XFreeGC(display, maskGC);
}

}  // namespace

void fe_DisplayPixmap(IMG_DisplayInterface*, int32_t, void* displayContext, IMG_PixmapHeader* image,
                      IMG_PixmapHeader* mask, int32_t x, int32_t y, int32_t xOffset, int32_t yOffset, int32_t width,
                      int32_t height, int32_t, int32_t) {
  auto* context = static_cast<ViewContext*>(displayContext);
  DrawPixmap(context, image, mask, x, y, xOffset, yOffset, width, height);
  // A picture that arrives after the page is drawn paints over an editor's
  // caret beside it, outside any repaint of the view.
  if (context && context->isEditor && width > 0 && height > 0)
    FE_EditorCaretAfterRepaint(context, x + xOffset, y + yOffset, width, height);
}

// ---- Icons ---------------------------------------------------------------------------------

void fe_IconDimensions(IMG_DisplayInterface*, int32_t, void* displayContext, int32_t* width, int32_t* height,
                       int32_t icon) {
  auto* context = static_cast<ViewContext*>(displayContext);
  // The group has to be loaded before the table is read, as entries are empty until then. The size
  // falls back to the not-found picture and then to 50 by 50, the size of the box that
  // fe_DisplayIcon draws when it has no picture.
  fe_LoadIconGroupFor(context, icon);
  const fe_IconPixmaps* entry = icon >= 0 && icon < kFeIconCount && fe_icons[icon].pixmap ? &fe_icons[icon] : nullptr;
  if (!entry && fe_icons[kFeIconNotFound].pixmap) entry = &fe_icons[kFeIconNotFound];
  int32_t w = entry ? entry->width : 50, h = entry ? entry->height : 50;
  if (width) *width = w;
  if (height) *height = h;
}

void fe_DisplayIcon(IMG_DisplayInterface*, int32_t, void* displayContext, int32_t x, int32_t y, int32_t icon) {
  auto* context = static_cast<ViewContext*>(displayContext);
  Widget area = DrawingArea(context);
  fe_Drawable* drawable = CurrentDrawable(context);
  if (!area || !drawable) return;
  Display* display = XtDisplay(area);
  fe_LoadIconGroupFor(context, icon);
  // A copy, so that substituting the not-found picture leaves the table entry alone.
  fe_IconPixmaps entry = icon >= 0 && icon < kFeIconCount ? fe_icons[icon] : fe_IconPixmaps{};
  if (!entry.pixmap) {
    entry.pixmap = fe_icons[kFeIconNotFound].pixmap;
    entry.width = fe_icons[kFeIconNotFound].width;
    entry.height = fe_icons[kFeIconNotFound].height;
  }
  int vx = x - context->feData->scrollX + drawable->xOrigin;
  int vy = y - context->feData->scrollY + drawable->yOrigin;
  Drawable target = drawable->xDrawable;
  Region clip = reinterpret_cast<Region>(drawable->clipRegion);
  if (!entry.pixmap) {
    fe_BevelRect(context, drawable, vx, vy, 50, 50, 2, 8);
    return;
  }
  if (!entry.mask) {
    XGCValues values = FreshValues();
    values.function = GXcopy;
    GC gc = CachedGC(display, target, GCFunction, &values, clip);
    if (gc) XCopyArea(display, entry.pixmap, target, gc, 0, 0, entry.width, entry.height, vx, vy);
    return;
  }
  Pixmap cut = XCreatePixmap(display, entry.mask, entry.width, entry.height, 1);
  XGCValues values{};
  values.function = GXclear;
  GC gc = XCreateGC(display, cut, GCFunction, &values);
  // The clear must reach the whole bitmap, so it comes before the region is set; bits outside the
  // region then stay 0 when the mask is copied in.
  XFillRectangle(display, cut, gc, 0, 0, entry.width, entry.height);
  if (clip) XSetRegion(display, gc, clip);
  XSetFunction(display, gc, GXcopy);
  // The region is in drawable coordinates and the bitmap in the icon's own. With vx 120, region
  // column 130 lands on bitmap column 10.
  XSetClipOrigin(display, gc, -vx, -vy);
  XCopyArea(display, entry.mask, cut, gc, 0, 0, entry.width, entry.height, 0, 0);
  XGCValues copy = FreshValues();
  copy.function = GXcopy;
  copy.clip_mask = cut;
  copy.clip_x_origin = vx;
  copy.clip_y_origin = vy;
  GC copyGC = CachedGC(display, target, GCFunction | GCClipMask | GCClipXOrigin | GCClipYOrigin, &copy, nullptr);
  if (copyGC) XCopyArea(display, entry.pixmap, target, copyGC, 0, 0, entry.width, entry.height, vx, vy);
  XFreeGC(display, gc);
  XFreePixmap(display, cut);
}

namespace {

// Sizes come from the compiled-in picture, so no pixmap has to exist yet. An icon without a
// picture gives 0 by 0.
void IconDataSizeSlot(int icon, int32_t* width, int32_t* height) {
  const fe_IconData* data = fe_BuiltinIconData(icon);
  if (width) *width = data ? static_cast<int32_t>(data->width) : 0;
  if (height) *height = data ? static_cast<int32_t>(data->height) : 0;
}

// Writes a built-in picture straight into the header's bits, without the X server. It returns 1
// when done and 0, with nothing written, when the picture, the bits or the colour space is absent
// or pixels are neither 16 nor 32 bits.
int IconDataToPixelsSlot(int icon, IMG_PixmapHeader* header) {
  const fe_IconData* data = fe_BuiltinIconData(icon);
  const fe_IconColor* colors = fe_BuiltinIconColors();
  if (!data || !colors || !header || !header->bits || !header->colorSpace) return 0;
  int depth = header->colorSpace->pixelDepth;
  if (depth != 16 && depth != 32) return 0;
  uint32_t maskRow = (data->width + 7) / 8;
  // Bounded by both sizes: a larger header keeps its old contents beyond the picture, and a
  // smaller one cuts the picture off.
  for (uint32_t row = 0; row < header->height && row < data->height; ++row) {
    uint8_t* out = header->bits + static_cast<size_t>(header->rowBytes) * row;
    for (uint32_t column = 0; column < header->width && column < data->width; ++column) {
      // Opaque pixels (mask bit set) take their colour; the rest are white.
      bool opaque = !data->mask || (data->mask[row * maskRow + column / 8] >> (column % 8)) & 1;
      // Art decoding yields indices from 0 to 35, which fits the 36 colours.
      const fe_IconColor& c = colors[data->indexes[row * data->width + column]];
      if (depth == 16) {
        // Keeps the top four bits of each component: red 0xAB, green 0xCD and blue 0xEF pack to
        // 0x0ACE.
        uint16_t pixel =
            opaque ? static_cast<uint16_t>(((c.red >> 4) << 8) | ((c.green >> 4) << 4) | (c.blue >> 4)) : 0x0FFF;
        // Copied bytewise because the buffer is plain bytes, with no promise of alignment for
        // wider types.
        std::memcpy(out + column * 2, &pixel, 2);
      } else {
        uint32_t pixel = opaque ? (static_cast<uint32_t>(c.red) << 16) | (c.green << 8) | c.blue : 0xFFFFFFu;
        std::memcpy(out + column * 4, &pixel, 4);
      }
    }
  }
  return 1;
}

}  // namespace

void fe_InstallIconDataSlots() {
  FE_DocViewOps ops = {};
  ops.iconDataSize = IconDataSizeSlot;
  ops.iconDataToPixels = IconDataToPixelsSlot;
  FE_InstallDocViewOps(ops);
}

// ---- The view's image flags and commands --------------------------------------------------------

void fe_ImageGroupNotice(void*, int32_t message, void*, void* closure) {
  auto* context = static_cast<ViewContext*>(closure);
  if (!context || !context->feData) return;
  FrontEndViewData* view = context->feData;
  // The start and finish messages switch a flag on and off, but an abort only sets its flag;
  // fe_LoadDelayedImages clears it.
  switch (message) {
    case IMG_GroupStartedLoading: view->imagesLoading = 1; break;
    case IMG_GroupFinishedLoading: view->imagesLoading = 0; break;
    case IMG_GroupStartedLooping: view->imagesLooping = 1; break;
    case IMG_GroupFinishedLooping: view->imagesLooping = 0; break;
    case IMG_GroupAborted: view->imagesInterrupted = 1; break;
    default: break;
  }
  FE_RefreshStopState(context);
}

void fe_IgnoreImageNotice(void*, int32_t, void*, void*) {}

void fe_LoadDelayedImages(ViewContext* context, const char* address) {
  if (!context || !context->feData) return;
  // Images are held back by the preference or by an interrupted load.
  bool always = fe_autoLoadImages;
  if (always) PREF_ReadBool("general.always_load_images", &always);
  // Nothing is held back when images load by themselves and no load was cut short, so there is no
  // reason to reload.
  if (always && !context->feData->imagesInterrupted) return;
  // Compares the pointer, not the text, so callers must pass kFeAllDelayedImages itself; a copy of
  // its string would be taken for an address.
  bool all = address == kFeAllDelayedImages;
  LO_SetDelayedImageURL(all ? nullptr : address, all);
  // Cleared ahead of the reload, so that an abort reported from then on is recorded afresh.
  context->feData->imagesInterrupted = 0;
  fe_ReloadContext(context, 0);
}

void fe_LoadAllDelayedImages(ViewContext* context) { fe_LoadDelayedImages(context, kFeAllDelayedImages); }

// The interface slots are the library's own: a display group releases its
// interface when it goes.
extern const IMG_DisplayOps IMG_XDisplayOps = {
    IMG_DisplayQueryInterface, IMG_DisplayAddRef,   IMG_DisplayRelease,    IMG_DisplayHash, IMG_DisplayEquals,
    IMG_DisplayClone,          IMG_DisplayFinalize, IMG_DisplayFreeObject, fe_NewPixmap,    fe_UpdatePixmap,
    fe_ControlPixmapBits,      fe_DestroyPixmap,    fe_DisplayPixmap,      fe_DisplayIcon,  fe_IconDimensions,
};

// The operations table is filled by position: eight entries of the library, then seven from this
// file. Reordering either side would send calls to the wrong function.
IMG_DisplayInterface* IMG_NewXDisplayInterface(IfcException* exc) {
  return IMG_NewDisplayInterface(&IMG_XDisplayOps, exc);
}
