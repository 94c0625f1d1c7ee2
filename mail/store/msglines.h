// Small services every mail module shares: growing a malloc'd buffer,
// cutting a byte stream into lines, re-blocking it into large blocks, the
// envelope line of mailbox files, subject prefixes, quoting, and a few text
// helpers. No state beyond two static result buffers.
#pragma once

#include <cstdint>
#include <ctime>

struct ViewContext;

inline constexpr int kMsgOutOfMemory = -207;

// Grows *buffer so that it holds more than `wanted` elements; 0, or -207 with
// the buffer left as it was.
int MSG_ReserveBufferSpace(int32_t wanted, int32_t elementSize, int32_t minGrowth, char** buffer, int32_t* capacity);

using MSG_LineCallback = int (*)(char* line, int32_t length, void* closure);

// Emits each complete line (with its end) to the callback; a partial line
// stays in the caller's buffer between calls. 0, or the first negative value
// from the callback or from growth, or -1.
int MSG_SplitIntoLines(const char* data, int32_t length, char** buffer, int32_t* capacity, int32_t* held,
                       bool convertLineEnds, MSG_LineCallback callback, void* closure);
// The same for data the caller lets the callback change: the lines that lie
// whole in it go to the callback where they are, not through the buffer.
int MSG_SplitIntoLinesInPlace(char* data, int32_t length, char** buffer, int32_t* capacity, int32_t* held,
                              bool convertLineEnds, MSG_LineCallback callback, void* closure);
int MSG_EmitLine(char* line, int32_t length, bool convertLineEnds, MSG_LineCallback callback, void* closure);
// Whole lines at once: data (length > 0, ending in LF) copied into out, which
// has room for length bytes, every line end made an LF as MSG_EmitLine with
// convertLineEnds makes it (a CR before the LF dropped, a lone CR made an
// LF), and counted as MSG_EmitLine counts its lines. The bytes written.
int32_t MSG_CopyLines(const char* data, int32_t length, char* out);

// Hands blocks of at least `wanted` bytes to the callback; with wanted 0 the
// held bytes go at once. 0 or the first negative value.
int MSG_ReBuffer(const char* data, int32_t length, uint32_t wanted, char** buffer, int32_t* capacity, int32_t* held,
                 MSG_LineCallback callback, void* closure);

// The POP3 module counts the bytes of the lines that pass while it retrieves
// a message; it registers its counter here (null stops the counting).
void MSG_SetReceivedByteCounter(int32_t* counter);

// "> " before every line, an LF after an unterminated last one; new text.
char* MSG_QuoteText(const char* text);
// Skips "Re:", "Re[n]:" and "Re(n):" prefixes (any case, blanks between);
// true when one was skipped.
bool MSG_StripRe(const char** subject, int32_t* length);
// "From - " + ctime text + LF in a static buffer (32 bytes). The day and
// month names are the C locale's.
const char* MSG_EnvelopeFromLine();
const char* MSG_EnvelopeFromLineAt(time_t when);
bool MSG_IsEnvelopeLine(const char* line, int32_t length);
// False when the mailbox file at path ends inside a line (cut short, or
// left so by another program): a message appended to it must begin with
// a line end, or its envelope line would join that last line.
bool MSG_FolderEndsLine(const char* path);

// True when the file at path looks like a mail file, cannot be read, or the
// user agrees to write to it anyway.
bool MSG_ConfirmMailFile(ViewContext* context, const char* path);

// Splits a comma list in place and sorts it, dropping repeated items; the
// caller frees the array (and the text). 0 or -207.
int MSG_SplitSortedList(char* list, int32_t* count, char*** items);

// The domains that take HTML mail ("mail.htmldomains"). The front end's
// HTML dialog registers itself here: it shows the option lines and hands its
// reply fields (names and values alternating) to MSG_HtmlDomainsDialogReply.
using MSG_HtmlDomainsShower = int (*)(ViewContext* context, const char* optionLines);
void MSG_SetHtmlDomainsShower(MSG_HtmlDomainsShower shower);
// 0 when shown, -1 without a dialog to show it in, -207 out of memory.
int MSG_ShowHtmlDomainsDialog(ViewContext* context);
// The option lines of the stored list, each domain escaped for HTML.
char* MSG_HtmlDomainsOptionLines(const char* list);
// Acts on the OK button only; 0 or -207.
int MSG_HtmlDomainsDialogReply(char** pairs, int count, int button);

// Replaces the window's document with an empty body. The HTML parser's
// stream lies above the store: the folder library's start registers the
// writer (MSG_ModuleStart); before that the call does nothing.
using MSG_BlankPageShower = void (*)(ViewContext* context);
void MSG_SetBlankPageShower(MSG_BlankPageShower shower);
void MSG_ShowBlankPage(ViewContext* context);

void MSG_SanitizeToken(char* text);
void MSG_SetPercentDone(ViewContext* context, int32_t done, int32_t total);
// The percentage MSG_SetPercentDone shows; INT32_MIN when it shows nothing.
int32_t MSG_PercentFor(int32_t done, int32_t total);
const char* MSG_FormatDate(ViewContext* context, time_t when);
int MSG_HexDigitValue(char c);

// Address fields of the composition window: To 4, Reply-To 2, Cc 8, Bcc 16,
// Newsgroups 64, Followup-To 128.
struct MSG_AddressPair {
  int32_t field;
  char* text;  // malloc'd
};
// One pair per address of the list ("name <mailbox>" or the mailbox); the
// number of pairs, 0 for an empty list, -1 out of memory.
int MSG_ParseAddressesForField(int32_t field, const char* list, MSG_AddressPair** pairs);
// The texts of each field joined by ",", fields in the order above.
int MSG_JoinAddressesByField(const MSG_AddressPair* pairs, int count, MSG_AddressPair** result);
void MSG_FreeAddressPairs(MSG_AddressPair* pairs, int count);
