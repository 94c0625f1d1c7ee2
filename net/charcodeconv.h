// The charset stream as a converter of the registry: the built-in table
// (netbuiltin.cpp) puts it in front of the HTML parser for HTML and related
// types.
#pragma once

#include "net/netstream.h"

// The charset stream for the load, ahead of the parser's stream; null when
// memory runs out or there is no stream for "internal/parser".
NetStream* I18N_CharCodeConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
