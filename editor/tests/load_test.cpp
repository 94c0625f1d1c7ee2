/*
 * Feeds HTML strings through the real parser into an edit document and compares the element tree,
 * text formats and document record that result with expected values. Loaded creates a document,
 * points gDoc at it while the stream runs and deletes it at the end; EditorSink hands the parser's
 * tags to the document gDoc names. Shape turns a finished tree into one string, so a single
 * comparison checks the whole structure. Since gDoc is shared, one load has to finish before
 * another begins. The last test leaves this route and calls the tag hook with a stream built by
 * hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtleaf.h"
#include "editor/edtload.h"
#include "editor/edtstream.h"
#include "editor/edttext.h"
#include "runtime/viewcontext.h"

namespace {

// The sink uses this without a null test, so it must be set for as long as a stream can deliver
// tags, the release at the end included.
CEditDocument* gDoc = nullptr;

// A null tag is answered with 0 and a delivered one with 1. The tag record is the sink's to free,
// and that has to wait until EditParseTag has finished reading it.
int EditorSink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(gDoc, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

// A document loaded through the real parser.
struct Loaded {
  ViewContext context{};
  CEditDocument* doc;
  explicit Loaded(const std::string& html, bool plainText = false) {
    context.isEditor = 1;  // the parser hands comments to editor contexts only
    doc = CEditDocument::Create(nullptr, plainText);
    gDoc = doc;
    PARSE_Stream* s = PARSE_NewParserStream(1, &context, EditorSink, nullptr);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size())), 1);
    PARSE_ReleaseBusy(s);  // finishes the stream
    // Cleared only after the release, because finishing the stream can still send tags through the
    // sink.
    gDoc = nullptr;
  }
  // The document is owned here, so a Loaded must not be copied: both copies would delete the same
  // doc.
  ~Loaded() { delete doc; }
  CEditElement* Root() { return doc->Root(); }
};

// The tree as kinds, tag names and texts, for comparing shapes.
std::string Shape(CEditElement* e) {
  std::string s;
  if (e->IsText()) {
    auto* t = static_cast<CEditTextElement*>(e);
    s = "'" + std::string(t->GetText() ? t->GetText() : "") + "'";
  } else {
    // The root is looked up as type 0, which is why the expected shapes begin with a bare bracket
    // and no name in front of it.
    s = PARSE_TagName(e->TagType() == kEditRootTagType ? 0 : e->TagType());
    if (e->IsIcon()) s = "icon";
    if (e->IsBreak()) s = "BR";
  }
  // Children are written in brackets after the name, separated by one blank; an element without
  // children gets no brackets, so a paragraph holding the text a reads P('a').
  if (e->Child()) {
    s += "(";
    for (CEditElement* c = e->Child(); c; c = c->Next()) s += Shape(c) + (c->Next() ? " " : "");
    s += ")";
  }
  return s;
}

// The search begins with e itself and goes on leaf by leaf without stopping where e ends, so the
// text found can lie after e. Null in gives null out.
CEditTextElement* FirstText(CEditElement* e) {
  for (CEditElement* x = e; x; x = x->NextLeaf())
    if (x->IsText()) return static_cast<CEditTextElement*>(x);
  return nullptr;
}

struct ShapeCase {
  const char* html;
  const char* shape;
};

TEST(EditLoad, ParserTagsBuildTheTree) {
  // In PRE a tab fills up to the next multiple of eight: after the three letters of abc that is
  // five blanks. CR LF makes one BR, not two. Text outside a paragraph gets a ZQDT container, and
  // a run of blanks shrinks to one even beside a format change. XMP and LISTING both arrive as
  // PRE, while a script in the body or an unknown tag becomes an icon.
  const ShapeCase cases[] = {
      {"<pre>abc\td</pre>", "(PRE('abc     d'))"},
      {"<pre>a<br>b</pre>", "(PRE('a' BR 'b'))"},
      {"<pre>a\r\nb</pre>", "(PRE('a' BR 'b'))"},
      {"<p>a</p><br>b", "(P('a') ZQDT('b'))"},
      {"<xmp>x</xmp><listing>y</listing>", "(PRE('x') PRE('y'))"},
      {"<ul><li>one<li>two</ul>", "(UL(LI('one') LI('two')))"},
      {"<ul><li>\n<p>a</p><p>b</p><dl><dt><p>t<dd> <p>d</dl></ul>", "(UL(LI('a') P('b') DL(DT('t') DD('' 'd'))))"},
      {"a <b>bold</b>  c", "(ZQDT('a ' 'bold' ' c'))"},
      {"<h1>T</h1>\n<p>x\n y</p>", "(H1('T') P('x y'))"},
      {"<body><script>var a;</script>t</body>", "(ZQDT(icon 't'))"},
      {"<p>a<blink>b</blink><unknowntag>c", "(P('a' 'b' icon 'c'))"},
  };
  for (const ShapeCase& c : cases) {
    Loaded l(c.html);
    EXPECT_EQ(Shape(l.Root()), c.shape) << c.html;
  }
}

// Lists, divisions and tables nested past the limit open nothing, and their
// end tags close nothing: the tree stays within the limit, every text is
// kept, and what follows the nesting is where it was. Each tag walked the
// whole chain of open elements before (20,000 DIVs 1.2 s, 60,000 far more).
TEST(EditLoad, DeepNestingIsHeldAtALimit) {
  struct Case {
    std::string open, close;
    int levels;
  } cases[] = {{"<div>", "</div>", 60000},
               {"<table><tr><td>", "</td></tr></table>", 16000},
               {"<ul><li>", "</ul>", 20000},
               {"<blockquote><div><table><tr><td>", "</td></tr></table></div></blockquote>", 5000}};
  for (const Case& c : cases) {
    std::string html;
    for (int i = 0; i < c.levels; ++i) html += c.open;
    html += "x";
    for (int i = 0; i < c.levels; ++i) html += c.close;
    html += "<p>after";
    auto start = std::chrono::steady_clock::now();
    Loaded l(html);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0) << c.open;
    std::string texts;
    int deepest = 0;
    CEditElement* after = nullptr;
    for (CEditElement* x = l.Root(); x; x = x->NextLeaf()) {
      if (!x->IsText()) continue;
      texts += static_cast<CEditTextElement*>(x)->GetText();
      // Both the text itself and the root are counted, so a text in a P directly below the root
      // has depth 3. The margin of 8 in the check below leaves room for such extra levels.
      int depth = 0;
      for (CEditElement* p = x; p; p = p->Parent()) depth++;
      deepest = std::max(deepest, depth);
      // Overwritten at each text, so after the loop it holds the last one, which should be the
      // text written after the nesting.
      after = x;
    }
    EXPECT_EQ(texts, "xafter") << c.open;
    EXPECT_LE(deepest, CEditElement::kMaxStreamDepth + 8) << c.open;
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after->Parent(), nullptr);
    EXPECT_EQ(after->Parent()->Parent(), l.Root()) << c.open;  // the P after the nesting is the root's
  }
}

// A long title written to the parser in small pieces reaches the loader as
// many texts: it grows in place (each piece copied the whole title twice,
// 2 MB in 20,000 writes took minutes).
TEST(EditLoad, ATitleInManyPiecesGrowsInPlace) {
  // Set up by hand because Loaded passes its whole string in one call, and here the title has to
  // arrive in separate writes.
  ViewContext context{};
  context.isEditor = 1;
  CEditDocument* doc = CEditDocument::Create(nullptr, false);
  gDoc = doc;
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, EditorSink, nullptr);
  ASSERT_NE(s, nullptr);
  const std::string piece(100, 't');
  const int kPieces = 20000;
  auto start = std::chrono::steady_clock::now();
  PARSE_Tokenize(s, "<title>", 7);
  for (int i = 0; i < kPieces; ++i) PARSE_Tokenize(s, piece.data(), static_cast<int32_t>(piece.size()));
  PARSE_Tokenize(s, "</title>body", 12);
  PARSE_ReleaseBusy(s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gDoc = nullptr;
  EXPECT_LT(seconds, 5.0);
  ASSERT_NE(doc->title, nullptr);
  // 20,000 pieces of 100 characters make 2,000,000; a piece lost or added twice would change the
  // length.
  EXPECT_EQ(strlen(doc->title), piece.size() * kPieces);
  delete doc;
}

TEST(EditLoad, TablesImagesAndTargetsBuildTheirElements) {
  // A cell's loose text sits in a ZQDT, and the blank between two cells leaves no element. A cell
  // without a row gets one, while row and cell tags outside a table open nothing. An anchor with
  // both a name and an address gives an icon followed by its text.
  const ShapeCase cases[] = {
      {"<table><tr><td>a</td> <td>b</td></tr></table>", "(TABLE(TR(TD(ZQDT('a')) TD(ZQDT('b')))))"},
      {"<table><td>a<tr><th>b</table>c", "(TABLE(TR(TD(ZQDT('a'))) TR(TH(ZQDT('b')))) ZQDT('c'))"},
      {"<tr><td>x", "(ZQDT('x'))"},
      {"<p>a<img src=i.gif>b", "(P('a' IMG 'b'))"},
      {"<a name=n href=h>t</a>", "(ZQDT(icon 't'))"},
  };
  for (const ShapeCase& c : cases) {
    Loaded l(c.html);
    EXPECT_EQ(Shape(l.Root()), c.shape) << c.html;
  }
  // Text and an image under one A share its link record.
  Loaded linked("<a href=x.html>t<img src=i.gif></a>u");
  CEditTextElement* t = FirstText(linked.Root());
  ASSERT_TRUE(t && t->Next() && t->Next()->IsImage());
  auto* image = static_cast<CEditLeafElement*>(t->Next());
  EXPECT_NE(t->GetLink(), nullptr);
  // Pointers are compared on purpose: equal contents in two records would not be enough.
  EXPECT_EQ(image->GetLink(), t->GetLink());
  ASSERT_TRUE(image->Next() && image->Next()->IsText());
  EXPECT_EQ(static_cast<CEditTextElement*>(image->Next())->GetLink(), nullptr);

  // Cells left without their end tags end their parse levels with the row
  // and the table: text after the table is the body's again.
  Loaded open("<b><table><tr><td>a<td><i>b<tr><td>c</table>after</b>");
  // One level remains after loading, the document's own; a cell that failed to end its level would
  // leave more.
  EXPECT_EQ(open.doc->parseStates.size(), 1u);
  CEditTextElement* after = FirstText(open.Root()->GetLastChild());
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(after->GetText(), "after");
  // Bold was opened before the table and lasts beyond it. Italic was opened in a cell and never
  // closed, so it has to end with that cell.
  EXPECT_TRUE(after->Flags() & TF_BOLD);
  EXPECT_FALSE(after->Flags() & TF_ITALIC);
}

TEST(EditLoad, FormatsCopyIntoTheirRuns) {
  Loaded l(
      "<h2><big>big</big></h2><s>gone</s> <a href=\"x.html\" target=w>one</a><a href=x.html "
      "target=w>two</a> after");
  CEditTextElement* big = FirstText(l.Root());
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->GetFontSize(), 6);  // the H2 default 5, plus 1
  CEditTextElement* strike = static_cast<CEditTextElement*>(big->NextLeaf());
  ASSERT_TRUE(strike && strike->IsText());
  EXPECT_TRUE(strike->Flags() & TF_STRIKEOUT);
  // The first step from the struck text reaches the blank before the link, the second the link's
  // own text.
  CEditTextElement* one = FirstText(strike->NextLeaf()->NextLeaf());
  CEditTextElement* two = FirstText(one->NextLeaf());
  ASSERT_TRUE(one && two);
  ASSERT_NE(one->GetLink(), nullptr);
  // Two neighbouring anchors share one record when address and extra attributes agree, though one
  // address is quoted in the source and the other is not.
  EXPECT_EQ(one->GetLink(), two->GetLink());
  EXPECT_STREQ(one->GetLink()->address, "x.html");
  EXPECT_STREQ(one->GetLink()->extra, "target=\"w\"");
  CEditTextElement* after = FirstText(two->NextLeaf());
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetLink(), nullptr);
  EXPECT_FALSE(after->Flags() & TF_HREF);
}

TEST(EditLoad, TheHeadGoesIntoTheDocumentRecord) {
  Loaded l(
      "<html><head><title>My page</title><meta http-equiv=\"Content-Type\" content=\"text/html\">"
      "<meta name=author content=me><script>head()</script><link rel=fontdef src=f.pfr nosave>"
      "<base target=main></head><body bgcolor=#ffffff text=red data-x=1>text</body></html>");
  EXPECT_STREQ(l.doc->title, "My page");
  EXPECT_EQ(l.doc->CountMetaEntries(), 2);
  // The name is found whatever its case, and the flag tells http-equiv entries (true) from name
  // entries (false).
  EXPECT_EQ(l.doc->IndexOfMetaEntry(true, "content-type"), 0);
  EXPECT_EQ(l.doc->IndexOfMetaEntry(false, "author"), 1);
  EXPECT_EQ(l.doc->backgroundColor.Packed(), 0xFFFFFF);
  EXPECT_EQ(l.doc->textColor.Packed(), 0xFF0000);
  // Body attributes without a field of their own are kept as text, with the value put in quotes.
  EXPECT_STREQ(l.doc->extraBodyAttributes, "data-x=\"1\"");
  EXPECT_STREQ(l.doc->fontDefinition, "f.pfr");
  EXPECT_TRUE(l.doc->fontDefinitionNoSave);
  EXPECT_STREQ(l.doc->baseTarget, "main");
  ASSERT_FALSE(l.doc->parseStates.empty());
  CStreamOutMemory* head = l.doc->parseStates.front()->headStream;
  ASSERT_NE(head, nullptr);
  // A script in the head is kept as source, with a line end added, and leaves nothing in the tree
  // checked below.
  EXPECT_EQ(std::string(head->Buffer()), "<script>head()</script>\n");
  EXPECT_EQ(Shape(l.Root()), "(ZQDT('text'))");
}

TEST(EditLoad, BodyScriptIsOneIconHoldingTheWholeBlock) {
  Loaded l("<p>a<script language=x>if (a < b) go();</script>b");
  CEditElement* icon = l.Root()->Child()->Child()->Next();
  ASSERT_TRUE(icon && icon->IsIcon());
  // The data begins after the opening bracket and runs through the end tag. The less-than sign
  // inside the script does not start a tag.
  EXPECT_STREQ(icon->TagData(), "script language=x>if (a < b) go();</script>\n");
  EXPECT_EQ(l.doc->parseStates.size(), 1u);  // the script's level is gone
}

TEST(EditLoad, SelectionCommentsPlaceMarkersOnce) {
  Loaded l("a<!-- selection start+ -->b<!-- selection end -->c<!-- selection start -->");
  ASSERT_NE(l.doc->selectionStartMarker, nullptr);
  ASSERT_NE(l.doc->selectionEndMarker, nullptr);
  // The second start comment has no plus sign; that this is still true shows it was ignored and
  // did not replace the first.
  EXPECT_TRUE(l.doc->startMarkerSticksAfter);
  EXPECT_FALSE(l.doc->endMarkerSticksAfter);
  EXPECT_EQ(l.doc->selectionStartMarker->ElementKind(), eInternalAnchorElementKind);
  int markers = 0;
  for (CEditElement* e = l.Root(); e; e = e->NextLeaf())
    if (e->ElementKind() == eInternalAnchorElementKind) markers++;
  EXPECT_EQ(markers, 2);
}

TEST(EditLoad, PlainTextImportSplitsLines) {
  Loaded l("<plaintext>a\r\nb\tc", true);
  // The tab column starts again after a break: b stands at column 0, so seven blanks bring c to
  // column 8.
  EXPECT_EQ(Shape(l.Root()), "(ZQDT('a' BR 'b       c'))");
}

TEST(EditLoad, TagHookLeavesOtherContextsToLayout) {
  ViewContext editor{};
  editor.isEditor = 1;
  // The isEditor flag alone is not enough: the context has no document until the first tag
  // arrives.
  EXPECT_FALSE(EDIT_IsEditorContext(&editor));
  PARSE_Stream stream{};
  stream.context = &editor;
  stream.writesIntoDocument = 1;  // layout has no page for it: it frees the tag
  auto* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  tag->type = P_TITLE;
  tag->text = strdup(">");
  tag->textLength = 1;
  // Consumed tags are freed here; a title goes on to layout too, which has
  // no page for this stream and frees it.
  EDIT_TakeParserTag(&stream, tag, 0);
  EXPECT_TRUE(EDIT_IsEditorContext(&editor));
  CEditDocument* doc = CEditDocument::OfContext(&editor);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->parseStates.back()->inTitle);
  EDIT_DestroyBuffer(&editor);
  EXPECT_FALSE(EDIT_IsEditorContext(&editor));
  // By now doc points at a destroyed document and serves only as a value to ask about.
  EXPECT_FALSE(CEditDocument::IsValidDocument(doc));
}

}  // namespace
