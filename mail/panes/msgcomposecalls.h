// What the panes ask of composition above them: a new-message window for
// the "new message" command, and the delivery of the messages queued in
// the Outbox for the "deliver-queued" job. Composition installs its
// functions (mail/compose/msgqueue.cpp); until then each call says it is
// missing and answers nothing. See runtime/frontend/feservice.h for the
// pattern.
#pragma once

#include <cstdint>

struct URLRecord;
struct ViewContext;
class MSG_Pane;

struct MSG_ComposeCalls {
  // MSG_StartNewMessage: the composition pane of a new window, or null.
  MSG_Pane* (*startNewMessage)(ViewContext* context);
  // A delivery of the queue folder's messages for the pane, or null.
  void* (*beginQueuedDelivery)(const char* folderPath, MSG_Pane* pane);
  // One step: 100 call again, 101 done, negative an error.
  int (*stepQueuedDelivery)(void* delivery);
  // Ends the delivery and frees it.
  void (*endQueuedDelivery)(void* delivery);
  // An IMAP append of a composition's copy (its load record): true when
  // the copy is a draft or template to be replaced by a later save, with
  // its Message-ID (new text or null); then the UID the server gave it.
  bool (*savesReplaceableCopy)(URLRecord* record, char** messageId);
  void (*savedCopyUid)(URLRecord* record, uint32_t uid);
};

// Installs the non-null slots of calls (start-up only).
void MSG_InstallComposeCalls(const MSG_ComposeCalls& calls, const char* by = __builtin_FILE());
// Every slot back to its default.
void MSG_ResetComposeCalls();
// The slots as installed now.
const MSG_ComposeCalls& MSG_Compose();
