// The composition window (see xccompose.h). The body is plain text unless
// the HTML editor view exists (fe_NewEditorBody); a window asked for HTML
// without it writes plain text and tells its pane so, which keeps what is
// sent and what the window shows the same.
#include "xcompose/xccompose.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "compat/vorfolder.h"
#include "layout/layout.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/panes/msgiface.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "widgets/Primitive.h"
#include "widgets/Util.h"
#include "xcompose/xcaddress.h"
#include "xcompose/xcattach.h"
#include "xcompose/xcbody.h"
#include "xcompose/xceditable.h"
#include "xcompose/xcoptions.h"
#include "xcompose/xcslots.h"
#include "xcompose/xcspell.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"
#include "xframe/chromeicons.h"
#include "xframe/command.h"
#include "xframe/menu.h"
#include "xframe/toolbox.h"
#include "xmail/xmfront.h"
#include "xview/xvclip.h"
#include "xview/xvfont.h"
#include "xview/xvicon.h"

namespace {

// Field selectors passed to MSG_GetComposeField and MSG_SetComposeField. The subject is both read
// and written through its selector, while the priority is written from the fixed names below.
constexpr uint32_t kSubject = 256;
constexpr uint32_t kPriority = 0x4000;
// Option selector for MSG_SetComposeOption. afterRealize sets it from the "mail.attach_vcard"
// preference, and the attachAddressBookCard command flips it later.
constexpr int kOptVCard = 4;

// Runs parallel to kPriorityNames, lowest first, and both are indexed by the priority value minus
// 2: value 2 gives setPriorityLowest, 4 gives setPriorityNormal, 6 gives setPriorityHighest. The
// entries are also the widget names of the menu items, by which setPriority finds an item again,
// so the order and the spelling both matter.
const char* const kPriorityCommands[] = {"setPriorityLowest", "setPriorityLow", "setPriorityNormal", "setPriorityHigh",
                                         "setPriorityHighest"};
// These names are what setPriority stores in the pane's priority field, whatever label the menu
// shows, so they must not be translated. They double as menu labels when MSG_PriorityLabel yields
// an empty string.
const char* const kPriorityNames[] = {"Lowest", "Low", "Normal", "High", "Highest"};

bool g_toolbarOpen = true;
bool g_toolbarShown = true;

using M = VOR_MenuItemSpec;
// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define TOGGLE(n) {n, M::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The tab items are toggles that share the group name "composeTabs".
// VOR_ComposeFolderView::commandChecked compares the active tab with each item's own number, so no
// two of them read as checked together.
#define RADIO(n) {n, M::Toggle, nullptr, "composeTabs", nullptr, nullptr, nullptr, nullptr, {}, 0}
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// A null name ends a table. The menus are passed on without a length, so each table needs this
// last entry.
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
M g_newMenu[] = {PUSH("openBrowser"), PUSH("composeMessage"), SEP, PUSH("newBlank"), PUSH("newTemplate"),
                 PUSH("newWizard"), END};
// Used twice, as a submenu of the File menu and as the menu of the toolbar's Save button; an edit
// here shows in both places.
M g_saveAsMenu[] = {PUSH("saveAs"), SEP, PUSH("saveDraft"), PUSH("saveTemplate"), END};
// Shared by the File menu's attach cascade and the toolbar's Attach button, so both offer the same
// items.
M g_attachMenu[] = {PUSH("attachFile"), PUSH("attachWebPage"), SEP, TOGGLE("attachAddressBookCard"), END};
M g_fileMenu[] = {CASCADE("newSubmenu", g_newMenu), PUSH("saveMsg"), CASCADE("saveAsMenu", g_saveAsMenu),
                  CASCADE("attach", g_attachMenu), SEP, PUSH("sendMessageNow"), PUSH("sendMessageLater"),
                  PUSH("quoteOriginalText"), PUSH("addresseePicker"), SEP, PUSH("close"), PUSH("exit"), END};
M g_editMenu[] = {PUSH("undo"), SEP, PUSH("cut"), PUSH("copy"), PUSH("paste"), PUSH("pasteAsQuoted"),
                  PUSH("selectAll"), SEP, PUSH("findInObject"), PUSH("findAgain"), PUSH("searchAddress"), SEP,
                  PUSH("autoComplOnOff"), PUSH("showComplPicker"), SEP, PUSH("editPreferences"), END};
M g_showMenu[] = {TOGGLE("toggleNavigationToolbar"), TOGGLE("toggleAddressArea"), SEP,
                  TOGGLE("floatingTaskBarClose"), SEP, TOGGLE("toggleParagraphMarks"), END};
M g_viewMenu[] = {CASCADE("showChrome", g_showMenu), SEP, RADIO("viewAddresses"), RADIO("viewAttachments"),
                  RADIO("viewOptions"), SEP, TOGGLE("wrapLongLines"), END};
M g_toolsMenu[] = {PUSH("spellCheck"), END};
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu), CASCADE("editMenu", g_editMenu), CASCADE("viewMenu", g_viewMenu),
                 CASCADE("toolsMenu", g_toolsMenu), CASCADE("windowMenu", VOR_WindowMenuSpec), END};
#undef PUSH
#undef TOGGLE
#undef RADIO
#undef CASCADE
#undef SEP
#undef END
// clang-format on

VOR_ToolbarItemSpec g_toolbar[12];
// Fills the shared table on the first call and returns the same table for later windows. A
// non-null first name is the sign that it is already filled.
VOR_ToolbarItemSpec* ComposeToolbar() {
  if (g_toolbar[0].name) return g_toolbar;
  static const VOR_ToolbarRow rows[] = {{"sendMessageNow", "Send"},      {"quote", "Quote"},
                                        {"addresseePicker", "Address"},  {"attach", "Attach", g_attachMenu},
                                        {"options", "Options"},          {"spellCheck", "Spelling"},
                                        {"save", "Save", g_saveAsMenu},  {"--", nullptr},
                                        {"viewSecurity", "MixSecurity"}, {"stopLoading", "Stop"}};
  // The strict comparison keeps at least one zeroed entry after the last row, whose null name ends
  // the table. With 10 rows in 12 entries, two stay empty; a twelfth row would fail to compile.
  static_assert(sizeof rows / sizeof rows[0] < sizeof g_toolbar / sizeof g_toolbar[0]);
  VOR_ToolbarFromRows(rows, sizeof rows / sizeof rows[0], g_toolbar);
  // A picture for each security status of the frame beyond the plain one.
  for (VOR_ToolbarItemSpec& e : g_toolbar)
    if (e.name && !strcmp(e.name, "viewSecurity"))
      for (int i = 1; i < 4; ++i) e.icons[i] = VOR_ChromeIconGroup(VOR_IconComposeEncrypted + i - 1);
  return g_toolbar;
}

// Both commandEnabled and runCommand ask this before giving Delete to the attachments, so that the
// command goes to the same place it was enabled for. Without a folder or an attachment view the
// answer is no.
bool AttachDeleteEnabled(VOR_ComposeFolderView* folder, void* callData, VOR_CommandRequest* request) {
  VOR_ComposeAttachFolderView* attach = folder ? folder->attachView() : nullptr;
  return attach && attach->commandEnabled(VOR_CommandNameIntern("delete"), callData, request);
}

// Action procedures get no closure, so the view is carried in the widget's XmNuserData:
// buildWidgets sets it on the subject field and watchEditorArea on the editor's drawing area. A
// widget without it broadcasts nothing.
void BroadcastFromSubject(Widget w, const char* notice) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  if (VOR_Component* top = data ? static_cast<VOR_ComposeView*>(data)->topComponent() : nullptr) top->broadcast(notice);
}
void PrevTabTraverseAction(Widget w, XEvent*, String*, Cardinal*) {
  BroadcastFromSubject(w, "VOR_ComposeView::tabBeforeSubject");
}
// The broadcast comes back to the view in TabAfterSubjectHandler, which commits the typed
// addresses and then moves the focus to the body.
void NextTabTraverseAction(Widget w, XEvent*, String*, Cardinal*) {
  BroadcastFromSubject(w, "VOR_ComposeView::tabAfterSubject");
}
// Ctrl+Tab in the HTML body: the body's own Tab inserts a tab.
void CvTabTraversePrevAction(Widget w, XEvent*, String*, Cardinal*) {
  // Bound to Ctrl+Tab without Shift in watchEditorArea. The view itself answers this notice by
  // giving up the editor's focus state in ReleaseEditorFocusHandler.
  BroadcastFromSubject(w, "VOR_ComposeView::tabPrev");
}
void CvTabTraverseNextAction(Widget w, XEvent*, String*, Cardinal*) {
  BroadcastFromSubject(w, "VOR_ComposeView::tabNext");
}

}  // namespace

// ---- VOR_ComposeFolderView ---------------------------------------------------------------

VOR_ComposeFolderView::VOR_ComposeFolderView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane,
                                             ViewContext* context)
    : VOR_MNView(topComponent, parentView, context, pane) {}

// Builds the tabbed upper pane: a form, a frame and a folder whose three pages each get their own
// subview. The base form is created unmanaged and becomes the main widget, so the caller shows or
// hides the whole area by managing this view. Needs pane_ and context_, which are handed on to the
// subviews.
void VOR_ComposeFolderView::createTabs(Widget parent) {
  Widget base = XtVaCreateWidget("addressBaseForm", xmFormWidgetClass, parent, nullptr);
  setMainWidget(base);
  Widget frame = XtVaCreateManagedWidget("newAddressFrame", xmFrameWidgetClass, base, XmNshadowType, XmSHADOW_IN,
                                         XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Arg args[] = {{const_cast<char*>(XmNtabPlacement), VorFOLDER_LEFT}};
  folder_ = VorCreateFolder(frame, "newComposeFolder", args, XtNumber(args));
  XtAddCallback(folder_, XmNactivateCallback, TabChanged, this);
  // The order of the pages fixes the tab numbers: 0 for addresses, 1 for attachments, 2 for
  // options. runCommand, commandChecked and TabChanged use these numbers directly, so a new page
  // in the middle means changing them all.
  const char* forms[] = {"form_addr", "form_attach", "form_option"};
  const char* labels[] = {"Address", "Attachment", "Option"};
  Widget pages[3];
  for (int i = 0; i < 3; ++i) {
    XmString label = XmStringCreateLocalized(const_cast<char*>(labels[i]));
    pages[i] = VorFolderAddNamedTabForm(folder_, forms[i], label, nullptr);
    XmStringFree(label);
  }
  XtManageChild(folder_);
  addressView_ = new VOR_AddressFolderView(topComponent(), this, pane_, context_);
  addressView_->createWidgets(pages[0]);
  addSubview(addressView_);
  // A form child stretches with its form only when its opposite sides are attached; each of the
  // three views is therefore tied to all four sides of its page.
  XtVaSetValues(addressView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView_ = new VOR_ComposeAttachFolderView(topComponent(), this, pane_, context_);
  attachView_->createWidgets(pages[1]);
  addSubview(attachView_);
  XtVaSetValues(attachView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView_->manage();
  optionView_ = new VOR_OptionFolderView(topComponent(), this, pane_, context_);
  optionView_->createWidgets(pages[2]);
  addSubview(optionView_);
  XtVaSetValues(optionView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
}

// Before createTabs has made the folder the answer is 0, the address tab.
int VOR_ComposeFolderView::activeTab() {
  int tab = 0;
  if (folder_) XtVaGetValues(folder_, XmNactiveTab, &tab, nullptr);
  return tab;
}

// Nonzero means the addresses are in the pane now; 0 means a completion is still running and the
// deferred action will be called when it ends. Without an address view there is nothing to wait
// for, hence 1.
int VOR_ComposeFolderView::commitAddresses(VOR_DeferredAction* deferred) {
  return addressView_ ? addressView_->commitToPane(deferred) : 1;
}

// Tells the attachment view whether its page is the one in front, on leaving as well as on
// entering. The position in the call data is preferred; without call data the folder itself is
// asked.
void VOR_ComposeFolderView::TabChanged(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_ComposeFolderView*>(closure);
  auto* cb = static_cast<VorFolderCallbackStruct*>(call);
  if (self->attachView_) self->attachView_->setTabActive(cb ? cb->pos == 1 : self->activeTab() == 1);
}

bool VOR_ComposeFolderView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"viewAddresses", "viewOptions", "viewAttachments"})) return true;
  if (attachView_ && attachView_->knowsCommand(command, callData, request)) return true;
  return addressView_ && addressView_->knowsCommand(command, callData, request);
}

// The attachment view is asked first and, once it knows a command, its answer is final, even when
// that is "disabled". The address view gets what is left. The tab commands are enabled whatever
// the tab in front.
bool VOR_ComposeFolderView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"viewAddresses", "viewOptions", "viewAttachments"})) return true;
  if (attachView_ && attachView_->knowsCommand(command, callData, request))
    return attachView_->commandEnabled(command, callData, request);
  return addressView_ && addressView_->commandEnabled(command, callData, request);
}

void VOR_ComposeFolderView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // The tab commands become a page number and -1 stands for any other command, which then falls
  // through to the subviews.
  int tab = VOR_CommandIs(command, "viewAddresses")     ? 0
            : VOR_CommandIs(command, "viewAttachments") ? 1
            : VOR_CommandIs(command, "viewOptions")     ? 2
                                                        : -1;
  if (tab >= 0) {
    XtVaSetValues(folder_, XmNactiveTab, tab, nullptr);
    return;
  }
  if (attachView_ && attachView_->knowsCommand(command, callData, request)) {
    attachView_->runCommand(command, callData, request);
    return;
  }
  if (VOR_CommandIsOneOf(command, {"addresseePicker", "autoComplOnOff", "showComplPicker"}) && addressView_)
    addressView_->runCommand(command, callData, request);
}

// The checked tab is read from the folder widget on each call rather than kept in a field, so it
// is right after a click on a tab as well as after a menu command.
bool VOR_ComposeFolderView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "viewAddresses")) return activeTab() == 0;
  if (VOR_CommandIs(command, "viewAttachments")) return activeTab() == 1;
  if (VOR_CommandIs(command, "viewOptions")) return activeTab() == 2;
  return VOR_MNView::commandChecked(command, callData, request);
}

// The label of autoComplOnOff comes from the address view, which owns that state. Null means that
// this view has no label of its own to offer.
char* VOR_ComposeFolderView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "autoComplOnOff") && addressView_)
    return addressView_->commandLabel(command, callData, request);
  return nullptr;
}

// ---- VOR_ComposeView --------------------------------------------------------------------------

struct VOR_ComposeView::PendingCommand {
  // The address view is given a pointer to this member, so the whole object must stay alive while
  // a completion is running. commitAddresses replaces it and the destructor frees it.
  VOR_DeferredAction action;
  VOR_ComposeView* view;
  // Null when the commit came from a focus change and not from a command; PendingDone then has
  // nothing to run again.
  const char* command;
};

// The order of the steps counts. The charset is taken over from the parent context first, since
// the subject is converted with it; the pane is made before the widgets, which read the subject
// from it and tell it the body's format; the wrap flag is set before buildWidgets reads it.
VOR_ComposeView::VOR_ComposeView(VOR_Component* topComponent, Widget parent, ViewContext* context,
                                 ViewContext* parentContext, MSG_CompositionFields* fields, const char* initialText,
                                 bool html)
    : VOR_MNView(topComponent, nullptr, context, nullptr), parentContext_(parentContext), fields_(fields) {
  if (context && context->feData) {
    uint16_t charset = parentContext && parentContext->feData ? parentContext->feData->docCharset : 0;
    if (charset) context->feData->docCharset = charset;
  }
  // Copied because the body is filled much later, after the window is realized. An empty string
  // counts as no text, which leaves automatic quoting possible. insertInitialMaterial frees the
  // copy when it uses it.
  if (initialText && *initialText) initialText_ = strdup(initialText);
  bool asYouType = false;
  if (PREF_ReadBool("mail.update_compose_title_as_you_type", &asYouType) == PREF_NOERROR)
    updateTitleAsYouType_ = asYouType;
  plainText_ = !html;
  topComponent->subscribe(VOR_Component::afterRealizeCallback, this, RealizeHandler);
  topComponent->subscribe("VOR_ComposeView::tabAfterSubject", this, TabAfterSubjectHandler);
  topComponent->subscribe("VOR_AddressOutliner::tabNext", this, AddressesLeftHandler);
  // tabNext now has two handlers in this view: AddressesLeftHandler, which moves the focus to the
  // subject, and this one, which clears the editor's focus state. The destructor has to take off
  // both.
  for (const char* name : {"VOR_AddressOutliner::tabNext", "VOR_ComposeView::tabPrev"})
    topComponent->subscribe(name, this, ReleaseEditorFocusHandler);
  paned_ = XtVaCreateWidget("panedw", xmPanedWindowWidgetClass, parent, XmNshadowThickness, 0, XmNmarginWidth, 0,
                            XmNmarginHeight, 0, XmNsashHeight, 8, nullptr);
  setMainWidget(paned_);
  MSG_Pane* pane =
      MSG_NewComposePaneWithFields(context, parentContext, fe_EnsureMailPrefs(), fields, fe_EnsureMailMaster());
  attachPane(pane);
  // A new window starts as saved and unmodified, with wrapping on. wrapLongLines has to be set
  // here, since buildWidgets passes it on when it creates the text widget.
  if (context && context->feData) {
    context->feData->bodySaved = 1;
    context->feData->bodyModified = 0;
    context->feData->wrapLongLines = 1;
  }
  buildWidgets();
  for (const char* name :
       {"VOR_AddressOutliner::textFocusIn", "VOR_AddressOutliner::typeFocusIn", "VOR_TextEditorView::textFocusIn"})
    topComponent->subscribe(name, this, FocusNoticeHandler);
}

// Takes back each subscription made in the constructor, with the same name and handler; a notice
// sent after that would otherwise reach a deleted view. A subscription added there needs its
// partner here.
VOR_ComposeView::~VOR_ComposeView() {
  if (VOR_Component* top = topComponent()) {
    top->unsubscribe(VOR_Component::afterRealizeCallback, this, RealizeHandler);
    top->unsubscribe("VOR_ComposeView::tabAfterSubject", this, TabAfterSubjectHandler);
    top->unsubscribe("VOR_AddressOutliner::tabNext", this, AddressesLeftHandler);
    for (const char* name : {"VOR_AddressOutliner::tabNext", "VOR_ComposeView::tabPrev"})
      top->unsubscribe(name, this, ReleaseEditorFocusHandler);
    for (const char* name :
         {"VOR_AddressOutliner::textFocusIn", "VOR_AddressOutliner::typeFocusIn", "VOR_TextEditorView::textFocusIn"})
      top->unsubscribe(name, this, FocusNoticeHandler);
  }
  // The timer carries this view as its closure, so it must not fire once the view is gone. Zero
  // means that none is pending.
  if (queueTimer_) XtRemoveTimeOut(queueTimer_);
  // The widgets outlive the view by a moment, and their focus moves as they
  // go: the subject's callbacks must not reach a view being destroyed.
  if (VorIsLiveWidget(subject_)) {
    XtRemoveCallback(subject_, XmNfocusCallback, SubjectFocus, this);
    XtRemoveCallback(subject_, XmNlosingFocusCallback, SubjectLosingFocus, this);
  }
  // The HTML body's caret and timers go with it: a later context may get
  // this one's address.
  if (editorView_) fe_EditorForgetViewState(context_);
  // Still set when the window is closed before its body was filled; otherwise it is null, which
  // free accepts.
  free(initialText_);
  delete pending_;
}

// Stacks the folder over a lower form that holds the subject row and the body's frame. The body is
// chosen last: the HTML editor if asked for and available, otherwise the text view. plainText_ can
// therefore change in here, and callers must read it afterwards instead of relying on the format
// they asked for.
void VOR_ComposeView::buildWidgets() {
  folderView_ = new VOR_ComposeFolderView(topComponent(), this, pane_, context_);
  folderView_->createTabs(paned_);
  addSubview(folderView_);
  // A paned window turns down size requests from its children unless this constraint is set, so
  // the address area could not ask for another height.
  XtVaSetValues(folderView_->mainWidget(), XmNallowResize, True, nullptr);
  folderView_->manage();

  lower_ = XtVaCreateManagedWidget("lowrPaneFormWidget", xmFormWidgetClass, paned_, XmNshadowThickness, 0,
                                   XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  subjectForm_ = XtVaCreateManagedWidget("subjectFormW", xmFormWidgetClass, lower_, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  // Kept out of keyboard traversal, so that the arrow is no stop on the way through the header
  // fields.
  arrow_ = XtVaCreateManagedWidget("toggleAddressArea", xmArrowButtonWidgetClass, subjectForm_, XmNarrowDirection,
                                   XmARROW_UP, XmNshadowThickness, 0, XmNtraversalOn, False, XmNleftAttachment,
                                   XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                   nullptr);
  XtAddCallback(arrow_, XmNactivateCallback, ArrowActivated, this);
  subjectLabel_ = XtVaCreateManagedWidget("subjectLabel", xmLabelGadgetClass, subjectForm_, XmNleftAttachment,
                                          XmATTACH_WIDGET, XmNleftWidget, arrow_, XmNtopAttachment, XmATTACH_FORM,
                                          XmNbottomAttachment, XmATTACH_FORM, nullptr);

  // The priority menu, items from highest (item 0) to lowest.
  priorityMenu_ = XmCreatePulldownMenu(subjectForm_, const_cast<char*>("priorityPulldown"), nullptr, 0);
  Widget normal = nullptr;
  // Counts down so that the highest priority is the first item. Value 6 takes index 4 of the name
  // tables, "Highest"; value 2 takes index 0, "Lowest".
  for (int value = 6; value >= 2; --value) {
    char label[64];
    MSG_PriorityLabel(static_cast<uint32_t>(value), label, sizeof label);
    if (!*label) snprintf(label, sizeof label, "%s", kPriorityNames[value - 2]);
    XmString text = XmStringCreateLocalized(label);
    // The item keeps its priority value in XmNuserData for PriorityChosen, and carries the
    // command's name as its widget name for the lookup in setPriority.
    Widget item = XtVaCreateManagedWidget(kPriorityCommands[value - 2], xmPushButtonGadgetClass, priorityMenu_,
                                          XmNlabelString, text, XmNuserData, static_cast<intptr_t>(value), nullptr);
    XmStringFree(text);
    XtAddCallback(item, XmNactivateCallback, PriorityChosen, this);
    // Value 4, Normal, is remembered as the item the option menu shows at the start.
    if (value == 4) normal = item;
  }
  Arg args[] = {{const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(priorityMenu_)},
                {const_cast<char*>(XmNmenuHistory), reinterpret_cast<XtArgVal>(normal)}};
  priorityOption_ = XmCreateOptionMenu(subjectForm_, const_cast<char*>("PriorityOption"), args, XtNumber(args));
  XtVaSetValues(priorityOption_, XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(priorityOption_);

  subject_ = fe_NewTextField(subjectForm_, "subject", nullptr, 0);
  // XmNuserData must hold the view: the Tab actions bound below find it there and do nothing
  // without it. The right edge stops 5 pixels short of the priority menu.
  XtVaSetValues(subject_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, subjectLabel_, XmNrightAttachment,
                XmATTACH_WIDGET, XmNrightWidget, priorityOption_, XmNrightOffset, 5, XmNtopAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, XmNuserData, this, nullptr);
  // The pane holds the subject in the document's charset while the widget needs the locale's, so
  // it is converted on the way in and storeSubject converts it back. A missing field or a failed
  // conversion shows as an empty subject.
  const char* subject = pane_ ? MSG_GetComposeField(pane_, kSubject) : "";
  char* shownSubject = fe_ComposeTextToLocale(context_, subject ? subject : "");
  XmTextFieldSetString(subject_, shownSubject ? shownSubject : const_cast<char*>(""));
  free(shownSubject);
  // Added after the initial text was set. Setting a text field's string calls its value-changed
  // callbacks, and the opening subject would otherwise be converted back and stored in the pane at
  // once.
  XtAddCallback(subject_, XmNvalueChangedCallback, SubjectChanged, this);
  XtAddCallback(subject_, XmNfocusCallback, SubjectFocus, this);
  XtAddCallback(subject_, XmNlosingFocusCallback, SubjectLosingFocus, this);
  // Tab leaves the subject for the body and Shift-Tab for the addresses, not
  // for the priority menu beside it.
  static bool actionsAdded = false;
  // Actions are registered with the application context and not with a widget, so the first
  // composition window does it for the later ones.
  if (!actionsAdded) {
    static XtActionsRec actions[] = {{const_cast<char*>("PrevTabTraverse"), PrevTabTraverseAction},
                                     {const_cast<char*>("NextTabTraverse"), NextTabTraverseAction}};
    XtAppAddActions(XtWidgetToApplicationContext(subject_), actions, XtNumber(actions));
    actionsAdded = true;
  }
  // Plain Tab and Ctrl+Tab match the third line and go on to the body, as does Ctrl+Shift+Tab
  // through the second. Shift+Tab without Ctrl is the one combination that goes back.
  XtOverrideTranslations(subject_, XtParseTranslationTable("~Ctrl Shift <Key>Tab:  PrevTabTraverse()\n"
                                                           "  Ctrl Shift <Key>Tab:  NextTabTraverse()\n"
                                                           "      ~Shift <Key>Tab:  NextTabTraverse()"));
  XtManageChild(subject_);

  bodyFrame_ = XtVaCreateManagedWidget("composeViewEditFormWidget", xmFrameWidgetClass, lower_, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, subjectForm_, XmNtopOffset, 5,
                                       XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                       XmNrightAttachment, XmATTACH_FORM, nullptr);
  if (!plainText_) {
    // The editor body is created inside the frame made just above. A null result is an expected
    // outcome and not an error: it switches the window to plain text.
    editorView_ = fe_NewEditorBody(topComponent(), bodyFrame_, this, context_);
    // Without the HTML editor the body is plain text, and the pane is told.
    if (!editorView_) {
      plainText_ = true;
    } else {
      if (Widget w = editorView_->mainWidget()) XtManageChild(w);
      // The body's editor commands are found through the view tree, which
      // also deletes the body with the window.
      if (auto* view = dynamic_cast<VOR_View*>(editorView_)) addSubview(view);
      watchEditorArea();
      buildFormatToolbar();
    }
  }
  // Deliberately a second test and not an else: plainText_ may have been set a moment ago because
  // no editor could be made, and the window still needs a body.
  if (plainText_) {
    textView_ = new VOR_TextEditorView(topComponent(), this, pane_, context_);
    textView_->createWidgets(bodyFrame_, context_ && context_->feData && context_->feData->wrapLongLines);
    addSubview(textView_);
    textView_->manage();
  }
  // Sent once the body exists, so the pane learns the format really in use and not the one that
  // was asked for.
  if (pane_) MSG_SetHTMLMode(pane_, !plainText_);
  refreshTitle();
}

// The editor's formatting toolbar in a toolbox under the subject, out of
// the tab order.
void VOR_ComposeView::buildFormatToolbar() {
  // The toolbar needs a frame to work in. With another kind of top component, or when the editor
  // supplies no toolbar, the subject row keeps its one-line layout.
  auto* frame = dynamic_cast<VOR_Frame*>(topComponent());
  if (!frame) return;
  formatBox_ = new VOR_Toolbox(topComponent(), subjectForm_);
  Widget box = formatBox_->mainWidget();
  formatToolbar_ = box ? editorView_->makeFormatToolbar(frame, formatBox_) : nullptr;
  if (!formatToolbar_) return;
  XtVaSetValues(box, XmNusePreferredHeight, True, XmNtraversalOn, False, XmNtopAttachment, XmATTACH_WIDGET,
                XmNtopWidget, subject_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // These widgets were attached to the bottom of the form and so filled its height. They are
  // released so that the toolbox, hung below the subject, can take the space under them.
  for (Widget w : {arrow_, subjectLabel_, priorityOption_, subject_})
    XtVaSetValues(w, XmNbottomAttachment, XmATTACH_NONE, nullptr);
  formatToolbar_->manage();
  XtManageChild(box);
}

// At most one of the two bodies exists once buildWidgets is done, and the callers go through this
// so as not to care which. Null before that.
VOR_Editable* VOR_ComposeView::body() {
  if (textView_) return textView_;
  return editorView_;
}

// The results are cleared first, so a caller sees an empty body of length 0 if there is no body
// view yet. length and flags may be null; body may not.
void VOR_ComposeView::getMessageBody(char** body, int32_t* length, int32_t* flags) {
  *body = nullptr;
  if (length) *length = 0;
  if (flags) *flags = 0;
  if (VOR_Editable* b = this->body()) b->getMessageBody(body, length, flags);
}

// The buffer goes back to the same body view that handed it out, since each kind of body decides
// how it is allocated.
void VOR_ComposeView::freeMessageBody(char* body) {
  if (VOR_Editable* b = this->body()) b->freeMessageBody(body);
}

// The text is taken to be in the window's own format: as HTML when the editor is the body, as
// plain text otherwise. Quoted chunks and initial material come in this way.
void VOR_ComposeView::insertText(const char* text, bool leaveCursorAtStart) {
  if (VOR_Editable* b = body()) b->insertText(text, leaveCursorAtStart, !plainText_);
}

bool VOR_ComposeView::isBodyModified() {
  VOR_Editable* b = body();
  return b && b->isModified();
}

void VOR_ComposeView::refreshTitle() {
  char* text = subject_ ? XmTextFieldGetString(subject_) : nullptr;
  // At most 200 bytes of the subject are copied, which leaves room for the terminator in 208. A
  // missing field and an empty one both give "(no subject)".
  char title[208];
  if (text && *text) snprintf(title, sizeof title, "%.200s", text);
  else snprintf(title, sizeof title, "(no subject)");
  XtFree(text);
  if (auto* frame = dynamic_cast<VOR_Frame*>(topComponent())) frame->setTitle(title);
}

// Runs once, however often the notice arrives. It starts the plain-text body; an HTML body is
// started by OpenComposeWindow after the window is managed.
void VOR_ComposeView::afterRealize() {
  if (bodyStarted_) return;
  bodyStarted_ = true;
  if (textView_) {
    // Plain text is written in the fixed-width face, so that what lines up
    // on the screen lines up in the message.
    if (XmFontList font = fe_FontListForSize(context_, 3, LO_FONT_FIXED)) {
      textView_->setFont(font);
      XmFontListFree(font);
    }
    startBody();
  }
  // An empty subject gets the focus first. With a subject present, as in a reply, the writer goes
  // straight to the text; an HTML body is left alone here.
  const char* subject = pane_ ? MSG_GetComposeField(pane_, kSubject) : "";
  if (!subject || !*subject) XmProcessTraversal(subject_, XmTRAVERSE_CURRENT);
  else if (textView_) XmProcessTraversal(textView_->text(), XmTRAVERSE_CURRENT);
  // The pane's own default stands when the preference cannot be read.
  bool vcard = false;
  if (pane_ && PREF_ReadBool("mail.attach_vcard", &vcard) == PREF_NOERROR)
    MSG_SetComposeOption(pane_, kOptVCard, vcard);
}

int VOR_ComposeView::QuoteChunk(void* data, const char* text) {
  // Called with each piece of the quotation. Passing false keeps the cursor from being put back to
  // the start of the piece, so the next one follows it. Null text is ignored.
  if (text) static_cast<VOR_ComposeView*>(data)->insertText(text, false);
  return 0;
}

// The editor path does no more than load an empty document; editorDocumentLoaded does the rest as
// documents arrive. The plain-text path fills the body here in one go: quotation first, then the
// initial material.
void VOR_ComposeView::startBody() {
  if (editorView_) {
    // While the context is busy the load is put off, and composeFieldsChanged makes up for it.
    if (fe_ContextTreeActive(context_)) pendingBlankLoad_ = true;
    else editorView_->loadAddress("about:editfilenew");
    refreshTitle();
    return;
  }
  if (!textView_) return;
  Widget text = textView_->text();
  // Input is blocked while the text is put together, so that typing cannot land between the
  // quotation and the material that follows.
  XtSetSensitive(text, False);
  if (pane_) MSG_SetHTMLMode(pane_, false);
  initialTextUsed_ = initialText_ != nullptr;
  // Text given by the caller takes the place of an automatic quotation, so the two are not mixed.
  if (!initialText_ && pane_ && MSG_ShouldAutoQuote(pane_)) MSG_StartQuotation(pane_, QuoteChunk, this);
  // Taken after the quotation was asked for and before the initial material goes in. If the text
  // holds 120 characters by now, the material starts at 120 and the cursor returns to 120, so the
  // writer begins right above it.
  XmTextPosition end = XmTextGetLastPosition(text);
  XmTextSetInsertionPosition(text, end);
  insertInitialMaterial();
  XmTextSetInsertionPosition(text, end);
  XtSetSensitive(text, True);
}

// Advances one step per loaded document. With a quotation, the first load starts it, the second
// inserts the initial material at the end, and the third makes the body ready. Without one, the
// first load inserts the material and the second makes the body ready. After that, further loads
// do no more than refresh the title.
void VOR_ComposeView::editorDocumentLoaded() {
  refreshTitle();
  if (bodyReady_ || !editorView_) return;
  if (!quoteStepDone_) {
    // Set before the quotation is started, so that a document loaded from within that call moves
    // on to the next step instead of quoting a second time. insertStepDone_ is set ahead of its
    // insertion for the same reason.
    quoteStepDone_ = true;
    if (pane_) MSG_SetHTMLMode(pane_, true);
    initialTextUsed_ = initialText_ != nullptr;
    editorView_->moveToDocumentStart();
    // The quotation's insertion brings the next loaded document.
    if (!initialText_ && pane_ && MSG_ShouldAutoQuote(pane_)) {
      MSG_StartQuotation(pane_, QuoteChunk, this);
      return;
    }
    insertStepDone_ = true;
    insertInitialMaterial();
    return;
  }
  if (!insertStepDone_) {
    insertStepDone_ = true;
    editorView_->moveToDocumentEnd();
    insertInitialMaterial();
    return;
  }
  // The modified mark is cleared last, after the inserted material has set it; otherwise closing
  // an untouched message would bring up the question about saving.
  bodyReady_ = true;
  editorView_->moveToDocumentStart();
  editorView_->setUnmodified();
  fe_EditorSetupInputMethod(context_);
}

// The caller's text comes first and is used up here; the pane's stored body is looked at when
// there is no such text. Whoever calls this has already placed the cursor.
void VOR_ComposeView::insertInitialMaterial() {
  if (initialText_) {
    insertText(initialText_, false);
    if (plainText_) insertText("\n", false);
    free(initialText_);
    initialText_ = nullptr;
    initialTextUsed_ = true;
    return;
  }
  // Null without a pane. Null and empty both mean that nothing is inserted, and then perhaps no
  // further document is loaded, so an HTML body gets its input method here instead of in the final
  // step.
  const char* stored = pane_ ? MSG_GetInitialBody(pane_) : nullptr;
  if (stored && *stored) {
    insertText(stored, false);
    initialTextUsed_ = false;
  } else if (editorView_) {
    fe_EditorSetupInputMethod(context_);
  }
}

// Runs the waiting command again from the start, now that the addresses are complete. That command
// may commit the addresses once more and so delete this very object, so nothing may be read from
// it after the call.
void VOR_ComposeView::PendingDone(void* closure, VOR_DeferredAction*) {
  auto* pending = static_cast<PendingCommand*>(closure);
  if (pending->command) pending->view->runCommand(pending->command, nullptr, nullptr);
}

// Returns true when the addresses are in the pane and the caller can go on. On false the caller
// must stop: the command named here is run again when the completion ends, or nothing is if
// command is null.
bool VOR_ComposeView::commitAddresses(const char* command) {
  delete pending_;
  // The closure points to the object itself, so it can be filled in only once the object exists.
  // The name is interned because it has to last beyond this call.
  pending_ = new PendingCommand{{PendingDone, nullptr}, this, command ? VOR_CommandNameIntern(command) : nullptr};
  pending_->action.closure = pending_;
  return !folderView_ || folderView_->commitAddresses(&pending_->action) != 0;
}

// The common first step of sending and saving. False means that the command has been put off, not
// refused; it comes back through PendingDone, and the caller must return without doing anything
// further.
bool VOR_ComposeView::prepareSend(const char* command) {
  if (!commitAddresses(command)) return false;
  if (subject_ && pane_) storeSubject();
  return true;
}

// Two allocators meet here: the string from the widget goes back through XtFree, the converted one
// through free. An empty subject is stored as such, so clearing the field clears the pane's
// subject too.
void VOR_ComposeView::storeSubject() {
  char* typed = XmTextFieldGetString(subject_);
  char* text = fe_ComposeTextFromLocale(context_, typed ? typed : "");
  XtFree(typed);
  MSG_SetComposeField(pane_, kSubject, text ? text : "");
  free(text);
}

// The format is set before the body, so the pane reads the text in the right way. The body is
// fetched afresh, with the hard wrapping that getMessageBody applies to plain text, and is given
// back to its view as soon as the pane has been handed it.
void VOR_ComposeView::handBodyToPane() {
  if (!pane_) return;
  MSG_SetHTMLMode(pane_, !plainText_);
  char* text = nullptr;
  int32_t length = 0, flags = 0;
  getMessageBody(&text, &length, &flags);
  MSG_SetComposeBody(pane_, text ? text : "");
  freeMessageBody(text);
}

// Keeps three places in step: the pane's field, the item shown in the option menu, and priority_,
// which commandChecked reads. Values outside 2 to 6 are dropped before they index the tables, so 7
// changes nothing.
void VOR_ComposeView::setPriority(int priority) {
  if (priority < 2 || priority > 6) return;
  if (pane_) MSG_SetComposeField(pane_, kPriority, kPriorityNames[priority - 2]);
  Widget item = XtNameToWidget(priorityMenu_, kPriorityCommands[priority - 2]);
  if (item) XtVaSetValues(priorityOption_, XmNmenuHistory, item, nullptr);
  priority_ = priority;
}

// Addresses, subject and body all go to the pane before the check, which looks at what the pane
// holds. The check runs once here; a question answered with yes, or a subject supplied, leads
// straight on to sending.
void VOR_ComposeView::sendNow() {
  if (!prepareSend("sendMessageNow")) return;
  handBodyToPane();
  int problem = MSG_CheckComposeBeforeSend(pane_, 0);
  switch (problem) {
    case -437:
    case -438:
    case -442: {
      const char* text = problem == -437 ? "You haven't typed anything, and there is no attachment.\nSend anyway?"
                         : problem == -438
                             ? "The same document is both quoted and attached.\nSend anyway?"
                             : "It will not be possible to send this message encrypted to all of the\naddressees.  "
                               "Send it anyway?";
      if (!FE_Confirm(context_, text)) return;
      break;
    }
    // The one problem that cannot be waved through: the user has to correct the header and send
    // again.
    case 15444: FE_ShowAlert(context_, "The Newsgroups header is not valid"); return;
    // A cancelled prompt stops the send. An answer goes into the visible field first and is stored
    // from there, so the window and the pane carry the same subject.
    case -441: {
      char* answer = fe_AskText(context_, "promptSubject", nullptr, "(no subject)");
      if (!answer) {
        refreshTitle();
        return;
      }
      XmTextFieldSetString(subject_, answer);
      storeSubject();
      free(answer);
      break;
    }
    // Covers 0, no problem, and any other code, which does not hold up the send here.
    default: break;
  }
  MSG_RunPaneCommand(pane_, 77, nullptr, 0);
}

// Unlike sendNow, this walks through the problems one at a time. Each accepted problem is passed
// back to the check, which returns the next one: 0 in, A out; A in, B out; and so on until 0 comes
// out. One refusal leaves the message unqueued.
void VOR_ComposeView::sendLater() {
  if (!prepareSend("sendMessageLater")) return;
  handBodyToPane();
  for (int problem = MSG_CheckComposeBeforeSend(pane_, 0); problem != 0;
       problem = MSG_CheckComposeBeforeSend(pane_, problem)) {
    const char* text = FE_MessageText(problem);
    if (!FE_AskConfirm(context_, text && *text ? text : "Send anyway?")) return;
  }
  // Both flags are set before the command runs, because the pane may report back during the call.
  // queuedForLater_ makes paneDestroyed close the window, and awaitingQueue_ lets
  // composeFieldsChanged start the timer. A negative result means that nothing was started, so
  // there is no end to wait for.
  queuedForLater_ = true;
  awaitingQueue_ = true;
  if (MSG_RunPaneCommand(pane_, 78, nullptr, 0) < 0) awaitingQueue_ = false;
}

// Queuing writes a local folder and may open no connection at all, so no
// "all connections done" would come to finish the pane and close the window
// (a second Send would queue the message twice); the window finishes it
// itself once nothing of its context is busy.
void VOR_ComposeView::QueueEnded(XtPointer closure, XtIntervalId*) {
  auto* view = static_cast<VOR_ComposeView*>(closure);
  // The timer has fired, so its id is no longer valid. Cleared first, so that the destructor does
  // not try to remove it and another one can be set.
  view->queueTimer_ = 0;
  // With work still going on in the context, the end is left to the usual "all connections done"
  // notice.
  if (XP_ContextTreeBusy(view->context_)) return;
  // This can lead to the window being closed, so the view is not used after it.
  if (VOR_ComposeFrame* frame = fe_ComposeFrameOf(view->context_)) frame->allConnectionsComplete(nullptr);
}

void VOR_ComposeView::save(int32_t paneCommand) {
  // The name has to lead runCommand back to the same pane command, since a save that waits for an
  // address completion is run again by name: 81 is saveDraft, 83 is saveTemplate, and 80 takes the
  // last branch, saveMsg.
  const char* name = paneCommand == 81 ? "saveDraft" : paneCommand == 83 ? "saveTemplate" : "saveMsg";
  if (!prepareSend(name)) return;
  handBodyToPane();
  MSG_RunPaneCommand(pane_, paneCommand, nullptr, 0);
  if (context_ && context_->feData) {
    context_->feData->bodySaved = 1;
    context_->feData->bodyModified = 0;
  }
}

// Writes the contents of the text widget as they stand. It does not go through getMessageBody, so
// long lines are not hard-wrapped in the file. The saved flags change after a complete write and
// stay as they were after a refusal or an error.
void VOR_ComposeView::saveAsFile() {
  if (!prepareSend("saveAs") || !textView_) return;
  char* path = fe_PromptSaveAsFile(context_, "Save As...", nullptr, false, nullptr);
  if (!path) return;
  const size_t length = strlen(path);
  struct stat st {};
  const bool exists = stat(path, &st) == 0;
  bool written = false;
  // Three kinds of answer name no file: an empty path, one ending in a slash, and an existing
  // directory. errno is set by hand because the message function reports it and no system call has
  // failed.
  if (length == 0 || path[length - 1] == '/' || (exists && S_ISDIR(st.st_mode))) {
    errno = EISDIR;
    fe_ShowErrnoMessage(context_, "You are not allowed to choose a directory.");
  } else if ((errno = 0, !fe_CheckWritable(path, true, false))) {
    // A missing directory says so; a refused one gives no error number.
    if (!errno) errno = EACCES;
    fe_ShowErrnoMessage(context_, "Permission denied");
  } else {
    bool yes = true;
    if (exists) {
      const char* question = fe_GlobalText("overwriteFileMessage");
      char text[2048];
      snprintf(text, sizeof text, question && *question ? question : "Overwrite existing file %s?", path);
      // The context's own question function is used when it has one, with the general dialog as
      // the fallback. A file that does not exist yet needs no question.
      yes = context_ && context_->ops && context_->ops->askConfirm ? context_->ops->askConfirm(context_, text) != 0
                                                                   : FE_Confirm(context_, text);
    }
    if (yes) {
      char* body = XmTextGetString(textView_->text());
      FILE* file = fopen(path, "wb");
      const size_t size = body ? strlen(body) : 0;
      // Counted in single bytes, so a short write shows as a smaller number. An empty message has
      // size 0, writes 0 and counts as written.
      written = file && fwrite(body ? body : "", 1, size, file) == size;
      // A full disk shows only when the file closes.
      if (file && fclose(file) != 0) written = false;
      XtFree(body);
      if (!written) fe_ShowErrnoMessage(context_, "The message could not be saved.");
    }
  }
  free(path);
  if (written && context_ && context_->feData) {
    context_->feData->bodySaved = 1;
    context_->feData->bodyModified = 0;
  }
}

// The flag, the folder and the arrow change together. An arrow pointing up means that the area is
// shown and can be folded away.
void VOR_ComposeView::toggleAddressArea() {
  if (!folderView_) return;
  if (addressAreaShown_) folderView_->unmanage();
  else folderView_->manage();
  addressAreaShown_ = !addressAreaShown_;
  XtVaSetValues(arrow_, XmNarrowDirection, addressAreaShown_ ? XmARROW_UP : XmARROW_DOWN, nullptr);
}

void VOR_ComposeView::composeFieldsChanged() {
  // The queued message has left delivery. The window is finished from a timer of 0 milliseconds
  // and not from here, because finishing deletes the pane and this call may come from that pane.
  // Clearing awaitingQueue_ and testing queueTimer_ keeps it to one timer.
  if (awaitingQueue_ && pane_ && !MSG_DeliveryInProgress(pane_) && !queueTimer_ && context_ && context_->feData) {
    awaitingQueue_ = false;
    queueTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(context_->feData->shell), 0, QueueEnded, this);
  }
  // A blank document asked for while the context was busy loads now.
  if (pendingBlankLoad_ && editorView_) {
    pendingBlankLoad_ = false;
    editorView_->loadAddress("about:editfilenew");
  }
}

// Says which commands belong to this view, whatever its state; whether one can run now is for
// commandEnabled to say. Wrapping is the exception, as it is known only while the body is plain
// text. What is not listed is offered to the text view, then to the folder, then to the base
// class.
bool VOR_ComposeView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"newMessage",
                                   "saveMsg",
                                   "saveAs",
                                   "saveDraft",
                                   "saveTemplate",
                                   "addresseePicker",
                                   "quoteOriginalText",
                                   "quote",
                                   "attach",
                                   "attachAddressBookCard",
                                   "options",
                                   "editPreferences",
                                   "sendMessageNow",
                                   "sendMessageLater",
                                   "undo",
                                   "cut",
                                   "copy",
                                   "paste",
                                   "delete",
                                   "pasteAsQuoted",
                                   "deleteItem",
                                   "searchAddress",
                                   "toggleAddressArea",
                                   "toggleFormatToolbar"}))
    return true;
  if (VOR_CommandIs(command, "wrapLongLines")) return plainText_;
  if (VOR_CommandIs(command, "spellCheck")) return true;
  if (priorityForCommand(command)) return true;
  if (textView_ && textView_->knowsCommand(command, callData, request)) return true;
  if (folderView_ && folderView_->knowsCommand(command, callData, request)) return true;
  return VOR_MNView::knowsCommand(command, callData, request);
}

bool VOR_ComposeView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // While a message is being delivered everything but Stop is off, so the fields cannot be edited
  // or sent a second time underneath it. This test has to stay first.
  if (pane_ && MSG_DeliveryInProgress(pane_)) return VOR_CommandIs(command, "stopLoading");
  if (VOR_CommandIs(command, "wrapLongLines") && !plainText_) return false;
  if (VOR_CommandIsOneOf(
          command, {"attachAddressBookCard", "newMessage", "saveMsg", "saveAs", "saveDraft", "saveTemplate",
                    "quoteOriginalText", "quote", "options", "wrapLongLines", "sendMessageNow", "sendMessageLater",
                    "searchAddress", "toggleAddressArea", "toggleFormatToolbar"}))
    return true;
  if (VOR_CommandIs(command, "attach")) return folderView_ && folderView_->attachView();
  // An HTML body is checked through the editor's marks.
  if (VOR_CommandIs(command, "spellCheck") && !textView_) return editorView_ && vor_SpellCheckAvailable(context_);
  // With an icon selected on the shown tab, Delete takes the attachment.
  if (VOR_CommandIs(command, "delete") && AttachDeleteEnabled(folderView_, callData, request)) return true;
  if (priorityForCommand(command)) return true;
  // The address type field can own the focus but has no text to edit, so the clipboard commands
  // treat it as if no text field were active.
  bool typeFocus = textFocus_ && textFocus_ == addressTypeField_;
  // Without a text field owning them, the HTML body's edit commands are the
  // editor's.
  if (VOR_AbstractCommand* c = editorCommand(command)) return c->isEnabled(editorAsView(), request);
  // In plain text the body can take the deletion wherever the focus is, apart from the type field.
  // In HTML this line is reached when the editor did not claim the command, and then the subject
  // or an address field must have the focus.
  if (VOR_CommandIs(command, "deleteItem"))
    return plainText_ ? !typeFocus : textFocus_ && (textFocus_ == subject_ || textFocus_ == addressTextField_);
  // The text fields have no undo. An HTML body's undo was already answered by the editor's command
  // above.
  if (VOR_CommandIs(command, "undo")) return false;
  if (VOR_CommandIsOneOf(command, {"cut", "copy"})) {
    if (!textFocus_ || typeFocus) return false;
    // Cut and Copy need a selection with something in it: from 3 to 7 will do, from 5 to 5 will
    // not. The two Motif text classes have separate functions, so the class is tested first.
    XmTextPosition left = 0, right = 0;
    if (XmIsTextField(textFocus_)) return XmTextFieldGetSelectionPosition(textFocus_, &left, &right) && right > left;
    return XmTextGetSelectionPosition(textFocus_, &left, &right) && right > left;
  }
  if (VOR_CommandIsOneOf(command, {"paste", "pasteAsQuoted"})) {
    if (!textFocus_ || typeFocus) return false;
    // The subject and the address are header fields, into which quoted text does not belong.
    if (VOR_CommandIs(command, "pasteAsQuoted") && (textFocus_ == subject_ || textFocus_ == addressTextField_))
      return false;
    // Whether the clipboard holds text is asked when the paste runs.
    return true;
  }
  if (VOR_CommandIs(command, "selectAll") && textView_) return textView_->commandEnabled(command, callData, request);
  // Reached for an HTML window when the editor did not claim the command, for instance while a
  // header field has the focus.
  if (VOR_CommandIs(command, "selectAll") && !plainText_) return false;
  if (textView_ && textView_->knowsCommand(command, callData, request))
    return textView_->commandEnabled(command, callData, request);
  if (folderView_ && folderView_->knowsCommand(command, callData, request))
    return folderView_->commandEnabled(command, callData, request);
  return VOR_MNView::commandEnabled(command, callData, request);
}

// The first matching branch wins, so the order is part of the behaviour. The editor's commands
// come first, as commandEnabled has it; the special cases for spellCheck and delete stand before
// the general hand-over to the text view and the folder; the base class is last.
void VOR_ComposeView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // Set by the send and save commands. In plain text these ask for a chrome update at the end, so
  // that menus and toolbar follow the new state.
  bool plainChrome = false;
  if (VOR_AbstractCommand* c = editorCommand(command)) {
    if (c->isEnabled(editorAsView(), request)) c->doCommand(editorAsView(), request);
  } else if (VOR_CommandIs(command, "sendMessageNow")) {
    sendNow();
    plainChrome = true;
  } else if (VOR_CommandIs(command, "sendMessageLater")) {
    sendLater();
    plainChrome = true;
  } else if (VOR_CommandIs(command, "viewSecurity")) {
    // The advisor reads the recipients from the pane: typed addresses go in
    // first (a completion still running finishes this command later).
    if (commitAddresses("viewSecurity")) fe_ShowSecurityInfo(context_);
  } else if (VOR_CommandIs(command, "saveDraft")) {
    save(81);
    plainChrome = true;
  } else if (VOR_CommandIs(command, "saveTemplate")) {
    save(83);
    plainChrome = true;
  } else if (VOR_CommandIs(command, "saveMsg")) {
    save(80);
    plainChrome = true;
  } else if (VOR_CommandIs(command, "saveAs")) {
    if (plainText_) saveAsFile();
    plainChrome = true;
  } else if (VOR_CommandIsOneOf(command, {"quoteOriginalText", "quote"})) {
    if (pane_) MSG_StartQuotation(pane_, QuoteChunk, this);
  } else if (int p = priorityForCommand(command)) {
    setPriority(p);
  } else if (VOR_CommandIs(command, "wrapLongLines")) {
    // Passes the opposite of the context's current switch; a missing context counts as off, so
    // wrapping is then turned on.
    if (textView_) textView_->setWrap(!(context_ && context_->feData && context_->feData->wrapLongLines));
  } else if (VOR_CommandIs(command, "attachAddressBookCard")) {
    if (pane_) MSG_SetComposeOption(pane_, kOptVCard, !MSG_GetComposeOption(pane_, kOptVCard));
  } else if (VOR_CommandIsOneOf(command, {"viewAddresses", "viewAttachments", "viewOptions", "addresseePicker",
                                          "autoComplOnOff", "showComplPicker"})) {
    if (folderView_) folderView_->runCommand(command, callData, request);
  } else if (VOR_CommandIs(command, "options")) {
    // The toolbar's Options button is another way to the options tab, so it is translated to the
    // tab's own command.
    if (folderView_) folderView_->runCommand("viewOptions", callData, request);
  } else if (VOR_CommandIs(command, "toggleAddressArea")) {
    toggleAddressArea();
  } else if (VOR_CommandIs(command, "toggleFormatToolbar")) {
    if (formatToolbar_) {
      formatToolbar_->toggleShowing();
      broadcast(VOR_View::chromeNeedsUpdating);
    }
  } else if (VOR_CommandIs(command, "spellCheck") && !textView_) {
    if (editorView_) vor_SpellCheckHtml(context_);
  } else if (VOR_CommandIs(command, "delete") && AttachDeleteEnabled(folderView_, callData, request)) {
    folderView_->attachView()->runCommand(command, callData, request);
  } else if (VOR_CommandIsOneOf(command, {"attach", "attachFile", "attachWebPage", "deleteAttachment"})) {
    if (folderView_ && folderView_->attachView())
      folderView_->attachView()->runCommand(VOR_CommandIs(command, "attach") ? "attachFile" : command, callData,
                                            request);
  } else if (VOR_CommandIs(command, "deleteItem")) {
    // The type field holds a choice and no text, so there is nothing to delete in it.
    if (textFocus_ && textFocus_ == addressTypeField_) return;
    if (textFocus_ && (textFocus_ == subject_ || textFocus_ == addressTextField_))
      XtCallActionProc(textFocus_, "delete-next-character", request ? request->event : nullptr, nullptr, 0);
    else if (textView_) textView_->runCommand("delete", callData, request);
  } else if (VOR_CommandIs(command, "pasteAsQuoted")) {
    // Quoted text always goes into the body, wherever the focus was.
    if (textView_) {
      // Moves the focus into the body first, so that the clipboard command that follows finds the
      // body as its target.
      XmProcessTraversal(textView_->text(), XmTRAVERSE_CURRENT);
      fe_ClipboardCommand(context_, request ? request->event : nullptr, 3);
    }
  } else if (VOR_CommandIsOneOf(command, {"cut", "copy", "paste"})) {
    Widget w = textFocus_;
    // No text widget has had the focus yet, or the HTML body has it; the editor's own commands
    // were tried at the top.
    if (!w) return;
    Time time = CurrentTime;
    if (XmIsTextField(w)) {
      if (VOR_CommandIs(command, "cut")) XmTextFieldCut(w, time);
      else if (VOR_CommandIs(command, "copy")) XmTextFieldCopy(w, time);
      else XmTextFieldPaste(w);
    } else {
      if (VOR_CommandIs(command, "cut")) XmTextCut(w, time);
      else if (VOR_CommandIs(command, "copy")) XmTextCopy(w, time);
      else XmTextPaste(w);
    }
  } else if (VOR_CommandIs(command, "selectAll")) {
    if (textView_) textView_->runCommand(command, callData, request);
  } else if (textView_ && textView_->knowsCommand(command, callData, request)) {
    // Asked again here, because a command may arrive from a key without having gone through a menu
    // that was greyed out.
    if (textView_->commandEnabled(command, callData, request)) textView_->runCommand(command, callData, request);
  } else if (folderView_ && folderView_->knowsCommand(command, callData, request)) {
    if (folderView_->commandEnabled(command, callData, request)) folderView_->runCommand(command, callData, request);
  } else {
    VOR_MNView::runCommand(command, callData, request);
  }
  if (plainChrome && plainText_) broadcast(VOR_View::chromeNeedsUpdating);
}

// Each state is read from where it is kept: the priority and the address area from this view, the
// card from the pane, the wrapping from the context's data and the tabs from the folder.
bool VOR_ComposeView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (int p = priorityForCommand(command)) return p == priority_;
  if (VOR_CommandIs(command, "attachAddressBookCard")) return pane_ && MSG_GetComposeOption(pane_, kOptVCard);
  if (VOR_CommandIs(command, "wrapLongLines")) return context_ && context_->feData && context_->feData->wrapLongLines;
  // The View menu's toggle shows whether the addresses are shown.
  if (VOR_CommandIs(command, "toggleAddressArea")) return addressAreaShown_;
  if (VOR_CommandIs(command, "toggleFormatToolbar")) return formatToolbar_ && formatToolbar_->isManaged();
  if (folderView_ && VOR_CommandIsOneOf(command, {"viewAddresses", "viewAttachments", "viewOptions"}))
    return folderView_->commandChecked(command, callData, request);
  return VOR_MNView::commandChecked(command, callData, request);
}

char* VOR_ComposeView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "autoComplOnOff") && folderView_)
    return folderView_->commandLabel(command, callData, request);
  return VOR_MNView::commandLabel(command, callData, request);
}

// The choice arrives as the value stored on the item when the menu was built. setPriority does the
// work, and the broadcast then has the matching command's state refreshed for anything else that
// displays it.
void VOR_ComposeView::PriorityChosen(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ComposeView*>(closure);
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  int value = static_cast<int>(reinterpret_cast<intptr_t>(data));
  self->setPriority(value);
  if (value >= 2 && value <= 6)
    self->broadcast(VOR_View::commandNeedsUpdating, const_cast<char*>(kPriorityCommands[value - 2]));
}

// Runs on each edit of the field, so the pane's subject keeps up with the typing. The title
// follows at once only if the preference asks for it; otherwise it is refreshed when the field
// loses the focus.
void VOR_ComposeView::SubjectChanged(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ComposeView*>(closure);
  if (self->pane_) self->storeSubject();
  if (self->updateTitleAsYouType_) self->refreshTitle();
}

void VOR_ComposeView::TabAfterSubjectHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  auto* view = static_cast<VOR_ComposeView*>(self);
  // If an address completion is still running the focus stays where it is. No command is passed,
  // so nothing is repeated when the completion ends.
  if (!view->commitAddresses(nullptr)) return;
  if (view->textView_) XmProcessTraversal(view->textView_->text(), XmTRAVERSE_CURRENT);
  else view->giveEditorFocus();
}

// Tab out of the last address row: the subject comes next. Left to the
// toolkit, the focus would go to the pane's sash, and from there back into
// the address grid.
void VOR_ComposeView::AddressesLeftHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  auto* view = static_cast<VOR_ComposeView*>(self);
  if (view->subject_) XmProcessTraversal(view->subject_, XmTRAVERSE_CURRENT);
}

// The editor gives up its focus state before the subject is recorded. From then on editorCommand
// returns null, and the clipboard commands act on this field.
void VOR_ComposeView::SubjectFocus(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ComposeView*>(closure);
  self->releaseEditorFocus();
  self->textFocus_ = w;
}

void VOR_ComposeView::SubjectLosingFocus(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ComposeView*>(closure)->refreshTitle();
}

void VOR_ComposeView::ArrowActivated(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ComposeView*>(closure)->toggleAddressArea();
}

void VOR_ComposeView::RealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ComposeView*>(self)->afterRealize();
}

// The notice carries the widget that took the focus: an address field, a type field or the
// plain-text body. It is compared with the outliner's current fields, and a match is remembered,
// since commandEnabled and runCommand treat those two differently. In any case the widget becomes
// the target of the clipboard commands.
void VOR_ComposeView::FocusNoticeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  auto* view = static_cast<VOR_ComposeView*>(self);
  auto w = static_cast<Widget>(call);
  VOR_AddressOutliner* o =
      view->folderView_ && view->folderView_->addressView() ? view->folderView_->addressView()->outliner() : nullptr;
  if (o && w == o->addressField()) view->addressTextField_ = w;
  if (o && w == o->typeField()) view->addressTypeField_ = w;
  view->releaseEditorFocus();
  view->textFocus_ = w;
}

// The editor's commands act on the editor's own view.
VOR_View* VOR_ComposeView::editorAsView() {
  // The editor body's type is an interface that need not be a view, so the view is looked for by a
  // cast. This view stands in when there is none.
  auto* view = dynamic_cast<VOR_View*>(editorView_);
  return view ? view : this;
}

// Returns the editor's command only while the HTML body is the target, which is when textFocus_ is
// null. A non-null result makes commandEnabled and runCommand leave the whole decision to the
// editor.
VOR_AbstractCommand* VOR_ComposeView::editorCommand(const char* command) {
  if (plainText_ || !editorView_ || textFocus_) return nullptr;
  if (!VOR_CommandIsOneOf(command, {"undo", "cut", "copy", "paste", "pasteAsQuoted", "deleteItem", "selectAll"}))
    return nullptr;
  return editorView_->findCommand(command);
}

// The editor's drawing area (the view's own widget when it has none): clicks
// and focus changes there move the clipboard commands between the body and
// the text fields; Ctrl+Tab leaves it.
void VOR_ComposeView::watchEditorArea() {
  editorArea_ = context_ && context_->feData && context_->feData->drawingArea ? context_->feData->drawingArea
                                                                              : editorView_->mainWidget();
  if (!editorArea_) return;
  static bool actionsAdded = false;
  if (!actionsAdded) {
    static XtActionsRec actions[] = {{const_cast<char*>("CvTabTraversePrev"), CvTabTraversePrevAction},
                                     {const_cast<char*>("CvTabTraverseNext"), CvTabTraverseNextAction}};
    XtAppAddActions(XtWidgetToApplicationContext(editorArea_), actions, XtNumber(actions));
    actionsAdded = true;
  }
  // The Ctrl+Tab actions find the view here, the same way as on the subject field.
  XtVaSetValues(editorArea_, XmNuserData, this, nullptr);
  // Ctrl+Tab runs the Prev action and Ctrl+Shift+Tab the Next one. With Meta or Alt held neither
  // line matches, and a plain Tab stays with the editor.
  XtOverrideTranslations(editorArea_,
                         XtParseTranslationTable("~Meta ~Alt Ctrl ~Shift <Key>Tab:  CvTabTraversePrev()\n"
                                                 " ~Meta ~Alt Ctrl  Shift <Key>Tab:  CvTabTraverseNext()"));
  XtAddEventHandler(editorArea_, ButtonPressMask | ButtonReleaseMask | FocusChangeMask, False, EditorAreaEvent, this);
  // The body's border tells whether the keys go to it.
  if (Widget around = XtParent(editorArea_)) XtVaSetValues(around, XmNborderWidth, 2, nullptr);
  showEditorBorder(false);
}

// The border belongs to the parent of the drawing area. It may already be on its way out when the
// focus is released during closing, so it is checked before use. With the focus it takes the
// highlight colour; without it, the context's shadow colour if there is one, else the parent's
// own.
void VOR_ComposeView::showEditorBorder(bool focused) {
  Widget around = editorArea_ ? XtParent(editorArea_) : nullptr;
  if (!around || !VorIsLiveWidget(around)) return;
  Pixel pixel = 0;
  if (focused) {
    XtVaGetValues(editorArea_, XmNhighlightColor, &pixel, nullptr);
  } else if (context_ && context_->feData && context_->feData->bottomShadowPixel) {
    pixel = context_->feData->bottomShadowPixel;
  } else {
    XtVaGetValues(around, XmNbottomShadowColor, &pixel, nullptr);
  }
  XtVaSetValues(around, XmNborderColor, pixel, nullptr);
}

void VOR_ComposeView::EditorAreaEvent(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* self = static_cast<VOR_ComposeView*>(closure);
  switch (event->type) {
    case ButtonPress:
      // A press with any button but the third is remembered, and the focus moves on its release.
      // With button 1, the press sets the mark and the release clears it, commits the addresses
      // and moves the focus. With button 3 the mark stays unset and the release does nothing.
      if (event->xbutton.button != Button3) self->editorClickPending_ = true;
      break;
    case ButtonRelease:
      if (!self->editorClickPending_) break;
      self->editorClickPending_ = false;
      if (self->commitAddresses(nullptr)) self->giveEditorFocus();
      break;
    case FocusIn:
      // The subject and the address field keep their claim when the drawing area reports the
      // focus; a click is what takes it from them. Another recorded widget, such as the type
      // field, gives way.
      if (!self->textFocus_ || (self->textFocus_ != self->subject_ && self->textFocus_ != self->addressTextField_))
        self->giveEditorFocus();
      break;
    case FocusOut: self->releaseEditorFocus(); break;
    default: break;
  }
}

// The flag is set before the traversal, because that brings a FocusIn which calls this again; the
// second call then returns at once. Clearing textFocus_ is what turns the clipboard commands over
// to the editor.
void VOR_ComposeView::giveEditorFocus() {
  if (editorHasFocus_ || !editorArea_) return;
  editorHasFocus_ = true;
  textFocus_ = nullptr;
  showEditorBorder(true);
  editorView_->setFocused(true);
  XmProcessTraversal(editorArea_, XmTRAVERSE_CURRENT);
}

// Does not name a new owner: callers that know which text widget comes next set textFocus_
// themselves. Harmless to repeat, and in plain text the flag is never set.
void VOR_ComposeView::releaseEditorFocus() {
  if (!editorHasFocus_) return;
  editorHasFocus_ = false;
  editorView_->setFocused(false);
  showEditorBorder(false);
}

void VOR_ComposeView::ReleaseEditorFocusHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ComposeView*>(self)->releaseEditorFocus();
}

// ---- VOR_ComposeFrame -------------------------------------------------------------------

VOR_ComposeFrame::VOR_ComposeFrame(Widget parent, WindowChrome* chrome, ViewContext* parentContext,
                                   MSG_CompositionFields* fields, const char* initialText, bool html)
    : VOR_Frame("Composition", parent, nullptr, 4, chrome, false, true, true, true, true),
      html_(html),
      explicitChrome_(chrome != nullptr) {
  geometryPrefix_ = "mail.compose";
  // Made before the menus and the toolbar, whose commands it answers. It also makes the pane, so
  // compositionPane is valid from here on.
  view_compose_ = new VOR_ComposeView(this, viewParent_, context_, parentContext, fields, initialText, html);
  XtVaSetValues(view_compose_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(view_compose_);
  view_compose_->manage();
  // Read back from the view, which may have fallen back to plain text although HTML was asked for.
  html_ = !view_compose_->plainText();
  installMenubarSpec(g_menubar);
  installToolbarSpec(ComposeToolbar());
  if (parentContext && parentContext->feData && parentContext->feData->invertHtmlCompose) {
    parentContext->feData->invertHtmlCompose = 0;
    if (context_ && context_->feData) context_->feData->invertHtmlCompose = 0;
  }
  // The remembered toolbar state applies to ordinary windows; a caller that passed its own chrome
  // has already decided what is shown.
  if (!explicitChrome_ && toolbox_ && toolbar_) {
    if (!g_toolbarShown) toolbar_->unmanage();
  }
  layoutChrome(true);
}

VOR_ComposeFrame::~VOR_ComposeFrame() {
  // Set before the pane is dropped, because dropping it can come back through paneDestroyed, which
  // must not try to close a window already being destroyed. After a finished send the pane is gone
  // and there is nothing to drop.
  destroying_ = true;
  if (!sendFinished_ && view_compose_ && view_compose_->pane()) view_compose_->dropPane();
}

MSG_Pane* VOR_ComposeFrame::compositionPane() { return view_compose_ ? view_compose_->pane() : nullptr; }

void VOR_ComposeFrame::startBody() {
  if (view_compose_) view_compose_->startBody();
}

// Puts two pane options into a number from 0 to 3: the first counts 1, the second counts 2, so
// both together give 3. The four values match the four pictures of the viewSecurity button, the
// plain one and the three that ComposeToolbar adds.
int VOR_ComposeFrame::securityStatus() {
  MSG_Pane* pane = compositionPane();
  if (!pane) return 0;
  return (MSG_GetComposeOption(pane, 1) ? 1 : 0) | (MSG_GetComposeOption(pane, 2) ? 2 : 0);
}

void VOR_ComposeFrame::paneDestroyed() {
  // The window's own destructor drops the pane: nothing is left to close.
  if (destroying_) return;
  // Set before the close request, so that isOkToClose agrees without asking about a message
  // already sent. The view lets go of its pane pointer at the same time, and later commands see a
  // null pane.
  sendFinished_ = true;
  if (view_compose_) view_compose_->attachPane(nullptr);
  // A message queued for later closes its window from here; otherwise allConnectionsComplete does
  // it.
  if (view_compose_ && view_compose_->queuedForLater()) requestClose();
}

void VOR_ComposeFrame::allConnectionsComplete(void* callData) {
  MSG_Pane* pane = compositionPane();
  // A pane whose delivery finished deletes itself here (paneDestroyed).
  if (pane && !MSG_DeliveryInProgress(pane)) MSG_ComposeDeliveryFinished(pane);
  // Tested after the call above, because finishing the delivery may have destroyed the pane and
  // set this flag on the way. The base class is skipped, as the window is about to go.
  if (sendFinished_) {
    requestClose();
    return;
  }
  VOR_Frame::allConnectionsComplete(callData);
}

// The cheap reasons to agree come first, and the question is asked only for a body that has text
// and was modified. The body is fetched for its length alone and given back at once.
bool VOR_ComposeFrame::isOkToClose() {
  if (sendFinished_) return true;
  if (!view_compose_) return true;
  char* body = nullptr;
  int32_t length = 0, flags = 0;
  view_compose_->getMessageBody(&body, &length, &flags);
  view_compose_->freeMessageBody(body);
  if (length == 0) return true;
  if (!view_compose_->isBodyModified()) return true;
  // A signal ends the program: no one is there to answer.
  if (fe_ExitPending()) return true;
  switch (fe_ComposeCloseQuestion(shell())) {
    // 4 saves a draft and closes, and 1 closes without saving. Anything else, a cancelled question
    // or one whose dialog vanished, keeps the window open.
    case 4: view_compose_->runCommand(VOR_CommandNameIntern("saveDraft"), nullptr, nullptr); return true;
    case 1: return true;
    default: return false;
  }
}

bool VOR_ComposeFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(
          command, {"viewSecurity", "searchAddress", "addresseePicker", "cut", "copy", "paste", "deleteItem", "undo"}))
    return true;
  return VOR_Frame::knowsCommand(command, callData, request);
}

// The editing commands are answered by the view, which knows which field or body has the focus,
// and not by the frame's general rules.
bool VOR_ComposeFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"viewSecurity", "searchAddress", "addresseePicker"})) return true;
  if (VOR_CommandIsOneOf(command, {"cut", "copy", "paste", "deleteItem", "undo"}))
    return view_compose_ && view_compose_->commandEnabled(command, callData, request);
  return VOR_Frame::commandEnabled(command, callData, request);
}

// Sends these commands to the view directly, past the frame's own dispatch, to match what
// knowsCommand and commandEnabled say about them.
void VOR_ComposeFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"paste", "cut", "copy", "deleteItem", "undo", "viewSecurity"})) {
    if (view_compose_) view_compose_->runCommand(command, callData, request);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

void VOR_ComposeFrame::toolbarClosed(void*) { g_toolbarOpen = false; }
void VOR_ComposeFrame::toolbarOpened(void*) { g_toolbarOpen = true; }

// ---- entries ------------------------------------------------------------------------------

namespace {

// Lives on the stack of fe_ComposeCloseQuestion while its loop runs, and the dialog's callbacks
// write into it. value is 4 for yes, 1 for no, 2 for cancel and 22 when the dialog was destroyed
// without an answer.
struct CloseAnswer {
  int value = 0;
  bool done = false;
};

void CloseYes(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<CloseAnswer*>(closure);
  a->value = 4;
  a->done = true;
}
void CloseNo(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<CloseAnswer*>(closure);
  a->value = 1;
  a->done = true;
}
void CloseCancel(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<CloseAnswer*>(closure);
  a->value = 2;
  a->done = true;
}
// A button's answer stands if there was one; 22 is recorded only when the dialog goes away
// unanswered.
void CloseGone(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<CloseAnswer*>(closure);
  if (!a->done) a->value = 22;
  a->done = true;
}

}  // namespace

// Shows the question and runs the main loop until a callback sets done, so other events are
// handled in the meantime and the caller gets a plain return value. isOkToClose relies on 4 and 1
// alone.
int fe_ComposeCloseQuestion(Widget parent) {
  CloseAnswer answer;
  // Without automatic unmanaging a button press does not take the box down by itself; it stays up
  // until this function destroys it.
  Arg args[] = {{const_cast<char*>(XmNdialogStyle), XmDIALOG_FULL_APPLICATION_MODAL},
                {const_cast<char*>(XmNautoUnmanage), False}};
  Widget box = XmCreateQuestionDialog(parent, const_cast<char*>("composeCloseWarning"), args, XtNumber(args));
  XmString text = XmStringCreateLtoR(
      const_cast<char*>("Message has not been sent. Do you want to\nsave the message in the Drafts Folder?"),
      const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(box, XmNmessageString, text, nullptr);
  XmStringFree(text);
  // The box's own OK and Help are hidden, and "yes" and "no" are added as extra children, while
  // the built-in Cancel button is kept for the third answer.
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  Widget yes = XtVaCreateManagedWidget("yes", xmPushButtonGadgetClass, box, nullptr);
  Widget no = XtVaCreateManagedWidget("no", xmPushButtonGadgetClass, box, nullptr);
  XtAddCallback(yes, XmNactivateCallback, CloseYes, &answer);
  XtAddCallback(no, XmNactivateCallback, CloseNo, &answer);
  XtAddCallback(box, XmNcancelCallback, CloseCancel, &answer);
  XtAddCallback(box, XmNdestroyCallback, CloseGone, &answer);
  XtManageChild(box);
  // Main-loop steps, so that a signal's exit waits for this question to end;
  // it ends as cancelled, and the window stays until the exit closes it.
  while (!answer.done && !fe_ExitPending()) fe_MainLoopOnce();
  if (!answer.done) answer.value = 2;
  // The destroy callback comes off first: Xt may put off part of the destruction, and the callback
  // would then write to an answer whose stack frame is gone. For 22 the dialog is already being
  // destroyed and must not be touched. Destroying the parent removes the dialog's shell along with
  // the box.
  if (answer.value != 22) {
    XtRemoveCallback(box, XmNdestroyCallback, CloseGone, &answer);
    XtDestroyWidget(XtParent(box));
  }
  return answer.value;
}

// Null for no context and for one whose frame is not a composition window, so callers can pass any
// context and test the result.
VOR_ComposeFrame* fe_ComposeFrameOf(ViewContext* context) {
  if (!context) return nullptr;
  return dynamic_cast<VOR_ComposeFrame*>(VOR_ContextFrameObject(context));
}

// False means that this context has no composition window, and the output arguments are then left
// as they were.
bool fe_GetCompositionBody(ViewContext* context, char** body, int32_t* length, int32_t* flags) {
  VOR_ComposeFrame* frame = fe_ComposeFrameOf(context);
  if (!frame || !frame->composeView()) return false;
  frame->composeView()->getMessageBody(body, length, flags);
  return true;
}

// The way in for loaded documents; each call moves an HTML body one step further in
// editorDocumentLoaded. Other contexts are ignored.
void fe_ComposeDocumentLoaded(ViewContext* context) {
  VOR_ComposeFrame* frame = fe_ComposeFrameOf(context);
  if (frame && frame->composeView()) frame->composeView()->editorDocumentLoaded();
}

void fe_UpdateSecurityOptions(ViewContext* context) {
  if (VOR_ComposeFrame* frame = fe_ComposeFrameOf(context)) frame->broadcast("VOR_ComposeView::updateSecurityOption");
}

// Finds the window from the pane through the pane's view. A pane without a view, or one shown in
// another kind of window, is passed over.
static void ComposePaneDestroyedSlot(MSG_Pane* pane) {
  VOR_MNView* view = pane ? fe_PaneView(pane) : nullptr;
  auto* frame = view ? dynamic_cast<VOR_ComposeFrame*>(view->topComponent()) : nullptr;
  if (frame) frame->paneDestroyed();
}

static void* OpenComposeWindow(Widget parent, WindowChrome* chrome, ViewContext* parentContext, void* fields,
                               void* further, int htmlMode, bool news) {
  // A site's own mail client composes the addressed message instead.
  if (const auto* f = static_cast<const MSG_CompositionFields*>(fields))
    if (fe_AltMailCompose(f->FieldText(MSG_FieldTo), f->FieldText(MSG_FieldOrganization),
                          f->FieldText(MSG_FieldSubject), f->BodyText(), f->FieldText(MSG_FieldCc),
                          f->FieldText(MSG_FieldBcc)))
      return nullptr;
  // 1 asks for plain text and 2 for HTML. Any other value follows the preference, which counts as
  // plain text when it cannot be read, and the parent's flag turns that round: with the preference
  // set to HTML and the flag raised, the window opens in plain text.
  bool html = htmlMode == 2;
  if (htmlMode != 1 && htmlMode != 2) {
    bool pref = false;
    PREF_ReadBool("mail.html_compose", &pref);
    html = pref;
    if (parentContext && parentContext->feData && parentContext->feData->invertHtmlCompose) html = !pref;
  }
  // The flag asks for the other format for one window only.
  if (parentContext && parentContext->feData) parentContext->feData->invertHtmlCompose = 0;
  auto* given = static_cast<MSG_CompositionFields*>(fields);
  // Empty fields are made only when the caller brought none. The caller's own fields are not
  // deleted here.
  MSG_CompositionFields* made = given ? nullptr : new MSG_CompositionFields();
  auto* frame = new VOR_ComposeFrame(parent ? parent : fe_TopLevelShell(), chrome, parentContext, given ? given : made,
                                     static_cast<const char*>(further), html);
  // The pane copied the fields it was given.
  delete made;
  VOR_ComposeView* view = frame->composeView();
  VOR_AddressFolderView* addresses = view && view->folderView() ? view->folderView()->addressView() : nullptr;
  // A message to a newsgroup that has no addressee yet gets its first row set to the newsgroup
  // type; rows filled in from the fields are left as they are.
  if (news && addresses && addresses->rowCount() == 0) {
    addresses->setRowType(0, VOR_AddrNewsgroup);
    if (addresses->outliner()) addresses->outliner()->rowsChanged();
  }
  frame->manage();
  // Asks the view and not the html variable, since the view may have fallen back to plain text.
  // Such a body is started by afterRealize.
  if (!view->plainText()) frame->startBody();
  return frame->compositionPane();
}

// Connects this window code to the front end through two tables of functions. Both start out
// zeroed, so entries not named here stay null. It has to run before a composition window is asked
// for through them.
void fe_InstallComposePaneSlots() {
  FE_MailOps ops = {};
  ops.composePaneDestroyed = ComposePaneDestroyedSlot;
  FE_InstallMailOps(ops);
  FE_ComposeWindowOps windows{};
  windows.openComposeWindow = OpenComposeWindow;
  windows.updateComposeSecurityOption = fe_UpdateSecurityOptions;
  FE_InstallComposeWindowOps(windows);
}
