// Colour spaces, colour maps and cubes, and the row converters from RGB
// triples to display pixels, with the two error-diffusion ditherers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/imgint.h"

namespace {

// Indexed from -256: 0 below 0, identity to 255, 255 up to 639.
uint8_t* ClampTable() {
  // Built on the first call and kept for later ones. If malloc fails, table stays null, so the
  // next call tries again.
  static uint8_t* table = nullptr;
  if (!table) {
    table = static_cast<uint8_t*>(malloc(896));
    if (!table) return nullptr;
    for (int i = 0; i < 896; i++) table[i] = static_cast<uint8_t>(std::clamp(i - 256, 0, 255));
  }
  return table + 256;
}

// calloc leaves the pointers null, which IMG_DropColorSpace can pass to free. The one reference
// belongs to the caller.
IMG_ColorSpace* NewSpace() {
  auto* s = static_cast<IMG_ColorSpace*>(calloc(1, sizeof(IMG_ColorSpace)));
  if (s) s->refCount = 1;
  return s;
}

int BytesPerPixel(int depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }

// Builds one 256-entry table per component, each value already cut to its field width and shifted
// into place, so a pixel is the sum of three lookups. The layout holds bit count and shift pairs
// for red, green and blue. With 5 bits at shift 11, red 200 becomes 200 >> 3 = 25, stored as 25 <<
// 11 = 51200.
bool EnsureTables(IMG_ColorSpace* s) {
  if (s->tables) return true;
  auto* t = static_cast<IMG_ComponentTables*>(calloc(1, sizeof(IMG_ComponentTables)));
  if (!t) return false;
  int bpp = BytesPerPixel(s->pixelDepth);
  void** slots[3] = {&t->red, &t->green, &t->blue};
  for (int k = 0; k < 3; k++) {
    *slots[k] = calloc(256, bpp);
    if (!*slots[k]) {
      // Slots not yet filled are still null from calloc, so all three can be freed whichever one
      // failed.
      free(t->red);
      free(t->green);
      free(t->blue);
      free(t);
      return false;
    }
    int bits = s->layout[2 * k], shift = s->layout[2 * k + 1];
    // A field wider than 8 bits would make the shift count 8 - bits negative.
    if (bits > 8) bits = 8;
    for (int v = 0; v < 256; v++) {
      uint32_t value = (static_cast<uint32_t>(v) >> (8 - bits)) << shift;
      if (bpp == 1) static_cast<uint8_t*>(*slots[k])[v] = static_cast<uint8_t>(value);
      else if (bpp == 2) static_cast<uint16_t*>(*slots[k])[v] = static_cast<uint16_t>(value);
      else static_cast<uint32_t*>(*slots[k])[v] = value;
    }
  }
  s->tables = t;
  return true;
}

IMG_ColorSpace* Display(IMG_ImageContainer* c) { return c->image->colorSpace; }

// Adds the three prepared table values; this equals an or as long as the layout's fields do not
// overlap. x moves the output in pixels of type T, while opacity and rgb start at the first pixel
// of the run. A null opacity draws the whole run. EnsureTables must have succeeded for the display
// space first.
template <typename T>
void TableSum(IMG_ImageContainer* c, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n, uint8_t* dest) {
  IMG_ComponentTables* t = Display(c)->tables;
  auto* r = static_cast<const T*>(t->red);
  auto* g = static_cast<const T*>(t->green);
  auto* b = static_cast<const T*>(t->blue);
  T* out = reinterpret_cast<T*>(dest) + x;
  for (int32_t p = 0; p < n; p++, rgb += 3) {
    if (opacity && !opacity[p]) continue;
    out[p] = static_cast<T>(r[rgb[0]] + g[rgb[1]] + b[rgb[2]]);
  }
}

// The usual 32-bit layout (8 bits each at 16, 8, 0): the table sum is a
// plain pack.
void Pack32(IMG_ImageContainer*, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n, uint8_t* dest) {
  uint32_t* out = reinterpret_cast<uint32_t*>(dest) + x;
  if (!opacity) {
    for (int32_t p = 0; p < n; p++, rgb += 3)
      out[p] = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    return;
  }
  for (int32_t p = 0; p < n; p++, rgb += 3)
    if (opacity[p]) out[p] = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

}  // namespace

// Tells whether source rows could go to the image as plain 32-bit pixels: same size, no mask, no
// transparency and room for four bytes per pixel. The answer depends on c->converter, so it holds
// only once IMG_ChooseConverter has run. Pack32 has internal linkage, so the comparison has to be
// made in this file.
bool img_TakesPlain32Rows(IMG_ImageContainer* c) {
  const IMG_PixmapHeader* img = c->image;
  const IMG_PixmapHeader* src = c->source;
  return img && img->bits && src && c->converter == Pack32 && !c->mask && !src->transparentPixel &&
         img->width == src->width && img->height == src->height && img->rowBytes >= 4 * img->width;
}

namespace {

// Writes 24-bit pixels with blue first. No table or colour space is consulted, so x is turned into
// a byte offset by hand.
void ByteSwap(IMG_ImageContainer*, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n, uint8_t* dest) {
  uint8_t* out = dest + 3 * x;
  for (int32_t p = 0; p < n; p++, rgb += 3, out += 3) {
    if (opacity && !opacity[p]) continue;
    out[0] = rgb[2];
    out[1] = rgb[1];
    out[2] = rgb[0];
  }
}

// Fixed-point weighting with 12 fraction bits. The weights add up to 4094, so the result cannot
// pass 255: white gives 255 * 4094 >> 12 = 254.
inline uint8_t Grey(const uint8_t* rgb) {
  return static_cast<uint8_t>((1224 * rgb[0] + 2404 * rgb[1] + 466 * rgb[2]) >> 12);
}

void GreyLevel(IMG_ImageContainer*, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n, uint8_t* dest) {
  for (int32_t p = 0; p < n; p++, rgb += 3)
    if (!opacity || opacity[p]) dest[x + p] = Grey(rgb);
}

// Keeps the top five bits of each component and packs them into a 15-bit index, which matches the
// 32768 bytes of a cubeTable. For example (255, 0, 8) gives 31 << 10 | 0 | 1 = 31745.
inline int CubeCell(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// Picks the colour by one cube lookup per pixel and carries no error along. The display space
// needs a cubeTable.
void ClosestColour(IMG_ImageContainer* c, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n,
                   uint8_t* dest) {
  IMG_ColorSpace* s = Display(c);
  for (int32_t p = 0; p < n; p++, rgb += 3)
    if (!opacity || opacity[p]) {
      uint8_t index = s->cubeTable[CubeCell(rgb[0], rgb[1], rgb[2])];
      // The cube yields a position in mapEntries; indexMap, where there is one, turns that into
      // the value stored in the pixmap.
      dest[x + p] = s->indexMap ? s->indexMap[index] : index;
    }
}

// Floyd-Steinberg diffusion with one error row per component, updated in place. Errors are held in
// sixteenths: a difference of 16 passes 7 to the next pixel and 3, 5 and 1 to the row below. The
// state in c->dither links one call to the next, so rows must come in drawing order. Without that
// state or a cubeTable nothing is drawn.
void MappedDiffusion(IMG_ImageContainer* c, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n,
                     uint8_t* dest) {
  IMG_ColorSpace* s = Display(c);
  IMG_DitherState* d = c->dither;
  const uint8_t* clamp = ClampTable();
  if (!d || !clamp || !s->cubeTable || n <= 0) return;
  for (int32_t p = 0; p < n; p++)
    if (!opacity || opacity[p]) dest[x + p] = 0;
  // Alternate rows run in opposite directions, which keeps the error from drifting to one side.
  bool leftToRight = !d->direction;
  int step = leftToRight ? 1 : -1;
  int32_t carry[3] = {0, 0, 0}, lastD[3] = {0, 0, 0}, beforeD[3] = {0, 0, 0};
  int32_t limit = static_cast<int32_t>(c->image->width);
  int32_t p = leftToRight ? 0 : n - 1;
  int32_t col = 0;
  for (int32_t i = 0; i < n; i++, p += step) {
    // Keeps col inside the image, so that col + 1 stays within the width + 2 slots from
    // img_AllocDither.
    col = std::min(x + p, limit - 1);
    if (col < 0) col = 0;
    const uint8_t* px = rgb + 3 * p;
    int corrected[3];
    // The sum is rounded from sixteenths. Differences lie within 255 either way and the weights
    // add up to 16, so the subscript stays between -255 and 510, inside the clamp table.
    for (int k = 0; k < 3; k++) corrected[k] = clamp[px[k] + ((d->errors[k][col + 1] + carry[k] + 8) >> 4)];
    uint8_t index = s->cubeTable[CubeCell(corrected[0], corrected[1], corrected[2])];
    // A hidden pixel is not written, yet its error still spreads to its neighbours.
    if (!opacity || opacity[p]) dest[x + p] = s->indexMap ? s->indexMap[index] : index;
    // The error is measured against the cube's own colour, so the index is used here before
    // indexMap is applied.
    const IMG_MapEntry& e = s->mapEntries[index];
    int entry[3] = {e.red, e.green, e.blue};
    for (int k = 0; k < 3; k++) {
      int32_t diff = corrected[k] - entry[k];
      int behind = col + 1 - step;
      // Fills the previous column's slot for the next row, whose old value has already been read:
      // 3 parts from this pixel, 5 from the one just above the slot and 1 from the one before
      // that.
      if (behind >= 0 && behind <= limit + 1) d->errors[k][behind] = 3 * diff + (5 * lastD[k] + beforeD[k]);
      carry[k] = 7 * diff;
      beforeD[k] = lastD[k];
      lastD[k] = diff;
    }
  }
  // The last column has no following pixel to complete its slot, so it is stored here without the
  // 3-part share.
  for (int k = 0; k < 3; k++) d->errors[k][col + 1] = 5 * lastD[k] + beforeD[k];
  d->direction = !d->direction;
}

// Dithers to one bit per pixel with two error rows that are swapped after each row. The state is
// made on the first call and stays in c->monoDither until img_FreeDither.
void MonoDiffusion(IMG_ImageContainer* c, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n,
                   uint8_t* dest) {
  IMG_MonoDitherState* m = c->monoDither;
  int32_t w = n;
  if (!m) {
    m = static_cast<IMG_MonoDitherState*>(calloc(1, sizeof(IMG_MonoDitherState)));
    if (!m) return;
    int32_t width = std::max<int32_t>(static_cast<int32_t>(c->image->width), n);
    m->width = width;
    // Slot i + 1 belongs to pixel i; the spare slot at each end takes error that falls off the
    // row, so walk needs no edge tests.
    m->current = static_cast<int32_t*>(calloc(width + 2, sizeof(int32_t)));
    m->next = static_cast<int32_t*>(calloc(width + 2, sizeof(int32_t)));
    m->grey = static_cast<uint8_t*>(calloc(width + 7, 1));
    m->output = static_cast<uint8_t*>(calloc(width + 7, 1));
    if (!m->current || !m->next || !m->grey || !m->output) {
      free(m->current);
      free(m->next);
      free(m->grey);
      free(m->output);
      free(m);
      return;
    }
    // Starts the first row with random errors from -128 to 127, so that flat areas do not begin
    // with a regular pattern.
    for (int32_t i = 0; i < width + 2; i++) m->current[i] = (random() % 1024 - 512) / 4;
    c->monoDither = m;
  }
  // The buffers keep the width of the first call, so a longer run is cut to it.
  if (w > m->width) w = m->width;
  for (int32_t i = 0; i < w; i++) m->grey[i] = Grey(rgb + 3 * i);
  // walk adds into next, which after the swap still holds the errors of an earlier row.
  memset(m->next, 0, (m->width + 2) * sizeof(int32_t));
  auto walk = [&](int32_t i, bool ltr) {
    // Grey is scaled by 4 to a range near 1024, with the threshold at 512. Grey 100 gives 400, so
    // the output is 1 and 400 is spread as 175, 75, 125 and 25. Grey 200 gives 800, so the output
    // is 0 and 800 - 1024 = -224 is spread.
    int32_t v = m->current[i + 1] + 4 * m->grey[i];
    if (v < 512) {
      m->output[i] = 1;
    } else {
      m->output[i] = 0;
      v -= 1024;
    }
    if (ltr) {
      m->current[i + 2] += 7 * v / 16;
      m->next[i] += 3 * v / 16;
      m->next[i + 1] += 5 * v / 16;
      m->next[i + 2] += v / 16;
    } else {
      m->current[i] += 7 * v / 16;
      m->next[i + 2] += 3 * v / 16;
      m->next[i + 1] += 5 * v / 16;
      m->next[i] += v / 16;
    }
  };
  if (!m->direction)
    for (int32_t i = 0; i < w; i++) walk(i, true);
  else
    for (int32_t i = w - 1; i >= 0; i--) walk(i, false);
  std::swap(m->current, m->next);
  m->direction = !m->direction;
  for (int32_t i = 0; i < w; i++) {
    if (opacity && !opacity[i]) continue;
    int32_t bit = x + i;
    // The leftmost pixel is the high bit: bit 10 lies in byte 1 under mask 0x20.
    uint8_t maskBit = static_cast<uint8_t>(0x80 >> (bit & 7));
    if (m->output[i]) dest[bit >> 3] |= maskBit;
    else dest[bit >> 3] &= static_cast<uint8_t>(~maskBit);
  }
}

}  // namespace

// Rounds up to whole bytes, then to a multiple of four. Depth 24 and width 5 need 15 bytes and get
// 16. The product is formed in 64 bits, so it cannot overflow before the division.
uint32_t IMG_RowBytes(uint32_t depth, uint32_t width) {
  uint64_t bytes = (static_cast<uint64_t>(depth) * width + 7) / 8 + 3;
  return static_cast<uint32_t>(bytes & ~uint64_t{3});
}

IMG_ColorSpace* IMG_NewTrueColorSpace(const uint8_t layout[6], uint8_t pixelDepth) {
  IMG_ColorSpace* s = NewSpace();
  if (!s) return nullptr;
  s->type = IMG_TrueColor;
  memcpy(s->layout, layout, 6);
  s->pixelDepth = pixelDepth;
  return s;
}

// Takes over the map's arrays and frees the map structure itself, so the caller must not touch map
// after success. If no space can be made, the map still belongs to the caller.
IMG_ColorSpace* IMG_NewPseudoColorSpace(IMG_ColorMap* map, uint8_t indexBits, uint8_t pixelDepth) {
  IMG_ColorSpace* s = NewSpace();
  if (!s) return nullptr;
  s->type = IMG_PseudoColor;
  s->layout[0] = indexBits;
  s->pixelDepth = pixelDepth;
  if (map) {
    s->mapCount = map->count;
    s->mapEntries = map->entries;
    s->indexMap = map->indexMap;
    s->cubeTable = map->cubeTable;
    free(map);
  }
  return s;
}

IMG_ColorSpace* IMG_NewGreyColorSpace(uint8_t greyBits, uint8_t pixelDepth) {
  IMG_ColorSpace* s = NewSpace();
  if (!s) return nullptr;
  s->type = IMG_GreyScale;
  s->layout[0] = greyBits;
  s->pixelDepth = pixelDepth;
  // Counts of 31 bits and more are left at 0, since the shift would not fit an int.
  s->mapCount = greyBits < 31 ? (1 << greyBits) : 0;
  return s;
}

IMG_ColorSpace* IMG_HoldColorSpace(IMG_ColorSpace* space) {
  if (space) space->refCount++;
  return space;
}

// Gives back one reference; the last one frees the space with its map arrays and component tables.
// Null is accepted.
void IMG_DropColorSpace(IMG_ColorSpace* s) {
  if (!s || --s->refCount > 0) return;
  free(s->mapEntries);
  free(s->indexMap);
  free(s->cubeTable);
  if (s->tables) {
    free(s->tables->red);
    free(s->tables->green);
    free(s->tables->blue);
    free(s->tables);
  }
  free(s);
}

// Room for all 256 entries is made at once, so adding entries never reallocates.
IMG_ColorMap* IMG_NewColorMap() {
  auto* m = static_cast<IMG_ColorMap*>(calloc(1, sizeof(IMG_ColorMap)));
  if (!m) return nullptr;
  m->entries = static_cast<IMG_MapEntry*>(calloc(256, sizeof(IMG_MapEntry)));
  if (!m->entries) {
    free(m);
    return nullptr;
  }
  return m;
}

void IMG_FreeColorMap(IMG_ColorMap* m) {
  if (!m) return;
  free(m->entries);
  free(m->indexMap);
  free(m->cubeTable);
  free(m);
}

// Reads red, green and blue from colour[1] to colour[3] and returns the new index in colour[0].
// Gives 0 when the map is null or full.
int IMG_AddColorMapEntry(IMG_ColorMap* m, uint8_t colour[4]) {
  if (!m || m->count >= 256) return 0;
  IMG_MapEntry& e = m->entries[m->count];
  e.red = colour[1];
  e.green = colour[2];
  e.blue = colour[3];
  colour[0] = static_cast<uint8_t>(m->count);
  m->count++;
  return 1;
}

// Puts the reserved colours first and a colour cube after them, with a cubeTable that leads from
// 5-bit components to cube entries. At least 2 levels per component are needed, hence the minimum
// room of 8.
IMG_ColorMap* IMG_NewColorCube(const IMG_MapEntry* reserved, int32_t reservedCount, int32_t available) {
  int32_t room = available - reservedCount;
  if (reservedCount < 0 || room < 8) return nullptr;
  int i = 2;
  while ((i + 1) * (i + 1) * (i + 1) <= room) i++;
  int levels[3] = {i, i, i};  // red, green, blue
  // Tries one more level for blue, then green, then red, and stops at the first that does not fit.
  // With room 256 the cube root gives 6 each; blue goes to 7 (252 cells), while green at 7 would
  // need 294.
  for (int k = 2; k >= 0; k--) {
    int trial[3] = {levels[0], levels[1], levels[2]};
    trial[k]++;
    if (trial[0] * trial[1] * trial[2] > room) break;
    levels[k] = trial[k];
  }
  int a = levels[0], b = levels[1], cc = levels[2];
  // Indices are stored in bytes, so reserved colours and cube together may not pass 256.
  if (reservedCount + a * b * cc > 256) return nullptr;
  IMG_ColorMap* m = IMG_NewColorMap();
  if (!m) return nullptr;
  m->cubeTable = static_cast<uint8_t*>(malloc(32768));
  if (!m->cubeTable) {
    IMG_FreeColorMap(m);
    return nullptr;
  }
  bool seen[256] = {};
  // Maps 0..31 to the nearest of lv levels: with 6 levels, 3 gives 61 / 62 = 0 and 4 gives 71 / 62
  // = 1.
  auto level = [](int value, int lv) { return (31 + value * (2 * lv - 2)) / 62; };
  // The way back, from a level to 0..255 with rounding: level 1 of 6 gives 515 / 10 = 51.
  auto full = [](int lv, int levelsOf) { return (lv * 510 + levelsOf - 1) / (2 * levelsOf - 2); };
  for (int r = 0; r < 32; r++)
    for (int g = 0; g < 32; g++)
      for (int bl = 0; bl < 32; bl++) {
        int lr = level(r, a), lg = level(g, b), lb = level(bl, cc);
        int index = reservedCount + (lr * b + lg) * cc + lb;
        m->cubeTable[(r << 10) | (g << 5) | bl] = static_cast<uint8_t>(index);
        // Many cells share one index, so its colour is worked out at the first cell that reaches
        // it.
        if (!seen[index]) {
          seen[index] = true;
          m->entries[index].red = static_cast<uint8_t>(full(lr, a));
          m->entries[index].green = static_cast<uint8_t>(full(lg, b));
          m->entries[index].blue = static_cast<uint8_t>(full(lb, cc));
        }
      }
  for (int k = 0; k < reservedCount; k++) {
    m->entries[k].red = reserved[k].red;
    m->entries[k].green = reserved[k].green;
    m->entries[k].blue = reserved[k].blue;
  }
  m->count = reservedCount + a * b * cc;
  return m;
}

// A negative mapCount marks a map whose distinct colours are still to be counted;
// IMG_ChooseConverter does the count and stores a positive result.
void IMG_ResetColorStats(IMG_ImageContainer* c) {
  IMG_ColorSpace* src = c->source ? c->source->colorSpace : nullptr;
  if (src && src->mapCount > 0 && src->type == IMG_PseudoColor) src->mapCount = -src->mapCount;
}

namespace {
// Packs each entry into one integer, so that sorting and unique can count the different colours.
// Black, black, red and white give 3.
int32_t DistinctColours(IMG_ColorSpace* src) {
  int32_t n = src->mapCount < 0 ? -src->mapCount : src->mapCount;
  if (n > 256) n = 256;
  if (!src->mapEntries || n == 0) return 0;
  uint32_t packed[256];
  for (int32_t i = 0; i < n; i++) {
    const IMG_MapEntry& e = src->mapEntries[i];
    packed[i] = static_cast<uint32_t>(e.red) << 16 | e.green << 8 | e.blue;
  }
  std::sort(packed, packed + n);
  return static_cast<int32_t>(std::unique(packed, packed + n) - packed);
}
}  // namespace

// Picks the row converter from the source and display spaces and settles the dither mode. False
// means that memory ran out; true with a null converter means that no converter fits the pair.
bool IMG_ChooseConverter(IMG_ImageContainer* c) {
  c->ditherMode = c->displayGroup ? c->displayGroup->ditherMode : 0;
  c->converter = nullptr;
  IMG_ColorSpace* src = c->source->colorSpace;
  IMG_ColorSpace* dst = c->image->colorSpace;
  if (!src || !dst) return true;
  if (src->type == IMG_PseudoColor && src->mapCount < 0) src->mapCount = DistinctColours(src);
  bool anySource = src->type == IMG_TrueColor || src->type == IMG_PseudoColor || src->type == IMG_GreyScale;
  if (!anySource) return true;
  if (dst->type == IMG_TrueColor) {
    switch (dst->pixelDepth) {
      case 8:
        if (!EnsureTables(dst)) return false;
        c->converter = TableSum<uint8_t>;
        break;
      case 16:
        if (!EnsureTables(dst)) return false;
        c->converter = TableSum<uint16_t>;
        break;
      case 24: c->converter = ByteSwap; break;
      case 32: {
        static const uint8_t kPacked[6] = {8, 16, 8, 8, 8, 0};
        if (memcmp(dst->layout, kPacked, 6) == 0) {
          c->converter = Pack32;
          break;
        }
        if (!EnsureTables(dst)) return false;
        c->converter = TableSum<uint32_t>;
        break;
      }
      default: break;
    }
    return true;
  }
  if (dst->type == IMG_GreyScale) {
    if (dst->pixelDepth == 1) {
      c->converter = MonoDiffusion;
      c->ditherMode = 1;
    } else if (dst->pixelDepth == 8) {
      c->converter = GreyLevel;
    }
    return true;
  }
  if (dst->type != IMG_PseudoColor) return true;
  // Made here so that a failure is reported now; MappedDiffusion can only return without drawing.
  if (!ClampTable()) return false;
  if (src->type == IMG_TrueColor) {
    c->ditherMode = 1;
    c->converter = MappedDiffusion;
    return true;
  }
  int32_t mode = c->ditherMode;
  // Mode 2 decides by colour count. With 252 display colours, 16 source colours take the closest
  // match and 17 are dithered; with 16 display colours, 9 are already dithered.
  if (mode == 2) {
    int32_t distinct = src->mapCount;
    mode = (distinct > 16 || distinct > dst->mapCount / 2) ? 1 : 0;
  }
  c->ditherMode = mode;
  if (mode == 0) c->converter = ClosestColour;
  else if (mode == 1) c->converter = MappedDiffusion;
  return true;
}

// Makes one zeroed error row per component with a spare slot at each end, sized by the current
// image width. Does nothing if the state exists, so it must be freed before the image grows wider.
bool img_AllocDither(IMG_ImageContainer* c) {
  if (c->dither) return true;
  auto* d = static_cast<IMG_DitherState*>(calloc(1, sizeof(IMG_DitherState)));
  if (!d) return false;
  for (auto& e : d->errors) {
    e = static_cast<int32_t*>(calloc(c->image->width + 2, sizeof(int32_t)));
    if (!e) {
      for (auto& f : d->errors) free(f);
      free(d);
      return false;
    }
  }
  c->dither = d;
  return true;
}

// The pointers are cleared, so a second call does nothing and the next use starts with fresh
// errors.
void img_FreeDither(IMG_ImageContainer* c) {
  if (c->dither) {
    for (auto& e : c->dither->errors) free(e);
    free(c->dither);
    c->dither = nullptr;
  }
  if (c->monoDither) {
    free(c->monoDither->current);
    free(c->monoDither->next);
    free(c->monoDither->grey);
    free(c->monoDither->output);
    free(c->monoDither);
    c->monoDither = nullptr;
  }
}
