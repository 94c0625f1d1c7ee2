// The playback of offline IMAP work: when the program goes online (or a
// folder with queued operations is opened online) the operations the
// summaries queued while offline go to the servers as IMAP command loads on
// a pane's URL queue, one after another, each load's end taking the next
// step. Folders made offline are created first; then folder by folder (in
// tree order) the flag changes, copies, moves, appends and delete-alls, in
// that order, equal neighbours joined into one command. Nothing is played
// into a mailbox whose UID validity changed: the keys no longer name the
// same messages, so the folder's operations are dropped. A command the
// server refuses asks whether to go on; its operations stay queued. Main
// thread only.
#pragma once

#include <cstdint>

#include "mail/panes/msgstatus.h"

class MSG_FolderInfo;
class MSG_IMAPFolderInfoMail;
class MSG_Pane;
class XPUint32Array;
struct NetStream;
struct ViewContext;

// Plays back every folder's operations for the pane (the going-online
// step); with a folder only that folder's, after which the folder is
// selected. False when nothing was queued (no operations, offline, or a
// playback already runs for the pane).
bool MSG_PlaybackOfflineImap(MSG_Pane* pane, MSG_IMAPFolderInfoMail* folder = nullptr);
// Whether a playback runs for the pane.
bool MSG_PlaybackRunning(MSG_Pane* pane);
// The IMAP module selected a mailbox for a load of the context's pane.
void MSG_SetPlaybackUidValidity(ViewContext* context, uint32_t uidValidity);
// The IMAP module's result of a copy command that no copy record runs (a
// playback's): 2 and 4 mark the running group as failed.
void MSG_PlaybackCopyResult(ViewContext* context, int32_t code);

// A message read out of the offline store, as the IMAP module shows it
// while offline: its stored body, or, when it was never downloaded, the
// page that says to go online (once, then the end). Reading an unread
// message to its end offline queues \Seen for it.
void* MSG_OpenOfflineImapMessage(ViewContext* context, const char* host, const char* mailbox, uint32_t uid);
uint32_t MSG_OfflineImapMessageSize(void* message);
int32_t MSG_ReadOfflineImapMessage(void* message, char* buffer, int32_t size);
void MSG_CloseOfflineImapMessage(void* message);
// The summary's offline bits of the message: 128 when its body is stored.
uint32_t MSG_OfflineImapFlags(ViewContext* context, const char* host, const char* mailbox, uint32_t uid);

// Retrieving IMAP messages for offline reading: their bodies are fetched
// from the server into the folder's summary, one fetch on the pane's URL
// queue, with "Retrieving N of M messages" and "Received N of M messages"
// as they come; windows showing one of them show it again after. The
// marked messages without a stored body (their keys listed into keys), or
// the given keys. 0 when queued or nothing is to fetch.
MsgStatus MSG_DownloadMarkedMessages(MSG_Pane* pane, MSG_IMAPFolderInfoMail* folder, XPUint32Array* keys);
MsgStatus MSG_DownloadMessages(MSG_Pane* pane, MSG_IMAPFolderInfoMail* folder, const XPUint32Array* keys);

// The stream a message fetched for the offline store goes to, when the
// context's load fetches bodies for a folder kept offline (a retrieval the
// user asked for: only its own load, the record); else null.
struct URLRecord;
NetStream* MSG_OfflineDownloadSink(ViewContext* context, const URLRecord* record);
