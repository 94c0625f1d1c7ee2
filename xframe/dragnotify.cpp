// In-program drags: the registry of shells that take them and the walk that
// tells them. A drop needs the shell to be the window really under the
// pointer (the icon is unmapped first so it does not hide it).
#include "xframe/dragnotify.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

namespace {

// One node per registration. A shell registered twice has two nodes and two destroy callbacks, and
// each ShellGone run unlinks one of them.
struct DropShell {
  Widget widget;
  fe_DragCallback callback;
  XtPointer closure;
  DropShell* next;
};
DropShell* g_shells = nullptr;

void ShellGone(Widget w, XtPointer, XtPointer) {
  for (DropShell** p = &g_shells; *p; p = &(*p)->next)
    if ((*p)->widget == w) {
      DropShell* gone = *p;
      *p = gone->next;
      delete gone;
      return;
    }
}

// The shell's own managed flag is not looked at, since popup shells are not managed by a parent. A
// chain that ends without a shell gives false.
bool ManagedUpToShell(Widget w) {
  for (; w && !XtIsShell(w); w = XtParent(w))
    if (!XtIsManaged(w)) return false;
  return w != nullptr;
}

// A window manager may reparent a shell into its frame, so this climbs to the child of the root.
// That is the level at which XQueryPointer names the window under the pointer.
Window TopWindowOf(Display* d, Window w, Window root) {
  for (;;) {
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return None;
    if (children) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
}

}  // namespace

fe_DragState fe_dragState = {nullptr, 0, 0, 0, nullptr, nullptr};

void fe_AddDropShell(Widget shell, fe_DragCallback callback, XtPointer closure) {
  g_shells = new DropShell{shell, callback, closure, g_shells};
  XtAddCallback(shell, XtNdestroyCallback, ShellGone, nullptr);
}

void fe_DragNotify(fe_DragState* drag, XEvent* event, int phase) {
  if (!drag || !drag->dragWindow || !event) return;
  int rootX = event->type == MotionNotify ? event->xmotion.x_root : event->xbutton.x_root;
  int rootY = event->type == MotionNotify ? event->xmotion.y_root : event->xbutton.y_root;
  Window root = event->type == MotionNotify ? event->xmotion.root : event->xbutton.root;
  Widget icon = drag->dragWindow;
  XtRealizeWidget(icon);
  // With the pointer at 300,200 and a hot spot of 10,5 the icon's corner goes to 290,195.
  XtMoveWidget(icon, static_cast<Position>(rootX - drag->hotX), static_cast<Position>(rootY - drag->hotY));
  if (phase == 0) XtPopup(icon, XtGrabNone);
  Display* d = XtDisplay(icon);
  bool unmapped = false;
  Window under = None;
  for (DropShell* s = g_shells; s;) {
    DropShell* next = s->next;  // a callback may destroy its own shell
    if (phase != 2) {
      s->callback(s->widget, s->closure, phase, drag, event);
      s = next;
      continue;
    }
    Position x = 0, y = 0;
    XtTranslateCoords(s->widget, 0, 0, &x, &y);
    bool inside = rootX >= x && rootY >= y && rootX < x + s->widget->core.width && rootY < y + s->widget->core.height;
    if (inside && ManagedUpToShell(s->widget) && XtIsRealized(s->widget)) {
      // Done at most once per drop, and only when some shell qualifies. The query follows the
      // unmap on the same connection, so the server answers with the icon already gone; later
      // shells reuse the answer.
      if (!unmapped) {
        XUnmapWindow(d, XtWindow(icon));
        unmapped = true;
        Window r, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
        under = child;
      }
      // Overlapping shells can all contain the point; comparing top-level windows picks the one
      // that is really visible there.
      if (under != None && TopWindowOf(d, XtWindow(s->widget), root) == under) {
        s->callback(s->widget, s->closure, phase, drag, event);
        return;
      }
    }
    s = next;
  }
}
