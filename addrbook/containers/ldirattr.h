// Directory attributes of a server record (ids, default LDAP names and
// labels, the record's maps), its filters and separators, the search and
// display addresses built from it, LDAP filter escaping, and the display
// form of attribute values.
#pragma once

#include <cstdint>
#include <string>

struct LDIR_ServerRec;

struct LDIR_AttributeRow {
  int32_t id;
  const char* label;
  const char* name;  // default LDAP name
};

enum : int32_t { LDIR_ATTR_AUTH = 9, LDIR_ATTR_COUNT = 31 };

const LDIR_AttributeRow* LDIR_DefaultAttribute(int32_t id);
const char* LDIR_AttributeLabel(const LDIR_ServerRec* server, int32_t id);
// A shared null-terminated array, overwritten by the next call.
const char** LDIR_AttributeNames(const LDIR_ServerRec* server, int32_t id);
const char* LDIR_PrimaryAttributeName(const LDIR_ServerRec* server, int32_t id);
bool LDIR_HasAttributeMap(const LDIR_ServerRec* server, int32_t id);
int LDIR_AttributeIdOfName(const LDIR_ServerRec* server, const char* name, int32_t* id);
// New array (free()) of the known "columns" ids in order; 0 or 5.
int LDIR_ColumnIds(const LDIR_ServerRec* server, int32_t** ids, int* count);
bool LDIR_IsDNAttribute(const LDIR_ServerRec* server, const char* name);
bool LDIR_IsExcludedAttribute(const LDIR_ServerRec* server, const char* name);
bool LDIR_IsURIAttribute(const LDIR_ServerRec* server, const char* name);
bool LDIR_IsMultiLineAttribute(const LDIR_ServerRec* server, const char* name);
// "$" becomes "<BR>" or a space, \XX its byte; the result is HTML-escaped.
char* LDIR_DecodeValueForDisplay(const char* value, bool lineBreaks);

const char* LDIR_FirstFilter(const LDIR_ServerRec* server);
bool LDIR_FilterRepeats(const LDIR_ServerRec* server, const char* filter);
bool LDIR_FilterSubstitutesStars(const LDIR_ServerRec* server, const char* filter);
const char* LDIR_WordSeparators(const LDIR_ServerRec* server);
const char* LDIR_ReplicationFilter(const LDIR_ServerRec* server);

// A value escaped for an LDAP search filter: "*", "(", ")", "\" and NUL
// become "\2a", "\28", "\29", "\5c" and "\00".
std::string LDIR_EscapeFilterValue(const char* value, size_t length);
// The pattern with every "%s" replaced by the escaped value; no printf.
std::string LDIR_FillFilter(const char* pattern, const char* value);

char* LDIR_MakeSearchURL(const LDIR_ServerRec* server, const char* dn, bool forAddressBook);
// A new heap path of an address-book file in the profile; an absolute name
// stays where it is.
char* LDIR_AddressBookFilePath(const char* leaf);
// A new unique leaf name in the address-book file kind made from the stem.
char* LDIR_MakeFileName(const char* stem);

struct LdcConnection;
struct LdcMessage;

// Sets flag 0x200, and 0x40 / 0x100 from the root entry's
// "supportedLDAPVersion" and "supportedControl".
int LDIR_ReadRootEntry(LDIR_ServerRec* server, LdcConnection* ld, LdcMessage* rootEntry);
// The same from the root entry's values (null-terminated lists).
int LDIR_ReadRootValues(LDIR_ServerRec* server, const char* const* versions, const char* const* controls);
// Mask bit 1: LDAP over SSL; bit 2: the rebind hook, which answers a simple
// bind with the record's DN and revealed password. The LDAP library already
// withholds the answer from referrals to other hosts or weaker security.
int LDIR_InstallConnectionHooks(LDIR_ServerRec* server, LdcConnection* ld, void* ignored, uint32_t mask);
// Checks the saved replica against a server's change log; 0 when an update
// from the stored change number is possible.
int LDIR_PrepareReplica(LDIR_ServerRec* server, const char* dataVersion, int32_t firstChange, int32_t lastChange);
enum : int { LDIR_REPLICATION_ERROR = -1 };
