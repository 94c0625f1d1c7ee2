// Data directory, lock hooks and the charset guessers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "calendar/services/locale/nlsbase.h"

namespace {

// Checks how the data directory is chosen, when the lock hooks are called and what the charset
// guessers answer. The directory tests share a fixture, because both the environment variable and
// the directory setting outlive a single test. The hook test counts calls through a log whose
// address is the hook data. The guesser tests feed short byte strings and compare the charset,
// hits and rejections reported.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The comma joins both assignments under the if, so hadValue_ is set only when there is a
    // value to restore.
    if (const char* v = std::getenv("ZQ_NLS_DATADIRECTORY")) saved_ = v, hadValue_ = true;
    unsetenv("ZQ_NLS_DATADIRECTORY");
  }
  void TearDown() override {
    // The environment is restored before the directory is reset, so the fallback chosen by nullptr
    // goes by the value the process started with.
    if (hadValue_) setenv("ZQ_NLS_DATADIRECTORY", saved_.c_str(), 1);
    else unsetenv("ZQ_NLS_DATADIRECTORY");
    NlsSetDataDirectory(nullptr);
  }
  std::string saved_;
  bool hadValue_ = false;
};

TEST_F(DataDirectoryTest, BaseGetsOneSlashAndConv30) {
  NlsSetDataDirectory("/opt/x");
  EXPECT_STREQ(NlsDataDirectory(), "/opt/x/conv30/");
  NlsSetDataDirectory("/opt/x/");
  EXPECT_STREQ(NlsDataDirectory(), "/opt/x/conv30/");
}

TEST_F(DataDirectoryTest, DefaultIsBesideTheProgramNotTheWorkingDirectory) {
  NlsSetDataDirectory(nullptr);
  // Copied into a string, so that the first answer can still be compared after the directory is
  // set again.
  std::string dir = NlsDataDirectory();
  ASSERT_EQ(dir.front(), '/') << dir;
  EXPECT_NE(dir.find("/nls/conv30/"), std::string::npos) << dir;
  setenv("ZQ_NLS_DATADIRECTORY", "", 1);  // empty counts as unset
  NlsSetDataDirectory("");
  EXPECT_EQ(NlsDataDirectory(), dir);
}

// Order of precedence: a given path, then a non-empty environment variable, then the default. The
// environment value gets the same conv30 suffix as a given path.
TEST_F(DataDirectoryTest, EnvironmentWinsOverTheDefaultButNotOverAnArgument) {
  setenv("ZQ_NLS_DATADIRECTORY", "/srv/nls", 1);
  NlsSetDataDirectory(nullptr);
  EXPECT_STREQ(NlsDataDirectory(), "/srv/nls/conv30/");
  NlsSetDataDirectory("/given");
  EXPECT_STREQ(NlsDataDirectory(), "/given/conv30/");
}

struct HookLog {
  int locks = 0, unlocks = 0;
  // Holds the data pointer the lock hook received, to compare with the address of the log.
  void* seen = nullptr;
};

TEST(LockGuardTest, CallsHooksOnlyWhileInstalledWithTheirData) {
  HookLog log;
  { NlsLockGuard quiet; }  // nothing installed: nothing to call
  // The lambdas capture nothing, so they convert to plain function pointers; the log reaches them
  // only through the data argument.
  NlsLockHooks hooks{&log,
                     [](void* d) {
                       auto* l = static_cast<HookLog*>(d);
                       ++l->locks;
                       l->seen = d;
                     },
                     [](void* d) { ++static_cast<HookLog*>(d)->unlocks; }};
  NlsInstallLockHooks(&hooks);
  hooks.lock = nullptr;  // the glue keeps its own copy
  {
    // The inner block sets the guard's lifetime: lock runs at construction and unlock only at the
    // closing brace, which is why unlocks is still 0 here.
    NlsLockGuard guard;
    EXPECT_EQ(log.locks, 1);
    EXPECT_EQ(log.unlocks, 0);
  }
  EXPECT_EQ(log.unlocks, 1);
  EXPECT_EQ(log.seen, &log);
  NlsRemoveLockHooks();
  { NlsLockGuard quiet; }
  // Still 1 after another guard has come and gone, so removed hooks are no longer called.
  EXPECT_EQ(log.locks, 1);
}

struct JapaneseCase {
  const char* bytes;
  // Given by hand, because the guesser takes a byte count and some cases end in the middle of a
  // sequence.
  int length;
  // Matters only when the bytes fit more than one answer, as the lone 0xB0 cases show.
  uint16_t defaultId;
  uint16_t expected;
};

class GuessJapaneseTest : public ::testing::TestWithParam<JapaneseCase> {};

TEST_P(GuessJapaneseTest, Answers) {
  const JapaneseCase& c = GetParam();
  EXPECT_EQ(NlsGuessJapanese(c.defaultId, reinterpret_cast<const unsigned char*>(c.bytes), c.length), c.expected);
}

// An escape settles the answer even when a high byte follows it, as in the second case. After 0xE0
// the second byte decides: 0x50 can only be a Shift_JIS trail byte (260), 0xFD only an EUC-JP one
// (261), and 0x30 is neither, so the answer is 0.
INSTANTIATE_TEST_SUITE_P(Cases, GuessJapaneseTest,
                         ::testing::Values(JapaneseCase{"plain ascii", 11, 0, 1},
                                           JapaneseCase{"ab\x1b$Bxyz\x82", 9, 0, 515},
                                           JapaneseCase{"\x1b$(D", 4, 0, 515},
                                           JapaneseCase{"\x1b$", 2, 0, 1},  // too short to be an escape
                                           JapaneseCase{"a\x82\xa0", 3, 0, 260}, JapaneseCase{"a\xf5\xa1", 3, 0, 261},
                                           JapaneseCase{"\x80", 1, 0, 0}, JapaneseCase{"\xe0\x30", 2, 0, 0},
                                           JapaneseCase{"\xe0\x50", 2, 0, 260}, JapaneseCase{"\xe0\xfd", 2, 0, 261},
                                           // Both checks undecided: the default decides.
                                           JapaneseCase{"\xb0", 1, 260, 260}, JapaneseCase{"\xb0", 1, 261, 261},
                                           JapaneseCase{"\xb0", 1, 0, 261},
                                           // Half-width kana then a pair only EUC-JP allows.
                                           JapaneseCase{"\x8e\xb1\xf0\xa1", 4, 0, 261}));

TEST(GuessUtf8Test, CountsSequencesAndRejects) {
  NlsCharsetGuess g{};
  // Starts at a value no guess would report, so the check below proves that the call wrote it.
  int32_t count = -5;
  const unsigned char text[] = "abc\xC3\xA9";
  EXPECT_EQ(NlsGuessJapaneseOrUtf8(text, 5, &g, nullptr, &count), 1);
  EXPECT_STREQ(g.charset, "UTF-8");
  EXPECT_EQ(g.hits, 1);
  EXPECT_EQ(g.rejected, 0);
  EXPECT_EQ(count, 1);

  // Plain ASCII holds no multibyte evidence, so the call fails and sets the count to 0.
  EXPECT_EQ(NlsGuessJapaneseOrUtf8(reinterpret_cast<const unsigned char*>("abc"), 3, &g, nullptr, &count), -1016);
  EXPECT_EQ(count, 0);

  // Cut in the middle of a sequence: the complete one counts, no rejection.
  NlsScanUtf8(reinterpret_cast<const unsigned char*>("\xC3\xA9\xE2\x82"), 4, &g);
  EXPECT_EQ(g.hits, 1);
  EXPECT_EQ(g.rejected, 0);
  NlsScanUtf8(reinterpret_cast<const unsigned char*>("\xC3\xA9\xFF\xC3\xA9"), 5, &g);
  // The scan stops at 0xFF: the valid sequence after it is not counted. Hits are set anew by each
  // scan, not added up.
  EXPECT_EQ(g.hits, 1);
  EXPECT_EQ(g.rejected, 1);

  // Shift_JIS bytes are not UTF-8: the Japanese answer stands.
  const unsigned char sjis[] = "\x82\xa0";
  EXPECT_EQ(NlsGuessJapaneseOrUtf8(sjis, 2, &g, nullptr, &count), 1);
  EXPECT_STREQ(g.charset, "Shift_JIS");
  EXPECT_EQ(g.hits, 1);
}

TEST(GuessIso2022Test, CountsEscapesAndRejectsHighBytes) {
  NlsCharsetGuess g{};
  NlsScanIso2022Jp(reinterpret_cast<const unsigned char*>("\x1b$Bab\x1b(J"), 8, &g);
  EXPECT_STREQ(g.charset, "Shift_JIS");
  // One hit for each escape, ESC $ B and ESC ( J; the letters between them do not count.
  EXPECT_EQ(g.hits, 2);
  EXPECT_EQ(g.rejected, 0);
  NlsScanIso2022Jp(reinterpret_cast<const unsigned char*>("\x1b$B\x90"), 4, &g);
  EXPECT_EQ(g.rejected, 1);
}

TEST(GuessLatin1Test, AlwaysAnswersLatin1) {
  NlsCharsetGuess g{};
  // A marker value that shows the guesser leaves this field alone. The null text with length 0
  // must also be accepted.
  g.untouched = 77;
  int32_t count = 0;
  EXPECT_EQ(NlsGuessLatin1(nullptr, 0, &g, nullptr, &count), 1);
  EXPECT_STREQ(g.charset, "ISO_8859-1:1987");
  EXPECT_EQ(g.hits, 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(g.untouched, 77);
}

TEST(CharsetHelpersTest, InternalCharsetAndUnitLength) {
  EXPECT_EQ(NlsInternalCharsetFor(nullptr, 515), 260u);
  EXPECT_EQ(NlsInternalCharsetFor(nullptr, 0x10000 | 525), 1292u);  // low 16 bits only
  EXPECT_EQ(NlsInternalCharsetFor(nullptr, 261), 0u);
  const uint32_t empty[] = {0, 65};
  // The low 16 bits of 0x10000 are zero, so a length count that looked at half units would stop at
  // the first element.
  const uint32_t three[] = {0x10000, 66, 67, 0};
  EXPECT_EQ(NlsUnitLength(nullptr, empty), 0);
  EXPECT_EQ(NlsUnitLength(nullptr, three), 3);
}

}  // namespace
