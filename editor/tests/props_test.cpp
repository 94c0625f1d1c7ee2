/*
 * Checks how the editor reads and changes character, link, font face and page properties, on
 * documents built by hand or parsed from HTML. Character properties travel in records, where a bit
 * in mask says that the matching bit in values is known for the whole caret spot or selection; the
 * caller frees the records it gets. Calls on a document act on its current caret or selection, so
 * that is placed first. Results are then read from the leaves, the HTML body, a fresh record or
 * the undo history.
 */
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtlists.h"
#include "editor/edtprops.h"
#include "editor/edtundo.h"

namespace {

using edtest::Doc;

class EditProps : public testing::Test {
 protected:
  void SetUp() override { edtest::ResetFrontEnd(); }
};

TEST_F(EditProps, ASelectionOfBoldAndPlainHasBoldMixed) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* bold = d.T(p, "bold");
  bold->AddFlags(TF_BOLD | TF_ITALIC);
  CEditTextElement* plain = d.T(p, "plain");
  plain->AddFlags(TF_ITALIC);
  d.Finish();
  d.doc->caretElement = plain;
  d.doc->caretOffset = 2;
  EditCharProps* caret = CollectCharProps(d.doc);
  EXPECT_EQ(caret->values & TF_BOLD, 0u);
  EXPECT_NE(caret->mask & TF_BOLD, 0u);
  EDIT_FreeCharProps(caret);
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(bold, 1), MakePoint(plain, 3)));
  EditCharProps* mixed = CollectCharProps(d.doc);
  // Bold differs between the two leaves, so its mask bit is off and its value says nothing; italic
  // is on both and stays known and set. At the caret inside plain, bold was known and off.
  EXPECT_EQ(mixed->mask & TF_BOLD, 0u);
  EXPECT_NE(mixed->mask & TF_ITALIC, 0u);
  EXPECT_NE(mixed->values & TF_ITALIC, 0u);
  EDIT_FreeCharProps(mixed);
}

TEST_F(EditProps, SetLinkAtACaretRelinksJustItsRun) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* a = d.T(p, "a");
  CEditTextElement* b = d.T(p, "b");
  CEditTextElement* c = d.T(p, "c");
  CEditTextElement* e = d.T(p, "e");
  CEditTextElement* other = d.T(d.P(), "other");
  d.Finish();
  EditLinkRecord* x = FindOrAddLink(d.doc->LinkTable(), "http://x/", nullptr);
  b->SetLink(x);
  c->SetLink(x);
  other->SetLink(x);
  // Gives back the reference FindOrAddLink handed out; the leaves keep the record in use, which
  // the later read of other's address relies on.
  ReleaseLink(d.doc->LinkTable(), x);
  d.doc->caretElement = b;
  d.doc->caretOffset = 1;
  // The caret is in b, yet c changes too: the run is made of neighbouring leaves with the same
  // link, and it stops at a and e, which have none.
  SetLink(d.doc, "http://y/", nullptr);
  ASSERT_NE(b->GetLink(), nullptr);
  EXPECT_STREQ(b->GetLink()->address, "http://y/");
  EXPECT_EQ(c->GetLink(), b->GetLink());
  EXPECT_EQ(a->GetLink(), nullptr);
  EXPECT_EQ(e->GetLink(), nullptr);
  // Another paragraph keeps its link.
  ASSERT_NE(other->GetLink(), nullptr);
  EXPECT_STREQ(other->GetLink()->address, "http://x/");
  EXPECT_EQ(UndoKindAt(d.doc->History(), 0), static_cast<uint32_t>(kCmdChangeAttributes));
  // An empty address takes the link off that run.
  SetLink(d.doc, "", nullptr);
  EXPECT_EQ(b->GetLink(), nullptr);
  EXPECT_EQ(c->GetLink(), nullptr);
}

TEST_F(EditProps, PageRecordsRoundTrip) {
  Doc d("<p>x</p>", Doc::Hooked{});
  EditPageProps* p = EDIT_GetPageProps(&d.context);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->title, nullptr);
  // The document's missing title is a null pointer, but the record shows it as an empty string.
  // The undo below has to bring back the null, not "".
  EXPECT_STREQ(p->title, "");
  EXPECT_EQ(p->keepImages, 1);
  free(p->title);
  p->title = strdup("New title");
  p->backgroundColor = new EditColor(1, 2, 3);
  EDIT_SetPageProps(&d.context, p);
  EDIT_FreePageProps(p);
  EXPECT_STREQ(d.Current()->title, "New title");
  EXPECT_TRUE(d.Current()->backgroundColor == EditColor(1, 2, 3));
  EXPECT_EQ(UndoKindAt(d.Current()->History(), 0), static_cast<uint32_t>(kCmdChangePageData));
  UndoLastStep(d.Current()->History());
  EXPECT_EQ(d.Current()->title, nullptr);
}

TEST_F(EditProps, RecordsApplyAtTheCaretToAProvisionalRun) {
  Doc d{Doc::Built{}};
  CEditTextElement* t = d.T(d.P(), "abcd");
  d.Finish();
  d.doc->caretElement = t;
  d.doc->caretOffset = 2;
  EditCharProps* p = EDIT_NewCharProps();
  p->mask = TF_BOLD;
  p->values = TF_BOLD;
  ApplyCharProps(d.doc, p);
  EDIT_FreeCharProps(p);
  // With no selection to change, bold goes to a new, empty text leaf that now holds the caret, and
  // "abcd" itself stays plain.
  auto* run = static_cast<CEditTextElement*>(d.doc->caretElement);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetLen(), 0);
  EXPECT_NE(run->Flags() & TF_BOLD, 0u);
  EXPECT_EQ(t->Flags() & TF_BOLD, 0u);
}

}  // namespace

namespace {

struct FaceCase {
  uint32_t mask, values;
  const char* face;  // the record's before
  // Without a text, index 0 clears the fixed-width bit and 1 sets it. With a face name the text
  // decides, as 2 yields both the Arial and the Times list.
  int index;
  const char* text;
  // A record without the face bit in its mask keeps its empty mask and just gets the value and the
  // face. One that has the bit gains TF_FIXED in the mask too, since a face and fixed width
  // replace each other: "_Times" ends with the face bit set and the fixed bit known to be off.
  uint32_t wantMask, wantValues;  // of the face and fixed-width bits
  const char* wantFace;
};

// clang-format off
const FaceCase kFaces[] = {
    {0, 0, nullptr, 2, "Arial", 0, TF_FONT_FACE, "Arial,Helvetica"},
    {TF_FONT_FACE, 0, nullptr, 2, "_Times", TF_FONT_FACE | TF_FIXED, TF_FONT_FACE, "Times New Roman,Times"},
    {TF_FONT_FACE, TF_FIXED, nullptr, 5, "Georgia", TF_FONT_FACE | TF_FIXED, TF_FONT_FACE, "Georgia"},
    // The width names stand for their indexes, whatever index comes along.
    {TF_FONT_FACE, TF_FONT_FACE, "Georgia", 4, "Fixed Width", TF_FONT_FACE | TF_FIXED, TF_FIXED, nullptr},
    {TF_FONT_FACE, TF_FONT_FACE | TF_FIXED, "Georgia", 1, "Variable Width", TF_FONT_FACE | TF_FIXED, 0, nullptr},
    {TF_FONT_FACE, TF_FONT_FACE, "Georgia", 1, nullptr, TF_FONT_FACE | TF_FIXED, TF_FIXED, nullptr},
    {TF_FONT_FACE, TF_FIXED, nullptr, 0, nullptr, TF_FONT_FACE | TF_FIXED, 0, nullptr},
    // A named face without a text changes nothing.
    {TF_FONT_FACE, TF_FONT_FACE, "Georgia", 3, nullptr, TF_FONT_FACE | TF_FIXED, TF_FONT_FACE, "Georgia"},
};
// clang-format on

TEST(EditFontFace, SetOnARecord) {
  for (const FaceCase& c : kFaces) {
    EditCharProps* p = EDIT_NewCharProps();
    p->mask = c.mask;
    p->values = c.values;
    p->fontFace = c.face ? strdup(c.face) : nullptr;
    SetFontFace(nullptr, p, c.index, c.text);
    std::string label = std::string(c.text ? c.text : "(none)") + " " + std::to_string(c.index);
    EXPECT_EQ(p->mask & (TF_FONT_FACE | TF_FIXED), c.wantMask) << label;
    EXPECT_EQ(p->values & (TF_FONT_FACE | TF_FIXED), c.wantValues) << label;
    EXPECT_STREQ(p->fontFace, c.wantFace) << label;
    EDIT_FreeCharProps(p);
  }
}

TEST_F(EditProps, FontFaceOverASelection) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* text = d.T(p, "abcdef");
  text->AddFlags(TF_FIXED);
  d.Finish();
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(text, 0), MakePoint(text, 6)));
  // Without a record the change goes to the context's selection. "Helvetica" is widened to
  // "Arial,Helvetica", and the fixed-width flag set above comes off, as the record read next
  // shows.
  SetFontFace(&d.context, nullptr, 2, "Helvetica");
  EXPECT_NE(d.Body().find("<font face=\"Arial,Helvetica\">abcdef</font>"), std::string::npos) << d.Body();
  EditCharProps* now = EDIT_GetCharProps(&d.context);
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now->fontFace, "Arial,Helvetica");
  EXPECT_EQ(now->values & TF_FIXED, 0u);
  EDIT_FreeCharProps(now);
  SetFontFace(&d.context, nullptr, 1, "Fixed Width");
  EXPECT_NE(d.Body().find("<tt>abcdef</tt>"), std::string::npos) << d.Body();
  SetFontFace(nullptr, nullptr, 0, "Arial");  // no record, no context: nothing
}

}  // namespace

namespace {

TEST_F(EditProps, FaceKindsAndNamesAtTheCaret) {
  Doc d("<p><font face=\"Arial,Helvetica\">a</font><tt>b</tt>c<font face=Georgia>d</font></p>");
  const struct {
    const char* text;
    int kind;
    const char* name;
  } cases[] = {{"a", 2, "Helvetica"}, {"b", 1, "Fixed Width"}, {"c", 0, "Variable Width"}, {"d", 2, "Georgia"}};
  for (const auto& c : cases) {
    // Offset 1 is the end of each one-letter run, and the face found there is that of the letter
    // before the caret.
    SetCaretAt(d.doc, MakePoint(d.Text(c.text), 1));
    EXPECT_EQ(EDIT_GetFontFaceKind(&d.context), c.kind) << c.text;
    EXPECT_STREQ(EDIT_GetFontFaceName(&d.context), c.name) << c.text;
  }
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(d.Text("a"), 0), MakePoint(d.Text("c"), 1)));
  // The selection spans a named face, fixed width and variable width, so no single kind fits: the
  // kind is -1 and the name null.
  EXPECT_EQ(EDIT_GetFontFaceKind(&d.context), -1);
  EXPECT_EQ(EDIT_GetFontFaceName(&d.context), nullptr);
}

TEST_F(EditProps, ASelectedImageBecomesTheBackground) {
  Doc d("<p>x <img src=\"tile.gif\"> y</p>");
  // No image is selected yet, so there is none to take and the call answers 0.
  EXPECT_EQ(EDIT_UseImageAsBackground(&d.context), 0);
  CEditLeafElement* image = nullptr;
  for (CEditLeafElement* l : d.Leaves())
    if (l->IsImage()) image = l;
  ASSERT_NE(image, nullptr);
  SetDocumentSelection(d.doc, MakeSelection(MakePoint(image, 0), MakePoint(image, 1)));
  EDIT_UseImageAsBackground(&d.context);
  EXPECT_STREQ(d.Current()->backgroundImage, "tile.gif");
  EXPECT_NE(d.Body().find("x"), std::string::npos);
  EDIT_Undo(&d.context);
  EXPECT_EQ(d.Current()->backgroundImage, nullptr);
}

}  // namespace

namespace {

TEST_F(EditProps, WhetherTheSelectionHasALink) {
  Doc d("<p>plain <a href=\"x.html\">linked</a> <a href=\"y.html\"><img src=a.gif></a><img src=b.gif></p>");
  CEditTextElement* plain = d.Text("plain ");
  CEditTextElement* linked = d.Text("linked");
  std::vector<CEditLeafElement*> images;
  for (CEditLeafElement* l : d.Leaves())
    if (l->IsImage()) images.push_back(l);
  ASSERT_EQ(images.size(), 2u);
  SetCaretAt(d.doc, MakePoint(linked, 2));
  EXPECT_FALSE(EDIT_SelectionHasLink(&d.context));  // a caret is no selection
  const struct {
    // The first case stops at 5, short of the link. The second starts in plain text and ends
    // inside the link, so reaching partway into one is enough. Of the two images, the first sits
    // in a link and the second does not.
    TreeSelection s;
    bool has;
  } cases[] = {{MakeSelection(MakePoint(plain, 0), MakePoint(plain, 5)), false},
               {MakeSelection(MakePoint(plain, 2), MakePoint(linked, 3)), true},
               {MakeSelection(MakePoint(images[0], 0), MakePoint(images[0], 1)), true},
               {MakeSelection(MakePoint(images[1], 0), MakePoint(images[1], 1)), false}};
  for (const auto& c : cases) {
    SetDocumentSelection(d.doc, c.s);
    EXPECT_EQ(EDIT_SelectionHasLink(&d.context), c.has) << c.s.start.offset;
  }
}

}  // namespace
