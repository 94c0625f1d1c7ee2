// Window-manager stacking properties, the table-driven menubar and the
// compound-string setter. The properties are format 32: arrays of C long
// whatever the word size, as Xlib hands them out.
#include "xframe/wmhints.h"

#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <Xm/CascadeBG.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/Xm.h>

namespace {

// Reads and writes window-manager hints as single long properties, and turns a flat menu table
// into Motif widgets. Every property read goes through one helper that answers the caller's
// default when the property does not have the expected form. The menubar builder walks the
// top-level rows and lets the item builder consume the rows of each menu, using its count to find
// the next one. Both builders store the widgets they make in the caller's slot record.
long ReadLong(Display* dpy, Window window, const char* name, long missing) {
  Atom atom = XInternAtom(dpy, name, False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long value = missing;
  // The property's type must be the same atom as its name. The length is counted in 32-bit units,
  // but the items arrive as C longs, hence the cast to long below.
  if (XGetWindowProperty(dpy, window, atom, 0, 10000000, False, atom, &type, &format, &items, &after, &data) ==
          Success &&
      type == atom && format == 32 && items > 0 && data)
    value = *reinterpret_cast<long*>(data);
  // The buffer is freed whether or not the checks passed, since Xlib may allocate one even when it
  // returns no items.
  if (data) XFree(data);
  return value;
}

void FreeItemClosure(Widget, XtPointer closure, XtPointer) { free(closure); }

void Store(void* slots, int offset, Widget widget) {
  // Offset 0 means no slot, so a widget cannot be stored in the record's first field. The offset
  // counts bytes, not pointers.
  if (slots && offset) memcpy(static_cast<char*>(slots) + offset, &widget, sizeof widget);
}

void VisualArgs(Widget from, Arg* args, Cardinal* n) {
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  Widget shell = XtParent(from) ? XtParent(from) : from;
  XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  // A parent that is not a shell has no visual resource and leaves the variable null; the screen's
  // default visual then stands in.
  if (!visual) visual = DefaultVisualOfScreen(XtScreen(shell));
  XtSetArg(args[*n], const_cast<char*>(XmNvisual), visual), ++*n;
  XtSetArg(args[*n], const_cast<char*>(XmNcolormap), colormap), ++*n;
  XtSetArg(args[*n], const_cast<char*>(XmNdepth), depth), ++*n;
}

}  // namespace

long fe_GetWMVersion(Screen* screen) {
  if (!screen) return -1;
  return ReadLong(DisplayOfScreen(screen), RootWindowOfScreen(screen), "_CORVANIS_WM_VERSION", -1);
}

long fe_GetWMHints(Screen* screen, Window window) {
  if (!screen || !window) return 0;
  return ReadLong(DisplayOfScreen(screen), window, "_CORVANIS_WM_HINTS", 0);
}

void fe_SetWMHints(Screen* screen, Window window, long bits) {
  if (!screen || !window) return;
  Display* dpy = DisplayOfScreen(screen);
  Atom atom = XInternAtom(dpy, "_CORVANIS_WM_HINTS", False);
  XChangeProperty(dpy, window, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&bits), 1);
}

void fe_AddWMHints(Screen* screen, Window window, long bits) {
  // Bits are only added: a window with hints 2 given 4 ends with 6. Clearing a bit takes
  // fe_SetWMHints with the full value.
  fe_SetWMHints(screen, window, fe_GetWMHints(screen, window) | bits);
}

Widget fe_BuildMenubar(Widget parent, const fe_MenuSpec* table, void* context, XtPointer closure, void* slots,
                       XtCallbackProc cascading) {
  Arg args[4];
  Cardinal n = 0;
  VisualArgs(parent, args, &n);
  Widget bar = XmCreateMenuBar(parent, const_cast<char*>("menuBar"), args, n);
  WidgetList cascades = nullptr;
  Cardinal count = 0;
  for (const fe_MenuSpec* row = table; row && row->name; ++row) {
    // The pulldown gets the same visual, colormap and depth as the bar, because its menu shell is
    // a separate window that would otherwise use defaults that may not match.
    Widget pulldown = XmCreatePulldownMenu(bar, const_cast<char*>(row->name), args, n);
    Arg cascadeArgs[1];
    XtSetArg(cascadeArgs[0], const_cast<char*>(XmNsubMenuId), pulldown);
    Widget cascade = XmCreateCascadeButtonGadget(bar, const_cast<char*>(row->name), cascadeArgs, 1);
    Store(slots, row->slotOffset, pulldown);
    if (cascading) XtAddCallback(cascade, XmNcascadingCallback, cascading, closure);
    // Runs after the shared cascading callback, as Xt calls callbacks in the order added. It
    // receives the row's closure directly, whereas item callbacks receive a fe_MenuItemClosure.
    if (row->callback) XtAddCallback(cascade, XmNcascadingCallback, row->callback, row->closure);
    // With a menu at row 0, items at 1 and 2 and the null row at 3, the builder answers 3; row
    // lands on 3 and the loop's increment moves it to the next menu at 4.
    row += fe_BuildMenuItems(pulldown, row + 1, context, slots);
    if (!strcmp(XtName(cascade), "help")) XtVaSetValues(bar, XmNmenuHelpWidget, cascade, nullptr);
    cascades = reinterpret_cast<WidgetList>(XtRealloc(reinterpret_cast<char*>(cascades), (count + 1) * sizeof(Widget)));
    cascades[count++] = cascade;
  }
  if (count) XtManageChildren(cascades, count);
  XtFree(reinterpret_cast<char*>(cascades));
  return bar;
}

int fe_BuildMenuItems(Widget pulldown, const fe_MenuSpec* items, void* context, void* slots) {
  int used = 0;
  for (const fe_MenuSpec* row = items; row->name; ++row, ++used) {
    Widget made = nullptr;
    // The empty name is tested before the type, so a separator's type is never looked at.
    if (!*row->name) {
      made = XmCreateSeparatorGadget(pulldown, const_cast<char*>("separator"), nullptr, 0);
    } else if (row->type == 0 || row->type == 1) {
      made = XmCreatePushButtonGadget(pulldown, const_cast<char*>(row->name), nullptr, 0);
      if (row->type == 0) XtSetSensitive(made, False);
      auto* data = static_cast<fe_MenuItemClosure*>(malloc(sizeof(fe_MenuItemClosure)));
      if (data) {
        data->context = context;
        data->value = row->closure;
        if (row->callback) XtAddCallback(made, XmNactivateCallback, row->callback, data);
        // Added even when the row has no activate callback, so the record is freed with the gadget
        // in either case.
        XtAddCallback(made, XmNdestroyCallback, FreeItemClosure, data);
      }
    } else if (row->type < 2 || row->type > 5) {
      abort();  // a table the program was built with is wrong
    }
    // For types 2 to 5 no widget was made, and null is stored in the row's slot.
    Store(slots, row->slotOffset, made);
    if (made) XtManageChild(made);
  }
  return used + 1;
}

void fe_SetXmStringResource(Widget widget, const char* resource, const char* text) {
  if (!widget || !resource) return;
  XmString string = XmStringCreate(const_cast<char*>(text ? text : ""), const_cast<char*>(XmSTRING_DEFAULT_CHARSET));
  XtVaSetValues(widget, resource, string, nullptr);
  // Motif widgets keep their own copy of a compound string, so this one can go at once.
  XmStringFree(string);
}
