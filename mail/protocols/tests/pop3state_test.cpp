#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "mail/protocols/pop3state.h"
#include "runtime/xp_file.h"

namespace {

class ProfileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pop3state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    XP_SetProfileDirectory(dir_.c_str());
  }
  void TearDown() override {
    unlink((dir_ + "/popstate").c_str());
    rmdir(dir_.c_str());
  }
  std::string ReadFile() {
    std::ifstream in(dir_ + "/popstate", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const std::string& text) {
    std::ofstream out(dir_ + "/popstate", std::ios::binary);
    out << text;
  }
  std::string dir_;
};

Pop3UidlState* Parse(const char* host, const char* user, const std::string& text) {
  auto* head = new Pop3UidlState{host, user, {}, nullptr};
  NET_ParsePop3State(head, text.data(), text.size());
  return head;
}

struct ParseCase {
  const char* name;
  const char* text;
  const char* expectHeadLetters;  // "uidl=letter,..." sorted
  int records;
};

std::string Letters(const Pop3UidlState* r) {
  std::vector<std::string> v;
  for (auto& [k, l] : r->table) v.push_back(k + "=" + l);
  std::sort(v.begin(), v.end());
  std::string out;
  for (auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

TEST(Pop3StateParse, Cases) {
  const ParseCase cases[] = {
      {"merge duplicate records", "*h u\nk a\n*o u\nk x\n*h u\nd b\n", "a=k,b=d", 2},
      {"entries before any record ignored", "k lost\n*h u\nk a\n", "a=k", 1},
      {"one-token record line disables entries", "*h u\nk a\n*h\nk b\n", "a=k", 1},
      {"only the first character is the letter", "*h u\nkeep a\nbig b\nx c\nd\n", "a=k,b=b", 1},
      {"comments and blank lines skipped", "# c\n\n\r\n*h u\n#k z\nk a\n", "a=k", 1},
      {"host and user compared exactly", "*H u\nk a\n*h U\nk b\n", "", 3},
      {"tabs split tokens", "*h\tu\nk\ta\n", "a=k", 1},
  };
  for (const auto& c : cases) {
    Pop3UidlState* list = Parse("h", "u", c.text);
    EXPECT_EQ(Letters(list), c.expectHeadLetters) << c.name;
    int n = 0;
    for (auto* r = list; r; r = r->next) ++n;
    EXPECT_EQ(n, c.records) << c.name;
    NET_FreePop3State(list);
  }
}

// An id holding a NUL byte is kept whole, so writing the state and reading
// it back gives the same table.
TEST(Pop3StateParse, IdsWithANulByteSurviveARoundTrip) {
  const std::string id("a\0b", 3);
  Pop3UidlState* list = Parse("h", "u", "*h u\nk " + id + "\nd plain\n");
  EXPECT_EQ(list->table.count(id), 1u);
  EXPECT_EQ(list->table.count("a"), 0u);
  const std::string text = NET_FormatPop3State(list);
  Pop3UidlState* again = Parse("h", "u", text);
  EXPECT_EQ(again->table, list->table);
  NET_FreePop3State(again);
  NET_FreePop3State(list);
}

TEST(Pop3StateParse, LongLineArrivesInPieces) {
  std::string uidl(600, 'x');
  Pop3UidlState* list = Parse("h", "u", "*h u\nk " + uidl + "\nk short\n");
  // The first piece holds 509 characters of the id; the rest is its own
  // line, beginning with 'x', and ignored.
  EXPECT_EQ(list->table.count(std::string(509, 'x')), 1u);
  EXPECT_EQ(list->table.count("short"), 1u);
  EXPECT_EQ(list->table.size(), 2u);
  NET_FreePop3State(list);
}

TEST_F(ProfileDir, WriteReadRoundTripKeepsOtherAccountsAndDropsEmpty) {
  WriteFile("*other.example bob\nk o1\n*mail.example:1110 ann\nk a1\nb a2\n");
  Pop3UidlState* list = NET_ReadPop3State("mail.example:1110", "ann");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Letters(list), "a1=k,a2=b");
  list->table.clear();
  ASSERT_TRUE(NET_WritePop3State(list));
  NET_FreePop3State(list);

  std::string text = ReadFile();
  EXPECT_EQ(text, std::string("# Corvanis POP3 State File\n# This is a generated file!  Do not edit.\n\n") +
                      "*other.example bob\nk o1\n");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/popstate").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(access((dir_ + "/popstate.tmp").c_str(), F_OK), 0);
}

TEST_F(ProfileDir, MissingFileGivesEmptyHeadAndMarkForDeletion) {
  Pop3UidlState* list = NET_ReadPop3State("h", "u");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->table.empty());
  EXPECT_EQ(list->next, nullptr);
  bool changed = false;
  NET_MarkPop3MessageForDeletion(list, "a", &changed);
  EXPECT_FALSE(changed);
  NET_AddPop3Letter(list->table, "a", 'k');
  NET_MarkPop3MessageForDeletion(list, "a", &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(list->table["a"], 'd');
  NET_FreePop3State(list);
}

TEST(Pop3Account, UserNameAtSignAndQuirks) {
  NET_SetPop3AllowAtSign(false);
  NET_Pop3Quirks().uidlUnsupported = true;
  NET_Pop3Quirks().topUnsupported = true;
  NET_SetPop3UserName("ann@example.org");
  EXPECT_STREQ(NET_GetPop3UserName(), "ann");
  EXPECT_FALSE(NET_Pop3Quirks().uidlUnsupported);
  EXPECT_FALSE(NET_Pop3Quirks().topUnsupported);
  NET_SetPop3AllowAtSign(true);
  NET_SetPop3UserName("ann@example.org");
  EXPECT_STREQ(NET_GetPop3UserName(), "ann@example.org");
  NET_SetPop3AllowAtSign(false);
  NET_SetPop3UserName(nullptr);
  EXPECT_EQ(NET_GetPop3UserName(), nullptr);
}

TEST(Pop3Account, PasswordHeldObscured) {
  NET_SetPop3Password("s3cret");
  const char* stored = NET_GetPop3PasswordObscured();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(strstr(stored, "s3cret"), nullptr);
  char* plain = NET_GetPop3Password();
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain, "s3cret");
  NET_WipeAndFree(plain);
  std::string copy = stored;
  NET_SetPop3PasswordObscured("");
  EXPECT_EQ(NET_GetPop3Password(), nullptr);
  NET_SetPop3PasswordObscured(copy.c_str());
  plain = NET_GetPop3Password();
  EXPECT_STREQ(plain, "s3cret");
  NET_WipeAndFree(plain);
  NET_SetPop3PasswordObscured(nullptr);
}

}  // namespace
