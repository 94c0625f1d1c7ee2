/*
 * Checks how containers, lists, rules, breaks and divisions take their state from tag text and
 * write it back as HTML. The tests build small trees by hand, since a constructor hangs the new
 * element under the parent it is given, then run a load step such as FixContainers or CompleteLoad
 * where one is wanted, and compare the tag data or the written text. WriteChildren prints only
 * what lies below the root, so the root's own tag stays out of the expected strings. The
 * ValidateTagText cases need no tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "editor/edtcont.h"
#include "editor/edtleaf.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttext.h"

namespace {

void WriteElement(CEditElement* e, CPrintState* ps) {
  e->WriteStartTag(ps);
  for (CEditElement* c = e->Child(); c; c = c->Next()) WriteElement(c, ps);
  e->WriteEndTag(ps);
}

// One print state serves all the siblings, because an alignment wrapper can open at one child and
// close at a later one. The stream leaves its buffer to the caller, so the bytes are copied out
// before free().
std::string WriteChildren(CEditElement* parent) {
  CStreamOutMemory out;
  CPrintState ps;
  ps.out = &out;
  for (CEditElement* c = parent->Child(); c; c = c->Next()) WriteElement(c, &ps);
  std::string s(out.Buffer(), static_cast<size_t>(out.Length()));
  free(out.Buffer());
  return s;
}

// A null text still adds a text element, only without text; that is how the tests make an empty
// paragraph.
CEditContainerElement* Implicit(CEditElement* parent, int alignment, const char* text) {
  CEditContainerElement* c = CEditContainerElement::NewImplicit(parent, alignment);
  c->SetAlignment(alignment);
  new CEditTextElement(c, text);
  return c;
}

// Tag text is what follows the tag name, up to and including the closing >. The destructor frees
// it, so a Tag must live until the constructor that reads it has returned.
struct Tag {
  PARSE_Tag tag{};
  Tag(int type, const char* text) {
    tag.type = static_cast<PARSE_TagType>(type);
    SetTagText(&tag, text);
  }
  ~Tag() { free(tag.text); }
};

// Alignment 6 is written as center, 2 as a right-aligned div, and 1 gets no wrapper. Neighbours of
// equal alignment share one wrapper and are parted by a br; when it changes from 2 to 6, the first
// wrapper closes and a second opens.
TEST(EditContainer, ImplicitParagraphsShareTheirAlignmentWrapper) {
  CEditElement root(nullptr, P_BLOCKQUOTE);
  Implicit(&root, 6, "a");
  Implicit(&root, 6, "b");
  EXPECT_EQ(WriteChildren(&root), "\n<center>a\n<br>b</center>\n");

  CEditElement mixed(nullptr, P_BLOCKQUOTE);
  Implicit(&mixed, 2, "a");
  Implicit(&mixed, 6, "b");
  EXPECT_EQ(WriteChildren(&mixed), "\n<div align=right>a</div>\n\n<center>b</center>\n");
}

// The empty paragraph between a and b is written as the single <p> that parts them, with no br.
// With nothing after it, as below the heading, it is written as &nbsp; instead.
TEST(EditContainer, EmptyImplicitParagraphBecomesAParagraphBreak) {
  CEditElement root(nullptr, P_BLOCKQUOTE);
  Implicit(&root, 1, "a");
  Implicit(&root, 1, nullptr);
  Implicit(&root, 1, "b");
  EXPECT_EQ(WriteChildren(&root), "a\n<p>b");

  CEditElement heading(nullptr, P_BLOCKQUOTE);
  auto* h = new CEditContainerElement(&heading, P_HEADER_1 + 1, 1);
  new CEditTextElement(h, "T");
  Implicit(&heading, 1, nullptr);
  EXPECT_EQ(WriteChildren(&heading), "\n<h2>\nT</h2>\n&nbsp;");
}

// ALIGN moves out of the tag data into Alignment(), and the writer brings it back as a div around
// the paragraph. The other attributes stay and gain quotes.
TEST(EditContainer, AlignmentIsAWrapperNotAnAttribute) {
  Tag p(P_PARAGRAPH, "ALIGN=right CLASS=x>");
  CEditElement root(nullptr, P_BLOCKQUOTE);
  auto* c = new CEditContainerElement(&root, &p.tag, 2, -1);
  EXPECT_EQ(c->Alignment(), 2);
  EXPECT_STREQ(c->TagData(), "CLASS=\"x\">");
  new CEditTextElement(c, "r");
  EXPECT_EQ(WriteChildren(&root), "\n<div ALIGN=right>\n<p CLASS=\"x\">\nr</p></div>\n");
  Tag zero(P_PARAGRAPH, "ALIGN=abscenter>");
  // The argument asks for 2 but the tag says abscenter, and the result is 6: the tag's ALIGN wins
  // over the alignment passed in.
  CEditContainerElement centred(nullptr, &zero.tag, 2, -1);
  EXPECT_EQ(centred.Alignment(), 6);
}

TEST(EditContainer, BreaksSplitParagraphsIntoImplicitOnes) {
  CEditElement root(nullptr, P_BLOCKQUOTE);
  auto* p = new CEditContainerElement(&root, P_PARAGRAPH, 1);
  new CEditTextElement(p, "a");
  new CEditBreakElement(p, static_cast<const PARSE_Tag*>(nullptr));
  new CEditTextElement(p, "b");
  new CEditBreakElement(p, static_cast<const PARSE_Tag*>(nullptr));
  new CEditTextElement(p, "c");
  // The paragraph a, break, b, break, c turns into three containers of type P_ZQDT with one text
  // each. The breaks themselves are gone, which the loop proves by finding no sibling after each
  // text.
  root.FixContainers(nullptr);
  std::string texts;
  int count = 0;
  for (CEditElement* c = root.Child(); c; c = c->Next(), count++) {
    EXPECT_EQ(c->TagType(), P_ZQDT);
    ASSERT_TRUE(c->Child() && c->Child()->IsText());
    EXPECT_EQ(c->Child()->Next(), nullptr);
    texts += static_cast<CEditTextElement*>(c->Child())->GetText();
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(texts, "abc");

  // A P after a paragraph stands for a blank line: an empty one goes first.
  CEditElement two(nullptr, P_BLOCKQUOTE);
  Implicit(&two, 1, "x");
  auto* q = new CEditContainerElement(&two, P_PARAGRAPH, 1);
  new CEditTextElement(q, "y");
  two.FixContainers(nullptr);
  // Checked with ASSERT because the next line casts this sibling to a container and asks whether
  // it is empty. The paragraph q itself is kept and moves to third place.
  ASSERT_NE(two.Child()->Next(), q);
  EXPECT_TRUE(static_cast<CEditContainerElement*>(two.Child()->Next())->IsEmpty());
  EXPECT_EQ(two.Child()->Next()->Next(), q);
}

// The run of blanks and the newline after x shrink to one space. A single trailing break is
// dropped but two are both kept, and a container without children is given a text element.
TEST(EditContainer, CompleteLoadTrimsTrailingBlanksAndLoneBreaks) {
  CEditElement root(nullptr, P_BLOCKQUOTE);
  auto* p = new CEditContainerElement(&root, P_PARAGRAPH, 1);
  new CEditTextElement(p, "x  \n");
  p->CompleteLoad(nullptr);
  EXPECT_STREQ(static_cast<CEditTextElement*>(p->Child())->GetText(), "x ");

  auto* one = new CEditContainerElement(&root, P_PARAGRAPH, 1);
  new CEditTextElement(one, "a");
  new CEditBreakElement(one, static_cast<const PARSE_Tag*>(nullptr));
  one->CompleteLoad(nullptr);
  EXPECT_FALSE(one->GetLastChild()->IsBreak());

  auto* two = new CEditContainerElement(&root, P_PARAGRAPH, 1);
  new CEditTextElement(two, "a");
  new CEditBreakElement(two, static_cast<const PARSE_Tag*>(nullptr));
  new CEditBreakElement(two, static_cast<const PARSE_Tag*>(nullptr));
  two->CompleteLoad(nullptr);
  EXPECT_TRUE(two->GetLastChild()->IsBreak());
  EXPECT_TRUE(two->GetLastChild()->GetPreviousSibling()->IsBreak());

  auto* empty = new CEditContainerElement(&root, P_PARAGRAPH, 1);
  empty->CompleteLoad(nullptr);
  ASSERT_NE(empty->Child(), nullptr);
  EXPECT_TRUE(empty->Child()->IsText());
}

// The style decides the tag type as well as the attributes: style 2 turns the unnumbered list into
// a numbered one with TYPE=I, and style 9 turns the same element into a mail quote. GetData hands
// out a record that the caller releases with FreeListProps.
TEST(EditContainer, ListPropertiesRoundTrip) {
  CEditListElement list(nullptr, P_UNUM_LIST);
  EditListProps props;
  props.style = 2;
  props.start = 3;
  list.SetData(&props);
  EXPECT_EQ(list.TagType(), P_NUM_LIST);
  EXPECT_STREQ(list.TagData(), " START=3 TYPE=I>");
  EditListProps* back = list.GetData();
  EXPECT_EQ(back->style, 2);
  EXPECT_EQ(back->start, 3);
  FreeListProps(back);
  props.style = 9;
  props.start = 1;
  list.SetData(&props);
  EXPECT_EQ(list.TagType(), P_BLOCKQUOTE);
  EXPECT_TRUE(list.IsMailQuote());
  CEditListElement circle(nullptr, P_UNUM_LIST, "TYPE=Circle>");
  // TYPE is matched whatever its case, so Circle gives style 6. The numbered list below has no
  // TYPE and reads as style 1.
  EditListProps* c = circle.GetData();
  EXPECT_EQ(c->style, 6);
  FreeListProps(c);
  CEditListElement ol(nullptr, P_NUM_LIST);
  EditListProps* o = ol.GetData();
  EXPECT_EQ(o->style, 1);
  FreeListProps(o);
}

TEST(EditLeaves, RulesAndBreaksWriteBack) {
  CEditElement root(nullptr, P_BLOCKQUOTE);
  auto* p = CEditContainerElement::NewImplicit(&root, 1);
  new CEditTextElement(p, "a");
  new CEditBreakElement(p, static_cast<const PARSE_Tag*>(nullptr));
  // One break at the end of its paragraph goes out as two tags. CompleteLoad drops a single
  // trailing break, so one tag alone would be lost on the next load.
  EXPECT_EQ(WriteChildren(&root), "a<br>\n<BR>");

  CEditHorizRuleElement bare(nullptr, static_cast<const PARSE_Tag*>(nullptr));
  CStreamOutMemory out;
  CPrintState ps;
  ps.out = &out;
  bare.WriteStartTag(&ps);
  EXPECT_EQ(std::string(out.Buffer()), "\n<hr>");
  free(out.Buffer());
  EditRuleProps* props = bare.ReadRuleProps();
  // Applying the properties just read from a rule without attributes writes its default width,
  // 100%. A percentage of 150 is then held down to 100, while 50 is kept and reads back as a
  // percentage.
  bare.ApplyRuleProps(props);
  EXPECT_STREQ(bare.TagData(), "WIDTH=\"100%\" >");
  props->width = 150;
  bare.ApplyRuleProps(props);
  EXPECT_STREQ(bare.TagData(), "WIDTH=\"100%\" >");
  props->width = 50;
  bare.ApplyRuleProps(props);
  EditRuleProps* again = bare.ReadRuleProps();
  EXPECT_EQ(again->width, 50);
  EXPECT_TRUE(again->widthPercent);
  FreeRuleProps(props);
  FreeRuleProps(again);
}

// The codes, as the cases show them: 1 for text that does not start with <, 2 for a missing >, 3
// for an open quote, 4 for text that goes on after the tag or a comment left open, 5 for a blank
// after <. With attributesOnly no brackets are expected, so a > gives 4. A < inside a script body
// is no error.
TEST(EditLeaves, ValidateTagTextCodes) {
  const struct {
    const char* text;
    bool attributesOnly;
    int code;
  } cases[] = {
      {"< b>", false, 5},
      {"<a href=\"x>", false, 3},
      {"<b", false, 2},
      {"<b> x", false, 4},
      {"<script>var a = 1 < 2;</script>", false, 0},
      {"b", false, 1},
      {"<!-- note -->", false, 0},
      {"<!-- x", false, 4},
      {"WIDTH=3", true, 0},
      {"WIDTH=3>", true, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateTagText(c.text, c.attributesOnly), c.code) << c.text;
}

}  // namespace

namespace {
// A division without attributes writes only its children, so no div tags appear around the word
// inside.
TEST(EditContainer, DivisionsWriteOnlyWhatTheyKeep) {
  CEditElement root(nullptr, P_BLOCKQUOTE);
  Tag bare(P_DIVISION, ">");
  auto* plain = new CEditDivisionElement(&root, &bare.tag);
  Implicit(plain, 1, "inside");
  EXPECT_FALSE(plain->HasData());
  EXPECT_EQ(WriteChildren(&root), "inside");

  CEditElement other(nullptr, P_BLOCKQUOTE);
  Tag centred(P_DIVISION, "align=center class=box>");
  auto* div = new CEditDivisionElement(&other, &centred.tag);
  EXPECT_EQ(div->GetAlignment(), 6);
  // GetData gives the caller its own extra string, and SetData does not hold on to it: it is freed
  // before the tag data is compared. The round trip also puts ALIGN first and in capitals, and
  // ClearAlignment later removes that attribute alone.
  EditDivisionProps props = div->GetData();
  div->SetData(props);
  free(props.extra);
  EXPECT_STREQ(div->TagData(), "ALIGN=CENTER class=\"box\" >");
  Implicit(div, 1, "x");
  EXPECT_EQ(WriteChildren(&other), "\n<div ALIGN=CENTER class=\"box\">x</div>\n");
  div->ClearAlignment();
  EXPECT_STREQ(div->TagData(), "class=\"box\" >");
}
}  // namespace
