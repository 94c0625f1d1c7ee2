// Start and stop of the mail library.
#pragma once

struct ViewContext;

// Makes the IMAP monitors, then once per process the summary application
// object and classes, and hands "news.max_articles" to the news client.
void MSG_ModuleStart(ViewContext* context);
// Closes every open summary, deletes the application object, frees the
// IMAP monitors.
void MSG_ModuleStop();
