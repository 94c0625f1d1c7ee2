// Event queues: post and take with the notify pipe drained, synchronous posts
// from the owner and from other threads, revocation, destruction, mapping.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"

#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "runtime/rtevent.h"

namespace {

using rttest::Latch;
using rttest::Spawn;

// Exercises the event queue with events that record their fate in a log shared by the whole test.
// Make builds a heap event whose handler appends "run" and its tag and whose destroy function
// appends "free" and deletes it, so the order of entries shows what ran and what was freed. The
// fixture's queue belongs to the test's own thread; spawned posters block on it until that thread
// drains, revokes, interrupts or destroys. The unread bytes of the notify pipe are checked against
// the queued events along the way.
struct TestEvent {
  RtEvent header;  // first: the queue sees only this
  std::string tag;
  std::vector<std::string>* log;
  void* answer;
};

// The cast back is possible because the header sits at offset 0. The returned pointer is what
// PR_EventPostAndWait hands to its poster.
void* Handle(RtEvent* e) {
  auto* t = reinterpret_cast<TestEvent*>(e);
  t->log->push_back("run " + t->tag);
  return t->answer;
}
// Deletes the whole TestEvent, not just the header, so the event must not be touched afterwards.
// The log entry is written first, while the tag still exists.
void Destroy(RtEvent* e) {
  auto* t = reinterpret_cast<TestEvent*>(e);
  t->log->push_back("free " + t->tag);
  delete t;
}

// The caller usually keeps no pointer: after a post, the event is freed through Destroy by
// whichever side ends up owning it. The owner is just a key for revocation.
TestEvent* Make(std::vector<std::string>* log, const std::string& tag, void* owner, void* answer = nullptr) {
  auto* t = new TestEvent{{}, tag, log, answer};
  PR_EventInit(&t->header, owner, Handle, Destroy);
  return t;
}

// FIONREAD counts unread bytes without consuming them, so the check leaves the queue's state
// alone. Starting from -1 keeps a failed ioctl from looking like an empty pipe.
int PipeBytes(RtEventQueue* q) {
  int n = -1;
  ioctl(PR_EventQueueFd(q), FIONREAD, &n);
  return n;
}

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rttest::Init();
    q = PR_EventQueueCreate("test-event-queue", PR_ThreadSelf());
    ASSERT_NE(q, nullptr);
  }
  // Runs before the log member is destroyed, so events still queued at the end of a test can write
  // their "free" entries.
  void TearDown() override { PR_EventQueueDestroy(q); }
  RtEventQueue* q = nullptr;
  std::vector<std::string> log;
};

TEST_F(EventTest, PostsAndTakesKeepOneByteInThePipePerQueuedEvent) {
  EXPECT_GE(PR_EventQueueFd(q), 0);
  EXPECT_STREQ(PR_EventQueueMonitorOf(q)->name, "test-event-queue");
  EXPECT_EQ(PR_EventPending(q), 0);
  for (const char* tag : {"a", "b", "c"}) EXPECT_EQ(PR_EventPost(q, &Make(&log, tag, nullptr)->header), 0);
  EXPECT_EQ(PipeBytes(q), 3);
  // With three events queued this is still 1: the result is a yes or no, not a count.
  EXPECT_EQ(PR_EventPending(q), 1);
  for (int i = 0; i < 3; i++) {
    RtEvent* e = PR_EventTake(q);
    ASSERT_NE(e, nullptr);
    // A taken event is linked to itself, so it no longer refers to its neighbours in the queue.
    EXPECT_EQ(e->link.next, &e->link);
    // Runs the handler and then frees the event, which gives the "run a", "free a" pairs below; e
    // is dead after this call.
    PR_EventRun(e);
  }
  EXPECT_EQ(PipeBytes(q), 0);
  EXPECT_EQ(PR_EventTake(q), nullptr);  // empty: no blocking
  EXPECT_EQ(log, (std::vector<std::string>{"run a", "free a", "run b", "free b", "run c", "free c"}));
  // A null event only wakes the queue's thread.
  EXPECT_EQ(PR_EventPost(q, nullptr), 0);
  // The wake-up has a byte but no event behind it. The take that returns null still consumes that
  // byte, otherwise the descriptor would stay readable.
  EXPECT_EQ(PipeBytes(q), 1);
  EXPECT_EQ(PR_EventTake(q), nullptr);
  EXPECT_EQ(PipeBytes(q), 0);
}

TEST_F(EventTest, NullQueuesAreAccepted) {
  TestEvent* e = Make(&log, "x", nullptr);
  // Reports 0 but neither runs nor frees the event. It stays with the test, which destroys it
  // below, hence the single log entry.
  EXPECT_EQ(PR_EventPost(nullptr, &e->header), 0);
  EXPECT_EQ(PR_EventPostAndWait(nullptr, &e->header), nullptr);
  EXPECT_EQ(PR_EventTake(nullptr), nullptr);
  EXPECT_EQ(PR_EventPending(nullptr), 0);
  EXPECT_EQ(PR_EventQueueFd(nullptr), -1);
  PR_EventQueueRevoke(nullptr, nullptr);
  PR_EventQueueDrain(nullptr);
  PR_EventDestroy(&e->header);
  PR_EventDestroy(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"free x"}));
}

TEST_F(EventTest, SynchronousPostFromTheOwnerRunsInPlace) {
  // Left uninitialised because just its address is compared.
  int answer;
  // The owner is the thread that would drain the queue, so waiting for itself would never end; the
  // event runs inside the call and leaves no byte in the pipe.
  void* got = PR_EventPostAndWait(q, &Make(&log, "own", nullptr, &answer)->header);
  EXPECT_EQ(got, &answer);
  EXPECT_EQ(PipeBytes(q), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"run own", "free own"}));
}

TEST_F(EventTest, SynchronousPostFromAnotherThreadHoldingTheQueueMonitorTwice) {
  int answer;
  void* got = nullptr;
  int depthAfter = 0;
  bool finished = false;
  Spawn("poster", 10, [&] {
    RtMonitor* m = PR_EventQueueMonitorOf(q);
    PR_MonitorEnter(m);
    // The second entry makes the depth 2. The wait has to give up both levels, or the owner could
    // not enter the monitor to take the event, and must restore both before returning.
    PR_MonitorEnter(m);
    got = PR_EventPostAndWait(q, &Make(&log, "sync", nullptr, &answer)->header);
    depthAfter = PR_MonitorIsOwner(m) ? m->count : 0;
    PR_MonitorExit(m);
    PR_MonitorExit(m);
    finished = true;
  });
  // The owner thread: wait for posts and run them.
  RtMonitor* m = PR_EventQueueMonitorOf(q);
  // The bound turns a lost wake-up into a failed assertion instead of a hang.
  for (int i = 0; i < 200 && !finished; i++) {
    PR_MonitorEnter(m);
    // The check and the wait happen under one hold of the monitor, so a post cannot slip in
    // between them unnoticed.
    if (!PR_EventPending(q)) PR_MonitorWait(m, 10000);
    PR_MonitorExit(m);
    PR_EventQueueDrain(q);
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(got, &answer);
  EXPECT_EQ(depthAfter, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"run sync", "free sync"}));
  EXPECT_EQ(PipeBytes(q), 0);
}

TEST_F(EventTest, RevokeWakesWaitingPosterWithNullAndKeepsOtherOwnersInOrder) {
  // Distinct addresses used as owner keys; the values are never read.
  int ownerA, ownerB;
  PR_EventPost(q, &Make(&log, "b1", &ownerB)->header);
  PR_EventPost(q, &Make(&log, "a1", &ownerA)->header);
  // Starts non-null so that the null expected below must have been written by the poster.
  void* got = reinterpret_cast<void*>(1);
  bool finished = false;
  int answer;
  Spawn("poster", 10, [&] {
    got = PR_EventPostAndWait(q, &Make(&log, "a-sync", &ownerA, &answer)->header);
    finished = true;
  });
  PR_EventPost(q, &Make(&log, "b2", &ownerB)->header);
  PR_ThreadSleep(5000);  // the poster is waiting now
  ASSERT_FALSE(finished);
  PR_EventQueueRevoke(q, &ownerA);
  PR_ThreadSleep(5000);
  EXPECT_TRUE(finished);
  EXPECT_EQ(got, nullptr);
  // Four events were posted and two revoked: revocation takes their bytes out of the pipe as well.
  EXPECT_EQ(PipeBytes(q), 2);
  std::vector<std::string> left;
  // Walks the queue in order without removing anything. The lambda captures nothing, so the result
  // vector travels through the void pointer.
  PR_EventQueueMap(
      q,
      [](RtEvent* e, void* a, RtEventQueue*) {
        static_cast<std::vector<std::string>*>(a)->push_back(reinterpret_cast<TestEvent*>(e)->tag);
      },
      &left);
  EXPECT_EQ(left, (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(log, (std::vector<std::string>{"free a1", "free a-sync"}));
}

TEST_F(EventTest, MapMayUnlinkTheCurrentEvent) {
  for (const char* tag : {"keep", "drop", "keep2"}) PR_EventPost(q, &Make(&log, tag, nullptr)->header);
  PR_EventQueueMap(
      q,
      [](RtEvent* e, void*, RtEventQueue* queue) {
        if (reinterpret_cast<TestEvent*>(e)->tag == "drop") {
          // Unlinking must come first: destroying a linked event would leave the queue pointing at
          // freed memory. The walk in turn must not read the event once the callback returns.
          PR_EventUnlink(e, queue);
          PR_EventDestroy(e);
        }
      },
      nullptr);
  // Three bytes were written and the unlink removed one.
  EXPECT_EQ(PipeBytes(q), 2);
  PR_EventQueueDrain(q);
  EXPECT_EQ(log, (std::vector<std::string>{"free drop", "run keep", "free keep", "run keep2", "free keep2"}));
}

TEST_F(EventTest, DestroyingAQueueFreesEachQueuedEventOnce) {
  // A second queue, because TearDown destroys q itself and must not find it already gone.
  RtEventQueue* other = PR_EventQueueCreate("doomed", PR_ThreadSelf());
  for (const char* tag : {"1", "2", "3"}) PR_EventPost(other, &Make(&log, tag, nullptr)->header);
  PR_EventQueueDestroy(other);
  // No "run" entries: destruction frees queued events without calling their handlers.
  EXPECT_EQ(log, (std::vector<std::string>{"free 1", "free 2", "free 3"}));
}

// An interrupted poster takes its still queued event back instead of freeing
// it under the queue.
TEST_F(EventTest, InterruptedPosterTakesItsQueuedEventBack) {
  void* got = reinterpret_cast<void*>(1);
  bool finished = false;
  int answer;
  RtThread* poster = Spawn("poster", 10, [&] {
    got = PR_EventPostAndWait(q, &Make(&log, "sync", nullptr, &answer)->header);
    finished = true;
  });
  PR_ThreadSleep(5000);  // the poster is waiting now
  ASSERT_FALSE(finished);
  PR_ThreadInterrupt(poster);
  PR_ThreadSleep(5000);
  EXPECT_TRUE(finished);
  EXPECT_EQ(got, nullptr);
  // The interrupted poster removed both its event and the matching pipe byte, and the handler
  // never ran.
  EXPECT_EQ(PR_EventPending(q), 0);
  EXPECT_EQ(PipeBytes(q), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"free sync"}));
}

// Interrupted after its event was taken, the poster still gets the handler's
// answer and frees the event only then.
TEST_F(EventTest, InterruptedPosterWaitsForTheRunningHandler) {
  // Carries the poster so that the handler can interrupt it at the one moment the event is taken
  // but not yet answered.
  struct Slow {
    RtEvent header;
    std::vector<std::string>* log;
    RtThread* poster;
    int answer;
  };
  bool finished = false;
  void* got = nullptr;
  auto* ev = new Slow{{}, &log, nullptr, 0};
  PR_EventInit(
      &ev->header, nullptr,
      [](RtEvent* e) -> void* {
        auto* s = reinterpret_cast<Slow*>(e);
        PR_ThreadInterrupt(s->poster);
        // If the poster freed the event during this sleep, the next lines would use freed memory;
        // the log order "ran", "freed" shows that it waits.
        PR_ThreadSleep(5000);  // the poster runs meanwhile
        s->log->push_back("ran");
        return &s->answer;
      },
      [](RtEvent* e) {
        auto* s = reinterpret_cast<Slow*>(e);
        s->log->push_back("freed");
        delete s;
      });
  static void* expected;
  // Saved now because the event is already deleted when the result is compared. The address alone
  // is checked, never read through.
  expected = &ev->answer;
  // The handler needs this field, and it cannot run before the drain below on this same thread, so
  // the assignment is in time.
  ev->poster = Spawn("poster", 10, [&] {
    got = PR_EventPostAndWait(q, &ev->header);
    finished = true;
  });
  PR_ThreadSleep(5000);
  ASSERT_FALSE(finished);
  PR_EventQueueDrain(q);
  PR_ThreadSleep(5000);
  EXPECT_TRUE(finished);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(log, (std::vector<std::string>{"ran", "freed"}));
}

// An answer of 1 is an answer like any other: a poster interrupted while
// the handler runs gets it and ends.
TEST_F(EventTest, InterruptedPosterGetsAnAnswerOfOne) {
  // Lives on the test's stack, and its destroy function just sets a flag, so the event can still
  // be inspected at the end.
  struct One {
    RtEvent header;
    RtThread* poster;
    bool freed;
  };
  One ev{{}, nullptr, false};
  PR_EventInit(
      &ev.header, nullptr,
      [](RtEvent* e) -> void* {
        PR_ThreadInterrupt(reinterpret_cast<One*>(e)->poster);
        return reinterpret_cast<void*>(1);
      },
      [](RtEvent* e) { reinterpret_cast<One*>(e)->freed = true; });
  bool finished = false;
  void* got = nullptr;
  ev.poster = Spawn("poster", 10, [&] {
    got = PR_EventPostAndWait(q, &ev.header);
    finished = true;
  });
  PR_ThreadSleep(5000);
  ASSERT_FALSE(finished);
  PR_EventQueueDrain(q);
  // Polls for at most 100 short sleeps and stops as soon as the poster is done.
  for (int i = 0; i < 100 && !finished; ++i) PR_ThreadSleep(1000);
  EXPECT_TRUE(finished);
  EXPECT_EQ(got, reinterpret_cast<void*>(1));
  EXPECT_TRUE(ev.freed);
}

// The waiting poster owns its event: destruction answers it with null and
// leaves the freeing to it, once.
TEST_F(EventTest, DestroyingAQueueAnswersAWaitingPosterWithNull) {
  RtEventQueue* other = PR_EventQueueCreate("doomed", PR_ThreadSelf());
  PR_EventPost(other, &Make(&log, "1", nullptr)->header);
  void* got = reinterpret_cast<void*>(1);
  bool finished = false;
  int answer;
  Spawn("poster", 10, [&] {
    got = PR_EventPostAndWait(other, &Make(&log, "sync", nullptr, &answer)->header);
    finished = true;
  });
  PR_ThreadSleep(5000);  // the poster is waiting now
  ASSERT_FALSE(finished);
  // The plain event is freed by the queue, while the waiting poster wakes with null and frees its
  // own, giving one entry for each.
  PR_EventQueueDestroy(other);
  PR_ThreadSleep(5000);
  EXPECT_TRUE(finished);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"free 1", "free sync"}));
}

}  // namespace
