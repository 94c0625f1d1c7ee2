// A frame that goes while the script thread runs lets the script thread
// detach the window's script state first: the context's records are freed
// only by the function the detach runs afterwards, never before. The script
// thread is a double here, recording each detach it is asked for.
#include "xframe/tests/frames.h"

#include <cstring>
#include <vector>

#include "docscript/lkscript.h"

namespace {

struct Detach {
  ViewContext* context;
  LkDoneFunction function;
  void* argument;
};
bool gScriptThread = false;
std::vector<Detach> gDetaches;

}  // namespace

// Any thread will do: the frame only asks whether there is one.
static RtThread* FakeScriptThread() { return gScriptThread ? reinterpret_cast<RtThread*>(&gDetaches) : nullptr; }
static void FakePostDestroyWindowObject(ViewContext* context, LkDoneFunction function, void* argument) {
  gDetaches.push_back({context, function, argument});
}

// The script side's entry points answer with these in the whole binary.
[[maybe_unused]] const bool kScriptDoublesInstalled = [] {
  lk_testDoubles.scriptThread = FakeScriptThread;
  lk_testDoubles.postDestroyWindowObject = FakePostDestroyWindowObject;
  return true;
}();

namespace xftest {
namespace {

TEST_F(Frames, AFrameThatGoesWaitsForTheScriptThreadToLetGoOfItsContext) {
  gDetaches.clear();
  gScriptThread = true;
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  ViewContext* c = f->getContext();
  ASSERT_NE(c, nullptr);
  c->name = strdup("kept");
  delete f;
  x_->Drain();
  int ofFrame = 0;
  for (const Detach& d : gDetaches) ofFrame += d.context == c;
  EXPECT_EQ(ofFrame, 1);
  EXPECT_STREQ(c->name, "kept");  // the records are still there
  // The script thread lets go: the records go now.
  for (const Detach& d : gDetaches) d.function(d.argument);
  gScriptThread = false;
}

TEST_F(Frames, WithoutAScriptThreadAFrameFreesItsContextAtOnce) {
  gDetaches.clear();
  gScriptThread = false;
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  delete f;
  x_->Drain();
  EXPECT_TRUE(gDetaches.empty());  // the records went at once
}

}  // namespace
}  // namespace xftest
