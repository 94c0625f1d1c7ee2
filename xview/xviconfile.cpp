// The reader of installed icon files: the quoted strings of an XPM file of
// one character a pixel, colours mapped to the nearest palette entry. The
// files come from the installation directory, so every size and index is
// checked before it is used.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xview/xvicon.h"

namespace {

// Palette entry nearest to an RGB colour: components widened to 16 bits,
// the sum of absolute differences, first minimum.
int NearestPaletteIndex(const uint16_t (*palette)[3], int size, unsigned r, unsigned g, unsigned b) {
  long best = -1;
  int index = 0;
  for (int i = 0; i < size; ++i) {
    long d =
        labs(long(r * 257) - palette[i][0]) + labs(long(g * 257) - palette[i][1]) + labs(long(b * 257) - palette[i][2]);
    if (best < 0 || d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

}  // namespace

bool fe_ReadIconFile(const char* text, size_t length, const uint16_t (*palette)[3], int paletteSize, fe_IconFile* out) {
  // The quoted strings, in order; everything between them is ignored.
  std::vector<std::string> strings;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '"') continue;
    size_t end = i + 1;
    while (end < length && text[end] != '"') ++end;
    if (end >= length) return false;
    strings.emplace_back(text + i + 1, end - i - 1);
    i = end;
  }
  if (strings.empty()) return false;
  int width = -1, height = -1, colours = -1, chars = -1;
  if (sscanf(strings[0].c_str(), "%d %d %d %d", &width, &height, &colours, &chars) != 4) return false;
  if (width < 0 || height < 0 || colours < 0 || chars < 0) return false;
  // One pixel character; pictures stay icon-sized.
  if (chars != 1 || width > 1024 || height > 1024 || colours > 128) return false;
  if (strings.size() < 1 + size_t(colours) + size_t(height)) return false;
  int index[128];
  bool dark[128] = {}, clear[128] = {}, known[128] = {};
  for (int i = 0; i < 128; ++i) index[i] = 0;
  for (int i = 0; i < colours; ++i) {
    const std::string& s = strings[1 + i];
    if (s.size() < 2 || static_cast<unsigned char>(s[0]) >= 128 || s[1] != ' ') return false;
    int ch = static_cast<unsigned char>(s[0]);
    known[ch] = true;
    char words[3][2][64] = {};
    int pairs = sscanf(s.c_str() + 2, "%63s %63s %63s %63s %63s %63s", words[0][0], words[0][1], words[1][0],
                       words[1][1], words[2][0], words[2][1]);
    if (pairs < 2 || pairs % 2) return false;
    for (int p = 0; p < pairs / 2; ++p) {
      const char* key = words[p][0];
      const char* value = words[p][1];
      if (strcmp(key, "c") == 0 && value[0] == '#' && strlen(value) == 7) {
        unsigned r, g, b;
        if (sscanf(value + 1, "%2x%2x%2x", &r, &g, &b) != 3) return false;
        index[ch] = NearestPaletteIndex(palette, paletteSize, r, g, b);
      } else if (strcmp(key, "m") == 0) {
        dark[ch] = strncmp(value, "#0", 2) == 0;
      } else if (strcmp(key, "s") == 0) {
        clear[ch] = strcasecmp(value, "mask") == 0;
      }
    }
  }
  int stride = (width + 7) / 8;
  auto* mono = new uint8_t[size_t(stride) * height + 1]();
  auto* mask = new uint8_t[size_t(stride) * height + 1]();
  auto* indices = new uint8_t[size_t(width) * height + 1]();
  for (int y = 0; y < height; ++y) {
    const std::string& row = strings[1 + colours + y];
    for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x) {
      int ch = static_cast<unsigned char>(row[x]);
      if (ch >= 128 || !known[ch]) {
        delete[] mono;
        delete[] mask;
        delete[] indices;
        return false;
      }
      indices[y * width + x] = static_cast<uint8_t>(index[ch]);
      if (!clear[ch]) mask[y * stride + x / 8] |= uint8_t(1 << (x % 8));
      if (dark[ch]) mono[y * stride + x / 8] |= uint8_t(1 << (x % 8));
    }
  }
  out->width = width;
  out->height = height;
  out->mono = mono;
  out->mask = mask;
  out->indices = indices;
  return true;
}
