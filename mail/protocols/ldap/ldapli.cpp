// The roaming handler of directory loads. The load has no descriptor the
// main loop could watch: while any directory load lives the window's busy
// count is raised, so the network library polls the handler, which asks the
// LDAP library for results without waiting. The request's time limit is
// kept here rather than by a blocking wait, so the windows stay live.
#include "mail/protocols/ldap/ldapli.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "mail/protocols/ldap/ldapconn.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

namespace {

class net_LdapLIConnectionData : public net_LdapConnectionData {
 public:
  net_LdapLIConnectionData(ConnectionEntry* entry, NET_LdapLIRequester* requester)
      : net_LdapConnectionData(entry), requester_(requester) {}
  ~net_LdapLIConnectionData() override {
    if (chain_) LDC_FreeMessage(chain_);
    if (borrowed_) connection_ = nullptr;
  }
  int Load() override;
  int ProcessResult() override;
  void Interrupt() override {
    if (connection_ && msgid_ >= 0) LDC_Abandon(connection_, msgid_);
    msgid_ = -1;
  }
  void CloseConnection() override {
    if (borrowed_) connection_ = nullptr;
    net_LdapConnectionData::CloseConnection();
  }
  int Kind() override { return 4; }

 private:
  int fail() {
    requester_->storeError(connection_ ? LDC_GetLastError(connection_, nullptr, nullptr) : LDC_PARAM_ERROR);
    return -1;
  }
  int startReadTime(const LdcUrlDesc* url);

  NET_LdapLIRequester* requester_;
  bool borrowed_ = false;
  LdcMessage* chain_ = nullptr;  // a search's responses so far (owned)
  LdcMessage* tail_ = nullptr;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

char kTimeStampAttribute[] = "modifyTimeStamp";

int net_LdapLIConnectionData::Load() {
  const LdcUrlDesc* url = requester_->urlDesc();
  if (!url) return -209;
  if (NET_WorkingOffline() && !(url->lud_host && strcasecmp(url->lud_host, "localhost") == 0)) return -438;
  if (requester_->cancelled()) return -2;
  int32_t op = requester_->operationKind();
  connection_ = requester_->connection();
  borrowed_ = connection_ != nullptr;
  if (!connection_ && op != LDAP_LI_BIND) {
    connection_ = LDC_NewConnection(url->lud_host, url->lud_port);
    if (connection_) {
      int version = 3;
      LDC_SetOption(connection_, LDC_OPT_PROTOCOL_VERSION, &version);
    }
  }
  if (!connection_) return fail();
  const char* dn = url->lud_dn ? url->lud_dn : "";
  const char* filter = url->lud_filter && *url->lud_filter ? url->lud_filter : "(objectclass=*)";
  // An address without a scope searches the entry itself.
  int scope = url->lud_scope < 0 ? LDC_SCOPE_BASE : url->lud_scope;
  switch (op) {
    case LDAP_LI_SEARCH:
      msgid_ = LDC_Search(connection_, dn, scope, filter, url->lud_attrs, requester_->attributesOnly());
      break;
    case LDAP_LI_ADD:
    case LDAP_LI_ADD_READ_TIME: msgid_ = LDC_Add(connection_, dn, requester_->modifications()); break;
    case LDAP_LI_MODIFY:
    case LDAP_LI_MODIFY_READ_TIME: msgid_ = LDC_Modify(connection_, dn, requester_->modifications()); break;
    case LDAP_LI_DELETE: msgid_ = LDC_Delete(connection_, dn); break;
    case LDAP_LI_READ_TIME: {
      char* attrs[] = {kTimeStampAttribute, nullptr};
      msgid_ = LDC_Search(connection_, dn, scope, filter, attrs, 0);
      break;
    }
    case LDAP_LI_BIND: msgid_ = LDC_SimpleBind(connection_, dn, requester_->bindPassword()); break;
    default: return -209;
  }
  return msgid_ < 0 ? fail() : 0;
}

int net_LdapLIConnectionData::startReadTime(const LdcUrlDesc* url) {
  requester_->readTime();
  char* attrs[] = {kTimeStampAttribute, nullptr};
  msgid_ = LDC_Search(connection_, url->lud_dn ? url->lud_dn : "", LDC_SCOPE_BASE, "(objectclass=*)", attrs, 0);
  started_ = std::chrono::steady_clock::now();
  return msgid_ < 0 ? fail() : 1;
}

int net_LdapLIConnectionData::ProcessResult() {
  LdcTimeout now = {0, 0};
  for (;;) {
    LdcMessage* message = nullptr;
    // One response at a time: a search's entries are chained here until
    // its final result arrives.
    int type = LDC_GetResult(connection_, msgid_, 0, &now, &message);
    // Another request's response was read and queued for it.
    if (type == -2) break;
    if (type < 0) return fail();
    if (type == 0) break;
    if (!chain_) chain_ = message;
    else tail_->lm_chain = message;
    tail_ = message;
    if (type == 100 || type == 115) continue;
    LdcMessage* chain = chain_;
    chain_ = tail_ = nullptr;
    int code = LDC_ResultCode(connection_, message, 0);
    requester_->storeResult(chain, code);
    if (type != 97 && type != 101 && type != 103 && type != 105 && type != 107) return -1;
    int32_t op = requester_->operationKind();
    if (code == 0 && (op == LDAP_LI_ADD_READ_TIME || op == LDAP_LI_MODIFY_READ_TIME))
      return startReadTime(requester_->urlDesc());
    return -4;
  }
  LdcTimeout limit = requester_->timeLimit();
  auto allowed = std::chrono::seconds(limit.tv_sec) + std::chrono::microseconds(limit.tv_usec);
  if (allowed.count() > 0 && std::chrono::steady_clock::now() - started_ > allowed) {
    Interrupt();
    requester_->storeResult(nullptr, LDC_TIMEOUT);
    return -4;
  }
  return 0;
}

}  // namespace

net_LdapConnectionData* NET_NewLdapLIHandler(ConnectionEntry* e) {
  URLRecord* r = e->record;
  int kind = NET_SchemeKind(r->address);
  if ((kind != URL_LDAP && kind != URL_LDAPS) || r->method < 101 || r->method > 110 || !r->ownerData) return nullptr;
  return new (std::nothrow) net_LdapLIConnectionData(e, static_cast<NET_LdapLIRequester*>(r->ownerData));
}
