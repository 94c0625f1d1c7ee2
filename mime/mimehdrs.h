// The header block of one message or part: the raw text as it arrived and an
// index of where each header starts. Filled line by line; looked up by name
// (case-insensitively) by every MIME class and by the mail code around it.
#pragma once

#include <cstdint>

struct MimeHeaderSet {
  char* text;  // header lines with their line ends, without the blank line
  int32_t text_fill;
  int32_t text_size;
  int32_t done;     // the blank line was seen, or a lookup forced the end
  int32_t* starts;  // offsets into text, start_count of them and then -1
  int32_t start_count;
  char* out_buffer;  // scratch of the header writer
  int32_t out_size, out_fill;
  char* subject;
};

MimeHeaderSet* MimeHeaderSet_New();
void MimeHeaderSet_Free(MimeHeaderSet* set);
MimeHeaderSet* MimeHeaderSet_Copy(const MimeHeaderSet* set);
void MimeHeaderSet_ReleaseScratch(MimeHeaderSet* set);
// 0, -1 when done already or without a set, -207 out of memory.
int MimeHeaderSet_AddLine(const char* line, int32_t length, MimeHeaderSet* set);
// A new text, or null when there is no such header (or it is empty).
char* MimeHeaderSet_Lookup(MimeHeaderSet* set, const char* name, bool firstTokenOnly, bool allOccurrences);
// A parameter of a structured value, RFC 2231 forms included; charset and
// language (either may be null) receive new texts only for the extended form.
char* MimeHeaderSet_Param(const char* value, const char* name, char** charset, char** language);
// Removes every run of line ends with the whitespace after it, in place.
char* MIME_UnfoldHeaderValue(char* text);
char* MimeHeaderSet_FileName(MimeHeaderSet* set);
