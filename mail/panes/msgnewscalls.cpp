// The news module's calls into the mail library: server facts go to the
// news host, group lists to its group records, group status to the group
// folders, overview lines through the group's listing job into its
// summary, and offline articles come out of the summary's stored copies.
// Every call takes the pane that runs the load; a null pane or host is
// answered with nothing done.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/folders/msgofflinenews.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgnewslist.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgsubpane.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/nntp.h"
#include "mail/store/msgflags.h"
#include "mail/store/msgview.h"
#include "mail/store/newsdb.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

namespace {

// The folder kind is checked before the cast because only kind 2 is a newsgroup folder. A null
// pane, or a pane showing mail, gives null.
MSG_FolderInfoNews* ShownGroup(MSG_Pane* pane) {
  MSG_FolderInfo* shown = pane ? pane->ShownFolder() : nullptr;
  return shown && shown->FolderKind() == 2 ? static_cast<MSG_FolderInfoNews*>(shown) : nullptr;
}

// With a mail root the lookup goes through it and may make the folder when create is set. Without
// one only the host's existing folders are searched, and create has no effect.
MSG_FolderInfoNews* GroupOf(MSG_Pane* pane, MSG_NewsHost* host, const char* group, bool create) {
  if (!host || !group || !*group) return nullptr;
  MSG_Master* master = pane ? msg_MasterOfPane(pane) : host->Master();
  if (master) return master->NewsGroupFolder(host, group, create);
  return host->GroupFolderNamed(group);
}

// Empty text becomes null, so callers have one case for "no value". The copy comes from strdup and
// is the caller's to free.
char* Copy(const char* text) { return text && *text ? strdup(text) : nullptr; }

// The host a count refresh walks: the pane's, else that of its group, else
// the mail root's default one.
MSG_NewsHost* RefreshHostOf(MSG_Pane* pane) {
  if (!pane) return nullptr;
  if (pane->RefreshHost()) return pane->RefreshHost();
  if (MSG_FolderInfoNews* g = ShownGroup(pane)) return g->Host();
  MSG_Master* master = msg_MasterOfPane(pane);
  return master ? master->DefaultNewsHost() : nullptr;
}

// Article-number listings ("?list-ids") run to the end of their load.
std::map<MSG_Pane*, ListNewsGroupArticleKeysState*>& KeyListings() {
  // Holds at most one listing per pane. The map owns the jobs through plain pointers, so whoever
  // replaces or erases an entry must delete the job first.
  static std::map<MSG_Pane*, ListNewsGroupArticleKeysState*> listings;
  return listings;
}

// A load from a pane without a mail root (a composition of its own, a
// browser window's) still talks to its server: its host keeps what the
// server said for the run, with no files and no groups.
std::vector<std::unique_ptr<MSG_NewsHost>>& LooseHosts() {
  static std::vector<std::unique_ptr<MSG_NewsHost>> hosts;
  return hosts;
}

}  // namespace

// ---- hosts ---------------------------------------------------------------

MSG_NewsHost* msg_EnsureNewsHost(MSG_Master* master, const char* host, bool secure, int32_t port) {
  if (!host) return nullptr;
  std::string name = host;
  size_t at = name.rfind('@');
  if (at != std::string::npos) name.erase(0, at + 1);
  name = name.substr(0, name.find(':'));
  if (master) {
    // With a mail root an empty name means the default host; without one it fails the name check
    // below and gives null.
    if (name.empty()) return master->DefaultNewsHost();
    return master->AddNewsHost(name.c_str(), secure, port);
  }
  if (!MSG_IsSafeNewsHostName(name.c_str())) return nullptr;
  // The port is settled before the search, so a request with port 0 and one with 119 find the same
  // plain host instead of making two.
  if (port <= 0) port = MSG_NewsHost::DefaultPort(secure);
  for (auto& h : LooseHosts())
    if (name == h->HostName() && h->IsSecure() == secure && h->Port() == port) return h.get();
  LooseHosts().push_back(std::make_unique<MSG_NewsHost>(nullptr, name.c_str(), secure, port));
  return LooseHosts().back().get();
}

MSG_NewsHost* msg_PrimaryNewsHost(MSG_Master* master) {
  if (master) return master->DefaultNewsHost();
  // Without a mail root the first host contacted in this run stands in as the primary one.
  return LooseHosts().empty() ? nullptr : LooseHosts().front().get();
}

void msg_SetNewsHostPostingAllowed(MSG_NewsHost* host, bool allowed) {
  if (host) host->SetMayPost(allowed);
}
void msg_SetNewsHostExtensionsKnown(MSG_NewsHost* host, bool known) {
  if (host) host->SetExtensionsListed(known);
}
void msg_AddNewsExtension(MSG_NewsHost* host, const char* line) {
  // Only the first word of the line is the extension's name; what follows a space or tab is
  // dropped.
  if (host && line) host->NoteServerExtension(std::string(line, strcspn(line, " \t")).c_str());
}
bool msg_NewsHostHasExtension(MSG_NewsHost* host, const char* name) { return host && host->ServerHasExtension(name); }

int MSG_AddProfileGroup(MSG_Pane*, MSG_NewsHost* host, const char* group) {
  // The name check comes before subscribing, since the group name may be taken straight from a
  // server's answer.
  if (!host || !group || !MSG_IsSafeNewsGroupName(group)) return -1;
  MSG_FolderInfoNews* folder = host->SubscribeGroup(group);
  if (!folder) return -1;
  folder->SetFlagBitsInPanes(0x8000);
  return 0;
}

// The server's answer names the new profile's group first.
void msg_NewsProfileCreated(MSG_Pane* pane, MSG_NewsHost* host, const char* text) {
  std::string group = text ? text : "";
  // "alt.test created" gives "alt.test". A null or blank answer leaves an empty name, which
  // MSG_AddProfileGroup refuses.
  group = group.substr(0, group.find_first_of(" \t\r\n"));
  MSG_AddProfileGroup(pane, host, group.c_str());
}
void msg_AddNewsSearchHeader(MSG_NewsHost* host, const char* line) {
  if (host) host->NoteServerSearchGroup(line);
}
void msg_AddNewsSearchField(MSG_NewsHost* host, const char* line) {
  if (host) host->NoteServerSearchField(line);
}
void msg_AddNewsHostProperty(MSG_NewsHost* host, const char* name, const char* value) {
  if (host) host->NoteServerProperty(name, value);
}
bool msg_NewsHostWantsEarlyAuth(MSG_NewsHost* host) { return host && host->AuthenticateFirst(); }
int64_t msg_NewsHostLastListDate(MSG_NewsHost* host) { return host ? host->LastGroupDate() : 0; }

// ---- credentials: the shown group's, else the pane's -----------------------

void msg_SetNewsUserName(MSG_Pane* pane, const char* obscured) {
  // For a group, an empty string clears the name just as null does. The pane's own credential is
  // touched only when no newsgroup is shown.
  if (MSG_FolderInfoNews* g = ShownGroup(pane)) g->SetGroupUserName(obscured && *obscured ? obscured : nullptr);
  else if (pane) pane->SetNewsCredential(false, obscured);
}
char* msg_NewsUserName(MSG_Pane* pane) {
  // When a group is shown its answer is final: if it has no name the result is null, and the
  // pane's credential is not tried.
  if (MSG_FolderInfoNews* g = ShownGroup(pane)) return Copy(g->GroupUserName());
  return pane ? Copy(pane->NewsCredential(false)) : nullptr;
}
void msg_SetNewsPassword(MSG_Pane* pane, const char* obscured) {
  // Mirrors the user name's setter; on the pane, true selects the password and false the user
  // name.
  if (MSG_FolderInfoNews* g = ShownGroup(pane)) g->SetGroupPassword(obscured && *obscured ? obscured : nullptr);
  else if (pane) pane->SetNewsCredential(true, obscured);
}
char* msg_NewsPassword(MSG_Pane* pane) {
  if (MSG_FolderInfoNews* g = ShownGroup(pane)) return Copy(g->GroupPassword());
  return pane ? Copy(pane->NewsCredential(true)) : nullptr;
}
void msg_NewsAuthenticated(MSG_Pane*) {}

// ---- group lists and counts --------------------------------------------------

void msg_NewsGroupListed(MSG_Pane*, MSG_NewsHost* host, const char* name, int32_t, int32_t, const char* flags,
                         bool applyFlags) {
  // A name that could break a group line or a file name is not kept.
  if (!host || !MSG_IsSafeNewsGroupName(name) || strchr(name, ',')) return;
  // The host's full group list is loaded before the search, because a record can be found only
  // once the list is in memory.
  if (!host->AllGroupsLoaded()) host->LoadAllGroups(false);
  msg_GroupRecord* record = host->FindGroupRecord(name);
  if (!record || !applyFlags) return;
  bool category = false, virtualGroup = false;
  for (const char* f = flags ? flags : ""; *f; ++f) {
    // Letters count in either case and may be combined: "cv" marks both a category and a virtual
    // group. Both marks are written afterwards, so a missing letter clears its mark, and empty
    // flags clear both. The cast keeps toupper from getting a negative value.
    char c = static_cast<char>(toupper(static_cast<unsigned char>(*f)));
    category = category || c == 'C';
    virtualGroup = virtualGroup || c == 'P' || c == 'V';
  }
  host->ChangeCategoryContainer(name, category);
  host->SetGroupFlag(name, grouprec::kVirtual, virtualGroup);
}

void msg_QueueXactiveGroup(MSG_NewsHost* host, const char* group) {
  if (host) host->QueueXactiveGroup(group);
}
char* msg_NextXactiveGroup(MSG_NewsHost* host) { return host ? host->NextXactiveGroup() : nullptr; }

void msg_SetNewsGroupPrettyName(MSG_NewsHost* host, const char* group, const char* name) {
  // An empty pretty name is passed on as null.
  if (host && MSG_IsSafeNewsGroupName(group)) host->SetGroupPrettyName(group, name && *name ? name : nullptr);
}

int msg_NewsGroupCounts(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last,
                        int32_t count, bool opening) {
  if (!host) return 0;
  // The subscription window asks counts for its lines, not for folders.
  if (MSG_SubscribePane* sub = MSG_AsSubscribePane(pane)) {
    // The status is noted on this path too, since the early return skips the call below.
    host->NoteGroupStatusSeen();
    sub->GroupStatusArrived(group, count);
    return 0;
  }
  host->NoteGroupStatusSeen();
  // Only a load that opens the group may create its folder; a plain count check for an unknown
  // group ends with 0, which is not an error.
  MSG_FolderInfoNews* folder = GroupOf(pane, host, group, opening);
  if (!folder) return 0;
  return folder->SetServerCounts(first, last, count) < 0 ? -1 : 0;
}

// Works in two ways. With ask set, the group is dropped only if it is the one the pane shows,
// after a question to the user. Without it nobody is asked, and only a group known as a category
// is reported to the host as deleted.
void msg_NewsGroupNotFound(MSG_Pane* pane, MSG_NewsHost* host, const char* group, bool ask) {
  if (!host || !group) return;
  MSG_FolderInfoNews* folder = host->GroupFolderNamed(group);
  if (ask) {
    MSG_FolderInfoNews* shown = ShownGroup(pane);
    // The folder is known to be non-null here, so equality with the shown group also proves that
    // pane is not null before it is used below.
    if (!folder || shown != folder) return;
    // A group that came from a clicked URL goes without a question. If the window has no way to
    // ask, any other group stays.
    bool drop = folder->MadeFromUrl();
    ViewContext* c = pane->WindowContext();
    if (!drop && c && c->ops && c->ops->askConfirm) {
      // Both names are cut at 400 characters, so with about 90 characters of fixed text the
      // question fits the buffer whole.
      char question[1200];
      snprintf(
          question, sizeof question,
          "The newsgroup %.400s does not appear to exist on the host %.400s.\nWould you like to unsubscribe from it?",
          group, host->HostName());
      drop = c->ops->askConfirm(c, question);
    }
    if (drop) host->GroupDeletedOnServer(group, true);
    return;
  }
  if (host->IsCategory(group)) host->GroupDeletedOnServer(group, false);
}

// Call this before msg_NextSubscribedGroup: the check flags are set here when none are, and the
// other call only walks those already set.
int32_t msg_SubscribedGroupCount(MSG_Pane* pane) {
  if (MSG_SubscribePane* sub = MSG_AsSubscribePane(pane)) return sub->PendingGroupCount();
  MSG_NewsHost* host = RefreshHostOf(pane);
  if (!host) return 0;
  // A refresh nobody prepared asks for every subscribed group.
  if (host->CountCheckFlagged() == 0) host->SetAllCheckFlags(true);
  return host->CountCheckFlagged();
}

char* msg_NextSubscribedGroup(MSG_Pane* pane) {
  if (MSG_SubscribePane* sub = MSG_AsSubscribePane(pane)) return sub->NextPendingGroup();
  MSG_NewsHost* host = RefreshHostOf(pane);
  return host ? host->NextCheckFlagged() : nullptr;
}

// ---- overview ------------------------------------------------------------------

int msg_NextOverviewChunk(MSG_Pane* pane, void** state, MSG_NewsHost* host, const char* group, int32_t first,
                          int32_t last, int32_t budget, int32_t* chunkFirst, int32_t* chunkLast) {
  // The range is zeroed before anything can return, so a caller reads 0 to 0 when there is no
  // folder or job.
  if (chunkFirst) *chunkFirst = 0;
  if (chunkLast) *chunkLast = 0;
  if (!state || !chunkFirst || !chunkLast) return 0;
  auto* job = static_cast<ListNewsGroupState*>(*state);
  if (!job) {
    MSG_FolderInfoNews* folder = GroupOf(pane, host, group, true);
    if (!folder) return 0;
    // A job already attached to the folder is taken over rather than replaced. From then on the
    // folder and the caller's state point to the same job, and later chunks skip the lookup.
    job = static_cast<ListNewsGroupState*>(folder->ListingJob());
    if (!job) {
      job = new ListNewsGroupState(folder, pane);
      folder->SetListingJob(job);
    }
    *state = job;
  }
  int r = job->ChooseHeaderRange(first, last, budget, chunkFirst, chunkLast);
  // Only failures are passed on; a positive result from the job is reported as 0.
  return r < 0 ? r : 0;
}

int msg_BeginOverviewChunk(MSG_Pane*, void* state, int32_t first, int32_t last) {
  // The state is the pointer msg_NextOverviewChunk stored, so it must be a ListNewsGroupState. A
  // null state means no listing is running, and the call does nothing.
  return state ? static_cast<ListNewsGroupState*>(state)->BeginHeaderLines(first, last) : 0;
}

int msg_OverviewLine(MSG_Pane*, const char* line, void* state) {
  return state ? static_cast<ListNewsGroupState*>(state)->TakeHeaderLine(line) : 0;
}

int msg_OverviewHeaderLine(MSG_Pane*, const char* line, void* state) {
  return state ? static_cast<ListNewsGroupState*>(state)->TakeOtherLine(line) : 0;
}

void msg_OverviewChunkDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last) {
  // This call gets no state, so it reaches the job through the group's folder, without creating
  // either.
  MSG_FolderInfoNews* folder = GroupOf(pane, host, group, false);
  auto* job = folder ? static_cast<ListNewsGroupState*>(folder->ListingJob()) : nullptr;
  if (job) job->NoteKnownArticles(first, last);
}

int msg_FinishNewsOverview(MSG_Pane*, void* state, int status) {
  auto* job = static_cast<ListNewsGroupState*>(state);
  if (!job) return 0;
  // The job is ended while the folder still points to it, and its result is saved because the job
  // is deleted before the return.
  int r = job->EndHeaderLines(status);
  if (MSG_FolderInfoNews* folder = job->Folder())
    if (folder->ListingJob() == job) folder->SetListingJob(nullptr);
  delete job;
  return r;
}

void msg_NewsRequestDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int status) {
  // Listings are keyed by pane alone, so they are cleaned up before the test for a null host.
  auto it = KeyListings().find(pane);
  if (it != KeyListings().end()) {
    delete it->second;
    KeyListings().erase(it);
  }
  if (pane && pane->RefreshHost() == host) pane->SetRefreshHost(nullptr);
  if (!host) return;
  // A whole group list stored: the next list asks only for new groups.
  if (group && strchr(group, '*') && (status >= 0 || status == -227)) {
    host->SetLastGroupDate(static_cast<uint32_t>(time(nullptr)));
    host->WriteHostInfo();
  }
  // A listing that never reached its overview ends here.
  if (MSG_FolderInfoNews* folder = GroupOf(pane, host, group, false)) {
    if (auto* job = static_cast<ListNewsGroupState*>(folder->ListingJob())) {
      // The folder lets go of the job first, so it holds no pointer to it while the job is ended
      // and deleted.
      folder->SetListingJob(nullptr);
      job->EndHeaderLines(status);
      delete job;
    }
  }
}

// ---- articles ----------------------------------------------------------------------

bool msg_FindArticleNumber(MSG_Pane* pane, const char* messageId, char** group, int32_t* number) {
  // Set to null ahead of the checks, so the caller has a defined pointer whenever the answer is
  // false.
  if (group) *group = nullptr;
  MSG_FolderInfoNews* folder = ShownGroup(pane);
  auto* view = pane ? static_cast<MessageDBView*>(pane->MessageView()) : nullptr;
  MessageDB* db = view ? view->Database() : nullptr;
  if (!folder || !db || !messageId || !group || !number) return false;
  std::string id = messageId;
  // The bracketed form is tried first: "a1@host" is looked up as "<a1@host>", then as it was
  // given.
  if (id.empty() || id[0] != '<') id = "<" + id + ">";
  MessageKey key = db->KeyForMessageId(id.c_str());
  if (key == kMsgKeyNone) key = db->KeyForMessageId(messageId);
  // Keys are unsigned but article numbers are signed; a key above 0x7fffffff would turn negative.
  if (key == kMsgKeyNone || key > 0x7fffffff) return false;
  *number = static_cast<int32_t>(key);
  *group = strdup(folder->FolderName());
  // The group name is a copy for the caller to free; if it could not be made, the article counts
  // as not found even though number is already set.
  return *group != nullptr;
}

void msg_MarkArticleRead(MSG_Pane* pane, int32_t number, const char* xref) {
  // Article numbers start at 1, so 0 and negative numbers are ignored.
  if (pane && number > 0) pane->MarkReadWithXref(static_cast<MessageKey>(number), xref);
}

bool msg_ArticleIsOffline(MSG_Pane* pane, URLRecord* record, void** folderOut, uint32_t* keyOut) {
  MSG_FolderInfoNews* folder = ShownGroup(pane);
  if (!folder || !record || !record->address || !folderOut || !keyOut) return false;
  // All four start as null so the frees at the end hold even when parsing fails or fills only some
  // of them.
  char *host = nullptr, *group = nullptr, *id = nullptr, *query = nullptr;
  bool secure = false;
  bool found = false;
  // A URL without a message id, such as one for a whole group, is never offline.
  if (NET_ParseNewsURL(record->address, &host, &secure, &group, &id, &query) >= 0 && id) {
    auto* view = static_cast<MessageDBView*>(pane->MessageView());
    MessageDB* db = view ? view->Database() : nullptr;
    std::string bracketed = id[0] == '<' ? std::string(id) : "<" + std::string(id) + ">";
    MessageKey key = db ? db->KeyForMessageId(bracketed.c_str()) : kMsgKeyNone;
    if (key == kMsgKeyNone && db) key = db->KeyForMessageId(id);
    NeoMessageHdr* h = key != kMsgKeyNone ? db->HeaderForKey(key) : nullptr;
    if (h) {
      // Being listed in the summary is not enough: the article's offline bit must be set. The bit
      // is read before the header reference is released.
      found = h->FlagBits() & msgflag::kOffline;
      h->release();
    }
    if (found) {
      *folderOut = folder;
      *keyOut = key;
    }
  }
  free(host);
  free(group);
  free(id);
  free(query);
  return found;
}

int msg_OpenOfflineArticle(MSG_Pane* pane, void* folder, uint32_t key, void** reader) {
  if (!reader) return -1;
  *reader = nullptr;
  // The pointer must be the one msg_ArticleIsOffline handed out, since it is cast back unchecked;
  // null falls back to the group the pane shows.
  auto* group = static_cast<MSG_FolderInfoNews*>(folder);
  if (!group) group = ShownGroup(pane);
  if (!group) return -1;
  auto* state = new MSG_OfflineNewsArtState(group, key);
  // Without a header there is nothing to read, so the state is deleted here and the caller's
  // reader stays null.
  if (!state->HasHeader()) {
    delete state;
    return -221;
  }
  *reader = state;
  return 0;
}

int32_t msg_ReadOfflineArticle(void* reader, char* buffer, int32_t size) {
  auto* state = static_cast<MSG_OfflineNewsArtState*>(reader);
  if (!state) return 0;
  int32_t n = state->Read(buffer, size);
  // The end of the article or an error deletes the reader. After a result below 1 the caller must
  // neither read again nor interrupt it.
  if (n < 1) delete state;
  return n;
}

int msg_InterruptOfflineArticle(void* reader) {
  // For a reader given up before its end; one that already returned less than 1 is gone. The
  // result is -201 in every case.
  delete static_cast<MSG_OfflineNewsArtState*>(reader);
  return -201;
}

// ---- article-number listings --------------------------------------------------------

void* msg_BeginIdList(MSG_Pane* pane, MSG_NewsHost* host, const char* group) {
  MSG_FolderInfoNews* folder = GroupOf(pane, host, group, false);
  if (!folder || !pane) return nullptr;
  auto it = KeyListings().find(pane);
  // A second listing from the same pane replaces the first, and the pointer returned for the first
  // is dead from here on. The new job stays in the map until msg_NewsRequestDone deletes it.
  if (it != KeyListings().end()) delete it->second;
  auto* job = new ListNewsGroupArticleKeysState(folder, pane);
  KeyListings()[pane] = job;
  return job;
}

void msg_AddListedId(void* collector, int32_t number) {
  // A null collector is what msg_BeginIdList returns without a pane or a known group; the numbers
  // are then dropped.
  if (collector) static_cast<ListNewsGroupArticleKeysState*>(collector)->TakeArticleKey(number);
}
