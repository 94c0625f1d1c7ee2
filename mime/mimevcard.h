// vCards in the MIME library: a text/x-vcard part, or a card document
// loaded on its own, is shown as HTML business cards.
#pragma once

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// The network library's converter for "text/x-vcard" and
// "application/directory": a stream named "MIME To VCard Converter Stream"
// that writes the cards into the window, with the add-to-address-book form
// in formats 1 and 65; null without a record or context.
NetStream* MIME_OpenVCardStream(OutputFormat format, void* ignored, URLRecord* record, ViewContext* context);
// Registers it for formats 1 and 13.
void MIME_RegisterVCardConverter();
