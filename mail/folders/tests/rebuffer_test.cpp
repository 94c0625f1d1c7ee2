// The re-buffering stream over a recording stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/netrebuffer.h"
#include "net/netstream.h"

struct LO_DocState;
namespace {
bool gHasDocument = true;
}
LO_DocState* LO_MainDocState(ViewContext*) {
  static int doc;
  return gHasDocument ? reinterpret_cast<LO_DocState*>(&doc) : nullptr;
}

namespace {

struct Recorder {
  std::vector<int32_t> blocks;
  size_t bytes = 0;
  bool completed = false;
  int aborted = 0;
};

NetStream* MakeRecorder(Recorder* r) {
  auto* s = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
  s->data = r;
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
  for (int32_t sent = 0; sent < 25000;) {
    int32_t n = std::min<int32_t>(333, 25000 - sent);
    ASSERT_EQ(s->putBlock(s->data, piece.data(), n), 0);
    sent += n;
  }
  EXPECT_EQ(rec.blocks, (std::vector<int32_t>{10240, 10240}));
  s->complete(s->data);
  free(s);
  EXPECT_EQ(rec.blocks, (std::vector<int32_t>{10240, 10240, 4520}));
  EXPECT_TRUE(rec.completed);
}

TEST(ReBufferingStream, AbortReachesALiveDocumentOnly) {
  for (bool live : {true, false}) {
    gHasDocument = live;
    Recorder rec;
    NetStream* s = MSG_MakeReBufferingStream(MakeRecorder(&rec), nullptr, nullptr);
    s->putBlock(s->data, "abc", 3);
    s->abort(s->data, -7);
    free(s);
    EXPECT_EQ(rec.aborted, live ? -7 : 0);
    EXPECT_TRUE(rec.blocks.empty());
  }
  gHasDocument = true;
  NetStream* bare = MSG_MakeReBufferingStream(nullptr, nullptr, nullptr);
  EXPECT_EQ(bare->putBlock(bare->data, "x", 1), -1);
  EXPECT_EQ(bare->isWriteReady(bare->data), 2147483647u);
  bare->complete(bare->data);
  free(bare);
}

}  // namespace
