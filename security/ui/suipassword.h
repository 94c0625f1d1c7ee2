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

struct ViewContext;

// The steps a password set-up runs for its caller: work(argument,
// cancelled) when the user has answered (non-zero: it failed, and the last
// security error is shown), done(argument, cancelled) when the last dialog
// of the sequence has closed.
using SuiPasswordWork = int (*)(void* argument, int cancelled);
using SuiPasswordDone = void (*)(void* argument, int cancelled);
// Sets up the first password of a token that has none: a card that needs
// its user password initialised asks for the security officer's password
// first. 0 when the first dialog opened, -1 when not.
int SUI_SetupPassword(ViewContext* window, SuiPasswordWork work, SuiPasswordDone done, SecSlot* slot, void* argument);
// The password change dialog of a token with a password: 0 or -1.
int SUI_ChangePassword(ViewContext* window, SecSlot* slot);
// Whether a token needs its first password before keys can be made on it.
bool SUI_TokenNeedsPasswordSetup(SecSlot* slot);
