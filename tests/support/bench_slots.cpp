// Slots every benchmark gets, installed before a benchmark's own: what the
// libraries under a benchmark call at start-up although no benchmark times
// it, answered as a front end without the service would, without a line.
#include "runtime/frontend/fescripting.h"
#include "runtime/frontend/feservice.h"

namespace {

// No software installation: the preferences' configuration scripts get no
// AutoInstall object (a benchmark of installation installs the real one).
bool NoAutoInstall(ScriptContext*, ScriptObject*) { return false; }

const FE_AtStart kBenchSlots FE_EARLY([] {
  FE_ScriptingOps ops{};
  ops.defineAutoInstall = NoAutoInstall;
  FE_InstallScriptingOps(ops);
});

}  // namespace
