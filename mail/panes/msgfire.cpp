// Hands a mail library URL record to its window for loading. The front end
// loads it like any other record; the network library runs the record's
// pre-exit routine when the load ends.
#include "mail/panes/msgiface.h"
#include "net/netload.h"
#include "runtime/viewcontext.h"
#include "shell/fe_entry.h"

int MSG_FireUrlInContext(ViewContext* context, URLRecord* record, bool keepLoads) {
  if (!context || !record) return -1;
  if (!keepLoads) NET_StopWindowLoadsQuiet(context);
  return FE_OpenURLInContext(context, record);
}
