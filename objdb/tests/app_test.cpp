// The application object's chore list (order, removal, chores that change
// the list while they run, hand-over between the kit and an application
// object) and the clean-up of the application object that set the kit up.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "objdb/neoapp.h"
#include "objdb/neodatabase.h"
#include "objdb/neoformat.h"
#include "objdb/neometaclass.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"

namespace {

// Checks the chore list, setting the kit up and taking it down, the kit's class registrations, and
// a purge that passes between databases. Chores write their names into a shared log when they run
// and when they are destroyed, so tests can compare order and deletion; the log must therefore
// outlive them. The fixture starts with the kit up and no chores left over. Taking the kit down is
// tried in a child process, which reports through its exit code.
struct Log {
  std::vector<std::string> ran;
  std::vector<std::string> deleted;
};

class NamedChore : public CNeoChore {
 public:
  NamedChore(Log* log, std::string name) : fLog(log), fName(std::move(name)) {}
  ~NamedChore() override { fLog->deleted.push_back(fName); }
  void run() override {
    fLog->ran.push_back(fName);
    // The name is logged before the hook runs. Most chores have no hook, and calling an empty
    // std::function would throw.
    if (onRun) onRun();
  }
  std::function<void()> onRun;

 private:
  Log* fLog;
  std::string fName;
};

// An application object has no list until it holds a chore, so a null list counts as 0.
int32_t Queued(CNeoAppStandAlone& app) { return app.choreList() ? app.choreList()->count() : 0; }

class Chores : public ::testing::Test {
 protected:
  // The kit is set up first so that the application object in a test is not the one to take it
  // down. Running leftover chores lets the counts start at 0.
  void SetUp() override {
    NeoKitSetUp();
    NeoRunChores();
  }
  Log log;
};

TEST_F(Chores, RunLastToFirstAndEmptyTheList) {
  CNeoAppStandAlone app;
  EXPECT_EQ(app.choreList(), nullptr);
  for (const char* name : {"first", "second", "third"}) app.addChore(new NamedChore(&log, name));
  EXPECT_EQ(Queued(app), 3);
  // The kit's calls reach the application object's list.
  EXPECT_EQ(NeoChoreCount(), 3);
  app.runChores();
  EXPECT_EQ(log.ran, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(log.deleted, log.ran);
  EXPECT_EQ(Queued(app), 0);
  app.idle(true);
  EXPECT_TRUE(log.ran.size() == 3);
}

TEST_F(Chores, RemoveTakesTheLastMatchAndIgnoresStrangers) {
  CNeoAppStandAlone app;
  auto* a = new NamedChore(&log, "a");
  auto* b = new NamedChore(&log, "b");
  app.addChore(a);
  app.addChore(b);
  // Never queued and on the stack, so a removal that deleted whatever it was given would break
  // here.
  NamedChore stranger(&log, "stranger");
  app.removeChore(&stranger);
  EXPECT_EQ(Queued(app), 2);
  EXPECT_TRUE(log.deleted.empty());
  // Removal through the kit reaches the same list, and it deletes the chore without running it.
  NeoRemoveChore(a);
  EXPECT_EQ(log.deleted, (std::vector<std::string>{"a"}));
  app.runChores();
  EXPECT_EQ(log.ran, (std::vector<std::string>{"b"}));
}

// A running chore that takes an earlier one out and queues a new one: the
// one taken out never runs, the new one waits for the next run, even when
// it is given the address of the chore just deleted.
TEST_F(Chores, ChoresQueuedWhileRunningWaitForTheNextRun) {
  CNeoAppStandAlone app;
  auto* early = new NamedChore(&log, "early");
  auto* middle = new NamedChore(&log, "middle");
  auto* last = new NamedChore(&log, "last");
  app.addChore(early);
  app.addChore(middle);
  app.addChore(last);
  // The last chore runs first. While it runs, the list goes from early, middle, last to middle,
  // last, new; middle follows, and new is the one left, hence the count of 1 below.
  last->onRun = [&] {
    app.removeChore(early);
    app.addChore(new NamedChore(&log, "new"));
  };
  app.runChores();
  EXPECT_EQ(log.ran, (std::vector<std::string>{"last", "middle"}));
  EXPECT_EQ(Queued(app), 1);
  app.runChores();
  EXPECT_EQ(log.ran, (std::vector<std::string>{"last", "middle", "new"}));
  EXPECT_EQ(Queued(app), 0);
}

TEST_F(Chores, PassBetweenTheKitAndAnApplicationObject) {
  NeoAddChore(new NamedChore(&log, "before"));
  EXPECT_EQ(NeoChoreCount(), 1);
  {
    CNeoAppStandAlone app;
    // The new object takes over the chore queued while there was no application object, which
    // leaves the kit's own list empty.
    EXPECT_EQ(Queued(app), 1);
    EXPECT_EQ(NeoProcessChores().count(), 0);
    NeoAddChore(new NamedChore(&log, "during"));
    EXPECT_EQ(Queued(app), 2);
  }
  // This object did not set the kit up, so the chores outlive it.
  EXPECT_TRUE(log.deleted.empty());
  EXPECT_EQ(NeoChoreCount(), 2);
  NeoRunChores();
  EXPECT_EQ(log.ran, (std::vector<std::string>{"during", "before"}));
}

// Runs in a process of its own, where this application object is the one
// that sets the kit up.
int TearDownInFreshProcess() {
  if (NeoKitIsSetUp()) NeoKitTearDown();
  int faults = 0;
  // Counts faults instead of using EXPECT, since a failed EXPECT in the child would not change its
  // exit code.
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++faults;
    }
  };
  // Declared outside the block because the pending chore writes to it when the application object
  // is destroyed.
  Log log;
  const NeoTag extra = NeoTag4("xtra");
  {
    CNeoAppStandAlone app;
    check(NeoKitIsSetUp(), "set up by the application object");
    check(CNeoMetaClass::isRegistered(1) && CNeoMetaClass::isRegistered(-2), "kit classes registered");
    NeoRegisterSelectFactory(extra, [] { return static_cast<CNeoSelect*>(nullptr); });
    check(NeoFindMetaSelect(extra) != nullptr, "select class added");
    check(app.getFormat(nullptr, true, 1024, 3) != nullptr, "format made");
    app.addChore(new NamedChore(&log, "pending"));
  }
  check(NeoApplication() == nullptr, "no application object");
  check(log.ran.empty() && log.deleted.size() == 1, "chore list deleted, the chore not run");
  check(!NeoKitIsSetUp(), "kit taken down");
  check(!CNeoMetaClass::isRegistered(1) && !CNeoMetaClass::isRegistered(5) && !CNeoMetaClass::isRegistered(-2),
        "meta classes unregistered");
  check(NeoFindMetaSelect(extra) == nullptr, "added select class gone");
  check(NeoFindMetaSelect("CNeoOrSelect") != nullptr, "kit select classes back on the next look-up");
  {
    CNeoAppStandAlone again;
    check(CNeoMetaClass::isRegistered(1), "a new application object sets the kit up again");
  }
  // The count becomes the exit code. At most eleven checks can fail, so it cannot wrap round to 0
  // as 256 would.
  return faults;
}

TEST(AppCleanUp, TheObjectThatSetTheKitUpTakesItDown) {
  // This style starts the test program anew for the child instead of only forking, so the child
  // does not inherit a kit set up by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(TearDownInFreshProcess()), ::testing::ExitedWithCode(0), "");
}

TEST(AppCleanUp, AnObjectMadeLaterLeavesTheKitAlone) {
  NeoKitSetUp();
  { CNeoAppStandAlone app; }
  EXPECT_TRUE(NeoKitIsSetUp());
  EXPECT_TRUE(CNeoMetaClass::isRegistered(1));
  EXPECT_NE(NeoFindMetaSelect(NeoTag4("long")), nullptr);
}

struct KitClass {
  int32_t id;
  const char* name;
  bool index;
};

TEST(KitClasses, RegisteredWithTheirIdsNamesAndFactories) {
  NeoKitSetUp();
  const KitClass classes[] = {
      {1, "CNeoPersist", false},
      {3, "CNeoClass", false},
      {4, "CNeoSubclass", false},
      {5, "CNeoFreeList", false},
      {6, "CNeoInode", false},
      {7, "CNeoIDIndex", true},
      {-7, "CNeoLongIndex", true},
      {-8, "CNeoULongIndex", true},
      {-4, "CNeoFloatIndex", true},
      {-3, "CNeoDoubleIndex", true},
      {-5, "CNeoNativeStringIndex", true},
      {-6, "CNeoStringIndex", true},
      {-2, "CNeoLaundry", false},
  };
  for (const KitClass& c : classes) {
    SCOPED_TRACE(c.name);
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(c.id);
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->name(), c.name);
    EXPECT_EQ(meta->parentCount(), 0);
    EXPECT_NE(meta->factory(), nullptr);
    if (c.index) {
      EXPECT_NE(meta->indexHook(), nullptr);
    }
  }
}

constexpr int32_t kCachedClass = 79;

class Cached : public objdb_test::TestRecord {
 public:
  int32_t classNumber() const override { return kCachedClass; }
};

// A database with nothing to give up asks the other open ones.
TEST(VellumoDatabases, PurgeGoesOnToTheOtherOpenDatabases) {
  NeoKitSetUp();
  // The registration outlives the test, so a repeat in the same process must not make a second
  // one.
  if (!CNeoMetaClass::isRegistered(kCachedClass))
    new CNeoMetaClass(kCachedClass, 1, "Cached", [] { return static_cast<CNeoPersist*>(new Cached); });
  CVellumoApp app;
  objdb_test::TempDir dir("odbapp");
  CVellumoDatabase empty, full;
  for (CVellumoDatabase* db : {&empty, &full}) {
    db->setFileName((dir / (db == &empty ? "empty" : "full")).c_str());
    db->setAppFormatNumber(2000016);
    db->createFile();
    ASSERT_EQ(db->open(O_RDWR), 0);
  }
  EXPECT_EQ(app.databaseCount(), 2);
  EXPECT_EQ(app.databaseAt(2), nullptr);
  for (int i = 0; i < 3000; ++i) {
    auto* r = new Cached;
    r->value = static_cast<uint32_t>(i);
    full.insertObject(r);
    r->release();
  }
  // Written to the file first, so the records are clean and can be dropped and read back.
  ASSERT_EQ(full.commit(), 0);
  const int32_t before = NeoMemory().inUse;
  int32_t bytes = 10;
  EXPECT_TRUE(empty.purge(&bytes));
  // The 10 bytes asked for come back as 65536, and memory in use falls by at least that. The empty
  // database holds no records, so the room comes from the full one.
  EXPECT_EQ(bytes, 65536);
  EXPECT_LE(NeoMemory().inUse, before - 65536);
  CNeoPersist* again = full.lookupObject(kCachedClass, 2999);
  ASSERT_NE(again, nullptr);
  // The ids run one ahead of the values, so id 2999 holds 2998.
  EXPECT_EQ(static_cast<Cached*>(again)->value, 2998u);
  again->release();
  for (CVellumoDatabase* db : {&empty, &full}) EXPECT_EQ(db->close(false), 0);
  EXPECT_EQ(app.databaseCount(), 0);
  // Both databases are locals about to be destroyed, so neither may stay current.
  NeoMakeDatabaseCurrent(nullptr);
}

}  // namespace
