// The header area of a composition window: one row per header field, each a
// label and a one-line text field (a plain label for the sender), chained
// top to bottom in a scrolled form. Typing sets the pane's field; leaving a
// field lets the pane rewrite it (address expansion). The composition pane
// decides which rows show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <X11/Intrinsic.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "mail/compose/msgcompose.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"

namespace {

// One header row. The name becomes the text widget's name and, with "Label" appended, the label's;
// the bit identifies the field to the pane and in the mask of fe_ShowHeaderRows.
struct Row {
  const char* name;
  uint32_t bit;
  bool readOnly;
  bool browse;
};
// The order here is the order on screen and the index into headerRows and headerTexts. Browse
// relies on fcc staying at index 5. The bits are not consecutive (256 is skipped), so a bit cannot
// be worked out from the index.
constexpr Row kRows[9] = {
    {"from", 1, true, false},         {"replyTo", 2, false, false},      {"to", 4, false, false},
    {"cc", 8, false, false},          {"bcc", 16, false, false},         {"fcc", 32, false, true},
    {"newsgroups", 64, false, false}, {"followupTo", 128, false, false}, {"attachments", 512, false, false},
};

// Closure shared by the callbacks of one editable row. It holds the context, not the pane, so each
// callback reads the current mailPane and does nothing when there is none.
struct FieldRef {
  ViewContext* context;
  uint32_t bit;
};

// Runs as the text field's destroy callback, the one place where the shared ref is deleted.
void FreeRef(Widget, XtPointer closure, XtPointer) { delete static_cast<FieldRef*>(closure); }

void ValueChanged(Widget w, XtPointer closure, XtPointer) {
  auto* ref = static_cast<FieldRef*>(closure);
  if (!ref->context->mailPane) return;
  char* text = XmTextFieldGetString(w);
  MSG_SetComposeField(static_cast<MSG_Pane*>(ref->context->mailPane), ref->bit, text ? text : "");
  XtFree(text);
}

// Hands the field's text to the pane and, if a new text comes back, puts it in both the widget and
// the pane's field. A null result leaves what the user typed.
void LosingFocus(Widget w, XtPointer closure, XtPointer) {
  auto* ref = static_cast<FieldRef*>(closure);
  void* pane = ref->context->mailPane;
  if (!pane) return;
  char* text = XmTextFieldGetString(w);
  char* rewritten = MSG_RewriteComposeField(pane, ref->bit, text ? text : "");
  XtFree(text);
  if (!rewritten) return;
  XmTextFieldSetString(w, rewritten);
  MSG_SetComposeField(static_cast<MSG_Pane*>(pane), ref->bit, rewritten);
  // The rewritten text is released with free, while the string from Motif above needs XtFree.
  free(rewritten);
}

void Browse(Widget, XtPointer closure, XtPointer) {
  auto* ref = static_cast<FieldRef*>(closure);
  // Index 5 is the fcc row, the only one in kRows with a browse button.
  fe_BrowseFileIntoField(ref->context, ref->context->feData->headerTexts[5], false);
}

// The rows keep the clip window's width, so the text fields reach its edge
// whether or not the vertical bar takes room.
void FollowClip(Widget clip, XtPointer form, XEvent* event, Boolean*) {
  // StructureNotifyMask also delivers map, unmap and similar events; only a configure event can
  // carry a new size.
  if (event->type != ConfigureNotify) return;
  Dimension width = 0;
  XtVaGetValues(clip, XmNwidth, &width, nullptr);
  if (width) XtVaSetValues(static_cast<Widget>(form), XmNwidth, width, nullptr);
}

}  // namespace

// Builds the rows and records them in the context's feData. The returned array is that storage, so
// the caller must not free it. With a missing context, feData or parent the result is null and the
// count 0.
Widget* fe_ComposeHeaderRows(ViewContext* context, Widget parent, int* count) {
  if (count) *count = 0;
  if (!context || !context->feData || !parent) return nullptr;
  FrontEndViewData* fe = context->feData;
  Widget scroller = XtVaCreateManagedWidget("scrollerX", xmScrolledWindowWidgetClass, parent, XmNscrollingPolicy,
                                            XmAUTOMATIC, XmNscrollBarDisplayPolicy, XmAS_NEEDED, nullptr);
  // Left unmanaged until all rows and label widths are set, so the form is laid out once with its
  // final contents.
  Widget form = XtVaCreateWidget("mailto_parent", xmFormWidgetClass, scroller, nullptr);
  Widget labels[9];
  Widget above = nullptr;
  for (int i = 0; i < 9; ++i) {
    const Row& r = kRows[i];
    Widget row = XtVaCreateManagedWidget("mailto_field", xmFormWidgetClass, form, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
    if (above) XtVaSetValues(row, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, nullptr);
    else XtVaSetValues(row, XmNtopAttachment, XmATTACH_FORM, nullptr);
    char name[64];
    snprintf(name, sizeof name, "%sLabel", r.name);
    labels[i] = XtVaCreateManagedWidget(name, xmLabelGadgetClass, row, XmNleftAttachment, XmATTACH_FORM,
                                        XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                        XmNalignment, XmALIGNMENT_END, nullptr);
    Widget button = nullptr;
    if (r.browse)
      button = XtVaCreateManagedWidget("browseButton", xmPushButtonWidgetClass, row, XmNrightAttachment, XmATTACH_FORM,
                                       XmNtopAttachment, XmATTACH_FORM, nullptr);
    Widget text;
    if (r.readOnly) {
      text = XtVaCreateManagedWidget(r.name, xmLabelWidgetClass, row, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    } else {
      text = fe_NewTextField(row, r.name, nullptr, 0);
      XtManageChild(text);
      auto* ref = new FieldRef{context, r.bit};
      XtAddCallback(text, XmNvalueChangedCallback, ValueChanged, ref);
      XtAddCallback(text, XmNlosingFocusCallback, LosingFocus, ref);
      XtAddCallback(text, XmNdestroyCallback, FreeRef, ref);
      // The button borrows the text field's ref and adds no destroy callback of its own, since a
      // second FreeRef would delete it twice.
      if (button) XtAddCallback(button, XmNactivateCallback, Browse, ref);
    }
    XtVaSetValues(text, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, labels[i], XmNtopAttachment, XmATTACH_FORM,
                  XmNbottomAttachment, XmATTACH_FORM, nullptr);
    if (button) XtVaSetValues(text, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, button, nullptr);
    else XtVaSetValues(text, XmNrightAttachment, XmATTACH_FORM, nullptr);
    fe->headerRows[i] = row;
    fe->headerTexts[i] = text;
    above = row;
  }
  Dimension widest = 0;
  // Labels of widths 40, 70 and 55 would all become 70, so the text fields start at one left edge.
  // Turning recomputeSize off keeps a label from shrinking back to its own text.
  for (Widget l : labels) widest = std::max(widest, fe_WidgetWidth(l));
  for (Widget l : labels) XtVaSetValues(l, XmNrecomputeSize, False, XmNwidth, widest, nullptr);
  XtManageChild(form);
  Widget clip = nullptr;
  XtVaGetValues(scroller, XmNclipWindow, &clip, nullptr);
  if (clip) XtAddEventHandler(clip, StructureNotifyMask, False, FollowClip, form);
  if (count) *count = 9;
  return reinterpret_cast<Widget*>(fe->headerRows);
}

// Shows exactly the rows whose bits are in the mask, in every live context that has this pane. A
// mask of 13 (1 + 4 + 8) shows from, to and cc and hides the other six.
void fe_ShowHeaderRows(void* pane, uint32_t mask) {
  if (!pane) return;
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i) {
    if (c->mailPane != pane || !c->feData) continue;
    for (int r = 0; r < 9; ++r) {
      Widget row = c->feData->headerRows[r];
      // A slot is null when the context has feData but its header rows have not been built.
      if (!row) continue;
      if (mask & kRows[r].bit) XtManageChild(row);
      else XtUnmanageChild(row);
    }
  }
}
