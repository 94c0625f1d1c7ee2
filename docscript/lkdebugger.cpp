// The outside script debugger: an optional library found by name on the
// runtime's library search path. When present it is handed the script
// runtime at start-up and then sees the source of every document and
// script as it streams. Its state is written only at start-up (on the
// browser thread); a missing library, entry point or source changes
// nothing about how documents load.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docscript/lkint.h"
#include "runtime/rtlibrary.h"

namespace {

// What the debugger gets to tell us its context: the record's size, then
// the function it calls with the context (which it answers).
struct UserCallbacks {
  uint32_t size;
  void* (*setContext)(void* context);
};

// The library's entry points are C: only C types cross, so that the calls
// match the library's own definitions exactly.
using SetUserCallbacksFn = void (*)(void* runtime, void* callbacks, void** context);
using NewSourceTextFn = void* (*)(void* context, const char* address);
using AppendSourceTextFn = void* (*)(void* context, void* source, const char* text, size_t length, int status);

enum : int { kMore = 1, kComplete = 2 };

RtLibrary* gLibrary = nullptr;
SetUserCallbacksFn gSetUserCallbacks = nullptr;
NewSourceTextFn gNewSourceText = nullptr;
AppendSourceTextFn gAppendSourceText = nullptr;
void* gContext = nullptr;

void* SetContext(void* context) {
  gContext = context;
  return context;
}

UserCallbacks gCallbacks = {sizeof(UserCallbacks), SetContext};

}  // namespace

bool lk_LoadDebugger() {
  if (gLibrary) return true;
  const char* path = PR_LibrarySearchPath();
  for (const char* p = path; p && *p;) {
    const char* end = strchr(p, ':');
    size_t n = end ? size_t(end - p) : strlen(p);
    if (n > 0) {
      bool slash = p[n - 1] == '/';
      size_t size = n + sizeof("/libjsd.so");
      if (char* name = static_cast<char*>(malloc(size))) {
        snprintf(name, size, slash ? "%.*s%s.%s" : "%.*s/%s.%s", int(n), p, "libjsd", "so");
        gLibrary = PR_LibraryOpen(name);
        free(name);
      }
      if (gLibrary) break;
    }
    p = end ? end + 1 : p + n;
  }
  if (!gLibrary) return false;
  gSetUserCallbacks = reinterpret_cast<SetUserCallbacksFn>(PR_LibrarySymbol("JSD_SetUserCallbacks", gLibrary));
  gNewSourceText = reinterpret_cast<NewSourceTextFn>(PR_LibrarySymbol("JSD_NewSourceText", gLibrary));
  gAppendSourceText = reinterpret_cast<AppendSourceTextFn>(PR_LibrarySymbol("JSD_AppendSourceText", gLibrary));
  if (gSetUserCallbacks && gNewSourceText && gAppendSourceText) return true;
  PR_LibraryClose(gLibrary);
  gLibrary = nullptr;
  gSetUserCallbacks = nullptr;
  gNewSourceText = nullptr;
  gAppendSourceText = nullptr;
  return false;
}

void lk_StartDebugger(ScriptRuntime* runtime) {
  if (runtime && lk_LoadDebugger()) gSetUserCallbacks(static_cast<void*>(runtime), &gCallbacks, &gContext);
}

bool lk_DebuggerAttached() { return gContext != nullptr; }

void lk_DebuggerNoteSource(const char* address, const char* text, int32_t length) {
  if (!gContext) return;
  void* source = gNewSourceText(gContext, address);
  if (source) source = gAppendSourceText(gContext, source, text, length > 0 ? size_t(length) : 0, kMore);
  if (source) gAppendSourceText(gContext, source, nullptr, 0, kComplete);
}

void* lk::DebuggerNewSource(const char* address) { return gContext ? gNewSourceText(gContext, address) : nullptr; }

void* lk::DebuggerAppend(void* source, const char* text, size_t length, int status) {
  return gContext && source ? gAppendSourceText(gContext, source, text, length, status) : nullptr;
}
