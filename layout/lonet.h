// HTML parser and layout: what the network library's layout table runs
// (net/netlayout.h), and the form record it takes (net/nethelpers.h).
#pragma once

#include <cstdint>

#include "net/nethelpers.h"

struct ViewContext;

// When the context's current page state is an editor page, replaces its
// stored address by a copy of the text.
void LO_SetDocumentAddress(ViewContext* context, const char* address);
