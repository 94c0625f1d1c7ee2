// Composition's new-message opener and queued delivery installed into the
// panes' table, for tests that drive the mail windows without the shell.
#include "mail/compose/msgqueue.h"
#include "runtime/frontend/feservice.h"

static const FE_AtStart kComposePaneCalls FE_EARLY(MSG_InstallPaneComposeCalls);
