// Loads that never open a socket: internal-callback-handler: addresses that
// call code of the program, data: addresses that carry their document, and
// internal-certldap: look-ups the security code runs as a load.
#pragma once

struct ConnectionEntry;
struct URLRecord;
struct ViewContext;

using NetCallbackURLFunc = void (*)(void* closure, const char* address, URLRecord* record);

// A new "internal-callback-handler:<n>/<token>" address (the caller frees
// it), or null when memory is short; an earlier registration of the same
// callback and closure is dropped.
char* NET_RegisterCallbackURL(NetCallbackURLFunc callback, void* closure);
// 0 when one was removed, -1 otherwise.
int NET_UnregisterCallbackURL(NetCallbackURLFunc callback, void* closure);

int NET_CallbackURLLoad(ConnectionEntry* entry);
int NET_DataURLLoad(ConnectionEntry* entry);
int NET_CertDirectoryLoad(ConnectionEntry* entry);
int NET_CertDirectoryProcess(ConnectionEntry* entry);
int NET_CertDirectoryInterrupt(ConnectionEntry* entry);

// The busy count that script and certificate loads share: the window's
// raiseNetBusy at the first, lowerNetBusy when it returns to zero.
void NET_EnterLocalBusy(ViewContext* context);
void NET_LeaveLocalBusy(ViewContext* context);

void NET_RegisterInternalURLModules();
