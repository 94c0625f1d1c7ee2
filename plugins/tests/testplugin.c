/* A plug-in of our own for the tests: it serves one test type, fills its
 * window with a known colour, checksums what it is sent and counts every
 * call, so a test can see what the host did. */
#include "plugins/tests/testplugin.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xlib.h>

#include "compat/jri/jri.h"

/* One record for the whole library: instances and streams share it, so its pointers and last
   values describe the latest call. */
static CvTestState state;

/* The address is fixed while the library is loaded, so a test can set hooks through it or
   overwrite the whole record between runs. */
__attribute__((visibility("default"))) CvTestState* cvtest_State(void) { return &state; }

/* With CVTEST_PLUGIN_REPORT set, the state after each call is written
 * there (whole file), so a test of the running program can read it. */
static void Report(void) {
  /* Called by New, Destroy, SetWindow and DestroyStream. Write does not call it, so bytes and
     checksum reach the file with the next of those calls, usually the stream's end. */
  const char* path = getenv("CVTEST_PLUGIN_REPORT");
  if (!path) return;
  char temp[600];
  snprintf(temp, sizeof temp, "%s.tmp", path);
  FILE* f = fopen(temp, "w");
  if (!f) return;
  fprintf(f, "new=%d destroy=%d setwindow=%d window=%lu width=%u height=%u checksum=%u bytes=%ld ended=%d\n",
          state.newCount, state.destroyCount, state.setWindowCount, state.window, state.width, state.height,
          state.checksum, state.bytes, state.destroyStreamCount);
  fclose(f);
  /* The rename swaps the finished file in at once, so a program polling the path does not read a
     half-written line. */
  rename(temp, path);
}

static void Fill(NPWindow* window) {
  if (!window || !window->window || !window->ws_info) return;
  NPSetWindowCallbackStruct* info = (NPSetWindowCallbackStruct*)window->ws_info;
  Display* display = (Display*)info->display;
  if (!display) return;
  /* The server repaints the colour on every exposure. */
  XSetWindowBackground(display, (Window)window->window, CVTEST_COLOUR);
  /* Setting the background changes no pixels already shown; the clear applies it now. */
  XClearWindow(display, (Window)window->window);
  GC gc = XCreateGC(display, (Window)window->window, 0, NULL);
  XSetForeground(display, gc, CVTEST_COLOUR);
  XFillRectangle(display, (Window)window->window, gc, 0, 0, window->width, window->height);
  XFreeGC(display, gc);
  /* Xlib buffers requests, and nothing after this would send them. */
  XFlush(display);
}

static NPError New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                   NPSavedData* saved) {
  (void)type;
  (void)saved;
  ++state.newCount;
  state.lastMode = mode;
  state.lastArgc = argc;
  /* Emptied first, so an instance without arguments does not show the previous one's. Only the
     first name and value pair is kept, cut to 63 characters. */
  state.argn0[0] = state.argv0[0] = 0;
  if (argc > 0 && argn && argv && argn[0] && argv[0]) {
    snprintf(state.argn0, sizeof state.argn0, "%s", argn[0]);
    snprintf(state.argv0, sizeof state.argv0, "%s", argv[0]);
  }
  state.instance = instance;
  Report();
  /* A cleared record answers 0, which is success. The count and the instance are recorded even
     when a test makes this an error. */
  return state.newResult;
}

static NPError Destroy(NPP instance, NPSavedData** save) {
  (void)instance;
  (void)save;
  ++state.destroyCount;
  /* With two instances alive, ending the older one leaves the newer one's pointer in place. */
  if (state.instance == instance) state.instance = NULL;
  Report();
  return NPERR_NO_ERROR;
}

static NPError SetWindow(NPP instance, NPWindow* window) {
  (void)instance;
  ++state.setWindowCount;
  if (window) {
    state.window = window->window;
    state.width = window->width;
    state.height = window->height;
    Fill(window);
  }
  Report();
  return NPERR_NO_ERROR;
}

static NPError NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) {
  (void)type;
  ++state.newStreamCount;
  /* Starting value of FNV-1a, the same as in the tests' own Fnv. Each stream starts afresh, so
     checksum and bytes cover the latest stream alone. */
  state.checksum = 2166136261u;
  state.bytes = 0;
  /* Means no write yet; 0 would not do, being the offset of an ordinary first write. */
  state.firstOffset = -1;
  state.lastSeekable = seekable;
  state.stream = stream;
  /* At 0 the host's own preset in *stype stands. */
  if (state.streamType) *stype = state.streamType;
  /* Runs last, so a hook that asks for ranges from here finds the record already set up for this
     stream. */
  if (state.onNewStream) state.onNewStream(instance, stream);
  return NPERR_NO_ERROR;
}

static NPError DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  (void)instance;
  ++state.destroyStreamCount;
  state.lastReason = reason;
  if (state.stream == stream) state.stream = NULL;
  Report();
  return NPERR_NO_ERROR;
}

static void AsFile(NPP instance, NPStream* stream, const char* name) {
  (void)instance;
  (void)stream;
  ++state.asFileCount;
  snprintf(state.asFileName, sizeof state.asFileName, "%s", name ? name : "");
}

static int32_t WriteReady(NPP instance, NPStream* stream) {
  if (state.onWriteReady) return state.onWriteReady(instance, stream);
  return 65536;
}

static int32_t Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
  ++state.writeCount;
  /* On a 200000-byte source, a range at 100 followed by the last 500 bytes leaves firstOffset at
     100 while lastOffset becomes 199500. */
  if (state.firstOffset < 0) state.firstOffset = offset;
  state.lastOffset = offset;
  const unsigned char* p = (const unsigned char*)buffer;
  /* Bytes are hashed in order of arrival and the offset plays no part, so ranges are checksummed
     as one run. */
  if (!state.countOnly)
    for (int32_t i = 0; i < len; ++i) state.checksum = (state.checksum ^ p[i]) * 16777619u;
  state.bytes += len;
  /* Called after the counting, so a hook sees writeCount 1 during the first write. The hook may
     end the stream, so only len is used after it. */
  if (state.onWrite) state.onWrite(instance, stream, offset, len);
  return len;
}

/* Embedded into a PostScript file: one comment line naming the box. */
static void Print(NPP instance, NPPrint* print) {
  (void)instance;
  ++state.printCount;
  /* Other print modes are counted but draw nothing. */
  if (!print || print->mode != NP_EMBED) return;
  NPPrintCallbackStruct* platform = (NPPrintCallbackStruct*)print->print.embedPrint.platformPrint;
  const NPWindow* w = &print->print.embedPrint.window;
  /* Each pair of percent signs prints as one: a 300 by 200 window at 10, 20 gives "%%
     cv-testplugin printed 10 20 300 200". */
  if (platform && platform->type == NP_PRINT && platform->fp)
    fprintf(platform->fp, "%%%% cv-testplugin printed %d %d %u %u\n", (int)w->x, (int)w->y, (unsigned)w->width,
            (unsigned)w->height);
}

static void URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) {
  (void)instance;
  (void)url;
  (void)notifyData;
  ++state.urlNotifyCount;
  state.lastNotifyReason = reason;
}

__attribute__((visibility("default"))) char* NP_GetMIMEDescription(void) {
  ++state.describeCount;
  return (char*)CVTEST_TYPE ": cvt, cvtest : Corvanis test data";
}

__attribute__((visibility("default"))) NPError NP_GetValue(void* future, int variable, void* value) {
  (void)future;
  /* A test of the running program may give it another plug-in's name. */
  const char* name = getenv("CVTEST_PLUGIN_NAME");
  /* An empty variable counts as unset. */
  if (variable == NPPVpluginNameString) *(const char**)value = name && *name ? name : "Corvanis Test";
  else if (variable == NPPVpluginDescriptionString) *(const char**)value = "Draws a colour and checks its data";
  else return NPERR_INVALID_PARAM;
  return NPERR_NO_ERROR;
}

/* The Java class a test names in CVTEST_PLUGIN_JAVA_CLASS, found with the
 * browser's Java environment as a plug-in finds its own: a global reference
 * in the table's pointer word, or NULL. */
static void* JavaClass(NPBrowserFuncs* browser) {
  typedef JRIGlobalRef (*NewGlobalRef)(JRIEnv*, int32_t, JRIRef);
  const char* name = getenv("CVTEST_PLUGIN_JAVA_CLASS");
  /* Without a class name or a getJavaEnv entry, env stays NULL and the function answers NULL
     without touching Java. */
  JRIEnv* env = name && *name && browser->getJavaEnv ? (JRIEnv*)browser->getJavaEnv() : NULL;
  JRIClass c = env ? JRI_FindClassOf(env, name) : NULL;
  if (!c) {
    /* A failed lookup can leave an exception pending, which would otherwise surface in the
       browser's next Java call. */
    if (env && JRI_PendingException(env)) JRI_ClearException(env);
    return NULL;
  }
  return (void*)(intptr_t)JRI_SLOT(env, JRI_NewGlobalRef, NewGlobalRef)(env, JRI_NewGlobalRef, c);
}

__attribute__((visibility("default"))) NPError NP_Initialize(NPBrowserFuncs* browser, NPPluginFuncs* plugin) {
  ++state.initCount;
  if (!browser || !plugin) return NPERR_INVALID_PARAM;
  /* Hooks and tests call the browser through this copy long after this call. Clearing the record
     wipes it too, so a test clears before the library is initialized. */
  memcpy(&state.browser, browser, sizeof state.browser);
  /* Major version in the high byte, minor in the low: 1 and 2 would give 258. */
  plugin->version = (NP_VERSION_MAJOR << 8) + NP_VERSION_MINOR;
  plugin->newp = New;
  plugin->destroy = Destroy;
  plugin->setwindow = SetWindow;
  plugin->newstream = NewStream;
  plugin->destroystream = DestroyStream;
  plugin->asfile = AsFile;
  plugin->writeready = WriteReady;
  plugin->write = Write;
  plugin->print = Print;
  plugin->event = NULL;
  plugin->urlnotify = URLNotify;
  plugin->javaClass = JavaClass(browser);
  plugin->getvalue = NULL;
  plugin->setvalue = NULL;
  return NPERR_NO_ERROR;
}

__attribute__((visibility("default"))) NPError NP_Shutdown(void) {
  /* The record is left as it is, so a test can still read the counts after shutdown while it holds
     the library open. */
  ++state.shutdownCount;
  return NPERR_NO_ERROR;
}
