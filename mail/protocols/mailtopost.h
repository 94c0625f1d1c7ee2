// Posting a ready-made message to a "mailto:" address: the calendar's iMIP
// answers leave through this. Main thread only.
#pragma once

struct ViewContext;

// Loads "mailto:" + addresses as a POST in `context` with the header block
// "To: %s\nSubject: %s\n%s\n" (addresses and subject as RFC 2047 words in
// the window's mail charset) and a copy of the body as the post data. A
// failed load shows its error text in an alert. The status of starting the
// load, or a negative status when memory runs out.
int NET_PostMailtoMessage(ViewContext* context, const char* addresses, const char* subject, const char* headers,
                          const char* body);
