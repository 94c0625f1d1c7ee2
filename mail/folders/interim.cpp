// Interim: IMAP folders will take a copy out of a local folder here, the
// offline one into the destination's offline store (with offline append and
// move or copy operations on both summaries), the online one as an append
// URL queued on the pane's URL queue. IMAP folders have no copies into them
// yet, so both refuse the copy and the source keeps its messages.
#include "mail/folders/msgfinfo.h"

__attribute__((weak)) int MSG_CopyLocalToImapOffline(CopyState*) { return kMsgErrMailFile; }
__attribute__((weak)) int MSG_QueueLocalToImapAppend(CopyState*) { return kMsgErrMailFile; }
