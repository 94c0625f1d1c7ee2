// The network library's re-buffering stream, which the mail loads go
// through, over a recording stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "layout/lointernal.h"
#include "net/netrebuffer.h"
#include "net/netstream.h"

namespace {

// The window the recording stream belongs to, and a page of it that layout
// lists while the document is live.
ViewContext gWindow{};
LO_PageState gPage{};

// The static int only supplies a non-null address that outlives the call; it is no LO_DocState, so
// the head must not be read through.
void SetDocumentLive(bool live) {
  static int doc;
  gWindow.documentId = 4242;
  gPage.head = reinterpret_cast<LO_DocState*>(&doc);
  if (live) ASSERT_TRUE(LO_RememberPageState(gWindow.documentId, &gPage));
  else LO_ForgetPageState(gWindow.documentId);
}

struct Recorder {
  std::vector<int32_t> blocks;
  size_t bytes = 0;
  bool completed = false;
  int aborted = 0;
};

// calloc leaves every field not set here null. The stream keeps a bare pointer to r, so the
// Recorder must outlive it.
NetStream* MakeRecorder(Recorder* r) {
  auto* s = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
  s->data = r;
  s->context = &gWindow;
  s->isWriteReady = [](void*) -> unsigned { return 4096; };
  s->putBlock = [](void* d, const char*, int32_t n) {
    auto* rec = static_cast<Recorder*>(d);
    rec->blocks.push_back(n);
    rec->bytes += static_cast<size_t>(n);
    return 0;
  };
  s->complete = [](void* d) { static_cast<Recorder*>(d)->completed = true; };
  s->abort = [](void* d, int status) { static_cast<Recorder*>(d)->aborted = status; };
  return s;
}

TEST(ReBufferingStream, BlocksOf10240) {
  Recorder rec;
  NetStream* s = MSG_MakeReBufferingStream(MakeRecorder(&rec), nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "ReBuffering Stream");
  EXPECT_EQ(s->isWriteReady(s->data), 4096u);
  std::string piece(333, 'm');
  // 333 does not divide 10240: 30 pieces make 9990 bytes and the 31st reaches 10323, so a block
  // boundary falls inside a piece. The last piece is 25 bytes.
  for (int32_t sent = 0; sent < 25000;) {
    int32_t n = std::min<int32_t>(333, 25000 - sent);
    ASSERT_EQ(s->putBlock(s->data, piece.data(), n), 0);
    sent += n;
  }
  // Two blocks take 20480 bytes; the other 4520 stay buffered until complete flushes them.
  EXPECT_EQ(rec.blocks, (std::vector<int32_t>{10240, 10240}));
  s->complete(s->data);
  free(s);
  EXPECT_EQ(rec.blocks, (std::vector<int32_t>{10240, 10240, 4520}));
  EXPECT_TRUE(rec.completed);
}

TEST(ReBufferingStream, AbortReachesALiveDocumentOnly) {
  // Live runs first, so the second pass forgets the page the first one listed.
  for (bool live : {true, false}) {
    SetDocumentLive(live);
    Recorder rec;
    NetStream* s = MSG_MakeReBufferingStream(MakeRecorder(&rec), nullptr, nullptr);
    s->putBlock(s->data, "abc", 3);
    s->abort(s->data, -7);
    free(s);
    // The three bytes are too few for a block, and abort drops them instead of flushing.
    EXPECT_EQ(rec.aborted, live ? -7 : 0);
    EXPECT_TRUE(rec.blocks.empty());
  }
  // With no target stream, writes fail but readiness is the largest int32_t and complete must
  // still return normally.
  NetStream* bare = MSG_MakeReBufferingStream(nullptr, nullptr, nullptr);
  EXPECT_EQ(bare->putBlock(bare->data, "x", 1), -1);
  EXPECT_EQ(bare->isWriteReady(bare->data), 2147483647u);
  bare->complete(bare->data);
  free(bare);
}

}  // namespace
