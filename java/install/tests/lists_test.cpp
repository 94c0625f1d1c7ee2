// The lists installs leave for the next start, and the registry's
// compaction at shutdown, on a real registry file in a private home.
#include "java/install/tests/swtest.h"

#include <sys/stat.h>

#include <cinttypes>
#include <ctime>

#include "java/install/swinstall.h"
#include "prefs/prefapi.h"
#include "prefs/registry/reg.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/fewindows.h"

namespace {

// Puts entries in the private registry, runs the start-up or shutdown step on them, then reads the
// registry and the disk back. In the delete list an entry's name is the file to remove and its
// value is empty; in the replace list the name is the new file and the value the place it goes to.
// The compaction tests work on LastRegPackTime under the update key and watch a fake progress
// window that records its calls.
constexpr const char* kDeleteList = "Corvanis/Orchestrelle/SoftwareUpdate/Delete List";
constexpr const char* kReplaceList = "Corvanis/Orchestrelle/SoftwareUpdate/Replace List";
constexpr const char* kUpdateKey = "Corvanis/Orchestrelle/SoftwareUpdate/";

// Holds what the fake progress window was told. It is global so that the callbacks, which capture
// nothing, can reach it; a rangeMax of -1 means that no range was set.
struct ProgressRecord {
  int windows = 0;
  std::string title, line1, line2;
  int32_t rangeMax = -1;
  std::vector<int32_t> values;
  bool freed = false;
} g_progress;

// Clears the record as well as installing the callbacks, so counts start at zero in each test.
void InstallProgress() {
  g_progress = ProgressRecord{};
  FE_ProgressOps ops{};
  ops.progressWindowNew = [](ViewContext*, int) {
    ++g_progress.windows;
    // The handle is just a non-null token: the callbacks ignore it and write to g_progress, so
    // nothing here reads it as a window.
    return reinterpret_cast<FE_ProgressWindow*>(&g_progress);
  };
  ops.progressWindowShow = [](FE_ProgressWindow*) {};
  ops.progressWindowFree = [](FE_ProgressWindow*) { g_progress.freed = true; };
  ops.progressWindowTitle = [](FE_ProgressWindow*, const char* t) { g_progress.title = t; };
  ops.progressWindowLine1 = [](FE_ProgressWindow*, const char* t) { g_progress.line1 = t; };
  ops.progressWindowLine2 = [](FE_ProgressWindow*, const char* t) { g_progress.line2 = t; };
  ops.progressWindowRange = [](FE_ProgressWindow*, int32_t, int32_t max) { g_progress.rangeMax = max; };
  ops.progressWindowValue = [](FE_ProgressWindow*, int32_t v) { g_progress.values.push_back(v); };
  FE_InstallProgressOps(ops);
}

class Lists : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the program's folders and the progress window are this suite's
  void SetUp() override {
    ASSERT_FALSE(home.path().empty());
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    swtest::InstallProgramFolders();
    InstallProgress();
    std::filesystem::create_directories(plugins);
    // The registry is closed and started again once HOME and the folders are set, so a state left
    // open by an earlier test is not carried over.
    REG_Shutdown();
    REG_Startup();
  }
  void TearDown() override {
    REG_Shutdown();
    PREF_Cleanup();
  }
  void Add(const char* list, const std::string& name, const std::string& value) {
    HREG h = nullptr;
    ASSERT_EQ(REG_Open(nullptr, &h), REGERR_OK);
    RegKey key = 0;
    // Tests call Add several times on one list, so this has to succeed for a key that already
    // exists and return it.
    ASSERT_EQ(REG_AddKey(h, ROOTKEY_PRIVATE, list, &key), REGERR_OK);
    ASSERT_EQ(REG_SetEntryString(h, key, name.c_str(), value.c_str()), REGERR_OK);
    REG_Close(h);
  }
  // The list's entries (name=value), or {"(no key)"}.
  std::vector<std::string> Entries(const char* list) {
    HREG h = nullptr;
    EXPECT_EQ(REG_Open(nullptr, &h), REGERR_OK);
    RegKey key = 0;
    std::vector<std::string> out;
    // A missing key and an empty one must look different, because the tests check that a finished
    // list loses its key and not just its entries.
    if (REG_GetKey(h, ROOTKEY_PRIVATE, list, &key) != REGERR_OK) {
      REG_Close(h);
      return {"(no key)"};
    }
    RegEnumState state = 0;
    char name[1024];
    RegEntryInfo info{sizeof(RegEntryInfo), 0, 0};
    while (REG_EnumEntries(h, key, &state, name, sizeof name, &info) == REGERR_OK) {
      // Starting from an empty string, an entry whose value is empty or cannot be read is listed
      // as "name=".
      char value[1024] = "";
      REG_GetEntryString(h, key, name, value, sizeof value);
      out.push_back(std::string(name) + "=" + value);
    }
    REG_Close(h);
    return out;
  }
  // Gives an empty string when the key or the entry is missing, which atoll turns into 0.
  std::string PackTime() {
    HREG h = nullptr;
    EXPECT_EQ(REG_Open(nullptr, &h), REGERR_OK);
    RegKey key = 0;
    char value[64] = "";
    if (REG_GetKey(h, ROOTKEY_PRIVATE, kUpdateKey, &key) == REGERR_OK)
      REG_GetEntryString(h, key, "LastRegPackTime", value, sizeof value);
    REG_Close(h);
    return value;
  }
  // The time is stored as decimal text, the form in which SWI_PackDue takes the last time.
  void SetPackTime(int64_t t) {
    char text[32];
    snprintf(text, sizeof text, "%" PRId64, t);
    Add(kUpdateKey, "LastRegPackTime", text);
  }
  static bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

  swtest::OutsideTmp home;
  swtest::Env homeEnv{"HOME", home.path().c_str()};
  std::string plugins = home / ".corvanis/plugins";
};

TEST_F(Lists, DeleteEntriesGoWhenTheirFileIsGoneAndOutsidersGoUntouched) {
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/there.so", "old"));
  ASSERT_TRUE(cvtest::WriteFile(home / ".profile", "PATH=/bin"));
  Add(kDeleteList, plugins + "/gone.so", "");
  Add(kDeleteList, plugins + "/there.so", "");
  Add(kDeleteList, home / ".profile", "");
  Add(kDeleteList, plugins + "/../../.profile", "");
  // Root can delete from a directory without write permission, so the locked case cannot be set up
  // there and is skipped.
  bool root = geteuid() == 0;
  if (!root) {
    std::filesystem::create_directories(plugins + "/locked");
    ASSERT_TRUE(cvtest::WriteFile(plugins + "/locked/busy.so", "in use"));
    // Deleting a file needs write permission on its directory, not on the file, so 0500 on locked
    // is what holds busy.so in place.
    chmod((plugins + "/locked").c_str(), 0500);
    Add(kDeleteList, plugins + "/locked/busy.so", "");
  }
  // The result is still OK when a file could not be deleted; the entry that stays behind is the
  // only sign of it.
  EXPECT_EQ(SWI_ProcessPendingLists(), REGERR_OK);
  EXPECT_FALSE(Exists(plugins + "/there.so"));
  EXPECT_EQ(cvtest::ReadFile(home / ".profile"), "PATH=/bin");
  if (!root) {
    // A file that cannot be deleted waits for the next start.
    EXPECT_EQ(Entries(kDeleteList), std::vector<std::string>{plugins + "/locked/busy.so="});
    chmod((plugins + "/locked").c_str(), 0700);
    // This second pass stands for the next start. With the directory writable again the file goes,
    // then its entry, and the emptied list's key with it.
    EXPECT_EQ(SWI_ProcessPendingLists(), REGERR_OK);
    EXPECT_FALSE(Exists(plugins + "/locked/busy.so"));
  }
  EXPECT_EQ(Entries(kDeleteList), std::vector<std::string>{"(no key)"});
}

TEST_F(Lists, ReplaceEntriesMoveNewFilesInAndDropTheRest) {
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/lib.so", "old"));
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/lib.so.new", "new"));
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/keep.so", "kept"));
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/evil.new", "rm -rf ~"));
  ASSERT_TRUE(cvtest::WriteFile(home / ".profile", "PATH=/bin"));
  // Of the four entries one can be carried out. The next has no new file, so keep.so must survive;
  // the third aims outside the folders; the last has neither a new file nor a target.
  Add(kReplaceList, plugins + "/lib.so.new", plugins + "/lib.so");
  Add(kReplaceList, plugins + "/missing.new", plugins + "/keep.so");
  Add(kReplaceList, plugins + "/evil.new", home / ".profile");
  Add(kReplaceList, plugins + "/fresh.new", plugins + "/fresh.so");
  EXPECT_EQ(SWI_ProcessPendingLists(), REGERR_OK);
  EXPECT_EQ(cvtest::ReadFile(plugins + "/lib.so"), "new");
  EXPECT_FALSE(Exists(plugins + "/lib.so.new"));
  EXPECT_EQ(cvtest::ReadFile(plugins + "/keep.so"), "kept");
  EXPECT_EQ(cvtest::ReadFile(home / ".profile"), "PATH=/bin");
  // All four entries are dropped, done or not, so a replacement that failed is not tried again at
  // the next start.
  EXPECT_EQ(Entries(kReplaceList), std::vector<std::string>{"(no key)"});
}

TEST_F(Lists, CompactionIsDueAfterTheIntervalOrWhenTheClockWentBack) {
  // 90 days are 7776000 seconds: a gap of exactly that is not yet due, one second more is. A last
  // time even one second ahead of now is due at once. No time, an empty one or "0" is not due,
  // since there is nothing to measure from.
  struct Case {
    int64_t now;
    const char* last;
    int32_t days;
    bool due;
  } cases[] = {
      {1000000, nullptr, 90, false},
      {1000000, "", 90, false},
      {1000000, "0", 90, false},
      {1000000, "999000", 90, false},
      {1000000 + 90 * 86400, "1000000", 90, false},
      {1000001 + 90 * 86400, "1000000", 90, true},
      {1000000, "1000001", 90, true},
      {1000000, "900000", 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SWI_PackDue(c.now, c.last, c.days), c.due) << c.now << " " << (c.last ? c.last : "(none)");
}

TEST_F(Lists, AShutdownCompactsWhenDueAndNotesTheTime) {
  // Taken before the first shutdown, so each time noted later must be at least this.
  int64_t now = time(nullptr);
  // No time yet: noted, nothing compacted.
  SWI_Shutdown();
  // The registry is started again after each shutdown so that PackTime can read what was written.
  REG_Startup();
  EXPECT_EQ(g_progress.windows, 0);
  int64_t noted = atoll(PackTime().c_str());
  EXPECT_GE(noted, now);

  // A time in the future (the clock was set back): compacted.
  // Enough keys for the compaction to report its progress.
  for (int i = 0; i < 40; ++i) Add(("Corvanis/junk/k" + std::to_string(i)).c_str(), "entry", std::string(200, 'j'));
  // This overwrites the time just noted with one 100000 seconds ahead, which makes compaction due
  // without waiting for the interval.
  SetPackTime(now + 100000);
  SWI_Shutdown();
  REG_Startup();
  EXPECT_EQ(g_progress.windows, 1);
  EXPECT_EQ(g_progress.title, "Updating Corvanis Client Registry");
  EXPECT_EQ(g_progress.line1, "Orchestrelle is updating your Corvanis registry.");
  EXPECT_GT(g_progress.rangeMax, 0);
  ASSERT_GE(g_progress.values.size(), 3u);
  EXPECT_EQ(g_progress.values[0], 0);
  // The second value is five percent of the range, rounded down: a range of 10000 gives 500.
  // Multiplying in 64 bits keeps a large range from overflowing.
  EXPECT_EQ(g_progress.values[1], static_cast<int32_t>(int64_t(g_progress.rangeMax) * 5 / 100));
  EXPECT_NE(g_progress.line2.find(" bytes of "), std::string::npos) << g_progress.line2;
  EXPECT_TRUE(g_progress.freed);
  int64_t packed = atoll(PackTime().c_str());
  EXPECT_GE(packed, now);
  // The future time must be replaced by the present one, or each later shutdown would compact
  // again until the clock caught up.
  EXPECT_LT(packed, now + 100000);
  // The last of the 40 keys still has its full value, so compaction kept live data.
  EXPECT_EQ(Entries("Corvanis/junk/k39"), std::vector<std::string>{"entry=" + std::string(200, 'j')});

  // Just compacted: not again.
  SWI_Shutdown();
  REG_Startup();
  // The count runs on from the start of the test, so 1 means that this last shutdown opened no
  // window.
  EXPECT_EQ(g_progress.windows, 1);
}

}  // namespace
