// URL kinds and the plain address utilities: classification, resolving
// against a base, path simplification, part extraction, percent coding,
// relative addresses for publishing, HTTP dates and the http-index reader.
// All reentrant; text results are new heap strings the caller frees.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct DirEntry;

enum URLKind : int32_t {
  URL_UNKNOWN = 0,
  URL_FILE = 1,
  URL_FTP = 2,
  URL_GOPHER = 3,
  URL_HTTP = 4,
  URL_MAILTO = 5,
  URL_NEWS = 6,
  URL_RLOGIN = 7,
  URL_TELNET = 8,
  URL_TN3270 = 9,
  URL_WAIS = 10,
  URL_ABOUT = 11,
  URL_DISK_CACHE = 12,
  URL_MEMORY_CACHE = 13,
  URL_HTTPS = 14,
  URL_INTERNAL_ICON = 15,
  URL_URN = 16,
  URL_POP3 = 17,
  URL_MAILBOX = 18,
  URL_INTERNAL_NEWS = 19,
  URL_SECURITY_ABOUT = 20,
  URL_SCRIPT = 21,
  URL_VIEW_SOURCE = 22,
  URL_DIALOG_HANDLER = 23,
  URL_PANEL_HANDLER = 24,
  URL_SECURITY_HANDLER = 25,
  URL_MSG_SEARCH = 26,
  URL_IMAP = 27,
  URL_LDAP = 28,
  URL_LDAPS = 29,
  URL_WYSIWYG = 30,
  URL_ADDRESS_BOOK = 31,
  URL_DATA = 34,
  URL_HELP = 35,
  URL_NFS = 36,
  URL_PUSH_CHANNEL = 37,
  URL_CERT_LDAP = 38,
  URL_ADDRESS_BOOK_LDAP = 39,
  URL_REPL_LDAP = 40,
  URL_QUERY_DSE_LDAP = 41,
  URL_CALLBACK = 42,
};
inline constexpr int kURLKindCount = 43;

// Part masks of NET_CopyURLParts.
enum : int {
  URL_PART_QUERY = 0x01,
  URL_PART_HASH = 0x02,
  URL_PART_PATH = 0x04,
  URL_PART_HOST = 0x08,
  URL_PART_SCHEME = 0x10,
  URL_PART_USER = 0x20,
  URL_PART_PASSWORD = 0x40,
};

int NET_SchemeKind(const char* address);
// prefix followed by text with its "%", "?" and "#" as %XX: a name put into
// an address of a kind whose loader reads those three (a file path, a
// recipient list).
std::string NET_AddressOf(const char* prefix, const char* text);
// text with every byte that keep() refuses as %XX.
std::string NET_EscapeBytes(const char* text, bool (*keep)(unsigned char));
bool NET_IsHTTPAddress(const char* address);
char* NET_SimplifyPath(char* address);
char* NET_ResolveAgainstBase(const char* base, const char* relative);
char* NET_CopyURLParts(const char* address, int mask);

char* NET_PercentEncode(const char* text, int mask);
char* NET_PercentEncodeLength(const char* text, int32_t length, int mask, int32_t* outLength);
int NET_PercentEncodedSize(const char* text, int mask);
char* NET_DecodePercentInPlace(char* text);
int NET_DecodePercent(char* text);
int NET_DecodePercentCounted(char* buffer, int32_t length);

// 0 same directory, 1 relative path made, 2 not relative (the resolved
// target), 3 out of memory.
int NET_MakeRelativeAddress(const char* base, const char* target, char** outText);

int NET_MonthIndex(const char* text);
time_t NET_ParseDate(const char* text);
const char* NET_FindByte(const char* buffer, int32_t length, char byte);

struct HTTPIndex;
HTTPIndex* NET_HTTPIndexNew();
int NET_HTTPIndexPut(HTTPIndex* index, const char* bytes, int32_t length);
const char* NET_HTTPIndexText1(const HTTPIndex* index);
const char* NET_HTTPIndexText2(const HTTPIndex* index);
DirEntry* NET_HTTPIndexEntry(const HTTPIndex* index, int32_t i);
int32_t NET_HTTPIndexCount(const HTTPIndex* index);
void NET_HTTPIndexFree(HTTPIndex* index);

// Whether the address is fetched over a secure channel (https, ldaps, the
// built-in icons and plug-in addresses, secure news, IMAP servers the user
// marked secure); mixed-content decisions rest on it.
bool NET_IsSecureAddress(const char* address);
