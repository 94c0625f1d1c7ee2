// The calling Java thread's frames, read in one step through the virtual
// machine's tool interface (an environment of the integration's own, made
// on first need; reading frames needs no capability), and the loaders
// whose classes count as the system's.
#include <jni.h>
#include <jvmti.h>

#include <mutex>

#include "java/bjint.h"

namespace {

std::mutex g_lock;
jvmtiEnv* g_tools = nullptr;

jvmtiEnv* Tools(JNIEnv* j) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_tools) return g_tools;
  JavaVM* vm = nullptr;
  void* tools = nullptr;
  if (j->GetJavaVM(&vm) == JNI_OK && vm->GetEnv(&tools, JVMTI_VERSION_1_2) == JNI_OK)
    g_tools = static_cast<jvmtiEnv*>(tools);
  return g_tools;
}

}  // namespace

std::vector<BJ_Frame> bj_CallerFrames(JNIEnv* j) {
  std::vector<BJ_Frame> frames;
  jvmtiEnv* tools = Tools(j);
  jint count = 0;
  if (!tools || tools->GetFrameCount(nullptr, &count) != JVMTI_ERROR_NONE || count <= 0) return frames;
  std::vector<jvmtiFrameInfo> info(size_t(count) + 8);
  jint got = 0;
  if (tools->GetStackTrace(nullptr, 0, jint(info.size()), info.data(), &got) != JVMTI_ERROR_NONE) return frames;
  // [0] is the native that asks.
  for (jint k = 1; k < got; ++k) {
    jclass owner = nullptr;
    if (!info[size_t(k)].method || tools->GetMethodDeclaringClass(info[size_t(k)].method, &owner) != JVMTI_ERROR_NONE ||
        !owner)
      continue;
    frames.push_back({owner, info[size_t(k)].method, got - k});
  }
  return frames;
}

bool bj_IsProgramLoader(JNIEnv* j, jobject loader) {
  if (!loader) return true;
  jclass cl = j->FindClass("java/lang/ClassLoader");
  jobject app =
      j->CallStaticObjectMethod(cl, j->GetStaticMethodID(cl, "getSystemClassLoader", "()Ljava/lang/ClassLoader;"));
  jobject platform =
      j->CallStaticObjectMethod(cl, j->GetStaticMethodID(cl, "getPlatformClassLoader", "()Ljava/lang/ClassLoader;"));
  return j->IsSameObject(loader, app) || j->IsSameObject(loader, platform);
}
