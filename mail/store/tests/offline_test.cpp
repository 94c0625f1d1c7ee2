// IMAP summaries on real files: queued offline operations (their stored
// bytes, kinds and mailbox-name uses), the IMAP staleness rule, and message
// bodies kept for offline reading across chunk records.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "mail/store/folderinfo.h"
#include "mail/store/hashstring.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msgregistry.h"
#include "mail/store/offlineop.h"
#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"

namespace {

class OfflineEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
  }
};
// Registration happens during static initialization, before the tests run. The framework takes
// ownership of the object, so it is never deleted here.
[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new OfflineEnv);

// A file that cannot be opened gives an empty string, which then fails the comparison or search in
// the calling test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// Writes the highest byte first, as the summary file stores it: 0x1234 becomes the bytes 00 00 12
// 34.
std::string BE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

// Reads up to the first NUL, so it suits names but not message bodies. An empty blob may answer
// null, which becomes an empty string.
std::string BlobText(ENeoBlob& blob) {
  const char* p = static_cast<const char*>(blob.getBlob());
  return p ? p : "";
}

// A name that is not stored gives a null record and counts as 0 uses, so a dropped name and an
// unused one look alike to the tests.
uint32_t Uses(const char* name, CNeoDatabase* db) {
  HashString* s = HashString::LookupRef(HashString::HashOf(name), DestinationMailboxString::kClassID, db);
  uint32_t n = HashString::UseCount(s);
  if (s) s->release();
  return n;
}

class OfflineTest : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"offline"};
  std::string folder = tmp / "INBOX";

  ImapMailDB* OpenNew() {
    WriteFile(folder, "");
    ImapMailDB* db = nullptr;
    bool created = false;
    EXPECT_EQ(ImapMailDB::OpenSummary(folder.c_str(), true, &db, nullptr, &created), 0u);
    EXPECT_TRUE(created);
    return db;
  }

  // The extra reference taken before the add belongs to the caller, who must release the returned
  // header even when it is not used further.
  MailMessageHdr* AddHeader(ImapMailDB* db, uint32_t key, uint32_t flags) {
    auto* h = new MailMessageHdr;
    h->AssignKey(key);
    h->SetSubject("s", db->Database());
    h->SetMessageId(("<" + std::to_string(key) + "@x>").c_str(), db->Database());
    h->SetFlags(flags);
    h->addRef();
    EXPECT_EQ(db->AddHeader(h, nullptr, false), 0u);
    return h;
  }
};

// The record's bytes after the base, the byte of flags widened with its
// sign when read, and the uses each held name counts.
TEST_F(OfflineTest, OperationRecordBytesAndKinds) {
  ImapMailDB* db = OpenNew();
  CNeoDatabase* d = db->Database();
  auto* op = new NeoOfflineImapOperation;
  // A new operation adds 26 bytes to the base record. The size is part of the file format, so a
  // changed field would break summaries already written.
  EXPECT_EQ(op->storedSize(nullptr), CNeoPersist().storedSize(nullptr) + 26);
  op->SetMessageKey(0x1234);
  op->SetFlagChange(0x81);
  op->SetMoveTo("Archive");
  op->AddCopyTo("CopyA");
  op->AddCopyTo("CopyB");
  ASSERT_EQ(db->AddOfflineOp(op), 0u);
  EXPECT_TRUE(db->HasOfflineOps());
  op->release();
  // The operation holds the mailbox name as a shared, counted string; one move to Archive is one
  // use.
  EXPECT_EQ(Uses("Archive", d), 1u);
  ASSERT_EQ(db->Commit(false), 0u);
  db->Close(true);

  const std::string file = ReadFile(tmp / ".INBOX.summary");
  // The expected run is the key, a zero word, the three kinds set above, a single flag byte and
  // the destination's hash, 17 bytes in all. Their place in the file is not known, so the whole
  // file is searched.
  const std::string fields =
      BE32(0x1234) + BE32(0) + BE32(0x1 | 0x2 | 0x4) + std::string(1, '\x81') + BE32(HashString::HashOf("Archive"));
  const size_t at = file.find(fields);
  ASSERT_NE(at, std::string::npos);
  // The word four bytes after those fields is a length: two ids of 4 bytes each make 8.
  EXPECT_EQ(file.substr(at + fields.size() + 4, 4), BE32(8));  // two copy ids

  bool created = true;
  ASSERT_EQ(ImapMailDB::OpenSummary(folder.c_str(), false, &db, nullptr, &created), 0u);
  EXPECT_FALSE(created);
  d = db->Database();
  op = db->FindOrQueueOfflineOp(0x1234, false);
  ASSERT_NE(op, nullptr);
  // The stored byte 0x81 has its top bit set, so widening it to 16 bits fills the upper byte and
  // gives 0xff81.
  EXPECT_EQ(op->NewFlags(), 0xff81);
  EXPECT_EQ(op->Kinds(), 0x7u);
  ENeoBlob text(nullptr);
  ASSERT_TRUE(op->DestinationText(&text));
  EXPECT_EQ(BlobText(text), "Archive");
  ASSERT_EQ(op->CopyCount(), 2);
  ASSERT_TRUE(op->CopyDestinationText(1, &text));
  EXPECT_EQ(BlobText(text), "CopyB");
  op->RemoveFirstCopyTo();
  // CopyB is still queued, so the copy kind must stay after the first removal.
  EXPECT_EQ(op->Kinds() & offlinekind::kCopy, offlinekind::kCopy);
  op->RemoveFirstCopyTo();  // the last copy takes the kind along
  EXPECT_EQ(op->Kinds() & offlinekind::kCopy, 0u);
  EXPECT_EQ(Uses("CopyA", d), 0u);
  op->ClearMoveTo();
  EXPECT_EQ(op->DestinationId(), 0);
  // Clearing the move gives up the name's only use as well as the destination id.
  EXPECT_EQ(Uses("Archive", d), 0u);
  op->release();

  // An operation whose key field is 0 answers its object id.
  auto* bare = new NeoOfflineImapOperation;
  bare->setID(99);
  EXPECT_EQ(bare->MessageKey(), 99u);
  bare->release();
  db->Close(true);
}

// New operations start from the message's flags; the deleting ones are
// moves and flag changes that set \Deleted; a destination names the source.
TEST_F(OfflineTest, QueuedOperationsOfASummary) {
  ImapMailDB* db = OpenNew();
  AddHeader(db, 10, msgflag::kRead | msgflag::kForwarded)->release();
  AddHeader(db, 20, msgflag::kReplied | msgflag::kMarked)->release();
  NeoOfflineImapOperation* a = db->FindOrQueueOfflineOp(10, true);
  ASSERT_NE(a, nullptr);
  // The operation is seeded from the header: read and forwarded together give 0x41. No kind is set
  // yet, because nothing has been changed.
  EXPECT_EQ(a->NewFlags(), 0x41);
  EXPECT_EQ(a->Kinds(), 0u);
  // 0x8 is the deleted flag, which puts key 10 among the deleting operations; the change to 0x2 on
  // key 20 does not.
  a->SetFlagChange(0x1 | 0x8);
  a->release();
  NeoOfflineImapOperation* b = db->FindOrQueueOfflineOp(20, true);
  EXPECT_EQ(b->NewFlags(), 0x6);
  b->SetFlagChange(0x2);
  b->release();
  NeoOfflineImapOperation* c = db->FindOrQueueOfflineOp(30, true);  // no header: no flags
  EXPECT_EQ(c->NewFlags(), 0);
  c->SetMoveTo("Trash");
  c->release();
  // With false the call only looks up. Key 40 is not queued by it, which the count of three below
  // confirms.
  EXPECT_EQ(db->FindOrQueueOfflineOp(40, false), nullptr);

  XPUint32Array keys;
  ASSERT_EQ(db->ListOfflineOpKeys(&keys), 0u);
  ASSERT_EQ(keys.Count(), 3u);
  EXPECT_EQ(keys.Item(0), 10u);
  EXPECT_EQ(keys.Item(2), 30u);
  XPUint32Array deleting;
  EXPECT_EQ(db->ListDeletingOpKeys(&deleting), 2);
  EXPECT_EQ(deleting.Item(0), 10u);
  EXPECT_EQ(deleting.Item(1), 30u);

  NeoOfflineImapOperation* moved = db->FindOrQueueOfflineOp(50, true);
  ASSERT_EQ(db->SetOpMoveDestination(moved, "/local/Sent", 7), 0u);
  ENeoBlob text(nullptr);
  uint32_t source = 0;
  ASSERT_TRUE(moved->SourceInfo(&text, &source));
  EXPECT_EQ(BlobText(text), "/local/Sent");
  EXPECT_EQ(source, 7u);
  // Only the moved-here kind is set: the operation on the destination side records where the
  // message came from, and is not itself a move away.
  EXPECT_EQ(moved->Kinds(), offlinekind::kMovedHere);
  moved->release();

  ASSERT_EQ(db->DiscardQueuedOp(30), 0u);
  EXPECT_EQ(db->FindOrQueueOfflineOp(30, false), nullptr);
  // Discarding the operation also releases its hold on the destination name.
  EXPECT_EQ(Uses("Trash", db->Database()), 0u);
  db->Close(true);
}

// Only the folder's size decides whether an IMAP summary is current.
TEST_F(OfflineTest, ImapSummariesGoStaleBySizeOnly) {
  ImapMailDB* db = OpenNew();
  ASSERT_EQ(db->SetSummaryValid(true), 0u);
  if (NeoFolderInfo* info = db->GetFolderInfoRecord()) {
    // The stored size 0 matches the empty folder file, so the open below succeeds although the
    // date is far off.
    info->SetFolderSize(0);
    info->SetFolderDate(1);  // a date a local summary would call stale
  }
  db->Close(true);
  ImapMailDB* again = nullptr;
  bool created = false;
  ASSERT_EQ(ImapMailDB::OpenSummary(folder.c_str(), false, &again, nullptr, &created), 0u);
  again->Close(false);
  // The file now has 5 bytes against the recorded 0, so the next open must fail and leave the
  // result pointer null.
  WriteFile(folder, "grown");
  EXPECT_EQ(ImapMailDB::OpenSummary(folder.c_str(), false, &again, nullptr, &created), MsgErrSummaryOutOfDate);
  EXPECT_EQ(again, nullptr);
}

// The header's blob never holds more than 49999 bytes: what does not fit
// goes into chunk records, read back across their edges, written out after
// the status lines, copied whole into another summary, and dropped whole.
TEST_F(OfflineTest, OfflineBodiesAcrossChunks) {
  ImapMailDB* db = OpenNew();
  CNeoDatabase* d = db->Database();
  std::string body;
  // The pattern repeats every 23 bytes, which does not divide 60000 or 90000, so bytes joined at a
  // wrong offset do not match.
  for (int i = 0; i < 90000; ++i) body += static_cast<char>('a' + i % 23);
  MailMessageHdr* h = AddHeader(db, 5, 0);
  // 60000 bytes exceed what the header's blob may hold, so the whole piece goes into a chunk and
  // the blob stays empty.
  ASSERT_EQ(h->AppendOfflineBody(body.data(), 60000, d), 60000);
  EXPECT_EQ(h->OfflineBodyBlob()->getLength(), 0u);
  ASSERT_NE(h->FirstChunkId(), 0u);
  ASSERT_EQ(h->AppendOfflineBody(body.data() + 60000, 30000, d), 30000);
  EXPECT_EQ(h->OfflineBodySize(d), 90000u);
  NeoOfflineMsgBodyChunk* first = NeoOfflineMsgBodyChunk::FindChunk(h->FirstChunkId(), d);
  ASSERT_NE(first, nullptr);
  // The limit of the header's blob does not bind chunks: the first holds all 60000 bytes, and the
  // second append starts another one linked from it.
  EXPECT_EQ(first->Bytes()->getLength(), 60000u);
  ASSERT_NE(first->NextChunk(), 0u);
  first->release();
  char piece[40];
  // The read starts 20 bytes before the end of the first chunk, so half of the 40 bytes come from
  // each one.
  ASSERT_EQ(h->ReadOfflineBody(piece, 40, 59980, d), 40);
  EXPECT_EQ(std::string(piece, 40), body.substr(59980, 40));
  // Only 10 bytes remain after offset 89990, so the count is shortened instead of the read
  // failing.
  EXPECT_EQ(h->ReadOfflineBody(piece, 40, 89990, d), 10);  // the body ends

  MailMessageHdr* small = AddHeader(db, 6, msgflag::kRead);
  ASSERT_EQ(small->AppendOfflineBody("Subject: x\n\nhi\n", 15, d), 15);
  EXPECT_EQ(small->OfflineBodyBlob()->getLength(), 15u);
  EXPECT_EQ(small->FirstChunkId(), 0u);
  const std::string out = tmp / "out";
  FILE* f = fopen(out.c_str(), "wb");
  const uint32_t written = small->WriteOfflineMessage(f, d, false);
  fclose(f);
  EXPECT_EQ(ReadFile(out), "X-Vellumo-Status: 0001\nX-Vellumo-Status2: 00000000\nSubject: x\n\nhi\n");
  // The returned count includes the two status lines, not only the 15 bytes of the body.
  EXPECT_EQ(written, ReadFile(out).size());
  small->release();
  ASSERT_EQ(db->Commit(false), 0u);

  // Into a second summary: every byte, and the offline bit.
  const std::string other = tmp / "Other";
  WriteFile(other, "");
  ImapMailDB* to = nullptr;
  bool created = false;
  ASSERT_EQ(ImapMailDB::OpenSummary(other.c_str(), true, &to, nullptr, &created), 0u);
  auto* copy = new MailMessageHdr;
  // Source and target databases are passed separately, since the chunks are read from one and new
  // ones are created in the other.
  copy->CopyWithOfflineBody(h, d, to->Database());
  EXPECT_TRUE(copy->FlagBits() & msgflag::kOffline);
  EXPECT_EQ(copy->OfflineBodySize(to->Database()), 90000u);
  std::string back(90000, '\0');
  EXPECT_EQ(copy->ReadOfflineBody(back.data(), 90000, 0, to->Database()), 90000);
  EXPECT_EQ(back, body);
  copy->release();
  to->Close(false);

  // A deleted message takes its chunks along.
  MailMessageHdr* gone = AddHeader(db, 7, 0);
  ASSERT_EQ(gone->AppendOfflineBody(body.data(), 60000, d), 60000);
  // The id is taken while the header is still held; after the deletion it is the only way to ask
  // for the chunk.
  const uint32_t goneChunk = gone->FirstChunkId();
  gone->release();
  XPUint32Array seven;
  seven.Append(7);
  ASSERT_EQ(db->DeleteMessages(seven, nullptr), 0u);
  EXPECT_EQ(NeoOfflineMsgBodyChunk::FindChunk(goneChunk, d), nullptr);

  // Dropping the body sets the header's chunk id to 0, so the id is saved first to check that the
  // record itself is gone.
  const uint32_t chunk = h->FirstChunkId();
  h->DropOfflineBody(d);
  EXPECT_EQ(h->FirstChunkId(), 0u);
  EXPECT_EQ(h->OfflineBodySize(d), 0u);
  EXPECT_EQ(NeoOfflineMsgBodyChunk::FindChunk(chunk, d), nullptr);
  h->release();
  db->Close(true);
}

// Newsgroup headers keep their offline body the same way, found as headers
// of the common base class only when subclasses are asked for.
struct NewsSummary : MessageDB {
  uint16_t SummaryVersion() const override { return 13; }
  int32_t HeaderClassId() const override { return NewsMessageHdr::kClassID; }
};

TEST_F(OfflineTest, NewsHeadersWithOfflineBodies) {
  const std::string path = tmp / ".group.summary";
  auto* db = new NewsSummary;
  ASSERT_EQ(db->Open(path.c_str(), true), 0u);
  CNeoDatabase* d = db->Database();
  auto* h = new NewsMessageHdr;
  EXPECT_EQ(h->storedSize(nullptr), NeoMessageHdr().storedSize(nullptr) + 12);
  // The line is a writable array because the parser takes a mutable pointer.
  char line[] = "321\tNews\tAnn <a@x>\tMon, 2 Jan 2006 10:00:00 GMT\t<n@x>\t\t100\t5";
  ASSERT_TRUE(h->InitFromXOverLine(line, d));
  // The overview line gives a size of 100, yet the message size stays 0.
  EXPECT_EQ(h->MessageSize(), 0u);
  h->addRef();
  ASSERT_EQ(db->AddHeader(h, nullptr, false), 0u);
  std::string body(70000, 'q');
  // Offset 55000 lies in the second append, 25000 bytes into it, so the one odd byte shows whether
  // the chunk is read back at the right place.
  body[55000] = 'Z';
  ASSERT_EQ(h->AppendOfflineBody(body.data(), 30000, d), 30000);
  ASSERT_EQ(h->AppendOfflineBody(body.data() + 30000, 40000, d), 40000);
  // The first 30000 bytes fit the blob. Adding 40000 would exceed 49999, so the second piece goes
  // to a chunk whole and the blob is not topped up.
  EXPECT_EQ(h->OfflineBodyBlob()->getLength(), 30000u);
  h->release();
  db->Close(true);

  db = new NewsSummary;
  ASSERT_EQ(db->Open(path.c_str(), false), 0u);
  d = db->Database();
  EXPECT_EQ(NeoLookupObject(d, NeoMessageHdr::kClassID, 321, false), nullptr);
  auto* back = static_cast<NewsMessageHdr*>(NeoLookupObject(d, NeoMessageHdr::kClassID, 321, true));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->classNumber(), NewsMessageHdr::kClassID);
  // The size adds both stores after reopening: 30000 bytes in the header's blob and 40000 in the
  // chunk.
  EXPECT_EQ(back->OfflineBodySize(d), 70000u);
  std::string read(70000, '\0');
  EXPECT_EQ(back->ReadOfflineBody(read.data(), 70000, 0, d), 70000);
  EXPECT_EQ(read, body);
  back->release();
  db->Close(false);
}

}  // namespace
