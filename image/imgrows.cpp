// The size step (target size, pixmaps, mask), the row emitter (scaling,
// mask bits, conversion, row replication) and the pending band with its
// flush timer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/imgint.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace {

// What every picture decoded at once may take, those on show included (at
// four bytes a pixel, the most a display takes): each may be 8,000 pixels a
// side, 256 MB, and a page of such pictures took the program's memory
// without end.
constexpr int64_t kMaxDecodedBytes = int64_t{1} << 30;

// Process-wide work rows: the opacity row and the scaled index row.
uint8_t gOpacity[IMG_MAX_DIMENSION];
uint8_t gTargetIndex[IMG_MAX_DIMENSION];

void* DisplayContext(IMG_ImageContainer* c) { return c->displayGroup ? c->displayGroup->displayContext : nullptr; }

// Nearest-neighbour stepping of n source items into m target items.
template <typename Put>
void ScaleSpan(int32_t n, int32_t m, Put put) {
  if (n <= 0 || m <= 0) return;
  int32_t acc = 0, src = 0, out = 0;
  if (m < n) {
    for (int32_t t = 0; t < m; t++) {
      put(t, src);
      acc += n;
      while (acc >= m) {
        src++;
        acc -= m;
      }
    }
  } else {
    for (int32_t s = 0; s < n; s++) {
      acc += m;
      while (acc >= n && out < m) {
        put(out++, s);
        acc -= n;
      }
    }
  }
}

inline bool MaskBit(const uint8_t* row, int32_t bit) { return row[bit >> 3] & (0x80 >> (bit & 7)); }
inline void SetMaskBit(uint8_t* row, int32_t bit, bool on) {
  uint8_t b = static_cast<uint8_t>(0x80 >> (bit & 7));
  if (on) row[bit >> 3] |= b;
  else row[bit >> 3] &= static_cast<uint8_t>(~b);
}

// Copies pixels start..start+m-1 of one display row to another (only those
// with opacity set when given).
void CopyPixels(const uint8_t* from, uint8_t* to, uint32_t depth, int32_t start, int32_t m, const uint8_t* opacity) {
  if (depth == 1) {
    for (int32_t i = 0; i < m; i++)
      if (!opacity || opacity[i]) SetMaskBit(to, start + i, MaskBit(from, start + i));
    return;
  }
  if (depth % 8) return;
  int32_t bpp = static_cast<int32_t>(depth / 8);
  if (!opacity) {
    memcpy(to + start * bpp, from + start * bpp, static_cast<size_t>(m) * bpp);
    return;
  }
  for (int32_t i = 0; i < m; i++)
    if (opacity[i]) memcpy(to + (start + i) * bpp, from + (start + i) * bpp, bpp);
}

void FlushTimerFired(void* closure);

void StartFlushTimer(IMG_ImageContainer* c, uint32_t ms) { c->flushTimer = FE_TimerAdd(FlushTimerFired, c, ms); }

bool SmallAnimation(IMG_ImageContainer* c) {
  return c->partCount > 0 && static_cast<uint64_t>(c->image->width) * c->image->height < 100000;
}

void FlushTimerFired(void* closure) {
  auto* c = static_cast<IMG_ImageContainer*>(closure);
  c->flushTimer = 0;
  if (c->state == IMG_StateDoomed || SmallAnimation(c)) return;
  IMG_FlushRows(c);
  StartFlushTimer(c, c->currentPass < 2 ? 300 : 600);
}

void NotePending(IMG_ImageContainer* c, int32_t first, int32_t last, int32_t pass) {
  if (!c->pendingRows) {
    c->pendingRows = 1;
    c->firstPendingRow = first;
    c->lastPendingRow = last;
  } else {
    c->firstPendingRow = std::min(c->firstPendingRow, first);
    c->lastPendingRow = std::max(c->lastPendingRow, last);
  }
  c->currentPass = pass;
  if (!c->displayGroup || !c->displayGroup->progressive) return;
  if (c->partCount > 0) {
    if (SmallAnimation(c)) return;
  } else if (pass == 0 || pass == 1) {
    uint64_t bytes = static_cast<uint64_t>(c->lastPendingRow - c->firstPendingRow + 1) * c->image->rowBytes;
    if (bytes > 15000) IMG_FlushRows(c);
  }
  if (!c->flushTimer) StartFlushTimer(c, 50);
}

}  // namespace

void img_Control(IMG_ImageContainer* c, IMG_PixmapHeader* h, int32_t control) {
  if (h && c->displayInterface)
    c->displayInterface->ops->controlPixmapBits(c->displayInterface, 10, DisplayContext(c), h, control);
}

void img_CancelFlushTimer(IMG_ImageContainer* c) {
  if (c->flushTimer) FE_TimerRemove(c->flushTimer);
  c->flushTimer = 0;
}

void IMG_SetTransparentFromBackground(IMG_ImageContainer* c) {
  if (c->image->transparentPixel) return;
  auto* p = static_cast<IMG_Pixel*>(calloc(1, sizeof(IMG_Pixel)));
  if (!p) return;
  if (c->background) *p = *c->background;
  c->image->transparentPixel = p;
}

int IMG_SetImageSize(IMG_ImageContainer* c) {
  uint32_t w = c->source->width, h = c->source->height;
  if (w == 0 || h == 0 || w > IMG_MAX_DIMENSION || h > IMG_MAX_DIMENSION) return IMG_BAD_DATA;
  c->state = IMG_StateSizeKnown;
  if (c->sizeKnown) {
    if (static_cast<uint32_t>(c->targetWidth) != w) {
      free(c->scaledRow);
      c->scaledRow = static_cast<uint8_t*>(malloc(3 * static_cast<size_t>(c->targetWidth)));
      if (!c->scaledRow) return IMG_OUT_OF_MEMORY;
    }
    return 0;
  }
  int64_t W = c->targetWidth, H = c->targetHeight;
  if (W && H) {
    c->proportion = static_cast<int64_t>(h) * W != static_cast<int64_t>(w) * H;
  } else if (W) {
    H = static_cast<int64_t>(W / (static_cast<double>(w) / h) + 0.5);
  } else if (H) {
    W = static_cast<int64_t>(static_cast<double>(w) / h * H + 0.5);
  } else {
    W = w;
    H = h;
  }
  if (W == 0) W = 1;
  if (H == 0) H = 1;
  if (W > IMG_MAX_DIMENSION || H > IMG_MAX_DIMENSION) return IMG_BAD_DATA;
  if (IMG_CacheSize() + 4 * W * H > kMaxDecodedBytes) {
    img_CacheShrink();
    if (IMG_CacheSize() + 4 * W * H > kMaxDecodedBytes) return IMG_OUT_OF_MEMORY;
  }
  c->targetWidth = static_cast<int32_t>(W);
  c->targetHeight = static_cast<int32_t>(H);
  c->naturalSize = W == w && H == h;
  c->image->width = w;
  c->image->height = h;
  c->image->rowBytes = IMG_RowBytes(c->image->colorSpace ? c->image->colorSpace->pixelDepth : 0, w);

  if (!c->source->transparentPixel || c->background) {
    if (c->mask) img_FreeHeader(c, c->mask, true);
    c->mask = nullptr;
  } else if (!c->mask) {
    auto* m = static_cast<IMG_PixmapHeader*>(calloc(1, sizeof(IMG_PixmapHeader)));
    if (!m) return IMG_OUT_OF_MEMORY;
    m->colorSpace = IMG_NewGreyColorSpace(1, 1);
    if (!m->colorSpace) {
      free(m);
      return IMG_OUT_OF_MEMORY;
    }
    m->width = w;
    m->height = h;
    m->rowBytes = IMG_RowBytes(1, w);
    c->mask = m;
    img_Notify(c, IMG_MsgTransparent, nullptr);
  }
  c->sizeKnown = 1;
  IMG_MessageData d{};
  d.width = static_cast<uint16_t>(W);
  d.height = static_cast<uint16_t>(H);
  img_Notify(c, IMG_MsgDimensions, &d);
  img_SendDescription(c);

  IMG_DisplayInterface* di = c->displayInterface;
  if (!di) return IMG_OUT_OF_MEMORY;
  di->ops->newPixmap(di, 8, DisplayContext(c), static_cast<uint32_t>(W), static_cast<uint32_t>(H), c->image, c->mask);
  if (!c->image->bits || (c->mask && !c->mask->bits)) return IMG_OUT_OF_MEMORY;
  img_CacheResized(static_cast<int64_t>(c->image->rowBytes) * c->image->height);
  if (c->mask) {
    img_Control(c, c->mask, 0);
    memset(c->mask->bits, 0xFF, static_cast<size_t>(c->mask->rowBytes) * c->mask->height);
    img_Control(c, c->mask, 1);
  }
  if (static_cast<uint32_t>(c->targetWidth) != w) {
    free(c->scaledRow);
    c->scaledRow = static_cast<uint8_t*>(malloc(3 * static_cast<size_t>(c->targetWidth)));
    if (!c->scaledRow) return IMG_OUT_OF_MEMORY;
  }
  if (c->image->colorSpace && c->image->colorSpace->type == IMG_PseudoColor && !img_AllocDither(c))
    return IMG_OUT_OF_MEMORY;
  return 0;
}

void IMG_EmitRows(IMG_ImageContainer* c, const uint8_t* indexRow, uint8_t* rgbRow, int32_t x, int32_t n, int32_t y,
                  int32_t rowCount, bool accumulate, int32_t pass) {
  IMG_PixmapHeader* img = c->image;
  if (!img || !img->bits || n <= 0 || rowCount <= 0 || x < 0) return;
  int32_t w = static_cast<int32_t>(c->source->width), h = static_cast<int32_t>(c->source->height);
  int32_t W = static_cast<int32_t>(img->width), H = static_cast<int32_t>(img->height);
  if (y >= h || y < 0 || x >= w) return;
  if (x + n > w) n = w - x;

  int32_t firstRow, lastRow;
  if (H == h) {
    firstRow = y;
    lastRow = std::min(y + rowCount - 1, H - 1);
  } else {
    firstRow = static_cast<int32_t>(static_cast<int64_t>(y) * H / h);
    int32_t end = static_cast<int32_t>(static_cast<int64_t>(y + rowCount) * H / h);
    if (end == firstRow) {
      if (y + 1 != h) return;
      lastRow = firstRow;
    } else {
      lastRow = std::min(end - 1, H - 1);
    }
  }
  if (firstRow >= H) return;
  int32_t start, m;
  if (W == w) {
    start = x;
    m = n;
  } else {
    start = static_cast<int32_t>(static_cast<int64_t>(x) * W / w);
    int32_t end = static_cast<int32_t>(static_cast<int64_t>(x + n) * W / w);
    if (end == start) {
      if (x + 1 != w) return;
      m = 1;
    } else {
      m = std::min(end - 1, W - 1) - start + 1;
    }
  }
  if (start >= W || m <= 0) return;

  IMG_PixmapHeader* src = c->source;
  bool hasTransparent = src->transparentPixel != nullptr;
  int32_t transparentIndex = hasTransparent ? src->transparentPixel->index : -1;
  if (indexRow) ScaleSpan(n, m, [&](int32_t t, int32_t s) { gTargetIndex[t] = indexRow[s]; });

  // Mask bits of the first target row.
  IMG_PixmapHeader* mask = c->mask && c->mask->bits ? c->mask : nullptr;
  auto writeMask = [&](int32_t row) {
    uint8_t* bits = mask->bits + static_cast<size_t>(row) * mask->rowBytes;
    for (int32_t i = 0; i < m; i++) {
      bool opaque = !indexRow || gTargetIndex[i] != transparentIndex;
      if (accumulate) {
        if (opaque) SetMaskBit(bits, start + i, true);
      } else {
        SetMaskBit(bits, start + i, opaque);
      }
    }
  };
  if (mask) {
    img_Control(c, mask, 0);
    writeMask(firstRow);
    img_Control(c, mask, 1);
  }

  IMG_ColorSpace* display = img->colorSpace;
  bool useOpacity = hasTransparent && accumulate && indexRow;
  if (useOpacity)
    for (int32_t i = 0; i < m; i++) gOpacity[i] = gTargetIndex[i] == transparentIndex ? 0 : 255;
  const uint8_t* opacity = useOpacity ? gOpacity : nullptr;
  const uint8_t* rgb = rgbRow;
  if (c->converter) {
    if (indexRow) {
      const IMG_MapEntry* map = src->colorSpace ? src->colorSpace->mapEntries : nullptr;
      for (int32_t i = 0; i < n; i++) {
        uint8_t* out = rgbRow + 3 * i;
        uint8_t index = indexRow[i];
        if (index == transparentIndex) {
          if (mask) {
            out[0] = out[1] = out[2] = 0;
          } else {
            out[0] = src->transparentPixel->red;
            out[1] = src->transparentPixel->green;
            out[2] = src->transparentPixel->blue;
          }
        } else if (map) {
          out[0] = map[index].red;
          out[1] = map[index].green;
          out[2] = map[index].blue;
        } else {
          out[0] = out[1] = out[2] = 0;
        }
      }
    }
    if (m != n && c->scaledRow) {
      uint8_t* scaled = c->scaledRow;
      ScaleSpan(n, m, [&](int32_t t, int32_t s) { memcpy(scaled + 3 * t, rgbRow + 3 * s, 3); });
      rgb = scaled;
    } else if (m != n) {
      return;
    }
  }
  bool fixTransparent = display && display->type == IMG_PseudoColor && !mask && !accumulate && indexRow &&
                        hasTransparent && img->transparentPixel && display->pixelDepth == 8;
  auto convertRow = [&](int32_t row) {
    uint8_t* dest = img->bits + static_cast<size_t>(row) * img->rowBytes;
    c->converter(c, opacity, rgb, start, m, dest);
    if (fixTransparent) {
      uint8_t index = img->transparentPixel->index;
      uint8_t pixel = display->indexMap ? display->indexMap[index] : index;
      for (int32_t i = 0; i < m; i++)
        if (gTargetIndex[i] == transparentIndex) dest[start + i] = pixel;
    }
  };
  if (c->converter) {
    img_Control(c, img, 0);
    convertRow(firstRow);
    if (lastRow > firstRow) {
      bool reconvert = c->ditherMode == 1 && (c->imageType != IMG_TypeGIF || lastRow - firstRow + 1 <= 4);
      const uint8_t* first = img->bits + static_cast<size_t>(firstRow) * img->rowBytes;
      for (int32_t row = firstRow + 1; row <= lastRow; row++) {
        if (reconvert) convertRow(row);
        else
          CopyPixels(first, img->bits + static_cast<size_t>(row) * img->rowBytes, display->pixelDepth, start, m,
                     opacity);
      }
    }
    img_Control(c, img, 1);
  }
  if (mask && lastRow > firstRow) {
    img_Control(c, mask, 0);
    const uint8_t* first = mask->bits + static_cast<size_t>(firstRow) * mask->rowBytes;
    for (int32_t row = firstRow + 1; row <= lastRow; row++) {
      if (start == 0 && m == W) memcpy(mask->bits + static_cast<size_t>(row) * mask->rowBytes, first, mask->rowBytes);
      else writeMask(row);
    }
    img_Control(c, mask, 1);
  }
  NotePending(c, firstRow, lastRow, pass);
}

uint8_t* img_BeginPlain32Row(IMG_ImageContainer* c, int32_t y) {
  IMG_PixmapHeader* img = c->image;
  if (!img_TakesPlain32Rows(c) || y < 0 || y >= static_cast<int32_t>(img->height)) return nullptr;
  img_Control(c, img, 0);
  return img->bits + static_cast<size_t>(y) * img->rowBytes;
}

void img_EndPlain32Row(IMG_ImageContainer* c, int32_t y, int32_t pass) {
  IMG_PixmapHeader* img = c->image;
  if (y >= 0) {
    // The decoder's pad bytes are 0xFF; the converter's are 0.
    uint32_t* px = reinterpret_cast<uint32_t*>(img->bits + static_cast<size_t>(y) * img->rowBytes);
    const uint32_t w = img->width;
    for (uint32_t i = 0; i < w; i++) px[i] &= 0x00FFFFFFu;
  }
  img_Control(c, img, 1);
  if (y >= 0) NotePending(c, y, y, pass);
}

void IMG_FlushRows(IMG_ImageContainer* c) {
  IMG_PixmapHeader* img = c->image;
  if (!img || !img->bits || !c->pendingRows) return;
  IMG_DisplayInterface* di = c->displayInterface;
  int32_t first = c->firstPendingRow, last = c->lastPendingRow;
  // Rows wider than the band still go one at a time.
  int32_t band = std::max<int32_t>(1, static_cast<int32_t>(30000 / std::max<uint32_t>(img->rowBytes, 1)));
  for (int32_t row = first; row <= last; row += band) {
    uint32_t rows = static_cast<uint32_t>(std::min(band, last - row + 1));
    di->ops->updatePixmap(di, 9, DisplayContext(c), img, 0, row, img->width, rows);
    if (c->mask && c->mask->bits)
      di->ops->updatePixmap(di, 9, DisplayContext(c), c->mask, 0, row, c->mask->width, rows);
  }
  c->decodedX = 0;
  c->decodedY = 0;
  c->decodedWidth = static_cast<uint16_t>(img->width);
  c->decodedHeight = static_cast<uint16_t>(std::max<int32_t>(c->decodedHeight, last + 1));
  c->pendingRows = 0;
  IMG_MessageData d{};
  d.updateX = 0;
  d.updateY = static_cast<uint16_t>(first);
  d.updateWidth = static_cast<uint16_t>(img->width);
  d.updateHeight = static_cast<uint16_t>(last - first + 1);
  img_Notify(c, IMG_MsgPixmapUpdate, &d);
  c->lastPendingRow = last;
  img_SendProgress(c);
}
