// LDAP URLs: ldap://host:port/dn?attributes?scope?filter, the "ldaps"
// scheme for secure connections, the "<" and "URL:" wrappers, and the search
// a URL describes.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "ldap/ldapint.h"

namespace {

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Skips the wrappers and the scheme; null when the text is no LDAP URL.
const char* skip_url_prefix(const char* url, bool* enclosed, bool* secure) {
  *enclosed = false;
  *secure = false;
  if (!url) return nullptr;
  if (*url == '<') {
    *enclosed = true;
    ++url;
  }
  if (strlen(url) >= 4 && strncasecmp(url, "URL:", 4) == 0) url += 4;
  if (strlen(url) >= 7 && strncasecmp(url, "ldap://", 7) == 0) return url + 7;
  if (strlen(url) >= 8 && strncasecmp(url, "ldaps://", 8) == 0) {
    *secure = true;
    return url + 8;
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Escapes whose characters are not hexadecimal digits, and a "%" too close
// to the end, are copied as they are; nothing past the end is read.
void LDC_URLUnescape(char* s) {
  if (!s) return;
  char* d = s;
  while (*s) {
    if (*s == '%' && s[1] && s[2] && hexval(s[1]) >= 0 && hexval(s[2]) >= 0) {
      *d++ = static_cast<char>((hexval(s[1]) << 4) | hexval(s[2]));
      s += 3;
    } else {
      *d++ = *s++;
    }
  }
  *d = 0;
}

int LDC_IsLDAPURL(const char* url) {
  bool enclosed, secure;
  return skip_url_prefix(url, &enclosed, &secure) != nullptr;
}

void LDC_FreeURLDesc(LdcUrlDesc* desc) {
  if (!desc) return;
  LDC_Free(desc->lud_string);
  LDC_Free(desc->lud_attrs);
  LDC_Free(desc);
}

int LDC_ParseURLCore(const char* url, LdcUrlDesc** out, int dn_required) {
  if (!url || !out) return LDC_URL_ERR_PARAM;
  *out = nullptr;
  bool enclosed, secure;
  const char* rest = skip_url_prefix(url, &enclosed, &secure);
  if (!rest) return LDC_URL_ERR_NOTLDAP;
  LdcUrlDesc* d = static_cast<LdcUrlDesc*>(LDC_Calloc(1, sizeof(LdcUrlDesc)));
  if (!d) return LDC_URL_ERR_MEM;
  if (!(d->lud_string = LDC_StrDup(rest))) {
    LDC_Free(d);
    return LDC_URL_ERR_MEM;
  }
  char* s = d->lud_string;
  size_t n = strlen(s);
  if (enclosed && n > 0 && s[n - 1] == '>') s[n - 1] = 0;
  d->lud_scope = -1;
  d->lud_filter = nullptr;
  d->lud_options = secure ? LDC_URL_OPT_SECURE : 0;
  char* slash = strchr(s, '/');
  if (slash) *slash = 0;
  else if (dn_required) {
    LDC_FreeURLDesc(d);
    return LDC_URL_ERR_NODN;
  }
  char* colon = strchr(s, ':');
  if (colon) {
    *colon = 0;
    d->lud_port = atoi(colon + 1);
  }
  if (*s) {
    LDC_URLUnescape(s);
    d->lud_host = s;
  }
  if (slash) {
    char* dn = slash + 1;
    d->lud_dn = dn;
    char* attrs = nullptr;
    char* q = strchr(dn, '?');
    if (q) {
      *q = 0;
      attrs = q + 1;
      char* scope = nullptr;
      q = strchr(attrs, '?');
      if (q) {
        *q = 0;
        scope = q + 1;
        q = strchr(scope, '?');
        if (q) {
          *q = 0;
          if (q[1]) {
            d->lud_filter = q + 1;
            LDC_URLUnescape(d->lud_filter);
          }
        }
        if (*scope) {
          if (strcasecmp(scope, "base") == 0) d->lud_scope = LDC_SCOPE_BASE;
          else if (strcasecmp(scope, "one") == 0) d->lud_scope = LDC_SCOPE_ONELEVEL;
          else if (strcasecmp(scope, "sub") == 0) d->lud_scope = LDC_SCOPE_SUBTREE;
          else {
            LDC_FreeURLDesc(d);
            return LDC_URL_ERR_BADSCOPE;
          }
        }
      }
    }
    LDC_URLUnescape(dn);
    if (attrs && *attrs) {
      LDC_URLUnescape(attrs);
      size_t count = 1;
      for (char* p = attrs; *p; ++p)
        if (*p == ',') ++count;
      d->lud_attrs = static_cast<char**>(LDC_Calloc(count + 1, sizeof(char*)));
      if (!d->lud_attrs) {
        LDC_FreeURLDesc(d);
        return LDC_URL_ERR_MEM;
      }
      size_t i = 0;
      char* p = attrs;
      for (;;) {
        char* comma = strchr(p, ',');
        if (comma) *comma = 0;
        LDC_URLUnescape(p);
        d->lud_attrs[i++] = p;
        if (!comma) break;
        p = comma + 1;
      }
      d->lud_attrs[i] = nullptr;
    }
  }
  *out = d;
  return 0;
}

int LDC_ParseURL(const char* url, LdcUrlDesc** out) {
  int rc = LDC_ParseURLCore(url, out, 1);
  if (rc != 0) return rc;
  LdcUrlDesc* d = *out;
  if (d->lud_scope == -1) d->lud_scope = LDC_SCOPE_BASE;
  if (!d->lud_filter) d->lud_filter = const_cast<char*>("(objectclass=*)");
  if (d->lud_dn && !*d->lud_dn) d->lud_dn = nullptr;
  return 0;
}

int LDC_URLSearch(LdcConnection* ld, const char* url, int attrsonly) {
  if (!ld) return -1;
  LdcUrlDesc* d;
  if (LDC_ParseURL(url, &d) != 0) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return -1;
  }
  ldc_lock(ld);
  int32_t id = ++ld->msgid;
  BerBuf* ber;
  int rc = ldc_build_search_req(ld, id, d->lud_dn, d->lud_scope, d->lud_filter, d->lud_attrs, attrsonly, ld->sctrls,
                                ld->timelimit, ld->sizelimit, &ber);
  if (rc != 0) {
    LDC_FreeURLDesc(d);
    ldc_unlock(ld);
    return -1;
  }
  LdcServerRec* srv = static_cast<LdcServerRec*>(LDC_Calloc(1, sizeof(LdcServerRec)));
  bool secure = (d->lud_options & LDC_URL_OPT_SECURE) != 0;
  if (!srv || (d->lud_host && !(srv->host = LDC_StrDup(d->lud_host)))) {
    LDC_Free(srv);
    BER_FreeElement(ber, 1);
    LDC_FreeURLDesc(d);
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    ldc_unlock(ld);
    return -1;
  }
  if (!srv->host && ld->defhost && !(srv->host = LDC_StrDup(ld->defhost))) {
    LDC_Free(srv);
    BER_FreeElement(ber, 1);
    LDC_FreeURLDesc(d);
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    ldc_unlock(ld);
    return -1;
  }
  srv->port = d->lud_port ? d->lud_port : (secure ? LDC_SSL_PORT : LDC_PORT);
  srv->secure = secure;
  int sent = LDC_SendServerRequest(ld, ber, id, nullptr, srv, nullptr, nullptr, 1);
  LDC_FreeURLDesc(d);
  ldc_unlock(ld);
  return sent;
}

int LDC_URLSearchSyncTimeout(LdcConnection* ld, const char* url, int attrsonly, const LdcTimeout* timeout,
                             LdcMessage** res) {
  if (res) *res = nullptr;
  int id = LDC_URLSearch(ld, url, attrsonly);
  if (id == -1) return ld ? LDC_GetLastError(ld, nullptr, nullptr) : LDC_PARAM_ERROR;
  if (!res) return LDC_PARAM_ERROR;
  if (LDC_GetResult(ld, id, 1, timeout, res) == -1) return LDC_GetLastError(ld, nullptr, nullptr);
  if (LDC_GetLastError(ld, nullptr, nullptr) == LDC_TIMEOUT) {
    LDC_Abandon(ld, id);
    LDC_SetLastError(ld, LDC_TIMEOUT, nullptr, nullptr);
    return LDC_TIMEOUT;
  }
  return LDC_ResultCode(ld, *res, 0);
}

int LDC_URLSearchSync(LdcConnection* ld, const char* url, int attrsonly, LdcMessage** res) {
  return LDC_URLSearchSyncTimeout(ld, url, attrsonly, nullptr, res);
}

}  // extern "C"
