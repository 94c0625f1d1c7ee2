// The native interface's tables over JNI. Owns the runtime record, the
// global reference table, the interned method and field keys and each
// thread's environment. Invariants: an environment is used only on the
// operating-system thread it was made for; every operation leaves either its
// result or a pending exception; the tables never change after start-up.
// Java's threads call in here too, so the shared tables are guarded by
// plain mutexes, never by the runtime's monitors.
#include "compat/jri/jri.h"

#include <dlfcn.h>
#include <jni.h>
#include <jvmti.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The six identifiers differ in their first number and share the rest. QueryFrom compares whole
// identifiers through kIds, whose order matches the words of JRIEnv::interfaces, so an
// identifier's place in that list is also the index of the table it asks for: the reflection
// identifier is third and yields interfaces[2].
const JRIGuid jri_NativeInterfaceID = {0xb79cd9f0, 0x8c2f, 0x11cf, {0xbb, 0x58, 0x00, 0x80, 0x5f, 0x74, 0x03, 0x79}};
const JRIGuid jri_RuntimeInterfaceID = {0xb8342180, 0x8c2f, 0x11cf, {0xbb, 0x58, 0x00, 0x80, 0x5f, 0x74, 0x03, 0x79}};
const JRIGuid jri_ReflectionInterfaceID = {
    0xb89c0a40, 0x8c2f, 0x11cf, {0xbb, 0x58, 0x00, 0x80, 0x5f, 0x74, 0x03, 0x79}};
const JRIGuid jri_DebuggerInterfaceID = {0xb8fac7e0, 0x8c2f, 0x11cf, {0xbb, 0x58, 0x00, 0x80, 0x5f, 0x74, 0x03, 0x79}};
const JRIGuid jri_FifthInterfaceID = {0xb9567720, 0x8c2f, 0x11cf, {0xbb, 0x58, 0x00, 0x80, 0x5f, 0x74, 0x03, 0x79}};
const JRIGuid jri_SixthInterfaceID = {0xb9af1800, 0x8c2f, 0x11cf, {0xbb, 0x58, 0x00, 0x80, 0x5f, 0x74, 0x03, 0x79}};

// The one runtime record, handed out as a JRIRuntime pointer. created says that a Java machine was
// made in this process and is not cleared again; started says that the runtime is open for use.
// R_Dispose clears started alone, so a later create call finds created set, sets started again and
// reuses the machine.
struct JRIRuntime {
  const void* const* table;  // first word: the runtime interface
  bool started;
  bool created;
  // Numbers the names given to attached threads, such as JRIEnv-1 for the first. It goes up with
  // each attach attempt and does not come down on a detach, so it is no count of live threads.
  int32_t attachCount;
  // The default platform encoding, a malloc'd string that EncodingName fills on first need and
  // R_Dispose frees. Null means it has not been looked up yet.
  char* encoding;
  JavaVM* vm;
};

namespace {

// One buffer lent to native code. JNI wants the same object and the same pointer back on release,
// and the letter picks which release function Unpin calls, so the three must be recorded together
// at the time of the loan.
struct Pinned {
  jobject array;  // global
  void* elements;
  char kind;  // 'T' string chars, 'U' UTF-8, else the array's element letter
};

}  // namespace

// The private half of a JRIEnv. An ordinary environment has jni set and target null; a proxy has
// target and run set and jni null. Code that accepts either kind tells them apart by target, and J
// may be used with an ordinary environment alone.
struct JRIKitState {
  JNIEnv* jni = nullptr;
  RtThread* nativeThread = nullptr;
  bool attached = false;  // made by runtime slot 8: detached when disposed
  // Nesting depth of native scopes. The real work is done on the step from 0 to 1 and on the step
  // back from 1 to 0; the levels between just count.
  int scopeDepth = 0;
  // Buffers lent out since the last FlushPinned. The pointers native code holds for them die when
  // that runs, which a method call, a field access or the end of the outermost scope brings about.
  std::vector<Pinned> pinned;
  // A proxy's calls run on its target's thread through its runner; the
  // handles they answered are dropped when its outermost scope ends.
  JRIEnv* target = nullptr;
  JRIRunner run = nullptr;
  std::vector<jobject> locals;
};

namespace {

JRIRuntime g_runtime = {jri_RuntimeTable, false, false, 0, nullptr, nullptr};
// Null when the machine gave no JVMTI environment; the functions that cannot do without it then
// raise InternalError through Jvmti.
jvmtiEnv* g_jvmti = nullptr;
// jri_LastError hands out this string's own buffer, so a pointer obtained there holds until the
// next failed start writes another text.
std::string g_lastError;
// The first environment MakeEnv produced. EnvHolder leaves it alive when its thread ends, since
// this pointer would otherwise dangle; R_DisposeEnv resets the pointer before it frees that
// environment.
JRIEnv* g_defaultEnv = nullptr;

// Classes every operation checks against, kept global from creation on.
struct Known {
  jclass classClass, string, throwable, object, objectArray;
  // Entry k must match letter k of kScalarLetters and name k of scalarNames in the start-up code;
  // changing one order means changing all three.
  jclass scalar[7];  // [B [C [S [I [J [F [D
  jmethodID getName, getModifiers, toString;
};
Known g_known{};
// ScalarKind turns the index of the matching class into its letter here: an int array matches
// scalar[3] and gives 'I'. The letter then serves as the kind of a Pinned record. Boolean arrays
// have no entry, so they are refused as not being scalar arrays.
const char kScalarLetters[] = "BCSIJFD";

// Ties an environment to the life of its thread: the thread-local holder's destructor runs at
// thread exit and frees whatever environment is still recorded.
struct EnvHolder {
  JRIEnv* env = nullptr;
  ~EnvHolder();
};
// The calling thread's environment, or null until one is made for it. As it is thread-local it
// needs no lock, and a function reading it answers for the thread it runs on, whatever thread its
// arguments speak of.
thread_local EnvHolder t_env;

// ---- Global reference table --------------------------------------------------
jobject const kFree = reinterpret_cast<jobject>(~uintptr_t{0});
// Guards g_refs and g_refsUsed together. It is held across the JNI call that makes, copies or
// deletes the entry's reference, so that no other thread can dispose an entry between the read of
// it and its use. It is not recursive: nothing that runs under it may come back to the global
// reference functions.
std::mutex g_refsLock;
// Never destroyed: Java's threads may still use them while the process ends.
std::vector<jobject>& g_refs = *new std::vector<jobject>;  // capacity grows 256 at a time
// High-water mark of the table: entries from here on have not been handed out yet. Disposing a
// reference marks its entry kFree and leaves this number as it was.
size_t g_refsUsed = 0;

// ---- Interned keys -------------------------------------------------------------
// Two levels of fixed chunks, so that readers index without a lock while
// another thread interns.
template <class T>
struct Interned {
  // This allows 1024 * 1024 = 1,048,576 keys. The array of chunk pointers has a fixed size and a
  // chunk stays where it was allocated, so a pointer to an entry remains good while others are
  // added; a growing vector would move entries under the readers.
  static constexpr int kChunk = 1024, kChunks = 1024;
  std::atomic<T*> chunks[kChunks] = {};
  std::atomic<int32_t> count{0};
  // Turns an identifier into its entry, or null when it is negative or not yet published.
  // Identifier 2500, for example, is entry 452 of chunk 2. The acquire load of count pairs with
  // the release store made by the interning code, so whoever sees the new count also sees the
  // chunk and the filled entry.
  T* At(int32_t id) {
    if (id < 0 || id >= count.load(std::memory_order_acquire)) return nullptr;
    return &chunks[id / kChunk].load(std::memory_order_acquire)[id % kChunk];
  }
  // Caller holds the interning lock.
  int32_t Add() {
    // Picks the next number and makes its chunk if needed, but does not raise count. The caller
    // must fill the entry first and then store id + 1 with release order; raising count here would
    // let a reader reach a half-written key. The result is -1 when the table is full.
    int32_t id = count.load(std::memory_order_relaxed);
    if (id >= kChunk * kChunks) return -1;
    if (!chunks[id / kChunk].load(std::memory_order_relaxed)) chunks[id / kChunk].store(new T[kChunk]);
    return id;
  }
};

// A class and the method found on it. Once published in a MethodKey it is neither changed nor
// freed, because readers hold plain pointers to it without a lock.
struct MethodCache {
  jclass cls;  // global
  jmethodID mid;
};
// A method identifier stands for a name and a signature, not for a class: the same identifier
// serves every class that has such a method. The JNI method is looked up at call time, and the
// first one found is kept, with separate places for the instance and the static form.
struct MethodKey {
  std::string name, sig;
  std::atomic<MethodCache*> instance{nullptr}, statics{nullptr};
};
// Unlike a method key, a field key is bound to one class and one JNI field, found when the
// identifier is asked for. Its contents are set before the key is published and are constant from
// then on, so they are read without a lock.
struct FieldKey {
  jclass cls = nullptr;  // global
  jfieldID fid = nullptr;
  bool isStatic = false;
  // First letter of the signature, with '[' stored as 'L', because JNI reads and writes an array
  // field with the same functions as an object field.
  char type = 0;
  std::string key;
};

// Guards both indexes and the adding of entries to both tables. Looking up an entry by its number
// does not need it.
std::mutex g_internLock;
Interned<MethodKey> g_methods;
std::unordered_map<std::string, int32_t>& g_methodIndex = *new std::unordered_map<std::string, int32_t>;
Interned<FieldKey> g_fields;
// Maps a name and signature to the numbers of all fields that have them, since different classes
// may each declare such a field. FieldID walks the list to find the one for its class and kind.
std::unordered_map<std::string, std::vector<int32_t>>& g_fieldIndex =
    *new std::unordered_map<std::string, std::vector<int32_t>>;

// A proxy's jni is null, so code that goes through here must run with the target environment, on
// the target's thread.
JNIEnv* J(JRIEnv* env) { return env->kit->jni; }

// Raises an exception of the class with the text (or none).
void Raise(JNIEnv* j, const char* cls, const char* message) {
  jclass c = j->FindClass(cls);
  if (!c) return;  // FindClass left its own error pending
  if (message) {
    j->ThrowNew(c, message);
  } else {
    // Without a message the exception is built by its no-argument constructor, so getMessage gives
    // null; ThrowNew would need a text to pass. If the constructor or the object fails, JNI's own
    // error is the one left pending.
    jmethodID init = j->GetMethodID(c, "<init>", "()V");
    jobject e = init ? j->NewObject(c, init) : nullptr;
    if (e) j->Throw(static_cast<jthrowable>(e));
    j->DeleteLocalRef(e);
  }
  j->DeleteLocalRef(c);
}
void RaiseNPE(JNIEnv* j) { Raise(j, "java/lang/NullPointerException", nullptr); }

// Handles reach this layer as untyped pointers, and JNI does not check the kind of what it is
// given. This test must therefore come before a cast to jclass is relied on. A null raises
// NullPointerException, a handle to something else IllegalAccessError.
bool CheckClass(JNIEnv* j, jobject c) {
  if (!c) {
    RaiseNPE(j);
    return false;
  }
  if (!j->IsInstanceOf(c, g_known.classClass)) {
    Raise(j, "java/lang/IllegalAccessError", "native method specified something that wasn't a class");
    return false;
  }
  return true;
}
// The string counterpart of CheckClass, with the same two errors; on false the caller returns its
// empty value and leaves the exception pending.
bool CheckString(JNIEnv* j, jobject s) {
  if (!s) {
    RaiseNPE(j);
    return false;
  }
  if (!j->IsInstanceOf(s, g_known.string)) {
    Raise(j, "java/lang/IllegalAccessError", "object is not a String");
    return false;
  }
  return true;
}
// The element letter of a scalar array, or 0 with the error raised.
char ScalarKind(JNIEnv* j, jobject a) {
  if (!a) {
    RaiseNPE(j);
    return 0;
  }
  // An array of primitives has no subclasses, so at most one of the seven tests can succeed and
  // their order does not affect the result.
  for (int k = 0; k < 7; ++k)
    if (j->IsInstanceOf(a, g_known.scalar[k])) return kScalarLetters[k];
  Raise(j, "java/lang/IllegalAccessError", "object is not a scalar array");
  return 0;
}
bool CheckObjectArray(JNIEnv* j, jobject a) {
  if (!a) {
    RaiseNPE(j);
    return false;
  }
  // Java arrays are covariant, so a String[] passes here, and so does an int[][], whose elements
  // are arrays and thus objects. A plain int[] does not and raises the error.
  if (!j->IsInstanceOf(a, g_known.objectArray)) {
    Raise(j, "java/lang/IllegalAccessError", "object is not an Object array");
    return false;
  }
  return true;
}

// Records a loan for FlushPinned. The handle native code holds is a local reference that may be
// gone by the time of the release, so a global one is taken here; N_GetStringPlatformChars counts
// on that when it drops its own array right after pinning it.
void Pin(JRIEnv* env, jobject array, void* elements, char kind) {
  env->kit->pinned.push_back({J(env)->NewGlobalRef(array), elements, kind});
}

// Gives one buffer back. Mode 0 copies the elements into the Java array and frees the buffer, so
// the native pointer is dead afterwards; the two string forms have nothing to copy back. The
// global reference is deleted last, because the release call still needs the object.
void Unpin(JNIEnv* j, const Pinned& p) {
  switch (p.kind) {
    case 'T': j->ReleaseStringChars(static_cast<jstring>(p.array), static_cast<const jchar*>(p.elements)); break;
    case 'U': j->ReleaseStringUTFChars(static_cast<jstring>(p.array), static_cast<const char*>(p.elements)); break;
    case 'B': j->ReleaseByteArrayElements(static_cast<jbyteArray>(p.array), static_cast<jbyte*>(p.elements), 0); break;
    case 'C': j->ReleaseCharArrayElements(static_cast<jcharArray>(p.array), static_cast<jchar*>(p.elements), 0); break;
    case 'S':
      j->ReleaseShortArrayElements(static_cast<jshortArray>(p.array), static_cast<jshort*>(p.elements), 0);
      break;
    case 'I': j->ReleaseIntArrayElements(static_cast<jintArray>(p.array), static_cast<jint*>(p.elements), 0); break;
    case 'J': j->ReleaseLongArrayElements(static_cast<jlongArray>(p.array), static_cast<jlong*>(p.elements), 0); break;
    case 'F':
      j->ReleaseFloatArrayElements(static_cast<jfloatArray>(p.array), static_cast<jfloat*>(p.elements), 0);
      break;
    case 'D':
      j->ReleaseDoubleArrayElements(static_cast<jdoubleArray>(p.array), static_cast<jdouble*>(p.elements), 0);
      break;
  }
  j->DeleteGlobalRef(p.array);
}

// Java must see what native code wrote before it runs again; a pending
// exception is kept across the releases.
void FlushPinned(JRIEnv* env) {
  // Every loan is returned, not just those on the object about to be used, so native code must
  // fetch its pointers again after a call or a field access. With nothing on loan this costs one
  // test and no JNI call.
  auto& pinned = env->kit->pinned;
  if (pinned.empty()) return;
  JNIEnv* j = J(env);
  jthrowable pending = j->ExceptionOccurred();
  if (pending) j->ExceptionClear();
  for (const Pinned& p : pinned) Unpin(j, p);
  pinned.clear();
  if (pending) {
    j->Throw(pending);
    j->DeleteLocalRef(pending);
  }
}

// Builds the environment for the calling thread, which must be the thread jni belongs to. The
// pending exception is cleared, so one left over from before the thread was first wrapped is lost.
// The first environment made in the process also becomes g_defaultEnv.
JRIEnv* MakeEnv(JNIEnv* jni, RtThread* thread, bool attached) {
  auto* env = new JRIEnv{};
  env->kit = new JRIKitState;
  env->kit->jni = jni;
  env->kit->nativeThread = thread;
  env->kit->attached = attached;
  // jri_InitEnvironment's work: the six tables in identifier order, the
  // flag cleared, no exception pending.
  env->interfaces[0] = jri_NativeTable;
  env->interfaces[1] = jri_RuntimeTable;
  env->interfaces[2] = jri_ReflectionTable;
  env->interfaces[3] = jri_DebuggerTable;
  env->interfaces[4] = jri_FifthTable;
  env->interfaces[5] = jri_SixthTable;
  env->flag = 0;
  jni->ExceptionClear();
  if (!g_defaultEnv) g_defaultEnv = env;
  return env;
}

// The flush comes first because the list of loans lives in the kit: deleting it before would leave
// the native changes uncopied and the global references held. A proxy has no jni and so nothing to
// flush here.
void FreeEnv(JRIEnv* env) {
  if (!env) return;
  if (env->kit->jni) FlushPinned(env);
  delete env->kit;
  delete env;
}

// After R_DisposeEnv the holder is empty, so an environment is not freed twice.
EnvHolder::~EnvHolder() {
  if (env && env != g_defaultEnv) FreeEnv(env);
}

// ---- Native interface: basics ------------------------------------------------
const JRIGuid* const kIds[6] = {&jri_NativeInterfaceID,   &jri_RuntimeInterfaceID, &jri_ReflectionInterfaceID,
                                &jri_DebuggerInterfaceID, &jri_FifthInterfaceID,   &jri_SixthInterfaceID};

// Returns the address of a word inside the environment, not the table itself. Seen from C that
// address is an object whose first word is its function table, and the same address comes back as
// self in each call, from which EnvFromWord finds the environment. The 16 bytes compared are the
// whole identifier: 4 + 2 + 2 + 8. A null or unknown identifier gives null and raises nothing.
void* QueryFrom(JRIEnv* env, const JRIGuid* id) {
  if (!id) return nullptr;
  for (int k = 0; k < 6; ++k)
    if (std::memcmp(id, kIds[k], 16) == 0) return &env->interfaces[k];
  return nullptr;
}
// For the native interface the word asked through is interfaces[0], which lies at the start of the
// environment, so env serves directly and no stepping back is needed.
void* N_Query(JRIEnv* env, int32_t, const JRIGuid* id) { return QueryFrom(env, id); }

// A class that cannot be found or loaded is answered with null alone: JNI's NoClassDefFoundError,
// or whatever else the look-up threw, is cleared here. Only a null name leaves an exception
// pending.
JRIClass N_FindClass(JRIEnv* env, int32_t, const char* name) {
  JNIEnv* j = J(env);
  if (!name) {
    RaiseNPE(j);
    return nullptr;
  }
  jclass c = j->FindClass(name);
  if (!c) j->ExceptionClear();
  return c;
}

// Checks before it throws, since JNI's Throw takes a throwable on trust. A wrong argument thus
// still ends in a pending exception, though one that describes the misuse.
void N_Throw(JRIEnv* env, int32_t, JRIRef obj) {
  JNIEnv* j = J(env);
  if (!obj) {
    RaiseNPE(j);
    return;
  }
  if (!j->IsInstanceOf(static_cast<jobject>(obj), g_known.throwable)) {
    Raise(j, "java/lang/IllegalAccessError", "object is not an instance of java.lang.Throwable");
    return;
  }
  j->Throw(static_cast<jthrowable>(obj));
}

// The class must be tested in two steps: first that the handle is a class at all, then that it
// descends from Throwable. IsAssignableFrom on something that is no class has no defined result.
void N_ThrowNew(JRIEnv* env, int32_t, JRIClass c, const char* message) {
  JNIEnv* j = J(env);
  if (!CheckClass(j, static_cast<jobject>(c))) return;
  if (!j->IsAssignableFrom(static_cast<jclass>(c), g_known.throwable)) {
    Raise(j, "java/lang/IllegalAccessError", "class is not a subclass of java.lang.Throwable");
    return;
  }
  j->ThrowNew(static_cast<jclass>(c), message);
}

// Answers a new local reference to the pending exception, or null, and leaves the exception
// pending; N_ExceptionClear must be called before further work is expected to go normally.
JRIRef N_ExceptionOccurred(JRIEnv* env, int32_t) { return J(env)->ExceptionOccurred(); }
void N_ExceptionDescribe(JRIEnv* env, int32_t) {
  JNIEnv* j = J(env);
  jthrowable e = j->ExceptionOccurred();
  if (!e) return;
  j->ExceptionDescribe();  // clears it: keep it pending, as described
  j->Throw(e);
  j->DeleteLocalRef(e);
}
void N_ExceptionClear(JRIEnv* env, int32_t) { J(env)->ExceptionClear(); }

// Stores a JNI global reference in the table and answers its index plus one, so that 0 can mean
// failure. A null object is allowed: its entry holds null, which differs from kFree, and the
// caller gets an ordinary nonzero reference that N_SetGlobalRef can fill later.
JRIGlobalRef N_NewGlobalRef(JRIEnv* env, int32_t, JRIRef obj) {
  if (!g_runtime.started) return 0;
  JNIEnv* j = J(env);
  std::lock_guard<std::mutex> hold(g_refsLock);
  jobject global = obj ? j->NewGlobalRef(static_cast<jobject>(obj)) : nullptr;
  if (obj && !global) {
    Raise(j, "java/lang/OutOfMemoryError", nullptr);
    return 0;
  }
  if (g_refs.empty()) g_refs.resize(256);
  // Fresh entries are used up before disposed ones are looked for, which keeps the common case
  // short. The first reference made lands in entry 0 and is answered as 1.
  if (g_refsUsed < g_refs.size()) {
    g_refs[g_refsUsed++] = global;
    return static_cast<JRIGlobalRef>(g_refsUsed);
  }
  // The table is full, so a disposed entry is searched from the top down. With 256 entries of
  // which 10 and 200 are free, entry 200 is taken and the answer is 201.
  for (size_t k = g_refs.size(); k-- > 0;) {
    if (g_refs[k] == kFree) {
      g_refs[k] = global;
      return static_cast<JRIGlobalRef>(k + 1);
    }
  }
  // No entry is free: the table grows by another 256. Here g_refsUsed equals the old size, so the
  // new reference takes the first added entry: from 256 entries the answer is 257. Growing moves
  // the entries, which is why a pointer from RefSlot must not be kept after the lock is released.
  g_refs.resize(g_refs.size() + 256);
  g_refs[g_refsUsed++] = global;
  return static_cast<JRIGlobalRef>(g_refsUsed);
}

// The entry of a reference under the lock, or null when there is none.
jobject* RefSlot(JRIEnv* env, JRIGlobalRef ref, bool zeroRaises) {
  // After R_Dispose both conditions hold, so references from before are turned away here and not
  // used as an index. zeroRaises separates the callers: disposing or setting reference 0 is an
  // error, while reading it gives null.
  if (!g_runtime.started || g_refs.empty()) return nullptr;
  if (ref == 0) {
    if (zeroRaises) RaiseNPE(J(env));
    return nullptr;
  }
  // A reference is valid from 1 up to and including g_refsUsed, because it is an index plus one.
  // The result may still be an entry marked kFree, which the caller has to test for.
  if (ref < 0 || static_cast<size_t>(ref) > g_refsUsed) return nullptr;
  return &g_refs[ref - 1];
}

void N_DisposeGlobalRef(JRIEnv* env, int32_t, JRIGlobalRef ref) {
  std::lock_guard<std::mutex> hold(g_refsLock);
  jobject* slot = RefSlot(env, ref, true);
  // A second disposal of the same reference finds kFree and does nothing. Without the test the
  // marker itself would be handed to JNI as if it were a reference.
  if (!slot || *slot == kFree) return;
  if (*slot) J(env)->DeleteGlobalRef(*slot);
  *slot = kFree;
}
JRIRef N_GetGlobalRef(JRIEnv* env, int32_t, JRIGlobalRef ref) {
  std::lock_guard<std::mutex> hold(g_refsLock);
  jobject* slot = RefSlot(env, ref, false);
  if (!slot || *slot == kFree || !*slot) return nullptr;
  // Native code gets a local reference of its own and not the table's global one, so that a later
  // disposal, perhaps by another thread, does not pull the object from under it.
  return J(env)->NewLocalRef(*slot);
}
void N_SetGlobalRef(JRIEnv* env, int32_t, JRIGlobalRef ref, JRIRef obj) {
  std::lock_guard<std::mutex> hold(g_refsLock);
  jobject* slot = RefSlot(env, ref, true);
  if (!slot) return;
  JNIEnv* j = J(env);
  if (*slot && *slot != kFree) j->DeleteGlobalRef(*slot);
  *slot = obj ? j->NewGlobalRef(static_cast<jobject>(obj)) : nullptr;
}

// Compares the objects and not the handles: two different references to one object have different
// pointer values, so native code cannot compare them with ==.
uint8_t N_IsSameObject(JRIEnv* env, int32_t, JRIRef a, JRIRef b) {
  return J(env)->IsSameObject(static_cast<jobject>(a), static_cast<jobject>(b)) ? 1 : 0;
}
JRIClass N_GetObjectClass(JRIEnv* env, int32_t, JRIRef obj) {
  if (!obj) {
    RaiseNPE(J(env));
    return nullptr;
  }
  return J(env)->GetObjectClass(static_cast<jobject>(obj));
}
uint8_t N_IsInstanceOf(JRIEnv* env, int32_t, JRIRef obj, JRIClass c) {
  JNIEnv* j = J(env);
  if (!CheckClass(j, static_cast<jobject>(c))) return 0;
  // JNI's IsInstanceOf says yes for a null object, as null may be cast to any class; the test of
  // obj turns that into 0, the answer Java's instanceof gives.
  return obj && j->IsInstanceOf(static_cast<jobject>(obj), static_cast<jclass>(c)) ? 1 : 0;
}
// Follows IsAssignableFrom, so a class counts as a subclass of itself, and a class counts as one
// of an interface it implements.
uint8_t N_IsSubclassOf(JRIEnv* env, int32_t, JRIClass a, JRIClass b) {
  JNIEnv* j = J(env);
  if (!CheckClass(j, static_cast<jobject>(a)) || !CheckClass(j, static_cast<jobject>(b))) return 0;
  return j->IsAssignableFrom(static_cast<jclass>(a), static_cast<jclass>(b)) ? 1 : 0;
}

// ---- Method identifiers and calls ----------------------------------------------
JRIMethodID InternMethod(const char* name, const char* sig) {
  // The line break keeps name and signature apart in the joined key, so that two pairs whose texts
  // merely run together alike do not share an identifier.
  std::string key = std::string(name) + '\n' + sig;
  std::lock_guard<std::mutex> hold(g_internLock);
  auto found = g_methodIndex.find(key);
  if (found != g_methodIndex.end()) return found->second;
  int32_t id = g_methods.Add();
  if (id < 0) return -1;
  // At would still refuse this number, because count is not raised until the entry is filled, so
  // the entry is reached through its chunk directly.
  MethodKey* m = &g_methods.chunks[id / g_methods.kChunk].load()[id % g_methods.kChunk];
  m->name = name;
  m->sig = sig;
  // Publishes the entry. This must follow the writes of name and sig: Invoke looks keys up without
  // the lock and may use the entry as soon as the new count is visible.
  g_methods.count.store(id + 1, std::memory_order_release);
  g_methodIndex.emplace(std::move(key), id);
  return id;
}

// Does not look for the method: an identifier is given out for any name and signature, and a
// method the class does not have shows up at the first call, as NoSuchMethodError. The class is
// checked just for being one.
JRIMethodID N_GetMethodID(JRIEnv* env, int32_t, JRIClass c, const char* name, const char* sig) {
  JNIEnv* j = J(env);
  if (!CheckClass(j, static_cast<jobject>(c))) return -1;
  if (!name || !sig) {
    RaiseNPE(j);
    return -1;
  }
  return InternMethod(name, sig);
}

void InvalidMethod(JNIEnv* j) {
  // The failed look-up has left its own exception pending, and FindClass, which Raise needs, may
  // not be called in that state; so it is cleared and replaced.
  j->ExceptionClear();
  Raise(j, "java/lang/NoSuchMethodError", "native method specified an invalid method");
}

// The JNI method for the key on the class: the cache answers when the class
// is the one cached (static) or a subclass of it (instance; the call's own
// dispatch picks the object's override).
jmethodID ResolveMethod(JNIEnv* j, MethodKey* key, jclass cls, bool isStatic) {
  // The chosen place is read without a lock. Once filled it keeps its first class; for a class it
  // does not serve, the method is looked up anew on each call and not stored.
  auto& slot = isStatic ? key->statics : key->instance;
  MethodCache* cached = slot.load(std::memory_order_acquire);
  if (cached && (isStatic ? j->IsSameObject(cached->cls, cls) : j->IsAssignableFrom(cls, cached->cls)))
    return cached->mid;
  jmethodID mid = isStatic ? j->GetStaticMethodID(cls, key->name.c_str(), key->sig.c_str())
                           : j->GetMethodID(cls, key->name.c_str(), key->sig.c_str());
  if (!mid) {
    InvalidMethod(j);
    return nullptr;
  }
  if (!cached) {
    auto* fresh = new MethodCache{static_cast<jclass>(j->NewGlobalRef(cls)), mid};
    MethodCache* expected = nullptr;
    // Two threads may resolve the same key at once. The exchange lets one of them fill the empty
    // place; the other drops its record together with its global reference and still returns the
    // method it found.
    if (!slot.compare_exchange_strong(expected, fresh)) {
      j->DeleteGlobalRef(fresh->cls);
      delete fresh;
    }
  }
  return mid;
}

// Where the arguments come from: exactly one of the two pointers is set by the callers here. The
// variadic list is held by pointer, so that what ReadArgs consumes is consumed from the caller's
// own list.
struct ArgSource {
  va_list* list;          // variadic and argument-list forms
  const JRIValue* array;  // array form
};

// Reads the arguments by the signature into JNI values; false (with a line
// on standard error) for a character outside the signature alphabet.
bool ReadArgs(const std::string& sig, ArgSource& src, std::vector<jvalue>& out) {
  size_t k = sig.empty() || sig[0] != '(' ? std::string::npos : 1;
  size_t index = 0;
  while (k != std::string::npos && k < sig.size() && sig[k] != ')') {
    jvalue v{};
    char c = sig[k];
    const JRIValue* a = src.array ? &src.array[index] : nullptr;
    switch (c) {
      // In a variadic call C promotes byte, char, short and boolean to int and float to double, so
      // they have to be fetched as the promoted type and narrowed afterwards; naming the small
      // type in va_arg would be undefined. The array form follows the same pattern: small integers
      // lie in i, and a float lies in d.
      case 'B': v.b = static_cast<jbyte>(a ? a->i : va_arg(*src.list, int)); break;
      case 'C': v.c = static_cast<jchar>(a ? a->i : va_arg(*src.list, int)); break;
      case 'I': v.i = a ? a->i : va_arg(*src.list, int); break;
      case 'S': v.s = static_cast<jshort>(a ? a->i : va_arg(*src.list, int)); break;
      // Just the low byte counts: 1 arrives as true, while 256 arrives as 0, which is false.
      case 'Z': v.z = static_cast<jboolean>((a ? a->i : va_arg(*src.list, int)) & 0xff); break;
      case 'J': v.j = a ? a->j : va_arg(*src.list, int64_t); break;
      case 'D': v.d = a ? a->d : va_arg(*src.list, double); break;
      case 'F': v.f = static_cast<float>(a ? a->d : va_arg(*src.list, double)); break;
      case 'L':
      case '[': {
        while (k < sig.size() && sig[k] == '[') ++k;
        // An array is one argument whatever its depth. After the brackets, k stands on a primitive
        // letter, which is the last character of the type, or on L, in which case it moves to the
        // closing semicolon. The ++k at the end of the loop then steps to the next argument.
        if (k < sig.size() && sig[k] == 'L') k = sig.find(';', k);
        if (k == std::string::npos) break;
        v.l = static_cast<jobject>(a ? a->l : va_arg(*src.list, void*));
        break;
      }
      // The continue belongs to the loop: with k at npos its condition fails at once and the error
      // below is printed.
      default: k = std::string::npos; continue;
    }
    if (k == std::string::npos) break;
    out.push_back(v);
    ++index;
    ++k;
  }
  // Running off the end without meeting the closing parenthesis is an error too. False stops the
  // call before the method is entered; the message goes to standard error and no Java exception is
  // raised for it.
  if (k == std::string::npos || k >= sig.size()) {
    std::fprintf(stderr, "Invalid method signature '%s'\n", sig.c_str());
    return false;
  }
  return true;
}

// A call's result as the word the method left: integers extended, a float's
// or double's bits, or the object.
struct Raw {
  int64_t bits = 0;
  jobject obj = nullptr;
};

// For "(I)V" the parenthesis closes at index 2 and the answer is V. An array or object result
// gives '[' or L, and both end in the object branch of Invoke.
char ReturnLetter(const std::string& sig) {
  size_t close = sig.find(')');
  return close == std::string::npos || close + 1 >= sig.size() ? 0 : sig[close + 1];
}

// The common path of all method calls and constructions. It returns the loans, checks target and
// identifier, finds the JNI method, reads the arguments by the key's signature, makes the call and
// packs the result. target is the object for an instance call and the class for a static call or a
// construction. A failure gives an empty Raw, which Narrow turns into 0 or null.
Raw Invoke(JRIEnv* env, jobject target, bool isStatic, bool construct, JRIMethodID id, ArgSource src) {
  Raw r;
  JNIEnv* j = J(env);
  // Must precede the call, since the method may read an array that native code has just written
  // through a borrowed pointer. It happens even when the checks below then reject the call.
  FlushPinned(env);
  if (isStatic ? !CheckClass(j, target) : !target) {
    if (!isStatic) RaiseNPE(j);
    return r;
  }
  if (id == -1) {
    Raise(j, "java/lang/InternalError", "method not initialized");
    return r;
  }
  MethodKey* key = g_methods.At(id);
  if (!key) {
    InvalidMethod(j);
    return r;
  }
  // An object of the cached method's class (or below) needs no class look-up.
  jmethodID mid = nullptr;
  // In the other two forms target is a class object, so testing whether it is an instance of the
  // cached class would ask the wrong question.
  if (!isStatic && !construct) {
    MethodCache* cached = key->instance.load(std::memory_order_acquire);
    if (cached && j->IsInstanceOf(target, cached->cls)) mid = cached->mid;
  }
  if (!mid) {
    jclass cls = isStatic || construct ? static_cast<jclass>(target) : j->GetObjectClass(target);
    mid = ResolveMethod(j, key, cls, isStatic);
    // Deletes the class reference that GetObjectClass made just above. In the other forms cls is
    // the caller's own handle and has to stay.
    if (!isStatic && !construct) j->DeleteLocalRef(cls);
  }
  if (!mid) return r;
  std::vector<jvalue> args;
  args.reserve(8);
  if (!ReadArgs(key->sig, src, args)) return r;
  // An exception still pending from earlier is dropped here: JNI does not allow a method to be
  // called with one pending, and the check after the call would take it for the method's own.
  j->ExceptionClear();
  const jvalue* a = args.data();
  if (construct) {
    r.obj = j->NewObjectA(static_cast<jclass>(target), mid, a);
    return r;
  }
  jclass c = static_cast<jclass>(target);
  // The JNI function is picked by the signature's return letter, not by the type the caller asked
  // for; the caller's type comes into play afterwards, in Narrow.
  switch (ReturnLetter(key->sig)) {
    case 'Z': r.bits = isStatic ? j->CallStaticBooleanMethodA(c, mid, a) : j->CallBooleanMethodA(target, mid, a); break;
    case 'B': r.bits = isStatic ? j->CallStaticByteMethodA(c, mid, a) : j->CallByteMethodA(target, mid, a); break;
    case 'C': r.bits = isStatic ? j->CallStaticCharMethodA(c, mid, a) : j->CallCharMethodA(target, mid, a); break;
    case 'S': r.bits = isStatic ? j->CallStaticShortMethodA(c, mid, a) : j->CallShortMethodA(target, mid, a); break;
    case 'I': r.bits = isStatic ? j->CallStaticIntMethodA(c, mid, a) : j->CallIntMethodA(target, mid, a); break;
    case 'J': r.bits = isStatic ? j->CallStaticLongMethodA(c, mid, a) : j->CallLongMethodA(target, mid, a); break;
    case 'F': {
      float f = isStatic ? j->CallStaticFloatMethodA(c, mid, a) : j->CallFloatMethodA(target, mid, a);
      uint32_t bits;
      // The float's bit pattern is kept, not its value converted to an integer: 1.0f is stored as
      // 0x3F800000, and Narrow copies the same four bytes back into a float.
      std::memcpy(&bits, &f, 4);
      r.bits = bits;
      break;
    }
    case 'D': {
      double d = isStatic ? j->CallStaticDoubleMethodA(c, mid, a) : j->CallDoubleMethodA(target, mid, a);
      std::memcpy(&r.bits, &d, 8);
      break;
    }
    case 'V':
      if (isStatic) j->CallStaticVoidMethodA(c, mid, a);
      else j->CallVoidMethodA(target, mid, a);
      break;
    default: r.obj = isStatic ? j->CallStaticObjectMethodA(c, mid, a) : j->CallObjectMethodA(target, mid, a); break;
  }
  // After an exception the value JNI returned has no meaning, so it is replaced by zero and null.
  // The exception stays pending for the caller to find.
  if (j->ExceptionCheck()) {
    if (r.obj) j->DeleteLocalRef(r.obj);
    return Raw{};
  }
  return r;
}

// Maps a JRI type number to two C types: type is what a getter or call returns, and arg is how a
// setter receives its value. The small integers travel as int in a parameter, while float stays a
// float. The primary template has no body, so a number without a specialization does not compile.
template <int T>
struct TypeOf;
template <>
struct TypeOf<JRI_T_OBJECT> {
  using type = JRIRef;
  using arg = JRIRef;
};
template <>
struct TypeOf<JRI_T_BOOLEAN> {
  using type = uint8_t;
  using arg = int;
};
template <>
struct TypeOf<JRI_T_BYTE> {
  using type = int8_t;
  using arg = int;
};
template <>
struct TypeOf<JRI_T_CHAR> {
  using type = uint16_t;
  using arg = int;
};
template <>
struct TypeOf<JRI_T_SHORT> {
  using type = int16_t;
  using arg = int;
};
template <>
struct TypeOf<JRI_T_INT> {
  using type = int32_t;
  using arg = int32_t;
};
template <>
struct TypeOf<JRI_T_LONG> {
  using type = int64_t;
  using arg = int64_t;
};
template <>
struct TypeOf<JRI_T_FLOAT> {
  using type = float;
  using arg = float;
};
template <>
struct TypeOf<JRI_T_DOUBLE> {
  using type = double;
  using arg = double;
};

// Turns the raw word into the type the caller's table slot promises. The word was written by the
// letter in the signature, so slot and signature must agree: the float slot reinterprets the low
// four bytes, whatever they hold, and the object slot gives null for a method that returned a
// number.
template <int T>
typename TypeOf<T>::type Narrow(const Raw& r) {
  if constexpr (T == JRI_T_OBJECT) {
    return r.obj;
  } else if constexpr (T == JRI_T_FLOAT) {
    uint32_t bits = static_cast<uint32_t>(r.bits);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  } else if constexpr (T == JRI_T_DOUBLE) {
    double d;
    std::memcpy(&d, &r.bits, 8);
    return d;
  } else {
    return static_cast<typename TypeOf<T>::type>(r.bits);
  }
}

// One of three forms of the instance call, which differ just in how the arguments arrive: V takes
// them variadically, L as a va_list and A as an array of JRIValue. The table holds them in this
// order for each type.
template <int T>
typename TypeOf<T>::type CallV(JRIEnv* env, int32_t, JRIRef obj, JRIMethodID id, ...) {
  va_list ap;
  va_start(ap, id);
  Raw r = Invoke(env, static_cast<jobject>(obj), false, false, id, {&ap, nullptr});
  va_end(ap);
  return Narrow<T>(r);
}
template <int T>
typename TypeOf<T>::type CallL(JRIEnv* env, int32_t, JRIRef obj, JRIMethodID id, va_list args) {
  va_list ap;
  // The copy gives a true va_list whose address can be taken. A va_list parameter may be an array
  // type that has decayed to a pointer, and then &args would have the wrong type. It also leaves
  // the caller's list where it was.
  va_copy(ap, args);
  Raw r = Invoke(env, static_cast<jobject>(obj), false, false, id, {&ap, nullptr});
  va_end(ap);
  return Narrow<T>(r);
}
template <int T>
typename TypeOf<T>::type CallA(JRIEnv* env, int32_t, JRIRef obj, JRIMethodID id, const JRIValue* args) {
  return Narrow<T>(Invoke(env, static_cast<jobject>(obj), false, false, id, {nullptr, args}));
}
// The static forms hand the class over as the target, and Invoke checks there that it really is
// one.
template <int T>
typename TypeOf<T>::type StaticV(JRIEnv* env, int32_t, JRIClass c, JRIMethodID id, ...) {
  va_list ap;
  va_start(ap, id);
  Raw r = Invoke(env, static_cast<jobject>(c), true, false, id, {&ap, nullptr});
  va_end(ap);
  return Narrow<T>(r);
}
template <int T>
typename TypeOf<T>::type StaticL(JRIEnv* env, int32_t, JRIClass c, JRIMethodID id, va_list args) {
  va_list ap;
  va_copy(ap, args);
  Raw r = Invoke(env, static_cast<jobject>(c), true, false, id, {&ap, nullptr});
  va_end(ap);
  return Narrow<T>(r);
}
template <int T>
typename TypeOf<T>::type StaticA(JRIEnv* env, int32_t, JRIClass c, JRIMethodID id, const JRIValue* args) {
  return Narrow<T>(Invoke(env, static_cast<jobject>(c), true, false, id, {nullptr, args}));
}

// New objects: the constructor runs as an instance call of the new object.
bool Instantiable(JNIEnv* j, jclass c) {
  jobject reflected = c;
  // Class.getModifiers is asked because JNI has no direct question for this. The two bits are
  // those of interface and abstract class, neither of which can have instances; the exception then
  // carries the class name as its text.
  jint mods = j->CallIntMethod(reflected, g_known.getModifiers);
  if (j->ExceptionCheck()) return false;
  if (mods & (0x0200 | 0x0400)) {
    jstring name = static_cast<jstring>(j->CallObjectMethod(c, g_known.getName));
    const char* text = name ? j->GetStringUTFChars(name, nullptr) : nullptr;
    Raise(j, "java/lang/InstantiationException", text ? text : "");
    if (text) j->ReleaseStringUTFChars(name, text);
    return false;
  }
  return true;
}
JRIRef NewObj(JRIEnv* env, JRIClass c, JRIMethodID id, ArgSource src) {
  JNIEnv* j = J(env);
  // The class is checked before Instantiable calls getModifiers on it, as that method exists on a
  // Class object and on no other. Invoke does not repeat the class test for a construction; it
  // tests for null alone.
  if (!CheckClass(j, static_cast<jobject>(c)) || !Instantiable(j, static_cast<jclass>(c))) return nullptr;
  return Invoke(env, static_cast<jobject>(c), false, true, id, src).obj;
}
JRIRef NewObjV(JRIEnv* env, int32_t, JRIClass c, JRIMethodID id, ...) {
  va_list ap;
  va_start(ap, id);
  JRIRef r = NewObj(env, c, id, {&ap, nullptr});
  va_end(ap);
  return r;
}
JRIRef NewObjL(JRIEnv* env, int32_t, JRIClass c, JRIMethodID id, va_list args) {
  va_list ap;
  va_copy(ap, args);
  JRIRef r = NewObj(env, c, id, {&ap, nullptr});
  va_end(ap);
  return r;
}
JRIRef NewObjA(JRIEnv* env, int32_t, JRIClass c, JRIMethodID id, const JRIValue* args) {
  return NewObj(env, c, id, {nullptr, args});
}

// ---- Fields ---------------------------------------------------------------------
JRIFieldID FieldID(JRIEnv* env, JRIClass c, const char* name, const char* sig, bool wantStatic) {
  JNIEnv* j = J(env);
  jclass cls = static_cast<jclass>(c);
  if (!CheckClass(j, cls)) return -1;
  if (!name || !sig) {
    RaiseNPE(j);
    return -1;
  }
  // The key carries no class. Fields of the same name and signature in different classes share one
  // list in g_fieldIndex and are told apart by the comparison below.
  std::string key = std::string(name) + '\n' + sig;
  {
    // The lock covers the search and is released before JNI looks the field up. That look-up may
    // initialize the class and so run Java code, which may call native code that comes back here;
    // with the lock held it would wait for itself.
    std::lock_guard<std::mutex> hold(g_internLock);
    auto found = g_fieldIndex.find(key);
    if (found != g_fieldIndex.end())
      for (int32_t id : found->second) {
        FieldKey* f = g_fields.At(id);
        if (f->isStatic == wantStatic && j->IsSameObject(f->cls, cls)) return id;
      }
  }
  // Unlike a method, a field is looked up at once, so a wrong name or signature raises
  // NoSuchFieldError here and the caller gets -1.
  jfieldID fid = wantStatic ? j->GetStaticFieldID(cls, name, sig) : j->GetFieldID(cls, name, sig);
  if (!fid) {
    j->ExceptionClear();
    // Tries the other kind just to choose the message: a field that exists but is static, or is
    // not, gets a text saying so. Both look-ups may leave an exception, so each is followed by a
    // clear before Raise.
    jfieldID other = wantStatic ? j->GetFieldID(cls, name, sig) : j->GetStaticFieldID(cls, name, sig);
    j->ExceptionClear();
    Raise(j, "java/lang/NoSuchFieldError",
          !other       ? "native method specified an invalid field"
          : wantStatic ? "non-static field accessed with static accessor"
                       : "static field accessed with non-static accessor");
    return -1;
  }
  std::lock_guard<std::mutex> hold(g_internLock);
  int32_t id = g_fields.Add();
  if (id < 0) {
    Raise(j, "java/lang/OutOfMemoryError", nullptr);
    return -1;
  }
  FieldKey* f = &g_fields.chunks[id / g_fields.kChunk].load()[id % g_fields.kChunk];
  // The global reference keeps the class from being unloaded, which would make the field
  // identifier invalid. It also lets later requests, on other threads too, compare their class
  // with this one.
  f->cls = static_cast<jclass>(j->NewGlobalRef(cls));
  f->fid = fid;
  f->isStatic = wantStatic;
  f->type = sig[0] == '[' ? 'L' : sig[0];
  f->key = key;
  // The count is published after the last field of the entry is written, because FieldFor and GetF
  // read entries without the lock. The index is extended while the lock is still held.
  g_fields.count.store(id + 1, std::memory_order_release);
  g_fieldIndex[key].push_back(id);
  return id;
}
JRIFieldID N_GetFieldID(JRIEnv* env, int32_t, JRIClass c, const char* name, const char* sig) {
  return FieldID(env, c, name, sig, false);
}
JRIFieldID N_GetStaticFieldID(JRIEnv* env, int32_t, JRIClass c, const char* name, const char* sig) {
  return FieldID(env, c, name, sig, true);
}

FieldKey* FieldFor(JNIEnv* j, JRIFieldID id, bool wantStatic) {
  FieldKey* f = g_fields.At(id);
  // The kind is checked as well as the number, because a static field identifier given to an
  // instance accessor would have JNI treat it as something it is not.
  if (!f || f->isStatic != wantStatic) {
    Raise(j, "java/lang/NoSuchFieldError", "native method specified an invalid field");
    return nullptr;
  }
  return f;
}

// Reads by the field's own letter, not by the accessor's type. For a static field target is unused
// and the class comes from the key. The checks come first, and then the loans are returned, so
// that the read sees what native code wrote through a borrowed pointer.
Raw ReadField(JRIEnv* env, jobject target, JRIFieldID id, bool isStatic) {
  JNIEnv* j = J(env);
  Raw r;
  if (!isStatic && !target) {
    RaiseNPE(j);
    return r;
  }
  FieldKey* f = FieldFor(j, id, isStatic);
  if (!f) return r;
  FlushPinned(env);
  jclass c = f->cls;
  jfieldID fid = f->fid;
  switch (f->type) {
    case 'Z': r.bits = isStatic ? j->GetStaticBooleanField(c, fid) : j->GetBooleanField(target, fid); break;
    case 'B': r.bits = isStatic ? j->GetStaticByteField(c, fid) : j->GetByteField(target, fid); break;
    case 'C': r.bits = isStatic ? j->GetStaticCharField(c, fid) : j->GetCharField(target, fid); break;
    case 'S': r.bits = isStatic ? j->GetStaticShortField(c, fid) : j->GetShortField(target, fid); break;
    case 'I': r.bits = isStatic ? j->GetStaticIntField(c, fid) : j->GetIntField(target, fid); break;
    case 'J': r.bits = isStatic ? j->GetStaticLongField(c, fid) : j->GetLongField(target, fid); break;
    case 'F': {
      float v = isStatic ? j->GetStaticFloatField(c, fid) : j->GetFloatField(target, fid);
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      // Stored as bits and zero-extended, the same form Invoke uses, so that one Narrow serves
      // calls and fields alike.
      r.bits = bits;
      break;
    }
    case 'D': {
      double v = isStatic ? j->GetStaticDoubleField(c, fid) : j->GetDoubleField(target, fid);
      std::memcpy(&r.bits, &v, 8);
      break;
    }
    default: r.obj = isStatic ? j->GetStaticObjectField(c, fid) : j->GetObjectField(target, fid); break;
  }
  return r;
}

// The mirror of ReadField: the word is taken apart by the field's letter. ToRaw shaped it by the
// accessor's type, so the two must agree; an int written to a float field would arrive as a bit
// pattern and not as a converted number.
void WriteField(JRIEnv* env, jobject target, JRIFieldID id, bool isStatic, Raw v) {
  JNIEnv* j = J(env);
  if (!isStatic && !target) {
    RaiseNPE(j);
    return;
  }
  FieldKey* f = FieldFor(j, id, isStatic);
  if (!f) return;
  FlushPinned(env);
  jclass c = f->cls;
  jfieldID fid = f->fid;
  switch (f->type) {
    case 'Z': {
      jboolean x = static_cast<jboolean>(v.bits & 0xff);
      isStatic ? j->SetStaticBooleanField(c, fid, x) : j->SetBooleanField(target, fid, x);
      break;
    }
    case 'B': {
      jbyte x = static_cast<jbyte>(v.bits);
      isStatic ? j->SetStaticByteField(c, fid, x) : j->SetByteField(target, fid, x);
      break;
    }
    case 'C': {
      jchar x = static_cast<jchar>(v.bits);
      isStatic ? j->SetStaticCharField(c, fid, x) : j->SetCharField(target, fid, x);
      break;
    }
    case 'S': {
      jshort x = static_cast<jshort>(v.bits);
      isStatic ? j->SetStaticShortField(c, fid, x) : j->SetShortField(target, fid, x);
      break;
    }
    case 'I': {
      jint x = static_cast<jint>(v.bits);
      isStatic ? j->SetStaticIntField(c, fid, x) : j->SetIntField(target, fid, x);
      break;
    }
    case 'J': isStatic ? j->SetStaticLongField(c, fid, v.bits) : j->SetLongField(target, fid, v.bits); break;
    case 'F': {
      uint32_t bits = static_cast<uint32_t>(v.bits);
      float x;
      std::memcpy(&x, &bits, 4);
      isStatic ? j->SetStaticFloatField(c, fid, x) : j->SetFloatField(target, fid, x);
      break;
    }
    case 'D': {
      double x;
      std::memcpy(&x, &v.bits, 8);
      isStatic ? j->SetStaticDoubleField(c, fid, x) : j->SetDoubleField(target, fid, x);
      break;
    }
    default: isStatic ? j->SetStaticObjectField(c, fid, v.obj) : j->SetObjectField(target, fid, v.obj); break;
  }
}

// Packs a setter's value in the form WriteField expects, the reverse of Narrow: floats and doubles
// as their bits, objects as the handle, integers extended to 64 bits.
template <int T>
Raw ToRaw(typename TypeOf<T>::arg value) {
  Raw r;
  if constexpr (T == JRI_T_OBJECT) {
    r.obj = static_cast<jobject>(value);
  } else if constexpr (T == JRI_T_FLOAT) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    r.bits = bits;
  } else if constexpr (T == JRI_T_DOUBLE) {
    std::memcpy(&r.bits, &value, 8);
  } else {
    // The inner cast cuts the int parameter to the field's width first, and the outer one extends
    // the result. For a byte 511 becomes -1, and for a char -1 becomes 65535.
    r.bits = static_cast<int64_t>(static_cast<typename TypeOf<T>::type>(value));
  }
  return r;
}

template <int T>
typename TypeOf<T>::type GetF(JRIEnv* env, int32_t, JRIRef obj, JRIFieldID id) {
  // The common read, an int field of an object with nothing pinned, goes
  // straight to JNI.
  if constexpr (T == JRI_T_INT) {
    // This path gives the same answer as ReadField because it tests the same things: object
    // present, identifier valid, field not static, and no loan to return. Whenever one of them
    // fails, the general path below runs and raises the error or does the flush.
    FieldKey* f = g_fields.At(id);
    if (obj && f && !f->isStatic && f->type == 'I' && env->kit->pinned.empty())
      return J(env)->GetIntField(static_cast<jobject>(obj), f->fid);
  }
  return Narrow<T>(ReadField(env, static_cast<jobject>(obj), id, false));
}
template <int T>
void SetF(JRIEnv* env, int32_t, JRIRef obj, JRIFieldID id, typename TypeOf<T>::arg value) {
  WriteField(env, static_cast<jobject>(obj), id, false, ToRaw<T>(value));
}
// The class argument is ignored, since the identifier already names the class the field was found
// on.
template <int T>
typename TypeOf<T>::type GetSF(JRIEnv* env, int32_t, JRIClass, JRIFieldID id) {
  return Narrow<T>(ReadField(env, nullptr, id, true));
}
template <int T>
void SetSF(JRIEnv* env, int32_t, JRIClass, JRIFieldID id, typename TypeOf<T>::arg value) {
  WriteField(env, nullptr, id, true, ToRaw<T>(value));
}

// ---- Strings ---------------------------------------------------------------------
JRIString N_NewString(JRIEnv* env, int32_t, const uint16_t* units, int32_t count) {
  JNIEnv* j = J(env);
  // A negative count is treated as 0 and gives an empty string.
  if (count < 0) count = 0;
  if (units) return j->NewString(reinterpret_cast<const jchar*>(units), count);
  // Without units the string consists of count zero characters, so its length is still the one
  // asked for.
  std::vector<jchar> zeros(static_cast<size_t>(count), 0);
  return j->NewString(zeros.data(), count);
}
int32_t N_GetStringLength(JRIEnv* env, int32_t, JRIString s) {
  JNIEnv* j = J(env);
  return CheckString(j, static_cast<jobject>(s)) ? j->GetStringLength(static_cast<jstring>(s)) : 0;
}
const uint16_t* N_GetStringChars(JRIEnv* env, int32_t, JRIString s) {
  JNIEnv* j = J(env);
  if (!CheckString(j, static_cast<jobject>(s))) return nullptr;
  // The characters come without a closing zero, so the caller must take the length from
  // N_GetStringLength. The pointer is on loan and lasts until the next flush.
  const jchar* chars = j->GetStringChars(static_cast<jstring>(s), nullptr);
  if (!chars) return nullptr;
  Pin(env, static_cast<jobject>(s), const_cast<jchar*>(chars), 'T');
  return reinterpret_cast<const uint16_t*>(chars);
}
JRIString N_NewStringUTF(JRIEnv* env, int32_t, const char* bytes, int32_t length) {
  JNIEnv* j = J(env);
  if (!bytes) {
    RaiseNPE(j);
    return nullptr;
  }
  // A negative length means that the bytes end in a zero. Otherwise they need not, and the copy
  // adds the terminator NewStringUTF looks for. NewStringUTF still reads up to the first zero
  // byte, so a zero within the given length ends the string there.
  std::string text(bytes, length < 0 ? std::strlen(bytes) : static_cast<size_t>(length));
  return j->NewStringUTF(text.c_str());
}
// Counts bytes in Java's modified UTF-8, without a terminator, so it can exceed the number of
// characters: a single é counts as 2.
int32_t N_GetStringUTFLength(JRIEnv* env, int32_t, JRIString s) {
  JNIEnv* j = J(env);
  return CheckString(j, static_cast<jobject>(s)) ? j->GetStringUTFLength(static_cast<jstring>(s)) : 0;
}
const char* N_GetStringUTFChars(JRIEnv* env, int32_t, JRIString s) {
  JNIEnv* j = J(env);
  if (!CheckString(j, static_cast<jobject>(s))) return nullptr;
  const char* bytes = j->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  if (!bytes) return nullptr;
  Pin(env, static_cast<jobject>(s), const_cast<char*>(bytes), 'U');
  return bytes;
}

// ---- Arrays ----------------------------------------------------------------------
JRIArray N_NewScalarArray(JRIEnv* env, int32_t, int32_t length, const char* sig, const uint8_t* initial) {
  JNIEnv* j = J(env);
  if (!sig) {
    RaiseNPE(j);
    return nullptr;
  }
  if (length < 0) length = 0;
  jarray a = nullptr;
  switch (sig[0]) {
    case 'B': a = j->NewByteArray(length); break;
    case 'C': a = j->NewCharArray(length / 2); break;
    case 'S': a = j->NewShortArray(length / 2); break;
    case 'I': a = j->NewIntArray(length / 4); break;
    case 'F': a = j->NewFloatArray(length / 4); break;
    case 'J': a = j->NewLongArray(length / 8); break;
    case 'D': a = j->NewDoubleArray(length / 8); break;
    default: Raise(j, "java/lang/InstantiationError", "invalid scalar array element signature"); return nullptr;
  }
  if (!a) {
    if (!j->ExceptionCheck()) Raise(j, "java/lang/OutOfMemoryError", nullptr);
    return nullptr;
  }
  if (initial && length > 0) {
    // Between this call and its release no other JNI call may be made and nothing may block, which
    // is why nothing but the copy stands between them.
    void* elements = j->GetPrimitiveArrayCritical(a, nullptr);
    if (elements) {
      int unit = sig[0] == 'B' ? 1 : sig[0] == 'C' || sig[0] == 'S' ? 2 : sig[0] == 'J' || sig[0] == 'D' ? 8 : 4;
      // Copies whole elements only. With 10 bytes of 'I' it copies 10 / 4 * 4 = 8 bytes, exactly
      // what the array holds; copying length bytes would write past its end.
      std::memcpy(elements, initial, static_cast<size_t>(length / unit * unit));
      j->ReleasePrimitiveArrayCritical(a, elements, 0);
    }
  }
  return a;
}
int32_t N_GetScalarArrayLength(JRIEnv* env, int32_t, JRIArray a) {
  JNIEnv* j = J(env);
  // Gives the number of elements, while N_NewScalarArray takes bytes.
  return ScalarKind(j, static_cast<jobject>(a)) ? j->GetArrayLength(static_cast<jarray>(a)) : 0;
}
void* N_GetScalarArrayElements(JRIEnv* env, int32_t, JRIArray a) {
  JNIEnv* j = J(env);
  char kind = ScalarKind(j, static_cast<jobject>(a));
  void* e = nullptr;
  switch (kind) {
    case 'B': e = j->GetByteArrayElements(static_cast<jbyteArray>(a), nullptr); break;
    case 'C': e = j->GetCharArrayElements(static_cast<jcharArray>(a), nullptr); break;
    case 'S': e = j->GetShortArrayElements(static_cast<jshortArray>(a), nullptr); break;
    case 'I': e = j->GetIntArrayElements(static_cast<jintArray>(a), nullptr); break;
    case 'J': e = j->GetLongArrayElements(static_cast<jlongArray>(a), nullptr); break;
    case 'F': e = j->GetFloatArrayElements(static_cast<jfloatArray>(a), nullptr); break;
    case 'D': e = j->GetDoubleArrayElements(static_cast<jdoubleArray>(a), nullptr); break;
    default: return nullptr;
  }
  // Pinned with its element letter, so that Unpin calls the matching release function. Writes
  // through the pointer are certain to be in the Java array only after the next flush, as the
  // machine may have given out a copy.
  if (e) Pin(env, static_cast<jobject>(a), e, kind);
  return e;
}
JRIArray N_NewObjectArray(JRIEnv* env, int32_t, int32_t count, JRIClass c, JRIRef initial) {
  JNIEnv* j = J(env);
  if (!CheckClass(j, static_cast<jobject>(c))) return nullptr;
  // Tested ahead of the creation so that a wrong initial value is reported as ArrayStoreException;
  // a null initial value fits any class and is not tested.
  if (initial && !j->IsInstanceOf(static_cast<jobject>(initial), static_cast<jclass>(c))) {
    Raise(j, "java/lang/ArrayStoreException", nullptr);
    return nullptr;
  }
  jobjectArray a = j->NewObjectArray(count < 0 ? 0 : count, static_cast<jclass>(c), static_cast<jobject>(initial));
  if (!a && !j->ExceptionCheck()) Raise(j, "java/lang/OutOfMemoryError", nullptr);
  return a;
}
int32_t N_GetObjectArrayLength(JRIEnv* env, int32_t, JRIArray a) {
  JNIEnv* j = J(env);
  return CheckObjectArray(j, static_cast<jobject>(a)) ? j->GetArrayLength(static_cast<jarray>(a)) : 0;
}
// The caller must have checked that the handle is an array, since its length is asked here; in
// both callers CheckObjectArray stands first in the condition.
bool IndexOk(JNIEnv* j, jobject a, int32_t index) {
  if (index < 0 || index >= j->GetArrayLength(static_cast<jarray>(a))) {
    Raise(j, "java/lang/ArrayIndexOutOfBoundsException", nullptr);
    return false;
  }
  return true;
}
JRIRef N_GetObjectArrayElement(JRIEnv* env, int32_t, JRIArray a, int32_t index) {
  JNIEnv* j = J(env);
  if (!CheckObjectArray(j, static_cast<jobject>(a)) || !IndexOk(j, static_cast<jobject>(a), index)) return nullptr;
  return j->GetObjectArrayElement(static_cast<jobjectArray>(a), index);
}
void N_SetObjectArrayElement(JRIEnv* env, int32_t, JRIArray a, int32_t index, JRIRef value) {
  JNIEnv* j = J(env);
  if (!CheckObjectArray(j, static_cast<jobject>(a)) || !IndexOk(j, static_cast<jobject>(a), index)) return;
  j->SetObjectArrayElement(static_cast<jobjectArray>(a), index, static_cast<jobject>(value));
  if (j->ExceptionCheck()) {
    // Whatever JNI threw is replaced by an ArrayStoreException without text. The index was already
    // tested, so what remains is in the main a value that does not fit the array's element type.
    j->ExceptionClear();
    Raise(j, "java/lang/ArrayStoreException", nullptr);
  }
}

// ---- Natives, classes and platform strings -----------------------------------------
void N_RegisterNatives(JRIEnv* env, int32_t, JRIClass c, char** names) {
  // Checks declarations and binds no code; jri_BindNatives does the binding. names is a list ended
  // by null whose entries join name and signature, such as "read(I)V", which is split at the
  // parenthesis into "read" and "(I)V". The first entry that fails stops the walk with its
  // exception pending.
  JNIEnv* j = J(env);
  if (!CheckClass(j, static_cast<jobject>(c)) || !names) return;
  jclass cls = static_cast<jclass>(c);
  for (char** p = names; *p; ++p) {
    const char* open = std::strchr(*p, '(');
    if (!open) {
      InvalidMethod(j);
      return;
    }
    std::string name(*p, std::min<size_t>(static_cast<size_t>(open - *p), 255));
    bool isStatic = false;
    // Whether the method is static is not known from the text, so the instance form is tried first
    // and then the static one. ToReflectedMethod needs to be told which of them succeeded.
    jmethodID mid = j->GetMethodID(cls, name.c_str(), open);
    if (!mid) {
      j->ExceptionClear();
      mid = j->GetStaticMethodID(cls, name.c_str(), open);
      isStatic = true;
    }
    if (!mid) {
      InvalidMethod(j);
      return;
    }
    jobject reflected = j->ToReflectedMethod(cls, mid, isStatic);
    jclass methodClass = reflected ? j->GetObjectClass(reflected) : nullptr;
    // JNI cannot tell a method's modifiers, so they are asked of the reflected object. The look-up
    // uses that object's own class, as ToReflectedMethod may answer a Method or a Constructor.
    jmethodID getMods = methodClass ? j->GetMethodID(methodClass, "getModifiers", "()I") : nullptr;
    jint mods = getMods ? j->CallIntMethod(reflected, getMods) : 0;
    j->DeleteLocalRef(methodClass);
    j->DeleteLocalRef(reflected);
    if (j->ExceptionCheck()) return;
    // This is the modifier bit of a method declared native; without it the class has such a method
    // but with a body in Java.
    if (!(mods & 0x0100)) {
      Raise(j, "java/lang/NoSuchMethodError", "tried to register undeclared native method");
      return;
    }
  }
}
void N_UnregisterNatives(JRIEnv*, int32_t, JRIClass) {}

JRIClass N_DefineClass(JRIEnv* env, int32_t, JRIRef loader, const uint8_t* bytes, int32_t length) {
  JNIEnv* j = J(env);
  if (!loader) {
    Raise(j, "java/lang/SecurityException", "ClassLoader object not initialized.");
    return nullptr;
  }
  if (!bytes || length < 0) {
    RaiseNPE(j);
    return nullptr;
  }
  // No name is passed, so the class takes the name found in its bytes. If the definition fails
  // without an exception, ClassFormatError is raised so that the null result is explained.
  jclass c = j->DefineClass(nullptr, static_cast<jobject>(loader), reinterpret_cast<const jbyte*>(bytes), length);
  if (!c && !j->ExceptionCheck()) Raise(j, "java/lang/ClassFormatError", "");
  return c;
}

// The encoding named, or the process default ("file.encoding", else 8859_1).
std::string EncodingName(JNIEnv* j, const char* name, int32_t nameLength) {
  // A name given by the caller comes with its length and need not end in a zero. A null name or a
  // length of 0 or less asks for the default.
  if (name && nameLength > 0) return std::string(name, static_cast<size_t>(nameLength));
  // Looked up once and then reused: a later change of the Java property is not noticed until
  // R_Dispose has dropped the stored name. If the property cannot be read, 8859_1 is stored in its
  // place.
  if (!g_runtime.encoding) {
    jclass system = j->FindClass("java/lang/System");
    jmethodID get =
        system ? j->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
               : nullptr;
    jstring key = j->NewStringUTF("file.encoding");
    jstring fallback = j->NewStringUTF("8859_1");
    jstring value = get ? static_cast<jstring>(j->CallStaticObjectMethod(system, get, key, fallback)) : nullptr;
    if (j->ExceptionCheck()) j->ExceptionClear();
    const char* text = value ? j->GetStringUTFChars(value, nullptr) : nullptr;
    g_runtime.encoding = strdup(text ? text : "8859_1");
    if (text) j->ReleaseStringUTFChars(value, text);
    j->DeleteLocalRef(value);
    j->DeleteLocalRef(key);
    j->DeleteLocalRef(fallback);
    j->DeleteLocalRef(system);
  }
  return g_runtime.encoding;
}

JRIString N_NewStringPlatform(JRIEnv* env, int32_t, const uint8_t* bytes, int32_t length, const char* encoding,
                              int32_t encodingLength) {
  JNIEnv* j = J(env);
  // Null bytes give a null string and no exception, unlike N_NewStringUTF, which raises
  // NullPointerException.
  if (!bytes) return nullptr;
  if (length < 0) length = 0;
  std::string enc = EncodingName(j, encoding, encodingLength);
  jbyteArray data = j->NewByteArray(length);
  if (!data) return nullptr;
  j->SetByteArrayRegion(data, 0, length, reinterpret_cast<const jbyte*>(bytes));
  jclass stringClass = g_known.string;
  jmethodID init = j->GetMethodID(stringClass, "<init>", "([BLjava/lang/String;)V");
  jstring name = j->NewStringUTF(enc.c_str());
  // Decoding is left to Java's own String constructor for bytes and an encoding name, which throws
  // when it does not know the encoding.
  jobject s = init && name ? j->NewObject(stringClass, init, data, name) : nullptr;
  j->DeleteLocalRef(name);
  j->DeleteLocalRef(data);
  if (!j->ExceptionCheck() && s) return s;
  // An unknown encoding: one character per byte.
  j->ExceptionClear();
  // Each byte is taken as unsigned and becomes the character of the same number: 0xE9 gives
  // U+00E9. So text is still produced, and the exception from the failed attempt is gone.
  std::vector<jchar> chars(bytes, bytes + length);
  return j->NewString(chars.data(), length);
}

const char* N_GetStringPlatformChars(JRIEnv* env, int32_t, JRIString s, const char* encoding, int32_t encodingLength) {
  JNIEnv* j = J(env);
  if (!s) return nullptr;
  if (!CheckString(j, static_cast<jobject>(s))) return nullptr;
  std::string enc = EncodingName(j, encoding, encodingLength);
  jmethodID getBytes = j->GetMethodID(g_known.string, "getBytes", "(Ljava/lang/String;)[B");
  jstring name = j->NewStringUTF(enc.c_str());
  auto encoded =
      static_cast<jbyteArray>(getBytes ? j->CallObjectMethod(static_cast<jobject>(s), getBytes, name) : nullptr);
  j->DeleteLocalRef(name);
  std::vector<jbyte> out;
  if (!j->ExceptionCheck() && encoded) {
    out.resize(static_cast<size_t>(j->GetArrayLength(encoded)));
    j->GetByteArrayRegion(encoded, 0, static_cast<jsize>(out.size()), out.data());
  } else {
    j->ExceptionClear();
    // The fallback keeps one byte per character: U+00E9 becomes 0xE9, while the upper half of a
    // character beyond 255 is lost, so U+20AC becomes 0xAC.
    jsize n = j->GetStringLength(static_cast<jstring>(s));
    std::vector<jchar> chars(static_cast<size_t>(n));
    j->GetStringRegion(static_cast<jstring>(s), 0, n, chars.data());
    for (jchar c : chars) out.push_back(static_cast<jbyte>(c & 0xff));
  }
  j->DeleteLocalRef(encoded);
  // The terminating zero is added before the length is measured, so it becomes part of the Java
  // array and the caller can use the result as a C string.
  out.push_back(0);
  // The bytes are put into a Java array just so that the result can be lent out like any other
  // buffer: Pin records it, and the next flush frees it. The caller must neither free the pointer
  // nor keep it past that point.
  jbyteArray held = j->NewByteArray(static_cast<jsize>(out.size()));
  if (!held) return nullptr;
  j->SetByteArrayRegion(held, 0, static_cast<jsize>(out.size()), out.data());
  void* e = j->GetByteArrayElements(held, nullptr);
  if (e) Pin(env, held, e, 'B');
  // Pin holds a global reference of its own, so the array lives on until it is unpinned.
  j->DeleteLocalRef(held);
  return static_cast<const char*>(e);
}

// ---- The other interfaces: each steps back from its own word ------------------------
JRIEnv* EnvFromWord(void* word, int position) {
  // Undoes what QueryFrom did. For position 3 it goes back three pointers, 24 bytes on a 64-bit
  // machine, from the word's address to the start of the environment. The position has to be that
  // of the table the function stands in; another one would give a pointer to the middle of
  // something else.
  return reinterpret_cast<JRIEnv*>(static_cast<char*>(word) - position * sizeof(void*));
}
// Each of the five differs in nothing but its position, which has to be fixed at compile time
// because a table entry receives no more than self. They work for a proxy too, since they touch
// the environment's own words alone.
void* Q1(void* self, const JRIGuid* id) { return QueryFrom(EnvFromWord(self, 1), id); }
void* Q2(void* self, const JRIGuid* id) { return QueryFrom(EnvFromWord(self, 2), id); }
void* Q3(void* self, const JRIGuid* id) { return QueryFrom(EnvFromWord(self, 3), id); }
void* Q4(void* self, const JRIGuid* id) { return QueryFrom(EnvFromWord(self, 4), id); }
void* Q5(void* self, const JRIGuid* id) { return QueryFrom(EnvFromWord(self, 5), id); }
// Fills two slots in each of the five other tables. Environments are not reference counted: they
// end with their thread, with R_DisposeEnv or with jri_FreeProxyEnv.
int32_t NoCount(void*) { return 0; }

// The position is a template argument for the same reason as in the query functions: the function
// must find the environment to raise the error on, and self alone does not say which word it is.
template <int Position>
int64_t NotImplemented(void* self) {
  Raise(J(EnvFromWord(self, Position)), "java/lang/InternalError", "not implemented");
  return 0;
}

// Runtime interface.
void R_Dispose(JRIRuntime* rt);
// This and the next two take a runtime and no environment, so the error goes to the calling
// thread's environment. A thread that has none sees no effect.
void R_SetIOMode(JRIRuntime*) {
  if (JRIEnv* env = jri_CurrentThreadEnv())
    Raise(J(env), "java/lang/InternalError", "jri_SetIOMode no longer supported");
}
void R_SetFSMode(JRIRuntime*) {
  if (JRIEnv* env = jri_CurrentThreadEnv())
    Raise(J(env), "java/lang/InternalError", "jri_SetFSMode no longer supported");
}
void R_SetRTMode(JRIRuntime*) {
  if (JRIEnv* env = jri_CurrentThreadEnv())
    Raise(J(env), "java/lang/InternalError", "jri_SetRTMode no longer supported");
}

// Gives the calling thread its environment, making it on first use; thread is recorded with it but
// does not choose which thread is served. There are three cases: the thread already has one; Java
// already knows the thread, so its JNI environment is wrapped; or the thread is new to Java and is
// attached first. Null means a wrong or closed runtime or a failed attach.
JRIEnv* R_NativeThreadEnv(JRIRuntime* rt, RtThread* thread) {
  if (rt != &g_runtime || !g_runtime.started) return nullptr;
  if (t_env.env) {
    // An environment made by the start-up code or by jri_EnvForJNI has no native thread recorded
    // yet; the first request through here supplies it, and later ones do not change it.
    if (!t_env.env->kit->nativeThread) t_env.env->kit->nativeThread = thread;
    return t_env.env;
  }
  JNIEnv* jni = nullptr;
  if (g_runtime.vm->GetEnv(reinterpret_cast<void**>(&jni), JNI_VERSION_10) == JNI_OK) {
    // Not marked as attached: the thread was Java's before this layer met it, so R_DisposeEnv must
    // not detach it.
    t_env.env = MakeEnv(jni, thread, false);
    return t_env.env;
  }
  char name[32];
  std::snprintf(name, sizeof name, "JRIEnv-%d", ++g_runtime.attachCount);
  JavaVMAttachArgs args{JNI_VERSION_10, name, nullptr};
  if (g_runtime.vm->AttachCurrentThread(reinterpret_cast<void**>(&jni), &args) != JNI_OK) return nullptr;
  t_env.env = MakeEnv(jni, thread, true);
  return t_env.env;
}

void R_DisposeEnv(JRIRuntime*, JRIEnv* env) {
  // Acts just on the calling thread's own environment, and only if R_NativeThreadEnv attached the
  // thread. Other environments, proxies among them, are left as they are.
  if (!env || env != t_env.env || !env->kit->attached) return;
  FlushPinned(env);
  // The holder is emptied before the environment is freed, or it would free it a second time at
  // thread exit. The detach comes last, because returning the loans needs the thread's JNI
  // environment, which ends with it.
  t_env.env = nullptr;
  if (g_defaultEnv == env) g_defaultEnv = nullptr;
  FreeEnv(env);
  g_runtime.vm->DetachCurrentThread();
}
// There is one runtime record in the process, so the answer does not depend on the environment.
JRIRuntime* R_RuntimeOf(JRIEnv*) { return &g_runtime; }
RtThread* R_NativeThreadOf(JRIEnv* env) { return env ? env->kit->nativeThread : nullptr; }
void R_Nothing(JRIRuntime*) {}

void R_Dispose(JRIRuntime* rt) {
  if (rt != &g_runtime) return;
  std::free(g_runtime.encoding);
  g_runtime.encoding = nullptr;
  JNIEnv* j = nullptr;
  bool haveEnv = g_runtime.vm && g_runtime.vm->GetEnv(reinterpret_cast<void**>(&j), JNI_VERSION_10) == JNI_OK;
  {
    // Every reference given out becomes invalid here. With the table empty and started false,
    // RefSlot answers null for it; after a new start the numbering begins at 1 again, so old
    // numbers must not be carried over.
    std::lock_guard<std::mutex> hold(g_refsLock);
    for (size_t k = 0; k < g_refsUsed; ++k)
      if (haveEnv && g_refs[k] && g_refs[k] != kFree) j->DeleteGlobalRef(g_refs[k]);
    g_refs.clear();
    g_refsUsed = 0;
  }
  // The machine itself stays: JNI cannot make a second one in this process,
  // and its threads end with the process.
  g_runtime.started = false;
}

// Reflection interface (JVMTI answers what JNI cannot).
JNIEnv* RJ(void* self) { return J(EnvFromWord(self, 2)); }
bool Jvmti(JNIEnv* j) {
  if (g_jvmti) return true;
  Raise(j, "java/lang/InternalError", "not implemented");
  return false;
}
int32_t F_ClassCount(void* self) {
  if (!Jvmti(RJ(self))) return 0;
  jint count = 0;
  jclass* classes = nullptr;
  // GetLoadedClasses hands back memory of JVMTI's own and a local reference for each class. Both
  // must be given back, the references by JNI and the memory by Deallocate, or each count would
  // leave thousands of references behind.
  if (g_jvmti->GetLoadedClasses(&count, &classes) != JVMTI_ERROR_NONE) return 0;
  JNIEnv* j = RJ(self);
  for (jint k = 0; k < count; ++k) j->DeleteLocalRef(classes[k]);
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(classes));
  return count;
}
// Takes a fresh list on every call, so the same index can mean another class once more classes
// have been loaded. All references except the one returned are deleted.
JRIClass F_ClassAt(void* self, int32_t index) {
  JNIEnv* j = RJ(self);
  if (!Jvmti(j)) return nullptr;
  jint count = 0;
  jclass* classes = nullptr;
  if (g_jvmti->GetLoadedClasses(&count, &classes) != JVMTI_ERROR_NONE) return nullptr;
  jclass found = nullptr;
  for (jint k = 0; k < count; ++k) {
    // An index below 0 or past the end matches no k, so found stays null and the exception below
    // is raised.
    if (k == index) found = classes[k];
    else j->DeleteLocalRef(classes[k]);
  }
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(classes));
  if (!found) Raise(j, "java/lang/ArrayIndexOutOfBoundsException", "no class found at that index");
  return found;
}
char* F_ClassName(void* self, JRIClass c) {
  JNIEnv* j = RJ(self);
  if (!CheckClass(j, static_cast<jobject>(c))) return nullptr;
  auto name = static_cast<jstring>(j->CallObjectMethod(static_cast<jobject>(c), g_known.getName));
  if (!name) return nullptr;
  const char* text = j->GetStringUTFChars(name, nullptr);
  // The caller owns the copy and releases it with free. It holds at most 127 bytes of the name, so
  // a longer one is cut. The form is that of Class.getName, with dots between the packages.
  char* copy = strndup(text ? text : "", 127);
  if (text) j->ReleaseStringUTFChars(name, text);
  j->DeleteLocalRef(name);
  return copy;
}
uint8_t F_VerifyClass(void* self, JRIClass c) { return CheckClass(RJ(self), static_cast<jobject>(c)) ? 1 : 0; }
JRIClass F_Superclass(void* self, JRIClass c) {
  JNIEnv* j = RJ(self);
  // Object and the interfaces have no superclass and give null without an exception, so null alone
  // is no sign of an error.
  return CheckClass(j, static_cast<jobject>(c)) ? j->GetSuperclass(static_cast<jclass>(c)) : nullptr;
}
int32_t F_InterfaceCount(void* self, JRIClass c) {
  JNIEnv* j = RJ(self);
  if (!CheckClass(j, static_cast<jobject>(c)) || !Jvmti(j)) return 0;
  jint count = 0;
  jclass* list = nullptr;
  // Lists the interfaces the class names directly; those that come through its superclass or
  // through other interfaces are not counted. F_InterfaceAt uses the same list, so the indices
  // agree.
  if (g_jvmti->GetImplementedInterfaces(static_cast<jclass>(c), &count, &list) != JVMTI_ERROR_NONE) return 0;
  for (jint k = 0; k < count; ++k) j->DeleteLocalRef(list[k]);
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
  return count;
}
JRIClass F_InterfaceAt(void* self, JRIClass c, int32_t index) {
  JNIEnv* j = RJ(self);
  if (!CheckClass(j, static_cast<jobject>(c)) || !Jvmti(j)) return nullptr;
  jint count = 0;
  jclass* list = nullptr;
  if (g_jvmti->GetImplementedInterfaces(static_cast<jclass>(c), &count, &list) != JVMTI_ERROR_NONE) return nullptr;
  jclass found = nullptr;
  for (jint k = 0; k < count; ++k) {
    if (k == index) found = list[k];
    else j->DeleteLocalRef(list[k]);
  }
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
  if (!found)
    Raise(j, "java/lang/ArrayIndexOutOfBoundsException", "native method tried to access interface at illegal index");
  return found;
}

// Moves a text from JVMTI's memory to malloc's: JVMTI's must go back through Deallocate, while
// callers release what they get with free, as jri_FreeMembers does. A null becomes an empty
// string, so the result can be freed like any other.
char* CopyOut(char* jvmtiText) {
  char* copy = strdup(jvmtiText ? jvmtiText : "");
  if (jvmtiText) g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(jvmtiText));
  return copy;
}

int32_t F_FieldCount(void* self, JRIClass c) {
  JNIEnv* j = RJ(self);
  if (!CheckClass(j, static_cast<jobject>(c)) || !Jvmti(j)) return 0;
  jint count = 0;
  jfieldID* list = nullptr;
  // Counts the fields the class itself declares, not inherited ones. If JVMTI refuses, for
  // instance because the class is not yet prepared, the answer is 0 and no exception is raised.
  if (g_jvmti->GetClassFields(static_cast<jclass>(c), &count, &list) != JVMTI_ERROR_NONE) return 0;
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
  return count;
}
// Answers one entry of the list F_FieldCount counts. Each output pointer may be null, in which
// case that part is skipped; name and sig become the caller's to free. On an early return the
// outputs are left untouched, so the caller should set them beforehand.
void F_FieldAt(void* self, JRIClass c, int32_t index, char** name, char** sig, int32_t* flags, JRIClass* owner) {
  JNIEnv* j = RJ(self);
  if (!CheckClass(j, static_cast<jobject>(c)) || !Jvmti(j)) return;
  jint count = 0;
  jfieldID* list = nullptr;
  if (g_jvmti->GetClassFields(static_cast<jclass>(c), &count, &list) != JVMTI_ERROR_NONE) return;
  if (index < 0 || index >= count) {
    g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
    Raise(j, "java/lang/ArrayIndexOutOfBoundsException", "native method tried to access field at illegal index");
    return;
  }
  jfieldID f = list[index];
  // The field identifier is a value copied out of the list, so the list can go back to JVMTI
  // before the identifier is used.
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
  char* n = nullptr;
  char* s = nullptr;
  if (g_jvmti->GetFieldName(static_cast<jclass>(c), f, &n, &s, nullptr) != JVMTI_ERROR_NONE) {
    Raise(j, "java/lang/NoSuchFieldError", nullptr);
    return;
  }
  if (name) *name = CopyOut(n);
  else g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(n));
  if (sig) *sig = CopyOut(s);
  else g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(s));
  jint mods = 0;
  if (flags && g_jvmti->GetFieldModifiers(static_cast<jclass>(c), f, &mods) == JVMTI_ERROR_NONE) *flags = mods;
  if (owner) {
    jclass declaring = nullptr;
    g_jvmti->GetFieldDeclaringClass(static_cast<jclass>(c), f, &declaring);
    *owner = declaring;
  }
}
int32_t F_MethodCount(void* self, JRIClass c) {
  JNIEnv* j = RJ(self);
  if (!CheckClass(j, static_cast<jobject>(c)) || !Jvmti(j)) return 0;
  jint count = 0;
  jmethodID* list = nullptr;
  // Includes constructors and the static initializer, which JVMTI lists as methods too, and leaves
  // out inherited methods.
  if (g_jvmti->GetClassMethods(static_cast<jclass>(c), &count, &list) != JVMTI_ERROR_NONE) return 0;
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
  return count;
}
// Works like F_FieldAt for methods. The index is the one D_FrameAt reports as methodIndex, since
// both count through the list of GetClassMethods.
void F_MethodAt(void* self, JRIClass c, int32_t index, char** name, char** sig, int32_t* flags, JRIClass* owner,
                void** code) {
  JNIEnv* j = RJ(self);
  if (code) *code = nullptr;  // the machine keeps its bytecode to itself
  if (!CheckClass(j, static_cast<jobject>(c)) || !Jvmti(j)) return;
  jint count = 0;
  jmethodID* list = nullptr;
  if (g_jvmti->GetClassMethods(static_cast<jclass>(c), &count, &list) != JVMTI_ERROR_NONE) return;
  if (index < 0 || index >= count) {
    g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
    Raise(j, "java/lang/ArrayIndexOutOfBoundsException", "native method tried to access method at illegal index");
    return;
  }
  jmethodID m = list[index];
  g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
  char* n = nullptr;
  char* s = nullptr;
  // Unlike the field form, a failure here returns without raising an exception.
  if (g_jvmti->GetMethodName(m, &n, &s, nullptr) != JVMTI_ERROR_NONE) return;
  if (name) *name = CopyOut(n);
  else g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(n));
  if (sig) *sig = CopyOut(s);
  else g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(s));
  jint mods = 0;
  if (flags && g_jvmti->GetMethodModifiers(m, &mods) == JVMTI_ERROR_NONE) *flags = mods;
  if (owner) {
    jclass declaring = nullptr;
    g_jvmti->GetMethodDeclaringClass(m, &declaring);
    *owner = declaring;
  }
}
int32_t F_ClassFlags(void* self, JRIClass c) {
  JNIEnv* j = RJ(self);
  // Here a machine without JVMTI gives 0 and no exception, unlike in the other functions of this
  // interface. Just one fact is reported: whether the class has been verified.
  if (!CheckClass(j, static_cast<jobject>(c)) || !g_jvmti) return 0;
  jint status = 0;
  g_jvmti->GetClassStatus(static_cast<jclass>(c), &status);
  return (status & JVMTI_CLASS_STATUS_VERIFIED) ? 0x40 : 0;
}

// Debugger interface: frames of the environment's own thread.
JNIEnv* DJ(void* self) { return J(EnvFromWord(self, 3)); }
int32_t D_FrameCount(void* self) {
  if (!Jvmti(DJ(self))) return 0;
  jint count = 0;
  // To JVMTI a null thread means the calling one, so the count is that of the thread the function
  // runs on; through a proxy that is the target's thread.
  return g_jvmti->GetFrameCount(nullptr, &count) == JVMTI_ERROR_NONE ? count : 0;
}
// Describes the frame at a depth counted from 0, the innermost. Returns 1 when the outputs are set
// and 0 otherwise; each output pointer may be null and is then skipped.
uint8_t D_FrameAt(void* self, int32_t depth, JRIClass* cls, int32_t* methodIndex, int32_t* pc, int32_t* varCount) {
  JNIEnv* j = DJ(self);
  if (!Jvmti(j)) return 0;
  jmethodID m = nullptr;
  jlocation at = 0;
  if (g_jvmti->GetFrameLocation(nullptr, depth, &m, &at) != JVMTI_ERROR_NONE) {
    Raise(j, "java/lang/ArrayIndexOutOfBoundsException", "native method tried to access frame at illegal index");
    return 0;
  }
  if (!m) return 0;
  jclass owner = nullptr;
  g_jvmti->GetMethodDeclaringClass(m, &owner);
  if (methodIndex) {
    *methodIndex = -1;
    jint count = 0;
    jmethodID* list = nullptr;
    if (owner && g_jvmti->GetClassMethods(owner, &count, &list) == JVMTI_ERROR_NONE) {
      // A frame knows its method just as an identifier, so its place is found by searching the
      // class's own list. It stays -1 when the list cannot be read or does not hold the method.
      for (jint k = 0; k < count; ++k)
        if (list[k] == m) *methodIndex = k;
      g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(list));
    }
  }
  if (cls) *cls = owner;
  else j->DeleteLocalRef(owner);
  // JVMTI's location is 64 bits wide; it is -1 for a frame in a native method, and that survives
  // the narrowing.
  if (pc) *pc = static_cast<int32_t>(at);
  if (varCount) {
    *varCount = 0;
    jint entries = 0;
    jvmtiLocalVariableEntry* table = nullptr;
    // Fails when the class was compiled without variable information or when the machine did not
    // grant the capability; the count then stays 0 and no exception is raised. The names and
    // signatures inside the table are separate allocations and are released one by one before the
    // table itself.
    if (g_jvmti->GetLocalVariableTable(m, &entries, &table) == JVMTI_ERROR_NONE) {
      for (jint k = 0; k < entries; ++k) {
        g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(table[k].name));
        g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(table[k].signature));
        g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(table[k].generic_signature));
      }
      g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
      *varCount = entries;
    }
  }
  return 1;
}
// Local variables need the machine's variable tables, which it gives only
// to a debugging agent loaded at its start.
int64_t D_NoVariables(void* self) {
  Raise(DJ(self), "java/lang/IllegalAccessError", "native method tried to access a variable of a native method");
  return 0;
}

// The tables hold plain words, so each function's address is cast to a data pointer. The cast
// drops the signature: nothing at compile time checks that a function suits its slot, so the order
// in the tables is all that keeps them right.
#define FN(f) reinterpret_cast<const void*>(&f)
// The V, L and A forms of one type fill three neighbouring slots, and FAMILIES repeats that for
// types 0 to 8, which makes 27 slots. The numbers are template arguments and must be the JRI_T_
// values TypeOf knows.
#define FAMILY(F, T) FN(F##V<T>), FN(F##L<T>), FN(F##A<T>)
#define FAMILIES(F)                                                                                               \
  FAMILY(F, 0), FAMILY(F, 1), FAMILY(F, 2), FAMILY(F, 3), FAMILY(F, 4), FAMILY(F, 5), FAMILY(F, 6), FAMILY(F, 7), \
      FAMILY(F, 8)
#define TYPED(F) FN(F<0>), FN(F<1>), FN(F<2>), FN(F<3>), FN(F<4>), FN(F<5>), FN(F<6>), FN(F<7>), FN(F<8>)

// ---- Proxies: environments of threads that cannot run Java themselves ----------
JRIEnv* (*g_proxyAttach)(RtThread*) = nullptr;
// The runner of the first proxy made. It serves the calls that carry no environment and so cannot
// say which proxy they came through.
JRIRunner g_defaultRunner = nullptr;

// Gives a lambda the plain shape a runner can call, a function and a void pointer. The lambda's
// type is restored by the template argument.
template <class L>
void RunThunk(void* work) {
  (*static_cast<L*>(work))();
}
// work lies on the caller's stack and captures its variables by reference. The runner must
// therefore have finished the work when it returns; one that only queued it would leave the other
// thread reading a dead stack frame.
template <class L>
void OnTarget(JRIRunner run, L& work) {
  run(&RunThunk<L>, &work);
}

// Makes, for each native interface function F, a function of the same signature that runs F on the
// target's thread with the target's environment. The specialization takes the result and argument
// types from F itself, so the two cannot drift apart; an F of another shape does not compile.
template <auto F>
struct NativeProxy;
template <class R, class... A, R (*F)(JRIEnv*, int32_t, A...)>
struct NativeProxy<F> {
  static R Call(JRIEnv* proxy, int32_t op, A... a) {
    // F sees the target and not the proxy. A pending exception therefore belongs to the target's
    // JNI environment, and later calls through the proxy find it there.
    JRIEnv* target = proxy->kit->target;
    if constexpr (std::is_void_v<R>) {
      auto work = [&] { F(target, op, a...); };
      OnTarget(proxy->kit->run, work);
    } else {
      // Starts as zero or null, which is also what the caller gets if the runner returns without
      // having run the work.
      R r{};
      auto work = [&] { r = F(target, op, a...); };
      OnTarget(proxy->kit->run, work);
      // A result of the reference type is noted on the proxy. It is a local reference of the
      // target's thread and can be deleted just there, which DropLocals does at the end of the
      // outermost scope.
      if constexpr (std::is_same_v<R, JRIRef>)
        if (r) proxy->kit->locals.push_back(static_cast<jobject>(r));
      return r;
    }
  }
};

// The same for the functions of the other interfaces, whose first argument is the address of a
// word. Pos must be the place of the table the function stands in, as it is used to find the proxy
// and to choose the target's word.
template <auto F, int Pos>
struct SelfProxy;
template <class R, class... A, R (*F)(void*, A...), int Pos>
struct SelfProxy<F, Pos> {
  static R Call(void* self, A... a) {
    JRIEnv* proxy = EnvFromWord(self, Pos);
    // The function will step back from self by Pos words, so it must be given the target's word at
    // the same position; the proxy's own would lead it back to the proxy, which has no JNI
    // environment.
    void* targetSelf = &proxy->kit->target->interfaces[Pos];
    if constexpr (std::is_void_v<R>) {
      auto work = [&] { F(targetSelf, a...); };
      OnTarget(proxy->kit->run, work);
    } else {
      R r{};
      auto work = [&] { r = F(targetSelf, a...); };
      OnTarget(proxy->kit->run, work);
      if constexpr (std::is_same_v<R, JRIRef>)
        if (r) proxy->kit->locals.push_back(static_cast<jobject>(r));
      return r;
    }
  }
};

// For functions that take a runtime and no environment. They go to g_defaultRunner and, while no
// proxy has been made yet, do nothing.
template <auto F>
struct DefaultProxy;
template <class... A, void (*F)(A...)>
struct DefaultProxy<F> {
  static void Call(A... a) {
    if (!g_defaultRunner) return;
    auto work = [&] { F(a...); };
    OnTarget(g_defaultRunner, work);
  }
};

// A variadic call cannot be passed on as it stands, because the number and types of its arguments
// are not known here. It is turned into a va_list and goes through the proxy of the L form. The
// list points into this function's frame, which stays in place because the runner does not return
// before the call is done.
template <int T>
typename TypeOf<T>::type PCallV(JRIEnv* env, int32_t op, JRIRef obj, JRIMethodID id, ...) {
  va_list ap;
  va_start(ap, id);
  auto r = NativeProxy<&CallL<T>>::Call(env, op, obj, id, ap);
  va_end(ap);
  return r;
}
template <int T>
typename TypeOf<T>::type PStaticV(JRIEnv* env, int32_t op, JRIClass c, JRIMethodID id, ...) {
  va_list ap;
  va_start(ap, id);
  auto r = NativeProxy<&StaticL<T>>::Call(env, op, c, id, ap);
  va_end(ap);
  return r;
}
JRIRef PNewObjV(JRIEnv* env, int32_t op, JRIClass c, JRIMethodID id, ...) {
  va_list ap;
  va_start(ap, id);
  JRIRef r = NativeProxy<&NewObjL>::Call(env, op, c, id, ap);
  va_end(ap);
  return r;
}
// The ordinary function would make an environment for the calling thread by attaching it to Java.
// Here the request goes to the hook set by jri_SetProxyAttach instead, and null is the answer
// while none is set.
JRIEnv* P_NativeThreadEnv(JRIRuntime*, RtThread* thread) { return g_proxyAttach ? g_proxyAttach(thread) : nullptr; }

// Returns the target's loans and deletes the references noted on this proxy, both on the target's
// thread, since local references belong to the thread they were made on. The list is swapped out
// first, so the proxy starts its next scope with an empty one.
void DropLocals(JRIEnv* proxy) {
  JRIEnv* target = proxy->kit->target;
  std::vector<jobject> locals;
  locals.swap(proxy->kit->locals);
  auto work = [&] {
    FlushPinned(target);
    for (jobject l : locals) J(target)->DeleteLocalRef(l);
  };
  OnTarget(proxy->kit->run, work);
}

#define PN(f) FN(NativeProxy<&f>::Call)
// The V form needs its own function, named by P, while the L and A forms can be wrapped as they
// are.
#define PFAMILY(F, P, T) FN(P##V<T>), PN(F##L<T>), PN(F##A<T>)
#define PFAMILIES(F, P)                                                                                       \
  PFAMILY(F, P, 0), PFAMILY(F, P, 1), PFAMILY(F, P, 2), PFAMILY(F, P, 3), PFAMILY(F, P, 4), PFAMILY(F, P, 5), \
      PFAMILY(F, P, 6), PFAMILY(F, P, 7), PFAMILY(F, P, 8)
#define PTYPED(F) PN(F<0>), PN(F<1>), PN(F<2>), PN(F<3>), PN(F<4>), PN(F<5>), PN(F<6>), PN(F<7>), PN(F<8>)
// The inner parentheses keep the comma between the template arguments from being read as a
// separator of macro arguments.
#define PS(f, pos) FN((SelfProxy<&f, pos>::Call))

// Must match jri_NativeTable slot by slot, as callers index both in the same way. N_Query is not
// forwarded: it has to answer with a word of the proxy itself, or the caller would go on using the
// target's interfaces from the wrong thread.
const void* const kProxyNative[JRI_NATIVE_SLOTS] = {nullptr,
                                                    FN(N_Query),
                                                    nullptr,
                                                    nullptr,
                                                    PN(N_FindClass),
                                                    PN(N_Throw),
                                                    PN(N_ThrowNew),
                                                    PN(N_ExceptionOccurred),
                                                    PN(N_ExceptionDescribe),
                                                    PN(N_ExceptionClear),
                                                    PN(N_NewGlobalRef),
                                                    PN(N_DisposeGlobalRef),
                                                    PN(N_GetGlobalRef),
                                                    PN(N_SetGlobalRef),
                                                    PN(N_IsSameObject),
                                                    FN(PNewObjV),
                                                    PN(NewObjL),
                                                    PN(NewObjA),
                                                    PN(N_GetObjectClass),
                                                    PN(N_IsInstanceOf),
                                                    PN(N_GetMethodID),
                                                    PFAMILIES(Call, PCall),
                                                    PN(N_GetFieldID),
                                                    PTYPED(GetF),
                                                    PTYPED(SetF),
                                                    PN(N_IsSubclassOf),
                                                    PN(N_GetMethodID),
                                                    PFAMILIES(Static, PStatic),
                                                    PN(N_GetStaticFieldID),
                                                    PTYPED(GetSF),
                                                    PTYPED(SetSF),
                                                    PN(N_NewString),
                                                    PN(N_GetStringLength),
                                                    PN(N_GetStringChars),
                                                    PN(N_NewStringUTF),
                                                    PN(N_GetStringUTFLength),
                                                    PN(N_GetStringUTFChars),
                                                    PN(N_NewScalarArray),
                                                    PN(N_GetScalarArrayLength),
                                                    PN(N_GetScalarArrayElements),
                                                    PN(N_NewObjectArray),
                                                    PN(N_GetObjectArrayLength),
                                                    PN(N_GetObjectArrayElement),
                                                    PN(N_SetObjectArrayElement),
                                                    PN(N_RegisterNatives),
                                                    PN(N_UnregisterNatives),
                                                    PN(N_DefineClass),
                                                    PN(N_NewStringPlatform),
                                                    PN(N_GetStringPlatformChars),
                                                    nullptr,
                                                    nullptr,
                                                    nullptr};

// The functions taking a runtime go through the default runner, and the request for a thread's
// environment goes to the hook. The others run on the calling thread because they do not call into
// Java: R_DisposeEnv finds that a proxy is not the thread's own environment and returns, and the
// two look-ups read plain fields.
const void* const kProxyRuntime[JRI_RUNTIME_SLOTS] = {FN(Q1),
                                                      FN(NoCount),
                                                      FN(NoCount),
                                                      nullptr,
                                                      FN(DefaultProxy<&R_Dispose>::Call),
                                                      FN(DefaultProxy<&R_SetIOMode>::Call),
                                                      FN(DefaultProxy<&R_SetFSMode>::Call),
                                                      FN(DefaultProxy<&R_SetRTMode>::Call),
                                                      FN(P_NativeThreadEnv),
                                                      FN(R_DisposeEnv),
                                                      FN(R_RuntimeOf),
                                                      FN(R_NativeThreadOf),
                                                      FN(R_Nothing),
                                                      nullptr,
                                                      nullptr,
                                                      nullptr};

// The 2 in each entry is this table's place in JRIEnv::interfaces and has to stay equal to the
// position RJ steps back by.
const void* const kProxyReflection[JRI_REFLECTION_SLOTS] = {FN(Q2),
                                                            FN(NoCount),
                                                            FN(NoCount),
                                                            nullptr,
                                                            PS(F_ClassCount, 2),
                                                            PS(F_ClassAt, 2),
                                                            PS(F_ClassName, 2),
                                                            PS(F_VerifyClass, 2),
                                                            PS(F_Superclass, 2),
                                                            PS(F_InterfaceCount, 2),
                                                            PS(F_InterfaceAt, 2),
                                                            PS(F_FieldCount, 2),
                                                            PS(F_FieldAt, 2),
                                                            PS(F_MethodCount, 2),
                                                            PS(F_MethodAt, 2),
                                                            PS(F_ClassFlags, 2)};

// Forwarded too, although it does no more than raise an error: the error has to be raised on the
// target's JNI environment, as the proxy has none.
#define PD3 PS(NotImplemented<3>, 3)
const void* const kProxyDebugger[JRI_DEBUGGER_SLOTS] = {FN(Q3),
                                                        FN(NoCount),
                                                        FN(NoCount),
                                                        nullptr,
                                                        PS(D_FrameCount, 3),
                                                        PS(D_FrameAt, 3),
                                                        PS(D_NoVariables, 3),
                                                        PD3,
                                                        PS(D_NoVariables, 3),
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3,
                                                        PD3};
const void* const kProxyFifth[JRI_FIFTH_SLOTS] = {FN(Q4), FN(NoCount), FN(NoCount), nullptr, PS(NotImplemented<4>, 4)};
const void* const kProxySixth[JRI_SIXTH_SLOTS] = {
    FN(Q5), FN(NoCount), FN(NoCount), nullptr, PS(NotImplemented<5>, 5), PS(NotImplemented<5>, 5)};

}  // namespace

extern "C" {

// The order is the interface: compiled callers fetch a function by its slot number, so entries may
// not be moved, and an unused slot has to stay as null. Slots 20 and 68 hold the same function,
// because a method identifier does not distinguish static from instance methods. A change here
// needs the same change in kProxyNative.
const void* const jri_NativeTable[JRI_NATIVE_SLOTS] = {nullptr,
                                                       FN(N_Query),
                                                       nullptr,
                                                       nullptr,  // 0-3
                                                       FN(N_FindClass),
                                                       FN(N_Throw),
                                                       FN(N_ThrowNew),
                                                       FN(N_ExceptionOccurred),  // 4-7
                                                       FN(N_ExceptionDescribe),
                                                       FN(N_ExceptionClear),
                                                       FN(N_NewGlobalRef),  // 8-10
                                                       FN(N_DisposeGlobalRef),
                                                       FN(N_GetGlobalRef),
                                                       FN(N_SetGlobalRef),
                                                       FN(N_IsSameObject),  // 11-14
                                                       FN(NewObjV),
                                                       FN(NewObjL),
                                                       FN(NewObjA),
                                                       FN(N_GetObjectClass),
                                                       FN(N_IsInstanceOf),  // 15-19
                                                       FN(N_GetMethodID),   // 20
                                                       FAMILIES(Call),      // 21-47
                                                       FN(N_GetFieldID),    // 48
                                                       TYPED(GetF),         // 49-57
                                                       TYPED(SetF),         // 58-66
                                                       FN(N_IsSubclassOf),
                                                       FN(N_GetMethodID),       // 67-68
                                                       FAMILIES(Static),        // 69-95
                                                       FN(N_GetStaticFieldID),  // 96
                                                       TYPED(GetSF),            // 97-105
                                                       TYPED(SetSF),            // 106-114
                                                       FN(N_NewString),
                                                       FN(N_GetStringLength),
                                                       FN(N_GetStringChars),
                                                       FN(N_NewStringUTF),  // 115-118
                                                       FN(N_GetStringUTFLength),
                                                       FN(N_GetStringUTFChars),  // 119-120
                                                       FN(N_NewScalarArray),
                                                       FN(N_GetScalarArrayLength),
                                                       FN(N_GetScalarArrayElements),  // 121-123
                                                       FN(N_NewObjectArray),
                                                       FN(N_GetObjectArrayLength),
                                                       FN(N_GetObjectArrayElement),  // 124-126
                                                       FN(N_SetObjectArrayElement),
                                                       FN(N_RegisterNatives),
                                                       FN(N_UnregisterNatives),  // 127-129
                                                       FN(N_DefineClass),
                                                       FN(N_NewStringPlatform),
                                                       FN(N_GetStringPlatformChars),  // 130-132
                                                       nullptr,
                                                       nullptr,
                                                       nullptr};  // 133-135

// The functions from slot 4 to slot 8 take the runtime, whose first word points at this table. The
// query in slot 0 takes the environment's second word, so it works when the table is reached
// through an environment.
const void* const jri_RuntimeTable[JRI_RUNTIME_SLOTS] = {FN(Q1),           FN(NoCount),     FN(NoCount),
                                                         nullptr,          FN(R_Dispose),   FN(R_SetIOMode),
                                                         FN(R_SetFSMode),  FN(R_SetRTMode), FN(R_NativeThreadEnv),
                                                         FN(R_DisposeEnv), FN(R_RuntimeOf), FN(R_NativeThreadOf),
                                                         FN(R_Nothing),    nullptr,         nullptr,
                                                         nullptr};

const void* const jri_ReflectionTable[JRI_REFLECTION_SLOTS] = {
    FN(Q2),           FN(NoCount),          FN(NoCount),       nullptr,
    FN(F_ClassCount), FN(F_ClassAt),        FN(F_ClassName),   FN(F_VerifyClass),
    FN(F_Superclass), FN(F_InterfaceCount), FN(F_InterfaceAt), FN(F_FieldCount),
    FN(F_FieldAt),    FN(F_MethodCount),    FN(F_MethodAt),    FN(F_ClassFlags)};

// Every function here steps back by position 3, the place of this table in the environment. The
// slots without an implementation raise InternalError, so that a caller meets an exception and not
// a null function pointer.
const void* const jri_DebuggerTable[JRI_DEBUGGER_SLOTS] = {FN(Q3),
                                                           FN(NoCount),
                                                           FN(NoCount),
                                                           nullptr,
                                                           FN(D_FrameCount),
                                                           FN(D_FrameAt),
                                                           FN(D_NoVariables),
                                                           FN(NotImplemented<3>),
                                                           FN(D_NoVariables),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>),
                                                           FN(NotImplemented<3>)};

const void* const jri_FifthTable[JRI_FIFTH_SLOTS] = {FN(Q4), FN(NoCount), FN(NoCount), nullptr, FN(NotImplemented<4>)};
const void* const jri_SixthTable[JRI_SIXTH_SLOTS] = {FN(Q5),  FN(NoCount),           FN(NoCount),
                                                     nullptr, FN(NotImplemented<5>), FN(NotImplemented<5>)};

// Makes an environment for a thread that does not run Java itself. target must be an ordinary
// environment and has to outlive the proxy, which keeps a plain pointer to it. The caller owns the
// result and ends it with jri_FreeProxyEnv, as it is not recorded in t_env.
JRIEnv* jri_NewProxyEnv(JRIEnv* target, JRIRunner run, RtThread* thread) {
  if (!target || !run) return nullptr;
  if (!g_defaultRunner) g_defaultRunner = run;
  auto* env = new JRIEnv{};
  env->kit = new JRIKitState;
  env->kit->target = target;
  env->kit->run = run;
  env->kit->nativeThread = thread;
  env->interfaces[0] = kProxyNative;
  env->interfaces[1] = kProxyRuntime;
  env->interfaces[2] = kProxyReflection;
  env->interfaces[3] = kProxyDebugger;
  env->interfaces[4] = kProxyFifth;
  env->interfaces[5] = kProxySixth;
  return env;
}

void jri_FreeProxyEnv(JRIEnv* proxy) {
  if (!proxy || !proxy->kit->target) return;
  // Comes before the deletion because it needs the kit's target and runner, and because the
  // references noted there would otherwise stay on the target's thread. The target's thread must
  // therefore still be able to take work.
  DropLocals(proxy);
  delete proxy->kit;
  delete proxy;
}

int jri_IsProxyEnv(JRIEnv* env) { return env && env->kit->target ? 1 : 0; }

void jri_SetProxyAttach(JRIEnv* (*attach)(RtThread* thread)) { g_proxyAttach = attach; }

const char* jri_LastError(void) { return g_lastError.c_str(); }

// Null after R_Dispose, even though the thread's environment still exists, and null on a thread
// for which none was made. A proxy is not answered here.
JRIEnv* jri_CurrentThreadEnv(void) { return g_runtime.started ? t_env.env : nullptr; }

// Finds or makes the environment for a thread on which Java has called native code. It asks for
// created and not for started, so it still answers after R_Dispose, when Java's threads go on
// running. The new environment is not marked as attached, because Java owns the thread.
JRIEnv* jri_EnvForJNI(void* jniEnv) {
  if (!g_runtime.created || !jniEnv) return nullptr;
  if (t_env.env && t_env.env->kit->jni == jniEnv) return t_env.env;
  if (!t_env.env) t_env.env = MakeEnv(static_cast<JNIEnv*>(jniEnv), nullptr, false);
  return t_env.env;
}

// Null for a proxy too, since its thread has no JNI environment that could be used.
void* jri_JNIEnv(JRIEnv* env) { return env ? env->kit->jni : nullptr; }

JRIMemberList* jri_ListMembers(JRIEnv* env, JRIClass clazz) {
  if (!env) return nullptr;
  // A proxy's request is run again on the target's thread, where this same function takes the
  // ordinary path. The result is plain malloc'd memory without Java references, so it can be
  // handed across threads.
  if (env->kit->target) {
    JRIMemberList* out = nullptr;
    JRIEnv* target = env->kit->target;
    auto work = [&] { out = jri_ListMembers(target, clazz); };
    OnTarget(env->kit->run, work);
    return out;
  }
  JNIEnv* j = J(env);
  auto c = static_cast<jclass>(clazz);
  if (!CheckClass(j, c) || !Jvmti(j)) return nullptr;
  auto* list = static_cast<JRIMemberList*>(std::calloc(1, sizeof(JRIMemberList)));
  jint nf = 0, nm = 0;
  jfieldID* fields = nullptr;
  jmethodID* methods = nullptr;
  if (g_jvmti->GetClassFields(c, &nf, &fields) != JVMTI_ERROR_NONE) nf = 0;
  if (g_jvmti->GetClassMethods(c, &nm, &methods) != JVMTI_ERROR_NONE) nm = 0;
  // One entry more than needed keeps the size above zero for a class without members. With 2
  // fields and 3 methods there is room for 6, of which count will say 5 at most.
  list->members = static_cast<JRIMember*>(std::calloc(size_t(nf + nm) + 1, sizeof(JRIMember)));
  for (jint k = 0; k < nf; ++k) {
    char *n = nullptr, *sig = nullptr;
    jint mods = 0;
    if (g_jvmti->GetFieldName(c, fields[k], &n, &sig, nullptr) != JVMTI_ERROR_NONE) continue;
    g_jvmti->GetFieldModifiers(c, fields[k], &mods);
    // count goes up only when an entry is stored, so a member whose name cannot be read is skipped
    // without leaving a gap. Fields come before methods; the last value is 1 for a field and 0 for
    // a method.
    list->members[list->count++] = {CopyOut(n), CopyOut(sig), mods, 1};
  }
  for (jint k = 0; k < nm; ++k) {
    char *n = nullptr, *sig = nullptr;
    jint mods = 0;
    if (g_jvmti->GetMethodName(methods[k], &n, &sig, nullptr) != JVMTI_ERROR_NONE) continue;
    g_jvmti->GetMethodModifiers(methods[k], &mods);
    list->members[list->count++] = {CopyOut(n), CopyOut(sig), mods, 0};
  }
  if (fields) g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(fields));
  if (methods) g_jvmti->Deallocate(reinterpret_cast<unsigned char*>(methods));
  return list;
}

// Releases the list in the order it was built up from: the two texts of each member, then the
// array, then the list itself. It needs no environment and can run on any thread.
void jri_FreeMembers(JRIMemberList* list) {
  if (!list) return;
  for (int32_t k = 0; k < list->count; ++k) {
    std::free(list->members[k].name);
    std::free(list->members[k].signature);
  }
  std::free(list->members);
  std::free(list);
}

void jri_BeginNativeScope(JRIEnv* env) {
  if (!env) return;
  // Only the outermost scope opens a JNI frame, with room for at least 64 local references. A
  // proxy opens none; the references it answers are noted in its own list instead. Each Begin
  // needs its End on the same environment.
  if (env->kit->scopeDepth++ == 0 && !env->kit->target) J(env)->PushLocalFrame(64);
}

void jri_EndNativeScope(JRIEnv* env) {
  // An End without a matching Begin is ignored, so the depth cannot go below zero and no frame is
  // popped that was not pushed.
  if (!env || env->kit->scopeDepth == 0) return;
  if (--env->kit->scopeDepth == 0 && env->kit->target) {
    DropLocals(env);
  } else if (env->kit->scopeDepth == 0) {
    // The loans go back first, so Java sees the written arrays when control returns to it. Popping
    // the frame then ends every local reference made within the scope; passing null means that
    // none is carried out of it.
    FlushPinned(env);
    J(env)->PopLocalFrame(nullptr);
  }
}

// Here native code really is bound to methods. The list is needed just during the call, and
// RegisterNatives does not write to the texts, so the casts that remove const change nothing. On 0
// JNI has left its exception pending, NoSuchMethodError for a method that is not there or is not
// native.
int jri_BindNatives(JRIEnv* env, JRIClass clazz, const JRINativeMethod* methods, int count) {
  JNIEnv* j = J(env);
  if (!CheckClass(j, static_cast<jobject>(clazz))) return 0;
  std::vector<JNINativeMethod> list;
  for (int k = 0; k < count; ++k)
    list.push_back({const_cast<char*>(methods[k].name), const_cast<char*>(methods[k].signature), methods[k].function});
  return j->RegisterNatives(static_cast<jclass>(clazz), list.data(), count) == JNI_OK ? 1 : 0;
}

JRIRuntime* jri_CreateRuntime(const JRIRuntimeInitargs* initargs) {
  return jri_CreateRuntimeWithOptions(initargs, nullptr);
}

JRIRuntime* jri_CreateRuntimeWithOptions(const JRIRuntimeInitargs* initargs, const char* const* options) {
  // A second start while the runtime is open is refused with null, not answered with the existing
  // record; R_Dispose has to come in between.
  if (g_runtime.started || !initargs || initargs->version != 1) return nullptr;
  // The machine from an earlier start is reused, because JNI allows one per process. The new heap
  // sizes and options then have no effect.
  if (g_runtime.created) {
    g_runtime.started = true;
    return &g_runtime;
  }
  std::string home;
  if (const char* h = std::getenv("JAVA_HOME"); h && *h) home = h;
  std::vector<std::string> candidates;
  if (!home.empty()) candidates.push_back(home + "/lib/server/libjvm.so");
  candidates.push_back("/usr/lib/jvm/default-java/lib/server/libjvm.so");
  void* lib = nullptr;
  for (const std::string& path : candidates)
    if ((lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL))) break;
  if (!lib) {
    g_lastError = "no Java virtual machine (install the Debian package default-jdk)";
    return nullptr;
  }
  using Create = jint (*)(JavaVM**, void**, void*);
  auto create = reinterpret_cast<Create>(dlsym(lib, "JNI_CreateJavaVM"));
  if (!create) {
    g_lastError = "libjvm has no JNI_CreateJavaVM";
    return nullptr;
  }
  std::vector<std::string> texts;
  // The sizes are in kilobytes: 4096 becomes -Xms4096k. A value of 0 or less leaves the machine's
  // default.
  if (initargs->initialHeapSize > 0) texts.push_back("-Xms" + std::to_string(initargs->initialHeapSize) + "k");
  if (initargs->maxHeapSize > 0) texts.push_back("-Xmx" + std::to_string(initargs->maxHeapSize) + "k");
  if (initargs->verifyMode == 2) texts.push_back("-Xverify:all");
  // The machine's own signal handlers would fight the runtime's clock.
  texts.push_back("-Xrs");
  // Made on the process's first thread, the machine takes that thread's
  // stack to be its thread size (1 MB by default) and guards the pages
  // below, where native code such as the script engine still has room:
  // its deep recursion then met the guard and the process died. The
  // whole stack the system allows is given instead; an explicit option
  // below still wins.
  if (getpid() == gettid()) {
    rlimit limit{};
    // An 8 MB limit is 8388608 bytes and becomes -Xss8192k. With no limit, or with one of 1 MB or
    // less, nothing is passed and the machine's own default stands.
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > (1u << 20))
      texts.push_back("-Xss" + std::to_string(limit.rlim_cur / 1024) + "k");
  }
  for (const char* const* o = options; o && *o; ++o) texts.push_back(*o);
  std::vector<JavaVMOption> vmOptions;
  // Points into the strings of texts, so it must run after the last one is added: another
  // push_back could move them and leave the options pointing at freed memory.
  for (std::string& t : texts) vmOptions.push_back({t.data(), nullptr});
  // The last value tells the machine to ignore -X options it does not know and start all the same.
  JavaVMInitArgs args{JNI_VERSION_10, static_cast<jint>(vmOptions.size()), vmOptions.data(), JNI_TRUE};
  JavaVM* vm = nullptr;
  JNIEnv* jni = nullptr;
  if (create(&vm, reinterpret_cast<void**>(&jni), &args) != JNI_OK) {
    g_lastError = "the Java virtual machine did not start";
    return nullptr;
  }
  g_runtime.vm = vm;
  // Global references are needed because these classes are used by every thread and for as long as
  // the process runs, while a local one is tied to this thread and call. The result is null if the
  // class is not found.
  auto global = [jni](const char* name) {
    jclass c = jni->FindClass(name);
    jclass g = c ? static_cast<jclass>(jni->NewGlobalRef(c)) : nullptr;
    jni->DeleteLocalRef(c);
    return g;
  };
  g_known.classClass = global("java/lang/Class");
  g_known.string = global("java/lang/String");
  g_known.throwable = global("java/lang/Throwable");
  g_known.object = global("java/lang/Object");
  g_known.objectArray = global("[Ljava/lang/Object;");
  // Same order as kScalarLetters; the array class names are the letters with a bracket in front.
  const char* scalarNames[7] = {"[B", "[C", "[S", "[I", "[J", "[F", "[D"};
  for (int k = 0; k < 7; ++k) g_known.scalar[k] = global(scalarNames[k]);
  g_known.getName = jni->GetMethodID(g_known.classClass, "getName", "()Ljava/lang/String;");
  g_known.getModifiers = jni->GetMethodID(g_known.classClass, "getModifiers", "()I");
  g_known.toString = jni->GetMethodID(g_known.object, "toString", "()Ljava/lang/String;");
  jclass npe = global("java/lang/NullPointerException");
  if (!npe || !g_known.throwable) {
    g_lastError = "the Java class library is incomplete";
    return nullptr;
  }
  // JVMTI is optional: without it the runtime still starts, and the reflection and debugger
  // functions that need it report an error when called.
  if (vm->GetEnv(reinterpret_cast<void**>(&g_jvmti), JVMTI_VERSION_1_2) != JNI_OK) g_jvmti = nullptr;
  if (g_jvmti) {
    jvmtiCapabilities caps{};
    caps.can_access_local_variables = 1;
    g_jvmti->AddCapabilities(&caps);  // refused after start on most machines
  }
  g_runtime.created = true;
  g_runtime.started = true;
  // The thread that made the machine gets its environment at once. It is not marked as attached,
  // so R_DisposeEnv leaves it alone, and as the first one made it becomes the default environment.
  t_env.env = MakeEnv(jni, nullptr, false);
  return &g_runtime;
}

}  // extern "C"
