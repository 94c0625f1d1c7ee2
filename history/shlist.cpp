// Session history: each window's back-and-forward list of the documents it
// showed, with what is needed to ask for each again and the state saved
// when it was left (form values, plug-in data, the frame grid), which a
// request made from the entry carries back to layout.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "history/ghist.h"
#include "history/shentry.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "runtime/xp_list.h"
#include "shell/viewcontext.h"


namespace {

uint32_t gNextId = 1;

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

void Replace(char** field, const char* text) {
  char* copy = Copy(text);
  free(*field);
  *field = copy;
}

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
  if (*end || value < 3 || value > 32766) return 50;
  return static_cast<int32_t>(value);
}

// Equal once everything from "#" on is left out.
bool SameDocument(const char* a, const char* b) {
  if (!a || !b) return false;
  size_t la = strcspn(a, "#"), lb = strcspn(b, "#");
  return la == lb && strncmp(a, b, la) == 0;
}

bool Equal(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

ViewHistory* ListOf(ViewContext* context) { return context ? &context->history : nullptr; }

void SetCurrent(ViewHistory* list, int32_t index) {
  list->currentIndex = index;
  list->current = list->list && index > 0 ? static_cast<HistoryEntry*>(XP_ListNth(list->list, index)) : nullptr;
}

void FreeEntry(HistoryEntry* e) {
  if (e->postDataIsFile && e->postData) unlink(e->postData);
  for (char* text : {e->title, e->address, e->referrer, e->postData, e->postHeaders, e->cacheAddress, e->altAddress,
                     e->pageServicesAddress})
    free(text);
  if (e->savedForms) LO_DropFormValueList(e->savedForms);
  if (e->savedObjects) LO_DropSavedObjectList(e->savedObjects);
  if (e->savedFrameset) LO_DropSavedFrameset(e->savedFrameset);
  free(e);
}

// The entry takes over its post data, headers and method from another. A
// post-data file it owned and no longer names goes; the one it takes is
// given up by the other entry when that one is about to be freed.
void TakeRequest(HistoryEntry* to, HistoryEntry* from) {
  Replace(&to->title, from->title);
  Replace(&to->address, from->address);
  if (to->postDataIsFile && to->postData && !Equal(to->postData, from->postData)) unlink(to->postData);
  free(to->postData);
  to->postData = CopyBytes(from->postData, from->postDataLength);
  to->postDataLength = from->postData ? from->postDataLength : 0;
  to->postDataIsFile = from->postDataIsFile;
  Replace(&to->postHeaders, from->postHeaders);
  to->method = from->method;
  to->position = from->position;
  to->uniqueId = gNextId++;
}

void Update(ViewHistory* list, HistoryEntry* q, HistoryEntry* entry) {
  if (q->replaceFlag) TakeRequest(q, entry);
  Replace(&q->referrer, entry->referrer);
  Replace(&q->cacheAddress, entry->cacheAddress);
  Replace(&q->altAddress, entry->altAddress);
  Replace(&q->pageServicesAddress, entry->pageServicesAddress);
  q->securityStatus = entry->securityStatus;
  q->lastModified = entry->lastModified;
  q->visitTime = time(nullptr);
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
  list->maxLength = LimitFromEnvironment();
}

void SHL_FreeList(ViewContext* context) {
  ViewHistory* list = ListOf(context);
  if (!list || !list->list) return;
  while (void* e = XP_ListPopFront(list->list)) SHL_ReleaseEntry(context, static_cast<HistoryEntry*>(e));
  XP_ListFree(list->list);
  *list = ViewHistory{};
}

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
  e->pageServicesAddress = Copy(record->pageServicesAddress);
  e->lonePage = record->fullPageObject || record->imageDocument;
  if ((title && !e->title) || (record->address && !e->address)) {
    FreeEntry(e);
    return nullptr;
  }
  if (e->replacePosition > 0 && record->savedForms)
    if (HistoryEntry* q = SHL_EntryAtIndex(ListOf(context), e->replacePosition))
      if (SameDocument(q->address, e->address)) e->savedForms = LO_HoldFormValueList(record->savedForms);
  return e;
}

HistoryEntry* SHL_RetainEntry(HistoryEntry* entry) {
  if (entry) ++entry->references;
  return entry;
}

void SHL_ReleaseEntry(ViewContext*, HistoryEntry* entry) {
  if (entry && --entry->references == 0) FreeEntry(entry);
}

void SHL_PushEntry(ViewContext* context, HistoryEntry* entry) {
  ViewHistory* list = ListOf(context);
  if (!entry) return;
  if (!list || !list->list) {
    SHL_ReleaseEntry(context, entry);
    return;
  }
  if (entry->address && strcmp(entry->address, "about:editfilenew") == 0) {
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
  if (entry->replacePosition > 0)
    if (HistoryEntry* q = SHL_EntryAtIndex(list, entry->replacePosition)) {
      bool sameAddress = Equal(q->address, entry->address);
      bool normalPush = !sameAddress && !q->replaceFlag && (!q->altAddress || !Equal(q->altAddress, entry->address));
      if (!normalPush) {
        Update(list, q, entry);
        // A request made from q names q's own post-data file: q keeps it
        // (the entry goes now, so its flag means nothing to anyone else).
        if (entry->references == 1 && entry->postDataIsFile && q->postDataIsFile && Equal(q->postData, entry->postData))
          entry->postDataIsFile = 0;
        SHL_ReleaseEntry(context, entry);
        return;
      }
    }
  entry->visitTime = time(nullptr);
  while (list->entryCount > list->currentIndex) {
    SHL_ReleaseEntry(context, static_cast<HistoryEntry*>(XP_ListPopBack(list->list)));
    --list->entryCount;
  }
  if (list->maxLength > 0)
    while (list->currentIndex >= list->maxLength && list->entryCount > 0) {
      SHL_ReleaseEntry(context, static_cast<HistoryEntry*>(XP_ListPopFront(list->list)));
      --list->entryCount;
      --list->currentIndex;
    }
  XP_ListPushBack(list->list, entry);
  list->entryCount = XP_ListLength(list->list);
  SetCurrent(list, list->currentIndex + 1);
}

namespace {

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
  r->fromHistory = 1;
  r->historyReplacePosition = SHL_IndexOfEntry(ListOf(context), e);
  r->savedForms = e->savedForms;
  r->savedObjects = e->savedObjects;
  r->savedFrameset = e->savedFrameset;
  if ((e->referrer && !r->referrer) || (e->postData && !r->postData) || (e->postHeaders && !r->postHeaders)) {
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
  return list && list->currentIndex < list->entryCount ? SHL_EntryAtIndex(list, list->currentIndex + 1) : nullptr;
}

bool SHL_CanGoBack(ViewContext* context) { return SHL_PreviousEntry(context) != nullptr; }
bool SHL_CanGoForward(ViewContext* context) { return SHL_NextEntry(context) != nullptr; }

HistoryEntry* SHL_EntryAtIndex(ViewHistory* list, int32_t index) {
  if (!list || !list->list || index < 1 || index > list->entryCount) return nullptr;
  return static_cast<HistoryEntry*>(XP_ListNth(list->list, index));
}

int32_t SHL_IndexOfEntry(ViewHistory* list, HistoryEntry* entry) {
  if (!list || !list->list || !entry) return 0;
  int index = XP_ListIndexOf(list->list, entry);
  return index > 0 ? index : 0;
}

void SHL_SetCurrentIndex(ViewHistory* list, int32_t index) {
  if (list && list->list && index >= 0 && index <= list->entryCount) SetCurrent(list, index);
}

void SHL_SetPosition(ViewHistory* list, int32_t position) {
  if (list && list->current) list->current->position = position;
}

void SHL_SetSavedForms(ViewContext* context, LO_FormValueList* forms) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  if (!e) {
    if (forms) LO_DropFormValueList(forms);
    return;
  }
  if (e->savedForms) LO_DropFormValueList(e->savedForms);
  e->savedForms = forms;
}

void SHL_SetSavedPlugins(ViewContext* context, LO_SavedObjectList* objects) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  if (!e) {
    if (objects) LO_DropSavedObjectList(objects);
    return;
  }
  if (e->savedObjects) LO_DropSavedObjectList(e->savedObjects);
  e->savedObjects = objects;
}

void SHL_SetSavedFrames(ViewContext* context, LO_SavedFrameset* frameset) {
  HistoryEntry* e = SHL_CurrentEntry(ListOf(context));
  if (!e) {
    if (frameset) LO_DropSavedFrameset(frameset);
    return;
  }
  if (e->savedFrameset) LO_DropSavedFrameset(e->savedFrameset);
  e->savedFrameset = frameset;
}

const char* SHL_EntryAddress(const HistoryEntry* entry) { return entry ? entry->address : nullptr; }
const char* SHL_EntryTitle(const HistoryEntry* entry) { return entry ? entry->title : nullptr; }
int32_t SHL_EntryPosition(const HistoryEntry* entry) { return entry ? entry->position : 0; }
bool SHL_EntryIsLonePage(const HistoryEntry* entry) { return entry && entry->lonePage; }
bool SHL_EntryWasSecure(const HistoryEntry* entry) { return entry && entry->securityStatus > 0; }
LO_FormValueList* SHL_EntrySavedForms(const HistoryEntry* entry) { return entry ? entry->savedForms : nullptr; }
LO_SavedObjectList* SHL_EntrySavedPlugins(const HistoryEntry* entry) { return entry ? entry->savedObjects : nullptr; }
LO_SavedFrameset* SHL_EntrySavedFrames(const HistoryEntry* entry) { return entry ? entry->savedFrameset : nullptr; }
