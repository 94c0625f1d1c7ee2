// MD2 message digest (RFC 1319).
#include <cstring>

#include "security/token/secerr.h"
#include "security/token/sechash.h"

namespace {
// Permutation of 0..255 built from the digits of pi.
const uint8_t kPi[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20,
};

// Mixes one 16-byte block into the state and then into the running checksum. The work area holds
// the state, the block and their XOR, and its first 16 bytes become the new state.
void Compress(SMd2Context* cx, const uint8_t* block) {
  uint8_t x[48];
  std::memcpy(x, cx->state, 16);
  std::memcpy(x + 16, block, 16);
  for (int i = 0; i < 16; ++i) x[32 + i] = cx->state[i] ^ block[i];
  unsigned t = 0;
  for (int round = 0; round < 18; ++round) {
    // Each new byte picks the table entry for the next one, so t chains through all 48 bytes and
    // on into the following round. The mask below keeps it a valid index into kPi.
    for (int k = 0; k < 48; ++k) t = x[k] ^= kPi[t];
    t = (t + round) & 0xff;
  }
  std::memcpy(cx->state, x, 16);
  // The chain starts from the last checksum byte of the previous block, so block order matters.
  // With a fresh context and a zero block, checksum[0] becomes kPi[0], 41, which is then the index
  // for the next byte.
  uint8_t l = cx->checksum[15];
  for (int i = 0; i < 16; ++i) l = cx->checksum[i] ^= kPi[block[i] ^ l];
  SMEM_Wipe(x, sizeof x);
}
}  // namespace

// Zeroed memory is the same state SCRY_Md2Begin sets, so a new context can take data at once.
// SCRY_Md2String relies on this.
SMd2Context* SCRY_Md2NewContext() { return static_cast<SMd2Context*>(SMEM_ZAlloc(sizeof(SMd2Context))); }

SMd2Context* SCRY_Md2CloneContext(const SMd2Context* cx) {
  auto* n = static_cast<SMd2Context*>(SMEM_Alloc(sizeof(SMd2Context)));
  if (n) std::memcpy(n, cx, sizeof *n);
  return n;
}

void SCRY_Md2DestroyContext(SMd2Context* cx, int freeIt) {
  if (cx && freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

void SCRY_Md2Begin(SMd2Context* cx) { std::memset(cx, 0, sizeof *cx); }

void SCRY_Md2Update(SMd2Context* cx, const uint8_t* data, uint32_t len) {
  // Between calls count stays in 0 to 15. With 10 bytes held and 20 arriving, 6 complete the block
  // and the other 14 are buffered.
  if (cx->count) {
    uint32_t take = 16 - cx->count;
    if (take > len) take = len;
    std::memcpy(cx->buf + cx->count, data, take);
    cx->count += take;
    data += take;
    len -= take;
    // Returning here keeps the copy at the end from overwriting the start of a still partial
    // buffer.
    if (cx->count < 16) return;
    Compress(cx, cx->buf);
    cx->count = 0;
  }
  for (; len >= 16; data += 16, len -= 16) Compress(cx, data);
  std::memcpy(cx->buf, data, len);
  cx->count = len;
}

void SCRY_Md2End(SMd2Context* cx, uint8_t* out, uint32_t* outLen, uint32_t /*maxLen*/) {
  uint8_t pad[16];
  // Padding is 1 to 16 bytes, each holding the pad length: 3 buffered bytes get thirteen bytes of
  // 13, and an empty buffer gets a whole block of 16s. The update therefore ends on a block
  // boundary.
  uint8_t n = static_cast<uint8_t>(16 - cx->count);
  std::memset(pad, n, n);
  SCRY_Md2Update(cx, pad, n);
  uint8_t sum[16];
  // The checksum, which by now covers the padding, is fed in as a last block. Compress also alters
  // cx->checksum, hence the copy.
  std::memcpy(sum, cx->checksum, 16);
  Compress(cx, sum);
  std::memcpy(out, cx->state, 16);
  *outLen = 16;
}

int SCRY_Md2String(uint8_t* out, const char* text) {
  SMd2Context* cx = SCRY_Md2NewContext();
  if (!cx) return -1;
  uint32_t len;
  SCRY_Md2Update(cx, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  SCRY_Md2End(cx, out, &len, 16);
  SCRY_Md2DestroyContext(cx, 1);
  return 0;
}

uint32_t SCRY_Md2FlattenSize(const SMd2Context*) { return sizeof(SMd2Context); }

// This is a raw image of the structure, so space needs SCRY_Md2FlattenSize bytes and the reader
// must share the same layout.
int SCRY_Md2Flatten(const SMd2Context* cx, uint8_t* space) {
  std::memcpy(space, cx, sizeof *cx);
  return 0;
}

SMd2Context* SCRY_Md2Resurrect(const uint8_t* space) {
  auto* n = static_cast<SMd2Context*>(SMEM_Alloc(sizeof(SMd2Context)));
  if (n) std::memcpy(n, space, sizeof *n);
  return n;
}
