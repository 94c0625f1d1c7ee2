// The hooks a directory record installs on an LDAP connection, the reading
// of the server's root entry, and the preparation of an offline replica.
#include <strings.h>
#include <sys/select.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "prefs/prefobscure.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

namespace {

// Ties a directory server record to the LDAP library. Installing the hooks sends a connection's
// socket calls, error slots and, if asked, its rebinding to the functions here. Reading the root
// entry turns the versions and controls the server lists into record flags. Preparing a replica
// either checks the stored change number against the server's change log or fills in the state for
// a first replication.
constexpr const char kVlvControl[] = "2.16.840.1.113730.3.4.9";
constexpr int kHandshakeAsClient = 7;  // socket option: handshake as the client

// Serves two calls. With freeit clear it hands out newly made strings for the bind; with freeit
// set it takes those same strings back. The argument is the record given at installation, so that
// record must live as long as the connection may rebind.
int Rebind(LdcConnection*, char** dn, char** passwd, int* method, int freeit, void* arg) {
  if (freeit) {
    if (passwd && *passwd) {
      std::memset(*passwd, 0, std::strlen(*passwd));
      std::free(*passwd);
      *passwd = nullptr;
    }
    if (dn) {
      std::free(*dn);
      *dn = nullptr;
    }
    return 0;
  }
  auto* s = static_cast<LDIR_ServerRec*>(arg);
  if (!s || !dn || !passwd || !method) return LDC_PARAM_ERROR;
  *dn = s->bindDN ? strdup(s->bindDN) : nullptr;
  *passwd = s->password ? SUI_RevealString(s->password) : nullptr;
  *method = LDC_AUTH_SIMPLE;
  return 0;
}

int GetError() { return SERR_Get(); }
void SetError(int e) { SERR_Set(e); }

// The connection's sockets go through the secure-socket layer, which runs
// them plain until security is switched on for one.
ssize_t SockRead(int fd, void* buf, size_t len) {
  // The layer takes an int length, so a request of 3,000,000,000 bytes is cut to 2,147,483,647.
  // The caller sees this as a short read.
  return SSOCK_Read(fd, buf, static_cast<int>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len));
}
ssize_t SockWrite(int fd, const void* buf, size_t len) {
  return SSOCK_Write(fd, buf, static_cast<int>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len));
}
int SockSelect(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) { return ::select(n, r, w, e, tv); }
int SockIoctl(int fd, unsigned long request, void* arg) { return SSOCK_Ioctl(fd, request, arg); }
// The order matters: security is switched on and the client role set before the handshake is
// restarted with them. Any failing step gives -1 and the later ones are not tried.
int SockSecure(int fd) {
  if (SSOCK_SetOption(fd, SSOCK_OPT_SECURITY, 1) < 0) return -1;
  if (SSOCK_SetOption(fd, kHandshakeAsClient, 1) < 0) return -1;
  return SSOCK_RestartHandshake(fd, 0) < 0 ? -1 : 0;
}
// The server's certificate must name the host the connection was asked for,
// as for every other secure load.
int SockSecureHost(int fd, const char* host) { return SSOCK_SetPeerHostName(fd, host); }

}  // namespace

int LDIR_ReadRootValues(LDIR_ServerRec* s, const char* const* versions, const char* const* controls) {
  if (!s) return 0;
  // The two capability flags are cleared first, so that reading a server again does not keep what
  // it no longer lists. Null lists therefore leave only the root-read flag set of the three.
  s->flags = (s->flags | LDIR_FLAG_ROOT_READ) & ~(LDIR_FLAG_LDAPV3 | LDIR_FLAG_VLV_SUPPORTED);
  // One matching entry is enough: the list "2", "3" sets the LDAPv3 flag.
  for (const char* const* p = versions; p && *p; ++p)
    if (std::atoi(*p) == 3) s->flags |= LDIR_FLAG_LDAPV3;
  for (const char* const* p = controls; p && *p; ++p)
    if (std::strcmp(*p, kVlvControl) == 0) s->flags |= LDIR_FLAG_VLV_SUPPORTED;
  return 0;
}

int LDIR_ReadRootEntry(LDIR_ServerRec* s, LdcConnection* ld, LdcMessage* root) {
  if (!s) return 0;
  // Without a connection or root entry both lists stay null, and the record is still marked as
  // read.
  char** versions = ld && root ? LDC_GetValues(ld, root, "supportedLDAPVersion") : nullptr;
  char** controls = ld && root ? LDC_GetValues(ld, root, "supportedControl") : nullptr;
  LDIR_ReadRootValues(s, versions, controls);
  if (versions) LDC_FreeValues(versions);
  if (controls) LDC_FreeValues(controls);
  return 0;
}

int LDIR_InstallConnectionHooks(LDIR_ServerRec* s, LdcConnection* ld, void*, uint32_t mask) {
  if (!ld) return 0;
  if (mask & 1) LDC_SetOption(ld, LDC_OPT_SSL, reinterpret_cast<const void*>(1));
  if (mask & 2) LDC_SetRebindProc(ld, Rebind, s);
  // Static, so that the address handed to the library remains valid after this function returns.
  static const LdcIOHooks io{SockRead,      SockWrite,   SockSelect, SSOCK_OpenStream, SockIoctl,
                             SSOCK_Connect, SSOCK_Close, SockSecure, SockSecureHost};
  LDC_SetOption(ld, LDC_OPT_IO_HOOKS, &io);
  // Only the error slots; the connection runs on the main thread.
  static LdcThreadHooks thread{};
  thread.get_errno = GetError;
  thread.set_errno = SetError;
  LDC_SetOption(ld, LDC_OPT_THREAD_HOOKS, &thread);
  return 0;
}

// Has two cases. A record with a replica file is only compared, and a mismatch returns the error
// without changing it. A record without one gets fresh replication state and returns 0.
int LDIR_PrepareReplica(LDIR_ServerRec* s, const char* dataVersion, int32_t firstChange, int32_t lastChange) {
  if (!s) return LDIR_REPLICATION_ERROR;
  if (!s->replication) s->replication = new LDIR_Replication{};
  LDIR_Replication* r = s->replication;
  if (r->fileName && *r->fileName) {
    const bool sameVersion = r->dataVersion && dataVersion && strcasecmp(r->dataVersion, dataVersion) == 0;
    // The next change needed must still be in the log. With 41 stored, a log starting at 42 will
    // do, but one starting at 43 has lost change 42. The 64-bit sum avoids overflow at the largest
    // stored number.
    const bool covered = static_cast<int64_t>(r->lastChangeNumber) + 1 >= firstChange;
    // A server whose last change lies below the stored number fails too, as its log does not reach
    // the point the replica is at.
    return sameVersion && covered && lastChange >= r->lastChangeNumber ? 0 : LDIR_REPLICATION_ERROR;
  }
  // No change has been applied yet. The strings below are freed before they are replaced; in a
  // newly made state they are null, which free() accepts.
  r->lastChangeNumber = -1;
  std::free(r->filter);
  r->filter = strdup("(objectclass=*)");
  std::free(r->dataVersion);
  r->dataVersion = dataVersion ? strdup(dataVersion) : nullptr;
  std::free(r->fileName);
  r->fileName = LDIR_MakeFileName(s->serverName && *s->serverName ? s->serverName : "ldap");
  return 0;
}
