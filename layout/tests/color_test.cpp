// Colour values of attributes, style sheets and rgb(), BODY's colours and
// backgrounds (once only), insecure backgrounds in secure documents, FONT
// COLOR and META HTTP-EQUIV.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/lolayers.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"

using lotest::TestView;

namespace {

// Raised by the security double installed at the end, from a plain function pointer that can carry
// no state. Window's constructor sets it back to 0, so each count belongs to one test.
int gMixedWarnings = 0;

// One input with the parser that reads it and the outcome expected. The three channels are
// compared even where ok is false, because a failing parse also leaves defined values behind.
struct ColorCase {
  const char* text;
  int parser;  // 0 attribute, 1 style, 2 rgb()
  bool ok;
  uint8_t r, g, b;
};

// Short forms differ by parser: "#12" as an attribute gives the bare digits 1, 2 and 0, while a
// style sheet doubles each digit, so 1 becomes 0x11 = 17 and 2 becomes 0x22 = 34. Twelve digits
// make groups of four that keep their upper byte: 1234 gives 0x12 = 18. In "lightgray" the last
// group, "ray", reads as 0a0, which is 160. In rgb(), 50% of 255 is cut to 127, 300 and -5 are
// held to 255 and 0, a missing third value fails with 1 and 2 already stored, and a fourth value
// is ignored.
const ColorCase kColors[] = {
    {"#12", 0, true, 1, 2, 0},
    {"#12", 1, true, 17, 34, 0},
    {"#f00", 0, true, 15, 0, 0},
    {"#f00", 1, true, 255, 0, 0},
    {"#ff0000", 0, true, 255, 0, 0},
    {"#123456789abc", 0, true, 18, 86, 154},
    {"RED", 0, true, 255, 0, 0},
    {"Red", 0, true, 255, 0, 0},
    {"lightgrey", 0, true, 211, 211, 211},
    {"lightgray", 0, true, 0, 0, 160},  // not a name: read as hex digits
    {"", 0, false, 0, 0, 0},
    {"#", 0, false, 0, 0, 0},
    {nullptr, 0, false, 0, 0, 0},
    {"  #0f0\t\n", 1, true, 0, 255, 0},
    {"Transparent", 1, false, 0, 0, 0},
    {"rgb(1,2,3)", 1, true, 1, 2, 3},
    {"rgb(100%, 50%, 0%)", 2, true, 255, 127, 0},
    {"rgb( 300 , 20 , -5 )", 2, true, 255, 20, 0},
    {"rgb(1,2)", 2, false, 1, 2, 0},
    {"rgb(1,2,3,4)", 2, true, 1, 2, 3},
};

TEST(ColorValues, AttributeStyleAndRgbForms) {
  for (const ColorCase& c : kColors) {
    // No row expects a 9, so a channel the parser leaves unwritten shows up as a mismatch, also in
    // the rows that must fail.
    uint8_t rgb[3] = {9, 9, 9};
    bool ok = c.parser == 0   ? LO_ParseColorString(c.text, &rgb[0], &rgb[1], &rgb[2])
              : c.parser == 1 ? LO_ParseStyleColor(c.text, &rgb[0], &rgb[1], &rgb[2])
                              : LO_ParseRGBFunction(c.text, &rgb[0], &rgb[1], &rgb[2]);
    // A std::string cannot be built from a null pointer, so the null row gets a printable name
    // here.
    std::string what = std::string(c.text ? c.text : "null") + " in parser " + std::to_string(c.parser);
    EXPECT_EQ(ok, c.ok) << what;
    EXPECT_EQ(rgb[0], c.r) << what;
    EXPECT_EQ(rgb[1], c.g) << what;
    EXPECT_EQ(rgb[2], c.b) << what;
  }
}

// A view with a compositor of its own, needed because backgrounds are read back from a layer. The
// address of owner serves as the surface's client data, so it has to live as long as the
// compositor.
struct Window {
  int owner = 0;
  LYR_Compositor* c = nullptr;
  TestView view;
  Window() {
    PREF_Init(nullptr);
    lotest::ClearTimers();
    gMixedWarnings = 0;
    c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
    // The context must know its compositor before the test loads anything, since Body() looks up
    // the document's layer there.
    view.context.compositor = c;
  }
  ~Window() {
    // The layout goes first, while the compositor it was built with still exists. The view member
    // is destroyed only after this body has run.
    LO_DestroyDocumentLayout(&view.context);
    LYR_FreeCompositor(c);
    lotest::ClearTimers();
  }
  // The document's background is the document layer's, not the body's.
  LYR_Layer* Body() { return LYR_SearchName(c, "_DOCUMENT"); }
};

TEST(BodyColors, FirstBodyWinsAndLinksTakeTheirColours) {
  Window w;
  // The second BODY differs in BGCOLOR and LINK, so taking either would change a value checked
  // below. The text after it must be red as well.
  w.view.Load("<BODY BGCOLOR=#102030 TEXT=red LINK=#00ff00 VLINK=\"\">a<BODY BGCOLOR=blue LINK=blue>b");
  LO_DocState* s = w.view.Main();
  const uint8_t* bg = LO_BlockBgColor(w.Body());
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg[0], 0x10);
  EXPECT_EQ(bg[1], 0x20);
  EXPECT_EQ(bg[2], 0x30);
  // The colour is kept twice, on the layer that paints it and in the document's state, and both
  // must agree.
  EXPECT_EQ(s->colors[LO_COLOR_BG][2], 0x30);
  EXPECT_EQ(s->colors[LO_COLOR_TEXT][0], 255);
  EXPECT_EQ(s->colors[LO_COLOR_LINK][1], 255);
  EXPECT_EQ(s->colors[LO_COLOR_LINK][2], 0);     // the second LINK is not taken
  EXPECT_EQ(s->colors[LO_COLOR_VISITED][0], 0);  // empty: black
  for (LO_Item* t : w.view.Texts()) EXPECT_EQ(t->text.style->fgColor[0], 255);
}

TEST(BodyColors, BackgroundImageResolvedAndTiled) {
  Window w;
  // The blanks around the address are dropped before it is resolved against the page, and the
  // second BODY's image is not taken.
  w.view.Load("<BODY BACKGROUND=\" tile.gif \">x<BODY BACKGROUND=other.gif>");
  EXPECT_STREQ(LO_BlockBackdropURL(w.Body()), "http://host/tile.gif");
}

// The editor's page properties set the background image after the page
// is laid out: relative to the page, and an empty address takes it away.
TEST(BodyColors, BackgroundImageSetAndRemovedAfterLayout) {
  Window w;
  w.view.Load("<BODY BACKGROUND=tile.gif>x");
  LO_SetBackgroundImage(&w.view.context, "img/new.gif");
  EXPECT_STREQ(LO_BlockBackdropURL(w.Body()), "http://host/img/new.gif");
  EXPECT_STREQ(LO_BackgroundImage(&w.view.context), "http://host/img/new.gif");
  LO_SetBackgroundImage(&w.view.context, "");
  EXPECT_EQ(LO_BackgroundImage(&w.view.context), nullptr);
  // A removal is not final: a later address is taken again. This also gives the null pointer below
  // an image to remove, so that null is shown to act like the empty address.
  LO_SetBackgroundImage(&w.view.context, "again.gif");
  EXPECT_STREQ(LO_BackgroundImage(&w.view.context), "http://host/again.gif");
  LO_SetBackgroundImage(&w.view.context, nullptr);
  EXPECT_EQ(LO_BackgroundImage(&w.view.context), nullptr);
}

TEST(BodyColors, InsecureBackgroundInASecureDocumentWarnsOnce) {
  Window w;
  URLRecord* url = NET_AllocURLRecord("https://bank/doc.html", 0);
  // Makes the document count as secure. It has to be set before loading, because the backgrounds
  // are judged while the tags are laid out.
  url->securityStatus = 2;
  w.view.LoadRecord(url, {"<BODY BACKGROUND=http://ads/a.gif><TABLE BACKGROUND=http://ads/b.gif></TABLE>"});
  EXPECT_STREQ(LO_BlockBackdropURL(w.Body()), "internal-icon-insecure");
  // Both the BODY and the TABLE name an insecure image, yet the count is 1: the warning comes once
  // for the document, not once for each image.
  EXPECT_EQ(gMixedWarnings, 1);
  NET_ReleaseURLRecord(url);
}

TEST(BodyColors, SecureBackgroundInASecureDocumentStays) {
  Window w;
  URLRecord* url = NET_AllocURLRecord("https://bank/doc.html", 0);
  url->securityStatus = 2;
  // A relative address takes the page's own https scheme, so it is neither replaced nor warned
  // about.
  w.view.LoadRecord(url, {"<BODY BACKGROUND=tile.gif>"});
  EXPECT_STREQ(LO_BlockBackdropURL(w.Body()), "https://bank/tile.gif");
  EXPECT_EQ(gMixedWarnings, 0);
  NET_ReleaseURLRecord(url);
}

// With the user's colours overriding the document's, BODY's colours and
// background give way (the page keeps the user's colours, and the backdrop
// is the user's), except in the background context.
TEST(BodyColors, UserColoursOverrideBodyOutsideTheBackgroundContext) {
  const char* html =
      "<BODY BGCOLOR=#102030 TEXT=red LINK=#00ff00 VLINK=#010203 ALINK=#040506 BACKGROUND=tile.gif>"
      "a<A HREF=x.html>b</A>";
  // The override alone decides for an ordinary context, and the third row shows that the context
  // type can cancel it.
  struct Case {
    bool override;
    uint32_t type;
    bool bodyApplies;
  } cases[] = {
      {false, 0, true},
      {true, 0, false},
      {true, VC_Dialog, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "override " << k.override << " type " << k.type);
    // The setting is global, so it is made before the Window of the inner block exists and taken
    // back after that Window is gone. Otherwise later tests would load with it.
    LO_SetOverrideDocumentColors(k.override);
    {
      Window w;
      w.view.context.type = k.type;
      w.view.Load(html);
      LO_DocState* s = w.view.Main();
      ASSERT_NE(s, nullptr);
      // Rows are in the order of the LO_COLOR_ indexes: text, background, link, visited link,
      // active link. The body rows repeat the attributes in html, and no row is the same in both
      // tables.
      const uint8_t user[5][3] = {{0, 0, 0}, {192, 192, 192}, {0, 0, 238}, {85, 26, 139}, {255, 0, 0}};
      const uint8_t body[5][3] = {{255, 0, 0}, {0x10, 0x20, 0x30}, {0, 255, 0}, {1, 2, 3}, {4, 5, 6}};
      // A reference to the array keeps the row length of 3, so want[i] can go straight to memcmp.
      const uint8_t(&want)[5][3] = k.bodyApplies ? body : user;
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0, memcmp(s->colors[i], want[i], 3)) << "colour " << i << " is " << int(s->colors[i][0]) << ","
                                                       << int(s->colors[i][1]) << "," << int(s->colors[i][2]);
      // An overridden BODY still leaves a colour on the layer, the user's grey of 192, rather than
      // none.
      const uint8_t* bg = LO_BlockBgColor(w.Body());
      ASSERT_NE(bg, nullptr);
      EXPECT_EQ(0, memcmp(bg, want[LO_COLOR_BG], 3));
      const char* image = LO_BlockBackdropURL(w.Body());
      if (k.bodyApplies) EXPECT_STREQ(image, "http://host/tile.gif");
      else EXPECT_EQ(image, nullptr);
      auto texts = w.view.Texts();
      ASSERT_FALSE(texts.empty());
      // The red channel is enough to tell the cases apart: 255 from the BODY, 0 from the user.
      EXPECT_EQ(texts[0]->text.style->fgColor[0], want[LO_COLOR_TEXT][0]);
    }
    LO_SetOverrideDocumentColors(false);
  }
}

// The user's own backdrop stays behind a page whose BODY names another
// when the user's colours override the document's.
TEST(BodyColors, UserBackdropStaysUnderAnOverriddenBody) {
  // Both settings are global and must be in place before the page is loaded. They are undone after
  // the inner block has destroyed the Window.
  LO_SetBaseBackdrop("file:/pics/paper.gif");
  LO_SetOverrideDocumentColors(true);
  {
    Window w;
    w.view.Load("<BODY BACKGROUND=own.gif BGCOLOR=#102030>text");
    EXPECT_STREQ(LO_BlockBackdropURL(w.Body()), "file:/pics/paper.gif");
    const uint8_t* bg = LO_BlockBgColor(w.Body());
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg[0], 192);
  }
  LO_SetOverrideDocumentColors(false);
  LO_SetBaseBackdrop(nullptr);
}

TEST(FontColor, NamedColourColoursTheText) {
  TestView view;
  view.Load("a<FONT COLOR=red>b</FONT>c");
  auto texts = view.Texts();
  // A change of colour splits the run, so the three letters become three text elements, and the
  // last one must return to the colour of the first.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->text.style->fgColor[0], 0);
  EXPECT_EQ(texts[1]->text.style->fgColor[0], 255);
  EXPECT_EQ(texts[1]->text.style->fgColor[1], 0);
  EXPECT_EQ(texts[1]->text.style->fgColor[2], 0);
  EXPECT_EQ(texts[2]->text.style->fgColor[0], 0);
}

TEST(MetaHttpEquiv, RefreshGoesToTheRecordThroughTheHeaderParser) {
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/dir/a.html", 0);
  view.LoadRecord(url, {"<META HTTP-EQUIV=\"Refresh\" CONTENT=\"2; URL=b.html\">text"});
  // The test still holds the record after loading, so it can read what the tag left there. CONTENT
  // is split into the delay and an address resolved against the page, which puts b.html into
  // /dir/.
  EXPECT_EQ(url->refreshSeconds, 2);
  ASSERT_NE(url->refreshAddress, nullptr);
  EXPECT_STREQ(url->refreshAddress, "http://host/dir/b.html");
  NET_ReleaseURLRecord(url);
}

}  // namespace

namespace {
// Counts the mixed-content warnings and goes on.
class SecurityDoubleEnvironment : public ::testing::Environment {
 public:
  // googletest calls this before the first test of the program, so the double is in place for
  // tests of other files linked in too.
  void SetUp() override {
    FE_SecurityOps ops{};
    ops.securityTransitionAlert = [](ViewContext*, int kind) {
      if (kind == SUI_VIEWING_MIXED) ++gMixedWarnings;
      // True lets the load go on, so the tests can look at the finished page.
      return true;
    };
    FE_InstallSecurityOps(ops);
  }
};
// Registering from a static initialiser gets it done before main runs the tests. googletest owns
// the environment and deletes it, so nothing here may. The pointer exists only to hold the call.
[[maybe_unused]] ::testing::Environment* const kSecurityDouble =
    ::testing::AddGlobalTestEnvironment(new SecurityDoubleEnvironment);
}  // namespace
