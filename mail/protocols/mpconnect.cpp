/*
 * Keeps the front end's connect watch and the entry's connectSocket in step.
 */
#include "mail/protocols/mpconnect.h"

#include "net/netconnect.h"
#include "net/netload.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

void MP_FollowConnect(ConnectionEntry* e, int oldSocket, int status) {
  if (status == kConnected) {
    FE_UnwatchConnect(e->context, oldSocket);
    e->connectSocket = -1;
  } else if (status >= 0 && e->socket != oldSocket) {
    // The branch is skipped while the socket is unchanged, so its watch stays.
    FE_UnwatchConnect(e->context, oldSocket);
    FE_WatchSocketConnect(e->context, e->socket);
    e->connectSocket = e->socket;
  }
}
