// Replication of directory servers into their offline copies: a job per
// request loads one "repl-ldap" address per server, one after another; each
// load reads the server's root entry and copies the whole directory or
// replays its change log from the replica's last change number.
//
// The addresses carry no credentials: the replicator takes them from the
// server record (or asks the user), and a typed address's user part is
// ignored. Main thread only.
#pragma once

#include <string>

class MSG_Pane;
struct LDIR_ServerRec;
struct ViewContext;

// Starts replicating the server (when it is marked for replication) or,
// without one, every server so marked. Progress shows in the pane's window,
// else in the given one. True when a load was started.
bool NET_ReplicateDirectory(MSG_Pane* pane, LDIR_ServerRec* server, ViewContext* context = nullptr);
// The replication address of a server: "repl-ldap[s]://host:port/base".
std::string NET_ReplicationURL(const LDIR_ServerRec* server);
// A replication address read back; a user part is passed over.
struct NET_ReplicationAddress {
  bool secure = false;
  std::string host;
  int port = 389;
  std::string dn;  // percent escapes decoded
};
// False unless host, port and DN are all there.
bool NET_ReadReplicationURL(const char* address, NET_ReplicationAddress* out);
// Replication jobs still alive (each ends a moment after its last load).
int NET_LiveReplicationJobs();
// Puts the go-offline replication of every marked server into the mail
// library's table (start-up).
void NET_InstallReplicationSlot();
