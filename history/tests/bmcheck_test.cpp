// The change check: each link's HEAD answer sets its last-modified time
// (a failure clears it), links changed since their last visit are counted,
// and the view hears the progress and one summary once no load is left.
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"

#include <map>
#include <string>
#include <vector>

#include "history/bmint.h"
#include "history/ghist.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

namespace {

// What the fake server answers per address: a last-modified time, or a
// failure (negative).
std::map<std::string, int32_t>& Answers() {
  // A function-local static exists from its first use on, so no test depends on the order in which
  // globals are built.
  static std::map<std::string, int32_t> a;
  return a;
}
std::vector<int32_t> g_methods;

int FakeLoad(ConnectionEntry* e) {
  // Methods are kept in the order the loads start, which lets the test see both their number and
  // their kind.
  g_methods.push_back(e->record->method);
  // operator[] inserts 0 for an address that is not in the map, so an unlisted link succeeds with
  // a last-modified time of 0.
  int32_t answer = Answers()[e->record->address];
  if (answer < 0) {
    e->status = answer;
  } else {
    e->record->lastModified = answer;
    e->status = 0;
  }
  // Success and failure both return -1; the outcome travels in e->status alone.
  return -1;
}
int FakeProcess(ConnectionEntry*) { return -1; }
void FakeInterrupt(ConnectionEntry* e, bool) { e->status = -201; }
const NetProtocolModule kFake = {FakeLoad, FakeProcess, FakeInterrupt, nullptr};

std::vector<std::string> g_progress;
std::vector<std::string> g_summaries;

// Slots are filled by position: fourteen nulls, then progress and summary. A callback added ahead
// of them in the struct shifts both. The lambdas capture nothing, as they must to become plain
// function pointers, so they record into globals.
const BMK_ViewCallbacks kCheckView = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](ViewContext*, const char* address, int32_t done, int32_t total, const char* left) {
      g_progress.push_back(std::string(address ? address : "-") + " " + std::to_string(done) + "/" +
                           std::to_string(total) + " " + left);
    },
    [](ViewContext*, int32_t total, int32_t done, int32_t changed) {
      g_summaries.push_back(std::to_string(total) + " " + std::to_string(done) + " " + std::to_string(changed));
    },
};

TEST(ChangeCheck, AnswersSetLastModifiedAndTheSummaryCountsTheChanged) {
  hist_test::Reset();
  BMK_SetViewCallbacks(&kCheckView);
  NET_SetProtocolModule(URL_HTTP, &kFake);
  ViewContext context{};
  ViewContextOps ops{};
  context.ops = &ops;
  context.type = VC_Bookmarks;
  ASSERT_EQ(BMK_InitWindow(&context), 0);
  BMK_Node* root = BMK_Root(&context);
  auto link = [&](const char* address, int32_t visit) {
    BMK_Node* l = BMK_MakeLinkEntry(address, address, nullptr, visit);
    BMK_AppendChild(&context, root, l);
    return l;
  };
  BMK_Node* changed = link("http://h/changed", 100);
  BMK_Node* same = link("http://h/same", 100);
  BMK_Node* failed = link("http://h/failed", 100);
  BMK_AppendChild(&context, root, BMK_NewAlias(same));  // asked about once
  // Each link was visited at 100. An answer of 200 is later and counts as changed, 50 is earlier
  // and does not, and -252 is a failure.
  Answers() = {{"http://h/changed", 200}, {"http://h/same", 50}, {"http://h/failed", -252}};
  g_progress.clear();
  g_summaries.clear();
  g_methods.clear();
  BMK_StartChangeCheck(&context, false);
  // The bound of 100 polls turns a check that never finishes into a failed expectation instead of
  // a hang.
  for (int i = 0; i < 100 && g_summaries.empty(); i++) NET_PollConnections(-1, 2);
  EXPECT_EQ(g_methods, (std::vector<int32_t>{URL_HEAD, URL_HEAD, URL_HEAD}));
  // Three links were asked about, two answered, one had changed: the failed link is in the total
  // but not in the done count.
  ASSERT_EQ(g_summaries, (std::vector<std::string>{"3 2 1"}));
  ASSERT_FALSE(g_progress.empty());
  // The first report has no address, shown as "-", and comes before any link is done.
  EXPECT_EQ(g_progress.front(), "- 0/3 ???");
  EXPECT_EQ(changed->lastModified, 200);
  EXPECT_EQ(BMK_ChangeStatus(changed), 1);
  EXPECT_EQ(BMK_ChangeStatus(same), 0);
  EXPECT_EQ(failed->lastModified, 0);
  EXPECT_EQ(BMK_ChangeStatus(failed), -1);
  EXPECT_FALSE(same->flags & BMK_FlagChecking);

  // Nothing to ask: the summary comes at once.
  g_summaries.clear();
  BMK_DeselectAll(&context, false);
  BMK_StartChangeCheck(&context, true);
  // No poll runs between the start and this expectation, so the summary has to arrive inside the
  // call itself.
  EXPECT_EQ(g_summaries, (std::vector<std::string>{"0 0 0"}));
  BMK_CloseWindow(&context);
  // The protocol module and the view callbacks are not tied to this context, so they are taken out
  // again for the tests that follow.
  NET_SetProtocolModule(URL_HTTP, nullptr);
  BMK_SetViewCallbacks(nullptr);
}

}  // namespace
