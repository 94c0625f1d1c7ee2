// JPEG glue over libjpeg's suspending mode: each write is offered in place,
// only the bytes libjpeg leaves unread are kept. Sequential files are drawn
// as rows decode; progressive files decode in buffered-image mode and a timer
// shows the best image so far until the end of the file brings a final pass.
//
// libjpeg reports errors by a long jump: every call into it runs in a plain
// function below that sets the jump point and holds no C++ object.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "image/imgint.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace {

// Drives libjpeg as a push decoder for one image container. img_JPEGStart hangs a Jpeg on the
// container and installs Write, Complete and FreeGlue. Write lays kept and new bytes before
// libjpeg, RunMachine goes as far as they allow, and KeepUnread saves the rest. The state number
// survives between calls: 0 header, 1 start, 2 gather a multi-scan file, 3 draw a single-scan
// file, 4 last pass, 5 finish, 6 ignore further data. Tick draws only in state 2 and shares the
// pass counters with RunMachine.
constexpr size_t kBacktrackLimit = 65535;

// pub must stay the first member: ErrorExit casts libjpeg's jpeg_error_mgr pointer back to this
// struct. Source relies on the same layout.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int status;
};

struct Source {
  jpeg_source_mgr pub;
  uint8_t* keep;  // unread bytes kept across writes
  size_t keepLen, keepCap;
  // Bytes still to be dropped from coming writes, when a skip ran past the end of the buffer.
  size_t skip;
};

struct Jpeg {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Source src;
  int state;
  // passStarted equals passDone, or is one more while a pass is open.
  int passStarted, passDone;
  int rowsPerTick;
  uint32_t timer;
  JSAMPARRAY row;
  uint8_t* rgb;
  bool created;
  bool direct;  // rows come as B, G, R, pad straight into the pixmap
  IMG_ImageContainer* c;
};

Jpeg* J(IMG_ImageContainer* c) { return static_cast<Jpeg*>(c->decoderState); }

// libjpeg requires that this does not return. The jump lands in whichever of Create, RunMachine or
// TickBody set the jump point last, and status tells it why.
void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->status = err->pub.msg_code == JERR_OUT_OF_MEMORY ? IMG_OUT_OF_MEMORY : IMG_BAD_DATA;
  longjmp(err->jump, 1);
}

void Quiet(j_common_ptr) {}
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}
// FALSE tells libjpeg to suspend instead of waiting for data; the next Write supplies a new
// buffer.
boolean FillInput(j_decompress_ptr) { return FALSE; }

// With 300 bytes buffered, a skip of 1000 uses up the 300 and leaves skip at 700. Write then drops
// the first 700 bytes that arrive, over several calls if need be.
void SkipInput(j_decompress_ptr cinfo, long n) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  if (n <= 0) return;
  if (static_cast<size_t>(n) > src->pub.bytes_in_buffer) {
    src->skip += static_cast<size_t>(n) - src->pub.bytes_in_buffer;
    src->pub.next_input_byte += src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
  } else {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= static_cast<size_t>(n);
  }
}

// The whole COM segment must be present: otherwise suspend and come back.
boolean ReadComment(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  auto* j = static_cast<Jpeg*>(cinfo->client_data);
  if (src->pub.bytes_in_buffer < 2) return FALSE;
  const uint8_t* p = src->pub.next_input_byte;
  // The big-endian length counts its own two bytes, so the text is length - 2 bytes and anything
  // below 2 is an error. ERREXIT jumps away, which is harmless here because nothing has been
  // allocated yet.
  size_t length = static_cast<size_t>(p[0]) << 8 | p[1];
  if (length < 2) ERREXIT(cinfo, JERR_BAD_LENGTH);
  if (src->pub.bytes_in_buffer < length) return FALSE;
  IMG_ImageContainer* c = j->c;
  size_t n = length - 2;
  char* text = static_cast<char*>(malloc(n + 1));
  if (text) {
    size_t out = 0;
    bool afterCR = false;
    for (size_t i = 0; i < n; i++) {
      uint8_t ch = p[2 + i];
      // CR and CR LF both become one newline: "a\r\nb\r" is stored as "a\nb\n". Each input byte
      // writes at most one output byte, so n + 1 is enough room.
      if (ch == '\r') {
        text[out++] = '\n';
        afterCR = true;
        continue;
      }
      if (ch == '\n' && afterCR) {
        afterCR = false;
        continue;
      }
      afterCR = false;
      // Zero bytes are kept, so commentLength, not the terminator, gives the text's true length.
      if (ch == '\n' || ch == '\t' || ch == 0 || (ch >= 0x20 && ch != 0x7F)) text[out++] = static_cast<char>(ch);
    }
    text[out] = 0;
    free(c->comment);
    c->comment = text;
    c->commentLength = static_cast<int32_t>(out);
  }
  // The segment is consumed even when malloc failed: the comment is lost but decoding goes on.
  src->pub.next_input_byte += length;
  src->pub.bytes_in_buffer -= length;
  return TRUE;
}

void FreeGlue(IMG_ImageContainer* c) {
  Jpeg* j = J(c);
  if (!j) return;
  // The timer's closure is the container, so it goes before the state it would use. Destroying the
  // decompressor also frees the row buffer, which came from libjpeg's pool.
  if (j->timer) FE_TimerRemove(j->timer);
  if (j->created) jpeg_destroy_decompress(&j->cinfo);
  free(j->src.keep);
  free(j->rgb);
  free(j);
  c->decoderState = nullptr;
}

bool PassInProgress(Jpeg* j) { return j->passStarted == j->passDone + 1; }

// Emits up to `limit` rows (-1 all); false when libjpeg suspended.
bool OutputRows(Jpeg* j, int limit) {
  jpeg_decompress_struct* ci = &j->cinfo;
  // A limit of -1 is never counted down, so it never reaches 0 and the loop runs to the last row.
  while (ci->output_scanline < ci->output_height && limit != 0) {
    const int pass = j->state == 4 ? -1 : j->passDone + 1;
    int32_t w = static_cast<int32_t>(ci->output_width);
    if (j->direct) {
      const int32_t y = static_cast<int32_t>(ci->output_scanline);
      if (uint8_t* row = img_BeginPlain32Row(j->c, y)) {
        JSAMPROW rows[1] = {row};
        const bool read = jpeg_read_scanlines(ci, rows, 1) == 1;
        img_EndPlain32Row(j->c, read ? y : -1, pass);
        if (!read) return false;
        if (limit > 0) limit--;
        continue;
      }
      // The pixmap changed under the decoder: the row goes the usual way.
      if (jpeg_read_scanlines(ci, j->row, 1) != 1) return false;
      uint8_t* bgrx = j->row[0];
      // Packs 4-byte pixels into 3 within the same buffer. Pixel 1 is read from bytes 4 to 6 and
      // written to 3 to 5, so going forward never overwrites an unread pixel; the locals cover the
      // overlap inside one pixel.
      for (int32_t i = 0; i < w; i++) {
        const uint8_t b = bgrx[4 * i], g = bgrx[4 * i + 1], r = bgrx[4 * i + 2];
        bgrx[3 * i] = r, bgrx[3 * i + 1] = g, bgrx[3 * i + 2] = b;
      }
      // jpeg_read_scanlines has already advanced output_scanline, hence the - 1.
      IMG_EmitRows(j->c, nullptr, bgrx, 0, w, static_cast<int32_t>(ci->output_scanline) - 1, 1, false, pass);
      if (limit > 0) limit--;
      continue;
    }
    if (jpeg_read_scanlines(ci, j->row, 1) != 1) return false;
    uint8_t* rgb = j->row[0];
    if (ci->output_components == 1) {
      for (int32_t i = 0; i < w; i++) j->rgb[3 * i] = j->rgb[3 * i + 1] = j->rgb[3 * i + 2] = rgb[i];
      rgb = j->rgb;
    }
    IMG_EmitRows(j->c, nullptr, rgb, 0, w, static_cast<int32_t>(ci->output_scanline) - 1, 1, false, pass);
    if (limit > 0) limit--;
  }
  return true;
}

void Tick(void* closure);

void Arm(Jpeg* j) { j->timer = FE_TimerAdd(Tick, j->c, j->cinfo.input_scan_number == 1 ? 100 : 200); }

// The header step: size, converter and decoding parameters.
int Header(Jpeg* j) {
  IMG_ImageContainer* c = j->c;
  jpeg_decompress_struct* ci = &j->cinfo;
  c->source->width = ci->image_width;
  c->source->height = ci->image_height;
  int status = IMG_SetImageSize(c);
  if (status < 0) return status;
  if (!IMG_ChooseConverter(c)) return IMG_OUT_OF_MEMORY;
  // About 50000 pixmap bytes a tick: a row of 2560 bytes gives 19 rows. The minimum of 1 matters,
  // since a limit of 0 would draw nothing and the pass would never advance.
  j->rowsPerTick = static_cast<int>(50000 / (c->image->rowBytes ? c->image->rowBytes : 1));
  if (j->rowsPerTick < 1) j->rowsPerTick = 1;
  ci->dct_method = JDCT_IFAST;
  ci->do_fancy_upsampling = FALSE;
  ci->do_block_smoothing = TRUE;
  ci->quantize_colors = FALSE;
  // Colour into a plain 32-bit pixmap of the image's size: libjpeg writes
  // the pixmap's rows itself, and no row is written twice.
  j->direct = false;
  if (ci->jpeg_color_space == JCS_GRAYSCALE) {
    ci->out_color_space = JCS_GRAYSCALE;
  } else if (ci->jpeg_color_space == JCS_YCbCr || ci->jpeg_color_space == JCS_RGB) {
    j->direct = img_TakesPlain32Rows(c);
    ci->out_color_space = j->direct ? JCS_EXT_BGRX : JCS_RGB;
  } else {
    return IMG_BAD_DATA;
  }
  ci->buffered_image = jpeg_has_multiple_scans(ci);
  // Needs the output colour space chosen above, since it works out output_components from it.
  jpeg_calc_output_dimensions(ci);
  if (j->direct ? ci->output_components != 4 : ci->output_components != 1 && ci->output_components != 3)
    return IMG_BAD_DATA;
  j->row = (*ci->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(ci), JPOOL_IMAGE,
                                    ci->output_width * ci->output_components, 1);
  if (ci->output_components == 1) {
    j->rgb = static_cast<uint8_t*>(malloc(3 * static_cast<size_t>(ci->output_width)));
    if (!j->rgb) return IMG_OUT_OF_MEMORY;
  }
  return 0;
}

// The state machine; 0 when it suspends or finishes, else a status.
int RunMachine(Jpeg* j) {
  jpeg_decompress_struct* ci = &j->cinfo;
  // Every libjpeg error raised below returns here. Progress lives in j rather than in locals, so a
  // suspended step is simply entered again on the next Write.
  if (setjmp(j->err.jump)) return j->err.status;
  for (;;) {
    switch (j->state) {
      case 0: {
        if (jpeg_read_header(ci, TRUE) == JPEG_SUSPENDED) return 0;
        int status = Header(j);
        if (status < 0) return status;
        j->state = 1;
        break;
      }
      case 1:
        if (!jpeg_start_decompress(ci)) return 0;
        j->state = ci->buffered_image ? 2 : 3;
        break;
      case 2: {
        // Arms only when no timer is pending, so repeated writes don't stack timers. This also
        // restarts the display after a tick that suspended.
        if (!j->timer) Arm(j);
        int rc;
        do {
          rc = jpeg_consume_input(ci);
        } while (rc != JPEG_SUSPENDED && rc != JPEG_REACHED_EOI);
        if (rc == JPEG_SUSPENDED) return 0;
        j->state = 4;
        break;
      }
      case 3:
        if (!OutputRows(j, -1)) return 0;
        if (ci->output_scanline >= ci->output_height) j->state = 5;
        break;
      case 4:
        // A pass already showing the last scan is just completed. Otherwise, with output at scan 4
        // and input at 6, the open pass is ended early and a new one started on scan 6. Counting
        // each step at once keeps a re-entry after suspension from repeating it.
        if (!(PassInProgress(j) && ci->output_scan_number == ci->input_scan_number)) {
          if (PassInProgress(j)) {
            if (!jpeg_finish_output(ci)) return 0;
            j->passDone++;
          }
          if (!jpeg_start_output(ci, ci->input_scan_number)) return 0;
          j->passStarted++;
        }
        if (!OutputRows(j, -1)) return 0;
        if (!jpeg_finish_output(ci)) return 0;
        j->passDone++;
        j->state = 5;
        break;
      case 5:
        if (!jpeg_finish_decompress(ci)) return 0;
        if (j->timer) FE_TimerRemove(j->timer);
        j->timer = 0;
        j->state = 6;
        break;
      default: return 0;
    }
  }
}

// One refinement step of the progressive display; true to re-arm.
int TickBody(Jpeg* j) {
  jpeg_decompress_struct* ci = &j->cinfo;
  // A tick runs outside RunMachine, whose jump point belongs to a frame that has returned, so it
  // needs its own.
  if (setjmp(j->err.jump)) return -1;
  if (!PassInProgress(j)) {
    if (!jpeg_start_output(ci, ci->input_scan_number)) return 1;
    j->passStarted++;
  }
  // Out of data: 0 leaves the timer off until the next Write arms it.
  if (!OutputRows(j, j->rowsPerTick)) return 0;
  // If finishing suspends, passDone stays as it is and the next tick, with no rows left to draw,
  // tries again.
  if (ci->output_scanline >= ci->output_height && jpeg_finish_output(ci)) j->passDone++;
  return 1;
}

// Keeps what libjpeg left unread after a write.
bool KeepUnread(Jpeg* j) {
  Source* s = &j->src;
  size_t left = s->pub.bytes_in_buffer;
  const uint8_t* from = s->pub.next_input_byte;
  if (left == 0) {
    s->keepLen = 0;
    s->pub.next_input_byte = s->keep;
    return true;
  }
  // Unread bytes already in keep may overlap their destination, hence memmove. Otherwise they lie
  // in the caller's buffer and are copied out, with the capacity rounded up to a multiple of 16:
  // 20 bytes get 32.
  if (from >= s->keep && from < s->keep + s->keepCap) {
    memmove(s->keep, from, left);
  } else {
    if (left > s->keepCap) {
      size_t cap = (left + 15) & ~size_t{15};
      auto* grown = static_cast<uint8_t*>(realloc(s->keep, cap));
      if (!grown) return false;
      s->keep = grown;
      s->keepCap = cap;
    }
    memcpy(s->keep, from, left);
  }
  s->keepLen = left;
  s->pub.next_input_byte = s->keep;
  return true;
}

void Tick(void* closure) {
  auto* c = static_cast<IMG_ImageContainer*>(closure);
  Jpeg* j = J(c);
  if (!j) return;
  // This timer has fired; clearing its id keeps FreeGlue from removing it and lets state 2 arm
  // another.
  j->timer = 0;
  if (j->state != 2) return;
  int rearm = TickBody(j);
  if (rearm < 0) {
    // A tick has no caller to give a status to, so decoding just stops: later writes return 0 and
    // the rows already shown stay.
    j->state = 6;
    return;
  }
  if (rearm) Arm(j);
}

int Write(IMG_ImageContainer* c, const uint8_t* bytes, int32_t length) {
  Jpeg* j = J(c);
  if (!j) return IMG_BAD_DATA;
  if (j->state == 6) return 0;
  Source* s = &j->src;
  size_t n = static_cast<size_t>(length);
  if (s->skip) {
    size_t drop = s->skip < n ? s->skip : n;
    s->skip -= drop;
    bytes += drop;
    n -= drop;
  }
  // libjpeg needs one contiguous buffer, so new bytes are joined to the kept ones; with nothing
  // kept they are read in place.
  if (s->keepLen) {
    if (s->keepLen + n > s->keepCap) {
      size_t cap = (s->keepLen + n + 15) & ~size_t{15};
      auto* grown = static_cast<uint8_t*>(realloc(s->keep, cap));
      if (!grown) {
        FreeGlue(c);
        return IMG_OUT_OF_MEMORY;
      }
      s->keep = grown;
      s->keepCap = cap;
    }
    memcpy(s->keep + s->keepLen, bytes, n);
    s->keepLen += n;
    s->pub.next_input_byte = s->keep;
    s->pub.bytes_in_buffer = s->keepLen;
  } else {
    s->pub.next_input_byte = bytes;
    s->pub.bytes_in_buffer = n;
  }
  int status = RunMachine(j);
  if (status < 0 || !KeepUnread(j)) {
    FreeGlue(c);
    return status < 0 ? status : IMG_OUT_OF_MEMORY;
  }
  // A marker segment's length is a 16-bit number, so one still waiting for its end fits within the
  // limit. More unread data than that is treated as bad.
  if (s->keepLen > kBacktrackLimit) {
    FreeGlue(c);
    return IMG_BAD_DATA;
  }
  return 0;
}

void Complete(IMG_ImageContainer* c) {
  // Also stops the timer, so no tick can draw after observers hear of the end.
  FreeGlue(c);
  img_StillImageComplete(c);
}

int Create(Jpeg* j) {
  if (setjmp(j->err.jump)) return j->err.status;
  jpeg_create_decompress(&j->cinfo);
  j->created = true;
  jpeg_set_marker_processor(&j->cinfo, JPEG_COM, ReadComment);
  return 0;
}

}  // namespace

int img_JPEGStart(IMG_ImageContainer* c) {
  auto* j = static_cast<Jpeg*>(calloc(1, sizeof(Jpeg)));
  if (!j) return IMG_OUT_OF_MEMORY;
  j->c = c;
  // Must precede Create, which may already raise an error. jpeg_create_decompress keeps err and
  // client_data but zeroes the rest of cinfo, so the source is attached only afterwards.
  j->cinfo.err = jpeg_std_error(&j->err.pub);
  j->cinfo.client_data = j;
  j->err.pub.error_exit = ErrorExit;
  j->err.pub.output_message = Quiet;
  c->decoderState = j;
  if (Create(j) < 0) {
    FreeGlue(c);
    return IMG_OUT_OF_MEMORY;
  }
  j->src.pub.init_source = InitSource;
  j->src.pub.fill_input_buffer = FillInput;
  j->src.pub.skip_input_data = SkipInput;
  j->src.pub.resync_to_restart = jpeg_resync_to_restart;
  j->src.pub.term_source = TermSource;
  j->cinfo.src = &j->src.pub;
  // Bits and shift for red, green and blue: 0x12, 0x34, 0x56 pack as 0x123456. Grey files use it
  // too, because OutputRows expands them to three equal components.
  static const uint8_t kLayout[6] = {8, 16, 8, 8, 8, 0};
  IMG_ColorSpace* src = c->source->colorSpace;
  src->type = IMG_TrueColor;
  memcpy(src->layout, kLayout, 6);
  src->pixelDepth = 24;
  c->write = Write;
  c->complete = Complete;
  c->abort = FreeGlue;
  c->writeReady = nullptr;
  return 0;
}
