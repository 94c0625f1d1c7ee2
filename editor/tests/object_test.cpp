// Objects at the caret: rules, targets, tags the editor does not edit and
// images inserted, read and changed through the entries, and the table
// holding the insert point.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtimage.h"
#include "editor/edtobject.h"
#include "editor/edttable.h"
#include "editor/edttag.h"
#include "editor/edttarget.h"
#include "editor/edtundo.h"
#include "history/ghist.h"
#include "net/neturl.h"

namespace {

using edtest::Doc;

// The front end's doubles are reset on both sides of a test, so nothing recorded by one test is
// seen by the next, whatever order they run in.
class EditObjects : public testing::Test {
 protected:
  void SetUp() override { edtest::ResetFrontEnd(); }
  void TearDown() override { edtest::ResetFrontEnd(); }
};

// Splits a list of strings laid end to end, each closed by a null byte, with an empty string
// marking the end: first, null, second, null, null gives two names. A null list gives an empty
// vector too, so a test that cares about the difference has to check the pointer itself.
std::vector<std::string> Names(const char* list) {
  std::vector<std::string> out;
  for (const char* p = list; p && *p; p += strlen(p) + 1) out.push_back(p);
  return out;
}

TEST_F(EditObjects, RulesGoInAtTheCaretAndTakeTheirRecords) {
  Doc d("<p>ab</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("ab"), 1));
  EditRuleProps props;
  // No unit is set, and the body below shows 50%, so a width is taken as a percentage by default.
  props.width = 50;
  EDIT_InsertRule(&d.context, &props);
  // Index 0 is the newest undo step, so this has to be checked before another command is run.
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdInsertHorizRule));
  std::string body = d.Body();
  EXPECT_NE(body.find("a<hr WIDTH=\"50%\">b"), std::string::npos) << body;
  // The caret is after the rule; the rule is what the dialog works on.
  SetCaretAt(d.doc, MakePoint(d.Leaves()[1], 0));
  // The leaves are now a, the rule and b, which makes the rule index 1.
  EditRuleProps* read = EDIT_GetRuleProps(&d.context);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->width, 50);
  // This changes just the record returned; the page follows when the record is handed to the
  // setter, and the caller frees it afterwards.
  read->size = 4;
  EDIT_SetRuleProps(&d.context, read);
  FreeRuleProps(read);
  EXPECT_NE(d.Body().find("SIZE=4"), std::string::npos) << d.Body();
  SetCaretAt(d.doc, MakePoint(d.Text("a"), 0));
  // With the caret on plain text there is no rule to describe, and the answer is null rather than
  // a record of defaults.
  EXPECT_EQ(EDIT_GetRuleProps(&d.context), nullptr);
}

TEST_F(EditObjects, TargetsAreInsertedNamedAndListed) {
  Doc d("<p><a name=first></a>one two</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("one two"), 3));
  // Offset 3 is right after one, so the target splits the text there and the blank stays with the
  // second half.
  EDIT_InsertTarget(&d.context, "second");
  char* list = EDIT_ListTargets(&d.context);
  // Names come in document order: the existing target stands before the text and so precedes the
  // new one.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"first", "second"}));
  free(list);
  std::string body = d.Body();
  EXPECT_NE(body.find("one<a NAME=\"second\"></a> two"), std::string::npos) << body;
  SetCaretAt(d.doc, MakePoint(d.Leaves()[0], 0));
  char* name = EDIT_GetTargetName(&d.context);
  EXPECT_STREQ(name, "first");
  free(name);
  // Quotes in a name have to be escaped when written, or the attribute would end at the first of
  // them.
  EDIT_SetTargetName(&d.context, "say \"hi\"");
  EXPECT_NE(d.Body().find("NAME=\"say &quot;hi&quot;\""), std::string::npos) << d.Body();
  // Without targets the list is just its end.
  Doc none("<p>x</p>");
  char* empty = EDIT_ListTargets(&none.context);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  // The second null byte matters to a reader such as Names, which steps past one string's end to
  // look for the next. Even an empty list is allocated and has to be freed.
  EXPECT_EQ(empty[1], '\0');
  free(empty);
}

TEST_F(EditObjects, TypedTagsBecomeIcons) {
  Doc d("<p>ab</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("ab"), 1));
  // The blanks and line end after the closing bracket are not part of the tag: reading it back
  // below gives the tag without them.
  EDIT_InsertUnknownTag(&d.context, "<span class=x>  \r\n");
  // An end tag is accepted by itself and gets its own icon; nothing pairs it with the start tag
  // before it.
  EDIT_InsertUnknownTag(&d.context, "</span>");
  std::string body = d.Body();
  EXPECT_NE(body.find("a<span class=x></span>b"), std::string::npos) << body;
  std::vector<CEditLeafElement*> leaves = d.Leaves();
  ASSERT_GE(leaves.size(), 3u);
  SetCaretAt(d.doc, MakePoint(leaves[1], 0));
  char* tag = EDIT_GetUnknownTag(&d.context);
  EXPECT_STREQ(tag, "<span class=x>");
  free(tag);
  // The line end inside the tag must not turn into a blank: a blank would still be there in Body()
  // and the search below would fail.
  EDIT_SetUnknownTag(&d.context, "<em\r\nid=y>");
  // (Body() drops line ends.)
  EXPECT_NE(d.Body().find("a<emid=y></span>b"), std::string::npos) << d.Body();
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdSetUnknownTagData));
}

TEST_F(EditObjects, ImagesWithTheirLinks) {
  Doc d("<p>ab</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("ab"), 2));
  // The default border depends on what is at the caret: 0 here on unlinked text, and 2 further
  // down, once a linked image has been inserted.
  EXPECT_EQ(EDIT_GetDefaultImageBorder(&d.context), 0);
  EditImageProps* props = NewImageProps();
  // Strings in the record come from strdup because FreeImageProps releases them together with the
  // record. Code that replaces a string therefore has to free the old one first, as is done with
  // altText below.
  props->address = strdup("pic.gif");
  props->link = new EditLinkProps;
  props->link->address = strdup("x.html");
  EDIT_InsertImage(&d.context, props, false);
  // Inserting does not take the record over; it is still the caller's to free.
  FreeImageProps(props);
  std::string body = d.Body();
  EXPECT_NE(body.find("ab<a href=\"x.html\"><img SRC=\"pic.gif\""), std::string::npos) << body;
  EXPECT_EQ(EDIT_GetDefaultImageBorder(&d.context), 2);
  // The caret has not been moved since the insertion, so the image just inserted is the one read.
  EditImageProps* read = EDIT_GetImageProps(&d.context);
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->address, "pic.gif");
  free(read->altText);
  read->altText = strdup("A picture");
  free(read->link->address);
  read->link->address = strdup("");  // an empty link takes the link away
  EDIT_SetImageProps(&d.context, read, false);
  FreeImageProps(read);
  body = d.Body();
  EXPECT_NE(body.find("ALT=\"A picture\""), std::string::npos) << body;
  EXPECT_EQ(body.find("x.html"), std::string::npos) << body;
}

TEST_F(EditObjects, TheTableHoldingTheInsertPoint) {
  Doc d("<p>before</p><table><tr><td>cell<table><tr><td>inner</td></tr></table></td></tr></table><p>after</p>");
  const struct {
    const char* text;
    bool inTable, nested;
  } cases[] = {{"before", false, false}, {"cell", true, false}, {"inner", true, true}, {"after", false, false}};
  for (const auto& c : cases) {
    CEditTextElement* t = d.Text(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    // Offset 1 puts the caret inside the word, away from the borders between cells and paragraphs,
    // where the answer could depend on the side chosen.
    SetCaretAt(d.doc, MakePoint(t, 1));
    EXPECT_EQ(EDIT_IsInTable(&d.context), c.inTable) << c.text;
    EXPECT_EQ(EDIT_IsInNestedTable(&d.context), c.nested) << c.text;
    EditTableProps* p = EDIT_GetTableProps(&d.context);
    EXPECT_EQ(p != nullptr, c.inTable) << c.text;
    // For the two texts outside a table p is null here, so FreeTableProps has to accept null.
    FreeTableProps(p);
  }
  // A selection of a whole cell ending at the start of the next paragraph
  // still counts as in the table.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(d.Text("inner"), 0), MakePoint(d.Text("after"), 0)));
  EXPECT_TRUE(EDIT_IsInTable(&d.context));
}

}  // namespace

namespace {

// Follows first children down to the first place a caret could go. Null comes back for a null
// element, and also when the descent does not end in a leaf.
CEditLeafElement* FirstOf(CEditElement* e) {
  CEditElement* first = e ? e->DeepestFirstDescendant() : nullptr;
  return first && first->IsLeaf() ? static_cast<CEditLeafElement*>(first) : nullptr;
}

// Finds the table by way of the leaves inside it, in document order. Once no leaf lies in a table
// the result is null, which is how the tests see that a table has been deleted.
CEditTableElement* OnlyTable(Doc& d) {
  for (CEditLeafElement* l : d.Leaves())
    if (CEditElement* t = l->GetTable(false)) return static_cast<CEditTableElement*>(t);
  return nullptr;
}

// A row, column or cell inserted has a place for the caret in each new
// cell, and what is typed there is written into that cell.
TEST_F(EditObjects, NewRowsColumnsAndCellsTakeTheCaretAndKeys) {
  struct Case {
    const char* name;
    void (*insert)(ViewContext*);
    // Where a new cell is expected, counted from 0 after the insertion. With true the new cells go
    // after the caret's cell a, with false before it. Two rows put before a become rows 0 and 1,
    // so row 1, column 1 is the second cell of the second new row. A column put after a is column
    // 1 in both rows, and the lower row is the one looked at.
    int32_t row, column;
  } cases[] = {
      {"row", [](ViewContext* c) { EDIT_InsertTableRows(c, nullptr, true, 1); }, 1, 0},
      {"row before", [](ViewContext* c) { EDIT_InsertTableRows(c, nullptr, false, 2); }, 1, 1},
      {"column", [](ViewContext* c) { EDIT_InsertTableColumns(c, nullptr, true, 1); }, 1, 1},
      {"column before", [](ViewContext* c) { EDIT_InsertTableColumns(c, nullptr, false, 1); }, 0, 0},
      {"cell", [](ViewContext* c) { EDIT_InsertTableCells(c, nullptr, true, 1); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d("<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table><p>after</p>");
    SetCaretAt(d.doc, MakePoint(d.Text("a"), 1));
    c.insert(&d.context);
    CEditTableElement* table = OnlyTable(d);
    ASSERT_NE(table, nullptr);
    // The row is tested first, so that a failed insertion ends in the assertion below and not in a
    // call on a null row.
    CEditTableCellElement* fresh = table->RowAt(c.row) ? table->RowAt(c.row)->CellAt(c.column) : nullptr;
    ASSERT_NE(fresh, nullptr);
    CEditLeafElement* place = FirstOf(fresh);
    ASSERT_NE(place, nullptr) << d.Body();
    // A new cell with no leaf, or with one that refuses the caret, could not be typed into.
    ASSERT_TRUE(place->IsAcceptableForCaret());
    SetCaretAt(d.doc, MakePoint(place, 0));
    EDIT_KeyDown(&d.context, 'z');
    ASSERT_NE(d.Text("z"), nullptr) << d.Body();
    // Comparing cells by pointer shows that the letter went into the new cell and not into a
    // neighbour that happens to look the same.
    EXPECT_EQ(d.Text("z")->GetTableCell(false), fresh);
    EXPECT_NE(d.Body().find("<td>z</td>"), std::string::npos) << d.Body();
  }
}

TEST_F(EditObjects, ATableInsertedSplitsTheParagraphAndTakesTheCaret) {
  Doc d("<p>abcd</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("abcd"), 2));
  EditTableProps props;
  props.rows = 2;
  props.columns = 3;
  props.border = 4;
  EDIT_InsertTable(&d.context, &props);
  CEditTableElement* table = OnlyTable(d);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RowCount(), 2);
  EXPECT_EQ(table->ColumnCount(), 3);
  ASSERT_NE(d.doc->caretElement, nullptr);
  // After the insertion the caret is in the first cell of the new table, no longer in the
  // paragraph that was cut.
  EXPECT_EQ(d.doc->caretElement->GetTableCell(false), table->RowAt(0)->CellAt(0));
  std::string body = d.Body();
  // The letters ab also occur inside the word table, but then at a place after open, so the order
  // check below still fails if the first half of the paragraph is lost.
  size_t ab = body.find("ab"), open = body.find("<table"), cd = body.find("cd");
  ASSERT_NE(open, std::string::npos) << body;
  EXPECT_LT(ab, open) << body;
  EXPECT_LT(open, cd) << body;
  EXPECT_NE(body.find("BORDER=4"), std::string::npos) << body;
}

TEST_F(EditObjects, RowsAndTablesChangeAroundTheCaret) {
  Doc d("<p>before</p><table border=1><tr><td>r0</td></tr><tr><td>r1</td></tr></table><p>after</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("r0"), 1));
  EDIT_InsertTableRows(&d.context, nullptr, true, 2);
  CEditTableElement* table = OnlyTable(d);
  ASSERT_NE(table, nullptr);
  // Two rows there before and two inserted: r0, new, new, r1.
  EXPECT_EQ(table->RowCount(), 4);
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdInsertTableRow));
  // The new rows follow the caret's row.
  CEditLeafElement* last = FirstOf(table->RowAt(3));
  ASSERT_TRUE(last && last->IsText());
  EXPECT_STREQ(static_cast<CEditTextElement*>(last)->GetText(), "r1");
  // Deleting counts from the caret's row downwards. The caret is still in r0, so three rows take
  // r0 and both new ones. Had it moved into a new row, r1 would have gone and r0 stayed.
  EDIT_DeleteTableRows(&d.context, 3);
  EXPECT_EQ(table->RowCount(), 1);
  EXPECT_STREQ(static_cast<CEditTextElement*>(d.doc->caretElement)->GetText(), "r1");

  // The same shape changes the table in place, another shape replaces it.
  EditTableProps* p = EDIT_GetTableProps(&d.context);
  ASSERT_NE(p, nullptr);
  p->border = 7;
  EDIT_SetTableProps(&d.context, p);
  // Rows and columns are unchanged, so the element has to be the very same one and pointers to it
  // stay good.
  EXPECT_EQ(OnlyTable(d), table);
  EXPECT_NE(d.Body().find("BORDER=7"), std::string::npos) << d.Body();
  // Three rows instead of one is another shape. The old pointer must not be used after the next
  // call, which is why the table is looked up again from here on.
  p->rows = 3;
  EDIT_SetTableProps(&d.context, p);
  FreeTableProps(p);
  ASSERT_NE(OnlyTable(d), nullptr);
  EXPECT_EQ(OnlyTable(d)->RowCount(), 3);

  EDIT_DeleteTable(&d.context);
  EXPECT_EQ(OnlyTable(d), nullptr);
  EXPECT_EQ(d.Body().find("<table"), std::string::npos) << d.Body();
  ASSERT_NE(d.doc->caretElement, nullptr);
  // The caret was inside what has been deleted, so it needs a new place, and that place has to be
  // outside a table.
  EXPECT_EQ(d.doc->caretElement->GetTable(false), nullptr);
}

}  // namespace

namespace {

TEST_F(EditObjects, RowsCellsAndCaptionsOfTheTablePosition) {
  Doc d("<table><tr><td>cell</td></tr></table><p>out</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("out"), 1));
  EXPECT_FALSE(EDIT_IsInTableRow(&d.context));
  // Outside a table the getter gives null, so a caller has to test the result before changing
  // fields.
  EXPECT_EQ(EDIT_GetCellProps(&d.context), nullptr);
  SetCaretAt(d.doc, MakePoint(d.Text("cell"), 1));
  EXPECT_TRUE(EDIT_IsInTableRow(&d.context));
  EXPECT_TRUE(EDIT_IsInTableCell(&d.context));

  EditRowProps* row = EDIT_GetRowProps(&d.context);
  ASSERT_NE(row, nullptr);
  // The value 2 is written as RIGHT, as the search in the body below shows.
  row->alignment = 2;
  EDIT_SetRowProps(&d.context, row);
  FreeRowProps(row);
  // Checked before the cell is changed, since that change becomes the newest undo step.
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdSetTableRowData));
  EditCellProps* cell = EDIT_GetCellProps(&d.context);
  ASSERT_NE(cell, nullptr);
  cell->noWrap = true;
  EDIT_SetCellProps(&d.context, cell);
  FreeCellProps(cell);
  std::string body = d.Body();
  EXPECT_NE(body.find("<tr ALIGN=RIGHT"), std::string::npos) << body;
  EXPECT_NE(body.find("NOWRAP"), std::string::npos) << body;

  EXPECT_FALSE(EDIT_TableHasCaption(&d.context));
  // Left at its defaults: the caption needs no settings to be inserted.
  EditCaptionProps caption;
  EDIT_InsertCaption(&d.context, &caption);
  EXPECT_TRUE(EDIT_TableHasCaption(&d.context));
  EDIT_InsertCaption(&d.context, &caption);  // only one
  EXPECT_NE(d.Body().find("<caption"), std::string::npos) << d.Body();
  EditCaptionProps* read = EDIT_GetCaptionProps(&d.context);
  ASSERT_NE(read, nullptr);
  FreeCaptionProps(read);
  EDIT_DeleteCaption(&d.context);
  // A single deletion follows two insertions, so having no caption left proves that the second
  // insertion added nothing.
  EXPECT_FALSE(EDIT_TableHasCaption(&d.context));
  EXPECT_EQ(d.Body().find("<caption"), std::string::npos) << d.Body();
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdDeleteTableCaption));
}

}  // namespace

namespace {

// Writes a table as one string: a bar before each row, and a blank after each cell's text. Two
// rows of two give "|a b |c d ". Just the first leaf of a cell is read, and an underscore stands
// for a cell where that leaf is missing, not a text, or empty.
std::string Shape(CEditTableElement* table) {
  std::string out;
  for (int32_t r = 0; r < table->RowCount(); r++) {
    out += "|";
    CEditTableRowElement* row = table->RowAt(r);
    for (int32_t c = 0; c < row->CellCount(); c++) {
      CEditLeafElement* first = FirstOf(row->CellAt(c));
      const char* text = first && first->IsText() ? static_cast<CEditTextElement*>(first)->GetText() : nullptr;
      out += text && *text ? text : "_";
      out += " ";
    }
  }
  return out;
}

TEST_F(EditObjects, ColumnsAndCellsAroundTheCaretsCell) {
  Doc d("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table><p>out</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("a"), 1));
  EditCellProps wide;
  // The properties passed in are given to the cells the insertion creates, which the search for
  // NOWRAP checks.
  wide.noWrap = true;
  EDIT_InsertTableColumns(&d.context, &wide, true, 1);
  CEditTableElement* table = OnlyTable(d);
  ASSERT_NE(table, nullptr);
  // A column adds a cell in both rows, although the caret stands in the first one.
  EXPECT_EQ(Shape(table), "|a _ b |c _ d ");
  EXPECT_NE(d.Body().find("NOWRAP"), std::string::npos) << d.Body();
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdInsertTableColumn));
  // Deleting the caret's column moves the caret to a cell that stays.
  EDIT_DeleteTableColumns(&d.context, 2);
  // Counting starts at the caret's column: a and the empty column beside it go, b and d stay.
  EXPECT_EQ(Shape(table), "|b |d ");
  ASSERT_NE(d.doc->caretElement, nullptr);
  // The caret's old cell is gone, yet the table remains, so the caret is expected inside it and
  // not in the paragraph after it.
  EXPECT_EQ(d.doc->caretElement->GetTable(false), table);
  SetCaretAt(d.doc, MakePoint(d.Text("d"), 1));
  // Cells, unlike columns, change the caret's row alone. False puts both in front of d, leaving
  // rows of one and three cells.
  EDIT_InsertTableCells(&d.context, nullptr, false, 2);
  EXPECT_EQ(Shape(table), "|b |_ _ d ");
  // From the caret's cell on, as many as there are.
  EDIT_DeleteTableCells(&d.context, 5);
  // Five were asked for, but from d to the end of the row there is one. The two empty cells in
  // front of d are not touched.
  EXPECT_EQ(Shape(table), "|b |_ _ ");
  // Taking every column takes the table.
  SetCaretAt(d.doc, MakePoint(d.Text("b"), 0));
  // Nine is more than the columns there are, and the surplus does no harm. No column is left, so
  // the table itself has to go.
  EDIT_DeleteTableColumns(&d.context, 9);
  EXPECT_EQ(OnlyTable(d), nullptr);
}

}  // namespace

namespace {

TEST_F(EditObjects, TargetsOfAnotherLocalPage) {
  // An array and not a pointer to a literal, because mkdtemp writes the directory's final name
  // over the X characters.
  char dir[] = "/tmp/edttargetsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string page = std::string(dir) + "/other.html";
  {
    // With 4090 characters in front, the first six characters of the anchor fall into the first
    // block and the rest into the second. A reader that handled blocks separately would miss the
    // name edge.
    std::string text(4090, 'x');
    // The first anchor straddles the first 4096-byte block.
    text += "<a name=\"edge\">e</a> <abbr name=no>x</abbr> <a href=\"y.html\">y</a> <A\nNAME=two>t</A> < a name=three>";
    FILE* f = fopen(page.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  Doc d("<p>x</p>");
  // Tag names match in either case, a line end may separate tag and attribute, and a blank may
  // follow the opening bracket. The abbr tag is passed over although it starts with an a and has a
  // name, and so is the anchor that has just an address.
  std::vector<std::string> want = {"edge", "two", "three"};
  char* list = EDIT_ListTargetsInFile(&d.context, ("file://" + page).c_str());
  EXPECT_EQ(Names(list), want);
  free(list);
  // A relative address is the document's own directory's.
  SHL_InitList(&d.context);
  // A relative address needs the document's own address, which comes from the history entry pushed
  // here. The page this.html is never created; its name serves to give the directory.
  URLRecord* url = NET_AllocURLRecord((std::string("file://") + dir + "/this.html").c_str(), 0);
  SHL_PushEntry(&d.context, SHL_EntryFromURL(&d.context, url, "t"));
  // The record is released once the entry has been made from it.
  NET_ReleaseURLRecord(url);
  list = EDIT_ListTargetsInFile(&d.context, "other.html");
  EXPECT_EQ(Names(list), want);
  free(list);
  // A file that cannot be read gives null. One without targets gives a list with no names, and
  // Names alone would not show the difference.
  EXPECT_EQ(EDIT_ListTargetsInFile(&d.context, "missing.html"), nullptr);
  // A tag that never ends is given up, and the reading ends.
  {
    FILE* f = fopen(page.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 10,010 characters without a closing bracket reach into a third block of 4096. The name x is
    // there to be read, but must not be listed, because its tag is never completed.
    std::string open = "<a name=x " + std::string(10000, 'y');
    fwrite(open.data(), 1, open.size(), f);
    fclose(f);
  }
  list = EDIT_ListTargetsInFile(&d.context, "other.html");
  EXPECT_EQ(Names(list), std::vector<std::string>{});
  free(list);
  SHL_FreeList(&d.context);
  // The file goes first, since rmdir removes only an empty directory.
  unlink(page.c_str());
  rmdir(dir);
}

}  // namespace

namespace {

TEST_F(EditObjects, TheFilesAPageUsesOnceEach) {
  Doc d(
      "<body background=\"bg.gif\"><p><img src=a.gif lowsrc=\"low.gif\"><img src=\"bg.gif\" nosave>"
      "<img src=\"http://other/pic.png\"></p><table background=t.gif><tr background=r.gif>"
      "<td background=c.gif nosave>x</td></tr></table>");
  EXPECT_EQ(EDIT_GetImageFiles(&d.context), nullptr);  // no address to resolve against yet
  SHL_InitList(&d.context);
  // Relative names are resolved against this page, so a.gif takes the place of page.html in the
  // same directory. An image that already has a full address keeps it.
  URLRecord* url = NET_AllocURLRecord("http://h/d/page.html", 0);
  SHL_PushEntry(&d.context, SHL_EntryFromURL(&d.context, url, "t"));
  NET_ReleaseURLRecord(url);
  uint8_t* flags = nullptr;
  // The last argument is the choice for files that carry no mark of their own.
  char* list = EDIT_GetImageFilesFor(&d.context, &flags, true);
  // Document order: the body's background, the images, then table, row and cell. A low-resolution
  // image follows its main one. The file bg.gif is used twice and listed once, at its first place.
  std::vector<std::string> want = {"http://h/d/bg.gif",    "http://h/d/a.gif", "http://h/d/low.gif",
                                   "http://other/pic.png", "http://h/d/t.gif", "http://h/d/r.gif",
                                   "http://h/d/c.gif"};
  EXPECT_EQ(Names(list), want);
  ASSERT_NE(flags, nullptr);
  // The background is chosen though an image of it is marked not to be
  // saved; the cell's background is not.
  const uint8_t chosen[] = {1, 1, 1, 1, 1, 1, 0};
  // The flags run parallel to the names, one byte for each, so flags[i] belongs to want[i].
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(flags[i], chosen[i]) << want[i];
  free(list);
  free(flags);
  // This call hands back a list and flags of its own, so the first pair had to be freed before the
  // variables were used again.
  list = EDIT_GetImageFilesFor(&d.context, &flags, false);
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(flags[i], 0) << want[i];
  free(list);
  free(flags);
  SHL_FreeList(&d.context);
}

}  // namespace

namespace {

TEST_F(EditObjects, LocalDataOfTagsTheEditorDoesNotEdit) {
  const struct {
    const char* value;
    // Plus signs separate the items. In an item the first word is the type and the second the
    // address; further words are dropped, and an item without an address is left out. So "  t
    // x+y" gives t with x, and nothing for y, which would be a type alone.
    const char* pairs;  // "type address;" each
  } cases[] = {
      {"image/gif a.gif+text/plain b.txt", "image/gif a.gif;text/plain b.txt;"},
      {"image/gif a.gif junk+image/png c.png", "image/gif a.gif;image/png c.png;"},
      {"  t  x+y", "t x;"},
      {"image/gif", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    PARSE_Tag tag{};
    // Stands for a tag the parser has no number for.
    tag.type = static_cast<PARSE_TagType>(-1);
    // The text is what follows the tag's opening bracket, closing bracket included.
    SetTagText(&tag, (std::string("object localdata=\"") + c.value + "\">").c_str());
    CEditIconElement icon(nullptr, CEditIconElement::kUnsupportedTag, &tag);
    // Freed before the icon is asked for anything, so the icon must have its own copy of the text
    // by now.
    free(tag.text);
    char **types = nullptr, **addresses = nullptr;
    int32_t n = icon.GetLocalData(&types, &addresses);
    std::string got;
    for (int32_t i = 0; i < n; i++) got += std::string(types[i]) + " " + addresses[i] + ";";
    EXPECT_EQ(got, c.pairs) << c.value;
    // The count goes along because the arrays do not carry their length. This also runs for the
    // cases where n is 0.
    CEditIconElement::FreeLocalData(types, addresses, n);
  }
  // The page's file list takes them, chosen whatever the default.
  Doc d("<p>x</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("x"), 1));
  EDIT_InsertUnknownTag(&d.context, "<object localdata=\"image/png o.png\">");
  SHL_InitList(&d.context);
  URLRecord* url = NET_AllocURLRecord("http://h/d/page.html", 0);
  SHL_PushEntry(&d.context, SHL_EntryFromURL(&d.context, url, "t"));
  NET_ReleaseURLRecord(url);
  uint8_t* flags = nullptr;
  char* list = EDIT_GetImageFilesFor(&d.context, &flags, false);
  EXPECT_EQ(Names(list), std::vector<std::string>{"http://h/d/o.png"});
  ASSERT_NE(flags, nullptr);
  // Unlike an image, local data is chosen even though the default passed in is false.
  EXPECT_EQ(flags[0], 1);
  free(list);
  free(flags);
  SHL_FreeList(&d.context);
}

}  // namespace

namespace {

// Finds the layer through the leaves inside it and gives null once no leaf lies in one, so it also
// shows whether a deletion worked.
CEditLayerElement* OnlyLayer(Doc& d) {
  for (CEditLeafElement* l : d.Leaves())
    if (CEditElement* layer = l->GetLayer()) return static_cast<CEditLayerElement*>(layer);
  return nullptr;
}

TEST_F(EditObjects, ALayerGoesInAtTheCaretChangesWithOneUndoStepAndGoesWithItsContent) {
  Doc d("<p>abcd</p><p>after</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("abcd"), 2));
  EXPECT_FALSE(EDIT_IsInLayer(&d.context));
  EXPECT_EQ(EDIT_GetLayerProps(&d.context), nullptr);
  EditLayerData* props = EDIT_NewLayerProps();
  ASSERT_NE(props, nullptr);
  // The return value 0 tells the caller that nothing was changed, and the record can still be used
  // for the insertion that follows.
  EXPECT_EQ(EDIT_SetLayerProps(&d.context, props), 0);  // no layer: nothing
  props->attributes = strdup("left=10 top=\"20\"");
  EDIT_InsertLayer(&d.context, props);
  // The record is freed right after the insertion, and its attributes are still read from the page
  // below, so the layer keeps a copy.
  EDIT_FreeLayerProps(props);

  // The paragraph is cut, the layer between the halves, the caret inside.
  CEditLayerElement* layer = OnlyLayer(d);
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(d.doc->caretElement, nullptr);
  EXPECT_EQ(d.doc->caretElement->GetLayer(), layer);
  EXPECT_TRUE(EDIT_IsInLayer(&d.context));
  std::string body = d.Body();
  // Attributes are written back as they were given: left without quotes, top with them.
  size_t ab = body.find("ab"), open = body.find("<layer left=10 top=\"20\">"), cd = body.find("cd");
  ASSERT_NE(open, std::string::npos) << body;
  EXPECT_LT(ab, open) << body;
  EXPECT_LT(body.find("</layer>"), cd) << body;

  EditLayerData* now = EDIT_GetLayerProps(&d.context);
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now->attributes, "left=10 top=\"20\"");
  free(now->attributes);
  // The string replaces the attributes as a whole and is not merged with them: top is gone in the
  // result.
  now->attributes = strdup("left=5");
  EDIT_SetLayerProps(&d.context, now);
  EDIT_FreeLayerProps(now);
  EXPECT_NE(d.Body().find("<layer left=5>"), std::string::npos) << d.Body();
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdLayerProperties));

  // Deleting takes the layer and its content; the caret is left outside.
  SetCaretAt(d.doc, MakePoint(FirstOf(OnlyLayer(d)), 0));
  // The layer was looked up again for the caret, as the change of properties need not have kept
  // the earlier element.
  EDIT_DeleteLayer(&d.context);
  EXPECT_EQ(OnlyLayer(d), nullptr);
  EXPECT_EQ(d.Body().find("<layer"), std::string::npos) << d.Body();
  ASSERT_NE(d.doc->caretElement, nullptr);
  EXPECT_EQ(d.doc->caretElement->GetLayer(), nullptr);
  // Both halves of the paragraph lay outside the layer and have to survive it.
  EXPECT_NE(d.Body().find("ab"), std::string::npos);
  EXPECT_NE(d.Body().find("cd"), std::string::npos);

  // One undo gives the page its old attributes back.
  EDIT_Undo(&d.context);
  // The deletion came last, yet a single undo goes back beyond the change of attributes as well:
  // the layer returns with left=10 and not with left=5.
  EXPECT_NE(d.Body().find("<layer left=10 top=\"20\">"), std::string::npos) << d.Body();
  EXPECT_EQ(d.Body().find("left=5"), std::string::npos) << d.Body();
}

TEST_F(EditObjects, TheEndOfACellByColumnAndRowClampedToTheCellsThereAre) {
  Doc d("<p>lead</p><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table><p>tail</p>");
  CEditTableElement* table = OnlyTable(d);
  ASSERT_NE(table, nullptr);
  const struct {
    // Column comes first, then row. The second row has one cell, so what a column is clamped to
    // depends on the row, and the row has to be settled first: column 1, row 9 becomes row 1 and
    // then column 0, which is c. Column 7 in row 0 ends at b, and negative values end at a.
    int32_t column, row;
    const char* text;
  } cases[] = {{0, 0, "a"}, {1, 0, "b"}, {0, 1, "c"}, {1, 1, "c"}, {7, 0, "b"}, {1, 9, "c"}, {-1, -1, "a"}};
  for (const auto& c : cases) {
    CEditLeafElement* leaf = nullptr;
    // Starts at a value that is no valid offset, so a call that leaves it unset fails the check
    // below.
    int32_t offset = -1;
    TableCellPoint(d.doc, table, c.column, c.row, &leaf, &offset);
    ASSERT_TRUE(leaf && leaf->IsText()) << c.column << "," << c.row;
    EXPECT_STREQ(static_cast<CEditTextElement*>(leaf)->GetText(), c.text) << c.column << "," << c.row;
    // The texts are one letter long, so 1 is the end of the cell and 0 would be its start.
    EXPECT_EQ(offset, 1);
  }
  // Without a table: the end of the first leaf.
  CEditLeafElement* leaf = nullptr;
  int32_t offset = -1;
  TableCellPoint(d.doc, nullptr, 1, 1, &leaf, &offset);
  EXPECT_EQ(leaf, d.Text("lead"));
  EXPECT_EQ(offset, 4);

  // A selection across the whole table is set first, so the check below can show that
  // SelectTableCell removes it.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(d.Text("lead"), 0), MakePoint(d.Text("tail"), 2)));
  SelectTableCell(d.doc, table, 1, 0);
  EXPECT_FALSE(HasDocumentSelection(d.doc));
  EXPECT_EQ(d.doc->caretElement, d.Text("b"));
  // The caret goes to the end of the cell, as with TableCellPoint.
  EXPECT_EQ(d.doc->caretOffset, 1);

  // This one goes to the start instead: offset 0 in the first leaf of the row.
  PutCaretInElement(d.doc, table->RowAt(1));
  EXPECT_EQ(d.doc->caretElement, d.Text("c"));
  EXPECT_EQ(d.doc->caretOffset, 0);
  // Null stands for the whole document, so the caret lands at the start of its first leaf.
  PutCaretInElement(d.doc, nullptr);
  EXPECT_EQ(d.doc->caretElement, d.Text("lead"));
  EXPECT_EQ(d.doc->caretOffset, 0);
}

}  // namespace
