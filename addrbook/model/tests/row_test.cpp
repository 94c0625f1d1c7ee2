// Rows and cells, normalizing, distinguished names and the LDIF line form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "addrbook/model/abrow.h"

namespace {

// Rows without a table fault 303; these tests look at the cells only.
struct RowFixture : ::testing::Test {
  ab_Env ev{ab_Usage::GetStack()};
  // Heap rows made here belong to the caller, who must hand them back with ReleaseObject. The
  // expected fault is cleared so that it does not fail TearDown.
  ab_Row* MakeRow(uint32_t capacity) {
    auto* row = new ab_Row(&ev, ab_Usage::GetHeap(), nullptr, capacity);
    EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kRowNoTable);
    ev.ClearFaults();
    return row;
  }
  // A test that provokes a fault on purpose has to clear it, or it fails here. This also proves
  // that the calls expected to be harmless raised none.
  void TearDown() override { EXPECT_TRUE(ev.Good()) << ev.TopFaultCode(); }
};

TEST_F(RowFixture, CapacityIsClampedAndGrowsWithOneSlotInHand) {
  // Requests are held between 3 and 4096 cells: 0 becomes 3 and 5000 becomes 4096.
  struct Case {
    uint32_t asked, got;
  } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {64, 64}, {4096, 4096}, {5000, 4096}};
  for (const Case& c : cases) {
    ab_Row* row = MakeRow(c.asked);
    EXPECT_EQ(row->CellCapacity(), c.got) << c.asked;
    row->ReleaseObject(&ev);
  }
  ab_Row* row = MakeRow(3);
  row->AddCell(&ev, AB_Column_kFullName, 10);
  row->AddCell(&ev, AB_Column_kEmail, 10);
  EXPECT_EQ(row->CellCapacity(), 3u);
  uint32_t changes = row->ChangeCount();
  // With two of three slots used, a third cell would leave none free, so the capacity goes to 4
  // first. The change count has to move as well.
  row->AddCell(&ev, AB_Column_kNickname, 10);  // the last free slot: grow first
  EXPECT_EQ(row->CellCapacity(), 4u);
  EXPECT_NE(row->ChangeCount(), changes);
  // Cutting does not keep the order of the cells, so a position noted before the cut may name
  // another column afterwards.
  EXPECT_TRUE(row->CutCell(&ev, AB_Column_kFullName));
  EXPECT_EQ(row->CountCells(), 2u);
  EXPECT_EQ(row->CellAt(&ev, 1)->sCell_Column, AB_Column_kNickname);  // the last moved in
  // Cutting a column that is not there returns false and raises no fault.
  EXPECT_FALSE(row->CutCell(&ev, AB_Column_kFullName));
  row->ReleaseObject(&ev);
}

TEST_F(RowFixture, CellSizesAndFaults) {
  ab_Row* row = MakeRow(8);
  row->PutString(&ev, "12345", AB_Column_kFullName);
  // Five characters and the NUL need 6 bytes, but a small cell gets 12, which leaves room to grow.
  // Twenty characters get exactly the 21 they need.
  EXPECT_EQ(row->GetCell(&ev, AB_Column_kFullName)->sCell_Size, 12u);
  row->PutString(&ev, std::string(20, 'a').c_str(), AB_Column_kEmail);
  EXPECT_EQ(row->GetCell(&ev, AB_Column_kEmail)->sCell_Size, 21u);
  EXPECT_STREQ(row->GetString(&ev, AB_Column_kEmail), std::string(20, 'a').c_str());
  // A missing cell gives null from GetValue but an empty text from GetString, so GetString cannot
  // tell a missing cell from an empty one.
  EXPECT_EQ(row->GetValue(&ev, AB_Column_kNickname), nullptr);
  EXPECT_STREQ(row->GetString(&ev, AB_Column_kNickname), "");

  // 7 is not a column token, and sizes must lie between 1 and 32768. Each refusal returns null and
  // leaves a fault, cleared in the loop so that the next case sees its own.
  struct Bad {
    ab_column_uid token;
    uint32_t size, fault;
  } bad[] = {{7, 10, ab_Fault_kBadCellToken},
             {AB_Column_kTitle, 0, ab_Fault_kCellZeroSize},
             {AB_Column_kTitle, 32769, ab_Fault_kCellTooBig}};
  for (const Bad& b : bad) {
    EXPECT_EQ(row->AddCell(&ev, b.token, b.size), nullptr);
    EXPECT_EQ(ev.TopFaultCode(), b.fault);
    ev.ClearFaults();
  }
  // The text alone would just fit the limit of 32768; its NUL takes it one byte over.
  AB_Cell big = {AB_Column_kInfo, 0, 32768, 0, nullptr};
  std::string huge(32768, 'x');
  big.sCell_Content = huge.data();
  EXPECT_FALSE(row->PutCell(&ev, &big));  // needs 32769 bytes
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kCellTooBig);
  ev.ClearFaults();
  row->ReleaseObject(&ev);
}

TEST_F(RowFixture, TypedPutsMakeCellsOnlyWhenAsked) {
  ab_Row* row = MakeRow(8);
  // The last argument says whether a missing cell may be made. With false the value is dropped
  // quietly, without a fault.
  row->PutBool(&ev, true, AB_Column_kHtmlMail, false);
  EXPECT_EQ(row->GetCell(&ev, AB_Column_kHtmlMail), nullptr);
  row->PutBool(&ev, true, AB_Column_kHtmlMail, true);
  const AB_Cell* cell = row->GetCell(&ev, AB_Column_kHtmlMail);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->sCell_Size, 4u);
  EXPECT_STREQ(cell->sCell_Content, "t");
  // Hex texts have a fixed width of 8 capital digits, padded with zeros, which is the extent
  // checked below.
  row->PutHex(&ev, 0xBEEFu, AB_Column_kModTime, true);
  EXPECT_STREQ(row->GetString(&ev, AB_Column_kModTime), "0000BEEF");
  EXPECT_EQ(row->GetCell(&ev, AB_Column_kModTime)->sCell_Extent, 8u);
  row->PutShort(&ev, 65535, AB_Column_kCharset, true);
  EXPECT_STREQ(row->GetString(&ev, AB_Column_kCharset), "65535");
  EXPECT_EQ(row->GetCell(&ev, AB_Column_kCharset)->sCell_Size, 16u);
  row->PutTime(&ev, 0, AB_Column_kModTime, true);  // an 32-byte cell grows to 128
  EXPECT_EQ(row->GetCell(&ev, AB_Column_kModTime)->sCell_Size, 128u);
  // Four digits for the year, ten for month to seconds and the closing Z make 15 characters.
  EXPECT_EQ(std::strlen(row->GetString(&ev, AB_Column_kModTime)), 15u);
  row->ReleaseObject(&ev);
}

// The number and time texts of cells, as the formatter writes them; a time
// written again after the zone changed takes the new zone.
TEST_F(RowFixture, NumberAndTimeTextsAreTheFormattersOnes) {
  // This cell belongs to no row, so the test itself pairs AB_Cell_Init with AB_Cell_Free.
  AB_Cell cell{};
  ASSERT_TRUE(AB_Cell_Init(&cell, &ev, AB_Column_kModTime, 64));
  // Built from the stored length and not up to the NUL, so a wrong length shows. The first short,
  // 0, follows eight hex digits, and the length has to fall from 8 to 1.
  auto text = [&] { return std::string(cell.sCell_Content, cell.sCell_Length); };
  for (uint32_t v : {0u, 9u, 0xABCDEF01u, 0xFFFFFFFFu}) {
    char want[16];
    std::snprintf(want, sizeof want, "%08lX", static_cast<unsigned long>(v));
    ASSERT_TRUE(AB_Cell_WriteHex(&cell, &ev, v));
    EXPECT_EQ(text(), want);
  }
  for (unsigned v : {0u, 7u, 10u, 12345u, 65535u}) {
    ASSERT_TRUE(AB_Cell_WriteShort(&cell, &ev, static_cast<uint16_t>(v)));
    EXPECT_EQ(text(), std::to_string(v));
  }
  const char* zone = std::getenv("TZ");
  const std::string saved = zone ? zone : "";
  // Going back to the first zone catches a text remembered for the wrong one. 1700000000 is
  // 22:13:20 in UTC0 but 17:13:20 in EST5EDT, and writing it twice in a row also covers a repeated
  // value.
  for (const char* tz : {"UTC0", "EST5EDT", "UTC0"}) {
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ itself, so the change must be announced with tzset for both
    // the expected text and the cell's.
    tzset();
    for (time_t t : {time_t(0), time_t(1700000000), time_t(1700000000)}) {
      struct tm local;
      ASSERT_NE(localtime_r(&t, &local), nullptr);
      char want[64];
      std::strftime(want, sizeof want, "%Y%m%d%H%M%SZ", &local);
      ASSERT_TRUE(AB_Cell_WriteTime(&cell, &ev, t));
      EXPECT_EQ(text(), want) << tz;
      std::strftime(want, sizeof want, "%d%b%Y %I:%M:%S%p", &local);
      ASSERT_TRUE(AB_Cell_WriteDate(&cell, &ev, t));
      EXPECT_EQ(text(), want) << tz;
    }
  }
  if (zone) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  AB_Cell_Free(&cell, &ev);
}

TEST_F(RowFixture, NormalizeMergesPostalAddressAndFillsFullName) {
  ab_Row* row = MakeRow(8);
  row->PutString(&ev, "PO Box 7", AB_Column_kPostalAddress);
  row->PutString(&ev, "1 Main St", AB_Column_kStreetAddress);
  row->PutString(&ev, "ann@example.com", AB_Column_kEmail);
  // The postal address goes in front of the street address with a newline between them and is then
  // emptied, so the box is not kept twice. With no name at all, the e-mail address becomes the
  // full name.
  row->Normalize(&ev);
  EXPECT_STREQ(row->GetString(&ev, AB_Column_kStreetAddress), "PO Box 7\n1 Main St");
  EXPECT_STREQ(row->GetString(&ev, AB_Column_kPostalAddress), "");
  EXPECT_STREQ(row->GetString(&ev, AB_Column_kFullName), "ann@example.com");

  ab_Row* named = MakeRow(8);
  named->PutString(&ev, "Lee", AB_Column_kFamilyName);
  named->PutString(&ev, "Ann", AB_Column_kGivenName);
  named->PutString(&ev, "555", AB_Column_kPager);
  named->PutString(&ev, "777", AB_Column_kFax);
  // The family name wins over the given name, and the two are not joined: the result is "Lee".
  named->Normalize(&ev);
  // The pager is preferred to the fax, so 555 is taken although 777 is there too.
  named->PickAnyPhone(&ev);
  EXPECT_STREQ(named->GetString(&ev, AB_Column_kFullName), "Lee");
  EXPECT_STREQ(named->GetString(&ev, AB_Column_kAnyPhone), "555");
  row->ReleaseObject(&ev);
  named->ReleaseObject(&ev);
}

TEST_F(RowFixture, CopyValuesTruncatesAndDuplicateKeepsSizes) {
  ab_Row* a = MakeRow(4);
  ab_Row* b = MakeRow(4);
  // A cell of 4 bytes has room for 3 characters and the NUL, which is why "Alexander" arrives as
  // "Ale".
  a->AddCell(&ev, AB_Column_kFullName, 4);
  a->PutString(&ev, "keep", AB_Column_kNickname);
  b->PutString(&ev, "Alexander", AB_Column_kFullName);
  b->PutString(&ev, "ignored", AB_Column_kTitle);
  // The target's own columns decide what is copied: the title found just in b is not added, and a
  // nickname b lacks is emptied, not kept.
  a->CopyValues(&ev, b);
  EXPECT_STREQ(a->GetString(&ev, AB_Column_kFullName), "Ale");  // size 4 keeps 3 bytes
  EXPECT_STREQ(a->GetString(&ev, AB_Column_kNickname), "");     // absent in b: emptied
  EXPECT_EQ(a->GetCell(&ev, AB_Column_kTitle), nullptr);
  // A copy needs a table: b has none, so the copy is dropped again.
  EXPECT_EQ(b->Duplicate(&ev), nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kRowNoTable);
  ev.ClearFaults();
  for (ab_Row* r : {a, b}) r->ReleaseObject(&ev);
}

TEST_F(RowFixture, DistinguishedNames) {
  // A stored distinguished name is used as it is, even when name and mail exist. Otherwise the
  // parts present are joined with a comma, and a fixed text stands in when there are none.
  struct Case {
    const char* dn;
    const char* cn;
    const char* mail;
    std::string want;
  } cases[] = {
      {nullptr, "A", "B", "cn=A,mail=B"},   {nullptr, "A", nullptr, "cn=A"},
      {nullptr, nullptr, "B", "mail=B"},    {nullptr, nullptr, nullptr, "x-dn=missing-cn-and-missing-mail"},
      {"uid=7,o=x", "A", "B", "uid=7,o=x"},
  };
  for (const Case& c : cases) {
    ab_Row* row = MakeRow(8);
    // Null columns are left out of the row altogether, so these cases test missing cells, not
    // empty ones.
    if (c.dn) row->PutString(&ev, c.dn, AB_Column_kDistName);
    if (c.cn) row->PutString(&ev, c.cn, AB_Column_kFullName);
    if (c.mail) row->PutString(&ev, c.mail, AB_Column_kEmail);
    char out[256];
    row->FormDistName(&ev, out);
    EXPECT_EQ(out, c.want);
    row->ReleaseObject(&ev);
  }
  ab_Row* row = MakeRow(8);
  row->PutString(&ev, std::string(300, 'd').c_str(), AB_Column_kDistName);
  char out[256];
  row->FormDistName(&ev, out);
  // The call is given no buffer size, so the cut at 250 characters is what keeps a long name
  // inside the 256 bytes.
  EXPECT_EQ(std::strlen(out), 250u);
  row->ReleaseObject(&ev);
}

// The line comes from malloc, so it is copied and then released with free. The value is passed
// with its length and need not end in a NUL.
std::string PutLine(const char* name, const std::string& value) {
  char* line = AB_LdifPutLine(name, value.data(), static_cast<uint32_t>(value.size()));
  std::string out = line;
  std::free(line);
  return out;
}

TEST(Ldif, PutLineChoosesPlainOrBase64) {
  // Base64 is chosen where a plain line would be misread: a leading colon would look like the "::"
  // mark, and a leading space would be skipped. Control characters and 0x7F are encoded as well,
  // while UTF-8 bytes stay plain.
  struct Case {
    std::string value;
    std::string line;
  } cases[] = {
      {"x", "description: x\n"},
      {":x", "description:: Ong=\n"},
      {" x", "description:: IHg=\n"},
      {"a\tb", "description:: YQli\n"},
      {"a\nb", "description:: YQpi\n"},
      {"\x7F", "description:: fw==\n"},
      {"\xC3\xA9t\xC3\xA9", "description: \xC3\xA9t\xC3\xA9\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(PutLine("description", c.value), c.line) << c.value;

  std::string folded = PutLine("cn", std::string(200, 'v'));
  // The first line holds "cn: " and 74 characters. Continuation lines start with one space and
  // hold up to 76, so 200 splits into 74 + 76 + 50.
  EXPECT_EQ(folded, "cn: " + std::string(74, 'v') + "\n " + std::string(76, 'v') + "\n " + std::string(50, 'v') + "\n");
}

TEST(Ldif, LinesReadBackWhatWasWritten) {
  std::string values[] = {"plain",        std::string(300, 'w'), " leading space",      "tab\there",
                          "\x01\x02\xFF", "\xC3\xA9t\xC3\xA9",   std::string(500, '\n')};
  for (const std::string& v : values) {
    // A second attribute follows so that the cursor is tested too: it must step over all the
    // folded parts of the first line and stop exactly at "cn".
    std::string record = PutLine("description", v) + "cn: next\n\n";
    char* cursor = record.data();
    char* line = AB_LdifNextLine(&cursor);
    ASSERT_NE(line, nullptr);
    char *name, *value;
    uint32_t length;
    ASSERT_TRUE(AB_LdifParseLine(line, &name, &value, &length)) << v.substr(0, 20);
    EXPECT_STREQ(name, "description");
    // Compared by the returned length, so a missing or extra byte after decoding is noticed. The
    // 500 newlines become 668 base64 characters and so cover folded base64.
    EXPECT_EQ(std::string(value, length), v);
    line = AB_LdifNextLine(&cursor);
    ASSERT_TRUE(AB_LdifParseLine(line, &name, &value, &length));
    EXPECT_STREQ(value, "next");
    EXPECT_EQ(AB_LdifNextLine(&cursor), nullptr);  // the empty line ends the record
  }
}

TEST(Ldif, ParseRejectsDamagedLines) {
  // The cases are a missing name, a missing colon, an empty value, and base64 with a foreign
  // character, a length that is not a multiple of 4, or padding at the front.
  const char* bad[] = {"", "   ", "no colon here", "cn:", "cn:   ", "cn:: ab!d", "cn:: abc", "cn:: =abc"};
  for (const char* b : bad) {
    // The parser takes a writable line, so each literal is copied into a string first.
    std::string line = b;
    char *name, *value;
    uint32_t length;
    EXPECT_FALSE(AB_LdifParseLine(line.data(), &name, &value, &length)) << b;
  }
  // Spaces around the name and before the value are dropped, but those after the value belong to
  // it and are kept.
  std::string line = "  mail :  ann@x  ";
  char *name, *value;
  uint32_t length;
  ASSERT_TRUE(AB_LdifParseLine(line.data(), &name, &value, &length));
  EXPECT_STREQ(name, "mail");
  EXPECT_STREQ(value, "ann@x  ");
}

TEST(Ldif, AttributeNames) {
  struct Case {
    ab_column_uid token;
    // Several columns can share one attribute, as the two giving "cn" do. Null marks a column
    // without an LDIF name, and also 7, which is no column token. The comparison is
    // case-sensitive, as "postOfficeBox" shows.
    const char* name;
  } cases[] = {{AB_Column_kFullName, "cn"},         {AB_Column_kCommonName, "cn"},
               {AB_Column_kEmail, "mail"},          {AB_Column_kWorkPhone, "telephonenumber"},
               {AB_Column_kHomePhone, "homephone"}, {AB_Column_kPostalAddress, "postOfficeBox"},
               {AB_Column_kGivenName, "givenname"}, {AB_Column_kMiddleName, nullptr},
               {AB_Column_kCharset, nullptr},       {AB_Column_kSecurity, nullptr},
               {AB_Column_Token(109), nullptr},     {7, nullptr}};
  for (const Case& c : cases) {
    const char* got = ab_Row::LdifAttributeName(c.token);
    if (c.name) EXPECT_STREQ(got, c.name) << c.token;
    else EXPECT_EQ(got, nullptr) << c.token;
  }
}

}  // namespace
