// The threaded dispatch skips the hook test after instructions that run no
// one else's code; a hook installed in the middle of a run must still see
// every instruction that follows.
#include <utility>
#include <vector>

#include "script/jsdbgapi.h"
#include "script/jsopcode.h"
#include "scriptrun.h"

namespace {

std::vector<std::pair<ScriptCode*, uint8_t*>> gSeen;

int recordingHook(ScriptContext*, ScriptCode* script, uint8_t* pc, ScriptValue*, void*) {
  gSeen.emplace_back(script, pc);
  return 1;
}

bool installHook(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  return js_SetInterruptHook(cx->runtime, recordingHook, nullptr);
}

bool collect(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  js_ForceCollect(cx);
  return true;
}

using ScriptDispatch = ScriptRunTest;

TEST_F(ScriptDispatch, HookInstalledByANativeSeesEveryLaterInstruction) {
  ASSERT_NE(js_BindFunction(cx, global, atom("install"), installHook, 0, 0), nullptr);
  gSeen.clear();
  // Straight-line code of locals, constants and arithmetic after the call:
  // the instructions whose own dispatch does not test for a hook.
  EXPECT_EQ(run("function f(p) { var a = 1, b = 300; install(); var c = a + b; var d = c * 2 + p; "
                "var e = d - 0.5; var g = e; g = null; g = true; g = this; if (d > 1) g = 2; "
                "while (e > 400) e = e - 100; return d + e; } f(4)"),
            "911.5");
  js_ClearInterruptHook(rt, nullptr, nullptr);
  // The hook's first call is for the instruction after the call; from there
  // to the return it sees each instruction of f in the order they run.
  ASSERT_GE(gSeen.size(), 40u);
  ScriptCode* f = gSeen.front().first;
  size_t n = 1;
  for (; n < gSeen.size() && gSeen[n].first == f; ++n) {
    uint8_t* prev = gSeen[n - 1].second;
    uint8_t* next = prev + js_InstructionLength(prev);
    if ((js_OpcodeTable[*prev].format & JOF_TYPEMASK) == JOF_JUMP && gSeen[n].second != next)
      next = prev + js_GetJumpOffset(prev);
    EXPECT_EQ(gSeen[n].second, next) << "instruction " << n;
    if (*gSeen[n].second == JSOP_RETURN) break;
  }
  ASSERT_LT(n, gSeen.size());
  EXPECT_EQ(*gSeen[n].second, JSOP_RETURN);
}

// Where the collection started by an arithmetic result's allocation was, and
// the first instruction that the hook its callback installs then sees.
uint8_t* gCollectedAt = nullptr;
uint8_t* gFirstHooked = nullptr;

int firstPcHook(ScriptContext* cx, ScriptCode*, uint8_t* pc, ScriptValue*, void*) {
  gFirstHooked = pc;
  js_ClearInterruptHook(cx->runtime, nullptr, nullptr);
  return 1;
}

bool hookOnArithmeticCollection(ScriptContext* cx, int status) {
  if (status != 0 || gCollectedAt || !cx->fp || !cx->fp->script) return true;
  uint8_t* pc = cx->fp->pc;
  if (pc && (*pc == JSOP_ADD || *pc == JSOP_SUB || *pc == JSOP_MUL || *pc == JSOP_DIV)) {
    gCollectedAt = pc;
    js_SetInterruptHook(cx->runtime, firstPcHook, nullptr);
  }
  return true;
}

class ScriptDispatchSmallHeap : public ScriptRunTest {
 protected:
  uint32_t limit() const override { return 1u << 20; }
};

// The arithmetic instructions skip the hook test when they made no new
// double; one that allocated may have collected, and the collector's
// callback may have installed a hook, which must see the next instruction.
TEST_F(ScriptDispatchSmallHeap, HookInstalledByACollectionInArithmeticSeesTheNextInstruction) {
  for (const char* expr : {"i + 0.5", "i - 0.5", "i * 0.5", "i / 4"}) {
    gCollectedAt = gFirstHooked = nullptr;
    ScriptCollectorCallback old = js_SetCollectorCallback(rt, hookOnArithmeticCollection);
    // Each result goes into an array, so each one needs a double of its own.
    std::string src = std::string("function f(n) { var a = []; for (var i = 0; i < n; i++) a[i & 1023] = ") + expr +
                      "; return a.length; } f(400000)";
    EXPECT_EQ(run(src), "1024") << expr;
    js_SetCollectorCallback(rt, old);
    js_ClearInterruptHook(rt, nullptr, nullptr);
    ASSERT_NE(gCollectedAt, nullptr) << expr;
    EXPECT_EQ(gFirstHooked, gCollectedAt + js_InstructionLength(gCollectedAt)) << expr;
  }
}

}  // namespace

// A local's step as a statement takes the integer short way only where the
// result is still a tagged integer; the other values take the general one.
TEST_F(ScriptDispatch, LocalStepKeepsEveryKindOfValue) {
  struct Case {
    const char* init;
    const char* result;
  } cases[] = {
      {"1073741822", "1073741823"},
      {"1073741823", "1073741824"},
      {"-1073741824", "-1073741823"},
      {"2.5", "3.5"},
      {"'7'", "8"},
      {"undefined", "NaN"},
      {"null", "1"},
      {"true", "2"},
      {"-1", "0"},
  };
  for (const Case& c : cases) {
    std::string pre = std::string("function f() { var i = ") + c.init + "; i++; return i; } f()";
    std::string post = std::string("function g() { var i = ") + c.init + "; ++i; return i; } g()";
    EXPECT_EQ(run(pre), c.result) << c.init;
    EXPECT_EQ(run(post), c.result) << c.init;
  }
  // In a loop, the step keeps its count across a collection.
  ASSERT_NE(js_BindFunction(cx, global, atom("gc"), collect, 0, 0), nullptr);
  EXPECT_EQ(run("function h() { var n = 0; for (var i = 0; i < 3000; i++) { n += i; if (i % 1000 == 0) gc(); } "
                "return n + ':' + i; } h()"),
            "4498500:3000");
}

// Results written into doubles that arithmetic made and nothing else refers
// to: whatever else came to refer to one of them keeps its value.
TEST_F(ScriptDispatch, ReusedTemporaryDoublesKeepEveryReferencedValue) {
  ASSERT_NE(js_BindFunction(cx, global, atom("gc"), collect, 0, 0), nullptr);
  struct Case {
    const char* body;
    const char* result;
  } cases[] = {
      {"var y = (x + 0.5) * (x - 0.25); return y + ':' + x", "3.375:1.75"},
      {"var o = {}; var y = (o.p = x + 0.5) * (x - 0.25); return o.p + ':' + y", "2.25:3.375"},
      {"var a = []; var y = (a[0] = x * 1.5) * (a[1] = x * 2.5); return a + ':' + y", "2.625,4.375:11.484375"},
      {"var t; var y = (t = x + 0.5) * (x - 0.25); return t + ':' + y", "2.25:3.375"},
      {"function g(p, q) { return [p, q]; } var r = g(x + 0.5, x - 0.25); var y = (x * 3.5) * (x * 1.5); "
       "return r + ':' + y",
       "2.25,1.5:16.078125"},
      {"return ((x + 0.5) * (x + 1.5)) * ((x + 2.5) * (x + 3.5))", "163.16015625"},
      {"return (x + 0.5) * (x * (x - 0.25) + (x + 1.5))", "13.21875"},
      {"return (x + 0.5) - ((x - 0.25) * x - (x + 1.5) / (x + 0.75))", "0.925"},
      {"var k = x + 0.5; var y = (k + 0.5) * (k - 0.5); return k + ':' + y", "2.25:4.8125"},
      {"var y = x + 0.5; var f = function () { return y; }; y = (y * 2.5) * (x - 0.25); return f() + ':' + y",
       "8.4375:8.4375"},
      {"var s = 0, p; for (var i = 0; i < 2000; i++) { p = (x + i) * (x - 0.5); s += p; if (i % 500 == 0) gc(); } "
       "return s + ':' + p",
       "2503125:2500.9375"},
      {"var l = [], y; for (var i = 0; i < 3; i++) { y = (x + 0.5) * (x - i); l[i] = y; } return l.join(' ')",
       "3.9375 1.6875 -0.5625"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(std::string("function f(x) { ") + c.body + " } f(1.75)"), c.result) << c.body;
}

// Variables of a call object are properties under tiny ids; reads through
// the property cache find each by its own name, live or after the call.
TEST_F(ScriptDispatch, ClosureVariablesKeepTheirNamesThroughTheCache) {
  EXPECT_EQ(
      run("function outer() { var a = 1, b = 2, c = 3, d = 4; "
          "function inner(k) { a += k; b += 2 * k; c = a + b; d = d * 1; return a + ':' + b + ':' + c + ':' + d; } "
          "var r; for (var i = 0; i < 50; i++) r = inner(i); return r; } outer()"),
      "1226:2452:3678:4");
  EXPECT_EQ(
      run("var f = (function () { var x = 10, y = 20; return function () { x++; y += x; return x + ',' + y; }; })(); "
          "f(); f()"),
      "12,43");
  // A name the closure does not define still comes from further out.
  EXPECT_EQ(run("var g = 5; function h() { var p = 1; return function () { return p + g; }; } "
                "var k = h(); k(); g = 7; k()"),
            "8");
}
