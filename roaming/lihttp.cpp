// The roaming store on a web server. Each request is a URL record loaded by
// the network library in output format 32 with its command as ownerData;
// the roaming converter hands a body to the command that wants one. An exit
// routine only stores the result: the caller hears it from a 1 ms timer.
// Downloads land in a file the command reserved (0600, opened exclusively),
// since roamed files carry cookies and keys.
#include "roaming/lihttp.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mail/panes/msgprogctx.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "roaming/liint.h"
#include "runtime/frontend/feevents.h"
#include "runtime/xp_file.h"

namespace {

// Runs each storage operation as one or more URL loads carried by a single heap command object. A
// storage method creates the command and a record pointing to it; a wanted body reaches the
// command through RoamingConverter and the Stream functions, and the exit routine then turns the
// load status and HTTP code into an LI result. After the last step Deliver() schedules report(),
// which calls back and deletes the command. Upload and login commands keep a pointer to the
// storage for their later requests, so it has to outlive them. All loads share the storage's
// progress context and are stopped through it.
constexpr OutputFormat kRoamingFormat = 32;

class HttpRemoteStorage;

// The base of every request object.
class CHTTPCommand {
 public:
  virtual ~CHTTPCommand() = default;
  virtual int putBlock(const char*, int32_t) { return 0; }
  virtual unsigned writeReady() { return 65535; }
  virtual void complete() {}
  virtual void abort(int) {}
  // False means no stream is made, so a command that does not override this receives no body
  // bytes.
  virtual bool openStream() { return false; }
  bool acceptNoStream = false;
};

// Two statuses keep a meaning of their own for the caller; the other failures are folded into
// LI_SERVER_ERROR.
int StatusResult(int status) {
  if (status == -219) return LI_NO_HOST;
  if (status == -201) return LI_INTERRUPTED;
  return LI_SERVER_ERROR;
}

int LoadResult(const CHTTPCommand* c, URLRecord* r, int status) {
  // Status -208 is forgiven for a command that needs no body, but the HTTP code still decides: a
  // PUT ending in -208 with code 403 gives LI_REFUSED.
  if (status == -208 && c->acceptNoStream) status = 0;
  if (status < 0) return StatusResult(status);
  int code = r->statusCode;
  // Codes up to 298 pass, 0 included, and so does 304. Thus 204 gives 0, 302 and 404 give
  // LI_NOT_FOUND, and 500 falls through to LI_SERVER_ERROR.
  if (code <= 298 || code == 304) return 0;
  if (code == 301 || code == 302 || code == 404) return LI_NOT_FOUND;
  if (code == 401 || code == 403) return LI_REFUSED;
  return LI_SERVER_ERROR;
}

// The stamp rule: a Last-Modified date in decimal seconds, else 14.
int StampOf(URLRecord* r, int result, std::string* stamp) {
  // An earlier error passes through unchanged. A request that succeeded without a date still ends
  // as LI_NO_STAMP, and stamp is written only when 0 is returned.
  if (result != 0) return result;
  if (r->lastModified == 0) return LI_NO_STAMP;
  *stamp = std::to_string(static_cast<long long>(r->lastModified));
  return 0;
}

int StreamPut(void* data, const char* bytes, int32_t length) {
  return static_cast<CHTTPCommand*>(data)->putBlock(bytes, length);
}
void StreamComplete(void* data) { static_cast<CHTTPCommand*>(data)->complete(); }
void StreamAbort(void* data, int status) { static_cast<CHTTPCommand*>(data)->abort(status); }
unsigned StreamReady(void* data) { return static_cast<CHTTPCommand*>(data)->writeReady(); }

NetStream* RoamingConverter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  if (!record || !record->ownerData) return nullptr;
  auto* c = static_cast<CHTTPCommand*>(record->ownerData);
  // The command prepares its file or list here, before the first byte can arrive; if it declines,
  // no stream is made.
  if (!c->openStream()) return nullptr;
  return NET_MakeStream("LI", StreamPut, StreamComplete, StreamAbort, StreamReady, c, context);
}

char** OneString(const std::string& s) {
  // calloc clears both entries, so the unused second one is the null that ends the list.
  char** list = static_cast<char**>(calloc(2, sizeof(char*)));
  if (list) list[0] = strdup(s.c_str());
  return list;
}

class HttpRemoteStorage : public LIRemoteStorage {
 public:
  HttpRemoteStorage(const char* base, const char* password)
      : baseURL_(base ? base : ""), password_(password ? password : "") {
    if (baseURL_.empty() || baseURL_.back() != '/') baseURL_ += '/';
    char* user = nullptr;
    // A preference that cannot be read leaves the default in place: an empty user name here, and
    // the upload through a temporary name below.
    if (PREF_ReadStringCopy("li.login.name", &user) == 0 && user) userName_ = user;
    free(user);
    bool simple = false;
    if (PREF_ReadBool("li.server.http.useSimplePut", &simple) == 0) useSimplePut_ = simple;
    progressContext_ = MSG_NewProgressContextNoConfirm();
    LI_RegisterHttpConverter();
  }
  ~HttpRemoteStorage() override {
    // The loads run in this context, so they are stopped before it is freed.
    NET_StopWindowLoadsQuiet(progressContext_);
    MSG_FreeProgressContext(progressContext_);
    NET_RemoveContentConverter("*", kRoamingFormat);
  }

  void lastModified(const char* path, LIStampCallback callback, void* closure) override;
  void download(const char* path, const char* localName, LIStampCallback callback, void* closure) override;
  void upload(const char* path, const char* localPath, LIStampCallback callback, void* closure) override;
  void bindProgressWindow(FE_ProgressWindow* window) override { MSG_BindProgressWindow(progressContext_, window); }
  char* describe() override { return strdup((baseURL_ + userName_).c_str()); }
  void enumerateFolder(const char* path, LIListCallback callback, void* closure) override;
  void interrupt() override { NET_StopWindowLoadsNoted(progressContext_); }
  void verifyLogin(LIResultCallback callback, void* closure) override;
  void deleteFile(const char* path, LIResultCallback callback, void* closure) override;

  std::string address(const std::string& path) const {
    std::string a = baseURL_ + path;
    // The limit covers the whole address, base included: with a base of 30 characters, 369
    // characters of the path are kept.
    if (a.size() > 399) a.resize(399);
    return a;
  }
  // Starts a load of the address for the command; the exit routine runs once.
  URLRecord* request(const std::string& address, int32_t method, CHTTPCommand* command) {
    // Only builds the record; nothing is loaded until start(). In between the caller may add a
    // body, upload lists or a new URI, and a null result is left for StartOrFail to report.
    URLRecord* r = NET_AllocURLRecord(address.c_str(), 3);
    if (!r) return nullptr;
    if (sendCredentials_) {
      // The record gets its own copies and does not point into the strings of the storage.
      r->userName = strdup(userName_.c_str());
      r->password = strdup(password_.c_str());
    }
    r->method = method;
    // Stored as a void pointer made from the base class. The exit routines cast it straight to the
    // derived class, which holds as long as CHTTPCommand stays the first and only base of the
    // commands.
    r->ownerData = command;
    return r;
  }
  void start(URLRecord* r, NetExitRoutine exit) { NET_BeginURLLoad(r, kRoamingFormat, progressContext_, exit); }

  std::string baseURL_;
  std::string userName_;
  std::string password_;
  bool sendCredentials_ = true;
  bool useSimplePut_ = false;
  ViewContext* progressContext_ = nullptr;
};

// The caller's callback runs from a timer, then the command goes.
template <typename Command>
void Deliver(Command* c) {
  // report() is not virtual, so the template parameter has to be the command's real class.
  // report() deletes the command, so code that has called Deliver() should treat it as given away.
  LI_Later([](void* p) { static_cast<Command*>(p)->report(); }, c, 1);
}

// A request that cannot even be made fails like a lost connection.
template <typename Command>
void StartOrFail(HttpRemoteStorage* s, URLRecord* r, NetExitRoutine exit, Command* c) {
  if (!r) {
    // This failure goes through the timer too, so the caller's callback does not run inside the
    // call that asked for the request.
    c->result = LI_NO_MEMORY;
    Deliver(c);
    return;
  }
  s->start(r, exit);
}

// ---- lastModified ---------------------------------------------------------------
class lastModifiedEnvironmentHTTP : public CHTTPCommand {
 public:
  lastModifiedEnvironmentHTTP(LIStampCallback cb, void* closure) : callback(cb), closure(closure) {}
  void report() {
    // The stamp text belongs to the command, which is deleted next, so a callback that needs it
    // later has to copy it.
    callback(closure, result, result == 0 ? stamp.c_str() : nullptr);
    delete this;
  }
  static void Exit(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<lastModifiedEnvironmentHTTP*>(r->ownerData);
    // The date and HTTP code are read from the record, so it is released only after this.
    c->result = StampOf(r, LoadResult(c, r, status), &c->stamp);
    NET_ReleaseURLRecord(r);
    Deliver(c);
  }
  LIStampCallback callback;
  void* closure;
  std::string stamp;
  int result = 0;
};

void HttpRemoteStorage::lastModified(const char* path, LIStampCallback callback, void* closure) {
  auto* c = new lastModifiedEnvironmentHTTP(callback, closure);
  StartOrFail(this, request(address(path), URL_HEAD, c), lastModifiedEnvironmentHTTP::Exit, c);
}

// ---- download -------------------------------------------------------------------
class startDownloadEnvironment : public CHTTPCommand {
 public:
  startDownloadEnvironment(LIStampCallback cb, void* closure, const char* local)
      : callback(cb), closure(closure), localName(local) {}
  ~startDownloadEnvironment() override {
    if (file) fclose(file);
  }
  bool openStream() override {
    // The exclusive open below fails on an existing name, so an old copy is removed first. This
    // happens when a body arrives, not when the download is asked for.
    XP_FileUnlink(localName.c_str(), XPFile_AnyPath);
    int fd = open(localName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    file = fdopen(fd, "wb");
    // fdopen takes over the descriptor only when it succeeds; otherwise it has to be closed here.
    if (!file) close(fd);
    return file != nullptr;
  }
  int putBlock(const char* bytes, int32_t length) override {
    if (!file || XP_FileWriteBytes(bytes, length, file) != length) {
      // Remembered because the stream is ended later, by complete() or abort(), and both turn the
      // flag into LI_CANT_WRITE.
      writeFailed = true;
      return -1;
    }
    return 0;
  }
  void complete() override {
    // Buffered bytes may fail to reach the disk only at the close, so its result counts as well.
    // Clearing file afterwards keeps the destructor from closing it again.
    bool ok = file && XP_FileCloseSync(file) == 0;
    file = nullptr;
    result = ok && !writeFailed ? 0 : LI_CANT_WRITE;
  }
  void abort(int status) override {
    if (file) fclose(file);
    file = nullptr;
    // A partial download is removed, so that it cannot be taken for the whole file.
    XP_FileUnlink(localName.c_str(), XPFile_AnyPath);
    result = writeFailed ? LI_CANT_WRITE : StatusResult(status);
  }
  void report() {
    callback(closure, result, result == 0 ? stamp.c_str() : nullptr);
    delete this;
  }
  static void Exit(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<startDownloadEnvironment*>(r->ownerData);
    int res = LoadResult(c, r, status);
    // The error of the load goes first; the local one counts when the load itself succeeded. Code
    // 200 with a failed close gives LI_CANT_WRITE.
    if (res == 0 && c->result != 0) res = c->result;
    c->result = StampOf(r, res, &c->stamp);
    NET_ReleaseURLRecord(r);
    Deliver(c);
  }
  LIStampCallback callback;
  void* closure;
  std::string localName;
  std::string stamp;
  int result = 0;
  FILE* file = nullptr;
  bool writeFailed = false;
};

void HttpRemoteStorage::download(const char* path, const char* localName, LIStampCallback callback, void* closure) {
  auto* c = new startDownloadEnvironment(callback, closure, localName);
  StartOrFail(this, request(address(path), URL_GET, c), startDownloadEnvironment::Exit, c);
}

// ---- upload ---------------------------------------------------------------------
class startUploadEnvironment : public CHTTPCommand {
 public:
  startUploadEnvironment(LIStampCallback cb, const char* path, void* closure, HttpRemoteStorage* s, const char* local)
      : callback(cb), remotePath(path), closure(closure), storage(s), localPath(local) {
    acceptNoStream = true;
  }
  void report() {
    callback(closure, result, result == 0 ? stamp.c_str() : nullptr);
    delete this;
  }
  // First step of the chain PUT, MOVE, HEAD, in which this one command is the owner of each record
  // in turn. With useSimplePut_ the PUT goes straight to the final name and the MOVE is left out.
  void put() {
    std::string target = remotePath;
    if (!storage->useSimplePut_) {
      char name[48];
      snprintf(name, sizeof name, "li%ld.tmp", random());
      size_t slash = remotePath.rfind('/');
      // The temporary name stays in the target's folder: "mail/inbox" may go up as
      // "mail/li12345.tmp", and "inbox" as "li12345.tmp".
      tempName = slash == std::string::npos ? name : remotePath.substr(0, slash) + "/" + name;
      target = tempName;
    }
    std::string full = storage->address(target);
    URLRecord* r = storage->request(full, URL_PUT, this);
    if (r) {
      r->uploadFiles = OneString(localPath);
      r->uploadTargets = OneString(full);
    }
    StartOrFail(storage, r, PutDone, this);
  }
  static void PutDone(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<startUploadEnvironment*>(r->ownerData);
    int res = LoadResult(c, r, status);
    NET_ReleaseURLRecord(r);
    if (res != 0) {
      // Missing remote folders are not made: the PUT's result is final.
      c->result = res;
      // The result is already stored, so it outlasts the DELETE. An empty tempName means a simple
      // PUT, which has no temporary resource to remove.
      if (!c->tempName.empty()) c->removeTemp();
      else Deliver(c);
      return;
    }
    if (c->storage->useSimplePut_) c->head();
    else c->move();
  }
  void move() {
    std::string full = storage->address(remotePath);
    URLRecord* r = storage->request(storage->address(tempName), URL_MOVE, this);
    if (r) {
      size_t at = full.find('/', full.size() > 8 ? 8 : full.size());
      r->newURI = strdup(at == std::string::npos ? "/" : full.c_str() + at);
    }
    StartOrFail(storage, r, MoveDone, this);
  }
  static void MoveDone(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<startUploadEnvironment*>(r->ownerData);
    int res = LoadResult(c, r, status);
    NET_ReleaseURLRecord(r);
    if (res != 0) {
      c->result = res;
      c->removeTemp();
      return;
    }
    // After the MOVE the resource bears its final name, so the temporary one is forgotten.
    c->tempName.clear();
    c->head();
  }
  // A failed step leaves no temporary resource behind.
  void removeTemp() {
    // The address is built from tempName before the next line clears it.
    URLRecord* r = storage->request(storage->address(tempName), URL_DELETE, this);
    tempName.clear();
    if (!r) {
      Deliver(this);
      return;
    }
    // The status of the DELETE is ignored, so the caller hears of the step that failed first.
    storage->start(r, [](URLRecord* rec, int32_t, ViewContext*) {
      auto* c = static_cast<startUploadEnvironment*>(rec->ownerData);
      NET_ReleaseURLRecord(rec);
      Deliver(c);
    });
  }
  void head() {
    // PUT and MOVE may end without a stream; from here on status -208 counts as a failure again.
    acceptNoStream = false;
    StartOrFail(storage, storage->request(storage->address(remotePath), URL_HEAD, this), HeadDone, this);
  }
  static void HeadDone(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<startUploadEnvironment*>(r->ownerData);
    // The HEAD decides the result of the whole upload, since the caller is to receive the server's
    // stamp of the new resource.
    c->result = StampOf(r, LoadResult(c, r, status), &c->stamp);
    NET_ReleaseURLRecord(r);
    Deliver(c);
  }
  LIStampCallback callback;
  std::string remotePath;
  void* closure;
  std::string stamp;
  int result = 0;
  HttpRemoteStorage* storage;
  std::string localPath;
  std::string tempName;
};

void HttpRemoteStorage::upload(const char* path, const char* localPath, LIStampCallback callback, void* closure) {
  (new startUploadEnvironment(callback, path, closure, this, localPath))->put();
}

// ---- listing --------------------------------------------------------------------
class enumerateFolderEnvironment : public CHTTPCommand {
 public:
  enumerateFolderEnvironment(LIListCallback cb, void* closure) : callback(cb), closure(closure) {}
  ~enumerateFolderEnvironment() override { delete list; }
  bool openStream() override {
    list = new LIFolderList;
    // The parser fills the list without owning it; the command deletes the list unless report()
    // has passed it on.
    parser = std::make_unique<LIListingParser>(list);
    return true;
  }
  int putBlock(const char* bytes, int32_t length) override {
    parser->feed(bytes, static_cast<size_t>(length));
    return 0;
  }
  void complete() override { result = 0; }
  void abort(int status) override {
    // The parser still holds the address of the deleted list, so no bytes may be fed after this.
    delete list;
    list = nullptr;
    result = StatusResult(status);
  }
  void report() {
    LIFolderList* l = result == 0 ? list : nullptr;
    // On success the callback takes over the list, so it is detached before the destructor can
    // delete it. The callback gets null on an error, and also if no stream was opened.
    if (l) list = nullptr;
    callback(closure, result, l);
    delete this;
  }
  static void Exit(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<enumerateFolderEnvironment*>(r->ownerData);
    int res = LoadResult(c, r, status);
    // As with a download, an error from the stream is used only when the load reported none.
    if (res == 0 && c->result != 0) res = c->result;
    c->result = res;
    NET_ReleaseURLRecord(r);
    Deliver(c);
  }
  LIListCallback callback;
  void* closure;
  int result = 0;
  LIFolderList* list = nullptr;
  std::unique_ptr<LIListingParser> parser;
};

void HttpRemoteStorage::enumerateFolder(const char* path, LIListCallback callback, void* closure) {
  auto* c = new enumerateFolderEnvironment(callback, closure);
  StartOrFail(this, request(address(path), URL_INDEX_GET, c), enumerateFolderEnvironment::Exit, c);
}

// ---- delete and the login check ---------------------------------------------------
class deleteFileEnvironment : public CHTTPCommand {
 public:
  deleteFileEnvironment(LIResultCallback cb, void* closure) : callback(cb), closure(closure) {}
  void report() {
    callback(closure, result);
    delete this;
  }
  static void Exit(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<deleteFileEnvironment*>(r->ownerData);
    c->result = LoadResult(c, r, status);
    NET_ReleaseURLRecord(r);
    Deliver(c);
  }
  LIResultCallback callback;
  void* closure;
  int result = 0;
};

void HttpRemoteStorage::deleteFile(const char* path, LIResultCallback callback, void* closure) {
  auto* c = new deleteFileEnvironment(callback, closure);
  StartOrFail(this, request(address(path), URL_DELETE, c), deleteFileEnvironment::Exit, c);
}

class verifyLoginEnvironmentHTTP : public CHTTPCommand {
 public:
  verifyLoginEnvironmentHTTP(LIResultCallback cb, void* closure, HttpRemoteStorage* s)
      : callback(cb), closure(closure), storage(s) {
    acceptNoStream = true;
  }
  void report() {
    callback(closure, result);
    delete this;
  }
  static void PutDone(URLRecord* r, int32_t status, ViewContext*) {
    auto* c = static_cast<verifyLoginEnvironmentHTTP*>(r->ownerData);
    // Kept before the second request, because the same command also owns the DELETE and its exit
    // routine leaves result alone. A PUT refused with 401 is thus still reported as LI_REFUSED.
    c->result = LoadResult(c, r, status);
    NET_ReleaseURLRecord(r);
    // The test resource goes whatever the PUT's result was.
    URLRecord* d = c->storage->request(c->storage->address("WRITETEST"), URL_DELETE, c);
    if (!d) {
      Deliver(c);
      return;
    }
    c->storage->start(d, [](URLRecord* rec, int32_t, ViewContext*) {
      auto* cc = static_cast<verifyLoginEnvironmentHTTP*>(rec->ownerData);
      NET_ReleaseURLRecord(rec);
      Deliver(cc);
    });
  }
  LIResultCallback callback;
  void* closure;
  int result = 0;
  HttpRemoteStorage* storage;
};

void HttpRemoteStorage::verifyLogin(LIResultCallback callback, void* closure) {
  auto* c = new verifyLoginEnvironmentHTTP(callback, closure, this);
  URLRecord* r = request(address("WRITETEST"), URL_PUT, c);
  if (r) {
    // Storing one byte shows whether this login may write. The body, its length and the
    // Content-Length header have to agree.
    r->postData = strdup("*");
    r->postDataLength = 1;
    r->postHeaders = strdup("Content-Length: 1\r\n");
  }
  StartOrFail(this, r, verifyLoginEnvironmentHTTP::PutDone, c);
}

}  // namespace

// ---- the listing parser ------------------------------------------------------------
void LIListingParser::feed(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != '\n') {
      // A block may end in the middle of a line; the piece waits in pending_ and is completed by
      // the next call.
      pending_ += bytes[i];
      continue;
    }
    // A CR LF ending loses its CR; a plain line feed keeps the last byte.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    line(pending_);
    pending_.clear();
  }
}

void LIListingParser::line(const std::string& text) {
  size_t blanks[4];
  size_t found = 0;
  for (size_t i = 0; i < text.size() && found < 4; ++i)
    if (text[i] == ' ') blanks[found++] = i;
  // The fields are cut at the first four blanks, so a line with fewer is skipped and adds no
  // entry.
  if (found < 4) return;
  std::string name = text.substr(0, blanks[0]);
  std::string type = text.substr(blanks[0] + 1, blanks[1] - blanks[0] - 1);
  // From "inbox file 120 8860 x" come the name "inbox", the type "file", passed on as 0, and the
  // stamp "8860" between the third and fourth blanks; the "120" is not used.
  std::string stamp = text.substr(blanks[2] + 1, blanks[3] - blanks[2] - 1);
  list_->add(name.c_str(), type == "directory" ? 1 : 0, stamp.c_str());
}

// The caller owns the returned storage. Null arguments are taken as empty strings.
LIRemoteStorage* LI_NewHttpStorage(const char* baseURL, const char* password) {
  return new HttpRemoteStorage(baseURL, password);
}

// Bound to the roaming format, the one start() loads with, so loads in other formats do not come
// to this converter.
void LI_RegisterHttpConverter() { NET_AddContentConverter("*", kRoamingFormat, nullptr, RoamingConverter); }
