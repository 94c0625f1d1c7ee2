// PNG glue over libpng's progressive reader: 8-bit RGB rows, a full copy of
// the image so interlaced passes combine, alpha dropped, bKGD composited.
//
// libpng reports errors by a long jump: the calls into it run in plain
// functions that set the jump point and hold no C++ object.
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "image/imgint.h"

namespace {

// Decodes a PNG as its bytes arrive and hands each finished row to the image library as 24-bit
// RGB. img_PNGStart creates the decoder state, hangs it on the container and installs the write,
// complete and abort handlers. Each Write feeds libpng, which calls back into Header once the
// image information is known and then into Row, which depends on the buffers that Header
// allocated. A libpng error jumps back into Process; Write then frees the state, so a later write
// finds none and returns IMG_BAD_DATA.
struct Png {
  int state;  // 0 decoding, 1 no memory in the header, 2 failed
  png_structp png;
  png_infop info;
  uint32_t height;
  uint32_t kept;  // row buffers: all rows, or one
  uint8_t** rows;
  size_t rowBytes;
  int channels;
  uint8_t* rgb;
  IMG_ImageContainer* c;
};

Png* P(IMG_ImageContainer* c) { return static_cast<Png*>(c->decoderState); }

// libpng requires that an error handler never returns. The jump lands at the point armed last, in
// Create or in Process.
void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warning(png_structp, png_const_charp) {}

void Header(png_structp png, png_infop info) {
  auto* p = static_cast<Png*>(png_get_progressive_ptr(png));
  IMG_ImageContainer* c = p->c;
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Checked before any row is allocated.
  if (width == 0 || height == 0 || width > IMG_MAX_DIMENSION || height > IMG_MAX_DIMENSION) {
    p->state = 2;
    png_error(png, "image too large");
  }
  // The transformations together reduce palette, gray and 16-bit files to one byte per channel, so
  // that Row has to handle only RGB, or RGB plus alpha.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_set_packing(png);
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background) && background)
    png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  // Row size and channel count must be read after this update; before it they still describe the
  // format stored in the file.
  png_read_update_info(png, info);
  p->rowBytes = png_get_rowbytes(png, info);
  p->channels = png_get_channels(png, info);
  // Only interlaced passes need the rows kept; others share one buffer.
  bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  p->kept = interlaced ? height : 1;
  // Zeroed pointers let FreeGlue walk the whole array even if a row allocation below fails
  // halfway.
  p->rows = static_cast<uint8_t**>(calloc(p->kept, sizeof(uint8_t*)));
  p->height = p->rows ? height : 0;
  p->rgb = static_cast<uint8_t*>(malloc(3 * static_cast<size_t>(width) + 3));
  bool ok = p->rows && p->rgb;
  for (png_uint_32 r = 0; ok && r < p->kept; r++) {
    p->rows[r] = static_cast<uint8_t*>(calloc(1, p->rowBytes));
    ok = p->rows[r] != nullptr;
  }
  if (!ok) {
    p->state = 2;
    png_error(png, "no memory");
  }
  c->source->width = width;
  c->source->height = height;
  static const uint8_t kLayout[6] = {8, 16, 8, 8, 8, 0};
  IMG_ColorSpace* src = c->source->colorSpace;
  src->type = IMG_TrueColor;
  memcpy(src->layout, kLayout, 6);
  src->pixelDepth = 24;
  int status = IMG_SetImageSize(c);
  if (status == 0 && !IMG_ChooseConverter(c)) status = IMG_OUT_OF_MEMORY;
  if (status < 0) {
    p->state = status == IMG_OUT_OF_MEMORY ? 1 : 2;
    png_error(png, "size");
  }
}

void Row(png_structp png, png_bytep newRow, png_uint_32 rowNumber, int) {
  auto* p = static_cast<Png*>(png_get_progressive_ptr(png));
  if (p->state != 0 || rowNumber >= p->height) return;
  uint8_t* kept = p->rows[p->kept == 1 ? 0 : rowNumber];
  // For interlaced images libpng passes a null row when a pass brings nothing new for it; the
  // combine then leaves the kept row as it was.
  png_progressive_combine_row(png, kept, newRow);
  uint32_t width = p->c->source->width;
  const uint8_t* from = kept;
  if (p->channels == 3) {
    memcpy(p->rgb, from, 3 * static_cast<size_t>(width));
  } else if (p->channels == 4) {
    // Copies three of every four bytes: pixel 2 is read at offset 8 and written at offset 6.
    for (uint32_t i = 0; i < width; i++) memcpy(p->rgb + 3 * i, from + 4 * i, 3);
  } else {
    p->state = 2;
    png_error(png, "channels");
  }
  IMG_EmitRows(p->c, nullptr, p->rgb, 0, static_cast<int32_t>(width), static_cast<int32_t>(rowNumber), 1, true, 0);
}

void End(png_structp, png_infop) {}

void FreeGlue(IMG_ImageContainer* c) {
  Png* p = P(c);
  // A failed write, an abort and the completion all end here, so the state may already be gone.
  if (!p) return;
  png_destroy_read_struct(&p->png, p->info ? &p->info : nullptr, nullptr);
  for (uint32_t r = 0; p->rows && r < p->kept; r++) free(p->rows[r]);
  free(p->rows);
  free(p->rgb);
  free(p);
  c->decoderState = nullptr;
}

int Process(Png* p, const uint8_t* bytes, int32_t length) {
  // The jump point is armed again on each call, because it is valid only while the function that
  // set it is still running.
  if (setjmp(png_jmpbuf(p->png))) return IMG_BAD_DATA;
  png_process_data(p->png, p->info, const_cast<uint8_t*>(bytes), static_cast<size_t>(length));
  return 0;
}

int Write(IMG_ImageContainer* c, const uint8_t* bytes, int32_t length) {
  Png* p = P(c);
  if (!p || p->state != 0) return IMG_BAD_DATA;
  if (Process(p, bytes, length) < 0) {
    FreeGlue(c);
    return IMG_BAD_DATA;
  }
  return 0;
}

void Complete(IMG_ImageContainer* c) {
  FreeGlue(c);
  img_StillImageComplete(c);
}

int Create(Png* p) {
  p->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, p, Error, Warning);
  if (!p->png) return IMG_OUT_OF_MEMORY;
  if (setjmp(png_jmpbuf(p->png))) return IMG_OUT_OF_MEMORY;
  p->info = png_create_info_struct(p->png);
  if (!p->info) return IMG_OUT_OF_MEMORY;
  png_set_user_limits(p->png, IMG_MAX_DIMENSION, IMG_MAX_DIMENSION);
  png_set_progressive_read_fn(p->png, p, Header, Row, End);
  return 0;
}

}  // namespace

int img_PNGStart(IMG_ImageContainer* c) {
  auto* p = static_cast<Png*>(calloc(1, sizeof(Png)));
  if (!p) return IMG_OUT_OF_MEMORY;
  p->c = c;
  // Attached before Create runs, so that FreeGlue can find and release a half-built state.
  c->decoderState = p;
  if (Create(p) < 0) {
    FreeGlue(c);
    return IMG_OUT_OF_MEMORY;
  }
  c->write = Write;
  c->complete = Complete;
  c->abort = FreeGlue;
  c->writeReady = nullptr;
  return 0;
}
