// The threaded dispatch skips the hook test after instructions that run no
// one else's code; a hook installed in the middle of a run must still see
// every instruction that follows.
#include "scriptrun.h"

#include "script/jsdbgapi.h"
#include "script/jsopcode.h"

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<ScriptCode*, uint8_t*>> gSeen;

int recordingHook(ScriptContext*, ScriptCode* script, uint8_t* pc, ScriptValue*, void*) {
  gSeen.emplace_back(script, pc);
  return 1;
}

bool installHook(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  return js_SetInterruptHook(cx->runtime, recordingHook, nullptr);
}

using ScriptDispatch = ScriptRunTest;

TEST_F(ScriptDispatch, HookInstalledByANativeSeesEveryLaterInstruction) {
  ASSERT_NE(js_BindFunction(cx, global, atom("install"), installHook, 0, 0), nullptr);
  gSeen.clear();
  // Straight-line code of locals, constants and arithmetic after the call:
  // the instructions whose own dispatch does not test for a hook.
  EXPECT_EQ(run("function f(p) { var a = 1, b = 300; install(); var c = a + b; var d = c * 2 + p; "
                "var e = d - 0.5; var g = e; g = null; g = true; g = this; return d + e; } f(4)"),
            "1211.5");
  js_ClearInterruptHook(rt, nullptr, nullptr);
  // The hook's first call is for the instruction after the call; from there
  // to the return it sees each instruction of f in order.
  ASSERT_GE(gSeen.size(), 20u);
  ScriptCode* f = gSeen.front().first;
  size_t n = 1;
  for (; n < gSeen.size() && gSeen[n].first == f; ++n) {
    uint8_t* prev = gSeen[n - 1].second;
    EXPECT_EQ(gSeen[n].second, prev + js_InstructionLength(prev)) << "instruction " << n;
    if (*gSeen[n].second == JSOP_RETURN) break;
  }
  ASSERT_LT(n, gSeen.size());
  EXPECT_EQ(*gSeen[n].second, JSOP_RETURN);
}

}  // namespace
