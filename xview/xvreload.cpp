// Reloading a view's current document: the position of the element at the
// top of the view is kept in the history entry first, so the page comes back
// where the reader was (a resize lays the page out again this way).
#include "history/ghist.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xview/xvscroll.h"

void fe_ReloadContext(ViewContext* context, int mode) {
  if (!context) return;
  HistoryEntry* entry = SHL_CurrentEntry(&context->history);
  // With no history there is nothing to reload: the start-up page address
  // stays with the shell.
  if (!entry) return;
  if (FrontEndViewData* fe = context->feData) {
    if (LO_Item* top = LO_ClosestElementForSelection(context, fe->scrollX, fe->scrollY, nullptr))
      SHL_SetPosition(&context->history, top->any.elementId);
  }
  URLRecord* url = mode == 1 ? SHL_URLFromEntryAltAddress(context, entry) : SHL_URLFromEntry(context, entry);
  if (!url) return;
  if (mode >= 1) url->reloadMethod = mode;
  // The page's plug-ins live on into the page that replaces it.
  NPL_MarkEmbedsReloading(context);
  FE_OpenURLInContext(context, url);
  NET_ReleaseURLRecord(url);
}
