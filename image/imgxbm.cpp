// XBM decoder: two "#define" lines give the size, then hexadecimal bytes
// (least significant bit leftmost) are written straight into the display
// pixels, without scaling; clear bits are transparent through the mask
// unless the request gave a background colour.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/imgint.h"

namespace {

// Write steps through these in order, then alternates between kHexX and kHexDigits for each data
// byte until TakeByte sets kDone. kWidth has to stay 0, because img_XBMStart relies on calloc to
// select the first state.
enum State { kWidth, kHeight, kBrace, kHexX, kHexDigits, kDone };

// Parse state kept between Write calls, so the input may be split anywhere, even between two hex
// digits.
struct Xbm {
  int state;
  char line[513];
  int32_t lineLen;
  int32_t waited;  // bytes scanned while waiting for "{" or "x"
  char digits[2];
  int32_t digitCount;
  int32_t bit;  // position in the source row
  int32_t row;
  int32_t rowsWanted;
  // Palette indices; WritePixels uses them only on 8-bit IMG_PseudoColor displays.
  uint8_t background, foreground;
};

Xbm* X(IMG_ImageContainer* c) { return static_cast<Xbm*>(c->decoderState); }

// Hex digit value with its 4 bits reversed.
const uint8_t* ReversedHex() {
  static uint8_t table[256];
  static bool built = false;
  if (!built) {
    // Bit 0 trades places with bit 3 and bit 1 with bit 2: 1 (0001) becomes 8 (1000), and 2
    // becomes 4.
    auto rev = [](int v) { return static_cast<uint8_t>((v & 1) << 3 | (v & 2) << 1 | (v & 4) >> 1 | (v & 8) >> 3); };
    for (int ch = '0'; ch <= '9'; ch++) table[ch] = rev(ch - '0');
    for (int ch = 'a'; ch <= 'f'; ch++) table[ch] = rev(ch - 'a' + 10);
    for (int ch = 'A'; ch <= 'F'; ch++) table[ch] = rev(ch - 'A' + 10);
    built = true;
  }
  return table;
}

int AfterHeight(IMG_ImageContainer* c, Xbm* x) {
  IMG_SetTransparentFromBackground(c);
  auto* t = static_cast<IMG_Pixel*>(calloc(1, sizeof(IMG_Pixel)));
  if (!t) return IMG_OUT_OF_MEMORY;
  if (c->image->transparentPixel) *t = *c->image->transparentPixel;
  // Set after the copy above, which would otherwise overwrite it. Index 1 matches the source map
  // entry filled with the same colour below.
  t->index = 1;
  free(c->source->transparentPixel);
  c->source->transparentPixel = t;
  int status = IMG_SetImageSize(c);
  if (status < 0) return status == IMG_OUT_OF_MEMORY ? status : IMG_BAD_DATA;
  IMG_ColorSpace* display = c->image->colorSpace;
  if (display && display->type == IMG_PseudoColor) {
    x->background = c->image->transparentPixel ? c->image->transparentPixel->index : 0;
    x->foreground = display->indexMap ? display->indexMap[0] : 0;
  }
  IMG_ColorSpace* src = c->source->colorSpace;
  if (!src->mapEntries) src->mapEntries = static_cast<IMG_MapEntry*>(calloc(256, sizeof(IMG_MapEntry)));
  if (src->mapEntries) {
    src->mapEntries[0] = {};
    src->mapEntries[1] = {};
    src->mapEntries[1].red = t->red;
    src->mapEntries[1].green = t->green;
    src->mapEntries[1].blue = t->blue;
    src->mapCount = 2;
  }
  // Without scaling, a bitmap of 2 rows in a pixmap of 4 is finished after 2 rows, and rows of a
  // taller bitmap beyond the pixmap are not awaited.
  x->rowsWanted = static_cast<int32_t>(std::min(c->source->height, c->image->height));
  x->state = kBrace;
  return 0;
}

// Writes `count` pixels of b (most significant bit first) at pixel x.
void WritePixels(IMG_ImageContainer* c, Xbm* xb, uint8_t* row, int32_t x, uint8_t b, int32_t count) {
  IMG_ColorSpace* s = c->image->colorSpace;
  if (!s) return;
  int32_t width = static_cast<int32_t>(c->image->width);
  for (int32_t i = 0; i < count; i++) {
    int32_t px = x + i;
    // The bitmap may be wider than the pixmap, so its right edge is clipped here.
    if (px >= width) return;
    bool set = b & (0x80 >> i);
    if (s->type == IMG_GreyScale && s->pixelDepth == 1) {
      uint8_t bitMask = static_cast<uint8_t>(0x80 >> (px & 7));
      // Eight pixels share this byte, so only the bit of this one may change.
      row[px >> 3] = set ? (row[px >> 3] | bitMask) : (row[px >> 3] & ~bitMask);
    } else if (s->type == IMG_PseudoColor && s->pixelDepth == 8) {
      row[px] = set ? xb->foreground : xb->background;
    } else if ((s->type == IMG_GreyScale || s->type == IMG_TrueColor) && s->pixelDepth == 8) {
      row[px] = set ? 0 : 255;
    } else if (s->type == IMG_TrueColor && s->pixelDepth == 16) {
      uint16_t v = set ? 0 : 0xFFFF;
      memcpy(row + 2 * px, &v, 2);
    } else if (s->type == IMG_TrueColor && s->pixelDepth == 24) {
      memset(row + 3 * px, set ? 0 : 255, 3);
    } else if (s->type == IMG_TrueColor && s->pixelDepth == 32) {
      uint32_t v = set ? 0 : 0xFFFFFFFFu;
      memcpy(row + 4 * px, &v, 4);
    } else {
      return;  // no writer for this display
    }
  }
}

void TakeByte(IMG_ImageContainer* c, Xbm* x, uint8_t b) {
  if (x->state == kDone) return;
  IMG_PixmapHeader* img = c->image;
  IMG_PixmapHeader* mask = c->mask && c->mask->bits ? c->mask : nullptr;
  // A source row starts here: the calls with 0 pair with those with 1 after the row's last byte.
  if (x->bit == 0) {
    img_Control(c, img, 0);
    if (mask) img_Control(c, mask, 0);
  }
  int32_t natural = static_cast<int32_t>(c->source->width);
  if (x->row < static_cast<int32_t>(img->height)) {
    uint8_t* row = img->bits + static_cast<size_t>(x->row) * img->rowBytes;
    // The mask takes the byte as it is, since b already has its leftmost pixel in the top bit.
    // Both checks keep a larger bitmap from writing past the mask.
    if (mask && (x->bit >> 3) < static_cast<int32_t>(mask->rowBytes) && x->row < static_cast<int32_t>(mask->height))
      mask->bits[static_cast<size_t>(x->row) * mask->rowBytes + (x->bit >> 3)] = b;
    WritePixels(c, x, row, x->bit, b, std::min(8, natural - x->bit));
  }
  // Source rows hold the natural width, whatever the target.
  if (natural - x->bit > 8) {
    x->bit += 8;
    return;
  }
  img_Control(c, img, 1);
  if (mask) img_Control(c, mask, 1);
  x->bit = 0;
  x->row++;
  if (x->row >= x->rowsWanted) {
    x->state = kDone;
    // Marks the full pixmap height as pending, unless rows from the top are pending already.
    if (!c->pendingRows || c->firstPendingRow != 0) {
      c->pendingRows = 1;
      c->firstPendingRow = 0;
      c->lastPendingRow = static_cast<int32_t>(img->height) - 1;
    }
  }
}

int Write(IMG_ImageContainer* c, const uint8_t* bytes, int32_t length) {
  Xbm* x = X(c);
  if (!x) return IMG_BAD_DATA;
  const uint8_t* hex = ReversedHex();
  for (int32_t i = 0; i < length; i++) {
    uint8_t ch = bytes[i];
    switch (x->state) {
      case kWidth:
      case kHeight: {
        if (ch != '\n' && ch != '\r') {
          // At most 512 characters are stored, which leaves room in line[513] for the terminator.
          if (x->lineLen >= 512) return IMG_BAD_DATA;
          x->line[x->lineLen++] = static_cast<char>(ch);
          break;
        }
        x->line[x->lineLen] = 0;
        x->lineLen = 0;
        int value = 0;
        // Lines that don't match are skipped, including the empty one between CR and LF. The name
        // is ignored: the first match is the width and the second the height.
        if (sscanf(x->line, "#define %*s %d", &value) != 1) break;
        if (value < 0) value = 0;
        if (x->state == kWidth) {
          c->source->width = static_cast<uint32_t>(value);
          x->state = kHeight;
        } else {
          c->source->height = static_cast<uint32_t>(value);
          int status = AfterHeight(c, x);
          if (status < 0) return status;
        }
        break;
      }
      case kBrace:
      case kHexX:
        if (ch == (x->state == kBrace ? '{' : 'x')) {
          x->state = kHexDigits;
          if (ch == '{') x->state = kHexX;
          x->waited = 0;
          x->digitCount = 0;
        } else if (++x->waited > 512) {
          return IMG_BAD_DATA;
        }
        break;
      case kHexDigits:
        x->digits[x->digitCount++] = static_cast<char>(ch);
        if (x->digitCount == 2) {
          // The second digit holds the low bits, which are leftmost, so it becomes the high half:
          // "02" gives 4 * 16 + 0 = 0x40, the second pixel from the left.
          uint8_t b = static_cast<uint8_t>(hex[static_cast<uint8_t>(x->digits[1])] * 16 +
                                           hex[static_cast<uint8_t>(x->digits[0])]);
          // Must precede TakeByte, which may set kDone; the other way round the end would be lost.
          x->state = kHexX;
          TakeByte(c, x, b);
        }
        break;
      case kDone:
        c->pendingRows = 1;
        c->firstPendingRow = 0;
        c->lastPendingRow = static_cast<int32_t>(c->image->height) - 1;
        return 0;
    }
  }
  return 0;
}

// Clearing the pointer makes a later Write return IMG_BAD_DATA and a second call harmless.
void FreeXbm(IMG_ImageContainer* c) {
  free(c->decoderState);
  c->decoderState = nullptr;
}

void Complete(IMG_ImageContainer* c) {
  FreeXbm(c);
  img_StillImageComplete(c);
}

}  // namespace

// Installs the callbacks through which the container drives this decoder. If the state can't be
// allocated, the container is left unchanged.
int img_XBMStart(IMG_ImageContainer* c) {
  auto* x = static_cast<Xbm*>(calloc(1, sizeof(Xbm)));
  if (!x) return IMG_OUT_OF_MEMORY;
  IMG_ColorSpace* src = c->source->colorSpace;
  src->type = IMG_GreyScale;
  src->layout[0] = 1;
  src->pixelDepth = 1;
  src->mapCount = 2;
  c->decoderState = x;
  c->write = Write;
  c->complete = Complete;
  c->abort = FreeXbm;
  c->writeReady = nullptr;
  return 0;
}
