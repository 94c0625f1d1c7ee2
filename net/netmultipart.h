// The multipart converter: server push (every part replaces the last),
// multipart/mixed and byte-range answers, one converter stream per part.
#pragma once

#include "net/netstream.h"

// A closure of kMultipartEndAtLast ends the load with -437 at the closing
// boundary.
inline constexpr intptr_t kMultipartEndAtLast = 999;
NetStream* NET_MultipartStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
