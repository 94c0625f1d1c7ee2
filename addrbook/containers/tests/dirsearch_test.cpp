// Directory searches of a directory container against slapd with the sort
// and virtual-list-view overlay: type-down browsing in a window of three
// pages around the typed name, both sort directions, scrolling past the
// window, ordinary searches into the result database, completion into a
// results container, and the filters the terms become.
#include <gtest/gtest.h>
#include "addrbook/containers/tests/fe_timers.h"
#include "ldap/tests/scripted_server.h"
#include "tests/support/slapd_fixture.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "addrbook/containers/abdirsearch.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

extern std::vector<std::pair<int32_t, uintptr_t>> gPaneNotices;

// Alerts of the front end, recorded (the other tests of this binary read them too).
std::vector<std::string> gAlerts;
// A null text is kept as an empty one, since a std::string must not be built from a null pointer.
static void SlotShowAlert(ViewContext*, const char* text) { gAlerts.push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});

namespace {

// The directory holds this many numbered people plus two named ones, Jensen and Zorn, so a full
// list has 82 lines.
constexpr int kNumbered = 80;
const AB_AttribID kSurname = AB_attribFamilyName;

struct Seen {
  int32_t code;
  uint32_t first;
  int32_t count;
};

// Records what a container tells its listeners. Searches are counted by their start and end
// notices, so a test can wait until the two counts agree; ids are kept for added entries alone.
class Watcher : public AB_ContainerListener {
 public:
  void EntriesChangedByIndex(AB_ContainerInfo*, int32_t code, uint32_t first, int32_t count, MSG_Pane*) override {
    entries.push_back({code, first, count});
  }
  void EntriesChangedById(AB_ContainerInfo*, int32_t code, uint32_t id, MSG_Pane*) override {
    if (code == AB_NoticeAdded) added.push_back(id);
  }
  void ContainerAttribChanged(AB_ContainerInfo*, int32_t code, MSG_Pane*) override {
    if (code == AB_NoticeSearchStarted) ++started;
    if (code == AB_NoticeSearchEnded) ++ended;
  }
  std::vector<Seen> entries;
  std::vector<uint32_t> added;
  int started = 0, ended = 0;
};

// Fresh preferences, online, with the profile in the directory.
void StartOnline(const cvtest::TempDir& profile) {
  // A failed assertion here leaves this helper but not the SetUp that called it.
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_SetNotify(true);
  PREF_WriteBool("network.online", true);
  XP_SetProfileDirectory(profile.path().c_str());
}

// One attribute of the entry at a line of a directory's list.
std::string Text(AB_LDAPContainerInfo* l, uint32_t index, AB_AttribID attrib, AB_Status* st = nullptr) {
  AB_EntryValue* v = nullptr;
  uint16_t n = 1;
  const AB_Status got = l->GetEntryAttributesForIndex(0, index, &attrib, &v, &n, false);
  if (st) *st = got;
  std::string out = got == AB_SUCCESS && n == 1 && v[0].u.string ? v[0].u.string : "";
  // The values belong to the caller after a successful read, and the text was copied out above, so
  // they can go now.
  if (got == AB_SUCCESS) AB_ReleaseEntryValues(v, n);
  return out;
}

// Runs a directory container against one slapd shared by the whole suite, with a fresh server
// record and container for each test. Derived fixtures hide SetUpTestSuite to start a differently
// configured server, and inherit the function that stops it. That works because gtest finishes one
// suite before it sets up the next, so the static pointer holds one server at a time.
class DirectorySearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(kNumbered);
    cfg.sort_and_vlv = true;
    if (!server_->Start(cfg)) {
      // The reason is kept as text because the server object is deleted here; SetUp then fails
      // each test with it.
      error_ = server_->error();
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // This leaves SetUp with record still null. gtest then skips the test body but still runs
    // TearDown, and a derived SetUp goes on after its call to this one, so it has to check record
    // before using it.
    if (!server_) GTEST_FAIL() << error_;
    StartOnline(tmp);
    // With last names first, the display name sorts by surname; this is why the tests expect "sn"
    // in the sort part of a view request.
    PREF_WriteBool("mail.addr_book.lastnamefirst", true);
    record = LDIR_NewServer(LDIR_DIRECTORY);
    // The record owns its strings as malloc memory, so the defaults are freed before strdup copies
    // take their place.
    std::free(record->fileName);
    std::free(record->serverName);
    std::free(record->description);
    std::free(record->searchBase);
    record->fileName = strdup("people.qa2");
    record->serverName = strdup("127.0.0.1");
    record->description = strdup("People");
    record->searchBase = strdup("ou=People,dc=example,dc=com");
    record->port = server_->port();
    gPaneNotices.clear();
  }
  // The order matters: the watcher leaves the container before the container is released, and the
  // record goes last because the container was made from it.
  void TearDown() override {
    if (dir) {
      dir->RemoveListener(&watcher);
      dir->Release();
    }
    // A container still open here means that a reference taken during the test was not given back.
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    LDIR_ReleaseServer(record);
    PREF_WriteBool("mail.addr_book.lastnamefirst", false);
  }
  // Returns a borrowed pointer. GetLDAPContainer hands out a reference of its own, which is
  // dropped at once; the one held in dir keeps the container alive until TearDown, so callers must
  // not release the result.
  AB_LDAPContainerInfo* Open() {
    AB_ContainerInfo* c = nullptr;
    EXPECT_EQ(AB_GetContainerForServer(nullptr, record, &c), AB_SUCCESS);
    dir = c;
    c->AddListener(&watcher);
    AB_LDAPContainerInfo* l = c->GetLDAPContainer();
    l->Release();
    return l;
  }
  bool WaitDone() {
    // The start notice is sent from within TypeDownList, so after a second call started is already
    // ahead of ended and the wait is for the new search. The check for started above zero keeps
    // the wait from succeeding before any search has begun.
    return abtest::RunTimersUntil([&] { return watcher.ended >= watcher.started && watcher.started > 0; });
  }
  static ldtest::Slapd* server_;
  static std::string error_;
  cvtest::TempDir tmp{"abdirsearch"};
  LDIR_ServerRec* record = nullptr;
  AB_ContainerInfo* dir = nullptr;
  Watcher watcher;
};
ldtest::Slapd* DirectorySearch::server_ = nullptr;
std::string DirectorySearch::error_;

// With a page of 20 the window is 60 lines: 20 before the name, the name itself and 39 after it.
// The request is checked before any timer runs, the answer after the search has ended.
TEST_F(DirectorySearch, TypeDownBrowsesAWindowOfThreePagesAroundTheName) {
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(20);
  ASSERT_EQ(l->WindowSize(), 60u);
  ASSERT_EQ(l->TypeDownList(nullptr, "P4"), AB_SUCCESS);
  ASSERT_NE(l->Frame(), nullptr);
  const AB_VLVRequest* asked = l->Frame()->Request();
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->beforeCount, 20u);
  EXPECT_EQ(asked->afterCount, 39u);
  EXPECT_STREQ(asked->assertion, "P4");
  EXPECT_STREQ(asked->searchSpec, "(sn=*):sn");  // names sort last-name-first
  ASSERT_TRUE(WaitDone());
  ASSERT_EQ(watcher.ended, 1);

  // The root entry was read on the way: version 3 and the view.
  EXPECT_TRUE(LDIR_TestServerFlag(record, LDIR_FLAG_ROOT_READ | LDIR_FLAG_LDAPV3 | LDIR_FLAG_VLV_SUPPORTED));
  ASSERT_TRUE(l->VirtualListMode());
  EXPECT_EQ(l->GetNumEntries(), static_cast<uint32_t>(kNumbered + 2));
  // Positions in a view request count from 1 and lines of the list from 0. The position is read
  // after the search has ended, when it tells where the typed name was found.
  const uint32_t target = l->Frame()->Request()->targetOffset - 1;
  EXPECT_EQ(Text(l, target, kSurname), "P4");
  EXPECT_LE(static_cast<uint32_t>(l->FirstCached()), target);
  EXPECT_GE(static_cast<uint32_t>(l->LastCached()), target);
  // Both ends are cached lines, hence the added one: the window is completely filled.
  EXPECT_EQ(l->LastCached() - l->FirstCached() + 1, 60);
  // Neighbours are compared ignoring case, as the server orders surnames; the loop stops one short
  // because each step also reads the next line.
  for (int32_t i = l->FirstCached(); i < l->LastCached(); ++i)
    EXPECT_LE(strcasecmp(Text(l, i, kSurname).c_str(), Text(l, i + 1, kSurname).c_str()), 0) << i;

  // Ids carry the index; the pane was told where the name is.
  EXPECT_EQ(l->EntryIDForIndex(0, AB_EntryKindList), 0x80000001u);
  EXPECT_EQ(l->EntryIDForIndex(0, AB_EntryKindOther), 0xC0000001u);
  EXPECT_EQ(l->GetIndexForEntryID(0x80000001u), 0u);
  EXPECT_EQ(l->GetIndexForEntryID(0xC0000001u), 0u);
  // Other notices may come before or after it, so the position notice is looked for anywhere in
  // the record.
  bool positioned = false;
  for (const Seen& s : watcher.entries) positioned = positioned || (s.code == AB_NoticePosition && s.first == target);
  EXPECT_TRUE(positioned);
}

// The direction is part of the request: sorting by display name, descending, turns ":sn" into
// ":-sn". The new order must come from the server, since the client holds just a window of the
// list and could not sort the rest.
TEST_F(DirectorySearch, DescendingBySurnameAsksTheServerForTheReverseOrder) {
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(20);
  ASSERT_EQ(l->TypeDownList(nullptr, "P5"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(l->VirtualListMode());
  ASSERT_EQ(l->SortBy(AB_attribDisplayName, false), AB_SUCCESS);
  ASSERT_EQ(l->TypeDownList(nullptr, "P5"), AB_SUCCESS);
  EXPECT_STREQ(l->Frame()->Request()->searchSpec, "(sn=*):-sn");
  ASSERT_TRUE(WaitDone());
  // Two type-downs, two ended searches: changing the sort order does not add one of its own.
  ASSERT_EQ(watcher.ended, 2);
  const uint32_t target = l->Frame()->Request()->targetOffset - 1;
  EXPECT_EQ(Text(l, target, kSurname), "P5");
  for (int32_t i = l->FirstCached(); i < l->LastCached(); ++i)
    EXPECT_GE(strcasecmp(Text(l, i, kSurname).c_str(), Text(l, i + 1, kSurname).c_str()), 0) << i;
}

// Covers the two ways a read outside the window is fetched. A distant line is asked for by its
// position, a line next to the window by the name at the window's edge. Either way the first read
// reports that the value is not there yet, and a read after the search succeeds.
TEST_F(DirectorySearch, ReadingPastTheWindowFetchesAroundTheLine) {
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(10);
  ASSERT_EQ(l->TypeDownList(nullptr, "Jensen"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(l->VirtualListMode());
  // The first name in order: nothing before it, the rest of the window
  // after.
  EXPECT_EQ(l->FirstCached(), 0);
  EXPECT_EQ(l->LastCached(), 19);
  const uint32_t far = l->GetNumEntries() - 1;
  ASSERT_GT(far, static_cast<uint32_t>(l->LastCached()) + 10);

  AB_Status st = AB_SUCCESS;
  Text(l, far, kSurname, &st);
  EXPECT_EQ(st, AB_NOT_YET_AVAILABLE);
  EXPECT_EQ(l->Frame()->Request()->targetOffset, far + 1);
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(Text(l, far, kSurname, &st), "Zorn");  // the last in order
  EXPECT_EQ(st, AB_SUCCESS);

  // A line next to the window moves it from its edge, keyed by the edge's
  // name; the window then holds the line.
  const uint32_t before = static_cast<uint32_t>(l->FirstCached()) - 1;
  // The edge's name has to be read first, because the next read changes the request and its answer
  // replaces the window.
  const std::string edge = Text(l, before + 1, kSurname);
  Text(l, before, kSurname, &st);
  EXPECT_EQ(st, AB_NOT_YET_AVAILABLE);
  EXPECT_EQ(l->Frame()->Request()->assertion, edge);
  ASSERT_TRUE(WaitDone());
  EXPECT_FALSE(Text(l, before, kSurname, &st).empty());
  EXPECT_EQ(st, AB_SUCCESS);
  // The edge entry is still at the same line after the window has moved, so lines stay stable
  // across fetches.
  EXPECT_EQ(Text(l, before + 1, kSurname), edge);
}

// Three pages of 40 would be 120 lines, but the request stays at 99: 33 before, the name, and 65
// after. As with smaller pages, a third of the window comes before the name.
TEST_F(DirectorySearch, APageOfFortyAsksThirtyThreeBeforeAndSixtyFiveAfter) {
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(40);
  ASSERT_EQ(l->TypeDownList(nullptr, "P3"), AB_SUCCESS);
  EXPECT_EQ(l->Frame()->Request()->beforeCount, 33u);
  EXPECT_EQ(l->Frame()->Request()->afterCount, 65u);
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(Text(l, l->Frame()->Request()->targetOffset - 1, kSurname), "P3");
}

// With the root entry marked as read and no view flag set, type-down goes straight to a search for
// names containing the typed text. The entries land in a result database, where they are read by
// entry id and not by window line.
TEST_F(DirectorySearch, AnOrdinarySearchFillsTheResultDatabase) {
  LDIR_SetServerFlag(record, LDIR_FLAG_ROOT_READ | LDIR_FLAG_LDAPV3);  // read, and no view
  AB_LDAPContainerInfo* l = Open();
  ASSERT_EQ(l->TypeDownList(nullptr, "Jensen"), AB_SUCCESS);
  EXPECT_EQ(l->Frame()->Filter(), "(cn=*Jensen*)");
  ASSERT_TRUE(WaitDone());
  EXPECT_FALSE(l->VirtualListMode());
  ASSERT_EQ(l->GetNumEntries(), 1u);
  AB_EntryValue* v = nullptr;
  // Each successful read hands over a new value, which is released before v is used again.
  ASSERT_EQ(l->ReadEntryAttribute(0, l->GetEntryIDForIndex(0), AB_attribEmailAddress, &v, false), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "babs@example.com");
  AB_ReleaseEntryValues(v, 1);
  ASSERT_EQ(l->ReadEntryAttribute(0, l->GetEntryIDForIndex(0), AB_attribDistName, &v, false), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "cn=Babs Jensen,ou=People,dc=example,dc=com");
  AB_ReleaseEntryValues(v, 1);

  // A new search replaces the results.
  ASSERT_EQ(l->TypeDownList(nullptr, "Zorn"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  // One entry, not two: the Jensen found before is gone, and the line now belongs to Zorn.
  ASSERT_EQ(l->GetNumEntries(), 1u);
  ASSERT_EQ(l->ReadEntryAttribute(0, l->GetEntryIDForIndex(0), AB_attribFamilyName, &v, false), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "Zorn");
  AB_ReleaseEntryValues(v, 1);
}

// Completion matches the start of the name, the mail address or the surname, and puts what it
// finds into a container separate from the directory's own list.
TEST_F(DirectorySearch, CompletionResultsArriveInTheirOwnContainer) {
  AB_LDAPContainerInfo* l = Open();
  AB_LDAPResultsContainerInfo* results = l->NewResultsContainer(nullptr);
  Watcher seen;
  // The results container has its own listeners, so a second watcher is needed; it is a local
  // object and must be removed before the test returns.
  results->AddListener(&seen);
  ASSERT_EQ(results->SearchForCompletion(nullptr, "Kur", 0), AB_SUCCESS);
  EXPECT_EQ(results->Frame()->Filter(), "(|(cn=Kur*)(mail=Kur*)(sn=Kur*))");
  ASSERT_TRUE(abtest::RunTimersUntil([&] { return seen.ended == 1; }));
  // Ids in the result database start at 1, and this id is the one passed to GetFullAddress below.
  ASSERT_EQ(seen.added, std::vector<uint32_t>{1});
  EXPECT_EQ(results->GetNumEntries(), 1u);
  EXPECT_EQ(l->GetNumEntries(), 0u);  // the directory's own results stay
  char* address = results->GetFullAddress(1);
  EXPECT_STREQ(address, "Kurt Zorn <kurt@example.com>");
  std::free(address);
  results->RemoveListener(&seen);
  results->Release();
}

// No timer runs between start and stop, so the search is stopped before it can finish by itself.
// The end notice comes from within StopSearch, and a second call adds none.
TEST_F(DirectorySearch, StoppingARunningSearchEndsItOnce) {
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(20);
  ASSERT_EQ(l->TypeDownList(nullptr, "P1"), AB_SUCCESS);
  EXPECT_EQ(watcher.started, 1);
  EXPECT_EQ(l->StopSearch(), AB_SUCCESS);
  EXPECT_EQ(watcher.ended, 1);
  EXPECT_EQ(l->StopSearch(), AB_SUCCESS);  // nothing runs: nothing said
  EXPECT_EQ(watcher.ended, 1);
  // A timer left behind would call into a search that has already been stopped.
  EXPECT_EQ(abtest::PendingTimers(), 0);
}

std::vector<std::string> gTexts;
// The context's table takes plain function pointers, which cannot capture anything, so the texts
// go into a global list.
void KeepText(ViewContext*, const char* text) { gTexts.push_back(text ? text : ""); }

// Checks the texts of a search that finds nothing and of one that runs into the hit limit. The
// context must be given when the container is made, so the test opens it by itself instead of
// calling Open.
TEST_F(DirectorySearch, ProgressTextsTellWhatTheSearchDoes) {
  LDIR_SetServerFlag(record, LDIR_FLAG_ROOT_READ | LDIR_FLAG_LDAPV3);
  // All 80 numbered people match "Person", so a limit of 3 is sure to be reached.
  record->maxHits = 3;
  ViewContextOps ops{};
  ops.showProgressText = KeepText;
  ViewContext context{};
  context.ops = &ops;
  gTexts.clear();
  AB_ContainerInfo* c = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, record, &c), AB_SUCCESS);
  dir = c;
  c->AddListener(&watcher);
  AB_LDAPContainerInfo* l = c->GetLDAPContainer();
  l->Release();
  ASSERT_EQ(l->TypeDownList(nullptr, "Nobody"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(gTexts, (std::vector<std::string>{"Connect: Contacting host: 127.0.0.1...", "Searching People...",
                                              "No matches found"}));
  gTexts.clear();
  ASSERT_EQ(l->TypeDownList(nullptr, "Person"), AB_SUCCESS);
  ASSERT_TRUE(abtest::RunTimersUntil([&] { return watcher.ended == 2; }));
  ASSERT_FALSE(gTexts.empty());
  // The limit's message has to be the last text; those before it are not compared.
  EXPECT_EQ(gTexts.back(), "Too many entries found.  Please enter more search criteria.");
  EXPECT_EQ(l->GetNumEntries(), 3u);  // what came before the limit stays
}

// A server without the view: the browse learns it from the root entry and
// becomes an ordinary search for the typed name.
class DirectoryWithoutView : public DirectorySearch {
 protected:
  // The sort and list-view overlay is left out, so the root entry does not offer the view.
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(5);
    if (!server_->Start(cfg)) {
      error_ = server_->error();
      delete server_;
      server_ = nullptr;
    }
  }
};

// The record starts without flags, so the browse first reads the root entry. It finds no view
// there and goes on as an ordinary search; the caller sees one start and one result, without
// having to type again.
TEST_F(DirectoryWithoutView, ABrowseFallsBackToASearchForTheName) {
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(20);
  ASSERT_EQ(l->TypeDownList(nullptr, "Jensen"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  EXPECT_TRUE(LDIR_TestServerFlag(record, LDIR_FLAG_ROOT_READ));
  EXPECT_FALSE(LDIR_TestServerFlag(record, LDIR_FLAG_VLV_SUPPORTED));
  EXPECT_FALSE(l->VirtualListMode());
  ASSERT_EQ(l->GetNumEntries(), 1u);
  AB_EntryValue* v = nullptr;
  ASSERT_EQ(l->ReadEntryAttribute(0, l->GetEntryIDForIndex(0), AB_attribFamilyName, &v, false), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "Jensen");
  AB_ReleaseEntryValues(v, 1);
  // From now on type-down searches at once.
  EXPECT_FALSE(l->ServerSupportsVLV());
}

// A directory that wants a login: the user's entry is looked up by the
// typed address and bound with the typed password, which is kept obscured.
class DirectoryLogin : public DirectorySearch {
 protected:
  // Adds an entry with a password to the usual people. Its mail address is what the user types,
  // and its DN is what the login has to find.
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(2) +
               "dn: cn=Binder,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Binder\nsn: Binder\n"
               "mail: binder@example.com\nuserPassword: secret\n\n";
    if (!server_->Start(cfg)) {
      error_ = server_->error();
      delete server_;
      server_ = nullptr;
    }
  }
  // Marking the root entry as read leaves the login as the first thing that can go wrong, and
  // enableAuth makes a search ask for it.
  void SetUp() override {
    DirectorySearch::SetUp();
    LDIR_SetServerFlag(record, LDIR_FLAG_ROOT_READ | LDIR_FLAG_LDAPV3);
    record->enableAuth = 1;
    ops.askUserAndPassword = AskUser;
    ops.askPassword = AskPassword;
    context.ops = &ops;
    gAlerts.clear();
    gPrompts.clear();
  }
  // Same borrowed pointer as from Open, but the container gets the context, through which the
  // prompts are asked.
  AB_LDAPContainerInfo* OpenWithContext() {
    AB_ContainerInfo* c = nullptr;
    EXPECT_EQ(AB_GetContainerForServer(&context, record, &c), AB_SUCCESS);
    dir = c;
    c->AddListener(&watcher);
    AB_LDAPContainerInfo* l = c->GetLDAPContainer();
    l->Release();
    return l;
  }
  // A null gTyped plays the user who cancels: the function returns 0 and leaves both results
  // untouched. Otherwise the strings are heap copies which the caller takes over.
  static int AskUser(ViewContext*, const char* prompt, char** user, char** password) {
    gPrompts.push_back(prompt);
    if (!gTyped) return 0;
    *user = strdup("binder@example.com");
    *password = strdup(gTyped);
    return 1;
  }
  static char* AskPassword(ViewContext*, const char* prompt) {
    gPrompts.push_back(prompt);
    return gTyped ? strdup(gTyped) : nullptr;
  }
  static std::vector<std::string> gPrompts;
  // SetUp does not reset this, so its value carries over from test to test; a test that may be
  // prompted has to set it first.
  static const char* gTyped;
  // The table and the context are members, not locals, so that they are still there when TearDown
  // releases the container that was given them.
  ViewContextOps ops{};
  ViewContext context{};
};
std::vector<std::string> DirectoryLogin::gPrompts;
const char* DirectoryLogin::gTyped = nullptr;

// The first search asks once, finds the DN for the typed address and binds with it. DN and
// password then stay in the record, so the second search needs no prompt.
TEST_F(DirectoryLogin, TheUsersEntryIsFoundByAddressAndBoundWithThePassword) {
  gTyped = "secret";
  AB_LDAPContainerInfo* l = OpenWithContext();
  ASSERT_EQ(l->TypeDownList(nullptr, "Jensen"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  // The first alert is printed only when the check fails, which is when the list has one; the
  // index is not evaluated otherwise.
  EXPECT_TRUE(gAlerts.empty()) << gAlerts[0];
  // The prompt names the login attribute as the record labels it, so the expected text is built
  // from the same label.
  const char* label = LDIR_AttributeLabel(record, LDIR_ATTR_AUTH);
  EXPECT_EQ(gPrompts,
            std::vector<std::string>{std::string("Please enter your ") + label + " and password for access to People"});
  EXPECT_EQ(l->GetNumEntries(), 1u);
  EXPECT_STREQ(record->bindDN, "cn=Binder,ou=People,dc=example,dc=com");
  ASSERT_NE(record->password, nullptr);
  // The record must not hold the password as typed; revealing it has to give the typed text back.
  EXPECT_STRNE(record->password, "secret");
  char* revealed = SUI_RevealString(record->password);
  EXPECT_STREQ(revealed, "secret");
  std::free(revealed);

  // The next search binds with what was kept, asking nothing.
  ASSERT_EQ(l->TypeDownList(nullptr, "Zorn"), AB_SUCCESS);
  ASSERT_TRUE(abtest::RunTimersUntil([&] { return watcher.ended == 2; }));
  EXPECT_EQ(gPrompts.size(), 1u);
  EXPECT_EQ(l->GetNumEntries(), 1u);
}

// A refused login still counts as a search that started and ended, with one alert. A cancelled
// prompt comes earlier: TypeDownList itself fails, no start is told and no timer is left.
TEST_F(DirectoryLogin, AWrongPasswordIsToldAndACancelSendsNothing) {
  gTyped = "wrong";
  AB_LDAPContainerInfo* l = OpenWithContext();
  ASSERT_EQ(l->TypeDownList(nullptr, "Jensen"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0].rfind("Failed to bind to 'People' due to LDAP error '", 0), 0u) << gAlerts[0];
  // 0x31 is 49, the LDAP result code for invalid credentials.
  EXPECT_NE(gAlerts[0].find("(0x31)"), std::string::npos) << gAlerts[0];
  EXPECT_EQ(record->bindDN, nullptr);  // nothing kept from a failed login

  gTyped = nullptr;
  EXPECT_EQ(l->TypeDownList(nullptr, "Jensen"), AB_FAILURE);
  EXPECT_EQ(watcher.started, 1);
  EXPECT_EQ(abtest::PendingTimers(), 0);
}

// A server that keeps its view definitions in a configuration tree: the
// first browse reads them into the record, and later browses ask for the
// stored searches.
constexpr const char* kViewSchema =
    "attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'vlvBase' EQUALITY caseIgnoreMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'vlvFilter' EQUALITY caseIgnoreMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "attributetype ( 1.3.6.1.4.1.55555.1.3 NAME 'vlvSort' EQUALITY caseIgnoreMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "attributetype ( 1.3.6.1.4.1.55555.1.4 NAME 'vlvEnabled' EQUALITY caseIgnoreMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'vlvSearch' SUP top STRUCTURAL MUST cn "
    "MAY ( vlvBase $ vlvFilter ) )\n"
    "objectclass ( 1.3.6.1.4.1.55555.2.2 NAME 'vlvIndex' SUP top STRUCTURAL MUST cn "
    "MAY ( vlvSort $ vlvEnabled ) )\n";

// Builds the people below "cn=ldbm" instead of the usual suffix, plus a configuration tree. Each
// search entry there gives a base and a filter, and the index entries under it give the sort
// orders. Some are deliberately unusable: switched off, for another base or without a filter.
std::string ViewTreeLdif() {
  std::string l = ldtest::PeopleLdif(30);
  // Replaces every mention of the suffix, 17 characters long. The loop ends because the new text
  // does not contain the old one.
  for (size_t at; (at = l.find("dc=example,dc=com")) != std::string::npos;) l.replace(at, 17, "cn=ldbm");
  const std::string top = "dn: cn=ldbm\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n";
  // The top entry is now named by cn, so it needs a class that has cn. The text is matched after
  // the suffix was replaced; if the fixture's first entry changes, find returns npos and replace
  // throws.
  l.replace(l.find(top), top.size(), "dn: cn=ldbm\nobjectClass: applicationProcess\ncn: ldbm\n");
  // The name appears twice: escaped in the DN and plain in cn. Pass rdn when the two differ, as
  // for a name with a comma.
  auto search = [](const char* name, const char* base, const char* filter, const char* rdn = nullptr) {
    return std::string("dn: cn=") + (rdn ? rdn : name) + ",cn=config,cn=ldbm\nobjectClass: vlvSearch\ncn: " + name +
           "\nvlvBase: " + base + "\nvlvFilter: " + filter + "\n\n";
  };
  // The second argument becomes part of the DN, so it must be the parent's name in its escaped
  // form.
  auto index = [](const char* name, const char* search, const char* sort, const char* enabled) {
    return std::string("dn: cn=") + name + ",cn=" + search + ",cn=config,cn=ldbm\nobjectClass: vlvIndex\ncn: " + name +
           "\nvlvSort: " + sort + "\nvlvEnabled: " + enabled + "\n\n";
  };
  // Parents have to come before their children in the LDIF, so this entry precedes the definitions
  // and each search precedes its indexes.
  l += "dn: cn=config,cn=ldbm\nobjectClass: applicationProcess\ncn: config\n\n";
  // Bases are compared ignoring case and the spaces around "," and "=".
  l += search("People by name", "ou=People , cn = ldbm", "(objectclass=inetOrgPerson)");
  l += index("by surname", "People by name", "sn", "1");
  l += index("by surname down", "People by name", "-sn", "1");
  l += index("by given name", "People by name", "givenname", "0");                  // switched off
  l += search("Mail, sorted", "OU=people,CN=LDBM", "(mail=*)", "Mail\\2C sorted");  // a "," in its name
  l += index("by mail", "Mail\\2C sorted", "mail", "1");
  l += search("Others", "ou=Others,cn=ldbm", "(objectclass=person)");
  l += index("by cn", "Others", "cn", "1");
  l += search("Incomplete", "ou=People,cn=ldbm", "(cn=*)");
  // rfind picks the filter line of the entry just added; 18 is the length of that line with its
  // newline.
  l.replace(l.rfind("vlvFilter: (cn=*)\n"), 18, "");  // no filter: not a definition
  return l;
}

class DirectoryWithViewTree : public DirectorySearch {
 protected:
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.suffix = "cn=ldbm";
    cfg.schema = kViewSchema;
    cfg.ldif = ViewTreeLdif();
    cfg.sort_and_vlv = true;
    if (!server_->Start(cfg)) {
      error_ = server_->error();
      delete server_;
      server_ = nullptr;
    }
  }
  // The suite's suffix differs from the one the base class assumes, so the search base is replaced
  // before a container is opened.
  void SetUp() override {
    DirectorySearch::SetUp();
    if (!record) return;
    std::free(record->searchBase);
    record->searchBase = strdup("ou=People,cn=ldbm");
  }
  // The first browse saves the record; later tests in this process read
  // the server list afresh.
  void TearDown() override {
    // The branch name is copied first, because the base class releases the record that holds it.
    const std::string branch = record && record->branch ? record->branch : "";
    DirectorySearch::TearDown();
    std::vector<std::string> stack{branch};
    // Walks the preference tree below the record's branch with a stack instead of recursion.
    // Nothing is done when the record has no branch, as there would be no key to start from.
    while (!branch.empty() && !stack.empty()) {
      const std::string key = stack.back();
      stack.pop_back();
      PREF_ClearUserPref(key.c_str());
      char* kids = nullptr;
      PREF_ListChildren(key.c_str(), &kids);
      int offset = 0;
      // The names are copied onto the stack, so the list they came from can be freed after the
      // loop.
      for (char* c; (c = PREF_NextChildName(kids, &offset));) stack.push_back(c);
      std::free(kids);
    }
  }
  // Splits at ";" into a set, because the order in which the server returns its definitions does
  // not matter. Empty pieces are dropped here, so stray separators have to be checked on the
  // string itself.
  static std::set<std::string> Entries(const char* list) {
    std::set<std::string> out;
    std::stringstream in(list ? list : "");
    for (std::string e; std::getline(in, e, ';');)
      if (!e.empty()) out.insert(e);
    return out;
  }
};

// Of all the definitions three remain: surname up, surname down and mail. The given-name index is
// switched off, "Others" has another base and "Incomplete" has no filter. Later browses must use
// the stored filter, not the general "(sn=*)".
TEST_F(DirectoryWithViewTree, TheFirstBrowseKeepsTheServersViewsForItsBase) {
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(10);
  ASSERT_EQ(l->TypeDownList(nullptr, "P2"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(l->VirtualListMode());
  EXPECT_TRUE(LDIR_TestServerFlag(record, LDIR_FLAG_VLV_SUPPORTED | LDIR_FLAG_ROOT_READ));
  ASSERT_NE(record->vlvSearches, nullptr);
  EXPECT_EQ(Entries(record->vlvSearches), (std::set<std::string>{"(objectclass=inetOrgPerson):sn",
                                                                 "(objectclass=inetOrgPerson):-sn", "(mail=*):mail"}));
  // Each definition's list ends with ";".
  EXPECT_EQ(std::string(record->vlvSearches).back(), ';');
  EXPECT_EQ(std::string(record->vlvSearches).find(";;"), std::string::npos);
  EXPECT_EQ(Text(l, l->Frame()->Request()->targetOffset - 1, kSurname), "P2");

  // Surnames go both ways, given names are switched off.
  EXPECT_TRUE(l->IsSortable(kSurname));
  EXPECT_FALSE(l->IsSortable(AB_attribGivenName));
  ASSERT_EQ(l->TypeDownList(nullptr, "P7"), AB_SUCCESS);
  EXPECT_STREQ(l->Frame()->Request()->searchSpec, "(objectclass=inetOrgPerson):sn");
  ASSERT_TRUE(WaitDone());
  ASSERT_EQ(watcher.ended, 2);
  EXPECT_EQ(Text(l, l->Frame()->Request()->targetOffset - 1, kSurname), "P7");
  ASSERT_EQ(l->SortBy(AB_attribDisplayName, false), AB_SUCCESS);
  ASSERT_EQ(l->TypeDownList(nullptr, "P7"), AB_SUCCESS);
  EXPECT_STREQ(l->Frame()->Request()->searchSpec, "(objectclass=inetOrgPerson):-sn");
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(Text(l, l->Frame()->Request()->targetOffset - 1, kSurname), "P7");
}

// The server does offer the view, but none of its definitions has this base. The view flag
// therefore stays off, and the browse becomes an ordinary search that still finds the name.
TEST_F(DirectoryWithViewTree, ABaseWithoutADefinitionIsSearchedWithoutTheView) {
  std::free(record->searchBase);
  record->searchBase = strdup("cn=ldbm");
  AB_LDAPContainerInfo* l = Open();
  l->SetPageSize(10);
  ASSERT_EQ(l->TypeDownList(nullptr, "Jensen"), AB_SUCCESS);
  ASSERT_TRUE(WaitDone());
  EXPECT_TRUE(LDIR_TestServerFlag(record, LDIR_FLAG_ROOT_READ));
  EXPECT_FALSE(LDIR_TestServerFlag(record, LDIR_FLAG_VLV_SUPPORTED));
  EXPECT_FALSE(l->VirtualListMode());
  EXPECT_EQ(record->vlvSearches, nullptr);
  ASSERT_EQ(l->GetNumEntries(), 1u);
  AB_EntryValue* v = nullptr;
  ASSERT_EQ(l->ReadEntryAttribute(0, l->GetEntryIDForIndex(0), AB_attribFamilyName, &v, false), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "Jensen");
  AB_ReleaseEntryValues(v, 1);
}

// Browsing a directory of our own that claims the view: the record, its
// container and a watcher of its searches.
class ScriptedDirectory : public ::testing::Test {
 protected:
  void SetUp() override { StartOnline(tmp); }
  void TearDown() override {
    // Both checks are needed because a test can end before Browse has made the record or the
    // container.
    if (dir) {
      dir->RemoveListener(&watcher);
      dir->Release();
    }
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    if (record) LDIR_ReleaseServer(record);
  }
  // Types the text over the directory and waits for its searches to end.
  AB_LDAPContainerInfo* Browse(int port, const char* text) {
    record = LDIR_NewServer(LDIR_DIRECTORY);
    for (char** field : {&record->fileName, &record->serverName, &record->description, &record->searchBase})
      std::free(*field);
    record->fileName = strdup("scripted.qa2");
    record->serverName = strdup("127.0.0.1");
    record->description = strdup("Scripted");
    record->searchBase = strdup("ou=People,cn=ldbm");
    record->port = port;
    EXPECT_EQ(AB_GetContainerForServer(nullptr, record, &dir), AB_SUCCESS);
    // The caller's assertion on the returned pointer then ends the test. Otherwise the pointer is
    // borrowed, as from Open.
    if (!dir) return nullptr;
    dir->AddListener(&watcher);
    AB_LDAPContainerInfo* l = dir->GetLDAPContainer();
    l->Release();
    l->SetPageSize(10);
    EXPECT_EQ(l->TypeDownList(nullptr, text), AB_SUCCESS);
    EXPECT_TRUE(abtest::RunTimersUntil([&] { return watcher.ended >= watcher.started && watcher.started > 0; }));
    return l;
  }
  // The root entry's answer: the view and sorting, version 3.
  static std::string RootWithTheView(int id) {
    using namespace ldtest;
    // An entry with an empty DN is the root entry, which is where an LDAP server lists its
    // controls and versions.
    return Entry(id, "",
                 Attr("supportedControl", {LDC_CONTROL_SORTREQUEST, LDC_CONTROL_VLVREQUEST}) +
                     Attr("supportedLDAPVersion", {"3"}));
  }

  cvtest::TempDir tmp{"abdirscripted"};
  LDIR_ServerRec* record = nullptr;
  AB_ContainerInfo* dir = nullptr;
  Watcher watcher;
};

// Its view definitions are far more than the size limit: each one kept
// would cost a search of its own.
TEST_F(ScriptedDirectory, AFloodOfViewDefinitionsEndsAtTheSizeLimit) {
  // Atomic, so that the handler may count on another thread than the one that reads the number.
  std::atomic<int> indexSearches{0};
  // Answers by search base: empty is the root entry, the configuration tree gives the flood,
  // anything below that tree is a search for indexes and is counted, and the rest gets one person.
  ldtest::ScriptedServer server([&](ldtest::PeerConn& c, int) {
    ldtest::ServeSearches(c, [&](int id, const std::string& base) {
      using namespace ldtest;
      std::string answer;
      if (base.empty()) {
        answer = RootWithTheView(id);
      } else if (base == "cn=config,cn=ldbm") {
        for (int i = 0; i < 300; ++i) {  // past the record's limit of 100
          const std::string name = "v" + std::to_string(i);
          // Each definition is complete and has the right base, so it is their number that stops
          // them and not their content.
          answer += Entry(id, "cn=" + name + ",cn=config,cn=ldbm",
                          Attr("cn", {name}) + Attr("vlvBase", {"ou=People,cn=ldbm"}) + Attr("vlvFilter", {"(sn=*)"}));
        }
      } else if (base.find(",cn=config,cn=ldbm") != std::string::npos) {
        ++indexSearches;
      } else {
        answer = Entry(id, "cn=P1,ou=People,cn=ldbm", Attr("cn", {"P1"}) + Attr("sn", {"P1"}));
      }
      // 0x65 is the LDAP tag of a finished search, and 0 its code for success.
      return answer + Result(id, 0x65, 0);
    });
  });
  ASSERT_NE(Browse(server.port(), "P1"), nullptr);
  // No index search was sent even for the definitions that came before the limit.
  EXPECT_EQ(indexSearches, 0);
}

// The view's answer claims a count (and a position) of billions: the list
// takes at most a million rows, the window's entries read as they came.
TEST_F(ScriptedDirectory, AViewCountOfBillionsIsBounded) {
  ldtest::ScriptedServer server([&](ldtest::PeerConn& c, int) {
    ldtest::ServeSearches(c, [&](int id, const std::string& base) {
      using namespace ldtest;
      if (base.empty()) return RootWithTheView(id) + Result(id, 0x65, 0);
      // 32 is LDAP's "no such object". Unlike definitions that do not fit the base, having none at
      // all leaves the view in use.
      if (base.find("cn=config") != std::string::npos) return Result(id, 0x65, 32);  // no definitions
      std::string entries;
      for (const char* name : {"P0", "P1", "P2"})
        entries += Entry(id, std::string("cn=") + name + ",ou=People,cn=ldbm", Attr("cn", {name}) + Attr("sn", {name}));
      // target 5 of 2^31 - 1
      const std::string answer =
          Tlv(0x30, Tlv(0x02, "\x05") + Tlv(0x02, "\x7f\xff\xff\xff") + Tlv(0x0a, std::string(1, '\0')));
      // LDAP carries controls under tag 0xA0 as a sequence of pairs, the control's identifier and
      // its value; here the value is the encoded view answer.
      const std::string control = Tlv(0xa0, Tlv(0x30, Tlv(0x04, LDC_CONTROL_VLVRESPONSE) + Tlv(0x04, answer)));
      const std::string done = Result(id, 0x65, 0);
      // The control belongs inside the same message as the result. Cutting the first two bytes
      // removes the old tag and length, and Tlv writes new ones around both parts. This relies on
      // the length of the plain result fitting in one byte.
      return entries + Tlv(0x30, done.substr(2) + control);
    });
  });
  AB_LDAPContainerInfo* l = Browse(server.port(), "P1");
  ASSERT_NE(l, nullptr);
  ASSERT_TRUE(l->VirtualListMode());
  // 1u << 20 is 1048576 lines, against the 2147483647 that were claimed.
  EXPECT_EQ(l->GetNumEntries(), 1u << 20);
  EXPECT_EQ(Text(l, 1, kSurname), "P1");
}

// Photo changes: the file's bytes replace the entry's jpegPhoto, bound
// with the record's credentials.
class PhotoChange : public DirectoryLogin, public AB_DirectorySearch::Owner {
 protected:
  void SearchResultsArrived(AB_DirectorySearch*, uint32_t, uint32_t) override {}
  // The setup search counts as the first, so a test waits for 2 to see its own change finish.
  void SearchFinished(AB_DirectorySearch*) override { ++finished; }
  void SetUp() override {
    DirectoryLogin::SetUp();
    if (!record) return;
    record->enableAuth = 0;  // a change binds all the same
    search = new AB_DirectorySearch(&context, record, this);
    search->SetParams(AB_DirKindText, nullptr);
    search->AddTerm(AB_SearchAttribCommonName, AB_SearchOpServerFilter, "Jensen", true);
    ASSERT_TRUE(search->Start());
    ASSERT_TRUE(abtest::RunTimersUntil([&] { return finished == 1; }));
    ASSERT_EQ(search->ResultCount(), 1u);
    // A JPEG start, a NUL and a byte above 0x7F: the value is bytes, not text.
    static const char kJpeg[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9";
    // The length leaves out the literal's closing NUL. It must be given, because a plain string
    // assignment would stop at the NUL inside the data.
    photo.assign(kJpeg, sizeof kJpeg - 1);
    path = tmp.path() + "/face.jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(photo.data(), 1, photo.size(), f);
    std::fclose(f);
  }
  void TearDown() override {
    // The search was given the context and the record, so it goes before the base class releases
    // the record. Deleting null is harmless when SetUp stopped early.
    delete search;
    DirectoryLogin::TearDown();
  }
  // Reads the photo back over a connection of its own, so the result shows what the server holds
  // and not what the search has cached. An entry without a photo gives an empty string.
  std::string StoredPhoto() {
    LdcConnection* ld = LDC_NewConnection("127.0.0.1", server_->port());
    int three = 3;
    LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
    LdcMessage* res = nullptr;
    // The attribute list takes non-const pointers, hence an array and not a literal.
    char jpeg[] = "jpegPhoto";
    char* attrs[] = {jpeg, nullptr};
    std::string out;
    if (LDC_SearchSync(ld, "cn=Babs Jensen,ou=People,dc=example,dc=com", LDC_SCOPE_BASE, "(objectclass=*)", attrs, 0,
                       &res) == 0) {
      if (LdcMessage* e = LDC_FirstEntry(ld, res))
        if (BerValue** v = LDC_GetBinaryValues(ld, e, "jpegPhoto")) {
          // Copied by length, since the value has a NUL in it.
          if (v[0]) out.assign(v[0]->bv_val, v[0]->bv_len);
          LDC_FreeBinaryValues(v);
        }
    }
    LDC_FreeMessage(res);
    LDC_Unbind(ld);
    return out;
  }
  // Saves a login in the record, so that the change can bind without a prompt.
  void BindAs(const char* dn, const char* password) {
    LDIR_SetBindDN(record, dn);
    LDIR_SetPassword(record, password);
  }
  AB_DirectorySearch* search = nullptr;
  int finished = 0;
  std::string photo, path;
};

// ModifyPhoto returns 0 once the change is under way; its outcome is known only after the timers
// have run, from ResultCode and the stored bytes.
TEST_F(PhotoChange, TheFilesBytesReplaceThePhoto) {
  BindAs(ldtest::Slapd::kRootDn, ldtest::Slapd::kRootPw);
  ASSERT_EQ(search->ModifyPhoto(0, ("file://" + path).c_str()), 0);
  EXPECT_TRUE(search->Running());
  ASSERT_TRUE(abtest::RunTimersUntil([&] { return finished == 2; }));
  EXPECT_TRUE(gAlerts.empty()) << gAlerts[0];
  EXPECT_EQ(search->ResultCode(), 0);
  EXPECT_EQ(StoredPhoto(), photo);
  EXPECT_TRUE(gPrompts.empty());
  EXPECT_EQ(abtest::PendingTimers(), 0);
}

// Failures before sending are told by the return value: 1 for a missing file, a path that is not a
// URL or a cancelled login, and 5 for a result number out of range. A refusal by the server comes
// later, as an alert.
TEST_F(PhotoChange, WhatCannotBeSentIsRefusedAndARefusalIsTold) {
  BindAs(ldtest::Slapd::kRootDn, ldtest::Slapd::kRootPw);
  EXPECT_EQ(search->ModifyPhoto(0, ("file://" + path + ".missing").c_str()), 1);
  EXPECT_EQ(search->ModifyPhoto(0, path.c_str()), 1);                // not a file URL
  EXPECT_EQ(search->ModifyPhoto(1, ("file://" + path).c_str()), 5);  // no such result
  EXPECT_FALSE(search->Running());

  // Without saved credentials the user is asked, as for a search.
  LDIR_SetBindDN(record, nullptr);
  LDIR_SetPassword(record, nullptr);
  gTyped = nullptr;
  EXPECT_EQ(search->ModifyPhoto(0, ("file://" + path).c_str()), 1);
  EXPECT_EQ(gPrompts.size(), 1u);

  // Bound as someone else, the server refuses the change.
  const std::string before = StoredPhoto();
  BindAs("cn=Binder,ou=People,dc=example,dc=com", "secret");
  ASSERT_EQ(search->ModifyPhoto(0, ("file://" + path).c_str()), 0);
  // The attempts refused above did not report an end, so the count goes from 1 to 2 with this
  // change.
  ASSERT_TRUE(abtest::RunTimersUntil([&] { return finished == 2; }));
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0].rfind("Failed to modify entry on 'People' due to LDAP error '", 0), 0u) << gAlerts[0];
  // 0x32 is 50, the LDAP result code for insufficient access rights.
  EXPECT_NE(gAlerts[0].find("(0x32)"), std::string::npos) << gAlerts[0];
  EXPECT_EQ(StoredPhoto(), before);
}

// Filters of the server-filter term; values are escaped.
struct FilterCase {
  int32_t kind;
  const char* value;
  const char* filter;
};

// Named by their value, so that no padding is printed.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.kind << " \"" << c.value << "\""; }

class TermFilters : public ::testing::TestWithParam<FilterCase> {};

// The search is never started, so no server is needed to see its filter. For plain text, words are
// joined by "*", a comma makes alternatives, and a typed "*" or bracket is escaped: "a*(b)"
// becomes "a\2a\28b\29". A lone "*" stays as it is and matches any name.
TEST_P(TermFilters, BecomeOneLdapFilter) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  AB_DirectorySearch search(nullptr, s, nullptr);
  search.SetParams(GetParam().kind, nullptr);
  search.AddTerm(AB_SearchAttribCommonName, AB_SearchOpServerFilter, GetParam().value, true);
  EXPECT_EQ(search.Filter(), GetParam().filter);
  LDIR_ReleaseServer(s);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Directory, TermFilters, ::testing::Values(
    FilterCase{AB_DirKindText, "John Smith", "(cn=*John* *Smith*)"},
    FilterCase{AB_DirKindText1, "John  Smith", "(cn=*John* Smith*)"},
    FilterCase{AB_DirKindText, "a*(b)", "(cn=*a\\2a\\28b\\29*)"},
    FilterCase{AB_DirKindText, "*", "(cn=*)"},
    FilterCase{AB_DirKindText, "Smith, Jones", "(|(cn=*Smith*)(cn=*Jones*))"},
    FilterCase{AB_DirKindCompletion, "ba", "(|(cn=ba*)(mail=ba*)(sn=ba*))"},
    FilterCase{AB_DirKindBrowse, "", "(cn=*)"}));
// clang-format on

// Operators other than the server filter are written by the search
// frame's directory encoder, values escaped.
TEST(DirectoryTerms, OtherOperatorsTakeTheFramesFilters) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  // Each call makes a new search, so terms from an earlier check are not added to the next one.
  auto filter = [&](std::initializer_list<std::tuple<int32_t, int32_t, const char*, bool>> terms) {
    AB_DirectorySearch search(nullptr, s, nullptr);
    for (const auto& [attrib, op, value, isAnd] : terms) search.AddTerm(attrib, op, value, isAnd);
    return search.Filter();
  };
  // Operator 0 puts "*" on both sides of the value. The typed brackets and star are escaped, so
  // they cannot close the term and open another.
  EXPECT_EQ(filter({{AB_SearchAttribCommonName, 0, "x)(o=*", true}}), "(cn=*x\\29\\28o=\\2a*)");
  // Operator 9 matches the beginning, and operator 1 is the negated form of 0; two terms joined by
  // "and" are wrapped in one "(&...)".
  EXPECT_EQ(filter({{AB_SearchAttribCommonName, 9, "Ba", true}, {AB_SearchAttribOrganization, 1, "Acme", true}}),
            "(&(cn=Ba*)(!(o=*Acme*)))");
  EXPECT_EQ(filter({{AB_SearchAttribCommonName, 2, "*", true}}), "(cn=*)");
  LDIR_ReleaseServer(s);
}

// The record's own templates take the escaped words by replacement.
TEST(DirectoryTemplates, RecordTemplatesTakeTheEscapedWords) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  auto filter = [&](int32_t kind, const char* value) {
    AB_DirectorySearch search(nullptr, s, nullptr);
    search.SetParams(kind, nullptr);
    search.AddTerm(AB_SearchAttribCommonName, AB_SearchOpServerFilter, value, true);
    return search.Filter();
  };
  // With the repeat flag the text is split at commas and the template is written once for each
  // name, all joined by "or". Without it, as below, the whole text including the comma fills each
  // "%s".
  s->filters = {{"(|(cn=%s)(mail=%s))", LDIR_FILTER_REPEAT}};
  EXPECT_EQ(filter(AB_DirKindText, "Ann, B*b"), "(|(|(cn=Ann)(mail=Ann))(|(cn=B\\2ab)(mail=B\\2ab)))");
  s->filters = {{"(|(cn=%s)(mail=%s))", 0}};
  EXPECT_EQ(filter(AB_DirKindText, "Ann, Bob"), "(|(cn=Ann, Bob)(mail=Ann, Bob))");
  // "%1" and "%2" stand for the first and second typed word. With one word the second place
  // becomes empty, which turns "sn=%2*" into "sn=*" and accepts any surname.
  s->completionFilter = strdup("(&(givenname=%1*)(sn=%2*))");
  EXPECT_EQ(filter(AB_DirKindCompletion, "John Smith"), "(&(givenname=John*)(sn=Smith*))");
  EXPECT_EQ(filter(AB_DirKindCompletion, "J(n"), "(&(givenname=J\\28n*)(sn=*))");
  // Typed text is a value, even where it spells a place of the template.
  EXPECT_EQ(filter(AB_DirKindCompletion, "%2x Smith"), "(&(givenname=%2x*)(sn=Smith*))");
  // The places must be filled in one pass. If "%2" were filled first and the result scanned again,
  // the typed "%1" would turn into "Ann".
  EXPECT_EQ(filter(AB_DirKindCompletion, "Ann %1"), "(&(givenname=Ann*)(sn=%1*))");
  EXPECT_EQ(filter(AB_DirKindCompletion, ""), "");  // no word: nothing to send
  LDIR_ReleaseServer(s);
}

}  // namespace
