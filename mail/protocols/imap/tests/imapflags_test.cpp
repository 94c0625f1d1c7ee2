// The flag and UID table and the SEARCH results.
#include <gtest/gtest.h>

#include <vector>

#include "mail/protocols/imap/imapflags.h"

namespace {

std::vector<uint32_t> Uids(const TImapFlagAndUidState& t) {
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < t.MessageCount(); ++i) out.push_back(t.UidAt(i));
  return out;
}

// UID 25 is added after 30 but lands between 20 and 30, so the table sorts on insertion and does
// not just append.
TEST(ImapFlagTable, KeepsUidOrderAndTheDeletedCount) {
  TImapFlagAndUidState t(100);
  for (uint32_t uid : {10u, 20u, 30u, 25u}) t.AddUidFlags(uid, 0);
  EXPECT_EQ(Uids(t), (std::vector<uint32_t>{10, 20, 25, 30}));
  t.AddUidFlags(20, kImapDeleted | kImapSeen);
  EXPECT_EQ(t.DeletedCount(), 1);
  // Adding a known UID replaces its flags instead of merging them or making a new row. Leaving out
  // the deleted flag is what takes the count back to 0.
  t.AddUidFlags(20, kImapSeen);
  EXPECT_EQ(t.DeletedCount(), 0);
  t.AddUidFlags(30, kImapDeleted);
  bool found = false;
  int32_t index = -1;
  EXPECT_EQ(t.FindUid(25, &found, &index), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(index, 2);
  // For a missing UID the index is where it would go: 26 belongs before 30, at index 3.
  t.FindUid(26, &found, &index);
  EXPECT_FALSE(found);
  EXPECT_EQ(index, 3);
  // UID 30 is the highest but marked deleted, so it is passed over.
  EXPECT_EQ(t.HighestLiveUid(), 25u);
  // Expunge takes message numbers that count from 1, while the other calls take an index from 0.
  // Number 4 is UID 30, and number 2 is then UID 20.
  t.ExpungeMessage(4);
  EXPECT_EQ(t.DeletedCount(), 0);
  t.ExpungeMessage(2);
  EXPECT_EQ(Uids(t), (std::vector<uint32_t>{10, 25}));
  // Numbers outside 1 to the message count change nothing.
  t.ExpungeMessage(0);
  t.ExpungeMessage(9);
  EXPECT_EQ(t.MessageCount(), 2);
  EXPECT_EQ(t.UidAt(2), 0xFFFFFFFFu);
  EXPECT_EQ(t.FlagsAt(-1), 0);
}

TEST(ImapFlagTable, GrowsInStepsOfAHundredAndResets) {
  TImapFlagAndUidState t(100);
  for (uint32_t uid = 1; uid <= 100; ++uid) t.AddUidFlags(uid, 0);
  EXPECT_EQ(t.Capacity(), 100);
  // The first hundred rows fit exactly, and the next one adds room for another hundred.
  t.AddUidFlags(101, kImapSeen);
  EXPECT_EQ(t.Capacity(), 200);
  EXPECT_EQ(t.MessageCount(), 101);
  // A large mailbox fills by appending.
  for (uint32_t uid = 102; uid <= 100000; ++uid) ASSERT_TRUE(t.AddUidFlags(uid, 0));
  EXPECT_EQ(t.Capacity(), 100000);
  EXPECT_EQ(t.UidAt(99999), 100000u);
  // With true the rows stay, with false the table is emptied.
  t.ResetCount(true);
  EXPECT_EQ(t.MessageCount(), 100000);
  t.ResetCount(false);
  EXPECT_EQ(t.MessageCount(), 0);
  EXPECT_FALSE(t.NewestIsNew());
  // The answer follows the row added last: false for a seen message, true for an unseen one.
  t.AddUidFlags(7, kImapSeen);
  EXPECT_FALSE(t.NewestIsNew());
  t.AddUidFlags(8, 0);
  EXPECT_TRUE(t.NewestIsNew());
}

TEST(ImapFlagTable, EntryPointsAndUserFlags) {
  // A table made with size 0 is usable and still takes rows.
  TImapFlagAndUidState* t = IMAP_NewFlagState(0);
  ASSERT_NE(t, nullptr);
  IMAP_DeleteFlagState(nullptr);
  t->AddUidFlags(5, kImapFlagged);
  bool found = false;
  EXPECT_EQ(IMAP_FlagsForUid(5, &found, t), kImapFlagged);
  EXPECT_TRUE(found);
  EXPECT_EQ(IMAP_FlagStateCount(t), 1);
  EXPECT_EQ(IMAP_UidAt(0, t), 5u);
  EXPECT_FALSE(IMAP_SupportsUserFlag(t, 0xA000));
  t->AddSupportedUserFlags(kImapSupportsMdnSent);
  EXPECT_TRUE(IMAP_SupportsUserFlag(t, 0xA000));
  IMAP_DeleteFlagState(t);
}

// The iterator runs over line ends as if the numbers stood in one list, and a line without numbers
// adds nothing. Zero can mark the end because IMAP message numbers start at 1, and it is returned
// again until the iteration is restarted.
TEST(ImapSearchResults, NumbersAcrossLinesThenZero) {
  TSearchResultSequence s;
  s.AddSearchLine("* SEARCH 2 5\r\n");
  s.AddSearchLine("* SEARCH 9\r\n");
  s.AddSearchLine("* SEARCH\r\n");
  TSearchResultIterator it(&s);
  std::vector<uint32_t> got;
  for (uint32_t n; (n = it.NextMessageNumber()) != 0;) got.push_back(n);
  EXPECT_EQ(got, (std::vector<uint32_t>{2, 5, 9}));
  EXPECT_EQ(it.NextMessageNumber(), 0u);
  it.RestartIteration();
  EXPECT_EQ(it.NextMessageNumber(), 2u);
  s.ClearSequence();
  TSearchResultIterator empty(&s);
  EXPECT_EQ(empty.NextMessageNumber(), 0u);
}

}  // namespace
