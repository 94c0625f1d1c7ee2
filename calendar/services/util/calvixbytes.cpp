// Byte conversions of the calendar through the locale glue. Hub text from the
// readers carries characters above U+FFFF as surrogate pairs; they are joined
// before the text becomes a UnicodeString.
#include "calendar/services/util/calvixbytes.h"

#include <vector>

#include <unicode/ucnv.h>

#include "calendar/services/locale/nlsglue.h"

using icu::UnicodeString;

const char* CalvixDefaultCharset() {
  const char* name = ucnv_getDefaultName();
  return name && *name ? name : "UTF-8";
}

bool CalvixToBytes(const UnicodeString& text, const char* charset, std::string& out) {
  out.clear();
  UErrorCode status = U_ZERO_ERROR;
  // This first call only measures. With no buffer it sets an overflow status, which must be
  // cleared because ICU functions do nothing when handed a failure.
  int32_t n = text.toUTF32(nullptr, 0, status);
  std::vector<UChar32> units(n + 1);
  status = U_ZERO_ERROR;
  text.toUTF32(units.data(), n + 1, status);
  NlsConverterHandle handle(kNlsHubName, charset);
  if (handle.status == kNlsOk) {
    int32_t capacity = NlsEstimateOutput(units.data(), n * 4, kNlsHubName, charset);
    // Sets a floor under the glue's estimate: 3 characters get at least 26 bytes.
    if (capacity < n * 6 + 8) capacity = n * 6 + 8;
    std::string buffer(capacity, '\0');
    int32_t written = 0;
    // Input still held back in the handle means the text was not fully converted, so that counts
    // as failure too.
    if (handle.Convert(units.data(), n * 4, buffer.data(), capacity, &written) == kNlsOk && handle.retainedCount == 0) {
      out.assign(buffer.data(), written);
      return true;
    }
  }
  // Keeps the low byte only, so U+20AC becomes 0xAC. Stopping at n leaves out the terminator slot.
  for (int32_t i = 0; i < n; ++i) out += static_cast<char>(units[i] & 0xFF);
  return false;
}

UnicodeString CalvixFromBytes(const char* bytes, int32_t length, const char* charset) {
  if (!bytes || length <= 0) return UnicodeString();
  NlsConverterHandle handle(charset, kNlsHubName);
  if (handle.status == kNlsOk) {
    std::vector<uint32_t> units(static_cast<size_t>(length) * 2 + 2);
    int32_t written = 0;
    if (handle.Convert(bytes, length, units.data(), static_cast<int32_t>(units.size() * 4), &written) == kNlsOk &&
        handle.retainedCount == 0) {
      std::vector<UChar32> joined;
      joined.reserve(written / 4);
      for (int32_t i = 0; i < written / 4; ++i) {
        uint32_t u = units[i];
        // D83D DE00, for example, joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
        // without its partner passes through unjoined.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < written / 4 && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
          u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
          ++i;
        }
        joined.push_back(static_cast<UChar32>(u));
      }
      return UnicodeString::fromUTF32(joined.data(), static_cast<int32_t>(joined.size()));
    }
  }
  UnicodeString fallback;
  // The unsigned char step prevents sign extension: where char is signed, byte 0xE9 would
  // otherwise become U+FFE9 instead of U+00E9.
  for (int32_t i = 0; i < length; ++i) fallback.append(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])));
  return fallback;
}
