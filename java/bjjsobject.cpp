// The natives of corvanis/javascript/JSObject: a page's script objects
// read, written, called and evaluated from Java. The Java side (any Java
// thread) checks the arguments and finds the script context of its caller;
// the script work runs on a runtime thread under the script lock (the
// thread whose script call into Java is on this stack, else the browser),
// since the script heap belongs to the runtime's thread. Java objects cross
// between the two as global references.
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "docscript/lkevent.h"
#include "docscript/lkscript.h"
#include "java/bjapplet.h"
#include "java/bjava.h"
#include "java/bjint.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "script/jsapi.h"
#include "script/jsjava.h"

namespace {

// Calls entry number slot of the environment's function table, passing env and slot ahead of the
// real arguments. R must be named by the caller. The signature is built from the argument types as
// passed, so an argument of the wrong type is not converted but breaks the call.
template <class R, class... A>
R N(JRIEnv* env, int slot, A... a) {
  using F = R (*)(JRIEnv*, int32_t, A...);
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[0][slot]))(env, slot, a...);
}

const char kJSException[] = "corvanis/javascript/JSException";

// Owns copies of the strings, so the error can still be read on the Java side after the script
// call that reported it has ended.
struct ReportedError {
  std::string message, filename, line;
  unsigned lineno = 0;
  int32_t token = 0;
};

enum class Op { kGet, kGetSlot, kSet, kSetSlot, kRemove, kCall, kEval, kText };

// One request and its answer. It sits on the stack of the native that made it and is handed to
// RunScriptWork by address, so that native must not return before the script side is done.
struct Work {
  explicit Work(Op o) : op(o) {}
  Op op;
  // Found by Enter on the calling Java thread, and used from then on by the runtime thread.
  ScriptContext* cx = nullptr;
  // The number held by the Java object's "internal" field, where 0 stands for no script object.
  int32_t id = 0;
  std::vector<ScriptChar> name;  // member name, or the text to evaluate
  int32_t index = 0;
  jobject value = nullptr;  // a global reference
  // Global references too, with null kept in place for a null element so that the positions still
  // match the script call.
  std::vector<jobject> args;
  bool hasArgs = false;
  // Answers.
  bool noObject = false;
  // Made by Answer on the runtime thread and disposed of by Leave on the Java thread. 0 stands for
  // a Java null or no answer.
  JRIGlobalRef result = 0;
  std::vector<ScriptChar> text;
  bool hasText = false;
  // Kept in the order they were reported. Leave raises the last one.
  std::vector<ReportedError> errors;
};

// The error list of the innermost call on each context (runtime threads
// only, under the script lock).
std::map<ScriptContext*, std::vector<ReportedError>*>& Lists() {
  // Allocated once and never deleted, so the map is still there for code that runs during the
  // program's exit.
  static auto& lists = *new std::map<ScriptContext*, std::vector<ReportedError>*>;
  return lists;
}

// Adds the report to the list RunScriptWork has set for this context. A context with no list, or
// with the null entry that RunScriptWork creates for a moment, drops the report.
void Reporter(ScriptContext* cx, const char* message, ScriptErrorReport* report) {
  auto found = Lists().find(cx);
  if (found == Lists().end() || !found->second) return;
  ReportedError e;
  e.message = message ? message : "";
  if (report) {
    e.filename = report->filename ? report->filename : "";
    e.lineno = report->lineno;
    e.line = report->linebuf ? report->linebuf : "";
    // The token is passed on as an offset into the line: a tokenptr 7 characters past linebuf
    // gives 7. It is 0 when either pointer is missing.
    e.token = report->linebuf && report->tokenptr ? int32_t(report->tokenptr - report->linebuf) : 0;
  }
  found->second->push_back(std::move(e));
}

// The converted object is a reference of the native scope that RunScriptWork closes after the
// work, so a global one is made here to carry it to the Java thread. A false return leaves the
// result at 0.
bool Answer(Work* w, JRIEnv* env, ScriptValue v) {
  JRIRef object = nullptr;
  if (!js_ScriptToJavaValue(w->cx, env, v, &object)) return false;
  w->result = object ? N<JRIGlobalRef>(env, JRI_NewGlobalRef, object) : 0;
  return true;
}

void Call(Work* w, JRIEnv* env, ScriptObject* obj) {
  ScriptContext* cx = w->cx;
  // Sized once and not grown afterwards, because js_PinRoot is given the addresses of its
  // elements.
  std::vector<ScriptValue> argv(w->args.size(), SCRIPT_VOID);
  // Counts the arguments converted and pinned so far. If the third of four fails it stays at 2,
  // and the loop at the end unpins just slots 0 and 1.
  size_t pinned = 0;
  bool converted = true;
  for (; pinned < argv.size(); ++pinned) {
    if (!js_JavaToScriptValue(cx, env, w->args[pinned], &argv[pinned])) {
      converted = false;
      break;
    }
    // Pinned before the next argument is converted, so that a collection during that conversion
    // cannot free this value.
    js_PinRoot(cx, &argv[pinned]);
  }
  ScriptValue fval = SCRIPT_VOID, rval = SCRIPT_VOID;
  // The member is looked up on obj and then called with obj as its object. A failure at either
  // step leaves the result empty, and the reason arrives through Reporter.
  if (converted && js_GetChars(cx, obj, w->name.data(), ptrdiff_t(w->name.size()), &fval) &&
      js_InvokeFunctionValue(cx, obj, fval, unsigned(argv.size()), argv.data(), &rval))
    Answer(w, env, rval);
  // Runs on success and failure alike, since argv is about to go out of scope and its slots must
  // not stay registered as roots.
  for (size_t k = 0; k < pinned; ++k) js_UnpinRoot(cx, &argv[k]);
}

// Carries out the operation on the live object. A failed step simply ends the case: the error list
// filled by Reporter tells Leave what happened, so the return values are not passed on.
void RunOn(Work* w, JRIEnv* env, ScriptObject* obj) {
  ScriptContext* cx = w->cx;
  const ScriptChar* name = w->name.data();
  auto length = ptrdiff_t(w->name.size());
  ScriptValue v = SCRIPT_VOID;
  switch (w->op) {
    case Op::kGet:
      if (js_GetChars(cx, obj, name, length, &v)) Answer(w, env, v);
      break;
    case Op::kGetSlot:
      if (js_ReadElement(cx, obj, w->index, &v)) Answer(w, env, v);
      break;
    case Op::kSet:
      // The write is skipped when the Java value cannot be converted, so the member keeps its old
      // value.
      if (js_JavaToScriptValue(cx, env, w->value, &v)) js_SetChars(cx, obj, name, length, &v);
      break;
    case Op::kSetSlot:
      if (js_JavaToScriptValue(cx, env, w->value, &v)) js_WriteElement(cx, obj, w->index, &v);
      break;
    case Op::kRemove: js_DeleteCharsResult(cx, obj, name, length, &v); break;
    case Op::kCall: Call(w, env, obj); break;
    case Op::kEval: {
      const char* file = nullptr;
      // The text runs with the principals of the newest script on the context, and errors in it
      // are reported under that script's file name.
      ScriptPrincipals* principals = js_NewestScriptPrincipals(cx, &file);
      if (js_EvalSourceCharsWithPrincipals(cx, obj, principals, name, size_t(length), file ? file : "[unknown origin]",
                                           0, &v))
        Answer(w, env, v);
      break;
    }
    case Op::kText:
      if (ScriptString* s = js_ValueAsString(cx, js_ObjectValue(obj))) {
        const ScriptChar* units = js_StringChars(s);
        // Copied out while the lock is held, because the string belongs to the script heap and the
        // Java thread reads the text later without the lock.
        w->text.assign(units, units + js_StringCharCount(s));
        // Tells an empty string from a failed conversion, for which Text has a substitute.
        w->hasText = true;
      }
      break;
  }
}

// On a runtime thread: the script side of one native.
void* RunScriptWork(void* arg) {
  auto* w = static_cast<Work*>(arg);
  // Held over the lookup, the work and the clean-up, since the heap, the wrapper numbers and the
  // error lists are all used in between.
  js_HostEnterScriptLock();
  // Looked up here and not on the Java thread, because ForgetOnBrowser can remove the number until
  // the lock is taken.
  ScriptObject* obj = js_WrappedScriptObject(w->id);
  JRIEnv* env = obj ? BJ_EnsureJavaEnv(nullptr) : nullptr;
  if (!obj) w->noObject = true;
  if (env) {
    // References created by the conversions belong to this scope and go with it. What must outlive
    // it has been made global by Answer.
    jri_BeginNativeScope(env);
    ScriptErrorReporter previous = js_InstallErrorReporter(w->cx, Reporter);
    // Calls nest: script may call Java, which calls script again on the same context. The outer
    // call's list is put aside here and restored below, so each error lands with the call that
    // caused it.
    std::vector<ReportedError>* outer = Lists()[w->cx];
    Lists()[w->cx] = &w->errors;
    RunOn(w, env, obj);
    if (outer) Lists()[w->cx] = outer;
    else Lists().erase(w->cx);
    // The context gets back the reporter it had, as errors outside this call are not ours to
    // collect.
    js_InstallErrorReporter(w->cx, previous);
    // A Java exception left by a conversion must not stay pending on the runtime thread, where
    // unrelated code would run into it.
    N<void>(env, JRI_ExceptionClear);
    jri_EndNativeScope(env);
  }
  js_HostLeaveScriptLock();
  return nullptr;
}

// If the class is not found, the exception that FindClass raised stays pending in place of the
// wanted one.
void Throw(JNIEnv* j, const char* cls, const char* message) {
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, message);
}

// A JSException with the script error's parts.
void ThrowScriptError(JNIEnv* j, const ReportedError& e) {
  jclass c = j->FindClass(kJSException);
  jmethodID init =
      c ? j->GetMethodID(c, "<init>", "(Ljava/lang/String;Ljava/lang/String;ILjava/lang/String;I)V") : nullptr;
  // Without the class or its constructor, the lookup's own exception is left pending for the
  // caller.
  if (!init) return;
  jstring message = j->NewStringUTF(e.message.c_str());
  // An empty file name or source line becomes a Java null and not an empty string.
  jstring file = e.filename.empty() ? nullptr : j->NewStringUTF(e.filename.c_str());
  jstring line = e.line.empty() ? nullptr : j->NewStringUTF(e.line.c_str());
  auto thrown = static_cast<jthrowable>(j->NewObject(c, init, message, file, jint(e.lineno), line, jint(e.token)));
  if (thrown) j->Throw(thrown);
}

// Reads the wrapper number. A null object or a class without the field gives 0, with the failed
// lookup's exception cleared so that callers can raise their own.
int32_t InternalOf(JNIEnv* j, jobject self) {
  if (!self) return 0;
  jclass c = j->GetObjectClass(self);
  jfieldID f = c ? j->GetFieldID(c, "internal", "I") : nullptr;
  if (!f) {
    j->ExceptionClear();
    return 0;
  }
  return j->GetIntField(self, f);
}

// The first steps of every native on an object: the wrapped object and
// the script context of the calling Java code. False with the exception
// raised.
bool Enter(JNIEnv* j, jobject self, Work* w) {
  w->id = InternalOf(j, self);
  if (w->id == 0) {
    Throw(j, "java/lang/Exception", "not a JavaScript object");
    return false;
  }
  j->ExceptionClear();
  char* error = nullptr;
  // On failure this may hand back a message, which is ours and is freed on both paths below.
  w->cx = js_HostContextForEnv(jri_EnvForJNI(j), &error);
  if (!w->cx) {
    j->ExceptionClear();
    if (error) Throw(j, kJSException, error);
    std::free(error);
    return false;
  }
  std::free(error);
  return true;
}

// Copies the string's UTF-16 units as they are, so zeros inside it survive. False for a null
// string or a failed access, with nothing pending, which lets each native raise its own message.
bool Units(JNIEnv* j, jstring s, std::vector<ScriptChar>* out) {
  if (!s) return false;
  const jchar* chars = j->GetStringChars(s, nullptr);
  if (!chars) {
    j->ExceptionClear();
    return false;
  }
  out->assign(chars, chars + j->GetStringLength(s));
  j->ReleaseStringChars(s, chars);
  return true;
}

// Runs the script side and leaves its outcome on the Java side: the last
// script error as a JSException, else nothing pending; the result object.
jobject Leave(JNIEnv* j, Work* w) {
  // The results are read right after this line, so it has to return after RunScriptWork has
  // finished.
  BJ_CallOnBrowser(RunScriptWork, w);
  // The global references of the request are released here, once the runtime thread no longer
  // needs them.
  if (w->value) j->DeleteGlobalRef(w->value);
  for (jobject a : w->args)
    if (a) j->DeleteGlobalRef(a);
  JRIEnv* env = jri_EnvForJNI(j);
  jobject result = nullptr;
  if (w->result && env) {
    // A reference valid for this thread is taken before the global one is disposed of. In the
    // other order nothing would keep the object alive.
    result = static_cast<jobject>(N<JRIRef>(env, JRI_GetGlobalRef, w->result));
    N<void>(env, JRI_DisposeGlobalRef, w->result);
  }
  // Clears what the steps above may have left, so that what is pending on return is decided by the
  // checks below alone.
  j->ExceptionClear();
  if (w->noObject) {
    Throw(j, "java/lang/Exception", "not a JavaScript object");
    return nullptr;
  }
  // A reported error wins over a result. With errors A and then B in the list, B is thrown and the
  // result is dropped.
  if (!w->errors.empty()) {
    ThrowScriptError(j, w->errors.back());
    return nullptr;
  }
  return result;
}

// Common path of the get, set and remove natives that take a name. A null name raises a
// JSException before any work reaches the runtime thread.
jobject Named(JNIEnv* j, jobject self, Op op, jstring name, jobject value) {
  Work w(op);
  if (!Enter(j, self, &w)) return nullptr;
  if (!Units(j, name, &w.name)) {
    Throw(j, kJSException, "illegal member name");
    return nullptr;
  }
  // A Java null is passed on as null and goes through the same conversion as other values.
  if (value) w.value = j->NewGlobalRef(value);
  return Leave(j, &w);
}

// The counterpart of Named for elements, with an index where the name would be.
jobject Slot(JNIEnv* j, jobject self, Op op, jint index, jobject value) {
  Work w(op);
  if (!Enter(j, self, &w)) return nullptr;
  w.index = index;
  if (value) w.value = j->NewGlobalRef(value);
  return Leave(j, &w);
}

jobject JNICALL GetMember(JNIEnv* j, jobject self, jstring name) { return Named(j, self, Op::kGet, name, nullptr); }
jobject JNICALL GetSlot(JNIEnv* j, jobject self, jint index) { return Slot(j, self, Op::kGetSlot, index, nullptr); }
// Leave's return value can be ignored here and in the other void natives, because RunOn stores no
// result for a write or a removal.
void JNICALL SetMember(JNIEnv* j, jobject self, jstring name, jobject value) { Named(j, self, Op::kSet, name, value); }
void JNICALL SetSlot(JNIEnv* j, jobject self, jint index, jobject value) { Slot(j, self, Op::kSetSlot, index, value); }
void JNICALL RemoveMember(JNIEnv* j, jobject self, jstring name) { Named(j, self, Op::kRemove, name, nullptr); }

jobject JNICALL CallMember(JNIEnv* j, jobject self, jstring name, jobjectArray args) {
  Work w(Op::kCall);
  if (!Enter(j, self, &w)) return nullptr;
  if (!Units(j, name, &w.name)) {
    Throw(j, kJSException, "illegal member name");
    return nullptr;
  }
  // A null array means a call without arguments.
  jsize count = args ? j->GetArrayLength(args) : 0;
  for (jsize k = 0; k < count; ++k) {
    jobject element = j->GetObjectArrayElement(args, k);
    w.args.push_back(element ? j->NewGlobalRef(element) : nullptr);
    // Freed on each round, so a long array does not fill the thread's table of local references.
    j->DeleteLocalRef(element);
  }
  return Leave(j, &w);
}

jobject JNICALL Eval(JNIEnv* j, jobject self, jstring text) {
  Work w(Op::kEval);
  if (!Enter(j, self, &w)) return nullptr;
  // The source text travels in the name field, which RunOn reads as the script to evaluate.
  if (!Units(j, text, &w.name)) {
    Throw(j, kJSException, "illegal eval string");
    return nullptr;
  }
  return Leave(j, &w);
}

jstring JNICALL Text(JNIEnv* j, jobject self) {
  Work w(Op::kText);
  if (!Enter(j, self, &w)) return nullptr;
  Leave(j, &w);
  // Leave returns null for this operation whether it failed or not, so the pending exception is
  // what tells the two apart.
  if (j->ExceptionCheck()) return nullptr;
  if (!w.hasText) return j->NewStringUTF("*JSObject*");
  return j->NewString(reinterpret_cast<const jchar*>(w.text.data()), jsize(w.text.size()));
}

jobject JNICALL GetWindow(JNIEnv* j, jclass, jobject applet) {
  if (!applet) {
    jclass c = j->FindClass("java/lang/NullPointerException");
    jmethodID init = c ? j->GetMethodID(c, "<init>", "()V") : nullptr;
    if (auto e = init ? static_cast<jthrowable>(j->NewObject(c, init)) : nullptr) j->Throw(e);
    return nullptr;
  }
  if (!js_HostJavaEnabled()) {
    Throw(j, kJSException, "Java/JavaScript communication is disabled");
    return nullptr;
  }
  // Null without an exception when the applet has no window it may script, as decided in
  // AppletWindowOnBrowser.
  return static_cast<jobject>(BJ_AppletWindowObject(jri_EnvForJNI(j), applet));
}

void* ForgetOnBrowser(void* arg) {
  js_HostEnterScriptLock();
  // The pointer argument carries the number itself and not an address, so nothing has to be
  // allocated or freed for the call.
  js_ForgetWrapperId(static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)));
  js_HostLeaveScriptLock();
  return nullptr;
}

void JNICALL Finalize(JNIEnv* j, jobject self) {
  // Objects whose number is 0 hold no wrapper and need no trip to the browser thread.
  if (int32_t id = InternalOf(j, self))
    BJ_CallOnBrowser(ForgetOnBrowser, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
}

// The classes stay loaded while the program's global references hold them.
void JNICALL InitClass(JNIEnv* j, jclass) {
  // Stops at the first class that is not found, leaving the exception of FindClass pending.
  for (const char* name : {"corvanis/javascript/JSObject", kJSException, "corvanis/applet/AppletClassLoader"})
    if (jclass c = j->FindClass(name)) j->NewGlobalRef(c);
    else return;
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

struct WindowOf {
  int32_t record;
  JRIGlobalRef result = 0;
};

void* AppletWindowOnBrowser(void* arg) {
  auto* w = static_cast<WindowOf*>(arg);
  BJ_AppletData* r = bj_AppletFor(w->record);
  // The page must have allowed scripting for this applet, and its window must still be registered,
  // because the record can name a window that has since closed.
  if (!r || !r->mayScript || !r->context || !XP_IsContextRegistered(r->context)) return nullptr;
  JRIEnv* env = BJ_EnsureJavaEnv(nullptr);
  if (!env) return nullptr;
  jri_BeginNativeScope(env);
  // The window object is a reference of this scope, so the global one has to be made before the
  // scope ends.
  if (auto object = static_cast<JRIRef>(BJ_WindowJavaObject(r->context)))
    w->result = N<JRIGlobalRef>(env, JRI_NewGlobalRef, object);
  jri_EndNativeScope(env);
  return nullptr;
}

}  // namespace

// Returns a local reference of the current thread's Java environment. A caller that needs it for
// longer, as AppletWindowOnBrowser does, must make it global.
void* BJ_WindowJavaObject(ViewContext* context) {
  if (!context || context->type != VC_Browser) return nullptr;
  lk_LockScripting();
  JRIRef object = nullptr;
  if (LkDecoder* decoder = lk_WindowDecoder(context)) {
    ScriptContext* cx = lk_DecoderScriptContext(decoder);
    ScriptObject* window = lk_DecoderWindowObject(decoder);
    if (cx && window && js_HostJavaEnabled()) object = js_ScriptObjectWrapper(cx, window);
    // Given back while the scripting lock is still held. The wrapper in object has been made by
    // then and no longer needs the decoder.
    lk_ReleaseDecoder(decoder);
  }
  lk_UnlockScripting();
  return object;
}

void* BJ_AppletWindowObject(JRIEnv* env, void* applet) {
  auto* j = env ? static_cast<JNIEnv*>(jri_JNIEnv(env)) : nullptr;
  if (!j || !applet) return nullptr;
  // Applet.stub is the applet's frame, whose pData names its record.
  jclass appletClass = j->FindClass("java/applet/Applet");
  jfieldID stubField = appletClass ? j->GetFieldID(appletClass, "stub", "Ljava/applet/AppletStub;") : nullptr;
  jobject stub = stubField ? j->GetObjectField(static_cast<jobject>(applet), stubField) : nullptr;
  jclass frameClass = j->FindClass("corvanis/applet/EmbeddedAppletFrame");
  // Checked before pData is read, since a field ID of this class must not be used on an object of
  // another one. A null stub ends here as well.
  if (!stub || !frameClass || !j->IsInstanceOf(stub, frameClass)) {
    j->ExceptionClear();
    return nullptr;
  }
  WindowOf w{j->GetIntField(stub, j->GetFieldID(frameClass, "pData", "I"))};
  j->ExceptionClear();
  BJ_CallOnBrowser(AppletWindowOnBrowser, &w);
  if (!w.result) return nullptr;
  JRIRef object = N<JRIRef>(env, JRI_GetGlobalRef, w.result);
  N<void>(env, JRI_DisposeGlobalRef, w.result);
  return object;
}

bool bj_BindScriptObjectNatives(JRIEnv* env) {
  const JRINativeMethod natives[] = {
      {"initClass", "()V", Fn(InitClass)},
      {"getMember", "(Ljava/lang/String;)Ljava/lang/Object;", Fn(GetMember)},
      {"getSlot", "(I)Ljava/lang/Object;", Fn(GetSlot)},
      {"setMember", "(Ljava/lang/String;Ljava/lang/Object;)V", Fn(SetMember)},
      {"setSlot", "(ILjava/lang/Object;)V", Fn(SetSlot)},
      {"removeMember", "(Ljava/lang/String;)V", Fn(RemoveMember)},
      {"call", "(Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;", Fn(CallMember)},
      {"eval", "(Ljava/lang/String;)Ljava/lang/Object;", Fn(Eval)},
      {"toString", "()Ljava/lang/String;", Fn(Text)},
      {"getWindow", "(Ljava/applet/Applet;)Lcorvanis/javascript/JSObject;", Fn(GetWindow)},
      {"finalize", "()V", Fn(Finalize)},
  };
  JRIClass c = JRI_FindClassOf(env, "corvanis/javascript/JSObject");
  // The count comes from the table itself, so a new entry needs no other change here.
  return c && jri_BindNatives(env, c, natives, int(sizeof natives / sizeof natives[0]));
}
