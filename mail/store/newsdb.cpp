// The newsgroup summary. Its read state lives in the group's read-article
// set: a header's read flag is set from the set when it is added, and every
// change of read state goes to the set first, so that the newsrc line and
// the summary never disagree after a commit (which also stores the set's
// text in the folder information).
#include "mail/store/newsdb.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "mail/store/articleset.h"
#include "mail/store/folderinfo.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/xpuint32array.h"
#include "objdb/neoapp.h"
#include "runtime/viewcontext.h"

namespace {

// Keeps one newsgroup's header summary and its read-article set in step. Overview lines come in
// through AddXOverLine, which parses a line and hands the header to AddHeader, where read state,
// the crosspost check and the filters decide whether it reaches the base class. Marking, listing
// unread and expiring articles go through the same set, which Commit turns into text for the
// folder record. OpenGroupSummary must come first, since it supplies the set and folder that the
// other methods rely on. The close hook below is shared by all open groups.
NewsGroupDB::CloseHook gCloseHook = nullptr;

// Does nothing without a context, an ops table or a progress callback, so callers may pass a null
// context.
void ShowStatus(ViewContext* context, const char* text) {
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, text);
}

// More than this many parsed overview lines wait before they are added.
constexpr int32_t kPendingLimit = 200;

}  // namespace

// A later call replaces the earlier hook, and null turns the notice off.
void NewsGroupDB::SetCloseHook(CloseHook hook) { gCloseHook = hook; }

NewsGroupDB::NewsGroupDB() = default;

NewsGroupDB::~NewsGroupDB() {
  free(fUrl);
  if (fFilters) MSG_FilterListDiscard(fFilters);
}

// Can be called again: the old list is discarded first. A list counts only if it holds at least
// one filter, so an empty group list is discarded and the profile's list is tried next. With
// neither, fFilters stays null and AddHeader skips filtering.
void NewsGroupDB::LoadFilters() {
  if (fFilters) MSG_FilterListDiscard(fFilters);
  fFilters = nullptr;
  MSG_FilterList* list = nullptr;
  int32_t count = 0;
  if (GetFolder() && MSG_FilterListOpenForFolder(nullptr, GetFolder(), filterListNews, &list) == FilterError_Success &&
      MSG_FilterListCount(list, &count) == FilterError_Success && count > 0) {
    fFilters = list;
    return;
  }
  if (list) MSG_FilterListDiscard(list);
  list = nullptr;
  if (MSG_FilterListOpen(nullptr, filterListMail, &list) == FilterError_Success &&
      MSG_FilterListCount(list, &count) == FilterError_Success && count > 0) {
    fFilters = list;
    return;
  }
  if (list) MSG_FilterListDiscard(list);
}

MsgError NewsGroupDB::OpenGroupSummary(const char* path, const char* url, ArticleSet* readSet, void* folder,
                                       NewsGroupDB** out) {
  if (!out) return MsgErrBadArgument;
  *out = nullptr;
  if (!path || !readSet) return MsgErrNotDone;
  if (AutoOpenCache()) {
    // When the path is already open, the caller's url, readSet and folder are not used; the shared
    // object keeps the ones it was opened with. The added reference has to be balanced by a Close.
    if (MessageDB* open = FindOpen(path)) {
      // The open list holds summaries of other kinds too, so one at this path that is not a
      // newsgroup is refused.
      auto* news = dynamic_cast<NewsGroupDB*>(open);
      if (!news) return MsgErrNotDone;
      if (news->Database()) NeoMakeDatabaseCurrent(news->Database());
      news->AddOpenReference();
      *out = news;
      return 0;
    }
  }
  auto* db = new (std::nothrow) NewsGroupDB();
  if (!db) return MsgErrOutOfMemory;
  db->fUrl = url ? strdup(url) : nullptr;
  db->fReadSet = readSet;
  // Set before Open and LoadFilters, because LoadFilters finds the group's own list through
  // GetFolder.
  db->SetFolder(folder);
  MsgError r = db->Open(path, true);
  if (r != 0) {
    // The destructor frees the copied url; the read set stays with the caller.
    delete db;
    return r;
  }
  if (AutoOpenCache()) AddToOpenList(db);
  db->LoadFilters();
  db->ProcessLaterList();
  *out = db;
  return 0;
}

NeoFolderInfo* NewsGroupDB::NewFolderInfoRecord() { return new NewsFolderInfo(); }

MsgError NewsGroupDB::Close(bool commit) {
  // Runs before the base Close, while the summary and its folder can still be reached. With two
  // references open, the first Close skips the hook and the second calls it.
  if (OpenCount() <= 1 && gCloseHook && GetFolder()) gCloseHook(GetFolder());
  return MessageDB::Close(commit);
}

MsgError NewsGroupDB::Commit(bool compact) {
  if (!Database()) return MsgErrFailure;
  // Pending overview lines go in first: a commit is what a reader sees.
  if (fPendingXOver > 0) {
    fPendingXOver = 0;
    FlushPendingHeaders();
  }
  // The set's text goes into the folder record before the base Commit, so that this same commit
  // writes it. Output hands over a malloc'd string, freed here; a null one is stored as empty
  // text.
  auto* info = dynamic_cast<NewsFolderInfo*>(GetFolderInfoRecord());
  if (info && fReadSet) {
    NeoMakeDatabaseCurrent(Database());
    char* text = fReadSet->Output();
    info->SetArticleSet(text ? text : "", static_cast<uint32_t>(time(nullptr)));
    free(text);
  }
  return MessageDB::Commit(compact);
}

// Takes over the header's reference, also when the header is not kept: a duplicate or filtered
// article is released and 0 returned. Callers must not touch the header afterwards, and cannot
// tell from the result whether it was stored.
MsgError NewsGroupDB::AddHeader(NeoMessageHdr* header, bool* newThread, bool notify) {
  if (!header) return MessageDB::AddHeader(header, newThread, notify);
  if (!Database()) return MsgErrFailure;
  NeoMakeDatabaseCurrent(Database());
  const MessageKey key = header->Key();
  const bool read = fReadSet && fReadSet->IsMember(static_cast<int32_t>(key));
  // Read and new are kept opposite: an article in the set gets kRead and loses kNew, any other the
  // reverse.
  if (read) header->SetFlags((header->FlagBits() | msgflag::kRead) & ~msgflag::kNew);
  else header->SetFlags((header->FlagBits() & ~msgflag::kRead) | msgflag::kNew);

  // A crosspost of an article already here: same id, subject and size.
  char id[512] = {0};
  header->MessageIdText(id, sizeof id, Database());
  if (id[0]) {
    if (NeoMessageHdr* same = HeaderForMessageId(id)) {
      char a[1024] = {0}, b[1024] = {0};
      header->SubjectText(a, sizeof a, true, Database());
      same->SubjectText(b, sizeof b, true, Database());
      // All of line count, subject and byte length must match besides the message id. The key test
      // keeps an article from counting as its own duplicate.
      const bool duplicate = same->LineCount() == header->LineCount() && std::strcmp(a, b) == 0 &&
                             same->ByteLength() == header->ByteLength() && same->Key() != key;
      same->release();
      NeoMakeDatabaseCurrent(Database());
      if (duplicate) {
        // The duplicate gets no header here, so its number is put in the set; otherwise it would
        // go on counting as unread.
        if (fReadSet) fReadSet->Add(static_cast<int32_t>(key));
        header->release();
        return 0;
      }
    }
  }
  // Articles already read are not filtered. The filters get the part of the url after its last
  // slash as the group name, so a url ending in "/comp.lang.c" gives "comp.lang.c"; a url without
  // a slash gives null.
  if (!read && fFilters) {
    const char* slash = fUrl ? strrchr(fUrl, '/') : nullptr;
    bool drop = false;
    MSG_ApplyFiltersToNewNews(fFilters, header, this, slash ? slash + 1 : nullptr, &drop);
    // Set again because the filters ran in between and may have left another database current.
    NeoMakeDatabaseCurrent(Database());
    if (drop) {
      header->release();
      return 0;
    }
    // A filter can mark the article read by its flag alone, so the set is brought into line here.
    if ((header->FlagBits() & msgflag::kRead) && fReadSet) fReadSet->Add(static_cast<int32_t>(key));
  }
  // The thread takes the header's reference once it is placed.
  return MessageDB::AddHeader(header, newThread, notify);
}

MsgError NewsGroupDB::AddXOverLine(const char* line, MessageKey* key) {
  if (key) *key = 0;
  if (!line || !Database()) return MsgErrBadOverviewLine;
  NeoMakeDatabaseCurrent(Database());
  // The parser is given a writable buffer, so it works on a copy and the caller's line stays
  // unchanged.
  std::string copy(line);
  auto* header = new NewsMessageHdr();
  if (!header) return MsgErrOutOfMemory;
  bool parsed = false;
  // NeoCatch turns a failure raised while parsing into a result, so the half-filled header can
  // still be released.
  bool failed = NeoCatch([&] { parsed = header->InitFromXOverLine(copy.data(), Database()); });
  if (failed || !parsed) {
    header->release();
    return MsgErrBadOverviewLine;
  }
  if (key) *key = header->Key();
  // A line for an article already stored is no error: the stored header stays as it is, and the
  // caller still gets the key.
  if (ContainsKey(header->Key())) {
    header->release();
    return 0;
  }
  // AddHeader takes the header's reference.
  MsgError r = AddHeader(header, nullptr, true);
  if (++fPendingXOver > kPendingLimit) fPendingXOver = 0;
  return r;
}

NewsMessageHdr* NewsGroupDB::GetNewsHdrForKey(MessageKey key) {
  return dynamic_cast<NewsMessageHdr*>(HeaderForKey(key));
}

bool NewsGroupDB::HasOfflineBody(MessageKey key) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return false;
  bool offline = h->FlagBits() & msgflag::kOffline;
  h->release();
  return offline;
}

// The folder record may remember a higher article than any header still present: with headers up
// to 120 and a recorded 150 the result is 150. An empty summary with no record gives 0.
MessageKey NewsGroupDB::HighWater() {
  NeoFolderInfo* info = GetFolderInfoRecord();
  MessageKey high = HighestKey();
  if (high == kMsgKeyNone) high = 0;
  if (info && info->HighKey() > high) high = info->HighKey();
  return high;
}

// Takes the first header of the walk, so it depends on the walk going upward by key. Returns 0 for
// an empty summary.
MessageKey NewsGroupDB::LowestKey() {
  HeaderWalk* w = nullptr;
  NeoMessageHdr* h = nullptr;
  if (BeginHeaderWalk(&w, &h) != 0) return 0;
  MessageKey key = h->Key();
  h->release();
  EndHeaderWalk(w);
  return key;
}

// Answers from the set alone, so it also works for article numbers that have no header here.
// Without a set everything is unread.
MsgError NewsGroupDB::IsRead(MessageKey key, bool* out) {
  if (!out) return MsgErrBadArgument;
  *out = fReadSet && fReadSet->IsMember(static_cast<int32_t>(key));
  return 0;
}

MsgError NewsGroupDB::MarkHeaderRead(NeoMessageHdr* header, bool read, ChangeListener* instigator) {
  if (!header) return MsgErrKeyNotFound;
  if (fReadSet) {
    int r = read ? fReadSet->Add(static_cast<int32_t>(header->Key()))
                 : fReadSet->Remove(static_cast<int32_t>(header->Key()));
    // Running out of memory in the set stops before the header's flag changes, so the two still
    // agree.
    if (r == -207) return MsgErrOutOfMemory;
  }
  return MessageDB::MarkHeaderRead(header, read, instigator);
}

MsgError NewsGroupDB::MarkAllRead(ViewContext* context, XPUint32Array* keys) {
  MessageKey lowest = LowestKey();
  // Covers the articles before the first header: a lowest key of 501 adds 1 to 500.
  if (fReadSet && lowest > 2) fReadSet->AddRange(1, static_cast<int32_t>(lowest - 1));
  MsgError r = MessageDB::MarkAllRead(context, keys);
  MessageKey high = HighWater();
  // Closes the gaps between headers as well: a high water of 620 leaves 1 to 620 as one read
  // range, including numbers that have no header.
  if (fReadSet && high != 0) fReadSet->AddRange(1, static_cast<int32_t>(high));
  return r;
}

// Start with a null *walk and pass it back for each next header. The header returned carries a
// reference for the caller to release; at the end the walk is closed and *walk set to null.
MsgError NewsGroupDB::NextUnreadHeader(HeaderWalk** walk, NeoMessageHdr** header) {
  // The read set says what is unread; headers only say what is here.
  *header = nullptr;
  if (!fReadSet) return MessageDB::NextUnreadHeader(walk, header);
  MsgError r = 0;
  NeoMessageHdr* h = nullptr;
  while ((r = (*walk ? NextHeader(*walk, &h) : BeginHeaderWalk(walk, &h))) == 0) {
    if (!fReadSet->IsMember(static_cast<int32_t>(h->Key()))) {
      *header = h;
      return 0;
    }
    h->release();
  }
  if (*walk) EndHeaderWalk(*walk);
  *walk = nullptr;
  return MsgErrNoMoreHeaders;
}

bool NewsGroupDB::PurgeNeeded(const Retention& headers, const Retention& bodies) {
  XPUint32Array keys;
  if (ListAllKeys(&keys) != 0) return false;
  // A kept count of 500 is exceeded at 501 headers, not at 500. The count of the body setting is
  // not looked at.
  if (headers.kind == 2 && headers.count < static_cast<int32_t>(keys.Count())) return true;
  int32_t days = -1;
  if (headers.kind == 1) days = headers.days;
  // The shorter age wins: headers at 30 days and bodies at 10 give 10. The -1 means that neither
  // setting goes by age.
  if (bodies.kind == 1 && (days < 0 || bodies.days < days)) days = bodies.days;
  if (days < 0) return false;
  // Worked out in 64 bits so that a large day count cannot overflow. Ten days is 864000 seconds,
  // and a header dated exactly at the limit is not old.
  const int64_t limit = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(days) * 86400;
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    NeoMessageHdr* h = HeaderForKey(keys.Item(i));
    if (!h) continue;
    const bool old = static_cast<int64_t>(h->Date()) < limit;
    h->release();
    if (old) return true;
  }
  return false;
}

MsgError NewsGroupDB::ExpireArticles(MessageKey first, MessageKey last, ViewContext* context) {
  // The keys are listed up front, so deleting headers does not disturb the loop.
  XPUint32Array keys;
  ListAllKeys(&keys);
  int32_t expired = 0;
  MessageKey highest = 0;
  char text[128];
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    MessageKey key = keys.Item(i);
    if (key < first || key > last) continue;
    NeoMessageHdr* h = HeaderForKey(key);
    if (!h) continue;
    if (key > highest) highest = key;
    // Marked read before deletion, so the set does not go on showing an article without a header
    // as unread. Both changes need the header, whose reference DeleteHeader then takes.
    MarkHeaderRead(h, true, nullptr);
    SetHeaderFlag(h, true, msgflag::kExpired);
    ++expired;
    DeleteHeader(h, nullptr, expired % 800 == 0, true);  // takes the reference HeaderForKey gave
    if (expired % 10 == 0) {
      snprintf(text, sizeof text, "Expired %ld messages", static_cast<long>(expired));
      ShowStatus(context, text);
    }
  }
  if (NeoFolderInfo* info = GetFolderInfoRecord()) {
    // The expired mark only moves up; expiring an older range later leaves it alone.
    if (highest > info->ExpiredKey()) info->NoteExpiredKey(highest);
  }
  Commit(false);
  snprintf(text, sizeof text, "Expired %ld messages...Done", static_cast<long>(expired));
  ShowStatus(context, text);
  return 0;
}

MsgError NewsGroupDB::ExpireBelow(MessageKey firstAvailable, ViewContext* context) {
  // There is nothing below article 1, and for 0 the subtraction below would wrap around.
  if (firstAvailable <= 1) return 0;
  MsgError r = ExpireArticles(0, firstAvailable - 1, context);
  if (NeoFolderInfo* info = GetFolderInfoRecord()) {
    // ExpireArticles notes only the highest header it found. If the server starts at 501 and the
    // last header removed was 480, this raises the mark from 480 to 500.
    if (firstAvailable - 1 > info->ExpiredKey()) info->NoteExpiredKey(firstAvailable - 1);
  }
  if (r) SetSummaryValid(false);
  return r;
}

void NewsGroupDB::StoreKnownArticles(const char* text) {
  auto* info = dynamic_cast<NewsFolderInfo*>(GetFolderInfoRecord());
  if (!info || !Database()) return;
  NeoMakeDatabaseCurrent(Database());
  info->SetGroupText(text ? text : "");
}

// Returns a copy that the caller must free, or null when there is no news folder record.
char* NewsGroupDB::KnownArticlesText() {
  auto* info = dynamic_cast<NewsFolderInfo*>(GetFolderInfoRecord());
  if (!info) return nullptr;
  return strdup(info->GroupText());
}
