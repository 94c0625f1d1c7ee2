// The natives of the editor plug-in classes (corvanis/plugin/pagesmith):
// callbacks posted from plug-in threads to the browser thread, and a
// plug-in's results handed to the editor. Java holds the editor's callback
// as a number of this file's table: only functions the editor registered
// are ever called.
#include <jni.h>

#include <mutex>
#include <string>
#include <vector>

#include "java/bjint.h"

namespace {

std::mutex g_lock;
std::vector<BJ_PluginCallback>& g_callbacks = *new std::vector<BJ_PluginCallback>;
BJ_EditDocumentHook g_editDocument = nullptr;

BJ_PluginCallback CallbackFor(jint id) {
  std::lock_guard<std::mutex> hold(g_lock);
  return id > 0 && size_t(id) <= g_callbacks.size() ? g_callbacks[size_t(id) - 1] : nullptr;
}

struct Posted {
  jobject callback;  // a global reference
};

void PerformOnJava(JRIEnv* env, void* arg) {
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jobject callback = static_cast<Posted*>(arg)->callback;
  jclass c = j->FindClass("corvanis/plugin/pagesmith/VellumoCallback");
  jmethodID perform = c ? j->GetMethodID(c, "perform", "()V") : nullptr;
  if (perform) j->CallVoidMethod(callback, perform);
  if (j->ExceptionCheck()) {
    j->ExceptionDescribe();
    j->ExceptionClear();
  }
}

void DropOnJava(JRIEnv* env, void* arg) {
  static_cast<JNIEnv*>(jri_JNIEnv(env))->DeleteGlobalRef(static_cast<Posted*>(arg)->callback);
}

// On the browser thread, in posting order: perform runs in Java while the
// browser waits for it.
void* PerformOnBrowser(void* arg) {
  auto* posted = static_cast<Posted*>(arg);
  BJ_RunOnJava(PerformOnJava, posted);
  BJ_RunOnJava(DropOnJava, posted);
  delete posted;
  return nullptr;
}

// The environment value is not needed: Java work of the browser thread
// always runs on the Java thread.
void JNICALL Enqueue(JNIEnv* j, jobject self, jint) {
  auto* posted = new Posted{j->NewGlobalRef(self)};
  if (!BJ_PostToBrowser(PerformOnBrowser, posted)) {
    j->DeleteGlobalRef(posted->callback);
    delete posted;
  }
}

struct Edit {
  std::string address;
};
void* EditOnBrowser(void* arg) {
  BJ_EditDocumentHook hook;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    hook = g_editDocument;
  }
  if (hook) hook(static_cast<Edit*>(arg)->address.c_str());
  return arg;
}

std::string Text(JNIEnv* j, jstring s) {
  const char* bytes = j->GetStringUTFChars(s, nullptr);
  std::string out = bytes ? bytes : "";
  if (bytes) j->ReleaseStringUTFChars(s, bytes);
  return out;
}

void JNICALL MtCallback(JNIEnv* j, jobject, jint id, jint function, jint code, jobject data) {
  jclass string = j->FindClass("java/lang/String");
  bool isText = data && j->IsInstanceOf(data, string);
  if (function != 0) {
    BJ_PluginCallback callback = CallbackFor(function);
    if (!callback) return;
    std::string text = isText ? Text(j, static_cast<jstring>(data)) : "";
    jint value = 0;
    jclass number = j->FindClass("java/lang/Number");
    if (data && number && j->IsInstanceOf(data, number))
      value = j->CallIntMethod(data, j->GetMethodID(number, "intValue", "()I"));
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

int32_t BJ_RegisterPluginCallback(BJ_PluginCallback callback) {
  if (!callback) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  for (size_t k = 0; k < g_callbacks.size(); ++k)
    if (g_callbacks[k] == callback) return int32_t(k + 1);
  g_callbacks.push_back(callback);
  return int32_t(g_callbacks.size());
}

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
