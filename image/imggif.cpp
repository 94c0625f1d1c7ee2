// GIF decoder: a restartable machine over arbitrary slices of a GIF87a or
// GIF89a stream, with LZW decoding, interlace replication, transparency,
// frame disposal, frame delays and the looping extension.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/imgint.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace {

// Each state waits for Gif::need bytes, which Step consumes before it sets the next state and
// count. The header and screen lead to kBlock, the hub between extensions and images. An extension
// alternates kExtData and kSubSize until a zero size; an image goes through its descriptor, an
// optional table and kLzwStart, then alternates kDataSize and kData. kDone and kError stop Run.
enum State {
  kHeader,
  kScreen,
  kGlobalTable,
  kBlock,
  kExtLabel,
  kExtData,
  kSubSize,
  kImageDesc,
  kLocalTable,
  kLzwStart,
  kDataSize,
  kData,
  kDone,
  kError
};

// Says how kExtData treats the sub-blocks of the current extension. kAppId turns into kLoop when
// the identifier is known, otherwise into kSkip.
enum ExtMode { kSkip, kGraphicControl, kComment, kAppId, kLoop };

// Number of held bytes at which WriteReady starts to refuse more, unless the stream asked for a
// larger buffer.
constexpr int32_t kHoldLimit = 60000;

// Decoder state, owned by the container through decoderState and freed by FreeGif. Most of it
// outlives a frame; kLzwStart sets the row and LZW fields anew for each image.
struct Gif {
  IMG_ImageContainer* c;
  int state;
  // Exact number of bytes the current state consumes; Run does not call Step with fewer.
  int32_t need;
  // Bytes received but not yet consumed, because a state lacks input, a frame delay is running or
  // a buffer is being filled.
  uint8_t* hold;
  int32_t holdLen, holdCap;
  int version;
  int32_t screenW, screenH;
  IMG_MapEntry* globalTable;
  int32_t globalSize;
  IMG_MapEntry* localTable;
  int32_t localSize;
  int32_t tableSize;  // entries of the table being read
  bool readingLocal;
  const IMG_MapEntry* installed;  // table last made the source map
  int32_t left, top, width, height;
  bool interlaced;
  // pass runs from 1 to 4 for interlaced images and is 0 otherwise. rowsLeft, not row, decides
  // when the image is complete.
  int32_t pass, row, rowsLeft;
  bool transparent, hadTransparent;
  int32_t transparentIndex, disposal, delay;
  // Rectangle and disposal of the frame before, needed when the next frame starts.
  int32_t prevDisposal, prevLeft, prevTop, prevWidth, prevHeight;
  bool replicate;
  // Counts finished images, whereas imageSeen is already set at the first image descriptor.
  int32_t frames;
  bool imageSeen;
  // LZW
  int32_t codeSize0, codeSize, codeMask, clearCode, nextFree, prevCode, firstChar;
  uint32_t bitBuffer;
  int32_t bitCount;
  // The string of a code is the string of prefix[code] followed by the byte suffix[code]; codes
  // below clearCode stand for themselves.
  uint16_t* prefix;
  uint8_t* suffix;
  uint8_t* stack;
  bool frameDone;
  uint8_t* indexRow;
  uint8_t* rgbRow;
  int32_t rowCapacity;
  int32_t rowPos;
  int32_t extMode;
  int32_t bufferSize;
  int32_t collecting;  // bytes to gather before the machine goes on
  uint32_t delayTimer;
  bool paused;
  // Set when the stream ends during a frame delay; DelayFired then does the finishing.
  bool endRequested;
};

Gif* G(IMG_ImageContainer* c) { return static_cast<Gif*>(c->decoderState); }

// The timer goes first, since it would otherwise fire for a decoder that is gone. Clearing
// decoderState lets later calls see that there is none.
void FreeGif(IMG_ImageContainer* c) {
  Gif* g = G(c);
  if (!g) return;
  if (g->delayTimer) FE_TimerRemove(g->delayTimer);
  free(g->hold);
  free(g->globalTable);
  free(g->localTable);
  free(g->prefix);
  free(g->suffix);
  free(g->stack);
  free(g->indexRow);
  free(g->rgbRow);
  free(g);
  c->decoderState = nullptr;
}

// Grows the index and RGB rows together. rowCapacity changes last, so after a failure halfway it
// still describes a size that both rows have.
bool EnsureRows(Gif* g, int32_t width) {
  if (width <= g->rowCapacity) return true;
  auto* index = static_cast<uint8_t*>(realloc(g->indexRow, width));
  if (!index) return false;
  g->indexRow = index;
  auto* rgb = static_cast<uint8_t*>(realloc(g->rgbRow, 3 * static_cast<size_t>(width)));
  if (!rgb) return false;
  g->rgbRow = rgb;
  g->rowCapacity = width;
  return true;
}

void ReadTable(IMG_MapEntry* table, const uint8_t* p, int32_t size) {
  for (int32_t i = 0; i < size; i++) {
    table[i].red = p[3 * i];
    table[i].green = p[3 * i + 1];
    table[i].blue = p[3 * i + 2];
  }
}

// Copies the table into the source colour space, negated count.
bool InstallTable(Gif* g, const IMG_MapEntry* table, int32_t size) {
  IMG_ColorSpace* src = g->c->source->colorSpace;
  if (!src->mapEntries) {
    src->mapEntries = static_cast<IMG_MapEntry*>(calloc(256, sizeof(IMG_MapEntry)));
    if (!src->mapEntries) return false;
  }
  memcpy(src->mapEntries, table, sizeof(IMG_MapEntry) * std::min<int32_t>(size, 256));
  // The negative count makes IMG_ChooseConverter count the distinct colours of the new table.
  src->mapCount = -size;
  // Remembering the pointer lets kLzwStart skip the copy when the next image uses the same table.
  g->installed = table;
  return true;
}

void SetSourceTransparent(Gif* g, int32_t index) {
  IMG_ImageContainer* c = g->c;
  IMG_SetTransparentFromBackground(c);
  if (!c->source->transparentPixel) {
    c->source->transparentPixel = static_cast<IMG_Pixel*>(calloc(1, sizeof(IMG_Pixel)));
    if (!c->source->transparentPixel) return;
  }
  if (c->image->transparentPixel) *c->source->transparentPixel = *c->image->transparentPixel;
  // Set after the copy above, which would otherwise overwrite the index with that of the image's
  // pixel.
  c->source->transparentPixel->index = static_cast<uint8_t>(index);
}

// Sends the finished index row to the image, then moves row on to the next line the stream will
// deliver, which for interlaced images may lie in a later pass.
void OutputRow(Gif* g) {
  IMG_ImageContainer* c = g->c;
  int32_t first = g->row, last = g->row;
  if (g->replicate && g->interlaced) {
    // Early passes paint the gaps around their rows. In pass 1, row 8 covers 5 to 12; in pass 2,
    // row 4 covers 3 to 6. When no more than kRemain rows are left below, the block reaches to the
    // bottom: at height 16, row 8 of pass 1 covers 5 to 15.
    static const int kAbove[] = {0, 3, 1, 0, 0}, kBelow[] = {0, 4, 2, 1, 0}, kRemain[] = {0, 3, 1, 0, -1};
    if (g->pass >= 1 && g->pass <= 4) {
      first = g->row - kAbove[g->pass];
      last = g->row + kBelow[g->pass];
      if (g->height - 1 - last <= kRemain[g->pass]) last = g->height - 1;
    }
    first = std::max(first, 0);
    last = std::min(last, g->height - 1);
  }
  // Rows and columns outside the screen are decoded but not drawn; the row still counts below.
  if (g->top + g->row < g->screenH && g->left < g->screenW) {
    int32_t n = std::min(g->width, g->screenW - g->left);
    IMG_EmitRows(c, g->indexRow, g->rgbRow, g->left, n, g->top + first, last - first + 1, g->frames > 0,
                 g->interlaced ? g->pass : 0);
  }
  if (!g->interlaced) {
    g->row++;
  } else {
    static const int kStep[] = {0, 8, 8, 4, 2}, kStart[] = {0, 0, 4, 2, 1};
    g->row += kStep[g->pass];
    // Loops because a low image can have empty passes: at height 3, pass 1 has row 0, pass 2 would
    // start at 4 and is skipped, and pass 3 starts at 2.
    while (g->row >= g->height && g->pass < 5) {
      g->pass++;
      g->row = g->pass <= 4 ? kStart[g->pass] : g->height;
    }
  }
  if (--g->rowsLeft <= 0) g->frameDone = true;
}

// Emits zero indices over a rectangle with a temporary transparent index 0.
void ClearRect(Gif* g, int32_t left, int32_t top, int32_t width, int32_t height) {
  IMG_ImageContainer* c = g->c;
  if (width <= 0 || height <= 0 || left >= g->screenW) return;
  int32_t n = std::min(width, g->screenW - left);
  if (!EnsureRows(g, n)) return;
  IMG_Pixel* saved = c->source->transparentPixel;
  IMG_Pixel temporary{};
  if (c->image->transparentPixel) temporary = *c->image->transparentPixel;
  temporary.index = 0;
  // The pixel lives on the stack, so the saved pointer must be put back before returning. All
  // early returns lie above this line.
  c->source->transparentPixel = &temporary;
  memset(g->indexRow, 0, n);
  for (int32_t y = top; y < top + height && y < g->screenH; y++)
    IMG_EmitRows(c, g->indexRow, g->rgbRow, left, n, y, 1, false, 2);
  c->source->transparentPixel = saved;
}

// One sub-block of LZW data; false on a decoding error.
bool Decode(Gif* g, const uint8_t* p, int32_t len) {
  for (int32_t i = 0; i < len && !g->frameDone; i++) {
    // Codes are packed low bits first. Fewer than codeSize bits, at most 11, remain from before,
    // so the buffer holds 19 bits at most.
    g->bitBuffer |= static_cast<uint32_t>(p[i]) << g->bitCount;
    g->bitCount += 8;
    while (g->bitCount >= g->codeSize && !g->frameDone) {
      int32_t code = static_cast<int32_t>(g->bitBuffer & g->codeMask);
      g->bitBuffer >>= g->codeSize;
      g->bitCount -= g->codeSize;
      // A clear code drops the learned strings by resetting nextFree and returns to the starting
      // width.
      if (code == g->clearCode) {
        g->codeSize = g->codeSize0 + 1;
        g->codeMask = (1 << g->codeSize) - 1;
        g->nextFree = g->clearCode + 2;
        g->prevCode = -1;
        continue;
      }
      if (code == g->clearCode + 1) {
        g->frameDone = true;
        break;
      }
      int32_t sp = 0;
      if (g->prevCode < 0) {
        // With no previous code, only a literal makes sense, as no strings have been learned yet.
        if (code > g->clearCode) return false;
        g->stack[sp++] = static_cast<uint8_t>(code);
        g->firstChar = code;
        g->prevCode = code;
      } else {
        if (code > g->nextFree) return false;
        int32_t incode = code;
        // The code names the entry about to be made: the previous string plus its own first byte.
        // With clear code 4, the codes 4, 1, 6 give 1 and then 1 1. The last byte is pushed first
        // because the stack is emptied in reverse.
        if (code == g->nextFree) {
          g->stack[sp++] = static_cast<uint8_t>(g->firstChar);
          code = g->prevCode;
        }
        while (code > g->clearCode) {
          // Ends on an entry that points to itself. The limit of 4096 leaves one place in the
          // 4097-byte stack for the first byte pushed after the loop.
          if (g->prefix[code] == code || sp >= 4096) return false;
          g->stack[sp++] = g->suffix[code];
          code = g->prefix[code];
        }
        g->firstChar = g->suffix[code];
        g->stack[sp++] = static_cast<uint8_t>(g->firstChar);
        // A full table takes no entries and keeps its code size.
        if (g->nextFree < 4096) {
          // The new entry is the previous string followed by the first byte of the current one.
          g->prefix[g->nextFree] = static_cast<uint16_t>(g->prevCode);
          g->suffix[g->nextFree] = static_cast<uint8_t>(g->firstChar);
          g->nextFree++;
          // The width grows when nextFree reaches a power of two: with mask 7, reaching 8 moves to
          // 4-bit codes. It stays at 12 bits once the table is full.
          if ((g->nextFree & g->codeMask) == 0 && g->nextFree <= 4095) {
            g->codeSize++;
            g->codeMask = g->codeMask * 2 + 1;
          }
        }
        // code has been walked back to a literal by now, so the code as read is kept instead.
        g->prevCode = incode;
      }
      // Pops the string in its proper order across row ends. frameDone drops pixels beyond the
      // last row.
      while (sp > 0 && !g->frameDone) {
        g->indexRow[g->rowPos++] = g->stack[--sp];
        if (g->rowPos >= g->width) {
          g->rowPos = 0;
          OutputRow(g);
        }
      }
    }
  }
  return true;
}

void DelayFired(void* closure);
int Run(Gif* g, const uint8_t* bytes, int32_t length);

// Closes a frame and holds the machine for its delay, so that the next image is not decoded before
// the timer fires. Transparency and delay are reset because they apply to one image.
void EndImage(Gif* g) {
  IMG_ImageContainer* c = g->c;
  IMG_FlushRows(c);
  img_Notify(c, IMG_MsgFrameComplete, nullptr);
  g->frames++;
  g->hadTransparent = g->transparent;
  g->transparent = false;
  // Delays under 10 ms, including none, become 10 ms.
  int32_t ms = g->delay < 10 ? 10 : g->delay;
  g->delay = 0;
  g->delayTimer = FE_TimerAdd(DelayFired, c, static_cast<uint32_t>(ms));
  // Without a timer nothing would wake the machine, so it goes on at once.
  if (g->delayTimer) g->paused = true;
  g->state = kBlock;
  g->need = 1;
}

// Runs one state on exactly `need` bytes; a negative status ends the write.
int Step(Gif* g, const uint8_t* p) {
  IMG_ImageContainer* c = g->c;
  switch (g->state) {
    case kHeader:
      if (memcmp(p, "GIF", 3) != 0) return IMG_BAD_DATA;
      if (memcmp(p + 3, "89a", 3) == 0) g->version = 89;
      else if (memcmp(p + 3, "87a", 3) == 0) g->version = 87;
      else return IMG_BAD_DATA;
      g->state = kScreen;
      g->need = 7;
      return 0;
    case kScreen:
      g->screenW = p[0] | p[1] << 8;
      g->screenH = p[2] | p[3] << 8;
      if (p[4] & 0x80) {
        // The low three bits give the size: 7 means 2 << 7 = 256 entries, read as 768 bytes.
        g->tableSize = 2 << (p[4] & 7);
        g->readingLocal = false;
        c->source->colorSpace->mapCount = -g->tableSize;
        g->state = kGlobalTable;
        g->need = 3 * g->tableSize;
      } else {
        g->state = kBlock;
        g->need = 1;
      }
      return 0;
    case kGlobalTable:
    case kLocalTable: {
      // A reference to the field itself, so that the block made for one table is reused for later
      // ones.
      IMG_MapEntry*& table = g->state == kGlobalTable ? g->globalTable : g->localTable;
      if (!table) table = static_cast<IMG_MapEntry*>(calloc(256, sizeof(IMG_MapEntry)));
      if (!table) return IMG_OUT_OF_MEMORY;
      ReadTable(table, p, g->tableSize);
      if (g->state == kGlobalTable) {
        g->globalSize = g->tableSize;
        g->state = kBlock;
      } else {
        g->localSize = g->tableSize;
        // A new local table fills the same block, so comparing pointers would not show the change;
        // null forces a new copy.
        g->installed = nullptr;
        g->state = kLzwStart;
      }
      g->need = 1;
      return 0;
    }
    case kBlock:
      if (p[0] == ';') {
        g->state = kDone;
        return 0;
      }
      if (p[0] == '!') {
        g->state = kExtLabel;
        g->need = 2;
        return 0;
      }
      if (p[0] == ',') {
        // The first image is not counted, so partCount grows from the second one on.
        if (g->imageSeen) c->partCount++;
        g->state = kImageDesc;
        g->need = 9;
        return 0;
      }
      return IMG_BAD_DATA;
    case kExtLabel: {
      int32_t size = p[1];
      g->extMode = p[0] == 0xF9 ? kGraphicControl : p[0] == 0xFE ? kComment : p[0] == 0xFF ? kAppId : kSkip;
      // A first size of zero is already the terminator, so no data follows.
      if (size == 0) {
        g->state = kBlock;
        g->need = 1;
      } else {
        g->state = kExtData;
        g->need = size;
      }
      return 0;
    }
    case kExtData:
      switch (g->extMode) {
        case kGraphicControl:
          if (g->need >= 4) {
            g->transparent = p[0] & 1;
            g->transparentIndex = p[3];
            g->disposal = (p[0] >> 2) & 7;
            // The stream gives hundredths of a second, low byte first: bytes 10 and 0 become 100
            // ms.
            g->delay = (p[1] | p[2] << 8) * 10;
            if (g->transparent) SetSourceTransparent(g, g->transparentIndex);
          }
          g->extMode = kSkip;
          break;
        case kComment: {
          // The result goes into its own variable, so that a failed realloc leaves the comment
          // gathered so far in place.
          char* grown = static_cast<char*>(realloc(c->comment, c->commentLength + g->need + 1));
          if (grown) {
            memcpy(grown + c->commentLength, p, g->need);
            c->commentLength += g->need;
            grown[c->commentLength] = 0;
            c->comment = grown;
          }
          break;
        }
        case kAppId:
          g->extMode =
              g->need == 11 && (memcmp(p, "CORVANIS2.0", 11) == 0 || memcmp(p, "ANIMEXTS1.0", 11) == 0) ? kLoop : kSkip;
          break;
        case kLoop:
          if ((p[0] & 7) == 1 && g->need >= 3) {
            int32_t count = p[1] | p[2] << 8;
            // A count of 0 is stored as -1. While c->looping is set, the remaining count is left
            // alone, so reading the stream again does not restart it.
            if (!c->looping) c->loopsLeft = count == 0 ? -1 : count;
          } else if ((p[0] & 7) == 2 && g->need >= 5) {
            uint32_t size = p[1] | p[2] << 8 | p[3] << 16 | static_cast<uint32_t>(p[4]) << 24;
            g->bufferSize = static_cast<int32_t>(std::min<uint32_t>(size, 0x7FFFFFFF));
            // Stops Run after this step until that many bytes are held or the stream ends.
            g->collecting = g->bufferSize;
          }
          break;
        default: break;
      }
      g->state = kSubSize;
      g->need = 1;
      return 0;
    case kSubSize:
      if (p[0] == 0) {
        g->state = kBlock;
        g->need = 1;
      } else {
        g->state = kExtData;
        g->need = p[0];
      }
      return 0;
    case kImageDesc: {
      g->left = p[0] | p[1] << 8;
      g->top = p[2] | p[3] << 8;
      g->width = p[4] | p[5] << 8;
      g->height = p[6] | p[7] << 8;
      int flags = p[8];
      bool first = !g->imageSeen;
      // The first image may replace the screen size: a 100 by 80 image on a 50 by 50 screen makes
      // it 100 by 80 with the image at its origin. Version 87 streams take this path whatever the
      // sizes.
      if (first && (g->screenW < g->width || g->screenH < g->height || g->version == 87)) {
        g->screenW = g->width;
        g->screenH = g->height;
        g->left = g->top = 0;
      }
      if (g->width == 0) g->width = g->screenW;
      if (g->height == 0) g->height = g->screenH;
      if (g->width == 0 || g->height == 0) return IMG_BAD_DATA;
      // Transparency set by an earlier image must not carry over to one that does not ask for it.
      if (!g->transparent && g->hadTransparent && c->source->transparentPixel) {
        free(c->source->transparentPixel);
        c->source->transparentPixel = nullptr;
      }
      // Decode fills rows of the image's width and ClearRect rows of up to the screen's, so the
      // larger of the two is needed.
      if (!EnsureRows(g, std::max(g->width, g->screenW))) return IMG_OUT_OF_MEMORY;
      if (!first && g->width > g->screenW) {
        // A later image wider than the screen widens it; the pixmaps are
        // made again at the container's target size.
        g->screenW = g->width;
        c->source->width = static_cast<uint32_t>(g->screenW);
        c->image->width = c->source->width;
        int status = IMG_SetImageSize(c);
        if (status < 0) return status;
        IMG_DisplayInterface* di = c->displayInterface;
        di->ops->newPixmap(di, 8, c->displayGroup ? c->displayGroup->displayContext : nullptr,
                           static_cast<uint32_t>(c->targetWidth), static_cast<uint32_t>(c->targetHeight), c->image,
                           c->mask);
        // Success is judged by whether the pixmaps now have bits.
        if (!c->image->bits || (c->mask && !c->mask->bits)) return IMG_OUT_OF_MEMORY;
        if (c->mask) {
          img_Control(c, c->mask, 0);
          memset(c->mask->bits, 0xFF, static_cast<size_t>(c->mask->rowBytes) * c->mask->height);
          img_Control(c, c->mask, 1);
        }
      }
      if (first) {
        g->imageSeen = true;
        c->source->width = static_cast<uint32_t>(g->screenW);
        c->source->height = static_cast<uint32_t>(g->screenH);
        int status = IMG_SetImageSize(c);
        if (status < 0) return status;
      }
      g->interlaced = flags & 0x40;
      // Replication is left out for later interlaced frames with transparency: a copied pixel
      // could land where the real row is transparent, and nothing would then restore what lay
      // beneath.
      g->replicate =
          c->displayGroup && c->displayGroup->progressive && !(g->frames > 0 && g->interlaced && g->transparent);
      if (flags & 0x80) {
        g->tableSize = 2 << (flags & 7);
        g->state = kLocalTable;
        g->need = 3 * g->tableSize;
      } else {
        // Going back from a local to the global table needs a new copy into the source map.
        if (g->localSize) g->installed = nullptr;
        g->localSize = 0;
        g->state = kLzwStart;
        g->need = 1;
      }
      return 0;
    }
    // Prepares one image in a fixed order: the table is installed before the converter is chosen,
    // as the choice depends on its colours, and the converter is in place before ClearRect emits
    // rows.
    case kLzwStart: {
      bool local = g->localSize > 0;
      const IMG_MapEntry* table = local ? g->localTable : g->globalTable;
      int32_t size = local ? g->localSize : g->globalSize;
      if (!table || !size) return IMG_BAD_DATA;
      bool changed = g->installed != table;
      if (changed && !InstallTable(g, table, size)) return IMG_OUT_OF_MEMORY;
      if (local || g->frames == 0 || changed)
        if (!IMG_ChooseConverter(c)) return IMG_OUT_OF_MEMORY;
      // A first image that does not fill the screen would leave parts undrawn, so the whole screen
      // is cleared beforehand.
      if (g->frames == 0) {
        if (g->left != 0 || g->top != 0 || g->width < g->screenW || g->height < g->screenH)
          ClearRect(g, 0, 0, g->screenW, g->screenH);
      } else if (g->prevDisposal == 2) {
        ClearRect(g, g->prevLeft, g->prevTop, g->prevWidth, g->prevHeight);
      }
      // Saved after the earlier rectangle has been used above, for the frame that follows this
      // one.
      g->prevDisposal = g->disposal;
      g->prevLeft = g->left;
      g->prevTop = g->top;
      g->prevWidth = g->width;
      g->prevHeight = g->height;
      g->disposal = 0;
      int32_t bits = p[0];
      // Size 12 makes the clear code 4096 and the first free code 4098, past
      // the 4097-entry tables: the largest usable size is 11.
      if (bits > 11) return IMG_BAD_DATA;
      g->codeSize0 = bits;
      g->clearCode = 1 << bits;
      g->nextFree = g->clearCode + 2;
      g->codeSize = bits + 1;
      g->codeMask = (1 << g->codeSize) - 1;
      g->prevCode = -1;
      g->bitBuffer = 0;
      g->bitCount = 0;
      // Made at the first image and kept for later ones.
      if (!g->prefix) {
        g->prefix = static_cast<uint16_t*>(calloc(4097, sizeof(uint16_t)));
        g->suffix = static_cast<uint8_t*>(calloc(4097, 1));
        g->stack = static_cast<uint8_t*>(calloc(4097, 1));
        if (!g->prefix || !g->suffix || !g->stack) return IMG_OUT_OF_MEMORY;
      }
      // Makes each literal its own suffix, which Decode reads at the end of a chain.
      for (int32_t i = 0; i < g->clearCode && i < 4097; i++) {
        g->suffix[i] = static_cast<uint8_t>(i);
        g->prefix[i] = 0;
      }
      g->pass = g->interlaced ? 1 : 0;
      g->row = 0;
      g->rowPos = 0;
      g->rowsLeft = g->height;
      g->frameDone = false;
      g->state = kDataSize;
      g->need = 1;
      return 0;
    }
    case kDataSize:
      // A zero size ends the image data, and the frame is closed here even if rows are missing.
      if (p[0] == 0) {
        EndImage(g);
      } else {
        g->state = kData;
        g->need = p[0];
      }
      return 0;
    case kData:
      // Data after the last row is consumed without decoding, up to the terminator.
      if (!g->frameDone && !Decode(g, p, g->need)) return IMG_BAD_DATA;
      g->state = kDataSize;
      g->need = 1;
      return 0;
    default: return 0;
  }
}

// Runs the machine over held bytes, then over the new ones; keeps the rest.
int Run(Gif* g, const uint8_t* bytes, int32_t length) {
  // New bytes must go behind the held ones to keep stream order; with nothing held, they are
  // worked on in place without a copy.
  if (g->holdLen > 0 || g->paused || g->collecting > 0) {
    if (length > 0) {
      if (g->holdLen + length > g->holdCap) {
        int32_t cap = std::max(g->holdLen + length, 2 * g->holdCap);
        auto* grown = static_cast<uint8_t*>(realloc(g->hold, cap));
        if (!grown) return IMG_OUT_OF_MEMORY;
        g->hold = grown;
        g->holdCap = cap;
      }
      memcpy(g->hold + g->holdLen, bytes, length);
      g->holdLen += length;
    }
    // Input that arrives during a delay is stored; DelayFired calls Run again with no new bytes.
    if (g->paused) return 0;
    if (g->collecting > 0 && g->holdLen < g->collecting) return 0;
    g->collecting = 0;
    bytes = g->hold;
    length = g->holdLen;
  }
  int32_t pos = 0;
  int status = 0;
  while (g->state != kDone && g->state != kError && !g->paused && g->collecting == 0 && length - pos >= g->need) {
    // Step overwrites g->need for the next state, so the amount consumed is saved first.
    int32_t need = g->need;
    status = Step(g, bytes + pos);
    pos += need;
    if (status < 0) {
      g->state = kError;
      break;
    }
  }
  int32_t rest = length - pos;
  if (g->state == kDone || g->state == kError) rest = 0;
  if (bytes == g->hold) {
    // The ranges may overlap, hence memmove.
    if (rest > 0 && pos > 0) memmove(g->hold, g->hold + pos, rest);
    g->holdLen = rest;
  } else if (rest > 0) {
    if (rest > g->holdCap) {
      auto* grown = static_cast<uint8_t*>(realloc(g->hold, rest));
      if (!grown) return IMG_OUT_OF_MEMORY;
      g->hold = grown;
      g->holdCap = rest;
    }
    memcpy(g->hold, bytes + pos, rest);
    g->holdLen = rest;
  }
  return status;
}

// Ends decoding. The error state is read before FreeGif releases it, and the entry points are
// cleared before img_EndOfData, so it sees no decoder attached.
void Finish(IMG_ImageContainer* c) {
  Gif* g = G(c);
  if (g && g->state == kError) c->loopsLeft = 0;
  FreeGif(c);
  c->write = nullptr;
  c->complete = nullptr;
  c->abort = nullptr;
  c->writeReady = nullptr;
  img_EndOfData(c);
}

// Resumes after a frame delay with the held bytes. The timer id is cleared first because the timer
// has fired, and Run may start another at the next frame end.
void DelayFired(void* closure) {
  auto* c = static_cast<IMG_ImageContainer*>(closure);
  Gif* g = G(c);
  if (!g) return;
  g->delayTimer = 0;
  g->paused = false;
  if (c->state == IMG_StateDoomed) return;
  Run(g, nullptr, 0);
  // With several frames still held, each gets its own delay; finishing waits until no new pause
  // was set.
  if (g->endRequested && !g->paused) Finish(c);
}

int Write(IMG_ImageContainer* c, const uint8_t* bytes, int32_t length) {
  Gif* g = G(c);
  if (!g) return 0;
  if (g->state == kError) return IMG_BAD_DATA;
  if (g->state == kDone) return 0;
  // A buffer size above the usual hold limit is what write-ready lets in.
  if (length > 0 && g->holdLen > std::max(g->bufferSize, kHoldLimit) - 1) return IMG_INTERRUPTED;
  return Run(g, bytes, length);
}

bool WriteReady(IMG_ImageContainer* c) {
  Gif* g = G(c);
  return !g || g->holdLen < std::max(g->bufferSize, kHoldLimit);
}

// Ends the stream, or leaves that to DelayFired while a frame delay is pending, so held frames are
// still shown.
void Complete(IMG_ImageContainer* c) {
  Gif* g = G(c);
  if (g && g->collecting > 0) {
    // The end comes before the buffer filled: what was gathered goes now.
    g->collecting = 0;
    if (Run(g, nullptr, 0) < 0) g->state = kError;
  }
  if (g && g->delayTimer) {
    g->endRequested = true;
    return;
  }
  Finish(c);
}

void Abort(IMG_ImageContainer* c) { FreeGif(c); }

}  // namespace

// Gives each pass its share of the whole: 1/8, 1/8, 1/4 and 1/2. In pass 3 with p = 40 the result
// is 40 / 4 + 25 = 35.
int32_t img_GIFPercent(IMG_ImageContainer* c) {
  if (!c->image || !c->image->height) return 0;
  int32_t p = static_cast<int32_t>(static_cast<int64_t>(c->decodedHeight) * 100 / c->image->height);
  switch (c->currentPass) {
    case 1: return p / 8;
    case 2: return p / 8 + 12;
    case 3: return p / 4 + 25;
    case 4: return p / 2 + 50;
    default: return p;
  }
}

// Attaches a zeroed decoder and marks the source as 8-bit indexed. The container's source and its
// colour space must already exist. The first need of 6 covers the signature and version.
int img_GIFStart(IMG_ImageContainer* c) {
  auto* g = static_cast<Gif*>(calloc(1, sizeof(Gif)));
  if (!g) return IMG_OUT_OF_MEMORY;
  g->c = c;
  g->state = kHeader;
  g->need = 6;
  IMG_ColorSpace* src = c->source->colorSpace;
  src->type = IMG_PseudoColor;
  src->layout[0] = 8;
  src->pixelDepth = 8;
  c->decoderState = g;
  c->write = Write;
  c->complete = Complete;
  c->abort = Abort;
  c->writeReady = WriteReady;
  return 0;
}
