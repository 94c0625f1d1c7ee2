// Interim bookmark entries: the bookmark tree makes free-standing links that
// its editing puts into a window's tree. Until it exists no entry is made.
#include "history/ghist.h"

__attribute__((weak)) BMK_Node* BMK_MakeLinkEntry(const char*, const char*, const char*, int64_t) { return nullptr; }

// No related-links request is ever made yet, so no record carries one: the
// converter has nothing to parse into.
#include "history/rlstream.h"
__attribute__((weak)) NetStream* RL_StreamConverter(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }

// Related links start-up: the real feature also reads its "browser.related"
// preferences and watches them once the module is up; without it only the
// module's shared state is made.
#include "history/rlinit.h"
__attribute__((weak)) void RL_StartFeature() {
  static bool started = false;
  if (started) return;
  started = true;
  RL_InitModule();
}
