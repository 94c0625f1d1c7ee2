// One scroll step of a document view ten screens tall, on Xvfb: the bar
// moves by a line step, the still-visible pixels are copied, and the
// uncovered strip is repainted by drawing the text lines that cross it
// through the view's operation table. A step must stay well inside one
// 60 Hz frame (16 ms). The peer is the least an X program does for the same
// step on the same window: the copy, the strip cleared and its lines drawn
// with plain Xlib calls (a browser's own figure needs its windows, which a
// benchmark cannot drive). Both wait for the server the same way, and run
// in turns, in rounds of steps; their medians are compared. The program
// and its server share one CPU.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xlib.h>

#include "bench/ratio_reporter.h"
#include "layout/layout.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"
#include "xview/xvfont.h"
#include "xview/xvops.h"
#include "xview/xvscroll.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kScreens = 10;

struct Page {
  std::vector<std::string> lines;
  std::vector<LO_Item> items;
  LO_TextStyle style{};
  fe_FontHandle font{};
  int lineHeight = 0;
};

ViewContext* g_view = nullptr;
Page g_page;

}  // namespace

// The shell's side, as the program's would do it without a compositor: the
// damaged strip is cleared and its lines drawn at once.
static ViewContext* BenchLiveContextAt(int index) { return index == 0 ? g_view : nullptr; }
static void BenchNoteViewSize(ViewContext* c) {
  Widget a = reinterpret_cast<Widget>(c->feData->drawingArea);
  c->feData->visibleWidth = a->core.width;
  c->feData->visibleHeight = a->core.height;
  c->feData->vScrollWidth = c->feData->hScrollHeight = 15;
}
static void BenchRepaintRect(ViewContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (g_page.lineHeight == 0 || !c->feData->drawable) return;  // before the page is made
  c->ops->eraseBackground(c, 1, x, y, static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr);
  int first = std::max(0, y / g_page.lineHeight), last = (y + h) / g_page.lineHeight;
  for (int i = first; i <= last && i < static_cast<int>(g_page.items.size()); ++i)
    c->ops->drawText(c, 1, &g_page.items[i]);
}
static int BenchSetWindowGravityMode(_XDisplay*, const char*, unsigned long) { return fe_WindowGravityMode = 0; }
void fe_ReloadContext(ViewContext*, int) {}
static const FE_AtStart kEditorReflow([] {
  FE_EditorWindowOps ops{};
  ops.reflowDocument = [](ViewContext*) {};
  FE_InstallEditorWindowOps(ops);
});
// No pointer actions reach the view during the benchmark.
static const FE_AtStart kShellSide([] {
  FE_ContextOps live{};
  live.liveContextAt = BenchLiveContextAt;
  live.promoteContext = [](ViewContext*) {};
  live.contextForWidget = [](Widget) -> ViewContext* { return nullptr; };
  FE_InstallContextOps(live);
  FE_ViewShellOps views{};
  views.noteViewSize = BenchNoteViewSize;
  views.repaintRect = BenchRepaintRect;
  views.setWindowGravityMode = BenchSetWindowGravityMode;
  FE_InstallViewShellOps(views);
  fe_WindowGravityMode = 0;
});

namespace {

// The view on its window, made once for both sides.
struct Scene {
  cvtest::Xvfb xvfb;
  Display* d = nullptr;
  Widget shell = nullptr;
  ViewContext* c = nullptr;
  XFontStruct* font = nullptr;
  fe_Drawable window{};
  GC gc = nullptr;
  int lines = 0;
  bool ok = false;

  Scene() {
    if (!xvfb.Start("1024x768x24")) return;
    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    int argc = 1;
    char* argv[] = {const_cast<char*>("corvanis"), nullptr};
    d = XtOpenDisplay(app, xvfb.display().c_str(), "corvanis", "Corvanis", nullptr, 0, &argc, argv);
    shell = XtVaAppCreateShell("corvanis", "Corvanis", applicationShellWidgetClass, d, XtNwidth, kWidth, XtNheight,
                               kHeight, nullptr);
    c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
    auto* fe = static_cast<FrontEndViewData*>(calloc(1, sizeof(FrontEndViewData)));
    c->feData = fe;
    c->ops = fe_GetContextFuncTable();
    fe->shell = shell;
    fe->defaultBackground = fe->backgroundPixel = WhitePixel(d, 0);
    fe->defaultForeground = BlackPixel(d, 0);
    fe->scrollbarsActive = 1;
    fe->colormap = fe_MakeColormapInfo(DefaultScreenOfDisplay(d), DefaultVisual(d, 0), DefaultColormap(d, 0), false);
    g_view = c;
    Widget scroller = fe_MakeDocumentView(c, shell, "view");
    XtManageChild(scroller);
    XtRealizeWidget(shell);
    fe_RealizeDocumentView(c);
    for (int i = 0; i < 50; ++i) {
      XSync(d, False);
      while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
    }
    Widget area = reinterpret_cast<Widget>(fe->drawingArea);
    window = fe_Drawable{XtWindow(area), 0, 0, 0, nullptr};
    fe->drawable = &window;

    font = XLoadQueryFont(d, "fixed");
    g_page.font = fe_FontHandle{FE_FONT_8BIT, font};
    g_page.style.charset = 2;
    g_page.style.bgColor[0] = g_page.style.bgColor[1] = g_page.style.bgColor[2] = 255;
    g_page.style.feFont = &g_page.font;
    g_page.lineHeight = font->ascent + font->descent;
    fe->lineHeight = g_page.lineHeight;
    lines = kScreens * kHeight / g_page.lineHeight;
    for (int i = 0; i < lines; ++i) {
      char text[160];
      snprintf(text, sizeof text,
               "%5d  The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.", i);
      g_page.lines.push_back(text);
    }
    g_page.items.resize(lines);
    for (int i = 0; i < lines; ++i) {
      LO_Item& item = g_page.items[i];
      item = LO_Item{};
      item.text.any.type = LO_TEXT;
      item.text.any.x = 8;
      item.text.any.y = i * g_page.lineHeight;
      item.text.text = const_cast<char*>(g_page.lines[i].c_str());
      item.text.textLength = static_cast<int16_t>(g_page.lines[i].size());
      item.text.style = &g_page.style;
      item.text.any.width = XTextWidth(font, item.text.text, item.text.textLength);
      item.text.any.height = item.text.any.lineHeight = g_page.lineHeight;
    }
    c->ops->setDocDimension(c, 1, kWidth - 40, lines * g_page.lineHeight);
    fe->lastScrollRefresh = 0;
    fe_SetScrollOrigin(c, 0, 0);
    XGCValues v{};
    v.foreground = BlackPixel(d, 0);
    v.background = WhitePixel(d, 0);
    v.font = font->fid;
    v.graphics_exposures = False;
    gc = XCreateGC(d, window.xDrawable, GCForeground | GCBackground | GCFont | GCGraphicsExposures, &v);
    ok = true;
  }
  ~Scene() {
    if (!ok) return;
    XFreeGC(d, gc);
    XFreeFont(d, font);
    XtDestroyWidget(shell);
    XtCloseDisplay(d);
    xvfb.Stop();
  }
};

Scene* g_scene = nullptr;

// The next origin of a walk down the page and back, a line at a time.
struct Walk {
  int y = 0, step = 0, limit = 0;
  explicit Walk(const Scene& s) : step(g_page.lineHeight), limit(s.lines * g_page.lineHeight - kHeight) {}
  int Next() {
    y += step;
    if (y >= limit || y <= 0) step = -step, y += 2 * step;
    return y;
  }
};

// Each side walks from the top with its own walk; a call is one step.
struct OursSide {
  Walk walk;
  explicit OursSide(const Scene& s) : walk(s) {
    fe_ScrollViewTo(s.c, 0, 0);
    XSync(s.d, False);
  }
  void Steps(int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      fe_ScrollViewTo(g_scene->c, 0, walk.Next());
      XSync(g_scene->d, False);  // the server has copied and drawn
    }
  }
};

// The same step in plain Xlib on the view's window.
struct XlibSide {
  Walk walk;
  int at = 0;
  explicit XlibSide(const Scene& s) : walk(s) {}
  void Steps(int64_t n) {
    Display* d = g_scene->d;
    Window w = g_scene->window.xDrawable;
    Widget area = reinterpret_cast<Widget>(g_scene->c->feData->drawingArea);
    int width = area->core.width, height = area->core.height, ascent = g_scene->font->ascent;
    for (int64_t k = 0; k < n; ++k) {
      int y = walk.Next(), dy = y - at;
      at = y;
      int keep = height - (dy > 0 ? dy : -dy);
      int stripY = dy > 0 ? keep : 0, stripH = height - keep;
      XCopyArea(d, w, w, g_scene->gc, 0, dy > 0 ? dy : 0, width, keep, 0, dy > 0 ? 0 : -dy);
      XClearArea(d, w, 0, stripY, width, stripH, False);
      int first = std::max(0, (y + stripY) / g_page.lineHeight), last = (y + stripY + stripH) / g_page.lineHeight;
      for (int i = first; i <= last && i < static_cast<int>(g_page.items.size()); ++i) {
        const LO_Item& item = g_page.items[i];
        XDrawString(d, w, g_scene->gc, item.text.any.x, item.text.any.y - y + ascent, item.text.text,
                    item.text.textLength);
      }
      XSync(d, False);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 241, 3);
  benchmark::Initialize(&argc, argv);
  // This program and its Xvfb on one CPU: every step is a round trip to the
  // server, and a wake-up on another CPU costs a delay that moves with the
  // machine's load and comes on top of both sides' steps alike.
  cvbench::PinToOneCpu();
  g_scene = new Scene;
  if (!g_scene->ok) {
    std::fprintf(stderr, "Xvfb did not start (xvfb, xfonts-base)\n");
    delete g_scene;
    return 1;
  }
  // The two sides in turns, in rounds of steps, so that a change of load
  // (on this program or on the server) falls on both alike.
  OursSide ours(*g_scene);
  XlibSide xlib(*g_scene);
  cvbench::RegisterInterleavedPair(
      "xlib", "scroll_step", [&](int64_t n) { ours.Steps(n); }, [&](int64_t n) { xlib.Steps(n); }, rounds,
      benchmark::kMillisecond);
  cvbench::RatioReporter reporter("xlib", "scroll");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  delete g_scene;
  benchmark::Shutdown();
  return 0;
}
