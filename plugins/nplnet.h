// Plug-in host: the calls the network library makes into it.
#pragma once

#include <cstdint>

struct URLRecord;
struct ViewContext;

using NplExitRoutine = void (*)(URLRecord* record, int32_t status, ViewContext* context);

// True when the plug-in host takes the load over.
bool NPL_ClaimsURL(ViewContext* context, int32_t format, URLRecord* record, NplExitRoutine exitRoutine);
// Told the exit status of a record that is a plug-in stream.
void NPL_StreamDone(URLRecord* record, int32_t status, ViewContext* context);
