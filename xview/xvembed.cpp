// Plug-in windows of embeds: a drawing area "corvanisEmbed" in the view's
// drawing area per visible embed, made when layout sizes the embed, moved
// when it is drawn and taken apart with the element. A page that is only a
// plug-in (its one embed is 1 x 1 with SRC "internal-external-plugin") gets
// the whole view less the margins, and keeps it as the view changes size.
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/DrawingA.h>

#include "layout/layout.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/viewcontext.h"
#include "xview/xvint.h"
#include "xview/xvscroll.h"

namespace {

Widget W(_WidgetRec* w) { return reinterpret_cast<Widget>(w); }

// Null means the element has no plug-in record yet, or its start failed and the pointer was
// cleared.
NPH_EmbedApp* AppOf(LO_Item* e) { return e ? static_cast<NPH_EmbedApp*>(e->embed.feData) : nullptr; }

// The source must be the first attribute, with its name in lower case, for the page to count as
// only a plug-in. The test relies on the element still being 1 x 1, which is why the enlarged size
// is kept in local variables and not written back.
bool FullPage(LO_Item* e) {
  const LO_EmbedElement& em = e->embed;
  return em.any.width == 1 && em.any.height == 1 && em.attributeCount > 0 && em.attributeNames && em.attributeValues &&
         em.attributeNames[0] && strcmp(em.attributeNames[0], "src") == 0 && em.attributeValues[0] &&
         strcmp(em.attributeValues[0], "internal-external-plugin") == 0;
}

// Xt positions are 16 bits wide while layout's coordinates have 32.
int16_t Short(int32_t v) { return static_cast<int16_t>(v); }

// Takes down the widget and the window record but leaves the app itself to the host. The full-page
// mark is cleared even without an app, and the pointers are nulled so that a second call does
// nothing more.
void FreeWindow(ViewContext* context, NPH_EmbedApp* app) {
  if (context && context->feData) context->feData->fullPagePlugin = 0;
  if (!app) return;
  if (app->widget) XtDestroyWidget(W(app->widget));
  app->widget = nullptr;
  if (app->window) {
    free(app->window->info);
    free(app->window);
    app->window = nullptr;
  }
}

}  // namespace

void fe_SizeEmbedSlot(ViewContext* context, LO_Item* e) {
  if (!context || !e || e->type != LO_EMBED) return;
  LO_EmbedElement& em = e->embed;
  NPH_EmbedApp* app = AppOf(e);
  bool existed = app != nullptr;
  // Without an app the element is left 1 x 1, with no window and nothing to draw.
  if (!app && !(app = NPH_MakeEmbedApp(context, e))) {
    em.any.width = em.any.height = 1;
    return;
  }
  app->feState = 2;
  if (em.attrFlags & LO_ELE_EMBED_HIDDEN) {
    em.any.width = em.any.height = 0;
    // No window, but the plug-in runs (a page's background sound).
    em.feData = app;
    if (!existed && !NPH_StartEmbed(context, e, app)) {
      em.feData = nullptr;  // the host dropped the embed and freed its app
      return;
    }
  } else if (!existed) {
    // The window is made at the first sizing only. Later calls find the app in the element and
    // just report to the host at the end.
    FrontEndViewData* fe = context->feData;
    Widget area = fe ? W(fe->drawingArea) : nullptr;
    if (area) {
      int32_t x = em.any.x, y = em.any.y, width = em.any.width, height = em.any.height;
      if (FullPage(e)) {
        int32_t mw = 0, mh = 0;
        // A view of 800 x 600 with margins 16 and 10 gives the plug-in 784 x 590 at the origin.
        fe_FullViewSize(context, &width, &height);
        fe_DefaultMargins(context, &mw, &mh);
        width -= mw;
        height -= mh;
        x = y = 0;
        fe->fullPagePlugin = 1;
      }
      Pixel background = 0;
      XtVaGetValues(area, XmNbackground, &background, nullptr);
      Widget embed = XtVaCreateWidget("corvanisEmbed", xmDrawingAreaWidgetClass, area, XmNx, Short(x), XmNy, Short(y),
                                      XmNwidth, static_cast<Dimension>(width > 0 ? width : 1), XmNheight,
                                      static_cast<Dimension>(height > 0 ? height : 1), XmNmarginWidth, 0,
                                      XmNmarginHeight, 0, XmNbackground, background, nullptr);
      // Realized while still unmanaged, so that the window id exists for the record below although
      // nothing shows until fe_DrawEmbedSlot manages the widget.
      XtRealizeWidget(embed);
      if (fe_WindowGravityMode == 1) {
        // Only win_gravity is filled in, and CWWinGravity tells X to read no other field.
        XSetWindowAttributes attributes;
        attributes.win_gravity = StaticGravity;
        XChangeWindowAttributes(XtDisplay(embed), XtWindow(embed), CWWinGravity, &attributes);
      }
      auto* window = static_cast<NPH_Window*>(calloc(1, sizeof(NPH_Window)));
      if (window) {
        window->window = XtWindow(embed);
        window->x = x;
        window->y = y;
        window->width = static_cast<uint32_t>(width > 0 ? width : 1);
        window->height = static_cast<uint32_t>(height > 0 ? height : 1);
        window->type = 1;
        if (auto* info = static_cast<NPH_WindowInfo*>(calloc(1, sizeof(NPH_WindowInfo)))) {
          // Visual, colormap and depth are read from a shell, so the parents are climbed until one
          // is found, with the drawing area as the last resort.
          Widget shell = fe->shell ? W(fe->shell) : area;
          while (shell && !XtIsShell(shell)) shell = XtParent(shell);
          if (!shell) shell = area;
          Visual* visual = nullptr;
          Colormap colormap = 0;
          int depth = 0;
          XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
          info->type = 1;
          info->display = XtDisplay(area);
          // The visual stays null if the widget asked has no such resource; the screen's default
          // then stands in.
          info->visual = visual ? visual : DefaultVisualOfScreen(XtScreen(area));
          info->colormap = colormap;
          info->depth = static_cast<uint32_t>(depth);
          window->info = info;
        }
      }
      app->widget = reinterpret_cast<_WidgetRec*>(embed);
      app->window = window;
      // Stored before the start, so the element already leads to its app while NPH_StartEmbed
      // runs.
      em.feData = app;
      if (!NPH_StartEmbed(context, e, app)) {
        // The host dropped the embed and freed its app: the view's window
        // goes through a record of its own.
        em.feData = nullptr;
        // A temporary record lets FreeWindow do the whole teardown, including the full-page mark,
        // without touching the freed app.
        NPH_EmbedApp made{};
        made.widget = reinterpret_cast<_WidgetRec*>(embed);
        made.window = window;
        FreeWindow(context, &made);
        return;
      }
    }
  }
  em.feData = app;
  NPH_EmbedWindowChanged(context, app);
}

void fe_DrawEmbedSlot(ViewContext* context, int, LO_Item* e) {
  NPH_EmbedApp* app = AppOf(e);
  if (!context || !app || !app->widget || (e->embed.attrFlags & LO_ELE_EMBED_HIDDEN)) return;
  FrontEndViewData* fe = context->feData;
  if (!fe) return;
  Widget embed = W(app->widget);
  if (!fe->fullPagePlugin) {
    // A hidden layer only unmaps the window. The widget stays managed, so showing the layer again
    // needs no new plug-in window.
    XtSetMappedWhenManaged(embed, !(e->embed.attrFlags & LO_ELE_LAYER_HIDDEN));
    NPH_EmbedWindowChanged(context, app);
    // Layout's document position less the scroll gives the place in the drawing area: x 300 with
    // offset 10 and scrollX 50 lands at 260.
    XtMoveWidget(embed, Short(e->any.x + e->any.xOffset - fe->scrollX), Short(e->any.y + e->any.yOffset - fe->scrollY));
  } else {
    // The view's size now, less the margins as when it was made.
    int32_t width = 0, height = 0, mw = 0, mh = 0;
    fe_FullViewSize(context, &width, &height);
    fe_DefaultMargins(context, &mw, &mh);
    width -= mw;
    height -= mh;
    XtMoveWidget(embed, 0, 0);
    // The window record holds the last size given to the plug-in, so a redraw at an unchanged size
    // neither resizes the widget nor tells the host.
    if (app->window &&
        (app->window->width != static_cast<uint32_t>(width) || app->window->height != static_cast<uint32_t>(height))) {
      app->window->width = static_cast<uint32_t>(width);
      app->window->height = static_cast<uint32_t>(height);
      XtResizeWidget(embed, static_cast<Dimension>(width > 0 ? width : 1),
                     static_cast<Dimension>(height > 0 ? height : 1), 0);
      NPH_EmbedWindowChanged(context, app);
    }
  }
  // The first drawing puts the window on the screen, by which time it has been moved into place.
  if (!XtIsManaged(embed)) XtManageChild(embed);
}

void fe_FreeEmbedSlot(ViewContext* context, LO_Item* e) {
  NPH_EmbedApp* app = AppOf(e);
  // Called even without an app, for the sake of the full-page mark. By the time NPH_DestroyEmbed
  // runs, the app's widget and window are already null.
  FreeWindow(context, app);
  if (!app) return;
  NPH_DestroyEmbed(context, e);
  e->embed.feData = nullptr;
}
