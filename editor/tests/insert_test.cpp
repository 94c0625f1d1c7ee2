// Text inserted in one step and through insertion streams; an HTML stream
// is spliced in at the caret and the document read again.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <string>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtinsert.h"
#include "editor/edtundo.h"

namespace {

using edtest::Doc;

class EditInsert : public testing::Test {
 protected:
  void SetUp() override { edtest::ResetFrontEnd(); }
  void TearDown() override { edtest::ResetFrontEnd(); }
};

struct TextCase {
  const char* name;
  const char* page;
  const char* caretText;
  int32_t caretOffset;
  const char* inserted;
  const char* expected;  // a page that loads into the same tree
};

TEST_F(EditInsert, PlainTextBreaksLinesAndExpandsTabsAsItsParagraphWants) {
  const TextCase cases[] = {
      {"line ends split paragraphs", "<p>[]</p>", "[]", 1, "a\r\nb", "<p>[a</p>b]"},
      {"a lone CR or LF too", "<p>[]</p>", "[]", 1, "a\rb\nc", "<p>[a</p>b<br>c]"},
      {"preformatted text takes breaks", "<pre>[]</pre>", "[]", 1, "a\r\nb", "<pre>[a\nb]</pre>"},
      {"tabs to the next stop in preformatted text", "<pre>[]</pre>", "[]", 1, "x\ty", "<pre>[x       y]</pre>"},
      {"one blank elsewhere", "<p>[]</p>", "[]", 1, "x\ty", "<p>[x y]</p>"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(c.page);
    SetCaretAt(d.doc, MakePoint(d.Text(c.caretText), c.caretOffset));
    EXPECT_EQ(EDIT_InsertPlainText(&d.context, c.inserted), 0);
    Doc expected(c.expected);
    EXPECT_EQ(d.Body(), expected.Body());
    EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdPasteText));
  }
}

TEST_F(EditInsert, AnHtmlStreamIsSplicedInAtTheCaret) {
  Doc d("<p>one two</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("one two"), 4));
  ASSERT_EQ(EDIT_OpenInsertStream(&d.context, true), 0);
  for (const char* piece : {"<b>", "bold", "</b> and "}) EXPECT_EQ(EDIT_WriteInsertStream(&d.context, piece), 0);
  // Nothing shows before the stream closes.
  EXPECT_EQ(d.Body().find("bold"), std::string::npos);
  EXPECT_EQ(EDIT_CloseInsertStream(&d.context), 0);
  // The document was read again from its own HTML: a new one of the context.
  CEditDocument* now = d.Current();
  ASSERT_NE(now, nullptr);
  EXPECT_NE(d.Body().find("one <b>bold</b> and two"), std::string::npos) << d.Body();
  EXPECT_EQ(d.Body().find("zq-editor"), std::string::npos) << d.Body();
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdPasteText));
  // The caret follows what was inserted.
  ASSERT_NE(now->caretElement, nullptr);
  ASSERT_TRUE(now->caretElement->IsText());
  std::string around = static_cast<CEditTextElement*>(now->caretElement)->GetText();
  EXPECT_TRUE(around == " and " || around == "two") << around;
  // One undo takes the whole insertion back.
  EDIT_Undo(&d.context);
  EXPECT_EQ(d.Body().find("bold"), std::string::npos) << d.Body();
}

TEST_F(EditInsert, WritingToAClosedStreamInsertsTextAtOnce) {
  Doc d("<p>ab</p>");
  SetCaretAt(d.doc, MakePoint(d.Text("ab"), 1));
  EXPECT_EQ(EDIT_WriteInsertStream(&d.context, "XY"), 0);
  EXPECT_NE(d.Body().find("aXYb"), std::string::npos) << d.Body();
  // The stream it opened is closed again: the next write opens its own.
  EXPECT_EQ(EDIT_WriteInsertStream(&d.context, "Z"), 0);
  EXPECT_NE(d.Body().find("aXYZb"), std::string::npos) << d.Body();
  ViewContext none{};
  EXPECT_EQ(EDIT_WriteInsertStream(&none, "x"), EDIT_RESULT_REFUSED);
  EXPECT_EQ(EDIT_InsertPlainText(&none, "x"), EDIT_RESULT_REFUSED);
}

}  // namespace
