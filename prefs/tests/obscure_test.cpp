#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"

namespace {

struct Freer {
  void operator()(char* p) const { free(p); }
};
using Text = std::unique_ptr<char, Freer>;

class Obscure : public ::testing::Test {
 protected:
  void SetUp() override {
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
  }
  void TearDown() override { PREF_Cleanup(); }
};

TEST_F(Obscure, RoundTripsEveryPassword) {
  const std::string cases[] = {"x", "secret", "p\xc3\xa4ss w\xf6rd\xff", std::string(200, 'z'), "a\tb\r\nc"};
  for (const std::string& p : cases) {
    Text stored(SUI_ObscureString(p.c_str()));
    ASSERT_TRUE(stored) << p;
    EXPECT_NE(std::string(stored.get()), p);
    Text back(SUI_RevealString(stored.get()));
    ASSERT_TRUE(back) << p;
    EXPECT_EQ(std::string(back.get()), p);
  }
}

TEST_F(Obscure, StoredFormIsFixedAndPrintable) {
  // The default key's output for "secret": values stored by earlier runs
  // must keep reading.
  Text stored(SUI_ObscureString("secret"));
  EXPECT_STREQ(stored.get(), "pIsLK8Wj");
  Text again(SUI_ObscureString("secret"));
  EXPECT_STREQ(again.get(), stored.get());
  Text one(SUI_ObscureString("q"));
  EXPECT_EQ(strlen(one.get()), 4u);
  Text empty(SUI_ObscureString(""));
  EXPECT_STREQ(empty.get(), "");
  Text emptyBack(SUI_RevealString(""));
  EXPECT_STREQ(emptyBack.get(), "");
  EXPECT_EQ(SUI_ObscureString(nullptr), nullptr);
  EXPECT_EQ(SUI_RevealString(nullptr), nullptr);
}

TEST_F(Obscure, NotBase64RevealsToNothing) {
  for (const char* bad : {"abc", "ab!d", "a=bc", "abc===", "====", "pIsL K8Wj"})
    EXPECT_EQ(SUI_RevealString(bad), nullptr) << bad;
}

TEST_F(Obscure, KeyComesFromThePreference) {
  PREF_WriteString(kSuiObscureKeyPref, "0102030405060708");
  Text stored(SUI_ObscureString("secret"));
  EXPECT_STREQ(stored.get(), "5M7paZXb");
  Text back(SUI_RevealString(stored.get()));
  EXPECT_STREQ(back.get(), "secret");
  // A malformed key is ignored rather than half-used.
  PREF_WriteString(kSuiObscureKeyPref, "01020304xx");
  Text fallback(SUI_ObscureString("secret"));
  EXPECT_STREQ(fallback.get(), "pIsLK8Wj");
}

}  // namespace
