// The natives of corvanis/io/SHAOutputStream: a SHA-1 digest kept for a Java
// stream. The Java object holds an id of this file's table, never an
// address; the software digest is used directly, since the token layer's
// contexts take runtime monitors, which Java's threads must not enter.
#include <jni.h>

#include <map>
#include <mutex>

#include "java/bjint.h"
#include "security/token/sechash.h"

namespace {

std::mutex g_lock;
std::map<jint, SSha1Context*>& g_contexts = *new std::map<jint, SSha1Context*>;
jint g_next = 0;

jfieldID g_pctx = nullptr, g_hash = nullptr;

// The field ids are looked up on first use and kept. False means a lookup failed and its exception
// is pending, so the natives return at once.
bool Fields(JNIEnv* j, jobject self) {
  if (g_pctx && g_hash) return true;
  jclass c = j->GetObjectClass(self);
  jfieldID pctx = j->GetFieldID(c, "pctx", "I");
  jfieldID hash = pctx ? j->GetFieldID(c, "hash", "[B") : nullptr;
  if (!hash) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  g_pctx = pctx;
  g_hash = hash;
  return true;
}

// Ids start at 1, so 0, the value of a stream without a digest, finds nothing and gives null.
SSha1Context* ContextOf(jint id) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto found = g_contexts.find(id);
  return found == g_contexts.end() ? nullptr : found->second;
}

// The entry leaves the table under the lock before the context is destroyed, so a second Drop of
// the same id finds nothing and cannot free it twice.
void Drop(jint id) {
  SSha1Context* cx = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_contexts.find(id);
    if (found == g_contexts.end()) return;
    cx = found->second;
    g_contexts.erase(found);
  }
  SCRY_Sha1DestroyContext(cx, 1);
}

void Throw(JNIEnv* j, const char* cls, const char* message) {
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, message);
}

void JNICALL Reset(JNIEnv* j, jobject self) {
  if (!Fields(j, self)) return;
  // A stream that is reset again gives up its running digest first, so none is left behind in the
  // table.
  if (jint old = j->GetIntField(self, g_pctx)) Drop(old);
  // Should the allocation below fail, the stream then holds no id, and a later write raises an
  // exception instead of using a stale one.
  j->SetIntField(self, g_pctx, 0);
  SSha1Context* cx = SCRY_Sha1NewContext();
  if (!cx) {
    Throw(j, "java/lang/OutOfMemoryError", "computing SHA hash");
    return;
  }
  SCRY_Sha1Begin(cx);
  jint id;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // After INT32_MAX counting starts again at 1, so 0 is not handed out, and ids still in use are
    // passed over: with 1 taken, the id after 2147483647 is 2.
    do id = g_next = g_next == INT32_MAX ? 1 : g_next + 1;
    while (g_contexts.count(id));
    g_contexts[id] = cx;
  }
  j->SetIntField(self, g_pctx, id);
}

void JNICALL Write(JNIEnv* j, jobject self, jbyteArray bytes, jint offset, jint length) {
  if (!Fields(j, self)) return;
  SSha1Context* cx = ContextOf(j->GetIntField(self, g_pctx));
  if (!cx || !bytes) {
    Throw(j, "java/lang/NullPointerException", "writing to SHA stream");
    return;
  }
  jsize size = j->GetArrayLength(bytes);
  // The sum is made in 64 bits because offset 2147483647 plus length 1 would overflow a jint. An
  // offset equal to the size passes with length 0.
  if (offset < 0 || length < 0 || int64_t(offset) + length > size) {
    Throw(j, "java/lang/ArrayIndexOutOfBoundsException", "writing to SHA stream");
    return;
  }
  jbyte* elements = j->GetByteArrayElements(bytes, nullptr);
  if (!elements) return;
  SCRY_Sha1Update(cx, reinterpret_cast<const uint8_t*>(elements) + offset, uint32_t(length));
  // The bytes were only read, so JNI_ABORT releases them without copying anything back.
  j->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);
}

void JNICALL Finish(JNIEnv* j, jobject self) {
  if (!Fields(j, self)) return;
  jint id = j->GetIntField(self, g_pctx);
  SSha1Context* cx = ContextOf(id);
  auto hash = static_cast<jbyteArray>(j->GetObjectField(self, g_hash));
  if (!cx || !hash) {
    Throw(j, "java/lang/NullPointerException", "computing SHA hash");
    return;
  }
  jsize size = j->GetArrayLength(hash);
  // Checked before the digest is ended, so an array that is too short leaves the running digest as
  // it was.
  if (size < jsize(SCRY_SHA1_LENGTH)) {
    Throw(j, "java/lang/ArrayIndexOutOfBoundsException", "computing SHA hash");
    return;
  }
  uint8_t digest[SCRY_SHA1_LENGTH];
  uint32_t n = 0;
  SCRY_Sha1End(cx, digest, &n, SCRY_SHA1_LENGTH);
  j->SetByteArrayRegion(hash, 0, jsize(n), reinterpret_cast<const jbyte*>(digest));
  // Finishing uses up the context. With the id back at 0, writing or finishing again raises an
  // exception until the stream is reset.
  Drop(id);
  j->SetIntField(self, g_pctx, 0);
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

bool bj_BindDigestNatives(JRIEnv* env) {
  const JRINativeMethod natives[] = {
      {"reset", "()V", Fn(Reset)},
      {"write", "([BII)V", Fn(Write)},
      {"finish", "()V", Fn(Finish)},
  };
  JRIClass c = JRI_FindClassOf(env, "corvanis/io/SHAOutputStream");
  // The 3 has to match the entries of the table above.
  return c && jri_BindNatives(env, c, natives, 3);
}
