// The managed caches Java code keeps: the network library's archive caches
// (named databases with their own files and size limit), opened, filled,
// looked up, emptied and deleted through a corvanis/net/URLConnection that
// names one by its file name, directory and display name. The archive
// caches live on the browser thread, so every native does its work there
// by a synchronous post and only reads and writes Java values on its own.
#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "java/bjava.h"
#include "java/bjint.h"
#include "net/archivecache.h"
#include "net/diskcache.h"
#include "net/extcache.h"
#include "net/neturl.h"

namespace {

// Filled on the calling thread by NamesOf, carried inside a Work to the browser thread, and turned
// there into a cache by Listed or Registered, or into an open request by OpenCache. The values are
// plain copies, so the browser-thread step needs no JNIEnv. The choice of lookup matters: Listed
// leaves a closed database closed, while Registered tries to open it first.
struct Names {
  std::string file, directory, display;
  int32_t size = 0;
};

// Field IDs can be kept across calls and threads while their class stays loaded. The jclass values
// found in Ready are local references that end with the native, so they are not kept.
struct CacheIds {
  jfieldID file, directory, display, size;
  jfieldID infoFile, infoOpen, infoName, infoTotal, infoCount, infoSize;
  bool ready = false;
};
CacheIds g_ids{};

bool Ready(JNIEnv* j) {
  if (g_ids.ready) return true;
  jclass u = j->FindClass("corvanis/net/URLConnection");
  jclass info = j->FindClass("corvanis/net/ManagedCacheInfo");
  if (!u || !info) return false;
  CacheIds ids{};
  ids.file = j->GetFieldID(u, "cacheFile", "Ljava/lang/String;");
  ids.directory = j->GetFieldID(u, "cacheDirectory", "Ljava/lang/String;");
  ids.display = j->GetFieldID(u, "cacheName", "Ljava/lang/String;");
  ids.size = j->GetFieldID(u, "cacheSize", "I");
  ids.infoFile = j->GetFieldID(info, "fileName", "Ljava/lang/String;");
  ids.infoOpen = j->GetFieldID(info, "open", "Z");
  ids.infoName = j->GetFieldID(info, "displayName", "Ljava/lang/String;");
  ids.infoTotal = j->GetFieldID(info, "total", "I");
  ids.infoCount = j->GetFieldID(info, "count", "I");
  ids.infoSize = j->GetFieldID(info, "size", "I");
  if (j->ExceptionCheck()) return false;
  // The table is built in a local and copied once complete, so a failed lookup leaves g_ids
  // unready and the next native tries again.
  ids.ready = true;
  g_ids = ids;
  return true;
}

// A null string becomes "", so an unset cacheDirectory reaches Listed as an empty directory and
// gets its second lookup.
std::string TextOf(JNIEnv* j, jstring s) {
  if (!s) return "";
  const char* c = j->GetStringUTFChars(s, nullptr);
  std::string out = c ? c : "";
  if (c) j->ReleaseStringUTFChars(s, c);
  return out;
}

// On false the callers return before posting anything to the browser thread.
bool NamesOf(JNIEnv* j, jobject self, Names* out) {
  if (!self || !Ready(j)) return false;
  out->file = TextOf(j, static_cast<jstring>(j->GetObjectField(self, g_ids.file)));
  out->directory = TextOf(j, static_cast<jstring>(j->GetObjectField(self, g_ids.directory)));
  out->display = TextOf(j, static_cast<jstring>(j->GetObjectField(self, g_ids.display)));
  out->size = j->GetIntField(self, g_ids.size);
  return !j->ExceptionCheck();
}

// A size number below 0 asks for no limit.
uint32_t LimitOf(int32_t size) { return size < 0 ? UINT32_MAX : static_cast<uint32_t>(size); }

// The listed cache of these names, open or not; a cache made without a
// directory is listed under "\\".
ArchiveCache* Listed(const std::string& file, const std::string& directory, const std::string& name) {
  NET_ArchiveCacheList();
  ArchiveCache* a = NET_FindArchiveCache(directory.c_str(), file.c_str(), name.c_str());
  // The literal is a single backslash. With file "a" and no directory, the search tries ("", "a")
  // and then ("\\", "a"); a directory that was given gets just the first try.
  if (!a && directory.empty()) a = NET_FindArchiveCache("\\", file.c_str(), name.c_str());
  return a;
}

// Anything returned here has an open database; null means the cache is not listed or could not be
// opened.
ArchiveCache* Registered(const Names& n) { return bj_RegisteredManagedCache(n.file, n.directory, n.display); }

// One native's work on the browser thread.
struct Work {
  Names names;
  std::string address, localFile, contentType;
  int64_t lastModified = 0, date = 0;
  int32_t contentLength = 0;
  int op = 0;
  // Starts false, so a step that returns early reports failure without setting anything.
  bool ok = false;
  std::string path;
  // An enumeration's answer.
  bool found = false, open = false;
  std::string display;
  int32_t total = 0, count = 0, size = 0;
};

// BJ_CallOnBrowser takes a plain function pointer and one argument, so the work and the callable
// travel together in a Call. Call, w and f all sit on the waiting caller's stack, which holds only
// because the post is synchronous.
template <typename F>
void OnBrowser(Work* w, F f) {
  struct Call {
    Work* w;
    F* f;
  } call{w, &f};
  BJ_CallOnBrowser(
      [](void* p) -> void* {
        auto* c = static_cast<Call*>(p);
        (*c->f)(*c->w);
        return nullptr;
      },
      &call);
}

jboolean JNICALL OpenCache(JNIEnv* j, jobject self) {
  Work w;
  if (!NamesOf(j, self, &w.names)) return JNI_FALSE;
  OnBrowser(&w, [](Work& w) {
    auto* request = new ArchiveCache;
    request->path = w.names.file;
    request->directory = w.names.directory;
    request->name = w.names.display;
    // A cacheSize of -1 becomes 4294967295, 5000 stays 5000, and 0 stays a limit of 0.
    request->limit = LimitOf(w.names.size);
    w.ok = NET_OpenArchiveCache(request) != nullptr;
  });
  return w.ok ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL Put(JNIEnv* j, jobject self, jstring address, jstring localFile, jstring contentType,
                     jlong lastModified, jint contentLength, jlong date) {
  Work w;
  // The content type may be null: it turns into "" and the record then keeps the type it was
  // allocated with.
  if (!NamesOf(j, self, &w.names) || !address || !localFile) return JNI_FALSE;
  w.address = TextOf(j, address);
  w.localFile = TextOf(j, localFile);
  w.contentType = TextOf(j, contentType);
  w.lastModified = lastModified;
  w.contentLength = contentLength;
  w.date = date;
  OnBrowser(&w, [](Work& w) {
    ArchiveCache* a = Registered(w.names);
    if (!a) return;
    URLRecord* r = NET_AllocURLRecord(w.address.c_str(), 2);
    if (!r) return;
    if (!w.contentType.empty()) {
      // The record's string is heap memory released with free, so the old one goes first and the
      // new one must come from strdup.
      free(r->contentType);
      r->contentType = strdup(w.contentType.c_str());
    }
    r->lastModified = static_cast<time_t>(w.lastModified);
    r->contentLength = w.contentLength;
    r->serverDate = static_cast<time_t>(w.date);
    // Ties the record to the cache that Registered found; it must be set before the store call,
    // which gets no cache of its own.
    r->archiveCache = a;
    w.ok = NET_StoreInArchiveCache(w.localFile.c_str(), r);
    NET_ReleaseURLRecord(r);
  });
  return w.ok ? JNI_TRUE : JNI_FALSE;
}

void JNICALL UpdateCache(JNIEnv* j, jobject self) {
  Work w;
  if (!NamesOf(j, self, &w.names)) return;
  OnBrowser(&w, [](Work& w) {
    // Listed is enough here, so a new limit can be set without opening the database.
    ArchiveCache* a = Listed(w.names.file, w.names.directory, w.names.display);
    if (!a) return;
    a->flags = 0;
    // Set before the save, so that the saved information has the new limit.
    a->limit = LimitOf(w.names.size);
    NET_SaveArchiveInfo(a);
  });
}

// The receiver is ignored: the search is by address and not limited to the cache this connection
// names. The answer is the native path of the cached file, or null.
jstring JNICALL IsURLInCache(JNIEnv* j, jobject, jstring address) {
  if (!address) return nullptr;
  Work w;
  w.address = TextOf(j, address);
  OnBrowser(&w, [](Work& w) {
    NET_ArchiveCacheList();
    URLRecord* r = NET_AllocURLRecord(w.address.c_str(), 2);
    if (!r) return;
    // A hit counts only when it came from an archive cache and has a file name; any other hit
    // answers null.
    if (NET_FindInExternalCaches(r, nullptr) != 0 && r->archiveCache && r->cacheFileName) {
      char* native = NET_ArchiveFilePath(r->cacheFileName);
      if (native) w.path = native;
      // The path was copied into w.path, so the allocated one can go; free accepts null.
      free(native);
      w.ok = !w.path.empty();
    }
    NET_ReleaseURLRecord(r);
  });
  return w.ok ? j->NewStringUTF(w.path.c_str()) : nullptr;
}

jboolean JNICALL Remove(JNIEnv* j, jobject self, jstring address) {
  Work w;
  if (!NamesOf(j, self, &w.names) || !address) return JNI_FALSE;
  w.address = TextOf(j, address);
  OnBrowser(&w, [](Work& w) {
    ArchiveCache* a = Registered(w.names);
    URLRecord* r = NET_AllocURLRecord(w.address.c_str(), 2);
    if (!r) return;
    r->archiveCache = a;
    NET_DropFromCaches(r);
    NET_ReleaseURLRecord(r);
    // True says that a record could be made and the drop was run, not that the address had been
    // cached.
    w.ok = true;
  });
  return w.ok ? JNI_TRUE : JNI_FALSE;
}

void JNICALL Clear(JNIEnv* j, jobject self) {
  Work w;
  if (!NamesOf(j, self, &w.names)) return;
  OnBrowser(&w, [](Work& w) {
    // Registered opens a closed database before it is emptied; a cache that cannot be opened is
    // left alone.
    if (ArchiveCache* a = Registered(w.names)) NET_EmptyArchiveCache(a);
  });
}

void JNICALL Delete(JNIEnv* j, jobject self) {
  Work w;
  if (!NamesOf(j, self, &w.names)) return;
  OnBrowser(&w, [](Work& w) {
    if (ArchiveCache* a = Registered(w.names)) NET_DeleteArchiveCache(a);
  });
}

void JNICALL CloseCache(JNIEnv* j, jobject self) {
  Work w;
  if (!NamesOf(j, self, &w.names)) return;
  OnBrowser(&w, [](Work& w) {
    ArchiveCache* a = Listed(w.names.file, w.names.directory, w.names.display);
    // Registered would open a closed cache just to close it again, hence Listed and the test for
    // an open database.
    if (a && a->database) NET_CloseArchiveDB(a);
  });
}

// The walk's place: the index of the entry last answered (browser thread).
int g_enumAt = -1;

// Op 1 answers the first cache, 2 the next and 3 the last; other values find nothing. The place is
// shared by all callers, so two walks at once move each other along.
void JNICALL EnumManagedCaches(JNIEnv* j, jclass, jobject holder, jint op) {
  if (!holder || !Ready(j)) return;
  Work w;
  w.op = op;
  OnBrowser(&w, [](Work& w) {
    std::vector<ArchiveCache*> all;
    // The list is gathered anew on each call, so the index counts in the current list; caches
    // added or removed between calls can shift what it names.
    for (ArchiveCache* a = NET_ArchiveCacheList(); a; a = NET_ArchiveCacheNext(a)) all.push_back(a);
    int at = w.op == 1 ? 0 : w.op == 2 ? g_enumAt + 1 : w.op == 3 ? static_cast<int>(all.size()) - 1 : -1;
    if (at < 0 || at >= static_cast<int>(all.size())) {
      // Parks the walk past the end. With three caches, op 1 gives index 0, two steps give 1 and
      // 2, and the next sets g_enumAt to 3; a further step computes 4 and is put back to 3.
      if (w.op == 2) g_enumAt = static_cast<int>(all.size());
      return;
    }
    g_enumAt = at;
    ArchiveCache* a = all[static_cast<size_t>(at)];
    w.found = true;
    w.path = a->path;
    w.open = a->database != nullptr;
    // A closed cache answers with its path alone, leaving the name empty and the numbers 0.
    if (w.open) {
      w.display = a->name;
      w.total = static_cast<int32_t>(a->total);
      w.count = static_cast<int32_t>(a->count);
      // An unlimited cache's UINT32_MAX comes out as -1, which LimitOf turns back into no limit.
      w.size = static_cast<int32_t>(a->limit);
    }
  });
  j->SetObjectField(holder, g_ids.infoFile, j->NewStringUTF(w.found ? w.path.c_str() : ""));
  j->SetBooleanField(holder, g_ids.infoOpen, w.open ? JNI_TRUE : JNI_FALSE);
  j->SetObjectField(holder, g_ids.infoName, j->NewStringUTF(w.display.c_str()));
  // A total of -1 marks that nothing was found; a cache that is listed but closed gives 0.
  j->SetIntField(holder, g_ids.infoTotal, w.found ? w.total : -1);
  j->SetIntField(holder, g_ids.infoCount, w.count);
  j->SetIntField(holder, g_ids.infoSize, w.size);
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

// Call it on the browser thread, as it touches the cache list directly.
ArchiveCache* bj_RegisteredManagedCache(const std::string& file, const std::string& directory,
                                        const std::string& name) {
  ArchiveCache* a = Listed(file, directory, name);
  if (a && !a->database) {
    int32_t mode = a->mode;
    // The mode is -1 just for the length of the open call and is put back whether or not that
    // succeeds. Success is judged afterwards by the database pointer.
    a->mode = -1;
    NET_OpenArchiveCache(a);
    a->mode = mode;
  }
  return a && a->database ? a : nullptr;
}

bool bj_BindNetCacheNatives(JRIEnv* env) {
  const JRINativeMethod methods[] = {
      {"nOpenCache", "()Z", Fn(OpenCache)},
      {"nPut", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;JIJ)Z", Fn(Put)},
      {"nUpdateCache", "()V", Fn(UpdateCache)},
      {"nIsURLInCache", "(Ljava/lang/String;)Ljava/lang/String;", Fn(IsURLInCache)},
      {"nRemove", "(Ljava/lang/String;)Z", Fn(Remove)},
      {"nClear", "()V", Fn(Clear)},
      {"nDelete", "()V", Fn(Delete)},
      {"nCloseCache", "()V", Fn(CloseCache)},
      {"nEnumManagedCaches", "(Lcorvanis/net/ManagedCacheInfo;I)V", Fn(EnumManagedCaches)},
  };
  JRIClass c = JRI_FindClassOf(env, "corvanis/net/URLConnection");
  // The 9 must match the rows of the table above; change both together.
  return c && jri_BindNatives(env, c, methods, 9);
}
