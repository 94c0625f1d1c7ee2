// Transfer encoders and decoders. Encoders build each line locally and hand
// it out once per line; base64 and quoted-printable decoding work over the
// caller's buffer and output once per call. A decoder never fails on bad
// input: it skips or copies.
#include "mime/mimecodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/xp_base64.h"
#include "runtime/xp_scan.h"

namespace {

// Converts byte streams to and from base64, quoted-printable and uuencode, in pieces cut at any
// point. A caller makes a converter with its output function, passes it any number of buffers, and
// ends with one finishing call that flushes what is held back and frees the record. The buffer
// calls pick the worker by the record's kind; whatever a piece leaves undecided (part of a group,
// an escape, a line) waits in the record for the next call. Results reach the caller only through
// the output function, whose negative status stops the work and comes back. The last functions
// adapt these converters for the network library's table.
const char kHex[] = "0123456789ABCDEF";

// A zeroed encoder or decoder record of the kind, with its output.
template <typename Converter>
Converter* NewConverter(int32_t kind, MimeConverterOutput output, void* closure) {
  // The zeroing matters: the counts, the uudecode state, the header flag and the file name all
  // start at 0 or null, and the code relies on that. Null comes back when memory runs out.
  auto* c = static_cast<Converter*>(calloc(1, sizeof(Converter)));
  if (!c) return nullptr;
  c->kind = kind;
  c->output = output;
  c->closure = closure;
  return c;
}

// Ends the line in `out` with `tail` and hands it out; the next line starts
// empty. A negative status of the output comes back.
int SendLine(MimeEncoder* e, char* out, int* n, const char* tail) {
  // There is no bounds check here, so the caller's buffer must have room for the tail. Base64
  // arrives with at most 72 characters plus 2; quoted-printable with at most 75 plus 3, or 72 plus
  // 5.
  for (; *tail; ++tail) out[(*n)++] = *tail;
  int status = e->output(out, *n, e->closure);
  if (status < 0) return status;
  *n = 0;
  // The length counts characters since the last line end, across calls, while *n counts only those
  // not yet output. Both restart here.
  e->line_length = 0;
  return 0;
}

// Output is made from whole groups of three bytes; the one or two left over wait in `pending`. A
// line may be output in parts: the end of a call sends what is there, and line_length makes the
// next call continue the same line.
int Base64Encode(MimeEncoder* e, const unsigned char* in, int32_t length) {
  if (e->pending_count + length < 3) {
    memcpy(e->pending + e->pending_count, in, length);
    e->pending_count += length;
    return 0;
  }
  char out[80];
  int n = 0;
  int32_t i = 0;
  // The total is at least 3 here, so the loop runs at least once and takes up the pending bytes
  // first. That is why the leftover can be stored over `pending` afterwards.
  while (e->pending_count + (length - i) >= 3) {
    unsigned char group[3];
    int k = 0;
    for (; k < e->pending_count; ++k) group[k] = e->pending[k];
    for (; k < 3; ++k) group[k] = in[i++];
    e->pending_count = 0;
    XP_Base64EncodeGroup(group, 3, out + n);
    n += 4;
    e->line_length += 4;
    // Lengths grow by 4, so the break comes at exactly 72 characters, that is 18 groups or 54
    // input bytes.
    if (e->line_length > 71) {
      int status = SendLine(e, out, &n, "\r\n");
      if (status < 0) return status;
    }
  }
  memcpy(e->pending, in + i, length - i);
  e->pending_count = length - i;
  if (n) return e->output(out, n, e->closure);
  return 0;
}

// Between calls the one pending byte is the last input byte when the next
// call depends on it: a CR whose LF may open the next call (one line end,
// however the input was cut), or the space or tab that ends the line.
int QPEncode(MimeEncoder* e, const unsigned char* in, int32_t length) {
  char out[100];
  int n = 0;
  // A carried space or tab has already been output; it is remembered only so that a line end
  // opening this call can still protect it. An empty call leaves the memory as it is.
  const unsigned char carried = e->pending_count == 1 ? e->pending[0] : 0;
  bool whiteLast = carried == ' ' || carried == '\t';
  int32_t i = 0;
  if (carried == '\r' && length > 0 && in[0] == '\n') i = 1;
  if (length > 0) e->pending_count = 0;
  for (; i < length; ++i) {
    unsigned char c = in[i];
    if (c == '\r' || c == '\n') {
      // White space before a line end is kept by a soft break after it.
      int status = SendLine(e, out, &n, whiteLast ? "=\r\n\r\n" : "\r\n");
      if (status < 0) return status;
      whiteLast = false;
      // CR LF counts as one line end, so its LF is skipped here. When the CR is the last byte, the
      // line end is already out and the CR is kept only to swallow an LF at the start of the next
      // call.
      if (c == '\r' && i + 1 < length && in[i + 1] == '\n') ++i;
      else if (c == '\r' && i + 1 == length) e->pending[0] = '\r', e->pending_count = 1;
      continue;
    }
    bool escape;
    // A lone dot on a line ends a message in SMTP, and "From " at a line's start separates
    // messages in mbox files. Escaped as "=2E" and "=46" they cannot be mistaken for either. A
    // line start after a soft break counts too.
    if (e->line_length == 0 && c == '.') {
      escape = true;
    } else if (e->line_length == 0 && c == 'F') {
      const char* rest = "rom ";
      escape = true;
      // Only a byte that differs cancels the escape. If the input ends early, as in "Fr", the rest
      // is unknown and the F is escaped anyway, which decodes to the same text.
      for (int k = 0; k < 4 && i + 1 + k < length; ++k)
        if (in[i + 1 + k] != static_cast<unsigned char>(rest[k])) escape = false;
    } else {
      // Printable ASCII passes, except "=" (0x3D), which opens an escape. Control characters, 0x7F
      // and bytes from 0x80 up are escaped: 0xE9 becomes "=E9".
      escape = !((c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x7E) || c == ' ' || c == '\t');
    }
    if (escape) {
      out[n++] = '=';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
      e->line_length += 3;
      whiteLast = false;
    } else {
      out[n++] = static_cast<char>(c);
      e->line_length += 1;
      whiteLast = (c == ' ' || c == '\t');
    }
    // At 72 characters one more escape may still be added, giving 75; the "=" of the soft break
    // then makes 76, the longest line quoted-printable allows.
    if (e->line_length > 72) {
      int status = SendLine(e, out, &n, "=\r\n");
      if (status < 0) return status;
      // The "=" now stands after any white space, so that needs no further protection.
      whiteLast = false;
    }
  }
  // When whiteLast is still set, the last byte read is that space or tab, so in[length - 1] is the
  // right one to remember.
  if (whiteLast && length > 0) e->pending[0] = in[length - 1], e->pending_count = 1;
  if (n) return e->output(out, n, e->closure);
  return 0;
}

// Splits three bytes into four 6-bit values and adds 32 to each: "Cat" gives 16, 54, 5, 52 and so
// "0V%T". `pending` is cleared afterwards so that a short last group is filled with zeros.
void UUGroup(MimeEncoder* e) {
  const unsigned char* p = e->pending;
  int v[4] = {p[0] >> 2, ((p[0] & 3) << 4) | (p[1] >> 4), ((p[1] & 15) << 2) | (p[2] >> 6), p[2] & 63};
  for (int k = 0; k < 4; ++k) e->line[e->line_length++] = static_cast<char>(v[k] + 32);
  e->pending_count = 0;
  memset(e->pending, 0, 3);
}

// line[0] is kept free while the line fills, because the byte count is known only now: 45 bytes
// give 77, "M". The next line therefore starts at length 1.
int UUFinishLine(MimeEncoder* e) {
  e->line[0] = static_cast<char>((e->line_bytes & 0x3F) + 32);
  e->line[e->line_length++] = '\r';
  e->line[e->line_length++] = '\n';
  int status = e->output(e->line, e->line_length, e->closure);
  e->line_bytes = 0;
  e->line_length = 1;
  return status;
}

// Written once, before the first data, even if that first call is empty. The flag is set before
// the output is tried, so a failure is not followed by a second header.
int UUHeader(MimeEncoder* e) {
  if (e->header_written) return 0;
  e->header_written = true;
  e->line_length = 1;
  const char* name = e->file_name ? e->file_name : "";
  // The fixed text takes 12 characters and the ending zero one more, so 16 beyond the name is
  // enough.
  size_t size = strlen(name) + 16;
  char* text = static_cast<char*>(malloc(size));
  if (!text) return -207;
  int n = snprintf(text, size, "begin 644 %s\r\n", name);
  int status = e->output(text, n, e->closure);
  free(text);
  return status;
}

// Unlike the encoders above, the output's failures are passed on: a lost
// line would corrupt the file silently.
int UUEncode(MimeEncoder* e, const unsigned char* in, int32_t length) {
  int status = UUHeader(e);
  if (status < 0) return status;
  for (int32_t i = 0; i < length; ++i) {
    // 1 count character and 15 groups of 4 make 61, a full line of 45 bytes. It is sent only when
    // another byte arrives or the encoder is finished, and no group is half filled at that point.
    if (e->line_length >= 61) {
      status = UUFinishLine(e);
      if (status < 0) return status;
    }
    e->pending[e->pending_count++] = in[i];
    e->line_bytes++;
    if (e->pending_count == 3) UUGroup(e);
  }
  return 0;
}

// Maps each byte to its base64 value, or -1 if it has none. "=" is -1 as well, so code that
// accepts padding must test for it separately.
struct Base64Table {
  int8_t of[256] = {};
  constexpr Base64Table() {
    for (int c = 0; c < 256; ++c) {
      of[c] = c >= 'A' && c <= 'Z'   ? int8_t(c - 'A')
              : c >= 'a' && c <= 'z' ? int8_t(c - 'a' + 26)
              : c >= '0' && c <= '9' ? int8_t(c - '0' + 52)
              : c == '+'             ? int8_t(62)
              : c == '/'             ? int8_t(63)
                                     : int8_t(-1);
    }
  }
};
// Built at compile time, so it needs no set-up before first use.
constexpr Base64Table kBase64;

int Base64Value(unsigned char c) { return kBase64.of[c]; }

// Decodes a group of 2 to 4 characters ("=" counting 0) into out; the count.
int DecodeGroup(const char* token, int count, char* out) {
  int equals = 0;
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    int x = k < count ? Base64Value(static_cast<unsigned char>(token[k])) : 0;
    if (k < count && token[k] == '=') ++equals;
    v = (v << 6) | static_cast<unsigned>(x < 0 ? 0 : x);
  }
  // A full group loses one byte for each "=", a cut one yields one byte less than its characters.
  // "TWE=" makes 0x4D6100, of which two bytes count: "Ma".
  int bytes = count == 4 ? (equals == 0 ? 3 : equals == 1 ? 2 : 1) : count - 1;
  for (int k = 0; k < bytes; ++k) out[k] = static_cast<char>(v >> (16 - 8 * k));
  return bytes;
}

// Empty output is skipped, so the callback never sees a length of 0 and *last keeps the status of
// the latest real output. A negative result means stop.
int Emit(MimeDecoder* d, const char* bytes, int32_t n, int* last) {
  if (n <= 0) return 0;
  *last = d->output(bytes, n, d->closure);
  return *last;
}

int Base64Decode(MimeDecoder* d, char* buffer, int32_t length) {
  // 1 is what a call returns when it had nothing to output.
  int last = 1;
  int32_t i = 0;
  // A group begun in an earlier call is completed first and output from a local buffer. With three
  // characters waiting, one new character yields three bytes, more than the input used so far
  // could hold.
  if (d->token_count) {
    while (i < length && d->token_count < 4) {
      char c = buffer[i++];
      if (c == '=' || Base64Value(static_cast<unsigned char>(c)) >= 0) d->token[d->token_count++] = c;
    }
    if (d->token_count < 4) return last;
    char out[3];
    int n = DecodeGroup(d->token, 4, out);
    d->token_count = 0;
    if (Emit(d, out, n, &last) < 0) return last;
  }
  int32_t w = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(buffer);
  for (; i < length; ++i) {
    // Four plain characters at a group's start decode at once.
    if (d->token_count == 0 && i + 4 <= length) {
      int a = kBase64.of[in[i]], b = kBase64.of[in[i + 1]], c = kBase64.of[in[i + 2]], e = kBase64.of[in[i + 3]];
      // The values are -1 or 0 to 63, so the OR is negative exactly when one of the four is not a
      // plain base64 character. Then the slow path below sorts out padding and bytes to skip.
      if ((a | b | c | e) >= 0) {
        unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(e);
        buffer[w] = static_cast<char>(v >> 16);
        buffer[w + 1] = static_cast<char>(v >> 8);
        buffer[w + 2] = static_cast<char>(v);
        w += 3;
        // All four characters were read before these writes, and w is never ahead of i, so unread
        // input is not overwritten. The loop's own ++i adds the fourth step.
        i += 3;
        continue;
      }
    }
    char c = buffer[i];
    // Line ends and other foreign bytes are dropped without disturbing the group being collected.
    if (c != '=' && Base64Value(static_cast<unsigned char>(c)) < 0) continue;
    d->token[d->token_count++] = c;
    if (d->token_count == 4) {
      char out[3];
      int n = DecodeGroup(d->token, 4, out);
      memcpy(buffer + w, out, n);  // w never passes i - 3
      w += n;
      d->token_count = 0;
    }
  }
  Emit(d, buffer, w, &last);
  return last;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Quoted-printable: an escape cut by the end of a call waits in the token; a
// token resolved by the next call is output on its own, so the in-place
// output never has to grow past the input it replaces.
int QPDecode(MimeDecoder* d, char* buffer, int32_t length) {
  int last = 1;
  int32_t i = 0;
  // The token begins with "=" and takes one byte at a time until it can be decided. "=E" from one
  // call and "9" from the next give the byte 0xE9.
  while (d->token_count && i < length) {
    d->token[d->token_count++] = buffer[i++];
    char out[3];
    int n = -1;
    if (d->token_count == 2) {
      if (d->token[1] == '\n') n = 0;
      else if (d->token[1] == '\r' || HexValue(d->token[1]) >= 0) continue;
      else n = 0, memcpy(out, d->token, 2), n = 2;
    } else {  // three characters
      if (d->token[1] == '\r') {
        if (d->token[2] == '\n') n = 0;
        else {
          // The bare CR already ended the soft break, so the third byte is ordinary text. It is
          // put back and read by the main loop, where it may even open a new escape.
          d->token_count = 0;
          --i;
          break;
        }  // drop "=" CR, reread
      } else if (HexValue(d->token[2]) >= 0) {
        out[0] = static_cast<char>(HexValue(d->token[1]) * 16 + HexValue(d->token[2]));
        n = 1;
      } else {
        memcpy(out, d->token, 3);
        n = 3;
      }
    }
    d->token_count = 0;
    if (Emit(d, out, n, &last) < 0) return last;
  }
  // Still undecided means the input is used up; the token waits for the next call.
  if (d->token_count) return last;
  int32_t w = 0;
  while (i < length) {
    if (buffer[i] != '=') {
      // The bytes up to the next escape move as one run.
      const int32_t end = XP_FindEitherByte(buffer, i, length, '=', '=');
      // Until the first escape has shortened the text, both positions are equal and nothing has to
      // move.
      if (w != i) memmove(buffer + w, buffer + i, size_t(end - i));
      w += end - i;
      i = end;
      continue;
    }
    int32_t left = length - i;
    // Two bytes decide only when the second is neither CR nor a hex digit. Keeping the other cases
    // back also guarantees that buffer[i + 2] exists where it is read below.
    if (left < 2 || (left < 3 && (buffer[i + 1] == '\r' || HexValue(buffer[i + 1]) >= 0))) {
      memcpy(d->token, buffer + i, left);
      d->token_count = left;
      break;
    }
    char c1 = buffer[i + 1];
    if (c1 == '\n') {
      i += 2;
    } else if (c1 == '\r') {
      // A soft line break, with LF or CR LF or a bare CR, leaves nothing in the output.
      i += buffer[i + 2] == '\n' ? 3 : 2;
    } else if (HexValue(c1) >= 0 && HexValue(buffer[i + 2]) >= 0) {
      buffer[w++] = static_cast<char>(HexValue(c1) * 16 + HexValue(buffer[i + 2]));
      i += 3;
    } else {
      // literal "=": copied; the next characters are read as usual
      buffer[w++] = '=';
      ++i;
    }
  }
  Emit(d, buffer, w, &last);
  return last;
}

// uu_state is 0 before the "begin " line, 1 among the data and 2 after "end". Lines outside the
// data are ignored, so surrounding text does no harm; the mode and name are not read.
int UUDecodeLine(MimeDecoder* d, const char* line, int32_t length, int* last) {
  if (d->uu_state == 0) {
    if (length >= 6 && memcmp(line, "begin ", 6) == 0) d->uu_state = 1;
    return 0;
  }
  if (d->uu_state == 2) return 0;
  if (length == 3 && memcmp(line, "end", 3) == 0) {
    d->uu_state = 2;
    return 0;
  }
  if (length == 0) return 0;
  // The mask keeps the count within 0 to 63, which the 64-byte buffer holds. It also makes a
  // backquote count as 0, just like a space.
  int count = (line[0] - 32) & 0x3F;
  // The number of bytes the characters after the count can carry: 61 characters give 180 / 4 = 45.
  // If the count promises more, the rest is filled with zeros, which suits lines that lost their
  // trailing spaces.
  int most = (3 * (length + 1) - 6) / 4;
  char out[64];
  int n = 0;
  for (int32_t k = 1; n < count && n < most && k < length; k += 4) {
    auto v = [&](int32_t j) { return j < length ? static_cast<unsigned>((line[j] - 32) & 0x3F) : 0u; };
    unsigned group = (v(k) << 18) | (v(k + 1) << 12) | (v(k + 2) << 6) | v(k + 3);
    for (int b = 0; b < 3 && n < count && n < most; ++b) out[n++] = static_cast<char>(group >> (16 - 8 * b));
  }
  while (n < count) out[n++] = 0;
  return Emit(d, out, n, last);
}

// Collects characters into d->line and decodes at each line end, so lines may be cut anywhere
// between calls. token_count, otherwise unused for this kind, says that the last byte was a CR.
int UUDecode(MimeDecoder* d, const char* bytes, int32_t length) {
  int last = 1;
  for (int32_t i = 0; i < length; ++i) {
    char c = bytes[i];
    if (c == '\n' && d->line_fill == 0 && d->token_count) {  // LF of a CR LF
      d->token_count = 0;
      continue;
    }
    d->token_count = 0;
    if (c == '\n' || c == '\r') {
      if (UUDecodeLine(d, d->line, d->line_fill, &last) < 0) return last;
      d->line_fill = 0;
      d->token_count = c == '\r';
      continue;
    }
    d->line[d->line_fill++] = c;
    // Keeps the collected line within bounds: at 127 bytes it is decoded as it stands and
    // collecting starts again.
    if (d->line_fill == 127) {
      if (UUDecodeLine(d, d->line, d->line_fill, &last) < 0) return last;
      d->line_fill = 0;
    }
  }
  return last;
}

}  // namespace

MimeEncoder* MIME_MakeBase64Encoder(MimeConverterOutput output, void* closure) {
  return NewConverter<MimeEncoder>(kMimeBase64, output, closure);
}
MimeEncoder* MIME_MakeQPEncoder(MimeConverterOutput output, void* closure) {
  return NewConverter<MimeEncoder>(kMimeQuotedPrintable, output, closure);
}
// The name is copied, and MIME_FinishEncoder frees the copy. Null is allowed and gives a header
// without a name.
MimeEncoder* MIME_MakeUUEncoder(const char* fileName, MimeConverterOutput output, void* closure) {
  MimeEncoder* e = NewConverter<MimeEncoder>(kMimeUUEncode, output, closure);
  if (e && fileName && !(e->file_name = strdup(fileName))) {
    free(e);
    return nullptr;
  }
  return e;
}

int MIME_EncodeBuffer(MimeEncoder* e, const char* bytes, int32_t length) {
  if (!e || length < 0) return -1;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  switch (e->kind) {
    case kMimeBase64: return length ? Base64Encode(e, in, length) : 0;
    case kMimeQuotedPrintable: return QPEncode(e, in, length);
    case kMimeUUEncode: return UUEncode(e, in, length);
    default: return -1;
  }
}

// Frees the encoder whatever the outcome, so it must not be used again. When aborting, nothing
// more is written. Quoted-printable has nothing to flush: its pending byte is only a reminder of
// one already handled.
int MIME_FinishEncoder(MimeEncoder* e, bool aborting) {
  if (!e) return -1;
  int status = 0;
  if (e->kind == kMimeUUEncode && !aborting) {
    if (e->line_bytes) {
      // A last group of one or two bytes is padded with zeros, while the count still gives the
      // true number: a single "C" becomes "!0P" and two spaces.
      if (e->pending_count) UUGroup(e);
      status = UUFinishLine(e);
    }
    if (status >= 0) status = e->output("end\r\n", 5, e->closure);
  } else if (e->kind == kMimeBase64 && !aborting && e->pending_count) {
    char out[4];
    XP_Base64EncodeGroup(e->pending, static_cast<size_t>(e->pending_count), out);
    status = e->output(out, 4, e->closure);
  }
  free(e->file_name);
  free(e);
  return status < 0 ? status : 0;
}

MimeDecoder* MIME_MakeBase64Decoder(MimeConverterOutput output, void* closure) {
  return NewConverter<MimeDecoder>(kMimeBase64, output, closure);
}
MimeDecoder* MIME_MakeQPDecoder(MimeConverterOutput output, void* closure) {
  return NewConverter<MimeDecoder>(kMimeQuotedPrintable, output, closure);
}
MimeDecoder* MIME_MakeUUDecoder(MimeConverterOutput output, void* closure) {
  return NewConverter<MimeDecoder>(kMimeUUEncode, output, closure);
}

// Base64 and quoted-printable overwrite `bytes` with their result; uudecode only reads it. The
// return value is the last output's status, 1 if nothing was output, or -1 for a null decoder or a
// negative length.
int MIME_DecodeBuffer(MimeDecoder* d, char* bytes, int32_t length) {
  if (!d || length < 0) return -1;
  switch (d->kind) {
    case kMimeBase64: return Base64Decode(d, bytes, length);
    case kMimeQuotedPrintable: return QPDecode(d, bytes, length);
    case kMimeUUEncode: return UUDecode(d, bytes, length);
    default: return -1;
  }
}

// Flushes what the input left unfinished, unless aborting, and frees the decoder in either case. A
// null decoder counts as success here, unlike in MIME_FinishEncoder.
int MIME_FreeDecoder(MimeDecoder* d, bool aborting) {
  if (!d) return 0;
  int status = 0;
  if (!aborting) {
    char out[4];
    int n = 0;
    // A single character holds only 6 bits, not a whole byte, and is dropped. Three without
    // padding, "TWE", still give "Ma".
    if (d->kind == kMimeBase64 && d->token_count >= 2) {
      // A group cut short at the end still carries whole bytes.
      n = DecodeGroup(d->token, d->token_count, out);
      if (n) status = d->output(out, n, d->closure);
    } else if (d->kind == kMimeQuotedPrintable && d->token_count && d->token[0] != '=') {
      status = d->output(d->token, d->token_count, d->closure);
    } else if (d->kind == kMimeQuotedPrintable && d->token_count > 1 && d->token[1] != '\r') {
      // "=X" at the very end: no escape can follow, the text is literal.
      status = d->output(d->token, d->token_count, d->closure);
    } else if (d->kind == kMimeUUEncode && d->line_fill) {
      // Starts at 0, not 1, and stays so if the line yields no output. This decodes a last line
      // that came without a line end.
      int last = 0;
      UUDecodeLine(d, d->line, d->line_fill, &last);
      status = last;
    }
  }
  free(d);
  return status < 0 ? status : 0;
}

// The network library's names for the same converters.
int MIME_EncoderWrite(MimeEncoder* encoder, const char* bytes, int32_t length) {
  return MIME_EncodeBuffer(encoder, bytes, length);
}
MimeDecoder* MIME_NewBase64Decoder(MimeDecoderOutput output, void* closure) {
  return MIME_MakeBase64Decoder(output, closure);
}
MimeDecoder* MIME_NewQPDecoder(MimeDecoderOutput output, void* closure) { return MIME_MakeQPDecoder(output, closure); }
MimeDecoder* MIME_NewUUDecoder(MimeDecoderOutput output, void* closure) { return MIME_MakeUUDecoder(output, closure); }
// Decoding may write over its input, which is const here, so it works on a copy. Positive statuses
// are turned into 0, and the decoder stays with the caller even after a failure.
int MIME_DecoderWrite(MimeDecoder* decoder, const char* bytes, int32_t length) {
  if (!decoder || length < 0) return -1;
  // malloc(0) may return null, which would look like a lack of memory; an empty write therefore
  // asks for one byte.
  char* copy = static_cast<char*>(malloc(length ? length : 1));
  if (!copy) return -207;
  memcpy(copy, bytes, length);
  int status = MIME_DecodeBuffer(decoder, copy, length);
  free(copy);
  return status < 0 ? status : 0;
}
int MIME_DecoderDestroy(MimeDecoder* decoder, bool aborted) { return MIME_FreeDecoder(decoder, aborted); }

// The network library's decoding streams and base64 text come here.
void MIME_InstallNetCodecs() {
  // Value-initialized, so an entry not set below would be null and not a stray pointer.
  NET_MimeOps ops{};
  ops.makeBase64Encoder = MIME_MakeBase64Encoder;
  ops.encoderWrite = MIME_EncoderWrite;
  ops.finishEncoder = MIME_FinishEncoder;
  ops.newBase64Decoder = MIME_NewBase64Decoder;
  ops.newQPDecoder = MIME_NewQPDecoder;
  ops.newUUDecoder = MIME_NewUUDecoder;
  ops.decoderWrite = MIME_DecoderWrite;
  ops.decoderDestroy = MIME_DecoderDestroy;
  NET_InstallMimeOps(ops);
}
