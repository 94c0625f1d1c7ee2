// Filter streams through /bin/sh commands (writing as they read, reading
// everything first, output larger than the pipes hold, encoding filters)
// and the simple stream's callback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/netfilter.h"
#include "net/neturl.h"
#include "nettest.h"

namespace nettest {
namespace {

class Filter : public HTTPTest {
 protected:
  std::string Run(const char* command, const std::string& input, size_t slice, bool encoding = false) {
    FilterDecoderClosure closure{const_cast<char*>(command), const_cast<char*>(encoding ? "" : "text/x-out"),
                                 encoding ? 1 : 0};
    URLRecord* r = Make("http://h/f");
    r->contentType = strdup("text/plain");
    r->contentEncoding = strdup("x-mine");
    Captures().clear();
    NetStream* s = NET_FilterStream(FO_PRESENT, &closure, r, &window.cx);
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    EXPECT_STREQ(s->name, "Filter Stream");
    // The record's own values are back once the next stream was chosen.
    EXPECT_STREQ(r->contentType, "text/plain");
    EXPECT_STREQ(r->contentEncoding, "x-mine");
    for (size_t at = 0; at < input.size(); at += slice)
      EXPECT_EQ(s->putBlock(s->data, input.data() + at, static_cast<int32_t>(std::min(slice, input.size() - at))), 1);
    s->complete(s->data);
    free(s);
    EXPECT_EQ(Captures().size(), 1u);
    if (Captures().empty()) return {};
    EXPECT_EQ(Captures()[0].completed, 1);
    lastType = Captures()[0].type;
    return Captures()[0].bytes;
  }
  std::string lastType;
};

TEST_F(Filter, CommandsTransformTheDocument) {
  EXPECT_EQ(Run("tr a-z A-Z", "abc", 3), "ABC");
  EXPECT_EQ(lastType, "text/x-out");
  EXPECT_EQ(Run("sort", "b\na\nc\n", 1), "a\nb\nc\n");
  EXPECT_EQ(Run("cat > /dev/null; echo done", "ignored", 7), "done\n");
  // More than either pipe holds, so writes must wait while output drains.
  std::string big;
  for (int i = 0; big.size() < 600000; ++i) big += "line " + std::to_string(i) + "\n";
  std::string upper = big;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(Run("tr a-z A-Z", big, 65536), upper);
  // An encoding filter: the stream is chosen for the result encoding.
  EXPECT_EQ(Run("tr a-z A-Z", "xyz", 3, true), "XYZ");
  EXPECT_EQ(lastType, "text/plain");
}

TEST(SimpleStream, CallsBackOnceWithTheWholeDocument) {
  struct Seen {
    int calls = 0;
    std::string bytes;
    bool null = false;
  };
  auto callback = [](ViewContext*, void* closure, const char* buffer, int32_t length) {
    auto* seen = static_cast<Seen*>(closure);
    ++seen->calls;
    seen->null = buffer == nullptr;
    if (buffer) seen->bytes.assign(buffer, length);
  };
  Seen empty;
  NetStream* s = NET_SimpleStream(callback, &empty, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "SimpleStream");
  s->complete(s->data);
  free(s);
  EXPECT_EQ(empty.calls, 1);
  EXPECT_TRUE(empty.null);

  Seen full;
  s = NET_SimpleStream(callback, &full, nullptr);
  std::string text(5000, 'q');
  for (size_t at = 0; at < text.size(); at += 999)
    EXPECT_EQ(s->putBlock(s->data, text.data() + at, static_cast<int32_t>(std::min<size_t>(999, text.size() - at))), 1);
  s->complete(s->data);
  free(s);
  EXPECT_EQ(full.bytes, text);

  Seen aborted;
  s = NET_SimpleStream(callback, &aborted, nullptr);
  s->putBlock(s->data, "x", 1);
  s->abort(s->data, -201);
  free(s);
  EXPECT_EQ(aborted.calls, 0);
}

}  // namespace
}  // namespace nettest
