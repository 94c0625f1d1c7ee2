// Positioned blocks laid out in a window with a compositor: where LAYER and
// ILAYER sit, how their clip follows the content, what bounds them, the end
// tag's MATCH, visibility, names and stacking, and the CLIP reader.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <string>
#include <vector>

#include "docscript/stystack.h"
#include "layout/loblock.h"
#include "layout/loform.h"
#include "layout/lolayers.h"
#include "layout/loscript.h"
#include "net/neturl.h"

extern std::vector<unsigned> gLayoutTestEvents;

namespace {

using lotest::TestView;

struct Window {
  int owner = 0;
  LYR_Compositor* c = nullptr;
  Window() {
    lotest::ClearTimers();
    c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  }
  ~Window() {
    LYR_FreeCompositor(c);
    lotest::ClearTimers();
  }
};

struct BlockView {
  Window w;
  TestView view;
  explicit BlockView(const std::string& html) {
    view.context.compositor = w.c;
    view.Load(html);
  }
  LYR_Layer* Layer(int32_t id) { return LO_LayerOfLayerId(&view.context, id); }
  LYR_Rect Box(int32_t id) {
    LYR_Rect r{};
    LYR_FetchBox(Layer(id), &r);
    return r;
  }
  // The texts laid out inside the block, in order.
  std::vector<std::string> TextsOf(int32_t id) {
    std::vector<std::string> out;
    LO_LayerRecord* r = LO_LayerRecordById(&view.context, id);
    if (!r || !r->cell) return out;
    for (LO_Item* e = r->cell->cell.cellList; e; e = e->any.next)
      if (e->type == LO_TEXT) out.emplace_back(e->text.text, e->text.textLength);
    return out;
  }
};

TEST(Blocks, LayerSitsAtLeftAndTopFromItsParentBlock) {
  BlockView b("<LAYER LEFT=100 TOP=50 NAME=outer>a<LAYER LEFT=10 TOP=20 NAME=inner>b</LAYER></LAYER>");
  ASSERT_EQ(LO_HighestLayerId(&b.view.context), 2);
  LYR_Layer* outer = b.Layer(1);
  LYR_Layer* inner = b.Layer(2);
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(LYR_NameOf(outer), "outer");
  EXPECT_EQ(LYR_ParentOf(inner), outer);
  EXPECT_EQ(LYR_ParentOf(outer), b.view.Page()->bodyLayer);
  EXPECT_EQ(LYR_LayerXInParent(outer), 100);
  EXPECT_EQ(LYR_LayerYInParent(outer), 50);
  EXPECT_EQ(LYR_LayerXInParent(inner), 10);
  EXPECT_EQ(LYR_LayerYInParent(inner), 20);
  EXPECT_EQ(LO_BlockLeft(inner), 10);
  EXPECT_EQ(LO_BlockTop(inner), 20);
  EXPECT_EQ(LO_LayerIdOfLayer(&b.view.context, inner), 2);
  EXPECT_EQ(LO_LayerIdOfLayer(&b.view.context, b.view.Page()->bodyLayer), 0);
  EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"a"}));
  EXPECT_EQ(b.TextsOf(2), (std::vector<std::string>{"b"}));
  // The main document never saw the blocks' text.
  for (LO_Item* e : b.view.Texts()) EXPECT_NE(std::string(e->text.text, e->text.textLength), "a");
  // A script moving the block works in the same terms.
  LO_MoveBlock(inner, 30, 40);
  EXPECT_EQ(LYR_LayerXInParent(inner), 30);
  EXPECT_EQ(LO_BlockTop(inner), 40);
}

TEST(Blocks, LayerWithoutPositionSitsWhereTheFlowStood) {
  BlockView b("<P>hello<LAYER>x</LAYER>");
  LYR_Layer* l = b.Layer(1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(LYR_LayerXInParent(l), 50);  // "hello" is 50 px in the test view
  EXPECT_EQ(LYR_LayerYInParent(l), b.view.Texts()[0]->any.y);
}

TEST(Blocks, InflowLayerIsShiftedFromItsPlaceAndPushesTextDown) {
  BlockView b("abc<ILAYER LEFT=5>x<BR>y<BR>z</ILAYER>after");
  LYR_Layer* l = b.Layer(1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(LYR_LayerXInParent(l), 35);  // its place after "abc", plus 5
  EXPECT_EQ(LO_BlockLeft(l), 5);
  int32_t ox = 0, oy = 0;
  LO_BlockOrigin(l, &ox, &oy);
  EXPECT_EQ(ox, 30);
  EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"x", "y", "z"}));
  LYR_Rect box = b.Box(1);
  LO_Item* after = nullptr;
  for (LO_Item* e : b.view.Texts())
    if (std::string(e->text.text, e->text.textLength) == "after") after = e;
  ASSERT_NE(after, nullptr);
  EXPECT_GE(after->any.y, oy + box.bottom);
  EXPECT_GE(box.bottom, 36);  // three lines of 12 px
}

TEST(Blocks, ShortInflowLayerStaysOnItsLine) {
  BlockView b("ab<ILAYER>cd</ILAYER>ef");
  std::vector<LO_Item*> texts = b.view.Texts();
  ASSERT_FALSE(texts.empty());
  LO_Item* ef = texts.back();
  EXPECT_EQ(std::string(ef->text.text, ef->text.textLength), "ef");
  EXPECT_EQ(ef->any.y, texts.front()->any.y);
  EXPECT_EQ(ef->any.x, 40);  // after "ab" and the block's "cd"
}

struct ClipCase {
  const char* html;
  LYR_Rect box;  // top, left, bottom, right
};

class BlockClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(BlockClip, BoxFollowsClipBoundsAndContent) {
  BlockView b(GetParam().html);
  LYR_Rect r = b.Box(1);
  const LYR_Rect& want = GetParam().box;
  EXPECT_EQ(r.top, want.top);
  EXPECT_EQ(r.left, want.left);
  EXPECT_EQ(r.bottom, want.bottom);
  EXPECT_EQ(r.right, want.right);
}

// Text is 10 px a byte and 12 px a line in the test view.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockClip,
    ::testing::Values(
        // Two values: width and height from the top-left corner, whatever
        // the content.
        ClipCase{"<LAYER CLIP=\"10,20\">a long line of text<BR>b<BR>c</LAYER>", {0, 0, 20, 10}},
        // Automatic left and top take in a child block sticking out.
        ClipCase{"<LAYER CLIP=\"auto,auto,100,100\"><LAYER LEFT=-20 TOP=-10>x</LAYER></LAYER>", {-10, -20, 100, 100}},
        ClipCase{"<LAYER CLIP=\"0,0,100,100\"><LAYER LEFT=-20 TOP=-10>x</LAYER></LAYER>", {0, 0, 100, 100}},
        // No clip: the box is the content.
        ClipCase{"<LAYER>abcd<BR>ef</LAYER>", {0, 0, 24, 40}},
        // HEIGHT with OVERFLOW hidden bounds the box; visible lets it grow.
        ClipCase{"<LAYER WIDTH=100 HEIGHT=50 OVERFLOW=hidden>1<BR>2<BR>3<BR>4<BR>5<BR>6<BR>7<BR>8</LAYER>",
                 {0, 0, 50, 100}},
        ClipCase{"<LAYER WIDTH=100 HEIGHT=50 OVERFLOW=visible>1<BR>2<BR>3<BR>4<BR>5<BR>6<BR>7<BR>8</LAYER>",
                 {0, 0, 96, 100}},
        ClipCase{"<LAYER WIDTH=100 HEIGHT=50>1</LAYER>", {0, 0, 50, 100}}));

TEST(Blocks, EndTagWithAnotherMatchLeavesTheBlockOpen) {
  BlockView b("<LAYER MATCH=one>a</LAYER MATCH=two>b</LAYER MATCH=one>c");
  EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"a", "b"}));
  bool cInMain = false;
  for (LO_Item* e : b.view.Texts()) cInMain |= std::string(e->text.text, e->text.textLength) == "c";
  EXPECT_TRUE(cInMain);
  EXPECT_FALSE(LO_InsideBlock(b.view.Page()));
}

TEST(Blocks, BlockLeftOpenIsClosedAtTheEnd) {
  BlockView b("<LAYER>a<LAYER>b");
  EXPECT_FALSE(LO_InsideBlock(b.view.Page()));
  EXPECT_EQ(b.TextsOf(2), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(b.view.Page()->finished);
}

TEST(Blocks, VisibilityNamesAndStacking) {
  BlockView b(
      "<LAYER NAME=base>0</LAYER>"
      "<LAYER NAME=hidden VISIBILITY=HIDE>1<LAYER NAME=shown VISIBILITY=SHOW>2</LAYER>"
      "<LAYER NAME=follows>3</LAYER></LAYER>"
      "<LAYER NAME=1digit>4</LAYER><LAYER ID=_under>5</LAYER>"
      "<LAYER NAME=behind ABOVE=base>6</LAYER><LAYER Z-INDEX=-1 NAME=front>7</LAYER>");
  LYR_Layer* hidden = b.Layer(2);
  LYR_Layer* shown = b.Layer(3);
  LYR_Layer* follows = b.Layer(4);
  EXPECT_EQ(LYR_HiddenFlag(hidden), 1);
  EXPECT_EQ(LYR_HiddenFlag(shown), 0);
  EXPECT_TRUE(LYR_FlagWord(shown) & LYR_F_OWN_VISIBILITY);
  EXPECT_FALSE(LYR_FlagWord(follows) & LYR_F_OWN_VISIBILITY);
  EXPECT_EQ(LYR_NameOf(b.Layer(5)), nullptr);
  EXPECT_EQ(LYR_NameOf(b.Layer(6)), nullptr);
  // ABOVE puts the block directly behind its sibling; no z-index puts it
  // in front of all.
  LYR_Layer* base = b.Layer(1);
  EXPECT_EQ(LYR_BackSibling(base), b.Layer(7));
  EXPECT_EQ(LYR_FrontSibling(b.Layer(8)), nullptr);
  EXPECT_EQ(LYR_ParentOf(b.Layer(8)), b.view.Page()->bodyLayer);
}

TEST(Blocks, ContentIsPaintedThroughTheBlock) {
  static std::vector<std::string> drawn;
  drawn.clear();
  Window w;
  TestView view;
  view.context.compositor = w.c;
  view.ops.drawText = [](ViewContext*, int, LO_Item* e) { drawn.emplace_back(e->text.text, e->text.textLength); };
  view.Load("main<LAYER LEFT=200 TOP=100>inside</LAYER><LAYER VISIBILITY=HIDE>secret</LAYER>");
  LYR_PaintNow(w.c);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "inside"), drawn.end());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "main"), drawn.end());
  EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "secret"), drawn.end());
}

TEST(Blocks, WithoutCompositorLayersAreIgnored) {
  TestView view;
  view.Load("a<LAYER LEFT=10>b</LAYER>c");
  EXPECT_EQ(LO_HighestLayerId(&view.context), 0);
  EXPECT_EQ(view.Texts().size(), 3u);
}

TEST(Blocks, ScriptLayerIsHiddenUnderItsParent) {
  Window w;
  TestView view;
  view.context.compositor = w.c;
  view.Load("<LAYER NAME=p>x</LAYER>");
  int32_t id = LO_NewScriptLayer(&view.context, 120, 1);
  ASSERT_EQ(id, 2);
  LYR_Layer* l = LO_LayerOfLayerId(&view.context, id);
  EXPECT_EQ(LYR_ParentOf(l), LO_LayerOfLayerId(&view.context, 1));
  EXPECT_EQ(LYR_HiddenFlag(l), 1);
  EXPECT_TRUE(LO_LayerRecordById(&view.context, id)->madeByScript);
  EXPECT_EQ(LO_LayerRecordById(&view.context, 3), nullptr);
  // No block under a parent that is not there, not even the id the new
  // block would take (it would become its own parent).
  for (int32_t missing : {3, 9}) EXPECT_EQ(LO_NewScriptLayer(&view.context, 50, missing), -1) << missing;
  EXPECT_EQ(LO_HighestLayerId(&view.context), 2);
}

// Scripts find a block's images, links, named anchors and forms by their
// index in the block; the document's own lists leave them out.
TEST(Blocks, LayerDocumentsListTheirOwnObjects) {
  static int reads;
  reads = 0;
  Window w;
  TestView view;
  view.context.compositor = w.c;
  view.ops.createFormWidget = [](ViewContext*, LO_Item* e) {
    e->form.any.width = e->form.any.height = 10;
    return 1;
  };
  view.ops.readFormValue = [](ViewContext*, LO_Item*, int) { ++reads; };
  view.Load(
      "<IMG SRC=a.gif WIDTH=1 HEIGHT=1><A HREF=d.html>d</A>"
      "<LAYER><IMG SRC=b.gif WIDTH=1 HEIGHT=1><A HREF=x.html>x</A><A NAME=n>m</A>"
      "<FORM><INPUT NAME=q></FORM></LAYER><IMG SRC=c.gif WIDTH=1 HEIGHT=1>");
  ViewContext* c = &view.context;
  auto address = [](LO_Item* im) { return std::string(im ? im->image.address : ""); };
  EXPECT_NE(address(LO_ImageByIndex(c, 0, 0)).find("a.gif"), std::string::npos);
  EXPECT_NE(address(LO_ImageByIndex(c, 0, 1)).find("c.gif"), std::string::npos);
  EXPECT_NE(address(LO_ImageByIndex(c, 1, 0)).find("b.gif"), std::string::npos);
  EXPECT_EQ(LO_ImageByIndex(c, 1, 1), nullptr);
  EXPECT_EQ(LO_ReflectAllImages(c, 1), 1);
  EXPECT_EQ(LO_ReflectAllImages(c, 0), 2);
  ASSERT_NE(LO_LinkByIndex(c, 1, 0), nullptr);
  EXPECT_NE(std::string(LO_LinkByIndex(c, 1, 0)->address).find("x.html"), std::string::npos);
  EXPECT_NE(std::string(LO_LinkByIndex(c, 0, 0)->address).find("d.html"), std::string::npos);
  EXPECT_EQ(LO_LinkByIndex(c, 0, 1), nullptr);
  EXPECT_EQ(LO_ReflectAllLinks(c, 0), 1);
  EXPECT_NE(LO_NamedAnchorByIndex(c, 1, 0), nullptr);
  EXPECT_EQ(LO_NamedAnchorByIndex(c, 0, 0), nullptr);
  EXPECT_EQ(LO_ReflectAllForms(c, 1), 1);
  EXPECT_EQ(LO_ReflectAllForms(c, 0), 0);
  // The block's form values are read back with the block's forms only.
  LO_CollectLayerFormValues(c, 0, 0);
  EXPECT_EQ(reads, 0);
  LO_CollectLayerFormValues(c, 1, 0);
  EXPECT_EQ(reads, 1);
}

// Elements whose style positions them open a block their end closes.
TEST(Blocks, StylePositionedElementsAreBlocks) {
  Window w;
  TestView view;
  view.context.compositor = w.c;
  JSS_Table* tags = JSS_NewTable(JSS_TAGS, nullptr);
  JSS_Table* classes = JSS_NewTable(JSS_CLASSES, nullptr);
  JSS_Table* ids = JSS_NewTable(JSS_IDS, nullptr);
  auto rule = [](JSS_Table* t, const char* name, const char* property, const char* value) {
    JSS_Rule* r = JSS_RuleFor(t, name);
    ASSERT_TRUE(JSS_SetProperty(&r->properties, property, JSS_TEXT, 0, 0, value, false));
  };
  rule(ids, "abs", "position", "absolute");
  rule(ids, "abs", "left", "30px");
  rule(ids, "abs", "top", "40px");
  rule(ids, "abs", "clip", "rect(0px 50px 20px 0px)");
  rule(ids, "rel", "position", "Relative");
  rule(ids, "rel", "left", "5");
  URLRecord* url = NET_AllocURLRecord("http://host/s.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  PARSE_Tokenize(s, "<HTML>", 6);
  ASSERT_NE(view.Page(), nullptr);
  view.Page()->styleStack->AttachRules(tags, classes, ids);
  std::string body = "<DIV ID=abs>in</DIV>ab<SPAN ID=rel>cd</SPAN>after";
  PARSE_Tokenize(s, body.data(), static_cast<int32_t>(body.size()));
  PARSE_ReleaseBusy(s);
  ASSERT_EQ(LO_HighestLayerId(&view.context), 2);
  LYR_Layer* abs = LO_LayerOfLayerId(&view.context, 1);
  EXPECT_EQ(LYR_LayerXInParent(abs), 30);
  EXPECT_EQ(LYR_LayerYInParent(abs), 40);
  LYR_Rect box{};
  LYR_FetchBox(abs, &box);
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(box.bottom, 20);
  LYR_Layer* rel = LO_LayerOfLayerId(&view.context, 2);
  EXPECT_EQ(LO_BlockLeft(rel), 5);
  EXPECT_FALSE(LO_InsideBlock(view.Page()));
  std::string main;
  for (LO_Item* e : view.Texts()) main.append(e->text.text, e->text.textLength);
  EXPECT_EQ(main.find("in"), std::string::npos);
  EXPECT_NE(main.find("after"), std::string::npos);
  LO_DestroyDocumentLayout(&view.context);
  JSS_FreeTable(tags);
  JSS_FreeTable(classes);
  JSS_FreeTable(ids);
}

struct ClipText {
  const char* text;
  bool ok;
  LYR_Rect clip;
  int32_t mask;
};

TEST(Blocks, ClipAttributeReader) {
  const ClipText cases[] = {
      {"10,20", true, {0, 0, 20, 10}, 0},
      {"  10 ,\t20 ", true, {0, 0, 20, 10}, 0},
      {"1,2,3,4", true, {2, 1, 4, 3}, 0},
      {"auto,auto,100,100", true, {0, 0, 100, 100}, 12},
      {"AUTO 5 auto 7", true, {5, 0, 7, 0}, 10},
      {"50%,10", true, {0, 0, 20, 100}, 0},  // x percentages of 200, y lengths scaled by 2
      {"1,2,3", false, {0, 0, 0, 0}, 15},
      {"", false, {0, 0, 0, 0}, 15},
      {"1,2,3,4,5", true, {2, 1, 4, 3}, 0},  // only four are read
  };
  for (const ClipText& c : cases) {
    LYR_Rect r{9, 9, 9, 9};
    int32_t mask = -1;
    bool scaled = std::string(c.text) == "50%,10";
    bool ok = LO_ParseBlockClip(c.text, 1, scaled ? 2 : 1, 200, 300, &r, &mask);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
    EXPECT_EQ(r.top, c.clip.top) << c.text;
    EXPECT_EQ(r.left, c.clip.left) << c.text;
    EXPECT_EQ(r.bottom, c.clip.bottom) << c.text;
    EXPECT_EQ(r.right, c.clip.right) << c.text;
  }
}

// LAYER SRC: layout waits while the source loads into the block; the tag's
// own content never shows.
struct SourceLoadCall {
  URLRecord* url = nullptr;
  int32_t format = 0;
  NetExitRoutine exit = nullptr;
};
SourceLoadCall gSource;

int HoldSource(URLRecord* url, int32_t format, ViewContext*, NetExitRoutine exit) {
  // The load's reference goes to its exit routine; the test holds one of
  // its own to look at the record after that.
  gSource = SourceLoadCall{NET_RetainURLRecord(url), format, exit};
  return 0;
}

TEST(BlockSource, LayerSrcShowsTheSourceInsteadOfItsContent) {
  gSource = SourceLoadCall{};
  lotest::loadHook = HoldSource;
  {
    BlockView b("<LAYER SRC=part.html NAME=p>own<LAYER>inner</LAYER>text</LAYER>after");
    ASSERT_NE(gSource.url, nullptr);
    EXPECT_STREQ(gSource.url->address, "http://host/part.html");
    EXPECT_STREQ(gSource.url->referrer, "http://host/doc.html");
    EXPECT_EQ(gSource.format, 87);
    EXPECT_TRUE(b.view.Texts().empty());  // layout waits for the source
    PARSE_Stream* source = PARSE_NewParserStream(23, &b.view.context, LO_TakeParserTag, gSource.url);
    ASSERT_NE(source, nullptr);
    const char html[] = "from<BR>source";
    PARSE_Tokenize(source, html, static_cast<int32_t>(sizeof html - 1));
    PARSE_FinishStream(source);
    gSource.exit(gSource.url, 0, &b.view.context);
    EXPECT_EQ(gSource.url->refCount, 1);  // layout let the load's go
    EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"from", "source"}));
    std::string main;
    for (LO_Item* e : b.view.Texts()) main.append(e->text.text, e->text.textLength);
    EXPECT_EQ(main, "after");
    // The suppressed copy of the tag's content made no block of its own.
    EXPECT_EQ(LO_HighestLayerId(&b.view.context), 1);
  }
  lotest::loadHook = nullptr;
  NET_ReleaseURLRecord(gSource.url);
}

TEST(BlockSource, FailedSourceLoadLetsLayoutGoOn) {
  BlockView b("<LAYER SRC=part.html>own</LAYER>after");  // every load fails at once
  std::string main;
  for (LO_Item* e : b.view.Texts()) main.append(e->text.text, e->text.textLength);
  EXPECT_EQ(main, "after");
  EXPECT_TRUE(b.TextsOf(1).empty());
}

// A script replaces a block's content: document.open in the layer, then
// written text, or its src set. What the block held goes; the written
// stream's end closes the block and tells scripting it loaded.
std::vector<std::string> MainTexts(BlockView& b) {
  std::vector<std::string> out;
  for (LO_Item* e : b.view.Texts()) out.emplace_back(e->text.text, e->text.textLength);
  return out;
}

void Write(ViewContext* context, URLRecord* url, const std::string& html) {
  PARSE_Stream* s = PARSE_NewParserStream(23, context, LO_TakeParserTag, url);
  ASSERT_NE(s, nullptr);
  PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
  PARSE_FinishStream(s);
}

TEST(ScriptBlockLoad, WrittenContentReplacesTheBlocksOwn) {
  BlockView b("<P>top<LAYER NAME=a WIDTH=300>old<LAYER NAME=inner>deep</LAYER></LAYER><P>end");
  ASSERT_EQ(LO_HighestLayerId(&b.view.context), 2);
  ASSERT_TRUE(b.view.Page()->finished);
  LYR_Layer* layer = b.Layer(1);
  ASSERT_NE(b.Layer(2), nullptr);
  gLayoutTestEvents.clear();
  ASSERT_TRUE(LO_PrepareLayerLoad(&b.view.context, 1, "http://host/doc.html", 200));
  EXPECT_TRUE(LO_InScriptCreatedBlock(b.view.Page()));
  // One block at a time.
  EXPECT_FALSE(LO_PrepareLayerLoad(&b.view.context, 1, "http://host/doc.html", 200));
  Write(&b.view.context, nullptr, "fresh<BR>lines");
  EXPECT_FALSE(LO_InsideBlock(b.view.Page()));
  EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"fresh", "lines"}));
  EXPECT_EQ(b.Layer(1), layer);    // the block keeps its layer and id
  EXPECT_EQ(b.Layer(2), nullptr);  // the block inside it went
  EXPECT_EQ(MainTexts(b), (std::vector<std::string>{"top", "end"}));
  bool loaded = false;
  for (unsigned e : gLayoutTestEvents) loaded = loaded || e == 0x80000;
  EXPECT_TRUE(loaded);
  // Done again, the block takes the next content the same way.
  ASSERT_TRUE(LO_PrepareLayerLoad(&b.view.context, 1, nullptr, 200));
  Write(&b.view.context, nullptr, "third");
  EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"third"}));
  EXPECT_FALSE(LO_InsideBlock(b.view.Page()));
}

TEST(ScriptBlockLoad, RefusedWithoutABlockOrWhileOneIsOpen) {
  BlockView b("<LAYER NAME=a>x</LAYER>");
  struct Case {
    int32_t id;
    bool ok;
  };
  for (Case c : {Case{0, false}, Case{7, false}, Case{-1, false}})
    EXPECT_EQ(LO_PrepareLayerLoad(&b.view.context, c.id, nullptr, 100), c.ok) << c.id;
  TestView bare;  // no document
  EXPECT_FALSE(LO_PrepareLayerLoad(&bare.context, 1, nullptr, 100));
  EXPECT_FALSE(LO_LoadLayerSource(&bare.context, 1, "a.html", nullptr, 100));
}

TEST(ScriptBlockLoad, SourceLoadsIntoTheBlockAndItsEndClosesIt) {
  gSource = SourceLoadCall{};
  lotest::loadHook = HoldSource;
  {
    BlockView b("<LAYER NAME=a>old</LAYER>after");
    ASSERT_TRUE(LO_LoadLayerSource(&b.view.context, 1, "sub/part.html", "http://host/doc.html", 250));
    ASSERT_NE(gSource.url, nullptr);
    EXPECT_STREQ(gSource.url->address, "http://host/sub/part.html");
    EXPECT_STREQ(gSource.url->referrer, "http://host/doc.html");
    EXPECT_EQ(gSource.format, 87);
    EXPECT_STREQ(LO_BaseAddress(&b.view.context), "http://host/sub/part.html");
    // Scripts in the loaded content run as the address they came from.
    EXPECT_STREQ(LO_BlockScriptOrigin(b.view.Page()), "http://host/sub/part.html");
    EXPECT_TRUE(b.TextsOf(1).empty());
    Write(&b.view.context, gSource.url, "from<BR>source");
    gSource.exit(gSource.url, 0, &b.view.context);
    EXPECT_STREQ(LO_BlockScriptOrigin(b.view.Page()), b.view.Page()->documentAddress);
    EXPECT_EQ(gSource.url->refCount, 1);  // layout let the load's go
    EXPECT_FALSE(LO_InsideBlock(b.view.Page()));
    EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"from", "source"}));
    EXPECT_EQ(MainTexts(b), (std::vector<std::string>{"after"}));
  }
  lotest::loadHook = nullptr;
  NET_ReleaseURLRecord(gSource.url);
}

TEST(ScriptBlockLoad, FailedSourceLoadClosesTheBlock) {
  BlockView b("<LAYER NAME=a>old</LAYER>after");  // every load fails at once
  EXPECT_FALSE(LO_LoadLayerSource(&b.view.context, 1, "part.html", nullptr, 250));
  EXPECT_FALSE(LO_InsideBlock(b.view.Page()));
  EXPECT_TRUE(b.TextsOf(1).empty());
  // The page takes the next script load.
  EXPECT_TRUE(LO_PrepareLayerLoad(&b.view.context, 1, nullptr, 100));
  Write(&b.view.context, nullptr, "next");
  EXPECT_EQ(b.TextsOf(1), (std::vector<std::string>{"next"}));
}

}  // namespace

namespace {
// A block's own background colour is painted over its box, whether or not
// it holds content: the compositor puts the surface's origin at the block,
// so the fill lands at the block's place on the surface.
TEST(Blocks, EmptyBlockPaintsItsBackgroundOverItsBox) {
  struct Erase {
    int32_t x, y;
    uint32_t w, h;
    uint8_t rgb[3];
  };
  static std::vector<Erase> erased;
  static LYR_Surface* surface;
  erased.clear();
  Window w;
  surface = w.c->window;
  TestView view;
  view.context.compositor = w.c;
  view.ops.eraseBackground = [](ViewContext*, int, int32_t x, int32_t y, uint32_t width, uint32_t height, void* color) {
    auto* c = static_cast<uint8_t*>(color);
    if (!c) return;
    erased.push_back({x + surface->originX, y + surface->originY, width, height, {c[0], c[1], c[2]}});
  };
  view.Load("<body bgcolor=#ffff00>Right.\n<layer left=100 top=100 width=100 height=80 bgcolor=#0000ff></layer>");
  ASSERT_EQ(LO_HighestLayerId(&view.context), 1);
  LYR_PaintNow(w.c);
  bool blue = false, yellow = false;
  for (const Erase& e : erased) {
    if (e.rgb[0] == 0 && e.rgb[1] == 0 && e.rgb[2] == 255) {
      blue = true;
      EXPECT_EQ(e.x, 100);
      EXPECT_EQ(e.y, 100);
      EXPECT_EQ(e.w, 100u);
      EXPECT_EQ(e.h, 80u);
    }
    yellow = yellow || (e.rgb[0] == 255 && e.rgb[2] == 0 && e.x == 0 && e.y == 0);
  }
  EXPECT_TRUE(blue);
  EXPECT_TRUE(yellow);  // the document's own background from the top left
}
}  // namespace
