// Summary databases on real files: opening, the folder-information record,
// golden record bytes, threading, marking, deletion and the status rewrite.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/store/folderinfo.h"
#include "mail/store/hashstring.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msglines.h"
#include "mail/store/msgregistry.h"
#include "mail/store/threadhdr.h"
#include "objdb/neoapp.h"
#include "objdb/neodatabase.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neometaclass.h"
#include "objdb/neopersist.h"

namespace {

// GoogleTest runs this SetUp once, before the first test of the run. The application object is
// made first and the stored classes are registered after it, and every test below counts on both
// having happened.
class SummaryEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
};
// Registration happens while static variables are initialised, so no custom main is needed.
// GoogleTest takes ownership of the environment and deletes it, so nothing here may delete it. The
// pointer is kept just to have an initialiser to run.
[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new SummaryEnv);

// Reads in binary mode so that no byte is translated and offsets match the file. A file that
// cannot be opened gives an empty string, which then fails the searches made on it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the big-endian form of a 32-bit value, the byte order of the record fields checked below.
// The shifts run 24, 16, 8, 0, so 1234 (0x4D2) becomes the bytes 00 00 04 D2.
std::string BE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}
// The braces choose the initializer-list constructor, giving a string of exactly two characters,
// high byte first: 0x55 becomes 00 55.
std::string BE16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A base summary that writes version 12, so that it opens what MailDB makes.
struct Summary12 : MessageDB {
  uint16_t SummaryVersion() const override { return 12; }
  // The tests downcast what HeaderForKey returns to MailMessageHdr with static_cast, which is
  // valid only if the headers really are of that class.
  int32_t HeaderClassId() const override { return MailMessageHdr::kClassID; }
};

// Records each notice in arrival order, so a test can count notices as well as inspect their
// flags. It lives on the test's stack and must be unsubscribed before it goes out of scope.
struct Listener : ChangeListener {
  std::vector<std::pair<MessageKey, uint32_t>> keys;
  void KeyChanged(MessageKey key, uint32_t flags, ChangeListener*) override { keys.emplace_back(key, flags); }
};

// GoogleTest builds a new fixture for each test, so each has its own directory and summary path
// and none sees another's file. The tmp member must stay declared before path, which is
// initialised from it.
class SummaryTest : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"summary"};
  std::string path = tmp / ".Inbox.summary";

  // EXPECT is used because ASSERT cannot appear in a function that returns a value; a failed open
  // is reported and the pointer is still returned. Callers finish with Close and do not delete the
  // summary, whereas summaries whose OpenFile failed are deleted directly.
  Summary12* OpenNew() {
    auto* db = new Summary12;
    EXPECT_EQ(db->Open(path.c_str(), true), 0u);
    return db;
  }

  // Builds a header that is not yet in the summary, though its texts are stored through the
  // database, which must therefore be open. Callers hand the result to AddHeader and do not
  // release it; a test that goes on using the header adds a reference of its own first.
  MailMessageHdr* Header(MessageDB* db, uint32_t key, const char* subject, const char* msgid, const char* refs,
                         uint32_t date, uint32_t flags = 0) {
    auto* h = new MailMessageHdr;
    h->AssignKey(key);
    // MSG_StripRe moves this copy of the pointer past the prefix, so "Re: Plan" is stored as
    // "Plan" and the prefix survives only as kHasRe. The flag has to be merged in before SetFlags
    // below.
    const char* s = subject;
    if (MSG_StripRe(&s, nullptr)) flags |= msgflag::kHasRe;
    h->SetSubject(s, db->Database());
    h->SetAuthor("Ann <ann@x.org>", db->Database());
    h->SetMessageId(msgid, db->Database());
    if (refs) h->SetReferences(refs, db->Database());
    h->SetDate(date);
    h->SetFlags(flags);
    return h;
  }

  // (key, level) of the thread's members in order.
  std::vector<std::pair<uint32_t, int>> Members(MessageDB* db, MessageKey anyKey) {
    // An empty result means that no thread holds the key. A member key without a header is listed
    // with level -99, a value no test expects, so a dangling member shows up as a mismatch instead
    // of a crash.
    std::vector<std::pair<uint32_t, int>> out;
    NeoThreadMessageHdr* t = db->ThreadForKey(anyKey);
    if (!t) return out;
    for (NeoID k : t->MemberKeys()) {
      NeoMessageHdr* h = db->HeaderForKey(k);
      out.emplace_back(k, h ? h->Level() : -99);
      if (h) h->release();
    }
    t->release();
    return out;
  }
};

// Every stored class a summary file may hold comes back as its own class:
// the registry knows each id with its name and parent.
TEST(SummaryClasses, EveryStoredClassIsRegisteredWithItsNameAndParent) {
  // Parents refer to other rows of the table: 30 and 32 derive from 28, 33 from 31, and the four
  // string kinds 42, 43, 44 and 46 from 41.
  const struct {
    int32_t id;
    const char* name;
    int32_t parent;
  } classes[] = {
      {47, "NeoOfflineMsgBodyChunk", 1},
      {34, "NeoOfflineImapOperation", 1},
      {2, "CNeoBlob", 1},
      {11, "CNeoIDList", 0},
      {28, "NeoMessageHdr", 1},
      {29, "NeoThreadMessageHdr", 1},
      {30, "NeoMailmessageHdr", 28},
      {32, "NeoNewsmessageHdr", 28},
      {31, "NeoFolderInfo", 1},
      {33, "NeoNewsFolderInfo", 31},
      {41, "HashString", 1},
      {42, "SubjectString", 41},
      {43, "AddressString", 41},
      {44, "MessageIDString", 41},
      {46, "DestinationMailboxString", 41},
  };
  for (const auto& c : classes) {
    // The checks on meta and made are ASSERTs because both pointers are dereferenced right after
    // them.
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(c.id);
    ASSERT_NE(meta, nullptr) << c.name;
    EXPECT_STREQ(meta->name(), c.name);
    EXPECT_EQ(meta->parentID(0), c.parent) << c.name;
    // factory() returns a function and the second pair of parentheses calls it. Comparing the new
    // object's own class number catches a factory that builds the parent class instead.
    CNeoPersist* made = meta->factory()();
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(made->classNumber(), c.id) << c.name;
    made->release();
  }
}

TEST_F(SummaryTest, OpenCreateAndVersion) {
  // With creation not allowed, a missing file is reported as such and no database stays attached.
  // Nothing was opened, so the object is deleted instead of closed.
  auto* missing = new Summary12;
  EXPECT_EQ(missing->OpenFile(path.c_str(), false), MsgErrSummaryMissing);
  EXPECT_EQ(missing->Database(), nullptr);
  delete missing;

  Summary12* db = OpenNew();
  ASSERT_NE(db->GetFolderInfoRecord(), nullptr);
  EXPECT_EQ(db->GetFolderInfoRecord()->getID(), 1u);
  EXPECT_EQ(db->GetFolderInfoRecord()->Version(), 12);
  EXPECT_FALSE(db->Database()->hasChanges());  // committed at creation
  db->Open(path.c_str(), false);               // a second reference
  // Opens are counted on the object, so the two opens need two closes, and the first Close merely
  // brings the count from 2 down to 1.
  EXPECT_EQ(db->OpenCount(), 2);
  db->Close(true);
  EXPECT_EQ(db->OpenCount(), 1);
  db->Close(true);

  // Version 0 summaries (the base kind) find version 12 out of date.
  auto* base = new MessageDB;
  EXPECT_EQ(base->OpenFile(path.c_str(), false), MsgErrSummaryOutOfDate);
  EXPECT_EQ(base->Database(), nullptr);
  delete base;

  // A file that is not a database at all.
  std::string junk = tmp / "junk";
  // Text in place of a database gives the same error as a wrong version, so a caller handles both
  // cases alike.
  FILE* f = fopen(junk.c_str(), "wb");
  fputs("From nobody\n", f);
  fclose(f);
  auto* j = new Summary12;
  EXPECT_EQ(j->OpenFile(junk.c_str(), false), MsgErrSummaryOutOfDate);
  delete j;
}

// A summary written in an early format opens with the later fields at their
// defaults, and what is written back afterwards is in the current format.
TEST_F(SummaryTest, EarlyFormatOpensAndIsWrittenBackCurrent) {
  {
    // The file is built through the database class directly, because a summary object would write
    // the current format.
    auto* db = new CVellumoDatabase();
    db->setFileName(path.c_str());
    NeoMakeDatabaseCurrent(db);
    db->createFile();
    ASSERT_EQ(db->open(O_RDWR), 0);
    // The kit writes the current format only; the early one is forced here.
    db->setAppFormatNumber(2000003);
    db->fileStream()->setOutputFormat(NeoKitFormat(1024, 2000003));
    auto* info = new NeoFolderInfo();
    info->setID(1);
    info->SetVersion(12);
    info->SetFlags(0x4);
    // The values differ from the defaults on purpose. Charset 7, delimiter '/' and validity 99
    // must read back as 0, '^' and 0xffffffff, which proves that they were not stored.
    info->SetCharset(7);  // none of these is in the early layout
    info->SetDelimiter('/');
    info->SetUidValidity(99);
    db->insertObject(info);
    auto* h = new MailMessageHdr;
    h->AssignKey(500);
    h->SetSubject("Early", db);
    h->SetLineCount(9);
    h->SetStatusOffset(12);
    db->insertObject(h);
    ASSERT_EQ(db->commit(false, 1, nullptr), 0);
    // The test still holds its own references after insertObject and gives them up before the
    // database is closed and deleted. All of that must be done before a summary opens the same
    // path.
    info->release();
    h->release();
    db->close(false);
    delete db;
  }
  // The format number is the first four bytes of the file: 2000003 is 0x1E8483, stored as 00 1E 84
  // 83. If this fails, the rest of the test would not be reading an early file at all.
  ASSERT_EQ(ReadFile(path).substr(0, 4), BE32(2000003));
  auto* db = new Summary12;
  ASSERT_EQ(db->Open(path.c_str(), false), 0u);
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  EXPECT_EQ(info->Flags(), 0x4u);
  EXPECT_EQ(info->Charset(), 0);
  EXPECT_EQ(info->Delimiter(), '^');
  EXPECT_EQ(info->UidValidity(), 0xffffffffu);
  auto* h = static_cast<MailMessageHdr*>(db->HeaderForKey(500));
  ASSERT_NE(h, nullptr);
  // The line count of 9 was lost, while the status offset of 12 belongs to the early layout and
  // survives.
  EXPECT_EQ(h->LineCount(), 0u);
  EXPECT_EQ(h->StatusOffset(), 12);
  char buf[40];
  h->SubjectText(buf, sizeof buf, false, db->Database());
  EXPECT_STREQ(buf, "Early");
  h->SetLineCount(4);
  // The change is noted on the record so that Close(true) below has something to write; that write
  // is what moves the file to the current format.
  h->noteChange(kNeoChanged);
  h->release();
  info->SetCharset(7);
  info->noteChange(kNeoChanged);
  db->Close(true);

  EXPECT_EQ(ReadFile(path).substr(0, 4), BE32(kSummaryFormatCurrent));
  db = new Summary12;
  ASSERT_EQ(db->Open(path.c_str(), false), 0u);
  EXPECT_EQ(db->GetFolderInfoRecord()->Charset(), 7);
  // The flags were not touched after the early file was read, so this shows that the rewrite
  // carries old values over along with the new ones.
  EXPECT_EQ(db->GetFolderInfoRecord()->Flags(), 0x4u);
  h = static_cast<MailMessageHdr*>(db->HeaderForKey(500));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->LineCount(), 4u);
  EXPECT_EQ(h->StatusOffset(), 12);
  h->release();
  db->Close(false);
}

TEST_F(SummaryTest, GoldenHeaderRecord) {
  Summary12* db = OpenNew();
  MailMessageHdr* h = Header(db, 1234, "Hello", "<a@b>", "<r1@x> <r2@y>", 0x5f000000, 0x1 | 0x800);
  h->SetPriority(5);
  h->SetMessageSize(777);
  h->SetStatusOffset(0x55);
  h->SetLineCount(9);
  h->AddRecipients("Bob <bob@y.org>, carl@z.org", true, db->Database());
  h->PutByteLength(777);
  // AddHeader takes over the caller's reference. This extra one keeps the header usable for the id
  // checks after the commit and is given back by the release below.
  h->addRef();
  ASSERT_EQ(db->AddHeader(h, nullptr, false), 0u);
  ASSERT_EQ(db->Commit(false), 0u);
  const int32_t subject = h->SubjectId(), author = h->AuthorId(), msgid = h->MessageIdId();
  // A string's id is the hash of its text, so equal texts share one record. The message id is
  // hashed without its angle brackets: "a@b", not "<a@b>".
  EXPECT_EQ(static_cast<uint32_t>(subject), HashString::HashOf("Hello"));
  EXPECT_EQ(static_cast<uint32_t>(msgid), HashString::HashOf("a@b"));
  // Neither reference is known to the new summary, so the header starts a thread, which takes the
  // header's key as its id.
  EXPECT_EQ(h->ThreadId(), 1234u);
  h->release();
  db->Close(true);

  // The fields after the persistent base, in their order and widths; blob
  // marks are found from the file by their lengths.
  std::string file = ReadFile(path);
  // Three consecutive ids are distinctive enough to locate the record without knowing its file
  // position.
  std::string head =
      BE32(static_cast<uint32_t>(subject)) + BE32(static_cast<uint32_t>(author)) + BE32(static_cast<uint32_t>(msgid));
  size_t at = file.find(head);
  ASSERT_NE(at, std::string::npos);
  // Offsets in rec: the three ids fill 0 to 11, the references blob has its mark at 12 and its
  // length at 16, and the fixed fields begin at 20.
  std::string rec = file.substr(at, 12 + 8 + 21 + 1 + 4 + 2 + 8 + 8 + 4 + 8 + 4);
  EXPECT_EQ(rec.substr(16, 4), BE32(8));  // two references: 8 bytes of ids
  // These fields take 28 bytes, so they end at offset 48. The recipients' mark follows at 48 and
  // their length at 52, the empty cc pair at 56 and the line count at 64. A field added or widened
  // before any of these shifts all later offsets.
  std::string tail = BE32(1234) + BE32(1234) + BE32(0x5f000000) + BE32(777) + BE32(0x801) + std::string(1, '\0') +
                     std::string(1, '\5') + BE32(777) + BE16(0x55);
  EXPECT_EQ(rec.substr(20, tail.size()), tail);
  EXPECT_EQ(rec.substr(20 + tail.size() + 4, 4), BE32(8));            // two recipients
  EXPECT_EQ(rec.substr(20 + tail.size() + 8, 8), BE32(0) + BE32(0));  // no cc
  EXPECT_EQ(rec.substr(20 + tail.size() + 16, 4), BE32(9));           // line count
  // The id arrays are little-endian inside their blobs.
  uint32_t r1 = HashString::HashOf("r1@x");
  std::string le{static_cast<char>(r1), static_cast<char>(r1 >> 8), static_cast<char>(r1 >> 16),
                 static_cast<char>(r1 >> 24)};
  EXPECT_NE(file.find(le), std::string::npos);

  // And read back.
  auto* again = new Summary12;
  ASSERT_EQ(again->Open(path.c_str(), false), 0u);
  auto* back = static_cast<MailMessageHdr*>(again->HeaderForKey(1234));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->FlagBits(), 0x801u);
  EXPECT_EQ(back->GetPriority(), 5);
  EXPECT_EQ(back->StatusOffset(), 0x55);
  EXPECT_EQ(back->LineCount(), 9u);
  EXPECT_EQ(back->ReferenceCount(), 2);
  char* recipients = back->RecipientsText(again->Database());
  EXPECT_STREQ(recipients, "Bob <bob@y.org>, <carl@z.org>");
  // RecipientsText returns a heap buffer that the caller must release with free, not delete.
  free(recipients);
  FullMessageLine line;
  back->FillFullLine(&line, again->Database());
  EXPECT_STREQ(line.subject, "Hello");
  EXPECT_STREQ(line.author, "Ann");
  EXPECT_STREQ(line.messageId, "a@b");
  EXPECT_STREQ(line.references, "r1@x r2@y");
  // The line uses its own flag values: a header stored with 0x801 gives 0x11 here.
  EXPECT_EQ(line.flags, 0x11u);
  char subject2[40];
  back->SubjectText(subject2, sizeof subject2, true, again->Database());
  // With true as the third argument the prefix is put back in front of the stored "Hello".
  EXPECT_STREQ(subject2, "Re: Hello");
  back->release();
  EXPECT_EQ(again->GetFolderInfoRecord()->MessageCount(), 1);
  // The header already had 0x1, the read flag, when it was added, so it counts as a message but
  // not as unread.
  EXPECT_EQ(again->GetFolderInfoRecord()->UnreadCount(), 0);
  again->Close(true);
}

TEST_F(SummaryTest, OverviewLine) {
  Summary12* db = OpenNew();
  auto* h = new NeoMessageHdr;
  // The fields are separated by tabs. The parser takes a writable buffer, so the lines are char
  // arrays and the second parser below gets a fresh copy.
  char line[] = "123\tRe: Re: Hello\tAnn <a@x>\tMon, 2 Jan 2006 10:00:00 GMT\t<m@x>\t<p1@x> <p2@x>\t4567\t89";
  ASSERT_TRUE(h->InitFromXOverLine(line, db->Database()));
  EXPECT_EQ(h->Key(), 123u);
  EXPECT_EQ(h->ByteLength(), 89u);
  // Both prefixes are stripped, yet they leave a single flag, so the number of "Re:" is not kept.
  EXPECT_TRUE(h->FlagBits() & msgflag::kHasRe);
  EXPECT_EQ(h->ReferenceCount(), 2);
  char buf[64];
  h->SubjectText(buf, sizeof buf, false, db->Database());
  EXPECT_STREQ(buf, "Hello");
  h->MessageIdText(buf, sizeof buf, db->Database());
  EXPECT_STREQ(buf, "m@x");
  // 1136160000 is midnight UTC on 2 January 2006, and ten hours add 36000 seconds.
  EXPECT_EQ(h->Date(), 1136196000u);
  h->release();

  // A line may end early. Fields that are absent leave zero values and the line is still accepted.
  auto* two = new NeoMessageHdr;
  char shortLine[] = "7\tOnly";
  ASSERT_TRUE(two->InitFromXOverLine(shortLine, db->Database()));
  EXPECT_EQ(two->Date(), 0u);
  EXPECT_EQ(two->AuthorId(), 0);
  two->release();
  // Article number 0 is refused, and the subject id still being 0 shows that the refusal comes
  // before any text is stored.
  auto* bad = new NeoMessageHdr;
  char zero[] = "0\tNo";
  EXPECT_FALSE(bad->InitFromXOverLine(zero, db->Database()));
  EXPECT_EQ(bad->SubjectId(), 0);
  bad->release();

  // The news search reads the same line without a record.
  FullMessageLine full{};
  full.flags = msgflag::kHasRe;
  char again[] = "123\tRe: Re: Hello\tAnn <a@x>\tMon, 2 Jan 2006 10:00:00 GMT\t<m@x>\t<p1@x> <p2@x>\t4567\t89";
  ASSERT_TRUE(FullMessageLine::FromXOverLine(again, &full));
  EXPECT_EQ(full.key, 123u);
  EXPECT_STREQ(full.subject, "Hello");
  // Unlike FillFullLine, this parser keeps the author's address, and the references below keep
  // their angle brackets.
  EXPECT_STREQ(full.author, "Ann <a@x>");
  EXPECT_STREQ(full.messageId, "m@x");
  EXPECT_STREQ(full.references, "<p1@x> <p2@x>");
  EXPECT_EQ(full.date, 1136196000u);
  EXPECT_EQ(full.size, 89u);
  EXPECT_TRUE(full.flags & msgflag::kHasRe);
  // The structure still holds the previous line's values here, so this call must clear the flag,
  // the size and the references, not just fill in what the short line has.
  char plain[] = "9\tNo prefix";
  ASSERT_TRUE(FullMessageLine::FromXOverLine(plain, &full));
  EXPECT_FALSE(full.flags & msgflag::kHasRe);
  EXPECT_EQ(full.size, 0u);
  EXPECT_STREQ(full.references, "");
  char none[] = "0\tx";
  EXPECT_FALSE(FullMessageLine::FromXOverLine(none, &full));

  char token[81];
  // The return value points past the reference just read and is what the next call takes. An empty
  // token is the sign to stop.
  const char* rest = NeoMessageHdr::NextReference("<a@b> <> <c@d>", token);
  EXPECT_STREQ(token, "a@b");
  NeoMessageHdr::NextReference(rest, token);
  EXPECT_STREQ(token, "");  // the empty pair ends the text
  db->Close(false);
}

TEST_F(SummaryTest, Threading) {
  Summary12* db = OpenNew();
  // Returns whether the message started a new thread. That comes from AddHeader through fresh,
  // which begins as false so that a failed add also reads as no new thread.
  auto add = [&](uint32_t key, const char* subject, const char* id, const char* refs, uint32_t date) {
    bool fresh = false;
    EXPECT_EQ(db->AddHeader(Header(db, key, subject, id, refs, date), &fresh, true), 0u) << key;
    return fresh;
  };
  EXPECT_TRUE(add(100, "Plan", "<root@x>", nullptr, 10));
  EXPECT_FALSE(add(200, "Re: Plan", "<b@x>", "<root@x>", 30));
  EXPECT_FALSE(add(300, "Re: Plan", "<a@x>", "<root@x>", 20));         // earlier than b: before it
  EXPECT_FALSE(add(400, "Re: Plan", "<a1@x>", "<root@x> <a@x>", 25));  // under a
  // Replies to one parent are ordered by date, so 300 (date 20) precedes 200 (date 30). 400 names
  // both root and a, and goes below the last of them, at level 2 directly after 300.
  EXPECT_EQ(Members(db, 100), (std::vector<std::pair<uint32_t, int>>{{100, 0}, {300, 1}, {400, 2}, {200, 1}}));
  NeoThreadMessageHdr* t = db->ThreadForKey(400);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MessageCount(), 4);
  // The headers were added without a read flag, so all four count as unread.
  EXPECT_EQ(t->UnreadCount(), 4);
  EXPECT_TRUE(t->Flags() & 0x8);
  t->release();

  // By subject only with a Re: prefix; without it, a thread of its own.
  EXPECT_FALSE(add(500, "Re: Plan", "<c@x>", "<unknown@x>", 40));
  // The reference is unknown, so the stripped subject finds the thread and the message becomes a
  // direct reply to its root, at level 1.
  EXPECT_EQ(Members(db, 500).back(), (std::pair<uint32_t, int>{500, 1}));
  EXPECT_TRUE(add(600, "Plan", "<d@x>", nullptr, 50));

  // A parent arriving after its reply goes before it and takes its level.
  EXPECT_TRUE(add(700, "Other", "<o@x>", nullptr, 1));
  // The parent named here has not arrived yet, so 900 joins 700 by subject at level 1 for the time
  // being.
  EXPECT_FALSE(add(900, "Re: Other", "<late-reply@x>", "<mid@x>", 3));
  // Once 800 arrives and proves to be that parent, it takes level 1 at 900's place and pushes 900
  // down to level 2.
  EXPECT_FALSE(add(800, "Re: Other", "<mid@x>", nullptr, 2));
  EXPECT_EQ(Members(db, 700), (std::vector<std::pair<uint32_t, int>>{{700, 0}, {800, 1}, {900, 2}}));

  // Removing the root lifts its first reply to the root.
  t = db->ThreadForKey(100);
  // The levels move with the promoted reply: 300 goes from 1 to 0 and its own reply 400 from 2 to
  // 1, while 200 and 500 stay at 1 as replies to the new root.
  t->RemoveChild(100);
  t->release();
  EXPECT_EQ(Members(db, 300), (std::vector<std::pair<uint32_t, int>>{{300, 0}, {400, 1}, {200, 1}, {500, 1}}));
  db->Close(true);
}

TEST_F(SummaryTest, MarkingAndNotices) {
  Summary12* db = OpenNew();
  Listener l;
  db->Subscribe(&l);
  for (uint32_t k : {10u, 20u})
    db->AddHeader(Header(db, k, "S", k == 10 ? "<x@1>" : "<x@2>", nullptr, k), nullptr, true);
  ASSERT_EQ(l.keys.size(), 2u);
  // Comparing the masked value with the whole constant requires all its bits, which a plain truth
  // test would not if it had more than one.
  EXPECT_EQ(l.keys[0].second & msgflag::kJustAdded, msgflag::kJustAdded);
  EXPECT_EQ(db->GetFolderInfoRecord()->UnreadCount(), 2);
  l.keys.clear();
  // The unread count follows real changes of state. Marking 10 read twice lowers it once, from 2
  // to 1, and marking it unread brings it back to 2.
  EXPECT_EQ(db->MarkRead(10, true, nullptr), 0u);
  EXPECT_EQ(db->MarkRead(10, true, nullptr), 0u);  // no change, no notice
  EXPECT_EQ(l.keys.size(), 1u);
  EXPECT_EQ(db->GetFolderInfoRecord()->UnreadCount(), 1);
  EXPECT_EQ(db->MarkRead(10, false, nullptr), 0u);
  EXPECT_EQ(db->GetFolderInfoRecord()->UnreadCount(), 2);
  EXPECT_EQ(db->MarkRead(999, true, nullptr), MsgErrKeyNotFound);

  EXPECT_EQ(db->SetReceiptSent(20, true, nullptr), 0u);
  bool sent = false;
  EXPECT_EQ(db->IsReceiptSent(20, &sent), 0u);
  EXPECT_TRUE(sent);
  // A null result pointer gives the same error as an unknown key, even though header 20 exists.
  EXPECT_EQ(db->IsReceiptSent(20, nullptr), MsgErrKeyNotFound);
  NeoMessageHdr* h = db->HeaderForKey(20);
  // Recording the receipt also sets kChanged on the header.
  EXPECT_TRUE(h->FlagBits() & msgflag::kChanged);
  h->release();
  db->Unsubscribe(&l);
  db->Close(true);
}

TEST_F(SummaryTest, DeletionAndKeys) {
  Summary12* db = OpenNew();
  for (uint32_t k : {10u, 20u, 30u}) {
    // The message ids differ and the subject has no "Re:", so each header gets a thread of its
    // own.
    std::string id = "<d" + std::to_string(k) + "@x>";
    db->AddHeader(Header(db, k, "Del", id.c_str(), nullptr, k), nullptr, false);
  }
  XPUint32Array keys;
  keys.Append(10);
  keys.Append(15);  // no header
  keys.Append(30);
  // Deletion goes through the list in order and stops at the first key without a header. 10 is
  // gone, 15 fails and 30 is not reached, which leaves 20 and 30.
  EXPECT_EQ(db->DeleteMessages(keys, nullptr), MsgErrKeyNotFound);
  EXPECT_FALSE(db->Database()->hasChanges());  // committed after the stop
  EXPECT_FALSE(db->ContainsKey(10));
  EXPECT_TRUE(db->ContainsKey(30));
  EXPECT_EQ(db->GetFolderInfoRecord()->MessageCount(), 2);
  XPUint32Array all;
  db->ListAllKeys(&all);
  ASSERT_EQ(all.Count(), 2u);
  EXPECT_EQ(all.Item(0), 20u);
  EXPECT_EQ(db->HighestKey(), 30u);

  // Keys without a real key yet count down from -128.
  EXPECT_EQ(db->FreeNegativeKey(), static_cast<MessageKey>(-128));
  // Keys are unsigned, so the negative values are cast; -128 is stored as 0xFFFFFF80. With -128
  // and -129 taken, the next free key is -130.
  for (int32_t k : {-128, -129})
    db->AddHeader(Header(db, static_cast<uint32_t>(k), "N", nullptr, nullptr, 1), nullptr, false);
  EXPECT_EQ(db->FreeNegativeKey(), static_cast<MessageKey>(-130));
  db->Close(true);
}

TEST_F(SummaryTest, AutoCommitEvery200) {
  Summary12* db = OpenNew();
  struct stat st;
  // A failed stat gives -1, so a missing file cannot be taken for an empty one.
  auto fileSize = [&] { return stat(path.c_str(), &st) == 0 ? st.st_size : -1; };
  const off_t initial = fileSize();
  // The keys run from 10 to 2000 in steps of 10, so 5000 is still unused for the add that triggers
  // the commit.
  for (uint32_t k = 1; k <= 200; ++k) {
    std::string id = "<n" + std::to_string(k) + "@x>";
    db->AddHeader(Header(db, k * 10, "Bulk", id.c_str(), nullptr, k), nullptr, false);
  }
  EXPECT_TRUE(db->Database()->hasChanges());
  EXPECT_EQ(fileSize(), initial);  // nothing written yet
  db->AddHeader(Header(db, 5000, "Bulk", "<n201@x>", nullptr, 1), nullptr, false);
  // The 201st add committed the first 200 before it was threaded.
  EXPECT_GT(fileSize(), initial);
  db->Close(true);
}

}  // namespace

namespace {

TEST_F(SummaryTest, GoldenThreadStringAndFolderRecords) {
  Summary12* db = OpenNew();
  db->AddHeader(Header(db, 4321, "Hello", "<g@x>", nullptr, 7), nullptr, false);
  ASSERT_EQ(db->Commit(false), 0u);
  db->Close(true);
  const std::string file = ReadFile(path);
  const uint32_t subject = HashString::HashOf("Hello");

  // Thread (29): subject id, flags, message count, unread count, members.
  EXPECT_NE(file.find(BE32(subject) + BE32(0) + BE16(1) + BE16(1)), std::string::npos);
  // Subject string (42): its text block, then (mark, length 6, uses 2):
  // the header and the thread each hold one use.
  EXPECT_NE(file.find(std::string("Hello\0", 6)), std::string::npos);
  // The length of 6 is the five letters of "Hello" plus the terminating zero. The blob mark sits
  // in the four bytes before the length, hence s - 4 below.
  size_t s = file.find(BE32(6) + BE32(2));
  ASSERT_NE(s, std::string::npos);
  EXPECT_NE(file.substr(s - 4, 4), BE32(0));  // a real mark
  // Folder information (31), in the current layout.
  std::string head = BE16(12) + BE32(0) + BE32(1) + BE32(1) + BE32(1) + BE32(0) + BE32(0) + BE32(0) + BE32(0) +
                     BE32(0) + BE32(1) + BE32(0) + BE32(0) + BE32(0) + BE32(18) + std::string(1, '\1') + BE32(0) +
                     BE16(0);
  // The head is 65 bytes long. The next 8 bytes, for the new-message set, are checked on their
  // own, so the tail is compared from offset 73.
  size_t f = file.find(head);
  ASSERT_NE(f, std::string::npos);
  std::string tail = BE16('^') + BE32(0) + BE32(0) + BE32(0xffffffff) + BE32(0) + BE32(0) + BE32(0xffffffff) + BE32(0) +
                     std::string(32, '\0');
  EXPECT_EQ(file.substr(f + head.size(), 8), BE32(0) + BE32(0));  // an empty new-message set: no block
  EXPECT_EQ(file.substr(f + head.size() + 8, tail.size()), tail);

  auto* again = new Summary12;
  ASSERT_EQ(again->Open(path.c_str(), false), 0u);
  NeoFolderInfo* info = again->GetFolderInfoRecord();
  EXPECT_EQ(info->MessageCount(), 1);
  EXPECT_EQ(info->Delimiter(), '^');
  EXPECT_EQ(info->UidValidity(), 0xffffffffu);
  NeoThreadMessageHdr* t = again->ThreadForKey(4321);
  ASSERT_NE(t, nullptr);
  // The thread record's object id is the key of the message that started it.
  EXPECT_EQ(t->getID(), 4321u);
  EXPECT_EQ(t->SubjectId(), static_cast<int32_t>(subject));
  EXPECT_EQ(t->MemberKeys(), (std::vector<NeoID>{4321}));
  t->release();
  // A string is looked up by its hash together with its class id. The result comes with a
  // reference that has to be released before the summary is closed.
  HashString* str = HashString::LookupRef(subject, SubjectString::kClassID, again->Database());
  ASSERT_NE(str, nullptr);
  EXPECT_STREQ(HashString::Text(str), "Hello");
  EXPECT_EQ(HashString::UseCount(str), 2u);
  str->release();
  again->Close(true);
}

}  // namespace

namespace {

struct NewsSummary : MessageDB {
  uint16_t SummaryVersion() const override { return 12; }
  // Overriding this makes the folder record a NewsFolderInfo, which is what makes the static_casts
  // in the test below valid.
  NeoFolderInfo* NewFolderInfoRecord() override { return new NewsFolderInfo(); }
};

TEST_F(SummaryTest, NewsgroupFolderInformation) {
  auto* db = new NewsSummary;
  ASSERT_EQ(db->Open(path.c_str(), true), 0u);
  auto* info = static_cast<NewsFolderInfo*>(db->GetFolderInfoRecord());
  NewsKeepSettings keep;
  info->GetKeepSettings(&keep);
  NewsDownloadSettings download;
  info->GetDownloadSettings(&download);
  NewsBodyRemovalSettings removal;
  info->GetBodyRemovalSettings(&removal);
  // The sum is a compact way to check that all three groups start out with useDefaults set to 1;
  // the next line checks in the same way that the other settings start at zero.
  EXPECT_EQ(keep.useDefaults + download.useDefaults + removal.useDefaults, 3);
  EXPECT_EQ(keep.method + keep.days + keep.count + removal.kind + removal.days + download.days, 0);
  uint32_t sortType = 0;
  info->GetSortInfo(&sortType, nullptr);
  EXPECT_EQ(sortType, 22u);
  // Chosen not to fit in 8 bits: 300 is 256 + 44, so 44 is what comes back after the reopen.
  keep.method = 300;
  keep.days = 7;
  info->SetKeepSettings(keep);
  info->SetArticleSet("1-10,12", 99);
  db->Close(true);

  db = new NewsSummary;
  ASSERT_EQ(db->Open(path.c_str(), false), 0u);
  info = static_cast<NewsFolderInfo*>(db->GetFolderInfoRecord());
  info->GetKeepSettings(&keep);
  EXPECT_EQ(keep.method, 44u);  // its low 8 bits
  EXPECT_EQ(keep.days, 7);
  EXPECT_STREQ(info->ArticleSetText(), "1-10,12");
  // A read set past 65535 bytes cannot be right: the next open finds the
  // summary out of date.
  std::string huge;
  // Only odd numbers are listed, so no two are adjacent and the text cannot be shortened to
  // ranges. The loop ends once it has passed 70000 characters, well above the limit.
  for (int n = 1; huge.size() < 70000; n += 2) huge += std::to_string(n) + ",";
  info->SetArticleSet(huge.c_str(), 100);
  db->Close(true);
  auto* stale = new NewsSummary;
  EXPECT_EQ(stale->OpenFile(path.c_str(), false), MsgErrSummaryOutOfDate);
  delete stale;
}

}  // namespace

namespace {

TEST_F(SummaryTest, ListingThreads) {
  Summary12* db = OpenNew();
  // The key doubles as the date, which the date range near the end of the test relies on.
  auto add = [&](uint32_t key, const char* subject, const char* id, const char* refs, uint32_t flags = 0) {
    db->AddHeader(Header(db, key, subject, id, refs, key, flags), nullptr, false);
  };
  add(100, "One", "<1@x>", nullptr, msgflag::kRead);
  add(200, "Re: One", "<2@x>", "<1@x>", msgflag::kRead);
  add(300, "Re: One", "<3@x>", "<1@x>");
  add(400, "Two", "<4@x>", nullptr, msgflag::kRead);
  add(500, "Three", "<5@x>", nullptr);

  MessageKey keys[10];
  uint32_t flags[10];
  int8_t levels[10];
  int32_t count = 0, total = 0;
  int64_t cursor = 0;
  ASSERT_EQ(db->ListThreads(&cursor, true, keys, flags, levels, 10, &count, nullptr, &total), 0u);
  EXPECT_EQ(cursor, -1);
  // The total counts the messages of the whole summary, not the two rows returned.
  EXPECT_EQ(total, 5);
  ASSERT_EQ(count, 2);       // "Two" has nothing unread
  EXPECT_EQ(keys[0], 300u);  // the first unread member stands for its thread
  EXPECT_TRUE(flags[0] & 0x8);
  EXPECT_TRUE(flags[0] & 0x10);
  EXPECT_EQ(keys[1], 500u);

  // Two at a time, continuing from the cursor.
  cursor = 0;
  ASSERT_EQ(db->ListThreads(&cursor, false, keys, flags, levels, 2, &count, nullptr, nullptr), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_NE(cursor, -1);
  // There are three threads, so the second call returns the one that is left and sets the cursor
  // to -1, the sign that the listing is finished.
  ASSERT_EQ(db->ListThreads(&cursor, false, keys, flags, levels, 2, &count, nullptr, nullptr), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cursor, -1);

  // A deleted member is skipped and its neighbours written side by side.
  NeoMessageHdr* second = db->HeaderForKey(200);
  // Setting the flag leaves the header in its thread. The listing itself has to pass over it, and
  // 300 keeps level 1.
  second->OrFlags(msgflag::kDeleted);
  second->release();
  uint8_t rowFlags[10];
  int64_t at = 0;
  ASSERT_EQ(db->ListThreadFromKey(100, &at, 10, keys, rowFlags, levels, &count), 0u);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(keys[0], 100u);
  EXPECT_EQ(keys[1], 300u);
  EXPECT_EQ(levels[1], 1);
  EXPECT_EQ(rowFlags[0] & 0x1, 0x1);
  EXPECT_EQ(at, -1);

  MessageKey first = kMsgKeyNone, threadKey = kMsgKeyNone;
  ASSERT_EQ(db->FirstUnreadInThread(100, &first, &threadKey), 0u);
  EXPECT_EQ(first, 300u);
  EXPECT_EQ(threadKey, 100u);
  XPByteArray stack;
  // The previous listing left the cursor at -1, so it has to be reset before another one starts.
  at = 0;
  ASSERT_EQ(db->ListUnreadThreadMessages(100, &at, &stack, 10, keys, rowFlags, levels, &count), 0u);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(keys[0], 300u);
  EXPECT_EQ(levels[0], 0);  // the first unread shown at the top of the stack

  // Dates here are the keys: (250, 400] holds 300 only.
  XPUint32Array marked;
  // 500 lies past the range and stays unread, as the check below confirms, until MarkAllRead
  // brings the unread count to 0.
  ASSERT_EQ(db->MarkReadByDate(250, 400, nullptr, &marked), 0u);
  ASSERT_EQ(marked.Count(), 1u);
  EXPECT_EQ(marked.Item(0), 300u);
  bool read = false;
  db->IsRead(500, &read);
  EXPECT_FALSE(read);
  EXPECT_EQ(db->MarkAllRead(nullptr, nullptr), 0u);
  EXPECT_EQ(db->GetFolderInfoRecord()->UnreadCount(), 0);
  db->IsRead(500, &read);
  EXPECT_TRUE(read);
  db->Close(true);
}

}  // namespace
