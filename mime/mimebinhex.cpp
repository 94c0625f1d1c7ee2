// BinHex 4.0: the encoder stream (fed section by section by the AppleDouble
// decoder) and the decoder converter (saves the data fork where the user
// chooses). The encoder spools both forks to a private temporary file and
// writes the whole BinHex file at completion, so its header carries the
// lengths actually received and nothing is ever rewritten in place. Every
// multi-byte field is read and written byte by byte, big-endian.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimemac.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The failure codes are negative because the decoder keeps them in the same field as its state:
// any state below zero means stopped, and the value is what its put call returns.
constexpr int kOpenFailed = -253;
constexpr int kWriteFailed = -269;
constexpr int kCancelled = -201;
// A character's position is its six-bit value, for writing and reading alike, so the order must
// not change. The colon is absent, which lets it end the encoded data.
constexpr const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr const char kOpening[] = "\r\n(This file must be converted with BinHex 4.0)\r\n\r\n:";

// The casts come before the shifts because a byte promotes to signed int, where a first byte of
// 0x80 or more would not fit after shifting by 24. Bytes 00 00 01 2C give 300.
uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Opens a fresh private temporary file for reading and writing.
FILE* OpenSpool(std::string* path) {
  char* name = XP_MakeTempPath(XPFile_Temporary, "binhex");
  if (!name) return nullptr;
  *path = name;
  free(name);
  return MIME_OpenPrivateFile(path->c_str());
}

// ---- Encoder --------------------------------------------------------------------------

// Characters of one BinHex body, with the line breaks, into a file.
struct HqxWriter {
  FILE* out = nullptr;
  std::string text;
  // Bits not yet written as a character; between bytes, pending is 0, 2 or 4.
  uint32_t bits = 0;
  int pending = 0;
  int column = 1;  // the opening colon
  uint16_t crc = 0;
  // Stays set once a write fails; encoding runs on and WriteBinHex looks at it at the end.
  bool failed = false;

  void Flush() {
    if (!text.empty() && fwrite(text.data(), 1, text.size(), out) != text.size()) failed = true;
    text.clear();
  }
  // Masks the value, so callers may pass bits that were already written above the low six. A line
  // break follows every 64th column, and the opening colon counts as the first.
  void Char(uint32_t value) {
    text += kAlphabet[value & 63];
    if (++column == 64) {
      text += "\r\n";
      column = 0;
    }
    if (text.size() >= 8192) Flush();
  }
  // Splits bytes into six-bit characters, high bits first. Bytes 12 34 56 (hex) give 4 with 2 bits
  // left, then 35 with 4 left, then 17 and 22 with none left.
  void Raw(uint8_t b) {
    bits = bits << 8 | b;
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      Char(bits >> pending);
    }
    bits &= (1u << pending) - 1;
  }
  // Escapes the run-length marker; no runs are compressed.
  void Bytes(const uint8_t* p, size_t n) {
    // The checksum covers the plain bytes; the zero added after 0x90 is left out, as the decoder
    // also sums after expansion.
    crc = MIME_BinHexCrc(crc, p, n);
    for (size_t i = 0; i < n; ++i) {
      Raw(p[i]);
      if (p[i] == 0x90) Raw(0);
    }
  }
  // Writes the checksum high byte first and clears it for the next section. Its bytes bypass Bytes
  // so they don't enter the sum, but a 0x90 among them still needs its escape.
  void EndSection() {
    uint8_t stored[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    Raw(stored[0]);
    if (stored[0] == 0x90) Raw(0);
    Raw(stored[1]);
    if (stored[1] == 0x90) Raw(0);
    crc = 0;
  }
  void End() {
    // Pads the last bits with zeros on the right: 4 pending bits of value 4 become character value
    // 16.
    if (pending) Char(bits << (6 - pending));
    pending = 0;
    text += ":\r\n";
    Flush();
  }
};

// Owned by the stream once that is made; EncoderComplete or EncoderAbort deletes it.
struct Encoder {
  int state = 0;  // 0 name, 2 info, 4 data, 6 resource, 8 ended, 10 finished
  uint8_t name[66] = {};
  size_t nameLength = 0;  // of the whole record
  uint8_t info[20] = {};
  size_t infoFill = 0;
  uint32_t dataBytes = 0, resourceBytes = 0;
  FILE* file = nullptr;
  std::string path;
  FILE* spool = nullptr;  // the data fork, then the resource fork
  std::string spoolPath;
  bool failed = false;
  ViewContext* context = nullptr;
};

// Copes with a spool that never opened and with a second call, since both fields are cleared.
void CloseSpool(Encoder* e) {
  if (e->spool) fclose(e->spool);
  e->spool = nullptr;
  if (!e->spoolPath.empty()) unlink(e->spoolPath.c_str());
  e->spoolPath.clear();
}

// Takes one piece of the current section. A name record must come whole in one call, which itself
// moves on to the info section; after that a call with no bytes ends each section. After a failed
// spool write, every later call returns the same error.
int EncoderPut(void* data, const char* bytes, int32_t length) {
  auto* e = static_cast<Encoder*>(data);
  if (e->failed) return kWriteFailed;
  auto* p = reinterpret_cast<const uint8_t*>(bytes);
  if (length <= 0) {
    if (e->state < 10) e->state += 2;
    return 0;
  }
  switch (e->state) {
    case 0: {
      // The name record: at most 63 name bytes, whatever the length byte says.
      for (int32_t i = 0; i < length && e->nameLength < 65; ++i) e->name[e->nameLength++] = p[i];
      e->state = 2;
      return 0;
    }
    case 2:
      // Bytes past 20 are dropped, and a short record leaves zeros in the rest.
      for (int32_t i = 0; i < length && e->infoFill < 20; ++i) e->info[e->infoFill++] = p[i];
      return 0;
    case 4:
    case 6:
      if (fwrite(p, 1, static_cast<size_t>(length), e->spool) != static_cast<size_t>(length)) {
        e->failed = true;
        return kWriteFailed;
      }
      (e->state == 4 ? e->dataBytes : e->resourceBytes) += static_cast<uint32_t>(length);
      return 0;
    default: return 0;
  }
}

// Writes the whole file: header with the lengths received, both forks.
bool WriteBinHex(Encoder* e) {
  if (fputs(kOpening, e->file) == EOF) return false;
  HqxWriter w;
  w.out = e->file;
  // The name length is the smallest of what the length byte claims and what arrived. If it claims
  // 10 but the record holds 6 bytes, n becomes 5, so no byte beyond the record is used.
  size_t n = e->nameLength ? e->name[0] & 63 : 0;
  if (n > 63) n = 63;
  if (n + 1 > e->nameLength) n = e->nameLength ? e->nameLength - 1 : 0;
  uint8_t header[1 + 63 + 1 + 18];
  size_t at = 0;
  header[at++] = static_cast<uint8_t>(n);
  memcpy(header + at, e->name + 1, n);
  at += n;
  header[at++] = 0;                  // version
  memcpy(header + at, e->info, 10);  // type, creator, flags
  at += 10;
  PutBig32(header + at, e->dataBytes);
  PutBig32(header + at + 4, e->resourceBytes);
  at += 8;
  w.Bytes(header, at);
  w.EndSection();
  // A stdio stream must be flushed or repositioned between writing and reading. The rewind also
  // puts the data fork first.
  if (fflush(e->spool) != 0 || fseek(e->spool, 0, SEEK_SET) != 0) return false;
  uint8_t buffer[8192];
  // The forks lie back to back in the spool, so reading on from the end of the first reaches the
  // second. An empty fork skips the inner loop but still gets its checksum, which is zero.
  for (uint32_t fork : {e->dataBytes, e->resourceBytes}) {
    for (uint32_t left = fork; left > 0;) {
      size_t piece = left < sizeof buffer ? left : sizeof buffer;
      if (fread(buffer, 1, piece, e->spool) != piece) return false;
      w.Bytes(buffer, piece);
      left -= static_cast<uint32_t>(piece);
    }
    w.EndSection();
  }
  w.End();
  return !w.failed;
}

void EncoderComplete(void* data) {
  auto* e = static_cast<Encoder*>(data);
  bool ok = !e->failed && e->spool && WriteBinHex(e);
  CloseSpool(e);
  // fclose comes first in the condition so that it runs even after a failure. Its result counts
  // because buffered bytes may only reach the disk here.
  ok = fclose(e->file) == 0 && ok;
  if (!ok) {
    unlink(e->path.c_str());
    FE_ShowAlert(e->context, "Error writing temporary file.");
  }
  delete e;
}

void EncoderAbort(void* data, int) {
  auto* e = static_cast<Encoder*>(data);
  CloseSpool(e);
  fclose(e->file);
  XP_FileUnlink(e->path.c_str(), XPFile_AnyPath);
  delete e;
}

unsigned Ready(void*) { return INT_MAX; }

// ---- Decoder --------------------------------------------------------------------------

struct Decoder {
  // Every state change happens one decoded byte at a time, so input may be cut at any point
  // between put calls.
  int state = 0;  // 0 name length, 1 name, 2 header, 3/5/7 CRCs, 4 data, 6 resource, 9 done; negative error
  bool started = false, afterLineEnd = true;
  uint16_t crc = 0;
  int crcFill = 0;
  uint8_t crcFirst = 0;
  uint32_t group = 0;
  int groupChars = 0;
  // Set after a 0x90 whose following count byte has not come yet.
  bool run = false;
  uint8_t last = 0;
  uint32_t count = 0;
  uint8_t name[64] = {};
  uint8_t header[18] = {};
  uint32_t dataLeft = 0, resourceLeft = 0;
  // Set only once the file is open, and kept after the data fork is closed, so a later checksum
  // error can still remove the saved file.
  std::string path;
  FILE* file = nullptr;
  std::string block;
  ViewContext* context = nullptr;
};

int8_t Value(uint8_t ch) {
  static int8_t table[256];
  // Fills the table once, on the first call. Characters outside the alphabet give -1.
  static bool made = [] {
    memset(table, -1, sizeof table);
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return true;
  }();
  (void)made;
  return table[ch];
}

void RemoveOutput(Decoder* d) {
  if (d->file) fclose(d->file);
  d->file = nullptr;
  if (!d->path.empty()) XP_FileUnlink(d->path.c_str(), XPFile_AnyPath);
  d->path.clear();
}

// Ends decoding: the status must be negative, and any output made so far is deleted.
void Fail(Decoder* d, int status) {
  d->state = status;
  RemoveOutput(d);
}

// On failure the output is already closed and deleted, so callers must stop without touching
// d->file.
bool WriteBlock(Decoder* d) {
  if (!d->block.empty() && fwrite(d->block.data(), 1, d->block.size(), d->file) != d->block.size()) {
    Fail(d, kWriteFailed);
    return false;
  }
  d->block.clear();
  return true;
}

void OpenOutput(Decoder* d) {
  struct Chosen {
    std::string path;
    bool chosen = false;
  } chosen;
  // The answer is read right after this call, so the callback must have run by then. The callback
  // owns the path it is given and frees it.
  int answer = FE_BrowseForFile(
      d->context, FE_MessageText(kMsgSaveDecodedFileAs), nullptr, false, false,
      [](ViewContext*, char* path, void* closure) {
        auto* c = static_cast<Chosen*>(closure);
        if (path) {
          c->path = path;
          c->chosen = true;
        }
        free(path);
      },
      &chosen);
  if (answer < 0 || !chosen.chosen || chosen.path.empty()) {
    // Nothing has been created yet, so the state is set directly and not through Fail.
    d->state = kCancelled;
    return;
  }
  d->file = XP_FileOpenByType(chosen.path.c_str(), XPFile_AnyPath, "wb+");
  if (!d->file) {
    d->state = kOpenFailed;
    return;
  }
  d->path = chosen.path;
}

// A section's two stored CRC bytes; true when they match.
bool CheckCrc(Decoder* d, uint8_t b) {
  if (d->crcFill == 0) {
    d->crcFirst = b;
    d->crcFill = 1;
    return false;
  }
  d->crcFill = 0;
  uint16_t stored = static_cast<uint16_t>(d->crcFirst << 8 | b);
  if (stored != d->crc) {
    Fail(d, -1);
    return false;
  }
  d->crc = 0;
  return true;
}

void Process(Decoder* d, uint8_t b) {
  bool crcByte = d->state == 3 || d->state == 5 || d->state == 7;
  // Stored checksum bytes are compared with the sum and must not be added to it.
  if (!crcByte) d->crc = MIME_BinHexCrc(d->crc, &b, 1);
  switch (d->state) {
    case 0:
      // The mask keeps the length at 63 or less, so the name fits its 64-byte array after the
      // length byte.
      d->name[0] = b & 63;
      d->count = 0;
      d->state = 1;
      break;
    case 1:
      // The name and then the version byte.
      if (++d->count <= d->name[0]) d->name[d->count] = b;
      if (d->count == static_cast<uint32_t>(d->name[0]) + 1) {
        d->count = 0;
        d->state = 2;
      }
      break;
    case 2:
      d->header[d->count++] = b;
      if (d->count == 18) d->state = 3;
      break;
    case 3:
      if (!CheckCrc(d, b)) break;
      // The lengths follow ten bytes of type, creator and flags. They are used only after the
      // header's checksum matched.
      d->dataLeft = Big32(d->header + 10);
      d->resourceLeft = Big32(d->header + 14);
      OpenOutput(d);
      if (d->state < 0) break;
      d->state = 4;
      // An empty fork has to skip state 4, where the first decrement would wrap the unsigned count
      // around.
      if (d->dataLeft == 0) {
        if (XP_FileCloseSync(d->file) != 0) {
          d->file = nullptr;
          Fail(d, kWriteFailed);
          break;
        }
        d->file = nullptr;
        d->state = 5;
      }
      break;
    case 4:
      d->block += static_cast<char>(b);
      if (d->block.size() == 256 && !WriteBlock(d)) break;
      if (--d->dataLeft == 0) {
        if (!WriteBlock(d)) break;
        FILE* f = d->file;
        // Cleared before the result is checked, so that Fail does not close the file a second
        // time.
        d->file = nullptr;
        if (XP_FileCloseSync(f) != 0) {
          Fail(d, kWriteFailed);
          break;
        }
        d->state = 5;
      }
      break;
    case 5:
      // An empty resource fork skips state 6 for the same reason as an empty data fork skips state
      // 4.
      if (CheckCrc(d, b)) d->state = d->resourceLeft ? 6 : 7;
      break;
    case 6:
      // Resource bytes are counted and summed but not saved.
      if (--d->resourceLeft == 0) d->state = 7;
      break;
    case 7:
      if (CheckCrc(d, b)) d->state = 9;
      break;
    default: break;
  }
}

// One decoded byte, through the run-length expansion.
void Expand(Decoder* d, uint8_t b) {
  if (d->run) {
    d->run = false;
    if (b == 0) {
      d->last = 0x90;
      Process(d, 0x90);
    } else {
      for (int i = 1; i < b && d->state >= 0 && d->state <= 7; ++i) Process(d, d->last);
    }
  } else if (b == 0x90) {
    d->run = true;
  } else {
    d->last = b;
    Process(d, b);
  }
}

// The encoded data ended: a short group gives what its characters hold.
void EndOfData(Decoder* d) {
  int bytes = d->groupChars == 3 ? 2 : d->groupChars == 2 ? 1 : 0;
  uint32_t bits = d->group << (6 * (4 - d->groupChars));
  for (int i = 0; i < bytes && d->state >= 0 && d->state <= 7; ++i)
    Expand(d, static_cast<uint8_t>(bits >> (16 - 8 * i)));
  d->groupChars = 0;
  if (d->state >= 0 && d->state <= 7) Fail(d, -1);
}

int DecodeBytes(Decoder* d, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n && d->state >= 0 && d->state < 9; ++i) {
    uint8_t ch = p[i];
    if (!d->started) {
      // Only a colon at the start of a line, or as the very first character, begins the data, so
      // colons within preceding text are passed over.
      if (ch == ':' && d->afterLineEnd) d->started = true;
      d->afterLineEnd = ch == '\r' || ch == '\n';
      continue;
    }
    if (ch == '\r' || ch == '\n') continue;
    int8_t v = Value(ch);
    // The closing colon ends up here, as does any other character outside the alphabet except line
    // breaks.
    if (v < 0) {
      EndOfData(d);
      break;
    }
    d->group = d->group << 6 | static_cast<uint32_t>(v);
    if (++d->groupChars == 4) {
      d->groupChars = 0;
      uint32_t g = d->group;
      d->group = 0;
      for (int k = 0; k < 3 && d->state >= 0 && d->state <= 7; ++k) Expand(d, static_cast<uint8_t>(g >> (16 - 8 * k)));
    }
  }
  if (d->state < 0) return d->state;
  // 1 tells the caller the whole file was decoded; 0 asks for more.
  return d->state == 9 ? 1 : 0;
}

int DecoderPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<Decoder*>(data);
  if (d->state < 0) return d->state;
  if (length <= 0) return 0;
  return DecodeBytes(d, reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(length));
}

void DecoderComplete(void* data) {
  auto* d = static_cast<Decoder*>(data);
  // Data that stopped before its end was not a whole file.
  if (d->state >= 0 && d->state < 9 && d->started) EndOfData(d);
  if (d->file) {
    WriteBlock(d);
    if (d->file) fclose(d->file);
  }
  delete d;
}

void DecoderAbort(void* data, int) {
  auto* d = static_cast<Decoder*>(data);
  RemoveOutput(d);
  delete d;
}

}  // namespace

// Shifts each byte in from the top, high bit first. From 0, byte 0x01 becomes 0x8000 after seven
// shifts and 0x1021 after the eighth. The sum carries over between calls, so the encoder's blocks
// and the decoder's single bytes give the same result.
uint16_t MIME_BinHexCrc(uint16_t crc, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x8000 ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : crc << 1;
  }
  return crc;
}

// On success the stream owns the encoder. On any failure the spool and output file are closed and
// removed, and null is returned.
NetStream* MIME_NewBinHexEncodeStream(OutputFormat, void*, URLRecord*, ViewContext* context, const char* path) {
  if (!path || !*path) return nullptr;
  auto* e = new (std::nothrow) Encoder;
  if (!e) return nullptr;
  e->context = context;
  e->path = path;
  e->file = XP_FileOpenByType(path, XPFile_AnyPath, "w+");
  e->spool = e->file ? OpenSpool(&e->spoolPath) : nullptr;
  NetStream* s = e->spool
                     ? NET_MakeStream("BinHex Encode", EncoderPut, EncoderComplete, EncoderAbort, Ready, e, context)
                     : nullptr;
  if (!s) {
    CloseSpool(e);
    if (e->file) {
      fclose(e->file);
      XP_FileUnlink(path, XPFile_AnyPath);
    }
    delete e;
  }
  return s;
}

NetStream* MIME_BinHexDecodeConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  auto* d = new (std::nothrow) Decoder;
  if (!d) return nullptr;
  d->context = context;
  NetStream* s = NET_MakeStream("BinHex Decoder", DecoderPut, DecoderComplete, DecoderAbort, Ready, d, context);
  // Without a stream neither callback would run to free the decoder.
  if (!s) delete d;
  return s;
}
