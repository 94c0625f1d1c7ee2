// Base64 (standard alphabet, "=" padding, no line breaks) as the mail header
// words and the binary preferences use it.
#pragma once

#include <cstddef>

// New NUL-terminated text; null when memory runs out.
char* I18N_EncodeBase64(const char* bytes, size_t length);
// New NUL-terminated bytes; null when memory runs out. Four characters give
// three bytes, "=" counts as zero bits, a group holding a character outside
// the alphabet stays as its four characters, a short tail is dropped.
// *decoded (when given) is the byte count without the zero bytes of padding.
char* I18N_DecodeBase64(const char* text, size_t* decoded = nullptr);
