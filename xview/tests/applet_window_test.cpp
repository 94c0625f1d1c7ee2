// Applet windows under Xvfb, over a double of the Java glue that drives the
// view's callbacks as the real one does: the slots reach the glue, the
// container is made in the view's drawing area at the element's place less
// the scroll origin, named after the applet, shows the applet's own window
// inside it and follows the element; hiding takes the container apart and
// leaves the applet's window on the root window.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <X11/IntrinsicP.h>

#include "java/bjglue.h"
#include "layout/layout.h"
#include "xview/xvint.h"
#include "xview/xvscroll.h"

namespace {

BJ_AppletRecord gRecord{};
void* gSized = nullptr;
int gFreed = 0;
int32_t gFullWidth = 0;

}  // namespace

void BJ_SizeApplet(ViewContext*, LO_Item*, void* layoutValue) { gSized = layoutValue; }
void BJ_DrawApplet(ViewContext* context, LO_Item* applet, const BJ_AppletWindowCallbacks* cb) {
  LO_JavaElement& j = applet->java;
  j.session = &gRecord;
  int32_t h = 0;
  cb->fullViewSize(context, &gFullWidth, &h);
  if (!gRecord.container)
    gRecord.container = cb->createWindow(context, applet, j.any.x, j.any.y, j.any.width, j.any.height);
  if (cb->appletWindow(context, &gRecord)) cb->showWindow(context, &gRecord);
  cb->moveWindow(context, gRecord.container, j.any.x, j.any.y);
  cb->setMapped(context, gRecord.container, !gRecord.hidden);
}
void BJ_HideApplet(ViewContext* context, void* session, BJ_HideCallback hide) {
  auto* record = static_cast<BJ_AppletRecord*>(session);
  hide(context, record, record->container);
}
void BJ_FreeApplet(ViewContext* context, LO_Item* applet, BJ_HideCallback hide, BJ_DestroyCallback) {
  ++gFreed;
  BJ_HideApplet(context, applet->java.session, hide);
}
bool BJ_WindowToolkitInUse() { return false; }

namespace {

using xvtest::Server;

class AppletWindow : public ::testing::Test {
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
    gRecord = {};
    gSized = nullptr;
    gFreed = 0;
    element = LO_Item{};
    element.type = LO_JAVA;
    element.java.any.x = 30;
    element.java.any.y = 40;
    element.java.any.width = 120;
    element.java.any.height = 60;
    element.java.name = name;
    // The applet's own toolkit window: a realized top-level of its own.
    appletShell = XtVaAppCreateShell("appletTop", "AppletTop", topLevelShellWidgetClass, s->display(), XtNwidth, 50,
                                     XtNheight, 20, nullptr);
    XtRealizeWidget(appletShell);
    gRecord.appletWidget = reinterpret_cast<_WidgetRec*>(appletShell);
  }
  void TearDown() override {
    if (appletShell) XtDestroyWidget(appletShell);
    if (c) xvtest::FreeContext(c);
  }
  Window ParentOf(Window w) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XQueryTree(s->display(), w, &root, &parent, &kids, &n);
    if (kids) XFree(kids);
    return parent;
  }
  Server* s = nullptr;
  ViewContext* c = nullptr;
  LO_Item element{};
  char name[6] = "clock";
  Widget appletShell = nullptr;
};

TEST_F(AppletWindow, TheContainerHoldsTheAppletAndFollowsTheElement) {
  c->ops->sizeJavaApp(c, &element, &element);
  EXPECT_EQ(gSized, &element);
  c->feData->scrollX = 5;
  c->feData->scrollY = 10;
  c->ops->drawJavaApp(c, 1, &element);
  Widget container = reinterpret_cast<Widget>(gRecord.container);
  ASSERT_NE(container, nullptr);
  EXPECT_STREQ(XtName(container), "clock");
  EXPECT_EQ(XtParent(container), reinterpret_cast<Widget>(c->feData->drawingArea));
  EXPECT_EQ(container->core.x, 25);
  EXPECT_EQ(container->core.y, 30);
  EXPECT_EQ(container->core.width, 120);
  EXPECT_EQ(container->core.height, 60);
  EXPECT_TRUE(XtIsManaged(container));
  EXPECT_TRUE(container->core.mapped_when_managed);
  EXPECT_EQ(ParentOf(XtWindow(appletShell)), XtWindow(container)) << "the applet's window is inside";
  EXPECT_GT(gFullWidth, 0);

  // Later draws move the same container; a hidden applet stays unmapped.
  element.java.any.y = 100;
  gRecord.hidden = 1;
  c->ops->drawJavaApp(c, 1, &element);
  EXPECT_EQ(reinterpret_cast<Widget>(gRecord.container), container);
  EXPECT_EQ(container->core.y, 90);
  EXPECT_FALSE(container->core.mapped_when_managed);

  // Hiding destroys the container; the applet's window lives on the root.
  c->ops->hideJavaApp(c, element.java.session);
  EXPECT_EQ(gRecord.container, nullptr);
  EXPECT_EQ(ParentOf(XtWindow(appletShell)), RootWindowOfScreen(s->screen()));
  c->ops->hideJavaApp(c, nullptr);  // no session: nothing
  c->ops->freeJavaApp(c, nullptr);
  EXPECT_EQ(gFreed, 0);
}

TEST_F(AppletWindow, FreeingTheElementHidesItsApplet) {
  c->ops->drawJavaApp(c, 1, &element);
  ASSERT_NE(gRecord.container, nullptr);
  c->ops->freeJavaApp(c, &element);
  EXPECT_EQ(gFreed, 1);
  EXPECT_EQ(gRecord.container, nullptr);
  // Other kinds of element are not applets.
  LO_Item text{};
  text.type = LO_TEXT;
  c->ops->freeJavaApp(c, &text);
  c->ops->drawJavaApp(c, 1, &text);
  EXPECT_EQ(gFreed, 1);
}

}  // namespace
