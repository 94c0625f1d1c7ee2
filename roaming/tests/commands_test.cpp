// The roaming commands over an in-memory store: which side changed decides
// between a silent transfer, nothing, and a question; one question at a
// time; the answer's "apply to the rest" toggle settles later conflicts.
#include "roaming/tests/roamtest.h"

#include <sys/stat.h>

namespace {

using roamtest::FakeStorage;

// Collects what a command reports. The call counter separates "not yet reported" from "reported
// twice", and result starts at -1, a value no LIResult has, so an outcome that was never filled in
// can't pass for LI_OK.
struct Outcome {
  int calls = 0;
  int result = -1;
  bool exists = false;
};
void GotIt(void* c, int r, bool exists) {
  auto* o = static_cast<Outcome*>(c);
  ++o->calls;
  o->result = r;
  o->exists = exists;
}
void PutIt(void* c, int r) {
  auto* o = static_cast<Outcome*>(c);
  ++o->calls;
  o->result = r;
}

class Commands : public roamtest::RoamingTest {
 protected:
  // The base set-up runs first, then the fake store becomes the active one. The fixture keeps a
  // plain pointer so that tests can plant files and failures and read the call log; it does not
  // delete the store itself.
  void SetUp() override {
    RoamingTest::SetUp();
    store = new FakeStorage;
    LI_Activate(store);
  }
  // Plants what an earlier run would have remembered about a file. A null stamp stays unset in the
  // record, but the record itself is added even when both are null; a test that wants no record
  // must not call this.
  void Record(const char* name, const char* server, const char* local) {
    auto f = std::make_unique<LIdbFile>();
    f->name = name;
    f->localPath = Local(name);
    if (server) f->serverStamp = std::make_unique<std::string>(server);
    if (local) f->localStamp = std::make_unique<std::string>(local);
    LI_State().stateDb->addClient(std::move(f));
  }
  // The name serves as the remote name as well as the local file's name, so one string finds the
  // file, the store entry and the record.
  std::unique_ptr<LIItem> Item(const char* name) { return std::make_unique<LIFile>(Local(name).c_str(), name, name); }
  FakeStorage* store = nullptr;
};

// One row of the decision table: the state of both sides, what was recorded about them, and what
// the command must then do. A side counts as changed when its present stamp differs from the
// recorded one.
struct Case {
  const char* why;
  bool upload;
  bool local;             // a local file (mtime 1000)
  const char* server;     // the store's stamp, or none
  const char* recServer;  // the record, or none at all when both are null
  const char* recLocal;
  int mode;
  // 1 picks "Keep Server File" and 0 the local file, in both directions. So 1 makes a download go
  // ahead but stops an upload, and 0 does the reverse.
  int32_t answer;  // for a dialog, -1 when none is expected
  int result;
  int transfers;  // downloads or uploads sent
};

// Example: the record says "40" and "1000". A store stamp of "50" with a file time of 1000 means
// that just the server's copy changed, so a download runs unasked. With "999" recorded instead,
// the file changed too, and the same download has to ask.
TEST_F(Commands, WhichSideChangedDecides) {
  const Case cases[] = {
      {"two copies, no record: a conflict", false, true, "50", nullptr, nullptr, LI_ASK, 1, 0, 1},
      {"two copies, no record, start-up keeps the server's", false, true, "50", nullptr, nullptr, LI_KEEP_SERVER, -1, 0,
       1},
      {"only the server's changed: download unasked", false, true, "50", "40", "1000", LI_ASK, -1, 0, 1},
      {"nothing changed: nothing moves", false, true, "50", "50", "1000", LI_ASK, -1, 0, 0},
      {"no local copy: download", false, false, "50", "50", "1000", LI_ASK, -1, 0, 1},
      {"both changed, keep the local file", false, true, "50", "40", "999", LI_ASK, 0, LI_KEPT_OTHER, 0},
      {"unchanged at exit: 1, nothing sent", true, true, "50", "40", "1000", LI_ASK, -1, LI_NOT_CHANGED, 0},
      {"absent on the server: upload unasked", true, true, nullptr, "40", "999", LI_ASK, -1, 0, 1},
      {"only the local copy changed: upload", true, true, "40", "40", "999", LI_ASK, -1, 0, 1},
      {"never sent, present on the server: a conflict", true, true, "40", nullptr, nullptr, LI_ASK, 0, 0, 1},
      {"both changed, keep the server file", true, true, "50", "40", "999", LI_ASK, 1, LI_KEPT_OTHER, 0},
      {"no local file to send", true, false, "50", "40", "999", LI_ASK, -1, LI_NO_LOCAL_FILE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // All that a former row left is removed: store contents, call log, records and the local file.
    // A leftover record would turn a "no record" row into a different case, and old log entries
    // would spoil the transfer count.
    store->files.clear();
    store->calls.clear();
    LI_State().stateDb->clients.clear();
    LI_State().conflictMode = c.mode;
    // The result is ignored because the file is often not there.
    unlink(Local("item").c_str());
    if (c.local) WriteLocal("item", "local", 1000);
    if (c.server) store->files["item"] = {"server", c.server};
    // With both stamps null no record is made at all, which is how the "never sent" and "no
    // record" rows come about.
    if (c.recServer || c.recLocal) Record("item", c.recServer, c.recLocal);
    Outcome o;
    // The command takes over the item, while o stays in this frame and is written when the timers
    // run, so it has to live past both drains.
    if (c.upload) LI_PutFile(Item("item"), PutIt, &o);
    else LI_GetFile(Item("item"), GotIt, &o, true);
    EXPECT_EQ(o.calls, 0) << "never inside the call";
    roamtest::Drain();
    if (c.answer >= 0) {
      // An ASSERT, because the lines below index the first dialog and would read past an empty
      // list.
      ASSERT_EQ(roamtest::OpenDialogs().size(), 1u);
      EXPECT_EQ(roamtest::OpenDialogs()[0].title, c.upload ? "Upload conflict" : "Download conflict");
      EXPECT_EQ(roamtest::OpenDialogs()[0].second, "Keep Server File");
      roamtest::Answer(c.answer);
      roamtest::Drain();
    }
    // For a row with answer -1 this proves that no question was asked; for the others, that the
    // answer closed the dialog and no second one followed.
    EXPECT_TRUE(roamtest::OpenDialogs().empty());
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(store->Count(c.upload ? "put " : "get "), c.transfers);
    if (!c.upload && c.transfers) {
      EXPECT_EQ(cvtest::ReadFile(Local("item")), "server");
    }
    // Result 0 also covers the row where nothing moved. In each such case the record must end up
    // with the store's current stamp and the file's current time, because the next run compares
    // against exactly these two.
    if (o.result == 0) {
      LIdbFile* rec = LI_State().stateDb->findFile("item");
      ASSERT_TRUE(rec && rec->serverStamp && rec->localStamp);
      EXPECT_EQ(*rec->serverStamp, store->files["item"].stamp);
      char now[32];
      LI_LocalTimeStamp(Local("item").c_str(), now, sizeof now);
      EXPECT_EQ(*rec->localStamp, now);
    }
  }
}

// Both sides differ from the record ("50" against "40", 1000 against "999"), so the upload asks.
// Once the server's copy is chosen, the following download must not ask the same question again.
TEST_F(Commands, KeepingTheServerCopyAtExitDownloadsItUnaskedAtTheNextStart) {
  WriteLocal("item", "local", 1000);
  store->files["item"] = {"server", "50"};
  Record("item", "40", "999");
  Outcome put;
  LI_PutFile(Item("item"), PutIt, &put);
  roamtest::Drain();
  roamtest::Answer(1);  // "Keep Server File"
  roamtest::Drain();
  EXPECT_EQ(put.result, LI_KEPT_OTHER);
  Outcome get;
  LI_GetFile(Item("item"), GotIt, &get, true);
  roamtest::Drain();
  // The count includes the dialog answered during the upload, so 1 means that the download showed
  // none.
  EXPECT_EQ(roamtest::DialogsShown(), 1);
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(cvtest::ReadFile(Local("item")), "server");
}

// All three downloads start before any timer runs, so their conflicts overlap and the later ones
// have to wait for the first dialog.
TEST_F(Commands, OneDialogAtATimeAndTheToggleSettlesTheRest) {
  const char* names[] = {"a", "b", "c"};
  Outcome out[3];
  for (int i = 0; i < 3; ++i) {
    WriteLocal(names[i], "local", 1000);
    store->files[names[i]] = {std::string("server ") + names[i], "50"};
    Record(names[i], "40", "999");
    LI_GetFile(Item(names[i]), GotIt, &out[i], true);
  }
  roamtest::Drain();
  EXPECT_EQ(roamtest::MostDialogsAtOnce(), 1);
  ASSERT_EQ(roamtest::OpenDialogs().size(), 1u);
  EXPECT_NE(roamtest::OpenDialogs()[0].message.find("Local and server copies of a are in conflict."),
            std::string::npos);
  // The top bit is the "apply to the rest" toggle and the low part is the answer, here 1. As an
  // int32_t the value is negative, hence the cast.
  roamtest::Answer(static_cast<int32_t>(0x80000001u));  // "Keep Server File", for all
  roamtest::Drain();
  EXPECT_EQ(roamtest::DialogsShown(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].result, 0) << names[i];
    EXPECT_EQ(cvtest::ReadFile(Local(names[i])), std::string("server ") + names[i]);
  }
  // The toggle lives on as the conflict mode, which is how b and c were settled without a dialog
  // of their own.
  EXPECT_EQ(LI_State().conflictMode, LI_KEEP_SERVER);
}

// Both calls are made before the first can finish. The second must fail without sending anything
// or disturbing the transfer under way.
TEST_F(Commands, ASecondGetOfABusyItemEndsWith18AndLeavesTheFirstAlone) {
  store->files["item"] = {"server", "50"};
  Outcome first, second;
  LI_GetFile(Item("item"), GotIt, &first, true);
  LI_GetFile(Item("item"), GotIt, &second, true);
  roamtest::Drain();
  EXPECT_EQ(second.result, LI_BUSY);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(store->Count("get "), 1);
  // With both commands over, the record has to be free again.
  EXPECT_EQ(LI_State().stateDb->findFile("item")->busyState, 0);
}

// By the record only the server's copy changed, so without the planted failure this would be a
// silent download.
TEST_F(Commands, FailuresLeaveTheRecordAndTheLocalFileAlone) {
  WriteLocal("item", "local", 1000);
  store->files["item"] = {"server", "50"};
  Record("item", "40", "1000");
  store->failures["item"] = LI_SERVER_ERROR;  // the stamp query
  Outcome o;
  LI_GetFile(Item("item"), GotIt, &o, true);
  roamtest::Drain();
  EXPECT_EQ(o.result, LI_SERVER_ERROR);
  // Had the record moved on to "50", the next download would take the server's change as already
  // fetched.
  EXPECT_EQ(*LI_State().stateDb->findFile("item")->serverStamp, "40");
  EXPECT_EQ(cvtest::ReadFile(Local("item")), "local");
}

// A download conflict closed without an answer decides nothing: both copies
// stay, and the exit's upload asks again rather than sending the local copy
// over the server's unasked.
TEST_F(Commands, ADownloadConflictLeftUnansweredIsAskedAgainAtExit) {
  WriteLocal("item", "local", 1000);
  store->files["item"] = {"server", "50"};
  Record("item", "40", "999");
  Outcome get;
  LI_GetFile(Item("item"), GotIt, &get, true);
  roamtest::Drain();
  ASSERT_EQ(roamtest::OpenDialogs().size(), 1u);
  // 2 is neither of the two choices and stands for closing the dialog.
  roamtest::Answer(2);
  roamtest::Drain();
  EXPECT_EQ(get.result, LI_KEPT_OTHER);
  EXPECT_EQ(cvtest::ReadFile(Local("item")), "local");
  // The result is the same as for a deliberate choice, so the record makes the difference: with
  // "40" and "999" still in place, both sides count as changed at the upload and it asks again.
  EXPECT_EQ(*LI_State().stateDb->findFile("item")->serverStamp, "40");

  Outcome put;
  LI_PutFile(Item("item"), PutIt, &put);
  roamtest::Drain();
  ASSERT_EQ(roamtest::OpenDialogs().size(), 1u);
  EXPECT_EQ(roamtest::OpenDialogs()[0].title, "Upload conflict");
  roamtest::Answer(1);  // "Keep Server File"
  roamtest::Drain();
  EXPECT_EQ(store->Count("put "), 0);
  EXPECT_EQ(store->files["item"].bytes, "server");
}

TEST_F(Commands, NotReadyEndsLaterWithTheReadinessCode) {
  LI_State().online = false;
  Outcome o;
  LI_PutFile(Item("item"), PutIt, &o);
  EXPECT_EQ(o.calls, 0);
  roamtest::Drain();
  EXPECT_EQ(o.result, LI_OFFLINE);
  // The flag sits in the shared roaming state, not in this fixture, so it is put back.
  LI_State().online = true;
}

// A removal relies on the recorded stamp of the side that still has the file. If it matches,
// nothing new is lost by deleting that copy.
TEST_F(Commands, RemovalsFollowTheRecords) {
  // Gone on the server and unchanged here: the local copy goes.
  WriteLocal("gone", "x", 1000);
  // The store never gets an entry for "gone", and "1000" equals the file's time.
  Record("gone", "40", "1000");
  Outcome local;
  LI_RemoveLocal(Item("gone"), PutIt, &local);
  roamtest::Drain();
  EXPECT_EQ(local.result, 0);
  struct stat st;
  EXPECT_NE(stat(Local("gone").c_str(), &st), 0);
  // The record goes with the file; otherwise the item would still look known on the next run.
  EXPECT_FALSE(LI_State().stateDb->findFile("gone"));
  // Deleted here, unchanged on the server: the server copy goes.
  store->files["old"] = {"x", "40"};
  Record("old", "40", "1000");
  Outcome remote;
  LI_RemoveRemote(Item("old"), PutIt, &remote);
  roamtest::Drain();
  EXPECT_EQ(remote.result, 0);
  EXPECT_EQ(store->files.count("old"), 0u);
}

// ---- client groups ---------------------------------------------------------------
TEST_F(Commands, AnEmptyGroupReportsZeroLater) {
  LIClientGroup group;
  Outcome o;
  group.putAll(PutIt, &o);
  EXPECT_EQ(o.calls, 0);
  // The report is already waiting on a timer, so even a group with nothing to do keeps the rule
  // that no callback runs inside the call.
  EXPECT_EQ(roamtest::PendingTimers(), 1u);
  roamtest::Drain();
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.result, 0);
}

TEST_F(Commands, AGroupReportsItsFirstFailureOnceAfterTheLast) {
  const char* names[] = {"one", "two", "three"};
  // The group is given bare pointers, so this vector owns the items. It is declared before the
  // group and thus outlives it.
  std::vector<std::unique_ptr<LIFile>> items;
  Outcome each[3];
  LIClientGroup group;
  for (int i = 0; i < 3; ++i) {
    WriteLocal(names[i], "x", 1000);
    items.push_back(std::make_unique<LIFile>(Local(names[i]).c_str(), names[i], names[i]));
    group.add(items.back().get(), nullptr, nullptr, PutIt, &each[i]);
  }
  store->failures["two"] = LI_SERVER_ERROR;
  store->failures["three"] = LI_REFUSED;
  Outcome all;
  // "two" fails with LI_SERVER_ERROR and "three" with LI_REFUSED. The group keeps the earlier
  // code, yet "three" is still tried and each item gets its own result.
  group.putAll(PutIt, &all);
  roamtest::Drain();
  EXPECT_EQ(all.calls, 1);
  EXPECT_EQ(all.result, LI_SERVER_ERROR);
  EXPECT_EQ(each[0].result, 0);
  EXPECT_EQ(each[1].result, LI_SERVER_ERROR);
  EXPECT_EQ(each[2].result, LI_REFUSED);
}

}  // namespace
