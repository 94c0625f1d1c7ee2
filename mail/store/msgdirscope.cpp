// The directory scope of a search.
#include "mail/store/msgdirscope.h"

#include <algorithm>
#include <cstdlib>

#include "ldap/ldap.h"

namespace {

// A search of the root entry asks for these by name. Start walks the array up to the null, so a
// new name goes before it.
const char* kRootAttributes[] = {"supportedControl", "supportedLDAPVersion", "namingContexts", nullptr};

// With 1000 entries waiting, three steps read 768 messages and the fourth takes the last 232 and
// the result that ends the search.
constexpr int kMessagesPerStep = 256;

}  // namespace

// The connection is borrowed: nothing here closes it, and the destructor may still send an abandon
// on it, so it must outlive the scope. A null base or filter becomes an empty string, and the view
// is copied, so the caller's own need not last.
MSG_DirectoryScope::MSG_DirectoryScope(LdcConnection* ld, int32_t mode, const char* base, const char* filter,
                                       std::vector<std::string> attributes, int32_t sizeLimit,
                                       const MSG_DirectoryView* view)
    : ld_(ld),
      mode_(mode),
      base_(base ? base : ""),
      filter_(filter ? filter : ""),
      attributes_(std::move(attributes)),
      sizeLimit_(sizeLimit) {
  if (view) {
    view_ = *view;
    hasView_ = true;
  }
}

MSG_DirectoryScope::~MSG_DirectoryScope() { Abort(); }

int MSG_DirectoryScope::Start() {
  if (!ld_) return LDC_PARAM_ERROR;
  std::vector<char*> attrs;
  if (mode_ == MSG_DirModeCapabilities) {
    for (const char** a = kRootAttributes; *a; ++a) attrs.push_back(const_cast<char*>(*a));
  } else {
    for (const std::string& a : attributes_) attrs.push_back(const_cast<char*>(a.c_str()));
  }
  attrs.push_back(nullptr);
  std::string filter = filter_;
  std::vector<LdcControl*> controls;
  if (mode_ == MSG_DirModeBrowse) {
    if (!hasView_) return LDC_PARAM_ERROR;
    // The spec names the filter and the sort keys; a filter given apart wins.
    const size_t colon = view_.searchSpec.find(':');
    const std::string given = colon == std::string::npos ? "cn" : view_.searchSpec.substr(colon + 1);
    // Directory attributes are text, and many schemas give them no
    // ordering rule: a key without one sorts ignoring case.
    std::string keys;
    for (size_t at = 0; at < given.size();) {
      const size_t end = std::min(given.find(' ', at), given.size());
      if (end > at) {
        std::string key = given.substr(at, end - at);
        if (key.find(':') == std::string::npos) key += ":2.5.13.3";
        keys += (keys.empty() ? "" : " ") + key;
      }
      at = end + 1;
    }
    if (filter.empty()) filter = colon == std::string::npos ? "(objectclass=*)" : view_.searchSpec.substr(0, colon);
    LdcSortKey** sortKeys = nullptr;
    if (LDC_CreateSortKeyList(&sortKeys, keys.c_str()) != 0) return LDC_PARAM_ERROR;
    LdcControl* sort = nullptr;
    const int made = LDC_CreateSortControl(ld_, sortKeys, 1, &sort);
    LDC_FreeSortKeyList(sortKeys);
    if (made != 0) return made;
    LdcVLVRequest request{static_cast<int32_t>(view_.beforeCount), static_cast<int32_t>(view_.afterCount),
                          view_.assertion.empty() ? nullptr : const_cast<char*>(view_.assertion.c_str()),
                          static_cast<int32_t>(view_.targetOffset), static_cast<int32_t>(view_.contentCount)};
    LdcControl* vlv = nullptr;
    if (const int st = LDC_CreateVLVControl(ld_, &request, &vlv); st != 0) {
      LDC_FreeControl(sort);
      return st;
    }
    controls = {sort, vlv};
  }
  if (filter.empty()) filter = "(objectclass=*)";
  controls.push_back(nullptr);
  const int scope = mode_ == MSG_DirModeCapabilities ? LDC_SCOPE_BASE : LDC_SCOPE_SUBTREE;
  // A browse is bounded by its window instead, so the caller's size limit is not sent.
  const int32_t limit = mode_ == MSG_DirModeBrowse ? -1 : sizeLimit_;
  const int st =
      LDC_SearchExt(ld_, mode_ == MSG_DirModeCapabilities ? "" : base_.c_str(), scope, filter.c_str(), attrs.data(), 0,
                    controls.size() > 1 ? controls.data() : nullptr, nullptr, nullptr, limit, &messageId_);
  for (LdcControl* c : controls) LDC_FreeControl(c);
  // Minus one marks that no request is outstanding: Step then reports failure and Abort sends
  // nothing.
  if (st != 0) messageId_ = -1;
  return st;
}

int MSG_DirectoryScope::Step() {
  if (done_) return 1;
  if (messageId_ < 0) return -1;
  // The server's word bounds nothing: entries past what was asked end the
  // search as the size limit would, and one step reads a bounded number of
  // messages, so a server that sends without end neither fills memory nor
  // holds the caller.
  const size_t most = mode_ == MSG_DirModeCapabilities ? 1
                      : mode_ == MSG_DirModeBrowse     ? size_t(view_.beforeCount) + view_.afterCount + 1
                      : sizeLimit_ > 0                 ? size_t(sizeLimit_)
                                                       : 0;
  for (int budget = kMessagesPerStep; budget > 0; --budget) {
    // A zero timeout makes the call below a poll, which keeps the step from waiting.
    LdcTimeout now{0, 0};
    LdcMessage* message = nullptr;
    const int type = LDC_GetResult(ld_, messageId_, 0, &now, &message);
    if (type == 0) return 0;
    if (type < 0 || !message) {
      LDC_FreeMessage(message);
      messageId_ = -1;
      done_ = true;
      return -1;
    }
    if (type == LDC_RES_SEARCH_ENTRY) {
      if (most && results_.size() >= most) {
        LDC_FreeMessage(message);
        // Abort marks the scope done but sets no result code, so that is done here. The entries
        // already taken stay in Results.
        Abort();
        result_ = LDC_SIZELIMIT_EXCEEDED;
        return 1;
      }
      TakeEntry(message);
      LDC_FreeMessage(message);
      continue;
    }
    if (type == LDC_RES_SEARCH_RESULT) {
      TakeResult(message);
      messageId_ = -1;
      done_ = true;
      return 1;
    }
    LDC_FreeMessage(message);  // references are followed by the library
  }
  return 0;
}

void MSG_DirectoryScope::TakeEntry(LdcMessage* entry) {
  MSG_DirectoryResult r;
  if (char* dn = LDC_EntryDN(ld_, entry)) {
    r.distName = dn;
    LDC_Free(dn);
  }
  BerBuf* iter = nullptr;
  for (char* a = LDC_FirstAttribute(ld_, entry, &iter); a; a = LDC_NextAttribute(ld_, entry, iter)) {
    if (char** values = LDC_GetValues(ld_, entry, a)) {
      // An attribute with several values becomes several pairs under the same name, one for each
      // value.
      for (char** v = values; *v; ++v) r.values.emplace_back(a, *v);
      LDC_FreeValues(values);
    }
    LDC_Free(a);
  }
  if (iter) LDC_FreeBer(iter, 0);
  results_.push_back(std::move(r));
}

void MSG_DirectoryScope::TakeResult(LdcMessage* done) {
  LdcControl** controls = nullptr;
  int code = -1;
  if (LDC_ParseResult(ld_, done, &code, nullptr, nullptr, nullptr, &controls, 1) != 0) code = -1;
  result_ = code;
  if (mode_ == MSG_DirModeBrowse && controls) {
    int target = 0, count = 0, vlvResult = -1;
    if (LDC_ParseVLVResponse(ld_, controls, &target, &count, &vlvResult) == 0) {
      view_.targetOffset = static_cast<uint32_t>(target);
      view_.contentCount = static_cast<uint32_t>(count);
      // The view's own error counts only when the search itself reported success, so it cannot
      // hide the search's code.
      if (vlvResult != 0 && result_ == 0) result_ = vlvResult;
    }
  }
  LDC_FreeControls(controls);
}

void MSG_DirectoryScope::Abort() {
  // A finished or failed search has already reset the id, so the destructor can call this at any
  // point and abandons only a request still running.
  if (messageId_ >= 0 && ld_) LDC_Abandon(ld_, messageId_);
  messageId_ = -1;
  done_ = true;
}
