// The natives of corvanis/security/PrivilegeManager and Principal, and the
// calls of the security dialogs into the Java policy. The stack walks read
// only the calling thread's frames; a frame's privilege table lives in a side table keyed
// by thread, height from the stack's bottom and method, and an entry above
// the stack a walk sees is dropped. Natives run on Java threads: browser
// work (the grant dialog, showing a document) goes to the browser thread,
// and the dialog's answer comes back under this file's mutex.
#include "java/bjprivilege.h"

#include <jni.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "docscript/lkevent.h"
#include "docscript/lkorigin.h"
#include "docscript/lkscript.h"
#include "java/bjava.h"
#include "java/bjint.h"
#include "net/netpics.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/rtthread.h"
#include "runtime/xp_file.h"
#include "script/jsdbgapi.h"
#include "script/jsframe.h"
#include "script/jsjava.h"

namespace {

const char kManager[] = "corvanis/security/PrivilegeManager";
const char kPrincipal[] = "corvanis/security/Principal";
const char kForbidden[] = "corvanis/security/ForbiddenTargetException";

// A service nobody installed names itself and gives the answer its native
// lists: Java's security on, the 3.0 default on, no preference, no dialog,
// window, document, PICS or certificate.
bool NoJavaSecurityEnabled() {
  FE_ReportMissingSlot("BJ_PrivilegeServices.javaSecurityEnabled");
  return true;
}
bool NoDefaultTo30Enabled() {
  FE_ReportMissingSlot("BJ_PrivilegeServices.defaultTo30Enabled");
  return true;
}
bool NoBoolPref(const char*) {
  FE_ReportMissingSlot("BJ_PrivilegeServices.boolPref");
  return false;
}
bool NoPrivilegeDialog(ViewContext*, const char*, const char*, const char*, int) {
  FE_ReportMissingSlot("BJ_PrivilegeServices.showPrivilegeDialog");
  return false;
}
ViewContext* NoFrontWindow() {
  FE_ReportMissingSlot("BJ_PrivilegeServices.frontWindow");
  return nullptr;
}
bool NoShowDocument(ViewContext*, const char*, const char*) {
  FE_ReportMissingSlot("BJ_PrivilegeServices.showDocument");
  return false;
}
bool NoPicsCanEnable() {
  FE_ReportMissingSlot("BJ_PrivilegeServices.picsCanEnable");
  return false;
}
char* NoCertAttribute(int32_t, int32_t, const uint8_t*, size_t, bool* failed) {
  FE_ReportMissingSlot("BJ_PrivilegeServices.certAttribute");
  if (failed) *failed = false;
  return nullptr;
}
bool NoSaveCert(int32_t, const uint8_t*, size_t) {
  FE_ReportMissingSlot("BJ_PrivilegeServices.saveCert");
  return false;
}

constexpr BJ_PrivilegeServices kDefaults = {NoJavaSecurityEnabled, NoDefaultTo30Enabled, NoBoolPref,
                                            NoPrivilegeDialog,     NoFrontWindow,        NoShowDocument,
                                            NoPicsCanEnable,       NoCertAttribute,      NoSaveCert};
constinit BJ_PrivilegeServices g_services = kDefaults;
// In slot order.
constexpr const char* kSlotNames[] = {"BJ_PrivilegeServices.javaSecurityEnabled",
                                      "BJ_PrivilegeServices.defaultTo30Enabled",
                                      "BJ_PrivilegeServices.boolPref",
                                      "BJ_PrivilegeServices.showPrivilegeDialog",
                                      "BJ_PrivilegeServices.frontWindow",
                                      "BJ_PrivilegeServices.showDocument",
                                      "BJ_PrivilegeServices.picsCanEnable",
                                      "BJ_PrivilegeServices.certAttribute",
                                      "BJ_PrivilegeServices.saveCert"};
FE_ServiceRecord g_record("BJ_PrivilegeServices", "java/bjprivilege.cpp", &g_services, &kDefaults, kSlotNames);

// Whether the service is still its default, which then names itself: the
// natives that would hand work to another thread give up at once instead.
template <class Fn>
bool Unfilled(Fn BJ_PrivilegeServices::*slot, const char* name) {
  if (g_services.*slot != kDefaults.*slot) return false;
  FE_ReportMissingSlot(name);
  return true;
}

void Throw(JNIEnv* j, const char* cls, const char* message) {
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, message);
}

std::string Text(JNIEnv* j, jstring s) {
  if (!s) return "";
  const char* bytes = j->GetStringUTFChars(s, nullptr);
  std::string out = bytes ? bytes : "";
  if (bytes) j->ReleaseStringUTFChars(s, bytes);
  return out;
}

jobject StaticObject(JNIEnv* j, const char* method, const char* sig) {
  jclass m = j->FindClass(kManager);
  jmethodID id = m ? j->GetStaticMethodID(m, method, sig) : nullptr;
  return id ? j->CallStaticObjectMethod(m, id) : nullptr;
}
jobject SystemPrincipals(JNIEnv* j) {
  return StaticObject(j, "getSystemPrincipalsUnsafe", "()[Lcorvanis/security/Principal;");
}

// ---- Frames --------------------------------------------------------------------

using Frame = BJ_Frame;

// A counted frame: a Java frame, or a frame of the script whose call
// entered Java through its marker class (the marker frame and the
// reflection frames it called through stand for nothing: the script's
// frames take their place).
struct Counted {
  Frame java{};  // cls null for a script frame
  ScriptContext* cx = nullptr;
  ScriptStackFrame* fp = nullptr;
};

bool IsReflection(JNIEnv* j, jclass c) {
  jclass classClass = j->FindClass("java/lang/Class");
  auto name =
      static_cast<jstring>(j->CallObjectMethod(c, j->GetMethodID(classClass, "getName", "()Ljava/lang/String;")));
  if (j->ExceptionCheck()) {
    j->ExceptionClear();
    return false;
  }
  std::string n = Text(j, name);
  j->DeleteLocalRef(name);
  return n.rfind("java.lang.reflect.", 0) == 0 || n.rfind("jdk.internal.reflect.", 0) == 0;
}

std::vector<Counted> Walk(JNIEnv* j, const std::vector<Frame>& frames) {
  JRIEnv* env = jri_EnvForJNI(j);
  std::vector<Counted> out, reflection;
  std::vector<jclass> markers;
  std::vector<ScriptStackFrame*> seen;
  for (const Frame& f : frames) {
    if (IsReflection(j, f.cls)) {
      reflection.push_back({f});
      continue;
    }
    int32_t newer = 0;
    for (jclass m : markers) newer += j->IsSameObject(m, f.cls) ? 1 : 0;
    ScriptContext* cx = nullptr;
    ScriptStackFrame* top = nullptr;
    if (env && js_MarkerEntry(env, f.cls, newer, &cx, &top)) {
      markers.push_back(f.cls);
      reflection.clear();
      // A script that Java called shows once, under its newest entry.
      for (ScriptStackFrame* fp = top; fp; fp = fp->down) {
        if (!fp->script) continue;
        if (std::find(seen.begin(), seen.end(), fp) != seen.end()) break;
        seen.push_back(fp);
        out.push_back({{}, cx, fp});
      }
      continue;
    }
    out.insert(out.end(), reflection.begin(), reflection.end());
    reflection.clear();
    out.push_back({f});
  }
  out.insert(out.end(), reflection.begin(), reflection.end());
  return out;
}
std::vector<Counted> Walk(JNIEnv* j) { return Walk(j, bj_CallerFrames(j)); }

// The principals of a class: those stored for it, else the system
// principals for the program's and the platform's classes, else those of
// its class loader; null with the exception raised when there are none.
jobject PrincipalsOfClass(JNIEnv* j, jclass c, const char* none) {
  if (jobjectArray own = bj_ClassPrincipals(j, c)) return own;
  jclass classClass = j->FindClass("java/lang/Class");
  jobject loader = j->CallObjectMethod(c, j->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;"));
  if (j->ExceptionCheck()) return nullptr;
  if (bj_IsProgramLoader(j, loader)) return SystemPrincipals(j);
  jclass m = j->FindClass(kManager);
  jmethodID of =
      m ? j->GetStaticMethodID(m, "principalsOfLoader", "(Ljava/lang/ClassLoader;)[Lcorvanis/security/Principal;")
        : nullptr;
  auto p = of ? static_cast<jobjectArray>(j->CallStaticObjectMethod(m, of, loader)) : nullptr;
  if (j->ExceptionCheck()) return nullptr;
  if (!p || j->GetArrayLength(p) == 0) {
    Throw(j, kForbidden, none);
    return nullptr;
  }
  return p;
}

// A script frame's principals are its script's; a script without any (no
// known origin, no signers) has none to hold a privilege with.
jobject PrincipalsOf(JNIEnv* j, const Counted& f, const char* none) {
  if (f.java.cls) return PrincipalsOfClass(j, f.java.cls, none);
  auto p = static_cast<jobject>(js_FramePrincipalArray(f.cx, f.fp));
  if (p && j->GetArrayLength(static_cast<jarray>(p)) > 0) return j->NewLocalRef(p);
  if (!j->ExceptionCheck()) Throw(j, kForbidden, none);
  return nullptr;
}

// ---- Frame tables ----------------------------------------------------------------

struct TableEntry {
  pthread_t thread;
  int32_t height;
  jmethodID method;
  jobject table;  // global
};
std::mutex g_tablesLock;
std::vector<TableEntry>& g_tables = *new std::vector<TableEntry>;

// Drops the calling thread's entries above the stack it has now.
void Prune(JNIEnv* j, int32_t height) {
  std::lock_guard<std::mutex> hold(g_tablesLock);
  pthread_t me = pthread_self();
  for (size_t k = g_tables.size(); k-- > 0;) {
    TableEntry& e = g_tables[k];
    if (!pthread_equal(e.thread, me) || e.height <= height) continue;
    j->DeleteGlobalRef(e.table);
    g_tables.erase(g_tables.begin() + ptrdiff_t(k));
  }
}

jobject TableOf(JNIEnv* j, const Counted& c) {
  if (!c.java.cls) {
    JRIEnv* env = jri_EnvForJNI(j);
    return env ? static_cast<jobject>(js_FramePrivilegeTable(env, c.cx, c.fp)) : nullptr;
  }
  const Frame& f = c.java;
  std::lock_guard<std::mutex> hold(g_tablesLock);
  pthread_t me = pthread_self();
  for (const TableEntry& e : g_tables)
    if (pthread_equal(e.thread, me) && e.height == f.height && e.method == f.method) return j->NewLocalRef(e.table);
  return nullptr;
}

bool StoreTable(JNIEnv* j, const Counted& c, jobject table) {
  if (!c.java.cls) {
    JRIEnv* env = jri_EnvForJNI(j);
    return env && js_SetFramePrivilegeTable(env, c.cx, c.fp, table);
  }
  const Frame& f = c.java;
  std::lock_guard<std::mutex> hold(g_tablesLock);
  g_tables.push_back({pthread_self(), f.height, f.method, j->NewGlobalRef(table)});
  return true;
}

std::vector<Counted> WalkAndPrune(JNIEnv* j) {
  std::vector<Frame> frames = bj_CallerFrames(j);
  Prune(j, frames.empty() ? 0 : frames.front().height);
  return Walk(j, frames);
}

// ---- PrivilegeManager natives -------------------------------------------------------

void JNICALL InitClass(JNIEnv*, jclass) {}

jobjectArray JNICALL ClassPrincipalsFromStack(JNIEnv* j, jclass, jint depth) {
  std::vector<Counted> frames = Walk(j);
  if (depth < 0 || size_t(depth) >= frames.size()) {
    Throw(j, "java/lang/IndexOutOfBoundsException",
          "getClassPrincipalsFromStack stack callerDepth greater than stack depth");
    return nullptr;
  }
  return static_cast<jobjectArray>(PrincipalsOf(j, frames[size_t(depth)], "No Principal for stack frame"));
}

jobjectArray JNICALL ClassPrincipals(JNIEnv* j, jclass, jclass c) {
  if (!c) {
    Throw(j, "java/lang/NullPointerException", "internal error - no class block for Principal");
    return nullptr;
  }
  return static_cast<jobjectArray>(PrincipalsOfClass(j, c, "internal error - no Principal for stack frame"));
}

jobject JNICALL TableFromStack(JNIEnv* j, jclass, jint depth, jboolean create) {
  std::vector<Counted> frames = WalkAndPrune(j);
  if (depth < 0 || size_t(depth) >= frames.size()) {
    Throw(j, "java/lang/IndexOutOfBoundsException",
          "getPrivilegeTableFromStack stack callerDepth greater than stack depth");
    return nullptr;
  }
  const Counted& f = frames[size_t(depth)];
  jobject table = TableOf(j, f);
  if (table || !create) return table;
  jclass c = j->FindClass("corvanis/security/PrivilegeTable");
  jmethodID init = c ? j->GetMethodID(c, "<init>", "()V") : nullptr;
  table = init ? j->NewObject(c, init) : nullptr;
  if (!table || j->ExceptionCheck()) return nullptr;
  // A frame that cannot keep a table has none to give: nothing enabled in
  // it may seem to stick.
  return StoreTable(j, f, table) ? table : nullptr;
}

int Smaller(int a, int b) { return a < b ? a : b; }

jboolean Refuse(JNIEnv* j, jboolean raise, const char* text) {
  if (raise) Throw(j, kForbidden, text);
  return JNI_FALSE;
}

jboolean JNICALL CheckEnabled(JNIEnv* j, jclass manager, jobjectArray targets, jint depth, jobject data,
                              jboolean raise) {
  if (!targets) {
    Throw(j, "java/lang/NullPointerException", "internal error - null target array");
    return JNI_FALSE;
  }
  jclass tableClass = j->FindClass("corvanis/security/PrivilegeTable");
  jclass targetClass = j->FindClass("corvanis/security/Target");
  jclass privilegeClass = j->FindClass("corvanis/security/Privilege");
  if (!tableClass || !targetClass || !privilegeClass) return JNI_FALSE;
  jmethodID get = j->GetMethodID(tableClass, "get", "(Lcorvanis/security/Target;)Lcorvanis/security/Privilege;");
  jmethodID targetCheck =
      j->GetMethodID(targetClass, "checkPrivilegeEnabled",
                     "([Lcorvanis/security/Principal;Ljava/lang/Object;)Lcorvanis/security/Privilege;");
  jmethodID permission = j->GetMethodID(privilegeClass, "getPermission", "()I");
  jmethodID principalPrivilege = j->GetStaticMethodID(manager, "getPrincipalPrivilege",
                                                      "(Lcorvanis/security/Target;[Lcorvanis/security/Principal;)I");
  if (!get || !targetCheck || !permission || !principalPrivilege) return JNI_FALSE;
  jobject system = SystemPrincipals(j);
  jsize count = j->GetArrayLength(targets);
  std::vector<Counted> frames = WalkAndPrune(j);
  bool nonSystem = false;
  for (size_t k = depth < 0 ? 0 : size_t(depth); k < frames.size(); ++k) {
    const Counted& f = frames[k];
    jobject table = TableOf(j, f);
    jobject principals = PrincipalsOf(j, f, "No Principal for stack frame");
    if (j->ExceptionCheck() && !f.java.cls) {
      // A script without principals ends the walk: it holds nothing, and
      // is no system code to fall back on.
      j->ExceptionClear();
      nonSystem = true;
      break;
    }
    if (j->ExceptionCheck()) return JNI_FALSE;
    int result = 2, principalResult = 2;
    for (jsize t = 0; t < count; ++t) {
      jobject target = j->GetObjectArrayElement(targets, t);
      if (!target) {
        Throw(j, "java/lang/NullPointerException", "internal error - a null target in the Array");
        return JNI_FALSE;
      }
      if (table) {
        jobject p = j->CallObjectMethod(table, get, target);
        if (j->ExceptionCheck()) return JNI_FALSE;
        result = Smaller(result, p ? j->CallIntMethod(p, permission) : 2);
      }
      if (principals) {
        jobject p = j->CallObjectMethod(target, targetCheck, principals, data);
        if (j->ExceptionCheck()) return JNI_FALSE;
        result = Smaller(result, p ? j->CallIntMethod(p, permission) : 2);
        principalResult =
            Smaller(principalResult, j->CallStaticIntMethod(manager, principalPrivilege, target, principals));
        if (j->ExceptionCheck()) return JNI_FALSE;
        if (!j->IsSameObject(principals, system)) nonSystem = true;
      }
      j->DeleteLocalRef(target);
    }
    if (result == 1) return JNI_TRUE;
    if (result == 0 || (nonSystem && principalResult != 1)) return Refuse(j, raise, "access to target forbidden");
  }
  if (nonSystem)
    return Refuse(j, raise,
                  "access to target forbidden. Target was not enabled on stack (stack included non-system code)");
  if (g_services.defaultTo30Enabled()) return JNI_TRUE;
  return Refuse(j, raise,
                "access to target forbidden. Target was not enabled on stack (stack included only system code)");
}

jboolean JNICALL JavaSecurityEnabled(JNIEnv*, jclass) { return g_services.javaSecurityEnabled(); }
jboolean JNICALL DefaultTo30(JNIEnv*, jclass) { return g_services.defaultTo30Enabled(); }
jboolean JNICALL BoolPref(JNIEnv* j, jclass, jstring name) {
  return name && g_services.boolPref(Text(j, name).c_str());
}

// The grant dialog's answer: one request at a time.
std::mutex g_answerLock;
std::condition_variable g_answered;
int g_answer = 0;
bool g_hasAnswer = false;
// The asking script's thread waits on a nested level for the answer.
bool g_levelWaits = false;

struct DialogRequest {
  std::string principal, details, target;
  int isSigned;
  bool shown = false;
};
intptr_t ShowDialogNow(void* arg) {
  auto* r = static_cast<DialogRequest*>(arg);
  ViewContext* window = g_services.frontWindow();
  if (!window) return 1;
  r->shown =
      g_services.showPrivilegeDialog(window, r->principal.c_str(), r->details.c_str(), r->target.c_str(), r->isSigned);
  return 1;
}
// On the browser thread for a script waiting on a nested level: the level
// ends with the answer, or at once when no dialog came.
intptr_t ShowDialogNested(void* arg) {
  ShowDialogNow(arg);
  bool stop;
  {
    std::lock_guard<std::mutex> hold(g_answerLock);
    stop = !static_cast<DialogRequest*>(arg)->shown || g_hasAnswer;
    g_levelWaits = !stop;
  }
  // The script thread's monitor is never entered holding the answer's lock.
  if (stop) lk_PostStopLevel(nullptr, 0);
  return 0;
}

// A page script's own request is served by the script's thread, which
// waits for Java holding the script lock: windows are the browser's. The
// dialog's page runs scripts of its own, so that thread keeps serving the
// dialog until the user answers. A program without a browser queue runs it
// in place.
void* ShowDialogOnBrowser(void* arg) {
  if (lk_ScriptThread() && PR_ThreadSelf() == lk_ScriptThread()) {
    lk_RunNestedOnBrowserThread(ShowDialogNested, arg, nullptr);
    return nullptr;
  }
  if (lk_RunOnBrowserThread(ShowDialogNow, arg) != 1) ShowDialogNow(arg);
  return nullptr;
}

jint JNICALL PrivilegeFromUser(JNIEnv* j, jclass, jstring principal, jstring details, jstring target,
                               jboolean isSigned) {
  if (!principal || !details || !target) return 0;
  if (Unfilled(&BJ_PrivilegeServices::showPrivilegeDialog, "BJ_PrivilegeServices.showPrivilegeDialog") ||
      Unfilled(&BJ_PrivilegeServices::frontWindow, "BJ_PrivilegeServices.frontWindow"))
    return 0;
  {
    std::lock_guard<std::mutex> hold(g_answerLock);
    g_answer = 0;
    g_hasAnswer = false;
  }
  DialogRequest r{Text(j, principal), Text(j, details), Text(j, target), isSigned ? 1 : 0, false};
  BJ_CallOnBrowser(ShowDialogOnBrowser, &r);
  if (!r.shown) return 0;
  std::unique_lock<std::mutex> hold(g_answerLock);
  g_answered.wait(hold, [] { return g_hasAnswer; });
  return g_answer;
}

struct DocumentRequest {
  std::string address, target;
  bool shown = false;
};
intptr_t ShowDocumentNow(void* arg) {
  auto* r = static_cast<DocumentRequest*>(arg);
  ViewContext* window = g_services.frontWindow();
  if (window) r->shown = g_services.showDocument(window, r->address.c_str(), r->target.c_str());
  return 1;
}
void* ShowDocumentOnBrowser(void* arg) {
  if (lk_RunOnBrowserThread(ShowDocumentNow, arg) != 1) ShowDocumentNow(arg);
  return nullptr;
}
jboolean JNICALL ShowDocument(JNIEnv* j, jclass, jstring address, jstring target) {
  if (Unfilled(&BJ_PrivilegeServices::showDocument, "BJ_PrivilegeServices.showDocument") ||
      Unfilled(&BJ_PrivilegeServices::frontWindow, "BJ_PrivilegeServices.frontWindow"))
    return JNI_FALSE;
  DocumentRequest r{Text(j, address), Text(j, target), false};
  BJ_CallOnBrowser(ShowDocumentOnBrowser, &r);
  return r.shown;
}

// The policy's own files live in the user's profile directory, by plain
// name only: Java cannot name a path elsewhere through this native.
char* ProfileFile(const char* text, int32_t number) {
  if (!text || !*text || number != 0 || text[0] == '.') return nullptr;
  for (const char* c = text; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '.' && *c != '_' && *c != '-') return nullptr;
  std::vector<char> dir(XP_MAX_PATH + 1);
  XP_ProfileDirectory(dir.data());
  if (!dir[0]) return nullptr;
  return strdup((std::string(dir.data()) + "/" + text).c_str());
}
jstring JNICALL FileName(JNIEnv* j, jclass, jstring text, jint number) {
  char* name = ProfileFile(Text(j, text).c_str(), number);
  jstring out = name ? j->NewStringUTF(name) : nullptr;
  std::free(name);
  return out;
}

jboolean JNICALL PicsCanEnable(JNIEnv*, jclass) { return g_services.picsCanEnable(); }
void JNICALL Nothing(JNIEnv*, jclass) {}

// ---- Principal natives ----------------------------------------------------------------

// Signed archives are not yet kept per class: no class has one.
jint JNICALL ZigPtr(JNIEnv* j, jclass, jclass c) { return bj_ClassZig(j, c); }

jstring JNICALL CertAttribute(JNIEnv* j, jclass, jint zig, jint attribute, jbyteArray key) {
  std::string text;
  {
    std::vector<uint8_t> bytes(key ? size_t(j->GetArrayLength(key)) : 0);
    if (key && !bytes.empty())
      j->GetByteArrayRegion(key, 0, jsize(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    bool failed = false;
    char* answer = g_services.certAttribute(zig, attribute, bytes.data(), bytes.size(), &failed);
    if (failed) Throw(j, kForbidden, "invalid certificate fingerprint");
    else if (answer) text = answer;
    std::free(answer);
  }
  jthrowable pending = j->ExceptionOccurred();
  if (pending) j->ExceptionClear();
  jstring out = j->NewStringUTF(text.c_str());
  if (pending) j->Throw(pending);
  return out;
}

jbyteArray JNICALL PrincipalCertKey(JNIEnv* j, jclass, jstring text) {
  if (!text) return nullptr;
  std::string t = Text(j, text);
  bool failed = false;
  char* answer = g_services.certAttribute(0, 100, reinterpret_cast<const uint8_t*>(t.data()), t.size(), &failed);
  jbyteArray out = nullptr;
  if (answer && !failed) {
    auto n = jsize(std::strlen(answer));
    out = j->NewByteArray(n);
    if (out) j->SetByteArrayRegion(out, 0, n, reinterpret_cast<const jbyte*>(answer));
  }
  std::free(answer);
  return out;
}

// No system archive exists: the program's classes are not signed.
jobjectArray JNICALL SystemPrincipalCertKey(JNIEnv*, jclass) { return nullptr; }

jboolean JNICALL SaveCert(JNIEnv* j, jclass, jint cert, jbyteArray bytes) {
  if (!cert || !bytes || Unfilled(&BJ_PrivilegeServices::saveCert, "BJ_PrivilegeServices.saveCert")) return JNI_FALSE;
  std::vector<uint8_t> data(size_t(j->GetArrayLength(bytes)));
  if (!data.empty()) j->GetByteArrayRegion(bytes, 0, jsize(data.size()), reinterpret_cast<jbyte*>(data.data()));
  if (g_services.saveCert(cert, data.data(), data.size())) return JNI_TRUE;
  Throw(j, kForbidden, "Error while saving certificate");
  return JNI_FALSE;
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

// ---- The dialogs' calls into the policy ------------------------------------------------

char* Copy(JNIEnv* j, jstring s) { return s ? strdup(Text(j, s).c_str()) : nullptr; }

struct PolicyCall {
  PolicyCall(const char* m, const char* s, const char* x, const char* y) : method(m), sig(s), a(x), b(y) {}
  const char* method;
  const char* sig;
  const char* a;
  const char* b;
  std::vector<char*> texts;  // a String or the elements of a String[]
  bool flag = false;
  bool ran = false;
};

void RunPolicyCall(JRIEnv* env, void* arg) {
  auto* c = static_cast<PolicyCall*>(arg);
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jclass m = j->FindClass(kManager);
  jmethodID id = m ? j->GetStaticMethodID(m, c->method, c->sig) : nullptr;
  if (!id) {
    j->ExceptionClear();
    return;
  }
  jvalue args[2];
  args[0].l = c->a ? j->NewStringUTF(c->a) : nullptr;
  args[1].l = c->b ? j->NewStringUTF(c->b) : nullptr;
  const char* result = std::strrchr(c->sig, ')') + 1;
  if (*result == 'Z') {
    c->flag = j->CallStaticBooleanMethodA(m, id, args);
  } else {
    jobject out = j->CallStaticObjectMethodA(m, id, args);
    if (out && !j->ExceptionCheck()) {
      if (*result == '[') {
        auto list = static_cast<jobjectArray>(out);
        for (jsize k = 0; k < j->GetArrayLength(list); ++k)
          c->texts.push_back(Copy(j, static_cast<jstring>(j->GetObjectArrayElement(list, k))));
      } else {
        c->texts.push_back(Copy(j, static_cast<jstring>(out)));
      }
    }
  }
  c->ran = !j->ExceptionCheck();
  j->ExceptionClear();
}

bool Policy(PolicyCall* c) { return BJ_GetJavaState() == BJ_JAVA_RUNNING && BJ_RunOnJava(RunPolicyCall, c) && c->ran; }

char* TakeText(PolicyCall& c, size_t k) {
  char* t = k < c.texts.size() ? c.texts[k] : nullptr;
  if (k < c.texts.size()) c.texts[k] = nullptr;
  return t;
}
void FreeTexts(PolicyCall& c) {
  for (char* t : c.texts) std::free(t);
}

}  // namespace

void BJ_SetPrivilegeServices(const BJ_PrivilegeServices& s, const char* by) { FE_InstallSlots(g_services, s, by); }

void BJ_UseProgramPrivilegeServices() {
  BJ_PrivilegeServices s{};
  s.javaSecurityEnabled = [] { return PREF_BoolValue("signed.applets.securityIsOn"); };
  s.showDocument = bj_ShowDocumentInWindow;
  // Extra capabilities only for a user who passed the ratings password.
  s.picsCanEnable = PICS_PasswordVerified;
  s.showPrivilegeDialog = SUI_RequestPrivilegeFromUser;
  s.frontWindow = SUI_PrivilegeRequestWindow;
  s.boolPref = PREF_BoolValue;
  s.certAttribute = SUI_PrincipalCertAttribute;
  s.saveCert = SUI_SavePrincipalCert;
  BJ_SetPrivilegeServices(s);
}

void PM_SetUserAnswer(int answer) {
  bool stop;
  {
    std::lock_guard<std::mutex> hold(g_answerLock);
    g_answer = answer;
    g_hasAnswer = true;
    g_answered.notify_all();
    stop = g_levelWaits;
    g_levelWaits = false;
  }
  if (stop) lk_PostStopLevel(nullptr, 0);
}

char* PM_AllPrincipalsText() {
  PolicyCall c("getAllPrincipalsString", "()Ljava/lang/String;", nullptr, nullptr);
  char* out = Policy(&c) ? TakeText(c, 0) : nullptr;
  FreeTexts(c);
  return out;
}

bool PM_RemovePrincipal(const char* principal) {
  PolicyCall c("removePrincipal", "(Ljava/lang/String;)Z", principal, nullptr);
  return principal && Policy(&c) && c.flag;
}

bool PM_TargetsWithPrivileges(const char* principal, char** always, char** session, char** never) {
  PolicyCall c("getTargetsWithPrivileges", "(Ljava/lang/String;)[Ljava/lang/String;", principal, nullptr);
  bool ok = principal && Policy(&c) && !c.texts.empty();
  char** outs[] = {always, session, never};
  for (size_t k = 0; k < 3; ++k)
    if (outs[k]) *outs[k] = ok ? TakeText(c, k) : nullptr;
  FreeTexts(c);
  return ok;
}

bool PM_RemovePrincipalPrivilege(const char* principal, const char* target) {
  PolicyCall c("removePrincipalsPrivilege", "(Ljava/lang/String;Ljava/lang/String;)Z", principal, target);
  return principal && target && Policy(&c) && c.flag;
}

bool PM_TargetDetails(const char* target, char** parts, char** risk) {
  PolicyCall c("getTargetDetails", "(Ljava/lang/String;)[Ljava/lang/String;", target, nullptr);
  bool ok = target && Policy(&c) && !c.texts.empty();
  if (parts) *parts = ok ? TakeText(c, 0) : nullptr;
  if (risk) *risk = ok ? TakeText(c, 1) : nullptr;
  FreeTexts(c);
  return ok;
}

bool bj_BindPrivilegeNatives(JRIEnv* env) {
  const JRINativeMethod manager[] = {
      {"initClass", "()V", Fn(InitClass)},
      {"checkPrivilegeEnabled", "([Lcorvanis/security/Target;ILjava/lang/Object;Z)Z", Fn(CheckEnabled)},
      {"getClassPrincipalsFromStackUnsafe", "(I)[Lcorvanis/security/Principal;", Fn(ClassPrincipalsFromStack)},
      {"getClassPrincipalsUnsafe", "(Ljava/lang/Class;)[Lcorvanis/security/Principal;", Fn(ClassPrincipals)},
      {"getPrivilegeTableFromStackUnsafe", "(IZ)Lcorvanis/security/PrivilegeTable;", Fn(TableFromStack)},
      {"getJavaSecurityEnabled", "()Z", Fn(JavaSecurityEnabled)},
      {"isJavaSecurityDefaultTo30Enabled", "()Z", Fn(DefaultTo30)},
      {"getBoolPref", "(Ljava/lang/String;)Z", Fn(BoolPref)},
      {"getPrivilegeFromUser", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)I", Fn(PrivilegeFromUser)},
      {"showDocument", "(Ljava/lang/String;Ljava/lang/String;)Z", Fn(ShowDocument)},
      {"getWHFileName", "(Ljava/lang/String;I)Ljava/lang/String;", Fn(FileName)},
      {"picsCanUserEnableAdditionalJavaCapabilities", "()Z", Fn(PicsCanEnable)},
      {"reloadCookiesIntoBrowser0", "()V", Fn(Nothing)},
      {"reloadSignonsIntoBrowser0", "()V", Fn(Nothing)},
      {"flushCookiesFromBrowser0", "()V", Fn(Nothing)},
      {"flushSignonsFromBrowser0", "()V", Fn(Nothing)},
  };
  const JRINativeMethod principal[] = {
      {"getZigPtr", "(Ljava/lang/Class;)I", Fn(ZigPtr)},
      {"getCertAttribute", "(II[B)Ljava/lang/String;", Fn(CertAttribute)},
      {"getPrincipalCertKey", "(Ljava/lang/String;)[B", Fn(PrincipalCertKey)},
      {"getSystemPrincipalCertKey", "()[Ljava/lang/Object;", Fn(SystemPrincipalCertKey)},
      {"saveCert", "(I[B)Z", Fn(SaveCert)},
  };
  JRIClass m = JRI_FindClassOf(env, kManager);
  JRIClass p = JRI_FindClassOf(env, kPrincipal);
  return m && p && jri_BindNatives(env, m, manager, int(sizeof manager / sizeof manager[0])) &&
         jri_BindNatives(env, p, principal, int(sizeof principal / sizeof principal[0]));
}

namespace {

// The privileges of the running script (document scripting's access
// checks): from the newest script frame outward, the principals of the
// frames met so far are intersected until a frame holds a privilege
// table; that frame decides, when its principals can extend their trust
// to all the newer frames'. No table: refused, also for a script that runs
// for Java (JSObject): the Java caller's frames are on its own thread,
// blocked in that call, so no walk made here could see what it enabled,
// and a walk over this thread's frames would judge the wrong code.
struct ScriptGrant {
  ScriptContext* cx;
  const char* target;
  bool granted = false;
};

void GrantOnJava(JRIEnv* env, void* arg) {
  auto* g = static_cast<ScriptGrant*>(arg);
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jclass manager = j->FindClass(kManager);
  jclass targetClass = j->FindClass("corvanis/security/Target");
  jclass tableClass = j->FindClass("corvanis/security/PrivilegeTable");
  jclass privilegeClass = j->FindClass("corvanis/security/Privilege");
  jmethodID find =
      targetClass ? j->GetStaticMethodID(targetClass, "findTarget", "(Ljava/lang/String;)Lcorvanis/security/Target;")
                  : nullptr;
  jobject target = find ? j->CallStaticObjectMethod(targetClass, find, j->NewStringUTF(g->target)) : nullptr;
  jmethodID the = manager
                      ? j->GetStaticMethodID(manager, "getPrivilegeManager", "()Lcorvanis/security/PrivilegeManager;")
                      : nullptr;
  jobject policy = the ? j->CallStaticObjectMethod(manager, the) : nullptr;
  if (!target || !policy || !tableClass || !privilegeClass || j->ExceptionCheck()) {
    j->ExceptionClear();
    return;
  }
  jmethodID extend =
      j->GetMethodID(manager, "canExtendTrust", "([Lcorvanis/security/Principal;[Lcorvanis/security/Principal;)Z");
  jmethodID intersect =
      j->GetMethodID(manager, "intersectPrincipalArray",
                     "([Lcorvanis/security/Principal;[Lcorvanis/security/Principal;)[Lcorvanis/security/Principal;");
  jmethodID get = j->GetMethodID(tableClass, "get", "(Lcorvanis/security/Target;)Lcorvanis/security/Privilege;");
  jmethodID permission = j->GetMethodID(privilegeClass, "getPermission", "()I");
  if (!extend || !intersect || !get || !permission) {
    j->ExceptionClear();
    return;
  }
  jobject kept = nullptr;
  for (ScriptStackFrame* fp = g->cx->fp; fp; fp = fp->down) {
    if (!fp->script) continue;
    auto principals = static_cast<jobject>(js_FramePrincipalArray(g->cx, fp));
    if (!principals) break;
    if (auto table = static_cast<jobject>(js_FramePrivilegeTable(env, g->cx, fp))) {
      if (kept && !j->CallBooleanMethod(policy, extend, principals, kept)) break;
      jobject p = j->CallObjectMethod(table, get, target);
      g->granted = p && !j->ExceptionCheck() && j->CallIntMethod(p, permission) == 1 && !j->ExceptionCheck();
      break;
    }
    kept = kept ? j->CallObjectMethod(policy, intersect, kept, principals) : principals;
    if (!kept || j->ExceptionCheck()) break;
  }
  j->ExceptionClear();
}

class ScriptPrivileges : public LkPrivilegeManager {
 public:
  bool Grants(ScriptContext* cx, const char* target) override {
    ScriptGrant g{cx, target};
    return cx && target && BJ_GetJavaState() == BJ_JAVA_RUNNING && BJ_RunOnJava(GrantOnJava, &g) && g.granted;
  }
};

}  // namespace

void BJ_UseScriptPrivileges() {
  static ScriptPrivileges& privileges = *new ScriptPrivileges;
  lk_SetPrivilegeManager(&privileges);
}
