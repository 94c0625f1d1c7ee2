// One scroll step of a document view ten screens tall, on Xvfb: the bar
// moves by a line step, the still-visible pixels are copied, and the
// uncovered strip is repainted by drawing the text lines that cross it
// through the view's operation table. A step must stay well inside one
// 60 Hz frame (16 ms). The peer browser's figure needs its windows, which a
// benchmark cannot drive, so there is no ratio here.
#include <benchmark/benchmark.h>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "shell/fe_entry.h"
#include "tests/support/testsupport.h"
#include "xview/xvcolor.h"
#include "xview/xvfont.h"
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
ViewContext* fe_LiveContextAt(int index) { return index == 0 ? g_view : nullptr; }
void fe_PromoteContext(ViewContext*) {}
void fe_NoteViewSize(ViewContext* c) {
  Widget a = reinterpret_cast<Widget>(c->feData->drawingArea);
  c->feData->visibleWidth = a->core.width;
  c->feData->visibleHeight = a->core.height;
  c->feData->vScrollWidth = c->feData->hScrollHeight = 15;
}
void fe_RepaintRect(ViewContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (g_page.lineHeight == 0 || !c->feData->drawable) return;  // before the page is made
  c->ops->eraseBackground(c, 1, x, y, static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr);
  int first = std::max(0, y / g_page.lineHeight), last = (y + h) / g_page.lineHeight;
  for (int i = first; i <= last && i < static_cast<int>(g_page.items.size()); ++i)
    c->ops->drawText(c, 1, &g_page.items[i]);
}
int fe_WindowGravityMode = 0;
int fe_SetWindowGravityMode(_XDisplay*, const char*, unsigned long) { return fe_WindowGravityMode = 0; }
bool fe_ProbeWindowGravity(_XDisplay*, unsigned long) { return false; }
void fe_ReloadContext(ViewContext*, int) {}
void fe_EditorReflowDocument(ViewContext*) {}

namespace {

void BM_ScrollStep(benchmark::State& state) {
  cvtest::Xvfb xvfb;
  if (!xvfb.Start("1024x768x24")) {
    state.SkipWithError("Xvfb did not start (xvfb, xfonts-base)");
    return;
  }
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  int argc = 1;
  char* argv[] = {const_cast<char*>("corvanis"), nullptr};
  Display* d = XtOpenDisplay(app, xvfb.display().c_str(), "corvanis", "Corvanis", nullptr, 0, &argc, argv);
  Widget shell = XtVaAppCreateShell("corvanis", "Corvanis", applicationShellWidgetClass, d, XtNwidth, kWidth,
                                    XtNheight, kHeight, nullptr);
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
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
  fe_Drawable window{XtWindow(area), 0, 0, 0, nullptr};
  fe->drawable = &window;

  XFontStruct* font = XLoadQueryFont(d, "fixed");
  g_page.font = fe_FontHandle{FE_FONT_8BIT, font};
  g_page.style.charset = 2;
  g_page.style.bgColor[0] = g_page.style.bgColor[1] = g_page.style.bgColor[2] = 255;
  g_page.style.feFont = &g_page.font;
  g_page.lineHeight = font->ascent + font->descent;
  fe->lineHeight = g_page.lineHeight;
  int lines = kScreens * kHeight / g_page.lineHeight;
  for (int i = 0; i < lines; ++i) {
    char text[160];
    snprintf(text, sizeof text, "%5d  The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.",
             i);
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

  int y = 0, step = g_page.lineHeight, limit = lines * g_page.lineHeight - kHeight;
  for (auto _ : state) {
    y += step;
    if (y >= limit || y <= 0) step = -step, y += 2 * step;
    fe_ScrollViewTo(c, 0, y);
    XSync(d, False);  // the server has copied and drawn
  }
  state.SetItemsProcessed(state.iterations());
  XFreeFont(d, font);
  XtDestroyWidget(shell);
  XtCloseDisplay(d);
  xvfb.Stop();
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
