// The entry list pane and the property panes over a real personal address
// book: composing to the selection, list expansion, sorting commands,
// deleting and dragging through queued jobs, and editing lists and people.
#include <gtest/gtest.h>
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/model/abtable.h"
#include "addrbook/panes/abpane.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "addrbook/panes/abprop.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

// Supplies the recording doubles for alerts, pane notices and list changes, and tests the panes
// through the AB_ calls against a book file in a temporary directory. The fixture opens one book
// and one entry list pane on it; its helpers add people, lists and members beneath the pane.
// Composing, deleting and dropping start loads in the scripted loader, so a test inspects the
// pending load and its job, then finishes it by hand. Property panes collect in gShown, and
// TearDown closes them before the entry list pane, the book and its server record. The container
// pane test reads the same alerts, which is why this vector isn't static.
std::vector<std::string> gAlerts;
// A null text is recorded as an empty string, because building a std::string from null is
// undefined.
static void SlotShowAlert(ViewContext*, const char* text) { gAlerts.push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});
// SetUp doesn't clear this one, so a test that reads it must clear it first or it will see notices
// from earlier tests.
std::vector<std::pair<int32_t, uintptr_t>> gPaneNotices;
static void TestNotifyPaneChange(MSG_Pane*, bool, int32_t code, uintptr_t value) {
  gPaneNotices.push_back({code, value});
}
// The count is signed: one added line is reported as 1 and one removed line as -1.
struct ListNotice {
  int32_t code, first, count;
};
std::vector<ListNotice> gListNotices;
// The pane isn't recorded, so with several panes open the notices can't be told apart by sender.
static void TestListChangeFinished(MSG_Pane*, bool, int32_t code, int32_t first, int32_t count) {
  gListNotices.push_back({code, first, count});
}

namespace {

// Panes to be disposed of in TearDown. A test that closes a pane itself must keep it out of here,
// or it would be disposed of twice.
std::vector<MSG_Pane*> gShown;
// Returning success accepts the pane, which from then on is the test's to dispose of.
AB_Status Show(MSG_Pane* pane, ViewContext*) {
  gShown.push_back(pane);
  return AB_SUCCESS;
}

class Panes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_WriteString("mail.identity.defaultdomain", "example.org");
    XP_SetProfileDirectory(tmp.path().c_str());
    scripted_loader::Reset();
    gAlerts.clear();
    gShown.clear();
    gListNotices.clear();
    context.ops = &ops;
    // This record is never added to the server list. The fixture alone looks after it, and the
    // book it describes is not one that a search of the list would find.
    server = LDIR_NewServer(LDIR_PERSONAL_AB);
    std::free(server->description);
    std::free(server->fileName);
    std::free(server->locale);
    server->description = strdup("Friends");
    server->fileName = strdup("friends.qa2");
    server->locale = strdup("C");
    ASSERT_EQ(AB_GetContainerForServer(&context, server, &book), AB_SUCCESS);
    ASSERT_EQ(AB_CreateEntryListPane(&pane, &context, nullptr), AB_SUCCESS);
    // The pane is given the book, but the fixture keeps its own reference and drops it in TearDown
    // after the pane is gone.
    ASSERT_EQ(AB_SetPaneContainer(pane, book), AB_SUCCESS);
  }
  void TearDown() override {
    while (scripted_loader::FinishNext(0)) {
    }
    // The sheets go first because closing the entry list pane sends a notice to those opened from
    // it.
    for (MSG_Pane* p : gShown) AB_DisposePane(p);
    EXPECT_EQ(AB_DisposePane(pane), AB_SUCCESS);
    book->Release();
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    EXPECT_EQ(AB_CountOpenListContainers(), 0);
    // Comes after the book's release, since the container was made from this record.
    LDIR_ReleaseServer(server);
  }
  // Leaves the entry type out, which makes the entry a person. The id stays 0 if the addition
  // fails.
  uint32_t Add(const char* name, const char* email) {
    AB_EntryValue v[2] = {};
    v[0].attrib = AB_attribDisplayName;
    v[0].u.string = const_cast<char*>(name);
    v[1].attrib = AB_attribEmailAddress;
    v[1].u.string = const_cast<char*>(email);
    uint32_t id = 0;
    EXPECT_EQ(book->AddEntry(&context, v, 2, 0, &id, false), AB_SUCCESS);
    return id;
  }
  uint32_t AddList(const char* name) {
    AB_EntryValue v[2] = {};
    v[0].attrib = AB_attribEntryType;
    v[0].u.number = 0;
    v[1].attrib = AB_attribDisplayName;
    v[1].u.string = const_cast<char*>(name);
    uint32_t id = 0;
    EXPECT_EQ(book->AddEntry(&context, v, 2, 0, &id, false), AB_SUCCESS);
    return id;
  }
  // Returns a container that the caller must release; TearDown's count of open lists fails
  // otherwise. It is null if the list can't be opened.
  AB_ContainerInfo* List(uint32_t id) {
    AB_ContainerInfo* list = nullptr;
    EXPECT_EQ(AB_GetContainerForList(&context, book, id, &list), AB_SUCCESS);
    return list;
  }
  // Works on the list's table, beneath the panes and their checks. That lets a test build a cycle
  // of lists, or change a list behind the back of a pane that shows it.
  void AddMember(AB_ContainerInfo* list, uint32_t id) {
    AB_Table_AddRow(list->GetTable(), book->Database()->env->AsHandle(), id);
  }
  // Turns an error into "(failed)", so that it can't be mistaken for a list that merely has no
  // addresses.
  std::string Addresses(uint32_t id) {
    char* text = nullptr;
    if (AB_AddressListForEntry(&context, book, id, &text) != AB_SUCCESS) return "(failed)";
    std::string s = text ? text : "";
    std::free(text);
    return s;
  }
  // Takes the container as an argument, so an entry can be read through the book or through a
  // list. The text is copied before the value is released.
  std::string Email(AB_ContainerInfo* c, uint32_t id) {
    AB_EntryValue* v = nullptr;
    if (c->ReadEntryAttribute(0, id, AB_attribEmailAddress, &v, false) != AB_SUCCESS || !v) return "(none)";
    std::string s = v->u.string ? v->u.string : "";
    AB_ReleaseEntryValues(v, 1);
    return s;
  }
  // Ask for the line after the last addition, because a new entry can shift the others in the sort
  // order.
  int32_t LineOf(uint32_t id) {
    int32_t line = -1;
    EXPECT_EQ(AB_GetLineOfEntry(pane, id, &line), AB_SUCCESS);
    return line;
  }

  cvtest::TempDir tmp{"abpanes"};
  ViewContextOps ops{};
  ViewContext context{};
  LDIR_ServerRec* server = nullptr;
  AB_ContainerInfo* book = nullptr;
  MSG_Pane* pane = nullptr;
};

TEST_F(Panes, NewMessageAddressesTheSelectionFromTheLastLineToTheFirst) {
  Add("Ann Lee", "ann@example.com");
  Add("Bob Roe", "bob");
  Add("Cy Dee", "cy@example.com");
  // Sorting by name fixes the lines as Ann 0, Bob 1 and Cy 2, which the expected order below
  // depends on.
  ASSERT_EQ(AB_SortByAttribute(pane, AB_attribDisplayName, true), AB_SUCCESS);
  const int32_t lines[3] = {0, 1, 2};
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdNewMessage, lines, 3), AB_SUCCESS);
  ASSERT_EQ(scripted_loader::Started().size(), 1u);
  char* expected =
      NET_PercentEncode("Cy Dee <cy@example.com>, Bob Roe <bob@example.org>, Ann Lee <ann@example.com>", 4);
  EXPECT_EQ(scripted_loader::Started()[0], std::string("mailto:?to=") + expected);
  std::free(expected);
  EXPECT_EQ(scripted_loader::Pending().back().record->reloadMethod, 2);
}

TEST_F(Panes, AListExpandsEachMemberOnceAndEndsOnItself) {
  const uint32_t ann = Add("Ann Lee", "ann@example.com");
  const uint32_t team = AddList("Team");
  const uint32_t inner = AddList("Inner");
  AB_ContainerInfo* list = List(team);
  AB_ContainerInfo* nested = List(inner);
  AddMember(list, ann);
  AddMember(list, inner);
  AddMember(nested, ann);
  // From Team the walk meets Ann, then Inner, whose two members, Ann and Team, have both been met
  // already. It must stop there with Ann listed once, and starting from Inner must give the same.
  AddMember(nested, team);  // a cycle through the outer list
  EXPECT_EQ(Addresses(team), "Ann Lee <ann@example.com>");
  EXPECT_EQ(Addresses(inner), "Ann Lee <ann@example.com>");
  // Zero is not the id of an entry, so this has to be reported as an error and not as an empty
  // list.
  EXPECT_EQ(Addresses(0), "(failed)");
  nested->Release();
  list->Release();
}

TEST_F(Panes, SortCommandsToggleTheSameColumnAndSetAnother) {
  auto* p = static_cast<AB_Pane*>(pane);
  EXPECT_EQ(p->PageSize(), 24u);
  // A size of zero is accepted without an error but leaves the old size in place.
  EXPECT_EQ(AB_SetPageSize(pane, 0), AB_SUCCESS);
  EXPECT_EQ(p->PageSize(), 24u);
  AB_AttribID attrib = 0;
  ASSERT_EQ(AB_GetSortColumn(pane, &attrib), AB_SUCCESS);
  // Stay at -1 if no column qualifies, which the assertions after the loop catch before either is
  // added to a command number.
  int sortColumn = -1, other = -1;
  for (int c = 0; c < 7; ++c) {
    uint8_t on = 0;
    int32_t check = 0;
    const char* label = nullptr;
    EXPECT_EQ(AB_GetPaneCommandState(pane, AB_cmdSortColumn0 + c, nullptr, 0, &on, &check, &label, nullptr), 1);
    // The checked command is the current sort column; the first enabled one that isn't checked
    // becomes the column to change to.
    if (check == 1) {
      sortColumn = c;
    } else if (on && other < 0) {
      other = c;
    }
    if (label) {
      // Searching backwards from position 0 can only match at the very start, so this is a test
      // for the prefix.
      EXPECT_EQ(std::string(label).rfind("by ", 0), 0u);
    }
  }
  ASSERT_GE(sortColumn, 0);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(AB_IsSortedAscending(pane));
  // Choosing the column that is already sorted turns the order round instead of setting the column
  // again.
  EXPECT_EQ(AB_RunPaneCommand(pane, AB_cmdSortColumn0 + sortColumn, nullptr, 0), AB_SUCCESS);
  EXPECT_FALSE(AB_IsSortedAscending(pane));
  // Read again just before the switch, so that the comparison below is between the columns on
  // either side of that one command.
  ASSERT_EQ(AB_GetSortColumn(pane, &attrib), AB_SUCCESS);
  EXPECT_EQ(AB_RunPaneCommand(pane, AB_cmdSortColumn0 + other, nullptr, 0), AB_SUCCESS);
  AB_AttribID now = 0;
  ASSERT_EQ(AB_GetSortColumn(pane, &now), AB_SUCCESS);
  EXPECT_NE(now, attrib);
  EXPECT_EQ(AB_RunPaneCommand(pane, AB_cmdAscending, nullptr, 0), AB_SUCCESS);
  EXPECT_TRUE(AB_IsSortedAscending(pane));
  EXPECT_EQ(AB_RunPaneCommand(pane, 99, nullptr, 0), AB_INVALID_COMMAND);
}

TEST_F(Panes, CommandStatesFollowTheSelectionAndTheContainer) {
  struct Case {
    int32_t command;
    int32_t count;
    bool enabled;
    const char* label;
  };
  // Labels are compared whole. The one for searching comes back with its %s still in it, so
  // whoever shows it has to fill that in.
  const Case cases[] = {
      {AB_cmdNewMessage, 0, true, "New Message"},
      {AB_cmdImport, 0, true, "Import Address Book File..."},
      {AB_cmdDelete, 0, false, "Delete"},
      {AB_cmdDelete, 1, true, "Delete"},
      {AB_cmdDeleteAll, 1, true, "Delete From All Lists"},
      {AB_cmdUndo, 0, false, "Undo"},
      {AB_cmdSearch, 0, false, "Searching %s..."},
      {AB_cmdProperties, 0, false, "Card Properties..."},
      {AB_cmdCall, 1, true, "Call"},
      {AB_cmdCall, 2, false, "Call"},
      {AB_cmdAddToBook, 1, false, "Add to Personal Address Book"},
  };
  // The book is empty in this test, so these lines don't exist. The states follow from the number
  // of lines and the container, not from the entries themselves.
  const int32_t lines[2] = {0, 1};
  for (const Case& c : cases) {
    // If the call left this unwritten, 9 would read as enabled and the disabled cases would fail.
    uint8_t on = 9;
    int32_t check = -1;
    const char* label = nullptr;
    EXPECT_EQ(AB_GetPaneCommandState(pane, c.command, lines, c.count, &on, &check, &label, nullptr), 1) << c.command;
    EXPECT_EQ(on != 0, c.enabled) << c.command << " with " << c.count;
    EXPECT_STREQ(label, c.label);
  }
  uint8_t on = 0;
  int32_t check = 0;
  EXPECT_EQ(AB_GetPaneCommandState(pane, AB_cmdAscending, nullptr, 0, &on, &check, nullptr, nullptr), 1);
  EXPECT_EQ(check, 1);
  EXPECT_EQ(AB_GetPaneCommandState(pane, 77, nullptr, 0, &on, &check, nullptr, nullptr), AB_INVALID_COMMAND);
}

TEST_F(Panes, DeleteQueuesOneJobPerRunOfLines) {
  for (const char* e : {"a@x", "b@x", "c@x", "d@x"}) Add(e, e);
  // Given out of order on purpose of the split: sorted, 3, 0, 1 becomes the run 0 to 1 and the run
  // 3, hence a first job of two entries and a second of one.
  const int32_t lines[3] = {3, 0, 1};
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdDelete, lines, 3), AB_SUCCESS);
  // One queue: the first run loads, the second waits behind it.
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_EQ(scripted_loader::Pending()[0].address, "addbook:copy");
  // The load's owner data leads to the job, which is how a test gets from a pending address to the
  // work behind it.
  AB_JobRecord* job = AB_FindJob(scripted_loader::Pending()[0].record->ownerData, AB_JobCopy);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->copy->kind, AB_CopyKindDelete);
  EXPECT_EQ(job->copy->count, 2);
  EXPECT_EQ(job->copy->ids[0], static_cast<AB_Pane*>(pane)->GetEntryIDForLine(0));
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  // After the load has finished, job is good only as a value to look up and must not be
  // dereferenced.
  EXPECT_EQ(AB_FindJob(job, AB_JobCopy), nullptr);  // the load's end ended it
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  AB_JobRecord* second = AB_FindJob(scripted_loader::Pending()[0].record->ownerData, AB_JobCopy);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->copy->count, 1);
}

TEST_F(Panes, DraggingOntoAListOfTheSameBookOnlyCopies) {
  const uint32_t ann = Add("Ann", "ann@x");
  AB_ContainerInfo* list = List(AddList("Team"));
  // Read after the list was added, since that entry takes a line too and could have moved Ann's.
  const int32_t line = LineOf(ann);
  EXPECT_EQ(AB_DragStatus(pane, &line, 1, list, 2), 0);
  // The last argument says what the drag allows and the result what it would do. Allowing 3 gives
  // 1, while 2 alone gives 0, so a list in Ann's own book takes a copy but not a move.
  EXPECT_EQ(AB_DragStatus(pane, &line, 1, list, 3), 1);
  EXPECT_EQ(AB_DragStatus(pane, &line, 1, book, 1), 0);  // onto itself

  LDIR_ServerRec* otherServer = LDIR_NewServer(LDIR_PERSONAL_AB);
  std::free(otherServer->fileName);
  otherServer->fileName = strdup("other.qa2");
  AB_ContainerInfo* other = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, otherServer, &other), AB_SUCCESS);
  // Another book accepts either request as it stands: 2 gives 2 and 1 gives 1.
  EXPECT_EQ(AB_DragStatus(pane, &line, 1, other, 2), 2);
  EXPECT_EQ(AB_DragStatus(pane, &line, 1, other, 1), 1);
  // The final true asks for a move, as the kind of the queued job shows.
  ASSERT_EQ(AB_DropOnContainer(pane, &line, 1, other, true), AB_SUCCESS);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  AB_JobRecord* job = AB_FindJob(scripted_loader::Pending()[0].record->ownerData, AB_JobCopy);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->copy->kind, AB_CopyKindMove);
  EXPECT_EQ(job->copy->destination, other);
  // The loads must end before the other book is released, because the job holds it as its
  // destination.
  while (scripted_loader::FinishNext(0)) {
  }
  other->Release();
  LDIR_ReleaseServer(otherServer);
  list->Release();
}

TEST_F(Panes, NewCardAndListGoToThePropertyCallbackOrAreDisposedOf) {
  // No callback has been set yet, so there is nobody to take the new pane and the command fails.
  EXPECT_EQ(AB_RunPaneCommand(pane, AB_cmdNewCard, nullptr, 0), AB_FAILURE);
  ASSERT_EQ(AB_SetPropertyPaneCallback(pane, Show), AB_SUCCESS);
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdNewCard, nullptr, 0), AB_SUCCESS);
  ASSERT_EQ(gShown.size(), 1u);
  MSG_Pane* card = gShown[0];
  EXPECT_EQ(card->PaneKind(), AB_PERSONENTRYPANE);
  uint8_t isNew = 0;
  EXPECT_EQ(AB_GetPaneFlag(card, 1, &isNew), AB_SUCCESS);
  EXPECT_EQ(isNew, 1);
  EXPECT_EQ(AB_GetPaneFlag(card, 7, &isNew), AB_INVALID_FLAG);
  AB_EntryValue v[2] = {};
  v[0].attrib = AB_attribDisplayName;
  v[0].u.string = const_cast<char*>("Dee Fox");
  v[1].attrib = AB_attribEmailAddress;
  v[1].u.string = const_cast<char*>("dee@x");
  // The values are kept in the pane. The book gets its entry from the commit that follows.
  ASSERT_EQ(AB_SetPersonAttributes(card, v, 2, 0), AB_SUCCESS);
  ASSERT_EQ(AB_CommitPropertySheet(card), AB_SUCCESS);
  ASSERT_EQ(book->GetNumEntries(), 1u);
  const uint32_t id = book->GetEntryIDForIndex(0);
  EXPECT_EQ(Email(book, id), "dee@x");
  // The commit gives the pane the id of the entry it made, so the sheet now stands for an existing
  // person.
  EXPECT_EQ(static_cast<AB_PersonPane*>(card)->EntryID(), id);

  // Closing the entry list tells the sheets opened from it.
  gPaneNotices.clear();
  EXPECT_EQ(AB_DisposePane(pane), AB_SUCCESS);
  // Comparing the whole vector shows that closing sent exactly one notice, for the one sheet that
  // is open.
  EXPECT_EQ(gPaneNotices, (std::vector<std::pair<int32_t, uintptr_t>>{{16, 0}}));
  // TearDown disposes of pane and expects that to succeed, so the closed one is replaced. It needs
  // no container for that.
  ASSERT_EQ(AB_CreateEntryListPane(&pane, &context, nullptr), AB_SUCCESS);
}

TEST_F(Panes, AnExistingPersonIsEditedInPlace) {
  const uint32_t ann = Add("Ann", "ann@x");
  MSG_Pane* card = nullptr;
  ASSERT_EQ(AB_CreatePersonPane(&card, &context, nullptr, book, ann, pane), AB_SUCCESS);
  gShown.push_back(card);
  const AB_AttribID ids[2] = {AB_attribEmailAddress, AB_attribDisplayName};
  AB_EntryValue* got = nullptr;
  // Goes in as the number of attributes wanted and comes back as the number of values. They are in
  // the order asked for, so the address is at index 0.
  uint16_t n = 2;
  ASSERT_EQ(AB_GetPersonAttributes(card, ids, &got, &n, 0), AB_SUCCESS);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(got[0].u.string, "ann@x");
  AB_ReleaseEntryValues(got, n);
  AB_EntryValue v{};
  v.attrib = AB_attribEmailAddress;
  v.u.string = const_cast<char*>("ann@y");
  // Passes the address alone. The commit must change that entry, not add another, which the count
  // at the end confirms.
  ASSERT_EQ(AB_SetPersonAttributes(card, &v, 1, 0), AB_SUCCESS);
  EXPECT_EQ(Email(book, ann), "ann@x");  // nothing written before the commit
  gPaneNotices.clear();
  ASSERT_EQ(AB_CommitPropertySheet(card), AB_SUCCESS);
  EXPECT_EQ(Email(book, ann), "ann@y");
  EXPECT_EQ(book->GetNumEntries(), 1u);
  EXPECT_EQ(AB_SetContainer(card, book), AB_FAILURE);  // an existing entry stays where it is
}

TEST_F(Panes, AListWithoutANameAlertsAndWritesNothing) {
  MSG_Pane* list = nullptr;
  ASSERT_EQ(AB_CreateMailingListPane(&list, &context, nullptr, book, 0, pane), AB_SUCCESS);
  gShown.push_back(list);
  // The missing name is found before anything is written: one alert, an error status and a book
  // that is still empty.
  EXPECT_EQ(AB_CommitPropertySheet(list), AB_INVALID_FLAG);
  EXPECT_EQ(gAlerts, (std::vector<std::string>{"You must enter a list name."}));
  EXPECT_EQ(book->GetNumEntries(), 0u);
}

TEST_F(Panes, TypedAddressesBecomeMembersAndTheUnknownOneANewEntry) {
  const uint32_t ann = Add("Ann Lee", "ann@example.com");
  MSG_Pane* made = nullptr;
  ASSERT_EQ(AB_CreateMailingListPane(&made, &context, nullptr, book, 0, pane), AB_SUCCESS);
  gShown.push_back(made);
  auto* list = static_cast<AB_MailingListPane*>(made);
  // The text is split at the comma and looked up in the book. Ann is found and becomes a reference
  // to her entry; Zed isn't, so his member has no container and keeps the text as typed.
  ASSERT_EQ(AB_AddAddressesToMailingList(made, -1, "Ann Lee <ann@example.com>, Zed <zed@example.com>", false),
            AB_SUCCESS);
  ASSERT_EQ(list->LineCount(), 2);
  EXPECT_EQ(list->Member(0)->container, book);
  EXPECT_EQ(list->Member(0)->id, ann);
  EXPECT_EQ(list->Member(1)->container, nullptr);
  EXPECT_STREQ(list->Member(1)->address, "Zed <zed@example.com>");
  // The same entry again is refused.
  EXPECT_EQ(list->AddMemberEntry(-1, book, ann, false), AB_NAME_IN_USE);
  EXPECT_EQ(list->LineCount(), 2);

  AB_EntryValue name{};
  name.attrib = AB_attribFullName;  // kept as the display name
  name.u.string = const_cast<char*>("Team");
  ASSERT_EQ(AB_SetMailingListProperties(made, &name, 1), AB_SUCCESS);
  // Writes the list entry, a new person for Zed and both memberships. The name had to be set
  // first, as a list without one is refused.
  ASSERT_EQ(AB_CommitPropertySheet(made), AB_SUCCESS);
  AB_ContainerInfo* lc = list->ListContainer();
  ASSERT_NE(lc, nullptr);
  EXPECT_EQ(lc->GetNumEntries(), 2u);
  EXPECT_EQ(book->GetNumEntries(), 3u);  // Ann, the list and Zed
  // After the commit the typed member has become a real one, with the list as its container and an
  // id that can be read from the book.
  EXPECT_EQ(list->Member(1)->container, lc);
  EXPECT_EQ(Email(book, list->Member(1)->id), "zed@example.com");
  // Starts at 1 so that reading 0 proves the call wrote it: the saved list no longer counts as
  // new.
  uint8_t isNew = 1;
  EXPECT_EQ(AB_GetPaneFlag(made, 1, &isNew), AB_SUCCESS);
  EXPECT_EQ(isNew, 0);

  // Removing a member deletes it from the list at the next commit.
  const int32_t first = 0;
  ASSERT_EQ(AB_RunPaneCommand(made, AB_cmdDelete, &first, 1), AB_SUCCESS);
  EXPECT_EQ(lc->GetNumEntries(), 2u);
  ASSERT_EQ(AB_CommitPropertySheet(made), AB_SUCCESS);
  EXPECT_EQ(lc->GetNumEntries(), 1u);
  // Removal from the list leaves the person in the book, so its count doesn't change.
  EXPECT_EQ(book->GetNumEntries(), 3u);
}

TEST_F(Panes, AnOpenListFollowsChangesMadeElsewhere) {
  const uint32_t ann = Add("Ann", "ann@x");
  const uint32_t bob = Add("Bob", "bob@x");
  const uint32_t team = AddList("Team");
  AB_ContainerInfo* lc = List(team);
  AddMember(lc, ann);
  MSG_Pane* made = nullptr;
  ASSERT_EQ(AB_CreateMailingListPane(&made, &context, nullptr, book, team, pane), AB_SUCCESS);
  gShown.push_back(made);
  auto* list = static_cast<AB_MailingListPane*>(made);
  ASSERT_EQ(list->LineCount(), 1);
  // Goes straight to the table and never calls the pane, which must pick up the new member through
  // the container's notices.
  AddMember(lc, bob);
  ASSERT_EQ(list->LineCount(), 2);
  EXPECT_EQ(list->GetMemberEntryID(1), bob);
  ASSERT_EQ(lc->DeleteEntries(&ann, 1), AB_SUCCESS);
  ASSERT_EQ(list->LineCount(), 1);
  // With Ann gone Bob moves up from member 1 to member 0.
  EXPECT_EQ(list->GetMemberEntryID(0), bob);
  lc->Release();
}

TEST_F(Panes, CompletionResultsAndReloadingChangeAListsMembers) {
  const uint32_t ann = Add("Ann", "ann@x");
  const uint32_t bob = Add("Bob", "bob@x");
  const uint32_t team = AddList("Team");
  AB_ContainerInfo* lc = List(team);
  AddMember(lc, ann);
  MSG_Pane* made = nullptr;
  ASSERT_EQ(AB_CreateMailingListPane(&made, &context, nullptr, book, team, pane), AB_SUCCESS);
  gShown.push_back(made);
  auto* list = static_cast<AB_MailingListPane*>(made);
  ASSERT_EQ(list->LineCount(), 1);

  // The two kinds of result: one refers to an entry in the book, the other holds a bare address.
  // Adding them to the list doesn't take them over, so both are released at the end.
  AB_NameCompletionCookie* entry = AB_CookieForEntry(pane, book, bob, "Bob");
  AB_NameCompletionCookie* typed = AB_CookieForAddress("Zed <zed@x>", 0);
  ASSERT_EQ(AB_AddCookieToMailingList(made, -1, entry, false), AB_SUCCESS);
  ASSERT_EQ(AB_AddCookieToMailingList(made, -1, typed, false), AB_SUCCESS);
  ASSERT_EQ(list->LineCount(), 3);
  EXPECT_EQ(list->GetMemberEntryID(1), bob);
  EXPECT_EQ(list->GetMemberEntryID(2), 0u);  // an address, no entry yet
  EXPECT_EQ(AB_AddCookieToMailingList(pane, -1, entry, false), AB_INVALID_PANE);

  // Reading the list again drops what was not saved.
  ASSERT_EQ(AB_ReloadMailingListPane(made), AB_SUCCESS);
  ASSERT_EQ(list->LineCount(), 1);
  EXPECT_EQ(list->GetMemberEntryID(0), ann);
  EXPECT_EQ(AB_ReloadMailingListPane(pane), AB_INVALID_PANE);
  AB_ReleaseCookie(entry);
  AB_ReleaseCookie(typed);
  lc->Release();
}

TEST_F(Panes, TheHtmlMailFlagIsKeptWithTheAddressInTheFirstBook) {
  // This is found through the server list, so it isn't the fixture's own book. It comes with a
  // reference, which is dropped at the end of the test.
  AB_ContainerInfo* first = AB_FirstPersonalAddressBook(&context);
  ASSERT_NE(first, nullptr);
  // The checks below are relative to this count, so they don't depend on what the first book
  // already holds.
  const uint32_t before = first->GetNumEntries();
  EXPECT_FALSE(AB_GetHTMLMailPreference(pane, "zed@example.com"));
  // An empty address is refused. The count checked after the next call shows that no person was
  // added for it.
  EXPECT_FALSE(AB_SetHTMLMailPreference(pane, "Zed", "", true));

  // Unknown: a person is added to the first book, named as given.
  ASSERT_TRUE(AB_SetHTMLMailPreference(pane, "Zed", "zed@example.com", true));
  ASSERT_EQ(first->GetNumEntries(), before + 1);
  EXPECT_TRUE(AB_GetHTMLMailPreference(pane, "zed@example.com"));
  EXPECT_FALSE(AB_GetHTMLMailPreference(pane, "ed@example.com"));  // a part is no match

  // Known: the same entry changes.
  ASSERT_TRUE(AB_SetHTMLMailPreference(pane, "Other", "zed@example.com", false));
  EXPECT_EQ(first->GetNumEntries(), before + 1);
  EXPECT_FALSE(AB_GetHTMLMailPreference(pane, "zed@example.com"));
  first->Release();
}

TEST_F(Panes, ThePaneCharsetIsItsWindowsCharset) {
  ASSERT_EQ(AB_SetPaneCharset(pane, 17), AB_SUCCESS);
  EXPECT_EQ(AB_WindowCharsetOfContext(&context), 17);
  // Shares the context with the real pane, so a refused call that still stored its charset would
  // show up in the last check.
  MSG_Pane plain(&context, nullptr);
  EXPECT_EQ(AB_SetPaneCharset(&plain, 2), AB_INVALID_PANE);
  EXPECT_EQ(AB_WindowCharsetOfContext(&context), 17);
}

TEST_F(Panes, WrongKindsOfHandleAreRefused) {
  MSG_Pane plain(&context, nullptr);
  int local = 0;
  // Points at an int, which is too small to be a pane. The calls must turn it down without reading
  // through it as one.
  auto* bogus = reinterpret_cast<MSG_Pane*>(&local);
  uint32_t id = 0;
  EXPECT_EQ(AB_GetEntryIdAtLine(&plain, 0, &id), AB_INVALID_PANE);
  EXPECT_EQ(AB_GetEntryIdAtLine(bogus, 0, &id), AB_INVALID_PANE);
  // This pane lives on the stack, so refusing it matters: deleting it would free memory that never
  // came from the heap.
  EXPECT_EQ(AB_DisposePane(&plain), AB_INVALID_PANE);
  EXPECT_EQ(AB_RunPaneCommand(bogus, 0, nullptr, 0), AB_INVALID_PANE);
  EXPECT_EQ(AB_SetPaneContainer(&plain, book), AB_INVALID_PANE);
  // A proper pane handle this time, but an entry list has no sheet to commit.
  EXPECT_EQ(AB_CommitPropertySheet(pane), AB_INVALID_PANE);
  EXPECT_EQ(AB_SetPaneContainer(pane, reinterpret_cast<AB_ContainerInfo*>(&local)), AB_INVALID_CONTAINER);
  // A bad container gives 0, the answer for a drop that isn't possible, and not an error status.
  EXPECT_EQ(AB_DragStatus(pane, nullptr, 0, reinterpret_cast<AB_ContainerInfo*>(&local), 1), 0);
  EXPECT_EQ(AB_QueueCopyJob(pane, book, nullptr, 0, nullptr, 2), AB_INVALID_ARGUMENT);
  // Shows that none of the refused calls got as far as starting a load.
  EXPECT_TRUE(scripted_loader::Started().empty());
}

TEST_F(Panes, OneAttributeAtALineAndTypeDown) {
  Add("Ann Lee", "ann@example.com");
  Add("Bob Roe", "bob@example.com");
  // The last entry to be added, so its line stays valid for the reads and the write below.
  const int32_t bob = LineOf(Add("Bob Zed", "zed@example.com"));
  AB_EntryValue* v = nullptr;
  ASSERT_EQ(AB_GetEntryAttributeAtLine(pane, bob, AB_attribEmailAddress, &v), AB_SUCCESS);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->u.string, "zed@example.com");
  AB_ReleaseEntryValues(v, 1);
  AB_EntryValue one = {};
  one.attrib = AB_attribEmailAddress;
  one.u.string = const_cast<char*>("z@example.org");
  ASSERT_EQ(AB_SetEntryAttributeAtLine(pane, bob, &one), AB_SUCCESS);
  v = nullptr;
  ASSERT_EQ(AB_GetEntryAttributeAtLine(pane, bob, AB_attribEmailAddress, &v), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "z@example.org");
  AB_ReleaseEntryValues(v, 1);
  MSG_Pane plain(&context, nullptr);
  EXPECT_EQ(AB_GetEntryAttributeAtLine(&plain, 0, AB_attribEmailAddress, &v), AB_INVALID_PANE);
  EXPECT_EQ(AB_SetEntryAttributeAtLine(&plain, 0, &one), AB_INVALID_PANE);
  EXPECT_EQ(AB_TypeDown(&plain, "b", -1), AB_INVALID_PANE);
  EXPECT_EQ(AB_MailingListReserved(pane), 0);
  // Search terms are a directory's; an address book has none.
  EXPECT_EQ(AB_SetDirectorySearchTerms(pane, nullptr, nullptr, nullptr, 0, true), AB_INVALID_CONTAINER);
  EXPECT_EQ(AB_SetDirectorySearchTerms(&plain, nullptr, nullptr, nullptr, 0, true), AB_INVALID_PANE);
  // Type-down announces the first line whose sort value starts with the
  // text, as a select-line notice.
  gPaneNotices.clear();
  // Both Bob Roe and Bob Zed begin with the text; the earlier line, Bob Roe, is the one to be
  // announced.
  ASSERT_EQ(AB_TypeDown(pane, "Bob", -1), AB_SUCCESS);
  ASSERT_EQ(gPaneNotices.size(), 1u);
  EXPECT_EQ(gPaneNotices[0].first, 17);
  // The notice carries the line number as its value, which is turned back into an entry to check
  // the name.
  int32_t shown = static_cast<int32_t>(gPaneNotices[0].second);
  uint32_t id = 0;
  ASSERT_EQ(AB_GetEntryIdAtLine(pane, shown, &id), AB_SUCCESS);
  v = nullptr;
  ASSERT_EQ(AB_GetEntryAttributeAtLine(pane, shown, AB_attribDisplayName, &v), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "Bob Roe");
  AB_ReleaseEntryValues(v, 1);
}

TEST_F(Panes, ContainerNoticesBecomePaneNotices) {
  // Drops the notices sent when SetUp gave the pane its book, leaving those caused by the
  // addition.
  gListNotices.clear();
  const uint32_t ann = Add("Ann", "ann@x");
  ASSERT_FALSE(gListNotices.empty());
  EXPECT_EQ(gListNotices.back().code, AB_PaneInserted);
  EXPECT_EQ(gListNotices.back().first, LineOf(ann));
  EXPECT_EQ(gListNotices.back().count, 1);
  gListNotices.clear();
  ASSERT_EQ(book->DeleteEntries(&ann, 1), AB_SUCCESS);
  ASSERT_FALSE(gListNotices.empty());
  // A removal arrives under the same code as an insertion; the negative count is what tells them
  // apart.
  EXPECT_EQ(gListNotices.back().code, AB_PaneInserted);
  EXPECT_EQ(gListNotices.back().count, -1);
  EXPECT_EQ(static_cast<AB_Pane*>(pane)->LineCount(), 0);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_MailOps ops = {};
    // From here on the pane and list notices reach the vectors that the tests above read.
    ops.notifyPaneChange = TestNotifyPaneChange;
    ops.listChangeFinished = TestListChangeFinished;
    FE_InstallMailOps(ops);
  }
});
