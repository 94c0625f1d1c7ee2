// Small helpers shared by the charset tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/csconv.h"
#include "charset/csunicode.h"

namespace cstest {

inline std::string Bytes(const unsigned char* p, int32_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Text in a charset read into UCS-2.
inline std::vector<uint16_t> ToUnicode(int charset, const std::string& text) {
  std::vector<uint16_t> out(text.size() + 1);
  const int32_t n =
      I18N_TextToUnicodeN(charset, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int32_t>(text.size()), out.data(), static_cast<int32_t>(out.size()));
  out.resize(n);
  return out;
}

inline std::string FromUnicode(int charset, const std::vector<uint16_t>& units) {
  std::vector<unsigned char> buf(I18N_TextLenForUnicode(charset, units.data(), static_cast<int32_t>(units.size())));
  const int32_t n = I18N_UnicodeToText(charset, units.data(), static_cast<int32_t>(units.size()), buf.data(),
                                       static_cast<int32_t>(buf.size()));
  return Bytes(buf.data(), n);
}

// One run of a converter over a block; "<null>" when the routine returned
// null. The converter's own pending state carries over between calls.
inline std::string Run(CharsetConverter* c, const std::string& block) {
  std::vector<unsigned char> buf(block.begin(), block.end());
  buf.push_back(0);
  unsigned char* out = I18N_RunConverter(c, buf.data(), static_cast<int32_t>(block.size()));
  if (!out) return "<null>";
  std::string r = Bytes(out, c->outputLength);
  if (out != buf.data()) std::free(out);
  return r;
}

// A converter set up for the pair (owned by the caller).
struct Conv {
  CharsetConverter* c;
  Conv(int from, int to) : c(I18N_MakeConverter()) { I18N_SetupConverter(from, to, c); }
  ~Conv() { I18N_DisposeConverter(c); }
  Conv(const Conv&) = delete;
  Conv& operator=(const Conv&) = delete;
  std::string operator()(const std::string& block) { return Run(c, block); }
};

// Converts in one go through ConvertCopy.
inline std::string Copy(int from, int to, const std::string& text) {
  unsigned char* out = nullptr;
  const int32_t n = I18N_ConvertCopy(from, to, reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int32_t>(text.size()), &out);
  if (!out) return "<null>";
  std::string r = Bytes(out, n);
  std::free(out);
  return r;
}

}  // namespace cstest
