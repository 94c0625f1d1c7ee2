// Operations: bind, search, modify, add, delete, compare, modify DN and the
// unbind request, each as an asynchronous call, an extended call with
// controls, and synchronous forms that wait for the final result.
//
// Every asynchronous call but search runs through send_operation: the lock
// is held by a scope, the request element by an owner, so that each early
// return gives both back.
#include <cstring>
#include <string>

#include "ldap/ldapint.h"

namespace {

LdcControl** server_controls(LdcConnection* ld, LdcControl** sctrls) { return sctrls ? sctrls : ld->sctrls; }

// Stores and returns a code (no handle: the code alone).
int fail(LdcConnection* ld, int code) {
  if (ld) LDC_SetLastError(ld, code, nullptr, nullptr);
  return code;
}

// LDC_PARAM_ERROR unless the handle is there and `ok`; 0 when both hold.
int check_params(LdcConnection* ld, bool ok) {
  if (!ld) return LDC_PARAM_ERROR;
  return ok ? 0 : fail(ld, LDC_PARAM_ERROR);
}

// Waits for the final result of an operation and returns its code.
int wait_code(LdcConnection* ld, int msgid) {
  LdcMessage* res = nullptr;
  if (LDC_GetResult(ld, msgid, 1, nullptr, &res) == -1) return LDC_GetLastError(ld, nullptr, nullptr);
  return LDC_ResultCode(ld, res, 1);
}

// Adds the controls and sends; the message id, or -1 with the code stored.
int finish_and_send(LdcConnection* ld, int32_t msgid, int32_t tag, const char* dn, BerElementOwner ber,
                    LdcControl** sctrls) {
  int rc = LDC_PutControls(ld, server_controls(ld, sctrls), 1, ber.get());
  if (rc != 0) {
    if (LDC_GetLastError(ld, nullptr, nullptr) != rc) LDC_SetLastError(ld, rc, nullptr, nullptr);
    return -1;
  }
  return LDC_SendInitialRequest(ld, msgid, tag, dn, ber.release());
}

// The frame of a request once its parameters are checked: a message id
// under the lock, then the cache's hook (without the lock; a non-zero answer
// is the id the caller waits for), then the element `encode` fills, sent with
// the controls. *msgidp gets the id; returns 0 or the stored error code.
template <typename Hook, typename Encode>
int send_operation(LdcConnection* ld, int32_t tag, const char* dn, LdcControl** sctrls, int* msgidp, Hook hook,
                   Encode encode) {
  LdcScopedLock lock(ld);
  int32_t id = ++ld->msgid;
  *msgidp = id;
  if (ld->cache_on) {
    lock.unlock();
    int r = hook(id);
    if (r != 0) {
      *msgidp = r;
      return 0;
    }
    lock.lock();
  }
  BerBuf* raw;
  if (LDC_NewRequestBer(ld, &raw) != 0) return fail(ld, LDC_NO_MEMORY);
  BerElementOwner ber(raw);
  if (!encode(ber.get(), id)) return fail(ld, LDC_ENCODING_ERROR);
  int sent = finish_and_send(ld, id, tag, dn, std::move(ber), sctrls);
  *msgidp = sent;
  return sent < 0 ? LDC_GetLastError(ld, nullptr, nullptr) : 0;
}

// The cache hook of an operation, when the handle has one: 0 otherwise.
template <typename Fn, typename... Args>
int call_hook(Fn fn, LdcConnection* ld, Args... args) {
  return fn ? fn(ld, args...) : 0;
}

int encode_mods(BerBuf* ber, LdcMod** mods, bool with_op) {
  for (int i = 0; mods[i]; ++i) {
    LdcMod* m = mods[i];
    bool bv = (m->mod_op & LDC_MOD_BVALUES) != 0;
    int op = m->mod_op & ~LDC_MOD_BVALUES;
    int rc;
    if (with_op) {
      rc = bv ? BER_Encode(ber, "{e{s[V]}}", op, m->mod_type, m->mod_vals.modv_bvals)
              : BER_Encode(ber, "{e{s[v]}}", op, m->mod_type, m->mod_vals.modv_strvals);
    } else {
      rc = bv ? BER_Encode(ber, "{s[V]}", m->mod_type, m->mod_vals.modv_bvals)
              : BER_Encode(ber, "{s[v]}", m->mod_type, m->mod_vals.modv_strvals);
    }
    if (rc == -1) return -1;
  }
  return 0;
}

// Common frame of modify and add.
int modify_or_add(LdcConnection* ld, int32_t tag, const char* dn, LdcMod** mods, LdcControl** sctrls, int* msgidp) {
  if (int rc = check_params(ld, msgidp && mods && mods[0])) return rc;
  if (!dn) dn = "";
  auto hook = tag == LDC_REQ_MODIFY ? ld->cache.lcf_modify : ld->cache.lcf_add;
  return send_operation(
      ld, tag, dn, sctrls, msgidp,
      [&](int id) { return call_hook(hook, ld, id, static_cast<unsigned long>(tag), dn, mods); },
      [&](BerBuf* ber, int32_t id) {
        return BER_Encode(ber, "{it{s{", id, tag, dn) != -1 && encode_mods(ber, mods, tag == LDC_REQ_MODIFY) >= 0 &&
               BER_Encode(ber, "}}") != -1;
      });
}

}  // namespace

int ldc_build_search_req(LdcConnection* ld, int32_t msgid, const char* base, int scope, const char* filter,
                         char** attrs, int attrsonly, LdcControl** sctrls, int timelimit, int sizelimit, BerBuf** out) {
  *out = nullptr;
  BerBuf* raw;
  if (LDC_NewRequestBer(ld, &raw) != 0) return LDC_NO_MEMORY;
  BerElementOwner ber(raw);
  if (BER_Encode(ber.get(), "{it{seeiib", msgid, LDC_REQ_SEARCH, base ? base : "", scope, ld->deref, sizelimit,
                 timelimit, attrsonly) == -1)
    return fail(ld, LDC_ENCODING_ERROR);
  std::string copy(filter ? filter : "");
  if (LDC_PutFilter(ber.get(), copy.data()) == -1) return fail(ld, LDC_FILTER_ERROR);
  if (BER_Encode(ber.get(), "{v}}", attrs) == -1) return fail(ld, LDC_ENCODING_ERROR);
  int rc = LDC_PutControls(ld, sctrls, 1, ber.get());
  if (rc != 0) return rc;
  *out = ber.release();
  return 0;
}

extern "C" {

int LDC_SearchExt(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                  LdcControl** sctrls, LdcControl** cctrls, const LdcTimeout* timeout, int sizelimit, int* msgidp) {
  if (int rc = check_params(ld, msgidp && filter && scope >= 0 && scope < 3)) return rc;
  if (!base) base = "";
  LdcScopedLock lock(ld);
  int32_t id = ++ld->msgid;
  *msgidp = id;
  uint32_t key = 0;
  char* raw = nullptr;
  bool keyed = false;
  if (ld->memcache && LDC_CacheMakeKey(ld, base, scope, filter, attrs, attrsonly, server_controls(ld, sctrls), cctrls,
                                       &key, &raw) == 0) {
    keyed = true;
    if (LDC_CacheLookup(ld, id, key, raw) == 0) {
      LDC_Free(raw);
      LDC_SetLastError(ld, 0, nullptr, nullptr);
      return 0;
    }
  }
  std::unique_ptr<char, void (*)(void*)> keytext(raw, LDC_Free);
  if (ld->cache_on && ld->cache.lcf_search) {
    lock.unlock();
    int r = ld->cache.lcf_search(ld, id, LDC_REQ_SEARCH, base, scope, filter, attrs, attrsonly);
    if (r != 0) {
      *msgidp = r;
      return 0;
    }
    lock.lock();
  }
  int timelimit;
  if (timeout) timelimit = timeout->tv_sec > 0 ? static_cast<int>(timeout->tv_sec) : (timeout->tv_usec > 0 ? 1 : 0);
  else timelimit = ld->timelimit;
  if (sizelimit == -1) sizelimit = ld->sizelimit;
  BerBuf* ber;
  int rc = ldc_build_search_req(ld, id, base, scope, filter, attrs, attrsonly, server_controls(ld, sctrls), timelimit,
                                sizelimit, &ber);
  if (rc != 0) return rc;
  int sent = LDC_SendInitialRequest(ld, id, LDC_REQ_SEARCH, base, ber);
  if (keyed && sent > 0) LDC_CacheAddPending(ld, sent, key, keytext.release(), base);
  *msgidp = sent;
  return sent < 0 ? LDC_GetLastError(ld, nullptr, nullptr) : 0;
}

int LDC_Search(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly) {
  int id;
  if (LDC_SearchExt(ld, base, scope, filter, attrs, attrsonly, nullptr, nullptr, nullptr, -1, &id) != 0) return -1;
  return id;
}

int LDC_SearchExtSync(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                      LdcControl** sctrls, LdcControl** cctrls, const LdcTimeout* timeout, int sizelimit,
                      LdcMessage** res) {
  if (res) *res = nullptr;
  if (timeout && timeout->tv_sec == 0 && timeout->tv_usec == 0) timeout = nullptr;
  int id;
  int rc = LDC_SearchExt(ld, base, scope, filter, attrs, attrsonly, sctrls, cctrls, timeout, sizelimit, &id);
  if (rc != 0) return rc;
  if (!res) return fail(ld, LDC_PARAM_ERROR);
  if (LDC_GetResult(ld, id, 1, timeout, res) == -1) return LDC_GetLastError(ld, nullptr, nullptr);
  if (LDC_GetLastError(ld, nullptr, nullptr) == LDC_TIMEOUT) {
    LDC_Abandon(ld, id);
    LDC_SetLastError(ld, LDC_TIMEOUT, nullptr, nullptr);
    return LDC_TIMEOUT;
  }
  return LDC_ResultCode(ld, *res, 0);
}

int LDC_SearchSync(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   LdcMessage** res) {
  return LDC_SearchExtSync(ld, base, scope, filter, attrs, attrsonly, nullptr, nullptr, nullptr, -1, res);
}

int LDC_SearchSyncTimeout(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs,
                          int attrsonly, const LdcTimeout* timeout, LdcMessage** res) {
  return LDC_SearchExtSync(ld, base, scope, filter, attrs, attrsonly, nullptr, nullptr, timeout, -1, res);
}

int LDC_ModifyExt(LdcConnection* ld, const char* dn, LdcMod** mods, LdcControl** sctrls, LdcControl** cctrls,
                  int* msgidp) {
  (void)cctrls;
  return modify_or_add(ld, LDC_REQ_MODIFY, dn, mods, sctrls, msgidp);
}

int LDC_Modify(LdcConnection* ld, const char* dn, LdcMod** mods) {
  int id;
  return LDC_ModifyExt(ld, dn, mods, nullptr, nullptr, &id) == 0 ? id : -1;
}

int LDC_ModifyExtSync(LdcConnection* ld, const char* dn, LdcMod** mods, LdcControl** sctrls, LdcControl** cctrls) {
  int id;
  int rc = LDC_ModifyExt(ld, dn, mods, sctrls, cctrls, &id);
  return rc != 0 ? rc : wait_code(ld, id);
}

int LDC_ModifySync(LdcConnection* ld, const char* dn, LdcMod** mods) {
  return LDC_ModifyExtSync(ld, dn, mods, nullptr, nullptr);
}

int LDC_AddExt(LdcConnection* ld, const char* dn, LdcMod** attrs, LdcControl** sctrls, LdcControl** cctrls,
               int* msgidp) {
  (void)cctrls;
  return modify_or_add(ld, LDC_REQ_ADD, dn, attrs, sctrls, msgidp);
}

int LDC_Add(LdcConnection* ld, const char* dn, LdcMod** attrs) {
  int id;
  return LDC_AddExt(ld, dn, attrs, nullptr, nullptr, &id) == 0 ? id : -1;
}

int LDC_AddExtSync(LdcConnection* ld, const char* dn, LdcMod** attrs, LdcControl** sctrls, LdcControl** cctrls) {
  int id;
  int rc = LDC_AddExt(ld, dn, attrs, sctrls, cctrls, &id);
  return rc != 0 ? rc : wait_code(ld, id);
}

int LDC_AddSync(LdcConnection* ld, const char* dn, LdcMod** attrs) {
  return LDC_AddExtSync(ld, dn, attrs, nullptr, nullptr);
}

int LDC_DeleteExt(LdcConnection* ld, const char* dn, LdcControl** sctrls, LdcControl** cctrls, int* msgidp) {
  (void)cctrls;
  if (int rc = check_params(ld, msgidp != nullptr)) return rc;
  if (!dn) dn = "";
  return send_operation(
      ld, LDC_REQ_DELETE, dn, sctrls, msgidp,
      [&](int id) { return call_hook(ld->cache.lcf_delete, ld, id, static_cast<unsigned long>(LDC_REQ_DELETE), dn); },
      [&](BerBuf* ber, int32_t id) { return BER_Encode(ber, "{its", id, LDC_REQ_DELETE, dn) != -1; });
}

int LDC_Delete(LdcConnection* ld, const char* dn) {
  int id;
  return LDC_DeleteExt(ld, dn, nullptr, nullptr, &id) == 0 ? id : -1;
}

int LDC_DeleteExtSync(LdcConnection* ld, const char* dn, LdcControl** sctrls, LdcControl** cctrls) {
  int id;
  int rc = LDC_DeleteExt(ld, dn, sctrls, cctrls, &id);
  return rc != 0 ? rc : wait_code(ld, id);
}

int LDC_DeleteSync(LdcConnection* ld, const char* dn) { return LDC_DeleteExtSync(ld, dn, nullptr, nullptr); }

int LDC_CompareExt(LdcConnection* ld, const char* dn, const char* type, const BerValue* value, LdcControl** sctrls,
                   LdcControl** cctrls, int* msgidp) {
  (void)cctrls;
  if (int rc = check_params(ld, msgidp && type && value)) return rc;
  if (!dn) dn = "";
  return send_operation(
      ld, LDC_REQ_COMPARE, dn, sctrls, msgidp, [](int) { return 0; },
      [&](BerBuf* ber, int32_t id) {
        return BER_Encode(ber, "{it{s{so}}", id, LDC_REQ_COMPARE, dn, type, value->bv_val, value->bv_len) != -1;
      });
}

int LDC_CompareSync(LdcConnection* ld, const char* dn, const char* type, const char* value) {
  BerValue bv{value ? strlen(value) : 0, const_cast<char*>(value ? value : "")};
  int id;
  int rc = LDC_CompareExt(ld, dn, type, &bv, nullptr, nullptr, &id);
  return rc != 0 ? rc : wait_code(ld, id);
}

int LDC_RenameExt(LdcConnection* ld, const char* dn, const char* newrdn, const char* newsuperior, int deleteoldrdn,
                  LdcControl** sctrls, LdcControl** cctrls, int* msgidp) {
  (void)cctrls;
  if (int rc = check_params(ld, msgidp && newrdn)) return rc;
  if (!dn) dn = "";
  if (newsuperior) {
    LdcScopedLock lock(ld);
    if (ldc_version_of(ld) < 3) return fail(ld, LDC_NOT_SUPPORTED);
  }
  return send_operation(
      ld, LDC_REQ_MODRDN, dn, sctrls, msgidp, [](int) { return 0; },
      [&](BerBuf* ber, int32_t id) {
        int enc = BER_Encode(ber, "{it{ssb", id, LDC_REQ_MODRDN, dn, newrdn, deleteoldrdn);
        if (enc != -1 && newsuperior) enc = BER_Encode(ber, "ts", 0x80, newsuperior);
        if (enc != -1) enc = BER_Encode(ber, "}");
        return enc != -1;
      });
}

int LDC_RenameSync(LdcConnection* ld, const char* dn, const char* newrdn, const char* newsuperior, int deleteoldrdn) {
  int id;
  int rc = LDC_RenameExt(ld, dn, newrdn, newsuperior, deleteoldrdn, nullptr, nullptr, &id);
  return rc != 0 ? rc : wait_code(ld, id);
}

int LDC_SimpleBind(LdcConnection* ld, const char* dn, const char* passwd) {
  if (!ld) return -1;
  if (!dn) dn = "";
  if (!passwd) passwd = "";
  int id = -1;
  BerValue cred{strlen(passwd), const_cast<char*>(passwd)};
  int rc = send_operation(
      ld, LDC_REQ_BIND, dn, ld->sctrls, &id,
      [&](int msgid) {
        return call_hook(ld->cache.lcf_bind, ld, msgid, static_cast<unsigned long>(LDC_REQ_BIND), dn, &cred,
                         static_cast<int>(LDC_AUTH_SIMPLE));
      },
      [&](BerBuf* ber, int32_t msgid) {
        return BER_Encode(ber, "{it{ists}", msgid, LDC_REQ_BIND, ldc_version_of(ld), dn, LDC_AUTH_SIMPLE, passwd) != -1;
      });
  return rc == 0 ? id : -1;
}

static int simple_bind_keep(LdcConnection* ld, const char* dn, const char* passwd) {
  {
    LdcScopedLock lock(ld);
    LdcServerConn* c = ld->defconn;
    const char* want = dn ? dn : "";
    if (c && c->status == LDC_CONN_CONNECTED && c->bound && strcmp(c->bound_dn ? c->bound_dn : "", want) == 0) {
      LDC_SetLastError(ld, 0, nullptr, nullptr);
      return 0;
    }
    if (c && c->status == LDC_CONN_DEAD) {
      LDC_FreeServerConnection(ld, c, 1, 0);
      ld->defconn = nullptr;
    }
  }
  int id = LDC_SimpleBind(ld, dn, passwd);
  if (id == -1) return LDC_GetLastError(ld, nullptr, nullptr);
  return wait_code(ld, id);
}

int LDC_SimpleBindSync(LdcConnection* ld, const char* dn, const char* passwd) {
  if (!ld) return LDC_PARAM_ERROR;
  if (ld->options & LDC_BIT_RECONNECT) return simple_bind_keep(ld, dn, passwd);
  int id = LDC_SimpleBind(ld, dn, passwd);
  if (id == -1) return LDC_GetLastError(ld, nullptr, nullptr);
  return wait_code(ld, id);
}

int LDC_Bind(LdcConnection* ld, const char* dn, const char* cred, int method) {
  if (!ld) return -1;
  if (method != LDC_AUTH_SIMPLE) {
    fail(ld, LDC_AUTH_UNKNOWN);
    return -1;
  }
  return LDC_SimpleBind(ld, dn, cred);
}

int LDC_BindSync(LdcConnection* ld, const char* dn, const char* cred, int method) {
  if (!ld) return LDC_PARAM_ERROR;
  if (method != LDC_AUTH_SIMPLE) return fail(ld, LDC_AUTH_UNKNOWN);
  return LDC_SimpleBindSync(ld, dn, cred);
}

int LDC_SendUnbind(LdcConnection* ld, BerSockBuf* sb) {
  BerBuf* raw;
  if (LDC_NewRequestBer(ld, &raw) != 0) return LDC_NO_MEMORY;
  BerElementOwner ber(raw);
  int32_t id = ++ld->msgid;
  if (BER_Encode(ber.get(), "{itn", id, LDC_REQ_UNBIND) == -1) return fail(ld, LDC_ENCODING_ERROR);
  int rc = LDC_PutControls(ld, ld->sctrls, 1, ber.get());
  if (rc != 0) return rc;
  if (BER_Flush(sb, ber.get(), 0) != 0) return fail(ld, LDC_SERVER_DOWN);
  return 0;
}

}  // extern "C"
