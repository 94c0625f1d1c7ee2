// Directory loads for the roaming profile: an "ldap:" or "ldaps:" load whose
// record's method is a roaming request kind (101 to 110) and whose
// ownerData is the requester below. The module runs the request on the
// requester's connection (or one of its own) and leaves the response and
// its result code in the requester. The other directory loads (pages,
// address-book entries) are served by the same module (ldapconn.h).
#pragma once

#include <cstdint>

#include "ldap/ldap.h"

struct ConnectionEntry;

// Request kinds of the roaming directory store.
enum : int32_t {
  LDAP_LI_SEARCH = 101,
  LDAP_LI_ADD = 102,
  LDAP_LI_MODIFY = 103,
  LDAP_LI_DELETE = 104,
  LDAP_LI_ADD_READ_TIME = 107,
  LDAP_LI_MODIFY_READ_TIME = 108,
  LDAP_LI_READ_TIME = 109,
  LDAP_LI_BIND = 110,
};

class NET_LdapLIRequester {
 public:
  virtual ~NET_LdapLIRequester() = default;
  // The connection to use; null lets the module open its own.
  virtual LdcConnection* connection() = 0;
  // The parsed address, or null when it did not parse.
  virtual const LdcUrlDesc* urlDesc() = 0;
  virtual int32_t operationKind() = 0;
  virtual LdcMod** modifications() = 0;
  virtual const char* bindPassword() = 0;
  virtual bool attributesOnly() = 0;
  // Zero means no limit.
  virtual LdcTimeout timeLimit() = 0;
  virtual bool cancelled() = 0;
  // Takes the message chain (replacing an older one) and its result code.
  virtual void storeResult(LdcMessage* chain, int code) = 0;
  virtual void storeError(int code) = 0;
  // After an add or modify: the entry's time stamp is read next.
  virtual void readTime() = 0;
};

void NET_RegisterLdapModule();
int NET_LdapLoad(ConnectionEntry* entry);
int NET_LdapProcess(ConnectionEntry* entry);
void NET_LdapInterrupt(ConnectionEntry* entry, bool writeNotice);
