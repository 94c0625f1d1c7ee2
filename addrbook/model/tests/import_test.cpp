// Stepped LDIF and HTML import and LDIF export over a store of test doubles.
#include <gtest/gtest.h>
#include "addrbook/model/tests/fake_parts.h"
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

#include "addrbook/model/abimport.h"

namespace {

using abtest::FakeBook;

// Drives the stepped import and export calls of a store against a FakeBook and compares the rows,
// cells and member lists left in its content. A test writes a small file, opens it, then calls the
// continue function with one ab_Thumb, which carries the position and limits from step to step,
// until it answers false. All calls share the fixture's environment, where faults collect.
// TearDown requires that environment to be good, so a test that provokes a fault has to clear it.
// Files are released and thumbs closed by the test, not by the fixture.
struct ImportFixture : ::testing::Test {
  ab_Env ev{ab_Usage::GetStack()};
  FakeBook* book = nullptr;
  cvtest::TempDir tmp{"abimport"};
  AB_Env h() { return ev.AsHandle(); }
  void SetUp() override { book = new FakeBook(&ev); }
  void TearDown() override {
    book->Close(&ev);
    delete book;
    EXPECT_TRUE(ev.Good()) << ev.TopFaultCode();
  }
  // Writes the text byte for byte, so CRLF and non-ASCII input reach the importer unchanged. A
  // null result is reported but still returned, and the caller owns the file and must release it.
  ab_File* Open(const std::string& name, const std::string& text) {
    std::string path = tmp / name;
    EXPECT_TRUE(cvtest::WriteFile(path, text));
    ab_File* file = AB_Store_OpenImportFile(h(), path.c_str());
    EXPECT_NE(file, nullptr) << name;
    return file;
  }
  // Runs steps until done; answers the rows stored by each step.
  std::vector<size_t> Import(ab_File* file, ab_Thumb* thumb) {
    std::vector<size_t> perStep;
    size_t before = book->content->rows.size();
    // The bound of 20 steps ends an import that never reports it is done, so it shows up as a
    // wrong result instead of a hang.
    for (int i = 0; i < 20; ++i) {
      bool more = AB_Store_ContinueImport(book->store, h(), file, thumb);
      // The difference from the last count gives this step's rows alone; a step that stores none
      // adds a 0.
      perStep.push_back(book->content->rows.size() - before);
      before = book->content->rows.size();
      // The environment is checked as well because a step that faults can still answer true, as
      // the oversized record below shows.
      if (!more || ev.Bad()) break;
    }
    return perStep;
  }
  // Answers the first row with that full name, or 0 when there is none, which is why tests compare
  // the id with 0 before using it.
  uint32_t IdOf(const char* fullname) {
    for (auto& [id, cells] : book->content->rows)
      if (book->content->Value(id, AB_Column_kFullName) == fullname) return id;
    return 0;
  }
};

// The list names its members by DN, and the last one, cn=Nobody, matches no record in the file.
const char kTwoPeopleAndAList[] =
    "dn: cn=Ann Lee,mail=ann@example.com\n"
    "cn: Ann Lee\n"
    "sn: Lee\n"
    "mail: ann@example.com\n"
    "objectclass: top\n"
    "objectclass: person\n"
    "\n"
    "dn: cn=Bob Roe\n"
    "cn: Bob Roe\n"
    "objectclass: person\n"
    "\n"
    "dn: cn=friends\n"
    "cn: friends\n"
    "objectclass: top\n"
    "objectclass: groupOfNames\n"
    "member: cn=Ann Lee,mail=ann@example.com\n"
    "member: cn=Bob Roe\n"
    "member: cn=Nobody\n"
    "\n";

TEST_F(ImportFixture, TwoPassesStoreRowsThenLinkMembers) {
  ab_File* file = Open("book.ldif", kTwoPeopleAndAList);
  ab_Thumb thumb(ab_Usage::GetStack());
  // The first call reads all three records yet answers true, because the list it found needs
  // another pass to link its members.
  EXPECT_TRUE(AB_Store_ContinueImport(book->store, h(), file, &thumb));
  EXPECT_EQ(book->content->rows.size(), 3u);
  EXPECT_EQ(thumb.mThumb_ListsFound, 1u);
  EXPECT_EQ(thumb.mThumb_RowsDone, 3u);
  EXPECT_FALSE(AB_Store_ContinueImport(book->store, h(), file, &thumb));
  // Phase 3 is where a finished run rests, for imports and exports alike.
  EXPECT_EQ(thumb.mThumb_Phase, 3u);
  EXPECT_EQ(thumb.mThumb_ListsLinked, 1u);
  uint32_t list = IdOf("friends");
  ASSERT_NE(list, 0u);
  // Members are compared in order, as the file lists them. The DN without a record is left out and
  // raises no fault, so two of the three member lines become links.
  EXPECT_EQ(book->content->members[list], (std::vector<uint32_t>{IdOf("Ann Lee"), IdOf("Bob Roe")}));
  EXPECT_EQ(book->content->Value(IdOf("Ann Lee"), AB_Column_kFamilyName), "Lee");
  EXPECT_EQ(book->content->Value(list, AB_Column_kIsPerson), "f");
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
}

TEST_F(ImportFixture, LimitsStopAfterTheRecordThatExceedsThem) {
  std::string text;
  for (int i = 0; i < 5; ++i) text += "cn: p" + std::to_string(i) + "\n\n";
  ab_File* file = Open("five.ldif", text);
  ab_Thumb thumb(ab_Usage::GetStack());
  // The limit is tested after a record is stored, so a step with a limit of 1 stops at its second
  // row. Five records therefore come in as 2, 2 and 1.
  thumb.mThumb_MaxRows = 1;
  EXPECT_EQ(Import(file, &thumb), (std::vector<size_t>{2, 2, 1}));
  EXPECT_EQ(thumb.mThumb_Phase, 3u);  // no lists: no second pass
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
}

TEST_F(ImportFixture, FoldedBase64AndCrLfLinesAndAddressParts) {
  // One record gathers the awkward line forms. The fold after "Zo" drops the line break and the
  // single leading space, which gives "Zoe". The double colon marks a base64 value. The unknown
  // attribute and the line without a colon must be passed over without a fault, or TearDown fails.
  const char text[] =
      "dn: cn=Zoe\r\n"
      "cn: Zo\r\n e\r\n"
      "description:: bGluZSAxCmxpbmUgMg==\r\n"
      "postOfficeBox: PO Box 7\r\n"
      "streetaddress: 1 Main St\r\n"
      "xvellumousehtmlmail: TRUE\r\n"
      "telephonenumber: 555\r\n"
      "custom1: ignored\r\n"
      "bogus line without colon\r\n"
      "\r\n";
  ab_File* file = Open("crlf.ldif", text);
  ab_Thumb thumb(ab_Usage::GetStack());
  // With no list in the file there is nothing to link, so a single call finishes and answers
  // false.
  EXPECT_FALSE(AB_Store_ContinueImport(book->store, h(), file, &thumb));
  uint32_t id = IdOf("Zoe");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(book->content->Value(id, AB_Column_kInfo), "line 1\nline 2");
  // Two attributes share one column: the box and the street are joined by a line break, in that
  // order.
  EXPECT_EQ(book->content->Value(id, AB_Column_kStreetAddress), "PO Box 7\n1 Main St");
  EXPECT_EQ(book->content->Value(id, AB_Column_kHtmlMail), "t");
  EXPECT_EQ(book->content->Value(id, AB_Column_kWorkPhone), "555");
  EXPECT_EQ(book->content->Value(id, AB_Column_Token(52)), "");  // custom1
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
}

TEST_F(ImportFixture, ConvertedAndRawLdif) {
  const std::string text = "cn: Ren\xC3\xA9\n\n";
  // The extension decides how the same bytes are read: .ldif is converted from UTF-8 and .4ld is
  // not. Both files go into one book, so the two spellings end up side by side as separate rows.
  for (const char* name : {"utf8.ldif", "raw.4ld"}) {
    ab_File* file = Open(name, text);
    ab_Thumb thumb(ab_Usage::GetStack());
    Import(file, &thumb);
    file->ReleaseObject(&ev);
    thumb.CloseObject(&ev);
  }
  EXPECT_NE(IdOf("Ren\xE9"), 0u);      // UTF-8 into the store's Latin-1
  EXPECT_NE(IdOf("Ren\xC3\xA9"), 0u);  // taken as it is
}

TEST_F(ImportFixture, DamagedRecordsFaultInsteadOfGrowing) {
  // The 60000-byte value sits between two good records, which shows both what is kept and where
  // the import stops.
  std::string text = "cn: a\n\ncn: " + std::string(60000, 'x') + "\n\ncn: b\n\n";
  ab_File* file = Open("huge.ldif", text);
  ab_Thumb thumb(ab_Usage::GetStack());
  // A faulting step answers true here, so a loop that looks only at the result would not end;
  // callers must check the environment too.
  EXPECT_TRUE(AB_Store_ContinueImport(book->store, h(), file, &thumb));
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kStringTooLong);
  EXPECT_EQ(thumb.mThumb_RowsDone, 1u);  // the record before the damage stays
  ev.ClearFaults();
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);

  // Neither x.doc nor missing.ldif is ever written. The unknown extension alone raises the format
  // fault, while a known extension with no file behind it gives null and leaves the environment
  // good.
  ab_File* unknown = AB_Store_OpenImportFile(h(), (tmp / "x.doc").c_str());
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kUnknownImportFormat);
  ev.ClearFaults();
  EXPECT_EQ(AB_Store_OpenImportFile(h(), (tmp / "missing.ldif").c_str()), nullptr);
  EXPECT_TRUE(ev.Good());  // a file that cannot be opened is no fault
}

TEST_F(ImportFixture, HtmlAddressBook) {
  // An H3 with ALIASID defines a list, and the DL after it holds its members. An H3 with ALIASOF
  // refers back to a list already defined, here number 3, so "team" appears twice in the text but
  // is one row.
  const char html[] =
      "<HTML><TITLE>CORVANIS-Addressbook-file</TITLE>\n"
      "<A HREF=\"mailto:nowhere\">skipped before the list</A>\n"
      "<DL>\n"
      "<DT><A HREF=\"mailto:ab\" NICKNAME=\"annie\">Ann Lee Smith</A>\n"
      "<DD>first line<BR>\n   second line\n"
      "<DT><A HREF=\"http://x\">Web Only</A>\n"
      "<DT><H3 ALIASID=\"3\">team</H3>\n"
      "<DL><DT><A HREF=\"mailto:c@x\">Cy</A>\n"
      "</DL>\n"
      "<DT><H3 ALIASID=\"4\">outer</H3>\n"
      "<DL><DT><H3 ALIASOF=\"3\">team</H3>\n"
      "</DL>\n"
      "</DL></HTML>\n";
  std::string path = tmp / "book.html";
  ASSERT_TRUE(cvtest::WriteFile(path, html));
  // Runs the whole import in one call, so the test has no file or thumb to release and can check
  // the rows at once.
  AB_Store_ImportFileNamed(book->store, h(), path.c_str());
  ASSERT_TRUE(ev.Good()) << ev.TopFaultCode();
  uint32_t ann = IdOf("Ann Lee Smith");
  ASSERT_NE(ann, 0u);
  EXPECT_EQ(book->content->Value(ann, AB_Column_kGivenName), "Ann");
  // The name is split at its ends: the first word is the given name and the last the family name.
  // "Lee" appears only in the full name.
  EXPECT_EQ(book->content->Value(ann, AB_Column_kFamilyName), "Smith");
  EXPECT_EQ(book->content->Value(ann, AB_Column_kEmail), "ab");
  EXPECT_EQ(book->content->Value(ann, AB_Column_kNickname), "annie");
  // The BR becomes a line break, and the newline and indentation after it in the source are
  // dropped.
  EXPECT_EQ(book->content->Value(ann, AB_Column_kInfo), "first line\nsecond line");
  EXPECT_EQ(book->content->Value(IdOf("Web Only"), AB_Column_kEmail), "");
  EXPECT_EQ(IdOf("skipped before the list"), 0u);
  uint32_t team = IdOf("team"), outer = IdOf("outer"), cy = IdOf("Cy");
  ASSERT_NE(team, 0u);
  ASSERT_NE(outer, 0u);
  size_t teams = 0;
  for (auto& [id, cells] : book->content->rows) teams += book->content->Value(id, AB_Column_kFullName) == "team";
  EXPECT_EQ(teams, 1u);  // stored once, found again by its alias
  EXPECT_EQ(book->content->members[team], (std::vector<uint32_t>{cy}));
  // The outer list gets the id of the existing team row, not a copy of it.
  EXPECT_EQ(book->content->members[outer], (std::vector<uint32_t>{team}));

  std::string huge = tmp / "huge.html";
  ASSERT_TRUE(cvtest::WriteFile(huge, "<TITLE>CORVANIS-Addressbook-file</TITLE><DL><DT><A HREF=\"mailto:" +
                                          std::string(40000, 'm') + "\">Z</A></DL>"));
  AB_Store_ImportFileNamed(book->store, h(), huge.c_str());
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kCellTooBig);  // a damaged file stops the import
  ev.ClearFaults();

  std::string plain = tmp / "plain.txt";
  // The anchor is well formed; what is missing is the text that names the file an address book.
  ASSERT_TRUE(cvtest::WriteFile(plain, "<DL><DT><A HREF=\"mailto:z\">Z</A></DL>"));
  AB_Store_ImportFileNamed(book->store, h(), plain.c_str());
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kUnknownImportFormat);  // no magic text
  ev.ClearFaults();
}

// A file chosen by its extension is taken as an HTML address book only when
// it names itself one: a bookmarks file, also a list of anchors, adds no
// entries for its links.
TEST_F(ImportFixture, AnHtmlFileOpensForImportOnlyWhenItIsAnAddressBook) {
  const std::string marks = tmp / "bookmarks.html";
  ASSERT_TRUE(cvtest::WriteFile(marks,
                                "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<DL><p>\n"
                                "<DT><A HREF=\"http://example.com/\" ADD_DATE=\"1\">Example Site</A>\n</DL><p>\n"));
  EXPECT_EQ(AB_Store_OpenImportFile(h(), marks.c_str()), nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kUnknownImportFormat);
  ev.ClearFaults();
  EXPECT_TRUE(book->content->rows.empty());

  // Here the DOCTYPE line alone identifies the file, as its title is an ordinary one; in
  // HtmlAddressBook the title did so.
  ab_File* file = Open("book.htm",
                       "<!DOCTYPE CORVANIS-Addressbook-file-1>\n<TITLE>Address Book</TITLE>\n<DL><p>\n"
                       "<DT><A HREF=\"mailto:ann@example.com\">Ann Lee</A>\n</DL><p>\n");
  ASSERT_NE(file, nullptr);
  ab_Thumb thumb(ab_Usage::GetStack());
  Import(file, &thumb);
  EXPECT_TRUE(ev.Good()) << ev.TopFaultCode();
  const uint32_t ann = IdOf("Ann Lee");
  ASSERT_NE(ann, 0u);  // read from the file's first byte, after its first lines were looked at
  EXPECT_EQ(book->content->Value(ann, AB_Column_kEmail), "ann@example.com");
  EXPECT_EQ(book->content->rows.size(), 1u);
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
}

TEST_F(ImportFixture, ExportStepsAndReadBack) {
  for (int i = 1; i <= 10; ++i) {
    // The ids run from 8 to 80 in steps of 8, and each goes into both the content's rows and the
    // set's id list.
    uint32_t id = i * 8;
    book->content->rows[id] = {{AB_Column_kFullName, "Person " + std::to_string(i)},
                               {AB_Column_kEmail, "p" + std::to_string(i) + "@x.org"}};
    book->set->ids.push_back(id);
  }
  // LDIF cannot write a value that begins with a space as plain text, so this cell has to come out
  // in base64 after a double colon.
  book->content->rows[8].push_back({AB_Column_kInfo, " leading space"});
  std::string path = tmp / "out.ldif";
  ab_File* file = AB_Store_OpenExportFile(h(), path.c_str());
  ASSERT_NE(file, nullptr);
  ab_Thumb thumb(ab_Usage::GetStack());
  // As on import, the step stops once the limit is exceeded: a limit of 4 writes five rows. The
  // export counter runs one ahead of the rows written, so it reads 6 here and 11 after all ten.
  thumb.mThumb_MaxRows = 4;
  EXPECT_TRUE(AB_Store_ContinueExport(book->store, h(), file, &thumb));
  EXPECT_EQ(thumb.mThumb_RowsDone, 6u);  // rows 1 to 5
  EXPECT_FALSE(AB_Store_ContinueExport(book->store, h(), file, &thumb));
  EXPECT_EQ(thumb.mThumb_RowsDone, 11u);
  EXPECT_EQ(thumb.mThumb_Phase, 3u);
  file->CloseObject(&ev);
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
  std::string text = cvtest::ReadFile(path);
  // The DN is built from the name and the address, and both are repeated as attributes right below
  // it.
  EXPECT_NE(text.find("dn: cn=Person 1,mail=p1@x.org\ncn: Person 1\nmail: p1@x.org\n"), std::string::npos);
  EXPECT_NE(text.find("description:: IGxlYWRpbmcgc3BhY2U=\n"), std::string::npos);

  // A second, empty book shows that the file alone carries the data. The fixture does not know it,
  // so the test must close it before it leaves scope.
  FakeBook other(&ev);
  ab_File* in = AB_Store_OpenImportFile(h(), path.c_str());
  ASSERT_NE(in, nullptr);
  ab_Thumb back(ab_Usage::GetStack());
  while (AB_Store_ContinueImport(other.store, h(), in, &back) && ev.Good()) {
  }
  EXPECT_EQ(other.content->rows.size(), 10u);
  // The first record read gets id 8 in the empty book, so this is Person 1 again, with the leading
  // space kept.
  EXPECT_EQ(other.content->Value(8, AB_Column_kInfo), " leading space");
  in->ReleaseObject(&ev);
  back.CloseObject(&ev);
  other.Close(&ev);
}

// Names are the user's (or a message's, a directory's) text: a line break in
// one must not end the DN line and add attributes or records to the file.
TEST_F(ImportFixture, ExportedNamesWithLineBreaksStayInTheirRecord) {
  // Written out raw, this name would end its own line, add a second mail attribute, close the
  // record with the blank line and open another one.
  const std::string eve = "Eve\nmail: boss@corp.example\n\ndn: cn=Mallory\nobjectclass: person";
  const std::string crew = "crew\r\nmember: cn=Mallory";
  book->content->rows[8] = {{AB_Column_kFullName, eve}, {AB_Column_kEmail, "eve@x.org"}};
  book->content->rows[16] = {{AB_Column_kFullName, crew}, {AB_Column_kIsPerson, "f"}};
  // Membership puts the person's DN on a member line too, so the awkward name has to survive in
  // the dn, cn and member lines.
  book->content->members[16] = {8};
  book->set->ids = {8, 16};
  std::string path = tmp / "names.ldif";
  ab_File* file = AB_Store_OpenExportFile(h(), path.c_str());
  ASSERT_NE(file, nullptr);
  ab_Thumb thumb(ab_Usage::GetStack());
  while (AB_Store_ContinueExport(book->store, h(), file, &thumb) && ev.Good()) {
  }
  file->CloseObject(&ev);
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
  const std::string text = cvtest::ReadFile(path);
  EXPECT_EQ(text.find("\ndn: cn=Mallory"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nmember: cn=Mallory"), std::string::npos) << text;
  // The text may not appear even in the middle of a line, yet the name must come back whole below,
  // so it has to be written encoded rather than cut short.
  EXPECT_EQ(text.find("boss@"), std::string::npos) << text;

  FakeBook other(&ev);
  ab_File* in = AB_Store_OpenImportFile(h(), path.c_str());
  ASSERT_NE(in, nullptr);
  ab_Thumb back(ab_Usage::GetStack());
  while (AB_Store_ContinueImport(other.store, h(), in, &back) && ev.Good()) {
  }
  in->ReleaseObject(&ev);
  back.CloseObject(&ev);
  ASSERT_EQ(other.content->rows.size(), 2u) << text;
  // The new book assigns its own ids, so the rows are found by their full names, which must match
  // byte for byte.
  uint32_t person = 0, list = 0;
  for (auto& [id, cells] : other.content->rows) {
    const std::string name = other.content->Value(id, AB_Column_kFullName);
    if (name == eve) person = id;
    if (name == crew) list = id;
  }
  ASSERT_NE(person, 0u) << text;
  ASSERT_NE(list, 0u) << text;
  EXPECT_EQ(other.content->Value(person, AB_Column_kEmail), "eve@x.org");
  // The link holds only if the member line and the person's dn line still read as the same DN
  // after encoding.
  EXPECT_EQ(other.content->members[list], std::vector<uint32_t>{person});
  other.Close(&ev);
}

}  // namespace
