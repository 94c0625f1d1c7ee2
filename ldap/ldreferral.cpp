// Referral chasing: version 3 referral lists and search references, version
// 2 "Referral:" texts, re-encoding a request for the referred server, and
// folding the referral requests' results into one final result under the
// first request's message id.
//
// Saved credentials go only where the original connection went: to the same
// host and port, over a transport at least as secure. Any other referral is
// followed with an anonymous bind.
#include <strings.h>

#include <cstring>
#include <string>

#include "ldap/ldapint.h"

namespace {

const char* conn_host(LdcConnection* ld, LdcServerConn* c) {
  if (c && c->server && c->server->host) return c->server->host;
  return ld->defhost ? ld->defhost : "127.0.0.1";
}

bool conn_secure(LdcServerConn* c) { return c && c->server && c->server->secure; }

// The first host of a blank-separated list, without its port.
std::string first_host(const char* hosts) {
  std::string h(hosts ? hosts : "");
  size_t s = h.find_first_not_of(' ');
  if (s == std::string::npos) return "127.0.0.1";
  size_t e = h.find(' ', s);
  h = h.substr(s, e == std::string::npos ? std::string::npos : e - s);
  size_t colon = h.rfind(':');
  if (colon != std::string::npos) h.resize(colon);
  return h;
}

int conn_port(LdcConnection* ld, LdcServerConn* c) {
  if (c && c->server && c->server->port) return c->server->port;
  return ld->defport ? ld->defport : (conn_secure(c) ? LDC_SSL_PORT : LDC_PORT);
}

bool may_send_credentials(LdcConnection* ld, LdcRequest* req, const LdcUrlDesc* url) {
  bool secure = (url->lud_options & LDC_URL_OPT_SECURE) != 0;
  if (conn_secure(req->conn) && !secure) return false;
  std::string orig = first_host(conn_host(ld, req->conn));
  std::string target = url->lud_host ? first_host(url->lud_host) : first_host(ld->defhost);
  int port = url->lud_port ? url->lud_port : (secure ? LDC_SSL_PORT : LDC_PORT);
  return strcasecmp(orig.c_str(), target.c_str()) == 0 && port == conn_port(ld, req->conn);
}

// Referrals followed for one request and all its children: a server may
// answer a search with any number of references, each a search sent to a
// host it names. Those past the bound stay unfollowed, as ones that cannot
// be followed do.
constexpr int kMaxChasedReferrals = 100;

int chase_referral(LdcConnection* ld, LdcRequest* req, LdcRequest* top, const char* url, int* unfollowed) {
  *unfollowed = 0;
  if (top->chased_count >= kMaxChasedReferrals) {
    *unfollowed = 1;
    return 0;
  }
  LdcUrlDesc* d = nullptr;
  if (LDC_ParseURLCore(url, &d, 0) != 0) {
    *unfollowed = 1;
    return 0;
  }
  bool secure = (d->lud_options & LDC_URL_OPT_SECURE) != 0;
  if (secure && !ld->io.ssl_enable_fn) {
    LDC_FreeURLDesc(d);
    *unfollowed = 1;
    return 0;
  }
  bool creds = may_send_credentials(ld, req, d);
  int32_t id = ++ld->msgid;
  BerBuf* ber = nullptr;
  int rc = LDC_ReencodeRequest(ld, top->ber, id, d, &ber);
  if (rc == LDC_SUCCESS && !creds) {
    // Re-encoded binds carry the password; strip it for a foreign host.
    BerCopy c(ber);
    c.b.end = c.b.pos;  // read back what was written
    c.b.pos = 0;
    int32_t oid, tag;
    if (BER_Decode(&c.b, "{it", &oid, &tag) != LBER_ERROR && tag == LDC_REQ_BIND) {
      BER_FreeElement(ber, 1);
      ber = nullptr;
      if (LDC_NewRequestBer(ld, &ber) != 0) rc = LDC_NO_MEMORY;
      else if (BER_Encode(ber, "{it{ists}}", id, LDC_REQ_BIND, req->conn ? req->conn->version : ld->version, "",
                          LDC_AUTH_SIMPLE, "") == -1)
        rc = LDC_ENCODING_ERROR;
    }
  }
  if (rc != 0) {
    if (ber) BER_FreeElement(ber, 1);
    LDC_FreeURLDesc(d);
    return rc;
  }

  LdcServerRec* srv = static_cast<LdcServerRec*>(LDC_Calloc(1, sizeof(LdcServerRec)));
  const char* host = d->lud_host ? d->lud_host : ld->defhost;
  if (!srv || (host && !(srv->host = LDC_StrDup(host)))) {
    LDC_Free(srv);
    BER_FreeElement(ber, 1);
    LDC_FreeURLDesc(d);
    return LDC_NO_MEMORY;
  }
  srv->port = d->lud_port ? d->lud_port : (secure ? LDC_SSL_PORT : LDC_PORT);
  srv->secure = secure;
  LDC_FreeURLDesc(d);
  ++top->chased_count;
  if (LDC_SendServerRequest(ld, ber, id, req, srv, nullptr, nullptr, creds ? 1 : 2) < 0)
    return LDC_GetLastError(ld, nullptr, nullptr);
  return 0;
}

int chase_v3(LdcConnection* ld, LdcRequest* req, char** urls, int* found, int* chased) {
  if (!urls || !urls[0]) return 0;
  *found = 1;
  if (req->hopcount >= ld->refhoplimit) return LDC_REFERRAL_LIMIT_EXCEEDED;
  LdcRequest* top = req;
  while (top->parent) top = top->parent;
  int rc = 0;
  for (int i = 0; urls[i]; ++i) {
    int unfollowed = 0;
    rc = chase_referral(ld, req, top, urls[i], &unfollowed);
    if (rc == 0 && !unfollowed) {
      *chased = 1;
      break;
    }
  }
  return rc;
}

int chase_v2(LdcConnection* ld, LdcRequest* req, char** text, int* found, int* chased) {
  char* t = *text;
  if (!t || strlen(t) < 10) return 0;
  char* ref = strcasestr(t, "Referral:\n");
  if (!ref) return 0;
  *ref = 0;
  if (req->hopcount >= ld->refhoplimit) return LDC_REFERRAL_LIMIT_EXCEEDED;
  LdcRequest* top = req;
  while (top->parent) top = top->parent;
  std::string lines(ref + strlen("Referral:\n"));
  char* rest = nullptr;
  int rc = 0;
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t e = lines.find('\n', pos);
    std::string url = lines.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    pos = e == std::string::npos ? lines.size() : e + 1;
    if (!url.empty() && url.back() == '\r') url.pop_back();
    if (url.empty()) continue;
    ++*found;
    int unfollowed = 0;
    rc = chase_referral(ld, req, top, url.c_str(), &unfollowed);
    if (rc != 0 || unfollowed) {
      if (LDC_AppendReferralText(ld, &rest, url.c_str()) != 0) rc = LDC_NO_MEMORY;
    } else {
      ++*chased;
    }
    if (rc != 0) break;
  }
  LDC_Free(*text);
  *text = rest;
  return rc;
}

}  // namespace

int LDC_AppendReferralText(LdcConnection* ld, char** text, const char* url) {
  std::string s = *text ? std::string(*text) + "\n" + url : std::string("Referral:\n") + url;
  char* n = LDC_StrDup(s.c_str());
  if (!n) {
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return LDC_NO_MEMORY;
  }
  LDC_Free(*text);
  *text = n;
  return 0;
}

int LDC_CheckReferrals(LdcConnection* ld, LdcRequest* req, BerBuf* ber, int version, int* found, int* chased) {
  *found = *chased = 0;
  BerCopy c(ber);
  size_t len;
  int32_t tag = BER_PeekTag(&c.b, &len);
  int code = 0;
  char* matched = nullptr;
  char* text = nullptr;
  char** urls = nullptr;
  int rc;
  if (tag == LDC_RES_SEARCH_REFERENCE) {
    rc = LDC_ParseReferenceBer(ld, ber, &urls, nullptr);
    code = LDC_REFERRAL;
  } else {
    rc = LDC_ParseResultBer(ld, tag, ber, &code, &matched, &text, &urls, nullptr);
  }
  if (rc != 0) {
    LDC_FreeValues(urls);
    LDC_Free(matched);
    LDC_Free(text);
    req->res_errno = rc;
    return rc;
  }
  bool chase = version >= 2 && (req->parent || (ld->options & LDC_BIT_REFERRALS));
  int err = 0;
  if (chase) {
    if (code == LDC_REFERRAL) {
      if (urls) err = chase_v3(ld, req, urls, found, chased);
    } else if (code != 0 && version == 2) {
      err = chase_v2(ld, req, &text, found, chased);
    }
  }
  LDC_FreeValues(urls);
  int newcode;
  if (!chase) newcode = code;
  else if (err) newcode = err;
  else if (*chased < *found) newcode = version == 2 ? LDC_PARTIAL_RESULTS : LDC_REFERRAL;
  else if (*found == 0) newcode = code;
  else newcode = (code == LDC_PARTIAL_RESULTS || code == LDC_REFERRAL) ? 0 : code;
  if (tag == LDC_RES_SEARCH_REFERENCE && *found == 0 && !chase) {
    // An unchased reference reaches the caller; it is no result of its own.
    return 0;
  }
  // A result folded in from a referral is not undone by a later success.
  if (req->folded_flag && req->res_errno != 0 && newcode == 0) {
    LDC_Free(matched);
    LDC_Free(text);
    return err;
  }
  LDC_Free(req->res_error);
  req->res_error = text;
  LDC_Free(req->res_matched);
  req->res_matched = matched;
  req->res_errno = newcode;
  return err;
}

void LDC_MergeChildResult(LdcConnection* ld, LdcRequest* parent, LdcRequest* child) {
  if (child->res_errno == LDC_PARTIAL_RESULTS) {
    parent->res_errno = LDC_PARTIAL_RESULTS;
    if (child->res_error) LDC_AppendReferralText(ld, &parent->res_error, child->res_error);
    return;
  }
  if (child->res_errno == 0 || parent->res_errno != 0) return;
  parent->res_errno = child->res_errno;
  LDC_Free(parent->res_error);
  parent->res_error = child->res_error;
  child->res_error = nullptr;
  if ((child->res_errno & 0xF0) == 0x20) {
    LDC_Free(parent->res_matched);
    parent->res_matched = child->res_matched;
    child->res_matched = nullptr;
  }
}

int LDC_BuildMergedResult(LdcConnection* ld, BerBuf** out, LdcRequest* req) {
  BerBuf* ber;
  *out = nullptr;
  if (LDC_NewRequestBer(ld, &ber) != 0) return LDC_NO_MEMORY;
  if (BER_Encode(ber, "{it{ess}}", req->msgid, req->restype, req->res_errno, req->res_matched ? req->res_matched : "",
                 req->res_error ? req->res_error : "") == -1) {
    BER_FreeElement(ber, 1);
    LDC_SetLastError(ld, LDC_ENCODING_ERROR, nullptr, nullptr);
    return LDC_ENCODING_ERROR;
  }
  BER_Reset(ber, 1);
  int32_t id;
  size_t len;
  if (BER_Decode(ber, "{i", &id) == LBER_ERROR || BER_PeekTag(ber, &len) == LBER_ERROR) {
    BER_FreeElement(ber, 1);
    LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
    return LDC_DECODING_ERROR;
  }
  *out = ber;
  return 0;
}

int LDC_ReencodeRequest(LdcConnection* ld, BerBuf* saved, int32_t msgid, LdcUrlDesc* url, BerBuf** out) {
  *out = nullptr;
  BerCopy c(saved);
  c.b.pos = 0;
  int32_t oldid, tag;
  size_t msg_len;
  if (BER_SkipTag(&c.b, &msg_len) == LBER_ERROR || BER_Decode(&c.b, "it", &oldid, &tag) == LBER_ERROR)
    return LDC_DECODING_ERROR;
  size_t oplen;
  if (BER_PeekTag(&c.b, &oplen) == LBER_ERROR) return LDC_DECODING_ERROR;
  char* dn = nullptr;
  int version = 0;
  size_t op_end;
  int32_t r;
  if (tag == LDC_REQ_DELETE) {
    r = BER_Decode(&c.b, "a", &dn);
    op_end = c.b.pos;
  } else {
    size_t l;
    if (BER_SkipTag(&c.b, &l) == LBER_ERROR) return LDC_DECODING_ERROR;
    op_end = c.b.pos + l;
    r = tag == LDC_REQ_BIND ? BER_Decode(&c.b, "ia", &version, &dn) : BER_Decode(&c.b, "a", &dn);
  }
  if (r == LBER_ERROR) {
    LDC_Free(dn);
    return LDC_DECODING_ERROR;
  }
  if (tag == LDC_REQ_SEARCH) {
    // Servers repeat the search's own scope in the URLs they refer to (a
    // subtree search gets "??sub"); only a different scope or a filter would
    // change the search, and that is refused.
    BerCopy sc(&c.b);
    int scope = -1;
    if (BER_Decode(&sc.b, "e", &scope) == LBER_ERROR) {
      LDC_Free(dn);
      return LDC_DECODING_ERROR;
    }
    if ((url->lud_scope != -1 && url->lud_scope != scope) || url->lud_filter) {
      LDC_Free(dn);
      return LDC_LOCAL_ERROR;
    }
  }
  const char* newdn = url->lud_dn ? url->lud_dn : dn;
  BerBuf* ber;
  if (LDC_NewRequestBer(ld, &ber) != 0) {
    LDC_Free(dn);
    return LDC_NO_MEMORY;
  }
  int enc;
  if (tag == LDC_REQ_BIND) enc = BER_Encode(ber, "{it{is", msgid, tag, version, newdn);
  else if (tag == LDC_REQ_DELETE) enc = BER_Encode(ber, "{its}", msgid, tag, newdn);
  else enc = BER_Encode(ber, "{it{s", msgid, tag, newdn);
  LDC_Free(dn);
  if (enc != -1 && tag != LDC_REQ_DELETE) {
    // The rest of the operation unchanged, then whatever followed it
    // (the controls) after the operation is closed.
    enc = BER_WriteElementBytes(ber, c.b.start + c.b.pos, op_end - c.b.pos, 0);
    if (enc != -1) enc = BER_Encode(ber, "}");
    if (enc != -1 && c.b.end > op_end) enc = BER_WriteElementBytes(ber, c.b.start + op_end, c.b.end - op_end, 0);
    if (enc != -1) enc = BER_Encode(ber, "}");
  }
  if (enc == -1) {
    BER_FreeElement(ber, 1);
    return LDC_ENCODING_ERROR;
  }
  *out = ber;
  return 0;
}
