// Named anchors, the line index accessors, the embed data list and the
// small queries of element storage.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lotest::TestView;

// The walk starts at the newest anchor, so of two with the same name the later one in the document
// is returned. Null means that no such anchor was recorded.
LO_NamedAnchor* Named(TestView& view, const char* name) {
  for (LO_NamedAnchor* a = view.Page()->namedAnchors; a; a = a->next)
    if (std::string(a->name) == name) return a;
  return nullptr;
}

// An anchor waits for the next element laid out and takes it, so "here" ends up pointing at the
// text inside the tag and shares its y.
TEST(NamedAnchors, TakeTheElementThatFollows) {
  TestView view;
  view.Load("<P>first</P><A NAME=here>target</A> more<BR><A NAME=two></A>x");
  LO_NamedAnchor* a = Named(view, "here");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->element, nullptr);
  EXPECT_EQ(std::string(a->element->text.text, a->element->text.textLength), "target");
  EXPECT_EQ(a->y, a->element->any.y);
  // The paragraph before it pushes the anchor down the page, so a y of 0 would mean it was never
  // filled in.
  EXPECT_GT(a->y, 0);
  // This anchor encloses nothing, yet it is recorded all the same.
  ASSERT_NE(Named(view, "two"), nullptr);
  EXPECT_EQ(view.Page()->namedAnchors, Named(view, "two"));  // newest first
}

TEST(NamedAnchors, NotRecordedUnderALineLimit) {
  TestView view;
  // The last argument is the line limit; with it set, the page keeps no anchor even though the
  // text is laid out.
  view.LoadPieces({"<A NAME=n>x</A>"}, "http://host/doc.html", 2);
  EXPECT_EQ(view.Page()->namedAnchors, nullptr);
}

TEST(Storage, LineStartBoundsAndQueries) {
  TestView view;
  view.Load("a<BR>b<BR>c");
  LO_DocState* s = view.Main();
  ASSERT_GE(s->lineCount, 3);
  EXPECT_NE(LO_LineStart(s, 0), nullptr);
  // A negative index and the last line both give null, so callers have to test the result before
  // walking a line.
  EXPECT_EQ(LO_LineStart(s, -1), nullptr);
  EXPECT_EQ(LO_LineStart(s, s->lineCount - 1), nullptr);  // the line being built
  // same holds only when b carries a fragment and the parts before "#" are equal. A fragment on a
  // is ignored, and two identical addresses without one give false.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"http://h/p", "http://h/p#x", true},
               {"http://h/p", "http://h/p", false},
               {"http://h/p#y", "http://h/p#x", true},
               {"http://h/p", "http://h/q#x", false}};
  for (const Case& c : cases) EXPECT_EQ(LO_IsFragmentOf(c.a, c.b), c.same) << c.a << " " << c.b;
  LO_SetDefaultTarget(&view.context, "frame1");
  EXPECT_STREQ(view.Page()->defaultTarget, "frame1");
  EXPECT_STREQ(LO_BaseAddress(&view.context), "http://host/doc.html");
}

// The same list is passed twice, and only the editor setting differs: a browser window reports 0
// bytes, an editor window the size of the whole list.
TEST(Storage, RecycleListCountsWideRecords) {
  TestView view;
  view.Load("a<BR>b");
  LO_Item* first = LO_LineStart(view.Main(), 0);
  int count = 0;
  for (LO_Item* e = first; e; e = e->any.next) ++count;
  EXPECT_EQ(LO_FreeRecycleList(&view.context, first), 0);  // browser windows keep their records
  view.context.isEditor = 1;
  // Each record counts with the full size of LO_Item whatever its type, so the total is the number
  // of elements times one fixed size.
  EXPECT_EQ(LO_FreeRecycleList(&view.context, first), count * static_cast<int64_t>(sizeof(LO_Item)));
  // Set back so that the view is torn down as the browser window it was built as.
  view.context.isEditor = 0;
}

TEST(Storage, EmbedDataGrowsAndIsCleanedUpWithThePage) {
  // The callback below captures nothing, so it can only reach a static counter. The counter is
  // cleared by hand in case the test runs more than once in a process.
  static int cleaned = 0;
  cleaned = 0;
  {
    TestView view;
    view.Load("x");
    static int data = 7;
    // Saving at number 3 in an empty list grows it to 4 entries; the skipped numbers 0 to 2 stay
    // empty, with null data.
    ASSERT_TRUE(LO_SaveEmbedData(
        &view.context, &data, [](void* d) { cleaned += *static_cast<int*>(d); }, 3));
    EXPECT_EQ(view.Page()->savedObjects->count, 4);
    EXPECT_EQ(view.Page()->savedObjects->entries[1].data, nullptr);
  }
  // The view went out of scope just above, which ran the cleanup. 7 means exactly one call: none
  // would leave 0, and two would give 14.
  EXPECT_EQ(cleaned, 7);
}

// The hooks put into view.ops capture nothing, so they note their calls here, in order.
std::vector<std::string> gFreed;

// A plug-in's saved data outlives its element: it waits in the page's embed
// data list at the plug-in's number; the front end is told of every kind it
// holds state for.
TEST(Storage, FreeingObjectElementsTellsTheFrontEndAndKeepsPluginData) {
  gFreed.clear();
  TestView view;
  view.ops.freeEmbed = [](ViewContext*, LO_Item*) { gFreed.push_back("embed"); };
  view.ops.freeEdge = [](ViewContext*, LO_Item*) { gFreed.push_back("edge"); };
  view.ops.hideJavaApp = [](ViewContext*, void*) { gFreed.push_back("applet"); };
  view.Load("x");
  static int saved = 1;
  // The element is built by hand and is not in the page's lists, so LO_FreeElementData is the only
  // thing that releases what it holds.
  LO_Item embed{};
  embed.type = LO_EMBED;
  embed.embed.embedNumber = 2;
  embed.embed.savedData = &saved;
  embed.embed.attributeCount = 1;
  // The attribute arrays and their strings come from the heap because freeing the element gives
  // them back.
  embed.embed.attributeNames = static_cast<char**>(malloc(sizeof(char*)));
  embed.embed.attributeValues = static_cast<char**>(malloc(sizeof(char*)));
  embed.embed.attributeNames[0] = strdup("src");
  embed.embed.attributeValues[0] = strdup("a.swf");
  LO_FreeElementData(&view.context, &embed);
  // Number 2 needs entries 0 to 2, hence 3. The element's own pointer is cleared as the data
  // moves, so the list is left as the one holder.
  ASSERT_EQ(view.Page()->savedObjects->count, 3);
  EXPECT_EQ(view.Page()->savedObjects->entries[2].data, &saved);
  EXPECT_EQ(embed.embed.savedData, nullptr);
  EXPECT_EQ(embed.embed.attributeNames, nullptr);
  LO_Item edge{}, applet{};
  edge.type = LO_EDGE;
  applet.type = LO_JAVA;
  applet.java.code = strdup("A.class");
  static int session = 1;
  // The session is a static int, so it may be let go of but never freed; the element just forgets
  // it.
  applet.java.session = &session;
  LO_FreeElementData(&view.context, &edge);
  LO_FreeElementData(&view.context, &applet);
  EXPECT_EQ(applet.java.code, nullptr);
  EXPECT_EQ(applet.java.session, nullptr) << "the session stays with the page's kept data only";
  EXPECT_EQ(gFreed, (std::vector<std::string>{"embed", "edge", "applet"}));
  view.Page()->savedObjects->entries[2] = LO_EmbedData{};  // the test's data needs no release
}

// The baseline comes from the first line of the content, reached through a document state for a
// sub-document and through the element list for a cell.
TEST(Storage, FirstLineBaselineOfCellsAndSubDocuments) {
  TestView view;
  view.Load("<P>a<BR>b");
  LO_Item sub{};
  sub.type = LO_SUBDOC;
  EXPECT_EQ(LO_FirstLineBaseline(&sub), 0);  // no content
  // The state is only borrowed from the view; the sub-document on the stack is never freed, so it
  // stays the view's.
  sub.subdoc.state = view.Main();
  EXPECT_EQ(LO_FirstLineBaseline(&sub), 10);  // the test font's ascent
  LO_Item cell{}, text{}, feed{};
  cell.type = LO_CELL;
  text.type = LO_TEXT;
  feed.type = LO_LINEFEED;
  feed.lineFeed.baseline = 17;
  // The text comes first in the cell, so the search has to walk on to the line feed, which carries
  // the baseline of 17.
  text.any.next = &feed;
  cell.cell.cellList = &text;
  EXPECT_EQ(LO_FirstLineBaseline(&cell), 17);
  cell.cell.cellList = nullptr;
  // A cell without content gives 0, as a sub-document without a state does.
  EXPECT_EQ(LO_FirstLineBaseline(&cell), 0);
}

TEST(Storage, EditorViewSizeComesFromTheEditorWindow) {
  TestView view;
  view.Load("x");
  // With no editor view to ask, both sizes become 0 in place of whatever the load left in them.
  LO_SetEditorViewSize(&view.context);  // the least front end has no editor view
  EXPECT_EQ(view.Main()->width, 0);
  EXPECT_EQ(view.Main()->height, 0);
}

// Names and the second string go with LO_FreeFieldValueNames, everything
// with LO_FreeFieldValueContents (the sanitizer build checks nothing stays).
TEST(FieldValues, NamesThenContents) {
  LO_FieldValue text{};
  text.type = LO_FIELD_PASSWORD;
  text.text.name = strdup("n");
  text.text.defaultValue = strdup("d");
  text.text.current = strdup("c");
  // Freed members are set to null, which is what lets LO_FreeFieldValueContents run on the same
  // value afterwards without freeing anything twice.
  LO_FreeFieldValueNames(&text);
  EXPECT_EQ(text.text.name, nullptr);
  EXPECT_EQ(text.text.defaultValue, nullptr);
  EXPECT_STREQ(text.text.current, "c");  // the typed value stays
  LO_FreeFieldValueContents(&text);
  EXPECT_EQ(text.text.current, nullptr);

  LO_FieldValue select{};
  select.type = LO_FIELD_SELECT_MULTIPLE;
  select.select.name = strdup("s");
  select.select.optionCount = 2;
  // calloc leaves the other members null. One option has only a text and the other only a value,
  // so freeing must cope with either one absent.
  select.select.options = static_cast<LO_FieldOption*>(calloc(2, sizeof(LO_FieldOption)));
  select.select.options[0].text = strdup("one");
  select.select.options[1].value = strdup("2");
  LO_FreeFieldValueNames(&select);
  EXPECT_EQ(select.select.name, nullptr);
  ASSERT_NE(select.select.options, nullptr);  // options are not names
  LO_FreeFieldValueContents(&select);
  EXPECT_EQ(select.select.options, nullptr);
  // The count goes to 0 together with the array, so a later loop over the options finds none.
  EXPECT_EQ(select.select.optionCount, 0);

  LO_FieldValue key{};
  key.type = LO_FIELD_KEYGEN;
  key.keygen.name = strdup("k");
  key.keygen.challenge = strdup("ch");
  key.keygen.key = strdup("MII");
  LO_FreeFieldValueNames(&key);  // a key generator lets all three go
  EXPECT_EQ(key.keygen.key, nullptr);
  EXPECT_EQ(key.keygen.challenge, nullptr);
}

// A new list starts with one holder and each hold adds one, so two drops are needed here. Only the
// last of them frees the values, their strings and the list.
TEST(SavedState, FormValueListIsSharedUntilTheLastDrop) {
  LO_FormValueList* list = LO_MakeFormValueList();
  ASSERT_NE(list, nullptr);
  list->values = static_cast<LO_FieldValue**>(calloc(1, sizeof(LO_FieldValue*)));
  list->values[0] = static_cast<LO_FieldValue*>(calloc(1, sizeof(LO_FieldValue)));
  list->values[0]->type = LO_FIELD_HIDDEN;
  list->values[0]->plain.name = strdup("h");
  list->count = list->capacity = 1;
  // Holding returns the same pointer, not a copy, so both holders see the same values.
  EXPECT_EQ(LO_HoldFormValueList(list), list);  // history keeps it too
  LO_DropFormValueList(list);
  EXPECT_EQ(list->count, 1);   // still held
  // The pointer is dead after this call and must not be read again.
  LO_DropFormValueList(list);  // frees values and list

  static int released = 0;
  released = 0;
  LO_SavedObjectList* objects = LO_MakeSavedObjectList();
  ASSERT_NE(objects, nullptr);
  objects->entries = static_cast<LO_EmbedData*>(calloc(2, sizeof(LO_EmbedData)));
  objects->count = 2;
  static int a = 3, b = 4;
  objects->entries[0] = {&a, [](void* d) { released += *static_cast<int*>(d); }};
  objects->entries[1] = {&b, [](void* d) { released += *static_cast<int*>(d); }};
  // There was a single holder, so this drop runs both cleanups: 3 + 4 = 7. The differing numbers
  // tell the entries apart, as one run twice and the other not at all would give 6 or 8.
  LO_DropSavedObjectList(objects);
  EXPECT_EQ(released, 7);
}

}  // namespace
