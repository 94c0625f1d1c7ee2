// Plain text shown as HTML: one line escaped with its addresses turned into
// links and citation lines styled as the user chose, and the same linking
// for a text that already is HTML. Main thread only.
#pragma once

#include <cstdint>

// Writes the HTML of one line (zero-terminated) into out: 0, or -207 when a
// link does not fit or memory is short. The output stops 40 bytes before
// the end of out. With plain set no citation styling is applied.
int NET_TextLineToHTML(void* unused, const char* text, int32_t length, char* out, int32_t outSize, bool plain);
// A new text with the addresses in the text parts of html linked, or null.
char* NET_LinkifyHTML(const char* html);
// Watcher of the citation preferences: they are read again at the next line.
int NET_CitationPrefsChanged(const char* name, void* closure);
bool NET_LooksLikeEmailAddress(const char* text);
