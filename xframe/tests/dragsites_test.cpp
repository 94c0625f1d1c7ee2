// Drag sources and drop sites of windows: which links and images of a
// document drag and with what address, what a drop carries, where dropped
// addresses load (the first here, later pages in new windows, nothing from
// the same window, never a script address), and toolbar drops.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"
#include "xframe/tests/frames.h"
#include "xframe/tests/shell_doubles.h"

#include <algorithm>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/DragDrop.h>
#include <Xm/DrawingA.h>

#include "layout/layout.h"
#include "runtime/viewcontext.h"
#include "xframe/dragsites.h"
#include "xframe/frame.h"

namespace {

using xftest::TestFrame;

TEST(DroppedAddresses, ComeInOrderWithoutScripts) {
  cvtest::XToolkit x;
  ASSERT_TRUE(x.Start()) << cvtest::MissingProgram("Xvfb", "xvfb");
  VOR_DragBase probe(x.top());  // interns the atoms on this display
  const VOR_DragAtoms& a = VOR_DndAtoms();
  char file[] = "/home/u/page.html", url[] = "http://a.example/", text[] = "http://b.example/", empty[] = "",
       script[] = "  javascript:alert(1)", scriptURL[] = "JavaScript:void(0)", kaffa[] = "kaffa:alert(1)",
       glow[] = " GlowScript:go()";
  Atom types[] = {a.fileName,    a.corvanisURL, XA_STRING, XA_STRING, XA_STRING,
                  a.corvanisURL, XA_STRING,     XA_STRING, XA_ATOM};
  char* values[] = {file, url, text, empty, script, scriptURL, kaffa, glow, text};
  std::vector<std::string> got = VOR_DroppedAddresses(types, values, 9);
  EXPECT_EQ(got, (std::vector<std::string>{"file:/home/u/page.html", "http://a.example/", "http://b.example/"}));
  EXPECT_TRUE(VOR_DroppedAddresses(nullptr, values, 1).empty());
  EXPECT_TRUE(VOR_DroppedAddresses(types, values, 0).empty());
  // A dropped file's name keeps its "%", "#" and "?" as its own.
  char odd[] = "/home/u/invoice #42 100%41 why?.txt";
  Atom fileType[] = {a.fileName};
  char* oddValues[] = {odd};
  EXPECT_EQ(VOR_DroppedAddresses(fileType, oddValues, 1),
            std::vector<std::string>{"file:/home/u/invoice %2342 100%2541 why%3F.txt"});
}

// A link text and an image built as layout makes them.
struct Page {
  LO_LinkRecord link{};
  LO_TextElement text{};
  LO_ImageElement image{};
  explicit Page(const char* address) {
    link.address = const_cast<char*>(address);
    text.any.type = LO_TEXT;
    text.anchor = &link;
    image.any.type = LO_IMAGE;
    image.any.x = 100;
    image.any.y = 50;
    image.borderWidth = 2;
    image.hSpace = 3;
    image.vSpace = 1;
    image.anchor = &link;
  }
  LO_Item* Text() { return reinterpret_cast<LO_Item*>(&text); }
  LO_Item* Image() { return reinterpret_cast<LO_Item*>(&image); }
};

TEST(HTMLDrag, WhatALinkOrImageDrags) {
  struct Case {
    const char* address;
    bool drags;
  } cases[] = {
      {"http://h/a.html", true},
      {"javascript:alert(1)", false},
      {"JAVASCRIPT:x", false},
      {"kaffa:alert(1)", false},
      {"glowscript:go()", false},
      {"mailto:u@example.org", false},
      {"about:blank", false},
      {"addbook:add?vcard=x", false},
      {"mailbox:displayattachments", false},
      {"", false},
      {"file:/tmp/x.html", true},
  };
  for (const Case& c : cases) {
    Page page(c.address);
    std::string got = VOR_HTMLDrag::addressOf(nullptr, page.Text(), 0, 0);
    EXPECT_EQ(got, c.drags ? c.address : "") << c.address;
  }
  Page none(nullptr);
  EXPECT_EQ(VOR_HTMLDrag::addressOf(nullptr, none.Text(), 0, 0), "");
  EXPECT_EQ(VOR_HTMLDrag::addressOf(nullptr, nullptr, 0, 0), "");

  // A server-side map drags its address with the point in the image, from
  // inside the border and space; a point left of it counts as 0.
  Page map("http://h/map.cgi");
  map.image.dataFlags = LO_IMG_ISMAP;
  EXPECT_EQ(VOR_HTMLDrag::addressOf(nullptr, map.Image(), 100 + 5 + 10, 50 + 3 + 20), "http://h/map.cgi?10,20");
  EXPECT_EQ(VOR_HTMLDrag::addressOf(nullptr, map.Image(), 90, 50 + 3 + 7), "http://h/map.cgi?0,7");
  map.image.dataFlags = 0;
  EXPECT_EQ(VOR_HTMLDrag::addressOf(nullptr, map.Image(), 120, 70), "http://h/map.cgi");
  Page scriptMap("javascript:go()");
  scriptMap.image.dataFlags = LO_IMG_ISMAP;
  EXPECT_EQ(VOR_HTMLDrag::addressOf(nullptr, scriptMap.Image(), 120, 70), "");
}

class BrowserDrops : public xftest::Frames {};

TEST_F(BrowserDrops, TheFirstLoadsHereLaterPagesInNewWindows) {
  auto* f = new TestFrame(x_->top(), 0);
  ASSERT_NE(f->getContext(), nullptr);
  Widget area = XtCreateManagedWidget("area", xmDrawingAreaWidgetClass, f->mainWidget() ? f->mainWidget() : f->shell(),
                                      nullptr, 0);
  VOR_BrowserDrop drop(area, f);
  drop.operations();
  EXPECT_EQ(drop.operationBits(), VOR_DragCopy);
  drop.targets();
  ASSERT_GT(drop.numTargets(), 2);
  EXPECT_EQ(drop.targetList()[0], VOR_DndAtoms().corvanisURL);
  EXPECT_EQ(drop.targetList()[drop.numTargets() - 1], XA_STRING);

  char p1[] = "http://one.example/", p2[] = "http://two.example/", p3[] = "http://three.example/",
       mail[] = "mailto:u@example.org", js[] = "javascript:alert(document.cookie)";
  Atom types[] = {XA_STRING, XA_STRING, XA_STRING, XA_STRING, XA_STRING};
  char* values[] = {p1, js, p2, mail, p3};
  EXPECT_TRUE(drop.processTargets(types, values, 5));
  EXPECT_FALSE(drop.fromSameWindow());
  // No script runs in this window, so the drop goes ahead at once.
  EXPECT_EQ(xfdouble::shell().loads, (std::vector<std::string>{"http://one.example/", "mailto:u@example.org"}));
  EXPECT_EQ(xfdouble::shell().newWindows, (std::vector<std::string>{"http://two.example/", "http://three.example/"}));
  EXPECT_FALSE(drop.processTargets(types, values + 1, 1));  // only a script address: nothing to drop
  EXPECT_FALSE(drop.processTargets(nullptr, nullptr, 0));
  EXPECT_EQ(xfdouble::shell().loads.size(), 2u);
}

// A browser window's document takes drops of addresses, and drags its links.
TEST_F(BrowserDrops, ABrowserWindowsDocumentIsADropSite) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->feData, nullptr);
  Widget area = c->feData->drawingArea;
  ASSERT_NE(area, nullptr);
  Atom* targets = nullptr;
  Cardinal count = 0;
  unsigned char operations = 0;
  Arg args[] = {{const_cast<char*>(XmNimportTargets), reinterpret_cast<XtArgVal>(&targets)},
                {const_cast<char*>(XmNnumImportTargets), reinterpret_cast<XtArgVal>(&count)},
                {const_cast<char*>(XmNdropSiteOperations), reinterpret_cast<XtArgVal>(&operations)}};
  XmDropSiteRetrieve(area, args, XtNumber(args));
  // Motif keeps the targets in its own order.
  std::vector<Atom> taken(targets, targets + count);
  EXPECT_NE(std::find(taken.begin(), taken.end(), VOR_DndAtoms().corvanisURL), taken.end());
  EXPECT_NE(std::find(taken.begin(), taken.end(), XA_STRING), taken.end());
  EXPECT_NE(std::find(taken.begin(), taken.end(), VOR_DndAtoms().fileName), taken.end());
  EXPECT_EQ(operations, XmDROP_COPY);
}

struct RecordingToolbarDrop : VOR_ToolbarDrop {
  using VOR_ToolbarDrop::VOR_ToolbarDrop;
  void addEntry(const char* url, const char* title) override {
    entries.push_back(url);
    EXPECT_EQ(title, nullptr);
  }
  std::vector<std::string> entries;
};

TEST_F(BrowserDrops, ToolbarDropsHandEachAddressOn) {
  auto* f = new TestFrame(x_->top(), 0);
  Widget area = XtCreateManagedWidget("bar", xmDrawingAreaWidgetClass, f->shell(), nullptr, 0);
  RecordingToolbarDrop drop(area);
  const VOR_DragAtoms& a = VOR_DndAtoms();
  char file[] = "/tmp/x.html", url[] = "http://a.example/", js[] = "javascript:1";
  Atom types[] = {a.fileName, a.corvanisURL, XA_STRING};
  char* values[] = {file, url, js};
  EXPECT_TRUE(drop.processTargets(types, values, 3));
  EXPECT_EQ(drop.entries, (std::vector<std::string>{"file:/tmp/x.html", "http://a.example/"}));
  EXPECT_FALSE(drop.processTargets(types, values, 0));
}

}  // namespace
