// Getting new mail from a view: the movemail question, a download of the
// pane's new-mail command, or the system spool moved by movemail into
// "<mail directory>/.corvanis.mail-recovery" and incorporated into the
// Inbox. The recovery file stays on disk until its messages are in, so a
// move that was interrupted is taken in before the spool is touched again.
#include "xmail/xmnewmail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/mpservices.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "xdialogs/mailwarn.h"
#include "xdialogs/xdcalls.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xmail/xmchild.h"
#include "xmail/xmdownload.h"
#include "xmail/xmfront.h"
#include "xmail/xmslots.h"
#include "xmail/xmview.h"

namespace {

struct MovemailRecord {
  ViewContext* context;
  char destination[512];
  bool recovering;
  FILE* stream;
};

bool FrameIsLive(VOR_Frame* frame) {
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (f == frame) return true;
  return false;
}

// The spool is fetched after the leftover is in; from the main loop, not
// from inside the incorporation that is finishing.
void FetchAgain(XtPointer closure, XtIntervalId*) {
  auto* frame = static_cast<VOR_Frame*>(closure);
  if (!FrameIsLive(frame)) return;
  const char* command = VOR_CommandNameIntern("getNewMessages");
  if (frame->knowsCommand(command, nullptr, nullptr) && frame->commandEnabled(command, nullptr, nullptr))
    frame->runCommand(command, nullptr, nullptr);
}

void MovemailDone(void* closure, bool success) {
  auto* record = static_cast<MovemailRecord*>(closure);
  VOR_Frame* frame = VOR_FrameForContext(record->context);
  if (record->stream) fclose(record->stream);
  if (success) {
    unlink(record->destination);
    if (!record->recovering) {
      fe_SetBiffState(1);
      if (frame) frame->broadcast(VOR_Frame::allConnectionsCompleteCallback);
    } else if (frame && frame->mainWidget()) {
      XtAppAddTimeOut(XtWidgetToApplicationContext(frame->mainWidget()), 0, FetchAgain, frame);
    }
  }
  free(record);
}

// Hands the open file to the Inbox; the record goes with it.
void Incorporate(MSG_Pane* pane, MovemailRecord* record, bool recovering) {
  record->recovering = recovering;
  MSG_InboxFromSpoolFile(pane, record->stream, MovemailDone, record);
}

void FetchBySpool(VOR_MNView* view) {
  ViewContext* context = view->browserContext();
  if (PREF_BoolValue("mail.leave_on_server")) {
    FE_ShowAlert(context,
                 "The ``Leave on Server'' option only works when\nusing a POP3 server, not when using a local\n"
                 "mail spool directory.  To retrieve your mail,\nfirst turn off that option in the Servers pane\n"
                 "of the Mail and News Preferences.");
    return;
  }
  auto* record = static_cast<MovemailRecord*>(calloc(1, sizeof(MovemailRecord)));
  if (!record) return;
  record->context = context;
  const char* spool = fe_MailSpoolPath();
  if (!spool) {
    free(record);
    FE_ShowAlert(context, "Please set the $MAIL environment variable to the\nlocation of your mail-spool file.");
    return;
  }
  MSG_Pane* pane = view->pane();
  const char* directory = MSG_GetMailDirectory(pane ? pane->PrefsObject() : nullptr);
  snprintf(record->destination, sizeof record->destination, "%s/.corvanis.mail-recovery", directory ? directory : "");
  struct stat st;
  if (stat(record->destination, &st) == 0) {
    if (st.st_size == 0) {
      unlink(record->destination);
    } else {
      record->stream = fopen(record->destination, "r");
      if (!record->stream) {
        char lead[1024];
        snprintf(lead, sizeof lead, "Unable to open %.900s", record->destination);
        free(record);
        fe_ShowErrnoMessage(context, lead);
        return;
      }
      Incorporate(pane, record, true);
      return;
    }
  }
  bool moved = PREF_BoolValue("mail.use_builtin_movemail") ? fe_BuiltinMovemail(context, spool, record->destination)
                                                           : fe_RunMovemail(context, spool, record->destination);
  if (moved) record->stream = fopen(record->destination, "r");
  if (!record->stream) {
    free(record);
    return;
  }
  Incorporate(pane, record, false);
}

}  // namespace

bool fe_RunMovemail(ViewContext* context, const char* spool, const char* destination) {
  char* program = nullptr;
  if (PREF_ReadStringCopy("mail.movemail_program", &program) != 0 || !program) program = strdup("");
  const char* argv[] = {program ? program : "", spool, destination, nullptr};
  bool ok = fe_RunChildProgram(context, argv, "movemail");
  free(program);
  return ok;
}

void fe_MailDownload(VOR_MNView* view, int32_t command) {
  VOR_Component* top = view->topComponent();
  Widget parent = top && top->mainWidget() ? XtParent(top->mainWidget()) : nullptr;
  if (!parent) parent = fe_TopLevelShell();
  if (!parent) return;
  auto* window = new VOR_MailDownloadFrame(parent, VOR_FrameForContext(view->browserContext()), view->pane());
  if (command == 1) window->getNewMailAll();
  else window->getNewMail();
}

void fe_MailCleanUpDisk(VOR_MNView* view) {
  MSG_Master* master = fe_MailMasterObject();
  if (!master || !master->AnyFolderNeedsCleanup() || !VOR_FrameForContext(view->browserContext())) return;
  master->StartCleanup(view->pane());
}

void fe_FetchNewMail(VOR_MNView* view) {
  ViewContext* context = view->browserContext();
  const bool movemail = PREF_BoolValue("mail.use_movemail");
  if (movemail && PREF_BoolValue("mail.movemail_warn") && !fe_MovemailWarning(context)) return;
  bool enabled = false;
  if (MSG_QueryCommandState(view->pane(), 0, nullptr, 0, &enabled, nullptr, nullptr, nullptr) != 0 || !enabled) return;
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->broadcast(VOR_VellumoApp::startingToGetNewMail, nullptr);
  if (view->newsMode() || !movemail) {
    fe_MailDownload(view, 0);
    return;
  }
  FetchBySpool(view);
  app->broadcast(VOR_VellumoApp::doneGettingNewMail, nullptr);
}

static void RememberMailPasswordSlot(ViewContext* context, const char* obscuredPassword) {
  if (!obscuredPassword) return;
  bool remember = false, protect = false;
  PREF_ReadBool("mail.remember_password", &remember);
  PREF_ReadBool("mail.password_protect_local_cache", &protect);
  // Kept as the POP3 module holds it: obscured, never in the clear.
  PREF_WriteString("mail.pop_password", remember || protect ? obscuredPassword : "");
  // At once: a program that ends without its orderly exit keeps it, and one
  // kept before is gone from the file when it is no longer wanted.
  if (fe_SaveUserPrefs() != 0) fe_ShowErrnoMessage(context, FE_MessageText(kMsgErrorSavingPassword));
}

void fe_InstallMailPasswordSlots() {
  FE_MailOps ops = {};
  ops.rememberMailPassword = RememberMailPasswordSlot;
  FE_InstallMailOps(ops);
}
