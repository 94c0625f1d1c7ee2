// The per-user file map: back-end code names a user file by a kind and a
// name, and these calls turn the pair into the path on this platform and
// apply the kind's rules (private files are 0600). Paths are at most 1023
// bytes; a name that would make a longer path, or cut a directory part,
// maps to nothing.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>

enum XPFileType {
  XPFile_AddressBookHtml = 0,
  XPFile_AddressBookDb = 1,
  XPFile_Preferences = 2,
  XPFile_PrivateOther = 3,
  XPFile_GlobalHistory = 4,
  XPFile_HotList = 6,
  XPFile_Temporary = 7,
  XPFile_AnyPath = 8,
  XPFile_CacheFile = 9,
  XPFile_ArchiveCacheFile = 10,
  XPFile_MailcapMimeTypes = 11,
  XPFile_CacheIndex = 12,
  XPFile_ArchiveCacheIndex = 13,
  XPFile_Newsrc = 14,
  XPFile_SecureNewsrc = 15,
  XPFile_NewsrcTemp = 16,
  XPFile_NewsgroupList = 17,
  XPFile_SecureNewsgroupList = 18,
  XPFile_NewsDb = 19,
  XPFile_Cookies = 20,
  XPFile_ProxyConfig = 21,
  XPFile_SocksConfig = 22,
  XPFile_Signature = 23,
  XPFile_MailTemp = 25,
  XPFile_MailFolder = 26,
  XPFile_MailSummary = 27,
  XPFile_FilterScript = 28,
  XPFile_MailRules = 29,
  XPFile_NewsRules = 30,
  XPFile_MailFilterLog = 31,
  XPFile_NewsFilterLog = 32,
  XPFile_PopState = 33,
  XPFile_MailSubfolderDir = 34,
  XPFile_Bookmarks = 35,
  XPFile_CertDb = 36,
  XPFile_CertNameIndex = 37,
  XPFile_KeyDb = 38,
  XPFile_SecModuleDb = 39,
  XPFile_Other = 40,
  XPFile_CacheList = 41,
  XPFile_Registry = 42,
  XPFile_XoverCache = 43,
  XPFile_VCard = 46,
  XPFile_Ldif = 47,
  XPFile_ImapRoot = 48,
  XPFile_ImapFolder = 49,
  XPFile_SignedAppletDb = 51,
  XPFile_InstallData = 52,
  XPFile_FolderCache = 53,
  XPFile_FolderCache2 = 54,
  XPFile_Pkcs12 = 55,
  XPFile_RoamingState = 56,
  XPFile_RoamingPrefs = 57,
  XPFile_ConfigFailover = 58,
  XPFile_SecurityModule = 59,
};

constexpr size_t XP_MAX_PATH = 1023;

// --- inputs the front end and the preferences supply -----------------------
// The four directory settings are the front end's; null or "" means unset.
// Each setter keeps a copy that the map reads at every call.
void XP_SetTempDirectorySetting(const char* dir);          // T
void XP_SetCacheDirectorySetting(const char* dir);         // C
void XP_SetArchiveCacheDirectorySetting(const char* dir);  // A
void XP_SetNewsDirectorySetting(const char* dir);          // N
// Where downloads are saved first; "" when unset.
void XP_SetDownloadDirectorySetting(const char* dir);
const char* XP_DownloadDirectorySetting();
// The program's own directory (the shell's FE_CopyProgramDir).
void XP_SetProgramDirectory(const char* dir);
// Reads a string preference into a new copy (caller frees); 0 when set.
// Until the preferences register it, every preference reads as unset.
using XPPrefStringReader = int (*)(const char* name, char** out);
void XP_SetFilePrefReader(XPPrefStringReader reader);
// Resolves a news host for the newsrc list; true when it resolves. The
// default asks the system resolver.
using XPHostResolver = bool (*)(const char* host);
void XP_SetNewsHostResolver(XPHostResolver resolver);

// --- the map ---------------------------------------------------------------
char* XP_FileTypePath(const char* name, int kind);
FILE* XP_FileOpenByType(const char* name, int kind, const char* mode);
int XP_FileStatByType(const char* name, struct stat* st, int kind);
int XP_FileUnlink(const char* name, int kind);
int XP_FileRenameByType(const char* name, int kind, const char* newName, int newKind);
int XP_MakeDirByType(const char* name, int kind);
int XP_MakeDirPath(const char* name, int kind);
int XP_RemoveDirByType(const char* name, int kind);
int XP_RemoveDirTree(const char* name, int kind);
int XP_FileTruncateByType(const char* name, int kind, off_t length);
DIR* XP_OpenDirByType(const char* path, int kind);
// Reserves a fresh temporary name (the file is created empty, 0600, never
// through a symbolic link) and returns it; caller frees.
char* XP_MakeTempPath(int kind, const char* prefix);

char* XP_FileGetLine(char* buffer, int size, FILE* stream);
int XP_FileWriteBytes(const char* buffer, int length, FILE* stream);
int XP_FileCloseSync(FILE* stream);
// Writes all n bytes to the descriptor, going on after interrupted writes;
// false on any other failure (errno tells).
bool XP_WriteAll(int fd, const char* bytes, size_t n);
// Up to 256 names ended by a null pointer (257 slots); caller frees each
// name and the array.
char** XP_NewsrcFileList();
bool XP_FileNameHasBadChar(const char* name);
char* XP_PathToFileURL(const char* path);
char* XP_NativePathCopy(const char* name);
// A path setting as a local path: a leading "~" (alone or before "/") is
// the home directory; anything else is copied as it is. Caller frees.
char* XP_ExpandHomePath(const char* path);
std::string XP_ExpandHomePath(const std::string& path);
char* XP_PortablePathCopy(const char* path);
char* XP_TempDirCopy();
char* XP_ProfileDirectory(char* buffer);
void XP_SetProfileDirectory(const char* path);
