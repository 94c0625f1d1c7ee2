// Fuzz target for the decimal text reader: any bytes, read as a C string, must
// give the C library's answer (bit for bit) and the same end position, and
// the shortest digits of the result must read back to the same double.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/rtdtoa.h"

namespace {

// The C library also reads hexadecimal, "inf" and "nan"; those inputs are
// outside our reader's grammar and skipped for the comparison.
bool OutsideGrammar(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  if (*s == '+' || *s == '-') ++s;
  if (*s == '0' && (s[1] == 'x' || s[1] == 'X')) return true;
  return (*s == 'i' || *s == 'I' || *s == 'n' || *s == 'N');
}

uint64_t BitsOf(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* s = text.c_str();
  char* ours_end;
  double ours = PR_TextToDouble(s, &ours_end);
  if (!OutsideGrammar(s)) {
    char* libc_end;
    double libc = strtod(s, &libc_end);
    if (BitsOf(ours) != BitsOf(libc) || ours_end != libc_end) {
      fprintf(stderr, "mismatch on \"%s\": ours %a (end %td), libc %a (end %td)\n", s, ours, ours_end - s, libc,
              libc_end - s);
      abort();
    }
  }
  int decpt, sign;
  char* dend;
  char* digits = PR_DoubleToDigits(ours, 0, 0, &decpt, &sign, &dend);
  if (decpt != 9999) {
    std::string back = std::string(sign ? "-" : "") + "0." + std::string(digits, dend) + "e" + std::to_string(decpt);
    double again = PR_TextToDouble(back.c_str(), nullptr);
    if (BitsOf(again) != BitsOf(ours)) {
      fprintf(stderr, "round trip of %a gave %s -> %a\n", ours, back.c_str(), again);
      abort();
    }
  }
  return 0;
}
