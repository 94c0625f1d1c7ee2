// The calendar's one way between its Unicode text and bytes in a named
// charset: a converter handle of the locale glue with the text as hub units
// (32-bit, one code value each). ICU's own charset converters are not used.
#pragma once

#include <cstdint>
#include <string>

#include <unicode/unistr.h>

// The charset ICU names as the process default ("UTF-8" under a UTF-8
// locale).
const char* CalvixDefaultCharset();

// True when the glue converted everything; otherwise `out` holds each
// character's low byte, as the Unicode library would do without a converter.
bool CalvixToBytes(const icu::UnicodeString& text, const char* charset, std::string& out);
// Bytes that the glue cannot convert are taken one byte per character.
icu::UnicodeString CalvixFromBytes(const char* bytes, int32_t length, const char* charset);
