// The memory cache. Objects live in a 499-bucket table (ELF hash of the
// address) and on a recency list (most recent first). An object is written
// by exactly one "Cache stream", becomes complete, may be pinned, and is
// doomed (out of the table, still on the list) while a replay reads it or a
// writer still fills it; the last of them frees it. The busy count keeps an
// eviction started from inside an insertion from touching the list.
#include "net/memcache.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "net/cacheinfo.h"
#include "net/neterror.h"
#include "net/netimage.h"
#include "net/netload.h"
#include "net/netmessages.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

constexpr int kBuckets = 499;
constexpr int32_t kMiB = 1048576;

// The vector is sized in full when the block is made and doesn't grow after that; only the first
// "used" bytes hold data, and the rest is room for the next put.
struct Block {
  std::vector<char> bytes;  // capacity == size() of the vector
  size_t used = 0;
};

// An object that is neither complete nor aborted still has its writer. "readers" counts the
// replays using it, "lockCount" the pins. A pin holds off eviction only; FreeObject doesn't look
// at it.
struct MemObject {
  std::vector<Block> blocks;
  time_t lastModified = 0, lastAccessed = 0, expires = 0;
  uint8_t serverIsQuillot = 0;
  // Both start as the length the record announced. On completion contentLength becomes the count
  // of bytes stored, while expectedLength stays for the comparison made there.
  int32_t contentLength = 0, expectedLength = 0;
  int32_t securityStatus = 0;
  int32_t method = 0;
  std::string address, postData, postHeaders, contentType, contentEncoding, charset;
  bool hasPostData = false;
  int32_t lockCount = 0, readers = 0, partCount = 0;
  bool doomed = false, historyOnly = false, complete = false, aborted = false;
};

// Belongs to its stream and is deleted in WriterComplete or WriterAbort. Once "caching" is false
// "object" is null, and the writer just forwards data to "next".
struct Writer {
  MemObject* object;
  URLRecord* record;  // null when not remembered
  NetStream* next;
  bool caching;
};

struct State {
  std::vector<std::vector<MemObject*>> table = std::vector<std::vector<MemObject*>>(kBuckets);
  std::list<MemObject*> recency;
  // Sum of block capacities, not of bytes used. Doomed objects count until they are really freed.
  int64_t total = 0;
  int32_t limit = 0;
  int busy = 0;
  std::vector<Writer*> writers;
  int replays = 0;
};
State& S() {
  static State s;
  return s;
}

bool IsIMAP(const char* a) { return strncmp(a, "IMAP://", 7) == 0; }
bool IsNews(const char* a) {
  // The first letter settles most addresses without the scheme table.
  if (a[0] != 'N' && a[0] != 'n' && a[0] != 'S' && a[0] != 's') return false;
  int kind = NET_SchemeKind(a);
  return kind == URL_NEWS || kind == URL_INTERNAL_NEWS;
}

// The address as the table compares it.
std::string CompareAddress(const char* a) {
  std::string s(a, strcspn(a, "#"));
  if (IsIMAP(a)) {
    size_t part = s.find("&part=");
    if (part != std::string::npos) s.resize(part);
  } else if (IsNews(a)) {
    // Without a '?' find gives npos, and the min leaves the string as it was.
    s.resize(std::min(s.size(), s.find('?')));
  }
  return s;
}

// "address" must already have been through CompareAddress; only the stored side is reduced here.
// Posted data is compared by length and bytes, so zero bytes inside it count.
bool SameKey(const MemObject* o, int32_t method, const std::string& address, const char* post, int32_t postLength) {
  if (o->method != method || CompareAddress(o->address.c_str()) != address) return false;
  bool hasPost = post && postLength > 0;
  if (hasPost != o->hasPostData) return false;
  return !hasPost || o->postData == std::string(post, postLength);
}

// Tries the address as given, then once more percent-decoded, so an escaped address can find a
// copy stored under its plain spelling.
MemObject* Lookup(int32_t method, const char* address, const char* post, int32_t postLength) {
  // Every object in the table is on the recency list too.
  if (!address || S().recency.empty()) return nullptr;
  auto find = [&](const char* a) -> MemObject* {
    std::string key = CompareAddress(a);
    for (MemObject* o : S().table[NET_MemCacheHash(a) % kBuckets])
      if (SameKey(o, method, key, post, postLength)) return o;
    return nullptr;
  };
  if (MemObject* o = find(address)) return o;
  if (!strchr(address, '%')) return nullptr;
  std::string decoded = address;
  NET_DecodePercent(decoded.data());
  decoded.resize(strlen(decoded.c_str()));
  return find(decoded.c_str());
}

MemObject* LookupRecord(URLRecord* r) {
  return r ? Lookup(r->method, r->address, r->postData, r->postDataLength) : nullptr;
}

// Finds the bucket from the address again, so an object's address must not change while it is in
// the table.
void Unhash(MemObject* o) {
  auto& bucket = S().table[NET_MemCacheHash(o->address.c_str()) % kBuckets];
  bucket.erase(std::remove(bucket.begin(), bucket.end(), o), bucket.end());
}

// Gives the same figure AddBlock added to the total, so that subtracting it on release leaves the
// total balanced.
int64_t Capacity(const MemObject* o) {
  int64_t n = 0;
  for (const Block& b : o->blocks) n += static_cast<int64_t>(b.bytes.size());
  return n;
}

// Frees the object, or dooms it while a reader or a writer holds it.
void FreeObject(MemObject* o) {
  // While held, the object only leaves the table, so lookups miss it and a new copy can take its
  // key. It stays on the recency list and in the total until the last holder calls here again,
  // from DropReader, WriterComplete or StopCaching.
  if (o->readers > 0 || (!o->complete && !o->aborted)) {
    if (!o->doomed) Unhash(o);
    o->doomed = true;
    return;
  }
  S().total -= Capacity(o);
  if (!o->doomed) Unhash(o);
  S().recency.remove(o);
  delete o;
}

// Eviction gives -1 when it is barred or finds no candidate. The loop then stops, so the total can
// stay above the limit while copies are pinned, read or written.
void ShrinkTo(int64_t limit) {
  while (S().total > limit)
    if (NET_EvictOneMemoryObject() < 0) break;
}

// A failed allocation comes back as false, and the total is raised only after the block is in
// place.
bool AddBlock(MemObject* o, size_t capacity) {
  try {
    o->blocks.push_back(Block{std::vector<char>(capacity), 0});
  } catch (...) {
    return false;
  }
  S().total += static_cast<int64_t>(capacity);
  return true;
}

// ---- The "Cache stream" -----------------------------------------------------

unsigned WriterReady(void* data) {
  auto* w = static_cast<Writer*>(data);
  // With no stream behind it the writer reports the largest 32-bit signed value, so the source is
  // never held back.
  return w->next ? w->next->isWriteReady(w->next->data) : 2147483647u;
}

void Unlink(Writer* w) {
  auto& l = S().writers;
  l.erase(std::remove(l.begin(), l.end(), w), l.end());
}

// Drops the copy when memory runs short; the data still flows on.
void StopCaching(Writer* w) {
  if (!w->caching) return;
  w->caching = false;
  // Must be set before FreeObject, which would otherwise take the object for one still being
  // written and only doom it. If a replay still reads it, it is doomed all the same and the last
  // DropReader frees it.
  w->object->aborted = true;
  FreeObject(w->object);
  w->object = nullptr;
}

int WriterPut(void* data, const char* bytes, int32_t length) {
  auto* w = static_cast<Writer*>(data);
  if (w->caching && length > 0) {
    MemObject* o = w->object;
    size_t n = static_cast<size_t>(length);
    // There is always a last block, because the converter adds the first one before it makes the
    // writer.
    Block* last = &o->blocks.back();
    size_t room = last->bytes.size() - last->used;
    size_t first = std::min(room, n);
    memcpy(last->bytes.data() + last->used, bytes, first);
    last->used += first;
    if (first < n) {
      size_t rest = n - first;
      // The last block is filled first and one new block takes the rest. With 100 bytes of room
      // and 3000 arriving, 100 are copied and a block of 2900 is added; had 500 been left over,
      // the block would be 2048 with room to spare.
      if (!AddBlock(o, std::max<size_t>(2048, rest))) {
        StopCaching(w);
      } else {
        Block& b = o->blocks.back();
        memcpy(b.bytes.data(), bytes + first, rest);
        b.used = rest;
      }
    }
  }
  if (!w->next) return 1;
  int s = w->next->putBlock(w->next->data, bytes, length);
  // Any result of the next stream that isn't negative is reported as 1; an error goes back
  // unchanged.
  return s < 0 ? s : 1;
}

void WriterComplete(void* data) {
  auto* w = static_cast<Writer*>(data);
  if (w->caching) {
    MemObject* o = w->object;
    // The record may have gained dates or a charset since the load began. Without a remembered
    // record the values taken by the converter stand.
    if (URLRecord* r = w->record) {
      o->expires = r->expires;
      o->lastModified = r->lastModified;
      o->charset = r->contentCharset ? r->contentCharset : "";
    }
    // From here on the object can be replayed, pinned and evicted, and FreeObject no longer sees a
    // writer holding it.
    o->complete = true;
    int64_t stored = 0;
    for (const Block& b : o->blocks) stored += static_cast<int64_t>(b.used);
    // An empty or mismatched copy loses its modification date: 4200 bytes stored where 5000 were
    // announced gives 0. An announced length of 0 or less is unknown and isn't compared.
    if (stored == 0 || (o->expectedLength > 0 && o->expectedLength != stored)) o->lastModified = 0;
    o->contentLength = static_cast<int32_t>(stored);
    o->lastAccessed = time(nullptr);
  }
  if (w->next) {
    w->next->complete(w->next->data);
    free(w->next);
  }
  // The object was replaced or dropped while being filled, and that call left the freeing to the
  // writer. If replays still read it, DropReader does it instead.
  if (w->caching && w->object->doomed && w->object->readers == 0) FreeObject(w->object);
  Unlink(w);
  delete w;
  // The limit is enforced when a load ends, not while blocks are added. The new copy is itself a
  // candidate by now.
  ShrinkTo(S().limit);
}

void WriterAbort(void* data, int status) {
  auto* w = static_cast<Writer*>(data);
  if (w->next) {
    w->next->abort(w->next->data, status);
    free(w->next);
  }
  // A partial copy isn't kept after an abort. This does nothing if caching had already stopped.
  StopCaching(w);
  Unlink(w);
  delete w;
}

// Puts a new object into the table; false when an equal key is held by a
// copy that is being read or written (the new data then passes uncached).
bool Insert(MemObject* o) {
  State& s = S();
  s.busy++;
  o->complete = o->aborted = false;
  const char* post = o->hasPostData ? o->postData.data() : nullptr;
  bool ok = true;
  if (MemObject* old = Lookup(o->method, o->address.c_str(), post, static_cast<int32_t>(o->postData.size()))) {
    // Only a finished copy that no replay reads can be replaced; a pin doesn't prevent it.
    if (old->readers == 0 && old->complete) FreeObject(old);
    else ok = false;
  }
  if (ok) {
    // An object goes on the list and into the table together, because Lookup takes an empty list
    // to mean an empty table.
    s.recency.push_front(o);
    s.table[NET_MemCacheHash(o->address.c_str()) % kBuckets].push_back(o);
  }
  s.busy--;
  return ok;
}

// ---- Replays (URL kind 13) --------------------------------------------------

struct Replay {
  MemObject* object;
  NetStream* stream;
  // Position of the next byte to send: the block's index and the offset within it.
  size_t block = 0, offset = 0;
  int32_t written = 0;
};

// Undoes what ReplayLoad raised. The front end hears only of the first replay starting and the
// last one ending, so three overlapping replays give one raise and one lower.
void LowerReplays(ViewContext* cx) {
  State& s = S();
  NET_LowerCallAlways();
  if (s.replays > 0 && --s.replays == 0 && cx && cx->ops && cx->ops->lowerNetBusy) cx->ops->lowerNetBusy(cx);
}

void DropReader(MemObject* o) {
  // The object may be gone after this call, so callers must not touch it again.
  if (--o->readers == 0 && o->doomed) FreeObject(o);
}

// Writes what the stream takes of the current block; false on a write error.
int WriteSome(ConnectionEntry* e, Replay* p, size_t most) {
  MemObject* o = p->object;
  while (p->block < o->blocks.size() && p->offset >= o->blocks[p->block].used) {
    if (p->block + 1 == o->blocks.size() && !o->complete) return 0;
    p->block++, p->offset = 0;
  }
  if (p->block >= o->blocks.size()) return 0;
  Block& b = o->blocks[p->block];
  size_t ready = p->stream->isWriteReady(p->stream->data);
  // One call sends at most one block's remainder, cut to "most" and to what the stream will take.
  // A result of 0 isn't an error; the position stays and a later call tries again.
  size_t n = std::min({b.used - p->offset, most, ready ? ready : size_t{0}});
  if (n == 0) return 0;
  int s = p->stream->putBlock(p->stream->data, b.bytes.data() + p->offset, static_cast<int32_t>(n));
  if (s < 0) return s;
  p->offset += n;
  p->written += static_cast<int32_t>(n);
  e->bytesRead += static_cast<int32_t>(n);
  if (e->context && e->context->ops && e->context->ops->updateTransferGraph)
    e->context->ops->updateTransferGraph(e->context, e->record, p->written, static_cast<int32_t>(n), o->contentLength);
  return 0;
}

// Only the current block is measured against the offset; later blocks count if they hold anything.
// A copy with no bytes is exhausted from the start.
bool Exhausted(const Replay* p) {
  const MemObject* o = p->object;
  for (size_t i = p->block; i < o->blocks.size(); ++i)
    if (o->blocks[i].used > (i == p->block ? p->offset : 0)) return false;
  return true;
}

int ReplayLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  auto* o = static_cast<MemObject*>(r->memCacheEntry);
  if (!o) {
    e->status = NET_NOT_IN_CACHE;
    return -1;
  }
  ViewContext* cx = e->context;
  // Held before any converter runs, so the object can't be freed beneath the replay. Each failing
  // exit below has to drop the reader and lower the counts again.
  o->readers++;
  e->socket = 1;
  e->localSource = 1;
  if (S().replays++ == 0 && cx && cx->ops && cx->ops->raiseNetBusy) cx->ops->raiseNetBusy(cx);
  NET_RaiseCallAlways();
  // The test for FO_PRESENT below and the converter lookup both need the plain format, without the
  // cache bit.
  e->format &= ~FO_CACHE_AND;
  if (cx && cx->ops && cx->ops->updateStopButton) cx->ops->updateStopButton(cx);
  if (e->format == FO_PRESENT) {
    int prepared = IsNews(r->address)   ? NNTP_PrepareCachedArticle(e)
                   : IsIMAP(r->address) ? IMAP_PrepareCachedMessage(e)
                                        : 0;
    if (prepared < 0) {
      DropReader(o);
      LowerReplays(cx);
      e->status = prepared;
      return -1;
    }
  }
  NetStream* stream = NET_ConverterStreamFor(e->format, r, cx);
  if (!stream) {
    DropReader(o);
    LowerReplays(cx);
    e->status = NET_NO_DATA_CONVERTER;
    return -1;
  }
  auto* p = new Replay{o, stream};
  e->protocolData = p;
  if (!r->quietLoad && cx && cx->ops && cx->ops->beginTransferGraph)
    cx->ops->beginTransferGraph(cx, r, o->contentLength);
  // The copy is still being written; ReplayProcess waits for it to complete and sends the data
  // then.
  if (!o->complete) return 0;
  int s = WriteSome(e, p, 1024);
  if (s < 0) {
    stream->abort(stream->data, s);
    free(stream);
    p->stream = nullptr;
    e->status = s;
    DropReader(o);
    LowerReplays(cx);
    delete p;
    e->protocolData = nullptr;
    return -1;
  }
  return 0;
}

// The caller must already have ended and freed the stream. "p" is deleted here, and the cleared
// protocolData tells later calls that no replay is left.
void EndReplay(ConnectionEntry* e, Replay* p) {
  DropReader(p->object);
  LowerReplays(e->context);
  delete p;
  e->protocolData = nullptr;
  e->socket = -1;
}

// Returns 0 to be called again and -1 when finished, well or badly; e->status tells which. A
// 5000-byte copy in one block, with a stream that is always ready, goes out as 1024 bytes in
// ReplayLoad, then 2048 and 1928 here, and the next call completes the stream.
int ReplayProcess(ConnectionEntry* e) {
  auto* p = static_cast<Replay*>(e->protocolData);
  if (!p) {
    e->status = NET_NOT_IN_CACHE;
    return -1;
  }
  MemObject* o = p->object;
  // Waits while the writer fills the object. If the writer gives up, the object is both aborted
  // and doomed, and the replay ends below with NET_NOT_IN_CACHE.
  if (!o->complete && !(o->doomed && o->aborted)) return 0;
  ViewContext* cx = e->context;
  if (Exhausted(p) || (o->aborted && o->doomed)) {
    bool ok = o->complete && !o->aborted;
    p->stream->complete(p->stream->data);
    free(p->stream);
    e->status = ok ? 1 : NET_NOT_IN_CACHE;
    if (cx && cx->ops && cx->ops->endTransferGraph) cx->ops->endTransferGraph(cx, e->record, e->status, p->written);
    if (IsIMAP(e->record->address)) IMAP_CachedMessageReplayed(e);
    EndReplay(e, p);
    return -1;
  }
  int s = WriteSome(e, p, 2048);
  if (s < 0) {
    p->stream->abort(p->stream->data, s);
    free(p->stream);
    e->status = s;
    EndReplay(e, p);
    return -1;
  }
  return 0;
}

void ReplayInterrupt(ConnectionEntry* e, bool) {
  auto* p = static_cast<Replay*>(e->protocolData);
  e->status = NET_INTERRUPTED;
  // Without a replay there is no stream or reader to release, only the status to set.
  if (!p) return;
  p->stream->abort(p->stream->data, NET_INTERRUPTED);
  free(p->stream);
  EndReplay(e, p);
}

const NetProtocolModule kReplayModule = {ReplayLoad, ReplayProcess, ReplayInterrupt, nullptr};

}  // namespace

uint32_t NET_MemCacheHash(const char* address) {
  // Hashes no further than CompareAddress compares, so equal keys always share a bucket. For IMAP
  // it stops at any '&', earlier than the "&part=" cut, which only puts some different keys
  // together for SameKey to tell apart.
  const char stop = IsIMAP(address) ? '&' : IsNews(address) ? '?' : '#';
  uint32_t h = 0;
  for (const char* p = address; *p && *p != '#' && *p != stop; ++p) {
    h = (h << 4) + static_cast<unsigned char>(*p);
    // Bits that reach the top four places are folded into bits 4 to 7 and cleared, keeping the
    // value below 2^28. Short input never gets there: "ab" gives 97 * 16 + 98 = 1650, bucket 153.
    if (uint32_t g = h & 0xf0000000u) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h;
}

void NET_SetMemoryCacheSize(int32_t bytes) {
  State& s = S();
  if (bytes <= 0) {
    NET_Image().setCacheSize(0);
    s.limit = 0;
    ShrinkTo(0);
    return;
  }
  // Widened first, since three times a large 32-bit size would overflow.
  int64_t b = bytes;
  // This cache gets 30% until that reaches 1 MiB, then 1 MiB plus a twentieth of the size beyond 1
  // MiB; images get the rest. 2,000,000 splits into 600,000 and 1,400,000; 10,485,760 splits into
  // 1,520,435 and 8,965,325.
  int64_t limit = b * 3 / 10 < kMiB ? b * 3 / 10 : kMiB + (b - kMiB) / 20;
  s.limit = static_cast<int32_t>(limit);
  ShrinkTo(s.limit);
  NET_Image().setCacheSize(static_cast<int32_t>(b - limit));
}

int32_t NET_MemoryCacheSize() { return static_cast<int32_t>(S().total); }
int32_t NET_MemoryCacheLimit() { return S().limit; }
int32_t NET_MemoryCacheObjectCount() {
  int32_t n = 0;
  for (MemObject* o : S().recency)
    if (!o->doomed) ++n;
  return n;
}

// Returns the total left after the eviction, or -1 when an insertion is under way or nothing can
// go.
int32_t NET_EvictOneMemoryObject() {
  State& s = S();
  if (s.busy > 0) return -1;
  // From the tail: the first object that is complete and not pinned goes;
  // the ones passed over move to the head.
  std::vector<MemObject*> passed;
  MemObject* victim = nullptr;
  for (auto it = s.recency.rbegin(); it != s.recency.rend(); ++it) {
    if ((*it)->lockCount == 0 && (*it)->complete && (*it)->readers == 0 && !(*it)->doomed) {
      victim = *it;
      break;
    }
    passed.push_back(*it);
  }
  // Moved only after the walk, so the list doesn't change under the iterator. With A B C D from
  // the head, C and D pinned, B is the victim and the list becomes C D A.
  for (MemObject* o : passed) {
    s.recency.remove(o);
    s.recency.push_front(o);
  }
  if (!victim) return -1;
  FreeObject(victim);
  return static_cast<int32_t>(s.total);
}

NetStream* NET_MemoryCacheConverter(OutputFormat format, void* data, URLRecord* r, ViewContext* context) {
  auto* d = static_cast<MemCacheConverterData*>(data);
  NetStream* next = d ? d->next : nullptr;
  State& s = S();
  auto passThrough = [&]() -> NetStream* {
    // This load won't be stored, so an older copy under the same key would be out of date; it is
    // freed, or doomed if in use.
    if (MemObject* old = LookupRecord(r)) FreeObject(old);
    return format == FO_CACHE_AND ? nullptr : next;
  };
  // mustCache overrides the limit, even a limit of 0. Otherwise the announced length must be below
  // it; an unknown length passes whenever the limit is above 0.
  bool fits = r->mustCache || (s.limit > 0 && r->contentLength < s.limit);
  if (!fits || !r->address) return passThrough();
  auto* o = new (std::nothrow) MemObject;
  if (!o) return passThrough();
  // First block: 2048 for an unknown length, the length plus 10 below 32768 (5000 gives 5010),
  // else 32767. WriterPut adds blocks for whatever doesn't fit.
  size_t capacity = r->contentLength <= 0 ? 2048 : r->contentLength < 32768 ? r->contentLength + 10 : 32767;
  o->method = r->method;
  o->address = r->address;
  o->hasPostData = r->postData && r->postDataLength > 0;
  if (o->hasPostData) o->postData.assign(r->postData, r->postDataLength);
  if (r->postHeaders) o->postHeaders = r->postHeaders;
  o->expires = r->expires, o->lastModified = r->lastModified;
  o->contentLength = o->expectedLength = r->contentLength;
  o->serverIsQuillot = r->serverIsQuillot;
  if (r->contentType) o->contentType = r->contentType;
  if (r->contentCharset) o->charset = r->contentCharset;
  if (r->contentEncoding) o->contentEncoding = r->contentEncoding;
  if (r->contentType) {
    o->securityStatus = r->securityStatus;
    // The part count travels as an integer inside the pointer field; it is not an address.
    o->partCount = static_cast<int32_t>(reinterpret_cast<intptr_t>(r->memCacheData));
  }
  if (!AddBlock(o, capacity)) {
    delete o;
    return passThrough();
  }
  auto* w = new (std::nothrow) Writer{o, d && d->rememberRecord ? r : nullptr, next, true};
  NetStream* stream =
      w ? NET_MakeStream("Cache stream", WriterPut, WriterComplete, WriterAbort, WriterReady, w, context) : nullptr;
  if (!stream) {
    delete w;
    // AddBlock has already counted the first block. The object is deleted directly, because
    // FreeObject would see an unfinished object and only doom it.
    S().total -= Capacity(o);
    delete o;
    return passThrough();
  }
  s.writers.push_back(w);
  if (r->dontCache) o->historyOnly = true;
  if (!Insert(o)) {
    // An older copy is in use: this load passes through uncached.
    S().total -= Capacity(o);
    delete o;
    w->object = nullptr;
    w->caching = false;
  }
  return stream;
}

bool NET_IsInMemoryCache(URLRecord* r) { return LookupRecord(r) != nullptr; }

// Pins are counted, so two pins need two releases. A copy still being written can't be pinned, and
// surplus releases are ignored.
void NET_PinMemoryCopy(URLRecord* r, bool lock) {
  MemObject* o = LookupRecord(r);
  if (!o || !o->complete) return;
  if (lock) o->lockCount++;
  else if (o->lockCount > 0) o->lockCount--;
}

void NET_DropMemoryCopy(URLRecord* r) {
  MemObject* o = LookupRecord(r);
  // A copy in use is left in the table, where the converter's pass-through would doom it.
  if (o && o->readers == 0 && o->complete) FreeObject(o);
}

int NET_FindInMemoryCache(URLRecord* r, ViewContext* context) {
  MemObject* o = LookupRecord(r);
  if (!o) return 0;
  // A copy with a part count is used only for a record with noMemCacheReuse set, and with inline
  // attachments on, a count above 1 rules it out even then.
  if (o->partCount && !r->noMemCacheReuse) return 0;
  bool inlineAttachments = true;
  PREF_ReadBool("mail.inline_attachments", &inlineAttachments);
  if (inlineAttachments && o->partCount > 1) return 0;
  // A history-only copy serves just the record that comes from the window's current history entry.
  // Without a context or a current entry this check doesn't apply.
  if (o->historyOnly && context && context->history.current && context->history.currentIndex != r->fromHistory)
    return 0;
  auto copy = [](char** field, const std::string& value) {
    free(*field);
    *field = value.empty() ? nullptr : strdup(value.c_str());
  };
  // ReplayLoad picks the object up from here.
  r->memCacheEntry = o;
  r->memCacheData = reinterpret_cast<void*>(static_cast<intptr_t>(o->partCount));
  copy(&r->contentType, o->contentType);
  copy(&r->contentCharset, o->charset);
  copy(&r->contentEncoding, o->contentEncoding);
  r->contentLength = r->fullLength = o->contentLength;
  r->expires = o->expires;
  r->lastModified = o->lastModified;
  r->serverIsQuillot = o->serverIsQuillot;
  r->securityStatus = o->securityStatus;
  if (IsIMAP(r->address) && !strstr(r->address, "&part=") && r->referrer) {
    std::string decoded = r->address;
    NET_DecodePercent(decoded.data());
    if (strcmp(decoded.c_str(), r->referrer) == 0) r->reloadMethod = 0;
  }
  S().recency.remove(o);
  S().recency.push_front(o);
  return URL_MEMORY_CACHE;
}

NetStream* NET_StreamFromMemoryCopy(ViewContext* context, URLRecord* r, int32_t byteCount, const char* contentType,
                                    const char* prefix) {
  if (!r) return nullptr;
  auto* o = static_cast<MemObject*>(r->memCacheEntry);
  if (!o) {
    // No finished lookup, so the copy this record's own load is still writing is used. Only
    // writers that remembered their record can match.
    for (Writer* w : S().writers)
      if (w->record == r && w->caching) o = w->object;
  }
  if (!o) return nullptr;
  NetStream* stream = NET_Script().newSourceStream(context, r, contentType, prefix);
  if (!stream) return nullptr;
  int64_t left = byteCount > 0 ? byteCount : 0;
  for (const Block& b : o->blocks) {
    if (left == 0) break;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(b.used)));
    if (n > 0 && stream->putBlock(stream->data, b.bytes.data(), n) < 0) break;
    left -= n;
  }
  // The copy held fewer than byteCount bytes, or a write failed. Asking for 3000 with blocks of
  // 2048 and 500 leaves 452, so the stream is aborted. On success it is returned still open, and a
  // byteCount of 0 or less writes nothing.
  if (left > 0) {
    stream->abort(stream->data, NET_NO_DATA_CONVERTER);
    free(stream);
    return nullptr;
  }
  return stream;
}

int NET_DisplayMemoryCacheInfo(ConnectionEntry* e) {
  URLRecord* r = e->record;
  if (r->address && !strstr(r->address, "?long")) {
    if (strstr(r->address, "?traceon")) NET_SetCacheTracing(true);
    else if (strstr(r->address, "?traceoff")) NET_SetCacheTracing(false);
  }
  free(r->contentType);
  r->contentType = strdup("text/html");
  NetStream* s = r->contentType ? NET_ConverterStreamFor(e->format & ~FO_CACHE_AND, r, e->context) : nullptr;
  if (!s) return NET_NO_DATA_CONVERTER;
  int status = 0;
  auto write = [&](const std::string& text) {
    // After the first failed write the later ones do nothing, and the kept status makes the end an
    // abort.
    if (status >= 0) status = s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
  };
  auto when = [](time_t t, const char* none) -> std::string { return t ? ctime(&t) : none; };
  long count = NET_MemoryCacheObjectCount();
  if (count == 0) {
    write("There are no objects in the memory cache");
  } else {
    char head[1024];
    snprintf(head, sizeof head,
             "<TITLE>Information about the Corvanis memory cache</TITLE>\n<h2>Memory Cache statistics</h2>\n"
             "<TABLE>\n<TR>\n<TD ALIGN=RIGHT><b>Maximum size:</TD>\n<TD>%ld</TD>\n</TR>\n<TR>\n"
             "<TD ALIGN=RIGHT><b>Current size:</TD>\n<TD>%ld</TD>\n</TR>\n<TR>\n"
             "<TD ALIGN=RIGHT><b>Number of files in cache:</TD>\n<TD>%ld</TD>\n</TR>\n<TR>\n"
             "<TD ALIGN=RIGHT><b>Average cache file size:</TD>\n<TD>%ld</TD>\n</TR>\n</TABLE>\n<HR>",
             static_cast<long>(S().limit), static_cast<long>(S().total), count, static_cast<long>(S().total) / count);
    write(head);
    for (MemObject* o : S().recency) {
      if (o->doomed) continue;
      std::string b = NET_CacheInfoLine("URL:", NET_CacheInfoLink(o->address.c_str()));
      b += NET_CacheInfoLine("Content Length:", std::to_string(static_cast<uint32_t>(o->contentLength)));
      b += NET_CacheInfoLine("Content type:", o->contentType.empty() ? "Unknown" : o->contentType);
      b += NET_CacheInfoLine("Last Modified:", when(o->lastModified, "No date sent"));
      b += NET_CacheInfoLine("Expires:", when(o->expires, "No expiration date sent"));
      b += NET_CacheInfoLine("Last accessed:", when(o->lastAccessed, "Unknown"));
      b += NET_CacheInfoLine("Character set:", o->charset.empty() ? "iso-8859-1 (default)" : o->charset);
      b += NET_CacheInfoLine("Secure:", o->securityStatus ? "TRUE" : "FALSE");
      write(b + "\n<P>\n");
    }
  }
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  return status < 0 ? status : 0;
}

void NET_RegisterMemoryCacheModule() { NET_SetProtocolModule(URL_MEMORY_CACHE, &kReplayModule); }
