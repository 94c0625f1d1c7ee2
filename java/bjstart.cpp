// Java's start on first need, its state and its stop. Owns the process-wide
// state word (0 not started, 1 off, 2 running, 3 failed), the generation
// that makes old applet records stale, the class path the machine gets, and
// the global references to the applet classes. Everything here runs on the
// browser thread; Java's own work runs on the Java thread (bjthread.cpp).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "java/bjglue.h"
#include "java/bjint.h"
#include "java/bjprivilege.h"
#include "java/bjprops.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/rtsystem.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

namespace {

// It moves between the four values through BJ_StartJava, BJ_ShutdownJava and
// ApplyEnablePreference; reading it directly skips the preference check that BJ_GetJavaState makes
// first.
int g_state = BJ_JAVA_NOT_STARTED;
bool g_prefWatched = false;
uint16_t g_generation = 0;
// Kept here as well as in Java, so that a setting made before Java runs is applied by BJ_StartJava
// later.
int32_t g_trimThreshold = 0;
bool g_noisyTrimming = false;
BJ_ConsoleCallback g_consoleCallback = nullptr;
void* g_consoleData = nullptr;
int g_consoleState = 0;
std::string g_programPath;
// Empty until the first start builds it. It is then both the machine's class path and the text
// quoted in the start alert.
std::string g_kitClassPath;
JRIGlobalRef g_contextClass = 0;
JRIGlobalRef g_embeddedClass = 0;

const char kContextEntry[] = "corvanis/applet/VellumoAppletContext.class";

// Brings the state in line with the preference; an unreadable preference counts as enabled. A
// failed start stays failed while the preference is on. Switching it off and on again clears the
// failure, taking the state from 3 to 1 to 0.
void ApplyEnablePreference() {
  bool enabled = true;
  if (PREF_ReadBool("security.enable_java", &enabled) != PREF_NOERROR) enabled = true;
  if (!enabled) {
    if (g_state != BJ_JAVA_OFF) {
      // Shutdown comes before the state change, because it talks to Java only while the state is
      // still running and would itself leave the state at not started.
      BJ_ShutdownJava(false);
      g_state = BJ_JAVA_OFF;
    }
  } else if (g_state == BJ_JAVA_OFF) {
    // Enabling only permits a start; the machine is made at the next call that needs it.
    g_state = BJ_JAVA_NOT_STARTED;
  }
}

int EnablePreferenceChanged(const char* name, void*) {
  if (name && std::strcmp(name, "security.enable_java") == 0) ApplyEnablePreference();
  return 0;
}

void SetUpPreference() {
  if (g_prefWatched) return;
  // Set before the rest so that the watch is registered once in the process, however many entry
  // points call here.
  g_prefWatched = true;
  PREF_WatchBranch("security.enable_java", EnablePreferenceChanged, nullptr);
  ApplyEnablePreference();
}

ViewContext* MainContext() {
  ViewContext* c = XP_SomeMainContext();
  return c;
}

// A missing context, operations table or hook is skipped, so Java can also start with no window to
// report to.
void ShowStatus(ViewContext* context, const char* text) {
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, text);
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsRegular(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An archive's entry names stand uncompressed in its central directory.
bool ArchiveHasEntry(const std::string& path, const char* entry) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reads the whole file into memory and searches the raw bytes, so the cost grows with the
  // archive's size.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(entry) != std::string::npos;
}

void Append(std::string* path, const std::string& element) {
  // Skipping empty elements avoids stray colons, which Java would read as the current directory.
  // Appending "/a", "" and "/b" to an empty path gives "/a:/b".
  if (element.empty()) return;
  if (!path->empty()) *path += ':';
  *path += element;
}

// The archives of the directory in the order it lists them, then the
// directory.
void AddDirectory(std::string* path, const std::string& dir) {
  // A directory that can't be opened adds no archives, but its own name is still appended below.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string full = dir + "/" + name;
      if ((EndsWithNoCase(name, ".zip") || EndsWithNoCase(name, ".jar")) && IsRegular(full)) Append(path, full);
    }
    closedir(d);
  }
  Append(path, dir);
}

// "/opt/v/prog" gives "/opt/v", "/prog" gives "/", and a bare "prog" or an unset path gives ".".
std::string ProgramDirectory() {
  size_t slash = g_programPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : g_programPath.substr(0, slash);
}

// Takes the pending exception off the environment and returns its toString text, or an empty
// string when nothing is pending or no text can be had.
std::string PendingExceptionText(JRIEnv* env) {
  JRIRef e = JRI_PendingException(env);
  if (!e) return "";
  // Cleared before toString is called, so that the call doesn't run with the old exception
  // pending. The second clear below drops whatever toString itself may have thrown.
  JRI_ClearException(env);
  JRIClass object = JRI_FindClassOf(env, "java/lang/Object");
  JRIMethodID toString = JRI_MethodID(env, object, "toString", "()Ljava/lang/String;");
  // Each result type has three neighbouring slots, one for each way of passing arguments; this
  // picks the array form for an object result.
  int slot = JRI_CallMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY;
  using Call = JRIRef (*)(JRIEnv*, int32_t, JRIRef, JRIMethodID, const JRIValue*);
  JRIRef text = JRI_SLOT(env, slot, Call)(env, slot, e, toString, nullptr);
  const char* bytes = text ? JRI_StringUTF8(env, text) : nullptr;
  std::string out = bytes ? bytes : "";
  JRI_ClearException(env);
  return out;
}

// The reference from the lookup ends with the native scope of the running task, so a class that is
// kept between tasks needs a global one. Returns 0 if the class isn't found.
JRIGlobalRef GlobalClass(JRIEnv* env, const char* name) {
  JRIClass c = JRI_FindClassOf(env, name);
  if (!c) return 0;
  using New = JRIGlobalRef (*)(JRIEnv*, int32_t, JRIRef);
  return JRI_SLOT(env, JRI_NewGlobalRef, New)(env, JRI_NewGlobalRef, c);
}

struct ClassInit {
  int result = 0;
  std::string error;
};

// Class initialisation on the Java thread: 0, or 3 with the exception's text.
void InitClasses(JRIEnv* env, void* arg) {
  auto* out = static_cast<ClassInit*>(arg);
  // Looking up all four names first means that a broken or incomplete class path is reported by
  // the name of the first missing class.
  for (const char* name : {"java/applet/Applet", "corvanis/applet/AppletClassLoader",
                           "corvanis/applet/VellumoAppletContext", "corvanis/applet/EmbeddedObjectNatives"}) {
    if (!JRI_FindClassOf(env, name)) {
      out->result = 3;
      out->error = std::string("java.lang.NoClassDefFoundError: ") + name;
      return;
    }
  }
  // The references survive an ordinary shutdown, so a restart in the same machine reuses them
  // instead of making new ones.
  if (!g_contextClass) g_contextClass = GlobalClass(env, "corvanis/applet/VellumoAppletContext");
  if (!g_embeddedClass) g_embeddedClass = GlobalClass(env, "corvanis/applet/EmbeddedObjectNatives");
  if (!bj_BindNatives(env)) {
    out->result = 3;
    out->error = PendingExceptionText(env);
    return;
  }
  JRIClass context = JRI_FindClassOf(env, "corvanis/applet/VellumoAppletContext");
  JRIMethodID init = JRI_StaticMethodID(env, context, "init", "()V");
  int slot = JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY;
  // A void method through the Object form: the result is null.
  using Call = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
  JRI_SLOT(env, slot, Call)(env, slot, context, init, nullptr);
  if (JRI_PendingException(env)) {
    out->result = 3;
    out->error = PendingExceptionText(env);
  }
}

// Error 1 names the archive and the class path that was searched; error 3 quotes Java's own text.
// Other values show nothing.
void ShowStartError(ViewContext* context, int error, const std::string& text) {
  char* message = nullptr;
  if (error == 1) {
    const char* cp = g_kitClassPath.empty() ? "<none>" : g_kitClassPath.c_str();
    if (asprintf(&message,
                 "Unable to start a java applet: Can't find '%s' in your\nCLASSPATH. Read the release notes and "
                 "install '%s'\nproperly before restarting.\n\nCurrent value of CLASSPATH:\n%s\n",
                 "java40.jar", "java40.jar", cp) < 0)
      message = nullptr;
  } else if (error == 3) {
    if (asprintf(&message, "Java reported the following error on startup:\n\n%s\n", text.c_str()) < 0)
      message = nullptr;
  }
  // Also reached when formatting failed: asprintf then leaves the pointer undefined, which is why
  // both branches reset it to null.
  if (!message) return;
  FE_ShowAlert(context, message);
  std::free(message);
}

std::vector<std::string> MachineOptions(const std::string& userName, const std::string& userHome) {
  std::vector<std::string> options;
  options.push_back("-Djava.class.path=" + g_kitClassPath);
  // The property list holds more than the command line should carry; BJ_PropertyIsOption decides
  // which entries become -D options.
  for (const auto& [name, value] : BJ_SystemProperties(BJ_CurrentPropertyInputs(g_kitClassPath, userName, userHome)))
    if (BJ_PropertyIsOption(name)) options.push_back("-D" + name + "=" + value);
  // The window toolkit's X classes embed applet windows in the page.
  options.push_back("--add-exports=java.desktop/sun.awt.X11=ALL-UNNAMED");
  // Lets a security manager be installed while the machine is running, which newer Java machines
  // refuse without this option.
  options.push_back("-Djava.security.manager=allow");
  return options;
}

// The preference call hands over an allocated copy, which is freed here. An error or a null value
// gives an empty string.
std::string PrefString(const char* name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != PREF_NOERROR || !value) return "";
  std::string out = value;
  std::free(value);
  return out;
}

void CallVoid(JRIGlobalRef clazz, const char* method) {
  if (clazz) BJ_CallStatic(clazz, method, "()V", nullptr, nullptr);
}

}  // namespace

// Accepts three layouts: a directory with the unpacked context class, a directory holding
// java40.jar with that class inside, or an archive file that contains it. Other archives in a
// directory don't make it a class location.
bool BJ_IsClassLocation(const std::string& path) {
  if (IsDirectory(path)) {
    if (IsRegular(path + "/" + kContextEntry)) return true;
    std::string jar = path + "/java40.jar";
    return IsRegular(jar) && ArchiveHasEntry(jar, kContextEntry);
  }
  return IsRegular(path) && ArchiveHasEntry(path, kContextEntry);
}

// Keeps the given path if one of its elements already holds the applet classes; otherwise puts the
// first matching install location in front of it. The download directories go last in both cases.
bool BJ_BuildClassPath(const BJ_ClassPathInputs& in, std::string* classPath) {
  std::string earlier = in.earlier;
  if (in.classPathEnv && *in.classPathEnv) {
    std::string joined = in.classPathEnv;
    // The environment's CLASSPATH goes in front: "/a" with an earlier "/b" becomes "/a:/b".
    Append(&joined, earlier);
    earlier = joined;
  }
  bool found = false;
  size_t start = 0;
  // With "/a::/b" the starts are 0, 3 and 4, and the empty middle element is skipped. A trailing
  // colon makes start equal to the size, which substr still accepts, and the loop ends there.
  while (start <= earlier.size() && !earlier.empty()) {
    size_t colon = earlier.find(':', start);
    std::string element = earlier.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!element.empty() && BJ_IsClassLocation(element)) {
      found = true;
      break;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::string path = earlier;
  if (!found) {
    // The order is the priority, since the first match wins: beside the program, then the
    // program's home, the user's home, and the system-wide place.
    std::vector<std::string> candidates = {in.programDir, in.programDir + "/java/classes"};
    if (in.programHome) {
      candidates.push_back(std::string(in.programHome) + "/java/classes");
      candidates.push_back(in.programHome);
    }
    if (in.home) {
      candidates.push_back(std::string(in.home) + "/.corvanis/java/classes");
      candidates.push_back(std::string(in.home) + "/.corvanis");
    }
    candidates.push_back("/usr/local/corvanis/java/classes");
    std::string location;
    for (const std::string& c : candidates)
      if (!c.empty() && BJ_IsClassLocation(c)) {
        location = c;
        break;
      }
    // The joined path is handed back even on failure, because the start alert shows it to the
    // user.
    if (location.empty()) {
      *classPath = earlier;
      return false;
    }
    path.clear();
    // The applet classes and the archives next to them come before the earlier elements, so they
    // win when a class exists in both.
    AddDirectory(&path, location);
    Append(&path, earlier);
  }
  if (in.home) AddDirectory(&path, std::string(in.home) + "/.corvanis/java/download");
  AddDirectory(&path,
               in.programHome ? std::string(in.programHome) + "/java/download" : in.programDir + "/java/download");
  *classPath = path;
  return true;
}

// With no TMPDIR and user id 1000 this is "/tmp/corvanis-java-1000". An empty result means the
// directory can't be used, and callers must test for it.
std::string BJ_TemporaryArchiveDirectory() {
  const char* tmp = PR_EnvGet("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvanis-java-" + std::to_string(getuid());
  // A directory that already exists is no error here; the checks below decide whether it is
  // accepted.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  // Someone else's directory, or one others may write, is not ours to use.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077)) return "";
  return dir;
}

void BJ_RemoveTemporaryArchives() {
  // Open archives are closed before their files are unlinked.
  BJ_CloseAllArchives();
  std::string dir = BJ_TemporaryArchiveDirectory();
  if (dir.empty()) return;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strncasecmp(e->d_name, "jzip", 4) == 0) unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
}

// Starts Java unless the state is already decided, and returns the resulting state. The start
// blocks until Java has answered, and a failure is remembered, so later calls return 3 without
// another attempt or alert.
int BJ_StartJava() {
  if (g_state != BJ_JAVA_NOT_STARTED) return g_state;
  SetUpPreference();
  // Tested again because the first call to SetUpPreference may just have switched Java off.
  if (g_state == BJ_JAVA_OFF) return g_state;
  // Set before the work is done. While the browser thread waits for Java it serves Java's
  // requests, and one that asks for Java again must not begin a second start. BJ_SetTrimming below
  // needs the running state too.
  g_state = BJ_JAVA_RUNNING;
  BJ_UseProgramPrivilegeServices();
  BJ_UseScriptPrivileges();
  ViewContext* context = MainContext();
  ShowStatus(context, "Starting Java...");
  BJ_RemoveTemporaryArchives();

  int error = 0;
  std::string errorText;
  // The machine outlives an ordinary shutdown, so a restart skips the class path and the options
  // and only initialises the classes again.
  if (!bj_Runtime()) {
    std::string email = PrefString("mail.identity.useremail");
    // "user@host" gives "user". Without an "@" find returns npos, and the whole string is kept.
    std::string userName = email.substr(0, email.find('@'));
    std::string userHome = PrefString("profile.directory");
    BJ_ClassPathInputs in{g_kitClassPath, PR_EnvGet("CLASSPATH"), ProgramDirectory(), PR_EnvGet("VELLUMO_HOME"),
                          PR_EnvGet("HOME")};
    std::string path;
    bool found = BJ_BuildClassPath(in, &path);
    // Stored before the result is tested, because the alert for error 1 reads it from there.
    g_kitClassPath = path;
    if (!found) {
      error = 1;
    } else if (!bj_StartJavaThread(MachineOptions(userName, userHome), &errorText)) {
      error = 1;
    }
  }
  if (error == 0) {
    ClassInit init;
    // Blocks until the Java thread has run InitClasses, so the struct can live on this stack. If
    // the hand-off fails, the error is 3 with no text.
    if (!BJ_RunOnJava(InitClasses, &init)) init.result = 3;
    error = init.result;
    errorText = init.error;
    if (error == 0) {
      // Passes on the values stored before the start; Java's static fields know nothing of them
      // until now.
      BJ_SetTrimming(g_trimThreshold, g_noisyTrimming);
      BJ_TakePrefSnapshot();
    }
  }
  if (error != 0) {
    g_state = BJ_JAVA_FAILED;
    ShowStartError(context, error, errorText);
  }
  ShowStatus(context, "Starting Java...done");
  return g_state;
}

// Also true when Java hasn't started yet; asking doesn't start it.
bool BJ_JavaAllowed() {
  SetUpPreference();
  return g_state != BJ_JAVA_OFF && g_state != BJ_JAVA_FAILED;
}

int BJ_GetJavaState() {
  SetUpPreference();
  return g_state;
}

// Starts Java on first need. Null means that Java is off or failed, so callers must check the
// result.
JRIEnv* BJ_EnsureJavaEnv(RtThread* thread) {
  if (BJ_GetJavaState() == BJ_JAVA_NOT_STARTED) BJ_StartJava();
  // The state is read afresh, since the start above may have changed it.
  if (g_state != BJ_JAVA_RUNNING) return nullptr;
  return bj_EnvOfThread(thread);
}

// Stops the applets but normally leaves the machine alive for a restart. The machine is disposed
// of only at exit, when the full shutdown preference is set and Java's own shutdown agreed.
void BJ_ShutdownJava(bool atExit) {
  // Must come while the state is still running, or BJ_HideConsole does nothing.
  if (g_consoleState == 1) BJ_HideConsole();
  // Raised by each call, even if Java never ran. The 16-bit count wraps from 65535 to 0, so
  // compare generations for equality, not order.
  ++g_generation;
  bool fullShutdown = false;
  if (atExit && PREF_ReadBool("java.applets.full_shutdown_on_exit", &fullShutdown) != PREF_NOERROR)
    fullShutdown = false;
  bool answer = true;
  bool ran = g_state == BJ_JAVA_RUNNING;
  // A plain exit skips the calls into Java altogether; a shutdown in mid-session always makes
  // them.
  if (ran && (!atExit || fullShutdown)) {
    CallVoid(g_embeddedClass, "destroyAll");
    JRIValue result{};
    // Java may refuse by returning false. If the call itself fails, the answer stays true.
    if (g_contextClass && BJ_CallStatic(g_contextClass, "shutdown", "()Z", nullptr, &result)) answer = result.z != 0;
  }
  BJ_RemoveTemporaryArchives();
  if (atExit && fullShutdown && ran && answer && bj_Runtime()) {
    BJ_RunOnJava(
        [](JRIEnv* env, void*) {
          using Dispose = void (*)(JRIRuntime*);
          reinterpret_cast<Dispose>(const_cast<void*>(env->interfaces[1][4]))(bj_Runtime());
        },
        nullptr);
    // The references belonged to the disposed machine and must not be used again.
    g_contextClass = g_embeddedClass = 0;
  }
  // A refused shutdown leaves Java off instead of ready for a restart. A state of off or failed is
  // left as it was.
  if (ran || g_state == BJ_JAVA_NOT_STARTED) g_state = answer ? BJ_JAVA_NOT_STARTED : BJ_JAVA_OFF;
}

void BJ_ShutdownJavaAtExit() { BJ_ShutdownJava(true); }

void BJ_ShowConsole() {
  int state = BJ_GetJavaState();
  if (state == BJ_JAVA_OFF || state == BJ_JAVA_FAILED) return;
  // Starts Java if necessary. The console state isn't set here; it changes when
  // bj_ConsoleStateReported is called.
  if (BJ_StartJava() == BJ_JAVA_RUNNING) CallVoid(g_contextClass, "showConsole");
}

void BJ_HideConsole() {
  if (g_state == BJ_JAVA_RUNNING && g_consoleState == 1) {
    CallVoid(g_contextClass, "hideConsole");
    // Cleared at once, without calling the console callback.
    g_consoleState = 0;
  }
}

// There is one callback; a new one replaces it and null removes it. The data pointer is stored as
// given and must stay valid as long as the callback is set.
void BJ_SetConsoleCallback(BJ_ConsoleCallback callback, void* data) {
  g_consoleCallback = callback;
  g_consoleData = data;
}

int BJ_ConsoleState() { return g_consoleState; }

void bj_ConsoleStateReported(int state) {
  // Stored first, so that a callback which asks BJ_ConsoleState sees the new value.
  g_consoleState = state;
  if (g_consoleCallback) g_consoleCallback(state, g_consoleData);
}

void BJ_SetProgramPath(const char* path) { g_programPath = path ? path : ""; }

void BJ_SetTrimming(int32_t threshold, bool noisy) {
  g_trimThreshold = threshold;
  g_noisyTrimming = noisy;
  // Before Java runs, storing the values is enough, as BJ_StartJava calls here again with them.
  if (g_state != BJ_JAVA_RUNNING || !bj_Runtime()) return;
  struct Trim {
    int32_t threshold;
    bool noisy;
  } trim{threshold, noisy};
  BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* t = static_cast<Trim*>(arg);
        JRIClass c = JRI_FindClassOf(env, "corvanis/applet/VellumoAppletContext");
        if (!c) return;
        using FieldID = JRIFieldID (*)(JRIEnv*, int32_t, JRIClass, const char*, const char*);
        auto fieldID = JRI_SLOT(env, JRI_GetStaticFieldID, FieldID);
        JRIFieldID threshold = fieldID(env, JRI_GetStaticFieldID, c, "trimThreshold", "I");
        JRIFieldID noisy = fieldID(env, JRI_GetStaticFieldID, c, "noisyTrimming", "Z");
        using SetInt = void (*)(JRIEnv*, int32_t, JRIClass, JRIFieldID, int32_t);
        // A negative id means that the class has no such field, and the setting is passed over.
        // The clear below removes what a failed lookup may leave pending.
        if (threshold >= 0) JRI_SLOT(env, JRI_SetStaticField + JRI_T_INT, SetInt)(env, 0, c, threshold, t->threshold);
        if (noisy >= 0) JRI_SLOT(env, JRI_SetStaticField + JRI_T_BOOLEAN, SetInt)(env, 0, c, noisy, t->noisy);
        JRI_ClearException(env);
      },
      &trim);
}

uint16_t BJ_JavaGeneration() { return g_generation; }
// Gives 0 unless Java is running, even though the reference itself is still held after an ordinary
// shutdown.
JRIGlobalRef BJ_AppletContextClass() { return g_state == BJ_JAVA_RUNNING ? g_contextClass : 0; }
JRIGlobalRef BJ_EmbeddedObjectClass() { return g_state == BJ_JAVA_RUNNING ? g_embeddedClass : 0; }

namespace {
// Carries one call across to the Java thread. The pointers are borrowed from the caller, who stays
// blocked until the work has run.
struct StaticCall {
  JRIGlobalRef clazz;
  const char* method;
  const char* signature;
  const JRIValue* args;
  JRIValue* result;
  bool ok;
};
}  // namespace

// True only if the call ran and Java threw nothing. An exception is cleared, not reported, and
// zeroes the result; when there is no class or no machine, the result is left untouched.
bool BJ_CallStatic(JRIGlobalRef clazz, const char* method, const char* signature, const JRIValue* args,
                   JRIValue* result) {
  if (!clazz || !bj_Runtime()) return false;
  StaticCall call{clazz, method, signature, args, result, false};
  bool ran = BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* c = static_cast<StaticCall*>(arg);
        using Get = JRIRef (*)(JRIEnv*, int32_t, JRIGlobalRef);
        JRIClass cls = JRI_SLOT(env, JRI_GetGlobalRef, Get)(env, JRI_GetGlobalRef, c->clazz);
        JRIMethodID id = cls ? JRI_StaticMethodID(env, cls, c->method, c->signature) : -1;
        // The character after the closing parenthesis is the return type: "()Z" gives 'Z' and
        // "(I)V" gives 'V'.
        const char* close = std::strchr(c->signature, ')');
        char kind = close ? close[1] : 'V';
        JRIValue out{};
        JRIValue none{};
        // A method without arguments still gets a valid pointer, to one zeroed value.
        const JRIValue* args = c->args ? c->args : &none;
        auto slot = [](int type) { return JRI_CallStaticMethod + 3 * type + JRI_F_ARRAY; };
        switch (kind) {
          case 'Z': {
            using F = uint8_t (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
            out.z = JRI_SLOT(env, slot(JRI_T_BOOLEAN), F)(env, slot(JRI_T_BOOLEAN), cls, id, args);
            break;
          }
          case 'I': {
            using F = int32_t (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
            out.i = JRI_SLOT(env, slot(JRI_T_INT), F)(env, slot(JRI_T_INT), cls, id, args);
            break;
          }
          case 'J': {
            using F = int64_t (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
            out.j = JRI_SLOT(env, slot(JRI_T_LONG), F)(env, slot(JRI_T_LONG), cls, id, args);
            break;
          }
          // Void and object results share this form, as do all types without a case above. A new
          // primitive return type needs its own case, because its value can't be read as a
          // reference.
          default: {
            using F = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
            out.l = JRI_SLOT(env, slot(JRI_T_OBJECT), F)(env, slot(JRI_T_OBJECT), cls, id, args);
            break;
          }
        }
        // Must be read before the clear, which would erase the only sign that the call failed.
        c->ok = !JRI_PendingException(env);
        JRI_ClearException(env);
        if (c->result) *c->result = c->ok ? out : JRIValue{};
        // An object answer dies with the hand-off's scope: callers that
        // need one keep their own global reference inside their work.
        if (c->result && kind == 'L') c->result->l = nullptr;
      },
      &call);
  return ran && call.ok;
}
