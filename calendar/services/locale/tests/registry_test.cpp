// Encoding registry and the glue interface: the compiled-in tables alone,
// then registry files and a converter library in a data directory of the
// test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "calendar/services/locale/nlsbuiltin.h"
#include "calendar/services/locale/nlsglue.h"

namespace {

// mkdtemp writes the unique name over the X's, so tmpl has to be a writable array rather than a
// pointer to a literal. The result points into that local array and is copied into the string
// before it goes out of scope. The string is empty when no directory could be made.
std::string MakeTempDir() {
  char tmpl[] = "/tmp/nlsregXXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// Binary mode keeps line ends as given, and a missing one at the end of the text stays missing.
// The stream closes on return, so the file is complete before the registry reads it.
void Write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A data directory without registry files.
class BuiltInRegistryTest : public ::testing::Test {
 protected:
  // The new directory has no conv30 folder in it, so the counts and names these tests expect come
  // from the compiled-in tables alone.
  void SetUp() override {
    dir_ = MakeTempDir();
    NlsInitialize(nullptr, dir_.c_str());
  }
  // Shutting down first leaves the next test without a registry, and the directory goes only after
  // its user.
  void TearDown() override {
    NlsShutdown();
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

// Aliases match whatever their case: "LATIN1" here and "latin1" further down find the same name. A
// name nobody registered is answered with itself, in the spelling first asked for.
TEST_F(BuiltInRegistryTest, CanonicalNames) {
  EXPECT_STREQ(NlsCanonicalName("LATIN1"), "ISO_8859-1:1987");
  EXPECT_STREQ(NlsCanonicalName("utf_7"), "UNICODE-1-1-UTF-7");
  EXPECT_STREQ(NlsCanonicalName(nullptr), "*");
  const char* first = NlsCanonicalName("x-Unheard-Of");
  EXPECT_STREQ(first, "x-Unheard-Of");
  // EXPECT_EQ on two char pointers compares addresses, unlike EXPECT_STREQ, so a second stored
  // copy with equal text would fail here.
  EXPECT_EQ(NlsCanonicalName("X-UNHEARD-OF"), first);  // one stored copy
  // Asking for the unknown name above has added no converter entry.
  EXPECT_EQ(NlsRegistry()->EntryCount(), 14);
}

// The pairs without ISO-10646-UCS-2 on either side need two converters joined at the hub. A
// wildcard is refused here, although the converter lists accept one.
TEST_F(BuiltInRegistryTest, CanConvertDirectThroughHubAndWildcards) {
  EXPECT_EQ(NlsCanConvert("UTF-8", "ISO-10646-UCS-2"), 1);
  EXPECT_EQ(NlsCanConvert("UTF-8", "x-mac-roman"), 1);
  EXPECT_EQ(NlsCanConvert("us-ascii", "IMAP-UTF-7"), 1);
  EXPECT_EQ(NlsCanConvert("*", "UTF-8"), 0);
  EXPECT_EQ(NlsCanConvert("UTF-8", "*"), 0);
  EXPECT_EQ(NlsCanConvert("UTF-8", "x-unknown"), 0);
}

// Byte 0xE9 becomes U+00E9 and then C3 A9, so four bytes in give five out. A failed call sets the
// count to 0 instead of leaving the 5 of the call before.
TEST_F(BuiltInRegistryTest, OneShotConversionThroughTheHub) {
  char out[32];
  int32_t written = -1;
  EXPECT_EQ(NlsConvertOnce("latin1", "UTF-8", "caf\xE9", 4, out, sizeof out, &written), 1);
  EXPECT_EQ(std::string(out, written), "caf\xC3\xA9");
  EXPECT_EQ(NlsConvertOnce("latin1", "x-unknown", "a", 1, out, sizeof out, &written), -1014);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(NlsConvertOnce("latin1", "UTF-8", "a", 1, out, 0, &written), -1009);
  EXPECT_EQ(NlsConvertOnce("latin1", "UTF-8", "a", 1, out, 8, nullptr), -1009);
}

// Follows one handle through a cut character, a refused argument and a reset. The steps depend on
// each other, since both the retained bytes and the status live in the handle.
TEST_F(BuiltInRegistryTest, HandleRetainsACutCharacter) {
  NlsConverterHandle* h = nullptr;
  EXPECT_EQ(NlsOpenConverter("x-nothing", "UTF-8", &h), -1301);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(NlsOpenConverter(nullptr, "UTF-8", &h), -1009);
  ASSERT_EQ(NlsOpenConverter("UTF-8", "ISO-10646-UCS-2", &h), 1);
  uint32_t units[16];
  int32_t written = 0;
  // The last three bytes begin a four-byte UTF-8 character. Only 'a' and 'b' come out, as two
  // four-byte units, hence 8 bytes written; the rest waits in the handle.
  EXPECT_EQ(NlsConvert(h, "ab\xF0\x9F\x98", 5, units, sizeof units, &written), -1304);
  EXPECT_EQ(written, 8);
  int32_t estimate = 0;
  NlsRetainedEstimate(h, &estimate);
  EXPECT_EQ(estimate, 21);
  EXPECT_EQ(NlsConvertRetained(h, units, sizeof units, &written), -1304);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(NlsConvertRetained(h, nullptr, 16, &written), -1009);
  // The refused call's result stays as the handle's status until the reset below. The reset also
  // drops the three retained bytes, or the next text could not begin with 0xE9.
  EXPECT_EQ(NlsHandleStatus(h), -1009);
  EXPECT_EQ(NlsResetConverter(h), 1);
  EXPECT_EQ(NlsConvert(h, "\xC3\xA9", 2, units, sizeof units, &written), 1);
  EXPECT_EQ(units[0], 0xE9u);
  int32_t pending = -1;
  EXPECT_EQ(NlsPendingCount(h, &pending), 1);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(NlsTakePending(h, units, 4, &written), 1);
  EXPECT_EQ(written, 0);
  // 16 bytes have room for three four-byte units with four bytes to spare. A pair that cannot be
  // converted is estimated at 0.
  EXPECT_EQ(NlsEstimateOutput("abc", 3, "UTF-8", "ISO-10646-UCS-2"), 16);
  EXPECT_EQ(NlsEstimateOutput("abc", 3, "UTF-8", "x-nothing"), 0);
  EXPECT_EQ(NlsCloseConverter(h), 1);
  EXPECT_EQ(NlsCloseConverter(nullptr), -1009);
}

TEST_F(BuiltInRegistryTest, RetainedTailIsPresentedAgainWithMoreRoom) {
  NlsConverterHandle* h = nullptr;
  ASSERT_EQ(NlsOpenConverter("ISO-10646-UCS-2", "UTF-8", &h), 1);
  // These units take 1, 2 and 3 bytes in UTF-8, so a room of 3 ends exactly after the second and
  // the third is retained whole.
  const uint32_t text[] = {'a', 0xE9, 0x4E2D};
  char out[16];
  int32_t written = 0;
  // Stopped inside a character with no room for the terminator: 2.
  EXPECT_EQ(NlsConvert(h, text, sizeof text, out, 3, &written), 2);
  EXPECT_EQ(std::string(out, written), "a\xC3\xA9");
  // No new input is passed; the text comes from the handle. The count covers this call alone, 3
  // bytes, not the 6 of both calls.
  EXPECT_EQ(NlsConvertRetained(h, out, sizeof out, &written), 1);
  EXPECT_EQ(std::string(out, written), "\xE4\xB8\xAD");
  NlsCloseConverter(h);
}

TEST_F(BuiltInRegistryTest, ConverterLists) {
  NlsConverterList* list = nullptr;
  ASSERT_EQ(NlsOpenConverterList("*", "*", &list), 1);
  int32_t count = 0;
  NlsConverterListCount(list, &count);
  EXPECT_EQ(count, 14);  // every converter, the last one included
  char s[64], t[64];
  // Valid indexes run from 0 to count - 1. The buffers are uninitialised, so the empty strings
  // show that a refused call still writes both names.
  EXPECT_EQ(NlsConverterListItem(list, count, s, t), -1009);
  EXPECT_STREQ(s, "");
  EXPECT_STREQ(t, "");
  NlsCloseConverterList(list);

  ASSERT_EQ(NlsOpenConverterList("latin1", "UTF-8", &list), 1);
  NlsConverterListCount(list, &count);
  ASSERT_EQ(count, 1);  // through the hub
  EXPECT_EQ(NlsConverterListItem(list, 0, s, t), 1);
  EXPECT_STREQ(s, "ISO_8859-1:1987");
  EXPECT_STREQ(t, "UTF-8");
  NlsCloseConverterList(list);

  // With a wildcard only the direct converter is listed. The pair just found through the hub,
  // latin1 to UTF-8, does not appear here.
  ASSERT_EQ(NlsOpenConverterList("*", "UTF-8", &list), 1);
  NlsConverterListCount(list, &count);
  EXPECT_EQ(count, 1);
  NlsCloseConverterList(list);
}

TEST_F(BuiltInRegistryTest, StaticConvertersRegisteredByTheHost) {
  // The rows are static and so outlive the test body, since the registry is shut down only in
  // TearDown. The row of nulls ends the table.
  static const NlsStaticConverterRow rows[] = {
      {"x-host-latin", kNlsHubName, "HostLatin",
       reinterpret_cast<NlsEntryFunction>(NewLatin1ToUnicodeEncodingConverter)},
      {nullptr, nullptr, nullptr, nullptr}};
  EXPECT_EQ(NlsRegisterStaticConverters(nullptr), -1009);
  EXPECT_EQ(NlsRegisterStaticConverters(rows), 1);
  char out[16];
  int32_t written = 0;
  EXPECT_EQ(NlsConvertOnce("x-host-latin", "UTF-8", "\xE9", 1, out, sizeof out, &written), 1);
  EXPECT_EQ(std::string(out, written), "\xC3\xA9");
}

// Captureless lambdas convert to plain function pointers and can still reach static locals, which
// is why the counters are static. Equal counts show that each lock was released.
TEST(LockHooksTest, InitialisationInstallsHooksAndTheRegistryTakesThem) {
  static int locks = 0, unlocks = 0;
  NlsLockHooks hooks{nullptr, [](void*) { ++locks; }, [](void*) { ++unlocks; }};
  NlsInitialize(&hooks, "/nonexistent-nls");
  EXPECT_GT(locks, 0);
  EXPECT_EQ(locks, unlocks);
  NlsShutdown();
  // Read after the shutdown, so that any locking done by the shutdown itself does not count
  // against the second initialisation.
  int before = locks;
  NlsInitialize(nullptr, "/nonexistent-nls");
  EXPECT_EQ(locks, before);  // shutdown removed them
  NlsShutdown();
}

// Registry files and the test converter library in a data directory.
class RegistryFilesTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, though TearDown still runs. The library is linked
  // under the file name that the registry's "testcv" stands for, and CV_TESTCV_DIR has to be a
  // string literal ending in a slash.
  void SetUp() override {
    base_ = MakeTempDir();
    conv_ = base_ + "/conv30/";
    ASSERT_EQ(mkdir(conv_.c_str(), 0700), 0);
    ASSERT_EQ(symlink(CV_TESTCV_DIR "libtestcv30.so", (conv_ + "libtestcv30.so").c_str()), 0);
  }
  void TearDown() override {
    NlsShutdown();
    std::system(("rm -rf " + base_).c_str());
  }
  // Kept apart from SetUp because the registry files have to be written before initialisation
  // reads them.
  void Start() { NlsInitialize(nullptr, base_.c_str()); }
  std::string base_, conv_;
};

TEST_F(RegistryFilesTest, LibraryConverterLoadsOnceAndConvertsThroughTheHub) {
  Write(conv_ + "encreg.txt",
        "// test converters\n"
        "x-test-dbcs ISO-10646-UCS-2 testcv NewTestDbcsToHub #\n"
        "   // indented comment\n"
        "ISO-10646-UCS-2 x-test-dbcs testcv NewTestDbcsFromHub #\n"
        "x-broken ISO-10646-UCS-2 testcv NoSuchEntryPoint #\n"
        "x-escape ISO-10646-UCS-2 ../testcv NewTestDbcsToHub #\n"
        "// last line without a line end");
  Write(conv_ + "aliasreg.txt", "dbcs x-test-dbcs\n");
  // Tokens are taken two at a time, so one line can hold two pairs. A single leading slash does
  // not start a comment.
  Write(conv_ + "javareg.txt", "// pairs\nDBCS x-test-dbcs x-other /slash-led-second-token\n");
  Start();
  TEncodingRegistry* r = NlsRegistry();
  EXPECT_EQ(r->Status(), 1);
  // 14 compiled-in entries plus 4 from the file. The comment lines do not count, while x-broken
  // and x-escape do, although neither can be opened.
  EXPECT_EQ(r->EntryCount(), 18);
  EXPECT_STREQ(NlsNamePairForward("DBCS"), "x-test-dbcs");
  EXPECT_STREQ(NlsNamePairForward("x-other"), "/slash-led-second-token");
  EXPECT_STREQ(NlsNamePairBackward("x-test-dbcs"), "DBCS");
  EXPECT_EQ(NlsNamePairForward("nothing"), nullptr);

  char out[32];
  int32_t written = 0;
  // 81 41 is the second trail byte, U+3001, or E3 80 81 in UTF-8. The way back below takes U+3002
  // to 81 42.
  EXPECT_EQ(NlsConvertOnce("dbcs", "UTF-8", "A\x81\x41z", 4, out, sizeof out, &written), 1);
  EXPECT_EQ(std::string(out, written), "A\xE3\x80\x81z");
  EXPECT_EQ(NlsConvertOnce("UTF-8", "dbcs", "\xE3\x80\x82!", 4, out, sizeof out, &written), 1);
  EXPECT_EQ(std::string(out, written), "\x81\x42!");
  // Both directions have used the library by now, yet its use count is 1.
  EXPECT_EQ(r->Linker()->UseCount("testcv"), 1);

  NlsConverterHandle* h = nullptr;
  // Opening gives the same -1301 for a missing entry point as for an unknown pair; the registry's
  // status holds the narrower reason.
  EXPECT_EQ(NlsOpenConverter("x-broken", "ISO-10646-UCS-2", &h), -1301);
  EXPECT_EQ(r->Status(), -1306);
  EXPECT_EQ(NlsOpenConverter("x-escape", "ISO-10646-UCS-2", &h), -1301);
  EXPECT_EQ(r->Linker()->UseCount("../testcv"), 0);
  // Library names with a path in them are refused, whether they come from a registry file or from
  // a direct call.
  EXPECT_EQ(r->Linker()->Load("sub/testcv"), -1300);
  EXPECT_EQ(r->Linker()->Unload("never-loaded"), -1300);
}

TEST_F(RegistryFilesTest, FileEntryShadowsAStaticConverter) {
  Write(conv_ + "encreg.txt", "UTF-8 ISO-10646-UCS-2 testcv NewTestDbcsToHub #\n");
  Start();
  uint32_t units[8];
  int32_t written = 0;
  // The test converter reads 0x81 0x40 as one character; UTF-8 would not.
  EXPECT_EQ(NlsConvertOnce("UTF-8", "ISO-10646-UCS-2", "\x81\x40", 2, units, sizeof units, &written), 1);
  ASSERT_EQ(written, 4);
  EXPECT_EQ(units[0], 0x3000u);
}

// Without encreg.txt the alias file has no effect, so the alias stays its own name, and the status
// still reports success.
TEST_F(RegistryFilesTest, MissingEncodingFileLeavesTheOthersUnread) {
  Write(conv_ + "aliasreg.txt", "my-latin ISO_8859-1:1987\n");
  Start();
  EXPECT_EQ(NlsRegistry()->Status(), 1);
  EXPECT_STREQ(NlsCanonicalName("my-latin"), "my-latin");
}

TEST_F(RegistryFilesTest, LongTokensAndShortGroupsStayBounded) {
  std::string longName(200, 'n');
  // An empty encoding file is enough to have the alias file read.
  Write(conv_ + "encreg.txt", "");
  Write(conv_ + "aliasreg.txt", longName + " UTF-8\nshort-alias UTF-8\ndangling");
  Start();
  // A token keeps its first 63 characters. The other 137 are dropped rather than read as the next
  // token, or "UTF-8" would not be its partner.
  std::string truncated(63, 'n');
  EXPECT_STREQ(NlsCanonicalName(truncated.c_str()), "UTF-8");
  EXPECT_STREQ(NlsCanonicalName("short-alias"), "UTF-8");
  // A last token without a partner makes no alias.
  EXPECT_STREQ(NlsCanonicalName("dangling"), "dangling");
}

}  // namespace

namespace {

TEST(RegistryLifecycleTest, HandlesOutliveAReinitialisationAndUseMakesARegistry) {
  // Clears whatever an earlier test left, so that the next call has to make the registry itself.
  NlsShutdown();
  EXPECT_STREQ(NlsCanonicalName("latin1"), "ISO_8859-1:1987");  // made on first use
  TEncodingRegistry* first = NlsRegistry();
  NlsConverterHandle* h = nullptr;
  ASSERT_EQ(NlsOpenConverter("latin1", "UTF-8", &h), 1);
  NlsInitialize(nullptr, "/nonexistent-nls");
  EXPECT_NE(NlsRegistry(), first);
  char out[8];
  int32_t written = 0;
  EXPECT_EQ(NlsConvert(h, "\xE9", 1, out, sizeof out, &written), 1);
  EXPECT_EQ(std::string(out, written), "\xC3\xA9");
  // The handle's names stay readable after the registry they were looked up in has been replaced.
  EXPECT_STREQ(h->sourceName, "ISO_8859-1:1987");
  NlsCloseConverter(h);
  NlsShutdown();
}

}  // namespace
