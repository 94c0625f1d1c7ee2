// Interim parts of document scripting that later work replaces, called by
// the script thread and the window decoders:
// - element dispatch, event objects and reflection find no objects: an
//   element event completes as "no handler ran"; an Event object is a plain
//   object of class "Event" with no properties;
// - script errors go to the standard error output instead of the error
//   reports and the console;
// - the Java glue: the script thread has no Java environment.
// All weak, so that the real definitions replace them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docscript/lkint.h"
#include "layout/layout.h"
#include "layout/loscript.h"

#define WEAK __attribute__((weak))

WEAK void lk_ReportScriptErrorPage(ScriptContext*, const char* message, ScriptErrorReport* report) {
  if (report && report->filename)
    fprintf(stderr, "JavaScript error: %s, line %u: %s\n", report->filename, report->lineno, message ? message : "");
  else fprintf(stderr, "JavaScript error: %s\n", message ? message : "");
}

namespace {

const ScriptClass kEventClass = {
    "Event",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

WEAK ScriptObject* lk_NewEventObject(ScriptContext* cx, LkDecoder*, lk_Event*) {
  return js_CreateObject(cx, &kEventClass, nullptr, nullptr);
}

WEAK int lk_DispatchElementEvent(LkDecoder*, lk_Event*) {
  LO_ReleaseLayoutLock();
  return LK_DISPATCH_NONE;
}

// ---- Java --------------------------------------------------------------------------------

// No Java glue is linked: the script thread can have no Java environment.
WEAK int lk_ScriptThreadJava() {
  lk::State& s = lk::S();
  if (s.javaStatus == 0) s.javaStatus = 2;
  return s.javaStatus;
}
