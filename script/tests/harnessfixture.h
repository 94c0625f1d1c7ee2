// A started library harness as a test fixture, with a way to reach the
// objects a script left in global variables.
#pragma once

#include "script/tests/libharness.h"

#include "script/jsobj.h"

class HarnessFixture : public ::testing::Test {
 protected:
  LibHarness h;
  void SetUp() override { ASSERT_TRUE(h.start()); }
  void TearDown() override { h.stop(); }
  ScriptObject* global(const char* name) {
    ScriptValue v;
    EXPECT_TRUE(js_FindGlobalName(h.cx, name, &v));
    return js_IsObject(v) ? js_ValueToObject(v) : nullptr;
  }
};
