// Applet records: the attribute list Java gets, no record while Java does
// not run (the element becomes the 1 x 1 placeholder), and a record whose
// generation went by stays out of Java.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"
#include "tests/support/xtoolkit.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "java/bjapplet.h"
#include "java/bjava.h"
#include "java/bjglue.h"
#include "java/bjint.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

namespace {

struct Applet {
  LO_Item item{};
  char* names[3];
  char* values[3];
  Applet() {
    // Braces set only the union's first member: every other field starts
    // out as whatever the memory held.
    memset(&item, 0, sizeof item);
    item.type = LO_JAVA;
    item.any.width = 120;
    item.any.height = 80;
    LO_JavaElement& j = item.java;
    j.documentBase = strdup("http://pages.test/dir/page.html");
    j.code = strdup("Clock.class");
    j.codeBase = strdup("classes/");
    j.alignment = 2;
    j.vSpace = 3;
    j.hSpace = 4;
    names[0] = strdup("speed");
    values[0] = strdup("fast");
    names[1] = strdup("silent");
    values[1] = nullptr;
    j.paramCount = 2;
    j.paramNames = names;
    j.paramValues = values;
  }
  ~Applet() {
    LO_JavaElement& j = item.java;
    for (char* text : {j.documentBase, j.code, j.codeBase, names[0], values[0], names[1]}) free(text);
  }
  Applet(const Applet&) = delete;
  Applet& operator=(const Applet&) = delete;
};

TEST(Applets, AttributeListOrderAndMayscript) {
  Applet a;
  int fixed = 0;
  std::vector<std::string> list = BJ_AppletAttributes(&a.item, &fixed);
  std::vector<std::string> expected = {"http://pages.test/dir/page.html",
                                       "code=Clock.class",
                                       "codebase=classes/",
                                       "width=120",
                                       "height=80",
                                       "align=right",
                                       "vspace=3",
                                       "hspace=4",
                                       "speed=fast",
                                       "silent"};
  EXPECT_EQ(list, expected);
  EXPECT_EQ(fixed, 8);
  a.item.java.mayScript = 1;
  a.item.java.alignment = 5;
  list = BJ_AppletAttributes(&a.item, &fixed);
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list[5], "align=baseline");
  EXPECT_EQ(list[8], "mayscript=true");
  EXPECT_EQ(fixed, 9);
}

int g_noApplet = 0;
void NoApplet(ViewContext*, LO_Item*) { ++g_noApplet; }

TEST(Applets, WithJavaOffThereIsNoRecordAndThePlaceholderIsOneByOne) {
  PREF_Init(nullptr);
  PREF_WriteBool("security.enable_java", false);
  Applet a;
  BJ_CreateApplet(&a.item, nullptr, 0);
  EXPECT_EQ(a.item.java.session, nullptr);
  BJ_AppletWindowCallbacks callbacks{};
  callbacks.noApplet = NoApplet;
  BJ_DrawApplet(nullptr, &a.item, &callbacks);
  EXPECT_EQ(g_noApplet, 1);
  EXPECT_EQ(a.item.any.width, 1);
  EXPECT_EQ(a.item.any.height, 1);
}

// An applet whose class comes in its page's ARCHIVE is found in the archive
// (resolved against its codebase); without the archive, or with one that
// is not there, the class is missing. (Without a display the applet's
// constructor then fails: the frame's error tells which.)
TEST(Applets, AnAppletsClassComesFromItsArchive) {
  ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  struct Case {
    const char* codebase;
    const char* archive;
    bool found;
  } cases[] = {
      {"one/", "../unsigned.jar", true},
      {"two/", " ../missing.jar , ../unsigned.jar", true},
      {"three/", nullptr, false},
      {"four/", "../missing.jar", false},
  };
  javatest::OnJava([&](JNIEnv* j) {
    jclass context = j->FindClass("corvanis/applet/VellumoAppletContext");
    jclass frameClass = j->FindClass("corvanis/applet/EmbeddedAppletFrame");
    jmethodID init = j->GetStaticMethodID(context, "initApplet", "(IIII[Ljava/lang/String;Z)V");
    jmethodID frameOf = j->GetStaticMethodID(context, "frame", "(II)Lcorvanis/applet/EmbeddedAppletFrame;");
    jmethodID destroy = j->GetStaticMethodID(context, "destroyApplet", "(II)V");
    jfieldID errorField = j->GetFieldID(frameClass, "error", "Ljava/lang/String;");
    ASSERT_TRUE(init && frameOf && destroy && errorField);
    jclass stringClass = j->FindClass("java/lang/String");
    int document = 7100;
    for (const Case& c : cases) {
      std::vector<std::string> attributes = {"file:" CV_SIGNED_APPLETS "/page.html", "code=ArchivedApplet.class",
                                             std::string("codebase=") + c.codebase};
      if (c.archive) attributes.push_back(std::string("archive=") + c.archive);
      jobjectArray list = j->NewObjectArray(jsize(attributes.size()), stringClass, nullptr);
      for (size_t k = 0; k < attributes.size(); ++k)
        j->SetObjectArrayElement(list, jsize(k), j->NewStringUTF(attributes[k].c_str()));
      ++document;
      j->CallStaticVoidMethod(context, init, 0, 0, document, 1, list, JNI_FALSE);  // no window
      ASSERT_FALSE(j->ExceptionCheck()) << c.codebase;
      jobject frame = j->CallStaticObjectMethod(context, frameOf, document, 1);
      ASSERT_TRUE(frame) << c.codebase;
      auto error = static_cast<jstring>(j->GetObjectField(frame, errorField));
      const char* text = error ? j->GetStringUTFChars(error, nullptr) : nullptr;
      std::string why = text ? text : "";
      if (text) j->ReleaseStringUTFChars(error, text);
      EXPECT_EQ(why.find("ClassNotFoundException") == std::string::npos, c.found) << c.codebase << " " << why;
      j->CallStaticVoidMethod(context, destroy, document, 1);
    }
  });
}

// The loader of a MAYSCRIPT applet reaches the window and has the script
// origin of its own page, whatever page of another window (or a later page
// of its own) loads an applet of the same codebase after it: one loader of
// the codebase took the newest page's window and kept the first page's
// origin.
TEST(Applets, AMayscriptAppletsLoaderKeepsItsOwnPagesWindowAndOrigin) {
  ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  struct Page {
    int window;
    const char* address;
    const char* origin;
  } pages[] = {
      {8101, "http://a.test/one.html", "http://a.test"},
      {8102, "http://b.test/two.html", "http://b.test"},
      {8101, "http://c.test/three.html", "http://c.test"},
  };
  javatest::OnJava([&](JNIEnv* j) {
    jclass contextClass = j->FindClass("corvanis/applet/VellumoAppletContext");
    jclass loaderClass = j->FindClass("corvanis/applet/AppletClassLoader");
    jclass urlClass = j->FindClass("java/net/URL");
    jmethodID ensure = j->GetStaticMethodID(contextClass, "ensureAppletContext",
                                            "(IILjava/lang/String;)Lcorvanis/applet/VellumoAppletContext;");
    jmethodID get = j->GetStaticMethodID(loaderClass, "getClassLoader",
                                         "(Lcorvanis/applet/VellumoAppletContext;Ljava/net/URL;[Ljava/net/URL;"
                                         "Ljava/lang/String;Z)Lcorvanis/applet/AppletClassLoader;");
    jmethodID originOf = j->GetMethodID(loaderClass, "getScriptOrigin", "()Ljava/lang/String;");
    jfieldID contextOf = j->GetFieldID(loaderClass, "context", "Lcorvanis/applet/VellumoAppletContext;");
    jfieldID windowOf = j->GetFieldID(contextClass, "frameMWContext", "I");
    jmethodID destroy = j->GetStaticMethodID(contextClass, "destroyApplets", "(I)V");
    ASSERT_TRUE(ensure && get && originOf && contextOf && windowOf && destroy);
    jobject codebase = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                                    j->NewStringUTF("http://code.test/classes/"));
    std::vector<jobject> loaders;
    for (const Page& p : pages) {
      jstring address = j->NewStringUTF(p.address);
      jobject context = j->CallStaticObjectMethod(contextClass, ensure, p.window, p.window, address);
      loaders.push_back(j->CallStaticObjectMethod(loaderClass, get, context, codebase, nullptr, address, JNI_TRUE));
      ASSERT_FALSE(j->ExceptionCheck()) << p.address;
    }
    for (size_t k = 0; k < loaders.size(); ++k) {
      jobject context = j->GetObjectField(loaders[k], contextOf);
      ASSERT_TRUE(context) << pages[k].address;
      EXPECT_EQ(j->GetIntField(context, windowOf), pages[k].window) << pages[k].address;
      auto origin = static_cast<jstring>(j->CallObjectMethod(loaders[k], originOf));
      const char* text = origin ? j->GetStringUTFChars(origin, nullptr) : nullptr;
      EXPECT_STREQ(text, pages[k].origin) << pages[k].address;
      if (text) j->ReleaseStringUTFChars(origin, text);
    }
    for (int window : {8101, 8102}) j->CallStaticVoidMethod(contextClass, destroy, window);
  });
}

Widget g_area = nullptr;
std::vector<Widget> g_containers;

_WidgetRec* MakeContainer(ViewContext*, LO_Item*, int32_t x, int32_t y, int32_t width, int32_t height) {
  Widget w = XtVaCreateManagedWidget("container", widgetClass, g_area, XtNx, Position(x), XtNy, Position(y), XtNwidth,
                                     Dimension(width), XtNheight, Dimension(height), nullptr);
  g_containers.push_back(w);
  return reinterpret_cast<_WidgetRec*>(w);
}

// What the view's hide and destroy do to the widgets, the toolkit's part.
void TakeApartContainer(ViewContext*, BJ_AppletRecord* record, _WidgetRec* container) {
  if (!record || !container) return;
  XtDestroyWidget(reinterpret_cast<Widget>(container));
  record->container = nullptr;
}
void TakeApartWidget(ViewContext*, BJ_AppletRecord*, _WidgetRec* widget) {
  if (widget) XtDestroyWidget(reinterpret_cast<Widget>(widget));
}

struct LateDestroy {
  void (*takeApart)(LO_Item*);
  LO_Item* item;
  const BJ_AppletWindowCallbacks* callbacks;
};

void TakeApartAndDrawAgain(Widget, XtPointer arg, XEvent*, Boolean*) {
  auto* d = static_cast<LateDestroy*>(arg);
  d->takeApart(d->item);
  BJ_DrawApplet(nullptr, d->item, d->callbacks);
}

// The view takes an applet's container apart inside event dispatch (a
// relayout on a resize, a page left by a click), where the toolkit ends
// the destroy only after the event: the record drawn again meanwhile has
// a new container, which the old container's destroy callback cleared
// from it (and a record freed meanwhile was written after its free).
TEST(Applets, AContainerTakenApartInsideAnEventLeavesTheRecordAlone) {
  ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  cvtest::XToolkit x;
  ASSERT_TRUE(x.Start()) << cvtest::MissingProgram("Xvfb", "xvfb");
  g_area = XtVaCreateManagedWidget("view", compositeWidgetClass, x.top(), XtNwidth, 400, XtNheight, 300, nullptr);
  x.Drain();
  BJ_AppletWindowCallbacks callbacks{};
  callbacks.createWindow = MakeContainer;
  struct Case {
    const char* what;
    void (*takeApart)(LO_Item*);
  } cases[] = {
      {"hidden", [](LO_Item* item) { BJ_HideApplet(nullptr, item->java.session, TakeApartContainer); }},
      {"freed", [](LO_Item* item) { BJ_FreeApplet(nullptr, item, TakeApartContainer, TakeApartWidget); }},
  };
  for (const Case& c : cases) {
    g_containers.clear();
    Applet a;
    free(a.item.java.documentBase);
    a.item.java.documentBase = strdup("file:" CV_SIGNED_APPLETS "/page.html");
    BJ_CreateApplet(&a.item, nullptr, 0);
    auto* record = static_cast<BJ_AppletData*>(a.item.java.session);
    ASSERT_TRUE(record) << c.what;
    BJ_DrawApplet(nullptr, &a.item, &callbacks);
    ASSERT_EQ(g_containers.size(), 1u) << c.what;
    LateDestroy late{c.takeApart, &a.item, &callbacks};
    XtAddEventHandler(g_area, NoEventMask, True, TakeApartAndDrawAgain, &late);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = x.display();
    event.xclient.window = XtWindow(g_area);
    event.xclient.format = 32;
    XtDispatchEvent(&event);
    XtRemoveEventHandler(g_area, NoEventMask, True, TakeApartAndDrawAgain, &late);
    ASSERT_EQ(g_containers.size(), 2u) << c.what;
    EXPECT_EQ(reinterpret_cast<Widget>(record->window.container), g_containers[1]) << c.what;
    BJ_FreeSavedApplet(nullptr, record);
    a.item.java.session = nullptr;
    x.Drain();
  }
}

std::vector<std::string> g_status, g_opened;

// A browser window "main" of the program's (registered), whose status
// lines and opened documents the test reads in g_status and g_opened.
struct MainWindow {
  ViewContext window{};
  ViewContextOps ops{};
  MainWindow() {
    ops.showProgressText = [](ViewContext*, const char* text) { g_status.push_back(text ? text : ""); };
    window.ops = &ops;
    window.type = VC_Browser;
    window.name = strdup("main");
    XP_ContextListAdd(&window);
    g_status.clear();
    g_opened.clear();
    FE_WindowOps windows{};
    windows.openURLInContext = [](ViewContext* context, URLRecord* url) {
      g_opened.push_back(std::string(context->name) + " " + url->address);
      return 0;
    };
    windows.newWindowContext = [](ViewContext*, URLRecord* url, const char* name, WindowChrome*) -> ViewContext* {
      g_opened.push_back(std::string("new ") + (name ? name : "") + " " + url->address);
      return nullptr;
    };
    FE_InstallWindowOps(windows);
  }
  ~MainWindow() {
    XP_ContextListRemove(&window);
    bj_ForgetId(&window);
    FE_ResetWindowOps();
    free(window.name);
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
};

// An applet that cannot start (its class is missing) says so on its
// window's status line, naming the class and why, where it showed nothing.
// Its frame's applet context (null before) shows text there too, and
// documents in the window it names.
TEST(Applets, AnAppletThatCannotStartSaysSoOnTheStatusLine) {
  ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  MainWindow main;
  ViewContext& window = main.window;
  javatest::OnJava([&](JNIEnv* j) {
    jclass context = j->FindClass("corvanis/applet/VellumoAppletContext");
    jmethodID init = j->GetStaticMethodID(context, "initApplet", "(IIII[Ljava/lang/String;Z)V");
    jmethodID destroy = j->GetStaticMethodID(context, "destroyApplet", "(II)V");
    ASSERT_TRUE(init && destroy);
    jobjectArray list = j->NewObjectArray(3, j->FindClass("java/lang/String"), nullptr);
    j->SetObjectArrayElement(list, 0, j->NewStringUTF("file:" CV_SIGNED_APPLETS "/page.html"));
    j->SetObjectArrayElement(list, 1, j->NewStringUTF("code=NoSuchApplet.class"));
    j->SetObjectArrayElement(list, 2, j->NewStringUTF("codebase=missing/"));
    j->CallStaticVoidMethod(context, init, bj_IdFor(&window), bj_IdFor(&window), 7200, 1, list, JNI_FALSE);
    EXPECT_FALSE(j->ExceptionCheck());
    jobject frame = j->CallStaticObjectMethod(
        context, j->GetStaticMethodID(context, "frame", "(II)Lcorvanis/applet/EmbeddedAppletFrame;"), 7200, 1);
    ASSERT_TRUE(frame);
    jobject stubContext = j->CallObjectMethod(
        frame, j->GetMethodID(j->GetObjectClass(frame), "getAppletContext", "()Ljava/applet/AppletContext;"));
    ASSERT_TRUE(stubContext);
    jclass appletContext = j->FindClass("java/applet/AppletContext");
    j->CallVoidMethod(stubContext, j->GetMethodID(appletContext, "showStatus", "(Ljava/lang/String;)V"),
                      j->NewStringUTF("from the applet"));
    jclass urlClass = j->FindClass("java/net/URL");
    jobject next = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                                j->NewStringUTF("http://pages.test/next.html"));
    j->CallVoidMethod(stubContext, j->GetMethodID(appletContext, "showDocument", "(Ljava/net/URL;Ljava/lang/String;)V"),
                      next, j->NewStringUTF("main"));
    // Without a target the page itself is replaced.
    jobject self = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                                j->NewStringUTF("http://pages.test/self.html"));
    j->CallVoidMethod(stubContext, j->GetMethodID(appletContext, "showDocument", "(Ljava/net/URL;)V"), self);
    EXPECT_FALSE(j->ExceptionCheck());
    j->ExceptionClear();
    j->CallStaticVoidMethod(context, destroy, 7200, 1);
  });
  EXPECT_EQ(g_status,
            (std::vector<std::string>{"Applet NoSuchApplet can't start: java.lang.ClassNotFoundException: NoSuchApplet",
                                      "from the applet"}));
  EXPECT_EQ(g_opened,
            (std::vector<std::string>{"main http://pages.test/next.html", "main http://pages.test/self.html"}));
}

}  // namespace

namespace {

// Java's ids name records of every kind: an applet context whose window id
// names something other than a window (its applet's own record, a buffer)
// shows no status and opens no document, and reads nothing of that record
// as a window on the way (its bytes here would send it to a wild pointer);
// only an applet record answers as an applet.
TEST(Applets, AnIdOfAnotherKindOfRecordIsNoWindowAndNoApplet) {
  ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  MainWindow main;
  ViewContext& window = main.window;
  Applet a;
  BJ_CreateApplet(&a.item, &window, 0);
  auto* record = static_cast<BJ_AppletData*>(a.item.java.session);
  ASSERT_TRUE(record);
  std::vector<unsigned char> junk(sizeof(ViewContext), 0xA5);
  struct Case {
    void* named;
    bool shows;
  } cases[] = {{&window, true}, {record, false}, {junk.data(), false}};
  javatest::OnJava([&](JNIEnv* j) {
    jclass contextClass = j->FindClass("corvanis/applet/VellumoAppletContext");
    jmethodID ensure = j->GetStaticMethodID(contextClass, "ensureAppletContext",
                                            "(IILjava/lang/String;)Lcorvanis/applet/VellumoAppletContext;");
    jmethodID status = j->GetMethodID(contextClass, "showStatus", "(Ljava/lang/String;)V");
    jmethodID document = j->GetMethodID(contextClass, "showDocument", "(Ljava/lang/String;Ljava/lang/String;)V");
    jmethodID destroy = j->GetStaticMethodID(contextClass, "destroyApplets", "(I)V");
    ASSERT_TRUE(ensure && status && document && destroy);
    for (const Case& c : cases) {
      jobject context = j->CallStaticObjectMethod(contextClass, ensure, bj_IdFor(c.named), 7300, nullptr);
      j->CallVoidMethod(context, status, j->NewStringUTF("status"));
      j->CallVoidMethod(context, document, j->NewStringUTF("http://pages.test/next.html"), j->NewStringUTF("main"));
      ASSERT_FALSE(j->ExceptionCheck());
    }
    j->CallStaticVoidMethod(contextClass, destroy, 7300);
  });
  EXPECT_EQ(g_status, std::vector<std::string>{"status"});
  EXPECT_EQ(g_opened, std::vector<std::string>{"main http://pages.test/next.html"});
  EXPECT_EQ(bj_WindowFor(bj_IdFor(&window)), &window);
  EXPECT_EQ(bj_AppletFor(bj_IdFor(record)), record);
  for (void* other : {static_cast<void*>(record), static_cast<void*>(junk.data())})
    EXPECT_EQ(bj_WindowFor(bj_IdFor(other)), nullptr);
  for (void* other : {static_cast<void*>(&window), static_cast<void*>(junk.data())})
    EXPECT_EQ(bj_AppletFor(bj_IdFor(other)), nullptr);
  BJ_FreeSavedApplet(nullptr, record);
  a.item.java.session = nullptr;
  bj_ForgetId(junk.data());
}

}  // namespace
