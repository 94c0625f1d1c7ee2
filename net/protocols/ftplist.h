// FTP directory listings: one line of a LIST or NLST answer, in the style of
// the server's system, made into a directory entry. The FTP client hands
// over every complete line of the data connection with the server type it
// recognised (0 when the front end wants plain listings).
#pragma once

#include <ctime>

struct DirEntry;

enum FtpServerType : int {
  FTP_UNKNOWN = 0,
  FTP_UNIX = 1,
  FTP_DCTS = 2,
  FTP_MAC_UNIX = 3,
  FTP_MAC_OTHER = 4,
  FTP_MACHTEN = 5,
  FTP_VM_CMS = 6,
  FTP_TCP_CONNECT = 7,
  FTP_VMS = 8,
  FTP_NT = 9,
  FTP_WEBSTAR = 10,
};

// A new entry (the caller frees it), or null when none can be allocated.
// The line is changed in place. Entries not to be shown have ftpFlag clear.
DirEntry* NET_ParseFTPListLine(char* line, int serverType);
bool NET_IsLsDate(const char* text);
time_t NET_ParseLsDate(char* text);
time_t NET_ParseNTDate(const char* line);
time_t NET_ParseVMSDate(const char* text);
void NET_ParseLsLine(char* line, DirEntry* entry);
void NET_ParseVMSLine(char* line, DirEntry* entry);
