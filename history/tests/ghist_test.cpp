// The global history store: what a visit stores under which key, visit
// times and counts, expiry (batches, never, off, no 32-bit wrap), titles,
// the most recent address, completion, and damaged values.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "history/ghint.h"
#include "net/neterror.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

// The page goes into a string; a put can be made to fail.
std::string page;
// -1 lets puts through without limit, 0 fails them, and a positive number counts down first: with
// 2, two puts succeed and the third fails.
int putsUntilFailure = -1;
int32_t pageEnd = 1;  // 0 completed, else the abort status
int PutPage(void*, const char* bytes, int32_t length) {
  if (putsUntilFailure == 0) return -1;
  if (putsUntilFailure > 0) putsUntilFailure--;
  page.append(bytes, size_t(length));
  return 0;
}
// The stream ignores its arguments and keeps its results in the variables above, so a test clears
// the page before it writes a new one.
NetStream* PageStream(OutputFormat, void*, URLRecord*, ViewContext*) {
  return NET_MakeStream(
      "page", PutPage, [](void*) { pageEnd = 0; }, [](void*, int status) { pageEnd = status; }, nullptr, nullptr,
      nullptr);
}

// Runs a test on a store of its own in a temporary profile directory. Visit goes through the real
// recording path, while Put writes raw records to set up times and forms that a visit made now
// could not produce.
class GlobalHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    XP_SetProfileDirectory(dir.path().c_str());
    // The old store must be closed before the state is overwritten, or its pointer would be lost
    // while it is still open. The new state also drops a clock, expiration or completion limit
    // left by an earlier test.
    GH_Close();
    GH_StateOf() = GH_State{};
    GH_OpenStore();
    ASSERT_NE(GH_StateOf().store, nullptr);
  }
  void TearDown() override {
    GH_Close();
    GH_StateOf() = GH_State{};
  }

  static void Visit(const char* address, const char* post = nullptr) {
    URLRecord* r = NET_AllocURLRecord(address, 0);
    if (post) {
      // The record gets its own heap copy, and the length leaves out the final zero byte.
      r->postData = strdup(post);
      r->postDataLength = static_cast<int32_t>(std::strlen(post));
    }
    GH_RecordVisit(r);
    NET_ReleaseURLRecord(r);
  }
  // Every record as address -> value.
  static std::map<std::string, GH_Record> All() {
    std::map<std::string, GH_Record> out;
    DB* db = GH_StateOf().store;
    DBT k, v;
    // Walks the store with its cursor until seq returns non-zero. Keys are stored with their final
    // zero byte, hence size - 1 for the address.
    for (int rc = db->seq(db, &k, &v, R_FIRST); rc == 0; rc = db->seq(db, &k, &v, R_NEXT))
      out[std::string(static_cast<const char*>(k.data), k.size - 1)] = GH_DecodeValue(v);
    return out;
  }
  static void Put(const std::string& address, const std::string& value) {
    DB* db = GH_StateOf().store;
    // The key's size includes the zero byte, as in the keys the store writes itself; without it a
    // lookup of the same address would not match.
    DBT k{const_cast<char*>(address.c_str()), address.size() + 1};
    DBT v{const_cast<char*>(value.data()), value.size()};
    ASSERT_EQ(db->put(db, &k, &v, 0), 0);
  }
  // Builds a value in the full form. Mind the order of the arguments: last visit comes before
  // first visit.
  static std::string Current(int32_t last, int32_t first, int32_t count, int32_t flags, const char* title) {
    GH_Record r;
    r.lastVisit = last;
    r.firstVisit = first;
    r.count = count;
    r.flags = flags;
    r.title = title;
    return GH_EncodeValue(r);
  }
  // The old form is one 4-byte word, the time of the visit, with no count, flags or title.
  static std::string OldForm(int32_t time) {
    std::string s;
    GH_WriteWord(s, time);
    return s;
  }

  // As a member it outlives TearDown, so the store is closed before its directory object is
  // destroyed.
  cvtest::TempDir dir{"ghist"};
};

struct VisitCase {
  const char* address;
  const char* post;
  const char* key;  // null: nothing recorded
};

TEST_F(GlobalHistory, VisitsAreStoredUnderTheirKeyOrNotAtAll) {
  const VisitCase cases[] = {
      {"ftp://u:pw@h/x", nullptr, "ftp://u@h/x"},
      {"http://u@h/", nullptr, "http://u@h/"},
      {"http://h:8080/people/ann@h.example", nullptr, "http://h:8080/people/ann@h.example"},
      {"http://h/a:b@c", nullptr, "http://h/a:b@c"},
      {"http://h:81/?to=a@b", nullptr, "http://h:81/?to=a@b"},
      {"http://u:pw@h:81/p?to=a@b:c", nullptr, "http://u@h:81/p?to=a@b:c"},
      {"http://h/a.html", nullptr, "http://h/a.html"},
      {"x:u@h", nullptr, nullptr},
      {"mailto:x@h", nullptr, nullptr},
      {"http://h/form", "a=1", nullptr},
      {"about:x", nullptr, nullptr},
      {"VIEW-SOURCE:x", nullptr, nullptr},
      {"mailto:x", nullptr, nullptr},
      {"JavaScript:go()", nullptr, nullptr},
      {"news:group", nullptr, nullptr},
  };
  for (const VisitCase& c : cases) {
    // Empties the store so that the size check below counts this case alone.
    GH_ClearAll();
    Visit(c.address, c.post);
    auto all = All();
    if (!c.key) {
      EXPECT_TRUE(all.empty()) << c.address;
      continue;
    }
    ASSERT_EQ(all.size(), 1u) << c.address;
    EXPECT_EQ(all.begin()->first, c.key);
    EXPECT_EQ(all.begin()->second.count, 1);
    // A first visit sets both times to the same value.
    EXPECT_EQ(all.begin()->second.firstVisit, all.begin()->second.lastVisit);
    EXPECT_EQ(GH_VisitedState(c.key), 1);
  }
  EXPECT_EQ(GH_VisitedState("ftp://u:pw@h/x"), -1);
}

TEST_F(GlobalHistory, RepeatVisitsKeepTheFirstTimeAndCount) {
  Put("http://h/again", Current(1000, 900, 1, 1, "Kept"));
  // The old form's one time becomes the first visit. It held no count, so the visit below makes
  // the count 1, where the full record goes from 1 to 2.
  Put("http://h/old", OldForm(700));
  Visit("http://h/again");
  Visit("http://h/old");
  auto all = All();
  EXPECT_EQ(all["http://h/again"].firstVisit, 900);
  EXPECT_EQ(all["http://h/again"].count, 2);
  EXPECT_GT(all["http://h/again"].lastVisit, 1000);
  EXPECT_FALSE(all["http://h/old"].oldForm);
  EXPECT_EQ(all["http://h/old"].firstVisit, 700);
  EXPECT_EQ(all["http://h/old"].count, 1);
}

TEST_F(GlobalHistory, ExpirationZeroRecordsNothingNegativeNeverExpires) {
  GH_SetExpiration(0);
  Visit("http://h/a");
  EXPECT_TRUE(All().empty());

  GH_SetExpiration(-1);
  // Five seconds into 1970, old enough to go under an ordinary limit; the flush is the step that
  // would expire it.
  Put("http://h/ancient", OldForm(5));
  GH_FlushIfDirty();
  EXPECT_EQ(GH_VisitedState("http://h/ancient"), 1);
}

TEST_F(GlobalHistory, VisitedCheckRemovesAnExpiredRecordAndNeverWraps) {
  GH_SetExpiration(100);
  // A fixed clock makes the ages exact: the stale record is 101 seconds old against a limit of
  // 100, the fresh one 99.
  GH_StateOf().clock = 1'000'000'000;
  Put("http://h/stale", Current(1'000'000'000 - 101, 1, 1, 0, ""));
  Put("http://h/fresh", Current(1'000'000'000 - 99, 1, 1, 0, ""));
  // Near the end of the 32-bit range: last visit + expiration would wrap.
  Put("http://h/late", Current(INT32_MAX - 10, 1, 1, 0, ""));
  EXPECT_EQ(GH_VisitedState("http://h/stale"), -1);
  // The lookup itself deletes the expired record, with no flush between.
  EXPECT_EQ(All().count("http://h/stale"), 0u);
  EXPECT_EQ(GH_VisitedState("http://h/fresh"), 1);
  EXPECT_EQ(GH_VisitedState("http://h/late"), 1);
  EXPECT_EQ(GH_VisitedState(nullptr), -1);
  EXPECT_EQ(GH_VisitedState("http://h/never"), -1);
}

TEST_F(GlobalHistory, AFlushExpiresOneBatchAndNotifiesViews) {
  // Static because the watcher is a plain function pointer, so its lambda cannot capture a local.
  // It is set to 0 separately for the case that the test runs more than once in a process.
  static int removed;
  removed = 0;
  int view = 0;
  GH_RegisterWatcher(
      &view, [](GH_Notice* n) { removed += n->code == 2; }, nullptr);
  GH_SetExpiration(86400);
  // With the recent one this makes 251 records. One flush takes 100, leaving 151; two more take
  // the remaining 150 old ones.
  for (int i = 0; i < 250; i++) Put("http://old/" + std::to_string(i), OldForm(1000 + i));
  Put("http://h/recent", Current(static_cast<int32_t>(time(nullptr)), 1, 1, 0, ""));
  GH_FlushIfDirty();
  EXPECT_EQ(All().size(), 151u);
  EXPECT_EQ(removed, 100);
  GH_FlushIfDirty();
  GH_FlushIfDirty();
  EXPECT_EQ(All().size(), 1u);
  EXPECT_EQ(All().count("http://h/recent"), 1u);
  // The address of the local variable is the watcher's identity, so it must be taken out before
  // the variable goes.
  GH_UnregisterWatcher(&view);
}

TEST_F(GlobalHistory, TitlesAndTheMostRecentShownAddress) {
  GH_SetExpiration(86400);
  URLRecord* r = NET_AllocURLRecord("http://h/t.html", 0);
  EXPECT_EQ(GH_SetTitle(r, "T", false), -1);  // not visited yet
  GH_RecordVisit(r);
  EXPECT_EQ(GH_SetTitle(r, "T", false), 0);
  NET_ReleaseURLRecord(r);
  // These three have later times than t.html but must be passed over: one for its flags, one
  // because it was never shown, and an old-form one because its address is a picture.
  Put("http://h/later", Current(INT32_MAX - 1, 1, 1, 3, "flag on: skipped"));
  Put("http://h/hidden", Current(INT32_MAX - 2, 1, 1, 0, "never shown"));
  Put("http://h/old.gif", OldForm(INT32_MAX - 3));
  auto all = All();
  EXPECT_EQ(all["http://h/t.html"].title, "T");
  // Setting a title also turns on the flag that marks the page as shown.
  EXPECT_EQ(all["http://h/t.html"].flags, 1);
  char buffer[64];
  EXPECT_EQ(GH_MostRecentURL(buffer, sizeof buffer), 15);
  EXPECT_STREQ(buffer, "http://h/t.html");
  // In the old form an address ending in a slash counts as a page, so this one is now the most
  // recent.
  Put("http://h/old/", OldForm(INT32_MAX - 3));
  // Eight bytes hold seven characters and the final zero; the result is the length copied, not
  // that of the whole address.
  EXPECT_EQ(GH_MostRecentURL(buffer, 8), 7);
  EXPECT_STREQ(buffer, "http://");
}

TEST_F(GlobalHistory, CompletionOffersHostsAndIsBounded) {
  GH_SetExpiration(86400);
  // These beginnings fit too many hosts to be worth completing, and the answer for them is 3.
  for (const char* generic : {"www.", "WWW", "http://www.", "ftp.", "ftp://ftp.", "file:"}) {
    char* out = nullptr;
    EXPECT_EQ(GH_CompleteURL(generic, &out, true, false), 3) << generic;
  }
  // No host here starts with "ho". A call looks at a limited number of records: 2 means there is
  // more to search, 1 means nothing was found. The third call gets to the end of the 250.
  for (int i = 0; i < 250; i++) Put("http://z" + std::to_string(i) + ".example/", Current(1, 1, 1, 0, ""));
  char* out = nullptr;
  EXPECT_EQ(GH_CompleteURL("ho", &out, true, false), 2);
  // With restart false the search goes on where the last call stopped.
  EXPECT_EQ(GH_CompleteURL("ho", &out, false, false), 2);
  EXPECT_EQ(GH_CompleteURL("ho", &out, false, false), 1);
  EXPECT_EQ(out, nullptr);

  Put("http://host/a.html", Current(1, 1, 1, 0, ""));
  int rc;
  // True for the first call only; left true, the loop would begin again each time.
  bool restart = true;
  while ((rc = GH_CompleteURL("ho", &out, restart, false)) == 2) restart = false;
  ASSERT_EQ(rc, 0);
  // The host alone is offered, not the page, and without a scheme because none was typed.
  EXPECT_STREQ(out, "host/");
  std::free(out);

  // Above the number of records, so one call now covers the store.
  GH_StateOf().completionLimit = 1000;
  ASSERT_EQ(GH_CompleteURL("http://ho", &out, true, false), 0);
  EXPECT_STREQ(out, "http://host/");
  std::free(out);
  // Once the typed text goes past the host, the whole address is offered.
  ASSERT_EQ(GH_CompleteURL("host/a", &out, true, false), 0);
  EXPECT_STREQ(out, "host/a.html");
  std::free(out);
  EXPECT_EQ(GH_CompleteURL("HOST/a.html", &out, true, false), 1);  // already complete
  EXPECT_EQ(GH_CompleteURL("/ho", &out, true, false), 1);
  GH_SetExpiration(0);
  EXPECT_EQ(GH_CompleteURL("ho", &out, true, false), 1);
}

TEST_F(GlobalHistory, DamagedValuesNeverReadPastTheirLength) {
  // Unaligned, truncated and unterminated values, as a damaged file holds.
  alignas(8) char bytes[40];
  // Letters without a zero byte, so a title has no end mark and a reader that looked for one would
  // run on.
  for (int i = 0; i < 40; i++) bytes[i] = static_cast<char>('A' + i % 26);
  // The four offsets put the words at every alignment within four bytes.
  for (size_t offset = 0; offset < 4; offset++)
    for (size_t size = 0; size <= 30; size++) {
      DBT v{bytes + offset, size};
      GH_Record r = GH_DecodeValue(v);
      EXPECT_EQ(r.oldForm, size <= 4);
      // The title starts after four 4-byte words, so a 30-byte value has room for at most 14
      // characters.
      EXPECT_LE(r.title.size(), size > 16 ? size - 16 : 0);
    }
  const char le[] = {0x01, 0x02, 0x03, 0x04};
  // Words are stored low byte first, whatever the machine.
  EXPECT_EQ(GH_ReadWord(le), 0x04030201);
  // Four words, the title and its zero byte make 18 bytes. The length is given because the text
  // would otherwise end at its first zero byte.
  EXPECT_EQ(Current(1, 2, 3, 4, "x"), std::string("\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0x\0", 18));
}

// A new history has no file (and costs no sync) until something is kept:
// the first flush writes the visits so far into a new file, a clear keeps
// it away, and the close writes what a flush has not.
TEST_F(GlobalHistory, ANewHistoryGetsItsFileAtTheFirstFlushOrClose) {
  std::string path = dir / "history.dat";
  Visit("http://h/cleared");
  GH_ClearAll();
  EXPECT_TRUE(All().empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  Visit("http://h/a");
  Visit("http://h/b");
  EXPECT_FALSE(std::filesystem::exists(path));
  gh_FlushIfDirty();
  ASSERT_TRUE(std::filesystem::exists(path));
  // Made after the flush, so the file can get it only from the close.
  Visit("http://h/c");
  GH_Close();
  // A blank state makes the counts below come from the file, not from memory.
  GH_StateOf() = GH_State{};
  GH_OpenStore();
  ASSERT_NE(GH_StateOf().store, nullptr);
  auto all = All();
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all.count("http://h/c"), 1u);
  EXPECT_EQ(all.count("http://h/cleared"), 0u);

  // Closed before any flush, a new history is kept all the same.
  GH_CloseAndRemove();
  GH_StateOf() = GH_State{};
  GH_OpenStore();
  Visit("http://h/d");
  GH_Close();
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(GlobalHistory, AnOldTextHistoryIsReplacedByTheStore) {
  // Closes the store opened by SetUp before the test writes its own file at that path.
  GH_Close();
  GH_StateOf() = GH_State{};
  std::string path = dir / "history.dat";
  ASSERT_TRUE(cvtest::WriteFile(path, "Global-history-file-1\nhttp://a/ 1\n"));
  GH_OpenStore();
  ASSERT_NE(GH_StateOf().store, nullptr);
  Visit("http://h/a");
  // Just the new visit: the address in the text file is not carried over.
  EXPECT_EQ(All().size(), 1u);
}

TEST_F(GlobalHistory, PreferencesSetExpiryAndMatching) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  Visit("http://h/a");
  // The preference is in days and the state in seconds: 2 becomes 172800.
  PREF_WriteInt("browser.link_expiration", 2);
  EXPECT_EQ(GH_ReadExpirationPref(), 0);
  EXPECT_EQ(GH_StateOf().expiration, 2 * 86400);
  EXPECT_EQ(All().size(), 1u);
  PREF_WriteInt("browser.link_expiration", 0);
  GH_ReadExpirationPref();
  EXPECT_EQ(GH_StateOf().expiration, 0);
  EXPECT_TRUE(All().empty());  // 0 days also clears

  // Turned on again, since completion finds nothing while the expiration is 0.
  GH_SetExpiration(86400);
  Put("http://host/", Current(1, 1, 1, 0, ""));
  GH_WatchUrlMatchPref();
  PREF_SetNotify(true);  // as once start-up is over
  char* out = nullptr;
  // The change reaches completion through the watched preference, with no call to read it again.
  PREF_WriteBool("network.enableUrlMatch", false);
  EXPECT_EQ(GH_CompleteURL("ho", &out, true, false), 1);
  PREF_WriteBool("network.enableUrlMatch", true);
  ASSERT_EQ(GH_CompleteURL("ho", &out, true, false), 0);
  std::free(out);
}

TEST_F(GlobalHistory, AboutGlobalListsEveryRecordEscaped) {
  // Static so that the converter is registered once per process, even if the test is repeated.
  static bool registered = NET_AddContentConverter("text/html", 5, nullptr, PageStream) == 0;
  ASSERT_TRUE(registered);
  URLRecord* r = NET_AllocURLRecord("about:global?long", 0);
  page.clear();
  // The cache flag does not get in the way: the converter registered for plain 5 is still found.
  EXPECT_EQ(GH_WriteAboutPage(nullptr, r, 5 | FO_CACHE_AND), 0);
  EXPECT_NE(page.find("currently empty"), std::string::npos);
  // 400 days after the start of 1970 is early February 1971, far enough from New Year that the
  // time zone cannot change the year.
  Put("http://h/?a=\"<b>\"&{x}", OldForm(400 * 86400));
  Put("http://h/hidden", Current(0, 0, 1, 2, "flags do not matter"));
  page.clear();
  EXPECT_EQ(GH_WriteAboutPage(nullptr, r, 5), 0);
  EXPECT_EQ(pageEnd, 0);
  EXPECT_EQ(page.find("<TITLE>Information about the Corvanis global history</TITLE>"), 0u);
  // The link and its text are escaped differently: a quote becomes %22 inside the attribute but
  // stays in the text, where "<" and ">" are escaped instead.
  EXPECT_NE(page.find("<A href=\"http://h/?a=%22<b>%22&amp;{x}\">http://h/?a=\"&lt;b&gt;\"&amp;{x}</A>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(" 1971\n<P>"), std::string::npos) << page;
  EXPECT_NE(page.find("<TT>Total entries:</TT> 2<P>"), std::string::npos);

  // The third put fails in the middle of the page, so the stream must be aborted and not
  // completed.
  putsUntilFailure = 2;
  EXPECT_EQ(GH_WriteAboutPage(nullptr, r, 5), -1);
  EXPECT_EQ(pageEnd, -1);
  // This variable outlives the test, so it goes back to unlimited.
  putsUntilFailure = -1;
  GH_Close();
  page.clear();
  EXPECT_EQ(GH_WriteAboutPage(nullptr, r, 5), 0);
  EXPECT_NE(page.find("currently closed"), std::string::npos);
  EXPECT_EQ(GH_WriteAboutPage(nullptr, r, 77), NET_NO_DATA_CONVERTER);
  NET_ReleaseURLRecord(r);
}

}  // namespace
