// The "objectIs" group scanner over parameters that come from key bindings,
// menus and remote control: the input's first line is the object type, the
// rest are parameters separated by spaces. Whatever the scanner answers must
// lie inside the parameters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "xframe/command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string type = input.substr(0, newline);
  std::vector<std::string> words;
  if (newline != std::string::npos) {
    std::string rest = input.substr(newline + 1);
    size_t i = 0;
    while (i <= rest.size()) {
      size_t j = rest.find(' ', i);
      if (j == std::string::npos) j = rest.size();
      words.push_back(rest.substr(i, j - i));
      i = j + 1;
    }
  }
  std::vector<char*> params;
  for (auto& w : words) params.push_back(w.data());
  // A null entry in the middle ends a group early, as in a request's array.
  if (!params.empty() && (size & 1)) params[params.size() / 2] = nullptr;
  int first = -1, count = 0;
  if (VOR_ObjectIsFindGroup(params.data(), static_cast<int>(params.size()), type.c_str(), &first, &count)) {
    if (first < 2 || count < 1 || first + count > static_cast<int>(params.size())) abort();
    for (int k = first; k < first + count; ++k)
      if (!params[k]) abort();
  }
  return 0;
}
