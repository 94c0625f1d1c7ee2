// Location keywords and host guessing on a connection entry, the search
// address, and the Content-keywords summary.
#include <gtest/gtest.h>
#include "net/tests/nettest.h"

#include <cstdlib>
#include <string>

#include "net/netkeyword.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"

namespace {

class Keywords : public ::testing::Test {
 protected:
  nettest::HistoryStoreClosed noStore_;
  void SetUp() override {
    if (!started_) {
      PREF_SetNotify(true);  // as after start-up
      NET_StartupPreferences();
      started_ = true;
    }
    PREF_WriteString("network.search.url", "http://search.test/q/");
    Browsing(true);
  }
  void TearDown() override {
    PREF_WriteString("network.search.url", "");
    Browsing(true);
    free(guessed);
    if (entry.record) NET_ReleaseURLRecord(entry.record);
  }
  // The watchers stay, but quiet: later suites write network settings and
  // read back exactly what they asked for.
  static void TearDownTestSuite() {
    PREF_SetNotify(false);
    started_ = false;
  }
  static inline bool started_ = false;
  void Browsing(bool on) {
    PREF_WriteBool("browser.goBrowsing.enabled", on);
    ASSERT_EQ(NET_KeywordSearchesEnabled(), on);
  }
  // 0 rewritten, -1 not; the address afterwards in *address.
  int Guess(const char* address, std::string* after, const char* referrer = nullptr, OutputFormat format = 1) {
    if (entry.record) NET_ReleaseURLRecord(entry.record);
    free(guessed);
    guessed = nullptr;
    entry = ConnectionEntry{};
    entry.record = NET_AllocURLRecord(address, 0);
    if (referrer) entry.record->referrer = strdup(referrer);
    entry.format = format;
    int status = NET_GuessHostAndRetry(&entry, &guessed);
    *after = entry.record->address;
    return status;
  }
  ConnectionEntry entry{};
  char* guessed = nullptr;
};

TEST_F(Keywords, GuessesAndSearches) {
  struct Case {
    const char* address;
    const char* referrer;
    OutputFormat format;
    int status;
    const char* after;
  } cases[] = {
      // A typed word: a search when it is the whole address and searching is allowed.
      {"http://word/", nullptr, 1, 0, "http://search.test/q/keyword/word"},
      {"http://word/", nullptr, 65, 0, "http://search.test/q/keyword/word"},
      // A path, a referrer or a format not shown to the user: "www." and ".com".
      {"http://word:8080/p?q=1#f", nullptr, 1, 0, "http://www.word.com:8080/p?q=1#f"},
      {"http://word/", "http://from/", 1, 0, "http://www.word.com/"},
      {"http://word/", nullptr, 5, 0, "http://www.word.com/"},
      // One dot: left alone where keywords are allowed, else "www." only.
      {"http://host.org/", nullptr, 1, -1, "http://host.org/"},
      {"http://host.org/x", nullptr, 1, 0, "http://www.host.org/x"},
      // Two dots: never rewritten.
      {"http://a.b.c/", nullptr, 1, -1, "http://a.b.c/"},
      {"http://a.b.c/x", "http://from/", 1, -1, "http://a.b.c/x"},
  };
  for (const Case& c : cases) {
    std::string after;
    EXPECT_EQ(Guess(c.address, &after, c.referrer, c.format), c.status) << c.address;
    EXPECT_EQ(after, c.after) << c.address;
  }
}

TEST_F(Keywords, ASecondFailureNamesTheHostAsTyped) {
  std::string after;
  ASSERT_EQ(Guess("http://word/x", &after), 0);
  EXPECT_EQ(after, "http://www.word.com/x");
  ASSERT_NE(guessed, nullptr);
  EXPECT_STREQ(guessed, "word");
  EXPECT_EQ(NET_GuessHostAndRetry(&entry, &guessed), -1);
  ASSERT_NE(entry.record->errorText, nullptr);
  std::string text = entry.record->errorText;
  EXPECT_NE(text.find("word"), std::string::npos) << text;
  EXPECT_EQ(text.find("www.word.com"), std::string::npos) << text;
  EXPECT_STREQ(entry.record->address, "http://www.word.com/x");
}

TEST_F(Keywords, WithoutBrowsingOrAServiceTheWordGetsWww) {
  std::string after;
  Browsing(false);
  EXPECT_EQ(Guess("http://word/", &after), 0);
  EXPECT_EQ(after, "http://www.word.com/");
  Browsing(true);
  PREF_WriteString("network.search.url", "");
  EXPECT_EQ(Guess("http://word/", &after), -1);
  EXPECT_EQ(after, "http://word/");
}

TEST_F(Keywords, SearchAddressesEncodeTheText) {
  char* url = NET_MakeSearchURL("keyword", "a b/c&d", 0);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(url, "http://search.test/q/keyword/a+b%2Fc%26d");
  free(url);
  PREF_WriteString("network.search.url", "");
  EXPECT_EQ(NET_MakeSearchURL("keyword", "x", 0), nullptr);
}

TEST(ContentKeywords, JoinsTheHeadersAndDropsCommaItems) {
  URLRecord* r = NET_AllocURLRecord("http://h/", 0);
  NET_AddResponseHeader(r, "Content-keywords", "a, b; c");
  NET_AddResponseHeader(r, "Other", "x");
  NET_AddResponseHeader(r, "content-KEYWORDS", "d");
  char buffer[64];
  NET_ContentKeywords(r, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "a; c; d");
  char small[4];
  NET_ContentKeywords(r, small, sizeof small);
  EXPECT_STREQ(small, "a; ");
  NET_ReleaseURLRecord(r);
}

}  // namespace
