// Who a composition goes to, as far as HTML is concerned: one entry per
// address, per mail domain an address lies in, per newsgroup and per
// newsgroup hierarchy, each knowing whether it accepts HTML. The list is
// rebuilt by every analysis; a recipients dialog fills the new flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MSG_Pane;

enum MSG_HTMLAudienceKind : int32_t {
  MSG_AudienceAddress = 1,
  MSG_AudienceDomain = 2,
  MSG_AudienceNewsgroup = 3,
  MSG_AudienceHierarchy = 4,
};

struct MSG_HTMLAudienceEntry {
  std::string key;      // address text, domain, group, hierarchy (no ".*")
  std::string display;  // mailbox, "<everyone>@domain", group, "hier.*"
  int32_t kind = 0;
  bool html = false;
  bool newHtml = false;
  bool touched = false;
};

class MSG_HTMLAudienceList {
 public:
  // One (list index, display text) pair per entry of a view, ended by
  // index -1 and a null text.
  struct View {
    int32_t index;
    const char* display;
  };
  MSG_HTMLAudienceList() = default;
  ~MSG_HTMLAudienceList();
  MSG_HTMLAudienceList(const MSG_HTMLAudienceList&) = delete;
  MSG_HTMLAudienceList& operator=(const MSG_HTMLAudienceList&) = delete;

  // 0 (also for a duplicate of kind and key, which is not added), or the
  // out-of-memory code.
  int Add(const char* key, const char* display, int32_t kind, bool html);
  int32_t Count() const { return int32_t(entries_.size()); }
  MSG_HTMLAudienceEntry* At(int32_t i) { return i >= 0 && i < Count() ? entries_[size_t(i)] : nullptr; }
  // View 0: entries without HTML; 1: with. The list is sorted by kind
  // (stably) the first time a view is asked for.
  const View* GetView(int which);
  // After flags changed: the views are built again when next asked for.
  void ForgetViews() { viewsBuilt_ = false; }

 private:
  void BuildViews();
  std::vector<MSG_HTMLAudienceEntry*> entries_;
  std::vector<View> views_[2];
  bool viewsBuilt_ = false;
};

// The address book's knowledge of who prefers HTML mail. The address-book
// panes build on this library, so the program installs the real calls at
// its start; until then nobody is known to prefer HTML and a correction is
// not stored (and says so on standard error).
struct MSG_AddressBookHtmlCalls {
  bool (*get)(MSG_Pane* composition, const char* mailbox);
  bool (*set)(MSG_Pane* composition, const char* name, const char* mailbox, bool flag);
};
void MSG_SetAddressBookHtmlCalls(const MSG_AddressBookHtmlCalls* calls);

// True when the HTML text holds only markup plain text carries (paragraphs,
// breaks, citations, links whose text is their address).
bool MSG_HtmlConvertsToPlainText(const char* html);
