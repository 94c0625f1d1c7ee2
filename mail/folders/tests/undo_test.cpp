// The undo history's lists, groups and limits with scripted entries, and
// undoing and redoing copies and moves between real local folders.
#include <gtest/gtest.h>
#include "mail/folders/tests/mailbox_fixture.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgundo.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"

namespace {

// An entry that logs each run with the direction it ran in.
struct Scripted : UndoAction {
  Scripted(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  int32_t DoUndo() override {
    log->push_back(name + (manager_->State() == 1 ? "-" : "+"));
    if (answers.empty()) return kUndoDone;
    int32_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  bool RefersToFolder(MSG_FolderInfo* f) override { return f == folder; }
  std::string name;
  std::vector<std::string>* log;
  std::vector<int32_t> answers;
  MSG_FolderInfo* folder = nullptr;
};

// The list from bottom to top: actions by name, markers as [ and ].
std::string Shape(UndoManager* m, bool undoList) {
  std::string out;
  const int32_t n = undoList ? m->UndoCount() : m->RedoCount();
  for (int32_t i = 0; i < n; ++i) {
    UndoObject* o = undoList ? m->UndoAt(i) : m->RedoAt(i);
    if (o->IsGroupBottom()) out += "[";
    else if (o->IsGroupTop()) out += "]";
    else out += static_cast<Scripted*>(o)->name;
  }
  return out;
}

class UndoManagerTest : public ::testing::Test {
 protected:
  void TearDown() override { m->Release(); }
  Scripted* Add(const char* name) {
    auto* s = new Scripted(name, &log);
    EXPECT_EQ(m->AddUndoObject(s), 0);
    return s;
  }
  UndoManager* m = new UndoManager(nullptr, 2000);
  std::vector<std::string> log;
};

TEST_F(UndoManagerTest, EmptyHistoryAndKeyLists) {
  EXPECT_FALSE(m->CanUndo());
  EXPECT_EQ(m->Undo(), kUndoMissing);
  EXPECT_EQ(m->Redo(), kUndoMissing);
  EXPECT_EQ(m->State(), 0);
  EXPECT_EQ(m->AddUndoObject(nullptr), -1);
  EXPECT_EQ(m->PopSelectKey(), -1);
  m->AddSelectKey(7);
  m->AddSelectKey(9);
  EXPECT_EQ(m->PopSelectKey(), 7);
  EXPECT_EQ(m->PopSelectKey(), 9);
  EXPECT_EQ(m->PopSelectKey(), -1);
  // New keys come back first in first out, across refills.
  m->RecordNewKey(100);
  m->RecordNewKey(200);
  EXPECT_EQ(m->NextNewKey(), 100u);
  m->RecordNewKey(300);
  EXPECT_EQ(m->NextNewKey(), 200u);
  EXPECT_EQ(m->NextNewKey(), 300u);
  EXPECT_EQ(m->NextNewKey(), kUndoNoKey);
}

TEST_F(UndoManagerTest, SingleEntriesMoveBetweenTheLists) {
  Add("a");
  Add("b");
  EXPECT_EQ(m->Undo(), kUndoDone);
  EXPECT_EQ(Shape(m, true), "a");
  EXPECT_EQ(Shape(m, false), "b");
  EXPECT_EQ(m->Undo(), kUndoDone);
  EXPECT_EQ(m->Redo(), kUndoDone);
  EXPECT_EQ(log, (std::vector<std::string>{"b-", "a-", "a+"}));
  EXPECT_EQ(Shape(m, true), "a");
  EXPECT_EQ(Shape(m, false), "b");
  EXPECT_EQ(m->State(), 0);
}

TEST_F(UndoManagerTest, GroupIsUndoneAndRedoneAsOne) {
  Add("x");
  ASSERT_EQ(m->StartBatch(), 0);
  Add("a");
  Add("b");
  Add("c");
  EXPECT_EQ(m->UndoCount(), 1);  // gathered until the batch ends
  ASSERT_EQ(m->EndBatch(), 0);
  EXPECT_EQ(Shape(m, true), "x[abc]");
  EXPECT_EQ(m->Undo(), kUndoDone);
  EXPECT_EQ(log, (std::vector<std::string>{"c-", "b-", "a-"}));
  EXPECT_EQ(Shape(m, true), "x");
  EXPECT_EQ(Shape(m, false), "[cba]");
  EXPECT_EQ(m->BatchDepth(), 0);
  EXPECT_EQ(m->Redo(), kUndoDone);
  EXPECT_EQ(log, (std::vector<std::string>{"c-", "b-", "a-", "a+", "b+", "c+"}));
  EXPECT_EQ(Shape(m, true), "x[abc]");
  EXPECT_EQ(m->RedoCount(), 0);
}

TEST_F(UndoManagerTest, StepFinishingLaterGoesOnWithItsGroup) {
  ASSERT_EQ(m->StartBatch(), 0);
  Add("a");
  Scripted* b = Add("b");
  Add("c");
  ASSERT_EQ(m->EndBatch(), 0);
  b->answers = {kUndoInProgress};
  EXPECT_EQ(m->Undo(), kUndoInProgress);
  EXPECT_EQ(m->State(), 1);
  EXPECT_EQ(m->Status(), kUndoInProgress);
  EXPECT_EQ(log, (std::vector<std::string>{"c-", "b-"}));
  b->Complete();  // its URL ended
  EXPECT_EQ(log, (std::vector<std::string>{"c-", "b-", "a-"}));
  EXPECT_EQ(m->State(), 0);
  EXPECT_EQ(Shape(m, false), "[cba]");
  EXPECT_EQ(m->UndoCount(), 0);
}

TEST_F(UndoManagerTest, FailedEntryStaysWhereItWas) {
  Add("a");
  Scripted* b = Add("b");
  b->answers = {kUndoFailed};
  EXPECT_EQ(m->Undo(), kUndoFailed);
  EXPECT_EQ(m->State(), 0);
  EXPECT_EQ(Shape(m, true), "ab");
  EXPECT_EQ(m->RedoCount(), 0);
  EXPECT_EQ(m->Undo(), kUndoDone);  // and runs again next time
}

TEST_F(UndoManagerTest, FullListDropsItsMostRecentEntryOrGroup) {
  m->Release();
  m = new UndoManager(nullptr, 5);
  Add("a");
  ASSERT_EQ(m->StartBatch(), 0);
  Add("b");
  Add("c");
  ASSERT_EQ(m->EndBatch(), 0);
  EXPECT_EQ(Shape(m, true), "a[bc]");
  Add("d");  // the group on top goes as a whole
  EXPECT_EQ(Shape(m, true), "ad");
  Add("e");
  Add("f");
  Add("g");
  EXPECT_EQ(Shape(m, true), "adefg");
  Add("h");
  EXPECT_EQ(Shape(m, true), "adefh");
}

TEST_F(UndoManagerTest, FolderLeavesBothLists) {
  auto* folder = reinterpret_cast<MSG_FolderInfo*>(&log);
  Add("a")->folder = folder;
  Add("b");
  Add("c")->folder = folder;
  ASSERT_EQ(m->Undo(), kUndoDone);
  m->RemoveFolder(folder);
  EXPECT_EQ(Shape(m, true), "b");
  EXPECT_EQ(m->RedoCount(), 0);
  m->Clear();
  EXPECT_FALSE(m->CanUndo());
}

// --- copies and moves between local folders --------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys of a folder's summary; the summary must open as valid.
std::vector<uint32_t> Keys(MSG_FolderInfoMail* f) {
  MailDB* db = nullptr;
  std::vector<uint32_t> out;
  EXPECT_EQ(MailDB::OpenSummary(f->Path(), false, &db, false), 0u) << f->Path();
  if (!db) return out;
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  for (uint32_t i = 0; i < keys.Count(); ++i) out.push_back(keys.Item(i));
  db->Close(false);
  return out;
}

class LocalUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    mkdir(dir.c_str(), 0700);
    MakeMailbox(dir + "/Inbox", 3);
    MakeMailbox(dir + "/Archive", 0);  // its first copy lands at offset 0
    root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
    inbox = root->ChildByName("Inbox")->AsMailFolder();
    archive = root->ChildByName("Archive")->AsMailFolder();
    inboxKeys = Keys(inbox);
    ASSERT_EQ(inboxKeys.size(), 3u);
  }
  void TearDown() override {
    undo->Release();
    delete root;
  }
  struct Of : XPUint32Array {
    Of(std::initializer_list<uint32_t> keys) {
      for (uint32_t k : keys) Append(k);
    }
  };

  cvtest::TempDir tmp{"undo"};
  std::string dir = tmp / "Mail";
  MSG_FolderInfoMail* root = nullptr;
  MSG_FolderInfoMail* inbox = nullptr;
  MSG_FolderInfoMail* archive = nullptr;
  std::vector<uint32_t> inboxKeys;
  UndoManager* undo = new UndoManager(nullptr, 2000);
};

TEST_F(LocalUndoTest, MoveIsRecordedUndoneAndRedone) {
  const std::string inboxBefore = ReadFile(dir + "/Inbox");
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, Of({inboxKeys[0], inboxKeys[2]}), true, nullptr, undo), 0);
  const std::vector<uint32_t> copies = Keys(archive);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(Keys(inbox), (std::vector<uint32_t>{inboxKeys[1]}));

  ASSERT_EQ(undo->UndoCount(), 1);
  auto* entry = static_cast<MoveCopyUndoAction*>(undo->UndoAt(0));
  EXPECT_EQ(entry->Source(), inbox);
  EXPECT_EQ(entry->Destination(), archive);
  EXPECT_TRUE(entry->IsMove());
  EXPECT_EQ(entry->UndoSelectKey(), inboxKeys[0]);
  ASSERT_EQ(entry->SourceKeys().Count(), 2u);
  EXPECT_EQ(entry->SourceKeys().Item(0), inboxKeys[0]);
  EXPECT_EQ(entry->SourceKeys().Item(1), inboxKeys[2]);
  ASSERT_EQ(entry->DestinationKeys().Count(), 2u);
  // The copy at offset 0 is keyed by the summary, not by its offset.
  EXPECT_EQ(entry->DestinationKeys().Item(0), copies[0]);
  EXPECT_EQ(entry->DestinationKeys().Item(1), copies[1]);
  EXPECT_EQ(undo->NewKeyCount(), 0u);
  EXPECT_TRUE(entry->RefersToFolder(archive));

  ASSERT_EQ(undo->Undo(), kUndoDone);
  EXPECT_EQ(Keys(inbox), inboxKeys);
  EXPECT_TRUE(Keys(archive).empty());
  EXPECT_EQ(undo->GetSelectFolder(), inbox);
  EXPECT_EQ(undo->PopSelectKey(), inboxKeys[0]);
  // The source file holds the messages with their expunged marks gone, so
  // a rebuild of its summary finds them too.
  EXPECT_EQ(ReadFile(dir + "/Inbox").size(), inboxBefore.size());
  EXPECT_EQ(ReadFile(dir + "/Inbox").find("X-Vellumo-Status: 2008"), std::string::npos);
  EXPECT_EQ(inbox->MessageTotal(), 3);
  {
    ASSERT_EQ(remove((dir + "/.Inbox.summary").c_str()), 0);
    MailDB* db = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(inbox->Path(), true, &db, false), MsgErrSummaryCreated);
    ParseMailboxState parser(inbox->Path());
    parser.SetSummary(db);
    ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
    db->Close(true);
    EXPECT_EQ(Keys(inbox), inboxKeys);
  }

  ASSERT_EQ(undo->Redo(), kUndoDone);
  EXPECT_EQ(Keys(inbox), (std::vector<uint32_t>{inboxKeys[1]}));
  EXPECT_EQ(Keys(archive), copies);
  EXPECT_EQ(undo->UndoCount(), 1);
  EXPECT_EQ(undo->RedoCount(), 0);
}

TEST_F(LocalUndoTest, UndoingACopyRemovesOnlyTheCopies) {
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, Of({inboxKeys[1]}), false, nullptr, undo), 0);
  ASSERT_EQ(Keys(archive).size(), 1u);
  ASSERT_EQ(undo->Undo(), kUndoDone);
  EXPECT_TRUE(Keys(archive).empty());
  EXPECT_EQ(Keys(inbox), inboxKeys);
  EXPECT_EQ(undo->GetSelectFolder(), nullptr);  // a copy selects nothing
}

TEST_F(LocalUndoTest, NothingIsRecordedWhileReplayingOrAfterAFailure) {
  for (int32_t state : {1, 2}) {
    undo->SetState(state);
    ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, Of({inboxKeys[0]}), false, nullptr, undo), 0);
    EXPECT_EQ(undo->NewKeyCount(), 0u);
    EXPECT_EQ(undo->UndoCount(), 0) << state;
    EXPECT_EQ(undo->RedoCount(), 0) << state;
  }
  undo->SetState(0);
  // A copy that fails on its second message leaves no keys behind, so the
  // next copy's entry pairs its own keys.
  Of bad({inboxKeys[0], 12345});
  EXPECT_EQ(MSG_CopyMessagesNow(inbox, archive, bad, false, nullptr, undo), kMsgErrNotEnoughRoom);
  EXPECT_EQ(undo->UndoCount(), 0);
  EXPECT_EQ(undo->NewKeyCount(), 0u);
  MakeMailbox(dir + "/Other", 1);
  MSG_FolderInfoMail* other = MSG_FolderInfoMail::CreateFromPath((dir + "/Other").c_str(), 2, 0x4);
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, other, Of({inboxKeys[2]}), false, nullptr, undo), 0);
  ASSERT_EQ(undo->UndoCount(), 1);
  auto* entry = static_cast<MoveCopyUndoAction*>(undo->UndoAt(0));
  ASSERT_EQ(entry->DestinationKeys().Count(), 1u);
  ASSERT_EQ(Keys(other).size(), 2u);
  EXPECT_EQ(entry->DestinationKeys().Item(0), Keys(other).back());
  undo->Clear();
  delete other;
}

// The destination's summary is built again from its mailbox, so the
// message still comes back.
TEST_F(LocalUndoTest, MissingSummaryIsRebuiltAndTheMoveUndone) {
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, Of({inboxKeys[0]}), true, nullptr, undo), 0);
  ASSERT_EQ(remove((dir + "/.Archive.summary").c_str()), 0);
  EXPECT_EQ(undo->Undo(), kUndoDone);
  EXPECT_EQ(undo->UndoCount(), 0);
  EXPECT_EQ(Keys(inbox).size(), 3u);
  EXPECT_TRUE(Keys(archive).empty());
}

// With the moved messages gone from the destination's file as well, the
// undo has nothing to bring back: it fails, and the entry stays.
TEST_F(LocalUndoTest, MessagesGoneFromTheDestinationFailTheUndo) {
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, Of({inboxKeys[0]}), true, nullptr, undo), 0);
  ASSERT_EQ(remove((dir + "/.Archive.summary").c_str()), 0);
  FILE* f = fopen((dir + "/Archive").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(undo->Undo(), kUndoFailed);
  EXPECT_EQ(undo->UndoCount(), 1);
  EXPECT_EQ(Keys(inbox).size(), 2u);
}

// --- copies into IMAP folders ------------------------------------------------------

struct FakeImapFolder : MSG_FolderInfo {
  FakeImapFolder() : MSG_FolderInfo("INBOX", 3, nullptr) {}
  int FolderKind() const override { return 1; }
  int RemoveFiles() override { return 0; }
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return -1; }
  bool HoldsMail() override { return true; }
  bool MayDelete() override { return false; }
};

// Online the local copy only opens the mailbox for the server's append
// (which the panes run) and its steps refuse to write; offline the copy
// into a destination that is no IMAP folder of the tree is refused. The
// source keeps its messages either way.
TEST_F(LocalUndoTest, ImapDestinationsTakeTheirOwnCopyPath) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  FakeImapFolder imap;
  EXPECT_EQ(inbox->CheckCopyDestination(&imap), 0);
  struct Case {
    bool online;
    int result;
    bool fileOpen;
  } cases[] = {{true, 0, true}, {false, kMsgErrMailFile, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.online);
    PREF_WriteBool("network.online", c.online);
    CopyState s;
    s.source = inbox;
    s.destination = &imap;
    s.keys.Append(inboxKeys[0]);
    ASSERT_EQ(MailDB::OpenSummary(inbox->Path(), false, &s.sourceSummary, false), 0u);
    s.undo = undo;
    undo->Retain();
    EXPECT_EQ(inbox->CopyBegin(&s), c.result);
    EXPECT_EQ(s.file != nullptr, c.fileOpen);
    // The local steps refuse an IMAP destination even with files open.
    FILE* stray = tmpfile();
    ASSERT_NE(stray, nullptr);
    s.appendFile = stray;
    EXPECT_EQ(inbox->CopyStep(&s), kMsgErrMailFile);
    fclose(stray);
    if (s.file) fclose(s.file);
    free(s.buffer);
    s.sourceSummary->Close(false);
    MSG_ReleaseCopyUndo(&s);
  }
  PREF_WriteBool("network.online", true);
  EXPECT_EQ(Keys(inbox), inboxKeys);
  EXPECT_EQ(undo->UndoCount(), 0);  // nothing to undo locally

  // Pending counts: the keys, and those of them unread (the default for a
  // key the summary does not have).
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(inbox->Path(), false, &db, false), 0u);
  db->MarkRead(inboxKeys[1], true, nullptr);
  db->Close(true);
  inbox->UpdatePendingAfterCopy(&imap, Of({inboxKeys[0], inboxKeys[1], 999}), false, true);
  EXPECT_EQ(imap.PendingTotal(), 3);
  EXPECT_EQ(imap.PendingUnread(), 0);
  inbox->UpdatePendingAfterCopy(&imap, Of({inboxKeys[0], inboxKeys[1], 999}), true, true);
  EXPECT_EQ(imap.PendingTotal(), 6);
  EXPECT_EQ(imap.PendingUnread(), 2);
  inbox->UpdatePendingAfterCopy(&imap, Of({999}), true, false);
  EXPECT_EQ(imap.PendingUnread(), 2);
  inbox->UpdatePendingAfterCopy(archive, Of({inboxKeys[0]}), true, true);  // local: nothing
  EXPECT_EQ(archive->PendingTotal(), 0);
}

// "r" or "-" per Inbox message, in key order, and "f" when flagged.
std::string Marks(MSG_FolderInfoMail* f, const std::vector<uint32_t>& keys) {
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(f->Path(), false, &db, false) != 0 || !db) return "(no summary)";
  std::string out;
  for (uint32_t k : keys) {
    bool read = false, marked = false;
    db->IsRead(k, &read);
    db->IsMarked(k, &marked);
    out += read ? 'r' : '-';
    if (marked) out += 'f';
  }
  db->Close(false);
  return out;
}

TEST_F(LocalUndoTest, MarkingIsUndoneByTheInverseCommand) {
  struct Case {
    int32_t command;
    const char* before;  // set up by running the command itself
    const char* undone;
  } cases[] = {
      {58, "rrr", "---"}, {59, "---", "rrr"}, {61, "rfrfrf", "rrr"},  // the 59 case ends undone: all read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto* mark = new MarkMessageUndoAction(nullptr, c.command, inbox);
    for (uint32_t k : inboxKeys) mark->AddKey(k);
    mark->AddKey(kUndoNoKey);
    EXPECT_EQ(mark->Keys().Count(), 3u);
    // The command as the pane ran it: the redo direction.
    undo->SetState(2);
    mark->SetManager(undo);
    ASSERT_EQ(mark->DoUndo(), kUndoDone);
    undo->SetState(0);
    EXPECT_EQ(Marks(inbox, inboxKeys), c.before);
    ASSERT_EQ(undo->AddUndoObject(mark), 0);
    EXPECT_EQ(undo->Undo(), kUndoDone);
    EXPECT_EQ(Marks(inbox, inboxKeys), c.undone);
    EXPECT_EQ(undo->Redo(), kUndoDone);
    EXPECT_EQ(Marks(inbox, inboxKeys), c.before);
    undo->Undo();
  }
  // Toggling undoes itself; a group of three undoes newest first.
  ASSERT_EQ(undo->StartBatch(), 0);
  for (uint32_t k : inboxKeys) {
    auto* toggle = new MarkMessageUndoAction(nullptr, 60, inbox);
    toggle->AddKey(k);
    undo->AddUndoObject(toggle);
  }
  ASSERT_EQ(undo->EndBatch(), 0);
  EXPECT_EQ(undo->Undo(), kUndoDone);
  EXPECT_EQ(Marks(inbox, inboxKeys), "---");
  EXPECT_EQ(undo->Redo(), kUndoDone);
  EXPECT_EQ(Marks(inbox, inboxKeys), "rrr");
  // Keys the summary no longer holds are passed over.
  auto* gone = new MarkMessageUndoAction(nullptr, 58, inbox);
  gone->AddKey(999999);
  undo->AddUndoObject(gone);
  EXPECT_EQ(undo->Undo(), kUndoDone);
  auto* empty = new MarkMessageUndoAction(nullptr, 58, inbox);
  undo->AddUndoObject(empty);
  EXPECT_EQ(undo->Undo(), kUndoFailed);
}

}  // namespace
