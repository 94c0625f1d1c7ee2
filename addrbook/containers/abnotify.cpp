// Broadcasts of the address-book announcers and the address parser.
#include "addrbook/containers/abnotify.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msgaddr.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/viewcontext.h"

namespace {

// Calls fn on every listener of the wanted kind, last to first. A listener
// removed during the walk is not called; one removing itself shifts only
// the slots already passed.
template <typename L, typename Fn>
void Broadcast(AB_ChangeAnnouncer* a, Fn fn) {
  if (!a) return;
  for (int i = a->Count() - 1; i >= 0; --i) {
    // A callback may remove several listeners at once, so the count taken at the start can be
    // stale: with five held and three removed during the call for slot 4, slots 3 and 2 no longer
    // exist and are passed over.
    if (i >= a->Count()) continue;
    auto* base = static_cast<AB_ChangeListener*>(a->Item(i));
    if (!base) continue;
    // Listeners of different kinds can share one announcer, so the cast picks out those of kind L
    // and skips the others.
    if (auto* l = dynamic_cast<L*>(base)) fn(l);
  }
}

// Text of only white space gives an empty string: the first loop moves a up to b and the second
// then has nothing to do. The casts matter because isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

int32_t AB_ReferencedObject::Release() {
  // The count is kept in a local because Destroy deletes the object, after which refCount_ can't
  // be read. Close runs before Destroy, while virtual calls still reach the derived class.
  const int32_t left = --refCount_;
  if (left == 0) {
    Close();
    Destroy();
  }
  return left;
}

bool AB_ChangeAnnouncer::AddListener(AB_ChangeListener* listener) {
  if (!listener || FindFrom(0, listener) >= 0) return false;
  Append(listener);
  return true;
}

bool AB_ChangeAnnouncer::RemoveListener(AB_ChangeListener* listener) {
  const int i = listener ? FindFrom(0, listener) : -1;
  if (i < 0) return false;
  RemoveItems(i, 1);
  return true;
}

void AB_NotifyContainerAttribChange(AB_ChangeAnnouncer* a, AB_ContainerInfo* c, int32_t code, MSG_Pane* pane) {
  Broadcast<AB_ContainerListener>(a, [&](AB_ContainerListener* l) { l->ContainerAttribChanged(c, code, pane); });
}

// Each container listener is told twice, by id and then by index. The id-based and index-based
// listener classes each ignore one of the two, so they react once. A listener must survive the
// first call, since the second uses the same pointer.
void AB_NotifyEntriesChanged(AB_ChangeAnnouncer* a, AB_ContainerInfo* c, int32_t code, uint32_t index, uint32_t entryId,
                             MSG_Pane* pane) {
  Broadcast<AB_ContainerListener>(a, [&](AB_ContainerListener* l) {
    l->EntriesChangedById(c, code, entryId, pane);
    l->EntriesChangedByIndex(c, code, index, 1, pane);
  });
}

// No entry id is sent here, so a listener that handles only ids learns nothing from this notice.
void AB_NotifyEntriesChangedByIndex(AB_ChangeAnnouncer* a, AB_ContainerInfo* c, int32_t code, uint32_t first,
                                    int32_t count, MSG_Pane* pane) {
  Broadcast<AB_ContainerListener>(
      a, [&](AB_ContainerListener* l) { l->EntriesChangedByIndex(c, code, first, count, pane); });
}

void AB_NotifyContainerClosing(AB_ChangeAnnouncer* a, AB_ContainerInfo* c) {
  // Broadcast accepts a null announcer, but AnnouncingContainer is called on it before that.
  if (!a) return;
  AB_ContainerInfo* which = c ? c : a->AnnouncingContainer();
  Broadcast<AB_ContainerListener>(a, [&](AB_ContainerListener* l) { l->ContainerClosing(which); });
}

void AB_NotifyPaneClosing(AB_ChangeAnnouncer* a, MSG_Pane* pane) {
  if (!a) return;
  MSG_Pane* which = pane ? pane : a->AnnouncingPane();
  Broadcast<AB_PaneListener>(a, [&](AB_PaneListener* l) { l->PaneClosing(which); });
}

AB_AddressParser::~AB_AddressParser() { std::free(domain_); }

AB_Status AB_AddressParser::Close() {
  std::free(domain_);
  // Release runs Close and then the destructor, which frees domain_ again, so it must be null by
  // then. looked_ stays set, so DefaultDomain returns null after a Close.
  domain_ = nullptr;
  return AB_SUCCESS;
}

const char* AB_AddressParser::DefaultDomain() {
  if (looked_) return domain_;
  // Set before the lookup, so that finding no domain is remembered too.
  looked_ = true;
  char* pref = nullptr;
  if (PREF_ReadStringCopy("mail.identity.defaultdomain", &pref) >= 0 && pref) {
    std::string d = Trim(pref);
    d.erase(0, d.find_first_not_of('@') == std::string::npos ? d.size() : d.find_first_not_of('@'));
    if (!d.empty() && d.find('@') == std::string::npos) domain_ = strdup(d.c_str());
  }
  std::free(pref);
  if (!domain_) {
    const char* own = FE_IdentityEmail();
    const char* at = own ? std::strchr(own, '@') : nullptr;
    if (at && at[1]) {
      const std::string d = Trim(at + 1);
      if (!d.empty()) domain_ = strdup(d.c_str());
    }
  }
  return domain_;
}

// The new parser starts with one reference, which belongs to the caller and is given up with
// Release.
AB_Status AB_CreateAddressParser(int32_t charset, AB_AddressParser** out) {
  if (!out) return AB_INVALID_ARGUMENT;
  *out = new AB_AddressParser(charset);
  return AB_SUCCESS;
}

// Appends one address to the list in *inout, which may be null and must otherwise be from malloc.
// On any error the old list is left as it was.
AB_Status AB_QualifyAddress(AB_AddressParser* parser, char** inout, const char* name, const char* mailbox, int32_t,
                            bool qualify) {
  if (!inout || !mailbox) return AB_INVALID_ARGUMENT;
  char* box = nullptr;
  if (MSG_UnquoteAddressPart(mailbox, &box) != 0 || !box) return AB_FAILURE;
  std::string address = box;
  std::free(box);
  if (qualify && parser && address.find_first_of("@!%") == std::string::npos)
    if (const char* domain = parser->DefaultDomain()) address += std::string("@") + domain;
  std::string out = *inout ? *inout : "";
  if (!out.empty()) out += ", ";
  char* plainName = nullptr;
  if (MSG_UnquoteAddressPart(name ? name : "", &plainName) != 0) return AB_INVALID_ARGUMENT;
  char* joined = MSG_JoinNameAndMailbox(plainName ? plainName : "", address.c_str());
  std::free(plainName);
  if (joined) out += joined;
  std::free(joined);
  char* result = strdup(out.c_str());
  if (!result) return AB_OUT_OF_MEMORY;
  // The old list is released only now, when its text has been copied into the result.
  std::free(*inout);
  *inout = result;
  return AB_SUCCESS;
}

// Any earlier *out is overwritten without being freed. An empty split succeeds with *out null. If
// an address fails midway, *out keeps those joined before it, and the caller still has to free it.
AB_Status AB_QualifyAddressList(AB_AddressParser* parser, char** out, const char* list, int32_t charset, bool qualify) {
  if (!list || !out) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  char *names = nullptr, *boxes = nullptr;
  const int n = MSG_SplitAddressList(list, &names, &boxes);
  if (n < 0) return n == -1 ? AB_FAILURE : AB_OUT_OF_MEMORY;
  const char* name = names;
  const char* box = boxes;
  AB_Status status = AB_SUCCESS;
  for (int i = 0; i < n && status == AB_SUCCESS; ++i) {
    status = AB_QualifyAddress(parser, out, name, box, charset, qualify);
    // Names and mailboxes are each packed as consecutive null-terminated strings, so both pointers
    // step past the terminator together to stay paired.
    name += std::strlen(name) + 1;
    box += std::strlen(box) + 1;
  }
  std::free(names);
  std::free(boxes);
  return status;
}
