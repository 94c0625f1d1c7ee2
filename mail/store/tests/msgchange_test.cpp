// Flag conversions, listener broadcasts and zero-filled objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/store/msgchange.h"
#include "mail/store/msgflags.h"
#include "objdb/neodatabase.h"

namespace {

// A row with interface value 0 is checked in one direction only, because stored bits that map to
// nothing cannot be rebuilt from 0.
TEST(MsgFlags, Conversions) {
  struct Case {
    uint32_t stored, iface;
  } cases[] = {
      {0x2c00, 0x40018},        {0x1, 0x1},
      {0x4000, 0x400000},       {0x8000, 0x800000},
      {0x40000, 0x1000000},     {0x100000, 0x400},
      {0x10000000, 0x10000000}, {0x18 | 0x10000 | 0x20000, 0},  // listing and arrival bits are not carried
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MSG_StoredToMessageFlags(c.stored), c.iface) << std::hex << c.stored;
    if (c.iface) {
      EXPECT_EQ(MSG_MessageToStoredFlags(c.iface), c.stored) << std::hex << c.iface;
    }
  }
  // The second argument lands in the top three bits: 5 shifted left by 13 is 0xa000. The remaining
  // 0x13 comes from the stored flags, where 0x1 and 0x2 keep their places and 0x800 becomes 0x10.
  EXPECT_EQ(MSG_MailboxStatusWord(0x1 | 0x2 | 0x800, 5), 0xa013);
  EXPECT_EQ(MSG_MailboxStatusWord(0x400 | 0x100000, 0), 0x408);
}

struct Recorder : ChangeListener {
  std::string name;
  std::vector<std::string>* log;
  ChangeAnnouncer* leaveOnClose = nullptr;
  CNeoDatabase* makeCurrent = nullptr;
  Recorder(const char* n, std::vector<std::string>* l) : name(n), log(l) {}
  void RowsChanged(int32_t first, int32_t count, int32_t kind, ChangeListener*) override {
    log->push_back(name + ":rows " + std::to_string(first) + "," + std::to_string(count) + "," + std::to_string(kind));
  }
  void KeyChanged(MessageKey key, uint32_t flags, ChangeListener* instigator) override {
    log->push_back(name + ":key " + std::to_string(key) + "," + std::to_string(flags) + (instigator ? ",i" : ""));
    // This runs on every key notice, also with the default null, so a notice may change the
    // current database while the broadcast is still going on.
    NeoMakeDatabaseCurrent(makeCurrent);
  }
  void AnnouncerClosing(ChangeAnnouncer* a) override {
    log->push_back(name + ":closing");
    // Unsubscribing here changes the announcer's list from inside its own closing broadcast.
    if (leaveOnClose) leaveOnClose->Unsubscribe(this);
    (void)a;
  }
};

TEST(ChangeAnnouncer, BroadcastsInOrder) {
  std::vector<std::string> log;
  ChangeAnnouncer a;
  Recorder one("1", &log), two("2", &log), three("3", &log);
  a.Subscribe(&one);
  a.Subscribe(&two);
  a.Subscribe(&two);  // twice: called twice
  // The result is the number of calls made, so the double entry counts twice, and the negative
  // count reaches the listeners unchanged.
  EXPECT_EQ(a.NotifyRowsChanged(3, -2, 1, nullptr), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"1:rows 3,-2,1", "2:rows 3,-2,1", "2:rows 3,-2,1"}));
  // One call removes one entry: of the entries 1, 2, 2 two are left.
  EXPECT_TRUE(a.Unsubscribe(&two));
  EXPECT_FALSE(a.Unsubscribe(&three));
  EXPECT_EQ(a.Count(), 2);

  // Listeners that leave while the announcer closes do not hide the others.
  log.clear();
  a.Subscribe(&three);
  one.leaveOnClose = two.leaveOnClose = three.leaveOnClose = &a;
  a.NotifyAnnouncerClosing(nullptr);
  // Closing runs from the last subscriber to the first, unlike the row notice above.
  EXPECT_EQ(log, (std::vector<std::string>{"3:closing", "2:closing", "1:closing"}));
  EXPECT_EQ(a.Count(), 0);
}

TEST(ChangeAnnouncer, KeyNoticeRestoresTheCurrentDatabase) {
  std::vector<std::string> log;
  ChangeAnnouncer a;
  Recorder one("1", &log);
  CNeoDatabase other;
  one.makeCurrent = &other;
  a.Subscribe(&one);
  CNeoDatabase* before = NeoCurrentDatabase();
  a.NotifyKeyChanged(1234, 0x20001, &one);
  EXPECT_EQ(NeoCurrentDatabase(), before);
  EXPECT_EQ(log, (std::vector<std::string>{"1:key 1234,131073,i"}));
}

// The empty constructor initializes nothing, so the zeros the test reads must come from how
// MSG_ZapIt allocates.
struct Zapped : MSG_ZapIt {
  int32_t a;
  void* b;
  char c[16];
  Zapped() {}  // leaves the fields as allocated
};

TEST(MsgZapIt, StartsZeroFilled) {
  for (int i = 0; i < 4; ++i) {
    auto* z = new Zapped;
    EXPECT_EQ(z->a, 0);
    EXPECT_EQ(z->b, nullptr);
    for (char ch : z->c) EXPECT_EQ(ch, 0);
    // Dirties the memory before it is freed; a later round that gets the same block back would
    // show the 7 if it were not cleared again.
    z->a = 7;
    delete z;
  }
}

}  // namespace
