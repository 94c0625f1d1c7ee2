// Connection records: the process-wide default record every new handle is
// copied from, the option interface, the hook tables, the last-error state,
// creation and release, and the library's memory functions.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ldap/ldapint.h"

static LdcConnection g_default;
static LdcMemHooks g_mem;
static std::once_flag g_init_once;

void LDC_InitDefaults(void) {
  std::call_once(g_init_once, [] {
    memset(&g_mem, 0, sizeof g_mem);
    memset(&g_default, 0, sizeof g_default);
    g_default.options = LDC_BIT_REFERRALS;
    g_default.version = 2;
    g_default.lberoptions = BER_OPT_MINIMAL;
    g_default.refhoplimit = 5;
    g_default.defport = LDC_PORT;
  });
}

void ldc_lock(LdcConnection* ld) {
  if (ld && ld->lock && ld->thread.mutex_lock) ld->thread.mutex_lock(ld->lock);
}

void ldc_unlock(LdcConnection* ld) {
  if (ld && ld->lock && ld->thread.mutex_unlock) ld->thread.mutex_unlock(ld->lock);
}

int ldc_get_errno(LdcConnection* ld) {
  if (ld && ld->thread.get_errno) return ld->thread.get_errno();
  return errno;
}

void ldc_set_errno(LdcConnection* ld, int e) {
  if (ld && ld->thread.set_errno) ld->thread.set_errno(e);
  else errno = e;
}

int ldc_version_of(LdcConnection* ld) { return ld->defconn ? ld->defconn->version : ld->version; }

extern "C" {

void* LDC_Malloc(size_t n) { return g_mem.lmm_malloc ? g_mem.lmm_malloc(n) : malloc(n); }
void* LDC_Calloc(size_t n, size_t size) { return g_mem.lmm_calloc ? g_mem.lmm_calloc(n, size) : calloc(n, size); }
void* LDC_Realloc(void* p, size_t n) { return g_mem.lmm_realloc ? g_mem.lmm_realloc(p, n) : realloc(p, n); }
void LDC_Free(void* p) {
  if (g_mem.lmm_free) g_mem.lmm_free(p);
  else free(p);
}
void LDC_FreeMem(void* p) { LDC_Free(p); }

char* LDC_StrDup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char* d = static_cast<char*>(LDC_Malloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

int LDC_VersionInfo(LdcVersion* ver) {
  if (ver) {
    memset(ver, 0, sizeof *ver);
    ver->sdk_version = 100;
    ver->protocol_version = 300;
    ver->ssl_version = 300;
    ver->security_level = 0;
  }
  return 100;
}

int LDC_SetLastError(LdcConnection* ld, int code, char* matched, char* text) {
  if (!ld) return LDC_PARAM_ERROR;
  if (ld->thread.set_lderrno) {
    ld->thread.set_lderrno(code, matched, text, ld->thread.lderrno_arg);
    return 0;
  }
  ld->ld_errno = code;
  if (ld->ld_matched != matched) LDC_Free(ld->ld_matched);
  ld->ld_matched = matched;
  if (ld->ld_error != text) LDC_Free(ld->ld_error);
  ld->ld_error = text;
  return 0;
}

int LDC_GetLastError(LdcConnection* ld, char** matched, char** text) {
  if (!ld) return LDC_PARAM_ERROR;
  if (ld->thread.get_lderrno) {
    char* m = nullptr;
    char* t = nullptr;
    int code = ld->thread.get_lderrno(&m, &t, ld->thread.lderrno_arg);
    if (matched) *matched = m;
    if (text) *text = t;
    return code;
  }
  if (matched) *matched = ld->ld_matched;
  if (text) *text = ld->ld_error;
  return ld->ld_errno;
}

}  // extern "C"

void ldc_set_error_copy(LdcConnection* ld, int code, const char* matched, const char* text) {
  LDC_SetLastError(ld, code, LDC_StrDup(matched), LDC_StrDup(text));
}

extern "C" {

LdcConnection* LDC_NewConnection(const char* hosts, int port) {
  LDC_InitDefaults();
  if (port < 0 || port >= 65536) {
    errno = EINVAL;
    return nullptr;
  }
  LdcConnection* ld = static_cast<LdcConnection*>(LDC_Malloc(sizeof(LdcConnection)));
  if (!ld) return nullptr;
  memcpy(ld, &g_default, sizeof *ld);
  // Owned texts and lists of the default record are copied, never shared.
  ld->ld_error = ld->ld_matched = nullptr;
  ld->ld_errno = 0;
  ld->abandoned = nullptr;
  ld->requests = nullptr;
  ld->responses = nullptr;
  ld->defconn = ld->conns = nullptr;
  ld->sctrls = ld->cctrls = nullptr;
  ld->preferred_language = nullptr;
  ld->memcache = nullptr;
  ld->lock = nullptr;
  ld->defhost = nullptr;
  ld->selectinfo = static_cast<LdcSelectInfo*>(LDC_Calloc(1, sizeof(LdcSelectInfo)));
  ld->sb = BER_NewSockBuf();
  bool ok = ld->selectinfo && ld->sb;
  if (ok) {
    FD_ZERO(&ld->selectinfo->readset);
    FD_ZERO(&ld->selectinfo->writeset);
    ld->nread = ld->nwrite = 0;
    ld->sb->read_fn = ld->io.read_fn;
    ld->sb->write_fn = ld->io.write_fn;
  }
  if (ok && hosts && !(ld->defhost = LDC_StrDup(hosts))) ok = false;
  if (ok && g_default.preferred_language && !(ld->preferred_language = LDC_StrDup(g_default.preferred_language)))
    ok = false;
  if (ok && g_default.sctrls && LDC_CopyControls(ld, &ld->sctrls, g_default.sctrls) != 0) ok = false;
  if (ok && g_default.cctrls && LDC_CopyControls(ld, &ld->cctrls, g_default.cctrls) != 0) ok = false;
  if (!ok) {
    LDC_FreeControls(ld->sctrls);
    LDC_FreeControls(ld->cctrls);
    LDC_Free(ld->preferred_language);
    LDC_Free(ld->defhost);
    BER_FreeSockBuf(ld->sb);
    LDC_Free(ld->selectinfo);
    LDC_Free(ld);
    return nullptr;
  }
  if (ld->thread.mutex_alloc) ld->lock = ld->thread.mutex_alloc();
  ld->defport = port == 0 ? LDC_PORT : port;
  return ld;
}

LdcConnection* LDC_Open(const char* hosts, int port) {
  LdcConnection* ld = LDC_NewConnection(hosts, port);
  if (!ld) return nullptr;
  ldc_lock(ld);
  int rc = LDC_OpenDefaultConnection(ld);
  ldc_unlock(ld);
  if (rc != 0) {
    LDC_Release(ld, 0);
    return nullptr;
  }
  return ld;
}

static void set_bit(LdcConnection* ld, uint32_t bit, const void* value) {
  if (value) ld->options |= bit;
  else ld->options &= ~bit;
}

int LDC_SetOption(LdcConnection* ld, int option, const void* value) {
  LDC_InitDefaults();
  if (option == LDC_OPT_MEM_HOOKS) {
    if (!value) return -1;
    g_mem = *static_cast<const LdcMemHooks*>(value);
    BerMemHooks bh{g_mem.lmm_malloc, g_mem.lmm_calloc, g_mem.lmm_realloc, g_mem.lmm_free};
    return BER_SetOption(nullptr, BER_OPT_MEMHOOKS, &bh) == 0 ? 0 : -1;
  }
  bool is_default = !ld;
  if (!ld) ld = &g_default;
  // New thread hooks take effect from the next call: unlock with the old ones.
  LdcThreadHooks snap = ld->thread;
  void* snap_lock = ld->lock;
  if (snap_lock && snap.mutex_lock) snap.mutex_lock(snap_lock);
  LDC_SetLastError(ld, 0, nullptr, nullptr);
  int rc = 0;
  auto as_int = [&]() { return value ? *static_cast<const int*>(value) : 0; };
  switch (option) {
    case LDC_OPT_DEREF: ld->deref = as_int(); break;
    case LDC_OPT_SIZELIMIT: ld->sizelimit = as_int(); break;
    case LDC_OPT_TIMELIMIT: ld->timelimit = as_int(); break;
    case LDC_OPT_THREAD_HOOKS:
      if (!value) {
        memset(&ld->thread, 0, sizeof ld->thread);
      } else {
        ld->thread = *static_cast<const LdcThreadHooks*>(value);
      }
      if (!is_default) ld->lock = ld->thread.mutex_alloc ? ld->thread.mutex_alloc() : nullptr;
      break;
    case LDC_OPT_REBIND_PROC: ld->rebindproc = reinterpret_cast<LdcRebindProc>(const_cast<void*>(value)); break;
    case LDC_OPT_REBIND_ARG: ld->rebindarg = const_cast<void*>(value); break;
    case LDC_OPT_REFERRALS: set_bit(ld, LDC_BIT_REFERRALS, value); break;
    case LDC_OPT_RESTART: set_bit(ld, LDC_BIT_RESTART, value); break;
    case LDC_OPT_SSL: set_bit(ld, LDC_BIT_SSL, value); break;
    case LDC_OPT_RECONNECT: set_bit(ld, LDC_BIT_RECONNECT, value); break;
    case LDC_OPT_IO_HOOKS:
      if (value) ld->io = *static_cast<const LdcIOHooks*>(value);
      else memset(&ld->io, 0, sizeof ld->io);
      if (!ld->sb) {
        rc = -1;
      } else {
        ld->sb->read_fn = ld->io.read_fn;
        ld->sb->write_fn = ld->io.write_fn;
      }
      break;
    case LDC_OPT_CACHE_HOOKS:
      if (value) ld->cache = *static_cast<const LdcCacheHooks*>(value);
      else memset(&ld->cache, 0, sizeof ld->cache);
      break;
    case LDC_OPT_CACHE_STRATEGY: ld->cache_strategy = as_int(); break;
    case LDC_OPT_CACHE_ENABLE: ld->cache_on = as_int(); break;
    case LDC_OPT_REFERRAL_HOP_LIMIT: ld->refhoplimit = as_int(); break;
    case LDC_OPT_PROTOCOL_VERSION:
      ld->version = as_int();
      if (ld->defconn) ld->defconn->version = ld->version;
      break;
    case LDC_OPT_SERVER_CONTROLS:
    case LDC_OPT_CLIENT_CONTROLS: {
      LdcControl*** field = option == LDC_OPT_SERVER_CONTROLS ? &ld->sctrls : &ld->cctrls;
      rc = LDC_CopyControls(ld, field, static_cast<LdcControl**>(const_cast<void*>(value)));
      break;
    }
    case LDC_OPT_PREFERRED_LANGUAGE: {
      const char* s = static_cast<const char*>(value);
      char* copy = s ? LDC_StrDup(s) : nullptr;
      if (s && !copy) {
        LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
        rc = -1;
        break;
      }
      LDC_Free(ld->preferred_language);
      ld->preferred_language = copy;
      break;
    }
    case LDC_OPT_DNS_HOOKS:
      if (value) ld->dns = *static_cast<const LdcDNSHooks*>(value);
      else memset(&ld->dns, 0, sizeof ld->dns);
      break;
    default:
      LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
      rc = -1;
      break;
  }
  if (snap_lock && snap.mutex_unlock) snap.mutex_unlock(snap_lock);
  if (option == LDC_OPT_THREAD_HOOKS && snap_lock && snap_lock != ld->lock && snap.mutex_free)
    snap.mutex_free(snap_lock);
  return rc;
}

int LDC_GetOption(LdcConnection* ld, int option, void* out) {
  LDC_InitDefaults();
  if (!out) return -1;
  if (option == LDC_OPT_MEM_HOOKS) {
    *static_cast<LdcMemHooks*>(out) = g_mem;
    return 0;
  }
  if (!ld) ld = &g_default;
  ldc_lock(ld);
  LDC_SetLastError(ld, 0, nullptr, nullptr);
  int rc = 0;
  auto put_int = [&](int v) { *static_cast<int*>(out) = v; };
  auto put_bit = [&](uint32_t bit) { put_int((ld->options & bit) ? 1 : 0); };
  switch (option) {
    case LDC_OPT_DESCRIPTOR: put_int(ld->sb ? ld->sb->sb_fd : -1); break;
    case LDC_OPT_DEREF: put_int(ld->deref); break;
    case LDC_OPT_SIZELIMIT: put_int(ld->sizelimit); break;
    case LDC_OPT_TIMELIMIT: put_int(ld->timelimit); break;
    case LDC_OPT_THREAD_HOOKS: *static_cast<LdcThreadHooks*>(out) = ld->thread; break;
    case LDC_OPT_REBIND_PROC: *static_cast<LdcRebindProc*>(out) = ld->rebindproc; break;
    case LDC_OPT_REBIND_ARG: *static_cast<void**>(out) = ld->rebindarg; break;
    case LDC_OPT_REFERRALS: put_bit(LDC_BIT_REFERRALS); break;
    case LDC_OPT_RESTART: put_bit(LDC_BIT_RESTART); break;
    case LDC_OPT_SSL: put_bit(LDC_BIT_SSL); break;
    case LDC_OPT_RECONNECT: put_bit(LDC_BIT_RECONNECT); break;
    case LDC_OPT_IO_HOOKS: *static_cast<LdcIOHooks*>(out) = ld->io; break;
    case LDC_OPT_CACHE_HOOKS: *static_cast<LdcCacheHooks*>(out) = ld->cache; break;
    case LDC_OPT_CACHE_STRATEGY: put_int(ld->cache_strategy); break;
    case LDC_OPT_CACHE_ENABLE: put_int(ld->cache_on); break;
    case LDC_OPT_REFERRAL_HOP_LIMIT: put_int(ld->refhoplimit); break;
    case LDC_OPT_PROTOCOL_VERSION: put_int(ld->version); break;
    case LDC_OPT_SERVER_CONTROLS: *static_cast<LdcControl***>(out) = ld->sctrls; break;
    case LDC_OPT_CLIENT_CONTROLS: *static_cast<LdcControl***>(out) = ld->cctrls; break;
    case LDC_OPT_PREFERRED_LANGUAGE:
      *static_cast<char**>(out) = ld->preferred_language ? LDC_StrDup(ld->preferred_language) : nullptr;
      break;
    case LDC_OPT_ERROR_NUMBER: put_int(LDC_GetLastError(ld, nullptr, nullptr)); break;
    case LDC_OPT_ERROR_STRING: {
      char* text = nullptr;
      LDC_GetLastError(ld, nullptr, &text);
      *static_cast<char**>(out) = text;
      break;
    }
    case LDC_OPT_DNS_HOOKS: *static_cast<LdcDNSHooks*>(out) = ld->dns; break;
    default:
      LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
      rc = -1;
      break;
  }
  ldc_unlock(ld);
  return rc;
}

void LDC_SetRebindProc(LdcConnection* ld, LdcRebindProc proc, void* arg) {
  LDC_InitDefaults();
  if (!ld) ld = &g_default;
  ldc_lock(ld);
  ld->rebindproc = proc;
  ld->rebindarg = arg;
  ldc_unlock(ld);
}

const char* LDC_BoundDN(LdcConnection* ld) {
  if (!ld) return nullptr;
  LdcServerConn* c = ld->defconn;
  if (!c || c->status != LDC_CONN_CONNECTED || !c->bound) return nullptr;
  return c->bound_dn ? c->bound_dn : "";
}

int LDC_Release(LdcConnection* ld, int send_unbind) {
  if (!ld) return LDC_PARAM_ERROR;
  ldc_lock(ld);
  while (ld->requests) LDC_FreeRequest(ld, ld->requests, 0);
  while (ld->conns) LDC_FreeServerConnection(ld, ld->conns, 1, send_unbind);
  ld->defconn = nullptr;
  while (ld->responses) {
    LdcMessage* next = ld->responses->lm_next;
    LDC_FreeMessage(ld->responses);
    ld->responses = next;
  }
  if (ld->cache.lcf_unbind) {
    ldc_unlock(ld);
    ld->cache.lcf_unbind(ld, 0, 0);
    ldc_lock(ld);
  }
  LDC_Free(ld->ld_error);
  LDC_Free(ld->ld_matched);
  LDC_Free(ld->abandoned);
  BER_FreeSockBuf(ld->sb);
  LDC_Free(ld->selectinfo);
  LDC_Free(ld->defhost);
  LDC_FreeControls(ld->sctrls);
  LDC_FreeControls(ld->cctrls);
  LDC_Free(ld->preferred_language);
  ldc_unlock(ld);
  if (ld->memcache) LDC_CacheAttach(ld, nullptr);
  if (ld->lock && ld->thread.mutex_free) ld->thread.mutex_free(ld->lock);
  LDC_Free(ld);
  return 0;
}

int LDC_Unbind(LdcConnection* ld) { return LDC_Release(ld, 1); }
int LDC_UnbindSync(LdcConnection* ld) { return LDC_Release(ld, 1); }

int LDC_CacheHookFlush(LdcConnection* ld, const char* dn, int scope) {
  if (!ld) return LDC_PARAM_ERROR;
  if (!ld->cache.lcf_flush) return 0;
  return ld->cache.lcf_flush(ld, dn ? dn : "", scope);
}

}  // extern "C"
