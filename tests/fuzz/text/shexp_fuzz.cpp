// Shell patterns from preferences and proxy settings: the first line is the
// pattern, the rest the text. A pattern the checker takes must match without
// fault, with and without case.
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/xp_str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string pattern = in.substr(0, nl);
  std::string text = nl == std::string::npos ? std::string() : in.substr(nl + 1);
  pattern = pattern.c_str();  // up to the first NUL, as C callers see it
  text = text.c_str();
  if (XP_ShellPatternCheck(pattern.c_str()) == XP_SHEXP_INVALID) return 0;
  XP_ShellMatch(text.c_str(), pattern.c_str(), false);
  XP_ShellMatch(text.c_str(), pattern.c_str(), true);
  XP_PatternMatch(text.c_str(), pattern.c_str());
  XP_PatternCaseMatch(text.c_str(), pattern.c_str());
  return 0;
}
