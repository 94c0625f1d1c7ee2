// The label check of the X front end's tests: labels, buttons, menu items
// and window titles that show their widget name or a message the table
// lacks. Header only (the toolkit and Motif are the only needs), so that it
// also runs inside the program under test; test code only.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MenuShell.h>
#include <Xm/Xm.h>

namespace cvtest {

// A text the message table gives for an id it does not hold.
inline bool IsMissingMessageText(const char* text) {
  return text && strstr(text, "XP_GetBuiltinString:") && strstr(text, "not found");
}

// Walks the widget tree from w (children and popup shells): the names of
// the labels, buttons and menu items whose text is their widget name or a
// message the table lacks, and "NAME.title" for a window (not a menu or
// another window the window manager leaves alone) titled with its widget
// name or such a message (once realized); seen counts the labels
// looked at. Motif's own tip shell, which shows the tip of the moment, is
// not ours to label; nor is the hidden application shell. The program's
// own label widgets (toolbar buttons) count when the test links the
// widget set and passes its test.
inline void LabelsShowingTheirNames(Widget w, std::vector<std::string>* named, int* seen,
                                    Boolean (*isOwnLabel)(Widget) = nullptr) {
  if (strcmp(XtName(w), "TipShell") == 0) return;
  Boolean unmanaged = False;
  if (XtIsShell(w)) XtVaGetValues(w, XtNoverrideRedirect, &unmanaged, nullptr);
  // A shell never realized (a frame that only carries a context), or one
  // never mapped when managed (a hidden carrier of selections and
  // properties), is never seen by the window manager, so its title is
  // nobody's to read.
  Boolean mapped = True;
  if (XtIsWMShell(w)) XtVaGetValues(w, XtNmappedWhenManaged, &mapped, nullptr);
  if (XtIsWMShell(w) && !XtIsApplicationShell(w) && !XmIsMenuShell(w) && !unmanaged && mapped && XtIsRealized(w)) {
    char* title = nullptr;
    XtVaGetValues(w, XtNtitle, &title, nullptr);
    if (!title || strcmp(title, XtName(w)) == 0 || IsMissingMessageText(title))
      named->push_back(std::string(XtName(w)) + ".title");
  }
  if (XmIsLabel(w) || XmIsLabelGadget(w) || (isOwnLabel && isOwnLabel(w))) {
    ++*seen;
    unsigned char type = XmSTRING;
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelType, &type, XmNlabelString, &s, nullptr);
    char* text =
        s && type != XmPIXMAP
            ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
            : nullptr;
    if (text && (strcmp(text, XtName(w)) == 0 || IsMissingMessageText(text))) named->push_back(XtName(w));
    XtFree(text);
    XmStringFree(s);
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      LabelsShowingTheirNames(c->composite.children[i], named, seen, isOwnLabel);
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i)
      LabelsShowingTheirNames(w->core.popup_list[i], named, seen, isOwnLabel);
}

}  // namespace cvtest
