// The summary classes and the application object of the mail summaries.
#pragma once

#include <cstdint>

// Makes the process's summary application object.
void MSG_MakeSummaryApp();
// Registers the summary record classes, then the message-id and subject
// indexes, and sets the kit's memory budget to 1 MiB.
void MSG_RegisterSummaryClasses();
// Deletes the application object (which takes the kit's tables down).
void MSG_DeleteSummaryApp();
// One event step of the application object when there is one.
int32_t MSG_SummaryAppIdle(int32_t value);
