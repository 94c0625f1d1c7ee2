// The converter registry: pattern kinds and their order, newer bindings in
// front, encodings before types, and the alert when nothing fits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netstream.h"
#include "net/neturl.h"
#include "nettest.h"

namespace {

// Each converter answers a stream named after its closure text.
NetStream* Named(OutputFormat, void* closure, URLRecord*, ViewContext* context) {
  return NET_MakeStream(static_cast<const char*>(closure), nullptr, nullptr, nullptr, nullptr, nullptr, context);
}
NetStream* Refuses(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }

// The registry and the alert list outlive a single test, so both are emptied before each one;
// otherwise bindings from one test could answer in the next.
class ConverterRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    NET_FreeConverterRegistry();
    nettest::Alerts().clear();
  }
  void TearDown() override { NET_FreeConverterRegistry(); }

  // The name of the stream built for a type (and encoding), or "none".
  std::string StreamFor(const char* type, const char* encoding = nullptr, OutputFormat format = 1) {
    URLRecord* r = NET_AllocURLRecord("http://h/", 0);
    r->contentType = type ? strdup(type) : nullptr;
    r->contentEncoding = encoding ? strdup(encoding) : nullptr;
    NetStream* s = NET_ConverterStreamFor(format, r, nullptr);
    // The name is copied before free(s), because the stream record is gone afterwards.
    std::string name = s ? s->name : "none";
    free(s);
    NET_ReleaseURLRecord(r);
    return name;
  }
};

TEST_F(ConverterRegistry, ExactThenPrefixThenStar) {
  NET_AddContentConverter("*", 1, const_cast<char*>("star"), Named);
  NET_AddContentConverter("text/*", 1, const_cast<char*>("prefix"), Named);
  NET_AddContentConverter("text/html", 1, const_cast<char*>("exact"), Named);
  struct Case {
    const char* type;
    const char* stream;
  } cases[] = {{"TEXT/HTML", "exact"}, {"text/plain", "prefix"}, {"image/gif", "star"}, {"", "star"}};
  for (const Case& c : cases) EXPECT_EQ(StreamFor(c.type), c.stream) << c.type;
  // Even the * binding counts only for its own format, 1, so format 2 finds nothing and gives the
  // single alert; the four lookups above gave none.
  EXPECT_EQ(StreamFor("text/html", nullptr, 2), "none");
  EXPECT_EQ(nettest::Alerts().size(), 1u);
  EXPECT_EQ(nettest::Alerts()[0], "Alert! did not find a converter or decoder");
}

TEST_F(ConverterRegistry, MatchingCountsOneLetterFewerThanThePrefix) {
  struct Case {
    const char* name;
    const char* pattern;
    int result;
  } cases[] = {{"image/gif", "IMAGE/GIF", 1}, {"x", "*", 3},
               {"image/gif", "image/*", 2},   {"imagex/foo", "image/*", 2},
               {"imag/x", "image/*", 0},      {"text/html", "image/*", 0}};
  for (const Case& c : cases) EXPECT_EQ(NET_MatchTypePattern(c.name, c.pattern), c.result) << c.name;
}

TEST_F(ConverterRegistry, NewerBindingInFrontUntilRemoved) {
  NET_AddContentConverter("text/html", 1, const_cast<char*>("first"), Named);
  // Letter case does not separate the two bindings, so the second hides the first. One removal
  // takes away only the binding in front, which brings the first back.
  NET_AddContentConverter("TEXT/html", 1, const_cast<char*>("second"), Named);
  EXPECT_EQ(StreamFor("text/html"), "second");
  NET_RemoveContentConverter("text/HTML", 1);
  EXPECT_EQ(StreamFor("text/html"), "first");
  NET_AddContentConverter("text/plain", 1, nullptr, Refuses);
  EXPECT_EQ(StreamFor("text/plain"), "none");
  EXPECT_TRUE(nettest::Alerts().empty());  // a converter's own refusal shows nothing
}

TEST_F(ConverterRegistry, EncodingDecodersComeFirst) {
  NET_AddContentConverter("text/*", 1, const_cast<char*>("type"), Named);
  NET_AddEncodingDecoder("gzip", const_cast<char*>("gunzip"), Named);
  NET_RegisterDecodersFor("text/*", 1);
  EXPECT_EQ(StreamFor("text/html", "gzip"), "gunzip");
  // No decoder was added for x-compress, so the choice falls back to the converter for the type.
  EXPECT_EQ(StreamFor("text/html", "x-compress"), "type");
  EXPECT_EQ(StreamFor("text/html", ""), "type");
  // Registered for the cache-writing and cache-only forms of the format too.
  EXPECT_EQ(StreamFor("text/html", "gzip", 1 | FO_CACHE_AND), "gunzip");
  EXPECT_EQ(StreamFor("text/html", "gzip", 1 | FO_CACHE_ONLY), "gunzip");
}

TEST_F(ConverterRegistry, ExternalViewersComeAndGo) {
  NET_AddContentConverter("audio/*", 1, const_cast<char*>("builtin"), Named);
  NET_RegisterExternalViewer("audio/basic", "play %s", 0);
  NET_RegisterExternalViewer("video/mpeg", "mpeg_play %s", 0);
  EXPECT_TRUE(NET_HasViewerForType("audio/basic"));
  EXPECT_TRUE(NET_HasViewerForType("audio/x-wav"));
  EXPECT_TRUE(NET_HasViewerForType("video/mpeg"));
  NET_RemoveExternalViewers();
  EXPECT_FALSE(NET_HasViewerForType("video/mpeg"));
  EXPECT_EQ(StreamFor("audio/basic"), "builtin");
  NET_AddContentConverter("*", 1, const_cast<char*>("star"), Named);
  EXPECT_FALSE(NET_HasViewerForType("video/mpeg"));  // "*" entries do not count
}

}  // namespace
