// Copies and moves out of IMAP folders, and out of local folders into IMAP
// folders, as the panes run them: the server's copy or append command goes
// on the pane's URL queue with its copy record, the IMAP module's results
// step the record, and a finished copy or move leaves its undo entry in the
// pane's history.
#pragma once

#include <cstdint>

#include "mail/store/xpuint32array.h"

class IMAPMoveCopyMessagesUndoAction;
struct CopyState;
class TSkeinwalkImapConnection;
struct NetStream;
class MSG_FolderInfo;
class MSG_FolderInfoNews;
class MSG_IMAPFolderInfoMail;
class MSG_Pane;
struct ViewContext;

// Queues the copy (a move with isMove) of the source's keys into
// destination; reversing is the undo or redo step the copy carries out,
// whose end the copy's load is. Offline it is done at once in the
// summaries; to another server it goes through a temporary local folder.
// Without recordUndo the copy leaves no undo entry. False, with the error
// shown, when the copy cannot be made or queued.
bool MSG_QueueImapCopy(MSG_FolderInfo* source, MSG_FolderInfo* destination, const XPUint32Array& keys, bool isMove,
                       MSG_Pane* pane, IMAPMoveCopyMessagesUndoAction* reversing = nullptr, bool recordUndo = true,
                       uint32_t nextKey = 0xffffffffu);
// A copy out of a newsgroup (news is never moved; the group's CopyBegin
// comes here): the articles are fetched from the news server into a local
// destination's mailbox, or, for an IMAP destination, through
// CopyNewsToImapViaTemp. False when the copy could not start (its error
// shown).
bool MSG_QueueNewsCopy(MSG_FolderInfoNews* source, MSG_FolderInfo* destination, const XPUint32Array& keys,
                       MSG_Pane* pane);
// The articles come down into a temporary local folder of our own, whose
// messages then go up to the IMAP destination; the folder's files go at
// the end, however it ends. -448 is shown when not every article arrived
// or went up.
bool CopyNewsToImapViaTemp(MSG_FolderInfoNews* source, MSG_IMAPFolderInfoMail* destination, const XPUint32Array& keys,
                           MSG_Pane* pane);
// The IMAP module's result of the context's running copy (1 copied, 2
// failed, 3 sources deleted, 4 deleting them failed, 7 the connection was
// dying; for a copy out of a local folder 0 the server took the message
// being appended and 6 it refused it).
void MSG_ImapCopyResult(ViewContext* context, int32_t code);
// The online copy out of a local folder into an IMAP folder, whose record
// the local folder's copy began (its mailbox open): what it needs of the
// record moves into one of its own, which the append load on the pane's URL
// queue steps. 0 when queued, else the error (the record keeps its parts).
int MSG_QueueLocalToImapAppend(CopyState* state);
// A copy out of a local folder into an IMAP folder: the IMAP module began
// appending on the connection for the context's running copy, which hands
// it the first message's size and flags (or the end, when the context runs
// no such copy).
void MSG_ImapAppendCopyStarted(ViewContext* context, TSkeinwalkImapConnection* connection);
// The server waits for the literal of the message the context's copy
// announced: its bytes and the line end that closes the command go to the
// socket, then done runs with the connection.
void MSG_ImapAppendUpload(ViewContext* context, int socket, void (*done)(void* connection), void* connection);
// The stream a message the server sends for the context's running copy
// into a local folder goes to, or null when the context runs no such copy.
NetStream* MSG_ImapCopyDownloadSink(ViewContext* context);
