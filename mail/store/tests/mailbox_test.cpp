// Mailbox files: the parser on small fixtures, the writer's framing and
// status lines, and the in-place status rewrite of local summaries.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgflags.h"
#include "mail/store/msglines.h"
#include "mail/store/msgregistry.h"
#include "mail/store/threadhdr.h"
#include "objdb/neoapp.h"

namespace {

class MailboxEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
  }
};
[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new MailboxEnv);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string Message(const std::string& headers, const std::string& body) {
  return "From - Mon Jan  2 10:00:00 2006\n" + headers + "\n" + body;
}

// Parses the mailbox into a new summary beside it.
MailDB* Parse(const std::string& mbox) {
  MailDB* db = nullptr;
  MsgError r = MailDB::OpenSummary(mbox.c_str(), true, &db, false);
  EXPECT_EQ(r, MsgErrSummaryCreated);
  if (!db) return nullptr;
  ParseMailboxState parser(mbox.c_str());
  parser.SetSummary(db);
  EXPECT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
  int step;
  while ((step = parser.ParseMoreFolder()) == kMsgParseContinue) {
  }
  EXPECT_EQ(step, kMsgParseDone);
  parser.CloseFolder();
  return db;
}

class MailboxTest : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"mbox"};
  std::string mbox = tmp / "Inbox";
};

TEST_F(MailboxTest, ParsesHeadersIntoRecords) {
  std::string first = Message(
      "From: Ann <ann@x.org>\nTo: bob@y.org\nTo: carl@z.org\nSubject : Re: Lunch\nMessage-ID: <one@x>\n"
      "X-Vellumo-Status: e000\nx-priority: 2 (High)\n",
      "body line\n");
  first.append(1234 - first.size() - 1, 'x');
  first += "\n";
  ASSERT_EQ(first.size(), 1234u);
  std::string second =
      Message("From: b@y\nSubject: Two\nStatus: RO\nMessage-ID: <two@x>\nX-Vellumo-Status: 8001\n", "hi\n");
  std::string third = Message("From: c@z\nSubject: Gone\nX-Vellumo-Status: 0009\n", "bye\n");
  std::string fourth = Message("From: d@z\nSubject: Old\nStatus: O\n", "no id\n");
  WriteFile(mbox, first + second + third + fourth);

  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  auto* one = db->GetMailHdrForKey(0);
  auto* two = db->GetMailHdrForKey(1234);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->ByteLength(), second.size());
  EXPECT_TRUE(two->FlagBits() & msgflag::kRead);
  EXPECT_EQ(two->GetPriority(), 4);
  EXPECT_EQ(two->StatusOffset(), second.find("X-Vellumo-Status"));
  two->release();
  // The first message has key 0; the kit gives such records an id of their
  // own, so it is found through the message-id.
  if (!one) one = static_cast<MailMessageHdr*>(db->HeaderForMessageId("<one@x>"));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->ByteLength(), 1234u);
  char buf[200];
  one->SubjectText(buf, sizeof buf, false, db->Database());
  EXPECT_STREQ(buf, "Lunch");
  EXPECT_TRUE(one->FlagBits() & msgflag::kHasRe);
  EXPECT_EQ(one->GetPriority(), 5);  // x-priority wins over the status bits
  char* recipients = one->RecipientsText(db->Database());
  EXPECT_STREQ(recipients, "<bob@y.org>, <carl@z.org>");
  free(recipients);
  EXPECT_EQ(one->LineCount(), 2u);
  one->release();

  // 0009 is expunged: no record, its bytes counted.
  EXPECT_EQ(db->GetFolderInfoRecord()->ExpungedBytes(), third.size());
  EXPECT_EQ(db->GetFolderInfoRecord()->MessageCount(), 3);
  const uint32_t fourthKey = static_cast<uint32_t>(first.size() + second.size() + third.size());
  auto* four = db->GetMailHdrForKey(fourthKey);
  ASSERT_NE(four, nullptr);
  EXPECT_FALSE(four->FlagBits() & msgflag::kRead);
  four->MessageIdText(buf, sizeof buf, db->Database());
  EXPECT_EQ(std::string(buf).substr(0, 4), "md5:");
  EXPECT_EQ(strlen(buf), 36u);
  EXPECT_EQ(four->GetPriority(), 4);  // none given: stored 1, read as 4
  four->release();
  db->Close(true);

  // The stamped summary opens valid; appending without a stamp makes it stale.
  MailDB* again = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(mbox.c_str(), false, &again, false), 0u);
  again->Close(true);
  FILE* f = fopen(mbox.c_str(), "ab");
  fputs(Message("Subject: late\n", "x\n").c_str(), f);
  fclose(f);
  struct stat st;
  stat(mbox.c_str(), &st);
  EXPECT_EQ(MailDB::OpenSummary(mbox.c_str(), false, &again, false), MsgErrSummaryOutOfDate);
  EXPECT_EQ(again, nullptr);
}

// A header block that never ends (a download whose server keeps sending
// header lines) is kept for parsing up to its bound; the message after it in
// a mailbox is parsed as ever.
TEST_F(MailboxTest, AHeaderBlockWithoutEndIsKeptWithinItsBound) {
  ParseMailMessageState parser;
  const std::string envelope = "From - Mon Jan  2 10:00:00 2006\n";
  parser.StartNewEnvelope(envelope.data(), static_cast<int32_t>(envelope.size()));
  const std::string line = "X-Junk: " + std::string(100, 'j') + "\n";
  for (int i = 0; i < 30000; ++i) EXPECT_EQ(parser.ParseFolderLine(line.data(), static_cast<int32_t>(line.size())), 0);
  EXPECT_LE(parser.HeaderBlock().size(), kMaxHeaderBlock);
  EXPECT_GT(parser.HeaderBlock().size(), kMaxHeaderBlock - line.size());

  std::string junk;
  for (int i = 0; i < 30000; ++i) junk += line;
  WriteFile(mbox, Message("Subject: first\n" + junk, "body\n") + Message("Subject: second\n", "hi\n"));
  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetFolderInfoRecord()->MessageCount(), 2);
  auto* second = db->GetMailHdrForKey(static_cast<uint32_t>(Message("Subject: first\n" + junk, "body\n").size()));
  ASSERT_NE(second, nullptr);
  char buf[200];
  second->SubjectText(buf, sizeof buf, false, db->Database());
  EXPECT_STREQ(buf, "second");
  second->release();
  db->Close(true);
}

// References headers are folded as any other header: each reference on a
// continuation line still names the message it answers.
TEST_F(MailboxTest, FoldedReferencesThreadUnderTheMessageAnswered) {
  WriteFile(
      mbox,
      Message("Subject: Plan\nMessage-ID: <root@x>\n", "b\n") +
          Message("Subject: Re: Plan\nMessage-ID: <a@x>\nReferences: <root@x>\n", "b\n") +
          Message("Subject: Re: Plan\nMessage-ID: <b@x>\nReferences: <root@x>\n <a@x>\n", "b\n") +
          Message("Subject: Re: Plan\r\nMessage-ID: <c@x>\r\nReferences: <root@x>\r\n\t<a@x>\r\n\t<b@x>\r\n", "b\n"));
  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  std::vector<int> levels;
  for (const char* id : {"<root@x>", "<a@x>", "<b@x>", "<c@x>"}) {
    NeoMessageHdr* h = db->HeaderForMessageId(id);
    ASSERT_NE(h, nullptr) << id;
    levels.push_back(h->Level());
    h->release();
  }
  EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 3}));
  NeoMessageHdr* c = db->HeaderForMessageId("<c@x>");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ReferenceCount(), 3);
  c->release();
  db->Close(true);
}

TEST_F(MailboxTest, PriorityFromSevenIsOne) {
  WriteFile(mbox, Message("Subject: p\nX-Vellumo-Status: e000\n", "b\n"));
  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  ASSERT_EQ(keys.Count(), 1u);
  auto* h = db->GetMailHdrForKey(keys.Item(0));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->MailboxStatus() >> 13, 1);
  h->release();
  db->Close(true);
}

// Encoded words are decoded into the first word's charset and unfolded,
// after the "Re:" prefixes came off; a first word in a charset we do not
// know leaves the subject as it came.
TEST_F(MailboxTest, EncodedSubjects) {
  struct Case {
    const char* header;
    const char* stored;
    bool hasRe;
  };
  const Case cases[] = {
      {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Caf\xE9 au lait", false},
      {"Re: =?UTF-8?B?w6l0w6k=?= time", "\xC3\xA9t\xC3\xA9 time", true},
      {"=?iso-8859-1?q?one?=\n =?iso-8859-1?q?two?=", "onetwo", false},
      {"=?x-no-such-set?Q?a=41?=", "=?x-no-such-set?Q?a=41?=", false},
      {"Plain words", "Plain words", false},
  };
  std::string file;
  for (const Case& c : cases) file += Message(std::string("Subject: ") + c.header + "\n", "b\n");
  WriteFile(mbox, file);
  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  ASSERT_EQ(keys.Count(), std::size(cases));
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    SCOPED_TRACE(cases[i].header);
    auto* h = db->GetMailHdrForKey(keys.Item(i));
    ASSERT_NE(h, nullptr);
    char buf[200];
    h->SubjectText(buf, sizeof buf, false, db->Database());
    EXPECT_STREQ(buf, cases[i].stored);
    EXPECT_EQ((h->FlagBits() & msgflag::kHasRe) != 0, cases[i].hasRe);
    h->release();
  }
  db->Close(true);
}

// A folder rewritten under another name and moved over the old one takes
// its summary along; a summary of the target that is open follows the file.
TEST_F(MailboxTest, ReplaceSummaryFileFollowsTheFolder) {
  const std::string rewritten = tmp / "Inbox.tmp";
  WriteFile(rewritten, Message("Subject: a\n", "1\n") + Message("Subject: b\n", "2\n"));
  MailDB* fresh = Parse(rewritten);
  ASSERT_NE(fresh, nullptr);
  fresh->Close(true);
  WriteFile(mbox, Message("Subject: old\n", "0\n"));
  MailDB* open = Parse(mbox);
  ASSERT_NE(open, nullptr);
  XPUint32Array keys;
  open->ListAllKeys(&keys);
  ASSERT_EQ(keys.Count(), 1u);

  ASSERT_EQ(MessageDB::ReplaceSummaryFile(rewritten.c_str(), mbox.c_str()), 0u);
  EXPECT_NE(access((tmp / ".Inbox.tmp.summary").c_str(), F_OK), 0);
  keys.Clear();
  open->ListAllKeys(&keys);
  EXPECT_EQ(keys.Count(), 2u);
  open->Close(true);

  // Nothing to move: a failure, and the target's summary stays.
  EXPECT_EQ(MessageDB::ReplaceSummaryFile(rewritten.c_str(), mbox.c_str()), MsgErrFailure);
  EXPECT_EQ(access((tmp / ".Inbox.summary").c_str(), F_OK), 0);
}

TEST_F(MailboxTest, NotAMailFileAsks) {
  WriteFile(mbox, "short\n");
  ParseMailboxState quiet(mbox.c_str());
  quiet.SetQuiet(true);
  ASSERT_EQ(quiet.BeginOpenFolder(), kMsgParseContinue);
  EXPECT_EQ(quiet.ParseMoreFolder(), kMsgParseDone);
  EXPECT_FALSE(quiet.LooksLikeMailbox());
  quiet.CloseFolder();
  ParseMailboxState missing((tmp / "nothere").c_str());
  EXPECT_EQ(missing.BeginOpenFolder(), kMsgErrFolderNotFound);
}

TEST_F(MailboxTest, WriterFramesAndStatusLines) {
  std::string out = tmp / "Sent";
  FILE* f = fopen(out.c_str(), "wb");
  ParseOutgoingMessage writer;
  writer.SetOutFile(f);
  const char* envelope = MSG_EnvelopeFromLineAt(0);
  writer.StartNewEnvelope(envelope, static_cast<int32_t>(strlen(envelope)));
  std::string data = "Subject: hi\nFrom: a@b\n\nFrom here on\nlast line without end";
  ASSERT_EQ(writer.ParseBlock(data.data(), static_cast<int32_t>(data.size())), 0);
  ASSERT_EQ(writer.FlushLastLine(), 0);
  writer.FinishMessage();
  fclose(f);
  std::string written = ReadFile(out);
  std::string expected = std::string(envelope) +
                         "Subject: hi\nFrom: a@b\nX-Vellumo-Status: 0000\nX-Vellumo-Status2: 00000000\n\n"
                         ">From here on\nlast line without end\n";
  EXPECT_EQ(written, expected);
  EXPECT_EQ(writer.Position(), written.size());

  // A message that carries its status lines keeps them as the only ones;
  // with dropping on, incoming ones give way to the writer's own.
  for (bool drop : {false, true}) {
    FILE* g = fopen(out.c_str(), "wb");
    ParseOutgoingMessage w;
    w.SetOutFile(g);
    w.SetDropIncomingStatus(drop);
    w.StartNewEnvelope(envelope, static_cast<int32_t>(strlen(envelope)));
    std::string msg = "Subject: s\nX-Vellumo-Status: 0001\nX-Vellumo-Status2: 00000000\n\nbody\n";
    w.ParseBlock(msg.data(), static_cast<int32_t>(msg.size()));
    w.FinishMessage();
    fclose(g);
    std::string text = ReadFile(out);
    size_t firstAt = text.find("X-Vellumo-Status:");
    EXPECT_EQ(text.find("X-Vellumo-Status:", firstAt + 1), std::string::npos) << drop;
    EXPECT_NE(text.find("X-Vellumo-Status2: 00000000\n\nbody\n"), std::string::npos) << drop;
    EXPECT_EQ(w.Position(), text.size()) << drop;
  }
}

TEST_F(MailboxTest, StatusRewriteInPlace) {
  std::string one =
      Message("Subject: a\nMessage-ID: <a@x>\nX-Vellumo-Status: 0800\nX-Vellumo-Status2: 00000000\n", "a\n");
  std::string two = Message("Subject: b\nMessage-ID: <b@x>\n", "b\n");  // no status line
  WriteFile(mbox, two + one);
  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  const std::string before = ReadFile(mbox);
  const MessageKey keyA = static_cast<MessageKey>(two.size());
  const MessageKey keyB = db->KeyForMessageId("<b@x>");  // at offset 0: an id of the kit's
  ASSERT_EQ(db->MarkRead(keyA, true, nullptr), 0u);
  ASSERT_EQ(db->MarkRead(keyB, true, nullptr), 0u);
  std::string after = ReadFile(mbox);
  ASSERT_EQ(after.size(), before.size());
  size_t at = after.find("X-Vellumo-Status: ");
  // Read set, 0x0800 kept from the file, the stored "none given" priority 1.
  EXPECT_EQ(after.substr(at, 23), "X-Vellumo-Status: 2801\n");
  EXPECT_EQ(after.substr(at + 23), before.substr(at + 23));
  auto* b = db->GetMailHdrForKey(keyB);
  EXPECT_TRUE(b->FlagBits() & msgflag::kRead);  // changed in the summary only
  b->release();
  db->Close(true);
  MailDB* again = nullptr;
  EXPECT_EQ(MailDB::OpenSummary(mbox.c_str(), false, &again, false), 0u);  // still valid
  if (again) again->Close(true);
}

}  // namespace

#include "prefs/prefapi.h"

namespace {

TEST_F(MailboxTest, PythonMailboxFile) {
  const std::string fixture = std::string(CV_SOURCE_DIR) + "/mail/store/tests/data/python.mbox";
  const std::string text = ReadFile(fixture);
  ASSERT_FALSE(text.empty());
  WriteFile(mbox, text);
  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetFolderInfoRecord()->MessageCount(), 5);
  EXPECT_EQ(db->GetFolderInfoRecord()->UnreadCount(), 4);
  // Every message joined the first one's thread through References.
  NeoThreadMessageHdr* t = db->ThreadForMessageId("<py0@example.org>");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MessageCount(), 5);
  t->release();
  const size_t second = text.find("\nFrom s1@") + 1;
  MailMessageHdr* h = db->GetMailHdrForKey(static_cast<MessageKey>(second));
  ASSERT_NE(h, nullptr);
  char buf[100];
  h->MessageIdText(buf, sizeof buf, db->Database());
  EXPECT_STREQ(buf, "py1@example.org");
  EXPECT_EQ(h->ByteLength(), text.find("\nFrom s2@") + 1 - second);
  EXPECT_EQ(h->Date(), 1136196060u);
  h->release();
  db->Close(true);
}

TEST_F(MailboxTest, SizeLimitForDownload) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_WriteBool("mail.limit_message_size", true);
  PREF_WriteInt("mail.max_size", 50);
  std::string big = Message("Subject: big\nMessage-ID: <big@x>\n", "");
  big += std::string(51200 - big.size() - 1, 'b') + "\n";
  std::string small = Message("Subject: small\nMessage-ID: <small@x>\n", "");
  small += std::string(51199 - small.size() - 1, 's') + "\n";
  WriteFile(mbox, small + big);
  MailDB* db = Parse(mbox);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  ASSERT_EQ(db->ListKeysToDownload(&keys), 0u);
  ASSERT_EQ(keys.Count(), 1u);  // only the one a byte below the bound
  EXPECT_EQ(keys.Item(0), db->KeyForMessageId("<small@x>"));
  db->Close(true);
  PREF_Cleanup();
}

}  // namespace

namespace {

// A destination whose file is cut inside its last line gets the message
// after a line end, so that a summary built again still finds it.
TEST_F(MailboxTest, NewMailMovedOutOfTheInbox) {
  for (const char* lastLine : {"old\n", "the line is cu"}) {
    SCOPED_TRACE(lastLine);
    const std::string first = Message("Subject: stays\nMessage-ID: <s@x>\n", "one\n");
    const std::string second = Message("Subject: goes\nMessage-ID: <g@x>\n", "two\n");
    WriteFile(mbox, first + second);
    std::remove((tmp / ".Inbox.summary").c_str());
    const std::string dest = tmp / "Filed";
    const std::string old = Message("Subject: old\nMessage-ID: <o@x>\n", lastLine);
    const std::string lineEnd = old.back() == '\n' ? "" : "\n";
    const auto key = static_cast<MessageKey>(old.size() + lineEnd.size());
    WriteFile(dest, old);
    std::remove((tmp / ".Filed.summary").c_str());
    MailDB* destDb = Parse(dest);
    ASSERT_NE(destDb, nullptr);
    destDb->Close(true);

    MailDB* db = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(mbox.c_str(), true, &db, false), MsgErrSummaryCreated);
    ParseNewMailState incoming(mbox.c_str());
    incoming.SetSummary(db);
    ASSERT_EQ(incoming.BeginOpenFolder(), kMsgParseContinue);
    while (incoming.ParseMoreFolder() == kMsgParseContinue) {
    }
    EXPECT_TRUE(db->HasNewMessages());  // arrivals are new

    // A destination that cannot be written leaves both files as they were.
    MailMessageHdr* goes = db->GetMailHdrForKey(static_cast<MessageKey>(first.size()));
    ASSERT_NE(goes, nullptr);
    EXPECT_EQ(incoming.MoveIncorporatedMessage(goes, db, tmp.path().c_str()), kMsgErrWritingMailFile);
    EXPECT_EQ(ReadFile(mbox), first + second);

    ASSERT_EQ(incoming.MoveIncorporatedMessage(goes, db, dest.c_str()), 0);
    goes->release();
    EXPECT_EQ(ReadFile(mbox), first);  // cut back to the moved message's key
    EXPECT_EQ(ReadFile(dest), old + lineEnd + second);
    incoming.CloseFolder();
    db->Close(true);
    ASSERT_EQ(MailDB::OpenSummary(dest.c_str(), false, &destDb, false), 0u);
    EXPECT_TRUE(destDb->ContainsKey(key));
    EXPECT_EQ(destDb->FirstNewKey(), key);
    destDb->Close(true);
    std::remove((tmp / ".Filed.summary").c_str());
    destDb = Parse(dest);
    ASSERT_NE(destDb, nullptr);
    EXPECT_EQ(destDb->GetFolderInfoRecord()->MessageCount(), 2);
    EXPECT_TRUE(destDb->ContainsKey(key));
    destDb->Close(true);
  }
}

// New mail into an empty Inbox: the first message sits at offset 0, so
// its record takes the id the database gives it; every arrival, the first
// too, stays in the new-mail set under the key the summary lists it by, and
// a list told of the arrivals hears keys it can look up.
TEST_F(MailboxTest, EveryArrivalInAnEmptyInboxIsNew) {
  struct Heard : ChangeListener {
    std::vector<MessageKey> added;
    void KeyChanged(MessageKey key, uint32_t flags, ChangeListener*) override {
      if (flags & msgflag::kJustAdded) added.push_back(key);
    }
  } heard;
  WriteFile(mbox, Message("Subject: one\nMessage-ID: <1@x>\n", "one\n") +
                      Message("Subject: two\nMessage-ID: <2@x>\n", "two\n") +
                      Message("Subject: three\nMessage-ID: <3@x>\n", "three\n"));
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(mbox.c_str(), true, &db, false), MsgErrSummaryCreated);
  db->Subscribe(&heard);
  ParseNewMailState incoming(mbox.c_str());
  incoming.SetSummary(db);
  incoming.SetNotify(true);
  ASSERT_EQ(incoming.BeginOpenFolder(), kMsgParseContinue);
  while (incoming.ParseMoreFolder() == kMsgParseContinue) {
  }
  incoming.CloseFolder();
  db->Unsubscribe(&heard);

  XPUint32Array keys;
  ASSERT_EQ(db->ListAllKeys(&keys), 0u);
  ASSERT_EQ(keys.Count(), 3u);
  std::vector<MessageKey> listed(keys.Data(), keys.Data() + keys.Count());
  std::sort(heard.added.begin(), heard.added.end());
  EXPECT_EQ(heard.added, listed);
  auto allNew = [&](MailDB* summary) {
    for (MessageKey key : listed) {
      MessageLine line{};
      EXPECT_EQ(summary->GetMessageLine(key, &line), 0u) << key;
      EXPECT_TRUE(line.flags & 0x10000) << "key " << key << " lost its new mark";
    }
  };
  allNew(db);
  // The set is stored with the summary and read back at its next opening.
  ASSERT_EQ(db->Commit(false), 0u);
  db->Close(true);
  ASSERT_EQ(MailDB::OpenSummary(mbox.c_str(), false, &db, false), 0u);
  allNew(db);
  db->Close(true);
}

}  // namespace

#include <signal.h>
#include <sys/wait.h>

#include <random>

namespace {

// Filter moves killed at random moments: every message stays whole in the
// Inbox or in the destination.
TEST_F(MailboxTest, NewMailMovesSurviveKills) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 16; ++round) {
    cvtest::TempDir dir("movekill");
    const std::string inbox = dir / "Inbox", dest = dir / "Filed";
    std::vector<std::string> messages;
    std::string text;
    for (int i = 0; i < 30; ++i) {
      messages.push_back(Message("Subject: k" + std::to_string(i) + "\nMessage-ID: <k" + std::to_string(i) + "@x>\n",
                                 std::string(2000 + 53 * i, static_cast<char>('a' + i % 26)) + "\n"));
      text += messages.back();
    }
    WriteFile(inbox, text);
    WriteFile(dest, "");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      MailDB* db = nullptr;
      MailDB::OpenSummary(inbox.c_str(), true, &db, false);
      ParseNewMailState incoming(inbox.c_str());
      incoming.SetSummary(db);
      incoming.BeginOpenFolder();
      while (incoming.ParseMoreFolder() == kMsgParseContinue) {
      }
      size_t at = text.size();
      for (int i = 29; i >= 0; --i) {
        at -= messages[static_cast<size_t>(i)].size();
        MailMessageHdr* h = db->GetMailHdrForKey(static_cast<MessageKey>(at));
        if (!h) break;
        incoming.MoveIncorporatedMessage(h, db, dest.c_str());
        h->release();
      }
      _exit(0);
    }
    usleep(static_cast<useconds_t>(15000 + rng() % 60000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string in = ReadFile(inbox), out = ReadFile(dest);
    for (const std::string& m : messages)
      EXPECT_TRUE(in.find(m) != std::string::npos || out.find(m) != std::string::npos) << round;
    RecordProperty("inbox" + std::to_string(round), static_cast<int>(in.size()));
    // The Inbox is always a run of whole messages from its start.
    EXPECT_EQ(text.compare(0, in.size(), in), 0) << round;
  }
}

// A status rewrite changes four hex digits in place: killed at any moment,
// the folder holds every message as it was but for those digits, and the
// summary opens as valid or as out of date, and then rebuilds whole.
TEST_F(MailboxTest, StatusRewritesSurviveKills) {
  auto digitsOut = [](std::string t) {
    for (size_t at = t.find("X-Vellumo-Status: "); at != std::string::npos; at = t.find("X-Vellumo-Status: ", at + 1))
      t.replace(at + 18, 4, "....");
    return t;
  };
  std::mt19937 rng(815);
  int rewritten = 0;
  for (int round = 0; round < 12; ++round) {
    cvtest::TempDir dir("statuskill");
    const std::string inbox = dir / "Inbox";
    std::string text;
    for (int i = 0; i < 40; ++i)
      text += Message("Subject: s" + std::to_string(i) + "\nMessage-ID: <s" + std::to_string(i) +
                          "@x>\nX-Vellumo-Status: 0000\nX-Vellumo-Status2: 00000000\n",
                      std::string(500 + 31 * i, static_cast<char>('a' + i % 26)) + "\n");
    WriteFile(inbox, text);
    MailDB* db = Parse(inbox);
    ASSERT_NE(db, nullptr);
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    db->Close(true);
    ASSERT_EQ(keys.Count(), 40u);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      MailDB* open = nullptr;
      MailDB::OpenSummary(inbox.c_str(), false, &open, false);
      if (!open) _exit(1);
      for (int pass = 0;; ++pass)
        for (uint32_t i = 0; i < keys.Count(); ++i) {
          open->MarkRead(keys.Item(i), pass % 2 == 0, nullptr);
          if (i % 7 == 0) open->Commit(false);
        }
    }
    usleep(static_cast<useconds_t>(20000 + rng() % 80000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string after = ReadFile(inbox);
    rewritten += after != text;
    EXPECT_EQ(digitsOut(after), digitsOut(text)) << round;
    MailDB* again = nullptr;
    MsgError r = MailDB::OpenSummary(inbox.c_str(), false, &again, false);
    EXPECT_TRUE(r == 0 || r == MsgErrSummaryOutOfDate) << std::hex << r;
    if (again) again->Close(false);
    if (r != 0) {
      remove((dir / ".Inbox.summary").c_str());
      again = Parse(inbox);
      ASSERT_NE(again, nullptr);
      XPUint32Array rebuilt;
      again->ListAllKeys(&rebuilt);
      EXPECT_EQ(rebuilt.Count(), 40u) << round;
      again->Close(true);
    }
  }
  EXPECT_GT(rewritten, 0);  // the kills came while rewriting
}

// A first open killed at any moment (while its commits, which wait longer
// the more headers came, are far apart): the next open finds no summary,
// one out of date, or a valid one that holds every message; a rebuild then
// holds every message.
TEST_F(MailboxTest, FirstOpenSurvivesKills) {
  std::mt19937 rng(2718);
  constexpr uint32_t kCount = 3000;
  std::string text;
  for (uint32_t i = 0; i < kCount; ++i)
    text += Message("Subject: f" + std::to_string(i) + "\nMessage-ID: <f" + std::to_string(i) + "@x>\nReferences: <f" +
                        std::to_string(i / 10 * 10) + "@x>\n",
                    std::string(100 + i % 300, static_cast<char>('a' + i % 26)) + "\n");
  int valid = 0, rebuilt = 0;
  for (int round = 0; round < 10; ++round) {
    cvtest::TempDir dir("firstkill");
    const std::string inbox = dir / "Inbox";
    WriteFile(inbox, text);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      MailDB* db = nullptr;
      MailDB::OpenSummary(inbox.c_str(), true, &db, false);
      if (!db) _exit(1);
      ParseMailboxState parser(inbox.c_str());
      parser.SetSummary(db);
      parser.BeginOpenFolder();
      if (write(ready[1], "r", 1) != 1) _exit(1);
      while (parser.ParseMoreFolder() == kMsgParseContinue) {
      }
      parser.CloseFolder();
      db->Close(true);
      _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // Rounds spread their kills from the parse's start to past its end; the
    // first kills at once, while the parse has surely not ended.
    if (round) usleep(static_cast<useconds_t>(rng() % 150000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    MailDB* again = nullptr;
    MsgError r = MailDB::OpenSummary(inbox.c_str(), false, &again, false);
    if (r == 0) {
      ASSERT_NE(again, nullptr);
      XPUint32Array keys;
      again->ListAllKeys(&keys);
      EXPECT_EQ(keys.Count(), kCount) << round;
      again->Close(false);
      ++valid;
      continue;
    }
    if (again) again->Close(false);
    remove((dir / ".Inbox.summary").c_str());
    again = Parse(inbox);
    ASSERT_NE(again, nullptr);
    XPUint32Array keys;
    again->ListAllKeys(&keys);
    EXPECT_EQ(keys.Count(), kCount) << round;
    again->Close(true);
    ++rebuilt;
  }
  RecordProperty("valid", valid);
  EXPECT_GT(rebuilt, 0);  // some kills came while parsing
}

}  // namespace
