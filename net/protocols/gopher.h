// The gopher client (menus, CSO phone books, documents passed through) and
// the load routine of telnet:, tn3270: and rlogin: addresses, which starts
// a terminal program through the front end.
#pragma once

#include <string>

struct ConnectionEntry;

int NET_GopherLoad(ConnectionEntry* entry);
int NET_GopherProcess(ConnectionEntry* entry);
int NET_GopherInterrupt(ConnectionEntry* entry);
void NET_CleanupGopher();
int NET_RemoteTerminalLoad(ConnectionEntry* entry);
void NET_RegisterGopherModule();

// One menu line as HTML ("" for lines that show nothing).
std::string NET_GopherMenuLine(const char* line);
// Whether a gopher address names one of the ports no gopher load may use.
bool NET_GopherPortForbidden(const char* address);
