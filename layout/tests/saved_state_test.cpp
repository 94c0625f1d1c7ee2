// State a page leaves with its session-history entry: form values, the
// data plug-ins leave behind and the frame grid come back when the entry's
// document is shown again; the entry frees them when it goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "history/ghist.h"
#include "layout/lointernal.h"
#include "layout_harness.h"
#include "net/neturl.h"
#include "runtime/xp_list.h"

using lotest::TestView;

namespace {

int gCleanups = 0;
void CountCleanup(void*) { ++gCleanups; }

// A window with a session history, and the front end's part of a load:
// the entry is pushed as the document starts to show.
struct HistoryView : TestView {
  HistoryView() { SHL_InitList(&context); }
  ~HistoryView() {
    LO_DestroyDocumentLayout(&context);
    SHL_FreeList(&context);
  }
  void Show(URLRecord* url, const char* html) {
    SHL_PushEntry(&context, SHL_EntryFromURL(&context, url, "t"));
    LoadRecord(url, {html});
  }
  void Open(const char* address, const char* html) {
    URLRecord* url = NET_AllocURLRecord(address, 0);
    ASSERT_NE(url, nullptr);
    Show(url, html);
    NET_ReleaseURLRecord(url);
  }
  HistoryEntry* Current() { return SHL_CurrentEntry(&context.history); }
};

TEST(SavedState, FormValuesAndPluginDataComeBackWithTheEntry) {
  gCleanups = 0;
  {
    HistoryView view;
    view.Open("http://host/form.html", "<P>form");
    HistoryEntry* first = view.Current();
    ASSERT_NE(first, nullptr);
    // The page shares its new records with the entry.
    EXPECT_EQ(SHL_EntrySavedForms(first), view.Page()->formValues);
    EXPECT_EQ(SHL_EntrySavedPlugins(first), view.Page()->savedObjects);
    LO_FieldValue* text = LO_NextFieldValue(&view.context, LO_FIELD_TEXT);
    LO_FieldValue* box = LO_NextFieldValue(&view.context, LO_FIELD_CHECKBOX);
    ASSERT_TRUE(text && box);
    text->text.current = strdup("typed");
    box->toggle.checked = 1;
    static int pluginState = 5;
    ASSERT_TRUE(LO_SaveEmbedData(&view.context, &pluginState, CountCleanup, 0));

    view.Open("http://host/next.html", "other");  // the form page is torn down
    EXPECT_EQ(gCleanups, 0);                      // its entry keeps the plug-in's data
    EXPECT_NE(view.Current(), first);

    // Back: a request made from the first entry updates it in place.
    URLRecord* back = SHL_URLFromEntry(&view.context, first);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->historyReplacePosition, 1);
    view.Show(back, "<P>form");
    NET_ReleaseURLRecord(back);
    EXPECT_EQ(view.Current(), first);
    EXPECT_EQ(view.context.history.entryCount, 2);
    EXPECT_EQ(view.Page()->formValues, SHL_EntrySavedForms(first));
    LO_FieldValue* again = LO_NextFieldValue(&view.context, LO_FIELD_TEXT);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->text.current, nullptr);
    EXPECT_STREQ(again->text.current, "typed");
    // The element at the second index is a radio button now: it starts
    // from the page's defaults.
    LO_FieldValue* changed = LO_NextFieldValue(&view.context, LO_FIELD_RADIO);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->toggle.checked, 0);
    EXPECT_EQ(LO_SavedEmbedData(&view.context, 0), &pluginState);
  }
  EXPECT_EQ(gCleanups, 1);  // once, when the last holder let go
}

TEST(SavedState, WithoutAnEntryThePageAloneHoldsItsState) {
  gCleanups = 0;
  {
    TestView view;  // no session history
    URLRecord* url = NET_AllocURLRecord("http://host/a.html", 0);
    ASSERT_NE(url, nullptr);
    view.LoadRecord(url, {"<P>a"});
    ASSERT_NE(view.Page()->formValues, nullptr);
    EXPECT_EQ(url->savedForms, nullptr);  // nothing would keep it once the page goes
    EXPECT_EQ(url->savedObjects, nullptr);
    static int data = 1;
    LO_SaveEmbedData(&view.context, &data, CountCleanup, 2);
    LO_FieldValue* v = LO_NextFieldValue(&view.context, LO_FIELD_TEXTAREA);
    ASSERT_NE(v, nullptr);
    v->area.name = strdup("comments");
    view.Load("next");
    EXPECT_EQ(gCleanups, 1);
    NET_ReleaseURLRecord(url);
  }
}

TEST(SavedState, FreshFormStateEmptiesTheSavedValues) {
  HistoryView view;
  view.Open("http://host/f.html", "f");
  LO_FieldValue* v = LO_NextFieldValue(&view.context, LO_FIELD_TEXT);
  ASSERT_NE(v, nullptr);
  v->text.current = strdup("old");
  HistoryEntry* first = view.Current();
  view.Open("http://host/g.html", "g");
  URLRecord* back = SHL_URLFromEntry(&view.context, first);
  ASSERT_NE(back, nullptr);
  SHL_PushEntry(&view.context, SHL_EntryFromURL(&view.context, back, "t"));
  back->reloadMethod = 3;  // a forced reload does not keep typed text
  PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, back);
  ASSERT_NE(s, nullptr);
  PARSE_Tokenize(s, "f", 1);
  PARSE_ReleaseBusy(s);
  NET_ReleaseURLRecord(back);
  LO_FieldValue* again = LO_NextFieldValue(&view.context, LO_FIELD_TEXT);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text.current, nullptr);
}

// Nothing is drawn until the element that was at the top of the view is
// laid out again; the view then scrolls to it.
TEST(SavedState, SavedTopElementHoldsDrawingUntilLaidOut) {
  TestView view;
  view.Load("a<BR>b<BR>c<BR>d");
  LO_Item* target = nullptr;
  for (LO_Item* e : view.Texts())
    if (e->any.elementId >= 3 && !target) target = e;
  ASSERT_NE(target, nullptr);
  int32_t id = target->any.elementId, y = target->any.y;
  ASSERT_GT(y, 0);
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  ASSERT_NE(url, nullptr);
  url->docPosition = id;
  view.calls.clear();
  view.viewY = -1;
  view.LoadRecord(url, {"a<BR>b", "<BR>c<BR>d"});
  NET_ReleaseURLRecord(url);
  EXPECT_EQ(view.viewY, y);
  EXPECT_FALSE(view.Main() && view.Main()->drawingHeld);
}

LO_FrameCell* NewCell(const char* address) {
  auto* c = static_cast<LO_FrameCell*>(calloc(1, sizeof(LO_FrameCell)));
  c->address = address ? strdup(address) : nullptr;
  c->name = strdup("f");
  c->borderColor = static_cast<uint8_t*>(calloc(3, 1));
  c->borderWidth = -1;
  return c;
}

// A two-cell grid whose second cell holds a nested grid, with an edge
// between them and a grid step recorded for the first cell.
LO_Frameset* NewGrid(ViewContext* cellContext, HistoryEntry* shown) {
  auto* grid = static_cast<LO_Frameset*>(calloc(1, sizeof(LO_Frameset)));
  grid->width = 400;
  grid->height = 300;
  grid->gridCapacity = 10;
  grid->rowSizes = static_cast<LO_SizeEntry*>(calloc(1, sizeof(LO_SizeEntry)));
  grid->columnSizes = static_cast<LO_SizeEntry*>(calloc(2, sizeof(LO_SizeEntry)));
  LO_FrameCell* a = NewCell("http://host/a.html");
  LO_FrameCell* b = NewCell(nullptr);
  a->context = cellContext;
  a->slots = static_cast<LO_GridSlot*>(calloc(10, sizeof(LO_GridSlot)));
  a->slots[0] = {SHL_RetainEntry(shown), 1};
  b->nested = static_cast<LO_Frameset*>(calloc(1, sizeof(LO_Frameset)));
  b->nested->firstCell = b->nested->lastCell = NewCell("http://host/b.html");
  a->next = b;
  grid->firstCell = a;
  grid->lastCell = b;
  auto* edge = static_cast<LO_FrameEdge*>(calloc(1, sizeof(LO_FrameEdge)));
  edge->cells = static_cast<LO_FrameCell**>(calloc(2, sizeof(LO_FrameCell*)));
  edge->cells[0] = a;
  edge->cells[1] = b;
  edge->cellCount = 2;
  edge->cellCapacity = 2;
  edge->vertical = 1;
  grid->edges = edge;
  return grid;
}

TEST(SavedState, FinishedGridIsKeptWithItsEntryAndFreedWithIt) {
  HistoryView view;
  view.Open("http://host/frames.html", "<P>grid");
  HistoryEntry* framesEntry = view.Current();
  // The cell's window shows a document of its own, with a history.
  HistoryView cellView;
  cellView.Open("http://host/a2.html", "cell");
  TestView::current = &view;
  LO_Frameset* grid = NewGrid(&cellView.context, cellView.Current());
  LO_SetDocumentGrid(&view.context, grid);
  view.Open("http://host/else.html", "else");
  LO_SavedFrameset* saved = SHL_EntrySavedFrames(framesEntry);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->frameset, grid);
  EXPECT_EQ(saved->width, 400);
  LO_FrameCell* a = grid->firstCell;
  EXPECT_STREQ(a->address, "http://host/a2.html");  // what the cell showed last
  EXPECT_EQ(a->context, nullptr);
  ASSERT_NE(a->history, nullptr);
  EXPECT_EQ(XP_ListLength(a->history->list), 1);
  // Back: the grid reaches the new page through the request.
  URLRecord* back = SHL_URLFromEntry(&view.context, framesEntry);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->savedFrameset, saved);
  NET_ReleaseURLRecord(back);
}

TEST(SavedState, GridWithAnUnfinishedCellIsFreedAtTeardown) {
  HistoryView view;
  view.Open("http://host/frames.html", "<P>grid");
  HistoryEntry* framesEntry = view.Current();
  ViewContext blank{};  // a cell window without a document
  blank.documentId = 987654;
  URLRecord* url = NET_AllocURLRecord("http://host/a.html", 0);
  ASSERT_NE(url, nullptr);
  HistoryEntry* shown = SHL_EntryFromURL(&blank, url, "");
  NET_ReleaseURLRecord(url);
  LO_SetDocumentGrid(&view.context, NewGrid(&blank, shown));
  SHL_ReleaseEntry(&blank, shown);  // the grid's slot holds it now
  view.Open("http://host/else.html", "else");
  ASSERT_NE(SHL_EntrySavedFrames(framesEntry), nullptr);
  EXPECT_EQ(SHL_EntrySavedFrames(framesEntry)->frameset, nullptr);
}

TEST(SavedState, EmbedParamsAreFreedWhole) {
  auto* p = static_cast<LO_EmbedParams*>(calloc(1, sizeof(LO_EmbedParams)));
  p->count = 2;
  p->names = static_cast<char**>(calloc(2, sizeof(char*)));
  p->values = static_cast<char**>(calloc(2, sizeof(char*)));
  p->names[0] = strdup("src");
  p->values[0] = strdup("a.swf");
  p->names[1] = strdup("loop");  // a name without a value
  p->source = strdup("http://host/a.swf");
  p->contentType = strdup("application/x-demo");
  LO_FreeEmbedParams(p);  // the sanitizer build finds anything left
  LO_FreeEmbedParams(nullptr);
}

}  // namespace
