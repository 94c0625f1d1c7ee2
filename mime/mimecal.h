// Calendars in the MIME library: a text/calendar part (or a text/calendar
// document loaded on its own) is collected whole and shown as the HTML form
// the calendar services make of it. The services reach back into the
// program only through the host table this library fills once per process.
#pragma once

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;
struct MimeObjectClass;

// Hands the zero-terminated calendar text to the calendar services and
// stores the page they make in *html (malloc'd, the caller frees it). 0, or
// -207 when no page could be made (*html is then null).
int MIME_CalendarToHtml(const char* calendarText, char** html);

// The network library's converter for "text/calendar" documents: a stream
// named "MIME To Calendar Converter Stream" that writes the form as HTML into
// the window, or null without a record or context or when the output cannot
// be opened.
NetStream* MIME_OpenCalendarStream(OutputFormat format, void* ignored, URLRecord* record, ViewContext* context);
// Registers that converter for formats 1 and 13 unless the preference
// "calendar.handle_text_calendar_mime_type" (default true) is off.
void MIME_RegisterCalendarConverter();

// The window's HTML parser stream for a document converted to HTML, opened
// as the message display opens its output; null when none is registered.
NetStream* MIME_OpenParserOutput(OutputFormat format, URLRecord* record, ViewContext* context);

// A document shown through one display object of `clazz` (the calendar and
// vCard converters): its HTML goes to the window's parser. Null without a
// record or context or when the output cannot be opened.
NetStream* MIME_OpenOneObjectStream(OutputFormat format, URLRecord* record, ViewContext* context,
                                    MimeObjectClass* clazz, const char* contentType, const char* streamName,
                                    bool cardButtons);
