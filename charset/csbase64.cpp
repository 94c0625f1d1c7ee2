#include "charset/csbase64.h"

#include <cstdlib>
#include <cstring>

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char* I18N_EncodeBase64(const char* bytes, size_t length) {
  size_t outLen = (length + 2) / 3 * 4;
  char* out = (char*)malloc(outLen + 1);
  if (!out) return nullptr;
  const unsigned char* in = (const unsigned char*)bytes;
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (i < length) {
    unsigned v = in[i] << 16;
    if (i + 1 < length) v |= in[i + 1] << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  *o = 0;
  return out;
}

static int SixBits(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -2;
  return -1;
}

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
