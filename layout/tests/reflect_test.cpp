// Layout's objects for scripts: what is asked for while laying out, the
// lookups by index and the collections scripts ask for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "docscript/lkscript.h"
#include "layout/loform.h"
#include "layout/lyrcomp.h"
#include "layout_harness.h"
#include "script/jsapi.h"
#include "test_timers.h"

using lotest::TestView;

namespace {

struct Request {
  int32_t kind, index;
  void* object;
};
std::vector<Request> gRequests;
std::vector<int32_t> gReflected;  // indexes the collections asked for
std::vector<std::string> gHandlers;
int gImageReady = 0, gFormsDone = 0;
int gGroup = 0;                     // the image group the views draw in
std::vector<int32_t> gImageEvents;  // load 1, abort 2, error 3, in order
bool gJava = false;

void Reset() {
  gRequests.clear();
  gReflected.clear();
  gHandlers.clear();
  gImageReady = gFormsDone = 0;
  gImageEvents.clear();
}

}  // namespace

// Doubles of the script side.
static void FakeReflectObject(ViewContext*, void* object, const PARSE_Tag*, int32_t, int32_t index, int32_t kind) {
  gRequests.push_back({kind, index, object});
}
static void FakePostImageEvent(ViewContext*, LO_Item*, int32_t code) {
  gImageReady += code == 0;
  if (code) gImageEvents.push_back(code);
}
static void FakePostFormDone(ViewContext*, LO_FormRecord*) { ++gFormsDone; }
static void FakePostWindowHandlers(ViewContext*, char* handlers[10], char* id, char* tagText, bool fromBody, int32_t) {
  for (int i = 0; i < 10; ++i) {
    if (handlers[i]) gHandlers.push_back(std::to_string(i) + "=" + handlers[i]);
    free(handlers[i]);
  }
  gHandlers.push_back(fromBody ? "body" : "frameset");
  free(id);
  free(tagText);
}

// The script side's entry points answer with these in the whole binary.
[[maybe_unused]] const bool kScriptDoublesInstalled = [] {
  lk_testDoubles.reflectObject = FakeReflectObject;
  lk_testDoubles.postImageEvent = FakePostImageEvent;
  lk_testDoubles.postFormDone = FakePostFormDone;
  lk_testDoubles.postWindowHandlers = FakePostWindowHandlers;
  return true;
}();

void* lk_ReflectImage(ViewContext*, LO_Item* image, const PARSE_Tag*, int32_t, int32_t index) {
  gReflected.push_back(index);
  image->image.scriptObject = image;
  return image;
}
void* lk_ReflectLink(ViewContext*, LO_LinkRecord* link, const PARSE_Tag*, int32_t, int32_t index) {
  gReflected.push_back(index);
  link->scriptObject = link;
  return link;
}
void* lk_ReflectApplet(ViewContext*, LO_Item* applet, const PARSE_Tag*, int32_t, int32_t index) {
  gReflected.push_back(index);
  return applet;
}

namespace {

// Images are found by number while the page still grows and after a
// table's cells are laid out again with their images in them: each number
// gives the image the page's list holds for it.
TEST(Reflection, ImagesAreFoundByNumberAsThePageGrowsAndItsCellsAreLaidOutAgain) {
  Reset();
  TestView v;
  v.width = 200;
  std::vector<std::string> pieces;
  for (int i = 0; i < 40; ++i) pieces.push_back("<img src=i" + std::to_string(i) + ".gif width=5 height=5> ");
  pieces.push_back(
      "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD>aaa aaa <img name=b src=b.gif width=5 height=5> aaa aaa</TD>"
      "<TD>bb bb bb bb bb</TD></TR></TABLE>");
  pieces.push_back("<img src=last.gif width=5 height=5>");
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &v.context, LO_TakeParserTag, url);
  ASSERT_NE(s, nullptr);
  auto listed = [&](int32_t index) -> LO_Item* {
    for (LO_Item* e = v.Page() ? v.Page()->firstImage : nullptr; e; e = e->image.nextImage)
      if ((e->image.dataFlags & LO_IMG_REFLECTED) && e->image.layerId == 0 && e->image.imageIndex == index) return e;
    return nullptr;
  };
  int32_t asked = 0;
  for (const std::string& p : pieces) {
    ASSERT_GE(PARSE_Tokenize(s, p.data(), static_cast<int32_t>(p.size())), 0);
    // Looks ahead of the list and behind it, each once.
    for (int32_t i = asked + 1; i >= 0; --i) EXPECT_EQ(LO_ImageByIndex(&v.context, 0, i), listed(i)) << i;
    ++asked;
  }
  PARSE_ReleaseBusy(s);
  NET_ReleaseURLRecord(url);
  ASSERT_NE(listed(41), nullptr);
  for (int32_t i = 0; i < 43; ++i) EXPECT_EQ(LO_ImageByIndex(&v.context, 0, i), listed(i)) << i;
  EXPECT_EQ(LO_ImageByIndex(&v.context, 0, 42), nullptr);
}

TEST(Reflection, OnlyNamedImagesAskAtLayoutTheCollectionMakesTheRest) {
  Reset();
  TestView v;
  v.Load(
      "<img src=a.gif width=5 height=5><img name=two src=b.gif width=5 height=5>"
      "<img src=c.gif width=5 height=5>");
  ASSERT_EQ(gRequests.size(), 1u);
  EXPECT_EQ(gRequests[0].kind, LK_REFLECT_IMAGE);
  EXPECT_EQ(gRequests[0].index, 1);
  EXPECT_EQ(gImageReady, 3);
  // The script side made the second one's object from the request.
  LO_Item* second = LO_ImageByIndex(&v.context, 0, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, gRequests[0].object);
  second->image.scriptObject = second;
  EXPECT_EQ(LO_ReflectAllImages(&v.context, 0), 3);
  EXPECT_EQ(gReflected, (std::vector<int32_t>{0, 2}));
  gReflected.clear();
  EXPECT_EQ(LO_ReflectAllImages(&v.context, 0), 3);  // all have objects now
  EXPECT_TRUE(gReflected.empty());
  EXPECT_EQ(LO_ImageByIndex(&v.context, 0, 3), nullptr);
  EXPECT_EQ(LO_ImageByIndex(&v.context, 5, 0), nullptr);  // no such layer
}

// A cell laid out again at its final width makes its images again: they
// keep their numbers, and the named one its script object.
TEST(Reflection, ImagesOfARelaidCellKeepTheirIndexesAndObjects) {
  Reset();
  TestView v;
  v.width = 200;
  v.Load(
      "<img src=a.gif width=5 height=5><TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0><TR>"
      "<TD>aaa aaa <img name=b src=b.gif width=5 height=5> aaa aaa</TD><TD>bb bb bb bb bb</TD></TR></TABLE>"
      "<img src=c.gif width=5 height=5>");
  LO_PageState* page = v.Page();
  std::vector<int32_t> indexes;
  for (LO_Item* e = page->firstImage; e; e = e->image.nextImage)
    if (e->image.dataFlags & LO_IMG_REFLECTED) indexes.push_back(e->image.imageIndex);
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(page->imageCount, 3);
  EXPECT_EQ(LO_ReflectAllImages(&v.context, 0), 3);
  // The named image asked once, when first laid out.
  ASSERT_EQ(gRequests.size(), 1u);
  EXPECT_EQ(gRequests[0].index, 1);
}

TEST(Reflection, FormsLinksAndAnchorsByIndex) {
  Reset();
  TestView v;
  v.Load(
      "<a name=top>t</a><a href=one.html>1</a><a href=two.html onclick='go()'>2</a>"
      "<form name=f><input name=q><input type=hidden name=h></form><form><input></form>"
      "<a name=end>e</a>");
  // Requests: the handler link, the named anchors, the named form and its
  // named fields.
  std::vector<int32_t> kinds;
  for (const Request& r : gRequests) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{LK_REFLECT_ANCHOR, LK_REFLECT_LINK, LK_REFLECT_FORM, LK_REFLECT_ANCHOR}));
  EXPECT_EQ(gRequests[1].index, 1);
  EXPECT_EQ(gRequests[2].index, 1);  // the form's number
  EXPECT_EQ(gRequests[3].index, 1);
  EXPECT_EQ(gFormsDone, 3);  // the named form's notice and two form ends
  LO_FormRecord* form = LO_FormById(&v.context, 0, 1);
  ASSERT_NE(form, nullptr);
  EXPECT_STREQ(form->name, "f");
  EXPECT_EQ(LO_FormById(&v.context, 3, 2), LO_FormById(&v.context, 0, 2));  // found around the layer
  EXPECT_EQ(LO_FormById(&v.context, 0, 3), nullptr);
  ASSERT_NE(LO_FormElementByIndex(form, 1), nullptr);
  EXPECT_EQ(LO_FormElementByIndex(form, 2), nullptr);
  EXPECT_EQ(LO_FormElementByIndex(form, -1), nullptr);
  LO_LinkRecord* link = LO_LinkByIndex(&v.context, 0, 1);
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(link->address, "http://host/two.html");
  EXPECT_EQ(LO_LinkByIndex(&v.context, 0, 2), nullptr);
  LO_NamedAnchor* end = LO_NamedAnchorByIndex(&v.context, 0, 1);
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end->name, "end");
  EXPECT_EQ(LO_ReflectAllNamedAnchors(&v.context, 0), 2);
  EXPECT_EQ(LO_ReflectAllLinks(&v.context, 0), 2);
  EXPECT_EQ(gReflected, (std::vector<int32_t>{0, 1}));
}

TEST(Reflection, AppletsCountFromTheOldestAndNeedJava) {
  Reset();
  TestView v;
  v.Load("<p>x");
  LO_PageState* page = v.Page();
  LO_Item applets[3]{};
  for (int i = 0; i < 3; ++i) {  // newest first: applets[2] was laid out first
    applets[i].type = LO_JAVA;
    applets[i].java.nextApplet = i < 2 ? &applets[i + 1] : nullptr;
  }
  page->applets = &applets[0];
  // Java's answer comes from the script engine's host table.
  ScriptJavaHost host{};
  host.javaEnabled = [] { return gJava; };
  js_InstallJavaHost(&host);
  gJava = false;
  EXPECT_EQ(LO_AppletByIndex(&v.context, 0, 0), nullptr);
  EXPECT_EQ(LO_ReflectAllApplets(&v.context, 0), 0);
  EXPECT_EQ(LO_ReflectAllEmbeds(&v.context, 0), 0);
  gJava = true;
  EXPECT_EQ(LO_AppletByIndex(&v.context, 0, 0), &applets[2]);
  EXPECT_EQ(LO_AppletByIndex(&v.context, 0, 2), &applets[0]);
  EXPECT_EQ(LO_AppletByIndex(&v.context, 0, 3), nullptr);
  EXPECT_EQ(LO_ReflectAllApplets(&v.context, 0), 3);
  EXPECT_EQ(gReflected, (std::vector<int32_t>{2, 1, 0}));
  gJava = false;
  page->applets = nullptr;
}

TEST(Reflection, BodyHandlers) {
  Reset();
  TestView plain;
  plain.Load("<body bgcolor=white>x");
  EXPECT_TRUE(gHandlers.empty());
  EXPECT_FALSE(plain.Page()->bodyOnunload);
  TestView v;
  v.Load("<body onunload='bye()' onresize=r()>x");
  EXPECT_EQ(gHandlers, (std::vector<std::string>{"1=bye()", "9=r()", "body"}));
  EXPECT_TRUE(v.Page()->bodyOnunload);
  EXPECT_FALSE(v.Page()->bodyOnload);
}

// Inside a block the handlers of BODY are the block's: one layer request,
// no window handlers.
TEST(Reflection, HandlersInsideABlockAreTheBlocks) {
  Reset();
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  {
    TestView v;
    v.context.compositor = c;
    v.Load("<layer><body onload=go()>x</layer>");
    EXPECT_TRUE(gHandlers.empty());
    int layerRequests = 0;
    for (const Request& r : gRequests) layerRequests += r.kind == LK_REFLECT_LAYER && r.index == 1;
    EXPECT_EQ(layerRequests, 2);  // the block's own, then its handlers
    EXPECT_FALSE(v.Page()->bodyOnload);
    LO_DestroyDocumentLayout(&v.context);
  }
  LYR_FreeCompositor(c);
}

TEST(Reflection, NoDocumentNoAnswers) {
  ViewContext none{};
  none.documentId = -4242;
  EXPECT_EQ(LO_ReflectionState(&none), nullptr);
  EXPECT_EQ(LO_ReflectAllForms(&none, 0), 0);
  EXPECT_EQ(LO_ImageByIndex(&none, 0, 0), nullptr);
  EXPECT_EQ(LO_LinkByIndex(nullptr, 0, 0), nullptr);
}

// Runs what layout queued (image sizes, retired requests), so no timer of
// one test is left for the next.
void RunTimers() {
  for (int i = 0; i < 20 && lotest::NextTimerDelay() == 0; ++i) lotest::RunOneTimer();
}

// The library's messages reach scripts as the image's load, abort and
// error events; an image held while layout waited gets what it missed.
TEST(ImageEvents, LibraryMessagesBecomeScriptEvents) {
  struct Case {
    int32_t message;
    std::vector<int32_t> events;
  } cases[] = {
      {IMG_MsgFrameComplete, {1}}, {IMG_MsgNotInCache, {1}}, {IMG_MsgAborted, {2}},      {IMG_MsgNotFound, {3}},
      {IMG_MsgImageError, {3}},    {IMG_MsgDimensions, {}},  {IMG_MsgImageComplete, {}},
  };
  for (const Case& c : cases) {
    Reset();
    lotest::ResetImageLibrary();
    TestView v;
    v.context.imageGroup = &gGroup;
    v.Load("<img src=a.gif width=5 height=5>");
    ASSERT_EQ(lotest::imageRequests.size(), 1u);
    IMG_MessageData d{};
    d.width = d.height = 5;
    lotest::SendImageMessage(lotest::imageRequests[0].request, c.message, d);
    EXPECT_EQ(gImageEvents, c.events) << c.message;
    RunTimers();
    LO_DestroyDocumentLayout(&v.context);
    lotest::ClearTimers();
  }
}

TEST(ImageEvents, HeldImageGetsTheEventItMissed) {
  Reset();
  lotest::ResetImageLibrary();
  TestView v;
  v.context.imageGroup = &gGroup;
  v.Load("<img src=a.gif><img src=b.gif width=5 height=5>");
  ASSERT_EQ(lotest::imageRequests.size(), 2u);
  lotest::SendImageMessage(lotest::imageRequests[1].request, IMG_MsgNotFound);
  EXPECT_TRUE(gImageEvents.empty());  // b is still held
  IMG_MessageData d{};
  d.width = d.height = 5;
  lotest::SendImageMessage(lotest::imageRequests[0].request, IMG_MsgDimensions, d);
  RunTimers();  // the size reaches layout from a timer
  EXPECT_EQ(gImageEvents, (std::vector<int32_t>{3}));
  LO_DestroyDocumentLayout(&v.context);
  lotest::ClearTimers();
}

}  // namespace
