// One directory search, stepped from front-end timers. The connection is
// made lazily by the first request (the bind) and lives until the search
// ends or is interrupted; a browse whose server turns out to lack the
// virtual list view becomes an ordinary search for its text.
#include "addrbook/containers/abdirsearch.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msgdirscope.h"
#include "mail/store/msgsearchframe.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace {

// Runs one LDAP search, browse or photo change as a state machine that one-shot timers drive.
// Start() or ModifyPhoto() connects and sends a bind, and Step() then polls the pending request
// without blocking and picks the next state. A browse may first read the root entry and the view
// definitions, and it falls back to a text search when views turn out to be missing. Results
// gather in results_ and are announced to the owner in batches. Close() ends every run, and its
// generation count lets Step() notice that a callback has stopped or restarted the search.
constexpr uint32_t kPollMs = 10;
// Messages one poll of a configuration search reads at most.
constexpr int kMessagesPerPoll = 256;

// The entries a search asks for; the server may send more.
int32_t SizeLimitOf(const LDIR_ServerRec* s) { return s->maxHits > 0 ? s->maxHits : 100; }

// Directory attribute id -> search attribute.
int32_t SearchAttribOfDirectory(int32_t id) {
  // clang-format off
  static const int32_t kMap[31] = {
      9, 25, 26, 10, 11, 12, 13, 14, 15, 9,     // 0-9
      34, 35, 36, 37, 38, 39, 40, 9, 41, 42,    // 10-19
      43, 44, 28, 29, 30, 31, 32, 45, 48, 47,   // 20-29
      46,                                       // 30
  };
  // clang-format on
  return id >= 0 && id < 31 ? kMap[id] : 9;
}

// The value of the first "<key>=" component of a distinguished name.
std::string Component(const std::string& dn, const char* key) {
  // For "cn=Staff, o=Example" and the key "o=", the first component fails to match, the space is
  // skipped and "Example" is returned. A component with an empty value is passed over, and a name
  // without the key gives an empty string.
  const size_t n = std::strlen(key);
  size_t at = 0;
  while (at < dn.size()) {
    while (at < dn.size() && dn[at] == ' ') ++at;
    // The last component has no comma; min() turns npos into the end of the string.
    const size_t end = std::min(dn.find(',', at), dn.size());
    if (end - at > n && strncasecmp(dn.c_str() + at, key, n) == 0) return dn.substr(at + n, end - at - n);
    at = end + 1;
  }
  return {};
}

// A completion template's "%1" and "%2" filled in one pass: a "%2" typed
// in the first word stays text and never becomes a place for the rest.
std::string FillFirstAndRest(const std::string& tmpl, const std::string& first, const std::string& rest) {
  std::string out;
  // With "(&(cn=%1*)(sn=%2*))", "ann" and "lee" this gives "(&(cn=ann*)(sn=lee*))". Any other "%"
  // is copied as it stands.
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size() && (tmpl[i + 1] == '1' || tmpl[i + 1] == '2')) {
      out += tmpl[++i] == '1' ? first : rest;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

// Where the server keeps its view definitions.
constexpr const char* kConfigTree = "cn=config,cn=ldbm";

// A distinguished name for comparison: lower case, no spaces around ","
// and "=".
std::string NormalizedDn(const std::string& dn) {
  // "O = Example , C=US" becomes "o=example,c=us". Spaces inside a value stay, since only those
  // next to a separator are dropped.
  std::string out;
  for (size_t i = 0; i < dn.size(); ++i) {
    const char c = dn[i];
    if (c == ',' || c == '=') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += c;
      while (i + 1 < dn.size() && dn[i + 1] == ' ') ++i;
      continue;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// A name a server gave, made safe as one component of a distinguished
// name: a "," or "+" in it must not start another.
std::string EscapeDnValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // A space matters only at either end of the value and a "#" only at its start, so "a b" is
    // unchanged while " a" gets a backslash in front.
    const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
    if (edge || std::strchr(",+\"<>;=\\", c)) out += '\\';
    out += c;
  }
  return out;
}

// The pointer leads into the result itself, so copy the value before the result list is cleared.
// Attribute names compare without regard to case.
const std::string* FirstValue(const MSG_DirectoryResult& r, const char* name) {
  for (const auto& [a, v] : r.values)
    if (strcasecmp(a.c_str(), name) == 0) return &v;
  return nullptr;
}

// The server's name for texts: its description, else its host.
const char* NameOf(const LDIR_ServerRec* s) {
  if (!s) return "";
  if (s->description && *s->description) return s->description;
  return s->serverName ? s->serverName : "";
}

}  // namespace

void AB_DirectorySearch::Status(const std::string& text) {
  if (context_ && context_->ops && context_->ops->showProgressText)
    context_->ops->showProgressText(context_, text.c_str());
}

AB_DirectorySearch::AB_DirectorySearch(ViewContext* context, LDIR_ServerRec* server, Owner* owner)
    : context_(context), server_(server), owner_(owner), request_(new AB_VLVRequest) {
  // The search holds its own reference, so the record outlives a caller that releases its own; the
  // destructor gives it back.
  if (server_) LDIR_AcquireServer(server_);
}

AB_DirectorySearch::~AB_DirectorySearch() {
  // Closing comes first because it stops the timer, whose closure is this object. It also ends the
  // connection while the server record is still held.
  Close();
  terms_.DeleteTerms();
  std::free(password_);
  AB_ClearVLVRequest(request_);
  delete request_;
  if (server_) LDIR_ReleaseServer(server_);
}

// Takes copies of the request's strings, so the caller keeps its own. Call it before Start(),
// which reads the kind and the request to decide whether a filter is required.
void AB_DirectorySearch::SetParams(int32_t kind, const AB_VLVRequest* request) {
  kind_ = kind;
  AB_ClearVLVRequest(request_);
  // Kept apart from the request's fields, because a zeroed request is still a request while a null
  // one means there is none.
  hasRequest_ = request != nullptr;
  if (!request) return;
  request_->beforeCount = request->beforeCount;
  request_->afterCount = request->afterCount;
  request_->assertion = request->assertion ? strdup(request->assertion) : nullptr;
  request_->targetOffset = request->targetOffset;
  request_->contentCount = request->contentCount;
  request_->searchSpec = request->searchSpec ? strdup(request->searchSpec) : nullptr;
}

// Makes the object ready for a new set of terms. Server, owner and context stay, and a running
// search is dropped without telling the owner.
void AB_DirectorySearch::Reset() {
  Close();
  terms_.DeleteTerms();
  results_.clear();
  taken_ = 0;
  code_ = 0;
  kind_ = AB_DirKindText;
  AB_ClearVLVRequest(request_);
  hasRequest_ = false;
}

void AB_DirectorySearch::AddTerm(int32_t attrib, int32_t op, const char* value, bool isAnd) {
  MSG_SearchTermValue v;
  v.attribute = attrib;
  // A null value becomes an empty string, which TermFilter() turns into a match on presence for a
  // server filter term.
  v.u.string = const_cast<char*>(value ? value : "");
  MSG_AddTermToArray(&terms_, attrib, op, &v, isAnd, nullptr);
}

// Used when a browse turns into a text search: the text being browsed for takes the place of the
// first term's value. The other terms keep theirs.
void AB_DirectorySearch::ReplaceFirstValue(const char* value) {
  if (terms_.Count() == 0) return;
  MSG_SearchTerm* first = terms_.TermAt(0);
  // The term owns its string as malloc memory, so the new one has to come from strdup() as well.
  free(first->value.u.string);
  first->value.u.string = strdup(value ? value : "");
}

// The filter of one term. Values are escaped and put in by replacement,
// never through a format.
std::string AB_DirectorySearch::TermFilter(const MSG_SearchTerm& term) const {
  struct {
    int32_t attrib, op;
    std::string value;
  } const t{term.attribute, term.op, term.value.u.string ? term.value.u.string : ""};
  // Stays -1 for an attribute with no directory counterpart. The term then has no filter, and
  // Filter() gives up on the whole search rather than leave the condition out.
  int32_t dirId = -1;
  switch (t.attrib) {
    case 9: dirId = 0; break;
    case 25: dirId = 1; break;
    case 26: dirId = 2; break;
    case 10: dirId = 3; break;
    case 11: dirId = 4; break;
    case 12: dirId = 5; break;
    case 13: dirId = 6; break;
    case 14: dirId = 7; break;
    case 15: dirId = 8; break;
    default:
      // These five are offset by 6, so 28 becomes directory id 22 and 32 becomes 26.
      if (t.attrib >= 28 && t.attrib <= 32) dirId = t.attrib - 6;
      break;
  }
  const char** names = dirId >= 0 ? LDIR_AttributeNames(server_, dirId) : nullptr;
  if (!names || !names[0]) return {};
  std::vector<std::string> copies;
  // The names are copied before the loop makes further calls that look up attribute names.
  for (const char** n = names; *n; ++n) copies.emplace_back(*n);
  const int32_t mode = kind_;
  std::vector<std::string> filters;
  for (const std::string& a : copies) {
    // Ordinary operators go to the mail library's own filter builder. Only a server filter term
    // uses the record's templates and the word handling below.
    if (t.op != AB_SearchOpServerFilter) {
      std::string f;
      if (msg_LdapTermFilter(&term, a, &f) != SearchError_Success) return {};
      filters.push_back(f);
      continue;
    }
    // Completion has a template of its own. An empty template counts as none, which leads to the
    // built-in patterns further down.
    const char* tmpl = mode == AB_DirKindCompletion ? server_->completionFilter : LDIR_FirstFilter(server_);
    if (tmpl && !*tmpl) tmpl = nullptr;
    // Without a configured filter a value is split at commas and semicolons; with one, only if the
    // record says that the filter repeats. Completion text is never split.
    const bool split =
        mode != AB_DirKindCompletion && (LDIR_FirstFilter(server_) ? LDIR_FilterRepeats(server_, tmpl) : true);
    std::vector<std::string> words;
    if (!t.value.empty() && split) {
      std::string w;
      // The added comma flushes the last word through the same branch as the others. "ann; lee"
      // gives "ann" and "lee", and blank pieces are dropped.
      for (char c : t.value + ",") {
        if (c == ',' || c == ';') {
          const size_t b = w.find_first_not_of(' '), e = w.find_last_not_of(' ');
          if (b != std::string::npos) words.push_back(w.substr(b, e - b + 1));
          w.clear();
        } else {
          w += c;
        }
      }
    } else {
      words.push_back(t.value);
    }
    std::vector<std::string> parts;
    for (const std::string& word : words) {
      const std::string esc = LDIR_EscapeFilterValue(word.c_str(), word.size());
      if (tmpl) {
        if (mode == AB_DirKindCompletion) {
          // Splits at the first space only: "ann van lee" gives "ann" and "van lee". Without a
          // space the rest is empty.
          const size_t space = word.find(' ');
          const std::string first = word.substr(0, space);
          const std::string rest = space == std::string::npos ? "" : word.substr(space + 1);
          // Text that starts with a space has no first word, and completion is refused instead of
          // sending a filter that is too broad.
          if (first.empty()) return {};
          // Each half is escaped by itself before it goes in, so typed parentheses or stars can't
          // change the template's structure.
          parts.push_back(FillFirstAndRest(tmpl, LDIR_EscapeFilterValue(first.c_str(), first.size()),
                                           LDIR_EscapeFilterValue(rest.c_str(), rest.size())));
        } else {
          parts.push_back(LDIR_FillFilter(tmpl, word.c_str()));
        }
      } else if (mode != AB_DirKindBrowse && !word.empty()) {
        // A lone star asks for every entry that has the attribute. It is tested before the escaped
        // text is used, where it would stand for a literal star.
        if (word == "*") {
          parts.push_back("(" + a + "=*)");
        } else if (mode == AB_DirKindCompletion) {
          // Completion without a template also tries the mail and surname attributes, under the
          // server's own names for them or "mail" and "sn" by default. Each is a prefix match, so
          // "an" finds values that begin with it.
          const char* mail = LDIR_PrimaryAttributeName(server_, 3);
          const std::string m = mail ? mail : "mail";
          const char* sn = LDIR_PrimaryAttributeName(server_, 2);
          const std::string s = sn ? sn : "sn";
          parts.push_back("(|(" + a + "=" + esc + "*)(" + m + "=" + esc + "*)(" + s + "=" + esc + "*))");
        } else {
          // Runs of spaces match anything between the words.
          std::string pattern;
          // Makes a run of spaces count once. In a text search "ann  lee" on cn becomes "(cn=*ann*
          // *lee*)".
          bool inSpace = false;
          for (char c : esc) {
            if (c == ' ') {
              if (!inSpace) pattern += mode == AB_DirKindText ? "* *" : "* ";
              inSpace = true;
            } else {
              pattern += c;
              inSpace = false;
            }
          }
          parts.push_back("(" + a + "=*" + pattern + "*)");
        }
      } else {
        // An empty value, or a browse without a template, matches any entry that has the
        // attribute.
        parts.push_back("(" + a + "=*)");
      }
    }
    // Several words are alternatives: "ann,lee" finds entries that match either one.
    if (parts.size() == 1) {
      filters.push_back(parts[0]);
    } else {
      std::string joined = "(|";
      for (const std::string& p : parts) joined += p;
      filters.push_back(joined + ")");
    }
  }
  // An attribute may have several names on the server; a match under one of them is enough.
  if (filters.size() == 1) return filters[0];
  std::string joined = "(|";
  for (const std::string& f : filters) joined += f;
  return joined + ")";
}

// An empty result means that the search can't be expressed, either because there are no terms or
// because one of them has no filter. Start() and the frame's adapter both test for this.
std::string AB_DirectorySearch::Filter() const {
  if (terms_.Count() == 0) return {};
  std::vector<std::string> parts;
  for (int i = 0; i < terms_.Count(); ++i) {
    std::string f = TermFilter(*terms_.TermAt(i));
    if (f.empty()) return {};
    parts.push_back(std::move(f));
  }
  if (parts.size() == 1) return parts[0];
  // One operator joins all the terms, and the last term's flag decides which. Mixed "and" and "or"
  // terms are not nested.
  std::string joined = terms_.TermAt(terms_.Count() - 1)->isAnd ? "(&" : "(|";
  for (const std::string& p : parts) joined += p;
  return joined + ")";
}

// Returns true once the bind is sent and a timer is set; everything after that happens in Step().
// On false the owner gets no SearchFinished() call, so the return value is the only notice.
bool AB_DirectorySearch::Start() {
  Close();
  results_.clear();
  taken_ = 0;
  code_ = 0;
  if (!server_ || !server_->serverName || !*server_->serverName) return false;
  // A browse may go without terms, because StartSearch() can take its filter from the request or
  // fall back to one that matches every entry.
  if (Filter().empty() && !(kind_ == AB_DirKindBrowse && hasRequest_)) return false;
  // A server on this machine needs no network, so being offline doesn't stop it.
  if (!AB_LDAPContainerInfo::Online() && strcasecmp(server_->serverName, "localhost") != 0) {
    FE_ShowAlert(context_,
                 "Corvanis was unable to connect to the network because\nyou are offline.  To reconnect, choose "
                 "Offline\nfrom the File Menu and then select Work Online.");
    return false;
  }
  Status("Connect: Contacting host: " + std::string(server_->serverName).substr(0, 256) + "...");
  if (!Connect()) return false;
  running_ = true;
  Arm(0);
  // Without a timer nothing would call Step() and the search would appear to run forever.
  if (!timer_) {
    Close();
    return false;
  }
  return true;
}

// Opens the connection and sends the first bind. On false the connection is already closed.
// ModifyPhoto() passes forceAuth to ask for credentials even where the record doesn't require them
// for searching.
bool AB_DirectorySearch::Connect(bool forceAuth) {
  // An unset port becomes 636 for a secure server and 389 otherwise.
  const int port = server_->port > 0 ? server_->port : server_->isSecure ? 636 : 389;
  ld_ = LDC_NewConnection(server_->serverName, port);
  if (!ld_) {
    Fail("open a connection to", LDC_SERVER_DOWN);
    return false;
  }
  LDIR_InstallConnectionHooks(server_, ld_, nullptr, (server_->isSecure ? 1u : 0u) | 2u);
  LDC_SetOption(ld_, LDC_OPT_REFERRALS, reinterpret_cast<const void*>(1));
  // Asks the server for the same limit that PollRaw() enforces locally: maxHits, or 100 when that
  // isn't positive.
  int limit = SizeLimitOf(server_);
  LDC_SetOption(ld_, LDC_OPT_SIZELIMIT, &limit);
  // Version 3 until the root entry says otherwise: capabilities, controls
  // and anonymous binds all need it on current servers.
  if (LDIR_TestServerFlag(server_, LDIR_FLAG_LDAPV3) || !LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ)) {
    int three = 3;
    LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &three);
  }
  if (!server_->enableAuth && !forceAuth) return SendBind(nullptr);
  if (!Credentials()) {
    // No alert here: the user has dismissed the prompt, or there is no front end to show one.
    Close();
    return false;
  }
  if (!bindDn_.empty()) return SendBind(bindDn_.c_str());
  // Only the user's address is known: look their entry up anonymously.
  return SendBind(nullptr);
}

// Fills bindDn_ and password_ from the record, and asks the user for what is missing. True with an
// empty bindDn_ means that only userName_ is known, and Step() must find the entry before the real
// bind.
bool AB_DirectorySearch::Credentials() {
  bindDn_ = server_->bindDN ? server_->bindDN : "";
  std::free(password_);
  // password_ holds the obscured form throughout; SendBind() and SaveCredentials() reveal it only
  // for a moment.
  password_ = server_->password && *server_->password ? strdup(server_->password) : nullptr;
  if (!bindDn_.empty() && password_) return true;
  const ViewContextOps* ops = context_ ? context_->ops : nullptr;
  const std::string name = NameOf(server_);
  char* typed = nullptr;
  if (!bindDn_.empty()) {
    if (!ops || !ops->askPassword) return false;
    typed = ops->askPassword(context_, ("Please enter your password for access to " + name).c_str());
  } else {
    if (!ops || !ops->askUserAndPassword) return false;
    const char* label = LDIR_AttributeLabel(server_, LDIR_ATTR_AUTH);
    char* user = nullptr;
    const std::string prompt =
        std::string("Please enter your ") + (label ? label : "") + " and password for access to " + name;
    // A cancelled prompt or an empty user name counts as no credentials, even if a password was
    // typed.
    if (!ops->askUserAndPassword(context_, prompt.c_str(), &user, &typed) || !user || !*user) {
      std::free(user);
      typed = nullptr;
    } else {
      userName_ = user;
      std::free(user);
    }
  }
  if (!typed) return false;
  std::free(password_);
  password_ = SUI_ObscureString(typed);
  // The typed text is overwritten before its memory is freed, so no readable copy stays on the
  // heap.
  std::memset(typed, 0, std::strlen(typed));
  std::free(typed);
  return password_ != nullptr;
}

// A null name makes an anonymous bind and leaves the password out, even if one is known. That
// matters for the lookup of a user's entry, which comes before the authenticated bind.
bool AB_DirectorySearch::SendBind(const char* dn) {
  char* password = dn && password_ ? SUI_RevealString(password_) : nullptr;
  bindId_ = LDC_SimpleBind(ld_, dn, password);
  // The revealed password is wiped as soon as the request has been made, before the error check,
  // so a failed send clears it too.
  if (password) {
    std::memset(password, 0, std::strlen(password));
    std::free(password);
  }
  if (bindId_ < 0) {
    Fail("bind to", LDC_GetLastError(ld_, nullptr, nullptr));
    return false;
  }
  state_ = State::Bind;
  return true;
}

// Runs on the anonymous connection to turn the typed user name into a distinguished name. Step()
// takes the answer in the Lookup state and binds again on the same connection.
void AB_DirectorySearch::LookUpUser() {
  const char* attr = LDIR_PrimaryAttributeName(server_, LDIR_ATTR_AUTH);
  const char* cn = LDIR_PrimaryAttributeName(server_, 0);
  const std::string filter =
      "(" + std::string(attr ? attr : "mail") + "=" + LDIR_EscapeFilterValue(userName_.c_str(), userName_.size()) + ")";
  // The limit of 2 is enough to tell a single match from an ambiguous one without fetching the
  // rest.
  scope_ = new MSG_DirectoryScope(ld_, MSG_DirModeSearch, server_->searchBase ? server_->searchBase : "",
                                  filter.c_str(), {cn ? cn : "cn"}, 2, nullptr);
  state_ = State::Lookup;
  // Fail() closes the search, which is why the caller looks at running_ before it sets a timer.
  if (const int st = scope_->Start(); st != 0) Fail("search", st);
}

// Step() calls this only after the search has come to its end, so a password that the server
// refused is never stored. After an anonymous bind there is nothing to keep.
void AB_DirectorySearch::SaveCredentials() {
  if (bindDn_.empty() || !password_) return;
  // The record keeps the obscured form only; it is written out when the
  // user asked for saved passwords.
  LDIR_SetBindDN(server_, bindDn_.c_str());
  char* plain = SUI_RevealString(password_);
  if (plain) {
    LDIR_SetPassword(server_, plain);
    std::memset(plain, 0, std::strlen(plain));
    std::free(plain);
  }
}

void AB_DirectorySearch::Tick(void* closure) {
  auto* s = static_cast<AB_DirectorySearch*>(closure);
  // The timer has fired and its id is spent. If it stayed set, Arm() would do nothing and the
  // search would stall after one step.
  s->timer_ = 0;
  s->Step();
}

void AB_DirectorySearch::Arm(uint32_t ms) {
  // At most one timer is pending, so steps can't overlap or multiply.
  if (!timer_) timer_ = FE_TimerAdd(Tick, this, ms);
}

// Does one piece of work for the current state. Each path ends by setting the next timer or by
// finishing; a path that did neither would leave the search running with nothing to drive it.
void AB_DirectorySearch::Step() {
  if (!running_) return;
  if (state_ == State::Bind) {
    // A zero timeout makes this a poll, so the front end isn't blocked while the server is slow.
    LdcTimeout now{0, 0};
    LdcMessage* message = nullptr;
    const int type = LDC_GetResult(ld_, bindId_, 1, &now, &message);
    if (type == 0) {
      Arm(kPollMs);
      return;
    }
    const int code = type < 0 || !message ? LDC_GetLastError(ld_, nullptr, nullptr) : LDC_ResultCode(ld_, message, 0);
    LDC_FreeMessage(message);
    if (type != LDC_RES_BIND || code != 0) {
      // A reply of the wrong type with no error code is reported as a lost server, so that the
      // failure never shows code 0.
      Fail("bind to", code ? code : LDC_SERVER_DOWN);
      return;
    }
    // This was the anonymous bind made for a typed user name. Once the lookup has filled bindDn_
    // the test fails, and the second bind goes on below.
    if (!userName_.empty() && bindDn_.empty()) {
      LookUpUser();
      if (running_) Arm(0);
      return;
    }
    // Only ModifyPhoto() sets this name. The connection then serves the change and no search is
    // sent.
    if (!photoDn_.empty()) {
      if (SendModify()) Arm(0);
      return;
    }
    // The root entry is read only for a browse, and only while the record doesn't know the
    // server's capabilities yet.
    const bool needRoot = kind_ == AB_DirKindBrowse && !LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ);
    // Both starters have reported and closed when they return false, so there is nothing left to
    // do here.
    if (!(needRoot ? StartRoot() : StartSearch())) return;
    Arm(0);
    return;
  }
  if (state_ == State::Modify) {
    StepModify();
    return;
  }
  if (state_ == State::Definitions || state_ == State::Indexes) {
    const int st = PollRaw();
    if (st == 0) {
      Arm(kPollMs);
    } else if (st < 0) {
      Fail("search", LDC_SERVER_DOWN);
    } else if (state_ == State::Definitions) {
      TakeDefinitions();
    } else {
      TakeIndexes();
    }
    return;
  }
  const int st = scope_->Step();
  // running_ alone can't show a restart made inside the callback, because it is true again by
  // then. Close() raises the count each time, so a difference means that st and the old scope no
  // longer apply.
  const uint32_t generation = generation_;
  // The owner may stop or restart the search while it takes results.
  if (state_ == State::Search) TakeResults();
  if (!running_ || generation != generation_) return;
  if (st == 0) {
    Arm(kPollMs);
    return;
  }
  if (st < 0) {
    Fail("search", LDC_SERVER_DOWN);
    return;
  }
  if (state_ == State::Lookup) {
    const std::vector<MSG_DirectoryResult>& found = scope_->Results();
    const int code = scope_->ResultCode();
    // Two entries would make the user name ambiguous, and binding as the wrong one must not
    // happen.
    if (found.size() > 1 || code == LDC_SIZELIMIT_EXCEEDED) {
      Status("Too many entries found.  Please enter more search criteria.");
      Finish();
      return;
    }
    if (code != 0) {
      Fail("search", code);
      return;
    }
    // An empty distinguished name has to stop here too: with bindDn_ still empty, the next bind
    // would lead straight back to the lookup.
    if (found.empty() || found[0].distName.empty()) {
      FE_ShowAlert(context_, "Mail id invalid or not unique, cannot resolve to directory authorization entry.");
      Finish();
      return;
    }
    // Copied before the scope is deleted, because found refers to the scope's own list.
    bindDn_ = found[0].distName;
    delete scope_;
    scope_ = nullptr;
    if (SendBind(bindDn_.c_str())) Arm(0);
    return;
  }
  if (state_ == State::Root) {
    // These lists point into the scope's results, so the scope is deleted only after
    // LDIR_ReadRootValues() has used them. Both end with a null pointer.
    std::vector<const char*> versions, controls;
    for (const MSG_DirectoryResult& r : scope_->Results())
      for (const auto& [a, v] : r.values) {
        if (strcasecmp(a.c_str(), "supportedLDAPVersion") == 0) versions.push_back(v.c_str());
        if (strcasecmp(a.c_str(), "supportedControl") == 0) controls.push_back(v.c_str());
      }
    versions.push_back(nullptr);
    controls.push_back(nullptr);
    LDIR_ReadRootValues(server_, versions.data(), controls.data());
    delete scope_;
    scope_ = nullptr;
    if (!LDIR_TestServerFlag(server_, LDIR_FLAG_VLV_SUPPORTED)) {
      RestartAsSearch();
      return;
    }
    StartDefinitions();
    return;
  }
  code_ = scope_->ResultCode();
  const bool browse = scope_->Mode() == MSG_DirModeBrowse;
  if (browse && code_ == 0) {
    // The server's own position and count replace the requested ones, so the request describes
    // what was really delivered.
    request_->targetOffset = scope_->View().targetOffset;
    request_->contentCount = scope_->View().contentCount;
  }
  // The server advertised views but answered this one with code 50. Given some text and a term to
  // put it in, the search is repeated as a text search on the same connection, and the flag is
  // cleared so that later browses skip the view.
  if (browse && code_ == 50 && hasRequest_ && request_->assertion && *request_->assertion && terms_.Count() > 0) {
    LDIR_ClearServerFlag(server_, LDIR_FLAG_VLV_SUPPORTED);
    // The text has to be moved into the term before the request that holds it is cleared.
    ReplaceFirstValue(request_->assertion);
    kind_ = AB_DirKindText;
    AB_ClearVLVRequest(request_);
    hasRequest_ = false;
    delete scope_;
    scope_ = nullptr;
    // The new scope starts with an empty list, so taken_ must go back to 0 or its first entries
    // would be skipped.
    results_.clear();
    taken_ = 0;
    if (StartSearch()) Arm(0);
    return;
  }
  // Reaching a size or time limit is a normal end, and the entries received so far stay valid.
  if (code_ != 0 && code_ != LDC_SIZELIMIT_EXCEEDED && code_ != LDC_TIMELIMIT_EXCEEDED) {
    Fail("search", code_);
    return;
  }
  if (code_ == LDC_SIZELIMIT_EXCEEDED) Status("Too many entries found.  Please enter more search criteria.");
  else if (results_.empty()) Status("No matches found");
  if (server_->enableAuth) SaveCredentials();
  Finish();
}

void AB_DirectorySearch::RestartAsSearch() {
  // Without the view a browse is an ordinary search for its text.
  if (!hasRequest_ || !request_->assertion || !*request_->assertion || terms_.Count() == 0) {
    Finish();
    return;
  }
  ReplaceFirstValue(request_->assertion);
  kind_ = AB_DirKindText;
  AB_ClearVLVRequest(request_);
  hasRequest_ = false;
  if (StartSearch()) Arm(0);
}

// Sends one of the two configuration searches, whose entries PollRaw() gathers in raw_. Only one
// can be pending, because rawId_, raw_ and rawCode_ are shared.
bool AB_DirectorySearch::SendRaw(const std::string& base, int scope, const char* filter,
                                 const std::vector<std::string>& attrs) {
  raw_.clear();
  rawCode_ = -1;
  // The pointers lead into attrs, which only has to last for the call. The list ends with a null
  // pointer.
  std::vector<char*> names;
  for (const std::string& a : attrs) names.push_back(const_cast<char*>(a.c_str()));
  names.push_back(nullptr);
  if (LDC_SearchExt(ld_, base.c_str(), scope, filter, names.data(), 0, nullptr, nullptr, nullptr, -1, &rawId_) != 0)
    rawId_ = -1;
  return rawId_ >= 0;
}

// Returns 0 while more is to come, 1 when the search has ended with its code in rawCode_, and -1
// when the connection has failed.
int AB_DirectorySearch::PollRaw() {
  if (rawId_ < 0) return -1;
  // As in the scope's steps: a bounded share of messages per poll, and
  // entries past the size limit end the search as the limit does (each
  // definition would cost a search of its own).
  for (int budget = kMessagesPerPoll; budget > 0; --budget) {
    LdcTimeout now{0, 0};
    LdcMessage* message = nullptr;
    // Asks for one message at a time, so that entries are counted as they arrive and not after the
    // whole answer is held in memory.
    const int type = LDC_GetResult(ld_, rawId_, 0, &now, &message);
    if (type == 0) return 0;
    if (type < 0 || !message) {
      LDC_FreeMessage(message);
      rawId_ = -1;
      return -1;
    }
    // With the default limit of 100, the 101st entry ends the search. Abandoning the request tells
    // the server to stop sending.
    if (type == LDC_RES_SEARCH_ENTRY && raw_.size() >= static_cast<size_t>(SizeLimitOf(server_))) {
      LDC_FreeMessage(message);
      LDC_Abandon(ld_, rawId_);
      rawId_ = -1;
      rawCode_ = LDC_SIZELIMIT_EXCEEDED;
      return 1;
    }
    if (type == LDC_RES_SEARCH_ENTRY) {
      MSG_DirectoryResult r;
      if (char* dn = LDC_EntryDN(ld_, message)) {
        r.distName = dn;
        LDC_Free(dn);
      }
      BerBuf* iter = nullptr;
      for (char* a = LDC_FirstAttribute(ld_, message, &iter); a; a = LDC_NextAttribute(ld_, message, iter)) {
        if (char** values = LDC_GetValues(ld_, message, a)) {
          // Each value becomes a pair of its own, so an attribute with two values appears twice
          // under the same name.
          for (char** v = values; *v; ++v) r.values.emplace_back(a, *v);
          LDC_FreeValues(values);
        }
        LDC_Free(a);
      }
      if (iter) LDC_FreeBer(iter, 0);
      raw_.push_back(std::move(r));
    } else if (type == LDC_RES_SEARCH_RESULT) {
      rawCode_ = LDC_ResultCode(ld_, message, 0);
      LDC_FreeMessage(message);
      rawId_ = -1;
      return 1;
    }
    LDC_FreeMessage(message);
  }
  // The budget is used up but the search is still open. Step() treats this like an empty poll and
  // comes back after a short wait, which lets the front end handle its events.
  return 0;
}

// Looks for the server's view definitions after the root entry has promised view support. If the
// request can't be sent, the browse goes ahead without them.
void AB_DirectorySearch::StartDefinitions() {
  definitions_.clear();
  definition_ = 0;
  const char* cn = LDIR_PrimaryAttributeName(server_, 0);
  state_ = State::Definitions;
  if (!SendRaw(kConfigTree, LDC_SCOPE_ONELEVEL, "(objectClass=vlvSearch)", {cn ? cn : "cn", "vlvBase", "vlvFilter"})) {
    if (StartSearch()) Arm(0);
    return;
  }
  Arm(0);
}

void AB_DirectorySearch::TakeDefinitions() {
  if (rawCode_ != 0) {
    // No configuration tree to read (most servers keep none there): the
    // root entry's word stands, and the browse goes on.
    if (StartSearch()) Arm(0);
    return;
  }
  const char* cn = LDIR_PrimaryAttributeName(server_, 0);
  // Both sides are normalized, because the server may write the same base with other case or
  // spacing.
  const std::string base = NormalizedDn(server_->searchBase ? server_->searchBase : "");
  for (const MSG_DirectoryResult& r : raw_) {
    const std::string* vlvBase = FirstValue(r, "vlvBase");
    const std::string* name = FirstValue(r, cn ? cn : "cn");
    const std::string* filter = FirstValue(r, "vlvFilter");
    // Copies the strings, since raw_ is cleared just below. A definition for another base or with
    // a missing attribute can't serve this browse.
    if (vlvBase && name && filter && NormalizedDn(*vlvBase) == base) definitions_.push_back({*name, *filter, {}});
  }
  raw_.clear();
  if (definitions_.empty()) {
    // The server serves views only where it keeps a definition.
    LDIR_ClearServerFlag(server_, LDIR_FLAG_VLV_SUPPORTED);
    RestartAsSearch();
    return;
  }
  StartIndexes();
}

// Asks for the indexes below one definition. definition_ must be a valid position in definitions_;
// TakeIndexes() moves it forward and comes back here until all have been read.
void AB_DirectorySearch::StartIndexes() {
  const char* cn = LDIR_PrimaryAttributeName(server_, 0);
  const std::string base =
      std::string(cn ? cn : "cn") + "=" + EscapeDnValue(definitions_[definition_].name) + "," + kConfigTree;
  state_ = State::Indexes;
  if (!SendRaw(base, LDC_SCOPE_SUBTREE, "(objectClass=vlvIndex)", {"vlvSort", "vlvEnabled"})) {
    if (StartSearch()) Arm(0);
    return;
  }
  Arm(0);
}

void AB_DirectorySearch::TakeIndexes() {
  // One failed read drops the whole list. The record keeps its earlier vlvSearches instead of a
  // partial one, and the browse still runs.
  if (rawCode_ != 0) {
    raw_.clear();
    if (StartSearch()) Arm(0);
    return;
  }
  ViewDefinition& d = definitions_[definition_];
  for (const MSG_DirectoryResult& r : raw_) {
    const std::string* enabled = FirstValue(r, "vlvEnabled");
    const std::string* sort = FirstValue(r, "vlvSort");
    // An index that is disabled, has no sort order or has a flag that isn't a number is of no use
    // and is left out.
    if (!enabled || !sort || std::atoi(enabled->c_str()) == 0) continue;
    // For the filter "(cn=*)" with the sort orders "cn" and "sn" this builds
    // "(cn=*):cn;(cn=*):sn", the same "filter:keys" form that StartSearch() takes apart.
    d.sorts += (d.sorts.empty() ? "" : ";") + d.filter + ":" + *sort;
  }
  raw_.clear();
  if (++definition_ < definitions_.size()) {
    StartIndexes();
    return;
  }
  std::string views;
  for (const ViewDefinition& v : definitions_) views += v.sorts + ";";
  // The new list replaces the record's string, which is malloc memory, and is then stored with the
  // server's preferences.
  std::free(server_->vlvSearches);
  server_->vlvSearches = strdup(views.c_str());
  LDIR_StoreServerPrefs(server_);
  if (StartSearch()) Arm(0);
}

// Returns 0 when the change is under way, 5 when the entry has no distinguished name, and 1 for
// other failures to start. The file is read in full first, so an unreadable one leaves a running
// search untouched.
int AB_DirectorySearch::ModifyPhoto(uint32_t index, const char* fileUrl) {
  const char* path = fileUrl && std::strncmp(fileUrl, "file://", 7) == 0 ? fileUrl + 7 : nullptr;
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return 1;
  std::string bytes;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  const bool readAll = !std::ferror(f);
  std::fclose(f);
  if (!readAll) return 1;
  std::string dn;
  if (const Result* r = ResultAt(index))
    for (const auto& [a, v] : *r)
      if (a == AB_SearchAttribDistName) dn = v;
  if (dn.empty()) return 5;
  Close();
  if (!server_ || !server_->serverName || !*server_->serverName) return 1;
  if (!AB_LDAPContainerInfo::Online() && strcasecmp(server_->serverName, "localhost") != 0) {
    FE_ShowAlert(context_,
                 "Corvanis was unable to connect to the network because\nyou are offline.  To reconnect, choose "
                 "Offline\nfrom the File Menu and then select Work Online.");
    return 1;
  }
  // Set after Close(), which clears both fields, and before Connect(), so they are in place when
  // Step() sees the bind succeed.
  photo_ = std::move(bytes);
  photoDn_ = dn;
  Status("Connect: Contacting host: " + std::string(server_->serverName).substr(0, 256) + "...");
  if (!Connect(true)) {
    Close();
    return 1;
  }
  running_ = true;
  Arm(0);
  if (!timer_) {
    Close();
    return 1;
  }
  return 0;
}

bool AB_DirectorySearch::SendModify() {
  // Passes a pointer and a length, because image data contains zero bytes that would cut a plain
  // string short. It refers to photo_ without copying, so photo_ must not change during the call.
  BerValue value{photo_.size(), photo_.data()};
  BerValue* values[] = {&value, nullptr};
  LdcMod mod{};
  // Replacing removes any earlier photo, so the entry ends up with just this one.
  mod.mod_op = LDC_MOD_REPLACE | LDC_MOD_BVALUES;
  mod.mod_type = const_cast<char*>("jpegphoto");
  mod.mod_vals.modv_bvals = values;
  LdcMod* mods[] = {&mod, nullptr};
  state_ = State::Modify;
  if (const int st = LDC_ModifyExt(ld_, photoDn_.c_str(), mods, nullptr, nullptr, &modifyId_); st != 0) {
    Fail("modify entry on", st);
    return false;
  }
  return true;
}

void AB_DirectorySearch::StepModify() {
  LdcTimeout now{0, 0};
  LdcMessage* message = nullptr;
  const int type = LDC_GetResult(ld_, modifyId_, 1, &now, &message);
  if (type == 0) {
    Arm(kPollMs);
    return;
  }
  const int code = type < 0 || !message ? LDC_GetLastError(ld_, nullptr, nullptr) : LDC_ResultCode(ld_, message, 0);
  LDC_FreeMessage(message);
  if (type != LDC_RES_MODIFY || code != 0) {
    Fail("modify entry on", code ? code : LDC_SERVER_DOWN);
    return;
  }
  // Success is reported through SearchFinished() with code 0, the same way as for a search.
  code_ = 0;
  Finish();
}

bool AB_DirectorySearch::StartRoot() {
  scope_ = new MSG_DirectoryScope(ld_, MSG_DirModeCapabilities, nullptr, nullptr, {}, 0, nullptr);
  state_ = State::Root;
  if (const int st = scope_->Start(); st != 0) {
    Fail("search", st);
    return false;
  }
  return true;
}

// Builds the final request from the terms, or from the browse request where the server supports
// views. On false Fail() has already closed the search.
bool AB_DirectorySearch::StartSearch() {
  asked_.clear();
  int32_t* ids = nullptr;
  int count = 0;
  if (LDIR_ColumnIds(server_, &ids, &count) == 0)
    for (int i = 0; i < count; ++i) asked_.push_back(ids[i]);
  std::free(ids);
  // These three are requested even when the columns leave them out; ids already present are not
  // added twice.
  for (int32_t id : {2, 1, 3})
    if (std::find(asked_.begin(), asked_.end(), id) == asked_.end()) asked_.push_back(id);
  std::vector<std::string> names;
  for (int32_t id : asked_)
    if (const char* n = LDIR_PrimaryAttributeName(server_, id)) names.emplace_back(n);
  int32_t mode = kind_ == AB_DirKindCompletion ? MSG_DirModeCompletion : MSG_DirModeSearch;
  MSG_DirectoryView view;
  std::string filter = Filter();
  // A browse without view support comes through here as a plain search, with its mode and filter
  // unchanged.
  if (kind_ == AB_DirKindBrowse && hasRequest_ && LDIR_TestServerFlag(server_, LDIR_FLAG_VLV_SUPPORTED)) {
    mode = MSG_DirModeBrowse;
    view.beforeCount = request_->beforeCount;
    view.afterCount = request_->afterCount;
    view.assertion = request_->assertion ? request_->assertion : "";
    view.targetOffset = request_->targetOffset;
    // A count of 2 stands for "not known"; the server must not scale the
    // offset by it.
    view.contentCount = request_->contentCount > 2 ? request_->contentCount : 0;
    const std::string spec = request_->searchSpec ? request_->searchSpec : "";
    // The part before the colon is the filter and the part after it the sort keys. "(cn=*):sn,cn"
    // gives the filter "(cn=*)" and the keys "sn cn".
    const size_t colon = spec.find(':');
    std::string keys = colon == std::string::npos ? "" : spec.substr(colon + 1);
    for (char& c : keys)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = ' ';
    // Keys that are missing or hold nothing usable fall back to sorting by "cn".
    if (keys.find_first_not_of(' ') == std::string::npos) keys = "cn";
    // A spec that starts with the colon names only keys, so the filter from the terms stays.
    if (colon != std::string::npos && colon > 0) filter = spec.substr(0, colon);
    view.searchSpec = filter + ":" + keys;
  }
  if (filter.empty()) filter = "(objectclass=*)";
  const int32_t limit = SizeLimitOf(server_);
  Status(std::string("Searching ") + NameOf(server_) + "...");
  scope_ = new MSG_DirectoryScope(ld_, mode, server_->searchBase ? server_->searchBase : "", filter.c_str(),
                                  std::move(names), limit, mode == MSG_DirModeBrowse ? &view : nullptr);
  state_ = State::Search;
  if (const int st = scope_->Start(); st != 0) {
    Fail("search", st);
    return false;
  }
  return true;
}

// Converts the scope's entries beyond taken_ into results and announces them in one call. taken_
// counts the scope's entries and results_ only grows, so indexes the owner already has stay valid
// during the search.
void AB_DirectorySearch::TakeResults() {
  const std::vector<MSG_DirectoryResult>& all = scope_->Results();
  if (taken_ >= all.size()) return;
  const uint32_t start = static_cast<uint32_t>(results_.size());
  for (; taken_ < all.size(); ++taken_) {
    const MSG_DirectoryResult& r = all[taken_];
    Result out;
    bool organization = false, commonName = false;
    for (int32_t id : asked_) {
      const char** names = LDIR_AttributeNames(server_, id);
      const std::string* first = nullptr;
      // The record's names for an attribute are tried in order, and the first one present in the
      // entry wins. Further values of the same attribute are ignored.
      for (const char** n = names; n && *n && !first; ++n)
        for (const auto& [a, v] : r.values)
          if (strcasecmp(a.c_str(), *n) == 0) {
            first = &v;
            break;
          }
      if (!first) continue;
      const int32_t attrib = SearchAttribOfDirectory(id);
      std::string text = *first;
      if (id == 3) {
        // Keeps just the mailboxes of the address text; the returned string is freed here.
        char* boxes = MSG_AddressListMailboxes(first->c_str());
        text = boxes ? boxes : "";
        std::free(boxes);
      }
      organization = organization || attrib == AB_SearchAttribOrganization;
      commonName = commonName || attrib == AB_SearchAttribCommonName;
      out.emplace_back(attrib, std::move(text));
    }
    out.emplace_back(AB_SearchAttribDistName, r.distName);
    // An entry without these attributes often carries them in its distinguished name, so they are
    // taken from there. If that fails too, the result holds an empty string.
    if (!organization) out.emplace_back(AB_SearchAttribOrganization, Component(r.distName, "o="));
    if (!commonName) out.emplace_back(AB_SearchAttribCommonName, Component(r.distName, "cn="));
    results_.push_back(std::move(out));
  }
  // Called last, when the whole batch is in place. The owner may stop the search here, which
  // deletes the scope, so nothing after this call may use the scope's list.
  if (owner_) owner_->SearchResultsArrived(this, start, static_cast<uint32_t>(results_.size()) - start);
}

void AB_DirectorySearch::Fail(const char* what, int code) {
  const char* name = NameOf(server_);
  // Only the low byte is shown, as two digits: code 32 appears as 0x20.
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(code) & 0xFFu);
  const char* reason = LDC_ErrorText(code);
  std::string text = std::string("Failed to ") + what + " '" + (name ? name : "") + "' due to LDAP error '" +
                     (reason ? reason : "") + "' (0x" + hex + ")";
  FE_ShowAlert(context_, text.c_str());
  // A failure without a code is stored as -1, so it can't be mistaken for success.
  code_ = code ? code : -1;
  Finish();
}

void AB_DirectorySearch::Finish() {
  // Read before Close() clears it. A failure during Start() or ModifyPhoto() happens before
  // running_ is set, so the owner isn't called and the return value speaks instead.
  const bool was = running_;
  Close();
  if (was && owner_) owner_->SearchFinished(this);
}

void AB_DirectorySearch::Close() {
  // Raised on every close, even when nothing was running, so that Step() can detect a restart from
  // inside a callback.
  ++generation_;
  running_ = false;
  if (timer_) FE_TimerRemove(timer_);
  timer_ = 0;
  // The scope works on this connection and therefore goes before the unbind.
  delete scope_;
  scope_ = nullptr;
  if (ld_) LDC_Unbind(ld_);
  ld_ = nullptr;
  bindId_ = -1;
  rawId_ = -1;
  modifyId_ = -1;
  // Results, code and terms are kept on purpose: the owner can still read them after the search
  // has ended, and ModifyPhoto() looks up its entry in them.
  raw_.clear();
  photo_.clear();
  photoDn_.clear();
  state_ = State::Idle;
}

int AB_DirectorySearch::Interrupt() {
  if (!running_) return AB_SearchNothingToInterrupt;
  // Stops at once and doesn't call SearchFinished(); a caller that needs to clean up after an
  // interrupt does so itself.
  Close();
  return 0;
}
