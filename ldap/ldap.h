// Directory client: LDAP versions 2 and 3 over the BER codec in ber.h, with
// connections and their hook tables, the asynchronous request engine,
// operations, search filters, results, controls, referrals, LDAP URLs,
// distinguished names and an in-memory search result cache.
//
// Everything handed out is freed with this library's own free functions.
#pragma once

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "ldap/ber.h"

extern "C" {

// Declares the C interface of a directory client: opaque handles, protocol constants, the
// structures callers fill or receive, and the hook tables that replace built-in behaviour. A
// caller obtains a connection, sets options and hooks on it, and starts operations that are told
// apart by message id. LDC_GetResult delivers responses as LdcMessage chains, which the entry,
// attribute, value and reference functions take apart, while the Sync variants join request and
// response in one call. Lists are passed without a count, so they rely on a terminator.
struct LdcConnection;
struct LdcRequest;
struct LdcServerConn;
struct LdcCache;

// Result codes.
enum {
  // Codes below 0x51 are protocol values that a server can send; those from 0x51 up describe
  // conditions on the client side. LDC_COMPARE_FALSE and LDC_COMPARE_TRUE are normal outcomes of a
  // compare, so a nonzero code need not mean failure.
  LDC_SUCCESS = 0x00,
  LDC_OPERATIONS_ERROR = 0x01,
  LDC_PROTOCOL_ERROR = 0x02,
  LDC_TIMELIMIT_EXCEEDED = 0x03,
  LDC_SIZELIMIT_EXCEEDED = 0x04,
  LDC_COMPARE_FALSE = 0x05,
  LDC_COMPARE_TRUE = 0x06,
  LDC_PARTIAL_RESULTS = 0x09,
  LDC_REFERRAL = 0x0A,
  LDC_NO_SUCH_OBJECT = 0x20,
  LDC_INVALID_CREDENTIALS = 0x31,
  LDC_ALREADY_EXISTS = 0x44,
  LDC_SERVER_DOWN = 0x51,
  LDC_LOCAL_ERROR = 0x52,
  LDC_ENCODING_ERROR = 0x53,
  LDC_DECODING_ERROR = 0x54,
  LDC_TIMEOUT = 0x55,
  LDC_AUTH_UNKNOWN = 0x56,
  LDC_FILTER_ERROR = 0x57,
  LDC_USER_CANCELLED = 0x58,
  LDC_PARAM_ERROR = 0x59,
  LDC_NO_MEMORY = 0x5A,
  LDC_CONNECT_ERROR = 0x5B,
  LDC_NOT_SUPPORTED = 0x5C,
  LDC_CONTROL_NOT_FOUND = 0x5D,
  LDC_NO_RESULTS_RETURNED = 0x5E,
  LDC_MORE_RESULTS_TO_RETURN = 0x5F,
  LDC_CLIENT_LOOP = 0x60,
  LDC_REFERRAL_LIMIT_EXCEEDED = 0x61,
};

// Protocol-op tags.
enum {
  // Each value is a complete BER tag octet: 0x40 marks the application class, 0x20 a constructed
  // value, and the low five bits hold the operation number, so search is 0x40 + 0x20 + 3 = 0x63.
  // Unbind, delete and abandon lack the 0x20 bit because their content is a bare primitive value.
  LDC_REQ_BIND = 0x60,
  LDC_REQ_UNBIND = 0x42,
  LDC_REQ_SEARCH = 0x63,
  LDC_REQ_MODIFY = 0x66,
  LDC_REQ_ADD = 0x68,
  LDC_REQ_DELETE = 0x4A,
  LDC_REQ_MODRDN = 0x6C,
  LDC_REQ_COMPARE = 0x6E,
  LDC_REQ_ABANDON = 0x50,
  LDC_RES_BIND = 0x61,
  // A search is answered by zero or more entries and references and then one
  // LDC_RES_SEARCH_RESULT, so an entry does not mark the end of the response.
  LDC_RES_SEARCH_ENTRY = 0x64,
  LDC_RES_SEARCH_RESULT = 0x65,
  LDC_RES_MODIFY = 0x67,
  LDC_RES_ADD = 0x69,
  LDC_RES_DELETE = 0x6B,
  LDC_RES_MODRDN = 0x6D,
  LDC_RES_COMPARE = 0x6F,
  LDC_RES_SEARCH_REFERENCE = 0x73,
  LDC_RES_EXTENDED = 0x78,
};

enum { LDC_AUTH_SIMPLE = 0x80 };
enum { LDC_SCOPE_BASE = 0, LDC_SCOPE_ONELEVEL = 1, LDC_SCOPE_SUBTREE = 2 };
// The first three are alternatives, while LDC_MOD_BVALUES is a bit added to one of them: a replace
// with binary values is 0x02 | 0x80 = 0x82. Mask the bit off before comparing the operation.
enum { LDC_MOD_ADD = 0, LDC_MOD_DELETE = 1, LDC_MOD_REPLACE = 2, LDC_MOD_BVALUES = 0x80 };
enum { LDC_PORT = 389, LDC_SSL_PORT = 636 };

// Option ids.
enum {
  // These are identifiers, not bits, so they cannot be combined with OR. The numbering has gaps,
  // for example from 20 to 49, so it does not suit a dense array index.
  LDC_OPT_DESCRIPTOR = 1,
  LDC_OPT_DEREF = 2,
  LDC_OPT_SIZELIMIT = 3,
  LDC_OPT_TIMELIMIT = 4,
  LDC_OPT_THREAD_HOOKS = 5,
  LDC_OPT_REBIND_PROC = 6,
  LDC_OPT_REBIND_ARG = 7,
  LDC_OPT_REFERRALS = 8,
  LDC_OPT_RESTART = 9,
  LDC_OPT_SSL = 10,
  LDC_OPT_IO_HOOKS = 11,
  LDC_OPT_CACHE_HOOKS = 13,
  LDC_OPT_CACHE_STRATEGY = 14,
  LDC_OPT_CACHE_ENABLE = 15,
  LDC_OPT_REFERRAL_HOP_LIMIT = 16,
  LDC_OPT_PROTOCOL_VERSION = 17,
  LDC_OPT_SERVER_CONTROLS = 18,
  LDC_OPT_CLIENT_CONTROLS = 19,
  LDC_OPT_PREFERRED_LANGUAGE = 20,
  LDC_OPT_ERROR_NUMBER = 49,
  LDC_OPT_ERROR_STRING = 50,
  LDC_OPT_DNS_HOOKS = 96,
  LDC_OPT_MEM_HOOKS = 97,
  LDC_OPT_RECONNECT = 98,
};

// Option bits of a connection record.
enum : uint32_t {
  // These are masks, unlike the LDC_OPT_ ids with similar names. The enum is fixed to uint32_t
  // because 0x80000000 does not fit a 32-bit signed int.
  LDC_BIT_REFERRALS = 0x80000000u,
  LDC_BIT_SSL = 0x40000000u,
  LDC_BIT_RESTART = 0x10000000u,
  LDC_BIT_RECONNECT = 0x08000000u,
};

// One and a half seconds is tv_sec 1 and tv_usec 500000. This is a type of its own, so it must be
// converted before it reaches a select hook, which takes a struct timeval.
struct LdcTimeout {
  long tv_sec;
  long tv_usec;
};

// The value is embedded, but its octets sit behind bv_val, so copying the struct alone leaves two
// controls sharing them. A server that does not support a critical control must refuse the
// operation instead of ignoring the control.
struct LdcControl {
  char* ldctl_oid;
  BerValue ldctl_value;
  int ldctl_iscritical;
};

struct LdcMod {
  int mod_op;
  char* mod_type;
  union {
    // Nothing but the LDC_MOD_BVALUES bit in mod_op tells which member is in use. With the wrong
    // one, BerValue structures would be read as text or text as BerValue structures.
    char** modv_strvals;
    BerValue** modv_bvals;
  } mod_vals;
};

// The two links run in different directions. If message id 5 yields two entries and a final
// result, those three are joined by lm_chain, while the response to id 6 hangs off lm_next.
struct LdcMessage {
  int32_t lm_msgid;
  int32_t lm_msgtype;
  BerBuf* lm_ber;
  LdcMessage* lm_chain;  // next message of the same response
  LdcMessage* lm_next;   // next response in the queued list
  int lm_fromcache;
  void* lm_attrindex;  // an entry's attribute places, once value look-ups made one
};

struct LdcSortKey {
  char* sk_attrtype;
  char* sk_matchruleoid;
  int sk_reverseorder;
};

// The target is named either by position or by attribute value. Offset 10 with 2 before and 3
// after asks for entries 8 to 13, six in all, provided ldvlv_count agrees with the server's own
// count.
struct LdcVLVRequest {
  int32_t ldvlv_before_count;
  int32_t ldvlv_after_count;
  char* ldvlv_attrvalue;
  int32_t ldvlv_offset;
  int32_t ldvlv_count;
};

// Since the text fields point into lud_string, they must not be freed one by one or kept after
// LDC_FreeURLDesc; copy a field that has to live longer.
struct LdcUrlDesc {
  char* lud_host;
  int lud_port;
  char* lud_dn;
  char** lud_attrs;
  int lud_scope;
  char* lud_filter;
  unsigned long lud_options;
  char* lud_string;  // working copy the other fields point into
};
enum { LDC_URL_OPT_SECURE = 1 };
enum {
  // These start at 1 and overlap the LDC_ result codes, where 1 is LDC_OPERATIONS_ERROR. A URL
  // error must therefore not be passed to LDC_ErrorText.
  LDC_URL_ERR_NOTLDAP = 1,
  LDC_URL_ERR_NODN = 2,
  LDC_URL_ERR_BADSCOPE = 3,
  LDC_URL_ERR_MEM = 4,
  LDC_URL_ERR_PARAM = 5,
};

// The host entry a host-lookup hook fills: a null-terminated list of
// pointers to 4-byte IPv4 addresses in network order.
struct LdcHostEnt {
  char* h_name;
  char** h_addr_list;
};

// Hook tables; a null slot means the built-in behaviour.
typedef ssize_t (*LdcReadFn)(int fd, void* buf, size_t len);
typedef ssize_t (*LdcWriteFn)(int fd, const void* buf, size_t len);
// An fd_set holds descriptors below FD_SETSIZE, which also bounds what a custom socket hook may
// return. The system select may modify the timeval, so its contents should not be relied on after
// the call.
typedef int (*LdcSelectFn)(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv);
typedef int (*LdcSocketFn)(int domain, int type, int protocol);
typedef int (*LdcIoctlFn)(int fd, unsigned long request, void* arg);
typedef int (*LdcConnectFn)(int fd, const struct sockaddr* addr, socklen_t len);
typedef int (*LdcCloseFn)(int fd);
typedef int (*LdcSecureEnableFn)(int fd);
// Names the host a secure connection was opened for, so the transport can
// match it against the server's certificate; negative fails the connection.
typedef int (*LdcSecureHostFn)(int fd, const char* host);
// The hooks receive a bare descriptor and no context argument, so per-connection state has to be
// looked up by fd. A socket_fn that returns something other than a system descriptor needs
// matching read, write, select, connect and close hooks.
struct LdcIOHooks {
  LdcReadFn read_fn;
  LdcWriteFn write_fn;
  LdcSelectFn select_fn;
  LdcSocketFn socket_fn;
  LdcIoctlFn ioctl_fn;  // never called
  LdcConnectFn connect_fn;
  LdcCloseFn close_fn;
  LdcSecureEnableFn ssl_enable_fn;
  LdcSecureHostFn ssl_host_fn;  // optional; called after ssl_enable_fn
};

// The caller supplies result and buf, so a hook can place the name and address list there instead
// of in static storage that another thread might overwrite.
typedef LdcHostEnt* (*LdcHostLookupFn)(const char* name, LdcHostEnt* result, char* buf, int buflen, int* err,
                                       void* arg);
typedef void* (*LdcAddrLookupFn)(const char* addr, int len, int type, void* result, char* buf, int buflen, int* err,
                                 void* arg);
struct LdcDNSHooks {
  void* lddns_arg;
  int lddns_bufsize;
  LdcHostLookupFn lddns_gethostbyname;
  LdcAddrLookupFn lddns_gethostbyaddr;  // never called
};

// The lock must be recursive: a call that opens a connection for a referral
// binds on it, and that bind takes the handle's lock again.
struct LdcThreadHooks {
  void* (*mutex_alloc)(void);
  void (*mutex_free)(void*);
  void (*mutex_lock)(void*);
  void (*mutex_unlock)(void*);
  int (*get_errno)(void);
  void (*set_errno)(int);
  // This pair lets the last error be kept outside the handle, for instance per thread. Otherwise
  // two threads sharing a connection could overwrite each other's error before reading it.
  int (*get_lderrno)(char** matched, char** text, void* arg);
  void (*set_lderrno)(int code, char* matched, char* text, void* arg);
  void* lderrno_arg;
};

// The callbacks are given the connection but not lcf_private. The message id is an input, so it
// has been chosen before the hook runs, and lcf_result can be asked for an answer under that same
// id.
struct LdcCacheHooks {
  void* lcf_private;
  int (*lcf_bind)(LdcConnection*, int msgid, unsigned long tag, const char* dn, BerValue* creds, int method);
  int (*lcf_unbind)(LdcConnection*, int, unsigned long);
  int (*lcf_search)(LdcConnection*, int msgid, unsigned long tag, const char* base, int scope, const char* filter,
                    char** attrs, int attrsonly);
  int (*lcf_compare)(LdcConnection*, int, unsigned long, const char*, const char*, BerValue*);
  int (*lcf_add)(LdcConnection*, int msgid, unsigned long tag, const char* dn, LdcMod** mods);
  int (*lcf_delete)(LdcConnection*, int msgid, unsigned long tag, const char* dn);
  int (*lcf_modify)(LdcConnection*, int msgid, unsigned long tag, const char* dn, LdcMod** mods);
  int (*lcf_modrdn)(LdcConnection*, int, unsigned long, const char*, const char*, int);
  int (*lcf_result)(LdcConnection*, int msgid, int all, LdcTimeout* timeout, LdcMessage** res);
  int (*lcf_flush)(LdcConnection*, const char* dn, int scope);
};

// The four must work on the same heap, because a block from one may be resized or released by
// another. Replacing them while older blocks are still in use would send those blocks to the wrong
// free function.
struct LdcMemHooks {
  void* (*lmm_malloc)(size_t);
  void* (*lmm_calloc)(size_t, size_t);
  void* (*lmm_realloc)(void*, size_t);
  void (*lmm_free)(void*);
};

// Rebind callback: fills DN, password and method when freeit is 0 and frees
// them when it is 1; a nonzero return is an LDAP error.
typedef int (*LdcRebindProc)(LdcConnection* ld, char** dn, char** passwd, int* authmethod, int freeit, void* arg);

// Eight 32-bit integers, 32 octets in total. The caller provides the storage, so adding a field
// would change a layout that existing callers were built with.
struct LdcVersion {
  int32_t sdk_version;
  int32_t protocol_version;
  int32_t ssl_version;
  int32_t security_level;
  int32_t reserved[4];
};

// Connections, options and hooks.
LdcConnection* LDC_NewConnection(const char* hosts, int port);
LdcConnection* LDC_Open(const char* hosts, int port);
// value is untyped, so the compiler cannot check it: the pointed-to type has to be the one the
// option id calls for. The same holds for out in LDC_GetOption.
int LDC_SetOption(LdcConnection* ld, int option, const void* value);
int LDC_GetOption(LdcConnection* ld, int option, void* out);
// The strings proc hands out on its freeit 0 call must stay valid until the matching call with
// freeit 1. arg is the proc's route to its own state.
void LDC_SetRebindProc(LdcConnection* ld, LdcRebindProc proc, void* arg);
int LDC_GetLastError(LdcConnection* ld, char** matched, char** text);
int LDC_SetLastError(LdcConnection* ld, int code, char* matched, char* text);
int LDC_Unbind(LdcConnection* ld);
int LDC_UnbindSync(LdcConnection* ld);
int LDC_Release(LdcConnection* ld, int send_unbind);
const char* LDC_BoundDN(LdcConnection* ld);
void* LDC_Malloc(size_t n);
void* LDC_Calloc(size_t n, size_t size);
void* LDC_Realloc(void* p, size_t n);
void LDC_Free(void* p);
char* LDC_StrDup(const char* s);
void LDC_FreeMem(void* p);
int LDC_VersionInfo(LdcVersion* ver);
int LDC_CacheHookFlush(LdcConnection* ld, const char* dn, int scope);

// Request engine.
int LDC_GetResult(LdcConnection* ld, int msgid, int all, const LdcTimeout* timeout, LdcMessage** result);
int LDC_FreeMessage(LdcMessage* chain);
// The protocol defines no response to an abandon, so nothing confirms it, and results the server
// sent earlier may still arrive.
int LDC_Abandon(LdcConnection* ld, int msgid);
int LDC_AbandonExt(LdcConnection* ld, int msgid, LdcControl** sctrls, LdcControl** cctrls);

// Operations.
int LDC_SimpleBind(LdcConnection* ld, const char* dn, const char* passwd);
int LDC_SimpleBindSync(LdcConnection* ld, const char* dn, const char* passwd);
int LDC_Bind(LdcConnection* ld, const char* dn, const char* cred, int method);
int LDC_BindSync(LdcConnection* ld, const char* dn, const char* cred, int method);
int LDC_Search(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly);
// The message id comes back through msgidp, which leaves the return value free for a result code.
// LDC_Search has no such parameter, so its single int has to carry the id.
int LDC_SearchExt(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                  LdcControl** sctrls, LdcControl** cctrls, const LdcTimeout* timeout, int sizelimit, int* msgidp);
int LDC_SearchSync(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   LdcMessage** res);
int LDC_SearchSyncTimeout(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs,
                          int attrsonly, const LdcTimeout* timeout, LdcMessage** res);
int LDC_SearchExtSync(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                      LdcControl** sctrls, LdcControl** cctrls, const LdcTimeout* timeout, int sizelimit,
                      LdcMessage** res);
int LDC_Modify(LdcConnection* ld, const char* dn, LdcMod** mods);
// mods is an array of pointers with no count, so a null pointer has to end it.
int LDC_ModifyExt(LdcConnection* ld, const char* dn, LdcMod** mods, LdcControl** sctrls, LdcControl** cctrls,
                  int* msgidp);
int LDC_ModifySync(LdcConnection* ld, const char* dn, LdcMod** mods);
int LDC_ModifyExtSync(LdcConnection* ld, const char* dn, LdcMod** mods, LdcControl** sctrls, LdcControl** cctrls);
// An add request carries no operation per attribute, so of mod_op just the LDC_MOD_BVALUES bit
// matters here, to tell which kind of values follows.
int LDC_Add(LdcConnection* ld, const char* dn, LdcMod** attrs);
int LDC_AddExt(LdcConnection* ld, const char* dn, LdcMod** attrs, LdcControl** sctrls, LdcControl** cctrls,
               int* msgidp);
int LDC_AddSync(LdcConnection* ld, const char* dn, LdcMod** attrs);
int LDC_AddExtSync(LdcConnection* ld, const char* dn, LdcMod** attrs, LdcControl** sctrls, LdcControl** cctrls);
int LDC_Delete(LdcConnection* ld, const char* dn);
int LDC_DeleteExt(LdcConnection* ld, const char* dn, LdcControl** sctrls, LdcControl** cctrls, int* msgidp);
int LDC_DeleteSync(LdcConnection* ld, const char* dn);
int LDC_DeleteExtSync(LdcConnection* ld, const char* dn, LdcControl** sctrls, LdcControl** cctrls);
// Compare and modify DN follow the same pattern as delete.
int LDC_CompareExt(LdcConnection* ld, const char* dn, const char* type, const BerValue* value, LdcControl** sctrls,
                   LdcControl** cctrls, int* msgidp);
// value is a plain string, so it cannot hold a zero octet; LDC_CompareExt takes a BerValue for
// binary data.
int LDC_CompareSync(LdcConnection* ld, const char* dn, const char* type, const char* value);
// Renaming "cn=a,ou=x" with newrdn "cn=b" and newsuperior "ou=y" asks for "cn=b,ou=y". The new
// superior exists in version 3 of the protocol but not in version 2.
int LDC_RenameExt(LdcConnection* ld, const char* dn, const char* newrdn, const char* newsuperior, int deleteoldrdn,
                  LdcControl** sctrls, LdcControl** cctrls, int* msgidp);
int LDC_RenameSync(LdcConnection* ld, const char* dn, const char* newrdn, const char* newsuperior, int deleteoldrdn);
int LDC_SendUnbind(LdcConnection* ld, BerSockBuf* sb);

// Search filters.
int LDC_PutFilter(BerBuf* ber, char* filter);

// Results, entries, attributes and values.
int LDC_ParseResult(LdcConnection* ld, LdcMessage* res, int* code, char** matched, char** text, char*** referrals,
                    LdcControl*** sctrls, int freeit);
int LDC_ResultCode(LdcConnection* ld, LdcMessage* res, int freeit);
LdcMessage* LDC_FirstEntry(LdcConnection* ld, LdcMessage* chain);
LdcMessage* LDC_NextEntry(LdcConnection* ld, LdcMessage* entry);
int LDC_CountEntries(LdcConnection* ld, LdcMessage* chain);
char* LDC_EntryDN(LdcConnection* ld, LdcMessage* entry);
char* LDC_FirstAttribute(LdcConnection* ld, LdcMessage* entry, BerBuf** iter);
char* LDC_NextAttribute(LdcConnection* ld, LdcMessage* entry, BerBuf* iter);
// Strings carry no length, so a value with an embedded zero octet, such as an image, appears cut
// short. Use LDC_GetBinaryValues for such attributes.
char** LDC_GetValues(LdcConnection* ld, LdcMessage* entry, const char* type);
BerValue** LDC_GetBinaryValues(LdcConnection* ld, LdcMessage* entry, const char* type);
// Language options follow the attribute type after a semicolon, as in "cn;lang-en". matched_type
// is separate because the description found may differ from the one asked for.
char** LDC_GetLangValues(LdcConnection* ld, LdcMessage* entry, const char* desc, char** matched_type);
BerValue** LDC_GetLangBinaryValues(LdcConnection* ld, LdcMessage* entry, const char* desc, char** matched_type);
int LDC_CountValues(char** vals);
int LDC_CountBinaryValues(BerValue** vals);
int LDC_CountControls(LdcControl** ctrls);
void LDC_FreeValues(char** vals);
void LDC_FreeBinaryValues(BerValue** vals);
void LDC_FreeMods(LdcMod** mods, int freemods);
void LDC_FreeBer(BerBuf* ber, int freebuf);
// The text is const and not the caller's to free.
const char* LDC_ErrorText(int code);
void LDC_PrintError(LdcConnection* ld, const char* prefix);

// Controls, sorting, virtual list views and references.
int LDC_GetEntryControls(LdcConnection* ld, LdcMessage* entry, LdcControl*** ctrls);
void LDC_FreeControl(LdcControl* c);
void LDC_FreeControls(LdcControl** list);
LdcControl* LDC_DupControl(const LdcControl* c);
// freeber settles who releases ber: with 0 it remains the caller's, so the same encoding can still
// be used afterwards.
int LDC_BuildControl(const char* oid, BerBuf* ber, int freeber, int critical, LdcControl** out);
int LDC_CreateSortControl(LdcConnection* ld, LdcSortKey** keys, int critical, LdcControl** out);
int LDC_ParseSortResponse(LdcConnection* ld, LdcControl** ctrls, int* result, char** attribute);
int LDC_CreateSortKeyList(LdcSortKey*** out, const char* text);
void LDC_FreeSortKeyList(LdcSortKey** keys);
// A list view works on a sorted result, so this control has to travel with a sort control in the
// same search.
int LDC_CreateVLVControl(LdcConnection* ld, const LdcVLVRequest* req, LdcControl** out);
int LDC_ParseVLVResponse(LdcConnection* ld, LdcControl** ctrls, int* target_pos, int* count, int* result);
LdcMessage* LDC_FirstReference(LdcConnection* ld, LdcMessage* chain);
LdcMessage* LDC_NextReference(LdcConnection* ld, LdcMessage* ref);
int LDC_CountReferences(LdcConnection* ld, LdcMessage* chain);
int LDC_ParseReference(LdcConnection* ld, LdcMessage* ref, char*** urls, LdcControl*** ctrls, int freeit);

// LDAP URLs.
int LDC_IsLDAPURL(const char* url);
int LDC_ParseURL(const char* url, LdcUrlDesc** out);
int LDC_ParseURLCore(const char* url, LdcUrlDesc** out, int dn_required);
void LDC_FreeURLDesc(LdcUrlDesc* desc);
int LDC_URLSearch(LdcConnection* ld, const char* url, int attrsonly);
int LDC_URLSearchSync(LdcConnection* ld, const char* url, int attrsonly, LdcMessage** res);
int LDC_URLSearchSyncTimeout(LdcConnection* ld, const char* url, int attrsonly, const LdcTimeout* timeout,
                             LdcMessage** res);
// Works in place: three characters such as %41 become the single octet A, so the text cannot grow.
// The buffer must be writable, which excludes string literals.
void LDC_URLUnescape(char* s);

// Distinguished names, UTF-8 text and lists.
char** LDC_SplitDN(const char* dn, int notypes);
char** LDC_SplitRDN(const char* rdn, int notypes);
char** LDC_ExplodeDN(const char* text, int notypes, int mode);
char* LDC_DNToUFN(const char* dn);
int LDC_IsDNSStyle(const char* name);
char** LDC_SplitDNSName(const char* name);
int LDC_UTF8CharLength(const char* p);
char* LDC_UTF8Next(const char* p);
// Takes no start of text, so it cannot tell where to stop; do not call it on the first character.
char* LDC_UTF8Prev(const char* p);
// dst has no size parameter, so it needs room for the longest sequence a character may take, not
// for one octet.
int LDC_UTF8CopyChar(char* dst, const char* src);
size_t LDC_UTF8CharCount(const char* s);
uint32_t LDC_UTF8Decode(const char** p, uint32_t fallback);
// The position between calls is kept in saved and not in static storage, so two texts can be split
// at the same time, each with its own variable.
char* LDC_UTF8Tokenize(char* text, const char* delims, char** saved);
int LDC_UTF8IsAlnum(const char* p);
int LDC_UTF8IsAlpha(const char* p);
int LDC_UTF8IsDigit(const char* p);
int LDC_UTF8IsXDigit(const char* p);
int LDC_UTF8IsSpace(const char* p);
void LDC_FreeStringList(char** list);
int LDC_StringInList(char** list, const char* s);
// Position 0 is a valid hit, so the result must not be tested as true or false; LDC_StringInList
// is meant for that.
int LDC_StringIndex(char** list, const char* s);
char** LDC_CopyStringList(char** list);
char** LDC_SplitString(char* text, const char* delims);
// Takes the address of the caller's pointer because the array may move as it grows; earlier copies
// of that pointer must not be used afterwards.
int LDC_IntListAppend(int32_t** list, int32_t value);
int LDC_IntListAppendAll(int32_t** list, const int32_t* more);

// Search result cache.
int LDC_CacheCreate(long ttl, unsigned long sizelimit, char** basedns, const LdcThreadHooks* hooks, LdcCache** out);
// The cache is an object apart from the connection, with thread hooks of its own given at
// creation, and has its own destroy call.
int LDC_CacheAttach(LdcConnection* ld, LdcCache* cache);
int LDC_CacheGetAttached(LdcConnection* ld, LdcCache** out);
void LDC_CacheFlushExpired(LdcCache* cache);
void LDC_CacheFlush(LdcCache* cache, const char* dn, int scope);
void LDC_CacheDestroy(LdcCache* cache);
int LDC_HasCache(LdcConnection* ld);

}  // extern "C"

// Object identifiers of the controls this library builds and reads.
#define LDC_CONTROL_SORTREQUEST "1.2.840.113556.1.4.473"
#define LDC_CONTROL_SORTRESPONSE "1.2.840.113556.1.4.474"
// Identifiers are matched as complete text: the response ends in 3.4.10, so a prefix test for
// 3.4.1 would hit it by mistake.
#define LDC_CONTROL_VLVREQUEST "2.16.840.1.113730.3.4.9"
#define LDC_CONTROL_VLVRESPONSE "2.16.840.1.113730.3.4.10"
