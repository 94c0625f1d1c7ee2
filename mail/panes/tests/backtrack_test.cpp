// The back/forward history of a pane, with the message lookup doubled so
// that a deleted message can be skipped.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "mail/panes/msghist.h"

namespace {

class History : public BacktrackManager {
 public:
  History() : BacktrackManager(nullptr) {}
  std::set<std::pair<MSG_FolderInfo*, MessageKey>> gone;

  // "folder:key ..." with a "*" before the current entry.
  std::string Text() const {
    std::string out;
    for (int32_t k = 0; k < EntryCount(); ++k) {
      if (!out.empty()) out += ' ';
      if (k == CurrentIndex()) out += '*';
      out += Name(EntryFolder(k)) + std::to_string(EntryKey(k));
    }
    return out;
  }
  static std::string Name(MSG_FolderInfo* f) { return f == nullptr ? "?" : std::string(1, Tag(f)); }
  static char Tag(MSG_FolderInfo* f);

 protected:
  bool MessageExists(MSG_FolderInfo* folder, MessageKey key) override { return !gone.count({folder, key}); }
};

// Stand-in folders: only their addresses are used.
char folderBytes[2][16];
MSG_FolderInfo* const kInbox = reinterpret_cast<MSG_FolderInfo*>(&folderBytes[0]);
MSG_FolderInfo* const kSent = reinterpret_cast<MSG_FolderInfo*>(&folderBytes[1]);
char History::Tag(MSG_FolderInfo* f) { return f == kInbox ? 'i' : 's'; }

TEST(Backtrack, BackThenShowInsertsAfterTheCurrentEntry) {
  History h;
  EXPECT_FALSE(h.CanGoBack());
  for (MessageKey k : {1u, 2u, 3u}) ASSERT_EQ(h.AddEntry(kInbox, k), 0);  // A B C
  EXPECT_TRUE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());
  MSG_FolderInfo* other = nullptr;
  EXPECT_EQ(h.GoBack(&other), 2u);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(h.GetNavigationState(), 1);
  h.AddEntry(kInbox, 9);  // not recorded while the step is shown
  h.SetNavigationState(0);
  h.AddEntry(kInbox, 4);  // D
  EXPECT_EQ(h.Text(), "i1 i2 *i4 i3");
  // Showing a neighbour again adds nothing.
  h.AddEntry(kInbox, 2);
  h.AddEntry(kInbox, 3);
  EXPECT_EQ(h.Text(), "i1 i2 *i4 i3");
  EXPECT_EQ(h.CurrentKey(), 3u);
}

TEST(Backtrack, StepsSkipGoneMessagesAndReportOtherFolders) {
  History h;
  h.AddEntry(kInbox, 1);
  h.AddEntry(kSent, 7);
  h.AddEntry(kInbox, 2);
  h.AddEntry(kInbox, 3);
  h.gone.insert({kInbox, 2});
  MSG_FolderInfo* other = nullptr;
  EXPECT_EQ(h.GoBack(&other), 7u);
  EXPECT_EQ(other, kSent);
  h.SetNavigationState(0);
  other = nullptr;
  EXPECT_EQ(h.GoForward(&other), 3u);  // 2 is gone
  EXPECT_EQ(other, kInbox);
  EXPECT_EQ(h.GetNavigationState(), 2);
  // Past the end: the last entry examined, the index beyond the list.
  h.gone.insert({kInbox, 3});
  EXPECT_EQ(h.GoForward(&other), kMsgKeyNone);
  h.gone.clear();
  EXPECT_EQ(h.GoBack(&other), 2u);
}

TEST(Backtrack, NoneKeysAndRemovedFolders) {
  History h;
  h.AddEntry(kInbox, kMsgKeyNone);
  h.AddEntry(kSent, 5);
  EXPECT_FALSE(h.CanGoBack());
  h.AddEntry(kInbox, 6);
  h.RemoveFolder(kInbox);
  EXPECT_EQ(h.Text(), "s5");
  EXPECT_EQ(h.CurrentIndex(), -1);
  EXPECT_EQ(h.CurrentFolder(), nullptr);
  EXPECT_TRUE(h.CanGoForward());
  MSG_FolderInfo* other = nullptr;
  EXPECT_EQ(h.GoForward(&other), 5u);
  EXPECT_EQ(other, kSent);
  h.Clear();
  EXPECT_EQ(h.EntryCount(), 0);
  EXPECT_EQ(h.GoBack(&other), kMsgKeyNone);
}

}  // namespace
