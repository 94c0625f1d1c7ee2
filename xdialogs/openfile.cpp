// Opening a location where the user asked (a browser or an editor window),
// the open-file chooser, and the last location opened, which the
// open-location dialog offers the next time. Apart from the dialog, so that
// programs that open locations link without it.
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Intrinsic.h>

#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"

namespace {

char* g_lastOpened = nullptr;

}  // namespace

const char* fe_LastOpenedLocation() { return g_lastOpened; }

void fe_SetLastOpenedLocation(const char* address) {
  free(g_lastOpened);
  g_lastOpened = address ? strdup(address) : nullptr;
}

void fe_OpenLocationIn(ViewContext* context, const char* address, int where) {
  if (!address) return;
  if (where == VC_Editor) {
    fe_EditorEditOrRaise(context, nullptr, nullptr, address);
    return;
  }
  if (where != 0) return;
  URLRecord* url = NET_AllocURLRecord(address, 0);
  if (!url) return;
  ViewContext* browser = context ? fe_FindReusableBrowser(context) : nullptr;
  if (browser && browser->type == VC_Browser) {
    if (browser->feData && browser->feData->shell) {
      XtPopup(browser->feData->shell, XtGrabNone);
      XRaiseWindow(XtDisplay(browser->feData->shell), XtWindow(browser->feData->shell));
    }
    fe_LoadURLInto(browser, url, false);
  } else if (!FE_NewWindowContext(context, url, nullptr, nullptr)) {
    NET_ReleaseURLRecord(url);
  }
}

void fe_OpenFileDialog(ViewContext* context) {
  char* path = fe_PromptSaveAsFile(context, FE_MessageText(kMsgOpenFile), g_lastOpened, false, nullptr);
  if (!path) return;
  // The chooser answers a path; the network library opens addresses.
  std::string address = path[0] == '/' ? NET_AddressOf("file:", path) : std::string(path);
  free(path);
  int where = -1;
  if (context && context->type == VC_Editor) where = VC_Editor;
  else if (context && context->type == VC_Browser) where = 0;
  fe_OpenLocationIn(context, address.c_str(), where);
}
