// The edit document's record, its registry and its META table. The
// registry is the only authority on whether a pointer is a live document;
// the magic word only backs up assertions.
#include "editor/edtdoc.h"

#include <strings.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "editor/edtfinish.h"
#include "editor/edthist.h"
#include "editor/edtinsert.h"
#include "editor/edtload.h"
#include "editor/edtprobe.h"
#include "editor/edtrelay.h"
#include "editor/edtsizer.h"
#include "layout/layout.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {
// A function-local static exists from its first use, whatever order other files initialise in.
// Pointers are looked up by value and not followed, so a stale one can be asked about.
std::unordered_set<const CEditDocument*>& Live() {
  static std::unordered_set<const CEditDocument*> live;
  return live;
}
// One document per context: creating a second one for the same context takes over the entry, while
// the first stays in Live.
std::unordered_map<const ViewContext*, CEditDocument*>& ByContext() {
  static std::unordered_map<const ViewContext*, CEditDocument*> map;
  return map;
}
}  // namespace

// ---- Creation and destruction -----------------------------------------------------

CEditDocument* CEditDocument::Create(ViewContext* context, bool plainTextImport) {
  auto* doc = new (std::nothrow) CEditDocument;
  if (!doc) return nullptr;
  doc->context = context;
  doc->plainTextImport = plainTextImport;
  if (context) doc->charset = context->charset.docCharset;
  EDIT_InitTagSets();
  doc->root = new (std::nothrow) CEditRootDocElement(doc);
  // The delete runs Destroy, which returns at once on a zero magic: there is no history or
  // registry entry to take down yet.
  if (!doc->root) {
    doc->magic = 0;
    delete doc;
    return nullptr;
  }
  doc->loadParent = doc->root;
  doc->history = GetEditHistory(doc);
  // Layout frees the elements a relayout replaces; the leaves must hear of it.
  LO_SetEditorUnlink(EDIT_UnlinkLayoutElement);
  // Registration waits until the root exists, so a failed creation leaves both registries
  // unchanged.
  Live().insert(doc);
  if (context) ByContext()[context] = doc;
  return doc;
}

bool CEditDocument::IsValidDocument(const CEditDocument* document) {
  // Membership is settled before the magic is read, because the pointer may lead to freed memory.
  if (!document || !Live().count(document)) return false;
  assert(document->magic == kMagic);
  return true;
}

CEditDocument* CEditDocument::OfContext(const ViewContext* context) {
  // Uses find because operator[] would add an empty entry for a context that has no document.
  auto it = ByContext().find(context);
  return it == ByContext().end() ? nullptr : it->second;
}

void CEditDocument::Destroy() {
  // A zero magic marks a document already torn down, so Destroy followed by delete does the work
  // once.
  if (!magic) return;
  // Nothing pending may reach the document once it is going: its timers
  // and the log let go of it first.
  DeleteDocumentTimers(this);
  ForgetSizing(this);
  ForgetImageRequests(this);
  if (history && history->document == this) history->document = nullptr;
  magic = 0;
  // Leaves the registry before the tree goes: from here IsValidDocument refuses the document, also
  // to code the element destructors reach.
  Live().erase(this);
  auto it = ByContext().find(context);
  // A newer document may have taken over the context, and its entry must stay.
  if (it != ByContext().end() && it->second == this) ByContext().erase(it);
  delete root;
  root = nullptr;
  for (EditMetaEntry* e : metaEntries) FreeMetaEntry(e);
  metaEntries.clear();
  PopAllParseLevels(this);
  if (history) ReleaseEditHistory(this);
  history = nullptr;
  free(baseTarget);
  free(title);
  free(backgroundImage);
  free(fontDefinition);
  free(extraBodyAttributes);
  // Destroy can be called without a delete, so the record must not keep pointers to freed strings.
  baseTarget = title = backgroundImage = fontDefinition = extraBodyAttributes = nullptr;
  FreeInsertStream(insertStream);
  insertStream = nullptr;
}

CEditDocument::~CEditDocument() { Destroy(); }

// Compares version numbers instead of keeping a flag: saved 3 and current 5 is modified, and
// MarkSaved makes both 5. Without a history the document counts as unmodified.
bool CEditDocument::IsModified() const { return history && history->currentVersion != history->savedVersion; }

void CEditDocument::MarkSaved() {
  typingRunOpen = false;
  if (history) history->savedVersion = history->currentVersion;
}

// ---- META table -----------------------------------------------------------------------

EditMetaEntry* NewMetaEntry(bool httpEquiv, const char* name, const char* content) {
  // The entry owns copies of both strings, and FreeMetaEntry releases them with it.
  auto* e = new (std::nothrow) EditMetaEntry;
  if (!e) return nullptr;
  e->httpEquiv = httpEquiv;
  e->name = name ? strdup(name) : nullptr;
  e->content = content ? strdup(content) : nullptr;
  return e;
}

void FreeMetaEntry(EditMetaEntry* entry) {
  if (!entry) return;
  free(entry->name);
  free(entry->content);
  delete entry;
}

namespace {
// An empty slot or a missing name matches nothing. Names compare without regard to case, and an
// http-equiv entry is distinct from a NAME entry of the same name.
bool SameMeta(const EditMetaEntry* a, bool httpEquiv, const char* name) {
  return a && a->httpEquiv == httpEquiv && a->name && name && strcasecmp(a->name, name) == 0;
}
}  // namespace

int32_t CEditDocument::CountMetaEntries() const {
  int32_t n = 0;
  for (EditMetaEntry* e : metaEntries) n += e != nullptr;
  return n;
}

// With slots A, empty, B the answer for B is 1, not 2; GetMetaEntry counts the same way, so the
// index can be passed to it.
int32_t CEditDocument::IndexOfMetaEntry(bool httpEquiv, const char* name) const {
  int32_t index = 0;
  for (EditMetaEntry* e : metaEntries) {
    if (!e) continue;
    if (SameMeta(e, httpEquiv, name)) return index;
    index++;
  }
  return -1;
}

// Returns a copy that the caller must free with FreeMetaEntry, or null when the index is out of
// range.
EditMetaEntry* CEditDocument::GetMetaEntry(int32_t index) const {
  if (index < 0) return nullptr;
  for (EditMetaEntry* e : metaEntries) {
    if (!e) continue;
    if (index-- == 0) return NewMetaEntry(e->httpEquiv, e->name, e->content);
  }
  return nullptr;
}

// Content that is null or empty removes the entry; other content replaces the matching entry or
// adds a new one.
void CEditDocument::SetMetaEntry(const EditMetaEntry* entry) {
  if (!entry || !entry->name) return;
  EditMetaEntry** slot = nullptr;
  for (EditMetaEntry*& e : metaEntries)
    if (SameMeta(e, entry->httpEquiv, entry->name)) slot = &e;
  if (entry->content && *entry->content) {
    // Copied before the old entry is freed, so running out of memory leaves the old one in place.
    EditMetaEntry* copy = NewMetaEntry(entry->httpEquiv, entry->name, entry->content);
    if (!copy) return;
    if (slot) {
      FreeMetaEntry(*slot);
      *slot = copy;
    } else {
      if (metaEntries.capacity() < 16) metaEntries.reserve(16);
      metaEntries.push_back(copy);
    }
  } else if (slot) {
    FreeMetaEntry(*slot);
    *slot = nullptr;
  }
}

// Matches by kind and name and ignores the content. Slots are emptied, not erased, so the vector
// keeps its length.
void CEditDocument::DeleteMetaEntry(const EditMetaEntry* entry) {
  if (!entry) return;
  for (EditMetaEntry*& e : metaEntries)
    if (SameMeta(e, entry->httpEquiv, entry->name)) {
      FreeMetaEntry(e);
      e = nullptr;
    }
}

// ---- Entry points ------------------------------------------------------------------------

CEditDocument* EDIT_CreateBuffer(ViewContext* context, bool plainText) {
  CEditDocument* doc = CEditDocument::Create(context, plainText);
  return doc;
}

// Deleting null does nothing, so a context without a document is accepted; otherwise the
// destructor also unregisters the document.
void EDIT_DestroyBuffer(ViewContext* context) { delete CEditDocument::OfContext(context); }

bool EDIT_IsEditorContext(ViewContext* context) { return CEditDocument::OfContext(context) != nullptr; }

const char* EDIT_EmptyDocumentText() { return "<html></html>"; }

namespace {
CEditDocument* ValidOf(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  return CEditDocument::IsValidDocument(doc) ? doc : nullptr;
}
}  // namespace

bool EDIT_IsEncrypted(ViewContext* context) {
  CEditDocument* doc = ValidOf(context);
  return doc && doc->encrypted;
}

// Returns the new state; false can also mean that the context has no document.
bool EDIT_ToggleEncrypted(ViewContext* context) {
  CEditDocument* doc = ValidOf(context);
  if (!doc) return false;
  doc->encrypted = !doc->encrypted;
  return doc->encrypted;
}

void EDIT_SetEncrypted(ViewContext* context) {
  if (CEditDocument* doc = ValidOf(context)) doc->encrypted = true;
}

void EDIT_ClearEncrypted(ViewContext* context) {
  if (CEditDocument* doc = ValidOf(context)) doc->encrypted = false;
}
