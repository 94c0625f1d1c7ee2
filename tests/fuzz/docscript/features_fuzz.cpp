// A window.open features text through the chrome rules, unprivileged and
// privileged: sizes end at 0 or at least 10, an unprivileged window lands
// on the screen and never hides its title bar, and the value reader never
// cuts the text it reads.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkint.h"
#include "runtime/frontend/fewindows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string features(reinterpret_cast<const char*>(data), size);
  features = features.substr(0, features.find('\0'));
  const std::string copy = features;
  for (bool privileged : {false, true}) {
    WindowChrome c{};
    lk_ChromeForFeatures(features.c_str(), privileged, 1024, 768, &c);
    for (int32_t s : {c.innerWidth, c.innerHeight, c.outerWidth, c.outerHeight})
      if (s != 0 && s < 10) abort();
    if (!privileged) {
      if (c.hideDecorations || c.alwaysRaised || c.alwaysLowered || c.zOrderLock || c.hotKeysDisabled) abort();
      for (int32_t s : {c.innerWidth, c.innerHeight, c.outerWidth, c.outerHeight})
        if (s != 0 && s < 100) abort();
      if (c.x < 0 || c.y < 0) abort();
    }
  }
  for (const char* name : {"width", "toolbar", "", "a=b"}) lk_FeatureValue(features.c_str(), name);
  if (features != copy) abort();
  return 0;
}
