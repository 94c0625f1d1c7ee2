// Addresses through the check of what a script may load: a script with no
// window and no privileges never gets a file: or other about: address,
// and an allowed answer is a text of its own.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkint.h"
#include "net/neturlutil.h"
#include "runtime/rtinit.h"

namespace {

ScriptContext* Context() {
  static bool started = (PR_Init("main", 24, 0, 0), true);
  (void)started;
  static ScriptRuntime* runtime = js_StartRuntime(1 << 22);
  static ScriptContext* cx = runtime ? js_OpenContext(runtime, 8192) : nullptr;
  return cx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string address(reinterpret_cast<const char*>(data), size);
  address = address.substr(0, address.find('\0'));
  ScriptContext* cx = Context();
  if (!cx) abort();
  for (bool checkFiles : {true, false}) {
    char* allowed = lk_CheckURLForLoad(cx, address.c_str(), checkFiles);
    if (!allowed) continue;
    int kind = NET_SchemeKind(allowed);
    if (checkFiles && kind == URL_FILE) abort();
    if (kind == URL_ABOUT && strcasecmp(allowed, "about:blank") != 0 && strncasecmp(allowed, "about:pics", 10) != 0)
      abort();
    free(allowed);
  }
  return 0;
}
