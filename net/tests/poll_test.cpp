// Polls, stops, hand-over, diagnostics and shutdown of the engine's entries,
// with fake modules and real descriptors where a poll must see data.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/memcache.h"
#include "net/netengine.h"
#include "net/neterror.h"
#include "net/neturlutil.h"
#include "nettest.h"
#include "runtime/xp_context.h"

using namespace nettest;

namespace {

class Polling : public EngineTest {
 protected:
  std::vector<int> fds;
  void TearDown() override {
    // Entries may still name the descriptors, so the engine lets go of its loads before these are
    // closed.
    EngineTest::TearDown();
    for (int fd : fds) close(fd);
  }
  // A descriptor that always reads as ready.
  int ReadyDescriptor() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The bytes are written once and read by nobody, so the descriptor stays readable through
    // repeated polls.
    EXPECT_EQ(write(pair[1], "data", 4), 4);
    fds.push_back(pair[0]);
    fds.push_back(pair[1]);
    return pair[0];
  }
  std::vector<int32_t> ExitStatuses() {
    std::vector<int32_t> out;
    for (const ExitCall& e : Exits()) out.push_back(e.status);
    return out;
  }
};

// Window w has two active loads and one held back. Stopping returns 2, the active ones, while all
// three end with -201. The other window's load goes on.
TEST_F(Polling, StoppingAWindowEndsItsActiveAndWaitingLoads) {
  Window& w = NewWindow();
  Window& other = NewWindow();
  NET_BeginURLLoad(Make("http://h/1"), 1, &w.cx, RecordExit);
  NET_BeginURLLoad(Make("http://h/2"), 1, &w.cx, RecordExit);
  URLRecord* held = Make("http://h/held");
  held->holdState = 1;
  NET_BeginURLLoad(held, 1, &w.cx, RecordExit);
  NET_BeginURLLoad(Make("http://h/other"), 1, &other.cx, RecordExit);
  ASSERT_EQ(NET_WaitQueue()->loads.size(), 1u);

  EXPECT_EQ(NET_StopWindowLoadsNoted(&w.cx), 2);
  EXPECT_EQ(ExitStatuses(), (std::vector<int32_t>{-201, -201, -201}));
  EXPECT_TRUE(NET_WaitQueue()->loads.empty());
  EXPECT_FALSE(NET_WindowHasLoads(&w.cx));
  EXPECT_TRUE(NET_WindowHasLoads(&other.cx));
  EXPECT_EQ(NET_ProcessingCount(), 1);
  // The stop button is updated before each entry goes, and the exit
  // routines update it once more each.
  ASSERT_GE(w.calls.size(), 2u);
  EXPECT_EQ(w.calls[w.calls.size() - 1], "updateStopButton");  // second pass: nothing left
  // Two updates for the active loads going and three for the exits make at least five.
  EXPECT_GE(w.Count("updateStopButton"), 2 + 3);
  EXPECT_GE(w.Count("allTransfersComplete"), 1);
  EXPECT_EQ(other.Count("updateStopButton"), 0);
}

// Handing over ends the load for its first window with status 4 and moves the entry to the second,
// whose exit routine gets the 7 set by the module. No exit is lost and none comes twice.
TEST_F(Polling, HandedOverLoadsTellBothExitRoutines) {
  Window& from = NewWindow();
  Window& to = NewWindow();
  // Static, because the exit routines capture nothing and so cannot reach an ordinary local;
  // cleared in case the test is repeated in one process.
  static std::vector<std::pair<std::string, int32_t>> seen;
  seen.clear();
  URLRecord* r = Make("http://h/page");
  SetBehaviour("http://h/page", {[](ConnectionEntry* e) {
                                   e->serviceAlways = 1;
                                   return 0;
                                 },
                                 [](ConnectionEntry* e) {
                                   e->status = 7;
                                   return -1;
                                 }});
  NET_BeginURLLoad(r, 1, &from.cx, [](URLRecord*, int32_t s, ViewContext*) { seen.push_back({"old", s}); });
  EXPECT_EQ(NET_HandOverLoad(r, &to.cx, [](URLRecord*, int32_t s, ViewContext*) { seen.push_back({"new", s}); }), 0);
  EXPECT_EQ(NET_FindConnectionEntry(r)->context, &to.cx);
  EXPECT_EQ(from.Count("allTransfersComplete"), 1);
  EXPECT_EQ(NET_PollConnections(1, 0), 0);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{{"old", 4}, {"new", 7}}));
  // The load has finished and its entry is gone, so there is nothing to hand over.
  EXPECT_EQ(NET_HandOverLoad(r, &to.cx, nullptr), -1);
}

// Each general poll steps one ready entry and the order then turns, so two loads share four polls
// in equal parts. Without the turn the load at the front would be stepped each time.
TEST_F(Polling, GeneralPollsTakeTurnsAsTheListRotates) {
  Window& w = NewWindow();
  int ready = ReadyDescriptor();
  SetBehaviour("file:/tmp/local", {[](ConnectionEntry* e) {
                                     e->localSource = 1;
                                     // A local source counts as ready without its descriptor being
                                     // watched; 900 is just a number the test has not opened.
                                     e->socket = 900;
                                     return 0;
                                   },
                                   nullptr});
  SetBehaviour("http://h/sock", {[ready](ConnectionEntry* e) {
                                   e->socket = ready;
                                   return 0;
                                 },
                                 nullptr});
  NET_BeginURLLoad(Make("file:/tmp/local"), 1, &w.cx, RecordExit);
  NET_BeginURLLoad(Make("http://h/sock"), 1, &w.cx, RecordExit);
  ModuleLog().clear();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(NET_PollConnections(-1, 3), 1);
  EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"process http://h/sock", "process file:/tmp/local",
                                                   "process http://h/sock", "process file:/tmp/local"}));
}

// A load whose own thread does the reading asks to be stepped every turn
// while that thread works: its socket stays quiet, yet general polls must
// step it and notice its end.
TEST_F(Polling, GeneralPollsStepALoadThatAsksForItOverAQuietSocket) {
  Window& w = NewWindow();
  int quiet[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, quiet), 0);
  fds.push_back(quiet[0]);
  fds.push_back(quiet[1]);
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  fds.push_back(other[0]);
  fds.push_back(other[1]);
  // Counts the module's steps: the first two return 0 to go on, the third returns -1 and ends the
  // load.
  static int steps;
  steps = 0;
  URLRecord* working = Make("IMAP://h/working");
  SetBehaviour("IMAP://h/working", {[&](ConnectionEntry* e) {
                                      e->socket = quiet[0];
                                      e->serviceAlways = 1;
                                      return 0;
                                    },
                                    [](ConnectionEntry* e) {
                                      e->status = 0;
                                      return ++steps < 3 ? 0 : -1;
                                    }});
  SetBehaviour("http://h/quiet", {[&](ConnectionEntry* e) {
                                    e->socket = other[0];
                                    return 0;
                                  },
                                  nullptr});
  NET_BeginURLLoad(working, 1, &w.cx, RecordExit);
  NET_BeginURLLoad(Make("http://h/quiet"), 1, &w.cx, RecordExit);
  ModuleLog().clear();
  // At most eight polls, though three are enough, so an entry that never ends cannot hang the
  // test. The result stays 1 because the quiet load is still listed.
  for (int i = 0; i < 8 && NET_FindConnectionEntry(working); ++i) EXPECT_EQ(NET_PollConnections(-1, 3), 1);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(NET_FindConnectionEntry(working), nullptr);
  ASSERT_EQ(Exits().size(), 1u);
  EXPECT_EQ(Exits().front().record, working);
  for (const std::string& line : ModuleLog()) EXPECT_EQ(line, "process IMAP://h/working");
}

// The poll's result tells whether loads remain, not whether one was served: it is 1 here without a
// single module step.
TEST_F(Polling, NothingReadyServesNothing) {
  Window& w = NewWindow();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fds.push_back(pair[0]);
  fds.push_back(pair[1]);
  SetBehaviour("http://h/quiet", {[&](ConnectionEntry* e) {
                                    e->socket = pair[0];
                                    return 0;
                                  },
                                  nullptr});
  NET_BeginURLLoad(Make("http://h/quiet"), 1, &w.cx, RecordExit);
  ModuleLog().clear();
  EXPECT_EQ(NET_PollConnections(-1, 3), 1);
  EXPECT_TRUE(ModuleLog().empty());
  // A descriptor event names its entry.
  EXPECT_EQ(NET_PollConnections(pair[0], 2), 1);
  EXPECT_EQ(ModuleLog(), std::vector<std::string>{"process http://h/quiet"});
  // While a blocking lookup runs, polls and single stops do nothing.
  NET_RaiseLookupGuard();
  EXPECT_EQ(NET_PollConnections(pair[0], 2), 1);
  EXPECT_EQ(NET_StopSocketLoad(pair[0]), 1);
  NET_LowerLookupGuard();
  EXPECT_EQ(NET_StopSocketLoad(pair[0]), 0);
  EXPECT_EQ(NET_StopSocketLoad(pair[0]), -1);
  EXPECT_EQ(ExitStatuses(), std::vector<int32_t>{-201});
}

TEST_F(Polling, ADescriptorPollCannotWatchSendsTheLoadBackToWait) {
  Window& w = NewWindow();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  // The number outlives the descriptor. Nothing may open a new one before the poll, or the system
  // could give out the same number and the entry would look valid.
  int stale = pair[0];
  close(stale);  // the entry names a descriptor that is no longer open
  SetBehaviour("http://h/stale", {[stale](ConnectionEntry* e) {
                                    // The closed number is given only while holdState is 0; a
                                    // start with another value leaves the entry without a
                                    // descriptor.
                                    e->socket = e->record->holdState == 0 ? stale : -1;
                                    return 0;
                                  },
                                  nullptr});
  URLRecord* r = Make("http://h/stale");
  NET_BeginURLLoad(r, 1, &w.cx, RecordExit);
  EXPECT_EQ(NET_ProcessingCount(), 1);
  // A closed number cannot be watched. The engine takes the entry off the active list and queues
  // its load again, so no exit routine runs and the processing count falls to 0.
  EXPECT_EQ(NET_PollConnections(-1, 3), 0);
  EXPECT_EQ(NET_FindConnectionEntry(r), nullptr);
  ASSERT_EQ(NET_WaitQueue()->loads.size(), 1u);
  EXPECT_EQ(NET_WaitQueue()->loads.front()->record, r);
  EXPECT_EQ(NET_ProcessingCount(), 0);
  EXPECT_TRUE(Exits().empty());
}

// The window is found through the context registry itself, as the program
// finds it.
TEST_F(Polling, AnEmptyListLowersTheCallAlwaysCount) {
  Window& w = NewWindow();
  w.cx.type = VC_Mail;
  XP_ContextListAdd(&w.cx);
  NET_RaiseCallAlways();
  NET_RaiseCallAlways();
  // With no loads left, a general poll lowers the count by one, from 2 to 1, and tells the
  // registered window once. The descriptor poll that follows leaves the count alone.
  EXPECT_EQ(NET_PollConnections(-1, 3), 0);
  EXPECT_EQ(NET_CallAlwaysCount(), 1);
  EXPECT_EQ(w.lowerNetBusyCalls, 1);
  EXPECT_EQ(NET_PollConnections(5, 2), 0);
  EXPECT_EQ(NET_CallAlwaysCount(), 1);
}

// The routine is still using its entry when it asks for the stop, so the entry may not go yet. The
// stop is carried out on return, and wins over the 0 with which the routine asks to go on.
TEST_F(Polling, AStopDuringTheEntrysOwnRoutineWaitsForItToReturn) {
  Window& w = NewWindow();
  URLRecord* r = Make("http://h/self");
  SetBehaviour("http://h/self", {[](ConnectionEntry* e) {
                                   e->serviceAlways = 1;
                                   return 0;
                                 },
                                 [](ConnectionEntry* e) {
                                   EXPECT_EQ(NET_StopRecordLoad(e->record), 0);
                                   EXPECT_EQ(NET_FindConnectionEntry(e->record), e);  // still listed
                                   EXPECT_TRUE(Exits().empty());
                                   return 0;
                                 }});
  NET_BeginURLLoad(r, 1, &w.cx, RecordExit);
  EXPECT_EQ(NET_PollConnections(0, 0), 0);
  EXPECT_EQ(ExitStatuses(), std::vector<int32_t>{-201});
  EXPECT_EQ(NET_FindConnectionEntry(r), nullptr);
  EXPECT_EQ(NET_StopRecordLoad(r), -1);
  // A window-wide stop leaves a busy entry alone.
  URLRecord* busy = Make("http://h/busy");
  NET_BeginURLLoad(busy, 1, &w.cx, RecordExit);
  NET_SetLoadBusy(busy, true);
  // Zero loads stopped: the busy mark keeps this one listed, though it belongs to the window.
  EXPECT_EQ(NET_StopWindowLoadsQuiet(&w.cx), 0);
  EXPECT_NE(NET_FindConnectionEntry(busy), nullptr);
}

// The refused load is not ended: the user is told, the error text is cleared, useCachedCopy is set
// and the load starts again under the same record.
TEST_F(Polling, RefusedConnectionFallsBackToTheCachedCopy) {
  Window& w = NewWindow();
  URLRecord* r = Make("http://h/cached");
  // A complete copy in the memory cache; the restarted load goes to the
  // fake module again.
  NET_SetMemoryCacheSize(4 << 20);
  r->contentType = strdup("text/html");
  MemCacheConverterData data{nullptr, false};
  NetStream* copy = NET_MemoryCacheConverter(FO_PRESENT, &data, r, &w.cx);
  ASSERT_NE(copy, nullptr);
  copy->putBlock(copy->data, "x", 1);
  copy->complete(copy->data);
  free(copy);
  netengine::S().cacheLookup = [](URLRecord*, ViewContext*) { return 0; };
  SetBehaviour("http://h/cached", {[](ConnectionEntry* e) {
                                     e->serviceAlways = 1;
                                     return 0;
                                   },
                                   [](ConnectionEntry* e) {
                                     // strdup gives the record a string of its own, which the
                                     // engine takes off again once the text is in the alert.
                                     e->record->errorText = strdup("refused");
                                     e->status = NET_CONNECT_REFUSED;
                                     return -1;
                                   }});
  NET_BeginURLLoad(r, 1, &w.cx, RecordExit);
  NET_PollConnections(0, 0);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"refused\n\nUsing previously cached copy instead"});
  EXPECT_TRUE(r->useCachedCopy);
  EXPECT_EQ(r->errorText, nullptr);
  EXPECT_TRUE(Exits().empty());
  EXPECT_NE(NET_FindConnectionEntry(r), nullptr);  // loading again
  EXPECT_EQ(NET_ProcessingCount(), 1);
  // Set back to 0 so that the copy made here does not reach later tests.
  NET_SetMemoryCacheSize(0);
  EXPECT_EQ(NET_MemoryCacheSize(), 0);
}

// Waiting and active loads are reported separately. The held load is the one waiting for a socket,
// and the active one shows -1 twice since its fake module opens no connection. Shutdown ends both
// with -201.
TEST_F(Polling, DiagnosticsAndShutdown) {
  char* idle = NET_ConnectionDiagnostics();
  EXPECT_STREQ(idle,
               "0 URL's waiting for an open socket (limit 4)\n0 URL's waiting for fewer active URL's\n"
               "0 Connections Open\n0 Active URL's\n");
  free(idle);
  Window& w = NewWindow();
  NET_BeginURLLoad(Make("http://h/a"), 1, &w.cx, RecordExit);
  URLRecord* held = Make("http://h/held");
  held->holdState = 1;
  NET_BeginURLLoad(held, 1, &w.cx, RecordExit);
  char* busy = NET_ConnectionDiagnostics();
  EXPECT_NE(strstr(busy, "1 URL's waiting for an open socket (limit 4)\n"), nullptr);
  EXPECT_NE(
      strstr(busy, "------------------------------------\nURL:http://h/a\nsock: -1   con_sock: -1   protocol: 4\n"),
      nullptr);
  free(busy);
  NET_ShutdownNetLib();
  EXPECT_EQ(ExitStatuses(), (std::vector<int32_t>{-201, -201}));
  EXPECT_FALSE(NET_WindowHasLoads(&w.cx));
}

}  // namespace
