// The NNTP module's XPAT hits and SEARCH lines go to the search that the window runs. Kept
// in a file of its own: a test that doubles the protocol calls links
// without it.
#include "mail/panes/msgservices.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgsearchframe.h"

void msg_AddNewsSearchHit(ViewContext* context, int32_t number) {
  MSG_AddNewsXpatHit(context, static_cast<uint32_t>(number));
}

// And a SEARCH-extension answer line.
void msg_AddNewsSearchLine(ViewContext* context, const char* line) { MSG_AddNewsSearchHit(context, line); }
