// The POP3 account shared by the mail library, preferences and IMAP, and the
// popstate file: per (server, user), the letter each remembered UIDL carries
// ('k' kept on the server, 'd' delete at the next fetch, 'b' only the first
// lines fetched). Main thread only.
#pragma once

#include <string>
#include <unordered_map>

using Pop3LetterTable = std::unordered_map<std::string, char>;

struct Pop3UidlState {
  std::string host;  // host[:port], never userinfo
  std::string user;
  Pop3LetterTable table;
  Pop3UidlState* next;
};

// Account. The password is held only obscured.
void NET_SetPop3UserName(const char* name);
const char* NET_GetPop3UserName();
void NET_SetPop3AllowAtSign(bool flag);
void NET_SetPop3Password(const char* plain);
// A new plain copy, or null; the caller wipes and frees it (NET_WipeAndFree).
char* NET_GetPop3Password();
void NET_SetPop3PasswordObscured(const char* text);
// The obscured form as stored, or null (not a copy).
const char* NET_GetPop3PasswordObscured();
void NET_Pop3LeaveOnServerChanged();
void NET_WipeAndFree(char* text);

// Refused-command knowledge of the client, cleared when the user name is set.
struct Pop3ServerQuirks {
  bool uidlUnsupported;
  bool xtndUnsupported;
  bool topUnsupported;
};
Pop3ServerQuirks& NET_Pop3Quirks();

// State file. The list's head is the record asked for; the others are kept
// so that writing back preserves them.
Pop3UidlState* NET_ReadPop3State(const char* host, const char* user);
// Written to a temporary file in the profile directory, synced, then renamed
// over popstate (mode 0600): a crash leaves the old or the new file. False
// when nothing was replaced.
bool NET_WritePop3State(const Pop3UidlState* list);
Pop3UidlState* NET_LoadPop3StateForHost(const char* host);
void NET_SavePop3State(const Pop3UidlState* list);
void NET_MarkPop3MessageForDeletion(Pop3UidlState* list, const char* uidl, bool* changed);
void NET_FreePop3State(Pop3UidlState* list);
// Puts (uidl -> letter) into table; false when it cannot.
bool NET_AddPop3Letter(Pop3LetterTable& table, const char* uidl, char letter);

// Reads and writes in memory (the file's format), for the file routines and
// tests.
void NET_ParsePop3State(Pop3UidlState* head, const char* text, size_t length);
std::string NET_FormatPop3State(const Pop3UidlState* list);
