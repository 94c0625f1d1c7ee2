// The applet records of Java elements and their life: made by layout, drawn
// (and so initialised and started), hidden and freed by the view, called
// window-wide by the shell. Invariants: a record of an older Java
// generation is stale and never reaches Java; every call into Java goes
// through the hand-off, which clears what Java raised; the record's address
// monitor keeps display calls apart.
#include "java/bjapplet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

#include "charset/csid.h"
#include "charset/csunicode.h"
#include "docscript/lkscript.h"
#include "java/bjava.h"
#include "java/bjint.h"
#include "layout/layout.h"
#include "runtime/rtmonitor.h"
#include "runtime/viewcontext.h"

namespace {

const char* AlignWord(int32_t alignment) {
  switch (alignment) {
    case 0: return "abscenter";
    case 1: return "left";
    case 2: return "right";
    case 3: return "texttop";
    case 4: return "absbottom";
    case 6: return "center";
    case 7: return "bottom";
    case 8: return "top";
    default: return "baseline";
  }
}

BJ_AppletData* RecordOf(LO_Item* applet) {
  return applet && applet->type == LO_JAVA ? static_cast<BJ_AppletData*>(applet->java.session) : nullptr;
}

bool Current(const BJ_AppletData* r) {
  return r && r->generation == BJ_JavaGeneration() && BJ_GetJavaState() == BJ_JAVA_RUNNING;
}

// The records made here, which alone an applet id may name.
std::mutex g_appletRecordsLock;
std::unordered_set<void*> g_appletRecords;

bool IsApplet(const BJ_AppletData* r) { return r->kind == 0 || r->kind == 1; }

ViewContext* TopOf(ViewContext* c) {
  while (c && c->gridParent) c = c->gridParent;
  return c;
}

// The view's window of a record went with its view.
void ContainerGone(Widget, XtPointer record, XtPointer) {
  auto* r = static_cast<BJ_AppletData*>(record);
  r->window.container = nullptr;
  r->window.appletWidget = nullptr;
}

// The container's callback goes before the view takes the container
// apart: a destroy inside event dispatch ends only after the event, when
// the record may have a new container or be freed.
void ForgetContainer(BJ_AppletData* r) {
  if (Widget w = reinterpret_cast<Widget>(r->window.container))
    XtRemoveCallback(w, XtNdestroyCallback, ContainerGone, r);
}

JRIGlobalRef ClassFor(const BJ_AppletData* r) {
  return IsApplet(r) ? BJ_AppletContextClass() : BJ_EmbeddedObjectClass();
}

void Call3(BJ_AppletData* r, const char* appletMethod, const char* objectMethod, int32_t third) {
  JRIValue args[3];
  args[0].j = 0;
  args[0].i = r->documentId;
  args[1].j = 0;
  args[1].i = bj_IdFor(r);
  args[2].j = 0;
  args[2].i = third;
  BJ_CallStatic(ClassFor(r), IsApplet(r) ? appletMethod : objectMethod, "(III)V", args, nullptr);
}

struct InitCall {
  BJ_AppletData* record;
  std::vector<std::string> attributes;
  int fixed;
  int charset;  // the document's, for the PARAM entries
};

// A PARAM entry in a document charset other than UTF-8 with bytes past
// ASCII goes to Java as the Unicode text they stand for.
JRIString EntryString(JRIEnv* env, const std::string& text, int charset) {
  bool high = false;
  for (unsigned char c : text) high |= c >= 0x80;
  if (high && charset != 0 && charset != CS_UTF8) {
    auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    int32_t n = static_cast<int32_t>(text.size());
    int32_t units = I18N_UnicodeLenForText(charset, bytes, n) + 1;
    std::vector<uint16_t> ucs2(static_cast<size_t>(units > 1 ? units : 1));
    int32_t written = I18N_TextToUnicodeN(charset, bytes, n, ucs2.data(), units);
    using NewString = JRIString (*)(JRIEnv*, int32_t, const uint16_t*, int32_t);
    return JRI_SLOT(env, JRI_NewString, NewString)(env, JRI_NewString, ucs2.data(), written);
  }
  return JRI_NewStringUTF8(env, text.c_str(), static_cast<int32_t>(text.size()));
}

void InitOnJava(JRIEnv* env, void* arg) {
  auto* c = static_cast<InitCall*>(arg);
  BJ_AppletData* r = c->record;
  JRIClass stringClass = JRI_FindClassOf(env, "java/lang/String");
  using NewArray = JRIArray (*)(JRIEnv*, int32_t, int32_t, JRIClass, JRIRef);
  using SetElement = void (*)(JRIEnv*, int32_t, JRIArray, int32_t, JRIRef);
  JRIArray list = JRI_SLOT(env, JRI_NewObjectArray, NewArray)(
      env, JRI_NewObjectArray, static_cast<int32_t>(c->attributes.size()), stringClass, nullptr);
  if (!list) return;
  for (size_t k = 0; k < c->attributes.size(); ++k) {
    JRIString s = static_cast<int>(k) >= c->fixed
                      ? EntryString(env, c->attributes[k], c->charset)
                      : JRI_NewStringUTF8(env, c->attributes[k].c_str(), static_cast<int32_t>(c->attributes[k].size()));
    JRI_SLOT(env, JRI_SetObjectArrayElement, SetElement)
    (env, JRI_SetObjectArrayElement, list, static_cast<int32_t>(k), s);
  }
  const char* className =
      IsApplet(r) ? "corvanis/applet/VellumoAppletContext" : "corvanis/applet/EmbeddedObjectNatives";
  JRIClass cls = JRI_FindClassOf(env, className);
  JRIValue args[6];
  for (JRIValue& a : args) a.j = 0;
  args[0].i = bj_IdFor(r->topContext);
  args[1].i = bj_IdFor(r->context);
  args[2].i = r->documentId;
  args[3].i = bj_IdFor(r);
  args[4].l = list;
  const char* method;
  const char* sig;
  if (IsApplet(r)) {
    method = "initApplet";
    sig = "(IIII[Ljava/lang/String;Z)V";
    args[5].i = r->reloadMethod == 3 ? 1 : 0;
  } else {
    method = r->kind == 2 ? "initProgram" : "initObject";
    sig = "(IIII[Ljava/lang/String;I)V";
    args[5].i = c->fixed;
  }
  JRIMethodID id = cls ? JRI_StaticMethodID(env, cls, method, sig) : -1;
  int slot = JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY;
  using Call = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
  JRI_SLOT(env, slot, Call)(env, slot, cls, id, args);
  JRI_ClearException(env);
}

void InitApplet(BJ_AppletData* r, LO_Item* applet) {
  if (!Current(r) || r->state != BJ_APPLET_CREATED) return;
  r->state = BJ_APPLET_INITIALISED;
  std::free(r->baseAddress);
  r->baseAddress = applet->java.documentBase ? strdup(applet->java.documentBase) : nullptr;
  InitCall call{r, {}, 0, r->context ? (r->context->charset.docCharset & ~CS_AUTO) : 0};
  call.attributes = BJ_AppletAttributes(applet, &call.fixed);
  BJ_RunOnJava(InitOnJava, &call);
}

void StartApplet(BJ_AppletData* r, ViewContext* context) {
  if (!Current(r) || (r->state != BJ_APPLET_INITIALISED && r->state != BJ_APPLET_STOPPED)) return;
  r->state = BJ_APPLET_RUNNING;
  r->context = context;
  Call3(r, "startApplet", "startObject", bj_IdFor(context));
}

void StopApplet(BJ_AppletData* r) {
  if (!Current(r) || r->state != BJ_APPLET_RUNNING) return;
  r->state = BJ_APPLET_STOPPED;
  Call3(r, "stopApplet", "stopObject", bj_IdFor(TopOf(r->context)));
}

void DestroyApplet(BJ_AppletData* r) {
  if (!Current(r) || r->kind == 2) return;
  JRIValue args[2];
  args[0].j = args[1].j = 0;
  args[0].i = r->documentId;
  args[1].i = bj_IdFor(r);
  BJ_CallStatic(ClassFor(r), r->kind == 3 ? "destroyObject" : "destroyApplet", "(II)V", args, nullptr);
  r->context = nullptr;
}

// Tells Java the window its applet draws in.
void GiveWindow(BJ_AppletData* r, int32_t width, int32_t height) {
  Widget w = reinterpret_cast<Widget>(r->window.container);
  if (!w || !XtIsRealized(w) || !IsApplet(r)) return;
  JRIValue args[5];
  for (JRIValue& a : args) a.j = 0;
  args[0].i = r->documentId;
  args[1].i = bj_IdFor(r);
  args[2].j = static_cast<int64_t>(XtWindow(w));
  args[3].i = width;
  args[4].i = height;
  BJ_CallStatic(BJ_AppletContextClass(), "setAppletWindow", "(IIJII)V", args, nullptr);
}

void ForEachHistoryContext(ViewContext* context, const char* appletMethod, const char* objectMethod) {
  if (!context) return;
  JRIValue arg;
  arg.j = 0;
  arg.i = bj_IdFor(TopOf(context));
  BJ_CallStatic(BJ_AppletContextClass(), appletMethod, "(I)V", &arg, nullptr);
  BJ_CallStatic(BJ_EmbeddedObjectClass(), objectMethod, "(I)V", &arg, nullptr);
}

}  // namespace

std::vector<std::string> BJ_AppletAttributes(const LO_Item* applet, int* fixed) {
  std::vector<std::string> out;
  const LO_JavaElement& j = applet->java;
  auto pair = [&out](const char* name, const std::string& value) { out.push_back(std::string(name) + "=" + value); };
  out.push_back(j.documentBase ? j.documentBase : "");
  pair("code", j.code ? j.code : "");
  if (j.codeBase) pair("codebase", j.codeBase);
  if (j.archive) pair("archive", j.archive);
  if (j.name) pair("name", j.name);
  pair("width", std::to_string(applet->any.width));
  pair("height", std::to_string(applet->any.height));
  pair("align", AlignWord(j.alignment));
  pair("vspace", std::to_string(j.vSpace));
  pair("hspace", std::to_string(j.hSpace));
  if (j.mayScript) pair("mayscript", "true");
  if (fixed) *fixed = static_cast<int>(out.size());
  for (int32_t k = 0; k < j.paramCount; ++k) {
    const char* name = j.paramNames ? j.paramNames[k] : nullptr;
    if (!name) continue;
    const char* value = j.paramValues ? j.paramValues[k] : nullptr;
    out.push_back(value ? std::string(name) + "=" + value : std::string(name));
  }
  return out;
}

void BJ_CreateApplet(LO_Item* applet, ViewContext* context, int32_t reloadMethod) {
  if (!applet || applet->type != LO_JAVA || applet->java.session) return;
  if (BJ_GetJavaState() == BJ_JAVA_NOT_STARTED) BJ_StartJava();
  if (BJ_GetJavaState() != BJ_JAVA_RUNNING) return;
  LO_JavaElement& j = applet->java;
  if (!j.code || !*j.code) return;
  if (j.kind == 0 || j.kind == 1) {
    if (applet->any.width == 0) applet->any.width = 50;
    if (applet->any.height == 0) applet->any.height = 50;
  }
  auto* r = static_cast<BJ_AppletData*>(std::calloc(1, sizeof(BJ_AppletData)));
  if (!r) return;
  r->state = BJ_APPLET_CREATED;
  r->reloadMethod = reloadMethod;
  r->context = context;
  r->topContext = TopOf(context);
  // The page's applets share the window's applet context on the Java side.
  r->documentId = bj_IdFor(r->topContext);
  r->mayScript = j.mayScript != 0;
  r->elementIndex = static_cast<int16_t>(j.appletIndex);
  r->kind = j.kind;
  r->generation = BJ_JavaGeneration();
  r->window.hidden = (j.flags & 0x02) ? 1 : 0;
  j.session = r;
  {
    std::lock_guard<std::mutex> hold(g_appletRecordsLock);
    g_appletRecords.insert(r);
  }
  if (r->kind == 2) InitApplet(r, applet);
}

// The view's drawJavaApp.
void BJ_DrawApplet(ViewContext* context, LO_Item* applet, const BJ_AppletWindowCallbacks* callbacks) {
  if (!applet || applet->type != LO_JAVA || !callbacks) return;
  BJ_AppletData* r = RecordOf(applet);
  if (!r) {
    if (callbacks->noApplet) callbacks->noApplet(context, applet);
    applet->any.width = applet->any.height = 1;
    return;
  }
  PR_AddressMonitorEnter(r);
  if (r->generation != BJ_JavaGeneration()) r->state = BJ_APPLET_STALE;
  if (r->state == BJ_APPLET_STALE || r->inCall) {
    PR_AddressMonitorExit(r);
    return;
  }
  r->inCall = true;
  if (r->kind != 2) {
    int32_t x = applet->any.x + applet->any.xOffset, y = applet->any.y + applet->any.yOffset;
    int32_t width = applet->any.width, height = applet->any.height;
    bool newContainer = false;
    if (!r->window.container) {
      if (width == 1 && height == 1 && callbacks->fullViewSize) {
        callbacks->fullViewSize(context, &width, &height);
        x = y = 0;
      }
      if (callbacks->createWindow) r->window.container = callbacks->createWindow(context, applet, x, y, width, height);
      if (Widget w = reinterpret_cast<Widget>(r->window.container))
        XtAddCallback(w, XtNdestroyCallback, ContainerGone, r);
      newContainer = true;
    }
    // Java draws into the container through its own X connection: no widget
    // of the toolkit ever stands for the applet's window, and the window is
    // set up once Java was given the container. Asking the front end would
    // start the applet afresh at every redraw, a new instance each time,
    // while the first one kept drawing.
    bool windowSetUp = BJ_WindowToolkitInUse()
                           ? !callbacks->appletWindow || callbacks->appletWindow(context, &r->window)
                           : !newContainer && r->window.container;
    if (!windowSetUp && r->state != BJ_APPLET_CREATED) r->state = BJ_APPLET_CREATED;
    if (r->state == BJ_APPLET_CREATED) {
      InitApplet(r, applet);
      r->state = r->state == BJ_APPLET_INITIALISED ? BJ_APPLET_STOPPED : r->state;
      // The applet's Java object exists now: scripts find it by its name
      // on the document without reading document.applets first.
      if (r->state == BJ_APPLET_STOPPED && IsApplet(r))
        lk_ReflectObject(context, nullptr, nullptr, 0, -1, LK_REFLECT_APPLET);
    }
    if (r->state == BJ_APPLET_STOPPED) {
      if (callbacks->moveWindow && r->window.container) callbacks->moveWindow(context, r->window.container, x, y);
      GiveWindow(r, width, height);
      r->state = BJ_APPLET_INITIALISED;
    }
    if (r->state == BJ_APPLET_INITIALISED) {
      StartApplet(r, context);
    } else if (r->state == BJ_APPLET_RUNNING && callbacks->moveWindow && r->window.container) {
      callbacks->moveWindow(context, r->window.container, x, y);
    }
    if (r->window.hidden) {
      if (callbacks->setMapped && r->window.container) callbacks->setMapped(context, r->window.container, false);
    } else if (callbacks->showWindow) {
      callbacks->showWindow(context, &r->window);
    }
  } else if (r->state == BJ_APPLET_INITIALISED || r->state == BJ_APPLET_STOPPED) {
    StartApplet(r, context);
  }
  r->inCall = false;
  PR_AddressMonitorExit(r);
}

// The view's sizeJavaApp: layout's reload method.
void BJ_SizeApplet(ViewContext*, LO_Item* applet, void* layoutValue) {
  if (BJ_AppletData* r = RecordOf(applet)) {
    r->window.layoutValue = layoutValue;
    r->reloadMethod = static_cast<int32_t>(reinterpret_cast<intptr_t>(layoutValue));
  }
}

void BJ_HideApplet(ViewContext* context, void* session, BJ_HideCallback hide) {
  auto* r = static_cast<BJ_AppletData*>(session);
  if (!r || !Current(r) || r->state != BJ_APPLET_RUNNING || r->inCall) return;
  r->context = TopOf(context);
  StopApplet(r);
  if (r->kind == 2 || !hide) return;
  ForgetContainer(r);
  hide(context, &r->window, r->window.container);
  if (Widget w = reinterpret_cast<Widget>(r->window.container)) XtAddCallback(w, XtNdestroyCallback, ContainerGone, r);
}

void BJ_FreeApplet(ViewContext* context, LO_Item* applet, BJ_HideCallback hide, BJ_DestroyCallback destroy) {
  BJ_AppletData* r = RecordOf(applet);
  if (!r || r->kind == 2) return;
  if (Current(r)) {
    StopApplet(r);
    DestroyApplet(r);
  }
  ForgetContainer(r);
  if (hide && r->window.container) hide(context, &r->window, r->window.container);
  if (destroy && r->window.container) destroy(context, &r->window, r->window.container);
  r->window.container = nullptr;
  r->window.appletWidget = nullptr;
}

char* BJ_AppletText(LO_Item* applet) {
  BJ_AppletData* r = RecordOf(applet);
  if (!r || !Current(r) || r->state != BJ_APPLET_RUNNING || r->kind != 3) return strdup("");
  // Beans tell no text yet beyond their empty answer.
  return strdup("");
}

namespace {
// The file a printing applet writes into, only while its print call runs:
// Java names it by the id it was given, and no other id writes anywhere.
std::mutex g_printLock;
FILE* g_printFile = nullptr;
int32_t g_printId = 0;
}  // namespace

bool bj_WritePrintData(int32_t id, const void* bytes, size_t length) {
  std::lock_guard<std::mutex> hold(g_printLock);
  if (!g_printFile || id == 0 || id != g_printId) return false;
  return fwrite(bytes, 1, length, g_printFile) == length;
}

void BJ_PrintApplet(void* record, void* printData) {
  auto* r = static_cast<BJ_AppletData*>(record);
  if (!r || !Current(r) || r->state != BJ_APPLET_RUNNING || !printData) return;
  int32_t id = bj_IdFor(printData);
  {
    std::lock_guard<std::mutex> hold(g_printLock);
    g_printFile = static_cast<FILE*>(printData);
    g_printId = id;
  }
  Call3(r, "printApplet", "printObject", id);
  {
    std::lock_guard<std::mutex> hold(g_printLock);
    g_printFile = nullptr;
    g_printId = 0;
  }
  bj_ForgetId(printData);
}

void BJ_FreeSavedApplet(ViewContext*, void* record) {
  auto* r = static_cast<BJ_AppletData*>(record);
  if (!r) return;
  // The applet ends with the kept page it belonged to; a program
  // ("javaprogram:") runs on by itself.
  if (Current(r) && r->kind != 2) {
    StopApplet(r);
    DestroyApplet(r);
  }
  ForgetContainer(r);
  if (Widget w = reinterpret_cast<Widget>(r->window.container)) XtDestroyWidget(w);
  {
    std::lock_guard<std::mutex> hold(g_appletRecordsLock);
    g_appletRecords.erase(r);
  }
  bj_ForgetId(r);
  std::free(r->baseAddress);
  std::free(r);
}

BJ_AppletData* bj_AppletFor(int32_t id) {
  void* record = bj_RecordFor(id);
  std::lock_guard<std::mutex> hold(g_appletRecordsLock);
  return g_appletRecords.count(record) ? static_cast<BJ_AppletData*>(record) : nullptr;
}

void BJ_DropSavedApplet(void* record) {
  auto* r = static_cast<BJ_AppletData*>(record);
  BJ_FreeSavedApplet(r ? r->context : nullptr, record);
}

void BJ_IconifyApplets(ViewContext* context) {
  bool stop = true;
  if (BJ_GetJavaState() == BJ_JAVA_RUNNING && stop) ForEachHistoryContext(context, "iconifyApplets", "iconifyObjects");
}

void BJ_UniconifyApplets(ViewContext* context) {
  if (BJ_GetJavaState() == BJ_JAVA_RUNNING) ForEachHistoryContext(context, "uniconifyApplets", "uniconifyObjects");
}

void BJ_ContextGoing(ViewContext* context) {
  BJ_CloseContextConnections(context);
  if (BJ_GetJavaState() == BJ_JAVA_RUNNING) ForEachHistoryContext(context, "destroyApplets", "destroyObjects");
  bj_ForgetId(context);
}

void* BJ_AppletObject(LO_Item* applet) {
  BJ_AppletData* r = RecordOf(applet);
  if (!r || !Current(r) || !IsApplet(r)) return nullptr;
  JRIEnv* env = BJ_EnsureJavaEnv(nullptr);
  JRIClass context = env ? JRI_FindClassOf(env, "corvanis/applet/VellumoAppletContext") : nullptr;
  if (!context) return nullptr;
  JRIMethodID id = JRI_StaticMethodID(env, context, "appletOf", "(II)Ljava/applet/Applet;");
  JRIValue args[2];
  args[0].j = args[1].j = 0;
  args[0].i = r->documentId;
  args[1].i = bj_IdFor(r);
  int slot = JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY;
  using Call = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
  JRIRef object = JRI_SLOT(env, slot, Call)(env, slot, context, id, args);
  JRI_ClearException(env);
  return object;
}

// Java 17 draws applets with its own X connection (an embedded frame in the
// container's window), never with widgets of the program's toolkit: the
// view reparents X windows, not widgets.
bool BJ_WindowToolkitInUse() { return false; }
