// The HTTP protocol module for "http:" and "https:" addresses: HTTP/1.0 with
// keep-alive, proxies and CONNECT tunnels, uploads, partial copies fetched
// by byte range, redirects and authorization retries. One HTTPConnData per
// load, run by a state loop from the engine's polls; sockets the server
// agreed to keep open are reused by later loads to the same host.
#pragma once

#include <cstdint>

#include "net/netload.h"

int NET_HTTPLoad(ConnectionEntry* entry);
int NET_HTTPProcess(ConnectionEntry* entry);
void NET_HTTPInterrupt(ConnectionEntry* entry, bool writeNotice);
void NET_HTTPCleanup();
void NET_RequeueUploadFile(ConnectionEntry* entry);

// Registers the module for both URL kinds.
void NET_RegisterHTTPModule();

// The kept sockets, least recently used first: their host keys and
// sockets (for diagnostics and tests).
int32_t NET_HTTPKeptSocketCount();
const char* NET_HTTPKeptSocketHost(int32_t index);
int NET_HTTPKeptSocket(int32_t index);
// Closes and forgets every idle kept socket.
void NET_HTTPCloseIdleSockets();
// The domain suffix whose "rl." hosts keep their idle sockets; empty by
// default.
void NET_SetSparedSocketDomain(const char* suffix);

inline constexpr int kMaxRedirects = 20;
