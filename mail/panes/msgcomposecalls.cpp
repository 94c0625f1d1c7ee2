// The defaults of the composition table: no window, no delivery; each
// reports its name.
#include "mail/panes/msgcomposecalls.h"

#include "runtime/frontend/feservice.h"

namespace {

MSG_Pane* DefaultStartNewMessage(ViewContext*) {
  FE_ReportMissingSlot("MSG_StartNewMessage");
  return nullptr;
}
void* DefaultBeginQueuedDelivery(const char*, MSG_Pane*) {
  FE_ReportMissingSlot("MSG_DeliverQueuedMailState");
  return nullptr;
}
int DefaultStepQueuedDelivery(void*) {
  FE_ReportMissingSlot("MSG_DeliverQueuedMailState::Step");
  // A negative answer is an error to whoever drives the steps, so a missing delivery ends at once
  // instead of being called again as 100 would ask.
  return -1;
}
void DefaultEndQueuedDelivery(void*) { FE_ReportMissingSlot("MSG_DeliverQueuedMailState::End"); }
bool DefaultSavesReplaceableCopy(URLRecord*, char** messageId) {
  FE_ReportMissingSlot("msg_SavesReplaceableCopy");
  // Cleared so that the caller finds null here, not whatever its variable held before.
  if (messageId) *messageId = nullptr;
  return false;
}
void DefaultSavedCopyUid(URLRecord*, uint32_t) { FE_ReportMissingSlot("msg_SetSavedMessageUid"); }

// Entries match the fields by position: a slot added or moved in MSG_ComposeCalls needs the same
// change here and in kSlotNames.
constexpr MSG_ComposeCalls kDefaults{DefaultStartNewMessage,   DefaultBeginQueuedDelivery,  DefaultStepQueuedDelivery,
                                     DefaultEndQueuedDelivery, DefaultSavesReplaceableCopy, DefaultSavedCopyUid};
// Filled in at compile time, so code that runs during static initialisation already finds the
// defaults in place.
constinit MSG_ComposeCalls g_calls = kDefaults;

const char* const kSlotNames[] = {"MSG_StartNewMessage",
                                  "MSG_DeliverQueuedMailState",
                                  "MSG_DeliverQueuedMailState::Step",
                                  "MSG_DeliverQueuedMailState::End",
                                  "msg_SavesReplaceableCopy",
                                  "msg_SetSavedMessageUid"};
FE_ServiceRecord g_record("MSG_ComposeCalls", "mail/panes/msgcomposecalls.cpp", &g_calls, &kDefaults, kSlotNames);

}  // namespace

void MSG_InstallComposeCalls(const MSG_ComposeCalls& calls, const char* by) { FE_InstallSlots(g_calls, calls, by); }
// The table is overwritten in place, so a reference got earlier from MSG_Compose stays valid and
// sees the defaults from now on.
void MSG_ResetComposeCalls() { g_calls = kDefaults; }
const MSG_ComposeCalls& MSG_Compose() { return g_calls; }
