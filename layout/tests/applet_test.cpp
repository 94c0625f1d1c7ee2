// APPLET and Java OBJECT: whether Java runs decides between the applet and
// the alternative content; the size an applet gets from its attributes or
// from the state it sits in; its PARAMs and attributes.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <string>
#include <vector>

namespace {

using lotest::TestView;

bool gJava = false;
bool JavaQuery() { return gJava; }

// Java on or off for one test; layout is left without a query afterwards.
struct JavaSwitch {
  explicit JavaSwitch(bool on) {
    gJava = on;
    LO_SetJavaAllowedQuery(JavaQuery);
  }
  ~JavaSwitch() { LO_SetJavaAllowedQuery(nullptr); }
};

// Applets in document order (the page keeps them newest first).
std::vector<LO_Item*> Applets(TestView& v) {
  std::vector<LO_Item*> out;
  for (LO_Item* e = v.Page()->applets; e; e = e->java.nextApplet) out.insert(out.begin(), e);
  return out;
}

std::string AllText(TestView& v) {
  std::string out;
  for (LO_Item* t : v.Texts()) out.append(t->text.text, t->text.textLength);
  return out;
}

struct JavaCase {
  const char* html;
  bool java;
  int applets;
  const char* text;
};

class JavaDecision : public ::testing::TestWithParam<JavaCase> {};

TEST_P(JavaDecision, AppletOrItsContent) {
  const JavaCase& c = GetParam();
  JavaSwitch java(c.java);
  TestView view;
  view.Load(c.html);
  EXPECT_EQ(static_cast<int>(Applets(view).size()), c.applets) << c.html;
  EXPECT_EQ(AllText(view), c.text) << c.html;
}

INSTANTIATE_TEST_SUITE_P(
    Java, JavaDecision,
    ::testing::Values(JavaCase{"<OBJECT CLASSID=\"java:A.class\">alt</OBJECT>after", false, 0, "altafter"},
                      JavaCase{"<OBJECT CLASSID=\"java:A.class\">alt</OBJECT>after", true, 1, "after"},
                      JavaCase{"<APPLET CODE=A.class>alt</APPLET>after", false, 0, "altafter"},
                      JavaCase{"<APPLET CODE=A.class>alt<B>x</B></APPLET>after", true, 1, "after"},
                      // Without a query layout takes Java as off.
                      JavaCase{"<OBJECT CLASSID=\"javabean:B\">alt</OBJECT>", false, 0, "alt"}));

TEST(Applet, NoQueryMeansNoJava) {
  LO_SetJavaAllowedQuery(nullptr);
  TestView view;
  view.Load("<APPLET CODE=A.class>alt</APPLET>");
  EXPECT_TRUE(Applets(view).empty());
  EXPECT_EQ(AllText(view), "alt");
}

struct SizeCase {
  const char* html;
  int32_t viewWidth, viewHeight;
  int32_t width, height;
};

class AppletSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AppletSize, FromAttributesOrTheState) {
  const SizeCase& c = GetParam();
  JavaSwitch java(true);
  TestView view;
  view.width = c.viewWidth;
  view.height = c.viewHeight;
  view.Load(c.html);
  std::vector<LO_Item*> applets = Applets(view);
  ASSERT_FALSE(applets.empty()) << c.html;
  // In a cell the first applet is the one laid out while the cell was
  // measured.
  EXPECT_EQ(applets.front()->any.width, c.width) << c.html;
  EXPECT_EQ(applets.front()->any.height, c.height) << c.html;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AppletSize,
    ::testing::Values(SizeCase{"<APPLET CODE=A HEIGHT=100></APPLET>", 800, 600, 100, 100},
                      SizeCase{"<APPLET CODE=A WIDTH=70></APPLET>", 800, 600, 70, 70},
                      SizeCase{"<APPLET CODE=A></APPLET>", 800, 600, 720, 300},
                      SizeCase{"<APPLET CODE=A WIDTH=50% HEIGHT=25%></APPLET>", 800, 600, 400, 150},
                      SizeCase{"<TABLE><TR><TD><APPLET CODE=A></APPLET></TD></TR></TABLE>", 800, 600, 600, 400},
                      // A hidden object gets the least size placing allows;
                      // a program without a window none at all.
                      SizeCase{"<OBJECT CLASSID=\"java:A\" HIDDEN WIDTH=30></OBJECT>", 800, 600, 50, 50},
                      SizeCase{"<OBJECT CLASSID=\"javaprogram:P\" WIDTH=30></OBJECT>", 800, 600, 0, 0}));

TEST(Applet, AttributesAndParams) {
  JavaSwitch java(true);
  TestView view;
  view.Load(
      "<APPLET CODE=Clock.class CODEBASE=classes/ ARCHIVE=a.jar NAME=\" clock \" MAYSCRIPT ALIGN=right "
      "WIDTH=40 HEIGHT=30 HSPACE=4 VSPACE=2 BORDER=1><PARAM NAME=speed VALUE=\" 2 \"><PARAM VALUE=lost>"
      "</APPLET><OBJECT CLASSID=\"java:Other.class\" ID=other><PARAM NAME=p VALUE=q></OBJECT>");
  std::vector<LO_Item*> applets = Applets(view);
  ASSERT_EQ(applets.size(), 2u);
  const LO_JavaElement& a = applets[0]->java;
  EXPECT_EQ(a.kind, 0);
  EXPECT_STREQ(a.code, "Clock.class");
  EXPECT_STREQ(a.codeBase, "classes/");
  EXPECT_STREQ(a.archive, "a.jar");
  EXPECT_STREQ(a.name, "clock");
  EXPECT_EQ(a.mayScript, 1);
  EXPECT_TRUE(a.floatFlags & 0x10);
  EXPECT_EQ(a.hSpace, 4);
  EXPECT_EQ(a.vSpace, 2);
  EXPECT_EQ(a.borderWidth, 1);
  ASSERT_EQ(a.paramCount, 1);
  EXPECT_STREQ(a.paramNames[0], "speed");
  EXPECT_STREQ(a.paramValues[0], "2");
  EXPECT_STREQ(a.documentBase, "http://host/doc.html");
  // Floating right: its outer box ends at the right margin.
  EXPECT_EQ(applets[0]->any.x + applets[0]->any.xOffset + 40 + 2 * 1 + 4, 600);
  EXPECT_EQ(a.appletIndex, 0);

  const LO_JavaElement& o = applets[1]->java;
  EXPECT_EQ(o.kind, 1);
  EXPECT_STREQ(o.code, "Other.class");
  EXPECT_STREQ(o.name, "other");
  ASSERT_EQ(o.paramCount, 1);
  EXPECT_STREQ(o.paramNames[0], "p");
  EXPECT_EQ(o.appletIndex, 1);
}

TEST(Applet, InlineAppletMovesTheLineOn) {
  JavaSwitch java(true);
  TestView view;
  view.Load("ab<APPLET CODE=A WIDTH=40 HEIGHT=30></APPLET>cd");
  std::vector<LO_Item*> applets = Applets(view);
  ASSERT_EQ(applets.size(), 1u);
  std::vector<LO_Item*> texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(applets[0]->any.x, 20);
  EXPECT_EQ(texts[1]->any.x, 60);
  EXPECT_EQ(texts[1]->any.y, texts[0]->any.y);
}

}  // namespace

namespace {

// The glue's side of sessions: one made per element without one, each
// freed once.
std::vector<int*> gMade;
int gSessionsFreed = 0;
void MakeSession(LO_Item* applet, ViewContext*, int32_t) {
  gMade.push_back(new int(static_cast<int>(gMade.size())));
  applet->java.session = gMade.back();
}
void FreeSession(void* session) {
  ++gSessionsFreed;
  delete static_cast<int*>(session);
}

struct Sessions : ::testing::Test {
  JavaSwitch java{true};
  void SetUp() override {
    gMade.clear();
    gSessionsFreed = 0;
    LO_SetAppletMaker(MakeSession);
    LO_SetAppletSessionFreer(FreeSession);
  }
  void TearDown() override {
    LO_SetAppletMaker(nullptr);
    LO_SetAppletSessionFreer(nullptr);
  }
};

TEST_F(Sessions, KeptUnderTheAppletsNumberAndTakenOverByACellsRelayout) {
  {
    TestView view;
    // The first cell's content is laid out again once the table knows its
    // widths: its applet keeps the session it had.
    view.Load(
        "<TABLE WIDTH=100%><TR><TD><APPLET CODE=A.class WIDTH=30 HEIGHT=20></APPLET> some words in the cell</TD>"
        "<TD WIDTH=80%>x</TD></TR></TABLE><APPLET CODE=B.class WIDTH=5 HEIGHT=5></APPLET>");
    // The element the relayout replaced left the page's list (and is
    // freed, its code with it); the one in its place keeps its number.
    std::vector<LO_Item*> applets = Applets(view);
    ASSERT_EQ(applets.size(), 2u);
    EXPECT_NE(applets[0]->java.code, nullptr);
    EXPECT_EQ(applets[0]->java.appletIndex, 0);
    EXPECT_EQ(applets[1]->java.appletIndex, 1);
    ASSERT_EQ(gMade.size(), 2u) << "one session per applet, none for a relaid element";
    EXPECT_EQ(applets[0]->java.session, gMade[0]);
    EXPECT_EQ(applets[1]->java.session, gMade[1]);
    LO_SavedObjectList* kept = view.Page()->savedObjects;
    ASSERT_NE(kept, nullptr);
    int held = 0;
    for (int32_t i = 0; i < kept->count; ++i)
      if (kept->entries[i].data) {
        ++held;
        EXPECT_TRUE(kept->entries[i].data == gMade[0] || kept->entries[i].data == gMade[1]);
      }
    EXPECT_EQ(held, 2) << "each session kept once";
    EXPECT_EQ(kept->entries[applets[0]->java.appletIndex].data, gMade[0]);
    EXPECT_EQ(gSessionsFreed, 0);
  }
  // The page went without history to keep it: each session is freed once.
  EXPECT_EQ(gSessionsFreed, 2);
}

// A cell laid out again when its table ends (left open here) meets its
// stray OBJECT end tags again, now with Java OBJECTs open after the cell:
// they are not the cell's to end. Ended there, an applet went into the
// cell's list as well as the page's, and the cell then held itself.
TEST(Applet, AnEndTagInACellLaidOutAgainEndsNoObjectOpenedAfterIt) {
  JavaSwitch java(true);
  TestView view;
  view.Load(
      "<table><td width=9>x</object></object>t</object></td>>"
      "<object classid=java:A><object><object classid=java:A>pe");
  ASSERT_NE(view.Page(), nullptr);
  int cells = 0;
  for (LO_Item* e : view.Elements()) {
    if (e->type != LO_CELL) continue;
    ++cells;
    int n = 0;
    for (LO_Item* in = e->cell.cellList; in && n < 100; in = in->any.next, ++n) {
      EXPECT_NE(in, e);
      EXPECT_NE(in->type, LO_JAVA);
    }
    EXPECT_LT(n, 100);
  }
  EXPECT_EQ(cells, 1);
}

}  // namespace
