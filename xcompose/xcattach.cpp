// The composition window's attachment tab (see xcattach.h). The records
// are the view's: it owns each URL and hands the whole list to the pane
// whenever the user changed it; what it loaded from the pane is not
// written back until then.
#include "xcompose/xcattach.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "mail/compose/msgcompose.h"
#include "mail/panes/msgurlkind.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/festartup.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/filesel.h"
#include "xdialogs/xdcalls.h"
#include "xframe/command.h"
#include "xframe/desktop.h"
#include "xframe/dragsites.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xview/xvtext.h"

namespace {

// Keeps an array of attachment records, the icons that show them and the composition pane's list
// in step. Files and addresses come in from the two dialogs, from drops and from the pane itself,
// and all of them pass through addAttachments, which checks, stores and shows them. A change made
// by the user then goes back to the pane through syncPane, while a load from the pane does not.
// Records and icons share one index, so both must be added and removed in the same order.
// createWidgets has to run before anything is added, because adding needs the panel.
bool Begins(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// Climbs from the widget itself, so a shell passed in is returned as it is; a null widget, or a
// chain with no shell in it, gives null.
Widget ShellOf(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// The shell's visual, colormap and depth, so that a dialog made on another
// depth than the root's still opens.
Cardinal ShellLook(Widget w, Arg* args) {
  Widget shell = ShellOf(w);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // The three variables start at zero and stay so without a shell, and the tests below then leave
  // the matching resource out. At most three entries of args are filled, so a caller's array needs
  // three places more than it adds itself.
  if (shell) XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  Cardinal n = 0;
  if (visual) XtSetArg(args[n], XmNvisual, visual), ++n;
  if (colormap) XtSetArg(args[n], XmNcolormap, colormap), ++n;
  if (depth) XtSetArg(args[n], XmNdepth, depth), ++n;
  return n;
}

// What a browser window would show: not the program's own internal and
// address-book pages, and mail and news only by part.
bool OpensInBrowser(const char* url) {
  static const char* const kNot[] = {"about:",
                                     "addbook:",
                                     "addbook-ldap",
                                     "mailto:",
                                     "view-source:",
                                     "internal-callback-handler:",
                                     "internal-panel-handler",
                                     "internal-dialog-handler"};
  for (const char* p : kNot)
    if (Begins(url, p)) return false;
  // A whole message or folder does not pass here, but an address that names a part does:
  // "mailbox:/x?id=1&part=2" passes by its "&part=", while "mailbox:/x?id=1" does not. canAttach
  // tests for messages and news articles separately, before it asks this.
  if (Begins(url, "news:") || Begins(url, "snews:") || Begins(url, "mailbox:") || Begins(url, "IMAP:"))
    return strstr(url, "?part=") || strstr(url, "&part=");
  return MSG_UrlWantsBrowserWindow(url);
}

// A null widget drops the message without a sound, which lets canAttach be used as a plain test.
void ShowAt(Widget widget, const char* text) {
  if (widget) fe_ShowErrorDialog(widget, text);
}

using M = VOR_MenuItemSpec;
// clang-format off
M g_popupSpec[] = {
    {"attachFile", M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"attachWebPage", M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"deleteAttachment", M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"attachAddressBookCard", M::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}};
// clang-format on

}  // namespace

// ---- the helpers ---------------------------------------------------------------------

char* attachmentDisplayName(const char* url) {
  // Every return hands out a string from strdup, which the caller frees with free(); it can be
  // null when memory runs out.
  if (!url || !*url) return strdup("(null)");
  for (const char* scheme : {"news:", "snews:", "mailbox:"})
    if (Begins(url, scheme)) return strdup(scheme);
  std::string copy = url;
  if (!copy.empty() && (copy.back() == '/' || copy.back() == '\\')) copy.pop_back();
  size_t colon = copy.find(':');
  std::string name = colon == std::string::npos ? copy : copy.substr(colon + 1);
  if (size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (size_t back = name.rfind('\\'); back != std::string::npos) name = name.substr(back + 1);
  // A bare name (a reopened draft's attachment) is the file's own name: no
  // query, fragment or escapes to take off.
  if (colon == std::string::npos && url[0] != '/') return strdup(name.c_str());
  // In a file address or a local path "?" and "#" may belong to the file's name, so they are cut
  // from other addresses alone. The cut comes before the decoding, so that an escaped %3F or %23
  // stays in the name.
  if (!Begins(url, "file:") && url[0] != '/') name = name.substr(0, name.find_first_of("?#"));
  char* out = strdup(name.c_str());
  if (out) NET_DecodePercentInPlace(out);
  return out;
}

bool isWebJumpsite(const char* text) {
  if (!text) return false;
  // The prefix is skipped without regard to case, and what is left must be an absolute path; any
  // other address is answered with false before a file is opened.
  if (Begins(text, "file:")) text += 5;
  if (*text != '/') return false;
  // Only a regular file is read: a FIFO would hold the window.
  int fd = open(text, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The type is checked on the open descriptor rather than by name, so the file tested is the file
  // read. After fdopen succeeds the stream owns the descriptor and fclose closes both; when it was
  // not reached or failed, the descriptor is closed by hand.
  FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
  if (!file) {
    close(fd);
    return false;
  }
  char line[4001];
  // Reads one line, of at most 4000 characters, and compares its first 15 with the header. An
  // empty file fails in fgets and counts as no jump file.
  bool jump = fgets(line, sizeof line, file) && strncmp(line, kWebJumpHeader, 15) == 0;
  fclose(file);
  return jump;
}

// Splits the input in two: an address with a known scheme is judged by its kind, and anything else
// is taken as a local file and looked up on disk. "file:" is taken off first, so such an address
// goes the second way.
bool canAttach(Widget widget, const char* text) {
  if (!text) return false;
  const char* rest = text;
  if (Begins(rest, "file:")) {
    rest += 5;
    if (!*rest) return false;
  }
  char message[4400];
  if (NET_SchemeKind(rest) > 0) {
    // Must stand before the next test, whose shorter prefix would accept this address as well.
    if (Begins(rest, "addbook:add?vcard=")) return false;
    if (Begins(rest, "addbook:")) return true;
    if (MSG_UrlIsMessage(rest) || MSG_UrlIsNewsArticle(rest) || OpensInBrowser(rest)) return true;
    // The precision holds the address to 4000 bytes, so that the fixed text and the closing zero
    // fit in the buffer whatever was typed or dropped.
    snprintf(message, sizeof message, "This document cannot be attached to a message:\n%.4000s", rest);
    ShowAt(widget, message);
    return false;
  }
  // A "file:" address names its file with escapes, as the file loader
  // reads it.
  std::string path = rest;
  // rest differs from text just when "file:" was skipped. A plain path is left alone, since a "%"
  // in it is part of the file's name.
  if (rest != text) NET_DecodePercentInPlace(path.data());
  // Decoding shortens the text but not the string's length: "/tmp/a%20b" has 10 characters and
  // "/tmp/a b" has 8. The resize drops the bytes left behind the new end.
  path.resize(strlen(path.c_str()));
  struct stat st {};
  const char* problem = nullptr;
  // The first test that fails names the problem. Directories come before the test for regular
  // files, which would otherwise catch them with a less exact message, and stat follows links, so
  // a link is judged by its target.
  if (stat(path.c_str(), &st) != 0) problem = "doesn't exist";
  else if (S_ISDIR(st.st_mode)) problem = "is a directory";
  // A device or pipe never ends (or never opens): its copy would fill the
  // disk or hold the window.
  else if (!S_ISREG(st.st_mode)) problem = "is not a regular file";
  else if (access(path.c_str(), R_OK) != 0) problem = "not readable";
  if (!problem) return true;
  snprintf(message, sizeof message, "Invalid File attachment.\n%.4000s: %s.\n", rest, problem);
  ShowAt(widget, message);
  return false;
}

// ---- the drop site -------------------------------------------------------------------

VOR_ComposeAttachDrop::VOR_ComposeAttachDrop(Widget widget, VOR_ComposeAttachFolderView* view)
    : VOR_DropCorvanis(widget), view_(view) {}

// Offers copy alone, so a drop leaves the source's data where it is.
void VOR_ComposeAttachDrop::operations() { operations_ = VOR_DragCopy; }

void VOR_ComposeAttachDrop::targets() {
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  addDesktopImportTargets();
}

// Turns the dropped data into addresses and adds them in one call, so the panel is laid out and
// the pane updated once for the whole drop. The pointers in list point into items, which must stay
// unchanged until addAttachments returns. Returns true when at least one item was added, even if
// others were refused.
bool VOR_ComposeAttachDrop::processTargets(Atom* types, char** values, int count) {
  std::vector<std::string> items = VOR_DroppedAddresses(types, values, count);
  if (items.empty() || !view_) return false;
  std::vector<const char*> list;
  for (const std::string& s : items) list.push_back(s.c_str());
  bool added = view_->addAttachments(list.data(), static_cast<int>(list.size()), false, false);
  if (added) view_->scrollToAttachment(view_->attachmentCount() - 1);
  return added;
}

// ---- the panel -----------------------------------------------------------------------

VOR_ComposeAttachPanel::VOR_ComposeAttachPanel(ViewContext* context, VOR_Component* top,
                                               VOR_ComposeAttachFolderView* view)
    : VOR_AttachPanel(context, top), view_(view) {
  // One click selects; there is nothing to open.
  doubleClickActivates_ = false;
}

// The panel owns its drop site; deleting a null one, when no clip window was made, does nothing.
VOR_ComposeAttachPanel::~VOR_ComposeAttachPanel() { delete drop_; }

void VOR_ComposeAttachPanel::createWidgets(Widget parent) {
  // The base class goes first: the clip window that the drop site is put on is looked for after it
  // has built its widgets.
  VOR_AttachPanel::createWidgets(parent);
  if (clip_) {
    drop_ = new VOR_ComposeAttachDrop(clip_, view_);
    drop_->operations();
    drop_->targets();
  }
}

// Drops are taken while the panel is managed: manage enables the site and unmanage disables it
// again.
void VOR_ComposeAttachPanel::manage() {
  VOR_AttachPanel::manage();
  if (drop_) drop_->enable();
}

void VOR_ComposeAttachPanel::unmanage() {
  VOR_AttachPanel::unmanage();
  if (drop_) drop_->disable();
}

// Hands the change on to the view, which tells the rest of the window.
void VOR_ComposeAttachPanel::selectionChanged() {
  if (view_) view_->selectionChanged();
}

// ---- the location dialog -------------------------------------------------------------

VOR_ComposeAttachLocationDialog::VOR_ComposeAttachLocationDialog(Widget parent, VOR_ComposeAttachFolderView* view)
    : VOR_Component(view), view_(view) {
  Arg args[8];
  Cardinal n = ShellLook(parent, args);
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_MODELESS), ++n;
  // Without this Motif would take the dialog down on any button. accept() hides it after a
  // successful add, so a refused address stays in the field to be corrected.
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  // Closing from the window manager hides the dialog instead of destroying it, since the view
  // keeps the object and shows it again on the next command.
  XtSetArg(args[n], XmNdeleteResponse, XmUNMAP), ++n;
  box_ = XmCreateMessageDialog(ShellOf(parent), const_cast<char*>("location"), args, n);
  for (unsigned char child : {XmDIALOG_MESSAGE_LABEL, XmDIALOG_SYMBOL_LABEL, XmDIALOG_HELP_BUTTON})
    if (Widget w = XmMessageBoxGetChild(box_, child)) XtUnmanageChild(w);
  Widget clear = XtVaCreateManagedWidget("clear", xmPushButtonGadgetClass, box_, nullptr);
  XtAddCallback(clear, XmNactivateCallback, Clear, this);
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, box_, nullptr);
  Widget label = XtVaCreateManagedWidget("label", xmLabelGadgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                         XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  Widget locationLabel = XtVaCreateManagedWidget("locationLabel", xmLabelGadgetClass, form, XmNtopAttachment,
                                                 XmATTACH_WIDGET, XmNtopWidget, label, XmNleftAttachment, XmATTACH_FORM,
                                                 XmNbottomAttachment, XmATTACH_FORM, nullptr);
  text_ = fe_NewTextField(form, "locationText", nullptr, 0);
  XtVaSetValues(text_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label, XmNleftAttachment, XmATTACH_WIDGET,
                XmNleftWidget, locationLabel, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                nullptr);
  fe_SetupTextWidget(text_);
  XtManageChild(text_);
  Dimension height = 0;
  XtVaGetValues(text_, XmNheight, &height, nullptr);
  // The label gets the field's height so that the two line up. The field must exist with its font
  // set up before it is measured.
  if (height) XtVaSetValues(locationLabel, XmNheight, height, nullptr);
  XtManageChild(form);
  XtVaSetValues(box_, XmNinitialFocus, form, nullptr);
  XtAddCallback(box_, XmNokCallback, Ok, this);
  XtAddCallback(box_, XmNcancelCallback, Cancel, this);
  // The unmap callback covers a close from the window manager too. Hiding the dialog fires it as
  // well, and the managed test in hide() ends that second call.
  XtAddCallback(box_, XmNunmapCallback, Cancel, this);
  XtAddCallback(text_, XmNactivateCallback, Ok, this);
  setMainWidget(XtParent(box_));
}

VOR_ComposeAttachLocationDialog::~VOR_ComposeAttachLocationDialog() = default;

void VOR_ComposeAttachLocationDialog::show() {
  XtManageChild(box_);
  // Managing a dialog that is already up changes nothing, so the raise is what brings one hidden
  // behind other windows to the front.
  if (XtIsRealized(XtParent(box_))) XMapRaised(XtDisplay(box_), XtWindow(XtParent(box_)));
}

void VOR_ComposeAttachLocationDialog::hide() {
  if (XtIsManaged(box_)) XtUnmanageChild(box_);
}

// Adds what was typed, first replacing a desktop file by the URL it holds. A refusal leaves the
// dialog open with its text and returns false; an empty field does the same without a message.
bool VOR_ComposeAttachLocationDialog::accept() {
  char* text = fe_GetWidgetText(text_);
  bool added = false;
  if (text && *text) {
    char* url = nullptr;
    // item points into url or text, so both are kept until the add is done. They come from
    // different allocators: url goes back with free, text with XtFree.
    const char* item = fe_URLFromDesktopFile(text, &url, false) && url ? url : text;
    if (canAttach(view_->mainWidget(), item) && view_->addAttachment(item, false, false)) {
      view_->scrollToAttachment(view_->attachmentCount() - 1);
      hide();
      added = true;
    }
    free(url);
  }
  XtFree(text);
  return added;
}

void VOR_ComposeAttachLocationDialog::Ok(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ComposeAttachLocationDialog*>(closure)->accept();
}

void VOR_ComposeAttachLocationDialog::Cancel(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ComposeAttachLocationDialog*>(closure)->hide();
}

void VOR_ComposeAttachLocationDialog::Clear(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ComposeAttachLocationDialog*>(closure);
  XmTextFieldSetString(self->text_, const_cast<char*>(""));
  // Puts the focus back in the field, which the press on the button may have taken away, so that
  // typing can go on at once.
  XmProcessTraversal(self->text_, XmTRAVERSE_CURRENT);
}

// ---- the file dialog -----------------------------------------------------------------

VOR_ComposeAttachFileDialog::VOR_ComposeAttachFileDialog(Widget parent, VOR_ComposeAttachFolderView* view)
    : VOR_Component(view), view_(view) {
  Arg args[8];
  Cardinal n = ShellLook(parent, args);
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_MODELESS), ++n;
  XtSetArg(args[n], XmNdeleteResponse, XmUNMAP), ++n;
  // Lists regular files and leaves directories out of the file list, in line with canAttach, which
  // refuses them.
  XtSetArg(args[n], XmNfileTypeMask, XmFILE_REGULAR), ++n;
  // Made on the tab's form, so that its title is found under "attachForm".
  box_ = fe_CreateFileSelectionDialog(parent, "fileBrowser", args, n);
  if (Widget help = XmFileSelectionBoxGetChild(box_, XmDIALOG_HELP_BUTTON)) XtUnmanageChild(help);
  Widget frame =
      XtVaCreateManagedWidget("encodingFrame", xmFrameWidgetClass, box_, XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
  Arg look[4];
  Cardinal m = ShellLook(parent, look);
  Widget pulldown = XmCreatePulldownMenu(frame, const_cast<char*>("optionPopup"), look, m);
  autoDetect_ = XtVaCreateManagedWidget("attachAutoDetect", xmPushButtonGadgetClass, pulldown, nullptr);
  binary_ = XtVaCreateManagedWidget("attachBinary", xmPushButtonGadgetClass, pulldown, nullptr);
  XtAddCallback(autoDetect_, XmNactivateCallback, EncodingChosen, this);
  XtAddCallback(binary_, XmNactivateCallback, EncodingChosen, this);
  // Stays false when the preference can't be read, so the menu then opens on automatic detection.
  bool binary = false;
  PREF_ReadBool("mail.file_attach_binary", &binary);
  Arg menu[2];
  XtSetArg(menu[0], XmNsubMenuId, pulldown);
  // The menu history decides which entry the option menu shows first, and binaryChosen() reads the
  // same resource back later.
  XtSetArg(menu[1], XmNmenuHistory, binary ? binary_ : autoDetect_);
  option_ = XmCreateOptionMenu(frame, const_cast<char*>("optionMenu"), menu, 2);
  XtManageChild(option_);
  fe_SetupTextWidget(box_);
  fe_DisableBackingStore(box_);
  XtAddCallback(box_, XmNokCallback, Ok, this);
  XtAddCallback(box_, XmNcancelCallback, Cancel, this);
  XtAddCallback(box_, XmNunmapCallback, Cancel, this);
  setMainWidget(XtParent(box_));
}

VOR_ComposeAttachFileDialog::~VOR_ComposeAttachFileDialog() = default;

void VOR_ComposeAttachFileDialog::show() {
  XtManageChild(box_);
  if (XtIsRealized(XtParent(box_))) XMapRaised(XtDisplay(box_), XtWindow(XtParent(box_)));
}

void VOR_ComposeAttachFileDialog::hide() {
  if (XtIsManaged(box_)) XtUnmanageChild(box_);
}

// The option menu itself holds the choice, so there is no flag of our own that could differ from
// what the user sees.
bool VOR_ComposeAttachFileDialog::binaryChosen() const {
  Widget shown = nullptr;
  XtVaGetValues(option_, XmNmenuHistory, &shown, nullptr);
  return shown == binary_;
}

// Works as the location dialog's accept() does, but passes the encoding choice along: with binary
// chosen the record gets the type "application/octet-stream". A null or empty path returns false
// without a message.
bool VOR_ComposeAttachFileDialog::accept(const char* path) {
  if (!path || !*path) return false;
  char* url = nullptr;
  const char* item = fe_URLFromDesktopFile(path, &url, false) && url ? url : path;
  bool added = false;
  if (canAttach(view_->mainWidget(), item) && view_->addAttachment(item, false, binaryChosen())) {
    view_->scrollToAttachment(view_->attachmentCount() - 1);
    hide();
    added = true;
  }
  free(url);
  return added;
}

void VOR_ComposeAttachFileDialog::Ok(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_ComposeAttachFileDialog*>(closure);
  auto* cb = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
  char* path = nullptr;
  // path stays null when there is no value or it can't be converted; accept() turns that down and
  // XtFree takes a null.
  if (cb && cb->value) XmStringGetLtoR(cb->value, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &path);
  self->accept(path);
  XtFree(path);
}

void VOR_ComposeAttachFileDialog::Cancel(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ComposeAttachFileDialog*>(closure)->hide();
}

// Saved when the entry is picked, not on OK, so the choice is kept even if the dialog is then
// cancelled.
void VOR_ComposeAttachFileDialog::EncodingChosen(Widget w, XtPointer closure, XtPointer) {
  PREF_WriteBool("mail.file_attach_binary", w == static_cast<VOR_ComposeAttachFileDialog*>(closure)->binary_);
}

// ---- the view ------------------------------------------------------------------------

VOR_ComposeAttachFolderView::VOR_ComposeAttachFolderView(VOR_Component* topComponent, VOR_View* parentView,
                                                         MSG_Pane* pane, ViewContext* context)
    : VOR_MNView(topComponent, parentView, context, pane) {}

VOR_ComposeAttachFolderView::~VOR_ComposeAttachFolderView() {
  delete popup_;
  delete fileDialog_;
  delete locationDialog_;
  delete panel_;
  // The records' strings come from strdup and belong to the view. Slots from count_ on hold none,
  // so the loop stops there.
  for (int i = 0; i < count_; ++i) {
    free(const_cast<char*>(attachments_[i].url));
    free(const_cast<char*>(attachments_[i].overrideType));
  }
}

void VOR_ComposeAttachFolderView::createWidgets(Widget parent) {
  Widget form = XtVaCreateWidget("attachForm", xmFormWidgetClass, parent, nullptr);
  setMainWidget(form);
  panel_ = new VOR_ComposeAttachPanel(context_, topComponent(), this);
  panel_->createWidgets(form);
  // The panel takes the size the tab has; it asks for none of its own, so
  // that the window keeps the size the address tab gives it.
  XtVaSetValues(panel_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNwidth, 1, XmNheight, 1,
                nullptr);
  panel_->manage();
  watchForPopup(panel_->pane());
  watchForPopup(panel_->clipWindow());
  // The popup needs a frame as its owner. In another kind of top component the view works without
  // one, and showPopupAt then does nothing.
  auto* frame = dynamic_cast<VOR_Frame*>(topComponent());
  if (frame && panel_->pane()) popup_ = new VOR_PopupMenu("popup", frame, panel_->pane(), g_popupSpec);
  // Comes last because addAttachments refuses everything until panel_ is set.
  loadFromPane();
}

// Set on the pane, the clip window and each new icon's image, so that the menu opens over the
// icons as well as over the empty space.
void VOR_ComposeAttachFolderView::watchForPopup(Widget w) {
  if (w) XtAddEventHandler(w, ButtonPressMask, False, PopupPress, this);
}

void VOR_ComposeAttachFolderView::PopupPress(Widget, XtPointer closure, XEvent* event, Boolean*) {
  if (event->type != ButtonPress || event->xbutton.button != Button3) return;
  auto* self = static_cast<VOR_ComposeAttachFolderView*>(closure);
  // The request lives on the stack and carries the event, from which showPopupAt takes the place
  // for the menu; it is valid just for the length of this call.
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr, event);
  self->runCommand(VOR_CommandNameIntern("showPopup"), nullptr, &request);
}

void VOR_ComposeAttachFolderView::showPopupAt(XEvent* event) {
  if (!popup_ || !event || event->type != ButtonPress) return;
  popup_->update();
  popup_->placeAtEvent(&event->xbutton);
  popup_->manage();
}

void VOR_ComposeAttachFolderView::manage() {
  VOR_MNView::manage();
  if (panel_) panel_->manage();
}

void VOR_ComposeAttachFolderView::unmanage() {
  // The reverse of manage(): the panel goes first, then the view around it.
  if (panel_) panel_->unmanage();
  VOR_MNView::unmanage();
}

void VOR_ComposeAttachFolderView::showError(const char* text) { ShowAt(mainWidget(), text); }

void VOR_ComposeAttachFolderView::loadFromPane() {
  // Runs once. addAttachments sets the same flag, so after a first add the pane's older list is
  // not loaded on top of the user's.
  if (loadedFromPane_ || !pane_) return;
  loadedFromPane_ = true;
  // The pane's list changes with every add: take its URLs (and types) first.
  std::vector<std::string> urls, types;
  for (const MSG_AttachmentSpec* s = MSG_GetComposeAttachments(pane_); s && s->url; ++s) {
    urls.push_back(s->url);
    types.push_back(s->overrideType ? s->overrideType : "");
  }
  for (size_t i = 0; i < urls.size(); ++i) {
    int before = count_;
    // Passed as already checked: no error dialogs, no test for duplicates and no write back to the
    // pane while its own list is being taken over.
    addAttachment(urls[i].c_str(), true, false);
    // The pane's own type stays with its entry.
    if (count_ > before && !types[i].empty() && !attachments_[count_ - 1].overrideType)
      attachments_[count_ - 1].overrideType = strdup(types[i].c_str());
  }
}

bool VOR_ComposeAttachFolderView::addAttachment(const char* item, bool preChecked, bool binary) {
  const char* list[1] = {item};
  return addAttachments(list, 1, preChecked, binary);
}

// Works in a fixed order: hide the icons, add record and icon for each item, select the last, lay
// out, show, restore the focus, and then tell the pane. A refused item is skipped and the rest go
// on; a full list ends the loop. Returns true when at least one was added.
bool VOR_ComposeAttachFolderView::addAttachments(const char* const* items, int count, bool preChecked, bool binary) {
  loadedFromPane_ = true;
  if (!items || count <= 0 || !panel_) return false;
  Widget focus = panel_->pane() ? XmGetFocusWidget(panel_->pane()) : nullptr;
  bool focusOnIcon = false;
  // Remembers whether the focus is on one of our icons, since unmapping a widget takes the focus
  // from it. Focus elsewhere is left alone at the end.
  for (int i = 0; focus && i < panel_->itemCount(); ++i)
    if (panel_->items()[i]->image() == focus) focusOnIcon = true;
  panel_->unmapItems();
  bool added = false;
  for (int i = 0; i < count; ++i) {
    if (!items[i]) continue;
    if (count_ >= kVorMaxAttachments) {
      showError("Attachment panel is full - no more attachments can be added.");
      break;
    }
    // Records hold addresses, so a path is turned into one for storing and for the duplicate test.
    // canAttach and isWebJumpsite still get the plain path, which needs no decoding.
    const bool path = items[i][0] == '/';
    std::string url = path ? VOR_FileAddress(items[i]) : items[i];
    // The pane's own list is shown as it is, one name twice too.
    bool listed = false;
    for (int j = 0; j < count_ && !listed && !preChecked; ++j) listed = strcmp(attachments_[j].url, url.c_str()) == 0;
    if (listed) {
      char message[4200];
      snprintf(message, sizeof message, "This item is already attached:\n%.4096s", url.c_str());
      showError(message);
      continue;
    }
    if (!preChecked && !canAttach(mainWidget(), path ? items[i] : url.c_str())) continue;
    // Filled in the slot just past the end and counted afterwards. If the URL can't be copied,
    // count_ is unchanged and the slot's null URL still ends the list.
    MSG_AttachmentSpec& record = attachments_[count_];
    record = {};
    record.url = strdup(url.c_str());
    if (!record.url) break;
    // A choice of binary wins over what the file holds, so the web-jump test is not made then.
    if (binary) record.overrideType = strdup("application/octet-stream");
    else if (isWebJumpsite(path ? items[i] : record.url)) record.overrideType = strdup("text/webjumper");
    ++count_;
    char* name = attachmentDisplayName(record.url);
    VOR_AttachPanelItem* icon = panel_->addItem(record.url, name, nullptr);
    free(name);
    if (icon) watchForPopup(icon->image());
    added = true;
  }
  if (added && panel_->itemCount() > 0) {
    VOR_AttachPanelItem* last = panel_->items()[panel_->itemCount() - 1];
    panel_->selectItem(last);
    // After an add by the user the focus moves to the new icon; during a load it returns to where
    // it was.
    if (!preChecked) focus = last->image(), focusOnIcon = true;
  }
  panel_->layout();
  panel_->mapItems();
  if (focusOnIcon && focus && XtIsRealized(focus)) XmProcessTraversal(focus, XmTRAVERSE_CURRENT);
  if (added && !preChecked) {
    syncPane();
    if (VOR_View* parent = parentView()) parent->runCommand(VOR_CommandNameIntern("viewAttachments"), nullptr, nullptr);
  }
  return added;
}

// Closes the gap by moving later records down. With three records, removing index 1 moves record 2
// into its place and leaves slot 2 over. An index out of range is ignored.
void VOR_ComposeAttachFolderView::removeAttachment(int index) {
  if (index < 0 || index >= count_) return;
  free(const_cast<char*>(attachments_[index].url));
  free(const_cast<char*>(attachments_[index].overrideType));
  for (int i = index; i < count_ - 1; ++i) attachments_[i] = attachments_[i + 1];
  --count_;
  // The move copied pointers, so the left-over slot still names strings that now belong to the
  // record before it, or that were just freed. Clearing it keeps them from being used or freed
  // twice.
  attachments_[count_] = {};
  syncPane();
  if (panel_) {
    // The icon is found by the record's index, which holds because icons are added in the order of
    // the records.
    panel_->removeItemAt(index);
    panel_->layout();
  }
}

void VOR_ComposeAttachFolderView::syncPane() {
  // The list has no count with it: a null URL marks its end. The array has one slot more than the
  // limit, so with 128 records the mark goes into index 128.
  attachments_[count_] = {};
  if (pane_) MSG_SetComposeAttachments(pane_, attachments_);
}

void VOR_ComposeAttachFolderView::setTabActive(bool active) {
  tabActive_ = active;
  if (active) loadFromPane();
}

void VOR_ComposeAttachFolderView::scrollToAttachment(int index) {
  if (panel_) panel_->scrollToItem(index);
}

// The selection decides whether the delete commands are enabled, so menus and toolbars are told to
// ask again.
void VOR_ComposeAttachFolderView::selectionChanged() {
  if (VOR_Component* top = topComponent()) top->broadcast(VOR_View::chromeNeedsUpdating);
}

bool VOR_ComposeAttachFolderView::knowsCommand(const char* command, void*, VOR_CommandRequest*) {
  return VOR_CommandIsOneOf(command, {"attachFile", "attachWebPage", "deleteAttachment", "delete", "showPopup"});
}

bool VOR_ComposeAttachFolderView::commandEnabled(const char* command, void*, VOR_CommandRequest*) {
  if (VOR_CommandIsOneOf(command, {"attachFile", "attachWebPage", "showPopup"})) return true;
  if (VOR_CommandIsOneOf(command, {"delete", "deleteAttachment"}))
    return tabActive_ && panel_ && panel_->selectedItem();
  return false;
}

void VOR_ComposeAttachFolderView::runCommand(const char* command, void*, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "attachFile")) {
    // Made on first use and then kept, so a dialog opens again with what was last entered or
    // chosen.
    if (!fileDialog_) fileDialog_ = new VOR_ComposeAttachFileDialog(mainWidget(), this);
    fileDialog_->show();
  } else if (VOR_CommandIs(command, "attachWebPage")) {
    if (!locationDialog_) locationDialog_ = new VOR_ComposeAttachLocationDialog(mainWidget(), this);
    locationDialog_->show();
  } else if (VOR_CommandIsOneOf(command, {"delete", "deleteAttachment"})) {
    if (tabActive_ && panel_ && panel_->selectedItem()) removeAttachment(panel_->indexOf(panel_->selectedItem()));
  } else if (VOR_CommandIs(command, "showPopup")) {
    showPopupAt(request ? request->event : nullptr);
  }
}
