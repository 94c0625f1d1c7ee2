// The push-channel tuner's natives: the browser settings it asks about,
// the loads it feeds with what it fetched, and the MD5 compression of whole
// blocks. Preferences are read on the browser thread, where the preference
// store lives; every step of a load runs there too, posted in order.
#include <jni.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "java/bjint.h"
#include "net/neterror.h"
#include "net/netfiletypes.h"
#include "net/netheader.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "prefs/prefapi.h"
#include "security/token/sechash.h"

namespace {

struct Ask {
  const char* name;
  bool unreadable;  // the answer when the preference cannot be read
  bool value;
};
void* BoolOnBrowser(void* arg) {
  auto* a = static_cast<Ask*>(arg);
  bool v = false;
  a->value = PREF_ReadBool(a->name, &v) == PREF_NOERROR ? v : a->unreadable;
  return a;
}
jboolean Bool(const char* name, bool unreadable) {
  Ask a{name, unreadable, unreadable};
  BJ_CallOnBrowser(BoolOnBrowser, &a);
  return a.value ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL NetworkEnabled(JNIEnv*, jclass) { return Bool("network.online", false); }
jboolean JNICALL TrustProxy(JNIEnv*, jclass) {
  return Bool("security.lower_java_network_security_by_trusting_proxies", false);
}
jboolean JNICALL CookiesEnabled(JNIEnv*, jclass) { return Bool("broadwicker.castanet.acceptCookies", false); }
jboolean JNICALL LoggingEnabled(JNIEnv*, jclass) { return Bool("broadwicker.castanet.loggingEnabled", false); }
jboolean JNICALL ProfileEnabled(JNIEnv*, jclass) { return Bool("broadwicker.castanet.profileEnabled", true); }

struct Proxy {
  bool found;
  std::string host;
  int32_t port;
};
void* ProxyOnBrowser(void* arg) {
  auto* p = static_cast<Proxy*>(arg);
  int32_t type = 1;
  if (PREF_ReadInt("network.proxy.type", &type) != PREF_NOERROR) type = 1;
  char* host = nullptr;
  if (type == 1 && PREF_ReadStringCopy("network.proxy.http", &host) == PREF_NOERROR && host && *host) {
    p->found = true;
    p->host = host;
  }
  free(host);
  if (PREF_ReadInt("network.proxy.http_port", &p->port) != PREF_NOERROR) p->port = 0;
  return p;
}

jstring JNICALL ProxyHost(JNIEnv* j, jclass) {
  Proxy p{false, "", 0};
  BJ_CallOnBrowser(ProxyOnBrowser, &p);
  return p.found ? j->NewStringUTF(p.host.c_str()) : nullptr;
}
jint JNICALL ProxyPort(JNIEnv*, jclass) {
  Proxy p{false, "", 0};
  BJ_CallOnBrowser(ProxyOnBrowser, &p);
  return p.port;
}

struct Workspace {
  bool found;
  std::string dir;
};
void* WorkspaceOnBrowser(void* arg) {
  auto* w = static_cast<Workspace*>(arg);
  char buffer[4096];
  int size = int(sizeof buffer);
  if (PREF_ReadStringInto("profile.directory", buffer, &size) != PREF_NOERROR) return w;
  buffer[sizeof buffer - 1] = 0;
  w->found = true;
  w->dir = buffer;
  if (w->dir.empty() || w->dir.back() != '/') w->dir += '/';
  w->dir += "Broadwick/Castanet/";
  return w;
}
jstring JNICALL WorkspaceDir(JNIEnv* j, jclass) {
  Workspace w{false, ""};
  BJ_CallOnBrowser(WorkspaceOnBrowser, &w);
  return w.found ? j->NewStringUTF(w.dir.c_str()) : nullptr;
}

void JNICALL Md5Add(JNIEnv* j, jclass, jbyteArray data, jint offset, jint length, jintArray state) {
  if (!data || !state) {
    if (jclass c = j->FindClass("java/lang/NullPointerException")) j->ThrowNew(c, "MD5Add");
    return;
  }
  jsize size = j->GetArrayLength(data);
  if (offset < 0 || length < 0 || int64_t(offset) + length > size || j->GetArrayLength(state) < 4) {
    if (jclass c = j->FindClass("java/lang/ArrayIndexOutOfBoundsException")) j->ThrowNew(c, "MD5Add");
    return;
  }
  uint32_t whole = uint32_t(length) / 64 * 64;
  if (whole == 0) return;
  jint words[4];
  j->GetIntArrayRegion(state, 0, 4, words);
  jbyte* bytes = j->GetByteArrayElements(data, nullptr);
  if (!bytes) return;
  // A context holding the state with nothing buffered compresses whole
  // blocks as they come, which is the compression function itself.
  SMd5Context cx;
  SCRY_Md5Begin(&cx);
  for (int k = 0; k < 4; ++k) cx.abcd[k] = uint32_t(words[k]);
  SCRY_Md5Update(&cx, reinterpret_cast<const uint8_t*>(bytes) + offset, whole);
  j->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
  for (int k = 0; k < 4; ++k) words[k] = jint(cx.abcd[k]);
  j->SetIntArrayRegion(state, 0, 4, words);
}

// ---- Tuner connections --------------------------------------------------------
// A load the tuner feeds, by the number its Java connection carries. The
// record and the entry are only compared with the network library's live
// entries, never followed, until the entry is found among them.

struct TunerRecord {
  ConnectionEntry* entry;
  URLRecord* record;
  jobject self = nullptr;  // a global reference once initConnection ran
  NetStream* out = nullptr;
  bool typed = false;  // the tuner gave a Content-Type header
};

std::mutex g_tunerLock;
std::map<int32_t, TunerRecord>& g_tuners = *new std::map<int32_t, TunerRecord>;
int32_t g_nextTuner = 0;

void DropOnJava(JRIEnv* env, void* arg) {
  static_cast<JNIEnv*>(jri_JNIEnv(env))->DeleteGlobalRef(static_cast<jobject>(arg));
}
void DropGlobal(jobject o) {
  if (o) BJ_RunOnJava(DropOnJava, o);
}

void StopOnJava(JRIEnv* env, void* arg) {
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  auto self = static_cast<jobject>(arg);
  jclass c = j->GetObjectClass(self);
  jmethodID stop = c ? j->GetMethodID(c, "stopThread", "()V") : nullptr;
  if (stop) j->CallVoidMethod(self, stop);
  j->ExceptionClear();
  j->DeleteGlobalRef(self);
}

enum class Step { kHeader, kInput, kRedirect, kError, kStatus, kEnd };

struct TunerStep {
  Step step;
  int32_t ce;
  jobject self;  // a global reference, dropped with the step
  std::string a, b;
  bool hasA = false, hasB = false;
  std::vector<char> bytes;
};

// The live load of the number, or null; the lock is held.
TunerRecord* LiveTuner(int32_t ce) {
  auto found = ce ? g_tuners.find(ce) : g_tuners.end();
  if (found == g_tuners.end()) return nullptr;
  if (NET_FindConnectionEntry(found->second.record) != found->second.entry) {
    g_tuners.erase(found);
    return nullptr;
  }
  return &found->second;
}

void DoneInputOnJava(JRIEnv* env, void* arg) {
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  auto self = static_cast<jobject>(arg);
  jclass c = j->GetObjectClass(self);
  jmethodID done = c ? j->GetMethodID(c, "doneInput", "()V") : nullptr;
  if (done) j->CallVoidMethod(self, done);
  if (j->ExceptionCheck()) {
    j->ExceptionDescribe();
    j->ExceptionClear();
  }
}

// The output of a first block: the type the load's starter or the tuner's
// headers set, else the address's suffix's ("text/html" when it names
// none), without going through the cache.
NetStream* OpenOutput(ConnectionEntry* e, bool typed) {
  URLRecord* r = e->record;
  if (!r->contentTypeFixed && !typed) {
    ContentInfo* type = NET_TypeRecordForName(r->address);
    ContentInfo* encoding = NET_EncodingInfoForName(r->address);
    free(r->contentType);
    r->contentType = strdup(type && !type->unknownSuffix && type->contentType ? type->contentType : "text/html");
    free(r->contentEncoding);
    r->contentEncoding =
        encoding && !encoding->unknownSuffix && encoding->contentEncoding ? strdup(encoding->contentEncoding) : nullptr;
  }
  e->format = static_cast<OutputFormat>(e->format & ~0x40);
  return NET_ConverterStreamFor(e->format, r, e->context);
}

void* RunTunerStep(void* arg) {
  auto* s = static_cast<TunerStep*>(arg);
  ConnectionEntry* e = nullptr;
  NetStream* out = nullptr;
  jobject self = nullptr;
  bool ends = false, typed = false;
  {
    std::lock_guard<std::mutex> hold(g_tunerLock);
    if (TunerRecord* t = LiveTuner(s->ce)) {
      e = t->entry;
      out = t->out;
      self = t->self;
      if (s->step == Step::kHeader && s->hasA && s->hasB && strncasecmp(s->a.c_str(), "Content-Type", 12) == 0 &&
          (s->a.size() == 12 || s->a[12] == ':'))
        t->typed = true;
      typed = t->typed;
      ends = s->step == Step::kEnd || s->step == Step::kError || s->step == Step::kStatus;
      if (ends) g_tuners.erase(s->ce);
    }
  }
  if (e) {
    URLRecord* r = e->record;
    uint8_t busy = e->busy;
    e->busy = 1;
    int status = 0;
    switch (s->step) {
      case Step::kHeader:
        // A response header line's name ends in its colon.
        if (s->hasA && s->hasB) {
          if (s->a.empty() || s->a.back() != ':') s->a += ':';
          NET_ApplyHeaderLine(e->format, e->context, r, s->a.data(), s->b.data());
        }
        break;
      case Step::kInput:
        if (!out && (out = OpenOutput(e, typed))) {
          std::lock_guard<std::mutex> hold(g_tunerLock);
          if (TunerRecord* t = LiveTuner(s->ce)) t->out = out;
        }
        if (out && !s->bytes.empty())
          status = out->putBlock(out->data, s->bytes.data(), static_cast<int32_t>(s->bytes.size()));
        BJ_RunOnJava(DoneInputOnJava, s->self);
        break;
      case Step::kRedirect:
        if (s->hasA) {
          free(r->address);
          r->address = strdup(s->a.c_str());
        }
        break;
      case Step::kEnd:
        if (out) out->complete(out->data);
        free(out);
        out = nullptr;
        break;
      case Step::kError:
        free(r->errorText);
        r->errorText = s->hasA ? strdup(s->a.c_str()) : NET_ErrorMessageFor(-215, r->address ? r->address : "");
        e->status = -215;
        [[fallthrough]];
      case Step::kStatus:
        if (out) out->abort(out->data, NET_RECEIVE_ERROR);
        free(out);
        out = nullptr;
        if (s->step == Step::kStatus && s->hasA) NET_PostProgressText(e->context, s->a.c_str());
        break;
    }
    // A block the load refused ends it as the network library's own
    // streams do.
    if (status < 0 && !ends) {
      {
        std::lock_guard<std::mutex> hold(g_tunerLock);
        g_tuners.erase(s->ce);
      }
      if (out) out->abort(out->data, status);
      free(out);
      ends = true;
    }
    e->busy = busy;
    if (ends) {
      DropGlobal(self);
      NET_StopRecordLoad(r);
    } else if (e->stopPending && !busy) {
      // A stop that came while the step ran (the output refused, say)
      // waited for it, as it waits for the network library's own steps.
      NET_InterruptEntry(e, e->stopNotice);
    }
  }
  DropGlobal(s->self);
  delete s;
  return nullptr;
}

jint CeOf(JNIEnv* j, jobject self) {
  jclass c = j->GetObjectClass(self);
  jfieldID f = c ? j->GetFieldID(c, "ce", "I") : nullptr;
  if (!f) {
    j->ExceptionClear();
    return 0;
  }
  return j->GetIntField(self, f);
}

std::string TextOf(JNIEnv* j, jstring s) {
  const char* c = j->GetStringUTFChars(s, nullptr);
  std::string out = c ? c : "";
  if (c) j->ReleaseStringUTFChars(s, c);
  return out;
}

// Posts a step of a load that has its tuner record.
void Post(JNIEnv* j, jobject self, Step step, jstring a = nullptr, jstring b = nullptr) {
  jint ce = CeOf(j, self);
  {
    std::lock_guard<std::mutex> hold(g_tunerLock);
    auto found = ce ? g_tuners.find(ce) : g_tuners.end();
    if (found == g_tuners.end() || !found->second.self) return;
  }
  auto* s = new TunerStep{step, ce, nullptr, {}, {}, false, false, {}};
  if (a) s->a = TextOf(j, a), s->hasA = true;
  if (b) s->b = TextOf(j, b), s->hasB = true;
  if (step == Step::kInput) {
    jclass c = j->GetObjectClass(self);
    jfieldID bufField = j->GetFieldID(c, "buf", "[B"), lenField = j->GetFieldID(c, "len", "I");
    if (!bufField || !lenField) {
      delete s;
      return;
    }
    auto buf = static_cast<jbyteArray>(j->GetObjectField(self, bufField));
    jint len = j->GetIntField(self, lenField);
    if (len < 0 || (len > 0 && (!buf || len > j->GetArrayLength(buf)))) {
      delete s;
      if (jclass oob = j->FindClass("java/lang/ArrayIndexOutOfBoundsException")) j->ThrowNew(oob, "processInput");
      return;
    }
    s->bytes.resize(size_t(len));
    if (len > 0) j->GetByteArrayRegion(buf, 0, len, reinterpret_cast<jbyte*>(s->bytes.data()));
  }
  s->self = j->NewGlobalRef(self);
  if (!BJ_PostToBrowser(RunTunerStep, s)) {
    j->DeleteGlobalRef(s->self);
    delete s;
  }
}

void JNICALL InitConnection(JNIEnv* j, jobject self) {
  jint ce = CeOf(j, self);
  std::lock_guard<std::mutex> hold(g_tunerLock);
  auto found = ce ? g_tuners.find(ce) : g_tuners.end();
  if (found != g_tuners.end() && !found->second.self) found->second.self = j->NewGlobalRef(self);
}
void JNICALL ProcessMimeHeader(JNIEnv* j, jobject self, jstring name, jstring value) {
  Post(j, self, Step::kHeader, name, value);
}
void JNICALL ProcessInput(JNIEnv* j, jobject self) { Post(j, self, Step::kInput); }
void JNICALL ProcessRedirect(JNIEnv* j, jobject self, jstring address) { Post(j, self, Step::kRedirect, address); }
void JNICALL ProcessError(JNIEnv* j, jobject self, jstring message) { Post(j, self, Step::kError, message); }
void JNICALL ProcessStatus(JNIEnv* j, jobject self, jstring text) { Post(j, self, Step::kStatus, text); }
void JNICALL ProcessEOF(JNIEnv* j, jobject self) { Post(j, self, Step::kEnd); }

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

int32_t BJ_TunerConnectionNumber(ConnectionEntry* entry) {
  if (!entry) return 0;
  std::lock_guard<std::mutex> hold(g_tunerLock);
  for (auto& [ce, t] : g_tuners)
    if (t.entry == entry) return ce;
  if (g_nextTuner == INT32_MAX) g_nextTuner = 0;
  int32_t ce = ++g_nextTuner;
  g_tuners.emplace(ce, TunerRecord{entry, entry->record});
  return ce;
}

bool BJ_ForgetTunerConnection(ConnectionEntry* entry) {
  jobject self = nullptr;
  NetStream* out = nullptr;
  bool fed = false;
  {
    std::lock_guard<std::mutex> hold(g_tunerLock);
    for (auto it = g_tuners.begin(); it != g_tuners.end(); ++it)
      if (it->second.entry == entry) {
        self = it->second.self;
        out = it->second.out;
        g_tuners.erase(it);
        fed = true;
        break;
      }
  }
  if (out) out->abort(out->data, NET_RECEIVE_ERROR);
  free(out);
  // The tuner's reader may wait for a block the load no longer takes.
  if (self) BJ_RunOnJava(StopOnJava, self);
  return fed;
}

bool bj_BindTunerNatives(JRIEnv* env) {
  const JRINativeMethod environment[] = {
      {"_networkEnabled", "()Z", Fn(NetworkEnabled)}, {"getHTTPProxyHost", "()Ljava/lang/String;", Fn(ProxyHost)},
      {"getHTTPProxyPort", "()I", Fn(ProxyPort)},     {"_trustHTTPProxy", "()Z", Fn(TrustProxy)},
      {"_cookiesEnabled", "()Z", Fn(CookiesEnabled)}, {"_loggingEnabled", "()Z", Fn(LoggingEnabled)},
      {"_profileEnabled", "()Z", Fn(ProfileEnabled)}, {"getWorkspaceDir", "()Ljava/lang/String;", Fn(WorkspaceDir)},
  };
  const JRINativeMethod md5[] = {{"MD5Add", "([BII[I)V", Fn(Md5Add)}};
  const JRINativeMethod connection[] = {
      {"initConnection", "()V", Fn(InitConnection)},
      {"processMimeHeader", "(Ljava/lang/String;Ljava/lang/String;)V", Fn(ProcessMimeHeader)},
      {"processInput", "()V", Fn(ProcessInput)},
      {"processRedirect", "(Ljava/lang/String;)V", Fn(ProcessRedirect)},
      {"processError", "(Ljava/lang/String;)V", Fn(ProcessError)},
      {"processStatus", "(Ljava/lang/String;)V", Fn(ProcessStatus)},
      {"processEOF", "()V", Fn(ProcessEOF)},
  };
  JRIClass e = JRI_FindClassOf(env, "corvanis/broadwick/ZQCastanetEnvironment");
  JRIClass m = JRI_FindClassOf(env, "corvanis/broadwick/ZQMD5");
  JRIClass t = JRI_FindClassOf(env, "corvanis/broadwick/ZQTunerConnection");
  return e && m && t && jri_BindNatives(env, e, environment, 8) && jri_BindNatives(env, m, md5, 1) &&
         jri_BindNatives(env, t, connection, 7);
}
