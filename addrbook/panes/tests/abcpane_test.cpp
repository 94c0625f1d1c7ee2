// The container pane over the server list: its lines, servers added by the
// pane and by others, renaming clashes, deleting, expanding books into
// their lists and composing to lists.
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
#include "addrbook/panes/abcpane.h"
#include "addrbook/panes/abpane.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abprop.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

// Drives the container pane mostly through the AB_ calls, and through the pane class itself where
// a check needs its lines. SetUp frees the server list, writes one directory into the default
// preferences and loads a new pane on a temporary profile directory. What the pane asks of its
// user lands in the global vectors, so a test can look at alerts, questions and edited servers
// after the call returns. Deletions and additions are checked both in the pane's lines and in the
// server list, because the two must change together. TearDown finishes outstanding loads, disposes
// of the pane and then expects no open containers, so a test has to release what it acquires.
extern std::vector<std::string> gAlerts;

namespace {

std::vector<std::string> gQuestions;
// Ask returns this for each question. SetUp puts it back to 0, which declines, so a test must set
// 1 before a confirmed deletion can go through.
int gAnswer = 0;
int Ask(ViewContext*, const char* text) {
  gQuestions.push_back(text);
  return gAnswer;
}
// Holds the records by plain pointer. Edit returns at once, and the test then plays the user's
// part by filling in the record and calling AB_ServerRecordChanged.
std::vector<std::pair<LDIR_ServerRec*, bool>> gEdited;
void Edit(LDIR_ServerRec* server, ViewContext*, MSG_Pane*, bool isNew) { gEdited.push_back({server, isNew}); }

class ContainerPane : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    XP_SetProfileDirectory(tmp.path().c_str());
    // Drops a list left by an earlier test before the defaults below are written, so that the list
    // the pane loads is built with them.
    LDIR_FreeServerList();
    PREF_WriteDefaultString("ldap_2.servers.hubvale.serverName", "members.example.test");
    PREF_WriteDefaultString("ldap_2.servers.hubvale.description", "Member Directory");
    scripted_loader::Reset();
    gAlerts.clear();
    gQuestions.clear();
    gEdited.clear();
    gAnswer = 0;
    // Questions go through the context's own table, unlike alerts, which the other test file
    // installs for the whole binary. The table must be attached to the context before the pane is
    // created from it.
    ops.askConfirm = Ask;
    context.ops = &ops;
    ASSERT_EQ(AB_CreateContainerPane(&pane, &context, nullptr), AB_SUCCESS);
    ASSERT_EQ(AB_SetNewServerCallback(pane, Edit), AB_SUCCESS);
    ASSERT_EQ(AB_LoadContainerPane(pane), AB_SUCCESS);
    // A second view of the same object for calling its methods, not a second owner; TearDown
    // disposes of it once, through pane.
    cp = static_cast<AB_ContainerPane*>(pane);
  }
  void TearDown() override {
    // Repeats until nothing is left, since finishing one load can let a queued one start. This
    // must come before the pane goes away.
    while (scripted_loader::FinishNext(0)) {
    }
    EXPECT_EQ(AB_DisposePane(pane), AB_SUCCESS);
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    EXPECT_EQ(AB_CountOpenListContainers(), 0);
    LDIR_FreeServerList();
  }
  // GetDescription hands over a string that the caller frees. A null one is stored as an empty
  // string, so an index in the result stays equal to the line number.
  std::vector<std::string> Descriptions() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < cp->LineCount(); ++i) {
      char* d = cp->ContainerAt(i)->GetDescription();
      out.push_back(d ? d : "");
      std::free(d);
    }
    return out;
  }
  // Gives -1 when the pane shows no book; the first test asserts that the default list has one.
  int32_t FirstBook() {
    for (int32_t i = 0; i < cp->LineCount(); ++i)
      if (cp->ContainerAt(i)->GetType() == AB_PABContainer) return i;
    return -1;
  }
  int32_t FirstDirectory() {
    for (int32_t i = 0; i < cp->LineCount(); ++i)
      if (cp->ContainerAt(i)->GetType() == AB_LDAPContainer) return i;
    return -1;
  }
  // Puts a person into the book, then a list, then the person into the list, and returns the
  // list's id. The member text serves as both name and address. The checks are EXPECTs because
  // ASSERT can't be used in a function that returns a value.
  uint32_t AddList(AB_ContainerInfo* book, const char* name, const char* member) {
    AB_EntryValue p[2] = {};
    p[0].attrib = AB_attribDisplayName;
    p[0].u.string = const_cast<char*>(member);
    p[1].attrib = AB_attribEmailAddress;
    p[1].u.string = const_cast<char*>(member);
    uint32_t person = 0;
    EXPECT_EQ(book->AddEntry(&context, p, 2, 0, &person, false), AB_SUCCESS);
    AB_EntryValue v[2] = {};
    v[0].attrib = AB_attribEntryType;
    // The person above was added without an entry type; this value is what sets the list entry
    // apart, and its id is then opened as a list.
    v[0].u.number = 0;
    v[1].attrib = AB_attribDisplayName;
    v[1].u.string = const_cast<char*>(name);
    uint32_t id = 0;
    EXPECT_EQ(book->AddEntry(&context, v, 2, 0, &id, false), AB_SUCCESS);
    AB_ContainerInfo* list = nullptr;
    EXPECT_EQ(AB_GetContainerForList(&context, book, id, &list), AB_SUCCESS);
    // Links the row of the person already in the book, so the book doesn't gain a second entry.
    AB_Table_AddRow(list->GetTable(), book->Database()->env->AsHandle(), person);
    list->Release();
    return id;
  }

  cvtest::TempDir tmp{"abcpane"};
  ViewContextOps ops{};
  ViewContext context{};
  MSG_Pane* pane = nullptr;
  AB_ContainerPane* cp = nullptr;
};

TEST_F(ContainerPane, LinesFollowTheServerListAndItsAdditionsOnce) {
  const int32_t shown = cp->LineCount();
  EXPECT_EQ(shown, XP_ListLength(LDIR_ServerList()));
  int32_t servers = 0;
  ASSERT_EQ(AB_CountServerContainers(pane, &servers), AB_SUCCESS);
  EXPECT_EQ(servers, shown);
  std::vector<AB_ContainerInfo*> held(2);
  // Goes in as the room in held and comes back as the number filled in.
  int32_t asked = 2;
  ASSERT_EQ(AB_GetServerContainers(pane, held.data(), &asked), AB_SUCCESS);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(held[1], cp->ContainerAt(1));
  ASSERT_GE(FirstBook(), 0);
  ASSERT_GE(FirstDirectory(), 0);

  // Another window adds a book: one new line.
  LDIR_ServerRec* other = LDIR_NewServer(LDIR_PERSONAL_AB);
  // The record's strings are on the malloc heap, so the old one is freed and a strdup copy put in.
  // A literal here would later be passed to free.
  std::free(other->description);
  other->description = strdup("Elsewhere");
  std::free(other->fileName);
  other->fileName = strdup("elsewhere.qa2");
  // The pane isn't called at all; it has to learn of the new server from the list. The list keeps
  // the record, so the test doesn't release it.
  LDIR_AddServer(LDIR_ServerList(), other);
  EXPECT_EQ(cp->LineCount(), shown + 1);
  EXPECT_EQ(Descriptions().back(), "Elsewhere");

  // The pane's own addition after the user's dialog: one line, not two.
  const int32_t first = FirstBook();
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdNewAddressBook, &first, 1), AB_SUCCESS);
  ASSERT_EQ(gEdited.size(), 1u);
  EXPECT_TRUE(gEdited[0].second);
  EXPECT_EQ(cp->LineCount(), shown + 1);  // nothing until the dialog is done
  LDIR_ServerRec* made = gEdited[0].first;
  std::free(made->description);
  made->description = strdup("Mine");
  std::free(made->fileName);
  made->fileName = strdup("mine.qa2");
  // Stands for the dialog being confirmed. The record joins the server list here, and the pane
  // must not count the list's own notice as a further line: shown + 2 is Elsewhere and Mine.
  ASSERT_EQ(AB_ServerRecordChanged(pane, made), AB_SUCCESS);
  EXPECT_EQ(cp->LineCount(), shown + 2);
  EXPECT_EQ(Descriptions()[first + 1], "Mine");
  EXPECT_EQ(XP_ListIndexOf(LDIR_ServerList(), made), first + 2);
}

TEST_F(ContainerPane, ANameOfAnotherServerIsRefused) {
  const int32_t dir = FirstDirectory();
  LDIR_ServerRec* server = cp->ContainerAt(dir)->GetDIRServer();
  char* before = strdup(server->description);
  std::free(server->description);
  // The mixed capitals must still clash with the name of a book in the default list.
  server->description = strdup("PERSONAL address book");
  EXPECT_EQ(AB_ServerRecordChanged(pane, server), AB_NAME_IN_USE);
  EXPECT_EQ(gAlerts, (std::vector<std::string>{"You already have an address book or directory with this name. \n"
                                               "Please enter a different name."}));
  std::free(server->description);
  // Ownership of the saved copy passes back to the record, so it isn't freed here. The call that
  // follows also shows that a server doesn't clash with its own name.
  server->description = before;
  EXPECT_EQ(AB_ServerRecordChanged(pane, server), AB_SUCCESS);
}

TEST_F(ContainerPane, PropertiesAreReadAndWrittenByLine) {
  const int32_t dir = FirstDirectory();
  AB_ContainerPropertyValue* v = nullptr;
  ASSERT_EQ(AB_ReadContainerPropertyAtLine(pane, dir, AB_propDescription, &v), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, cp->ContainerAt(dir)->GetDIRServer()->description);
  // Copied because the value is released on the next line, while the old name is needed again at
  // the end.
  const std::string before = v->u.string;
  AB_ReleaseContainerPropertyValues(v, 1);

  AB_ContainerPropertyValue name{};
  name.property = AB_propDescription;
  name.u.string = const_cast<char*>("Renamed directory");
  ASSERT_EQ(AB_WriteContainerPropertyAtLine(pane, dir, &name), AB_SUCCESS);
  ASSERT_EQ(AB_ReadContainerPropertyAtLine(pane, dir, AB_propDescription, &v), AB_SUCCESS);
  EXPECT_STREQ(v->u.string, "Renamed directory");
  AB_ReleaseContainerPropertyValues(v, 1);

  // LineCount() is the first number past the last line, the nearest invalid one.
  EXPECT_EQ(AB_ReadContainerPropertyAtLine(pane, cp->LineCount(), AB_propDescription, &v), AB_INVALID_CONTAINER);
  EXPECT_EQ(AB_WriteContainerPropertyAtLine(pane, cp->LineCount(), &name), AB_INVALID_CONTAINER);
  // A real pane object of the wrong kind. The line passed with it is a valid one, so the refusal
  // can come from the kind alone.
  MSG_Pane plain(nullptr, nullptr);
  EXPECT_EQ(AB_ReadContainerPropertyAtLine(&plain, dir, AB_propDescription, &v), AB_INVALID_PANE);
  EXPECT_EQ(AB_WriteContainerPropertyAtLine(&plain, dir, &name), AB_INVALID_PANE);
  // The name is stored with the server list; later tests expect it back.
  name.u.string = const_cast<char*>(before.c_str());
  EXPECT_EQ(AB_WriteContainerPropertyAtLine(pane, dir, &name), AB_SUCCESS);
}

TEST_F(ContainerPane, TheLastBookIsKeptAndADirectoryIsAskedAbout) {
  std::vector<int32_t> books;
  for (int32_t i = 0; i < cp->LineCount(); ++i)
    if (cp->ContainerAt(i)->GetType() == AB_PABContainer) books.push_back(i);
  const int32_t shown = cp->LineCount();
  // Selects all the books at once. The deletion is refused as a whole, with one alert and before
  // any question is asked.
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdDelete, books.data(), static_cast<int32_t>(books.size())), AB_SUCCESS);
  EXPECT_EQ(gAlerts, (std::vector<std::string>{"You must have at least one address book."}));
  EXPECT_TRUE(gQuestions.empty());
  const int32_t dir = FirstDirectory();
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdDelete, &dir, 1), AB_SUCCESS);
  ASSERT_EQ(gQuestions.size(), 1u);
  // The name is the description written in SetUp, so the test counts on that directory being the
  // first one listed.
  EXPECT_EQ(gQuestions[0],
            "Deleting 'Member Directory' will remove this directory.\nAre you sure you still want to delete this "
            "directory?");
  EXPECT_EQ(cp->LineCount(), shown);  // declined
  gAnswer = 1;
  const int32_t servers = XP_ListLength(LDIR_ServerList());
  // The line number is still good, because the declined deletion moved nothing.
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdDelete, &dir, 1), AB_SUCCESS);
  EXPECT_EQ(cp->LineCount(), shown - 1);
  EXPECT_EQ(XP_ListLength(LDIR_ServerList()), servers - 1);
}

TEST_F(ContainerPane, ABookExpandsIntoItsListsAndComposesToThem) {
  const int32_t line = FirstBook();
  AB_ContainerInfo* book = cp->ContainerAt(line);
  // A start value that no toggle here produces, so reading 0 afterwards proves that ToggleLine
  // wrote it.
  int32_t change = -7;
  EXPECT_EQ(cp->ToggleDelta(line), 0);
  cp->ToggleLine(line, &change);  // no lists: nothing but its change notice
  EXPECT_EQ(change, 0);
  const int32_t shown = cp->LineCount();
  AddList(book, "Alpha", "a@example.com");
  AddList(book, "Beta", "b@example.com");
  // ToggleDelta tells what a toggle would do without doing it: 2 while the book is closed over two
  // lists, -2 once it is open.
  EXPECT_EQ(cp->ToggleDelta(line), 2);
  cp->ToggleLine(line, &change);
  EXPECT_EQ(change, 2);
  ASSERT_EQ(cp->LineCount(), shown + 2);
  EXPECT_EQ(cp->ToggleDelta(line), -2);
  EXPECT_EQ(cp->ContainerAt(line + 1)->GetType(), AB_MListContainer);

  const int32_t lists[2] = {line + 1, line + 2};
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdNewMessage, lists, 2), AB_SUCCESS);
  ASSERT_EQ(scripted_loader::Started().size(), 1u);
  char* second = nullptr;
  char* first = nullptr;
  // Borrowed from the pane's lines without a reference, so they are used only before the book is
  // closed again below.
  auto* l1 = static_cast<AB_NonDirectoryContainerInfo*>(cp->ContainerAt(line + 1));
  auto* l2 = static_cast<AB_NonDirectoryContainerInfo*>(cp->ContainerAt(line + 2));
  ASSERT_EQ(AB_AddressListForEntry(&context, book, l1->ListId(), &first), AB_SUCCESS);
  ASSERT_EQ(AB_AddressListForEntry(&context, book, l2->ListId(), &second), AB_SUCCESS);
  // Composing runs from the last selected line to the first, so Beta's address precedes Alpha's.
  // Using the same encoder for the expected text leaves order and separator as the things under
  // test.
  char* encoded = NET_PercentEncode((std::string(second) + ", " + first).c_str(), 4);
  EXPECT_EQ(scripted_loader::Started()[0], std::string("mailto:?to=") + encoded);
  std::free(encoded);
  std::free(first);
  std::free(second);
  // A book stands for no address of its own, so the message opens without recipients.
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdNewMessage, &line, 1), AB_SUCCESS);
  EXPECT_EQ(scripted_loader::Started().back(), "mailto:");

  // Lists dragged onto a list pane become its members; books do not.
  MSG_Pane* made = nullptr;
  ASSERT_EQ(AB_CreateMailingListPane(&made, &context, nullptr, book, 0, nullptr), AB_SUCCESS);
  EXPECT_EQ(AB_DragStatusOnMailingListPane(pane, lists, 2, made), 1);
  EXPECT_EQ(AB_DragStatusOnMailingListPane(pane, &line, 1, made), 0);
  // Dropping keeps the order of the selection, unlike composing: the first line becomes member 0.
  // The pane is then disposed of without a commit.
  ASSERT_EQ(AB_DropOnMailingListPane(pane, lists, 2, made, -1), AB_SUCCESS);
  auto* target = static_cast<AB_MailingListPane*>(made);
  ASSERT_EQ(target->LineCount(), 2);
  EXPECT_EQ(target->GetMemberEntryID(0), l1->ListId());
  EXPECT_EQ(target->Member(0)->container, book);
  EXPECT_EQ(AB_DisposePane(made), AB_SUCCESS);

  cp->ToggleLine(line, &change);
  EXPECT_EQ(change, -2);
  EXPECT_EQ(cp->LineCount(), shown);
}

}  // namespace
