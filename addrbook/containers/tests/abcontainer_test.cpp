// Personal address-book containers over a real store file: the registry,
// index and id bounds, adding with the duplicate prompt, reading computed
// attributes, sorting, deleting with its notices, and mailing lists.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/model/abtable.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

// The front end's pane notice, recorded.
std::vector<std::pair<int32_t, uintptr_t>> gPaneNotices;
// The front end's alerts, recorded by the directory search's tests.
extern std::vector<std::string> gAlerts;
// Keeps the code and value of each pane notice and drops the pane and the flag. It is reached
// through the mail table filled at the end of the file.
static void TestNotifyPaneChange(MSG_Pane*, bool, int32_t code, uintptr_t value) {
  gPaneNotices.push_back({code, value});
}

namespace {

struct Notice {
  int32_t code;
  uint32_t index, count;
};

// Listener that writes down what a container reports, so that tests can check the number, kind and
// order of notices. It must outlive its registration, or be removed from the container before it
// goes out of scope.
class Recorder : public AB_IndexBasedContainerListener {
 public:
  void EntriesChangedByIndex(AB_ContainerInfo*, int32_t code, uint32_t first, int32_t count, MSG_Pane*) override {
    notices.push_back({code, first, static_cast<uint32_t>(count)});
  }
  void ContainerAttribChanged(AB_ContainerInfo*, int32_t code, MSG_Pane*) override { attribs.push_back(code); }
  void ContainerClosing(AB_ContainerInfo*) override { ++closing; }
  std::vector<Notice> notices;
  std::vector<int32_t> attribs;
  int closing = 0;
};

// The answer given to each confirmation, 0 to decline and 1 to accept. SetUp does not reset it, so
// a test that expects a question sets it first.
int gAnswer = 0;
std::vector<std::string> gAsked;
int AskConfirm(ViewContext*, const char* text) {
  gAsked.push_back(text);
  return gAnswer;
}

// Opens one personal book over a real store file in a temporary directory. TearDown demands that
// no directory or list container is left open, which catches a reference that a test forgot to
// release.
class Containers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    XP_SetProfileDirectory(tmp.path().c_str());
    ops.askConfirm = AskConfirm;
    // Containers put questions to the user through the context's table. Only the confirmation is
    // filled in, and every other slot stays null.
    context.ops = &ops;
    gAsked.clear();
    server = LDIR_NewServer(LDIR_PERSONAL_AB);
    std::free(server->description);
    std::free(server->fileName);
    std::free(server->locale);
    server->description = strdup("Friends");
    server->fileName = strdup("friends.qa2");
    // Fixes the locale, so the sorted orders compared below do not depend on the machine's
    // settings.
    server->locale = strdup("C");
    ASSERT_EQ(AB_GetContainerForServer(&context, server, &book), AB_SUCCESS);
    ASSERT_NE(book, nullptr);
  }
  void TearDown() override {
    // Tests that give up the book themselves set the pointer to null, which keeps it from being
    // released twice here.
    if (book) book->Release();
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    EXPECT_EQ(AB_CountOpenListContainers(), 0);
    LDIR_ReleaseServer(server);
  }
  // Adds a person with four attributes and returns the entry's id. The values merely point at the
  // caller's texts and at the local full name, so all of these must last until AddEntry returns.
  // With ask set, an entry with the same email leads to a question.
  uint32_t Add(const char* given, const char* family, const char* email, bool ask = false) {
    AB_EntryValue v[4] = {};
    v[0].attrib = AB_attribGivenName;
    v[0].u.string = const_cast<char*>(given);
    v[1].attrib = AB_attribFamilyName;
    v[1].u.string = const_cast<char*>(family);
    v[2].attrib = AB_attribEmailAddress;
    v[2].u.string = const_cast<char*>(email);
    v[3].attrib = AB_attribDisplayName;
    const std::string full = std::string(given) + " " + family;
    v[3].u.string = const_cast<char*>(full.c_str());
    uint32_t id = 0;
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(book->AddEntry(&context, v, 4, 0, &id, ask), AB_SUCCESS);
    return id;
  }
  // Reads one attribute as text. "(none)" means the read failed or gave no value, "(null)" a value
  // without text, so neither is mistaken for an empty field. Use it for text attributes only,
  // since a number read through the string member would be taken for a pointer.
  std::string Text(uint32_t id, AB_AttribID a) {
    AB_EntryValue* v = nullptr;
    if (book->ReadEntryAttribute(0, id, a, &v, false) != AB_SUCCESS || !v) return "(none)";
    std::string s = v->u.string ? v->u.string : "(null)";
    AB_ReleaseEntryValues(v, 1);
    return s;
  }
  // The emails in line order. They differ from entry to entry in these tests, so they show both
  // the sorting and which entries are present.
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < book->GetNumEntries(); ++i)
      out.push_back(Text(book->GetEntryIDForIndex(i), AB_attribEmailAddress));
    return out;
  }

  cvtest::TempDir tmp{"abcont"};
  ViewContextOps ops{};
  ViewContext context{};
  LDIR_ServerRec* server = nullptr;
  AB_ContainerInfo* book = nullptr;
};

// The registry knows a container by its record: asking again returns the same object with one more
// reference, while the number of open containers stays at 1.
TEST_F(Containers, OneServerTwiceIsOneContainerCountedTwice) {
  AB_ContainerInfo* again = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, server, &again), AB_SUCCESS);
  EXPECT_EQ(again, book);
  EXPECT_EQ(book->RefCount(), 2);
  EXPECT_EQ(AB_CountOpenDirectoryContainers(), 1);
  again->Release();
  EXPECT_EQ(book->GetType(), AB_PABContainer);
  char* d = book->GetDescription();
  EXPECT_STREQ(d, "Friends");
  std::free(d);
}

TEST_F(Containers, IndexAndIdBoundsAndPageSize) {
  const uint32_t ann = Add("Ann", "Lee", "ann@example.com");
  ASSERT_NE(ann, 0u);
  EXPECT_EQ(book->GetNumEntries(), 1u);
  // 0xFFFFFFFF is the index that means "no line" and 0 the id that means "no entry". Each lookup
  // answers a miss with the other's empty value, so a failed result can be passed on and fails
  // again.
  EXPECT_EQ(book->GetEntryIDForIndex(0xFFFFFFFFu), 0u);
  EXPECT_EQ(book->GetEntryIDForIndex(1), 0u);
  EXPECT_EQ(book->GetEntryIDForIndex(0), ann);
  EXPECT_EQ(book->GetIndexForEntryID(ann), 0u);
  EXPECT_EQ(book->GetIndexForEntryID(ann + 8000), 0xFFFFFFFFu);
  EXPECT_TRUE(book->IsValidEntryID(ann));
  EXPECT_FALSE(book->IsValidEntryID(ann + 8000));
  book->SetPageSize(10);
  // The page size grows but does not shrink: 5 after 10 leaves 10.
  book->SetPageSize(5);
  EXPECT_EQ(book->PageSize(), 10u);
}

TEST_F(Containers, ReadsStoredAndComputedAttributes) {
  const uint32_t ann = Add("Ann", "Lee", "ann@example.com");
  EXPECT_EQ(Text(ann, AB_attribEmailAddress), "ann@example.com");
  EXPECT_EQ(Text(ann, AB_attribDisplayName), "Ann Lee");
  EXPECT_EQ(Text(ann, AB_attribFullAddress), "Ann Lee <ann@example.com>");
  EXPECT_FALSE(book->IsMailingList(ann));
  const AB_AttribID want[] = {AB_attribEntryType, AB_attribFullAddress, AB_attribGivenName, AB_attribInfo};
  AB_EntryValue* v = nullptr;
  uint16_t n = 4;
  ASSERT_EQ(book->GetEntryAttributesForIndex(0, 0, want, &v, &n, false), AB_SUCCESS);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(v[0].attrib, AB_attribEntryType);
  EXPECT_EQ(v[0].u.number, 1);
  // Looked up by attribute rather than by place, which holds whatever order the values come in. A
  // field that was not set, like the info here, comes back as an empty text and not as a missing
  // value.
  EXPECT_STREQ(AB_FindEntryValue(AB_attribGivenName, v, n)->u.string, "Ann");
  EXPECT_STREQ(AB_FindEntryValue(AB_attribInfo, v, n)->u.string, "");
  EXPECT_STREQ(AB_FindEntryValue(AB_attribFullAddress, v, n)->u.string, "Ann Lee <ann@example.com>");
  AB_ReleaseEntryValues(v, n);
  n = 1;
  EXPECT_EQ(book->GetEntryAttributesForIndex(0, 1, want, &v, &n, false), AB_FAILURE);
  EXPECT_EQ(v, nullptr);
}

// The email address decides what counts as a duplicate, even though both names differ. Add checks
// for success each time, so declining is no error: the caller gets the existing entry's id and its
// fields stay unchanged.
TEST_F(Containers, DuplicateEmailAsksAndDecliningKeepsTheEntry) {
  const uint32_t ann = Add("Ann", "Lee", "ann@example.com");
  gAnswer = 0;
  EXPECT_EQ(Add("Annie", "Leigh", "ann@example.com", true), ann);
  ASSERT_EQ(gAsked.size(), 1u);
  // The question names the person being added, not the one already stored.
  EXPECT_EQ(gAsked[0], "An entry already exists for Annie Leigh.  Would you like to replace it?");
  EXPECT_EQ(book->GetNumEntries(), 1u);
  EXPECT_EQ(Text(ann, AB_attribGivenName), "Ann");
  gAnswer = 1;
  // Accepting writes into the existing entry, so its id stays valid and the count stays at 1.
  EXPECT_EQ(Add("Annie", "Leigh", "ann@example.com", true), ann);
  EXPECT_EQ(book->GetNumEntries(), 1u);
  EXPECT_EQ(Text(ann, AB_attribGivenName), "Annie");
}

TEST_F(Containers, WritesAttributesAndRefusesOnlyUnknownOnes) {
  const uint32_t ann = Add("Ann", "Lee", "ann@example.com");
  AB_EntryValue v[2] = {};
  v[0].attrib = AB_attribCompanyName;
  v[0].u.string = const_cast<char*>("Acme");
  v[1].attrib = AB_attribHTMLMail;
  v[1].u.boolValue = 1;
  EXPECT_EQ(book->SetEntryAttributes(&context, ann, v, 2), AB_SUCCESS);
  EXPECT_EQ(Text(ann, AB_attribCompanyName), "Acme");
  AB_EntryValue* h = nullptr;
  ASSERT_EQ(book->ReadEntryAttribute(0, ann, AB_attribHTMLMail, &h, false), AB_SUCCESS);
  EXPECT_EQ(h->u.boolValue, 1);
  AB_ReleaseEntryValues(h, 1);
  AB_EntryValue bad[2] = {};
  // 60 is no known attribute. AddEntry reports it but still makes the entry with the remaining
  // values, so AB_INVALID_ATTRIBUTE must not be read as "nothing was added".
  bad[0].attrib = 60;
  bad[1].attrib = AB_attribEmailAddress;
  bad[1].u.string = const_cast<char*>("bob@example.com");
  uint32_t bob = 0;
  EXPECT_EQ(book->AddEntry(&context, bad, 2, 0, &bob, false), AB_INVALID_ATTRIBUTE);
  EXPECT_NE(bob, 0u);
  EXPECT_EQ(Text(bob, AB_attribEmailAddress), "bob@example.com");
}

TEST_F(Containers, SortingOnAComputedAttributeIsRefusedAndKeepsTheOrder) {
  Add("Cy", "Zed", "cy@example.com");
  Add("Al", "Bee", "al@example.com");
  Add("Bo", "Cee", "bo@example.com");
  ASSERT_EQ(book->SortBy(AB_attribEmailAddress, true), AB_SUCCESS);
  const std::vector<std::string> byMail = {"al@example.com", "bo@example.com", "cy@example.com"};
  EXPECT_EQ(Order(), byMail);
  // A full address is composed on reading and is not stored, so it cannot be sorted on. The
  // refusal must leave both the order and the recorded sort attribute as they were.
  EXPECT_EQ(book->SortBy(AB_attribFullAddress, true), AB_INVALID_ATTRIBUTE);
  EXPECT_EQ(Order(), byMail);
  EXPECT_EQ(book->SortAttribute(), AB_attribEmailAddress);
  ASSERT_EQ(book->SortBy(AB_attribEmailAddress, false), AB_SUCCESS);
  EXPECT_FALSE(book->SortAscending());
  EXPECT_EQ(Order().front(), "cy@example.com");
}

TEST_F(Containers, ColumnsFollowTheRecordAfterTheType) {
  // The type column comes first and is followed by the six the record names, which makes seven.
  // Valid positions are therefore 0 to 6, and 7 gives null.
  ASSERT_EQ(book->GetNumColumns(), 7);
  AB_ColumnInfo* c = book->GetColumnInfo(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->attribID, AB_attribEntryType);
  EXPECT_STREQ(c->displayString, "Type");
  AB_FreeColumnInfo(c);
  // A personal book shows "cn,mail,o,nickname,telephonenumber,l".
  const AB_AttribID want[] = {AB_attribEntryType, AB_attribDisplayName, AB_attribEmailAddress, AB_attribCompanyName,
                              AB_attribNickName,  AB_attribWorkPhone,   AB_attribLocality};
  AB_AttribID ids[7];
  int32_t n = 7;
  ASSERT_EQ(book->GetColumnAttribIDs(ids, &n), AB_SUCCESS);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ids[i], want[i]) << i;
  c = book->GetColumnInfo(2);
  EXPECT_EQ(c->attribID, AB_attribEmailAddress);
  EXPECT_STREQ(c->displayString, "Email");
  EXPECT_TRUE(c->sortable);
  AB_FreeColumnInfo(c);
  EXPECT_EQ(book->GetColumnInfo(7), nullptr);
}

TEST_F(Containers, PropertiesAnswerKindDescriptionAndRefuseOthers) {
  AB_ContainerPropertyValue* p = nullptr;
  ASSERT_EQ(book->GetPropertyNew(AB_propContainerType, &p), AB_SUCCESS);
  EXPECT_EQ(p->u.number, AB_PABContainer);
  AB_ReleaseContainerPropertyValue(p);
  ASSERT_EQ(book->GetPropertyNew(AB_propEditable, &p), AB_SUCCESS);
  EXPECT_EQ(p->u.boolValue, 1);
  AB_ReleaseContainerPropertyValue(p);
  AB_ContainerPropertyValue v{};
  EXPECT_EQ(book->GetProperty(99, &v), AB_INVALID_ATTRIBUTE);
  v.property = AB_propDescription;
  v.u.string = const_cast<char*>("Family");
  EXPECT_EQ(book->SetProperty(&v), AB_SUCCESS);
  v.property = AB_propDepth;
  // The depth follows from where the container sits, so setting it is refused, with the same code
  // that answers the unknown property 99.
  EXPECT_EQ(book->SetProperty(&v), AB_INVALID_ATTRIBUTE);
  ASSERT_EQ(book->GetPropertyNew(AB_propDescription, &p), AB_SUCCESS);
  EXPECT_STREQ(p->u.string, "Family");
  AB_ReleaseContainerPropertyValue(p);
}

// Six entries are added and the first five deleted in one call. Listeners then hear one notice
// that everything changed instead of five removals. Deleting the last entry alone is reported as a
// removal.
TEST_F(Containers, ChangesReachListenersAndABatchedDeleteSendsOneNotice) {
  Recorder r;
  ASSERT_TRUE(book->AddListener(&r));
  const uint32_t first = Add("Ann", "Lee", "ann@example.com");
  ASSERT_FALSE(r.notices.empty());
  EXPECT_EQ(r.notices.front().code, AB_NoticeAdded);
  EXPECT_EQ(r.notices.front().index, 0u);
  std::vector<uint32_t> ids{first};
  for (int i = 0; i < 5; ++i) {
    const std::string m = "p" + std::to_string(i) + "@example.com";
    ids.push_back(Add("P", std::to_string(i).c_str(), m.c_str()));
  }
  r.notices.clear();
  EXPECT_EQ(book->DeleteEntries(ids.data(), 5), AB_SUCCESS);
  EXPECT_EQ(book->GetNumEntries(), 1u);
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.notices[0].code, AB_NoticeAll);
  r.notices.clear();
  EXPECT_EQ(book->DeleteEntries(&ids[5], 1), AB_SUCCESS);
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.notices[0].code, AB_NoticeRemoved);
  EXPECT_EQ(book->GetNumEntries(), 0u);
  // The recorder is a local and dies before the fixture releases the book. Left registered, it
  // would be called through a dangling pointer when the container closes.
  book->RemoveListener(&r);
}

// Closing the table from beneath closes the container too: it tells its listeners, leaves the
// registry and counts no entries, although the test still holds a reference. Releasing that
// reference afterwards must not send a second closing notice.
TEST_F(Containers, AContainerWhoseModelClosesClosesOnce) {
  Recorder r;
  ASSERT_TRUE(book->AddListener(&r));
  AB_Object_Close(book->GetTable(), book->Database()->env->AsHandle());
  EXPECT_EQ(r.closing, 1);
  EXPECT_EQ(book->ObjectState(), AB_ObjectClosed);
  EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
  EXPECT_EQ(book->GetNumEntries(), 0u);
  book->Release();
  book = nullptr;
  EXPECT_EQ(r.closing, 1);
}

// Releasing the last reference closes the store. The id found after reopening is the same as
// before, so ids belong to the file and not to the open container.
TEST_F(Containers, EntriesSurviveClosingAndReopening) {
  const uint32_t ann = Add("Ann", "Lee", "ann@example.com");
  book->Release();
  book = nullptr;
  EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
  ASSERT_EQ(AB_GetContainerForServer(&context, server, &book), AB_SUCCESS);
  EXPECT_EQ(book->GetNumEntries(), 1u);
  EXPECT_EQ(Text(ann, AB_attribEmailAddress), "ann@example.com");
}

TEST_F(Containers, TypeDownFindsTheFirstLineAtOrAfterTheText) {
  Add("Cy", "Zed", "cy@example.com");
  Add("Al", "Bee", "al@example.com");
  ASSERT_EQ(book->SortBy(AB_attribEmailAddress, true), AB_SUCCESS);
  int32_t line = -2;
  gPaneNotices.clear();
  int paneStandIn = 0;
  auto* pane = reinterpret_cast<MSG_Pane*>(&paneStandIn);  // only passed on
  EXPECT_EQ(book->TypeDown(pane, "c", 7, &line), AB_SUCCESS);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(gPaneNotices, (std::vector<std::pair<int32_t, uintptr_t>>{{17, 1}}));
  // Empty text does not search: the starting line comes back as given, here 7 although the book
  // has two lines. A null pane is accepted.
  EXPECT_EQ(book->TypeDown(nullptr, "", 7, &line), AB_SUCCESS);
  EXPECT_EQ(line, 7);
  uint32_t* ids = nullptr;
  uint32_t n = 0;
  const AB_AttribID by[] = {AB_attribEmailAddress};
  // The search hands the caller an array of ids to free. Asking for no attributes at all is
  // refused as a bad argument.
  ASSERT_EQ(book->SearchLocal(by, 1, "cy", 0, &ids, &n), AB_SUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(Text(ids[0], AB_attribEmailAddress), "cy@example.com");
  std::free(ids);
  EXPECT_EQ(book->SearchLocal(by, 0, "cy", 0, &ids, &n), AB_INVALID_ARGUMENT);
}

// Follows a list from its entry in the book to a container of its own. The list container shares
// the book's server record and root, and its rows are entries of the book rather than copies.
TEST_F(Containers, AMailingListIsAChildContainerOverItsMembers) {
  const uint32_t ann = Add("Ann", "Lee", "ann@example.com");
  const uint32_t bob = Add("Bob", "Roe", "bob@example.com");
  AB_EntryValue v[3] = {};
  v[0].attrib = AB_attribEntryType;
  // Entry type 0 makes a mailing list, where a person has 1. The address goes into the info
  // attribute, and the list's full address is built from there.
  v[0].u.number = 0;
  v[1].attrib = AB_attribDisplayName;
  v[1].u.string = const_cast<char*>("Team");
  v[2].attrib = AB_attribInfo;
  v[2].u.string = const_cast<char*>("team@example.com");
  uint32_t team = 0;
  ASSERT_EQ(book->AddEntry(&context, v, 3, 0, &team, false), AB_SUCCESS);
  ASSERT_NE(team, 0u);
  EXPECT_TRUE(book->IsMailingList(team));
  EXPECT_EQ(Text(team, AB_attribFullAddress), "Team <team@example.com>");

  AB_ContainerInfo* list = nullptr;
  ASSERT_EQ(AB_GetContainerForList(&context, book, team, &list), AB_SUCCESS);
  AB_ContainerInfo* again = nullptr;
  ASSERT_EQ(AB_GetContainerForList(&context, book, team, &again), AB_SUCCESS);
  EXPECT_EQ(again, list);
  again->Release();
  EXPECT_EQ(list->GetType(), AB_MListContainer);
  EXPECT_EQ(list->Depth(), 1);
  EXPECT_FALSE(list->SupportsSorting());
  EXPECT_EQ(list->GetDIRServer(), server);
  EXPECT_EQ(list->GetRootContainer(), book);
  char* d = list->GetDescription();
  EXPECT_STREQ(d, "Team");
  std::free(d);
  // Members are added straight to the list's table, without going through the container, which
  // still has to count them.
  AB_Table_AddRow(list->GetTable(), book->Database()->env->AsHandle(), ann);
  AB_Table_AddRow(list->GetTable(), book->Database()->env->AsHandle(), bob);
  EXPECT_EQ(list->GetNumEntries(), 2u);
  EXPECT_EQ(list->DeleteEntries(&bob, 1), AB_SUCCESS);
  EXPECT_EQ(list->GetNumEntries(), 1u);
  EXPECT_EQ(book->GetNumEntries(), 3u);  // cut from the list, kept in the book
  EXPECT_EQ(AB_CountOpenListContainers(), 1);
  // Released before TearDown lets go of the book, so the parent is still open when its child
  // closes.
  list->Release();
  EXPECT_EQ(AB_CountOpenListContainers(), 0);
}

// Stands where the URL module would: records what was asked and finishes
// at once, so that the job's exit routine runs.
std::vector<std::string> gLoads;
// The owner of each load is the job behind it. Keeping the pointer lets a test ask afterwards
// whether that job still exists.
std::vector<void*> gOwners;
// Notes the address and the owner, then reports the load as finished with status 0. None of the
// job's steps run, so the tests see just the start and the cleanup.
int RecordLoad(ConnectionEntry* e) {
  gLoads.push_back(e->record->address);
  gOwners.push_back(e->record->ownerData);
  e->status = 0;
  return -1;
}
int NoProcess(ConnectionEntry*) { return -1; }
void NoInterrupt(ConnectionEntry* e, bool) { e->status = -201; }
const NetProtocolModule kRecorder = {RecordLoad, NoProcess, NoInterrupt, nullptr};

// Builds an LDIF file of exactly the size asked, because the import changes its behaviour at a
// single byte. The text without padding must be shorter than that size, or the check at the end
// fails.
std::string Ldif(int people, size_t size) {
  std::string s;
  for (int i = 0; i < people; ++i)
    s += "dn: cn=P" + std::to_string(i) + "\ncn: P" + std::to_string(i) + "\nmail: p" + std::to_string(i) +
         "@example.com\nobjectclass: person\n\n";
  // A long note on the last person pads the file to the size asked.
  s.pop_back();
  std::string pad = "description: ";
  while (s.size() + pad.size() + 2 < size) pad += 'x';
  s += pad + "\n\n";
  EXPECT_EQ(s.size(), size);
  return s;
}

// Adds a recording module for address-book URLs to the open book. It is removed before the base
// TearDown runs, so later tests do not find it in the process-wide table.
class Jobs : public Containers {
 protected:
  void SetUp() override {
    Containers::SetUp();
    gLoads.clear();
    gOwners.clear();
    NET_SetProtocolModule(URL_ADDRESS_BOOK, &kRecorder);
  }
  void TearDown() override {
    NET_SetProtocolModule(URL_ADDRESS_BOOK, nullptr);
    Containers::TearDown();
  }
};

// The limit is 3072 bytes: a file of 3071 is imported within the call, and one of 3072 starts a
// URL load. With the last argument false even the large file is imported within the call, so no
// second load is recorded.
TEST_F(Jobs, ShortImportRunsAtOnceAndALongerOneBecomesAJobLoad) {
  const std::string small = tmp / "small file.ldif", big = tmp / "big file.ldif";
  ASSERT_TRUE(cvtest::WriteFile(small, Ldif(3, 3071)));
  ASSERT_TRUE(cvtest::WriteFile(big, Ldif(3, 3072)));
  EXPECT_EQ(book->ImportFile(&context, small.c_str(), 1, true), AB_SUCCESS);
  EXPECT_TRUE(gLoads.empty());
  EXPECT_EQ(book->GetNumEntries(), 3u);
  EXPECT_EQ(book->Flags() & AB_ContainerImporting, 0u);

  EXPECT_EQ(book->ImportFile(&context, big.c_str(), 1, true), AB_SUCCESS);
  ASSERT_EQ(gLoads.size(), 1u);
  // The path is escaped for the address, so the space in the name travels as %20.
  EXPECT_EQ(gLoads[0], "addbook:import?file=" + tmp.path() + "/big%20file.ldif");
  EXPECT_NE(gOwners[0], nullptr);
  // The load ended without running the steps: the job is gone, the
  // container free for the next import and held no longer.
  EXPECT_EQ(AB_FindJob(gOwners[0], AB_JobImport), nullptr);
  EXPECT_EQ(book->Flags() & AB_ContainerImporting, 0u);
  EXPECT_EQ(book->RefCount(), 1);
  EXPECT_EQ(book->ImportFile(&context, big.c_str(), 1, false), AB_SUCCESS);
  EXPECT_EQ(gLoads.size(), 1u);
  EXPECT_EQ(book->GetNumEntries(), 3u);  // the same people merged
  const std::string other = tmp / "notes.txt";
  ASSERT_TRUE(cvtest::WriteFile(other, "not an address book\n"));
  // A file whose format is not recognised gives status 10 and adds nothing.
  EXPECT_EQ(book->ImportFile(&context, other.c_str(), 1, true), 10);
  EXPECT_EQ(book->GetNumEntries(), 3u);
}

// Five entries are written within the call. The sixth tips the export into a load, and once that
// has ended the exporting flag must be clear again.
TEST_F(Jobs, ExportOfFiveIsAtOnceAndOfSixAJobLoad) {
  for (int i = 0; i < 5; ++i) {
    const std::string m = "e" + std::to_string(i) + "@example.com";
    Add("E", std::to_string(i).c_str(), m.c_str());
  }
  const std::string out = tmp / "out.ldif";
  EXPECT_EQ(book->ExportFile(&context, out.c_str(), 1, true), AB_SUCCESS);
  EXPECT_TRUE(gLoads.empty());
  EXPECT_NE(cvtest::ReadFile(out).find("e4@example.com"), std::string::npos);
  Add("E", "5", "e5@example.com");
  EXPECT_EQ(book->ExportFile(&context, out.c_str(), 1, true), AB_SUCCESS);
  ASSERT_EQ(gLoads.size(), 1u);
  EXPECT_EQ(gLoads[0], "addbook:export?file=" + out);
  EXPECT_EQ(book->Flags() & AB_ContainerExporting, 0u);
}

// An export that cannot be written says so, whether the file cannot be
// made or its bytes do not reach the disk; one that is written says nothing.
TEST_F(Jobs, AnExportThatCannotBeWrittenIsToldAndFails) {
  Add("Ann", "Park", "ann@example.com");
  struct Case {
    std::string path;
    AB_Status status;
    std::vector<std::string> alerts;
  };
  const std::vector<std::string> told = {"Error saving address book file!"};
  const std::string full = tmp / "full.ldif";
  // On Linux /dev/full opens normally and fails each write for lack of space. A short export may
  // sit in a buffer until it is flushed, so the error can appear as late as the close.
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  const Case cases[] = {
      {tmp.path() + "/missing/out.ldif", AB_FAILURE, told},
      {full, AB_FAILURE, told},
      {tmp / "out.ldif", AB_SUCCESS, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The alerts are shared with another test file, so each case starts by emptying them.
    gAlerts.clear();
    EXPECT_EQ(book->ExportFile(&context, c.path.c_str(), 1, true), c.status);
    EXPECT_EQ(gAlerts, c.alerts);
    EXPECT_EQ(book->Flags() & AB_ContainerExporting, 0u);
  }
  EXPECT_NE(cvtest::ReadFile(tmp / "out.ldif").find("ann@example.com"), std::string::npos);
}

// A directory's search output holds paragraphs that are no entries: the
// "version" line before the records, comments, and the result lines and
// count after them. They add nothing, wherever they stand.
TEST_F(Jobs, LdifParagraphsWithoutValuesAddNoEntries) {
  const std::string ann =
      "dn: cn=Ann,ou=People,dc=example,dc=com\ncn: Ann\nmail: ann@example.com\nobjectclass: person\n";
  // Has a comment directly before its dn line and no objectclass, yet it is a real entry and must
  // be imported.
  const std::string bob = "# Bob, People\ndn: cn=Bob,ou=People,dc=example,dc=com\ncn: Bob\nmail: bob@example.com\n";
  const std::string result = "# search result\nsearch: 2\nresult: 0 Success\n";
  const std::string count = "# numEntries: 2\n";
  const std::string texts[] = {
      "version: 1\n\n" + ann + "\n" + bob + "\n" + result + "\n" + count,
      ann + "\n" + count + "\n" + bob + "\n" + result,
      ann + "\n# a comment alone\n\n" + bob,
  };
  int n = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string path = tmp / ("search" + std::to_string(n++) + ".ldif");
    ASSERT_TRUE(cvtest::WriteFile(path, text));
    EXPECT_EQ(book->ImportFile(&context, path.c_str(), 1, false), AB_SUCCESS);
    // The book is not emptied between rounds. Later files merge with the same two people by email,
    // and an entry made from a stray paragraph would stay and show up in this comparison. Sorting
    // removes the file's own order from it.
    std::vector<std::string> emails = Order();
    std::sort(emails.begin(), emails.end());
    EXPECT_EQ(emails, (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
  }
}

// A record or item that merges with an entry of the book leaves the entry's
// other fields as they are, whatever came before it in the LDIF or HTML file.
TEST_F(Jobs, AnImportedRecordKeepsTheFieldsItDoesNotName) {
  const uint32_t ann = Add("Ann", "Lee", "ann@example.com");
  AB_EntryValue v[2] = {};
  v[0].attrib = AB_attribWorkPhone;
  v[0].u.string = const_cast<char*>("555 0100");
  v[1].attrib = AB_attribInfo;
  v[1].u.string = const_cast<char*>("met at the fair");
  ASSERT_EQ(book->SetEntryAttributes(&context, ann, v, 2), AB_SUCCESS);
  // Carries the phone and description that the other record leaves out. If values were left over
  // from one record to the next, these would overwrite the fields set by hand above.
  const std::string bob =
      "dn: cn=Bob Roe,mail=bob@example.com\ncn: Bob Roe\nmail: bob@example.com\ntelephonenumber: 1\n"
      "description: d\nobjectclass: person\n\n";
  const std::string annAgain =
      "dn: cn=Ann Lee,mail=ann@example.com\ncn: Ann Lee\ngivenname: Ann\nsn: Lee\nmail: ann@example.com\n"
      "objectclass: person\n\n";
  const std::string htmlBob = "<DT><A HREF=\"mailto:bob@example.com\" NICKNAME=\"bobby\">Bob Roe</A>\n<DD>d\n";
  const std::string htmlAnn = "<DT><A HREF=\"mailto:ann@example.com\">Ann Lee</A>\n";
  auto html = [](const std::string& items) {
    return "<!DOCTYPE CORVANIS-Addressbook-file-1>\n<TITLE>Address Book</TITLE>\n<DL><p>\n" + items + "</DL><p>\n";
  };
  // Both orders are tried in both formats, since a value left behind by the earlier record shows
  // only when the fuller record comes first.
  const std::pair<std::string, std::string> texts[] = {
      {"ldif", annAgain + bob},
      {"ldif", bob + annAgain},
      {"html", html(htmlAnn + htmlBob)},
      {"html", html(htmlBob + htmlAnn)},
  };
  int n = 0;
  for (const auto& [kind, text] : texts) {
    SCOPED_TRACE(text);
    const std::string path = tmp / ("merge" + std::to_string(n++) + "." + kind);
    ASSERT_TRUE(cvtest::WriteFile(path, text));
    EXPECT_EQ(book->ImportFile(&context, path.c_str(), 1, false), AB_SUCCESS);
    EXPECT_EQ(book->GetNumEntries(), 2u);
    EXPECT_EQ(Text(ann, AB_attribWorkPhone), "555 0100");
    EXPECT_EQ(Text(ann, AB_attribInfo), "met at the fair");
  }
}

struct Progress {
  std::vector<int32_t> percents;
  std::vector<std::string> texts;
};
// The hooks are plain functions and cannot carry state, so they reach the current record through
// this pointer. It is null outside the copying test, so the hooks may be installed only while it
// is set.
Progress* gProgress = nullptr;
void SetPercent(ViewContext*, int32_t p) { gProgress->percents.push_back(p); }
void ShowText(ViewContext*, const char* t) { gProgress->texts.push_back(t); }

// One step copies up to 100 entries, so 250 go as 100, 100 and 50. The progress after each is
// 100/250 = 40, 200/250 = 80 and then 100 percent, after a first report of 0.
TEST_F(Jobs, CopyingTwoHundredFiftyIdsTakesThreeSteps) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 250; ++i) {
    const std::string m = "c" + std::to_string(i) + "@example.com";
    ids.push_back(Add("C", std::to_string(i).c_str(), m.c_str()));
  }
  LDIR_ServerRec* other = LDIR_NewServer(LDIR_PERSONAL_AB);
  std::free(other->fileName);
  std::free(other->description);
  other->fileName = strdup("other.qa2");
  other->description = strdup("Other Book");
  AB_ContainerInfo* dest = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, other, &dest), AB_SUCCESS);

  Progress seen;
  gProgress = &seen;
  ViewContextOps pops{};
  pops.setProgressPercent = SetPercent;
  pops.showProgressText = ShowText;
  ViewContext progress{};
  progress.ops = &pops;
  AB_JobRecord* job = AB_NewCopyJob(dest, book, ids.data(), 250, AB_CopyKindCopy);
  ASSERT_NE(job, nullptr);
  // A job is found by its address and its kind together, so the same pointer asked for as an
  // import gives null.
  EXPECT_EQ(AB_FindJob(job, AB_JobCopy), job);
  EXPECT_EQ(AB_FindJob(job, AB_JobImport), nullptr);
  int32_t pos = -1;
  bool done = false;
  EXPECT_EQ(book->BeginCopy(&progress, job->copy, &pos, &done), AB_SUCCESS);
  // Starts at 1 because BeginCopy does the first step itself. A copy of few entries could be done
  // before the loop begins.
  int steps = 1;
  while (!done) {
    book->CopyStep(&progress, job->copy, &pos, &done);
    ++steps;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(pos, 250);
  EXPECT_EQ(seen.texts, std::vector<std::string>{"Copying entries to Other Book"});
  EXPECT_EQ(seen.percents, (std::vector<int32_t>{0, 40, 80, 100}));
  EXPECT_EQ(dest->GetNumEntries(), 250u);
  EXPECT_EQ(book->GetNumEntries(), 250u);
  AB_EndJob(job);
  // The job has ended, so the pointer serves just as a value to look up and must not be used to
  // reach the job.
  EXPECT_EQ(AB_FindJob(job, AB_JobCopy), nullptr);

  // Moving takes the entries out of the source; a copy onto itself does
  // nothing.
  LDIR_ServerRec* rec3 = LDIR_NewServer(LDIR_PERSONAL_AB);
  std::free(rec3->fileName);
  rec3->fileName = strdup("third.qa2");
  AB_ContainerInfo* third = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, rec3, &third), AB_SUCCESS);
  EXPECT_EQ(book->MoveEntries(&context, third, ids.data(), 3), AB_SUCCESS);
  EXPECT_EQ(third->GetNumEntries(), 3u);
  EXPECT_EQ(book->GetNumEntries(), 247u);
  // Uses ids from the eleventh on, because the first three have just been moved out. With source
  // and destination the same, the call succeeds and adds no duplicates.
  EXPECT_EQ(book->CopyEntries(&context, book, ids.data() + 10, 2, false), AB_SUCCESS);
  EXPECT_EQ(book->GetNumEntries(), 247u);
  // Containers are released before the records they were opened from, in the same order as in
  // TearDown.
  third->Release();
  dest->Release();
  LDIR_ReleaseServer(rec3);
  LDIR_ReleaseServer(other);
  gProgress = nullptr;
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    // Only the pane notice is filled in; the other slots of this table are null.
    FE_MailOps ops = {};
    ops.notifyPaneChange = TestNotifyPaneChange;
    FE_InstallMailOps(ops);
  }
});
