// The natives of the editor plug-in classes (corvanis/plugin/pagesmith):
// callbacks posted from plug-in threads to the browser thread, and a
// plug-in's results handed to the editor. Java holds the editor's callback
// as a number of this file's table: only functions the editor registered
// are ever called.
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "java/bjint.h"
#include "runtime/frontend/fearchive.h"

namespace {

// Guards the callback table and the edit hook. It is held just long enough to read or change them
// and is released before either kind of function is called, so a callback may itself register
// another without blocking on this lock.
std::mutex g_lock;
// Allocated once and never deleted, so no destructor takes the table away at exit while a plug-in
// thread may still look in it.
std::vector<BJ_PluginCallback>& g_callbacks = *new std::vector<BJ_PluginCallback>;
BJ_EditDocumentHook g_editDocument = nullptr;

// Numbers count from 1. With two callbacks registered, 1 and 2 are found, while 0, 3 and -1 give
// null.
BJ_PluginCallback CallbackFor(jint id) {
  std::lock_guard<std::mutex> hold(g_lock);
  return id > 0 && size_t(id) <= g_callbacks.size() ? g_callbacks[size_t(id) - 1] : nullptr;
}

// Made by Enqueue and owned by PerformOnBrowser once the post succeeds. The reference is global
// because Enqueue's own local one ends when that native returns, before the work may have run.
struct Posted {
  jobject callback;  // a global reference
};

void PerformOnJava(JRIEnv* env, void* arg) {
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jobject callback = static_cast<Posted*>(arg)->callback;
  jclass c = j->FindClass("corvanis/plugin/pagesmith/VellumoCallback");
  jmethodID perform = c ? j->GetMethodID(c, "perform", "()V") : nullptr;
  if (perform) j->CallVoidMethod(callback, perform);
  // Covers a failed lookup as well as an exception out of perform. It is printed and cleared here,
  // so it does not stay pending on the Java thread.
  if (j->ExceptionCheck()) {
    j->ExceptionDescribe();
    j->ExceptionClear();
  }
}

// Releasing the reference needs a JNIEnv, so it goes to the Java thread as a step of its own,
// after perform.
void DropOnJava(JRIEnv* env, void* arg) {
  static_cast<JNIEnv*>(jri_JNIEnv(env))->DeleteGlobalRef(static_cast<Posted*>(arg)->callback);
}

// On the browser thread, in posting order: perform runs in Java while the
// browser waits for it.
void* PerformOnBrowser(void* arg) {
  auto* posted = static_cast<Posted*>(arg);
  BJ_RunOnJava(PerformOnJava, posted);
  BJ_RunOnJava(DropOnJava, posted);
  // Both Java steps read posted, so it is deleted last.
  delete posted;
  return nullptr;
}

// The environment value is not needed: Java work of the browser thread
// always runs on the Java thread.
void JNICALL Enqueue(JNIEnv* j, jobject self, jint) {
  auto* posted = new Posted{j->NewGlobalRef(self)};
  // When the post is refused PerformOnBrowser will not run, so the reference and the struct are
  // released here.
  if (!BJ_PostToBrowser(PerformOnBrowser, posted)) {
    j->DeleteGlobalRef(posted->callback);
    delete posted;
  }
}

// Lives on MtCallback's stack while BJ_CallOnBrowser waits.
struct Edit {
  std::string address;
};
void* EditOnBrowser(void* arg) {
  BJ_EditDocumentHook hook;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Copied under the lock and called outside it: a hook that calls BJ_SetEditDocumentHook would
    // otherwise lock the same mutex twice.
    hook = g_editDocument;
  }
  if (hook) hook(static_cast<Edit*>(arg)->address.c_str());
  return arg;
}

// The string must not be null; MtCallback calls this only after its isText test.
std::string Text(JNIEnv* j, jstring s) {
  const char* bytes = j->GetStringUTFChars(s, nullptr);
  std::string out = bytes ? bytes : "";
  if (bytes) j->ReleaseStringUTFChars(s, bytes);
  return out;
}

// A nonzero function number picks a registered callback, run on the calling thread. Zero goes to
// the edit hook on the browser thread, and only for code 4 with a string; other codes are ignored.
void JNICALL MtCallback(JNIEnv* j, jobject, jint id, jint function, jint code, jobject data) {
  jclass string = j->FindClass("java/lang/String");
  // JNI's IsInstanceOf answers true for a null object, so data must be tested first.
  bool isText = data && j->IsInstanceOf(data, string);
  if (function != 0) {
    BJ_PluginCallback callback = CallbackFor(function);
    if (!callback) return;
    // The callback gets a pointer into this local string, good only until it returns. An Integer 7
    // arrives as null text and value 7, the string "a" as "a" and 0, and anything else as null and
    // 0.
    std::string text = isText ? Text(j, static_cast<jstring>(data)) : "";
    jint value = 0;
    jclass number = j->FindClass("java/lang/Number");
    if (data && number && j->IsInstanceOf(data, number))
      value = j->CallIntMethod(data, j->GetMethodID(number, "intValue", "()I"));
    // An exception from intValue stays pending for the Java caller, and the callback is not run.
    if (j->ExceptionCheck()) return;
    callback(id, code, isText ? text.c_str() : nullptr, value);
    return;
  }
  if (code != 4 || !isText) return;
  // Windows are made on the browser thread.
  Edit edit{Text(j, static_cast<jstring>(data))};
  BJ_CallOnBrowser(EditOnBrowser, &edit);
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

// Registering a function again returns its old number: first f gets 1, then g gets 2, and f again
// gets 1. Entries are not removed, so a number held by Java stays good. Null gives 0, which
// MtCallback takes as no callback.
int32_t BJ_RegisterPluginCallback(BJ_PluginCallback callback) {
  if (!callback) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  for (size_t k = 0; k < g_callbacks.size(); ++k)
    if (g_callbacks[k] == callback) return int32_t(k + 1);
  g_callbacks.push_back(callback);
  return int32_t(g_callbacks.size());
}

// A null hook turns the edit request off, since EditOnBrowser then does nothing.
void BJ_SetEditDocumentHook(BJ_EditDocumentHook hook) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_editDocument = hook;
}

bool bj_BindPluginNatives(JRIEnv* env) {
  const JRINativeMethod pagesmith[] = {{"mtCallback", "(IIILjava/lang/Object;)V", Fn(MtCallback)}};
  const JRINativeMethod callback[] = {{"pEnqueue", "(I)V", Fn(Enqueue)}};
  JRIClass p = JRI_FindClassOf(env, "corvanis/plugin/pagesmith/Pagesmith");
  JRIClass c = JRI_FindClassOf(env, "corvanis/plugin/pagesmith/VellumoCallback");
  return p && c && jri_BindNatives(env, p, pagesmith, 1) && jri_BindNatives(env, c, callback, 1);
}

// ---- The editor's archives -----------------------------------------------------
// The member last asked for is kept inflated: the editor asks its size,
// then reads it.
struct JavaArchive {
  // Owned by the archive from JavaArchiveOpen until JavaArchiveClose.
  SignedArchive* members = nullptr;
  std::string name;
  // Heap bytes of the member called name, or null when nothing is kept.
  uint8_t* data = nullptr;
  size_t length = 0;
};

namespace {
bool Inflated(JavaArchive* archive, const char* name) {
  if (!archive || !name) return false;
  if (archive->data && archive->name == name) return true;
  // The old member is dropped before the new one is read, so a failed read leaves nothing kept
  // rather than old bytes under a wrong name.
  free(archive->data);
  archive->data = nullptr;
  archive->name.clear();
  if (SARC_ReadMember(archive->members, name, &archive->data, &archive->length) != 0) {
    archive->data = nullptr;
    return false;
  }
  archive->name = name;
  return true;
}
}  // namespace

JavaArchive* JavaArchiveOpen(const char* path) {
  SignedArchive* members = nullptr;
  if (!path || SARC_OpenMembers(path, &members) != 0 || !members) return nullptr;
  auto* archive = new JavaArchive;
  archive->members = members;
  return archive;
}

// Size may be null, which makes this a test that the member can be read. The bytes stay inflated
// for a JavaArchiveReadEntry that follows.
bool JavaArchiveEntrySize(JavaArchive* archive, const char* name, size_t* size) {
  if (!Inflated(archive, name)) return false;
  if (size) *size = archive->length;
  return true;
}

bool JavaArchiveReadEntry(JavaArchive* archive, const char* name, char* buffer, size_t size) {
  // The size must match exactly: for a member of 120 bytes, 120 copies them, while 128 returns
  // false and leaves the buffer untouched. No terminating zero is added.
  if (!buffer || !Inflated(archive, name) || size != archive->length) return false;
  memcpy(buffer, archive->data, size);
  return true;
}

void JavaArchiveClose(JavaArchive* archive) {
  if (!archive) return;
  free(archive->data);
  SARC_CloseVerified(archive->members);
  delete archive;
}

// ---- The manager's classes, bound once -------------------------------------------
namespace {

// Calls the function in a numbered slot of the environment's table. Its type is built from R and
// the arguments as passed, so they must have the exact types the slot expects; the compiler cannot
// check this.
template <class R, class... A>
R Jri(JRIEnv* env, int32_t slot, A... args) {
  using Entry = R (*)(JRIEnv*, int32_t, A...);
  return JRI_SLOT(env, slot, Entry)(env, slot, args...);
}

// Members are looked up only while nothing is pending, so the first
// missing one is the one reported.
struct Binder {
  JRIEnv* env;
  JRIClass clazz = nullptr;
  bool ok = true;
  const char* className;
  JRIMethodID Method(const char* name, const char* signature) {
    // After one failure later lookups do nothing and return -1, so a bind function can list its
    // members in a row and test ok once at the end.
    if (!ok) return -1;
    JRIMethodID id = JRI_MethodID(env, clazz, name, signature);
    if (id < 0 || JRI_PendingException(env)) Fail();
    return id;
  }
  JRIFieldID Field(const char* name, const char* signature) {
    if (!ok) return -1;
    JRIFieldID id = Jri<JRIFieldID>(env, JRI_GetFieldID, clazz, name, signature);
    if (id < 0 || JRI_PendingException(env)) Fail();
    return id;
  }
  void Fail() {
    ok = false;
    // Whatever was pending is replaced by a ClassNotFoundException naming the class, also when
    // just a method or field was missing.
    JRI_ClearException(env);
    JRIClass missing = JRI_FindClassOf(env, "java/lang/ClassNotFoundException");
    if (missing) Jri<void>(env, JRI_ThrowNew, missing, className);
  }
  // The class's global reference, or 0 (failed).
  JRIGlobalRef Find() {
    clazz = JRI_FindClassOf(env, className);
    if (!clazz || JRI_PendingException(env)) {
      Fail();
      return 0;
    }
    // Clazz serves the lookups within the native scope; the global reference is what the bound
    // table keeps beyond it.
    return Jri<JRIGlobalRef>(env, JRI_NewGlobalRef, clazz);
  }
};

std::mutex g_bindLock;
const char kPeerSig[] = "Lcorvanis/plugin/pagesmith/Pagesmith;";

}  // namespace

// Returns one static table, the same on each call once bound. A filled clazz is the mark of
// success, and from then on env is not used and may be null.
const BJ_PluginManagerClass* JavaBindPluginManager(JRIEnv* env) {
  static BJ_PluginManagerClass bound{};
  std::lock_guard<std::mutex> hold(g_bindLock);
  if (bound.clazz) return &bound;
  if (!env) return nullptr;
  jri_BeginNativeScope(env);
  Binder b{env, nullptr, true, "corvanis/plugin/pagesmith/PluginManager"};
  BJ_PluginManagerClass c{};
  c.clazz = b.Find();
  const std::string p(kPeerSig), s("Ljava/lang/String;");
  c.init = b.Method("<init>", "()V");
  c.registerPlugin = b.Method("registerPlugin", "(Ljava/lang/String;Ljava/lang/String;)V");
  c.getNumberOfCategories = b.Method("getNumberOfCategories", "()I");
  c.getNumberOfPlugins = b.Method("getNumberOfPlugins", "(I)I");
  c.getCategoryName = b.Method("getCategoryName", "(I)Ljava/lang/String;");
  c.getPluginName = b.Method("getPluginName", "(II)Ljava/lang/String;");
  // The pieces join into a signature taking a Pagesmith, two ints and four strings, and returning
  // a boolean.
  c.performPlugin = b.Method("performPlugin", ("(" + p + "II" + s + s + s + s + ")Z").c_str());
  c.performPluginByName = b.Method("performPluginByName", ("(" + p + s + s + s + s + s + ")Z").c_str());
  c.stopPlugin = b.Method("stopPlugin", ("(" + p + ")V").c_str());
  c.getNumberOfEncoders = b.Method("getNumberOfEncoders", "()I");
  c.getEncoderName = b.Method("getEncoderName", "(I)Ljava/lang/String;");
  c.getEncoderHint = b.Method("getEncoderHint", "(I)Ljava/lang/String;");
  c.getEncoderFileExtension = b.Method("getEncoderFileExtension", "(I)Ljava/lang/String;");
  c.getEncoderFileType = b.Method("getEncoderFileType", "(I)Ljava/lang/String;");
  c.getEncoderNeedsQuantizedSource = b.Method("getEncoderNeedsQuantizedSource", "(I)Z");
  c.startEncoder = b.Method("startEncoder", ("(" + p + "III[[B" + s + ")Z").c_str());
  // A class that was found but lacks a member has a global reference already, which no one would
  // release later.
  if (!b.ok && c.clazz) Jri<void>(env, JRI_DisposeGlobalRef, c.clazz);
  jri_EndNativeScope(env);
  if (!b.ok) return nullptr;
  // Copied only when complete, so a failed attempt leaves bound empty and a later call looks
  // everything up again.
  bound = c;
  return &bound;
}

// Binds in the same steps as JavaBindPluginManager, under the same lock, with fields looked up as
// well as the constructor.
const BJ_PagesmithClass* JavaBindPagesmith(JRIEnv* env) {
  static BJ_PagesmithClass bound{};
  std::lock_guard<std::mutex> hold(g_bindLock);
  if (bound.clazz) return &bound;
  if (!env) return nullptr;
  jri_BeginNativeScope(env);
  Binder b{env, nullptr, true, "corvanis/plugin/pagesmith/Pagesmith"};
  BJ_PagesmithClass c{};
  c.clazz = b.Find();
  c.init = b.Method("<init>", "(III)V");
  c.pagesmithID = b.Field("pagesmithID", "I");
  c.velenv = b.Field("velenv", "I");
  c.callbackFunc = b.Field("callbackFunc", "I");
  if (!b.ok && c.clazz) Jri<void>(env, JRI_DisposeGlobalRef, c.clazz);
  jri_EndNativeScope(env);
  if (!b.ok) return nullptr;
  bound = c;
  return &bound;
}

// The third table of this kind: null on failure with nothing kept, else a pointer to static
// storage that the caller must not free.
const BJ_VellumoCallbackClass* JavaBindVellumoCallback(JRIEnv* env) {
  static BJ_VellumoCallbackClass bound{};
  std::lock_guard<std::mutex> hold(g_bindLock);
  if (bound.clazz) return &bound;
  if (!env) return nullptr;
  jri_BeginNativeScope(env);
  Binder b{env, nullptr, true, "corvanis/plugin/pagesmith/VellumoCallback"};
  BJ_VellumoCallbackClass c{};
  c.clazz = b.Find();
  c.init = b.Method("<init>", "(I)V");
  c.enqueue = b.Method("enqueue", "()V");
  c.perform = b.Method("perform", "()V");
  c.velenv = b.Field("velenv", "I");
  if (!b.ok && c.clazz) Jri<void>(env, JRI_DisposeGlobalRef, c.clazz);
  jri_EndNativeScope(env);
  if (!b.ok) return nullptr;
  bound = c;
  return &bound;
}
