// Loaded into the program under test (LD_PRELOAD) so that a test can run the
// label check over every widget the running program has built, as the
// folders' window tests run it in their own process. The directory in
// CV_LABEL_PROBE is the mailbox: a file "ask" there makes the program,
// within 100 ms and inside whatever loop it is running (a modal dialog
// too), open every menu it has (as a click on each cascade does; menus fill
// their pulldowns then), write "report" beside it and remove "ask". Each
// line of the report is one of
//   seen N            labels looked at
//   named NAME        a label, button or item showing its widget name or a
//                     missing message ("NAME.title" for a window title)
//   shell NAME TITLE  a top-level window on screen and its title
//   text SHELL TEXT   a label's text in a window on screen
//   field SHELL NAME TEXT  a text field's text in a window on screen
//   at SHELL NAME X Y W H  where that label (button, toggle) is, on the
//                     screen: gadgets have no window an outside client sees
//   place SHELL NAME X Y W H  where another leaf widget (a tool-bar button)
//                     is, on the screen
//   item MENU NAME on|off X Y W H TEXT  an entry of a menu on screen
//                     (posted): its sensitivity, where it is and its text
// Test code only: it reaches the program through the toolkit's exported
// calls alone.
#include "tests/support/labelcheck.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/MenuShell.h>
#include <Xm/TextF.h>

namespace {

std::string g_dir;
bool g_armed = false;

bool Viewable(Widget shell) {
  XWindowAttributes a;
  return XtIsRealized(shell) && XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) &&
         a.map_state == IsViewable;
}

// The texts of the labels below w, for the windows on screen.
void Texts(Widget w, const std::string& shell, std::vector<std::string>* out) {
  if (XmIsTextField(w)) {
    char* text = XmTextFieldGetString(w);
    out->push_back("field " + shell + " " + XtName(w) + " " + (text ? text : ""));
    XtFree(text);
  }
  if (XmIsLabel(w) || XmIsLabelGadget(w)) {
    unsigned char type = XmSTRING;
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelType, &type, XmNlabelString, &s, nullptr);
    char* text =
        s && type != XmPIXMAP
            ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
            : nullptr;
    if (text && *text) {
      std::string line = text;
      for (char& c : line)
        if (c == '\n') c = ' ';
      out->push_back("text " + shell + " " + line);
    }
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, nullptr);
    Widget holder = XtIsWidget(w) ? w : XtParent(w);
    if (XtIsWidget(w)) x = y = 0;
    int rx = 0, ry = 0;
    Window child;
    if (XtIsRealized(holder) && XtIsManaged(w) &&
        XTranslateCoordinates(XtDisplay(holder), XtWindow(holder), DefaultRootWindow(XtDisplay(holder)), x, y, &rx, &ry,
                              &child))
      out->push_back("at " + shell + " " + XtName(w) + " " + std::to_string(rx) + " " + std::to_string(ry) + " " +
                     std::to_string(width) + " " + std::to_string(height));
    XtFree(text);
    XmStringFree(s);
  }
  if (XtIsWidget(w) && !XtIsComposite(w) && !XmIsLabel(w) && XtIsManaged(w) && XtIsRealized(w)) {
    int rx = 0, ry = 0;
    Window child;
    if (XTranslateCoordinates(XtDisplay(w), XtWindow(w), DefaultRootWindow(XtDisplay(w)), 0, 0, &rx, &ry, &child))
      out->push_back("place " + shell + " " + XtName(w) + " " + std::to_string(rx) + " " + std::to_string(ry) + " " +
                     std::to_string(w->core.width) + " " + std::to_string(w->core.height));
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Texts(c->composite.children[i], shell, out);
  }
}

// The entries of a posted menu: what a user sees and can choose.
void MenuItems(Widget w, const std::string& menu, std::vector<std::string>* out) {
  if ((XmIsLabel(w) || XmIsLabelGadget(w)) && XtIsManaged(w)) {
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char* text =
        s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
          : nullptr;
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, nullptr);
    Widget holder = XtIsWidget(w) ? w : XtParent(w);
    if (XtIsWidget(w)) x = y = 0;
    int rx = 0, ry = 0;
    Window child;
    if (XtIsRealized(holder))
      XTranslateCoordinates(XtDisplay(holder), XtWindow(holder), DefaultRootWindow(XtDisplay(holder)), x, y, &rx, &ry,
                            &child);
    out->push_back("item " + menu + " " + XtName(w) + (XtIsSensitive(w) ? " on " : " off ") + std::to_string(rx) + " " +
                   std::to_string(ry) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                   (text ? text : ""));
    XtFree(text);
    XmStringFree(s);
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) MenuItems(c->composite.children[i], menu, out);
  }
}

// Every shell below w (popups included), parents first.
void Shells(Widget w, std::vector<Widget>* out) {
  if (XtIsShell(w)) out->push_back(w);
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Shells(c->composite.children[i], out);
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) Shells(w->core.popup_list[i], out);
}

// Every cascade button below w.
void Cascades(Widget w, std::vector<Widget>* out) {
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) out->push_back(w);
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Cascades(c->composite.children[i], out);
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) Cascades(w->core.popup_list[i], out);
}

// Menus fill their pulldowns when first opened: each cascade is told it is
// cascading, as a user's click on it tells it, until no new one comes up.
void OpenEveryMenu(const std::set<Widget>& roots) {
  static std::set<Widget> opened;
  for (int round = 0; round < 20; ++round) {
    std::vector<Widget> cascades;
    for (Widget r : roots) Cascades(r, &cascades);
    bool fresh = false;
    for (Widget c : cascades) {
      if (!opened.insert(c).second) continue;
      fresh = true;
      if (XtHasCallbacks(c, XmNcascadingCallback) != XtCallbackHasSome) continue;
      XmAnyCallbackStruct call{};
      call.reason = XmCR_CASCADING;
      XtCallCallbacks(c, XmNcascadingCallback, &call);
    }
    if (!fresh) return;
  }
}

void Report(Display* display) {
  // The roots of the widget trees: each top-level window's widget, up to
  // the shell without a parent.
  std::set<Widget> roots;
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      Widget w = XtWindowToWidget(display, kids[i]);
      while (w && XtParent(w)) w = XtParent(w);
      if (w) roots.insert(w);
    }
    if (kids) XFree(kids);
  }
  OpenEveryMenu(roots);
  std::vector<std::string> named;
  int seen = 0;
  std::vector<std::string> lines;
  for (Widget r : roots) {
    cvtest::LabelsShowingTheirNames(r, &named, &seen);
    std::vector<Widget> shells;
    Shells(r, &shells);
    for (Widget s : shells) {
      if (XmIsMenuShell(s) && Viewable(s)) {
        auto* c = reinterpret_cast<CompositeWidget>(s);
        for (Cardinal i = 0; i < c->composite.num_children; ++i)
          if (XtIsManaged(c->composite.children[i]))
            MenuItems(c->composite.children[i], XtName(c->composite.children[i]), &lines);
      }
      if (!XtIsWMShell(s) || !Viewable(s)) continue;
      char* title = nullptr;
      XtVaGetValues(s, XtNtitle, &title, nullptr);
      lines.push_back(std::string("shell ") + XtName(s) + " " + (title ? title : ""));
      Texts(s, XtName(s), &lines);
    }
  }
  const std::string temporary = g_dir + "/report.tmp";
  FILE* f = fopen(temporary.c_str(), "w");
  if (!f) return;
  fprintf(f, "seen %d\n", seen);
  for (const std::string& name : named) fprintf(f, "named %s\n", name.c_str());
  for (const std::string& line : lines) fprintf(f, "%s\n", line.c_str());
  fclose(f);
  rename(temporary.c_str(), (g_dir + "/report").c_str());
}

void Poll(XtPointer closure, XtIntervalId*) {
  auto* display = static_cast<Display*>(closure);
  const std::string ask = g_dir + "/ask";
  struct stat st;
  if (stat(ask.c_str(), &st) == 0) {
    unlink(ask.c_str());
    Report(display);
  }
  XtAppAddTimeOut(XtDisplayToApplicationContext(display), 100, Poll, display);
}

}  // namespace

// The program's main loop hands each event over here first; the first one
// starts the mailbox's timer on its display's application context.
extern "C" Boolean XtDispatchEvent(XEvent* event) {
  using Real = Boolean (*)(XEvent*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XtDispatchEvent"));
  if (!g_armed && event && event->xany.display) {
    g_armed = true;
    const char* dir = getenv("CV_LABEL_PROBE");
    if (dir && *dir) {
      g_dir = dir;
      XtAppAddTimeOut(XtDisplayToApplicationContext(event->xany.display), 100, Poll, event->xany.display);
    }
  }
  return real ? real(event) : False;
}
