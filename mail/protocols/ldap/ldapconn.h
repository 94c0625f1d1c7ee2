// The handlers of directory loads, one per load, stepped from the network
// library's poll: the base keeps the connection, the outstanding operation
// and the configured server, and turns each response into one of the
// virtual steps below. While any handler lives the window is network-busy,
// so the library keeps polling it (no descriptor of the load is watched).
// Main thread only.
#pragma once

#include <cstdint>

#include "ldap/ldap.h"

struct ConnectionEntry;
struct LDIR_ServerRec;
struct NetStream;

// Answers of the steps: go on polling, or the load is over.
enum : int { NET_LDAP_AGAIN = 100, NET_LDAP_DONE = 101 };

class net_LdapConnectionData {
 public:
  explicit net_LdapConnectionData(ConnectionEntry* entry);
  net_LdapConnectionData(const net_LdapConnectionData&) = delete;
  net_LdapConnectionData& operator=(const net_LdapConnectionData&) = delete;
  virtual ~net_LdapConnectionData();
  void Release() { delete this; }
  // 0 while the load goes on, else a NetErrorCode.
  virtual int Load();
  // Negative or NET_LDAP_DONE ends the load.
  virtual int ProcessResult();
  virtual void Interrupt();
  virtual const char* RewriteAddress(const char* address) { return address; }
  virtual void CloseConnection();
  virtual int OnBindResult(LdcMessage* message);
  virtual int OnSearchEntry(LdcMessage*) { return 0; }
  virtual int OnSearchDone() { return NET_LDAP_DONE; }
  // A search that ended with a non-zero result code: alerts and ends.
  virtual int OnSearchFailed(int code);
  virtual bool ShouldReportError(int) { return true; }
  virtual int16_t WindowCharset();
  virtual int Kind() { return 0; }

  static int LiveCount();

 protected:
  // The failure alert: "<text>" with the name, and the LDAP error when a
  // code is given.
  void Alert(const char* pattern, const char* name, int code = -1);
  // The configured server of the host (any case), or one the user agreed to
  // add; null when declined.
  LDIR_ServerRec* FindOrAddServer(const char* host, int port, const char* dn);
  const char* ServerName(const char* host) const;

  int16_t charset_ = -1;
  LdcConnection* connection_ = nullptr;
  int msgid_ = -1;
  ConnectionEntry* entry_;
  LDIR_ServerRec* server_ = nullptr;  // referenced
  char* url_ = nullptr;               // the address in UTF-8
  LdcUrlDesc* desc_ = nullptr;
  bool searchStarted_ = false;
};

// An "ldap:" page: every entry as a table.
class net_LdapToHtml : public net_LdapConnectionData {
 public:
  using net_LdapConnectionData::net_LdapConnectionData;
  ~net_LdapToHtml() override;
  int OnSearchEntry(LdcMessage* message) override;
  int OnSearchDone() override;
  int16_t WindowCharset() override;
  int Kind() override { return 1; }

 private:
  int OpenStream();
  int Put(const char* text);
  NetStream* stream_ = nullptr;
  int entries_ = 0;
};

// "addbook-ldap" loads: each entry goes into the address book of the job the
// record carries.
class net_LdapToAddressBook : public net_LdapConnectionData {
 public:
  using net_LdapConnectionData::net_LdapConnectionData;
  const char* RewriteAddress(const char* address) override { return address + 8; }
  int OnSearchEntry(LdcMessage* message) override;
  int Kind() override { return 3; }
};

// A new text: the HTML of one directory entry as the page shows it.
char* NET_LdapEntryHtml(LdcConnection* ld, LdcMessage* entry, const LDIR_ServerRec* server, const char* address,
                        int16_t windowCharset);
// The label an attribute is shown under, or null when it is not shown.
const char* NET_LdapAttributeLabel(const LDIR_ServerRec* server, const char* attribute);

// A "repl-ldap" load (ldaprepl.cpp): the replicator of a load its job
// started, or null with *status set: -1 when an outside address started a
// job of its own (the load itself is over), else a NetErrorCode.
net_LdapConnectionData* NET_NewLdapReplicator(ConnectionEntry* entry, int* status);

// The roaming profile's directory requests (ldapli.cpp): a handler, or null
// when the load is none of them.
net_LdapConnectionData* NET_NewLdapLIHandler(ConnectionEntry* entry);
