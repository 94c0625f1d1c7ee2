/*
 * Covers the table elements of the editor's document tree: how their properties become tag text
 * and are read back from it, how rows, columns and captions are edited, how a badly nested table
 * is repaired after loading, and how a table survives being written to a stream. Properties travel
 * as records: GetData hands out one that the caller frees, and SetData takes its values into the
 * element. Removed rows and cells can be moved into a second table instead of being destroyed, and
 * the tests follow them there by pointer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtcont.h"
#include "editor/edtstream.h"
#include "editor/edttable.h"
#include "editor/edttag.h"
#include "editor/edttext.h"

namespace {

// Must not be copied: both copies would free the same text.
struct Tag {
  PARSE_Tag tag{};
  Tag(int type, const char* text) {
    tag.type = static_cast<PARSE_TagType>(type);
    SetTagText(&tag, text);
  }
  ~Tag() { free(tag.text); }
};

// "(none)" sets an element without tag data apart from one whose text is empty.
std::string Data(CEditElement* e) { return e->TagData() ? e->TagData() : "(none)"; }

struct PrintCase {
  const char* name;
  void (*change)(EditTableProps*);
  const char* text;
};

// clang-format off
const PrintCase kPrint[] = {
    {"defaults", [](EditTableProps*) {}, "BORDER COLS=2 WIDTH=\"100%\" >"},
    {"border0", [](EditTableProps* p) { p->border = 0; }, "BORDER=0 COLS=2 WIDTH=\"100%\" >"},
    {"wide", [](EditTableProps* p) { p->width = 150; }, "BORDER COLS=2 WIDTH=\"100%\" >"},
    {"narrow", [](EditTableProps* p) { p->width = 0; }, "BORDER COLS=2 WIDTH=\"1%\" >"},
    {"pixels", [](EditTableProps* p) { p->width = 150; p->widthPercent = false; }, "BORDER COLS=2 WIDTH=\"150\" >"},
    {"spacing", [](EditTableProps* p) { p->cellSpacing = 3; p->cellPadding = 0; p->columnsGiven = false; },
     "BORDER CELLSPACING=3 CELLPADDING=0 WIDTH=\"100%\" >"},
    {"tail", [](EditTableProps* p) {
       p->borderGiven = p->columnsGiven = p->widthGiven = false;
       p->heightGiven = true; p->heightPercent = false; p->height = 20;
       // Colour, image and extra text are allocated because FreeTableProps releases them along
       // with the record.
       p->backgroundColor = new EditColor(0x12, 0xAB, 0x0F);
       p->backgroundImage = strdup("b.gif");
       p->noSave = true;
       p->extra = strdup("summary=\"s\"");
     }, "HEIGHT=\"20\" BGCOLOR=\"#12AB0F\" BACKGROUND=\"b.gif\" NOSAVE summary=\"s\" >"},
    {"nothing", [](EditTableProps* p) { p->borderGiven = p->columnsGiven = p->widthGiven = false; }, "(none)"},
};
// clang-format on

class TablePrint : public ::testing::TestWithParam<PrintCase> {};

TEST_P(TablePrint, RecordPrintsItsTagText) {
  CEditTableElement table(nullptr, nullptr, 2, 1);
  auto* p = new EditTableProps;
  // Each case changes one default record. Percentages are held between 1 and 100, so 150 prints as
  // 100% and 0 as 1%, while a width of 150 in pixels stays as it is.
  GetParam().change(p);
  table.SetData(p);
  // Freed before the text is read, so the table must hold its own copies of the strings and the
  // colour.
  FreeTableProps(p);
  EXPECT_EQ(Data(&table), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Records, TablePrint, ::testing::ValuesIn(kPrint),
                         [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

TEST(EditTable, TagParsesIntoItsRecord) {
  Tag bare(P_TABLE, "BORDER ALIGN=right cellspacing=\"\" WIDTH=40% bgcolor=#102030 onclick=\"go()\">");
  CEditTableElement table(nullptr, &bare.tag, 2, 0);
  EditTableProps* p = table.GetData();
  EXPECT_TRUE(p->borderGiven);
  EXPECT_EQ(p->border, 1);
  // An attribute without a usable value counts as 1: the empty cellspacing here and the bare
  // BORDER above.
  EXPECT_EQ(p->cellSpacing, 1);
  EXPECT_EQ(p->floatAlignment, 2);
  EXPECT_EQ(p->tableAlignment, 6);  // the loader's abscenter maps to centre
  EXPECT_TRUE(p->widthGiven && p->widthPercent);
  EXPECT_EQ(p->width, 40);
  ASSERT_NE(p->backgroundColor, nullptr);
  EXPECT_EQ(p->backgroundColor->Packed(), 0x102030);
  // An attribute for which the record has no field is kept word for word, so it is not lost when
  // the tag is printed again.
  EXPECT_STREQ(p->extra, "onclick=\"go()\"");
  FreeTableProps(p);

  Tag none(P_TABLE, ">");
  CEditTableElement plain(nullptr, &none.tag, 2, 3);
  p = plain.GetData();
  EXPECT_FALSE(p->borderGiven);
  EXPECT_EQ(p->border, 0);
  EXPECT_FALSE(p->columnsGiven);
  EXPECT_FALSE(p->widthGiven);
  EXPECT_EQ(p->tableAlignment, 1);
  // -1 means that the tag gave no ALIGN; ALIGN=right gave 2 above.
  EXPECT_EQ(p->floatAlignment, -1);
  FreeTableProps(p);
}

TEST(EditTable, AlignmentWrapsTheTable) {
  CStreamOutMemory out;
  CPrintState ps;
  ps.out = &out;
  Tag tag(P_TABLE, "BORDER>");
  // The table's own tag has no ALIGN. The alignment passed as the last argument comes out as a
  // division around the table, which the end tag has to close too.
  CEditTableElement right(nullptr, &tag.tag, 2, 2);
  right.WriteStartTag(&ps);
  right.WriteEndTag(&ps);
  EXPECT_EQ(std::string(out.Buffer(), static_cast<size_t>(out.Length())),
            "\n<div ALIGN=right><table BORDER ></table></div>\n");
  free(out.Buffer());

  PARSE_Tag* open = right.MakeStartTags(0);
  ASSERT_TRUE(open && open->next);
  EXPECT_EQ(open->type, P_DIVISION);
  EXPECT_EQ(open->next->type, P_TABLE);
  // The caller owns the list and the text of each tag; next is read before the tag holding it is
  // freed.
  for (PARSE_Tag* t = open; t;) {
    PARSE_Tag* next = t->next;
    free(t->text);
    free(t);
    t = next;
  }
}

TEST(EditTable, CellHeaderFlagAndCaptionAlignment) {
  CEditTableCellElement cell;
  auto* p = cell.GetData();
  p->header = true;
  p->columnSpan = 2;
  p->noWrap = true;
  cell.SetData(p);
  FreeCellProps(p);
  // Being a header changes the type of the tag and leaves no trace in its text.
  EXPECT_EQ(cell.TagType(), P_TABLE_HEADER);
  EXPECT_EQ(Data(&cell), "COLSPAN=\"2\" NOWRAP >");

  CEditTableElement table(2, 2);
  auto* top = new CEditCaptionElement;
  table.SetCaption(top);
  EXPECT_EQ(table.Child(), top);
  EXPECT_EQ(Data(top), "(none)");  // no ALIGN on a top caption
  auto* bottom = new CEditCaptionElement;
  EditCaptionProps cp;
  cp.alignment = 7;
  bottom->SetData(&cp);
  EXPECT_EQ(Data(bottom), "ALIGN=BOTTOM >");
  // A table has one caption: the new one replaces the top caption and, being aligned to the
  // bottom, goes after the rows. Captions are not counted as rows.
  table.SetCaption(bottom);
  EXPECT_EQ(table.GetLastChild(), bottom);
  EXPECT_EQ(table.GetCaption(), bottom);
  EXPECT_EQ(table.RowCount(), 2);
}

TEST(EditTable, RowAndColumnOperationsCountElements) {
  CEditTableElement table(3, 2);
  // Makes the rows uneven, three cells and two; the table still counts three columns.
  table.RowAt(1)->DeleteCells(2, 1, nullptr);
  EXPECT_EQ(table.ColumnCount(), 3);
  table.InsertColumns(3, 1);  // only the row of three reaches index 3
  EXPECT_EQ(table.RowAt(0)->CellCount(), 4);
  EXPECT_EQ(table.RowAt(1)->CellCount(), 2);

  // An index past the end is ignored, while an index equal to the row count, as in the next call,
  // appends. The appended row gets as many cells as the table has columns, 4 by now.
  table.InsertRows(table.RowCount() + 1, 1);
  EXPECT_EQ(table.RowCount(), 2);
  table.InsertRows(table.RowCount(), 1);
  EXPECT_EQ(table.RowCount(), 3);
  EXPECT_EQ(table.RowAt(2)->CellCount(), 4);
  // Five rows from index 1 reach past the end of three, so nothing is deleted, not even the rows
  // that exist.
  table.DeleteRows(1, 5, nullptr);
  EXPECT_EQ(table.RowCount(), 3);

  CEditTableElement holder(0, 0);
  // Fetched before the deletion, to show that the holder receives these same rows and not copies.
  CEditTableRowElement* second = table.RowAt(1);
  CEditTableRowElement* third = table.RowAt(2);
  table.DeleteRows(1, 2, &holder);
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_EQ(holder.RowAt(0), second);
  EXPECT_EQ(holder.RowAt(1), third);

  CEditTableCellElement* cell = table.RowAt(0)->CellAt(2);
  EXPECT_EQ(cell->ColumnIndex(), 2);
  EXPECT_EQ(cell->RowIndex(), 0);
  // The index follows the new parent: this row was 1 in the table and is 0 in the holder.
  EXPECT_EQ(second->RowIndex(), 0);
  CEditTableElement columns(0, 0);
  table.DeleteColumns(1, 2, &columns);
  EXPECT_EQ(table.ColumnCount(), 2);
  // Columns 1 and 2 move together, so the cell that stood at index 2 is now at 1 in the holder.
  EXPECT_EQ(columns.RowAt(0)->CellAt(1), cell);
}

TEST(EditTable, LoadRepairsBuildRowsCellsAndOneCaption) {
  // The table needs a parent here, since the repair puts paragraphs beside it.
  CEditElement root(nullptr, P_BLOCKQUOTE);
  auto* table = new CEditTableElement(0, 0);
  table->AppendUnder(&root);
  Tag td(P_TABLE_DATA, ">");
  // The cells, the text and the caption all hang directly under the table, with no row between, as
  // bad markup can leave them.
  new CEditTableCellElement(table, &td.tag, 2);
  new CEditTableCellElement(table, &td.tag, 2);
  auto* text = CEditContainerElement::NewImplicit(table, 1);
  new CEditTextElement(text, "loose");
  (new CEditCaptionElement)->AppendUnder(table);
  table->CompleteLoad(nullptr);
  ASSERT_EQ(table->RowCount(), 2);
  EXPECT_EQ(table->RowAt(0)->CellCount(), 1);  // the empty table's first row
  // The two loose cells share one new row instead of getting a row each.
  EXPECT_EQ(table->RowAt(1)->CellCount(), 2);
  EXPECT_EQ(table->Child(), table->GetCaption());
  CEditElement* c = table->GetCaption();
  ASSERT_TRUE(c->Child() && c->Child()->Child());
  EXPECT_STREQ(static_cast<CEditTextElement*>(c->Child()->Child())->GetText(), "loose");
  EXPECT_EQ(c->Next()->Next()->Next(), nullptr);  // the second caption went into the first
  // Paragraphs stand before and after the table.
  EXPECT_TRUE(root.Child()->IsContainer());
  EXPECT_TRUE(table->Next() && table->Next()->IsContainer());

  // Even a table with nothing in it ends with one row, one cell, a paragraph and a text element.
  CEditTableElement empty(0, 0);
  empty.CompleteLoad(nullptr);
  ASSERT_EQ(empty.RowCount(), 1);
  CEditElement* cell = empty.RowAt(0)->CellAt(0);
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->Child() && cell->Child()->IsContainer());
  ASSERT_TRUE(cell->Child()->Child() && cell->Child()->Child()->IsText());
}

TEST(EditTable, StreamRecordKeepsTheAlignments) {
  Tag tag(P_TABLE, "BORDER=2 ALIGN=left>");
  CEditTableElement table(nullptr, &tag.tag, 2, 6);
  auto* row = new CEditTableRowElement(1);
  row->AppendUnder(&table);
  CStreamOutMemory out;
  table.WriteRecord(&out);
  row->WriteRecord(&out);
  row->Child()->WriteRecord(&out);
  // The three records above are written without their ends; one zero follows for each level still
  // open, the cell, the row and the table.
  for (int i = 0; i < 3; i++) out.WriteInt32(0);
  CStreamInMemory in(out.Buffer(), out.Length());
  CEditElement* back = CEditElement::ReadElement(&in, nullptr);
  // The buffer goes before the result is looked at, so nothing read back may point into it.
  free(out.Buffer());
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->IsTable());
  auto* t = static_cast<CEditTableElement*>(back);
  EXPECT_EQ(t->TableAlignment(), 6);
  EXPECT_EQ(t->FloatAlignment(), 1);
  EXPECT_EQ(Data(t), Data(&table));
  ASSERT_EQ(t->RowCount(), 1);
  EXPECT_EQ(t->RowAt(0)->CellCount(), 1);
  delete back;
}

}  // namespace
