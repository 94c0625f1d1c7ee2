// Document scripting: the calls other subsystems make into it.
#pragma once

#include <cstdint>

#include "docscript/lkorigin.h"
#include "net/netscript.h"

struct ScriptContext;
struct ScriptObject;
struct LkDecoder;
struct ViewContext;
struct RtThread;

// Lets go of a window decoder that layout or session history kept, on the
// script thread.
void lk_PostReleaseDecoderFor(ViewContext* context, LkDecoder* decoder);

struct ViewContext;

// A new document is about to replace the window's (value 0; other values
// change nothing): the window's script state for the old one goes, on the
// script thread. The record (none for a document without one) names the
// address the document was served from, which becomes the window's origin.
void lk_PostWindowReset(ViewContext* context, int32_t value, const URLRecord* record);

// Posts a document-level script event (an lk_EventType bit: load, unload,
// transfer done ...) of the window's document (layer id 0) or of a layer to
// the script thread; completion(closure) runs on the browser thread after
// it (at once when scripts may not run in the window).
void lk_PostDocumentEvent(ViewContext* context, uint32_t eventType, void (*completion)(void* closure), void* closure,
                          int32_t layerId, int flag);

// The source address inside a wysiwyg: address: for an address longer than
// 10 characters, the text after the first "/" from the eleventh character
// on (a pointer into the address); null otherwise.
const char* lk_WysiwygSourceAddress(const char* address);

struct NetStream;
struct URLRecord;

// ---- The outside script debugger ("libjsd" on the library search path) ----
// Start-up loads it once and hands it the runtime; without it every call
// here does nothing and loads go on as they would.
struct ScriptRuntime;
// Finds "libjsd.so" in the first directory of the search path that has it
// and binds its three entry points; true when all three were found.
bool lk_LoadDebugger();
void lk_StartDebugger(ScriptRuntime* runtime);
// Whether the debugger gave a context back.
bool lk_DebuggerAttached();
// A whole source text that does not stream through a document.
void lk_DebuggerNoteSource(const char* address, const char* text, int32_t length);
// The stream a load's data goes to next, through the script debugger when
// one is attached (without it, the registry's stream for the record's type).
NetStream* lk_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context);

// Whether scripts may run in the window (the preference and the window
// kind); layout skips script blocks and entities where they may not.
bool lk_ScriptingAllowed(ViewContext* context);

// Evaluates the condition of a conditional comment, [begin, end) of the
// source, in the window; true only when its value is exactly true.
bool lk_EvaluateCondition(ViewContext* context, const char* begin, const char* end, uint32_t line);

// A stream for the record into which the prefix text (or nothing) is
// written first; null when the content type is null. Scripts read a
// document's first bytes through it.
NetStream* lk_NewSourceStream(ViewContext* context, URLRecord* record, const char* contentType, const char* prefix);

// The string value of a script entity's expression (the text between "&{"
// and "};") evaluated in the window's document, line counted from 1; a new
// string, or null when it could not be evaluated.
char* lk_EvaluateEntity(ViewContext* context, const char* expression, int32_t length, uint32_t line);

// ---- Script addresses and script documents of the network library ---------

// The security principals of a script come from lk_NewScriptPrincipals
// (docscript/lkorigin.h); they are dropped with lk_DropScriptPrincipals
// unless handed to lk_PostScriptEvaluation, which takes them over.

// LkEvalRequest and LkEvalDone: net/netscript.h.
// Posts the text for evaluation in the window's script context; false when
// it could not be posted (the callback then never runs).
bool lk_PostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                             LkEvalDone done);

// The address and language version of the script about to be loaded from
// elsewhere (SRC, an archive entry), for its error reports; a null address
// says the load is over.
void lk_SetSourceURL(ViewContext* context, const char* address);
void lk_SetScriptVersion(ViewContext* context, int32_t version);

// A CSS style sheet translated into script form; a new string, or null
// when it cannot be translated.
char* lk_TranslateStyleSheet(ViewContext* context, const char* css, int32_t length);

// The script lock, taken without waiting: false when another thread holds
// it, and the callback (LkLockCallback, net/netscript.h) then runs on the
// browser thread once it is released.
bool lk_TryLockScripting(LkLockCallback callback, void* closure);
bool lk_CancelLockCallback(LkLockCallback callback, void* closure);
void lk_UnlockScripting();

// The window's script decoder (reference-counted) and its current document
// stream; null when the window has none.
struct LkDecoder;
LkDecoder* lk_WindowDecoder(ViewContext* context);
NetStream* lk_DecoderDocumentStream(LkDecoder* decoder);
// The decoder's script context and window object; null without them.
ScriptContext* lk_DecoderScriptContext(LkDecoder* decoder);
ScriptObject* lk_DecoderWindowObject(LkDecoder* decoder);
void lk_ReleaseDecoder(LkDecoder* decoder);
// Installs the stream as the window's current document output stream.
void lk_PostDocumentStream(ViewContext* context, NetStream* stream, URLRecord* record, bool flag);

// A script or style-sheet source for the window (bytes, or UCS-2 units when
// isUnicode); the script side takes over the buffer (malloc'ed).
void lk_PostScriptSource(ViewContext* context, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                         const char* origin);
void lk_PostScriptSourceAbort(ViewContext* context, int status);
// The address inside a wysiwyg: address, or the address itself.
const char* lk_StripWysiwygURL(const char* address);

// ---- Start-up and windows that go away ------------------------------------------

// Gives the network library scripting's entry points (net/netscript.h);
// the shell's start-up calls it before any load.
void lk_InstallNetScriptOps();

// The shell's start-up step "start scripting": reads and watches the
// scripting preferences and starts the script thread when scripts may run.
void lk_InitScripting();
// The script thread "kaffa-thread", once started; none before.
RtThread* lk_ScriptThread();
// The context goes away: its decoder is let go and its events revoked on
// the script thread, then function(argument) runs on the browser thread.
using LkDoneFunction = void (*)(void* argument);
void lk_PostDestroyWindowObject(ViewContext* context, LkDoneFunction function, void* argument);

// A help request for the window: its script's onhelp runs.
void lk_PostHelpEvent(ViewContext* context);
// The window scrolled: its onscroll runs, once while one is pending.
void lk_SendScrollEventOnce(ViewContext* context);

// The user's language tag that scripts read as navigator.language (the
// shell's start-up sets it; "en" until then).
void lk_SetNavigatorLanguage(const char* language);

// ---- The Java glue ---------------------------------------------------------------------

// What scripting asks of the Java integration, which sits above it: the
// program installs the table at start-up (null: none, Java is absent).
// Every entry may be null and then answers "no Java".
struct JRIEnv;
union LO_Item;
struct LkJavaGlue {
  // The thread's Java environment, starting the virtual machine when needed.
  JRIEnv* (*envForThread)(RtThread* thread);
  // True unless Java is switched off or failed to start.
  bool (*javaAllowed)();
  JRIEnv* (*envForScriptContext)(ScriptContext* cx);
  // The script context Java code runs for; on failure a new error text.
  ScriptContext* (*scriptContextForEnv)(JRIEnv* env, char** error);
  // A class loader whose classes carry the origin's security.
  void* (*classLoaderForOrigin)(ScriptContext* cx, const char* origin);
  // The Java object of an applet element (a handle of the calling
  // thread's current native scope), or null while it has none.
  void* (*appletObject)(LO_Item* applet);
  // Calls visit with each principal of a Java principal array (a reference
  // of the thread's environment), in order: its text and whether it is a
  // codebase. Their number, or -1 when it is no such array.
  int32_t (*principalList)(JRIEnv* env, void* javaPrincipals,
                           void (*visit)(const char* text, bool codebase, void* closure), void* closure);
  // A new Java principal array (a global reference) of the texts, each a
  // codebase or a certificate principal; null when it cannot be made.
  void* (*principalArray)(JRIEnv* env, int32_t count, const char* const* texts, const uint8_t* codebase);
  // Drops such a global reference from any thread.
  void (*dropPrincipalArray)(void* javaPrincipals);
  // The class principals of the Java caller at that depth of the calling
  // Java thread's stack (a local reference), or null.
  void* (*callerPrincipals)(JRIEnv* env, int32_t depth);
};
void lk_SetJavaGlue(const LkJavaGlue* glue);

// ---- Script objects of layout's objects ---------------------------------------------

struct PARSE_Tag;
struct LO_FormRecord;
struct LO_LinkRecord;
union LO_Item;

// What a reflection request names: an applet, a form, a link, a named
// anchor, an embed, an image, or a positioned block's event handlers.
enum : int32_t {
  LK_REFLECT_APPLET = 0,
  LK_REFLECT_FORM = 1,
  LK_REFLECT_LINK = 2,
  LK_REFLECT_ANCHOR = 3,
  LK_REFLECT_EMBED = 4,
  LK_REFLECT_IMAGE = 5,
  LK_REFLECT_LAYER = 7,
};
// Posts the request that makes the script object of a layout object, its
// index in its layer given (for LK_REFLECT_LAYER: the enclosing layer's id
// and the layer's own id; for LK_REFLECT_APPLET an index of -1 reflects
// every applet of the page, once one has its Java object); the tag is
// copied. Dropped when it cannot be allocated, and on the script thread
// when the window shows another document by then.
void lk_ReflectObject(ViewContext* context, void* object, const PARSE_Tag* tag, int32_t layerId, int32_t index,
                      int32_t kind);
// A block of a document laid out again for a resize: the script thread
// fills the record with what scripts changed on the block's layer object
// (nothing when it has none), then function(argument, attributes) runs on
// the browser thread before the script thread goes on; a request dropped
// on the way (the window went or moved on) runs function(argument, null).
struct LO_LayerAttributes;
void lk_PostLayerAttributes(ViewContext* context, int32_t layerId, LO_LayerAttributes* attributes,
                            intptr_t (*function)(void* argument, void* attributes), void* argument);
// The form being laid out, which named elements and images join (null: the
// form that was open ended).
void lk_PostFormDone(ViewContext* context, LO_FormRecord* form);
// Posts the request that makes a form element's script object.
void lk_PostFormElementReflect(ViewContext* context, LO_FormRecord* form, LO_Item* element, const PARSE_Tag* tag);
// An image's event or status: 0 its script object is ready (events that
// came earlier are delivered now), 1 load, 2 abort, 3 error.
void lk_PostImageEvent(ViewContext* context, LO_Item* image, int32_t code);
// The window's ten handler texts (onload, onunload, onfocus, onblur, onhelp,
// onmouseover, onmouseout, ondragdrop, onmove, onresize; null when absent),
// the element's id and attribute text, whether they came from BODY rather
// than FRAMESET, and the tag's line for error reports. Takes every text.
void lk_PostWindowHandlers(ViewContext* context, char* handlers[10], char* id, char* tagText, bool fromBody,
                           int32_t line);
// Make, on the script thread under the layout lock, the script object of
// a listed object that has none and store it there; the object's script
// object, or null when none could be made.
void* lk_ReflectForm(ViewContext* context, LO_FormRecord* form, const PARSE_Tag* tag, int32_t layerId, int32_t index);
void* lk_ReflectFormElement(ViewContext* context, LO_FormRecord* form, LO_Item* element, int32_t index);
void* lk_ReflectImage(ViewContext* context, LO_Item* image, const PARSE_Tag* tag, int32_t layerId, int32_t index);
void* lk_ReflectLink(ViewContext* context, LO_LinkRecord* link, const PARSE_Tag* tag, int32_t layerId, int32_t index);
void* lk_ReflectNamedAnchor(ViewContext* context, void* anchor, const PARSE_Tag* tag, int32_t layerId, int32_t index);
void* lk_ReflectApplet(ViewContext* context, LO_Item* applet, const PARSE_Tag* tag, int32_t layerId, int32_t index);
void* lk_ReflectEmbed(ViewContext* context, LO_Item* embed, const PARSE_Tag* tag, int32_t layerId, int32_t index);
// The plug-in host's calls scripting makes (the host is above scripting and
// installs them at its start). A plug-in with a Java class has a new
// instance: on the script thread makePeer makes the instance's Java peer
// and gives it the window's object. embedPeer answers the Java peer of an
// embed's running instance (a global reference), or null; embedReflectable
// whether the embed can have a script object at all. On the browser
// thread: listPlugins calls plugin for each registered plug-in in order,
// then type for each of its MIME types (suffixes joined with ", ");
// enabledPluginForType answers a new copy of the name of the plug-in
// enabled for the type, or null; refreshPlugins rescans the plug-in
// folders. Nothing without a script thread or the host's calls.
struct LkPluginHostOps {
  void (*makePeer)(void* instance);
  void* (*embedPeer)(LO_Item* embed);
  bool (*embedReflectable)(LO_Item* embed);
  void (*listPlugins)(void (*plugin)(void* closure, const char* name, const char* fileName, const char* description),
                      void (*type)(void* closure, const char* type, const char* suffixes, const char* description),
                      void* closure);
  char* (*enabledPluginForType)(const char* type);
  void (*refreshPlugins)(bool reload);
};
void lk_SetPluginHostOps(const LkPluginHostOps& ops);
void lk_PluginInstanceNotice(ViewContext* context, void* instance);

// ---- Doubles for tests ------------------------------------------------------------
// Tests of layout, the network library, the view and the frames run without
// a script thread: a slot they fill answers for the entry point of its name
// in the whole binary. The program fills none.
struct LkTestDoubles {
  bool (*scriptingAllowed)(ViewContext* context);
  char* (*evaluateEntity)(ViewContext* context, const char* expression, int32_t length, uint32_t line);
  bool (*postScriptEvaluation)(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                               LkEvalDone done);
  void (*setSourceURL)(ViewContext* context, const char* address);
  void (*setScriptVersion)(ViewContext* context, int32_t version);
  bool (*tryLockScripting)(LkLockCallback callback, void* closure);
  void (*unlockScripting)();
  char* (*translateStyleSheet)(ViewContext* context, const char* css, int32_t length);
  void (*postDocumentEvent)(ViewContext* context, uint32_t eventType, void (*completion)(void* closure), void* closure,
                            int32_t layerId, int flag);
  void (*postScriptSource)(ViewContext* context, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                           const char* origin);
  RtThread* (*scriptThread)();
  void (*postDestroyWindowObject)(ViewContext* context, LkDoneFunction function, void* argument);
  void (*reflectObject)(ViewContext* context, void* object, const PARSE_Tag* tag, int32_t layerId, int32_t index,
                        int32_t kind);
  void (*postFormDone)(ViewContext* context, LO_FormRecord* form);
  void (*postFormElementReflect)(ViewContext* context, LO_FormRecord* form, LO_Item* element, const PARSE_Tag* tag);
  void (*postImageEvent)(ViewContext* context, LO_Item* image, int32_t code);
  void (*postWindowHandlers)(ViewContext* context, char* handlers[10], char* id, char* tagText, bool fromBody,
                             int32_t line);
  void (*pluginInstanceNotice)(ViewContext* context, void* instance);
};
extern LkTestDoubles lk_testDoubles;
