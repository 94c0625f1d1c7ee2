// The sweep frees dead doubles without finalizing them, eight flags at a
// time where it can; the other things it finalizes as before.
#include <cstring>

#include "scriptrun.h"

namespace {

using ScriptSweep = EngineTest;

size_t freeListLength(ScriptRuntime* rt) {
  struct Free {
    Free* next;
  };
  size_t n = 0;
  for (auto* f = static_cast<Free*>(rt->gcFreeList); f; f = f->next) ++n;
  return n;
}

// Patterns of live (locked) and dead things, doubles and strings mixed, in
// runs that fill flag words whole and that cut across them.
TEST_F(ScriptSweep, DeadThingsFreedLiveOnesKept) {
  js_ForceCollect(cx);
  const char* patterns[] = {"LLLLLLLLdddddddd", "LdLdsLsdddddddddLLLLLLLL", "ssssssssLddLssss", "dLdddddddsLLLLLs"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    std::vector<void*> live;
    std::vector<std::string> texts;
    size_t dead = 0;
    for (int rep = 0; rep < 100; ++rep) {
      for (const char* p = pattern; *p; ++p) {
        std::string t = std::string(pattern) + std::to_string(rep) + std::to_string(p - pattern);
        void* thing = *p == 's' ? static_cast<void*>(js_MakeStringFromBytes(cx, t.data(), t.size(), 0))
                                : static_cast<void*>(js_MakeDouble(cx, double(rep) + 0.5));
        ASSERT_NE(thing, nullptr);
        if (*p == 'L') {
          ASSERT_TRUE(js_LockThing(cx, thing));
          live.push_back(thing);
        } else if (*p == 's' && rep % 2 == 0) {
          ASSERT_TRUE(js_LockThing(cx, thing));
          live.push_back(thing);
          texts.push_back(t);
        } else {
          ++dead;
        }
      }
    }
    uint32_t before = rt->gcBytes;
    js_ForceCollect(cx);
    // The newborn double or string of the last rounds may survive as roots.
    EXPECT_LE(before - rt->gcBytes, dead * SCRIPT_THING_ACCOUNT);
    EXPECT_GE(before - rt->gcBytes, (dead - 2) * SCRIPT_THING_ACCOUNT);
    EXPECT_GE(freeListLength(rt), dead - 2);
    size_t k = 0;
    for (void* thing : live) {
      uint8_t* f = js_ThingFlags(rt, thing);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(*f & (SCRIPT_GC_MARK | SCRIPT_GC_FINAL), 0);
      if ((*f & SCRIPT_GC_TYPE_MASK) == SCRIPT_GC_TYPE_STRING) {
        auto* s = static_cast<ScriptString*>(thing);
        const char* b = js_GetByteForm(s);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string(b), texts[k++]);
      } else {
        EXPECT_EQ(*f & SCRIPT_GC_TYPE_MASK, SCRIPT_GC_TYPE_DOUBLE);
      }
    }
    for (void* thing : live) ASSERT_TRUE(js_UnlockThing(cx, thing));
    js_ForceCollect(cx);
  }
}

}  // namespace
