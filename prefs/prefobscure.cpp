// Obscured saved passwords: RC4 from the start of the key stream for every
// value (a fresh context per call), then base64. The key comes from a
// preference so that an installation can change it; its default is the key
// values have always been stored with.
#include "prefs/prefobscure.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "prefs/prefapi.h"
#include "security/token/secb64.h"
#include "security/token/secciph.h"

const char kSuiObscureKeyPref[] = "security.obscure_key";

namespace {

constexpr uint8_t kDefaultKey[8] = {0x5a, 0x17, 0xc3, 0xe9, 0x01, 0x4b, 0x7d, 0x28};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ObscuringKey(uint8_t key[8]) {
  memcpy(key, kDefaultKey, 8);
  char* text = nullptr;
  if (PREF_ReadStringCopy(kSuiObscureKeyPref, &text) != 0 || !text) return;
  uint8_t k[8];
  bool ok = strlen(text) == 16;
  for (int i = 0; ok && i < 8; ++i) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) ok = false;
    else k[i] = (uint8_t)(hi << 4 | lo);
  }
  if (ok) memcpy(key, k, 8);
  free(text);
}

// RC4 over len bytes into a new buffer of len + 64 bytes, NUL after them.
uint8_t* Rc4(const uint8_t* in, uint32_t len, bool encrypt) {
  uint8_t key[8];
  ObscuringKey(key);
  uint8_t* out = (uint8_t*)malloc((size_t)len + 64);
  if (!out) return nullptr;
  SRc4Context* cx = SRC4_CreateContext(key, sizeof key);
  if (!cx) {
    free(out);
    return nullptr;
  }
  uint32_t n = 0;
  int rv = encrypt ? SRC4_Encrypt(cx, out, &n, len + 64, in, len) : SRC4_Decrypt(cx, out, &n, len + 64, in, len);
  SRC4_DestroyContext(cx, 1);
  if (rv != 0 || n != len) {
    free(out);
    return nullptr;
  }
  out[len] = 0;
  return out;
}

// Whole groups of the standard alphabet, "=" only as padding at the end;
// line breaks between groups are what the encoder writes.
bool IsBase64(const char* s) {
  size_t count = 0, pad = 0;
  for (const char* p = s; *p; ++p) {
    char c = *p;
    if (c == '\n' || c == '\r') continue;
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      if (++pad > 2) return false;
    } else if (!alpha || pad) {
      return false;
    }
    ++count;
  }
  return count > 0 && count % 4 == 0;
}

}  // namespace

char* SUI_ObscureString(const char* text) {
  if (!text) return nullptr;
  size_t len = strlen(text);
  if (len == 0) return strdup("");
  if (len > UINT32_MAX - 64) return nullptr;
  uint8_t* bytes = Rc4((const uint8_t*)text, (uint32_t)len, true);
  if (!bytes) return nullptr;
  char* encoded = SB64_Encode(bytes, (uint32_t)len);
  memset(bytes, 0, len);
  free(bytes);
  return encoded;
}

char* SUI_RevealString(const char* stored) {
  if (!stored) return nullptr;
  if (!*stored) return strdup("");
  if (!IsBase64(stored)) return nullptr;
  uint32_t n = 0;
  uint8_t* decoded = SB64_Decode(stored, &n);
  if (!decoded) return nullptr;
  uint8_t* plain = Rc4(decoded, n, false);
  free(decoded);
  return (char*)plain;
}
