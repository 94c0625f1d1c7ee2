// The stream a document's first bytes are replayed into: the type's
// converter, the prefix first.
#include "docscript/tests/lktest.h"

#include <cstdlib>
#include <string>

#include "net/netstream.h"
#include "net/neturl.h"

namespace {

class SourceStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripttest::written.clear();
    scripttest::blockSizes.clear();
  }
  ViewContext window{};
};

TEST_F(SourceStreamTest, ThePrefixGoesFirstAndATypeIsNeeded) {
  URLRecord* record = NET_AllocURLRecord("http://a.example/p.html", 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(lk_NewSourceStream(&window, record, nullptr, "<x>"), nullptr);
  NetStream* s = lk_NewSourceStream(&window, record, "text/html", "<BASE HREF=\"http://a.example/\">");
  ASSERT_NE(s, nullptr);
  s->putBlock(s->data, "<p>hi", 5);
  s->complete(s->data);
  free(s);
  ASSERT_EQ(scripttest::written.size(), 1u);
  EXPECT_EQ(scripttest::written[0], "text/html:<BASE HREF=\"http://a.example/\"><p>hi<complete>");
  // The prefix is a block of its own, before the document's bytes.
  ASSERT_EQ(scripttest::blockSizes.size(), 2u);
  EXPECT_EQ(scripttest::blockSizes[0], 31);
  NET_ReleaseURLRecord(record);
}

}  // namespace
