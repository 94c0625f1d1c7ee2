// The system's standard converter registrations (which stream serves each
// content type per output format, and the content-encoding decoders) and the
// small converters that live in the library: the plain-text wrapper, the
// MIME decoding stream and the raw file writer.
#pragma once

#include "net/netstream.h"

void NET_RegisterBuiltinConverters();
// The editor's tag sink, which the HTML converter puts in front of layout
// for editor contexts (null: layout alone).
void NET_SetEditorParserHook(void* sink);
NetStream* NET_PlainTextConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
NetStream* NET_DecodingStream(OutputFormat format, void* encodingName, URLRecord* record, ViewContext* context);
NetStream* NET_EditNonHTMLConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
NetStream* NET_RawFileWriter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
