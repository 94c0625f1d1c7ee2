// A new browser window for an address (the start page for none), as frame
// commands and the task bar open it. A file of its own so that tests may
// keep windows from piling up.
#include "net/neturl.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xframe/browser.h"
#include "xframe/frameint.h"

bool fe_OpenBrowserWindow(const char* address) {
  URLRecord* url = address && *address ? NET_AllocURLRecord(address, 0) : nullptr;
  return fe_OpenBrowserWindowFor(fe_TopLevelShell(), nullptr, nullptr, url) != nullptr;
}
