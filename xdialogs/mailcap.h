// How the front end rewrites a mailcap entry when it changes how a type is
// handled: the handling mode travels in the "x-vellumo-flags" parameter of
// the entry's own text, which the mailcap writer puts back, so the user's
// other lines, comments and parameters survive. Entries written from
// scratch follow the marker line "#mailcap entry added by Corvanis Helper".
// Main thread only.
#pragma once

#include <cstddef>

struct ViewerEntry;

// The first viewer entry of the type (compared without case), or null.
ViewerEntry* fe_FindViewerEntry(const char* type);
// A new entry (changed in this run) at the head of the viewer list; each
// text is copied when present and not empty. Null when out of memory.
ViewerEntry* fe_NewViewerEntry(const char* type, const char* text, const char* command, const char* mode,
                               bool fromUserFile);
// A new entry text (malloc'd) for the entry, or for the type without one;
// null when both are missing.
char* fe_MakeMailcapEntryText(const ViewerEntry* entry, const char* type, const char* command, const char* mode);
// Sets the type's handling mode: rewrites the entry's text in place, or
// makes an entry (belonging to the user's file) when there is none.
void fe_SetViewerHandling(const char* type, ViewerEntry* entry, const char* mode);
// The text with the parameter's value replaced (malloc'd), or null when the
// text has no such parameter.
char* fe_ReplaceMailcapParam(const char* text, const char* name, const char* value);
// The text with "; \", a newline and name=value appended (malloc'd), or
// null when any argument is missing or empty.
char* fe_AppendMailcapParam(const char* text, const char* name, const char* value);
// Reads the word at *position into word (at most size - 1 characters; a
// longer word is cut but passed over whole) and moves *position past it;
// the word's length as stored.
int fe_NextMailcapWord(const char* text, char* word, size_t size, int* position);
