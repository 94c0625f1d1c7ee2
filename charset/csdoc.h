// Document charset state: the CharsetInfo fields every ViewContext carries
// (display charset, document charset, relayout state, header charset text),
// how a load decides its charset (header, byte-order signature, META tag in
// the first block, the window's default), the display charset of a document
// charset, and the charset preferences an HTTP request carries.
//
// Relayout state: 0 nothing named for this load; 1 a header or META named a
// charset; 2 the header parser found one that differs from the default; 3
// layout asked for a reload in it; 4 the reload uses the stored charset.
#pragma once

#include <cstdint>

#include "charset/csconv.h"
#include "runtime/viewcontext.h"

CharsetInfo* I18N_CharsetInfoOf(ViewContext* context);
void I18N_SetInfoDocCharset(CharsetInfo* info, int id);
int I18N_InfoDocCharset(const CharsetInfo* info);
void I18N_SetInfoWindowCharset(CharsetInfo* info, int id);
int I18N_InfoWindowCharset(const CharsetInfo* info);
// Takes ownership of text (null clears); frees the previous one.
void I18N_SetInfoHeaderCharsetText(CharsetInfo* info, char* text);
const char* I18N_InfoHeaderCharsetText(const CharsetInfo* info);
void I18N_SetInfoRelayoutState(CharsetInfo* info, int state);
int I18N_InfoRelayoutState(const CharsetInfo* info);
CharsetInfo* I18N_NewCharsetInfo();
void I18N_FreeCharsetInfo(CharsetInfo* info);

// A new converter for a document about to load; records the decision in the
// info. Null when memory runs out.
CharsetConverter* I18N_DocumentConverterFor(const char* headerCharset, CharsetInfo* info, int contextKind);
// The charset a META tag near the start of an HTML block names, or 0.
int I18N_SniffMetaCharset(const unsigned char* buffer, int32_t length);
// 800 for FE FF, 819 for FF FE, else 0.
int I18N_DetectUcs2Signature(CharsetConverter* conv, const unsigned char* buffer, int32_t length);
int I18N_DocToWindowCharset(int id);
int I18N_WindowCharsetOrDefault(ViewContext* context);
int I18N_WindowCharsetOf(ViewContext* context);
void I18N_SetDocCharset(ViewContext* context, int id);
int I18N_LocaleCharset(int kind);

// A 0-terminated list from malloc whose ownership passes here.
void I18N_SetSupportedCharsets(int16_t* charsets);
// A new display text naming the document charset.
char* I18N_CharsetLabel(ViewContext* context);

struct ConvertibleCharsetList {
  int16_t charsets[14];
  int count;
  int next;
};
// For kind 1: the charsets a document charset converts to; 0 otherwise.
int I18N_ConvertibleCharsets(ConvertibleCharsetList** out, int charset, int kind);
// The next charset, or 0 at the end.
int I18N_NextConvertibleCharset(ConvertibleCharsetList* list);
void I18N_FreeConvertibleCharsets(ConvertibleCharsetList* list);

// Accept-Language and Accept-Charset values; owned here; null when unset.
const char* I18N_AcceptLanguages();
const char* I18N_AcceptCharsets();
// In place: a value holding "[" becomes the bracketed codes joined with ",".
void I18N_ExtractBracketedCodes(char* value);
