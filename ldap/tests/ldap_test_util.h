// Small helpers shared by the directory client's tests.
#pragma once

#include <string>

namespace ldtest {

inline std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The unsigned loop variable keeps c >> 4 within 0 to 15 for bytes above 0x7f.
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

inline std::string Unhex(const std::string& hex) {
  std::string out;
  auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  // Two digits make one byte, so 4A gives 0x4a; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>((v(hex[i]) << 4) | v(hex[i + 1]));
  return out;
}

}  // namespace ldtest
