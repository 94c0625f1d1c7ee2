// Token passwords: the prompt the token layer calls when a token needs its
// password, and the small token-wide operations of the security pages.
// Password texts never go to a log and are wiped before they are freed.
#pragma once

struct SecSlot;

// The token layer's password hook: a heap password (the caller wipes and
// frees it) or null when the user cancelled or there is no window to ask
// in. wincx is the window context, or SUI_NoPromptMarker() for the
// security pages' own calls, which must never ask.
char* SUI_TokenPasswordPrompt(SecSlot* slot, int retry, void* wincx);
void* SUI_NoPromptMarker();
// Overwrites every character with NUL (null allowed) and returns the text.
char* SUI_WipeText(char* text);
// Wipes and frees a password.
void SUI_FreePassword(char* text);
// Logs out of every token.
void SUI_LogoutAll();
// Logs out of every token and empties the SSL session cache (document
// scripting's logout).
void SUI_LogoutAllTokens();
