// The user-facing side of PKCS #12 files: the password form the PKCS #12
// library takes and the password prompts of imports and exports.
#pragma once

#include <cstdint>

struct ArenaPool;
struct SecDatum;
struct ViewContext;

// The PKCS #12 library's password conversion: text to big-endian UCS-2
// with a closing zero character (toBmp), or such UCS-2 back to text (an
// odd length is refused). The swap flag is the library's; the bytes are
// big-endian either way. 0, or -1 with the error set.
int SUI_ConvertPkcs12Password(ArenaPool* pool, SecDatum* out, const SecDatum* in, int toBmp, int swap);
// Asks the window for a password with the prompt's text; with confirm a
// second time, starting again with message 15296 while the two differ. A
// new item with the text without its NUL (SDATUM_WipeRelease(item, 1)), or
// null with -8105 when the user gave no answer.
SecDatum* SUI_Pkcs12AskPassword(int32_t promptId, ViewContext* window, int confirm);
