// The mail download window and its view. The view owns a progress pane in
// the window's own context: the download's network loads run there, so the
// window's Cancel and its end follow that download alone, and the mail
// window that asked stays usable meanwhile.
#include "xmail/xmdownload.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/logo.h"
#include "xmail/xmfront.h"

namespace {

// Runs one fetch or clean-up job in a window of its own and closes the window when the job ends.
// The frame builds the view and subscribes to its two notices before a job can start. Each job
// shows the window, then has the view set its label, tell the toolbars and hand the work to its
// progress pane. The pane reports through onPaneChange, which turns two of its codes into the
// notices. Either progressDone or the end of the context's connections closes the window, and
// closing_ keeps the second from acting after the first.
class WidgetComponent : public VOR_Component {
 public:
  WidgetComponent(Widget w, VOR_Component* top) : VOR_Component(w, top) {}
};

void SetLabel(Widget label, const char* text) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(text));
  XtVaSetValues(label, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

constexpr const char* kGetting = "Getting new messages...";
constexpr const char* kCleaning = "Cleaning up news messages...";

}  // namespace

const char* VOR_MailDownloadView::pastPasswordCheck = "VOR_MailDownloadView::pastPasswordCheck";
const char* VOR_MailDownloadView::progressDone = "VOR_MailDownloadView::progressDone";

VOR_MailDownloadView::VOR_MailDownloadView(VOR_Component* top, Widget parent, ViewContext* context, MSG_Pane* owner)
    : VOR_MNView(top, nullptr, context, nullptr) {
  Widget area = XtVaCreateWidget("topArea", xmFormWidgetClass, parent, nullptr);
  setMainWidget(area);
  logo_ = new VOR_Logo(top, area, "logo", 0);
  XtVaSetValues(logo_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  logo_->manage();
  label_ = XtVaCreateManagedWidget("label", xmLabelWidgetClass, area, XmNleftAttachment, XmATTACH_FORM,
                                   XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, logo_->mainWidget(),
                                   XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, logo_->mainWidget(),
                                   XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, logo_->mainWidget(),
                                   XmNrecomputeSize, False, nullptr);
  // Room for the longer of the two texts the label shows.
  XmString text = XmStringCreateLocalized(const_cast<char*>(kGetting));
  XmRenderTable fonts = nullptr;
  XtVaGetValues(label_, XmNrenderTable, &fonts, nullptr);
  Dimension width = fonts ? XmStringWidth(fonts, text) : 0;
  // Twice the measured width: the text measured has 23 characters and the clean-up text 28, so the
  // doubled width has room for both. XmNrecomputeSize is off, so SetLabel does not resize the
  // label later.
  XtVaSetValues(label_, XmNlabelString, text, XmNwidth, static_cast<Dimension>(2 * width), nullptr);
  XmStringFree(text);
  // The owner may be null; the master then comes from fe_EnsureMailMaster.
  MSG_Master* master = owner ? owner->Master() : fe_EnsureMailMaster();
  attachPane(MSG_NewProgressPane(context, master, owner));
}

VOR_MailDownloadView::~VOR_MailDownloadView() {
  // Dropped here and not left to the base destructor, which would run after the broadcast, while
  // the toolbars would still find the pane.
  dropPane();
  // The pane that kept Get Msg disabled in the asking window is gone: the
  // toolbars ask again (an IMAP download changes no folder after it ends,
  // so nothing else would make them).
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::MNChromeNeedsUpdating);
}

void VOR_MailDownloadView::startDownload(const char* text, int32_t command) {
  SetLabel(label_, text);
  // Sent from the application object, not from this view, so that it reaches the toolbars of other
  // windows.
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::MNChromeNeedsUpdating);
  // A negative status broadcasts progressDone before this call returns, so the frame may be asked
  // to close while getNewMail is still running. Nothing here may depend on the window after this
  // line.
  started(MSG_RunPaneCommand(pane_, command, nullptr, 0));
}

void VOR_MailDownloadView::started(int status) {
  // Nothing was started (the pane's alert said why, or there was nothing
  // to do), so no load will end to close the window.
  if (status < 0) broadcast(progressDone);
}

// The two fetches show the same text and differ only in the command number given to the pane.
void VOR_MailDownloadView::getNewMail() { startDownload(kGetting, 0); }
void VOR_MailDownloadView::getNewMailAll() { startDownload(kGetting, 1); }

void VOR_MailDownloadView::cleanUpNews() {
  SetLabel(label_, kCleaning);
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::MNChromeNeedsUpdating);
  // Has its own entry point instead of a pane command, but its status is handled as for a fetch.
  started(MSG_CleanUpNews(pane_));
}

void VOR_MailDownloadView::onPaneChange(bool asynchronous, int32_t code, uintptr_t value) {
  // Codes 8 and 9 end here as notices, and the base class does not see them; other codes pass
  // through unchanged.
  if (code == 8) broadcast(pastPasswordCheck);
  else if (code == 9) broadcast(progressDone);
  else VOR_MNView::onPaneChange(asynchronous, code, value);
}

// ---- The frame ---------------------------------------------------------------------------

VOR_MailDownloadFrame::VOR_MailDownloadFrame(Widget toplevel, VOR_Frame* parentFrame, MSG_Pane* owner)
    : VOR_Frame("MessageDownload", toplevel, parentFrame, 9, nullptr, false, false, false, true, true) {
  // The view gets the frame's own context, the same one that commandEnabled and runCommand use to
  // check and stop the loads.
  mailView_ = new VOR_MailDownloadView(this, viewParent_, context_, owner);
  XtVaSetValues(mailView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(mailView_);
  // With 8 divisions, the button's edges at 3 and 5 centre it on a quarter of the width: in a form
  // 400 pixels wide it runs from 150 to 250.
  Widget form = XtVaCreateWidget("stopButtonForm", xmFormWidgetClass, formWidget(), XmNfractionBase, 8, nullptr);
  stopButton_ = XtVaCreateManagedWidget("stopLoading", xmPushButtonWidgetClass, form, XmNleftAttachment,
                                        XmATTACH_POSITION, XmNleftPosition, 3, XmNrightAttachment, XmATTACH_POSITION,
                                        XmNrightPosition, 5, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XtAddCallback(stopButton_, XmNactivateCallback, StopPressed, this);
  XtVaSetValues(form, XmNinitialFocus, stopButton_, nullptr);
  // The lower slot takes a component, so the plain form is wrapped in one.
  auto* lower = new WidgetComponent(form, this);
  lower->manage();
  attachLowerComponent(lower);
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
  // Subscribed before any job is started, because a job that starts nothing broadcasts
  // progressDone at once.
  mailView_->subscribe(VOR_MailDownloadView::pastPasswordCheck, this, PastPasswordCheck);
  mailView_->subscribe(VOR_MailDownloadView::progressDone, this, ProgressDone);
  mailView_->manage();
  layoutChrome(true);
}

VOR_MailDownloadFrame::~VOR_MailDownloadFrame() {
  // Sent from the destructor, so it goes out however the window came to close, and after a news
  // clean-up too.
  VOR_VellumoApp::singleton()->broadcast(VOR_VellumoApp::doneGettingNewMail);
}

void VOR_MailDownloadFrame::show() {
  manage();
  VOR_Frame* over = parentFrame();
  // Without a managed parent window or a realized shell of our own there is nothing to centre on,
  // and the position is left alone.
  if (!over || !over->isManaged() || !shell() || !XtIsRealized(shell())) return;
  Screen* screen = XtScreen(shell());
  // Half the difference in size is added to the parent's corner: a parent at 100 and 800 wide with
  // a window 400 wide gives 300.
  int x = over->getX() + (over->getWidth() - getWidth()) / 2;
  int y = over->getY() + (over->getHeight() - getHeight()) / 2;
  // Kept on the screen: a window larger than the one it is centred over
  // would start above or left of it.
  if (x + getWidth() > WidthOfScreen(screen)) x = WidthOfScreen(screen) - getWidth();
  if (y + getHeight() > HeightOfScreen(screen)) y = HeightOfScreen(screen) - getHeight();
  // Zero is applied last, so a window wider than the screen (1000 on 800 gives -200) starts at the
  // left edge and keeps its top left corner visible.
  moveTo(x < 0 ? 0 : x, y < 0 ? 0 : y);
}

void VOR_MailDownloadFrame::getNewMail() {
  // Shown first: a job that starts nothing asks for the close before the next call returns, and
  // showing the window after that would bring it back.
  show();
  mailView_->getNewMail();
}

void VOR_MailDownloadFrame::getNewMailAll() {
  show();
  mailView_->getNewMailAll();
}

void VOR_MailDownloadFrame::cleanUpNews() {
  show();
  mailView_->cleanUpNews();
}

void VOR_MailDownloadFrame::StopPressed(Widget w, XtPointer closure, XtPointer) {
  auto* frame = static_cast<VOR_MailDownloadFrame*>(closure);
  // The widget's name is the command, so renaming the button would break it. Going through the
  // command methods means that a press after the loads have ended does nothing.
  const char* command = XtName(w);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, w);
  if (frame->knowsCommand(command, nullptr, &request) && frame->commandEnabled(command, nullptr, &request))
    frame->runCommand(command, nullptr, &request);
}

void VOR_MailDownloadFrame::PastPasswordCheck(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  // Calls manage and not show, so the window is not centred again over its parent.
  static_cast<VOR_MailDownloadFrame*>(self)->manage();
}

void VOR_MailDownloadFrame::ProgressDone(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MailDownloadFrame*>(self)->requestClose();
}

bool VOR_MailDownloadFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  return VOR_CommandIs(command, "stopLoading") || VOR_Frame::knowsCommand(command, callData, request);
}

bool VOR_MailDownloadFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // Enabled only while something in the context's tree is active.
  if (VOR_CommandIs(command, "stopLoading")) return context_ && fe_ContextTreeActive(context_);
  return VOR_Frame::commandEnabled(command, callData, request);
}

void VOR_MailDownloadFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "stopLoading")) {
    // Only stops the loads; closing is left to progressDone and allConnectionsComplete.
    if (context_) XP_StopContextTree(context_);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

void VOR_MailDownloadFrame::allConnectionsComplete(void* callData) {
  VOR_Frame::allConnectionsComplete(callData);
  // Covers a job whose connections end without a progressDone first. If a close was already
  // requested, no second one is started.
  if (!closing_) closeAfterDialogs();
}

void VOR_MailDownloadFrame::requestClose() {
  // Set before the base class acts, so that connections ending during the close find it true.
  closing_ = true;
  VOR_Frame::requestClose();
}

VOR_Logo* VOR_MailDownloadFrame::logo() { return mailView_ ? mailView_->logo() : nullptr; }
