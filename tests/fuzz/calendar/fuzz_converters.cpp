// Every built-in converter on arbitrary input at an arbitrary capacity: the
// first byte picks the converter, the next two the capacity. No converter may
// write past its capacity or claim more input than it was given; a handle
// then presents the rest again until nothing changes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calendar/services/locale/nlsbuiltin.h"
#include "calendar/services/locale/nlsglue.h"

namespace {

TEncodingConverter* (*const kFactories[])() = {
    NewLatin1ToUnicodeEncodingConverter,       NewUnicodeToLatin1EncodingConverter,
    NewMacRomanToUnicodeEncodingConverter,     NewUnicodeToMacRomanEncodingConverter,
    NewUCS4ToUnicodeEncodingConverter,         NewUnicodeToUCS4EncodingConverter,
    NewEUCSToUnicodeEncodingConverter,         NewUnicodeToEUCSEncodingConverter,
    NewUTF8ToUnicodeEncodingConverter,         NewUnicodeToUTF8EncodingConverter,
    NewUTF7ToUnicodeEncodingConverter,         NewUnicodeToUTF7EncodingConverter,
    NewModifiedUTF7ToUnicodeEncodingConverter, NewUnicodeToModifiedUTF7EncodingConverter,
};
constexpr int kCount = sizeof kFactories / sizeof kFactories[0];
const char* const kPairs[][2] = {
    {"UTF-8", "x-mac-roman"}, {"UTF-7", "IMAP-UTF-7"}, {"ESCAPED_UNICODE", "latin1"}, {"x-mac-roman", "UTF-8"}};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int which = data[0] % (kCount + 4);
  const int32_t capacity = (data[1] << 8 | data[2]) % 512;
  const uint8_t* in = data + 3;
  const int32_t length = static_cast<int32_t>(size - 3);
  std::vector<uint8_t> out(capacity + 16, 0xA5);
  int32_t written = -1, consumed = -1;
  if (which < kCount) {
    TEncodingConverter* c = kFactories[which]();
    // Hub input must be whole units in memory; copy into aligned storage.
    std::vector<uint32_t> aligned((length + 3) / 4 + 1);
    std::memcpy(aligned.data(), in, length);
    int32_t r = c->Convert(out.data(), &written, capacity, aligned.data(), length, &consumed);
    Check(r == 1 || r == 2 || r < 0);
    if (r != -1009) {
      Check(written >= 0 && written <= capacity);
      Check(consumed >= 0 && consumed <= length);
    }
    c->Release();
  } else {
    NlsConverterHandle* h = nullptr;
    if (NlsOpenConverter(kPairs[which - kCount][0], kPairs[which - kCount][1], &h) != 1) std::abort();
    int32_t r = NlsConvert(h, in, length, out.data(), capacity, &written);
    for (int round = 0; round < 64 && r == 2 && capacity > 0; ++round) {
      Check(written >= 0 && written <= capacity);
      r = NlsConvertRetained(h, out.data(), capacity, &written);
    }
    NlsCloseConverter(h);
  }
  for (size_t i = capacity; i < out.size(); ++i) Check(out[i] == 0xA5);
  return 0;
}
