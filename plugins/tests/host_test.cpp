// The plug-in host over the test plug-in (a real shared object, opened the
// way discovery opens it): the browser table, the registry, instances that
// live through a re-layout and a print, full-page instances, and the
// checks of the URL and stream entries a plug-in calls.
#include <gtest/gtest.h>
#include "plugins/tests/testhost.h"
#include "plugins/tests/testplugin.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docscript/lkevent.h"
#include "docscript/lkscript.h"
#include "java/bjava.h"
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "layout/lyrcomp.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "plugins/npint.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtlibrary.h"
#include "runtime/viewcontext.h"

using plugintest::Alerts;
using plugintest::gLibrary;
using plugintest::Library;
using plugintest::State;

namespace {

// Each test starts from a reset host, a zeroed plug-in state record and an empty alert list. The
// fixture owns the elements it hands out and frees them in its destructor. gtest runs that after
// TearDown, so the host's reset still finds every element in memory.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    // All later checks read counters through this pointer, so a plug-in that did not open has to
    // stop here. A fatal failure in SetUp makes gtest skip the test body but still run TearDown.
    ASSERT_TRUE(State()) << "the test plug-in did not open: " << CV_TEST_PLUGIN;
    NPH_ResetForTests();
    NPH_InstallServices();
    NPH_FillBrowserFuncTable();
    *State() = CvTestState{};
    Alerts().clear();
    context = ViewContext{};
  }
  void TearDown() override { NPH_ResetForTests(); }
  // The library pointer ties the type to the plug-in, and the name then picks the plug-in to
  // enable. The order matters: enabling an unknown name, or a type the plug-in has not registered,
  // is refused with an error code, as the registry test shows. A failed ASSERT here leaves only
  // this helper, not the calling test.
  void RegisterTestPlugin(const char* name = "Corvanis Test", void* library = &gLibrary) {
    ASSERT_EQ(NPH_RegisterPlugin(name, CV_TEST_PLUGIN, "test", library), 0);
    ASSERT_EQ(NPH_RegisterMimeType(CVTEST_TYPE, "cvt", "Test data", 0, library), 0);
    ASSERT_EQ(NPH_EnablePluginType(CVTEST_TYPE, name, true), 0);
  }
  // An EMBED element of the test type.
  LO_Item* Element(const char* src = nullptr) {
    // The zeroed record gives the element no app, no saved data and no layer until a test sets
    // them. Names and values are heap copies because the destructor frees each one. With a src
    // there are two pairs, without it just the type.
    auto* e = static_cast<LO_Item*>(calloc(1, sizeof(LO_Item)));
    e->type = LO_EMBED;
    int n = src ? 2 : 1;
    e->embed.attributeCount = n;
    e->embed.attributeNames = static_cast<char**>(calloc(n, sizeof(char*)));
    e->embed.attributeValues = static_cast<char**>(calloc(n, sizeof(char*)));
    e->embed.attributeNames[0] = strdup("type");
    e->embed.attributeValues[0] = strdup(CVTEST_TYPE);
    if (src) {
      e->embed.attributeNames[1] = strdup("src");
      e->embed.attributeValues[1] = strdup(src);
    }
    elements.push_back(e);
    return e;
  }
  // An embed of the test type, made and started.
  NPH_EmbedApp* StartedEmbed() {
    LO_Item* e = Element();
    NPH_EmbedApp* app = NPH_EmbedCreate(&context, e);
    // The app is stored before the start because a start whose library will not load clears
    // feData. Storing it afterwards would put the dropped pointer back.
    e->embed.feData = app;
    EXPECT_EQ(NPH_EmbedStart(&context, e, app), 0);
    return app;
  }
  ViewContext context;
  std::vector<LO_Item*> elements;
  // Tests lend this to an app around NPH_EmbedSetWindow and take it back by setting the app's
  // window to null.
  NPH_Window window{};

 public:
  // Frees just what Element allocated, walking attributeCount, so a test must leave the count and
  // the two arrays as Element made them.
  ~Host() override {
    for (LO_Item* e : elements) {
      for (int i = 0; i < e->embed.attributeCount; ++i) {
        free(e->embed.attributeNames[i]);
        free(e->embed.attributeValues[i]);
      }
      free(e->embed.attributeNames);
      free(e->embed.attributeValues);
      free(e);
    }
  }
};

TEST_F(Host, BrowserTableHasVersion11AndItsEntriesInOrder) {
  const NPBrowserFuncs& t = NPH_BrowserFuncTable;
  // On a 64-bit build the two 16-bit fields are padded to 8 bytes and 21 pointers of 8 bytes
  // follow: 8 + 168 = 176. A plug-in reads the table by offset, so any change of size or order
  // breaks it.
  EXPECT_EQ(t.size, 176);
  EXPECT_EQ(t.size, sizeof(NPBrowserFuncs));
  EXPECT_EQ(t.version, 11);
  // Skips the 8-byte head so that the table can be walked as a plain array of 21 pointers.
  // Checking slot 0 and slot 20 by name pins both ends, so an entry added or dropped between them
  // shows up.
  auto* slots = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(&t) + 8);
  for (int i = 0; i < 21; ++i) EXPECT_NE(slots[i], nullptr) << i;
  EXPECT_EQ(reinterpret_cast<void*>(t.geturl), slots[0]);
  EXPECT_EQ(reinterpret_cast<void*>(t.forceredraw), slots[20]);
  EXPECT_EQ(t.memflush(0), 0u);
  EXPECT_EQ(t.memflush(1 << 20), 0u);
  const char* agent = t.uagent(nullptr);
  // Compares the pointers, not the text: both calls must hand out the same string rather than a
  // fresh copy for each.
  EXPECT_EQ(agent, t.uagent(nullptr));
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // that leaves the rest of the agent string free.
  EXPECT_EQ(std::string(agent).rfind("Vellumo/", 0), 0u);
  void* block = t.memalloc(100);
  ASSERT_NE(block, nullptr);
  t.memfree(block);
  // Questions the host does not answer go to the front end.
  void* out = nullptr;
  // Without a place for the answer the call is refused, even for a variable that the next line
  // gets answered.
  EXPECT_EQ(t.getvalue(nullptr, NPNVxDisplay, nullptr), NPERR_INVALID_PARAM);
  EXPECT_EQ(t.getvalue(nullptr, NPNVxDisplay, &out), 0);
  EXPECT_EQ(t.getvalue(nullptr, NPNVnetscapeWindow, &out), NPERR_INVALID_PARAM);
  EXPECT_EQ(t.setvalue(nullptr, NPPVpluginWindowBool, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  // The same layout rule as for the browser table: an 8-byte head and 14 pointers, 8 + 112 = 120.
  EXPECT_EQ(sizeof(NPPluginFuncs), 120u);
}

// A plug-in calling the table from a thread of its own stops the program
// before it touches the browser thread's records.
TEST_F(Host, TableEntriesStopOffTheBrowserThread) {
  const NPBrowserFuncs& t = NPH_BrowserFuncTable;
  // The same call succeeds on the proper thread first, so the deaths below can be blamed on the
  // thread alone.
  EXPECT_EQ(t.memflush(10), 0u);
  // Only the address is used, as a thread pointer that differs from the current one. It must never
  // be read as a real thread.
  static int other = 0;
  // EXPECT_DEATH runs the block in a child process, so the changed gBrowserThread never reaches
  // this one. That is why the next check has to set it again and why nothing restores it.
  EXPECT_DEATH(
      {
        plugintest::gBrowserThread = reinterpret_cast<RtThread*>(&other);
        t.memflush(10);
      },
      "Assertion failure");
  EXPECT_DEATH(
      {
        plugintest::gBrowserThread = reinterpret_cast<RtThread*>(&other);
        t.geturl(nullptr, "about:blank", nullptr);
      },
      "Assertion failure");
}

TEST_F(Host, RegistrySplitsExtensionsAndKeepsOneEnabledPluginPerType) {
  // The registry takes any pointer as the library, so two local addresses do as distinct keys
  // while nothing is loaded.
  int a = 0, b = 0;
  ASSERT_EQ(NPH_RegisterPlugin("Audio A", "/p/a.so", "first", &a), 0);
  // The list mixes leading dots, a space after a comma and a bare entry. All three come out
  // trimmed: ra, ram, rm.
  ASSERT_EQ(NPH_RegisterMimeType("audio/x-pn-realaudio", ".ra, .ram,rm", nullptr, 0, &a), 0);
  // A null cursor starts the walk. NPH_NextPlugin moves it to the first plug-in, and the same
  // cursor then tells NPH_NextMimeType whose types to list. Outputs the caller does not want are
  // passed as null.
  NPH_PluginFile* cursor = nullptr;
  const char* name = nullptr;
  ASSERT_TRUE(NPH_NextPlugin(&cursor, &name, nullptr, nullptr));
  EXPECT_STREQ(name, "Audio A");
  NPH_MimeType* type = nullptr;
  char** extensions = nullptr;
  ASSERT_TRUE(NPH_NextMimeType(&type, cursor, nullptr, &extensions, nullptr, nullptr));
  ASSERT_TRUE(extensions);
  std::vector<std::string> got;
  // The array has no count; a null pointer ends it.
  for (char** e = extensions; *e; ++e) got.push_back(*e);
  EXPECT_EQ(got, (std::vector<std::string>{"ra", "ram", "rm"}));

  ASSERT_EQ(NPH_RegisterPlugin("Audio B", "/p/b.so", "second", &b), 0);
  ASSERT_EQ(NPH_RegisterMimeType("audio/x-pn-realaudio", "ra", "Real", 0, &b), 0);
  EXPECT_EQ(NPH_EnablePluginType("audio/x-pn-realaudio", "Audio A", true), 0);
  // The name comes back as a heap copy that the caller frees, so it is released before the
  // variable is used again.
  char* enabled = NPH_EnabledPluginForType("audio/x-pn-realaudio");
  EXPECT_STREQ(enabled, "Audio A");
  free(enabled);
  // Enabling B for the type displaces A without a call to disable A, which is what keeps one
  // enabled plug-in per type.
  EXPECT_EQ(NPH_EnablePluginType("audio/x-pn-realaudio", "Audio B", true), 0);
  enabled = NPH_EnabledPluginForType("audio/x-pn-realaudio");
  EXPECT_STREQ(enabled, "Audio B");
  free(enabled);
  // Both plug-ins are still listed although only B is enabled. The strings and the array are
  // separate allocations, so each string is freed before the array that holds it.
  char** all = NPH_PluginsForType("audio/x-pn-realaudio");
  ASSERT_TRUE(all);
  EXPECT_STREQ(all[0], "Audio B");
  EXPECT_STREQ(all[1], "Audio A");
  EXPECT_EQ(all[2], nullptr);
  for (char** p = all; *p; ++p) free(*p);
  free(all);
  EXPECT_EQ(NPH_PluginsForType("video/none"), nullptr);

  // The codes tell the failures apart: 2 for a plug-in name nobody registered, 6 for a known
  // plug-in that does not have the type, 9 for a null or empty argument.
  struct Case {
    const char* type;
    const char* name;
    int expected;
  } cases[] = {{"audio/x-pn-realaudio", "Nobody", 2},
               {"video/mpeg", "Audio A", 6},
               {"", "Audio A", 9},
               {nullptr, "Audio A", 9},
               {"audio/x-pn-realaudio", "", 9}};
  for (const Case& c : cases) EXPECT_EQ(NPH_EnablePluginType(c.type, c.name, true), c.expected) << c.name;
  // The address of the case table was never registered as a library, so a type cannot be hung on
  // it.
  EXPECT_EQ(NPH_RegisterMimeType("x/y", nullptr, nullptr, 0, &cases), 9);
}

TEST_F(Host, RangeHeadersAndPostBuffersSplitAsPublished) {
  // A range is an offset and a length, while the header wants first and last byte, so 100 with
  // length 50 becomes 100-149. A negative offset asks for the end of the file: -1 with 500 gives
  // -500, where only the length appears.
  struct RangeCase {
    std::vector<std::pair<int32_t, uint32_t>> ranges;
    const char* header;
  } ranges[] = {{{{100, 50}}, "bytes=100-149"}, {{{-1, 500}}, "bytes=-500"}, {{{0, 10}, {20, 5}}, "bytes=0-9,20-24"}};
  for (const RangeCase& c : ranges) {
    // The list gets its full size up front. Growing it while the links are set would move the
    // elements and leave the next pointers dangling.
    std::vector<NPByteRange> list(c.ranges.size());
    for (size_t i = 0; i < list.size(); ++i)
      list[i] = {c.ranges[i].first, c.ranges[i].second, i + 1 < list.size() ? &list[i + 1] : nullptr};
    char* text = NPH_RangeHeader(list.data());
    EXPECT_STREQ(text, c.header);
    free(text);
  }
  // The first blank line splits the buffer. The headers keep the line end of their last line, the
  // blank line itself is dropped, and later blank lines stay in the body, as in "body\n\nmore".
  // Headers with nothing after the blank line give NPERR_NO_DATA; a buffer without a blank line is
  // all body.
  struct PostCase {
    std::string buffer;
    int rc;
    const char* headers;
    std::string body;
  } posts[] = {{"Content-Type: text/plain\n\nbody", 0, "Content-Type: text/plain\n", "body"},
               {"Content-Type: text/plain\n\n", NPERR_NO_DATA, nullptr, ""},
               {"just a body", 0, nullptr, "just a body"},
               {"\n\nafter", 0, nullptr, "after"},
               {"Content-Type: text/plain\r\nX-A: b\r\n\r\nbody\n\nmore", 0, "Content-Type: text/plain\r\nX-A: b\r\n",
                "body\n\nmore"},
               {"X-A: b\r\n\r\n", NPERR_NO_DATA, nullptr, ""},
               {"\r\n\r\nafter", 0, nullptr, "after"}};
  for (const PostCase& c : posts) {
    // No byte past the length is read: the buffer is an exact copy.
    std::vector<char> exact(c.buffer.begin(), c.buffer.end());
    // Both start as null so that they can be freed below whatever the split returns, including the
    // refused cases.
    char* headers = nullptr;
    char* body = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(NPH_SplitPostBuffer(exact.data(), static_cast<uint32_t>(exact.size()), &headers, &body, &length), c.rc)
        << c.buffer;
    if (c.rc == 0) {
      EXPECT_EQ(headers ? std::string(headers) : std::string("(none)"), c.headers ? c.headers : "(none)");
      // The body is taken by its length, as posted data may hold zero bytes and need not end in
      // one.
      EXPECT_EQ(std::string(body, length), c.body);
    }
    free(headers);
    free(body);
  }
}

TEST_F(Host, AnInstanceLivesThroughARelayoutAndTheLastOneUnloadsTheLibrary) {
  RegisterTestPlugin();
  LO_Item* first = Element();
  NPH_EmbedApp* app = NPH_EmbedCreate(&context, first);
  ASSERT_TRUE(app);
  first->embed.feData = app;
  ASSERT_EQ(NPH_EmbedStart(&context, first, app), 0);
  // The library is initialised by the first start, not by registering the plug-in, so registration
  // alone costs no load.
  EXPECT_EQ(State()->initCount, 1);
  EXPECT_EQ(State()->newCount, 1);
  EXPECT_EQ(State()->lastMode, NP_EMBED);
  EXPECT_STREQ(State()->argn0, "type");
  EXPECT_EQ(NPH_LiveInstanceCount(), 1);
  // The window belongs to the fixture, so the app holds it only for the call and is detached again
  // before the element goes.
  window.width = 200;
  app->window = &window;
  NPH_EmbedSetWindow(app);
  EXPECT_EQ(State()->setWindowCount, 1);
  app->window = nullptr;

  // A resize lays the page out again: the element goes and comes back.
  NPH_MarkEmbedsReloading(&context);
  // The result tells whether the instance ended. Here it is 0: the page was marked as reloading,
  // so the instance is parked in the element's saved data instead of being destroyed.
  EXPECT_EQ(NPH_EmbedDelete(&context, first), 0);
  LO_Item* second = Element();
  // Carrying the saved record to the new element is layout's part. It is how NPH_EmbedCreate finds
  // the parked app and returns the same pointer instead of making a second one.
  second->embed.savedData = first->embed.savedData;
  NPH_EmbedApp* again = NPH_EmbedCreate(&context, second);
  EXPECT_EQ(again, app);
  second->embed.feData = again;
  EXPECT_EQ(NPH_EmbedStart(&context, second, again), 0);
  window.width = 300;
  again->window = &window;
  NPH_EmbedSetWindow(again);
  again->window = nullptr;
  // The second start reached the plug-in neither as a new instance nor as a destroy. All it saw
  // was one more window call, with the width changed from 200 to 300.
  EXPECT_EQ(State()->newCount, 1);
  EXPECT_EQ(State()->destroyCount, 0);
  EXPECT_EQ(State()->setWindowCount, 2);
  EXPECT_EQ(State()->width, 300u);

  // Leaving the page ends it; the saved record stays for history.
  EXPECT_EQ(NPH_EmbedDelete(&context, second), 1);
  EXPECT_EQ(State()->destroyCount, 1);
  EXPECT_EQ(State()->shutdownCount, 1);
  EXPECT_EQ(gLibrary.loads, 0);
  EXPECT_EQ(NPH_LiveInstanceCount(), 0);
  ASSERT_TRUE(second->embed.savedData);
  NPH_FreeSavedEmbed(&context, second->embed.savedData);
  // Freed once; a second drop of the same pointer is ignored.
  NPH_FreeSavedEmbed(&context, second->embed.savedData);
}

// Scripting learns of each instance the page still counted as starting, and
// of no other (a failed NPP_New, a page that counts none).
TEST_F(Host, EachStartingEmbedsInstancePostsOneTransferEvent) {
  RegisterTestPlugin();
  // The test double is a plain function pointer, so its lambda cannot capture, and the list has to
  // be static. Static data outlives one run, hence the clear.
  static std::vector<std::pair<ViewContext*, uint32_t>> events;
  events.clear();
  lk_testDoubles.postDocumentEvent = [](ViewContext* cx, uint32_t type, void (*)(void*), void*, int32_t, int) {
    events.emplace_back(cx, type);
  };
  // The page state is registered by address: the host's countdown shows up in this local. It must
  // be forgotten before the test returns.
  LO_PageState page{};
  page.embedsStarting = 2;
  context.documentId = 9090;
  ASSERT_TRUE(LO_RememberPageState(context.documentId, &page));
  auto start = [&] {
    LO_Item* e = Element();
    NPH_EmbedApp* app = NPH_EmbedCreate(&context, e);
    e->embed.feData = app;
    return NPH_EmbedStart(&context, e, app);
  };
  // A refused NPP_New posts nothing and leaves the count at 2, so a failure does not use up the
  // turn of an embed still to start.
  State()->newResult = NPERR_GENERIC_ERROR;
  EXPECT_EQ(start(), 1);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(page.embedsStarting, 2);
  State()->newResult = NPERR_NO_ERROR;
  // Three starts succeed but the page counted two, so the third finds the count at 0 and posts no
  // event. With the failed try, NPP_New was called 4 times.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(start(), 0);
  EXPECT_EQ(State()->newCount, 4);
  ASSERT_EQ(events.size(), 2u);
  for (auto& [cx, type] : events) {
    EXPECT_EQ(cx, &context);
    EXPECT_EQ(type, uint32_t{LK_XFER_DONE});
    EXPECT_EQ(type, 0x200000u);
  }
  EXPECT_EQ(page.embedsStarting, 0);
  LO_ForgetPageState(context.documentId);
  // The double is shared by the whole program. Left in place, it would go on recording events from
  // later tests.
  lk_testDoubles.postDocumentEvent = nullptr;
  for (LO_Item* e : elements)
    if (e->embed.feData) NPH_EmbedDelete(&context, e);
}

// A windowless instance paints through its layer: invalidations reach the
// compositor, a forced redraw paints at once, and the transparent flag sets
// the layer's opaque and buffered bits (repainting only on a change). A
// windowed instance's calls do nothing.
TEST_F(Host, WindowlessInstancesRepaintThroughTheirLayer) {
  RegisterTestPlugin();
  // Static for the same reason as above: the paint hook cannot capture. Each entry is the name of
  // a painted layer, so the list tells both how often and what was painted.
  static std::vector<std::string> paints;
  paints.clear();
  LYR_SurfaceOps ops{};
  // The surface operations draw nothing. They only let the compositor run its full course, so that
  // the paint hook is reached.
  ops.access = [](LYR_Surface*, int) { return 1; };
  ops.prepare = [](LYR_Surface*) {};
  ops.giveBack = [](LYR_Surface*) {};
  ops.blit = [](LYR_Surface*, LYR_Surface*, LYR_Region) {};
  static int windowTag = 0, backingTag = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(200, 100, 0, &ops, &windowTag),
                                        LYR_MakeSurface(200, 100, 2, &ops, &backingTag), 0, 0, 200, 100, 15);
  ASSERT_NE(c, nullptr);
  LYR_Rect all{0, 0, 100, 200};
  LYR_AttachRoot(c, LYR_MakeLayer("root", 0, 0, &all, nullptr, 0, nullptr));
  LYR_LayerHooks hooks{};
  hooks.paint = [](LYR_Surface*, LYR_Layer* l, LYR_Region) { paints.push_back(LYR_NameOf(l)); };
  LYR_Rect box{0, 0, 40, 60};
  LYR_Layer* layer = LYR_MakeLayer("embed", 10, 10, &box, &hooks, LYR_F_SOLID, nullptr);
  LYR_LinkChildByDepth(LYR_RootOf(c), layer, 1);
  // A first paint uses up the damage that comes with a new layer. Without it, the checks below
  // could see paints that no plug-in call had caused.
  LYR_PaintNow(c);
  paints.clear();

  LO_Item* e = Element();
  // The layer is set before the app is created, in the order a laid-out element would have it.
  e->embed.layer = layer;
  NPH_EmbedApp* app = NPH_EmbedCreate(&context, e);
  e->embed.feData = app;
  ASSERT_EQ(NPH_EmbedStart(&context, e, app), 0);
  NPP npp = NPH_EmbedInstance(app);
  ASSERT_TRUE(npp);
  const NPBrowserFuncs& t = NPH_BrowserFuncTable;
  // The order is top, left, bottom, right, and the rectangle lies inside the layer's box, so an
  // invalidation with it has something to repaint.
  NPRect r{2, 2, 20, 30};
  // Windowed: nothing reaches the layer.
  t.invalidaterect(npp, &r);
  t.forceredraw(npp);
  EXPECT_TRUE(paints.empty());
  // The boolean travels in the pointer itself: null means false, so this makes the instance
  // windowless. From here on its calls reach the layer.
  EXPECT_EQ(t.setvalue(npp, NPPVpluginWindowBool, nullptr), NPERR_NO_ERROR);
  t.invalidaterect(npp, &r);
  t.forceredraw(npp);
  // One invalidation and one redraw give exactly one paint. The invalidation made while the
  // instance was windowed was dropped, not kept for later.
  EXPECT_EQ(paints, std::vector<std::string>{"embed"});
  paints.clear();
  t.forceredraw(npp);  // nothing left to paint
  EXPECT_TRUE(paints.empty());
  LYR_Rect part{0, 0, 5, 5};
  LYR_Region region = FE_RgnFromRect(&part);
  t.invalidateregion(npp, region);
  t.forceredraw(npp);
  EXPECT_EQ(paints.size(), 1u);
  // The region remains the caller's after the call, so the test frees it.
  FE_RgnFree(region);
  paints.clear();

  // Setting the value the layer already has changes nothing.
  EXPECT_EQ(t.setvalue(npp, NPPVpluginTransparentBool, nullptr), NPERR_NO_ERROR);
  t.forceredraw(npp);
  EXPECT_TRUE(paints.empty());
  EXPECT_EQ(LYR_FlagWord(layer) & (LYR_F_SOLID | LYR_F_BUFFERED_PAINT), LYR_F_SOLID);
  // Turning transparent clears the solid bit and sets the buffered one; the two swap as a pair.
  // The change by itself damages the layer, so the redraw paints without an invalidation first.
  EXPECT_EQ(t.setvalue(npp, NPPVpluginTransparentBool, reinterpret_cast<void*>(1)), NPERR_NO_ERROR);
  EXPECT_EQ(LYR_FlagWord(layer) & (LYR_F_SOLID | LYR_F_BUFFERED_PAINT), LYR_F_BUFFERED_PAINT);
  t.forceredraw(npp);
  EXPECT_FALSE(paints.empty());
  paints.clear();
  EXPECT_EQ(t.setvalue(npp, NPPVpluginTransparentBool, reinterpret_cast<void*>(1)), NPERR_NO_ERROR);
  t.forceredraw(npp);
  EXPECT_TRUE(paints.empty());
  EXPECT_EQ(t.setvalue(npp, NPPVpluginTransparentBool, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(LYR_FlagWord(layer) & (LYR_F_SOLID | LYR_F_BUFFERED_PAINT), LYR_F_SOLID);

  // The instance goes before the compositor, as its element still points to a layer that the
  // compositor holds.
  EXPECT_EQ(NPH_EmbedDelete(&context, e), 1);
  LYR_FreeCompositor(c);
}

TEST_F(Host, ShutdownEndsEveryInstanceBeforeTheirElementsGo) {
  RegisterTestPlugin();
  LO_Item* e = Element();
  NPH_EmbedApp* app = NPH_EmbedCreate(&context, e);
  e->embed.feData = app;
  ASSERT_EQ(NPH_EmbedStart(&context, e, app), 0);
  // The element is still there and keeps its app. The app survives the shutdown, but it no longer
  // has an instance.
  NPH_ShutdownPluginHost();
  EXPECT_EQ(State()->destroyCount, 1);
  EXPECT_EQ(State()->shutdownCount, 1);
  EXPECT_EQ(NPH_EmbedInstance(app), nullptr);
  // The element going later finds no instance to end again.
  EXPECT_EQ(NPH_EmbedDelete(&context, e), 1);
  EXPECT_EQ(State()->destroyCount, 1);
}

TEST_F(Host, APrintFindsTheLiveInstance) {
  RegisterTestPlugin();
  LO_Item* shown = Element();
  shown->embed.embedNumber = 3;
  NPH_EmbedApp* app = NPH_EmbedCreate(&context, shown);
  shown->embed.feData = app;
  ASSERT_EQ(NPH_EmbedStart(&context, shown, app), 0);
  LO_SavedObjectList* list = nullptr;
  ASSERT_EQ(NPH_SaveEmbedsForPrint(&context, &list), 0);
  ASSERT_TRUE(list);
  // Saving for print changes the state of the shown embed without ending it, so there is one
  // instance for the screen and the printer to share.
  EXPECT_EQ(static_cast<NPH_EmbedData*>(app->hostData)->state, kEmbedSaved);

  ViewContext print{};
  print.type = 8;
  LO_Item* printed = Element();
  // The printed element gets the same record that the shown one uses. Through it the create call
  // returns the existing app, even though the context is another.
  printed->embed.savedData = app->hostData;
  NPH_EmbedApp* same = NPH_EmbedCreate(&print, printed);
  EXPECT_EQ(same, app);
  printed->embed.feData = same;
  EXPECT_EQ(NPH_EmbedStart(&print, printed, same), 0);
  NPPrint record{};
  record.mode = NP_EMBED;
  EXPECT_TRUE(NPH_EmbedPrint(same, &record));
  EXPECT_EQ(State()->printCount, 1);
  // Through the table, as the PostScript converter prints it: embedded
  // mode, the box, the file in the platform print data.
  char* text = nullptr;
  size_t size = 0;
  // The stream's buffer and size are only settled when it is flushed or closed, so both are read
  // after fclose.
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(NPH_PrintEmbed(&print, same, 700, 1400, 2100, 980, out));
  fclose(out);
  // The four numbers reach the plug-in just as they were passed, in the same order and not scaled.
  EXPECT_EQ(std::string(text, size), "%% cv-testplugin printed 700 1400 2100 980\n");
  free(text);
  EXPECT_EQ(State()->printCount, 2);
  // Without an app there is nothing to print; the call answers false and leaves the print count
  // alone.
  EXPECT_FALSE(NPH_PrintEmbed(&print, nullptr, 0, 0, 1, 1, stdout));
  // The result 0 says that the instance lives on: the print had only borrowed it, and newCount
  // stays at 1.
  EXPECT_EQ(NPH_EmbedDelete(&print, printed), 0);
  EXPECT_EQ(State()->newCount, 1);
  // The print's list lets go: the shown embed is active again and alive.
  LO_DropSavedObjectList(list);
  EXPECT_EQ(static_cast<NPH_EmbedData*>(app->hostData)->state, kEmbedActive);
  EXPECT_EQ(NPH_LiveInstanceCount(), 1);
  EXPECT_EQ(NPH_EmbedDelete(&context, shown), 1);
  EXPECT_EQ(State()->destroyCount, 1);
  NPH_FreeSavedEmbed(&context, shown->embed.savedData);
}

TEST_F(Host, ALibraryThatWillNotLoadAlertsAndDropsTheEmbed) {
  Library broken;
  // No file has this path, so the registration succeeds and the failure comes only when the first
  // embed needs the library.
  broken.path = "/nonexistent/plugin.so";
  ASSERT_EQ(NPH_RegisterPlugin("Broken", "/nonexistent/plugin.so", "", &broken), 0);
  ASSERT_EQ(NPH_RegisterMimeType(CVTEST_TYPE, "cvt", nullptr, 0, &broken), 0);
  ASSERT_EQ(NPH_EnablePluginType(CVTEST_TYPE, "Broken", true), 0);
  LO_Item* e = Element();
  NPH_EmbedApp* app = NPH_EmbedCreate(&context, e);
  e->embed.feData = app;
  EXPECT_EQ(NPH_EmbedStart(&context, e, app), 1);
  // The failed start takes the app off the element. Callers must look at feData again and not go
  // on with the pointer they kept.
  EXPECT_EQ(e->embed.feData, nullptr);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Could not load the plug-in 'Broken' for the MIME type '" CVTEST_TYPE
                         "'.  \n\n  Make sure enough memory is available and that the plug-in is installed correctly.");
}

// Layout's part in a full page, played: the page the host writes has one
// embed, which the front end creates and starts.
NetStream* PageConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  struct Page {
    ViewContext* context;
    std::string text;
  };
  // One of the two end callbacks frees this: complete after playing layout's part, or abort.
  auto* page = new Page{context, ""};
  return NET_MakeStream(
      "page",
      [](void* d, const char* bytes, int32_t n) {
        static_cast<Page*>(d)->text.append(bytes, n);
        return 0;
      },
      [](void* d) {
        auto* page = static_cast<Page*>(d);
        // The text is checked at the end, not in the write callback, as the host may send the page
        // in several blocks.
        EXPECT_EQ(page->text, "<embed src=internal-external-plugin width=1 height=1>");
        // The element is static because the app goes on using it after the stream has ended. Its
        // names and values are literals, so it must stay out of the fixture's list, whose members
        // get freed.
        static LO_Item element;
        static char* names[] = {const_cast<char*>("src")};
        static char* values[] = {const_cast<char*>("internal-external-plugin")};
        element = LO_Item{};
        element.type = LO_EMBED;
        element.embed.attributeCount = 1;
        element.embed.attributeNames = names;
        element.embed.attributeValues = values;
        NPH_EmbedApp* app = NPH_EmbedCreate(page->context, &element);
        element.embed.feData = app;
        NPH_EmbedStart(page->context, &element, app);
        delete page;
      },
      [](void* d, int) { delete static_cast<Page*>(d); }, nullptr, page, context);
}

TEST_F(Host, AFullPageDocumentGetsModeTwoAndOnePalettePair) {
  RegisterTestPlugin();
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, PageConverter);
  URLRecord* url = NET_AllocURLRecord("http://example.invalid/data.cvt", 0);
  url->contentType = strdup(CVTEST_TYPE);
  url->contentLength = 4;
  ContentConverter converter = nullptr;
  void* closure = nullptr;
  ASSERT_TRUE(NET_FindContentConverter(FO_PRESENT, CVTEST_TYPE, &converter, &closure));
  // This one call does everything up to the data: the host writes its page, the converter above
  // creates and starts the embed, and the plug-in already has an instance and a stream when it
  // returns.
  NetStream* stream = converter(FO_PRESENT, closure, url, &context);
  ASSERT_TRUE(stream);
  // An HTML page was written on the way, yet the record still names the document's own type.
  EXPECT_STREQ(url->contentType, CVTEST_TYPE);
  EXPECT_EQ(State()->newCount, 1);
  EXPECT_EQ(State()->lastMode, NP_FULL);
  // The plug-in sees only the palette pair. The src of the host's own embed tag is not passed on.
  EXPECT_EQ(State()->lastArgc, 1);
  EXPECT_STREQ(State()->argn0, "PALETTE");
  EXPECT_STREQ(State()->argv0, "foreground");
  EXPECT_EQ(State()->newStreamCount, 1);
  EXPECT_EQ(stream->putBlock(stream->data, "abcd", 4), 0);
  stream->complete(stream->data);
  // Completing a stream ends its data but not the stream record, which the caller frees.
  free(stream);
  EXPECT_EQ(State()->bytes, 4);
  EXPECT_EQ(State()->destroyStreamCount, 1);
  EXPECT_EQ(State()->lastReason, NPRES_DONE);
  NET_ReleaseURLRecord(url);
}

// The audio player's window and the pages written into each context.
struct PlayerWindow {
  ViewContext context{};
  ViewContext* parent = nullptr;
  WindowChrome chrome{};
  // Counts the requests for a window, including those that are refused.
  int made = 0;
  bool refuse = false;
  std::vector<std::pair<ViewContext*, std::string>> pages;
};
// Global because the window operations and the page converter are plain functions without
// captures. It stands above the object that installs them, as one file's globals are set up in
// order.
PlayerWindow gPlayer;

const FE_AtStart kPlayerWindows([] {
  FE_WindowOps ops{};
  ops.newWindowContext = [](ViewContext* parent, URLRecord*, const char*, WindowChrome* chrome) -> ViewContext* {
    ++gPlayer.made;
    gPlayer.parent = parent;
    if (chrome) gPlayer.chrome = *chrome;
    return gPlayer.refuse ? nullptr : &gPlayer.context;
  };
  FE_InstallWindowOps(ops);
});

// Records each page and, for the host's embed page, plays layout's part.
NetStream* RecordingPageConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  // Each opened page gets its own entry, and bytes go to the last one. This holds as long as one
  // page ends before the next begins.
  gPlayer.pages.emplace_back(context, "");
  return NET_MakeStream(
      "page",
      [](void*, const char* bytes, int32_t n) {
        gPlayer.pages.back().second.append(bytes, n);
        return 0;
      },
      [](void*) {
        auto& [cx, text] = gPlayer.pages.back();
        // The notice about Java starting passes through here too. It has no embed, so it is only
        // recorded.
        if (text.find("internal-external-plugin") == std::string::npos) return;
        static LO_Item element;
        static char* names[] = {const_cast<char*>("src")};
        static char* values[] = {const_cast<char*>("internal-external-plugin")};
        element = LO_Item{};
        element.type = LO_EMBED;
        element.embed.attributeCount = 1;
        element.embed.attributeNames = names;
        element.embed.attributeValues = values;
        NPH_EmbedApp* app = NPH_EmbedCreate(cx, &element);
        element.embed.feData = app;
        NPH_EmbedStart(cx, &element, app);
      },
      [](void*, int) {}, nullptr, nullptr, context);
}

// A document for the audio player opens a 145 x 61 window of its own and
// plays there; the window it was followed in keeps its page. Without a page
// in that window's history it plays in place, and a window that cannot be
// made gives no stream.
TEST_F(Host, TheAudioPlayerPlaysInASmallWindowOfItsOwn) {
  // The plug-in's name is what sends its documents to a window of their own. The library and the
  // type are the same as in the full-page test.
  RegisterTestPlugin("TuneWick");
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, RecordingPageConverter);
  ContentConverter converter = nullptr;
  void* closure = nullptr;
  ASSERT_TRUE(NET_FindContentConverter(FO_PRESENT, CVTEST_TYPE, &converter, &closure));
  // Plays one four-byte document to its end and tells whether the host gave a stream. The stream
  // is already freed at the return, where its pointer is only compared with null.
  auto play = [&](const char* address) {
    URLRecord* url = NET_AllocURLRecord(address, 0);
    url->contentType = strdup(CVTEST_TYPE);
    NetStream* stream = converter(FO_PRESENT, closure, url, &context);
    if (stream) {
      EXPECT_EQ(stream->putBlock(stream->data, "tune", 4), 0);
      stream->complete(stream->data);
      free(stream);
    }
    NET_ReleaseURLRecord(url);
    return stream != nullptr;
  };
  gPlayer = PlayerWindow{};
  static int shownEntry = 0;
  // Only the fact that there is a current entry matters here, so the address of a dummy stands for
  // one.
  context.history.current = reinterpret_cast<HistoryEntry*>(&shownEntry);
  ASSERT_TRUE(play("http://example.invalid/a.cvt"));
  EXPECT_EQ(gPlayer.made, 1);
  EXPECT_EQ(gPlayer.parent, &context);
  EXPECT_EQ(gPlayer.chrome.innerWidth, 145);
  EXPECT_EQ(gPlayer.chrome.innerHeight, 61);
  EXPECT_EQ(State()->newCount, 1);
  EXPECT_EQ(State()->lastMode, NP_FULL);
  EXPECT_EQ(State()->bytes, 4);
  std::vector<std::pair<ViewContext*, std::string>> expected;
  // Whether the notice comes first depends on whether Java is already running in this process,
  // which other tests may have caused.
  if (BJ_GetJavaState() == BJ_JAVA_NOT_STARTED)
    expected.emplace_back(&gPlayer.context, "<HTML><p><CENTER>Starting Java...</CENTER></HTML>");
  expected.emplace_back(&gPlayer.context, "<embed src=internal-external-plugin width=1 height=1>");
  EXPECT_EQ(gPlayer.pages, expected);
  // The instance belongs to the player's context alone; the window the link was followed in gets
  // no embed.
  EXPECT_EQ(NPH_ContextEmbeds(&context), nullptr);
  ASSERT_NE(NPH_ContextEmbeds(&gPlayer.context), nullptr);

  // A window with nothing in its history yet plays in place.
  context.history.current = nullptr;
  gPlayer.pages.clear();
  ASSERT_TRUE(play("http://example.invalid/b.cvt"));
  EXPECT_EQ(gPlayer.made, 1);
  ASSERT_EQ(gPlayer.pages.size(), 1u);
  EXPECT_EQ(gPlayer.pages[0].first, &context);

  context.history.current = reinterpret_cast<HistoryEntry*>(&shownEntry);
  gPlayer.refuse = true;
  gPlayer.pages.clear();
  EXPECT_FALSE(play("http://example.invalid/c.cvt"));
  // The window was asked for, which makes two requests, but none came. No page was written and
  // newCount stays at the 2 of the earlier plays; the host does not fall back to playing in place.
  EXPECT_EQ(gPlayer.made, 2);
  EXPECT_TRUE(gPlayer.pages.empty());
  EXPECT_EQ(State()->newCount, 2);
  context.history.current = nullptr;
}

TEST_F(Host, URLAndStreamRequestsRefuseWhatTheyCannotDo) {
  RegisterTestPlugin();
  NPH_EmbedApp* app = StartedEmbed();
  NPP npp = NPH_EmbedInstance(app);
  ASSERT_TRUE(npp);
  const NPBrowserFuncs& t = NPH_BrowserFuncTable;
  EXPECT_EQ(t.geturl(npp, "about:blank", "_self"), NPERR_INVALID_URL);
  // The address is the same as in the line before, but a missing instance gives another code.
  EXPECT_EQ(t.geturl(nullptr, "about:blank", "_self"), NPERR_INVALID_PARAM);
  EXPECT_EQ(t.posturl(npp, "ftp://example.invalid/up", nullptr, 3, "abc", false), NPERR_INVALID_URL);
  const char missing[] = "/nonexistent/upload.txt";
  // The last argument says that the buffer names a file to upload. The length leaves out the
  // closing zero, so the host has to end the path by itself.
  EXPECT_EQ(t.posturl(npp, "http://example.invalid/", nullptr, sizeof missing - 1, missing, true),
            NPERR_FILE_NOT_FOUND);
  // The buffer is one header line and the blank line after it. The split leaves no body, and the
  // request is refused with the splitter's own code.
  const char noBody[] = "X-A: b\n\n";
  EXPECT_EQ(t.posturlnotify(npp, "http://example.invalid/", nullptr, sizeof noBody - 1, noBody, false, nullptr),
            NPERR_NO_DATA);

  // A plain stream of a source without ranges cannot seek.
  URLRecord* url = NET_AllocURLRecord("http://example.invalid/data.cvt", 0);
  url->contentType = strdup(CVTEST_TYPE);
  url->contentLength = 1000;
  // Names the app that the stream is for. Without an owner the converter could not tell which
  // embed gets the data.
  url->ownerData = app;
  NetStream* stream = NET_ConverterStreamFor(14, url, &context);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(State()->stream);
  EXPECT_FALSE(State()->lastSeekable);
  NPByteRange range{100, 50, nullptr};
  // The range itself is well formed and lies within the 1000 bytes; the refusal comes from the
  // stream not being seekable.
  EXPECT_EQ(t.requestread(State()->stream, &range), NPERR_STREAM_NOT_SEEKABLE);
  EXPECT_EQ(t.requestread(nullptr, &range), NPERR_INVALID_PARAM);
  // Only streams the plug-in made take its writes: the browser's stream
  // would hand the bytes back to the plug-in as the document's.
  char bytes[] = "abc";
  EXPECT_EQ(t.write(npp, State()->stream, 3, bytes), -1);
  EXPECT_EQ(State()->writeCount, 0);
  // Another instance may not end the stream.
  NPP otherNpp = NPH_EmbedInstance(StartedEmbed());
  ASSERT_TRUE(otherNpp);
  EXPECT_EQ(t.destroystream(otherNpp, State()->stream, NPRES_DONE), NPERR_INVALID_PARAM);
  EXPECT_EQ(State()->destroyStreamCount, 0);
  // The network's code -201 reaches the plug-in as NPRES_USER_BREAK, and the stream is destroyed
  // once.
  stream->abort(stream->data, -201);
  free(stream);
  EXPECT_EQ(State()->lastReason, NPRES_USER_BREAK);
  EXPECT_EQ(State()->destroyStreamCount, 1);
  NET_ReleaseURLRecord(url);
  EXPECT_EQ(t.setvalue(npp, NPPVpluginWindowBool, nullptr), 0);
}

// An as-file stream of a news or mail document feeds the cache beside the
// plug-in: the cache stream gets every block and completes before the file
// is handed over; an ordinary address or a plain stream gets no such copy.
TEST_F(Host, AsFileStreamsOfMessagesFeedTheCacheToo) {
  RegisterTestPlugin();
  NPH_RegisterConverters();
  struct Cached {
    std::string bytes;
    int completed = 0, aborted = 0;
  };
  // Static so that the converter's callbacks, which cannot capture, can reach it. It is cleared
  // before each case.
  static Cached cached;
  // A type of this test's own, so that no other test meets its cache stream.
  static const char kCopiedType[] = "application/x-corvanis-test-copy";
  NET_AddContentConverter(
      kCopiedType, 64, nullptr, [](OutputFormat, void*, URLRecord* r, ViewContext* cx) -> NetStream* {
        return NET_MakeStream(
            "cache copy",
            [](void*, const char* bytes, int32_t n) {
              cached.bytes.append(bytes, n);
              return 0;
            },
            [](void*) { ++cached.completed; }, [](void*, int) { ++cached.aborted; }, nullptr, r, cx);
      });
  LO_Item* e = Element();
  NPH_EmbedApp* app = NPH_EmbedCreate(&context, e);
  e->embed.feData = app;
  ASSERT_EQ(NPH_EmbedStart(&context, e, app), 0);
  struct Case {
    const char* address;
    uint16_t type;
    bool copied;
  };
  // The upper-case IMAP shows that the scheme is matched without regard to case. The last two rows
  // each miss one condition: the http row has the wrong address, the plain row the wrong stream
  // type. Each as-file-only row here is copied, so the plug-in reads all 6 bytes in every row.
  const Case cases[] = {
      {"news://news.example.invalid/part@example.invalid", NP_ASFILE, true},
      {"IMAP://mail.example.invalid/INBOX?part=2", NP_ASFILEONLY, true},
      {"mailbox:/var/mail/me?number=3", NP_ASFILE, true},
      {"snews://news.example.invalid/x@y", NP_ASFILEONLY, true},
      {"http://example.invalid/data.cvt", NP_ASFILE, false},
      {"news://news.example.invalid/plain@example.invalid", NP_NORMAL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    cached = Cached{};
    // The plug-in answers with this type when the stream is offered, so it must be set before the
    // stream is made.
    State()->streamType = c.type;
    State()->asFileCount = 0;
    URLRecord* url = NET_AllocURLRecord(c.address, 0);
    url->contentType = strdup(kCopiedType);
    url->contentLength = 6;
    url->ownerData = app;
    NetStream* stream = NET_ConverterStreamFor(14, url, &context);
    ASSERT_TRUE(stream);
    // Caching is demanded for any as-file stream, copied or not: the http row sets the flag and
    // still gets no copy.
    EXPECT_EQ(url->mustCache != 0, c.type != NP_NORMAL);
    EXPECT_EQ(stream->putBlock(stream->data, "abc", 3), 0);
    EXPECT_EQ(stream->putBlock(stream->data, "def", 3), 0);
    stream->complete(stream->data);
    free(stream);
    EXPECT_EQ(cached.bytes, c.copied ? "abcdef" : "");
    EXPECT_EQ(cached.completed, c.copied ? 1 : 0);
    EXPECT_EQ(cached.aborted, 0);
    // The plug-in reads the data itself once the type is treated as 3.
    EXPECT_EQ(State()->bytes, c.copied || c.type != NP_ASFILEONLY ? 6 : 0);
    EXPECT_EQ(State()->asFileCount, c.type == NP_NORMAL ? 0 : 1);
    NET_ReleaseURLRecord(url);
  }
  // A stream that ends early aborts its copy.
  cached = Cached{};
  State()->streamType = NP_ASFILE;
  URLRecord* url = NET_AllocURLRecord("news://news.example.invalid/cut@example.invalid", 0);
  url->contentType = strdup(kCopiedType);
  url->ownerData = app;
  NetStream* stream = NET_ConverterStreamFor(14, url, &context);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->putBlock(stream->data, "ab", 2), 0);
  stream->abort(stream->data, -201);
  free(stream);
  // The copy must end in the same way as its source. Completing it here would leave a cut document
  // in the cache looking whole.
  EXPECT_EQ(cached.aborted, 1);
  EXPECT_EQ(cached.completed, 0);
  NET_ReleaseURLRecord(url);
  State()->streamType = 0;
}

// ---- Java peers ---------------------------------------------------------------------------

template <class R, class... A>
R Jri(JRIEnv* env, int32_t slot, A... args) {
  using Entry = R (*)(JRIEnv*, int32_t, A...);
  // The slot serves twice: it finds the entry in the environment's table, and it is passed on as
  // the operation. The entry's type is built from the argument types as given, so callers must
  // pass exactly the types that the entry expects.
  return JRI_SLOT(env, slot, Entry)(env, slot, args...);
}

// Gives -1 when the class or the field is missing. The probes' counters start at 0, so a missing
// one cannot pass for an untouched one.
int32_t StaticInt(JRIEnv* env, const char* cls, const char* name) {
  JRIClass c = JRI_FindClassOf(env, cls);
  JRIFieldID f = c ? Jri<JRIFieldID>(env, JRI_GetStaticFieldID, c, name, "I") : -1;
  return f >= 0 ? Jri<int32_t>(env, JRI_GetStaticField + JRI_T_INT, c, f) : -1;
}

// Java with the test plug-in's classes on its class path, and the
// environment of this thread inside a native scope.
class JavaPeer : public Host {
 protected:
  void SetUp() override {
    Host::SetUp();
    PREF_Init(nullptr);
    // The class path is set before Java starts, since a virtual machine reads it only at its
    // start.
    setenv("CLASSPATH", CV_PLUGIN_TEST_CLASSES ":" CV_BINARY_DIR "/java40.jar", 1);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    // This runs before each test of the fixture, so the call must also answer "running" when an
    // earlier test has already started Java.
    ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    env = BJ_EnsureJavaEnv(nullptr);
    ASSERT_TRUE(env);
    // Local references made during a test stay valid until the scope ends in TearDown, so the
    // tests need not release them one by one.
    jri_BeginNativeScope(env);
  }
  void TearDown() override {
    // The variable belongs to the process. Left set, it would give the plug-in a Java class in the
    // next test as well.
    unsetenv("CVTEST_PLUGIN_JAVA_CLASS");
    if (env) jri_EndNativeScope(env);
    Host::TearDown();
  }
  // The plug-in will name the class (none: no class) when it is loaded.
  void NameJavaClass(const char* name) {
    ASSERT_TRUE(!name || JRI_FindClassOf(env, name)) << name << " is not on the class path";
    // The plug-in reads this while it is being loaded, so it has to be set before the first embed
    // starts. Changing it later has no effect until the library has been unloaded.
    if (name) setenv("CVTEST_PLUGIN_JAVA_CLASS", name, 1);
    else unsetenv("CVTEST_PLUGIN_JAVA_CLASS");
  }
  NPH_Instance* StartEmbed() {
    LO_Item* e = Element();
    NPH_EmbedApp* app = NPH_EmbedCreate(&context, e);
    e->embed.feData = app;
    if (!app || NPH_EmbedStart(&context, e, app) != 0) return nullptr;
    // Only embeds that did start are listed. These pointers are borrowed; the base fixture still
    // frees the elements.
    shown.push_back(e);
    return NPH_InstanceOf(NPH_EmbedInstance(app));
  }
  JRIEnv* env = nullptr;
  std::vector<LO_Item*> shown;
};

std::vector<ViewContext*> g_told;

TEST_F(JavaPeer, APlugInsJavaClassGivesEachInstanceOnePeerThatEndsWithIt) {
  RegisterTestPlugin();
  NameJavaClass("PluginPeerProbe");
  g_told.clear();
  lk_testDoubles.pluginInstanceNotice = [](ViewContext* cx, void*) { g_told.push_back(cx); };
  NPH_Instance* instance = StartEmbed();
  // The hook is in place for the start alone, so the list holds what the start told scripting and
  // nothing from the later peer calls.
  lk_testDoubles.pluginInstanceNotice = nullptr;
  ASSERT_TRUE(instance);
  // Scripting hears of the instance; the peer waits for its first ask.
  EXPECT_EQ(g_told, std::vector<ViewContext*>{&context});
  EXPECT_TRUE(NPH_HasJavaClass(shown[0]));
  EXPECT_EQ(StaticInt(env, "PluginPeerProbe", "inits"), 0);
  // Scripts find no peer before it is made.
  EXPECT_EQ(NPH_InstanceJavaPeer(instance), nullptr);
  EXPECT_EQ(NPH_EmbedJavaPeer(shown[0]), nullptr);

  // The call goes through the copy of the table that the plug-in received, the way the plug-in
  // itself would make it.
  JRIRef peer = static_cast<JRIRef>(State()->browser.getJavaPeer(&instance->npp));
  ASSERT_TRUE(peer);
  JRIClass probe = JRI_FindClassOf(env, "PluginPeerProbe");
  EXPECT_TRUE(Jri<uint8_t>(env, JRI_IsInstanceOf, peer, probe));
  EXPECT_EQ(StaticInt(env, "PluginPeerProbe", "inits"), 1);
  // Its handle was set before init and names this live instance.
  JRIFieldID handleAtInit = Jri<JRIFieldID>(env, JRI_GetFieldID, probe, "handleAtInit", "I");
  // The Java class noted the handle while its init ran. A nonzero value here therefore proves that
  // the handle was set first.
  int32_t handle = Jri<int32_t>(env, JRI_GetField + JRI_T_INT, peer, handleAtInit);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(NPH_InstanceOfPeerHandle(handle), instance);
  EXPECT_EQ(NPH_InstanceOfPeerHandle(handle + 1), nullptr);
  // The embed's script object wraps this peer.
  auto kept = static_cast<JRIGlobalRef>(reinterpret_cast<intptr_t>(NPH_EmbedJavaPeer(shown[0])));
  // The script side keeps a global reference, carried as a pointer-sized value, so it is cast back
  // and turned into a local reference before the comparison.
  ASSERT_NE(kept, 0);
  EXPECT_EQ(NPH_InstanceJavaPeer(instance), NPH_EmbedJavaPeer(shown[0]));
  EXPECT_TRUE(Jri<uint8_t>(env, JRI_IsSameObject, peer, Jri<JRIRef>(env, JRI_GetGlobalRef, kept)));

  // Asked again: the same object, no second init.
  JRIRef again = static_cast<JRIRef>(State()->browser.getJavaPeer(&instance->npp));
  // Two references to one object may differ as values, so Java is asked whether they are the same.
  EXPECT_TRUE(Jri<uint8_t>(env, JRI_IsSameObject, peer, again));
  EXPECT_EQ(StaticInt(env, "PluginPeerProbe", "inits"), 1);

  // The page goes: destroy runs while the peer is active, then it is not,
  // and the library unloads with its last instance.
  EXPECT_EQ(NPH_EmbedDelete(&context, shown[0]), 1);
  EXPECT_EQ(StaticInt(env, "PluginPeerProbe", "destroys"), 1);
  JRIFieldID activeAtDestroy = Jri<JRIFieldID>(env, JRI_GetFieldID, probe, "activeAtDestroy", "Z");
  // The test's own local reference keeps the Java object alive after the instance has ended, so
  // what it noted during destroy can still be read.
  EXPECT_TRUE(Jri<uint8_t>(env, JRI_GetField + JRI_T_BOOLEAN, peer, activeAtDestroy));
  // A bare nullptr would give the entry the wrong argument type, so the empty argument list gets
  // its type here.
  const JRIValue* none = nullptr;
  JRIMethodID isActive = JRI_MethodID(env, probe, "isActive", "()Z");
  // Each result type has three call forms, hence the factor 3; the last term picks the form that
  // takes its arguments as an array.
  EXPECT_FALSE(Jri<uint8_t>(env, JRI_CallMethod + 3 * JRI_T_BOOLEAN + JRI_F_ARRAY, peer, isActive, none));
  EXPECT_EQ(NPH_InstanceOfPeerHandle(handle), nullptr);
  EXPECT_EQ(NPH_InstanceJavaPeer(instance), nullptr);
  EXPECT_EQ(State()->shutdownCount, 1);
  EXPECT_EQ(JRI_PendingException(env), nullptr);
}

// Without a class, or with one that is no Plugin, an instance has no peer,
// and later asks try nothing again.
TEST_F(JavaPeer, WithoutAPluginClassThereIsNoPeerForGood) {
  RegisterTestPlugin();
  // The cast gives both members of the list one type, which a bare nullptr would not.
  for (const char* cls : {static_cast<const char*>(nullptr), "NotAPlugin"}) {
    SCOPED_TRACE(cls ? cls : "no class");
    NameJavaClass(cls);
    g_told.clear();
    lk_testDoubles.pluginInstanceNotice = [](ViewContext* cx, void*) { g_told.push_back(cx); };
    NPH_Instance* instance = StartEmbed();
    lk_testDoubles.pluginInstanceNotice = nullptr;
    ASSERT_TRUE(instance);
    // Scripting is told of any instance whose plug-in names a class, even one that is no Plugin.
    // The class is judged only when the peer is asked for.
    EXPECT_EQ(g_told.size(), cls ? 1u : 0u);
    EXPECT_EQ(NPN_GetJavaPeer(&instance->npp), nullptr);
    // The -1 records that a try was made and failed, unlike the state before the first ask. It
    // makes the next ask answer null at once.
    EXPECT_EQ(instance->javaPeer, -1);
    EXPECT_EQ(NPN_GetJavaPeer(&instance->npp), nullptr);
    if (cls) {
      // The unfit class was turned down before an object of it was made.
      EXPECT_EQ(StaticInt(env, cls, "made"), 0);
    }
    EXPECT_EQ(NPH_MakeJavaPeer(instance), nullptr);
    // Ending the only instance unloads the library, so the next round loads it afresh and reads
    // the newly named class.
    EXPECT_EQ(NPH_EmbedDelete(&context, shown.back()), 1);
    EXPECT_EQ(JRI_PendingException(env), nullptr);
  }
  EXPECT_EQ(NPN_GetJavaPeer(nullptr), nullptr);
}

}  // namespace
