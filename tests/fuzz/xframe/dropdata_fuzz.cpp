// What a desktop drop carries: a URL with its title, NUL-separated file
// names, file-manager icon records. The readers stay inside the data, take
// at most 200 items, and never answer an empty name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xframe/dnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string url, title;
  bool haveURL = false, haveTitle = false;
  VOR_ParseDesktopURL(text, size, &url, &haveURL, &title, &haveTitle);
  if (url.size() > size || title.size() > size) abort();
  for (const auto& names : {VOR_ParseFileNames(text, size), VOR_ParseIconRecords(text, size, "host")}) {
    if (names.size() > 200) abort();
    for (const std::string& n : names)
      if (n.empty() || n.size() > size) abort();
  }
  return 0;
}
