// The container pane.
#include "addrbook/panes/abcpane.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpane.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abprop.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// Keeps a flat run of container lines in which the mailing lists of an expanded book stand
// directly after it; expansion is read from that layout and stored nowhere else. A line owns one
// reference to its container, and the pane listens to that container while it is shown. A new
// server goes from NewServerCommand through the front end to ServerRecordChanged and
// PlaceNewServer, while additions made elsewhere arrive in ServerListChanged. selfChange_ is
// raised around the pane's own server list edits so that they don't come back as such additions.
bool IsList(AB_ContainerInfo* c) { return c && c->GetType() == AB_MListContainer; }

// Fills in the first "%s" only. The inserted value is not searched again, so a book whose own name
// contains "%s" is shown as it is.
std::string Replace(const char* pattern, const std::string& value) {
  std::string out = pattern;
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Without a window or a confirm hook the answer is no, so a deletion that can't be confirmed
// doesn't happen.
bool Ask(ViewContext* context, const std::string& text) {
  return context && context->ops && context->ops->askConfirm && context->ops->askConfirm(context, text.c_str());
}

// Copies the record pointers out, so callers can walk them while the list itself is being changed.
// No references are taken; the pointers are good only as long as the records are.
std::vector<LDIR_ServerRec*> Servers() {
  std::vector<LDIR_ServerRec*> out;
  XPObjectList* cursor = LDIR_ServerList();
  while (void* s = XP_ListStepObject(&cursor)) out.push_back(static_cast<LDIR_ServerRec*>(s));
  return out;
}

}  // namespace

AB_ContainerPane::AB_ContainerPane(ViewContext* context, MSG_Master* master) : MSG_LinedPane(context, master) {}

AB_ContainerPane::~AB_ContainerPane() {
  // The pair given here must match the one Load registered. It goes first so that no server notice
  // reaches a pane that is being taken apart.
  LDIR_UnwatchServerList(ServerListChanged, this);
  AB_NotifyPaneClosing(this, this);
  for (AB_ContainerInfo* c : lines_) {
    // Stop listening before letting go: if this was the last reference, a closing notice would
    // otherwise enter ContainerClosing and erase from lines_ under this loop.
    c->RemoveListener(this);
    c->Release();
  }
  lines_.clear();
  // What is left here are records from NewServerCommand that were not accepted by
  // ServerRecordChanged. Accepted ones were taken out of newServers_ and are not released by the
  // pane.
  for (NewServer& n : newServers_) LDIR_ReleaseServer(n.server);
  newServers_.clear();
}

// Null is neither a top line nor a list, so loops that test ContainerAt past the last line simply
// stop.
bool AB_ContainerPane::IsTop(AB_ContainerInfo* container) { return container && !IsList(container); }

// Any line number may be asked for; one outside the pane gives null. The pointer is borrowed from
// the line, so a caller that removes the line must acquire it first.
AB_ContainerInfo* AB_ContainerPane::ContainerAt(int32_t line) const {
  return line >= 0 && static_cast<size_t>(line) < lines_.size() ? lines_[line] : nullptr;
}

int32_t AB_ContainerPane::LineOf(const AB_ContainerInfo* container) const {
  auto it = std::find(lines_.begin(), lines_.end(), container);
  return it == lines_.end() ? -1 : static_cast<int32_t>(it - lines_.begin());
}

void AB_ContainerPane::Notice(int32_t code, int32_t line, int32_t count) {
  NoticeBegin(code, line, count);
  NoticeEnd(code, line, count);
}

// Takes over the caller's reference, which RemoveLines later gives back. The line is clamped: with
// three lines, 9 becomes 3 and appends, and -1 becomes 0.
void AB_ContainerPane::InsertLine(int32_t line, AB_ContainerInfo* container) {
  const auto at = std::clamp<int32_t>(line, 0, LineCount());
  NoticeBegin(AB_PaneInserted, at, 1);
  lines_.insert(lines_.begin() + at, container);
  NoticeEnd(AB_PaneInserted, at, 1);
  container->AddListener(this);
}

void AB_ContainerPane::RemoveLines(int32_t line, int32_t count) {
  // A range that doesn't fit is refused as a whole, not trimmed. A count of zero is normal here,
  // as when a book without shown lists is deleted.
  if (count <= 0 || line < 0 || line + count > LineCount()) return;
  std::vector<AB_ContainerInfo*> gone(lines_.begin() + line, lines_.begin() + line + count);
  NoticeBegin(AB_PaneInserted, line, -count);
  lines_.erase(lines_.begin() + line, lines_.begin() + line + count);
  NoticeEnd(AB_PaneInserted, line, -count);
  for (AB_ContainerInfo* c : gone) {
    c->RemoveListener(this);
    c->Release();
  }
}

bool AB_ContainerPane::IsExpanded(int32_t line) const {
  return IsTop(ContainerAt(line)) && IsList(ContainerAt(line + 1));
}

int32_t AB_ContainerPane::ListLinesAfter(int32_t line) const {
  int32_t n = 0;
  while (IsList(ContainerAt(line + 1 + n))) ++n;
  return n;
}

AB_Status AB_ContainerPane::Load() {
  // A server whose container can't be made is left out and the others still load. The loop doesn't
  // look for lines already shown, so this is meant to run once on an empty pane.
  for (LDIR_ServerRec* s : Servers()) {
    AB_ContainerInfo* c = nullptr;
    if (AB_GetContainerForServer(WindowContext(), s, &c) == AB_SUCCESS && c) InsertLine(LineCount(), c);
  }
  LDIR_WatchServerList(ServerListChanged, LDIR_NOTIFY_ADD, this);
  return AB_SUCCESS;
}

void AB_ContainerPane::ServerListChanged(LDIR_ServerRec* server, int32_t code, int32_t, void* data) {
  auto* pane = static_cast<AB_ContainerPane*>(data);
  // PlaceNewServer adds the line for the pane's own additions itself, at the place the user chose;
  // reacting here too would show the server twice.
  if (code != LDIR_NOTIFY_ADD || pane->selfChange_ || !server) return;
  for (AB_ContainerInfo* c : pane->lines_)
    if (IsTop(c) && c->GetDIRServer() == server) return;
  // The line of the last shown server before it in the list.
  int32_t requested = -1;
  for (int32_t i = 0; i < pane->LineCount(); ++i) {
    AB_ContainerInfo* c = pane->lines_[i];
    if (IsTop(c) && c->GetDIRServer() && c->GetDIRServer()->position < server->position) requested = i;
  }
  pane->PlaceNewServer(server, requested, false);
}

AB_Status AB_ContainerPane::PlaceNewServer(LDIR_ServerRec* server, int32_t requested, bool addToList) {
  if (addToList) {
    LDIR_ServerRec* above = nullptr;
    // Finds the nearest book or directory at or above the requested line, so a request on a
    // mailing list counts for its book. The line was remembered earlier and the pane may have
    // shrunk since: 7 in a pane of five lines starts from 4. A request of -1 skips the loop.
    for (int32_t i = std::min(requested, LineCount() - 1); i >= 0; --i)
      if (IsTop(lines_[i])) {
        above = lines_[i]->GetDIRServer();
        break;
      }
    selfChange_ = true;
    if (above) {
      // Those after it make room, so that the new one follows it directly.
      const int32_t position = above->position + 1;
      // If the server above has position 2, the new one gets 3, and those at 3 and 4 move to 4 and
      // 5 first so that no two share a position.
      for (LDIR_ServerRec* s : Servers())
        if (s->position >= position) ++s->position;
      LDIR_UpdateServerList(LDIR_ServerList(), server, static_cast<uint32_t>(position));
    } else {
      LDIR_AddServer(LDIR_ServerList(), server);
    }
    selfChange_ = false;
  }
  AB_ContainerInfo* c = nullptr;
  // The reference received here passes to the line in InsertLine.
  if (AB_GetContainerForServer(WindowContext(), server, &c) != AB_SUCCESS || !c) return AB_FAILURE;
  int32_t at = LineCount();
  if (requested >= 0)
    for (int32_t i = requested + 1; i < LineCount(); ++i)
      if (IsTop(lines_[i])) {
        at = i;
        break;
      }
  InsertLine(at, c);
  return AB_SUCCESS;
}

AB_Status AB_ContainerPane::ServerRecordChanged(LDIR_ServerRec* server) {
  if (!server) return AB_INVALID_ARGUMENT;
  // The name is checked before anything is touched, so a refused new record stays in newServers_
  // with its line and can be reported again under another name.
  if (LDIR_NameInUse(LDIR_ServerList(), server)) {
    FE_ShowAlert(WindowContext(),
                 "You already have an address book or directory with this name. \nPlease enter a different name.");
    return AB_NAME_IN_USE;
  }
  // A record that already has a line was edited, not created: it is saved and its line repainted
  // in place.
  for (int32_t i = 0; i < LineCount(); ++i)
    if (IsTop(lines_[i]) && lines_[i]->GetDIRServer() == server) {
      AB_SaveContainerServer(lines_[i]);
      Notice(AB_PaneChanged, i, 1);
      return AB_SUCCESS;
    }
  int32_t requested = -1;
  // A new record brings back the line that was selected when its command ran. Its entry is erased
  // so that the destructor won't release a record which is now in use.
  for (auto it = newServers_.begin(); it != newServers_.end(); ++it)
    if (it->server == server) {
      requested = it->line;
      newServers_.erase(it);
      break;
    }
  return PlaceNewServer(server, requested, true);
}

// Tells what ToggleLine would do without doing it. A collapsed book with three lists gives 3 and
// the same book expanded gives -3; a list, or a book without lists, gives 0.
int32_t AB_ContainerPane::ToggleDelta(int32_t line) {
  AB_ContainerInfo* c = ContainerAt(line);
  if (!IsTop(c)) return 0;
  const auto lists = static_cast<int32_t>(c->GetNumChildContainers());
  if (lists == 0) return 0;
  return IsExpanded(line) ? -ListLinesAfter(line) : lists;
}

void AB_ContainerPane::ToggleLine(int32_t line, int32_t* countChange) {
  if (countChange) *countChange = 0;
  AB_ContainerInfo* c = ContainerAt(line);
  if (!IsTop(c)) return;
  Notice(AB_PaneChanged, line, 1);
  if (IsExpanded(line)) {
    const int32_t n = ListLinesAfter(line);
    RemoveLines(line + 1, n);
    if (countChange) *countChange = -n;
    return;
  }
  auto n = static_cast<int32_t>(c->GetNumChildContainers());
  if (n == 0) return;
  // n goes in as the room in the array and comes back as the number filled in. Null slots are
  // dropped too, so the final count can be smaller than ToggleDelta foretold.
  std::vector<AB_ContainerInfo*> lists(static_cast<size_t>(n), nullptr);
  if (c->GetChildContainers(lists.data(), &n) != AB_SUCCESS) return;
  lists.resize(static_cast<size_t>(n));
  lists.erase(std::remove(lists.begin(), lists.end(), nullptr), lists.end());
  const auto count = static_cast<int32_t>(lists.size());
  if (count == 0) return;
  // All lists go in under one notice instead of one InsertLine each. The references from
  // GetChildContainers become the lines' own, and listening starts once the lines are in place.
  NoticeBegin(AB_PaneInserted, line + 1, count);
  lines_.insert(lines_.begin() + line + 1, lists.begin(), lists.end());
  NoticeEnd(AB_PaneInserted, line + 1, count);
  for (AB_ContainerInfo* l : lists) l->AddListener(this);
  if (countChange) *countChange = count;
}

// --- commands ---------------------------------------------------------------------

MsgStatus AB_ContainerPane::QueryCommandState(int32_t command, const int32_t*, int32_t count, bool* enabled,
                                              int32_t* checkState, const char** label, bool* secondFlag) {
  const char* text = nullptr;
  bool on = false;
  AB_Status st = AB_SUCCESS;
  // Commands are judged by the number of selected lines alone, not by what the lines hold. An
  // unknown command still fills the outputs, as disabled and with a null label.
  switch (command) {
    case AB_cmdNewMessage: text = "New Message", on = true; break;
    case AB_cmdNewAddressBook: text = "Address Book", on = true; break;
    case AB_cmdNewDirectory: text = "Directory", on = true; break;
    case AB_cmdDelete: text = "Delete", on = count > 0; break;
    case AB_cmdDeleteAll: text = "Delete From All Lists", on = count > 0; break;
    case AB_cmdNewCard: text = "New Card...", on = true; break;
    case AB_cmdNewList: text = "New List...", on = true; break;
    case AB_cmdProperties: text = "Card Properties...", on = count == 1; break;
    default: st = AB_INVALID_COMMAND;
  }
  if (enabled) *enabled = on;
  if (checkState) *checkState = 0;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return st;
}

MsgStatus AB_ContainerPane::RunCommand(int32_t command, const int32_t* given, int32_t count) {
  // Works on a copy, so sorting doesn't disturb the caller's array. A null array or a count of
  // zero or less gives an empty selection.
  std::vector<int32_t> lines(given && count > 0 ? given : nullptr, given && count > 0 ? given + count : nullptr);
  if (command == AB_cmdNewAddressBook || command == AB_cmdNewDirectory || command == AB_cmdDelete ||
      command == AB_cmdProperties)
    std::sort(lines.begin(), lines.end());
  const int32_t* sel = lines.empty() ? nullptr : lines.data();
  const auto n = static_cast<int32_t>(lines.size());
  switch (command) {
    case AB_cmdNewMessage: return ComposeToLists(sel, n);
    case AB_cmdNewAddressBook: return NewServerCommand(LDIR_PERSONAL_AB, sel, n);
    case AB_cmdNewDirectory: return NewServerCommand(LDIR_DIRECTORY, sel, n);
    case AB_cmdDelete: {
      // The outer notice pair encloses the line notices of the whole deletion.
      NoticeBegin(AB_PaneCommandDone, 0, 0);
      DeleteLines(sel, n);
      NoticeEnd(AB_PaneCommandDone, 0, 0);
      return AB_SUCCESS;
    }
    case AB_cmdProperties: return Properties(sel, n);
    case AB_cmdNewCard:
    case AB_cmdNewList: {
      if (n != 1) return AB_SUCCESS;
      AB_ContainerInfo* c = ContainerAt(sel[0]);
      if (!c) return AB_SUCCESS;
      MSG_Pane* made = nullptr;
      if (command == AB_cmdNewCard) {
        made = new AB_PersonPane(WindowContext(), Master(), c, 0, nullptr, false);
      } else {
        made = new AB_MailingListPane(this, WindowContext(), Master(), c, 0, nullptr);
      }
      // The pane is made before the callback is looked up, so without a callback it has to be
      // disposed of here; otherwise the callback receives it.
      AB_PropertyPaneCallback show = AB_GetPropertyPaneCallback(this);
      if (!show) {
        AB_DisposePane(made);
        return AB_FAILURE;
      }
      return show(made, WindowContext());
    }
    default: return AB_INVALID_COMMAND;
  }
}

AB_Status AB_ContainerPane::NewServerCommand(int32_t kind, const int32_t* lines, int32_t count) {
  if (!newServer_) return AB_SUCCESS;
  LDIR_ServerRec* server = LDIR_NewServer(kind);
  if (!server) return AB_OUT_OF_MEMORY;
  // Remembered before the front end is called, because it may report the record back from inside
  // that call. lines may be null and is read only when exactly one line is selected; -1 means no
  // wish for a place.
  newServers_.push_back({server, count == 1 ? lines[0] : -1});
  newServer_(server, WindowContext(), this, true);
  return AB_SUCCESS;
}

AB_Status AB_ContainerPane::DeleteLines(const int32_t* lines, int32_t count) {
  std::vector<AB_ContainerInfo*> chosen;
  int32_t books = 0;
  // Lines are turned into containers first, since each removal below shifts the lines after it.
  for (int32_t i = 0; i < count; ++i)
    if (AB_ContainerInfo* c = ContainerAt(lines[i])) {
      chosen.push_back(c);
      books += c->GetType() == AB_PABContainer;
    }
  // Refuses the whole command when no address book would be left: with two books, selecting both
  // gives the alert and deletes neither, nor anything else selected.
  if (books > 0 && books >= LDIR_CountServersOfKinds(LDIR_ServerList(), 0x10)) {
    FE_ShowAlert(WindowContext(), "You must have at least one address book.");
    return AB_SUCCESS;
  }
  for (AB_ContainerInfo* c : chosen) {
    // A selected list may already be gone because its book, sorted before it, was deleted in an
    // earlier round. The pointer is then only compared, not followed, so this test must stay ahead
    // of any use of c.
    const int32_t line = LineOf(c);
    if (line < 0) continue;
    // Lists go without a question. Their lines are not removed here; ContainerClosing drops the
    // line of a container that closes.
    if (IsList(c)) {
      static_cast<AB_NonDirectoryContainerInfo*>(c)->DeleteSelf();
      continue;
    }
    char* description = c->GetDescription();
    const bool book = c->GetType() == AB_PABContainer;
    const std::string name = description && *description ? description : book ? "Address Book" : "Directory";
    std::free(description);
    const std::string question = Replace(
        book ? "Deleting '%s' will delete its mailing lists and cards.\nAre you sure you still want to delete "
               "this address book?"
             : "Deleting '%s' will remove this directory.\nAre you sure you still want to delete this directory?",
        name);
    // A refusal keeps this one container, and the rest of the selection is still asked about.
    if (!Ask(WindowContext(), question)) continue;
    // The lists below go first, which leaves the number of the book's own line valid for its
    // removal.
    RemoveLines(line + 1, ListLinesAfter(line));
    LDIR_ServerRec* server = c->GetDIRServer();
    c->Acquire();  // kept until the server and its files are let go
    RemoveLines(line, 1);
    // The container lets the record go when it closes marked deleted.
    selfChange_ = true;
    if (server) {
      // An extra reference on the record, taken before the list drops it, since the container
      // still uses the record until it closes.
      LDIR_AcquireServer(server);
      LDIR_RemoveServer(LDIR_ServerList(), server);
    }
    selfChange_ = false;
    // Must come before the Release below, because the mark is looked at when the container closes.
    static_cast<AB_DirectoryContainerInfo*>(c)->MarkDeleted();
    c->Release();
  }
  return AB_SUCCESS;
}

AB_Status AB_ContainerPane::ComposeToLists(const int32_t* lines, int32_t count) {
  std::string all;
  // Runs from the last selected line to the first, so a selection of 2 and 5 puts the addresses of
  // 5 ahead. Books and directories add nothing, and a list that can't be expanded is skipped; with
  // no address at all an empty message opens.
  for (int32_t i = count - 1; i >= 0; --i) {
    AB_ContainerInfo* c = ContainerAt(lines[i]);
    if (!IsList(c)) continue;
    auto* list = static_cast<AB_NonDirectoryContainerInfo*>(c);
    char* one = nullptr;
    if (AB_AddressListForEntry(WindowContext(), list->Parent(), list->ListId(), &one) == AB_SUCCESS && one && *one) {
      if (!all.empty()) all += ", ";
      all += one;
    }
    std::free(one);
  }
  std::string url = "mailto:";
  if (!all.empty()) {
    char* encoded = NET_PercentEncode(all.c_str(), 4);
    if (!encoded) return AB_OUT_OF_MEMORY;
    url = std::string("mailto:?to=") + encoded;
    std::free(encoded);
  }
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 2);
  if (!record) return AB_OUT_OF_MEMORY;
  // The load holds a reference of its own.
  FE_OpenURLInContext(WindowContext(), record);
  NET_ReleaseURLRecord(record);
  return AB_SUCCESS;
}

AB_Status AB_ContainerPane::Properties(const int32_t* lines, int32_t count) {
  AB_Status st = AB_SUCCESS;
  for (int32_t i = 0; i < count; ++i) {
    AB_ContainerInfo* c = ContainerAt(lines[i]);
    if (!c) continue;
    if (IsList(c)) {
      auto* list = static_cast<AB_NonDirectoryContainerInfo*>(c);
      // A list is edited as an entry of its parent book, so the pane gets the parent and the
      // list's id there, not the list container.
      MSG_Pane* made = new AB_MailingListPane(this, WindowContext(), Master(), list->Parent(), list->ListId(), nullptr);
      AB_PropertyPaneCallback show = AB_GetPropertyPaneCallback(this);
      if (!show) {
        AB_DisposePane(made);
        st = AB_FAILURE;
        continue;
      }
      st = show(made, WindowContext());
    } else if (newServer_ && c->GetDIRServer()) {
      // False marks a record already in the server list. When it is reported back,
      // ServerRecordChanged finds it among the lines and saves it.
      newServer_(c->GetDIRServer(), WindowContext(), this, false);
    }
  }
  return st;
}

// --- drag and drop ------------------------------------------------------------------

int32_t AB_ContainerPane::DragStatus(const int32_t* lines, int32_t count, AB_ContainerInfo* target, int32_t action) {
  // Answers 0 for no drop, 1 for a copy and 2 for a move, without changing anything. A line
  // outside the pane fails both tests below and ends in 0.
  if (!lines || count <= 0 || !target) return 0;
  bool allLists = true, allTop = true;
  for (int32_t i = 0; i < count; ++i) {
    AB_ContainerInfo* c = ContainerAt(lines[i]);
    allLists = allLists && IsList(c);
    allTop = allTop && IsTop(c);
  }
  if (allLists && target->CanAddEntries()) {
    bool sameBook = false;
    for (int32_t i = 0; i < count; ++i) {
      AB_ContainerInfo* c = ContainerAt(lines[i]);
      if (c == target) return 0;
      // One list from the target's own book is enough to make the whole drag a copy, as lists are
      // moved only between books.
      sameBook = sameBook || static_cast<AB_NonDirectoryContainerInfo*>(c)->Parent() == target->GetRootContainer();
    }
    if (sameBook) return 1;
    return action == 2 ? 2 : 1;
  }
  // Books and directories dropped on one another are reordered, which is a move whatever action
  // was asked for.
  if (allTop && IsTop(target)) return 2;
  return 0;
}

AB_Status AB_ContainerPane::DropOnContainer(const int32_t* lines, int32_t count, AB_ContainerInfo* target,
                                            int32_t action) {
  if (!lines || count <= 0 || !target) return AB_SUCCESS;
  std::vector<AB_ContainerInfo*> chosen;
  bool allLists = true, allTop = true;
  for (int32_t i = 0; i < count; ++i) {
    AB_ContainerInfo* c = ContainerAt(lines[i]);
    // One bad line cancels the whole drop before anything has moved.
    if (!c) return AB_SUCCESS;
    chosen.push_back(c);
    allLists = allLists && IsList(c);
    allTop = allTop && IsTop(c);
  }
  if (allTop && IsTop(target) && LineOf(target) >= 0) {
    LDIR_ServerRec* targetServer = target->GetDIRServer();
    for (AB_ContainerInfo* c : chosen) {
      if (c == target) continue;
      // Looked up afresh in each round, because earlier moves have shifted the lines. The block is
      // the book together with its shown lists.
      const int32_t from = LineOf(c);
      const int32_t lists = ListLinesAfter(from);
      std::vector<AB_ContainerInfo*> moving(lines_.begin() + from, lines_.begin() + from + 1 + lists);
      // RemoveLines gives back one reference and InsertLine takes one over, so each container
      // needs this extra one to survive the trip.
      for (AB_ContainerInfo* m : moving) m->Acquire();
      RemoveLines(from, 1 + lists);
      // Taken after the removal, so the block lands just before the target. Dragging A onto C in
      // A, B, C leaves B, C with the target at 1, and the result is B, A, C.
      const int32_t at = LineOf(target);
      for (size_t k = 0; k < moving.size(); ++k) InsertLine(at + static_cast<int32_t>(k), moving[k]);
      if (targetServer && c->GetDIRServer()) {
        selfChange_ = true;
        LDIR_MoveServer(LDIR_ServerList(), c->GetDIRServer(), targetServer->position);
        selfChange_ = false;
      }
    }
    LDIR_SaveServerList(LDIR_ServerList());
    return AB_SUCCESS;
  }
  if (allLists && target->CanAddEntries()) {
    for (AB_ContainerInfo* c : chosen) {
      auto* list = static_cast<AB_NonDirectoryContainerInfo*>(c);
      const uint32_t id = list->ListId();
      // Bit 2 asks for a move, which is kept only when the target belongs to another book; inside
      // one book the list is added as a copy.
      const bool move = (action & 2) && list->Parent() != target->GetRootContainer();
      const AB_Status st = AB_QueueCopyJob(this, list->Parent(), &id, 1, target, move ? AB_CopyKindMove : 0);
      if (st == AB_OUT_OF_MEMORY) return st;
    }
  }
  return AB_SUCCESS;
}

// --- notices --------------------------------------------------------------------------

void AB_ContainerPane::ContainerAttribChanged(AB_ContainerInfo* container, int32_t code, MSG_Pane* instigator) {
  // Changes this pane made itself are skipped, as are attribute notices other than property
  // changes, which don't alter a line here.
  if (instigator == this || code != AB_NoticeProperties) return;
  const int32_t line = LineOf(container);
  if (line >= 0) Notice(AB_PaneChanged, line, 1);
}

void AB_ContainerPane::ContainerClosing(AB_ContainerInfo* container) {
  const int32_t line = LineOf(container);
  if (line < 0) return;
  container->Acquire();  // not destroyed while its own closing notice runs
  RemoveLines(line, 1);
  container->Release();
}

void AB_ContainerPane::EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id,
                                          MSG_Pane* instigator) {
  if (instigator == this) return;
  const int32_t line = LineOf(container);
  if (line < 0) return;
  switch (code) {
    case AB_NoticeAdded:
      // People have no lines in this pane, so only a new mailing list matters.
      if (!container->IsMailingList(id)) return;
      Notice(AB_PaneChanged, line, 1);
      if (IsExpanded(line)) {
        AB_ContainerInfo* list = nullptr;
        // The new list goes after the last one shown. Its reference passes to the line, or is
        // given back when the list already has one. A book without shown lists doesn't count as
        // expanded, so its first list merely repaints the book.
        if (AB_GetContainerForList(WindowContext(), container, id, &list) == AB_SUCCESS && list) {
          if (LineOf(list) >= 0) {
            list->Release();
          } else {
            InsertLine(line + 1 + ListLinesAfter(line), list);
          }
        }
      }
      return;
    case AB_NoticeRemoved: Notice(AB_PaneChanged, line, 1); return;
    case AB_NoticeReplaced:
    case AB_NoticeAll:
      // A collapsed book shows nothing of its contents, so repainting its line is enough; under an
      // expanded one the list lines may be affected, and the whole pane is told.
      if (!IsExpanded(line)) {
        Notice(AB_PaneChanged, line, 1);
      } else {
        Notice(code == AB_NoticeReplaced ? AB_PaneAll : AB_PaneOrder, 0, 0);
      }
      return;
    default: return;
  }
}
