// Stand-ins of the mail windows not built yet. The news server properties
// dialog will show and edit one news host's settings; until it exists the
// user is told so and nothing changes.
#include <cstdio>

#include "runtime/frontend/fealerts.h"
#include "xmail/xmfront.h"

void fe_OpenNewsServerProperties(ViewContext* context, MSG_NewsHost*) {
  fprintf(stderr, "corvanis: the news server properties dialog is not built yet\n");
  FE_ShowAlert(context, "The news server properties dialog is not built yet.");
}
