// Folder cache lines: what each folder class writes, what it takes back
// from a line while the tree is built, and the lines never written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"

namespace {

std::map<std::string, std::string>& Lines() {
  static std::map<std::string, std::string> lines;
  return lines;
}

// The mail root's lookup, over the lines above; the master is only a token.
class CacheLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines().clear();
    MSG_FolderMasterHooks hooks;
    hooks.folderCacheLine = [](MSG_Master*, const char* key) -> const char* {
      auto at = Lines().find(key);
      return at == Lines().end() ? nullptr : at->second.c_str();
    };
    MSG_SetFolderMasterHooks(hooks);
  }
  void TearDown() override { MSG_SetFolderMasterHooks(MSG_FolderMasterHooks()); }

  static MSG_Master* Token() {
    static int token;
    return reinterpret_cast<MSG_Master*>(&token);
  }
  template <class F>
  static F* Adopt(F* folder) {
    folder->SetMaster(Token());
    return folder;
  }
};

const char* kDrafts = "\t1\tDrafts\t1200\t2\t00000404\t80000000\t10\t0\t3\t0\t255";

TEST_F(CacheLineTest, ALocalFolderReadsItsLineAndWritesItBackUnchanged) {
  const std::string path = "/m/Drafts-file";
  Lines()[path] = kDrafts;
  auto* folder = Adopt(new MSG_FolderInfoMail(strdup(path.c_str()), 2, 0x404));
  EXPECT_FALSE(folder->IsCacheable());
  EXPECT_EQ(folder->LoadCounts(false), 0u);  // no summary exists: the line answered
  EXPECT_STREQ(folder->FolderName(), "Drafts");
  EXPECT_EQ(folder->MessageTotal(), 10);
  EXPECT_EQ(folder->UnreadCount(), 3);
  EXPECT_EQ(folder->ExpungedBytes(), 1200);
  EXPECT_EQ(folder->SummaryFolderFlags(), 0x80000000u);
  EXPECT_EQ(folder->GetCharset(), 255);
  EXPECT_EQ(folder->FlagWord(), 0x404u);  // special bits stay the folder's own
  EXPECT_TRUE(folder->IsCacheable());
  EXPECT_EQ(folder->CacheLine(), path + "\t" + kDrafts + "\n");
  delete folder;
}

TEST_F(CacheLineTest, BaseGroupVersionsAndFlagBits) {
  struct Case {
    const char* text;
    uint32_t flagsBefore;
    uint32_t result;
    int32_t total, unread;
    uint32_t flagsAfter;
  } cases[] = {
      // version 1 of the base group: no pending counts
      {"\t1\t00000000\t00000000\t7\t2\t-1", 0, 0, 7, 2, 0},
      // unknown versions change nothing
      {"\t3\t00000000\t00000000\t7\t2\t0\t0\t0", 0, 0xf0000001u, 0, -1, 0},
      {"\t0\t00000000\t00000000\t7\t2\t0\t0\t0", 0, 0xf0000001u, 0, -1, 0},
      {"", 0, 0xf0000001u, 0, -1, 0},
      // a cached word without 0x8 leaves the folder's 0x8 and 0x10
      {"\t2\t00000000\t00000000\t1\t0\t1\t0\t0", 0x18, 0, 1, 1, 0x18},
      // with 0x8, 0x10 follows the cache; the listed bits are only added
      {"\t2\t01180008\t00000000\t1\t0\t1\t0\t0", 0x10, 0, 1, 1, 0x01180008},
      {"\t2\t00000001\t00000000\t1\t0\t1\t0\t0", 0x2, 0, 1, 1, 0x2},
      // fields missing from the end stay as they were
      {"\t2\t00000000\t00000000\t5", 0, 0, 5, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto* folder = new MSG_FolderInfoMail(strdup("/m/F"), 2, c.flagsBefore);
    // The mail group's version 1 before the base group under test.
    std::string text = std::string("\t1\tF\t0") + c.text;
    EXPECT_EQ(folder->ReadFromCache(text.c_str()), c.result);
    EXPECT_EQ(folder->MessageTotal(), c.total);
    EXPECT_EQ(folder->UnreadCount(), c.unread);
    EXPECT_EQ(folder->FlagWord(), c.flagsAfter);
    if (c.result == 0) {
      EXPECT_EQ(folder->SummaryFolderFlags() & 0x80000000u, 0x80000000u);
    }
    delete folder;
  }
}

TEST_F(CacheLineTest, AnImapFolderGetsItsOnlineNameAndDelimiterBack) {
  const std::string path = "/imap/host/Lists.sbd/Sub";
  Lines()[path] = std::string("\t3\tLists.Sub\t.") + "\t1\tSub\t0\t2\t00000000\t00000000\t4\t1\t2\t1\t0";
  auto* folder = Adopt(new MSG_IMAPFolderInfoMail(strdup(path.c_str()), 3, 0, nullptr));
  EXPECT_STREQ(folder->FolderName(), "Sub");
  EXPECT_STREQ(folder->OnlineName(), "Lists.Sub");
  EXPECT_EQ(folder->DelimiterChar(), '.');
  EXPECT_EQ(folder->MessageTotal(), 4);
  EXPECT_EQ(folder->PendingTotal(), 1);
  EXPECT_EQ(folder->UnreadCount(), 2);
  EXPECT_EQ(folder->PendingUnread(), 1);
  // Written back with the folder's own flag word and bit 31 of the summary flags.
  char flags[32];
  snprintf(flags, sizeof flags, "%08X\t80000000", folder->FlagWord());
  EXPECT_EQ(folder->CacheLine(), path + "\t\t3\tLists.Sub\t.\t1\tSub\t0\t2\t" + flags + "\t4\t1\t2\t1\t0\n");
  delete folder;

  // Version 2 has no delimiter; a line without an IMAP group starts with
  // the mail group's version.
  auto* older = new MSG_IMAPFolderInfoMail(strdup("/imap/host/A"), 2, 0, nullptr);
  EXPECT_EQ(older->ReadFromCache("\t2\tA-online\t1\tA\t0\t2\t00000000\t00000000\t3\t0\t1\t0\t0"), 0u);
  EXPECT_STREQ(older->OnlineName(), "A-online");
  EXPECT_EQ(older->MessageTotal(), 3);
  delete older;
  auto* plain = new MSG_IMAPFolderInfoMail(strdup("/imap/host/B"), 2, 0, nullptr);
  EXPECT_EQ(plain->ReadFromCache("\t1\tB\t0\t2\t00000000\t00000000\t6\t0\t1\t0\t0"), 0u);
  EXPECT_EQ(plain->MessageTotal(), 6);
  delete plain;
}

// The placeholder is known by its address: a name read from the cache that
// is spelled the same is the folder's own, freed when it is replaced.
TEST_F(CacheLineTest, AnOnlineNameSpelledLikeThePlaceholderIsFreedWhenReplaced) {
  auto* folder = new MSG_IMAPFolderInfoMail(strdup("/imap/h/P"), 2, 0, nullptr);
  for (const char* line : {"2\t+=+=+=\t", "\t2\t+=+=+=\t1\tP\t0\t2\t00000000\t00000000\t3\t0\t1\t0\t0"}) {
    folder->ReadFromCache(line);
    folder->ReadFromCache(line);
    EXPECT_STREQ(folder->OnlineName(), "+=+=+=") << line;
  }
  delete folder;
}

// An empty name or online name is a field of its own: the fields after it
// read back where they were written.
TEST_F(CacheLineTest, AnEmptyNameLeavesTheFieldsAfterItInPlace) {
  struct Case {
    bool imap;
    const char* line;
  } cases[] = {
      {false, "\t1\t\t70\t2\t00000000\t80000000\t9\t1\t4\t1\t0"},
      {true, "\t3\t\t.\t1\tF\t0\t2\t00000000\t80000000\t9\t1\t4\t1\t0"},
      {true, "\t2\t\t1\t\t5\t2\t00000000\t80000000\t9\t1\t4\t1\t0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MSG_FolderInfoMail* folder = c.imap ? new MSG_IMAPFolderInfoMail(strdup("/imap/h/F"), 2, 0, nullptr)
                                        : new MSG_FolderInfoMail(strdup("/m/F"), 2, 0);
    EXPECT_EQ(folder->ReadFromCache(c.line), 0u);
    EXPECT_EQ(folder->MessageTotal(), 9);
    EXPECT_EQ(folder->PendingTotal(), 1);
    EXPECT_EQ(folder->UnreadCount(), 4);
    EXPECT_EQ(folder->PendingUnread(), 1);
    delete folder;
  }
}

TEST_F(CacheLineTest, FoldersWhoseTextsWouldBreakTheLineGetNone) {
  const char* cases[][2] = {{"/m/Tab\tin key", "Tab"}, {"/m/Name", "Two\nLines"}, {"/m/Other", "cr\rhere"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c[0]);
    auto* folder = Adopt(new MSG_FolderInfoMail(strdup(c[0]), 2, 0));
    Lines()[c[0]] = std::string("\t1\t") + "x\t0\t2\t00000000\t00000000\t1\t0\t1\t0\t0";
    folder->LoadCounts(false);
    folder->ChangeFolderName(c[1]);
    EXPECT_TRUE(folder->IsCacheable());
    EXPECT_EQ(folder->CacheLine(), "");
    delete folder;
  }
  // An online name holding a line end is not written either.
  auto* imap = Adopt(new MSG_IMAPFolderInfoMail(strdup("/imap/h/X"), 2, 0, nullptr));
  Lines()["/imap/h/X"] = "\t3\tbad\rname\t/\t1\tX\t0\t2\t00000000\t00000000\t1\t0\t1\t0\t0";
  EXPECT_STREQ(imap->FolderName(), "X");
  EXPECT_EQ(imap->CacheLine(), "");
  delete imap;
}

TEST(CacheFieldSkip, NeverPassesTheEnd) {
  const char* text = "\t\t1\tab\t\tc";
  EXPECT_STREQ(MSG_SkipCacheFields(text, 1), "\tab\t\tc");
  EXPECT_STREQ(MSG_SkipCacheFields(text, 2), "\t\tc");
  EXPECT_STREQ(MSG_SkipCacheFields(text, 3), "");
  EXPECT_STREQ(MSG_SkipCacheFields(text, 9), "");
  EXPECT_EQ(MSG_SkipCacheFields(nullptr, 1), nullptr);
}

}  // namespace
