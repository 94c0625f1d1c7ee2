// The natives of the debugging classes (corvanis/debug): the controller's
// hooks, placeholders that raise, and the frames and source places of a
// thread a debugger holds stopped, read through the tool interface (an
// environment of this file's own, with the capabilities for source files,
// line numbers and resuming).
#include <jni.h>
#include <jvmti.h>

#include <mutex>
#include <string>

#include "java/bjint.h"

namespace {

// Guards the one tool environment that every native here shares. It stays held while the
// capabilities are requested, so no thread gets the environment before those requests were made.
std::mutex g_lock;
jvmtiEnv* g_tools = nullptr;

// Makes the environment on the first call and hands out the same pointer afterwards. A failure
// returns null and stores nothing, so a later call tries again; callers must test for null.
jvmtiEnv* Tools(JNIEnv* j) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_tools) return g_tools;
  JavaVM* vm = nullptr;
  void* tools = nullptr;
  if (j->GetJavaVM(&vm) != JNI_OK || vm->GetEnv(&tools, JVMTI_VERSION_1_2) != JNI_OK) return nullptr;
  g_tools = static_cast<jvmtiEnv*>(tools);
  // Each capability on its own: a machine without one still answers the rest.
  for (int k = 0; k < 3; ++k) {
    jvmtiCapabilities want = {};
    if (k == 0) want.can_get_source_file_name = 1;
    if (k == 1) want.can_get_line_numbers = 1;
    // ResumeThread, which Resume calls, belongs to this capability; there is no separate one for
    // resuming.
    if (k == 2) want.can_suspend = 1;
    g_tools->AddCapabilities(&want);
  }
  return g_tools;
}

// Only marks the exception as pending: the native runs on and must return by itself. When the
// class can't be found, FindClass has already raised an error of its own, and that one stays
// pending.
void Throw(JNIEnv* j, const char* cls, const char* message) {
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, message);
}
void Unimplemented(JNIEnv* j) { Throw(j, "java/lang/InternalError", "unimplemented"); }
void Invalid(JNIEnv* j) { Throw(j, "corvanis/debug/InvalidInfoException", "invalid StackFrameInfo"); }

void JNICALL SendInterrupt(JNIEnv* j, jobject) { Unimplemented(j); }
void JNICALL SetInstructionHook(JNIEnv* j, jobject, jobject) { Unimplemented(j); }

jobject JNICALL SetThreadHook(JNIEnv* j, jobject self, jobject hook) {
  if (!self) {
    Throw(j, "java/lang/NullPointerException", nullptr);
    return nullptr;
  }
  // Looked up on the object's own class, so a subclass works too. A failed lookup leaves its error
  // pending, hence the plain null return.
  jfieldID f = j->GetFieldID(j->GetObjectClass(self), "threadHook", "Ljava/lang/Object;");
  if (!f) return nullptr;
  jobject previous = j->GetObjectField(self, f);
  j->SetObjectField(self, f, hook);
  return previous;
}

jobject JNICALL GetThreadHook(JNIEnv* j, jobject self) {
  if (!self) {
    Throw(j, "java/lang/NullPointerException", nullptr);
    return nullptr;
  }
  jfieldID f = j->GetFieldID(j->GetObjectClass(self), "threadHook", "Ljava/lang/Object;");
  return f ? j->GetObjectField(self, f) : nullptr;
}

// Stands in for three natives with different return types; one function can serve them because
// each returns a reference, and the null is ignored once the exception is pending.
jobject JNICALL MonitorObject(JNIEnv* j, jobject) {
  Unimplemented(j);
  return nullptr;
}
jint JNICALL MonitorCount(JNIEnv* j, jobject) {
  Unimplemented(j);
  return 0;
}

// The native is static, so it receives the class itself and asks its Java method currentOf for the
// state.
jobject JNICALL GetThreadState(JNIEnv* j, jclass cls, jobject thread) {
  if (!thread) {
    Throw(j, "java/lang/NullPointerException", nullptr);
    return nullptr;
  }
  jmethodID of = j->GetStaticMethodID(cls, "currentOf", "(Ljava/lang/Thread;)Lcorvanis/debug/ThreadState;");
  jobject state = of ? j->CallStaticObjectMethod(cls, of, thread) : nullptr;
  // Comes before the null test so that an exception from the lookup or from currentOf reaches the
  // caller instead of being replaced by the one below.
  if (j->ExceptionCheck()) return nullptr;
  if (!state) Throw(j, "corvanis/debug/InvalidInfoException", "Thread is not being debugged");
  return state;
}

// The stopped thread of a valid state, or null (with "invalid StackFrameInfo"
// raised).
jthread StoppedThread(JNIEnv* j, jobject state) {
  jclass c = state ? j->FindClass("corvanis/debug/ThreadState") : nullptr;
  if (!c) {
    // A null state gets here with nothing pending and needs the exception; a failed FindClass has
    // already raised its own.
    if (!j->ExceptionCheck()) Invalid(j);
    return nullptr;
  }
  jthread thread = static_cast<jthread>(j->GetObjectField(state, j->GetFieldID(c, "thread", "Ljava/lang/Thread;")));
  if (!thread || j->GetIntField(state, j->GetFieldID(c, "valid", "I")) == 0) {
    Invalid(j);
    return nullptr;
  }
  return thread;
}

// The depth at which the state's visible stack begins. It checks nothing, so state must not be
// null; whether the state is still valid is for StoppedThread to decide.
jint StoppedFrame(JNIEnv* j, jobject state) {
  return j->GetIntField(state, j->GetFieldID(j->FindClass("corvanis/debug/ThreadState"), "frame", "I"));
}

// The first frame at depth from or beyond from that runs a Java method (not
// a native one), or -1; *count (when given) the number of such frames.
jint JavaFrameFrom(JNIEnv* j, jthread thread, jint from, jint* count) {
  jvmtiEnv* tools = Tools(j);
  jint frames = 0;
  if (count) *count = 0;
  if (!tools || tools->GetFrameCount(thread, &frames) != JVMTI_ERROR_NONE) return -1;
  jint first = -1;
  // Depth 0 is the innermost frame, and native frames take up depths too. With five frames, native
  // at 0 and 3, a start at 0 gives first = 1 and a count of 3 (depths 1, 2 and 4). A start past
  // the last frame gives -1 and a count of 0.
  for (jint depth = from < 0 ? 0 : from; depth < frames; ++depth) {
    jmethodID method = nullptr;
    jlocation at = 0;
    jboolean native = JNI_FALSE;
    // A frame that can't be read is passed over like a native one, so the walk still reaches the
    // frames beyond it.
    if (tools->GetFrameLocation(thread, depth, &method, &at) != JVMTI_ERROR_NONE || !method) continue;
    if (tools->IsMethodNative(method, &native) != JVMTI_ERROR_NONE || native) continue;
    if (first < 0) first = depth;
    // Without a count the first match is the whole answer; with one the walk must go on to the
    // bottom of the stack.
    if (!count) break;
    ++*count;
  }
  return first;
}

jobject NewFrameInfo(JNIEnv* j, jobject state, jint frame) {
  jclass c = j->FindClass("corvanis/debug/JavaStackFrameInfo");
  jmethodID make = c ? j->GetMethodID(c, "<init>", "(Lcorvanis/debug/ThreadState;I)V") : nullptr;
  return make ? j->NewObject(c, make, state, frame) : nullptr;
}

jint JNICALL CountStackFrames(JNIEnv* j, jobject self) {
  jthread thread = StoppedThread(j, self);
  if (!thread) return 0;
  jint count = 0;
  // Starts at the state's own frame, not at depth 0, so Java frames further in are left out. The
  // returned depth isn't needed.
  JavaFrameFrom(j, thread, StoppedFrame(j, self), &count);
  return count;
}

// Shared by GetCurrentFrame and GetCaller. It checks the state anew on every call, so a frame
// object kept after its state became invalid raises instead of reading the stack.
jobject FrameFrom(JNIEnv* j, jobject state, jint from) {
  jthread thread = StoppedThread(j, state);
  if (!thread) return nullptr;
  jint frame = JavaFrameFrom(j, thread, from, nullptr);
  // Also reached when the tool environment is missing or the frames can't be counted, since
  // JavaFrameFrom answers -1 for those as well.
  if (frame < 0) {
    Throw(j, "java/lang/NullPointerException", "End of stack reached");
    return nullptr;
  }
  return NewFrameInfo(j, state, frame);
}

jobject JNICALL GetCurrentFrame(JNIEnv* j, jobject self) {
  return self ? FrameFrom(j, self, StoppedFrame(j, self)) : nullptr;
}

void JNICALL Resume(JNIEnv* j, jobject self) {
  jclass c = j->FindClass("corvanis/debug/ThreadState");
  if (!self || !c) return;
  // Set before the suspended test, so a state whose thread isn't suspended is marked as resumed
  // too.
  j->SetIntField(self, j->GetFieldID(c, "resumed", "I"), 1);
  jfieldID suspended = j->GetFieldID(c, "suspended", "Z");
  if (!j->GetBooleanField(self, suspended)) return;
  // Cleared before the thread is let go; a second call then returns at the test above and doesn't
  // resume the thread twice.
  j->SetBooleanField(self, suspended, JNI_FALSE);
  auto thread = static_cast<jthread>(j->GetObjectField(self, j->GetFieldID(c, "thread", "Ljava/lang/Thread;")));
  if (jvmtiEnv* tools = thread ? Tools(j) : nullptr) tools->ResumeThread(thread);
}

struct FrameFields {
  jobject state;
  jint frame;
};
FrameFields FieldsOf(JNIEnv* j, jobject info) {
  jclass c = j->FindClass("corvanis/debug/JavaStackFrameInfo");
  jclass base = j->FindClass("corvanis/debug/StackFrameInfo");
  // The state is declared in the base class and the depth in the Java frame class, so each field
  // is looked up in its own class.
  return {j->GetObjectField(info, j->GetFieldID(base, "state", "Lcorvanis/debug/ThreadState;")),
          j->GetIntField(info, j->GetFieldID(c, "frame", "I"))};
}

jobject JNICALL GetCaller(JNIEnv* j, jobject self) {
  FrameFields f = FieldsOf(j, self);
  // Depths count outwards, so the search starts one further out. From frame 1, with a native frame
  // at 2 and a Java frame at 3, the caller is frame 3.
  return FrameFrom(j, f.state, f.frame + 1);
}

jobject NewPc(JNIEnv* j, jobject method, jint offset) {
  jclass c = j->FindClass("corvanis/debug/JavaPC");
  jmethodID make = c ? j->GetMethodID(c, "<init>", "(Ljava/lang/reflect/Method;I)V") : nullptr;
  return make ? j->NewObject(c, make, method, offset) : nullptr;
}

jobject JNICALL GetPc(JNIEnv* j, jobject self) {
  FrameFields f = FieldsOf(j, self);
  jthread thread = StoppedThread(j, f.state);
  jvmtiEnv* tools = thread ? Tools(j) : nullptr;
  if (!tools) return nullptr;
  jmethodID method = nullptr;
  jlocation at = 0;
  jclass owner = nullptr;
  jint modifiers = 0;
  // The stored depth is looked up again in the live stack; if it no longer names a frame there,
  // the frame object counts as invalid.
  if (tools->GetFrameLocation(thread, f.frame, &method, &at) != JVMTI_ERROR_NONE || !method ||
      tools->GetMethodDeclaringClass(method, &owner) != JVMTI_ERROR_NONE ||
      tools->GetMethodModifiers(method, &modifiers) != JVMTI_ERROR_NONE) {
    Invalid(j);
    return nullptr;
  }
  // The last argument must say whether the method is static, which is what the modifier test
  // yields.
  jobject reflected = j->ToReflectedMethod(owner, method, (modifiers & 0x0008) != 0);
  // A constructor's frame has no Method object.
  if (reflected && !j->IsInstanceOf(reflected, j->FindClass("java/lang/reflect/Method"))) reflected = nullptr;
  // The location is a bytecode index, and a method's code is under 65536 bytes, so the narrowing
  // loses nothing. With a null method the JavaPC is still made, but GetSourceLocation raises
  // InternalError for it.
  return NewPc(j, reflected, jint(at));
}

// Goes through Class.getName, so the name has dots, not the slashes FindClass takes. The
// characters are copied before they are released; a null name gives an empty string.
std::string ClassName(JNIEnv* j, jclass c) {
  auto name = static_cast<jstring>(
      j->CallObjectMethod(c, j->GetMethodID(j->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;")));
  if (!name) return "";
  const char* bytes = j->GetStringUTFChars(name, nullptr);
  std::string out = bytes ? bytes : "";
  if (bytes) j->ReleaseStringUTFChars(name, bytes);
  return out;
}

jobject JNICALL GetSourceLocation(JNIEnv* j, jobject self) {
  jclass pc = j->FindClass("corvanis/debug/JavaPC");
  jobject method = j->GetObjectField(self, j->GetFieldID(pc, "method", "Ljava/lang/reflect/Method;"));
  jint offset = j->GetIntField(self, j->GetFieldID(pc, "pc", "I"));
  jmethodID id = method ? j->FromReflectedMethod(method) : nullptr;
  jvmtiEnv* tools = Tools(j);
  jclass owner = nullptr;
  if (!id || !tools || tools->GetMethodDeclaringClass(id, &owner) != JVMTI_ERROR_NONE || !owner) {
    // An exception already pending is kept.
    if (!j->ExceptionCheck()) Throw(j, "java/lang/InternalError", "getSourceLocation");
    return nullptr;
  }
  char* file = nullptr;
  std::string source;
  // A class without a recorded source file isn't an error: the name stays empty and the line is
  // still looked up. The tool interface allocates the text, so it must go back through Deallocate.
  if (tools->GetSourceFileName(owner, &file) == JVMTI_ERROR_NONE && file) {
    source = file;
    tools->Deallocate(reinterpret_cast<unsigned char*>(file));
  }
  jint line = -1, entries = 0;
  jvmtiLineNumberEntry* table = nullptr;
  if (tools->GetLineNumberTable(id, &entries, &table) == JVMTI_ERROR_NONE) {
    jlocation best = -1;
    for (jint k = 0; k < entries; ++k)
      if (table[k].start_location <= offset && table[k].start_location > best) {
        best = table[k].start_location;
        line = table[k].line_number;
      }
    tools->Deallocate(reinterpret_cast<unsigned char*>(table));
  }
  std::string name = ClassName(j, owner);
  jstring sourceText = j->NewStringUTF(source.c_str()), nameText = j->NewStringUTF(name.c_str());
  jobject linePc = NewPc(j, method, line);
  jclass loc = j->FindClass("corvanis/debug/JavaSourceLocation");
  jmethodID make =
      loc ? j->GetMethodID(loc, "<init>", "(Ljava/lang/String;Ljava/lang/String;ILcorvanis/debug/PC;)V") : nullptr;
  // Any of the strings, objects and lookups above may have raised, and NewObject must not be
  // called with an exception pending.
  if (j->ExceptionCheck() || !make) return nullptr;
  jobject out = j->NewObject(loc, make, sourceText, nameText, line, linePc);
  return j->ExceptionCheck() ? nullptr : out;
}

// Erases the function's type, so the compiler can't compare a native with its signature text in
// the tables below; the two must be kept in step by hand.
void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

bool bj_BindDebugNatives(JRIEnv* env) {
  const JRINativeMethod controller[] = {
      {"sendInterrupt", "()V", Fn(SendInterrupt)},
      {"setInstructionHook0", "(Ljava/lang/Object;)V", Fn(SetInstructionHook)},
      {"setThreadHook", "(Ljava/lang/Object;)Ljava/lang/Object;", Fn(SetThreadHook)},
      {"getThreadHook", "()Ljava/lang/Object;", Fn(GetThreadHook)},
  };
  const JRINativeMethod monitor[] = {
      {"getOwner", "()Ljava/lang/Thread;", Fn(MonitorObject)},
      {"getEntryCount", "()I", Fn(MonitorCount)},
      {"getMonitorWaiters", "()[Ljava/lang/Thread;", Fn(MonitorObject)},
      {"getConditionWaiters", "()[Ljava/lang/Thread;", Fn(MonitorObject)},
  };
  const JRINativeMethod state[] = {
      {"getThreadState", "(Ljava/lang/Thread;)Lcorvanis/debug/ThreadState;", Fn(GetThreadState)},
      {"countStackFrames", "()I", Fn(CountStackFrames)},
      {"getCurrentFrame", "()Lcorvanis/debug/StackFrameInfo;", Fn(GetCurrentFrame)},
      {"resume0", "()V", Fn(Resume)},
  };
  const JRINativeMethod frame[] = {
      {"getCaller0", "()Lcorvanis/debug/StackFrameInfo;", Fn(GetCaller)},
      {"getPC", "()Lcorvanis/debug/PC;", Fn(GetPc)},
  };
  const JRINativeMethod pc[] = {
      {"getSourceLocation", "()Lcorvanis/debug/JavaSourceLocation;", Fn(GetSourceLocation)},
  };
  // Pairs each class with its natives. The counts are written by hand and must match the array
  // lengths: a native added above is bound only once its count is raised.
  struct Table {
    const char* name;
    const JRINativeMethod* methods;
    int count;
  } tables[] = {
      {"corvanis/debug/DebugController", controller, 4},
      {"corvanis/debug/MonitorInfo", monitor, 4},
      {"corvanis/debug/ThreadState", state, 4},
      {"corvanis/debug/JavaStackFrameInfo", frame, 2},
      {"corvanis/debug/JavaPC", pc, 1},
  };
  for (const Table& t : tables) {
    JRIClass c = JRI_FindClassOf(env, t.name);
    // Ends at the first class that is missing or can't be bound; the classes after it in the table
    // are then not tried.
    if (!c || !jri_BindNatives(env, c, t.methods, t.count)) return false;
  }
  return true;
}
