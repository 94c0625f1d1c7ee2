// Layer objects over a layout double that keeps a small tree of blocks:
// the layers arrays, names, the properties scripts read and set, the
// methods and their errors, and what a replaced document or a message
// window refuses.
#include "docscript/tests/lktest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "docscript/lklayout.h"
#include "docscript/lkorigin.h"
#include "layout/loscriptlayer.h"
#include "layout/pa_parse.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feservice.h"

namespace {

struct Block {
  std::string name;  // "" for none
  int32_t parent = 0;
  int32_t left = 0, top = 0, z = 0;
  bool hidden = false, own = false;
  int32_t bg = -1;
  int32_t clip[4] = {0, 0, 100, 50};
  void* object = nullptr;
  std::string backdrop;  // "" for none
};
// Blocks by id, and each parent's children from the bottommost up.
std::map<int32_t, Block> gBlocks;
std::map<int32_t, std::vector<int32_t>> gStacks;
std::vector<std::string> gChanges;

void AddBlock(int32_t id, int32_t parent, const char* name) {
  gBlocks[id].name = name;
  gBlocks[id].parent = parent;
  gStacks[parent].push_back(id);
}

int32_t PageX(int32_t id) { return id > 0 ? gBlocks[id].left + PageX(gBlocks[id].parent) : 0; }
int32_t PageY(int32_t id) { return id > 0 ? gBlocks[id].top + PageY(gBlocks[id].parent) : 0; }

int32_t Neighbour(int32_t id, int step) {
  auto& s = gStacks[gBlocks[id].parent];
  auto at = std::find(s.begin(), s.end(), id) - s.begin() + step;
  return at >= 0 && at < long(s.size()) ? s[size_t(at)] : 0;
}

bool View(ViewContext*, int32_t id, LO_ScriptLayerView* v) {
  if (!gBlocks.count(id) || id <= 0) return false;
  const Block& b = gBlocks[id];
  *v = LO_ScriptLayerView{};
  v->name = b.name.empty() ? nullptr : b.name.c_str();
  v->left = b.left;
  v->top = b.top;
  v->pageX = PageX(id);
  v->pageY = PageY(id);
  v->zIndex = b.z;
  v->hidden = b.hidden;
  v->ownVisibility = b.own;
  v->hasBgColor = b.bg >= 0;
  v->bgColor[0] = uint8_t(b.bg >> 16), v->bgColor[1] = uint8_t(b.bg >> 8), v->bgColor[2] = uint8_t(b.bg);
  v->clipLeft = b.clip[0], v->clipTop = b.clip[1], v->clipRight = b.clip[2], v->clipBottom = b.clip[3];
  v->parentId = b.parent;
  v->siblingAbove = v->above = Neighbour(id, 1);
  v->siblingBelow = v->below = Neighbour(id, -1);
  return true;
}

int32_t Count(ViewContext*, int32_t parent) { return int32_t(gStacks[parent].size()); }
int32_t At(ViewContext*, int32_t parent, int32_t i) {
  auto& s = gStacks[parent];
  return i >= 0 && i < int32_t(s.size()) ? s[size_t(i)] : 0;
}
int32_t Named(ViewContext*, int32_t parent, const char* name) {
  for (int32_t id : gStacks[parent])
    if (gBlocks[id].name == name) return id;
  return 0;
}

void Unstack(int32_t id) {
  auto& s = gStacks[gBlocks[id].parent];
  s.erase(std::find(s.begin(), s.end(), id));
}

bool Change(ViewContext*, int32_t id, int change, int32_t a, int32_t b) {
  if (!gBlocks.count(id)) return false;
  Block& k = gBlocks[id];
  gChanges.push_back(std::to_string(id) + ":" + std::to_string(change) + ":" + std::to_string(a) + "," +
                     std::to_string(b));
  switch (change) {
    case LO_LAYER_MOVE_TO: k.left = a, k.top = b; break;
    case LO_LAYER_MOVE_BY: k.left += a, k.top += b; break;
    case LO_LAYER_RESIZE: k.clip[2] = k.clip[0] + a, k.clip[3] = k.clip[1] + b; break;
    case LO_LAYER_Z_INDEX: {
      Unstack(id);
      auto& s = gStacks[k.parent];
      auto at = std::find_if(s.begin(), s.end(), [&](int32_t o) { return gBlocks[o].z > a; });
      s.insert(at, id);
      k.z = a;
      break;
    }
    case LO_LAYER_VISIBILITY: k.hidden = a, k.own = b; break;
    case LO_LAYER_HIDDEN: k.hidden = a; break;
    case LO_LAYER_CLIP_LEFT:
    case LO_LAYER_CLIP_TOP:
    case LO_LAYER_CLIP_RIGHT:
    case LO_LAYER_CLIP_BOTTOM: k.clip[change - LO_LAYER_CLIP_LEFT] = a; break;
    case LO_LAYER_ABOVE:
    case LO_LAYER_BELOW: {
      if (!gBlocks.count(a) || a == id) return false;
      Unstack(id);
      k.parent = gBlocks[a].parent;
      auto& s = gStacks[k.parent];
      auto at = std::find(s.begin(), s.end(), a);
      s.insert(change == LO_LAYER_ABOVE ? at + 1 : at, id);
      k.z = gBlocks[a].z;
      break;
    }
    case LO_LAYER_BG_COLOR: k.bg = a; break;
    default: return false;
  }
  return true;
}

void* ObjectOf(ViewContext*, int32_t id) { return gBlocks.count(id) ? gBlocks[id].object : nullptr; }
void SetObjectOf(ViewContext*, int32_t id, void* object) {
  if (gBlocks.count(id)) gBlocks[id].object = object;
}

// A new block: hidden, on top of its parent's.
int32_t NewLayer(ViewContext*, int32_t width, int32_t parent) {
  if (parent && !gBlocks.count(parent)) return -1;
  int32_t id = gBlocks.rbegin()->first + 1;
  AddBlock(id, parent, "");
  gBlocks[id].hidden = true;
  gBlocks[id].clip[2] = width;
  return id;
}

// Loads as "<id> <address> <width> <referrer>"; an address with "refuse"
// in it is refused.
std::vector<std::string> gLoads;
bool LoadSource(ViewContext*, int32_t id, const char* address, const char* referrer, int32_t width) {
  gLoads.push_back(std::to_string(id) + " " + address + " " + std::to_string(width) + " " +
                   (referrer ? referrer : "-"));
  return !strstr(address, "refuse");
}

// Blocks reopened for written content as "<id> <source> <width>"; block 3
// cannot be reopened.
std::vector<std::string> gPrepared;
bool PrepareLoad(ViewContext*, int32_t id, const char* source, int32_t width) {
  gPrepared.push_back(std::to_string(id) + " " + (source ? source : "-") + " " + std::to_string(width));
  return id != 3;
}
const char* BackdropURL(ViewContext*, int32_t id) {
  return gBlocks.count(id) && !gBlocks[id].backdrop.empty() ? gBlocks[id].backdrop.c_str() : nullptr;
}
bool SetBackdrop(ViewContext*, int32_t id, const char* address) {
  if (!gBlocks.count(id)) return false;
  gBlocks[id].backdrop = address ? address : "";
  return true;
}

// The window's document is a rebuild of the one before while this is set.
bool gRebuilding = false;
LO_PageState* PageOf(ViewContext*) { return gRebuilding ? reinterpret_cast<LO_PageState*>(&gRebuilding) : nullptr; }
bool IsRebuild(const LO_PageState* page) { return page && gRebuilding; }

// A tag's attribute is there when its word is in the tag's text.
char* TagAttribute(const PARSE_Tag* tag, const char* name) {
  return tag && tag->text && strcasestr(tag->text, name) ? strdup("") : nullptr;
}

const FE_AtStart kLayerDoubles([] {
  LkLayoutOps ops = {};
  ops.viewScriptLayer = View;
  ops.scriptLayerCount = Count;
  ops.scriptLayerAt = At;
  ops.scriptLayerNamed = Named;
  ops.changeScriptLayer = Change;
  ops.scriptObjectOfLayerId = ObjectOf;
  ops.setScriptObjectOfLayerId = SetObjectOf;
  ops.tagAttribute = TagAttribute;
  ops.newScriptLayer = NewLayer;
  ops.loadLayerSource = LoadSource;
  ops.prepareLayerLoad = PrepareLoad;
  ops.layerBackdropURL = BackdropURL;
  ops.setLayerBackdrop = SetBackdrop;
  ops.pageStateOfContext = PageOf;
  ops.pageIsRebuild = IsRebuild;
  lk_InstallLayoutOps(ops);
});

class LayersTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    gBlocks.clear();
    gStacks.clear();
    gChanges.clear();
    gLoads.clear();
    gRebuilding = false;
    // a (1) with child inner (2); b (3) in front of a; an unnamed one (4).
    AddBlock(1, 0, "a");
    AddBlock(2, 1, "inner");
    AddBlock(3, 0, "b");
    AddBlock(4, 0, "");
    gBlocks[1].left = 20, gBlocks[1].top = 10, gBlocks[3].z = 2;
    ScriptTest::SetUp();
    PREF_WriteBool("javascript.classic_error_alerts", false);
    PREF_WriteBool("javascript.console.open_on_error", false);
    scripttest::console.clear();
  }
  std::string Run(const std::string& text, ViewContext* w = nullptr) {
    auto e = lktest::Eval(w ? w : &window, text);
    return e.success ? e.text : "<failed>";
  }
  bool Reported(const std::string& text) {
    for (const std::string& page : scripttest::console)
      if (page.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(LayersTest, ArraysListChildrenFromTheBottommostAndNameThem) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"document.layers.length", "3"},
      {"document.layers[0].name + ' ' + document.layers[1].name", "a b"},
      {"document.layers[0] == document.layers.a && document.layers.b == document.layers[1]", "true"},
      {"document.layers[2].name.indexOf('_js_layer_')", "0"},
      {"document.layers.a.layers.length + ' ' + document.layers.a.layers[0].name", "1 inner"},
      {"document.layers.a.layers.inner.parentLayer == document.layers.a", "true"},
      {"document.layers.b.parentLayer == window && document.layers.a.window == window", "true"},
      {"document.layers.a.siblingAbove == document.layers.b && document.layers.a.siblingBelow", "null"},
      {"[document.layers.a.left, document.layers.a.top, document.layers.a.layers[0].pageX].join()", "20,10,20"},
      {"document.layers.a.visibility + ' ' + document.layers.a.hidden + ' ' + document.layers.a.bgColor",
       "inherit false null"},
      {"document.layers.a.clip.width + ' ' + document.layers.a.clip.bottom", "100 50"},
      {"document.layers.b.src", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
  EXPECT_EQ(Run("document.layers[5]"), "<failed>");
  EXPECT_TRUE(Reported("Attempt to access nonexistent slot 5 of layers[] array"));
  // Reflected once: layout keeps each block's object.
  EXPECT_EQ(Run("document.layers.a.keep = 1; document.layers[0].keep"), "1");
}

// A layer's document is its own: it lists the layer's children and, once
// the page is loaded, its content is rewritten through open, write and
// close (layout reopens the block at the layer's width and the written
// text goes there). A child layer's name is its document's property.
TEST_F(LayersTest, ALayersDocumentTakesWrittenContent) {
  auto loaded = [this](bool on) {
    lktest::OnScriptThread(&window, [on](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      d->loaded = on ? 1 : 0;
      lk::PutDecoder(d);
    });
  };
  gPrepared.clear();
  scripttest::written.clear();
  EXPECT_EQ(Run("document.layers.a.document.write('early')"), "<failed>");  // the page is still loading
  loaded(true);
  // Written content is the writer's: without an origin nothing opens.
  EXPECT_EQ(Run("document.layers.a.document.open()"), "<failed>");
  EXPECT_TRUE(gPrepared.empty());
  lktest::SetWindowOrigin(&window, "http://test.example/");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"var a = document.layers.a; [a.document != document, a.document.layers == a.layers].join()", "true,true"},
      {"document.layers.a.document.layers.inner == document.layers.a.layers.inner", "true"},
      {"document.a == document.layers.a && document.layers.a.document.inner == document.layers.a.layers.inner", "true"},
      {"var d = document.layers.a.document; d.open() == d", "true"},
      {"d.write('<p>new'); d.close()", "true"},
      {"document.layers.a.src.indexOf('wysiwyg://')", "0"},
      {"document.layers.a.document.write('again'); document.layers.a.document.close()", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
  ASSERT_EQ(gPrepared.size(), 2u);
  EXPECT_EQ(gPrepared[0], "1 http://test.example/ 100");
  ASSERT_EQ(scripttest::written.size(), 2u);
  EXPECT_EQ(scripttest::written[0], "text/html:<p>new<complete>");
  EXPECT_EQ(scripttest::written[1], "text/html:again<complete>");
  // A block layout cannot reopen: the open fails and nothing is written.
  EXPECT_EQ(Run("document.layers.b.document.open()"), "<failed>");
  EXPECT_TRUE(Reported("cannot open document for text/html"));
  EXPECT_EQ(scripttest::written.size(), 2u);
  loaded(false);
}

// A layer's background is an Image whose picture is the block's backdrop:
// its src reads and sets the block's, checked like any load; null takes
// the picture away.
TEST_F(LayersTest, TheBackgroundIsTheBlocksBackdropPicture) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"document.layers.a.background.src", "null"},
      {"var g = document.layers.a.background; g.src = 'http://test.example/pics/bg.gif'; g.src",
       "http://test.example/pics/bg.gif"},
      {"document.layers.a.background == document.layers.a.background", "true"},
      {"document.layers.a.background.src = 'file:///etc/passwd'; 1", "<failed>"},
      {"document.layers.a.background.src", "http://test.example/pics/bg.gif"},
      {"document.layers.b.background.src", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
  EXPECT_EQ(gBlocks[1].backdrop, "http://test.example/pics/bg.gif");
  EXPECT_EQ(Run("document.layers.a.background.src = null; document.layers.a.background.src"), "null");
  EXPECT_EQ(gBlocks[1].backdrop, "");
}

TEST_F(LayersTest, TheLaterOfTwoLayersOfOneNameTakesTheName) {
  gBlocks[3].name = "a";
  EXPECT_EQ(Run("var first = document.layers[0]; var later = document.layers[1];"
                "[first.name.indexOf('a_'), later.name, document.layers.a == later, document.layers[first.name] == "
                "first].join()"),
            "0,a,true,true");
}

TEST_F(LayersTest, VisibilityTakesHideShowAndInherit) {
  struct Case {
    const char* value;
    const char* reads;
    bool reported;
  } cases[] = {
      {"'hidden'", "hide", false}, {"'Visible'", "show", false}, {"'inherit'", "inherit", false},
      {"'HIDE'", "hide", false},   {"'foo'", "show", true},      {"false", "hide", false},
  };
  for (const Case& c : cases) {
    scripttest::console.clear();
    std::string text = std::string("var l = document.layers.a; l.visibility = 'inherit'; l.visibility = ") + c.value +
                       "; l.visibility";
    EXPECT_EQ(Run(text), c.reads) << c.value;
    EXPECT_EQ(Reported("Layer visibility property must be set to one of 'hide', 'show' or 'inherit'"), c.reported)
        << c.value;
  }
  EXPECT_EQ(Run("var l = document.layers.a; l.hidden = true; l.visibility + ' ' + l.hidden"), "hide true");
}

TEST_F(LayersTest, RestackingZIndexAndItsErrors) {
  EXPECT_EQ(Run("var a = document.layers.a, b = document.layers.b; a.moveAbove(b);"
                "[a.zIndex == b.zIndex, a.siblingBelow == b, document.layers[1] == a].join()"),
            "true,true,true");
  // Below every sibling: the bottommost.
  EXPECT_EQ(Run("var b = document.layers.b; b.zIndex = -5; document.layers[0] == b && b.zIndex"), "-5");
  for (const char* text : {"document.layers.a.moveAbove(document.layers.a)", "document.layers.a.moveBelow()",
                           "document.layers.a.moveAbove(window)"})
    EXPECT_EQ(Run(text), "<failed>") << text;
  EXPECT_TRUE(Reported("Cannot stack a Layer above or beneath itself"));
  EXPECT_TRUE(Reported("incorrect number of arguments"));
  EXPECT_EQ(Run("document.layers.a.moveAbove(null); 1"), "1");
}

TEST_F(LayersTest, ColoursAreNumbersNamesOrNull) {
  EXPECT_EQ(Run("var a = document.layers.a; a.bgColor = 0x102030; a.bgColor"), "1056816");
  EXPECT_EQ(Run("var a = document.layers.a; a.bgColor = 'red'; a.bgColor"), "16711680");
  EXPECT_EQ(Run("var a = document.layers.a; a.bgColor = null; a.bgColor"), "null");
  EXPECT_EQ(Run("document.layers.a.bgColor = 0x1000000"), "<failed>");
  EXPECT_EQ(Run("document.layers.a.bgColor = 'nocolour'"), "<failed>");
  EXPECT_TRUE(Reported("Invalid color specification nocolour"));
  EXPECT_EQ(gBlocks[1].bg, -1);
}

TEST_F(LayersTest, MovesResizesAndTheClip) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"var a = document.layers.a; a.moveTo(5, 6); a.left + ',' + a.top", "5,6"},
      {"var a = document.layers.a; a.moveBy(1, -1); a.offset(1, 1); a.x + ',' + a.y", "7,6"},
      {"var i = document.layers.a.layers.inner; i.moveToAbsolute(50, 50); i.left + ',' + i.pageY", "43,50"},
      {"var i = document.layers.a.layers.inner; i.pageX = 30; i.left", "23"},
      {"var a = document.layers.a; a.resizeTo(40, 30); a.clip.width + ',' + a.clip.height", "40,30"},
      {"var a = document.layers.a; a.resizeBy(10, -10); a.clip.width + ',' + a.clip.height", "50,20"},
      {"var c = document.layers.a.clip; c.left = 4; c.width = 10; c.right", "14"},
      {"document.layers.a.moveTo(1)", "<failed>"},
      {"document.layers.a.resizeBy(1, 2, 3)", "<failed>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
}

TEST_F(LayersTest, ALockedLayerKeepsItsPlaceSizeAndClip) {
  lktest::OnScriptThread(&window, [](ViewContext* c) {
    PARSE_Tag tag{};
    tag.text = const_cast<char*>("<LAYER NAME=a LOCKED>");
    EXPECT_NE(lk_ReflectLayer(c, nullptr, &tag, 0, 1), nullptr);
  });
  gChanges.clear();
  EXPECT_EQ(Run("var a = document.layers.a; a.moveTo(9, 9); a.resizeTo(1, 1); a.clip.top = 3; a.left = 2;"
                "a.moveBy(1, 1); a.left"),
            "20");
  EXPECT_TRUE(gChanges.empty());
}

TEST_F(LayersTest, CapturedEventsReachTheWindowsMask) {
  EXPECT_EQ(Run("document.layers.a.captureEvents(Event.CLICK | Event.KEYUP); 1"), "1");
  uint32_t both = lk_ContextCaptureMask(&window);
  EXPECT_NE(both, 0u);
  EXPECT_EQ(Run("document.layers.a.releaseEvents(Event.KEYUP); 1"), "1");
  uint32_t one = lk_ContextCaptureMask(&window);
  EXPECT_NE(one, 0u);
  EXPECT_NE(one, both);
  EXPECT_EQ(Run("document.layers.a.releaseEvents(Event.CLICK); 1"), "1");
  EXPECT_EQ(lk_ContextCaptureMask(&window), 0u);
}

class BrowserWrite : public LkPrivilegeManager {
 public:
  bool Grants(ScriptContext*, const char* target) override { return strcmp(target, "UniversalBrowserWrite") == 0; }
};

TEST_F(LayersTest, ExternalCaptureNeedsBrowserWriteAndTheLayersPrincipalsAreTheWindows) {
  lktest::OnScriptThread(&window, [](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    if (!d->principals) d->principals = lk_NewScriptPrincipals(nullptr, nullptr, "http://test.example/");
    lk::PutDecoder(d);
  });
  auto capturing = [&] {
    bool valid = false;
    lktest::OnScriptThread(&window, [&valid](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      valid = lk_ExternalCaptureValid(d->cx, d->principals);
      lk::PutDecoder(d);
    });
    return valid;
  };
  // Unprivileged, or with an argument: nothing changes.
  EXPECT_EQ(Run("document.layers.a.enableExternalCapture(); 1"), "1");
  EXPECT_FALSE(capturing());
  BrowserWrite manager;
  lk_SetPrivilegeManager(&manager);
  EXPECT_EQ(Run("document.layers.a.enableExternalCapture(1); 1"), "1");
  EXPECT_FALSE(capturing());
  EXPECT_EQ(Run("document.layers.a.enableExternalCapture(); 1"), "1");
  EXPECT_TRUE(capturing());
  EXPECT_EQ(Run("document.layers.b.disableExternalCapture(); 1"), "1");
  EXPECT_FALSE(capturing());
  lk_SetPrivilegeManager(nullptr);
  // The layer holds none of its own to downgrade; the standard classes go
  // onto the layer itself.
  EXPECT_EQ(Run("var a = document.layers.a; a.downgradePrincipals(); typeof a.Math"), "undefined");
  EXPECT_EQ(Run("var a = document.layers.a; a.initStandardObjects(); typeof a.Math + ' ' + typeof a.Array"),
            "object function");
  EXPECT_EQ(Run("document.layers.a.downgradePrincipals.call(window)"), "<failed>");
}

TEST_F(LayersTest, AReplacedDocumentsLayerFails) {
  EXPECT_EQ(Run("var kept = document.layers.a; 1"), "1");
  window.documentId = 8;
  gChanges.clear();
  EXPECT_EQ(Run("typeof kept"), "object");
  EXPECT_EQ(Run("kept.moveTo(1, 2)"), "<failed>");
  EXPECT_EQ(Run("kept.left"), "<failed>");
  EXPECT_TRUE(gChanges.empty());
}

TEST_F(LayersTest, ScriptsMakeLayersThatLayoutAdds) {
  EXPECT_EQ(Run("typeof new Layer()"), "object");
  EXPECT_EQ(Run("var l = new Layer(200);"
                "[l.name.indexOf('_js_layer_'), document.layers[document.layers.length - 1] == l, l.visibility,"
                " l.clip.width, l.parentLayer == window].join()"),
            "0,true,hide,200,true");
  EXPECT_EQ(Run("var a = document.layers.a; var c = new Layer(50, a); c.parentLayer == a && a.layers[1] == c"), "true");
  EXPECT_EQ(Run("new Layer(50, 5)"), "<failed>");
  EXPECT_EQ(Run("new Layer(50, {})"), "<failed>");
}

TEST_F(LayersTest, SourcesLoadThroughLayoutAsTheScriptMay) {
  // Without an origin of the running script nothing loads.
  EXPECT_EQ(Run("document.layers.a.src = 'http://test.example/x.html'"), "<failed>");
  lktest::SetWindowOrigin(&window, "http://test.example/");
  EXPECT_EQ(Run("var a = document.layers.a; a.src = 'http://test.example/x.html'; a.src"),
            "http://test.example/x.html");
  EXPECT_EQ(Run("document.layers.a.load('http://test.example/y.html', 150)"), "true");
  EXPECT_EQ(Run("var a = document.layers.a; [a.load('http://test.example/refuse.html', 10), a.src].join()"),
            "false,http://test.example/y.html");
  EXPECT_EQ(Run("var b = document.layers.b; b.src = 'http://test.example/refuse.html'; b.src"), "null");
  // An http page cannot load a file into a layer.
  EXPECT_EQ(Run("document.layers.a.src = 'file:///etc/passwd'"), "<failed>");
  EXPECT_EQ(Run("document.layers.a.load('file:///etc/passwd', 10)"), "<failed>");
  EXPECT_EQ(Run("document.layers.a.load('http://test.example/z.html')"), "<failed>");
  EXPECT_EQ(gLoads, (std::vector<std::string>{"1 http://test.example/x.html 100 http://test.example/",
                                              "1 http://test.example/y.html 150 http://test.example/",
                                              "1 http://test.example/refuse.html 10 http://test.example/",
                                              "3 http://test.example/refuse.html 100 http://test.example/"}));
}

TEST_F(LayersTest, ABlocksLoadAndUnloadReachItsObject) {
  EXPECT_EQ(Run("document.layers.a.onload = function () { note('load ' + this.name) };"
                "document.layers.a.onunload = function () { note('unload ' + this.name) }; 1"),
            "1");
  bool done = false;
  auto finished = [](void* closure) { *static_cast<bool*>(closure) = true; };
  for (uint32_t type : {uint32_t(LK_LOAD), uint32_t(LK_UNLOAD)}) {
    done = false;
    lk_PostDocumentEvent(&window, type, finished, &done, 1, 0);
    EXPECT_TRUE(scripttest::ServeUntil([&] { return done; }));
  }
  // A resize reload's unload (flag 1) and a block without an object: nothing.
  done = false;
  lk_PostDocumentEvent(&window, LK_UNLOAD, finished, &done, 1, 1);
  EXPECT_TRUE(scripttest::ServeUntil([&] { return done; }));
  done = false;
  lk_PostDocumentEvent(&window, LK_LOAD, finished, &done, 2, 0);
  EXPECT_TRUE(scripttest::ServeUntil([&] { return done; }));
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"load a", "unload a"}));
}

// The document laid out again for a resize: new blocks as the tags make
// them, under a new document id. Each block takes the object it had, and
// what scripts changed on it comes back as layout's attribute record.
TEST_F(LayersTest, ARebuiltDocumentsBlocksTakeTheirObjectsAndWhatScriptsChanged) {
  EXPECT_EQ(Run("var a = document.layers.a, b = document.layers.b; a.moveTo(100, 40); a.visibility = 'hide';"
                " a.bgColor = 0x00ff00; a.clip.width = 70; b.moveBelow(a); b.note = 'kept';"
                " document.layers[2].moveBy(1, 1); a.background.src = 'http://test.example/bg.gif'; 1"),
            "1");
  const Block a = gBlocks[1];
  gBlocks.clear();
  gStacks.clear();
  AddBlock(1, 0, "a");
  AddBlock(2, 1, "inner");
  AddBlock(3, 0, "b");
  AddBlock(4, 0, "");
  gBlocks[1].left = 20, gBlocks[1].top = 10, gBlocks[3].z = 2;
  gRebuilding = true;
  lk_PostDocumentEvent(&window, LK_UNLOAD, nullptr, nullptr, 0, 1);
  window.documentId = 9;
  lk_PostWindowReset(&window, 1, nullptr);
  for (int32_t id : {1, 3}) lk_ReflectObject(&window, nullptr, nullptr, 0, id, LK_REFLECT_LAYER);
  EXPECT_EQ(Run("[document.layers.a == a, document.layers.b == b, b.note, a.clip.width, a.left].join()"),
            "true,true,kept,100,20");
  // A block whose id shares a's 14 key bits is not a.
  AddBlock(16385, 0, "far");
  lk_ReflectObject(&window, nullptr, nullptr, 0, 16385, LK_REFLECT_LAYER);
  EXPECT_EQ(Run("document.layers.far != a && document.layers.far.name"), "far");

  struct Answer {
    LO_LayerAttributes attributes;
    bool done;
  };
  auto ask = [&](int32_t id) {
    auto* answer = new Answer{};
    answer->attributes.clipAuto = 8 | 4 | 2 | 1;
    lk_PostLayerAttributes(
        &window, id, &answer->attributes,
        [](void* closure, void*) -> intptr_t {
          static_cast<Answer*>(closure)->done = true;
          return 0;
        },
        answer);
    EXPECT_TRUE(scripttest::ServeUntil([&] { return answer->done; }));
    return answer;
  };
  Answer* moved = ask(1);
  const LO_LayerAttributes& m = moved->attributes;
  EXPECT_TRUE(m.leftGiven && m.topGiven);
  EXPECT_EQ(m.left, 100);
  EXPECT_EQ(m.top, 40);
  EXPECT_STREQ(m.visibility, "hide");
  EXPECT_STREQ(m.bgColor, "ff00");
  EXPECT_TRUE(m.hasClip);
  EXPECT_EQ(m.clipRight, a.clip[2]);
  EXPECT_EQ(m.clipAuto, 8 | 4 | 1);  // only the right edge is the script's
  EXPECT_FALSE(m.zIndexGiven);
  EXPECT_EQ(m.belowName, nullptr);
  EXPECT_STREQ(m.backdrop, "http://test.example/bg.gif");
  Answer* placed = ask(3);
  EXPECT_STREQ(placed->attributes.belowName, "a");
  EXPECT_FALSE(placed->attributes.leftGiven);
  EXPECT_EQ(placed->attributes.visibility, nullptr);
  // A block no script reached gets nothing back.
  Answer* none = ask(2);
  EXPECT_FALSE(none->attributes.leftGiven || none->attributes.visibility || none->attributes.hasClip);
  for (Answer* x : {moved, placed, none}) {
    LO_LayerAttributes& t = x->attributes;
    for (char* text : {t.belowName, t.aboveName, t.visibility, t.backdrop, t.source}) free(text);
    delete x;
  }

  // A new document (not a rebuild) starts without them.
  gRebuilding = false;
  for (auto& [id, block] : gBlocks) block.object = nullptr;
  window.documentId = 10;
  lk_PostWindowReset(&window, 0, nullptr);
  EXPECT_EQ(Run("typeof b"), "undefined");
  EXPECT_EQ(Run("document.layers.b.note === undefined"), "true");
}

TEST_F(LayersTest, AMessageWindowRefusesTopLevelLayers) {
  PREF_WriteBool("javascript.allow.mailnews", true);
  Prepare(&extra[0], VC_Mail);
  EXPECT_EQ(Run("new Layer(200)", &extra[0]), "<failed>");
  EXPECT_TRUE(Reported("Disallowed attempt to create new top-level layer in a message window"));
  EXPECT_EQ(Run("document.layers.a.moveAbove(document.layers.b)", &extra[0]), "<failed>");
  EXPECT_TRUE(Reported("Disallowed attempt to manipulate top-level layer in a message window"));
}

}  // namespace
