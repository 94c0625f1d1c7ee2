// The vCard 2.1 and vCalendar 1.0 reader: text from memory or a file into
// the trees of mime/vobject.h. A lexer whose behaviour follows a stack of
// lexical modes feeds a parser that recovers from a bad property line and
// goes on with the next one. All state is global: one parse at a time,
// main thread only. The caller owns the result (VCARD_FreeList).
#pragma once

#include <cstdint>
#include <cstdio>

struct VCardNode;

// The first object of the result list (follow VCARD_NextInList), or null
// when the parse failed or found nothing.
VCardNode* VCARD_ParseMemory(const char* text, int32_t length);
// The same from an open file; on null the file is put back where it was.
VCardNode* VCARD_ParseFile(FILE* file);
VCardNode* VCARD_ParsePath(const char* path);
// Receives parse errors as "<message> at line <n>"; null for none.
void VCARD_SetErrorHandler(void (*handler)(const char* message));
