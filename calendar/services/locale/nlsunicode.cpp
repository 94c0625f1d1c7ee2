// Latin-1, Mac Roman, UCS-4, UTF-8 and escaped-Unicode converters, and the
// UTF-8 detector. None keeps state between calls: a character cut at the end
// of the input stays unconsumed for the caller to present again.
#include <cstring>
#include <new>

#include "calendar/services/locale/nlsbuiltin.h"

namespace {

#include "calendar/services/locale/macroman_table.inc"

const NlsComponentList kMacRomanComponents = {6, {{6, 0x00, 0xFF}, {0, 0, 0}}};
// Identifier 2 holds Latin-1 identity tables the component list does not name.
const NlsTableRef kMacRomanToHubTables[] = {{6, kMacRomanToHub}, {2, kLatin1Identity}, {0, nullptr}};
const NlsTableRef kMacRomanFromHubTables[] = {{6, kMacRomanFromHub}, {2, kLatin1Identity}, {0, nullptr}};

constexpr const char kLatin1[] = "ISO_8859-1:1987";

inline bool Room(int32_t capacity, int32_t used, int32_t need) { return capacity - used >= need; }

}  // namespace

TLatin1EncodingConverter::TLatin1EncodingConverter(uint8_t direction)
    : TEncodingConverter(direction == 0 ? kLatin1 : kNlsHubName, direction == 0 ? kNlsHubName : kLatin1, nullptr,
                         nullptr, nullptr, 2, direction == 0 ? 4 : 1, nullptr, 0, direction) {}

int32_t TLatin1EncodingConverter::ToHub(void* output, int32_t* written, int32_t capacity, const void* input,
                                        int32_t length, int32_t* consumed) {
  if (!output || !written || capacity <= 0 || !input || length <= 0 || !consumed) return kNlsBadArgument;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t* out = static_cast<uint32_t*>(output);
  int32_t n = length;
  if ((capacity - 1) / 4 < n) n = capacity >= 5 ? (capacity - 1) / 4 : 0;
  for (int32_t i = 0; i < n; ++i) out[i] = in[i];
  if (Room(capacity, n * 4, 4)) out[n] = 0;
  *written = n * 4;
  *consumed = n;
  return n == length ? kNlsOk : kNlsOutputFull;
}

int32_t TLatin1EncodingConverter::FromHub(void* output, int32_t* written, int32_t capacity, const void* input,
                                          int32_t length, int32_t* consumed) {
  if (!output || !written || capacity <= 0 || !input || length < 0 || !consumed) return kNlsBadArgument;
  const uint32_t* in = static_cast<const uint32_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  int32_t units = length / 4;
  int32_t n = units;
  if (capacity - 1 < n) n = capacity - 1;
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i]);
  if (n < capacity) out[n] = 0;
  *written = n;
  *consumed = n * 4;
  return n == units ? kNlsOk : kNlsOutputFull;
}

namespace {

int32_t CopyUnits(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) {
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  int32_t units = length / 4;
  int32_t n = units;
  if ((capacity - 1) / 4 < n) n = capacity > 4 ? (capacity - 1) / 4 : 0;
  std::memcpy(output, input, static_cast<size_t>(n) * 4);
  if (Room(capacity, n * 4, 4)) static_cast<uint32_t*>(output)[n] = 0;
  *written = n * 4;
  *consumed = n * 4;
  return n == units ? kNlsOk : kNlsOutputFull;
}

}  // namespace

TUCS4ToUnicodeConverter::TUCS4ToUnicodeConverter()
    : TEncodingConverter("ISO-10646-UCS-4", kNlsHubName, nullptr, nullptr, nullptr, 801, 4, nullptr, 0, 0) {}

int32_t TUCS4ToUnicodeConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  return CopyUnits(output, written, capacity, input, length, consumed);
}

TUnicodeToUCS4Converter::TUnicodeToUCS4Converter()
    : TEncodingConverter(kNlsHubName, "ISO-10646-UCS-4", nullptr, nullptr, nullptr, 801, 4, nullptr, 0, 1) {}

int32_t TUnicodeToUCS4Converter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  return CopyUnits(output, written, capacity, input, length, consumed);
}

TUTF8ToUnicodeConverter::TUTF8ToUnicodeConverter()
    : TEncodingConverter("UTF-8", kNlsHubName, nullptr, nullptr, nullptr, 290, 4, nullptr, 0, 0) {}

int32_t TUTF8ToUnicodeConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                           0x03C82080u, 0xFA082080u, 0x82082080u};
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t* out = static_cast<uint32_t*>(output);
  const int32_t maxUnits = capacity / 4;
  int32_t i = 0, o = 0;
  int32_t result = kNlsOk;
  while (i < length) {
    uint8_t b = in[i];
    if (b < 0x80) {
      if (o >= maxUnits) {
        result = kNlsOutputInsideChar;
        break;
      }
      out[o++] = b;
      ++i;
      continue;
    }
    int t = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    if (i + t >= length) {
      result = kNlsIncompleteChar;
      break;
    }
    uint32_t v = 0;
    for (int j = 0; j <= t; ++j) v = v * 64 + in[i + j];
    v -= kOffsets[t];
    int need = (v <= 0xFFFF || v > 0x10FFFF) ? 1 : 2;
    if (o + need > maxUnits) {
      result = kNlsOutputInsideChar;
      break;
    }
    if (v <= 0xFFFF) {
      out[o++] = v;
    } else if (v > 0x10FFFF) {
      out[o++] = 0xFFFD;
    } else {
      out[o++] = 0xD800 + ((v - 0x10000) >> 10);
      out[o++] = 0xDC00 + ((v - 0x10000) & 0x3FF);
    }
    i += t + 1;
  }
  *written = o * 4;
  *consumed = i;
  if (!Room(capacity, o * 4, 4)) return kNlsOutputFull;
  out[o] = 0;
  return result;
}

TUnicodeToUTF8Converter::TUnicodeToUTF8Converter()
    : TEncodingConverter(kNlsHubName, "UTF-8", nullptr, nullptr, nullptr, 290, 4, nullptr, 0, 1) {}

int32_t TUnicodeToUTF8Converter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  const uint32_t* in = static_cast<const uint32_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  const int32_t units = length / 4;
  int32_t k = 0, o = 0;
  int32_t result = kNlsOk;
  while (k < units) {
    uint32_t c = in[k];
    int used = 1;
    if (c < 0x80) {
      if (o >= capacity) {
        result = kNlsIncompleteChar;
        break;
      }
      out[o++] = static_cast<uint8_t>(c);
      ++k;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units && in[k + 1] >= 0xDC00 && in[k + 1] <= 0xDFFF) {
      c = 0x10000 + (c - 0xD800) * 1024 + (in[k + 1] - 0xDC00);
      used = 2;
    }
    if (c > 0x7FFFFFFF) c = 0xFFFD;
    int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    if (o + n > capacity) {
      result = kNlsIncompleteChar;
      break;
    }
    static constexpr uint8_t kFirst[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (int j = n - 1; j > 0; --j) {
      out[o + j] = 0x80 | (c & 0x3F);
      c >>= 6;
    }
    out[o] = kFirst[n] | c;
    o += n;
    k += used;
  }
  *written = o;
  *consumed = k * 4;
  if (o >= capacity) return kNlsOutputFull;
  out[o] = 0;
  return result;
}

namespace {

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TEUCSToUnicodeConverter::TEUCSToUnicodeConverter()
    : TEncodingConverter("ESCAPED_UNICODE", kNlsHubName, nullptr, nullptr, nullptr, 0, 4, nullptr, 0, 0) {}

// An escape cut off by the end of the input takes the digits present: the
// converter keeps no state and never reads past the input.
int32_t TEUCSToUnicodeConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t* out = static_cast<uint32_t*>(output);
  int32_t i = 0, o = 0;
  while (i < length && capacity - o * 4 > 4) {
    uint8_t b = in[i];
    if (b != '\\' || i + 1 >= length || in[i + 1] != 'u') {
      out[o++] = b;
      ++i;
      continue;
    }
    int32_t j = i + 1;
    while (j < length && in[j] == 'u') ++j;
    uint32_t value = 0;
    for (int d = 0; d < 4 && j < length; ++d) {
      int h = HexValue(in[j]);
      if (h < 0) break;
      value = value * 16 + h;
      ++j;
    }
    out[o++] = value;
    i = j;
  }
  if (Room(capacity, o * 4, 4)) out[o] = 0;
  *written = o * 4;
  *consumed = i;
  return i == length ? kNlsOk : kNlsOutputFull;
}

TUnicodeToEUCSConverter::TUnicodeToEUCSConverter()
    : TEncodingConverter(kNlsHubName, "ESCAPED_UNICODE", nullptr, nullptr, nullptr, 0, 8, nullptr, 0, 1) {}

char TUnicodeToEUCSConverter::HexDigit(uint32_t value) { return "0123456789ABCDEF"[value & 15]; }

int32_t TUnicodeToEUCSConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  const uint32_t* in = static_cast<const uint32_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  const int32_t units = length / 4;
  int32_t k = 0, o = 0;
  for (; k < units && capacity - o >= 8; ++k) {
    uint32_t c = in[k];
    if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E)) {
      out[o++] = static_cast<uint8_t>(c);
      continue;
    }
    out[o++] = '\\';
    out[o++] = 'u';
    for (int shift = 12; shift >= 0; shift -= 4) out[o++] = HexDigit(c >> shift);
  }
  if (o < capacity) out[o] = 0;
  *written = o;
  *consumed = k * 4;
  return k == units ? kNlsOk : kNlsOutputFull;
}

void TUTF8Detector::CharsetName(char* buffer) {
  if (buffer) std::strcpy(buffer, "UTF_8");
}

int32_t TUTF8Detector::Detect(const unsigned char* data, int32_t length, NlsCharsetGuess* guess) {
  int expected = 0;
  for (int32_t i = 0; data && i < length; ++i) {
    unsigned char b = data[i];
    if (expected == 0) {
      if (b < 0x80) continue;
      if ((b & 0xE0) == 0xC0) expected = 1;
      else if ((b & 0xF0) == 0xE0) expected = 2;
      else if ((b & 0xF8) == 0xF0) expected = 3;
      else {
        ++guess->rejected;
        break;
      }
    } else if ((b & 0xC0) != 0x80) {
      ++guess->rejected;
      break;
    } else if (--expected == 0) {
      ++guess->hits;
    }
  }
  return kNlsOk;
}

TEncodingConverter* NewLatin1ToUnicodeEncodingConverter() { return new (std::nothrow) TLatin1EncodingConverter(0); }
TEncodingConverter* NewUnicodeToLatin1EncodingConverter() { return new (std::nothrow) TLatin1EncodingConverter(1); }
TEncodingConverter* NewMacRomanToUnicodeEncodingConverter() {
  return new (std::nothrow) TEncodingConverter("x-mac-roman", kNlsHubName, &kMacRomanComponents, kMacRomanFromHubTables,
                                               kMacRomanToHubTables, 6, 4, &kMacRomanComponents, 0, 0);
}
TEncodingConverter* NewUnicodeToMacRomanEncodingConverter() {
  return new (std::nothrow) TEncodingConverter(kNlsHubName, "x-mac-roman", &kMacRomanComponents, kMacRomanFromHubTables,
                                               kMacRomanToHubTables, 6, 1, &kMacRomanComponents, 0, 1);
}
TEncodingConverter* NewUCS4ToUnicodeEncodingConverter() { return new (std::nothrow) TUCS4ToUnicodeConverter(); }
TEncodingConverter* NewUnicodeToUCS4EncodingConverter() { return new (std::nothrow) TUnicodeToUCS4Converter(); }
TEncodingConverter* NewEUCSToUnicodeEncodingConverter() { return new (std::nothrow) TEUCSToUnicodeConverter(); }
TEncodingConverter* NewUnicodeToEUCSEncodingConverter() { return new (std::nothrow) TUnicodeToEUCSConverter(); }
TEncodingConverter* NewUTF8ToUnicodeEncodingConverter() { return new (std::nothrow) TUTF8ToUnicodeConverter(); }
TEncodingConverter* NewUnicodeToUTF8EncodingConverter() { return new (std::nothrow) TUnicodeToUTF8Converter(); }
TAutoDetector* NewUTF8Detector() { return new (std::nothrow) TUTF8Detector(); }
