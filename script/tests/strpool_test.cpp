// Short strings take their units from the runtime's pools, where the
// collector leaves the units of the strings it frees: every length at and
// around the pools' sizes must keep its own units through reuse.
#include "script/tests/harnessfixture.h"

#include <malloc.h>

#include <string>

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsstr.h"

namespace {

bool collect(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  js_ForceCollect(cx);
  return true;
}

class StringPools : public HarnessFixture {
 protected:
  void SetUp() override {
    HarnessFixture::SetUp();
    static const ScriptFunctionSpec fns[] = {{"collect", collect, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
    ASSERT_TRUE(js_AddFunctionTable(h.cx, h.global, fns));
  }
};

// Strings of each length from 0 to 70 units made by joining, by cutting,
// from number text and by case mapping, dropped and made again across
// collections: the kept ones still hold their units, the new ones theirs.
TEST_F(StringPools, EveryLengthKeepsItsUnitsThroughReuse) {
  EXPECT_EQ(h.run("var base = ''; for (var i = 0; i < 80; i++) base += String.fromCharCode(97 + i % 26);"
                  "function make(n, r) { var s = base.substring(0, n); if (r % 4 == 1) s = s.toUpperCase();"
                  " if (r % 4 == 2 && n > 0) s = ('' + (n * 1000003 + r)).substring(0, 1) + s.substring(1);"
                  " if (r % 4 == 3 && n > 1) s = s.substring(0, n - 1) + '#'; return s; }"
                  "function check(s, n, r) { return s === make(n, r) && s.length == n; }"
                  "var kept = [], bad = 0;"
                  "for (var r = 0; r < 12; r++) {"
                  " for (var n = 0; n <= 70; n++) { var s = make(n, r); if (r % 3 == 0) kept.push([s, n, r]); }"
                  " for (var j = 0; j < 300; j++) { var t = 'x' + j + base.substring(0, j % 70); }"
                  " collect();"
                  " for (var k = 0; k < kept.length; k++) if (!check(kept[k][0], kept[k][1], kept[k][2])) bad++; }"
                  "print(kept.length, bad)"),
            "284 0");
  // What the pools keep after the garbage of many strings is bounded.
  EXPECT_EQ(h.run("var junk = []; for (var i = 0; i < 40000; i++) junk.push('p' + i + 'q'); junk = null; collect();"
                  "print(kept[283][0].length)"),
            "70");
  EXPECT_LE(h.rt->stringPoolBytes, size_t(128 * 1024));
  EXPECT_GT(h.rt->stringPoolBytes, size_t(0));
}

// Each string's block, pooled or not, and taken again after a collection,
// holds its units and terminator.
TEST_F(StringPools, BlocksHoldTheirUnits) {
  ASSERT_EQ(
      h.run("var base = ''; for (var i = 0; i < 80; i++) base += String.fromCharCode(65 + i % 26);"
            "var all = []; for (var round = 0; round < 3; round++) { all = [];"
            " for (var n = 2; n <= 70; n++) all.push(base.substring(0, n), base.substring(1, n) + '!', '' + n * 1e12);"
            " collect(); }"),
      "");
  ScriptObject* all = global("all");
  ASSERT_NE(all, nullptr);
  uint32_t length = 0;
  ASSERT_TRUE(js_QueryArrayLength(h.cx, all, &length));
  ASSERT_EQ(length, 69u * 3);
  uint32_t pooled = 0;
  for (uint32_t i = 0; i < length; ++i) {
    ScriptValue v;
    ASSERT_TRUE(js_ReadElement(h.cx, all, int32_t(i), &v));
    ASSERT_TRUE(js_IsString(v));
    ScriptString* str = js_ValueToString(v);
    ASSERT_FALSE(str->flags & SCRIPT_STRING_SHARED) << i;
    EXPECT_GE(malloc_usable_size(str->chars), (str->length + 1) * sizeof(ScriptChar)) << i;
    EXPECT_EQ(str->chars[str->length], 0) << i;
    pooled += (str->flags & SCRIPT_STRING_POOLED) != 0;
  }
  // Up to 63 units the blocks are the pools'.
  EXPECT_EQ(pooled, 62u * 2 + 69);
}

}  // namespace
