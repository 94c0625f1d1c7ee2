// The directory adapter: the terms become one LDAP filter (values escaped
// so that no value can add a filter of its own), then a small machine over
// the asynchronous LDAP library, one state per step, never waiting:
// connect, bind (anonymous or with the server's name and password), search
// through the directory scope, results, close. The address book's own
// search keeps its browse, login and photo work and takes its term
// filters from here.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ldap/ldap.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msgdirscope.h"
#include "mail/store/msgsearchframe.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

namespace {

// Directory attribute ids with their default LDAP names.
const char* const kDefaultNames[] = {"cn", "givenname", "sn", "mail", "telephonenumber", "o", "ou", "l", "street"};

int32_t DirIdOf(int32_t attribute) {
  switch (attribute) {
    case attribCommonName: return 0;
    case attribGivenName: return 1;
    case attribSurname: return 2;
    case attrib822Address: return 3;
    case attribPhoneNumber: return 4;
    case attribOrganization: return 5;
    case attribOrgUnit: return 6;
    case attribLocality: return 7;
    case attribStreetAddress: return 8;
    default: return attribute >= attribCustom1 && attribute <= attribCustom5 ? attribute - 6 : -1;
  }
}

int32_t SearchAttributeOf(int32_t dirId) {
  static const int32_t kMap[] = {attribCommonName, attribGivenName,   attribSurname,
                                 attrib822Address, attribPhoneNumber, attribOrganization,
                                 attribOrgUnit,    attribLocality,    attribStreetAddress};
  if (dirId >= 0 && dirId < 9) return kMap[dirId];
  if (dirId >= 22 && dirId <= 26) return dirId + 6;
  return attribCommonName;
}

std::string NameOfId(const MSG_DirectoryServer& server, int32_t id) {
  if (id >= 0 && static_cast<size_t>(id) < server.names.size() && !server.names[static_cast<size_t>(id)].empty())
    return server.names[static_cast<size_t>(id)];
  if (id >= 0 && id < 9) return kDefaultNames[id];
  if (id >= 22 && id <= 26) return "custom" + std::to_string(id - 21);
  return {};
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

std::string msg_LdapEscape(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    switch (c) {
      case '(': out += "\\28"; break;
      case ')': out += "\\29"; break;
      case '*': out += "\\2a"; break;
      case '\\': out += "\\5c"; break;
      case 0: out += "\\00"; break;
      default: out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<std::string> msg_LdapNamesOf(const MSG_DirectoryServer& server, int32_t attribute) {
  std::vector<std::string> names;
  const std::string list = NameOfId(server, DirIdOf(attribute));
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

int32_t msg_LdapTermFilter(const MSG_SearchTerm* term, const std::string& a, std::string* filter) {
  if (!term || !filter) return SearchError_NullPointer;
  const std::string value = term->value.u.string ? term->value.u.string : "";
  const bool negate = term->op == opDoesntContain || term->op == opIsnt;
  std::string pattern;
  int32_t result = SearchError_Success;
  if (value == "*") {
    pattern = "*";
  } else {
    std::string escaped = msg_LdapEscape(value);
    switch (term->op) {
      case opContains: {
        std::string spaced;
        for (size_t i = 0; i < escaped.size(); ++i) {
          if (escaped[i] == ' ') {
            while (i + 1 < escaped.size() && escaped[i + 1] == ' ') ++i;
            spaced += "* *";
          } else {
            spaced += escaped[i];
          }
        }
        pattern = "*" + spaced + "*";
        break;
      }
      case opDoesntContain: pattern = "*" + escaped + "*"; break;
      case opBeginsWith: pattern = escaped + "*"; break;
      case opEndsWith: pattern = "*" + escaped; break;
      case opIs:
      case opIsnt:
      case opSoundsLike: pattern = escaped; break;
      default: pattern = escaped; result = SearchError_NotSupported;
    }
  }
  *filter = std::string("(") + (negate ? "!(" : "") + a + (term->op == opSoundsLike ? "~" : "") + "=" + pattern + ")" +
            (negate ? ")" : "");
  return result;
}

namespace {

int32_t ServerFilter(const MSG_SearchTerm* term, const MSG_DirectoryServer& server, const std::string& a, int32_t mode,
                     std::string* filter) {
  const std::string value = term->value.u.string ? term->value.u.string : "";
  const std::string& tmpl = server.filterTemplate;
  const bool split = mode != 4 && (tmpl.empty() || server.filterRepeats);
  std::vector<std::string> words;
  if (!value.empty() && split) {
    std::string w;
    for (char c : value + ",") {
      if (c == ',' || c == ';') {
        const size_t b = w.find_first_not_of(' '), e = w.find_last_not_of(' ');
        if (b != std::string::npos) words.push_back(w.substr(b, e - b + 1));
        w.clear();
      } else {
        w += c;
      }
    }
  } else {
    words.push_back(value);
  }
  std::vector<std::string> parts;
  for (const std::string& word : words) {
    const std::string esc = msg_LdapEscape(word);
    if (!tmpl.empty()) {
      parts.push_back(ReplaceAll(tmpl, "%s", esc));
    } else if (mode != 3 && !word.empty()) {
      if (word == "*") {
        parts.push_back("(" + a + "=*)");
      } else {
        std::string spaced;
        for (char c : esc) spaced += c == ' ' ? std::string(mode == 2 ? "* *" : "* ") : std::string(1, c);
        parts.push_back("(" + a + "=*" + spaced + "*)");
      }
    } else {
      parts.push_back("(" + a + "=*)");
    }
  }
  if (parts.size() == 1) *filter = parts[0];
  else {
    *filter = "(|";
    for (const std::string& p : parts) *filter += p;
    *filter += ")";
  }
  return SearchError_Success;
}

}  // namespace

int32_t msg_LdapFilterOfTerms(const MSG_SearchTermArray* terms, const MSG_DirectoryServer& server,
                              std::string* filter) {
  if (!terms || !filter) return SearchError_NullPointer;
  filter->clear();
  std::vector<std::string> filters;
  for (int i = 0; i < terms->Count(); ++i) {
    const MSG_SearchTerm* t = terms->TermAt(i);
    const std::vector<std::string> names = msg_LdapNamesOf(server, t->attribute);
    if (names.empty()) return SearchError_OutOfMemory;
    std::vector<std::string> per;
    for (const std::string& a : names) {
      std::string f;
      const int32_t r = t->op == opServerFilter ? ServerFilter(t, server, a, 2, &f) : msg_LdapTermFilter(t, a, &f);
      if (r != SearchError_Success) return SearchError_OutOfMemory;
      per.push_back(f);
    }
    if (per.size() == 1) filters.push_back(per[0]);
    else {
      std::string joined = "(|";
      for (const std::string& f : per) joined += f;
      filters.push_back(joined + ")");
    }
  }
  if (filters.empty()) return SearchError_OutOfMemory;
  if (filters.size() == 1) {
    *filter = filters[0];
  } else {
    *filter = terms->TermAt(terms->Count() - 1)->isAnd == 1 ? "(&" : "(|";
    for (const std::string& f : filters) *filter += f;
    *filter += ")";
  }
  return SearchError_Success;
}

// --- the adapter ------------------------------------------------------------

msg_SearchLdap::~msg_SearchLdap() { Close(); }

void msg_SearchLdap::Close() {
  delete search_;
  search_ = nullptr;
  if (connection_) LDC_Unbind(connection_);
  connection_ = nullptr;
}

int32_t msg_SearchLdap::Encode(std::string* filter) {
  if (!filter) return SearchError_NullPointer;
  const int32_t r = msg_LdapFilterOfTerms(terms_, scope_->server, filter);
  if (r != SearchError_Success) filter->clear();
  return r;
}

int32_t msg_SearchLdap::ValidateTerms() {
  filter_.clear();
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  return Encode(&filter_);
}

int32_t msg_SearchLdap::Fail(const char* what, int code) {
  MSG_SearchFrame* frame = Frame();
  char text[800];
  snprintf(text, sizeof text, "Failed to %s '%s' due to LDAP error '%s' (0x%02X)", what, scope_->Name().c_str(),
           LDC_ErrorText(code), code);
  if (frame) frame->SetShowingError(true);
  FE_ShowAlert(frame ? frame->Context() : nullptr, text);
  if (frame) frame->SetShowingError(false);
  Close();
  state_ = 16;
  if (frame) frame->StopProgressTimer();
  return SearchError_ScopeDone;
}

int32_t msg_SearchLdap::Search() {
  MSG_SearchFrame* frame = Frame();
  const MSG_DirectoryServer& server = scope_->server;
  switch (state_) {
    case 0: {
      if (MSG_SearchFrame::Offline() && strcasecmp(server.host.c_str(), "localhost") != 0) {
        FE_ShowAlert(frame ? frame->Context() : nullptr,
                     "Corvanis was unable to connect to the network because\nyou are offline.  To reconnect, choose "
                     "Offline\nfrom the File Menu and then select Work Online.");
        state_ = 16;
        return SearchError_ScopeDone;
      }
      if (frame && frame->Context() && frame->Context()->ops && frame->Context()->ops->showProgressText) {
        const std::string text = "Connect: Contacting host: " + scope_->Name().substr(0, 256) + "...";
        frame->Context()->ops->showProgressText(frame->Context(), text.c_str());
      }
      if (frame) frame->StartProgressTimer();
      const int port = server.port > 0 ? server.port : server.secure ? 636 : 389;
      connection_ = LDC_NewConnection(server.host.c_str(), port);
      if (!connection_) return Fail("open a connection to", LDC_SERVER_DOWN);
      LDC_SetOption(connection_, LDC_OPT_REFERRALS, reinterpret_cast<const void*>(1));
      int limit = server.maxHits > 0 ? server.maxHits : 100;
      LDC_SetOption(connection_, LDC_OPT_SIZELIMIT, &limit);
      int three = 3;
      LDC_SetOption(connection_, LDC_OPT_PROTOCOL_VERSION, &three);
      const bool auth = !server.bindDn.empty() && !server.password.empty();
      messageId_ =
          LDC_SimpleBind(connection_, auth ? server.bindDn.c_str() : nullptr, auth ? server.password.c_str() : nullptr);
      if (messageId_ < 0) return Fail("bind to", LDC_GetLastError(connection_, nullptr, nullptr));
      state_ = 7;
      return SearchError_Success;
    }
    case 7: {
      LdcTimeout now{0, 0};
      LdcMessage* message = nullptr;
      const int type = LDC_GetResult(connection_, messageId_, 1, &now, &message);
      if (type == 0) return SearchError_Success;
      const int code = type < 0 || !message ? LDC_GetLastError(connection_, nullptr, nullptr)
                                            : LDC_ResultCode(connection_, message, 0);
      LDC_FreeMessage(message);
      if (type != LDC_RES_BIND || code != 0) return Fail("bind to", code ? code : LDC_SERVER_DOWN);
      state_ = 8;
      return SearchError_Success;
    }
    case 8: {
      if (frame) frame->ShowStatus(scope_);
      attributeIds_ = {0, 3, 5, 6};
      for (int32_t id : {2, 1, 3})
        if (std::find(attributeIds_.begin(), attributeIds_.end(), id) == attributeIds_.end())
          attributeIds_.push_back(id);
      std::vector<std::string> names;
      for (int32_t id : attributeIds_) names.push_back(NameOfId(server, id));
      search_ = new MSG_DirectoryScope(connection_, MSG_DirModeSearch, server.searchBase.c_str(), filter_.c_str(),
                                       names, server.maxHits > 0 ? server.maxHits : 100, nullptr);
      if (const int code = search_->Start()) return Fail("search", code);
      taken_ = 0;
      state_ = 11;
      return SearchError_Success;
    }
    case 11: {
      const int step = search_->Step();
      const auto& results = search_->Results();
      for (size_t taken = 0; taken_ < results.size() && taken < 50; ++taken_, ++taken) {
        const MSG_DirectoryResult& entry = results[taken_];
        auto* result = new (std::nothrow) MSG_ResultElement(this);
        if (!result) break;
        for (int32_t id : attributeIds_) {
          const std::string name = NameOfId(server, id);
          for (const auto& [attr, value] : entry.values) {
            if (strcasecmp(attr.c_str(), name.c_str()) != 0) continue;
            if (id == 3) {
              char* boxes = MSG_AddressListMailboxes(value.c_str());
              result->AddString(attrib822Address, boxes ? boxes : "");
              free(boxes);
            } else {
              result->AddString(SearchAttributeOf(id), value.c_str());
            }
            break;
          }
        }
        result->AddString(attribDistinguishedName, entry.distName.c_str());
        auto component = [&](const char* key) -> std::string {
          const size_t at = entry.distName.find(key);
          if (at == std::string::npos) return {};
          const size_t start = at + strlen(key);
          return entry.distName.substr(start, entry.distName.find(',', start) - start);
        };
        if (!result->Find(attribOrganization)) result->AddString(attribOrganization, component("o=").c_str());
        if (!result->Find(attribCommonName)) result->AddString(attribCommonName, component("cn=").c_str());
        if (frame) frame->AddResult(result);
        else delete result;
      }
      if (step == 0 || taken_ < results.size()) return SearchError_Success;
      if (step < 0) return Fail("search", LDC_SERVER_DOWN);
      const int code = search_->ResultCode();
      if (code == 4) {
        if (frame && frame->Context() && frame->Context()->ops && frame->Context()->ops->showProgressText)
          frame->Context()->ops->showProgressText(frame->Context(),
                                                  "Too many entries found.  Please enter more search criteria.");
      } else if (code != 0) {
        return Fail("search", code);
      } else if (frame && frame->ResultCount() == 0 && frame->Context() && frame->Context()->ops &&
                 frame->Context()->ops->showProgressText) {
        frame->Context()->ops->showProgressText(frame->Context(), "No matches found");
      }
      Close();
      state_ = 16;
      if (frame) frame->StopProgressTimer();
      return SearchError_ScopeDone;
    }
    default: Close(); return SearchError_ScopeDone;
  }
}

void msg_SearchLdap::Abort() {
  if (search_) search_->Abort();
  Close();
  state_ = 16;
  msg_SearchAdapter::Abort();
  if (Frame()) Frame()->StopProgressTimer();
}
