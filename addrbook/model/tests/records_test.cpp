// Stored records in real database files of each format version: record
// sizes and byte images, the version-3 server choice, text limits, and the
// tuple's cells of shared strings.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "addrbook/model/abneorecords.h"
#include "addrbook/model/abrow.h"
#include "mail/store/hashstring.h"
#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neoselect.h"

namespace {

// The array size admits just literals of four characters plus the NUL, so shorter tags are padded
// with spaces, as in "cn  ".
constexpr NeoTag T(const char (&s)[5]) { return NeoTag4(s); }

// Owns a database file open for one test and keeps it the current database. Records taken from it
// must be released before Close, Reopen or the end of the scope, since each of these deletes the
// CNeoDatabase.
struct Db {
  // The record classes are registered before any database exists, and the format number is set
  // before createFile.
  explicit Db(const std::string& path, int32_t version) : path(path) {
    ABNeo_EnsureRegistered();
    db = new CNeoDatabase(1175);
    db->setFileName(path.c_str());
    db->setAppFormatNumber(version);
    db->createFile();
    EXPECT_EQ(db->open(O_RDWR), 0);
    NeoMakeDatabaseCurrent(db);
  }
  // Gives the new CNeoDatabase the path alone; the version passed to the constructor is not set
  // again. Record IDs can be carried across, but pointers to records cannot.
  void Reopen() {
    Close();
    db = new CNeoDatabase();
    db->setFileName(path.c_str());
    EXPECT_EQ(db->open(O_RDWR), 0);
    NeoMakeDatabaseCurrent(db);
  }
  // Does nothing the second time, so the destructor may follow an explicit Close. The current
  // database is reset as well, or it would still point to the deleted object.
  void Close() {
    if (!db) return;
    db->close(false);
    delete db;
    db = nullptr;
    NeoMakeDatabaseCurrent(nullptr);
  }
  ~Db() { Close(); }
  // Reads through a handle of its own, using the mark as a file offset, so it sees what is on
  // disk: commit first.
  std::vector<uint8_t> Bytes(NeoMark mark, int32_t n) {
    std::vector<uint8_t> out(n);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, static_cast<long>(mark), SEEK_SET);
    EXPECT_EQ(std::fread(out.data(), 1, n, f), static_cast<size_t>(n));
    std::fclose(f);
    return out;
  }
  std::string path;
  CNeoDatabase* db = nullptr;
};

// Widening each byte to 32 bits before the shift keeps a top byte of 0x80 or more out of the sign
// bit of an int. The caller makes sure that at + 3 is inside the vector.
uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(Records, SizesByVersion) {
  cvtest::TempDir tmp("abrec");
  // The sizes are whole stored records in bytes. 1000004 and 1000009 share one layout, while each
  // earlier step changes the person, the list or both.
  struct Case {
    int32_t version, person, list;
  } cases[] = {{1000001, 87, 50}, {1000002, 153, 50}, {1000003, 154, 58}, {1000004, 173, 60}, {1000009, 173, 60}};
  for (const Case& c : cases) {
    // One file per version, closed at the end of each round after both records have been released.
    Db d(tmp / ("v" + std::to_string(c.version)), c.version);
    auto* person = new ABNeoPersonEntry(nullptr, 2);
    auto* list = new ABNeoListEntry(nullptr, 2);
    person->SetFieldText(T("cn  "), "Ann Lee", 7);
    d.db->insertObject(person);
    d.db->insertObject(list);
    d.db->commit();
    EXPECT_EQ(person->storedSize(d.db->getOutputFormat()), c.person) << c.version;
    EXPECT_EQ(list->storedSize(d.db->getOutputFormat()), c.list) << c.version;
    std::vector<uint8_t> bytes = d.Bytes(person->getMark(), c.person);
    // Bytes 2 to 5 hold the record's version and bytes 10 to 13 the length of the name blob, both
    // big-endian: "Ann Lee" is 7 characters, plus the NUL makes 8.
    EXPECT_EQ(BE32(bytes, 2), static_cast<uint32_t>(person->getVersion()));
    EXPECT_EQ(BE32(bytes, 10), 8u) << "the full name blob holds the text and its NUL";
    person->release();
    list->release();
  }
  Db d(tmp / "t", 1000009);
  auto* tuple = new ABNeoTuple(nullptr, 2);
  auto* info = new ABNeoABInfo;
  d.db->insertObject(tuple);
  d.db->insertObject(info);
  d.db->commit();
  EXPECT_EQ(tuple->storedSize(d.db->getOutputFormat()), 56);
  EXPECT_EQ(info->storedSize(d.db->getOutputFormat()), 87);
  // 87 bytes are 6 of header, 1 flag and 80 that stay zero in a new record. The header bytes are
  // not compared here.
  std::vector<uint8_t> bytes = d.Bytes(info->getMark(), 87);
  EXPECT_EQ(bytes[6], 0xFF);  // book flag
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 7, bytes.end()), std::vector<uint8_t>(80, 0));
  tuple->release();
  info->release();
}

TEST(Records, PersonImageOfTheCurrentVersion) {
  cvtest::TempDir tmp("abimg");
  Db d(tmp / "p", 1000009);
  // 290 is 0x0122, so the two charset bytes must come out as 01 and 22; a swapped order would show
  // at once.
  auto* person = new ABNeoPersonEntry(nullptr, 290);
  person->SetFieldNumber(T("html"), 1);
  person->SetFieldNumber(T("scrt"), 0x1234);
  person->SetFieldNumber(T("serv"), 3);
  d.db->insertObject(person);
  d.db->commit();
  std::vector<uint8_t> b = d.Bytes(person->getMark(), 173);
  EXPECT_EQ(b[22], 0x01);  // charset id 290, big-endian, after two blob fields
  EXPECT_EQ(b[23], 0x22);
  // The flag was set as 1 but is stored as 0xFF. Its offset is 6 + 16 + 2 + 64 = 88.
  EXPECT_EQ(b[6 + 16 + 2 + 64], 0xFF);        // html
  // Seven fields of 8 bytes follow the flag at 88, so this one starts at 88 + 1 + 56 = 145. A
  // field added or resized before it would move it and break files already written.
  size_t scrt = 6 + 16 + 2 + 64 + 1 + 7 * 8;  // after the seven fields of version 2
  EXPECT_EQ(b[scrt], 0x12);
  EXPECT_EQ(b[scrt + 1], 0x34);
  EXPECT_EQ(b[171], 0x00);  // serv as 16 bits at the end
  EXPECT_EQ(b[172], 0x03);
  person->release();
}

TEST(Records, Version3ServerChoiceReadsOneOrTwo) {
  cvtest::TempDir tmp("abv3");
  Db d(tmp / "v3", 1000003);
  auto* off = new ABNeoPersonEntry(nullptr, 0);
  auto* on = new ABNeoPersonEntry(nullptr, 0);
  // Version 3 keeps just a choice of two: the 5 set here reads back as 1, and the untouched record
  // as 2. The number itself does not survive.
  on->SetFieldNumber(T("serv"), 5);
  d.db->insertObject(off);
  d.db->insertObject(on);
  // The IDs are taken while the records are still held, because they are the only way to find them
  // after the file is reopened.
  NeoID offID = off->getID(), onID = on->getID();
  d.db->commit();
  off->release();
  on->release();
  // Reopening makes the values come from the file and not from records still in memory.
  d.Reopen();
  auto* a = static_cast<ABNeoPersonEntry*>(NeoLookupObject(d.db, ABNeo_kPersonClass, offID, false));
  auto* b = static_cast<ABNeoPersonEntry*>(NeoLookupObject(d.db, ABNeo_kPersonClass, onID, false));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->FieldNumber(T("serv")), 2);
  EXPECT_EQ(b->FieldNumber(T("serv")), 1);
  a->release();
  b->release();
}

TEST(Records, TextLimitsAndTextOut) {
  ABNeo_EnsureRegistered();
  auto* person = new ABNeoPersonEntry(nullptr, 0);
  std::string longName(300, 'n');
  person->assignByTag(T("cn  "), kNeoTypeText, longName.c_str());
  EXPECT_EQ(std::string(person->FieldText(T("cn  "))).size(), 255u);  // limit 256 with the NUL
  char plain[64];
  // A bare char pointer says nothing about its size, so the copy is held to 30 characters. A
  // NeoTextBuffer brings its size along: 100 gives 99 characters and the NUL.
  person->valueByTag(T("cn  "), kNeoTypeText, plain);
  EXPECT_EQ(std::string(plain).size(), 30u);  // a plain buffer gets 30 characters
  NeoTextBuffer<100> buffer;
  person->valueByTag(T("cn  "), kNeoTypeText, &buffer);
  EXPECT_EQ(std::string(buffer.text).size(), 99u);
  char own[512];
  person->CopyFieldText(T("cn  "), own, sizeof own);
  EXPECT_EQ(std::string(own).size(), 255u);
  person->release();
}

TEST(Records, TupleCellsHoldSharedStrings) {
  cvtest::TempDir tmp("abtuple");
  Db d(tmp / "t", 1000009);
  ab_Env ev(ab_Usage::GetStack());
  auto* tuple = new ABNeoTuple(nullptr, 2);
  // The tuple is inserted before its cells are set, since the shared strings they refer to are
  // records of the database too.
  d.db->insertObject(tuple);

  ab_Row row(&ev, ab_Usage::GetStack(), nullptr, 16);
  ev.ClearFaults();  // a scratch row without table
  row.PutString(&ev, "Ann Lee", AB_Column_kFullName);
  row.PutString(&ev, "ann@example.com", AB_Column_kEmail);
  row.PutString(&ev, "Ann", AB_Column_kGivenName);
  row.PutString(&ev, "Acme", AB_Column_kCompanyName);
  row.PutString(&ev, "t", AB_Column_kIsPerson);
  uint32_t mask = tuple->SetFromCells(&ev, row.Cells(), row.CountCells(), true);
  EXPECT_EQ(mask, 0x1u | 0x800u | 0x20u);
  std::vector<ABNeoTuple::Cell> cells = tuple->GetCells();
  // Five columns went in, but just two become cells. The full name and the person flag are not
  // among them, yet PutIntoRow returns both further down.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].token, AB_Column_kGivenName);
  // The cell holds the string's hash, not its text. The same number serves below as the record ID
  // in LookupRef.
  EXPECT_EQ(cells[0].value, HashString::HashOf("Ann"));
  EXPECT_EQ(cells[1].token, AB_Column_kCompanyName);
  NeoTextBuffer<64> given;
  ASSERT_TRUE(tuple->valueByTag(T("givn"), kNeoTypeName, &given));
  EXPECT_STREQ(given.text, "Ann");
  int32_t notText = 0;
  // Asking for a string cell as a number is refused with false and raises no fault, as the final
  // check on ev confirms.
  EXPECT_FALSE(tuple->valueByTag(T("givn"), kNeoTypeLong, &notText));
  d.db->commit();

  // A changed company gives the old string's use back: its record goes.
  NeoID acme = cells[1].value;
  row.PutString(&ev, "Initech", AB_Column_kCompanyName);
  // The whole row is set again, although one column changed. The commit has to come before the
  // lookup that expects the old string's record to be gone.
  tuple->SetFromCells(&ev, row.Cells(), row.CountCells(), true);
  d.db->commit();
  EXPECT_EQ(HashString::LookupRef(acme, HashString::kClassID, d.db), nullptr);

  // A second, empty row, so that what is read below can have come from the tuple alone.
  ab_Row back(&ev, ab_Usage::GetStack(), nullptr, 8);
  ev.ClearFaults();
  tuple->PutIntoRow(&ev, &back, 16384, true);
  EXPECT_STREQ(back.GetString(&ev, AB_Column_kFullName), "Ann Lee");
  EXPECT_STREQ(back.GetString(&ev, AB_Column_kCompanyName), "Initech");
  EXPECT_STREQ(back.GetString(&ev, AB_Column_kIsPerson), "t");
  EXPECT_TRUE(ev.Good());
  row.CloseObject(&ev);
  back.CloseObject(&ev);
  tuple->release();
}

TEST(Records, TupleTimeIsShiftedByTheZone) {
  const char* saved = std::getenv("TZ");
  // Copied because a later setenv may invalidate the pointer from getenv. A zone that was not set
  // is removed again at the end, not set to an empty text.
  std::string keep = saved ? saved : "";
  setenv("TZ", "EST5", 1);  // five hours west of GMT
  tzset();
  ABNeo_EnsureRegistered();
  auto* tuple = new ABNeoTuple(nullptr, 0);
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  uint32_t stamped = tuple->ModTime();
  // The zone offset is -300 minutes, and -60 x -300 is 18000 seconds, the same as 5 * 3600.
  EXPECT_LE(stamped - (now + 5 * 3600), 2u);  // minus 60 x (-300) minutes
  tuple->release();
  if (saved) setenv("TZ", keep.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace

namespace {

TEST(Records, PersonDiffersFromRowsByField) {
  ABNeo_EnsureRegistered();
  ab_Env ev(ab_Usage::GetStack());
  auto* person = new ABNeoPersonEntry(nullptr, 0);
  person->SetFieldText(T("cn  "), "Ann Lee", 7);
  ab_Row row(&ev, ab_Usage::GetStack(), nullptr, 8);
  ev.ClearFaults();
  row.PutString(&ev, "Ann Lee", AB_Column_kFullName);
  // The mask names the fields to compare, and the result is the part of it that differs. 0x20
  // stands for the given name.
  EXPECT_EQ(person->DiffFromRow(&ev, &row, 0x1 | 0x20), 0u);  // no given name on either side
  row.PutString(&ev, "A", AB_Column_kGivenName);
  EXPECT_EQ(person->DiffFromRow(&ev, &row, 0x1 | 0x20), 0x20u);
  EXPECT_TRUE(person->KeysDifferFromRow(&ev, &row));  // the given name keys the given-family index
  // An empty cell counts as equal to a field the person does not have, so clearing the name undoes
  // the difference.
  row.PutString(&ev, "", AB_Column_kGivenName);
  EXPECT_FALSE(person->KeysDifferFromRow(&ev, &row));
  row.PutString(&ev, "Lee", AB_Column_kFamilyName);
  EXPECT_TRUE(person->KeysDifferFromRow(&ev, &row));
  // The family names differ at this point too, but their bit was not asked for, so 0x4 comes back
  // alone.
  EXPECT_EQ(person->DiffFromRow(&ev, &row, 0x4), 0x4u);  // numbers always differ when asked
  row.CloseObject(&ev);
  person->release();
  EXPECT_TRUE(ev.Good());
}

}  // namespace
