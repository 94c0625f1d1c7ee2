/*
 * Checks how announcers broadcast to their listeners and how an address parser completes bare
 * mailboxes. The listener doubles write what they hear into one shared list, which a test empties
 * before it broadcasts, so both the texts and their order can be compared. The parser takes its
 * domain from a preference or else from the user's own address, which a front-end slot installed
 * at start-up reads from a global string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "addrbook/containers/abnotify.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

// The user's own address, as the shell would give it.
static std::string gOwnAddress;
static const char* TestIdentityEmail() { return gOwnAddress.c_str(); }

namespace {

std::vector<std::string> gHeard;

struct ByIndex : AB_IndexBasedContainerListener {
  std::string name;
  AB_ChangeAnnouncer* removeFrom = nullptr;
  explicit ByIndex(std::string n) : name(std::move(n)) {}
  void EntriesChangedByIndex(AB_ContainerInfo*, int32_t code, uint32_t first, int32_t count, MSG_Pane*) override {
    gHeard.push_back(name + ":" + std::to_string(code) + "@" + std::to_string(first) + "x" + std::to_string(count));
    if (removeFrom) removeFrom->RemoveListener(this);
  }
};

struct ById : AB_ABIDBasedContainerListener {
  void EntriesChangedById(AB_ContainerInfo*, int32_t code, uint32_t id, MSG_Pane*) override {
    gHeard.push_back("id:" + std::to_string(code) + "#" + std::to_string(id));
  }
};

struct PaneWatch : AB_PaneListener {
  MSG_Pane* seen = nullptr;
  void PaneClosing(MSG_Pane* p) override { seen = p; }
};

TEST(Announcer, ListenersHeldOnceAndEachHearsOnce) {
  AB_ContainerAnnouncer a;
  ByIndex one("one");
  ById two;
  EXPECT_TRUE(a.AddListener(&one));
  EXPECT_FALSE(a.AddListener(&one));
  EXPECT_TRUE(a.AddListener(&two));
  EXPECT_EQ(a.Count(), 2);
  gHeard.clear();
  AB_NotifyEntriesChanged(&a, nullptr, AB_NoticeChanged, 4, 0xC0000001u, nullptr);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"id:2#3221225473", "one:2@4x1"}));
  EXPECT_TRUE(a.RemoveListener(&two));
  EXPECT_FALSE(a.RemoveListener(&two));
  EXPECT_EQ(a.Count(), 1);
}

// The broadcast runs from the last listener to the first, so two removals on the way must not make
// it miss "first", the one listener left.
TEST(Announcer, SelfRemovalMidBroadcastSkipsNoOther) {
  AB_ContainerAnnouncer a;
  ByIndex first("first"), middle("middle"), last("last");
  middle.removeFrom = &a;
  last.removeFrom = &a;
  a.AddListener(&first);
  a.AddListener(&middle);
  a.AddListener(&last);
  gHeard.clear();
  AB_NotifyEntriesChangedByIndex(&a, nullptr, AB_NoticeAdded, 0, 3, nullptr);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"last:0@0x3", "middle:0@0x3", "first:0@0x3"}));
  EXPECT_EQ(a.Count(), 1);

  AB_PaneAnnouncer p;
  PaneWatch w;
  p.AddListener(&w);
  p.AddListener(&first);  // not a pane listener: not called
  // The announcer's address merely stands for a pane; the listener stores the pointer and never
  // follows it.
  AB_NotifyPaneClosing(&p, reinterpret_cast<MSG_Pane*>(&p));
  EXPECT_EQ(w.seen, reinterpret_cast<MSG_Pane*>(&p));
}

// Spaces and leading "@" are stripped from the preference. When no usable domain remains, as with
// "@@@" or "a@b", the part after "@" of the user's own address is taken; when that is empty too,
// "ann" stays as typed.
TEST(AddressParser, QualifiesOnlyBareMailboxesWithTheDefaultDomain) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  struct Case {
    const char* pref;  // null: none
    const char* own;
    const char* list;
    bool qualify;
    const char* want;  // null: no text
  } cases[] = {
      {"  @@example.org ", "", "ann, Bob Smith <bob>", true, "ann@example.org, Bob Smith <bob@example.org>"},
      {"example.org", "", "ann@x.test, uucp!host, a%b", true, "ann@x.test, uucp!host, a%b"},
      {"example.org", "", "ann", false, "ann"},
      {"@@@", "me@own.test", "ann", true, "ann@own.test"},
      {"a@b", "me@ own.test ", "ann", true, "ann@own.test"},
      {nullptr, "me@", "ann", true, "ann"},
      {"example.org", "", "", true, nullptr},
  };
  for (const auto& c : cases) {
    if (c.pref) PREF_WriteString("mail.identity.defaultdomain", c.pref);
    else PREF_ClearUserPref("mail.identity.defaultdomain");
    gOwnAddress = c.own;
    AB_AddressParser* p = nullptr;
    ASSERT_EQ(AB_CreateAddressParser(290, &p), AB_SUCCESS);
    // A non-null start value shows that an empty list really sets the result to null.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(AB_QualifyAddressList(p, &out, c.list, 290, c.qualify), AB_SUCCESS) << c.list;
    if (c.want) EXPECT_STREQ(out, c.want) << c.list;
    else EXPECT_EQ(out, nullptr);
    std::free(out);
    EXPECT_EQ(p->Release(), 0);
  }
  PREF_ClearUserPref("mail.identity.defaultdomain");
  EXPECT_EQ(AB_CreateAddressParser(0, nullptr), AB_INVALID_ARGUMENT);
  char* out = nullptr;
  EXPECT_EQ(AB_QualifyAddressList(nullptr, &out, nullptr, 0, true), AB_INVALID_ARGUMENT);
  EXPECT_EQ(AB_QualifyAddress(nullptr, &out, "n", nullptr, 0, true), AB_INVALID_ARGUMENT);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    FE_InstallIdentityOps(ops);
  }
});
