// Session history: each window's back-and-forward list of the documents it
// showed, with what is needed to ask for each again and the state saved
// when it was left (form values, plug-in data, the frame grid), which a
// request made from the entry carries back to layout.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>

#include "charset/csmbtext.h"
#include "docscript/lkscript.h"
#include "history/ghist.h"
#include "history/shentry.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// Stands in until layout installs its routines: it reports the missing slot and returns null, so
// the new entry simply has no saved forms.
LO_FormValueList* DefaultHoldForms(LO_FormValueList*) {
  FE_ReportMissingSlot("LO_HoldFormValueList");
  return nullptr;
}
void DefaultDropForms(LO_FormValueList*) { FE_ReportMissingSlot("LO_DropFormValueList"); }
void DefaultDropObjects(LO_SavedObjectList*) { FE_ReportMissingSlot("LO_DropSavedObjectList"); }
void DefaultDropFrameset(LO_SavedFrameset*) { FE_ReportMissingSlot("LO_DropSavedFrameset"); }

constexpr SHL_SavedStateOps kSavedStateDefaults{DefaultHoldForms, DefaultDropForms, DefaultDropObjects,
                                                DefaultDropFrameset};
constinit SHL_SavedStateOps g_saved = kSavedStateDefaults;
const char* const kSavedStateSlots[] = {"LO_HoldFormValueList", "LO_DropFormValueList", "LO_DropSavedObjectList",
                                        "LO_DropSavedFrameset"};
FE_ServiceRecord g_savedRecord("SHL_SavedStateOps", "history/shlist.cpp", &g_saved, &kSavedStateDefaults,
                               kSavedStateSlots);

// Used for each new or copied entry, and again when an entry takes over another's request.
uint32_t gNextId = 1;

// Null comes back both for null text and when memory runs out, so callers that must tell the two
// apart also look at the source.
char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

void Replace(char** field, const char* text) {
  // Copies before freeing, so the text may be the field's own old value. If the copy fails the
  // field ends up null.
  char* copy = Copy(text);
  free(*field);
  *field = copy;
}

// The added NUL lets post data that names a file be used as a path. Zero length gives an empty but
// non-null copy, which keeps an empty post distinct from no post; a negative length gives null.
char* CopyBytes(const char* bytes, int32_t length) {
  if (!bytes || length < 0) return nullptr;
  auto* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!copy) return nullptr;
  memcpy(copy, bytes, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

int32_t LimitFromEnvironment() {
  const char* text = getenv("ZQ_HISTORY_LIMIT");
  if (!text || !*text) return 50;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  // Anything but a whole number from 3 to 32766 falls back to 50: "200" is taken, while "2",
  // "40000" and "12x" are not. A number too big for long is clamped by strtol and fails the range
  // check.
  if (*end || value < 3 || value > 32766) return 50;
  return static_cast<int32_t>(value);
}

// Equal once everything from "#" on is left out.
bool SameDocument(const char* a, const char* b) {
  if (!a || !b) return false;
  size_t la = strcspn(a, "#"), lb = strcspn(b, "#");
  return la == lb && strncmp(a, b, la) == 0;
}

// Null equals nothing, not even another null.
bool Equal(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// A security-status block is sized by its leading 16-bit length (host
// order, as the secure-socket layer writes it), never by a record type. The
// security interface's copy sits above history, so the rule is kept here.
uint8_t* CopyStatusBlock(const uint8_t* block) {
  if (!block) return nullptr;
  uint16_t length;
  // Copied out byte by byte because the block need not be aligned for a 16-bit read. The length
  // counts its own two bytes.
  memcpy(&length, block, sizeof length);
  if (length < sizeof length) return nullptr;  // not even its own length
  auto* copy = static_cast<uint8_t*>(malloc(length));
  if (copy) memcpy(copy, block, length);
  return copy;
}

void ReplaceBlock(uint8_t** field, const uint8_t* block) {
  uint8_t* copy = CopyStatusBlock(block);
  free(*field);
  *field = copy;
}

// Making a holder claims the file itself, not just its name: the last ReleasePostFile deletes it
// from disk.
HistoryPostFile* NewPostFile(const char* path) {
  auto* holder = static_cast<HistoryPostFile*>(calloc(1, sizeof(HistoryPostFile)));
  if (!holder) return nullptr;
  holder->references = 1;
  holder->path = strdup(path);
  if (!holder->path) {
    free(holder);
    return nullptr;
  }
  return holder;
}

HistoryPostFile* HoldPostFile(HistoryPostFile* holder) {
  if (holder) ++holder->references;
  return holder;
}

void ReleasePostFile(HistoryPostFile* holder) {
  if (!holder || --holder->references > 0) return;
  if (holder->path) unlink(holder->path);
  free(holder->path);
  free(holder);
}

// Two holders of one file (an entry made from a request of another names the
// other's file): the second gives its claim up and shares the first.
void SharePostFile(HistoryEntry* from, HistoryEntry* to) {
  if (!from->postFile || !to->postFile || from->postFile == to->postFile ||
      !Equal(from->postFile->path, to->postFile->path))
    return;
  free(to->postFile->path);
  // Clearing the path first makes the release below drop the claim without deleting the file that
  // the other holder still names. With one reference each, the second holder is freed and the
  // first goes to 2.
  to->postFile->path = nullptr;
  ReleasePostFile(to->postFile);
  to->postFile = HoldPostFile(from->postFile);
}

ViewHistory* ListOf(ViewContext* context) { return context ? &context->history : nullptr; }

// Positions count from 1, and 0 means no current entry. The index and the cached pointer are set
// together here so that they name the same entry.
void SetCurrent(ViewHistory* list, int32_t index) {
  list->currentIndex = index;
  list->current = list->list && index > 0 ? static_cast<HistoryEntry*>(XP_ListNth(list->list, index)) : nullptr;
}

// Also used for entries whose construction failed halfway: they start zeroed, so fields not yet
// filled are null and are skipped. The context matters only for handing back the saved decoder.
void FreeEntry(ViewContext* context, HistoryEntry* e) {
  ReleasePostFile(e->postFile);
  for (char* text : {e->title, e->address, e->contentName, e->referrer, e->postData, e->postHeaders, e->cacheAddress,
                     e->altAddress, e->pageServicesAddress, e->shownAddress})
    free(text);
  free(e->securityBlob);
  if (e->savedForms) g_saved.dropForms(e->savedForms);
  if (e->savedObjects) g_saved.dropObjects(e->savedObjects);
  if (e->savedFrameset) g_saved.dropFrameset(e->savedFrameset);
  if (e->savedDecoder) lk_PostReleaseDecoderFor(context, e->savedDecoder);
  for (char* text : e->savedTexts) free(text);
  free(e);
}

// The entry takes over its post data, headers and method from another. A
// post-data file it owned and no longer names goes; the one it takes is
// given up by the other entry when that one is about to be freed.
void TakeRequest(HistoryEntry* to, HistoryEntry* from) {
  Replace(&to->title, from->title);
  Replace(&to->address, from->address);
  SharePostFile(to, from);
  HistoryPostFile* old = to->postFile;
  // Takes the new hold before letting the old one go, because after SharePostFile both may be the
  // same holder. At 2 references it goes to 3 and back to 2; releasing first could reach zero and
  // delete the file still needed.
  to->postFile = HoldPostFile(from->postFile);
  ReleasePostFile(old);
  free(to->postData);
  to->postData = CopyBytes(from->postData, from->postDataLength);
  to->postDataLength = from->postData ? from->postDataLength : 0;
  to->postDataIsFile = from->postDataIsFile;
  Replace(&to->postHeaders, from->postHeaders);
  to->method = from->method;
  to->position = from->position;
  memcpy(to->requestFlags, from->requestFlags, sizeof to->requestFlags);
  // The entry now stands for another request, so it gets a new id.
  to->uniqueId = gNextId++;
}

// Refreshes an entry in place. Title, address and post data change only when its replaceFlag is
// set; the saved forms, plug-in data, frames and decoder are kept either way.
void Update(ViewHistory* list, HistoryEntry* q, HistoryEntry* entry) {
  if (q->replaceFlag) TakeRequest(q, entry);
  Replace(&q->referrer, entry->referrer);
  Replace(&q->cacheAddress, entry->cacheAddress);
  Replace(&q->altAddress, entry->altAddress);
  Replace(&q->pageServicesAddress, entry->pageServicesAddress);
  Replace(&q->shownAddress, entry->shownAddress);
  Replace(&q->contentName, entry->contentName);
  q->securityLevel = entry->securityLevel;
  q->securityFlags = entry->securityFlags;
  q->securityStatus = entry->securityStatus;
  ReplaceBlock(&q->securityBlob, entry->securityBlob);
  q->originKind = entry->originKind;
  q->lastModified = entry->lastModified;
  q->visitTime = time(nullptr);
  // The caller found q at this position, so this makes q the current entry.
  SetCurrent(list, entry->replacePosition);
}

}  // namespace

void SHL_InitList(ViewContext* context) {
  ViewHistory* list = ListOf(context);
  if (!list) return;
  list->list = XP_ListMake();
  list->currentIndex = 0;
  list->entryCount = 0;
  list->current = nullptr;
  // The environment is read once for each new list; SHL_CopyList passes on the source's limit
  // instead.
  list->maxLength = LimitFromEnvironment();
  SHL_UpdateNavigation(context);
}

void SHL_FreeList(ViewContext* context) {
  ViewHistory* list = ListOf(context);
  if (!list || !list->list) return;
  while (void* e = XP_ListPopFront(list->list)) SHL_ReleaseEntry(context, static_cast<HistoryEntry*>(e));
  // An entry someone else retained outlives the list; only the list's own reference to each was
  // given up. The reset that follows also clears the length limit.
  XP_ListFree(list->list);
  *list = ViewHistory{};
}

// Builds an entry with one reference, which the caller owns until SHL_PushEntry takes it. Texts
// and post data are copied, so the record may go first.
HistoryEntry* SHL_EntryFromURL(ViewContext* context, URLRecord* record, const char* title) {
  if (!record) return nullptr;
  auto* e = static_cast<HistoryEntry*>(calloc(1, sizeof(HistoryEntry)));
  if (!e) return nullptr;
  e->references = 1;
  e->uniqueId = gNextId++;
  e->title = Copy(title);
  e->address = Copy(record->address);
  e->method = record->method;
  e->referrer = Copy(record->referrer);
  e->postData = CopyBytes(record->postData, record->postDataLength);
  e->postDataLength = e->postData ? record->postDataLength : 0;
  e->postDataIsFile = record->postDataIsFile;
  e->postHeaders = Copy(record->postHeaders);
  e->position = record->docPosition;
  e->lastModified = record->lastModified;
  e->replacePosition = record->historyReplacePosition;
  e->securityStatus = record->securityStatus;
  e->cacheAddress = Copy(record->cacheFileName);
  e->altAddress = Copy(record->wysiwygAddress);
  e->pageServicesAddress = Copy(record->pageServicesAddress);
  e->securityBlob = CopyStatusBlock(record->securityInfo);
  e->lonePage = record->fullPageObject || record->imageDocument;
  // When the request came from an existing entry, this is a second holder for the same file;
  // SHL_PushEntry merges the two when it updates that entry.
  if (e->postDataIsFile && e->postData) e->postFile = NewPostFile(e->postData);
  if ((title && !e->title) || (record->address && !e->address) || (e->postDataIsFile && e->postData && !e->postFile) ||
      (record->wysiwygAddress && !e->altAddress)) {
    FreeEntry(context, e);
    return nullptr;
  }
  // Saved form values are held only when the request goes back to the same document at that
  // position. Another page's form must not receive them.
  if (e->replacePosition > 0 && record->savedForms)
    if (HistoryEntry* q = SHL_EntryAtIndex(ListOf(context), e->replacePosition))
      if (SameDocument(q->address, e->address)) e->savedForms = g_saved.holdForms(record->savedForms);
  return e;
}

HistoryEntry* SHL_RetainEntry(HistoryEntry* entry) {
  if (entry) ++entry->references;
  return entry;
}

void SHL_ReleaseEntry(ViewContext* context, HistoryEntry* entry) {
  if (entry && --entry->references == 0) FreeEntry(context, entry);
}

// Takes over the caller's reference on every path: the entry is either stored in the list or
// released. The checks run in order: a reload is dropped, a matching entry is updated in place,
// and only then is a new one appended.
void SHL_PushEntry(ViewContext* context, HistoryEntry* entry) {
  ViewHistory* list = ListOf(context);
  if (!entry) return;
  if (!list || !list->list) {
    SHL_ReleaseEntry(context, entry);
    return;
  }
  if (entry->address && strcmp(entry->address, "about:editfilenew") == 0) {
    // Copied before anything changes, so a failure leaves a whole entry to release. The renaming
    // comes before the reload check, so a second new editor document counts as the same address as
    // the first.
    char* blank = strdup("file:///Untitled");
    if (!blank) {
      SHL_ReleaseEntry(context, entry);
      return;
    }
    free(entry->address);
    entry->address = blank;
    free(entry->title);
    entry->title = nullptr;
  }
  // The whole address counts, so moving from "a" to "a#x" still adds an entry. Post data on either
  // side rules a reload out, since one address can answer two posts differently.
  HistoryEntry* current = list->current;
  if (current && !current->postData && !entry->postData && entry->replacePosition == 0 &&
      Equal(current->address, entry->address)) {
    SHL_ReleaseEntry(context, entry);  // a reload adds nothing
    return;
  }
  if (context->type != 0 && entry->replacePosition == 0) {
    // Windows other than browsers keep their latest document only.
    while (void* e = XP_ListPopFront(list->list)) SHL_ReleaseEntry(context, static_cast<HistoryEntry*>(e));
    list->entryCount = 0;
    SetCurrent(list, 0);
  }
  if (!entry->address || !*entry->address) {
    SHL_ReleaseEntry(context, entry);
    return;
  }
  // A position that is no longer in the list finds no entry, and the push goes on as a new one.
  if (entry->replacePosition > 0)
    if (HistoryEntry* q = SHL_EntryAtIndex(list, entry->replacePosition)) {
      bool sameAddress = Equal(q->address, entry->address);
      // If q has address A and alternate address B, a request for A or B updates q, while one for
      // C is pushed as new unless q's replaceFlag is set. Requests made by
      // SHL_URLFromEntryAltAddress are recognised this way.
      bool normalPush = !sameAddress && !q->replaceFlag && (!q->altAddress || !Equal(q->altAddress, entry->address));
      if (!normalPush) {
        // A request made from q names q's own post-data file: the two share
        // it, so letting the entry go leaves q's file in place.
        SharePostFile(q, entry);
        Update(list, q, entry);
        SHL_ReleaseEntry(context, entry);
        SHL_UpdateNavigation(context);
        return;
      }
    }
  entry->visitTime = time(nullptr);
  // Going somewhere new drops the forward entries: with five entries and the third current, the
  // fifth and fourth go and the new one becomes the fourth.
  while (list->entryCount > list->currentIndex) {
    SHL_ReleaseEntry(context, static_cast<HistoryEntry*>(XP_ListPopBack(list->list)));
    --list->entryCount;
  }
  // The loop above left the current entry last, so trimming the front moves count and index
  // together. With a limit of 50 and the fiftieth current, one entry goes and the new one is again
  // number 50. A limit of 0 means no trimming.
  if (list->maxLength > 0)
    while (list->currentIndex >= list->maxLength && list->entryCount > 0) {
      SHL_ReleaseEntry(context, static_cast<HistoryEntry*>(XP_ListPopFront(list->list)));
      --list->entryCount;
      --list->currentIndex;
    }
  XP_ListPushBack(list->list, entry);
  list->entryCount = XP_ListLength(list->list);
  SetCurrent(list, list->currentIndex + 1);
  SHL_UpdateNavigation(context);
}

namespace {

// Builds a request that repeats the entry. Texts, post data and the security block are copies
// owned by the record.
URLRecord* RequestFrom(ViewContext* context, HistoryEntry* e, const char* address) {
  if (!e) return nullptr;
  URLRecord* r = NET_AllocURLRecord(address, 0);
  if (!r) return nullptr;
  r->method = e->method;
  r->referrer = Copy(e->referrer);
  r->postData = CopyBytes(e->postData, e->postDataLength);
  r->postDataLength = r->postData ? e->postDataLength : 0;
  r->postDataIsFile = e->postDataIsFile;
  r->postHeaders = Copy(e->postHeaders);
  r->lastModified = e->lastModified;
  r->docPosition = e->position;
  r->securityStatus = e->securityStatus;
  r->securityInfo = CopyStatusBlock(e->securityBlob);
  r->fromHistory = 1;
  // This is how the entry made from the answer finds its way back to this one in SHL_PushEntry. An
  // entry outside the list gives 0, which makes the answer an ordinary new document.
  r->historyReplacePosition = SHL_IndexOfEntry(ListOf(context), e);
  // Saved state is passed as plain pointers with no hold taken here; the entry goes on owning it.
  r->savedForms = e->savedForms;
  r->savedObjects = e->savedObjects;
  r->savedFrameset = e->savedFrameset;
  // Any failed copy gives up the whole request, because asking without the post data or its
  // headers would be a different request.
  if ((e->referrer && !r->referrer) || (e->postData && !r->postData) || (e->postHeaders && !r->postHeaders) ||
      (e->securityBlob && !r->securityInfo)) {
    NET_ReleaseURLRecord(r);
    return nullptr;
  }
  return r;
}

}  // namespace

URLRecord* SHL_URLFromEntry(ViewContext* context, HistoryEntry* entry) {
  return entry ? RequestFrom(context, entry, entry->address) : nullptr;
}

URLRecord* SHL_URLFromEntryAltAddress(ViewContext* context, HistoryEntry* entry) {
  if (!entry) return nullptr;
  return RequestFrom(context, entry, entry->altAddress ? entry->altAddress : entry->address);
}

HistoryEntry* SHL_CurrentEntry(ViewHistory* list) { return list ? list->current : nullptr; }

HistoryEntry* SHL_PreviousEntry(ViewContext* context) {
  ViewHistory* list = ListOf(context);
  return list && list->currentIndex > 1 ? SHL_EntryAtIndex(list, list->currentIndex - 1) : nullptr;
}

HistoryEntry* SHL_NextEntry(ViewContext* context) {
  ViewHistory* list = ListOf(context);
  // With no current entry the index is 0, so the next entry is the first one.
  return list && list->currentIndex < list->entryCount ? SHL_EntryAtIndex(list, list->currentIndex + 1) : nullptr;
}

bool SHL_CanGoBack(ViewContext* context) { return SHL_PreviousEntry(context) != nullptr; }
bool SHL_CanGoForward(ViewContext* context) { return SHL_NextEntry(context) != nullptr; }

HistoryEntry* SHL_EntryAtIndex(ViewHistory* list, int32_t index) {
  // Positions run from 1 to entryCount; anything outside gives null, which callers rely on instead
  // of checking the range themselves.
  if (!list || !list->list || index < 1 || index > list->entryCount) return nullptr;
  return static_cast<HistoryEntry*>(XP_ListNth(list->list, index));
}

int32_t SHL_IndexOfEntry(ViewHistory* list, HistoryEntry* entry) {
  if (!list || !list->list || !entry) return 0;
  int index = XP_ListIndexOf(list->list, entry);
  return index > 0 ? index : 0;
}

void SHL_SetCurrentIndex(ViewHistory* list, int32_t index) {
  // Zero is allowed and leaves no current entry. The back and forward controls are not refreshed
  // here.
  if (list && list->list && index >= 0 && index <= list->entryCount) SetCurrent(list, index);
}

void SHL_SetPosition(ViewHistory* list, int32_t position) {
  if (list && list->current) list->current->position = position;
}

// Takes over the list of values from the caller. With no current entry to keep it, the list is
// dropped at once so that it does not leak; the plug-in and frame setters follow the same rule.
void SHL_SetSavedForms(ViewContext* context, LO_FormValueList* forms) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  if (!e) {
    if (forms) g_saved.dropForms(forms);
    return;
  }
  if (e->savedForms) g_saved.dropForms(e->savedForms);
  e->savedForms = forms;
}

void SHL_SetSavedPlugins(ViewContext* context, LO_SavedObjectList* objects) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  if (!e) {
    if (objects) g_saved.dropObjects(objects);
    return;
  }
  if (e->savedObjects) g_saved.dropObjects(e->savedObjects);
  e->savedObjects = objects;
}

void SHL_SetSavedFrames(ViewContext* context, LO_SavedFrameset* frameset) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  if (!e) {
    if (frameset) g_saved.dropFrameset(frameset);
    return;
  }
  if (e->savedFrameset) g_saved.dropFrameset(e->savedFrameset);
  e->savedFrameset = frameset;
}

// The accessors lend the entry's own pointers, which hold only while the entry lives and the field
// is not replaced.
const char* SHL_EntryAddress(const HistoryEntry* entry) { return entry ? entry->address : nullptr; }
const char* SHL_EntryTitle(const HistoryEntry* entry) { return entry ? entry->title : nullptr; }
int64_t SHL_EntryVisitTime(const HistoryEntry* entry) { return entry ? int64_t(entry->visitTime) : 0; }
int64_t SHL_EntryLastModified(const HistoryEntry* entry) { return entry ? int64_t(entry->lastModified) : 0; }
void SHL_SetEntryVisitTime(HistoryEntry* entry, int64_t when) {
  if (entry) entry->visitTime = static_cast<time_t>(when);
}
int32_t SHL_EntryPosition(const HistoryEntry* entry) { return entry ? entry->position : 0; }
bool SHL_EntryIsLonePage(const HistoryEntry* entry) { return entry && entry->lonePage; }
bool SHL_EntryWasSecure(const HistoryEntry* entry) { return entry && entry->securityStatus > 0; }
LO_FormValueList* SHL_EntrySavedForms(const HistoryEntry* entry) { return entry ? entry->savedForms : nullptr; }
LO_SavedObjectList* SHL_EntrySavedPlugins(const HistoryEntry* entry) { return entry ? entry->savedObjects : nullptr; }
LO_SavedFrameset* SHL_EntrySavedFrames(const HistoryEntry* entry) { return entry ? entry->savedFrameset : nullptr; }

void SHL_SetSavedDecoder(ViewContext* context, LkDecoder* decoder) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  if (!e) {
    if (decoder) lk_PostReleaseDecoderFor(context, decoder);
    return;
  }
  // Saving the decoder that is already there must not give it back, or the entry would keep a
  // released one.
  if (e->savedDecoder && e->savedDecoder != decoder) lk_PostReleaseDecoderFor(context, e->savedDecoder);
  e->savedDecoder = decoder;
}

LkDecoder* SHL_EntrySavedDecoder(const HistoryEntry* entry) { return entry ? entry->savedDecoder : nullptr; }

// ---- Navigation, titles, page services ----------------------------------------------

void SHL_UpdateNavigation(ViewContext* context) {
  if (!context) return;
  // A frame's window refreshes its parent first, and so on up to the outermost grid, before its
  // own state is told.
  if (context->isGridCell && context->gridParent) SHL_UpdateNavigation(context->gridParent);
  int told = SHL_CanGoForward(context) ? FE_EnableForward(context) : FE_DisableForward(context);
  if (told != 0) return;  // the window is not listening: back stays as it was
  if (SHL_CanGoBack(context)) FE_EnableBack(context);
  else FE_DisableBack(context);
}

void SHL_SetCurrentTitle(ViewHistory* list, const char* title) {
  HistoryEntry* e = SHL_CurrentEntry(list);
  if (!e) return;
  char* copy = Copy(title);
  // A failed copy keeps the old title, while a null title clears it on purpose.
  if (title && !copy) return;
  free(e->title);
  e->title = copy;
  if (!e->address || !title) return;
  // Global history takes a URL record, so one is made from the address just for this call.
  if (URLRecord* r = NET_AllocURLRecord(e->address, 0)) {
    GH_SetTitle(r, title, 0);
    NET_ReleaseURLRecord(r);
  }
}

bool SHL_HasPageServices(ViewContext* context) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  return e && e->pageServicesAddress && *e->pageServicesAddress;
}

const char* SHL_PageServicesAddress(ViewContext* context) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  return e ? e->pageServicesAddress : nullptr;
}

// Offsets count from 0 and positions from 1, so offset 0 is the first entry and -1 gives null.
HistoryEntry* SHL_EntryAtOffset(ViewHistory* list, int32_t offset) { return SHL_EntryAtIndex(list, offset + 1); }

XPObjectList* SHL_EntryList(ViewHistory* list) { return list ? list->list : nullptr; }

// ---- Copies ------------------------------------------------------------------------

HistoryEntry* SHL_CopyEntry(const HistoryEntry* from) {
  if (!from) return nullptr;
  auto* e = static_cast<HistoryEntry*>(calloc(1, sizeof(HistoryEntry)));
  if (!e) return nullptr;
  e->references = 1;
  e->uniqueId = gNextId++;
  e->title = Copy(from->title);
  e->address = Copy(from->address);
  e->contentName = Copy(from->contentName);
  e->referrer = Copy(from->referrer);
  e->postData = CopyBytes(from->postData, from->postDataLength);
  e->postDataLength = e->postData ? from->postDataLength : 0;
  e->postDataIsFile = from->postDataIsFile;
  // The copy shares the holder rather than making a new one, so the file stays until both the
  // entry and its copy are gone.
  e->postFile = HoldPostFile(from->postFile);
  e->postHeaders = Copy(from->postHeaders);
  e->method = from->method;
  memcpy(e->requestFlags, from->requestFlags, sizeof e->requestFlags);
  e->position = from->position;
  e->securityFlags = from->securityFlags;
  e->securityStatus = from->securityStatus;
  e->securityBlob = CopyStatusBlock(from->securityBlob);
  e->lastModified = from->lastModified;
  e->altAddress = Copy(from->altAddress);
  e->shownAddress = Copy(from->shownAddress);
  e->pageServicesAddress = Copy(from->pageServicesAddress);
  e->lonePage = from->lonePage;
  bool failed = false;
  // A null field whose source is not null means that a copy failed. Saved forms, plug-in data,
  // frames and the decoder are not carried over, so they are not checked.
  for (auto [field, text] : {std::pair{e->title, from->title},
                             {e->address, from->address},
                             {e->contentName, from->contentName},
                             {e->referrer, from->referrer},
                             {e->postData, from->postData},
                             {e->postHeaders, from->postHeaders},
                             {e->altAddress, from->altAddress},
                             {e->shownAddress, from->shownAddress},
                             {e->pageServicesAddress, from->pageServicesAddress}})
    failed |= text && !field;
  if (failed || (from->securityBlob && !e->securityBlob)) {  // a stored block is always well-formed
    // A null context will do, because a copy has no saved decoder to hand back.
    FreeEntry(nullptr, e);
    return nullptr;
  }
  return e;
}

void SHL_CopyList(ViewContext* context, ViewContext* source) {
  ViewHistory* list = ListOf(context);
  ViewHistory* from = ListOf(source);
  if (!list || !from || !from->list) return;
  // Runs only after the source proved to have a list, so a failed call leaves the target's history
  // as it was. The two windows must differ, or the source would be emptied before it is copied.
  SHL_FreeList(context);
  list->list = XP_ListMake();
  list->maxLength = from->maxLength;
  if (!list->list) return;
  for (int32_t i = 1; i <= from->entryCount; ++i) {
    HistoryEntry* e = SHL_EntryAtIndex(from, i);
    // An editor's unsaved document cannot be asked for again elsewhere.
    if (source->isEditor && (Equal(e->address, "file:///Untitled") || Equal(e->address, "about:editfilenew"))) continue;
    HistoryEntry* copy = SHL_CopyEntry(e);
    // When memory runs out the entries copied so far are kept as a shorter list.
    if (!copy) break;
    XP_ListPushBack(list->list, copy);
  }
  list->entryCount = XP_ListLength(list->list);
  // The copy starts at its first entry, whatever position the source was at.
  SetCurrent(list, list->entryCount > 0 ? 1 : 0);
  SHL_UpdateNavigation(context);
}

BMK_Node* SHL_EntryAsBookmark(const HistoryEntry* entry) {
  // A posted page cannot be repeated from its address alone, so it gets no bookmark.
  if (!entry || entry->postData) return nullptr;
  std::string name;
  if (entry->title && *entry->title) {
    name = entry->title;
  } else {
    const char* address = entry->address ? entry->address : "";
    if (const char* colon = strchr(address, ':')) {
      address = colon + 1;
      if (address[0] == '/') address += address[1] == '/' ? 2 : 1;
    }
    // Holds the 30 characters asked for below and their NUL.
    char shortened[31];
    I18N_MidTruncate(0, address, shortened, 30);
    name = shortened;
  }
  return BMK_MakeLinkEntry(name.c_str(), entry->address, nullptr, entry->visitTime);
}

void SHL_InstallSavedStateOps(const SHL_SavedStateOps& ops, const char* by) { FE_InstallSlots(g_saved, ops, by); }
void SHL_ResetSavedStateOps() { g_saved = kSavedStateDefaults; }
const SHL_SavedStateOps& SHL_SavedState() { return g_saved; }
