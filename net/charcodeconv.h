// The charset stream as a converter of the registry: the network library
// puts it in front of the HTML parser for HTML and related types.
#pragma once

#include "net/netstream.h"

// The charset stream for the load, ahead of the parser's stream; null when
// memory runs out or there is no stream for "internal/parser".
NetStream* I18N_CharCodeConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

// Registers it for text/html (formats 1, 4, 6, 7, 8, 19, 23),
// tolvin-internal/parsed-html (19), message/rfc822 and message/news (4) and
// text/mdl (1, 6, 7, 8).
void NET_RegisterCharCodeConverters();
