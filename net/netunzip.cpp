// The gzip decoder. Bytes are buffered until the member header is whole,
// the deflate data is inflated as it comes, and the trailer's CRC and length
// are checked when its 8 bytes are in. Data after the first member is
// ignored.
#include "net/netunzip.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "net/neterror.h"
#include "net/neturl.h"

namespace {

// Unpacks one gzip member while its load is still running. UnzipWrite is the state machine:
// headerRead, atTrailer and finished are set in that order and never cleared, and bytes that the
// current step cannot use yet wait in input for the next write. Inflated blocks go straight to the
// downstream stream that NET_UnzipStream looked up, with the CRC kept along the way. Complete and
// abort pass the ending on and then release everything through Finish.
constexpr int kCorrupt = -336;
constexpr size_t kOutputSize = 2 * 8192;

struct UnzipData {
  NetStream* downstream = nullptr;
  z_stream z{};
  std::vector<uint8_t> output;
  std::vector<uint8_t> input;
  bool headerRead = false;
  bool atTrailer = false;
  bool finished = false;
  uLong crc = 0;
  URLRecord* record = nullptr;
};

int Corrupt(UnzipData* d) {
  if (d->record) {
    free(d->record->errorText);
    d->record->errorText = NET_ErrorMessageFor(kCorrupt);
  }
  return kCorrupt;
}

uint32_t LittleEndian32(const uint8_t* b) {
  // Each byte is widened before its shift, because a byte of 128 or more shifted by 24 would not
  // fit a signed int. The bytes 78 56 34 12 (hex) give 0x12345678.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// 0 wait for more, 1 checked, -336 mismatch.
int CheckTrailer(UnzipData* d) {
  if (d->input.size() < 8) return 0;
  // Set before the comparison, so later writes are dropped whether or not the trailer matches.
  d->finished = true;
  const uint8_t* t = d->input.data();
  // The length is compared in 32 bits, since the trailer holds the size modulo 2^32.
  if (LittleEndian32(t) != static_cast<uint32_t>(d->crc) ||
      LittleEndian32(t + 4) != static_cast<uint32_t>(d->z.total_out))
    return Corrupt(d);
  return 1;
}

int UnzipWrite(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<UnzipData*>(data);
  if (d->finished) return 1;
  try {
    d->input.insert(d->input.end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return NET_OUT_OF_MEMORY;
  }
  if (!d->headerRead) {
    int32_t header = 0;
    int s = NET_ParseGzipHeader(d->input.data(), static_cast<int32_t>(d->input.size()), &header);
    if (s == 2) return 1;
    if (s == 1) return Corrupt(d);
    d->input.erase(d->input.begin(), d->input.begin() + header);
    d->headerRead = true;
  }
  if (d->atTrailer) {
    int s = CheckTrailer(d);
    return s < 0 ? s : 1;
  }
  // Set anew on each write, since inserting into or erasing from input can move its bytes.
  d->z.next_in = d->input.data();
  d->z.avail_in = static_cast<uInt>(d->input.size());
  int z = Z_OK;
  // Testing z as well keeps the loop going when the input is used up but inflate still holds
  // output. With 40,000 bytes pending, the rounds yield 16,384, 16,384 and 7,232, and the next one
  // makes no progress and ends the loop.
  while (d->z.avail_in > 0 || z == Z_OK) {
    d->z.next_out = d->output.data();
    d->z.avail_out = static_cast<uInt>(d->output.size());
    z = inflate(&d->z, Z_NO_FLUSH);
    size_t produced = d->output.size() - d->z.avail_out;
    if (produced > 0) {
      d->crc = crc32(d->crc, d->output.data(), static_cast<uInt>(produced));
      d->downstream->putBlock(d->downstream->data, reinterpret_cast<char*>(d->output.data()),
                              static_cast<int32_t>(produced));
    }
    if (z == Z_STREAM_END) {
      d->atTrailer = true;
      break;
    }
    // Damaged deflate data is not a document to show as complete.
    if (z == Z_DATA_ERROR || z == Z_NEED_DICT) return Corrupt(d);
    if (z != Z_OK) break;  // Z_BUF_ERROR: no progress, wait for input
    if (produced == 0 && d->z.avail_in == 0) break;
  }
  // Keeps just the unread tail. After the end of the deflate data, that tail is the start of the
  // trailer, which may be split over several writes.
  d->input.erase(d->input.begin(), d->input.end() - d->z.avail_in);
  if (d->atTrailer) {
    int s = CheckTrailer(d);
    return s < 0 ? s : 1;
  }
  return 1;
}

unsigned UnzipReady(void* data) {
  auto* d = static_cast<UnzipData*>(data);
  return d->downstream->isWriteReady(d->downstream->data);
}

void Finish(UnzipData* d) {
  inflateEnd(&d->z);
  // The downstream record is freed here because this stream owns it; its state went with the
  // complete or abort call before.
  free(d->downstream);
  delete d;
}

void UnzipComplete(void* data) {
  auto* d = static_cast<UnzipData*>(data);
  d->downstream->complete(d->downstream->data);
  Finish(d);
}

void UnzipAbort(void* data, int status) {
  auto* d = static_cast<UnzipData*>(data);
  d->downstream->abort(d->downstream->data, status);
  Finish(d);
}

}  // namespace

int NET_ParseGzipHeader(const uint8_t* b, int32_t count, int32_t* headerLength) {
  if (count < 10) return 2;
  if (b[0] != 31 || b[1] != 139 || b[2] != 8 || b[3] >= 32) return 1;
  const uint8_t flags = b[3];
  int32_t at = 10;
  // The optional parts must be skipped in this order: extra field, name, comment, header CRC. Each
  // step checks count before it reads. An extra field of 5 bytes moves at from 10 to 17, and a
  // following name "a.txt" with its zero moves it to 23.
  if (flags & 4) {
    if (count < at + 2) return 2;
    at += 2 + (b[at] | b[at + 1] << 8);
    if (count < at) return 2;
  }
  for (uint8_t flag : {uint8_t{8}, uint8_t{16}}) {
    if (!(flags & flag)) continue;
    const void* zero = memchr(b + at, 0, count - at);
    if (!zero) return 2;
    at = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - b) + 1;
  }
  if (flags & 2) {
    at += 2;
    if (count < at) return 2;
  }
  if (headerLength) *headerLength = at;
  return 0;
}

NetStream* NET_UnzipStream(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  auto* d = new (std::nothrow) UnzipData;
  if (!d) return nullptr;
  d->record = record;
  d->output.resize(kOutputSize);
  // Negative window bits select raw deflate with a 32 KB window. zlib then handles neither header
  // nor trailer, which is why both are processed here.
  if (inflateInit2(&d->z, -15) != Z_OK) {
    delete d;
    return nullptr;
  }
  NetStream* stream = NET_MakeStream("UnZiper", UnzipWrite, UnzipComplete, UnzipAbort, UnzipReady, d, context);
  if (!stream) {
    inflateEnd(&d->z);
    delete d;
    return nullptr;
  }
  // Cleared before the lookup, which also goes by the encoding, so that the next converter is
  // chosen for the decoded type.
  free(record->contentEncoding);
  record->contentEncoding = nullptr;
  d->downstream = NET_ConverterStreamFor(format, record, context);
  if (!d->downstream) {
    inflateEnd(&d->z);
    delete d;
    free(stream);
    return nullptr;
  }
  return stream;
}
