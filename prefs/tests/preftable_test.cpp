/*
 * Exercises the in-memory preference table through its public calls and supplies the alert double
 * that this test binary uses. A static object installs the double before main runs, and it appends
 * to one process-wide list that other tests read and clear. The tests share global state: the
 * table, the watcher list and the notify switch. Most follow one pattern, writing by name and then
 * checking the setter's answer, the value readers see, the state flags and the watchers called.
 * Setters answer 1 for a change, 0 for a call that changed nothing readers see, and an error code
 * otherwise.
 */
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "preffixture.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"

// Hands out a reference to a function-local static, so the list is built on first use whatever the
// order of static initialisation. Nothing here empties it between tests; a test that counts alerts
// has to clear it first.
std::vector<std::string>& CapturedAlerts() {
  static std::vector<std::string> alerts;
  return alerts;
}

// Test double of the dialogs subsystem.
static void SlotShowAlert(ViewContext*, const char* text) { CapturedAlerts().push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  // Value-initialised, so the operations not set below are null rather than stack garbage.
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});

namespace {

// A plain TEST without a fixture, since the point is to run with no table. Two kinds of answer
// occur: most calls say PREF_NOT_INITIALIZED, while PREF_GetType and PREF_DefaultInt fall back to
// PREF_ERROR.
TEST(PrefNoTable, CheckedCallsAnswerNotInitialized) {
  PREF_Cleanup();
  int32_t i;
  bool b;
  char* s = nullptr;
  EXPECT_EQ(PREF_WriteInt("a", 1), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_ReadInt("a", &i), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_ReadBool("a", &b), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_ReadStringCopy("a", &s), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_Unlock("a"), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_SaveUserFile(), PREF_NOT_INITIALIZED);
  // The calls that need the table do not fail unsafely without it.
  EXPECT_EQ(PREF_GetType("a"), PREF_ERROR);
  EXPECT_EQ(PREF_DefaultInt("a", &i), PREF_ERROR);
  EXPECT_EQ(PREF_RemoveBranch("a"), PREF_NOT_INITIALIZED);
}

using PrefSetter = PrefTableTest;

// Modes and their results, one row per step on a fresh entry "p".
struct Step {
  // Apply looks at the first character only. Besides the letters listed, K locks "p" through
  // PREF_Lock, which takes no value.
  const char* what;  // d default, u user, l lock, c config, L local, U unlock, C clear user
  // The number passed to the setters. For U and C it is no preference value but a mark: 1 means
  // that the step changes a flag and a notification is expected. K ignores it.
  int value;
  int result;
  // What PREF_ReadInt returns after the step, which on a locked entry is the default even when a
  // user value is stored.
  int visible;
  // The rows below show the bits: 0x01 locked, 0x02 user value, 0x04 config, 0x10 local. So 0x03
  // is a locked entry that still holds a user value.
  uint8_t flags;  // state flags (not type) after the step
};

struct ModeCase {
  const char* title;
  std::vector<Step> steps;
};

// Turns a row into one call on the entry "p" as a PREF_INT, and hands the call's own answer back
// for comparison.
int Apply(const Step& s) {
  switch (s.what[0]) {
    case 'd': return PREF_SetValue("p", PREF_IntValue(s.value), PREF_INT, PREF_SETDEFAULT);
    case 'u': return PREF_SetValue("p", PREF_IntValue(s.value), PREF_INT, PREF_SETUSER);
    case 'l': return PREF_SetValue("p", PREF_IntValue(s.value), PREF_INT, PREF_LOCK);
    case 'c': return PREF_SetValue("p", PREF_IntValue(s.value), PREF_INT, PREF_SETCONFIG);
    case 'L': return PREF_SetValue("p", PREF_IntValue(s.value), PREF_INT, PREF_SETLOCAL);
    case 'U': return PREF_Unlock("p");
    case 'C': return PREF_ClearUserPref("p");
    case 'K': return PREF_Lock("p");
  }
  // No row expects -99, so a mistyped step letter shows up as a failed result instead of passing
  // silently.
  return -99;
}

class PrefModeTest : public PrefTableTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PrefModeTest, ResultsVisibleValuesAndFlags) {
  int notified = 0;
  // The empty prefix matches every name. The callback returns 0 because a non-zero result would
  // replace the setter's answer, which is checked below.
  PREF_WatchBranch(
      "",
      [](const char*, void* c) {
        ++*(int*)c;
        return 0;
      },
      &notified);
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    // The counter runs over the whole row, so the step's own share is the difference from this
    // snapshot.
    int before = notified;
    EXPECT_EQ(Apply(s), s.result) << "step " << i << " " << s.what;
    int32_t v = 0;
    // Needs a readable value after every step, which is why each row starts with a default, lock
    // or config write.
    ASSERT_EQ(PREF_ReadInt("p", &v), 0);
    EXPECT_EQ(v, s.visible) << "step " << i;
    // The mask keeps the type bits out of the comparison, leaving the state flags.
    EXPECT_EQ(pref_Find("p")->flags & 0x1F, s.flags) << "step " << i;
    // Setters notify exactly when they answer 1; unlock and clear when they
    // changed a flag.
    bool expectNotify = s.result == 1 || ((s.what[0] == 'U' || s.what[0] == 'C') && s.result == 0 && s.value == 1);
    // Example: {"U", 1, 0, 8, 0x02} answers 0, yet its value 1 asks for one notification because
    // the lock flag went away. {"u", 8, 0, 5, 0x03} answers 0 on a locked entry and must stay
    // silent.
    EXPECT_EQ(notified - before, expectNotify ? 1 : 0) << "step " << i;
  }
}

// Trace of UserOnLocked: default 5 is locked, user value 8 is stored but 5 stays visible, default
// 6 is refused under the lock, and unlocking brings out 8. In the last row K hides user value 6
// behind default 4, so it answers 1 and the flags become 0x03. Titles become test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PrefModeTest,
    ::testing::Values(
        ModeCase{"DefaultThenUser", {{"d", 5, 1, 5, 0}, {"d", 5, 0, 5, 0}, {"u", 7, 1, 7, 0x02}, {"d", 9, 0, 7, 0x02}}},
        ModeCase{"UserEqualToDefaultIsRecordedButNoChange", {{"d", 5, 1, 5, 0}, {"u", 5, 0, 5, 0x02}}},
        ModeCase{"UserOnLockedIsStoredButInvisible",
                 {{"d", 5, 1, 5, 0},
                  {"l", 5, 1, 5, 0x01},
                  {"u", 8, 0, 5, 0x03},
                  {"d", 6, 0, 5, 0x03},
                  {"U", 1, 0, 8, 0x02}}},
        ModeCase{"LockAgainOnlyChangesWithNewDefault",
                 {{"l", 3, 1, 3, 0x01}, {"l", 3, 0, 3, 0x01}, {"l", 4, 1, 4, 0x01}}},
        ModeCase{"ConfigMarksEvenWhenLocked", {{"c", 2, 1, 2, 0x04}, {"l", 2, 1, 2, 0x05}, {"c", 9, 0, 2, 0x05}}},
        ModeCase{"LocalTouchesNoValue", {{"d", 1, 1, 1, 0}, {"L", 9, 0, 1, 0x10}}},
        ModeCase{"ClearUserShowsDefault", {{"d", 1, 1, 1, 0}, {"u", 2, 1, 2, 0x02}, {"C", 1, 0, 1, 0}}},
        ModeCase{"LockAtDefaultUsesOwnDefault", {{"d", 4, 1, 4, 0}, {"u", 6, 1, 6, 0x02}, {"K", 0, 1, 4, 0x03}}}),
    [](const auto& info) { return info.param.title; });

// A string written to an integer entry is parsed from its front: blanks and a sign are accepted,
// trailing text is dropped, no digits give 0 and too large a number is clamped. The entry needs
// its integer type first, hence the default write.
TEST_F(PrefSetter, TypeConversionAndMismatch) {
  ASSERT_EQ(PREF_WriteDefaultInt("i", 1), 1);
  struct {
    const char* text;
    int32_t expect;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"  -7x", -7}, {"+3", 3}, {"99999999999", INT32_MAX}, {"", 0}};
  for (auto& c : cases) {
    PREF_WriteString("i", c.text);
    // -1 is not among the expected numbers, so a read that leaves the variable alone cannot pass.
    int32_t v = -1;
    ASSERT_EQ(PREF_ReadInt("i", &v), 0);
    EXPECT_EQ(v, c.expect) << c.text;
    EXPECT_EQ(PREF_GetType("i"), PREF_INT);
  }
  // String to integer is the one conversion accepted here. Booleans to integers, and integers or
  // booleans to strings, are mismatches, as is the text "true" for a boolean.
  EXPECT_EQ(PREF_WriteBool("i", true), PREF_TYPE_MISMATCH);
  ASSERT_EQ(PREF_WriteDefaultString("s", "x"), 1);
  EXPECT_EQ(PREF_WriteInt("s", 1), PREF_TYPE_MISMATCH);
  EXPECT_EQ(PREF_WriteBool("s", true), PREF_TYPE_MISMATCH);
  ASSERT_EQ(PREF_WriteDefaultBool("b", true), 1);
  EXPECT_EQ(PREF_WriteString("b", "true"), PREF_TYPE_MISMATCH);
  // Readers of another type, and of missing names.
  int32_t i;
  bool b;
  char* s = nullptr;
  EXPECT_EQ(PREF_ReadInt("s", &i), PREF_ERROR);
  EXPECT_EQ(PREF_ReadBool("i", &b), PREF_ERROR);
  EXPECT_EQ(PREF_ReadStringCopy("b", &s), PREF_ERROR);
  EXPECT_EQ(PREF_ReadInt("nothing", &i), PREF_ERROR);
  EXPECT_EQ(PREF_GetType("nothing"), PREF_ERROR);
  EXPECT_EQ(PREF_Lock("nothing"), PREF_DOES_NOT_EXIST);
  EXPECT_EQ(PREF_Unlock("nothing"), PREF_DOES_NOT_EXIST);
  // "s" has a default but neither a user value nor a local mark, and clearing what is not there is
  // an error. Unlocking an entry that is not locked answers 0 instead.
  EXPECT_EQ(PREF_ClearUserPref("s"), PREF_ERROR);
  EXPECT_EQ(PREF_ClearLocal("s"), PREF_ERROR);
  // The failed string read above left the caller's pointer untouched.
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(pref_Find("nothing"), nullptr);  // readers never create
}

TEST_F(PrefSetter, SentinelDefaultsOfNewEntries) {
  // Creates the entry through the user value alone. Its default can still be read with success,
  // but it is a filler and not the 3, so the answer 0 does not prove that somebody set a default.
  EXPECT_EQ(PREF_WriteInt("n.int", 3), 1);
  int32_t d = 0;
  ASSERT_EQ(PREF_ReadDefaultInt("n.int", &d), 0);
  EXPECT_EQ(d, -5632);
  // The first default set always counts, even a value equal to a fresh word.
  EXPECT_EQ(PREF_WriteDefaultBool("n.bool", false), 1);
  EXPECT_EQ(PREF_WriteDefaultString("n.str", nullptr), 1);
  // Points at a literal to reveal any overwriting by the failing read. It must not be freed.
  char* s = (char*)"unchanged";
  EXPECT_EQ(PREF_ReadStringCopy("n.str", &s), PREF_ERROR);  // null value
  EXPECT_STREQ(s, "unchanged");
  // The default reader treats a null string as a valid answer, where the ordinary reader above
  // reports PREF_ERROR for the same entry.
  EXPECT_EQ(PREF_DefaultStringCopy("n.str", &s), 0);
  EXPECT_EQ(s, nullptr);
}

TEST_F(PrefSetter, HasLockOnlyAfterSomeLock) {
  PREF_WriteDefaultInt("a", 1);
  EXPECT_EQ(PREF_HasLock("a"), 0);
  // Setting the bit by hand bypasses the locking calls, so PREF_HasLock still answers 0. The real
  // lock on "b" below makes the bit on "a" count as well.
  pref_Find("a")->flags |= PREF_LOCKED;  // locked without mode 2
  EXPECT_EQ(PREF_HasLock("a"), 0);
  PREF_WriteDefaultInt("b", 1);
  PREF_Lock("b");
  EXPECT_EQ(PREF_HasLock("a"), 1);
  EXPECT_EQ(PREF_HasLock("b"), 1);
  EXPECT_EQ(PREF_HasLock("missing"), 0);
}

TEST_F(PrefSetter, WatcherResultReplacesChange) {
  PREF_WatchBranch(
      "w.", [](const char*, void*) { return -9; }, nullptr);
  // The value is stored before the watchers run, so -9 does not mean that the write was undone.
  EXPECT_EQ(PREF_WriteInt("w.x", 1), -9);
  int32_t v = 0;
  EXPECT_EQ(PREF_ReadInt("w.x", &v), 0);
  EXPECT_EQ(v, 1);  // stored already
  // With notification off no watcher can replace the result, and the setter's own 1 comes through.
  PREF_SetNotify(false);
  EXPECT_EQ(PREF_WriteInt("w.x", 2), 1);
}

using PrefReaders = PrefTableTest;

TEST_F(PrefReaders, StringIntoSizes) {
  PREF_WriteString("s", "abcdefgh");
  char buf[16];
  // Size 0 asks for the needed size: 8 characters and the terminator make 9.
  int size = 0;
  ASSERT_EQ(PREF_ReadStringInto("s", buf, &size), 0);
  EXPECT_EQ(size, 9);
  size = 5;
  // The fill makes a missing terminator visible: with size 5 the copy must be four characters and
  // a zero. Truncation still answers 0, so the answer alone does not reveal it.
  memset(buf, 'x', sizeof buf);
  ASSERT_EQ(PREF_ReadStringInto("s", buf, &size), 0);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(size, 5);
  size = 16;
  ASSERT_EQ(PREF_ReadStringInto("s", buf, &size), 0);
  EXPECT_STREQ(buf, "abcdefgh");
  // The user value "abcdefgh" still covers this default; only the default reader sees it.
  PREF_WriteDefaultString("s", "dflt");
  ASSERT_EQ(PREF_ReadDefaultStringInto("s", buf, &size), 0);
  EXPECT_STREQ(buf, "dflt");
}

TEST_F(PrefReaders, ColourRectBinaryAndLists) {
  PREF_WriteColor("c", 0x10, 0x20, 0x30);
  char* text = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("c", &text), 0);
  EXPECT_STREQ(text, "#102030");
  free(text);
  uint32_t word = 0;
  ASSERT_EQ(PREF_ReadColorWord("c", &word), 0);
  // Red sits in the lowest byte of the word: 0x10 | 0x20 << 8 | 0x30 << 16 is 0x302010. The text
  // form puts red first, so the two look reversed.
  EXPECT_EQ(word, 0x302010u);
  PREF_WriteColorWord("c2", 0x00ABCDEF);
  uint8_t r, g, b;
  ASSERT_EQ(PREF_ReadColor("c2", &r, &g, &b), 0);
  EXPECT_EQ(r, 0xEF);
  EXPECT_EQ(g, 0xCD);
  EXPECT_EQ(b, 0xAB);

  PREF_WriteRect("r", -1, 2, 32767, -32768);
  int16_t l, t, rr, bb;
  ASSERT_EQ(PREF_ReadRect("r", &l, &t, &rr, &bb), 0);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(rr, 32767);
  EXPECT_EQ(bb, -32768);
  PREF_WriteString("r2", "0x10,010,3,4");  // hexadecimal and octal read back
  ASSERT_EQ(PREF_ReadRect("r2", &l, &t, &rr, &bb), 0);
  EXPECT_EQ(l, 16);
  EXPECT_EQ(t, 8);

  // Holds zeros at the start and the end and bytes above 0x7F, which a treatment as plain C text
  // would lose.
  const unsigned char raw[] = {0, 1, 2, 0xFF, 0x80, 'a', 0};
  ASSERT_GE(PREF_WriteBinary("bin", raw, sizeof raw), 0);
  unsigned char back[16];
  memset(back, 0x55, sizeof back);
  ASSERT_EQ(PREF_ReadBinaryInto("bin", back, sizeof back), 0);
  EXPECT_EQ(memcmp(back, raw, sizeof raw), 0);
  EXPECT_EQ(back[sizeof raw], 0x55);  // never more than was decoded
  void* copy = nullptr;
  int len = 0;
  ASSERT_EQ(PREF_ReadBinaryCopy("bin", &copy, &len), 0);
  EXPECT_EQ(memcmp(copy, raw, sizeof raw), 0);
  // The 7 bytes written come back with length 12, so a caller must not take this length as the
  // count of decoded bytes.
  EXPECT_EQ(len, 12);  // the stored text's length
  free(copy);
  PREF_WriteString("empty", "");
  EXPECT_EQ(PREF_ReadBinaryInto("empty", back, 4), PREF_ERROR);
  EXPECT_EQ(PREF_ReadBinaryInto("bin", nullptr, 4), PREF_ERROR);

  // Items are stored as one comma-separated text, and empty ones do not survive the way back. The
  // array ends at the null pointer.
  const char* items[] = {"a", "bb", "", "c", nullptr};
  ASSERT_GE(PREF_WriteStringList("list", items), 0);
  char** list = nullptr;
  ASSERT_EQ(PREF_ReadStringList("list", &list), 0);
  std::vector<std::string> got;
  for (char** p = list; *p; ++p) got.push_back(*p);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "bb", "c"}));  // empty items skipped
  // Freeing takes the address of the list so that it can null it. A second call then finds null
  // and reports an error instead of freeing twice.
  EXPECT_EQ(PREF_FreeStringList(&list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(PREF_FreeStringList(&list), PREF_ERROR);
  const char* none[] = {nullptr};
  EXPECT_EQ(PREF_WriteStringList("list", none), PREF_ERROR);
  ASSERT_EQ(PREF_ReadStringList("empty", &list), 0);
  EXPECT_EQ(list[0], nullptr);
  PREF_FreeStringList(&list);

  EXPECT_EQ(PREF_AppendToStringList("app", "x"), 0);
  EXPECT_EQ(PREF_AppendToStringList("app", "y"), 0);
  ASSERT_EQ(PREF_ReadStringCopy("app", &text), 0);
  EXPECT_STREQ(text, "x,y");
  free(text);
}

TEST_F(PrefReaders, IndexedDefaultsAndMenuItems) {
  PREF_WriteDefaultString("menu.help.item_3.url", "http://localhost/help");
  char* s = nullptr;
  // The name is put together from the parts: "menu.help.item", "_3" and ".url".
  ASSERT_EQ(PREF_IndexedDefaultStringCopy("menu.help.item", 3, "url", &s), 0);
  EXPECT_STREQ(s, "http://localhost/help");
  free(s);
  EXPECT_EQ(PREF_IndexedDefaultStringCopy("menu.help.item", 4, "url", &s), PREF_ERROR);

  char* url = nullptr;
  EXPECT_EQ(PREF_ConfigMenuURL("menu.help.item_3", &url), 1);
  EXPECT_STREQ(url, "http://localhost/help");
  free(url);
  EXPECT_EQ(PREF_ConfigMenuURL("menu.help.item_9", &url), 0);

  // A single & marks the next character as mnemonic and && stands for a literal one. With two
  // marks, v and Q, the later wins.
  PREF_WriteDefaultString("m.label", "Sa&ve && &Quit");
  char* label = nullptr;
  void* compound = nullptr;
  char mnemonic = 1;
  // Without the front end's compound-string maker nothing can be made.
  EXPECT_EQ(PREF_ConfigMenuLabel("m", &label, &compound, &mnemonic), 0);
  free(label);
  // strdup gives the test memory that it can release with free() further down.
  PREF_SetCompoundStringMaker([](const char* t) -> void* { return strdup(t); });
  ASSERT_EQ(PREF_ConfigMenuLabel("m", &label, &compound, &mnemonic), 1);
  EXPECT_STREQ(label, "Save & Quit");
  EXPECT_EQ(mnemonic, 'Q');
  free(label);
  free(compound);
  // The maker is global. Left in place, it would break the check above that no label can be made
  // without one when the tests are repeated in one process.
  PREF_SetCompoundStringMaker(nullptr);
}

using PrefBranches = PrefTableTest;

// Splits the listing into a set and fails on a repeated name. The offset carries the position
// between calls, and the names are copied before the text is freed.
std::set<std::string> Children(const char* branch) {
  char* text = nullptr;
  EXPECT_EQ(PREF_ListChildren(branch, &text), 0);
  std::set<std::string> out;
  std::vector<std::string> order;
  int offset = 0;
  for (char* c; (c = PREF_NextChildName(text, &offset));) {
    EXPECT_TRUE(out.insert(c).second) << "listed twice: " << c;
  }
  free(text);
  return out;
}

TEST_F(PrefBranches, RemoveAndList) {
  for (const char* n : {"a.b", "a.b.c", "a.bc", "a.b.c.d", "x", "ax", "ax.y", "xa.z", "a"}) PREF_WriteInt(n, 1);
  // "xa" is listed although just "xa.z" was written: a branch needs no entry of its own. "a" has
  // both an entry and children but appears once.
  EXPECT_EQ(Children(""), (std::set<std::string>{"a", "x", "ax", "xa"}));
  EXPECT_EQ(Children("a"), (std::set<std::string>{"a.b", "a.bc"}));
  EXPECT_EQ(Children("a.b"), (std::set<std::string>{"a.b.c"}));
  // Takes the entry "a.b" and what lies below it. "a.bc" shares the letters but not the dot, so it
  // stays.
  EXPECT_EQ(PREF_RemoveBranch("a.b"), 0);
  EXPECT_EQ(pref_Find("a.b"), nullptr);
  EXPECT_EQ(pref_Find("a.b.c"), nullptr);
  EXPECT_EQ(pref_Find("a.b.c.d"), nullptr);
  EXPECT_NE(pref_Find("a.bc"), nullptr);
  EXPECT_NE(pref_Find("a"), nullptr);
  EXPECT_EQ(Children("a"), (std::set<std::string>{"a.bc"}));
}

TEST_F(PrefBranches, CopyBranchKeepsTypesAndLocks) {
  PREF_WriteString("src.name", "n");
  PREF_WriteInt("src.deep.count", 3);
  PREF_WriteBool("src.deep.er.flag", true);
  // The target exists and is locked at 0 before the copy, so the source's 3 must not get through.
  PREF_WriteDefaultInt("dst.deep.count", 0);
  PREF_Lock("dst.deep.count");
  PREF_CopyBranch("src", "dst");
  char* s = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("dst.name", &s), 0);
  EXPECT_STREQ(s, "n");
  free(s);
  int32_t i = -1;
  ASSERT_EQ(PREF_ReadInt("dst.deep.count", &i), 0);
  EXPECT_EQ(i, 0);  // locked target not written
  bool b = false;
  ASSERT_EQ(PREF_ReadBool("dst.deep.er.flag", &b), 0);
  EXPECT_TRUE(b);
}

TEST_F(PrefBranches, DumpColoursByState) {
  PREF_WriteDefaultInt("d.user", 1);
  PREF_WriteInt("d.user", 2);
  PREF_WriteDefaultBool("d.locked", true);
  PREF_Lock("d.locked");
  PREF_SetValue("d.config", PREF_StringValue("v"), PREF_STRING, PREF_SETCONFIG);
  PREF_WriteDefaultString("d.plain", "p");
  char* html = PREF_DumpHTML();
  std::string h = html;
  free(html);
  EXPECT_EQ(h.rfind("<HTML>", 0), 0u);
  // Blue marks a user value, red a lock, black a config value and green a plain default.
  EXPECT_NE(h.find("<font color=\"blue\">d.user =  2</font><br>"), std::string::npos) << h;
  EXPECT_NE(h.find("<font color=\"red\">d.locked =  true</font><br>"), std::string::npos);
  EXPECT_NE(h.find("<font color=\"black\">d.config =  v</font><br>"), std::string::npos);
  EXPECT_NE(h.find("<font color=\"green\">d.plain =  p</font><br>"), std::string::npos);
}

using PrefWatchers = PrefTableTest;

struct Seen {
  std::vector<std::string> names;
};

// Closure must point to a Seen. Returning 0 leaves the setter's answer alone.
int Record(const char* name, void* closure) {
  ((Seen*)closure)->names.push_back(name);
  return 0;
}

// Prefixes are compared as plain text, without regard to dots: "mail" also catches
// "mailnews.wraplength", and a watcher for one branch needs the trailing dot.
TEST_F(PrefWatchers, PrefixMatching) {
  Seen all, mail, mailDot, news;
  PREF_WatchBranch("", Record, &all);
  PREF_WatchBranch("mail", Record, &mail);
  PREF_WatchBranch("mail.", Record, &mailDot);
  PREF_WatchBranch("news.x", Record, &news);
  PREF_WriteInt("mail.check_time", 5);
  PREF_WriteInt("mailnews.wraplength", 60);
  PREF_WriteInt("news.xy", 1);
  PREF_WriteInt("news.y", 1);
  EXPECT_EQ(all.names.size(), 4u);
  EXPECT_EQ(mail.names, (std::vector<std::string>{"mail.check_time", "mailnews.wraplength"}));
  EXPECT_EQ(mailDot.names, (std::vector<std::string>{"mail.check_time"}));
  EXPECT_EQ(news.names, (std::vector<std::string>{"news.xy"}));
  // Removal needs prefix, callback and closure all equal.
  EXPECT_EQ(PREF_UnwatchBranch("mail", Record, &all), PREF_ERROR);
  EXPECT_EQ(PREF_UnwatchBranch("mail", Record, &mail), 0);
  EXPECT_EQ(PREF_UnwatchBranch("mail", Record, &mail), PREF_ERROR);
  // 6 differs from the stored 5; an equal value would be no change and would notify nobody.
  PREF_WriteInt("mail.check_time", 6);
  EXPECT_EQ(mail.names.size(), 2u);
  EXPECT_EQ(mailDot.names.size(), 2u);
}

// Keeps the prefix used at registration, because removal matches on prefix, callback and closure
// together.
struct SelfRemover {
  int calls = 0;
  std::string prefix;
};

int RemoveSelf(const char*, void* closure) {
  SelfRemover* r = (SelfRemover*)closure;
  ++r->calls;
  EXPECT_EQ(PREF_UnwatchBranch(r->prefix.c_str(), RemoveSelf, r), 0);
  return 0;
}

// Removes the watcher registered before it, which the walk has not reached.
Seen* gVictim = nullptr;
int RemoveOther(const char*, void*) {
  PREF_UnwatchBranch("", Record, gVictim);
  // New registrations during a walk take effect for the next change.
  PREF_WatchBranch("", Record, gVictim);
  return 0;
}

// Watchers run from newest to oldest: RemoveSelf, RemoveOther, victim, after. Both the running
// watcher and one still waiting are taken out during the walk, and the walk must still reach the
// last one.
TEST_F(PrefWatchers, RemovalDuringNotification) {
  Seen victim, after;
  gVictim = &victim;
  PREF_WatchBranch("", Record, &after);  // oldest: called last
  PREF_WatchBranch("", Record, &victim);
  PREF_WatchBranch("", RemoveOther, nullptr);
  SelfRemover self{0, "w"};
  PREF_WatchBranch("w", RemoveSelf, &self);  // newest: called first
  PREF_WriteInt("w.one", 1);
  EXPECT_EQ(self.calls, 1);
  EXPECT_TRUE(victim.names.empty());  // removed before its turn
  EXPECT_EQ(after.names.size(), 1u);
  // The victim was registered again during the first write and is now the newest, so it is called
  // before RemoveOther takes it out once more. That gives it exactly one name.
  PREF_WriteInt("w.two", 1);
  EXPECT_EQ(self.calls, 1);  // gone
  EXPECT_EQ(victim.names.size(), 1u);
  EXPECT_EQ(after.names.size(), 2u);
  EXPECT_EQ(PREF_UnwatchBranch("", RemoveOther, nullptr), 0);
}

TEST_F(PrefWatchers, ClearUnlockAndLocalNotifyOnlyWhenTheyChangeAFlag) {
  Seen seen;
  PREF_WatchBranch("", Record, &seen);
  PREF_WriteDefaultInt("f", 1);
  // The default write above was a change and did notify, so the record is emptied before the
  // silent calls.
  seen.names.clear();
  EXPECT_EQ(PREF_Unlock("f"), 0);                                 // not locked: silent
  PREF_SetValue("f", PREF_IntValue(0), PREF_INT, PREF_SETLOCAL);  // mode 4: silent
  EXPECT_TRUE(seen.names.empty());
  EXPECT_EQ(PREF_ClearLocal("f"), 0);
  EXPECT_EQ(seen.names.size(), 1u);
  PREF_RemoveBranch("f");  // never notifies
  EXPECT_EQ(seen.names.size(), 1u);
}

}  // namespace
