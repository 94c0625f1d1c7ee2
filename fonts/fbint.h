// Internal to the font broker: the broker's state, displayer records,
// catalogs, fonts and match infos, and the calls its files make into each
// other. Everything runs on the main thread; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/fbmodule.h"

struct RtLibrary;
struct ViewContext;

// Calls operation `field` of a table struct: its number is its position.
#define FB_OPNUM(Ops, field) static_cast<int32_t>(offsetof(Ops, field) / sizeof(void*))
#define FBC(obj, Ops, field, ...) \
  (static_cast<const Ops*>((obj)->ops)->field((obj), FB_OPNUM(Ops, field) __VA_OPT__(, ) __VA_ARGS__, nullptr))

inline int32_t FbAddRef(FB_Object* o) { return FBC(o, FB_CommonOps, addRef); }
inline int32_t FbRelease(FB_Object* o) { return FBC(o, FB_CommonOps, release); }
bool FbSameId(const FB_InterfaceId* a, const FB_InterfaceId& b);

extern const FB_InterfaceId kFbIdObserver, kFbIdFont, kFbIdConsumer, kFbIdRegistry, kFbIdUtility, kFbIdMatchInfo,
    kFbIdDisplayerObject, kFbIdRenderingContext;

inline constexpr const char* kFbDefaultDisplayerName = "Corvanis Default Font Displayer";

// Common operations shared by the broker's simple objects (observers, match
// infos, rendering contexts): identity is the record's address.
uintptr_t FbIdentityHash(FB_Object* self, int32_t, FB_ExceptionSlot);
int32_t FbEqualsSame(FB_Object* self, int32_t, FB_Object* other, FB_ExceptionSlot);
FB_Object* FbCloneNone(FB_Object*, int32_t, FB_ExceptionSlot);
const char* FbDescribeNone(FB_Object*, int32_t, FB_ExceptionSlot);
int32_t FbAddRefPlain(FB_Object* self, int32_t, FB_ExceptionSlot);
// count - 1; finalize at 0.
int32_t FbReleasePlain(FB_Object* self, int32_t, FB_ExceptionSlot);
// Stores the out-of-memory marker when there is a slot.
void FbNoteOutOfMemory(FB_ExceptionSlot ex);

// ---- match infos -----------------------------------------------------------
struct FbAttribute {
  const char* name;  // one of the ten names, or null past the tenth
  int kind;          // 1 text, 2 integer
  std::string text;  // empty: no value
  int32_t number = 0;
};
struct FbMatchInfo {
  std::vector<FbAttribute> attributes;
  std::string form;  // kept up to date as attributes are added
};
FB_Object* FbNewMatchInfo(const char* name, const char* charset, const char* encoding, const int32_t numbers[7],
                          FB_ExceptionSlot ex);
FB_Object* FbNewEmptyMatchInfo();
// Replaces the attributes with those read from a text form.
void FbReadMatchForm(FB_Object* matchInfo, std::string_view text);
// The string form of any match info (ours or a module's) through describe.
const char* FbMatchForm(FB_Object* matchInfo);
bool FbMatches(FB_Object* request, FB_Object* other);
extern const char* const kFbAttributeNames[10];

// ---- rendering contexts -----------------------------------------------------
FB_Object* FbNewRenderingContext(int32_t major, int32_t minor, const uintptr_t* words, int32_t count,
                                 FB_ExceptionSlot ex);
inline int32_t FbContextMajor(FB_Object* rc) { return FBC(rc, FB_RenderingContextOps, majorType); }
inline int32_t FbContextMinor(FB_Object* rc) { return FBC(rc, FB_RenderingContextOps, minorType); }
inline bool FbContextAccepts(FB_Object* rc, int32_t major, int32_t minor) {
  return FBC(rc, FB_RenderingContextOps, isEquivalent, major, minor) != 0;
}

// ---- displayers ------------------------------------------------------------
struct FbBroker;

struct FbMimeEntry {
  std::string type;
  std::string extensions;  // "," separated; empty: none
  std::string description;
  int enabled = 1;
};

struct FbModuleFile {
  int state = 0;  // 0 not examined, 1 known, -1 bad, -2 failed to load
  std::string path;
  int64_t modified = -1;
  int64_t size = -1;
  RtLibrary* library = nullptr;
  FB_Object* factory = nullptr;
};

struct FbCatalogEntry {
  int32_t major = 0;
  int32_t minor = 0;
  std::vector<FB_Object*> fonts;  // one reference each
};
struct FbCatalog {
  std::vector<FbCatalogEntry> entries;
};
void FbCatalogEmpty(FbCatalog& catalog);

struct FbDisplayer {
  FbBroker* broker = nullptr;
  int kind = 0;  // 0 static, 1 dynamic
  FbModuleFile module;
  std::string name;
  std::string description;
  std::vector<FbMimeEntry> mimes;
  uint8_t deleted = 0;
  uint8_t disabled = 0;
  FB_Object* object = nullptr;
  int isDefault = -1;
  FbCatalog catalog;
  int openStreams = 0;
  std::vector<FB_FontHandle> liveHandles;
  uint32_t unloadTimer = 0;
};

inline bool FbUsable(const FbDisplayer* d) { return !d->deleted && !d->disabled; }
// The name a displayer reports: null while it is not usable or has none.
const char* FbReportedName(const FbDisplayer* d);
bool FbIsDefault(FbDisplayer* d);

// MIME strings.
void FbReadMimeString(std::string_view text, std::vector<FbMimeEntry>& out);
std::string FbWriteMimeString(const std::vector<FbMimeEntry>& entries);  // empty: none
// Module identity strings; reading also examines the file (state 1 or -1).
std::string FbWriteIdentity(const FbModuleFile& file);
void FbReadIdentity(std::string_view text, FbModuleFile& file);

int FbSupports(const FbDisplayer* d, const char* type);
const char* FbTypeForExtension(const FbDisplayer* d, const char* extension);
void FbRegisterExtensions(FbDisplayer* d);

FbDisplayer* FbNewDynamicRecord(FbBroker* b);
void FbDestroyDisplayer(FbDisplayer* d);
// Makes sure the object of a usable dynamic displayer is there; false when
// loading failed (the displayer is then deleted).
bool FbEnsureLoaded(FbDisplayer* d);
// The displayer object for a call, or null for the empty result.
FB_Object* FbCallable(FbDisplayer* d);
void FbRearmIdleCheck(FbDisplayer* d);
void FbForgetHandle(FbDisplayer* d, FB_FontHandle handle);

// Catalog services.
void FbCatalogFill(FbCatalog& catalog, FB_Object* rc, FB_Object** fonts);
void FbCatalogAdd(FbCatalog& catalog, int32_t major, int32_t minor, FB_Object* matchInfo);
bool FbCatalogHasEntry(const FbCatalog& catalog, FB_Object* rc);
int FbCatalogLookup(const FbCatalog& catalog, FB_Object* rc, FB_Object* request);
int FbMayServe(FbDisplayer* d, FB_Object* rc, FB_Object* request);
int FbReadCatalog(FbBroker* b, const char* path);
int FbWriteCatalog(FbBroker* b, const char* path);

// ---- fonts -----------------------------------------------------------------
struct FbFontEntry {
  FbDisplayer* displayer;
  FB_FontHandle handle;
  int sizeCount = -1;
  double* sizes = nullptr;
  std::vector<FB_Object*> renderables;  // no references held
};
struct FbFont {
  FbBroker* broker;
  FB_Object* self;
  std::vector<FbFontEntry*> entries;
  int pruning = 0;
  int documentFont = 0;
  std::string source;
  int state = 1;
  int cacheable = 1;
  int32_t major = 0, minor = 0;
};
FB_Object* FbMakeFont(FbBroker* b, FB_Object* rc, const char* source);
bool FbAddEntry(FB_Object* font, FbDisplayer* d, FB_FontHandle handle);
inline FbFont* FbFontOf(FB_Object* font) { return static_cast<FbFont*>(font->impl); }

// ---- the broker -------------------------------------------------------------
struct FbCachePair {
  FB_Object* request;  // one reference
  FB_Object* font;     // none
};

struct FbStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct FbBroker {
  FB_Object utility;
  FB_Object registry;
  FB_Object consumer;
  int32_t refCount = 1;
  int documentFonts = 1;
  // The font cache in insertion order, with an index by string form; the
  // index keeps each form's pairs in insertion order so the first one wins.
  std::list<FbCachePair> cache;
  std::unordered_map<std::string, std::vector<std::list<FbCachePair>::iterator>, FbStringHash, std::equal_to<>>
      cacheIndex;
  std::vector<FbDisplayer*> displayers;
  std::vector<FbDisplayer*> pending;
  bool finalizing = false;
};

// A new broker (its consumer record); the process-wide pointers follow it.
FB_Object* FbCreateBroker(FB_ExceptionSlot ex);
FbBroker* FbBrokerOf(FB_Object* anyBrokerRecord);
FbBroker* FbTheBroker();
void FbCacheRemoveFont(FbBroker* b, FB_Object* font);
int FbRegisterRecord(FbBroker* b, FbDisplayer* d);

// Operations of the three broker interfaces (defined beside the Parts they
// belong to).
int32_t FbRegisterDisplayer(FbBroker* b, FB_Object* object);
int32_t FbRegisterModule(FbBroker* b, const char* path);
int32_t FbScanFontPath(FbBroker* b, const char* list);
int32_t FbRenderableFontGone(FbBroker* b, FB_Object* renderable);
FB_Object* FbFindFont(FbBroker* b, FB_Object* rc, FB_Object* request, const char* accessor);
FB_Object** FbListFonts(FbBroker* b, FB_Object* rc, FB_Object* matchInfo);
FB_SizeList FbListSizes(FbBroker* b, FB_Object* rc, FB_Object* matchInfo);
FB_Object* FbFontOfRenderable(FbBroker* b, FB_Object* renderable);
FB_Object* FbFontFromUrl(FbBroker* b, FB_Object* rc, const char* address, const char* accessor, FB_Object* observer,
                         ViewContext* context);
FB_Object* FbFontFromFile(FbBroker* b, FB_Object* rc, const char* type, const char* path, const char* accessor);
int32_t FbLoadDocumentFont(FbBroker* b, ViewContext* context, const char* address, int32_t method);
int32_t FbReleaseDocumentFonts(ViewContext* context);
int32_t FbDocumentFontsArrived(ViewContext* context);
int32_t FbNoteMissingFont(ViewContext* context);
const char** FbDisplayerNames(FbBroker* b);
int32_t FbIsDisplayerUsable(FbBroker* b, const char* name);
const char** FbDisplayersForType(FbBroker* b, const char* type);
const char* FbDisplayerForType(FbBroker* b, const char* type);
int32_t FbEnableDisplayer(FbBroker* b, const char* name, bool enable);
int32_t FbEnableTypeExclusively(FbBroker* b, const char* name, const char* type);
int32_t FbDisableType(FbBroker* b, const char* name, const char* type);
FB_Object* FbNewObserver(FB_ObserverCallback callback, void* closure, FB_ExceptionSlot ex);
// The fonts made for a window's document (ViewContext::documentFonts).
struct FbDocumentFontList {
  std::vector<FB_Object*> fonts;  // one reference each
};
// Kept in a download's URL record until its stream starts.
struct FbFontLoadRequest {
  FB_Object* observer;  // each one reference
  FB_Object* font;
  FB_Object* rc;
  char* accessor;  // owned copy or null
};
// The about:fonts page text for the text after "about:".
std::string FbFontsPageText(FbBroker* b, const char* aboutText);
// Size lists.
FB_SizeList FbMergeSizes(FB_SizeList into, const double* incoming);
