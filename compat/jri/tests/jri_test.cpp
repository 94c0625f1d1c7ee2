// The native interface over a real virtual machine (one per test process):
// the six identifiers, classes and exceptions with their texts, calls in
// the three forms with the value rules, global references and their reuse,
// fields, strings and arrays, natives, attached threads.
#include <gtest/gtest.h>

#include <jni.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "compat/jri/jri.h"

namespace {

// The static's initializer runs once, so all the tests share one machine and the environment of
// the thread that first called this. What a test leaves in it, such as global references, stays
// for the tests after it. When creation fails, the failure is recorded here and the tests stop at
// their own null check.
JRIEnv* Env() {
  static JRIEnv* env = [] {
    std::string cp = std::string("-Djava.class.path=") + CV_JRI_CLASSES;
    // The list ends with null, and cp has to outlive the creating call because the first entry
    // points into its buffer.
    const char* options[] = {cp.c_str(), nullptr};
    JRIRuntimeInitargs args{1, 10240, 0, 0, 0, 1};
    JRIRuntime* rt = jri_CreateRuntimeWithOptions(&args, options);
    if (!rt) ADD_FAILURE() << "no virtual machine: " << jri_LastError();
    return jri_CurrentThreadEnv();
  }();
  return env;
}

// Takes an entry of the first interface's table by number and gives it the caller's signature.
// Nothing checks F against the entry, so the alias must match its real parameters and result.
template <class F>
F Slot(JRIEnv* env, int slot) {
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[0][slot]));
}

// "class: message" of the pending exception, cleared; "" when none.
std::string Pending(JRIEnv* env) {
  // The machine's own JNI environment is used, so the check does not rest on the exception calls
  // of the interface under test.
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "";
  // Must come before the lookups and calls below, since JNI allows only a few functions while an
  // exception is pending. It also means that the next check starts with nothing pending.
  j->ExceptionClear();
  jclass c = j->GetObjectClass(e);
  // The class of a class object is java.lang.Class, which is where getName is declared.
  jclass cc = j->GetObjectClass(c);
  auto name = static_cast<jstring>(j->CallObjectMethod(c, j->GetMethodID(cc, "getName", "()Ljava/lang/String;")));
  auto msg = static_cast<jstring>(j->CallObjectMethod(
      e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;")));
  const char* n = j->GetStringUTFChars(name, nullptr);
  std::string out = n;
  j->ReleaseStringUTFChars(name, n);
  // An exception without a message gives null here, and the result is then the class name alone,
  // as in "java.lang.NullPointerException".
  if (msg) {
    const char* m = j->GetStringUTFChars(msg, nullptr);
    out += std::string(": ") + m;
    j->ReleaseStringUTFChars(msg, m);
  }
  return out;
}

JRIClass Probe(JRIEnv* env) { return JRI_FindClassOf(env, "JriProbe"); }

TEST(Jri, EachIdentifierAnswersItsWordThroughEveryInterface) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  const JRIGuid* ids[6] = {&jri_NativeInterfaceID,   &jri_RuntimeInterfaceID, &jri_ReflectionInterfaceID,
                           &jri_DebuggerInterfaceID, &jri_FifthInterfaceID,   &jri_SixthInterfaceID};
  // An interface is handed out as the address of its table pointer inside the environment, so
  // identifier k must answer exactly &interfaces[k].
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(JRI_Query(env, ids[k]), &env->interfaces[k]) << k;
    // Starts at 1 because the first table has null in entry 0, as checked below. In the other
    // five, entry 0 is the query, and its first argument is the address of the interface it was
    // reached through.
    for (int via = 1; via < 6; ++via) {
      using Q = void* (*)(void*, const JRIGuid*);
      auto query = reinterpret_cast<Q>(const_cast<void*>(env->interfaces[via][0]));
      EXPECT_EQ(query(&env->interfaces[via], ids[k]), &env->interfaces[k]) << k << " via " << via;
    }
  }
  JRIGuid other = jri_SixthInterfaceID;
  // One flipped bit makes an unknown identifier. A comparison that left out data4[7] would still
  // find the sixth interface.
  other.data4[7] ^= 1;
  EXPECT_EQ(JRI_Query(env, &other), nullptr);
  EXPECT_EQ(env->interfaces[0][0], nullptr);
  EXPECT_EQ(env->interfaces[0][135], nullptr);
  EXPECT_EQ(env->flag, 0);
}

TEST(Jri, ClassesAndExceptions) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  // An unknown class is a plain null, with no class error left pending.
  EXPECT_EQ(JRI_FindClassOf(env, "java/lang/NoSuchThing"), nullptr);
  EXPECT_EQ(JRI_PendingException(env), nullptr);
  JRIClass probe = Probe(env);
  ASSERT_NE(probe, nullptr);

  using ThrowNew = void (*)(JRIEnv*, int32_t, JRIClass, const char*);
  // An entry takes the environment and a slot number before its real arguments. The class here is
  // valid but no Throwable; the next call passes a string where a class belongs and gets a
  // different text.
  Slot<ThrowNew>(env, JRI_ThrowNew)(env, JRI_ThrowNew, probe, "x");
  EXPECT_EQ(Pending(env), "java.lang.IllegalAccessError: class is not a subclass of java.lang.Throwable");
  Slot<ThrowNew>(env, JRI_ThrowNew)(env, JRI_ThrowNew, JRI_NewStringUTF8(env, "s", 1), "x");
  EXPECT_EQ(Pending(env), "java.lang.IllegalAccessError: native method specified something that wasn't a class");
  Slot<ThrowNew>(env, JRI_ThrowNew)(env, JRI_ThrowNew, JRI_FindClassOf(env, "java/io/IOException"), "gone");
  EXPECT_EQ(Pending(env), "java.io.IOException: gone");

  using Throw = void (*)(JRIEnv*, int32_t, JRIRef);
  Slot<Throw>(env, JRI_Throw)(env, JRI_Throw, JRI_NewStringUTF8(env, "s", 1));
  EXPECT_EQ(Pending(env), "java.lang.IllegalAccessError: object is not an instance of java.lang.Throwable");

  using StringLength = int32_t (*)(JRIEnv*, int32_t, JRIRef);
  // A wrong kind of object gives 0 as well as an exception, so the 0 alone does not tell it from
  // an empty string.
  EXPECT_EQ(Slot<StringLength>(env, JRI_GetStringLength)(env, JRI_GetStringLength, probe), 0);
  EXPECT_EQ(Pending(env), "java.lang.IllegalAccessError: object is not a String");
}

TEST(Jri, CallsInTheThreeFormsWithTheValueRules) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  JRIClass probe = Probe(env);
  JRIMethodID init = JRI_MethodID(env, probe, "<init>", "(I)V");
  using NewV = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, ...);
  // A variadic call carries no types, so only the signature init was looked up with can tell how
  // to read the 7.
  JRIRef obj = Slot<NewV>(env, JRI_NewObject)(env, JRI_NewObject, probe, init, 7);
  ASSERT_NE(obj, nullptr);

  JRIMethodID add = JRI_MethodID(env, probe, "add", "(II)I");
  using IntV = int32_t (*)(JRIEnv*, int32_t, JRIRef, JRIMethodID, ...);
  using IntA = int32_t (*)(JRIEnv*, int32_t, JRIRef, JRIMethodID, const JRIValue*);
  // Result types sit three slots apart, one slot for each calling form, so a slot is the base plus
  // three times the type plus the form. The variadic and the array form are called here with the
  // same identifier.
  int intV = JRI_CallMethod + 3 * JRI_T_INT + JRI_F_VARIADIC;
  int intA = JRI_CallMethod + 3 * JRI_T_INT + JRI_F_ARRAY;
  EXPECT_EQ(Slot<IntV>(env, intV)(env, intV, obj, add, 2, 3), 5);
  JRIValue args[2];
  // Clears the wide member first, so that the 32-bit write leaves no stray bytes in the value.
  args[0].j = 0;
  args[0].i = 40;
  args[1].j = 0;
  args[1].i = 2;
  EXPECT_EQ(Slot<IntA>(env, intA)(env, intA, obj, add, args), 42);
  // A Byte result is the low 8 bits of the int, signed.
  int byteV = JRI_CallMethod + 3 * JRI_T_BYTE + JRI_F_VARIADIC;
  using ByteV = int8_t (*)(JRIEnv*, int32_t, JRIRef, JRIMethodID, ...);
  // The sum is 0x1ff, or 511; its low byte 0xff is -1 when signed. The identifier's signature
  // still says int: the slot decides the type of the result.
  EXPECT_EQ(Slot<ByteV>(env, byteV)(env, byteV, obj, add, 0x1ff, 0), -1);

  // Float goes as a (promoted) double, long as 64 bits.
  JRIMethodID scale = JRI_MethodID(env, probe, "scale", "(FDJ)D");
  int dblV = JRI_CallMethod + 3 * JRI_T_DOUBLE + JRI_F_VARIADIC;
  using DblV = double (*)(JRIEnv*, int32_t, JRIRef, JRIMethodID, ...);
  // 1.5 * 2.0 is 3.0, and 2 to the 40th is 1099511627776. That long does not fit 32 bits, so a cut
  // argument would show. It needs its int64_t type because a variadic call does not convert it to
  // the parameter's width.
  EXPECT_DOUBLE_EQ(Slot<DblV>(env, dblV)(env, dblV, obj, scale, 1.5, 2.0, int64_t{1} << 40), 3.0 + 1099511627776.0);

  // The object's own override runs, whichever class the identifier named.
  JRIClass sub = JRI_FindClassOf(env, "JriProbe$Sub");
  JRIRef subObj = Slot<NewV>(env, JRI_NewObject)(env, JRI_NewObject, sub, JRI_MethodID(env, sub, "<init>", "()V"));
  JRIMethodID name = JRI_MethodID(env, probe, "name", "()Ljava/lang/String;");
  using ObjV = JRIRef (*)(JRIEnv*, int32_t, JRIRef, JRIMethodID, ...);
  // The base with nothing added is the variadic slot with an object result.
  int objV = JRI_CallMethod;
  EXPECT_STREQ(JRI_StringUTF8(env, Slot<ObjV>(env, objV)(env, objV, obj, name)), "base");
  EXPECT_STREQ(JRI_StringUTF8(env, Slot<ObjV>(env, objV)(env, objV, subObj, name)), "sub");

  int statV = JRI_CallStaticMethod + 3 * JRI_T_INT + JRI_F_VARIADIC;
  using StatV = int32_t (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, ...);
  // A static call passes the class where the others pass the object, and its identifier comes from
  // JRI_StaticMethodID.
  EXPECT_EQ(Slot<StatV>(env, statV)(env, statV, probe, JRI_StaticMethodID(env, probe, "twice", "(I)I"), 21), 42);

  // An identifier proves nothing; the call finds out.
  JRIMethodID missing = JRI_MethodID(env, probe, "nothing", "()I");
  EXPECT_NE(missing, -1);
  EXPECT_EQ(Pending(env), "");
  EXPECT_EQ(Slot<IntV>(env, intV)(env, intV, obj, missing), 0);
  EXPECT_EQ(Pending(env), "java.lang.NoSuchMethodError: native method specified an invalid method");
  // -1 has an error of its own, apart from that of an identifier whose method does not exist.
  EXPECT_EQ(Slot<IntV>(env, intV)(env, intV, obj, -1), 0);
  EXPECT_EQ(Pending(env), "java.lang.InternalError: method not initialized");
  // The identifier and the arguments are good, so the null object alone causes the error.
  EXPECT_EQ(Slot<IntV>(env, intV)(env, intV, nullptr, add, 1, 2), 0);
  EXPECT_EQ(Pending(env), "java.lang.NullPointerException");

  // Interfaces and abstract classes do not instantiate.
  JRIClass runnable = JRI_FindClassOf(env, "java/lang/Runnable");
  // init was looked up on the probe class and its int is not passed; the expected error is about
  // the class itself, before a constructor matters.
  EXPECT_EQ(Slot<NewV>(env, JRI_NewObject)(env, JRI_NewObject, runnable, init), nullptr);
  EXPECT_EQ(Pending(env), "java.lang.InstantiationException: java.lang.Runnable");
}

TEST(Jri, FieldsKeepTheirValuesAndRefuseTheWrongAccessor) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  JRIClass probe = Probe(env);
  using NewV = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, ...);
  JRIRef obj = Slot<NewV>(env, JRI_NewObject)(env, JRI_NewObject, probe, JRI_MethodID(env, probe, "<init>", "()V"));
  using FieldID = JRIFieldID (*)(JRIEnv*, int32_t, JRIClass, const char*, const char*);
  JRIFieldID ratio = Slot<FieldID>(env, JRI_GetFieldID)(env, JRI_GetFieldID, probe, "ratio", "F");
  using SetFloat = void (*)(JRIEnv*, int32_t, JRIRef, JRIFieldID, float);
  using GetFloat = float (*)(JRIEnv*, int32_t, JRIRef, JRIFieldID);
  // The setter's type has a plain float parameter, so 0.1f is not promoted as in a variadic call
  // and can be compared exactly. The value accessors in this test get 0 as their slot argument,
  // not their own number.
  Slot<SetFloat>(env, JRI_SetField + JRI_T_FLOAT)(env, 0, obj, ratio, 0.1f);
  EXPECT_EQ(Slot<GetFloat>(env, JRI_GetField + JRI_T_FLOAT)(env, 0, obj, ratio), 0.1f);

  // A Byte field keeps the low 8 bits of what is written, signed.
  JRIFieldID small = Slot<FieldID>(env, JRI_GetFieldID)(env, JRI_GetFieldID, probe, "small", "B");
  using SetInt = void (*)(JRIEnv*, int32_t, JRIRef, JRIFieldID, int32_t);
  using GetInt = int32_t (*)(JRIEnv*, int32_t, JRIRef, JRIFieldID);
  // 0x180 is 384; its low byte 0x80 is -128 when signed. It is written through the Byte slot and
  // read through the Int slot, so the sign has to survive the widening.
  Slot<SetInt>(env, JRI_SetField + JRI_T_BYTE)(env, 0, obj, small, 0x180);
  EXPECT_EQ(Slot<GetInt>(env, JRI_GetField + JRI_T_INT)(env, 0, obj, small), -128);

  // 2 to the 50th does not fit 32 bits, so a half-width write or read of the static long would
  // show.
  JRIFieldID total = Slot<FieldID>(env, JRI_GetStaticFieldID)(env, JRI_GetStaticFieldID, probe, "total", "J");
  using SetLong = void (*)(JRIEnv*, int32_t, JRIClass, JRIFieldID, int64_t);
  using GetLong = int64_t (*)(JRIEnv*, int32_t, JRIClass, JRIFieldID);
  Slot<SetLong>(env, JRI_SetStaticField + JRI_T_LONG)(env, 0, probe, total, int64_t{1} << 50);
  EXPECT_EQ(Slot<GetLong>(env, JRI_GetStaticField + JRI_T_LONG)(env, 0, probe, total), int64_t{1} << 50);

  // A failed lookup answers -1, and the text tells a missing field from one asked for the wrong
  // way. total is static and count is not, so both are asked for through the other kind's
  // function.
  struct Case {
    int slot;
    const char* name;
    const char* sig;
    const char* error;
  } cases[] = {
      {JRI_GetFieldID, "nothing", "I", "java.lang.NoSuchFieldError: native method specified an invalid field"},
      {JRI_GetFieldID, "total", "J", "java.lang.NoSuchFieldError: static field accessed with non-static accessor"},
      {JRI_GetStaticFieldID, "count", "I",
       "java.lang.NoSuchFieldError: non-static field accessed with static accessor"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Slot<FieldID>(env, c.slot)(env, c.slot, probe, c.name, c.sig), -1) << c.name;
    // Pending also clears, so the next case starts without this one's exception.
    EXPECT_EQ(Pending(env), c.error) << c.name;
  }
  EXPECT_EQ(Slot<GetInt>(env, JRI_GetField + JRI_T_INT)(env, 0, nullptr, small), 0);
  EXPECT_EQ(Pending(env), "java.lang.NullPointerException");
}

TEST(Jri, GlobalReferencesReuseFromTheTopThenGrow) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  using New = JRIGlobalRef (*)(JRIEnv*, int32_t, JRIRef);
  using Get = JRIRef (*)(JRIEnv*, int32_t, JRIGlobalRef);
  using Dispose = void (*)(JRIEnv*, int32_t, JRIGlobalRef);
  using Same = uint8_t (*)(JRIEnv*, int32_t, JRIRef, JRIRef);
  auto newRef = Slot<New>(env, JRI_NewGlobalRef);
  auto getRef = Slot<Get>(env, JRI_GetGlobalRef);
  auto dispose = Slot<Dispose>(env, JRI_DisposeGlobalRef);
  auto same = Slot<Same>(env, JRI_IsSameObject);

  // Reference 0 reads as null, but disposing of it is an error, as the end of the test shows.
  EXPECT_EQ(getRef(env, JRI_GetGlobalRef, 0), nullptr);
  JRIRef s = JRI_NewStringUTF8(env, "kept", 4);
  // Numbers start at 1 and run without gaps, so no earlier test in the process may leave a global
  // reference behind. All 256 stay in use for the growth check below.
  for (int k = 1; k <= 256; ++k) ASSERT_EQ(newRef(env, JRI_NewGlobalRef, s), k);
  EXPECT_TRUE(same(env, JRI_IsSameObject, getRef(env, JRI_GetGlobalRef, 256), s));
  EXPECT_EQ(getRef(env, JRI_GetGlobalRef, 257), nullptr);  // above the used count
  // Makes two holes below the top. The next references fill 200 and then 10, and only when no hole
  // is left do the numbers go on to 257.
  dispose(env, JRI_DisposeGlobalRef, 10);
  dispose(env, JRI_DisposeGlobalRef, 200);
  EXPECT_EQ(getRef(env, JRI_GetGlobalRef, 200), nullptr);
  EXPECT_EQ(newRef(env, JRI_NewGlobalRef, s), 200);
  EXPECT_EQ(newRef(env, JRI_NewGlobalRef, s), 10);
  EXPECT_EQ(newRef(env, JRI_NewGlobalRef, s), 257);  // the table grew
  EXPECT_EQ(newRef(env, JRI_NewGlobalRef, s), 258);
  dispose(env, JRI_DisposeGlobalRef, 0);
  EXPECT_EQ(Pending(env), "java.lang.NullPointerException");
  // A number past the table is ignored without an exception, unlike 0.
  dispose(env, JRI_DisposeGlobalRef, 9999);
  EXPECT_EQ(Pending(env), "");
}

TEST(Jri, StringsAndArrays) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  const uint16_t units[] = {'h', 0xe9, 0x20ac};
  using NewString = JRIString (*)(JRIEnv*, int32_t, const uint16_t*, int32_t);
  JRIString s = Slot<NewString>(env, JRI_NewString)(env, JRI_NewString, units, 3);
  using Len = int32_t (*)(JRIEnv*, int32_t, JRIRef);
  EXPECT_EQ(Slot<Len>(env, JRI_GetStringLength)(env, JRI_GetStringLength, s), 3);
  // Modified UTF-8: 1 + 2 + 3 bytes.
  EXPECT_EQ(Slot<Len>(env, JRI_GetStringUTFLength)(env, JRI_GetStringUTFLength, s), 6);

  using NewScalar = JRIArray (*)(JRIEnv*, int32_t, int32_t, const char*, const uint8_t*);
  const int32_t ints[] = {1, 2, 3};
  // The size is in bytes, not elements: 12 bytes of 4-byte ints make the length 3 checked below.
  JRIArray a = Slot<NewScalar>(env, JRI_NewScalarArray)(env, JRI_NewScalarArray, 12, "I",
                                                        reinterpret_cast<const uint8_t*>(ints));
  EXPECT_EQ(Slot<Len>(env, JRI_GetScalarArrayLength)(env, JRI_GetScalarArrayLength, a), 3);
  using Elements = void* (*)(JRIEnv*, int32_t, JRIArray);
  auto* e = static_cast<int32_t*>(Slot<Elements>(env, JRI_GetScalarArrayElements)(env, JRI_GetScalarArrayElements, a));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[2], 3);
  e[0] = 99;
  jri_BeginNativeScope(env);
  jri_EndNativeScope(env);  // writes go back
  // Reads through JNI, so that the value comes from the Java array itself and not from the memory
  // behind e. A 1 here would mean the write was lost.
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jint first = 0;
  j->GetIntArrayRegion(static_cast<jintArray>(a), 0, 1, &first);
  EXPECT_EQ(first, 99);

  EXPECT_EQ(Slot<NewScalar>(env, JRI_NewScalarArray)(env, JRI_NewScalarArray, 4, "Z", nullptr), nullptr);
  EXPECT_EQ(Pending(env), "java.lang.InstantiationError: invalid scalar array element signature");

  JRIClass stringClass = JRI_FindClassOf(env, "java/lang/String");
  using NewObjects = JRIArray (*)(JRIEnv*, int32_t, int32_t, JRIClass, JRIRef);
  // s is the initial value of both elements, and 0 and 1 are the valid indexes for the checks
  // below.
  JRIArray strings = Slot<NewObjects>(env, JRI_NewObjectArray)(env, JRI_NewObjectArray, 2, stringClass, s);
  using SetElement = void (*)(JRIEnv*, int32_t, JRIArray, int32_t, JRIRef);
  auto set = Slot<SetElement>(env, JRI_SetObjectArrayElement);
  set(env, JRI_SetObjectArrayElement, strings, 0, nullptr);
  EXPECT_EQ(Pending(env), "");
  set(env, JRI_SetObjectArrayElement, strings, 0, a);
  EXPECT_EQ(Pending(env), "java.lang.ArrayStoreException");
  // The nearest indexes outside the array, one at each end.
  for (int32_t index : {-1, 2}) {
    set(env, JRI_SetObjectArrayElement, strings, index, s);
    EXPECT_EQ(Pending(env), "java.lang.ArrayIndexOutOfBoundsException") << index;
  }
  // The two length functions do not accept each other's arrays: a holds ints and strings holds
  // objects, so both calls give 0 and an exception.
  EXPECT_EQ(Slot<Len>(env, JRI_GetObjectArrayLength)(env, JRI_GetObjectArrayLength, a), 0);
  EXPECT_EQ(Pending(env), "java.lang.IllegalAccessError: object is not an Object array");
  EXPECT_EQ(Slot<Len>(env, JRI_GetScalarArrayLength)(env, JRI_GetScalarArrayLength, strings), 0);
  EXPECT_EQ(Pending(env), "java.lang.IllegalAccessError: object is not a scalar array");

  // An encoding Java does not know: one byte per character, nothing pending.
  using Platform = const char* (*)(JRIEnv*, int32_t, JRIString, const char*, int32_t);
  const char* bytes = Slot<Platform>(env, JRI_GetStringPlatformChars)(env, JRI_GetStringPlatformChars, s, "x-none", 6);
  ASSERT_NE(bytes, nullptr);
  // The low byte of each unit is kept: 'h' and 0xe9 stay as they are, and 0x20ac becomes 0xac.
  EXPECT_EQ(std::string(bytes), std::string("h\xe9\xac"));
  EXPECT_EQ(Pending(env), "");
  using FromPlatform = JRIString (*)(JRIEnv*, int32_t, const uint8_t*, int32_t, const char*, int32_t);
  const uint8_t latin[] = {'c', 0xe0};
  JRIString back =
      Slot<FromPlatform>(env, JRI_NewStringPlatform)(env, JRI_NewStringPlatform, latin, 2, "ISO-8859-1", 10);
  // 'c' takes one byte in modified UTF-8 and U+00E0, which is 0xe0 in ISO-8859-1, takes two.
  EXPECT_EQ(Slot<Len>(env, JRI_GetStringUTFLength)(env, JRI_GetStringUTFLength, back), 3);
}

TEST(Jri, RegisterNativesChecksEachEntryInOrder) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  JRIClass probe = Probe(env);
  using Register = void (*)(JRIEnv*, int32_t, JRIClass, char**);
  auto reg = Slot<Register>(env, JRI_RegisterNatives);
  char* none[] = {nullptr};
  reg(env, JRI_RegisterNatives, probe, none);
  EXPECT_EQ(Pending(env), "");
  // An entry is a name and signature in one text. These are writable arrays because the function
  // takes char**, to which string literals do not convert.
  char native[] = "nativeDepth()I";
  char plain[] = "plain()I";
  char* list[] = {native, plain, nullptr};
  reg(env, JRI_RegisterNatives, probe, list);
  EXPECT_EQ(Pending(env), "java.lang.NoSuchMethodError: tried to register undeclared native method");
}

TEST(Jri, AttachedThreadsAreNumberedAndKeepTheirEnvironment) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  using Attach = JRIEnv* (*)(JRIRuntime*, RtThread*);
  using RuntimeOf = JRIRuntime* (*)(JRIEnv*);
  // In the second interface's table, entry 10 gives the runtime of an environment, 8 attaches the
  // calling thread and 9, used below, disposes of its environment.
  JRIRuntime* rt = reinterpret_cast<RuntimeOf>(const_cast<void*>(env->interfaces[1][10]))(env);
  auto attach = reinterpret_cast<Attach>(const_cast<void*>(env->interfaces[1][8]));
  std::string names[2];
  // The join inside the loop ends one thread before the next begins. That fixes the numbering as 1
  // then 2 and lets the threads write their names without a lock.
  for (std::string& name : names) {
    std::thread t([&] {
      JRIEnv* mine = attach(rt, nullptr);
      // A failed ASSERT leaves only the lambda; the name then stays empty and the checks after the
      // loop fail too.
      ASSERT_NE(mine, nullptr);
      EXPECT_EQ(attach(rt, nullptr), mine);
      JRIClass probe = Probe(mine);
      int slot = JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_VARIADIC;
      using ObjV = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, ...);
      JRIRef n = reinterpret_cast<ObjV>(const_cast<void*>(mine->interfaces[0][slot]))(
          mine, slot, probe, JRI_StaticMethodID(mine, probe, "threadName", "()Ljava/lang/String;"));
      // Copied into a std::string while the environment still exists, since the dispose call comes
      // next.
      name = JRI_StringUTF8(mine, n);
      using Dispose = void (*)(JRIRuntime*, JRIEnv*);
      reinterpret_cast<Dispose>(const_cast<void*>(mine->interfaces[1][9]))(rt, mine);
    });
    t.join();
  }
  // The numbers count on through the process, so a test that attaches a thread must not run before
  // this one.
  EXPECT_EQ(names[0], "JRIEnv-1");
  EXPECT_EQ(names[1], "JRIEnv-2");
  JRIRuntimeInitargs again{1, 0, 0, 0, 0, 1};
  EXPECT_EQ(jri_CreateRuntime(&again), nullptr);  // already started
}

TEST(Jri, TheOtherInterfacesAnswerOrSayNotImplemented) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  JRIClass probe = Probe(env);
  void* reflection = &env->interfaces[2];
  using Count = int32_t (*)(void*, JRIClass);
  using Name = char* (*)(void*, JRIClass);
  // Only a lower bound, as the count depends on the machine. The first argument in this interface
  // is the address of its table pointer, not the environment.
  EXPECT_GT(reinterpret_cast<int32_t (*)(void*)>(const_cast<void*>(env->interfaces[2][4]))(reflection), 100);
  char* name = reinterpret_cast<Name>(const_cast<void*>(env->interfaces[2][6]))(
      reflection, JRI_FindClassOf(env, "java/lang/String"));
  EXPECT_STREQ(name, "java.lang.String");
  // The name belongs to the caller and is released with free.
  free(name);
  // The 5 depends on what JriProbe declares, so a change to that class can change it.
  EXPECT_EQ(reinterpret_cast<Count>(const_cast<void*>(env->interfaces[2][11]))(reflection, probe), 5);
  using MethodAt = void (*)(void*, JRIClass, int32_t, char**, char**, int32_t*, JRIClass*, void**);
  char* mname = nullptr;
  reinterpret_cast<MethodAt>(const_cast<void*>(env->interfaces[2][14]))(reflection, probe, 99, &mname, nullptr, nullptr,
                                                                        nullptr, nullptr);
  EXPECT_EQ(Pending(env),
            "java.lang.ArrayIndexOutOfBoundsException: native method tried to access method at illegal index");
  using Fifth = int64_t (*)(void*);
  // The result is dropped; the pending error is the whole answer.
  reinterpret_cast<Fifth>(const_cast<void*>(env->interfaces[4][4]))(&env->interfaces[4]);
  EXPECT_EQ(Pending(env), "java.lang.InternalError: not implemented");
}

}  // namespace

namespace {

// A servant thread that runs whatever a proxy hands it, one job at a time.
struct Servant {
  std::mutex lock;
  std::condition_variable wake;
  // A non-null work is itself the sign that a job is waiting.
  void (*work)(void*) = nullptr;
  void* arg = nullptr;
  bool done = false, quit = false;
  JRIEnv* env = nullptr;
  std::thread thread;

  // Attaches its own thread, then runs jobs until quit. The lock stays held even during a job and
  // is released only inside wait, so a job must not call RunOnServant, which would lock the same
  // mutex on the same thread.
  void Loop(JRIRuntime* rt) {
    using Attach = JRIEnv* (*)(JRIRuntime*, RtThread*);
    JRIEnv* base = Env();
    env = reinterpret_cast<Attach>(const_cast<void*>(base->interfaces[1][8]))(rt, nullptr);
    std::unique_lock<std::mutex> hold(lock);
    wake.notify_all();
    while (!quit) {
      wake.wait(hold, [&] { return quit || work; });
      // Woken by quit alone, there is nothing to run and the loop ends. If a job is set as well,
      // it still runs first.
      if (!work) continue;
      work(arg);
      // Without this the next wait would return at once and the same job would run again.
      work = nullptr;
      done = true;
      wake.notify_all();
    }
  }
};
// Global because RunOnServant is passed as a plain function and receives only the job and its
// argument. It must be set before the proxy makes its first call.
Servant* g_servant = nullptr;

// Blocks until the job is done, so arg may point into the caller's stack. done is reset before the
// wait, or the end of the previous job would be taken for this one's. There is one job slot, so
// calls must not overlap.
void RunOnServant(void (*work)(void*), void* arg) {
  std::unique_lock<std::mutex> hold(g_servant->lock);
  g_servant->work = work;
  g_servant->arg = arg;
  g_servant->done = false;
  g_servant->wake.notify_all();
  g_servant->wake.wait(hold, [] { return g_servant->done; });
}

TEST(Jri, AProxyRunsEveryOperationOnItsTargetThread) {
  JRIEnv* env = Env();
  ASSERT_NE(env, nullptr);
  using RuntimeOf = JRIRuntime* (*)(JRIEnv*);
  JRIRuntime* rt = reinterpret_cast<RuntimeOf>(const_cast<void*>(env->interfaces[1][10]))(env);
  Servant servant;
  g_servant = &servant;
  {
    std::unique_lock<std::mutex> hold(servant.lock);
    servant.thread = std::thread([&] { servant.Loop(rt); });
    servant.wake.wait(hold, [&] { return servant.env != nullptr; });
  }
  JRIEnv* proxy = jri_NewProxyEnv(servant.env, RunOnServant, nullptr);
  ASSERT_TRUE(jri_IsProxyEnv(proxy));
  // The proxy answers with its own table, not the target's, so calls made through the result still
  // go by way of the proxy.
  EXPECT_EQ(JRI_Query(proxy, &jri_DebuggerInterfaceID), &proxy->interfaces[3]);
  jri_BeginNativeScope(proxy);
  JRIClass probe = JRI_FindClassOf(proxy, "JriProbe");
  ASSERT_NE(probe, nullptr);
  int slot = JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_VARIADIC;
  using ObjV = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, ...);
  JRIRef n = reinterpret_cast<ObjV>(const_cast<void*>(proxy->interfaces[0][slot]))(
      proxy, slot, probe, JRI_StaticMethodID(proxy, probe, "threadName", "()Ljava/lang/String;"));
  std::string name = JRI_StringUTF8(proxy, n);
  // Only the prefix is compared, because the number depends on how many threads were attached
  // earlier in the process.
  EXPECT_EQ(name.rfind("JRIEnv-", 0), 0u) << name;
  int intV = JRI_CallStaticMethod + 3 * JRI_T_INT + JRI_F_VARIADIC;
  using IntV = int32_t (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, ...);
  EXPECT_EQ(reinterpret_cast<IntV>(const_cast<void*>(proxy->interfaces[0][intV]))(
                proxy, intV, probe, JRI_StaticMethodID(proxy, probe, "twice", "(I)I"), 8),
            16);
  // Unlike a missing method, a null class fails at once with -1. Java keeps a pending exception
  // per thread, so it has to be seen and cleared through the proxy too.
  EXPECT_EQ(JRI_MethodID(proxy, nullptr, "x", "()V"), -1);
  EXPECT_NE(JRI_PendingException(proxy), nullptr);
  JRI_ClearException(proxy);
  // Scope and proxy are closed while the servant still takes jobs; a job handed over after quit
  // would never be answered.
  jri_EndNativeScope(proxy);
  jri_FreeProxyEnv(proxy);
  {
    std::lock_guard<std::mutex> hold(servant.lock);
    // Set under the lock, so that the servant cannot test its condition and then miss the notify.
    servant.quit = true;
    servant.wake.notify_all();
  }
  // The thread uses servant until Loop returns, and destroying a joinable std::thread ends the
  // process, so the join has to come first.
  servant.thread.join();
}

}  // namespace
