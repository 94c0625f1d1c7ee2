// Helpers of the locale glue's tests: converting through one converter or
// one handle into vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/services/locale/nlsconverter.h"

namespace nlstest {

struct Run {
  int32_t result;
  int32_t written;
  int32_t consumed;
  std::vector<uint8_t> out;  // the written bytes and what follows up to capacity
};

inline Run Convert(TEncodingConverter* c, const void* in, int32_t length, int32_t capacity) {
  Run r{};
  r.out.assign(capacity + 8, 0xEE);
  r.result = c->Convert(r.out.data(), &r.written, capacity, in, length, &r.consumed);
  return r;
}

inline std::vector<uint32_t> Units(const Run& r) {
  std::vector<uint32_t> u(r.written / 4);
  for (size_t i = 0; i < u.size(); ++i) u[i] = reinterpret_cast<const uint32_t*>(r.out.data())[i];
  return u;
}

inline std::string Bytes(const Run& r) { return std::string(r.out.begin(), r.out.begin() + r.written); }

// Bytes to hub text with room for everything.
inline Run ToHub(TEncodingConverter* c, const std::string& in) {
  return Convert(c, in.data(), static_cast<int32_t>(in.size()), static_cast<int32_t>(in.size()) * 8 + 8);
}

inline Run FromHub(TEncodingConverter* c, const std::vector<uint32_t>& in) {
  return Convert(c, in.data(), static_cast<int32_t>(in.size() * 4), static_cast<int32_t>(in.size()) * 8 + 8);
}

}  // namespace nlstest
