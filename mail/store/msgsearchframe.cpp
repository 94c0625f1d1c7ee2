// The search frame, its scopes and results, and the plain-function
// interface. A context holds at most one frame; frames are found through
// the context (or the pane) and refused once their stamp no longer holds.
#include "mail/store/msgsearchframe.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "mail/store/mailparse.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msgdb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msglines.h"
#include "objdb/neoapp.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace {

// Runs a search for a pane: a frame holds the terms, the scopes and the results, and each scope
// gets an adapter that does the looking. Terms and scopes are added first; Start then makes and
// validates the adapters and hands the pane either a queue of URLs or a single one. Each
// ProcessSearch call does one step until it returns -1, while for queued URLs UrlFinished moves
// from scope to scope. Hits arrive through AddResult, and the pane hears of list changes through
// the hooks in gPaneOps. Results point to adapters that the scopes own, so the scopes must outlive
// them.
MSG_SearchPaneOps gPaneOps;
bool (*gOfflineTest)() = nullptr;

// The map does not own the frames. A frame enters itself in its constructor and takes itself out
// in its destructor, and PaneFrames works the same way.
std::map<ViewContext*, MSG_SearchFrame*>& ContextFrames() {
  static std::map<ViewContext*, MSG_SearchFrame*> frames;
  return frames;
}
std::map<void*, MSG_SearchFrame*>& PaneFrames() {
  static std::map<void*, MSG_SearchFrame*> frames;
  return frames;
}
std::map<void*, void*>& MasterTokens() {
  static std::map<void*, void*> tokens;
  return tokens;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be there, else the '%' is plain text: "a%20b" becomes "a b", while "a%2"
    // stays as it is.
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void ShowText(ViewContext* context, const std::string& text) {
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, text.c_str());
}
void SetPercent(ViewContext* context, int32_t percent) {
  if (context && context->ops && context->ops->setProgressPercent) context->ops->setProgressPercent(context, percent);
}

int Compare(int32_t attribute, const MSG_SearchTermValue* a, const MSG_SearchTermValue* b) {
  if (!a || !b) return 0;
  switch (attribute) {
    case attribSubject: {
      const char* sa = a->u.string ? a->u.string : "";
      const char* sb = b->u.string ? b->u.string : "";
      int32_t la = static_cast<int32_t>(strlen(sa)), lb = static_cast<int32_t>(strlen(sb));
      MSG_StripRe(&sa, &la);
      MSG_StripRe(&sb, &lb);
      // Only the start pointers that MSG_StripRe may have moved matter here; strcasecmp reads on
      // to the NUL and does not use the lengths.
      return strcasecmp(sa, sb);
    }
    case attribDate: return a->u.number < b->u.number ? -1 : a->u.number > b->u.number ? 1 : 0;
    // The casts come before the subtraction: between unsigned numbers it could never give the
    // negative result that means "sorts first".
    case attribPriority: return static_cast<int>(a->u.number) - static_cast<int>(b->u.number);
    case attribMsgStatus: {
      const uint32_t x = a->u.number, y = b->u.number;
      // Bit 0x2 is ignored as soon as either value has another bit set: 3 and 1 compare equal, and
      // 2 sorts before 1. It decides only between 2 and 0.
      if ((x & ~0x2u) || (y & ~0x2u)) return static_cast<int>(x & ~0x2u) - static_cast<int>(y & ~0x2u);
      return static_cast<int>(x) - static_cast<int>(y);
    }
    default:
      if (!MSG_IsStringAttribute(attribute)) return 0;
      return strcasecmp(a->u.string ? a->u.string : "", b->u.string ? b->u.string : "");
  }
}

// Percent-encodes an address for a mailto: URL; ',' joins them and stays.
std::string EscapeAddress(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // "a&b c" becomes "a%26b%20c": '&' is 0x26, and the space, though in the list, is written as
    // %20. A '%' is not in the list and so is encoded itself.
    if (isalnum(c) || strchr("@.-_+<> ,", c)) {
      out += c == ' ' ? std::string("%20") : std::string(1, static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The hooks are copied as a set. A hook may be left null, so each use in this file tests it before
// the call.
void MSG_SetSearchPaneOps(const MSG_SearchPaneOps& ops) { gPaneOps = ops; }
const MSG_SearchPaneOps& MSG_GetSearchPaneOps() { return gPaneOps; }

// --- adapter base ------------------------------------------------------------

MSG_SearchFrame* msg_SearchAdapter::Frame() const { return scope_ ? scope_->frame : nullptr; }

// Gives the first error found: the scope, then the list, then its terms in order. A list without
// terms passes, which is why Start refuses that case itself.
int32_t msg_SearchAdapter::ValidateTerms() {
  if (!scope_ || !scope_->IsValid()) return SearchError_InvalidScopeTerm;
  if (!terms_) return SearchError_NullPointer;
  for (int i = 0; i < terms_->Count(); ++i)
    if (!terms_->TermAt(i)->IsValid()) return SearchError_InvalidSearchTerm;
  return SearchError_Success;
}

int32_t msg_SearchAdapter::OpenResultElement(void* pane, MSG_ResultElement* result) {
  if (!gPaneOps.openHit) return SearchError_NotSupported;
  return gPaneOps.openHit(pane, Frame() ? Frame()->Context() : nullptr, result);
}

// Only raises a flag. The search stops when ProcessSearch next looks at the current adapter and
// returns -1.
void msg_SearchAdapter::Abort() {
  if (Frame()) SetPercent(Frame()->Context(), 0);
  aborted_ = true;
}

// Gathers what the result list shows of a message, so that the header need not be asked again. A
// result carries either the size or the message id, as withSize says, and becomes the frame's
// property with the call of AddResult at the end.
int32_t msg_SearchAdapter::AddResultFromHeader(NeoMessageHdr* header, MessageDB* summary, int reRule, bool withSize) {
  MSG_SearchFrame* frame = Frame();
  if (!frame || !header || !summary) return SearchError_NullPointer;
  auto* result = new (std::nothrow) MSG_ResultElement(this);
  if (!result) return SearchError_OutOfMemory;
  CNeoDatabase* db = summary->Database();
  char subject[1024];
  header->SubjectText(subject, sizeof subject, false, db);
  std::string s = subject;
  // The prefix is put back from the flag bit: subject "x" becomes "Re:x" under rule 2 and "Re: x"
  // under the others.
  if (header->FlagBits() & 0x800) s = (reRule == 2 ? "Re:" : "Re: ") + s;
  char author[64];
  header->AuthorText(author, sizeof author, db);
  result->AddString(attribSubject, s.c_str());
  result->AddString(attribSender, author);
  result->AddNumber(attribDate, header->Date());
  result->AddNumber(attribMsgStatus, MSG_StoredToMessageFlags(header->FlagBits()));
  result->AddNumber(attribPriority, header->GetPriority());
  result->AddString(attribLocation, scope_->folder.name.c_str());
  result->AddNumber(attribMessageKey, header->Key());
  if (withSize) result->AddNumber(attribSize, header->ByteLength());
  else {
    char id[200];
    header->MessageIdText(id, sizeof id, db);
    result->AddString(attribMessageId, id);
  }
  return frame->AddResult(result);
}

// --- scopes and results -------------------------------------------------------

MSG_ScopeTerm::MSG_ScopeTerm(MSG_SearchFrame* f, int32_t k, const MSG_ScopeFolder& info)
    : msg_OpaqueObject(kStamp), kind(k), folder(info), frame(f) {}

MSG_ScopeTerm::MSG_ScopeTerm(MSG_SearchFrame* f, const MSG_DirectoryServer& s)
    : msg_OpaqueObject(kStamp), kind(scopeLdapDirectory), server(s), frame(f) {}

MSG_ScopeTerm::~MSG_ScopeTerm() {
  // Goes first, so that the adapter's destructor still finds its scope whole.
  delete adapter;
  CloseFile();
}

// The scope has one file, shared by those who read through it. An open file is returned at
// whatever position it was left, so a reader must seek first. Null means no path or a failed open,
// and the next call tries again.
MSG_ScopeFile* MSG_ScopeTerm::OpenFile() {
  if (!file.IsOpen() && !folder.path.empty()) file.Open(folder.path);
  return file.IsOpen() ? &file : nullptr;
}

void MSG_ScopeTerm::CloseFile() { file.Close(); }

namespace {
// Read size of 262144 bytes. Messages that lie close together in a folder are then found in the
// block by Seek without another read.
constexpr size_t kScopeBlock = 256 * 1024;
}  // namespace

bool MSG_ScopeFile::Open(const std::string& path) {
  // Besides releasing the old descriptor, this empties the block; otherwise Seek could serve bytes
  // of the file before.
  Close();
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void MSG_ScopeFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  blockStart_ = 0;
  pos_ = end_ = 0;
}

// Reads nothing itself. With a block of 1000 bytes at 5000, offsets 5000 to 6000 keep the block,
// and 6000 sets pos_ equal to end_, so the next read goes on from there. Any other offset drops
// the block and leaves the reading to Fill.
void MSG_ScopeFile::Seek(uint64_t offset) {
  if (offset >= blockStart_ && offset <= blockStart_ + end_) {
    pos_ = static_cast<size_t>(offset - blockStart_);
    return;
  }
  blockStart_ = offset;
  pos_ = end_ = 0;
}

bool MSG_ScopeFile::Fill() {
  if (fd_ < 0) return false;
  if (block_.empty()) block_.resize(kScopeBlock);
  // Steps over the old block, so Fill may be called only when that is used up. After a Seek
  // elsewhere end_ is 0 and the offset stays as set. At the end of the file the block is left
  // empty and a later call tries the same place.
  blockStart_ += end_;
  pos_ = end_ = 0;
  for (;;) {
    const ssize_t got = pread(fd_, block_.data(), block_.size(), static_cast<off_t>(blockStart_));
    // A signal broke off the read before it got anything; taken as an error, it would cut the
    // message short.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    end_ = static_cast<size_t>(got);
    return true;
  }
}

// Returns a line with its end, a CR, an LF or a pair of both in either order, gathered across
// blocks if need be. Text stops at size - 2 to leave room for the second byte of a pair and the
// NUL: with 512, 510 + 1 + 1. A longer line is returned without an end, and the next call
// continues it. 0 means the end of the file.
int32_t MSG_ScopeFile::ReadLine(char* buffer, int32_t size) {
  int32_t n = 0;
  while (n < size - 2) {
    if (pos_ == end_ && !Fill()) break;
    const char* from = block_.data() + pos_;
    const size_t room = std::min(end_ - pos_, static_cast<size_t>(size - 2 - n));
    const auto* lf = static_cast<const char*>(memchr(from, '\n', room));
    const size_t beforeLf = lf ? static_cast<size_t>(lf - from) : room;
    // Looked for only in front of the LF, so that the earlier of the two ends the line and the
    // scan does not run on into later lines.
    const auto* cr = static_cast<const char*>(memchr(from, '\r', beforeLf));
    const size_t i = cr ? static_cast<size_t>(cr - from) : beforeLf;
    // Neither end byte is in reach, since one that was found lies below room. The loop then goes
    // on with the next block, or stops because the buffer is full.
    if (i == room) {
      memcpy(buffer + n, from, room);
      n += static_cast<int32_t>(room);
      pos_ += room;
      continue;
    }
    const char c = from[i];
    memcpy(buffer + n, from, i + 1);
    n += static_cast<int32_t>(i + 1);
    pos_ += i + 1;
    // The second byte of a pair may be the first of the next block. Fill overwrites the block,
    // which is why c was saved before. If the file ends here, the line is complete as it is.
    if (pos_ == end_ && !Fill()) break;
    const char next = block_[pos_];
    if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) {
      buffer[n++] = next;
      ++pos_;
    }
    break;
  }
  buffer[n] = 0;
  return n;
}

std::string MSG_ScopeTerm::Name() const {
  if (kind == scopeLdapDirectory) return server.description.empty() ? server.host : server.description;
  return Unescape(folder.name);
}

MSG_ResultElement::~MSG_ResultElement() {
  for (MSG_SearchTermValue& v : values) {
    // The string names a file that belongs to the result and goes with it, so it is removed while
    // the value still holds the path. A path taken out through GetValue leads nowhere once the
    // result is deleted.
    if (v.attribute == attribJpegFile && v.u.string) unlink(v.u.string);
    MSG_DestroySearchValue(&v);
  }
}

int32_t MSG_ResultElement::AddValue(const MSG_SearchTermValue* value) {
  MSG_SearchTermValue copy;
  const int32_t r = MSG_CopySearchValue(value, &copy);
  // A failed copy is not stored, so the destructor never has to destroy a half-made value.
  if (r != SearchError_Success) return r;
  values.push_back(copy);
  return SearchError_Success;
}

int32_t MSG_ResultElement::AddString(int32_t attribute, const char* text) {
  MSG_SearchTermValue v;
  v.attribute = attribute;
  // v only borrows the text and so is not destroyed here; the cast serves the field's type. Null
  // is stored as an empty string.
  v.u.string = const_cast<char*>(text ? text : "");
  return AddValue(&v);
}

int32_t MSG_ResultElement::AddNumber(int32_t attribute, uint32_t number) {
  MSG_SearchTermValue v;
  v.attribute = attribute;
  v.u.number = number;
  return AddValue(&v);
}

// The first value wins if an attribute was added twice. The pointer leads into the vector, so a
// later AddValue may invalidate it.
const MSG_SearchTermValue* MSG_ResultElement::Find(int32_t attribute) const {
  for (const MSG_SearchTermValue& v : values)
    if (v.attribute == attribute) return &v;
  return nullptr;
}

int32_t MSG_ResultElement::GetValue(int32_t attribute, MSG_SearchTermValue* out) const {
  if (!out) return SearchError_NullPointer;
  if (attribute == attribFolderInfo) {
    // The folder is worked out by the frame when asked for, because a result need not carry it as
    // a value. Without an adapter there is no frame to ask, and the attribute counts as not
    // supported.
    MSG_SearchFrame* frame = adapter ? adapter->Frame() : nullptr;
    out->attribute = attribFolderInfo;
    out->u.folder = frame ? frame->FolderOfResult(this) : nullptr;
    return out->u.folder ? SearchError_Success : SearchError_NotSupported;
  }
  const MSG_SearchTermValue* v = Find(attribute);
  if (!v) return SearchError_NotSupported;
  return MSG_CopySearchValue(v, out);
}

// --- the frame ----------------------------------------------------------------

void MSG_SearchFrame::SetOfflineTest(bool (*offline)()) {
  gOfflineTest = offline;
  // The validity manager gets the same test, so that the operators it offers and the adapters
  // chosen here agree on being offline.
  MSG_SearchValidityManager::SetOfflineTest(offline);
}
// With no test set, the frame counts as online.
bool MSG_SearchFrame::Offline() { return gOfflineTest && gOfflineTest(); }

MSG_SearchFrame::MSG_SearchFrame(void* pane, ViewContext* context)
    : msg_OpaqueObject(kStamp), pane_(pane), context_(context) {
  if (context_) ContextFrames()[context_] = this;
  if (pane_) PaneFrames()[pane_] = this;
}

MSG_SearchFrame::~MSG_SearchFrame() {
  // The timer holds a bare pointer to this frame, so it must be stopped before anything goes.
  // Results are deleted ahead of the scopes, whose destructors delete the adapters the results
  // point to.
  StopProgressTimer();
  for (int i = 0; i < results_.Count(); ++i) delete static_cast<MSG_ResultElement*>(results_.Item(i));
  for (int i = 0; i < scopes_.Count(); ++i) delete static_cast<MSG_ScopeTerm*>(scopes_.Item(i));
  terms_.DeleteTerms();
  if (context_) {
    auto it = ContextFrames().find(context_);
    // A later frame for the same context takes over the entry; it must not be erased by the older
    // one. The pane's entry below is treated alike.
    if (it != ContextFrames().end() && it->second == this) ContextFrames().erase(it);
  }
  if (pane_) {
    auto it = PaneFrames().find(pane_);
    if (it != PaneFrames().end() && it->second == this) PaneFrames().erase(it);
  }
}

MSG_SearchFrame* MSG_SearchFrame::FromContext(ViewContext* context) {
  auto it = ContextFrames().find(context);
  return it != ContextFrames().end() && it->second->IsValid() ? it->second : nullptr;
}

MSG_SearchFrame* MSG_SearchFrame::FromPane(void* pane) {
  auto it = PaneFrames().find(pane);
  return it != PaneFrames().end() && it->second->IsValid() ? it->second : nullptr;
}

int32_t MSG_SearchFrame::AddTerm(int32_t attribute, int32_t op, const MSG_SearchTermValue* value, bool isAnd,
                                 const char* headerName) {
  return MSG_AddTermToArray(&terms_, attribute, op, value, isAnd, headerName);
}

int32_t MSG_SearchFrame::AddScope(int32_t kind, const MSG_ScopeFolder& folder) {
  MSG_ScopeFolder info = folder;
  if (kind == scopeMailFolder && !info.isImap && !info.path.empty()) {
    struct stat st {};
    // Only a path known to be a directory is refused. One that cannot be examined is accepted, and
    // its failure shows when the file is opened.
    if (stat(info.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return SearchError_ScopeIsDirectory;
  }
  // The kind is fixed at this moment: a newsgroup added while offline is searched offline even if
  // the connection is back by the time of Start.
  if ((kind == scopeNewsgroup || kind == scopeOfflineNewsgroup) && Offline()) kind = scopeOfflineNewsgroup;
  auto* scope = new (std::nothrow) MSG_ScopeTerm(this, kind, info);
  if (!scope) return SearchError_OutOfMemory;
  scopes_.Append(scope);
  return SearchError_Success;
}

int32_t MSG_SearchFrame::AddDirectoryScope(const MSG_DirectoryServer& server) {
  auto* scope = new (std::nothrow) MSG_ScopeTerm(this, server);
  if (!scope) return SearchError_OutOfMemory;
  scopes_.Append(scope);
  return SearchError_Success;
}

namespace {
MSG_DirectoryAdapterMaker gDirectoryAdapterMaker = nullptr;
}  // namespace

// Has to be set before a directory search starts; without a maker, MakeAdapter refuses directory
// scopes with SearchError_InvalidScope.
void MSG_SetDirectoryAdapterMaker(MSG_DirectoryAdapterMaker maker) { gDirectoryAdapterMaker = maker; }

// The caller takes over the adapter. Offline() is asked again here, so a scope added online can
// still get an offline adapter. A null return with *error left at success can come from the
// directory maker, and Start reports it as out of memory.
msg_SearchAdapter* MSG_SearchFrame::MakeAdapter(MSG_ScopeTerm* scope, int32_t* error) {
  *error = SearchError_Success;
  const bool offline = Offline() || !scope->useServer;
  switch (scope->kind) {
    case scopeMailFolder:
      if (scope->folder.isImap && offline) return new msg_SearchIMAPOfflineMail(scope, &terms_);
      // A local folder is read from disk whatever the connection; an IMAP folder reaches the
      // online adapter only when useServer is set and the frame is online.
      if (!scope->folder.isImap || offline) return new msg_SearchOfflineMail(scope, &terms_);
      return new msg_SearchOnlineMail(scope, &terms_);
    case scopeNewsgroup:
      if (offline) return new msg_SearchOfflineNews(scope, &terms_);
      if (scope->folder.hostHasSearch) return new msg_SearchNewsEx(scope, &terms_);
      return new msg_SearchNews(scope, &terms_);
    case scopeLdapDirectory:
      if (gDirectoryAdapterMaker) return gDirectoryAdapterMaker(scope, &terms_);
      *error = SearchError_InvalidScope;
      return nullptr;
    case scopeOfflineNewsgroup: return new msg_SearchOfflineNews(scope, &terms_);
    case scopeAllSearchableGroups:
      if (scope->useServer && !Offline()) return new msg_SearchNewsEx(scope, &terms_);
      return new msg_SearchOfflineNews(scope, &terms_);
    default: *error = SearchError_InvalidScope; return nullptr;
  }
}

int32_t MSG_SearchFrame::Start() {
  if (terms_.Count() == 0) {
    FE_ShowAlert(context_, "Please enter some text to search for and try again.");
    return SearchError_ValueRequired;
  }
  if (scopes_.Count() == 0) return SearchError_InvalidScopeTerm;
  currentScope_ = 0;
  processedMessages_ = totalMessages_ = 0;
  runningDirectoryScopes_.Clear();
  url_.clear();
  // The first scope alone decides how the whole search is driven, here and for byUrlQueue_ below.
  isDirectorySearch_ = ScopeAt(0)->kind == scopeLdapDirectory;
  int32_t result = SearchError_Success;
  // All adapters are made and checked before any of them runs, so a term that the last scope
  // cannot take stops the search before the first hit.
  for (int i = 0; i < scopes_.Count() && result == SearchError_Success; ++i) {
    MSG_ScopeTerm* scope = ScopeAt(i);
    delete scope->adapter;
    scope->adapter = MakeAdapter(scope, &result);
    if (!scope->adapter) return result == SearchError_Success ? SearchError_OutOfMemory : result;
    result = scope->adapter->ValidateTerms();
    if (result == SearchError_ValueRequired)
      FE_ShowAlert(context_, "Please enter some text to search for and try again.");
    if (result != SearchError_Success) break;
    if (scope->kind == scopeLdapDirectory) runningDirectoryScopes_.Append(scope);
    // Counts local mail folders only; this sum is what NoteMessageProcessed measures the
    // percentage against.
    if (scope->kind == scopeMailFolder && !scope->folder.isImap) totalMessages_ += scope->folder.messageCount;
  }
  if (result != SearchError_Success) return result;
  MSG_ScopeTerm* first = ScopeAt(0);
  byUrlQueue_ = (first->kind == scopeNewsgroup && dynamic_cast<msg_SearchNews*>(first->adapter) &&
                 !dynamic_cast<msg_SearchNewsEx*>(first->adapter)) ||
                (first->kind == scopeMailFolder && dynamic_cast<msg_SearchOnlineMail*>(first->adapter));
  if (byUrlQueue_) {
    std::vector<std::string> urls;
    for (int i = 0; i < scopes_.Count(); ++i)
      if (const char* u = ScopeAt(i)->adapter->GetEncoding()) urls.emplace_back(u);
    // Started before the handover: if the queue finished within the call, UrlFinished would find
    // the timer on and stop it. Started afterwards, it would tick on.
    if (!urls.empty()) StartProgressTimer();
    if (!gPaneOps.runUrlQueue || !gPaneOps.runUrlQueue(pane_, urls, this)) {
      StopProgressTimer();
      return -1;
    }
    return SearchError_Success;
  }
  // url_ was cleared above, so anything in it now was set while the adapters were made and
  // validated. Otherwise this fallback URL is loaded.
  if (url_.empty()) url_ = "search-libmsg:";
  if (gPaneOps.loadUrl && !gPaneOps.loadUrl(pane_, url_.c_str())) return -1;
  if (url_.rfind("news:", 0) == 0 || url_.rfind("snews:", 0) == 0) StartProgressTimer();
  return SearchError_Success;
}

// Does one step and returns 0 while there may be more to do, -1 once the search is over or
// aborted. A directory search gives each running scope a step per call; the other kinds work on
// one scope at a time.
int32_t MSG_SearchFrame::ProcessSearch() {
  MSG_ScopeTerm* current = CurrentScope();
  if (current && current->adapter && current->adapter->Aborted()) return -1;
  if (isDirectorySearch_) {
    // Runs backwards because finished scopes are removed on the way; the ones still to visit keep
    // their indexes.
    for (int i = runningDirectoryScopes_.Count() - 1; i >= 0; --i) {
      auto* scope = static_cast<MSG_ScopeTerm*>(runningDirectoryScopes_.Item(i));
      if (!scope->adapter || scope->adapter->Search() != SearchError_Success) runningDirectoryScopes_.RemoveItems(i, 1);
    }
    return runningDirectoryScopes_.Count() == 0 ? -1 : 0;
  }
  if (!current) {
    SetPercent(context_, 0);
    return -1;
  }
  if (!current->adapter) {
    ++currentScope_;
    return 0;
  }
  // Only SearchError_ScopeDone moves on. After any other answer the next call runs the same
  // adapter again.
  if (current->adapter->Search() != SearchError_ScopeDone) return 0;
  ++currentScope_;
  if (MSG_ScopeTerm* next = CurrentScope()) ShowStatus(next);
  return 0;
}

void MSG_SearchFrame::Interrupt() {
  if (MSG_ScopeTerm* scope = CurrentScope())
    if (scope->adapter) scope->adapter->Abort();
  if (isDirectorySearch_) {
    for (int i = 0; i < runningDirectoryScopes_.Count(); ++i) {
      auto* scope = static_cast<MSG_ScopeTerm*>(runningDirectoryScopes_.Item(i));
      if (scope->adapter) scope->adapter->Abort();
    }
    // Emptying the list makes the next ProcessSearch of a directory search return -1.
    runningDirectoryScopes_.Clear();
  }
  StopProgressTimer();
}

void MSG_SearchFrame::UrlFinished(int32_t status) {
  MSG_ScopeTerm* scope = CurrentScope();
  if (status == -201) {
    // An interrupted server search ends the whole search.
    if (scope && scope->adapter) scope->adapter->Abort();
    // Puts the index behind the last scope, so that no further scope is taken up.
    currentScope_ = scopes_.Count();
  } else {
    if (scope && scope->adapter) scope->adapter->UrlFinished();
    ++currentScope_;
    // Scopes are left, so the progress timer keeps running until the last of them is done.
    if (CurrentScope()) return;
  }
  StopProgressTimer();
  SetPercent(context_, 0);
}

// Takes ownership of the result. The index is read before the append because it is the place the
// result will have, and both notices must name the same one. In mode 3 the list grows without
// notices, but the status line is still updated.
int32_t MSG_SearchFrame::AddResult(MSG_ResultElement* result) {
  if (!result) return SearchError_NullPointer;
  const int32_t index = results_.Count();
  const bool notify = resultMode_ != 3;
  // Read before the notice: the pane may detach and delete the result.
  MSG_ScopeTerm* scope = result->adapter ? result->adapter->Scope() : CurrentScope();
  if (notify && gPaneOps.startingUpdate) gPaneOps.startingUpdate(pane_, 1, index, 1);
  results_.Append(result);
  if (notify && gPaneOps.endingUpdate) gPaneOps.endingUpdate(pane_, 1, index, 1);
  if (scope) ShowStatus(scope);
  return SearchError_Success;
}

// Ownership passes to the caller, who must delete the result. The pane gets no notice, and later
// results move down by one.
MSG_ResultElement* MSG_SearchFrame::DetachResult(int i) {
  if (!results_.IsValidIndex(i)) return nullptr;
  auto* result = static_cast<MSG_ResultElement*>(results_.Item(i));
  results_.RemoveItems(i, 1);
  return result;
}

void MSG_SearchFrame::ShowStatus(MSG_ScopeTerm* scope) {
  if (!scope) return;
  std::string text = "Searching " + scope->Name() + "...";
  // Three hits in "Inbox" read "Searching Inbox...Found 3 matches"; without hits the text ends at
  // the dots.
  if (results_.Count() > 0) text += "Found " + std::to_string(results_.Count()) + " matches";
  ShowText(context_, text);
}

void MSG_SearchFrame::NoteMessageProcessed() {
  ++processedMessages_;
  // The total comes from counts given with the scopes, so more messages may pass than it says,
  // hence the limit of 100. 50 of 200 show as 25. A total of 0 shows nothing and is kept away from
  // the division.
  if (totalMessages_ > 0) SetPercent(context_, std::min(100, processedMessages_ * 100 / totalMessages_));
}

void MSG_SearchFrame::ProgressTick(void* closure) {
  auto* frame = static_cast<MSG_SearchFrame*>(closure);
  // This timer has fired, so its id is cleared before anything else; StopProgressTimer must not
  // remove it again. Each tick arms the next, and the chain ends once the flag is off.
  frame->progressTimer_ = 0;
  if (!frame->progressTimerOn_) return;
  SetPercent(frame->context_, -1);
  frame->progressTimer_ = FE_TimerAdd(ProgressTick, frame, 333);
}

void MSG_SearchFrame::StartProgressTimer() {
  // A second start would arm a second chain of ticks and overwrite the id needed to remove the
  // first.
  if (progressTimerOn_) return;
  progressTimerOn_ = true;
  progressTimer_ = FE_TimerAdd(ProgressTick, this, 333);
}

void MSG_SearchFrame::StopProgressTimer() {
  // Calls without a running timer are normal, as from the destructor, and must leave the progress
  // display alone.
  if (!progressTimerOn_) return;
  progressTimerOn_ = false;
  if (progressTimer_) FE_TimerRemove(progressTimer_);
  progressTimer_ = 0;
  SetPercent(context_, 0);
}

void* MSG_SearchFrame::FolderOfResult(const MSG_ResultElement* result) const {
  if (!result) return nullptr;
  // A folder stored in the result itself goes before the folder of the scope that found it.
  if (const MSG_SearchTermValue* v = result->Find(attribFolderInfo)) return v->u.folder;
  if (!result->adapter || !result->adapter->Scope()) return nullptr;
  return result->adapter->Scope()->folder.folder;
}

void MSG_SearchFrame::SortResults(int32_t attribute, bool descending) {
  if (gPaneOps.startingUpdate) gPaneOps.startingUpdate(pane_, 3, 0, 0);
  sortAttribute_ = attribute;
  sortDescending_ = descending;
  std::vector<MSG_ResultElement*> items;
  for (int i = 0; i < results_.Count(); ++i) items.push_back(ResultAt(i));
  // Hits that compare equal keep their order, so sorting by date and then by subject leaves equal
  // subjects in date order. Descending turns the comparison round, not the finished list, and so
  // keeps that too.
  std::stable_sort(items.begin(), items.end(), [&](MSG_ResultElement* a, MSG_ResultElement* b) {
    int c = Compare(attribute, a->Find(attribute), b->Find(attribute));
    if (descending) c = -c;
    return c < 0;
  });
  for (int i = 0; i < results_.Count(); ++i) results_.SetItem(i, items[static_cast<size_t>(i)]);
  if (gPaneOps.endingUpdate) gPaneOps.endingUpdate(pane_, 3, 0, 0);
}

void MSG_SearchFrame::FolderDeleted(void* folder) {
  // Runs from the end, so that a removal does not shift the results still to be looked at and each
  // notice names the index the pane knows.
  for (int i = results_.Count() - 1; i >= 0; --i) {
    MSG_ResultElement* r = ResultAt(i);
    if (!r->adapter || !r->adapter->Scope() || r->adapter->Scope()->folder.folder != folder) continue;
    if (gPaneOps.startingUpdate) gPaneOps.startingUpdate(pane_, 1, i, -1);
    results_.RemoveItems(i, 1);
    delete r;
    if (gPaneOps.endingUpdate) gPaneOps.endingUpdate(pane_, 1, i, -1);
  }
}

// True for an empty selection; one chosen entry without a folder, such as a directory hit, makes
// it false.
bool MSG_SearchFrame::ResultsAreMessages(const int32_t* indices, int32_t count) const {
  for (int32_t i = 0; i < count; ++i)
    if (!FolderOfResult(ResultAt(indices[i]))) return false;
  return true;
}

// Groups the chosen hits by folder and makes one actOnKeys call per folder: hits 4 and 9 in one
// folder and 7 in another make two calls, the first group with two keys. A failing folder does not
// stop the others; the first non-zero status is returned.
int32_t MSG_SearchFrame::ActOnResults(const int32_t* indices, int32_t count, int mode, void* destination) {
  std::vector<int32_t> chosen;
  for (int32_t i = 0; i < count; ++i)
    if (ResultAt(indices[i])) chosen.push_back(indices[i]);
  std::vector<int32_t> byFolder = chosen;
  std::stable_sort(byFolder.begin(), byFolder.end(),
                   [&](int32_t a, int32_t b) { return FolderOfResult(ResultAt(a)) < FolderOfResult(ResultAt(b)); });
  int32_t status = 0;
  std::vector<int32_t> done;  // only hits whose folder did the work leave the list
  for (size_t i = 0; i < byFolder.size();) {
    void* folder = FolderOfResult(ResultAt(byFolder[i]));
    MSG_ScopeTerm* scope = ResultAt(byFolder[i])->adapter ? ResultAt(byFolder[i])->adapter->Scope() : nullptr;
    XPUint32Array keys;
    size_t j = i;
    // Sorting has put the hits of a folder side by side, so the run ends at the first different
    // folder, and i then jumps to j.
    for (; j < byFolder.size() && FolderOfResult(ResultAt(byFolder[j])) == folder; ++j)
      if (const MSG_SearchTermValue* k = ResultAt(byFolder[j])->Find(attribMessageKey)) keys.Append(k->u.number);
    const bool news = scope && (scope->folder.isNews || scope->kind == scopeNewsgroup ||
                                scope->kind == scopeOfflineNewsgroup || scope->kind == scopeAllSearchableGroups);
    int m = mode;
    if (news && m == 1) m = 0;  // a move out of a newsgroup copies
    // Newsgroup hits under mode 2 or above are passed over: they stay in the list and do not
    // change the status.
    if (!(news && m >= 2) && folder && gPaneOps.actOnKeys) {
      const int32_t r = gPaneOps.actOnKeys(pane_, folder, keys, m, destination);
      if (r != 0 && status == 0) status = r;
      if (r == 0)
        done.insert(done.end(), byFolder.begin() + static_cast<std::ptrdiff_t>(i),
                    byFolder.begin() + static_cast<std::ptrdiff_t>(j));
    }
    i = j;
  }
  std::sort(done.begin(), done.end());
  // An index chosen twice would otherwise delete one result and then whatever has moved into its
  // place.
  done.erase(std::unique(done.begin(), done.end()), done.end());
  // From the highest index down, so that the remaining indexes in done still fit the shrinking
  // list.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    if (gPaneOps.startingUpdate) gPaneOps.startingUpdate(pane_, 1, *it, -1);
    delete ResultAt(*it);
    results_.RemoveItems(*it, 1);
    if (gPaneOps.endingUpdate) gPaneOps.endingUpdate(pane_, 1, *it, -1);
  }
  return status;
}

std::string MSG_SearchFrame::ComposeToLdapResults(const int32_t* indices, int32_t count) const {
  std::string joined;
  for (int32_t i = 0; i < count; ++i) {
    MSG_ResultElement* r = ResultAt(indices[i]);
    const MSG_SearchTermValue* cn = r ? r->Find(attribCommonName) : nullptr;
    const MSG_SearchTermValue* mail = r ? r->Find(attrib822Address) : nullptr;
    // Entries without a name or with an empty address are left out; if none remains, the function
    // returns an empty string and no bare "mailto:".
    if (!cn || !mail || !cn->u.string || !mail->u.string || !*mail->u.string) continue;
    char* full = MSG_JoinNameAndMailbox(cn->u.string, mail->u.string);
    if (!full) continue;
    if (!joined.empty()) joined += ",";
    joined += EscapeAddress(full);
    free(full);
  }
  return joined.empty() ? "" : "mailto:" + joined;
}

// --- the plain-function interface -------------------------------------------

int32_t MSG_SearchFrameCreate(void* pane, ViewContext* context) {
  // The pointer is not kept here: the constructor enters the frame under its pane, where the other
  // functions find it. It lives until MSG_SearchFrameDestroy.
  return new (std::nothrow) MSG_SearchFrame(pane, context) ? SearchError_Success : SearchError_OutOfMemory;
}

// The destructor removes the pane's entry, so a second call gives SearchError_NullPointer unless a
// new frame was made in between.
int32_t MSG_SearchFrameDestroy(void* pane) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  if (!frame) return SearchError_NullPointer;
  delete frame;
  return SearchError_Success;
}

int32_t MSG_SearchFrameAddTerm(void* pane, int32_t attribute, int32_t op, const MSG_SearchTermValue* value, bool isAnd,
                               const char* headerName) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  return frame ? frame->AddTerm(attribute, op, value, isAnd, headerName) : SearchError_InvalidPane;
}

int32_t MSG_SearchFrameStart(void* pane) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  return frame ? frame->Start() : SearchError_InvalidPane;
}

int32_t MSG_CountSearchResults(void* pane) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  return frame ? frame->ResultCount() : 0;
}

// Lends the result: it stays the frame's property and must not be deleted by the caller. *result
// is written only on success.
int32_t MSG_SearchFrameResult(void* pane, int32_t index, MSG_ResultElement** result) {
  if (!result) return SearchError_NullPointer;
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  if (!frame) return SearchError_InvalidPane;
  MSG_ResultElement* r = frame->ResultAt(index);
  if (!r || !r->IsValid()) return SearchError_InvalidResultElement;
  *result = r;
  return SearchError_Success;
}

int32_t MSG_GetResultAttribute(MSG_ResultElement* result, int32_t attribute, MSG_SearchTermValue* value) {
  if (!result || !result->IsValid()) return SearchError_InvalidResultElement;
  return result->GetValue(attribute, value);
}

// 0 covers an unusable result as well as a scope that is neither mail nor newsgroup.
// MSG_OpenResultElement relies on this to ask for a message key only where there are messages.
int32_t MSG_GetResultViewType(MSG_ResultElement* result) {
  if (!result || !result->IsValid() || !result->adapter || !result->adapter->Scope()) return 0;
  switch (result->adapter->Scope()->kind) {
    case scopeMailFolder: return 3;
    case scopeNewsgroup:
    case scopeOfflineNewsgroup:
    case scopeAllSearchableGroups: return 4;
    default: return 0;
  }
}

int32_t MSG_OpenResultElement(MSG_ResultElement* result, ViewContext* context) {
  if (!result || !result->IsValid() || !result->adapter) return SearchError_InvalidResultElement;
  if (MSG_GetResultViewType(result) != 0 && !result->Find(attribMessageKey)) return SearchError_HostNotFound;
  MSG_SearchFrame* frame = result->adapter->Frame();
  if (!gPaneOps.openHit) return SearchError_NotSupported;
  // The hit opens in the context the caller names, whereas the adapter's OpenResultElement passes
  // the frame's own.
  return gPaneOps.openHit(frame ? frame->Pane() : nullptr, context, result);
}

int32_t MSG_SortResultList(void* pane, int32_t attribute, bool descending) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  if (!frame) return SearchError_InvalidPane;
  frame->SortResults(attribute, descending);
  return SearchError_Success;
}

int32_t MSG_SearchReadyInPane(void* pane) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  // A pane without a frame counts as ready.
  return frame && frame->ShowingError() ? SearchError_Busy : SearchError_Success;
}

int32_t MSG_ProcessSearch(ViewContext* context) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromContext(context);
  // Without a frame the answer is the same -1 that ends a search, so a caller that loops on it
  // stops.
  return frame ? frame->ProcessSearch() : -1;
}

int32_t MSG_InterruptSearch(ViewContext* context) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromContext(context);
  if (!frame) return SearchError_InvalidPane;
  frame->Interrupt();
  return SearchError_Success;
}

void MSG_SearchUrlFinished(MSG_SearchFrame* frame, int32_t status) {
  if (frame && frame->IsValid()) frame->UrlFinished(status);
}

// Lets one holder at a time have a master. Looking up an unknown master creates an empty slot,
// which counts as free. While the slot is taken, further calls return 0, even from the same
// holder.
int32_t MSG_AcquireMasterToken(void* master, void* holder) {
  if (!master) return 0;
  void*& slot = MasterTokens()[master];
  if (slot) return 0;
  slot = holder;
  return 1;
}

int32_t MSG_ReleaseMasterToken(void* master, void* holder) {
  if (!master) return 0;
  auto it = MasterTokens().find(master);
  // Only the holder that got the token can give it back. Erasing the entry frees the master for
  // the next one.
  if (it == MasterTokens().end() || it->second != holder) return 0;
  MasterTokens().erase(it);
  return 1;
}
