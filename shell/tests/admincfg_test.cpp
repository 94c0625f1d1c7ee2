// The custom logo animation files an administrator installs: colours
// appended behind those in use on every run, the messages of each refusal,
// sizes and indices the file cannot back, and the locked configuration and
// user-agent tag as start-up reads them.
#include <gtest/gtest.h>
#include "tests/support/slotsnapshot.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "shell/shellint.h"
#include "xview/xvicon.h"

namespace {

// Alerts shown during the current test, oldest first. SetUp empties the list, so a test can check
// that none or exactly one was raised.
std::vector<std::string> gAlerts;
// Takes the place of the front end's alert box. A null text is kept as an empty string, because
// building a std::string from a null pointer is undefined.
void RecordAlert(ViewContext* context, const char* text) {
  EXPECT_EQ(context, nullptr);
  gAlerts.push_back(text ? text : "");
}

// A two-frame animation, 9x2 large and 3x1 small, with the given colours
// and every pixel naming colour `pixel`.
std::string Animation(const std::string& colors, int count, uint8_t pixel = 0, const std::string& tail = "\n") {
  // The blanks before and between the numbers vary, so a successful load also shows that the
  // header parser accepts them.
  std::string text = " 2 9 2\n2   3 1 \n" + std::to_string(count) + "\n" + colors;
  auto frames = [&](int w, int h) {
    for (int f = 0; f < 2; ++f) {
      // A frame is a bitmap, a mask and one byte a pixel, the first two with rows padded to whole
      // bytes. At 9x2 that is 4 + 4 + 18 = 26 bytes, at 3x1 it is 1 + 1 + 3 = 5.
      text += std::string(size_t((w + 7) / 8 * h), '\xff');
      text += std::string(size_t((w + 7) / 8 * h), '\x0f');
      text += std::string(size_t(w * h), char(pixel));
    }
  };
  // Both large frames come before both small ones: 52 bytes, then 10.
  frames(9, 2);
  frames(3, 1);
  return text + tail;
}
const std::string kThree = "ffff 0 0\n0 ffff 0  0 0 ffff\n";

class AdminConfig : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the alert doubles are this suite's
  static void SetUpTestSuite() { ASSERT_EQ(PREF_Init(nullptr), 1); }
  void SetUp() override {
    gAlerts.clear();
    FE_AlertOps alerts = {};
    alerts.showAlert = RecordAlert;
    FE_InstallAlertOps(alerts);
    // Puts the colour table back to its 36 built-in entries, since loads add to global state that
    // outlives a test.
    fe_ResetCustomAnimation();
  }
  void TearDown() override {
    slots.Restore();
    fe_ResetCustomAnimation();
  }
  // Each call overwrites the same file, so only the loader's global state carries over from one
  // read to the next.
  bool Read(const std::string& bytes) {
    std::string path = dir / "logo.anim";
    cvtest::WriteFile(path, bytes);
    return fe_ReadAnimationFile(path.c_str());
  }
  cvtest::TempDir dir{"admincfg"};
};

TEST_F(AdminConfig, EveryRunAppendsItsColoursAndShiftsItsPixels) {
  ASSERT_TRUE(Read(Animation(kThree, 3, 0)));
  EXPECT_EQ(fe_animationError, 0);
  EXPECT_EQ(fe_logoColorCount, 39);
  EXPECT_EQ(fe_logoColors[36][0], 0xffff);
  EXPECT_EQ(fe_logoColors[38][2], 0xffff);
  ASSERT_TRUE(fe_CustomAnimationLoaded());
  const fe_LogoImages* images = fe_CustomLogoAnimation();
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->count, 2);
  EXPECT_EQ(images->large[1]->width, 9);
  EXPECT_EQ(images->small[0]->height, 1);
  // File colour 0 became table entry 36 + 0, the first one behind the built-in colours.
  EXPECT_EQ(images->large[0]->indices[0], 36);
  EXPECT_EQ(images->large[0]->mono[0], 0xff);
  EXPECT_EQ(images->large[0]->mask[0], 0x0f);
  // The second run of start-up appends again: its pixels name 39 to 41.
  ASSERT_TRUE(Read(Animation(kThree, 3, 2)));
  EXPECT_EQ(fe_logoColorCount, 42);
  EXPECT_EQ(fe_CustomLogoAnimation()->small[1]->indices[2], 41);
  EXPECT_EQ(fe_logoColors[41][2], 0xffff);
  EXPECT_TRUE(gAlerts.empty());
}

TEST_F(AdminConfig, RefusalsSayWhyAndKeepTheBuiltInAnimation) {
  // Cuts behind the newline that ends the colours: the earlier ffff values are followed by a
  // blank, so the search first matches there. The 62 frame bytes and the tail remain, for use
  // behind other headers.
  std::string frames = Animation(kThree, 3).substr(Animation(kThree, 3).find("ffff\n") + 5);
  // The ids follow the stage that fails: 1178 for the size lines, 1179 for the colour count, 1180
  // for the colours and the pixels naming them, 1181 for frame data the file does not hold. Some
  // rows sit just past a limit: 221 colours exceed 256 - 36 = 220, and 60000 x 60000 pixels
  // overflow a signed 32-bit integer although each side fits 16 bits.
  struct {
    const char* what;
    std::string bytes;
    int id;
  } cases[] = {
      {"counts differ", " 2 9 2\n3 3 1\n3\n" + kThree + frames, 1178},
      {"zero frames", "0 9 2\n0 3 1\n3\n" + kThree, 1178},
      {"two numbers", "2 9\n2 3 1\n3\n" + kThree, 1178},
      {"negative width", "2 -9 2\n2 3 1\n3\n" + kThree, 1178},
      {"width past 16 bits", "2 70000 2\n2 3 1\n3\n" + kThree, 1178},
      {"no colour count", "2 9 2\n2 3 1\nx", 1179},
      {"blank before the newline", Animation("ffff 0 0\n0 ffff 0  0 0 ffff \n", 3), 1180},
      {"a triple short", "2 9 2\n2 3 1\n3\nffff 0 0\n0 0\n", 1180},
      {"more colours than the table holds", "2 9 2\n2 3 1\n221\n", 1180},
      {"a pixel past the file's colours", Animation(kThree, 3, 3), 1180},
      {"short frames", Animation(kThree, 3).substr(0, Animation(kThree, 3).size() - 10), 1181},
      {"frames far larger than the file", "2 60000 60000\n2 3 1\n0\n", 1181},
  };
  for (auto& k : cases) {
    fe_ResetCustomAnimation();
    EXPECT_FALSE(Read(k.bytes)) << k.what;
    EXPECT_EQ(fe_animationError, k.id) << k.what;
    // A refusal must leave no colours behind, even one that comes after they were read, as with a
    // bad pixel or short frames.
    EXPECT_EQ(fe_logoColorCount, 36) << k.what;
    EXPECT_FALSE(fe_CustomAnimationLoaded()) << k.what;
  }
  EXPECT_FALSE(fe_ReadAnimationFile((dir / "none").c_str()));
  EXPECT_EQ(fe_animationError, 1176);
  // 220 colours fit behind the 36 built-in ones, one more does not.
  std::string many;
  for (int i = 0; i < 220; ++i) many += "1 2 3\n";
  // The highest pixel, 219, becomes 36 + 219 = 255, the largest index a byte can hold.
  EXPECT_TRUE(Read(Animation(many, 220, 219)));
  EXPECT_EQ(fe_logoColorCount, 256);
  // There is no reset before this read: the table has to be still full for it to be refused.
  EXPECT_FALSE(Read(Animation(kThree, 1)));
  EXPECT_EQ(fe_animationError, 1180);
  EXPECT_TRUE(gAlerts.empty());
}

TEST_F(AdminConfig, TrailingSpaceIsQuietOtherBytesWarnButStillLoad) {
  ASSERT_TRUE(Read(Animation(kThree, 3, 0, "\n\n \t\n")));
  EXPECT_TRUE(gAlerts.empty());
  fe_ResetCustomAnimation();
  ASSERT_TRUE(Read(Animation(kThree, 3, 0, "\nxyz")));
  EXPECT_TRUE(fe_CustomAnimationLoaded());
  // A set error number does not by itself mean failure: here the file loaded all the same.
  EXPECT_EQ(fe_animationError, 1182);
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0], FE_MessageText(1182));
}

TEST_F(AdminConfig, ThePreferenceNamesTheFileUnderTheInstallation) {
  ASSERT_TRUE(cvtest::WriteFile(dir / "anim.txt", Animation(kThree, 3)));
  const char* old = getenv("VELLUMO_HOME");
  // Copied, because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("VELLUMO_HOME", dir.path().c_str(), 1);
  PREF_WriteDefaultString("x_animation_file", "anim.txt");
  // Unlike a direct fe_ReadAnimationFile call, this one reports a refusal to the user, so the
  // missing file below raises an alert.
  fe_LoadCustomAnimation();
  EXPECT_TRUE(fe_CustomAnimationLoaded());
  EXPECT_EQ(fe_logoColorCount, 39);
  // A file that is not there: one alert, the built-in animation stays.
  fe_ResetCustomAnimation();
  PREF_WriteDefaultString("x_animation_file", (dir / "missing").c_str());
  fe_LoadCustomAnimation();
  EXPECT_FALSE(fe_CustomAnimationLoaded());
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0], FE_MessageText(1176));
  PREF_WriteDefaultString("x_animation_file", "");
  if (old) setenv("VELLUMO_HOME", saved.c_str(), 1);
  else unsetenv("VELLUMO_HOME");
}

TEST_F(AdminConfig, UserAgentTagIsTheConfigurationValue) {
  PREF_WriteDefaultString("user_agent", "");
  EXPECT_EQ(fe_UserAgentTag(), nullptr);
  PREF_WriteDefaultString("user_agent", "SITE-7");
  // The tag is a heap string the caller owns and must free; an empty preference gives null
  // instead.
  char* tag = fe_UserAgentTag();
  ASSERT_NE(tag, nullptr);
  EXPECT_STREQ(tag, "SITE-7");
  free(tag);
  PREF_WriteDefaultString("user_agent", "");
}

}  // namespace
