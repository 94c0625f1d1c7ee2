// The "UnZiper" decoder: gzip-encoded documents inflated on their way to
// the stream built for the decoded type.
#pragma once

#include <cstdint>

#include "net/netstream.h"

// 0 with the header's length, 1 not gzip, 2 more bytes needed.
int NET_ParseGzipHeader(const uint8_t* bytes, int32_t count, int32_t* headerLength);
NetStream* NET_UnzipStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
