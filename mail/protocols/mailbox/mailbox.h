// "mailbox:" loads (kind 18) and "search-libmsg:" loads (kind 26): a local
// folder opened, one of its messages shown, or one of the mail library's
// long jobs (compaction, queued delivery, copies, a background job, a
// search) run one step per poll as a network load, so that the job gets
// the load's progress, busy state and interruption. "IMAP://" addresses
// go to the IMAP module. The mail library supplies the jobs through a
// table; a job it does not supply ends the load with an error. A message
// shown to the user gets display hooks: references become addresses of
// the same folder, its headers reach the message pane, and a message cut
// at the POP3 size limit shows the banner that fetches the rest.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct ViewContext;
struct URLRecord;
struct MimeHeaderSet;

// Every step answers 101 when finished, another non-negative value to be
// called again at the next poll, or a negative error. Members may be null.
struct MailboxJobs {
  // The pane the load runs for, or null (the load then ends with -1).
  void* (*locatePane)(ViewContext* context, URLRecord* record, const char* decodedAddress);
  int (*beginOpenFolder)(void* pane, const char* path, const char* messageId, int32_t number, void** folderState);
  int (*openFolderStep)(void* folderState);
  void (*closeFolder)(void* folderState);
  int (*beginCompressFolder)(void* pane, URLRecord* record, const char* path, void** compressState);
  int (*compressFolderStep)(void* compressState);
  void (*finishCompressFolder)(void* compressState);
  int (*stepBackgroundTask)(URLRecord* record);
  int (*beginDeliverQueued)(void* pane, URLRecord* record, void** deliverState);
  int (*deliverQueuedStep)(void* deliverState);
  void (*finishDeliverQueued)(void* deliverState);
  int (*beginCopyMessages)(ViewContext* context);
  int (*runCopyStep)(ViewContext* context);
  int (*searchStep)(ViewContext* context);
  void (*searchAbort)(ViewContext* context);
  // Showing one message of the open folder: its bytes (without the
  // envelope line) are read in pieces, 0 at the end, negative on failure.
  int (*beginOpenMessage)(void* pane, const char* path, const char* messageId, int32_t number, void* folderState,
                          void** messageState, int32_t* contentLength) = nullptr;
  int32_t (*readMessageData)(void* messageState, char* buffer, int32_t count) = nullptr;
  void (*closeMessage)(void* messageState) = nullptr;
  // An address with "uidl=" (decoded): the rest of that partially
  // downloaded POP3 message is to be fetched for the pane.
  void (*fetchPartialMessage)(void* pane, URLRecord* record, const char* uidl) = nullptr;
  // The banner of a shown message that was cut at the size limit, or null;
  // a new string.
  char* (*partialMessageNotice)(const char* address, MimeHeaderSet* headers) = nullptr;
};

// The table stays the caller's; null removes it.
void MBOX_SetJobs(const MailboxJobs* jobs);

int NET_MailboxLoad(ConnectionEntry* entry);
int NET_ProcessMailbox(ConnectionEntry* entry);
void NET_InterruptMailbox(ConnectionEntry* entry);
int NET_SearchLibmsgLoad(ConnectionEntry* entry);
int NET_ProcessSearchLibmsg(ConnectionEntry* entry);
void NET_InterruptSearchLibmsg(ConnectionEntry* entry);
// Kinds 18 and 26 into the network library's table.
void NET_RegisterMailboxModule();
