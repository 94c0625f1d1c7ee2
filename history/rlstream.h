// The related-links content converter: parses loaded related-links data into
// the request attached to the URL record.
#pragma once

#include "net/netstream.h"

// A stream named "RL", or null when the record carries no pending
// related-links request.
NetStream* RL_StreamConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
