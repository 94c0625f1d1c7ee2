// The composition table: without composition no window opens and no
// delivery starts; each call names its slot.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "mail/panes/msgcomposecalls.h"

namespace {

TEST(ComposeCalls, EachSlotAnswersNothingAndNamesItself) {
  // Copied by value before the reset empties the table, so that the install at the end can put the
  // same calls back for tests that run later in this process.
  MSG_ComposeCalls saved = MSG_Compose();
  MSG_ResetComposeCalls();
  const MSG_ComposeCalls& c = MSG_Compose();
  // The End and msg_SetSavedMessageUid cases drop the call's result through the comma and yield
  // true, so their lambdas check no answer.
  fetest::ExpectEveryCaseMissing(
      "mail/panes/msgcomposecalls.cpp",
      {
          {"MSG_StartNewMessage", [&] { return !c.startNewMessage(nullptr); }},
          {"MSG_DeliverQueuedMailState", [&] { return !c.beginQueuedDelivery("/x", nullptr); }},
          {"MSG_DeliverQueuedMailState::Step", [&] { return c.stepQueuedDelivery(nullptr) < 0; }},
          {"MSG_DeliverQueuedMailState::End", [&] { return c.endQueuedDelivery(nullptr), true; }},
          {"msg_SavesReplaceableCopy",
           [&] {
             // Starts as a non-null dummy, so the !id check passes only if the call itself writes
             // null there.
             char* id = reinterpret_cast<char*>(1);
             return !c.savesReplaceableCopy(nullptr, &id) && !id;
           }},
          {"msg_SetSavedMessageUid", [&] { return c.savedCopyUid(nullptr, 7), true; }},
      });
  MSG_InstallComposeCalls(saved);
}

}  // namespace
