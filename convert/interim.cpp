// Interim PostScript converter: the real one draws images into PostScript
// jobs. Until then the display interface's front-end operations only
// allocate the bits the image library writes (so decoding runs and fails
// where memory fails); nothing is drawn and icons have no size.
#include <cstdlib>

#include "convert/xlate.h"
#include "image/imglib.h"
#include "runtime/viewcontext.h"

namespace {

void NewPixmap(IMG_DisplayInterface*, int32_t, void* displayContext, uint32_t width, uint32_t height,
               IMG_PixmapHeader* image, IMG_PixmapHeader* mask) {
  auto* context = static_cast<ViewContext*>(displayContext);
  if (context && context->colorSpace && image->colorSpace != context->colorSpace) {
    IMG_DropColorSpace(image->colorSpace);
    image->colorSpace = IMG_HoldColorSpace(context->colorSpace);
  }
  uint32_t depth = image->colorSpace ? image->colorSpace->pixelDepth : 0;
  image->width = width;
  image->height = height;
  image->rowBytes = IMG_RowBytes(depth, width);
  image->bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(image->rowBytes) * height + 1, 1));
  if (mask) {
    mask->width = width;
    mask->height = height;
    mask->rowBytes = IMG_RowBytes(1, width);
    mask->bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(mask->rowBytes) * height + 1, 1));
  }
}

void UpdatePixmap(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t, int32_t, uint32_t, uint32_t) {}
void ControlPixmapBits(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t) {}

void DestroyPixmap(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* header) {
  free(header->bits);
  header->bits = nullptr;
}

void DisplayPixmap(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, IMG_PixmapHeader*, int32_t, int32_t,
                   int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DisplayIcon(IMG_DisplayInterface*, int32_t, void*, int32_t, int32_t, int32_t) {}

void IconDimensions(IMG_DisplayInterface*, int32_t, void*, int32_t* width, int32_t* height, int32_t) {
  if (width) *width = 0;
  if (height) *height = 0;
}

}  // namespace

__attribute__((weak)) extern const IMG_DisplayOps XLATE_ImageDisplayOps = {
    IMG_DisplayQueryInterface, IMG_DisplayAddRef,   IMG_DisplayRelease,    IMG_DisplayHash, IMG_DisplayEquals,
    IMG_DisplayClone,          IMG_DisplayFinalize, IMG_DisplayFreeObject, NewPixmap,       UpdatePixmap,
    ControlPixmapBits,         DestroyPixmap,       DisplayPixmap,         DisplayIcon,     IconDimensions,
};

// The PostScript converter will lay the document out on pages and write
// them; until it exists no job starts (the caller reports the failure).
__attribute__((weak)) int XLATE_ToPostScript(ViewContext*, URLRecord*, void*, XLATE_PrintSetup*) { return -1; }
