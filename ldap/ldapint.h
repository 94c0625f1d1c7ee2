// Internal header of the directory client (not for use outside ldap/): the
// connection, server-connection and request records and the functions the
// library's files call among themselves.
#pragma once

#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>

#include "ldap/ldap.h"

struct LdcServerRec {
  char* host;  // null: the handle's host list
  int port;
  int secure;
  LdcServerRec* next;
};

enum { LDC_CONN_CONNECTED = 3, LDC_CONN_DEAD = 4 };

struct LdcServerConn {
  BerSockBuf* sb;
  BerBuf* reading;  // element of a partly read response
  int version;
  int refcnt;
  time_t lastused;
  int status;
  LdcServerRec* server;
  char* bound_dn;
  int bound;
  int owns_sb;
  LdcServerConn* next;
};

enum { LDC_REQ_INPROGRESS = 1, LDC_REQ_CHASINGREFS = 2, LDC_REQ_CONNDEAD = 5 };

struct LdcRequest {
  int32_t msgid;
  int status;
  int outrefcnt;
  int32_t origid;
  int hopcount;
  int32_t restype;
  int res_errno;
  char* res_error;
  char* res_matched;
  BerBuf* ber;
  LdcServerConn* conn;
  char* binddn;
  int folded_flag;   // a referral result was folded into it
  int chased_count;  // on a top request: referrals sent for it and its children
  LdcRequest* parent;
  LdcRequest* child_chain;  // chain of descendants, right after the parent
  LdcRequest* prev;
  LdcRequest* next;
};

struct LdcSelectInfo {
  fd_set readset, writeset, ready_read, ready_write;
};

struct LdcConnection {
  BerSockBuf* sb;
  int version;
  uint8_t lberoptions;
  int deref;
  int timelimit;
  int sizelimit;
  int ld_errno;
  char* ld_error;
  char* ld_matched;
  int32_t msgid;
  LdcRequest* requests;
  LdcMessage* responses;
  int32_t* abandoned;
  int refhoplimit;
  uint32_t options;
  char* defhost;
  int defport;
  LdcServerConn* defconn;
  LdcServerConn* conns;
  LdcSelectInfo* selectinfo;
  int nread, nwrite;
  LdcRebindProc rebindproc;
  void* rebindarg;
  LdcIOHooks io;
  LdcDNSHooks dns;
  LdcThreadHooks thread;
  void* lock;
  int cache_on;
  int cache_strategy;
  LdcCacheHooks cache;
  LdcControl** sctrls;
  LdcControl** cctrls;
  char* preferred_language;
  LdcCache* memcache;
};

// Locking through the handle's thread hooks.
void ldc_lock(LdcConnection* ld);
void ldc_unlock(LdcConnection* ld);
int ldc_get_errno(LdcConnection* ld);
void ldc_set_errno(LdcConnection* ld, int e);
void LDC_InitDefaults(void);
int ldc_version_of(LdcConnection* ld);
// Stores a code with copies of the texts.
void ldc_set_error_copy(LdcConnection* ld, int code, const char* matched, const char* text);

// Holds the handle's lock until the end of the scope. unlock() and lock()
// give it up and take it again around calls that run without it (the cache
// hooks).
class LdcScopedLock {
 public:
  explicit LdcScopedLock(LdcConnection* ld) : ld_(ld) { ldc_lock(ld_); }
  ~LdcScopedLock() { unlock(); }
  LdcScopedLock(const LdcScopedLock&) = delete;
  LdcScopedLock& operator=(const LdcScopedLock&) = delete;
  void unlock() {
    if (held_) ldc_unlock(ld_);
    held_ = false;
  }
  void lock() {
    if (!held_) ldc_lock(ld_);
    held_ = true;
  }

 private:
  LdcConnection* ld_;
  bool held_ = true;
};

// Owns a BER element and its buffer until release() hands it on.
struct BerElementFree {
  void operator()(BerBuf* ber) const { BER_FreeElement(ber, 1); }
};
using BerElementOwner = std::unique_ptr<BerBuf, BerElementFree>;

// A decoding copy of a message's element: the same bytes and position,
// without the open sequences of the original.
struct BerCopy {
  BerBuf b;
  explicit BerCopy(const BerBuf* src) {
    memcpy(&b, src, offsetof(BerBuf, inline_buf));
    b.seq = nullptr;
    b.nseq = 0;
  }
};

// Engine.
int LDC_SendInitialRequest(LdcConnection* ld, int32_t msgid, int32_t tag, const char* dn, BerBuf* ber);
int LDC_SendServerRequest(LdcConnection* ld, BerBuf* ber, int32_t msgid, LdcRequest* parent, LdcServerRec* srvlist,
                          LdcServerConn* conn, const char* binddn, int bind);
int LDC_OpenDefaultConnection(LdcConnection* ld);
LdcServerConn* LDC_NewServerConnection(LdcConnection* ld, LdcServerRec** srvlist, int use_ldsb, int connect, int bind);
void LDC_FreeServerConnection(LdcConnection* ld, LdcServerConn* conn, int force, int unbind);
void LDC_FreeRequest(LdcConnection* ld, LdcRequest* req, int free_conn);
void LDC_SetConnectionsDead(LdcConnection* ld, BerSockBuf* sb);
int LDC_NewRequestBer(LdcConnection* ld, BerBuf** out);
void LDC_SetBerOptions(LdcConnection* ld, BerBuf* ber);
int LDC_GetResultUnlocked(LdcConnection* ld, int msgid, int all, const LdcTimeout* timeout, LdcMessage** result,
                          int locked);
int LDC_AbandonRequest(LdcConnection* ld, int32_t origid, int32_t msgid, LdcControl** sctrls);
void LDC_FreeServerList(LdcServerRec* list);
LdcRequest* ldc_find_request(LdcConnection* ld, int32_t msgid);
int ldc_connect_host(LdcConnection* ld, BerSockBuf* sb, const char* host, int port, int secure);
int ldc_connect_hostlist(LdcConnection* ld, BerSockBuf* sb, const char* hosts, int port, int secure);
int ldc_in_abandoned(LdcConnection* ld, int32_t msgid);
void ldc_queue_message(LdcConnection* ld, LdcMessage* msg, int at_end);

// System calls behind the default hooks.
ssize_t ldc_sys_read(int fd, void* buf, size_t n);
ssize_t ldc_sys_write(int fd, const void* buf, size_t n);
int ldc_sys_select(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv);
int ldc_sys_socket(int domain, int type, int protocol);
int ldc_sys_connect(int fd, const struct sockaddr* addr, socklen_t len);
int ldc_sys_close(int fd);
LdcHostEnt* ldc_sys_gethostbyname(const char* name, LdcHostEnt* result, char* buf, int buflen, int* err);
int ldc_sys_dtablesize(void);

// Operations and results.
int ldc_build_search_req(LdcConnection* ld, int32_t msgid, const char* base, int scope, const char* filter,
                         char** attrs, int attrsonly, LdcControl** sctrls, int timelimit, int sizelimit, BerBuf** out);
int LDC_ParseResultBer(LdcConnection* ld, int32_t msgtype, BerBuf* ber, int* code, char** matched, char** text,
                       char*** referrals, LdcControl*** sctrls);
void LDC_CacheFeedEntry(LdcConnection* ld, LdcMessage* msg);
char** ldc_get_values_core(LdcConnection* ld, LdcMessage* entry, const char* type, int binary);
void ldc_free_attr_index(LdcMessage* entry);

// Controls.
int LDC_PutControls(LdcConnection* ld, LdcControl** ctrls, int closeseq, BerBuf* ber);
int LDC_GetControls(BerBuf* ber, LdcControl*** out);
int LDC_CopyControls(LdcConnection* ld, LdcControl*** field, LdcControl** list);
int LDC_CopyControlInto(LdcControl* target, const LdcControl* c);
int LDC_ParseReferenceBer(LdcConnection* ld, BerBuf* ber, char*** urls, LdcControl*** ctrls);

// Referrals.
int LDC_CheckReferrals(LdcConnection* ld, LdcRequest* req, BerBuf* ber, int version, int* found, int* chased);
void LDC_MergeChildResult(LdcConnection* ld, LdcRequest* parent, LdcRequest* child);
int LDC_BuildMergedResult(LdcConnection* ld, BerBuf** out, LdcRequest* req);
int LDC_AppendReferralText(LdcConnection* ld, char** text, const char* url);
int LDC_ReencodeRequest(LdcConnection* ld, BerBuf* saved, int32_t msgid, LdcUrlDesc* url, BerBuf** out);

// Filter steps (the set and list steps carry the nesting depth).
extern "C" {
int LDC_HexValue(char c);
int LDC_IsAttrDesc(const char* s);
char* LDC_FilterCloseParen(char* s);
char* LDC_FindStar(char* s);
int LDC_UnescapeFilterValue(char* val);
int LDC_PutSubstrings(BerBuf* ber, char* type, char* val);
int LDC_PutSimpleFilter(BerBuf* ber, char* str);
int LDC_PutFilterList(BerBuf* ber, char* str, int depth);
char* LDC_PutFilterSet(BerBuf* ber, char* str, int tag, int depth);
}

// Result cache.
// The key text is returned too: a hit must match the whole request, not
// only its checksum.
int LDC_CacheMakeKey(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                     LdcControl** sctrls, LdcControl** cctrls, uint32_t* key, char** keytext);
int LDC_CacheLookup(LdcConnection* ld, int32_t msgid, uint32_t key, const char* keytext);
// Takes over keytext whatever the outcome.
int LDC_CacheAddPending(LdcConnection* ld, int32_t msgid, uint32_t key, char* keytext, const char* base);
int LDC_CacheAppendResult(LdcConnection* ld, int32_t msgid, int final, LdcMessage* chain);
int LDC_CacheAbandon(LdcConnection* ld, int32_t msgid);
uint32_t LDC_Crc32(const unsigned char* p, size_t n);
int LDC_DNSuffixCompare(const char* dn, const char* ref, int scope);
