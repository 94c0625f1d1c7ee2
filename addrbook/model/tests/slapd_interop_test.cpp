// Interchange with a real directory: entries with non-ASCII, leading-space
// and long values exported by ldapsearch -LLL from slapd are imported, and
// the address book's own export is loaded into a second slapd with ldapadd
// and read back with the same values.
#include <gtest/gtest.h>
#include "addrbook/model/tests/fake_parts.h"
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "addrbook/model/abimport.h"

namespace {

using abtest::FakeBook;

// Sends directory entries on a round trip: a first slapd is filled with a small tree, its
// ldapsearch output is imported into a FakeBook, the book is exported, and ldapadd loads that
// export into a second slapd holding just the two upper entries. What the second directory gives
// back is imported into another FakeBook and compared with the same constants. The two halves
// depend on each other, because the second slapd is fed from the first book. The DNs below serve
// both as tree text and as lookup keys after an import, so the two uses must stay byte for byte
// alike.
const std::string kBase = "dc=example,dc=com";
// A hex escape in a C++ literal takes in every hex digit that follows it. Here a space or the
// letter l ends it; a letter from a to f right after the escape would be swallowed.
const std::string kRene = "cn=Ren\xC3\xA9 M\xC3\xBCller,ou=People,dc=example,dc=com";
const std::string kLong = "cn=Long Story,ou=People,dc=example,dc=com";
const std::string kAnn = "cn=Ann Lee,ou=People,dc=example,dc=com";
const std::string kTeam = "cn=team,ou=People,dc=example,dc=com";
const std::string kLongText(3000, 'w');

std::string Tree(bool withPeople) {
  std::string l =
      "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
      "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nou: People\n\n";
  if (!withPeople) return l;
  l += "dn: " + kRene +
       "\nobjectClass: person\ncn: Ren\xC3\xA9 M\xC3\xBCller\nsn: M\xC3\xBCller\n"
       "description::IGxlYWRpbmcgc3BhY2U=\n\n";
  l += "dn: " + kLong + "\nobjectClass: person\ncn: Long Story\nsn: Story\ndescription: " + kLongText + "\n\n";
  // The mail and givenName values need inetOrgPerson, which is what later makes Ann the entry the
  // second directory turns down.
  l += "dn: " + kAnn +
       "\nobjectClass: inetOrgPerson\ncn: Ann Lee\nsn: Lee\ngivenName: Ann\n"
       "mail: ann@example.com\n\n";
  // The groupOfNames class requires at least one member; two are given so that the loss of one
  // shows later.
  l += "dn: " + kTeam + "\nobjectClass: groupOfNames\ncn: team\nmember: " + kAnn + "\nmember: " + kRene + "\n\n";
  return l;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Scans the rows for an exact DN and gives 0 when none has it, so callers can test the id as a
// truth value.
uint32_t IdOfDn(FakeBook& book, const std::string& dn) {
  for (auto& [id, cells] : book.content->rows)
    if (book.content->Value(id, AB_Column_kDistName) == dn) return id;
  return 0;
}

TEST(SlapdInterop, SearchOutputImportsAndOurExportLoadsBack) {
  // Absent tools make the test fail instead of skipping it.
  if (cvtest::FindProgram("ldapsearch").empty() || cvtest::FindProgram("ldapadd").empty())
    GTEST_FAIL() << cvtest::MissingProgram("ldapsearch", "ldap-utils");
  ldtest::Slapd source;
  ldtest::Slapd::Config config;
  config.ldif = Tree(true);
  ASSERT_TRUE(source.Start(config)) << source.error();
  cvtest::TempDir tmp("abslapd");
  std::string found = tmp / "found.ldif";
  // The filter is quoted because the shell would otherwise interpret its parentheses and bar. It
  // leaves out the ou entry, while Ann matches through inetOrgPerson, a subclass of person: four
  // entries in total.
  ASSERT_EQ(Shell("ldapsearch -LLL -x -H " + source.url() + " -b ou=People," + kBase +
                  " '(|(objectClass=person)(objectClass=groupOfNames))' > " + found),
            0);
  std::string text = cvtest::ReadFile(found);
  // These two checks make sure the input really holds a base64 value and a folded line; otherwise
  // the import below could pass without meeting either.
  ASSERT_NE(text.find("description:: IGxlYWRpbmcgc3BhY2U="), std::string::npos) << text.substr(0, 400);
  ASSERT_NE(text.find("\n "), std::string::npos);  // the long value came folded

  ab_Env ev(ab_Usage::GetStack());
  FakeBook book(&ev, 290);  // the book keeps UTF-8 values
  ab_File* in = AB_Store_OpenImportFile(ev.AsHandle(), found.c_str());
  ASSERT_NE(in, nullptr);
  ab_Thumb thumb(ab_Usage::GetStack());
  int steps = 0;
  while (AB_Store_ContinueImport(book.store, ev.AsHandle(), in, &thumb) && ev.Good()) ++steps;
  ASSERT_TRUE(ev.Good()) << ev.TopFaultCode();
  // The call that returns false is not counted, so one step means two calls.
  EXPECT_EQ(steps, 1);  // rows, then the members
  EXPECT_EQ(book.content->rows.size(), 4u);
  uint32_t rene = IdOfDn(book, kRene), longOne = IdOfDn(book, kLong), ann = IdOfDn(book, kAnn),
           team = IdOfDn(book, kTeam);
  ASSERT_TRUE(rene && longOne && ann && team);
  EXPECT_EQ(book.content->Value(rene, AB_Column_kFullName), "Ren\xC3\xA9 M\xC3\xBCller");
  EXPECT_EQ(book.content->Value(rene, AB_Column_kInfo), " leading space");
  EXPECT_EQ(book.content->Value(longOne, AB_Column_kInfo), kLongText);
  EXPECT_EQ(book.content->Value(ann, AB_Column_kEmail), "ann@example.com");
  EXPECT_EQ(book.content->Value(ann, AB_Column_kGivenName), "Ann");
  EXPECT_EQ(book.content->members[team].size(), 2u);
  in->ReleaseObject(&ev);
  thumb.CloseObject(&ev);

  // Our export into an empty tree. Ann's mail and given name need
  // inetOrgPerson, which the export does not claim: that entry is refused.
  std::string out = tmp / "out.ldif";
  AB_Store_ExportFileNamed(book.store, ev.AsHandle(), out.c_str());
  ASSERT_TRUE(ev.Good()) << ev.TopFaultCode();
  ldtest::Slapd target;
  ldtest::Slapd::Config empty;
  // The parents must exist before ldapadd can put entries beneath them; the people themselves have
  // to come from the export.
  empty.ldif = Tree(false);
  ASSERT_TRUE(target.Start(empty)) << target.error();
  // The exit status is ignored on purpose, since Ann's refusal makes it nonzero. With -c ldapadd
  // goes on to the entries after a refused one, and the log is shown if a lookup fails below.
  Shell("ldapadd -c -x -H " + target.url() + " -D " + ldtest::Slapd::kRootDn + " -w " + ldtest::Slapd::kRootPw +
        " -f " + out + " > " + (tmp / "add.log") + " 2>&1");
  std::string back = tmp / "back.ldif";
  ASSERT_EQ(Shell("ldapsearch -LLL -x -H " + target.url() + " -b ou=People," + kBase +
                  " '(|(objectClass=person)(objectClass=groupOfNames))' > " + back),
            0);

  FakeBook again(&ev, 290);
  ab_File* in2 = AB_Store_OpenImportFile(ev.AsHandle(), back.c_str());
  ASSERT_NE(in2, nullptr);
  ab_Thumb thumb2(ab_Usage::GetStack());
  while (AB_Store_ContinueImport(again.store, ev.AsHandle(), in2, &thumb2) && ev.Good()) {
  }
  ASSERT_TRUE(ev.Good());
  uint32_t rene2 = IdOfDn(again, kRene), long2 = IdOfDn(again, kLong), team2 = IdOfDn(again, kTeam);
  ASSERT_TRUE(rene2 && long2 && team2) << cvtest::ReadFile(tmp / "add.log");
  EXPECT_EQ(again.content->Value(rene2, AB_Column_kFullName), "Ren\xC3\xA9 M\xC3\xBCller");
  EXPECT_EQ(again.content->Value(rene2, AB_Column_kFamilyName), "M\xC3\xBCller");
  EXPECT_EQ(again.content->Value(rene2, AB_Column_kInfo), " leading space");
  EXPECT_EQ(again.content->Value(long2, AB_Column_kInfo), kLongText);
  EXPECT_EQ(again.content->members[team2].size(), 1u);  // René; Ann was refused
  EXPECT_EQ(IdOfDn(again, kAnn), 0u);
  in2->ReleaseObject(&ev);
  thumb2.CloseObject(&ev);
  again.Close(&ev);
  book.Close(&ev);
  EXPECT_TRUE(ev.Good());
}

}  // namespace
