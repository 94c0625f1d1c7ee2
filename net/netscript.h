// What the network library asks of document scripting above it: the
// principals and evaluation of a "javascript:" address, the window's script
// decoder and its document stream, script sources fetched for a page, the
// script lock, document events and a page's source stream. Scripting installs its functions at start-up
// (docscript/lkstart.cpp); until then each slot says it is missing and
// answers nothing. See runtime/frontend/feservice.h for the pattern.
//
// The request types live here so that both sides share one definition.
#pragma once

#include <cstdint>

struct LkDecoder;
struct LkPrincipals;
struct NetStream;
struct URLRecord;
struct ViewContext;

// What an evaluation request carries besides the text. Fields after the
// principals may be left zero: the code then reports line 1 of an unnamed
// source, runs in the window's global object and in the default version.
struct LkEvalRequest {
  int32_t length;
  LkPrincipals* principals;
  uint32_t line = 0;            // the source line of the text's first byte, from 1
  const char* scope = nullptr;  // the object the code runs in ("document", "document.ids"); null: the window
  // With a scope: the property of it whose object the code runs in, its name
  // taken whole (an element id from the page, dots and all).
  const char* scopeMember = nullptr;
  ViewContext* context = nullptr;  // the window whose document holds the code
  int32_t version = 0;             // the language version: 0, 110, 120 or 130
  const char* address = nullptr;   // the source the code came from, for error reports
  bool wantsResult = true;         // the value goes to the callback as text
  // The text came with an address (javascript:): it runs only in a window
  // whose document is of the principals' origin, or has no origin yet.
  bool ownOriginOnly = false;
};
// Runs on the browser thread when the evaluation ends: the result string
// (or null) and its length, the window's wysiwyg: address, a base prefix (a
// BASE element naming the script's address) and whether it succeeded. The
// texts belong to the caller after the call.
using LkEvalDone = void (*)(void* closure, char* result, int32_t length, char* wysiwygAddress, char* basePrefix,
                            bool success);
// Runs on the browser thread once the script lock is free again.
using LkLockCallback = void (*)(void* closure);

struct NET_ScriptOps {
  // lk_NewScriptPrincipals.
  LkPrincipals* (*newScriptPrincipals)(URLRecord* record, const char* entryName, const char* origin);
  // lk_PostScriptEvaluation: takes the request's principals over.
  bool (*postScriptEvaluation)(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                               LkEvalDone done);
  // lk_WindowDecoder, lk_DecoderDocumentStream, lk_ReleaseDecoder.
  LkDecoder* (*windowDecoder)(ViewContext* context);
  NetStream* (*decoderDocumentStream)(LkDecoder* decoder);
  void (*releaseDecoder)(LkDecoder* decoder);
  // lk_PostDocumentStream.
  void (*postDocumentStream)(ViewContext* context, NetStream* stream, URLRecord* record, bool flag);
  // lk_PostScriptSource (takes the buffer over), lk_PostScriptSourceAbort.
  void (*postScriptSource)(ViewContext* context, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                           const char* origin);
  void (*postScriptSourceAbort)(ViewContext* context, int status);
  // lk_TryLockScripting, lk_CancelLockCallback, lk_UnlockScripting.
  bool (*tryLockScripting)(LkLockCallback callback, void* closure);
  bool (*cancelLockCallback)(LkLockCallback callback, void* closure);
  void (*unlockScripting)();
  // lk_PostDocumentEvent.
  void (*postDocumentEvent)(ViewContext* context, uint32_t eventType, void (*completion)(void* closure), void* closure,
                            int32_t layerId, int flag);
  // lk_NewSourceStream.
  NetStream* (*newSourceStream)(ViewContext* context, URLRecord* record, const char* contentType, const char* prefix);
  // lk_PostHelpEvent.
  void (*postHelpEvent)(ViewContext* context);
};

// Installs the non-null slots of ops (start-up only).
void NET_InstallScriptOps(const NET_ScriptOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void NET_ResetScriptOps();
// The slots as installed now; the network library calls through them.
const NET_ScriptOps& NET_Script();

// The script debugger's stream for a load's data (lk_DebuggerStreamFor): set
// by scripting; without it (or with null) the data goes straight to the
// registry's stream for the record's type, as it does while no debugger is
// attached.
using NET_DebuggerStreamHook = NetStream* (*)(int outputFormat, URLRecord* record, ViewContext* context);
void NET_SetDebuggerStreamHook(NET_DebuggerStreamHook hook);
// The stream a load's data goes to next, through the hook when one is set.
NetStream* NET_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context);

// The source address inside a wysiwyg: address: for an address longer than
// 10 characters, the text after the first "/" from the eleventh character
// on (a pointer into the address); null otherwise.
const char* NET_WysiwygSourceAddress(const char* address);
// The address inside a wysiwyg: address, or the address itself.
const char* NET_StripWysiwygURL(const char* address);
