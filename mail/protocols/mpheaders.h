// Internal to the mail protocols: the display hook by which a shown
// message's headers reach the window's message pane.
#pragma once

struct MimeHeaderSet;

// A top-of-message hook whose closure is the load's ConnectionEntry: the
// pane keeps the reply addresses and settles a return receipt from the
// headers; nothing is written into the page.
char* MP_HeadersToPane(void* stream, void* closure, MimeHeaderSet* headers);
