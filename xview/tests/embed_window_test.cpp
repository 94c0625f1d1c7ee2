// Plug-in windows of embeds under Xvfb, over a double of the plug-in host:
// the window is made at the element's place, moved when drawn, the page
// that is only a plug-in fills the view less its margins and follows the
// view's size; without a plug-in the embed is 1 x 1 and gets no window.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>

#include "layout/layout.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/feservice.h"
#include "xview/xvscroll.h"

namespace {

bool gHasPlugin = true;
// The start fails: the host drops the embed and frees its app (here its
// record is overwritten, as a freed one may be).
bool gStartFails = false;
int gStarts = 0, gChanges = 0, gDestroyed = 0, gWidgetsGone = 0;
NPH_EmbedApp gApp{};

// The plug-in host as these tests have it: every embed gets an instance
// while gHasPlugin holds, and each call is counted.
const FE_AtStart kPluginsInstalled([] {
  FE_PluginOps ops{};
  ops.makeEmbedApp = [](ViewContext*, LO_Item*) -> NPH_EmbedApp* {
    if (!gHasPlugin) return nullptr;
    gApp = {};
    return &gApp;
  };
  ops.startEmbed = [](ViewContext*, LO_Item*, NPH_EmbedApp* app) {
    ++gStarts;
    if (app->widget)
      XtAddCallback(
          reinterpret_cast<Widget>(app->widget), XtNdestroyCallback,
          [](Widget, XtPointer, XtPointer) { ++gWidgetsGone; }, nullptr);
    if (!gStartFails) return true;
    memset(app, 0xA5, sizeof *app);
    return false;
  };
  ops.embedWindowChanged = [](ViewContext*, NPH_EmbedApp*) { ++gChanges; };
  ops.destroyEmbed = [](ViewContext*, LO_Item*) { ++gDestroyed; };
  FE_InstallPluginOps(ops);
});

}  // namespace

namespace {

using xvtest::Server;

class EmbedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    s = Server::Get("1024x768x24");
    ASSERT_TRUE(s);
    c = xvtest::NewContext(s, VC_Browser, 400, 300);
    Widget scroller = fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), "view");
    XtManageChild(scroller);
    XtRealizeWidget(reinterpret_cast<Widget>(c->feData->shell));
    fe_RealizeDocumentView(c);
    XtPopup(reinterpret_cast<Widget>(c->feData->shell), XtGrabNone);
    s->Drain();
    gHasPlugin = true;
    gStartFails = false;
    gStarts = gChanges = gDestroyed = gWidgetsGone = 0;
    element = LO_Item{};
    element.type = LO_EMBED;
  }
  void TearDown() override {
    if (c) xvtest::FreeContext(c);
  }
  void FullPageSource() {
    names[0] = const_cast<char*>("src");
    values[0] = const_cast<char*>("internal-external-plugin");
    element.embed.attributeCount = 1;
    element.embed.attributeNames = names;
    element.embed.attributeValues = values;
  }
  Widget EmbedWidget() { return reinterpret_cast<Widget>(gApp.widget); }
  Server* s = nullptr;
  ViewContext* c = nullptr;
  LO_Item element;
  char* names[1];
  char* values[1];
};

TEST_F(EmbedWindow, MadeAtTheElementMovedWhenDrawnAndTakenApart) {
  element.any.x = 30;
  element.any.y = 40;
  element.any.width = 120;
  element.any.height = 60;
  c->ops->sizeEmbed(c, &element);
  ASSERT_EQ(element.embed.feData, &gApp);
  EXPECT_EQ(gApp.feState, 2);
  ASSERT_NE(EmbedWidget(), nullptr);
  EXPECT_STREQ(XtName(EmbedWidget()), "corvanisEmbed");
  EXPECT_EQ(EmbedWidget()->core.width, 120);
  EXPECT_EQ(EmbedWidget()->core.height, 60);
  ASSERT_NE(gApp.window, nullptr);
  EXPECT_EQ(gApp.window->window, XtWindow(EmbedWidget()));
  EXPECT_EQ(gApp.window->type, 1);
  ASSERT_NE(gApp.window->info, nullptr);
  EXPECT_EQ(gApp.window->info->display, XtDisplay(EmbedWidget()));
  EXPECT_EQ(gStarts, 1);
  EXPECT_EQ(gChanges, 1);
  element.any.x = 50;
  c->ops->drawEmbed(c, 1, &element);
  EXPECT_TRUE(XtIsManaged(EmbedWidget()));
  EXPECT_EQ(EmbedWidget()->core.x, 50 - c->feData->scrollX);
  c->ops->freeEmbed(c, &element);
  EXPECT_EQ(element.embed.feData, nullptr);
  EXPECT_EQ(gApp.widget, nullptr);
  EXPECT_EQ(gApp.window, nullptr);
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(EmbedWindow, APageThatIsOnlyAPluginFillsTheViewLessTheMargins) {
  element.any.width = element.any.height = 1;
  FullPageSource();
  c->ops->sizeEmbed(c, &element);
  ASSERT_NE(EmbedWidget(), nullptr);
  int32_t w = 0, h = 0, mw = 0, mh = 0;
  FE_GetFullViewSize(c, &w, &h);
  fe_DefaultMargins(c, &mw, &mh);
  EXPECT_EQ(EmbedWidget()->core.width, w - mw);
  EXPECT_EQ(EmbedWidget()->core.height, h - mh);
  EXPECT_EQ(EmbedWidget()->core.x, 0);
  EXPECT_TRUE(c->feData->fullPagePlugin);
  // The view grows: the next draw follows it.
  Widget shell = reinterpret_cast<Widget>(c->feData->shell);
  XtResizeWidget(shell, 500, 420, 0);
  s->Drain();
  FE_GetFullViewSize(c, &w, &h);
  c->ops->drawEmbed(c, 1, &element);
  EXPECT_EQ(EmbedWidget()->core.width, w - mw);
  EXPECT_EQ(EmbedWidget()->core.height, h - mh);
  EXPECT_EQ(gApp.window->width, static_cast<uint32_t>(w - mw));
  c->ops->freeEmbed(c, &element);
  EXPECT_FALSE(c->feData->fullPagePlugin);
}

TEST_F(EmbedWindow, AnOrdinaryEmbedOfThatSourceAndOnesWithoutAPlugin) {
  element.any.width = 80;
  element.any.height = 20;
  FullPageSource();
  c->ops->sizeEmbed(c, &element);
  ASSERT_NE(EmbedWidget(), nullptr);
  EXPECT_EQ(EmbedWidget()->core.width, 80);
  EXPECT_FALSE(c->feData->fullPagePlugin);
  c->ops->freeEmbed(c, &element);
  gHasPlugin = false;
  LO_Item none{};
  none.type = LO_EMBED;
  none.any.width = 90;
  none.any.height = 40;
  c->ops->sizeEmbed(c, &none);
  EXPECT_EQ(none.embed.feData, nullptr);
  EXPECT_EQ(none.any.width, 1);
  EXPECT_EQ(none.any.height, 1);
  c->ops->drawEmbed(c, 1, &none);  // nothing to draw
  c->ops->freeEmbed(c, &none);
  LO_Item hidden{};
  hidden.type = LO_EMBED;
  hidden.embed.attrFlags = LO_ELE_EMBED_HIDDEN;
  hidden.any.width = 30;
  gHasPlugin = true;
  c->ops->sizeEmbed(c, &hidden);
  EXPECT_EQ(hidden.any.width, 0);
  EXPECT_EQ(gApp.widget, nullptr);  // no window for a hidden embed
  c->ops->freeEmbed(c, &hidden);
}

// A plug-in that does not start (its library does not load): the host
// dropped the embed and freed its app, so the view takes its own window
// apart without the app and the element keeps none.
TEST_F(EmbedWindow, AnEmbedWhosePluginDoesNotStartLeavesNoWindow) {
  gStartFails = true;
  element.any.width = 120;
  element.any.height = 60;
  c->ops->sizeEmbed(c, &element);
  EXPECT_EQ(gStarts, 1);
  EXPECT_EQ(element.embed.feData, nullptr);
  EXPECT_EQ(gWidgetsGone, 1);
  EXPECT_EQ(gChanges, 0);
  EXPECT_FALSE(c->feData->fullPagePlugin);
  c->ops->freeEmbed(c, &element);
  EXPECT_EQ(gDestroyed, 0);
}

// A hidden embed (a page's background sound) has no window, but its
// plug-in starts all the same, once, and ends with the element.
TEST_F(EmbedWindow, AHiddenEmbedStartsItsPluginWithoutAWindow) {
  element.embed.attrFlags = LO_ELE_EMBED_HIDDEN;
  element.any.width = 30;
  c->ops->sizeEmbed(c, &element);
  EXPECT_EQ(element.any.width, 0);
  EXPECT_EQ(element.embed.feData, &gApp);
  EXPECT_EQ(gApp.widget, nullptr);
  EXPECT_EQ(gApp.window, nullptr);
  EXPECT_EQ(gStarts, 1);
  c->ops->sizeEmbed(c, &element);  // a relayout
  EXPECT_EQ(gStarts, 1);
  c->ops->freeEmbed(c, &element);
  EXPECT_EQ(gDestroyed, 1);
  // One whose plug-in does not start keeps no record.
  gStartFails = true;
  LO_Item failing{};
  failing.type = LO_EMBED;
  failing.embed.attrFlags = LO_ELE_EMBED_HIDDEN;
  c->ops->sizeEmbed(c, &failing);
  EXPECT_EQ(gStarts, 2);
  EXPECT_EQ(failing.embed.feData, nullptr);
}

}  // namespace
