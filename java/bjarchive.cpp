// The natives of corvanis/applet/AppletClassLoader: the cache of open
// applet archives, their entries, and the signed-archive records classes
// are verified against. Archives and records are read by the signed-archive
// table (runtime/frontend/fearchive.h); the Java side holds ids of this
// file's tables, checked on every use, never addresses.
#include <fcntl.h>
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "java/bjint.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/xp_context.h"
#include "runtime/xp_str.h"

namespace {

// Codes of the archive reader that are told apart here. The first becomes Java's OutOfMemoryError,
// the second only selects a report text, and the third is also set locally for an unknown archive
// id and as the starting result of a parse.
constexpr int kSarcNoMemory = -7888, kSarcNoPath = -7880, kSarcGeneral = -7891;

// ---- archive cache ----------------------------------------------------------------
// Most recently used first. A reader takes a share of the open archive
// under the lock and reads outside it, so closing the least recently used
// archive never pulls it from under a read.
using Archive = std::shared_ptr<SignedArchive>;
// An archive keeps its node, id and path after its file is closed, so an id Java holds stays good
// and Touch can open the path again. A null open means closed for now, not gone.
struct Node {
  int32_t id;
  std::string path;
  Archive open;
};

// Guards the list, the open count and the id counter together. It is never held together with the
// zig lock or the class lock, so the three have no order to keep.
std::mutex g_cacheLock;
// Allocated once and never deleted, so no static destructor takes the list away from a thread
// still running at exit. The zig and class tables are made the same way.
std::list<Node>& g_nodes = *new std::list<Node>;
// Equals the number of nodes whose open is set, so each change of open must change it under the
// same lock. An archive that only a reader still holds is not counted.
int g_openCount = 0;
int32_t g_nextNode = 0;

// The deleter makes the last holder close the archive, whether that is the cache or a reader that
// finishes later.
Archive Share(SignedArchive* a) { return Archive(a, SARC_CloseVerified); }

// Under the lock: room for one more open archive.
void MakeRoom() {
  // Closes at most one archive, searching from the least recently used end, and does nothing below
  // the limit. Callers run it before they open, so the count stays within the limit once they add
  // their own.
  if (g_openCount < BJ_MAX_OPEN_ARCHIVES) return;
  for (auto it = g_nodes.rbegin(); it != g_nodes.rend(); ++it)
    if (it->open) {
      it->open.reset();
      --g_openCount;
      return;
    }
}

std::list<Node>::iterator Find(int32_t id) {
  for (auto it = g_nodes.begin(); it != g_nodes.end(); ++it)
    if (it->id == id) return it;
  return g_nodes.end();
}

// Moves the node to the front and opens it again when it was closed: the
// open archive, null with *rc the reader's error when it cannot be opened
// (or -7891 for an id that is no node's).
Archive Touch(int32_t id, int* rc) {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  auto it = Find(id);
  if (it == g_nodes.end()) {
    *rc = kSarcGeneral;
    return nullptr;
  }
  // Splicing relinks the node without copying it, so the iterator stays valid. With the node at
  // the front and still closed, MakeRoom below passes over it and takes another.
  g_nodes.splice(g_nodes.begin(), g_nodes, it);
  if (!it->open) {
    MakeRoom();
    SignedArchive* a = nullptr;
    *rc = SARC_OpenMembers(it->path.c_str(), &a);
    // The node stays listed but closed, so a later call with this id tries the path again.
    if (*rc != 0) return nullptr;
    it->open = Share(a);
    ++g_openCount;
  }
  *rc = 0;
  // The share is copied while the lock is still held, so the caller's archive stays open even if
  // the cache drops its own share right afterwards.
  return it->open;
}

// ---- signed-archive records ("zigs") ------------------------------------------------
struct Zig {
  // Owned by the table entry and closed through FreeZig. The copies ZigOf hands out carry the same
  // pointer without owning it.
  SignedArchive* record;
  std::string archiveName;  // for the reporter; empty until a manifest is read
  int32_t archive;          // the cache node the record was read from
};
std::mutex g_zigLock;
std::unordered_map<int32_t, Zig>& g_zigs = *new std::unordered_map<int32_t, Zig>;
int32_t g_nextZig = 0;

bool ZigOf(int32_t id, Zig* out) {
  std::lock_guard<std::mutex> hold(g_zigLock);
  auto found = g_zigs.find(id);
  if (found == g_zigs.end()) return false;
  *out = found->second;
  return true;
}

// The entry leaves the table under the lock and the record is closed after it. An id that is
// unknown or already freed finds nothing, so freeing twice closes once.
void FreeZig(int32_t id) {
  SignedArchive* record = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_zigLock);
    auto found = g_zigs.find(id);
    if (found == g_zigs.end()) return;
    record = found->second.record;
    g_zigs.erase(found);
  }
  SARC_CloseVerified(record);
}

// ---- what each class was verified against, and its principals ---------------------
struct ClassNote {
  // A weak reference, so the note alone does not keep the class loaded; NoteOf uses its clearing
  // to find dead notes.
  jweak cls;
  // The record id of the last successful verification, or 0 when there was none; SetupZignature
  // never gives out 0.
  int32_t zig;
  jobject principals;  // a global reference, or null
};
std::mutex g_classLock;
std::vector<ClassNote>& g_classes = *new std::vector<ClassNote>;

// Under the class lock: the note of a live class, dropping the notes of
// classes that are gone.
ClassNote* NoteOf(JNIEnv* j, jclass c, bool make) {
  // Walks the whole list even after a match, so each call also clears out dead notes. The result
  // points into the vector, so it is good only under the lock and until the next call that adds or
  // drops a note.
  ClassNote* found = nullptr;
  for (size_t k = 0; k < g_classes.size();) {
    ClassNote& n = g_classes[k];
    if (j->IsSameObject(n.cls, nullptr)) {
      j->DeleteWeakGlobalRef(n.cls);
      if (n.principals) j->DeleteGlobalRef(n.principals);
      // The last note fills the gap and k stays put, so the moved note is examined too. With five
      // notes and number 1 dead, note 4 moves to 1 and index 1 is looked at again. A match already
      // found lies below k and does not move.
      n = g_classes.back();
      g_classes.pop_back();
      continue;
    }
    if (j->IsSameObject(n.cls, c)) found = &n;
    ++k;
  }
  if (found || !make) return found;
  // A new note starts with zig 0 and no principals, so being listed does not mean the class was
  // verified.
  g_classes.push_back({j->NewWeakGlobalRef(c), 0, nullptr});
  return &g_classes.back();
}

// ---- the error reporter ---------------------------------------------------------------
struct Alert {
  std::string text;
};
void* AlertOnBrowser(void* arg) {
  auto* a = static_cast<Alert*>(arg);
  FE_ShowAlert(XP_SomeMainContext(), a->text.c_str());
  return a;
}

// Prints to the Java console when it is up, else shows an alert.
void Report(JNIEnv* j, int code, const char* message, const std::string& archiveName, const char* path) {
  char* text = nullptr;
  if (asprintf(&text, "# Error: %s (%d)\n#\tjar file: %s\n#\tpath:     %s\n", message ? message : "", code,
               archiveName.empty() ? "unknown" : archiveName.c_str(), path ? path : "") < 0)
    return;
  Alert alert{text};
  free(text);
  // BJ_OpenSignedArchive passes a null environment, and its reports then go straight to the alert.
  if (j) {
    jclass console = j->FindClass("corvanis/applet/Console");
    jmethodID print = console ? j->GetStaticMethodID(console, "printIfInstalled", "(Ljava/lang/String;)Z") : nullptr;
    jstring s = print ? j->NewStringUTF(alert.text.c_str()) : nullptr;
    bool printed = s && j->CallStaticBooleanMethod(console, print, s);
    // Clears whatever the console lookup or call raised, so reporting leaves no exception pending
    // in the native that called it. Such a failure leads on to the alert.
    if (j->ExceptionCheck()) j->ExceptionClear();
    if (printed) return;
  }
  // The call waits for the browser thread, which is why the alert may live on this stack.
  BJ_CallOnBrowser(AlertOnBrowser, &alert);
}

// This only leaves the exception pending; the native goes on running and must return by itself. If
// the class is not found, the exception from FindClass is the one Java sees.
void Throw(JNIEnv* j, const char* cls, const char* message) {
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, message);
}

std::string Text(JNIEnv* j, jstring s) {
  // Null and an empty string look the same in the result, so natives that must tell them apart
  // test the jstring itself.
  if (!s) return "";
  const char* bytes = j->GetStringUTFChars(s, nullptr);
  std::string out = bytes ? bytes : "";
  if (bytes) j->ReleaseStringUTFChars(s, bytes);
  return out;
}

// ---- meta files ----------------------------------------------------------------------
bool EndsWithNoCase(const std::string& name, const char* suffix) {
  size_t n = strlen(suffix);
  return name.size() >= n && XP_CompareNoCase(name.c_str() + name.size() - n, suffix) == 0;
}

// A meta file of the kind: under META-INF ("/" or "\"), and for manifests
// only the manifest itself.
bool Taken(const std::string& name, const char* suffix) {
  // "META-INF" is 8 characters, so a length of at least 9 makes name[8], the separator, readable
  // below.
  if (name.size() < 9 || XP_CompareNoCaseN(name.c_str(), "META-INF", 8) != 0) return false;
  if (name[8] != '/' && name[8] != '\\') return false;
  // Any suffix but .mf passes here. For .mf, the 11 characters from index 9 must be the manifest's
  // name, so META-INF/MANIFEST.MF is taken and META-INF/other.mf is not.
  return strcmp(suffix, ".mf") != 0 || XP_CompareNoCaseN(name.c_str() + 9, "manifest.mf", 11) == 0;
}

struct Parse {
  std::string* data;
  const char* path;
  const char* url;
  SignedArchive* record;
  int rc;
};
// Signature blocks are checked with the certificate database, which lives
// on the browser thread.
void* ParseOnBrowser(void* arg) {
  auto* p = static_cast<Parse*>(arg);
  // The last byte of data is the added zero and is not part of the entry: for an entry of 120
  // bytes data holds 121 and 120 are passed.
  p->rc = SARC_ParseMetaEntry(p->data->data(), int32_t(p->data->size() - 1), p->path, p->url, p->record);
  return p;
}

// The listed count, -1 when a failure stopped the walk, 0 when no entry
// has the suffix.
int ReadMetaFiles(JNIEnv* j, const Archive& archive, const Zig& zig, const char* suffix) {
  // The names are copied out first, so the reads and parses below run after the walk over the
  // archive's directory has ended.
  std::vector<std::string> names;
  SARC_MemberNames(
      archive.get(),
      [](const char* name, void* closure) { static_cast<std::vector<std::string>*>(closure)->push_back(name); },
      &names);
  int listed = 0;
  for (const std::string& name : names) {
    if (!EndsWithNoCase(name, suffix)) continue;
    ++listed;
    if (!Taken(name, suffix)) continue;
    uint8_t* bytes = nullptr;
    size_t length = 0;
    int rc = SARC_ReadMember(archive.get(), name.c_str(), &bytes, &length);
    if (rc != 0) {
      Report(j, -1,
             rc == kSarcNoPath     ? "zip_stat failed"
             : rc == kSarcNoMemory ? "malloc failed while setting up zig"
                                   : "zip_get failed",
             zig.archiveName, name.c_str());
      return -1;
    }
    // Copies one byte past the length, relying on the zero the reader leaves there, so the parser
    // gets terminated text.
    std::string data(reinterpret_cast<const char*>(bytes), length + 1);
    free(bytes);
    // The result starts as an error, so a parse that never ran, because nothing serves the browser
    // side, counts as a failure. The pointers are borrowed from locals that outlive the waiting
    // call.
    Parse p{&data, name.c_str(), zig.archiveName.c_str(), zig.record, kSarcGeneral};
    BJ_CallOnBrowser(ParseOnBrowser, &p);
    if (p.rc < 0) {
      Report(j, p.rc, SARC_ErrorMessage(p.rc), zig.archiveName, name.c_str());
      return -1;
    }
  }
  return listed;
}

int ReadSignatures(JNIEnv* j, const Archive& archive, const Zig& zig) {
  // Signature files are parsed before the .rsa and .dsa blocks, which sign them. The result is the
  // .sf count, so 0 means an unsigned archive and only a negative value is a failure.
  int sf = ReadMetaFiles(j, archive, zig, ".sf");
  if (sf < 0) return sf;
  for (const char* suffix : {".rsa", ".dsa"}) {
    int n = ReadMetaFiles(j, archive, zig, suffix);
    if (n < 0) return n;
  }
  return sf;
}

// Binds the record to the archive it is read from and names it.
bool Prepare(JNIEnv* j, jint archiveId, jint zigId, jstring name, Archive* archive, Zig* zig) {
  if (!ZigOf(zigId, zig)) return false;
  int rc = 0;
  *archive = Touch(archiveId, &rc);
  std::string archiveName = Text(j, name);
  {
    // Touch ran without this lock, and another thread may have freed the record meanwhile, so the
    // id is looked up again. The name and archive id are stored even when the archive did not
    // open, which lets the caller's report name it.
    std::lock_guard<std::mutex> hold(g_zigLock);
    auto found = g_zigs.find(zigId);
    if (found == g_zigs.end()) return false;
    found->second.archiveName = archiveName;
    found->second.archive = archiveId;
    *zig = found->second;
  }
  return *archive != nullptr;
}

// ---- the natives ------------------------------------------------------------------------
jstring JNICALL GetTempName(JNIEnv* j, jclass) {
  std::string dir = BJ_TemporaryArchiveDirectory();
  if (dir.empty()) {
    Throw(j, "java/io/IOException", "no private temporary directory for archives");
    return nullptr;
  }
  // mkstemp replaces the six X in place and creates the file. Only the descriptor is closed, so
  // the empty file stays and keeps the name taken. The jzip prefix is what
  // BJ_RemoveTemporaryArchives goes by.
  std::string name = dir + "/jzipXXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) {
    Throw(j, "java/io/IOException", "cannot make a temporary archive file");
    return nullptr;
  }
  close(fd);
  return j->NewStringUTF(name.c_str());
}

jint JNICALL OpenArchive(JNIEnv* j, jclass, jstring path) {
  if (!path) {
    Throw(j, "java/io/IOException", "bad zip file format");
    return 0;
  }
  std::string copy = Text(j, path);
  std::lock_guard<std::mutex> hold(g_cacheLock);
  MakeRoom();
  SignedArchive* a = nullptr;
  int rc = SARC_OpenMembers(copy.c_str(), &a);
  if (rc == kSarcNoMemory) {
    Throw(j, "java/lang/OutOfMemoryError", "opening an archive");
    return 0;
  }
  if (rc != 0) {
    Throw(j, "java/io/IOException", "bad zip file format");
    return 0;
  }
  int32_t id;
  // Ids run from 1 to INT32_MAX and then start at 1 again, skipping those still listed: after
  // INT32_MAX, with 1 in use, the next is 2. Java gets 0 only for a failure.
  do id = g_nextNode = g_nextNode == INT32_MAX ? 1 : g_nextNode + 1;
  while (Find(id) != g_nodes.end());
  g_nodes.push_front({id, copy, Share(a)});
  ++g_openCount;
  return id;
}

jbyteArray JNICALL LoadFromArchive(JNIEnv* j, jclass, jint id, jstring name) {
  int rc = 0;
  Archive a = Touch(id, &rc);
  if (!a) {
    Throw(j, rc == kSarcNoMemory ? "java/lang/OutOfMemoryError" : "java/io/IOException", "bad zip file format");
    return nullptr;
  }
  if (!name) return nullptr;
  uint8_t* bytes = nullptr;
  size_t length = 0;
  rc = SARC_ReadMember(a.get(), Text(j, name).c_str(), &bytes, &length);
  if (rc == kSarcNoMemory) Throw(j, "java/lang/OutOfMemoryError", "reading an archive entry");
  // A missing entry gives null with no exception, whereas an archive that cannot be opened raises
  // one above.
  if (rc != 0) return nullptr;
  // A Java array length is a signed 32-bit number, so a longer entry gets no array. A failed
  // NewByteArray has already raised its own exception, hence the check before throwing below.
  jbyteArray out = length <= size_t(INT32_MAX) ? j->NewByteArray(jsize(length)) : nullptr;
  if (out) j->SetByteArrayRegion(out, 0, jsize(length), reinterpret_cast<const jbyte*>(bytes));
  else if (!j->ExceptionCheck()) Throw(j, "java/lang/OutOfMemoryError", "reading an archive entry");
  free(bytes);
  return out;
}

void JNICALL CloseArchive(JNIEnv*, jclass, jint id) {
  // Declared before the lock guard and therefore destroyed after it, so the file is closed with
  // the lock released, or later by a reader that still shares it.
  Archive closing;
  std::lock_guard<std::mutex> hold(g_cacheLock);
  auto it = Find(id);
  if (it == g_nodes.end()) return;
  if (it->open) --g_openCount;
  closing = std::move(it->open);
  g_nodes.erase(it);
}

jint JNICALL SetupZignature(JNIEnv* j, jclass) {
  SignedArchive* record = SARC_NewRecord();
  if (!record) {
    Report(j, -1, "internal error - couldn't create zig object", "", nullptr);
    return 0;
  }
  std::lock_guard<std::mutex> hold(g_zigLock);
  int32_t id;
  do id = g_nextZig = g_nextZig == INT32_MAX ? 1 : g_nextZig + 1;
  while (g_zigs.count(id));
  g_zigs[id] = {record, "", 0};
  return id;
}

jint JNICALL DestroyZignature(JNIEnv*, jclass, jint zig) {
  FreeZig(zig);
  return 1;
}

jboolean JNICALL LoadManifest(JNIEnv* j, jclass, jint archiveId, jint zigId, jstring name) {
  Archive archive;
  Zig zig{};
  if (!Prepare(j, archiveId, zigId, name, &archive, &zig)) {
    // Failure uses up the record: its id is dead once this native returns false, and a later
    // destroyZignature for it does nothing.
    FreeZig(zigId);
    return JNI_FALSE;
  }
  int n = ReadMetaFiles(j, archive, zig, ".mf");
  if (n < 0) Report(j, n, "internal error - error in manifest file", zig.archiveName, zig.archiveName.c_str());
  if (n <= 0) {
    FreeZig(zigId);
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

jint JNICALL LoadSignatures(JNIEnv* j, jclass, jint archiveId, jint zigId, jstring name) {
  Archive archive;
  Zig zig{};
  int n = Prepare(j, archiveId, zigId, name, &archive, &zig) ? ReadSignatures(j, archive, zig) : -1;
  if (n < 0) {
    Report(j, n, "loading of signatures has failed", zig.archiveName, nullptr);
    FreeZig(zigId);
    return 0;
  }
  // An unsigned archive returns 0 here and keeps its record, while the failure above also returns
  // 0 but has freed it.
  return n;
}

jboolean JNICALL VerifySignature(JNIEnv* j, jclass, jint zigId, jclass c, jstring name) {
  if (!c) {
    Throw(j, "java/lang/NullPointerException", "internal error - no class block to verify?");
    return JNI_FALSE;
  }
  Zig zig{};
  std::string entry = Text(j, name);
  if (!ZigOf(zigId, &zig) || !name) return JNI_FALSE;
  int rc = 0;
  // Uses the archive the record was bound to by Prepare. Before that the stored id is 0, which no
  // node has, so verification fails.
  Archive archive = Touch(zig.archive, &rc);
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (archive) rc = SARC_ReadMember(archive.get(), entry.c_str(), &bytes, &length);
  // The first error is kept in rc: a failed open or read skips this step and goes to the report.
  // In that case bytes is normally still null, which free accepts.
  if (rc == 0) rc = SARC_VerifyEntry(zig.record, entry.c_str(), bytes, length);
  free(bytes);
  if (rc != 0) {
    const char* why = SARC_ErrorMessage(rc);
    Report(j, rc, why ? why : "the entry does not verify", zig.archiveName, entry.c_str());
    return JNI_FALSE;
  }
  std::lock_guard<std::mutex> hold(g_classLock);
  if (ClassNote* note = NoteOf(j, c, true)) note->zig = zigId;
  return JNI_TRUE;
}

jobjectArray JNICALL GetCertificates(JNIEnv* j, jclass, jint zigId, jclass c, jstring name) {
  Zig zig{};
  if (!ZigOf(zigId, &zig) || !name) return nullptr;
  if (c) {
    std::lock_guard<std::mutex> hold(g_classLock);
    ClassNote* note = NoteOf(j, c, false);
    // Given a class, certificates come back only if that class was last verified against this same
    // record; with a null class the entry name alone decides.
    if (!note || note->zig != zigId) return nullptr;
  }
  std::string entry = Text(j, name);
  // The first pass, without a callback, only counts, so the array can be made at its final size.
  // The second pass fills it.
  int count = SARC_EntryCertificates(zig.record, entry.c_str(), nullptr, nullptr);
  if (count < 0) return nullptr;
  jobjectArray out = j->NewObjectArray(count, j->FindClass("java/lang/Object"), nullptr);
  if (!out) return nullptr;
  struct Fill {
    JNIEnv* j;
    jobjectArray out;
    jsize at;
    jsize count;
  } fill{j, out, 0, count};
  SARC_EntryCertificates(
      zig.record, entry.c_str(),
      [](const uint8_t* der, size_t length, void* closure) {
        auto* f = static_cast<Fill*>(closure);
        // Never writes past the counted size, and makes no further JNI calls once one has raised
        // an exception.
        if (f->at >= f->count || f->j->ExceptionCheck()) return;
        jbyteArray bytes = f->j->NewByteArray(jsize(length));
        if (!bytes) return;
        f->j->SetByteArrayRegion(bytes, 0, jsize(length), reinterpret_cast<const jbyte*>(der));
        f->j->SetObjectArrayElement(f->out, f->at++, bytes);
        // Released in each round, so many certificates do not pile up local references during one
        // native call.
        f->j->DeleteLocalRef(bytes);
      },
      &fill);
  return j->ExceptionCheck() ? nullptr : out;
}

void JNICALL SetPrincipals(JNIEnv* j, jclass, jclass c, jobjectArray principals) {
  if (!c) {
    Throw(j, "java/lang/NullPointerException", "internal error - no class block for annotation?");
    return;
  }
  BJ_SetClassPrincipals(j, c, principals);
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

void BJ_SetClassPrincipals(JNIEnv* j, jclass c, jobjectArray principals) {
  if (!c) return;
  std::lock_guard<std::mutex> hold(g_classLock);
  ClassNote* note = NoteOf(j, c, true);
  if (!note) return;
  if (note->principals) j->DeleteGlobalRef(note->principals);
  // Null clears the principals but keeps the note. The note needs a global reference because the
  // caller's local one ends with its native call.
  note->principals = principals ? j->NewGlobalRef(principals) : nullptr;
}

jobjectArray bj_ClassPrincipals(JNIEnv* j, jclass c) {
  std::lock_guard<std::mutex> hold(g_classLock);
  ClassNote* note = c ? NoteOf(j, c, false) : nullptr;
  // The new local reference is made under the lock, so the caller's array stays valid even if the
  // principals are replaced afterwards.
  return note && note->principals ? static_cast<jobjectArray>(j->NewLocalRef(note->principals)) : nullptr;
}

int32_t bj_ClassZig(JNIEnv* j, jclass c) {
  std::lock_guard<std::mutex> hold(g_classLock);
  ClassNote* note = c ? NoteOf(j, c, false) : nullptr;
  return note ? note->zig : 0;
}

void BJ_CloseAllArchives() {
  // Takes the whole list under the lock and is destroyed after it, so the files are closed with
  // the lock free. The id counter is not reset, so old handles do not soon match new archives.
  std::list<Node> closing;
  {
    std::lock_guard<std::mutex> hold(g_cacheLock);
    closing.swap(g_nodes);
    g_openCount = 0;
  }
}

int BJ_OpenArchiveCount() {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  return g_openCount;
}

SignedArchive* BJ_OpenSignedArchive(int32_t archiveId, const char* archiveName) {
  int rc = 0;
  Archive archive = Touch(archiveId, &rc);
  SignedArchive* record = archive ? SARC_NewRecord() : nullptr;
  if (!record) return nullptr;
  // This Zig is local and never enters the table, so the record has no id and belongs to the
  // caller on success.
  Zig zig{record, archiveName ? archiveName : "", archiveId};
  JNIEnv* j = nullptr;
  // The manifest is read first and must exist; signatures may be absent, since 0 is accepted, but
  // a bad one rejects the archive.
  if (ReadMetaFiles(j, archive, zig, ".mf") > 0 && ReadSignatures(j, archive, zig) >= 0) return record;
  SARC_CloseVerified(record);
  return nullptr;
}

void BJ_FreeSignedArchive(SignedArchive* record) { SARC_CloseVerified(record); }

char* BJ_ArchiveEntryText(int32_t archiveId, const char* name) {
  int rc = 0;
  Archive archive = Touch(archiveId, &rc);
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (!archive || !name || SARC_ReadMember(archive.get(), name, &bytes, &length) != 0) return nullptr;
  return reinterpret_cast<char*>(bytes);  // the reader leaves a zero after the bytes
}

bool bj_BindArchiveNatives(JRIEnv* env) {
  const JRINativeMethod natives[] = {
      {"getTempName", "()Ljava/lang/String;", Fn(GetTempName)},
      {"openArchive0", "(Ljava/lang/String;)I", Fn(OpenArchive)},
      {"loadFromArchive0", "(ILjava/lang/String;)[B", Fn(LoadFromArchive)},
      {"closeArchive0", "(I)V", Fn(CloseArchive)},
      {"setupZignature", "()I", Fn(SetupZignature)},
      {"destroyZignature", "(I)I", Fn(DestroyZignature)},
      {"loadManifest", "(IILjava/lang/String;)Z", Fn(LoadManifest)},
      {"loadSignatures", "(IILjava/lang/String;)I", Fn(LoadSignatures)},
      {"verifySignature", "(ILjava/lang/Class;Ljava/lang/String;)Z", Fn(VerifySignature)},
      {"getCertificates", "(ILjava/lang/Class;Ljava/lang/String;)[Ljava/lang/Object;", Fn(GetCertificates)},
      {"setPrincipals", "(Ljava/lang/Class;[Lcorvanis/security/Principal;)V", Fn(SetPrincipals)},
  };
  JRIClass c = JRI_FindClassOf(env, "corvanis/applet/AppletClassLoader");
  // The count must match the table above, and each name and signature must match the native method
  // the Java class declares.
  return c && jri_BindNatives(env, c, natives, 11);
}
