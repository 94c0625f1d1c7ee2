// Widget-building helpers: text fields with the program's editing
// translations, strings shortened in the middle to fit, column alignment,
// menus torn down deepest first, the writability test before saving.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "charset/csmbtext.h"
#include "compat/vorgrid.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/viewcontext.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"

// Small helpers for building Xt and Motif widgets, plus a file permission test. Text fields and
// areas get their key bindings from application resources through ApplyTextSetup. The width
// helpers measure widgets so that a column can be lined up beside the widest label, and their
// argument lists must end with a null widget. The remaining functions work alone and share no
// state.
void fe_UnmanageIfPresent(Widget w) {
  if (w) XtUnmanageChild(w);
}

// Works on the shell around a dialog's box when given the box. The widget is realized first
// because window attributes can only be changed once the X window exists.
void fe_DisableBackingStore(Widget w) {
  if (!XtIsTopLevelShell(w)) w = XtParent(w);
  if (!w) return;
  XtRealizeWidget(w);
  // A gadget has no window of its own, so its parent's is used.
  Widget windowed = XtIsWidget(w) ? w : XtParent(w);
  XSetWindowAttributes a;
  a.backing_store = NotUseful;
  a.save_under = False;
  XChangeWindowAttributes(XtDisplay(windowed), XtWindow(windowed), CWBackingStore | CWSaveUnder, &a);
}

namespace {

// Overrides a text widget's translations from two application resources read at the top of the
// widget tree. The general table is applied first and the one named by extra second, so the second
// wins where both bind the same key. Children of a grid widget keep their translations.
void ApplyTextSetup(Widget text, const char* extra) {
  if (VorIsGridWidget(XtParent(text))) return;
  String tables[2] = {nullptr, nullptr};
  XtResource r[] = {{const_cast<char*>("editingTranslations"), const_cast<char*>("EditingTranslations"),
                     const_cast<char*>(XtRString), sizeof(String), 0, const_cast<char*>(XtRImmediate), nullptr},
                    {const_cast<char*>(extra), const_cast<char*>(extra), const_cast<char*>(XtRString), sizeof(String),
                     sizeof(String), const_cast<char*>(XtRImmediate), nullptr}};
  Widget top = text;
  while (XtParent(top)) top = XtParent(top);
  XtGetApplicationResources(top, tables, r, 2, nullptr, 0);
  for (String t : tables)
    if (t && *t) XtOverrideTranslations(text, XtParseTranslationTable(t));
}

}  // namespace

Widget fe_NewTextField(Widget parent, const char* name, ArgList args, Cardinal count) {
  Widget w = XmCreateTextField(parent, const_cast<char*>(name), args, count);
  ApplyTextSetup(w, "singleLineEditingTranslations");
  return w;
}

Widget fe_NewTextArea(Widget parent, const char* name, ArgList args, Cardinal count) {
  Widget w = XmCreateText(parent, const_cast<char*>(name), args, count);
  ApplyTextSetup(w, "multiLineEditingTranslations");
  return w;
}

void fe_SelectAllText(Widget text) {
  // Motif claims the selection with this time; the last event's time lets the server order it
  // against other claims.
  Time t = XtLastTimestampProcessed(XtDisplay(text));
  if (XmIsTextField(text)) XmTextFieldSetSelection(text, 0, XmTextFieldGetLastPosition(text), t);
  else XmTextSetSelection(text, 0, XmTextGetLastPosition(text), t);
}

// Tries ever longer shortened forms and keeps the last one narrower than maximum. The caller frees
// the result. When not even the first candidate fits, the whole text comes back, although it is
// too wide.
XmString fe_XmStringToFit(const char* text, XmStringCharSet tag, XmFontList fontList, Dimension maximum) {
  XmString whole = XmStringCreate(const_cast<char*>(text ? text : ""), tag);
  if (!fontList || XmStringWidth(fontList, whole) < maximum) return whole;
  int charset = FE_DocCharsetOf(nullptr) & ~0x800;
  int length = static_cast<int>(strlen(text));
  std::string buffer(length + 1, '\0');
  XmString result = nullptr;
  // Below 3 bytes there is no room for "..." (and the charset truncation does
  // not end); every shorter size would show the dots alone anyway.
  for (int size = 3; size <= length; ++size) {
    I18N_MidTruncate(charset, text, buffer.data(), size);
    XmString candidate = XmStringCreate(buffer.data(), tag);
    if (!candidate) break;
    if (XmStringWidth(fontList, candidate) >= maximum) {
      XmStringFree(candidate);
      break;
    }
    if (result) XmStringFree(result);
    result = candidate;
  }
  if (!result) return whole;
  XmStringFree(whole);
  return result;
}

Dimension fe_WidgetWidth(Widget w) {
  Dimension width = 0;
  XtVaGetValues(w, XtNwidth, &width, nullptr);
  return width;
}

Dimension fe_MaxWidth(Widget first, ...) {
  Dimension most = fe_WidgetWidth(first);
  va_list ap;
  va_start(ap, first);
  while (Widget w = va_arg(ap, Widget))
    if (fe_WidgetWidth(w) > most) most = fe_WidgetWidth(w);
  va_end(ap);
  return most;
}

// Puts w 10 pixels right of the widest widget in the null-terminated list: widths 80 and 120 give
// a left offset of 130.
void fe_AttachRightOfWidest(Widget w, ...) {
  Dimension most = 0;
  va_list ap;
  va_start(ap, w);
  while (Widget other = va_arg(ap, Widget))
    if (fe_WidgetWidth(other) > most) most = fe_WidgetWidth(other);
  va_end(ap);
  XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, most + 10, nullptr);
}

void fe_ForceRelayout(Widget w) {
  Dimension width = w->core.width, height = w->core.height;
  // XtResizeWidget does nothing when the size is unchanged. The stored height is made wrong by one
  // so that the real size counts as a change and the widget's resize method runs.
  w->core.height = height + 1;
  XtResizeWidget(w, width, height, w->core.border_width);
}

Widget fe_NewOptionMenu(Widget parent, const char* name, ArgList args, Cardinal count) {
  Widget menu = XmCreateOptionMenu(parent, const_cast<char*>(name), args, count);
  Widget pulldown = nullptr;
  XtVaGetValues(menu, XmNsubMenuId, &pulldown, nullptr);
  if (pulldown) XtVaSetValues(pulldown, XmNtraversalOn, False, nullptr);
  return menu;
}

// Goes through the items from last to first and empties each submenu by recursion before its
// cascade button is destroyed.
void fe_DestroyMenuItems(WidgetList items, Cardinal count) {
  for (Cardinal i = count; i-- > 0;) {
    Widget item = items[i];
    Widget sub = nullptr;
    if (XtIsSubclass(item, xmCascadeButtonWidgetClass) || XmIsCascadeButtonGadget(item))
      XtVaGetValues(item, XmNsubMenuId, &sub, nullptr);
    if (sub) {
      Cardinal n = 0;
      WidgetList children = nullptr;
      XtVaGetValues(sub, XmNnumChildren, &n, XmNchildren, &children, nullptr);
      // The list changes as children go; destroy from a copy.
      WidgetList copy = reinterpret_cast<WidgetList>(XtMalloc(sizeof(Widget) * (n ? n : 1)));
      memcpy(copy, children, sizeof(Widget) * n);
      fe_DestroyMenuItems(copy, n);
      XtFree(reinterpret_cast<char*>(copy));
    }
    XtDestroyWidget(item);
  }
}

namespace {
// Only the first class that matches counts, as in Unix permission checks: an owner with mode 0464
// is refused for lack of the owner's write bit, though the group has it.
bool ReadWritable(const struct stat& st) {
  if (st.st_uid == getuid()) return (st.st_mode & S_IRUSR) && (st.st_mode & S_IWUSR);
  if (st.st_gid == getgid()) return (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
  return (st.st_mode & S_IROTH) && (st.st_mode & S_IWOTH);
}
}  // namespace

// The directory must be readable and writable even if the file exists: "a/b" tests "a", "/b" tests
// "/", and "b" tests ".". A path that cannot be examined passes unless mustExist is set.
bool fe_CheckWritable(const char* path, bool rejectDirectory, bool mustExist) {
  if (!path) return false;
  std::string directory;
  const char* slash = strrchr(path, '/');
  if (!slash) directory = ".";
  else if (slash == path) directory = "/";
  else directory.assign(path, slash - path);
  struct stat st;
  if (stat(directory.c_str(), &st) != 0 || !ReadWritable(st)) return false;
  if (stat(path, &st) != 0) return !mustExist;
  if (rejectDirectory && S_ISDIR(st.st_mode)) return false;
  return ReadWritable(st);
}
