// The response header parser: one MIME header line of a response goes into
// the URL record's header list and, for the names the library knows, into
// the record's fields (type and parameters, lengths, ranges, dates, redirect
// and refresh targets, challenges, keep-alive, caching, window target).
#pragma once

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// line: the whole header line; value: just after its colon, or null. Both
// are trimmed in place. 1 when the name is one the parser acts on.
bool NET_ApplyHeaderLine(OutputFormat format, ViewContext* context, URLRecord* record, char* line, char* value);
void NET_ApplyContentType(ViewContext* context, char* value, URLRecord* record);
char* NET_Unquote(char* text);

// Later modules: cookies and the external caches take their headers here.
void NET_SetCookieFromHeader(OutputFormat format, URLRecord* record, ViewContext* context, const char* value);
void NET_NoteExternalCache(ViewContext* context, const char* name, const char* instructions);
