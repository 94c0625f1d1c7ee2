// PKCS #12 passwords: the library's big-endian UCS-2 form and the prompts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/viewcontext.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"
#include "security/ui/suipkcs12.h"

namespace {

std::string Hex(const SecDatum& d) {
  std::string s;
  char b[4];
  for (uint32_t i = 0; i < d.len; i++) {
    snprintf(b, sizeof b, "%02x ", d.data[i]);
    s += b;
  }
  return s;
}

TEST(Pkcs12Password, BigEndianUcs2WithAClosingZeroBothWays) {
  ArenaPool* pool = SPOOL_New(256);
  uint8_t ab[] = {'a', 'b'};
  SecDatum in = {0, ab, 2}, out = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &out, &in, 1, 1), 0);
  EXPECT_EQ(Hex(out), "00 61 00 62 00 00 ");
  // The library's flag does not change the byte order.
  SecDatum same = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &same, &in, 1, 0), 0);
  EXPECT_EQ(Hex(same), "00 61 00 62 00 00 ");
  SecDatum back = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &back, &out, 0, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.len), "ab");
  SecDatum empty = {0, nullptr, 0}, zero = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &zero, &empty, 1, 1), 0);
  EXPECT_EQ(Hex(zero), "00 00 ");
  uint8_t odd[] = {0, 'a', 0};
  SecDatum oddItem = {0, odd, 3}, refused = {};
  EXPECT_EQ(SUI_ConvertPkcs12Password(pool, &refused, &oddItem, 0, 1), -1);
  SPOOL_Free(pool);
}

std::vector<std::string> g_prompts;
std::vector<const char*> g_answers;

char* Answer(ViewContext*, const char* prompt) {
  g_prompts.push_back(prompt);
  if (g_answers.empty()) return nullptr;
  const char* a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a ? strdup(a) : nullptr;
}

TEST(Pkcs12Password, ConfirmationAsksAgainUntilBothMatch) {
  ViewContextOps ops{};
  ops.askPassword = Answer;
  ViewContext window{};
  window.ops = &ops;
  g_prompts.clear();
  g_answers = {"one", "two", "same", "same"};
  SecDatum* item = SUI_Pkcs12AskPassword(15043, &window, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(item->data), item->len), "same");
  SDATUM_WipeRelease(item, 1);
  ASSERT_EQ(g_prompts.size(), 4u);
  EXPECT_EQ(g_prompts[0], "Enter password to protect data being exported:");
  EXPECT_EQ(g_prompts[1], "Re-enter the password to confirm it:");
  EXPECT_EQ(g_prompts[2], "The passwords entered did not match.  Enter\nthe password to protect data being exported:");

  // No answer is a cancel, at either prompt.
  for (std::vector<const char*> answers : {std::vector<const char*>{}, std::vector<const char*>{"x"}}) {
    g_answers = answers;
    SERR_Set(0);
    EXPECT_EQ(SUI_Pkcs12AskPassword(15043, &window, 1), nullptr);
    EXPECT_EQ(SERR_Get(), -8105);
  }
  g_answers = {"only"};
  item = SUI_Pkcs12AskPassword(15275, &window, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->len, 4u);
  SDATUM_WipeRelease(item, 1);
}

}  // namespace
