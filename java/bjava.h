// The Java virtual machine as the program sees it: whether Java may run,
// its start on first need and its stop, the environment of a thread, calls
// into Java and the hand-off between the program's threads and Java's.
//
// The runtime's threads share one operating-system thread, but the machine
// needs real ones: one operating-system thread ("the Java thread", with the
// runtime's signals blocked so Java's own threads inherit the mask) makes
// the machine and runs the program threads' Java work in turn, while the
// caller waits without stopping other runtime threads. Java's threads never
// touch the runtime's monitors: they post to the browser through a
// mutex-guarded channel and wait on a condition variable; the browser thread
// serves that channel while it waits for Java.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compat/jri/jri.h"

struct ConnectionEntry;
struct RtThread;
struct SignedArchive;
struct ViewContext;

enum { BJ_JAVA_NOT_STARTED = 0, BJ_JAVA_OFF = 1, BJ_JAVA_RUNNING = 2, BJ_JAVA_FAILED = 3 };

// Starts Java when the state is 0; the state after the attempt.
int BJ_StartJava();
// The state, after the one-time preference set-up.
int BJ_GetJavaState();
// The environment of the thread (null: the calling one), starting Java when
// needed; null when Java is off or failed. For a runtime thread it is a
// proxy whose operations run on the Java thread.
JRIEnv* BJ_EnsureJavaEnv(RtThread* thread);
// Stops Java (applets destroyed, the machine kept for a later start).
void BJ_ShutdownJava(bool atExit);
void BJ_ShutdownJavaAtExit();
void BJ_ShowConsole();
void BJ_HideConsole();
using BJ_ConsoleCallback = void (*)(int state, void* data);
void BJ_SetConsoleCallback(BJ_ConsoleCallback callback, void* data);
// The last console state Java reported (1 shown, 0 hidden).
int BJ_ConsoleState();
void BJ_SetProgramPath(const char* path);
void BJ_SetTrimming(int32_t threshold, bool noisy);
// Raised every time Java stops; applet records of an older one are stale.
uint16_t BJ_JavaGeneration();

// Calls a static method (by name and signature) of the class held by the
// global reference, on the Java thread; false when Java is not running or
// the call raised (the exception is cleared).
bool BJ_CallStatic(JRIGlobalRef clazz, const char* method, const char* signature, const JRIValue* args,
                   JRIValue* result);
// Natives of classes whose code sits above java/ (the installer's): every
// binder registered runs on the Java thread at each start, after the
// program's own natives, so a class finds its natives bound from its first
// call. Registering while Java runs binds at once; a binder registered
// twice runs once. False when Java runs and the binder failed.
using BJ_NativeBinder = bool (*)(JRIEnv* env);
bool BJ_AddNativeBinder(BJ_NativeBinder bind);

// Global references to the applet context and embedded-object classes (0
// while Java is not running).
JRIGlobalRef BJ_AppletContextClass();
JRIGlobalRef BJ_EmbeddedObjectClass();

// Runs work(env, arg) with the Java thread's environment on that thread and
// returns when it is done; false (work not run) without a Java thread.
// Handles work makes live until it returns.
bool BJ_RunOnJava(void (*work)(JRIEnv* env, void* arg), void* arg);
// From a Java thread: runs work(arg) on the browser thread and waits for its
// result; on the browser thread it runs at once. Null when nothing serves
// the browser side.
void* BJ_CallOnBrowser(void* (*work)(void* arg), void* arg);
// From any thread: queues work(arg) for the browser thread, in posting
// order, without waiting (also on the browser thread, which runs it when it
// next serves the channel). False, work not queued, when nothing serves it.
bool BJ_PostToBrowser(void* (*work)(void* arg), void* arg);
// Requests Java threads posted that the browser has not taken yet.
int BJ_PendingBrowserRequests();
// On the browser thread: runs what Java threads posted for it now (a loop
// that also drives the network library, as the main loop's channel event
// does).
void BJ_ServeBrowserRequests();
// True on the browser thread.
bool BJ_OnBrowserSide(JRIEnv* env);

// ---- Preference snapshot ------------------------------------------------------
// A boolean preference as Java's security side sees it: read once, kept
// (up to 20 names); a name asked a second time freezes the table, after
// which new names give no value. True when a value was given.
bool BJ_PrefSnapshot(const char* name, bool* value);
bool BJ_PrefSnapshotValue(const char* name);  // the value, or false
bool BJ_CodebasePrincipalsOff();
bool BJ_LocalClassesFullPowers();
// Asks the start-up's names in their order, the last one twice (freezing).
void BJ_TakePrefSnapshot();
// An empty, unfrozen table again, for tests that run after another froze it.
void BJ_ForgetPrefSnapshotForTest();

// ---- Class path ---------------------------------------------------------------
// The class path the machine starts with: CLASSPATH in front of the earlier
// one, then (unless an element already is a class location) the archives
// and directory of the first candidate location, then the download
// directories. False when no class location exists.
struct BJ_ClassPathInputs {
  std::string earlier;       // the class path before
  const char* classPathEnv;  // CLASSPATH
  std::string programDir;    // the program file's directory
  const char* programHome;   // VELLUMO_HOME
  const char* home;          // HOME
};
bool BJ_BuildClassPath(const BJ_ClassPathInputs& in, std::string* classPath);
// A directory holding the context class, or an archive (a directory stands
// for its java40.jar) with that entry.
bool BJ_IsClassLocation(const std::string& path);
// The per-user directory (mode 0700) of temporary archive copies, made when
// missing; empty when it cannot be made safely.
std::string BJ_TemporaryArchiveDirectory();
// Removes the "jzip" copies of that directory (only there), closing every
// archive of the class loader's cache first.
void BJ_RemoveTemporaryArchives();

// ---- Applet archives ----------------------------------------------------------
// The class loader's cache of open archives (handles are the ids Java's
// openArchive0 gave). Closes every archive and forgets every handle.
void BJ_CloseAllArchives();
// Archives open now (at most BJ_MAX_OPEN_ARCHIVES).
int BJ_OpenArchiveCount();
// A signed-archive record of the cached archive with its manifest and
// signatures read, or null (no manifest, a bad signature file, an unknown
// handle). Free it with BJ_FreeSignedArchive; its entries' certificates come
// from SARC_EntryCertificates (runtime/frontend/fearchive.h).
SignedArchive* BJ_OpenSignedArchive(int32_t archive, const char* archiveName);
void BJ_FreeSignedArchive(SignedArchive* record);
// ---- Editor plug-ins --------------------------------------------------------
// What a plug-in's mtCallback hands the editor: the document's number, the
// code, and the data as a text (a Java string) or a number (a Java Number).
using BJ_PluginCallback = void (*)(int32_t pagesmithId, int32_t code, const char* text, int32_t value);
// Registers an editor callback; the number Java's Pagesmith carries for it
// (never 0). Only registered callbacks are ever called.
int32_t BJ_RegisterPluginCallback(BJ_PluginCallback callback);
// The editor windows' way to open an address in an editor (run on the
// browser thread).
using BJ_EditDocumentHook = void (*)(const char* address);
void BJ_SetEditDocumentHook(BJ_EditDocumentHook hook);

// The plug-in archives as the editor reads them (any thread that owns the
// handle): open by path (null when it cannot be read as an archive), the
// stored size of a named entry (false when absent), the entry read whole
// into a buffer of exactly that size (false on failure), close.
struct JavaArchive;
JavaArchive* JavaArchiveOpen(const char* path);
bool JavaArchiveEntrySize(JavaArchive* archive, const char* name, size_t* size);
bool JavaArchiveReadEntry(JavaArchive* archive, const char* name, char* buffer, size_t size);
void JavaArchiveClose(JavaArchive* archive);

// The plug-in manager's classes bound once (global references and member
// ids of the native interface, kept for the life of the program). Each
// answers null with java/lang/ClassNotFoundException pending when its class
// or a member is missing.
struct BJ_PluginManagerClass {
  JRIGlobalRef clazz;
  JRIMethodID init, registerPlugin, getNumberOfCategories, getNumberOfPlugins, getCategoryName, getPluginName,
      performPlugin, performPluginByName, stopPlugin, getNumberOfEncoders, getEncoderName, getEncoderHint,
      getEncoderFileExtension, getEncoderFileType, getEncoderNeedsQuantizedSource, startEncoder;
};
struct BJ_PagesmithClass {
  JRIGlobalRef clazz;
  JRIMethodID init;  // (identifier, environment, callback function)
  JRIFieldID pagesmithID, velenv, callbackFunc;
};
struct BJ_VellumoCallbackClass {
  JRIGlobalRef clazz;
  JRIMethodID init, enqueue, perform;
  JRIFieldID velenv;
};
const BJ_PluginManagerClass* JavaBindPluginManager(JRIEnv* env);
const BJ_PagesmithClass* JavaBindPagesmith(JRIEnv* env);
const BJ_VellumoCallbackClass* JavaBindVellumoCallback(JRIEnv* env);

// A whole entry of the cached archive with a zero after it (free()), or null.
char* BJ_ArchiveEntryText(int32_t archive, const char* name);

// ---- Java URL connections ------------------------------------------------------
// Registers, for every type, the "Java Stream" converter of Java's
// connections (format 16) and the caching converter in front of it (80).
void BJ_RegisterURLConverters();
// The window a Java connection's load context serves (itself when it has
// none); any other context unchanged. For dialogs about such loads.
ViewContext* BJ_RealContext(ViewContext* context);
// Closes the Java connections whose loads the applet window carries.
void BJ_CloseContextConnections(ViewContext* applet);

// ---- Push-channel tuner connections -----------------------------------------
// The number a tuner's Java connection (corvanis/broadwick/ZQTunerConnection,
// its `ce`) carries for the network-library load it feeds; 0 when memory is
// short. Browser thread. The number stays good until the tuner ends the
// load, or until the load's module forgets it when the load is stopped:
// true then when the tuner was still feeding it (its output is aborted).
int32_t BJ_TunerConnectionNumber(ConnectionEntry* entry);
bool BJ_ForgetTunerConnection(ConnectionEntry* entry);
