// Name completion and the picker pane.
#include "addrbook/panes/abpicker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
#include "charset/csid.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// The trailing dot makes this the prefix of the preference names that ReadPreferences reads. The
// constructor and destructor must pass the same branch, function and pane so that the watch set by
// one is the watch removed by the other.
const char kBranch[] = "ldap_2.autoComplete.";

// Turns null into an empty string, and returns strdup memory that must go to free, not delete. The
// cookie destructor and FreeLine rely on that pairing.
char* Dup(const char* text) { return strdup(text ? text : ""); }

// A preference that can't be read counts as false. Callers that negate the result therefore treat
// a missing preference as if it were switched off.
bool PrefBool(const char* name) {
  bool v = false;
  return PREF_ReadBool(name, &v) >= 0 && v;
}

// The closure is the pane itself, so the watch must be gone before the pane is. New flags take
// effect at once, even for a completion that is still running, because AddMatch and ResultCount
// read flags_ afresh.
int AutoCompletePrefsChanged(const char*, void* closure) {
  static_cast<AB_PickerPane*>(closure)->ReadPreferences();
  return 0;
}

// Reads one attribute as text. A number comes back in decimal, so an entry type of 0 gives "0",
// which callers turn back with atoi. Failure and an empty value both give an empty string; pass
// found where the two must be told apart. The value is copied before it is released.
std::string ReadText(AB_ContainerInfo* c, uint32_t id, AB_AttribID attrib, int16_t charset, bool* found = nullptr) {
  AB_EntryValue* v = nullptr;
  std::string out;
  const bool ok = c->ReadEntryAttribute(charset, id, attrib, &v, true) == AB_SUCCESS && v;
  if (ok) {
    if (AB_AttributeValueKind(attrib) == AB_ValueKind::kText) {
      out = v->u.string ? v->u.string : "";
    } else {
      out = std::to_string(v->u.number);
    }
    AB_ReleaseEntryValues(v, 1);
  }
  if (found) *found = ok;
  return out;
}

// Compares byte by byte, so "ann" is a prefix of "Annette", and an empty prefix matches any text.
// The casts to unsigned char are needed because tolower is undefined for negative char values.
bool PrefixNoCase(const std::string& prefix, const std::string& text) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(prefix[i])) != std::tolower(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

// Gives the line kinds 0 to 2. Kind 3, the typed text, has no container and is set directly by
// StartCompletion.
int32_t KindOfContainer(AB_ContainerInfo* c) {
  switch (c->GetType()) {
    case AB_LDAPContainer: return 0;
    case AB_MListContainer: return 1;
    default: return 2;
  }
}

}  // namespace

// --- cookies ------------------------------------------------------------------------

AB_NameCompletionCookie::~AB_NameCompletionCookie() {
  // Gives back the reference taken by AB_CookieForEntry or AB_CopyCookie. A cookie made from a
  // bare address has no container.
  if (container) container->Release();
  std::free(typedText);
  std::free(displayString);
  std::free(expandedAddress);
  std::free(nakedAddress);
}

// Builds a cookie that owns its strings and, when a container is given, one reference to it.
// Without a container the address strings are empty, not null. The caller frees the result with
// AB_ReleaseCookie.
AB_NameCompletionCookie* AB_CookieForEntry(MSG_Pane* pane, AB_ContainerInfo* container, uint32_t id,
                                           const char* typed) {
  auto* cookie = new AB_NameCompletionCookie;
  ViewContext* context = pane ? pane->WindowContext() : nullptr;
  if (container) {
    cookie->container = container;
    container->Acquire();
    cookie->entryId = id;
    // The server's charset is just a starting value: when the pane has a window context, the
    // window's charset replaces it below.
    if (const LDIR_ServerRec* s = container->GetDIRServer()) cookie->charset = s->charset;
    if (id) {
      bool found = false;
      const std::string kind = ReadText(container, id, AB_attribEntryType, 0, &found);
      // If the type can't be read, or id is 0, entryKind keeps its default of 1, a person.
      if (found) cookie->entryKind = std::atoi(kind.c_str());
    }
  }
  if (context) cookie->charset = AB_WindowCharsetOfContext(context);
  if (container) {
    cookie->expandedAddress = container->GetFullAddress(id);
    // The expanded address is made non-null first because the display string is formatted from it.
    if (!cookie->expandedAddress) cookie->expandedAddress = Dup("");
    cookie->displayString = AB_FormatAddress(typed, cookie->expandedAddress, nullptr);
    if (AB_AddressListForEntry(context, container, id, &cookie->nakedAddress) != AB_SUCCESS || !cookie->nakedAddress)
      cookie->nakedAddress = Dup("");
  } else {
    cookie->expandedAddress = Dup("");
    cookie->displayString = Dup("");
    cookie->nakedAddress = Dup("");
  }
  cookie->typedText = Dup(typed);
  return cookie;
}

// Makes a cookie for text that belongs to no book entry, hence kind 2 and no container. The text
// is qualified into a naked address; if that yields nothing, the text itself serves as both
// expanded address and display string, and the naked address is left empty.
AB_NameCompletionCookie* AB_CookieForAddress(const char* text, int16_t charset) {
  auto* cookie = new AB_NameCompletionCookie;
  cookie->entryKind = 2;
  cookie->charset = charset;
  if (!text) {
    cookie->typedText = Dup("");
    cookie->displayString = Dup("");
    cookie->expandedAddress = Dup("");
    cookie->nakedAddress = Dup("");
    return cookie;
  }
  AB_AddressParser* parser = nullptr;
  AB_CreateAddressParser(charset, &parser);
  char* naked = nullptr;
  AB_QualifyAddressList(parser, &naked, text, charset, true);
  if (parser) parser->Release();
  if (naked && *naked) {
    // The cookie takes over this buffer, so it isn't freed here; the other branch has to free it,
    // since qualifying may return an empty string.
    cookie->nakedAddress = naked;
    cookie->expandedAddress = Dup(naked);
    cookie->displayString = AB_FormatAddress(text, naked, nullptr);
  } else {
    std::free(naked);
    cookie->nakedAddress = Dup("");
    cookie->expandedAddress = Dup(text);
    cookie->displayString = Dup(text);
  }
  cookie->typedText = Dup(text);
  return cookie;
}

// A deep copy: the strings are duplicated and the container gets a reference of its own, so the
// copy and the original can be released in either order. Null strings become empty ones.
AB_NameCompletionCookie* AB_CopyCookie(const AB_NameCompletionCookie* cookie) {
  if (!cookie) return nullptr;
  auto* copy = new AB_NameCompletionCookie;
  copy->container = cookie->container;
  if (copy->container) copy->container->Acquire();
  copy->entryId = cookie->entryId;
  copy->entryKind = cookie->entryKind;
  copy->matchState = cookie->matchState;
  copy->charset = cookie->charset;
  copy->typedText = Dup(cookie->typedText);
  copy->displayString = Dup(cookie->displayString);
  copy->expandedAddress = Dup(cookie->expandedAddress);
  copy->nakedAddress = Dup(cookie->nakedAddress);
  return copy;
}

void AB_ReleaseCookie(AB_NameCompletionCookie* cookie) { delete cookie; }

// Returns a new string that the caller must free, or null for a null cookie, an index outside 0 to
// 3 or a missing string. When conversion gives nothing, the text is returned unconverted in the
// cookie's own charset.
char* AB_CookieTextIn(const AB_NameCompletionCookie* cookie, int16_t charset, int32_t which) {
  if (!cookie) return nullptr;
  // The order here is the meaning of which, so it must stay in step with the numbers listed in the
  // header.
  const char* texts[4] = {cookie->displayString, cookie->expandedAddress, cookie->nakedAddress, cookie->typedText};
  if (which < 0 || which > 3 || !texts[which]) return nullptr;
  char* converted = LDIR_ConvertText(cookie->charset, charset, texts[which]);
  return converted ? converted : Dup(texts[which]);
}

// --- the picker pane ------------------------------------------------------------------

AB_PickerPane::AB_PickerPane(ViewContext* context, MSG_Master* master, uint32_t pageSize) : AB_Pane(context, master) {
  SetPageSize(pageSize);
  XPObjectList* cursor = LDIR_ServerList();
  while (void* s = XP_ListStepObject(&cursor)) {
    AB_ContainerInfo* c = nullptr;
    // The reference from this call is kept in open_ until the pane is destroyed. Servers whose
    // container can't be had are passed over.
    if (AB_GetContainerForServer(context, static_cast<LDIR_ServerRec*>(s), &c) == AB_SUCCESS && c) open_.push_back(c);
  }
  ReadPreferences();
  PREF_WatchBranch(kBranch, AutoCompletePrefsChanged, this);
}

// Takes things down in dependency order: first the preference watch, so no change reaches a dying
// pane, then the running search and the lines, which drop their own listeners and references, and
// last the containers in open_.
AB_PickerPane::~AB_PickerPane() {
  PREF_UnwatchBranch(kBranch, AutoCompletePrefsChanged, this);
  StopCompletion();
  ClearLines();
  // view_ is a member of the pane, so no container may still hold it as a listener once the pane
  // is gone.
  for (AB_ContainerInfo* c : heard_) c->RemoveListener(&view_);
  heard_.clear();
  for (AB_ContainerInfo* c : open_) c->Release();
  open_.clear();
}

void AB_PickerPane::ReadPreferences() {
  // Rebuilt from nothing, so a flag whose preference was turned off doesn't linger.
  flags_ = 0;
  if (!PrefBool("ldap_2.autoComplete.useAddressBooks")) flags_ |= AB_PickNicknameOnly;
  // Either condition is enough: nicknames take precedence, or the user isn't to be shown a choice
  // among several matches. With no dialog preference readable, the second condition holds.
  if (PrefBool("ldap_2.autoComplete.nicknameHasPrecedence") ||
      !PrefBool("ldap_2.autoComplete.showDialogForMultipleMatches"))
    flags_ |= AB_PickExactWins;
  if (PrefBool("ldap_2.autoComplete.useDirectory")) flags_ |= AB_PickDirectories;
  int32_t books = 0;
  if (PREF_ReadInt("ldap_2.autoComplete.numAddresBooks", &books) < 0) books = 0;
  // An unreadable count becomes 0, which leaves out the personal books altogether; a value of 40
  // is cut to 15.
  maxBooks_ = std::clamp<int32_t>(books, 0, 15);
}

// heard_ works as a use count, with one entry per call, while view_ is added to the container just
// on the first. Two matches from one book give two entries and one registration. Pair each call
// with one Unlisten.
void AB_PickerPane::Listen(AB_ContainerInfo* c) {
  if (std::find(heard_.begin(), heard_.end(), c) == heard_.end()) c->AddListener(&view_);
  heard_.push_back(c);
}

void AB_PickerPane::Unlisten(AB_ContainerInfo* c) {
  auto it = std::find(heard_.begin(), heard_.end(), c);
  if (it == heard_.end()) return;
  // Removes one use. The listener comes off when no other entry for the container remains, so
  // deleting one of two lines from a book keeps notices coming for the other.
  heard_.erase(it);
  if (std::find(heard_.begin(), heard_.end(), c) == heard_.end()) c->RemoveListener(&view_);
}

void AB_PickerPane::FreeLine(Line& line) {
  std::free(line.text);
  line.text = nullptr;
  if (line.container) {
    // Unlisten has to come before Release, since this may be the last reference and the container
    // must still exist to drop its listener.
    Unlisten(line.container);
    line.container->Release();
    line.container = nullptr;
  }
}

// An empty pane sends no notices. Otherwise the lines are freed inside one begin and end pair
// covering the whole pane.
void AB_PickerPane::ClearLines() {
  if (lines_.empty()) return;
  NoticeBegin(AB_PaneAll, 0, 0);
  for (Line& l : lines_) FreeLine(l);
  lines_.clear();
  NoticeEnd(AB_PaneAll, 0, 0);
}

int32_t AB_PickerPane::LineKind(int32_t line) const {
  // The bounds test comes first, so any line number is accepted. Kind 3 thus means either the
  // typed text or no such line; the two getters below rely on this to avoid indexing out of range.
  return line >= 0 && static_cast<size_t>(line) < lines_.size() ? lines_[line].kind : 3;
}

uint32_t AB_PickerPane::GetEntryIDForLine(int32_t line) { return LineKind(line) == 3 ? 0 : lines_[line].id; }

AB_ContainerInfo* AB_PickerPane::GetContainerForLine(int32_t line) {
  return LineKind(line) == 3 ? nullptr : lines_[line].container;
}

AB_NameCompletionCookie* AB_PickerPane::CookieForLine(int32_t line) {
  // LineKind can't be used for this check, because it gives 3 for a missing line as well as for
  // the typed text, and the typed text does get a cookie.
  if (line < 0 || static_cast<size_t>(line) >= lines_.size()) return nullptr;
  const Line& l = lines_[line];
  if (l.kind == 3) return AB_CookieForAddress(l.text, AB_WindowCharsetOfContext(WindowContext()));
  return AB_CookieForEntry(this, l.container, l.id, typed_);
}

AB_Status AB_PickerPane::StartCompletion(const char* text, AB_CompletionCallback callback, int32_t kind, void* data) {
  StopCompletion();
  kind_ = kind;
  if (!text || !*text) return AB_SUCCESS;
  typed_ = Dup(text);
  std::string trimmed = text;
  const char* space = " \t\r\n\f\v";
  // Trims both ends, so "  bob " is searched as "bob" while typed_ keeps the original. For text
  // that is all blanks the first erase empties the string; the second then gets npos + 1, which is
  // 0, and erases nothing.
  trimmed.erase(
      0, trimmed.find_first_not_of(space) == std::string::npos ? trimmed.size() : trimmed.find_first_not_of(space));
  trimmed.erase(trimmed.find_last_not_of(space) + 1);
  searchText_ = Dup(trimmed.c_str());
  callback_ = callback;
  data_ = data;
  exactLine_ = -1;
  state_ = AB_PickRunning;
  searched_.clear();
  ClearLines();
  NoticeBegin(AB_PaneInserted, 0, 1);
  lines_.push_back({3, nullptr, 0, Dup(searchText_)});
  NoticeEnd(AB_PaneInserted, 0, 1);
  if (std::strchr(text, '@')) {
    Finish(true);
    return AB_SUCCESS;
  }
  ChooseContainers();
  SearchNext();
  return AB_SUCCESS;
}

void AB_PickerPane::ChooseContainers() {
  if (!queue_.empty()) return;
  std::vector<AB_ContainerInfo*> books, directories;
  int32_t counted = 0;
  XPObjectList* cursor = LDIR_ServerList();
  while (void* p = XP_ListStepObject(&cursor)) {
    auto* s = static_cast<LDIR_ServerRec*>(p);
    const bool book = s->dirType == LDIR_PERSONAL_AB && counted < maxBooks_;
    // A directory must pass three tests: directories are wanted, this server is flagged for
    // completion, and it can be reached, either online or through its replica.
    const bool directory = s->dirType == LDIR_DIRECTORY && (flags_ & AB_PickDirectories) &&
                           LDIR_TestServerFlag(s, LDIR_FLAG_AUTOCOMPLETE) &&
                           (AB_LDAPContainerInfo::Online() || s->replication);
    if (!book && !directory) continue;
    AB_ContainerInfo* c = nullptr;
    if (AB_GetContainerForServer(WindowContext(), s, &c) != AB_SUCCESS || !c) continue;
    ++counted;
    (book ? books : directories).push_back(c);
  }
  // Personal books go ahead of directories, each group in server list order. The queue now owns
  // the references, which ContainerDone or StopCompletion gives back.
  queue_ = books;
  queue_.insert(queue_.end(), directories.begin(), directories.end());
}

// Searches the container at the front of the queue, which stays there until ContainerDone removes
// it and calls back here; an empty queue ends the completion. A local book is done within this
// call, so successive books nest one call deeper. A directory returns at once, and its end notice
// carries on from ContainerAttribChanged.
void AB_PickerPane::SearchNext() {
  if (state_ == AB_PickStopping) return;
  if (queue_.empty()) {
    Finish(false);
    return;
  }
  AB_ContainerInfo* c = queue_.front();
  searching_ = c;
  searched_.push_back(c);
  if (c->GetType() == AB_LDAPContainer) {
    // A directory's matches come as its search finds them, into a results
    // container of their own; its end moves on to the next container.
    AB_LDAPContainerInfo* l = c->GetLDAPContainer();
    AB_LDAPResultsContainerInfo* r = l ? l->NewResultsContainer(WindowContext()) : nullptr;
    if (l) l->Release();
    // Drops the previous directory's results. Lines already made from them survive, because
    // AddMatch took a reference and a Listen of its own for each.
    DropResults();
    if (!r) {
      ContainerDone(c);
      return;
    }
    results_ = r;
    // Listening must start before the search does, since matches and the end of the search arrive
    // as notices through view_.
    Listen(r);
    // A search that fails to start is treated as finished, so one bad directory doesn't stall the
    // rest of the queue.
    if (r->SearchForCompletion(this, searchText_, AB_WindowCharsetOfContext(WindowContext())) != AB_SUCCESS)
      ContainerDone(c);
    return;
  }
  static const AB_AttribID kNick[2] = {AB_attribNickName, AB_attribDisplayName};
  static const AB_AttribID kAll[4] = {AB_attribDisplayName, AB_attribNickName, AB_attribEmailAddress,
                                      AB_attribFamilyName};
  // Either flag narrows the search to nickname and display name; otherwise email address and
  // family name are searched too. The count passed below has to agree with the length of the array
  // chosen.
  const bool nick = (flags_ & (AB_PickNicknameOnly | AB_PickExactWins)) != 0;
  uint32_t* ids = nullptr;
  uint32_t n = 0;
  c->SearchLocal(nick ? kNick : kAll, nick ? 2 : 4, searchText_, AB_WindowCharsetOfContext(WindowContext()), &ids, &n);
  for (uint32_t i = 0; i < n && state_ != AB_PickStopping; ++i) AddMatch(c, ids[i]);
  std::free(ids);
  ContainerDone(c);
}

// Adds a line unless the entry is a person without an email address, is ruled out by the nickname
// flag or is already shown. The line holds its own container reference. Failure here means "not
// added" and doesn't stop the search.
AB_Status AB_PickerPane::AddMatch(AB_ContainerInfo* container, uint32_t id) {
  if (!container || !searchText_) return AB_FAILURE;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  const std::string nickname = ReadText(container, id, AB_attribNickName, window);
  const std::string email = ReadText(container, id, AB_attribEmailAddress, window);
  bool typed = false;
  const std::string kind = ReadText(container, id, AB_attribEntryType, 0, &typed);
  // Type 0 is a list. An entry whose type can't be read is taken as a person, so it needs an email
  // address; lists skip these tests and are never an exact match.
  const bool person = !typed || std::atoi(kind.c_str()) != 0;
  const std::string search = searchText_;
  bool exact = false;
  if (person) {
    if (email.empty()) return AB_FAILURE;
    const bool prefix = PrefixNoCase(search, nickname);
    // The nickname filter applies to personal address books; entries from directories pass it.
    if ((flags_ & AB_PickNicknameOnly) && container->GetType() == AB_PABContainer && !prefix) return AB_FAILURE;
    // Exact means the whole nickname, ignoring case: "bob" matches "Bob" exactly but is merely a
    // prefix of "Bobby".
    exact = prefix && search.size() == nickname.size();
  }
  for (const Line& l : lines_)
    if (l.kind != 3 && l.container == container && l.id == id) return AB_FAILURE;
  const auto at = static_cast<int32_t>(lines_.size());
  container->Acquire();
  Listen(container);
  // During a directory search batch_ is set, and lines go in without a notice of their own.
  if (!batch_) NoticeBegin(AB_PaneInserted, at, 1);
  lines_.push_back({KindOfContainer(container), container, id, nullptr});
  if (!batch_) NoticeEnd(AB_PaneInserted, at, 1);
  // The first exact match is kept; later ones don't replace it.
  if (exact && exactLine_ < 0) exactLine_ = at;
  if (state_ == AB_PickRunning) {
    const int32_t count = ResultCount();
    if (count > 1) {
      // Leaving the running state before the callback makes this early report happen once per
      // completion. It carries no cookie and done is false; Finish still makes the final call.
      // Kind 0 callers don't get the early report.
      state_ = AB_PickSeveral;
      if (kind_ != 0 && callback_) callback_(nullptr, count, false, data_);
    }
  }
  return AB_SUCCESS;
}

// Counts distinct outcomes rather than lines. An exact match that wins counts as 1, and so do
// several entries sharing one email address. Three matches with addresses a, a and b give 3, since
// a single difference makes every match count. A missing address also counts as a difference.
int32_t AB_PickerPane::ResultCount() {
  if (lines_.size() <= 1) return 0;
  if (exactLine_ >= 0 && (flags_ & AB_PickExactWins)) return 1;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  std::string first;
  bool same = true;
  for (size_t i = 1; i < lines_.size() && same; ++i) {
    const std::string email = ReadText(lines_[i].container, lines_[i].id, AB_attribEmailAddress, window);
    if (email.empty() || (i > 1 && email != first)) same = false;
    if (i == 1) first = email;
  }
  return same ? 1 : static_cast<int32_t>(lines_.size() - 1);
}

void AB_PickerPane::Finish(bool address) {
  // The state is idle and the callback and its data are copied before the call, so the callback
  // may start or stop a completion on this pane.
  state_ = AB_PickIdle;
  if (!callback_) return;
  AB_CompletionCallback callback = callback_;
  void* data = data_;
  if (address) {
    callback(CookieForLine(0), 0, true, data);
    return;
  }
  const int32_t count = ResultCount();
  int32_t line = 0;
  if ((flags_ & AB_PickExactWins) && exactLine_ >= 0) {
    line = exactLine_;
  } else if (lines_.size() > 1) {
    line = 1;
  }
  AB_NameCompletionCookie* cookie = CookieForLine(line);
  if (cookie) cookie->matchState = count == 1 ? 0 : count > 1 ? 1 : 2;
  callback(cookie, count, true, data);
}

// Takes a finished container off the queue, releases the queue's reference and moves on. With an
// empty queue, or while stopping, it does nothing, so a late call can't finish a completion twice.
AB_Status AB_PickerPane::ContainerDone(AB_ContainerInfo* container) {
  if (queue_.empty() || !container || state_ == AB_PickStopping) return AB_SUCCESS;
  auto it = std::find(queue_.begin(), queue_.end(), container);
  if (it != queue_.end()) {
    queue_.erase(it);
    if (searching_ == container) searching_ = nullptr;
    container->Release();
  }
  SearchNext();
  return AB_SUCCESS;
}

AB_Status AB_PickerPane::StopCompletion() {
  // This state lasts just for the length of this method. It makes SearchNext and ContainerDone do
  // nothing if stopping the directory search calls back into the pane.
  state_ = AB_PickStopping;
  DropResults();
  searching_ = nullptr;
  for (AB_ContainerInfo* c : queue_) c->Release();
  queue_.clear();
  std::free(typed_);
  std::free(searchText_);
  typed_ = searchText_ = nullptr;
  callback_ = nullptr;
  data_ = nullptr;
  state_ = AB_PickIdle;
  return AB_SUCCESS;
}

void AB_PickerPane::ContainerAttribChanged(AB_ContainerInfo* container, int32_t code, MSG_Pane* instigator) {
  // Other panes can search directories too; notices for searches this pane didn't start are
  // ignored.
  if (!container || container->GetType() != AB_LDAPContainer || instigator != this) return;
  if (code == AB_NoticeSearchStarted) {
    batch_ = true;
    FE_NotifyPaneChange(this, true, 18, 0);
  } else if (code == AB_NoticeSearchEnded) {
    // Cleared before ContainerDone, which may go straight on to another container whose lines need
    // their own notices.
    batch_ = false;
    FE_NotifyPaneChange(this, true, 19, 0);
    if (container == results_ && searching_) ContainerDone(searching_);
  }
}

void AB_PickerPane::DropResults() {
  if (!results_) return;
  AB_LDAPResultsContainerInfo* r = results_;
  // Cleared before StopSearch, so that an end notice sent from inside that call no longer matches
  // results_ and can't advance the queue.
  results_ = nullptr;
  r->StopSearch();
  Unlisten(r);
  r->Release();
}

void AB_PickerPane::EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id, MSG_Pane* instigator) {
  // An entry added to the running directory's results by this pane's own search is a new match.
  // Other notices concern lines already shown.
  if (container == results_ && code == AB_NoticeAdded && instigator == this) {
    AddMatch(container, id);
    return;
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& l = lines_[i];
    if (l.kind == 3 || l.container != container || l.id != id) continue;
    const auto line = static_cast<int32_t>(i);
    if (code == AB_NoticeRemoved) {
      NoticeBegin(AB_PaneInserted, line, -1);
      // The copy is needed because l refers into the vector and erase invalidates it. The copy's
      // text and container are freed after the line is gone and the notice is complete.
      Line gone = l;
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      NoticeEnd(AB_PaneInserted, line, -1);
      FreeLine(gone);
      if (exactLine_ == line) exactLine_ = -1;
      else if (exactLine_ > line) --exactLine_;
    } else if (code == AB_NoticeChanged) {
      Notice(AB_PaneChanged, line, 1);
    }
    // AddMatch refuses duplicates, so at most one line can match; stopping also avoids using the
    // index after an erase.
    return;
  }
}

AB_Status AB_PickerPane::GetEntryAttributesForLine(int32_t line, const AB_AttribID* attribs, AB_EntryValue** out,
                                                   uint16_t* count) {
  if (line < 0 || static_cast<size_t>(line) >= lines_.size()) return AB_FAILURE;
  const int16_t window = AB_WindowCharsetOfContext(WindowContext());
  const Line& l = lines_[line];
  // The typed text has no container to ask, so its values are derived from the text itself.
  if (l.kind == 3) return AB_ValuesFromTypedText(l.text, window, out, count);
  return l.container->GetEntryAttributes(window, l.id, attribs, out, count, true);
}

AB_Status AB_PickerPane::SetEntryAttributesForLine(int32_t line, const AB_EntryValue* values, uint16_t count) {
  // The typed text is refused because there is no entry behind it to change.
  if (line < 0 || static_cast<size_t>(line) >= lines_.size() || lines_[line].kind == 3) return AB_FAILURE;
  return lines_[line].container->SetEntryAttributes(WindowContext(), lines_[line].id, values, count);
}

int32_t AB_PickerPane::DragStatus(const int32_t*, int32_t, AB_ContainerInfo* destination, int32_t action) {
  return destination && destination->CanAddEntries() ? (action & 1) : 0;
}

// Copies line by line and carries on after a failure, returning the last failure seen, so an error
// doesn't mean that nothing was copied. Lines without a container or entry id, such as the typed
// text, are skipped.
AB_Status AB_PickerPane::DropEntries(const int32_t* lines, int32_t count, AB_ContainerInfo* destination, int32_t) {
  if (!lines || !destination) return AB_FAILURE;
  AB_Status last = AB_SUCCESS;
  for (int32_t i = 0; i < count; ++i) {
    AB_ContainerInfo* c = GetContainerForLine(lines[i]);
    const uint32_t id = GetEntryIDForLine(lines[i]);
    if (!c || !id) continue;
    const AB_Status st = c->GetType() == AB_LDAPContainer ? AB_CopyDirectoryEntries(this, &lines[i], 1, destination)
                                                          : c->CopyEntries(WindowContext(), destination, &id, 1, false);
    if (st != AB_SUCCESS) last = st;
  }
  return last;
}

MsgStatus AB_PickerPane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                           int32_t* checkState, const char** label, bool* secondFlag) {
  bool on = false;
  const char* text = nullptr;
  // An empty or null selection starts all three as false, so the commands that depend on lines are
  // disabled. One line of the wrong kind is enough to turn its test off.
  bool allBooks = count > 0 && lines, allDirectories = count > 0 && lines, noTyped = count > 0 && lines;
  for (int32_t i = 0; lines && i < count; ++i) {
    const int32_t kind = LineKind(lines[i]);
    allBooks = allBooks && kind == 2;
    allDirectories = allDirectories && kind == 0;
    noTyped = noTyped && kind != 3;
  }
  switch (command) {
    case AB_cmdDelete:
      text = "Delete From Address Book";
      on = allBooks;
      break;
    case AB_cmdProperties:
      text = "Card Properties...";
      on = noTyped;
      break;
    case AB_cmdAddToBook:
      text = "Add to Address Book";
      on = allDirectories && AB_LDAPContainerInfo::Online();
      break;
    case AB_cmdStopCompletion:
      text = "";
      on = true;
      break;
    default: break;
  }
  if (enabled) *enabled = on;
  if (checkState) *checkState = 0;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return AB_SUCCESS;
}

MsgStatus AB_PickerPane::RunCommand(int32_t command, const int32_t* given, int32_t count) {
  // A sorted copy, leaving the caller's array untouched. A null array or a count of 0 or less
  // gives an empty selection.
  std::vector<int32_t> lines(given && count > 0 ? given : nullptr, given && count > 0 ? given + count : nullptr);
  std::sort(lines.begin(), lines.end());
  const int32_t* sel = lines.empty() ? nullptr : lines.data();
  const auto n = static_cast<int32_t>(lines.size());
  switch (command) {
    case AB_cmdDelete: {
      bool enabled = false;
      // Checks the selection again, because deleting is allowed for personal book lines alone. A
      // selection that doesn't qualify is ignored and still reports success.
      QueryCommandState(command, sel, n, &enabled, nullptr, nullptr, nullptr);
      return enabled ? DeleteLines(sel, n) : AB_SUCCESS;
    }
    case AB_cmdProperties: return ShowProperties(sel, n);
    case AB_cmdAddToBook: {
      LDIR_ServerRec* local = nullptr;
      LDIR_FindLocalAddressBook(LDIR_ServerList(), &local);
      AB_ContainerInfo* book = nullptr;
      if (!local || AB_GetContainerForServer(WindowContext(), local, &book) != AB_SUCCESS || !book)
        return AB_INVALID_ARGUMENT;
      const AB_Status st = AB_CopyDirectoryEntries(this, sel, n, book);
      // Releases the reference obtained above once copying is over, whether or not it worked.
      book->Release();
      return st;
    }
    case AB_cmdStopCompletion:
      StopCompletion();
      // Unlike StopCompletion alone, the command also empties the pane, typed text included.
      ClearLines();
      return AB_SUCCESS;
    default: return AB_SUCCESS;
  }
}
