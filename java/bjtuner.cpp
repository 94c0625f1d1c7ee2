// The push-channel tuner's natives: the browser settings it asks about and
// the MD5 compression of whole blocks. Preferences are read on the browser
// thread, where the preference store lives.
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "java/bjint.h"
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

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

bool bj_BindTunerNatives(JRIEnv* env) {
  const JRINativeMethod environment[] = {
      {"_networkEnabled", "()Z", Fn(NetworkEnabled)}, {"getHTTPProxyHost", "()Ljava/lang/String;", Fn(ProxyHost)},
      {"getHTTPProxyPort", "()I", Fn(ProxyPort)},     {"_trustHTTPProxy", "()Z", Fn(TrustProxy)},
      {"_cookiesEnabled", "()Z", Fn(CookiesEnabled)}, {"_loggingEnabled", "()Z", Fn(LoggingEnabled)},
      {"_profileEnabled", "()Z", Fn(ProfileEnabled)}, {"getWorkspaceDir", "()Ljava/lang/String;", Fn(WorkspaceDir)},
  };
  const JRINativeMethod md5[] = {{"MD5Add", "([BII[I)V", Fn(Md5Add)}};
  JRIClass e = JRI_FindClassOf(env, "corvanis/broadwick/ZQCastanetEnvironment");
  JRIClass m = JRI_FindClassOf(env, "corvanis/broadwick/ZQMD5");
  return e && m && jri_BindNatives(env, e, environment, 8) && jri_BindNatives(env, m, md5, 1);
}
