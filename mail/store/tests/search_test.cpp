// Search terms and their text form, the validity tables, the encoders for
// IMAP, XPAT and LDAP, and a search run over a real local mailbox through
// the frame, one step per poll as the "search-libmsg:" load drives it.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "mail/store/maildb.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgsearch.h"
#include "mail/store/msgsearchbody.h"
#include "mail/store/msgsearchframe.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The summary application and its classes are set up once before the first test, in this order,
// and only if no application exists yet. Whatever is already registered in the process is then
// left as it is.
class SearchEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
  }
};
// The initializer runs before main, so the environment is known when the tests start. The test
// framework takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new SearchEnv);

// The value points at the caller's text and copies nothing, so the text must outlive it. The cast
// is there only because the field is a non-const pointer.
MSG_SearchTermValue Text(int32_t attribute, const char* text) {
  MSG_SearchTermValue v;
  v.attribute = attribute;
  v.u.string = const_cast<char*>(text);
  return v;
}

// The counterpart for attributes compared as numbers: dates, status bits, priorities and sizes use
// u.number, not u.string.
MSG_SearchTermValue Number(int32_t attribute, uint32_t n) {
  MSG_SearchTermValue v;
  v.attribute = attribute;
  v.u.number = n;
  return v;
}

// Noon keeps the time far from midnight, so a one-hour clock change cannot move it to another day.
// With tm_isdst at -1, mktime works out daylight saving itself. LocalNoon(1999, 3, 1) fills in
// year 99 and month 2.
uint32_t LocalNoon(int year, int month, int day) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return static_cast<uint32_t>(mktime(&t));
}

TEST(SearchTerms, CombineLeftToRightWithoutPrecedence) {
  // A OR B AND C is (A OR B) AND C: with A true, B and C false it fails,
  // where AND binding tighter would give true.
  MSG_SearchTerm a(attribSubject, opContains, nullptr, true, nullptr);
  // The fourth argument tells whether a term is joined to what stands before it with AND. Here
  // false makes b the OR of the expression.
  MSG_SearchTerm b(attribSubject, opContains, nullptr, false, nullptr);
  MSG_SearchTerm c(attribSubject, opContains, nullptr, true, nullptr);
  // Adding to a null tree starts one. Each call returns the root to pass to the next, and the
  // third argument is that term's own match result, so no message is needed.
  msg_SearchBoolNode* tree = msg_SearchBoolNode::Add(nullptr, &a, true, nullptr);
  tree = msg_SearchBoolNode::Add(tree, &b, false, nullptr);
  tree = msg_SearchBoolNode::Add(tree, &c, false, nullptr);
  EXPECT_FALSE(tree->Evaluate());
  // The terms live on the stack, so deleting the tree must not delete them.
  delete tree;
}

TEST(SearchTerms, NamesAndLabels) {
  int32_t code = -1;
  // An attribute name that is not known is no error: it is taken as the name of a custom header.
  MSG_AttributeFromName("X-Mailing-List", &code);
  EXPECT_EQ(code, attribOtherHeader);
  // Names are compared without regard to case.
  MSG_AttributeFromName("FROM", &code);
  EXPECT_EQ(code, attribSender);
  // Operators form a closed set, so unlike an attribute an unknown name is refused.
  EXPECT_EQ(MSG_OperatorFromName("sounds like", &code), SearchError_InvalidOperator);
  char label[64];
  // Several bits may be set, and one label has to win. 0x10001 contains the bit that alone gives
  // "read", yet 0x10000 takes precedence; in 0x3 the replied bit 0x2 wins over read in the same
  // way.
  MSG_StatusLabel(0x10001, label, sizeof label);
  EXPECT_STREQ(label, "New");
  MSG_StatusLabel(0x3, label, sizeof label);
  EXPECT_STREQ(label, "replied");
  MSG_StatusLabel(0x1, label, sizeof label);
  EXPECT_STREQ(label, "read");
  // One label can stand for two bits: 0x1000 and 0x2 together, without the read bit 0x1.
  EXPECT_EQ(MSG_StatusFromLabel("replied and forwarded"), 0x1002u);
  // The scale in the text runs the other way from the stored one: 3 becomes 4 and 2 becomes 5. The
  // word in parentheses is not needed.
  EXPECT_EQ(MSG_PriorityFromText("3 (Normal)"), 4);
  EXPECT_EQ(MSG_PriorityFromText("2"), 5);
  MSG_PriorityName(6, label, sizeof label);
  EXPECT_STREQ(label, "Highest");
  // A value outside the range must clear the buffer, which still holds "Highest" from the call
  // before.
  MSG_PriorityName(9, label, sizeof label);
  EXPECT_STREQ(label, "");
  int32_t kind = -1;
  EXPECT_EQ(MSG_GetSearchWidgetForAttribute(attribLocation, &kind), SearchError_NotSupported);
  EXPECT_EQ(MSG_GetSearchWidgetForAttribute(attribAgeInDays, &kind), SearchError_Success);
  EXPECT_EQ(kind, 3);
}

// The text form a rules file stores, written and read back.
TEST(SearchTerms, TextFormRoundTrips) {
  // The expected text and the value read back are kept apart because they can differ from the
  // value written. A value with a closing parenthesis is put in quotes, which reading removes; the
  // backslashes set before inner quotes stay in the value read.
  struct Case {
    int32_t attribute;
    int32_t op;
    const char* value;
    const char* header;
    const char* text;
    const char* readBack;
  } const cases[] = {
      {attribSubject, opContains, "a)b", nullptr, "subject,contains,\"a)b\"", "a)b"},
      {attribSubject, opIs, "say \"hi\"", nullptr, "subject,is,say \\\"hi\\\"", "say \\\"hi\\\""},
      {attribOtherHeader, opContains, "yes", "X-Spam", "\"X-Spam\",contains,yes", "yes"},
      {attribToOrCC, opBeginsWith, "bob", nullptr, "to or CC,begins with,bob", "bob"},
  };
  for (const Case& c : cases) {
    MSG_SearchTermValue v = Text(c.attribute, c.value);
    MSG_SearchTerm term(c.attribute, c.op, &v, true, c.header);
    // WriteText allocates the string and the caller releases it with free.
    char* text = nullptr;
    ASSERT_EQ(term.WriteText(&text, nullptr), SearchError_Success);
    EXPECT_STREQ(text, c.text);
    // The second term starts out empty, so whatever it holds afterwards came from the text alone.
    MSG_SearchTerm back;
    ASSERT_EQ(back.ReadText(text), SearchError_Success);
    EXPECT_EQ(back.attribute, c.attribute);
    EXPECT_EQ(back.op, c.op);
    EXPECT_STREQ(back.value.u.string, c.readBack);
    // Only the custom header row carries a header name; for the others there is nothing to
    // compare.
    if (c.header) {
      EXPECT_STREQ(back.headerName, c.header);
    }
    free(text);
  }
  // A priority is stored by its name, not its number: 5 is written as High.
  MSG_SearchTermValue p = Number(attribPriority, 5);
  MSG_SearchTerm priority(attribPriority, opIsHigherThan, &p, true, nullptr);
  char* text = nullptr;
  ASSERT_EQ(priority.WriteText(&text, nullptr), SearchError_Success);
  EXPECT_STREQ(text, "priority,is higher than,High");
  free(text);
  // This operator has no text form, which agrees with the refusal of "sounds like" by
  // MSG_OperatorFromName.
  MSG_SearchTerm odd(attribSubject, opSoundsLike, nullptr, true, nullptr);
  EXPECT_EQ(odd.WriteText(&text, nullptr), SearchError_InvalidOperator);
  // Without commas the line cannot be split into attribute, operator and value.
  char bad[] = "subject contains x";
  MSG_SearchTerm none;
  EXPECT_EQ(none.ReadText(bad), SearchError_InvalidSearchTerm);
}

// The month abbreviation stays English whatever the process locale says.
TEST(SearchTerms, DatesUseEnglishMonthNames) {
  // The pointer setlocale returns may be overwritten by the next call, so the name is copied into
  // a string before the locale is switched.
  const char* was = setlocale(LC_TIME, nullptr);
  const std::string saved = was ? was : "C";
  setlocale(LC_TIME, "de_DE.UTF-8");  // where installed; the text must not change
  EXPECT_EQ(MSG_SearchDateText(LocalNoon(1999, 3, 1)), "01-Mar-1999");
  // German shortens December to "Dez", so a formatter that followed the locale would show up here.
  EXPECT_EQ(MSG_SearchDateText(LocalNoon(2026, 12, 30)), "30-Dec-2026");
  // The locale belongs to the whole process; leaving it switched could change the results of later
  // tests.
  setlocale(LC_TIME, saved.c_str());
}

// The validity manager takes a plain function as its offline test, so the answer has to come from
// a global that the test can flip.
bool gOffline = false;
bool Offline() { return gOffline; }

TEST(SearchValidity, TablesOfferWhatTheirScopesEvaluate) {
  MSG_SearchValidityTable* offlineNews = nullptr;
  ASSERT_EQ(MSG_SearchValidityManager::GetTable(searchScopeOfflineNews, &offlineNews), SearchError_Success);
  // Offered and enabled are separate flags. For a date in offline news "is after" is offered,
  // while "is before" is enabled without being offered, so code must not infer one from the other.
  EXPECT_TRUE(offlineNews->IsOffered(attribDate, opIsAfter));
  EXPECT_FALSE(offlineNews->IsOffered(attribDate, opIsBefore));
  EXPECT_TRUE(offlineNews->IsEnabled(attribDate, opIsBefore));

  MSG_SearchValidityTable* filter = nullptr;
  MSG_SearchValidityManager::GetTable(searchScopeOnlineMailFilter, &filter);
  EXPECT_FALSE(filter->IsOffered(attribBody, opContains));
  EXPECT_FALSE(filter->IsOffered(attribAgeInDays, opIs));
  EXPECT_TRUE(filter->IsValid(attribAgeInDays, opIs));  // valid, not offered

  // Offline, a news scope gets the offline table even for an extension host.
  MSG_SearchValidityManager::SetOfflineTest(Offline);
  // The hook is asked when a table is requested, not once when it is installed. The same scope
  // therefore gives another table after the flag goes back to false.
  gOffline = true;
  MSG_SearchValidityTable* news = nullptr;
  MSG_SearchValidityManager::GetTable(searchScopeNews, &news);
  EXPECT_EQ(news, offlineNews);
  // Being offline is decided before the host matters, so even null arguments lead to the offline
  // table.
  EXPECT_EQ(MSG_SearchValidityManager::NewsExTableFor(nullptr, nullptr), offlineNews);
  gOffline = false;
  MSG_SearchValidityManager::GetTable(searchScopeNews, &news);
  EXPECT_NE(news, offlineNews);
  // The hook is global state and is removed so that later tests do not depend on gOffline.
  MSG_SearchValidityManager::SetOfflineTest(nullptr);

  MSG_SearchMenuItem items[20];
  // The count works both ways: it goes in as the room in the array and comes back as the number of
  // items filled in.
  int count = 20;
  MSG_SearchValidityTable* local = nullptr;
  MSG_SearchValidityManager::GetTable(searchScopeOfflineMail, &local);
  // Custom headers are split at the commas, lose the blank after them, and follow the built-in
  // attributes in the order given. That is why they are checked from the end of the list.
  ASSERT_EQ(MSG_GetAttributesOfTable(local, "X-List, X-Spam", items, &count), SearchError_Success);
  ASSERT_GE(count, 3);
  EXPECT_STREQ(items[0].name, "subject");
  EXPECT_STREQ(items[count - 2].name, "X-List");
  EXPECT_STREQ(items[count - 1].name, "X-Spam");
  // With room for two items the operators of a subject do not fit, and the call reports this as an
  // error.
  count = 2;
  EXPECT_EQ(MSG_GetOperatorsOfTable(local, attribSubject, items, &count), SearchError_ListTooSmall);
}

// --- the IMAP, XPAT and LDAP encodings ----------------------------------------

TEST(SearchEncoding, ImapTermsAsTheServerReadsThem) {
  // The text is compared only where the result is 1. Two rows need care: SENTSINCE includes its
  // own day, so "after 1 March" is sent as 2 March. "To or CC doesn't contain" needs both headers
  // to lack the text, hence two NOT keys side by side, while "contains" uses OR, which takes
  // exactly two keys.
  struct Case {
    int32_t attribute;
    int32_t op;
    MSG_SearchTermValue value;
    int32_t result;
    const char* text;
  } const cases[] = {
      {attribSubject, opContains, Text(attribSubject, "abc"), 1, " HEADER SUBJECT \"abc\""},
      {attribSender, opDoesntContain, Text(attribSender, "x"), 1, " NOT HEADER FROM \"x\""},
      {attribBody, opContains, Text(attribBody, "a\\b"), 1, " BODY \"a\\\\b\""},
      {attribDate, opIsBefore, Number(attribDate, LocalNoon(1999, 3, 1)), 1, " SENTBEFORE 01-Mar-1999"},
      {attribDate, opIsAfter, Number(attribDate, LocalNoon(1999, 3, 1)), 1, " SENTSINCE 02-Mar-1999"},
      {attribMsgStatus, opIsnt, Number(attribMsgStatus, 1), 1, " UNSEEN"},
      {attribMsgStatus, opIs, Number(attribMsgStatus, 2), 1, " ANSWERED"},
      {attribToOrCC, opDoesntContain, Text(attribToOrCC, "x"), 1, " NOT HEADER TO \"x\" NOT HEADER CC \"x\""},
      {attribToOrCC, opContains, Text(attribToOrCC, "x"), 1, " OR HEADER TO \"x\" HEADER CC \"x\""},
      {attribPriority, opIs, Number(attribPriority, 5), 12, ""},
      {attribSize, opIsHigherThan, Number(attribSize, 10), 12, ""},
      {attribSubject, opContains, Text(attribSubject, ""), 26, ""},
      // A line end would end the command: the term is refused, not sent.
      {attribSubject, opContains, Text(attribSubject, "x\r\nA1 DELETE INBOX"), 12, ""},
  };
  for (const Case& c : cases) {
    MSG_SearchTerm term(c.attribute, c.op, &c.value, true, nullptr);
    std::string text;
    EXPECT_EQ(msg_EncodeImapTerm(&term, false, 1, 1, &text), c.result) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(text, c.text);
    }
  }
  // The header's name is quoted as a value is: it cannot end the quoted
  // string or the command.
  struct Named {
    const char* name;
    int32_t result;
    const char* text;
  } const names[] = {
      {"X-List", 1, " HEADER \"X-List\" \"cv\""},
      {"X\"-A", 1, " HEADER \"X\\\"-A\" \"cv\""},
      {"X\\", 1, " HEADER \"X\\\\\" \"cv\""},
      {"X\r\nA1 DELETE INBOX", 12, ""},
      {"X\n", 12, ""},
  };
  for (const Named& n : names) {
    MSG_SearchTerm header(attribOtherHeader, opContains, nullptr, true, n.name);
    header.value.u.string = strdup("cv");
    std::string text;
    EXPECT_EQ(msg_EncodeImapTerm(&header, false, 1, 1, &text), n.result) << n.name;
    if (n.result == 1) {
      EXPECT_EQ(text, n.text);
    }
  }
}

TEST(SearchEncoding, ImapCommandGroupsOrAndNamesItsCharset) {
  MSG_SearchTermArray terms;
  // The join flags below make this (a OR b) AND c, the left-to-right reading the boolean tree
  // uses.
  MSG_SearchTermValue a = Text(attribSubject, "a"), b = Text(attribSubject, "b"), c = Text(attribSender, "c");
  MSG_AddTermToArray(&terms, attribSubject, opContains, &a, true, nullptr);
  MSG_AddTermToArray(&terms, attribSubject, opContains, &b, false, nullptr);
  MSG_AddTermToArray(&terms, attribSender, opContains, &c, true, nullptr);
  std::string command;
  ASSERT_EQ(msg_BuildImapSearchCommand(&terms, 290, &command), 1);
  // IMAP joins neighbouring keys with AND, and OR binds the two keys that follow it. The OR pair
  // is put in parentheses so that the sender key applies to the whole pair.
  EXPECT_EQ(command, "SEARCH UNDELETED (OR HEADER SUBJECT \"a\" HEADER SUBJECT \"b\") HEADER FROM \"c\"");
  // The array is used again, so the old terms must go first; otherwise the next command would
  // contain them too.
  terms.DeleteTerms();
  // The accented letter is two bytes above 127. Such text makes the command name its charset,
  // which the pure ASCII terms above did not need.
  MSG_SearchTermValue accent = Text(attribSubject, "caf\xc3\xa9");
  MSG_AddTermToArray(&terms, attribSubject, opContains, &accent, true, nullptr);
  ASSERT_EQ(msg_BuildImapSearchCommand(&terms, 290, &command), 1);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The charset's name is left open.
  EXPECT_EQ(command.rfind("SEARCH CHARSET ", 0), 0u) << command;
  EXPECT_NE(command.find(" UNDELETED HEADER SUBJECT \"caf\xc3\xa9\""), std::string::npos) << command;
  terms.DeleteTerms();
  // A word that is not a number is skipped and does not end the list: the 7 after x is still read.
  EXPECT_EQ(msg_ParseImapSearchLine("* SEARCH 2 10 x 7\r\n"), (std::vector<uint32_t>{2, 10, 7}));
  // Only a SEARCH response carries message numbers; another untagged line gives an empty list.
  EXPECT_TRUE(msg_ParseImapSearchLine("* OK done").empty());
}

TEST(SearchEncoding, XpatPatternsAndTheirAnd) {
  // The patterns are case-sensitive, so each letter becomes a pair of both cases: "net" turns into
  // [Nn][Ee][Tt]. "Contains" puts a star on both sides, "begins with" only at the end.
  MSG_SearchTermValue net = Text(attribSubject, "net");
  MSG_SearchTerm contains(attribSubject, opContains, &net, true, nullptr);
  EXPECT_EQ(msg_EncodeXpatTerm(&contains), "XPAT SUBJECT  1- *[Nn][Ee][Tt]*");
  // Characters other than letters are written as a backslash and their hex code, 40 for @ and 3F
  // for the question mark. Left bare, the question mark would be a wildcard.
  MSG_SearchTermValue odd = Text(attribSender, "a@b?");
  MSG_SearchTerm begins(attribSender, opBeginsWith, &odd, true, nullptr);
  EXPECT_EQ(msg_EncodeXpatTerm(&begins), "XPAT FROM  1- [Aa]\\40[Bb]\\3F*");
  // XPAT matches header fields, so a body term has no encoding and yields an empty string.
  MSG_SearchTerm body(attribBody, opContains, &net, true, nullptr);
  EXPECT_EQ(msg_EncodeXpatTerm(&body), "");
  // Only the hex codes are undone; letter pairs and stars stay. The result is a heap string that
  // the caller frees.
  char* back = MSG_UnescapeSearchText("[Aa]\\40[Bb]\\3F*");
  EXPECT_STREQ(back, "[Aa]@[Bb]?*");
  free(back);

  MSG_ScopeFolder group;
  group.newsUrl = "news://127.0.0.1:119/comp.test";
  group.isNews = true;
  MSG_SearchFrame frame(nullptr, nullptr);
  MSG_SearchTermValue x = Text(attribSender, "x");
  frame.AddTerm(attribSubject, opContains, &net, true, nullptr);
  frame.AddTerm(attribSender, opContains, &x, true, nullptr);
  ASSERT_EQ(frame.AddScope(scopeNewsgroup, group), 1);
  // The adapter is built straight on the frame's scope and terms. No Start is called, so nothing
  // is loaded and the hits can be fed in by hand.
  msg_SearchNews news(frame.ScopeAt(0), frame.Terms());
  ASSERT_EQ(news.ValidateTerms(), 1);
  // Each term becomes its own command, separated by a slash in the URL. Blanks and brackets are
  // percent-escaped, stars are not.
  EXPECT_EQ(std::string(news.GetEncoding()),
            "news://127.0.0.1:119/comp.test?search/XPAT%20SUBJECT%20%201-%20*%5BNn%5D%5BEe%5D%5BTt%5D*"
            "/XPAT%20FROM%20%201-%20*%5BXx%5D*");
  // Each command reports its own matches, so with two terms joined by AND an article counts only
  // if both returned it. Of these keys only 5 was added twice, so it alone is left.
  for (uint32_t n : {7u, 3u, 5u, 9u, 5u}) news.AddHit(n);
  news.CombineHits();
  ASSERT_EQ(news.Matches().Count(), 1u);
  EXPECT_EQ(news.Matches().Item(0), 5u);
}

// A server with no attribute names of its own, so the common name goes out as cn.
MSG_DirectoryServer People() {
  MSG_DirectoryServer s;
  s.host = "ldap.example.com";
  s.searchBase = "dc=example,dc=com";
  return s;
}

TEST(SearchEncoding, LdapFiltersEscapeWhatTheUserTyped) {
  // A blank inside the value lets other text stand between the words: "John Smith" becomes *John*
  // *Smith*. A star typed alone asks for any entry with a name and stays as it is, but inside
  // longer text it is escaped to \2a, as parentheses and backslashes are escaped to their hex
  // codes. Negative operators wrap their clause in (!...).
  struct Case {
    std::vector<std::pair<int32_t, const char*>> terms;  // (op, value) on the common name
    bool lastIsAnd;
    const char* filter;
  } const cases[] = {
      {{{opContains, "John Smith"}}, true, "(cn=*John* *Smith*)"},
      {{{opContains, "*"}}, true, "(cn=*)"},
      {{{opContains, "x)(o=*"}}, true, "(cn=*x\\29\\28o=\\2a*)"},
      {{{opIs, "a\\b"}}, true, "(cn=a\\5cb)"},
      {{{opDoesntContain, "a"}}, true, "(!(cn=*a*))"},
      {{{opBeginsWith, "a"}, {opEndsWith, "b"}}, true, "(&(cn=a*)(cn=*b))"},
      {{{opSoundsLike, "jon"}, {opIsnt, "b"}}, false, "(|(cn~=jon)(!(cn=b)))"},
  };
  for (const Case& c : cases) {
    MSG_SearchTermArray terms;
    for (size_t i = 0; i < c.terms.size(); ++i) {
      MSG_SearchTermValue v = Text(attribCommonName, c.terms[i].second);
      // Terms before the last are always joined with AND, so in the rows with two terms lastIsAnd
      // alone decides between & and |.
      MSG_AddTermToArray(&terms, attribCommonName, c.terms[i].first, &v, i + 1 < c.terms.size() || c.lastIsAnd,
                         nullptr);
    }
    std::string filter;
    EXPECT_EQ(msg_LdapFilterOfTerms(&terms, People(), &filter), 1);
    EXPECT_EQ(filter, c.filter);
    terms.DeleteTerms();
  }
  // An attribute with two LDAP names asks for either.
  MSG_DirectoryServer s = People();
  // The fourth entry belongs to the e-mail address. Its two names are split at the comma and each
  // gets a full clause, joined with |.
  s.names = {"", "", "", "mail,mailAlternateAddress"};
  MSG_SearchTermArray terms;
  MSG_SearchTermValue v = Text(attrib822Address, "ann");
  MSG_AddTermToArray(&terms, attrib822Address, opIs, &v, true, nullptr);
  std::string filter;
  EXPECT_EQ(msg_LdapFilterOfTerms(&terms, s, &filter), 1);
  EXPECT_EQ(filter, "(|(mail=ann)(mailAlternateAddress=ann))");
  terms.DeleteTerms();
  MSG_SearchTermValue size = Number(attribSize, 3);
  MSG_AddTermToArray(&terms, attribSize, opIs, &size, true, nullptr);
  // A message size has no counterpart in a directory, so the term is refused.
  EXPECT_EQ(msg_LdapFilterOfTerms(&terms, s, &filter), 3);
  terms.DeleteTerms();
}

// --- a search over a local mailbox ----------------------------------------------

std::vector<std::string> gTexts;
// This shares its name with the value builder above. The type of the showProgressText pointer
// picks the right overload when the fixture assigns it.
void Text(ViewContext*, const char* text) { gTexts.push_back(text ? text : ""); }
std::vector<std::string> gLoads;
// The URL is only recorded, and true reports the load as started. No loader runs, so each test has
// to drive the search steps itself.
bool Load(void*, const char* url) {
  gLoads.push_back(url);
  return true;
}

// Each test gets a fresh directory, mailbox and context. The pane callbacks and the two recording
// vectors are global, so SetUp installs and clears them again every time.
class LocalSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test works with half a
    // setup.
    ASSERT_EQ(PREF_Init(nullptr), 1);
    ops.showProgressText = Text;
    context.ops = &ops;
    MSG_SearchPaneOps pane;
    pane.loadUrl = Load;
    MSG_SetSearchPaneOps(pane);
    gTexts.clear();
    gLoads.clear();
    // The four messages differ where the tests need it. The first is HTML with a word split by a
    // tag, the last has the same markup as plain text. The second is quoted-printable with a CC
    // and an X-List header, and the third has no To. A "From - " line starts each message and a
    // blank line ends its headers.
    const std::string m =
        "From - Mon Jan  2 10:00:00 2006\n"
        "From: Ann Able <ann@example.org>\nTo: Bob <bob@example.org>\nSubject: html one\n"
        "Date: Mon, 2 Jan 2006 10:00:00 +0000\nContent-Type: text/html\n\n<p><b>foo</b>bar</p>\n\n"
        "From - Mon Jan  2 11:00:00 2006\n"
        "From: bob@example.org\nTo: ann@example.org\nCC: Carl <carl@example.org>\nSubject: Re: equals\n"
        "Date: Tue, 3 Jan 2006 10:00:00 +0000\nContent-Transfer-Encoding: quoted-printable\n"
        "X-List: corvanis-dev\n\nprice=3D10 and x=y\n\n"
        "From - Mon Jan  2 12:00:00 2006\n"
        "From: carl@example.org\nSubject: lonely\nDate: Wed, 4 Jan 2006 10:00:00 +0000\n"
        "X-List: other\n\nnothing to see\n\n"
        "From - Mon Jan  2 13:00:00 2006\n"
        "From: Dora <dora@example.org>\nTo: ann@example.org\nSubject: plain foo\n"
        "Date: Thu, 5 Jan 2006 10:00:00 +0000\n\n<b>foo</b>bar in plain text\n\n";
    ASSERT_TRUE(cvtest::WriteFile(mbox, m));
  }
  // The subjects of the hits, in the order they were found.
  std::vector<std::string> Search(const std::vector<std::tuple<int32_t, int32_t, const char*, bool>>& terms,
                                  const char* header = nullptr) {
    // The frame serves as its own owner handle; only its address is taken here. The context is
    // what MSG_ProcessSearch later uses to find this frame.
    MSG_SearchFrame frame(&frame, &context);
    for (const auto& [attribute, op, value, isAnd] : terms) {
      MSG_SearchTermValue v = Text(attribute, value);
      // The one header name is passed with every term, so a search can name a single custom
      // header.
      frame.AddTerm(attribute, op, &v, isAnd, header);
    }
    MSG_ScopeFolder inbox;
    inbox.path = mbox;
    inbox.name = "Inbox";
    inbox.messageCount = 4;
    EXPECT_EQ(frame.AddScope(scopeMailFolder, inbox), 1);
    EXPECT_EQ(frame.Start(), 1);
    // Start only requests the load. The searching itself happens in the polling below.
    EXPECT_EQ(gLoads.back(), "search-libmsg:");
    int steps = 0;
    // Zero means there is more to do. The cap of 1000 steps makes a search that never finishes
    // fail on its results instead of hanging the run.
    while (MSG_ProcessSearch(&context) == 0 && ++steps < 1000) {
    }
    std::vector<std::string> subjects;
    for (int i = 0; i < frame.ResultCount(); ++i) {
      MSG_SearchTermValue v;
      EXPECT_EQ(MSG_GetResultAttribute(frame.ResultAt(i), attribSubject, &v), 1);
      subjects.push_back(v.u.string);
      // The string is copied into the vector before the value is released.
      MSG_DestroySearchValue(&v);
    }
    return subjects;
  }
  cvtest::TempDir dir{"search"};
  // This is initialized from dir, so it must stay declared after it.
  std::string mbox = dir / "Inbox";
  // Callbacks that SetUp does not assign are null.
  ViewContextOps ops{};
  ViewContext context{};
};

using Hits = std::vector<std::string>;

TEST_F(LocalSearch, HeadersAddressesAndBodiesMatchAsUsersExpect) {
  EXPECT_EQ(Search({{attribBody, opContains, "foobar", true}}), (Hits{"html one"}));  // tags removed in HTML only
  EXPECT_EQ(Search({{attribBody, opContains, "x=y", true}}), (Hits{"Re: equals"}));   // "=" matched undecoded
  // An "=" in the pattern turns decoding off, so the line is compared as stored, "price=3D10", and
  // the decoded form is not found. The next pattern has no "=" and matches.
  EXPECT_EQ(Search({{attribBody, opContains, "price=10", true}}), (Hits{}));
  EXPECT_EQ(Search({{attribBody, opContains, "price", true}}), (Hits{"Re: equals"}));
  // The third message has no To line and still satisfies the negative operator. Hits come in
  // mailbox order.
  EXPECT_EQ(Search({{attribTo, opDoesntContain, "zz", true}}), (Hits{"html one", "Re: equals", "lonely", "plain foo"}));
  // A message without To keeps its author as recipient in the summary.
  EXPECT_EQ(Search({{attribTo, opContains, "bob", true}}), (Hits{"html one"}));
  EXPECT_EQ(Search({{attribSender, opIs, "Ann Able", true}}), (Hits{"html one"}));
  // "Re: equals" is found through its CC and "lonely" through its author, who stands in for the
  // missing To.
  EXPECT_EQ(Search({{attribToOrCC, opContains, "carl", true}}), (Hits{"Re: equals", "lonely"}));
  // An address header without addresses: only the negative operators hold.
  MSG_SearchTermValue x = Text(attribTo, "x");
  MSG_SearchTerm lacks(attribTo, opDoesntContain, &x, true, nullptr), has(attribTo, opContains, &x, true, nullptr);
  EXPECT_EQ(msg_MatchAddressList(&lacks, "", 2), SearchError_Success);
  EXPECT_EQ(msg_MatchAddressList(&has, "", 2), SearchError_NoMatch);
  EXPECT_EQ(Search({{attribSubject, opBeginsWith, "", true}}).size(), 4u);
  EXPECT_EQ(Search({{attribSubject, opIs, "", true}}), (Hits{}));
  EXPECT_EQ(Search({{attribOtherHeader, opContains, "dev", true}}, "X-List"), (Hits{"Re: equals"}));
  // A message without the header also satisfies "doesn't contain": the first and last have no
  // X-List at all, and "lonely" has one with other text.
  EXPECT_EQ(Search({{attribOtherHeader, opDoesntContain, "dev", true}}, "X-List"),
            (Hits{"html one", "lonely", "plain foo"}));
  // (A OR B) AND C.
  EXPECT_EQ(Search({{attribSubject, opContains, "html", true},
                    {attribSubject, opContains, "lonely", false},
                    {attribSender, opContains, "carl", true}}),
            (Hits{"lonely"}));
}

TEST_F(LocalSearch, StatusTellsTheScopeThenTheCountAndTheSummaryIsBuilt) {
  EXPECT_EQ(Search({{attribSubject, opContains, "zzz", true}}), (Hits{}));
  ASSERT_FALSE(gTexts.empty());
  // The first search finds no summary and may report building it. Apart from that only the scope
  // may be named, since without hits no count is shown.
  for (const std::string& t : gTexts)
    if (t.rfind("Building", 0) != 0) {
      EXPECT_EQ(t, "Searching Inbox...");
    }
  gTexts.clear();
  // The bodies of the first, third and fourth message contain an "o"; the second has none.
  EXPECT_EQ(Search({{attribBody, opContains, "o", true}}).size(), 3u);
  EXPECT_EQ(gTexts.back(), "Searching Inbox...Found 3 matches");
  // The rebuilt summary is valid: the next open needs no rebuild.
  MailDB* db = nullptr;
  EXPECT_EQ(MailDB::OpenSummary(mbox.c_str(), false, &db, false), 0u);
  // Closing only what was handed out keeps a failed open from becoming a crash on top of the
  // failed check.
  if (db) db->Close(false);
}

TEST_F(LocalSearch, SortsAndRefusesWhatItCannotRun) {
  MSG_SearchFrame frame(&frame, &context);
  // Start checks the terms first, then the scopes. A refusal leaves the frame usable: the same
  // frame is completed step by step and then runs.
  EXPECT_EQ(frame.Start(), SearchError_ValueRequired);
  MSG_SearchTermValue v = Text(attribSubject, "e");
  frame.AddTerm(attribSubject, opContains, &v, true, nullptr);
  EXPECT_EQ(frame.Start(), SearchError_InvalidScopeTerm);
  MSG_ScopeFolder inbox;
  inbox.path = mbox;
  inbox.name = "Inbox";
  frame.AddScope(scopeMailFolder, inbox);
  ASSERT_EQ(frame.Start(), 1);
  // The frame is stepped directly here, without going through the context.
  while (frame.ProcessSearch() == 0) {
  }
  ASSERT_EQ(frame.ResultCount(), 3);
  // The order is ascending and ignores the reply prefix, so "equals" comes before "html one".
  // Sorted by its "Re:", that subject would end up last.
  frame.SortResults(attribSubject, false);
  std::vector<std::string> sorted;
  for (int i = 0; i < frame.ResultCount(); ++i) sorted.push_back(frame.ResultAt(i)->Find(attribSubject)->u.string);
  EXPECT_EQ(sorted, (Hits{"Re: equals", "html one", "lonely"}));  // "Re:" is not sorted by
  // Index 3 is past the end as well, so this also fixes the order of the checks: the null pointer
  // is reported first.
  EXPECT_EQ(MSG_SearchFrameResult(&frame, 3, nullptr), SearchError_NullPointer);
  MSG_ResultElement* r = nullptr;
  EXPECT_EQ(MSG_SearchFrameResult(&frame, 3, &r), SearchError_InvalidResultElement);

  // A body term an IMAP server filter cannot take is refused at start.
  MSG_SearchFrame bad(nullptr, &context);
  MSG_SearchTermValue size = Number(attribSize, 1);
  bad.AddTerm(attribSize, opIs, &size, true, nullptr);
  bad.AddScope(scopeMailFolder, inbox);
  EXPECT_EQ(bad.Start(), SearchError_NotSupported);
  // A mail folder that is a directory is no scope.
  MSG_ScopeFolder directory;
  // The kind of path is checked when the scope is added, before any Start.
  directory.path = dir.path();
  EXPECT_EQ(bad.AddScope(scopeMailFolder, directory), SearchError_ScopeIsDirectory);
}

TEST(SearchFrame, ComposeToDirectoryHitsEscapesEachAddress) {
  MSG_SearchFrame frame(nullptr, nullptr);
  MSG_ScopeFolder none;
  // The empty scope is there only because the adapter needs one; no folder is opened.
  frame.AddScope(scopeMailFolder, none);
  msg_SearchAdapter adapter(frame.ScopeAt(0), frame.Terms());
  for (auto [cn, mail] : {std::pair{"Ann Able", "ann@example.org"}, std::pair{"Evil", "e@x.org\r\nBcc: all@x.org"}}) {
    // Once added, the results are left to the frame; the test never deletes them.
    auto* r = new MSG_ResultElement(&adapter);
    r->AddString(attribCommonName, cn);
    r->AddString(attrib822Address, mail);
    frame.AddResult(r);
  }
  const int32_t both[] = {0, 1};
  const std::string url = frame.ComposeToLdapResults(both, 2);
  EXPECT_EQ(url.rfind("mailto:Ann%20Able%20<ann@example.org>,", 0), 0u) << url;
  // A raw line end would turn the rest of the second address into a header line of its own, here a
  // Bcc.
  EXPECT_EQ(url.find('\r'), std::string::npos) << url;
  EXPECT_EQ(url.find('\n'), std::string::npos) << url;
  // Only the address of this variable matters: it stands for a second claimant. The token has one
  // holder at a time, so while the adapter has it, the other can neither take it nor release it.
  int other = 0;
  EXPECT_EQ(MSG_AcquireMasterToken(&frame, &adapter), 1);
  EXPECT_EQ(MSG_AcquireMasterToken(&frame, &other), 0);
  EXPECT_EQ(MSG_ReleaseMasterToken(&frame, &other), 0);
  EXPECT_EQ(MSG_ReleaseMasterToken(&frame, &adapter), 1);
}

// Hits whose folder failed the action, and news hits a delete leaves
// alone, stay in the list; the others leave it.
int gFailing = 0;
std::vector<std::pair<void*, uint32_t>> gActed;
// A folder is known only by its address, so plain integers can serve as folders. The one at
// gFailing reports an error and every other succeeds.
int32_t ActOn(void*, void* folder, const XPUint32Array& keys, int, void*) {
  for (uint32_t i = 0; i < keys.Count(); ++i) gActed.push_back({folder, keys.Item(i)});
  return folder == &gFailing ? SearchError_NotSupported : 0;
}

TEST(SearchFrame, OnlyHitsActedOnLeaveTheList) {
  int good = 0, news = 0;
  MSG_SearchPaneOps ops;
  ops.actOnKeys = ActOn;
  MSG_SetSearchPaneOps(ops);
  // One setup is run through all four modes. Modes 2 and 3 are the deleting ones, where the
  // newsgroup hit behaves differently.
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    gActed.clear();
    MSG_SearchFrame frame(nullptr, nullptr);
    MSG_ScopeFolder a, b, n;
    a.folder = &good;
    b.folder = &gFailing;
    n.folder = &news;
    n.isNews = true;
    frame.AddScope(scopeMailFolder, a);
    frame.AddScope(scopeMailFolder, b);
    frame.AddScope(scopeNewsgroup, n);
    msg_SearchAdapter onA(frame.ScopeAt(0), frame.Terms()), onB(frame.ScopeAt(1), frame.Terms()),
        onN(frame.ScopeAt(2), frame.Terms());
    // Keys 1 and 4 belong to the good folder, 2 to the failing one and 3 to the newsgroup. The
    // good folder's hits are not adjacent, so removing them must not upset the indexes of those in
    // between.
    for (auto [adapter, key] : {std::pair{&onA, 1u}, std::pair{&onB, 2u}, std::pair{&onN, 3u}, std::pair{&onA, 4u}}) {
      auto* r = new MSG_ResultElement(adapter);
      r->AddNumber(attribMessageKey, key);
      frame.AddResult(r);
    }
    const int32_t all[] = {0, 1, 2, 3};
    EXPECT_NE(frame.ActOnResults(all, 4, mode, nullptr), 0);  // one folder failed
    std::vector<uint32_t> left;
    for (int32_t i = 0; i < frame.ResultCount(); ++i)
      left.push_back(frame.ResultAt(i)->Find(attribMessageKey)->u.number);
    // A copy or move out of a newsgroup is done; a delete there is not.
    EXPECT_EQ(left, (mode >= 2 ? std::vector<uint32_t>{2, 3} : std::vector<uint32_t>{2}));
  }
  // The callbacks are global, so an empty set is installed to keep ActOn from being called by
  // later tests.
  MSG_SetSearchPaneOps({});
}

}  // namespace

// The folder file of a scope, read in blocks: every line end form, lines
// longer than the caller's buffer, an end pair split by a block edge, and
// seeks inside and outside the block read last.
TEST(ScopeFile, LinesAsTheLineReaderGivesThem) {
  cvtest::TempDir dir{"scopefile"};
  const std::string path = dir / "box";
  std::string text = "a\r\nb\n\rc\rd\ne";
  // The text so far has 11 characters. One newline and 262131 fillers follow, 262143 in all, so
  // the "\r" is the last byte of the 256 KB block and the "\n" the first of the next.
  std::string lead(256 * 1024 - text.size() - 2, 'x');  // "\r\n" straddles the first block's end
  text += "\n" + lead + "\r\nafter\n" + std::string(1500, 'y') + "\n";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);

  // The reference: the same text cut by the rules the body handler keeps.
  auto expected = [&](size_t from, int32_t size) {
    std::vector<std::string> lines;
    size_t at = from;
    while (at < text.size()) {
      std::string line;
      // Two bytes of the buffer are held back, one for the second half of an end pair and one for
      // the terminating zero. With size 3 each piece therefore holds one character, or two if it
      // is a pair.
      while (at < text.size() && line.size() < static_cast<size_t>(size - 2)) {
        const char c = text[at++];
        line.push_back(c);
        if (c == '\n' || c == '\r') {
          // Only two different characters form a pair; two equal ones are two line ends.
          if (at < text.size() && ((c == '\r' && text[at] == '\n') || (c == '\n' && text[at] == '\r')))
            line.push_back(text[at++]);
          break;
        }
      }
      lines.push_back(line);
    }
    return lines;
  };
  MSG_ScopeFile file;
  ASSERT_TRUE(file.Open(path));
  for (int32_t size : {512, 3, 64 * 1024}) {
    // Offset 4 is the start of the "\n\r" pair and 5 is its second half, which must then count as
    // a line end of its own. The third offset lies 91 bytes before the straddling pair, so reading
    // crosses the block edge, and going back to 5 afterwards leaves the block read last.
    for (size_t from : {size_t{0}, size_t{4}, text.size() - 1600, size_t{5}}) {
      SCOPED_TRACE(std::to_string(size) + " from " + std::to_string(from));
      file.Seek(from);
      std::vector<std::string> got;
      std::vector<char> buffer(static_cast<size_t>(size));
      for (int32_t n; (n = file.ReadLine(buffer.data(), size)) > 0;) {
        // The returned length must agree with the terminating zero in the buffer.
        ASSERT_EQ(static_cast<size_t>(n), strlen(buffer.data()));
        got.emplace_back(buffer.data(), static_cast<size_t>(n));
      }
      EXPECT_EQ(got, expected(from, size));
    }
  }
  file.Close();
  char buffer[16];
  // Reading a closed file looks like its end: the result is 0.
  EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 0);
  EXPECT_FALSE(file.Open((dir / "missing").c_str()));
}

// The byte-table containment of single-byte charsets finds what folding
// each line and comparing character by character finds: random lines over
// bytes that fold together (a/A, e-acute in both cases), quoted-printable
// pieces and line ends, against random patterns.
TEST(BodyMatch, ByteSearchAgreesWithFoldedCharacterSearch) {
  cvtest::TempDir dir{"bodymatch"};
  const std::string path = dir / "box";
  // Besides the letters that fold together, the set can form codes such as =E0, or =0D and =0A,
  // which decode to line ends. It is a list of characters without a terminating zero, so its size
  // is the number of choices.
  const char alphabet[] = {'a', 'A', 'b', '\xE9', '\xC9', '=', '0', 'D', 'E', ' ', 'x'};
  // The seed is fixed, so a failing round comes back on every run.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The upper half of the state is used because the low bits of such a generator repeat after
    // short periods.
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    std::string body;
    for (uint32_t l = 0, count = 1 + next(4); l < count; ++l) {
      std::string line;
      for (uint32_t k = 0, len = next(40); k < len; ++k) line.push_back(alphabet[next(sizeof alphabet)]);
      lines.push_back(line);
      body += line + "\n";
    }
    std::string pattern;
    for (uint32_t k = 0, len = 1 + next(3); k < len; ++k) pattern.push_back(alphabet[next(sizeof alphabet)]);
    // Everything from the "=" on is cut off: "a=b" becomes "a". A pattern that starts with "="
    // ends up empty and is replaced below.
    if (pattern.find('=') != std::string::npos) pattern.erase(pattern.find('='));  // keep decoding on
    if (pattern.empty()) pattern = "a";
    ASSERT_TRUE(cvtest::WriteFile(path, "From - Mon Jan  2 10:00:00 2006\nSubject: s\n\n" + body));
    // The reference: decode, fold, then the character-wise search.
    bool any = false;
    // The folded pattern is a heap copy that is released with free, and one copy serves all lines
    // of the round.
    std::unique_ptr<char, decltype(&free)> folded(I18N_FoldedCopy(CS_LATIN1, pattern.c_str()), free);
    for (const std::string& line : lines) {
      std::string decoded;
      for (size_t i = 0; i < line.size(); ++i) {
        auto hex = [](char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; };
        // Both digits must lie inside the line, so a "=E" at its end stays as it is.
        if (line[i] == '=' && i + 2 < line.size() && hex(line[i + 1]) && hex(line[i + 2])) {
          decoded.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
          // The two digits are skipped here and the loop steps over the "=" itself.
          i += 2;
        } else {
          decoded.push_back(line[i]);
        }
      }
      // A line that decodes to nothing, or begins with a line end as "=0Dab" does, counts as blank
      // and is not searched.
      if (decoded.empty() || decoded[0] == '\r' || decoded[0] == '\n') continue;
      // Folding changes the text in place, so it gets a writable, zero-terminated buffer.
      std::vector<char> text(decoded.begin(), decoded.end());
      text.push_back(0);
      I18N_FoldForSearch(CS_LATIN1, text.data());
      if (I18N_ContainsAtBoundary(CS_LATIN1, text.data(), folded.get())) any = true;
    }
    for (int op : {opContains, opDoesntContain}) {
      SCOPED_TRACE("pattern [" + pattern + "] body [" + body + "]");
      MSG_SearchTermValue v = Text(attribBody, pattern.c_str());
      MSG_SearchTerm term(attribBody, op, &v, true, nullptr);
      MSG_ScopeFolder folder;
      folder.path = path;
      MSG_ScopeTerm scope(nullptr, scopeMailFolder, folder);
      // The negative operator must give the opposite answer on the same data. If the text occurs,
      // "contains" succeeds and "doesn't contain" reports no match; if not, the two swap.
      const int32_t want = any == (op == opContains) ? SearchError_Success : SearchError_NoMatch;
      EXPECT_EQ(msg_MatchBody(&term, &scope, 0, static_cast<uint32_t>(lines.size()), CS_LATIN1, nullptr, nullptr),
                want);
    }
  }
}

// Lines longer than the matcher's buffer: the text after them is searched,
// a term that a piece's end cuts is found, and a header line of exactly the
// buffer's size does not end the header block.
TEST(BodyMatch, LongLinesAreSearchedWhole) {
  cvtest::TempDir dir{"longlines"};
  const std::string path = dir / "box";
  // A 512-byte buffer takes 510 characters at once, as two are held back. The newline of a header
  // line this long then arrives as a piece of its own, which looks just like the blank line that
  // ends the headers.
  const std::string x510(510, 'x');
  // In the second row the first piece ends after 510 characters, so "needle" is cut into "ne" and
  // "edle". In the third, 1530 is three full pieces and the word opens the fourth. The last row
  // has a real line end inside the word, which must not be joined. The line count is that of the
  // body's real lines, not of the pieces.
  struct Case {
    std::string headers, body;
    uint32_t lines;
    bool found;
  } cases[] = {
      {"Subject: s\n", std::string(2000, 'x') + "\nthe needle\n", 2, true},
      {"Subject: s\n", std::string(508, 'x') + "needle" + std::string(100, 'x') + "\n", 1, true},
      {"Subject: s\n", std::string(1530, 'x') + "needle\n", 1, true},
      {"Subject: " + x510.substr(9) + "\nX-A: b\n", "needle\n", 1, true},
      {"Subject: s\n", std::string(508, 'x') + "nee\ndle\n", 2, false},
  };
  for (const Case& c : cases) {
    // The trace shows only the last 20 characters, since a body can be over 2000 long.
    SCOPED_TRACE(c.body.substr(c.body.size() > 20 ? c.body.size() - 20 : 0));
    ASSERT_TRUE(cvtest::WriteFile(path, "From - Mon Jan  2 10:00:00 2006\n" + c.headers + "\n" + c.body));
    for (int op : {opContains, opDoesntContain}) {
      MSG_SearchTermValue v = Text(attribBody, "needle");
      MSG_SearchTerm term(attribBody, op, &v, true, nullptr);
      MSG_ScopeFolder folder;
      folder.path = path;
      MSG_ScopeTerm scope(nullptr, scopeMailFolder, folder);
      const int32_t want = c.found == (op == opContains) ? SearchError_Success : SearchError_NoMatch;
      EXPECT_EQ(msg_MatchBody(&term, &scope, 0, c.lines, CS_LATIN1, nullptr, nullptr), want) << op;
    }
  }
  // A header after a header line of the buffer's size is still a header.
  ASSERT_TRUE(cvtest::WriteFile(
      path, "From - Mon Jan  2 10:00:00 2006\nSubject: " + x510.substr(9) + "\nX-List: dev\n\nbody\n"));
  // The term asks for a header that stands behind the long line, so it is found only if reading
  // goes on past that line's detached newline.
  MSG_SearchTermValue v = Text(attribOtherHeader, "dev");
  MSG_SearchTerm term(attribOtherHeader, opContains, &v, true, "X-List");
  MSG_ScopeFolder folder;
  folder.path = path;
  MSG_ScopeTerm scope(nullptr, scopeMailFolder, folder);
  EXPECT_EQ(msg_MatchHeaderLines(&term, &scope, 0, 1, CS_LATIN1, nullptr, nullptr, nullptr, 0, false),
            SearchError_Success);
}

// A news server that knows the SEARCH extension gets one command over every
// group (a category with its subgroups), its answer lines become results
// as they come, and the search can be kept as a server profile.
TEST_F(LocalSearch, ANewsServerWithTheSearchExtensionTakesOneCommandOverAllGroups) {
  MSG_SearchFrame frame(&frame, &context);
  MSG_SearchTermValue v = Text(attribSubject, "net news");
  frame.AddTerm(attribSubject, opContains, &v, true, nullptr);
  MSG_ScopeFolder group;
  group.isNews = true;
  group.name = group.newsGroup = "comp.test";
  group.newsUrl = "news://127.0.0.1:119/comp.test";
  // These flags decide what the host is asked for: the first leads Start to the extension adapter,
  // the second allows the search to be kept as a profile.
  group.hostHasSearch = group.hostHasProfile = true;
  group.hostPrefix = "news://127.0.0.1:119";
  // The category starts as a copy, so both scopes share the same host and differ only in their
  // names and the category flag.
  MSG_ScopeFolder category = group;
  category.name = category.newsGroup = "alt.cat";
  category.newsUrl = "news://127.0.0.1:119/alt.cat";
  category.isCategory = true;
  ASSERT_EQ(frame.AddScope(scopeNewsgroup, group), 1);
  ASSERT_EQ(frame.AddScope(scopeNewsgroup, category), 1);
  ASSERT_EQ(frame.Start(), 1);
  // The adapter is chosen by Start, so its type can be checked only after that.
  EXPECT_NE(dynamic_cast<msg_SearchNewsEx*>(frame.ScopeAt(0)->adapter), nullptr);
  ASSERT_FALSE(gLoads.empty());
  EXPECT_EQ(gLoads.back().rfind("news://127.0.0.1:119/comp.test?search/", 0), 0u) << gLoads.back();
  // One quoted list names every scope. The category appears twice, as itself and with ".*" for its
  // subgroups.
  EXPECT_NE(gLoads.back().find("SEARCH%20HEADER%20NEWSGROUPS%20%22comp.test%2Calt.cat%2Calt.cat.*%22%20"),
            std::string::npos)
      << gLoads.back();

  // The fields are separated by tabs. The first is split at the colon into the group and article
  // key 12, and the message id loses its angle brackets.
  MSG_AddNewsSearchHit(
      &context,
      "comp.test:12\tRe: hello\tBob <bob@example.org>\tMon, 2 Jan 2006 10:00:00 +0000\t<id@x.test>\t\t100\t5");
  // A line without the expected fields is dropped, so the count below stays at one.
  MSG_AddNewsSearchHit(&context, "no overview line");
  ASSERT_EQ(frame.ResultCount(), 1);
  const MSG_ResultElement* hit = frame.ResultAt(0);
  EXPECT_STREQ(hit->Find(attribSubject)->u.string, "Re:hello");
  EXPECT_STREQ(hit->Find(attribLocation)->u.string, "comp.test");
  EXPECT_STREQ(hit->Find(attribMessageId)->u.string, "id@x.test");
  EXPECT_EQ(hit->Find(attribMessageKey)->u.number, 12u);
  EXPECT_EQ(hit->Find(attribMsgStatus)->u.number, 0x10u);

  bool available = false;
  // A missing output pointer is refused with 4, as is a missing profile name further down.
  EXPECT_EQ(MSG_SearchProfileAvailable(&frame, nullptr), 4);
  ASSERT_EQ(MSG_SearchProfileAvailable(&frame, &available), 1);
  EXPECT_TRUE(available);
  EXPECT_EQ(MSG_SaveSearchAsProfile(&frame, nullptr), 4);
  // The name is made fit for the command: letters go to lower case, and the blank and slash become
  // underscores. A bare slash would read as the separator between commands in the URL.
  ASSERT_EQ(MSG_SaveSearchAsProfile(&frame, "My Net/Search"), 1);
  EXPECT_EQ(gLoads.back().rfind(
                "news://127.0.0.1:119/dummy?profile/PROFILE%20NEW%20my_net_search%20HEADER%20NEWSGROUPS%20", 0),
            0u)
      << gLoads.back();
}
