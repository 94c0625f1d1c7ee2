// The newsgroup summary: read state from the group's read set, crossposted
// copies kept out and marked read, overview lines that do not parse, expiry
// with its status texts, and the read set's text stored at each commit.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <string>
#include <utility>
#include <vector>

#include "mail/store/articleset.h"
#include "mail/store/folderinfo.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/newsdb.h"
#include "objdb/neoapp.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

std::vector<std::string> g_texts;
void ShowText(ViewContext*, const char* text) { g_texts.push_back(text); }

// Builds one tab-separated overview line: number, subject, author, date, id, empty references,
// size in bytes and line count. Only the parts a test varies are parameters.
std::string Line(int n, const char* subject, const char* id, int lines = 4) {
  return std::to_string(n) + "\t" + subject + "\tann@example.com\tMon, 28 Dec 2026 10:00:00 +0000\t" + id +
         "\t\t100\t" + std::to_string(lines);
}

// Each test gets its own summary file and a read set that starts as "1-2". The database works on
// the caller's set rather than owning it, so TearDown closes the database first and deletes the
// set afterwards.
class NewsDBTest : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"newsdb"};
  ArticleSet* read = nullptr;
  NewsGroupDB* db = nullptr;
  void SetUp() override {
    // The application and its classes belong to the whole process, so they are set up only when no
    // earlier test has done it.
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    read = ArticleSet::CreateFromText("1-2");
    std::string path = tmp / "group.snm";
    ASSERT_EQ(NewsGroupDB::OpenGroupSummary(path.c_str(), "news://h/g", read, nullptr, &db), 0u);
  }
  void TearDown() override {
    if (db) db->Close(true);
    delete read;
  }
  // A missing header gives all bits set, which makes a check that a flag is off fail instead of
  // passing by accident. The header comes with a reference that must be released.
  uint32_t Flags(MessageKey key) {
    NeoMessageHdr* h = db->HeaderForKey(key);
    uint32_t f = h ? h->FlagBits() : 0xffffffff;
    if (h) h->release();
    return f;
  }
};

TEST_F(NewsDBTest, ReadStateComesFromTheSetAndCrosspostsStayOut) {
  MessageKey key = 0;
  ASSERT_EQ(db->AddXOverLine(Line(2, "old", "<2@x>").c_str(), &key), 0u);
  EXPECT_EQ(key, 2u);
  ASSERT_EQ(db->AddXOverLine(Line(3, "new", "<3@x>").c_str(), &key), 0u);
  // Article 2 is in the starting set, so it arrives read and without the new flag; article 3 is
  // not and stays unread.
  EXPECT_EQ(Flags(2) & (msgflag::kRead | msgflag::kNew), msgflag::kRead);
  EXPECT_FALSE(Flags(3) & msgflag::kRead);
  // The same article again under another number: kept out, and read.
  ASSERT_EQ(db->AddXOverLine(Line(7, "new", "<3@x>").c_str(), &key), 0u);
  EXPECT_FALSE(db->ContainsKey(7));
  // The copy gets no header, but its number enters the read set, so it will not count as unread in
  // this group.
  EXPECT_TRUE(read->IsMember(7));
  // Another article with the same id but another length is added.
  ASSERT_EQ(db->AddXOverLine(Line(8, "new", "<3@x>", 999).c_str(), &key), 0u);
  // The line count of 999 against 4 is what tells this article from the copy before it.
  EXPECT_TRUE(db->ContainsKey(8));
  EXPECT_EQ(db->AddXOverLine("not an overview line", &key), MsgErrBadOverviewLine);
  EXPECT_EQ(db->AddXOverLine("0\tzero", &key), MsgErrBadOverviewLine);

  NeoMessageHdr* h = db->HeaderForKey(3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(db->MarkHeaderRead(h, true, nullptr), 0u);
  h->release();
  EXPECT_TRUE(read->IsMember(3));
  bool isRead = false;
  EXPECT_EQ(db->IsRead(3, &isRead), 0u);
  EXPECT_TRUE(isRead);
  ASSERT_EQ(db->Commit(false), 0u);
  auto* info = dynamic_cast<NewsFolderInfo*>(db->GetFolderInfoRecord());
  ASSERT_NE(info, nullptr);
  // The text combines the starting 1-2, the skipped copy 7 and article 3 marked above. Article 8
  // was added but never read, so it is absent.
  EXPECT_STREQ(info->ArticleSetText(), "1-3,7");
}

// Articles 10 to 39 are added and those below 35 expire, which is 25. A text appears at each tenth
// one, and the last carries the final count with "Done".
TEST_F(NewsDBTest, ExpiringTwentyFiveShowsTheCountTwiceAndDoneOnce) {
  for (int n = 10; n < 40; ++n)
    ASSERT_EQ(
        db->AddXOverLine(Line(n, ("s" + std::to_string(n)).c_str(), ("<" + std::to_string(n) + "@x>").c_str()).c_str(),
                         nullptr),
        0u);
  ViewContextOps ops{};
  ops.showProgressText = ShowText;
  ViewContext context{};
  context.ops = &ops;
  g_texts.clear();
  ASSERT_EQ(db->ExpireBelow(35, &context), 0u);
  EXPECT_EQ(g_texts,
            (std::vector<std::string>{"Expired 10 messages", "Expired 20 messages", "Expired 25 messages...Done"}));
  EXPECT_FALSE(db->ContainsKey(34));
  EXPECT_TRUE(db->ContainsKey(35));
  // Article 20 was not in the starting set, so expiry itself entered it as read.
  EXPECT_TRUE(read->IsMember(20));
  EXPECT_EQ(db->LowestKey(), 35u);
  // The expired key is the highest number removed, one below the limit of 35.
  EXPECT_EQ(db->GetFolderInfoRecord()->ExpiredKey(), 34u);
}

}  // namespace

namespace {

// The hook below captures nothing, so it reaches the rules path through this function.
std::string& NewsRules() {
  static std::string path;
  return path;
}

// New unread articles pass the group's news filters; read ones do not.
TEST(NewsFilters, TheFirstMatchingRuleActsOnUnreadArticlesOnly) {
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir tmp{"newsfilters"};
  NewsRules() = tmp / "group.dat";
  // The rules stand in order. "off" would delete what "seen" marks read, and comes first, so
  // article 5 surviving shows that a disabled rule is passed over.
  ASSERT_TRUE(cvtest::WriteFile(NewsRules(),
                                "version=\"6\"\nlogging=\"no\"\n"
                                "name=\"junk\"\nenabled=\"yes\"\ntype=\"4\"\naction=\"Delete\"\n"
                                "condition=\" AND (subject,contains,spam)\"\n"
                                "name=\"off\"\nenabled=\"no\"\ntype=\"4\"\naction=\"Delete\"\n"
                                "condition=\" AND (subject,contains,old)\"\n"
                                "name=\"seen\"\nenabled=\"yes\"\ntype=\"4\"\naction=\"Mark read\"\n"
                                "condition=\" AND (subject,contains,old)\"\n"
                                "name=\"eyes\"\nenabled=\"yes\"\ntype=\"4\"\naction=\"Watch thread\"\n"
                                "condition=\" AND (subject,contains,watch)\"\n"));
  // The hooks are global, so the old set is kept and put back at the end for the tests that
  // follow.
  MSG_FilterHooks saved = MSG_GetFilterHooks();
  MSG_FilterHooks hooks = saved;
  hooks.rulesFileOf = [](MSG_Master*, void*, int32_t type, std::string* name, int* kind, std::string*) {
    if (type != filterListNews) return false;
    *name = NewsRules();
    *kind = XPFile_AnyPath;  // the test keeps an absolute name
    return true;
  };
  MSG_SetFilterHooks(hooks);
  // Only the address matters here: it serves as the group's folder and is static so that it
  // outlives the database.
  static int groupFolder;
  ArticleSet* read = ArticleSet::CreateFromText("1-2");
  NewsGroupDB* db = nullptr;
  const std::string path = tmp / "group.snm";
  ASSERT_EQ(NewsGroupDB::OpenGroupSummary(path.c_str(), "news://h/g", read, &groupFolder, &db), 0u);
  ASSERT_NE(db->Filters(), nullptr);
  // Article 1 matches the spam rule but is in the read set; 4 matches the same rule unread, which
  // isolates the read state as the difference.
  for (auto [n, subject] : std::vector<std::pair<int, const char*>>{
           {1, "spam but read"}, {4, "spam here"}, {5, "old news"}, {6, "watch me"}, {7, "plain"}})
    ASSERT_EQ(db->AddXOverLine(Line(n, subject, ("<" + std::to_string(n) + "@x>").c_str()).c_str(), nullptr), 0u);
  auto flags = [&](MessageKey key) {
    NeoMessageHdr* h = db->HeaderForKey(key);
    uint32_t f = h ? h->FlagBits() : 0xffffffff;
    if (h) h->release();
    return f;
  };
  EXPECT_TRUE(db->ContainsKey(1));   // a read article is not filtered
  EXPECT_FALSE(db->ContainsKey(4));  // deleted: kept out of the summary
  EXPECT_TRUE(flags(5) & msgflag::kRead);
  // The rule's mark goes into the read set as well as into the header's flags, so both must agree.
  EXPECT_TRUE(read->IsMember(5));
  EXPECT_TRUE(flags(6) & msgflag::kWatched);
  EXPECT_FALSE(flags(6) & msgflag::kRead);
  EXPECT_FALSE(flags(7) & (msgflag::kRead | msgflag::kWatched));
  db->Close(true);
  delete read;
  MSG_SetFilterHooks(saved);
}

}  // namespace
