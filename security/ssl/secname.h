// Distinguished names: the decoded records, their one-line text form in both
// directions, attribute getters, building, copying and comparing.
#pragma once

#include <cstdint>

#include "security/token/secitem.h"

// type: the OBJECT IDENTIFIER's contents; value: the whole DER element.
struct SecAva {
  SecDatum type;
  SecDatum value;
};
// Each RDN is a null-terminated array of AVAs; rdns is null-terminated and
// in DER order (the most significant RDN first).
struct SecName {
  ArenaPool* pool;
  SecAva*** rdns;
};

SecName* SNAME_ParseText(const char* text);
SecName* SNAME_ParseTextN(const char* text, uint32_t length);
char* SNAME_ToText(const SecName* name);         // heap text (SMEM_Free)
char* SNAME_DerToText(const SecDatum* derName);  // heap text (SMEM_Free)
// Decodes a DER Name into name (items point into der; arrays in pool).
int SNAME_Decode(ArenaPool* pool, SecName* name, const SecDatum* der);
// The name as HTML lines (escaped): common name, e-mail, units from the last
// to the first, organization, then locality, state and country.
char* SNAME_ToHtml(const SecName* name);
// DER of the name in pool (the heap when null).
int SNAME_Encode(ArenaPool* pool, SecDatum* out, const SecName* name);

char* SNAME_GetAttr(const SecName* name, int tag);
char* SNAME_JoinAttr(const SecName* name, int tag, const char* separator);
char* SNAME_GetCommonName(const SecName* name);
char* SNAME_GetCountry(const SecName* name);
char* SNAME_GetLocality(const SecName* name);
char* SNAME_GetState(const SecName* name);
char* SNAME_GetOrg(const SecName* name);
char* SNAME_GetOrgUnit(const SecName* name);
char* SNAME_GetUserId(const SecName* name);
// PKCS #9 e-mail, else RFC 1274 mail; lower case.
char* SNAME_GetEmail(const SecName* name);

SecAva* SNAME_NewAva(ArenaPool* pool, int attributeTag, int stringTag, const char* value);
SecAva* SNAME_CopyAva(ArenaPool* pool, const SecAva* ava);
// AVAs ... ended by null.
SecAva** SNAME_NewRdn(ArenaPool* pool, ...);
int SNAME_AddAva(ArenaPool* pool, SecAva*** rdn, SecAva* ava);
// RDNs ... ended by null; the name gets a pool of its own.
SecName* SNAME_New(SecAva** first, ...);
int SNAME_AddRdn(SecName* name, SecAva** rdn);
int SNAME_Copy(ArenaPool* pool, SecName* dest, const SecName* src);
void SNAME_Free(SecName* name);
int SNAME_Compare(const SecName* a, const SecName* b);
int SNAME_AvaTag(const SecAva* ava);
