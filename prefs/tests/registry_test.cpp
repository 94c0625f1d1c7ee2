/*
 * Drives the registry file library (REG_ calls) and the version registry built on it (QR_ calls)
 * against real files in temporary directories. The fixture points HOME and the program directory
 * at such directories before start-up, because start-up creates and fills the default registry
 * from them. Low-level tests work on a separate file, reading or patching its bytes at fixed
 * offsets between opens. The version tests use the default registry through the QR_ calls and open
 * it, or the one in the program directory, directly to look underneath. User name, program
 * directory and current installation are library-wide, not per handle.
 */
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/registry/reg.h"
#include "prefs/registry/regint.h"
#include "prefs/registry/verreg.h"

namespace {

// Assembles the bytes by hand, so the result does not depend on the host's byte order. The casts
// to uint8_t stop a signed char such as 0x80 from spreading its sign bit, and the top byte is
// widened before its shift. The caller ensures that at + 3 is inside the string.
uint32_t Le32(const std::string& b, size_t at) {
  return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}
uint16_t Le16(const std::string& b, size_t at) { return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8); }
// Overwrites four bytes in place, lowest first, and does not grow the string.
void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (char)(v >> (8 * i));
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    oldHome_ = getenv("HOME") ? getenv("HOME") : "";
    // Has to come before REG_Startup, or the default registry would be made in the real home
    // directory.
    setenv("HOME", home_.path().c_str(), 1);
    // A value inherited from the environment would turn on shared mode and with it another choice
    // of registry file.
    unsetenv("VELLUMO_SHARED_REGISTRY");
    // Start-up registers this program directory when it makes the registry.
    QR_SetProgramDirectory(prog_.path().c_str());
    REG_Startup();
    // A file apart from the default registry, and not yet present, so the first open creates it.
    path_ = dir_ / "reg.dat";
  }
  void TearDown() override {
    REG_Shutdown();
    setenv("HOME", oldHome_.c_str(), 1);
  }
  // Records a failed open but carries on and may return null, so callers that dereference the
  // handle assert on it.
  HREG Open(const std::string& path) {
    HREG h = nullptr;
    EXPECT_EQ(REG_Open(path.c_str(), &h), REGERR_OK) << path;
    return h;
  }
  // Starts with state 0 and lets the library advance it. The loop ends on any answer but OK, so
  // the check for REGERR_NOMORE tells a complete listing from one broken off by an error.
  std::vector<std::string> Enum(HREG h, RegKey key, int mode) {
    std::vector<std::string> out;
    RegEnumState state = 0;
    char buf[1024];
    RegStatus st;
    while ((st = REG_EnumSubkeys(h, key, &state, buf, sizeof buf, mode)) == REGERR_OK) out.push_back(buf);
    EXPECT_EQ(st, REGERR_NOMORE);
    return out;
  }

  // Members are destroyed after TearDown, so the directories still exist while REG_Shutdown runs.
  cvtest::TempDir home_{"reghome"}, dir_{"reg"}, prog_{"prog"};
  std::string oldHome_, path_;
};

TEST_F(Registry, NewFileLayout) {
  HREG h = Open(path_);
  ASSERT_TRUE(h);
  std::string b = cvtest::ReadFile(path_);
  // 162 is the end of the root: a 128-byte header, the two bytes of its name and a 32-byte
  // descriptor. The assertion keeps the reads up to there inside the string.
  ASSERT_GE(b.size(), 162u);
  EXPECT_EQ(Le32(b, 0), 0x76644441u);
  EXPECT_EQ(Le16(b, 4), 1);
  EXPECT_EQ(Le16(b, 6), 2);
  EXPECT_EQ(Le32(b, 8), b.size());  // end of used space
  EXPECT_EQ(Le32(b, 12), 130u);     // the root's descriptor
  EXPECT_EQ(b.substr(16, 112), std::string(112, '\0'));
  EXPECT_EQ(b.substr(128, 2), std::string("/\0", 2));
  // Root descriptor: location, name, name length, type, next, ..., parent.
  EXPECT_EQ(Le32(b, 130), 130u);
  EXPECT_EQ(Le32(b, 134), 128u);
  // Name lengths count the terminating zero, so "/" has length 2.
  EXPECT_EQ(Le16(b, 138), 2);
  EXPECT_EQ(Le16(b, 140), 1);
  EXPECT_EQ(Le32(b, 142), 0u);
  EXPECT_EQ(Le32(b, 150), 0u);  // no entries
  EXPECT_EQ(Le32(b, 158), 0u);  // no parent
  // The named keys follow at 162, each name then its descriptor; the last one
  // made heads the root's subkey chain.
  EXPECT_EQ(b.substr(162, 6), std::string("Users\0", 6));
  // A descriptor begins with its own offset: "Users" and its zero fill 162 to 167, so it lies at
  // 168.
  EXPECT_EQ(Le32(b, 168), 168u);
  // Four keys, each its name with the zero and a 32-byte descriptor: 162 + 38 + 39 + 49 + 47 = 335
  // bytes.
  EXPECT_EQ(b.size(), 162u + (6 + 32) + (7 + 32) + (17 + 32) + (15 + 32));
  // Offset 146 is the root's link to its first subkey. It holds 303, the start of the last
  // descriptor.
  EXPECT_EQ(Le32(b, 146), b.size() - 32);  // "Private Arenas"
  EXPECT_EQ(REG_Close(h), REGERR_OK);
}

TEST_F(Registry, HandlesShareOneOpenFile) {
  HREG a = Open(path_), b = Open(path_);
  ASSERT_TRUE(a && b);
  // Two opens of one path give two handles on one shared record, which counts its users. Closing
  // one handle must leave the file usable through the other.
  EXPECT_EQ(a->reg, b->reg);
  EXPECT_EQ(a->reg->refCount, 2);
  RegKey k = 0;
  EXPECT_EQ(REG_AddKey(a, ROOTKEY_COMMON, "shared", &k), REGERR_OK);
  EXPECT_EQ(REG_Close(a), REGERR_OK);
  RegKey again = 0;
  EXPECT_EQ(REG_GetKey(b, ROOTKEY_COMMON, "shared", &again), REGERR_OK);
  EXPECT_EQ(again, k);
  EXPECT_EQ(REG_Close(b), REGERR_OK);
  EXPECT_EQ(REG_Close(nullptr), REGERR_PARAM);
}

TEST_F(Registry, RefusesForeignFilesAndRepairsTruncation) {
  HREG h = Open(path_);
  RegKey k = 0;
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "keep", &k), REGERR_OK);
  ASSERT_EQ(REG_Close(h), REGERR_OK);
  std::string good = cvtest::ReadFile(path_);

  struct {
    const char* what;
    size_t at;
    uint32_t value;
    RegStatus expect;
  } cases[] = {{"magic", 0, 0x12345678, REGERR_BADMAGIC}, {"version 2.0", 4, 2, REGERR_REGVERSION}};
  for (auto& c : cases) {
    std::string bad = good;
    // The version is two 16-bit halves, major at 4 and minor at 6, so these bytes spell 2.0.
    if (c.at == 4) {
      bad[4] = 2;
      bad[5] = 0;
      bad[6] = 0;
      bad[7] = 0;
    } else {
      PutLe32(bad, c.at, c.value);
    }
    std::string p = dir_ / c.what;
    cvtest::WriteFile(p, bad);
    HREG x = nullptr;
    EXPECT_EQ(REG_Open(p.c_str(), &x), c.expect) << c.what;
    // A refused file leaves the caller's handle null, so there is nothing to close.
    EXPECT_EQ(x, nullptr);
  }

  // Cut after the header was written: appends must go at the real end.
  std::string cut = dir_ / "cut";
  cvtest::WriteFile(cut, good.substr(0, good.size() - 10));
  h = Open(cut);
  ASSERT_TRUE(h);
  // The header still claims ten bytes more than the file has. Opening takes the real size as the
  // place for appends and, as the next check shows, writes it back to the file.
  EXPECT_EQ(h->reg->avail, good.size() - 10);
  std::string b = cvtest::ReadFile(cut);
  EXPECT_EQ(Le32(b, 8), good.size() - 10);
  REG_Close(h);
}

TEST_F(Registry, NamesAndPaths) {
  HREG h = Open(path_);
  // The length limit counts the terminator: 511 characters pass and 512 fail. Empty segments,
  // blanks at the edge of a segment, control characters, '=' and broken UTF-8 are refused, while a
  // proper two-byte character is accepted.
  struct {
    std::string path;
    RegStatus expect;
  } cases[] = {
      {std::string(511, 'n'), REGERR_OK},
      {std::string(512, 'n'), REGERR_NAMETOOLONG},
      {std::string(513, 'n'), REGERR_NAMETOOLONG},
      {"a=b", REGERR_BADNAME},
      {"lone\x80", REGERR_BADUTF8},
      {"caf\xc3\xa9", REGERR_OK},
      {"x//y", REGERR_BADNAME},
      {"x /y", REGERR_BADNAME},
      {" x", REGERR_BADNAME},
      {"tab\there", REGERR_BADNAME},
      {"", REGERR_PARAM},
  };
  for (auto& c : cases) {
    RegKey k = 0;
    EXPECT_EQ(REG_AddKey(h, ROOTKEY_COMMON, c.path.c_str(), &k), c.expect) << c.path.substr(0, 20);
  }
  RegKey lower = 0, upper = 0;
  // A leading slash is accepted below a given key and letter case does not matter, so "/a" and "A"
  // give the same key.
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "/a", &lower), REGERR_OK);
  ASSERT_EQ(REG_GetKey(h, ROOTKEY_COMMON, "A", &upper), REGERR_OK);
  EXPECT_EQ(lower, upper);
  RegKey self = 0;
  // A lone slash names the starting key itself.
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_COMMON, "/", &self), REGERR_OK);
  EXPECT_EQ(REG_GetKey(h, 5, "", &self), REGERR_PARAM);
  // The level directly under the root is closed to new keys.
  EXPECT_EQ(REG_AddKey(h, ROOTKEY_ROOT, "top", &self), REGERR_PARAM);
  REG_Close(h);
}

TEST_F(Registry, DeletionRules) {
  HREG h = Open(path_);
  RegKey c = 0;
  // One call makes the whole path, including the missing parents "A" and "A/B".
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "A/B/C", &c), REGERR_OK);
  EXPECT_EQ(Enum(h, ROOTKEY_COMMON, REGENUM_DESCEND), (std::vector<std::string>{"A", "A/B", "A/B/C"}));
  EXPECT_EQ(REG_DeleteKey(h, ROOTKEY_COMMON, "A"), REGERR_FAIL);  // it has a subkey
  // Deletion does not descend, so the order runs from the leaf upwards.
  for (const char* p : {"A/B/C", "A/B", "A"}) EXPECT_EQ(REG_DeleteKey(h, ROOTKEY_COMMON, p), REGERR_OK) << p;
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_COMMON, "A", &c), REGERR_NOFIND);
  EXPECT_EQ(REG_DeleteKey(h, ROOTKEY_ROOT, "Users"), REGERR_FAIL);
  EXPECT_EQ(REG_DeleteKey(h, ROOTKEY_ROOT, "/"), REGERR_FAIL);
  EXPECT_EQ(REG_DeleteKey(h, ROOTKEY_ROOT, "Version Registry"), REGERR_FAIL);
  EXPECT_EQ(REG_DeleteKey(h, ROOTKEY_COMMON, ""), REGERR_PARAM);
  RegKey user = 0;
  ASSERT_EQ(REG_GetKey(h, ROOTKEY_CURRENT_USER, "", &user), REGERR_OK);
  // Users/default is the key that ROOTKEY_CURRENT_USER stands for at this point, and it is refused
  // although nothing was added below it.
  EXPECT_EQ(REG_DeleteKey(h, ROOTKEY_USERS, "default"), REGERR_FAIL);
  REG_Close(h);
}

TEST_F(Registry, EnumerationOrders) {
  HREG h = Open(path_);
  RegKey a = 0, k = 0;
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "A", &a), REGERR_OK);
  ASSERT_EQ(REG_AddKey(h, a, "B", &k), REGERR_OK);
  ASSERT_EQ(REG_AddKey(h, a, "D", &k), REGERR_OK);
  // "B" exists already and is reused; just "C" is new.
  ASSERT_EQ(REG_AddKey(h, a, "B/C", &k), REGERR_OK);
  struct {
    int mode;
    std::vector<std::string> expect;
  } cases[] = {
      {REGENUM_CHILDREN, {"D", "B"}},
      {REGENUM_DESCEND, {"D", "B", "B/C"}},
      {REGENUM_DEPTH_FIRST, {"D", "B/C", "B"}},
  };
  for (auto& c : cases) EXPECT_EQ(Enum(h, a, c.mode), c.expect) << c.mode;
  RegEnumState state = 0;
  char buf[64];
  EXPECT_EQ(REG_EnumSubkeys(h, a, &state, buf, sizeof buf, 3), REGERR_PARAM);
  // One byte has room for the terminator alone, so not even a one-letter name fits.
  EXPECT_EQ(REG_EnumSubkeys(h, a, &state, buf, 1, REGENUM_CHILDREN), REGERR_BUFTOOSMALL);
  REG_Close(h);
}

TEST_F(Registry, Entries) {
  HREG h = Open(path_);
  RegKey k = 0;
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "e", &k), REGERR_OK);
  int32_t ints[3] = {1, -2, 0x01020304};
  ASSERT_EQ(REG_SetEntry(h, k, "ints", REGTYPE_ENTRY_INT32_ARRAY, ints, sizeof ints), REGERR_OK);
  // Six bytes are not a whole number of 32-bit integers.
  EXPECT_EQ(REG_SetEntry(h, k, "odd", REGTYPE_ENTRY_INT32_ARRAY, ints, 6), REGERR_PARAM);
  EXPECT_EQ(REG_SetEntry(h, k, "bad", 21, ints, 4), REGERR_BADTYPE);
  // A string's length must cover its terminating zero; the two bytes given here are just the
  // letters.
  EXPECT_EQ(REG_SetEntry(h, k, "nozero", REGTYPE_ENTRY_STRING_UTF, "ab", 2), REGERR_PARAM);
  EXPECT_EQ(REG_SetEntry(h, k, "empty", REGTYPE_ENTRY_BYTES, ints, 0), REGERR_PARAM);
  int32_t back[3] = {};
  // Goes in as the buffer's capacity and comes back as the value's length. The lookup in capitals
  // shows that entry names ignore case as well.
  uint32_t len = sizeof back;
  ASSERT_EQ(REG_GetEntry(h, k, "INTS", back, &len), REGERR_OK);
  EXPECT_EQ(len, sizeof ints);
  EXPECT_EQ(memcmp(back, ints, sizeof ints), 0);
  // Stored little-endian whatever the host: 04 03 02 01 for the third.
  std::string file = cvtest::ReadFile(path_);
  EXPECT_NE(file.find(std::string("\x04\x03\x02\x01", 4)), std::string::npos);

  ASSERT_EQ(REG_SetEntryString(h, k, "s", "a longer value"), REGERR_OK);
  // The caller fills in the structure's size. Any other number, like the 7 further down, is
  // refused before the entry counts.
  RegEntryInfo info = {sizeof info, 0, 0};
  ASSERT_EQ(REG_GetEntryInfo(h, k, "s", &info), REGERR_OK);
  EXPECT_EQ(info.entryType, REGTYPE_ENTRY_STRING_UTF);
  // 14 characters and the terminating zero.
  EXPECT_EQ(info.valueLength, 15u);
  char small[8];
  EXPECT_EQ(REG_GetEntryString(h, k, "s", small, sizeof small), REGERR_BUFTOOSMALL);
  EXPECT_EQ(REG_GetEntryString(h, k, "ints", small, sizeof small), REGERR_BADTYPE);
  info.size = 7;
  EXPECT_EQ(REG_GetEntryInfo(h, k, "s", &info), REGERR_PARAM);

  // A shorter value reuses its area; a longer one appends a new area.
  uint32_t used = h->reg->avail;
  ASSERT_EQ(REG_SetEntryString(h, k, "s", "short"), REGERR_OK);
  // The 6 bytes of "short" fit the 15-byte area already there, so the file's used size does not
  // move.
  EXPECT_EQ(h->reg->avail, used);
  char buf[64];
  ASSERT_EQ(REG_GetEntryString(h, k, "s", buf, sizeof buf), REGERR_OK);
  EXPECT_STREQ(buf, "short");
  ASSERT_EQ(REG_SetEntryString(h, k, "s", "a value longer than the first one"), REGERR_OK);
  // 33 characters and the zero make 34. Just the value is appended, since the entry keeps its
  // descriptor.
  EXPECT_EQ(h->reg->avail, used + 34);

  RegEnumState state = 0;
  std::vector<std::string> names;
  while (REG_EnumEntries(h, k, &state, buf, sizeof buf, nullptr) == REGERR_OK) names.push_back(buf);
  EXPECT_EQ(names, (std::vector<std::string>{"s", "ints"}));
  EXPECT_EQ(REG_DeleteEntry(h, k, "ints"), REGERR_OK);
  // Rebuilds info inside the call because its size field still holds the wrong 7, which would give
  // REGERR_PARAM and hide the missing entry.
  EXPECT_EQ(REG_GetEntryInfo(h, k, "ints", &(info = {sizeof info, 0, 0})), REGERR_NOFIND);
  REG_Close(h);
}

TEST_F(Registry, ChainLoopsAnswerDamagedInsteadOfHanging) {
  HREG h = Open(path_);
  RegKey a = 0, b = 0;
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "a", &a), REGERR_OK);
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "b", &b), REGERR_OK);
  // The handle must be closed before the bytes are patched, so that the next open reads the
  // changed file afresh.
  REG_Close(h);
  // b heads Common's chain; point a's next back at b.
  std::string bytes = cvtest::ReadFile(path_);
  // A RegKey from this library is the descriptor's file offset, and the next link lies 12 bytes
  // into it. The chain becomes b, a, b and so on, and a search for a name that is not there would
  // go round without end.
  PutLe32(bytes, a + 12, b);
  cvtest::WriteFile(path_, bytes);
  h = Open(path_);
  ASSERT_TRUE(h);
  RegKey x = 0;
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_COMMON, "missing", &x), REGERR_BADLOCN);
  REG_Close(h);
}

TEST_F(Registry, PackKeepsEveryValueAndDropsDeadBytes) {
  HREG h = Open(path_);
  RegKey k = 0;
  // The large value lies in another part of the tree than the many small keys, so packing has to
  // copy across branches and in differing sizes.
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_VERSIONS, "big/one", &k), REGERR_OK);
  std::string big(30000, 'v');
  big.back() = 0;
  ASSERT_EQ(REG_SetEntry(h, k, "value", REGTYPE_ENTRY_BYTES, big.data(), (uint32_t)big.size()), REGERR_OK);
  for (int i = 0; i < 20; ++i) {
    RegKey c = 0;
    ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, ("c/k" + std::to_string(i)).c_str(), &c), REGERR_OK);
    ASSERT_EQ(REG_SetEntryString(h, c, "n", std::string(i + 1, 'x').c_str()), REGERR_OK);
  }
  RegKey gone = 0;
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_COMMON, "gone", &gone), REGERR_OK);
  ASSERT_EQ(REG_SetEntry(h, gone, "blob", REGTYPE_ENTRY_BYTES, big.data(), 20000), REGERR_OK);
  // Deleting unlinks the blob but leaves its 20000 bytes in the file; the pack below must win them
  // back.
  ASSERT_EQ(REG_DeleteEntry(h, gone, "blob"), REGERR_OK);
  ASSERT_EQ(REG_DeleteKey(h, ROOTKEY_COMMON, "gone"), REGERR_OK);
  uint32_t before = h->reg->avail;
  int calls = 0;
  // A lambda without captures converts to the plain callback pointer, so the counter travels
  // through the void pointer.
  ASSERT_EQ(REG_Pack(h, &calls, [](void* o, int32_t, int32_t) { ++*(int*)o; }), REGERR_OK);
  EXPECT_GE(calls, 1);
  EXPECT_LT(h->reg->avail, before - 20000);
  std::string back(30000, 0);
  uint32_t len = (uint32_t)back.size();
  // Packing moves descriptors and keys are file offsets, so keys obtained earlier are looked up
  // again by path.
  ASSERT_EQ(REG_GetKey(h, ROOTKEY_VERSIONS, "big/one", &k), REGERR_OK);
  ASSERT_EQ(REG_GetEntry(h, k, "value", &back[0], &len), REGERR_OK);
  EXPECT_EQ(back, big);
  RegKey c = 0;
  char buf[32];
  // The key made in round i holds i + 1 letters, so c/k19 must return 20.
  ASSERT_EQ(REG_GetKey(h, ROOTKEY_COMMON, "c/k19", &c), REGERR_OK);
  ASSERT_EQ(REG_GetEntryString(h, c, "n", buf, sizeof buf), REGERR_OK);
  EXPECT_EQ(std::string(buf), std::string(20, 'x'));
  REG_Close(h);
  // Nothing left beside the registry.
  std::vector<std::string> left;
  // Looks for a leftover working file from the pack. Names that start with a dot are skipped, "."
  // and ".." among them.
  if (DIR* d = opendir(dir_.path().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') left.push_back(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(left, std::vector<std::string>{"reg.dat"});
}

// ---------------------------------------------------------------------------
// Version registry

class VersionRegistry : public Registry {};

TEST_F(VersionRegistry, InstallationsAreFoundByTheirHome) {
  // Start-up in the fixture has already registered this directory, so it is found again and not
  // added.
  const cvtest::TempDir& first = prog_;
  cvtest::TempDir second("prog2");
  ASSERT_EQ(QR_SetProgramDirectory(first.path().c_str()), REGERR_OK);
  ASSERT_EQ(QR_Open(), REGERR_OK);
  EXPECT_STREQ(QR_CurrentInstallation(), "Orchestrelle");
  QR_Close();

  ASSERT_EQ(QR_SetProgramDirectory(second.path().c_str()), REGERR_OK);
  ASSERT_EQ(QR_Open(), REGERR_OK);
  // A directory not yet known gets an installation of its own, with a number added because the
  // plain name is taken.
  EXPECT_STREQ(QR_CurrentInstallation(), "Orchestrelle #2");
  QR_Close();

  // The trailing slash must not make this a third installation.
  ASSERT_EQ(QR_SetProgramDirectory((first.path() + "/").c_str()), REGERR_OK);
  ASSERT_EQ(QR_Open(), REGERR_OK);
  EXPECT_STREQ(QR_CurrentInstallation(), "Orchestrelle");
  QR_Close();
  // The registry lies in the user's default place.
  struct stat st;
  EXPECT_EQ(stat((home_.path() + "/.corvanis/registry").c_str(), &st), 0);
}

TEST_F(VersionRegistry, Components) {
  const cvtest::TempDir& prog = prog_;
  std::string file = prog / "plugin.so";
  cvtest::WriteFile(file, "x");
  ASSERT_EQ(QR_Install("plugins/thing", file.c_str(), "4.7", false), REGERR_OK);
  // Filled with nines so that the zeros for the parts missing from "4.7" are shown to be written.
  QRVersion v = {9, 9, 9, 9, 9};
  ASSERT_EQ(QR_GetVersion("plugins/thing", &v), REGERR_OK);
  EXPECT_EQ(v.major, 4);
  EXPECT_EQ(v.minor, 7);
  EXPECT_EQ(v.release, 0);
  EXPECT_EQ(v.build, 0);
  EXPECT_EQ(QR_VerifyComponentFile("plugins/thing"), REGERR_OK);
  unlink(file.c_str());
  // Three failures are kept apart: a recorded file that is gone, a component without a path, and
  // an unknown component.
  EXPECT_EQ(QR_VerifyComponentFile("plugins/thing"), REGERR_NOFILE);
  // The leading slash puts the component outside the current installation, so the listing from ""
  // below does not show it.
  ASSERT_EQ(QR_Install("/global/lib", nullptr, "1.2.3.4", false), REGERR_OK);
  EXPECT_EQ(QR_VerifyComponentFile("/global/lib"), REGERR_NOPATH);
  EXPECT_EQ(QR_VerifyComponentFile("nothing/here"), REGERR_NOFIND);
  ASSERT_EQ(QR_SetRefCount("plugins/thing", 3), REGERR_OK);
  int count = 0;
  ASSERT_EQ(QR_GetRefCount("plugins/thing", &count), REGERR_OK);
  EXPECT_EQ(count, 3);
  RegEnumState state = 0;
  char buf[256];
  std::vector<std::string> names;
  while (QR_Enum("", &state, buf, sizeof buf) == REGERR_OK) names.push_back(buf);
  // Children come before their parent, and the parent "plugins" was made on the way to
  // "plugins/thing".
  EXPECT_EQ(names, (std::vector<std::string>{"plugins/thing", "plugins"}));
  EXPECT_EQ(QR_Remove("plugins/thing"), REGERR_OK);
  EXPECT_EQ(QR_InRegistry("plugins/thing"), REGERR_NOFIND);
}

// A component's path and default directory read back, with the argument
// and missing-component answers; a package's shared files enumerate.
TEST_F(VersionRegistry, ComponentPathsAndSharedFileLists) {
  std::string file = prog_ / "tool.so";
  ASSERT_EQ(QR_Install("tools/one", file.c_str(), "1.0", false), REGERR_OK);
  // The default directory is kept apart from the component's file path; the two are read back
  // separately below.
  ASSERT_EQ(QR_SetDefaultDirectory("tools/one", prog_.path().c_str()), REGERR_OK);
  char buf[512];
  ASSERT_EQ(QR_GetPath("tools/one", sizeof buf, buf), REGERR_OK);
  EXPECT_EQ(std::string(buf), file);
  ASSERT_EQ(QR_GetDefaultDirectory("tools/one", sizeof buf, buf), REGERR_OK);
  EXPECT_EQ(std::string(buf), prog_.path());
  EXPECT_EQ(QR_GetPath("tools/one", 0, buf), REGERR_PARAM);
  EXPECT_EQ(QR_GetDefaultDirectory("tools/one", sizeof buf, nullptr), REGERR_PARAM);
  EXPECT_EQ(QR_GetPath("tools/none", sizeof buf, buf), REGERR_NOFIND);
  EXPECT_EQ(QR_GetDefaultDirectory("tools/none", sizeof buf, buf), REGERR_NOFIND);

  RegEnumState state = 0;
  EXPECT_NE(QR_UninstallEnumSharedFiles("pkg", &state, buf, sizeof buf), REGERR_OK);  // no list yet
  ASSERT_EQ(QR_UninstallCreateNode("pkg", "Package"), REGERR_OK);
  ASSERT_EQ(QR_UninstallAddFileToList("pkg", "/lib/a.so"), REGERR_OK);
  ASSERT_EQ(QR_UninstallAddFileToList("pkg", "/lib/b.so"), REGERR_OK);
  std::vector<std::string> files;
  // Begins again from the start, as the failed enumeration above was given the same variable.
  state = 0;
  while (QR_UninstallEnumSharedFiles("pkg", &state, buf, sizeof buf) == REGERR_OK) files.push_back(buf);
  // Sorted, so the test does not depend on the order of the list.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"/lib/a.so", "/lib/b.so"}));
  EXPECT_EQ(QR_UninstallFileExistsInList("pkg", "/lib/c.so"), REGERR_NOFIND);
}

TEST_F(VersionRegistry, UninstallRecordsEscapePackageNames) {
  ASSERT_EQ(QR_UninstallCreateNode("/usr/lib_x/y", "Shared Thing"), REGERR_OK);
  ASSERT_EQ(QR_UninstallCreateNode("local/pkg", "Local Thing"), REGERR_OK);
  HREG h = Open(REG_DefaultPath());
  RegKey k = 0;
  // A leading slash files the package under "Shared" and is dropped. In the rest a slash becomes
  // one underscore and an underscore two, so "/usr/lib_x/y" gives usr_lib__x_y and cannot be
  // confused with "/usr/lib/x/y".
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_PRIVATE, "Corvanis/Orchestrelle/SoftwareUpdate/Uninstall/Shared/usr_lib__x_y", &k),
            REGERR_OK);
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_PRIVATE, "Corvanis/Orchestrelle/SoftwareUpdate/Uninstall/Orchestrelle/local_pkg", &k),
            REGERR_OK);
  REG_Close(h);
  RegEnumState state = 0;
  char user[64], pkg[64];
  // The last argument selects the shared packages. The package comes back under its original name,
  // not the escaped key.
  ASSERT_EQ(QR_EnumUninstall(&state, user, sizeof user, pkg, sizeof pkg, true), REGERR_OK);
  EXPECT_STREQ(user, "Shared Thing");
  EXPECT_STREQ(pkg, "/usr/lib_x/y");
  EXPECT_EQ(QR_EnumUninstall(&state, user, sizeof user, pkg, sizeof pkg, true), REGERR_NOMORE);
  // The other list needs its own walk, so the state goes back to 0.
  state = 0;
  ASSERT_EQ(QR_EnumUninstall(&state, user, sizeof user, pkg, sizeof pkg, false), REGERR_OK);
  EXPECT_STREQ(pkg, "local/pkg");

  ASSERT_EQ(QR_UninstallAddFileToList("/usr/lib_x/y", "/usr/lib/shared.so"), REGERR_OK);
  EXPECT_EQ(QR_UninstallFileExistsInList("/usr/lib_x/y", "/usr/lib/shared.so"), REGERR_OK);
  EXPECT_EQ(QR_UninstallDestroy("/usr/lib_x/y"), REGERR_FAIL);  // "Shared Files" is still there
  // Taking the record down has an order: the files, then the emptied list key, then the node,
  // which cannot be deleted while it has a subkey.
  EXPECT_EQ(QR_UninstallDeleteFileFromList("/usr/lib_x/y", "/usr/lib/shared.so"), REGERR_OK);
  EXPECT_EQ(QR_UninstallDeleteSharedFilesKey("/usr/lib_x/y"), REGERR_OK);
  EXPECT_EQ(QR_UninstallDestroy("/usr/lib_x/y"), REGERR_OK);
}

TEST_F(VersionRegistry, TheProgramDirectorysRegistry) {
  // Outside shared mode the program directory's file is asked first.
  {
    HREG shared = Open(prog_ / "registry");
    RegKey nav = 0, inst = 0, comp = 0;
    ASSERT_EQ(REG_AddKey(shared, ROOTKEY_VERSIONS, "/Corvanis", &nav), REGERR_OK);
    // This entry names the installation that counts as current in this file; the key "Site" made
    // next is the one it refers to.
    ASSERT_EQ(REG_SetEntryString(shared, nav, "Current Skeinwalk", "Site"), REGERR_OK);
    ASSERT_EQ(REG_AddKey(shared, nav, "Site", &inst), REGERR_OK);
    ASSERT_EQ(REG_AddKey(shared, inst, "site/comp", &comp), REGERR_OK);
    ASSERT_EQ(REG_SetEntryString(shared, comp, "Version", "9.1"), REGERR_OK);
    REG_Close(shared);
  }
  // Closes the version registry so that the next call opens it again with the program directory's
  // file now filled.
  QR_Close();
  ASSERT_EQ(QR_Install("site/comp", nullptr, "1.0", false), REGERR_OK);  // into the main registry
  QRVersion v = {};
  ASSERT_EQ(QR_GetVersion("site/comp", &v), REGERR_OK);
  // Both files know the component, 9.1 in the program directory's and 1.0 in the main one. Reads
  // take the former, though the installation went to the latter.
  EXPECT_EQ(v.major, 9);
  QR_Close();

  // Shared mode: the program directory's file is the only one.
  REG_Shutdown();
  // Set between shutdown and start-up, since the mode has to be in place when the library starts
  // again.
  setenv("VELLUMO_SHARED_REGISTRY", "1", 1);
  QR_SetProgramDirectory(prog_.path().c_str());
  REG_Startup();
  ASSERT_EQ(QR_Install("only/here", nullptr, "3.0", false), REGERR_OK);
  unsetenv("VELLUMO_SHARED_REGISTRY");
  HREG h = Open(prog_ / "registry");
  RegKey k = 0;
  // The relative name landed below "Site", the current installation recorded in this file earlier
  // in the test.
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_VERSIONS, "/Corvanis/Site/only/here", &k), REGERR_OK);
  REG_Close(h);
}

TEST_F(Registry, CurrentUserKeyFollowsTheUserName) {
  HREG h = Open(path_);
  RegKey a = 0, b = 0, k = 0;
  // Before a user name is set, the current user's key is Users/default.
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_CURRENT_USER, "x", &a), REGERR_OK);
  ASSERT_EQ(REG_GetKey(h, ROOTKEY_USERS, "default/x", &k), REGERR_OK);
  ASSERT_EQ(REG_SetUsername("someone"), REGERR_OK);
  // The same handle and path now lead to another key, because the name is looked up on use and not
  // tied to the handle.
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_CURRENT_USER, "x", &b), REGERR_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_USERS, "someone/x", &k), REGERR_OK);
  ASSERT_EQ(REG_SetUsername("User1"), REGERR_OK);  // no key of its own
  // The name "User1" is accepted and reported back, but the current-user key cannot be used under
  // it.
  EXPECT_EQ(REG_GetKey(h, ROOTKEY_CURRENT_USER, "", &k), REGERR_PARAM);
  char* name = nullptr;
  ASSERT_EQ(REG_GetUsername(&name), REGERR_OK);
  EXPECT_STREQ(name, "User1");
  // The name was handed out as a copy that belongs to the caller.
  free(name);
  REG_Close(h);
}

TEST_F(VersionRegistry, PackThroughTheVersionRegistry) {
  ASSERT_EQ(QR_Install("c", nullptr, "2.0", false), REGERR_OK);
  // The progress callback may be null. The version and the current installation are read again
  // afterwards, since packing rewrites the file beneath them.
  ASSERT_EQ(QR_Pack(nullptr, nullptr), REGERR_OK);
  QRVersion v = {};
  ASSERT_EQ(QR_GetVersion("c", &v), REGERR_OK);
  EXPECT_EQ(v.major, 2);
  EXPECT_STREQ(QR_CurrentInstallation(), "Orchestrelle");
}

}  // namespace
