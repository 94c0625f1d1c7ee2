// Outside "repl-ldap" addresses read back as the replicator reads them: no
// crash; what is accepted names a host without a user part, a port in range
// and a DN, and the address the server record gives reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/containers/ldirserver.h"
#include "mail/protocols/ldap/ldaprepl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  NET_ReplicationAddress a;
  if (!NET_ReadReplicationURL(text.c_str(), &a)) return 0;
  if (a.host.empty() || a.host.find_first_of("@/") != std::string::npos) abort();
  if (a.port <= 0 || a.port > 65535 || a.dn.empty()) abort();
  if (a.host.find(':') != std::string::npos) return 0;  // a record's host holds no port
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->serverName = strdup(a.host.c_str());
  s->searchBase = strdup(a.dn.c_str());
  s->port = a.port;
  s->isSecure = a.secure;
  NET_ReplicationAddress again;
  if (!NET_ReadReplicationURL(NET_ReplicationURL(s).c_str(), &again)) abort();
  if (again.host != a.host || again.port != a.port || again.dn != a.dn || again.secure != a.secure) abort();
  LDIR_ReleaseServer(s);
  return 0;
}
