// The parser entry: page registry, document start and end, the line limit,
// nested script-written text.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <vector>

#include "layout/loscript.h"
#include "net/netstream.h"
#include "net/neturl.h"

extern std::vector<unsigned> gLayoutTestEvents;
extern std::vector<ViewContext*> gLayoutTestWindowResets;
extern std::vector<ViewContext*> gLayoutTestKeptWindows;
extern std::vector<int> gLayoutTestEventFlags;

namespace {

using lotest::TestView;

TEST(PageRegistry, LookupRememberForget) {
  EXPECT_EQ(LO_LookupPageState(987654), nullptr);
  auto* a = reinterpret_cast<LO_PageState*>(0x10);
  auto* b = reinterpret_cast<LO_PageState*>(0x20);
  ASSERT_TRUE(LO_RememberPageState(987654, a));
  ASSERT_TRUE(LO_RememberPageState(987654, b));
  EXPECT_EQ(LO_LookupPageState(987654), b);
  LO_ForgetPageState(987654);
  EXPECT_EQ(LO_LookupPageState(987654), nullptr);
}

TEST(PageEntry, EmptyDocumentStartsAndEnds) {
  TestView view;
  gLayoutTestEvents.clear();
  EXPECT_EQ(view.LoadPieces({}), 1);
  EXPECT_TRUE(view.Called("startDocumentView"));
  EXPECT_EQ(view.docWidth, 1);
  EXPECT_EQ(view.docHeight, 1);
  EXPECT_TRUE(view.Called("documentLaidOut"));
  ASSERT_FALSE(gLayoutTestEvents.empty());
  EXPECT_EQ(gLayoutTestEvents.back(), 0x80000u);  // load
  EXPECT_EQ(view.Page(), nullptr);
}

TEST(PageEntry, DocumentEndsOnceWithTitleAndSize) {
  TestView view;
  gLayoutTestEvents.clear();
  EXPECT_EQ(view.LoadPieces({"<title> A  <b>b</b> </title>", "<p>hello world"}), 1);
  EXPECT_EQ(view.title, "A <b>b</b>");
  LO_PageState* page = view.Page();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->finished);
  int laidOut = 0;
  for (const std::string& c : view.calls) laidOut += c == "documentLaidOut";
  EXPECT_EQ(laidOut, 1);
  EXPECT_GT(view.docHeight, 0);
  int loads = 0;
  for (unsigned e : gLayoutTestEvents) loads += e == 0x80000u;
  EXPECT_EQ(loads, 1);
}

// Each new document resets the window's script state once, empty ones too.
TEST(PageEntry, NewDocumentsResetTheWindowsScriptState) {
  TestView view;
  gLayoutTestWindowResets.clear();
  view.LoadPieces({"<p>one", " two", " three"});
  EXPECT_EQ(gLayoutTestWindowResets, std::vector<ViewContext*>{&view.context});
  view.LoadPieces({});
  EXPECT_EQ(gLayoutTestWindowResets.size(), 2u);
}

// A resize lays the shown document out again by a load of reload method 1
// (the load engine leaves reloadWasUser): the window keeps its script
// state, the page says it is a rebuild and its load is sent as the
// window's resize, once. Another address, or another reload, is a new
// document.
TEST(PageEntry, AResizesReloadOfTheShownDocumentRebuildsItWithoutAWindowReset) {
  TestView view;
  view.LoadPieces({"<p>one"}, "http://host/doc.html#top");
  struct Case {
    const char* address;
    uint8_t resize;
    bool rebuild;
  } cases[] = {
      {"http://host/doc.html", 1, true},
      {"http://host/doc.html", 1, true},  // a rebuild of a rebuild
      {"http://host/doc.html", 0, false},
      {"http://host/other.html", 1, false},
  };
  for (const Case& c : cases) {
    gLayoutTestWindowResets.clear();
    gLayoutTestKeptWindows.clear();
    gLayoutTestEvents.clear();
    gLayoutTestEventFlags.clear();
    URLRecord* url = NET_AllocURLRecord(c.address, 0);
    ASSERT_NE(url, nullptr);
    url->reloadWasUser = c.resize;
    EXPECT_EQ(LO_IsRebuildLoad(&view.context, url, c.address), c.rebuild) << c.address;
    EXPECT_EQ(view.LoadRecord(url, {"<p>one", " two"}), 1);
    NET_ReleaseURLRecord(url);
    EXPECT_EQ(LO_PageIsRebuild(LO_PageStateOfContext(&view.context)), c.rebuild) << c.address;
    EXPECT_EQ(gLayoutTestWindowResets.size(), c.rebuild ? 0u : 1u) << c.address;
    EXPECT_EQ(gLayoutTestKeptWindows.size(), c.rebuild ? 1u : 0u) << c.address;
    int loads = 0, resizeFlags = 0;
    for (size_t i = 0; i < gLayoutTestEvents.size(); ++i)
      if (gLayoutTestEvents[i] == 0x80000u) ++loads, resizeFlags += gLayoutTestEventFlags[i];
    EXPECT_EQ(loads, 1) << c.address;
    EXPECT_EQ(resizeFlags, c.rebuild ? 1 : 0) << c.address;
  }
  // Without a window there is no document to lay out again.
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  url->reloadWasUser = 1;
  EXPECT_FALSE(LO_IsRebuildLoad(nullptr, url, nullptr));
  NET_ReleaseURLRecord(url);
}

// A script's document.open() stream is still open when a resize lays the
// window's document out again: the new document replaces the page that
// stream made. What the stream still brings, the rest of its text and its
// end, goes nowhere: the new page stays and is finished once.
TEST(PageEntry, AStreamWhosePageWasReplacedWhileOpenEndsWithoutTouchingTheNewOne) {
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/written.html", 0);
  ASSERT_NE(url, nullptr);
  PARSE_Stream* open = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  ASSERT_NE(open, nullptr);
  // The text after the tag waits for more: the stream's end lays it out.
  ASSERT_EQ(PARSE_Tokenize(open, "<p>first", 8), 1);
  ASSERT_NE(view.Page(), nullptr);
  gLayoutTestEvents.clear();
  EXPECT_EQ(view.LoadPieces({"<p>second"}, "http://host/written.html"), 1);
  LO_PageState* second = view.Page();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->finished);
  const size_t elements = view.Elements().size();
  PARSE_ReleaseBusy(open);
  EXPECT_EQ(view.Page(), second);
  EXPECT_EQ(view.Elements().size(), elements);
  int loads = 0;
  for (unsigned e : gLayoutTestEvents) loads += e == 0x80000u;
  EXPECT_EQ(loads, 1);
}

// Listings size their name column by it: the width between the margins in
// letters "M" of the plain style, -1 without a document or a measure.
TEST(PageEntry, WindowWidthInCharsCountsTheLetterMBetweenTheMargins) {
  TestView view;
  EXPECT_EQ(LO_WindowWidthInChars(&view.context), -1);
  EXPECT_EQ(LO_WindowWidthInChars(nullptr), -1);
  view.width = 733;
  view.marginWidth = 12;
  view.LoadPieces({"<pre>"});  // still open: the page stays
  LO_DocState* main = view.Main();
  ASSERT_NE(main, nullptr);
  ASSERT_GT(main->leftMargin, 0);
  EXPECT_EQ(LO_WindowWidthInChars(&view.context), (main->rightMargin - main->leftMargin) / 10);
  EXPECT_EQ(LO_WindowWidthInChars(&view.context), (733 - 2 * 12) / 10);
  view.ops.measureText = nullptr;
  EXPECT_EQ(LO_WindowWidthInChars(&view.context), -1);
}

TEST(PageEntry, UntitledDocumentGetsAnEmptyTitle) {
  TestView view;
  view.Load("text");
  EXPECT_TRUE(view.titleSet);
  EXPECT_EQ(view.title, "");
}

TEST(PageEntry, LineLimitIsClamped) {
  struct Case {
    int32_t saved;
    int32_t used;
  } cases[] = {{5000, 1000}, {-3, 1}, {7, 7}, {1000, 1000}};
  for (const Case& c : cases) {
    TestView view;
    view.LoadPieces({"x"}, "http://host/a.html", c.saved);
    ASSERT_NE(view.Page(), nullptr);
    EXPECT_EQ(view.Page()->lineLimit, c.used) << c.saved;
    EXPECT_TRUE(view.Page()->lineLimitActive);
  }
  TestView view;
  view.Load("x");
  EXPECT_FALSE(view.Page()->lineLimitActive);
}

TEST(PageEntry, FragmentHoldsDrawingUntilTheDocumentEnds) {
  struct Case {
    const char* address;
    const char* fragment;
  } cases[] = {{"http://host/a.html#part", "part"}, {"http://host/a.html#", nullptr}, {"http://host/a.html", nullptr}};
  for (const Case& c : cases) {
    TestView view;
    URLRecord* url = NET_AllocURLRecord(c.address, 0);
    PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
    NET_ReleaseURLRecord(url);
    ASSERT_EQ(PARSE_Tokenize(s, "x", 1), 1);
    LO_PageState* page = view.Page();
    ASSERT_NE(page, nullptr);
    if (c.fragment) {
      EXPECT_STREQ(page->fragment, c.fragment);
      EXPECT_TRUE(page->head->drawingHeld);
      EXPECT_FALSE(view.Called("setDocPosition"));
    } else {
      EXPECT_EQ(page->fragment, nullptr) << c.address;
      EXPECT_TRUE(view.Called("setDocPosition"));
    }
    PARSE_ReleaseBusy(s);
    EXPECT_EQ(view.Page()->fragment, nullptr);
    EXPECT_FALSE(view.Page()->head->drawingHeld);
    EXPECT_TRUE(view.Called("setDocPosition"));
  }
}

TEST(PageEntry, ANewDocumentReplacesTheOldPage) {
  TestView view;
  view.Load("first");
  int32_t firstId = view.context.documentId;
  view.Load("second");
  EXPECT_NE(view.context.documentId, firstId);
  EXPECT_EQ(LO_LookupPageState(firstId), nullptr);
  ASSERT_FALSE(view.Texts().empty());
  EXPECT_STREQ(view.Texts()[0]->text.text, "second");
  EXPECT_EQ(view.Texts()[0]->any.elementId, 0);
}

// Text written into the document from inside layout, one level deeper
// each time the written text is measured.
int gDepth = 0;
int gDeepest = 0;
int gInnerStatus = 1;
void WriteDeeper(TestView* view) {
  if (gDepth >= 10) return;
  ++gDepth;
  if (gDepth > gDeepest) gDeepest = gDepth;
  PARSE_Stream* s = PARSE_NewParserStream(23, &view->context, LO_TakeParserTag, nullptr);
  ASSERT_NE(s, nullptr);
  int status = PARSE_Tokenize(s, "w ", 2);
  if (status < 0) gInnerStatus = status;
  PARSE_ReleaseBusy(s);
  --gDepth;
}

TEST(PageEntry, TenfoldNestedWrittenTextStopsLayout) {
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/w.html", 0);
  PARSE_Stream* main = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(PARSE_Tokenize(main, "<b>", 3), 1);
  view.onMeasure = WriteDeeper;
  int status = PARSE_Tokenize(main, "text", 4);
  view.onMeasure = nullptr;
  EXPECT_EQ(gDeepest, 10);
  EXPECT_EQ(gInnerStatus, -207);
  EXPECT_EQ(status, -207);
  EXPECT_TRUE(view.Page()->errorFlag);
  PARSE_AbortStream(main, status);
}

TEST(PageEntry, NineNestedLevelsAreFine) {
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/w.html", 0);
  PARSE_Stream* main = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  ASSERT_EQ(PARSE_Tokenize(main, "<b>", 3), 1);
  gDepth = 1;  // nine more levels
  gDeepest = 0;
  gInnerStatus = 1;
  view.onMeasure = WriteDeeper;
  int status = PARSE_Tokenize(main, "t", 1);
  view.onMeasure = nullptr;
  gDepth = 0;
  EXPECT_EQ(gInnerStatus, 1);
  EXPECT_EQ(status, 1);
  PARSE_ReleaseBusy(main);
}

TEST(PageEntry, HeldTagsReplayAfterTheBlockClears) {
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/h.html", 0);
  PARSE_Stream* main = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  ASSERT_EQ(PARSE_Tokenize(main, "a", 1), 1);
  LO_PageState* page = view.Page();
  ASSERT_NE(page, nullptr);
  LO_Item placeholder{};
  placeholder.type = LO_SCRIPT;
  page->blockingElement = &placeholder;
  ASSERT_EQ(PARSE_Tokenize(main, "<b>b</b>", 8), 1);
  EXPECT_NE(page->pendingHead, nullptr);
  ASSERT_EQ(PARSE_Tokenize(main, "<base href=/sub/>", 17), 1);
  EXPECT_STREQ(page->lookaheadBase[0], "http://host/sub/");
  EXPECT_STREQ(page->baseAddress, "http://host/h.html");  // not until laid out
  PARSE_ReleaseBusy(main);                                // the loader is done, layout still holds the stream
  EXPECT_FALSE(page->finished);
  LO_ResumeLayout(&view.context, page->head, page->head);
  EXPECT_TRUE(view.Page()->finished);
  ASSERT_EQ(view.Texts().size(), 2u);
  EXPECT_STREQ(view.Texts()[0]->text.text, "a");
  EXPECT_STREQ(view.Texts()[1]->text.text, "b");
  EXPECT_TRUE(view.Texts()[1]->text.style->fontMask & LO_FONT_BOLD);
  EXPECT_STREQ(view.Page()->baseAddress, "http://host/sub/");
}

}  // namespace

namespace {

TEST(PageEntry, ThroughTheConverterStream) {
  lotest::TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/c.html", 0);
  void* editorSlot = nullptr;
  NetStream* stream = PARSE_HTMLConverter(1, &editorSlot, url, &view.context);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->isWriteReady(stream->data), 4096u);
  EXPECT_EQ(stream->putBlock(stream->data, "<b>con", 6), 1);
  EXPECT_EQ(stream->putBlock(stream->data, "verted</b>", 10), 1);
  stream->complete(stream->data);
  free(stream);
  NET_ReleaseURLRecord(url);
  ASSERT_EQ(view.Texts().size(), 1u);  // text cut by the write boundary joins again
  EXPECT_STREQ(view.Texts()[0]->text.text, "converted");
  EXPECT_TRUE(view.Called("documentLaidOut"));
  EXPECT_FALSE(PARSE_ContextIsParsing(&view.context));
}

}  // namespace

namespace {

TEST(PageEntry, LineLimitDropsTheOldestLinesAndFollowsTheEnd) {
  lotest::TestView view;
  view.height = 30;  // shows two and a half lines of 12 px
  std::string doc;
  for (char c = 'a'; c <= 'h'; ++c) doc += std::string(1, c) + "<br>";
  view.LoadPieces({doc}, "http://host/log.html", 3);
  LO_DocState* s = view.Main();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(LO_LineCount(s), 3);
  LO_Item* first = LO_LineStart(s, 0);
  ASSERT_EQ(first->type, LO_TEXT);
  EXPECT_STREQ(first->text.text, "f");
  EXPECT_EQ(first->any.y, 0);
  EXPECT_EQ(LO_LineStart(s, 2)->any.y, 24);
  EXPECT_EQ(s->y, 36);
  // The view followed the end: its bottom is the document's end.
  EXPECT_EQ(view.viewY + view.height, 36);
  // Ids stay unique and growing along the kept lines.
  int32_t last = -1;
  for (LO_Item* e = first; e; e = e->any.next) {
    EXPECT_GT(e->any.elementId, last);
    last = e->any.elementId;
  }
}

// Pages shown one after another in a window: each takes the blocks the one
// before filled, no more, so a page reloaded again and again (a refresh of
// no delay to itself) keeps its memory where it was.
TEST(PageEntry, PagesInTurnKeepOnlyTheBlocksThePageBeforeFilled) {
  auto blocks = [](TestView& v) {
    size_t n = 0;
    for (const LO_PoolBlock* b = v.Page() && v.Page()->pool ? v.Page()->pool->first : nullptr; b; b = b->next) ++n;
    return n;
  };
  TestView v;
  std::string large = "<body>";
  for (int i = 0; i < 20000; ++i) large += "word ";
  v.Load(large);
  const size_t filled = blocks(v);
  ASSERT_GT(filled, 10u);
  v.Load("<body>r");
  EXPECT_EQ(blocks(v), filled + 1);  // the large page's, to be refilled
  for (int i = 0; i < 200; ++i) v.Load("<body>r");
  EXPECT_LE(blocks(v), 2u);
}

}  // namespace
