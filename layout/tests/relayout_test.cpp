// Lines laid out again in a scratch state take the place of a range of the
// document's lines: what follows keeps its place when the height is the
// same, moves when it changed, and the stretch to repaint says which.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "layout/loblock.h"
#include "layout/lodisplay.h"
#include "layout/loform.h"
#include "layout/lolayers.h"
#include "layout/lyrcomp.h"

namespace {

using lotest::TestView;

// Lines of the given texts in a fresh state of the page, as a relayout
// would build them.
LO_DocState* Scratch(TestView& view, const std::vector<std::string>& lines) {
  LO_DocState* main = view.Main();
  LO_DocState* s = LO_NewDocState(&view.context, view.Page(), main->width, main->height, 0, 0, main);
  s->relayout = 1;
  for (const std::string& line : lines) {
    PARSE_Tag text{};
    text.type = P_TEXT;
    text.text = strdup(line.c_str());
    text.textLength = static_cast<int32_t>(line.size());
    LO_LayoutTag(&view.context, s, &text);
    free(text.text);
    LO_FlushPending(&view.context, s);
    LO_LineBreakOp(&view.context, s, 1, 0);
  }
  return s;
}

std::vector<std::string> LineTexts(LO_DocState* s) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < LO_LineCount(s); ++i) {
    LO_Item* e = LO_LineStart(s, i);
    out.push_back(e && e->type == LO_TEXT ? std::string(e->text.text, e->text.textLength) : "");
  }
  return out;
}

struct SpliceCase {
  const char* name;
  int32_t first, end;
  std::vector<std::string> lines;
  std::vector<std::string> after;
  int32_t top, height;
};

class Splice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(Splice, ReplacesTheRange) {
  const SpliceCase& c = GetParam();
  TestView view;
  view.Load("a<br>b<br>c<br>");
  LO_DocState* main = view.Main();
  ASSERT_EQ(LineTexts(main), (std::vector<std::string>{"a", "b", "c"}));
  LO_DocState* s = Scratch(view, c.lines);
  int32_t top = -5, height = -5;
  ASSERT_TRUE(LO_SpliceLines(&view.context, main, c.first, c.end, s, &top, &height));
  LO_FreeDocState(&view.context, s);
  EXPECT_EQ(LineTexts(main), c.after) << c.name;
  EXPECT_EQ(top, c.top) << c.name;
  EXPECT_EQ(height, c.height) << c.name;
  // Lines stack 12 px apart from the top and ids grow along the chain.
  for (int32_t i = 0; i < LO_LineCount(main); ++i) EXPECT_EQ(LO_LineStart(main, i)->any.y, 12 * i) << c.name;
  int32_t last = -1;
  for (LO_Item* e = LO_LineStart(main, 0); e; e = e->any.next) {
    EXPECT_GT(e->any.elementId, last) << c.name;
    last = e->any.elementId;
  }
  EXPECT_EQ(main->y, 12 * LO_LineCount(main)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Relayout, Splice,
                         ::testing::Values(
                             // Same height: nothing below moves, the repaint covers the line.
                             SpliceCase{"one for one", 1, 2, {"X"}, {"a", "X", "c"}, 12, 12},
                             // Taller: what follows moves, the repaint goes to the end.
                             SpliceCase{"two for one", 1, 2, {"X", "Y"}, {"a", "X", "Y", "c"}, 12, -1},
                             // The last line relaid: no tail, height -1.
                             SpliceCase{"last line", 2, -1, {"Z"}, {"a", "b", "Z"}, 24, -1},
                             SpliceCase{"first lines", 0, 2, {"P"}, {"P", "c"}, 0, -1}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// An inflow block below the range moves with the lines.
TEST(Relayout, BlocksBelowTheRangeMoveWithIt) {
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  {
    TestView view;
    view.context.compositor = c;
    view.Load("a<br>b<br><ilayer>c</ilayer><br>");
    LYR_Layer* block = LO_LayerOfLayerId(&view.context, 1);
    ASSERT_NE(block, nullptr);
    int32_t before = LYR_LayerYInParent(block);
    LO_DocState* s = Scratch(view, {"X", "Y"});
    int32_t top = 0, height = 0;
    ASSERT_TRUE(LO_SpliceLines(&view.context, view.Main(), 1, 2, s, &top, &height));
    LO_FreeDocState(&view.context, s);
    EXPECT_EQ(LYR_LayerYInParent(block), before + 12);
    int32_t ox = 0, oy = 0;
    LO_BlockOrigin(block, &ox, &oy);
    EXPECT_EQ(oy, before + 12);
    EXPECT_EQ(LO_BlockTop(block), 0);
    LO_DestroyDocumentLayout(&view.context);
  }
  LYR_FreeCompositor(c);
}

// The editor's tag stream as a test double: the prefix chain, the range's
// chains, after how many of them the range ends (-1 never), and the id of
// the first old element kept after it.
struct FakeStream {
  std::vector<std::string> prefix;
  std::vector<std::string> chains;  // "text" or "<br>"
  int endAfter = -1;
  int32_t endId = -1;
  size_t next = 0;
  bool prefixGiven = false;
  std::vector<std::pair<int32_t, int32_t>> refreshes;
};
FakeStream* gStream = nullptr;

// What the editor's tags carry: a leaf the new elements show.
int gLeaf = 0;
std::vector<LO_Item*> gLinked;
void FakeLink(ViewContext*, LO_Item* e) { gLinked.push_back(e); }

PARSE_Tag* MakeTag(const std::string& piece) {
  PARSE_Tag t{};
  static char startTag[] = ">";
  if (piece == "<br>") {
    t.type = P_LINEBREAK;
  } else if (piece == "<pre>" || piece == "<listing>" || piece == "<plaintext>") {
    t.type = piece == "<pre>" ? P_PREFORMAT : piece == "<listing>" ? P_LISTING_TEXT : P_PLAIN_TEXT;
    t.text = startTag;
    t.textLength = 1;
  } else {
    t.type = P_TEXT;
    t.text = const_cast<char*>(piece.c_str());
    t.textLength = static_cast<int32_t>(piece.size());
  }
  PARSE_Tag* copy = PARSE_CopyTagRecord(&t);
  if (copy) copy->editorLink = &gLeaf;
  return copy;
}

PARSE_Tag* Chain(const std::vector<std::string>& pieces) {
  PARSE_Tag* head = nullptr;
  PARSE_Tag** tail = &head;
  for (const std::string& p : pieces) {
    *tail = MakeTag(p);
    tail = &(*tail)->next;
  }
  return head;
}

PARSE_Tag* FakePrefix(EditRelayoutSource*) {
  if (gStream->prefixGiven) return nullptr;
  gStream->prefixGiven = true;
  return Chain(gStream->prefix);
}
PARSE_Tag* FakeNext(EditRelayoutSource*) {
  if (gStream->next >= gStream->chains.size()) return nullptr;
  return MakeTag(gStream->chains[gStream->next++]);
}
bool FakeAtEnd(EditRelayoutSource*, int32_t* closingFirst) {
  *closingFirst = 0;
  return gStream->endAfter >= 0 && static_cast<int>(gStream->next) >= gStream->endAfter;
}
int32_t FakeEnd(EditRelayoutSource*) { return gStream->endId; }
void FakeRefresh(ViewContext*, int32_t top, int32_t height) { gStream->refreshes.emplace_back(top, height); }

struct EditorCase {
  const char* name;
  int32_t first;
  std::vector<std::string> prefix, chains;
  int endAfter;
  int32_t endLine;  // the old line whose first element ends the range, -1 none
  std::vector<std::string> after;
  int32_t top, height;
};

class EditorRelayout : public ::testing::TestWithParam<EditorCase> {};

TEST_P(EditorRelayout, LaysTheRangeOutFromTheEditorsTags) {
  const EditorCase& c = GetParam();
  TestView view;
  view.Load("a<br>b<br>c<br>");
  FakeStream stream;
  stream.prefix = c.prefix;
  stream.chains = c.chains;
  stream.endAfter = c.endAfter;
  if (c.endLine >= 0) stream.endId = LO_LineStart(view.Main(), c.endLine)->any.elementId;
  gStream = &stream;
  LO_RelayoutTagStream tags{nullptr, FakePrefix, FakeNext, FakeAtEnd, FakeEnd, FakeRefresh, nullptr};
  EXPECT_EQ(LO_RelayoutFromSource(&view.context, &tags, c.first, 0, false), 0) << c.name;
  gStream = nullptr;
  EXPECT_EQ(LineTexts(view.Main()), c.after) << c.name;
  ASSERT_EQ(stream.refreshes.size(), 1u) << c.name;
  EXPECT_EQ(stream.refreshes[0], std::make_pair(c.top, c.height)) << c.name;
  EXPECT_EQ(view.context.editorFlags & 0x2, 0) << c.name;
  for (int32_t i = 0; i < LO_LineCount(view.Main()); ++i)
    EXPECT_EQ(LO_LineStart(view.Main(), i)->any.y, 12 * i) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EditorRelayout,
    ::testing::Values(
        // One line for one, ending before the old third line: only the range repaints.
        EditorCase{"one for one", 1, {}, {"X", "<br>"}, 2, 2, {"a", "X", "c"}, 12, 12},
        // The range grows: what follows moves and the repaint goes to the end.
        EditorCase{"two for one", 1, {}, {"X", "<br>", "Y", "<br>"}, 4, 2, {"a", "X", "Y", "c"}, 12, -1},
        // A stream that runs out replaces every line to the end.
        EditorCase{"to the end", 1, {}, {"Q", "<br>"}, -1, -1, {"a", "Q"}, 12, -1},
        // What the prefix tags lay out is thrown away.
        EditorCase{"prefix dropped", 1, {"zz", "<br>", "yy"}, {"X", "<br>"}, 2, 2, {"a", "X", "c"}, 12, 12}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(EditorRelayoutOffset, FirstTextTakesTheEditorOffset) {
  TestView view;
  view.Load("a<br>b<br>");
  FakeStream stream;
  stream.chains = {"xyz", "<br>", "more", "<br>"};
  gStream = &stream;
  LO_RelayoutTagStream tags{nullptr, FakePrefix, FakeNext, FakeAtEnd, FakeEnd, nullptr, nullptr};
  ASSERT_EQ(LO_RelayoutFromSource(&view.context, &tags, 1, 7, false), 0);
  gStream = nullptr;
  ASSERT_EQ(LineTexts(view.Main()), (std::vector<std::string>{"a", "xyz", "more"}));
  EXPECT_EQ(LO_LineStart(view.Main(), 1)->any.editorOffset, 7);
  EXPECT_EQ(LO_LineStart(view.Main(), 2)->any.editorOffset, 0);
}

// Each piece of a wrapped editor text carries the offset in that text where
// it starts, past the blanks the breaks dropped and the runs that collapsed,
// also when an earlier break splits a text laid out before.
struct PieceCase {
  const char* name;
  int32_t startOffset;
  std::vector<std::string> chains;
  std::vector<std::pair<std::string, int32_t>> pieces;  // text, editor offset
};

class EditorPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(EditorPieces, StartAtTheirPlaceInTheEditorText) {
  const PieceCase& c = GetParam();
  TestView view;
  view.context.isEditor = 1;
  view.width = 120;
  view.Load("a<br>b<br>");
  FakeStream stream;
  stream.chains = c.chains;
  gStream = &stream;
  LO_RelayoutTagStream tags{nullptr, FakePrefix, FakeNext, FakeAtEnd, FakeEnd, nullptr, nullptr};
  ASSERT_EQ(LO_RelayoutFromSource(&view.context, &tags, 1, c.startOffset, false), 0) << c.name;
  gStream = nullptr;
  std::vector<std::pair<std::string, int32_t>> got;
  for (LO_Item* e = LO_LineStart(view.Main(), 1); e; e = e->any.next)
    if (e->type == LO_TEXT && e->any.editorElement == &gLeaf && e->text.textLength > 0)
      got.emplace_back(std::string(e->text.text, e->text.textLength), e->any.editorOffset);
  EXPECT_EQ(got, c.pieces) << c.name;
  LO_DestroyDocumentLayout(&view.context);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EditorPieces,
    ::testing::Values(
        PieceCase{"wrapped",
                  0,
                  {"alpha  beta gamma   delta epsilon", "<br>"},
                  {{"alpha beta", 0}, {"gamma delta", 12}, {"epsilon", 26}}},
        PieceCase{"from an offset",
                  7,
                  {"alpha  beta gamma   delta epsilon", "<br>"},
                  {{"alpha beta", 7}, {"gamma delta", 19}, {"epsilon", 33}}},
        PieceCase{"earlier break", 0, {"aaa  bbb", "cccccccc", "<br>"}, {{"aaa", 0}, {"bbb", 5}, {"cccccccc", 0}}},
        // Preformatted lines start past the line ends before them
        // (an empty line makes no piece, CR LF is one end), and a
        // tab's blanks stand for one character.
        PieceCase{
            "preformatted lines", 0, {"<pre>", "ab\ncd\n\nef\r\ngh"}, {{"ab", 0}, {"cd", 3}, {"ef", 7}, {"gh", 11}}},
        PieceCase{"preformatted tabs", 0, {"<pre>", "a\tb\n\tc\nd"}, {{"a       b", 0}, {"        c", 4}, {"d", 7}}},
        PieceCase{"preformatted from an offset", 5, {"<listing>", "xy\nz"}, {{"xy", 5}, {"z", 8}}},
        PieceCase{"plain text", 0, {"<plaintext>", "one\ntwo"}, {{"one", 0}, {"two", 4}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// A caret stepping through a preformatted text laid out as one piece a
// line reaches every editor offset in turn, across the line ends.
TEST(EditorPieces, CaretStepsThroughPreformattedLines) {
  TestView view;
  view.context.isEditor = 1;
  view.Load("a<br>b<br>");
  FakeStream stream;
  stream.chains = {"<pre>", "ab\ncd\nef"};
  gStream = &stream;
  LO_RelayoutTagStream tags{nullptr, FakePrefix, FakeNext, FakeAtEnd, FakeEnd, nullptr, nullptr};
  ASSERT_EQ(LO_RelayoutFromSource(&view.context, &tags, 1, 0, false), 0);
  gStream = nullptr;
  LO_Item* first = nullptr;
  for (LO_Item* e = LO_LineStart(view.Main(), 1); e && !first; e = e->any.next)
    if (e->type == LO_TEXT && e->any.editorElement == &gLeaf && e->text.textLength > 0) first = e;
  ASSERT_NE(first, nullptr);
  // Layout's place of an editor offset, through the pieces' own offsets.
  auto place = [&](int32_t editOffset, LO_Item** at, int32_t* offset) {
    *at = nullptr;
    for (LO_Item* e = first; e; e = e->any.next)
      if (e->type == LO_TEXT && e->any.editorElement == &gLeaf && editOffset >= e->any.editorOffset &&
          editOffset <= e->any.editorOffset + e->text.textLength && !*at)
        *at = e;
    if (*at) *offset = editOffset - (*at)->any.editorOffset;
  };
  for (bool forward : {true, false}) {
    std::vector<int32_t> reached;
    LO_Item* at = nullptr;
    int32_t offset = 0;
    place(forward ? 0 : 8, &at, &offset);
    for (int step = 0; step < 10 && at; ++step) {
      void* element = nullptr;
      int32_t editOffset = -1;
      bool moved = forward ? LO_NextEditPosition(&view.context, at, offset, &element, &editOffset)
                           : LO_PreviousEditPosition(&view.context, at, offset, &element, &editOffset);
      if (!moved || element != &gLeaf) break;
      reached.push_back(editOffset);
      place(editOffset, &at, &offset);
    }
    EXPECT_EQ(reached,
              forward ? (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}) : (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0}))
        << forward;
  }
  LO_DestroyDocumentLayout(&view.context);
}

// An editor page has no pool: its elements come from the allocator, lines
// are laid out and relaid as in a browser page, the new lines' elements are
// tied to the editor, the replaced lines' records are freed at once, and the
// page's end frees the rest (the memory checkers watch the suite).
TEST(EditorRelayoutMemory, EditorPagesLayOutWithoutAPool) {
  TestView view;
  view.context.isEditor = 1;
  view.Load("a<br>b<br>c<br>");
  ASSERT_EQ(LineTexts(view.Main()), (std::vector<std::string>{"a", "b", "c"}));
  LO_PageState* page = view.Page();
  EXPECT_EQ(page->pool, nullptr);
  EXPECT_GE(LO_EditorRecordCount(page), 6);  // three texts and their line feeds
  EXPECT_EQ(LO_EditorRecordCount(page), static_cast<int64_t>(view.Elements().size()));
  struct Step {
    std::vector<std::string> chains;
    int endAfter;
    std::vector<std::string> after;
  };
  const Step steps[] = {{{"X", "<br>"}, 2, {"a", "X", "c"}}, {{"Y", "<br>", "Z", "<br>"}, 4, {"a", "Y", "Z", "c"}}};
  for (const Step& step : steps) {
    FakeStream stream;
    stream.chains = step.chains;
    stream.endAfter = step.endAfter;
    stream.endId = LO_LineStart(view.Main(), 2)->any.elementId;
    gStream = &stream;
    LO_RelayoutTagStream tags{nullptr, FakePrefix, FakeNext, FakeAtEnd, FakeEnd, nullptr, FakeLink};
    gLinked.clear();
    ASSERT_EQ(LO_RelayoutFromSource(&view.context, &tags, 1, 0, false), 0);
    gStream = nullptr;
    EXPECT_EQ(LineTexts(view.Main()), step.after);
    // Exactly the new lines' elements are tied to the editor: from line 1
    // up to the kept line "c".
    std::vector<LO_Item*> fresh;
    for (LO_Item* e = LO_LineStart(view.Main(), 1); e && e != LO_LineStart(view.Main(), step.after.size() - 1);
         e = e->any.next)
      fresh.push_back(e);
    EXPECT_EQ(gLinked, fresh);
    for (LO_Item* e : gLinked) EXPECT_EQ(e->any.editorElement, &gLeaf);
    EXPECT_EQ(LO_EditorRecordCount(page), static_cast<int64_t>(view.Elements().size()));
  }
  LO_DestroyDocumentLayout(&view.context);
}

// An editor page's records stay known through growth, release and the
// allocator's reuse of released addresses, each once, and the page's end
// frees exactly those left.
TEST(EditorRelayoutMemory, RecordsStayKnownThroughReleaseAndReuse) {
  auto* page = static_cast<LO_PageState*>(calloc(1, sizeof(LO_PageState)));
  auto* state = static_cast<LO_DocState*>(calloc(1, sizeof(LO_DocState)));
  ASSERT_TRUE(page && state);
  state->page = page;
  page->editorMemory = LO_NewEditorMemory();
  ASSERT_NE(page->editorMemory, nullptr);
  std::vector<LO_Item*> held, released;
  for (int i = 0; i < 5000; ++i) held.push_back(LO_AllocElement(nullptr, state, LO_LINEFEED, nullptr, 0));
  for (size_t i = 0; i < held.size(); i += 3) {
    LO_ReleaseEditorRecord(page, held[i]);
    released.push_back(held[i]);
    held[i] = nullptr;
  }
  std::erase(held, nullptr);
  // Released twice is released once.
  LO_ReleaseEditorRecord(page, released[0]);
  for (int i = 0; i < 3000; ++i) held.push_back(LO_AllocElement(nullptr, state, LO_TEXT, nullptr, 0));
  std::set<LO_Item*> live(held.begin(), held.end());
  ASSERT_EQ(live.size(), held.size());
  for (LO_Item* e : held) EXPECT_TRUE(LO_IsEditorRecord(page, e));
  for (LO_Item* e : released) {
    if (!live.count(e)) {
      EXPECT_FALSE(LO_IsEditorRecord(page, e));
    }
  }
  EXPECT_EQ(LO_EditorRecordCount(page), static_cast<int64_t>(held.size()));
  std::vector<LO_Item*> listed = LO_EditorRecords(page);
  EXPECT_EQ(std::set<LO_Item*>(listed.begin(), listed.end()), live);
  EXPECT_EQ(listed.size(), live.size());
  EXPECT_EQ(LO_FreeEditorMemory(page->editorMemory), static_cast<int64_t>(held.size()));
  free(state);
  free(page);
}

}  // namespace

namespace {

// Tags the parser makes of the HTML, each tied to the test's leaf, as the
// editor's source would hand them over one chain at a time.
std::vector<PARSE_Tag*> gParsed;
int CollectTag(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (tag) {
    tag->editorLink = &gLeaf;
    gParsed.push_back(tag);
  }
  return 1;
}

std::vector<PARSE_Tag*> ParseTags(const std::string& html) {
  gParsed.clear();
  ViewContext plain{};
  PARSE_Stream* s = PARSE_NewParserStream(1, &plain, CollectTag, nullptr);
  if (!s) return {};
  PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
  PARSE_ReleaseBusy(s);
  return std::move(gParsed);
}

std::vector<PARSE_Tag*>* gTagChains = nullptr;
size_t gNextChain = 0;
PARSE_Tag* NoPrefix(EditRelayoutSource*) { return nullptr; }
PARSE_Tag* NextParsed(EditRelayoutSource*) {
  return gNextChain < gTagChains->size() ? (*gTagChains)[gNextChain++] : nullptr;
}
bool NeverAtEnd(EditRelayoutSource*, int32_t*) { return false; }
int32_t NoEnd(EditRelayoutSource*) { return -1; }

// Every record the main document shows, with what its cells hold.
void Reach(LO_Item* first, std::set<LO_Item*>* out) {
  for (LO_Item* e = first; e; e = e->any.next) {
    out->insert(e);
    if (e->type == LO_CELL) {
      Reach(e->cell.cellList, out);
      Reach(e->cell.floatList, out);
    }
  }
}
std::set<LO_Item*> Reachable(LO_DocState* s) {
  std::set<LO_Item*> out;
  Reach(s->lineCount > 1 ? s->lineIndex[0] : nullptr, &out);
  Reach(s->lineHead, &out);
  Reach(s->floats, &out);
  return out;
}

// What the page's lists name, by list.
std::vector<std::pair<std::string, LO_Item*>> Listed(LO_PageState* page) {
  std::vector<std::pair<std::string, LO_Item*>> out;
  for (LO_Item* e = page->firstImage; e; e = e->image.nextImage) out.emplace_back("image", e);
  for (LO_Item* e = page->madeCells; e; e = e->cell.nextMade) out.emplace_back("cell", e);
  for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next)
    if (a->element) out.emplace_back("named anchor", a->element);
  for (int32_t i = 0; i < page->linkCount; ++i)
    if (page->links[i] && page->links[i]->lastElement) out.emplace_back("link", page->links[i]->lastElement);
  for (LO_FormRecord* f = page->forms; f; f = f->next)
    for (int32_t i = 0; i < f->elementCount; ++i) out.emplace_back("form", f->elements[i]);
  return out;
}

}  // namespace

// Relaying out a stretch of an editor page that shows pictures (one
// floating), a table with a picture in its cell, an anchor with a name and a
// link, and a form frees exactly the replaced records: afterwards the page
// holds just what it shows, its lists name only those, and the old
// pictures' requests are released (the memory checkers watch the rest). The
// same relayout again leaves the count where it was.
TEST(EditorRelayoutMemory, ReplacedRecordsAreFreedAndUnlisted) {
  const std::string range =
      "<p><a name=here href=\"http://host/x\">link</a> <img src=\"a.gif\" width=10 height=10>"
      " <img src=\"f.gif\" align=left width=5 height=5></p>"
      "<table border=1><tr><td>c <img src=\"c.gif\" width=4 height=4></td><td>d</td></tr></table>"
      "<form action=\"http://host/f\"><input name=q value=v> <input type=checkbox name=k></form><p>z</p>";
  lotest::ResetImageLibrary();
  TestView view;
  view.context.isEditor = 1;
  static int group = 0;  // any display group: the test's image library asks only for one
  view.context.imageGroup = reinterpret_cast<IMG_DisplayGroup*>(&group);
  view.Load("<p>top</p>" + range);
  LO_PageState* page = view.Page();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->pool, nullptr);
  auto holdsJustWhatItShows = [&](const char* when) {
    std::set<LO_Item*> shown = Reachable(view.Main());
    std::vector<LO_Item*> held = LO_EditorRecords(page);
    EXPECT_EQ(std::set<LO_Item*>(held.begin(), held.end()), shown) << when;
    for (const auto& [list, e] : Listed(page)) EXPECT_TRUE(shown.count(e)) << when << ": " << list;
    for (LO_Item* e : shown) EXPECT_TRUE(LO_IsLiveEditorElement(e)) << when;
  };
  holdsJustWhatItShows("loaded");

  auto kinds = [&](int16_t kind) {
    int n = 0;
    for (const auto& [list, e] : Listed(page)) n += e->type == kind && list != "named anchor" && list != "link";
    return n;
  };
  ASSERT_EQ(kinds(LO_IMAGE), 3);
  ASSERT_EQ(kinds(LO_FORM_ELE), 2);
  ASSERT_EQ(lotest::imageRequests.size(), 3u);
  int64_t relaid = -1;

  for (int round = 0; round < 2; ++round) {
    int released = lotest::releasedRequests;
    std::vector<PARSE_Tag*> tags = ParseTags(range);
    ASSERT_FALSE(tags.empty());
    gTagChains = &tags;
    gNextChain = 0;
    LO_RelayoutTagStream stream{nullptr, NoPrefix, NextParsed, NeverAtEnd, NoEnd, nullptr, nullptr};
    ASSERT_EQ(LO_RelayoutFromSource(&view.context, &stream, 1, 0, true), 0);
    for (size_t i = gNextChain; i < tags.size(); ++i) PARSE_FreeTagRecord(tags[i]);
    gTagChains = nullptr;
    holdsJustWhatItShows(round ? "relaid twice" : "relaid");
    // The three old pictures gave their requests back; the new ones hold theirs.
    EXPECT_EQ(lotest::releasedRequests - released, 3) << round;
    EXPECT_EQ(kinds(LO_IMAGE), 3) << round;
    EXPECT_EQ(kinds(LO_FORM_ELE), 2) << round;
    if (round) {
      EXPECT_EQ(LO_EditorRecordCount(page), relaid);
    }
    relaid = LO_EditorRecordCount(page);
  }
  LO_DestroyDocumentLayout(&view.context);
}

namespace {
int CountBlinkLayers(LYR_Compositor* c, std::vector<LO_Item*>* texts) {
  texts->clear();
  LYR_VisitSet(
      c, "_BLINKGROUP",
      [](LYR_Layer* l, void* out) {
        auto* client = static_cast<LO_LayerClient*>(LYR_OwnerData(l));
        static_cast<std::vector<LO_Item*>*>(out)->push_back(client ? client->element : nullptr);
        return 1;
      },
      texts);
  return static_cast<int>(texts->size());
}
}  // namespace

// Blinking text is painted by a layer of its own that names the text: when
// a relayout frees the text, its layer goes too.
TEST(EditorRelayoutMemory, BlinkingTextTakesItsLayerAlong) {
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  {
    TestView view;
    view.context.isEditor = 1;
    view.context.compositor = c;
    view.Load("a<br>b<br>c<br>");
    // Editor pages take no BLINK tag, but a style may still blink: here the
    // one all three texts share.
    ASSERT_EQ(view.Texts().size(), 3u);
    view.Texts()[0]->text.style->attrFlags |= LO_ATTR_BLINK;
    for (LO_Item* e : view.Texts())
      LO_DrawElement(&view.context, e, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE,
                     LO_CLIP_ALL_SIZE);
    std::vector<LO_Item*> named;
    ASSERT_EQ(CountBlinkLayers(c, &named), 3);
    FakeStream stream;
    stream.chains = {"X", "<br>"};
    stream.endAfter = 2;
    stream.endId = LO_LineStart(view.Main(), 2)->any.elementId;
    gStream = &stream;
    LO_RelayoutTagStream tags{nullptr, FakePrefix, FakeNext, FakeAtEnd, FakeEnd, nullptr, nullptr};
    ASSERT_EQ(LO_RelayoutFromSource(&view.context, &tags, 1, 0, false), 0);
    gStream = nullptr;
    ASSERT_EQ(LineTexts(view.Main()), (std::vector<std::string>{"a", "X", "c"}));
    // The layer of "b" went with it; those left name live texts.
    EXPECT_EQ(CountBlinkLayers(c, &named), 2);
    for (LO_Item* e : named) EXPECT_TRUE(LO_IsLiveEditorElement(e));
    LO_DestroyDocumentLayout(&view.context);
  }
  LYR_FreeCompositor(c);
}
