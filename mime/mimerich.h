// Rich text and enriched text as HTML: one line converter shared by the
// text/richtext and text/enriched display classes (mime/mimeobj.h) and by
// the stand-alone converters of documents of those types.
#pragma once

#include <cstdint>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

using MimeRichtextOutput = int (*)(const char* bytes, int32_t length, void* closure);

// Converts one line (its end included, if any) and hands all of its HTML to
// `output` in one call. *html / *capacity is the caller's buffer, grown here
// (malloc'd; the caller frees it) and zero-terminated after the HTML.
// Returns the output's status, or -207 when memory ran out.
int MIME_RichtextToHtml(const char* line, int32_t length, MimeRichtextOutput output, void* closure, char** html,
                        int32_t* capacity, bool enriched);

// The network library's converters for "text/richtext" and "text/enriched"
// documents: a stream named "Richtext Conversion Stream" writing HTML into
// the window's parser; null when that output cannot be opened.
NetStream* MIME_OpenRichtextStream(OutputFormat format, void* ignored, URLRecord* record, ViewContext* context);
NetStream* MIME_OpenEnrichedStream(OutputFormat format, void* ignored, URLRecord* record, ViewContext* context);
// Registers both for formats 1 and 13.
void MIME_RegisterRichtextConverters();
