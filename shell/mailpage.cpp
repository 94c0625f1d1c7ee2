// "sendPage": an editor mails its own document (saved first); a browser
// window the page it shows, as a link and attachment. Kept apart from the X
// headers, whose macros clash with the editor's.
#include "editor/edtsave.h"
#include "mail/compose/msgcompose.h"
#include "runtime/viewcontext.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"

void fe_ShellMailPage(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  if (context->isEditor) EDIT_MailPage(context);
  else MSG_MailCurrentPage(context);
}

static void MailLinkSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  MSG_MailPageAddress(context);
}

void fe_InstallMailPageSlots() {
  FE_ContextOps ops = {};
  ops.mailPage = fe_ShellMailPage;
  ops.mailLink = MailLinkSlot;
  FE_InstallContextOps(ops);
}
