// The part hooks of shown IMAP messages: when a record gets them (once, for
// a valid IMAP address, with the load's parts-on-demand state), the address
// a message reference turns into, the parts the message pane hears of, and
// a real fetch shown in a window against dovecot.
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imaploadharness.h"
#include "mail/protocols/tests/imapmaildouble.h"
#include "tests/support/dovecot_fixture.h"

#include <cstdlib>
#include <string>

#include "mail/protocols/imap/imaphooks.h"
#include "mail/protocols/imap/imapload.h"
#include "mime/mimeobj.h"
#include "net/netmessages.h"
#include "net/netstream.h"
#include "net/neturl.h"

namespace {

using namespace imaptest;
using ImapHooks = ImapLoadTest;

TEST_F(ImapHooks, OnlyAValidImapAddressGetsTheHooksAndOnlyOnce) {
  struct Case {
    const char* address;
    int result;
  };
  const Case cases[] = {
      {"IMAP://h?fetch>UID>/INBOX>12", 0},
      {"IMAP://h?nonsense>UID>/INBOX>12", -1},
      {"IMAP://h?fetch>UID>/IN%0D%0ABOX>12", -1},
  };
  for (const Case& c : cases) {
    ImapTestEntry t(c.address, -1);
    EXPECT_EQ(IMAP_InstallPartHooks(&t.entry), c.result) << c.address;
    MimeViewOptions* o = IMAP_PartHooksOf(t.entry.record);
    if (c.result < 0) {
      EXPECT_EQ(o, nullptr) << c.address;
      continue;
    }
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->link_closure, &t.entry);
    EXPECT_NE(o->message_id_link, nullptr);
    EXPECT_NE(o->part_notice, nullptr);
    // No load of this entry runs: nothing comes on demand.
    EXPECT_EQ(o->parts_on_demand, 0);
    EXPECT_EQ(o->header_mode, 0);
    EXPECT_EQ(IMAP_InstallPartHooks(&t.entry), -1) << "a second install keeps the first";
    EXPECT_EQ(IMAP_PartHooksOf(t.entry.record), o);
    // The replay of a cached copy ends: the hooks go with it.
    IMAP_CachedMessageReplayed(&t.entry);
    EXPECT_EQ(IMAP_PartHooksOf(t.entry.record), nullptr);
  }
}

TEST_F(ImapHooks, ACachedReplayPreparesTheSameHooksAndANewLoadOfTheRecordReplacesStaleOnes) {
  ImapTestEntry t("IMAP://h?fetch>UID>/INBOX>12", -1);
  EXPECT_EQ(IMAP_PrepareCachedMessage(&t.entry), 0);
  EXPECT_EQ(IMAP_PrepareCachedMessage(&t.entry), -1);
  // The same record loaded again through another entry: the first entry's
  // options would call back into an entry that is gone.
  ConnectionEntry again = t.entry;
  EXPECT_EQ(IMAP_InstallPartHooks(&again), 0);
  ASSERT_NE(IMAP_PartHooksOf(t.entry.record), nullptr);
  EXPECT_EQ(IMAP_PartHooksOf(t.entry.record)->link_closure, &again);
  MimeViewOptions* taken = IMAP_TakePartHooks(t.entry.record);
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(IMAP_PartHooksOf(t.entry.record), nullptr);
  free(taken);
}

TEST_F(ImapHooks, AReferenceBecomesTheFoldersAddressWithTheKnownKey) {
  mail.referenceKeys["abc@example.com"] = 77;
  ImapTestEntry t("IMAP://h?fetch>UID>/INBOX>12", -1);
  ASSERT_EQ(IMAP_InstallPartHooks(&t.entry), 0);
  MimeViewOptions* o = IMAP_PartHooksOf(t.entry.record);
  struct Case {
    const char* reference;
    const char* address;  // null: no link
  };
  const Case cases[] = {
      {"<abc@example.com>", "IMAP://h?fetch>UID>/INBOX>77"},
      {"abc@example.com", "IMAP://h?fetch>UID>/INBOX>77"},
      {"<abc@example.com", "IMAP://h?fetch>UID>/INBOX>77"},
      // One bracket of each side only.
      {"<<abc@example.com>>", nullptr},
      {"<other@example.com>", nullptr},
  };
  for (const Case& c : cases) {
    char* address = o->message_id_link(c.reference, o->link_closure, nullptr);
    if (c.address) EXPECT_STREQ(address, c.address) << c.reference;
    else EXPECT_EQ(address, nullptr) << c.reference;
    free(address);
  }
  // An address without ">" names no id the key could replace.
  ImapTestEntry bare("IMAP://h?fetch", -1);
  EXPECT_EQ(IMAP_PartAddressForReference("<abc@example.com>", &bare.entry), nullptr);
  IMAP_DropPartHooks(t.entry.record);
}

TEST_F(ImapHooks, TheLoadsPaneOrElseTheWindowsHearsOfThePartsWhenItIsAMessagePane) {
  ImapTestEntry t("IMAP://h?fetch>UID>/INBOX>12", -1);
  ASSERT_EQ(IMAP_InstallPartHooks(&t.entry), 0);
  MimeViewOptions* o = IMAP_PartHooksOf(t.entry.record);
  auto* part = reinterpret_cast<MimeObject*>(0x50);
  void* message = mail.messagePane;
  void* thread = reinterpret_cast<void*>(0x70);
  struct Case {
    void* recordPane;
    void* windowPane;
    bool told;
  };
  const Case cases[] = {
      {message, thread, true},
      {thread, message, false},
      {nullptr, message, true},
      {nullptr, thread, false},
  };
  for (const Case& c : cases) {
    t.entry.record->mailData = c.recordPane;
    mail.windowPane = c.windowPane;
    mail.paneParts.clear();
    o->part_notice(part, o->link_closure);
    if (!c.told) {
      EXPECT_TRUE(mail.paneParts.empty());
      continue;
    }
    ASSERT_EQ(mail.paneParts.size(), 1u);
    EXPECT_EQ(mail.paneParts[0].first, message);
    EXPECT_EQ(mail.paneParts[0].second, part);
  }
  t.entry.record->mailData = nullptr;
  IMAP_DropPartHooks(t.entry.record);
}

// The converter a window's fetch gets: it records the hooks its record
// carries when it is built.
struct SeenHooks {
  int opened = 0;
  bool hooked = false;
  void* closure = nullptr;
  int partsOnDemand = -1;
};
SeenHooks& Seen() {
  static SeenHooks s;
  return s;
}
NetStream* RecordingConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context) {
  ++Seen().opened;
  if (MimeViewOptions* o = IMAP_PartHooksOf(record)) {
    Seen().hooked = true;
    Seen().closure = o->link_closure;
    Seen().partsOnDemand = o->parts_on_demand;
  }
  return CollectingConverter(format, closure, record, context);
}

TEST_F(ImapHooks, AFetchShownInAWindowHooksItsRecordUntilTheLoadEnds) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  std::string message = "From: a@example.com\r\nSubject: hooks\r\n\r\nbody\r\n";
  ASSERT_TRUE(server.Save("INBOX", message)) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  NET_AddContentConverter("message/rfc822", FO_PRESENT, nullptr, RecordingConverter);
  Seen() = SeenHooks{};

  Load l("IMAP://" + host + "?fetch>UID>.INBOX>1");
  l.t.entry.format = FO_PRESENT;
  ASSERT_TRUE(RunAll({&l})) << server.Log();
  NET_RemoveContentConverter("message/rfc822", FO_PRESENT);
  EXPECT_EQ(l.e()->status, 0) << server.Log();
  EXPECT_EQ(Seen().opened, 1);
  EXPECT_TRUE(Seen().hooked);
  EXPECT_EQ(Seen().closure, l.e());
  // A whole message, not a shell.
  EXPECT_EQ(Seen().partsOnDemand, 0);
  EXPECT_EQ(Sink().bytes, "From: a@example.com\nSubject: hooks\n\nbody\n");
  EXPECT_EQ(IMAP_PartHooksOf(l.t.entry.record), nullptr);
}

}  // namespace
