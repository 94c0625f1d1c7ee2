// Start and stop of the mail library.
#pragma once

#include "net/netstream.h"

struct ViewContext;

// Makes the IMAP monitors, then once per process the summary application
// object and classes, and hands "news.max_articles" to the news client.
void MSG_ModuleStart(ViewContext* context);
// Closes every open summary, deletes the application object, frees the
// IMAP monitors.
void MSG_ModuleStop();

// The mail window's blank page: an empty body written through the
// presentation stream open makes (the HTML parser's converter when the
// library starts); the stream's write result, -1 without a stream, -207
// out of memory. The window's progress goes to 0 in every case.
int MSG_WriteBlankPage(ViewContext* context, ContentConverter open);
