// Internal to document scripting: the window decoder record, the process-wide
// scripting state the thread, lock and start-up share, and the calls between
// the files of this folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "docscript/lkevent.h"
#include "docscript/lkscript.h"
#include "script/jsapi.h"

struct URLRecord;

// One window's script state. Counted: every get raises the use count, every
// put lowers it; the life count keeps the record while it is being reset.
struct LkUrlData;
struct LkDecoder {
  int32_t useCount;
  int32_t lifeCount;
  ScriptContext* cx;
  ViewContext* context;  // none once detached, and for the shared decoder
  ScriptObject* window;  // the global object, pinned while set
  NetStream* stream;     // a script-opened document's output
  int32_t streamLayer;
  URLRecord* streamURL;
  uint16_t nameCounter;
  uint8_t loaded;
  uint8_t scriptOpened;
  uint8_t streamOwned;
  char* cachedOrigin;
  struct SourceEntry {
    SourceEntry* next;
    char* address;
  } * sourceStack;
  int32_t errorCount;
  uint32_t inProgressMask;  // window events whose handler runs
  int32_t currentLayer;
  int32_t currentForm;
  uint32_t captureMask;
  int32_t currentDocumentId;
  ScriptObject* opener;
  char* originText;
  int32_t version;  // -1 when unset
  LkPrincipals* principals;
  // Scripts that touched the window before it had an origin, checked once
  // it gets principals (lk_CheckAccessors).
  struct LkAccessorList* accessors;
  uint8_t closeRequested;       // window.close() was accepted: the window goes once
  int32_t writeNesting;         // writes in progress into the document
  struct LkWrite* writeTaking;  // the write whose text is being taken now
  ScriptObject* document;       // the main document's object, pinned while set
  uint32_t windowCaptureMask;   // window.captureEvents; captureMask adds the documents'
  int32_t resetCount;           // documents the window has had
  uint8_t principalsCompromised;
  uint8_t loadPending;      // the document's load waits for its frames and loads
  uint8_t resizeReload;     // the next load event is a resize
  uint8_t replaceNextLoad;  // the next load takes the current history entry's place
  uint8_t openedByScript;   // window.open made or re-targeted it
  uint8_t openerPinned;
  char* openerOrigin;      // the origin of the script that did
  uint32_t pendingEvents;  // window events sent and not yet handled
  // Pending timeouts, by due time, and those a resize reload set aside.
  struct LkTimeout* timeouts;
  struct LkTimeout* suspended;
  int32_t pendingTimeouts;
  // Window objects made on first need, zeroed with each new document.
  ScriptObject* location;
  LkUrlData* links;  // the records of its link objects, which outlive it
  ScriptObject* history;
  ScriptObject* screen;
  ScriptObject* navigator;
  ScriptObject* components;
  ScriptObject* crypto;
  ScriptObject* pkcs11;
  ScriptObject* barPrototype;
  ScriptObject* bars[6];  // menubar, toolbar, locationbar, personalbar, statusbar, scrollbars
  struct LkCryptoData* cryptoData;
  // Prototypes of the event and element classes, set up with each document.
  ScriptObject* eventPrototype;
  ScriptObject* receiverPrototype;
  ScriptObject* capturerPrototype;
  ScriptObject* imagePrototype;
  ScriptObject* anchorPrototype;
  ScriptObject* formPrototype;
  ScriptObject* inputPrototype;
  ScriptObject* optionPrototype;
  ScriptObject* layerPrototype;
  ScriptObject* rectPrototype;
  ScriptObject* eventTarget;   // the element whose event runs now
  struct LkElement* elements;  // the private records of the document's element objects
  // The document's element, link and layer objects by reflection key (made
  // on first use): a rebuild for a resize gives them back to its elements.
  struct RtHashTable* reflection;
};

// A host class of the document objects: private data, one get and one set
// hook switching on tiny ids, a finalizer; the rest the engine's defaults.
constexpr ScriptClass lk_HostClass(const char* name, ScriptPropertyOp get, ScriptPropertyOp set,
                                   ScriptFinalizeOp finalize, ScriptResolveOp resolve = js_StubResolveHook,
                                   uint32_t flags = SCRIPT_CLASS_HAS_PRIVATE,
                                   ScriptEnumerateOp enumerate = js_StubEnumerateHook) {
  return ScriptClass{name,
                     flags,
                     js_StubPropertyHook,
                     js_StubPropertyHook,
                     get,
                     set,
                     enumerate,
                     resolve,
                     js_StubConvertHook,
                     finalize,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr};
}

// What document properties read of the window's current session-history
// entry, copied on the browser thread.
struct LkEntryCopy {
  char* title;
  char* address;
  char* referrer;
  int64_t lastModified;  // seconds since 1970, 0 when the server gave none
  int32_t securityStatus;
};

// A document write whose text holds scripts: its level runs until the
// scripts posted while the text was taken have run.
struct LkWrite {
  ViewContext* context;
  int32_t pending;  // those scripts not run yet
  bool taken;       // the stream has taken the text
  int32_t result;   // the stream's
};

namespace lk {

// Scripting state of the process. Queue fields are guarded by
// "lk-queue-monitor", lock fields by "lk-owner-monitor"; the preference
// bytes are written on the browser thread only.
struct Deferred {
  Deferred* next;
  LkLockCallback function;
  void* argument;
};

struct State {
  // Preferences.
  bool enabled = true;
  bool allowMailNews = true;
  bool crossOrigin = false;
  bool allowSigning = true;
  // Start-up.
  bool started = false;
  ScriptRuntime* runtime = nullptr;
  LkDecoder* shared = nullptr;
  ScriptObject* sharedGlobal = nullptr;
  RtThread* thread = nullptr;
  int javaStatus = 0;
  // Queues.
  RtEventQueue* baseQueue = nullptr;
  RtMonitor* queueMonitor = nullptr;
  LkQueueLevel* base = nullptr;
  LkQueueLevel* current = nullptr;
  int depth = 0;
  int nestedCount = 0;
  bool abort = false;
  // The lock.
  RtMonitor* ownerMonitor = nullptr;
  RtThread* owner = nullptr;
  int32_t count = 0;
  ViewContext* currentContext = nullptr;
  bool browserWaiting = false;
  bool handedOff = false;
  Deferred* deferred = nullptr;
  // Handlers running (window, element and error handlers).
  int32_t inHandler = 0;
  uint32_t branchCount = 0;
  // Document writes: the script context of the outermost one (its origin
  // is the written content's) and how deep they nest.
  ScriptContext* writingScript = nullptr;
  int32_t writeDepth = 0;
  // The front-end timer whose firing runs now (0 outside a timer's run).
  uint32_t firedTimer = 0;
  // Decoders of windows that scripts opened and that still live.
  int32_t scriptOpenedWindows = 0;
};

State& S();

RtEventQueue* BrowserQueue();
RtThread* BrowserThread();
bool OnBrowserThread();

// The post of a record built by a caller of this folder: handler,
// destructor and owner set, routing computed as asked.
enum class Route { Base, Full, Frames, Always };
// The nested flag of a record of the context by its routing; inside
// "lk-queue-monitor" (a full route may give the current level its document).
bool Nested(ViewContext* context, int32_t documentId, Route route);
void Post(LkPostHead* record, ViewContext* context, RtEventHandler handler, RtEventDestructor destructor, Route route);
// Allocated zeroed with the head set up; none when memory is short.
template <typename T>
T* NewPost() {
  return static_cast<T*>(calloc(1, sizeof(T)));
}
void FreePost(RtEvent* event);

// What the entry points of lkscript.h forward to when no test double
// (lk_testDoubles) answers for them.
bool ScriptingAllowed(ViewContext* context);
bool TryLockScripting(LkLockCallback callback, void* closure);
void UnlockScripting();
void PostDocumentEvent(ViewContext* context, uint32_t type, void (*completion)(void*), void* closure, int32_t layerId,
                       int flag);
void SetScriptVersion(ViewContext* context, int32_t version);
bool PostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                          LkEvalDone done);
char* EvaluateEntity(ViewContext* context, const char* expression, int32_t length, uint32_t line);
void PostScriptSource(ViewContext* context, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                      const char* origin);
void SetSourceURL(ViewContext* context, const char* address);
RtThread* ScriptThread();
void PostDestroyWindowObject(ViewContext* context, LkDoneFunction function, void* argument);

// Asynchronous call of done(context, ...) on the browser thread once an
// evaluation ends (the completion layout or the network library gave).
void PostScriptDone(ViewContext* context, int32_t documentId, void* closure, LkEvalDone done, char* result,
                    int32_t length, bool success);
void PostCompletion(lk_Event* event, int status);
void PostDocumentCompletion(void (*completion)(void*), void* closure);

// Decoders.
LkDecoder* GetDecoder(ViewContext* context);
// The Java glue the program installed, or null.
const LkJavaGlue* JavaGlue();
void PutDecoder(LkDecoder* decoder);
LkDecoder* NewSharedDecoder();
void DestroySharedDecoder();
// The window's principals for a script: the given ones, else the window's.
// The write whose text is being taken while an evaluation is posted (the
// evaluation counts to it), or none; WriteScriptDone once it has run.
LkWrite* NoteEvaluationPosted(ViewContext* context);
void WriteScriptDone(LkDecoder* decoder, LkWrite* write);

// Gives the engine's Java bridge its host table (lkjava.cpp).
void InstallJavaHost();

// The decoder of a posted record whose document the context still shows
// (a counted reference); none otherwise.
LkDecoder* DecoderOfCurrentDocument(LkPostHead* head);

// The attached debugger's new source for an address, and a text appended
// to it (1 more follows, 2 complete, 3 aborted, 4 failed): the source it
// answers, or none (also without a debugger).
void* DebuggerNewSource(const char* address);
void* DebuggerAppend(void* source, const char* text, size_t length, int status);

// What layout's reflection entry points post (lkreflect.cpp).
void PostReflectObject(ViewContext* context, void* object, const PARSE_Tag* tag, int32_t layerId, int32_t index,
                       int32_t kind);
void PostReflectFormElement(ViewContext* context, LO_FormRecord* form, LO_Item* element, const PARSE_Tag* tag);
void PostImageEvent(ViewContext* context, LO_Item* image, int32_t code);

}  // namespace lk

// ---- Event handlers ----------------------------------------------------------------------
bool lk_LookupHandler(ScriptContext* cx, ScriptObject* object, uint32_t type, ScriptValue* value);
bool lk_CompileHandler(LkDecoder* decoder, const char* entryName, const char* tagText, uint32_t line,
                       ScriptObject* target, const char* attribute, const char* handlerText);
bool lk_DispatchEvent(ViewContext* context, ScriptObject* object, lk_Event* event, ScriptValue* result);
bool lk_RouteEvent(ViewContext* context, ScriptObject* object, ScriptObject* eventObject, ScriptValue handler,
                   lk_Event* event, ScriptValue* result);
bool lk_CallHandler(ScriptContext* cx, ScriptObject* object, ScriptObject* eventObject, ScriptValue handler,
                    uint32_t type, ScriptValue* result);
bool lk_BranchCallback(ScriptContext* cx, ScriptCode* script);
// The line of a handler attribute whose tag ends on the given line: one
// less for every line break after the handler's text in the tag ("\r\n"
// counts once).
uint32_t lk_HandlerLine(const char* tagText, const char* handlerText, uint32_t line);
const char* lk_DecoderOrigin(LkDecoder* decoder);
// Takes the open stream out of the decoder: a script-opened document's is
// completed on the browser thread (unless quiet) and freed when owned, and
// none is returned; otherwise the stream goes to the caller.
NetStream* lk_CloseDocumentStream(LkDecoder* decoder, bool quiet);
bool lk_EvaluateScript(LkDecoder* decoder, const char* text, int32_t length, uint32_t line, const char* scope,
                       LkPrincipals* principals, bool isUnicode, int16_t charset, ScriptValue* result);
char* lk_EvaluateInPlace(ViewContext* context, const char* text, int32_t length, uint32_t line);

// ---- The window object (lkwindow.cpp) -----------------------------------------------------

extern const ScriptClass lk_WindowClass;
// Defines the window's properties and methods on its object, and its
// document.
bool lk_InitWindowObject(LkDecoder* decoder);
// The window gets a new document: per-document state goes, and every
// property of the window object but `closed`.
void lk_ResetWindowObject(LkDecoder* decoder, int flag);
// Letters, digits and "_" only; otherwise "illegal character '%c' ('\%o')
// in window name %s" is reported (when cx is given).
bool lk_CheckWindowName(ScriptContext* cx, const char* name);
// Whether the running script may read (mode 0) or write (mode 1) the
// target window: its own window, the same origin, or the privilege; a
// window without an origin yet lets every script in.
bool lk_CheckWindowAccess(ScriptContext* cx, LkDecoder* target, int mode);
// The lazy names of a window (or a layer, the owner): screen, loading,
// navigator, components and the bars; true unless something failed.
bool lk_ResolveWindowName(ScriptContext* cx, LkDecoder* decoder, ScriptObject* owner, const char* name);

// ---- The document object (lkdocument.cpp) --------------------------------------------

// The window's document of layer 0 (made once; layer documents come with
// the layer objects); none on failure.
ScriptObject* lk_NewDocumentObject(LkDecoder* decoder, int32_t layerId);
ScriptObject* lk_DocumentOfLayer(LkDecoder* decoder, int32_t layerId);
// The window's document's layers array (made on first use), or none.
ScriptObject* lk_DocumentLayers(LkDecoder* decoder);
// The element arrays of a document, in the order of its array table.
enum : int {
  LK_ARRAY_FORMS = 0,
  LK_ARRAY_LINKS = 1,
  LK_ARRAY_ANCHORS = 2,
  LK_ARRAY_APPLETS = 3,
  LK_ARRAY_EMBEDS = 4,
  LK_ARRAY_IMAGES = 5,
};
// The layer's document's array of the kind (made on first use), or none.
ScriptObject* lk_DocumentArray(LkDecoder* decoder, int32_t layerId, int which);
// The text with "<", ">" and "&" (and, with quotes, both quote marks) as
// HTML entities, appended to out.
void lk_AppendEscapedHtml(std::string& out, const char* text, bool quotes);
// Whether the running script of the context holds UniversalBrowserWrite.
bool lk_RunningMayWriteBrowser(ScriptContext* cx);
// The Java peer of the embed's running plug-in instance (a global
// reference), or null.
void* lk_EmbedJavaPeer(LO_Item* embed);
// The plug-in host's list as scripts see it; browser thread.
struct LkPluginCopy {
  struct Type {
    std::string type, suffixes, description;
  };
  std::string name, fileName, description;
  std::vector<Type> types;
};
std::vector<LkPluginCopy> lk_CopyPluginList();
// The name of the plug-in enabled for the type, or "".
std::string lk_EnabledPluginForType(const char* type);
void lk_RefreshPluginList(bool reload);
// Whether the plug-in host can give the embed a script object.
bool lk_EmbedIsReflectable(LO_Item* embed);
const ScriptClass* lk_DocumentClass();
// Forgets the document's cached element arrays.
void lk_ResetDocumentObject(LkDecoder* decoder, ScriptObject* document);
uint32_t lk_DocumentCaptureMask(LkDecoder* decoder);
// The decoder goes: a document object that outlives it answers nothing.
void lk_ForgetDocumentDecoder(LkDecoder* decoder);
// Opens the decoder's document for writing by the script running in the
// caller's engine context: the old document goes, a new stream of the type
// is made and, for HTML, the script-opened marker and a BASE of the
// writer's origin go first. None (reported) on failure.
NetStream* lk_OpenDocument(ScriptContext* caller, LkDecoder* decoder, ScriptObject* document, const char* type,
                           bool replace);
// The window gets a new document (value 0): its captures, version,
// principals and per-document objects go; the address the document was
// served from (and its referrer, for data: documents) gives the window its
// origin.
void lk_ResetWindowForDocument(ViewContext* context, int value, const char* address, const char* referrer);
// "name." or "N." per frame level up to the top, then the top's document
// id (and ".layer"); new texts the caller frees.
char* lk_FramePath(ViewContext* context, int32_t layerId);
// "wysiwyg://PATH/ORIGIN", every "/" of the path as "%2f".
char* lk_WysiwygAddress(LkDecoder* decoder, int32_t layerId, const char* origin);
// A BASE element naming the origin up to its last "/", quotes as "%22".
char* lk_BaseHrefText(const char* origin);

// ---- Requests of the document object (lkrequest.cpp) -------------------------------------

LkEntryCopy* lk_CurrentHistoryEntry(ViewContext* context);
void lk_FreeEntryCopy(LkEntryCopy* copy);
// The cookie text for the current entry's address (a new text) or none;
// setting stores one for it. Neither touches a window that moved on from
// the document id.
char* lk_GetCookie(ViewContext* context, int32_t documentId);
void lk_SetCookie(ViewContext* context, const char* text, int32_t documentId);
// The converter stream for the record's type, made on the browser thread.
NetStream* lk_OpenDocumentStream(int format, URLRecord* record, ViewContext* context);
// A script-written document registers its generated address: when the
// window has a document layout, the record takes the address as its
// alternate one and the document's source goes into the cache under it
// (the stream layout echoes into, answered, or none); unless the history
// is kept, the window's current history entry names the address.
NetStream* lk_LoadWithAddress(ViewContext* context, URLRecord* record, const char* address, bool keepHistory);
// The security state of the window's tree (XP_ContextTreeSecurity).
int lk_ContextSecurity(ViewContext* context);
// A copy of the window's selected text, or none.
char* lk_GetSelection(ViewContext* context);

// ---- Window decoders (lkwinlife.cpp) -------------------------------------------------------

// The window object and its decoder: made on first use with the standard
// classes on its global; destroyed once its last reference goes.
LkDecoder* lk_NewWindowDecoder(ViewContext* context);
void lk_DestroyWindowDecoder(LkDecoder* decoder);
void lk_DetachWindowDecoder(ViewContext* context, LkDecoder* decoder);
// The window's principals, or the given ones; a counted reference.
LkPrincipals* lk_WindowPrincipals(LkDecoder* decoder, LkPrincipals* given);
// The principals a script of the window compiles with (lk_ScriptPrincipals
// where the window has principals of its own to check against); null when
// the script must not run.
LkPrincipals* lk_ScriptRunPrincipals(LkDecoder* decoder, LkPrincipals* given, const char* text, int32_t length);
// Whether code of these principals that names no window of its own (a
// javascript: address) may run in the decoder's window: its document is of
// their origin, or has no origin yet. A refusal is reported.
bool lk_MayEnterWindow(LkDecoder* decoder, LkPrincipals* principals);
// Whether a handler function may handle an event of the decoder's window.
bool lk_HandlerMayRun(LkDecoder* decoder, ScriptObject* handler);
// ---- Timeouts and intervals (lktimeout.cpp) -----------------------------------------------

// setTimeout, setInterval, clearTimeout and clearInterval on the object.
bool lk_DefineTimeoutMethods(ScriptContext* cx, ScriptObject* object);
void lk_ClearAllTimeouts(LkDecoder* decoder);
// A reload for a resize sets the window's timeouts aside with their
// remaining times; the reloaded document takes them back.
void lk_SuspendTimeouts(LkDecoder* decoder);
void lk_ResumeTimeouts(LkDecoder* decoder);
int32_t lk_LiveTimeoutCount();

// ---- Location and Url objects (lklocation.cpp) -------------------------------------------

struct LkUrlData {
  LkDecoder* decoder;  // none once the decoder went
  LkUrlData* nextLink;
  LkUrlData* prevLink;
  ScriptObject* object;
  int32_t layerId;
  int32_t linkIndex;   // -1 for the location
  int32_t documentId;  // links: of the window when the link was reflected
  ScriptString* href;
  ScriptString* target;
  ScriptString* text;
};
struct LO_LinkRecord;
const ScriptClass* lk_LocationClass();
// The window's location object, made once per document and defined on the
// window and its document.
ScriptObject* lk_NewLocationObject(LkDecoder* decoder);
// The location's record goes back to the decoder (a new document, the end).
void lk_ForgetLocation(LkDecoder* decoder);
// A link's Url object (parent the window's document); its record, or none.
LkUrlData* lk_NewLinkObject(ScriptContext* cx, LkDecoder* decoder, LO_LinkRecord* link);
// The decoder goes: its link objects answer from their own texts only.
void lk_ForgetLinks(LkDecoder* decoder);
// The absolute address the running script may load (a new text), or none
// after reporting "illegal URL method '%s'".
char* lk_CheckURLForLoad(ScriptContext* cx, const char* address, bool checkFileAddresses);
// Loads the record in the decoder's window, in place of the current history
// entry when a replace asked so; takes the caller's reference.
bool lk_LoadURLInWindow(ScriptContext* cx, LkDecoder* decoder, URLRecord* record);
bool lk_LoadLocation(ScriptContext* cx, ScriptObject* location, const char* address, int32_t reloadMethod);
// The address of the window's current history entry (a new text), or none.
char* lk_LocationAddress(ScriptContext* cx, LkDecoder* decoder);

// ---- Window opening and chrome (lkopen.cpp) ----------------------------------------------

struct WindowChrome;
// open, setZOptions, setHotkeys and setResizable on the window object.
bool lk_DefineOpenMethods(ScriptContext* cx, ScriptObject* window);
// The value of one feature of a features text: 1 for a bare name or "yes",
// else the number (0 for words); the first non-zero match counts.
int32_t lk_FeatureValue(const char* features, const char* name);
// The chrome open makes of its arguments for a caller with or without the
// write privilege, with the screen's size given.
void lk_ChromeForFeatures(const char* features, bool privileged, int32_t screenWidth, int32_t screenHeight,
                          WindowChrome* chrome);
void lk_DefaultChrome(WindowChrome* chrome);
// A new record filled from the window (malloc'ed), or none.
WindowChrome* lk_ReadChromeCopy(ViewContext* context);
// The decoder opened by script goes: the process-wide count falls.
void lk_ForgetScriptOpened(LkDecoder* decoder);

// ---- The navigator, history, screen, bars and components (lknavigator.cpp) ---------------

ScriptObject* lk_NavigatorObject(LkDecoder* decoder);
ScriptObject* lk_HistoryObject(LkDecoder* decoder);
ScriptObject* lk_ScreenObject(LkDecoder* decoder, ScriptObject* owner);
bool lk_InitBarClass(LkDecoder* decoder);
ScriptObject* lk_BarObject(LkDecoder* decoder, const char* name);
ScriptObject* lk_ComponentsObject(LkDecoder* decoder);
// The per-window objects' records go back to the decoder.
void lk_ForgetWindowParts(LkDecoder* decoder);
// The running script's origin: its window's, else its document's
// address as an origin; "" when none is known.
std::string lk_CallerOrigin(ScriptContext* cx);
// Whether the running script holds the privilege target.
bool lk_CallerHolds(ScriptContext* cx, int target);

// ---- Crypto and pkcs11 (lkcrypto.cpp) -----------------------------------------------------

ScriptObject* lk_CryptoObject(LkDecoder* decoder);
ScriptObject* lk_Pkcs11Object(LkDecoder* decoder);
void lk_ForgetCrypto(LkDecoder* decoder);

// ---- Script error reports (lkerror.cpp) ---------------------------------------------

// The window's error reporter.
void lk_ReportScriptErrorPage(ScriptContext* cx, const char* message, ScriptErrorReport* report);
// The error page of a report (none: the message alone), with the line that
// ends a page's reports when last is set.
std::string lk_ScriptErrorPageText(const char* message, const ScriptErrorReport* report, bool last);
// Shows the page on the browser thread (asynchronous; the text is copied).
void lk_ReportScriptError(ViewContext* context, const char* page);

// ---- Event objects (lkevents.cpp) ---------------------------------------------------

// An Event object over a copy of the record (the object owns the copy);
// none when it cannot be made.
ScriptObject* lk_NewEventObject(ScriptContext* cx, LkDecoder* decoder, lk_Event* event);
// Event, EventReceiver and EventCapturer in the window (once a document).
bool lk_InitEventClasses(LkDecoder* decoder);
// The decoder holds the prototypes of its classes whatever scripts do to
// the constructors (pinned); they go with the document and the decoder.
bool lk_KeepPrototype(LkDecoder* decoder, ScriptObject** field, ScriptObject* prototype);
void lk_ForgetPrototypes(LkDecoder* decoder);
// The lower-case name of an event-type bit; "unknown event" for 0, for
// several bits or above bit 29.
const char* lk_EventTypeName(uint32_t type);

// ---- Element arrays and element objects (lkelements.cpp, lkforms.cpp) --------------

// An array object of a document's elements of one kind in one layer.
ScriptObject* lk_NewElementArray(LkDecoder* decoder, ScriptObject* document, int which, int32_t layerId);
// Defines the element's object in the array: under its name (when it has
// one) and its index, both read-only.
bool lk_DefineArrayElement(ScriptContext* cx, ScriptObject* array, const char* name, int32_t index,
                           ScriptObject* object);
// Image, Anchor, Form, Input and Option in the window (once a document).
bool lk_InitElementClasses(LkDecoder* decoder);
// The document goes: its element objects answer nothing from now on.
void lk_ForgetElements(LkDecoder* decoder);
// The object of a form element, reflected when it has none.
ScriptObject* lk_FormElementObject(LkDecoder* decoder, LO_Item* element);
// SUBMIT and RESET of the element's form: false when a handler cancelled.
bool lk_DispatchFormEvent(LkDecoder* decoder, lk_Event* event);
// Every carriage return, alone or before a line feed, becomes one line
// feed; a new string.
ScriptString* lk_NormalizeLineBreaks(ScriptContext* cx, const char* text);

// ---- The reflection table and rebuilt documents (lkrebuild.cpp) ------------------

// Kind tags of reflection keys.
enum : uint32_t {
  LK_KEY_APPLET = 0x00000000,
  LK_KEY_FORM = 0x10000000,
  LK_KEY_LINK = 0x20000000,
  LK_KEY_ANCHOR = 0x30000000,
  LK_KEY_EMBED = 0x40000000,
  LK_KEY_IMAGE = 0x50000000,
  LK_KEY_LAYER = 0x70000000,
};
// The kind tag, the layer id in bits 14 to 27 and the index in bits 0 to 13
// (a layer's own key: its id as the index, layer 0).
uint32_t lk_ReflectionKey(uint32_t kind, int32_t layerId, int32_t index);
// The decoder's table (made on first use), or none when memory is short.
struct RtHashTable* lk_ReflectionTable(LkDecoder* decoder);
// Keeps the object under the key (it lives while the table holds it); a
// key already taken keeps the object it has.
void lk_EnterReflected(LkDecoder* decoder, uint32_t key, ScriptObject* object);
void lk_ForgetReflected(LkDecoder* decoder, uint32_t key);
// The object the element of that kind, layer and index had, while the
// context's document is a rebuild of the one that made it; none otherwise.
ScriptObject* lk_RebuiltObject(LkDecoder* decoder, ViewContext* context, uint32_t kind, int32_t layerId, int32_t index);
// Whether the context's document is such a rebuild (under the layout lock).
bool lk_Rebuilding(ViewContext* context);
// The window reset for a new document: the table goes.
void lk_FreeReflectionTable(LkDecoder* decoder);
// The same document laid out again under a new id: the objects of the old
// layout are the new one's.
void lk_AdoptRebuiltDocument(LkDecoder* decoder, int32_t documentId);

// ---- Later parts of scripting (docscript/interim.cpp until they are built) -------

// Element dispatch of the document object model, by the event's family:
// whether no handler ran (or its value was neither), or one returned false
// or true. The layout lock is held on entry; the dispatch releases it
// before any script runs.
enum : int { LK_DISPATCH_NONE = 0, LK_DISPATCH_FALSE = 1, LK_DISPATCH_TRUE = 2 };
int lk_DispatchElementEvent(LkDecoder* decoder, lk_Event* event);
// The document event of a window (load, unload ...).
void lk_WindowDocumentEvent(LkDecoder* decoder, uint32_t type, int flag);
// The object of the current layer, or the window object.
ScriptObject* lk_CurrentScopeObject(LkDecoder* decoder);
// An image object's event bookkeeping: 0 it may now receive events, 1
// load, 2 abort, 3 error (held until it may).
void lk_ImageEventReady(ViewContext* context, ScriptObject* image, int32_t which);
// The script object of a positioned block (its enclosing layer's id and its
// own), or null.
void* lk_ReflectLayer(ViewContext* context, void* layer, const PARSE_Tag* tag, int32_t parentId, int32_t layerId);
