// Plug-in host: the calls the network library and layout make into it.
#pragma once

#include <cstdint>

struct URLRecord;
struct ViewContext;

using NplExitRoutine = void (*)(URLRecord* record, int32_t status, ViewContext* context);

// True when the plug-in host takes the load over.
bool NPL_ClaimsURL(ViewContext* context, int32_t format, URLRecord* record, NplExitRoutine exitRoutine);
// Told the exit status of a record that is a plug-in stream.
void NPL_StreamDone(URLRecord* record, int32_t status, ViewContext* context);

// Releases the saved data a plug-in left in a page's embed data list.
void NPH_FreeSavedEmbedData(void* data);
// Enables or disables the plug-in for a content type, as a mailcap entry asks;
// negative when there is no such plug-in.
int NPH_EnablePluginForType(const char* type, const char* plugin, bool enabled);
