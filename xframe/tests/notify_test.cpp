/*
 * Checks a publish and subscribe center: subscriptions are kept per name in order, and a broadcast
 * calls each callback with its client data and the broadcast's own data. The callbacks are plain
 * functions, so they report through file-level variables that tests clear before relying on them.
 * Most cases deliver synchronously; the last needs an X display, because deferred delivery travels
 * through the event queue.
 */
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <string>
#include <vector>

#include "xframe/notify.h"

namespace {

std::vector<std::string> g_log;

// Writes "client:call", so client "a" with call data "go" gives "a:go". Null call data is written
// as "-", and a null sender adds "?". The client data must be a non-null C string.
void Record(VOR_NotificationCenter* from, VOR_NotificationCenter*, void* client, void* call) {
  g_log.push_back(std::string(static_cast<const char*>(client)) + ":" + (call ? static_cast<const char*>(call) : "-") +
                  (from ? "" : "?"));
}

VOR_NotificationCenter* g_from = nullptr;
void RecordFrom(VOR_NotificationCenter* from, VOR_NotificationCenter*, void*, void*) { g_from = from; }

class Notify : public ::testing::Test {
 protected:
  // The log outlives each test, so entries from an earlier one would otherwise break the exact
  // comparisons.
  void SetUp() override { g_log.clear(); }
  VOR_NotificationCenter center;
  VOR_NotificationCenter subscriber;
};

TEST_F(Notify, ListsGrowByDoublingAndKeepOrder) {
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; ++i) {
    center.subscribe("X::n", &subscriber, Record, const_cast<char*>(names[i]));
    // The first five subscriptions fit the initial capacity of 5; the sixth (i = 5) doubles it to
    // 10.
    EXPECT_EQ(center.subscriberList("X::n")->capacity, i < 5 ? 5 : 10);
  }
  std::string other = "X::n";  // another pointer with the same characters
  center.broadcast(other.c_str(), const_cast<char*>("go"));
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:go", "b:go", "c:go", "d:go", "e:go", "f:go"}));
  EXPECT_EQ(center.nameCount(), 1);
}

TEST_F(Notify, UnsubscribeRemovesTheEarlierOfTwinsOnly) {
  center.subscribe("X::n", &subscriber, Record, const_cast<char*>("t"));
  center.subscribe("X::n", &subscriber, Record, const_cast<char*>("u"));
  center.subscribe("X::n", &subscriber, Record, const_cast<char*>("t"));
  center.unsubscribe("X::n", &subscriber, Record, const_cast<char*>("t"));
  center.unsubscribe("X::none", &subscriber, Record, nullptr);  // nothing there
  center.broadcast("X::n");
  // The list was t, u, t. Removing the later twin instead would have left t, u.
  EXPECT_EQ(g_log, (std::vector<std::string>{"u:-", "t:-"}));
  center.unsubscribe("X::n", &subscriber, Record, const_cast<char*>("u"));
  center.unsubscribe("X::n", &subscriber, Record, const_cast<char*>("t"));
  EXPECT_FALSE(center.hasSubscribers("X::n"));
  // An emptied list is still non-null, so a null check on it does not tell whether anyone is
  // subscribed.
  EXPECT_NE(center.subscriberList("X::n"), nullptr);  // the list stays
}

// A subscriber added during delivery runs in the same pass; one removed
// during delivery shifts the next entry into the current slot, which is then
// skipped for this pass.
struct Mutating : VOR_NotificationCenter {
  static void Adds(VOR_NotificationCenter* from, VOR_NotificationCenter* self, void*, void*) {
    g_log.push_back("adds");
    from->subscribe("X::n", self, Record, const_cast<char*>("late"));
  }
  static void Removes(VOR_NotificationCenter* from, VOR_NotificationCenter* self, void*, void*) {
    g_log.push_back("removes");
    // The null client data has to match what the subscription was made with, which omitted that
    // argument.
    from->unsubscribe("X::n", self, Removes, nullptr);
  }
};

TEST_F(Notify, EntriesAddedOrRemovedDuringDelivery) {
  Mutating m;
  center.subscribe("X::n", &m, Mutating::Adds);
  center.broadcast("X::n");
  EXPECT_EQ(g_log, (std::vector<std::string>{"adds", "late:-"}));

  VOR_NotificationCenter other;
  g_log.clear();
  other.subscribe("X::n", &m, Mutating::Removes);
  other.subscribe("X::n", &m, Record, const_cast<char*>("skipped"));
  other.subscribe("X::n", &m, Record, const_cast<char*>("third"));
  // Slots 0, 1, 2 hold Removes, "skipped" and "third". After the removal "skipped" sits in slot 0
  // and "third" in slot 1, where the pass continues.
  other.broadcast("X::n");
  EXPECT_EQ(g_log, (std::vector<std::string>{"removes", "third:-"}));
}

TEST_F(Notify, ForwardingUsesOnlyTheOthersLists) {
  VOR_NotificationCenter other;
  center.subscribe("X::n", &subscriber, Record, const_cast<char*>("mine"));
  other.subscribe("X::n", &subscriber, RecordFrom);
  center.setForwardingCenter(&center);  // itself: its own lists
  center.broadcast("X::n");
  // Forwarding to itself neither loops nor delivers twice.
  EXPECT_EQ(g_log.size(), 1u);

  center.setForwardingCenter(&other);
  g_log.clear();
  g_from = nullptr;
  center.broadcast("X::n");
  EXPECT_TRUE(g_log.empty());
  // The callback sees the center forwarded to as the sender, not the one on which broadcast was
  // called.
  EXPECT_EQ(g_from, &other);
  center.broadcast("X::nobody");  // nothing subscribed: nothing happens
}

TEST(NotifyLater, DeliversAtTheNextEventOnlyWhenBound) {
  cvtest::XToolkit x;
  ASSERT_TRUE(x.Start()) << cvtest::MissingProgram("Xvfb", "xvfb");
  VOR_NotificationCenter center, subscriber;
  g_log.clear();
  center.subscribe("X::later", &subscriber, Record, const_cast<char*>("late"));
  center.broadcastLater("X::later", const_cast<char*>("data"));
  x.Drain();
  // With no widget bound yet, the notice is dropped, not held back: the log below receives only
  // one entry.
  EXPECT_TRUE(g_log.empty());

  center.bindAsyncWidget(x.top());
  // The True argument means "only if it exists", so a result other than None shows that binding
  // created the atom.
  EXPECT_NE(XInternAtom(x.display(), "Vel Vor X Notify", True), static_cast<Atom>(None));
  center.broadcastLater("X::later", const_cast<char*>("data"));
  EXPECT_TRUE(g_log.empty());  // not inside the call
  XEvent event;
  XtAppNextEvent(x.app(), &event);  // the very next event is ours
  EXPECT_EQ(event.type, ClientMessage);
  // Delivery happens inside dispatch, so the data passed to broadcastLater must stay valid until
  // then; a literal does.
  XtDispatchEvent(&event);
  EXPECT_EQ(g_log, (std::vector<std::string>{"late:data"}));
}

}  // namespace
