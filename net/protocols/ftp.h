// The FTP protocol module: files, directory listings, uploads, MKD, DELE
// and RMD over one non-blocking control connection per server, kept open
// between loads, and one data connection per transfer (PASV first, PORT
// when the server refuses it). Main thread, under the library's monitor.
#pragma once

#include <string>

#include "net/netstream.h"

struct ConnectionEntry;
struct URLRecord;
struct ViewContext;

// A reply as its lines arrive: the code and class of the last line, the
// text (continuation lines joined by newlines), and the login and
// directory messages of "220-", "230-" and (UNIX servers) "250-" lines.
struct FtpReply {
  int code = 0;
  int replyClass = 0;
  int continuation = -1;  // code of a multi-line reply in progress
  std::string text;
  std::string welcome;
  std::string cwd;
};
// 1 when the line completes the reply.
int NET_FTPReplyLine(FtpReply* reply, const char* line, int serverType);

int NET_FTPLoad(ConnectionEntry* entry);
int NET_FTPProcess(ConnectionEntry* entry);
int NET_FTPInterrupt(ConnectionEntry* entry);
void NET_CleanupFTP();
void NET_SetFTPEmailPassword(bool on);
bool NET_GetFTPEmailPassword();
int NET_ReadFTPEmailPasswordPref();
bool NET_SetFTPPassive(bool on);
NetStream* NET_FTPStreamFor(OutputFormat format, URLRecord* record, ViewContext* context);
void NET_RegisterFTPModule();
// Control connections kept for reuse (tests look at it).
int NET_FTPCachedConnections();
