// Visual choice from the resource text on a 24-bit TrueColor server and on
// an 8-bit PseudoColor server, whose visuals are listed by class.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xutil.h>

#include "xview/xvvisual.h"

namespace {

int ClassOf(xvtest::Server* s, Visual* v) { return fe_VisualClass(s->display(), v); }

// Each spelling must end at a 24-bit TrueColor visual, whatever the letter case. The null entry
// stands for a resource that is not set and must also give a visual.
TEST(VisualChoice, DirectColorAndBestGiveTheDeepestTrueColorAt24Bits) {
  xvtest::Server* s = xvtest::Server::Get("1024x768x24");
  ASSERT_TRUE(s);
  for (const char* text : std::vector<const char*>{"DirectColor", "directcolor", "best", "TrueColor", nullptr}) {
    Visual* v = fe_VisualFromName(s->screen(), text);
    ASSERT_TRUE(v) << (text ? text : "(null)");
    EXPECT_EQ(ClassOf(s, v), TrueColor) << (text ? text : "(null)");
    EXPECT_EQ(fe_VisualDepth(s->display(), v), 24);
  }
  Visual* v = fe_VisualFromName(s->screen(), "default");
  // Compares pointers, not ids: "default" has to return the screen's own Visual.
  EXPECT_EQ(v, DefaultVisualOfScreen(s->screen()));
  EXPECT_EQ(fe_VisualBitsPerPixel(s->display(), v), 32);  // Z pixmaps of depth 24 take 32 bits
  EXPECT_EQ(fe_ScreenIndex(s->screen()), 0);
}

// The class word and its comma are padded to 12 characters: "PseudoColor," fills them exactly,
// while "TrueColor," has 10 and gets two more spaces. The depth is right-aligned to two places and
// the colormap size to three.
TEST(VisualChoice, DescriptionIsTwelveCharacterClassWords) {
  xvtest::Server* s = xvtest::Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  char* text = fe_VisualDescription(s->screen(), fe_VisualById(s->screen(), 0x21));
  ASSERT_TRUE(text);
  EXPECT_STREQ(text, "0x21 (PseudoColor, depth:  8, cmap: 256)");
  // The description is allocated for each call, so it is freed before the pointer is reused.
  free(text);
  text = fe_VisualDescription(s->screen(), fe_VisualById(s->screen(), 0x24));
  EXPECT_STREQ(text, "0x24 (TrueColor,   depth:  8, cmap:   8)");
  free(text);
}

struct Case {
  const char* text;
  int expectedId;       // 0: the default visual
  const char* message;  // expected on standard error, "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the text of a failing case instead
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class EightBitChoice : public ::testing::TestWithParam<Case> {};

TEST_P(EightBitChoice, PicksTheVisualAndSaysWhyWhenItFallsBack) {
  xvtest::Server* s = xvtest::Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  const Case& c = GetParam();
  // The capture spans just the one call and ends before the checks, so their own output is not
  // swallowed.
  testing::internal::CaptureStderr();
  Visual* v = fe_VisualFromName(s->screen(), c.text);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(v);
  // A fallback is compared with whatever visual this server has as its default, so no id is fixed
  // for it here.
  VisualID want =
      c.expectedId ? static_cast<VisualID>(c.expectedId) : XVisualIDFromVisual(DefaultVisualOfScreen(s->screen()));
  EXPECT_EQ(XVisualIDFromVisual(v), want);
  EXPECT_EQ(err, c.message);
}

// Ids may be hexadecimal or decimal (33 is 0x21) and may have blanks around them, but a trailing
// letter as in "0x21x" makes the whole text unrecognized. A well-formed id that the server lacks
// gets a different message.
INSTANTIATE_TEST_SUITE_P(Texts, EightBitChoice,
                         ::testing::Values(Case{"0x21", 0x21, ""}, Case{"33", 0x21, ""}, Case{" 0x24 ", 0x24, ""},
                                           Case{"0x21x", 0, "corvanis: unrecognized visual \"0x21x\".\n"},
                                           Case{"0x99", 0, "corvanis: no visual with id 0x99.\n"},
                                           Case{"pseudocolor", 0x21, ""}, Case{"GrayScale", 0x22, ""},
                                           Case{"staticgray", 0x26, ""},
                                           // DirectColor is never used: its id selects TrueColor.
                                           Case{"0x25", 0x24, ""}, Case{"directcolor", 0x24, ""},
                                           Case{"best", 0x21, ""}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so " 0x24 " becomes "0x24". A new case must still differ from
                           // the others once its other characters are dropped.
                           std::string name;
                           for (const char* p = info.param.text; *p; ++p)
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
