/*
 * Turns bytes into base64 text and back, one group of three bytes or four characters at a time.
 * The XP_Base64 helpers supply the alphabet, while the code here sizes the buffers and deals with
 * padding and groups that do not decode. Both directions return malloc memory that the caller has
 * to free.
 */
#include "charset/csbase64.h"

#include <cstdlib>
#include <cstring>

#include "runtime/xp_base64.h"

char* I18N_EncodeBase64(const char* bytes, size_t length) {
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and 0 bytes give an
  // empty string.
  size_t outLen = (length + 2) / 3 * 4;
  char* out = (char*)malloc(outLen + 1);
  if (!out) return nullptr;
  const unsigned char* in = (const unsigned char*)bytes;
  char* o = out;
  for (size_t i = 0; i < length; i += 3, o += 4) XP_Base64EncodeGroup(in + i, length - i < 3 ? length - i : 3, o);
  *o = 0;
  return out;
}

static int SixBits(char c) { return c == '=' ? -2 : XP_Base64Value(static_cast<unsigned char>(c)); }

char* I18N_DecodeBase64(const char* text, size_t* decoded) {
  size_t len = text ? strlen(text) : 0;
  // A kept group is four bytes out for four in, never more.
  char* out = (char*)malloc(len + 1);
  if (!out) return nullptr;
  char* o = out;
  size_t count = 0;
  for (size_t i = 0; i + 4 <= len; i += 4) {
    int s[4];
    bool bad = false;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      s[k] = SixBits(text[i + k]);
      if (s[k] == -1) bad = true;
      if (s[k] == -2) {
        s[k] = 0;
        ++pad;
      }
    }
    if (bad) {
      memcpy(o, text + i, 4);
      o += 4;
      count += 4;
      continue;
    }
    unsigned v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
    *o++ = (char)(v >> 16);
    *o++ = (char)(v >> 8);
    *o++ = (char)v;
    count += pad >= 3 ? 0 : 3 - pad;
  }
  *o = 0;
  if (decoded) *decoded = count;
  return out;
}
