// Message views over a real mailbox summary: threads listed collapsed,
// expanded and collapsed again, flat sorts and the way back to threads,
// navigation, row notices and sharing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgflags.h"
#include "mail/store/msglines.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "mail/store/threadhdr.h"
#include "objdb/neoapp.h"

namespace {

struct Message {
  const char* subject;
  const char* from;
  const char* date;
  const char* id;
  const char* references;
};

// alpha has two replies (the second answers the first), beta and gamma
// stand alone and share a date.
const Message kMessages[] = {
    {"alpha", "Carol <c@x>", "Mon, 2 Jan 2006 10:00:05 +0000", "a", nullptr},
    {"Re: alpha", "Bob <b@x>", "Mon, 2 Jan 2006 10:00:01 +0000", "b", "<a@x>"},
    {"beta", "alice <a@x>", "Mon, 2 Jan 2006 10:00:03 +0000", "c", nullptr},
    {"Re: alpha", "Dave <d@x>", "Mon, 2 Jan 2006 10:00:09 +0000", "d", "<a@x> <b@x>"},
    {"Gamma", "Eve <e@x>", "Mon, 2 Jan 2006 10:00:03 +0000", "e", nullptr},
};

struct Rows : ChangeListener {
  std::vector<std::vector<int32_t>> notices;  // first, count, code
  void RowsChanged(int32_t first, int32_t count, int32_t code, ChangeListener*) override {
    notices.push_back({first, count, code});
  }
};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    path_ = std::string(::testing::TempDir()) + "view_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A summary left by an earlier run whose process had the same number
    // would be found instead of made.
    std::remove(SummaryPath().c_str());
    std::string text;
    for (const Message& m : kMessages) {
      text += std::string("From - Mon Jan  2 10:00:00 2006\nFrom: ") + m.from + "\nSubject: " + m.subject +
              "\nDate: " + m.date + "\nMessage-ID: <" + m.id + "@x>\n";
      if (m.references) text += std::string("References: ") + m.references + "\n";
      text += "X-Vellumo-Status: 0000\n\nbody\n\n";
    }
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    ASSERT_EQ(MailDB::OpenSummary(path_.c_str(), true, &db_, false), MsgErrSummaryCreated);
    ParseMailboxState parser(path_.c_str());
    parser.SetSummary(db_);
    ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
    XPUint32Array all;
    ASSERT_EQ(db_->ListAllKeys(&all), 0u);
    ASSERT_EQ(all.Count(), 5u);
    for (uint32_t i = 0; i < all.Count(); ++i) keys_.push_back(all.Item(i));
    std::sort(keys_.begin(), keys_.end());
    uint8_t order = 0;
    db_->GetFolderInfoRecord()->GetSortInfo(&stored_, &order);
    db_->GetFolderInfoRecord()->SetSortInfo(viewsort::kThread, 1);
    ASSERT_EQ(MessageDBView::OpenViewForDB(db_, 1, &view_, true), 0u);
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    if (view_) view_->Close();
    if (db_) db_->Close(true);
    std::remove(path_.c_str());
    std::remove(SummaryPath().c_str());
  }
  // The summary beside the mailbox: ".NAME.summary".
  std::string SummaryPath() const {
    const size_t slash = path_.rfind('/');
    return path_.substr(0, slash + 1) + "." + path_.substr(slash + 1) + ".summary";
  }
  std::vector<MessageKey> RowKeys() {
    std::vector<MessageKey> out;
    for (int32_t i = 0; i < view_->Size(); ++i) out.push_back(view_->KeyAt(i));
    return out;
  }
  MessageKey K(int i) { return keys_[static_cast<size_t>(i)]; }

  std::string path_;
  MailDB* db_ = nullptr;
  MessageDBView* view_ = nullptr;
  std::vector<MessageKey> keys_;
  uint32_t stored_ = 0;
};

TEST_F(ViewTest, ThreadsListCollapsedAndOpenToTheirMessages) {
  EXPECT_STREQ(view_->ClassName(), "ThreadedView");
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(2), K(4)}));
  EXPECT_EQ(view_->FlagsAt(0) & 0x38, 0x38);
  EXPECT_EQ(view_->FlagsAt(1) & 0x38, 0x10);
  EXPECT_EQ(view_->ThreadCountAt(0), 2);
  EXPECT_EQ(view_->ThreadCountAt(1), 0);

  MessageLine lines[3];
  int32_t filled = 0;
  ASSERT_EQ(view_->GetMessageLines(0, 3, lines, &filled), 0u);
  EXPECT_EQ(filled, 3);
  EXPECT_EQ(lines[0].count1, 2);
  EXPECT_EQ(lines[0].count2, 3);
  EXPECT_STREQ(lines[0].subject, "alpha");
  EXPECT_EQ(view_->GetMessageLines(2, 2, lines, &filled), MsgErrKeyNotFound);

  Rows rows;
  view_->Subscribe(&rows);
  int32_t delta = 0;
  ASSERT_EQ(view_->ToggleExpansion(0, &delta), 0u);
  EXPECT_EQ(delta, 2);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(1), K(3), K(2), K(4)}));
  EXPECT_EQ(view_->LevelAt(1), 1);
  EXPECT_EQ(view_->LevelAt(2), 2);
  EXPECT_EQ(view_->ThreadRootRow(2), 0);
  EXPECT_EQ(view_->ThreadCountAt(2), -2);
  // Toggling a message of an open thread closes its thread.
  ASSERT_EQ(view_->ToggleExpansion(2, &delta), 0u);
  EXPECT_EQ(delta, -2);
  EXPECT_EQ(view_->Size(), 3);
  EXPECT_EQ(view_->ToggleExpansion(1, &delta), MsgErrNotThread);
  view_->Unsubscribe(&rows);
  EXPECT_FALSE(rows.notices.empty());
}

TEST_F(ViewTest, FlatSortsAndTheWayBackToThreads) {
  ASSERT_EQ(view_->Sort(viewsort::kDate, 1), 0u);
  // Equal dates keep key order ascending.
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(1), K(2), K(4), K(0), K(3)}));
  ASSERT_EQ(view_->Sort(viewsort::kDate, 2), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(3), K(0), K(4), K(2), K(1)}));
  ASSERT_EQ(view_->Sort(viewsort::kSubject, 1), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(1), K(3), K(2), K(4)}));
  ASSERT_EQ(view_->Sort(viewsort::kAuthor, 1), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(2), K(1), K(0), K(3), K(4)}));
  uint32_t type = 0;
  uint8_t order = 0;
  db_->GetFolderInfoRecord()->GetSortInfo(&type, &order);
  EXPECT_EQ(type, viewsort::kAuthor);
  EXPECT_EQ(order, 1);

  ASSERT_EQ(view_->Sort(viewsort::kThread, 1), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(2), K(4)}));
  EXPECT_EQ(view_->FlagsAt(0) & 0x38, 0x38);
  ASSERT_EQ(view_->Sort(viewsort::kThread, 2), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(4), K(2), K(0)}));
  // An open thread keeps its messages under its root when reversed.
  ASSERT_EQ(view_->ExpandByIndex(2, nullptr), 0u);
  ASSERT_EQ(view_->Sort(viewsort::kThread, 1), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(1), K(3), K(2), K(4)}));
}

TEST_F(ViewTest, NavigationAndReadStateFromTheSummary) {
  MessageKey key = 0;
  int32_t row = 0, threadRow = 0;
  EXPECT_EQ(view_->Navigate(0, 5, nullptr, &row, &threadRow, true), MsgErrBadArgument);
  ASSERT_EQ(view_->Navigate(0, 3, &key, &row, &threadRow, false), 0u);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(key, K(4));

  Rows rows;
  view_->Subscribe(&rows);
  for (int i : {0, 2, 4}) ASSERT_EQ(db_->MarkRead(K(i), true, nullptr), 0u);
  EXPECT_TRUE(view_->FlagsAt(0) & viewrow::kRead);
  EXPECT_TRUE(view_->FlagsAt(2) & viewrow::kRead);
  ASSERT_FALSE(rows.notices.empty());
  EXPECT_EQ(rows.notices.back(), (std::vector<int32_t>{2, 1, 2}));
  // The unread replies hide in the closed thread: next unread opens it.
  ASSERT_EQ(view_->Navigate(2, 5, &key, &row, &threadRow, true), 0u);
  EXPECT_EQ(key, K(1));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(threadRow, 0);
  EXPECT_EQ(view_->Size(), 5);
  ASSERT_EQ(view_->Navigate(1, 5, &key, &row, &threadRow, false), 0u);
  EXPECT_EQ(key, K(3));
  ASSERT_EQ(view_->Navigate(2, 5, &key, &row, &threadRow, false), 0u);
  EXPECT_EQ(row, -1);
  // With wrapping the search comes round to the first unread message.
  ASSERT_EQ(view_->Navigate(2, 5, &key, &row, &threadRow, true), 0u);
  EXPECT_EQ(row, 1);
  ASSERT_EQ(view_->Navigate(4, 6, &key, &row, &threadRow, false), 0u);
  EXPECT_EQ(row, 2);
  ASSERT_EQ(view_->SetThreadReadByKey(K(3), true), 0u);
  ASSERT_EQ(view_->Navigate(0, 4, &key, &row, &threadRow, true), 0u);
  EXPECT_EQ(row, -1);
  bool possible = true;
  const char* label = nullptr;
  view_->NavigateStatus(4, 0, &possible, &label);
  EXPECT_FALSE(possible);
  EXPECT_STREQ(label, "First Unread Message");
  view_->Unsubscribe(&rows);
}

// The full records carry what the short ones do (the view's row state,
// level and thread counts) and the message-id and references besides.
TEST_F(ViewTest, FullLinesCarryTheShortLinesRowStateAndTheMessageIds) {
  ASSERT_EQ(db_->MarkRead(K(1), true, nullptr), 0u);
  NeoThreadMessageHdr* thread = db_->ThreadForKey(K(0));
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(view_->SetThreadWatched(thread, 0, true), 0u);
  thread->release();
  for (bool expanded : {false, true}) {
    SCOPED_TRACE(expanded);
    if (expanded) {
      ASSERT_EQ(view_->ExpandByIndex(0, nullptr), 0u);
    }
    const int32_t n = view_->Size();
    std::vector<MessageLine> lines(static_cast<size_t>(n));
    std::vector<FullMessageLine> full(static_cast<size_t>(n));
    int32_t filled = -1, fullFilled = -1;
    ASSERT_EQ(view_->GetMessageLines(0, n, lines.data(), &filled), 0u);
    ASSERT_EQ(view_->GetFullMessageLines(0, n, full.data(), &fullFilled), 0u);
    ASSERT_EQ(fullFilled, n);
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const MessageLine& l = lines[static_cast<size_t>(i)];
      const FullMessageLine& f = full[static_cast<size_t>(i)];
      EXPECT_EQ(f.key, view_->KeyAt(i));
      EXPECT_STREQ(f.subject, l.subject);
      EXPECT_STREQ(f.author, l.author);
      EXPECT_EQ(f.flags, l.flags);
      EXPECT_EQ(f.level, l.level);
      EXPECT_EQ(f.count1, l.count1);
      EXPECT_EQ(f.count2, l.count2);
      const size_t m = static_cast<size_t>(std::find(keys_.begin(), keys_.end(), f.key) - keys_.begin());
      ASSERT_LT(m, keys_.size());
      EXPECT_EQ(std::string(f.messageId), std::string(kMessages[m].id) + "@x");
    }
    EXPECT_EQ(full[0].count1, 2);
    EXPECT_EQ(full[0].count2, 2);
    EXPECT_TRUE(full[0].flags & 0x100);  // the watched thread
  }
  FullMessageLine past[2];
  int32_t filled = -1;
  EXPECT_EQ(view_->GetFullMessageLines(view_->Size() - 1, 2, past, &filled), MsgErrKeyNotFound);
  EXPECT_EQ(filled, 1);
}

// Read More is always offered; it goes on at the next unread message,
// opening a closed thread and coming round from the top.
TEST_F(ViewTest, ReadMoreGoesOnAtTheNextUnreadMessage) {
  bool possible = false;
  const char* label = nullptr;
  ASSERT_EQ(view_->NavigateStatus(13, 0, &possible, &label), 0u);
  EXPECT_TRUE(possible);
  EXPECT_STREQ(label, "Read More");
  for (int i : {0, 2, 4}) ASSERT_EQ(db_->MarkRead(K(i), true, nullptr), 0u);
  MessageKey key = 0;
  int32_t row = 0, threadRow = 0;
  ASSERT_EQ(view_->Navigate(1, 13, &key, &row, &threadRow, false), 0u);
  EXPECT_EQ(key, K(1));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(threadRow, 0);
  ASSERT_EQ(view_->Navigate(4, 13, &key, &row, &threadRow, false), 0u);
  EXPECT_EQ(key, K(1));
  ASSERT_EQ(view_->SetThreadReadByKey(K(1), true), 0u);
  ASSERT_EQ(view_->NavigateStatus(13, 0, &possible, &label), 0u);
  EXPECT_TRUE(possible);  // the pane offers the next folder then
  ASSERT_EQ(view_->Navigate(0, 13, &key, &row, &threadRow, false), 0u);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(key, kMsgKeyNone);
}

TEST_F(ViewTest, ViewsAreSharedAndDeletedMessagesLeave) {
  MessageDBView* again = nullptr;
  ASSERT_EQ(MessageDBView::OpenViewForDB(db_, 1, &again, true), 0u);
  EXPECT_EQ(again, view_);
  MessageDBView* unread = nullptr;
  ASSERT_EQ(MessageDBView::OpenViewForDB(db_, 2, &unread, true), 0u);
  EXPECT_NE(unread, view_);
  EXPECT_STREQ(unread->ClassName(), "ThreadsWithNewView");
  ASSERT_EQ(db_->MarkRead(K(2), true, nullptr), 0u);
  unread->Close();
  ASSERT_EQ(MessageDBView::OpenViewForDB(db_, 2, &unread, true), 0u);
  EXPECT_EQ(unread->Size(), 2);  // beta has nothing unread
  unread->Close();
  EXPECT_EQ(MessageDBView::OpenViewForDB(db_, 3, &unread, true), MsgErrBadViewType);
  EXPECT_EQ(again->Close(), 0u);

  Rows rows;
  view_->Subscribe(&rows);
  ASSERT_EQ(view_->DeleteByIndex(1, true), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(4)}));
  EXPECT_FALSE(db_->ContainsKey(K(2)));
  view_->Unsubscribe(&rows);
  ASSERT_FALSE(rows.notices.empty());
  EXPECT_EQ(rows.notices.front(), (std::vector<int32_t>{1, -1, 1}));

  // Removing the root of an open two-message thread leaves the reply as
  // the thread's only row.
  ASSERT_EQ(db_->DeleteMessage(K(3), nullptr, true), 0u);
  ASSERT_EQ(view_->ExpandByIndex(0, nullptr), 0u);
  ASSERT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(1), K(4)}));
  ASSERT_EQ(view_->RemoveByIndex(0), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(1), K(4)}));
  EXPECT_EQ(view_->LevelAt(0), 0);
  EXPECT_EQ(view_->FlagsAt(0) & 0x18, 0);
}

MailMessageHdr* NewHeader(MessageDB* db, uint32_t key, const char* subject, const char* id, const char* refs,
                          uint32_t date) {
  auto* h = new MailMessageHdr;
  h->AssignKey(key);
  const char* s = subject;
  uint32_t flags = MSG_StripRe(&s, nullptr) ? msgflag::kHasRe : 0;
  h->SetSubject(s, db->Database());
  h->SetAuthor("Ann <ann@x>", db->Database());
  h->SetMessageId(id, db->Database());
  if (refs) h->SetReferences(refs, db->Database());
  h->SetDate(date);
  h->SetFlags(flags);
  return h;
}

TEST_F(ViewTest, NewMessagesFindTheirRows) {
  Rows rows;
  view_->Subscribe(&rows);
  // A reply to beta makes beta's row a closed thread.
  bool fresh = false;
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 5000, "Re: beta", "<f@x>", "<c@x>", 1136196000), &fresh, true), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(2), K(4)}));
  EXPECT_EQ(view_->FlagsAt(1) & 0x38, 0x38);
  EXPECT_EQ(rows.notices.back(), (std::vector<int32_t>{1, 1, 2}));
  // A new thread comes last in key order.
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 6000, "delta", "<g@x>", nullptr, 1136196000), &fresh, true), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(2), K(4), 6000}));
  EXPECT_EQ(rows.notices.back(), (std::vector<int32_t>{3, 1, 1}));
  // In an open thread the reply lands after the message it answers.
  ASSERT_EQ(view_->ExpandByIndex(0, nullptr), 0u);
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 7000, "Re: alpha", "<h@x>", "<a@x> <b@x>", 1136196000), &fresh, true), 0u);
  ASSERT_EQ(view_->Size(), 7);
  EXPECT_EQ(view_->KeyAt(1), K(1));
  EXPECT_EQ(view_->LevelAt(2) + view_->LevelAt(3), 4);  // both answer the first reply
  // A date sort places a new message at its date.
  ASSERT_EQ(view_->Sort(viewsort::kDate, 1), 0u);
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 8000, "early", "<i@x>", nullptr, 1000), &fresh, true), 0u);
  EXPECT_EQ(view_->KeyAt(0), 8000u);
  EXPECT_EQ(rows.notices.back(), (std::vector<int32_t>{0, 1, 1}));
  view_->Unsubscribe(&rows);
}

// A chain of replies deeper than a stored level can say (a signed byte):
// past it the replies stay replies of the thread, below its root.
TEST_F(ViewTest, RepliesDeeperThanALevelCanSayStayUnderTheirRoot) {
  constexpr int kDepth = 300;
  const uint32_t date = 1136196000;
  auto id = [](int i) { return "<deep" + std::to_string(i) + "@x>"; };
  bool fresh = false;
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 10000, "deep", id(0).c_str(), nullptr, date), &fresh, true), 0u);
  for (int i = 1; i <= kDepth; ++i)
    ASSERT_EQ(db_->AddHeader(NewHeader(db_, 10000 + static_cast<uint32_t>(i), "Re: deep", id(i).c_str(),
                                       id(i - 1).c_str(), date + static_cast<uint32_t>(i)),
                             &fresh, true),
              0u);
  // The closed thread's row is still its root.
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(2), K(4), 10000}));
  // Stored levels go no deeper than a signed byte says.
  std::vector<int> levels, expected;
  for (int i = 1; i <= kDepth; ++i) {
    NeoMessageHdr* h = db_->HeaderForKey(10000 + static_cast<uint32_t>(i));
    ASSERT_NE(h, nullptr);
    levels.push_back(h->Level());
    expected.push_back(std::min(i, 127));
    h->release();
  }
  EXPECT_EQ(levels, expected);

  int32_t added = 0;
  ASSERT_EQ(view_->ExpandByIndex(3, &added), 0u);
  ASSERT_EQ(added, kDepth);
  std::vector<MessageKey> shown, chain;
  for (int i = 1; i <= kDepth; ++i) {
    shown.push_back(view_->KeyAt(3 + i));
    chain.push_back(10000u + static_cast<uint32_t>(i));
  }
  EXPECT_EQ(shown, chain);
  EXPECT_EQ(view_->LevelAt(3 + kDepth), 127);
  EXPECT_EQ(view_->ThreadRootRow(3 + kDepth), 3);
  EXPECT_EQ(view_->ThreadCountAt(3), -kDepth);

  // A reply to the deepest message, arriving in the open thread and dated
  // before it, lands below it; collapsing takes every reply away again.
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 20000, "Re: deep", "<deeper@x>", id(kDepth).c_str(), date), &fresh, true),
            0u);
  ASSERT_EQ(view_->Size(), 4 + kDepth + 1);
  EXPECT_EQ(view_->KeyAt(4 + kDepth), 20000u);
  EXPECT_EQ(view_->KeyAt(3), 10000u);
  int32_t removed = 0;
  ASSERT_EQ(view_->CollapseByIndex(3, &removed), 0u);
  EXPECT_EQ(removed, kDepth + 1);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(2), K(4), 10000}));
}

// A thread's count is stored in 16 bits: one at its most that grows keeps
// its thread (a count wrapped to 0 read as an empty thread, and the next
// listing removed it with its messages still in the summary); a removal
// counts the members again.
TEST_F(ViewTest, AThreadCountAtItsMostNeitherWrapsNorEmpties) {
  bool fresh = false;
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 30000, "big", "<big0@x>", nullptr, 1136196000), &fresh, true), 0u);
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 30001, "Re: big", "<big1@x>", "<big0@x>", 1136196001), &fresh, true), 0u);
  NeoThreadMessageHdr* t = db_->ThreadForKey(30000);
  ASSERT_NE(t, nullptr);
  t->SetMessageCount(UINT16_MAX);  // as a thread of 65,535 messages says
  t->release();
  ASSERT_EQ(db_->AddHeader(NewHeader(db_, 30002, "Re: big", "<big2@x>", "<big1@x>", 1136196002), &fresh, true), 0u);
  t = db_->ThreadForKey(30002);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MessageCount(), UINT16_MAX);
  t->release();

  view_->Close();
  view_ = nullptr;
  ASSERT_EQ(MessageDBView::OpenViewForDB(db_, 1, &view_, true), 0u);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(0), K(2), K(4), 30000}));
  t = db_->ThreadForKey(30000);
  ASSERT_NE(t, nullptr);
  t->release();

  ASSERT_EQ(db_->DeleteMessage(30002, nullptr, true), 0u);
  t = db_->ThreadForKey(30001);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MessageCount(), 2);
  t->release();
}

TEST_F(ViewTest, UrlsOpenTheFolderSummary) {
  // A new folder's stored sort is by date: the view opens in it.
  ASSERT_EQ(stored_, viewsort::kDate);
  view_->Close();
  view_ = nullptr;
  db_->GetFolderInfoRecord()->SetSortInfo(viewsort::kDate, 2);
  ASSERT_EQ(MessageDBView::OpenViewForDB(db_, 1, &view_, true), 0u);
  EXPECT_EQ(view_->SortType(), viewsort::kDate);
  EXPECT_EQ(RowKeys(), (std::vector<MessageKey>{K(3), K(0), K(4), K(2), K(1)}));

  MessageDBView* v = nullptr;
  EXPECT_EQ(MessageDBView::OpenViewForUrl("http://x/", 0, &v, true), MsgErrNotViewUrl);
  ASSERT_EQ(MessageDBView::OpenViewForUrl(("mailbox:" + path_ + "?id=a@x").c_str(), 0, &v, false), 0u);
  EXPECT_EQ(v, view_);  // stored type 1, the same summary
  EXPECT_EQ(db_->GetFolderInfoRecord()->ViewType(), 1u);
  v->Close();
}

// A cacheless view over a summary whose folder information counts 5000
// messages (the IMAP folder's), before any header is fetched.
struct Fetch {
  void* folder;
  CachelessView* view;
  int32_t first, last;
};
std::vector<Fetch> gFetches;

TEST_F(ViewTest, CachelessRowsWaitForTheirHeadersBySequenceNumber) {
  int folderNode = 0;
  db_->SetFolder(&folderNode);
  NeoFolderInfo* info = db_->GetFolderInfoRecord();
  info->AddMessages(5000 - info->MessageCount());
  info->SetViewType(7);
  gFetches.clear();
  MSG_SetCachelessFetch([](void* folder, CachelessView* view, int32_t first, int32_t last) {
    gFetches.push_back({folder, view, first, last});
    return true;
  });
  MessageDBView* opened = nullptr;
  // The stored view type opens it.
  ASSERT_EQ(MessageDBView::OpenViewForDB(db_, 0, &opened, true), 0u);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->ClassName(), "CachelessView");
  auto* view = static_cast<CachelessView*>(opened);
  ASSERT_EQ(view->Size(), 5000);
  for (int32_t row : {0, 2500, 4999}) EXPECT_EQ(view->KeyAt(row), CachelessView::kUnknownRow);

  std::vector<MessageLine> lines(20);
  int32_t filled = 0;
  ASSERT_EQ(view->GetMessageLines(100, 20, lines.data(), &filled), 0u);
  EXPECT_EQ(filled, 20);
  ASSERT_EQ(gFetches.size(), 1u);
  EXPECT_EQ(gFetches[0].folder, &folderNode);
  EXPECT_EQ(gFetches[0].first, 101);
  EXPECT_EQ(gFetches[0].last, 120);
  for (const MessageLine& l : lines) EXPECT_EQ(l.key, 0xffffffffu);
  EXPECT_EQ(view->KeyAt(100), CachelessView::kFetchingRow);
  EXPECT_EQ(view->KeyAt(119), CachelessView::kFetchingRow);
  EXPECT_EQ(view->KeyAt(120), CachelessView::kUnknownRow);
  // Asked again while the fetch runs: nothing more is fetched.
  ASSERT_EQ(view->GetMessageLines(100, 20, lines.data(), &filled), 0u);
  EXPECT_EQ(gFetches.size(), 1u);

  // A header that arrives takes its row; the rest of the window stays
  // waiting until the fetch ends, then counts as unknown again.
  NeoMessageHdr* h = db_->HeaderForKey(K(0));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(view->SetHdrAt(h, 100), 0u);
  h->release();
  CachelessView::FetchEnded(view, 101, 120);
  EXPECT_EQ(view->KeyAt(100), K(0));
  EXPECT_EQ(view->KeyAt(101), CachelessView::kUnknownRow);
  ASSERT_EQ(view->GetMessageLines(100, 1, lines.data(), &filled), 0u);
  EXPECT_EQ(lines[0].key, K(0));
  EXPECT_NE(std::string(lines[0].subject), "");

  // Scrolling up: the row below known, the one above not, gives the ten
  // sequence numbers ending at the row; a few rows asked give eleven.
  gFetches.clear();
  ASSERT_EQ(view->GetMessageLines(99, 1, lines.data(), &filled), 0u);
  ASSERT_EQ(gFetches.size(), 1u);
  EXPECT_EQ(gFetches[0].first, 91);
  EXPECT_EQ(gFetches[0].last, 100);
  ASSERT_EQ(view->GetMessageLines(3000, 3, lines.data(), &filled), 0u);
  ASSERT_EQ(gFetches.size(), 2u);
  EXPECT_EQ(gFetches[1].first, 3001);
  EXPECT_EQ(gFetches[1].last, 3011);
  // At the end the window stops at the last message; past it is no row.
  ASSERT_EQ(view->GetMessageLines(4995, 5, lines.data(), &filled), 0u);
  EXPECT_EQ(gFetches.back().last, 5000);
  EXPECT_EQ(view->GetMessageLines(4999, 2, lines.data(), &filled), MsgErrKeyNotFound);
  // A fetch that could not be queued leaves nothing waiting.
  MSG_SetCachelessFetch(nullptr);
  ASSERT_EQ(view->GetMessageLines(2000, 20, lines.data(), &filled), 0u);
  EXPECT_EQ(view->KeyAt(2000), CachelessView::kUnknownRow);
  // A new header comes at the end.
  h = db_->HeaderForKey(K(1));
  ASSERT_EQ(view->AddHdr(h), 0u);
  h->release();
  EXPECT_EQ(view->Size(), 5001);
  EXPECT_EQ(view->KeyAt(5000), K(1));
  // A view already closed is told nothing.
  view->Close();
  CachelessView::FetchEnded(view, 1, 10);
  // Without an IMAP folder there is no cacheless view.
  db_->SetFolder(nullptr);
  EXPECT_EQ(MessageDBView::OpenViewForDB(db_, 7, &opened, true), MsgErrNotSupported);
  EXPECT_EQ(opened, nullptr);
}

}  // namespace
