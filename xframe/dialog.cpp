// Dialog bases and the minibuffer. A dialog deletes itself when its shell
// dies; a view dialog destroys that shell after OK or Cancel (unless told
// not to), which takes the dialog and its view with it.
#include "xframe/dialog.h"

#include <cstdlib>
#include <unordered_set>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/xp_context.h"
#include "xdialogs/dialogs.h"
#include "xframe/frame.h"
#include "xview/xvtext.h"

namespace {

// Null and a widget already in destruction both count as dead. The flag is read from the widget's
// core record, so the pointer must still refer to allocated memory.
bool Live(Widget w) { return w && !w->core.being_destroyed; }

Widget ShellAncestor(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// Fills at most eight entries of args and returns how many it used; the caller's array needs room
// for those plus its own. The increments stand outside XtSetArg because that macro evaluates its
// first argument twice.
Cardinal ShellArgs(Widget shell, Arg* args, bool modal) {
  Visual* visual = nullptr;
  Cardinal depth = 0;
  Colormap colormap = None;
  XtVaGetValues(shell, XmNvisual, &visual, XmNdepth, &depth, XmNcolormap, &colormap, nullptr);
  Cardinal n = 0;
  // A shell can report no visual of its own; the screen's default then takes its place, so that
  // the dialog is not given a null one.
  if (!visual) visual = DefaultVisualOfScreen(XtScreen(shell));
  XtSetArg(args[n], XmNvisual, visual), ++n;
  XtSetArg(args[n], XmNdepth, depth), ++n;
  XtSetArg(args[n], XmNcolormap, colormap), ++n;
  XtSetArg(args[n], XmNallowShellResize, True), ++n;
  XtSetArg(args[n], XmNtransientFor, shell), ++n;
  if (modal) XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL), ++n;
  // Closing the window from the window manager destroys the shell, so it ends the dialog object in
  // the same way as a button does.
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY), ++n;
  // Motif would otherwise take the dialog down at a button press by itself. Here destroyShell
  // decides that, after the command has run.
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  return n;
}

// Unmanaged first: a dialog run modally from a callback is shown before
// the toolkit ends the destruction, which waits for the outermost dispatch.
void Destroy(Widget w) {
  // Null is accepted, so the child lookups below can be passed in directly.
  if (!Live(w)) return;
  XtUnmanageChild(w);
  XtDestroyWidget(w);
}

// Dialogs not yet deleted: ok() or cancel() may close and delete their
// own dialog, at once when no dispatch defers the destruction.
std::unordered_set<const VOR_ViewDialog*>& LiveDialogs() {
  static std::unordered_set<const VOR_ViewDialog*> live;
  return live;
}

}  // namespace

// ---- VOR_Dialog --------------------------------------------------------------------

VOR_Dialog::VOR_Dialog(Widget parent, const char* name, bool ok, bool cancel, bool help, bool apply, bool separator,
                       bool modal, Widget existing)
    : VOR_Component(static_cast<VOR_Component*>(nullptr)), parentShell_(ShellAncestor(parent)) {
  // A call from a constructor reaches this class's createPromptDialog, not a subclass's override;
  // a subclass that wants another widget passes it as existing. In that case ok_, cancel_ and
  // apply_ stay null.
  dialog_ = existing ? existing : createPromptDialog(parentShell_, name, ok, cancel, help, apply, separator, modal);
  // The component's main widget is the dialog shell, not the box inside it, so destroying the main
  // widget takes the whole window.
  setMainWidget(XtParent(dialog_));
  deleteOnWidgetDestroy();
}

Widget VOR_Dialog::createPromptDialog(Widget parentShell, const char* name, bool ok, bool cancel, bool, bool apply,
                                      bool separator, bool modal) {
  // ShellArgs uses up to eight entries and two follow here, so ten of the twelve are taken at
  // most.
  Arg args[12];
  Cardinal n = ShellArgs(parentShell, args, modal);
  XtSetArg(args[n], XmNdialogType, XmDIALOG_PROMPT), ++n;
  XtSetArg(args[n], XmNnoResize, True), ++n;
  Widget dialog = XmCreatePromptDialog(parentShell, const_cast<char*>(name), args, n);
  if (!separator) Destroy(XmSelectionBoxGetChild(dialog, XmDIALOG_SEPARATOR));
  // The box reads its text field at every button press: it stays, hidden.
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT));
  Destroy(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  Widget okButton = XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON);
  Widget cancelButton = XmSelectionBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON);
  // ok_ and cancel_ are set just for buttons that survive; the accessors return null for a button
  // that was not asked for.
  if (ok) ok_ = okButton;
  else Destroy(okButton);
  if (cancel) cancel_ = cancelButton;
  else Destroy(cancelButton);
  Destroy(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  if (apply) {
    // In a prompt box Motif leaves the Apply button unmanaged, so it has to be managed here to
    // show.
    apply_ = XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
    XtManageChild(apply_);
  }
  return dialog;
}

// The shell is realized by hand the first time because the backing store setting needs its window,
// and has to be in place before managing the box pops the shell up.
void VOR_Dialog::manage() {
  Widget shell = XtParent(dialog_);
  if (!XtIsRealized(shell)) {
    XtRealizeWidget(shell);
    fe_DisableBackingStore(shell);
  }
  XtManageChild(dialog_);
}

// Hides the dialog but keeps its widgets, so manage() can show it again.
void VOR_Dialog::unmanage() { XtUnmanageChild(dialog_); }

// A null title leaves the present one in place.
void VOR_Dialog::setShellTitle(const char* title) {
  if (!title || !dialog_) return;
  Widget shell = ShellAncestor(dialog_);
  XtVaSetValues(shell ? shell : XtParent(dialog_), XmNtitle, title, nullptr);
}

// ---- VOR_ViewDialog ----------------------------------------------------------------

VOR_ViewDialog::VOR_ViewDialog(VOR_View* view, Widget parent, const char* name, ViewContext* context, bool ok,
                               bool cancel, bool help, bool apply, bool separator, bool modal, Widget existing)
    : VOR_Dialog(parent, name, ok, cancel, help, apply, separator, modal, existing), view_(view), context_(context) {
  // The view may be null here and come later through attachView.
  if (view_) view_->manage();
  addButtonCallbacks(dialog_, ok, cancel, help, apply);
  LiveDialogs().insert(this);
}

// The entry leaves the set first, so a button callback that is still running finds its dialog
// gone. The view belongs to the dialog and dies with it.
VOR_ViewDialog::~VOR_ViewDialog() {
  LiveDialogs().erase(this);
  delete view_;
  view_ = nullptr;
}

// The owner is the prompt box itself or, for a dialog with its own button area, that message box.
// A message box has no apply callback, so apply must be false for it.
void VOR_ViewDialog::addButtonCallbacks(Widget owner, bool ok, bool cancel, bool help, bool apply) {
  if (cancel) XtAddCallback(owner, XmNcancelCallback, CancelCallback, this);
  if (ok) XtAddCallback(owner, XmNokCallback, OkCallback, this);
  if (help) XtAddCallback(owner, XmNhelpCallback, HelpCallback, this);
  if (apply) XtAddCallback(owner, XmNapplyCallback, ApplyCallback, this);
}

// These four colours come from the context's front-end data; without a context or that data the
// answer is pixel 0.
Pixel VOR_ViewDialog::foregroundPixel() {
  return context_ && context_->feData ? context_->feData->defaultForeground : 0;
}
Pixel VOR_ViewDialog::backgroundPixel() {
  return context_ && context_->feData ? context_->feData->defaultBackground : 0;
}
Pixel VOR_ViewDialog::topShadowPixel() { return context_ && context_->feData ? context_->feData->topShadowPixel : 0; }
Pixel VOR_ViewDialog::bottomShadowPixel() {
  return context_ && context_->feData ? context_->feData->bottomShadowPixel : 0;
}

// The dialog takes ownership: its destructor deletes the view.
void VOR_ViewDialog::attachView(VOR_View* view) {
  view_ = view;
  if (view_) view_->manage();
}

// An unknown command, or no view at all, rings the bell; a known but disabled command does
// nothing. Both return normally, so after OK or Cancel the callback still goes on to destroyShell.
void VOR_ViewDialog::runViewCommand(const char* name) {
  const char* command = VOR_CommandNameIntern(name);
  if (!view_ || !view_->knowsCommand(command, nullptr, nullptr)) {
    XBell(XtDisplay(dialog_), 100);
    return;
  }
  if (view_->commandEnabled(command, nullptr, nullptr)) view_->runCommand(command, nullptr, nullptr);
}

void VOR_ViewDialog::cancel() { runViewCommand("dialogCancel"); }
void VOR_ViewDialog::help() { runViewCommand("dialogHelp"); }
void VOR_ViewDialog::apply() { runViewCommand("dialogApply"); }
void VOR_ViewDialog::ok() { runViewCommand("dialogOk"); }

void VOR_ViewDialog::destroyShell() {
  // The command may already have begun destroying the shell, hence the check for life.
  if (destroyAfter_ && Live(mainWidget())) XtDestroyWidget(mainWidget());
}

void VOR_ViewDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ViewDialog*>(closure);
  self->ok();
  // The dialog may have been deleted inside ok(). The set is searched by pointer value alone, so
  // no member of self is read before it is known to exist.
  if (LiveDialogs().count(self)) self->destroyShell();
}
void VOR_ViewDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ViewDialog*>(closure);
  self->cancel();
  if (LiveDialogs().count(self)) self->destroyShell();
}
// Help and Apply leave the dialog open and touch nothing of it after the command, so they need no
// lookup in the set.
void VOR_ViewDialog::HelpCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ViewDialog*>(closure)->help();
}
void VOR_ViewDialog::ApplyCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ViewDialog*>(closure)->apply();
}

// ---- VOR_ViewDashBDlg --------------------------------------------------------------

namespace {
// A free function, since it runs while the base class's arguments are being built, before there is
// an object to call a method on.
Widget MakeFormDialog(Widget parent, const char* name, bool modal) {
  Widget shell = ShellAncestor(parent);
  Arg args[12];
  Cardinal n = ShellArgs(shell, args, modal);
  return XmCreateFormDialog(shell, const_cast<char*>(name), args, n);
}
}  // namespace

// The base gets false for every button, so it puts no callbacks on the form; the message box made
// below carries them and calls the same handlers.
VOR_ViewDashBDlg::VOR_ViewDashBDlg(Widget parent, const char* name, ViewContext* context, bool ok, bool cancel,
                                   bool help, bool, bool modal)
    : VOR_ViewDialog(nullptr, parent, name, context, false, false, false, false, false, modal,
                     MakeFormDialog(parent, name, modal)) {
  // The status area (dashboard) joins the form when its component exists.
  buttonArea_ = XmCreateMessageBox(dialog_, const_cast<char*>("messagebox"), nullptr, 0);
  // The message box serves purely as a row of buttons, so its label, symbol and separator go.
  Destroy(XmMessageBoxGetChild(buttonArea_, XmDIALOG_SEPARATOR));
  Destroy(XmMessageBoxGetChild(buttonArea_, XmDIALOG_MESSAGE_LABEL));
  Destroy(XmMessageBoxGetChild(buttonArea_, XmDIALOG_SYMBOL_LABEL));
  if (ok) areaOk_ = XmMessageBoxGetChild(buttonArea_, XmDIALOG_OK_BUTTON);
  else Destroy(XmMessageBoxGetChild(buttonArea_, XmDIALOG_OK_BUTTON));
  if (!cancel) Destroy(XmMessageBoxGetChild(buttonArea_, XmDIALOG_CANCEL_BUTTON));
  if (!help) Destroy(XmMessageBoxGetChild(buttonArea_, XmDIALOG_HELP_BUTTON));
  addButtonCallbacks(buttonArea_, ok, cancel, help, false);
  // With no top attachment the button row keeps its own height at the bottom of the form.
  XtVaSetValues(buttonArea_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNmarginWidth, 0,
                XmNmarginHeight, 0, XmNbottomAttachment, XmATTACH_FORM, nullptr);
}

// The view area is tied to the form on three sides and to the button row below, so it takes all
// height that the row leaves when the dialog is resized. Subclasses set viewArea_ before calling
// this.
void VOR_ViewDashBDlg::showViewArea() {
  if (viewArea_)
    XtVaSetValues(viewArea_, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 3, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 3, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 3, XmNbottomAttachment,
                  XmATTACH_WIDGET, XmNbottomWidget, buttonArea_, nullptr);
  XtManageChild(buttonArea_);
  if (dashboard_) dashboard_->manage();
}

// ---- VOR_XmLTabView -----------------------------------------------------------------

VOR_XmLTabView::VOR_XmLTabView(VOR_Component* topComponent, VOR_View* tabbedView, int labelId, ViewContext* context)
    : VOR_View(topComponent, tabbedView, context) {
  if (tabbedView) tabbedView->addSubview(this);  // the pages live as long as the tabbed view
  Widget folder = tabbedView ? tabbedView->mainWidget() : nullptr;
  // Without a folder the page has neither main widget nor tab, and manage() and unmanage() do
  // nothing.
  if (!folder) return;
  XmString label = XmStringCreateLocalized(const_cast<char*>(FE_MessageText(labelId)));
  Widget page = VorFolderAddTabForm(folder, label);
  XmStringFree(label);
  setMainWidget(page);
  WidgetList tabs = nullptr;
  int count = 0;
  XtVaGetValues(folder, XmNtabWidgetList, &tabs, XmNtabCount, &count, nullptr);
  // The page just added is taken to be the last: with three tabs its button is tabs[2]. The list
  // must therefore be read before another page joins.
  if (tabs && count > 0) tab_ = tabs[count - 1];
}

void VOR_XmLTabView::manage() {
  if (tab_) XtManageChild(tab_);
  if (main_) XtManageChild(main_);
}

void VOR_XmLTabView::unmanage() {
  if (main_) XtUnmanageChild(main_);
  if (tab_) XtUnmanageChild(tab_);
}

// ---- VOR_Minibuffer -----------------------------------------------------------------

VOR_Minibuffer::VOR_Minibuffer(VOR_Frame* frame, Widget parent)
    : VOR_Component(XmCreateTextField(parent, const_cast<char*>("minibuffertext"), nullptr, 0), frame), frame_(frame) {
  XtAddCallback(main_, XmNactivateCallback, Activated, this);
}

// Runs the typed text as a command of the frame when Return is pressed in the field.
void VOR_Minibuffer::Activated(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Minibuffer*>(closure);
  char* text = fe_GetWidgetText(w);
  if (!text) return;
  ViewContext* context = self->frame_->getContext();
  char* converted = fe_TextFromLocale(FE_DocCharsetOf(context), text);
  // The command pointer is used after both buffers are freed, so it must be the interned name and
  // never the converted text.
  const char* command = VOR_CommandNameIntern(converted);
  // The conversion may hand back its input; then there is one buffer, and XtFree below releases
  // it.
  if (converted != text) free(converted);
  XtFree(text);
  self->frame_->runCommand(command, nullptr, nullptr);
}

// The command goes to the frame of the outermost context, so a call from an inner one opens the
// field of the whole window. Without a frame nothing happens.
void openMinibufferForContext(ViewContext* context) {
  if (VOR_Frame* frame = VOR_FrameForContext(XP_TopContext(context)))
    frame->runCommand(VOR_CommandNameIntern("openMiniBuffer"), nullptr, nullptr);
}
