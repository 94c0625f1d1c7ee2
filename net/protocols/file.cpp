// The local-file module (file: and local mailbox: addresses): reads files in
// slices from the engine's polls, types an untyped file from its first bytes
// or its name, serves byte ranges as segments, and turns a directory into an
// HTML listing. Served by call-always polls, as a local source.
#include "net/protocols/file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/imglib.h"
#include "net/netdir.h"
#include "net/netengine.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/nethistory.h"
#include "net/netimage.h"
#include "net/netlater.h"
#include "net/netlayout.h"
#include "net/netload.h"
#include "net/netmessages.h"
#include "net/netstream.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"

namespace {

// Entry lists grow by this many slots at a time: the 401st entry enlarges the array from 400 to
// 800, the 801st to 1200.
constexpr int32_t kListGrowth = 400;
constexpr size_t kSliceSize = 8192;

// A file runs kStart, kBegin, kOpenFile, kSetUpStream, kReadFile, kDone, kFree; a directory leaves
// that path at kBegin for kOpenDirectory, kReadDirectory, kListingHead and kListing. The numeric
// order matters: NET_FileProcess stores the result of states up to kListingHead, and of kListing
// and kDone, in the entry's status. kError is left out so that it can still read the code that
// brought it there.
enum State {
  kStart = 0,
  kDelete = 1,
  kMove = 2,
  kPut = 3,
  kMkdir = 4,
  kBegin = 5,
  kOpenFile = 6,
  kSetUpStream = 7,
  kOpenDirectory = 8,
  kReadFile = 9,
  kReadDirectory = 10,
  kListingHead = 11,
  kListing = 12,
  kDone = 13,
  kError = 14,
  kFree = 15,
};

constexpr size_t kFileBufferSize = 64 * 1024;

// What one load keeps between polls. NET_FileLoad hangs it on the entry's protocolData and Free
// deletes it.
struct FileConnData {
  FILE* file = nullptr;
  std::unique_ptr<char[]> fileBuffer;  // the file's stdio buffer, outlives it
  DIR* dir = nullptr;
  int next = kStart;
  NetStream* stream = nullptr;
  std::string path;
  bool isDirectory = false;
  DirEntryList* list = nullptr;
  // Set by a step that wants to wait for the next poll; NET_FileProcess clears it on entry.
  bool pause = false;
  // The path came from the record's cacheFileName, not from its address. Such a load ignores the
  // method and is just read.
  bool fromCache = false;
  // This load is counted in gWaitingLocalLoads, and Free has to take it out again.
  bool waiting = false;
  bool progressStarted = false;
  // The length given when the progress display began, kept so that the end call gets the same
  // figure.
  int32_t expected = 0;
  std::string ranges;
  bool haveRange = false;
  // Turns to -1 when the range is sent, because 0 is already taken.
  int32_t rangeLeft = 0;  // 0 unlimited
};

// The net-busy hook is called when this leaves 0 and again when it returns to 0, however many
// loads wait in between.
int gWaitingLocalLoads = 0;

// Start, OpenFile and OpenDirectory all ask here, so the lookup and the later open treat the path
// as the same kind of file.
int FileKind(const FileConnData* d, const URLRecord* r) {
  if (!d->fromCache) return XPFile_AnyPath;
  if (r->fromDiskCache) return r->archiveCache ? XPFile_ArchiveCacheFile : 40;
  return XPFile_CacheFile;
}

// The pointer may be into the string itself, so it lasts only while the path is unchanged.
const char* ShownPath(const std::string& path) { return path.empty() ? "/" : path.c_str(); }

// Replaces the record's malloc'ed error text and hands the code back, so that a step can end with
// it.
int Fail(ConnectionEntry* e, int code, const std::string& path) {
  free(e->record->errorText);
  e->record->errorText = NET_ErrorMessageFor(code, ShownPath(path));
  return code;
}

void Post(ConnectionEntry* e, XPMessageId id) {
  if (!e->record->quietLoad) NET_PostProgressText(e->context, FE_MessageText(id));
}

int Write(NetStream* s, const std::string& text) {
  return s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
}

// Names and paths come from a server, the disk or a link: shown as text,
// never as markup.
std::string HTMLText(const std::string& text) {
  // The copy is ours to free. If it could not be made, the result is empty rather than unescaped.
  char* escaped = NET_HTMLEscapeCopy(text.c_str());
  std::string out = escaped ? escaped : "";
  free(escaped);
  return out;
}

// Sets the record's range and what is left to send from the next range;
// false when the range sends nothing.
bool NextRange(FileConnData* d, URLRecord* r) {
  // Both ends are inclusive: for "0-499" of a 1000-byte file first is 0 and last 499, which leaves
  // 500 bytes to send.
  int32_t first = 0, last = 0;
  if (!NET_NextByteRange(&d->ranges, r->contentLength, &first, &last)) return false;
  r->rangeStart = first;
  r->rangeEnd = last;
  d->rangeLeft = last - first + 1;
  return true;
}

const char* SniffedImageType(const uint8_t* bytes, int32_t n) {
  switch (NET_Image().sniffImageType(0, bytes, n)) {
    case IMG_TypeGIF: return "image/gif";
    case IMG_TypeXBM: return "image/x-xbitmap";
    case IMG_TypeJPEG: return "image/jpeg";
    case 4: return "image/x-portable-pixmap";
    case IMG_TypePNG: return "image/png";
    default: return nullptr;
  }
}

// The old value goes first, so the new one must not point into it. A null value clears the field.
void Replace(char** field, const char* value) {
  free(*field);
  *field = value ? strdup(value) : nullptr;
}

// Undoes what OpenFile raised: the watch while the descriptor is still open, then the file, then
// the call-always request. The test makes a second call do nothing, which the error state relies
// on after steps that have already stopped, and which keeps raise and lower paired.
void StopWatching(ConnectionEntry* e, FileConnData* d) {
  if (d->file) {
    FE_UnwatchFile(e->context, e->socket);
    fclose(d->file);
    d->file = nullptr;
    e->socket = -1;
    NET_LowerCallAlways();
  }
}

// Runs at most once per load; progressStarted then makes Free send the matching end call.
void BeginProgress(ConnectionEntry* e, FileConnData* d) {
  URLRecord* r = e->record;
  if (r->quietLoad || d->progressStarted) return;
  ViewContext* cx = e->context;
  if (cx && cx->ops && cx->ops->beginTransferGraph) cx->ops->beginTransferGraph(cx, r, r->contentLength);
  d->progressStarted = true;
  d->expected = r->contentLength;
}

// Looks the path up and picks the next state from what is on disk and from the method. A missing
// path is an error except for PUT and MKDIR, whose target need not exist yet.
int Start(ConnectionEntry* e, FileConnData* d) {
  URLRecord* r = e->record;
  struct stat st;
  if (XP_FileStatByType(d->path.c_str(), &st, FileKind(d, r)) != 0) {
    if (r->method == URL_PUT) d->next = kPut;
    else if (r->method == URL_MKDIR) d->next = kMkdir;
    else return Fail(e, -215, d->path);
    return 0;
  }
  // For a cached copy the file's time is when the copy was written, not the document's, so the
  // record keeps what it has.
  if (!d->fromCache) r->lastModified = st.st_mtime;
  if (S_ISDIR(st.st_mode)) {
    size_t n = strlen(r->address);
    if (n == 0 || r->address[n - 1] != '/') {
      char* grown = static_cast<char*>(realloc(r->address, n + 2));
      if (!grown) return NET_OUT_OF_MEMORY;
      grown[n] = '/';
      grown[n + 1] = 0;
      r->address = grown;
    }
    r->deleteIsDirectory = 1;
    d->isDirectory = true;
  } else {
    r->contentLength = static_cast<int32_t>(st.st_size);
  }
  if (d->fromCache) {
    d->next = kBegin;
    return 0;
  }
  switch (r->method) {
    case URL_GET: d->next = kBegin; break;
    case URL_PUT: {
      ViewContext* cx = e->context;
      char* q = PR_PrintfNew("Overwrite file %s?", d->path.c_str());
      // Without a context, a confirm hook or memory for the question the answer counts as no, and
      // the load goes to kDone.
      bool yes = q && cx && cx->ops && cx->ops->askConfirm && cx->ops->askConfirm(cx, q);
      free(q);
      d->next = yes ? kPut : kDone;
      break;
    }
    case URL_DELETE: d->next = kDelete; break;
    // This point is reached only when the path already exists, so there is nothing to create.
    case URL_MKDIR: return Fail(e, -329, d->path);
    case URL_MOVE: d->next = kMove; break;
    case URL_INDEX_GET:
      if (!d->isDirectory) return Fail(e, -331, d->path);
      d->next = kBegin;
      break;
    default: d->next = kDone; break;
  }
  return 0;
}

// Parts files from directories. A directory's stream can be opened here, as its listing is known
// to be HTML; a file's has to wait until SetUpStream knows the type.
int Begin(ConnectionEntry* e, FileConnData* d) {
  URLRecord* r = e->record;
  if (!d->isDirectory) {
    d->next = kOpenFile;
    return 0;
  }
  Replace(&r->contentType, "text/html");
  d->stream = NET_ConverterStreamFor(e->format, r, e->context);
  if (!d->stream) return NET_NO_DATA_CONVERTER;
  GH_RecordVisit(r);
  d->next = kOpenDirectory;
  return 0;
}

int OpenFile(ConnectionEntry* e, FileConnData* d) {
  URLRecord* r = e->record;
  d->file = XP_FileOpenByType(d->path.c_str(), FileKind(d, r), "rb");
  // Running out of descriptors says nothing about this file, so it gets its own code instead of
  // the error that names the path.
  if (!d->file) return errno == EMFILE || errno == ENFILE ? NET_NO_DESCRIPTOR : Fail(e, -223, d->path);
  // The slices are what the stream is ready for, often 4 KB: a read call
  // each made a megabyte file hundreds of them. The buffer is given: asked
  // for by size alone, the C library keeps its own of the file's block size.
  d->fileBuffer.reset(new (std::nothrow) char[kFileBufferSize]);
  // This has to come before the first read. If the buffer could not be had, stdio's own one stays
  // in use.
  if (d->fileBuffer) setvbuf(d->file, d->fileBuffer.get(), _IOFBF, kFileBufferSize);
  Post(e, 14045);
  e->socket = fileno(d->file);
  // The front end's watch on the descriptor brings the polls that read it.
  FE_WatchFileRead(e->context, e->socket);
  e->localSource = 1;
  NET_RaiseCallAlways();
  // A file read in place is recorded as its own cached copy; a load from the cache already has the
  // name.
  if (!d->fromCache) Replace(&r->cacheFileName, d->path.c_str());
  d->pause = true;
  BeginProgress(e, d);
  d->next = kSetUpStream;
  return 0;
}

// Settles type, range and stream, then positions the file for ReadFile. It runs again for each
// further range of the request, and by then a type already set skips the sniffing.
int SetUpStream(ConnectionEntry* e, FileConnData* d) {
  URLRecord* r = e->record;
  if (!r->contentType) {
    uint8_t buffer[kSliceSize];
    size_t n = fread(buffer, 1, sizeof buffer, d->file);
    // Nothing to tell a type from, so the load ends with an error. A file whose type is already
    // known does not pass through here.
    if (n == 0) {
      Post(e, 14046);
      StopWatching(e, d);
      return Fail(e, -251, d->path);
    }
    // Content goes before name: a GIF that the sniffer recognises is image/gif even when it is
    // called notes.txt.
    if (const char* image = SniffedImageType(buffer, static_cast<int32_t>(n))) {
      Replace(&r->contentType, image);
    } else {
      ContentInfo* info = NET_TypeRecordForName(r->address);
      Replace(&r->contentType, info->contentType);
      if (info->contentEncoding) Replace(&r->contentEncoding, info->contentEncoding);
      // The name gave no known suffix, so HTML found in the first bytes overrides the type the
      // name lookup returned.
      if (info->unknownSuffix && NET_LooksLikeHTML(reinterpret_cast<char*>(buffer), static_cast<int32_t>(n)))
        Replace(&r->contentType, "text/html");
    }
  }
  if (d->haveRange) {
    // A range the file cannot serve ends the load with nothing more sent.
    if (!NextRange(d, r)) {
      StopWatching(e, d);
      d->next = kDone;
      return 1;
    }
  }
  int s = 1;
  // Only the presenting format prepares cached news articles and IMAP messages, and a negative
  // result ends the load before it has a stream.
  if (netengine::BaseFormat(e->format) == FO_PRESENT) {
    if (NET_SchemeKind(r->address) == URL_NEWS) s = NNTP_PrepareCachedArticle(e);
    else if (XP_CompareNoCaseN(r->address, "IMAP://", 7) == 0) s = IMAP_PrepareCachedMessage(e);
    if (s < 0) return s;
  }
  d->stream = NET_ConverterStreamFor(e->format, r, e->context);
  if (!d->stream) return NET_NO_DATA_CONVERTER;
  GH_RecordVisit(r);
  // The position has moved: sniffing read the first bytes, and a later range finds the file where
  // the previous one stopped.
  fseek(d->file, d->haveRange ? r->rangeStart : 0, SEEK_SET);
  d->pause = true;
  d->next = kReadFile;
  return 1;
}

// Sends at most one slice per poll. When there is nothing more to read it decides how the load
// ends: the rest from the network, another range, or done.
int ReadFile(ConnectionEntry* e, FileConnData* d) {
  URLRecord* r = e->record;
  unsigned ready = d->stream->isWriteReady(d->stream->data);
  // Nothing is read while the stream takes nothing, so no data has to be held over to the next
  // poll.
  if (ready == 0) {
    d->pause = true;
    return 1;
  }
  size_t want = std::min<size_t>(ready, kSliceSize);
  // If the stream takes 20000 bytes and 500 are left of the range, the slice is 500.
  if (d->rangeLeft > 0) want = std::min<size_t>(want, static_cast<size_t>(d->rangeLeft));
  char buffer[kSliceSize];
  // A finished range (-1) skips the read, so it takes the same way on as the end of the file.
  size_t n = d->rangeLeft < 0 ? 0 : fread(buffer, 1, want, d->file);
  if (n > 0) {
    e->bytesRead += static_cast<int32_t>(n);
    if (d->rangeLeft > 0) {
      d->rangeLeft -= static_cast<int32_t>(n);
      if (d->rangeLeft == 0) d->rangeLeft = -1;  // this range is sent
    }
    int s = d->stream->putBlock(d->stream->data, buffer, static_cast<int32_t>(n));
    ViewContext* cx = e->context;
    if (!r->quietLoad && cx && cx->ops && cx->ops->updateTransferGraph)
      cx->ops->updateTransferGraph(cx, r, e->bytesRead, static_cast<int32_t>(n), d->expected);
    d->pause = true;
    return s;
  }
  if (r->contentLength < r->fullLength) {
    // A partial cached copy: the engine fetches the rest from the network.
    free(d->stream);
    d->stream = nullptr;
    StopWatching(e, d);
    Post(e, 14048);
    // Choosing kFree here keeps NET_FileProcess from turning the negative result into kError, and
    // -399 stays in the entry's status.
    d->next = kFree;
    return -399;
  }
  // More ranges wait: this one's stream is completed and SetUpStream opens another for the next.
  if (d->haveRange && !d->ranges.empty()) {
    d->stream->complete(d->stream->data);
    free(d->stream);
    d->stream = nullptr;
    d->rangeLeft = 0;
    Post(e, 14371);
    d->next = kSetUpStream;
    return 1;
  }
  StopWatching(e, d);
  Post(e, 14048);
  d->next = kDone;
  return 1;
}

int OpenDirectory(ConnectionEntry* e, FileConnData* d) {
  d->dir = XP_OpenDirByType(d->path.c_str(), FileKind(d, e->record));
  if (!d->dir) return Fail(e, -223, d->path);
  d->next = kReadDirectory;
  d->isDirectory = true;
  BeginProgress(e, d);
  Post(e, 14047);
  // The users of the path add their own "/". "/tmp/" becomes "/tmp", and the root becomes the
  // empty path, for which ListingHead writes no parent link.
  if (!d->path.empty() && d->path.back() == '/') d->path.pop_back();
  return 1;
}

// Reads the whole directory in one step. After an early return the list and the open directory are
// still in d: the error state closes the directory and Free releases the entries.
int ReadDirectory(ConnectionEntry* e, FileConnData* d) {
  d->list = NET_EntryListNew();
  if (!d->list) return NET_OUT_OF_MEMORY;
  while (dirent* de = readdir(d->dir)) {
    if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
    std::string full = d->path + "/" + de->d_name;
    struct stat st;
    // Leaves out an entry that cannot be looked up, for example one deleted since readdir returned
    // it.
    if (XP_FileStatByType(full.c_str(), &st, XPFile_AnyPath) != 0) continue;
    DirEntry* entry = NET_NewDirEntry();
    char* name = entry ? NET_PercentEncode(de->d_name, 4) : nullptr;
    if (!name) {
      NET_FreeDirEntry(entry);
      return NET_OUT_OF_MEMORY;
    }
    if (S_ISDIR(st.st_mode)) {
      entry->kind = DIR_DIRECTORY;
      size_t n = strlen(name);
      char* grown = static_cast<char*>(realloc(name, n + 2));
      // A failed realloc leaves the old block alive, so it still has to be freed.
      if (!grown) {
        free(name);
        NET_FreeDirEntry(entry);
        return NET_OUT_OF_MEMORY;
      }
      name = grown;
      name[n] = '/';
      name[n + 1] = 0;
    } else {
      entry->contentInfo = NET_TypeRecordForName(de->d_name);
    }
    entry->name = name;
    entry->size = static_cast<int32_t>(st.st_size);
    entry->modified = st.st_mtime;
    // The list owns the entry only after a successful append.
    if (!NET_EntryListAppend(d->list, entry)) {
      NET_FreeDirEntry(entry);
      return NET_OUT_OF_MEMORY;
    }
  }
  Post(e, 14049);
  closedir(d->dir);
  d->dir = nullptr;
  d->next = kListingHead;
  return 1;
}

// The path is used in two forms: HTML-escaped where it is shown, percent-encoded inside the link.
int ListingHead(ConnectionEntry*, FileConnData* d) {
  std::string shown = HTMLText(d->path);
  const char* path = shown.c_str();
  char* title = PR_PrintfNew(FE_MessageText(kMsgDirectoryListingTitle), path);
  char* head = PR_PrintfNew(FE_MessageText(kMsgDirectoryListingHeading), path);
  int s = title && head ? Write(d->stream, title) : NET_OUT_OF_MEMORY;
  if (s >= 0) s = Write(d->stream, head);
  free(title);
  free(head);
  if (s >= 0 && d->path != "/" && !d->path.empty()) {
    size_t slash = d->path.rfind('/');
    // For "/usr/lib" the parent is "/usr" and the link "/usr/"; for "/usr" the parent is empty and
    // the link is "/".
    char* parent = NET_PercentEncode(slash == std::string::npos ? "" : d->path.substr(0, slash).c_str(), 4);
    // The message text follows directly inside the attribute, so it has to supply the closing
    // quote and the rest of the link.
    s = parent
            ? Write(d->stream, "<A HREF=\"" + std::string(parent) + "/" + FE_MessageText(kMsgUpToHigherLevelDirectory))
            : NET_OUT_OF_MEMORY;
    free(parent);
  }
  d->next = kListing;
  return s < 0 ? s : 1;
}

int Listing(ConnectionEntry* e, FileConnData* d) {
  if (d->stream->isWriteReady(d->stream->data) > 0) {
    d->next = kDone;
    // The writer takes the list and nulls d->list, so Free does not release it a second time.
    return NET_WriteDirectoryListing(&d->list, d->stream, d->path.c_str());
  }
  // Done at the first wait only, so a load counts once however many polls it waits.
  if (!d->waiting) {
    if (gWaitingLocalLoads++ == 0 && e->context && e->context->ops && e->context->ops->raiseNetBusy)
      e->context->ops->raiseNetBusy(e->context);
    d->waiting = true;
    e->socket = 1;
    e->serviceAlways = 1;
  }
  d->pause = true;
  return 1;
}

// The end of every load that got as far as protocolData. The file and the directory are not closed
// here, because the states leading to kFree have done that.
void Free(ConnectionEntry* e, FileConnData* d) {
  if (d->waiting && --gWaitingLocalLoads == 0 && e->context && e->context->ops && e->context->ops->lowerNetBusy)
    e->context->ops->lowerNetBusy(e->context);
  ViewContext* cx = e->context;
  if (d->progressStarted && cx && cx->ops && cx->ops->endTransferGraph)
    cx->ops->endTransferGraph(cx, e->record, d->expected, e->bytesRead);
  // Still set only when the load ended before the listing was written.
  if (d->list) {
    for (int32_t i = 0; i < d->list->count; ++i) NET_FreeDirEntry(d->list->items[i]);
    NET_EntryListFree(d->list);
  }
  free(d->stream);
  delete d;
  e->protocolData = nullptr;
}

int Step(ConnectionEntry* e, FileConnData* d) {
  switch (d->next) {
    case kStart: return Start(e, d);
    case kDelete:
    case kMove:
    case kPut:
    case kMkdir: return NET_OUT_OF_MEMORY;
    case kBegin: return Begin(e, d);
    case kOpenFile: return OpenFile(e, d);
    case kSetUpStream: return SetUpStream(e, d);
    case kOpenDirectory: return OpenDirectory(e, d);
    case kReadFile: return ReadFile(e, d);
    case kReadDirectory: return ReadDirectory(e, d);
    case kListingHead: return ListingHead(e, d);
    case kListing: return Listing(e, d);
    case kDone:
      if (d->stream) d->stream->complete(d->stream->data);
      d->next = kFree;
      return 1;
    // The status holds the failing step's code here, or NET_INTERRUPTED when NET_FileInterrupt set
    // this state.
    case kError:
      if (d->stream) d->stream->abort(d->stream->data, e->status);
      free(d->stream);
      d->stream = nullptr;
      if (d->dir) closedir(d->dir);
      d->dir = nullptr;
      StopWatching(e, d);
      d->next = kFree;
      return e->status;
  }
  return -1;
}

}  // namespace

// Runs states until one asks for a pause or the load ends. 0 means poll again; -1 means it is
// over, with the outcome in the entry's status and the load's data gone.
int NET_FileProcess(ConnectionEntry* e) {
  auto* d = static_cast<FileConnData*>(e->protocolData);
  if (!d) return -1;
  d->pause = false;
  while (true) {
    if (d->next == kFree) {
      Free(e, d);
      return -1;
    }
    int state = d->next;
    int s = Step(e, d);
    if (state <= kListingHead || state == kListing || state == kDone) e->status = s;
    // A failure goes to kError unless the step chose kFree itself. The error state is exempt, or
    // its own negative result would send it round again.
    if (s < 0 && state != kError && d->next != kFree) d->next = kError;
    // Cleanup does not wait: a pause asked for by the step that failed is ignored.
    if (d->pause && d->next != kError && d->next != kFree) return 0;
  }
}

// Finds the path, cuts the range text off it and starts the machine. Until protocolData is set, an
// early return has to delete d itself.
int NET_FileLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  auto* d = new (std::nothrow) FileConnData;
  if (!d) {
    FE_ShowAlert(e->context, FE_MessageText(kMsgOutOfMemoryInHttpLoad));
    e->status = NET_OUT_OF_MEMORY;
    return -1;
  }
  if (r->cacheFileName) {
    d->path = r->cacheFileName;
    d->fromCache = true;
  } else if (char* p = NET_LocalPathOf(r->address)) {
    d->path = p;
    free(p);
  } else {
    delete d;
    // The engine hands such an address to FTP on this result, not the status.
    e->status = NET_FILE_IS_ON_HOST;
    return NET_FILE_IS_ON_HOST;
  }
  // Stops only for the bare flag. Combined with a format, the flag is cleared below and the load
  // goes on.
  if (e->format == FO_CACHE_AND) {
    delete d;
    e->status = -1;
    return -1;
  }
  e->format &= ~FO_CACHE_AND;
  // Takes the text up to the next ";". A later call replaces an earlier one, so the record's own
  // range request wins over a range in the address.
  auto takeRange = [d](const char* after) {
    const char* end = strchr(after, ';');
    d->ranges.assign(after, end ? static_cast<size_t>(end - after) : strlen(after));
    d->haveRange = true;
  };
  if (d->fromCache) {
    if (const char* b = strstr(r->address, ";bytes=")) takeRange(b + 7);
  } else {
    // A relative path would depend on the process's working directory, so it is refused.
    if (d->path.empty() || d->path[0] != '/') {
      e->status = Fail(e, -215, d->path);
      delete d;
      return -1;
    }
    size_t at = d->path.find(";bytes=");
    if (at != std::string::npos) {
      // Copied out before the path is cut: "/tmp/a.pdf;bytes=0-99" opens "/tmp/a.pdf" and sends
      // the range "0-99".
      std::string text = d->path.substr(at + 7);
      d->path.erase(at);
      takeRange(text.c_str());
    }
  }
  if (r->rangeRequest && strncmp(r->rangeRequest, "bytes=", 6) == 0) takeRange(r->rangeRequest + 6);
  e->protocolData = d;
  e->localSource = 1;
  d->next = kStart;
  return NET_FileProcess(e);
}

// A stop takes the same way out as a failure, so the stream is aborted and the file, watch and
// counts are released by the usual states.
int NET_FileInterrupt(ConnectionEntry* e) {
  auto* d = static_cast<FileConnData*>(e->protocolData);
  e->status = NET_INTERRUPTED;
  if (!d) return -1;
  if (d->next != kFree) d->next = kError;
  d->pause = false;
  return NET_FileProcess(e);
}

void NET_FileCleanup() {}

bool NET_NextByteRange(std::string* ranges, int32_t length, int32_t* firstOut, int32_t* lastOut) {
  std::string one = *ranges;
  size_t comma = one.find(',');
  std::string rest;
  if (comma != std::string::npos) {
    rest = one.substr(comma + 1);
    one.erase(comma);
  }
  *ranges = rest;
  // The text has already moved past this range, so a refused one is used up too. "200-299,500-"
  // leaves "500-".
  size_t dash = one.find('-');
  if (dash == std::string::npos || length <= 0) return false;
  std::string a = one.substr(0, dash), b = one.substr(dash + 1);
  // 64 bits, so that a number too large for the result is compared with the length before it is
  // narrowed.
  long long first, last;
  if (a.empty()) {
    long long n = strtoll(b.c_str(), nullptr, 10);
    if (n <= 0) return false;
    // A suffix longer than the file means the whole file.
    first = n > length ? 0 : length - n;
    last = length;
  } else {
    first = strtoll(a.c_str(), nullptr, 10);
    long long m = b.empty() ? 0 : strtoll(b.c_str(), nullptr, 10);
    last = m == 0 || m > length ? length : m;
  }
  // Refuses a start at or past the end of the file, and a range such as "900-100" that ends before
  // it starts.
  if (first < 0 || first >= length || last < first) return false;
  *firstOut = static_cast<int32_t>(first);
  *lastOut = static_cast<int32_t>(last);
  return true;
}

char* NET_LocalPathOf(const char* address) {
  if (!address || XP_CompareNoCaseN(address, "IMAP://", 7) == 0) return nullptr;
  if (XP_CompareNoCaseN(address, "mailbox:", 8) == 0) {
    // A mailbox path is returned undecoded, and a missing one as an empty string rather than null.
    char* path = NET_CopyURLParts(address, URL_PART_PATH);
    return path ? path : strdup("");
  }
  if (XP_CompareNoCaseN(address, "file:", 5) != 0) return nullptr;
  char* host = NET_CopyURLParts(address, URL_PART_HOST);
  bool local = !host || !*host || XP_CompareNoCase(host, "LOCALHOST") == 0;
  free(host);
  if (!local) return nullptr;
  char* path = NET_CopyURLParts(address, URL_PART_PATH);
  if (!path) return nullptr;
  NET_DecodePercent(path);
  return path;
}

bool NET_MapsToLocalFile(const char* address) {
  char* p = NET_LocalPathOf(address);
  free(p);
  return p != nullptr;
}

// ---- Directory entries and the listing writer ------------------------------

DirEntry* NET_NewDirEntry() {
  auto* e = static_cast<DirEntry*>(calloc(1, sizeof(DirEntry)));
  // 0 is itself a possible permission value, so "not known" has to be -1.
  if (e) e->permissions = -1;
  return e;
}

DirEntryList* NET_EntryListNew() {
  auto* l = static_cast<DirEntryList*>(calloc(1, sizeof(DirEntryList)));
  if (!l) return nullptr;
  l->items = static_cast<DirEntry**>(malloc(kListGrowth * sizeof(DirEntry*)));
  if (!l->items) {
    free(l);
    return nullptr;
  }
  l->capacity = kListGrowth;
  return l;
}

// Takes the entry over only when it returns true. On false the list is unchanged and the caller
// still owns the entry.
bool NET_EntryListAppend(DirEntryList* l, DirEntry* entry) {
  if (!l) return false;
  if (l->count == l->capacity) {
    auto* grown = static_cast<DirEntry**>(realloc(l->items, (l->capacity + kListGrowth) * sizeof(DirEntry*)));
    if (!grown) return false;
    l->items = grown;
    l->capacity += kListGrowth;
  }
  l->items[l->count++] = entry;
  return true;
}

// qsort passes pointers to the slots, so the comparer receives DirEntry** and not DirEntry*.
void NET_EntryListSort(DirEntryList* l, int (*compare)(const void*, const void*)) {
  if (l && l->count > 1) qsort(l->items, l->count, sizeof(DirEntry*), compare);
}

DirEntry* NET_EntryListAt(DirEntryList* l, int32_t i) { return l && i >= 0 && i < l->count ? l->items[i] : nullptr; }

// Frees the array but not the entries, which the caller releases first.
void NET_EntryListFree(DirEntryList* l) {
  if (!l) return;
  free(l->items);
  free(l);
}

namespace {

// Null entries come first; the others are ordered by byte value, so "Zoo" stands before "abc".
int CompareNames(const void* a, const void* b) {
  const DirEntry* x = *static_cast<DirEntry* const*>(a);
  const DirEntry* y = *static_cast<DirEntry* const*>(b);
  if (!x || !y) return x ? 1 : (y ? -1 : 0);
  return strcmp(x->name ? x->name : "", y->name ? y->name : "");
}

// The stored name is percent-encoded: it goes into the link as it is and is decoded, then
// HTML-escaped, for display.
std::string ListingLine(const DirEntry* e, const char* base, int width) {
  char* decoded = strdup(e->name ? e->name : "");
  if (!decoded) return {};
  NET_DecodePercent(decoded);
  std::string shown = decoded;
  free(decoded);
  char* link = PR_PrintfNew(" <A HREF=\"%.1024s/%.1024s\">", base, e->name ? e->name : "");
  std::string line = link ? link : "";
  free(link);
  // Without a modification time the line ends after the name, with no icon, size or date.
  if (!e->modified) return line + HTMLText(shown.substr(0, 1024)) + "</A>\n";
  const ContentInfo* info = e->contentInfo;
  if (info && info->icon) {
    char* img = PR_PrintfNew("<IMG ALIGN=absbottom BORDER=0 SRC=\"%.512s\">", info->icon);
    line += img ? img : "";
    free(img);
  } else if (e->kind == DIR_DIRECTORY || e->kind == DIR_SYMLINK) {
    line += "<IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-menu\">";
  } else {
    line += "<IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-unknown\">";
  }
  // With a width of 12, "annualreport.txt" is shown as "annualrep...".
  if (static_cast<int>(shown.size()) > width) shown = shown.substr(0, width - 3) + "...";
  line += " " + HTMLText(shown) + "</A>";
  // The padding counts the unescaped text, since "&amp;" fills one column on screen. It follows
  // the "</A>", so the blanks are not part of the link.
  if (static_cast<int>(shown.size()) < width) line.append(width - shown.size(), ' ');
  time_t t = e->modified;
  char date[64] = "";
  // ctime_r ends its text with a newline, which would break the line in two.
  if (ctime_r(&t, date)) date[strcspn(date, "\n")] = 0;
  // Sizes from 1024 bytes are shown in whole Kb, rounded down: 5000 becomes 4 Kb, while 900 stays
  // 900 bytes. A size of zero is left blank.
  char* sizeText = e->size
                       ? PR_PrintfNew(" %5ld %-5s %s ", static_cast<long>(e->size > 1023 ? e->size / 1024 : e->size),
                                      e->size > 1023 ? "Kb" : "bytes", date)
                       : PR_PrintfNew("             %s ", date);
  line += sizeText ? sizeText : "";
  free(sizeText);
  if (e->kind == DIR_SYMLINK) line += "Symbolic link\n";
  else if (e->kind == DIR_DIRECTORY) line += "Directory\n";
  else if (info && info->description) line += std::string(info->description).substr(0, 256) + "\n";
  else line += "\n";
  return line;
}

}  // namespace

// Takes the list over: the caller's pointer is nulled at once, and the entries and the list are
// freed even when writing fails. Returns the first negative write result, otherwise 1.
int NET_WriteDirectoryListing(DirEntryList** slot, NetStream* stream, const char* basePath) {
  DirEntryList* l = slot ? *slot : nullptr;
  if (slot) *slot = nullptr;
  int32_t chars = NET_Layout().windowWidthInChars(stream ? stream->context : nullptr);
  // The name column is 12 wide up to 70 characters, 50 above 109, and the window's width less 59
  // in between, so 80 gives 21.
  int width = chars <= 70 ? 12 : chars > 109 ? 50 : chars - 59;
  char* base = NET_PercentEncode(basePath ? basePath : "", 4);
  int status = 1;
  NET_EntryListSort(l, CompareNames);
  for (int32_t i = 0; l && i < l->count; ++i) {
    DirEntry* e = l->items[i];
    // After a failed write the loop goes on just to free the remaining entries.
    if (status >= 0 && e) {
      int s = Write(stream, ListingLine(e, base ? base : "", width));
      if (s < 0) status = s;
    }
    NET_FreeDirEntry(e);
  }
  NET_EntryListFree(l);
  free(base);
  if (status >= 0) {
    int s = Write(stream, "\n</PRE>");
    if (s < 0) status = s;
  }
  return status;
}

namespace {
void Interrupt(ConnectionEntry* e, bool) { NET_FileInterrupt(e); }
const NetProtocolModule kFileModule = {NET_FileLoad, NET_FileProcess, Interrupt, NET_FileCleanup};
}  // namespace

void NET_RegisterFileModule() { NET_SetProtocolModule(URL_FILE, &kFileModule); }
