// OBJECT: what it becomes (an embed for a CLASSID or TYPE a plug-in takes,
// else its alternative content), its PARAMs handed to the embed, and the
// attribute names an OBJECT embed carries.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <strings.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/feservice.h"

namespace {
std::set<std::string> gPluginTypes;

// The plug-in host's registry as these tests set it.
const FE_AtStart kRegistryInstalled([] {
  FE_PluginOps ops{};
  ops.pluginNameForType = [](const char* type) -> char* {
    return type && gPluginTypes.count(type) ? strdup("Test Plug-in") : nullptr;
  };
  FE_InstallPluginOps(ops);
});
}  // namespace

namespace {

using lotest::TestView;

std::vector<LO_Item*> Embeds(TestView& v) {
  std::vector<LO_Item*> out;
  for (LO_Item* e : v.Elements())
    if (e->type == LO_EMBED) out.push_back(e);
  return out;
}

std::string Attr(LO_Item* e, const char* name, bool* present = nullptr) {
  for (int32_t i = 0; i < e->embed.attributeCount; ++i)
    if (strcasecmp(e->embed.attributeNames[i], name) == 0) {
      if (present) *present = true;
      return e->embed.attributeValues[i] ? e->embed.attributeValues[i] : "";
    }
  if (present) *present = false;
  return "";
}

std::string AllText(TestView& v) {
  std::string out;
  for (LO_Item* t : v.Texts()) out.append(t->text.text, t->text.textLength);
  return out;
}

struct ObjectCase {
  const char* html;
  std::vector<std::string> plugins;
  bool embed;        // an embed was made
  const char* text;  // the text laid out
};

class ObjectDecision : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(ObjectDecision, DecideEmbedOrContent) {
  const ObjectCase& c = GetParam();
  gPluginTypes = std::set<std::string>(c.plugins.begin(), c.plugins.end());
  TestView view;
  view.Load(c.html);
  EXPECT_EQ(Embeds(view).size(), c.embed ? 1u : 0u) << c.html;
  EXPECT_EQ(AllText(view), c.text) << c.html;
  gPluginTypes.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Object, ObjectDecision,
    ::testing::Values(ObjectCase{"<OBJECT CLASSID=\"clsid:ABC\">alt</OBJECT>", {"application/oleobject"}, true, ""},
                      ObjectCase{"<OBJECT TYPE=\"x/y\" DATA=a.y>alt</OBJECT>", {"x/y"}, true, ""},
                      // A TYPE with a plug-in and a Java CLASSID: not handled.
                      ObjectCase{"<OBJECT TYPE=\"x/y\" CLASSID=\"java:A\">alt</OBJECT>", {"x/y"}, false, "alt"},
                      ObjectCase{"<OBJECT DATA=\"pic.gif\">alt</OBJECT>", {}, false, "alt"},
                      // The inner object of a handled one is ignored with the content.
                      ObjectCase{
                          "<OBJECT TYPE=\"x/y\"><OBJECT TYPE=\"x/y\">in</OBJECT>out</OBJECT>", {"x/y"}, true, ""},
                      ObjectCase{"<PARAM NAME=a VALUE=b>text", {}, false, "text"}));

TEST(Object, ClassIdBecomesAnOleEmbedWithItsParams) {
  gPluginTypes = {"application/oleobject"};
  TestView view;
  view.Load(
      "<OBJECT ID=thing CLASSID=\"clsid:1234-AB\" DATA=\"f.ole\" WIDTH=30 HEIGHT=20>"
      "<PARAM NAME=\" speed \" VALUE=\" fast\tnow \"><PARAM VALUE=lost>alt</OBJECT>");
  std::vector<LO_Item*> embeds = Embeds(view);
  ASSERT_EQ(embeds.size(), 1u);
  LO_Item* e = embeds[0];
  EXPECT_EQ(Attr(e, "type"), "application/oleobject");
  EXPECT_EQ(Attr(e, "classid"), "1234-AB");
  EXPECT_EQ(Attr(e, "name"), "thing");
  EXPECT_EQ(Attr(e, "src"), "f.ole");
  bool marker = false;
  Attr(e, "param", &marker);
  EXPECT_TRUE(marker);
  EXPECT_EQ(Attr(e, "speed"), "fastnow");  // inner white space other than blanks goes
  EXPECT_EQ(e->any.width, 30);
  EXPECT_EQ(e->any.height, 20);
  EXPECT_TRUE(e->embed.attrFlags & LO_ELE_EMBED_OBJECT);
  EXPECT_STREQ(e->embed.source, "http://host/f.ole");
  gPluginTypes.clear();
}

TEST(Object, TypeOtherThanOleIsReplacedForAClassId) {
  gPluginTypes = {"application/oleobject", "video/z"};
  TestView view;
  view.Load("<OBJECT CLASSID=\"clsid:9\" TYPE=\"video/z\"></OBJECT>");
  std::vector<LO_Item*> embeds = Embeds(view);
  ASSERT_EQ(embeds.size(), 1u);
  EXPECT_EQ(Attr(embeds[0], "type"), "application/oleobject");
  gPluginTypes.clear();
}

// OBJECT DATA: layout waits for the address's content type, which decides
// between a plug-in embed and the alternative content.
struct HeldLoad {
  URLRecord* url = nullptr;
  int32_t format = 0;
  ViewContext* context = nullptr;
  NetExitRoutine exit = nullptr;
};
HeldLoad gHeld;

int HoldLoad(URLRecord* url, int32_t format, ViewContext* context, NetExitRoutine exit) {
  // The load's reference goes to its exit routine; the test holds one of
  // its own to look at the record after that.
  gHeld = HeldLoad{NET_RetainURLRecord(url), format, context, exit};
  return 0;
}

struct DataFixture : ::testing::Test {
  void SetUp() override {
    gHeld = HeldLoad{};
    lotest::loadHook = HoldLoad;
  }
  void TearDown() override {
    lotest::loadHook = nullptr;
    if (gHeld.url) NET_ReleaseURLRecord(gHeld.url);
    gPluginTypes.clear();
  }
};

constexpr char kDataPage[] = "<OBJECT DATA=\"movie.z\">alt<PARAM NAME=speed VALUE=2></OBJECT>after";

TEST_F(DataFixture, TypeWithAPlugInMakesAnEmbed) {
  gPluginTypes = {"video/z"};
  TestView view;
  view.Load(kDataPage);
  ASSERT_NE(gHeld.url, nullptr);
  EXPECT_STREQ(gHeld.url->address, "http://host/movie.z");
  EXPECT_EQ(gHeld.format, 88);
  EXPECT_EQ(AllText(view), "");  // layout waits
  free(gHeld.url->contentType);
  gHeld.url->contentType = strdup("video/z");
  NET_ConverterStreamFor(24, gHeld.url, gHeld.context);
  std::vector<LO_Item*> embeds = Embeds(view);
  ASSERT_EQ(embeds.size(), 1u);
  EXPECT_EQ(Attr(embeds[0], "src"), "movie.z");
  EXPECT_EQ(Attr(embeds[0], "speed"), "2");
  EXPECT_EQ(AllText(view), "after");
  // The load was handed over: its end shows nothing more.
  gHeld.exit(gHeld.url, 0, gHeld.context);
  EXPECT_EQ(AllText(view), "after");
  EXPECT_EQ(gHeld.url->refCount, 1);  // layout let the load's go
}

TEST_F(DataFixture, OtherTypesOrFailuresShowTheContent) {
  for (int32_t status : {0, -1}) {
    gHeld = HeldLoad{};
    TestView view;
    view.Load(kDataPage);
    ASSERT_NE(gHeld.url, nullptr);
    free(gHeld.url->contentType);
    gHeld.url->contentType = strdup("image/gif");
    EXPECT_EQ(NET_ConverterStreamFor(24, gHeld.url, gHeld.context), nullptr);
    gHeld.exit(gHeld.url, status, gHeld.context);
    EXPECT_TRUE(Embeds(view).empty()) << status;
    EXPECT_EQ(AllText(view), "altafter") << status;
    EXPECT_EQ(gHeld.url->refCount, 1) << status;
    NET_ReleaseURLRecord(gHeld.url);
    gHeld.url = nullptr;
  }
}

TEST_F(DataFixture, AnAnswerAfterThePageWentFindsNothing) {
  {
    TestView view;
    view.Load(kDataPage);
  }
  ASSERT_NE(gHeld.url, nullptr);
  gHeld.exit(gHeld.url, -1, nullptr);
  EXPECT_EQ(NET_ConverterStreamFor(24, gHeld.url, nullptr), nullptr);
  EXPECT_EQ(gHeld.url->refCount, 1);
}

// An OBJECT layout waits on whose end tag never comes ends with the data:
// its DATA is asked for then, and the document completes once it answers.
TEST_F(DataFixture, AnObjectWithoutItsEndTagEndsWithTheData) {
  const std::pair<const char*, const char*> kPages[] = {
      {"<OBJECT DATA=x>alt", "alt"}, {"<OBJECT DATA=x>", ""}, {"<OBJECT DATA=x>alt<", "alt<"}, {"<OBJECT DATA>\n", ""}};
  for (auto [page, text] : kPages) {
    gHeld = HeldLoad{};
    TestView view;
    view.Load(page);
    ASSERT_NE(gHeld.url, nullptr) << page;
    EXPECT_FALSE(view.Page()->finished) << page;
    gHeld.exit(gHeld.url, -1, gHeld.context);
    ASSERT_NE(view.Page(), nullptr) << page;
    EXPECT_TRUE(view.Page()->finished) << page;
    EXPECT_EQ(AllText(view), text) << page;
    NET_ReleaseURLRecord(gHeld.url);
    gHeld.url = nullptr;
  }
}

// An OBJECT left open in a table cell ends with the cell, whose state goes:
// an end tag looked at later (while layout waits on another object's DATA)
// belongs to no frame of that state, which it read after it was freed.
TEST_F(DataFixture, AnObjectLeftOpenInACellEndsWithTheCell) {
  TestView view;
  view.Load("<table><tr><td><object>A</td></tr></table><object data=m.z>B</object></object>after");
  ASSERT_NE(gHeld.url, nullptr);
  int open = 0;
  for (LO_ObjectFrame* f = view.Page()->openObjects; f; f = f->next) {
    ++open;
    EXPECT_NE(f->state, nullptr);
  }
  EXPECT_EQ(open, 1);
  for (LO_ObjectFrame* f = view.Page()->finishedObjects; f; f = f->next) EXPECT_EQ(f->state, nullptr);
  gHeld.exit(gHeld.url, -1, gHeld.context);
  ASSERT_NE(view.Page(), nullptr);
  EXPECT_TRUE(view.Page()->finished);
  EXPECT_EQ(view.Page()->openObjects, nullptr);
  EXPECT_EQ(AllText(view), "Bafter");  // A is in the cell
}

// Loads refused at once answer while held tags are laid out again: an
// inner OBJECT's answer must not leave layout waiting for ever.
TEST(Object, RefusedDataWhileTagsAreLaidOutAgainLetsTheDocumentEnd) {
  const std::pair<const char*, const char*> kPages[] = {
      {"<OBJECT DATA=a><OBJECT DATA=b>in</OBJECT>alt</OBJECT>after", "inaltafter"},
      {"<OBJECT DATA=a><OBJECT DATA=b>d", "d"}};
  for (auto [page, text] : kPages) {
    TestView view;
    view.Load(page);
    ASSERT_NE(view.Page(), nullptr) << page;
    EXPECT_TRUE(view.Page()->finished) << page;
    EXPECT_EQ(view.Page()->pendingHead, nullptr) << page;
    EXPECT_EQ(AllText(view), text) << page;
  }
}

TEST_F(DataFixture, DataAddressesAreNotFetched) {
  TestView view;
  view.Load("<OBJECT DATA=\"data:text/plain,x\">alt</OBJECT>");
  EXPECT_EQ(gHeld.url, nullptr);
  EXPECT_EQ(AllText(view), "alt");
}

}  // namespace
