// The "application/http-index" converter (directory indexes from servers
// and the FTP module, shown as HTML listings) and the replay of a local
// file's first bytes into a scripting stream.
#pragma once

#include <cstdint>

#include "net/netstream.h"

NetStream* NET_HTTPIndexConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
NetStream* NET_ReplayLocalFile(ViewContext* context, URLRecord* record, int32_t count, const char* contentType,
                               const char* prefix);
