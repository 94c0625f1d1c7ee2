// The natives of corvanis/lang/SecurityManager: questions about the calling
// thread's Java stack. A class from a class loader is trusted when it has
// signers and the installed security manager is the applet security
// manager and accepts them; only untrusted ones count for the class-loader
// questions; the platform's and the program's own classes count as loaded
// by none. Frames' scope permissions live in a side table keyed by
// thread, height and method.
#include <jni.h>
#include <pthread.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "java/bjint.h"

namespace {

// A null message is allowed. When the exception class itself is not found, the lookup's own
// exception is what stays pending.
void Throw(JNIEnv* j, const char* cls, const char* message) {
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, message);
}

// The class's loader; none for the platform's and the program's classes.
jobject LoaderOf(JNIEnv* j, jclass c) {
  jclass classClass = j->FindClass("java/lang/Class");
  jobject l = j->CallObjectMethod(c, j->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;"));
  if (j->ExceptionCheck()) {
    j->ExceptionClear();
    return nullptr;
  }
  // The program's own loader is turned into null here, so callers can read any non-null answer as
  // "came from some other loader".
  return bj_IsProgramLoader(j, l) ? nullptr : l;
}

// Three things must hold: the class has signers, the installed manager is an AppletSecurity, and
// its assessTrust says yes. A step that fails or throws answers false and leaves no exception
// pending.
bool Trusted(JNIEnv* j, jclass c) {
  jclass classClass = j->FindClass("java/lang/Class");
  auto signers = static_cast<jobjectArray>(
      j->CallObjectMethod(c, j->GetMethodID(classClass, "getSigners", "()[Ljava/lang/Object;")));
  if (j->ExceptionCheck()) j->ExceptionClear();
  if (!signers) return false;
  jclass system = j->FindClass("java/lang/System");
  jobject manager = j->CallStaticObjectMethod(
      system, j->GetStaticMethodID(system, "getSecurityManager", "()Ljava/lang/SecurityManager;"));
  jclass applet = j->FindClass("corvanis/applet/AppletSecurity");
  if (!manager || !applet || !j->IsInstanceOf(manager, applet)) {
    j->ExceptionClear();
    return false;
  }
  bool trusted =
      j->CallBooleanMethod(manager, j->GetMethodID(applet, "assessTrust", "([Ljava/lang/Object;)Z"), signers);
  if (j->ExceptionCheck()) {
    j->ExceptionClear();
    return false;
  }
  return trusted;
}

// The depth of the innermost untrusted class from a class loader, or -1.
int UntrustedDepth(JNIEnv* j, const std::vector<BJ_Frame>& frames, bool trustMatters) {
  // Frame 0 is the innermost. The loader is tested first, so signers are examined just for classes
  // that have one. With frames platform class, accepted signed class, unsigned applet class, the
  // answer is 2 when trust matters and 1 when it does not.
  for (size_t k = 0; k < frames.size(); ++k)
    if (LoaderOf(j, frames[k].cls) && (!trustMatters || !Trusted(j, frames[k].cls))) return int(k);
  return -1;
}

jobjectArray JNICALL ClassContext(JNIEnv* j, jobject self) {
  if (!self) {
    Throw(j, "java/lang/NullPointerException", nullptr);
    return nullptr;
  }
  jfieldID initialized = j->GetFieldID(j->FindClass("corvanis/lang/SecurityManager"), "initialized", "Z");
  if (!initialized || !j->GetBooleanField(self, initialized)) {
    // A failed field lookup leaves its own exception, which must go before Throw can look up a
    // class and raise another.
    j->ExceptionClear();
    Throw(j, "java/lang/SecurityException", "Attempted use of uninitialized Security Manager");
    return nullptr;
  }
  // The index in the resulting array is the depth the other natives count by, since they number
  // the same kind of frame list from 0.
  std::vector<BJ_Frame> frames = bj_CallerFrames(j);
  jobjectArray out = j->NewObjectArray(jsize(frames.size()), j->FindClass("java/lang/Class"), nullptr);
  if (!out) return nullptr;  // OutOfMemoryError pending
  for (size_t k = 0; k < frames.size(); ++k) j->SetObjectArrayElement(out, jsize(k), frames[k].cls);
  return out;
}

// Null when no untrusted class is on the stack, even if accepted signed classes with a loader are.
jobject JNICALL CurrentClassLoader(JNIEnv* j, jobject) {
  std::vector<BJ_Frame> frames = bj_CallerFrames(j);
  int depth = UntrustedDepth(j, frames, true);
  return depth < 0 ? nullptr : LoaderOf(j, frames[size_t(depth)].cls);
}

jint JNICALL ClassLoaderDepth(JNIEnv* j, jobject) { return UntrustedDepth(j, bj_CallerFrames(j), true); }

// Unlike CurrentClassLoader this passes false for trust, so a signed and accepted class counts
// too.
jobject JNICALL CurrentLoadedClass(JNIEnv* j, jobject) {
  std::vector<BJ_Frame> frames = bj_CallerFrames(j);
  int depth = UntrustedDepth(j, frames, false);
  return depth < 0 ? nullptr : frames[size_t(depth)].cls;
}

// Answers the depth of the innermost frame whose class has this name, or -1 when none has or the
// name is null.
jint JNICALL ClassDepth(JNIEnv* j, jobject, jstring name) {
  if (!name) return -1;
  const char* bytes = j->GetStringUTFChars(name, nullptr);
  if (!bytes) return -1;
  std::string wanted(bytes, strnlen(bytes, 128));
  j->ReleaseStringUTFChars(name, bytes);
  // Both names are brought to the slash form before they are compared, so "java.lang.String" and
  // "java/lang/String" find the same class.
  for (char& c : wanted)
    if (c == '.') c = '/';
  jclass classClass = j->FindClass("java/lang/Class");
  jmethodID getName = j->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
  std::vector<BJ_Frame> frames = bj_CallerFrames(j);
  for (size_t k = 0; k < frames.size(); ++k) {
    auto n = static_cast<jstring>(j->CallObjectMethod(frames[k].cls, getName));
    const char* text = n ? j->GetStringUTFChars(n, nullptr) : nullptr;
    std::string slashed = text ? text : "";
    if (text) j->ReleaseStringUTFChars(n, text);
    for (char& c : slashed)
      if (c == '.') c = '/';
    if (slashed == wanted) return jint(k);
  }
  return -1;
}

jboolean JNICALL CheckClassLoader(JNIEnv* j, jobject, jint depth) {
  std::vector<BJ_Frame> frames = bj_CallerFrames(j);
  // The range tests stand first because the index is used right after them. Signers are not asked
  // about here; having a loader is enough.
  return depth >= 0 && size_t(depth) < frames.size() && LoaderOf(j, frames[size_t(depth)].cls) != nullptr;
}

// One permission set on one stack frame. The height identifies the frame, not the depth, because a
// frame's depth changes with each call made above it while its height stays the same.
struct ScopeEntry {
  pthread_t thread;
  int32_t height;
  jmethodID method;
  jint value;
};
std::mutex g_scopesLock;
// Allocated once and never freed, so threads still running at exit do not meet a destroyed vector.
std::vector<ScopeEntry>& g_scopes = *new std::vector<ScopeEntry>;

void JNICALL SetScopePermission(JNIEnv* j, jobject, jint value, jint depth) {
  std::vector<BJ_Frame> frames = bj_CallerFrames(j);
  // This also refuses an empty stack, which is what makes frames.front() valid further down.
  if (depth < 0 || size_t(depth) >= frames.size()) {
    Throw(j, "java/lang/SecurityException", "setScopePermission is restricted");
    return;
  }
  const BJ_Frame& f = frames[size_t(depth)];
  std::lock_guard<std::mutex> hold(g_scopesLock);
  // Heights compare only within one stack, so other threads' entries are left alone. With the
  // innermost frame at height 7, this thread's entry at 9 is dropped and one at 7 stays. The walk
  // runs backwards so that erasing does not shift entries still to be looked at.
  pthread_t me = pthread_self();
  // Entries above the stack belong to frames that returned.
  for (size_t k = g_scopes.size(); k-- > 0;)
    if (pthread_equal(g_scopes[k].thread, me) && g_scopes[k].height > frames.front().height)
      g_scopes.erase(g_scopes.begin() + ptrdiff_t(k));
  // Setting a frame's permission again replaces the value, so there is one entry per thread,
  // height and method.
  for (ScopeEntry& e : g_scopes)
    if (pthread_equal(e.thread, me) && e.height == f.height && e.method == f.method) {
      e.value = value;
      return;
    }
  g_scopes.push_back({me, f.height, f.method, value});
}

// This cast drops the function's type, so nothing checks a native against the signature string
// beside it; the two have to be kept in step by hand.
void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

bool bj_BindSecurityManagerNatives(JRIEnv* env) {
  const JRINativeMethod natives[] = {
      {"classContext", "()[Ljava/lang/Class;", Fn(ClassContext)},
      {"currentClassLoader0", "()Ljava/lang/ClassLoader;", Fn(CurrentClassLoader)},
      {"classDepth0", "(Ljava/lang/String;)I", Fn(ClassDepth)},
      {"classLoaderDepth0", "()I", Fn(ClassLoaderDepth)},
      {"currentLoadedClass0", "()Ljava/lang/Class;", Fn(CurrentLoadedClass)},
      {"checkClassLoader0", "(I)Z", Fn(CheckClassLoader)},
      {"setScopePermissionInternal", "(II)V", Fn(SetScopePermission)},
  };
  JRIClass c = JRI_FindClassOf(env, "corvanis/lang/SecurityManager");
  // False when the class is missing or the binding fails. The count follows the table by itself
  // when entries are added.
  return c && jri_BindNatives(env, c, natives, int(sizeof natives / sizeof natives[0]));
}
