// URL record allocation, reference counting and the response-header arrays.
// Invariant: headerNames and headerValues are both null (capacity 0) or both
// hold headerCapacity slots of which the first headerCount are owned copies,
// each value in the block of its name.
#include "net/neturl.h"

#include <cstdlib>
#include <cstring>

#include "charset/csid.h"
#include "net/nethistory.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

namespace {

// Creates, shares and destroys URL records and collects their response headers. A record starts
// zero-filled with one reference, so an unset pointer is null and can be freed like a set one. The
// header arrays start small and double as NET_AddResponseHeader fills them; when that fails, the
// headers gathered so far are dropped through NET_ClearResponseHeaders, which the last release
// uses too.
constexpr int32_t kInitialHeaderSlots = 10;
constexpr int32_t kHeaderGrowthLimit = 15999;

char* CopyText(const char* text) { return text ? strdup(text) : nullptr; }

void FreeList(char** list) {
  if (!list) return;
  // Relies on the closing null entry; the list carries no count.
  for (char** p = list; *p; ++p) free(*p);
  free(list);
}

bool MakeHeaderArrays(URLRecord* r, int32_t slots) {
  r->headerNames = static_cast<char**>(calloc(slots, sizeof(char*)));
  r->headerValues = static_cast<char**>(calloc(slots, sizeof(char*)));
  // One array without the other would break the pairing of names and values, so a half success is
  // undone.
  if (!r->headerNames || !r->headerValues) {
    free(r->headerNames);
    free(r->headerValues);
    r->headerNames = r->headerValues = nullptr;
    return false;
  }
  r->headerCapacity = slots;
  r->headerCount = 0;
  return true;
}

}  // namespace

URLRecord* NET_AllocURLRecord(const char* address, int32_t reloadMethod) {
  auto* r = static_cast<URLRecord*>(calloc(1, sizeof(URLRecord)));
  if (!r) return nullptr;
  r->reloadMethod = reloadMethod;
  r->refCount = 1;
  if (!MakeHeaderArrays(r, kInitialHeaderSlots)) {
    free(r);
    return nullptr;
  }
  if (address) {
    r->address = strdup(address);
    if (!r->address) {
      // The header arrays already exist at this point and must go before the record that points to
      // them.
      NET_ClearResponseHeaders(r);
      free(r);
      return nullptr;
    }
  }
  return r;
}

URLRecord* NET_RetainURLRecord(URLRecord* record) {
  if (record) record->refCount++;
  return record;
}

int NET_ReleaseURLRecord(URLRecord* r) {
  if (!r) return 0;
  // Returns the references left. 0 means that the record is gone, or that null was passed.
  if (--r->refCount > 0) return r->refCount;
  // A new owned string field has to be added to this list, or it leaks with each record. Borrowed
  // fields must stay out of it.
  char* owned[] = {r->address,
                   r->userName,
                   r->password,
                   r->newURI,
                   r->connectHost,
                   r->referrer,
                   r->postData,
                   r->postHeaders,
                   r->requestHeaderBlock,
                   r->windowTarget,
                   r->contentType,
                   r->dispositionFileName,
                   r->contentEncoding,
                   r->macCreator,
                   r->macType,
                   r->contentCharset,
                   r->boundary,
                   r->redirectAddress,
                   r->authChallenge,
                   r->proxyAuthChallenge,
                   r->protectionTemplate,
                   r->refreshAddress,
                   r->wysiwygAddress,
                   r->cacheFileName,
                   r->errorText,
                   r->pageServicesAddress,
                   r->originAddress};
  for (char* s : owned) free(s);
  free(r->windowOptions);
  free(r->displayOptions);
  free(r->securityInfo);
  free(r->expectedSecurity);
  free(r->uploadTextModes);
  FreeList(r->uploadFiles);
  FreeList(r->uploadTargets);
  NET_ClearResponseHeaders(r);
  free(r);
  return 0;
}

void NET_ClearResponseHeaders(URLRecord* r) {
  if (!r) return;
  // A header's value lives in its name's block.
  if (r->headerNames)
    for (int32_t i = 0; i < r->headerCount; ++i) free(r->headerNames[i]);
  free(r->headerNames);
  free(r->headerValues);
  // Nulls and zeros leave the record usable: the next added header allocates fresh arrays.
  r->headerNames = r->headerValues = nullptr;
  r->headerCount = 0;
  r->headerCapacity = 0;
}

bool NET_AddResponseHeader(URLRecord* r, const char* name, const char* value) {
  if (!r) return false;
  // A failure earlier left no arrays: start over with the first size rather
  // than doubling a capacity of 0.
  if (!r->headerNames || !r->headerValues) {
    NET_ClearResponseHeaders(r);
    if (!MakeHeaderArrays(r, kInitialHeaderSlots)) return false;
  }
  if (r->headerCount >= r->headerCapacity) {
    // Capacities run 10, 20, 40 and so on up to 10,240. The next doubling, 20,480, exceeds the
    // limit, so header 10,241 discards all the headers and returns false.
    int32_t grown = r->headerCount * 2;
    if (grown > kHeaderGrowthLimit) {
      NET_ClearResponseHeaders(r);
      return false;
    }
    auto* names = static_cast<char**>(realloc(r->headerNames, grown * sizeof(char*)));
    // Stored at once, because a successful realloc has invalidated the old pointer. If the second
    // realloc then fails, clearing still frees the right blocks, as headerCount has not changed.
    if (names) r->headerNames = names;
    auto* values = names ? static_cast<char**>(realloc(r->headerValues, grown * sizeof(char*))) : nullptr;
    if (values) r->headerValues = values;
    if (!names || !values) {
      NET_ClearResponseHeaders(r);
      return false;
    }
    r->headerCapacity = grown;
  }
  // One block for the name and its value, as many headers as a reply has.
  const size_t nameSize = strlen(name ? name : "") + 1, valueSize = strlen(value ? value : "") + 1;
  char* n = static_cast<char*>(malloc(nameSize + valueSize));
  if (!n) {
    NET_ClearResponseHeaders(r);
    return false;
  }
  memcpy(n, name ? name : "", nameSize);
  memcpy(n + nameSize, value ? value : "", valueSize);
  r->headerNames[r->headerCount] = n;
  r->headerValues[r->headerCount] = n + nameSize;
  r->headerCount++;
  return true;
}

int NET_URLRecordCharset(const URLRecord* r) {
  // A charset of 0 counts as not set and falls back to that of the locale.
  if (r && r->charset) return r->charset;
  return I18N_CharsetIDFromName(FE_LocaleCharsetText());
}

bool NET_SetConnectHost(URLRecord* r, const char* host) {
  // The old host is freed before the copy, so host must not point into the record's own
  // connectHost. A null host empties the field and also returns true.
  free(r->connectHost);
  r->connectHost = CopyText(host);
  return r->connectHost == nullptr;
}

bool NET_NotMultipartPart(const URLRecord* r) { return r && !r->multipartPart; }

void NET_AddRootSlash(URLRecord* r) {
  if (!r || !r->address) return;
  const char* colon = strchr(r->address, ':');
  // The short-circuit matters: colon[2] is read only after colon[1] proved to be a slash, so an
  // address ending in the colon is not read past its end.
  if (!colon || colon[1] != '/' || colon[2] != '/') return;
  const char* host = colon + 3;
  if (!*host || strchr(host, '/')) return;
  // Runs before the change, so the visit is recorded while the record still has the address
  // without the slash.
  GH_RecordVisit(r);
  size_t len = strlen(r->address);
  char* grown = static_cast<char*>(realloc(r->address, len + 2));
  // A failed realloc leaves the old block valid, so the record keeps its unchanged address and
  // addressRewritten is not set.
  if (!grown) return;
  grown[len] = '/';
  grown[len + 1] = '\0';
  r->address = grown;
  r->addressRewritten = 1;
}
