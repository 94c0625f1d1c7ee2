// The broker object: one allocation carrying the utility, registry and
// consumer records (in that order) that share one reference count, the
// document-fonts flag that follows "browser.use_document_fonts", observers,
// and the common operations of the broker's simple objects. The three
// process-wide pointers let the converter, about:fonts and the module loader
// reach the broker.
#include <cstdlib>
#include <cstring>
#include <new>

#include "charset/csid.h"
#include "charset/csunicode.h"
#include "fonts/fbint.h"
#include "fonts/fbroker.h"
#include "prefs/prefapi.h"
#include "runtime/xp_observer.h"

// Named objects give the ids an address, which queryInterface takes: FB_PrefChanged passes
// &kFbIdUtility. Matching goes by content, so a caller's own copy of an id works as well.
const FB_InterfaceId kFbIdObserver = FB_ID_FONT_OBSERVER;
const FB_InterfaceId kFbIdFont = FB_ID_FONT;
const FB_InterfaceId kFbIdConsumer = FB_ID_CONSUMER;
const FB_InterfaceId kFbIdRegistry = FB_ID_DISPLAYER_REGISTRY;
const FB_InterfaceId kFbIdUtility = FB_ID_UTILITY;
const FB_InterfaceId kFbIdMatchInfo = FB_ID_MATCH_INFO;
const FB_InterfaceId kFbIdDisplayerObject = FB_ID_DISPLAYER_OBJECT;
const FB_InterfaceId kFbIdRenderingContext = FB_ID_RENDERING_CONTEXT;

namespace {
// Borrowed pointers to the three records of the broker made last. They hold no reference, are set
// together in FbCreateBroker and go back to null together when that broker is finalized.
FB_Object* g_utility = nullptr;
FB_Object* g_registry = nullptr;
FB_Object* g_consumer = nullptr;
}  // namespace

// Compares the id bytes, not the addresses. A null id matches nothing, so a query with one answers
// null.
bool FbSameId(const FB_InterfaceId* a, const FB_InterfaceId& b) {
  return a && std::memcmp(a->bytes, b.bytes, sizeof b.bytes) == 0;
}

// The address serves as the hash, which agrees with FbEqualsSame: an object equals itself alone,
// and equal objects therefore hash alike.
uintptr_t FbIdentityHash(FB_Object* self, int32_t, FB_ExceptionSlot) { return reinterpret_cast<uintptr_t>(self); }
int32_t FbEqualsSame(FB_Object* self, int32_t, FB_Object* other, FB_ExceptionSlot) { return self == other; }
// Table entry for objects that cannot be cloned; callers must expect null. FbDescribeNone does the
// same for descriptions.
FB_Object* FbCloneNone(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
const char* FbDescribeNone(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
// Counts in the object's own header. The broker's records must not use this pair, since they share
// one count held in FbBroker.
int32_t FbAddRefPlain(FB_Object* self, int32_t, FB_ExceptionSlot) { return ++self->refCount; }
// The last release runs finalize through the object's own table, so each kind of object frees
// itself in its own way. The new count is kept in a local because self may be gone by the time it
// is returned.
int32_t FbReleasePlain(FB_Object* self, int32_t, FB_ExceptionSlot) {
  int32_t n = --self->refCount;
  if (n == 0) FBC(self, FB_CommonOps, finalize);
  return n;
}
// Callers that do not care about the reason may pass a null slot; they then see only the null
// result.
void FbNoteOutOfMemory(FB_ExceptionSlot ex) {
  if (ex) *ex = IFC_OUT_OF_MEMORY;
}

// ---- observers ---------------------------------------------------------------
namespace {

// The header must stay the first member: the rest of the code sees only a pointer to it, and
// ObserverNotify casts that pointer back to the whole record.
struct ObserverRecord {
  FB_Object header;  // impl holds the callback
  void* closure;
};

// Hands back self without raising the count, so a caller that keeps the result must add its own
// reference.
FB_Object* ObserverQuery(FB_Object* self, int32_t, const FB_InterfaceId* id, FB_ExceptionSlot) {
  return FbSameId(id, kFbIdObserver) ? self : nullptr;
}
// Frees the whole record, as the header sits at its start, and pairs with the calloc in
// FbNewObserver. The closure is left alone and stays the business of whoever supplied it.
void ObserverFinalize(FB_Object* self, int32_t, FB_ExceptionSlot) { std::free(self); }
// Passes the font and the stored closure to the callback and returns its answer. An observer made
// without a callback answers 0.
int32_t ObserverNotify(FB_Object* self, int32_t, FB_Object* font, FB_ExceptionSlot) {
  auto* rec = reinterpret_cast<ObserverRecord*>(self);
  auto callback = reinterpret_cast<FB_ObserverCallback>(self->impl);
  return callback ? callback(font, rec->closure) : 0;
}
const FB_FontObserverOps kObserverOps = {ObserverQuery, FbAddRefPlain,  FbReleasePlain,   FbIdentityHash, FbEqualsSame,
                                         FbCloneNone,   FbDescribeNone, ObserverFinalize, ObserverNotify};

}  // namespace

// The new observer starts with a count of 1, which belongs to the caller; one release with no
// other reference taken frees it. On failure the result is null and the slot, if given, holds the
// out-of-memory code.
FB_Object* FbNewObserver(FB_ObserverCallback callback, void* closure, FB_ExceptionSlot ex) {
  auto* rec = static_cast<ObserverRecord*>(std::calloc(1, sizeof(ObserverRecord)));
  if (!rec) {
    FbNoteOutOfMemory(ex);
    return nullptr;
  }
  rec->header.ops = &kObserverOps;
  rec->header.refCount = 1;
  // The function pointer is stored as a plain pointer and must be cast back to exactly
  // FB_ObserverCallback before it is called, as ObserverNotify does.
  rec->header.impl = reinterpret_cast<void*>(callback);
  rec->closure = closure;
  return &rec->header;
}

// ---- the broker's three records ----------------------------------------------
FbBroker* FbBrokerOf(FB_Object* record) { return static_cast<FbBroker*>(record->impl); }
// Null before the first broker is made and after the last one made is finalized, so callers must
// check.
FbBroker* FbTheBroker() { return g_consumer ? FbBrokerOf(g_consumer) : nullptr; }

namespace {

// Any of the three records can be asked for any other, since all of them lead back to the same
// broker. The answer is an address inside the broker and adds no reference. An id outside these
// three gives null.
FB_Object* BrokerQuery(FB_Object* self, int32_t, const FB_InterfaceId* id, FB_ExceptionSlot) {
  FbBroker* b = FbBrokerOf(self);
  if (FbSameId(id, kFbIdConsumer)) return &b->consumer;
  if (FbSameId(id, kFbIdRegistry)) return &b->registry;
  if (FbSameId(id, kFbIdUtility)) return &b->utility;
  return nullptr;
}
// Raises the shared count, so a reference taken through one record keeps all three alive.
int32_t BrokerAddRef(FB_Object* self, int32_t, FB_ExceptionSlot) { return ++FbBrokerOf(self)->refCount; }
void BrokerFinalize(FB_Object* self, int32_t, FB_ExceptionSlot);
// A reference taken through one record may be dropped through another. At zero the whole broker is
// deleted, so self and b are both invalid afterwards and only the local count is returned.
int32_t BrokerRelease(FB_Object* self, int32_t, FB_ExceptionSlot) {
  FbBroker* b = FbBrokerOf(self);
  int32_t n = --b->refCount;
  if (n == 0) BrokerFinalize(self, 7, nullptr);
  return n;
}
// Uses the consumer's address whichever record is asked, so the three records of one broker hash
// alike.
uintptr_t BrokerHash(FB_Object* self, int32_t, FB_ExceptionSlot) {
  return reinterpret_cast<uintptr_t>(&FbBrokerOf(self)->consumer);
}
int32_t BrokerEquals(FB_Object* self, int32_t, FB_Object* other, FB_ExceptionSlot) {
  return other == &FbBrokerOf(self)->consumer;
}

// Tears down everything the broker owns. The self pointer lies inside the broker, so the delete
// has to be the last step.
void BrokerFinalize(FB_Object* self, int32_t, FB_ExceptionSlot) {
  FbBroker* b = FbBrokerOf(self);
  // Set before anything is released, so that code reached from the releases below can already tell
  // that the broker is going away.
  b->finalizing = true;
  // The cache holds a reference on each request, which is given back here before the entries are
  // dropped. The index is emptied along with the pairs it refers to.
  for (FbCachePair& p : b->cache) FbRelease(p.request);
  b->cache.clear();
  b->cacheIndex.clear();
  for (FbDisplayer* d : b->displayers) FbDestroyDisplayer(d);
  // Pending displayers are owned just like the registered ones, so both lists are destroyed.
  for (FbDisplayer* d : b->pending) FbDestroyDisplayer(d);
  b->displayers.clear();
  b->pending.clear();
  // Another broker may have been made since. If A is made and then B, the pointers name B:
  // finalizing A leaves them alone, and finalizing B clears all three.
  if (g_consumer == &b->consumer) g_consumer = g_utility = g_registry = nullptr;
  delete b;
}

// Consumer.
FB_Object* CFindFont(FB_Object* s, int32_t, FB_Object* rc, FB_Object* request, const char* accessor, FB_ExceptionSlot) {
  // The consumer entries turn the record back into its broker and forward the call. They leave the
  // exception slot untouched, so failure shows only in the result.
  return FbFindFont(FbBrokerOf(s), rc, request, accessor);
}
// The unnamed number between accessor and observer is accepted to fit the table's signature but
// has no effect. Observer and context are passed on in the same order.
FB_Object* CFontFromUrl(FB_Object* s, int32_t, FB_Object* rc, const char* address, const char* accessor, int32_t,
                        FB_Object* observer, ViewContext* context, FB_ExceptionSlot) {
  return FbFontFromUrl(FbBrokerOf(s), rc, address, accessor, observer, context);
}
FB_Object* CFontFromFile(FB_Object* s, int32_t, FB_Object* rc, const char* type, const char* path, const char* accessor,
                         FB_ExceptionSlot) {
  return FbFontFromFile(FbBrokerOf(s), rc, type, path, accessor);
}
FB_Object** CListFonts(FB_Object* s, int32_t, FB_Object* rc, FB_Object* mi, FB_ExceptionSlot) {
  return FbListFonts(FbBrokerOf(s), rc, mi);
}
FB_SizeList CListSizes(FB_Object* s, int32_t, FB_Object* rc, FB_Object* mi, FB_ExceptionSlot) {
  return FbListSizes(FbBrokerOf(s), rc, mi);
}
FB_Object* CFontOfRenderable(FB_Object* s, int32_t, FB_Object* rf, FB_ExceptionSlot) {
  return FbFontOfRenderable(FbBrokerOf(s), rf);
}

// Registry.
int32_t RRegisterDisplayer(FB_Object* s, int32_t, FB_Object* object, FB_ExceptionSlot) {
  // Registry entries work on the same broker as the consumer's, so what is registered here is
  // visible to lookups made through the other records.
  return FbRegisterDisplayer(FbBrokerOf(s), object);
}
int32_t RRegisterModule(FB_Object* s, int32_t, const char* path, FB_ExceptionSlot) {
  return FbRegisterModule(FbBrokerOf(s), path);
}
int32_t RScanFontPath(FB_Object* s, int32_t, const char* list, FB_ExceptionSlot) {
  return FbScanFontPath(FbBrokerOf(s), list);
}
int32_t RRenderableFontGone(FB_Object* s, int32_t, FB_Object* rf, FB_ExceptionSlot) {
  return FbRenderableFontGone(FbBrokerOf(s), rf);
}

// Utility.
FB_Object* UNewMatchInfo(FB_Object*, int32_t, const char* name, const char* charset, const char* encoding,
                         int32_t weight, int32_t pitch, int32_t style, int32_t underline, int32_t strikeOut,
                         int32_t resX, int32_t resY, FB_ExceptionSlot ex) {
  // Packs the seven numbers into one array. FbNewMatchInfo receives them by position alone, so
  // this order must not change without changing the reader too.
  const int32_t numbers[7] = {weight, pitch, style, underline, strikeOut, resX, resY};
  return FbNewMatchInfo(name, charset, encoding, numbers, ex);
}
FB_Object* UNewRenderingContext(FB_Object*, int32_t, int32_t major, int32_t minor, const uintptr_t* words,
                                int32_t count, FB_ExceptionSlot ex) {
  return FbNewRenderingContext(major, minor, words, count, ex);
}
// The observer does not depend on the broker: it has its own count and may outlive the broker that
// made it.
FB_Object* UNewObserver(FB_Object*, int32_t, FB_ObserverCallback callback, void* closure, FB_ExceptionSlot ex) {
  return FbNewObserver(callback, closure, ex);
}
// These three entries expose the C heap directly, so a block obtained from one of them can go to
// the others. A null result from malloc is passed on without filling the exception slot.
void* UMemAlloc(FB_Object*, int32_t, size_t bytes, FB_ExceptionSlot) { return std::malloc(bytes); }
void UMemFree(FB_Object*, int32_t, void* memory, FB_ExceptionSlot) { std::free(memory); }
// As with realloc itself, a failed resize returns null and leaves the old block valid, so the
// caller must not overwrite its only pointer before checking.
void* UMemRealloc(FB_Object*, int32_t, void* memory, size_t bytes, FB_ExceptionSlot) {
  return std::realloc(memory, bytes);
}
// Reads the flag that the two functions below set. It belongs to the broker, so separate brokers
// can differ.
int32_t UDocumentFontsEnabled(FB_Object* s, int32_t, FB_ExceptionSlot) { return FbBrokerOf(s)->documentFonts; }
int32_t UEnableDocumentFonts(FB_Object* s, int32_t, FB_ExceptionSlot) {
  FbBrokerOf(s)->documentFonts = 1;
  return 0;
}
int32_t UDisableDocumentFonts(FB_Object* s, int32_t, FB_ExceptionSlot) {
  FbBrokerOf(s)->documentFonts = 0;
  return 0;
}
const char** UDisplayerNames(FB_Object* s, int32_t, FB_ExceptionSlot) { return FbDisplayerNames(FbBrokerOf(s)); }
int32_t UIsDisplayerUsable(FB_Object* s, int32_t, const char* name, FB_ExceptionSlot) {
  return FbIsDisplayerUsable(FbBrokerOf(s), name);
}
const char** UDisplayersForType(FB_Object* s, int32_t, const char* type, FB_ExceptionSlot) {
  return FbDisplayersForType(FbBrokerOf(s), type);
}
const char* UDisplayerForType(FB_Object* s, int32_t, const char* type, FB_ExceptionSlot) {
  return FbDisplayerForType(FbBrokerOf(s), type);
}
int32_t UEnableDisplayer(FB_Object* s, int32_t, const char* name, FB_ExceptionSlot) {
  // Enabling and disabling share one function and differ only in the last argument.
  return FbEnableDisplayer(FbBrokerOf(s), name, true);
}
int32_t UDisableDisplayer(FB_Object* s, int32_t, const char* name, FB_ExceptionSlot) {
  return FbEnableDisplayer(FbBrokerOf(s), name, false);
}
int32_t UEnableTypeExclusively(FB_Object* s, int32_t, const char* name, const char* type, FB_ExceptionSlot) {
  return FbEnableTypeExclusively(FbBrokerOf(s), name, type);
}
int32_t UDisableType(FB_Object* s, int32_t, const char* name, const char* type, FB_ExceptionSlot) {
  return FbDisableType(FbBrokerOf(s), name, type);
}
int32_t UReadCatalog(FB_Object* s, int32_t, const char* path, FB_ExceptionSlot) {
  return FbReadCatalog(FbBrokerOf(s), path);
}
int32_t UWriteCatalog(FB_Object* s, int32_t, const char* path, FB_ExceptionSlot) {
  return FbWriteCatalog(FbBrokerOf(s), path);
}
int32_t ULoadDocumentFont(FB_Object* s, int32_t, ViewContext* context, const char* address, int32_t method,
                          FB_ExceptionSlot) {
  return FbLoadDocumentFont(FbBrokerOf(s), context, address, method);
}
// Document fonts are released by context, so the broker record is not used. The same goes for the
// arrival check below.
int32_t UReleaseDocumentFonts(FB_Object*, int32_t, ViewContext* context, FB_ExceptionSlot) {
  return FbReleaseDocumentFonts(context);
}
int32_t UDocumentFontsArrived(FB_Object*, int32_t, ViewContext* context, FB_ExceptionSlot) {
  return FbDocumentFontsArrived(context);
}
// Only the context matters here; the rendering context and the request are accepted and ignored.
int32_t UNoteMissingFont(FB_Object*, int32_t, ViewContext* context, FB_Object*, FB_Object*, FB_ExceptionSlot) {
  return FbNoteMissingFont(context);
}
int32_t UTextToUnicode(FB_Object*, int32_t, const char* charset, const char* text, int32_t bytes, uint16_t* out,
                       int32_t capacity, FB_ExceptionSlot) {
  // Empty text is answered here, before the charset name is looked up or the converter is called.
  if (bytes == 0) return 0;
  return I18N_TextToUnicodeN(I18N_CharsetIDFromName(charset), reinterpret_cast<const unsigned char*>(text), bytes, out,
                             capacity);
}
int32_t UUnicodeLength(FB_Object*, int32_t, const char* charset, const char* text, int32_t bytes, FB_ExceptionSlot) {
  // The same shortcut as in UTextToUnicode, so that the measured length and the conversion agree
  // on 0 for empty text.
  if (bytes == 0) return 0;
  return I18N_UnicodeLenForText(I18N_CharsetIDFromName(charset), reinterpret_cast<const unsigned char*>(text), bytes);
}

// The eight entries that every table must begin with, in the order of FB_CommonOps. FB_PrefChanged
// and FB_QueryInterface call through that common layout without knowing which table they have.
#define FB_BROKER_COMMON \
  BrokerQuery, BrokerAddRef, BrokerRelease, BrokerHash, BrokerEquals, FbCloneNone, FbDescribeNone, BrokerFinalize

// Filled by position, so the entries must follow the field order of FB_UtilityOps. Swapping two
// with the same signature, such as enabling and disabling a displayer, would compile without
// complaint.
const FB_UtilityOps kUtilityOps = {FB_BROKER_COMMON,
                                   UNewMatchInfo,
                                   UNewRenderingContext,
                                   UNewObserver,
                                   UMemAlloc,
                                   UMemFree,
                                   UMemRealloc,
                                   UDocumentFontsEnabled,
                                   UEnableDocumentFonts,
                                   UDisableDocumentFonts,
                                   UDisplayerNames,
                                   UIsDisplayerUsable,
                                   UDisplayersForType,
                                   UDisplayerForType,
                                   UEnableDisplayer,
                                   UDisableDisplayer,
                                   UEnableTypeExclusively,
                                   UDisableType,
                                   UReadCatalog,
                                   UWriteCatalog,
                                   ULoadDocumentFont,
                                   UReleaseDocumentFonts,
                                   UDocumentFontsArrived,
                                   UNoteMissingFont,
                                   UTextToUnicode,
                                   UUnicodeLength};
const FB_DisplayerRegistryOps kRegistryOps = {FB_BROKER_COMMON, RRegisterDisplayer, RRegisterModule, RScanFontPath,
                                              RRenderableFontGone};
const FB_ConsumerOps kConsumerOps = {FB_BROKER_COMMON, CFindFont,  CFontFromUrl,     CFontFromFile,
                                     CListFonts,       CListSizes, CFontOfRenderable};

}  // namespace

// Kept apart from FB_StartFontBroker so that tests can make brokers of their
// own; the process-wide pointers follow the last one made.
FB_Object* FbCreateBroker(FB_ExceptionSlot ex) {
  // The non-throwing form makes failure a null pointer, which is reported through the slot like
  // other allocation failures.
  auto* b = new (std::nothrow) FbBroker;
  if (!b) {
    FbNoteOutOfMemory(ex);
    return nullptr;
  }
  // The zeros are the records' own counts, which BrokerAddRef and BrokerRelease leave unused; the
  // real count is in the broker. The last field leads back to the broker, and FbBrokerOf relies on
  // it.
  b->utility = {&kUtilityOps, 0, b};
  b->registry = {&kRegistryOps, 0, b};
  b->consumer = {&kConsumerOps, 0, b};
  // Replaces the pointers to any earlier broker without releasing it. That broker still works for
  // those who hold its records.
  g_utility = &b->utility;
  g_registry = &b->registry;
  g_consumer = &b->consumer;
  return &b->consumer;
}

// Makes the broker and connects it to the rest of the program. If creation fails, neither the
// converters nor the preference watch is set up, and the result is null.
FB_Object* FB_StartFontBroker() {
  FB_Object* consumer = FbCreateBroker(nullptr);
  if (!consumer) return nullptr;
  FB_RegisterStreamConverters();
  PREF_WatchBranch("browser.use_document_fonts", FB_PrefChanged, consumer);
  // The watch reports changes; this direct call applies the value that is already set.
  FB_PrefChanged("browser.use_document_fonts", consumer);
  return consumer;
}

FB_Object* FB_ConsumerInterface() { return g_consumer; }
FB_Object* FB_UtilityInterface() { return g_utility; }
FB_Object* FB_RegistryInterface() { return g_registry; }

// The name argument is ignored and the value is read afresh, so the watch and the direct call at
// startup take the same path. The closure must be a record of a live broker.
int FB_PrefChanged(const char*, void* closure) {
  // The starting value falls in the enabling branch, so document fonts stay on if the read leaves
  // it unchanged.
  int32_t value = 2;
  PREF_ReadInt("browser.use_document_fonts", &value);
  auto* broker = static_cast<FB_Object*>(closure);
  // The query adds no reference for a broker record, so nothing has to be released here.
  FB_Object* utility = FBC(broker, FB_CommonOps, queryInterface, &kFbIdUtility);
  if (!utility) return 0;
  // Values 0 and 1 turn document fonts off; everything else, such as 2 or 5, turns them on.
  if (value == 0 || value == 1) FBC(utility, FB_UtilityOps, disableDocumentFonts);
  else FBC(utility, FB_UtilityOps, enableDocumentFonts);
  return 0;
}

// ---- thin wrappers -------------------------------------------------------------
namespace {
// Accepts any of the three broker records but no other object: an observer, for one, keeps its
// callback in impl, which would be misread as a broker.
FB_Object* Utility(FB_Object* any) { return any ? &FbBrokerOf(any)->utility : nullptr; }
}  // namespace

FB_Object* FB_QueryInterface(FB_Object* object, const FB_InterfaceId* id) {
  return object ? FBC(object, FB_CommonOps, queryInterface, id) : nullptr;
}
// Accepts null and answers 0, the same number as a last release, so the result alone does not tell
// the two apart.
int32_t FB_Release(FB_Object* object) { return object ? FbRelease(object) : 0; }

FB_Object* FB_NewMatchInfo(FB_Object* broker, const char* name, const char* charset, const char* encoding,
                           int32_t weight, int32_t pitch, int32_t style, int32_t underline, int32_t strikeOut,
                           int32_t resolutionX, int32_t resolutionY) {
  // A null broker gives a null result here, so callers can pass on a failed broker creation
  // unchecked.
  FB_Object* u = Utility(broker);
  return u ? FBC(u, FB_UtilityOps, newMatchInfo, name, charset, encoding, weight, pitch, style, underline, strikeOut,
                 resolutionX, resolutionY)
           : nullptr;
}
FB_Object* FB_NewRenderingContext(FB_Object* broker, int32_t majorType, int32_t minorType, const uintptr_t* words,
                                  int32_t count) {
  FB_Object* u = Utility(broker);
  return u ? FBC(u, FB_UtilityOps, newRenderingContext, majorType, minorType, words, count) : nullptr;
}
FB_Object* FB_LookupFont(FB_Object* broker, FB_Object* rc, FB_Object* request, const char* accessor) {
  if (!broker) return nullptr;
  // Goes straight to the consumer record, so the caller may pass the utility or registry record
  // instead.
  FB_Object* c = &FbBrokerOf(broker)->consumer;
  return FBC(c, FB_ConsumerOps, findFont, rc, request, accessor);
}
FB_Object* FB_RenderableFont(FB_Object* font, FB_Object* rc, double pointSize) {
  // The font's own table is used and no broker is needed, so this works on whatever object a
  // lookup returned, null included.
  return font ? FBC(font, FB_FontOps, renderableFont, rc, pointSize) : nullptr;
}
int32_t FB_NoteLookupFailed(FB_Object* broker, ViewContext* context, FB_Object* rc, FB_Object* request) {
  FB_Object* u = Utility(broker);
  // The status wrappers answer -1 when there is no broker; otherwise the number is whatever the
  // broker's function returned.
  return u ? FBC(u, FB_UtilityOps, noteMissingFont, context, rc, request) : -1;
}
int32_t FB_CheckContext(FB_Object* broker, ViewContext* context) {
  FB_Object* u = Utility(broker);
  return u ? FBC(u, FB_UtilityOps, documentFontsArrived, context) : -1;
}
int32_t FB_LoadCatalog(FB_Object* broker, const char* path) {
  FB_Object* u = Utility(broker);
  return u ? FBC(u, FB_UtilityOps, readCatalog, path) : -1;
}
int32_t FB_SaveCatalog(FB_Object* broker, const char* path) {
  FB_Object* u = Utility(broker);
  return u ? FBC(u, FB_UtilityOps, writeCatalog, path) : -1;
}
int32_t FB_RegisterDisplayerDir(FB_Object* broker, const char* path) {
  // Without a broker the answer is 0 here, not the -1 of the other status wrappers, so callers
  // must not test this one for a negative value.
  if (!broker) return 0;
  FB_Object* r = &FbBrokerOf(broker)->registry;
  return FBC(r, FB_DisplayerRegistryOps, scanFontPath, path);
}
int32_t FB_LoadDocumentFont(ViewContext* context, const char* address, int32_t reloadMethod) {
  // No broker is passed in, so the one made last is used. Before startup, or once that broker is
  // gone, the pointer is null and the answer is -1.
  FB_Object* u = g_utility;
  return u ? FBC(u, FB_UtilityOps, loadDocumentFont, context, address, reloadMethod) : -1;
}
int32_t FB_ReleaseDocumentFonts(ViewContext* context) {
  FB_Object* u = g_utility;
  return u ? FBC(u, FB_UtilityOps, releaseDocumentFonts, context) : -1;
}
