// The filter stream (a document piped through an outside command, whose
// output goes on to the stream for the result type or encoding) and the
// simple stream (a whole document collected for a callback).
#pragma once

#include <cstdint>

#include "net/netstream.h"

using SimpleStreamCallback = void (*)(ViewContext* context, void* closure, const char* buffer, int32_t length);
NetStream* NET_SimpleStream(SimpleStreamCallback callback, void* closure, ViewContext* context);
