// Base64 codec of the security library.
#include "security/token/secb64.h"

#include <cstring>

#include "runtime/xp_base64.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace {

// Characters outside the alphabet read as 0, as the letter A does.
struct Reverse {
  uint8_t v[256] = {};
  constexpr Reverse() {
    // Inverts the alphabet at compile time, so decoding is a plain lookup and cannot drift from
    // the encoder's table.
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kXPBase64Alphabet[i])] = uint8_t(i);
  }
};
constexpr Reverse kReverse;

uint32_t DecodeGroup(const char* g, uint8_t* out) {
  // Returns how many bytes the group yields, 0 to 3. Padding is tested before each lookup because
  // "=" would otherwise read as 0. "TWFu" has the values 19, 22, 5 and 46 and gives 77, 97 and
  // 110, the text "Man"; the casts drop the bits that already went into the byte before.
  if (g[0] == '=' || g[1] == '=') return 0;
  uint32_t a = kReverse.v[uint8_t(g[0])], b = kReverse.v[uint8_t(g[1])];
  out[0] = uint8_t(a << 2 | b >> 4);
  if (g[2] == '=') return 1;
  uint32_t c = kReverse.v[uint8_t(g[2])];
  out[1] = uint8_t(b << 4 | c >> 2);
  if (g[3] == '=') return 2;
  out[2] = uint8_t(c << 6 | kReverse.v[uint8_t(g[3])]);
  return 3;
}
}  // namespace

uint32_t SB64_EncodedSize(int64_t n) {
  if (n <= 0) return 1;
  // Each line of 16 groups takes 64 characters and a line feed, and one more byte is added at the
  // end. 48 bytes make one line and give 66, while 49 bytes start a second line and give 131.
  uint64_t groups = (uint64_t(n) + 2) / 3;
  return uint32_t(65 * ((groups + 15) / 16) + 1);
}

SB64Encoder* SB64_EncoderNew() { return static_cast<SB64Encoder*>(SMEM_ZAlloc(sizeof(SB64Encoder))); }
void SB64_EncoderBegin(SB64Encoder* cx) { std::memset(cx, 0, sizeof *cx); }
// Wiped because buf can still hold bytes of the input.
void SB64_EncoderFree(SB64Encoder* cx) { SMEM_WipeFree(cx, sizeof(SB64Encoder)); }

int SB64_EncoderUpdate(SB64Encoder* cx, char* out, uint32_t* outLen, uint32_t outSize, const uint8_t* data,
                       uint32_t len) {
  *outLen = 0;
  uint64_t groups = (uint64_t(cx->held) + len) / 3;
  // The exact output, line feeds included, is known before any input is taken, so a refused call
  // leaves the context unchanged. With 2 bytes held, 4 new ones and 15 groups on the line, 2
  // groups make 8 characters and (15 + 2) / 16 = 1 line feed, 9 in all.
  uint64_t need = 4 * groups + (cx->lineGroups + groups) / 16;
  if (need > outSize) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  char* o = out;
  auto emit = [&](const uint8_t* g) {
    XP_Base64EncodeGroup(g, 3, o);
    o += 4;
    if (++cx->lineGroups == 16) {
      *o++ = '\n';
      cx->lineGroups = 0;
    }
  };
  if (cx->held) {
    while (cx->held < 3 && len) {
      cx->buf[cx->held++] = *data++;
      --len;
    }
    // The input ran out before the group was full. Everything is now held and nothing was written.
    if (cx->held < 3) return 0;
    emit(cx->buf);
    cx->held = 0;
  }
  for (; len >= 3; len -= 3, data += 3) emit(data);
  for (uint32_t i = 0; i < len; ++i) cx->buf[cx->held++] = data[i];
  *outLen = uint32_t(o - out);
  return 0;
}

int SB64_EncoderFinish(SB64Encoder* cx, char* out, uint32_t* outLen, uint32_t space) {
  *outLen = 0;
  // One or two bytes may be left, and they become a padded group. It still fits on the current
  // line, which has at most 15 groups. With nothing left a line feed is written alone, even right
  // after a full line, and SB64_Encode strips such extra ones.
  if (cx->held) {
    if (space <= 4) return SERR_Set(SECERR_OUTPUT_LEN), -1;
    XP_Base64EncodeGroup(cx->buf, cx->held, out);
    out[4] = '\n';
    *outLen = 5;
  } else {
    if (space < 1) return SERR_Set(SECERR_OUTPUT_LEN), -1;
    out[0] = '\n';
    *outLen = 1;
  }
  cx->held = 0;
  cx->lineGroups = 0;
  return 0;
}

char* SB64_Encode(const uint8_t* data, uint32_t len) {
  // The extra byte leaves room for the terminating NUL after everything the two calls write.
  uint32_t size = SB64_EncodedSize(len) + 1;
  auto* text = static_cast<char*>(SMEM_Alloc(size));
  if (!text) return nullptr;
  SB64Encoder cx = {};
  uint32_t n1 = 0, n2 = 0;
  if (SB64_EncoderUpdate(&cx, text, &n1, size, data, len) != 0 ||
      SB64_EncoderFinish(&cx, text + n1, &n2, size - n1) != 0) {
    SMEM_Free(text);
    return nullptr;
  }
  uint32_t n = n1 + n2;
  while (n && text[n - 1] == '\n') --n;
  text[n] = 0;
  return text;
}

SB64Decoder* SB64_DecoderNew() { return static_cast<SB64Decoder*>(SMEM_ZAlloc(sizeof(SB64Decoder))); }
void SB64_DecoderBegin(SB64Decoder* cx) { std::memset(cx, 0, sizeof *cx); }
void SB64_DecoderFree(SB64Decoder* cx) { SMEM_WipeFree(cx, sizeof(SB64Decoder)); }

int SB64_DecoderUpdate(SB64Decoder* cx, uint8_t* out, uint32_t* outLen, uint32_t outSize, const char* text,
                       uint32_t textLen) {
  uint32_t written = 0;
  *outLen = 0;
  for (uint32_t i = 0; i < textLen; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    cx->buf[cx->held++] = c;
    if (cx->held < 4) continue;
    // Three free bytes are required for each group, even a padded one that yields fewer. A padded
    // group does not end the loop: text after it is decoded as further groups, so "TQ==TQ==" gives
    // two bytes.
    if (outSize - written < 3) {
      *outLen = written;
      return SERR_Set(SECERR_OUTPUT_LEN), -1;
    }
    written += DecodeGroup(cx->buf, out + written);
    cx->held = 0;
  }
  *outLen = written;
  return 0;
}

int SB64_DecoderFinish(SB64Decoder* cx, uint8_t* out, uint32_t* outLen, uint32_t space) {
  *outLen = 0;
  if (!cx->held) return 0;
  if (space < 3) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  // Missing padding is supplied here, so "TWE" decodes like "TWE=" to two bytes. A single leftover
  // character yields nothing.
  for (uint32_t i = cx->held; i < 4; ++i) cx->buf[i] = '=';
  *outLen = DecodeGroup(cx->buf, out);
  cx->held = 0;
  return 0;
}

uint8_t* SB64_Decode(const char* text, uint32_t* outLen) {
  size_t len = std::strlen(text);
  // Keeps the size computed below from wrapping around 32 bits.
  if (len > UINT32_MAX - 3) return SERR_Set(SECERR_INPUT_LEN), nullptr;
  // Three bytes beyond the text's length: a final partial group needs room
  // for a whole group even when the text is shorter than that.
  uint32_t size = uint32_t(len) + 3;
  auto* out = static_cast<uint8_t*>(SMEM_Alloc(size));
  if (!out) return nullptr;
  SB64Decoder cx = {};
  uint32_t n1 = 0, n2 = 0;
  if (SB64_DecoderUpdate(&cx, out, &n1, size, text, uint32_t(len)) != 0 ||
      SB64_DecoderFinish(&cx, out + n1, &n2, size - n1) != 0) {
    SMEM_Free(out);
    return nullptr;
  }
  *outLen = n1 + n2;
  return out;
}

int SDATUM_FromBase64(SecDatum* item, const char* text) {
  uint32_t n = 0;
  uint8_t* p = SB64_Decode(text, &n);
  if (!p) return -1;
  // The item takes over the heap block. On failure it is left as it was.
  item->data = p;
  item->len = n;
  return 0;
}
