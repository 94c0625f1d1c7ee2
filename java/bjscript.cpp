// The integration's calls document scripting makes, gathered in the table
// scripting takes at start-up (scripting sits below the integration and
// cannot call it by name): the script thread's Java environment, the
// script context Java code runs for, the class loader of a script origin
// and the Java object of an applet element. Handles they answer live in
// the caller's native scope.
#include <jni.h>

#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "java/bjapplet.h"
#include "java/bjava.h"
#include "java/bjglue.h"
#include "java/bjint.h"
#include "layout/layout.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "script/jsjava.h"

namespace {

// Calls entry `slot` of the environment's function table. An entry takes the environment and its
// own slot number ahead of the real arguments, so both are passed here. The function type F is put
// together from R and the types of the arguments as written, with no check against the table: an
// argument of the wrong width or a wrong R compiles and breaks the call at run time, so callers
// cast to the exact type first.
template <class R, class... A>
R N(JRIEnv* env, int slot, A... a) {
  using F = R (*)(JRIEnv*, int32_t, A...);
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[0][slot]))(env, slot, a...);
}

// Answers null when the class is not found. The slot is computed: the base of the static calls,
// plus three entries per result type, plus the form the arguments come in; JRI_F_ARRAY selects the
// entry that reads them from `args`. An exception the method throws is not cleared here.
JRIRef CallStaticObject(JRIEnv* env, const char* className, const char* method, const char* sig, const JRIValue* args) {
  JRIClass c = JRI_FindClassOf(env, className);
  if (!c) return nullptr;
  JRIMethodID id = JRI_StaticMethodID(env, c, method, sig);
  return N<JRIRef>(env, JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY, c, id, args);
}

void* AppletObject(LO_Item* applet) { return BJ_AppletObject(applet); }

// The window id of an applet loader's applet context (0: none).
int32_t WindowOfLoader(JRIEnv* env, JRIRef loader) {
  // Each lookup runs only when the one before it gave a result, so the first failure falls through
  // to id 0. The clearing at the end drops whatever exception that failure left, and the caller
  // sees just the 0.
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  if (!j) return 0;
  jclass l = j->FindClass("corvanis/applet/AppletClassLoader");
  jfieldID f = l ? j->GetFieldID(l, "context", "Lcorvanis/applet/VellumoAppletContext;") : nullptr;
  jobject context = f ? j->GetObjectField(static_cast<jobject>(loader), f) : nullptr;
  jclass c = context ? j->GetObjectClass(context) : nullptr;
  jfieldID window = c ? j->GetFieldID(c, "frameMWContext", "I") : nullptr;
  int32_t id = window ? j->GetIntField(context, window) : 0;
  j->ExceptionClear();
  return id;
}

// The question and the answer of one trip to the browser thread: `window` goes in, `cx` comes out,
// and `why` is the reason to report as long as `cx` is null.
struct WindowScript {
  int32_t window;
  ScriptContext* cx;
  const char* why;
};

void* WindowScriptOnBrowser(void* arg) {
  auto* w = static_cast<WindowScript*>(arg);
  // The window may be gone by the time this runs, so nothing is read through the record's pointer
  // until the context list confirms it. Leaving early keeps the reason the caller put in `why`.
  auto* context = static_cast<ViewContext*>(bj_RecordFor(w->window));
  if (!context || !XP_IsContextRegistered(context)) return nullptr;
  if (context->type != VC_Browser) {
    w->why = "JavaScript unavailable: bad window type";
    return nullptr;
  }
  // Set before the decoder is looked for, so that it covers both a window without a decoder and a
  // decoder without a script context.
  w->why = "JavaScript unavailable in this window";
  if (LkDecoder* decoder = lk_WindowDecoder(context)) {
    w->cx = lk_DecoderScriptContext(decoder);
    lk_ReleaseDecoder(decoder);
  }
  return nullptr;
}

}  // namespace

// The script context plays no part: all of them share the calling thread's environment. When Java
// is not allowed the answer is null and no start is attempted.
JRIEnv* BJ_EnvForScriptContext(ScriptContext*) { return BJ_JavaAllowed() ? BJ_EnsureJavaEnv(nullptr) : nullptr; }

// Tries two sources in order. A script context already on the Java stack wins at once, with no
// further check. Otherwise the loader found there must be an applet class loader whose applet may
// script, and the context of its window is fetched on the browser thread. On failure the answer is
// null and *error holds a malloc'ed message the caller has to free; on success *error is null.
ScriptContext* BJ_ScriptContextForEnv(JRIEnv* env, char** error) {
  if (error) *error = nullptr;
  ScriptContext* cx = nullptr;
  JRIRef loader = nullptr;
  js_ContextOnJavaStack(env, &cx, &loader);
  if (cx) return cx;
  const char* why = "JavaScript unavailable in this window";
  if (env && loader) {
    JRIClass appletLoader = JRI_FindClassOf(env, "corvanis/applet/AppletClassLoader");
    // This test has to come before mayScript is called: the method id belongs to AppletClassLoader
    // and must not be used on an object of another class.
    if (!appletLoader || !N<uint8_t>(env, JRI_IsInstanceOf, loader, appletLoader)) {
      why = "JavaScript unavailable: illegal ClassLoader";
    } else {
      JRIMethodID may = JRI_MethodID(env, appletLoader, "mayScript", "()Z");
      const JRIValue none{};
      bool mayScript = N<uint8_t>(env, JRI_CallMethod + 3 * JRI_T_BOOLEAN + JRI_F_ARRAY, loader, may, &none) != 0;
      why = "MAYSCRIPT is not enabled for this applet";
      if (mayScript) {
        // The script context of the window that shows the applet.
        WindowScript w{WindowOfLoader(env, loader), nullptr, "JavaScript unavailable: no window found"};
        // `w` lives on this stack, which works because the Java thread waits for the browser call.
        // With window id 0, or when the call is not run, `w` keeps its starting values and "no
        // window found" is reported.
        if (w.window) BJ_CallOnBrowser(WindowScriptOnBrowser, &w);
        JRI_ClearException(env);
        if (w.cx) return w.cx;
        why = w.why;
      }
    }
    // Failures are told through `error`, so no Java exception may stay pending.
    JRI_ClearException(env);
  }
  if (error) *error = strdup(why);
  return nullptr;
}

void* BJ_ClassLoaderForOrigin(ScriptContext*, const char* origin) {
  JRIEnv* env = origin ? BJ_EnsureJavaEnv(nullptr) : nullptr;
  if (!env) return nullptr;
  // One argument is passed as an array of one JRIValue, the form CallStaticObject expects.
  JRIValue arg{};
  arg.l = JRI_NewStringUTF8(env, origin, static_cast<int32_t>(std::strlen(origin)));
  return CallStaticObject(env, "corvanis/applet/AppletClassLoader", "forScriptOrigin",
                          "(Ljava/lang/String;)Lcorvanis/applet/AppletClassLoader;", &arg);
}

// Answers how many principals were visited, or -1 when the object is not a Principal array. The
// text handed to `visit` is released right after the call, so a visitor that keeps it must copy
// it. For an array of A, null and C, `visit` runs twice and the answer is 2.
int32_t BJ_PrincipalList(JRIEnv* env, void* javaPrincipals, void (*visit)(const char*, bool, void*), void* closure) {
  auto* j = env ? static_cast<JNIEnv*>(jri_JNIEnv(env)) : nullptr;
  jclass principal = j ? j->FindClass("corvanis/security/Principal") : nullptr;
  auto array = static_cast<jobjectArray>(javaPrincipals);
  if (!principal || !array || !j->IsInstanceOf(array, j->FindClass("[Lcorvanis/security/Principal;"))) {
    if (j) j->ExceptionClear();
    return -1;
  }
  jmethodID name = j->GetMethodID(principal, "toString", "()Ljava/lang/String;");
  jmethodID codebase = j->GetMethodID(principal, "isCodebase", "()Z");
  jsize n = j->GetArrayLength(array);
  int32_t count = 0;
  for (jsize k = 0; k < n; ++k) {
    jobject p = j->GetObjectArrayElement(array, k);
    auto text = p ? static_cast<jstring>(j->CallObjectMethod(p, name)) : nullptr;
    const char* chars = text ? j->GetStringUTFChars(text, nullptr) : nullptr;
    // A null element or one without a name stands for no principal.
    if (chars) {
      visit(chars, j->CallBooleanMethod(p, codebase) != JNI_FALSE, closure);
      ++count;
      j->ReleaseStringUTFChars(text, chars);
    }
    // An exception from one element must not reach the JNI calls for the next one.
    j->ExceptionClear();
    // Local references are given back in each round, so a long array does not fill the thread's
    // local reference table.
    if (text) j->DeleteLocalRef(text);
    if (p) j->DeleteLocalRef(p);
  }
  return count;
}

// The answer is a global reference, so it outlives the native call that made it, and
// BJ_DropPrincipalArray has to release it. A negative count gives null, a count of 0 an empty
// array.
void* BJ_PrincipalArray(JRIEnv* env, int32_t count, const char* const* texts, const uint8_t* codebase) {
  auto* j = env && count >= 0 ? static_cast<JNIEnv*>(jri_JNIEnv(env)) : nullptr;
  jclass principal = j ? j->FindClass("corvanis/security/Principal") : nullptr;
  jmethodID make = principal ? j->GetMethodID(principal, "<init>", "(ILjava/lang/String;)V") : nullptr;
  jfieldID codebaseType = principal ? j->GetStaticFieldID(principal, "CODEBASE", "I") : nullptr;
  jfieldID certType = principal ? j->GetStaticFieldID(principal, "CERT", "I") : nullptr;
  jobjectArray array = make && codebaseType && certType ? j->NewObjectArray(count, principal, nullptr) : nullptr;
  for (int32_t k = 0; array && k < count; ++k) {
    // The type numbers are read from Principal's own constants, so no copy of them has to be kept
    // in step here.
    jint type = j->GetStaticIntField(principal, codebase[k] ? codebaseType : certType);
    jstring name = j->NewStringUTF(texts[k]);
    jobject p = name ? j->NewObject(principal, make, type, name) : nullptr;
    // Clearing `array` also ends the loop through its condition, so an array with missing elements
    // is not handed out.
    if (!p) array = nullptr;
    else j->SetObjectArrayElement(array, k, p);
  }
  jobject global = array ? j->NewGlobalRef(array) : nullptr;
  if (j) j->ExceptionClear();
  return global;
}

// Gives back the global reference BJ_PrincipalArray made. For null nothing happens, and Java is
// not started for it.
void BJ_DropPrincipalArray(void* javaPrincipals) {
  JRIEnv* env = javaPrincipals ? BJ_EnsureJavaEnv(nullptr) : nullptr;
  if (auto* j = env ? static_cast<JNIEnv*>(jri_JNIEnv(env)) : nullptr)
    j->DeleteGlobalRef(static_cast<jobject>(javaPrincipals));
}

void* BJ_CallerPrincipals(JRIEnv* env, int32_t depth) {
  auto* j = env ? static_cast<JNIEnv*>(jri_JNIEnv(env)) : nullptr;
  jclass manager = j ? j->FindClass("corvanis/security/PrivilegeManager") : nullptr;
  jmethodID of =
      manager ? j->GetStaticMethodID(manager, "getClassPrincipalsFromStackUnsafe", "(I)[Lcorvanis/security/Principal;")
              : nullptr;
  jobject array = of ? j->CallStaticObjectMethod(manager, of, jint(depth)) : nullptr;
  // Covers a failed lookup as well as an exception thrown by the Java method: both become a plain
  // null.
  if (j && j->ExceptionCheck()) {
    j->ExceptionClear();
    return nullptr;
  }
  return array;
}

const LkJavaGlue* BJ_ScriptGlue() {
  // The entries are matched to the table's fields by position, so their order must follow
  // LkJavaGlue. Being static, the table stays valid for as long as scripting holds the pointer.
  static const LkJavaGlue glue = {
      BJ_EnsureJavaEnv, BJ_JavaAllowed,   BJ_EnvForScriptContext, BJ_ScriptContextForEnv, BJ_ClassLoaderForOrigin,
      AppletObject,     BJ_PrincipalList, BJ_PrincipalArray,      BJ_DropPrincipalArray,  BJ_CallerPrincipals};
  return &glue;
}
