// The program's native interface to Java: a per-thread environment whose
// first six words point to constant tables of operations, laid over the
// virtual machine's own JNI. Operations test their arguments and report
// failures as pending Java exceptions (native slot 7 tells), never by
// crashing.
//
// Handles are JNI references of the calling thread; a global reference is
// an index + 1 into a process-wide table of JNI global references. Method
// and field identifiers are indices of interned (name, signature) keys.
// Pointers to string characters and array elements are copies that go back
// into Java at the end of the outermost native scope (jri_EndNativeScope),
// or when the environment calls into Java again.
//
// An environment belongs to one operating-system thread: the thread that
// made the virtual machine, a Java thread, or a thread attached through
// runtime slot 8 (named "JRIEnv-1", "JRIEnv-2", ...). The interface never
// touches the runtime's monitors, so Java's own threads may use it.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* JRIRef;  // an object handle (a JNI reference); null is 0
typedef JRIRef JRIClass;
typedef JRIRef JRIString;
typedef JRIRef JRIArray;
typedef int32_t JRIGlobalRef;  // table index + 1; 0 is none
typedef int32_t JRIMethodID;   // -1 is none
typedef int32_t JRIFieldID;    // -1 is none

typedef union JRIValue {
  uint8_t z;
  int8_t b;
  uint16_t c;
  int16_t s;
  int32_t i;
  int64_t j;
  float f;
  double d;
  JRIRef l;
} JRIValue;

typedef struct JRIGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} JRIGuid;

struct JRIKitState;
typedef struct JRIEnv {
  const void* const* interfaces[6];  // native, runtime, reflection, debugger, fifth, sixth
  uint8_t flag;
  struct JRIKitState* kit;
} JRIEnv;

typedef struct JRIRuntime JRIRuntime;
struct RtThread;

extern const JRIGuid jri_NativeInterfaceID, jri_RuntimeInterfaceID, jri_ReflectionInterfaceID, jri_DebuggerInterfaceID,
    jri_FifthInterfaceID, jri_SixthInterfaceID;

enum {
  JRI_NATIVE_SLOTS = 136,
  JRI_RUNTIME_SLOTS = 16,
  JRI_REFLECTION_SLOTS = 16,
  JRI_DEBUGGER_SLOTS = 31,
  JRI_FIFTH_SLOTS = 5,
  JRI_SIXTH_SLOTS = 6
};
extern const void* const jri_NativeTable[JRI_NATIVE_SLOTS];
extern const void* const jri_RuntimeTable[JRI_RUNTIME_SLOTS];
extern const void* const jri_ReflectionTable[JRI_REFLECTION_SLOTS];
extern const void* const jri_DebuggerTable[JRI_DEBUGGER_SLOTS];
extern const void* const jri_FifthTable[JRI_FIFTH_SLOTS];
extern const void* const jri_SixthTable[JRI_SIXTH_SLOTS];

// Native slots; typed families: slot = base + 3 x type + form (calls) or
// base + type (fields), types in the order below.
enum {
  JRI_T_OBJECT,
  JRI_T_BOOLEAN,
  JRI_T_BYTE,
  JRI_T_CHAR,
  JRI_T_SHORT,
  JRI_T_INT,
  JRI_T_LONG,
  JRI_T_FLOAT,
  JRI_T_DOUBLE,
  JRI_F_VARIADIC = 0,
  JRI_F_VALIST = 1,
  JRI_F_ARRAY = 2,
  JRI_QueryInterface = 1,
  JRI_FindClass = 4,
  JRI_Throw = 5,
  JRI_ThrowNew = 6,
  JRI_ExceptionOccurred = 7,
  JRI_ExceptionDescribe = 8,
  JRI_ExceptionClear = 9,
  JRI_NewGlobalRef = 10,
  JRI_DisposeGlobalRef = 11,
  JRI_GetGlobalRef = 12,
  JRI_SetGlobalRef = 13,
  JRI_IsSameObject = 14,
  JRI_NewObject = 15,
  JRI_GetObjectClass = 18,
  JRI_IsInstanceOf = 19,
  JRI_GetMethodID = 20,
  JRI_CallMethod = 21,
  JRI_GetFieldID = 48,
  JRI_GetField = 49,
  JRI_SetField = 58,
  JRI_IsSubclassOf = 67,
  JRI_GetStaticMethodID = 68,
  JRI_CallStaticMethod = 69,
  JRI_GetStaticFieldID = 96,
  JRI_GetStaticField = 97,
  JRI_SetStaticField = 106,
  JRI_NewString = 115,
  JRI_GetStringLength = 116,
  JRI_GetStringChars = 117,
  JRI_NewStringUTF = 118,
  JRI_GetStringUTFLength = 119,
  JRI_GetStringUTFChars = 120,
  JRI_NewScalarArray = 121,
  JRI_GetScalarArrayLength = 122,
  JRI_GetScalarArrayElements = 123,
  JRI_NewObjectArray = 124,
  JRI_GetObjectArrayLength = 125,
  JRI_GetObjectArrayElement = 126,
  JRI_SetObjectArrayElement = 127,
  JRI_RegisterNatives = 128,
  JRI_UnregisterNatives = 129,
  JRI_DefineClass = 130,
  JRI_NewStringPlatform = 131,
  JRI_GetStringPlatformChars = 132
};

// The runtime-creation record.
typedef struct JRIRuntimeInitargs {
  int32_t version;  // must be 1
  int32_t initialHeapSize;
  int32_t maxHeapSize;
  int32_t unused1, unused2;
  int32_t verifyMode;
} JRIRuntimeInitargs;

// Makes the virtual machine on the calling thread (once per process; libjvm
// is loaded on this first need from JAVA_HOME or /usr/lib/jvm/default-java).
// options: extra virtual-machine options (class path, -D...), null-ended,
// or null. Null when already started, the version is not 1 or no virtual
// machine could be made (jri_LastError tells why).
JRIRuntime* jri_CreateRuntime(const JRIRuntimeInitargs* initargs);
JRIRuntime* jri_CreateRuntimeWithOptions(const JRIRuntimeInitargs* initargs, const char* const* options);
const char* jri_LastError(void);
// The environment of the calling thread, or null.
JRIEnv* jri_CurrentThreadEnv(void);
// The environment of the calling Java thread, making one for a thread Java
// started (a native called on it). Null without a virtual machine.
JRIEnv* jri_EnvForJNI(void* jniEnv);
// The JNI environment under an environment (for natives bound with
// jri_BindNatives, whose first argument is JNI's).
void* jri_JNIEnv(JRIEnv* env);
// Copies string characters and array elements back into Java and drops the
// local handles made since jri_BeginNativeScope.
void jri_BeginNativeScope(JRIEnv* env);
void jri_EndNativeScope(JRIEnv* env);

// A proxy environment for a thread that cannot run Java itself (the
// runtime's user-level threads share one operating-system thread): each of
// its operations runs the target's on the target's thread through run,
// which returns when work(arg) has run there. Handles it answered live until
// its outermost native scope ends. Runtime slot 8 of a proxy asks attach.
typedef void (*JRIRunner)(void (*work)(void* arg), void* arg);
JRIEnv* jri_NewProxyEnv(JRIEnv* target, JRIRunner run, struct RtThread* thread);
void jri_FreeProxyEnv(JRIEnv* proxy);
int jri_IsProxyEnv(JRIEnv* env);
void jri_SetProxyAttach(JRIEnv* (*attach)(struct RtThread* thread));

// A class's declared fields (in declaration order) and methods (in the
// machine's order), with their signatures and access flags, listed in one
// step (one hand-off for a proxy). Null with an exception pending for
// something that is no class; free with jri_FreeMembers.
typedef struct JRIMember {
  char* name;
  char* signature;
  int32_t flags;
  uint8_t field;
} JRIMember;
typedef struct JRIMemberList {
  int32_t count;
  JRIMember* members;
} JRIMemberList;
JRIMemberList* jri_ListMembers(JRIEnv* env, JRIClass clazz);
void jri_FreeMembers(JRIMemberList* list);

// Binds native methods of a class to C functions taking JNI's arguments;
// false with an exception pending.
typedef struct JRINativeMethod {
  const char* name;
  const char* signature;
  void* function;
} JRINativeMethod;
int jri_BindNatives(JRIEnv* env, JRIClass clazz, const JRINativeMethod* methods, int count);

// ---- Typed calls through the tables -----------------------------------------
#define JRI_SLOT(env, slot, type) ((type)((env)->interfaces[0][slot]))

static inline void* JRI_Query(JRIEnv* env, const JRIGuid* id) {
  return JRI_SLOT(env, JRI_QueryInterface, void* (*)(JRIEnv*, int32_t, const JRIGuid*))(env, JRI_QueryInterface, id);
}
static inline JRIClass JRI_FindClassOf(JRIEnv* env, const char* name) {
  return JRI_SLOT(env, JRI_FindClass, JRIClass(*)(JRIEnv*, int32_t, const char*))(env, JRI_FindClass, name);
}
static inline JRIRef JRI_PendingException(JRIEnv* env) {
  return JRI_SLOT(env, JRI_ExceptionOccurred, JRIRef(*)(JRIEnv*, int32_t))(env, JRI_ExceptionOccurred);
}
static inline void JRI_ClearException(JRIEnv* env) {
  JRI_SLOT(env, JRI_ExceptionClear, void (*)(JRIEnv*, int32_t))(env, JRI_ExceptionClear);
}
static inline JRIMethodID JRI_MethodID(JRIEnv* env, JRIClass c, const char* name, const char* sig) {
  return JRI_SLOT(env, JRI_GetMethodID, JRIMethodID(*)(JRIEnv*, int32_t, JRIClass, const char*, const char*))(
      env, JRI_GetMethodID, c, name, sig);
}
static inline JRIMethodID JRI_StaticMethodID(JRIEnv* env, JRIClass c, const char* name, const char* sig) {
  return JRI_SLOT(env, JRI_GetStaticMethodID, JRIMethodID(*)(JRIEnv*, int32_t, JRIClass, const char*, const char*))(
      env, JRI_GetStaticMethodID, c, name, sig);
}
static inline JRIString JRI_NewStringUTF8(JRIEnv* env, const char* bytes, int32_t length) {
  return JRI_SLOT(env, JRI_NewStringUTF, JRIString(*)(JRIEnv*, int32_t, const char*, int32_t))(env, JRI_NewStringUTF,
                                                                                               bytes, length);
}
static inline const char* JRI_StringUTF8(JRIEnv* env, JRIString s) {
  return JRI_SLOT(env, JRI_GetStringUTFChars, const char* (*)(JRIEnv*, int32_t, JRIString))(env, JRI_GetStringUTFChars,
                                                                                            s);
}

#ifdef __cplusplus
}
#endif
