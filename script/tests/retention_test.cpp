// What a program no longer reaches is freed by the next ordinary collection:
// nothing the engine keeps for its own work (the newborn roots, the words a
// returned call leaves on the stack arena) holds a dead graph alive. And
// short joined strings cost their exact size.
#include "script/tests/libharness.h"

#include "script/jscntxt.h"
#include "script/jsgc.h"

namespace {

// liveBytes(): an ordinary (not forced) collection, then the bytes in use.
bool liveBytes(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  cx->runtime->gcPoke = true;
  js_Collect(cx);
  *rval = js_IntValue(int32_t(js_RuntimeBytesInUse(cx->runtime)));
  return true;
}

class Retention : public ::testing::Test {
 protected:
  LibHarness h;
  void SetUp() override {
    ASSERT_TRUE(h.start());
    static const ScriptFunctionSpec fns[] = {{"liveBytes", liveBytes, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
    ASSERT_TRUE(js_AddFunctionTable(h.cx, h.global, fns));
  }
  void TearDown() override { h.stop(); }
};

// Each makes about 200 KB (4,096 one-unit strings in an array) that is dead
// once its call returns, then measures with nothing else made since.
struct RetentionCase {
  const char* what;
  const char* source;
};
const RetentionCase kDeadGraphs[] = {
    // The array split returns is the newest object: no object is made after it.
    {"newborn result",
     "function pieces() { var t = 'a'; for (var i = 0; i < 12; i++) t += t; return t.split('').length; }"
     "var before = liveBytes(); pieces(); var after = liveBytes();"},
    // A local of the returned call sits in the caller's stack words that the
    // next call (with no locals of its own) does not write.
    {"local of a returned call",
     "function pieces() { var t = 'a'; for (var i = 0; i < 12; i++) t += t; var p = t.split(''); var o = {};"
     " return p.length; }"
     "function measure() { return liveBytes(); }"
     "var before = measure(); pieces(); var after = measure();"},
};

TEST_F(Retention, DeadResultsAreFreedByTheNextCollection) {
  for (const RetentionCase& c : kDeadGraphs) {
    SCOPED_TRACE(c.what);
    std::string out = h.run((std::string(c.source) + " print(after - before < 50000, after - before);").c_str());
    EXPECT_EQ(out.substr(0, 4), "true") << out;
  }
}

TEST_F(Retention, ShortJoinedRecordsCostTheirExactSize) {
  // "k" + i + "=" + v + ";" appends three times: each record kept would
  // otherwise hold a buffer with room for as much again.
  std::string out = h.run(
      "var recs = []; var before = liveBytes();"
      "for (var i = 0; i < 4000; i++) recs[i] = 'item' + (1000 + i) + '=' + (i * 37 % 1000) + ';';"
      "var per = (liveBytes() - before) / 4000; print(per < 52, recs[3999], recs.length, per)");
  EXPECT_EQ(out.substr(0, 4), "true") << out;
  EXPECT_NE(out.find("item4999=963; 4000"), std::string::npos) << out;
}

// Appends across the length where joins stop being exact copies, with two
// strings appended to from one shared prefix, read back whole.
class JoinedAcrossTheBoundary : public LibScriptTest {};
TEST_P(JoinedAcrossTheBoundary, Runs) { check(); }
const LibScriptCase kBoundaryCases[] = {
    {0,
     "var s = ''; var seen = []; for (var i = 0; i < 70; i++) { s += String.fromCharCode(65 + i % 26);"
     " if ((i >= 13 && i <= 18) || i >= 66) seen[seen.length] = s.length + ':' + s.charAt(s.length - 1); }"
     " print(seen.join(' '))",
     "14:N 15:O 16:P 17:Q 18:R 19:S 67:O 68:P 69:Q 70:R"},
    {0,
     "var base = ''; for (var i = 0; i < 15; i++) base += 'x'; var a = base + 'A'; var b = base + 'B';"
     " var a2 = a + '1'; var b2 = b + '2'; var a3 = a2 + 'a'; print(a.length, a.charAt(15), b.charAt(15),"
     " a2.substring(14), b2.substring(14), a3.substring(14), base.length)",
     "16 A B xA1 xB2 xA1a 15"},
    {0, "var t = 'ab'; var u = t + 'c'; var v = u + 'd'; var w = u + 'e'; var x = v + w; print(u, v, w, x, x + x)",
     "abc abcd abce abcdabce abcdabceabcdabce"},
};
INSTANTIATE_TEST_SUITE_P(Strings, JoinedAcrossTheBoundary, ::testing::ValuesIn(kBoundaryCases));

}  // namespace
