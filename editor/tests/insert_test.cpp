// Text inserted in one step and through insertion streams; an HTML stream
// is spliced in at the caret and the document read again.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtinsert.h"
#include "editor/edtundo.h"

namespace {

using edtest::Doc;

// The reset after each test drops timers still pending, whose closures could belong to documents
// that are already destroyed; the one before it gives a known view and an empty caret log.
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

// The caret stands between the two brackets, so the text on either side of the insertion stays
// recognisable. In the case with a lone CR and a lone LF, the CR ends the paragraph; the LF then
// falls in text that has no P of its own and becomes a BR.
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
    // Both trees are written out by the same code, so the expected page need not be spelled the
    // way the editor writes it.
    EXPECT_EQ(d.Body(), expected.Body());
    EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdPasteText));
  }
}

TEST_F(EditInsert, AnHtmlStreamIsSplicedInAtTheCaret) {
  Doc d("<p>one two</p>");
  // Offset 4 lies behind the blank, directly before "two".
  SetCaretAt(d.doc, MakePoint(d.Text("one two"), 4));
  ASSERT_EQ(EDIT_OpenInsertStream(&d.context, true), 0);
  // The bold tag opens in one piece and closes in another, so the pieces make sense only once they
  // are joined.
  for (const char* piece : {"<b>", "bold", "</b> and "}) EXPECT_EQ(EDIT_WriteInsertStream(&d.context, piece), 0);
  // Nothing shows before the stream closes.
  EXPECT_EQ(d.Body().find("bold"), std::string::npos);
  EXPECT_EQ(EDIT_CloseInsertStream(&d.context), 0);
  // The document was read again from its own HTML: a new one of the context.
  CEditDocument* now = d.Current();
  // From here on the test goes through Current, since d.doc was taken before the document was read
  // again.
  ASSERT_NE(now, nullptr);
  EXPECT_NE(d.Body().find("one <b>bold</b> and two"), std::string::npos) << d.Body();
  // No zq-editor text may be left in the body once the splice is done.
  EXPECT_EQ(d.Body().find("zq-editor"), std::string::npos) << d.Body();
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdPasteText));
  // The caret follows what was inserted.
  ASSERT_NE(now->caretElement, nullptr);
  ASSERT_TRUE(now->caretElement->IsText());
  std::string around = static_cast<CEditTextElement*>(now->caretElement)->GetText();
  // The end of the inserted text and the start of "two" are the same place on the page, so the
  // caret may be in either element.
  EXPECT_TRUE(around == " and " || around == "two") << around;
  // One undo takes the whole insertion back.
  EDIT_Undo(&d.context);
  EXPECT_EQ(d.Body().find("bold"), std::string::npos) << d.Body();
}

// The first write turns ab into aXYb and leaves the caret behind the Y, which is why Z lands there
// without the caret being set again. A context with no document refuses both kinds of insertion.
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

namespace {

// The alert callback is a plain function pointer and cannot capture a list of the test's own, so
// the alerts are kept in this shared one.
std::vector<std::string>& Alerts() {
  static std::vector<std::string> alerts;
  return alerts;
}

// The document's context shows alerts into Alerts().
void RecordAlerts(Doc& d) {
  // The context stores only a pointer to the table, so the table is static and outlives each Doc.
  // It starts as a copy of the harness's table, which leaves the other callbacks as they were.
  static ViewContextOps ops = [] {
    ViewContextOps o = *edtest::TestOps();
    o.showAlert = [](ViewContext*, const char* text) { Alerts().push_back(text ? text : ""); };
    return o;
  }();
  d.context.ops = &ops;
  Alerts().clear();
}

// Owns the buffers a copy or cut hands out. It takes one successful copy, since a second would
// overwrite the pointers without freeing them; after a refused one they are still null, which free
// accepts.
struct Clip {
  char* text = nullptr;
  char* data = nullptr;
  int32_t textLength = 0, dataLength = 0;
  ~Clip() {
    free(text);
    free(data);
  }
};

TEST_F(EditInsert, CopiedTextPastedInsideAParagraphJoinsIt) {
  Doc from("<p>one two three</p>");
  CEditTextElement* t = from.Text("one two three");
  Clip clip;
  // A caret alone is not a selection, so the first copy reports that and the same Clip can be used
  // again below.
  SetCaretAt(from.doc, MakePoint(t, 2));
  EXPECT_EQ(EDIT_CopySelection(&from.context, &clip.text, &clip.textLength, &clip.data, &clip.dataLength),
            EDIT_RESULT_NO_SELECTION);
  // The end offset is exclusive: from 4 up to 11 in "one two three" is "two thr", 11 - 4 = 7
  // characters.
  SetDocumentSelection(from.doc, MakeSelection(MakePoint(t, 4), MakePoint(t, 11)));
  ASSERT_EQ(EDIT_CopySelection(&from.context, &clip.text, &clip.textLength, &clip.data, &clip.dataLength), 0);
  EXPECT_STREQ(clip.text, "two thr");
  EXPECT_EQ(clip.textLength, 7);
  ASSERT_GE(clip.dataLength, 20);
  uint32_t magic;
  // The data is a byte buffer, so its first four bytes are copied into an integer rather than read
  // through a cast pointer.
  memcpy(&magic, clip.data, 4);
  EXPECT_EQ(magic, kClipboardMagic);

  Doc to("<p>AB</p>");
  SetCaretAt(to.doc, MakePoint(to.Text("AB"), 1));
  EXPECT_EQ(EDIT_PasteClipboardData(&to.context, clip.data, clip.dataLength), 0);
  // The copied piece is part of one paragraph, so it brings no paragraph break along: A and B stay
  // in the same paragraph around it.
  Doc expected("<p>Atwo thrB</p>");
  EXPECT_EQ(to.Body(), expected.Body());
  EXPECT_EQ(EDIT_GetUndoKind(&to.context, 0), static_cast<uint32_t>(kCmdPasteHTML));
}

TEST_F(EditInsert, WholeParagraphsPastedAtAParagraphStartComeBeforeIt) {
  Doc from("<h2>x</h2><p>y</p><p>z</p>");
  Clip clip;
  // The selection ends at offset 0 of z, so it takes in the end of the second paragraph but
  // nothing of the third. That makes x and y whole paragraphs, which are inserted as such instead
  // of being merged into the target.
  SetDocumentSelection(from.doc, MakeSelection(MakePoint(from.Text("x"), 0), MakePoint(from.Text("z"), 0)));
  ASSERT_EQ(EDIT_CopySelection(&from.context, &clip.text, &clip.textLength, &clip.data, &clip.dataLength), 0);
  Doc to("<p>target</p>");
  SetCaretAt(to.doc, MakePoint(to.Text("target"), 0));
  EXPECT_EQ(EDIT_PasteClipboardData(&to.context, clip.data, clip.dataLength), 0);
  Doc expected("<h2>x</h2><p>y</p><p>target</p>");
  EXPECT_EQ(to.Body(), expected.Body());
  ASSERT_NE(to.Current()->caretElement, nullptr);
  // The caret stays with the text it stood before, not with the pasted paragraphs.
  EXPECT_EQ(to.Current()->caretElement, to.Text("target"));
  EXPECT_EQ(to.Current()->caretOffset, 0);
}

// Copying placed every element of the paragraph against the selection's ends
// by walking the sibling list: 100,000 images took a minute, their middle
// half 13 s. The order is still right for a run in the middle of the list.
TEST_F(EditInsert, CopyingAParagraphOfManyImagesIsLinearAndInOrder) {
  std::string page = "<p>";
  // Each image is named by its index, so the order can be read from the addresses after a paste.
  for (int i = 0; i < 100000; ++i) page += "<img src=\"" + std::to_string(i) + ".gif\">";
  Doc from(page + "</p>");
  // These pointers stay valid for all three copies because the source page is only read; each
  // paste goes into a fresh document.
  std::vector<CEditLeafElement*> leaves = from.Leaves();
  ASSERT_EQ(leaves.size(), 100000u);
  // The selection (all when the ends are null) copied in bounded time and
  // pasted into a page of its own: that page, or its count of images.
  auto copied = [&](CEditLeafElement* first, CEditLeafElement* last) {
    // Offset 0 of the last leaf leaves that leaf out: 25000 to 75000 selects 50,000 images, and
    // 50000 to 50003 selects the three numbered 50000, 50001 and 50002.
    if (first) SetDocumentSelection(from.doc, MakeSelection(MakePoint(first, 0), MakePoint(last, 0)));
    else EDIT_SelectAll(&from.context);
    Clip clip;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EDIT_CopySelection(&from.context, &clip.text, &clip.textLength, &clip.data, &clip.dataLength), 0);
    // The limit is loose enough for a slow machine, yet work that grows with the square of the
    // count overruns it.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    Doc to("<p>x</p>");
    SetCaretAt(to.doc, MakePoint(to.Text("x"), 1));
    EXPECT_EQ(EDIT_PasteClipboardData(&to.context, clip.data, clip.dataLength), 0);
    size_t count = 0;
    // The page's own "x" is a leaf too, so only image leaves are counted.
    for (CEditLeafElement* l : to.Leaves()) count += l->ElementKind() == eImageElementKind;
    // A short run comes back as the whole page, which shows the order; a long one comes back as
    // its count.
    return count <= 3 ? to.Body() : std::to_string(count);
  };
  EXPECT_EQ(copied(nullptr, nullptr), "100000");
  EXPECT_EQ(copied(leaves[25000], leaves[75000]), "50000");
  Doc expected("<p>x<img src=\"50000.gif\"><img src=\"50001.gif\"><img src=\"50002.gif\"></p>");
  EXPECT_EQ(copied(leaves[50000], leaves[50003]), expected.Body());
}

TEST_F(EditInsert, ForeignClipboardDataIsRefusedWithItsReason) {
  Doc from("<p>abc</p>");
  Clip clip;
  SetDocumentSelection(from.doc, MakeSelection(MakePoint(from.Text("abc"), 0), MakePoint(from.Text("abc"), 2)));
  // The text outputs are null because only the data is wanted here.
  ASSERT_EQ(EDIT_CopySelection(&from.context, nullptr, nullptr, &clip.data, &clip.dataLength), 0);
  Doc to("<p>keep</p>");
  RecordAlerts(to);
  SetCaretAt(to.doc, MakePoint(to.Text("keep"), 1));
  std::string before = to.Body();
  std::string data(clip.data, static_cast<size_t>(clip.dataLength));
  std::string otherVersion = data, otherCharset = data;
  // The version follows the four magic bytes, so byte 4 changes it and byte 8 changes the
  // character set. The magic itself stays intact, and each paste is refused for its own reason,
  // with one alert and an unchanged page.
  otherVersion[4] ^= 1;
  otherCharset[8] ^= 0x7;
  EXPECT_EQ(EDIT_PasteClipboardData(&to.context, otherVersion.data(), static_cast<int32_t>(otherVersion.size())),
            EDIT_RESULT_ALERTED);
  EXPECT_EQ(EDIT_PasteClipboardData(&to.context, otherCharset.data(), static_cast<int32_t>(otherCharset.size())),
            EDIT_RESULT_ALERTED);
  ASSERT_EQ(Alerts().size(), 2u);
  EXPECT_NE(Alerts()[0].find("different\nversions"), std::string::npos) << Alerts()[0];
  EXPECT_NE(Alerts()[1].find("character set"), std::string::npos) << Alerts()[1];
  EXPECT_EQ(to.Body(), before);
  // Cut data that ends early reads what is there and no more.
  EXPECT_EQ(EDIT_PasteClipboardData(&to.context, clip.data, clip.dataLength / 2), 0);
}

TEST_F(EditInsert, CutTakesTheSelectionAwayAsOneStep) {
  Doc d("<p>one two</p>");
  CEditTextElement* t = d.Text("one two");
  // From 3 up to 7 is " two" with its leading blank, so "one" is left without a trailing one.
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(t, 3), MakePoint(t, 7)));
  Clip clip;
  ASSERT_EQ(EDIT_CutSelection(&d.context, &clip.text, &clip.textLength, &clip.data, &clip.dataLength), 0);
  EXPECT_STREQ(clip.text, " two");
  EXPECT_EQ(d.Body(), Doc("<p>one</p>").Body());
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdCut));
  // Copying and deleting form a single step, so one undo brings the text back.
  EDIT_Undo(&d.context);
  EXPECT_EQ(d.Body(), Doc("<p>one two</p>").Body());
}

}  // namespace

namespace {

TEST_F(EditInsert, LinksPasteAsNamedRunsBetweenPlainBlanks) {
  Doc d("<p><b>ab</b></p>");
  SetCaretAt(d.doc, MakePoint(d.Text("ab"), 1));
  const char* addresses[] = {"http://x/", "http://y/"};
  // White space in a title is trimmed at both ends and each run inside becomes one blank, giving
  // "two words". Without a title the address serves as the link's text.
  const char* titles[] = {"  two \t  words ", nullptr};
  EXPECT_EQ(EDIT_PasteLinks(&d.context, addresses, titles, 2), 0);
  std::string body = d.Body();
  // The bold text is split at the caret, and one plain blank goes before the first link and one
  // after the last, with none between the two.
  EXPECT_NE(body.find("<b>a</b> <a href=\"http://x/\">two words</a><a href=\"http://y/\">http://y/</a> <b>b</b>"),
            std::string::npos)
      << body;
  EXPECT_EQ(EDIT_GetUndoKind(&d.context, 0), static_cast<uint32_t>(kCmdPasteHREF));
  // What is typed next is neither bold nor linked.
  EDIT_KeyDown(&d.context, 'z');
  CEditTextElement* typed = d.Text(" z");
  ASSERT_NE(typed, nullptr) << d.Body();
  EXPECT_EQ(typed->GetLink(), nullptr);
  EXPECT_EQ(typed->Flags() & TF_BOLD, 0u);
}

}  // namespace
