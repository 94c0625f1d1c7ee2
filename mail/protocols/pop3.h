// The POP3 client: the network library's module for "pop3:" addresses. It
// logs in, finds the new messages by their UIDLs, hands each to the mail
// library's new-mail calls and deletes or keeps it on the server, leaving a
// letter per message in the popstate file. Main thread only; one fetch at a
// time.
#pragma once

#include <cstdint>

#include "mail/protocols/mpservices.h"

struct ConnectionEntry;
struct URLRecord;
class MSG_Pane;

inline constexpr int kPop3URLKind = 17;

// Flags of MSG_BeginIncomingMessage: only the first lines were fetched; the
// server vouched for the sender (XSENDER).
inline constexpr uint32_t kPop3MessagePartial = 0x400;
inline constexpr uint32_t kPop3SenderAuthenticated = 0x200;

int NET_Pop3Load(ConnectionEntry* entry);
int NET_ProcessPop3(ConnectionEntry* entry);
int NET_InterruptPop3(ConnectionEntry* entry);
// Registers the module for URL kind 17.
void NET_RegisterPop3Module();
bool NET_Pop3MessageIncomplete(int32_t length);
int NET_ShutdownSocket(int socket, bool sendEmpty);
