// The POP3 client: the network library's module for "pop3:" addresses. It
// logs in, finds the new messages by their UIDLs, hands each to the mail
// library's new-mail calls and deletes or keeps it on the server, leaving a
// letter per message in the popstate file. Main thread only; one fetch at a
// time.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct URLRecord;
class MSG_Pane;

inline constexpr int kPop3URLKind = 17;

int NET_Pop3Load(ConnectionEntry* entry);
int NET_ProcessPop3(ConnectionEntry* entry);
int NET_InterruptPop3(ConnectionEntry* entry);
// Registers the module for URL kind 17.
void NET_RegisterPop3Module();
bool NET_Pop3MessageIncomplete(int32_t length);
int NET_ShutdownSocket(int socket, bool sendEmpty);

// New-mail calls of the mail library (defined there).
int MSG_BeginMailDelivery(MSG_Pane* pane);
void MSG_EndMailDelivery(MSG_Pane* pane);
void MSG_FinishMailDelivery(MSG_Pane* pane);
void* MSG_BeginIncomingMessage(MSG_Pane* pane, int32_t format, const char* uidl, URLRecord* record, uint32_t flags);
int MSG_IncomingMessageData(MSG_Pane* pane, void* handle, const char* line, int32_t length);
// Negative when the message could not be made durable; the server copy must
// then stay.
int MSG_EndIncomingMessage(MSG_Pane* pane, void* handle);
void MSG_AbortIncomingMessage(MSG_Pane* pane, void* handle, int32_t status);
// The From: line did not name the sender the server vouched for.
void MSG_ClearSenderAuthenticated(MSG_Pane* pane, void* handle);
class MSG_Master;
void MSG_SetPasswordVerified(MSG_Master* master, bool verified);
// The account page the server offered (null clears it).
void MSG_SetAccountUrl(MSG_Master* master, const char* url);
// New-mail state: 0 new mail, 1 none, 2 unknown.
void MSG_BiffSetNewMailState(int32_t state);
struct ViewContext;
ViewContext* MSG_NewMailCheckContext();
class MSG_Prefs;
MSG_Prefs* MSG_PrefsOfPane(MSG_Pane* pane);
const char* MSG_GetMailDirectory(MSG_Prefs* prefs);

// The front end's (mail windows): free bytes of the file system holding the
// path, and keeping a password the user typed and the server accepted.
int64_t FE_BytesFreeOnDisk(ViewContext* context, const char* path);
void FE_RememberMailPassword(ViewContext* context, const char* obscuredPassword);
