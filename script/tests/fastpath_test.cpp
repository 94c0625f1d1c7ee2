// The interpreter's and collector's short paths for numbers must keep the
// general paths' results and bookkeeping.
#include "scriptrun.h"

namespace {

using ScriptDoubleThings = EngineTest;

// Doubles from the short path interleave with other things across chunk
// boundaries; each keeps its own flag byte and survives while rooted.
TEST_F(ScriptDoubleThings, ShortPathKeepsFlagsPairedAcrossChunks) {
  std::vector<double*> doubles;
  std::vector<double> values;
  std::vector<ScriptObject*> objects;
  uint32_t before = rt->gcBytes;
  for (int i = 0; i < 3000; ++i) {
    if (i % 7 == 3) {
      ScriptObject* o = js_MakeObject(cx, &kPlainClass, nullptr, nullptr);
      ASSERT_NE(o, nullptr);
      ASSERT_TRUE(js_LockThing(cx, o));
      objects.push_back(o);
    } else {
      double* d = js_MakeDouble(cx, i + 0.25);
      ASSERT_NE(d, nullptr);
      ASSERT_TRUE(js_LockThing(cx, d));
      doubles.push_back(d);
      values.push_back(i + 0.25);
    }
  }
  EXPECT_EQ(rt->gcBytes - before, 3000u * SCRIPT_THING_ACCOUNT);
  EXPECT_EQ(cx->newborn[SCRIPT_GC_TYPE_DOUBLE], doubles.back());
  EXPECT_GE(js_CollectorChunkCount(rt), 3u);
  js_ForceCollect(cx);
  for (size_t k = 0; k < doubles.size(); ++k) {
    uint8_t* f = js_ThingFlags(rt, doubles[k]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f & SCRIPT_GC_TYPE_MASK, SCRIPT_GC_TYPE_DOUBLE) << k;
    EXPECT_EQ(*doubles[k], values[k]) << k;
  }
  for (ScriptObject* o : objects) EXPECT_EQ(*js_ThingFlags(rt, o) & SCRIPT_GC_TYPE_MASK, SCRIPT_GC_TYPE_OBJECT);
  // Unlocked, they are freed and their things reused.
  for (double* d : doubles) ASSERT_TRUE(js_UnlockThing(cx, d));
  js_ForceCollect(cx);
  double* again = js_MakeDouble(cx, 7.5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*js_ThingFlags(rt, again), SCRIPT_GC_TYPE_DOUBLE);
  EXPECT_EQ(*again, 7.5);
  for (ScriptObject* o : objects) ASSERT_TRUE(js_UnlockThing(cx, o));
}

using ScriptClosureNames = ScriptRunTest;

// A closure frame without its call object answers names as the call object
// would, also while the Call prototype or its global binding change.
TEST_F(ScriptClosureNames, PrototypeOfPutOffCallObjectFollowsChanges) {
  EXPECT_EQ(run("var q = 'outer';"
                "function mk() { return function () { return q; }; }"
                "var f = mk(), r = [f(), f()];"
                "Call.q = 'proto'; r.push(f());"
                "delete Call.q; r.push(f());"
                "var saved = Call; Call = {q: 'other'}; r.push(f());"
                "Call = saved; r.push(f());"
                "function Ctor() {} Ctor.prototype = {q: 'ctor'}; Call = Ctor; r.push(f());"
                "Ctor.prototype = {q: 'ctor2'}; r.push(f());"
                "Call = saved; r.push(f()); r.join()"),
            "outer,outer,proto,outer,other,outer,ctor,ctor2,outer");
}

using ScriptPrototypeGets = ScriptRunTest;

// Reads that find a name on the prototype through the cache follow
// shadowing, replacement, deletion and a changed prototype.
TEST_F(ScriptPrototypeGets, FollowShadowingAndChanges) {
  EXPECT_EQ(run("function P() { this.own = 1; }"
                "P.prototype.m = function () { return 'proto'; };"
                "var o = new P(), r = [];"
                "for (var i = 0; i < 2; i++) r.push(o.m());"
                "o.m = function () { return 'own'; }; r.push(o.m());"
                "delete o.m; r.push(o.m());"
                "P.prototype.m = 'value'; r.push(o.m);"
                "delete P.prototype.m; r.push(typeof o.m);"
                "P.prototype.m = 7; r.push(o.m);"
                "o.__proto__ = {m: 'other'}; r.push(o.m);"
                "var q = new P(); r.push(q.m, q.toString === Object.prototype.toString);"
                "r.join()"),
            "proto,proto,own,proto,value,undefined,7,other,7,true");
}

unsigned gLastLine = 0;
void lineReporter(ScriptContext*, const char*, ScriptErrorReport* report) { gLastLine = report ? report->lineno : 0; }

using ScriptErrorLines = ScriptRunTest;

// The frame's position is stored only where an instruction may report;
// every failing instruction still names its own line.
TEST_F(ScriptErrorLines, RuntimeErrorsReportTheFailingLine) {
  js_InstallErrorReporter(cx, lineReporter);
  const char* tails[] = {
      "nosuch + 1;",
      "var n = null; n.p;",
      "var u; u[0] = 1;",
      "(5)();",
      "new x();",
      "'abc'.nosuch();",
      "1 in 2;",
      "for (var k in null) k; nosuch;",
      "function g() {\nreturn nosuch2; }\n g();",
  };
  for (const char* tail : tails) {
    gLastLine = 0;
    std::string src = std::string("var x = 0;\nfor (var i = 0; i < 3; i++) x += i * 1.5;\n") + tail;
    std::string out = run(src);
    EXPECT_EQ(out.rfind("error: ", 0), 0u) << tail << " gave " << out;
    unsigned want = std::string(tail).find('\n') == std::string::npos ? 3 : 4;
    EXPECT_EQ(gLastLine, want) << tail;
  }
}

}  // namespace
