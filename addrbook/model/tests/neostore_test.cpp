// The store on the object database: files made and found again, batched
// commits with one notice, duplicates merged only for the same person,
// ordering, prefix look-up, search, lists, and LDIF import into a real file.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/model/abimport.h"
#include "addrbook/model/abnamekeys.h"
#include "addrbook/model/abneorecords.h"
#include "addrbook/model/abneostore.h"
#include "addrbook/model/abpaged.h"
#include "addrbook/model/abstring.h"
#include "objdb/neodatabase.h"
#include "objdb/neometaclass.h"
#include "objdb/neozincfile.h"
#include "prefs/prefapi.h"

namespace {

// Runs the address book store on real files in a temporary directory, checking rows, orders,
// searches, lists, imports, notices and the row cache. StoreFixture opens one path again and
// again, so a Close followed by an Open shows what reached the file, and its helpers write and
// read rows through short-lived ab_Row objects. NoticeView joins a store as a view and records the
// changes announced to it. Calls report trouble in the shared ev, which has to be clean at the end
// of a fixture test; a test that provokes a fault on purpose therefore checks its code and clears
// it.
class NoticeView : public ab_View {
 public:
  NoticeView() : ab_View(ab_Usage::GetHeap(), 0xFFFFFFFF) {}
  void SeeBeginModelFlux(ab_Env*, ab_Model*) override {}
  void SeeEndModelFlux(ab_Env*, ab_Model*) override {}
  void SeeChangedModel(ab_Env*, ab_Model*, const ab_Change* c) override {
    kinds.push_back(c->mChange_Kinds);
    counts.push_back(c->mChange_Count);
  }
  void SeeClosingModel(ab_Env*, ab_Model*, const ab_Change*) override {}
  std::vector<uint32_t> kinds;
  std::vector<int32_t> counts;
};

// Members are built in the order declared: tmp has to stand before path, which is made from it.
// store and top are null while no store is open, and path stays the same through a test so that
// Open can find the earlier file again.
struct StoreFixture : ::testing::Test {
  ab_Env ev{ab_Usage::GetStack()};
  cvtest::TempDir tmp{"abneo"};
  std::string path = tmp / "book.qa2";
  ab_NeoStore* store = nullptr;
  ab_Table* top = nullptr;
  AB_Env h() { return ev.AsHandle(); }

  // The ASSERT macros need a void function, so the results are left in store and top. The content
  // is opened before the top table is asked for.
  void Open() {
    store = static_cast<ab_NeoStore*>(AB_Store_OpenStore(h(), path.c_str(), 0, nullptr, 2));
    ASSERT_NE(store, nullptr) << ev.TopFaultCode();
    store->OpenStoreContent(&ev);
    ASSERT_TRUE(ev.Good()) << ev.TopFaultCode();
    top = store->GetTopTable(&ev);
    ASSERT_NE(top, nullptr);
  }
  // Closes the content first, then the object, then gives up the reference. Both pointers are
  // cleared, so TearDown may call this again after a test has closed the store itself, and top
  // can't outlive the store it came from.
  void Close() {
    if (!store) return;
    store->CloseStoreContent(&ev);
    store->CloseObject(&ev);
    store->ReleaseObject(&ev);
    store = nullptr;
    top = nullptr;
  }
  // Closing comes before the check so that a fault raised while the store shuts down fails the
  // test too.
  void TearDown() override {
    Close();
    EXPECT_TRUE(ev.Good()) << ev.TopFaultCode();
  }
  // A null name or mail leaves that column unset. The id returned is that of an existing entry
  // when the store merges the new row into it, which the duplicate tests rely on.
  uint32_t Add(const char* name, const char* mail = nullptr) {
    ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
    if (name) row.PutString(&ev, name, AB_Column_kFullName);
    if (mail) row.PutString(&ev, mail, AB_Column_kEmail);
    uint32_t id = AB_Row_NewTableRow(&row, h(), 0);
    EXPECT_TRUE(ev.Good()) << name << ": fault " << ev.TopFaultCode();
    row.CloseObject(&ev);
    return id;
  }
  // Gives an empty string both for an unset column and for a row that can't be read; the second
  // case also leaves a fault in ev. The text is copied into v before the row is closed.
  std::string Value(uint32_t id, ab_column_uid column) {
    ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
    std::string v;
    if (AB_Row_ReadTableRow(&row, h(), id)) v = row.GetString(&ev, column);
    row.CloseObject(&ev);
    return v;
  }
  // Steps an import to its end, as the window does; the lists it linked.
  uint32_t ImportWhole(const std::string& fileName) {
    ab_File* file = AB_Store_OpenImportFile(h(), fileName.c_str());
    EXPECT_NE(file, nullptr) << fileName;
    if (!file) return 0;
    ab_Thumb thumb(ab_Usage::GetStack());
    // A true return means another step is needed. The fault check keeps an import in trouble from
    // being stepped further.
    while (AB_Store_ContinueImport(store, h(), file, &thumb) && ev.Good()) {
    }
    EXPECT_TRUE(ev.Good()) << fileName << ": fault " << ev.TopFaultCode();
    EXPECT_EQ(thumb.mThumb_Phase, 3u) << fileName;
    const uint32_t linked = thumb.mThumb_ListsLinked;
    file->ReleaseObject(&ev);
    thumb.CloseObject(&ev);
    return linked;
  }
  // Row positions count from 1, and RowAt follows the table's current column and direction, so
  // this list shows the sort order in force.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    uint32_t n = AB_Table_CountRows(top, h());
    for (uint32_t i = 1; i <= n; ++i) out.push_back(Value(AB_Table_RowAt(top, h(), i), AB_Column_kFullName));
    return out;
  }
};

TEST_F(StoreFixture, ANewFileHasItsBookRecordAndKeepsRows) {
  Open();
  EXPECT_EQ(store->CreatedTag(), ab_NeoStore_kCreated);
  ASSERT_NE(store->Info(), nullptr);
  // The book record takes the first object id of a new file.
  EXPECT_EQ(store->Info()->getID(), 1u);
  uint32_t ann = Add("Ann Lee", "ann@example.com");
  EXPECT_NE(ann, 0u);
  // Row ids are multiples of 8; the cache tests divide by 8 to get back to the id that picks a
  // slot.
  EXPECT_EQ(ann % 8, 0u);
  Close();
  Open();
  EXPECT_EQ(store->CreatedTag(), 0u);
  ASSERT_NE(store->Info(), nullptr);
  EXPECT_TRUE(store->Info()->GetFlag());
  EXPECT_EQ(AB_Table_CountRows(top, h()), 1u);
  EXPECT_EQ(Value(ann, AB_Column_kEmail), "ann@example.com");
  // Add doesn't set this column; an entry counts as a person unless it is stored with "f".
  EXPECT_EQ(Value(ann, AB_Column_kIsPerson), "t");
}

// With paging allowed the store's file lies behind the page cache; rows
// go to disk and come back as with the plain file.
TEST_F(StoreFixture, PagedFileKeepsRows) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_WriteBool("mailnews.file_buffer.paging.never", false);
  Open();
  std::vector<uint32_t> ids;
  for (int i = 0; i < 40; ++i)
    ids.push_back(Add(("Paged " + std::to_string(i)).c_str(), ("p" + std::to_string(i) + "@example.com").c_str()));
  // Makes a second file object just to look at its type: the dynamic cast fails if the preference
  // didn't lead to a paged file, which the row checks alone wouldn't notice.
  ab_ZincFile* file = NeoMakeDatabaseFile(&ev);
  EXPECT_NE(dynamic_cast<ab_PagedZincFile*>(file), nullptr);
  int32_t handles = 0;
  if (file) file->ReleaseBoth(&handles);
  Close();
  Open();
  EXPECT_EQ(AB_Table_CountRows(top, h()), 40u);
  EXPECT_EQ(Value(ids[0], AB_Column_kEmail), "p0@example.com");
  EXPECT_EQ(Value(ids[39], AB_Column_kFullName), "Paged 39");
  // Preferences aren't part of the fixture; without this the setting would carry over into tests
  // run later in the same process.
  PREF_RemoveBranch("mailnews.file_buffer");
}

// With an interval of 75, the 75th of 80 rows commits and five stay pending. EndBatch commits
// those and sends one kAllRows notice, whose count is 5: the rows since the last commit, not the
// 80 of the batch.
TEST_F(StoreFixture, BatchesCommitByIntervalAndEndWithOneNotice) {
  Open();
  auto* view = new NoticeView;
  store->AddView(&ev, view);
  uint32_t before = store->Commits();
  EXPECT_EQ(store->BeginBatch(&ev, 75), 75u);
  for (int i = 0; i < 80; ++i) Add(("Person " + std::to_string(i)).c_str());
  EXPECT_EQ(store->Commits() - before, 1u);  // the 75th deferred commit
  EXPECT_TRUE(view->kinds.empty());          // no single-row notices in a batch
  store->EndBatch(&ev);
  EXPECT_EQ(store->Commits() - before, 2u);
  EXPECT_EQ(view->kinds, (std::vector<uint32_t>{ab_Change_kAllRows}));
  EXPECT_EQ(view->counts, (std::vector<int32_t>{5}));
  store->EndBatch(&ev);  // nothing pending: no notice
  EXPECT_EQ(view->kinds.size(), 1u);
  Add("After");
  EXPECT_EQ(view->kinds.back(), ab_Change_kAddRow);
  // The interval is held between 50 and 5000, and the return value is the one in force: 1 becomes
  // 50, 100000 becomes 5000.
  EXPECT_EQ(store->BeginBatch(&ev, 1), 50u);
  EXPECT_EQ(store->BeginBatch(&ev, 100000), 5000u);
  store->EndBatch(&ev);
  store->EndBatch(&ev);
  // The view leaves the store before its reference is given up, or the store would be left
  // announcing to an object that's gone.
  store->CutView(&ev, view);
  view->ReleaseObject(&ev);
}

// A long batch waits longer between commits as it grows (75, then 75,
// 150, 300 rows...), so a large import does not commit a growing file
// thousands of times; every row is there after a reopen.
TEST_F(StoreFixture, LongBatchesCommitLessOftenAsTheyGrow) {
  Open();
  uint32_t before = store->Commits();
  store->BeginBatch(&ev, 75);
  for (int i = 0; i < 1300; ++i) Add(("Batch " + std::to_string(i)).c_str());
  // Commits after rows 75, 150, 300, 600 and 1200.
  EXPECT_EQ(store->Commits() - before, 5u);
  store->EndBatch(&ev);
  EXPECT_EQ(store->Commits() - before, 6u);
  // A new batch starts at its own interval again.
  before = store->Commits();
  store->BeginBatch(&ev, 75);
  for (int i = 0; i < 80; ++i) Add(("Again " + std::to_string(i)).c_str());
  // Had the longer wait been kept from the last batch, 80 rows would bring no commit here.
  EXPECT_EQ(store->Commits() - before, 1u);
  store->EndBatch(&ev);
  Close();
  Open();
  EXPECT_EQ(AB_Table_CountRows(top, h()), 1380u);
}

TEST_F(StoreFixture, DuplicatesMergeOnlyForTheSamePerson) {
  Open();
  uint32_t a = Add("Ann", "ann@example.com");
  EXPECT_EQ(Add("Ann Lee", "ann@example.com"), a);  // the same e-mail: merged
  EXPECT_EQ(Value(a, AB_Column_kFullName), "Ann Lee");
  EXPECT_NE(Add("Ann", "Ann@Example.com"), a);  // differs in case only: a new entry
  std::string longName(40, 'x');
  uint32_t x1 = Add((longName + " one").c_str());
  EXPECT_EQ(Add((longName + " one").c_str()), x1);  // the same full name: merged
  // Forty x's fill the key before the names differ, so the two people share one key and the whole
  // name has to decide.
  EXPECT_NE(Add((longName + " two").c_str()), x1);  // same 31-byte key, another person
  EXPECT_EQ(AB_Table_CountRows(top, h()), 4u);
  store->SetNoMerge(true);
  // With merging off, an exact copy of an e-mail address makes a new entry as well.
  EXPECT_NE(Add("Ann", "ann@example.com"), a);
}

// Positions read one after another come from a kept window of the sort
// index: every change, a new order and the other direction read afresh.
TEST_F(StoreFixture, PositionsFollowEveryChangeOfTheEntriesAndTheOrder) {
  Open();
  std::vector<uint32_t> ids;
  // Even numbers from N000 to N148, so position p holds 2(p - 1) and there is room for an odd name
  // between two entries.
  for (int i = 0; i < 150; i += 2) {
    char name[16];
    snprintf(name, sizeof name, "N%03d", i);
    ids.push_back(Add(name, (std::string(name) + "@x.org").c_str()));
  }
  ASSERT_EQ(AB_Table_CountRows(top, h()), 75u);
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 3), AB_Column_kFullName), "N004");
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 70), AB_Column_kFullName), "N138");
  // An entry that sorts between the first ones moves those after it.
  Add("N003", "n3@x.org");
  EXPECT_EQ(AB_Table_CountRows(top, h()), 76u);
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 3), AB_Column_kFullName), "N003");
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 4), AB_Column_kFullName), "N004");
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 71), AB_Column_kFullName), "N138");
  // A cut one is gone from its place and the count.
  ASSERT_TRUE(AB_Table_CutRow(top, h(), ids[1]));
  EXPECT_EQ(AB_Table_CountRows(top, h()), 75u);
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 2), AB_Column_kFullName), "N003");
  // The other direction and another column.
  AB_Table_SetAscending(top, h(), false);
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 1), AB_Column_kFullName), "N148");
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 75), AB_Column_kFullName), "N000");
  AB_Table_SetAscending(top, h(), true);
  ASSERT_TRUE(AB_Table_SortBy(top, h(), AB_Column_kEmail));
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 1), AB_Column_kFullName), "N000");
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), 75), AB_Column_kFullName), "N003") << "n3@ sorts after N148@";
  // A position out of range, above or below, gives 0 without a fault, or TearDown would object.
  EXPECT_EQ(AB_Table_RowAt(top, h(), 76), 0u);
  EXPECT_EQ(AB_Table_RowAt(top, h(), 0), 0u);
}

TEST_F(StoreFixture, OrderPrefixLookUpAndSearch) {
  Open();
  for (const char* n : {"Smyth", "smith", "Abel", "SMITHERS", "Zed"}) Add(n, (std::string(n) + "@x.org").c_str());
  Add("Bob", "bob@smith.org");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Abel", "Bob", "smith", "SMITHERS", "Smyth", "Zed"}));
  uint32_t first = AB_Table_FindRowByValue(top, h(), "smi", AB_Column_kFullName);
  EXPECT_EQ(Value(first, AB_Column_kFullName), "smith");
  uint32_t pos = AB_Table_PositionOf(top, h(), first);
  EXPECT_EQ(Value(AB_Table_RowAt(top, h(), pos + 1), AB_Column_kFullName), "SMITHERS");
  // No name begins with the text: the row where it would be, none past the end.
  EXPECT_EQ(Value(AB_Table_FindRowByValue(top, h(), "smx", AB_Column_kFullName), AB_Column_kFullName), "Smyth");
  EXPECT_EQ(AB_Table_FindRowByValue(top, h(), "zz", AB_Column_kFullName), 0u);
  EXPECT_EQ(Value(AB_Table_FindRowByValue(top, h(), "bob@", AB_Column_kEmail), AB_Column_kFullName), "Bob");

  const ab_column_uid columns[] = {AB_Column_kFullName, AB_Column_kEmail, 0};
  // Each column's names that begin with the text, column after column.
  ab_Table* found = AB_Table_AcquireSearchTable(top, h(), "smith", columns);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(AB_Table_CountRows(found, h()), 4u);  // not Bob, whose address only holds the text
  std::vector<std::string> hits;
  for (uint32_t i = 1; i <= 4; ++i) hits.push_back(Value(AB_Table_RowAt(found, h(), i), AB_Column_kFullName));
  // The first pair comes from the full names, the second from the e-mail addresses, where "smith@"
  // sorts before "smithers@". A row appears once for each column it matches.
  EXPECT_EQ(hits, (std::vector<std::string>{"smith", "SMITHERS", "smith", "SMITHERS"}));
  EXPECT_EQ(AB_Table_RowAt(found, h(), 5), 0u);
  // An acquired table is the caller's to close and release, and that is done while the store is
  // still open.
  found->CloseObject(&ev);
  found->ReleaseObject(&ev);
  found = AB_Table_AcquireSearchTable(top, h(), "zed", columns);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(AB_Table_CountRows(found, h()), 2u);
  EXPECT_EQ(Value(AB_Table_RowAt(found, h(), 1), AB_Column_kFullName), "Zed");
  // Zed matches by name and by address, so both positions give the same row id.
  EXPECT_EQ(AB_Table_RowAt(found, h(), 2), AB_Table_RowAt(found, h(), 1));
  uint32_t got[4];
  EXPECT_EQ(AB_Table_GetRows(found, h(), got, 4, 1), 0u);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotSupported);
  ev.ClearFaults();
  found->CloseObject(&ev);
  found->ReleaseObject(&ev);

  AB_Table_SetAscending(top, h(), false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Zed", "Smyth", "SMITHERS", "smith", "Bob", "Abel"}));
  EXPECT_EQ(AB_Table_PositionOf(top, h(), first), 4u);
  // Look-up gives the first match in table order, which going down is SMITHERS rather than smith.
  EXPECT_EQ(Value(AB_Table_FindRowByValue(top, h(), "smi", AB_Column_kFullName), AB_Column_kFullName), "SMITHERS");
  // Nothing begins with "smj". Going down, it would stand between Smyth and SMITHERS, and the
  // entry after that place is returned.
  EXPECT_EQ(Value(AB_Table_FindRowByValue(top, h(), "smj", AB_Column_kFullName), AB_Column_kFullName), "SMITHERS");
  // "aa" sorts below Abel, the last entry in this direction, so no entry follows.
  EXPECT_EQ(AB_Table_FindRowByValue(top, h(), "aa", AB_Column_kFullName), 0u);
  uint32_t rows[8] = {};
  ASSERT_EQ(AB_Table_GetRows(top, h(), rows, 2, 1), 2u);
  EXPECT_EQ(Value(rows[0], AB_Column_kFullName), "Zed");
  EXPECT_EQ(Value(rows[1], AB_Column_kFullName), "Smyth");
  ASSERT_EQ(AB_Table_GetRows(top, h(), rows, 8, 99), 1u);  // past the count: the first ascending entry only
  EXPECT_EQ(Value(rows[0], AB_Column_kFullName), "Abel");
  EXPECT_TRUE(AB_Table_SortBy(top, h(), AB_Column_kEmail));
  EXPECT_EQ(Names().front(), "Zed");  // descending by e-mail
  EXPECT_FALSE(AB_Table_SortBy(top, h(), AB_Column_kInfo));
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotSortable);
  ev.ClearFaults();
}

// A search finds its matches again after the store changes; 17 columns
// count as their first 16, a repeated column once.
TEST_F(StoreFixture, SearchesFollowChangesAndCapTheirColumns) {
  Open();
  Add("Zed", "zed@x.org");
  ab_column_uid columns[18];
  // Two slots of full name and fourteen of e-mail fill the first 16. The repeats add no hits: Zed
  // counts once by name and once by address.
  for (int i = 0; i < 17; ++i) columns[i] = i < 2 ? AB_Column_kFullName : AB_Column_kEmail;
  columns[16] = AB_Column_kInfo;  // beyond the 16th: never looked at
  columns[17] = 0;
  ab_Table* found = AB_Table_AcquireSearchTable(top, h(), "ze", columns);
  ASSERT_NE(found, nullptr) << ev.TopFaultCode();
  EXPECT_EQ(AB_Table_CountRows(found, h()), 2u);
  Add("Zelda", "bob@x.org");
  EXPECT_EQ(AB_Table_CountRows(found, h()), 3u);
  // Zelda adds one hit, her address being bob@. It stands after Zed and ahead of Zed's address
  // match, as hits are grouped by column.
  EXPECT_EQ(Value(AB_Table_RowAt(found, h(), 2), AB_Column_kFullName), "Zelda");
  found->CloseObject(&ev);
  found->ReleaseObject(&ev);
  const ab_column_uid bad[] = {AB_Column_kFullName, AB_Column_kInfo, 0};
  // One unsortable column among the first 16 refuses the whole search, unlike the same column in
  // 17th place above.
  EXPECT_EQ(AB_Table_AcquireSearchTable(top, h(), "ze", bad), nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotSortable);
  ev.ClearFaults();
}

// Given and family name orders come from the two name indexes: ties on one
// name go by the other, then by row.
TEST_F(StoreFixture, NameOrdersFollowTheNameIndexes) {
  Open();
  // The last two people differ in case alone, so their names tie completely and the lower row id
  // has to go first.
  struct Person {
    const char* given;
    const char* family;
  } const people[] = {{"Al", "Smith"}, {"bob", "Adams"}, {"Al", "Jones"}, {"ALICE", "Adams"}, {"alice", "Adams"}};
  std::vector<uint32_t> ids;
  for (const Person& p : people) {
    ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
    row.PutString(&ev, (std::string(p.given) + " " + p.family).c_str(), AB_Column_kFullName);
    row.PutString(&ev, p.given, AB_Column_kGivenName);
    row.PutString(&ev, p.family, AB_Column_kFamilyName);
    ids.push_back(AB_Row_NewTableRow(&row, h(), 0));
    row.CloseObject(&ev);
  }
  ASSERT_TRUE(AB_Table_SortBy(top, h(), AB_Column_kGivenName));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Al Jones", "Al Smith", "ALICE Adams", "alice Adams", "bob Adams"}));
  ASSERT_TRUE(AB_Table_SortBy(top, h(), AB_Column_kFamilyName));
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALICE Adams", "alice Adams", "bob Adams", "Al Jones", "Al Smith"}));
  // Tied names must still give each row a position of its own, so position and row are checked
  // against each other.
  for (uint32_t i = 1; i <= 5; ++i) EXPECT_EQ(AB_Table_PositionOf(top, h(), AB_Table_RowAt(top, h(), i)), i);
  EXPECT_EQ(Value(AB_Table_FindRowByValue(top, h(), "jo", AB_Column_kFamilyName), AB_Column_kFullName), "Al Jones");
  // A new family name moves the row in the index at once.
  ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
  row.PutString(&ev, "Al Smith", AB_Column_kFullName);
  row.PutString(&ev, "Al", AB_Column_kGivenName);
  row.PutString(&ev, "Aaron", AB_Column_kFamilyName);
  ab_RowContent* content = top->RowContentPart();
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(content->UpdateRow(&ev, &row, ids[0]));
  row.CloseObject(&ev);
  EXPECT_EQ(AB_Table_PositionOf(top, h(), ids[0]), 1u);
  EXPECT_EQ(AB_Table_CountRows(top, h()), 5u);
}

TEST_F(StoreFixture, ListsHoldMembersUntilTheyAreCut) {
  Open();
  uint32_t ann = Add("Ann", "ann@x.org"), bob = Add("Bob", "bob@x.org");
  ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
  row.PutString(&ev, "team", AB_Column_kFullName);
  // "f" for kIsPerson makes the new row a list, which can have a member table.
  row.PutString(&ev, "f", AB_Column_kIsPerson);
  uint32_t team = AB_Row_NewTableRow(&row, h(), 0);
  row.CloseObject(&ev);
  ASSERT_NE(team, 0u);
  ab_Table* members = AB_Table_AcquireChildTable(top, h(), team);
  ASSERT_NE(members, nullptr);
  AB_Table_AddRow(members, h(), ann);
  AB_Table_AddRow(members, h(), bob);
  AB_Table_AddRow(members, h(), ann);  // once only
  EXPECT_EQ(AB_Table_CountMembers(top, h(), team), 2u);
  EXPECT_EQ(AB_Table_RowAt(members, h(), 2), bob);
  members->CloseObject(&ev);
  members->ReleaseObject(&ev);
  EXPECT_EQ(AB_Table_AcquireChildTable(top, h(), ann), nullptr);  // a person has none
  EXPECT_TRUE(AB_Table_CutRow(top, h(), ann));
  // Cutting Ann takes her out of the team as well, so the list isn't left holding the id of a
  // missing entry.
  EXPECT_EQ(AB_Table_CountMembers(top, h(), team), 1u);
  EXPECT_EQ(AB_Table_CountRows(top, h()), 2u);
  ab_Row gone(&ev, ab_Usage::GetStack(), top, 8);
  // An id that was good once gives kNoEntry; a value that can't be a row id gives kBadRowId below.
  EXPECT_FALSE(AB_Row_ReadTableRow(&gone, h(), ann));
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNoEntry);
  ev.ClearFaults();
  EXPECT_FALSE(AB_Row_ReadTableRow(&gone, h(), AB_Column_kEmail));  // a column token is no row id
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kBadRowId);
  ev.ClearFaults();
  gone.CloseObject(&ev);
}

// A file written before the name indexes existed gets them on opening.
TEST_F(StoreFixture, OlderFilesGetTheNameIndexesOnOpening) {
  Open();  // the store's indexes are declared
  Close();
  // The first Open was wanted for its declarations; its file goes, so that one without the two
  // indexes can take its path.
  std::remove(path.c_str());
  CNeoMetaClass* base = CNeoMetaClass::forClassID(ABNeo_kEntryClass);
  ASSERT_NE(base, nullptr);
  // While the declarations are out, the entries inserted below go into a file that has neither
  // index. The metaclass outlives that file, so both have to be declared again before Open.
  base->removeIndex(AB_kFirstLastIndexClass, NeoTag4("givn"), true);
  base->removeIndex(AB_kLastFirstIndexClass, NeoTag4("sn  "), true);
  {
    auto* db = new CNeoDatabase(1175);
    db->setFileName(path.c_str());
    db->setAppFormatNumber(ABNeo_kCurrentVersion);
    db->createFile();
    ASSERT_EQ(db->open(O_RDWR), 0);
    NeoMakeDatabaseCurrent(db);
    // The book record goes in first, ahead of the entries, the place it has in a file the store
    // makes itself (id 1).
    auto* info = new ABNeoABInfo;
    info->SetFlag(true);
    db->insertObject(info);
    info->release();
    struct {
      const char *cn, *given, *family;
    } const people[] = {{"Zoe Adams", "Zoe", "Adams"}, {"Al Young", "Al", "Young"}, {"Max Berg", "Max", "Berg"}};
    for (const auto& p : people) {
      auto* person = new ABNeoPersonEntry(nullptr, 2);
      person->SetFieldText(NeoTag4("cn  "), p.cn, static_cast<uint32_t>(std::strlen(p.cn)));
      person->SetFieldText(NeoTag4("givn"), p.given, static_cast<uint32_t>(std::strlen(p.given)));
      person->SetFieldText(NeoTag4("sn  "), p.family, static_cast<uint32_t>(std::strlen(p.family)));
      db->insertObject(person);
      person->release();
    }
    db->commit();
    db->close(false);
    delete db;
    NeoMakeDatabaseCurrent(nullptr);
  }
  // Now Open finds indexes that are declared but missing from the file, and has to build them from
  // the three entries.
  base->addIndex(AB_kFirstLastIndexClass, NeoTag4("givn"), ABNeo_kEntryClass, true);
  base->addIndex(AB_kLastFirstIndexClass, NeoTag4("sn  "), ABNeo_kEntryClass, true);
  Open();
  ASSERT_TRUE(AB_Table_SortBy(top, h(), AB_Column_kGivenName));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Al Young", "Max Berg", "Zoe Adams"}));
  ASSERT_TRUE(AB_Table_SortBy(top, h(), AB_Column_kFamilyName));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Zoe Adams", "Max Berg", "Al Young"}));
}

// The lists of the file as a table of their own; what member tables and
// list tables refuse; parents are not kept.
TEST_F(StoreFixture, SubTablesListTheListsAndMemberTablesRefuseTheRest) {
  Open();
  auto newList = [&](const char* name) {
    ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
    row.PutString(&ev, name, AB_Column_kFullName);
    row.PutString(&ev, "f", AB_Column_kIsPerson);
    uint32_t id = AB_Row_NewTableRow(&row, h(), 0);
    row.CloseObject(&ev);
    return id;
  };
  // Made out of name order and with a person in between, so that id order, name order and kind can
  // be told apart in the table of lists.
  uint32_t zteam = newList("z-team");
  uint32_t ann = Add("Ann", "ann@x.org");
  uint32_t ateam = newList("a-team");
  ab_Table* lists = AB_Table_AcquireSubTable(top, h());
  ASSERT_NE(lists, nullptr) << ev.TopFaultCode();
  EXPECT_EQ(AB_Table_CountRows(lists, h()), 2u);
  EXPECT_EQ(AB_Table_RowAt(lists, h(), 1), zteam);  // id order, not name order
  EXPECT_EQ(AB_Table_RowAt(lists, h(), 2), ateam);
  EXPECT_EQ(AB_Table_PositionOf(lists, h(), ateam), 2u);
  // Ann is in the store but is not a list. Unlike RowAt, which gives a quiet 0, PositionOf leaves
  // a fault.
  EXPECT_EQ(AB_Table_PositionOf(lists, h(), ann), 0u);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kPositionNotFound);
  ev.ClearFaults();
  lists->CloseObject(&ev);
  lists->ReleaseObject(&ev);

  ab_Table* members = AB_Table_AcquireChildTable(top, h(), zteam);
  ASSERT_NE(members, nullptr);
  AB_Table_AddRow(members, h(), zteam);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kMemberNotAdded);  // a list is not its own member
  ev.ClearFaults();
  auto* view = new NoticeView;
  store->AddView(&ev, view);
  AB_Table_AddRow(members, h(), ann);
  AB_Table_AddRow(members, h(), ann);  // once only, announced again
  EXPECT_EQ(AB_Table_CountRows(members, h()), 1u);
  // The second add changes nothing in the list, yet the view is told both times.
  EXPECT_EQ(std::count(view->kinds.begin(), view->kinds.end(), uint32_t{ab_Change_kAddMember}), 2);
  store->CutView(&ev, view);
  view->ReleaseObject(&ev);
  // A member table refuses sorting and searching alike, with a different fault for each.
  EXPECT_FALSE(AB_Table_SortBy(members, h(), AB_Column_kFullName));
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kDoesNotSort);
  ev.ClearFaults();
  const ab_column_uid columns[] = {AB_Column_kFullName, 0};
  EXPECT_EQ(AB_Table_AcquireSearchTable(members, h(), "a", columns), nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotASearch);
  ev.ClearFaults();
  members->CloseObject(&ev);
  members->ReleaseObject(&ev);

  EXPECT_EQ(AB_Table_AcquireParentTable(top, h(), ann), nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotSupported);
  ev.ClearFaults();

  // A cut list leaves every sort index, those of fields it lacks included.
  EXPECT_TRUE(AB_Table_CutRow(top, h(), zteam));
  // a-team has no e-mail, given name or nickname, yet it is counted in those orders: an entry
  // lacking a field still stands in its index. So a cut has to remove the list there too, or the
  // count would stay at 3.
  for (ab_column_uid column : {AB_Column_kEmail, AB_Column_kGivenName, AB_Column_kNickname, AB_Column_kFullName}) {
    ASSERT_TRUE(AB_Table_SortBy(top, h(), column));
    EXPECT_EQ(AB_Table_CountRows(top, h()), 2u) << column;
    for (uint32_t i = 1; i <= 2; ++i) EXPECT_NE(AB_Table_RowAt(top, h(), i), zteam) << column;
  }
}

TEST_F(StoreFixture, LdifImportIntoTheFile) {
  Open();
  std::string ldif = tmp / "in.ldif";
  ASSERT_TRUE(cvtest::WriteFile(ldif,
                                "dn: cn=Ann,mail=ann@x\ncn: Ann\nmail: ann@x\nobjectclass: person\n\n"
                                "dn: cn=Bob\ncn: Bob\nobjectclass: person\n\n"
                                "dn: cn=team\ncn: team\nobjectclass: groupOfNames\n"
                                "member: cn=Ann,mail=ann@x\nmember: cn=Bob\n\n"));
  ab_File* file = AB_Store_OpenImportFile(h(), ldif.c_str());
  ASSERT_NE(file, nullptr);
  ab_Thumb thumb(ab_Usage::GetStack());
  // The first step stores the three entries and asks for another; the second returns false, and
  // the members are in place after it.
  EXPECT_TRUE(AB_Store_ContinueImport(store, h(), file, &thumb));
  EXPECT_EQ(AB_Table_CountRows(top, h()), 3u);
  EXPECT_FALSE(AB_Store_ContinueImport(store, h(), file, &thumb));
  uint32_t team = top->FindRowByDistName(&ev, "cn=team");
  EXPECT_EQ(AB_Table_CountMembers(top, h(), team), 2u);
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
  Close();
  Open();
  team = top->FindRowByDistName(&ev, "cn=team");
  EXPECT_EQ(AB_Table_CountMembers(top, h(), team), 2u);
}

// Files from elsewhere may name a list among its own members (a group that
// holds its own DN): the book keeps no list in itself, and the import goes on
// with the other members and lists.
TEST_F(StoreFixture, LdifImportOfAListNamingItselfKeepsTheRest) {
  Open();
  std::string ldif = tmp / "self.ldif";
  ASSERT_TRUE(cvtest::WriteFile(ldif,
                                "dn: cn=Ann\ncn: Ann\nobjectclass: person\n\n"
                                "dn: cn=Bob\ncn: Bob\nobjectclass: person\n\n"
                                "dn: cn=team\ncn: team\nobjectclass: groupOfNames\n"
                                "member: cn=Ann\nmember: cn=team\nmember: cn=Bob\n\n"
                                "dn: cn=pair\ncn: pair\nobjectclass: groupOfNames\n"
                                "member: cn=Bob\n\n"));
  EXPECT_EQ(ImportWhole(ldif), 2u);
  // Of three member lines the list's own is dropped; Bob, who comes after it, must still arrive.
  EXPECT_EQ(AB_Table_CountMembers(top, h(), top->FindRowByDistName(&ev, "cn=team")), 2u);
  EXPECT_EQ(AB_Table_CountMembers(top, h(), top->FindRowByDistName(&ev, "cn=pair")), 1u);

  // An address book of the HTML form names the list by its alias.
  std::string html = tmp / "self.html";
  // The inner heading's ALIASOF matches the ALIASID of the list it stands in, which names crew as
  // a member of itself between Di and Ed.
  ASSERT_TRUE(cvtest::WriteFile(html,
                                "<TITLE>CORVANIS-Addressbook-file</TITLE>\n<DL>\n"
                                "<DT><H3 ALIASID=\"3\">crew</H3>\n"
                                "<DL><DT><A HREF=\"mailto:di@x\">Di</A>\n"
                                "<DT><H3 ALIASOF=\"3\">crew</H3>\n"
                                "<DT><A HREF=\"mailto:ed@x\">Ed</A>\n"
                                "</DL>\n</DL>\n"));
  ImportWhole(html);
  // The HTML gives no distinguished name to look up, so the list is found by walking the rows for
  // its name.
  uint32_t crew = 0;
  for (uint32_t i = 1, n = AB_Table_CountRows(top, h()); i <= n; ++i)
    if (uint32_t id = AB_Table_RowAt(top, h(), i); Value(id, AB_Column_kFullName) == "crew") crew = id;
  ASSERT_NE(crew, 0u);
  EXPECT_EQ(AB_Table_CountMembers(top, h(), crew), 2u);
}

TEST(NeoStore, OpenRefusesOtherKinds) {
  cvtest::TempDir tmp("abneokind");
  ab_Env ev(ab_Usage::GetStack());
  struct Case {
    const char* name;
    uint32_t fault;
  } cases[] = {
      {"a.ldif", ab_Fault_kMustImport}, {"a.qa3", ab_Fault_kNewerFormat}, {"a.txt", ab_Fault_kUnknownFileKind}};
  // The three files hold the same single character, so the name's ending is what decides between
  // the faults.
  for (const Case& c : cases) {
    ASSERT_TRUE(cvtest::WriteFile(tmp / c.name, "x"));
    EXPECT_EQ(AB_Store_OpenStore(ev.AsHandle(), (tmp / c.name).c_str(), 0, nullptr, 2), nullptr);
    EXPECT_EQ(ev.TopFaultCode(), c.fault) << c.name;
    ev.ClearFaults();
  }
}

}  // namespace

namespace {

// An address book of the older format (1000004, kit 1024), written with the
// record classes themselves.
void WriteOldBook(const std::string& path) {
  // The record classes are registered by hand, since the import test calls this before it opens a
  // store.
  ABNeo_EnsureRegistered();
  auto* db = new CNeoDatabase(1024);
  db->setFileName(path.c_str());
  db->setAppFormatNumber(1000004);
  db->createFile();
  ASSERT_EQ(db->open(O_RDWR), 0);
  NeoMakeDatabaseCurrent(db);
  auto* ann = new ABNeoPersonEntry(nullptr, 2);
  ann->SetFieldText(NeoTag4("cn  "), "Ann Lee", 7);
  ann->SetFieldText(NeoTag4("givn"), "Ann", 3);
  ann->SetFieldText(NeoTag4("sn  "), "Lee", 3);
  ann->SetFieldText(NeoTag4("mail"), "ann@x.org", 9);
  // This format holds the home number under 'faxp' and the fax number under 'homp'; the import is
  // expected to put each in its proper column.
  ann->SetFieldText(NeoTag4("faxp"), "555-home", 8);
  ann->SetFieldText(NeoTag4("homp"), "555-fax", 7);
  auto* bob = new ABNeoPersonEntry(nullptr, 2);
  bob->SetFieldText(NeoTag4("cn  "), "Bob", 3);
  bob->SetFieldText(NeoTag4("mail"), "bob@x.org", 9);
  auto* team = new ABNeoListEntry(nullptr, 2);
  team->SetFieldText(NeoTag4("cn  "), "team", 4);
  db->insertObject(ann);
  db->insertObject(bob);
  db->insertObject(team);
  team->Members().add(ann);
  team->Members().add(bob);
  // The members were added after the list went into the database, so it is marked changed for the
  // commit to write them.
  team->noteChange(kNeoChanged);
  db->commit();
  // The address has its own "@", so the domain passed in isn't added. The text is the caller's to
  // free.
  char* address = ann->GetMailAddress("example.com");
  EXPECT_STREQ(address, "Ann Lee <ann@x.org>");
  std::free(address);
  address = team->GetMailAddress(nullptr);
  EXPECT_STREQ(address, "team <team>");  // a list's address gets no "@"
  std::free(address);
  for (CNeoPersist* p : std::initializer_list<CNeoPersist*>{ann, bob, team}) p->release();
  db->close(false);
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
}

TEST_F(StoreFixture, ImportsAnOlderDatabase) {
  std::string old = tmp / "old.qab";
  WriteOldBook(old);
  ab_Env probe(ab_Usage::GetStack());
  EXPECT_EQ(AB_Store_KindOfFile(old.c_str(), &probe), AB_FileKind_kImport);
  Open();
  ab_File* file = AB_Store_OpenImportFile(h(), old.c_str());
  ASSERT_NE(file, nullptr) << ev.TopFaultCode();
  EXPECT_EQ(file->GetFormat(), ab_File_kBinary);
  ab_Thumb thumb(ab_Usage::GetStack());
  // Three entries at two a step: the first call takes two and returns true, the second takes the
  // last and returns false. steps counts the true returns, hence 1 below.
  thumb.mThumb_MaxRows = 2;
  int steps = 0;
  while (AB_Store_ContinueImport(store, h(), file, &thumb) && ev.Good()) ++steps;
  ASSERT_TRUE(ev.Good()) << ev.TopFaultCode();
  EXPECT_EQ(steps, 1);  // two steps of at most two entries
  EXPECT_EQ(AB_Table_CountRows(top, h()), 3u);
  uint32_t ann = AB_Table_FindRowByEmail(top, h(), "ann@x.org");
  ASSERT_NE(ann, 0u);
  EXPECT_EQ(Value(ann, AB_Column_kHomePhone), "555-home");  // kept under 'faxp'
  EXPECT_EQ(Value(ann, AB_Column_kFax), "555-fax");
  EXPECT_EQ(Value(ann, AB_Column_kGivenName), "Ann");
  uint32_t team = AB_Table_FindRowByValue(top, h(), "team", AB_Column_kFullName);
  EXPECT_EQ(AB_Table_CountMembers(top, h(), team), 2u);  // members matched, not stored twice
  file->CloseObject(&ev);
  file->ReleaseObject(&ev);
  thumb.CloseObject(&ev);
}

}  // namespace

namespace {

TEST_F(StoreFixture, MergesTellWhetherIndexKeysChanged) {
  Open();
  auto* view = new NoticeView;
  uint32_t ann = Add("Ann", "ann@x.org");
  store->AddView(&ev, view);
  ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
  row.PutString(&ev, "Ann", AB_Column_kFullName);
  row.PutString(&ev, "ann@x.org", AB_Column_kEmail);
  row.PutString(&ev, "Acme", AB_Column_kCompanyName);  // not a key of a tuple
  EXPECT_EQ(AB_Row_NewTableRow(&row, h(), 0), ann);
  // The row still holds the earlier values, so the nickname is the one thing this merge changes,
  // and kKeysChanged takes the place of kPutRow.
  row.PutString(&ev, "Annie", AB_Column_kNickname);  // a key
  EXPECT_EQ(AB_Row_NewTableRow(&row, h(), 0), ann);
  EXPECT_EQ(view->kinds, (std::vector<uint32_t>{ab_Change_kPutRow, ab_Change_kKeysChanged}));
  store->BeginBatch(&ev, 50);
  row.PutString(&ev, "Ann B", AB_Column_kNickname);
  AB_Row_NewTableRow(&row, h(), 0);
  EXPECT_EQ(view->kinds.size(), 2u);  // nothing inside a batch
  store->EndBatch(&ev);
  EXPECT_EQ(Value(ann, AB_Column_kNickname), "Ann B");
  EXPECT_EQ(Value(ann, AB_Column_kCompanyName), "Acme");
  row.CloseObject(&ev);
  store->CutView(&ev, view);
  view->ReleaseObject(&ev);
}

// The slot is the random step of the id cut to its low seven bits: 1 gives 48271 % 128 = 15, 2
// gives 96542 % 128 = 30. Id 0 goes to slot 1.
TEST(NeoStore, RowCacheSlotIsTheIdsRandomStep) {
  struct Case {
    NeoID id;
    uint32_t slot;
  } cases[] = {{0, 1}, {1, 48271 % 128}, {2, 96542 % 128}, {44488, AB_NextRandom(44488) & 0x7F}};
  for (const Case& c : cases) EXPECT_EQ(ab_NeoStore::RowCacheSlot(c.id), c.slot) << c.id;
}

TEST_F(StoreFixture, RowCacheServesRepeatsWithoutTheDatabase) {
  Open();
  ASSERT_TRUE(store->HasRowCache());
  uint32_t ann = Add("Ann", "ann@x.org"), bob = Add("Bob", "bob@x.org");
  Close();
  Open();  // a fresh cache
  // EntryLookups counts the reads that went to the database, so a difference of 0 means the cache
  // answered.
  uint32_t before = store->EntryLookups();
  EXPECT_EQ(Value(ann, AB_Column_kEmail), "ann@x.org");
  EXPECT_EQ(store->EntryLookups(), before + 1);
  // Bob's first read is the one look-up this loop costs. The count relies on the two rows lying in
  // different slots; in a shared slot they would keep pushing each other out.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Value(ann, AB_Column_kEmail), "ann@x.org");
    EXPECT_EQ(Value(bob, AB_Column_kFullName), "Bob");
  }
  EXPECT_EQ(store->EntryLookups(), before + 2);  // each row looked up once
  // Closing the content drops the cache: the entries are read again.
  store->CloseStoreContent(&ev);
  store->OpenStoreContent(&ev);
  ASSERT_TRUE(ev.Good()) << ev.TopFaultCode();
  before = store->EntryLookups();
  EXPECT_EQ(Value(bob, AB_Column_kFullName), "Bob");
  EXPECT_EQ(store->EntryLookups(), before + 1);
  // Dropping the cache at close keeps a change still waiting in a batch.
  store->BeginBatch(&ev, 50);
  // Cy is cached and not yet committed when the store closes without EndBatch; Close has to write
  // the entry, not just drop its cached row.
  uint32_t cy = Add("Cy", "cy@x.org");
  EXPECT_EQ(Value(cy, AB_Column_kEmail), "cy@x.org");
  Close();
  Open();
  EXPECT_EQ(Value(cy, AB_Column_kEmail), "cy@x.org");
}

TEST_F(StoreFixture, RowCacheNeverServesAChangedOrCutRow) {
  Open();
  uint32_t ann = Add("Ann", "ann@x.org");
  ab_RowContent* content = top->RowContentPart();
  ASSERT_NE(content, nullptr);
  // The read before the change matters: it puts the old values in the cache, which a stale answer
  // below would show.
  EXPECT_EQ(Value(ann, AB_Column_kNickname), "");  // now cached
  ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
  row.PutString(&ev, "Ann", AB_Column_kFullName);
  row.PutString(&ev, "ann@x.org", AB_Column_kEmail);
  row.PutString(&ev, "Annie", AB_Column_kNickname);
  EXPECT_TRUE(content->UpdateRow(&ev, &row, ann));
  EXPECT_EQ(Value(ann, AB_Column_kNickname), "Annie");
  row.PutString(&ev, "Ann Lee", AB_Column_kFullName);
  row.PutString(&ev, "Nan", AB_Column_kNickname);
  // ResetRow is the second way to change a row and must not leave the cached "Annie" behind
  // either.
  EXPECT_TRUE(content->ResetRow(&ev, &row, ann));
  EXPECT_EQ(Value(ann, AB_Column_kFullName), "Ann Lee");
  EXPECT_EQ(Value(ann, AB_Column_kNickname), "Nan");
  row.CloseObject(&ev);

  EXPECT_TRUE(AB_Table_CutRow(top, h(), ann));
  uint32_t before = store->EntryLookups();
  ab_Row gone(&ev, ab_Usage::GetStack(), top, 8);
  EXPECT_FALSE(AB_Row_ReadTableRow(&gone, h(), ann));
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNoEntry);
  ev.ClearFaults();
  gone.CloseObject(&ev);
  EXPECT_EQ(store->EntryLookups(), before + 1);  // asked the file, not the cache
  // A row made after the cut shows its own values, whatever id it gets.
  uint32_t cy = Add("Cy", "cy@x.org");
  EXPECT_EQ(Value(cy, AB_Column_kFullName), "Cy");
  EXPECT_EQ(AB_Table_CountRows(top, h()), 1u);
}

TEST_F(StoreFixture, RowCacheNewcomerEvictsTheOccupantOfItsSlot) {
  Open();
  store->BeginBatch(&ev, 5000);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 129; ++i) ids.push_back(Add(("Person " + std::to_string(i)).c_str()));
  store->EndBatch(&ev);
  // 129 rows in 128 slots: some later row shares the slot of an earlier one.
  uint32_t first = 0, second = 0, other = 0;
  std::vector<uint32_t> holder(128, 0);
  for (uint32_t id : ids) {
    // The same sum as RowCacheSlot: the object id, which is the row id / 8, goes through the
    // random step and keeps its low seven bits (0 to 127).
    uint32_t slot = AB_NextRandom(id / 8) & 0x7F;
    if (holder[slot] && !second) {
      first = holder[slot];
      second = id;
    }
    if (!holder[slot]) holder[slot] = id;
  }
  ASSERT_NE(second, 0u);
  // other ends as the last row outside the shared slot, a control that the clash must not disturb.
  for (uint32_t id : ids)
    if ((AB_NextRandom(id / 8) & 0x7F) != (AB_NextRandom(first / 8) & 0x7F)) other = id;
  ASSERT_NE(other, 0u);
  Close();
  Open();
  // second costs a look-up and pushes first out; other, in a different slot, is still served for
  // 0. Then first misses again and pushes second out, so the last read costs 1 too: a slot holds
  // one row, the newest.
  struct Step {
    uint32_t row;
    uint32_t lookups;  // database look-ups this read costs
  } steps[] = {
      {first, 1}, {first, 0}, {other, 1}, {second, 1}, {second, 0}, {other, 0}, {first, 1}, {second, 1},
  };
  int n = 0;
  for (const Step& s : steps) {
    uint32_t before = store->EntryLookups();
    EXPECT_FALSE(Value(s.row, AB_Column_kFullName).empty());
    EXPECT_EQ(store->EntryLookups() - before, s.lookups) << "step " << n;
    ++n;
  }
}

}  // namespace

namespace {

TEST_F(StoreFixture, CopiesAListWithItsMembersIntoAnotherStore) {
  Open();
  uint32_t ann = Add("Ren\xE9", "rene@x.org");  // Latin-1 in this store
  ab_Row row(&ev, ab_Usage::GetStack(), top, 8);
  row.PutString(&ev, "team", AB_Column_kFullName);
  row.PutString(&ev, "f", AB_Column_kIsPerson);
  uint32_t team = AB_Row_NewTableRow(&row, h(), 0);
  row.CloseObject(&ev);
  ab_Table* members = AB_Table_AcquireChildTable(top, h(), team);
  AB_Table_AddRow(members, h(), ann);
  members->CloseObject(&ev);
  members->ReleaseObject(&ev);

  // The last argument differs from the fixture's 2: this store keeps UTF-8, so the copy has to
  // convert.
  auto* other = static_cast<ab_NeoStore*>(AB_Store_OpenStore(h(), (tmp / "utf8.qa2").c_str(), 0, nullptr, 290));
  ASSERT_NE(other, nullptr);
  other->OpenStoreContent(&ev);
  ab_Table* otherTop = other->GetTopTable(&ev);
  ASSERT_NE(otherTop, nullptr);
  uint32_t copied = AB_Table_CopyRow(otherTop, h(), top, team);
  ASSERT_NE(copied, 0u) << ev.TopFaultCode();
  EXPECT_EQ(AB_Table_CountRows(otherTop, h()), 2u);  // the list and its member
  EXPECT_EQ(AB_Table_CountMembers(otherTop, h(), copied), 1u);
  uint32_t rene = AB_Table_FindRowByEmail(otherTop, h(), "rene@x.org");
  ab_Row back(&ev, ab_Usage::GetStack(), otherTop, 8);
  ASSERT_TRUE(AB_Row_ReadTableRow(&back, h(), rene));
  EXPECT_STREQ(back.GetString(&ev, AB_Column_kFullName), "Ren\xC3\xA9");  // converted to UTF-8
  back.CloseObject(&ev);
  // Copying again merges into the list already there and gives its id, rather than a second team.
  EXPECT_EQ(AB_Table_CopyRow(otherTop, h(), top, team),
            AB_Table_FindRowByValue(otherTop, h(), "team", AB_Column_kFullName));
  // TearDown knows nothing of this store, so it is closed here, in the order Close uses.
  other->CloseStoreContent(&ev);
  other->CloseObject(&ev);
  other->ReleaseObject(&ev);
}

}  // namespace
