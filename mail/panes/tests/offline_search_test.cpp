// The offline-news search pane: each hit's key goes to the download, in
// the order the hits come, into the keys too, and the hit leaves the
// frame at once; the end of the search load calls the done routine only.
#include <gtest/gtest.h>

#include <vector>

#include "mail/panes/msgofflinesearch.h"
#include "mail/store/msgsearchframe.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

struct Heard {
  std::vector<uint32_t> hits;
  int done = 0;
};

TEST(OfflineNewsSearch, HitKeysReachTheDownloadInOrderAndTheFrameKeepsNone) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  MSG_RegisterSearchHooks();
  auto* pane = new MSG_OfflineNewsSearchPane(&context, nullptr);
  Heard heard;
  pane->SetHitRoutine([](void* d, uint32_t key) { static_cast<Heard*>(d)->hits.push_back(key); }, &heard);
  pane->SetDoneRoutine([](void* d) { static_cast<Heard*>(d)->done++; }, &heard);
  ASSERT_EQ(MSG_SearchFrameCreate(pane, &context), 1);
  MSG_SearchFrame* frame = pane->Frame();
  ASSERT_NE(frame, nullptr);
  msg_SearchAdapter adapter(nullptr, frame->Terms());
  for (uint32_t key : {42u, 7u, 0x80000001u}) {
    auto* r = new MSG_ResultElement(&adapter);
    r->AddString(attribSubject, "hit");
    r->AddNumber(attribMessageKey, key);
    EXPECT_EQ(frame->AddResult(r), SearchError_Success);
    EXPECT_EQ(frame->ResultCount(), 0);
  }
  EXPECT_EQ(heard.hits, (std::vector<uint32_t>{42u, 7u, 0x80000001u}));
  ASSERT_EQ(pane->Keys().Count(), 3u);
  EXPECT_EQ(pane->Keys().Item(2), 0x80000001u);
  EXPECT_EQ(heard.done, 0);

  // The search load's end: the done routine, once; the record released.
  URLRecord* record = NET_AllocURLRecord("search-libmsg:", 0);
  record->mailData = pane;
  MSG_OfflineNewsSearchPane::SearchEnded(record, 0, &context);
  EXPECT_EQ(heard.done, 1);
  EXPECT_EQ(heard.hits.size(), 3u);
  MSG_SearchFrameDestroy(pane);
  delete pane;
}

}  // namespace
