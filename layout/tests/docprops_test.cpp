// What document scripts read and write of a laid-out page: its five
// colours by the scripts' numbering (background first), and links laid out
// before a change keep their colour.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <string>

#include "layout/lolayers.h"
#include "layout/lyrcomp.h"
#include "prefs/prefapi.h"

using lotest::TestView;

namespace {

// A view with a compositor, as browser windows have.
struct Window {
  int owner = 0;
  LYR_Compositor* c = nullptr;
  TestView view;
  Window() {
    PREF_Init(nullptr);
    c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
    view.context.compositor = c;
  }
  ~Window() {
    LO_DestroyDocumentLayout(&view.context);
    LYR_FreeCompositor(c);
  }
};

std::string Hex(const uint8_t rgb[3]) {
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

TEST(DocumentProperties, ColoursByTheScriptsKinds) {
  Window w;
  TestView& view = w.view;
  view.Load("<BODY BGCOLOR=#102030 TEXT=#405060 LINK=#0000aa VLINK=#00aa00 ALINK=#aa0000>words");
  const char* expected[] = {"#102030", "#405060", "#0000aa", "#00aa00", "#aa0000"};
  for (int kind = 0; kind < 5; ++kind) {
    uint8_t rgb[3] = {};
    ASSERT_TRUE(LO_GetDocumentColor(&view.context, kind, rgb)) << kind;
    EXPECT_EQ(Hex(rgb), expected[kind]) << kind;
  }
  uint8_t rgb[3] = {};
  EXPECT_FALSE(LO_GetDocumentColor(&view.context, 5, rgb));
  EXPECT_FALSE(LO_GetDocumentColor(&view.context, -1, rgb));
  LO_DestroyDocumentLayout(&view.context);
  EXPECT_FALSE(LO_GetDocumentColor(&view.context, 0, rgb));
}

TEST(DocumentProperties, ALinkColourChangeLeavesLaidOutLinks) {
  Window w;
  TestView& view = w.view;
  view.LoadPieces({"<BODY LINK=#0000aa><A HREF=a.html>first</A>"});
  const uint8_t green[3] = {0, 0xcc, 0};
  LO_SetDocumentColor(&view.context, 2, green);
  uint8_t rgb[3] = {};
  ASSERT_TRUE(LO_GetDocumentColor(&view.context, 2, rgb));
  EXPECT_EQ(Hex(rgb), "#00cc00");
  bool sawFirst = false;
  for (LO_Item* e : view.Texts()) {
    std::string word(e->text.text, static_cast<size_t>(e->text.textLength));
    if (word == "first") {
      sawFirst = true;
      EXPECT_EQ(Hex(e->text.style->fgColor), "#0000aa");
    }
  }
  EXPECT_TRUE(sawFirst);
  // A null colour is the kind's default; the text colour changes too.
  const uint8_t red[3] = {0xff, 0, 0};
  LO_SetDocumentColor(&view.context, 1, red);
  ASSERT_TRUE(LO_GetDocumentColor(&view.context, 1, rgb));
  EXPECT_EQ(Hex(rgb), "#ff0000");
  LO_SetDocumentColor(&view.context, 1, nullptr);
  ASSERT_TRUE(LO_GetDocumentColor(&view.context, 1, rgb));
  EXPECT_EQ(Hex(rgb), "#000000");
  // The background goes to the document's layer, which draws it.
  const uint8_t blue[3] = {0, 0, 0xff};
  LO_SetDocumentColor(&view.context, 0, blue);
  const uint8_t* drawn = LO_BlockBgColor(LYR_SearchName(w.c, "_DOCUMENT"));
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(Hex(drawn), "#0000ff");
}

TEST(DocumentProperties, SizeOfTheLaidOutDocument) {
  Window w;
  EXPECT_EQ(LO_DocumentWidth(w.view.Page()), -1);  // no document yet
  w.view.Load("<IMG WIDTH=700 HEIGHT=900 SRC=big.gif>");
  EXPECT_GE(LO_DocumentWidth(w.view.Page()), 700);
  EXPECT_GE(LO_DocumentHeight(w.view.Page()), 900);
}

}  // namespace
