// The local-directory and publish tapes, and the network stream into a
// tape's page.
#include "editor/edttapefs.h"

#include <sys/stat.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <map>

#include "editor/edtfileurl.h"
#include "editor/edtpath.h"
#include "editor/edtstream.h"
#include "net/netdir.h"
#include "net/neterror.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/xp_file.h"

namespace {

char* Dup(const std::string& s) { return strdup(s.c_str()); }

// Resolved against the base when there is one; false when that fails.
bool Absolute(const std::string& base, bool hasBase, const char* address, std::string* out) {
  // An empty address is refused here, so it never reaches the resolver or becomes an entry of a
  // tape.
  if (!address || !*address) return false;
  if (!hasBase) {
    *out = address;
    return true;
  }
  char* resolved = NET_ResolveAgainstBase(base.c_str(), address);
  if (!resolved) return false;
  *out = resolved;
  free(resolved);
  return true;
}

// The file the loader would read: the address's escapes decoded.
std::string PathOf(const std::string& address) {
  // An address that has no local path gives "", which IsRegularFile answers with false.
  char* path = NET_LocalPathOf(address.c_str());
  std::string out = path ? path : "";
  free(path);
  return out;
}

// st is filled in by the stat call and means something only when the answer is true.
bool IsRegularFile(const std::string& path, struct stat* st) {
  return !path.empty() && XP_FileStatByType(path.c_str(), st, XPFile_AnyPath) == 0 && S_ISREG(st->st_mode);
}

// Upload callbacks carry an id and look the tape up here, so one that arrives after its tape is
// gone finds nothing instead of a dangling pointer.
std::map<uintptr_t, CTapeFSPublish*>& LivePublishTapes() {
  static std::map<uintptr_t, CTapeFSPublish*> live;
  return live;
}

// The extra zeroed slot ends the list. Since all slots start null, FreeList also copes with a list
// that was only partly filled.
char** NewList(size_t count) { return static_cast<char**>(calloc(count + 1, sizeof(char*))); }
void WipeFree(char* secret) {
  if (!secret) return;
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // about to be freed.
  volatile char* p = secret;
  for (size_t i = 0; secret[i]; ++i) p[i] = 0;
  free(secret);
}
void FreeList(char** list) {
  if (!list) return;
  for (char** p = list; *p; ++p) free(*p);
  free(list);
}

}  // namespace

// No separator is added, so the directory must already end in one.
std::string TapeJoin(const std::string& directory, const std::string& name) { return directory + name; }

// The slash is kept, so "pub/page.html" gives "pub/", ready for TapeJoin. Without any slash the
// answer is empty.
std::string TapeDirectoryOf(const std::string& address) {
  size_t slash = address.rfind('/');
  return slash == std::string::npos ? std::string() : address.substr(0, slash + 1);
}

// clear() alone only resets the length and may leave the characters in memory, so they are
// overwritten first.
void TapeWipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// ---- Local directory ---------------------------------------------------------------------------

CTapeFSFile::CTapeFSFile(const char* directory, const char* destination)
    : directory_(directory ? directory : ""), destination_(destination ? destination : "") {}

// Frees the records only. Files on disk are kept or put back by Complete, which has to run for
// that to happen.
CTapeFSFile::~CTapeFSFile() {
  for (IStreamOut* s : streams_) delete s;
  for (TapeBackup* b : backups_) delete b;
}

// The first base wins and later calls are ignored, so indexes already given out keep referring to
// addresses resolved the same way.
void CTapeFSFile::SetSourceBase(const char* address) {
  if (hasSourceBase_ || !address) return;
  sourceBase_ = address;
  hasSourceBase_ = true;
}

// Answers the index used by all the other calls. The first file added is the page and takes its
// name from the destination; the rest keep the file name of their own address.
int32_t CTapeFSFile::AddFile(const char* address, const char*, int16_t) {
  std::string absolute;
  if (!Absolute(sourceBase_, hasSourceBase_, address, &absolute)) return kTapeAddFailed;
  bool first = sources_.empty();
  char* name = FE_EditorFileNameOfURL(first ? destination_.c_str() : absolute.c_str());
  if (!name) return kTapeAddFailed;
  std::string n = name;
  free(name);
  if (!first) {
    // A file that already lies at its target must not be copied onto itself: opening it for
    // writing would first move the source away. The page is exempt, since saving in place is
    // normal.
    char* there = NET_ResolveAgainstBase(destination_.c_str(), n.c_str());
    bool same = there && SameAddress(absolute.c_str(), there, nullptr, nullptr);
    free(there);
    if (same) return kTapeAlreadyThere;
  }
  // The same source added again gets its earlier index, so it is written once however often the
  // page refers to it.
  for (size_t i = 0; i < sources_.size(); ++i)
    if (SameAddress(absolute.c_str(), sources_[i].c_str(), nullptr, nullptr)) return static_cast<int32_t>(i);
  // The four lists grow together, so an index valid for one is valid for all.
  sources_.push_back(absolute);
  names_.push_back(n);
  streams_.push_back(nullptr);
  backups_.push_back(nullptr);
  return static_cast<int32_t>(sources_.size() - 1);
}

char* CTapeFSFile::SourceAddress(int32_t index) { return Valid(index) ? Dup(sources_[index]) : nullptr; }
char* CTapeFSFile::DestinationAddress() { return Dup(destination_); }
char* CTapeFSFile::DestinationName(int32_t index) { return Valid(index) ? Dup(names_[index]) : nullptr; }
char* CTapeFSFile::DestinationDirectory() { return Dup(directory_); }

bool CTapeFSFile::DestinationExists(int32_t index) {
  if (!Valid(index)) return false;
  struct stat st;
  return IsRegularFile(PathOf(TapeJoin(directory_, names_[index])), &st);
}

// Moves an existing file aside by renaming it, so its contents survive untouched while the new one
// is written. Zero means the destination is free to be created; any other code leaves the record
// inactive, and Complete passes it over.
int CTapeFSFile::MakeBackup(const char* destination, TapeBackup* record) {
  if (!destination || !*destination || !NET_MapsToLocalFile(destination)) return 3;
  std::string path = PathOf(destination);
  if (path.empty()) return 6;
  record->destinationPath = path;
  struct stat st;
  // Nothing stands at the destination, so there is nothing to move. The empty backupPath tells
  // Complete that there is no old file to bring back.
  if (XP_FileStatByType(path.c_str(), &st, XPFile_AnyPath) != 0) {
    record->active = true;
    return 0;
  }
  // Renaming needs write permission on the directory, not on the file, so without this test a
  // read-only file would be replaced.
  if (!(st.st_mode & S_IWUSR)) return 1;
  char* backup = FE_EditorBackupFileName(destination);
  if (!backup || !*backup) {
    free(backup);
    return 6;
  }
  record->backupPath = backup;
  free(backup);
  struct stat old;
  // A backup left over from before is removed first to free the name for the rename.
  if (IsRegularFile(record->backupPath, &old) && XP_FileUnlink(record->backupPath.c_str(), XPFile_AnyPath) != 0)
    return 7;
  if (XP_FileRenameByType(path.c_str(), XPFile_AnyPath, record->backupPath.c_str(), XPFile_AnyPath) != 0) return 8;
  record->active = true;
  return 0;
}

IStreamOut* CTapeFSFile::OpenStream(int32_t index) {
  if (!Valid(index)) return nullptr;
  delete backups_[index];
  backups_[index] = new TapeBackup;
  std::string destination = TapeJoin(directory_, names_[index]);
  if (MakeBackup(destination.c_str(), backups_[index]) != 0) return nullptr;
  // Only the page can be text; images and other files are always binary. The flag given to the
  // stream below follows the same rule.
  const char* mode = index == 0 && !pageIsBinary ? "w+" : "wb+";
  FILE* file = XP_FileOpenByType(backups_[index]->destinationPath.c_str(), XPFile_AnyPath, mode);
  if (!file) return nullptr;
  // The tape keeps ownership of the stream it returns; callers end it through CloseStream and do
  // not delete it.
  delete streams_[index];
  streams_[index] = new CStreamOutFile(file, index != 0 || pageIsBinary);
  return streams_[index];
}

void CTapeFSFile::CloseStream(int32_t index) {
  if (!Valid(index)) return;
  delete streams_[index];
  streams_[index] = nullptr;
}

// Ends the tape's life: it deletes itself, so it must have been made with new and must not be
// touched afterwards. Streams go first, so that no file is still being written when it is renamed
// or removed.
void CTapeFSFile::Complete(bool success, TapeDoneCallback callback, void* closure) {
  for (IStreamOut*& s : streams_) {
    delete s;
    s = nullptr;
  }
  // This tells whether the old files are in order, not whether the save worked: a failed save
  // whose backups all went back still answers true.
  bool ok = true;
  for (TapeBackup* b : backups_) {
    if (!b || !b->active) continue;
    if (success) {
      struct stat st;
      if (!b->backupPath.empty() && XP_FileStatByType(b->backupPath.c_str(), &st, XPFile_AnyPath) == 0) {
        // The new file was created with default permissions, so it takes over those of the old
        // one. The mask drops the file type bits: 0100644 becomes 0644.
        chmod(b->destinationPath.c_str(), st.st_mode & 07777);
        XP_FileUnlink(b->backupPath.c_str(), XPFile_AnyPath);
      }
    } else if (!b->backupPath.empty()) {
      // The half-written file is removed to make way for the backup that returns to its name.
      XP_FileUnlink(b->destinationPath.c_str(), XPFile_AnyPath);
      // A backup that cannot go back is a file the user may lose: say so.
      if (XP_FileRenameByType(b->backupPath.c_str(), XPFile_AnyPath, b->destinationPath.c_str(), XPFile_AnyPath) != 0)
        ok = false;
    }
  }
  if (callback) callback(ok, closure);
  delete this;
}

// ---- Publishing ---------------------------------------------------------------------------------

CTapeFSPublish::CTapeFSPublish(ViewContext* context, const char* destination, const char* userName,
                               const char* password, const char* tempDirectory)
    : context_(context),
      destination_(destination ? destination : ""),
      userName_(userName ? userName : ""),
      password_(password ? password : ""),
      tempDirectory_(tempDirectory ? tempDirectory : "") {
  static uintptr_t next = 0;
  // Ids start at 1 and are not handed out again, so a late callback cannot hit a newer tape by
  // chance, and 0 never stands for one.
  id_ = ++next;
  LivePublishTapes()[id_] = this;
  int kind = NET_SchemeKind(destination_.c_str());
  http_ = kind == URL_HTTP || kind == URL_HTTPS;
}

CTapeFSPublish::~CTapeFSPublish() {
  // Covers tapes dropped at any stage: the stream is deleted before its scratch file is unlinked,
  // and an empty name means there is no file to remove.
  for (size_t i = 0; i < tempNames_.size(); ++i) {
    delete streams_[i];
    if (!tempNames_[i].empty()) XP_FileUnlink(tempNames_[i].c_str(), XPFile_Temporary);
  }
  TapeWipe(password_);
  // From here on Find answers null for this id, which turns a late UploadDone into a no-op.
  LivePublishTapes().erase(id_);
  liveTag_ = 0;
}

CTapeFSPublish* CTapeFSPublish::Find(uintptr_t id) {
  auto it = LivePublishTapes().find(id);
  if (it == LivePublishTapes().end()) return nullptr;
  assert(it->second->liveTag_ == kLiveTag);
  return it->second;
}

void CTapeFSPublish::SetSourceBase(const char* address) {
  if (hasSourceBase_ || !address) return;
  sourceBase_ = address;
  hasSourceBase_ = true;
}

int32_t CTapeFSPublish::AddFile(const char* address, const char*, int16_t) {
  std::string absolute;
  if (!Absolute(sourceBase_, hasSourceBase_, address, &absolute)) return kTapeAddFailed;
  for (size_t i = 0; i < sources_.size(); ++i)
    if (SameAddress(absolute.c_str(), sources_[i].c_str(), nullptr, nullptr)) return static_cast<int32_t>(i);
  std::string target;
  // The page goes to the destination exactly as given; each later file goes into the destination's
  // directory under its own file name.
  if (sources_.empty()) {
    target = destination_;
  } else {
    char* name = FE_EditorFileNameOfURL(absolute.c_str());
    if (!name) return kTapeAddFailed;
    std::string directory =
        !destination_.empty() && destination_.back() == '/' ? destination_ : TapeDirectoryOf(destination_);
    target = directory + name;
    free(name);
    // A file already at its target address needs no upload and gets no index.
    char* there = NET_ResolveAgainstBase(destination_.c_str(), target.c_str());
    bool same = there && SameAddress(absolute.c_str(), there, nullptr, nullptr);
    free(there);
    if (same) return kTapeAlreadyThere;
  }
  sources_.push_back(absolute);
  destinations_.push_back(target);
  tempNames_.emplace_back();
  streams_.push_back(nullptr);
  return static_cast<int32_t>(sources_.size() - 1);
}

char* CTapeFSPublish::SourceAddress(int32_t index) { return Valid(index) ? Dup(sources_[index]) : nullptr; }
char* CTapeFSPublish::DestinationAddress() { return Dup(destination_); }

char* CTapeFSPublish::DestinationName(int32_t index) {
  if (!Valid(index)) return nullptr;
  size_t slash = destinations_[index].rfind('/');
  // A destination that ends in a slash gives an empty name; one without any slash gives null.
  return slash == std::string::npos ? nullptr : Dup(destinations_[index].substr(slash + 1));
}

char* CTapeFSPublish::DestinationDirectory() {
  std::string directory = TapeDirectoryOf(destination_);
  return directory.empty() ? nullptr : Dup(directory);
}

IStreamOut* CTapeFSPublish::OpenStream(int32_t index) {
  if (!Valid(index)) return nullptr;
  // tempDirectory_ has to end in a separator. Index 2 gives "publ2.tmp" after it.
  std::string name = tempDirectory_ + "publ" + std::to_string(index) + ".tmp";
  const char* mode = index == 0 && !pageIsBinary ? "w+" : "wb+";
  FILE* file = XP_FileOpenByType(name.c_str(), XPFile_Temporary, mode);
  if (!file) {
    // An empty temp name marks a file with nothing to send; Complete skips it and the destructor
    // has nothing to unlink.
    tempNames_[index].clear();
    return nullptr;
  }
  tempNames_[index] = name;
  delete streams_[index];
  // A scratch copy for the upload, deleted after it: not synced.
  streams_[index] = new CStreamOutFile(file, index != 0 || pageIsBinary, false);
  return streams_[index];
}

void CTapeFSPublish::CloseStream(int32_t index) {
  // An index whose stream is already closed is passed over, which lets Complete call this for
  // every file.
  if (!Valid(index) || !streams_[index]) return;
  // What the last flush could not write makes the copy short: it must not
  // go up as if whole.
  static_cast<CStreamOutFile*>(streams_[index])->Close();
  if (streams_[index]->Status() != 0) {
    XP_FileUnlink(tempNames_[index].c_str(), XPFile_Temporary);
    tempNames_[index].clear();
  }
  delete streams_[index];
  streams_[index] = nullptr;
}

// The callback runs while the tape still exists, then the tape is gone. Callers must return at
// once without touching a member.
void CTapeFSPublish::Finish(bool ok) {
  if (callback_) callback_(ok, closure_);
  delete this;
}

void CTapeFSPublish::Complete(bool success, TapeDoneCallback callback, void* closure) {
  callback_ = callback;
  closure_ = closure;
  // Closing comes before counting, because a failed last flush clears the temp name and so takes
  // that file out of the upload.
  for (size_t i = 0; i < streams_.size(); ++i) CloseStream(static_cast<int32_t>(i));
  size_t named = 0;
  for (const std::string& n : tempNames_)
    if (!n.empty()) ++named;
  if (!success || named == 0) {
    Finish(true);
    return;
  }
  // The page, file 0, goes last.
  char** files = NewList(named);
  char** targets = NewList(named);
  auto* modes = static_cast<uint8_t*>(calloc(named, 1));
  char* location = nullptr;
  bool made = files && targets && modes;
  size_t at = 0;
  // Counts down so that file 0 comes out last. With files 0, 1 and 2, where 1 has no temp name,
  // the lists hold 2 and then 0, matching named, which is 2. A failed allocation ends the loop
  // early.
  for (size_t i = tempNames_.size(); made && i-- > 0;) {
    if (tempNames_[i].empty()) continue;
    files[at] = Dup(tempNames_[i]);
    targets[at] = Dup(destinations_[i]);
    modes[at] = i == 0 && !pageIsBinary ? 1 : 0;
    made = files[at] && targets[at];
    ++at;
  }
  // For schemes other than HTTP the user name and password are built into the address; for HTTP
  // they are passed as separate arguments.
  if (made && !http_) {
    made =
        NET_MakePublishAddress(&location, TapeDirectoryOf(destination_).c_str(), userName_.c_str(), password_.c_str());
  }
  // Nothing has been handed to the network yet, so everything is freed here before Finish deletes
  // the tape.
  if (!made || !context_) {
    FreeList(files);
    FreeList(targets);
    free(modes);
    WipeFree(location);
    Finish(false);
    return;
  }
  if (http_) {
    // The id travels as the closure instead of the tape's pointer, and UploadDone turns it back
    // into a tape if that still exists.
    NET_PublishFiles(context_, files, targets, modes, destination_.c_str(), userName_.c_str(), password_.c_str(),
                     UploadDone, reinterpret_cast<void*>(id_));
  } else {
    NET_PublishFiles(context_, files, targets, modes, location, nullptr, nullptr, UploadDone,
                     reinterpret_cast<void*>(id_));
  }
  // The address carries the password, so it is wiped, not just freed. Only a local is used after
  // the call, which holds even if UploadDone has already run and deleted the tape.
  WipeFree(location);
}

void CTapeFSPublish::UploadDone(URLRecord* record, int32_t status, ViewContext*) {
  if (!record) return;
  CTapeFSPublish* tape = Find(reinterpret_cast<uintptr_t>(record->ownerData));
  if (!tape) return;
  // Cleared so that a second call with the same record looks up id 0 and finds no tape.
  record->ownerData = nullptr;
  int32_t server = record->statusCode;
  // Zero means no server status was given and does not count as a refusal. 204 passes, 403 is
  // refused.
  bool refused = server != 0 && (server < 200 || server >= 300);
  // A load that failed has shown its error; a server's refusal comes as a
  // page, which the editor's window does not show.
  if (status >= 0 && refused && tape->context_) {
    std::string text = "Error uploading files: the server responded with status " + std::to_string(server) + ".";
    FE_ShowAlert(tape->context_, text.c_str());
  }
  tape->Finish(status >= 0 && !refused);
}

// ---- The stream into file 0 ------------------------------------------------------------------

namespace {

struct TapeStreamData {
  ITapeFileSystem* tape;
  IStreamOut* out;
};

int TapePut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<TapeStreamData*>(data);
  d->out->Write(bytes, length);
  // Checked after every write, so that a full disk is reported at the block that hit it.
  return d->out->Status() != 0 ? -1 : 0;
}
// Always claims room for more, so the sender is never asked to wait.
unsigned TapeReady(void*) { return 0x7FFFFFFF; }
void TapeEnd(TapeStreamData* d, bool completed) {
  // A last flush that fails (a full disk) must not pass for a whole page.
  if (auto* file = dynamic_cast<CStreamOutFile*>(d->out)) file->Close();
  // The status is read after Close, which may still fail, and before CloseStream, which deletes
  // the stream. The result is 0 while loading, 1 for a whole page and -1 for a failed or aborted
  // one.
  d->tape->pageStreamResult = completed && d->out->Status() == 0 ? 1 : -1;
  d->tape->CloseStream(0);
  delete d;
}
void TapeComplete(void* data) { TapeEnd(static_cast<TapeStreamData*>(data), true); }
void TapeAbort(void* data, int) { TapeEnd(static_cast<TapeStreamData*>(data), false); }

}  // namespace

// The tape must outlive the stream, whose callbacks write to it. The end of the stream closes only
// file 0; calling Complete on the tape is left to the caller.
NetStream* EDIT_TapeFileStream(ITapeFileSystem* tape) {
  if (!tape) return nullptr;
  tape->pageStreamResult = 0;
  IStreamOut* out = tape->OpenStream(0);
  if (!out) {
    tape->pageStreamResult = -1;
    return nullptr;
  }
  auto* data = new TapeStreamData{tape, out};
  NetStream* stream =
      NET_MakeStream("Editor Tape FS stream", TapePut, TapeComplete, TapeAbort, TapeReady, data, nullptr);
  // With no stream, neither TapeComplete nor TapeAbort will ever run, so their clean-up is done
  // here.
  if (!stream) {
    tape->CloseStream(0);
    tape->pageStreamResult = -1;
    delete data;
  }
  return stream;
}
