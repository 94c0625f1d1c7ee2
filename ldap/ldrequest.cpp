// The request engine: server connections of a handle, the pending requests,
// the queued responses and the abandoned ids. It sends requests, waits on
// the sockets, reads one element at a time, matches it to its request, lets
// referral chasing look at it and queues or returns it.
//
// Invariant: every pending request holds one use of its server connection;
// the default connection holds one more for being the default.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "ldap/ldapint.h"

namespace {

time_t now_seconds() { return time(nullptr); }

// Microseconds from the monotonic clock, so the deadline in wait_for_result does not move when the
// wall clock is set. 2 s and 500000 ns give 2000500.
long long monotonic_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

// The three types that make up a search's answer. Any other type is a complete answer in a single
// message.
bool is_search_type(int32_t t) {
  return t == LDC_RES_SEARCH_ENTRY || t == LDC_RES_SEARCH_RESULT || t == LDC_RES_SEARCH_REFERENCE;
}

// Adding a descriptor twice counts once, so nread stays the number of set bits. The range check
// matters because FD_SET on a number outside the set writes past its memory.
void fdset_add(LdcConnection* ld, int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  if (!FD_ISSET(fd, &ld->selectinfo->readset)) {
    FD_SET(fd, &ld->selectinfo->readset);
    ld->nread++;
  }
}

// Can be called repeatedly for one descriptor, as LDC_SetConnectionsDead does when requests share
// a connection: a counter falls only when its bit was really set.
void fdset_remove(LdcConnection* ld, int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  if (FD_ISSET(fd, &ld->selectinfo->readset)) {
    FD_CLR(fd, &ld->selectinfo->readset);
    ld->nread--;
  }
  if (FD_ISSET(fd, &ld->selectinfo->writeset)) {
    FD_CLR(fd, &ld->selectinfo->writeset);
    ld->nwrite--;
  }
}

// Host names compare without regard to case. Two missing hosts match each other, but a missing
// host does not match a named one.
bool same_server(const LdcServerRec* a, const LdcServerRec* b) {
  bool hosts_equal = (!a->host && !b->host) || (a->host && b->host && strcasecmp(a->host, b->host) == 0);
  return hosts_equal && a->port == b->port && a->secure == b->secure;
}

// Chain of a message: its final message type, the last message.
LdcMessage* chain_last(LdcMessage* m) {
  while (m && m->lm_chain) m = m->lm_chain;
  return m;
}

// True once nothing more is expected for the chain. Entries and references alone leave it false,
// as does an empty chain.
bool chain_has_final(LdcMessage* m) {
  for (; m; m = m->lm_chain)
    if (m->lm_msgtype == LDC_RES_SEARCH_RESULT || !is_search_type(m->lm_msgtype)) return true;
  return false;
}

// The list ends with -1. Removal shifts the tail, terminator included, one place down: taking 7
// from {5, 7, 9, -1} leaves {5, 9, -1}. The memory is not shrunk, and an unknown id changes
// nothing.
void abandoned_remove(LdcConnection* ld, int32_t id) {
  if (!ld->abandoned) return;
  int i = 0;
  while (ld->abandoned[i] != -1 && ld->abandoned[i] != id) ++i;
  if (ld->abandoned[i] == -1) return;
  for (; ld->abandoned[i] != -1; ++i) ld->abandoned[i] = ld->abandoned[i + 1];
}

// The size is n + 2: the n ids already there, the new one and the -1 terminator. ld->abandoned is
// replaced only after the allocation succeeded, so a failure leaves the old list in place.
int abandoned_add(LdcConnection* ld, int32_t id) {
  int n = 0;
  if (ld->abandoned)
    while (ld->abandoned[n] != -1) ++n;
  int32_t* nl = static_cast<int32_t*>(LDC_Realloc(ld->abandoned, (n + 2) * sizeof(int32_t)));
  if (!nl) return -1;
  nl[n] = id;
  nl[n + 1] = -1;
  ld->abandoned = nl;
  return 0;
}

// Writes an element. While the socket (or the handle's write hook) would
// block, waits with poll for room, up to `seconds` in all (0: no limit).
// 0 when written; -2 when the time ran out, -1 on an error. Either failure
// leaves the connections of the socket dead: part of the element may be on
// the wire, so the stream can carry nothing more.
int send_ber(LdcConnection* ld, BerSockBuf* sb, BerBuf* ber, int seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The same element is passed again after a partial write. It must outlive a successful flush,
    // since LDC_SendServerRequest rewinds it and keeps it with the request.
    if (BER_Flush(sb, ber, 0) == 0) return 0;
    int e = ldc_get_errno(ld);
    if (e == EINTR) continue;
    if ((e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS) && sb->sb_fd >= 0) {
      int wait = -1;
      if (seconds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The remainder is cut to whole milliseconds, so less than 1 ms left counts as no time:
        // poll is skipped and the result is -2.
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      struct pollfd p = {sb->sb_fd, POLLOUT, 0};
      int n = wait == 0 ? 0 : ::poll(&p, 1, wait);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      LDC_SetConnectionsDead(ld, sb);
      return n == 0 ? -2 : -1;
    }
    LDC_SetConnectionsDead(ld, sb);
    return -1;
  }
}

}  // namespace

int ldc_in_abandoned(LdcConnection* ld, int32_t msgid) {
  if (!ld->abandoned) return 0;
  for (int i = 0; ld->abandoned[i] != -1; ++i)
    if (ld->abandoned[i] == msgid) return 1;
  return 0;
}

// Referral requests sit in the same list under message ids of their own, so this finds children as
// well as first requests.
LdcRequest* ldc_find_request(LdcConnection* ld, int32_t msgid) {
  for (LdcRequest* r = ld->requests; r; r = r->next)
    if (r->msgid == msgid) return r;
  return nullptr;
}

void LDC_FreeServerList(LdcServerRec* list) {
  while (list) {
    LdcServerRec* next = list->next;
    LDC_Free(list->host);
    LDC_Free(list);
    list = next;
  }
}

// Sets the handle's last error itself on failure, so callers just pass LDC_NO_MEMORY on.
int LDC_NewRequestBer(LdcConnection* ld, BerBuf** out) {
  *out = BER_NewElementOpts(ld->lberoptions);
  if (!*out) {
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return LDC_NO_MEMORY;
  }
  return 0;
}

void LDC_SetBerOptions(LdcConnection* ld, BerBuf* ber) { ber->options = ld->lberoptions; }

// Tries the host's addresses in order and stores the first socket that connects in sb. On failure
// it returns -1 with the last error set and leaves sb->sb_fd as it was.
int ldc_connect_host(LdcConnection* ld, BerSockBuf* sb, const char* host, int port, int secure) {
  // A port past 16 bits would reach another port once cut to them (a
  // referral to 65925 reached 389).
  if (port < 0 || port > 65535) {
    LDC_SetLastError(ld, LDC_CONNECT_ERROR, nullptr, nullptr);
    return -1;
  }
  // Without the hook that turns on TLS a secure connection is refused, rather than opened in clear
  // text.
  if (secure && !ld->io.ssl_enable_fn) {
    LDC_SetLastError(ld, LDC_LOCAL_ERROR, nullptr, nullptr);
    return -1;
  }
  struct in_addr one;
  char* addrs_one[2] = {nullptr, nullptr};
  char** addrs = nullptr;
  char* lookup_buf = nullptr;
  LdcHostEnt he;
  // A numeric address needs no lookup. It is wrapped in a null-terminated list of one, so the
  // connect loop treats it like a resolver's answer.
  if (inet_aton(host, &one)) {
    addrs_one[0] = reinterpret_cast<char*>(&one);
    addrs = addrs_one;
  } else {
    // A caller's resolver states its own buffer size; zero or less falls back to 1024. The
    // addresses found may lie inside this buffer, so it is released only after the connect loop or
    // on an exit.
    int bufsize = ld->dns.lddns_gethostbyname ? ld->dns.lddns_bufsize : 1024;
    if (bufsize <= 0) bufsize = 1024;
    lookup_buf = static_cast<char*>(LDC_Malloc(bufsize));
    if (!lookup_buf) {
      LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
      return -1;
    }
    int err = 0;
    LdcHostEnt* r = ld->dns.lddns_gethostbyname
                        ? ld->dns.lddns_gethostbyname(host, &he, lookup_buf, bufsize, &err, ld->dns.lddns_arg)
                        : ldc_sys_gethostbyname(host, &he, lookup_buf, bufsize, &err);
    if (!r || !r->h_addr_list || !r->h_addr_list[0]) {
      LDC_Free(lookup_buf);
      LDC_SetLastError(ld, LDC_CONNECT_ERROR, nullptr, nullptr);
      ldc_set_errno(ld, EHOSTUNREACH);
      return -1;
    }
    addrs = r->h_addr_list;
  }
  int connected = -1;
  for (int i = 0; addrs[i]; ++i) {
    int fd = ld->io.socket_fn ? ld->io.socket_fn(AF_INET, SOCK_STREAM, 0) : ldc_sys_socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
      LDC_Free(lookup_buf);
      ldc_set_error_copy(ld, LDC_LOCAL_ERROR, nullptr, "unable to create a socket");
      return -1;
    }
    auto close_fd = [&](int d) {
      if (ld->io.close_fn) ld->io.close_fn(d);
      else ldc_sys_close(d);
    };
    // Such a descriptor could not be put into the fd_set that do_select waits on, so its responses
    // would go unseen.
    if (fd >= FD_SETSIZE) {
      close_fd(fd);
      LDC_Free(lookup_buf);
      ldc_set_error_copy(ld, LDC_LOCAL_ERROR, nullptr, "can't use socket >= FD_SETSIZE");
      return -1;
    }
    // TLS is set up on the socket before it connects. A failure here ends the whole attempt; the
    // remaining addresses are not tried.
    if (secure && (ld->io.ssl_enable_fn(fd) < 0 || (ld->io.ssl_host_fn && ld->io.ssl_host_fn(fd, host) < 0))) {
      close_fd(fd);
      LDC_Free(lookup_buf);
      LDC_SetLastError(ld, LDC_LOCAL_ERROR, nullptr, nullptr);
      return -1;
    }
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    memcpy(&sin.sin_addr, addrs[i], 4);
    const struct sockaddr* sa = reinterpret_cast<const struct sockaddr*>(&sin);
    int rc = ld->io.connect_fn ? ld->io.connect_fn(fd, sa, sizeof sin) : ldc_sys_connect(fd, sa, sizeof sin);
    if (rc >= 0) {
      connected = fd;
      break;
    }
    // A socket whose connect failed is not reused: the next address gets a new one.
    close_fd(fd);
  }
  LDC_Free(lookup_buf);
  if (connected < 0) {
    LDC_SetLastError(ld, LDC_CONNECT_ERROR, nullptr, nullptr);
    return -1;
  }
  sb->sb_fd = connected;
  return 0;
}

// Tries a blank-separated host list from left to right and stops at the first that connects; if
// none does, the last attempt's result is returned. With port 389, "a:636 b" means a on 636, then
// b on 389. A null or empty list means the local host.
int ldc_connect_hostlist(LdcConnection* ld, BerSockBuf* sb, const char* hosts, int port, int secure) {
  if (!hosts || !*hosts) return ldc_connect_host(ld, sb, "127.0.0.1", port, secure);
  const char* p = hosts;
  int rc = -1;
  bool tried = false;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != ' ') ++e;
    // Entries of any length are copied whole (no fixed working buffer).
    std::string entry(p, e);
    p = e;
    int eport = port;
    size_t colon = entry.rfind(':');
    if (colon != std::string::npos) {
      std::string num = entry.substr(colon + 1);
      // At most five digits keep atoi in range; a value such as 99999 is then refused by
      // ldc_connect_host. If the text after the colon is no such number, the entry stays whole and
      // is used as the host name.
      bool digits = !num.empty() && num.size() < 6 && num.find_first_not_of("0123456789") == std::string::npos;
      if (digits) {
        eport = atoi(num.c_str());
        entry.resize(colon);
      }
    }
    tried = true;
    rc = ldc_connect_host(ld, sb, entry.c_str(), eport, secure);
    if (rc == 0) return 0;
  }
  // Reached when the list held nothing but blanks, which is treated like an empty one.
  if (!tried) return ldc_connect_host(ld, sb, "127.0.0.1", port, secure);
  return rc;
}

// Creates a connection, and on request connects and binds it. The server record that connected is
// moved out of *srvlist and belongs to the connection; the other records stay with the caller. The
// connection comes back with a use count of 0, so the caller must add its own use.
LdcServerConn* LDC_NewServerConnection(LdcConnection* ld, LdcServerRec** srvlist, int use_ldsb, int connect, int bind) {
  LdcServerConn* c = static_cast<LdcServerConn*>(LDC_Calloc(1, sizeof(LdcServerConn)));
  if (!c) {
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return nullptr;
  }
  if (use_ldsb) {
    // The handle's socket buffer is only borrowed. owns_sb stays 0 from the zeroed allocation,
    // which keeps LDC_FreeServerConnection from freeing it.
    c->sb = ld->sb;
  } else {
    c->sb = BER_NewSockBuf();
    if (!c->sb) {
      LDC_Free(c);
      LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
      return nullptr;
    }
    c->owns_sb = 1;
    c->sb->read_fn = ld->io.read_fn;
    c->sb->write_fn = ld->io.write_fn;
    // The handle's limit on the size of incoming elements holds for referral connections too.
    c->sb->max_incoming = ld->sb ? ld->sb->max_incoming : BER_DEFAULT_MAX_ELEMENT;
  }
  c->version = ld->version;
  if (connect) {
    LdcServerRec *prev = nullptr, *s = srvlist ? *srvlist : nullptr;
    // The loop leaves s on the record that connected and prev on the one before it. s is null when
    // none connected or no list was given.
    for (; s; prev = s, s = s->next) {
      const char* host = s->host ? s->host : ld->defhost;
      if (ldc_connect_hostlist(ld, c->sb, host, s->port, s->secure) == 0) break;
    }
    if (!s) {
      if (c->owns_sb) BER_FreeSockBuf(c->sb);
      LDC_Free(c);
      return nullptr;
    }
    // Unlinks the record that connected. If the second of A, B, C did, the caller keeps A and C;
    // if the first did, the caller's head pointer moves on to B.
    if (prev) prev->next = s->next;
    else *srvlist = s->next;
    s->next = nullptr;
    c->server = s;
  }
  c->status = LDC_CONN_CONNECTED;
  c->lastused = now_seconds();
  // Linked in before the bind below, because wait_for_result looks for responses by walking
  // ld->conns.
  c->next = ld->conns;
  ld->conns = c;
  if (bind) {
    char *dn = nullptr, *pw = nullptr;
    int method = LDC_AUTH_SIMPLE;
    bool from_cb = false;
    // bind 2: a referral to another host gets no saved credentials.
    if (ld->rebindproc && bind != 2) {
      int rc = ld->rebindproc(ld, &dn, &pw, &method, 0, ld->rebindarg);
      if (rc != 0) {
        LDC_SetLastError(ld, rc, nullptr, nullptr);
        LDC_FreeServerConnection(ld, c, 1, 0);
        return nullptr;
      }
      from_cb = true;
    }
    // A request sent without a connection goes to ld->defconn, so this one stands in as the
    // default while the bind runs. The previous default is put back on success and on failure.
    LdcServerConn* saved = ld->defconn;
    ld->defconn = c;
    // Holds the connection during the bind. Without it the finished bind request would lower the
    // count from 1 to 0 and free c while it is still in use here.
    c->refcnt++;
    int err;
    for (;;) {
      err = LDC_BindSync(ld, dn ? dn : "", pw ? pw : "", method);
      // A server that rejects version 3 gets the bind again with version 2. At version 2 the error
      // stands, so the loop ends.
      if (err == LDC_PROTOCOL_ERROR && c->version >= 3) {
        c->version--;
        continue;
      }
      break;
    }
    ld->defconn = saved;
    c->refcnt--;
    // The second call passes the same pointers with 1 instead of 0, once the bind no longer needs
    // them. It is made only if the callback supplied them.
    if (from_cb) ld->rebindproc(ld, &dn, &pw, &method, 1, ld->rebindarg);
    if (err != 0) {
      LDC_FreeServerConnection(ld, c, 1, 0);
      return nullptr;
    }
  }
  return c;
}

// Opens the handle's default connection on ld->sb, without a bind. On success the server record
// has moved to the connection; on failure it is still in the list and is freed here.
int LDC_OpenDefaultConnection(LdcConnection* ld) {
  LdcServerRec* s = static_cast<LdcServerRec*>(LDC_Calloc(1, sizeof(LdcServerRec)));
  if (!s) {
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return -1;
  }
  if (ld->defhost && !(s->host = LDC_StrDup(ld->defhost))) {
    LDC_Free(s);
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return -1;
  }
  s->port = ld->defport;
  s->secure = (ld->options & LDC_BIT_SSL) ? 1 : 0;
  LdcServerRec* list = s;
  LdcServerConn* c = LDC_NewServerConnection(ld, &list, 1, 1, 0);
  if (!c) {
    LDC_FreeServerList(list);
    return -1;
  }
  ld->defconn = c;
  // This is the use held for being the default. It keeps the connection open while no request is
  // pending.
  c->refcnt++;
  return 0;
}

// Gives back one use and tears the connection down when none is left. With force the count is
// ignored and the teardown happens at once. unbind asks for an unbind message first, which goes
// out only on a live connection.
void LDC_FreeServerConnection(LdcConnection* ld, LdcServerConn* conn, int force, int unbind) {
  if (!conn) return;
  if (!force) {
    conn->refcnt--;
    if (conn->refcnt > 0) {
      conn->lastused = now_seconds();
      return;
    }
  }
  if (conn->status == LDC_CONN_CONNECTED || conn->sb->sb_fd >= 0) {
    // Must come before the close: sb_fd is set to -1 there, and the system may give the same
    // number to the next socket, which would inherit the stale bits.
    fdset_remove(ld, conn->sb->sb_fd);
    if (unbind && conn->status == LDC_CONN_CONNECTED && conn->sb->sb_fd >= 0) LDC_SendUnbind(ld, conn->sb);
    if (conn->sb->sb_fd >= 0) {
      if (ld->io.close_fn) ld->io.close_fn(conn->sb->sb_fd);
      else ldc_sys_close(conn->sb->sb_fd);
      conn->sb->sb_fd = -1;
    }
  }
  // Buffered bytes of the old socket must not be read as the next one's.
  conn->sb->rd.pos = conn->sb->rd.end = 0;
  LdcServerConn** pp = &ld->conns;
  while (*pp && *pp != conn) pp = &(*pp)->next;
  if (*pp) *pp = conn->next;
  // With no default left, the next request in LDC_SendServerRequest either opens a new one or
  // fails with LDC_SERVER_DOWN, depending on LDC_BIT_RECONNECT.
  if (ld->defconn == conn) ld->defconn = nullptr;
  // Requests that still point at it must not use it again.
  for (LdcRequest* r = ld->requests; r; r = r->next)
    if (r->conn == conn) {
      // The requests stay in the list. wait_for_result sees the status, frees the request and
      // reports LDC_SERVER_DOWN to whoever waits for it.
      r->conn = nullptr;
      r->status = LDC_REQ_CONNDEAD;
    }
  LDC_FreeServerList(conn->server);
  if (conn->owns_sb) BER_FreeSockBuf(conn->sb);
  if (conn->reading) BER_FreeElement(conn->reading, 1);
  LDC_Free(conn->bound_dn);
  LDC_Free(conn);
}

// Takes a request off the pending list and, for a referral, off the chain of its top request, then
// frees what it owns, including its encoded element. With free_conn its use of the connection is
// given back, which may close the connection; the caller must not rely on that pointer afterwards.
void LDC_FreeRequest(LdcConnection* ld, LdcRequest* req, int free_conn) {
  if (req->parent) {
    // read_result tests this count to learn when a parent has no referrals outstanding.
    req->parent->outrefcnt--;
    // Unlink from the descendants chain, which starts at the top request.
    LdcRequest* top = req->parent;
    while (top->parent) top = top->parent;
    // The chain is singly linked, so the predecessor has to be found by walking down from the top
    // request.
    for (LdcRequest* r = top; r; r = r->child_chain)
      if (r->child_chain == req) {
        r->child_chain = req->child_chain;
        break;
      }
  } else {
    while (req->child_chain) LDC_FreeRequest(ld, req->child_chain, 1);
  }
  if (free_conn && req->conn) LDC_FreeServerConnection(ld, req->conn, 0, 1);
  if (req->prev) req->prev->next = req->next;
  else if (ld->requests == req) ld->requests = req->next;
  if (req->next) req->next->prev = req->prev;
  if (req->ber) BER_FreeElement(req->ber, 1);
  LDC_Free(req->res_error);
  LDC_Free(req->res_matched);
  LDC_Free(req->binddn);
  LDC_Free(req);
}

// Marks connections and their requests dead and stops watching their sockets; a null sb means
// every connection. Nothing is freed and no error is set here, so callers may still hold pointers
// to what was marked.
void LDC_SetConnectionsDead(LdcConnection* ld, BerSockBuf* sb) {
  for (LdcRequest* r = ld->requests; r; r = r->next) {
    if (!r->conn || (sb && r->conn->sb != sb)) continue;
    r->status = LDC_REQ_CONNDEAD;
    r->conn->status = LDC_CONN_DEAD;
    fdset_remove(ld, r->conn->sb->sb_fd);
  }
  // The second pass reaches connections that have no pending request, such as an idle default.
  for (LdcServerConn* c = ld->conns; c; c = c->next)
    if (!sb || c->sb == sb) {
      c->status = LDC_CONN_DEAD;
      fdset_remove(ld, c->sb->sb_fd);
    }
}

// Picks a connection, records the request and sends it; returns msgid, or -1 with the last error
// set. The order of choice is conn, an open connection to a server in srvlist, a new one from
// srvlist, then the default. ber is taken over in every outcome: it is freed on failure, otherwise
// it stays with the request. srvlist is used up when no conn is given.
int LDC_SendServerRequest(LdcConnection* ld, BerBuf* ber, int32_t msgid, LdcRequest* parent, LdcServerRec* srvlist,
                          LdcServerConn* conn, const char* binddn, int bind) {
  LDC_SetLastError(ld, 0, nullptr, nullptr);
  if (!conn) {
    if (srvlist) {
      for (LdcServerConn* c = ld->conns; c && !conn; c = c->next) {
        // Dead connections, and those without a server record to compare, cannot be shared.
        if (!c->server || c->status != LDC_CONN_CONNECTED) continue;
        for (LdcServerRec* s = srvlist; s; s = s->next)
          if (same_server(c->server, s)) {
            conn = c;
            break;
          }
      }
      if (!conn) {
        // Opening the connection may bind and wait, and the parent's own final result can be read
        // during that wait. The raised count makes read_result set that result aside instead of
        // delivering it and freeing the parent.
        if (parent) parent->outrefcnt++;
        conn = LDC_NewServerConnection(ld, &srvlist, 0, 1, bind);
        if (parent) parent->outrefcnt--;
      }
      // Frees what the new connection did not take; when an open connection was reused, that is
      // the whole list.
      LDC_FreeServerList(srvlist);
    } else {
      if (!ld->defconn) {
        int is_bind = binddn != nullptr;
        // With this option only a bind may open a new default connection. Other requests fail with
        // LDC_SERVER_DOWN, so they do not go out on a connection nobody has bound.
        if (!is_bind && (ld->options & LDC_BIT_RECONNECT)) {
          LDC_SetLastError(ld, LDC_SERVER_DOWN, nullptr, nullptr);
          BER_FreeElement(ber, 1);
          return -1;
        }
        if (LDC_OpenDefaultConnection(ld) < 0) {
          BER_FreeElement(ber, 1);
          return -1;
        }
      }
      conn = ld->defconn;
    }
  }
  if (!conn || conn->status != LDC_CONN_CONNECTED) {
    int code = LDC_GetLastError(ld, nullptr, nullptr);
    // If no connection could be made, the error left by the attempt is kept, with LDC_SERVER_DOWN
    // filling in when there is none. A connection that exists but is not connected gives
    // LDC_SERVER_DOWN.
    if (code == 0 || !conn) code = code ? code : LDC_SERVER_DOWN;
    LDC_SetLastError(ld, conn ? LDC_SERVER_DOWN : code, nullptr, nullptr);
    BER_FreeElement(ber, 1);
    return -1;
  }
  // Taken before the request is allocated, so the failure path below can give it back through the
  // normal release.
  conn->refcnt++;
  conn->lastused = now_seconds();
  LdcRequest* req = static_cast<LdcRequest*>(LDC_Calloc(1, sizeof(LdcRequest)));
  if (!req || (binddn && !(req->binddn = LDC_StrDup(binddn)))) {
    LDC_Free(req);
    LDC_FreeServerConnection(ld, conn, 0, 1);
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    BER_FreeElement(ber, 1);
    return -1;
  }
  req->msgid = msgid;
  req->status = LDC_REQ_INPROGRESS;
  req->ber = ber;
  req->conn = conn;
  // -1 means that no response has arrived yet; read_result tests for it before treating a parent
  // as finished.
  req->restype = -1;
  if (parent) {
    // A referral inherits the first request's id, under which its entries are delivered. The hop
    // count grows by one per level: 0 for the first request, 1 for its referral, 2 for a referral
    // of that one. The chasing code compares it with refhoplimit.
    req->origid = parent->origid;
    req->hopcount = parent->hopcount + 1;
    req->parent = parent;
    parent->outrefcnt++;
    // Inserted directly behind its parent. The chain that starts at the top request therefore also
    // reaches referrals of referrals.
    req->child_chain = parent->child_chain;
    parent->child_chain = req;
  } else {
    req->origid = msgid;
  }
  req->next = ld->requests;
  if (ld->requests) ld->requests->prev = req;
  ld->requests = req;
  // The request is fully linked before the write, so LDC_FreeRequest can undo everything on
  // failure: list entries, the parent's count, the connection's use and ber.
  if (int rc = send_ber(ld, conn->sb, ber, ld->timelimit)) {
    LDC_FreeRequest(ld, req, 1);
    LDC_SetLastError(ld, rc == -2 ? LDC_TIMEOUT : LDC_SERVER_DOWN, nullptr, nullptr);
    return -1;
  }
  if (!parent) BER_Reset(ber, 1);  // kept for re-encoding on referrals
  fdset_add(ld, conn->sb->sb_fd);
  LDC_SetLastError(ld, 0, nullptr, nullptr);
  return msgid;
}

// A non-null name is what marks a request as a bind further on, so a bind without a name passes ""
// and other operations pass null.
int LDC_SendInitialRequest(LdcConnection* ld, int32_t msgid, int32_t tag, const char* dn, BerBuf* ber) {
  return LDC_SendServerRequest(ld, ber, msgid, nullptr, nullptr, nullptr,
                               tag == LDC_REQ_BIND ? (dn ? dn : "") : nullptr, 0);
}

// Frees a whole chain and returns the type of its last message, or 0 for a null chain.
extern "C" int LDC_FreeMessage(LdcMessage* chain) {
  int type = 0;
  while (chain) {
    LdcMessage* next = chain->lm_chain;
    type = chain->lm_msgtype;
    if (chain->lm_ber) BER_FreeElement(chain->lm_ber, 1);
    ldc_free_attr_index(chain);
    LDC_Free(chain);
    chain = next;
  }
  return type;
}

namespace {

// Appends a message to the queued chain of its id, or starts a new chain at
// the head (or, for cache hits, the end) of the queued list.
LdcMessage* queue_append(LdcConnection* ld, LdcMessage* msg, int at_end) {
  // Without a match, pp ends on the link behind the last chain, which is where at_end stores the
  // new one. The return value is the head of the chain that now holds msg, not necessarily msg
  // itself.
  LdcMessage** pp = &ld->responses;
  for (LdcMessage* lm = ld->responses; lm; lm = lm->lm_next) {
    if (lm->lm_msgid == msg->lm_msgid) {
      chain_last(lm)->lm_chain = msg;
      return lm;
    }
    pp = &lm->lm_next;
  }
  if (at_end) {
    msg->lm_next = nullptr;
    *pp = msg;
  } else {
    msg->lm_next = ld->responses;
    ld->responses = msg;
  }
  return msg;
}

// Takes the chain out of the queue but leaves its lm_chain links intact, so the caller receives
// all its messages.
void queue_unlink(LdcConnection* ld, LdcMessage* head) {
  LdcMessage** pp = &ld->responses;
  while (*pp && *pp != head) pp = &(*pp)->lm_next;
  if (*pp) *pp = head->lm_next;
  head->lm_next = nullptr;
}

// Reads one message from a connection: its type when one is handed out,
// -2 when nothing is ready for the caller yet, -1 on failure.
int read_result(LdcConnection* ld, int msgid, int all, LdcServerConn* conn, LdcMessage** result) {
  BerSockBuf* sb = conn->sb;
  // A partly read element stays in conn->reading between calls, so the next call continues where
  // the socket ran dry.
  if (!conn->reading && !(conn->reading = BER_NewElementOpts(ld->lberoptions))) {
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return -1;
  }
  // Cleared so that an old EAGAIN is not mistaken for the outcome of this read.
  ldc_set_errno(ld, 0);
  size_t len;
  int32_t tag = BER_ReadElement(sb, &len, conn->reading);
  // 0x30 is the BER tag of a SEQUENCE, which encloses every LDAP message.
  if (tag != 0x30) {
    int e = ldc_get_errno(ld);
    if (tag == LBER_ERROR && (e == EAGAIN || e == EWOULDBLOCK)) return -2;
    if (tag == LBER_ERROR) {
      // A refused length or a broken header leaves the stream unusable.
      LDC_SetLastError(ld, (e == EMSGSIZE || e == EBADMSG) ? LDC_DECODING_ERROR : LDC_SERVER_DOWN, nullptr, nullptr);
      LDC_SetConnectionsDead(ld, sb);
    } else {
      LDC_SetLastError(ld, LDC_LOCAL_ERROR, nullptr, nullptr);
    }
    return -1;
  }
  BerBuf* ber = conn->reading;
  // The element is complete and belongs to this function from here on; the next read on the
  // connection starts with a new one.
  conn->reading = nullptr;
  int32_t id;
  if (BER_GetInt(ber, &id) == LBER_ERROR) {
    BER_FreeElement(ber, 1);
    LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
    return -1;
  }
  // Responses to abandoned or unknown ids are dropped, and the caller goes on waiting.
  LdcRequest* req = ldc_in_abandoned(ld, id) ? nullptr : ldc_find_request(ld, id);
  if (!req) {
    BER_FreeElement(ber, 1);
    return -2;
  }
  tag = BER_PeekTag(ber, &len);
  // Every response is an application-class value; anything else (a zero tag
  // would read as a timeout to the caller) is undecodable.
  if (tag == LBER_ERROR || tag <= 0 || tag > 0xFF || (tag & 0xC0) != 0x40) {
    // The mask 0xC0 picks out the class bits: 0x61 gives 0x40 and passes, 0x30 gives 0 and ends
    // here.
    BER_FreeElement(ber, 1);
    LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
    return -1;
  }
  // What a referral request returns is delivered under the id of the first request, the one the
  // caller knows.
  int32_t out_id = req->origid;
  int32_t out_type = tag;
  req->restype = tag;
  bool may_return = true;
  if (tag != LDC_RES_SEARCH_ENTRY) {
    int found = 0, chased = 0;
    // The outcome is taken from found, chased and req->res_errno, not from the return value. Other
    // responses may be read during this call, while a referral connection is being opened.
    LDC_CheckReferrals(ld, req, ber, conn->version, &found, &chased);
    // A referral request is on its way and will bring the answer, so this message is dropped.
    if (chased > 0) {
      BER_FreeElement(ber, 1);
      req->status = LDC_REQ_CHASINGREFS;
      return -2;
    }
    if (tag != LDC_RES_SEARCH_REFERENCE) {
      LdcRequest* target = req;
      bool folded_now = false;
      // A successful bind hands its name over to the connection. Clearing req->binddn keeps
      // LDC_FreeRequest from freeing the name the connection now holds.
      if (!req->parent && tag == LDC_RES_BIND && req->res_errno == 0 && req->conn) {
        LDC_Free(req->conn->bound_dn);
        req->conn->bound_dn = req->binddn;
        req->binddn = nullptr;
        req->conn->bound = 1;
      }
      if (req->parent) {
        // A referral's final result is folded upwards, never delivered.
        BER_FreeElement(ber, 1);
        ber = nullptr;
        LdcRequest* r = req;
        // Climbs for as long as the parents are finished. If T was referred to A and A to B, B's
        // result goes into A. When A has its own final result and nothing outstanding, A is folded
        // into T in the same pass; otherwise the climb stops at A.
        while (r->parent) {
          LdcRequest* p = r->parent;
          LDC_MergeChildResult(ld, p, r);
          p->folded_flag = 1;
          LDC_FreeRequest(ld, r, 1);  // lowers p's outstanding count
          r = p;
          if (p->outrefcnt > 0) break;
          // A parent whose own final result has not come yet keeps waiting.
          bool p_final =
              p->restype != -1 && p->restype != LDC_RES_SEARCH_ENTRY && p->restype != LDC_RES_SEARCH_REFERENCE;
          if (!p_final) break;
        }
        target = r;
        folded_now = true;
      } else if (req->outrefcnt > 0) {
        // The top request's own result waits for its referrals; the combined
        // result built later carries it, so it is not queued twice.
        BER_FreeElement(ber, 1);
        ber = nullptr;
        req->folded_flag = 1;
      }
      // The request reached is not finished: it has referrals outstanding, is itself a referral,
      // or lacks its own final result. With ber already freed there is nothing to queue.
      if (target->outrefcnt > 0 || target->parent || target->restype == LDC_RES_SEARCH_ENTRY ||
          target->restype == LDC_RES_SEARCH_REFERENCE || target->restype == -1) {
        if (!ber) return -2;
        may_return = false;
      } else {
        // A result no referral has touched goes out as received. Otherwise a new message is built
        // from the codes and texts collected in target.
        if (found == 0 && !target->folded_flag && !folded_now && ber) {
          // the message is used as it is
        } else {
          if (ber) BER_FreeElement(ber, 1);
          ber = nullptr;
          if (LDC_BuildMergedResult(ld, &ber, target) != 0) return -1;
        }
        // Copied before target is freed. The merged result above likewise needs target alive.
        out_id = target->msgid;
        out_type = target->restype;
        // May close the connection as well, so neither conn nor target is used after this. The
        // later test on req looks at tag first, and a search reference does not come through here.
        LDC_FreeRequest(ld, target, 1);
      }
    }
  }
  LdcMessage* msg = static_cast<LdcMessage*>(LDC_Calloc(1, sizeof(LdcMessage)));
  if (!msg) {
    BER_FreeElement(ber, 1);
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return -1;
  }
  msg->lm_msgid = out_id;
  msg->lm_msgtype = out_type;
  msg->lm_ber = ber;
  if (may_return && ld->cache_on && out_type == LDC_RES_SEARCH_ENTRY) LDC_CacheFeedEntry(ld, msg);
  if (tag == LDC_RES_SEARCH_REFERENCE && !req->parent && req->outrefcnt == 0 && req->folded_flag &&
      req->restype != tag && req->restype != LDC_RES_SEARCH_ENTRY && req->restype != -1) {
    // While this reference tried to open a referral connection (and failed),
    // the request's own final result arrived and was set aside for the
    // referral. Nothing else will come for it: deliver both now.
    queue_append(ld, msg, 0);
    BerBuf* merged = nullptr;
    if (LDC_BuildMergedResult(ld, &merged, req) != 0) return -1;
    msg = static_cast<LdcMessage*>(LDC_Calloc(1, sizeof(LdcMessage)));
    if (!msg) {
      BER_FreeElement(merged, 1);
      LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
      return -1;
    }
    msg->lm_msgid = req->msgid;
    // out_type now names the final result, which decides what is returned below.
    msg->lm_msgtype = out_type = req->restype;
    msg->lm_ber = merged;
    LDC_FreeRequest(ld, req, 1);
    LdcMessage* head = queue_append(ld, msg, 0);
    // The caller waits for another id, so both messages stay queued for a later call.
    if (msgid != -1 && msgid != out_id) return -2;
    LdcMessage* first = head;
    // Hands out just the oldest message of the chain. The next one inherits lm_next and takes its
    // place in the queue.
    if (!all) {
      LdcMessage* rest = first->lm_chain;
      LdcMessage** pp = &ld->responses;
      while (*pp && *pp != first) pp = &(*pp)->lm_next;
      if (rest) {
        rest->lm_next = first->lm_next;
        *pp = rest;
      } else {
        *pp = first->lm_next;
      }
      first->lm_chain = nullptr;
    } else {
      queue_unlink(ld, first);
    }
    first->lm_next = nullptr;
    *result = first;
    return all ? out_type : first->lm_msgtype;
  }
  // Another id's message is queued for later. With all set, search messages are gathered in the
  // queue too, while a single message that answers the whole request is returned directly.
  bool wanted = may_return && (msgid == -1 || msgid == out_id);
  if (wanted && (!all || !is_search_type(out_type))) {
    *result = msg;
    return out_type;
  }
  LdcMessage* head = queue_append(ld, msg, 0);
  // The final result completes the chain, so the entries queued earlier and this message go out
  // together.
  if (wanted && out_type == LDC_RES_SEARCH_RESULT) {
    queue_unlink(ld, head);
    *result = head;
    return out_type;
  }
  return -2;
}

// With no descriptor watched it returns 0, as a timeout does; a select with a null tv would
// otherwise block for good.
int do_select(LdcConnection* ld, struct timeval* tv) {
  if (ld->nread == 0 && ld->nwrite == 0) return 0;
  LdcSelectInfo* si = ld->selectinfo;
  // select overwrites its sets, so it works on copies and readset and writeset keep the
  // registrations.
  si->ready_read = si->readset;
  si->ready_write = si->writeset;
  int nfds = ldc_sys_dtablesize();
  if (ld->io.select_fn) return ld->io.select_fn(nfds, &si->ready_read, &si->ready_write, nullptr, tv);
  return ldc_sys_select(nfds, &si->ready_read, &si->ready_write, nullptr, tv);
}

// Waits for a response to msgid, or to any request for -1. Returns the message type, 0 when time
// runs out and -1 on failure. A caller's cache hook is asked before the network.
int wait_for_result(LdcConnection* ld, int msgid, int all, const LdcTimeout* timeout, LdcMessage** result, int locked) {
  if (ld->cache_on && ld->cache.lcf_result) {
    // The hook runs without the handle's lock, but the lock is dropped only if the caller of this
    // function holds it.
    if (locked) ldc_unlock(ld);
    LdcTimeout t = timeout ? *timeout : LdcTimeout{0, 0};
    int rc = ld->cache.lcf_result(ld, msgid, all, timeout ? &t : nullptr, result);
    if (locked) ldc_lock(ld);
    if (rc != 0) return rc;
    // With this strategy the hook's answer is final: a miss is reported as a timeout and the
    // network is not read.
    if (ld->cache_strategy == 2) {
      LDC_SetLastError(ld, LDC_TIMEOUT, nullptr, nullptr);
      return 0;
    }
  }
  if (msgid != -1) {
    LdcRequest* r = ldc_find_request(ld, msgid);
    if (!r) {
      ldc_set_error_copy(ld, LDC_PARAM_ERROR, nullptr, "unknown message id");
      return -1;
    }
    // The dead request is freed here, so a second wait for the same id reports an unknown message
    // id.
    if (r->status == LDC_REQ_CONNDEAD) {
      LDC_FreeRequest(ld, r, 1);
      LDC_SetLastError(ld, LDC_SERVER_DOWN, nullptr, nullptr);
      return -1;
    }
  }
  long long deadline = 0;
  // A null timeout sets no limit. A zero or negative one puts the deadline at now, which still
  // allows one pass over the sockets.
  if (timeout) {
    long long us = static_cast<long long>(timeout->tv_sec) * 1000000LL + timeout->tv_usec;
    if (us < 0) us = 0;
    deadline = monotonic_us() + us;
  }
  for (;;) {
    int rc = -2;
    bool had_buffered = false;
    for (LdcServerConn* c = ld->conns; c; c = c->next) {
      // Bytes already in a socket buffer are invisible to select, so they are used up first;
      // otherwise the wait could block with a response at hand.
      if (c->status == LDC_CONN_CONNECTED && BER_SockBufHasData(c->sb)) {
        had_buffered = true;
        rc = read_result(ld, msgid, all, c, result);
        break;  // the list may have changed
      }
    }
    if (!had_buffered) {
      struct timeval tv, *tvp = nullptr;
      if (timeout) {
        // Worked out afresh on each wait, so responses to other requests do not stretch the total
        // time. 2500000 µs left become 2 s and 500000 µs.
        long long left = deadline - monotonic_us();
        if (left < 0) left = 0;
        tv.tv_sec = static_cast<time_t>(left / 1000000LL);
        tv.tv_usec = static_cast<suseconds_t>(left % 1000000LL);
        tvp = &tv;
      }
      int n = do_select(ld, tvp);
      if (n == 0) {
        LDC_SetLastError(ld, LDC_TIMEOUT, nullptr, nullptr);
        return 0;
      }
      if (n < 0) {
        // An interrupted wait is resumed only with LDC_BIT_RESTART. Without it an interruption is
        // handled like any other select failure, and every connection is marked dead.
        if ((ld->options & LDC_BIT_RESTART) && ldc_get_errno(ld) == EINTR) continue;
        LDC_SetLastError(ld, LDC_SERVER_DOWN, nullptr, nullptr);
        LDC_SetConnectionsDead(ld, nullptr);
        return -1;
      }
      // Connections may come and go while reading, so look each ready
      // descriptor up afresh.
      fd_set ready = ld->selectinfo->ready_read;
      // Stops at the first descriptor that yields a message or an error. Unread data on the others
      // makes the next select report them again.
      for (int fd = 0; fd < FD_SETSIZE && rc == -2; ++fd) {
        if (!FD_ISSET(fd, &ready)) continue;
        for (LdcServerConn* c = ld->conns; c; c = c->next) {
          if (c->status == LDC_CONN_CONNECTED && c->sb->sb_fd == fd) {
            rc = read_result(ld, msgid, all, c, result);
            break;
          }
        }
      }
    }
    if (rc != -2) return rc;
    if (timeout && monotonic_us() >= deadline) {
      LDC_SetLastError(ld, LDC_TIMEOUT, nullptr, nullptr);
      return 0;
    }
  }
}

}  // namespace

void ldc_queue_message(LdcConnection* ld, LdcMessage* msg, int at_end) { queue_append(ld, msg, at_end); }

// Looks through the queue first and goes to the sockets only when nothing there satisfies the
// call. locked tells wait_for_result whether the handle's lock is held and has to be released
// around the cache hook.
int LDC_GetResultUnlocked(LdcConnection* ld, int msgid, int all, const LdcTimeout* timeout, LdcMessage** result,
                          int locked) {
  if (!result) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return -1;
  }
  *result = nullptr;
  LdcMessage* prev = nullptr;
  for (LdcMessage* lm = ld->responses; lm;) {
    // Chains of abandoned ids are discarded on the way. The id leaves the list before the message
    // is freed, because it is read from that message.
    if (ldc_in_abandoned(ld, lm->lm_msgid)) {
      LdcMessage* next = lm->lm_next;
      if (prev) prev->lm_next = next;
      else ld->responses = next;
      abandoned_remove(ld, lm->lm_msgid);
      LDC_FreeMessage(lm);
      lm = next;
      continue;
    }
    if (msgid == -1 || lm->lm_msgid == msgid) {
      // One message at a time: the oldest of the chain is detached and the rest keeps its place in
      // the queue.
      if (!all) {
        LdcMessage* rest = lm->lm_chain;
        if (rest) {
          rest->lm_next = lm->lm_next;
          if (prev) prev->lm_next = rest;
          else ld->responses = rest;
        } else {
          if (prev) prev->lm_next = lm->lm_next;
          else ld->responses = lm->lm_next;
        }
        lm->lm_chain = nullptr;
        lm->lm_next = nullptr;
        LDC_SetLastError(ld, 0, nullptr, nullptr);
        *result = lm;
        return lm->lm_msgtype;
      }
      // With all set, the whole chain is handed out, but only when it is complete. The type
      // returned is that of its last message.
      if (!is_search_type(lm->lm_msgtype) || chain_has_final(lm)) {
        if (prev) prev->lm_next = lm->lm_next;
        else ld->responses = lm->lm_next;
        lm->lm_next = nullptr;
        LDC_SetLastError(ld, 0, nullptr, nullptr);
        *result = lm;
        return chain_last(lm)->lm_msgtype;
      }
      break;  // an incomplete search chain: wait for the rest
    }
    prev = lm;
    lm = lm->lm_next;
  }
  int rc = wait_for_result(ld, msgid, all, timeout, result, locked);
  // Copies search results into the handle's memory cache, leaving out messages that came from a
  // cache. final is set when the whole answer is passed or its last message is the search result.
  if (rc > 0 && *result && ld->memcache && !(*result)->lm_fromcache &&
      ((*result)->lm_msgtype == LDC_RES_SEARCH_ENTRY || (*result)->lm_msgtype == LDC_RES_SEARCH_RESULT)) {
    int final = all || chain_last(*result)->lm_msgtype == LDC_RES_SEARCH_RESULT;
    LDC_CacheAppendResult(ld, (*result)->lm_msgid, final, *result);
  }
  return rc;
}

// Holds the handle's lock for the whole wait, except around the cache hook. A null handle gives
// -1, with no place to store an error.
extern "C" int LDC_GetResult(LdcConnection* ld, int msgid, int all, const LdcTimeout* timeout, LdcMessage** result) {
  if (!ld) return -1;
  ldc_lock(ld);
  int rc = LDC_GetResultUnlocked(ld, msgid, all, timeout, result, 1);
  ldc_unlock(ld);
  return rc;
}

// The public call passes the same id twice; for a referral the function calls itself with the
// first request's id and the referral's own. Referrals go first, then queued responses, then the
// abandon message, and last the request itself.
int LDC_AbandonRequest(LdcConnection* ld, int32_t origid, int32_t msgid, LdcControl** sctrls) {
  LdcRequest* lr = nullptr;
  for (bool again = true; again;) {
    again = false;
    for (LdcRequest* r = ld->requests; r; r = r->next) {
      if (r->msgid == msgid) {
        lr = r;
        break;
      }
      // New requests are put at the head of the list, so referrals are met before the request they
      // came from. The recursive call frees list nodes, which is why the scan starts over.
      if (r->origid == msgid) {
        LDC_AbandonRequest(ld, msgid, r->msgid, sctrls);
        again = true;
        break;
      }
    }
  }
  // A caller may not abandon a referral request directly; the recursive call passes this test
  // because its two ids differ.
  if (lr && origid == msgid && lr->parent) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return LDC_PARAM_ERROR;
  }
  LdcMessage* prev = nullptr;
  for (LdcMessage* lm = ld->responses; lm; prev = lm, lm = lm->lm_next) {
    if (lm->lm_msgid != msgid) continue;
    if (prev) prev->lm_next = lm->lm_next;
    else ld->responses = lm->lm_next;
    lm->lm_next = nullptr;
    bool complete = chain_has_final(lm);
    LDC_FreeMessage(lm);
    // The final response was already here, so the server has nothing left to stop and no message
    // is sent.
    if (complete) {
      LDC_SetLastError(ld, 0, nullptr, nullptr);
      return 0;
    }
    break;
  }
  int err = 0;
  // A request that is chasing referrals or whose connection is dead gets no abandon message. An id
  // that is not pending still does.
  if (!lr || lr->status == LDC_REQ_INPROGRESS) {
    int32_t id = ++ld->msgid;
    BerBuf* ber;
    if (LDC_NewRequestBer(ld, &ber) != 0) return LDC_NO_MEMORY;
    // The sequence is left open, because LDC_PutControls still has to add to it. LDAP servers do
    // not answer an abandon, so no pending request is recorded for its id.
    if (BER_Encode(ber, "{iti", id, LDC_REQ_ABANDON, msgid) == -1) {
      BER_FreeElement(ber, 1);
      err = LDC_ENCODING_ERROR;
    } else if ((err = LDC_PutControls(ld, sctrls, 1, ber)) == 0) {
      // The abandon has to reach the server working on the request, so it uses that request's
      // connection; the handle's own socket is used when none is known.
      BerSockBuf* sb = (lr && lr->conn) ? lr->conn->sb : ld->sb;
      int rc = (!sb || sb->sb_fd < 0) ? -1 : send_ber(ld, sb, ber, ld->timelimit);
      if (rc != 0) err = rc == -2 ? LDC_TIMEOUT : LDC_SERVER_DOWN;
      BER_FreeElement(ber, 1);
    } else {
      BER_FreeElement(ber, 1);
    }
  }
  if (lr && lr->msgid == msgid) LDC_FreeRequest(ld, lr, 1);
  // Remembered even if sending failed: responses already under way can still arrive, and
  // read_result drops them by this id.
  if (abandoned_add(ld, msgid) != 0) err = LDC_NO_MEMORY;
  LDC_SetLastError(ld, err, nullptr, nullptr);
  return err;
}

// Passing msgid twice marks this as the caller's own abandon. Without server controls of its own
// the call uses those set on the handle.
extern "C" int LDC_AbandonExt(LdcConnection* ld, int msgid, LdcControl** sctrls, LdcControl** cctrls) {
  (void)cctrls;
  if (!ld) return LDC_PARAM_ERROR;
  ldc_lock(ld);
  int rc = LDC_AbandonRequest(ld, msgid, msgid, sctrls ? sctrls : ld->sctrls);
  // Done under the same lock, and whatever the abandon returned, so the memory cache also lets go
  // of the search.
  if (ld->memcache) LDC_CacheAbandon(ld, msgid);
  ldc_unlock(ld);
  return rc;
}

// The older interface: any error code becomes -1, and the code itself stays in the handle's last
// error.
extern "C" int LDC_Abandon(LdcConnection* ld, int msgid) {
  return LDC_AbandonExt(ld, msgid, nullptr, nullptr) == 0 ? 0 : -1;
}
