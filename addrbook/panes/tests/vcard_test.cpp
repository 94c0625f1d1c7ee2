// vCards of entries and of the user: entry values to a card and back, the
// user's card kept in the preferences and edited in a person pane, cookies
// from a card, and cards imported into a book.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abvcard.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "addrbook/panes/abprop.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

// The user's own address, as the shell would give it.
static std::string gIdentity;
// Reads gIdentity at each call, so a test can change the user's address while it runs. The pointer
// holds only until the string changes.
static const char* TestIdentityEmail() { return gIdentity.c_str(); }

namespace {

std::string Value(const AB_EntryValue* values, uint16_t count, AB_AttribID id) {
  const AB_EntryValue* v = AB_FindEntryValue(id, const_cast<AB_EntryValue*>(values), count);
  if (!v) return "<none>";
  if (AB_AttributeValueKind(id) == AB_ValueKind::kText) return v->u.string ? v->u.string : "";
  return std::to_string(AB_AttributeValueKind(id) == AB_ValueKind::kBool ? v->u.boolValue : v->u.shortValue);
}

// Parses a card when made and owns the values until it ends. It must not be copied, since both
// copies would release the same array. The members start as null and 0, so the destructor has
// defined values to release.
struct Card {
  AB_EntryValue* values = nullptr;
  uint16_t count = 0;
  explicit Card(const std::string& text) { VCARD_TextToEntryValues(nullptr, text.c_str(), &values, &count); }
  ~Card() { AB_ReleaseEntryValues(values, count); }
  std::string operator[](AB_AttribID id) const { return Value(values, count, id); }
};

// The lines must end with a newline of their own, or the end line would run on from the last
// property.
std::string Wrap(const std::string& lines) { return "begin:vcard\n" + lines + "end:vcard\n"; }

// One card, one attribute of it, and that attribute's text as Value gives it.
struct ReadCase {
  const char* lines;
  AB_AttribID attrib;
  const char* value;
};

// gtest finds this by its name and argument, and uses it to show a failing case as its attribute
// and lines instead of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.attrib << " of \"" << c.lines << '"'; }

class CardValues : public ::testing::TestWithParam<ReadCase> {};

// Each case looks at one attribute. A full name is split when there is no n property: "Ann Lee"
// gives Ann and Lee, while "Cher" gives a given name only. With "n:Lee;Ann" present the given name
// is Ann, whatever fn says. A number marked both work and fax is the fax number only, and an email
// needs its internet type to be taken.
TEST_P(CardValues, ComeFromTheirProperties) {
  Card card(Wrap(GetParam().lines));
  EXPECT_EQ(card[GetParam().attrib], GetParam().value) << GetParam().lines;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cards, CardValues, ::testing::Values(
    ReadCase{"fn:Ann Lee\n", AB_attribDisplayName, "Ann Lee"},
    ReadCase{"fn:Ann Lee\n", AB_attribGivenName, "Ann"},
    ReadCase{"fn:Ann Lee\n", AB_attribFamilyName, "Lee"},
    ReadCase{"fn:Cher\n", AB_attribGivenName, "Cher"},
    ReadCase{"fn:Cher\n", AB_attribFamilyName, "<none>"},
    ReadCase{"n:Lee;Ann\nfn:Someone Else\n", AB_attribGivenName, "Ann"},
    ReadCase{"tel;work;fax:1\n", AB_attribFaxPhone, "1"},
    ReadCase{"tel;work;fax:1\n", AB_attribWorkPhone, "<none>"},
    ReadCase{"tel;cell:2\n", AB_attribCellularPhone, "2"},
    ReadCase{"email:x@y\n", AB_attribEmailAddress, "<none>"},
    ReadCase{"email;internet:x@y\n", AB_attribEmailAddress, "x@y"},
    ReadCase{"x-vellumo-cpt:;2\n", AB_attribUseServer, "2"},
    ReadCase{"x-vellumo-html:true\n", AB_attribHTMLMail, "1"},
    ReadCase{"adr:;;1 Main St;Town;;;NZ\n", AB_attribCountry, "NZ"},
    ReadCase{"org:Acme;Sales\n", AB_attribDepartmentName, "Sales"}));
// clang-format on

TEST(VCards, EntryValuesMakeACardThatReadsBack) {
  AB_EntryValue v[5] = {};
  v[0].attrib = AB_attribDisplayName;
  v[0].u.string = const_cast<char*>("Ann Lee");
  v[1].attrib = AB_attribEmailAddress;
  v[1].u.string = const_cast<char*>("ann@example.com");
  v[2].attrib = AB_attribHTMLMail;
  v[2].u.boolValue = 1;
  v[3].attrib = AB_attribInfo;
  // The line break is there on purpose: a bare newline goes into the card and a carriage return
  // with newline comes back out, as the check on the parsed card shows.
  v[3].u.string = const_cast<char*>("two\nlines");
  v[4].attrib = AB_attribUseServer;
  v[4].u.shortValue = 2;
  char* text = nullptr;
  ASSERT_EQ(VCARD_FromEntryValues(v, 5, &text), 0);
  ASSERT_NE(text, nullptr);
  // Copied so that the C string, which belongs to the caller, can be freed before any check may
  // end the test.
  const std::string card = text;
  std::free(text);
  // Always there: the name, the conference and HTML flags, the version;
  // without any address part the address says it is domestic.
  for (const char* part : {"\nn:", "x-vellumo-html:TRUE", "version:2.1", "adr;dom:"})
    EXPECT_NE(card.find(part), std::string::npos) << part << " in " << card;
  Card back(card);
  EXPECT_EQ(back[AB_attribDisplayName], "Ann Lee");
  EXPECT_EQ(back[AB_attribEmailAddress], "ann@example.com");
  // The flag goes round as 1, then TRUE in the card, then 1 again.
  EXPECT_EQ(back[AB_attribHTMLMail], "1");
  EXPECT_EQ(back[AB_attribInfo], "two\r\nlines");
  EXPECT_EQ(back[AB_attribUseServer], "2");
}

// The user's card lives in preferences under one branch. They are shared by the whole process, so
// the branch is removed both before and after each test.
class OwnCard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    XP_SetProfileDirectory(tmp.path().c_str());
    PREF_RemoveBranch("mail.identity.vcard");
  }
  void TearDown() override { PREF_RemoveBranch("mail.identity.vcard"); }
  static std::string Pref(const char* name) {
    char* v = nullptr;
    if (PREF_ReadStringCopy(name, &v) < 0 || !v) return "<none>";
    std::string s = v;
    std::free(v);
    return s;
  }
  cvtest::TempDir tmp{"abvcard"};
  ViewContext context{};
};

TEST_F(OwnCard, KeptAsPreferenceLinesAndReadBackAsWritten) {
  EXPECT_FALSE(AB_HasOwnCard());
  // The note's line is folded: its last "=", the line end and the tab that starts the next line
  // all go, so "a=0D=0A=" and "b" join to "a=0D=0Ab". The value stays encoded in the preferences.
  ASSERT_EQ(VCARD_SaveIdentityCard("begin:vcard\r\nfn:Me Myself\r\ntel;work:555 0100\r\n"
                                   "note;quoted-printable:a=0D=0A=\r\n\tb\r\nend:vcard\r\n"),
            0);
  EXPECT_EQ(Pref("mail.identity.vcard.fn"), "Me Myself");
  // A property's types become further parts of the preference name, so "tel;work" is kept under
  // tel.work and turned back when the card is read.
  EXPECT_EQ(Pref("mail.identity.vcard.tel.work"), "555 0100");
  EXPECT_EQ(Pref("mail.identity.vcard.note.quoted-printable"), "a=0D=0Ab");
  char* text = nullptr;
  ASSERT_EQ(VCARD_IdentityCardText(&text), 0);
  const std::string card = text;
  std::free(text);
  // Searching backwards from position 0 can only match at the start. The card is put together
  // anew, not stored whole: its first line has a space after "vcard", and its lines end in a
  // newline alone.
  EXPECT_EQ(card.rfind("begin:vcard \n", 0), 0u);
  for (const char* line : {"\nfn:Me Myself\n", "\ntel;work:555 0100\n", "\nnote;quoted-printable:a=0D=0Ab\n"})
    EXPECT_NE(card.find(line), std::string::npos) << line << " in " << card;
  // "end:vcard" and its newline are 10 characters, so nothing may follow the end line.
  EXPECT_EQ(card.substr(card.size() - 10), "end:vcard\n");
  // With nowhere to put the text the call answers 1 instead of 0.
  EXPECT_EQ(VCARD_IdentityCardText(nullptr), 1);
  EXPECT_TRUE(AB_HasOwnCard());
}

TEST_F(OwnCard, ThePersonPaneEditsTheUsersCard) {
  VCARD_SaveIdentityCard("begin:vcard\nfn:Me Myself\nemail;internet:me@example.com\nend:vcard\n");
  MSG_Pane* pane = nullptr;
  ASSERT_EQ(AB_CreateOwnCardPane(&context, nullptr, &pane), AB_SUCCESS);
  ASSERT_NE(pane, nullptr);
  uint8_t mine = 0;
  ASSERT_EQ(AB_GetPaneFlag(pane, 2, &mine), AB_SUCCESS);
  EXPECT_EQ(mine, 1);
  const AB_AttribID want[] = {AB_attribDisplayName, AB_attribEmailAddress};
  AB_EntryValue* v = nullptr;
  // Goes in as the length of want and comes back as the number of values in v, which the release
  // needs.
  uint16_t n = 2;
  ASSERT_EQ(AB_GetPersonAttributes(pane, want, &v, &n, 0), AB_SUCCESS);
  EXPECT_EQ(Value(v, n, AB_attribDisplayName), "Me Myself");
  EXPECT_EQ(Value(v, n, AB_attribEmailAddress), "me@example.com");
  AB_ReleaseEntryValues(v, n);

  AB_EntryValue title{};
  title.attrib = AB_attribTitle;
  title.u.string = const_cast<char*>("Chief");
  ASSERT_EQ(AB_SetPersonAttributes(pane, &title, 1, 0), AB_SUCCESS);
  // Setting attributes works on the pane; the commit is what the checks on the preferences rely
  // on. They also show that fn, which was not edited, survives the rewrite.
  ASSERT_EQ(AB_CommitPropertySheet(pane), AB_SUCCESS);
  EXPECT_EQ(Pref("mail.identity.vcard.title"), "Chief");
  EXPECT_EQ(Pref("mail.identity.vcard.fn"), "Me Myself");
  EXPECT_EQ(AB_DisposePane(pane), AB_SUCCESS);
  // A null result pointer is accepted and still answers AB_SUCCESS.
  EXPECT_EQ(AB_CreateOwnCardPane(&context, nullptr, nullptr), AB_SUCCESS);
}

TEST_F(OwnCard, ACardGivesACookieForItsAddress) {
  AB_NameCompletionCookie* cookie =
      AB_CookieFromVCard(&context, Wrap("fn:Ann Lee\nemail;internet:ann@example.com\n").c_str());
  ASSERT_NE(cookie, nullptr);
  EXPECT_STREQ(cookie->expandedAddress, "Ann Lee <ann@example.com>");
  // The same kind that a typed address has; a cookie made from a book's entry has kind 1.
  EXPECT_EQ(cookie->entryKind, 2);
  AB_ReleaseCookie(cookie);
  // A card without an address gives no cookie, just as text that is no card at all does.
  EXPECT_EQ(AB_CookieFromVCard(&context, Wrap("title:Chief\n").c_str()), nullptr);
  EXPECT_EQ(AB_CookieFromVCard(&context, "no card"), nullptr);
}

TEST_F(OwnCard, CardsOfATextBecomeEntriesOfABook) {
  // The record is not added to the server list, so the test releases it itself, after the book
  // that was made from it.
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_PERSONAL_AB);
  std::free(s->fileName);
  s->fileName = strdup("cards.qa2");
  AB_ContainerInfo* book = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, s, &book), AB_SUCCESS);
  const std::string two = Wrap("fn:Ann Lee\nemail;internet:ann@x\n") + Wrap("fn:Bob\nemail;internet:bob@x\n");
  // Here the string is the cards' own text, passed with 4; the LDIF test passes a path with 1. Two
  // cards in one text give two entries.
  ASSERT_EQ(book->ImportFile(&context, two.c_str(), 4, false), AB_SUCCESS);
  ASSERT_EQ(book->GetNumEntries(), 2u);
  // Percent-encoded as an "addbook:add" link carries it.
  ASSERT_EQ(book->ImportFile(&context, "begin%3Avcard%0Afn%3ACy%0Aend%3Avcard%0A", 4, false), AB_SUCCESS);
  // The decoded card has only "fn:Cy". It needs no address to become an entry.
  ASSERT_EQ(book->GetNumEntries(), 3u);

  // An entry's card (attribute 5) reads back to its values.
  uint32_t ann = 0;
  // Looks the entry up by name, so the test does not depend on the order in which the book sorts.
  // An id of 0 means not found yet and ends the search once it changes.
  for (uint32_t i = 0; i < 3 && !ann; ++i) {
    // The name is a copy to be freed on each pass, and may be null.
    char* full = book->GetDisplayName(book->GetEntryIDForIndex(i));
    if (full && std::string(full) == "Ann Lee") ann = book->GetEntryIDForIndex(i);
    std::free(full);
  }
  ASSERT_NE(ann, 0u);
  AB_EntryValue* v = nullptr;
  ASSERT_EQ(book->ReadEntryAttribute(0, ann, AB_attribVCard, &v, false), AB_SUCCESS);
  // Parsed before v is released, since the card's text belongs to v.
  Card back(v->u.string);
  SCOPED_TRACE(v->u.string);
  AB_ReleaseEntryValues(v, 1);
  EXPECT_EQ(back[AB_attribEmailAddress], "ann@x");
  // The imported card had only "fn:Ann Lee", so the family name has come from splitting it.
  EXPECT_EQ(back[AB_attribFamilyName], "Lee");
  book->Release();
  LDIR_ReleaseServer(s);
}

TEST_F(OwnCard, AnImportedEntryWithTheUsersAddressBecomesTheirCard) {
  // Matches the mail line of the LDIF below; that match is what makes the imported entry the
  // user's own.
  gIdentity = "me@example.com";
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_PERSONAL_AB);
  std::free(s->fileName);
  s->fileName = strdup("mine.qa2");
  AB_ContainerInfo* book = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, s, &book), AB_SUCCESS);
  const std::string ldif = tmp.path() + "/people.ldif";
  FILE* f = std::fopen(ldif.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(
      "dn: cn=Me Myself,mail=me@example.com\nobjectclass: person\ncn: Me Myself\nsn: Myself\n"
      "givenname: Me\nmail: me@example.com\ntitle: Chief\n\n",
      f);
  // Closed before the import so that the buffered text is in the file when it is read.
  std::fclose(f);
  // Checked before the import, so the card found afterwards can only have come from it.
  ASSERT_FALSE(AB_HasOwnCard());
  ASSERT_EQ(book->ImportFile(&context, ldif.c_str(), 1, false), AB_SUCCESS);
  ASSERT_EQ(book->GetNumEntries(), 1u);
  EXPECT_TRUE(AB_HasOwnCard());
  EXPECT_EQ(Pref("mail.identity.vcard.title"), "Chief");
  EXPECT_EQ(Pref("mail.identity.vcard.email.internet"), "me@example.com");

  // A card of their own is kept.
  VCARD_SaveIdentityCard("begin:vcard\nfn:Other\nend:vcard\n");
  // Imports the same matching entry again, now that a card exists; fn would turn back to "Me
  // Myself" if it were replaced.
  ASSERT_EQ(book->ImportFile(&context, ldif.c_str(), 1, false), AB_SUCCESS);
  EXPECT_EQ(Pref("mail.identity.vcard.fn"), "Other");
  // Cleared because the string is shared by the process, and later imports would otherwise still
  // be compared with this address.
  gIdentity.clear();
  book->Release();
  LDIR_ReleaseServer(s);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    // Starts with all slots null, so only the address is supplied by the test.
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    FE_InstallIdentityOps(ops);
  }
});
