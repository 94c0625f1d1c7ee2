// The handshake starts and record senders of the SSL protocols that the
// socket layer arms and calls (SSL 2.0 and 3.0).
#pragma once

#include <cstdint>

#include "net/netsecsock.h"

// Handshake steps that begin a client or a server handshake.
int SV2_ClientStart(SecureSocket* ss);
int SV2_ServerStart(SecureSocket* ss);
// The SSL 2.0 sender before any cipher is set.
int SV2_SendClear(SecureSocket* ss, const uint8_t* bytes, int length, int flags);
// Gathers one record into the socket's gather record and decrypts it: the
// count of bytes gathered, 0 at the end of the connection, or negative (-2
// would block).
int SSL_GatherRecord(SecureSocket* ss, int flags);
// Sends the close-notify alert of an SSL 3.0 connection.
int SSL3_SendCloseNotify(SecureSocket* ss);
