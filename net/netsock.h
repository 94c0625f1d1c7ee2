// Socket helpers of the line-oriented protocols: one shared read buffer, a
// buffered line reader and a writer that retries until everything is sent.
// Both go through the secure-socket layer, plain for unsecured sockets.
#pragma once

#include <cstdint>

inline constexpr int32_t kDefaultReadBufferSize = 10240;
inline constexpr int32_t kMaxReadBufferSize = 0x7c00;

// Replaces the shared read buffer (0 or less: 10240; cut to 31,744). False,
// with a recorded size of 0, when it cannot be allocated.
bool NET_SetReadBufferSize(int32_t size);
int32_t NET_ReadBufferSize();
char* NET_ReadBuffer();

// Count of the last successful write (1 for length 0), or the negated system
// error of a failure other than "would block".
int NET_SendAll(int socket, const char* bytes, int32_t length);
// As NET_SendAll, with a broken, reset or unconnected connection as -204.
int NET_SendAllChecked(int socket, const char* bytes, int32_t length);

// Returns the next complete line of the caller's line buffer in *lineOut
// (CR LF or LF cut off; the text stays valid until the next call on the same
// buffer), reading the socket when no line is buffered. Result: 1 or the
// count just read (0 at end of data, with no line), or a negated error.
// *pauseOut false tells the caller to call again without waiting.
int NET_BufferedReadLine(int socket, char** lineOut, char** lineBuffer, int32_t* bufferedCount, bool* pauseOut);

// The most a protocol module takes from a server as one line, and as one
// reply or response head in all.
inline constexpr int32_t kMaxServerReply = 1 << 20;
// NET_BufferedReadLine for a server's replies: a line that grows past
// kMaxServerReply without its end is -EIO.
int NET_ReadServerLine(int socket, char** lineOut, char** lineBuffer, int32_t* bufferedCount, bool* pauseOut);
