// What layout posts about the objects it lays out, through a layout double
// that lists numbered objects: every handler finds its object again by its
// number, so a pointer layout gave that went stale meanwhile is never used.
#include "docscript/tests/lktest.h"

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "docscript/lkelement.h"
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "runtime/frontend/feservice.h"

namespace {

// The objects layout lists, by kind, layer and number.
std::map<std::tuple<int, int32_t, int32_t>, void*> gListed;
// The log that the doubles append to, one string a call, in the order the calls arrive. Handlers
// append on the script thread, so a test reads it only after Drain or another call that waits for
// that thread.
std::vector<std::string> gCalls;

// Uses find rather than operator[], so asking for an unlisted object gives null and doesn't add an
// empty entry. The pointer is untyped: the kind in the key tells the caller what to cast it to,
// and a test must list an object under the matching kind.
void* Listed(int kind, int32_t layer, int32_t index) {
  auto it = gListed.find({kind, layer, index});
  return it == gListed.end() ? nullptr : it->second;
}

// Builds both the logged and the expected strings, so the two agree on how %p prints an address
// and on where snprintf cuts a text longer than 159 characters. An image listed at layer 5, index
// 1 gives "image <address> 5/1 <tag text>", and a missing tag or tag text prints as "-".
std::string Call(const char* what, const void* object, const PARSE_Tag* tag, int32_t layer, int32_t index) {
  char text[160];
  snprintf(text, sizeof text, "%s %p %d/%d %s", what, object, layer, index, tag && tag->text ? tag->text : "-");
  return text;
}

}  // namespace

// The number takes the index place in the key, so a form is found by the same layer and number
// that a reflect request carries.
static LO_FormRecord* ListedFormById(ViewContext*, int32_t layer, int32_t number) {
  return static_cast<LO_FormRecord*>(Listed(LK_REFLECT_FORM, layer, number));
}
// Reads the form's own array instead of gListed. A null form, a negative index or one equal to
// elementCount gives null, so a form with 2 elements answers for 0 and 1 only.
static LO_Item* ListedFormElementByIndex(LO_FormRecord* form, int32_t index) {
  return form && index >= 0 && index < form->elementCount ? form->elements[index] : nullptr;
}
static LO_Item* ListedImageByIndex(ViewContext*, int32_t layer, int32_t index) {
  return static_cast<LO_Item*>(Listed(LK_REFLECT_IMAGE, layer, index));
}
static LO_LinkRecord* ListedLinkByIndex(ViewContext*, int32_t layer, int32_t index) {
  return static_cast<LO_LinkRecord*>(Listed(LK_REFLECT_LINK, layer, index));
}
static LO_NamedAnchor* ListedNamedAnchorByIndex(ViewContext*, int32_t layer, int32_t index) {
  return static_cast<LO_NamedAnchor*>(Listed(LK_REFLECT_ANCHOR, layer, index));
}
static LO_Item* ListedAppletByIndex(ViewContext*, int32_t layer, int32_t index) {
  return static_cast<LO_Item*>(Listed(LK_REFLECT_APPLET, layer, index));
}
static LO_Item* ListedEmbedByIndex(ViewContext*, int32_t layer, int32_t index) {
  return static_cast<LO_Item*>(Listed(LK_REFLECT_EMBED, layer, index));
}

namespace {
// Logs the decoder's currentLayer as it stands during the call, which lets a test see a value that
// is changed only for the length of a reflection. A window without a decoder logs -1. The result
// is 0 because nothing is reflected.
int32_t ReflectAll(const char* kind, ViewContext* context, int32_t layer) {
  auto* d = static_cast<LkDecoder*>(context->scriptWindow);
  gCalls.push_back(std::string("all ") + kind + " " + std::to_string(layer) + " current " +
                   std::to_string(d ? d->currentLayer : -1));
  return 0;
}
}  // namespace

static int32_t ListedReflectAllForms(ViewContext* c, int32_t layer) { return ReflectAll("forms", c, layer); }
static int32_t ListedReflectAllImages(ViewContext* c, int32_t layer) { return ReflectAll("images", c, layer); }
static int32_t ListedReflectAllLinks(ViewContext* c, int32_t layer) { return ReflectAll("links", c, layer); }
static int32_t ListedReflectAllNamedAnchors(ViewContext* c, int32_t layer) { return ReflectAll("anchors", c, layer); }
static int32_t ListedReflectAllApplets(ViewContext* c, int32_t layer) { return ReflectAll("applets", c, layer); }
static int32_t ListedReflectAllEmbeds(ViewContext* c, int32_t layer) { return ReflectAll("embeds", c, layer); }

// This and the lk_Reflect functions below stand outside the unnamed namespace, so scripting's
// calls link to them by name rather than through the layout table. They log what they were given
// and return null, so no script object comes of a reflection.
void* lk_ReflectForm(ViewContext*, LO_FormRecord* form, const PARSE_Tag* tag, int32_t layer, int32_t index) {
  gCalls.push_back(Call("form", form, tag, layer, index));
  return nullptr;
}
// There is no layer parameter, so the form's number fills the layer place in the log: element 1 of
// form 3 reads "3/1". The form must not be null.
void* lk_ReflectFormElement(ViewContext*, LO_FormRecord* form, LO_Item* element, int32_t index) {
  gCalls.push_back(Call("element", element, nullptr, form->number, index));
  return nullptr;
}
// Drops the tag and logs through the plain version, so a test expects the same string whichever of
// the two the handler picks.
void* lk_ReflectFormElementTag(ViewContext* c, LO_FormRecord* form, LO_Item* element, int32_t index, const PARSE_Tag*) {
  return lk_ReflectFormElement(c, form, element, index);
}
void* lk_ReflectImage(ViewContext*, LO_Item* image, const PARSE_Tag* tag, int32_t layer, int32_t index) {
  gCalls.push_back(Call("image", image, tag, layer, index));
  return nullptr;
}
void* lk_ReflectLink(ViewContext*, LO_LinkRecord* link, const PARSE_Tag* tag, int32_t layer, int32_t index) {
  gCalls.push_back(Call("link", link, tag, layer, index));
  return nullptr;
}
void* lk_ReflectNamedAnchor(ViewContext*, void* anchor, const PARSE_Tag* tag, int32_t layer, int32_t index) {
  gCalls.push_back(Call("anchor", anchor, tag, layer, index));
  return nullptr;
}
void* lk_ReflectApplet(ViewContext*, LO_Item* applet, const PARSE_Tag* tag, int32_t layer, int32_t index) {
  gCalls.push_back(Call("applet", applet, tag, layer, index));
  return nullptr;
}
void* lk_ReflectEmbed(ViewContext*, LO_Item* embed, const PARSE_Tag* tag, int32_t layer, int32_t index) {
  gCalls.push_back(Call("embed", embed, tag, layer, index));
  return nullptr;
}
// Here the pair in the log means parent and id, not layer and index.
void* lk_ReflectLayer(ViewContext*, void* layer, const PARSE_Tag* tag, int32_t parent, int32_t id) {
  gCalls.push_back(Call("layer", layer, tag, parent, id));
  return nullptr;
}
// Logs the script object, not the layout element, since which object receives the event is what
// the tests check. The layer place is a fixed 0 and the event number takes the index place.
void lk_ImageEventReady(ViewContext*, ScriptObject* image, int32_t which) {
  gCalls.push_back(Call("ready", image, nullptr, 0, which));
}

namespace {

// Gives each test an empty object list and an empty log on top of the scripting fixture. A test
// lists objects, posts requests, calls Drain and then compares gCalls.
class LayoutPosts : public lktest::ScriptTest {
 protected:
  // Both containers are globals that outlive a test, and gListed holds pointers to locals of the
  // test that filled it, so old entries would dangle. Clearing after the base set-up also drops
  // anything logged during it.
  void SetUp() override {
    lktest::ScriptTest::SetUp();
    gListed.clear();
    gCalls.clear();
  }
  // Everything posted before has run: the script thread takes its base
  // queue in order.
  void Drain() {
    lktest::OnScriptThread(&window, [](ViewContext*) {});
  }
};

TEST_F(LayoutPosts, ReflectionFindsTheListedObjectByItsNumberWithTheTagCopied) {
  // A writable array, not a literal, because the test changes a character of it between posting
  // and handling.
  char tagText[] = "<x name=\"a\" onclick=\"go()\">";
  PARSE_Tag tag{};
  tag.text = tagText;
  tag.textLength = int32_t(strlen(tagText));
  // Plain ints serve as the listed objects, since the doubles only print addresses. Each case has
  // its own element, so a mix-up between cases would show.
  int listed[8];
  // Its address is the pointer handed over when posting. It must not turn up in the log for any
  // numbered kind.
  int stale;
  struct Case {
    int32_t kind;
    const char* call;
    int32_t layer, index;
    bool present;
  } cases[] = {
      {LK_REFLECT_FORM, "form", 0, 2, true},     {LK_REFLECT_LINK, "link", 3, 0, true},
      {LK_REFLECT_ANCHOR, "anchor", 0, 4, true}, {LK_REFLECT_IMAGE, "image", 5, 1, true},
      {LK_REFLECT_APPLET, "applet", 0, 0, true}, {LK_REFLECT_EMBED, "embed", 0, 1, true},
      {LK_REFLECT_IMAGE, "image", 0, 9, false},  {LK_REFLECT_FORM, "form", 0, 7, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.call);
    gCalls.clear();
    // The two cases marked absent are never listed, so their lookup gives null. Entries stay in
    // the list from case to case, which is harmless because no two cases share a key.
    if (c.present) gListed[{c.kind, c.layer, c.index}] = &listed[i];
    lk_ReflectObject(&window, &stale, &tag, c.layer, c.index, c.kind);
    tag.text[1] = 'y';  // the request holds its own copy
    Drain();
    // Put back before the expected string is built from the same tag. The log must then hold "<x
    // name=..."; a request that shared the caller's text would have logged "<y name=...".
    tag.text[1] = 'x';
    std::vector<std::string> want;
    // For an object that isn't listed the expected log is empty: the handler must drop the request
    // and not fall back on the stale pointer.
    if (c.present) want.push_back(Call(c.call, &listed[i], &tag, c.layer, c.index));
    EXPECT_EQ(gCalls, want);
  }
  // A positioned block has no number of its own to look up: its record goes.
  gCalls.clear();
  lk_ReflectObject(&window, &stale, nullptr, 1, 2, LK_REFLECT_LAYER);
  Drain();
  // The one kind where the posted pointer itself comes through. With no tag the line ends in "-",
  // and 1/2 is parent and id.
  EXPECT_EQ(gCalls, std::vector<std::string>{Call("layer", &stale, nullptr, 1, 2)});
}

// Both objects are listed where the handlers would look, the image at 0/0 through its zeroed
// fields and the form at 0/1. An empty log can therefore only come from the changed document id,
// not from a failed lookup.
TEST_F(LayoutPosts, NothingIsReflectedOrToldForADocumentThatWasReplaced) {
  LO_Item image{};
  image.type = LO_IMAGE;
  image.image.dataFlags = LO_IMG_REFLECTED;
  image.image.scriptObject = &image;
  gListed[{LK_REFLECT_IMAGE, 0, 0}] = &image;
  gListed[{LK_REFLECT_FORM, 0, 1}] = &image;
  // Held, so the window moves on before the script thread takes either.
  lk_LockScripting();
  lk_ReflectObject(&window, nullptr, nullptr, 0, 1, LK_REFLECT_FORM);
  lk_PostImageEvent(&window, &image, 1);
  // Must come after both posts and before the unlock, so that the requests were made under the old
  // id and are handled under the new one.
  window.documentId = 8;
  lk_UnlockScripting();
  Drain();
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty log.
  EXPECT_TRUE(gCalls.empty()) << gCalls.front();
}

// Posts five events, of which two must arrive. The listed image gets its event through the object
// found under 3/2, and the script-made one through its own object. The unnumbered, the collected
// and the not yet reflected image must log nothing.
TEST_F(LayoutPosts, ImageEventsGoToTheObjectOfTheImageListedUnderTheNumber) {
  int oldObject, newObject;
  LO_Item posted{}, relaid{}, unnumbered{}, bare{};
  for (LO_Item* e : {&posted, &relaid, &unnumbered, &bare}) e->type = LO_IMAGE;
  posted.image.dataFlags = relaid.image.dataFlags = bare.image.dataFlags = LO_IMG_REFLECTED;
  posted.image.imageIndex = relaid.image.imageIndex = 2;
  posted.image.layerId = relaid.image.layerId = 3;
  posted.image.scriptObject = &oldObject;
  relaid.image.scriptObject = &newObject;  // the cell was laid out again
  // Only relaid is listed under 3/2, the place that posted also claims. The event posted for
  // posted must thus reach newObject, while oldObject would mean the stale element was used.
  gListed[{LK_REFLECT_IMAGE, 3, 2}] = &relaid;
  // Its dataFlags stay 0, without LO_IMG_REFLECTED, so its imageIndex counts for nothing even
  // though it has a script object.
  unnumbered.any.elementId = 5;
  unnumbered.image.scriptObject = &oldObject;
  // An Image object's own element, and one whose object was collected.
  ASSERT_EQ(lktest::Eval(&window, "var kept = new Image(); 1").text, "1");
  // The script above keeps its Image in a global variable, so the object stays reachable while the
  // test uses its element.
  LO_Item* scriptMade = nullptr;
  // The decoder's element list is walked on the script thread, and the found pointer is carried
  // out through the captured variable.
  lktest::OnScriptThread(&window, [&](ViewContext*) {
    for (LkElement* k = DecoderOf(&window)->elements; k; k = k->next)
      if (k->own) scriptMade = k->own;
  });
  ASSERT_NE(scriptMade, nullptr);
  void* ownObject = scriptMade->image.scriptObject;
  // A look-alike that is not in the decoder's element list. Its scriptObject is set all the same,
  // so a handler that trusted the field without finding the element would log oldObject.
  LO_Item collected{};
  collected.type = LO_IMAGE;
  collected.any.elementId = -1;
  collected.image.scriptObject = &oldObject;
  bare.image.imageIndex = 4;  // listed, but no object made for it yet
  gListed[{LK_REFLECT_IMAGE, 0, 4}] = &bare;

  lk_PostImageEvent(&window, &posted, 1);
  lk_PostImageEvent(&window, &unnumbered, 2);
  lk_PostImageEvent(&window, scriptMade, 3);
  lk_PostImageEvent(&window, &collected, 3);
  lk_PostImageEvent(&window, &bare, 0);
  Drain();
  // The events come in posting order: which 1 for the relaid image, then which 3 for the
  // script-made one. A logged 2 or 0 would mean that a dropped event got through.
  EXPECT_EQ(gCalls, (std::vector<std::string>{Call("ready", &newObject, nullptr, 0, 1),
                                              Call("ready", ownObject, nullptr, 0, 3)}));
}

// Covers two things: an element is posted by its position in its form's array, and lk_PostFormDone
// sets the decoder's currentForm.
TEST_F(LayoutPosts, FormElementsGoByTheirPlaceInTheirFormAndTheFormBeingLaidOutIsCurrent) {
  LO_Item first{}, second{}, outsider{};
  LO_Item* elements[2] = {&first, &second};
  LO_FormRecord form{};
  form.number = 3;
  form.elementCount = 2;
  form.elements = elements;
  gListed[{LK_REFLECT_FORM, 0, 3}] = &form;
  lk_PostFormElementReflect(&window, &form, &second, nullptr);
  // outsider is not in form.elements, so it has no position to post and must leave no line. second
  // sits at position 1 of form 3 and logs "3/1".
  lk_PostFormElementReflect(&window, &form, &outsider, nullptr);
  Drain();
  EXPECT_EQ(gCalls, std::vector<std::string>{Call("element", &second, nullptr, 3, 1)});

  // Starts at -1, which neither check accepts, so a read that never ran can't pass for the 0
  // expected at the end.
  int32_t current[2] = {-1, -1};
  lk_PostFormDone(&window, &form);
  // Read on the script thread behind the posted request, so the value seen is the one the request
  // left: 3 for the form, then 0 after the null form.
  lktest::OnScriptThread(&window, [&](ViewContext*) { current[0] = DecoderOf(&window)->currentForm; });
  lk_PostFormDone(&window, nullptr);
  lktest::OnScriptThread(&window, [&](ViewContext*) { current[1] = DecoderOf(&window)->currentForm; });
  EXPECT_EQ(current[0], 3);
  EXPECT_EQ(current[1], 0);
}

TEST_F(LayoutPosts, ABodysHandlersFromLayoutCompileIntoTheWindow) {
  // One entry for each handler, with null where the tag has none. Entry 0 becomes onload and entry
  // 3 onblur, as the typeof check shows.
  char* texts[10] = {};
  texts[0] = strdup("note('loaded')");
  texts[3] = strdup("note('blurred')");
  lk_PostWindowHandlers(&window, texts, strdup("main"), strdup("<body onload=\"...\" onblur=\"...\">"), true, 4);
  // onresize got no text, so it must stay undefined rather than become an empty function.
  EXPECT_EQ(lktest::Eval(&window, "typeof onload + typeof onblur + typeof onresize").text, "functionfunctionundefined");
  lktest::Eval(&window, "onload()");
  // A single note proves that posting only compiles the handlers: onload ran once, through the
  // explicit call, and onblur not at all.
  EXPECT_EQ(lktest::Notes(), std::vector<std::string>{"loaded"});
}

TEST_F(LayoutPosts, ADocumentsCollectionsHaveLayoutReflectTheirLayerFirst) {
  // A layer other than the document's own 0, so that a switch to 0 and back can be seen.
  lktest::OnScriptThread(&window, [](ViewContext* c) { static_cast<LkDecoder*>(c->scriptWindow)->currentLayer = 5; });
  // The array exists only to read the four properties in a known order; its length confirms that
  // none of the reads threw.
  EXPECT_EQ(lktest::Eval(&window, "[document.images, document.forms, document.links, document.anchors].length").text,
            "4");
  // Each reflection must run with currentLayer at 0, the document's layer, and not at the 5 set
  // above. The order follows the script's reads.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"all images 0 current 0", "all forms 0 current 0",
                                              "all links 0 current 0", "all anchors 0 current 0"}));
  int32_t current = 0;
  lktest::OnScriptThread(&window,
                         [&](ViewContext* c) { current = static_cast<LkDecoder*>(c->scriptWindow)->currentLayer; });
  // The switch to layer 0 lasts only for the reflection; the earlier value must be back
  // afterwards.
  EXPECT_EQ(current, 5);
  // Applets and embeds need Java on the script thread: without it nothing
  // is asked of layout and the read fails.
  lk::S().javaStatus = 0;
  gCalls.clear();
  EXPECT_FALSE(lktest::Eval(&window, "document.applets").success);
  EXPECT_TRUE(gCalls.empty());
  // Back to 0, undecided, so the outcome of the failed read doesn't carry over into later tests.
  lk::S().javaStatus = 0;
}

// ---- Java --------------------------------------------------------------------------------

RtThread* gAskedFor = nullptr;
// Only the address is used, as a recognisable JRIEnv pointer.
int gEnv;
bool gAllowed = false;

// Keeps the thread it was asked about, so a test can check which thread Java was started for.
JRIEnv* EnvForThread(RtThread* thread) {
  gAskedFor = thread;
  return reinterpret_cast<JRIEnv*>(&gEnv);
}
// Reads the flag at each call, so a test can change the answer while the glue stays installed.
bool Allowed() { return gAllowed; }

// A javaStatus of 0 means undecided; lk_StartJava settles it to 2 without Java or 1 with it. The
// status and the glue are both process-wide, so the test resets them at both ends.
TEST_F(LayoutPosts, TheScriptThreadsJavaComesFromTheGlueAndIsDecidedOnce) {
  lk::S().javaStatus = 0;
  lk_SetJavaGlue(nullptr);
  EXPECT_EQ(lk_StartJava(&window), 2);  // no glue: no Java
  // Static, so the pointer passed on stays valid after the test body ends. The eight null entries
  // are calls that this glue doesn't offer.
  static const LkJavaGlue glue = {EnvForThread, Allowed, nullptr, nullptr, nullptr,
                                  nullptr,      nullptr, nullptr, nullptr, nullptr};
  lk_SetJavaGlue(&glue);
  // The glue is in place by now, but the earlier 2 stands. Installing glue late has no effect
  // until the status is set to 0 again.
  EXPECT_EQ(lk_StartJava(&window), 2) << "decided once";
  lk::S().javaStatus = 0;
  int status = 0;
  // Run on the script thread, because the environment must be the one for that thread; gAskedFor
  // confirms it below.
  lktest::OnScriptThread(&window, [&](ViewContext* c) { status = lk_StartJava(c); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(gAskedFor, lk_ScriptThread());
  lk::S().javaStatus = 0;
  lk_SetJavaGlue(nullptr);
}

TEST_F(LayoutPosts, TheBridgeHostTableAnswersThroughTheGlueAndTheScriptLock) {
  static const LkJavaGlue glue = {EnvForThread, Allowed, nullptr, nullptr, nullptr,
                                  nullptr,      nullptr, nullptr, nullptr, nullptr};
  lk_SetJavaGlue(&glue);
  gAllowed = false;
  EXPECT_FALSE(js_HostJavaEnabled());
  gAllowed = true;
  EXPECT_TRUE(js_HostJavaEnabled());
  char* error = nullptr;
  // The glue leaves this entry null, so the host call answers null itself and sets an error text,
  // which the caller must free.
  EXPECT_EQ(js_HostContextForEnv(reinterpret_cast<JRIEnv*>(&gEnv), &error), nullptr);
  ASSERT_NE(error, nullptr);  // a glue without the call says why
  free(error);
  // Java entering the engine takes the script lock, re-entrantly.
  js_HostEnterScriptLock();
  // The second entry by the same thread must not block. The count goes 1, 2, then 1 after the
  // first leave, and the owner is cleared only by the second, so enters and leaves must pair up.
  js_HostEnterScriptLock();
  EXPECT_EQ(lk::S().owner, PR_ThreadSelf());
  js_HostLeaveScriptLock();
  EXPECT_EQ(lk::S().count, 1);
  js_HostLeaveScriptLock();
  EXPECT_EQ(lk::S().owner, nullptr);
  lk_SetJavaGlue(nullptr);
  // gAllowed is still true here, so the false answer comes from the missing glue alone.
  EXPECT_FALSE(js_HostJavaEnabled());
}

}  // namespace

// The layout doubles above go into scripting's table.
static const FE_AtStart kLayoutDoubles([] {
  // Runs at start-up, before the tests. The table starts zeroed, so slots without a double, such
  // as reflectAllFormElements, are handed over null; a test that needs one must add it here.
  LkLayoutOps ops = {};
  ops.formById = ListedFormById;
  ops.formElementByIndex = ListedFormElementByIndex;
  ops.imageByIndex = ListedImageByIndex;
  ops.linkByIndex = ListedLinkByIndex;
  ops.namedAnchorByIndex = ListedNamedAnchorByIndex;
  ops.appletByIndex = ListedAppletByIndex;
  ops.embedByIndex = ListedEmbedByIndex;
  ops.reflectAllForms = ListedReflectAllForms;
  ops.reflectAllImages = ListedReflectAllImages;
  ops.reflectAllLinks = ListedReflectAllLinks;
  ops.reflectAllNamedAnchors = ListedReflectAllNamedAnchors;
  ops.reflectAllApplets = ListedReflectAllApplets;
  ops.reflectAllEmbeds = ListedReflectAllEmbeds;
  lk_InstallLayoutOps(ops);
});
