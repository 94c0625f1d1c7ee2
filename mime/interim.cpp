// Interim MIME library: the real subsystem parses and decodes MIME messages
// and has its own encoders with their line rules. Until it exists the base64
// encoder is the security floor's streaming encoder (lines of 64 characters
// ended by a line feed), handing each piece of output to the caller's
// callback, without a line end after the last line. Weak, so the real definitions replace these.
#include "security/token/secb64.h"
#include "security/token/secerr.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>

struct MimeEncoder {
  SB64Encoder b64;
  uint32_t heldNewlines;  // line ends go out only when more text follows
  int (*output)(const char* bytes, int32_t length, void* closure);
  void* closure;
};

using MimeEncoderOutput = int (*)(const char* bytes, int32_t length, void* closure);

namespace {

int Emit(MimeEncoder* e, const char* out, uint32_t n) {
  uint32_t text = n;
  while (text && out[text - 1] == '\n') --text;
  if (text) {
    for (; e->heldNewlines; --e->heldNewlines) {
      int status = e->output("\n", 1, e->closure);
      if (status < 0) return status;
    }
    int status = e->output(out, static_cast<int32_t>(text), e->closure);
    if (status < 0) return status;
  }
  e->heldNewlines += n - text;
  return 0;
}

}  // namespace

__attribute__((weak)) MimeEncoder* MIME_MakeBase64Encoder(MimeEncoderOutput output, void* closure) {
  auto* e = static_cast<MimeEncoder*>(calloc(1, sizeof(MimeEncoder)));
  if (!e) return nullptr;
  SB64_EncoderBegin(&e->b64);
  e->output = output;
  e->closure = closure;
  return e;
}

__attribute__((weak)) int MIME_EncoderWrite(MimeEncoder* e, const char* bytes, int32_t length) {
  if (!e || length < 0) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  char out[1100];
  while (length > 0) {
    int32_t piece = length < 768 ? length : 768;
    uint32_t n = 0;
    if (SB64_EncoderUpdate(&e->b64, out, &n, sizeof out, p, static_cast<uint32_t>(piece)) != 0) return -1;
    int status = Emit(e, out, n);
    if (status < 0) return status;
    p += piece;
    length -= piece;
  }
  return 0;
}

__attribute__((weak)) int MIME_FinishEncoder(MimeEncoder* e, bool aborted) {
  if (!e) return -1;
  int status = 0;
  if (!aborted) {
    char out[16];
    uint32_t n = 0;
    if (SB64_EncoderFinish(&e->b64, out, &n, sizeof out) != 0) status = -1;
    else status = Emit(e, out, n);
  }
  free(e);
  return status;
}

// Decoders for the network library's decoding stream: base64 (characters
// outside the alphabet skipped, "=" ends a group), quoted-printable (soft
// line breaks removed, "=XX" decoded, other "=" kept) and uuencode (lines
// between "begin" and "end"). Each keeps a partial group or line between
// writes.
struct MimeDecoder {
  int kind;  // 0 base64, 1 quoted-printable, 2 uuencode
  int (*output)(const char* bytes, int32_t length, void* closure);
  void* closure;
  uint32_t bits;
  int count;
  char held[1024];  // quoted-printable tail or uuencode line
  int heldLength;
  bool inBody;   // uuencode: after the begin line
  bool ended;    // uuencode: after the end line
};

using MimeDecoderOutput = int (*)(const char* bytes, int32_t length, void* closure);

namespace {

MimeDecoder* NewDecoder(int kind, MimeDecoderOutput output, void* closure) {
  auto* d = static_cast<MimeDecoder*>(calloc(1, sizeof(MimeDecoder)));
  if (!d) return nullptr;
  d->kind = kind;
  d->output = output;
  d->closure = closure;
  return d;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int FlushBase64Group(MimeDecoder* d, char* out, int* n) {
  // count sextets in bits: 2 -> 1 byte, 3 -> 2 bytes, 4 -> 3 bytes.
  if (d->count >= 2) out[(*n)++] = static_cast<char>(d->bits >> (6 * d->count - 8));
  if (d->count >= 3) out[(*n)++] = static_cast<char>(d->bits >> (6 * d->count - 16));
  if (d->count >= 4) out[(*n)++] = static_cast<char>(d->bits);
  d->bits = 0;
  d->count = 0;
  return 0;
}

int WriteBase64(MimeDecoder* d, const char* bytes, int32_t length) {
  char out[768];
  int n = 0;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    if (c == '=') {
      FlushBase64Group(d, out, &n);
    } else {
      int v = Base64Value(c);
      if (v < 0) continue;
      d->bits = (d->bits << 6) | v;
      if (++d->count == 4) FlushBase64Group(d, out, &n);
    }
    if (n >= 765) {
      int s = d->output(out, n, d->closure);
      if (s < 0) return s;
      n = 0;
    }
  }
  return n ? d->output(out, n, d->closure) : 0;
}

int Hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes buffer[0..length) except a trailing "=" or "=X" that may continue
// in the next write (unless final); returns the count consumed.
int DecodeQP(MimeDecoder* d, const char* buffer, int length, bool final, int* status) {
  char out[1024];
  int n = 0, i = 0;
  *status = 0;
  while (i < length) {
    char c = buffer[i];
    if (c == '=') {
      if (i + 1 >= length || (i + 2 >= length && buffer[i + 1] != '\n' && buffer[i + 1] != '\r')) {
        if (!final) break;
        out[n++] = c;
        ++i;
        continue;
      }
      if (buffer[i + 1] == '\n') {
        i += 2;
      } else if (buffer[i + 1] == '\r') {
        if (i + 2 >= length && !final) break;
        i += (i + 2 < length && buffer[i + 2] == '\n') ? 3 : 2;
      } else if (Hex(buffer[i + 1]) >= 0 && Hex(buffer[i + 2]) >= 0) {
        out[n++] = static_cast<char>(Hex(buffer[i + 1]) * 16 + Hex(buffer[i + 2]));
        i += 3;
      } else {
        out[n++] = c;
        ++i;
      }
    } else {
      out[n++] = c;
      ++i;
    }
    if (n >= 1000) {
      if ((*status = d->output(out, n, d->closure)) < 0) return i;
      n = 0;
    }
  }
  if (n) *status = d->output(out, n, d->closure);
  return i;
}

int WriteQP(MimeDecoder* d, const char* bytes, int32_t length, bool final) {
  while (length > 0 || (final && d->heldLength)) {
    int take = static_cast<int>(std::min<int32_t>(length, static_cast<int32_t>(sizeof d->held) - d->heldLength));
    memcpy(d->held + d->heldLength, bytes, take);
    d->heldLength += take;
    bytes += take;
    length -= take;
    int status = 0;
    int used = DecodeQP(d, d->held, d->heldLength, final && length == 0, &status);
    memmove(d->held, d->held + used, d->heldLength - used);
    d->heldLength -= used;
    if (status < 0) return status;
    if (final && length == 0) break;
  }
  return 0;
}

int UULine(MimeDecoder* d, const char* line, int length) {
  if (d->ended) return 0;
  if (!d->inBody) {
    if (length >= 6 && strncmp(line, "begin ", 6) == 0) d->inBody = true;
    return 0;
  }
  if (length >= 3 && strncmp(line, "end", 3) == 0) {
    d->ended = true;
    return 0;
  }
  if (length == 0) return 0;
  int count = (line[0] - ' ') & 63;
  char out[64];
  int n = 0;
  for (int i = 1; n < count && i + 3 < length + 4; i += 4) {
    auto v = [&](int k) { return i + k < length ? ((line[i + k] - ' ') & 63) : 0; };
    uint32_t group = (v(0) << 18) | (v(1) << 12) | (v(2) << 6) | v(3);
    for (int b = 0; b < 3 && n < count; ++b) out[n++] = static_cast<char>(group >> (16 - 8 * b));
  }
  return n ? d->output(out, n, d->closure) : 0;
}

int WriteUU(MimeDecoder* d, const char* bytes, int32_t length, bool final) {
  for (int32_t i = 0; i < length; ++i) {
    char c = bytes[i];
    if (c == '\n' || d->heldLength == static_cast<int>(sizeof d->held)) {
      int len = d->heldLength;
      if (len && d->held[len - 1] == '\r') --len;
      int s = UULine(d, d->held, len);
      d->heldLength = 0;
      if (s < 0) return s;
      if (c == '\n') continue;
    }
    d->held[d->heldLength++] = c;
  }
  if (final && d->heldLength) {
    int s = UULine(d, d->held, d->heldLength);
    d->heldLength = 0;
    return s;
  }
  return 0;
}

}  // namespace

__attribute__((weak)) MimeDecoder* MIME_NewBase64Decoder(MimeDecoderOutput output, void* closure) {
  return NewDecoder(0, output, closure);
}
__attribute__((weak)) MimeDecoder* MIME_NewQPDecoder(MimeDecoderOutput output, void* closure) {
  return NewDecoder(1, output, closure);
}
__attribute__((weak)) MimeDecoder* MIME_NewUUDecoder(MimeDecoderOutput output, void* closure) {
  return NewDecoder(2, output, closure);
}

__attribute__((weak)) int MIME_DecoderWrite(MimeDecoder* d, const char* bytes, int32_t length) {
  if (!d || length < 0) return -1;
  switch (d->kind) {
    case 0: return WriteBase64(d, bytes, length);
    case 1: return WriteQP(d, bytes, length, false);
    default: return WriteUU(d, bytes, length, false);
  }
}

__attribute__((weak)) int MIME_DecoderDestroy(MimeDecoder* d, bool aborted) {
  if (!d) return 0;
  int status = 0;
  if (!aborted) {
    if (d->kind == 0 && d->count) {
      char out[4];
      int n = 0;
      FlushBase64Group(d, out, &n);
      if (n) status = d->output(out, n, d->closure);
    } else if (d->kind == 1) {
      status = WriteQP(d, "", 0, true);
    } else if (d->kind == 2) {
      status = WriteUU(d, "", 0, true);
    }
  }
  free(d);
  return status;
}
