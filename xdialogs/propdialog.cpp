// The property dialog shell: a Motif prompt box made into a plain dialog
// whose work area the caller fills.
#include "xdialogs/propdialog.h"

#include <X11/Shell.h>
#include <Xm/SelectioB.h>
#include <Xm/Xm.h>

// Reads the visual, colormap and depth of the context's shell and builds a Motif prompt dialog
// from them, then strips the box by unmanaging the children that are not wanted. It returns the
// selection box, not the dialog shell around it, and leaves it unmanaged, so the dialog appears
// once the caller has filled and managed it. A context without a shell gives null.
Widget fe_CreatePropertyDialog(ViewContext* context, const char* name, bool showOk, bool showCancel, bool showSeparator,
                               bool showApply, bool modal) {
  Widget window = context && context->feData ? context->feData->shell : nullptr;
  if (!window) return nullptr;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  XtVaGetValues(window, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[10];
  Cardinal n = 0;
  // Visual, colormap and depth go in together: an X window whose colormap or depth does not fit
  // its visual fails with BadMatch. The array holds ten arguments and nine are set.
  XtSetArg(args[n], XtNvisual, visual), ++n;
  XtSetArg(args[n], XtNcolormap, colormap), ++n;
  XtSetArg(args[n], XtNdepth, depth), ++n;
  XtSetArg(args[n], XtNallowShellResize, True), ++n;
  XtSetArg(args[n], XtNtransientFor, window), ++n;
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY), ++n;
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  XtSetArg(args[n], XmNnoResize, True), ++n;
  XtSetArg(args[n], XmNdialogStyle, modal ? XmDIALOG_PRIMARY_APPLICATION_MODAL : XmDIALOG_MODELESS), ++n;
  Widget dialog = XmCreatePromptDialog(window, const_cast<char*>(name), args, n);
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  if (!showOk) XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  if (!showCancel) XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  if (!showSeparator) XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SEPARATOR));
  Widget apply = XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
  if (showApply) XtManageChild(apply);
  else XtUnmanageChild(apply);
  return dialog;
}
