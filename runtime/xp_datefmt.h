// Dates formatted for display, in the formats of the program's message table
// (which the front end's resources may replace).
#pragma once

#include <cstddef>
#include <ctime>

struct ViewContext;

// strftime with the format of the kind: 0 "%H:%M", 1 "%a %H:%M", 2 "%x %H:%M",
// 4 the message table's date format ("%m/%d/%Y" unless a resource replaces
// it), any other kind "%c". Returns the length written, 0 when it did not fit.
size_t fe_FormatDateTime(ViewContext* context, char* buffer, size_t size, int kind, const struct tm* fields);
