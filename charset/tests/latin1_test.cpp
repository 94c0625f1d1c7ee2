// Single-byte text into UTF-8: the portable and the vector kernels against a plain
// reference on every byte value, texts of several densities of accented
// letters and output buffers cut at every length around a step; and the
// converter's whole path, which uses them, on the same texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charset/csconv.h"
#include "charset/csid.h"
#include "charset/cslatin1.h"
#include "charset/cstables.h"

namespace {

std::string Reference(const std::string& latin1) {
  std::string out;
  for (unsigned char b : latin1) {
    if (b >= 0x7F && b <= 0x9F) {
      out += '?';
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | b >> 6);
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Text with about `percent` per cent of bytes of the upper half.
std::string Text(size_t n, int percent, unsigned seed) {
  std::mt19937 rng(seed);
  std::string t(n, ' ');
  for (char& c : t) c = static_cast<char>(static_cast<int>(rng() % 100) < percent ? 0x80 + rng() % 0x80 : rng() % 0x80);
  return t;
}

using Kernel = void (*)(const cs::ByteToUtf8&, const unsigned char*, int32_t, int32_t*, unsigned char*, int32_t,
                        int32_t*);

// Latin-1 with DEL and the C1 controls written as '?', as the program's
// table has them.
const cs::ByteToUtf8& Table() {
  static const cs::ByteToUtf8 table = [] {
    cs::ByteToUtf8 t{};
    for (unsigned b = 0; b < 256; ++b) {
      if (b >= 0x7F && b <= 0x9F) t.bytes[b] = 1u << 24 | '?';
      else if (b < 0x80) t.bytes[b] = 1u << 24 | b;
      else t.bytes[b] = 2u << 24 | (0x80 | (b & 0x3F)) << 8 | (0xC0 | b >> 6);
    }
    t.latin1 = true;
    return t;
  }();
  return table;
}

struct Named {
  const char* name;
  Kernel kernel;
};

std::vector<Named> Kernels() {
  std::vector<Named> k = {{"portable", cs::ByteToUtf8Portable}, {"chosen", cs::ByteToUtf8Run}};
  if (cs::ByteToUtf8HasVectors()) k.push_back({"vector", cs::ByteToUtf8Vector});
  return k;
}

// What a kernel wrote must be the reference's output of the bytes it took,
// whole characters only, within the room it was given.
void CheckKernel(const Named& k, const std::string& text, int32_t size) {
  std::vector<unsigned char> out(static_cast<size_t>(size) + 64, 0xEE);
  int32_t i = 0, o = 0;
  k.kernel(Table(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int32_t>(text.size()), &i,
           out.data(), size, &o);
  ASSERT_LE(i, static_cast<int32_t>(text.size())) << k.name;
  ASSERT_LT(o, size == 0 ? 1 : size) << k.name;
  const std::string want = Reference(text.substr(0, static_cast<size_t>(i)));
  ASSERT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(o)), want)
      << k.name << " size " << size << " took " << i;
  // A kernel stops only where its next step would not fit.
  if (text.size() - static_cast<size_t>(i) >= 16) {
    EXPECT_GE(o + 50, size) << k.name;
  }
}

TEST(Latin1ToUtf8, KernelsMatchTheReferenceAtEveryDensityAndRoom) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  for (const Named& k : Kernels()) {
    CheckKernel(k, every + every, 4096);
    for (int percent : {0, 2, 10, 50, 100}) {
      for (size_t n : {0u, 7u, 8u, 15u, 16u, 17u, 33u, 1000u}) {
        const std::string text = Text(n, percent, static_cast<unsigned>(n * 131 + percent));
        CheckKernel(k, text, 4096);
        for (int32_t size = 0; size < 80; ++size) CheckKernel(k, text, size);
      }
    }
  }
}

TEST(Latin1ToUtf8, ConverterGivesTheSameBytesAsTheReference) {
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);  // the converter stops at NUL
  for (int percent : {0, 2, 10, 100}) {
    const std::string text = every + Text(100000, percent, static_cast<unsigned>(percent)) + every;
    std::string nonul = text;
    for (char& c : nonul)
      if (c == 0) c = 'x';
    unsigned char* out = nullptr;
    const int32_t n = I18N_ConvertCopy(CS_LATIN1, CS_UTF8, reinterpret_cast<const unsigned char*>(nonul.data()),
                                       static_cast<int32_t>(nonul.size()), &out);
    ASSERT_NE(out, nullptr);
    const std::string got(reinterpret_cast<char*>(out), static_cast<size_t>(n)), want = Reference(nonul);
    EXPECT_TRUE(got == want) << percent << ": " << got.size() << " bytes, " << want.size() << " wanted";
    free(out);
  }
}

}  // namespace
