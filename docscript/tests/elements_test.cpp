// Element arrays, images, links and forms against a page of layout records:
// three forms (the second with two text fields of one name, two lists and
// a text area), three images and three links.
#include "docscript/tests/lktest.h"

#include <cstring>
#include <string>
#include <vector>

#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "layout/pa_parse.h"
#include "runtime/frontend/feservice.h"
#include "runtime/xp_list.h"

namespace {

// Storage behind the layout functions below, which hand out pointers into it. Its records also
// point at each other, formElements into elements and each form.value into values, so the page has
// to be filled in place and its vector must not grow afterwards.
struct Page {
  LO_FormRecord forms[3]{};
  std::vector<LO_Item> elements = std::vector<LO_Item>(6);
  LO_Item* formElements[6]{};
  LO_FieldValue values[6]{};
  LO_FieldOption options[2][5]{};
  LO_Item images[3]{};
  LO_LinkRecord links[3]{};
  bool present = false;
} g_page;

// Strings come from strdup because FreePage, and the image loader below, release them with free.
char* Text(const char* s) { return strdup(s); }

// What BuildPage (and the scripts' writes) allocated in the page.
void FreePage() {
  Page& p = g_page;
  for (int i = 0; i < 3; ++i) {
    free(p.forms[i].action);
    free(p.forms[i].name);
    free(p.images[i].image.address);
    free(p.links[i].address);
    free(p.links[i].target);
  }
  for (int i = 0; i < 6; ++i) {
    LO_FieldValue& v = p.values[i];
    // The name sits in the same place for each field type, so it is freed here once, before the
    // type decides which other strings there are.
    free(v.plain.name);
    if (v.type == LO_FIELD_SELECT_MULTIPLE || v.type == LO_FIELD_SELECT_ONE) {
      // Scripts can change a list's length, as f.list.length = 0 does, so the loop follows the
      // current count and accepts a list without options.
      for (int o = 0; v.select.options && o < v.select.optionCount; ++o) {
        free(v.select.options[o].text);
        free(v.select.options[o].value);
      }
      free(v.select.options);
    } else if (v.type == LO_FIELD_TEXTAREA) {
      free(v.area.defaultText);
      free(v.area.current);
    } else {
      free(v.text.defaultValue);
      free(v.text.current);
    }
  }
  // Leaves null pointers and present false. A second call then frees nothing, which matters
  // because both BuildPage and TearDown call this, and one test does so in its middle.
  p = Page{};
}

void BuildPage() {
  Page& p = g_page;
  FreePage();
  for (int i = 0; i < 3; ++i) {
    // Forms are numbered from 1, images and links from 0. PageFormById and PageFormOfElement
    // subtract 1 to get back to the array.
    p.forms[i].number = i + 1;
    p.forms[i].action = Text("http://test.example/post");
    p.images[i].type = LO_IMAGE;
    p.images[i].image.imageIndex = i;
    p.images[i].image.address = Text(("http://test.example/" + std::to_string(i) + ".gif").c_str());
    // Widths are 10, 20 and 30, so a script that reads 20 must have reached image 1.
    p.images[i].any.width = 10 * (i + 1);
    p.links[i].index = i;
    p.links[i].address = Text(("http://test.example/l" + std::to_string(i)).c_str());
  }
  p.forms[1].name = Text("f");
  const int32_t types[6] = {LO_FIELD_TEXT,       LO_FIELD_TEXT,     LO_FIELD_SELECT_MULTIPLE,
                            LO_FIELD_SELECT_ONE, LO_FIELD_TEXTAREA, LO_FIELD_FILE};
  const char* names[6] = {"a", "a", "list", "other", "area", "upload"};
  for (int i = 0; i < 6; ++i) {
    LO_Item& e = p.elements[size_t(i)];
    e.type = LO_FORM_ELE;
    // Form number 2 is forms[1], the form named "f"; all six elements belong to it.
    e.form.formNumber = 2;
    e.form.value = &p.values[i];
    p.values[i].type = types[i];
    p.values[i].plain.name = Text(names[i]);
    // Taking the element's address is sound because the vector already has its final six entries.
    p.formElements[i] = &e;
  }
  // Values 2 and 3 are the two lists. Each gets five options with the texts o0 to o4; calloc
  // leaves their values null and none selected.
  for (int l = 0; l < 2; ++l) {
    LO_FieldValue& v = p.values[2 + l];
    v.select.optionCount = 5;
    v.select.options = static_cast<LO_FieldOption*>(calloc(5, sizeof(LO_FieldOption)));
    for (int i = 0; i < 5; ++i) v.select.options[i].text = Text(("o" + std::to_string(i)).c_str());
  }
  // Two choices in the multiple list: selectedIndex must report the first of them, 2, and setting
  // it must clear both.
  p.values[2].select.options[2].selected = p.values[2].select.options[4].selected = 1;
  p.values[4].area.current = Text("");
  // The file field starts with a path so that a script's attempt to replace it can be seen to
  // change nothing.
  p.values[5].text.current = Text("/etc/passwd-not");
  p.forms[1].elements = p.formElements;
  p.forms[1].elementCount = 6;
  p.present = true;
}

}  // namespace

// Layout as these scripts see it.
static LO_FormRecord* PageFormById(ViewContext*, int32_t layer, int32_t number) {
  // Until BuildPage has set present, and for any layer but 0 or a number outside 1 to 3, there is
  // no form. The image and link lookups below follow the same rule with indexes 0 to 2.
  return g_page.present && layer == 0 && number >= 1 && number <= 3 ? &g_page.forms[number - 1] : nullptr;
}
static LO_Item* PageFormElementByIndex(LO_FormRecord* form, int32_t index) {
  // The bound is the form's own elementCount, and a null form has no elements.
  return form && index >= 0 && index < form->elementCount ? form->elements[index] : nullptr;
}
static LO_FormRecord* PageFormOfElement(ViewContext*, LO_Item* element) {
  return element && element->type == LO_FORM_ELE ? &g_page.forms[element->form.formNumber - 1] : nullptr;
}
static LO_Item* PageImageByIndex(ViewContext*, int32_t layer, int32_t index) {
  return g_page.present && layer == 0 && index >= 0 && index < 3 ? &g_page.images[index] : nullptr;
}
static LO_LinkRecord* PageLinkByIndex(ViewContext*, int32_t layer, int32_t index) {
  return g_page.present && layer == 0 && index >= 0 && index < 3 ? &g_page.links[index] : nullptr;
}
static int32_t PageReflectAllForms(ViewContext* c, int32_t layer) {
  if (!g_page.present || layer != 0) return 0;
  // Reflects each record in order without a tag, as layout does for objects that scripts ask for
  // late, and returns how many there were.
  for (auto& f : g_page.forms) lk_ReflectForm(c, &f, nullptr, 0, f.number);
  return 3;
}
static int32_t PageReflectAllFormElements(ViewContext* c, LO_FormRecord* form) {
  // The null check sits in the loop condition, so a missing form skips the loop and the return
  // below answers 0.
  for (int32_t i = 0; form && i < form->elementCount; ++i) lk_ReflectFormElement(c, form, form->elements[i], i);
  return form ? form->elementCount : 0;
}
static int32_t PageReflectAllImages(ViewContext* c, int32_t layer) {
  if (!g_page.present || layer != 0) return 0;
  for (int i = 0; i < 3; ++i) lk_ReflectImage(c, &g_page.images[i], nullptr, 0, i);
  return 3;
}
static int32_t PageReflectAllLinks(ViewContext* c, int32_t layer) {
  if (!g_page.present || layer != 0) return 0;
  for (int i = 0; i < 3; ++i) lk_ReflectLink(c, &g_page.links[i], nullptr, 0, i);
  return 3;
}

// New pictures scripts ask for: the element and the address, as layout
// would take it.
struct ImageLoadCall {
  LO_Item* element;
  std::string address;
};
static std::vector<ImageLoadCall> g_imageLoads;
static std::vector<LO_Item*> g_imageReleases;
// Notes the request, then replaces the element's address as a real load would. That second step
// lets the src getter see the new address at once.
static bool PageLoadScriptImage(ViewContext*, LO_Item* element, const char* address) {
  g_imageLoads.push_back({element, address ? address : ""});
  free(element->image.address);
  element->image.address = address ? strdup(address) : nullptr;
  return true;
}
// Only the pointer is kept, for comparison; the element itself is neither read nor freed here.
static void PageReleaseScriptImage(LO_Item* element) { g_imageReleases.push_back(element); }

namespace {

class ElementsTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    // The page is built before scripting starts and freed after it has stopped, since script
    // objects and layout records refer to each other for as long as scripts can run.
    BuildPage();
    ScriptTest::SetUp();
  }
  void TearDown() override {
    ScriptTest::TearDown();
    FreePage();
  }
  // A script that throws gives "<failed>". Tests end such scripts with 'went on', a value that
  // could only come back if the error had not stopped them. Stderr is not captured here, so a test
  // may capture it around several calls.
  std::string Run(const std::string& text) {
    auto e = lktest::Eval(&window, text);
    return e.success ? e.text : "<failed>";
  }
};

TEST_F(ElementsTest, ArraysReflectOnDemandAndKeepTheirKnownLength) {
  struct Case {
    const char* text;
    // The cases share one window and their order counts: forms[5] is read just before
    // forms.length, which then answers 6, while links and images still answer 3 after reads beyond
    // their ends.
    const char* expected;
  } cases[] = {
      {"document.images.length", "3"},
      {"[document.images[1].width, document.images[2].src, document.images[0].complete].join()",
       "20,http://test.example/2.gif,false"},
      {"typeof document.forms[5]", "undefined"},
      {"document.forms.length", "6"},
      {"typeof document.links[7]; document.links.length", "3"},
      {"typeof document.images[9]; document.images.length", "3"},
      {"document.links[1].href", "http://test.example/l1"},
      {"document.forms[1] == document.f", "true"},
      {"document.images = 5; document.images.length", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
}

// A link's object reads its place from layout and sends the link where
// scripts point it; a handler set on it asks for the link's pointer events.
TEST_F(ElementsTest, ALinksObjectReachesItsLayoutLink) {
  // Two pieces of text make up link 0, chained through prev from its lastElement. The link's x is
  // that of the first piece, 5 and not 30.
  LO_Item text[2]{};
  for (LO_Item& t : text) {
    t.type = LO_TEXT;
    t.text.anchor = &g_page.links[0];
    t.any.y = 40;
  }
  text[0].any.x = 5;
  text[1].any.x = 30;
  text[1].any.prev = &text[0];
  g_page.links[0].lastElement = &text[1];
  // Link 1 has no text, so its x is null, which join turns into the empty part after the last
  // comma.
  EXPECT_EQ(Run("var l = document.links[0]; [l.x, l.y, document.links[1].x].join()"), "5,40,");
  EXPECT_EQ(Run("l.href = 'http://test.example/moved'; l.target = 'side'; l.href"), "http://test.example/moved");
  EXPECT_STREQ(g_page.links[0].address, "http://test.example/moved");
  ASSERT_NE(g_page.links[0].target, nullptr);
  EXPECT_STREQ(g_page.links[0].target, "side");
  // A bad window name changes neither the object nor the link.
  EXPECT_EQ(Run("l.target = 'two words'"), "<failed>");
  EXPECT_EQ(Run("l.target"), "side");
  EXPECT_STREQ(g_page.links[0].target, "side");
  EXPECT_EQ(g_page.links[1].scriptHandlers, 0);
  // The trailing 1 gives the script a plain result; what counts is the record's flag, which goes
  // from 0 to 1 when the handler is set.
  EXPECT_EQ(Run("document.links[1].onMouseOver = function() {}; 1"), "1");
  EXPECT_EQ(g_page.links[1].scriptHandlers, 1);
  // Another document's link at the same index is not this object's.
  window.documentId = 8;
  // The assignment itself raises no error, but it stays away from layout's record, and x has no
  // place to report.
  EXPECT_EQ(Run("l.href = 'http://test.example/again'; l.x"), "null");
  EXPECT_STREQ(g_page.links[0].address, "http://test.example/moved");
  window.documentId = 7;
  // The items are locals of this test, so the link must let go of them before they disappear.
  g_page.links[0].lastElement = nullptr;
}

TEST_F(ElementsTest, TheImageConstructor) {
  // Nothing has been loaded into the new image, so complete is false. The calls below show that a
  // single argument and a fractional size are both errors.
  EXPECT_EQ(Run("var i = new Image(2, 3); [i.width, i.height, i.complete].join()"), "2,3,false");
  EXPECT_EQ(Run("new Image(1); 'went on'"), "<failed>");
  EXPECT_EQ(Run("new Image(1.5, 2); 'went on'"), "<failed>");
}

// Assigning src asks layout for the picture of that very element, with
// the address made absolute and checked; the getter reads the new address
// at once. A constructed image loads into its own element, which goes to
// layout for release when the object is collected.
TEST_F(ElementsTest, AnImagesSrcLoadsANewPicture) {
  // Both records are globals and would otherwise still hold requests of earlier tests.
  g_imageLoads.clear();
  g_imageReleases.clear();
  EXPECT_EQ(Run("document.images[1].src = 'http://test.example/pics/b.gif'; document.images[1].src"),
            "http://test.example/pics/b.gif");
  ASSERT_EQ(g_imageLoads.size(), 1u);
  EXPECT_EQ(g_imageLoads[0].element, &g_page.images[1]);
  EXPECT_EQ(g_imageLoads[0].address, "http://test.example/pics/b.gif");
  // An http page cannot show a local file through an image.
  EXPECT_EQ(Run("document.images[0].src = 'file:///etc/passwd'; 'went on'"), "<failed>");
  // The count is still 1: the file address was refused before layout was asked, and the image kept
  // its old address.
  EXPECT_EQ(g_imageLoads.size(), 1u);
  EXPECT_EQ(Run("document.images[0].src"), "http://test.example/0.gif");

  EXPECT_EQ(Run("var pre = new Image(); pre.src = 'http://test.example/pre.gif'; pre.src"),
            "http://test.example/pre.gif");
  ASSERT_EQ(g_imageLoads.size(), 2u);
  LO_Item* own = g_imageLoads[1].element;
  // The constructed image's element is not one of the page's, and its id of -1 marks that.
  EXPECT_EQ(own->any.elementId, -1);
  EXPECT_EQ(Run("pre = null; 1"), "1");
  // With the variable nulled, the reset lets the object be collected. The release comes later, so
  // the test serves requests until it arrives.
  lk_PostWindowReset(&window, 0, nullptr);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return !g_imageReleases.empty(); }));
  EXPECT_EQ(g_imageReleases[0], own);
}

TEST_F(ElementsTest, FormsAndTheirElements) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"var f = document.forms[1]; [f.length, f.a.length, f.a[0] == f.elements[0], f.a[1] == f[1]].join()",
       "6,2,true,true"},
      {"[f[0].type, f.list.type, f.area.type, f.method, f.action].join()",
       "text,select-multiple,textarea,get,http://test.example/post"},
      {"f.name = 'g'; f.name", "f"},
      {"f.method = 'POST'; f.method", "post"},
      {"f.list.selectedIndex", "2"},
      {"f.list.selectedIndex = 3; [f.list[2].selected, f.list[3].selected, f.list[4].selected].join()",
       "false,true,false"},
      {"f.area.value = 'a\\r\\nb\\rc'; escape(f.area.value)", "a%0Ab%0Ac"},
      {"f.upload.value = 'x'; f.upload.value", "/etc/passwd-not"},
      {"f.list[1].text + f.list.options.length", "o15"},
      {"f.list.length = 0; [f.list.length, typeof f.list[0]].join()", "0,undefined"},
      {"f.a[0].value = 'typed'; f.a[0].value", "typed"},
      {"var o = new Option('new', 'v', false, true); f.list[0] = o; [f.list.length, f.list[0].text, o.index].join()",
       "1,new,0"},
  };
  // The cases run in order on the same f and build on each other: the list has options 2 and 4
  // selected, then only 3, then is cut to 0 before the new option makes it 1 long. Assigning name
  // or the upload's value fails silently, and method is stored in lower case. "o15" is the text
  // "o1" followed by the length 5.
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
  // Layout holds the same text the script read back: "\r\n" and a lone "\r" each became one "\n".
  EXPECT_EQ(g_page.values[4].area.current, std::string("a\nb\nc"));

  // One capture spans both failing scripts, so the messages of both are searched for in the same
  // string.
  testing::internal::CaptureStderr();
  // This option already belongs to the other list, and the next script offers a form where an
  // option is expected; each is refused with its own message.
  EXPECT_EQ(Run("f.list[1] = f.other[0]; 'went on'"), "<failed>");
  EXPECT_EQ(Run("f.list[1] = document.f; 'went on'"), "<failed>");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("can't share options between select elements"), std::string::npos) << errors;
  EXPECT_NE(errors.find("cannot set Input.options to incompatible Form"), std::string::npos) << errors;
}

TEST_F(ElementsTest, ANewDocumentStartsWithoutTheOldObjects) {
  EXPECT_EQ(Run("document.forms[1].a[0].value = 'x'; document.forms.length"), "3");
  // The page goes first, so that after the reset the new document's arrays find no records to
  // reflect. TearDown's own call then has nothing left to free.
  FreePage();
  lk_PostWindowReset(&window, 0, nullptr);
  EXPECT_EQ(Run("[document.forms.length, typeof document.f].join()"), "0,undefined");
}

// Events the front end reports on the page's elements, through the real
// element dispatch; their statuses in order.
class DispatchTest : public ElementsTest {
 protected:
  std::vector<int> statuses;
  // Sends one event and returns once its status has arrived, so consecutive calls keep their
  // order. The event is allocated here and handed over, not freed here. The callback captures
  // nothing, which is why the vector travels as the closure.
  void Post(LO_Item* element, uint32_t type, uint32_t which) {
    auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
    e->type = type;
    e->which = which;
    size_t before = statuses.size();
    lk_PostElementEvent(
        &window, element, e,
        [](ViewContext*, LO_Item*, uint32_t, void* closure, int status) {
          static_cast<std::vector<int>*>(closure)->push_back(status);
        },
        &statuses);
    // A failed assertion leaves only this function, not the test that called it.
    ASSERT_TRUE(scripttest::ServeUntil([&] { return statuses.size() > before; }));
  }
};

TEST_F(DispatchTest, ADoubleClickArrivesAsTwoPressesThenTheDoubleClick) {
  ASSERT_EQ(Run("var b = document.forms[1].list; var seen = [];"
                "b.onmousedown = function() { seen.push('down') }; b.onmouseup = function() { seen.push('up') };"
                "b.ondblclick = function(e) { seen.push('dbl ' + e.type) }; 'ok'"),
            "ok");
  LO_Item* list = &g_page.elements[2];
  Post(list, LK_MOUSEDOWN, 1);
  Post(list, LK_MOUSEUP, 1);
  // The front end reports the second press as a double click. Scripts see a mousedown in its
  // place, and the dblclick handler runs only after the last mouseup, so four events make five
  // calls.
  Post(list, LK_DBLCLICK, 1);
  Post(list, LK_MOUSEUP, 1);
  EXPECT_EQ(Run("seen.join()"), "down,up,down,up,dbl dblclick");
}

TEST_F(DispatchTest, ACancelledKeyDownSuppressesItsKeyPress) {
  ASSERT_EQ(Run("var t = document.forms[1].a[0]; var keys = [];"
                "t.onkeydown = function(e) { keys.push('down ' + e.which); return e.which != 65 };"
                "t.onkeypress = function(e) { keys.push('press ' + e.which) }; 'ok'"),
            "ok");
  LO_Item* text = &g_page.elements[0];
  Post(text, LK_KEYDOWN, 65);
  Post(text, LK_KEYPRESS, 65);
  Post(text, LK_KEYDOWN, 66);
  Post(text, LK_KEYPRESS, 66);
  EXPECT_EQ(Run("keys.join()"), "down 65,down 66,press 66");
  // The cancelled key-down and key-press cancel their default actions.
  ASSERT_EQ(statuses.size(), 4u);
  // A status of 1 means cancelled. The press of 65 also gets 1, although its handler never ran.
  EXPECT_EQ(statuses[0], 1);
  EXPECT_EQ(statuses[1], 1);
  EXPECT_EQ(statuses[3], 0);
}

TEST_F(DispatchTest, AnElementWithoutAnObjectRunsNothing) {
  // Image 2 was never reflected and nobody captures clicks.
  Post(&g_page.images[2], LK_CLICK, 0);
  // The event did not cause an object to be made for the image, and the callback still came, with
  // status 0.
  EXPECT_EQ(g_page.images[2].image.scriptObject, nullptr);
  EXPECT_EQ(statuses.back(), 0);
}

// A frame whose page its parent's script writes: layout starts the written
// document on the first block (the window's reset) and sends the form
// element with its handler on the block that holds it, both while the
// parent's write waits.
class WrittenFrameTest : public ElementsTest {
 protected:
  void SetUp() override {
    ElementsTest::SetUp();
    Prepare(&extra[0]);
    extra[0].isGridCell = 1;
    extra[0].gridParent = &window;
    window.gridChildren = XP_ListMake();
    XP_ListPushFront(window.gridChildren, &extra[0]);
    // Plays layout's part as the written bytes arrive. It captures the fixture, so TearDown has to
    // remove it before the fixture goes.
    scripttest::blockWritten = [this](ViewContext* c, const std::string& bytes) {
      if (c != &extra[0]) return;
      // Searching backwards from position 0 can only match at the start, which makes this a prefix
      // test for the marker that opens a written document.
      if (bytes.rfind("<zqrx_open>", 0) == 0) {
        // The frame gets its new document number before the reset, so the reset already belongs to
        // the written document.
        c->documentId = 8;
        lk_PostWindowReset(c, 0, nullptr);
      } else if (size_t at = bytes.find("<input "); at != std::string::npos) {
        // Cuts out what lies between "<input ", seven characters long, and the next ">". For
        // <input name=a onclick="x"> that is name=a onclick="x".
        std::string text = bytes.substr(at + 7, bytes.find('>', at) - at - 7);
        PARSE_Tag tag{};
        // The tag only borrows text, which lives to the end of this branch.
        tag.text = text.data();
        tag.textLength = int32_t(text.size());
        lk_PostFormElementReflect(c, &g_page.forms[1], g_page.formElements[0], &tag);
      }
    };
  }
  void TearDown() override {
    scripttest::blockWritten = nullptr;
    extra[0].gridParent = nullptr;
    XP_ListFree(window.gridChildren);
    window.gridChildren = nullptr;
    ElementsTest::TearDown();
  }
  // Clicks in the frame and returns the status. It starts at -1, which no answer in these tests
  // uses, to show that none has come. EXPECT is used because gtest's ASSERT macros cannot stand in
  // a function that returns a value.
  int Click(LO_Item* element) {
    auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
    e->type = LK_CLICK;
    int status = -1;
    lk_PostElementEvent(
        &extra[0], element, e,
        [](ViewContext*, LO_Item*, uint32_t, void* closure, int s) { *static_cast<int*>(closure) = s; }, &status);
    EXPECT_TRUE(scripttest::ServeUntil([&] { return status != -1; }));
    return status;
  }
};

TEST_F(WrittenFrameTest, TheWrittenPagesHandlersOutliveTheWritersScript) {
  // The frame's reset comes before the written page's objects: its old
  // properties are gone once the write returns, the button's are not.
  EXPECT_EQ(Run("frames[0].leftover = 1; frames[0].document.write("
                "'<form><input name=a onclick=\"parent.note(\\'clicked \\' + this.name)\"></form>');"
                "frames[0].document.close(); typeof frames[0].leftover"),
            "undefined");
  ASSERT_NE(g_page.elements[0].form.scriptObject, nullptr);
  EXPECT_EQ(Run("typeof frames[0].document.forms[1].elements[0].onclick"), "function");
  // Clicked twice to show that the handler is still there after it has run once.
  Click(&g_page.elements[0]);
  Click(&g_page.elements[0]);
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"clicked a", "clicked a"}));
}

TEST_F(WrittenFrameTest, APageItsOwnScriptWritesKeepsItsHandlersToo) {
  // The writing script's document goes, so its evaluation answers nothing;
  // the parent's look comes after it.
  lktest::Evaluated unanswered;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://test.example/")};
  // The assertion covers only the posting. The evaluation is served ahead of the parent's script
  // below, which is what the test really waits for.
  ASSERT_TRUE(lk_PostScriptEvaluation(&extra[0],
                                      "leftover = 1; document.write('<form><input name=a "
                                      "onclick=\"parent.note(\\'own \\' + this.name)\"></form>'); document.close()",
                                      &request, &unanswered, lktest::EvalDone));
  EXPECT_EQ(Run("typeof frames[0].leftover"), "undefined");
  ASSERT_NE(g_page.elements[0].form.scriptObject, nullptr);
  Click(&g_page.elements[0]);
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"own a"}));
}

TEST_F(WrittenFrameTest, AFramesResetLeavesLayoutNoPointerToAForgottenObject) {
  // A reset that comes after the objects were made (a document the frame
  // keeps showing) takes layout's pointers with the objects.
  EXPECT_EQ(Run("var f = frames[0].document.forms[1]; f.a[0].onclick = function() { parent.note('old') }; f.length"),
            "6");
  ASSERT_NE(g_page.elements[0].form.scriptObject, nullptr);
  lk_PostWindowReset(&extra[0], 0, nullptr);
  // Drops the parent's own reference to the frame's form, so that no script variable holds the old
  // objects any longer.
  EXPECT_EQ(Run("f = null; 'dropped'"), "dropped");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_page.elements[size_t(i)].form.scriptObject, nullptr) << i;
  EXPECT_EQ(g_page.forms[1].scriptObject, nullptr);
  // Layout's element is still there and can be clicked, but without an object no handler runs and
  // the status is 0.
  EXPECT_EQ(Click(&g_page.elements[0]), 0);
  EXPECT_TRUE(lktest::Notes().empty());
}

}  // namespace

// Attributes of a tag's text as layout answers them: name="value".
static char* PageTagAttribute(const PARSE_Tag* tag, const char* name) {
  std::string text = tag && tag->text ? tag->text : "";
  // Only quoted values are found: in name=a onclick="x" a search for onclick answers x, while one
  // for name finds no name=" and answers null.
  size_t at = text.find(std::string(name) + "=\"");
  if (at == std::string::npos) return nullptr;
  // Steps over the name, the equals sign and the opening quote. The value runs to the next double
  // quote, so handlers written in the tests use single quotes inside.
  at += strlen(name) + 2;
  return strdup(text.substr(at, text.find('"', at) - at).c_str());
}

// The layout doubles above go into scripting's table.
static const FE_AtStart kLayoutDoubles([] {
  // Starts empty, so an operation that is not set below stays null in the table.
  LkLayoutOps ops = {};
  ops.formById = PageFormById;
  ops.formElementByIndex = PageFormElementByIndex;
  ops.formOfElement = PageFormOfElement;
  ops.imageByIndex = PageImageByIndex;
  ops.linkByIndex = PageLinkByIndex;
  ops.reflectAllForms = PageReflectAllForms;
  ops.reflectAllFormElements = PageReflectAllFormElements;
  ops.reflectAllImages = PageReflectAllImages;
  ops.reflectAllLinks = PageReflectAllLinks;
  ops.tagAttribute = PageTagAttribute;
  ops.loadScriptImage = PageLoadScriptImage;
  ops.releaseScriptImage = PageReleaseScriptImage;
  // The test's page keeps no layout state: a document is never a rebuild.
  ops.pageStateOfContext = [](ViewContext*) -> LO_PageState* { return nullptr; };
  ops.pageIsRebuild = [](const LO_PageState*) { return false; };
  lk_InstallLayoutOps(ops);
});
