// Tables over test doubles of the row set and row content: sorting notices,
// derived tables, rows stored and read through the table, list records.
#include <gtest/gtest.h>
#include "addrbook/model/tests/fake_parts.h"

#include <string>
#include <vector>

namespace {

using abtest::FakeBook;

// Runs tables over a FakeBook, whose row set and content can be filled and inspected directly, and
// checks what the tables return, store and announce. This view records the kinds of change it is
// told of and counts closings, so a test can compare the exact notices sent. The fixture makes a
// new book for each test and ends by requiring a clean environment, which means an expected fault
// has to be cleared inside the test. Tables and rows handed out by the calls are released by the
// test that asked for them.
class CountingView : public ab_View {
 public:
  CountingView() : ab_View(ab_Usage::GetHeap(), 0xFFFFFFFF) {}
  void SeeBeginModelFlux(ab_Env*, ab_Model*) override {}
  void SeeEndModelFlux(ab_Env*, ab_Model*) override {}
  void SeeChangedModel(ab_Env*, ab_Model*, const ab_Change* c) override { kinds.push_back(c->mChange_Kinds); }
  void SeeClosingModel(ab_Env*, ab_Model*, const ab_Change*) override { ++closings; }
  std::vector<uint32_t> kinds;
  int closings = 0;
};

struct TableFixture : ::testing::Test {
  ab_Env ev{ab_Usage::GetStack()};
  FakeBook* book = nullptr;
  AB_Env h() { return ev.AsHandle(); }
  void SetUp() override {
    book = new FakeBook(&ev);
    ASSERT_TRUE(ev.Good());
  }
  // The book is closed while the environment still exists, then deleted. The check comes last so
  // that faults raised by closing count as well.
  void TearDown() override {
    book->Close(&ev);
    delete book;
    EXPECT_TRUE(ev.Good()) << ev.TopFaultCode();
  }
};

TEST_F(TableFixture, SetAscendingToTheOtherDirectionSendsOneReorderNotice) {
  auto* view = new CountingView;
  book->table->AddView(&ev, view);
  // Asking for the direction already in force sends nothing, so a view does not redraw without
  // cause.
  AB_Table_SetAscending(book->table, h(), true);  // already ascending
  EXPECT_TRUE(view->kinds.empty());
  AB_Table_SetAscending(book->table, h(), false);
  EXPECT_EQ(view->kinds, (std::vector<uint32_t>{0x8000}));
  EXPECT_FALSE(AB_Table_IsAscending(book->table, h()));
  // The view is taken off the table before its release, since the table stays open and could still
  // notify it.
  book->table->CutView(&ev, view);
  view->ReleaseObject(&ev);
}

TEST_F(TableFixture, SortedByTheSameColumnIsTheSameTable) {
  uint32_t refs = book->table->ObjectRefCount();
  ab_Table* same = AB_Table_AcquireSortedBy(book->table, h(), AB_Column_kFullName);
  EXPECT_EQ(same, book->table);
  // Asking for the current sort column hands back the same object with one more reference, which
  // the caller must release just as it would a new table.
  EXPECT_EQ(book->table->ObjectRefCount(), refs + 1);
  same->ReleaseObject(&ev);

  ab_Table* other = AB_Table_AcquireSortedBy(book->table, h(), AB_Column_kEmail);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, book->table);
  EXPECT_EQ(AB_Table_GetKind(other, h()), ab_Table_kTop);
  EXPECT_EQ(AB_Table_GetId(other, h()), other->RowSetPart()->PartId());
  EXPECT_EQ(AB_Table_SortColumn(other, h()), AB_Column_kEmail);
  // A derived table is an object of its own, so it is closed as well as released; closing the
  // shared one above would have closed the book's table.
  other->CloseObject(&ev);
  other->ReleaseObject(&ev);

  ab_Table* search = AB_Table_AcquireSearchTable(book->table, h(), "x", nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->Kind(), ab_Table_kSearch);
  search->CloseObject(&ev);
  search->ReleaseObject(&ev);
}

TEST_F(TableFixture, PlaceRowAtOnlyMovesRowsOfAnUnsortedSet) {
  book->set->ids = {8, 16, 24};
  EXPECT_EQ(AB_Table_PlaceRowAt(book->table, h(), 24, 1), 0u);  // sorted
  // Sorting by column 0 makes the set unsorted. The move is then refused for another reason: row
  // 32 is not among 8, 16 and 24. Neither refusal touches the set.
  book->set->SortBy(&ev, 0);
  EXPECT_EQ(AB_Table_PlaceRowAt(book->table, h(), 32, 1), 0u);  // not held
  EXPECT_EQ(book->set->adds, 0);
  EXPECT_TRUE(AB_Table_IsUnsorted(book->table, h()));
}

TEST_F(TableFixture, RowsGoInAndComeBackNormalized) {
  EXPECT_EQ(AB_Table_FindRowByEmail(book->table, h(), ""), 0u);
  EXPECT_EQ(book->content->finds, 0);  // an empty text asks nothing

  ab_Row* row = AB_Table_NewPersonRow(book->table, h());
  ASSERT_NE(row, nullptr);
  // A row holds one cell per column, so the repeated template adds none: 27 - 1 = 26.
  EXPECT_EQ(row->CountCells(), 26u);  // 27 templates, companyname twice
  for (uint32_t i = 1; i <= row->CountCells(); ++i) EXPECT_EQ(row->CellAt(&ev, i)->sCell_Length, 0u);
  row->PutString(&ev, "ann@example.com", AB_Column_kEmail);
  row->PutString(&ev, "555-1234", AB_Column_kHomePhone);
  // The row has an address and a home phone but no full name. Storing it fills in the missing
  // cells, which the read below shows.
  uint32_t id = AB_Row_NewTableRow(row, h(), 0);
  EXPECT_EQ(id, 8u);
  EXPECT_EQ(AB_Table_CountRows(book->table, h()), 1u);
  EXPECT_EQ(AB_Table_FindRowByEmail(book->table, h(), "ann@example.com"), 8u);

  ab_Row* back = AB_Table_NewRowWithCells(book->table, h(), nullptr);
  ASSERT_NE(back, nullptr);
  // Positions count from 1, so this is the row just stored.
  EXPECT_TRUE(AB_Row_ReadRowAt(back, h(), 1));
  EXPECT_STREQ(back->GetString(&ev, AB_Column_kFullName), "ann@example.com");  // filled on the way in
  // The home number also answers for the general phone column, though the row was given just the
  // one phone.
  EXPECT_STREQ(back->GetString(&ev, AB_Column_kAnyPhone), "555-1234");
  EXPECT_EQ(AB_Table_DeleteRow(book->table, h(), 8), 1u);
  EXPECT_TRUE(book->content->rows.empty());
  row->ReleaseObject(&ev);
  back->ReleaseObject(&ev);
}

TEST_F(TableFixture, ListRecordsNameTheirMembers) {
  // Rows and members are put straight into the content double, so the test depends on the writer
  // alone and not on storing.
  book->content->rows[16] = {{AB_Column_kFullName, "Ann"}, {AB_Column_kEmail, "ann@x"}};
  book->content->rows[24] = {{AB_Column_kFullName, "Bob"}};
  book->content->members[40] = {16, 24};
  ab_Row* list = AB_Table_NewListRow(book->table, h());
  ASSERT_NE(list, nullptr);
  list->PutString(&ev, "friends", AB_Column_kFullName);
  // This cell produces no line of its own in the record, which goes out as a groupOfNames.
  list->PutString(&ev, "f", AB_Column_kIsPerson);
  list->PutString(&ev, "two people", AB_Column_kInfo);

  ab_String text(&ev, ab_Usage::GetStack(), "");
  ab_StringFile file(&ev, ab_Usage::GetStack(), &text);
  ab_Stream out(&ev, ab_Usage::GetStack(), &file, 512, false);
  // The last argument is the list's row id, 40, under which the members 16 and 24 are found.
  list->WriteLdif(&ev, &out, book->table, nullptr, 40);
  // The stream buffers 512 bytes, so without the flush the string could still lack the text.
  out.FileFlush(&ev);
  // A member is named by cn and mail when it has an address, as Ann does, and by cn alone
  // otherwise, as Bob is.
  EXPECT_EQ(std::string(text.StringContent()),
            "dn: cn=friends\n"
            "cn: friends\n"
            "description: two people\n"
            "objectclass: top\n"
            "objectclass: groupOfNames\n"
            "member: cn=Ann,mail=ann@x\n"
            "member: cn=Bob\n"
            "\n");
  // Closed from the outside in, because the stream writes to the file and the file to the string.
  out.CloseObject(&ev);
  file.CloseObject(&ev);
  text.CloseObject(&ev);
  list->ReleaseObject(&ev);
}

TEST_F(TableFixture, StoreChangesReachViewsAndCloseMemberTables) {
  book->content->members[40] = {16};
  ab_Table* members = AB_Table_AcquireChildTable(book->table, h(), 40);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(members->Kind(), ab_Table_kMembers);
  auto* view = new CountingView;
  members->AddView(&ev, view);
  auto* topView = new CountingView;
  book->table->AddView(&ev, topView);

  ab_Change put(ab_Usage::GetStack(), book->store, ab_Change_kPutRow);
  put.mChange_RowId = 16;
  // The change is given to the store, not to a table. Both tables pass it on to their views with
  // 0x8000 added to its kind.
  book->store->ChangeModel(&ev, &put);
  EXPECT_EQ(view->kinds, (std::vector<uint32_t>{0x200 | 0x8000}));
  EXPECT_EQ(topView->kinds, (std::vector<uint32_t>{0x200 | 0x8000}));

  ab_Change cut(ab_Usage::GetStack(), book->store, ab_Change_kCutRow);
  // A cut row whose id equals the member table's own part id closes that table, while the top
  // table stays open.
  cut.mChange_RowId = members->PartId();  // the list itself went away
  book->store->ChangeModel(&ev, &cut);
  EXPECT_TRUE(members->IsShutObject());
  EXPECT_EQ(view->closings, 1);
  EXPECT_TRUE(book->table->IsOpenObject());
  members->ReleaseObject(&ev);
  view->ReleaseObject(&ev);
  book->table->CutView(&ev, topView);
  topView->ReleaseObject(&ev);
}

TEST_F(TableFixture, MissingPartsFaultAndCloseTheTable) {
  // This table is given no row set or content. The first use faults for the missing row set and
  // shuts the table, so the second use reports a closed table instead.
  ab_Table* bare = ab_Table::NewTopTable(&ev, AB_ModelCounters::Get().NewPartId(), book->store, ab_Table_kTop);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(AB_Table_CountRows(bare, h()), 0u);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNoTableRowSet);
  EXPECT_TRUE(bare->IsShutObject());
  ev.ClearFaults();
  AB_Table_CountRows(bare, h());
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kTableNotOpen);
  ev.ClearFaults();
  bare->ReleaseObject(&ev);
}

TEST_F(TableFixture, DefaultTemplatesAndColumnNames) {
  ab_Defaults* d = book->table->GetDefaults(&ev);
  ASSERT_NE(d, nullptr);
  AB_Cell cells[40];
  uint32_t count = 0;
  // The return value is the full number of templates, while count is how many fitted, so a caller
  // can see that 10 cells were too few.
  EXPECT_EQ(d->GetDefaultPersonCells(&ev, cells, 10, &count), 27u);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(d->GetDefaultPersonCells(&ev, cells, 40, &count), 27u);
  EXPECT_EQ(count, 27u);
  // Column 0 follows the last template as an end mark, so reading the full list this way takes
  // room for 28 cells.
  EXPECT_EQ(cells[27].sCell_Column, 0u);
  EXPECT_EQ(cells[26].sCell_Column, AB_Column_kModTime);
  AB_Column columns[6];
  EXPECT_EQ(AB_Table_GetDefaultColumns(book->table, h(), columns, 6, &count), 5u);
  EXPECT_STREQ(columns[0].sColumn_DisplayString, "Name");
  EXPECT_EQ(columns[0].sColumn_SecondUid, AB_Column_kFamilyName);
  EXPECT_STREQ(AB_Table_NameOfColumn(book->table, h(), 70), "email");
  // An unknown name both returns 0 and faults, hence the clearing before the fixture's final
  // check.
  EXPECT_EQ(AB_Table_ColumnOfName(book->table, h(), "nosuch"), 0u);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kUnknownColumnName);
  ev.ClearFaults();
}

}  // namespace
