// Internal to java/: what the start-up, the applet glue and the hand-off
// share.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "java/bjava.h"

// Starts the Java thread, which makes the machine with the options; false
// with the reason when no machine could be made (no second try: the machine
// is made once per process).
bool bj_StartJavaThread(const std::vector<std::string>& options, std::string* error);
JRIRuntime* bj_Runtime();
// The environment of the thread without starting Java (see BJ_EnsureJavaEnv).
JRIEnv* bj_EnvOfThread(RtThread* thread);
// Binds the natives of the program's own classes (on the Java thread).
bool bj_BindNatives(JRIEnv* env);
// The natives of corvanis/javascript/JSObject (bjjsobject.cpp).
bool bj_BindScriptObjectNatives(JRIEnv* env);
// The natives of corvanis/io/SHAOutputStream (bjsha.cpp).
bool bj_BindDigestNatives(JRIEnv* env);
// The natives of the privilege manager and its principals (bjprivilege.cpp).
bool bj_BindPrivilegeNatives(JRIEnv* env);
// The natives of corvanis/lang/SecurityManager (bjsecman.cpp).
bool bj_BindSecurityManagerNatives(JRIEnv* env);
// The natives of corvanis/applet/AppletClassLoader (bjarchive.cpp).
bool bj_BindArchiveNatives(JRIEnv* env);
// The natives of the debugging classes, corvanis/debug (bjdebug.cpp).
bool bj_BindDebugNatives(JRIEnv* env);
// The push-channel tuner's natives, corvanis/broadwick (bjtuner.cpp).
bool bj_BindTunerNatives(JRIEnv* env);
// The natives of the editor plug-in classes (bjplugin.cpp).
bool bj_BindPluginNatives(JRIEnv* env);
// The natives of corvanis/net's SSL sockets (bjssl.cpp).
bool bj_BindSslNatives(JRIEnv* env);
// The natives of corvanis/net's URL connections (bjnet.cpp).
bool bj_BindNetNatives(JRIEnv* env);
// The managed-cache natives of corvanis/net's URL connections (bjnetcache.cpp).
bool bj_BindNetCacheNatives(JRIEnv* env);
// Browser thread: the registered managed cache of these names, its database
// opened again when it was closed; null when none is (bjnetcache.cpp).
struct ArchiveCache;
ArchiveCache* bj_RegisteredManagedCache(const std::string& file, const std::string& directory, const std::string& name);
// True on the Java thread, which runs only the program threads' work: a
// wait there for the browser's network library would never end.
bool bj_OnJavaThread();
// The most archives the class loader keeps open at a time.
enum { BJ_MAX_OPEN_ARCHIVES = 50 };
// The principals stored for a class (a new local reference), or null.
jobjectArray bj_ClassPrincipals(JNIEnv* j, jclass c);
// The signed-archive record (a zig id) the class was verified against, or 0.
int32_t bj_ClassZig(JNIEnv* j, jclass c);
// Stores a class's principals (null: none), which then stand before its
// loader's.
void BJ_SetClassPrincipals(JNIEnv* j, jclass c, jobjectArray principals);
// Java reported a console state (on the browser thread).
void bj_ConsoleStateReported(int state);
// Small non-zero ids for browser records handed to Java as ints; 0 for null.
int32_t bj_IdFor(void* record);
// The record of an id, or null when none has it.
void* bj_RecordFor(int32_t id);
void bj_ForgetId(void* record);
// The live window an id names, or null for any other record (ids are
// shared by every kind of record); on the browser thread.
ViewContext* bj_WindowFor(int32_t id);
// Writes an applet's printout into the file of the print call that runs
// with that id (bjapplet.cpp); false for any other id or a short write.
bool bj_WritePrintData(int32_t id, const void* bytes, size_t length);
// Opens the address in the window's frame of that name, or in a new window
// of that name (on the browser thread, bjnatives.cpp). False without a live
// window, an address or a target, for a script address, or when no window
// took it.
bool bj_ShowDocumentInWindow(ViewContext* window, const char* address, const char* target);

// One Java frame of the calling thread: its method's class (a local
// reference), the method, and its height from the stack's bottom.
struct BJ_Frame {
  jclass cls;
  jmethodID method;
  int32_t height;
};
// The frames that run a method, innermost first, the asking native's own
// frame left out ([0] is its direct caller) (bjframes.cpp).
std::vector<BJ_Frame> bj_CallerFrames(JNIEnv* j);
// Whether classes of the loader count as loaded by no class loader: the
// platform's and the program's own (none, the platform loader, the
// application loader of the program's archive).
bool bj_IsProgramLoader(JNIEnv* j, jobject loader);
