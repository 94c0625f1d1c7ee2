// The mail windows' entry for reopening one stored message in a
// composition (a double click in a Drafts, Outbox or Templates list).
#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"

int MSG_OpenDraft(MSG_Pane* pane, MSG_FolderInfo* folder, MessageKey key) {
  return pane ? MSG_StatusToErrorCode(pane->OpenForEditing(folder, key)) : -1;
}
