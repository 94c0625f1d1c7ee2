// The entry list pane.
#include "addrbook/panes/abpane.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "addrbook/panes/abprop.h"
#include "mail/store/msgaddr.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

// Shows the entries of one container at a time and runs commands, drags and property pages on
// them. Lines are the container's own indexes, so the pane has no entry table; SetContainer
// attaches the container, and its notices are turned into pane notices. Directory work goes
// through GetLDAPContainer, which gives null for other kinds and a reference to release otherwise.
// Chosen directory entries are kept as copies in selection_, apart from the lines. The file also
// flattens people and nested lists into address text for new messages, and lets a property sheet
// hear when its entry pane closes.
const char kLastFirst[] = "mail.addr_book.lastnamefirst";

// The closure is the pane that registered itself in the constructor. The destructor unregisters
// the same pair, so the pointer is good whenever this runs.
int LastFirstChanged(const char*, void* closure) {
  static_cast<AB_Pane*>(closure)->CheckLastNameFirst();
  return 0;
}

// Replaces the first "%s" only; a null value counts as empty text.
std::string ReplaceToken(const char* pattern, const char* value) {
  std::string out = pattern;
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value ? value : "");
  return out;
}

// Gives 1 for a person and 0 for a mailing list, the two kinds the callers act on, and -1 when
// there is no container or id or the read fails. The number is copied out before the value holding
// it is released.
int32_t EntryType(AB_ContainerInfo* container, uint32_t id) {
  AB_EntryValue* v = nullptr;
  if (!container || id == 0 || container->ReadEntryAttribute(0, id, AB_attribEntryType, &v, false) != AB_SUCCESS || !v)
    return -1;
  const int32_t type = v->u.number;
  AB_ReleaseEntryValues(v, 1);
  return type;
}

// Replaces *out with a longer text and frees the old one, so the caller owns just the latest.
// Empty text is skipped, which keeps stray separators out: null and then "A" gives "A", and adding
// "B" gives "A, B".
void AppendText(char** out, const char* text) {
  if (!text || !*text) return;
  std::string joined = *out ? *out : "";
  if (!joined.empty()) joined += ", ";
  joined += text;
  std::free(*out);
  *out = strdup(joined.c_str());
}

// Members of lists are rows of the book the list is in, so every id of one
// build names an entry of the same root container.
AB_Status Expand(ViewContext* context, AB_ContainerInfo* root, uint32_t id, AB_AddressParser* parser, int16_t charset,
                 std::set<uint32_t>* seen, char** out) {
  if (id == 0) return AB_INVALID_ARGUMENT;
  // An entry reached a second time succeeds and adds nothing. This drops repeated people and also
  // ends the recursion for lists that contain each other.
  if (seen->count(id)) return AB_SUCCESS;
  const int32_t type = EntryType(root, id);
  if (type < 0) return AB_INVALID_ARGUMENT;
  // Marked before its members are visited. If list 5 holds list 8 and 8 holds 5, the second visit
  // to 5 returns at once instead of descending again.
  seen->insert(id);
  if (type == 1) {
    // A person without a full address gives a failure, and that ends the whole expansion, not just
    // this entry.
    char* full = root->GetFullAddress(id);
    char* qualified = nullptr;
    const AB_Status st = full ? AB_QualifyAddressList(parser, &qualified, full, charset, true) : AB_FAILURE;
    std::free(full);
    if (st == AB_SUCCESS) AppendText(out, qualified);
    std::free(qualified);
    return st;
  }
  AB_ContainerInfo* list = nullptr;
  if (AB_GetContainerForList(context, root, id, &list) != AB_SUCCESS || !list) return AB_FAILURE;
  AB_Status st = AB_SUCCESS;
  const uint32_t n = list->GetNumEntries();
  // Stops at the first member that fails. The status travels up through the nested lists to
  // AB_AddressListForEntry, which throws away what was collected so far.
  for (uint32_t i = 0; i < n && st == AB_SUCCESS; ++i)
    st = Expand(context, root, list->GetEntryIDForIndex(i), parser, charset, seen, out);
  list->Release();
  return st;
}

}  // namespace

// The caller owns the text and frees it. Success can still leave it null, for instance for an
// empty list, so callers have to test the text as well as the status.
AB_Status AB_AddressListForEntry(ViewContext* context, AB_ContainerInfo* container, uint32_t id, char** out) {
  if (!out) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (!container || id == 0) return AB_INVALID_ARGUMENT;
  const int16_t charset = AB_WindowCharsetOfContext(context);
  AB_AddressParser* parser = nullptr;
  AB_CreateAddressParser(charset, &parser);
  std::set<uint32_t> seen;
  // Starts from the root because container may itself be a mailing list, while ids are rows of the
  // book. One set of seen ids serves the whole expansion.
  const AB_Status st = Expand(context, container->GetRootContainer(), id, parser, charset, &seen, out);
  if (parser) parser->Release();
  // A partly built text is not handed out, so a failure leaves *out null.
  if (st != AB_SUCCESS) {
    std::free(*out);
    *out = nullptr;
  }
  return st;
}

// --- AB_Pane -----------------------------------------------------------------

AB_Pane::AB_Pane(ViewContext* context, MSG_Master* master) : MSG_LinedPane(context, master) {
  // No container is set yet; a preference change before SetContainer ends in CheckLastNameFirst
  // without effect.
  PREF_WatchBranch(kLastFirst, LastFirstChanged, this);
}

AB_Pane::~AB_Pane() {
  // Comes first, so that a preference change can't call into a pane that is half gone.
  PREF_UnwatchBranch(kLastFirst, LastFirstChanged, this);
  if (container_) {
    if (AB_LDAPContainerInfo* l = container_->GetLDAPContainer()) {
      // A line of -1 stands for the whole selection. This is done while the container is still
      // held, since its directory side is needed for it.
      l->RemoveEntryFromList(&selection_, -1);
      // Another pane may be searching the same directory, so a search is stopped only if it is
      // this pane's.
      if (l->SearchPane() == this) l->StopSearch();
      l->Release();
    }
  }
  AB_FreeLDAPEntryList(&selection_);
  // Listeners hear of the closing while the container is still attached; it is let go only
  // afterwards.
  AB_NotifyPaneClosing(this, this);
  if (container_) {
    container_->RemoveListener(this);
    container_->Release();
    container_ = nullptr;
  }
  for (char*& label : labels_) {
    std::free(label);
    label = nullptr;
  }
}

void AB_Pane::Notice(int32_t code, int32_t line, int32_t count) {
  NoticeBegin(code, line, count);
  NoticeEnd(code, line, count);
}

int32_t AB_Pane::LineCount() { return container_ ? static_cast<int32_t>(container_->GetNumEntries()) : 0; }

// The line is passed on as an unsigned index without a range test, so a negative one becomes a
// very large index and the container decides what to answer.
uint32_t AB_Pane::GetEntryIDForLine(int32_t line) {
  return container_ ? container_->GetEntryIDForIndex(static_cast<uint32_t>(line)) : 0;
}

int32_t AB_Pane::GetLineForEntryID(uint32_t id) {
  return container_ ? static_cast<int32_t>(container_->GetIndexForEntryID(id)) : -1;
}

AB_Status AB_Pane::SetContainer(AB_ContainerInfo* container) {
  // Setting the same container again changes nothing and sends no notice. Null is accepted and
  // leaves the pane empty.
  if (container == container_) return AB_SUCCESS;
  // The replica choice belongs to the container being left, so the next one starts with it off.
  useReplica_ = false;
  // The whole exchange happens inside one notice for all lines, as line count, columns and entries
  // are all replaced by the time it ends.
  NoticeBegin(AB_PaneAll, 0, 0);
  if (container_) {
    // The old directory's search and selection are dealt with before the pane lets go of the
    // container, through which they are reached.
    if (AB_LDAPContainerInfo* l = container_->GetLDAPContainer()) {
      if (l->SearchPane() == this) l->StopSearch();
      l->RemoveEntryFromList(&selection_, -1);
      l->Release();
    }
    container_->RemoveListener(this);
    container_->Release();
  }
  AB_FreeLDAPEntryList(&selection_);
  // The old container's search-ended notice may no longer arrive once listening has stopped, so
  // the flag is cleared by hand. Left set, it would hold back added lines in the new container.
  searching_ = false;
  container_ = container;
  if (container_) {
    // The pane takes a reference of its own and leaves the caller's alone, unlike the container
    // pane's lines, which take theirs over.
    container_->Acquire();
    container_->AddListener(this);
    container_->SetPageSize(pageSize_);
    CheckLastNameFirst();
    LoadColumns();
    // The search is refreshed last, when the pane is already listening and has its page size and
    // columns.
    if (AB_LDAPContainerInfo* l = container_->GetLDAPContainer()) {
      l->RefreshSearch(this);
      l->Release();
    }
  }
  NoticeEnd(AB_PaneAll, 0, 0);
  return AB_SUCCESS;
}

AB_Status AB_Pane::SetPageSize(uint32_t lines) {
  // Remembered so that SetContainer can pass it to the next container; zero is remembered as 24.
  pageSize_ = lines ? lines : 24;
  if (container_) container_->SetPageSize(lines);
  return AB_SUCCESS;
}

AB_Status AB_Pane::LoadColumns() {
  // All seven columns are cleared before anything can return. An attribute of 0 then means that
  // there is no such column, which the sort commands rely on.
  for (int i = 0; i < 7; ++i) {
    std::free(labels_[i]);
    labels_[i] = nullptr;
    attribs_[i] = 0;
  }
  if (!container_) return AB_INVALID_ARGUMENT;
  for (int i = 0; i < 7; ++i) {
    AB_ColumnInfo* info = container_->GetColumnInfo(i);
    if (!info) continue;
    attribs_[i] = info->attribID;
    // A column shown as "Name" gets the menu label "by Name". The label is a copy, so the column
    // info can be freed right after.
    if (info->displayString && *info->displayString)
      labels_[i] = strdup(ReplaceToken("by %s", info->displayString).c_str());
    AB_FreeColumnInfo(info);
  }
  return AB_SUCCESS;
}

AB_Status AB_Pane::CheckLastNameFirst() {
  if (!container_) return AB_INVALID_ARGUMENT;
  container_->LastFirstPreferenceChanged();
  return AB_SUCCESS;
}

AB_Status AB_Pane::SortBy(AB_AttribID attrib, bool ascending) {
  return container_ ? container_->SortBy(attrib, ascending) : AB_INVALID_CONTAINER;
}

AB_Status AB_Pane::GetSortAttribute(AB_AttribID* out) {
  if (!container_) return AB_INVALID_CONTAINER;
  if (out) *out = container_->SortAttribute();
  return AB_SUCCESS;
}

bool AB_Pane::GetSortAscending() { return container_ ? container_->SortAscending() : true; }

AB_Status AB_Pane::GetUseReplica(int32_t selector, bool* out) {
  if (selector != 0 || !out || !container_) return AB_FAILURE;
  *out = useReplica_;
  return AB_SUCCESS;
}

AB_Status AB_Pane::SetUseReplica(int32_t selector, bool flag) {
  if (selector != 0) return AB_FAILURE;
  if (!container_ || flag == useReplica_) return AB_SUCCESS;
  AB_ContainerPropertyValue value{};
  value.property = AB_propReplicated;
  // The choice takes effect only if the container says it is replicated. Otherwise the call still
  // succeeds and the flag keeps its value, so GetUseReplica is the way to learn the result.
  if (container_->GetProperty(AB_propReplicated, &value) == AB_SUCCESS && value.u.boolValue) {
    useReplica_ = flag;
    // Entries are read from another source from now on, so every line has to be fetched again.
    Notice(AB_PaneAll, 0, 0);
  }
  return AB_SUCCESS;
}

AB_Status AB_Pane::TypeDown(const char* text) {
  if (!container_) return AB_INVALID_CONTAINER;
  AB_LDAPContainerInfo* ldap = container_->GetLDAPContainer();
  // Containers that aren't directories have nothing to do here, and that counts as success.
  if (!ldap) return AB_SUCCESS;
  // Set before the call so that entries added while it runs are already held back in
  // EntriesChangedByIndex. After a failure it is cleared only if the directory isn't still
  // searching for this pane.
  searching_ = true;
  const AB_Status st = ldap->TypeDownList(this, text);
  if (st != AB_SUCCESS && ldap->SearchPane() != this) searching_ = false;
  ldap->Release();
  return st;
}

AB_Status AB_Pane::AddSearchResults(uint32_t start, uint32_t count) {
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  if (!ldap) return AB_FAILURE;
  ldap->AddSearchResults(this, start, count);
  ldap->Release();
  return AB_SUCCESS;
}

AB_Status AB_Pane::SearchDone() {
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  if (!ldap) return AB_SUCCESS;
  // The directory's own search ends on its own; this ends one the pane
  // asked to finish.
  if (searching_ && ldap->SearchPane() == this) ldap->StopSearch();
  ldap->Release();
  return AB_SUCCESS;
}

bool AB_Pane::UsesVirtualList() {
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  // The container's answer can depend on whether a picker is asking, so the kind of pane is passed
  // along.
  const bool uses = ldap && ldap->UsesVirtualList(PaneKind() == AB_PICKERPANE);
  if (ldap) ldap->Release();
  return uses;
}

AB_Status AB_Pane::AddLineToList(int32_t line) {
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  if (!ldap) return AB_FAILURE;
  // Stores a copy of the entry, not its line number, so the selection doesn't depend on which
  // entry stands at that line later.
  const AB_Status st = ldap->CopyEntryToList(&selection_, static_cast<uint32_t>(line));
  ldap->Release();
  return st;
}

bool AB_Pane::IsLineInList(int32_t line) {
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  const bool in = ldap && ldap->IsEntryInList(&selection_, static_cast<uint32_t>(line));
  if (ldap) ldap->Release();
  return in;
}

AB_Status AB_Pane::RemoveFromList(int32_t line) {
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  if (!ldap) {
    // Without a directory a single entry can't be matched, so only -1, which clears everything, is
    // carried out.
    if (line != -1) return AB_FAILURE;
    AB_FreeLDAPEntryList(&selection_);
    return AB_SUCCESS;
  }
  const AB_Status st = ldap->RemoveEntryFromList(&selection_, line);
  ldap->Release();
  return st;
}

AB_Status AB_Pane::FetchListEntries() {
  if (selection_.empty()) return AB_FAILURE;
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  if (!ldap) return AB_FAILURE;
  const AB_Status st = ldap->FetchEntryForList(this);
  ldap->Release();
  return st;
}

AB_Status AB_Pane::GetListEntryAttributes(int32_t position, const AB_AttribID* attribs, AB_EntryValue** out,
                                          uint16_t* count) {
  AB_LDAPContainerInfo* ldap = container_ ? container_->GetLDAPContainer() : nullptr;
  if (!ldap) return AB_FAILURE;
  const AB_Status st = ldap->GetListEntryAttributes(&selection_, static_cast<uint32_t>(position),
                                                    AB_WindowCharsetOfContext(WindowContext()), attribs, out, count);
  ldap->Release();
  return st;
}

AB_NameCompletionCookie* AB_Pane::NewCookieForListEntry(int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= selection_.size()) return nullptr;
  // The order matters: the values come back in it, so v[0] is the name and v[1] the mailbox.
  static const AB_AttribID kWant[2] = {AB_attribDisplayName, AB_attribEmailAddress};
  AB_EntryValue* v = nullptr;
  uint16_t n = 2;
  // n goes in as the number of attributes wanted and comes back as the number delivered; both are
  // needed to go on.
  if (GetListEntryAttributes(position, kWant, &v, &n) != AB_SUCCESS || n != 2) return nullptr;
  const char* name = v[0].u.string ? v[0].u.string : "";
  const char* box = v[1].u.string ? v[1].u.string : "";
  // Without a mailbox the name alone becomes the text. The values are released only after this
  // line because name and box point into them.
  char* joined = *box ? MSG_JoinNameAndMailbox(name, box) : strdup(name);
  AB_ReleaseEntryValues(v, n);
  AB_NameCompletionCookie* cookie =
      joined ? AB_CookieForAddress(joined, AB_WindowCharsetOfContext(WindowContext())) : nullptr;
  std::free(joined);
  return cookie;
}

AB_Status AB_Pane::TypeDownAt(const char* text, int32_t defaultLine) {
  if (!container_) return AB_INVALID_CONTAINER;
  int32_t line = defaultLine;
  // What the container writes into line is dropped here. Positions reach the front end through
  // AB_NoticePosition in EntriesChangedByIndex.
  return container_->TypeDown(this, text, defaultLine, &line);
}

AB_Status AB_Pane::ReadEntryAttribute(uint32_t id, AB_AttribID attrib, AB_EntryValue** out, bool flag) {
  if (!container_) return AB_INVALID_CONTAINER;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  // Reads go to the replica while it is switched on. If the container has no directory side they
  // fall through to the ordinary read, and either way the text is asked for in the window's
  // charset.
  if (useReplica_)
    if (AB_LDAPContainerInfo* l = container_->GetLDAPContainer()) {
      const AB_Status st = l->ReplicaReadEntryAttribute(window, id, attrib, out, flag);
      l->Release();
      return st;
    }
  return container_->ReadEntryAttribute(window, id, attrib, out, flag);
}

AB_Status AB_Pane::GetEntryAttributesForLine(int32_t line, const AB_AttribID* attribs, AB_EntryValue** out,
                                             uint16_t* count) {
  if (!container_) return AB_INVALID_CONTAINER;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  if (useReplica_)
    if (AB_LDAPContainerInfo* l = container_->GetLDAPContainer()) {
      const AB_Status st =
          l->ReplicaGetEntryAttributesForIndex(window, static_cast<uint32_t>(line), attribs, out, count, false);
      l->Release();
      return st;
    }
  return container_->GetEntryAttributesForIndex(window, static_cast<uint32_t>(line), attribs, out, count, false);
}

AB_Status AB_Pane::SetEntryAttributesForLine(int32_t line, const AB_EntryValue* values, uint16_t count) {
  if (!container_) return AB_INVALID_CONTAINER;
  // Edits go to the container itself, even while the reads above are served from the replica.
  return container_->SetEntryAttributesForIndex(WindowContext(), static_cast<uint32_t>(line), values, count);
}

// --- notices -------------------------------------------------------------------

void AB_Pane::ContainerAttribChanged(AB_ContainerInfo* container, int32_t code, MSG_Pane* instigator) {
  // Notices from a container other than the one shown have no bearing on these lines and are
  // dropped.
  if (container != container_) return;
  if (code == AB_NoticeSortOrder) {
    Notice(AB_PaneOrder, 0, 0);
    Notice(AB_PaneAll, 0, 0);
  } else if (code == AB_NoticeSearchStarted && instigator == this) {
    // Search notices count only for the pane that started the search, so two panes on one
    // directory don't switch each other's searching_ flag.
    searching_ = true;
    FE_NotifyPaneChange(this, true, 18, 0);
  } else if (code == AB_NoticeSearchEnded && instigator == this) {
    searching_ = false;
    FE_NotifyPaneChange(this, true, 19, 0);
  }
}

void AB_Pane::ContainerClosing(AB_ContainerInfo* container) {
  if (container != container_ || !container_) return;
  container_->RemoveListener(this);
  // container_ is cleared before the reference is dropped, so anything that calls back during
  // Release finds an empty pane. From then on LineCount is 0 and commands fail.
  AB_ContainerInfo* held = container_;
  container_ = nullptr;
  held->Release();
}

void AB_Pane::EntriesChangedByIndex(AB_ContainerInfo* container, int32_t code, uint32_t first, int32_t count,
                                    MSG_Pane*) {
  if (container != container_) return;
  const int32_t line = static_cast<int32_t>(first);
  switch (code) {
    case AB_NoticeAdded:
      // While a search runs, added entries are not announced one by one.
      if (!searching_) Notice(AB_PaneInserted, line, count);
      break;
    case AB_NoticeRemoved: Notice(AB_PaneInserted, line, -count); break;
    case AB_NoticeChanged:
      // The largest index means that the changed entry has no place in the list; as a line it
      // would turn into -1, so nothing is repainted.
      if (first != 0xFFFFFFFFu) Notice(AB_PaneChanged, line, count);
      break;
    case AB_NoticeReplaced: Notice(AB_PaneAll, 0, 0); break;
    case AB_NoticeAll:
      Notice(AB_PaneOrder, 0, 0);
      Notice(AB_PaneAll, 0, 0);
      break;
    case AB_NoticeCount: Notice(AB_PaneTotal, line, count); break;
    case AB_NoticePosition: Notice(AB_PaneTop, line, 0); break;
    default: break;
  }
}

// --- commands ------------------------------------------------------------------

MsgStatus AB_Pane::RunCommand(int32_t command, const int32_t* given, int32_t count) {
  if (!container_) return AB_FAILURE;
  std::vector<int32_t> lines(given && count > 0 ? given : nullptr, given && count > 0 ? given + count : nullptr);
  // DeleteLines depends on rising order to find runs of neighbouring lines. The sort works on a
  // copy, so the caller's array stays as it was.
  std::sort(lines.begin(), lines.end());
  const int32_t* sel = lines.empty() ? nullptr : lines.data();
  const auto n = static_cast<int32_t>(lines.size());
  // Read before the command runs, because the sort commands compare with the state the user sees.
  const AB_AttribID attrib = container_->SortAttribute();
  const bool ascending = container_->SortAscending();
  AB_Status st = AB_SUCCESS;
  // Paired with EndCommandNotices at the end. The cases leave by break, not by return, so that the
  // pair is closed after failures too.
  BeginCommandNotices();
  switch (command) {
    case AB_cmdNewMessage: st = ComposeToLines(sel, n); break;
    case AB_cmdImport: st = container_->ImportFile(WindowContext(), nullptr, 2, true); break;
    case AB_cmdSaveAs:
    case AB_cmdExport: st = container_->ExportFile(WindowContext(), nullptr, 2, true); break;
    case AB_cmdDelete:
    case AB_cmdDeleteAll: st = DeleteLines(sel, n); break;
    case AB_cmdAscending:
    case AB_cmdDescending: {
      const bool wanted = command == AB_cmdAscending;
      // Choosing the direction already in use does nothing and succeeds, which spares a needless
      // reordering.
      if (wanted != ascending) {
        NoticeBegin(AB_PaneOrder, 0, 0);
        st = container_->SetSortAscending(wanted);
        NoticeEnd(AB_PaneOrder, 0, 0);
      }
      break;
    }
    case AB_cmdNewCard:
    case AB_cmdNewList: {
      MSG_Pane* made = nullptr;
      if (command == AB_cmdNewCard) {
        // The id 0 stands for an entry that doesn't exist yet; ShowProperties passes a real one.
        made = new AB_PersonPane(WindowContext(), Master(), container_, 0, this, false);
      } else {
        made = new AB_MailingListPane(this, WindowContext(), Master(), container_, 0, this);
      }
      st = ShowPropertyPane(made);
      break;
    }
    case AB_cmdProperties: st = ShowProperties(sel, n); break;
    case AB_cmdUndo:
    case AB_cmdRedo:
    case AB_cmdAddToBook: break;
    default:
      if (command >= AB_cmdSortColumn0 && command <= AB_cmdSortColumn6) {
        AB_AttribID column = attribs_[command - AB_cmdSortColumn0];
        // A column without an attribute counts as the current one, so it merely flips the
        // direction.
        if (column == 0) column = attrib;
        NoticeBegin(AB_PaneOrder, 0, 0);
        // Sorting by the column already in use reverses it: ascending by column 2, the command for
        // column 2 gives descending. Another column becomes the new sort attribute.
        st = column == attrib ? container_->SetSortAscending(!ascending) : container_->SetSortAttribute(column);
        NoticeEnd(AB_PaneOrder, 0, 0);
      } else {
        st = AB_INVALID_COMMAND;
      }
  }
  EndCommandNotices();
  return st;
}

MsgStatus AB_Pane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                     int32_t* checkState, const char** label, bool* secondFlag) {
  (void)lines;
  bool on = false;
  int32_t check = 0;
  const char* text = nullptr;
  const bool directory = container_ && container_->GetType() == AB_LDAPContainer;
  // Import and export are both switched off while either one is running on this container.
  const bool busy = container_ && (container_->Flags() & (AB_ContainerImporting | AB_ContainerExporting));
  switch (command) {
    case AB_cmdNewMessage:
      text = "New Message";
      on = true;
      break;
    case AB_cmdImport:
      text = "Import Address Book File...";
      on = container_ && !directory && !busy;
      break;
    case AB_cmdSaveAs:
    case AB_cmdExport:
      text = "Export Address Book File...";
      on = container_ && !directory && !busy;
      break;
    case AB_cmdNone: on = true; break;
    case AB_cmdUndo: text = "Undo"; break;
    case AB_cmdRedo: text = "Redo"; break;
    case AB_cmdDelete:
      text = "Delete";
      on = container_ && count > 0 && !directory;
      break;
    case AB_cmdDeleteAll:
      text = "Delete From All Lists";
      on = container_ && count > 0 && container_->GetType() == AB_PABContainer;
      break;
    case AB_cmdSearch:
      // The label is handed out with its "%s" still in place.
      text = "Searching %s...";
      on = AB_LDAPContainerInfo::Online() && directory && !searching_;
      break;
    case AB_cmdAscending:
    case AB_cmdDescending: {
      text = command == AB_cmdAscending ? "Ascending" : "Descending";
      on = container_ && container_->SupportsSorting();
      const bool asc = GetSortAscending();
      // A check of 1 means in effect and 2 means not. In an ascending list, the ascending command
      // gets 1 and the descending one 2.
      check = (command == AB_cmdAscending) == asc ? 1 : 2;
      break;
    }
    case AB_cmdNewCard:
      text = "New Card...";
      on = true;
      break;
    case AB_cmdNewList:
      text = "New List...";
      on = true;
      break;
    case AB_cmdProperties:
      text = "Card Properties...";
      on = container_ && count > 0;
      break;
    case AB_cmdCall:
      text = "Call";
      on = container_ && count == 1;
      break;
    case AB_cmdAddToBook: text = "Add to Personal Address Book"; break;
    default:
      if (command >= AB_cmdSortColumn0 && command <= AB_cmdSortColumn6) {
        const int32_t column = command - AB_cmdSortColumn0;
        text = labels_[column];
        // Columns that LoadColumns left empty have the attribute 0 and are disabled before the
        // container is asked.
        on = container_ && attribs_[column] && container_->IsSortable(attribs_[column]);
        check = container_ && attribs_[column] == container_->SortAttribute() ? 1 : 2;
        break;
      }
      // An unknown command clears every output the caller asked for, so no stale label or state is
      // left behind.
      if (enabled) *enabled = false;
      if (checkState) *checkState = 0;
      if (label) *label = nullptr;
      if (secondFlag) *secondFlag = false;
      return AB_INVALID_COMMAND;
  }
  if (enabled) *enabled = on;
  if (checkState) *checkState = check;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return AB_FAILURE;  // the entry list's answer for a command it knows
}

AB_Status AB_Pane::ComposeToLines(const int32_t* lines, int32_t count) {
  if (!lines || count <= 0) {
    URLRecord* record = NET_AllocURLRecord("mailto:", 2);
    if (!record) return AB_NAME_IN_USE;
    return RunUrl(record, false) < 0 ? AB_FAILURE : AB_SUCCESS;
  }
  char* all = nullptr;
  for (int32_t i = count - 1; i >= 0; --i) {
    char* one = nullptr;
    if (AB_AddressListForEntry(WindowContext(), container_, GetEntryIDForLine(lines[i]), &one) == AB_SUCCESS)
      AppendText(&all, one);
    std::free(one);
  }
  std::string url = "mailto:";
  if (all && *all) {
    char* encoded = NET_PercentEncode(all, 4);
    // If the encoding fails, url keeps its plain form and an empty message opens instead of none.
    if (encoded) url = std::string("mailto:?to=") + encoded;
    std::free(encoded);
  }
  std::free(all);
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 2);
  if (!record) return AB_OUT_OF_MEMORY;
  // The load holds a reference of its own.
  const int started = FE_OpenURLInContext(WindowContext(), record);
  NET_ReleaseURLRecord(record);
  return started < 0 ? AB_FAILURE : AB_SUCCESS;
}

AB_Status AB_Pane::DeleteLines(const int32_t* lines, int32_t count) {
  if (!lines || count <= 0) return AB_SUCCESS;
  NoticeBegin(AB_PaneCommandDone, 0, 0);
  AB_Status st = AB_SUCCESS;
  int32_t start = 0;
  while (start < count && st == AB_SUCCESS) {
    AB_ContainerInfo* owner = GetContainerForLine(lines[start]);
    int32_t end = start + 1;
    while (end < count && lines[end] == lines[end - 1] + 1 && GetContainerForLine(lines[end]) == owner) ++end;
    std::vector<uint32_t> ids;
    for (int32_t i = start; i < end; ++i) ids.push_back(GetEntryIDForLine(lines[i]));
    // A delete job has no destination, hence the null.
    st = AB_QueueCopyJob(this, owner, ids.data(), static_cast<int32_t>(ids.size()), nullptr, AB_CopyKindDelete);
    start = end;
  }
  NoticeEnd(AB_PaneCommandDone, 0, 0);
  return st;
}

// Takes charge of the pane it is given: it goes to the front end's callback or, without one, is
// disposed of here. Callers must not use the pane afterwards.
AB_Status AB_Pane::ShowPropertyPane(MSG_Pane* pane) {
  if (!pane) return AB_OUT_OF_MEMORY;
  AB_PropertyPaneCallback callback = AB_GetPropertyPaneCallback(this);
  if (!callback) {
    AB_DisposePane(pane);
    return AB_FAILURE;
  }
  return callback(pane, WindowContext());
}

AB_Status AB_Pane::ShowProperties(const int32_t* lines, int32_t count) {
  AB_Status st = AB_SUCCESS;
  // For a virtual list the lines passed in are ignored and the entries collected in selection_ are
  // shown instead.
  if (UsesVirtualList()) {
    // Lines are positions in the server's list; the selection holds the
    // entries themselves.
    static const AB_AttribID kDistName = AB_attribDistName;
    for (int32_t i = 0; i < GetListCount() && st == AB_SUCCESS; ++i) {
      AB_EntryValue* dn = nullptr;
      uint16_t n = 1;
      if (GetListEntryAttributes(i, &kDistName, &dn, &n) != AB_SUCCESS || n != 1) {
        st = AB_FAILURE;
        continue;
      }
      st = ShowDirectoryName(container_, dn->u.string);
      AB_ReleaseEntryValues(dn, n);
    }
    return st;
  }
  for (int32_t i = 0; i < count && st == AB_SUCCESS; ++i) {
    AB_ContainerInfo* owner = GetContainerForLine(lines[i]);
    const uint32_t id = GetEntryIDForLine(lines[i]);
    const bool directory = owner && owner->GetType() == AB_LDAPContainer;
    const bool offline = !AB_LDAPContainerInfo::Online() && owner && owner->IsUsingReplica();
    // Address book entries get an editing pane of their own, and so do directory entries that are
    // read from the replica. Only an entry of a live directory is opened as a page from its
    // server.
    if (!directory || useReplica_ || offline) {
      const int32_t type = EntryType(owner, id);
      if (type == 1) {
        st = ShowPropertyPane(new AB_PersonPane(WindowContext(), Master(), owner, id, this, false));
      } else if (type == 0) {
        st = ShowPropertyPane(new AB_MailingListPane(this, WindowContext(), Master(), owner, id, this));
      } else {
        // An entry that can't be read has the type -1 and ends here, which also stops the loop for
        // the remaining lines.
        st = AB_INVALID_ARGUMENT;
      }
    } else {
      st = ShowDirectoryPage(owner, id);
    }
  }
  return st;
}

AB_Status AB_Pane::ShowDirectoryPage(AB_ContainerInfo* owner, uint32_t id) {
  LDIR_ServerRec* server = owner ? owner->GetDIRServer() : nullptr;
  AB_EntryValue* dn = nullptr;
  if (!server || owner->ReadEntryAttribute(0, id, AB_attribDistName, &dn, false) != AB_SUCCESS || !dn)
    return AB_FAILURE;
  // The name points into the value, so the value is released only after the page has been
  // requested.
  const AB_Status st = ShowDirectoryName(owner, dn->u.string);
  AB_ReleaseEntryValues(dn, 1);
  return st;
}

AB_Status AB_Pane::ShowDirectoryName(AB_ContainerInfo* owner, const char* distName) {
  LDIR_ServerRec* server = owner ? owner->GetDIRServer() : nullptr;
  if (!server || !distName || !*distName) return AB_FAILURE;
  char* address = LDIR_MakeSearchURL(server, distName, true);
  URLRecord* record = address ? NET_AllocURLRecord(address, 0) : nullptr;
  std::free(address);
  if (!record) return AB_OUT_OF_MEMORY;
  // The page comes from the directory server, so it is given that server's charset and not the
  // window's.
  record->charset = server->charset;
  ViewContext* context = WindowContext();
  if (!context || !context->ops || !context->ops->openDocWindow) {
    // Without a hook nobody takes the record, so it is let go here.
    NET_ReleaseURLRecord(record);
    return AB_FAILURE;
  }
  context->ops->openDocWindow(context, record);
  return AB_SUCCESS;
}

// --- drag and drop ---------------------------------------------------------------

int32_t AB_Pane::DragStatus(const int32_t*, int32_t, AB_ContainerInfo* destination, int32_t action) {
  if (!container_ || !destination || destination == container_ || !destination->CanAddEntries()) return 0;
  // A move needs a source that allows deleting and a destination in another book. Putting a person
  // on a list of the same book can therefore only be a copy.
  const bool move = container_->CanDeleteEntries() && container_->GetRootContainer() != destination->GetRootContainer();
  if (move) return action == 2 ? 2 : 1;
  // Where a move is ruled out, the copy bit has to be among the offered actions: 1 or 3 gives 1,
  // while 2 alone gives 0 and the drop is refused.
  return action & 1;
}

AB_Status AB_Pane::DropEntries(const int32_t* lines, int32_t count, AB_ContainerInfo* destination, int32_t action) {
  if (!container_ || !destination || !lines || count <= 0) return AB_FAILURE;
  // Asks the same rule that guides the drag, so a drop can't do what the pointer showed as
  // forbidden, and a move that isn't possible becomes a copy or nothing.
  const int32_t allowed = DragStatus(lines, count, destination, action);
  if (allowed == 0) return AB_FAILURE;
  // Directory entries come over as "addbook-ldap:" loads of their names.
  if (container_->GetType() == AB_LDAPContainer) return AB_CopyDirectoryEntries(this, lines, count, destination);
  // Ids are collected in the order of the given lines, so ids.data() holds exactly count of them
  // for the job.
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back(GetEntryIDForLine(lines[i]));
  return AB_QueueCopyJob(this, container_, ids.data(), count, destination,
                         allowed == 2 || allowed == -1 ? AB_CopyKindMove : AB_CopyKindCopy);
}

// --- AB_ABPaneView ---------------------------------------------------------------

AB_ABPaneView::AB_ABPaneView(AB_PaneAnnouncer* announcer, AB_PropertySheet* sheet)
    : announcer_(announcer), sheet_(sheet) {
  // The announcer may be null, in which case the view hears nothing and its destructor has nothing
  // to undo.
  if (announcer_) announcer_->AddListener(this);
}

AB_ABPaneView::~AB_ABPaneView() {
  // PaneClosing clears announcer_, so a view that outlives its pane doesn't reach back into it
  // here.
  if (announcer_) announcer_->RemoveListener(this);
}

void AB_ABPaneView::PaneClosing(MSG_Pane* pane) {
  // Only the closing of the announcer's own pane matters; a second call finds announcer_ null and
  // returns.
  if (!announcer_ || pane != announcer_->AnnouncingPane()) return;
  announcer_->RemoveListener(this);
  announcer_ = nullptr;
  // The sheet is told last, when the view no longer refers to the pane, so it may drop the view in
  // response.
  if (sheet_) sheet_->EntryListClosed();
}
