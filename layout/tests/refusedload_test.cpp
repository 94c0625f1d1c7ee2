// Loads that the network library refuses outright (loads disabled: -1 and no
// exit routine) leave their record with the caller: LAYER SRC, OBJECT DATA
// and a script's block source give it back and layout goes on (SCRIPT SRC:
// with the script tests). A load that ends before the call returns also
// answers -1, but its exit routine ran: the record is given back once.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <string>
#include <vector>

#include "layout/loblock.h"
#include "layout/lyrcomp.h"
#include "net/neterror.h"
#include "net/neturl.h"

namespace {

using lotest::TestView;

std::vector<URLRecord*> gRefused;
bool gEndedAtOnce = false;

int Refuse(URLRecord* url, int32_t, ViewContext* context, NetExitRoutine exit) {
  gRefused.push_back(NET_RetainURLRecord(url));  // the test's own reference
  if (gEndedAtOnce) exit(url, NET_UNRECOGNIZED_URL, context);
  return -1;
}

struct RefusedLoads : ::testing::Test {
  int owner = 0;
  LYR_Compositor* compositor = nullptr;
  void SetUp() override {
    lotest::ClearTimers();
    compositor = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
    gRefused.clear();
    lotest::loadHook = Refuse;
    gEndedAtOnce = false;
  }
  void TearDown() override {
    lotest::loadHook = nullptr;
    for (URLRecord* url : gRefused) NET_ReleaseURLRecord(url);
    LYR_FreeCompositor(compositor);
    lotest::ClearTimers();
  }
};

std::string MainText(TestView& view) {
  std::string out;
  for (LO_Item* e : view.Texts()) out.append(e->text.text, e->text.textLength);
  return out;
}

TEST_F(RefusedLoads, TheCallerReleasesTheRecordAndLayoutGoesOn) {
  struct Case {
    const char* html;
    const char* address;
    const char* shown;
  } cases[] = {
      {"<LAYER SRC=part.html>own</LAYER>after", "http://host/part.html", "after"},
      {"<OBJECT DATA=\"movie.z\">alt</OBJECT>after", "http://host/movie.z", "altafter"},
  };
  for (bool atOnce : {false, true})
    for (const Case& k : cases) {
      SCOPED_TRACE(atOnce ? "ended at once" : "refused");
      gEndedAtOnce = atOnce;
      for (URLRecord* url : gRefused) NET_ReleaseURLRecord(url);
      gRefused.clear();
      {
        TestView view;
        view.context.compositor = compositor;
        view.Load(k.html);
        ASSERT_EQ(gRefused.size(), 1u) << k.html;
        EXPECT_STREQ(gRefused[0]->address, k.address) << k.html;
        EXPECT_EQ(MainText(view), k.shown) << k.html;
      }
      EXPECT_EQ(gRefused[0]->refCount, 1) << k.html << ": the load's reference was not given back once";
    }
}

TEST_F(RefusedLoads, AScriptSetBlockSourceIsGivenBackAndTheBlockTakesTheNext) {
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "ended at once" : "refused");
    gEndedAtOnce = atOnce;
    for (URLRecord* url : gRefused) NET_ReleaseURLRecord(url);
    gRefused.clear();
    TestView view;
    view.context.compositor = compositor;
    view.Load("<LAYER NAME=a>old</LAYER>after");
    EXPECT_FALSE(LO_LoadLayerSource(&view.context, 1, "part.html", nullptr, 250));
    ASSERT_EQ(gRefused.size(), 1u);
    EXPECT_EQ(gRefused[0]->refCount, 1);
    EXPECT_FALSE(LO_InsideBlock(view.Page()));
    EXPECT_TRUE(LO_PrepareLayerLoad(&view.context, 1, nullptr, 100));
  }
}

}  // namespace
