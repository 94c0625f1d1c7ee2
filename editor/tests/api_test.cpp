/*
 * Drives the editor through its EDIT_ entry points, and in places through the functions beneath
 * them, on small documents, then checks the page text, caret, selection and undo history that
 * result. A Doc is either loaded from markup or built by hand from paragraphs and text runs; the
 * hand-built ones are closed with Finish before a caret is set, except in the refusal test, which
 * needs one that is still loading. Results are mostly read back as markup through Body, so a check
 * covers the whole tree and not just the element edited. The front end doubles are state shared
 * between tests, which is why tests that use a Doc reset them first. Hand-built trees get their
 * tables from the small element classes at the top, while loaded pages get real table elements.
 */
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <algorithm>
#include <functional>
#include <string>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtlists.h"
#include "editor/edtobject.h"
#include "editor/edtprops.h"
#include "editor/edtrelay.h"
#include "editor/edttable.h"
#include "editor/edttype.h"
#include "editor/edtundo.h"

namespace {

using edtest::Doc;

// Table structure as the editing code sees it, until tables are elements.
class TestTable : public CEditElement {
 public:
  explicit TestTable(CEditElement* parent) : CEditElement(parent, P_TABLE) {}
  bool IsTable() override { return true; }
};
class TestRow : public CEditElement {
 public:
  explicit TestRow(CEditElement* parent) : CEditElement(parent, P_TABLE_ROW) {}
  bool IsTableRow() override { return true; }
};
// Unlike the table and the row, a cell holds paragraphs of its own, so it derives from the
// sub-document element. The path from a cell to its text is cell, paragraph, run, hence
// Child()->Child() further down.
class TestCell : public CEditSubDocElement {
 public:
  explicit TestCell(CEditElement* parent) : CEditSubDocElement(parent, P_TABLE_DATA) {}
  bool IsTableCell() override { return true; }
};

// ---- Refusals ------------------------------------------------------------------------------

struct Refusal {
  const char* entry;
  // Results of different types are widened to long so that one table can hold all the entries. An
  // entry that returns nothing is wrapped to give 0, or to report some state that can be read
  // afterwards.
  std::function<long(ViewContext*)> call;
  // The answer expected both without a document and while one is loading. It varies by entry: 1
  // from the editing commands that return a status, 0 for a false, null or zero answer, and -1
  // where 0 could be a real value.
  long refused;
};

// The table is built on the first call and lives until the program ends, so the reference handed
// out stays valid.
const std::vector<Refusal>& Refusals() {
  static const std::vector<Refusal> table = {
      {"KeyDown", [](ViewContext* c) { return EDIT_KeyDown(c, 'a'); }, 1},
      {"DeletePreviousChar", [](ViewContext* c) { return EDIT_DeletePreviousChar(c); }, 1},
      {"DeleteNextChar", [](ViewContext* c) { return EDIT_DeleteNextChar(c); }, 1},
      {"InsertReturn", [](ViewContext* c) { return EDIT_InsertReturn(c); }, 1},
      {"Tab", [](ViewContext* c) { return EDIT_Tab(c, true, false); }, 1},
      {"TypeText", [](ViewContext* c) { return EDIT_TypeText(c, "x"); }, 1},
      {"CanCut", [](ViewContext* c) { return EDIT_CanCut(c, true); }, 1},
      {"CanCopy", [](ViewContext* c) { return EDIT_CanCopy(c, true); }, 1},
      {"CanDelete", [](ViewContext* c) { return EDIT_CanDelete(c, true); }, 1},
      {"IsModified", [](ViewContext* c) { return static_cast<long>(EDIT_IsModified(c)); }, 0},
      {"IsWritable", [](ViewContext* c) { return static_cast<long>(EDIT_IsWritable(c)); }, 0},
      {"HasSelection", [](ViewContext* c) { return static_cast<long>(EDIT_HasSelection(c)); }, 0},
      {"GetAutoSavePeriod", [](ViewContext* c) { return static_cast<long>(EDIT_GetAutoSavePeriod(c)); }, -1},
      {"GetParagraphAlign", [](ViewContext* c) { return static_cast<long>(EDIT_GetParagraphAlign(c)); }, 1},
      {"CurrentParagraphTag", [](ViewContext* c) { return static_cast<long>(EDIT_CurrentParagraphTag(c)); }, -1},
      {"CurrentElementKind", [](ViewContext* c) { return static_cast<long>(EDIT_CurrentElementKind(c)); }, 1},
      {"GetCharacterStyle", [](ViewContext* c) { return static_cast<long>(EDIT_GetCharacterStyle(c)); }, 0},
      {"CountMetaEntries", [](ViewContext* c) { return static_cast<long>(EDIT_CountMetaEntries(c)); }, 0},
      {"GetUndoKind", [](ViewContext* c) { return static_cast<long>(EDIT_GetUndoKind(c, 0)); }, 0},
      {"OpenUndoGroup", [](ViewContext* c) { return static_cast<long>(EDIT_OpenUndoGroup(c)); }, 0},
      {"CloseUndoGroup", [](ViewContext* c) { return static_cast<long>(EDIT_CloseUndoGroup(c)); }, 0},
      {"SetParagraphFormat", [](ViewContext* c) { return static_cast<long>(EDIT_SetParagraphFormat(c, P_HEADER_1)); },
       0},
      {"MoveUp",
       [](ViewContext* c) {
         // Nothing is returned here, so this row shows just that the call comes back; the body
         // comparison in the test catches a change to the loading document.
         EDIT_MoveUp(c, false);
         return 0L;
       },
       0},
      {"SelectWordAt",
       [](ViewContext* c) {
         // The entry itself reports nothing, so the row asks afterwards whether a selection
         // appeared.
         EDIT_SelectWordAt(c, 0, 0);
         return static_cast<long>(EDIT_HasSelection(c));
       },
       0},
      {"GetRuleProps", [](ViewContext* c) { return static_cast<long>(EDIT_GetRuleProps(c) != nullptr); }, 0},
      {"SetRuleProps",
       [](ViewContext* c) {
         EditRuleProps p;
         return static_cast<long>(EDIT_SetRuleProps(c, &p));
       },
       0},
      {"ListTargets", [](ViewContext* c) { return static_cast<long>(EDIT_ListTargets(c) != nullptr); }, 0},
      {"IsInTable", [](ViewContext* c) { return static_cast<long>(EDIT_IsInTable(c)); }, 0},
      {"InsertUnknownTag",
       [](ViewContext* c) {
         EDIT_InsertUnknownTag(c, "<x>");
         return 0L;
       },
       0},
      {"RemoveLists", [](ViewContext* c) { return static_cast<long>(EDIT_RemoveLists(c)); }, 0},
      {"UseImageAsBackground", [](ViewContext* c) { return static_cast<long>(EDIT_UseImageAsBackground(c)); }, 0},
      {"GetFontFaceKind", [](ViewContext* c) { return static_cast<long>(EDIT_GetFontFaceKind(c)); }, -1},
      {"ToggleList", [](ViewContext* c) { return static_cast<long>(EDIT_ToggleList(c, P_UNUM_LIST)); }, 0},
      {"GetListProps", [](ViewContext* c) { return static_cast<long>(EDIT_GetListProps(c) != nullptr); }, 0},
      {"SetMetaEntry",
       [](ViewContext* c) {
         EditMetaEntry e;
         // The fields are plain char pointers, so literals need the cast. Nothing may write
         // through them or free them.
         e.name = const_cast<char*>("Author");
         e.content = const_cast<char*>("x");
         return static_cast<long>(EDIT_SetMetaEntry(c, &e));
       },
       0},
      {"GetTempDirectory",
       [](ViewContext* c) {
         char* d = EDIT_GetTempDirectory(c);
         // The caller owns the returned string. free accepts null, so the refused case needs no
         // branch of its own.
         free(d);
         return static_cast<long>(d != nullptr);
       },
       0},
  };
  return table;
}

// Runs each row against two contexts: an empty one with no document, and one whose document was
// built but not finished, which counts as loading. Both must give the same refusal.
TEST(EditEntries, RefuseWithoutADocumentAndWhileLoading) {
  edtest::ResetFrontEnd();
  ViewContext none{};
  Doc loading{Doc::Built{}};
  loading.T(loading.P(), "text");
  // Taken before any entry runs, so that the comparison after the loop shows that no refused call
  // altered the half-built tree.
  std::string before = loading.Body();
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.entry);
    EXPECT_EQ(r.call(&none), r.refused);
    EXPECT_EQ(r.call(&loading.context), r.refused);
  }
  EXPECT_EQ(loading.Body(), before);
  EXPECT_TRUE(EDIT_IsBusy(&none));
  EXPECT_TRUE(EDIT_IsBusy(&loading.context));
}

// ---- Typing ----------------------------------------------------------------------------------

class EditTyping : public testing::Test {
 protected:
  // Reset on both sides of a test, so that front end settings neither leak in from an earlier test
  // nor out to a later one.
  void SetUp() override { edtest::ResetFrontEnd(); }
  void TearDown() override { edtest::ResetFrontEnd(); }
};

TEST_F(EditTyping, KeysGoInAtTheCaretAndControlCodesDoNothing) {
  Doc d("<p>ab</p>", Doc::Hooked{});
  ViewContext* c = &d.context;
  // Codes 9 and 31 are answered with 0, the same as a typed key, and not with the refusal value 1;
  // the unchanged body is what shows they were ignored.
  EXPECT_EQ(EDIT_KeyDown(c, 9), 0);
  EXPECT_EQ(EDIT_KeyDown(c, 31), 0);
  EXPECT_EQ(d.Body(), "ab");
  EXPECT_EQ(EDIT_KeyDown(c, 'x'), 0);
  EXPECT_EQ(EDIT_KeyDown(c, 'y'), 0);
  // The caret of a freshly loaded page is at its start, so both keys land before "ab".
  EXPECT_EQ(d.Body(), "xyab");
  EXPECT_EQ(EDIT_GetUndoKind(c, 0), static_cast<uint32_t>(kCmdTyping));
  EXPECT_TRUE(EDIT_IsModified(c));
  // One undo takes back both keys, so x and y typed in a row form a single typing step. With that
  // step gone the document counts as unmodified again.
  EDIT_Undo(c);
  EXPECT_EQ(d.Body(), "ab");
  EXPECT_FALSE(EDIT_IsModified(c));
}

TEST_F(EditTyping, BackspaceAndDelete) {
  Doc d("<p>abc</p>", Doc::Hooked{});
  ViewContext* c = &d.context;
  // Two moves put the caret between b and c. Backspace then takes b, which leaves the caret
  // between a and c, and Delete takes c.
  EDIT_MoveNextChar(c, false);
  EDIT_MoveNextChar(c, false);
  EXPECT_EQ(EDIT_DeletePreviousChar(c), 0);
  EXPECT_EQ(d.Body(), "ac");
  EXPECT_EQ(EDIT_DeleteNextChar(c), 0);
  EXPECT_EQ(d.Body(), "a");
  // Nothing after the last character: nothing deleted.
  EXPECT_EQ(EDIT_DeleteNextChar(c), 0);
  EXPECT_EQ(d.Body(), "a");
}

TEST_F(EditTyping, ReturnAtTheEndOfAHeadingGivesANormalParagraph) {
  Doc d{Doc::Built{}};
  CEditTextElement* t = d.T(d.P(nullptr, P_HEADER_1), "Title");
  d.Finish();
  // Offset 5 is the end of "Title". The new paragraph gets the normal tag, and the heading must
  // keep its own, which is why both containers are checked.
  SetCaretAt(d.doc, MakePoint(t, 5));
  EXPECT_EQ(HandleReturn(d.doc, true), 0);
  ASSERT_NE(d.doc->caretElement, nullptr);
  CEditContainerElement* c = d.doc->caretElement->GetContainer();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->TagType(), P_ZQDT);
  EXPECT_EQ(t->GetContainer()->TagType(), P_HEADER_1);
}

TEST_F(EditTyping, ReturnSplitsAtTheCaret) {
  Doc d{Doc::Built{}};
  CEditTextElement* t = d.T(d.P(), "one two");
  d.Finish();
  // Offset 3 lies before the blank in "one two". The blank appears in neither half of the result,
  // so the second paragraph starts directly with "two".
  SetCaretAt(d.doc, MakePoint(t, 3));
  HandleReturn(d.doc, true);
  EXPECT_EQ(d.Body(), "<p>one</p><p>two</p>");
}

TEST_F(EditTyping, ReturnInAMailQuoteLeavesAnUnquotedParagraph) {
  Doc d{Doc::Built{}};
  // The parameter text is what turns an ordinary block quote into a mail quote, as the assertion
  // below confirms; without it this test would exercise a different kind of Return.
  auto* quote = new CEditListElement(d.Root(), P_BLOCKQUOTE, "type=cite>");
  ASSERT_TRUE(quote->IsMailQuote());
  CEditTextElement* t = d.T(d.P(quote), "quoted text");
  d.Finish();
  // Offset 6 is just after "quoted", so there is quoted text left on either side of the split.
  SetCaretAt(d.doc, MakePoint(t, 6));
  EXPECT_EQ(HandleReturn(d.doc, true), 0);
  CEditLeafElement* caret = d.doc->caretElement;
  ASSERT_NE(caret, nullptr);
  CEditContainerElement* c = caret->GetContainer();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->TagType(), P_ZQDT);
  // The caret's paragraph has to sit outside the quote, and its run is empty, ready for an
  // unquoted reply.
  EXPECT_FALSE(c->Parent()->IsList());
  EXPECT_EQ(caret->GetLen(), 0);
  // Quoted text on both sides of it.
  CEditElement* before = c->GetPreviousSibling();
  CEditElement* after = c->Next();
  ASSERT_TRUE(before && after);
  EXPECT_TRUE(before->IsList());
  EXPECT_TRUE(after->IsList());
}

TEST_F(EditTyping, TabOutsideTablesTypesFourBlanks) {
  Doc d("<p>ab</p>", Doc::Hooked{});
  EXPECT_EQ(EDIT_Tab(&d.context, true, false), 0);
  // Three non-breaking blanks and one ordinary one make the four. HTML collapses a run of ordinary
  // blanks into one, so four of those would not show as typed.
  EXPECT_EQ(d.Body(), "&nbsp;&nbsp;&nbsp; ab");
}

// Tab in a loaded table goes from cell to cell and, past the last one,
// adds a row; it types no blanks there.
TEST_F(EditTyping, TabInACellMovesToTheNextAndPastTheLastAddsARow) {
  Doc d("<table><tr><td>one</td><td>two</td></tr></table>", Doc::Hooked{});
  ViewContext* c = &d.context;
  ASSERT_NE(d.Text("one"), nullptr);
  // Counts occurrences of the non-breaking blank in the markup. Each search resumes one character
  // past the last hit, so the loop always moves on and ends at npos.
  auto blanks = [](const std::string& body) {
    size_t n = 0;
    for (size_t at = body.find("&nbsp;"); at != std::string::npos; at = body.find("&nbsp;", at + 1)) ++n;
    return n;
  };
  // A baseline rather than zero, so that blanks the page already writes for its own reasons are
  // not taken for typed ones.
  const size_t before = blanks(d.Body());
  SetCaretAt(d.doc, MakePoint(d.Text("one"), 1));
  // The second argument is the direction, true for forward, and the third is the Ctrl key. Runs
  // are looked up again by their text for each check, so no pointer has to survive an edit.
  EXPECT_EQ(EDIT_Tab(c, true, false), 0);
  EXPECT_EQ(d.doc->caretElement, d.Text("two"));
  EXPECT_EQ(EDIT_Tab(c, false, false), 0);
  EXPECT_EQ(d.doc->caretElement, d.Text("one"));
  SetCaretAt(d.doc, MakePoint(d.Text("two"), 3));
  EXPECT_EQ(EDIT_Tab(c, true, false), 0);
  const std::string body = d.Body();
  EXPECT_EQ(blanks(body), before) << body;
  size_t rows = 0;
  // Tags are counted in lower case first and in upper case if none were found, so the check does
  // not depend on how the writer spells them.
  for (size_t at = body.find("<tr"); at != std::string::npos; at = body.find("<tr", at + 1)) ++rows;
  if (rows == 0)
    for (size_t at = body.find("<TR"); at != std::string::npos; at = body.find("<TR", at + 1)) ++rows;
  EXPECT_EQ(rows, 2u) << body;
  // The caret stays; the next Tab goes into the new row's first cell (its
  // cells hold a paragraph), and keys land there.
  ASSERT_NE(d.doc->caretElement, nullptr);
  EXPECT_EQ(d.doc->caretElement->GetTableCell(false), d.Text("two")->GetTableCell(false));
  EXPECT_EQ(EDIT_Tab(c, true, false), 0);
  ASSERT_NE(d.doc->caretElement, nullptr);
  CEditElement* fresh = d.doc->caretElement->GetTableCell(false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->GetTableRow(false), d.Text("two")->GetTableRow(false));
  // With no sibling before it, this cell is the first of its row; the line above shows that the
  // row is not the old one.
  EXPECT_EQ(fresh->GetPreviousSibling(), nullptr);
  EDIT_KeyDown(c, 'z');
  ASSERT_NE(d.Text("z"), nullptr) << d.Body();
  EXPECT_EQ(d.Text("z")->GetTableCell(false), fresh);
  // Tab from there goes to the new row's second cell; it adds no row.
  EXPECT_EQ(EDIT_Tab(c, true, false), 0);
  ASSERT_NE(d.doc->caretElement, nullptr);
  EXPECT_EQ(d.doc->caretElement->GetTableCell(false), fresh->Next());
  // Still two rows: one loaded, one added by the Tab past the last cell. The cast holds because
  // this table came from a loaded page; the hand-built TestTable is not a CEditTableElement.
  EXPECT_EQ(static_cast<CEditTableElement*>(fresh->GetTable(false))->RowCount(), 2);
  // Ctrl+Tab still types blanks in a cell.
  SetCaretAt(d.doc, MakePoint(d.Text("one"), 3));
  EXPECT_EQ(EDIT_Tab(c, true, true), 0);
  EXPECT_GT(blanks(d.Body()), before) << d.Body();
}

// A blank typed just before a style change stays in the text before it.
TEST_F(EditTyping, ABlankTypedBeforeBoldIsKept) {
  Doc d("<p>ab</p>", Doc::Hooked{});
  ViewContext* c = &d.context;
  SetCaretAt(d.doc, MakePoint(d.Text("ab"), 2));
  EDIT_KeyDown(c, ' ');
  // With no selection, the toggle applies to what is typed next. That starts a new run right after
  // the blank, the point at which a trailing blank could be lost.
  EDIT_ToggleCharacterStyle(c, TF_BOLD);
  EDIT_KeyDown(c, 'c');
  std::string body = d.Body();
  // Lower-casing makes the comparison independent of tag spelling. The cast to unsigned char is
  // needed because tolower is undefined for negative values other than EOF.
  for (char& ch : body) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(body, "ab <b>c</b>") << d.Body();
  // And the page read back keeps it.
  Doc again("<p>" + d.Body() + "</p>", Doc::Hooked{});
  std::string back = again.Body();
  for (char& ch : back) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(back, "ab <b>c</b>") << again.Body();
}

// Return at the end of a link leaves no empty link behind in either
// paragraph, and what is typed next is not linked.
TEST_F(EditTyping, ReturnAfterALinkLeavesNoEmptyLink) {
  // The three pages put the link at the end of the paragraph, before a blank, and directly against
  // following text, since what comes after the caret decides what moves to the new paragraph.
  for (const char* page : {"<p><a href=\"x.html\">link</a></p>", "<p>See <a href=\"x.html\">link</a> more</p>",
                           "<p>See <a href=\"x.html\">link</a>more</p>"}) {
    SCOPED_TRACE(page);
    Doc d(page, Doc::Hooked{});
    ViewContext* c = &d.context;
    ASSERT_NE(d.Text("link"), nullptr);
    // Offset 4 is the end of "link", inside the linked run, so Return has to decide whether the
    // link goes on.
    SetCaretAt(d.doc, MakePoint(d.Text("link"), 4, true));
    EXPECT_EQ(EDIT_InsertReturn(c), 0);
    EDIT_KeyDown(c, 'z');
    std::string body = d.Body();
    for (char& ch : body) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(body.find("\"></a>"), std::string::npos) << d.Body();
    // The first and last opening link tag are at the same position, so the page does not contain a
    // second link, empty or not.
    EXPECT_EQ(body.find("<a href="), body.rfind("<a href=")) << d.Body();
    EXPECT_EQ(body.find("z</a>"), std::string::npos) << d.Body();
  }
}

TEST_F(EditTyping, BackspaceAtTheStartOfACellAnswersThree) {
  Doc d{Doc::Built{}};
  d.T(d.P(), "before");
  auto* table = new TestTable(d.Root());
  auto* row = new TestRow(table);
  d.T(d.P(new TestCell(row)), "one");
  CEditTextElement* two = d.T(d.P(new TestCell(row)), "two");
  d.Finish();
  SetCaretAt(d.doc, MakePoint(two, 0));
  // The answer 3 means a table boundary is in the way. The cell's text must be untouched, since
  // joining "two" to the paragraph of the cell before would break the table.
  EXPECT_EQ(RemoveCharAt(d.doc, false, true), 3);
  EXPECT_STREQ(two->GetText(), "two");
  // A selection from one cell into the next crosses a table boundary.
  SetDocumentSelection(
      d.doc,
      MakeSelection(
          MakePoint(static_cast<CEditLeafElement*>(two->GetTableCell()->GetPreviousSibling()->Child()->Child()), 1),
          MakePoint(two, 1)));
  EXPECT_EQ(CheckSelection(d.doc, true), 3);
  EXPECT_EQ(CheckDelete(d.doc, true), 3);
  SetCaretAt(d.doc, MakePoint(two, 1));
  // With a bare caret the two checks differ: CheckSelection answers 2 because nothing is selected,
  // while CheckDelete answers 0 because a character can still be deleted.
  EXPECT_EQ(CheckSelection(d.doc, true), 2);
  EXPECT_EQ(CheckDelete(d.doc, true), 0);
  // Tab in a cell moves to the cell before or after.
  EXPECT_TRUE(MoveToAdjacentCell(d.doc, false));
  // Passing false moves back, from "two" to "one". The cast relies on the caret standing in a text
  // run.
  EXPECT_STREQ(static_cast<CEditTextElement*>(d.doc->caretElement)->GetText(), "one");
}

TEST_F(EditTyping, OutdentingTheMiddleItemSplitsTheList) {
  Doc d{Doc::Built{}};
  CEditListElement* ul = d.List();
  d.T(d.P(ul, P_LIST_ITEM), "one");
  CEditTextElement* two = d.T(d.P(ul, P_LIST_ITEM), "two");
  d.T(d.P(ul, P_LIST_ITEM), "three");
  d.Finish();
  SetCaretAt(d.doc, MakePoint(two, 1));
  EXPECT_TRUE(Outdent(d.doc));
  std::string shape;
  // The walk stops at the end container, a marker that closes the root's children and would
  // otherwise be counted as one more paragraph.
  for (CEditElement* e = d.Root()->Child(); e && !e->IsEndContainer(); e = e->Next())
    shape += e->IsList() ? "list " : "paragraph ";
  EXPECT_EQ(shape, "list paragraph list ");
  // Indenting it again joins the lists.
  Indent(d.doc);
  shape.clear();
  for (CEditElement* e = d.Root()->Child(); e && !e->IsEndContainer(); e = e->Next())
    shape += e->IsList() ? "list " : "paragraph ";
  EXPECT_EQ(shape, "list ");
}

// Indenting and tables put in cells went on past the depth a page loads to:
// the saved page came back flatter than it was written, and the tree grew a
// level or more per command.
TEST_F(EditTyping, NestingCommandsStopAtTheDepthAPageLoadsTo) {
  std::string deepTable;
  // Each round nests a table, a row and a cell, so the markup asks for 240 levels before the text
  // is reached.
  for (int i = 0; i < 80; ++i) deepTable += "<table><tr><td>";
  EditTableProps table;
  struct Case {
    std::string page;
    int times;
    std::function<void(ViewContext*)> command;
  } cases[] = {{"<p>x</p>", 2 * CEditElement::kMaxStreamDepth, EDIT_Indent},
               {"<ul><li>x</li></ul>", 2 * CEditElement::kMaxStreamDepth, EDIT_Indent},
               {deepTable + "x", 8, [&](ViewContext* c) { EDIT_InsertTable(c, &table); }}};
  for (const Case& c : cases) {
    Doc d(c.page);
    SetCaretAt(d.doc, MakePoint(d.Text("x"), 1));
    for (int i = 0; i < c.times; ++i) c.command(&d.context);
    int depth = 0;
    for (CEditLeafElement* l : d.Leaves()) {
      int here = 0;
      // Counts the leaf itself as well as its ancestors up to the root, which is why the upper
      // bound below is the limit plus one.
      for (CEditElement* e = l; e; e = e->Parent()) here++;
      depth = std::max(depth, here);
    }
    EXPECT_LE(depth, CEditElement::kMaxStreamDepth + 1) << c.page;
    // A lower bound as well, since a command that did nothing would pass the upper one. Nesting
    // has to reach close to the limit before it stops.
    EXPECT_GT(depth, CEditElement::kMaxStreamDepth - 8) << c.page;
    std::string saved = d.Body();
    Doc again(saved);
    // Saving and loading must give the same markup. A tree deeper than the loader accepts would
    // come back flatter and fail here.
    EXPECT_EQ(again.Body(), saved) << c.page;
  }
}

TEST_F(EditTyping, StylesOverASelectionFollowItsFirstText) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* bold = d.T(p, "bold");
  bold->AddFlags(TF_BOLD);
  CEditTextElement* plain = d.T(p, "plain");
  d.Finish();
  // Covers both runs completely, 0 to 5 being all of "plain". The first run is bold, so the toggle
  // clears bold everywhere; flipping each run separately would have made "plain" bold.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(bold, 0), MakePoint(plain, 5)));
  ToggleCharacterStyle(d.doc, TF_BOLD);
  for (CEditLeafElement* l : d.Leaves()) {
    if (l->IsText()) {
      EXPECT_EQ(static_cast<CEditTextElement*>(l)->Flags() & TF_BOLD, 0u);
    }
  }
  // The entry is null when nothing was recorded. The 0 used then makes the comparison fail instead
  // of crashing the test.
  EXPECT_EQ(d.doc->History()->undoEntry ? d.doc->History()->undoEntry->kind : 0u,
            static_cast<uint32_t>(kCmdChangeAttributes));
}

TEST_F(EditTyping, SuperscriptReplacesSubscript) {
  Doc d{Doc::Built{}};
  CEditTextElement* t = d.T(d.P(), "x2");
  t->AddFlags(TF_SUB);
  d.Finish();
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(t, 0), MakePoint(t, 2)));
  ToggleCharacterStyle(d.doc, TF_SUPER);
  // Guards against an empty pass: if no text run with content were left, the loop would check
  // nothing and the test would still succeed.
  bool seen = false;
  for (CEditLeafElement* l : d.Leaves())
    if (l->IsText() && l->GetLen()) {
      seen = true;
      // Masking with both flags shows in one comparison that superscript is set and subscript is
      // gone; the two must not be on together.
      EXPECT_EQ(static_cast<CEditTextElement*>(l)->Flags() & (TF_SUPER | TF_SUB), TF_SUPER);
    }
  EXPECT_TRUE(seen);
}

TEST_F(EditTyping, AProvisionalCaretGoesWhenTheCaretLeaves) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* a = d.T(p, "ab");
  d.T(p, "cd");
  d.Finish();
  SetCaretAt(d.doc, MakePoint(a, 2));
  // Toggling a style at a caret leaves an empty run that holds the style for the next key, and the
  // caret moves into it. Such a run is provisional: it has to go if nothing is typed.
  ToggleCharacterStyle(d.doc, TF_ITALIC);
  ASSERT_TRUE(IsProvisionalCaret(d.doc));
  CEditLeafElement* provisional = d.doc->caretElement;
  EXPECT_EQ(provisional->GetLen(), 0);
  ClearProvisionalCaret(d.doc);
  // The caret returns to where it stood, the end of "ab", and not to the start of "cd". The
  // provisional run is gone by now, so its old pointer must not be used.
  EXPECT_EQ(d.doc->caretElement, a);
  EXPECT_EQ(d.doc->caretOffset, 2);
  // An empty leaf left in the tree would mean that the provisional run outlived the caret.
  for (CEditLeafElement* l : d.Leaves()) EXPECT_NE(l->GetLen(), 0);
}

// ---- Undo groups, META entries -----------------------------------------------------------------

TEST_F(EditTyping, NestedGroupsAreOneStepOfKind24) {
  Doc d("<p>ab</p>", Doc::Hooked{});
  ViewContext* c = &d.context;
  EDIT_OpenUndoGroup(c);
  EDIT_OpenUndoGroup(c);
  EDIT_KeyDown(c, 'x');
  EDIT_KeyDown(c, 'y');
  // Closing answers the number of groups still open: two opened, one closed, one left. The next
  // close ends the outer group, and a surplus one stays at 0 instead of going negative.
  EXPECT_EQ(EDIT_CloseUndoGroup(c), 1);
  EXPECT_EQ(EDIT_CloseUndoGroup(c), 0);
  EXPECT_EQ(EDIT_CloseUndoGroup(c), 0);
  EXPECT_EQ(EDIT_GetUndoKind(c, 0), static_cast<uint32_t>(kCmdGroupOfChanges));
  EDIT_Undo(c);
  EXPECT_EQ(d.Body(), "ab");
  // The first undo took back the whole group, so this one finds nothing to do. It must also leave
  // the redo entry alone, as the check below shows.
  EDIT_Undo(c);
  EXPECT_EQ(d.Body(), "ab");
  EXPECT_EQ(EDIT_GetRedoKind(c, 0), static_cast<uint32_t>(kCmdGroupOfChanges));
}

TEST_F(EditTyping, AnEmptyMetaEntryIsRemoved) {
  Doc d("<p>ab</p>", Doc::Hooked{});
  ViewContext* c = &d.context;
  // Counted relative to the loaded page, so entries that a document may start with do not matter.
  int32_t before = EDIT_CountMetaEntries(c);
  EditMetaEntry e;
  e.name = const_cast<char*>("Author");
  e.content = const_cast<char*>("Someone");
  EDIT_SetMetaEntry(c, &e);
  EXPECT_EQ(EDIT_CountMetaEntries(c), before + 1);
  // An entry set to empty content is deleted rather than kept blank, and the deletion is recorded
  // as a metadata step like any other.
  e.content = const_cast<char*>("");
  EDIT_SetMetaEntry(c, &e);
  EXPECT_EQ(EDIT_CountMetaEntries(c), before);
  EXPECT_EQ(EDIT_GetUndoKind(c, 0), static_cast<uint32_t>(kCmdSetMetaData));
}

// ---- Scrolling ------------------------------------------------------------------------------------

TEST(EditScrolling, MarginsKeepTheCaretInView) {
  struct Case {
    // The view starts at origin and is size long; lo and hi bound the caret, and m1 and m2 are
    // margins measured from the view's start. Past the far margin the new origin is hi - m2, as in
    // 312 - 290 = 22 or 42 - 16 = 26. Before the near margin it is lo - m1, as in 200 - 10 = 190.
    int32_t origin, size, lo, hi, m1, m2, expected;
  };
  // clang-format off
  const Case cases[] = {
      // A 300-px view, the caret just below it: its bottom 10 px above the edge.
      {0, 300, 300, 312, 10, 290, 22},
      // A 24-px view: a third of the height, 8.
      {0, 24, 30, 42, 8, 16, 26},
      // Inside: the origin stays.
      {0, 300, 100, 112, 10, 290, 0},
      // Above the view: the caret top 10 px below the edge.
      {500, 300, 200, 212, 10, 290, 190},
      // Right of a 600-px view: the caret 400 px from the left edge.
      {0, 600, 900, 900, 400, 400, 500},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Size and caret position identify the failing row, since the rows have no names.
    SCOPED_TRACE(testing::Message() << c.size << " " << c.lo);
    EXPECT_EQ(ScrollOrigin(c.origin, c.size, c.lo, c.hi, c.m1, c.m2), c.expected);
  }
}

TEST(EditScrolling, ACaretBelowTheViewScrollsIt) {
  edtest::ResetFrontEnd();
  Doc d{Doc::Built{}};
  std::string html;
  std::vector<CEditTextElement*> lines;
  for (int i = 0; i < 40; i++) lines.push_back(d.T(d.P(), "line"));
  d.Finish();
  // Scrolling works from layout positions, so the tree has to be laid out first; until then a run
  // may have no layout item, which the assertion below rules out.
  Relayout(d.doc, d.Root(), 0, nullptr, 0);
  CEditTextElement* far = lines.back();
  ASSERT_NE(far->LayoutItemOf(), nullptr);
  EXPECT_TRUE(ScrollIntoView(d.doc, far, 0, false));
  // setDocPosition is not set in the test view: the view did not move, but
  // the decision to scroll was taken.
  EXPECT_FALSE(ScrollIntoView(d.doc, lines.front(), 0, false));
}

}  // namespace

namespace {
TEST(EditSelectionEntries, CollapsingIsAnUndoableStep) {
  edtest::ResetFrontEnd();
  edtest::Doc d("<p>one two</p>", edtest::Doc::Hooked{});
  ViewContext* c = &d.context;
  // Passing true extends the selection, so the first word is selected and not merely stepped over.
  EDIT_MoveNextWord(c, true);
  ASSERT_TRUE(EDIT_HasSelection(c));
  EXPECT_EQ(EDIT_CanCopy(c, true), 0);
  EDIT_CollapseSelection(c);
  EXPECT_FALSE(EDIT_HasSelection(c));
  // The answer 2 means nothing is selected, against 0 a moment ago when the word was.
  EXPECT_EQ(EDIT_CanCopy(c, true), 2);
  EXPECT_EQ(EDIT_GetUndoKind(c, 0), static_cast<uint32_t>(kCmdSelection));
  // Undo brings back the selection, not any text. The typing step below depends on it: without a
  // selection the X would be inserted and "one" would stay.
  EDIT_Undo(c);
  EXPECT_TRUE(EDIT_HasSelection(c));
  // Typing over a selection replaces it.
  EDIT_KeyDown(c, 'X');
  EXPECT_EQ(d.Body(), "X two");
}
}  // namespace

namespace {
TEST(EditParagraphs, TheCurrentTagIsSharedOrMinusOne) {
  edtest::ResetFrontEnd();
  Doc d{Doc::Built{}};
  CEditTextElement* h = d.T(d.P(nullptr, P_HEADER_1), "head");
  CEditTextElement* p1 = d.T(d.P(), "one");
  d.T(d.P(), "two");
  CEditTextElement* h2 = d.T(d.P(nullptr, P_HEADER_1 + 1), "three");
  d.Finish();
  // Runs from the heading into a plain paragraph. The two tags differ, so there is no shared one
  // and the answer is -1.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(h, 1), MakePoint(p1, 2)));
  EXPECT_EQ(CurrentParagraphTag(d.doc), -1);
  // Ending at the start of the H2 does not count it.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(p1, 1), MakePoint(h2, 0)));
  EXPECT_EQ(CurrentParagraphTag(d.doc), P_PARAGRAPH);
  SetCaretAt(d.doc, MakePoint(h2, 2));
  EXPECT_EQ(CurrentParagraphTag(d.doc), P_HEADER_1 + 1);
}
}  // namespace

namespace {
TEST(EditSelectionEntries, TablesAndCellsAreSelectedWhole) {
  edtest::ResetFrontEnd();
  Doc d{Doc::Built{}};
  d.T(d.P(), "before");
  auto* table = new TestTable(d.Root());
  auto* row = new TestRow(table);
  CEditTextElement* one = d.T(d.P(new TestCell(row)), "one");
  CEditTextElement* two = d.T(d.P(new TestCell(row)), "two");
  CEditTextElement* after = d.T(d.P(), "after");
  d.Finish();
  SetCaretAt(d.doc, MakePoint(two, 1));
  // The whole cell is selected from its first leaf to the start of the leaf that follows it. This
  // is the table's last cell, so the end point lies at offset 0 of "after", outside the table,
  // without selecting any of that text.
  EDIT_SelectTableCell(&d.context);
  TreeSelection s;
  GetDocumentSelection(d.doc, &s);
  EXPECT_TRUE(PointEquals(s.start, MakePoint(two, 0)));
  EXPECT_TRUE(PointEquals(s.end, MakePoint(after, 0)));
  EXPECT_TRUE(s.fromStart);
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdSelection));
  SetCaretAt(d.doc, MakePoint(one, 1));
  // Starts from the first cell and ends at the same point after the table. Both ends lie on the
  // table's own edges, so the check below answers 0, unlike a selection that runs from the middle
  // of one cell into another.
  EDIT_SelectTable(&d.context);
  GetDocumentSelection(d.doc, &s);
  EXPECT_TRUE(PointEquals(s.start, MakePoint(one, 0)));
  EXPECT_TRUE(PointEquals(s.end, MakePoint(after, 0)));
  // A whole table is not a partial one.
  EXPECT_EQ(CheckSelection(d.doc, true), 0);
}

TEST(EditCharacterEntries, LinkTextSizesAndColours) {
  edtest::ResetFrontEnd();
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  d.T(p, "plain ");
  CEditTextElement* a = d.T(p, "link");
  // The link is spread over two runs on purpose: the caret will stand in "ed", and the link text
  // must still come back as "linked".
  CEditTextElement* b = d.T(p, "ed");
  CEditTextElement* c = d.T(p, " tail");
  d.Finish();
  EditLinkRecord* link = FindOrAddLink(d.doc->LinkTable(), "http://x/", nullptr);
  a->SetLink(link);
  b->SetLink(link);
  // Gives back the reference taken when the record was created. It comes after both runs have been
  // given the link, so the record stays in use; the URL is still read from it below.
  ReleaseLink(d.doc->LinkTable(), link);
  SetCaretAt(d.doc, MakePoint(b, 1));
  char* text = EDIT_GetLinkText(&d.context);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "linked");
  // The link text is a copy that the caller frees, whereas the URL below is read in place and not
  // freed here.
  free(text);
  EXPECT_STREQ(EDIT_GetLinkUrl(&d.context), "http://x/");
  // Leaves out the leading blank of " tail", so size and colour go on part of a run and not on all
  // of it.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(c, 1), MakePoint(c, 5)));
  EDIT_SetFontSize(&d.context, 5);
  EXPECT_EQ(EDIT_GetFontSize(&d.context), 5);
  const uint8_t red[3] = {255, 0, 0};
  EDIT_SetTextColor(&d.context, red);
  uint8_t got[3] = {};
  ASSERT_TRUE(EDIT_GetTextColor(&d.context, got));
  EXPECT_EQ(got[0], 255);
  // A null colour removes the setting. Reading it back then answers false, which is different from
  // answering black.
  EDIT_SetTextColor(&d.context, nullptr);
  EXPECT_FALSE(EDIT_GetTextColor(&d.context, got));
}
}  // namespace

namespace {

// One row of the list test: load html, put the caret into the named run, apply the change and
// compare with body.
struct ListCase {
  const char* name;
  const char* html;
  const char* caretText;  // the text run the caret goes into
  std::function<void(ViewContext*)> change;
  const char* body;  // a page that loads into the tree expected afterwards
};

TEST(EditLists, ToggleAndSetListKinds) {
  const ListCase cases[] = {
      {"bullets around a paragraph", "<h1>one</h1>two", "two", [](ViewContext* c) { EDIT_ToggleList(c, P_UNUM_LIST); },
       "<h1>one</h1><ul><li>two</li></ul>"},
      {"the same list again removes it", "<ul><li>one</li></ul>", "one",
       [](ViewContext* c) { EDIT_ToggleList(c, P_UNUM_LIST); }, "one"},
      {"another kind of list changes it", "<ul><li>one</li><li>two</li></ul>", "two",
       [](ViewContext* c) { EDIT_ToggleList(c, P_NUM_LIST); }, "<ol><li>one</li><li>two</li></ol>"},
      {"a numbered style is dropped", "<ol type=I start=3><li>one</li></ol>", "one",
       [](ViewContext* c) { EDIT_ToggleList(c, P_UNUM_LIST); }, "<ul START=3><li>one</li></ul>"},
      {"block quote as a paragraph format", "<p>one</p>", "one",
       [](ViewContext* c) { EDIT_SetParagraphFormat(c, P_BLOCKQUOTE); }, "<blockquote>one</blockquote>"},
      {"a directory from a list item", "<ul><li>one</li></ul>", "one",
       [](ViewContext* c) { EDIT_SetParagraphFormat(c, P_DIRECTORY); }, "<dir><li>one</li></dir>"},
      {"lists removed", "<ol><li>x<ul><li>one</li></ul></li></ol>", "one", [](ViewContext* c) { EDIT_RemoveLists(c); },
       "<ol><li>x</li></ol>one"},
      {"a menu from a plain paragraph", "<p>one</p>", "one", [](ViewContext* c) { EDIT_SetParagraphFormat(c, P_MENU); },
       "<menu><p>one</p></menu>"},
  };
  // Each row starts from a fresh front end and document, so the order of the rows does not matter
  // and a failure in one does not spoil the next.
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    edtest::ResetFrontEnd();
    Doc d(c.html);
    CEditTextElement* t = d.Text(c.caretText);
    ASSERT_NE(t, nullptr);
    SetCaretAt(d.doc, MakePoint(t, 1));
    c.change(&d.context);
    // The expected markup is loaded and written out too, so both sides go through the same writer
    // and the rows need not copy its spelling. In the numbered-style row this still shows that the
    // type is dropped while the start value 3 is kept.
    Doc expected(c.body);
    EXPECT_EQ(d.Body(), expected.Body());
  }
}

TEST(EditLists, InAListOfAKind) {
  edtest::ResetFrontEnd();
  Doc d("<ul><li>item</li></ul><dl><dt>term</dt></dl><blockquote>quote</blockquote><p>plain</p>");
  const struct {
    const char* text;
    int type;
    bool in;
  } cases[] = {{"item", P_UNUM_LIST, true},
               {"item", P_NUM_LIST, false},
               {"term", P_DESC_LIST, true},
               {"quote", P_BLOCKQUOTE, false},
               {"plain", P_UNUM_LIST, false}};
  // The blockquote row is the exception to note: the text stands in such an element, yet the
  // answer is false, so a block quote does not count as a list here even when asked for by its own
  // tag.
  for (const auto& c : cases) {
    SetCaretAt(d.doc, MakePoint(d.Text(c.text), 1));
    EXPECT_EQ(EDIT_IsInListOfType(&d.context, c.type), c.in) << c.text << " " << c.type;
  }
}

TEST(EditLists, PropertiesOfTheListHoldingTheSelection) {
  edtest::ResetFrontEnd();
  Doc d("<ol start=4><li>one</li><li>two</li></ol><ul><li>three</li></ul>");
  // Both ends lie in the numbered list, so there is one list to describe and its start value 4 is
  // returned.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(d.Text("one"), 0), MakePoint(d.Text("two"), 2)));
  EditListProps* p = EDIT_GetListProps(&d.context);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->listTag, P_NUM_LIST);
  EXPECT_EQ(p->start, 4);
  // Applied to every list the selection touches.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(d.Text("two"), 0), MakePoint(d.Text("three"), 2)));
  // Now the selection reaches from the numbered list into the bulleted one. No single list holds
  // it, so there are no properties to give.
  EXPECT_EQ(EDIT_GetListProps(&d.context), nullptr);
  // The record from the first call belongs to the test and is reused here. It carries the list tag
  // as well as the start value, so applying it gives both lists start 7 and also turns the
  // bulleted one into a numbered one.
  p->start = 7;
  EDIT_SetListProps(&d.context, p);
  // Released after the set call, which still reads it; properties obtained from EDIT_GetListProps
  // are the caller's to free.
  FreeListProps(p);
  EXPECT_EQ(d.Body(), "<ol START=7><li>one</li><li>two</li></ol><ol START=7><li>three</li></ol>");
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdSetListData));
}

}  // namespace
