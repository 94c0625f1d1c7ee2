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

void PageChanged(Widget w, XtPointer, XtPointer call) {
  auto* nb = static_cast<XmNotebookCallbackStruct*>(call);
  if (nb->reason != XmCR_MAJOR_TAB || !F(w).activate_callback) return;
  VorFolderCallbackStruct data = {XmCR_ACTIVATE, nb->event, nb->page_number - 1, True};
  XtCallCallbackList(w, F(w).activate_callback, &data);
}

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VorFolderPart& f = F(w);
  f.tabs = nullptr;
  f.tab_count = 0;
  f.tab_alloc = 0;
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
  Widget tab = XtCreateManagedWidget(name, xmPushButtonWidgetClass, folder, args, XtNumber(args));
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

Widget AddPage(Widget folder, const char* name, XmString label) {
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
    AddTabNamed(folder, "tab", label, page);
    if (!fromResource) XmStringFree(label);
  } else {
    AddTabNamed(folder, "tab", label, page);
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
