// The function interface for working offline: the offline downloads and
// the going-offline chain, a newsgroup's offline-download and retention
// settings (kept in the group's summary, the preferences standing in when
// a record says "use defaults"), and the clean-up of folders that ask for
// it. Setters store nothing for anything but a newsgroup and answer 0.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "mail/folders/msgnewsfolder.h"
#include "mail/panes/msgbgjob.h"
#include "mail/panes/msgchain.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/store/folderinfo.h"
#include "mail/store/newsdb.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

bool BoolPref(const char* name) {
  bool value = false;
  // Only a result of exactly 0 counts; any other answer reads as false, so callers cannot tell an
  // unreadable preference from a false one.
  return PREF_ReadBool(name, &value) == 0 && value;
}

int32_t IntPref(const char* name) {
  int32_t value = 0;
  return PREF_ReadInt(name, &value) == 0 ? value : 0;
}

// The group's folder information with its summary open (the caller closes
// the summary); null for anything but a newsgroup or a summary that cannot
// be had. With rebuild a damaged summary is made again.
NewsFolderInfo* GroupInfo(MSG_FolderInfo* folder, bool rebuild, NewsGroupDB** db) {
  *db = nullptr;
  // The kind is checked before the cast below; callers that get a record may therefore cast the
  // folder themselves.
  if (!folder || folder->FolderKind() != 2) return nullptr;
  uint32_t error = 0;
  NewsGroupDB* summary = static_cast<MSG_FolderInfoNews*>(folder)->OpenNewsSummary(rebuild, &error);
  auto* info = summary ? dynamic_cast<NewsFolderInfo*>(summary->GetFolderInfoRecord()) : nullptr;
  if (!info) {
    // The caller is handed no summary in this case, so it has to be closed here.
    if (summary) summary->Close(false);
    return nullptr;
  }
  *db = summary;
  return info;
}

}  // namespace

// Maps the index kept in the increments preference to days: 2 gives 14, 5 gives 365, and anything
// outside 0..5 gives 0.
int32_t MSG_IncrementToDays(int32_t increment) {
  static const int32_t days[] = {1, 7, 14, 31, 183, 365};
  return increment >= 0 && increment < 6 ? days[increment] : 0;
}

// The null folder is what sets this apart from the one-group download below.
MsgStatus MSG_FetchNewsForOffline(MSG_Master* master, MSG_Pane* pane) {
  return master ? master->DownloadForOffline(pane, nullptr) : static_cast<MsgStatus>(-1);
}

MsgStatus MSG_FetchGroupForOffline(MSG_Master* master, MSG_Pane* pane, MSG_FolderInfo* folder) {
  if (!master) return static_cast<MsgStatus>(-1);
  if (!folder || folder->FolderKind() != 2) {
    ViewContext* context = pane ? pane->WindowContext() : nullptr;
    // The window is told that transfers are over even though none began, so one waiting for that
    // call is not left waiting. Without a master this call is not made.
    if (context && context->ops && context->ops->allTransfersComplete) context->ops->allTransfersComplete(context);
    return static_cast<MsgStatus>(-1);
  }
  return master->DownloadForOffline(pane, folder);
}

// The last argument is true only while online, so a chain started when already offline does not
// ask to go offline again.
int MSG_StartOfflineSync(MSG_Master* master, MSG_Pane* pane, bool news, bool mail, bool send, bool directories) {
  return MSG_StartUrlChain(master, pane, news, mail, send, directories, !NET_WorkingOffline());
}

int MSG_StartOfflineSyncEx(MSG_Master* master, MSG_Pane* pane, bool news, bool mail, bool send, bool directories,
                           bool goOffline) {
  return MSG_StartUrlChain(master, pane, news, mail, send, directories, goOffline);
}

// Hands over a whole new set of settings rather than changing the stored ones field by field. The
// 0 comes back even when the summary could not be opened, so it is no proof that anything was
// stored.
int MSG_WriteOfflineDownloadSettings(MSG_FolderInfo* folder, bool useDefaults, bool selectMessages, bool unreadOnly,
                                     bool byDate, int32_t days) {
  NewsGroupDB* db = nullptr;
  if (NewsFolderInfo* info = GroupInfo(folder, true, &db)) {
    NewsDownloadSettings s;
    s.useDefaults = useDefaults;
    s.byReadState = selectMessages;
    s.unreadOnly = unreadOnly;
    s.byDate = byDate;
    s.days = days;
    info->SetDownloadSettings(s);
    db->Close(true);
  }
  return 0;
}

// Leaves the outputs untouched when there is no record, so callers should set them beforehand.
// Each output pointer may be null.
void MSG_ReadOfflineDownloadSettings(MSG_FolderInfo* folder, bool* useDefaults, bool* selectMessages, bool* unreadOnly,
                                     bool* byDate, int32_t* days) {
  NewsGroupDB* db = nullptr;
  NewsFolderInfo* info = GroupInfo(folder, true, &db);
  if (!info) return;
  NewsDownloadSettings s;
  info->GetDownloadSettings(&s);
  // The settings are already in s, so the summary can be closed before they are used.
  db->Close(false);
  if (useDefaults) *useDefaults = s.useDefaults;
  if (s.useDefaults) {
    // No preference says whether to select: the record's own answer stays.
    if (selectMessages) *selectMessages = s.byReadState;
    if (unreadOnly) *unreadOnly = BoolPref("offline.news.download.unread_only");
    if (byDate) *byDate = BoolPref("offline.news.download.by_date");
    // Either an exact number of days or an index into the table: an increment of 1 gives 7 days,
    // and an unreadable preference counts as index 0, which is 1 day.
    if (days)
      *days = BoolPref("offline.news.download.use_days")
                  ? IntPref("offline.news.download.days")
                  : MSG_IncrementToDays(IntPref("offline.news.download.increments"));
    return;
  }
  if (selectMessages) *selectMessages = s.byReadState;
  if (unreadOnly) *unreadOnly = s.unreadOnly;
  if (byDate) *byDate = s.byDate;
  if (days) *days = s.days;
}

int MSG_WriteHeaderRetention(MSG_FolderInfo* folder, bool useDefaults, int32_t method, bool onlyUnread, int32_t days,
                             int32_t count) {
  NewsGroupDB* db = nullptr;
  if (NewsFolderInfo* info = GroupInfo(folder, true, &db)) {
    NewsKeepSettings s;
    s.method = static_cast<uint32_t>(method);
    s.useDefaults = useDefaults;
    s.onlyUnread = onlyUnread;
    s.days = days;
    s.count = count;
    info->SetKeepSettings(s);
    db->Close(true);
    // New settings may call for a purge the old ones did not.
    static_cast<MSG_FolderInfoNews*>(folder)->ForgetCleanupDecision();
  }
  return 0;
}

void MSG_ReadHeaderRetention(MSG_FolderInfo* folder, bool* useDefaults, int32_t* method, bool* onlyUnread,
                             int32_t* days, int32_t* count) {
  NewsGroupDB* db = nullptr;
  // Opened without rebuild, unlike in the setters: a damaged summary is not remade for a read, and
  // the fallback below answers instead.
  NewsFolderInfo* info = GroupInfo(folder, false, &db);
  NewsKeepSettings s;
  if (info) {
    info->GetKeepSettings(&s);
    db->Close(false);
  } else {
    // Without the group's record the mail root's settings answer.
    MSG_Master* master = folder ? folder->Master() : nullptr;
    // A null folder ends here with the outputs untouched.
    if (!master) return;
    const MSG_NewsKeepSettings& fallback = master->NewsKeepSettings();
    s.method = static_cast<uint32_t>(fallback.method);
    // Set to false so that the values copied here are returned, not the preferences read further
    // down.
    s.useDefaults = false;
    s.onlyUnread = fallback.onlyUnread;
    s.days = fallback.days;
    s.count = fallback.count;
  }
  if (useDefaults) *useDefaults = s.useDefaults;
  if (s.useDefaults) {
    if (method) *method = IntPref("news.keep.method");
    if (days) *days = IntPref("news.keep.days");
    if (count) *count = IntPref("news.keep.count");
    if (onlyUnread) *onlyUnread = BoolPref("news.keep.only_unread");
    return;
  }
  if (method) *method = static_cast<int32_t>(s.method);
  if (onlyUnread) *onlyUnread = s.onlyUnread;
  if (days) *days = s.days;
  if (count) *count = s.count;
}

int MSG_WriteBodyRetention(MSG_FolderInfo* folder, bool useDefaults, int32_t byAge, int32_t days) {
  NewsGroupDB* db = nullptr;
  if (NewsFolderInfo* info = GroupInfo(folder, true, &db)) {
    NewsBodyRemovalSettings s;
    // Any nonzero byAge is stored as 1, so 5 is read back as 1.
    s.kind = byAge ? 1u : 0u;
    s.useDefaults = useDefaults;
    s.days = days;
    info->SetBodyRemovalSettings(s);
    db->Close(true);
    static_cast<MSG_FolderInfoNews*>(folder)->ForgetCleanupDecision();
  }
  return 0;
}

// Has no mail-root fallback, unlike the header settings: without a record the outputs stay as they
// were.
void MSG_ReadBodyRetention(MSG_FolderInfo* folder, bool* useDefaults, int32_t* byAge, int32_t* days) {
  NewsGroupDB* db = nullptr;
  NewsFolderInfo* info = GroupInfo(folder, false, &db);
  if (!info) return;
  NewsBodyRemovalSettings s;
  info->GetBodyRemovalSettings(&s);
  db->Close(false);
  if (useDefaults) *useDefaults = s.useDefaults;
  if (s.useDefaults) {
    if (byAge) *byAge = BoolPref("news.remove_bodies.by_age") ? 1 : 0;
    if (days) *days = IntPref("news.remove_bodies.days");
    return;
  }
  if (byAge) *byAge = s.kind ? 1 : 0;
  if (days) *days = s.days;
}

bool MSG_AnyFolderNeedsCleanup(MSG_Master* master) { return master && master->AnyFolderNeedsCleanup(); }

void MSG_StartCleanup(MSG_Pane* pane) {
  if (pane && pane->Master()) pane->Master()->StartCleanup(pane);
}

int MSG_CleanUpNews(MSG_Pane* pane) {
  if (!pane || !pane->Master()) return -1;
  std::vector<MSG_FolderInfo*> groups = MSG_FoldersNeedingCleanup(pane->Master());
  // The list may also hold folders of other kinds; this job is for newsgroups only, and an empty
  // list is answered with -1 before a job is made.
  groups.erase(std::remove_if(groups.begin(), groups.end(), [](MSG_FolderInfo* f) { return f->FolderKind() != 2; }),
               groups.end());
  if (groups.empty()) return -1;
  auto* job = new MSG_BackgroundCleanup(groups);
  int status = job->Begin(pane);
  // Once Begin answers 0 the job outlives this call and must not be deleted here; on any other
  // answer it is still ours to delete.
  if (status != 0) delete job;
  return status;
}
