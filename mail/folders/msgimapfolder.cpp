// IMAP folders, their server containers and discovery. A folder's path is
// that of a mailbox file that never exists: its summary lies beside it, and
// subfolders live in "NAME.sbd" as for local folders. Everything here runs
// on the main thread; the IMAP module reaches it through the mail library's
// table.
#include "mail/folders/msgimapfolder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <utility>

#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapparse.h"
#include "mail/folders/msgimaprights.h"
#include "mail/folders/msgimapurl.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/protocols/imap/imapstate.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msglines.h"
#include "mail/store/msgview.h"
#include "mail/store/xpuint32array.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturlutil.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/xp_file.h"

namespace {

// Keeps a tree of IMAP folders and their summaries in step with the server. The tree is first
// built from the summary files on disk; listings then reach MSG_ImapMailboxListed, which adds or
// updates folders, and MSG_RemoveStaleImapFolders deletes those that discovery should have
// verified and did not. For one mailbox, UpdateMailboxState compares the server's UIDs and flags
// with the summary and returns the UIDs to fetch. Their headers come through the sink into
// AddFetchedHeader, and HeaderDownloadFinished turns what the parser collected into URLs for the
// caller to run. fLastFlags, filled by UpdateMailboxState, has to stay sorted by UID for the later
// flag lookups.
constexpr const char* kPlaceholderName = "+=+=+=";

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureDir(const std::string& path) { return IsDir(path) || mkdir(path.c_str(), 0700) == 0; }

// The length test comes first, so that the pointer to the tail cannot fall before the start of a
// shorter string.
bool EndsNoCase(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

std::string InboxName() {
  const char* t = FE_MessageText(kMsgImapInboxName);
  return t && *t ? t : "Inbox";
}

// A file name for a new folder in directory that neither its mailbox path
// nor its summary takes already.
std::string UniqueFileName(const std::string& leaf, const std::string& directory) {
  std::string base;
  // Separators become '_' so that the leaf stays one path component, and a dot is replaced only in
  // first place: ".a/b" gives "_a_b", while "a.b" is kept.
  for (char c : leaf) base += (c == '/' || c == '\\' || c == ':' || (c == '.' && base.empty())) ? '_' : c;
  if (base.empty()) base = "folder";
  // The folder's name lives in its summary; the file name only has to fit.
  if (base.size() > 200) base.resize(200);
  // The mailbox path itself is normally absent, so the summary has to be tested too. A leftover
  // "NAME.sbd" also counts as taken, since a new folder of that name would otherwise inherit the
  // subfolders in it.
  auto taken = [&](const std::string& name) {
    struct stat st;
    std::string p = directory + "/" + name;
    char* summary = XP_FileTypePath(p.c_str(), XPFile_MailSummary);
    bool has = summary && stat(summary, &st) == 0;
    free(summary);
    return has || stat(p.c_str(), &st) == 0 || IsDir(p + ".sbd");
  };
  std::string name = base;
  // If "Work" is taken, "Work1" is tried next, then "Work2".
  for (int n = 1; taken(name) && n < 1000; ++n) name = base + std::to_string(n);
  return name;
}

// Adds at most one of the three bits and clears none. Flags that name no namespace leave the
// folder as it was.
void ApplyNamespaceBits(MSG_IMAPFolderInfoMail* folder, uint32_t boxFlags) {
  if (boxFlags & kImapBoxPersonal) folder->AddFlagBits(folderflag::kImapPersonal);
  else if (boxFlags & kImapBoxPublic) folder->AddFlagBits(folderflag::kImapPublic);
  else if (boxFlags & kImapBoxOtherUser) folder->AddFlagBits(folderflag::kImapOtherUser);
}

}  // namespace

// True means the entry is to be ignored. "Work.sbd" and ".Work.summary" give false, as both belong
// to a folder; a plain "Work" gives true, and so does a null name, which is read as an empty one.
bool MSG_IsNotImapFolderFile(const char* name) {
  std::string n = name ? name : "";
  if (n.size() > 4 && EndsNoCase(n, ".sbd")) return false;
  if (n.size() > 8 && n[0] == '.' && EndsNoCase(n, ".summary")) return false;
  return true;
}

// ---- the folder -------------------------------------------------------------

MSG_IMAPFolderInfoMail::MSG_IMAPFolderInfoMail(char* path, uint8_t depth, uint32_t flags, MSG_IMAPHost* host)
    : MSG_FolderInfoMail(path, depth, flags | folderflag::kMail | folderflag::kImapBox), fHost(host) {}

// fOnlineName is either a malloc'd string owned by the folder or the shared placeholder constant,
// which must not reach free().
MSG_IMAPFolderInfoMail::~MSG_IMAPFolderInfoMail() {
  if (fOnlineName != kPlaceholderName) free(fOnlineName);
}

// Gives an open summary already tied to this folder and its master, or null when there is no path
// or the open fails. The caller must call Close on what it gets, on every way out.
ImapMailDB* MSG_IMAPFolderInfoMail::OpenImapSummary(bool create) {
  ImapMailDB* db = nullptr;
  bool made = false;
  if (!Path() || ImapMailDB::OpenSummary(Path(), create, &db, fHost, &made) != 0 || !db) return nullptr;
  db->SetFolder(this);
  db->SetMaster(Master());
  return db;
}

// On success the summary is open and the caller closes it. The info record may still be null, so
// LoadCounts tests it as well as the return value.
uint32_t MSG_IMAPFolderInfoMail::OpenSummaryInfo(NeoFolderInfo** info, MailDB** summary) {
  if (!info || !summary) return MsgErrBadArgument;
  *info = nullptr;
  *summary = nullptr;
  ImapMailDB* db = OpenImapSummary(true);
  if (!db) return MsgErrFailure;
  *summary = db;
  *info = db->GetFolderInfoRecord();
  return 0;
}

// Derives a server name from the place on disk, for a folder whose summary has none. With the
// host's directory "/m/h", the path "/m/h/Work.sbd/Big%20Plans" is cut to "Work.sbd/Big%20Plans",
// becomes "Work/Big%20Plans" when ".sbd" is taken out before each slash, and ends as "Work/Big
// Plans" after decoding.
std::string MSG_IMAPFolderInfoMail::LocalNameFromPath() {
  std::string p = Path() ? Path() : "";
  std::string base = fHost && fHost->LocalPath() ? fHost->LocalPath() : "";
  if (!base.empty() && p.compare(0, base.size(), base) == 0) {
    p.erase(0, base.size());
    if (!p.empty() && p[0] == '/') p.erase(0, 1);
  }
  for (size_t at; (at = p.find(".sbd/")) != std::string::npos;) p.erase(at, 4);
  char* decoded = strdup(p.c_str());
  if (!decoded) return p;
  NET_DecodePercentInPlace(decoded);
  std::string out = decoded;
  free(decoded);
  return out;
}

// Finds the online name, the shown name, the delimiter and the counts, trying the cheapest source
// first: what is already loaded, then the cache line, then the summary. A summary that cannot be
// opened is no error to the caller: the name is derived from the path and 0 is returned.
uint32_t MSG_IMAPFolderInfoMail::LoadCounts(bool force) {
  if (fOnlineName && !force && NameLoaded()) return 0;
  // A cache line suffices only if it also supplied the online name; without that name the summary
  // must be read after all.
  if (!force && !NameLoaded() && TakeCacheLine() && fOnlineName) return 0;
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  if (OpenSummaryInfo(&info, &db) != 0 || !info) {
    if (!fOnlineName) SetOnlineName(LocalNameFromPath().c_str());
    return 0;
  }
  // The auxiliary text of the info record holds the online name. When it is empty the derived name
  // is stored there, so that the next load reads it back instead of deriving it again.
  const char* stored = info->AuxText();
  if (!stored || !*stored) {
    std::string derived = LocalNameFromPath();
    ReplaceOnlineName(strdup(derived.c_str()));
    info->SetAuxText(fOnlineName);
    info->noteChange(2);
  } else {
    ReplaceOnlineName(strdup(stored));
  }
  std::string name = fOnlineName ? fOnlineName : "";
  if (strcasecmp(name.c_str(), "INBOX") == 0) {
    ChangeFolderName(InboxName().c_str());
  } else {
    size_t slash = name.rfind('/');
    // Normally the part after the last slash is shown: "Work/Plans" appears as "Plans". A
    // namespace root keeps its full name, and so does a name ending in a slash, which would
    // otherwise be shown as an empty string.
    bool whole = fIsNamespaceRoot || slash == std::string::npos || slash + 1 == name.size();
    ChangeFolderName(whole ? name.c_str() : name.c_str() + slash + 1);
  }
  // '^' stands for a delimiter not known yet, so a stored '^' or zero must not overwrite one that
  // fDelimiter already has.
  if (info->Delimiter() && info->Delimiter() != '^') fDelimiter = static_cast<char>(info->Delimiter());
  uint32_t r = MSG_FolderInfo::LoadCounts(true);
  // The flag bits in memory are set again from the summary's own flags, which is how the namespace
  // and the no-select state outlast a restart.
  uint32_t summaryFlags = info->Flags();
  if (summaryFlags & imapsummary::kPersonal) AddFlagBits(folderflag::kImapPersonal);
  else if (summaryFlags & imapsummary::kPublic) AddFlagBits(folderflag::kImapPublic);
  else if (summaryFlags & imapsummary::kOtherUser) AddFlagBits(folderflag::kImapOtherUser);
  if (summaryFlags & imapsummary::kNoselect) AddFlagBits(folderflag::kImapNoselect);
  db->Close(true);
  return r;
}

int MSG_IMAPFolderInfoMail::RefreshCounts() {
  LoadCounts(true);
  return 1;
}

const char* MSG_IMAPFolderInfoMail::FolderName() {
  if (!fOnlineName) LoadCounts(false);
  return fName;
}

bool MSG_IMAPFolderInfoMail::IsNotAFolderFile(const char* name) { return MSG_IsNotImapFolderFile(name); }

void MSG_IMAPFolderInfoMail::RefreshSpecialFlags() {
  // Under the move-to-Trash model the "Trash" at the top of the user's own
  // namespace is the Trash ("INBOX.Trash" on a server that puts every
  // folder under INBOX).
  if (!fHost || fHost->DeleteModel() != 1 || (FlagWord() & (folderflag::kImapPublic | folderflag::kImapOtherUser)))
    return;
  if (strcasecmp(OnlineName(), "Trash") == 0 || strcasecmp(NameInNamespace().c_str(), "Trash") == 0)
    AddFlagBits(folderflag::kTrash);
}

const char* MSG_IMAPFolderInfoMail::OnlineName() {
  if (!fOnlineName) LoadCounts(false);
  // The placeholder keeps the result from being null when loading found no name, so callers can
  // compare it without a test. The pointer belongs to the folder and is invalid after the next
  // ReplaceOnlineName.
  if (!fOnlineName) fOnlineName = const_cast<char*>(kPlaceholderName);
  return fOnlineName;
}

// Takes over a malloc'd string, or null, and frees the old one first. The argument must therefore
// not be fOnlineName itself.
void MSG_IMAPFolderInfoMail::ReplaceOnlineName(char* name) {
  if (fOnlineName != kPlaceholderName) free(fOnlineName);
  fOnlineName = name;
}

// The copy is made before the old string is freed, so passing the folder's own name is allowed.
// The name goes to the summary as well, where the next start finds it; the files on disk keep
// their names.
void MSG_IMAPFolderInfoMail::SetOnlineName(const char* name) {
  ReplaceOnlineName(strdup(name ? name : ""));
  if (ImapMailDB* db = OpenImapSummary(true)) {
    if (NeoFolderInfo* info = db->GetFolderInfoRecord()) {
      info->SetAuxText(fOnlineName);
      info->noteChange(2);
    }
    db->Close(true);
  }
}

// While the delimiter is '^' the summary is asked for it. A stored zero also comes back as '^',
// but fDelimiter is then zero and the summary is not opened again. Callers that need a real
// character replace '^' themselves, mostly by '/'.
char MSG_IMAPFolderInfoMail::DelimiterChar() {
  if (fDelimiter == '^') {
    if (ImapMailDB* db = OpenImapSummary(false)) {
      if (NeoFolderInfo* info = db->GetFolderInfoRecord()) fDelimiter = static_cast<char>(info->Delimiter());
      db->Close(false);
    }
  }
  return fDelimiter ? fDelimiter : '^';
}

void MSG_IMAPFolderInfoMail::SetDelimiter(char delimiter) {
  // An unchanged delimiter costs no summary open, which matters because each listing of a known
  // folder passes through here.
  if (delimiter == fDelimiter) return;
  fDelimiter = delimiter;
  if (ImapMailDB* db = OpenImapSummary(true)) {
    NeoFolderInfo* info = db->GetFolderInfoRecord();
    if (info && info->Delimiter() != static_cast<uint8_t>(delimiter)) {
      info->SetDelimiter(static_cast<uint8_t>(delimiter));
      info->noteChange(2);
    }
    db->Close(true);
  }
}

// Searches this folder first and then its subtree, depth first, and returns the first match.
// Without inboxRule the comparison is exact, case included. Children of another FolderKind are
// passed over, since the cast is valid for kind 1 only.
MSG_IMAPFolderInfoMail* MSG_IMAPFolderInfoMail::FindByOnlineName(const char* name, bool inboxRule) {
  if (!name) return nullptr;
  std::string mine = OnlineName();
  std::string wanted = name;
  bool match = false;
  if (!inboxRule) {
    match = mine == wanted;
  } else if (mine.size() >= 5) {
    match = mine.size() == wanted.size() && strcasecmp(mine.c_str() + mine.size() - 5, "INBOX") == 0 &&
            mine.compare(0, mine.size() - 5, wanted, 0, wanted.size() - 5) == 0;
  } else {
    match = strcasecmp(mine.c_str(), wanted.c_str()) == 0;
  }
  if (match) return this;
  for (int i = 0; i < ChildCount(); ++i)
    if (ChildAt(i)->FolderKind() == 1)
      if (auto* f = static_cast<MSG_IMAPFolderInfoMail*>(ChildAt(i))->FindByOnlineName(name, inboxRule)) return f;
  return nullptr;
}

char* MSG_IMAPFolderInfoMail::SelectUrl() {
  if (!fHost) return nullptr;
  return MSG_ImapSelectUrl(fHost->HostName(), OnlineName(), DelimiterChar(), nullptr);
}

// The result is malloc'd and the caller frees it. An empty UID list gives null instead of a URL
// with an empty set, so callers can pass on whatever they collected.
char* MSG_IMAPFolderInfoMail::ServerFlagsUrl(const std::vector<uint32_t>& uids, uint16_t flags, bool add) {
  if (!fHost || uids.empty()) return nullptr;
  std::string set = UidSetString(uids);
  return add ? MSG_ImapAddFlagsUrl(fHost->HostName(), OnlineName(), DelimiterChar(), set.c_str(), flags, true)
             : MSG_ImapSubtractFlagsUrl(fHost->HostName(), OnlineName(), DelimiterChar(), set.c_str(), flags, true);
}

char* MSG_IMAPFolderInfoMail::DeleteMessagesUrl(const std::vector<uint32_t>& uids) {
  if (!fHost || uids.empty()) return nullptr;
  return MSG_ImapDeleteMessagesUrl(fHost->HostName(), OnlineName(), DelimiterChar(), UidSetString(uids).c_str(), true);
}

char* MSG_IMAPFolderInfoMail::MessageFetchUrl(uint32_t uid) {
  if (!fHost) return nullptr;
  return MSG_ImapFetchUrl(fHost->HostName(), OnlineName(), DelimiterChar(), std::to_string(uid).c_str(), true);
}

// --- copies out of an IMAP folder ------------------------------------------------------

int MSG_IMAPFolderInfoMail::CopyBegin(CopyState* s) {
  constexpr int kCopyFailed = -448;
  int r = CheckCopyDestination(s->destination);
  if (r) return r;
  // FolderKind 1 is an IMAP folder and 0 a local mail folder. At most one of d and local is set,
  // and the rest of the method chooses by which one it is.
  auto* d = s->destination->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(s->destination) : nullptr;
  MSG_FolderInfoMail* local = s->destination->FolderKind() == 0 ? s->destination->AsMailFolder() : nullptr;
  if (!fHost || NET_WorkingOffline()) return kCopyFailed;
  // Between folders of one server the server copies. Into a local folder
  // the server's move would delete the sources whether or not the local
  // writes succeed: a move there is a copy, and the sources are deleted
  // by a later command once every message is in the local file.
  if (!(d && d->Host() == fHost) && !local) return kCopyFailed;
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < s->keys.Count(); ++i) keys.push_back(s->keys.Item(i));
  if (keys.empty()) return -1;
  // The message ids are collected before the URL is run, because a move takes the sources out of
  // this folder's summary.
  s->messageIds.clear();
  for (uint32_t key : keys) s->messageIds.push_back(MessageIdOfKey(key));
  char* url = d ? MSG_ImapOnlineCopyUrl(fHost->HostName(), OnlineName(), DelimiterChar(), UidSetString(keys).c_str(),
                                        d->OnlineName(), d->DelimiterChar(), true, s->isMove)
                : MSG_ImapOnlineToOfflineCopyUrl(fHost->HostName(), OnlineName(), DelimiterChar(),
                                                 UidSetString(keys).c_str(), "OFFLINEFOLDER", true, false);
  if (!url) return -207;
  s->imapUrl = url;
  free(url);
  // CopyBegin only prepares the URL and the state. Nothing is copied until the caller loads
  // imapUrl and reports the outcome in copyResult, which CopyStep then reads.
  s->copyResult = 0;
  s->finished = false;
  return 0;
}

// Called repeatedly while the copy runs: 0 means not finished yet, 101 means done, and the
// failures handled here have codes of their own. The mapping goes by copyResult, where 0 is still
// running, 1 is copied and 3 is copied with the sources deleted.
int MSG_IMAPFolderInfoMail::CopyStep(CopyState* s) {
  MSG_FolderInfo* d = s->destination;
  if (!d) return kMsgErrMailFile;
  // HoldsCopyLock is asked first because every step comes through here; the lock is acquired just
  // when this folder does not hold it yet.
  if (!d->HoldsCopyLock(this) && d->AcquireCopyLock(this) != 0) return kMsgErrFolderInUse;
  switch (s->copyResult) {
    case 0: return 0;
    case 1:
      if (s->isMove && d->FolderKind() != 0) return 0;  // the sources are deleted next
      if (d->FolderKind() == 0) {
        // Every message must have reached the local folder.
        if (s->newKeys.Count() != s->keys.Count()) return -448;
        MailDB::StampSummaryValid(d->AsMailFolder()->Path(), 0, 0);
        d->RecountAndAnnounce();
      }
      s->finished = true;
      UpdatePendingAfterCopy(d, s->keys, true, true);
      return 101;
    case 3: {
      s->finished = true;
      UpdatePendingAfterCopy(d, s->keys, true, true);
      // Comes after UpdatePendingAfterCopy, which is given the same source keys, because
      // SourcesDeleted may remove those rows from the summary.
      SourcesDeleted(s->keys);
      return 101;
    }
    case 4: return -449;
    default: return -448;
  }
}

// Brings the local summary in line with a deletion the server has carried out; it sends nothing
// itself. Under delete model 0 the rows stay and are marked as deleted, under the other models
// they are removed. The recount follows even when the summary could not be opened.
void MSG_IMAPFolderInfoMail::SourcesDeleted(const XPUint32Array& keys) {
  if (ImapMailDB* db = OpenImapSummary(false)) {
    if (fHost && fHost->DeleteModel() == 0) {
      for (uint32_t i = 0; i < keys.Count(); ++i) db->MarkImapDeleted(keys.Item(i), true, nullptr);
    } else {
      db->DeleteMessages(keys, nullptr);
    }
    db->Commit(false);
    db->Close(true);
  }
  RecountAndAnnounce();
}

// Passes a downloaded message to a local folder together with the read state from this folder's
// summary. A message the summary does not know counts as unread. The result is the new key, or a
// negative error.
int64_t MSG_IMAPFolderInfoMail::AppendDownloadedMessage(MSG_FolderInfoMail* destination, uint32_t uid,
                                                        const std::string& text) {
  if (!destination) return kMsgErrMailFile;
  bool read = false;
  if (ImapMailDB* db = OpenImapSummary(false)) {
    if (MailMessageHdr* h = db->GetMailHdrForKey(uid)) {
      read = (h->FlagBits() & msgflag::kRead) != 0;
      h->release();
    }
    db->Close(false);
  }
  return destination->AppendFetchedMessage(text, read);
}

// Appends one message to a local mailbox file and enters it in the summary, returning its key or a
// negative error. The text is first built whole in memory, then written, then parsed from that
// same buffer, so the summary describes exactly the bytes in the file.
int64_t MSG_FolderInfoMail::AppendFetchedMessage(const std::string& text, bool read) {
  std::string out = "From - ";
  time_t now = time(nullptr);
  char when[64];
  struct tm parts;
  strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", localtime_r(&now, &parts));
  out += when;
  out += "\n";
  char status[40];
  // A read message gets the value 0001 and an unread one 0000.
  snprintf(status, sizeof status, "X-Vellumo-Status: %04x\n", read ? 0x1u : 0u);
  out += status;
  bool headers = true;
  // Goes line by line, so that CRLF endings become LF and a last line without an ending gets one.
  // The first empty line ends the headers; from there on a line that looks like a status header is
  // ordinary text.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) headers = false;
    // The line above replaces the server's; the body is kept whole.
    if (headers && line.rfind("X-Vellumo-Status", 0) == 0) continue;
    // In a mailbox file "From " at the start of a line opens the next message, so such a line is
    // written as ">From " and cannot split this one in two.
    if (line.rfind("From ", 0) == 0) out += '>';
    out += line;
    out += '\n';
  }
  out += '\n';
  const char* path = Path();
  // The summary is opened while it still matches the file, then both grow.
  MailDB* summary = nullptr;
  const MsgError opened = MailDB::OpenSummary(path, true, &summary, false);
  // A summary made just now is as good as one that was there, so MsgErrSummaryCreated counts as
  // success here.
  if ((opened != 0 && opened != MsgErrSummaryCreated) || !summary) return kMsgErrMailFile;
  struct stat st;
  const uint32_t start = stat(path, &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
  // A file that does not end its last line gets a newline first, and parsing starts behind it:
  // with 500 bytes and no final newline, the newline lies at offset 500 and the message starts at
  // 501. start stays 500, so a rollback removes the newline too.
  const uint32_t cut = MSG_FolderEndsLine(path) ? 0 : 1;
  FILE* file = XP_FileOpenByType(path, XPFile_MailFolder, "ab");
  const bool written = file && (!cut || fputc('\n', file) != EOF) &&
                       fwrite(out.data(), 1, out.size(), file) == out.size() && !ferror(file);
  // The close is tested before written, so that an open file is closed even after a short write. A
  // failing close counts as a failed write, since buffered data may get lost there, and the file
  // is cut back to its old length.
  if (!file || XP_FileCloseSync(file) != 0 || !written) {
    XP_FileTruncateByType(path, XPFile_MailFolder, start);
    summary->Close(false);
    return kMsgErrMailFile;
  }
  // The parser does not hand out the key it assigned, so the keys are listed before and after, and
  // the first one that was not there before is the new message.
  XPUint32Array before;
  summary->ListAllKeys(&before);
  ParseMailboxState parse(path);
  parse.SetSummary(summary);
  parse.BeginParsing(start + cut);
  parse.ParseBlock(out.data(), static_cast<int32_t>(out.size()));
  parse.DoneParsing();
  XPUint32Array after;
  summary->ListAllKeys(&after);
  int64_t key = kMsgErrMailFile;
  for (uint32_t i = 0; i < after.Count() && key < 0; ++i) {
    bool known = false;
    for (uint32_t j = 0; j < before.Count() && !known; ++j) known = before.Item(j) == after.Item(i);
    if (!known) key = after.Item(i);
  }
  // An unread message arrives as new mail in its folder.
  if (key >= 0 && !read)
    if (MailMessageHdr* h = summary->GetMailHdrForKey(static_cast<MessageKey>(key))) {
      h->OrFlags(msgflag::kNew);
      summary->AddToNewSet(static_cast<MessageKey>(key));
      h->release();
    }
  summary->Close(true);
  // Without a new key the message did not get into the summary, so its bytes are taken out of the
  // file again.
  if (key < 0) XP_FileTruncateByType(path, XPFile_MailFolder, start);
  return key;
}

// Takes a copy, because it has to sort. Runs of consecutive UIDs are folded into ranges: {7, 3, 4,
// 5} gives "3:5,7". An empty list gives an empty string.
std::string MSG_IMAPFolderInfoMail::UidSetString(std::vector<uint32_t> keys) {
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j + 1 < keys.size() && keys[j + 1] == keys[j] + 1) ++j;
    out += std::to_string(keys[i]);
    if (j > i) out += ":" + std::to_string(keys[j]);
    out += ',';
    i = j + 1;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The reverse of UidSetString: "3:5,7" gives 3, 4, 5, 7. An empty result can mean an empty text or
// a set refused for exceeding limit, and the caller cannot tell which.
std::vector<uint32_t> MSG_IMAPFolderInfoMail::ParseUidSet(const char* text, uint32_t limit) {
  std::vector<uint32_t> out;
  const char* p = text ? text : "";
  uint64_t previous = 0;
  bool range = false;
  while (*p) {
    if (*p < '0' || *p > '9') {
      range = *p == ':';
      ++p;
      continue;
    }
    uint64_t n = 0;
    while (*p >= '0' && *p <= '9') n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(*p++ - '0'), 0xffffffffu);
    if (range) {
      // A range wider than what the folder can hold is refused, never
      // expanded: a reversed one adds nothing.
      if (n > previous && n - previous > limit) return {};
      // The start of the range was already added as a single number, so the loop begins one behind
      // it: for "3:5" it adds 4 and 5. The counter has 64 bits, because a 32-bit one would wrap at
      // 0xffffffff and never pass n.
      for (uint64_t k = previous + 1; k <= n; ++k) out.push_back(static_cast<uint32_t>(k));
    } else {
      out.push_back(static_cast<uint32_t>(n));
    }
    // Tested after each number as well, so that many small ranges cannot add up to more than limit
    // either.
    if (out.size() > limit) return {};
    range = false;
    previous = n;
  }
  return out;
}

// Walks two lists in step, so both must be in ascending UID order. With existing {3, 5, 9} and a
// server that lists 3, 9 and 12, where 9 is flagged deleted, model 1 gives {5, 9}: 5 is no longer
// listed and 9 is deleted. The other models give {5}.
std::vector<uint32_t> MSG_IMAPFolderInfoMail::KeysToDelete(const std::vector<uint32_t>& existing,
                                                           const std::vector<ImapUidFlags>& server,
                                                           int32_t deleteModel) {
  std::vector<uint32_t> out;
  size_t at = 0;
  for (uint32_t key : existing) {
    while (at < server.size() && server[at].uid < key) ++at;
    bool negative = static_cast<int32_t>(key) < 0;
    // Keys with the top bit set are left alone whether the server lists them or not, except for
    // the two highest values, which go through the normal test.
    if (negative && key != 0xffffffffu && key != 0xfffffffeu) continue;
    bool gone = at >= server.size() || server[at].uid != key || ((server[at].flags & kImapDeleted) && deleteModel == 1);
    if (gone) out.push_back(key);
    if (at < server.size() && server[at].uid == key) ++at;
  }
  return out;
}

// Also needs both lists ascending. With existing {3} and a server listing 3, 9 and a deleted 12,
// the result is {9, 12} under model 0 and {9} otherwise. The test differs from the one in
// KeysToDelete: under a model other than 0 and 1, a deleted message already held stays, but a new
// one is not fetched.
std::vector<uint32_t> MSG_IMAPFolderInfoMail::KeysToFetch(const std::vector<uint32_t>& existing,
                                                          const std::vector<ImapUidFlags>& server,
                                                          int32_t deleteModel) {
  std::vector<uint32_t> out;
  size_t at = 0;
  for (const ImapUidFlags& s : server) {
    while (at < existing.size() && existing[at] < s.uid) ++at;
    if (at < existing.size() && existing[at] == s.uid) continue;
    if ((s.flags & kImapDeleted) && deleteModel != 0) continue;
    out.push_back(s.uid);
  }
  return out;
}

// The server's state wins for read, replied, marked and deleted. UIDs without a summary row are
// skipped, and a mark is written just where it differs, so an unchanged mailbox causes no writes
// and returns false.
bool MSG_IMAPFolderInfoMail::ReconcileFlags(ImapMailDB* summary, const std::vector<ImapUidFlags>& server) {
  bool changed = false;
  for (const ImapUidFlags& s : server) {
    MailMessageHdr* h = summary->GetMailHdrForKey(s.uid);
    if (!h) continue;
    uint32_t flags = h->FlagBits();
    h->release();
    const bool differs[] = {((s.flags & kImapSeen) != 0) != ((flags & msgflag::kRead) != 0),
                            ((s.flags & kImapAnswered) != 0) != ((flags & msgflag::kReplied) != 0),
                            ((s.flags & kImapFlagged) != 0) != ((flags & msgflag::kMarked) != 0),
                            ((s.flags & kImapDeleted) != 0) != ((flags & msgflag::kImapDeleted) != 0)};
    if (differs[0]) summary->MarkRead(s.uid, (s.flags & kImapSeen) != 0, nullptr);
    if (differs[1]) summary->MarkReplied(s.uid, (s.flags & kImapAnswered) != 0, nullptr);
    if (differs[2]) summary->MarkMarked(s.uid, (s.flags & kImapFlagged) != 0, nullptr);
    if (differs[3]) summary->MarkImapDeleted(s.uid, (s.flags & kImapDeleted) != 0, nullptr);
    changed = changed || differs[0] || differs[1] || differs[2] || differs[3];
  }
  return changed;
}

// Runs once the server has listed a mailbox. It removes the rows that are gone, aligns the flags
// of the others and returns the UIDs whose headers are still needed. The result is also empty for
// a null spec or a summary that can be neither opened nor made again.
std::vector<uint32_t> MSG_IMAPFolderInfoMail::UpdateMailboxState(const ImapMailboxSpec* spec) {
  std::vector<uint32_t> toFetch;
  if (!spec) return toFetch;
  fLastFlags.clear();
  for (int32_t i = 0; i < IMAP_FlagStateCount(spec->flagState); ++i)
    fLastFlags.push_back({IMAP_UidAt(i, spec->flagState), IMAP_FlagsAt(i, spec->flagState)});
  fLastKeepsMdnSent = IMAP_SupportsUserFlag(spec->flagState, kImapSupportsMdnSent | kImapSupportsAnyKeyword);
  // KeysToDelete and KeysToFetch walk this list in order, and ApplyLastServerFlags and
  // TakeServerFlags search it by bisection, so an unsorted list would make them miss messages.
  std::sort(fLastFlags.begin(), fLastFlags.end(), [](auto& a, auto& b) { return a.uid < b.uid; });
  ImapMailDB* db = OpenImapSummary(true);
  if (!db) {
    // A summary that cannot be opened is made again from the server.
    char* summary = Path() ? XP_FileTypePath(Path(), XPFile_MailSummary) : nullptr;
    bool removed = summary && unlink(summary) == 0;
    free(summary);
    if (!removed || !(db = OpenImapSummary(true))) return toFetch;
  }
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  const int32_t model = fHost ? fHost->DeleteModel() : 0;
  XPUint32Array all;
  db->ListAllKeys(&all);
  std::vector<uint32_t> existing;
  for (uint32_t i = 0; i < all.Count(); ++i) existing.push_back(all.Item(i));
  XPUint32Array deleting;
  // Messages with a deletion in progress may be missing from the normal key list. Counted as
  // existing, they are not fetched anew while the server still lists them. A key can then occur
  // twice, hence the sort and the unique step.
  if (db->ListDeletingOpKeys(&deleting) > 0)
    for (uint32_t i = 0; i < deleting.Count(); ++i) existing.push_back(deleting.Item(i));
  std::sort(existing.begin(), existing.end());
  existing.erase(std::unique(existing.begin(), existing.end()), existing.end());

  std::vector<uint32_t> toDelete;
  if (info && info->UidValidity() != spec->uidValidity && !existing.empty()) {
    // Another mailbox under the same name: nothing of the old one holds.
    toDelete = existing;
    // With a changed UID validity the old numbers may now mean other messages. Clearing existing
    // makes each UID look new in the fetch step below, even one equal to an old key.
    existing.clear();
  } else if (!spec->flagState || fLastFlags.empty()) {
    toDelete = existing;
  } else {
    toDelete = KeysToDelete(existing, fLastFlags, model);
  }
  // Stored only after the comparison above; the other way round, the change would never be seen.
  if (info && info->UidValidity() != spec->uidValidity) {
    info->SetUidValidity(spec->uidValidity);
    info->noteChange(2);
  }
  // A summary shown on demand fetches headers only for the rows asked for;
  // its views get a row for every message the server holds.
  const bool onDemand = info && info->ViewType() == 7;
  if (spec->flagState && !(spec->boxFlags & 0x20) && !onDemand) {
    std::vector<uint32_t> kept;
    // set_difference needs both inputs sorted: existing was sorted above, and toDelete keeps its
    // order. A row removed under model 1 for its deleted flag is missing from kept, but
    // KeysToFetch skips deleted messages under that model, so it is not fetched straight back.
    std::set_difference(existing.begin(), existing.end(), toDelete.begin(), toDelete.end(), std::back_inserter(kept));
    toFetch = KeysToFetch(kept, fLastFlags, model);
  }
  if (onDemand) CachelessView::NoteServerCount(db, static_cast<int32_t>(spec->messageCount));
  if (!toDelete.empty()) {
    XPUint32Array keys;
    for (uint32_t k : toDelete) keys.Append(k);
    db->DeleteMessages(keys, nullptr);
  }
  // Follows the deletion, so that no marks are written on rows that are about to go.
  ReconcileFlags(db, fLastFlags);
  db->Close(true);
  RecountAndAnnounce();
  if ((FlagWord() & folderflag::kInbox) && fHost && fHost->CleanupInboxOnExit()) fRequiresCleanup = true;
  return toFetch;
}

// Also sets fRequiresCleanup, and nothing here resets it. For the Trash the total must exceed the
// threshold: with a threshold of 20, a total of 18 and 3 pending make 21 and ask for cleanup,
// while 2 pending would not.
bool MSG_IMAPFolderInfoMail::NeedsCompaction() {
  if ((FlagWord() & folderflag::kTrash) && fHost && fHost->EmptyTrashOnExit() &&
      fHost->EmptyTrashThreshold() < SumTotal(false) + PendingTotal())
    fRequiresCleanup = true;
  return fRequiresCleanup;
}

void MSG_IMAPFolderInfoMail::ApplyLastServerFlags(MailMessageHdr* record) {
  const uint32_t uid = record->Key();
  // Flags come from the server's listing, not from status headers.
  uint32_t flags = record->FlagBits() & ~(msgflag::kRead | msgflag::kReplied | msgflag::kMarked);
  auto it = std::lower_bound(fLastFlags.begin(), fLastFlags.end(), uid,
                             [](const ImapUidFlags& f, uint32_t u) { return f.uid < u; });
  const bool known = it != fLastFlags.end() && it->uid == uid;
  // A UID absent from the last listing counts as having no server flags, so the message becomes
  // unread, unanswered and unmarked; its receipt request is left as it is.
  uint16_t server = known ? it->flags : 0;
  if (server & kImapSeen) flags |= msgflag::kRead;
  if (server & kImapAnswered) flags |= msgflag::kReplied;
  if (server & kImapFlagged) flags |= msgflag::kMarked;
  if (server & kImapDeleted) flags |= msgflag::kImapDeleted;
  if (server & kImapForwarded) flags |= msgflag::kForwarded;
  // A receipt asked for is answered once: the server's $MDNSent says so, and
  // without it only a message new to this connection may still ask.
  if (known && (fLastKeepsMdnSent ? (server & kImapMdnSent) != 0 : !(server & kImapRecent)))
    flags &= ~msgflag::kReceiptWanted;
  if (known && fLastKeepsMdnSent && (server & kImapMdnSent)) flags |= msgflag::kReceiptSent;
  // OrFlags alone could not remove a bit. Emptying the word first makes the record end up with
  // exactly the flags worked out above.
  record->AndFlags(0);
  record->OrFlags(flags);
}

// Later headers are counted toward the next fill in the list, because AddFetchedHeader works with
// the front entry. An unknown view changes nothing.
void MSG_IMAPFolderInfoMail::EndCachelessFill(CachelessView* view) {
  for (auto it = fFills.begin(); it != fFills.end(); ++it)
    if (it->view == view) {
      fFills.erase(it);
      return;
    }
}

// Enters one downloaded header in the summary, or just places the known one if the UID is already
// there. Returns 0 in both cases and -1 on failure. Headers must arrive in the order of the rows
// they were asked for, since a cacheless view gets them by position.
int MSG_IMAPFolderInfoMail::AddFetchedHeader(uint32_t uid, uint32_t size, const std::string& headerText) {
  ImapMailDB* db = OpenImapSummary(true);
  if (!db) return -1;
  // Filling a cacheless view, every header answered is the next message.
  CachelessView* view = nullptr;
  int32_t position = 0;
  if (!fFills.empty()) {
    view = fFills.front().view;
    // The position advances before the check for a known UID, so a header that is already held
    // still uses up its row and the following ones stay aligned.
    position = fFills.front().next++;
  }
  if (db->ContainsKey(uid)) {
    if (CachelessView::IsOpen(view))
      if (NeoMessageHdr* known = db->HeaderForKey(uid)) {
        // Fill positions count from 1 and rows from 0, so position 1 goes to row 0.
        view->SetHdrAt(known, position - 1);
        known->release();
      }
    db->Close(false);
    return 0;
  }
  // One parser serves all headers of a download, because it gathers the keys that
  // HeaderDownloadFinished asks for at the end. What concerns a single message is set again below
  // on each call.
  if (!fImapLink) fImapLink = std::make_unique<ParseIMAPMailboxState>(this);
  ParseIMAPMailboxState& parser = *fImapLink;
  parser.SetReceiptPane(fReceiptPane);
  parser.SetSummary(db);
  parser.Message().AttachSummary(db);
  parser.Message().ResetAt(0);
  parser.SetNextKey(uid);
  parser.SetNextSize(size);
  parser.SetNextViewPosition(position, view);
  time_t now = time(nullptr);
  char envelope[64];
  strftime(envelope, sizeof envelope, "From - %a %b %e %H:%M:%S %Y\n", gmtime(&now));
  parser.Message().Clear();
  // The server sends bare headers, while this parser reads mailbox files, so a separator line is
  // made up to open the message.
  parser.Message().StartNewEnvelope(envelope, static_cast<int32_t>(strlen(envelope)));
  size_t at = 0;
  std::string text = headerText;
  // An empty line has to end the headers or the parser would wait for more. "Subject: a" gets two
  // newlines, "Subject: a" with its newline gets one, and text that already contains an empty line
  // is left alone.
  if (text.find("\n\n") == std::string::npos) text += text.empty() || text.back() == '\n' ? "\n" : "\n\n";
  int rv = 0;
  while (at < text.size() && rv >= 0) {
    size_t end = text.find('\n', at);
    size_t n = (end == std::string::npos ? text.size() : end + 1) - at;
    rv = parser.Message().ParseFolderLine(text.data() + at, static_cast<int32_t>(n));
    at += n;
  }
  // A message is finished only if no line failed and a record exists. Otherwise a half-built
  // record is taken back from the parser and released, as nobody else would do it.
  const bool made = rv >= 0 && parser.Message().Record() != nullptr;
  if (made) parser.FinishMessage();
  else if (MailMessageHdr* r = parser.Message().TakeRecord()) r->release();
  // The parser outlives this call but the summary is closed below, so both references to it are
  // removed first.
  parser.SetSummary(nullptr);
  parser.Message().AttachSummary(nullptr);
  db->Close(true);
  return made ? 0 : -1;
}

// Ends a header download. The returned URLs are not run here: first come the flag changes for
// messages the parser marked seen or deleted, then one copy per IMAP folder that filters chose as
// a target. Messages bound for local folders go out through localMoves.
std::vector<std::string> MSG_IMAPFolderInfoMail::HeaderDownloadFinished(
    std::vector<std::pair<MSG_FolderInfoMail*, std::vector<uint32_t>>>* localMoves) {
  std::vector<std::string> urls;
  // Moving the parser out makes the next download start with a new one, so its keys cannot be
  // reported twice. This one is destroyed on return.
  std::unique_ptr<ParseIMAPMailboxState> parser = std::move(fImapLink);
  // Copies the malloc'd URL into the list and frees it. Null, the answer for an empty UID list, is
  // skipped.
  auto take = [&urls](char* url) {
    if (url) urls.emplace_back(url);
    free(url);
  };
  if (parser && fHost) {
    take(ServerFlagsUrl(parser->SeenKeys(), kImapSeen, true));
    take(ServerFlagsUrl(parser->DeletedKeys(), kImapSeen | kImapDeleted, true));
  }
  if (parser)
    for (MSG_FolderInfoMail* local : parser->LocalTargets()) {
      std::vector<uint32_t> keys = local->TakeFilterMovedKeys();
      if (localMoves && !keys.empty()) localMoves->emplace_back(local, std::move(keys));
    }
  // Filter moves come out of the host's Inbox only.
  if (!fHost || !(FlagWord() & folderflag::kInbox) || !fHost->RootFolder()) return urls;
  MSG_FolderWalker walker(fHost->RootFolder());
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) {
    if (f->FolderKind() != 1 || f == this) continue;
    auto* target = static_cast<MSG_IMAPFolderInfoMail*>(f);
    std::vector<uint32_t> keys = target->TakeFilterMovedKeys();
    if (keys.empty()) continue;
    take(MSG_ImapOnlineCopyUrl(fHost->HostName(), OnlineName(), DelimiterChar(), UidSetString(keys).c_str(),
                               target->OnlineName(), target->DelimiterChar(), true, true));
  }
  return urls;
}

void MSG_IMAPFolderInfoMail::UpdateStatusCounts(uint32_t messages, uint32_t unseen) {
  ImapMailDB* db = OpenImapSummary(true);
  if (!db) return;
  if (NeoFolderInfo* info = db->GetFolderInfoRecord()) {
    // Sets the pending number so that stored and pending counts together equal the server's. With
    // 12 on the server, 9 stored and 1 already pending, 12 - 9 - 1 = 2 is added, which makes 3
    // pending. The result is negative when the server holds fewer messages than the summary.
    info->AddPendingTotal(static_cast<int32_t>(messages) - info->MessageCount() - info->PendingTotal());
    info->AddPendingUnread(static_cast<int32_t>(unseen) - info->UnreadCount() - info->PendingUnread());
    info->noteChange(2);
  }
  db->Close(true);
  RecountAndAnnounce();
}

// Handles a flag change for a single message. The kept listing is updated too, so that a header
// parsed later does not get the old flags from ApplyLastServerFlags; a UID not in the listing is
// not added to it.
void MSG_IMAPFolderInfoMail::TakeServerFlags(uint32_t uid, uint16_t flags) {
  auto it = std::lower_bound(fLastFlags.begin(), fLastFlags.end(), uid,
                             [](const ImapUidFlags& f, uint32_t u) { return f.uid < u; });
  if (it != fLastFlags.end() && it->uid == uid) it->flags = flags;
  ImapMailDB* db = OpenImapSummary(false);
  if (!db) return;
  bool changed = ReconcileFlags(db, {{uid, flags}});
  db->Close(true);
  // The marks came with no pane as their instigator, so no pane's listener
  // passes them on: the folder's line and banner learn of them here.
  if (changed) RecountAndAnnounce();
}

// ---- rights and namespaces ------------------------------------------------

ImapFolderRights* MSG_IMAPFolderInfoMail::Rights() {
  if (!fRights) fRights = std::make_unique<ImapFolderRights>(this);
  return fRights.get();
}

// Rights are asked for just while they are stale, and not for namespace roots or folders that
// cannot be selected. SetRightsForUser and ResetRights both end the stale state.
bool MSG_IMAPFolderInfoMail::ShouldFetchACL() { return fAclStale && !fIsNamespaceRoot && !IsNoselect(); }

void MSG_IMAPFolderInfoMail::SetRightsForUser(const char* user, const char* rights) {
  fAclStale = false;
  Rights()->SetRights(user, rights);
}

// Replaces the whole object, so a pointer obtained from Rights() before this call must not be used
// after it.
void MSG_IMAPFolderInfoMail::ResetRights() {
  fAclStale = false;
  fRights = std::make_unique<ImapFolderRights>(this);
}

// Changes the bit in memory and the one in the summary together, so that the shared state survives
// a restart.
void MSG_IMAPFolderInfoMail::RefreshSharedFlag() {
  uint32_t summary = SummaryFolderFlags() & ~0x80000000u;
  if (Rights()->IsShared()) {
    AddFlagBits(folderflag::kImapShared);
    SetSummaryFolderFlags(summary | imapsummary::kShared);
  } else {
    ClearFlagBits(folderflag::kImapShared);
    SetSummaryFolderFlags(summary & ~imapsummary::kShared);
  }
  RecountAndAnnounce();
}

// Online names are kept with '/', but namespace prefixes use the server's delimiter. With '.' as
// delimiter "INBOX/Work" becomes "INBOX.Work", and the prefix "INBOX." gives a prefixLength of 6.
// A length of -1 means that no namespace was found.
std::string MSG_IMAPFolderInfoMail::ServerForm(int32_t* prefixLength) {
  char delimiter = DelimiterChar();
  if (delimiter == '^' || delimiter == 0) delimiter = '/';
  std::string server = OnlineName();
  for (char& c : server)
    if (c == '/') c = delimiter;
  ImapNamespaceEntry* ns = fHost ? IMAP_FindNamespaceForMailbox(fHost->HostName(), server.c_str(), delimiter) : nullptr;
  *prefixLength = ns && ns->Prefix() ? static_cast<int32_t>(strlen(ns->Prefix())) : -1;
  // The name "INBOX" can belong to the prefix "INBOX.", which is longer. Limiting 6 to 5 keeps the
  // callers' substr from throwing for a start beyond the end.
  if (*prefixLength > static_cast<int32_t>(server.size())) *prefixLength = static_cast<int32_t>(server.size());
  return server;
}

void MSG_IMAPFolderInfoMail::RecomputeNamespace() {
  int32_t prefix = 0;
  const std::string server = ServerForm(&prefix);
  char delimiter = DelimiterChar();
  if (delimiter == '^' || delimiter == 0) delimiter = '/';
  ImapNamespaceEntry* ns = fHost ? IMAP_FindNamespaceForMailbox(fHost->HostName(), server.c_str(), delimiter) : nullptr;
  bool root = false;
  if (ns && ns->Prefix()) {
    const std::string p = ns->Prefix();
    // The root may be named with or without its final delimiter: for the prefix "Public." both
    // "Public." and "Public" match.
    root = server == p || (!p.empty() && p.back() == ns->Delimiter() && server == p.substr(0, p.size() - 1));
  }
  fIsNamespaceRoot = root;
  // The cached owner was cut out using the old prefix, so OwnerUserName must work it out again.
  fOwnerName.clear();
  for (int i = 0; i < ChildCount(); ++i)
    if (ChildAt(i)->FolderKind() == 1) static_cast<MSG_IMAPFolderInfoMail*>(ChildAt(i))->RecomputeNamespace();
}

// If no namespace matches the name, the host's default one for the folder's kind is used. A
// namespace without a delimiter changes nothing.
void MSG_IMAPFolderInfoMail::AdoptNamespaceDelimiter() {
  if (!fHost) return;
  ImapNamespaceEntry* ns = IMAP_FindNamespaceForMailbox(fHost->HostName(), OnlineName(), '/');
  if (!ns) {
    const uint32_t flags = FlagWord();
    const int32_t kind = (flags & folderflag::kImapOtherUser) ? 1 : (flags & folderflag::kImapPublic) ? 2 : 0;
    ns = IMAP_HostInfoDefaultNamespace(fHost->HostName(), kind);
  }
  if (ns && ns->Delimiter()) SetDelimiter(ns->Delimiter());
}

void MSG_IMAPFolderInfoContainer::RefreshFolderNamespaces() {
  for (int i = 0; i < ChildCount(); ++i)
    if (ChildAt(i)->FolderKind() == 1) static_cast<MSG_IMAPFolderInfoMail*>(ChildAt(i))->RecomputeNamespace();
}

// The owner is the first level after the namespace prefix: "user.u1.Sent" with the prefix "user."
// gives "u1". Without a further delimiter the rest of the name is taken. Public folders have no
// owner, and the user's own folders answer with the host's user name.
std::string MSG_IMAPFolderInfoMail::OwnerUserName() {
  uint32_t flags = FlagWord();
  if (flags & folderflag::kImapOtherUser) {
    if (fOwnerName.empty()) {
      int32_t prefix = 0;
      std::string server = ServerForm(&prefix);
      char delimiter = DelimiterChar() == '^' ? '/' : DelimiterChar();
      if (prefix >= 0) fOwnerName = server.substr(static_cast<size_t>(prefix), server.find(delimiter, prefix) - prefix);
    }
    return fOwnerName;
  }
  if (flags & folderflag::kImapPublic) return "";
  return fHost && fHost->UserName() ? fHost->UserName() : "";
}

// Gives the name as its owner sees it, with '/' between levels: "INBOX.Trash" under the prefix
// "INBOX." gives "Trash". For another user's folder the owner's level is skipped too, so
// "user.u1.Sent" starts at 5 + 2 + 1 = 8 and gives "Sent", while "user.u1" itself gives an empty
// string.
std::string MSG_IMAPFolderInfoMail::NameInNamespace() {
  std::string online = OnlineName();
  uint32_t flags = FlagWord();
  if (flags & folderflag::kImapPublic) return online;
  int32_t prefix = 0;
  std::string server = ServerForm(&prefix);
  char delimiter = DelimiterChar() == '^' ? '/' : DelimiterChar();
  std::string rest;
  if (flags & folderflag::kImapOtherUser) {
    std::string owner = OwnerUserName();
    size_t at = static_cast<size_t>(std::max(prefix, 0)) + owner.size() + 1;
    rest = at <= server.size() ? server.substr(at) : "";
  } else {
    // Returned before the prefix is cut off, because under the prefix "INBOX." nothing would be
    // left of it.
    if (strcasecmp(online.c_str(), "INBOX") == 0) return online;
    rest = prefix >= 0 ? server.substr(static_cast<size_t>(prefix)) : server;
  }
  for (char& c : rest)
    if (c == delimiter) c = '/';
  return rest;
}

bool MSG_IMAPFolderInfoMail::MayReadMessages() { return !IsNoselect() && Rights()->MayOwn('r'); }

// Creating a subfolder takes more than the right to do so: the folder must not be marked as unable
// to hold any, and a '|' delimiter rules it out as well.
bool MSG_IMAPFolderInfoMail::MayCreateSubfolder() {
  if ((SummaryFolderFlags() & imapsummary::kNoinferiors) || DelimiterChar() == '|') return false;
  return Rights()->MayOwn('c');
}

bool MSG_IMAPFolderInfoMail::MayInsertMessages() { return !IsNoselect() && Rights()->MayOwn('i'); }

// On top of the general rules this needs a connection, since the change has to be made on the
// server; MayRename does the same.
bool MSG_IMAPFolderInfoMail::MayDelete() { return MSG_FolderInfoMail::MayDelete() && !NET_WorkingOffline(); }

bool MSG_IMAPFolderInfoMail::MayRename() { return MSG_FolderInfoMail::MayRename() && !NET_WorkingOffline(); }

bool MSG_IMAPFolderInfoMail::MayDeleteMessages() { return Rights()->MayOwn('d'); }

std::string MSG_IMAPFolderInfoMail::RightsText() { return Rights()->RightsText(); }

std::string MSG_IMAPFolderInfoMail::FolderTypeName() {
  uint32_t flags = FlagWord();
  if (flags & folderflag::kImapPublic) return FE_MessageText(kMsgPublicFolderType);
  if (flags & folderflag::kImapOtherUser) return FE_MessageText(kMsgOtherUsersFolderType);
  return FE_MessageText(Rights()->IsShared() ? 15428 : 15427);
}

std::string MSG_IMAPFolderInfoMail::FolderTypeDescription() {
  uint32_t flags = FlagWord();
  if (flags & folderflag::kImapPublic) return FE_MessageText(kMsgThisIsPublicFolder);
  if (flags & folderflag::kImapOtherUser) {
    std::string owner = OwnerUserName();
    if (owner.empty()) owner = FE_MessageText(kMsgUnknownFolderType);
    // The owner's name comes from the server: it is an argument, never the format.
    std::string format = FE_MessageText(kMsgFolderSharedByUser);
    size_t at = format.find("%s");
    return at == std::string::npos ? format : format.replace(at, 2, owner);
  }
  return FE_MessageText(Rights()->IsShared() ? 15432 : 15431);
}

// ---- the header sink --------------------------------------------------------

namespace {

// The state of one header while it downloads. The size is known when the stream is made, but the
// UID comes with the data. The folder is a plain pointer, so it has to outlive the stream.
struct HeaderSink {
  MSG_IMAPFolderInfoMail* folder;
  uint32_t size;
  uint32_t uid = 0;
  std::string text;
};

}  // namespace

// One stream carries one message's header. The sink is freed in exactly one place: by the
// completion callback after the header is handed over, by the abort callback without handing it
// over, or here if no stream could be made.
NetStream* MSG_MakeImapHeaderSink(MSG_IMAPFolderInfoMail* folder, uint32_t size, void* windowContext) {
  auto* sink = new (std::nothrow) HeaderSink{folder, size, 0, {}};
  if (!sink) return nullptr;
  NetStream* stream = NET_MakeStream(
      "kDownLoadingAllMessageHeaders",
      [](void* data, const char* bytes, int32_t length) {
        // A folder sink's third argument is the message's UID; the text
        // ends in a NUL.
        auto* s = static_cast<HeaderSink*>(data);
        s->uid = static_cast<uint32_t>(length);
        if (bytes) s->text += bytes;
        return 0;
      },
      [](void* data) {
        auto* s = static_cast<HeaderSink*>(data);
        s->folder->AddFetchedHeader(s->uid, s->size, s->text);
        delete s;
      },
      [](void* data, int) { delete static_cast<HeaderSink*>(data); }, [](void*) -> unsigned { return 1u << 20; }, sink,
      static_cast<ViewContext*>(windowContext));
  if (!stream) delete sink;
  return stream;
}

// ---- the server container ---------------------------------------------------

MSG_IMAPFolderInfoContainer::MSG_IMAPFolderInfoContainer(const char* name, uint8_t depth, MSG_IMAPHost* host)
    : MSG_FolderInfo(name, depth, MSG_FolderInfo::CompareFolders), fHost(host) {
  fFlags = folderflag::kDirectory | folderflag::kImapBox;
}

// With create set, an unknown folder is entered as if the server had listed it, but stays hidden
// until a listing that is not quiet names it. Null means there is no name, no match when creating
// is off, or a failed creation.
MSG_IMAPFolderInfoMail* MSG_IMAPFolderInfoContainer::FindOrCreateFolder(const char* onlineName, bool create) {
  if (!onlineName) return nullptr;
  bool isInbox = strcasecmp(onlineName, "INBOX") == 0;
  auto search = [&]() -> MSG_IMAPFolderInfoMail* {
    for (int i = 0; i < ChildCount(); ++i) {
      if (ChildAt(i)->FolderKind() != 1) continue;
      auto* f = static_cast<MSG_IMAPFolderInfoMail*>(ChildAt(i));
      // INBOX is compared without regard to case and looked for at the top level alone, so a
      // subfolder called "inbox" is not taken for it. Other names are searched through the whole
      // tree with exact case.
      if (isInbox) {
        if (strcasecmp(f->OnlineName(), "INBOX") == 0) return f;
      } else if (MSG_IMAPFolderInfoMail* found = f->FindByOnlineName(onlineName, false)) {
        return found;
      }
    }
    return nullptr;
  };
  MSG_IMAPFolderInfoMail* found = search();
  if (found || !create || !fHost) return found;
  ImapMailboxSpec spec{};
  spec.path = strdup(onlineName);
  spec.hierarchyDelimiter = '/';
  spec.hostName = fHost->HostName();
  spec.boxFlags = kImapBoxPersonal;
  spec.listRecord = 1;
  // This calls back into FindOrCreateFolder, but with create off, so the two cannot recurse
  // without end.
  MSG_ImapMailboxListed(fHost->Table(), &spec, true);
  free(spec.path);
  found = search();
  if (found) {
    found->SetCreatedOnDemand(true);
    found->SetNotShown(true);
  }
  return found;
}

// Belongs before a discovery: listings set the mark again, and folders still without it afterwards
// are candidates for RemoveStale.
void MSG_IMAPFolderInfoContainer::ClearVerified() {
  MSG_FolderWalker walker(this);
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step())
    if (f->FolderKind() == 1) static_cast<MSG_IMAPFolderInfoMail*>(f)->SetVerified(false);
}

// ---- building the tree ------------------------------------------------------

namespace {

// Makes a folder for each summary in the directory and descends into its "NAME.sbd". An ".sbd"
// directory with no summary beside it is not entered, so a folder exists here only through its
// summary.
void ScanImapDirectory(const std::string& directory, uint8_t depth, MSG_FolderInfo* parent, MSG_IMAPHost* host) {
  DIR* d = opendir(directory.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  // readdir gives no fixed order; sorting makes the folders come out the same way on each start.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (MSG_IsNotImapFolderFile(n.c_str()) || n.size() <= 8 || n[0] != '.') continue;
    // ".NAME.summary" stands for the folder NAME.
    std::string leaf = n.substr(1, n.size() - 9);
    // For ".Work.summary", 13 characters long, the leaf is the 4 characters after the dot, "Work".
    std::string path = directory + "/" + leaf;
    auto* folder = new MSG_IMAPFolderInfoMail(strdup(path.c_str()), depth, 0, host);
    parent->InsertChild(folder);
    if (strcasecmp(folder->OnlineName(), "INBOX") == 0) folder->AddFlagBits(folderflag::kInbox);
    if (IsDir(path + ".sbd")) ScanImapDirectory(path + ".sbd", static_cast<uint8_t>(depth + 1), folder, host);
  }
}

}  // namespace

// Builds the folders of one host from disk, without asking the server. If the directories cannot
// be made, the host still gets its container, but the scan and the Inbox are left out.
MSG_IMAPFolderInfoContainer* MSG_BuildImapHostTree(MSG_IMAPHostTable* table, MSG_IMAPHost* host,
                                                   MSG_FolderInfo* parent) {
  if (!table || !host) return nullptr;
  std::string root;
  if (char* r = XP_FileTypePath("", XPFile_ImapRoot)) {
    root = r;
    free(r);
  }
  bool failed = root.empty() || !EnsureDir(root);
  std::string dir = host->LocalPath() ? host->LocalPath() : "";
  // mkdir makes one level at a time, so the common root has to be there before the host's
  // directory.
  if (!failed) failed = dir.empty() || !EnsureDir(dir);
  if (failed)
    fprintf(stderr, "corvanis: %s\n\t%s\n", FE_MessageText(kMsgCannotCreateDirectory),
            dir.empty() ? root.c_str() : dir.c_str());
  auto* container = new MSG_IMAPFolderInfoContainer(host->HostName(), 1, host);
  host->SetRootFolder(container);
  if (parent) {
    parent->InsertChild(container);
    container->SetMaster(parent->Master());
  }
  if (!failed) ScanImapDirectory(dir, 2, container, host);
  MSG_FolderInfo* inbox = nullptr;
  // The first host must have a folder flagged as Inbox, while for any other host one folder of any
  // name is enough. A host that fails its test gets an Inbox below, before anything has been
  // listed.
  bool hasInbox = table->FirstHost() == host ? container->GatherByFlags(folderflag::kInbox, &inbox, 1) > 0
                                             : container->ChildCount() > 0;
  if (!hasInbox && !failed) {
    std::string path = dir + "/" +
                       (FE_MessageText(kMsgInboxFolderName) && *FE_MessageText(kMsgInboxFolderName)
                            ? FE_MessageText(kMsgInboxFolderName)
                            : "Inbox");
    auto* folder = new MSG_IMAPFolderInfoMail(strdup(path.c_str()), 2, folderflag::kInbox, host);
    container->InsertChild(folder);
    // The file is named after the localized text, but the server knows the folder as INBOX, so
    // that name has to be stored explicitly.
    folder->SetOnlineName("INBOX");
    if (host->OfflineDownload()) folder->SetSummaryFolderFlags(folder->SummaryFolderFlags() | imapsummary::kOffline);
  }
  return container;
}

MSG_IMAPFolderInfoContainer* MSG_BuildImapTree(MSG_IMAPHostTable* table, MSG_FolderInfo* parent) {
  if (!table) return nullptr;
  // Once per profile, the single server of older settings becomes a host.
  int32_t age = 0;
  PREF_ReadInt("mailnews.profile_age", &age);
  if (!(age & 0x100)) {
    // The bit is added to whatever the preference holds, so 5 becomes 0x105 and the other bits
    // survive.
    PREF_WriteInt("mailnews.profile_age", age | 0x100);
    MSG_IMAPHostTable::UpgradeSingleServerPrefs();
  }
  table->ReadHostsFromPrefs();
  MSG_IMAPFolderInfoContainer* first = nullptr;
  for (int32_t i = 0; i < table->Count(); ++i) {
    MSG_IMAPHost* host = table->HostAt(i);
    // A host that has its tree keeps it, so calling this again builds only the hosts added since.
    // The result is the first container made in this call, or null if there was none.
    if (host->RootFolder()) continue;
    MSG_IMAPFolderInfoContainer* made = MSG_BuildImapHostTree(table, host, parent);
    if (!first) first = made;
  }
  return first;
}

// ---- discovery --------------------------------------------------------------

namespace {

bool AllDescendantsUnverified(MSG_FolderInfo* folder) {
  for (int i = 0; i < folder->ChildCount(); ++i) {
    MSG_FolderInfo* c = folder->ChildAt(i);
    if (c->FolderKind() == 1 && static_cast<MSG_IMAPFolderInfoMail*>(c)->IsVerified()) return false;
    if (!AllDescendantsUnverified(c)) return false;
  }
  return true;
}

}  // namespace

// Order matters: the departure is announced while the folder still hangs in the tree, then it is
// detached, then deleted. The folder and its subtree are removed even if DeleteSubtree reports an
// error, so the caller's pointer is invalid afterwards. A folder without a parent is refused.
int MSG_DeleteImapFolder(MSG_IMAPFolderInfoMail* folder) {
  MSG_FolderInfo* parent = folder ? folder->Parent() : nullptr;
  if (!parent) return kMsgErrCannotDelete;
  int r = folder->DeleteSubtree(true);
  folder->AnnounceLeaving();
  parent->DetachChild(folder);
  delete folder;
  return r;
}

namespace {

// Whether a discovery asks about the folder: every level under
// subscriptions, else the first two levels of its namespace and INBOX.
bool DiscoveryCovers(MSG_IMAPFolderInfoMail* f) {
  MSG_IMAPHost* host = f->Host();
  if (!host) return false;
  if (host->UsingSubscription() || strcasecmp(f->OnlineName(), "INBOX") == 0) return true;
  char delimiter = f->DelimiterChar();
  if (delimiter == '^' || delimiter == 0) delimiter = '/';
  std::string server = f->OnlineName();
  for (char& c : server)
    if (c == '/') c = delimiter;
  ImapNamespaceEntry* ns = IMAP_FindNamespaceForMailbox(host->HostName(), server.c_str(), delimiter);
  if (!ns || !ns->Prefix()) return false;
  size_t prefix = strlen(ns->Prefix());
  if (prefix > server.size()) return false;
  // Counts delimiters behind the prefix: under "INBOX." the name "INBOX.a.b" has one and is
  // covered, "INBOX.a.b.c" has two and is not. A folder outside this range is never verified by
  // such a discovery and must not be taken for deleted.
  return std::count(server.begin() + static_cast<long>(prefix), server.end(), delimiter) <= 1;
}

int RemoveStale(MSG_FolderInfo* parent) {
  int removed = 0;
  // Backwards, because deleting a child moves the later ones down.
  for (int i = parent->ChildCount() - 1; i >= 0; --i) {
    MSG_FolderInfo* child = parent->ChildAt(i);
    if (child->FolderKind() != 1) continue;
    auto* f = static_cast<MSG_IMAPFolderInfoMail*>(child);
    // A folder goes only if the discovery should have found it and did not. Folders still waiting
    // for their own listing or created offline are spared, and so is one with a verified
    // descendant, since deleting it would take that descendant along.
    bool stale = DiscoveryCovers(f) && !f->NeedsListing() &&
                 !(f->SummaryFolderFlags() & imapsummary::kCreatedOffline) && !f->IsVerified() &&
                 AllDescendantsUnverified(f);
    if (stale) {
      MSG_DeleteImapFolder(f);
      ++removed;
    } else {
      removed += RemoveStale(f);
    }
  }
  return removed;
}

}  // namespace

int MSG_RemoveStaleImapFolders(MSG_FolderInfo* parent) { return parent ? RemoveStale(parent) : 0; }

namespace {

// Carries a rename through the subtree: from "Work" to "Jobs", the child "Work/Plans" becomes
// "Jobs/Plans". Just the stored names change; the summaries stay where they are on disk.
void RenameOnline(MSG_IMAPFolderInfoMail* folder, const std::string& oldPrefix, const std::string& newPrefix) {
  std::string name = folder->OnlineName();
  if (name.compare(0, oldPrefix.size(), oldPrefix) == 0)
    folder->SetOnlineName((newPrefix + name.substr(oldPrefix.size())).c_str());
  for (int i = 0; i < folder->ChildCount(); ++i)
    if (folder->ChildAt(i)->FolderKind() == 1)
      RenameOnline(static_cast<MSG_IMAPFolderInfoMail*>(folder->ChildAt(i)), oldPrefix, newPrefix);
}

// "a/b/c" gives "a/b", and a top-level name gives an empty string.
std::string ParentPart(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace

int MSG_ImapMailboxRenamed(MSG_IMAPHostTable* table, const char* host, const char* oldName, const char* newName) {
  MSG_IMAPFolderInfoMail* folder = MSG_FindImapFolder(table, host, oldName);
  if (!folder || !newName || !*newName) return -1;
  std::string from = oldName, to = newName;
  // Under the same parent the folder keeps its place, its summary and its headers. Under a new
  // parent it is deleted and listed again under the new name, so its headers have to be fetched
  // anew.
  if (ParentPart(from) == ParentPart(to)) {
    RenameOnline(folder, from, to);
    folder->ChangeFolderName(to.substr(to.rfind('/') == std::string::npos ? 0 : to.rfind('/') + 1).c_str());
    folder->RecountAndAnnounce();
    return 0;
  }
  // Read before the folder is deleted, because the new listing needs it.
  char delimiter = folder->DelimiterChar();
  MSG_DeleteImapFolder(folder);
  ImapMailboxSpec spec{};
  spec.path = strdup(newName);
  spec.hostName = host;
  spec.hierarchyDelimiter = delimiter == '^' ? '/' : delimiter;
  spec.listRecord = 1;
  MSG_ImapMailboxListed(table, &spec, false);
  free(spec.path);
  return 0;
}

// Looks up without creating. An unknown host, a host whose tree is not built and an unknown name
// all give null.
MSG_IMAPFolderInfoMail* MSG_FindImapFolder(MSG_IMAPHostTable* table, const char* host, const char* onlineName) {
  MSG_IMAPHost* h = table ? table->FindHost(host) : nullptr;
  auto* root = h ? static_cast<MSG_IMAPFolderInfoContainer*>(h->RootFolder()) : nullptr;
  return root ? root->FindOrCreateFolder(onlineName, false) : nullptr;
}

// Enters one mailbox reported by the server: 1 if a folder was made, 0 if a known one was updated,
// -1 if nothing could be done. With quiet set nothing is announced, and parents that have to be
// made stay hidden.
int MSG_ImapMailboxListed(MSG_IMAPHostTable* table, const ImapMailboxSpec* spec, bool quiet) {
  if (!table || !spec || !spec->path || !spec->hostName) return -1;
  MSG_IMAPHost* host = table->FindHost(spec->hostName);
  auto* container = host ? static_cast<MSG_IMAPFolderInfoContainer*>(host->RootFolder()) : nullptr;
  if (!container) return -1;
  std::string name = spec->path;
  // A trailing slash is not part of the name: "Work/" is looked up as "Work". It is remembered,
  // because it marks the folder at the end as needing a listing of its own.
  bool trailing = !name.empty() && name.back() == '/';
  if (trailing) name.pop_back();
  if (name.empty()) return -1;
  MSG_IMAPFolderInfoMail* folder = container->FindOrCreateFolder(name.c_str(), false);
  bool made = false;
  if (!folder || folder->IsNotShown()) {
    MSG_FolderInfo* parent = container;
    // A namespace's own entry hangs directly under the server, and slashes in its name are not
    // read as levels.
    size_t slash = spec->namespaceEntry ? std::string::npos : name.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      std::string parentName = name.substr(0, slash);
      MSG_IMAPFolderInfoMail* p = container->FindOrCreateFolder(parentName.c_str(), false);
      if (!p) {
        ImapMailboxSpec up{};
        up.path = strdup(parentName.c_str());
        up.hostName = spec->hostName;
        up.hierarchyDelimiter = spec->hierarchyDelimiter;
        // A missing parent is made by the same function, so "a/b/c" first makes "a/b", which first
        // makes "a"; the name gets shorter each time, so this ends. The parent inherits the
        // namespace and counts as not selectable until a listing of its own says otherwise.
        up.boxFlags = (spec->boxFlags & (kImapBoxPersonal | kImapBoxPublic | kImapBoxOtherUser)) | kImapBoxNoSelect;
        up.listRecord = 1;
        up.ns = spec->ns;
        MSG_ImapMailboxListed(table, &up, quiet);
        free(up.path);
        p = container->FindOrCreateFolder(parentName.c_str(), false);
        if (p && quiet) p->SetNotShown(true);
      }
      if (p) parent = p;
    }
    if (!folder) {
      std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
      std::string directory;
      if (parent == container) {
        directory = host->LocalPath() ? host->LocalPath() : "";
      } else {
        directory = std::string(static_cast<MSG_IMAPFolderInfoMail*>(parent)->Path()) + ".sbd";
        if (!EnsureDir(directory))
          fprintf(stderr, "corvanis: %s\n\t%s\n", FE_MessageText(kMsgCannotCreateDirectory), directory.c_str());
      }
      if (directory.empty()) return -1;  // no directory of the host's own
      std::string path = directory + "/" + UniqueFileName(leaf, directory);
      auto* f =
          new MSG_IMAPFolderInfoMail(strdup(path.c_str()), static_cast<uint8_t>(parent->TreeDepth() + 1), 0, host);
      // The summary is made before the folder enters the tree, because it is all that remains of
      // the folder on disk for the next start. If it cannot be made, the folder is discarded while
      // nothing refers to it yet.
      ImapMailDB* db = f->OpenImapSummary(true);
      if (!db) {
        delete f;
        return -1;
      }
      // Closed at once, as the setters below open the summary themselves.
      db->Close(true);
      f->SetOnlineName(name.c_str());
      f->SetDelimiter(spec->hierarchyDelimiter ? spec->hierarchyDelimiter : '/');
      f->SetIsNamespaceRoot(spec->namespaceEntry != 0);
      uint32_t summaryFlags = f->SummaryFolderFlags() & ~0x80000000u;
      if (host->OfflineDownload()) summaryFlags |= imapsummary::kOffline;
      if (spec->boxFlags & kImapBoxNoSelect) summaryFlags |= imapsummary::kNoselect;
      if (spec->boxFlags & kImapBoxNoInferiors) summaryFlags |= imapsummary::kNoinferiors;
      f->SetSummaryFolderFlags(summaryFlags);
      if (strcasecmp(name.c_str(), "INBOX") == 0) f->AddFlagBits(folderflag::kInbox);
      if ((spec->boxFlags & 0x10u) && host->DeleteModel() == 1) f->AddFlagBits(folderflag::kTrash);
      f->RefreshSpecialFlags();
      ApplyNamespaceBits(f, spec->boxFlags);
      if (spec->boxFlags & kImapBoxNoSelect) f->AddFlagBits(folderflag::kImapNoselect);
      // Has to precede InsertChild, after which the parent would always have children. Thus the
      // bit is set with the first child and not set again for later ones.
      if (parent != container && !parent->HasChildren()) parent->AddFlagBits(folderflag::kElided);
      parent->InsertChild(f);
      folder = f;
      made = true;
      if (!quiet) folder->AnnounceArriving();
    }
  }
  if (!made) {
    ApplyNamespaceBits(folder, spec->boxFlags);
    uint32_t summaryFlags = folder->SummaryFolderFlags() & ~0x80000000u;
    // The three bits are worked out anew from this listing. The offline mark goes for good: the
    // server now knows the folder, so from here on RemoveStale may remove it like any other.
    uint32_t updated =
        summaryFlags & ~(imapsummary::kNoselect | imapsummary::kNoinferiors | imapsummary::kCreatedOffline);
    if (spec->boxFlags & kImapBoxNoSelect) updated |= imapsummary::kNoselect;
    if (spec->boxFlags & kImapBoxNoInferiors) updated |= imapsummary::kNoinferiors;
    // Written only when something changed, since most listings repeat what the summary already
    // has.
    if (updated != summaryFlags) folder->SetSummaryFolderFlags(updated);
    if (spec->boxFlags & kImapBoxNoSelect) folder->AddFlagBits(folderflag::kImapNoselect);
    else folder->ClearFlagBits(folderflag::kImapNoselect);
    if (spec->hierarchyDelimiter) folder->SetDelimiter(spec->hierarchyDelimiter);
    // A folder made on demand or as a hidden parent becomes visible here, with the first listing
    // that is not quiet, and is announced as if it were new.
    if (folder->IsNotShown() && !quiet) {
      folder->SetNotShown(false);
      folder->AnnounceArriving();
    }
  }
  folder->SetVerified(spec->listRecord != 0);
  // RemoveStale spares a folder with this mark. A later listing without the trailing slash clears
  // it again.
  folder->SetNeedsListing(trailing && !spec->namespaceEntry);
  return made ? 1 : 0;
}
