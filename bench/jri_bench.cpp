// The native interface's cost on the Java thread: an int method call, an
// int field read and a global reference made and dropped, each through the
// JRI tables against the same operation in raw JNI; beside them the
// hand-off, a program thread's round trip to the Java thread. The results
// each side computes are checked equal; then the sides run in turns on the
// same object, in rounds of calls (after a warm-up of both in turns), and
// the medians and ours/JNI are printed.
#include <jni.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace {

constexpr int kRounds = 7;
// Rounds of each pair's sides in turns.
constexpr int kPairRounds = 81;
// Calls whose results the two sides must agree on before timing.
constexpr int kChecks = 1000;

// Milliseconds each side runs, three times in turns, before its rounds.
constexpr double kWarmMs = 100;

// Runs a side (a function that makes n calls) in growing batches for about
// ms milliseconds.
template <class Side>
void WarmFor(Side side, double ms) {
  auto start = std::chrono::steady_clock::now();
  for (int64_t n = 1; cvbench::MsSince(start) < ms; n = std::min<int64_t>(n * 2, 1 << 20)) side(n);
}

template <class F>
F Slot(JRIEnv* env, int slot) {
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[0][slot]));
}

struct Result {
  const char* name;
  double ours, jni;
  bool same;
};

void Measure(JRIEnv* env, void* arg) {
  auto* results = static_cast<std::vector<Result>*>(arg);
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jclass integerClass = j->FindClass("java/lang/Integer");
  jobject number = j->NewObject(integerClass, j->GetMethodID(integerClass, "<init>", "(I)V"), 123456789);
  jmethodID hash = j->GetMethodID(integerClass, "hashCode", "()I");
  jfieldID value = j->GetFieldID(integerClass, "value", "I");

  JRIClass jriInteger = JRI_FindClassOf(env, "java/lang/Integer");
  JRIMethodID jriHash = JRI_MethodID(env, jriInteger, "hashCode", "()I");
  using FieldID = JRIFieldID (*)(JRIEnv*, int32_t, JRIClass, const char*, const char*);
  JRIFieldID jriValue = Slot<FieldID>(env, JRI_GetFieldID)(env, JRI_GetFieldID, jriInteger, "value", "I");
  using IntV = int32_t (*)(JRIEnv*, int32_t, JRIRef, JRIMethodID, ...);
  using GetInt = int32_t (*)(JRIEnv*, int32_t, JRIRef, JRIFieldID);
  using NewRef = JRIGlobalRef (*)(JRIEnv*, int32_t, JRIRef);
  using Dispose = void (*)(JRIEnv*, int32_t, JRIGlobalRef);
  int intV = JRI_CallMethod + 3 * JRI_T_INT + JRI_F_VARIADIC;
  auto call = Slot<IntV>(env, intV);
  auto get = Slot<GetInt>(env, JRI_GetField + JRI_T_INT);
  auto newRef = Slot<NewRef>(env, JRI_NewGlobalRef);
  auto dispose = Slot<Dispose>(env, JRI_DisposeGlobalRef);
  using NewV = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, ...);
  JRIRef obj = Slot<NewV>(env, JRI_NewObject)(env, JRI_NewObject, jriInteger,
                                              JRI_MethodID(env, jriInteger, "<init>", "(I)V"), 123456789);

  struct Pair {
    const char* name;
    int64_t (*ours)(void*);
    int64_t (*jni)(void*);
  };
  struct Ctx {
    JRIEnv* env;
    JNIEnv* j;
    jobject number;
    jmethodID hash;
    jfieldID value;
    JRIRef obj;
    JRIMethodID jriHash;
    JRIFieldID jriValue;
    IntV call;
    GetInt get;
    NewRef newRef;
    Dispose dispose;
    int intV;
  } cx{env, j, number, hash, value, obj, jriHash, jriValue, call, get, newRef, dispose, intV};
  const Pair pairs[] = {
      {"int method call",
       [](void* a) -> int64_t {
         auto* c = static_cast<Ctx*>(a);
         return c->call(c->env, c->intV, c->obj, c->jriHash);
       },
       [](void* a) -> int64_t {
         auto* c = static_cast<Ctx*>(a);
         return c->j->CallIntMethod(c->number, c->hash);
       }},
      {"int field read",
       [](void* a) -> int64_t {
         auto* c = static_cast<Ctx*>(a);
         return c->get(c->env, 0, c->obj, c->jriValue);
       },
       [](void* a) -> int64_t {
         auto* c = static_cast<Ctx*>(a);
         return c->j->GetIntField(c->number, c->value);
       }},
      {"global reference made and dropped",
       [](void* a) -> int64_t {
         auto* c = static_cast<Ctx*>(a);
         JRIGlobalRef r = c->newRef(c->env, JRI_NewGlobalRef, c->obj);
         c->dispose(c->env, JRI_DisposeGlobalRef, r);
         return r != 0;
       },
       [](void* a) -> int64_t {
         auto* c = static_cast<Ctx*>(a);
         jobject r = c->j->NewGlobalRef(c->number);
         c->j->DeleteGlobalRef(r);
         return r != nullptr;
       }},
  };
  for (const Pair& p : pairs) {
    bool same = true;
    for (int k = 0; k < kChecks && same; ++k) same = p.ours(&cx) == p.jni(&cx);
    // A call is one operation; the first batches also let the Java side's
    // compiler settle before any round is counted.
    auto side = [&cx](int64_t (*op)(void*)) {
      return [&cx, op](int64_t n) {
        int64_t sum = 0;
        for (int64_t k = 0; k < n; ++k) sum += op(&cx);
        benchmark::DoNotOptimize(sum);
      };
    };
    // Java's compiler works in the background and lags on a busy machine:
    // both sides run for a while first, in turns, so that no counted round
    // meets a method not yet compiled.
    for (int warm = 0; warm < 3; ++warm)
      for (int64_t (*op)(void*) : {p.ours, p.jni}) WarmFor(side(op), kWarmMs);
    std::vector<double> ms = cvbench::InterleavedBatchMs({side(p.ours), side(p.jni)}, kPairRounds);
    results->push_back({p.name, ms[0] * 1e6, ms[1] * 1e6, same});
  }
}

void Noop(JRIEnv*, void* arg) { ++*static_cast<int64_t*>(arg); }

}  // namespace

int main() {
  PREF_Init(nullptr);
  BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
  if (BJ_StartJava() != BJ_JAVA_RUNNING) {
    std::fprintf(stderr, "Java did not start (install the Debian package default-jdk)\n");
    return 1;
  }
  std::vector<Result> results;
  if (!BJ_RunOnJava(Measure, &results)) return 1;
  int status = 0;
  for (const Result& r : results) {
    if (!r.same) {
      std::printf("%s: the two sides computed different results\n", r.name);
      status = 1;
      continue;
    }
    std::printf("%-36s ours %7.1f ns  JNI %7.1f ns  ours/JNI %.2f (goal at most 2)\n", r.name, r.ours, r.jni,
                r.ours / r.jni);
  }
  std::vector<double> handOff;
  int64_t ran = 0;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 2000; ++k) BJ_RunOnJava(Noop, &ran);
    handOff.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                      2000.0);
  }
  if (ran != int64_t(kRounds) * 2000) {
    std::printf("hand-off: %lld of %d tasks ran\n", static_cast<long long>(ran), kRounds * 2000);
    return 1;
  }
  std::printf("%-36s %.1f us a round trip (no JNI side)\n", "hand-off to the Java thread", cvbench::Median(handOff));
  return status;
}
