/*
 * Lets the user browse one server's newsgroups or IMAP folders as a tree, a search result or a
 * list of new groups, and mark what to subscribe to. Lines are built from group records, which
 * belong to the news host or hang below imapRoot_, so lines must go before their records do. Marks
 * collect in changes_, keyed by host and name, and take effect only in CommitChanges. Listings and
 * message counts arrive through URL exit routines, which find the pane again and refresh its
 * lines. The functions at the end give the front end the same operations on a plain pane pointer.
 */
#include "mail/panes/msgsubpane.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgurlq.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

// The one subscribe pane that may exist at a time. ImapUrlDone is given no pane and relies on this
// pointer.
MSG_SubscribePane* MSG_SubscribePane::current_ = nullptr;

namespace {

constexpr const char* kOfflineText =
    "Corvanis was unable to connect to the network because\nyou are offline.  To reconnect, choose Offline\nfrom "
    "the File Menu and then select Work Online.";
constexpr const char* kIncompleteText =
    "The complete list of newsgroups was not retrieved for\nthis news server. Operations will not proceed "
    "normally\nuntil all newsgroups have been retrieved.\n\nClick on the 'All' tab to continue retrieving\nnewsgroups.";
// An internal status: RunCommand turns it into the offline alert and reports success, so the user
// is told once.
constexpr MsgStatus kOffline = -438;

bool ContainsNoCase(const std::string& text, const std::string& pattern) {
  // The casts matter: tolower is undefined for negative values, which plain char can hold for
  // letters outside ASCII.
  auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), [](char a, char b) {
    return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

// IMAP commands run only from records the program made itself.
bool QueueImapUrl(char* url, NetExitRoutine exit, MSG_Pane* pane) {
  // Takes over the url and frees it on every path, including the one where no record could be
  // made. A null url is simply a failure, so the address builders can be passed in directly.
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return false;
  record->internalLoad = 1;
  record->mailData = pane;
  return MSG_UrlQueue::AppendForPane(record, exit, pane) != nullptr;
}

}  // namespace

// The tree divides names with '/' whatever the server uses. The server's own delimiter is kept
// beside it for the subscribe and list commands. The add time is the moment the record is made.
msg_IMAPGroupRecord::msg_IMAPGroupRecord(msg_GroupRecord* parent, const char* part, char delimiter, uint32_t boxFlags,
                                         bool implicit)
    : msg_GroupRecord(parent, part, static_cast<uint32_t>(time(nullptr)), 0, 0, '/'),
      delimiter_(delimiter),
      boxFlags_(boxFlags),
      implicit_(implicit) {}

// ---- construction ----------------------------------------------------------

MSG_SubscribePane::MSG_SubscribePane(ViewContext* context, MSG_Master* master, MSG_Host* host)
    : MSG_LinedPane(context, master),
      oneSubfolder_(" (%ld subfolder)"),
      subfolders_(" (%ld subfolders)"),
      groupsSuffix_(".* (%ld groups)") {
  // A second pane stops here, so it does not take current_ from the first.
  if (current_) return;
  imapRoot_ = new msg_GroupRecord(nullptr, "", 0, 0, 0, '/');
  msg_NewsHostArray* news = master ? master->NewsHostList() : nullptr;
  // The caller's host comes first, then the default news server, the first IMAP server, and last
  // the first news server in the list.
  if (!host && master) host = master->DefaultNewsHost();
  if (!host && master) host = master->ImapHostTable()->FirstHost();
  if (!host && news && news->Count() > 0) host = news->At(0);
  // Every group already subscribed starts as a change wanting it, so that
  // its line shows the mark.
  for (int32_t i = 0; news && i < news->Count(); ++i) {
    MSG_NewsHost* h = news->At(i);
    for (MSG_FolderInfoNews* g : h->GroupFolders()) {
      if (!g->Subscribed()) continue;
      h->FindGroupRecord(g->FolderName());
      // The index is stored just before the push, when size() is the place the new entry will
      // take. Entries are only appended, or cleared together with the index, so stored places stay
      // correct.
      changeIndex_[{h, g->FolderName()}] = changes_.size();
      changes_.push_back({h, g->FolderName(), '.', true});
    }
  }
  host_ = host;
  // A news host shows its saved group list at once. An IMAP host starts empty until FetchList asks
  // the server.
  if (MSG_NewsHost* n = NewsHost()) {
    n->LoadAllGroups(false);
    ShowMode(0, true, true);
  }
  current_ = this;
}

MSG_SubscribePane::~MSG_SubscribePane() {
  // Marks that were not committed are dropped here. The newsrc files are then stored for each news
  // host and not just the one on show, because a commit may have touched several.
  changes_.clear();
  changeIndex_.clear();
  if (msg_NewsHostArray* news = Master() ? Master()->NewsHostList() : nullptr)
    for (int32_t i = 0; i < news->Count(); ++i) news->At(i)->StoreNewsrcIfChanged();
  // The lines go before the groups are unloaded and the IMAP records deleted, since they point
  // into both.
  lines_.clear();
  if (MSG_NewsHost* n = NewsHost()) n->UnloadAllGroups();
  ClearImapRecords();
  delete imapRoot_;
  // A pane that was turned away in its constructor must not clear the pointer of the pane that
  // holds the place.
  if (current_ == this) current_ = nullptr;
  // The folder panes then look at the tree again, so that changed subscriptions appear there.
  MSG_AskFolderPanesToRediscover(Master());
}

// Null for an IMAP host or no host. Testing this result is how the methods below choose between
// news and IMAP.
MSG_NewsHost* MSG_SubscribePane::NewsHost() const {
  return host_ && host_->IsNewsHost() ? static_cast<MSG_NewsHost*>(host_->AsNewsHost()) : nullptr;
}

MSG_IMAPHost* MSG_SubscribePane::ImapHost() const { return host_ ? host_->AsImapHost() : nullptr; }

void MSG_SubscribePane::SetCallbacks(const MSG_SubscribeCallbacks* callbacks, void* data) {
  // Null callbacks become an empty set, so the later tests of each entry work without a separate
  // flag.
  callbacks_ = callbacks ? *callbacks : MSG_SubscribeCallbacks{};
  callbackData_ = data;
  // The constructor's own ShowMode ran before any callback was set. Showing the mode again, by
  // force, gives listWanted the chance to report a group list that is not there yet.
  ShowMode(mode_, true, true);
}

void MSG_SubscribePane::StopWindowLoads() {
  if (ViewContext* c = WindowContext()) NET_StopWindowLoadsQuiet(c);
}

// ---- changes ----------------------------------------------------------------

MSG_SubscribePane::Change* MSG_SubscribePane::FindChange(MSG_Host* host, const std::string& name) {
  auto it = changeIndex_.find({host, name});
  return it == changeIndex_.end() ? nullptr : &changes_[it->second];
}

std::vector<std::pair<std::string, bool>> MSG_SubscribePane::PendingChanges() const {
  std::vector<std::pair<std::string, bool>> out;
  // Groups that were subscribed when the pane opened are in changes_ too, so they are listed here
  // along with the user's marks. Those of other hosts are left out.
  for (const Change& c : changes_)
    if (c.host == host_) out.emplace_back(c.name, c.subscribe);
  return out;
}

// Climbs to the top of the tree to see which one the record belongs to. Below imapRoot_ each
// record is a msg_IMAPGroupRecord, and the casts in this file depend on this answer. The root
// itself is a plain record.
bool MSG_SubscribePane::IsImapRecord(const msg_GroupRecord* record) const {
  for (const msg_GroupRecord* r = record; r; r = r->Parent())
    if (r == imapRoot_) return true;
  return false;
}

bool MSG_SubscribePane::WantedState(const msg_GroupRecord* record) const {
  std::string name = record->FullName();
  auto it = changeIndex_.find({host_, name});
  // A recorded change outranks what the server reported. For news there is no second source: the
  // constructor entered each subscribed group as a change, so a missing entry means not
  // subscribed.
  if (it != changeIndex_.end()) return changes_[it->second].subscribe;
  if (!IsImapRecord(record)) return false;
  return std::binary_search(imapSubscribed_.begin(), imapSubscribed_.end(), name);
}

msg_SubscribeLine MSG_SubscribePane::MakeLine(msg_GroupRecord* record, int depth, int32_t hidden) const {
  // A count of -1 means "not asked yet" and is what AskCounts looks for. The depth is capped
  // before it is narrowed, because a wrapped value would come out negative and break the depth
  // comparisons that find a line's children.
  msg_SubscribeLine line{record, -1, static_cast<int16_t>(std::min(depth, static_cast<int>(INT16_MAX))), 0, hidden};
  line.SetSubscribed(WantedState(record));
  return line;
}

bool MSG_SubscribePane::MayChange(const msg_SubscribeLine& line) const {
  if (IsImapRecord(line.record)) return line.record->IsGroup();
  MSG_NewsHost* news = NewsHost();
  // A level line stands for the groups below it and normally cannot be marked. The exception is a
  // record that is itself a group and already has a folder.
  if (news && line.record->IsGroup() && news->GroupFolderNamed(line.record->FullName().c_str())) return true;
  return !line.HasHidden();
}

// ---- lines --------------------------------------------------------------------

void MSG_SubscribePane::AppendTreeLines(msg_GroupRecord* parent, int depth, std::vector<msg_SubscribeLine>* out) const {
  const bool imap = IsImapRecord(parent);
  // Produces the lines for one level and, where a level is marked open, for what lies below it.
  // The marks live on the records, so a rebuilt list comes back opened as it was.
  for (msg_GroupRecord* child = parent->FirstChild(); child; child = child->NextSibling()) {
    int32_t n = child->GroupsBelow();
    // A newsgroup that also has groups below it gets two lines: a group line here and a level line
    // further down. With three groups below, the second line carries 3 as its hidden count. An
    // IMAP folder with children gets only the level line, which can be marked itself.
    if (child->IsGroup() && (!imap || n == 0)) out->push_back(MakeLine(child, depth, 0));
    if (n <= 0) continue;
    if (n != 1 || imap) {
      out->push_back(MakeLine(child, depth, n));
      if (child->Flags() & grouprec::kOpen) AppendTreeLines(child, depth + 1, out);
    } else {
      // A level that holds one group shows that group in its place.
      msg_GroupRecord* leaf = child;
      while (leaf->FirstChild()) leaf = leaf->FirstChild();
      // If "alt" leads only to "alt.x.y", the line shows "alt.x.y" directly and saves opening two
      // levels. IMAP lines show just the last part of a name, so there the levels have to stay.
      if (leaf != child) out->push_back(MakeLine(leaf, depth, 0));
    }
  }
}

void MSG_SubscribePane::ClearLines() {
  if (lines_.empty()) return;
  int32_t n = LineCount();
  NoticeBegin(1, 0, -n);
  lines_.clear();
  NoticeEnd(1, 0, -n);
}

void MSG_SubscribePane::InsertLines(int32_t at, std::vector<msg_SubscribeLine>&& lines) {
  // With nothing to insert no notice is sent. Otherwise the change of lines_ has to lie between
  // the two halves, which carry the same numbers: kind 1 for inserted or removed lines, with a
  // negative count for removal.
  if (lines.empty()) return;
  auto n = static_cast<int32_t>(lines.size());
  NoticeBegin(1, at, n);
  lines_.insert(lines_.begin() + at, lines.begin(), lines.end());
  NoticeEnd(1, at, n);
}

// Nothing changes between the two halves: kind 2 only has the line drawn again from its present
// values.
void MSG_SubscribePane::RedrawLine(int32_t line) {
  NoticeBegin(2, line, 1);
  NoticeEnd(2, line, 1);
}

// Rebuilds the lines for mode 0 (the tree), 1 (the search hits) or 2 (new groups). Without force,
// choosing the current mode again does nothing. With notify, a missing group list is reported.
int MSG_SubscribePane::ShowMode(int mode, bool force, bool notify) {
  if (!force && mode == mode_) return 0;
  StopWindowLoads();
  mode_ = mode;
  MSG_NewsHost* news = NewsHost();
  // Zero means that this host's group list was not fetched completely: FetchList sets it to 0, and
  // only a listing that succeeds sets a date again.
  uint32_t listed = news ? news->LastGroupDate() : 0;
  if (mode == 1) {
    // mode_ has to be set by now, because Search just stores its text in other modes. It sends its
    // own notices, so this branch leaves before the ones below.
    Search(search_.c_str());
    if (notify && news && !listed) FE_ShowAlert(WindowContext(), kIncompleteText);
    return 0;
  }
  NoticeBegin(4, 0, 0);
  lines_.clear();
  if (mode == 0) {
    if (listed) AppendTreeLines(news->RootRecord(), 0, &lines_);
    else if (ImapHost()) AppendTreeLines(imapRoot_, 0, &lines_);
  } else if (mode == 2 && news && listed) {
    std::vector<msg_GroupRecord*> fresh;
    uint32_t since = news->FirstNewDate();
    // The walk covers the whole tree, not only open levels, and the hits become flat lines at
    // depth 0.
    for (msg_GroupRecord* r = news->RootRecord()->FirstChild(); r; r = r->NextInTree())
      if (r->IsGroup() && r->AddTime() >= since) fresh.push_back(r);
    // Tree order already puts ancestors first and orders by name.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const msg_GroupRecord* a, const msg_GroupRecord* b) { return a->AddTime() > b->AddTime(); });
    for (msg_GroupRecord* r : fresh) lines_.push_back(MakeLine(r, 0, 0));
  }
  NoticeEnd(4, 0, 0);
  AskCounts();
  // The tree mode does not interrupt the user: it tells the window through listWanted, which can
  // then start the fetch. The new-groups mode shows the alert.
  if (notify && news && !listed) {
    if (mode == 1 || mode == 2) FE_ShowAlert(WindowContext(), kIncompleteText);
    else if (callbacks_.listWanted) callbacks_.listWanted(callbackData_);
  }
  return 0;
}

int32_t MSG_SubscribePane::ToggleDelta(int32_t line) {
  if (!IsValidLine(line)) return 0;
  const msg_SubscribeLine& l = lines_[static_cast<size_t>(line)];
  int32_t deeper = 0;
  // An open line's children are the deeper lines right after it. With depths 0, 1, 2, 1, 0,
  // toggling the first line would remove 3, so the answer is -3.
  for (size_t i = static_cast<size_t>(line) + 1; i < lines_.size() && lines_[i].depth > l.depth; ++i) ++deeper;
  if (deeper) return -deeper;
  if (!l.HasHidden()) return 0;
  // For a closed level the lines are built just to be counted. Levels inside it that are still
  // marked open count with their contents, as they will when ToggleLine inserts them.
  std::vector<msg_SubscribeLine> below;
  AppendTreeLines(l.record, l.depth + 1, &below);
  return static_cast<int32_t>(below.size());
}

void MSG_SubscribePane::ToggleLine(int32_t line, int32_t* countChange) {
  if (countChange) *countChange = 0;
  if (mode_ != 0 || !IsValidLine(line)) return;
  msg_SubscribeLine& l = lines_[static_cast<size_t>(line)];
  // Record and depth are copied out first: inserting lines may move the vector's storage, and the
  // reference l would then point nowhere.
  msg_GroupRecord* record = l.record;
  int16_t depth = l.depth;
  int32_t deeper = 0;
  for (size_t i = static_cast<size_t>(line) + 1; i < lines_.size() && lines_[i].depth > depth; ++i) ++deeper;
  int32_t delta = 0;
  if (deeper) {
    NoticeBegin(1, line + 1, -deeper);
    lines_.erase(lines_.begin() + line + 1, lines_.begin() + line + 1 + deeper);
    NoticeEnd(1, line + 1, -deeper);
    // The mark goes on the record, so the level stays closed through later rebuilds.
    record->SetFlag(grouprec::kOpen, false);
    delta = -deeper;
  } else if (l.HasHidden()) {
    std::vector<msg_SubscribeLine> below;
    AppendTreeLines(record, depth + 1, &below);
    // The size is taken before the vector is handed over.
    delta = static_cast<int32_t>(below.size());
    InsertLines(line + 1, std::move(below));
    record->SetFlag(grouprec::kOpen, true);
    MSG_IMAPHost* imap = ImapHost();
    auto* folder = IsImapRecord(record) ? static_cast<msg_IMAPGroupRecord*>(record) : nullptr;
    // A folder whose children were not listed yet is asked about the first time it opens.
    // pendingImap_ tells ImapUrlDone which folder the answer belongs to. The open mark is already
    // set, so AddImapFolder puts the arriving children straight under this line.
    if (imap && folder && !folder->ChildrenListed()) {
      pendingImap_ = folder;
      QueueImapUrl(MSG_ImapDiscoverChildrenUrl(imap->HostName(), folder->FullName().c_str(), folder->Delimiter()),
                   ImapUrlDone, this);
    }
  }
  if (countChange) *countChange = delta;
  RedrawLine(line);
  AskCounts();
}

MsgStatus MSG_SubscribePane::ExpandLines(const int32_t* lines, int32_t count) {
  if (mode_ != 0) return 0;
  // From the last selected line up, so earlier indices stay valid; each
  // level opened is walked again for the levels it brought in.
  std::vector<int32_t> todo(lines, lines + count);
  std::sort(todo.begin(), todo.end());
  for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
    int32_t at = *it;
    if (!IsValidLine(at)) continue;
    int16_t depth = lines_[static_cast<size_t>(at)].depth;
    // LineCount is read again on each pass because ToggleLine inserts lines right after i, and the
    // loop then walks into them. It ends at the first line that is no deeper than the selected
    // one.
    for (int32_t i = at; i < LineCount() && (i == at || lines_[static_cast<size_t>(i)].depth > depth); ++i) {
      msg_SubscribeLine& l = lines_[static_cast<size_t>(i)];
      bool open = i + 1 < LineCount() && lines_[static_cast<size_t>(i) + 1].depth > l.depth;
      // A level that is already open is left alone, because toggling would close it. This also
      // makes a line that was selected twice harmless.
      if (l.HasHidden() && !open) {
        int32_t delta = 0;
        ToggleLine(i, &delta);
      }
    }
  }
  return 0;
}

MsgStatus MSG_SubscribePane::CollapseAll() {
  for (msg_SubscribeLine& l : lines_)
    if (l.HasHidden()) l.record->SetFlag(grouprec::kOpen, false);
  // The visible lines are not enough: a closed level may hold levels still marked open, which
  // would spring open with it. Both trees are therefore walked completely before the lines are
  // rebuilt.
  if (MSG_NewsHost* news = NewsHost())
    for (msg_GroupRecord* r = news->RootRecord()->FirstChild(); r; r = r->NextInTree())
      r->SetFlag(grouprec::kOpen, false);
  for (msg_GroupRecord* r = imapRoot_->FirstChild(); r; r = r->NextInTree()) r->SetFlag(grouprec::kOpen, false);
  return ShowMode(mode_, true, false);
}

std::string MSG_SubscribePane::LineName(const msg_SubscribeLine& line) const {
  // IMAP lines rely on indentation and show the last part of the name. News lines show the full
  // name.
  return IsImapRecord(line.record) ? line.record->PartName() : line.record->FullName();
}

// Looks only at lines that are showing, and case counts. "comp.la" finds "comp.lang.c". A name
// shorter than the text does not match.
int32_t MSG_SubscribePane::FindLineBeginning(const char* text) {
  if (!text) return -1;
  size_t n = strlen(text);
  for (int32_t i = 0; i < LineCount(); ++i)
    if (LineName(lines_[static_cast<size_t>(i)]).compare(0, n, text) == 0) return i;
  return -1;
}

// Opens the tree down to a typed name and returns its line, or -1. It works only in the tree mode
// of a news host with a complete list.
int32_t MSG_SubscribePane::RevealGroup(const char* name) {
  MSG_NewsHost* news = NewsHost();
  if (mode_ != 0 || !news || !news->LastGroupDate() || !name || !*name) return -1;
  // Follow the name's components as far as the tree has them.
  msg_GroupRecord* found = nullptr;
  msg_GroupRecord* parent = news->RootRecord();
  std::string rest = name;
  while (parent && !rest.empty()) {
    size_t dot = rest.find('.');
    std::string part = rest.substr(0, dot);
    msg_GroupRecord* child = parent->FirstChild();
    while (child && part != child->PartName()) child = child->NextSibling();
    if (!child) break;
    // The walk keeps the deepest record that matched. For "comp.lang.zz" without such a group it
    // ends at "comp.lang" with rest "zz". For "comp.lang.c" it ends at the group with rest empty.
    found = child;
    parent = child;
    rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
  }
  if (!found) return -1;
  // Open every ancestor's level line, top down, then find the record.
  std::vector<msg_GroupRecord*> chain;
  for (msg_GroupRecord* r = found->Parent(); r && r != news->RootRecord(); r = r->Parent()) chain.push_back(r);
  std::reverse(chain.begin(), chain.end());
  // A name typed part way opens the level it reached as well.
  if (!rest.empty()) chain.push_back(found);
  for (msg_GroupRecord* r : chain) {
    // The lines are searched anew for each ancestor, because opening the one before has shifted
    // them. HasHidden picks the level line when a record also has a group line of its own.
    for (int32_t i = 0; i < LineCount(); ++i) {
      const msg_SubscribeLine& l = lines_[static_cast<size_t>(i)];
      if (l.record != r || !l.HasHidden()) continue;
      bool open = i + 1 < LineCount() && lines_[static_cast<size_t>(i) + 1].depth > l.depth;
      if (!open) {
        int32_t delta = 0;
        ToggleLine(i, &delta);
      }
      break;
    }
  }
  int32_t at = -1;
  // The first match is the group line when a record has two, since AppendTreeLines puts it ahead
  // of the level line.
  for (int32_t i = 0; i < LineCount() && at < 0; ++i)
    if (lines_[static_cast<size_t>(i)].record == found) at = i;
  // A level holding one group is shown by that group's line.
  if (at < 0) {
    msg_GroupRecord* leaf = found;
    while (leaf->FirstChild()) leaf = leaf->FirstChild();
    for (int32_t i = 0; i < LineCount() && at < 0; ++i)
      if (lines_[static_cast<size_t>(i)].record == leaf) at = i;
  }
  AskCounts();
  return at;
}

int MSG_SubscribePane::Search(const char* pattern) {
  // The text is kept even in the other modes, so that ShowMode can run the search when the search
  // mode is chosen.
  search_ = pattern ? pattern : "";
  if (mode_ != 1) return 0;
  NoticeBegin(4, 0, 0);
  lines_.clear();
  NoticeEnd(4, 0, 0);
  MSG_NewsHost* news = NewsHost();
  if (search_.empty() || !news) return 0;
  std::vector<msg_SubscribeLine> hits;
  msg_GroupRecord* root = news->RootRecord();
  // A dot means that the user typed part of a full name, so each group's full name is tested as
  // well as its description.
  if (search_.find('.') != std::string::npos) {
    for (msg_GroupRecord* r = root->FirstChild(); r; r = r->NextInTree()) {
      if (!r->IsGroup()) continue;
      if (ContainsNoCase(r->FullName(), search_) || (r->PrettyName() && ContainsNoCase(r->PrettyName(), search_)))
        hits.push_back(MakeLine(r, 0, 0));
    }
  } else {
    for (msg_GroupRecord* r = root->FirstChild(); r;) {
      // Without a dot a match on one name part brings in everything below it: "lang" finds
      // comp.lang and with it comp.lang.c. Going on after the subtree keeps those groups from
      // being listed twice.
      if (ContainsNoCase(r->PartName(), search_)) {
        // The record and its whole subtree.
        msg_GroupRecord* end = r->NextAfterSubtree();
        // The end is null when the subtree is the last in the tree, so the walk also has to stop
        // on a null record.
        for (msg_GroupRecord* s = r; s && s != end; s = s->NextInTree())
          if (s->IsGroup()) hits.push_back(MakeLine(s, 0, 0));
        r = end;
        continue;
      }
      // A description match adds just that group, and the walk goes on into its children.
      if (r->IsGroup() && r->PrettyName() && ContainsNoCase(r->PrettyName(), search_))
        hits.push_back(MakeLine(r, 0, 0));
      r = r->NextInTree();
    }
  }
  if (hits.empty()) {
    FE_ShowAlert(WindowContext(), "Not found.");
    return 0;
  }
  InsertLines(0, std::move(hits));
  AskCounts();
  return 0;
}

bool MSG_SubscribePane::FillLineRecords(int32_t first, int32_t count, MSG_SubscribeLineRecord* records) {
  // The whole range must exist, or nothing is filled in.
  if (!records || first < 0 || count < 0 || first + count > LineCount()) return false;
  MSG_NewsHost* news = NewsHost();
  for (int32_t k = 0; k < count; ++k) {
    const msg_SubscribeLine& l = lines_[static_cast<size_t>(first + k)];
    if (!l.record) return false;
    MSG_SubscribeLineRecord& out = records[k];
    std::string name = LineName(l);
    uint32_t flags = 0;
    // The second test of FirstNewDate matters when it is 0: each add time is at least 0, and
    // without it every group would be marked new.
    if (news && l.record->AddTime() >= news->FirstNewDate() && news->FirstNewDate()) flags |= 0x80;
    if (l.Subscribed()) flags |= 0x40;
    char suffix[64];
    if (l.HasHidden()) {
      flags |= 0x40000;
      // The number goes into the form as a long, to match its %ld. A news level "comp.lang" with 5
      // hidden groups reads "comp.lang.* (5 groups)", and an IMAP folder with one child ends in "
      // (1 subfolder)".
      const std::string& form = news ? groupsSuffix_ : l.hidden == 1 ? oneSubfolder_ : subfolders_;
      snprintf(suffix, sizeof suffix, form.c_str(), static_cast<long>(l.hidden));
      name += suffix;
      // 0x40000 marks a level line, and 0x10 says that it is closed: no deeper line follows it.
      bool next = first + k + 1 < LineCount() && lines_[static_cast<size_t>(first + k) + 1].depth > l.depth;
      if (!next) flags |= 0x10;
    } else if (news && l.record->PrettyName()) {
      name += " (" + std::string(l.record->PrettyName()) + ")";
    }
    if (news)
      if (MSG_FolderInfoNews* f = news->GroupFolderNamed(l.record->FullName().c_str())) flags |= f->FlagWord();
    // A name longer than the record's field is cut to fit and still ends in a null.
    snprintf(out.name, sizeof out.name, "%s", name.c_str());
    // Lines below the deepest level a record can tell stay at that level:
    // a wrapped depth would hang them under another level's line.
    out.depth = static_cast<uint8_t>(std::min<int>(l.depth, UINT8_MAX));
    out.flags = flags;
    out.count = l.count;
  }
  return true;
}

// ---- marks and commit -----------------------------------------------------------

MsgStatus MSG_SubscribePane::MarkLines(int32_t command, const int32_t* lines, int32_t count) {
  if (!host_) return eUNKNOWN;
  for (int32_t k = 0; k < count; ++k) {
    int32_t at = lines[k];
    if (!IsValidLine(at)) continue;
    msg_SubscribeLine& l = lines_[static_cast<size_t>(at)];
    if (!MayChange(l)) continue;
    // A line already in the wanted state is skipped, so that it does not gain a needless entry.
    if (command == subcmd::kSubscribe && l.Subscribed()) continue;
    if (command == subcmd::kUnsubscribe && !l.Subscribed()) continue;
    bool wanted = command == subcmd::kToggle ? !l.Subscribed() : command == subcmd::kSubscribe;
    std::string name = l.record->FullName();
    Change* c = FindChange(host_, name);
    // There is one entry for each host and name. Marking a group and then unmarking it flips the
    // same entry, so a commit sees just the final wish.
    if (!c) {
      char delimiter = IsImapRecord(l.record) ? static_cast<msg_IMAPGroupRecord*>(l.record)->Delimiter() : '.';
      changeIndex_[{host_, name}] = changes_.size();
      changes_.push_back({host_, name, delimiter, wanted});
      c = &changes_.back();
    }
    c->subscribe = wanted;
    l.SetSubscribed(wanted);
    RedrawLine(at);
  }
  return 0;
}

int MSG_SubscribePane::CommitChanges() {
  NoticeEndAll();
  StopWindowLoads();
  bool queued = false;
  MSG_Master* master = Master();
  for (const Change& c : changes_) {
    // News subscriptions are made on the host object right here, without a queued URL, so they do
    // not count towards queued.
    if (c.host->IsNewsHost()) {
      auto* news = static_cast<MSG_NewsHost*>(c.host->AsNewsHost());
      if (c.subscribe) news->SubscribeGroup(c.name.c_str());
      else news->UnsubscribeGroupNamed(c.name.c_str());
      continue;
    }
    MSG_IMAPHost* imap = c.host->AsImapHost();
    if (!imap) continue;
    // An IMAP command is sent only when the wish differs from what the server reported. Marking a
    // folder and unmarking it again sends nothing.
    bool listed = std::binary_search(imapSubscribed_.begin(), imapSubscribed_.end(), c.name);
    if (c.subscribe == listed) continue;
    char* url = c.subscribe ? MSG_ImapSubscribeUrl(imap->HostName(), c.name.c_str(), c.delimiter)
                            : MSG_ImapUnsubscribeUrl(imap->HostName(), c.name.c_str(), c.delimiter);
    if (!QueueImapUrl(url, nullptr, this)) continue;
    queued = true;
    // A tree that shows only subscribed folders must be listed again.
    MSG_FolderInfo* root = imap->RootFolder();
    // The cast below is valid only for a container, so the root's kind is tested first.
    if (imap->UsingSubscription() && root && root->FolderKind() == 5)
      static_cast<MSG_IMAPFolderInfoContainer*>(root)->SetRediscover(true);
  }
  if (master && master->ImapUpgradeRunning()) {
    master->MarkImapUpgraded();
    master->SetImapUpgradeRunning(false);
    master->FinishImapUpgrade(0);
  }
  ViewContext* c = WindowContext();
  // With commands queued, their end tells the window that the work is done. With none there is no
  // such end, so the pane calls the hook itself.
  if (!queued && c && c->ops && c->ops->allTransfersComplete) c->ops->allTransfersComplete(c);
  return 0;
}

// A waiting IMAP upgrade is ended with a negative status first. Dropping the marks is enough to
// undo them, as nothing was applied yet.
int MSG_SubscribePane::CancelChanges() {
  MSG_Master* master = Master();
  if (master && master->ImapUpgradeRunning()) {
    master->SetImapUpgradeRunning(false);
    master->FinishImapUpgrade(-201);
  }
  changes_.clear();
  changeIndex_.clear();
  return 0;
}

int MSG_SubscribePane::SetHost(MSG_Host* host) {
  if (host == host_) return 0;
  int r = 0;
  if (MSG_NewsHost* old = NewsHost()) {
    NoticeBegin(4, 0, 0);
    // The old host's lines point into the group records that are unloaded next.
    lines_.clear();
    NoticeEnd(4, 0, 0);
    r = old->UnloadAllGroups();
  }
  // A child listing still on its way belonged to the old host. Forgetting it keeps its end from
  // being credited to a folder there.
  pendingImap_ = nullptr;
  host_ = host;
  if (MSG_NewsHost* news = NewsHost()) news->LoadAllGroups(false);
  // An IMAP host knows only the tree, so the mode falls back to 0 for it. Marks made on the old
  // host stay in changes_, under that host.
  ShowMode(NewsHost() ? mode_ : 0, true, true);
  // An error here comes from unloading the old host. The switch itself has been made.
  return r < 0 ? r : 0;
}

// ---- commands ---------------------------------------------------------------------

MsgStatus MSG_SubscribePane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  MsgStatus r = 0;
  switch (command) {
    case subcmd::kAskCounts: AskCounts(); break;
    case subcmd::kToggle:
    case subcmd::kSubscribe:
    case subcmd::kUnsubscribe: r = MarkLines(command, lines, count); break;
    case subcmd::kFetchList: r = FetchList(); break;
    case subcmd::kExpandAll: r = ExpandLines(lines, count); break;
    case subcmd::kCollapseAll: r = CollapseAll(); break;
    case subcmd::kClearNew:
      // The stamp comes first, because mode 2 lists the groups added since that date.
      if (MSG_NewsHost* news = NewsHost()) {
        news->StampFirstNewDate();
        r = ShowMode(2, true, true);
      }
      break;
    case subcmd::kGetNew: r = ListNewGroups(); break;
    default: return MSG_LinedPane::RunCommand(command, lines, count);
  }
  if (r == kOffline) {
    FE_ShowAlert(WindowContext(), kOfflineText);
    r = 0;
  }
  return r;
}

MsgStatus MSG_SubscribePane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                               int32_t* checkState, const char** label, bool* secondFlag) {
  // A command is enabled when at least one selected line can take it. MarkLines skips the rest, so
  // a mixed selection still works.
  auto any = [&](auto test) {
    for (int32_t k = 0; k < count; ++k)
      if (IsValidLine(lines[k]) && test(lines_[static_cast<size_t>(lines[k])])) return true;
    return false;
  };
  bool on = false;
  switch (command) {
    case subcmd::kToggle: on = any([&](const msg_SubscribeLine& l) { return MayChange(l); }); break;
    case subcmd::kSubscribe:
      on = any([&](const msg_SubscribeLine& l) { return !l.Subscribed() && MayChange(l); });
      break;
    case subcmd::kUnsubscribe:
      on = any([&](const msg_SubscribeLine& l) { return l.Subscribed() && MayChange(l); });
      break;
    case subcmd::kFetchList: on = mode_ == 0; break;
    case subcmd::kExpandAll:
      // For news any selection will do, but an IMAP selection needs at least one line with
      // something hidden.
      on = count > 0 && (!ImapHost() || any([](const msg_SubscribeLine& l) { return l.HasHidden(); }));
      break;
    case subcmd::kCollapseAll: on = true; break;
    case subcmd::kClearNew:
    case subcmd::kGetNew: on = NewsHost() && mode_ == 2; break;
    default: return MSG_LinedPane::QueryCommandState(command, lines, count, enabled, checkState, label, secondFlag);
  }
  if (enabled) *enabled = on;
  if (checkState) *checkState = 0;
  if (label) *label = nullptr;
  if (secondFlag) *secondFlag = false;
  return 0;
}

// Throws away the known list and asks the server for a complete one.
MsgStatus MSG_SubscribePane::FetchList() {
  if (!host_) return eUNKNOWN;
  if (NET_WorkingOffline()) return kOffline;
  if (MSG_NewsHost* news = NewsHost()) {
    // The lines point into the records about to go.
    NoticeBegin(4, 0, 0);
    lines_.clear();
    NoticeEnd(4, 0, 0);
    news->UnloadAllGroups();
    news->StartGroupList();
    // The zero has to be set before ListNewGroups, which reads it to choose between asking for the
    // whole list and for new groups only.
    news->SetLastGroupDate(0);
    return ListNewGroups();
  }
  MSG_IMAPHost* imap = ImapHost();
  if (!imap) return eUNKNOWN;
  NoticeBegin(4, 0, 0);
  lines_.clear();
  NoticeEnd(4, 0, 0);
  // Clearing the records also resets pendingImap_, so the end of this listing is taken for a full
  // one.
  ClearImapRecords();
  if (!QueueImapUrl(MSG_ImapDiscoverAllAndSubscribedBoxesUrl(imap->HostName()), ImapUrlDone, this))
    return eOUT_OF_MEMORY;
  return 0;
}

// The one pane there is hears the end of its IMAP listings.
void MSG_SubscribePane::ImapUrlDone(URLRecord*, int32_t, ViewContext*) {
  MSG_SubscribePane* pane = current_;
  if (!pane) return;
  // One routine serves both kinds of listing, and a pending folder marks the end of a child
  // listing.
  if (pane->pendingImap_) pane->ImapChildListingDone();
  else pane->ImapListingDone();
}

// ---- news requests ----------------------------------------------------------------

MsgStatus MSG_SubscribePane::ListNewGroups() {
  StopWindowLoads();
  MSG_NewsHost* news = NewsHost();
  if (!news) return eUNKNOWN;
  if (NET_WorkingOffline()) return kOffline;
  // The user may switch hosts while the listing runs, so the host that was asked is remembered
  // apart from the one on show.
  listingHost_ = news;
  // The time is taken before the request goes out. Groups created while the listing runs are then
  // still newer than the stored date and turn up next time.
  listingTime_ = static_cast<uint32_t>(time(nullptr));
  std::string url = std::string(news->ServerUrlPrefix()) + "/" + (news->LastGroupDate() ? "?newgroups" : "*");
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
  if (!record) return eOUT_OF_MEMORY;
  record->preExitRoutine = NewGroupsUrlDone;
  int r = RunUrl(record, false);
  // A load the window refused leaves the record with its caller.
  if (r < 0) NET_ReleaseURLRecord(record);
  return r < 0 ? r : 0;
}

void MSG_SubscribePane::NewGroupsUrlDone(URLRecord* record, int32_t status, ViewContext*) {
  void* pane = record ? record->mailData : nullptr;
  // The pane may have closed while the load ran, so its bare pointer is checked before it is used.
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  auto* sub = MSG_AsSubscribePane(static_cast<MSG_Pane*>(pane));
  // Status -227 is counted as a listing that succeeded.
  if (sub) sub->NewGroupsListed(status == -227 ? 0 : status);
}

void MSG_SubscribePane::NewGroupsListed(int32_t status) {
  if (!listingHost_) return;
  MSG_NewsHost* host = listingHost_;
  // A failed listing keeps the old date, so a list that was never complete still counts as
  // missing.
  if (status >= 0) host->SetLastGroupDate(listingTime_);
  host->WriteHostInfo();
  listingHost_ = nullptr;
  // The result is stored with its host even when another one is on show by now, but the lines and
  // the window are then left alone.
  if (host != NewsHost()) return;
  if (mode_ == 0) {
    // After a failure the groups are read again from what was saved, which drops a half-received
    // list. After a success the new-group date is stamped and written.
    if (status < 0) {
      host->UnloadAllGroups();
      host->LoadAllGroups(false);
    } else {
      host->StampFirstNewDate();
      host->WriteHostInfo();
    }
  }
  // The rebuild is forced, because the records changed under the same mode. It is silent, so a
  // failed fetch does not ask for the list again.
  ShowMode(mode_, true, false);
  if (callbacks_.listChanged) callbacks_.listChanged(callbackData_);
}

MsgStatus MSG_SubscribePane::LoadNewsHostUrl() {
  MSG_NewsHost* news = NewsHost();
  if (!news) return eUNKNOWN;
  URLRecord* record = NET_AllocURLRecord(news->ServerUrlPrefix(), 0);
  if (!record) return eOUT_OF_MEMORY;
  record->preExitRoutine = NewsHostUrlDone;
  int r = RunUrl(record, false);
  // A load the window refused leaves the record with its caller.
  if (r < 0) NET_ReleaseURLRecord(record);
  return r < 0 ? r : 0;
}

void MSG_SubscribePane::NewsHostUrlDone(URLRecord* record, int32_t status, ViewContext*) {
  void* pane = record ? record->mailData : nullptr;
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  if (auto* sub = MSG_AsSubscribePane(static_cast<MSG_Pane*>(pane))) sub->NewsHostRequestDone(status);
}

void MSG_SubscribePane::NewsHostRequestDone(int32_t status) {
  // The flag is cleared whatever the outcome, so that later calls can ask again.
  askingCounts_ = false;
  // Lines that appeared during the request still lack counts and are asked for now. After an error
  // nothing is asked, which keeps a dead server from being tried over and over.
  if (status >= 0) AskCounts();
}

void MSG_SubscribePane::AskCounts() {
  MSG_NewsHost* news = NewsHost();
  // One request at a time: lines that turn up meanwhile are caught when it ends.
  if (!news || askingCounts_ || NET_WorkingOffline()) return;
  bool wanted = std::any_of(lines_.begin(), lines_.end(),
                            [](const msg_SubscribeLine& l) { return l.count == -1 && !l.HasHidden(); });
  if (!wanted) return;
  StopWindowLoads();
  // A refused load leaves the flag off, so the next call can try again.
  askingCounts_ = LoadNewsHostUrl() == 0;
}

// Restarts the cursor and counts the lines that NextPendingGroup will hand out. Both use the same
// test, so the two agree while the lines stay as they are.
int32_t MSG_SubscribePane::PendingGroupCount() {
  cursor_ = 0;
  return static_cast<int32_t>(std::count_if(
      lines_.begin(), lines_.end(), [](const msg_SubscribeLine& l) { return l.count == -1 && !l.HasHidden(); }));
}

char* MSG_SubscribePane::NextPendingGroup() {
  auto n = LineCount();
  for (int32_t k = 0; k < n; ++k) {
    // The search starts at the cursor and wraps round: with 5 lines and the cursor at 3 it looks
    // at 3, 4, 0, 1, 2. With no lines the loop does not run, so there is no division by zero.
    int32_t at = (cursor_ + k) % n;
    msg_SubscribeLine& l = lines_[static_cast<size_t>(at)];
    if (l.count != -1 || l.HasHidden()) continue;
    cursor_ = at;
    // Setting 0 marks the group as asked, and the next call moves on to another even if no answer
    // comes. The caller owns the returned copy.
    l.count = 0;
    return strdup(l.record->FullName().c_str());
  }
  return nullptr;
}

void MSG_SubscribePane::GroupStatusArrived(const char* group, int32_t count) {
  if (!group || !IsValidLine(cursor_)) return;
  msg_SubscribeLine& l = lines_[static_cast<size_t>(cursor_)];
  // Lines may have shifted since the group was handed out, so an answer for another name is
  // dropped instead of being put on the wrong line.
  if (l.record->FullName() != group) return;
  l.count = count;
  RedrawLine(cursor_);
}

// ---- IMAP folders -------------------------------------------------------------------

void MSG_SubscribePane::ClearImapRecords() {
  // Lines that show these records must be gone before this is called. The root stays, ready for
  // the next listing, and the pointers into the tree are cleared before the records are deleted.
  pendingImap_ = nullptr;
  imapRecords_.clear();
  imapSubscribed_.clear();
  while (imapRoot_ && imapRoot_->FirstChild()) delete imapRoot_->FirstChild();
}

// A parent the server has not listed (yet) is added as an implicit one,
// with its line where its own parent shows its children.
msg_IMAPGroupRecord* MSG_SubscribePane::ImapRecordFor(const std::string& path, char delimiter) {
  auto it = imapRecords_.find(path);
  if (it != imapRecords_.end()) return it->second;
  // The two functions call each other up the path. For "a/b/c" with nothing known, "a" is made
  // first, then "a/b", then "a/b/c", each below the one before.
  AddImapFolder(path.c_str(), delimiter, true, 0, false, false);
  it = imapRecords_.find(path);
  return it != imapRecords_.end() ? it->second : nullptr;
}

// Takes in one folder from a server listing: it records the subscription, finds or makes the
// parents, and adds or updates the record and its line. Folders may arrive in any order and more
// than once.
void MSG_SubscribePane::AddImapFolder(const char* pathText, char delimiter, bool implicitParent, uint32_t boxFlags,
                                      bool subscribed, bool rootLevel) {
  if (!pathText || !*pathText) return;
  std::string path = pathText;
  // "Work/" and "Work" have to reach the same record, so the trailing slash goes. A lone "/" is
  // kept.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (subscribed) {
    // The list stays sorted and free of duplicates, because WantedState and CommitChanges search
    // it by halves.
    auto at = std::lower_bound(imapSubscribed_.begin(), imapSubscribed_.end(), path);
    if (at == imapSubscribed_.end() || *at != path) imapSubscribed_.insert(at, path);
  }
  // A root-level folder keeps its whole path as one part, slashes included, and hangs directly
  // below the root.
  size_t slash = rootLevel ? std::string::npos : path.rfind('/');
  msg_GroupRecord* parent = slash == std::string::npos ? imapRoot_ : ImapRecordFor(path.substr(0, slash), delimiter);
  // A path that starts with a slash has an empty parent, for which no record is made. Such a
  // folder goes under the root.
  if (!parent) parent = imapRoot_;
  auto it = imapRecords_.find(path);
  if (it != imapRecords_.end()) {
    msg_IMAPGroupRecord* r = it->second;
    const bool madeReal = r->Implicit() && !implicitParent;
    if (madeReal) r->MakeReal(delimiter, boxFlags);
    // A server lists a folder among its subscriptions and among all its
    // folders, in either order: a subscription marks a line made before.
    if (madeReal || subscribed) {
      for (int32_t i = 0; i < LineCount(); ++i) {
        if (lines_[static_cast<size_t>(i)].record != r) continue;
        // The state is worked out anew instead of being set to true, so a mark the user has
        // already made is not overwritten by the server's answer.
        lines_[static_cast<size_t>(i)].SetSubscribed(WantedState(r));
        RedrawLine(i);
      }
    }
    return;
  }
  std::string part = slash == std::string::npos ? path : path.substr(slash + 1);
  auto* r = new msg_IMAPGroupRecord(parent, part.c_str(), delimiter, boxFlags, implicitParent);
  imapRecords_[path] = r;
  if (mode_ != 0 || !ImapHost()) return;
  // A line only where its parent shows its children: at the parent's end.
  int32_t parentLine = -1;
  for (int32_t i = 0; i < LineCount() && parentLine < 0; ++i)
    if (lines_[static_cast<size_t>(i)].record == parent) parentLine = i;
  // A parent without a line is inside a closed level. The new record will appear when that level
  // is opened.
  if (parent != imapRoot_ && parentLine < 0) return;
  if (parentLine >= 0) {
    msg_SubscribeLine& pl = lines_[static_cast<size_t>(parentLine)];
    // The parent gains a hidden child, which turns a plain folder line into a level that can be
    // opened. When it is closed, this new count is the only visible change.
    pl.hidden += 1;
    RedrawLine(parentLine);
    if (!(parent->Flags() & grouprec::kOpen)) return;
  }
  int depth = parentLine >= 0 ? lines_[static_cast<size_t>(parentLine)].depth + 1 : 0;
  int32_t end = parentLine + 1;
  while (end < LineCount() && (parentLine < 0 || lines_[static_cast<size_t>(end)].depth >= depth)) ++end;
  std::vector<msg_SubscribeLine> one{MakeLine(r, depth, 0)};
  InsertLines(end, std::move(one));
}

void MSG_SubscribePane::ImapChildListingDone() {
  // Remembered on the record, so that opening the folder again does not ask the server a second
  // time.
  if (pendingImap_) pendingImap_->SetChildrenListed();
  pendingImap_ = nullptr;
}

void MSG_SubscribePane::ImapListingDone() {
  if (callbacks_.listChanged) callbacks_.listChanged(callbackData_);
}

// ---- function interface --------------------------------------------------------------

MSG_SubscribePane* MSG_AsSubscribePane(MSG_Pane* pane) {
  // The kind is checked before the cast, so the entries below can take any pane and answer -1,
  // null or false for one of another kind.
  return pane && pane->PaneKind() == MSG_SUBSCRIBEPANE ? static_cast<MSG_SubscribePane*>(pane) : nullptr;
}

MSG_Pane* MSG_NewSubscribePane(ViewContext* context, MSG_Master* master, MSG_Host* host) {
  // There is one subscribe pane at a time, so a second request gets null.
  if (MSG_SubscribePane::Current() || !master) return nullptr;
  if (!master->DefaultNewsHost() && !master->ImapHostTable()->FirstHost()) {
    FE_ShowAlert(context, "No NNTP server is configured.\n\nCheck your Mail and News preferences and try again.");
    return nullptr;
  }
  auto* pane = new MSG_SubscribePane(context, master, host);
  // A pane that did not get registered is not handed out, and is deleted here.
  if (!pane->Registered()) {
    delete pane;
    return nullptr;
  }
  return pane;
}

// Returns the full number of hosts even when the array is null or too small, so a caller can ask
// for the size first. With 3 hosts and room for 2, two are filled in and 3 is returned.
int32_t MSG_ListSubscribableHosts(MSG_Master* master, MSG_Host** array, int32_t size) {
  if (!master) return 0;
  std::vector<MSG_Host*> hosts;
  if (msg_NewsHostArray* news = master->NewsHostList())
    for (int32_t i = 0; i < news->Count(); ++i) hosts.push_back(news->At(i));
  MSG_IMAPHostTable* imap = master->ImapHostTable();
  // IMAP servers count only when they use subscriptions, while each news server is listed.
  for (int32_t i = 0; imap && i < imap->Count(); ++i)
    if (imap->HostAt(i)->UsingSubscription()) hosts.push_back(imap->HostAt(i));
  for (int32_t i = 0; array && i < size && i < static_cast<int32_t>(hosts.size()); ++i)
    array[i] = hosts[static_cast<size_t>(i)];
  return static_cast<int32_t>(hosts.size());
}

int MSG_SubscribeSetCallbacks(MSG_Pane* pane, const MSG_SubscribeCallbacks* callbacks, void* data) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  if (!sub) return -1;
  sub->SetCallbacks(callbacks, data);
  return 0;
}

int MSG_SubscribeSetMode(MSG_Pane* pane, int mode) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  // Not forced, so choosing the mode already on show leaves lines and running loads alone.
  return sub ? sub->ShowMode(mode, false, true) : -1;
}

int MSG_SubscribeMode(MSG_Pane* pane) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub ? sub->Mode() : -1;
}

int MSG_SubscribeSetHost(MSG_Pane* pane, MSG_Host* host) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub ? sub->SetHost(host) : -1;
}

MSG_Host* MSG_SubscribePaneHost(MSG_Pane* pane) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub ? sub->Host() : nullptr;
}

bool MSG_HostIsNews(MSG_Host* host) { return host && host->IsNewsHost(); }

const char* MSG_HostLabel(MSG_Host* host) { return host ? host->Label() : ""; }

int32_t MSG_SubscribeFindLine(MSG_Pane* pane, const char* text) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  if (!sub || !text || !*text) return -1;
  // The levels above a typed group open first, so that its line exists.
  sub->RevealGroup(text);
  // The answer comes from the visible lines, not from RevealGroup, so text typed in a search
  // result or an IMAP tree can match too, where RevealGroup returns -1.
  return sub->FindLineBeginning(text);
}

int32_t MSG_SubscribeRevealGroup(MSG_Pane* pane, const char* name) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub ? sub->RevealGroup(name) : -1;
}

int MSG_SubscribeSearch(MSG_Pane* pane, const char* text) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub ? sub->Search(text) : -1;
}

bool MSG_SubscribeLineInfo(MSG_Pane* pane, int32_t line, int32_t count, MSG_SubscribeLineRecord* records) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub && sub->FillLineRecords(line, count, records);
}

int MSG_SubscribeCommit(MSG_Pane* pane) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub ? sub->CommitChanges() : -1;
}

int MSG_SubscribeCancel(MSG_Pane* pane) {
  MSG_SubscribePane* sub = MSG_AsSubscribePane(pane);
  return sub ? sub->CancelChanges() : -1;
}
