// The composition fields. Header slots own their strings; the forward list
// grows ten entries at a time. Newsgroups given as news URLs become bare group
// names and fix the one server the message is posted to.
#include "mail/compose/msgcompfields.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/panes/msgpane.h"
#include "mail/protocols/nntp.h"
#include "net/neterror.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {
// A field added after slot 22 needs its bit in this mask, or SlotOf rejects it.
constexpr uint32_t kKnownFields = 0x7FFFFF;  // slots 0 to 22

// Accepts exactly one known bit: 0x40 gives slot 6, while 0, 0x3 (two bits) and 0x800000 (past the
// mask) give -1.
int SlotOf(uint32_t id) {
  if (id == 0 || (id & (id - 1)) != 0 || (id & kKnownFields) == 0) return -1;
  return __builtin_ctz(id);
}

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

const char kOneServer[] = "Orchestrelle can only send a message to one news server at a time.";
}  // namespace

// A preference that cannot be read counts as unset: no receipt, kind 0.
MSG_CompositionFields::MSG_CompositionFields() {
  bool receipt = false;
  if (PREF_ReadBool("mail.request.return_receipt_on", &receipt) != 0) receipt = false;
  options_[MSG_OptReturnReceipt] = receipt;
  int32_t kind = 0;
  if (PREF_ReadInt("mail.request.return_receipt", &kind) != 0) kind = 0;
  receiptKind_ = kind;
}

// Duplicates the strings and the forward list instead of sharing pointers, since both objects free
// their own when they are destroyed.
MSG_CompositionFields::MSG_CompositionFields(const MSG_CompositionFields& other) {
  for (int i = 0; i < 32; i++) headers_[i] = Copy(other.headers_[i]);
  body_ = Copy(other.body_);
  for (int32_t i = 0; i < other.forwardCount_; i++) AddForwardedMessageUrl(other.forward_[i]);
  std::memcpy(options_, other.options_, sizeof options_);
  receiptKind_ = other.receiptKind_;
}

MSG_CompositionFields::~MSG_CompositionFields() {
  for (char*& h : headers_) free(h);
  free(body_);
  for (int32_t i = 0; i < forwardCount_; i++) free(forward_[i]);
  free(forward_);
}

// Text and field identifier in, owned copy out; null clears the field. A Newsgroups value with a
// colon is taken as news URLs and goes through StoreNewsgroupUrls.
int MSG_CompositionFields::StoreField(uint32_t id, const char* text) {
  int slot = SlotOf(id);
  if (slot < 0) return 0;
  // FieldText hands out the stored pointer itself. Without this test, storing that pointer back
  // would free the text before it is copied.
  if (text == headers_[slot]) return 0;
  if (id == MSG_FieldNewsgroups && text && std::strchr(text, ':')) return StoreNewsgroupUrls(text);
  free(headers_[slot]);
  headers_[slot] = nullptr;
  if (!text) return 0;
  headers_[slot] = strdup(text);
  return headers_[slot] ? 0 : NET_OUT_OF_MEMORY;
}

const char* MSG_CompositionFields::FieldText(uint32_t id) const {
  int slot = SlotOf(id);
  if (slot < 0) return nullptr;
  return headers_[slot] ? headers_[slot] : "";
}

// News URLs in the Newsgroups value: each must name a group on the one news
// server this message posts to. Any failure keeps the text as given.
int MSG_CompositionFields::StoreNewsgroupUrls(const char* text) {
  std::vector<std::string> groups;
  bool ok = true, oneServerError = false;
  std::string value = text;
  size_t pos = 0;
  while (ok) {
    // Commas and spaces both separate items, in runs of whatever length, so "a,, b" holds two
    // items and an empty tail ends the loop.
    pos = value.find_first_not_of(", ", pos);
    if (pos == std::string::npos) break;
    size_t end = value.find_first_of(", ", pos);
    std::string item = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end;
    // One item that is not a news URL makes the whole value stay as typed, without an alert.
    if (NET_SchemeKind(item.c_str()) != URL_NEWS) {
      ok = false;
      break;
    }
    char *host = nullptr, *group = nullptr, *articleId = nullptr, *query = nullptr;
    bool secure = false;
    NET_ParseNewsURL(item.c_str(), &host, &secure, &group, &articleId, &query);
    std::string post = std::string(secure ? "snews" : "news") + "://" + (host ? host : "") + "/";
    std::string name = group ? group : "";
    free(host);
    free(group);
    free(articleId);
    free(query);
    const char* current = headers_[SlotOf(MSG_FieldNewsPostUrl)];
    if (current && *current && strcasecmp(current, post.c_str()) != 0) {
      ok = false;
      oneServerError = true;
      break;
    }
    if (int rv = StoreField(MSG_FieldNewsPostUrl, post.c_str()); rv != 0) return rv;
    groups.push_back(name);
    if (pos == std::string::npos) break;
  }
  int slot = SlotOf(MSG_FieldNewsgroups);
  std::string joined;
  if (ok) {
    for (size_t i = 0; i < groups.size(); i++) joined += (i ? ", " : "") + groups[i];
  } else {
    // The alert needs the owning pane's window; fields without an owner keep the text silently.
    if (oneServerError && owner_) {
      ViewContext* context = owner_->WindowContext();
      if (context && context->ops && context->ops->showAlert) context->ops->showAlert(context, kOneServer);
    }
    joined = text;
  }
  // Written to the slot directly: text kept as typed still has its colon, and StoreField would
  // send it straight back here.
  free(headers_[slot]);
  headers_[slot] = strdup(joined.c_str());
  return headers_[slot] ? 0 : NET_OUT_OF_MEMORY;
}

int MSG_CompositionFields::SetBodyText(const char* text) {
  char* copy = nullptr;
  if (text) {
    // Copying before the old body is freed keeps that body when memory runs out, and lets the
    // caller pass the current body text itself.
    copy = strdup(text);
    if (!copy) return NET_OUT_OF_MEMORY;
  }
  free(body_);
  body_ = copy;
  return 0;
}

int MSG_CompositionFields::AppendBodyText(const char* text) {
  if (!text || !*text) return 0;
  if (!body_ || !*body_) return SetBodyText(text);
  size_t a = std::strlen(body_), b = std::strlen(text);
  // On failure realloc leaves the old block valid, so body_ is replaced only after the check.
  auto* joined = static_cast<char*>(realloc(body_, a + b + 1));
  if (!joined) return NET_OUT_OF_MEMORY;
  // The extra byte brings the terminator along.
  std::memcpy(joined + a, text, b + 1);
  body_ = joined;
  return 0;
}

int MSG_CompositionFields::AddForwardedMessageUrl(const char* url) {
  if (!url || !*url) return -1;
  if (forwardCount_ == forwardSize_) {
    auto* grown = static_cast<char**>(realloc(forward_, sizeof(char*) * (forwardSize_ + 10)));
    if (!grown) return NET_OUT_OF_MEMORY;
    // The grown array is stored before the string is copied, so if that copy fails the list is
    // still consistent, with spare room and an unchanged count.
    forward_ = grown;
    forwardSize_ += 10;
  }
  char* copy = strdup(url);
  if (!copy) return NET_OUT_OF_MEMORY;
  forward_[forwardCount_++] = copy;
  return 0;
}

const char* MSG_CompositionFields::ForwardedMessageUrl(int32_t index) const {
  return index >= 0 && index < forwardCount_ ? forward_[index] : nullptr;
}

int MSG_CompositionFields::SetFlag(int index, bool value) {
  // options_ has five entries; another index would write outside it.
  if (index < 0 || index > 4) return -1;
  options_[index] = value;
  return 0;
}
