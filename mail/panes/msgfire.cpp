// Hands a mail library URL record to its window for loading. The front end
// loads it like any other record; the network library runs the record's
// pre-exit routine when the load ends.
#include "mail/panes/msgiface.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

int MSG_FireUrlInContext(ViewContext* context, URLRecord* record, bool keepLoads) {
  if (!context || !record) return -1;
  if (!keepLoads) NET_StopWindowLoadsQuiet(context);
  // A started load holds its own reference, so the caller's goes back here;
  // one the window refused (negative, no load counted) stays the caller's.
  int32_t before = context->feData ? context->feData->loadCount : 0;
  int answer = FE_OpenURLInContext(context, record);
  if (answer < 0 && !(context->feData && context->feData->loadCount > before)) {
    // A load that ended at once (an unknown host) has shown its own error
    // text through the window's exit; its status code's text would come
    // again without the host. -1 fails without a second alert.
    return record->errorText ? -1 : answer;
  }
  NET_ReleaseURLRecord(record);
  return answer < 0 ? 0 : answer;
}
