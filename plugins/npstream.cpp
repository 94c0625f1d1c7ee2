// Plug-in streams and URL requests: the data path between the network
// library and instances (plain, seekable, as-file streams and byte ranges),
// the streams a plug-in writes into a window, and NPN_GetURL, NPN_PostURL
// and their notifying forms. A network stream's data is the URL record it
// delivers; the record's owner data is the embed app, which leads to the
// instance and its streams. The in-call flag of an instance is the only
// guard against a plug-in replacing its own page from inside a data call.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/ghist.h"
#include "history/shentry.h"
#include "net/diskcache.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "plugins/npint.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"

namespace {

// PutBlock returns this to end a load whose stream must live on; Abort and NPH_PluginExit exempt
// it from the negative statuses that close a kept-open stream.
constexpr int32_t kStopTransfer = -208;

bool StartsNoCase(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, strlen(prefix)) == 0;
}
bool Starts(const char* text, const char* prefix) { return text && strncmp(text, prefix, strlen(prefix)) == 0; }

NPH_Instance* RecordInstance(URLRecord* record) {
  auto* app = record ? static_cast<NPH_EmbedApp*>(record->ownerData) : nullptr;
  NPP npp = NPH_EmbedInstance(app);
  return NPH_InstanceOf(npp);
}

// Range replies arrive on records of their own, so they never equal the url of the stream they
// belong to.
bool IsRangeReply(URLRecord* record) { return record->rangeRequest || record->multipartPart; }

// Matches the record that opened the stream first. A range reply has no such match and falls back
// to the first stream in the list whose seekState is not 0. Null means the callbacks have nobody
// to deliver to.
NPH_Stream* FindStream(URLRecord* record) {
  NPH_Instance* instance = RecordInstance(record);
  if (!instance) return nullptr;
  for (NPH_Stream* s = instance->streams; s; s = s->next)
    if (s->url == record) return s;
  if (IsRangeReply(record))
    for (NPH_Stream* s = instance->streams; s; s = s->next)
      if (s->seekState != 0) return s;
  return nullptr;
}

// The path of a "file:" address, or null.
char* LocalPath(const char* address) {
  if (!StartsNoCase(address, "file:")) return nullptr;
  const char* p = address + 5;
  if (strncmp(p, "//", 2) == 0) {
    p += 2;
    p = strchr(p, '/');
    if (!p) return nullptr;
  }
  std::string path;
  for (; *p && *p != '?' && *p != '#'; ++p) {
    if (*p == '%' && isxdigit(static_cast<unsigned char>(p[1])) && isxdigit(static_cast<unsigned char>(p[2]))) {
      path += static_cast<char>(strtol(std::string(p + 1, 2).c_str(), nullptr, 16));
      p += 2;
    } else {
      path += *p;
    }
  }
  // The caller frees the result.
  return strdup(path.c_str());
}

// Local means that the file exists now, not just that the address has the right form; seekability
// and the need for a cached copy are decided on it.
bool IsLocal(const char* address) {
  char* path = Starts(address, "mailbox:") ? nullptr : LocalPath(address);
  struct stat st;
  bool local = path && stat(path, &st) == 0;
  free(path);
  return local;
}

// Tests only at the start of each line, so the same words inside another header's value do not
// count.
bool HasContentLength(const char* headers) {
  for (const char* p = headers; p && *p;) {
    if (StartsNoCase(p, "content-length:")) return true;
    p = strchr(p, '\n');
    if (p) ++p;
  }
  return false;
}

// A stopped stream's page is replaced once its load ends.
void HeldRequestRunner(URLRecord* record, int32_t, ViewContext*) {
  NPH_Instance* instance = RecordInstance(record);
  if (!instance || !instance->heldRequest) return;
  URLRecord* held = instance->heldRequest;
  // Cleared before the front end is called, so the request runs once even if more than one record
  // carries this exit routine. The instance's reference is released after the call.
  instance->heldRequest = nullptr;
  FE_OpenURLInContext(instance->context, held);
  NET_ReleaseURLRecord(held);
}

// Gives the plug-in a path to the finished document: the cached copy if the record has one, else
// the path of a file address. A remote document with no cached copy still gets the call, with a
// null name.
void AsFile(NPH_Stream* s, URLRecord* record) {
  NPH_Instance* instance = s->instance;
  char* name = nullptr;
  if (record && record->cacheFileName) {
    name = XP_FileTypePath(record->cacheFileName, XPFile_CacheFile);
    if (!s->pinned && NET_PinCachedCopy(record, true)) {
      s->pinned = 1;
      // The copy stays until the instance goes.
      if (auto* r = static_cast<NPH_URLRequest*>(calloc(1, sizeof(NPH_URLRequest)))) {
        // The pin gets a record of its own with a copy of the file name, because the load's record
        // is released when the load exits. NPH_FinishRequest releases pin and record when it is
        // called with this one.
        r->url = NET_AllocURLRecord(record->address, 0);
        if (r->url) {
          r->url->cacheFileName = strdup(record->cacheFileName);
          r->holdsPin = 1;
          r->next = instance->requests;
          instance->requests = r;
        } else {
          free(r);
        }
      }
    }
  } else {
    name = LocalPath(s->address);
  }
  // The path is freed right after the call, so it is valid for the plug-in only while asfile runs.
  if (NPPluginFuncs* f = s->plugin->functions; f && f->asfile) f->asfile(&instance->npp, &s->record, name);
  free(name);
}

// Mail and news documents reach the cache only through a stream of their
// own; an as-file plug-in stream feeds one beside itself.
bool IsMessageAddress(const char* address) {
  return StartsNoCase(address, "mailbox:") || StartsNoCase(address, "news:") || StartsNoCase(address, "snews:") ||
         StartsNoCase(address, "imap:");
}

// Detaches the tee before finishing it, so a later call does nothing. NPH_EndStream relies on
// this: it aborts whatever tee is left, and after Complete there is none.
void EndTee(NPH_Stream* s, bool completed, int status) {
  NetStream* tee = s->tee;
  if (!tee) return;
  s->tee = nullptr;
  if (completed) tee->complete(tee->data);
  else tee->abort(tee->data, status);
  free(tee);
}

// Tells the network library how many bytes PutBlock will take. Zero holds the load back, so paths
// that want the load to end return 1 instead, which lets PutBlock run and refuse the data.
unsigned WriteReady(void* data) {
  auto* record = static_cast<URLRecord*>(data);
  NPH_Stream* s = FindStream(record);
  if (!s) return 0;
  // The plug-in sees no bytes of an as-file-only stream, so it is not asked and PutBlock swallows
  // any amount.
  if (s->type == NP_ASFILEONLY) return 0x7FFFFFFF;
  if (s->tee && s->tee->isWriteReady && s->tee->isWriteReady(s->tee->data) == 0) return 0;
  NPH_Instance* instance = s->instance;
  if (instance->heldRequest) return 1;  // the put-block ends the load
  int32_t ready = 0x7FFFFFFF;
  // The flag works in both directions. GetURL, seeing it set, holds a request for the instance's
  // own window and clears it; finding it cleared after the call therefore means that a page change
  // is waiting.
  instance->inCall = 1;
  // With seekState -1 the plug-in is not asked, since the next block of the main load is refused
  // anyway.
  if (NPPluginFuncs* f = s->plugin->functions; f && f->writeready && s->seekState >= 0)
    ready = f->writeready(&instance->npp, &s->record);
  if (!instance->inCall) {
    record->preExitRoutine = HeldRequestRunner;
    return 1;
  }
  instance->inCall = 0;
  return ready < 0 ? 0 : static_cast<unsigned>(ready);
}

// Passes one block to the tee and the plug-in. A negative result ends the load; the order of the
// checks decides whether a held page change, a discarded block or a seek takes precedence.
int PutBlock(void* data, const char* bytes, int32_t length) {
  auto* record = static_cast<URLRecord*>(data);
  NPH_Stream* s = FindStream(record);
  if (!s || !s->plugin->functions || !s->plugin->functions->write) return -1;
  NPH_Instance* instance = s->instance;
  // A page change is waiting, so the load is ended here and the exit routine opens the held
  // request.
  if (instance->heldRequest) {
    record->preExitRoutine = HeldRequestRunner;
    return -1;
  }
  if (s->type == NP_ASFILEONLY) return 0;
  // A failing tee is dropped and the plug-in goes on receiving the document.
  if (s->tee && s->tee->putBlock(s->tee->data, bytes, length) < 0) EndTee(s, false, -1);
  // The plug-in has asked for ranges while the main load was running. That load is stopped at its
  // next block, while range replies pass.
  if (!IsRangeReply(record) && s->seekState == -1) return kStopTransfer;
  instance->inCall = 1;
  // The length may become known after the stream was made, so it is refreshed for each block; zero
  // stands for an unknown length.
  s->record.end = static_cast<uint32_t>(record->contentLength > 0 ? record->contentLength : 0);
  // The first block of a range reply starts at the range's own offset. For a 500-byte range from
  // 500, sent as blocks of 200, 200 and 100, the plug-in is given offsets 500, 700 and 900.
  if (s->seekState != 0 && record->streamPosition == 0) record->streamPosition = record->rangeStart;
  int32_t rc =
      s->plugin->functions->write(&instance->npp, &s->record, record->streamPosition, length, const_cast<char*>(bytes));
  // From here on only record and instance are used: NPN_DestroyStream, called by the plug-in from
  // inside write, may have freed s.
  record->streamPosition += length;
  if (!instance->inCall) {
    record->preExitRoutine = HeldRequestRunner;
    return -1;
  }
  instance->inCall = 0;
  return rc < 0 ? -1 : 0;
}

// Runs at the end of the main load and of each range reply. The steps must keep their order:
// queued ranges and the file call need the stream, which the last line may free.
void Complete(void* data) {
  auto* record = static_cast<URLRecord*>(data);
  NPH_Stream* s = FindStream(record);
  if (!s) return;
  EndTee(s, true, 0);
  // State 2 is a seek stream whose source could not serve ranges. With the whole document fetched,
  // its queued reads can be served.
  if (s->seekState == 2) {
    s->seekable = 1;
    s->seekState = 1;
    NPByteRange* pending = s->pending;
    s->pending = nullptr;
    // Both state fields must change first, or NPN_RequestRead would queue the ranges again instead
    // of loading them. It turns the list into header text, so the nodes can be freed afterwards.
    if (pending) NPN_RequestRead(&s->record, pending);
    while (pending) {
      NPByteRange* next = pending->next;
      free(pending);
      pending = next;
    }
  }
  if (s->type == NP_ASFILE || s->type == NP_ASFILEONLY) AsFile(s, record);
  // A range reply ending must not clear the main load's stream.
  if (s->url == record) s->netStream = nullptr;
  // NP_SEEK streams hold keepOpen and outlast their loads until NPN_DestroyStream clears it.
  if (s->keepOpen == 0) NPH_EndStream(s, NPRES_DONE);
}

void Abort(void* data, int status) {
  auto* record = static_cast<URLRecord*>(data);
  NPH_Stream* s = FindStream(record);
  if (!s) return;
  EndTee(s, false, status);
  // The main load has stopped to make way for ranges; from now on the stream is fed by range
  // replies alone.
  if (s->seekState == -1) s->seekState = 1;
  if (s->url == record) s->netStream = nullptr;
  // A kept-open stream survives the deliberate stop, but any other negative status ends it.
  if (s->keepOpen == 0 || (status < 0 && status != kStopTransfer)) NPH_EndStream(s, NPH_ReasonOf(status));
}

// Appends at the tail. On null the record still belongs to the caller.
NPH_URLRequest* AddRequest(NPH_Instance* instance, URLRecord* url, bool notify, void* notifyData) {
  auto* r = static_cast<NPH_URLRequest*>(calloc(1, sizeof(NPH_URLRequest)));
  if (!r) return nullptr;
  r->url = url;
  r->notify = notify;
  r->notifyData = notifyData;
  NPH_URLRequest** at = &instance->requests;
  while (*at) at = &(*at)->next;
  *at = r;
  return r;
}

// Takes the request out without a notice.
void DropRequest(NPH_Instance* instance, NPH_URLRequest* request) {
  for (NPH_URLRequest** at = &instance->requests; *at; at = &(*at)->next)
    if (*at == request) {
      *at = request->next;
      // The header text is shared: the request owns it and the record only points to it, so the
      // record's pointer is cleared before the text is freed. The record itself is not released
      // here.
      if (request->rangeText && request->url) request->url->rangeRequest = nullptr;
      free(request->rangeText);
      free(request);
      return;
    }
}

// Resolves the address against the page now shown, which also becomes the referrer; without a
// history entry the address is used as given. Null covers both a failed resolve and failed memory.
URLRecord* MakeRequestRecord(NPH_Instance* instance, const char* address) {
  HistoryEntry* entry = instance->context ? SHL_CurrentEntry(&instance->context->history) : nullptr;
  char* resolved = entry && entry->address ? NET_ResolveAgainstBase(entry->address, address) : strdup(address);
  URLRecord* url = resolved ? NET_AllocURLRecord(resolved, 2) : nullptr;
  free(resolved);
  if (!url) return nullptr;
  if (entry && entry->address) url->referrer = strdup(entry->address);
  // This tag is what lets NPH_PluginExit recognise a link saved by HandToFrontEnd.
  url->ownerTag = kOwnerTagPluginStream;
  url->ownerObject = nullptr;
  return url;
}

// Null for a null target. For a named one, an unknown name opens a new window, so null then means
// that no window could be made.
ViewContext* ResolveTarget(NPH_Instance* instance, const char* target) {
  if (!target) return nullptr;
  if (strcmp(target, "_self") == 0 || strcmp(target, "_current") == 0) return instance->context;
  if (ViewContext* found = XP_LookupNamedContext(instance->context, target, false)) return found;
  return FE_NewWindowContext(instance->context, nullptr, target, nullptr);
}

// True when inner lies in outer's frame tree below or at outer.
bool Contains(ViewContext* outer, ViewContext* inner) {
  for (ViewContext* c = inner; c; c = c->gridParent)
    if (c == outer) return true;
  return false;
}

// Loads the record in another window through the front end; the link to
// the embed moves to the saved link, which the exit routine puts back.
void HandToFrontEnd(ViewContext* target, URLRecord* url) {
  url->ownerObject = url->ownerData;
  url->ownerData = nullptr;
  FE_OpenURLInContext(target, url);
}

// Without a target the reply comes back to the instance as a stream. With one, the path depends on
// whether the load would replace the page that holds the instance, because the instance may not
// live to hear how it ended.
NPError GetURL(NPP npp, const char* address, const char* target, bool notify, void* notifyData) {
  NPH_Instance* instance = NPH_InstanceOf(npp);
  if (!instance || !address) return NPERR_INVALID_PARAM;
  URLRecord* url = MakeRequestRecord(instance, address);
  NPH_URLRequest* request = url ? AddRequest(instance, url, notify, notifyData) : nullptr;
  if (!request) {
    if (url) NET_ReleaseURLRecord(url);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  url->ownerData = instance->app;
  // Undoes the registration for exits after AddRequest: the request goes without a notice and the
  // record's reference is released.
  auto fail = [&](NPError rc) {
    DropRequest(instance, request);
    NET_ReleaseURLRecord(url);
    return rc;
  };
  if (!target) {
    NET_BeginURLLoad(url, 78, instance->context, NPH_PluginExit);
    return NPERR_NO_ERROR;
  }
  ViewContext* context = ResolveTarget(instance, target);
  if (!context) return fail(NPERR_OUT_OF_MEMORY_ERROR);
  if (context == instance->context && StartsNoCase(url->address, "about:")) return fail(NPERR_INVALID_URL);
  // Replacing the page now would pull the instance from under the plug-in call still on the stack.
  // The request is parked instead, and clearing inCall makes the interrupted data call end its
  // load, whose exit routine opens it.
  if (instance->inCall && context == instance->context) {
    DropRequest(instance, request);
    // Only one request is held; a later one replaces the earlier.
    if (instance->heldRequest) NET_ReleaseURLRecord(instance->heldRequest);
    url->ownerData = nullptr;
    instance->heldRequest = url;
    instance->inCall = 0;
    return NPERR_NO_ERROR;
  }
  // The target does not hold the instance, so the request stays listed and the plug-in is notified
  // when the load exits.
  if (context != instance->context && !Contains(context, instance->context)) {
    HandToFrontEnd(context, url);
    // Drops this function's reference; NPH_PluginExit does not release a record that went through
    // the front end.
    NET_ReleaseURLRecord(url);
    return NPERR_NO_ERROR;
  }
  if (instance->context && instance->context->type == 0 &&
      (Starts(url->address, "mailbox:") || Starts(url->address, "mailto:") || Starts(url->address, "news:"))) {
    HandToFrontEnd(instance->context, url);
    NET_ReleaseURLRecord(url);
    return NPERR_NO_ERROR;
  }
  // The load replaces the page around the instance, so the plug-in is notified beforehand. Status
  // 1 makes NPH_ReasonOf report NPRES_DONE.
  NPH_FinishRequest(instance, url, 1);
  // NPH_FinishRequest clears the link only for notifying requests. Clearing it here covers the
  // others, so the exit routine does not follow a link to an embed that has gone with its page.
  url->ownerData = nullptr;
  NET_BeginURLLoad(url, 65, context, NPH_PluginExit);
  return NPERR_NO_ERROR;
}

// Builds the body in one of three ways: a file to send, a buffer with headers in front (notifying
// form), or a buffer sent as it stands (plain form). Every failure after AddRequest must go
// through fail, so that the request does not stay listed.
NPError PostURL(NPP npp, const char* address, const char* target, uint32_t len, const char* buf, NPBool file,
                bool notify, void* notifyData) {
  NPH_Instance* instance = NPH_InstanceOf(npp);
  if (!instance || !address) return NPERR_INVALID_PARAM;
  URLRecord* url = MakeRequestRecord(instance, address);
  if (!url) return NPERR_INVALID_URL;
  NPH_URLRequest* request = AddRequest(instance, url, notify, notifyData);
  if (!request) {
    NET_ReleaseURLRecord(url);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  auto fail = [&](NPError rc) {
    DropRequest(instance, request);
    NET_ReleaseURLRecord(url);
    return rc;
  };
  bool ftp = StartsNoCase(address, "ftp:");
  // An FTP post is an upload and needs a file; a buffer is refused.
  if (ftp && !file) return fail(NPERR_INVALID_URL);
  if (!buf && len > 0) return fail(NPERR_INVALID_PARAM);
  if (file) {
    // The name need not be terminated: it ends at len or at the first zero byte, whichever comes
    // first.
    std::string name(buf ? buf : "", buf ? strnlen(buf, len) : 0);
    if (name.compare(0, 7, "file://") == 0) name.erase(0, 7);
    struct stat st;
    if (name.empty() || stat(name.c_str(), &st) != 0) return fail(NPERR_FILE_NOT_FOUND);
    if (ftp) {
      // Two zeroed slots: the file name and the null that ends the list.
      auto** files = static_cast<char**>(calloc(2, sizeof(char*)));
      if (!files || !(files[0] = strdup(name.c_str()))) {
        free(files);
        return fail(NPERR_OUT_OF_MEMORY_ERROR);
      }
      url->uploadFiles = files;
    } else {
      // For a posted file postData holds the path, not the contents, and postDataLength is the
      // path's length. That is why no Content-length is derived from it below.
      if (!(url->postData = strdup(name.c_str()))) return fail(NPERR_OUT_OF_MEMORY_ERROR);
      url->postDataLength = static_cast<int32_t>(name.size());
      url->postDataIsFile = 1;
    }
  } else if (notify) {
    char* headers = nullptr;
    char* body = nullptr;
    uint32_t bodyLength = 0;
    // On success the record takes over both buffers and they are freed with it, not here.
    if (NPError rc = NPH_SplitPostBuffer(buf, len, &headers, &body, &bodyLength); rc != NPERR_NO_ERROR) return fail(rc);
    url->postHeaders = headers;
    url->postData = body;
    url->postDataLength = static_cast<int32_t>(bodyLength);
  } else {
    if (!(url->postData = static_cast<char*>(malloc(len + 1)))) return fail(NPERR_OUT_OF_MEMORY_ERROR);
    if (len) memcpy(url->postData, buf, len);
    // The terminator is not counted in postDataLength.
    url->postData[len] = 0;
    url->postDataLength = static_cast<int32_t>(len);
  }
  // The server needs the body's length; the plug-in's header text may
  // give one, else it is added.
  if (!file && !HasContentLength(url->postHeaders)) {
    std::string headers = url->postHeaders ? url->postHeaders : "";
    // A 12-byte body adds "Content-length: 12". It can be appended directly because headers from
    // NPH_SplitPostBuffer end with a line feed.
    headers += "Content-length: " + std::to_string(url->postDataLength) + "\r\n";
    free(url->postHeaders);
    if (!(url->postHeaders = strdup(headers.c_str()))) return fail(NPERR_OUT_OF_MEMORY_ERROR);
  }
  url->method = URL_POST;
  url->ownerData = instance->app;
  if (!target) {
    NET_BeginURLLoad(url, 78, instance->context, NPH_PluginExit);
    return NPERR_NO_ERROR;
  }
  ViewContext* context = ResolveTarget(instance, target);
  if (!context) return fail(NPERR_OUT_OF_MEMORY_ERROR);
  // A target that is or encloses the instance's window is loaded directly; any other goes through
  // the front end, and this function's reference is dropped.
  if (Contains(context, instance->context)) {
    NET_BeginURLLoad(url, 65, context, NPH_PluginExit);
  } else {
    HandToFrontEnd(context, url);
    NET_ReleaseURLRecord(url);
  }
  return NPERR_NO_ERROR;
}

}  // namespace

// Maps a load status to the plug-in's terms. Everything except 1 and -201, zero included, is a
// network error.
NPReason NPH_ReasonOf(int32_t status) {
  if (status == 1) return NPRES_DONE;
  if (status == -201) return NPRES_USER_BREAK;
  return NPRES_NETWORK_ERR;
}

// Unlinks the stream, tells the plug-in and frees all that the stream owns. The NPStream the
// plug-in holds is part of this memory and dies with it. netStream and ownRecord are not freed
// here; they stay with the caller or the network library.
void NPH_EndStream(NPH_Stream* stream, NPReason reason) {
  NPH_Instance* instance = stream->instance;
  // Unlinked before destroystream runs, so a lookup made during that call cannot find the dying
  // stream.
  for (NPH_Stream** at = &instance->streams; *at; at = &(*at)->next)
    if (*at == stream) {
      *at = stream->next;
      break;
    }
  // A null plugin marks a stream that newstream refused, which gets no destroystream call.
  if (NPPluginFuncs* f = stream->plugin ? stream->plugin->functions : nullptr; f && f->destroystream)
    f->destroystream(&instance->npp, &stream->record, reason);
  if (stream->pinned && stream->url) NET_PinCachedCopy(stream->url, false);
  EndTee(stream, false, -201);
  while (NPByteRange* r = stream->pending) {
    stream->pending = r->next;
    free(r);
  }
  free(stream->address);
  free(const_cast<char*>(stream->record.url));
  free(stream->target);
  free(stream);
}

// Offers the document to the plug-in and sets the stream up for the type it picks. Null means no
// data should flow: out of memory, a page change, a refusal, or a file already handed over. On
// each of those paths ns must be freed here.
NetStream* NPH_NewPluginStream(URLRecord* record, NPH_PluginFile* plugin, NPH_Instance* instance) {
  if (!record || !plugin || !instance) return nullptr;
  NetStream* ns = NET_MakeStream("plug-in", PutBlock, Complete, Abort, WriteReady, record, instance->context);
  auto* s = static_cast<NPH_Stream*>(calloc(1, sizeof(NPH_Stream)));
  char* address = record->address ? strdup(record->address) : strdup("");
  char* urlCopy = address ? strdup(address) : nullptr;
  if (!ns || !s || !address || !urlCopy) {
    free(ns);
    free(s);
    free(address);
    free(urlCopy);
    return nullptr;
  }
  s->instance = instance;
  s->plugin = plugin;
  s->address = address;
  s->url = record;
  s->netStream = ns;
  s->contentLength = record->contentLength;
  s->record.ndata = s;
  s->record.url = urlCopy;
  s->record.end = static_cast<uint32_t>(record->contentLength > 0 ? record->contentLength : 0);
  s->record.lastmodified = static_cast<uint32_t>(record->lastModified);
  // If the load came from a notifying request, the plug-in finds its own notifyData in the stream
  // too.
  for (NPH_URLRequest* r = instance->requests; r; r = r->next)
    if (r->url == record && r->notify) {
      s->record.notifyData = r->notifyData;
      break;
    }
  s->next = instance->streams;
  instance->streams = s;
  bool local = IsLocal(address);
  // Ranges need a known length and a source that can serve them: a server that accepts ranges or
  // an existing local file.
  s->seekable = (record->rangesAccepted || local) && record->contentLength > 0;
  uint16_t type = NP_NORMAL;
  instance->inCall = 1;
  NPError rc = NPERR_NO_ERROR;
  if (plugin->functions && plugin->functions->newstream)
    rc = plugin->functions->newstream(&instance->npp, record->contentType, &s->record, s->seekable, &type);
  // The plug-in asked to replace its own page from newstream, so the stream is closed before any
  // data arrives.
  if (!instance->inCall) {
    record->preExitRoutine = HeldRequestRunner;
    NPH_EndStream(s, NPRES_USER_BREAK);
    free(ns);
    return nullptr;
  }
  instance->inCall = 0;
  if (rc != NPERR_NO_ERROR) {
    // Refused: the plug-in has no stream to be told about.
    s->plugin = nullptr;
    NPH_EndStream(s, NPRES_NETWORK_ERR);
    free(ns);
    return nullptr;
  }
  switch (type) {
    case NP_SEEK:
      // State 2 queues reads until Complete has the whole document. A seekable stream stays at 0
      // until the first NPN_RequestRead.
      if (!s->seekable) s->seekState = 2;
      if (!local && !StartsNoCase(address, "https:")) record->mustCache = 1;
      // Keeps the stream open after its data ends, since reads may still come.
      ++s->keepOpen;
      break;
    case NP_ASFILE:
    case NP_ASFILEONLY:
      if (!local) record->mustCache = 1;
      s->type = type;
      break;
    default: break;
  }
  // The file is already there, so the plug-in gets it at once and nothing is loaded.
  if (type == NP_ASFILEONLY && (record->cacheFileName || local)) {
    AsFile(s, record);
    NPH_EndStream(s, NPRES_DONE);
    free(ns);
    return nullptr;
  }
  if ((type == NP_ASFILE || type == NP_ASFILEONLY) && IsMessageAddress(address) && !record->cacheFileName) {
    record->mustCache = 1;
    s->tee = NET_ConverterStreamFor(64, record, instance->context);
    // An as-file-only stream would have its blocks discarded before they are written and would not
    // be throttled by the tee. As NP_ASFILE it takes the full path, so the plug-in's write sees
    // the data as well.
    s->type = NP_ASFILE;
  }
  return ns;
}

namespace {
// A server's error page is not the document the plug-in asked for: no
// stream, so the load fails and the plug-in is told so.
bool IsErrorReply(const URLRecord* record) { return record->statusCode >= 400; }
}  // namespace

// Serves the document named by an embed. The first such stream creates the instance and links it
// to the embed's data; later ones reuse the instance and its own plug-in, whatever closure says.
NetStream* NPH_EmbedStreamConverter(int32_t, void* closure, URLRecord* record, ViewContext*) {
  auto* plugin = static_cast<NPH_PluginFile*>(closure);
  auto* app = record ? static_cast<NPH_EmbedApp*>(record->ownerData) : nullptr;
  if (!plugin || !NPH_IsLiveApp(app) || IsErrorReply(record) || app->displayType != 2) return nullptr;
  NPP npp = NPH_EmbedInstance(app);
  NPH_Instance* instance = NPH_InstanceOf(npp);
  if (!instance) {
    if (!app->hostData || !record->contentType) return nullptr;
    NPH_MimeType* entry = NPH_FindMimeType(plugin, record->contentType, true, true);
    if (!entry) return nullptr;
    auto* data = static_cast<NPH_EmbedData*>(app->hostData);
    instance = NPH_NewInstance(plugin, data->context, app, entry, record->contentType);
    if (!instance) return nullptr;
    // Linked before the stream is made, so the callbacks can reach the instance through the
    // record.
    data->instance = instance;
    data->plugin = plugin;
    NPH_TellLayoutWindowed(app);
  }
  return NPH_NewPluginStream(record, instance->plugin, instance);
}

// For replies to an instance that already exists; unlike the embed converter it creates none, so a
// record without a live instance gets no stream.
NetStream* NPH_PluginStreamConverter(int32_t, void*, URLRecord* record, ViewContext*) {
  NPH_Instance* instance = record && !IsErrorReply(record) ? RecordInstance(record) : nullptr;
  return instance ? NPH_NewPluginStream(record, instance->plugin, instance) : nullptr;
}

// Makes no NPH_Stream. The shared callbacks find the seeking stream through FindStream, and the
// zeroed position makes the first block start at rangeStart.
NetStream* NPH_ByteRangeConverter(int32_t, void*, URLRecord* record, ViewContext* context) {
  if (!record) return nullptr;
  record->streamPosition = 0;
  return NET_MakeStream("plug-in byterange", PutBlock, Complete, Abort, WriteReady, record, context);
}

// Closes the request registered for this record, if there is one; a second call for the same
// record finds nothing and returns.
void NPH_FinishRequest(NPH_Instance* instance, URLRecord* record, int32_t status) {
  NPH_URLRequest* request = nullptr;
  for (NPH_URLRequest* r = instance->requests; r; r = r->next)
    if (r->url == record) {
      request = r;
      break;
    }
  if (!request) return;
  if (request->holdsPin) {
    NET_PinCachedCopy(record, false);
    // Secure documents are cached only for the plug-in's use, so the copy goes with the pin.
    if (StartsNoCase(record->address, "https:")) NET_DropFromCaches(record);
    // Keeps DropRequest away from a record that is about to be released.
    request->url = nullptr;
    NET_ReleaseURLRecord(record);
  } else if (request->notify) {
    if (NPPluginFuncs* f = instance->plugin->functions; f && f->urlnotify)
      f->urlnotify(&instance->npp, record->address, NPH_ReasonOf(status), request->notifyData);
    record->ownerData = nullptr;
  }
  DropRequest(instance, request);
}

// Exit routine of the loads started here. The stream is closed before the request, so a plug-in
// gets destroystream before urlnotify. Status 4 leaves everything in place.
void NPH_PluginExit(URLRecord* record, int32_t status, ViewContext*) {
  if (!record || status == 4) return;
  bool viaFrontEnd = false;
  if (record->ownerTag == kOwnerTagPluginStream && record->ownerObject) {
    // Puts back the link that HandToFrontEnd moved aside; without it neither the instance nor its
    // request could be found.
    record->ownerData = record->ownerObject;
    record->ownerObject = nullptr;
    viaFrontEnd = true;
  }
  if (NPH_Stream* s = FindStream(record)) {
    if (s->url == record) {
      if (s->pinned) NET_PinCachedCopy(record, false);
      s->pinned = 0;
      // A kept-open stream outlives the record, so it must let go of it. With url null,
      // NPN_DestroyStream later ends the stream directly, and the pin cleared above is not
      // released twice.
      s->url = nullptr;
      s->netStream = nullptr;
    }
    if (s->keepOpen == 0 || (status < 0 && status != kStopTransfer)) NPH_EndStream(s, NPH_ReasonOf(status));
  }
  if (NPH_Instance* instance = RecordInstance(record)) NPH_FinishRequest(instance, record, status);
  // After a hand-over to the front end, the reference taken here was already dropped at that time.
  if (!viaFrontEnd) NET_ReleaseURLRecord(record);
}

char* NPH_RangeHeader(const NPByteRange* ranges) {
  size_t count = 0;
  for (const NPByteRange* r = ranges; r; r = r->next) ++count;
  // 22 characters cover one range: a comma, a dash and two numbers of up to 10 digits. The 64 hold
  // the "bytes=" prefix and the terminator with room to spare.
  size_t room = 22 * count + 64;
  char* text = static_cast<char*>(malloc(room));
  if (!text) return nullptr;
  size_t used = static_cast<size_t>(snprintf(text, room, "bytes="));
  bool any = false;
  for (const NPByteRange* r = ranges; r; r = r->next) {
    char piece[64];
    // A negative offset counts from the end, so only the length is written. Offset 100 with length
    // 50, then offset -1 with length 20, give "bytes=100-149,-20"; the last byte is inclusive,
    // hence the minus one.
    if (r->offset < 0) snprintf(piece, sizeof piece, "%s-%lu", any ? "," : "", static_cast<unsigned long>(r->length));
    else
      snprintf(piece, sizeof piece, "%s%ld-%ld", any ? "," : "", static_cast<long>(r->offset),
               static_cast<long>(r->offset) + static_cast<long>(r->length) - 1);
    size_t n = strlen(piece);
    if (used + n + 1 > room) break;
    memcpy(text + used, piece, n + 1);
    used += n;
    any = true;
  }
  // An empty list gives an empty string, while null means out of memory. The caller frees the
  // text.
  if (!any) text[0] = 0;
  return text;
}

// Splits at the first empty line; without one the whole buffer is body. "A: b\n\nxyz" has split 4
// and blank 1, so the headers are the 5 bytes "A: b\n" and the body starts at 6. With "\r\n" line
// ends, split is 5, blank is 2 and the body starts at 8.
NPError NPH_SplitPostBuffer(const char* buf, uint32_t len, char** headers, char** body, uint32_t* bodyLength) {
  *headers = *body = nullptr;
  *bodyLength = 0;
  uint32_t split = len;  // index of the line feed that ends the last header line
  uint32_t blank = 1;    // the empty line's length: "\n" or "\r\n"
  for (uint32_t i = 0; buf && i + 1 < len; ++i)
    if (buf[i] == '\n' && (buf[i + 1] == '\n' || (buf[i + 1] == '\r' && i + 2 < len && buf[i + 2] == '\n'))) {
      split = i;
      blank = buf[i + 1] == '\n' ? 1 : 2;
      break;
    }
  uint32_t start = 0;
  if (split < len) {
    uint32_t headerLength = split + 1;
    start = split + 1 + blank;
    // Headers with nothing after the empty line are refused before anything is allocated.
    if (start >= len) return NPERR_NO_DATA;
    bool none = headerLength == 1 || (headerLength == 2 && buf[0] == '\r');  // the buffer starts with the empty line
    if (!none && headerLength < len) {
      if (!(*headers = strndup(buf, headerLength))) return NPERR_OUT_OF_MEMORY_ERROR;
    }
  }
  uint32_t n = len - start;
  if (!(*body = static_cast<char*>(malloc(n + 1)))) {
    free(*headers);
    *headers = nullptr;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  if (n) memcpy(*body, buf + start, n);
  (*body)[n] = 0;
  *bodyLength = n;
  return NPERR_NO_ERROR;
}

NPError NPN_GetURL(NPP npp, const char* url, const char* target) {
  NPH_AssertBrowserThread();
  return GetURL(npp, url, target, false, nullptr);
}
NPError NPN_GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) {
  NPH_AssertBrowserThread();
  return GetURL(npp, url, target, true, notifyData);
}
NPError NPN_PostURL(NPP npp, const char* url, const char* target, uint32_t len, const char* buf, NPBool file) {
  NPH_AssertBrowserThread();
  return PostURL(npp, url, target, len, buf, file, false, nullptr);
}
NPError NPN_PostURLNotify(NPP npp, const char* url, const char* target, uint32_t len, const char* buf, NPBool file,
                          void* notifyData) {
  NPH_AssertBrowserThread();
  return PostURL(npp, url, target, len, buf, file, true, notifyData);
}

// A seekable stream starts a load for the ranges at once. One opened as NP_SEEK on a source
// without ranges queues them for Complete. Any other is refused.
NPError NPN_RequestRead(NPStream* stream, NPByteRange* rangeList) {
  NPH_AssertBrowserThread();
  auto* s = stream ? static_cast<NPH_Stream*>(stream->ndata) : nullptr;
  if (!s || !rangeList) return NPERR_INVALID_PARAM;
  NPH_Instance* instance = s->instance;
  if (s->seekable) {
    // -1 tells PutBlock to stop the main load, if it is still running, at its next block; 1 means
    // there is nothing to stop.
    if (s->seekState == 0) s->seekState = s->netStream ? -1 : 1;
    char* header = NPH_RangeHeader(rangeList);
    URLRecord* url = header ? NET_AllocURLRecord(s->address, 0) : nullptr;
    NPH_URLRequest* request = url ? AddRequest(instance, url, false, nullptr) : nullptr;
    if (!request) {
      free(header);
      if (url) NET_ReleaseURLRecord(url);
      return NPERR_OUT_OF_MEMORY_ERROR;
    }
    // The request owns the text and frees it in DropRequest, so it lasts as long as the load that
    // points to it.
    request->rangeText = header;
    url->rangeRequest = header;
    url->ownerData = instance->app;
    NET_BeginURLLoad(url, 81, instance->context, NPH_PluginExit);
    return NPERR_NO_ERROR;
  }
  if (s->seekState != 2) return NPERR_STREAM_NOT_SEEKABLE;
  // The nodes are copied to the end of the queue because the list belongs to the plug-in, which
  // may reuse it after the call.
  NPByteRange** at = &s->pending;
  while (*at) at = &(*at)->next;
  for (const NPByteRange* r = rangeList; r; r = r->next) {
    auto* copy = static_cast<NPByteRange*>(calloc(1, sizeof(NPByteRange)));
    if (!copy) return NPERR_OUT_OF_MEMORY_ERROR;
    copy->offset = r->offset;
    copy->length = r->length;
    *at = copy;
    at = &copy->next;
  }
  return NPERR_NO_ERROR;
}

NPError NPN_NewStream(NPP npp, NPMIMEType type, const char* target, NPStream** stream) {
  NPH_AssertBrowserThread();
  if (stream) *stream = nullptr;
  NPH_Instance* instance = NPH_InstanceOf(npp);
  if (!instance || !stream) return NPERR_INVALID_PARAM;
  ViewContext* context = ResolveTarget(instance, target);
  if (!context) return NPERR_OUT_OF_MEMORY_ERROR;
  URLRecord* url = NET_AllocURLRecord("", 0);
  if (!url) return NPERR_OUT_OF_MEMORY_ERROR;
  if (type && !(url->contentType = strdup(type))) {
    NET_ReleaseURLRecord(url);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  // Written into its own window, the document goes to the cache first and
  // is shown once complete: showing it at once would end the instance.
  bool own = Contains(context, instance->context);
  if (own) url->mustCache = 1;
  NetStream* ns = NET_ConverterStreamFor(own ? FO_CACHE_AND : FO_PRESENT, url, context);
  auto* s = ns ? static_cast<NPH_Stream*>(calloc(1, sizeof(NPH_Stream))) : nullptr;
  // calloc leaves unset members null, so the cleanup can free them whichever copy failed. target
  // is not null here, since ResolveTarget gave a window for it.
  if (!s || !(s->address = strdup("")) || !(s->record.url = strdup("")) || (own && !(s->target = strdup(target)))) {
    if (s) {
      free(s->address);
      free(const_cast<char*>(s->record.url));
      free(s);
    }
    if (ns) {
      ns->abort(ns->data, -1);
      free(ns);
    }
    NET_ReleaseURLRecord(url);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  s->instance = instance;
  s->plugin = instance->plugin;
  s->netStream = ns;
  // ownRecord marks a stream the plug-in writes. url stays null, so the network callbacks never
  // match it.
  s->ownRecord = url;
  s->record.ndata = s;
  s->next = instance->streams;
  instance->streams = s;
  *stream = &s->record;
  return NPERR_NO_ERROR;
}

int32_t NPN_Write(NPP npp, NPStream* stream, int32_t len, void* buffer) {
  NPH_AssertBrowserThread();
  auto* s = stream ? static_cast<NPH_Stream*>(stream->ndata) : nullptr;
  // Only a stream the instance made takes its writes: one the browser
  // feeds would hand the bytes back to the plug-in as its document's.
  if (!s || NPH_InstanceOf(npp) != s->instance || !s->ownRecord || !buffer || len < 0 || !s->netStream) return -1;
  return s->netStream->putBlock(s->netStream->data, static_cast<const char*>(buffer), len) < 0 ? -1 : len;
}

// Handles two kinds of stream: one the plug-in wrote, which is finished or aborted here, and one
// the browser feeds, whose load is stopped if it is still running.
NPError NPN_DestroyStream(NPP npp, NPStream* stream, NPReason reason) {
  NPH_AssertBrowserThread();
  auto* s = stream ? static_cast<NPH_Stream*>(stream->ndata) : nullptr;
  // Only the instance the stream is for ends it.
  if (!s || !NPH_InstanceOf(npp) || NPH_InstanceOf(npp) != s->instance) return NPERR_INVALID_PARAM;
  // Cleared before the load is stopped, so that Abort ends a seek stream too instead of keeping
  // it.
  s->keepOpen = 0;
  if (URLRecord* own = s->ownRecord) {
    NetStream* ns = s->netStream;
    // target is set only for a document written into the instance's own window; for other windows
    // context stays null and nothing is loaded again below.
    ViewContext* context = s->target ? ResolveTarget(s->instance, s->target) : nullptr;
    if (ns && reason == NPRES_DONE) {
      // Only a stream that wrote to the cache leaves a file to show, so another converter's
      // document is not loaded a second time.
      bool cached = strcmp(ns->name, "Cache stream") == 0;
      ns->complete(ns->data);
      if (cached && own->cacheFileName && context) {
        char* path = XP_FileTypePath(own->cacheFileName, XPFile_CacheFile);
        std::string address = std::string("file://") + (path ? path : "");
        free(path);
        if (URLRecord* show = NET_AllocURLRecord(address.c_str(), 0)) {
          show->cacheFileName = strdup(own->cacheFileName);
          NET_BeginURLLoad(show, FO_PRESENT, context, NPH_PluginExit);
        }
      }
    } else if (ns) {
      // -201 is the status NPH_ReasonOf turns back into NPRES_USER_BREAK.
      ns->abort(ns->data, reason == NPRES_NETWORK_ERR ? -205 : reason == NPRES_USER_BREAK ? -201 : -1);
    }
    free(ns);
    s->netStream = nullptr;
    NPH_EndStream(s, reason);
    NET_ReleaseURLRecord(own);
    return NPERR_NO_ERROR;
  }
  // The main load is already over, as with a seek stream living on ranges, so no abort routine
  // would come to end the stream.
  if (!s->netStream || !s->url) {
    NPH_EndStream(s, reason);
    return NPERR_NO_ERROR;
  }
  // The load's abort routine ends the stream.
  if (NET_StopRecordLoad(s->url) != 0) NPH_EndStream(s, reason);
  return NPERR_NO_ERROR;
}
