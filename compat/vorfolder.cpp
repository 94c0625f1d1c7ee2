// VorFolder: a notebook subclass that keeps its tabs in the order they were
// added, so callers can read them as a list and get the index of the tab the
// user picked. Pages and tabs share a page number, counted from 1; the tab
// list index is that number - 1.
#include "compat/vorfolder.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/Form.h>
#include <Xm/NotebookP.h>
#include <Xm/PushB.h>

#include "compat/vorclass.h"

namespace {

struct VorFolderPart {
  XtCallbackList activate_callback;
  WidgetList tabs;
  int tab_count;
  Cardinal tab_alloc;
  unsigned char tab_placement;
  WidgetClass tab_class;
  int active_tab;
};
struct VorFolderRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  XmNotebookPart notebook;
  VorFolderPart folder;
};
struct VorFolderClassPart {
  XtPointer extension;
};
struct VorFolderClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  XmNotebookClassPart notebook_class;
  VorFolderClassPart folder_class;
};

VorFolderPart& F(Widget w) { return reinterpret_cast<VorFolderRec*>(w)->folder; }
XmNotebookPart& NB(Widget w) { return reinterpret_cast<VorFolderRec*>(w)->notebook; }

#define Off(field) XtOffsetOf(VorFolderRec, folder.field)
XtResource kResources[] = {
    {const_cast<char*>(XmNactivateCallback), const_cast<char*>(XmCCallback), const_cast<char*>(XmRCallback),
     sizeof(XtCallbackList), Off(activate_callback), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNtabWidgetList), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRWidgetList),
     sizeof(WidgetList), Off(tabs), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNtabCount), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRInt), sizeof(int),
     Off(tab_count), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNtabPlacement), const_cast<char*>("TabPlacement"), const_cast<char*>(XmRUnsignedChar),
     sizeof(unsigned char), Off(tab_placement), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(VorFOLDER_TOP)},
    {const_cast<char*>(XmNtabWidgetClass), const_cast<char*>("TabWidgetClass"), const_cast<char*>(XmRPointer),
     sizeof(WidgetClass), Off(tab_class), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNactiveTab), const_cast<char*>("ActiveTab"), const_cast<char*>(XmRInt), sizeof(int),
     Off(active_tab), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(0)},
    // Defaults of the notebook that make it a plain folder.
    {const_cast<char*>(XmNbindingType), const_cast<char*>(XmCBindingType), const_cast<char*>(XmRBindingType),
     sizeof(unsigned char), XtOffsetOf(VorFolderRec, notebook.binding_type), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(XmNONE)},
    {const_cast<char*>(XmNbackPageNumber), const_cast<char*>(XmCBackPageNumber), const_cast<char*>(XmRCardinal),
     sizeof(Cardinal), XtOffsetOf(VorFolderRec, notebook.back_page_number), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(0)},
    {const_cast<char*>(XmNbackPageSize), const_cast<char*>(XmCBackPageSize), const_cast<char*>(XmRHorizontalDimension),
     sizeof(Dimension), XtOffsetOf(VorFolderRec, notebook.back_page_size), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(0)},
    {const_cast<char*>(XmNorientation), const_cast<char*>(XmCOrientation), const_cast<char*>(XmROrientation),
     sizeof(unsigned char), XtOffsetOf(VorFolderRec, notebook.orientation), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(XmVERTICAL)},
    {const_cast<char*>(XmNbackPagePlacement), const_cast<char*>(XmCBackPagePlacement),
     const_cast<char*>(XmRScrollBarPlacement), sizeof(unsigned char), XtOffsetOf(VorFolderRec, notebook.back_page_pos),
     const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(XmTOP_RIGHT)},
};
#undef Off

void HideScroller(Widget w) {
  Widget scroller = NB(w).scroller;
  if (scroller && XtIsManaged(scroller)) XtUnmanageChild(scroller);
}

// The tab list position of the tab for a page number, or -1.
int TabOfPage(Widget w, int page) {
  VorFolderPart& f = F(w);
  for (int i = 0; i < f.tab_count; ++i) {
    int n = 0;
    XtVaGetValues(f.tabs[i], XmNpageNumber, &n, nullptr);
    if (n == page) return i;
  }
  return -1;
}

void Notify(Widget w, XEvent* event, int pos) {
  if (!F(w).activate_callback) return;
  VorFolderCallbackStruct data = {XmCR_ACTIVATE, event, pos, True};
  XtCallCallbackList(w, F(w).activate_callback, &data);
}

void PageChanged(Widget w, XtPointer, XtPointer call) {
  auto* nb = static_cast<XmNotebookCallbackStruct*>(call);
  int pos = TabOfPage(w, nb->page_number);
  if (pos >= 0) F(w).active_tab = pos;
  if (nb->reason != XmCR_MAJOR_TAB) return;
  Notify(w, nb->event, pos >= 0 ? pos : nb->page_number - 1);
}

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VorFolderPart& f = F(w);
  f.tabs = nullptr;
  f.tab_count = 0;
  f.tab_alloc = 0;
  f.active_tab = 0;
  HideScroller(w);
  XtAddCallback(w, XmNpageChangedCallback, PageChanged, nullptr);
}

void Destroy(Widget w) {
  XtFree(reinterpret_cast<char*>(F(w).tabs));
  // The notebook frees its scroll-frame record but not the navigator list in
  // it; the navigators (children) are gone by now.
  if (XmScrollFrameData sf = NB(w).scroll_frame_data) {
    XtFree(reinterpret_cast<char*>(sf->nav_list));
    sf->nav_list = nullptr;
    sf->num_nav_list = sf->num_nav_slots = 0;
  }
}

Boolean SetValues(Widget old, Widget, Widget w, ArgList, Cardinal*) {
  if (F(w).tabs != F(old).tabs || F(w).tab_count != F(old).tab_count) {
    F(w).tabs = F(old).tabs;
    F(w).tab_count = F(old).tab_count;
    XtAppWarning(XtWidgetToApplicationContext(w), "XmNtabWidgetList and XmNtabCount are read-only resources.");
  }
  VorFolderPart& f = F(w);
  if (f.active_tab != F(old).active_tab) {
    int pos = f.active_tab;
    if (pos < 0 || pos >= f.tab_count) {
      f.active_tab = F(old).active_tab;
    } else {
      int page = 0;
      XtVaGetValues(f.tabs[pos], XmNpageNumber, &page, nullptr);
      // The notebook turns the page; the callback it calls reports a page
      // change, not a tab choice, so the folder reports the choice itself.
      XtVaSetValues(w, XmNcurrentPageNumber, page, nullptr);
      f.active_tab = pos;
      Notify(w, nullptr, pos);
    }
  }
  return False;
}

void ChangeManaged(Widget w) {
  xmNotebookClassRec.composite_class.change_managed(w);
  HideScroller(w);
}

void DeleteChild(Widget child) {
  Widget w = XtParent(child);
  VorFolderPart& f = F(w);
  for (int i = 0; i < f.tab_count; ++i) {
    if (f.tabs[i] != child) continue;
    for (int j = i + 1; j < f.tab_count; ++j) f.tabs[j - 1] = f.tabs[j];
    f.tab_count--;
    break;
  }
  xmNotebookClassRec.composite_class.delete_child(child);
}

}  // namespace

static VorFolderClassRec vorFolderClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&xmNotebookClassRec),
                      .class_name = "VorFolder",
                      .widget_size = sizeof(VorFolderRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XtInheritGeometryManager, ChangeManaged, XtInheritInsertChild, DeleteChild, nullptr},
    {nullptr, 0, sizeof(XmNotebookConstraintRec), nullptr, nullptr, nullptr, nullptr},
    {XtInheritTranslations, nullptr, 0, nullptr, 0, XmInheritParentProcess, nullptr},
    {nullptr},
    {nullptr},
};

WidgetClass vorFolderWidgetClass = reinterpret_cast<WidgetClass>(&vorFolderClassRec);

Boolean VorIsFolder(Widget w) { return w && XtIsSubclass(w, vorFolderWidgetClass); }

Widget VorCreateFolder(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorFolderWidgetClass, parent, args, count);
}

namespace {

Widget AddTabNamed(Widget folder, const char* name, XmString label, int page) {
  VorFolderPart& f = F(folder);
  XmString empty = nullptr;
  if (!label) label = empty = XmStringCreateLocalized(const_cast<char*>(""));
  Arg args[] = {{const_cast<char*>(XmNlabelString), reinterpret_cast<XtArgVal>(label)},
                {const_cast<char*>(XmNnotebookChildType), XmMAJOR_TAB},
                {const_cast<char*>(XmNpageNumber), page}};
  WidgetClass cls = f.tab_class ? f.tab_class : xmPushButtonWidgetClass;
  Widget tab = XtCreateManagedWidget(name, cls, folder, args, XtNumber(args));
  if (empty) XmStringFree(empty);
  if (static_cast<Cardinal>(f.tab_count) == f.tab_alloc) {
    f.tab_alloc = f.tab_alloc ? 2 * f.tab_alloc : 8;
    f.tabs = reinterpret_cast<WidgetList>(XtRealloc(reinterpret_cast<char*>(f.tabs), f.tab_alloc * sizeof(Widget)));
  }
  f.tabs[f.tab_count++] = tab;
  return tab;
}

// Page numbers keep growing after a tab is destroyed, so two pages never
// share one.
int NextPage(Widget folder) {
  VorFolderPart& f = F(folder);
  int page = 1;
  for (int i = 0; i < f.tab_count; ++i) {
    int n = 0;
    XtVaGetValues(f.tabs[i], XmNpageNumber, &n, nullptr);
    if (n >= page) page = n + 1;
  }
  return page;
}

Widget AddPage(Widget folder, const char* name, XmString label, Widget* tabOut = nullptr) {
  if (!VorIsFolder(folder)) return nullptr;
  int page = NextPage(folder);
  Arg args[] = {{const_cast<char*>(XmNnotebookChildType), XmPAGE}, {const_cast<char*>(XmNpageNumber), page}};
  Widget form = XtCreateManagedWidget(name, xmFormWidgetClass, folder, args, XtNumber(args));
  XmString fromResource = nullptr;
  if (!label) {
    XtResource r = {const_cast<char*>(XmNtabLabelString),
                    const_cast<char*>(XmCTabLabelString),
                    const_cast<char*>(XmRXmString),
                    sizeof(XmString),
                    0,
                    const_cast<char*>(XmRImmediate),
                    nullptr};
    XtGetApplicationResources(form, &fromResource, &r, 1, nullptr, 0);
    label = fromResource ? fromResource : XmStringCreateLocalized(const_cast<char*>(name));
    Widget tab = AddTabNamed(folder, "tab", label, page);
    if (tabOut) *tabOut = tab;
    if (!fromResource) XmStringFree(label);
  } else {
    Widget tab = AddTabNamed(folder, "tab", label, page);
    if (tabOut) *tabOut = tab;
  }
  return form;
}

}  // namespace

Widget VorFolderAddTab(Widget folder, XmString label) {
  if (!VorIsFolder(folder)) return nullptr;
  return AddTabNamed(folder, "tab", label, NextPage(folder));
}

Widget VorFolderAddTabForm(Widget folder, XmString label) {
  if (!label) {
    XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
    Widget form = AddPage(folder, "form", empty);
    XmStringFree(empty);
    return form;
  }
  return AddPage(folder, "form", label);
}

Widget VorFolderAddPage(Widget folder, const char* name) { return AddPage(folder, name, nullptr); }

Widget VorFolderAddNamedTabForm(Widget folder, const char* formName, XmString label, Widget* tab) {
  if (tab) *tab = nullptr;
  XmString empty = label ? nullptr : XmStringCreateLocalized(const_cast<char*>(""));
  Widget form = AddPage(folder, formName ? formName : "form", label ? label : empty, tab);
  if (empty) XmStringFree(empty);
  return form;
}

Widget VorFolderTabManagedWidget(Widget folder, Widget tab) {
  if (!VorIsFolder(folder) || !tab) return nullptr;
  int page = 0;
  XtVaGetValues(tab, XmNpageNumber, &page, nullptr);
  auto* c = reinterpret_cast<CompositeWidget>(folder);
  for (Cardinal i = 0; i < c->composite.num_children; ++i) {
    Widget child = c->composite.children[i];
    unsigned char type = 0;
    int n = 0;
    XtVaGetValues(child, XmNnotebookChildType, &type, XmNpageNumber, &n, nullptr);
    if (type == XmPAGE && n == page) return child;
  }
  return nullptr;
}
