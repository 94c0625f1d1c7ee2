// Mail charsets and header words: every charset maps to the charset its mail
// goes out in (a table the preferences patch once per run); message text is
// converted for display and for sending; RFC 2047 encoded words are decoded
// for display and written when headers are sent. Base64 is csbase64.h.
#pragma once

#include <cstdint>

#include "charset/csconv.h"
#include "runtime/viewcontext.h"

int I18N_MailCharsetFor(int id);
int I18N_HeaderMailCharsetFor(int id);
int I18N_SendCharsetFor(int id);
void I18N_SetSendCharsetMode(bool on);
bool I18N_SendHankakuKana();

int I18N_MessageCharsetOf(ViewContext* context);
// The converted text (caller frees), or null when nothing was converted.
unsigned char* I18N_ConvertMessageText(ViewContext* context, unsigned char* text, int32_t length);
// A converter for text about to be sent, or null when none is needed.
CharsetConverter* I18N_OutgoingConverterFor(ViewContext* context, bool sniff, const unsigned char* text,
                                            int32_t length);

// A new string with the encoded words decoded and converted to the charset,
// or null when there was nothing to decode or convert.
char* I18N_DecodeHeaderForDisplay(const char* text, int charset, bool keep);
char* I18N_DecodeHeaderText(const char* text, int charset, bool keep);

// A new string with the header encoded for sending, or null when it goes
// out unchanged.
char* I18N_EncodeHeaderWords(const char* text, int charset, bool force);
char* I18N_EncodeMailHeader(const char* text, int charset, bool force);
char* I18N_EncodeHeaderWordsAt(const char* text, int charset, bool force, int column);

char* I18N_NewsSearchPattern(int charset, const char* text);
int I18N_HeaderContains(int charset, bool ignoreCase, const char* header, const char* pattern);
