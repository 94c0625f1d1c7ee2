// Moving and copying what a mail window's list shows into another folder:
// messages of a thread pane's lines (by folder or by the folder's local
// file path, as drops name it), which of copy and move a target takes, and
// a message's priority (folders move by the folder pane's calls). Lines are indices of the pane's rows; answers for a
// pane of another kind are the neutral ones (0, or the unknown status).
#pragma once

#include <cstdint>

#include "mail/panes/msgstatus.h"

class MSG_Pane;
class MSG_FolderInfo;

// The local file path of a local mail or IMAP folder; null for other
// folders and for null.
const char* MSG_FolderFilePath(MSG_FolderInfo* folder);

// Which transfer the target takes of the lines, out of the allowed bits
// (1 copy, 2 move): 0 none, 1 copy, 2 move.
int MSG_DragEffect(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* target, int allowed);
// Start the transfer (it runs on the pane's URL queue); 0 when started or
// when there is nothing to move.
MsgStatus MSG_CopyLinesTo(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* target);
MsgStatus MSG_MoveLinesTo(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* target);
// The same with the target named by its local file path; 0xff00ffff when
// no folder of the pane's master has that path.
MsgStatus MSG_CopyLinesToPath(MSG_Pane* pane, const int32_t* lines, int32_t count, const char* path);
MsgStatus MSG_MoveLinesToPath(MSG_Pane* pane, const int32_t* lines, int32_t count, const char* path);

// Where a delete in the IMAP folder moves its messages: the Trash of its
// server when the server's delete model moves deleted messages there and
// the folder is not that Trash; null otherwise (also for other folders).
MSG_FolderInfo* MSG_ImapTrashForDelete(MSG_FolderInfo* folder);
// True when a delete in the IMAP folder must move to a Trash its server
// lacks: then nothing is deleted.
bool MSG_ImapDeleteLacksTrash(MSG_FolderInfo* folder);

// A thread pane's message gets the priority (2 lowest .. 6 highest, 0 none),
// kept in the folder's summary; false when the pane has no such message.
bool MSG_SetPriority(MSG_Pane* pane, MessageKey key, int32_t priority);
