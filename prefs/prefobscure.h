// Obscured saved passwords: passwords kept in preference values are stored
// as base64 of a fixed RC4 stream over the text, never as plain text. This is
// obscuring, not protection: the key is the same for every value.
//
// The profile's password and the mail and news passwords are stored so; the
// functions need nothing above the preference table and the token layer.
#pragma once

// New heap texts (free()), or null for a null text or on any failure; the
// empty text maps to a new empty text.
char* SUI_ObscureString(const char* text);
char* SUI_RevealString(const char* stored);

// The preference naming the obscuring key (16 hexadecimal digits); when it
// is missing or malformed the built-in default key applies, so values stored
// before it was set keep reading.
extern const char kSuiObscureKeyPref[];
