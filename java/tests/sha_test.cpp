// The SHA-1 output stream's natives driven from the Java thread as Java
// code would: digests, the order of calls and the array checks.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <cstdio>
#include <functional>
#include <string>

#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace {

// Drives one SHA output stream per test sequence and compares a text of the outcomes, call by
// call. Steps makes the stream on the Java thread and passes it to the test's function; Call,
// Write and Digest each append an outcome to the same string. A sequence runs reset, then writes,
// then finish, and finish leaves the digest in the stream's hash field, where Digest reads it.
// Exceptions are cleared as they are recorded, so a sequence can go on after a refused call.
struct ShaStream : ::testing::Test {
  void SetUp() override {
    PREF_Init(nullptr);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  }
  // Runs steps on the Java thread with a fresh stream; each step's outcome
  // is "ok", the exception's class and message, or for finish the digest.
  std::string Steps(const std::function<void(JNIEnv*, jobject, std::string&)>& steps) {
    // Carries the steps by pointer, which is enough because the function outlives the call; the
    // lambda below has no captures and receives just this struct.
    struct Job {
      const std::function<void(JNIEnv*, jobject, std::string&)>* steps;
      std::string out;
    } job{&steps, ""};
    EXPECT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) {
          auto* job = static_cast<Job*>(arg);
          auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
          jclass c = j->FindClass("corvanis/io/SHAOutputStream");
          jobject s = c ? j->NewObject(c, j->GetMethodID(c, "<init>", "()V")) : nullptr;
          if (!s) {
            job->out = "no stream";
            // An exception from the failed lookup or constructor must not stay pending on the Java
            // thread after the job.
            j->ExceptionClear();
            return;
          }
          (*job->steps)(j, s, job->out);
        },
        &job));
    return job.out;
  }
};

// What the last call left: its exception, or "ok".
std::string Outcome(JNIEnv* j) {
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "ok";
  // Needed before the reflection calls below, and it lets the next step of the sequence start
  // without an old exception.
  j->ExceptionClear();
  jclass c = j->GetObjectClass(e);
  jstring name = static_cast<jstring>(
      j->CallObjectMethod(c, j->GetMethodID(j->FindClass("java/lang/Class"), "getSimpleName", "()Ljava/lang/String;")));
  jstring message = static_cast<jstring>(j->CallObjectMethod(
      e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;")));
  const char* n = j->GetStringUTFChars(name, nullptr);
  std::string out = n;
  j->ReleaseStringUTFChars(name, n);
  // An exception may have no message, and GetStringUTFChars must not be given null; the class name
  // then stands alone.
  if (message) {
    const char* m = j->GetStringUTFChars(message, nullptr);
    out += std::string(" ") + m;
    j->ReleaseStringUTFChars(message, m);
  }
  return out;
}

void Call(JNIEnv* j, jobject s, const char* name, std::string& out) {
  j->CallVoidMethod(s, j->GetMethodID(j->GetObjectClass(s), name, "()V"));
  out += (out.empty() ? "" : ", ") + Outcome(j);
}

// The array's size is separate from the offset and length handed to Java, so a test can ask for a
// range that does not fit. The bytes argument must hold at least size bytes, as that many are
// copied.
void Write(JNIEnv* j, jobject s, const char* bytes, int size, int offset, int length, std::string& out) {
  jbyteArray a = j->NewByteArray(size);
  j->SetByteArrayRegion(a, 0, size, reinterpret_cast<const jbyte*>(bytes));
  j->CallVoidMethod(s, j->GetMethodID(j->GetObjectClass(s), "write", "([BII)V"), a, offset, length);
  out += (out.empty() ? "" : ", ") + Outcome(j);
}

void Digest(JNIEnv* j, jobject s, std::string& out) {
  Call(j, s, "finish", out);
  // Read after finish and fetched anew each time, because SetHash can have replaced the array.
  auto hash = static_cast<jbyteArray>(j->GetObjectField(s, j->GetFieldID(j->GetObjectClass(s), "hash", "[B")));
  jbyte bytes[20];
  j->GetByteArrayRegion(hash, 0, 20, bytes);
  char hex[41];
  // Each round writes two digits and a terminator, and the next round overwrites that terminator;
  // the last, for k = 19, lands at index 40, which is why hex has 41 places. Without the unsigned
  // cast a byte such as a9 would be sign-extended to ffffffa9 and cut to "ff".
  for (int k = 0; k < 20; ++k) std::snprintf(hex + 2 * k, 3, "%02x", static_cast<unsigned char>(bytes[k]));
  out += std::string(" ") + hex;
}

void SetHash(JNIEnv* j, jobject s, int size) {
  j->SetObjectField(s, j->GetFieldID(j->GetObjectClass(s), "hash", "[B"), j->NewByteArray(size));
}

TEST_F(ShaStream, DigestsOfKnownTexts) {
  EXPECT_EQ(Steps([](JNIEnv* j, jobject s, std::string& out) {
              Call(j, s, "reset", out);
              // Offset 1 and length 3 pick "abc" out of "xabcx", so a native that ignored the
              // offset or the length would give another digest.
              Write(j, s, "xabcx", 5, 1, 3, out);
              Digest(j, s, out);
            }),
            "ok, ok, ok a9993e364706816aba3e25717850c26c9cd0d89d");
  // A reset in the middle starts afresh: the digest of no data.
  EXPECT_EQ(Steps([](JNIEnv* j, jobject s, std::string& out) {
              Call(j, s, "reset", out);
              Write(j, s, "junk", 4, 0, 4, out);
              Call(j, s, "reset", out);
              Digest(j, s, out);
            }),
            "ok, ok, ok, ok da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Goes through the refusals in one sequence on one stream. The final digest is that of "abc"
// alone, which shows that the refused writes added no data.
TEST_F(ShaStream, CallsOutOfOrderAndBadRanges) {
  EXPECT_EQ(Steps([](JNIEnv* j, jobject s, std::string& out) {
              Write(j, s, "abc", 3, 0, 3, out);  // before any reset
              Call(j, s, "finish", out);
              Call(j, s, "reset", out);
              // Starting at 2, three bytes would end at 5 in an array of 4. The two writes after
              // it fail on a negative offset and a negative length.
              Write(j, s, "abcd", 4, 2, 3, out);
              Write(j, s, "abcd", 4, -1, 1, out);
              Write(j, s, "abcd", 4, 0, -1, out);
              Write(j, s, "abc", 3, 0, 3, out);
              // A short digest array keeps the context for a second try.
              SetHash(j, s, 19);
              Call(j, s, "finish", out);
              SetHash(j, s, 20);
              Digest(j, s, out);
              // A successful finish uses up the context, so this write fails in the same way as
              // the one before the first reset.
              Write(j, s, "abc", 3, 0, 3, out);  // after the finish
            }),
            "NullPointerException writing to SHA stream, NullPointerException computing SHA hash, ok, "
            "ArrayIndexOutOfBoundsException writing to SHA stream, ArrayIndexOutOfBoundsException writing to SHA "
            "stream, ArrayIndexOutOfBoundsException writing to SHA stream, ok, ArrayIndexOutOfBoundsException "
            "computing SHA hash, ok a9993e364706816aba3e25717850c26c9cd0d89d, NullPointerException writing to SHA "
            "stream");
}

}  // namespace
