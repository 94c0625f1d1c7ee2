// Opening a link target's address from a frame command: a browser window
// loads it itself; any other window hands it to a reusable browser window,
// or a new one. A file of its own so that tests may record the calls.
#include "net/neturl.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xframe/app.h"
#include "xframe/browser.h"
#include "xframe/command.h"
#include "xframe/frameint.h"

void fe_OpenTargetAddress(ViewContext* context, const char* address) {
  if (!context || !address || !*address) return;
  URLRecord* url = NET_AllocURLRecord(address, 2);
  if (!url) return;
  ViewContext* target = context->type == VC_Browser ? context : fe_FindReusableBrowser(context);
  if (!target) {
    VOR_VellumoApp* app = VOR_VellumoApp::singleton();
    app->broadcast(VOR_VellumoApp::appBusyCallback);
    ViewContext* made = fe_OpenBrowserWindowFor(fe_TopLevelShell(), nullptr, nullptr, url);
    if (VOR_Frame* frame = made ? VOR_FrameForContext(made) : nullptr) frame->raise();
    app->broadcast(VOR_VellumoApp::appNotBusyCallback);
    return;
  }
  if (VOR_Frame* frame = VOR_FrameForContext(target)) frame->raise();
  fe_LoadURLInto(target, url, false);
}
