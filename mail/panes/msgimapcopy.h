// Copies and moves out of IMAP folders as the panes run them: the server's
// copy command goes on the pane's URL queue with its copy record, the IMAP
// module's results step the record, and a finished copy or move leaves its
// undo entry in the pane's history.
#pragma once

#include <cstdint>

#include "mail/store/xpuint32array.h"

class IMAPMoveCopyMessagesUndoAction;
struct NetStream;
class MSG_FolderInfo;
class MSG_Pane;
struct ViewContext;

// Queues the copy (a move with isMove) of the source's keys into
// destination; reversing is the undo or redo step the copy carries out,
// whose end the copy's load is. False, with the error shown, when the copy
// cannot be made or queued.
bool MSG_QueueImapCopy(MSG_FolderInfo* source, MSG_FolderInfo* destination, const XPUint32Array& keys, bool isMove,
                       MSG_Pane* pane, IMAPMoveCopyMessagesUndoAction* reversing = nullptr);
// The IMAP module's result of the context's running copy (1 copied, 2
// failed, 3 sources deleted, 4 deleting them failed, 7 the connection was
// dying; the upload results are not this copy's).
void MSG_ImapCopyResult(ViewContext* context, int32_t code);
// The stream a message the server sends for the context's running copy
// into a local folder goes to, or null when the context runs no such copy.
NetStream* MSG_ImapCopyDownloadSink(ViewContext* context);
