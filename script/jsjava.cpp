// The script-to-Java bridge. Owns the four script classes of reflections
// (JavaPackage, Java, JavaArray, JavaSlot), the table that gives each Java
// object its one reflection, the table of JSObject wrappers of script
// objects, the per-script class-loader records with their marker class,
// and the conversion of values both ways.
//
// Invariants: a reflection holds a global reference to its Java object
// and is found again by identity hash and IsSameObject (Java objects
// move); finalizers never call Java (they queue the reference, the next
// bridge operation disposes it); every handle a hook makes lives in the
// native scope that hook opened. Calls scripts make run through the
// marker class's static call, defined in the origin's class loader.
#include "script/jsjava.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/jscntxt.h"
#include "script/jsdbgapi.h"
#include "script/jsframe.h"
#include "script/jsfunclass.h"
#include "script/jsjavahost.h"
#include "script/jsobj.h"
#include "script/jsscan.h"
#include "script/jsscope.h"
#include "script/jsscript.h"

namespace {

// Class file bytes that MarkerIn defines in a loader which doesn't have the marker class yet. The
// array holds raw bytes without a terminator, so its length is taken with sizeof.
const unsigned char kMarkerClass[] = {
#include "jsjava_marker.inc"
};
[[maybe_unused]] const char kMarkerName[] = "corvanis/javascript/JavaScript";
// Scripts without an origin of their own share this one, which names no
// real host.
const char kUnknownOrigin[] = "http://unknown-origin.invalid/";
const char kNoEnv[] = "unable to get Java execution context for JavaScript";

// ---- The native interface ------------------------------------------------------------
template <class R, class... A>
R N(JRIEnv* env, int slot, A... a) {
  using F = R (*)(JRIEnv*, int32_t, A...);
  // The function type is built from the deduced argument types, with no prototype to convert them.
  // A caller must therefore pass exactly the types the slot expects, which is why counts are cast
  // to int32_t and a null reference is written static_cast<JRIRef>(nullptr): a bare nullptr would
  // be deduced as its own type. The entry gets env and its own slot number ahead of the arguments.
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[0][slot]))(env, slot, a...);
}
template <class R, class... A>
R Reflect(JRIEnv* env, int slot, A... a) {
  using F = R (*)(void*, A...);
  // Unlike N, these entries take the address of their interface pointer as first argument and no
  // slot number. The exact-type rule for the other arguments is the same.
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[2][slot]))(static_cast<void*>(&env->interfaces[2]),
                                                                          a...);
}
template <class R, class... A>
R Debug(JRIEnv* env, int slot, A... a) {
  using F = R (*)(void*, A...);
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[3][slot]))(static_cast<void*>(&env->interfaces[3]),
                                                                          a...);
}

// Returns the pending exception without clearing it, so callers can use it as a plain test and
// still report the exception afterwards.
JRIRef Pending(JRIEnv* env) { return N<JRIRef>(env, JRI_ExceptionOccurred); }
void Clear(JRIEnv* env) { N<void>(env, JRI_ExceptionClear); }
// Pin and Local carry null through: a null reference pins to 0, and 0 gives back a null handle.
// Code that holds a reference not yet set can thus pass it on without a test of its own.
JRIGlobalRef Pin(JRIEnv* env, JRIRef r) { return r ? N<JRIGlobalRef>(env, JRI_NewGlobalRef, r) : 0; }
JRIRef Local(JRIEnv* env, JRIGlobalRef g) { return g ? N<JRIRef>(env, JRI_GetGlobalRef, g) : nullptr; }
// 0 is ignored, so records that were only half built, and references zeroed by js_StopBridge, can
// go through the same cleanup as complete ones.
void Unpin(JRIEnv* env, JRIGlobalRef g) {
  if (g) N<void>(env, JRI_DisposeGlobalRef, g);
}
bool Same(JRIEnv* env, JRIRef a, JRIRef b) { return N<uint8_t>(env, JRI_IsSameObject, a, b) != 0; }
JRIClass ClassOf(JRIEnv* env, JRIRef o) { return N<JRIClass>(env, JRI_GetObjectClass, o); }
// Whether an instance of a may be used as a b.
bool Assignable(JRIEnv* env, JRIClass a, JRIClass b) {
  // The subclass test is made only when both classes are there; a null class counts as not
  // assignable. An exception the test leaves behind is cleared and answered with false, so that
  // overload matching can go on to the next candidate.
  bool yes = a && b && N<uint8_t>(env, JRI_IsSubclassOf, a, b) != 0;
  if (Pending(env)) {
    Clear(env);
    return false;
  }
  return yes;
}
JRIRef CallObject(JRIEnv* env, JRIRef o, const char* name, const char* sig, const JRIValue* args) {
  // The method is looked up by name and signature in the object's own class at each call. An
  // exception is left pending, so the caller must follow with Clear or ReportException before it
  // relies on the result.
  JRIMethodID id = JRI_MethodID(env, ClassOf(env, o), name, sig);
  JRIValue none{};
  // The slot is the base entry plus three per result type plus the calling form, here the one
  // taking an argument array. That form gets a valid pointer even when there are no arguments,
  // hence the dummy value.
  return N<JRIRef>(env, JRI_CallMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY, o, id, args ? args : &none);
}
template <class R>
R CallTyped(JRIEnv* env, int type, JRIRef o, const char* name, const char* sig) {
  JRIMethodID id = JRI_MethodID(env, ClassOf(env, o), name, sig);
  const JRIValue none{};
  // R must be the C++ type that belongs to the type index, since the call is made through a
  // function pointer returning R. For example JRI_T_INT goes with int32_t and JRI_T_DOUBLE with
  // double.
  return N<R>(env, JRI_CallMethod + 3 * type + JRI_F_ARRAY, o, id, &none);
}
JRIRef CallStatic(JRIEnv* env, JRIClass c, const char* name, const char* sig, const JRIValue* args) {
  JRIMethodID id = JRI_StaticMethodID(env, c, name, sig);
  JRIValue none{};
  return N<JRIRef>(env, JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY, c, id, args ? args : &none);
}
int32_t CallStaticInt(JRIEnv* env, JRIClass c, const char* name, const char* sig, const JRIValue* args) {
  JRIMethodID id = JRI_StaticMethodID(env, c, name, sig);
  return N<int32_t>(env, JRI_CallStaticMethod + 3 * JRI_T_INT + JRI_F_ARRAY, c, id, args);
}
JRIString NewJavaString(JRIEnv* env, const ScriptChar* units, size_t count) {
  return N<JRIString>(env, JRI_NewString, units, static_cast<int32_t>(count));
}
JRIString NewJavaStringUTF(JRIEnv* env, const char* text) {
  return text ? JRI_NewStringUTF8(env, text, static_cast<int32_t>(std::strlen(text))) : nullptr;
}
std::string Utf8(JRIEnv* env, JRIString s) {
  const char* bytes = s ? JRI_StringUTF8(env, s) : nullptr;
  // A null string, or one whose bytes can't be had, becomes empty text, so the result can go
  // straight into an error message.
  return bytes ? bytes : "";
}
ScriptString* ScriptStringOf(ScriptContext* cx, JRIEnv* env, JRIString s) {
  int32_t n = N<int32_t>(env, JRI_GetStringLength, s);
  // The characters are fetched only for a positive length. An empty Java string, or a failed
  // fetch, makes an empty script string instead of handing a null pointer to the copy.
  const uint16_t* units = n > 0 ? N<const uint16_t*>(env, JRI_GetStringChars, s) : nullptr;
  return js_NewCopiedChars(cx, units ? units : reinterpret_cast<const ScriptChar*>(u""), units ? size_t(n) : 0);
}
int32_t IdentityHash(JRIEnv* env, JRIRef o);

// ---- Pinned classes -------------------------------------------------------------------
struct Pinned {
  // Global references filled by StartBridge; 0 marks a class not pinned yet. IdentityHash, and
  // through it each table lookup, needs system, so the bridge must have been started before
  // classes or objects are looked up.
  JRIGlobalRef object = 0, jsObject = 0, jsException = 0, string = 0, boolean = 0, doubleClass = 0, throwable = 0;
  JRIGlobalRef system = 0, classClass = 0, character = 0, number = 0;
  // The id of JSObject's int field that carries the wrapper id. A negative value means it hasn't
  // been looked up, and StartBridge tests for that.
  JRIFieldID internal = -1;
};
Pinned g_pinned;

// ---- Classes as the bridge reads them --------------------------------------------------
enum : int32_t { kPublic = 0x0001, kStatic = 0x0008, kInterface = 0x0200, kAbstract = 0x0400 };

struct ClassInfo;
struct Member {
  // For a method sig is the full form such as "(I)V", for a field just the type such as "I". Code
  // that looks at sig[0] therefore applies to fields, and code that walks arguments starts one
  // character later, after the parenthesis.
  std::string name, sig;
  int32_t flags;
  bool field;
  // The class that declares the member, which can be a superclass of the one the search began
  // with. Its loader resolves the class names in sig, and its Class object goes to the marker's
  // call.
  ClassInfo* owner;
};
struct ClassInfo {
  // The index of this record in State::classIds. Constructor functions keep this number in a
  // script property instead of a pointer, and InfoById turns it back.
  int32_t id;
  JRIGlobalRef cls;
  std::string name;  // with slashes
  int32_t modifiers;
  ClassInfo* super;
  // Filled in MakeInfo and not changed afterwards, so the Member pointers given out by FindField,
  // FindMember and ChooseMethod stay valid. The records themselves are kept for the life of the
  // program.
  std::vector<Member> fields, methods;
  bool array;
  // For an array class the letter of its elements, with 'L' standing for nested arrays as well.
  // element is set only for 'L': "[I" gives 'I' and no element, "[[I" gives 'L' and the record of
  // int[] as element.
  char elementSig;
  ClassInfo* element;
  std::map<std::string, JRIGlobalRef> resolved;  // parameter classes by name
};

// Bridge-wide state of the script thread's side; the mutex guards what
// Java threads also read (the marker stack, the wrapper ids).
struct State {
  int startState = 0;  // 0 not started, 1 starting, 2 started
  std::mutex lock;
  // Keyed by the identity hash of the Class object. Different classes can share a hash, so this is
  // a multimap and a hit must be confirmed with Same.
  std::unordered_multimap<int32_t, ClassInfo*> classes;
  std::vector<ClassInfo*> classIds;
  std::unordered_multimap<int32_t, struct JavaReflection*> reflections;
  // Global references waiting for disposal, put here by code that must not call Java.
  // DisposeDoomed empties the list when the next Scope opens.
  std::vector<JRIGlobalRef> doomed;
  // Two views of the same Wrapper records, by script object and by the id stored in the Java
  // object. Both must be updated under one hold of the lock, or one would keep a pointer to a
  // deleted record.
  std::unordered_map<ScriptObject*, struct Wrapper*> wrappers;
  std::unordered_map<int32_t, Wrapper*> wrapperIds;
  int32_t nextWrapperId = 0;
  struct Marker {
    ScriptContext* cx;
    JRIGlobalRef markerClass;
    ScriptStackFrame* fp;  // the script's newest frame when it entered Java
  };
  // Used as a stack: MarkerFrame pushes at the end and pops from the end, so searches for the
  // newest entry run backwards.
  std::vector<Marker> markers;
  // Script errors kept for each context while Java is on the stack. js_SaveErrorForJava appends,
  // and ReportException or js_ThrowSavedError consumes the oldest and clears the rest.
  std::map<ScriptContext*, std::deque<struct SavedError>> saved;
};
State& S() {
  // Allocated and not freed, so the mutex and the tables are still there for finalizers and Java
  // threads that run while static objects are being destroyed at exit.
  static State& s = *new State;
  return s;
}

struct JavaReflection {
  int kind;  // 1 object, 2 class, 3 array
  JRIGlobalRef object;
  // For kinds 1 and 2 the class itself, for an array the class of its elements, which is null when
  // they are primitive.
  ClassInfo* cls;
  char elementSig;
  // Kept because the finalizer has to find the table entry by hash and may not call Java to
  // compute it again.
  int32_t hash;
  // A plain pointer, not a root: the table doesn't keep the script object alive.
  // ReflectionFinalize removes the entry before the object's memory can be used again.
  ScriptObject* self;
  int32_t length;  // arrays
};

struct Wrapper {
  ScriptObject* object;  // a collector root while the wrapper lives
  JRIGlobalRef java;
  // Also stored in the Java object's "internal" field. That number is the only link from the Java
  // side back to the script object.
  int32_t id;
  ScriptRuntime* runtime;  // whose root object is
};

struct SavedError {
  std::string message, filename, line;
  unsigned lineno;
  // The offset of the offending token within line, or 0 when the report gave no position.
  int32_t tokenIndex;
};

struct ScriptClassLoaderRecord {
  // One reference belongs to the script's javaData and one to each MarkerFrame in progress. A
  // script can thus die during its own call into Java without taking the marker away from that
  // call.
  int refs;
  JRIGlobalRef loader;
  JRIGlobalRef marker;
};

void DisposeDoomed(JRIEnv* env) {
  std::vector<JRIGlobalRef> doomed;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    // The list is swapped out under the lock and disposed after the lock is released, so the calls
    // into Java don't run while finalizers or Java threads wait for the mutex.
    doomed.swap(S().doomed);
  }
  for (JRIGlobalRef g : doomed) Unpin(env, g);
}

// A hook's stay in Java: the environment and the native scope its handles
// live in.
class Scope {
 public:
  // js_JavaEnvFor also starts the bridge on first use and reports its own failure. A hook that
  // finds env() null just returns false. Handles taken from this scope end with it, so what must
  // last longer has to be pinned.
  explicit Scope(ScriptContext* cx) : env_(js_JavaEnvFor(cx)) {
    if (env_) {
      jri_BeginNativeScope(env_);
      DisposeDoomed(env_);
    }
  }
  ~Scope() {
    if (env_) jri_EndNativeScope(env_);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  JRIEnv* env() const { return env_; }

 private:
  JRIEnv* env_;
};

int32_t IdentityHash(JRIEnv* env, JRIRef o) {
  JRIValue arg{};
  arg.l = o;
  // Needs g_pinned.system. The identity hash stays the same for an object's whole life even when
  // the collector moves it, but it isn't unique, so it narrows a search and doesn't decide it.
  return CallStaticInt(env, Local(env, g_pinned.system), "identityHashCode", "(Ljava/lang/Object;)I", &arg);
}

std::string Slashed(std::string name) {
  // "java.lang.String" becomes "java/lang/String", and the array name "[Ljava.lang.String;"
  // becomes "[Ljava/lang/String;". Signatures use slashes, so names can then be compared with them
  // directly.
  for (char& c : name)
    if (c == '.') c = '/';
  return name;
}

ClassInfo* InfoFor(JRIEnv* env, JRIClass c);

ClassInfo* MakeInfo(JRIEnv* env, JRIClass c, int32_t hash) {
  auto* info = new ClassInfo{};
  // Pinned for good: the tables keep the record and its class for the life of the program.
  info->cls = Pin(env, c);
  char* name = Reflect<char*>(env, 6, c);
  info->name = Slashed(name ? name : "");
  // The name was copied into info->name; the returned text belongs to this function and is freed
  // here. Freeing null is harmless.
  std::free(name);
  info->modifiers = CallTyped<int32_t>(env, JRI_T_INT, c, "getModifiers", "()I");
  info->array = !info->name.empty() && info->name[0] == '[';
  {
    std::lock_guard<std::mutex> hold(S().lock);
    // The id is the list's size before the push, so it equals the index of the new entry. Both
    // steps share one hold of the lock, or two threads could get the same id.
    info->id = static_cast<int32_t>(S().classIds.size());
    S().classIds.push_back(info);
    S().classes.emplace(hash, info);
  }
  if (info->array) {
    char letter = info->name.size() > 1 ? info->name[1] : 0;
    // The second character of the name decides. "[[I" is an array of arrays, whose elements are
    // objects, so '[' is turned into 'L' and the component class gets a record of its own. "[D"
    // keeps 'D' and needs none.
    info->elementSig = letter == '[' ? 'L' : letter;
    if (info->elementSig == 'L') {
      JRIRef component = CallObject(env, c, "getComponentType", "()Ljava/lang/Class;", nullptr);
      info->element = component ? InfoFor(env, component) : nullptr;
    }
    // Array classes get no members and no superclass here, because their reflections go through
    // the index hooks instead of the member search.
    return info;
  }
  if (JRIMemberList* list = jri_ListMembers(env, c)) {
    for (int32_t k = 0; k < list->count; ++k) {
      const JRIMember& m = list->members[k];
      if (m.field) info->fields.push_back({m.name, m.signature, m.flags, true, info});
      else if (std::strcmp(m.name, "<clinit>") != 0)
        info->methods.push_back({m.name, m.signature, m.flags, false, info});
    }
    jri_FreeMembers(list);
  }
  // An exception left by listing the members is dropped; the class then simply has whatever
  // members were collected.
  Clear(env);
  JRIClass super = Reflect<JRIClass>(env, 8, c);
  // Recurses up the superclass chain, so one call can create several records. A superclass already
  // known is found by InfoFor and shared.
  info->super = super ? InfoFor(env, super) : nullptr;
  return info;
}

ClassInfo* InfoFor(JRIEnv* env, JRIClass c) {
  if (!c) return nullptr;
  int32_t hash = IdentityHash(env, c);
  std::vector<ClassInfo*> candidates;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto [from, to] = S().classes.equal_range(hash);
    // Candidates are copied under the lock and compared after it, since Same and Local call into
    // the Java machine. The pointers stay good because class records aren't deleted.
    for (auto it = from; it != to; ++it) candidates.push_back(it->second);
  }
  for (ClassInfo* i : candidates)
    if (Same(env, Local(env, i->cls), c)) return i;
  return MakeInfo(env, c, hash);
}

ClassInfo* InfoById(int32_t id) {
  std::lock_guard<std::mutex> hold(S().lock);
  // The id comes from a script property, so it is checked against both ends of the list; an
  // unknown id gives null instead of a read outside the vector.
  return id >= 0 && id < static_cast<int32_t>(S().classIds.size()) ? S().classIds[id] : nullptr;
}

const Member* FindField(ClassInfo* c, bool isStatic, const char* name) {
  // The nearest class wins, so a field of a subclass hides one of the same name further up. Static
  // and instance fields don't mix: a class reflection sees the former, an object reflection the
  // latter.
  for (; c; c = c->super)
    for (const Member& f : c->fields)
      if (f.name == name && ((f.flags & kStatic) != 0) == isStatic) return &f;
  return nullptr;
}

// Fields in order, then methods from the last, class by class.
const Member* FindMember(ClassInfo* c, bool isStatic, const char* name) {
  for (; c; c = c->super) {
    for (const Member& f : c->fields)
      if (f.name == name && ((f.flags & kStatic) != 0) == isStatic) return &f;
    // Methods are visited from the last to the first. JavaEnumerate uses the same order, and its
    // test for duplicates depends on the two agreeing.
    for (size_t k = c->methods.size(); k-- > 0;)
      if (c->methods[k].name == name && ((c->methods[k].flags & kStatic) != 0) == isStatic) return &c->methods[k];
  }
  return nullptr;
}

// ---- Class loaders and the marker ------------------------------------------------------

ScriptCode* NewestScript(ScriptContext* cx) {
  // Frames without a script, such as those of native functions, are passed over. The result is the
  // script whose code led to the current operation, or null when none is running.
  for (ScriptStackFrame* fp = cx->fp; fp; fp = fp->down)
    if (fp->script) return fp->script;
  return nullptr;
}

void ReleaseRecord(JRIEnv* env, ScriptClassLoaderRecord* r) {
  if (!r || --r->refs > 0) return;
  if (env) {
    // Either reference can be 0 when the record was given up halfway through ScriptClassLoader;
    // Unpin ignores that.
    Unpin(env, r->loader);
    Unpin(env, r->marker);
  }
  delete r;
}

JRIGlobalRef MarkerIn(JRIEnv* env, ScriptContext* cx, JRIRef loader) {
  JRIValue arg{};
  arg.l = NewJavaStringUTF(env, "corvanis.javascript.JavaScript");
  // The loader is asked first because a class loader can define a given class name once; a second
  // definition would fail. Several scripts of one origin may well share a loader that has the
  // marker already.
  JRIRef loaded = CallObject(env, loader, "findLoadedClass", "(Ljava/lang/String;)Ljava/lang/Class;", &arg);
  Clear(env);
  if (!loaded) {
    loaded = N<JRIClass>(env, JRI_DefineClass, loader, kMarkerClass, static_cast<int32_t>(sizeof kMarkerClass));
    if (!loaded || Pending(env)) {
      Clear(env);
      js_ReportFailure(cx, "couldn't load class JavaScript");
      return 0;
    }
  }
  // Checks that the class found or defined under this name has the expected entry point before it
  // is pinned. A return of 0 means failure with the error already reported.
  if (JRI_StaticMethodID(env, loaded, "callJava", "(I)V") < 0) {
    js_ReportFailure(cx, "can't find method JavaScript.callJava");
    return 0;
  }
  return Pin(env, loaded);
}

ScriptClassLoaderRecord* ScriptClassLoader(ScriptContext* cx, JRIEnv* env) {
  ScriptCode* script = NewestScript(cx);
  if (script && script->javaData) {
    auto* r = static_cast<ScriptClassLoaderRecord*>(script->javaData);
    // The caller gets a counted reference of its own and must give it back with ReleaseRecord,
    // whether the record was cached or new.
    ++r->refs;
    return r;
  }
  // A script without a file name, or with the placeholder name, gets the shared unknown origin.
  // The host is thus asked with a non-null string in each case.
  const char* origin = script && script->filename && std::strcmp(script->filename, "[unknown origin]") != 0
                           ? script->filename
                           : kUnknownOrigin;
  const ScriptJavaHost* h = js_JavaHostTable();
  auto loader = static_cast<JRIRef>(h && h->classLoaderForOrigin ? h->classLoaderForOrigin(cx, origin) : nullptr);
  if (!loader || Pending(env)) {
    Clear(env);
    js_ReportFailure(cx, "couldn't create AppletClassLoader for JavaScript");
    return nullptr;
  }
  // The count starts at 1 for the caller and goes to 2 when the script keeps the record too.
  // Without a running script nothing caches it, so it goes away when the caller releases it.
  auto* r = new ScriptClassLoaderRecord{1, Pin(env, loader), 0};
  r->marker = MarkerIn(env, cx, loader);
  if (!r->marker) {
    // The count is still 1, so this frees the record and the loader reference. It isn't attached
    // to the script, and the next call tries again from the start.
    ReleaseRecord(env, r);
    return nullptr;
  }
  if (script) {
    ++r->refs;
    script->javaData = r;
  }
  return r;
}

// A marker entry for the time a script's call is in Java.
class MarkerFrame {
 public:
  // Getting the record may call Java, so that happens before the lock is taken. If it fails no
  // entry is pushed, the error has been reported, and the caller must test ok() before using
  // marker(), which reads the record.
  MarkerFrame(ScriptContext* cx, JRIEnv* env) : env_(env), record_(ScriptClassLoader(cx, env)) {
    if (!record_) return;
    std::lock_guard<std::mutex> hold(S().lock);
    S().markers.push_back({cx, record_->marker, cx->fp});
  }
  ~MarkerFrame() {
    if (!record_) return;
    {
      std::lock_guard<std::mutex> hold(S().lock);
      // Removes the last entry without looking at it, so these objects must be destroyed in the
      // reverse order of their making, as local variables are. The entry goes before the record is
      // released, because it uses the record's marker reference.
      S().markers.pop_back();
    }
    ReleaseRecord(env_, record_);
  }
  MarkerFrame(const MarkerFrame&) = delete;
  MarkerFrame& operator=(const MarkerFrame&) = delete;
  bool ok() const { return record_ != nullptr; }
  JRIClass marker() const { return Local(env_, record_->marker); }

 private:
  JRIEnv* env_;
  ScriptClassLoaderRecord* record_;
};

// ---- Exceptions ------------------------------------------------------------------------

bool ReportException(ScriptContext* cx, JRIEnv* env) {
  // Errors after the oldest are dropped, as the first one is the cause and the others tend to
  // follow from it. With no exception pending the list is emptied and true returned; false means
  // an error has been reported to the script.
  auto& saved = S().saved[cx];
  while (saved.size() > 1) saved.pop_back();
  JRIRef e = Pending(env);
  if (!e) {
    saved.clear();
    return true;
  }
  // Cleared before the calls below, which go back into Java and would otherwise run with an
  // exception pending. The handle e remains usable within the native scope.
  Clear(env);
  ClassInfo* c = InfoFor(env, ClassOf(env, e));
  std::string name = c ? c->name : "?";
  if (!saved.empty() && name != "corvanis/javascript/JSException") {
    SavedError& s = saved.front();
    js_ReportFailure(cx, "%s", s.message.c_str());
  } else if (N<uint8_t>(env, JRI_IsInstanceOf, e, Local(env, g_pinned.throwable))) {
    JRIRef message = CallObject(env, e, "getMessage", "()Ljava/lang/String;", nullptr);
    // getMessage can raise an exception itself. That one is dropped and the message comes out
    // empty, so that reporting doesn't start over.
    Clear(env);
    js_ReportFailure(cx, "uncaught Java exception %s (\"%s\")", name.c_str(), Utf8(env, message).c_str());
  } else {
    js_ReportFailure(cx, "uncaught Java exception of class %s", name.c_str());
  }
  saved.clear();
  return false;
}

// Runs a method (or constructor) through the marker: the result object,
// or null with the script error reported when Java raised.
bool CallThroughMarker(ScriptContext* cx, JRIEnv* env, ClassInfo* owner, const Member& m, JRIRef target, JRIArray args,
                       JRIRef* result) {
  // Keeps the marker entry in place while Java runs, so that js_ContextOnJavaStack and
  // js_MarkerEntry can connect the marker class on the Java stack with this context.
  MarkerFrame marker(cx, env);
  if (!marker.ok()) return false;
  JRIValue a[5];
  a[0].l = Local(env, owner->cls);
  a[1].l = NewJavaStringUTF(env, m.name.c_str());
  a[2].l = NewJavaStringUTF(env, m.sig.c_str());
  // Null for static methods and constructors. The class, name and signature tell the marker's call
  // which member to run, so no method id is handed over.
  a[3].l = target;
  a[4].l = args;
  *result = CallStatic(env, marker.marker(), "call",
                       "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Ljava/lang/Object;[Ljava/lang/Object;)"
                       "Ljava/lang/Object;",
                       a);
  return ReportException(cx, env);
}

// ---- Boxes ------------------------------------------------------------------------------
struct Box {
  char letter;
  const char* cls;
  const char* valueOf;
  const char* unbox;
  int type;
};
// One row per primitive letter. The type index must fit the row's unboxing method, since CallTyped
// picks the table slot from it.
const Box kBoxes[] = {{'Z', "java/lang/Boolean", "(Z)Ljava/lang/Boolean;", "booleanValue", JRI_T_BOOLEAN},
                      {'B', "java/lang/Byte", "(B)Ljava/lang/Byte;", "byteValue", JRI_T_BYTE},
                      {'C', "java/lang/Character", "(C)Ljava/lang/Character;", "charValue", JRI_T_CHAR},
                      {'S', "java/lang/Short", "(S)Ljava/lang/Short;", "shortValue", JRI_T_SHORT},
                      {'I', "java/lang/Integer", "(I)Ljava/lang/Integer;", "intValue", JRI_T_INT},
                      {'J', "java/lang/Long", "(J)Ljava/lang/Long;", "longValue", JRI_T_LONG},
                      {'F', "java/lang/Float", "(F)Ljava/lang/Float;", "floatValue", JRI_T_FLOAT},
                      {'D', "java/lang/Double", "(D)Ljava/lang/Double;", "doubleValue", JRI_T_DOUBLE}};
const Box* BoxOf(char letter) {
  for (const Box& b : kBoxes)
    if (b.letter == letter) return &b;
  // Null means the letter isn't a primitive: 'L', '[' and 'V' end up here, and Boxed and Unboxed
  // then treat the value as a reference.
  return nullptr;
}
JRIRef Boxed(JRIEnv* env, char letter, const JRIValue& v) {
  const Box* b = BoxOf(letter);
  if (!b) return v.l;
  // Goes through the wrapper class's static valueOf, so the int 5 arrives as an Integer. An
  // exception stays pending for the caller to handle.
  return CallStatic(env, JRI_FindClassOf(env, b->cls), "valueOf", b->valueOf, &v);
}
JRIValue Unboxed(JRIEnv* env, char letter, JRIRef o) {
  JRIValue v{};
  const Box* b = BoxOf(letter);
  if (!b) {
    v.l = o;
    return v;
  }
  // A null box gives a zero value of the wanted type instead of a method call on a null object.
  if (!o) return v;
  // Builds the signature of the unboxing method from the letter: for 'I' it is "()I", called on
  // intValue.
  char sig[4] = {'(', ')', letter, 0};
  switch (letter) {
    case 'Z': v.z = CallTyped<uint8_t>(env, b->type, o, b->unbox, sig); break;
    case 'B': v.b = CallTyped<int8_t>(env, b->type, o, b->unbox, sig); break;
    case 'C': v.c = CallTyped<uint16_t>(env, b->type, o, b->unbox, sig); break;
    case 'S': v.s = CallTyped<int16_t>(env, b->type, o, b->unbox, sig); break;
    case 'I': v.i = CallTyped<int32_t>(env, b->type, o, b->unbox, sig); break;
    case 'J': v.j = CallTyped<int64_t>(env, b->type, o, b->unbox, sig); break;
    case 'F': v.f = CallTyped<float>(env, b->type, o, b->unbox, sig); break;
    default: v.d = CallTyped<double>(env, b->type, o, b->unbox, sig); break;
  }
  return v;
}

// ---- Script classes ----------------------------------------------------------------------
bool PackageSet(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*);
bool PackageResolve(ScriptContext*, ScriptObject*, ScriptValue);
bool PackageConvert(ScriptContext*, ScriptObject*, ScriptType, ScriptValue*);
void PackageFinalize(ScriptContext*, ScriptObject*);
bool JavaGet(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*);
bool JavaSet(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*);
bool JavaEnumerate(ScriptContext*, ScriptObject*);
bool JavaResolve(ScriptContext*, ScriptObject*, ScriptValue);
bool JavaConvert(ScriptContext*, ScriptObject*, ScriptType, ScriptValue*);
void ReflectionFinalize(ScriptContext*, ScriptObject*);
bool ArrayGet(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*);
bool ArraySet(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*);
bool ArrayEnumerate(ScriptContext*, ScriptObject*);
bool ArrayResolve(ScriptContext*, ScriptObject*, ScriptValue);
bool ArrayConvert(ScriptContext*, ScriptObject*, ScriptType, ScriptValue*);
bool SlotGet(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*);
bool SlotSet(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*);
bool SlotConvert(ScriptContext*, ScriptObject*, ScriptType, ScriptValue*);
void SlotFinalize(ScriptContext*, ScriptObject*);

// The private is the package path, allocated with strdup, or null for the root object. Members
// aren't stored in advance: PackageResolve creates them when a script first names them, and
// assignments end in PackageSet.
const ScriptClass kPackageClass = {"JavaPackage",
                                   SCRIPT_CLASS_HAS_PRIVATE,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   PackageSet,
                                   js_StubEnumerateHook,
                                   PackageResolve,
                                   PackageConvert,
                                   PackageFinalize,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
// The private is a JavaReflection. An object of this class without one is a prototype, and the
// hooks test for that before they touch Java.
const ScriptClass kJavaClass = {"Java",
                                SCRIPT_CLASS_HAS_PRIVATE,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                JavaGet,
                                JavaSet,
                                JavaEnumerate,
                                JavaResolve,
                                JavaConvert,
                                ReflectionFinalize,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
const ScriptClass kArrayClass = {"JavaArray",
                                 SCRIPT_CLASS_HAS_PRIVATE,
                                 js_StubPropertyHook,
                                 js_StubPropertyHook,
                                 ArrayGet,
                                 ArraySet,
                                 ArrayEnumerate,
                                 ArrayResolve,
                                 ArrayConvert,
                                 ReflectionFinalize,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
// Stands for a field and a method that share a name. Conversion decides which is meant, and
// properties other than "assign" are refused.
const ScriptClass kSlotClass = {"JavaSlot",
                                SCRIPT_CLASS_HAS_PRIVATE,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                SlotGet,
                                SlotSet,
                                js_StubEnumerateHook,
                                js_StubResolveHook,
                                SlotConvert,
                                SlotFinalize,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

JavaReflection* ReflectionOf(ScriptContext* cx, ScriptObject* obj) {
  if (!obj) return nullptr;
  // Compares the address of the class record, so an object of another class isn't mistaken for a
  // reflection whatever its private holds. A prototype passes this test but has no private, and
  // the result is null for it too.
  const ScriptClass* c = js_ObjClassRecord(obj);
  if (c != &kJavaClass && c != &kArrayClass) return nullptr;
  return static_cast<JavaReflection*>(js_PrivateOf(cx, obj));
}

ScriptObject* MakeReflection(ScriptContext* cx, JRIEnv* env, int kind, JRIRef object, ClassInfo* cls, char elementSig,
                             ScriptObject* reuse) {
  int32_t hash = IdentityHash(env, object);
  std::vector<JavaReflection*> candidates;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto [from, to] = S().reflections.equal_range(hash);
    for (auto it = from; it != to; ++it) candidates.push_back(it->second);
  }
  // The kind is compared as well as the object: a java.lang.Class can be reflected as an ordinary
  // object (kind 1) and as the class it stands for (kind 2), and the two behave differently.
  for (JavaReflection* r : candidates)
    if (r->kind == kind && Same(env, Local(env, r->object), object)) return r->self;
  const ScriptClass* sc = kind == 3 ? &kArrayClass : &kJavaClass;
  // An object offered for reuse is taken only if it has the right class and no private yet. If the
  // Java object already has a reflection, the loop above has returned that one and the offered
  // object is ignored.
  ScriptObject* o = reuse && js_ObjClassRecord(reuse) == sc && !js_PrivateOf(cx, reuse)
                        ? reuse
                        : js_CreateObject(cx, sc, nullptr, nullptr);
  if (!o || (o != reuse && !js_SetObjPrototype(cx, o, nullptr))) return nullptr;
  // From a successful js_AttachPrivate on, the script object owns r and the finalizer frees it.
  // Until then the record and its global reference have to be undone by hand, as the failure
  // branch does.
  auto* r = new JavaReflection{kind, Pin(env, object), cls, elementSig, hash, o, 0};
  if (!js_AttachPrivate(cx, o, r)) {
    Unpin(env, r->object);
    delete r;
    return nullptr;
  }
  if (kind == 3) {
    JRIValue arg{};
    arg.l = object;
    // Read once and kept, since the length of a Java array can't change. Index checks then need no
    // call into Java.
    r->length =
        CallStaticInt(env, JRI_FindClassOf(env, "java/lang/reflect/Array"), "getLength", "(Ljava/lang/Object;)I", &arg);
    Clear(env);
    // Not read-only, so that an assignment reaches the set hook's refusal.
    if (!js_DefineByName(cx, o, "length", js_IntValue(r->length), nullptr, nullptr, SCRIPT_PROP_PERMANENT, nullptr))
      return nullptr;
  }
  std::lock_guard<std::mutex> hold(S().lock);
  // Entered last, when the object is complete. If defining "length" failed before, the finalizer
  // still frees r: its search finds no entry, and the rest of the cleanup goes ahead.
  S().reflections.emplace(hash, r);
  return o;
}

ScriptObject* ReflectObject(ScriptContext* cx, JRIEnv* env, JRIRef object) {
  if (!object) return nullptr;
  ClassInfo* c = InfoFor(env, ClassOf(env, object));
  if (!c) return nullptr;
  // For an array the record passed on describes the elements, not the array class, so conversions
  // can compare element types directly.
  if (c->array) return MakeReflection(cx, env, 3, object, c->element, c->elementSig, nullptr);
  return MakeReflection(cx, env, 1, object, c, 0, nullptr);
}

ScriptObject* ReflectClass(ScriptContext* cx, JRIEnv* env, JRIClass clazz) {
  ClassInfo* c = InfoFor(env, clazz);
  // The reflected object is the Class itself. Member searches on kind 2 then look for static
  // members of c.
  return c ? MakeReflection(cx, env, 2, clazz, c, 0, nullptr) : nullptr;
}

void ReflectionFinalize(ScriptContext*, ScriptObject* obj) {
  // Runs during collection without a context. After js_StopBridge the record's reference is 0 and
  // the table is empty: nothing is found to erase, and the 0 put on the doomed list is ignored by
  // Unpin.
  auto* r = static_cast<JavaReflection*>(js_PrivateOf(nullptr, obj));
  if (!r) return;
  std::lock_guard<std::mutex> hold(S().lock);
  auto [from, to] = S().reflections.equal_range(r->hash);
  for (auto it = from; it != to; ++it)
    if (it->second == r) {
      S().reflections.erase(it);
      break;
    }
  S().doomed.push_back(r->object);
  delete r;
}

// ---- Values: script to Java ------------------------------------------------------------

// The element after p (p at its first character); null when malformed.
const char* SkipElement(const char* p) {
  while (*p == '[') ++p;
  if (*p == 'L') {
    const char* end = std::strchr(p, ';');
    return end ? end + 1 : nullptr;
  }
  return *p ? p + 1 : nullptr;
}

// The class an "L" element names, through the loader of the class that
// declares the member.
JRIClass ClassNamed(JRIEnv* env, ClassInfo* owner, const std::string& name) {
  // The two most frequent names come from the pinned classes. Others are looked up once per
  // declaring class and then taken from owner->resolved; a name that wasn't found isn't remembered
  // and is tried again.
  if (name == "java/lang/Object") return Local(env, g_pinned.object);
  if (name == "java/lang/String") return Local(env, g_pinned.string);
  if (owner) {
    auto found = owner->resolved.find(name);
    if (found != owner->resolved.end()) return Local(env, found->second);
  }
  JRIClass c = nullptr;
  // The same name can mean different classes in different loaders, so the loader of the declaring
  // class is used. For a class of the bootstrap loader this is null, which forName accepts as that
  // loader.
  JRIRef loader =
      owner ? CallObject(env, Local(env, owner->cls), "getClassLoader", "()Ljava/lang/ClassLoader;", nullptr) : nullptr;
  Clear(env);
  JRIValue a[3];
  std::string dotted = name;
  for (char& ch : dotted)
    if (ch == '/') ch = '.';
  a[0].l = NewJavaStringUTF(env, dotted.c_str());
  // The array isn't initialized, so the wide member is zeroed before the narrow one is set. The
  // false value asks forName not to initialize the class, so matching overloads doesn't run static
  // initializers.
  a[1].j = 0;
  a[1].z = 0;
  a[2].l = loader;
  c = CallStatic(env, Local(env, g_pinned.classClass), "forName",
                 "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", a);
  if (Pending(env)) {
    Clear(env);
    return nullptr;
  }
  if (owner && c) owner->resolved[name] = Pin(env, c);
  return c;
}

int32_t DoubleToInt(double d) {
  // A C++ cast of a value outside the int range, or of NaN, is undefined, so those give INT32_MIN
  // instead. 3.9 becomes 3 and -3.9 becomes -3, while 3e9 becomes -2147483648.
  if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}
int64_t DoubleToLong(double d) {
  // Follows Java's own conversion: NaN gives 0 and values too large or too small stop at the
  // limits. The upper test uses 2 to the 63rd, since INT64_MAX itself has no exact double.
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// One script value for the element at sig; *out holds the Java value (an
// object handle for "L" and "["). With test, nothing is made.
bool ScriptToJava(ScriptContext* cx, JRIEnv* env, ScriptValue v, const char* sig, ClassInfo* owner, bool test,
                  JRIValue* out) {
  JRIValue r{};
  switch (*sig) {
    case 'B':
    case 'C':
    case 'I':
    case 'S': {
      if (js_IsInt(v)) r.i = js_ValueToInt(v);
      else if (js_IsDouble(v)) r.i = DoubleToInt(js_ValueToDouble(v));
      else return false;
      // Narrowing keeps the low bits and doesn't refuse large values. 300 becomes the byte 44,
      // 70000 the short 4464, and -1 the char 65535.
      if (*sig == 'B') r.i = static_cast<int8_t>(r.i);
      if (*sig == 'S') r.i = static_cast<int16_t>(r.i);
      if (*sig == 'C') r.i = static_cast<uint16_t>(r.i);
      break;
    }
    case 'D':
    case 'F': {
      double d;
      if (js_IsInt(v)) d = js_ValueToInt(v);
      else if (js_IsDouble(v)) d = js_ValueToDouble(v);
      else return false;
      if (*sig == 'F') r.f = static_cast<float>(d);
      else r.d = d;
      break;
    }
    case 'J':
      if (js_IsInt(v)) r.j = js_ValueToInt(v);
      else if (js_IsDouble(v)) r.j = DoubleToLong(js_ValueToDouble(v));
      else return false;
      break;
    case 'Z':
      // Only a script boolean fits a Java boolean. Numbers and strings aren't coerced, which keeps
      // f(boolean) from matching a call such as f(1).
      if (!js_IsBoolean(v)) return false;
      r.z = js_ValueToBool(v) ? 1 : 0;
      break;
    case 'L': {
      // sig can point into the middle of a method signature, so the name ends at the first
      // semicolon and not at the end of the text: "Ljava/lang/String;I)V" gives
      // "java/lang/String".
      const char* end = std::strchr(sig, ';');
      std::string name = end ? std::string(sig + 1, end) : "java/lang/Object";
      if (js_IsNull(v)) break;
      JRIClass target = ClassNamed(env, owner, name);
      if (!target) return false;
      if (js_IsObject(v)) {
        ScriptObject* o = js_ValueToObject(v);
        JavaReflection* jr = ReflectionOf(cx, o);
        // A reflected object or array passes its own Java object, so it comes back to Java
        // unchanged. A reflected class (kind 2) goes to the branch below and is wrapped like any
        // script object. One whose Java class doesn't fit falls through to the string conversion.
        if (jr && (jr->kind == 1 || jr->kind == 3)) {
          JRIRef obj = Local(env, jr->object);
          if (Assignable(env, ClassOf(env, obj), target)) {
            r.l = obj;
            break;
          }
        } else if (Assignable(env, Local(env, g_pinned.jsObject), target)) {
          // Test runs happen for each overload considered. Creating a wrapper there would allocate
          // a Java object and pin a script root for methods that aren't called.
          if (!test) {
            r.l = js_ScriptObjectWrapper(cx, o);
            if (!r.l) return false;
          }
          break;
        }
      } else if (js_IsNumber(v) && Assignable(env, Local(env, g_pinned.doubleClass), target)) {
        if (!test) {
          JRIValue d{};
          // Numbers become a Double even when the script value is an integer, so 3 passed for an
          // Object parameter arrives as 3.0.
          d.d = js_IsInt(v) ? js_ValueToInt(v) : js_ValueToDouble(v);
          r.l = Boxed(env, 'D', d);
        }
        break;
      } else if (js_IsBoolean(v) && Assignable(env, Local(env, g_pinned.boolean), target)) {
        if (!test) {
          JRIValue b{};
          b.z = js_ValueToBool(v) ? 1 : 0;
          r.l = Boxed(env, 'Z', b);
        }
        break;
      }
      // The last choice: a value not handled above is passed as its text if the parameter accepts
      // a String. That includes undefined and script objects. With test set the text isn't made,
      // so the real conversion can still fail later.
      if (!Assignable(env, Local(env, g_pinned.string), target)) return false;
      if (!test) {
        ScriptString* s = js_ValueAsString(cx, v);
        if (!s) return false;
        r.l = NewJavaString(env, js_StringChars(s), js_StringCharCount(s));
      }
      break;
    }
    case '[': {
      if (js_IsNull(v)) break;
      if (!js_IsObject(v)) return false;
      JavaReflection* jr = ReflectionOf(cx, js_ValueToObject(v));
      // Only a reflected Java array fits an array parameter; script arrays aren't copied over.
      // Parameters with more than one dimension, such as "[[I", are refused here.
      if (!jr || jr->kind != 3 || sig[1] == '[') return false;
      if (sig[1] == 'L') {
        const char* end = std::strchr(sig, ';');
        JRIClass named = end ? ClassNamed(env, owner, std::string(sig + 2, end)) : nullptr;
        // For object arrays the element classes are compared, so a String[] is accepted for an
        // Object[] parameter. Primitive elements must have the same letter: an int[] isn't taken
        // for a long[].
        if (jr->elementSig != 'L' || !jr->cls || !named || !Assignable(env, Local(env, jr->cls->cls), named))
          return false;
      } else if (jr->elementSig != sig[1]) {
        return false;
      }
      r.l = Local(env, jr->object);
      break;
    }
    default: return false;
  }
  if (out) *out = r;
  return true;
}

// ---- Values: Java to script --------------------------------------------------------------

bool JavaObjectToScript(ScriptContext* cx, JRIEnv* env, JRIRef o, ScriptValue* vp) {
  if (!o) {
    *vp = SCRIPT_NULL;
    return true;
  }
  // A JSObject made by js_ScriptObjectWrapper is turned back into the script object it stands for,
  // so a round trip through Java keeps identity. The class must match exactly. An id no longer in
  // the table gives null.
  if (g_pinned.jsObject && Same(env, ClassOf(env, o), Local(env, g_pinned.jsObject))) {
    int32_t id = N<int32_t>(env, JRI_GetField + JRI_T_INT, o, g_pinned.internal);
    std::lock_guard<std::mutex> hold(S().lock);
    auto found = S().wrapperIds.find(id);
    *vp = found != S().wrapperIds.end() ? js_ObjectValue(found->second->object) : SCRIPT_NULL;
    return true;
  }
  ScriptObject* r = ReflectObject(cx, env, o);
  if (!r) {
    js_ReportFailure(cx, "can't convert Java object to JavaScript object");
    return false;
  }
  *vp = js_ObjectValue(r);
  return true;
}

bool JavaToScript(ScriptContext* cx, JRIEnv* env, char letter, const JRIValue& v, ScriptValue* vp) {
  switch (letter) {
    case 'B': *vp = js_IntValue(v.b); return true;
    // A Java char arrives as its code, so 'A' is the number 65 and not a string.
    case 'C': *vp = js_IntValue(v.c); return true;
    case 'S': *vp = js_IntValue(v.s); return true;
    case 'I':
      // Integers that don't fit the engine's tagged form are stored as doubles. A double holds a
      // 32-bit value exactly, so nothing is lost.
      if (js_IntFits(v.i)) {
        *vp = js_IntValue(v.i);
        return true;
      }
      return js_TaggedDouble(cx, v.i, vp);
    // Long values beyond 2 to the 53rd are rounded: 9007199254740993 arrives as 9007199254740992.
    case 'J': return js_TaggedDouble(cx, static_cast<double>(v.j), vp);
    case 'F': return js_TaggedDouble(cx, v.f, vp);
    case 'D': return js_TaggedDouble(cx, v.d, vp);
    case 'Z': *vp = js_BoolValue(v.z != 0); return true;
    case 'V': *vp = SCRIPT_VOID; return true;
    case 'L':
    case '[': return JavaObjectToScript(cx, env, v.l, vp);
    default: js_ReportFailure(cx, "unknown Java signature character '%c'", letter); return false;
  }
}

int TypeOfLetter(char letter) {
  switch (letter) {
    case 'Z': return JRI_T_BOOLEAN;
    case 'B': return JRI_T_BYTE;
    case 'C': return JRI_T_CHAR;
    case 'S': return JRI_T_SHORT;
    case 'I': return JRI_T_INT;
    case 'J': return JRI_T_LONG;
    case 'F': return JRI_T_FLOAT;
    case 'D': return JRI_T_DOUBLE;
    // 'L' and '[' both come here, since objects and arrays use the same reference entries.
    default: return JRI_T_OBJECT;
  }
}

JRIFieldID FieldIdOf(JRIEnv* env, const Member& f) {
  JRIClass c = Local(env, f.owner->cls);
  return (f.flags & kStatic) ? N<JRIFieldID>(env, JRI_GetStaticFieldID, c, f.name.c_str(), f.sig.c_str())
                             : N<JRIFieldID>(env, JRI_GetFieldID, c, f.name.c_str(), f.sig.c_str());
}

bool ReadField(ScriptContext* cx, JRIEnv* env, JRIRef target, const Member& f, ScriptValue* vp) {
  if (!(f.flags & kPublic)) {
    js_ReportFailure(cx, "can't access Java field %s", f.name.c_str());
    return false;
  }
  JRIFieldID id = FieldIdOf(env, f);
  bool isStatic = (f.flags & kStatic) != 0;
  JRIRef where = isStatic ? Local(env, f.owner->cls) : target;
  // The entry is the base slot plus the type index of the field's letter. The switch below must
  // call it with the matching C++ type, because the value comes back through a function pointer of
  // that type.
  int slot = (isStatic ? JRI_GetStaticField : JRI_GetField) + TypeOfLetter(f.sig[0]);
  JRIValue v{};
  switch (f.sig[0]) {
    case 'Z': v.z = N<uint8_t>(env, slot, where, id); break;
    case 'B': v.b = N<int8_t>(env, slot, where, id); break;
    case 'C': v.c = N<uint16_t>(env, slot, where, id); break;
    case 'S': v.s = N<int16_t>(env, slot, where, id); break;
    case 'I': v.i = N<int32_t>(env, slot, where, id); break;
    case 'J': v.j = N<int64_t>(env, slot, where, id); break;
    case 'F': v.f = N<float>(env, slot, where, id); break;
    case 'D': v.d = N<double>(env, slot, where, id); break;
    default: v.l = N<JRIRef>(env, slot, where, id); break;
  }
  // Catches what the lookup of the id or the read left pending. v isn't used unless this succeeds.
  if (!ReportException(cx, env)) return false;
  return JavaToScript(cx, env, f.sig[0], v, vp);
}

bool WriteField(ScriptContext* cx, JRIEnv* env, JRIRef target, const Member& f, ScriptValue v) {
  if (!(f.flags & kPublic)) {
    js_ReportFailure(cx, "can't access field %s", f.name.c_str());
    return false;
  }
  JRIValue j{};
  // The conversion comes before the write, so a value that doesn't fit leaves the field untouched.
  // This failure isn't reported here; JavaSet adds the message.
  if (!ScriptToJava(cx, env, v, f.sig.c_str(), f.owner, false, &j)) return false;
  JRIFieldID id = FieldIdOf(env, f);
  bool isStatic = (f.flags & kStatic) != 0;
  JRIRef where = isStatic ? Local(env, f.owner->cls) : target;
  int slot = (isStatic ? JRI_SetStaticField : JRI_SetField) + TypeOfLetter(f.sig[0]);
  switch (f.sig[0]) {
    case 'Z':
    case 'B':
    case 'C':
    case 'S':
    // The small integer types are all passed as int, and ScriptToJava has already cut j.i to the
    // field's width. A boolean sits in z and is widened separately.
    case 'I': N<void>(env, slot, where, id, f.sig[0] == 'Z' ? int(j.z) : j.i); break;
    case 'J': N<void>(env, slot, where, id, j.j); break;
    case 'F': N<void>(env, slot, where, id, j.f); break;
    case 'D': N<void>(env, slot, where, id, j.d); break;
    default: N<void>(env, slot, where, id, j.l); break;
  }
  return ReportException(cx, env);
}

// ---- Methods ------------------------------------------------------------------------------

bool ArgsConvert(ScriptContext* cx, JRIEnv* env, const Member& m, unsigned argc, ScriptValue* argv, bool test,
                 std::vector<JRIValue>* out, std::string* letters) {
  // Walks the signature and the arguments together, starting after the parenthesis. For
  // "(ILjava/lang/String;)V" and the arguments 3 and "a", k reaches 2 and letters is "IL". Too few
  // arguments stop the loop early, and extra ones fail the final comparison.
  const char* p = m.sig.c_str() + 1;
  unsigned k = 0;
  while (*p && *p != ')') {
    if (k >= argc) return false;
    JRIValue v{};
    if (!ScriptToJava(cx, env, argv[k], p, m.owner, test, &v)) return false;
    if (out) out->push_back(v);
    // Keeps the first character of each element, '[' for arrays, which is what Boxed needs to tell
    // primitives from references.
    if (letters) letters->push_back(*p);
    p = SkipElement(p);
    if (!p) return false;
    ++k;
  }
  return k == argc;
}

std::string ArgTypeList(ScriptContext* cx, unsigned argc, ScriptValue* argv) {
  std::string out;
  for (unsigned k = 0; k < argc; ++k) {
    if (k) out += ", ";
    ScriptValue v = argv[k];
    if (js_IsVoid(v)) out += "void";
    else if (js_IsNull(v)) out += "null";
    else if (js_IsObject(v))
      out += js_ValueKind(cx, v) == SCRIPT_TYPE_FUNCTION ? "function" : js_ObjClassRecord(js_ValueToObject(v))->name;
    else if (js_IsString(v)) out += "string";
    else if (js_IsNumber(v)) out += "number";
    else out += "boolean";
  }
  return out;
}

const Member* ChooseMethod(ScriptContext* cx, JRIEnv* env, ClassInfo* c, bool isStatic, const char* name, int argc,
                           ScriptValue* argv, bool report) {
  const Member* chosen = nullptr;
  int chosenObjects = 0;
  ClassInfo* start = c;
  // Superclasses are searched only while nothing has matched. A method of the subclass that
  // accepts the arguments is thus preferred to a closer match further up.
  for (; c && !chosen; c = c->super)
    for (size_t k = c->methods.size(); k-- > 0;) {
      const Member& m = c->methods[k];
      if (((m.flags & kStatic) != 0) != isStatic || m.name != name) continue;
      // A negative argc asks whether a method of this name exists, whatever its parameters.
      // Otherwise the arguments are tried without creating Java objects.
      if (argc >= 0 && !ArgsConvert(cx, env, m, unsigned(argc), argv, true, nullptr, nullptr)) continue;
      // The machine lists a class's methods in an order of its own, not
      // the class file's: among overloads that all accept the arguments,
      // the one taking the fewest objects in place of primitives wins,
      // then the one listed first.
      int objects = 0;
      // For the argument 3, "(I)V" counts 0 and "(Ljava/lang/Object;)V" counts 1, so the int
      // version wins in either listing order. On a tie the later visit replaces the earlier one,
      // and since the loop runs backwards that leaves the method listed first.
      for (const char* p = m.sig.c_str() + 1; p && *p && *p != ')'; p = SkipElement(p)) objects += *p == 'L';
      if (chosen && objects > chosenObjects) continue;
      chosen = &m;
      chosenObjects = objects;
    }
  // Access is judged after the choice, so the message can say that the matching method isn't
  // public instead of claiming there is none.
  if (chosen && (chosen->flags & kPublic)) return chosen;
  if (report) {
    const char* what = std::strcmp(name, "<init>") == 0 ? "constructor" : "method";
    std::string types = argc > 0 ? ArgTypeList(cx, unsigned(argc), argv) : "";
    char text[512];
    if (chosen)
      std::snprintf(text, sizeof text, "Java %s %s.%s is not public (%s)", what, start->name.c_str(), name,
                    types.c_str());
    else
      std::snprintf(text, sizeof text, "no Java %s %s.%s matching JavaScript arguments (%s)", what, start->name.c_str(),
                    name, types.c_str());
    js_ReportFailure(cx, "%s", text);
  }
  return nullptr;
}

bool CallMethod(ScriptContext* cx, JRIEnv* env, JRIRef target, const Member& m, unsigned argc, ScriptValue* argv,
                ScriptValue* rval, JRIRef* made = nullptr) {
  std::vector<JRIValue> values;
  std::string letters;
  // The same walk that ChooseMethod made, now creating the Java values. It can still fail, for
  // example when a script object's conversion to text does.
  if (!ArgsConvert(cx, env, m, argc, argv, false, &values, &letters)) {
    js_ReportFailure(cx, "internal error: argument conversion failed");
    return false;
  }
  JRIArray args = N<JRIArray>(env, JRI_NewObjectArray, static_cast<int32_t>(values.size()), Local(env, g_pinned.object),
                              static_cast<JRIRef>(nullptr));
  // The marker's call takes an Object array, so primitives are boxed by the letters collected with
  // them. Exceptions from boxing or storing are checked once, after the loop.
  for (size_t k = 0; k < values.size(); ++k)
    N<void>(env, JRI_SetObjectArrayElement, args, static_cast<int32_t>(k), Boxed(env, letters[k], values[k]));
  if (!ReportException(cx, env)) return false;
  JRIRef result = nullptr;
  if (!CallThroughMarker(cx, env, m.owner, m, target, args, &result)) return false;
  // Constructors come this way: the new object is handed over as a raw handle, and rval isn't set.
  // The handle is good only within the caller's native scope.
  if (made) {
    *made = result;
    return true;
  }
  const char* ret = std::strchr(m.sig.c_str(), ')');
  // The result type is the character after the parenthesis: 'L' for "(I)Ljava/lang/String;", 'V'
  // for "(I)V". The marker returned an object in either case, so primitives are unboxed next.
  char letter = ret ? ret[1] : 'V';
  JRIValue v = Unboxed(env, letter, result);
  if (!ReportException(cx, env)) return false;
  if (!JavaToScript(cx, env, letter, v, rval)) {
    js_ReportFailure(cx, "can't convert Java return value with signature %s", ret ? ret + 1 : "V");
    return false;
  }
  return true;
}

// A no-argument method by name through the marker; false (nothing
// reported) when the class has none or it raised.
bool CallByName(ScriptContext* cx, JRIEnv* env, JavaReflection* r, const char* name, const char* sig,
                ScriptValue* rval) {
  for (ClassInfo* c = r->cls; c; c = c->super)
    for (const Member& m : c->methods)
      if (m.name == name && m.sig == sig && (m.flags & kPublic) && !(m.flags & kStatic)) {
        // The call is an attempt whose failure the caller answers with another conversion, so the
        // error reporter is taken away for its duration and then put back. The first method that
        // matches decides, whether or not it succeeds.
        ScriptErrorReporter old = js_InstallErrorReporter(cx, nullptr);
        bool ok = CallMethod(cx, env, Local(env, r->object), m, 0, nullptr, rval);
        js_InstallErrorReporter(cx, old);
        return ok;
      }
  return false;
}

bool MethodNative(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &kJavaClass, argv)) return false;
  JavaReflection* r = ReflectionOf(cx, obj);
  if (!r) {
    js_ReportFailure(cx, "illegal operation on Java prototype object");
    return false;
  }
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  // The function object stands for a name, not for one overload. The name is read back from the
  // callee, which sits two places before the first argument, and the overload is chosen anew from
  // the arguments of each call.
  ScriptFunction* fun = js_FunctionOfValue(cx, argv[-2]);
  const char* name = fun ? js_FunctionNameText(fun) : "";
  bool isStatic = r->kind == 2;
  const Member* m = ChooseMethod(cx, env, r->cls, isStatic, name, int(argc), argv, true);
  if (!m) return false;
  return CallMethod(cx, env, isStatic ? nullptr : Local(env, r->object), *m, argc, argv, rval);
}

bool ConstructorNative(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptObject* callee = js_ValueToObject(argv[-2]);
  ScriptValue id = SCRIPT_VOID;
  // JavaConvert stored the class id on the function it made. A function without it, or with an id
  // that isn't an integer, ends in the error below.
  if (!callee || !js_GetNamed(cx, callee, "#javaClass", &id)) return false;
  ClassInfo* c = js_IsInt(id) ? InfoById(js_ValueToInt(id)) : nullptr;
  if (!c || (c->modifiers & (kInterface | kAbstract))) {
    js_ReportFailure(cx, "can't instantiate Java class");
    return false;
  }
  if (!(c->modifiers & kPublic)) {
    js_ReportFailure(cx, "can't access Java class");
    return false;
  }
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  const Member* m = ChooseMethod(cx, env, c, false, "<init>", int(argc), argv, true);
  // The search goes on to superclasses when the class has no fitting constructor. Constructors
  // aren't inherited in Java, so one found further up is refused.
  if (!m || m->owner != c) {
    if (m) js_ReportFailure(cx, "illegal access to Java constructor");
    return false;
  }
  JRIRef made = nullptr;
  if (!CallMethod(cx, env, nullptr, *m, argc, argv, rval, &made)) return false;
  // If the object the script call supplied is an empty Java object, it becomes the reflection.
  // Otherwise MakeReflection creates one.
  ScriptObject* reuse = obj && js_ObjClassRecord(obj) == &kJavaClass && !js_PrivateOf(cx, obj) ? obj : nullptr;
  ScriptObject* o = MakeReflection(cx, env, 1, made, c, 0, reuse);
  if (!o) return false;
  *rval = js_ObjectValue(o);
  return true;
}

// ---- JavaPackage --------------------------------------------------------------------------

ScriptObject* DefinePackage(ScriptContext* cx, ScriptObject* obj, const char* name, const char* path, unsigned attrs) {
  ScriptObject* p = js_CreateObject(cx, &kPackageClass, nullptr, nullptr);
  if (!p || !js_SetObjPrototype(cx, p, nullptr)) return nullptr;
  // The object owns this copy once it is attached, and PackageFinalize frees it. Until then a
  // failure has to free it here.
  char* copy = path ? strdup(path) : nullptr;
  if ((path && !copy) || !js_AttachPrivate(cx, p, copy)) {
    std::free(copy);
    return nullptr;
  }
  if (!js_DefineByName(cx, obj, name, js_ObjectValue(p), nullptr, nullptr, attrs, nullptr)) return nullptr;
  return p;
}

bool PackageSet(ScriptContext* cx, ScriptObject* obj, ScriptValue, ScriptValue*) {
  auto* path = static_cast<const char*>(js_PrivateOf(cx, obj));
  js_ReportFailure(cx, "%s doesn't refer to any Java value", path ? path : "");
  return false;
}

bool PackageResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  // Returning true without defining anything means that the name wasn't found here, which is no
  // error. Numeric ids take this way.
  if (!js_IsString(id)) return true;
  const char* n = js_StringBytes(js_ValueToString(id));
  if (!n) return false;
  auto* path = static_cast<const char*>(js_PrivateOf(cx, obj));
  // The path grows by one name per step: "java", then "java/lang", then "java/lang/String". The
  // root object has no path, so its members start with the bare name.
  std::string full = path ? std::string(path) + "/" + n : n;
  // The names every conversion of the package looks up are no classes
  // worth asking the origin's server for.
  if (!std::strcmp(n, "toString") || !std::strcmp(n, "valueOf"))
    return DefinePackage(cx, obj, n, full.c_str(), SCRIPT_PROP_READONLY) != nullptr;
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  JRIClass found = nullptr;
  {
    // The class is loaded through the marker, so the request runs with the script's marker on the
    // Java stack. The block ends the entry before the result is reflected.
    MarkerFrame marker(cx, env);
    if (!marker.ok()) return false;
    JRIValue arg{};
    arg.l = NewJavaStringUTF(env, full.c_str());
    found = CallStatic(env, marker.marker(), "load", "(Ljava/lang/String;)Ljava/lang/Class;", &arg);
    if (JRIRef e = Pending(env)) {
      Clear(env);
      ClassInfo* ec = InfoFor(env, ClassOf(env, e));
      // Only a refusal on security grounds is an error for the script. Other exceptions are taken
      // to mean that there is no class of this name.
      if (ec && ec->name.find("SecurityException") != std::string::npos) {
        js_ReportFailure(cx, "can't load class %s from JavaScript", full.c_str());
        return false;
      }
      found = nullptr;
    }
  }
  if (found) {
    ScriptObject* c = ReflectClass(cx, env, found);
    return c && js_DefineByName(cx, obj, n, js_ObjectValue(c), nullptr, nullptr, SCRIPT_PROP_READONLY, nullptr);
  }
  // A name that isn't a class becomes a deeper package. A misspelled class name thus raises
  // nothing here; the error comes when the script assigns to it or calls it.
  return DefinePackage(cx, obj, n, full.c_str(), SCRIPT_PROP_READONLY) != nullptr;
}

bool PackageConvert(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  // Gives text such as "[JavaPackage java.lang]". For types other than these and object, *vp is
  // left as it was and the hook still succeeds.
  if (type == SCRIPT_TYPE_VOID || type == SCRIPT_TYPE_STRING) {
    auto* path = static_cast<const char*>(js_PrivateOf(cx, obj));
    std::string text = "[JavaPackage " + std::string(path ? path : "") + "]";
    for (char& c : text)
      if (c == '/') c = '.';
    ScriptString* s = js_NewCopiedString(cx, text.c_str());
    if (!s) return false;
    *vp = js_StringValue(s);
  } else if (type == SCRIPT_TYPE_OBJECT) {
    *vp = js_ObjectValue(obj);
  }
  return true;
}

void PackageFinalize(ScriptContext*, ScriptObject* obj) { std::free(js_PrivateOf(nullptr, obj)); }

// ---- "Java" objects -----------------------------------------------------------------------

// The object is the slot's parent and the value sits in a slot of its own,
// both traced by the collector: roots would hold the object, and through
// the property that caches the slot on it, the slot itself for ever.
struct SlotData {
  // Index into the slot object's own slots array, reserved by js_AllocSlot. The collector sees the
  // value there, which it wouldn't in this structure.
  uint32_t valueSlot;
  // The property name as a script string. MemberRead locks it and SlotFinalize unlocks it, since a
  // private structure doesn't keep it alive.
  ScriptValue name;
};

ScriptObject* MethodFunction(ScriptContext* cx, ScriptObject* parent, const char* name) {
  ScriptFunction* f = js_NewNativeFunction(cx, MethodNative, 0, SCRIPT_FUN_BOUND_METHOD, parent, name);
  return f ? js_FunctionObjectOf(f) : nullptr;
}

bool MemberRead(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  JavaReflection* r = ReflectionOf(cx, obj);
  // A prototype has no Java object behind it, so the read succeeds and leaves *vp unchanged.
  if (!r) return true;
  if (!js_IsString(id)) {
    js_ReportFailure(cx, "invalid Java property expression");
    return false;
  }
  const char* name = js_StringBytes(js_ValueToString(id));
  if (!name) return false;
  // These two names are answered with undefined before Java is asked, so a Java member called
  // "assign" or "prototype" can't be reached this way.
  if (!std::strcmp(name, "assign") || !std::strcmp(name, "prototype")) {
    *vp = SCRIPT_VOID;
    return true;
  }
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  bool isStatic = r->kind == 2;
  const Member* field = FindField(r->cls, isStatic, name);
  ScriptValue fieldValue = SCRIPT_VOID;
  // A field that can't be read is treated as absent, so a method of the same name can still
  // answer.
  if (field && !ReadField(cx, env, isStatic ? nullptr : Local(env, r->object), *field, &fieldValue)) field = nullptr;
  const Member* method = ChooseMethod(cx, env, r->cls, isStatic, name, -1, nullptr, false);
  if (field && method) {
    // Java allows a field and a method of one name, but a script property holds one value. The
    // JavaSlot carries both: the field's value in its slot, and the method through its parent and
    // the name.
    ScriptObject* slot = js_CreateObject(cx, &kSlotClass, nullptr, obj);
    if (slot && !js_SetObjPrototype(cx, slot, nullptr)) return false;
    ScriptScope* own = slot ? js_OwnScope(cx, slot) : nullptr;
    uint32_t valueSlot = 0;
    if (!own || !js_AllocSlot(cx, own->object, &valueSlot)) return false;
    slot->slots[valueSlot] = fieldValue;
    auto* data = new SlotData{valueSlot, id};
    if (!js_AttachPrivate(cx, slot, data)) {
      delete data;
      return false;
    }
    // Locked only after the attach succeeded, because from then on the finalizer undoes it. The
    // failure branch above deletes the data without an unlock.
    js_LockValueThing(cx, id);
    *vp = js_ObjectValue(slot);
  } else if (field) {
    *vp = fieldValue;
  } else if (method) {
    ScriptObject* f = MethodFunction(cx, obj, name);
    if (!f) return false;
    *vp = js_ObjectValue(f);
  } else {
    js_ReportFailure(cx, "Java object has no field or method named %s", name);
    return false;
  }
  return true;
}

bool JavaGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  return MemberRead(cx, obj, id, vp);
}

bool JavaSet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  JavaReflection* r = ReflectionOf(cx, obj);
  if (!r) {
    js_ReportFailure(cx, "illegal operation on Java prototype object");
    return false;
  }
  if (!js_IsString(id)) {
    js_ReportFailure(cx, "invalid Java property assignment");
    return false;
  }
  const char* name = js_StringBytes(js_ValueToString(id));
  if (!name) return false;
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  bool isStatic = r->kind == 2;
  // Assignment looks at fields alone. When a method shares the name, the write still goes to the
  // field.
  const Member* field = FindField(r->cls, isStatic, name);
  if (!field) {
    js_ReportFailure(cx, "no Java %sfield found with name %s", isStatic ? "static " : "", name);
    return false;
  }
  if (!(field->flags & kPublic)) {
    js_ReportFailure(cx, "can't access field %s", name);
    js_ReportFailure(cx, "can't set Java field %s", name);
    return false;
  }
  if (!WriteField(cx, env, isStatic ? nullptr : Local(env, r->object), *field, *vp)) {
    js_ReportFailure(cx, "can't set Java field %s", name);
    return false;
  }
  return true;
}

bool JavaResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  if (!js_IsString(id) || !ReflectionOf(cx, obj)) return true;
  // Lookup is an attempt: a name Java doesn't have is no error at this point, so the reporter is
  // silenced and the hook returns true either way. On success the value read is defined as an
  // enumerable property.
  ScriptErrorReporter old = js_InstallErrorReporter(cx, nullptr);
  ScriptValue v = SCRIPT_VOID;
  bool ok = MemberRead(cx, obj, id, &v);
  js_InstallErrorReporter(cx, old);
  if (ok) {
    ScriptString* s = js_ValueToString(id);
    js_DefineByChars(cx, obj, js_StringChars(s), ptrdiff_t(js_StringCharCount(s)), v, nullptr, nullptr,
                     SCRIPT_PROP_ENUMERATE, nullptr);
  }
  return true;
}

bool JavaEnumerate(ScriptContext* cx, ScriptObject* obj) {
  JavaReflection* r = ReflectionOf(cx, obj);
  if (!r) return true;
  bool isStatic = r->kind == 2;
  for (ClassInfo* c = r->cls; c; c = c->super) {
    std::vector<const Member*> members;
    for (const Member& f : c->fields) members.push_back(&f);
    for (size_t k = c->methods.size(); k-- > 0;) members.push_back(&c->methods[k]);
    for (const Member* m : members) {
      if (!(m->flags & kPublic) || ((m->flags & kStatic) != 0) != isStatic || m->name == "<init>") continue;
      // Keeps one entry per name: the member that a lookup would find. For f(int) and f(String) in
      // that order, the last is visited first and matches, and the other is skipped, as are
      // members hidden by a subclass.
      if (FindMember(r->cls, isStatic, m->name.c_str()) != m) continue;
      ScriptValue v;
      // The value isn't used. Reading the name makes JavaResolve define it as an enumerable
      // property, which is what the enumeration then sees.
      if (!js_GetNamed(cx, obj, m->name.c_str(), &v)) return false;
    }
  }
  return true;
}

bool ObjectText(ScriptContext* cx, JRIEnv* env, JavaReflection* r, ScriptValue* vp) {
  JRIRef o = Local(env, r->object);
  if (r->kind == 2) {
    // Made from the record without calling Java. The name keeps its slashes, as in "[JavaClass
    // java/lang/String]".
    std::string text = "[JavaClass " + r->cls->name + "]";
    ScriptString* s = js_NewCopiedString(cx, text.c_str());
    if (!s) return false;
    *vp = js_StringValue(s);
    return true;
  }
  JRIRef text = o;
  // A Java string is its own text, so toString and the marker entry are needed just for other
  // objects. toString may be code of any class, so it runs under a marker like the methods a
  // script calls itself.
  if (!N<uint8_t>(env, JRI_IsInstanceOf, o, Local(env, g_pinned.string))) {
    MarkerFrame marker(cx, env);
    if (!marker.ok()) return false;
    text = CallObject(env, o, "toString", "()Ljava/lang/String;", nullptr);
    if (!ReportException(cx, env)) return false;
  }
  ScriptString* s = text ? ScriptStringOf(cx, env, text) : js_NewCopiedString(cx, "null");
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

bool JavaConvert(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  JavaReflection* r = ReflectionOf(cx, obj);
  if (!r) {
    // A prototype converts to an object only; other conversions would need the Java object it
    // doesn't have.
    if (type == SCRIPT_TYPE_OBJECT) {
      *vp = js_ObjectValue(obj);
      return true;
    }
    js_ReportFailure(cx, "illegal operation on Java prototype object");
    return false;
  }
  if (type == SCRIPT_TYPE_OBJECT) {
    *vp = js_ObjectValue(obj);
    return true;
  }
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  switch (type) {
    case SCRIPT_TYPE_FUNCTION: {
      if (r->kind != 2) {
        js_ReportFailure(cx, "can't convert Java object to function");
        return false;
      }
      ScriptFunction* f = js_NewNativeFunction(cx, ConstructorNative, 0, 0, nullptr, r->cls->name.c_str());
      ScriptObject* fo = f ? js_FunctionObjectOf(f) : nullptr;
      // ConstructorNative gets no pointer to the class, so the class id travels as a property of
      // the function.
      if (!fo || !js_DefineByName(cx, fo, "#javaClass", js_IntValue(r->cls->id), nullptr, nullptr, SCRIPT_PROP_READONLY,
                                  nullptr))
        return false;
      *vp = js_ObjectValue(fo);
      return true;
    }
    case SCRIPT_TYPE_NUMBER: {
      if (r->kind == 2) {
        js_ReportFailure(cx, "can't convert Java object to number");
        return false;
      }
      // Objects with a public doubleValue, such as the Number classes, give their number. Others
      // give their text, so *vp then holds a string although a number was asked for.
      if (CallByName(cx, env, r, "doubleValue", "()D", vp)) return true;
      return ObjectText(cx, env, r, vp);
    }
    case SCRIPT_TYPE_BOOLEAN: {
      // Only an object with a public booleanValue can be false, so a Java Boolean follows its
      // value. Other objects and classes count as true, in the usual manner of script objects.
      if (r->kind != 2 && CallByName(cx, env, r, "booleanValue", "()Z", vp)) return true;
      *vp = SCRIPT_TRUE;
      return true;
    }
    default: return ObjectText(cx, env, r, vp);
  }
}

// ---- JavaArray ------------------------------------------------------------------------------

JRIClass ArrayHelper(JRIEnv* env) { return JRI_FindClassOf(env, "java/lang/reflect/Array"); }

// Checks an id and sets *index, with -1 standing for "length". That value comes back only from
// reads, since setting the length is refused, so ArraySet can use the index without testing for
// it. Failures have been reported.
bool ArrayIndex(ScriptContext* cx, JavaReflection* r, ScriptObject* obj, ScriptValue id, bool set, int32_t* index) {
  if (js_IsString(id)) {
    const char* n = js_StringBytes(js_ValueToString(id));
    if (n && !std::strcmp(n, "length")) {
      if (set) {
        js_ReportFailure(cx, "can't set length of a Java array");
        return false;
      }
      *index = -1;
      return true;
    }
    js_ReportFailure(cx, set ? "invalid assignment to Java array element %s" : "invalid Java array element %s",
                     n ? n : "");
    return false;
  }
  if (!js_IsInt(id)) {
    js_ReportFailure(cx, "invalid Java array index expression");
    return false;
  }
  int32_t i = js_ValueToInt(id);
  if (i < 0 || i >= r->length) {
    js_ReportFailure(cx, "Java array index %d out of range", i);
    return false;
  }
  (void)obj;
  *index = i;
  return true;
}

bool ArrayGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  JavaReflection* r = ReflectionOf(cx, obj);
  if (!r) return true;
  int32_t i;
  if (!ArrayIndex(cx, r, obj, id, false, &i)) return false;
  if (i < 0) {
    *vp = js_IntValue(r->length);
    return true;
  }
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  JRIValue a[2];
  a[0].l = Local(env, r->object);
  a[1].j = 0;
  a[1].i = i;
  // The helper returns each element as an object, so one call serves all array types. Unboxed then
  // takes primitives out by the array's element letter.
  JRIRef element = CallStatic(env, ArrayHelper(env), "get", "(Ljava/lang/Object;I)Ljava/lang/Object;", a);
  if (!ReportException(cx, env)) return false;
  JRIValue v = Unboxed(env, r->elementSig, element);
  if (!ReportException(cx, env) || !JavaToScript(cx, env, r->elementSig, v, vp)) {
    js_ReportFailure(cx, "can't convert Java array element %d to JavaScript value", i);
    return false;
  }
  return true;
}

bool ArraySet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  JavaReflection* r = ReflectionOf(cx, obj);
  if (!r) return true;
  int32_t i;
  if (!ArrayIndex(cx, r, obj, id, true, &i)) return false;
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  char sig[3] = {r->elementSig, 0, 0};
  std::string named;
  // ScriptToJava wants a signature, so one is put together from the element type: "I" for an
  // int[], "Ljava/lang/String;" for a String[].
  if (r->elementSig == 'L') named = "L" + (r->cls ? r->cls->name : std::string("java/lang/Object")) + ";";
  JRIValue v{};
  if (!ScriptToJava(cx, env, *vp, named.empty() ? sig : named.c_str(), r->cls, false, &v)) {
    js_ReportFailure(cx, "invalid assignment to Java array element %d", i);
    return false;
  }
  JRIValue a[3];
  a[0].l = Local(env, r->object);
  a[1].j = 0;
  a[1].i = i;
  // Primitives are boxed again, because the helper's set takes an Object and unwraps it for
  // primitive arrays.
  a[2].l = Boxed(env, r->elementSig, v);
  CallStatic(env, ArrayHelper(env), "set", "(Ljava/lang/Object;ILjava/lang/Object;)V", a);
  return ReportException(cx, env);
}

bool ArrayResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  JavaReflection* r = js_IsInt(id) ? ReflectionOf(cx, obj) : nullptr;
  if (!r) return true;
  int32_t i = js_ValueToInt(id);
  // Defines the element with an undefined placeholder, not with its Java value. An index out of
  // range is left undefined without an error.
  if (i >= 0 && i < r->length) js_PutElement(cx, obj, i, SCRIPT_VOID, nullptr, nullptr, SCRIPT_PROP_ENUMERATE);
  return true;
}

bool ArrayEnumerate(ScriptContext* cx, ScriptObject* obj) {
  JavaReflection* r = ReflectionOf(cx, obj);
  if (!r) return true;
  int32_t n = r->length;
  for (int32_t i = 0; i < n; ++i) {
    ScriptValue v;
    if (!js_ReadElement(cx, obj, i, &v) || !js_WriteElement(cx, obj, i, &v)) return false;
  }
  return true;
}

bool ArrayConvert(ScriptContext*, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  if (type == SCRIPT_TYPE_OBJECT) *vp = js_ObjectValue(obj);
  return true;
}

// ---- JavaSlot ---------------------------------------------------------------------------------

bool SlotGet(ScriptContext* cx, ScriptObject*, ScriptValue id, ScriptValue* vp) {
  if (js_IsString(id)) {
    const char* n = js_StringBytes(js_ValueToString(id));
    if (n && !std::strcmp(n, "assign")) {
      *vp = SCRIPT_VOID;
      return true;
    }
  }
  js_ReportFailure(cx, "Java slots have no properties");
  return false;
}

bool SlotSet(ScriptContext* cx, ScriptObject*, ScriptValue, ScriptValue*) {
  js_ReportFailure(cx, "Java slots have no properties");
  return false;
}

bool SlotConvert(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  auto* d = static_cast<SlotData*>(js_PrivateOf(cx, obj));
  if (!d) return true;
  if (type == SCRIPT_TYPE_FUNCTION) {
    const char* name = js_StringBytes(js_ValueToString(d->name));
    // The slot's parent is the reflection the name was read from, so the function belongs to the
    // same Java object. The overload is chosen when it is called.
    ScriptObject* f = MethodFunction(cx, js_GetParent(obj), name ? name : "");
    if (!f) return false;
    *vp = js_ObjectValue(f);
    return true;
  }
  if (type == SCRIPT_TYPE_OBJECT) {
    *vp = js_ObjectValue(obj);
    return true;
  }
  // The field's value at the time the slot was made; Java isn't asked again here.
  const ScriptValue value = obj->slots[d->valueSlot];
  if (type == SCRIPT_TYPE_VOID) {
    *vp = value;
    return true;
  }
  return js_CoerceValue(cx, value, type, vp);
}

void SlotFinalize(ScriptContext* cx, ScriptObject* obj) {
  auto* d = static_cast<SlotData*>(js_PrivateOf(cx, obj));
  if (!d) return;
  js_UnlockValueThing(cx, d->name);
  delete d;
}

// ---- Globals ------------------------------------------------------------------------------------

bool GetClassNative(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  JavaReflection* r = argc == 1 && js_IsObject(argv[0]) ? ReflectionOf(cx, js_ValueToObject(argv[0])) : nullptr;
  // Arrays and class reflections are refused: only an instance of kind 1 has a class record of its
  // own in cls.
  if (!r || r->kind != 1 || js_ObjClassRecord(js_ValueToObject(argv[0])) != &kJavaClass) {
    js_ReportFailure(cx, "getClass expects a Java object argument");
    return false;
  }
  Scope scope(cx);
  JRIEnv* env = scope.env();
  if (!env) return false;
  ScriptObject* c = ReflectClass(cx, env, Local(env, r->cls->cls));
  if (!c) {
    js_ReportFailure(cx, "getClass can't find Java class reflection");
    return false;
  }
  *rval = js_ObjectValue(c);
  return true;
}

bool NoClassNative(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  js_ReportFailure(cx, "can't instantiate Java class");
  return false;
}

// Starting the bridge: the pinned classes, once.
bool StartBridge(ScriptContext* cx, JRIEnv* env) {
  // Needs a native scope of its own, because Scope calls js_JavaEnvFor before it begins one.
  jri_BeginNativeScope(env);
  Clear(env);
  struct Need {
    const char* name;
    JRIGlobalRef* slot;
  } needs[] = {{"java/lang/Object", &g_pinned.object},
               {"corvanis/javascript/JSObject", &g_pinned.jsObject},
               {"corvanis/javascript/JSException", &g_pinned.jsException},
               {"java/lang/String", &g_pinned.string},
               {"java/lang/Boolean", &g_pinned.boolean},
               {"java/lang/Double", &g_pinned.doubleClass},
               {"java/lang/Throwable", &g_pinned.throwable},
               {"java/lang/System", &g_pinned.system},
               {"java/lang/Class", &g_pinned.classClass}};
  bool ok = true;
  for (const Need& n : needs) {
    // Classes pinned by an earlier attempt are kept, so a start that failed on one class can be
    // repeated without leaking references.
    if (*n.slot) continue;
    JRIClass c = JRI_FindClassOf(env, n.name);
    if (!c) {
      Clear(env);
      js_ReportFailure(cx, "Unable to initialize Bridgewell: missing \"%s\"", n.name);
      ok = false;
      break;
    }
    *n.slot = Pin(env, c);
  }
  if (ok && g_pinned.internal < 0)
    g_pinned.internal = N<JRIFieldID>(env, JRI_GetFieldID, Local(env, g_pinned.jsObject), "internal", "I");
  Clear(env);
  jri_EndNativeScope(env);
  return ok;
}

}  // namespace

// ---- Interface ------------------------------------------------------------------------------------

JRIEnv* js_JavaEnvFor(ScriptContext* cx) {
  const ScriptJavaHost* h = js_JavaHostTable();
  State& s = S();
  // Once started, the environment is still asked for on each call, since it depends on the
  // context. A null result has been reported here, and callers needn't add a message.
  if (s.startState == 2) {
    JRIEnv* env = h && h->envForContext ? h->envForContext(cx) : nullptr;
    if (!env) js_ReportFailure(cx, "%s", kNoEnv);
    return env;
  }
  // The script thread alone starts the bridge: a second caller during a
  // start is the same thread re-entering, which the start does not do.
  s.startState = 1;
  JRIEnv* env = h && h->envForContext ? h->envForContext(cx) : nullptr;
  if (!env) {
    js_ReportFailure(cx, "%s", kNoEnv);
    s.startState = 0;
    return nullptr;
  }
  if (!StartBridge(cx, env)) {
    // Back to "not started", so the next operation tries again and a failed start isn't final.
    s.startState = 0;
    return nullptr;
  }
  s.startState = 2;
  return env;
}

bool js_DefineJavaGlobals(ScriptContext* cx, ScriptObject* global) {
  // The root has no path, so Packages.java and the global java both lead to the path "java". They
  // are separate objects all the same.
  if (!DefinePackage(cx, global, "Packages", nullptr, 0)) return false;
  for (const char* name : {"java", "sun", "corvanis"})
    if (!DefinePackage(cx, global, name, name, 0)) return false;
  if (!js_PutFunction(cx, global, "getClass", GetClassNative, 0, 0)) return false;
  return js_SetUpClass(cx, global, nullptr, &kJavaClass, NoClassNative, 0, nullptr, nullptr, nullptr, nullptr) &&
         js_SetUpClass(cx, global, nullptr, &kArrayClass, NoClassNative, 0, nullptr, nullptr, nullptr, nullptr);
}

ScriptObject* js_ReflectJavaObject(ScriptContext* cx, JRIRef object) {
  if (!object) return nullptr;
  Scope scope(cx);
  return scope.env() ? ReflectObject(cx, scope.env(), object) : nullptr;
}

ScriptObject* js_ReflectJavaClass(ScriptContext* cx, JRIClass clazz) {
  if (!clazz) return nullptr;
  Scope scope(cx);
  return scope.env() ? ReflectClass(cx, scope.env(), clazz) : nullptr;
}

JRIRef js_ReflectedJavaObject(ScriptContext* cx, ScriptObject* obj) {
  JavaReflection* r = ReflectionOf(cx, obj);
  // No Scope is opened here: its end would invalidate the handle being returned. The handle
  // belongs to the native scope the caller is in.
  JRIEnv* env = r ? js_JavaEnvFor(cx) : nullptr;
  return env ? Local(env, r->object) : nullptr;
}

void js_StopBridge() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto& [hash, r] : s.reflections) {
    s.doomed.push_back(r->object);
    // The script objects can outlive the bridge. With the reference at 0, Local gives null for
    // them, and their finalizers don't queue the same reference twice.
    r->object = 0;
  }
  s.reflections.clear();
  for (auto& [object, w] : s.wrappers) s.doomed.push_back(w->java);
  s.wrapperIds.clear();
  // The roots go with the wrappers: the collector would read them later.
  for (auto& [object, w] : s.wrappers) {
    if (w->runtime) w->runtime->gcRootsHash->erase(&w->object);
    delete w;
  }
  s.wrappers.clear();
}

void js_ContextOnJavaStack(JRIEnv* env, ScriptContext** cx, JRIRef* loader) {
  if (cx) *cx = nullptr;
  if (loader) *loader = nullptr;
  if (!env) return;
  // The program's own classes (JSObject's loader) count as system classes.
  JRIRef program = g_pinned.jsObject ? CallObject(env, Local(env, g_pinned.jsObject), "getClassLoader",
                                                  "()Ljava/lang/ClassLoader;", nullptr)
                                     : nullptr;
  Clear(env);
  int32_t frames = Debug<int32_t>(env, 4);
  JRIRef first = nullptr;
  for (int32_t depth = 0; depth < frames; ++depth) {
    JRIClass c = nullptr;
    if (!Debug<uint8_t>(env, 5, depth, &c, static_cast<int32_t*>(nullptr), static_cast<int32_t*>(nullptr),
                        static_cast<int32_t*>(nullptr)) ||
        !c)
      continue;
    JRIRef l = CallObject(env, c, "getClassLoader", "()Ljava/lang/ClassLoader;", nullptr);
    Clear(env);
    if (!l || (program && Same(env, l, program))) continue;
    if (!first) {
      // The first class on the stack that isn't the system's or the program's decides whose code
      // is asking. Its loader is handed out even if no script turns up further along.
      first = l;
      if (loader) *loader = l;
    }
    // The newest script call into Java further out decides, when the code
    // that asks is of that script's origin (its marker's loader).
    std::lock_guard<std::mutex> hold(S().lock);
    for (size_t k = S().markers.size(); k-- > 0;)
      if (Same(env, Local(env, S().markers[k].markerClass), c)) {
        // With loader A asking, a marker defined in A gives that script's context. If the first
        // marker met belongs to loader B, the search ends with *cx still null, so code isn't
        // credited to a script of another origin.
        if (cx && Same(env, l, first)) *cx = S().markers[k].cx;
        Clear(env);
        return;
      }
  }
  Clear(env);
}

bool js_InJavaThread(ScriptContext* cx) {
  std::lock_guard<std::mutex> hold(S().lock);
  for (const State::Marker& m : S().markers)
    if (m.cx == cx) return true;
  return false;
}

void js_SaveErrorForJava(ScriptContext* cx, const char* message, ScriptErrorReport* report) {
  SavedError e{message ? message : "", "", "", 0, 0};
  if (report) {
    e.filename = report->filename ? report->filename : "";
    e.lineno = report->lineno;
    e.line = report->linebuf ? report->linebuf : "";
    // Turned into an offset because the pointer refers to the report's own buffer, while the line
    // is copied into the saved error.
    e.tokenIndex = report->linebuf && report->tokenptr ? int32_t(report->tokenptr - report->linebuf) : 0;
  }
  S().saved[cx].push_back(std::move(e));
}

void js_ThrowSavedError(ScriptContext* cx, JRIEnv* env) {
  auto found = S().saved.find(cx);
  if (found == S().saved.end() || found->second.empty()) {
    Clear(env);
    return;
  }
  // An exception already on its way to Java takes precedence, and the saved error stays in the
  // list.
  if (Pending(env)) return;
  // The oldest error is copied out before the list is cleared, since clearing destroys the
  // original.
  SavedError e = found->second.front();
  found->second.clear();
  JRIClass c = JRI_FindClassOf(env, "corvanis/javascript/JSException");
  if (!c) return;
  JRIMethodID init = JRI_MethodID(env, c, "<init>", "(Ljava/lang/String;Ljava/lang/String;ILjava/lang/String;I)V");
  JRIValue a[5];
  a[0].l = NewJavaStringUTF(env, e.message.c_str());
  // Missing text is passed as null instead of an empty Java string, so Java code can tell the
  // difference.
  a[1].l = e.filename.empty() ? nullptr : NewJavaStringUTF(env, e.filename.c_str());
  a[2].j = 0;
  a[2].i = int32_t(e.lineno);
  a[3].l = e.line.empty() ? nullptr : NewJavaStringUTF(env, e.line.c_str());
  a[4].j = 0;
  a[4].i = e.tokenIndex;
  JRIRef ex = N<JRIRef>(env, JRI_NewObject + JRI_F_ARRAY, c, init, static_cast<const JRIValue*>(a));
  if (ex) N<void>(env, JRI_Throw, ex);
}

bool js_ReportJavaException(ScriptContext* cx, JRIEnv* env) { return ReportException(cx, env); }

namespace {
// A dying script's class-loader record: its references go with the next
// bridge operation (the collector may be running, which must not wait
// for Java).
void DestroyScriptHook(ScriptContext*, ScriptCode* script) {
  auto* r = static_cast<ScriptClassLoaderRecord*>(script->javaData);
  script->javaData = nullptr;
  // A call still in Java holds its own reference. The record then lives on until that MarkerFrame
  // releases it.
  if (!r || --r->refs > 0) return;
  std::lock_guard<std::mutex> hold(S().lock);
  S().doomed.push_back(r->loader);
  S().doomed.push_back(r->marker);
  delete r;
}
// Without this a new context created at the same address would inherit the errors of the old one.
void DestroyContextHook(ScriptContext* cx) { S().saved.erase(cx); }
// A frame's privilege table goes with the frame; its reference with the
// next bridge operation, as a dying script's do.
void LeaveFrameHook(ScriptContext*, ScriptStackFrame* fp) {
  auto table = static_cast<JRIGlobalRef>(reinterpret_cast<intptr_t>(fp->annotation));
  fp->annotation = nullptr;
  if (!table) return;
  std::lock_guard<std::mutex> hold(S().lock);
  S().doomed.push_back(table);
}
ScriptInterpreterHooks g_hooks = {DestroyContextHook, DestroyScriptHook, LeaveFrameHook};
}  // namespace

void js_InstallBridgeHooks() { js_SetInterpreterHooks(&g_hooks); }

static std::vector<Wrapper*>& Released();

JRIRef js_ScriptObjectWrapper(ScriptContext* cx, ScriptObject* obj) {
  JRIEnv* env = js_JavaEnvFor(cx);
  if (!env || !obj) return nullptr;
  State& s = S();
  std::vector<Wrapper*> released;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    released.swap(Released());
  }
  for (Wrapper* gone : released) {
    // Done here because this runs on the script thread, where roots may be changed. Java's threads
    // just move such wrappers to the released list.
    js_UnpinRoot(cx, &gone->object);
    delete gone;
  }
  {
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.wrappers.find(obj);
    // One wrapper per script object, so Java sees the same JSObject each time and can compare
    // references.
    if (found != s.wrappers.end()) return Local(env, found->second->java);
  }
  JRIClass c = Local(env, g_pinned.jsObject);
  JRIRef w = N<JRIRef>(env, JRI_NewObject + JRI_F_ARRAY, c, JRI_MethodID(env, c, "<init>", "()V"),
                       static_cast<const JRIValue*>(nullptr));
  if (!w || Pending(env)) {
    Clear(env);
    return nullptr;
  }
  auto* entry = new Wrapper{obj, Pin(env, w), 0, cx->runtime};
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // The counter can wrap round, so ids in use are skipped. 0 is left out because it is what a
    // Java int field holds before it is set.
    do entry->id = ++s.nextWrapperId;
    while (entry->id == 0 || s.wrapperIds.count(entry->id));
    s.wrappers[obj] = entry;
    s.wrapperIds[entry->id] = entry;
  }
  // The Java object gets its id after the tables know it, so an id read from the field can be
  // looked up at once.
  N<void>(env, JRI_SetField + JRI_T_INT, w, g_pinned.internal, entry->id);
  // The root is the address of the member within the entry, which is why the entry lives on the
  // heap and must be unpinned before it is deleted.
  js_PinRoot(cx, &entry->object);
  return w;
}

void js_ForgetScriptObjectWrapper(ScriptContext* cx, ScriptObject* obj) {
  Wrapper* w = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto found = S().wrappers.find(obj);
    if (found == S().wrappers.end()) return;
    w = found->second;
    S().wrappers.erase(found);
    S().wrapperIds.erase(w->id);
    S().doomed.push_back(w->java);
  }
  // There is a context here, so the root can be dropped at once, before the memory that holds it
  // is freed.
  js_UnpinRoot(cx, &w->object);
  delete w;
}

// Roots of wrappers Java dropped, unpinned by the next wrapper made (Java's
// collector thread may not touch the script heap).
static std::vector<Wrapper*>& Released() {
  static std::vector<Wrapper*>& r = *new std::vector<Wrapper*>;
  return r;
}

ScriptObject* js_WrappedScriptObject(int32_t id) {
  std::lock_guard<std::mutex> hold(S().lock);
  auto found = S().wrapperIds.find(id);
  return found == S().wrapperIds.end() ? nullptr : found->second->object;
}

void js_ForgetWrapperId(int32_t id) {
  std::lock_guard<std::mutex> hold(S().lock);
  auto found = S().wrapperIds.find(id);
  // An id that has been forgotten already is ignored, so this and js_ForgetScriptObjectWrapper can
  // come in either order.
  if (found == S().wrapperIds.end()) return;
  Wrapper* w = found->second;
  S().wrapperIds.erase(found);
  S().wrappers.erase(w->object);
  S().doomed.push_back(w->java);
  // The record must not be deleted yet: the collector's root still points into it.
  // js_ScriptObjectWrapper unpins and frees it later.
  Released().push_back(w);
}

bool js_JavaToScriptValue(ScriptContext* cx, JRIEnv* env, JRIRef object, ScriptValue* vp) {
  if (!object) {
    *vp = SCRIPT_NULL;
    return true;
  }
  // Unlike JavaToScript, which reflects objects, this unwraps strings, booleans and numbers into
  // script primitives. Other objects, a Character for instance, go on to JavaObjectToScript.
  if (N<uint8_t>(env, JRI_IsInstanceOf, object, Local(env, g_pinned.string))) {
    std::string text;
    auto units = N<const ScriptChar*>(env, JRI_GetStringChars, static_cast<JRIString>(object));
    int32_t length = N<int32_t>(env, JRI_GetStringLength, static_cast<JRIString>(object));
    ScriptString* s = units ? js_NewCopiedChars(cx, units, size_t(length > 0 ? length : 0)) : nullptr;
    if (!s) return false;
    *vp = js_StringValue(s);
    return true;
  }
  if (N<uint8_t>(env, JRI_IsInstanceOf, object, Local(env, g_pinned.boolean))) {
    *vp = js_BoolValue(Unboxed(env, 'Z', object).z != 0);
    return true;
  }
  JRIClass number = JRI_FindClassOf(env, "java/lang/Number");
  if (number && N<uint8_t>(env, JRI_IsInstanceOf, object, number)) {
    // Each kind of Number is read as a double, so large Long values are rounded.
    double d = CallTyped<double>(env, JRI_T_DOUBLE, object, "doubleValue", "()D");
    return !Pending(env) && js_TaggedNumber(cx, d, vp);
  }
  Clear(env);
  return JavaObjectToScript(cx, env, object, vp);
}

bool js_ScriptToJavaValue(ScriptContext* cx, JRIEnv* env, ScriptValue v, JRIRef* out) {
  *out = nullptr;
  // Undefined becomes null here. Left to ScriptToJava, it would be converted to its text, since an
  // Object parameter accepts a String.
  if (js_IsVoid(v) || js_IsNull(v)) return true;
  JRIValue r{};
  if (!ScriptToJava(cx, env, v, "Ljava/lang/Object;", nullptr, false, &r)) return false;
  *out = r.l;
  return true;
}

ScriptPrincipals* js_NewestScriptPrincipals(ScriptContext* cx, const char** filename) {
  ScriptCode* script = cx ? NewestScript(cx) : nullptr;
  if (filename) *filename = script ? script->filename : nullptr;
  return script ? script->principals : nullptr;
}

bool js_MarkerEntry(JRIEnv* env, JRIClass c, int32_t newer, ScriptContext** cx, ScriptStackFrame** fp) {
  std::lock_guard<std::mutex> hold(S().lock);
  for (size_t k = S().markers.size(); k-- > 0;) {
    const State::Marker& m = S().markers[k];
    // newer counts the matching entries to skip, from the newest: 0 takes the newest, 1 the one
    // before it. Entries of other marker classes don't use up the count, because the first test
    // already ends the condition.
    if (!Same(env, Local(env, m.markerClass), c) || newer-- > 0) continue;
    *cx = m.cx;
    *fp = m.fp;
    return true;
  }
  return false;
}

JRIRef js_FramePrivilegeTable(JRIEnv* env, ScriptContext* cx, ScriptStackFrame* fp) {
  // The annotation pointer isn't an address: it holds the number of a global reference. A frame
  // without one gives 0, and so a null table.
  auto table = static_cast<JRIGlobalRef>(reinterpret_cast<intptr_t>(js_FrameAnnotation(cx, fp)));
  return Local(env, table);
}

bool js_SetFramePrivilegeTable(JRIEnv* env, ScriptContext* cx, ScriptStackFrame* fp, JRIRef table) {
  ScriptPrincipals* p = fp->script ? fp->script->principals : nullptr;
  // A table is accepted only for a frame whose script has principals that report privileges as
  // enabled. Without a script, principals or the callback, the answer is false and the frame is
  // unchanged.
  if (!table || !p || !p->globalPrivilegesEnabled || !p->globalPrivilegesEnabled(cx, p)) return false;
  JRIGlobalRef pinned = Pin(env, table);
  if (!pinned) return false;
  // An eval's frame shares its caller's table: that one stays the caller's.
  auto old = static_cast<JRIGlobalRef>(reinterpret_cast<intptr_t>(fp->annotation));
  if (old && !(fp->down && fp->down->annotation == fp->annotation)) Unpin(env, old);
  js_StoreFrameAnnotation(cx, fp, reinterpret_cast<void*>(static_cast<intptr_t>(pinned)));
  return true;
}
