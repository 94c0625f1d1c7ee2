/*
 * Drives text runs through formatting, editing, streaming and HTML output. Most tests hang runs
 * under a paragraph on the stack, change them through their setters, then compare the written HTML
 * or the run's own text and length. Output is gathered in a memory stream whose buffer the test
 * frees. The entity table used by the text writer is shared by the whole program, so the test that
 * switches it also switches it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtstream.h"
#include "editor/edttext.h"
#include "editor/edtwrite.h"

namespace {

// Writes each run of the paragraph as the HTML writer does.
std::string WriteRuns(CEditElement* paragraph) {
  // One print state serves all the runs, since a tag opened by one run may be closed by a later
  // one. The formats stack must be empty after the last run, or a tag was left open.
  CStreamOutMemory out;
  CPrintState ps;
  ps.out = &out;
  for (CEditElement* e = paragraph->Child(); e; e = e->Next()) e->WriteStartTag(&ps);
  EXPECT_TRUE(ps.formats.empty());
  std::string s(out.Buffer(), static_cast<size_t>(out.Length()));
  free(out.Buffer());
  return s;
}

TEST(EditText, FormatTagsNestLongestFirstAndCloseAtTheEnd) {
  CEditContainerElement p(nullptr, P_PARAGRAPH);
  (new CEditTextElement(&p, "a"))->SetFlags(TF_BOLD);
  (new CEditTextElement(&p, "b"))->SetFlags(TF_BOLD | TF_ITALIC);
  new CEditTextElement(&p, "c");
  // Bold covers a and b, italic only b, so bold is opened first and outlives italic. Opening in
  // the other order would force bold to close and open again.
  EXPECT_EQ(WriteRuns(&p), "<b>a<i>b</i></b>c");

  CEditContainerElement q(nullptr, P_PARAGRAPH);
  auto* x = new CEditTextElement(&q, "x");
  x->SetColor(EditColor(255, 0, 0));
  x->SetFontFace("Times");
  auto* y = new CEditTextElement(&q, "y");
  y->SetColor(EditColor(255, 0, 0));
  // The leading underscore is not part of the face name: both the getter and the HTML give plain
  // Courier.
  y->SetFontFace("_Courier");
  EXPECT_STREQ(y->GetFontFace(), "Courier");
  // The colour is the same on both runs and is written once around them, while the face changes
  // between them and is closed and opened inside.
  EXPECT_EQ(WriteRuns(&q),
            "<font color=\"#FF0000\"><font face=\"Times\">x</font><font face=\"Courier\">y</font></font>");
}

TEST(EditText, BlanksShowAsNonBreakingSpacesAndTrimAtTheEnd) {
  CEditContainerElement p(nullptr, P_PARAGRAPH);
  auto* blanks = new CEditTextElement(&p, "   ");
  // Each of the three blanks is shown as a non-breaking space, but the HTML holds a single &nbsp;
  // for the whole run.
  EXPECT_EQ(std::string(blanks->GetDisplayText()), "\xa0\xa0\xa0");
  EXPECT_EQ(WriteRuns(&p), "&nbsp;");

  CEditContainerElement q(nullptr, P_PARAGRAPH);
  auto* run = new CEditTextElement(&q, "a  b ");
  // Of two blanks in a row the first becomes non-breaking and the second stays plain. The blank at
  // the end is shown as non-breaking but left out of the HTML.
  EXPECT_EQ(std::string(run->GetDisplayText()), "a\xa0 b\xa0");
  EXPECT_EQ(WriteRuns(&q), "a&nbsp; b");
}

TEST(EditText, SizeBitsFollowTheParagraphDefault) {
  CEditContainerElement h1(nullptr, P_HEADER_1);
  auto* run = new CEditTextElement(&h1, "t");
  // A size equal to the paragraph's default sets no bit, so no font tag is written for it.
  run->SetFontSize(6);  // H1's own size
  EXPECT_FALSE(run->Flags() & TF_FONT_SIZE);
  EXPECT_EQ(WriteRuns(&h1), "t");
  run->SetFontSize(2);
  EXPECT_TRUE(run->Flags() & TF_FONT_SIZE);
  // Point size and font size exclude each other: setting one clears the other's bit. With no size
  // of its own the run reports the heading's 6 again.
  run->SetPointSize(14);
  EXPECT_FALSE(run->Flags() & TF_FONT_SIZE);
  EXPECT_EQ(run->GetFontSize(), 6);
  // Sizes are capped at 7. The HTML gives the size relative to the base size 3, so 7 is written as
  // +4.
  run->SetFontSize(9);
  EXPECT_EQ(run->GetFontSize(), 7);
  EXPECT_FALSE(run->Flags() & TF_FONT_POINT_SIZE);
  EXPECT_EQ(run->GetPointSize(), 0);
  EXPECT_EQ(WriteRuns(&h1), "<font size=+4>t</font>");
  // Layout-only bits never reach the HTML.
  run->SetFlags(TF_SPELL | TF_INLINEINPUT);
  // SetFlags replaces the whole set, so the size bit went too and no font tag is left.
  EXPECT_EQ(WriteRuns(&h1), "t");
}

// The run's length, which it keeps, against its text.
void ExpectLength(CEditTextElement* run) {
  // An empty run has a null text and not an empty string, so the length is compared with 0 in that
  // case.
  const char* text = run->GetText();
  EXPECT_EQ(run->GetLen(), text ? static_cast<int32_t>(strlen(text)) : 0) << (text ? text : "(none)");
}

TEST(EditText, EditingTheCharacters) {
  CEditContainerElement p(nullptr, P_PARAGRAPH);
  auto* run = new CEditTextElement(&p, "hello");
  // The return value is the number of characters inserted, 6 for " world" and 0 for an empty
  // string.
  EXPECT_EQ(run->InsertTypedText(5, " world"), 6);
  EXPECT_STREQ(run->GetText(), "hello world");
  EXPECT_EQ(run->InsertTypedText(0, ""), 0);
  run->RemoveCharAt(nullptr, 0);
  EXPECT_STREQ(run->GetText(), "ello world");
  // A position past the end is ignored; the cut below still finds "ello world".
  run->RemoveCharAt(nullptr, 99);
  // The cut splits the run: the first 4 characters stay, and the rest moves to a new run that is
  // linked in as the next sibling and returned.
  CEditElement* tail = run->CutLeaf(4);
  ASSERT_NE(tail, run);
  EXPECT_STREQ(run->GetText(), "ello");
  EXPECT_STREQ(static_cast<CEditTextElement*>(tail)->GetText(), " world");
  EXPECT_EQ(run->Next(), tail);
  // At the end: the next leaf of the paragraph.
  EXPECT_EQ(run->CutLeaf(4), tail);
  // Offset 6 is the end of " world" and no leaf follows, so a new run with no text is made for the
  // caller to type into.
  CEditElement* fresh = tail->CutLeaf(6);
  ASSERT_TRUE(fresh->IsText());
  EXPECT_EQ(static_cast<CEditTextElement*>(fresh)->GetText(), nullptr);
  // A negative offset cuts nothing and gives the run itself back.
  EXPECT_EQ(run->CutLeaf(-1), run);
  ExpectLength(run);
  ExpectLength(static_cast<CEditTextElement*>(tail));
  ExpectLength(static_cast<CEditTextElement*>(fresh));
}

// Every change of a run's characters keeps its length right, down to an
// empty run and back.
TEST(EditText, TheLengthFollowsEveryChange) {
  CEditContainerElement p(nullptr, P_PARAGRAPH);
  auto* run = new CEditTextElement(&p, "ab");
  ExpectLength(run);
  // The steps run in order on one run, each starting from what the last one left: 2 characters
  // grow to 102, then 103, back to 102, and are replaced by hello. A step with a null text has
  // just its length checked.
  const struct {
    const char* what;
    void (*change)(CEditTextElement*);
    const char* text;
  } kSteps[] = {
      {"grow past the room", [](CEditTextElement* r) { r->InsertTypedText(1, std::string(100, 'x').c_str()); },
       nullptr},
      {"insert one", [](CEditTextElement* r) { r->InsertTypedChar(0, 'c'); }, nullptr},
      {"remove one", [](CEditTextElement* r) { r->RemoveCharAt(nullptr, 0); }, nullptr},
      {"set", [](CEditTextElement* r) { r->SetText("hello"); }, "hello"},
      {"cut", [](CEditTextElement* r) { r->CutLeaf(2); }, "he"},
      {"remove all",
       [](CEditTextElement* r) {
         // The last character goes first. After removing index 0 of "he", index 1 would lie past
         // the end and be ignored.
         r->RemoveCharAt(nullptr, 1);
         r->RemoveCharAt(nullptr, 0);
       },
       nullptr},
      {"type into the empty run", [](CEditTextElement* r) { r->InsertTypedText(0, "new"); }, "new"},
      {"set nothing", [](CEditTextElement* r) { r->SetText(""); }, nullptr},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.change(run);
    ExpectLength(run);
    if (step.text) {
      EXPECT_STREQ(run->GetText(), step.text);
    }
  }
  EXPECT_EQ(run->GetText(), nullptr);
}

TEST(EditText, RunsTravelThroughTheElementStreamWithTheirLinks) {
  CEditDocument* doc = CEditDocument::Create(nullptr, false);
  CEditContainerElement p(nullptr, P_PARAGRAPH);
  auto* run = new CEditTextElement(&p, "link");
  // The record lives in the document's table, so the run read back below can be given the same one
  // by address and attributes.
  run->SetLink(FindOrAddLink(doc->LinkTable(), "http://x/", "TARGET=\"w\""));
  run->SetFontFace("Arial");
  run->SetFontWeight(700);
  run->SetColor(EditColor(1, 2, 3));
  run->AddFlags(TF_BOLD);
  CStreamOutMemory out;
  p.WriteRecord(&out);
  run->WriteRecord(&out);
  // WriteRecord writes one element without its children or an end mark, so the ends are added by
  // hand: one 0 for the run and one for the paragraph. The empty paragraph further down needs just
  // one.
  out.WriteInt32(0);
  out.WriteInt32(0);
  CStreamInMemory in(out.Buffer(), out.Length());
  CEditElement* back = CEditElement::ReadElement(&in, doc);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->Child() && back->Child()->IsText());
  auto* r = static_cast<CEditTextElement*>(back->Child());
  EXPECT_STREQ(r->GetText(), "link");
  EXPECT_EQ(r->Flags(), run->Flags());
  EXPECT_STREQ(r->GetFontFace(), "Arial");
  EXPECT_EQ(r->GetFontWeight(), 700);
  EXPECT_EQ(r->GetColor().Packed(), 0x010203);
  EXPECT_EQ(r->GetLink(), run->GetLink());  // one shared record
  // Two runs hold the record, and the count is one higher because the lookup above took a
  // reference that is not given back here.
  EXPECT_EQ(r->GetLink()->refCount, 3);
  delete back;
  free(out.Buffer());

  // An empty container read back gets a run for the caret.
  CStreamOutMemory empty;
  CEditContainerElement lone(nullptr, P_PARAGRAPH);
  lone.WriteRecord(&empty);
  empty.WriteInt32(0);
  CStreamInMemory in2(empty.Buffer(), empty.Length());
  CEditElement* c = CEditElement::ReadElement(&in2, doc);
  ASSERT_TRUE(c && c->Child() && c->Child()->IsText());
  delete c;
  free(empty.Buffer());
  // The paragraph on the stack outlives the document, so its run must let go of the link while the
  // table still exists.
  run->SetLink(nullptr);
  delete doc;
}

TEST(EditText, SelectionStreamsOnlyTheSelectedCharacters) {
  CEditElement root(nullptr, P_BLOCKQUOTE);
  auto* p = new CEditContainerElement(&root, P_PARAGRAPH);
  auto* run = new CEditTextElement(p, "abcdef");
  CEditSelection sel;
  // The end offset is exclusive: 1 to 4 of "abcdef" selects "bcd".
  sel.start = {run, 1, false};
  sel.end = {run, 4, false};
  CStreamOutMemory out;
  root.WriteSelectedRecords(&out, sel);
  CStreamInMemory in(out.Buffer(), out.Length());
  CEditElement* back = CEditElement::ReadElement(&in, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsContainer());  // the enclosing blockquote is not written
  ASSERT_TRUE(back->Child() && back->Child()->IsText());
  EXPECT_STREQ(static_cast<CEditTextElement*>(back->Child())->GetText(), "bcd");
  // The selection's records end with their own mark, so a second read gives null instead of
  // running past the data.
  EXPECT_EQ(CEditElement::ReadElement(&in, nullptr), nullptr);
  delete back;
  free(out.Buffer());
}

TEST(EditText, ReduceKeepsTheParagraphsOnlyRun) {
  CEditContainerElement p(nullptr, P_PARAGRAPH);
  auto* only = new CEditTextElement(&p);
  // Reduce tells whether an element may be dropped. An empty run must stay while it is the
  // paragraph's only child, and becomes removable once a sibling exists.
  EXPECT_FALSE(only->Reduce());
  new CEditTextElement(&p, "x");
  EXPECT_TRUE(only->Reduce());
}

// Column is where the output line is taken to stand before the text, so a test can start near or
// past the breaking point.
std::string Written(const char* text, bool mayBreak, int32_t column = 0) {
  CStreamOutMemory out;
  CPrintState ps;
  ps.out = &out;
  ps.textLength = column;
  WriteText(&ps, text, mayBreak);
  std::string s(out.Buffer(), static_cast<size_t>(out.Length()));
  free(out.Buffer());
  return s;
}

TEST(EditText, TextWriterEscapesAndBreaksAfterColumn69) {
  // With false, accented letters pass through as raw bytes and the non-breaking space is still
  // written as an entity. With true, the letters become entities as well.
  BuildEntityTable(false);
  EXPECT_EQ(Written("a & b < c > d \"e\"", true), "a &amp; b &lt; c > d \"e\"");
  EXPECT_EQ(Written("caf\xe9\xa0", true), "caf\xe9&nbsp;");
  std::string words;
  for (int i = 0; i < 20; i++) words += "word ";
  std::string out = Written(words.c_str(), true);
  // Each word takes 5 columns with its blank. The blank at index 69 stays, the next word fills 70
  // to 73, and the blank at 74 becomes the line end.
  size_t firstBreak = out.find('\n');
  ASSERT_NE(firstBreak, std::string::npos);
  // The word that passes column 69 is finished first.
  EXPECT_EQ(firstBreak, 74u);
  EXPECT_EQ(out.substr(firstBreak - 4, 4), "word");
  EXPECT_EQ(Written(words.c_str(), false).find('\n'), std::string::npos);
  // A line end in the text starts the column again: the next break comes
  // a full line later, as it would when the output is read back.
  std::string lines = Written(("short\n" + words).c_str(), true, 60);
  EXPECT_EQ(lines.find('\n', 6), 6 + 74u);
  // Blanks alone are never turned into a line end, however far the column.
  EXPECT_EQ(Written(" ", true, 80), " ");
  EXPECT_EQ(Written("a b", true, 80), "a\nb");
  BuildEntityTable(true);
  EXPECT_EQ(Written("caf\xe9", true), "caf&eacute;");
  BuildEntityTable(false);
}

}  // namespace
