// X image display: the front-end slots 8 to 14 of the image library's
// display interface (server-side pixmaps that mirror the library's buffers,
// masked and tiled drawing into the view's current drawable, built-in
// icons), the view's reaction to image-group events and the "show images"
// commands. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Xlib.h>

#include "image/imglib.h"

struct ViewContext;

// Hung off an image or mask header's client data.
struct fe_PixmapRecord {
  Pixmap pixmap;
  Display* display;
  size_t mappedBytes;  // the image bits' own mapping, 0 when they came from calloc
};

// One built-in icon's server pixmaps, filled by the icon-group loaders.
struct fe_IconPixmaps {
  Pixmap pixmap;
  Pixmap mask;
  uint16_t width;
  uint16_t height;
};
inline constexpr int kFeIconCount = 379;
inline constexpr int kFeIconNotFound = 18;
extern fe_IconPixmaps fe_icons[kFeIconCount];
// Loads the group an icon number belongs to; numbers outside every group
// are left as they are.
void fe_LoadIconGroupFor(ViewContext* context, int icon);

// The document view's display operations for the image library.
extern const IMG_DisplayOps IMG_XDisplayOps;
// A display interface of those operations (count 1).
IMG_DisplayInterface* IMG_NewXDisplayInterface(IfcException* exc);
// Slots 8 to 14 (IMG_XDisplayOps holds them).
void fe_NewPixmap(IMG_DisplayInterface* self, int32_t slot, void* displayContext, uint32_t width, uint32_t height,
                  IMG_PixmapHeader* image, IMG_PixmapHeader* mask);
void fe_UpdatePixmap(IMG_DisplayInterface* self, int32_t slot, void* displayContext, IMG_PixmapHeader* header,
                     int32_t x, int32_t y, uint32_t width, uint32_t height);
void fe_ControlPixmapBits(IMG_DisplayInterface* self, int32_t slot, void* displayContext, IMG_PixmapHeader* header,
                          int32_t control);
void fe_DestroyPixmap(IMG_DisplayInterface* self, int32_t slot, void* displayContext, IMG_PixmapHeader* header);
void fe_DisplayPixmap(IMG_DisplayInterface* self, int32_t slot, void* displayContext, IMG_PixmapHeader* image,
                      IMG_PixmapHeader* mask, int32_t x, int32_t y, int32_t xOffset, int32_t yOffset, int32_t width,
                      int32_t height, int32_t targetWidth, int32_t targetHeight);
void fe_DisplayIcon(IMG_DisplayInterface* self, int32_t slot, void* displayContext, int32_t x, int32_t y, int32_t icon);
void fe_IconDimensions(IMG_DisplayInterface* self, int32_t slot, void* displayContext, int32_t* width, int32_t* height,
                       int32_t icon);

// The front end's initialisation hook of the X display interface (empty).
void fe_InitImageDisplay();

// Observer of every view's image display group (group, message, data, context).
void fe_ImageGroupNotice(void* group, int32_t message, void* data, void* context);
// An image observer that does nothing (script Image objects).
void fe_IgnoreImageNotice(void* request, int32_t message, void* data, void* closure);

// "Show images": address 1 (kFeAllDelayedImages) asks for every delayed image.
inline const char* const kFeAllDelayedImages = reinterpret_cast<const char*>(1);
void fe_LoadDelayedImages(ViewContext* context, const char* address);
void fe_LoadAllDelayedImages(ViewContext* context);

// The front end's copy of the automatic image loading preference, kept by
// the preferences window.
extern bool fe_autoLoadImages;

// Built-in icon data: one colour index byte a pixel, an optional mask of one
// bit a pixel (least significant bit first, rows padded to bytes, set bits
// opaque), and the shared colour table (components 0 to 255).
struct fe_IconData {
  uint32_t width;
  uint32_t height;
  const uint8_t* indexes;
  const uint8_t* mask;  // null: every pixel opaque
};
struct fe_IconColor {
  uint16_t red, green, blue;
};
// The built-in data of an icon number, or null; the colour table.
const fe_IconData* fe_BuiltinIconData(int icon);
const fe_IconColor* fe_BuiltinIconColors();

// The built-in icon data of the print and text converters is reached
// through the document-view table (runtime/frontend/fedocview.h); this
// file installs its slots.
