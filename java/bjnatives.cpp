// The natives of the program's own Java classes and the ids that stand for
// browser records on the Java side. Natives run on Java's threads: they read
// their arguments there and hand browser work to the browser thread; an id
// from Java is checked against the table before its record is touched.
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "java/bjint.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

namespace {

std::mutex g_idsLock;
std::unordered_map<int32_t, void*> g_records;
std::unordered_map<void*, int32_t> g_ids;
int32_t g_nextId = 0;

std::mutex g_bindersLock;
std::vector<BJ_NativeBinder> g_binders;

std::string Text(JNIEnv* j, jstring s, bool* present = nullptr) {
  if (present) *present = s != nullptr;
  if (!s) return "";
  const char* bytes = j->GetStringUTFChars(s, nullptr);
  std::string out = bytes ? bytes : "";
  if (bytes) j->ReleaseStringUTFChars(s, bytes);
  return out;
}

bool HasStatusLine(ViewContext* c) { return c && c->ops && c->ops->showProgressText; }

// The script origin of the calling Java code: 1 with the origin of the
// first class loader on the stack, 0 with a loader but no origin, -1
// without any loader.
int CallerOrigin(JNIEnv* j, std::string* origin) {
  jclass services = j->FindClass("corvanis/applet/AppletServices");
  jmethodID find = services ? j->GetStaticMethodID(services, "callerScriptOrigin", "()[Ljava/lang/String;") : nullptr;
  auto answer = find ? static_cast<jobjectArray>(j->CallStaticObjectMethod(services, find)) : nullptr;
  if (j->ExceptionCheck() || !answer) {
    j->ExceptionClear();
    return -1;
  }
  if (j->GetArrayLength(answer) == 0) return -1;
  auto text = static_cast<jstring>(j->GetObjectArrayElement(answer, 0));
  if (!text) return 0;
  *origin = Text(j, text);
  return 1;
}

struct ShowDocument {
  int32_t context;
  std::string address, connection, target, origin;
  bool hasConnection, hasOrigin;
};

// Opens the request's address in the window named by its target, or in a
// new window of that name; false when nothing was opened.
bool Open(ViewContext* context, const ShowDocument& r) {
  URLRecord* url = NET_AllocURLRecord(r.address.c_str(), 2);
  if (!url) return false;
  if (r.hasConnection) url->connectHost = strdup(r.connection.c_str());
  if (r.hasOrigin) url->referrer = strdup(r.origin.c_str());
  bool opened = true;
  // The reserved names ("_self", "_top", "_parent", "_blank") name no
  // window: they are where the lookup puts them, a new unnamed one for
  // "_blank".
  bool reserved = r.target[0] == '_';
  ViewContext* target = reserved ? XP_LookupNamedContext(context, r.target.c_str(), false)
                                 : XP_FindNamedContextInTree(context, r.target.c_str(), nullptr);
  if (target) FE_OpenURLInContext(target, url);
  else opened = FE_NewWindowContext(context, url, reserved ? nullptr : r.target.c_str(), nullptr) != nullptr;
  NET_ReleaseURLRecord(url);
  return opened;
}

void* OpenOnBrowser(void* arg) {
  auto* r = static_cast<ShowDocument*>(arg);
  if (ViewContext* context = bj_WindowFor(r->context); HasStatusLine(context)) Open(context, *r);
  return nullptr;
}

void ShowDocumentIn(JNIEnv* j, int32_t contextId, jstring address, jstring connection, jstring target) {
  // Which kind of record an id names is known only on the browser thread.
  if (!bj_RecordFor(contextId) || !address || !target) return;
  ShowDocument r{contextId, Text(j, address), "", Text(j, target), "", connection != nullptr, false};
  r.connection = Text(j, connection);
  r.target.erase(
      0, r.target.find_first_not_of('%') == std::string::npos ? r.target.size() : r.target.find_first_not_of('%'));
  // A script address (of any script scheme) runs with the rights of the
  // calling code's origin; code whose loader has none may not run script.
  if (NET_SchemeKind(r.address.c_str()) == URL_SCRIPT) {
    int found = CallerOrigin(j, &r.origin);
    if (found == 0) return;
    r.hasOrigin = found == 1;
  }
  BJ_CallOnBrowser(OpenOnBrowser, &r);
}

struct Status {
  int32_t context;
  std::string text;
};
void* StatusOnBrowser(void* arg) {
  auto* s = static_cast<Status*>(arg);
  ViewContext* c = bj_WindowFor(s->context);
  if (HasStatusLine(c)) c->ops->showProgressText(c, s->text.c_str());
  return nullptr;
}
void ShowStatusIn(JNIEnv* j, int32_t contextId, jstring text) {
  if (!bj_RecordFor(contextId)) return;
  Status s{contextId, Text(j, text)};
  BJ_CallOnBrowser(StatusOnBrowser, &s);
}

}  // namespace

bool bj_ShowDocumentInWindow(ViewContext* window, const char* address, const char* target) {
  if (!window || !address || !target || !XP_IsContextRegistered(window)) return false;
  // No calling code's origin comes this way to run a script address under.
  if (NET_SchemeKind(address) == URL_SCRIPT) return false;
  ShowDocument r{0, address, "", target, "", false, false};
  return Open(window, r);
}

namespace {

int32_t WindowOf(JNIEnv* j, jobject appletContext) {
  jclass c = j->GetObjectClass(appletContext);
  jfieldID f = c ? j->GetFieldID(c, "frameMWContext", "I") : nullptr;
  if (!f) {
    j->ExceptionClear();
    return 0;
  }
  return j->GetIntField(appletContext, f);
}

void JNICALL CtxShowDocument(JNIEnv* j, jobject self, jstring address, jstring connection, jstring target) {
  ShowDocumentIn(j, WindowOf(j, self), address, connection, target);
}
void JNICALL CtxShowStatus(JNIEnv* j, jobject self, jstring text) { ShowStatusIn(j, WindowOf(j, self), text); }
void JNICALL CtxOnLoad(JNIEnv*, jobject, jint) {}
jboolean JNICALL CtxWritePrintData(JNIEnv* j, jclass, jint id, jbyteArray bytes) {
  if (!bytes) return JNI_FALSE;
  std::vector<jbyte> data(size_t(j->GetArrayLength(bytes)));
  if (!data.empty()) j->GetByteArrayRegion(bytes, 0, jsize(data.size()), data.data());
  return bj_WritePrintData(id, data.data(), data.size()) ? JNI_TRUE : JNI_FALSE;
}
void* ConsoleOnBrowser(void* arg) {
  bj_ConsoleStateReported(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
  return nullptr;
}
void JNICALL CtxConsoleState(JNIEnv*, jclass, jint state) {
  BJ_CallOnBrowser(ConsoleOnBrowser, reinterpret_cast<void*>(static_cast<intptr_t>(state)));
}
void JNICALL ConsoleSetSystemIO(JNIEnv* j, jclass, jobject in, jobject out, jobject err) {
  jclass system = j->FindClass("java/lang/System");
  if (!system) return;
  const struct {
    const char* method;
    const char* signature;
    jobject stream;
  } streams[] = {{"setIn", "(Ljava/io/InputStream;)V", in},
                 {"setOut", "(Ljava/io/PrintStream;)V", out},
                 {"setErr", "(Ljava/io/PrintStream;)V", err}};
  for (const auto& s : streams) {
    jmethodID set = s.stream ? j->GetStaticMethodID(system, s.method, s.signature) : nullptr;
    if (set) j->CallStaticVoidMethod(system, set, s.stream);
    if (j->ExceptionCheck()) return;
  }
}
void JNICALL ObjShowDocument(JNIEnv* j, jclass, jint window, jstring address, jstring connection, jstring target) {
  ShowDocumentIn(j, window, address, connection, target);
}
void JNICALL ObjShowStatus(JNIEnv* j, jclass, jint window, jstring text) { ShowStatusIn(j, window, text); }
void JNICALL ObjOnLoad(JNIEnv*, jclass, jint, jint) {}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

int32_t bj_IdFor(void* record) {
  if (!record) return 0;
  std::lock_guard<std::mutex> hold(g_idsLock);
  auto found = g_ids.find(record);
  if (found != g_ids.end()) return found->second;
  do {
    g_nextId = g_nextId == INT32_MAX ? 1 : g_nextId + 1;
  } while (g_records.count(g_nextId));
  g_ids[record] = g_nextId;
  g_records[g_nextId] = record;
  return g_nextId;
}

void* bj_RecordFor(int32_t id) {
  std::lock_guard<std::mutex> hold(g_idsLock);
  auto found = g_records.find(id);
  return found == g_records.end() ? nullptr : found->second;
}

ViewContext* bj_WindowFor(int32_t id) {
  auto* c = static_cast<ViewContext*>(bj_RecordFor(id));
  return c && XP_IsContextRegistered(c) ? c : nullptr;
}

void bj_ForgetId(void* record) {
  std::lock_guard<std::mutex> hold(g_idsLock);
  auto found = g_ids.find(record);
  if (found == g_ids.end()) return;
  g_records.erase(found->second);
  g_ids.erase(found);
}

bool bj_BindNatives(JRIEnv* env) {
  const JRINativeMethod context[] = {
      {"pShowDocument", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", Fn(CtxShowDocument)},
      {"pShowStatus", "(Ljava/lang/String;)V", Fn(CtxShowStatus)},
      {"pKaffaOnLoad", "(I)V", Fn(CtxOnLoad)},
      {"setConsoleState0", "(I)V", Fn(CtxConsoleState)},
      {"writePrintData", "(I[B)Z", Fn(CtxWritePrintData)},
  };
  const JRINativeMethod objects[] = {
      {"pShowDocument", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", Fn(ObjShowDocument)},
      {"pShowStatus", "(ILjava/lang/String;)V", Fn(ObjShowStatus)},
      {"pKaffaOnLoad", "(II)V", Fn(ObjOnLoad)},
  };
  const JRINativeMethod console[] = {
      {"setSystemIO", "(Ljava/io/InputStream;Ljava/io/PrintStream;Ljava/io/PrintStream;)V", Fn(ConsoleSetSystemIO)},
  };
  JRIClass c = JRI_FindClassOf(env, "corvanis/applet/VellumoAppletContext");
  JRIClass o = JRI_FindClassOf(env, "corvanis/applet/EmbeddedObjectNatives");
  JRIClass k = JRI_FindClassOf(env, "corvanis/applet/Console");
  bool own = c && o && k && jri_BindNatives(env, c, context, 5) && jri_BindNatives(env, o, objects, 3) &&
             jri_BindNatives(env, k, console, 1) && bj_BindScriptObjectNatives(env) && bj_BindDigestNatives(env) &&
             bj_BindPrivilegeNatives(env) && bj_BindSecurityManagerNatives(env) && bj_BindArchiveNatives(env) &&
             bj_BindDebugNatives(env) && bj_BindTunerNatives(env) && bj_BindPluginNatives(env) &&
             bj_BindSslNatives(env) && bj_BindNetNatives(env) && bj_BindNetCacheNatives(env);
  if (!own) return false;
  std::vector<BJ_NativeBinder> binders;
  {
    std::lock_guard<std::mutex> hold(g_bindersLock);
    binders = g_binders;
  }
  for (BJ_NativeBinder bind : binders)
    if (!bind(env)) return false;
  return true;
}

bool BJ_AddNativeBinder(BJ_NativeBinder bind) {
  if (!bind) return false;
  {
    std::lock_guard<std::mutex> hold(g_bindersLock);
    for (BJ_NativeBinder known : g_binders)
      if (known == bind) return true;
    g_binders.push_back(bind);
  }
  // A start that has not reached the binding yet binds it then; binding
  // twice is harmless.
  struct Job {
    BJ_NativeBinder bind;
    bool bound;
  } job{bind, false};
  auto run = [](JRIEnv* env, void* arg) {
    auto* j = static_cast<Job*>(arg);
    j->bound = j->bind(env);
  };
  if (!BJ_RunOnJava(run, &job)) return true;
  return job.bound;
}
