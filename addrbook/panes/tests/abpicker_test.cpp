// Name completion over real personal address books: typed addresses,
// matches counted by address, nickname precedence and nickname-only
// books, people without an address, the cap on books searched, and
// cookies.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abcookies.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "mail/panes/msgabcalls.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

// A copy of what one callback brought. The text is copied because the cookie is gone by the time a
// test looks; without a cookie, naked is empty and both state and kind are -1.
struct Call {
  int32_t count;
  bool done;
  bool cookie;
  std::string naked;
  int32_t state;
  int32_t kind;
};
std::vector<Call> gCalls;
// The callback owns the cookie it is given, so everything is read before AB_ReleaseCookie. The
// cookie may be null, as in the early report of several matches, and is passed on to the release
// call even then.
int Record(AB_NameCompletionCookie* cookie, int32_t count, bool done, void*) {
  gCalls.push_back({count, done, cookie != nullptr, cookie ? cookie->nakedAddress : "",
                    cookie ? cookie->matchState : -1, cookie ? cookie->entryKind : -1});
  AB_ReleaseCookie(cookie);
  return 0;
}

// Gives each test an empty profile directory, the local address book and a picker pane over it.
// The preferences belong to the process, not to the fixture, so SetUp writes each one the tests
// depend on instead of relying on defaults.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    XP_SetProfileDirectory(tmp.path().c_str());
    // Dropped after the profile directory changes, so the list used below does not hold records
    // kept from an earlier test.
    LDIR_FreeServerList();
    PREF_WriteString("mail.identity.defaultdomain", "example.org");
    PREF_WriteBool("ldap_2.autoComplete.useAddressBooks", true);
    PREF_WriteBool("ldap_2.autoComplete.nicknameHasPrecedence", false);
    PREF_WriteBool("ldap_2.autoComplete.showDialogForMultipleMatches", true);
    PREF_WriteInt("ldap_2.autoComplete.numAddresBooks", 15);
    PREF_SetNotify(true);  // as after the user's file is read
    gCalls.clear();
    LDIR_ServerRec* local = nullptr;
    ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
    ASSERT_NE(local, nullptr);
    // The container comes with a reference, which TearDown gives back. The local book must exist
    // in the list first, hence the two assertions above.
    ASSERT_EQ(AB_GetContainerForServer(&context, local, &book), AB_SUCCESS);
    ASSERT_EQ(AB_CreatePickerPane(&pane, &context, nullptr, 10), AB_SUCCESS);
    // The same object as pane, seen as its class so that tests can ask Searched, LineCount,
    // MaxBooks and Flags. It is not disposed of separately.
    picker = static_cast<AB_PickerPane*>(pane);
  }
  // The pane goes first because it holds a reference to the book as well. With the extra books and
  // the local one released too, a count other than 0 means that a test or the pane kept a
  // reference. The server list goes last, after the containers made from its records.
  void TearDown() override {
    EXPECT_EQ(AB_DisposePane(pane), AB_SUCCESS);
    for (AB_ContainerInfo* b : extra) b->Release();
    book->Release();
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    LDIR_FreeServerList();
  }
  // Makes another personal book and puts its record at the end of the server list, which then
  // frees it. The default texts are freed before they are replaced. The name also gives the file
  // name, "Work" giving "Work.qa2", so names must differ within a test. The container's reference
  // is kept in extra for TearDown: callers must not release it.
  AB_ContainerInfo* NewBook(const std::string& name) {
    LDIR_ServerRec* s = LDIR_NewServer(LDIR_PERSONAL_AB);
    std::free(s->description);
    s->description = strdup(name.c_str());
    std::free(s->fileName);
    s->fileName = strdup((name + ".qa2").c_str());
    LDIR_AddServer(LDIR_ServerList(), s);
    AB_ContainerInfo* c = nullptr;
    EXPECT_EQ(AB_GetContainerForServer(&context, s, &c), AB_SUCCESS);
    extra.push_back(c);
    return c;
  }
  // Adds an entry and returns its id. Only the values given are passed: n grows with each, so a
  // null email or nickname leaves the attribute out altogether instead of storing an empty one.
  // With a name and a nickname but no email, the nickname lands in v[1] and n is 2.
  uint32_t Add(AB_ContainerInfo* into, const char* name, const char* email, const char* nick = nullptr) {
    AB_EntryValue v[3] = {};
    uint16_t n = 0;
    v[n].attrib = AB_attribDisplayName;
    v[n++].u.string = const_cast<char*>(name);
    if (email) {
      v[n].attrib = AB_attribEmailAddress;
      v[n++].u.string = const_cast<char*>(email);
    }
    if (nick) {
      v[n].attrib = AB_attribNickName;
      v[n++].u.string = const_cast<char*>(nick);
    }
    uint32_t id = 0;
    EXPECT_EQ(into->AddEntry(&context, v, n, 0, &id, false), AB_SUCCESS);
    return id;
  }
  // Empties gCalls first, so the calls a test counts belong to this run alone. With only personal
  // books the answers are in when this returns, and no timers need to be run. A failed assertion
  // leaves only this helper, so callers check gCalls before reading its last element.
  void Complete(const char* text) {
    gCalls.clear();
    ASSERT_EQ(AB_StartNameCompletion(pane, text, Record, 1, nullptr), AB_SUCCESS);
  }

  // Being a member, the directory outlives TearDown, which still closes books that have their
  // files in it.
  cvtest::TempDir tmp{"abpick"};
  ViewContextOps ops{};
  ViewContext context{};
  AB_ContainerInfo* book = nullptr;
  // Books from NewBook, one reference each, released in TearDown.
  std::vector<AB_ContainerInfo*> extra;
  MSG_Pane* pane = nullptr;
  AB_PickerPane* picker = nullptr;
};

// The entry is there to show that it is not looked up: a complete address ends at once with count
// 0 and kind 2, and no book appears in Searched.
TEST_F(Completion, AnAddressIsAnsweredAtOnceWithoutSearching) {
  Add(book, "Ann Lee", "ann@example.com");
  Complete("ann@example.com");
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].count, 0);
  EXPECT_TRUE(gCalls[0].done);
  EXPECT_EQ(gCalls[0].kind, 2);
  EXPECT_EQ(gCalls[0].naked, "ann@example.com");
  EXPECT_TRUE(picker->Searched().empty());
  EXPECT_EQ(picker->LineCount(), 1);
  EXPECT_EQ(AB_PickerLineKind(pane, 0), 3);
  EXPECT_EQ(AB_PickerLineKind(pane, 5), 3);
}

// Goes through the three outcomes a cookie's matchState tells apart: 0 for one match, 1 for
// several and 2 for none.
TEST_F(Completion, MatchesAreCountedByTheirAddress) {
  AB_ContainerInfo* work = NewBook("Work");
  Add(book, "Ann Lee", "ann@example.com");
  Add(work, "Ann L.", "ann@example.com");
  Add(book, "Annette", nullptr);  // no address: never offered
  // The spaces around the name are dropped before the search, as the text read back shows.
  Complete(" ann ");
  char* text = AB_PickerSearchText(pane);
  EXPECT_STREQ(text, "ann");
  // The search text is a copy that belongs to the caller.
  std::free(text);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].count, 1);
  EXPECT_TRUE(gCalls[0].done);
  EXPECT_EQ(gCalls[0].state, 0);
  // Both books hold the address, and the text comes from the entry in the local book, "Ann Lee",
  // not from "Ann L." in the later one.
  EXPECT_EQ(gCalls[0].naked, "Ann Lee <ann@example.com>");
  EXPECT_EQ(picker->LineCount(), 3);

  Add(book, "Anna Roe", "anna@example.com");
  Complete("ann");
  ASSERT_EQ(gCalls.size(), 2u);  // several reported early, then the end
  EXPECT_FALSE(gCalls[0].cookie);
  EXPECT_FALSE(gCalls[0].done);
  // Once the addresses differ, the count is of entries: Ann Lee, Ann L. and Anna Roe make 3,
  // although they have only two addresses between them.
  EXPECT_EQ(gCalls[1].count, 3);
  EXPECT_EQ(gCalls[1].state, 1);

  Complete("zz");
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].count, 0);
  EXPECT_EQ(gCalls[0].state, 2);
}

// Runs the same text under three settings. The preferences are changed while the pane exists, and
// the next search follows them without a new pane.
TEST_F(Completion, NicknamesWinOrAloneOpenABook) {
  Add(book, "Bob Roe", "bob@example.com", "bo");
  Add(book, "Bo Diddley", "diddley@example.com", "bod");
  Complete("bo");
  ASSERT_FALSE(gCalls.empty());
  // "bo" begins both display names and both nicknames, so without precedence both entries match.
  EXPECT_EQ(gCalls.back().count, 2);

  PREF_WriteBool("ldap_2.autoComplete.nicknameHasPrecedence", true);
  Complete("bo");
  ASSERT_FALSE(gCalls.empty());
  // Bob's nickname is exactly "bo" while the other, "bod", only begins with it, so precedence
  // leaves one match out of two.
  EXPECT_EQ(gCalls.back().count, 1);
  EXPECT_EQ(gCalls.back().naked, "Bob Roe <bob@example.com>");

  PREF_WriteBool("ldap_2.autoComplete.nicknameHasPrecedence", false);
  PREF_WriteBool("ldap_2.autoComplete.useAddressBooks", false);
  EXPECT_TRUE(picker->Flags() & AB_PickNicknameOnly);
  // This entry begins with "roe" and has an address but no nickname, so it would be found if names
  // were still searched.
  Add(book, "Roe Family", "roe@example.com");
  Complete("roe");  // "Bob Roe" matches by name, not by nickname
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls.back().count, 0);
}

// Asks for 20 books and gets 15: the preference is limited when read. The 16 new books and the
// local one make 17, enough to pass the limit.
TEST_F(Completion, AtMostFifteenBooksAreSearched) {
  PREF_WriteInt("ldap_2.autoComplete.numAddresBooks", 20);
  EXPECT_EQ(picker->MaxBooks(), 15);
  for (int i = 0; i < 16; ++i) NewBook("book" + std::to_string(i));
  Complete("carl");
  EXPECT_EQ(picker->Searched().size(), 15u);
  // The local book is searched first, so the limit cuts off books at the other end of the list.
  EXPECT_EQ(picker->Searched()[0], book);
}

TEST_F(Completion, CookiesCarryTheEntryAndCopyTheirOwnTexts) {
  const uint32_t ann = Add(book, "Ann Lee", "ann");
  AB_NameCompletionCookie* cookie = AB_CookieForEntry(pane, book, ann, "an");
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(cookie->entryKind, 1);
  EXPECT_EQ(cookie->container, book);
  EXPECT_STREQ(cookie->nakedAddress, "Ann Lee <ann@example.org>");
  AB_NameCompletionCookie* copy = AB_CopyCookie(cookie);
  // The original is released before the copy is read, so the copy must have texts of its own.
  AB_ReleaseCookie(cookie);
  EXPECT_STREQ(copy->nakedAddress, "Ann Lee <ann@example.org>");
  char* typed = AB_CookieTextIn(copy, 0, 3);
  EXPECT_STREQ(typed, "an");
  std::free(typed);
  AB_ReleaseCookie(copy);
  // Both cookies named the book as their container. A count of 2 after their release shows that
  // neither left a reference behind.
  EXPECT_EQ(book->RefCount(), 2);  // the test's and the picker's
}

TEST_F(Completion, SummariesNameWhatMatched) {
  // Makes a cookie from typed text and then sets its state by hand, so each mix of outcomes can be
  // summarised without a search.
  auto cookie = [](int32_t state, const char* typed) {
    AB_NameCompletionCookie* c = AB_CookieForAddress(typed, 0);
    c->matchState = state;
    return c;
  };
  // One state per cookie, and the summary expected for them together.
  struct Case {
    std::vector<int32_t> states;
    const char* text;
  };
  // Three cookies in different states are named one by one, those without a match first, then
  // those with several, then those that match. The four in the last case are counted instead: two
  // of state 2 and two of state 0 give "2 do not match, 2 matches found".
  const Case cases[] = {
      {{0}, "ann@x"},
      {{1}, "ann <Multiple Matches Found>"},
      {{2}, "ann@x <No match found>"},
      {{0, 0}, "ann <All addresses match>"},
      {{1, 1}, "ann <All addresses have multiple matches>"},
      {{2, 2, 2}, "ann <No matches found>"},
      {{0, 1, 2}, "ann <t2 doesn't match, t1 has multiple matches, t0 matches>"},
      {{0, 0, 2, 2}, "ann <2 do not match, 2 matches found>"},
  };
  for (const Case& c : cases) {
    std::vector<AB_NameCompletionCookie*> cookies;
    for (int32_t st : c.states) {
      // A lone cookie is typed "ann@x"; several are named after their state, so state 2 gives "t2"
      // and the expected text shows which cookie went where. The string ends with each pass, so
      // the cookies rely on their own copy.
      const std::string typed = c.states.size() == 1 ? "ann@x" : "t" + std::to_string(st);
      cookies.push_back(cookie(st, typed.c_str()));
    }
    cookies.push_back(nullptr);  // skipped
    // The count passed includes the null at the end, so a list of one state is summarised with a
    // count of 2 and still reads as a single address.
    AB_CookieSummary* s = AB_SummarizeCookies(cookies.data(), static_cast<int32_t>(cookies.size()),
                                              c.states.size() == 1 && c.states[0] != 1 ? "" : "ann", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->text, c.text);
    AB_ReleaseCookieSummary(s);
    // Summarising does not take the cookies over; they are released here, after the summary. The
    // null one goes through the same call.
    for (AB_NameCompletionCookie* k : cookies) AB_ReleaseCookie(k);
  }
  // No cookies give no summary, not an empty one.
  EXPECT_EQ(AB_SummarizeCookies(nullptr, 0, "x", 0), nullptr);
}

TEST_F(Completion, AMailtoAddsItsFirstRecipientAndEveryCopy) {
  ASSERT_EQ(
      AB_AddMailtoRecipients(pane, nullptr, "Given",
                             "mailto:?to=a%40x.org%2C%20Bee%20%3Cb%40x.org%3E&cc=C%20%3Cc%40x.org%3E%2C%20d%40x.org&"
                             "subject=hi"),
      AB_SUCCESS);
  EXPECT_EQ(book->GetNumEntries(), 3u);
  const AB_AttribID email = AB_attribEmailAddress;
  for (const char* who : {"a@x.org", "c@x.org", "d@x.org"}) {
    uint32_t* ids = nullptr;
    uint32_t n = 0;
    // Searches by the email attribute alone, so a hit on a name cannot stand in for the address.
    // The ids are the caller's to free, on each pass.
    ASSERT_EQ(book->SearchLocal(&email, 1, who, 0, &ids, &n), AB_SUCCESS);
    EXPECT_EQ(n, 1u) << who;
    std::free(ids);
  }
  // Here the address stands outside a "to=" field: the call succeeds yet adds nothing, so
  // AB_SUCCESS alone does not mean that an entry was made.
  EXPECT_EQ(AB_AddMailtoRecipients(pane, nullptr, "Given", "mailto:b@x.org"), AB_SUCCESS);
  EXPECT_EQ(book->GetNumEntries(), 3u);
}

// Adding a message's sender who is already in the book leaves the card
// (phone, notes, nickname) as it is: it was replaced by one holding only the
// name and address. A new sender is added, and nothing asks either time.
int AskNothing(ViewContext*, const char* text) {
  // Records a failure without stopping the test, so the call that asked still gets an answer and
  // the cleanup at the test's end still runs.
  ADD_FAILURE() << "asked: " << text;
  return 0;
}

TEST_F(Completion, AddingAKnownSenderKeepsTheCard) {
  ops.askConfirm = AskNothing;
  context.ops = &ops;
  // Fills the table that MSG_AddressBook() returns, which the whole process shares. The reset at
  // the end keeps it from reaching later tests.
  AB_InstallPaneAddressCalls();
  const uint32_t ann = Add(book, "Ann Lee", "ann@example.com", "annie");
  AB_EntryValue phone{};
  phone.attrib = AB_attribWorkPhone;
  phone.u.string = const_cast<char*>("555 0100");
  ASSERT_EQ(book->SetEntryAttributes(&context, ann, &phone, 1), AB_SUCCESS);
  // Reads one text of the card afresh from the book. A failed read, a missing value and a null
  // string all come back as "", so a lost phone number shows up as a mismatch.
  auto text = [&](AB_AttribID a) {
    AB_EntryValue* v = nullptr;
    std::string s = book->ReadEntryAttribute(0, ann, a, &v, false) == AB_SUCCESS && v && v->u.string ? v->u.string : "";
    if (v) AB_ReleaseEntryValues(v, 1);
    return s;
  };
  // The message list adds by name and address, the message window by its
  // reply address.
  const std::function<int(const char*, const char*)> ways[] = {
      [&](const char* name, const char* address) {
        return MSG_AddressBook().addSender(pane, nullptr, name, address, true);
      },
      [&](const char* name, const char* address) {
        // The address goes into a "to=" field because one placed directly after "mailto:" adds
        // nothing.
        const std::string url = std::string("mailto:?to=") + address;
        return MSG_AddressBook().addMailtoRecipients(pane, nullptr, name, url.c_str());
      },
  };
  const char* const newcomers[] = {"bob@example.com", "cy@example.com"};
  // Both ways work on the same book, so the expected counts move with i: 1 then 2 for the first
  // way, 2 then 3 for the second.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The address differs from the stored one in case only and must still be found as the same
    // sender.
    EXPECT_EQ(ways[i]("Ann Lee", "ANN@example.com"), 0);
    EXPECT_EQ(book->GetNumEntries(), 1 + i);
    EXPECT_EQ(text(AB_attribWorkPhone), "555 0100");
    EXPECT_EQ(text(AB_attribNickName), "annie");
    EXPECT_EQ(ways[i]("New Comer", newcomers[i]), 0);
    EXPECT_EQ(book->GetNumEntries(), 2 + i);
  }
  MSG_ResetAddressBookCalls();
}

TEST_F(Completion, BookListsAreInServerListOrderAndReferenced) {
  AB_ContainerInfo* work = NewBook("Holidays");
  // Taken before the list is made, so the checks compare against the references the book already
  // had, whatever their number.
  const int32_t held = work->RefCount();
  XPObjectList* books = AB_GetPersonalAddressBooks(&context);
  ASSERT_EQ(XP_ListLength(books), LDIR_CountServersOfKinds(LDIR_ServerList(), 0x10));
  // XP_ListNth counts from 1 here: item 1 is the local book, and the one just added is last.
  EXPECT_EQ(XP_ListNth(books, 1), book);
  EXPECT_EQ(XP_ListLast(books), work);
  EXPECT_EQ(work->RefCount(), held + 1);  // the list's own
  AB_ReleaseContainerList(books);
  EXPECT_EQ(work->RefCount(), held);
  AB_ContainerInfo* first = AB_FirstPersonalAddressBook(&context);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, book);
  // The single book comes with a reference too; kept, it would make the count of open containers
  // in TearDown differ from 0.
  first->Release();
}

// What one picker column should report. A null label means no heading, and EXPECT_STREQ takes two
// null pointers as equal, so column 0 needs no case of its own.
struct ColumnCase {
  int32_t column;
  AB_AttribID attrib;
  const char* label;
  uint8_t sortable;
};

TEST_F(Completion, PickerColumnsAreDescribed) {
  // clang-format off
  const ColumnCase cases[] = {
      {0, AB_attribEntryType, nullptr, 0},    {1, AB_attribDisplayName, "Name", 1},
      {2, AB_attribEmailAddress, "Email", 1}, {3, AB_attribCompanyName, "Organization", 1},
      {4, AB_attribWorkPhone, "Phone Number", 0}, {5, AB_attribLocality, "City", 1},
      {6, AB_attribNickName, "Nickname", 1},
  };
  // clang-format on
  for (const ColumnCase& c : cases) {
    AB_ColumnInfo* info = AB_PickerColumnInfo(pane, c.column);
    ASSERT_NE(info, nullptr) << c.column;
    EXPECT_EQ(info->attribID, c.attrib);
    EXPECT_STREQ(info->displayString, c.label);
    EXPECT_EQ(info->sortable, c.sortable);
    AB_ReleaseColumnInfo(info);
  }
  // The columns run from 0 to 6, so 7 and -1 are the nearest numbers outside on either side.
  EXPECT_EQ(AB_PickerColumnInfo(pane, 7), nullptr);
  EXPECT_EQ(AB_PickerColumnInfo(pane, -1), nullptr);
}

// An entry-list pane is an MSG_Pane as well, so the compiler accepts it; the picker calls have to
// check the kind themselves. Each refuses in its own way: an error code, a null text, or the kind
// that also stands for a line without a match.
TEST_F(Completion, WrongKindsOfHandleAreRefused) {
  MSG_Pane* list = nullptr;
  ASSERT_EQ(AB_CreateEntryListPane(&list, &context, nullptr), AB_SUCCESS);
  EXPECT_EQ(AB_StartNameCompletion(list, "ann", Record, 1, nullptr), AB_INVALID_PANE);
  EXPECT_EQ(AB_PickerSearchText(list), nullptr);
  EXPECT_EQ(AB_PickerLineKind(list, 0), 3);
  // A refused start does not reach the callback, so a caller must act on the return value and not
  // wait for an end.
  EXPECT_TRUE(gCalls.empty());
  AB_DisposePane(list);
}

}  // namespace
