// No related-links request is ever made yet, so no record carries one: the
// converter has nothing to parse into.
#include "history/rlstream.h"
NetStream* RL_StreamConverter(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }

// Related links start-up: the real feature also reads its "browser.related"
// preferences and watches them once the module is up; without it only the
// module's shared state is made.
#include "history/rlinit.h"
void RL_StartFeature() {
  static bool started = false;
  if (started) return;
  started = true;
  RL_InitModule();
}
