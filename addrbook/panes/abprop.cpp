// Person and mailing-list property panes.
#include "addrbook/panes/abprop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/abvcard.h"
#include "addrbook/panes/abcpane.h"
#include "addrbook/panes/abpane.h"
#include "addrbook/panes/abpaneapi.h"
#include "mail/store/msgaddr.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"

namespace {

// Backs two property sheets, one for a single address entry and one for a mailing list with its
// member lines. Edits collect in an AB_AttribValueArray, reads look there before asking a
// container, and Commit hands copies of the values to AddEntry or SetEntryAttributes, or to the
// vCard functions for the user's card. The list pane also tracks member lines and the ids of
// deleted rows, which its Commit turns into deletes, copies and adds on the list's container. Both
// panes hold references on their containers and listen to them, so changes made elsewhere arrive
// through EntriesChangedById and ContainerClosing.
bool IsDirectory(AB_ContainerInfo* container) { return container && container->GetType() == AB_LDAPContainer; }

}  // namespace

// --- AB_AttribValueArray ---------------------------------------------------------

AB_Status AB_AttribValueArray::Set(const AB_EntryValue& value, int16_t from, int16_t to) {
  // The copy is converted before any held value is touched, so a failure here leaves the earlier
  // value for that attribute in place.
  auto* copy = static_cast<AB_EntryValue*>(std::calloc(1, sizeof(AB_EntryValue)));
  if (!copy) return AB_OUT_OF_MEMORY;
  const AB_Status st = AB_CopyEntryValue(from, &value, to, copy);
  if (st != AB_SUCCESS) {
    std::free(copy);
    return st;
  }
  // Replacing in the same slot keeps one value per attribute: setting the same attribute twice
  // leaves Count() at 1, with the second value.
  for (AB_EntryValue*& held : values_)
    if (held->attrib == copy->attrib) {
      AB_ReleaseEntryValue(held);
      held = copy;
      return AB_SUCCESS;
    }
  values_.push_back(copy);
  return AB_SUCCESS;
}

// The returned pointer is still owned by the array and is good only until that attribute is set
// again or Clear runs.
const AB_EntryValue* AB_AttribValueArray::Find(AB_AttribID attrib) const {
  for (const AB_EntryValue* v : values_)
    if (v->attrib == attrib) return v;
  return nullptr;
}

AB_EntryValue* AB_AttribValueArray::Copy() const {
  // An empty array still asks for one element, because calloc may return null for zero and callers
  // treat null as out of memory.
  auto* out = static_cast<AB_EntryValue*>(std::calloc(values_.empty() ? 1 : values_.size(), sizeof(AB_EntryValue)));
  if (!out) return nullptr;
  for (size_t i = 0; i < values_.size(); ++i) AB_CopyEntryValue(0, values_[i], 0, &out[i]);
  return out;
}

// Emptying the vector after the releases lets the destructor run Clear again, as happens after the
// list pane's own explicit call.
void AB_AttribValueArray::Clear() {
  for (AB_EntryValue* v : values_) AB_ReleaseEntryValue(v);
  values_.clear();
}

// --- AB_PropertySheet -------------------------------------------------------------

AB_PropertySheet::AB_PropertySheet(AB_PaneAnnouncer* entryList) {
  // Without an entry list the view stays null, which the delete in the destructor accepts.
  if (entryList) entryList_ = new AB_ABPaneView(entryList, this);
}

AB_PropertySheet::~AB_PropertySheet() { delete entryList_; }

// An unknown kind also writes false, so a caller that looks only at the output still reads a
// defined value.
AB_Status AB_PropertySheet::GetFlag(int32_t kind, bool* out) {
  if (!out) return AB_INVALID_ARGUMENT;
  switch (kind) {
    case 1: *out = newEntry_; return AB_SUCCESS;
    case 2: *out = userCard_; return AB_SUCCESS;
    case 3: *out = editable_; return AB_SUCCESS;
    default: *out = false; return AB_INVALID_FLAG;
  }
}

// --- AB_PersonPane ----------------------------------------------------------------

AB_PersonPane::AB_PersonPane(ViewContext* context, MSG_Master* master, AB_ContainerInfo* container, uint32_t id,
                             AB_PaneAnnouncer* entryList, bool userCard)
    : MSG_Pane(context, master), AB_PropertySheet(entryList), entryId_(id) {
  userCard_ = userCard;
  // Directory entries are read-only. A null container does not count as a directory, so a sheet
  // opened without one starts out editable.
  editable_ = !IsDirectory(container);
  // The user's card is not a new entry, whatever the id. Otherwise the entry is new when there is
  // no container or the container does not accept the id.
  newEntry_ = !userCard && !(container && container->IsValidEntryID(id));
  Take(container);
}

AB_PersonPane::~AB_PersonPane() { Drop(); }

// Overwrites sheetContainer_ without releasing it, so a container already held has to go through
// Drop first.
void AB_PersonPane::Take(AB_ContainerInfo* container) {
  sheetContainer_ = container;
  if (!container) return;
  container->Acquire();
  container->AddListener(this);
}

void AB_PersonPane::Drop() {
  if (!sheetContainer_) return;
  AB_ContainerInfo* held = sheetContainer_;
  // Cleared before the calls below, so a closing notice sent while they run no longer matches
  // sheetContainer_. The listener goes before the reference, since Release may give up the last
  // one.
  sheetContainer_ = nullptr;
  held->RemoveListener(this);
  held->Release();
}

// A charset of 0 means the window's charset, and values are held in the window's charset either
// way. The loop stops at the first failure but keeps what it stored: if the second of three values
// fails, the first stays set.
AB_Status AB_PersonPane::SetValuesIn(const AB_EntryValue* values, uint16_t count, int16_t charset) {
  if (!values && count) return AB_INVALID_ARGUMENT;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  for (uint16_t i = 0; i < count; ++i) {
    const AB_Status st = values_.Set(values[i], charset ? charset : window, window);
    if (st != AB_SUCCESS) return st;
  }
  return AB_SUCCESS;
}

// Attributes that cannot be supplied are left out, so results are not aligned with the request.
// Asking for three when the second cannot be read gives a count of 2, with the third attribute in
// slot 1; callers must match on attrib.
AB_Status AB_PersonPane::GetValuesIn(const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count,
                                     int16_t charset) {
  if (!attribs || !out || !count) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  // The same variable carries the request in and the result out, so it is read before being
  // zeroed. If the allocation then fails, the caller sees a null array and a count of 0.
  const uint16_t asked = *count;
  *count = 0;
  auto* array = static_cast<AB_EntryValue*>(std::calloc(asked ? asked : 1, sizeof(AB_EntryValue)));
  if (!array) return AB_OUT_OF_MEMORY;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  uint16_t made = 0;
  for (uint16_t i = 0; i < asked; ++i) {
    // Pending edits win over the stored entry, so the sheet shows what Commit would write.
    if (const AB_EntryValue* edited = values_.Find(attribs[i])) {
      // made moves on only after a successful copy, so a failed one leaves its slot for the next
      // attribute.
      if (AB_CopyEntryValue(window, edited, charset ? charset : window, &array[made]) == AB_SUCCESS) ++made;
      continue;
    }
    // A new entry has no stored row to read, so only its edits can answer.
    if (newEntry_ || !sheetContainer_) continue;
    AB_EntryValue* read = nullptr;
    if (sheetContainer_->ReadEntryAttribute(window, entryId_, attribs[i], &read, true) == AB_SUCCESS && read) {
      array[made++] = *read;
      std::free(read);  // the text moved into the array
    }
  }
  *out = array;
  *count = made;
  return AB_SUCCESS;
}

// Only an entry not yet stored can change its container. Null is accepted and makes the sheet
// uneditable; a directory is refused because entries cannot be added there.
AB_Status AB_PersonPane::SetSheetContainer(AB_ContainerInfo* container) {
  if (!newEntry_ || IsDirectory(container)) return AB_FAILURE;
  if (container == sheetContainer_) return AB_SUCCESS;
  // Drop has to come first, as Take overwrites the pointer that Drop releases. The equal case has
  // already returned, so the container being taken is not the one being let go.
  Drop();
  Take(container);
  editable_ = container != nullptr;
  return AB_SUCCESS;
}

// A type set by the caller is kept. The list pane stores 0 in this attribute where this one stores
// 1.
AB_Status AB_PersonPane::SetDefaultType() {
  if (values_.Find(AB_attribEntryType)) return AB_SUCCESS;
  AB_EntryValue type{};
  type.attrib = AB_attribEntryType;
  type.u.number = 1;
  return values_.Set(type, 0, 0);
}

AB_Status AB_PersonPane::Commit() {
  // This test precedes SetDefaultType, which would itself add a value: a new entry nobody edited
  // is therefore not created.
  if (values_.Count() == 0) return AB_SUCCESS;
  AB_Status st = Validate();
  if (st != AB_SUCCESS) return st;
  if (newEntry_) SetDefaultType();
  if (userCard_) {
    // The user's card lives in the preferences as vCard lines.
    AB_EntryValue* copy = values_.Copy();
    if (!copy) return AB_OUT_OF_MEMORY;
    char* card = nullptr;
    // The card pointer decides success: null after this call fails the commit. The copied values
    // are released before that test, so both outcomes free them.
    VCARD_FromEntryValues(copy, values_.Count(), &card);
    AB_ReleaseEntryValues(copy, values_.Count());
    if (!card) return AB_FAILURE;
    VCARD_SaveIdentityCard(card);
    std::free(card);
    return AB_SUCCESS;
  }
  // A new entry without a container has nowhere to go yet, so its values stay in the pane and the
  // commit succeeds. An existing entry without one is an error.
  if (!sheetContainer_) return newEntry_ ? AB_SUCCESS : AB_FAILURE;
  if (!editable_) return AB_FAILURE;
  AB_EntryValue* copy = values_.Copy();
  if (!copy) return AB_OUT_OF_MEMORY;
  const uint16_t n = values_.Count();
  if (newEntry_) {
    uint32_t id = 0;
    st = sheetContainer_->AddEntry(WindowContext(), copy, n, AB_WindowCharsetOfContext(WindowContext()), &id, true);
    // Taking over the assigned id lets EntriesChangedById recognise later notices about this row.
    if (st == AB_SUCCESS && id) entryId_ = id;
  } else {
    st = sheetContainer_->SetEntryAttributes(WindowContext(), entryId_, copy, n);
  }
  // The container worked from a copy, so values_ keeps its own values whether the write succeeded
  // or failed.
  AB_ReleaseEntryValues(copy, n);
  return st;
}

// Sends the same change, 16, as a closing container or a removed entry, so the front end handles
// the three alike.
void AB_PersonPane::EntryListClosed() { FE_NotifyPaneChange(this, false, 16, 0); }

void AB_PersonPane::ContainerClosing(AB_ContainerInfo* container) {
  if (container == sheetContainer_) FE_NotifyPaneChange(this, false, 16, 0);
}

void AB_PersonPane::EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id, MSG_Pane*) {
  // Id 0 is ignored because a sheet for an unsaved entry can itself hold 0, and such a notice
  // would otherwise match it.
  if (container != sheetContainer_ || id != entryId_ || id == 0) return;
  if (code == AB_NoticeRemoved) FE_NotifyPaneChange(this, false, 16, 0);
  if (code == AB_NoticeChanged) FE_NotifyPaneChange(this, false, 15, 0);
}

// --- AB_MailingListPane -------------------------------------------------------------

AB_MailingListPane::AB_MailingListPane(MSG_Pane* opening, ViewContext* context, MSG_Master* master,
                                       AB_ContainerInfo* parent, uint32_t listId, AB_PaneAnnouncer* entryList)
    : MSG_LinedPane(context, master), AB_PropertySheet(entryList), opening_(opening), listId_(listId) {
  newEntry_ = listId == 0;
  // A directory parent is dropped silently, leaving parent_ null and the sheet uneditable. The
  // reference is taken here, but listening starts in LoadMembers.
  if (parent && !IsDirectory(parent)) {
    parent_ = parent;
    parent_->Acquire();
  }
  editable_ = parent_ != nullptr;
  LoadMembers();
}

// Gives back the member's container reference and its strings. The strings go through free while
// the struct itself comes from new. The caller must take the member out of members_, or clear the
// vector, since the pointer is dead afterwards.
void AB_MailingListPane::FreeMember(AB_ListMember* member) {
  if (!member) return;
  if (member->container) member->container->Release();
  std::free(member->address);
  std::free(member->distName);
  delete member;
}

AB_MailingListPane::~AB_MailingListPane() {
  for (AB_ListMember* m : members_) FreeMember(m);
  members_.clear();
  values_.Clear();
  // sheetContainer_ is stored without an Acquire, so this Release returns the reference that came
  // with AB_GetContainerForList.
  if (sheetContainer_) {
    sheetContainer_->RemoveListener(this);
    sheetContainer_->Release();
  }
  if (parent_) {
    parent_->RemoveListener(this);
    parent_->Release();
  }
}

// Suits a change whose data is already in place. Inserts and removals instead put the begin and
// end calls around the edit of members_.
void AB_MailingListPane::Notice(int32_t code, int32_t line, int32_t count) {
  NoticeBegin(code, line, count);
  NoticeEnd(code, line, count);
}

// Run by the constructor, and the place where the pane starts listening to its containers. Reload
// repeats the reading of rows without registering again.
AB_Status AB_MailingListPane::LoadMembers() {
  NoticeBegin(AB_PaneAll, 0, 0);
  if (parent_) parent_->AddListener(this);
  if (!newEntry_ && !sheetContainer_ && parent_) {
    AB_ContainerInfo* list = nullptr;
    // If the list cannot be opened, sheetContainer_ stays null and the pane simply has no member
    // lines.
    if (AB_GetContainerForList(WindowContext(), parent_, listId_, &list) == AB_SUCCESS) sheetContainer_ = list;
  }
  if (sheetContainer_) {
    sheetContainer_->AddListener(this);
    const uint32_t n = sheetContainer_->GetNumEntries();
    for (uint32_t i = 0; i < n; ++i) {
      auto* m = new AB_ListMember;
      m->container = sheetContainer_;
      // Each member holds its own reference, which FreeMember gives back. Its added flag stays
      // false, marking a row the list already stores, so Commit does not write it again.
      m->container->Acquire();
      m->id = sheetContainer_->GetEntryIDForIndex(i);
      members_.push_back(m);
    }
  }
  NoticeEnd(AB_PaneAll, 0, 0);
  return AB_SUCCESS;
}

AB_Status AB_MailingListPane::Reload() {
  NoticeBegin(AB_PaneAll, 0, 0);
  for (AB_ListMember* m : members_) FreeMember(m);
  members_.clear();
  // Rows that reappear must not stay queued for deletion, or the next Commit would remove them.
  // Attribute edits in values_ are not touched here.
  removed_.clear();
  if (sheetContainer_) {
    const uint32_t n = sheetContainer_->GetNumEntries();
    for (uint32_t i = 0; i < n; ++i) {
      auto* m = new AB_ListMember;
      m->container = sheetContainer_;
      m->container->Acquire();
      m->id = sheetContainer_->GetEntryIDForIndex(i);
      members_.push_back(m);
    }
  }
  NoticeEnd(AB_PaneAll, 0, 0);
  return AB_SUCCESS;
}

const AB_ListMember* AB_MailingListPane::Member(int32_t line) const {
  // The sign is tested before the cast, because -1 as size_t would become a huge index.
  return line >= 0 && static_cast<size_t>(line) < members_.size() ? members_[line] : nullptr;
}

// Returns 0 both for a line out of range and for a typed address that has no entry yet.
uint32_t AB_MailingListPane::GetMemberEntryID(int32_t line) const {
  const AB_ListMember* m = Member(line);
  return m ? m->id : 0;
}

AB_Status AB_MailingListPane::GetMemberAttributes(int32_t line, const AB_AttribID* attribs, AB_EntryValue** out,
                                                  uint16_t* count) {
  const AB_ListMember* m = Member(line);
  if (!m || !attribs || !out || !count) return AB_INVALID_ARGUMENT;
  // Members in a local container are read from it. Typed addresses and directory entries are
  // answered below from the text kept in the member.
  if (m->container && !IsDirectory(m->container))
    return m->container->GetEntryAttributes(AB_WindowCharsetOfContext(WindowContext()), m->id, attribs, out, count,
                                            true);
  auto* array = static_cast<AB_EntryValue*>(std::calloc(*count ? *count : 1, sizeof(AB_EntryValue)));
  if (!array) return AB_OUT_OF_MEMORY;
  for (uint16_t i = 0; i < *count; ++i) {
    const AB_AttribID a = attribs[i];
    // These three attributes all give the one stored text, since a typed member has no separate
    // fields to choose from.
    if (a == AB_attribFullAddress || a == AB_attribEmailAddress || a == AB_attribDisplayName) {
      array[i].attrib = a;
      array[i].u.string = strdup(m->address ? m->address : "");
    } else {
      AB_DefaultEntryValue(a, &array[i]);
    }
  }
  *out = array;
  return AB_SUCCESS;
}

// Unlike the person pane, this keeps slot i for attribs[i] and leaves the count as asked. An
// attribute with neither an edit nor a stored value gets its default, so asking for three gives
// three slots.
AB_Status AB_MailingListPane::GetValues(const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count) {
  if (!attribs || !out || !count) return AB_INVALID_ARGUMENT;
  const uint16_t asked = *count;
  auto* array = static_cast<AB_EntryValue*>(std::calloc(asked ? asked : 1, sizeof(AB_EntryValue)));
  if (!array) return AB_OUT_OF_MEMORY;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  for (uint16_t i = 0; i < asked; ++i) {
    if (const AB_EntryValue* edited = values_.Find(attribs[i])) {
      AB_CopyEntryValue(window, edited, window, &array[i]);
      continue;
    }
    AB_EntryValue* read = nullptr;
    // The list's own attributes are read from the parent under listId_, since the list is itself
    // an entry there; sheetContainer_ holds its members.
    if (!newEntry_ && parent_ && parent_->ReadEntryAttribute(window, listId_, attribs[i], &read, true) == AB_SUCCESS &&
        read) {
      array[i] = *read;
      std::free(read);
    } else {
      AB_DefaultEntryValue(attribs[i], &array[i]);
    }
  }
  *out = array;
  return AB_SUCCESS;
}

AB_Status AB_MailingListPane::SetValues(const AB_EntryValue* values, uint16_t count) {
  if (!values && count) return AB_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < count; ++i) {
    // A shallow copy, so that changing attrib does not alter the caller's value; Set makes the
    // lasting copy.
    AB_EntryValue v = values[i];
    // A full name is kept as the display name, the attribute Validate checks. If one call gives
    // both, the later one wins.
    if (v.attrib == AB_attribFullName) v.attrib = AB_attribDisplayName;
    const AB_Status st = values_.Set(v, 0, 0);
    if (st != AB_SUCCESS) return st;
  }
  return AB_SUCCESS;
}

// For a list this changes parent_, where the list will be created, and only before the list
// exists. Unlike the person pane, null is refused.
AB_Status AB_MailingListPane::SetSheetContainer(AB_ContainerInfo* container) {
  if (!newEntry_ || sheetContainer_ || !container || IsDirectory(container)) return AB_FAILURE;
  // Returning here avoids releasing and registering again on the container already in use.
  if (container == parent_) return AB_SUCCESS;
  if (parent_) {
    parent_->RemoveListener(this);
    parent_->Release();
  }
  parent_ = container;
  parent_->Acquire();
  // LoadMembers already ran in the constructor, so a parent chosen later has to be registered
  // here.
  parent_->AddListener(this);
  editable_ = true;
  return AB_SUCCESS;
}

AB_Status AB_MailingListPane::Validate() {
  const AB_AttribID name = AB_attribDisplayName;
  AB_EntryValue* v = nullptr;
  uint16_t n = 1;
  // Starting from true means a failed read counts as a missing name. Going through GetValues lets
  // a name already stored in the parent pass without being edited.
  bool empty = true;
  if (GetValues(&name, &v, &n) == AB_SUCCESS && v) {
    empty = !v->u.string || !*v->u.string;
    AB_ReleaseEntryValues(v, n);
  }
  if (!empty) return AB_SUCCESS;
  // The user is told here, so Commit only passes the status on.
  FE_ShowAlert(WindowContext(), "You must enter a list name.");
  return AB_INVALID_FLAG;
}

// Commit calls this just before copying the values for AddEntry, so the type is part of the new
// entry.
AB_Status AB_MailingListPane::SetDefaultType() {
  if (values_.Find(AB_attribEntryType)) return AB_SUCCESS;
  AB_EntryValue type{};
  type.attrib = AB_attribEntryType;
  type.u.number = 0;
  return values_.Set(type, 0, 0);
}

bool AB_MailingListPane::IsPresent(const AB_ListMember* member) const {
  if (!member->container) return false;
  // Roots are compared because one entry can be reached through the list or through its book. Id
  // 42 from either counts as the same member when both share a root. Typed addresses have no
  // container and are not matched.
  AB_ContainerInfo* root = member->container->GetRootContainer();
  for (const AB_ListMember* m : members_)
    if (m != member && m->container && m->id == member->id && m->container->GetRootContainer() == root) return true;
  return false;
}

// Takes over the member on every path: it is either inserted or freed, so callers must not use it
// afterwards.
AB_Status AB_MailingListPane::InsertMember(int32_t line, AB_ListMember* member, bool replace) {
  const bool valid = line >= 0 && static_cast<size_t>(line) < members_.size();
  // A line outside the list means append: with three members, both -1 and 7 give position 3.
  const size_t position = valid ? static_cast<size_t>(line) : members_.size();
  if (IsPresent(member)) {
    FreeMember(member);
    return AB_NAME_IN_USE;
  }
  if (replace && valid) {
    AB_ListMember* old = members_[position];
    if (old->container && member->container && old->id == member->id &&
        old->container->GetRootContainer() == member->container->GetRootContainer()) {
      FreeMember(member);
      return AB_FAILURE;
    }
    const int32_t at = static_cast<int32_t>(position);
    // Removing through RemoveMembers announces the lost line and queues a stored row for deletion
    // at Commit.
    RemoveMembers(&at, 1);
  }
  const auto at = static_cast<int32_t>(std::min(position, members_.size()));
  NoticeBegin(AB_PaneInserted, at, 1);
  members_.insert(members_.begin() + at, member);
  NoticeEnd(AB_PaneInserted, at, 1);
  return AB_SUCCESS;
}

AB_Status AB_MailingListPane::RemoveMembers(const int32_t* lines, int32_t count) {
  if (!lines || count <= 0) return AB_SUCCESS;
  std::vector<AB_ListMember*> gone;
  for (int32_t i = 0; i < count; ++i)
    if (const AB_ListMember* m = Member(lines[i])) gone.push_back(const_cast<AB_ListMember*>(m));
  for (AB_ListMember* m : gone) {
    auto it = std::find(members_.begin(), members_.end(), m);
    // A line given twice is found only once; the second round stops here, before the freed member
    // would be read.
    if (it == members_.end()) continue;
    // Only rows the list already stores need deleting at Commit. A member added in this pane just
    // disappears. The id must be taken before FreeMember runs.
    if (m->container && m->container == sheetContainer_ && !m->added) removed_.push_back(m->id);
    const auto position = static_cast<int32_t>(it - members_.begin());
    // A removal is announced as an insertion with a count of -1.
    NoticeBegin(AB_PaneInserted, position, -1);
    members_.erase(it);
    NoticeEnd(AB_PaneInserted, position, -1);
    FreeMember(m);
  }
  return AB_SUCCESS;
}

AB_Status AB_MailingListPane::AddMemberEntry(int32_t line, AB_ContainerInfo* container, uint32_t id, bool replace) {
  if (!container || id == 0) return AB_INVALID_ARGUMENT;
  auto* m = new AB_ListMember;
  m->added = true;
  m->container = container;
  container->Acquire();
  m->id = id;
  // The address and distName are fetched now because GetMemberAttributes shows the held text for
  // directory members, and Commit queues the copy by distName.
  if (IsDirectory(container)) {
    m->address = container->GetFullAddress(id);
    AB_EntryValue* dn = nullptr;
    if (container->ReadEntryAttribute(0, id, AB_attribDistName, &dn, false) == AB_SUCCESS && dn) {
      m->distName = dn->u.string ? strdup(dn->u.string) : nullptr;
      AB_ReleaseEntryValues(dn, 1);
    }
  }
  return InsertMember(line, m, replace);
}

AB_Status AB_MailingListPane::AddMembersFromText(int32_t line, const char* text, bool replace) {
  if (!text) return AB_INVALID_ARGUMENT;
  char *names = nullptr, *boxes = nullptr;
  // Both results are packed strings laid end to end, which is why the loop steps past each
  // terminator with strlen + 1. An empty result adds nothing and returns success.
  const int n = MSG_SplitAddressList(text, &names, &boxes);
  if (n < 0) return AB_FAILURE;
  // Before a new list is created there is no list container, so the search starts from the
  // parent's root.
  AB_ContainerInfo* holder = sheetContainer_ ? sheetContainer_ : parent_;
  AB_ContainerInfo* root = holder ? holder->GetRootContainer() : nullptr;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  AB_Status st = AB_SUCCESS;
  const char* name = names;
  const char* box = boxes;
  for (int i = 0; i < n; ++i) {
    auto* m = new AB_ListMember;
    m->added = true;
    m->address = MSG_JoinNameAndMailbox(name, box);
    if (root) {
      const AB_AttribID email = AB_attribEmailAddress;
      uint32_t* ids = nullptr;
      uint32_t found = 0;
      // Only a single match ties the address to an existing entry; with none or several the typed
      // text is kept. A tied member drops its text, as the container supplies it from then on.
      if (root->SearchLocal(&email, 1, box, window, &ids, &found) == AB_SUCCESS && found == 1) {
        m->container = root;
        root->Acquire();
        m->id = ids[0];
        std::free(m->address);
        m->address = nullptr;
      }
      std::free(ids);
    }
    st = InsertMember(line >= 0 ? line + i : -1, m, replace);
    name += std::strlen(name) + 1;
    box += std::strlen(box) + 1;
  }
  std::free(names);
  std::free(boxes);
  return st;
}

bool AB_MailingListPane::CanDropOnList(MSG_Pane* source, const int32_t* lines, int32_t count) {
  if (!source || !lines || count <= 0) return false;
  const int32_t kind = source->PaneKind();
  // These panes may drop whatever lines they show. A container pane qualifies only if each dragged
  // line is a mailing list, and one other container refuses the whole drop.
  if (kind == AB_ABPANE || kind == AB_PICKERPANE) return true;
  if (kind != AB_CONTAINERPANE) return false;
  auto* from = static_cast<AB_ContainerPane*>(source);
  for (int32_t i = 0; i < count; ++i) {
    AB_ContainerInfo* c = from->ContainerAt(lines[i]);
    if (!c || c->GetType() != AB_MListContainer) return false;
  }
  return true;
}

AB_Status AB_MailingListPane::DropOnList(int32_t line, MSG_Pane* source, const int32_t* lines, int32_t count) {
  if (!CanDropOnList(source, lines, count)) return AB_FAILURE;
  AB_Status st = AB_SUCCESS;
  if (source->PaneKind() == AB_CONTAINERPANE) {
    auto* lists = static_cast<AB_ContainerPane*>(source);
    for (int32_t i = 0; i < count; ++i) {
      // The cast relies on CanDropOnList having checked the container type. The list joins as its
      // entry in the parent book, not as its separate members.
      auto* list = static_cast<AB_NonDirectoryContainerInfo*>(lists->ContainerAt(lines[i]));
      st = AddMemberEntry(line >= 0 ? line + i : -1, list->Parent(), list->ListId(), false);
    }
    return st;
  }
  auto* from = static_cast<AB_Pane*>(source);
  for (int32_t i = 0; i < count; ++i) {
    st = AddMemberEntry(line >= 0 ? line + i : -1, from->GetContainerForLine(lines[i]),
                        from->GetEntryIDForLine(lines[i]), false);
  }
  return st;
}

AB_Status AB_MailingListPane::Commit() {
  AB_Status st = Validate();
  if (st != AB_SUCCESS) return st;
  // While this is set, added, replaced and reset notices caused by the writes below are ignored;
  // otherwise members already on screen could be inserted again. Each exit after this point clears
  // it.
  committing_ = true;
  ViewContext* context = WindowContext();
  const int16_t window = AB_WindowCharsetOfContext(context);
  // The list must exist before its members can be written, as they go into its own container.
  if (newEntry_ && !sheetContainer_) {
    if (!parent_) {
      committing_ = false;
      return AB_SUCCESS;
    }
    SetDefaultType();
    AB_EntryValue* copy = values_.Copy();
    const uint16_t n = values_.Count();
    uint32_t id = 0;
    st = copy ? parent_->AddEntry(context, copy, n, window, &id, true) : AB_OUT_OF_MEMORY;
    AB_ReleaseEntryValues(copy, n);
    if (st == AB_SUCCESS && id) {
      listId_ = id;
      AB_ContainerInfo* list = nullptr;
      st = AB_GetContainerForList(context, parent_, id, &list);
      if (st == AB_SUCCESS && list) {
        sheetContainer_ = list;
        sheetContainer_->AddListener(this);
      }
      // From here a second Commit updates this list instead of creating another.
      newEntry_ = false;
    }
  }
  if (parent_ && sheetContainer_ && st == AB_SUCCESS) {
    // Queued deletions are sent once and then forgotten, so a repeated Commit does not send them
    // again.
    if (!removed_.empty()) {
      sheetContainer_->DeleteEntries(removed_.data(), static_cast<int32_t>(removed_.size()));
      removed_.clear();
    }
    if (values_.Count()) {
      AB_EntryValue* copy = values_.Copy();
      if (copy) parent_->SetEntryAttributes(context, listId_, copy, values_.Count());
      AB_ReleaseEntryValues(copy, values_.Count());
    }
    sheetContainer_->UpdateProperties();
    for (AB_ListMember* m : members_) {
      if (!m->added) continue;
      AB_Status one = AB_SUCCESS;
      if (m->container && IsDirectory(m->container)) {
        // Directory entries are not copied directly: the copy is queued, and success here clears
        // the added flag.
        one = AB_QueueDirectoryCopy(this, m->distName, sheetContainer_, m->container);
      } else if (m->container) {
        one = m->container->CopyEntries(context, sheetContainer_, &m->id, 1, false);
        // A member of the list's own book is now a row of the list.
        if (one == AB_SUCCESS && m->container->GetRootContainer() == sheetContainer_->GetRootContainer()) {
          // Pointing the member at the list lets RemoveMembers see it as a stored row and queue
          // its deletion.
          m->container->Release();
          m->container = sheetContainer_;
          m->container->Acquire();
        }
      } else {
        AB_EntryValue* typed = nullptr;
        uint16_t n = 0;
        one = AB_ValuesFromTypedText(m->address, window, &typed, &n);
        uint32_t id = 0;
        if (one == AB_SUCCESS) one = sheetContainer_->AddEntry(context, typed, n, window, &id, false);
        AB_ReleaseEntryValues(typed, n);
        // The typed address now has an entry, so the member takes its id and drops the text;
        // attributes are read from the list from now on.
        if (one == AB_SUCCESS && id) {
          m->container = sheetContainer_;
          m->container->Acquire();
          m->id = id;
          std::free(m->address);
          m->address = nullptr;
        }
      }
      // A failed member keeps its flag while the loop goes on. If the second of three fails, the
      // others are written, its status is returned, and the next Commit tries only that one.
      if (one == AB_SUCCESS) {
        m->added = false;
      } else {
        st = one;
      }
    }
  }
  committing_ = false;
  return st;
}

MsgStatus AB_MailingListPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  if (command == AB_cmdDelete) return RemoveMembers(lines, count);
  // Commands other than delete are accepted and do nothing.
  return AB_SUCCESS;
}

MsgStatus AB_MailingListPane::QueryCommandState(int32_t command, const int32_t*, int32_t count, bool* enabled,
                                                int32_t* checkState, const char** label, bool* secondFlag) {
  const bool del = command == AB_cmdDelete;
  if (enabled) *enabled = del && count > 0;
  if (checkState) *checkState = 0;
  if (label) *label = del ? "Delete" : nullptr;
  if (secondFlag) *secondFlag = false;
  return AB_SUCCESS;
}

void AB_MailingListPane::EntryListClosed() { FE_NotifyPaneChange(this, false, 16, 0); }

void AB_MailingListPane::ContainerClosing(AB_ContainerInfo* container) {
  // The pane depends on two containers, and the closing of either one is reported.
  if (container == sheetContainer_ || container == parent_) FE_NotifyPaneChange(this, false, 16, 0);
}

void AB_MailingListPane::EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id, MSG_Pane*) {
  if (!container) return;
  if (code == AB_NoticeAdded && container == sheetContainer_ && !committing_) {
    auto* m = new AB_ListMember;
    m->container = container;
    container->Acquire();
    m->id = id;
    if (IsPresent(m)) {
      FreeMember(m);
      return;
    }
    // The new row takes the container's position; an index beyond the members makes InsertMember
    // append.
    const uint32_t index = container->GetIndexForEntryID(id);
    InsertMember(static_cast<int32_t>(index), m, false);
    return;
  }
  // A list whose entries were replaced, or changed past telling which,
  // is read again: afterwards one member per entry of the list, plus the
  // members that did not come from it.
  if ((code == AB_NoticeReplaced || code == AB_NoticeAll) && container == sheetContainer_ && !committing_) {
    // One whole-pane notice covers the edits below, so they change members_ directly rather than
    // through InsertMember, which announces each line.
    NoticeBegin(AB_PaneAll, 0, 0);
    std::vector<uint32_t> ids;
    const uint32_t n = container->GetNumEntries();
    for (uint32_t i = 0; i < n; ++i) ids.push_back(container->GetEntryIDForIndex(i));
    // Walking backwards means an erase shifts only members already visited: with three, the order
    // is 2, 1, 0. Members still marked as added are kept.
    for (size_t i = members_.size(); i-- > 0;) {
      AB_ListMember* m = members_[i];
      if (m->container == container && !m->added && std::find(ids.begin(), ids.end(), m->id) == ids.end()) {
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
        FreeMember(m);
      }
    }
    for (uint32_t i = 0; i < n; ++i) {
      auto* m = new AB_ListMember;
      m->container = container;
      container->Acquire();
      m->id = ids[i];
      if (IsPresent(m)) {
        FreeMember(m);
        continue;
      }
      // Going up through the ids puts missing rows where the list has them: with members 5 and 9
      // and list ids 5, 7, 9, id 7 goes in at index 1.
      members_.insert(members_.begin() + std::min<size_t>(i, members_.size()), m);
    }
    NoticeEnd(AB_PaneAll, 0, 0);
    return;
  }
  if (code == AB_NoticeRemoved || code == AB_NoticeChanged) {
    for (size_t i = 0; i < members_.size(); ++i) {
      AB_ListMember* m = members_[i];
      // Both container and id must match, since ids from different containers can coincide.
      if (m->container != container || m->id != id) continue;
      const auto line = static_cast<int32_t>(i);
      if (code == AB_NoticeChanged) {
        Notice(AB_PaneChanged, line, 1);
      } else {
        NoticeBegin(AB_PaneInserted, line, -1);
        // Nothing goes into removed_, because the container has already lost this row. The return
        // below ends the loop, so the shifted indexes are not used.
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
        NoticeEnd(AB_PaneInserted, line, -1);
        FreeMember(m);
      }
      return;
    }
  }
}
