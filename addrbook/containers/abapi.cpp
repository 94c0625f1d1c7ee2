// The container functions of the address book's plain interface: each
// checks its handle against the open containers before it forwards.
#include "addrbook/containers/abapi.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/abvcard.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/xp_list.h"

namespace {
// Guards and forwards the calls of the plain interface: a handle is tested with AB_IsContainer,
// then the work is done by the container's own method, whose status is passed back. Directory
// narrows the same test to LDAP containers, and the replication calls go through it. Lists of
// containers are built from the server list and hold one reference per element, which
// AB_ReleaseContainerList gives back. File transfers and copy jobs run in steps: a begin call,
// continue calls until done is set, then a finish call. The only state kept here is the flag that
// limits the upgrade to one pass per run.
AB_LDAPContainerInfo* Directory(AB_ContainerInfo* c) {
  return AB_IsContainer(c) && c->GetType() == AB_LDAPContainer ? static_cast<AB_LDAPContainerInfo*>(c) : nullptr;
}
}  // namespace

bool AB_IsContainer(const AB_ContainerInfo* c) { return AB_IsOpenContainer(c); }

AB_Status AB_ReadContainerProperty(AB_ContainerInfo* c, uint32_t id, AB_ContainerPropertyValue** out) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  return c->GetPropertyNew(id, out);
}

// Reads each property even after one fails and answers the status of the last failure. With three
// ids of which the second fails, the third is still read and the second's status comes back. The
// array is allocated by then, so the caller has to release it after such a failure too. At least
// one zeroed slot is allocated, so a count of 0 still gives an array and not a null that looks
// like lack of memory.
AB_Status AB_ReadContainerProperties(AB_ContainerInfo* c, const uint32_t* ids, AB_ContainerPropertyValue** out,
                                     uint16_t* count) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  if (!ids || !out || !count) return AB_INVALID_ARGUMENT;
  *out = static_cast<AB_ContainerPropertyValue*>(std::calloc(*count ? *count : 1, sizeof(AB_ContainerPropertyValue)));
  if (!*out) return AB_OUT_OF_MEMORY;
  AB_Status last = AB_SUCCESS;
  for (uint16_t i = 0; i < *count; ++i)
    if (AB_Status st = c->GetProperty(ids[i], &(*out)[i]); st != AB_SUCCESS) last = st;
  return last;
}

AB_Status AB_WriteContainerProperty(AB_ContainerInfo* c, const AB_ContainerPropertyValue* v) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  return c->SetProperty(v);
}

// Not all or nothing: a value that is refused does not stop the later ones, and those already set
// stay set. The status is that of the last failure.
AB_Status AB_WriteContainerProperties(AB_ContainerInfo* c, const AB_ContainerPropertyValue* v, uint16_t count) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  if (!v) return AB_FAILURE;
  AB_Status last = AB_SUCCESS;
  for (uint16_t i = 0; i < count; ++i)
    if (AB_Status st = c->SetProperty(&v[i]); st != AB_SUCCESS) last = st;
  return last;
}

// The count must be the one the array was read with, since it decides which texts are freed before
// the block itself. Property 1 is the one whose value is an owned heap text.
AB_Status AB_ReleaseContainerPropertyValues(AB_ContainerPropertyValue* values, uint16_t count) {
  if (!values) return AB_SUCCESS;
  for (uint16_t i = 0; i < count; ++i)
    if (values[i].property == 1) std::free(values[i].u.string);
  std::free(values);
  return AB_SUCCESS;
}

bool AB_IsLocalContainer(AB_ContainerInfo* c) {
  return AB_IsContainer(c) && (c->GetType() == AB_PABContainer || c->GetType() == AB_MListContainer);
}

AB_ContainerInfo* AB_GetOwningContainer(AB_ContainerInfo* c) {
  if (!AB_IsContainer(c)) return nullptr;
  AB_ContainerInfo* owner = c->GetRootContainer();
  owner->Acquire();
  return owner;
}

LDIR_ServerRec* AB_GetContainerServer(AB_ContainerInfo* c) { return AB_IsContainer(c) ? c->GetDIRServer() : nullptr; }

// The container updates its properties before the record is fetched and stored, so changes it
// makes to the record there are part of what is written. A container without a server record
// answers AB_FAILURE.
AB_Status AB_SaveContainerServer(AB_ContainerInfo* c) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  c->UpdateProperties();
  LDIR_ServerRec* s = c->GetDIRServer();
  return s && LDIR_StoreServerPrefs(s) == 0 ? AB_SUCCESS : AB_FAILURE;
}

// Acquire and release refuse a bad handle with AB_INVALID_ARGUMENT, where the property and entry
// calls answer AB_INVALID_CONTAINER.
AB_Status AB_AcquireContainer(AB_ContainerInfo* c) {
  if (!AB_IsContainer(c)) return AB_INVALID_ARGUMENT;
  c->Acquire();
  return AB_SUCCESS;
}

AB_Status AB_ReleaseContainer(AB_ContainerInfo* c) {
  if (!AB_IsContainer(c)) return AB_INVALID_ARGUMENT;
  c->Release();
  return AB_SUCCESS;
}

int32_t AB_GetContainerColumnCount(AB_ContainerInfo* c) { return AB_IsContainer(c) ? c->GetNumColumns() : 0; }

AB_Status AB_GetContainerColumnIds(AB_ContainerInfo* c, AB_AttribID* out, int32_t* count) {
  if (!AB_IsContainer(c)) {
    // Gives a caller that loops over the count without looking at the status nothing to loop over.
    if (count) *count = 0;
    return AB_INVALID_CONTAINER;
  }
  return c->GetColumnAttribIDs(out, count);
}

AB_ColumnInfo* AB_GetContainerColumnInfo(AB_ContainerInfo* c, int32_t column) {
  return AB_IsContainer(c) ? c->GetColumnInfo(column) : nullptr;
}

void AB_ReleaseColumnInfo(AB_ColumnInfo* info) { AB_FreeColumnInfo(info); }

AB_Status AB_GetEntryAttributes(AB_ContainerInfo* c, uint32_t id, const AB_AttribID* attribs, AB_EntryValue** out,
                                uint16_t* count) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  return c->GetEntryAttributes(0, id, attribs, out, count, false);
}

AB_Status AB_GetEntryAttribute(AB_ContainerInfo* c, uint32_t id, AB_AttribID attrib, AB_EntryValue** out) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  // The container takes the count by address, so the 1 needs a variable. What comes back in it is
  // dropped, and the caller has only the status and the value to go by.
  uint16_t one = 1;
  return c->GetEntryAttributes(0, id, &attrib, out, &one, false);
}

AB_Status AB_SetEntryAttributes(ViewContext* context, AB_ContainerInfo* c, uint32_t id, const AB_EntryValue* values,
                                uint16_t count) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  return c->SetEntryAttributes(context, id, values, count);
}

AB_Status AB_SetEntryAttribute(ViewContext* context, AB_ContainerInfo* c, uint32_t id, const AB_EntryValue* value) {
  return AB_SetEntryAttributes(context, c, id, value, 1);
}

AB_Status AB_AddEntry(AB_ContainerInfo* c, const AB_EntryValue* values, uint16_t count, uint32_t* outId) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  // A valid container that takes no entries gets the same status as a bad handle; the two cannot
  // be told apart by the answer.
  if (!c->CanAddEntries()) return AB_INVALID_CONTAINER;
  return c->AddEntry(c->Context(), values, count, 0, outId, false);
}

// Builds the name, then the server record, puts the record in the list, opens its container and
// imports into that. The order matters: the container is looked up by the record, and the record
// needs its names first.
AB_Status AB_ImportIntoNewAddressBook(ViewContext* context, const char* path, void*, int32_t kind) {
  if (!context || !path) return AB_INVALID_ARGUMENT;
  if (kind == 0) return AB_SUCCESS;
  // The path is cut before decoding, so an encoded slash inside the name does not count as a
  // separator. "/tmp/My%20Book.ldif" gives "My%20Book.ldif", then "My Book.ldif", and at last "My
  // Book".
  const char* slash = std::strrchr(path, '/');
  std::string name = slash ? slash + 1 : path;
  // Decoding works in place and needs a writable, terminated buffer. Reading it back as a C string
  // picks up the shorter length.
  std::vector<char> decoded(name.begin(), name.end());
  decoded.push_back('\0');
  NET_DecodePercent(decoded.data());
  name = decoded.data();
  // The first dot counts, not the last: "a.b.ldif" becomes "a". A name that starts with a dot is
  // kept whole, as cutting it would leave nothing.
  if (const size_t dot = name.find('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  LDIR_ServerRec* server = LDIR_NewServer(LDIR_PERSONAL_AB);
  if (!server) return AB_OUT_OF_MEMORY;
  std::free(server->description);
  server->description = strdup(name.c_str());
  LDIR_MakeBranchName(server, nullptr);
  // The file is named after the branch, as the server list names it.
  static const char kServers[] = "ldap_2.servers.";
  std::free(server->fileName);
  server->fileName = nullptr;
  // The length without the terminator is 15, so "ldap_2.servers.MyBook" gives "MyBook.qa2". A
  // branch with nothing after the prefix leaves the file name null.
  if (server->branch && std::strlen(server->branch) > sizeof kServers - 1)
    server->fileName = strdup((std::string(server->branch + sizeof kServers - 1) + ".qa2").c_str());
  LDIR_AddServer(LDIR_ServerList(), server);  // the list holds the record from here on
  AB_ContainerInfo* c = nullptr;
  AB_Status st = AB_GetContainerForServer(context, server, &c);
  // The record is not freed on this path because the list owns it. Success without a container is
  // turned into a failure, so the caller never takes it for a finished import.
  if (st != AB_SUCCESS || !c) return st == AB_SUCCESS ? AB_FAILURE : st;
  st = c->ImportFile(context, path, kind, true);

  // Gives back the reference from the lookup whether or not the import worked; the book stays
  // reachable through the server list.
  c->Release();
  return st;
}

AB_Status AB_ExportContainer(ViewContext* context, AB_ContainerInfo* c, const char** path, void*, int32_t kind) {
  if (!AB_IsContainer(c)) return AB_INVALID_CONTAINER;
  return c->ExportFile(context, path ? *path : nullptr, kind, true);
}

// Expands to a whole return statement and names c twice, so it has to be the last statement of a
// function and c a plain variable.
#define AB_CHECKED(c, call) return AB_IsContainer(c) ? (c)->call : AB_INVALID_CONTAINER

// The state handed out here is what the continue, progress and finish calls expect back, together
// with the same container.
AB_Status AB_BeginFileImport(AB_ContainerInfo* c, const char* path, AB_TransferState** s, bool* done) {
  AB_CHECKED(c, ImportBegin(path, s, done));
}
AB_Status AB_ContinueFileImport(AB_ContainerInfo* c, AB_TransferState* s, bool* done) {
  AB_CHECKED(c, ImportStep(s, done));
}
AB_Status AB_FinishFileImport(AB_ContainerInfo* c, AB_TransferState* s) { AB_CHECKED(c, ImportFinish(s)); }
// Aborting makes the same call as finishing, for imports and exports alike. The difference is only
// that the caller stops before done was set.
AB_Status AB_AbortFileImport(AB_ContainerInfo* c, AB_TransferState* s) { AB_CHECKED(c, ImportFinish(s)); }
AB_Status AB_FileImportProgress(AB_ContainerInfo* c, AB_TransferState* s, uint32_t* position, uint32_t* size,
                                uint32_t* phase) {
  AB_CHECKED(c, ImportProgress(s, position, size, phase));
}
AB_Status AB_BeginFileExport(AB_ContainerInfo* c, const char* path, AB_TransferState** s, bool* done) {
  AB_CHECKED(c, ExportBegin(path, s, done));
}
AB_Status AB_ContinueFileExport(AB_ContainerInfo* c, AB_TransferState* s, bool* done) {
  AB_CHECKED(c, ExportStep(s, done));
}
AB_Status AB_FinishFileExport(AB_ContainerInfo* c, AB_TransferState* s) { AB_CHECKED(c, ExportFinish(s)); }
AB_Status AB_AbortFileExport(AB_ContainerInfo* c, AB_TransferState* s) { AB_CHECKED(c, ExportFinish(s)); }
AB_Status AB_FileExportProgress(AB_ContainerInfo* c, AB_TransferState* s, uint32_t* done, uint32_t* total) {
  AB_CHECKED(c, ExportProgress(s, done, total));
}
AB_Status AB_BeginCopyJob(AB_ContainerInfo* c, ViewContext* progress, AB_CopyRecord* r, int32_t* position, bool* done) {
  AB_CHECKED(c, BeginCopy(progress, r, position, done));
}
AB_Status AB_ContinueCopyJob(AB_ContainerInfo* c, ViewContext* progress, AB_CopyRecord* r, int32_t* position,
                             bool* done) {
  AB_CHECKED(c, CopyStep(progress, r, position, done));
}
AB_Status AB_FinishCopyJob(AB_ContainerInfo* c, ViewContext* progress, AB_CopyRecord* r) {
  AB_CHECKED(c, FinishCopy(progress, r));
}
// Unlike an aborted file transfer, an interrupted copy has a container method of its own, apart
// from FinishCopy.
AB_Status AB_InterruptCopyJob(AB_ContainerInfo* c, ViewContext* progress, AB_CopyRecord* r) {
  AB_CHECKED(c, InterruptCopy(progress, r));
}

#undef AB_CHECKED

// --- replication -------------------------------------------------------------

AB_ContainerInfo* AB_BeginReplication(ViewContext* context, LDIR_ServerRec* server) {
  return server ? AB_OpenReplication(context, server) : nullptr;
}

AB_Status AB_EndReplication(AB_ContainerInfo* c) {
  AB_LDAPContainerInfo* d = Directory(c);
  if (!d || !d->Replicating()) return AB_FAILURE;
  d->EndReplication();
  return AB_SUCCESS;
}

// Collects one value per replication attribute, at the same index as its name, and stores the row
// under the entry's distinguished name. An attribute with several values contributes only its
// first; one that is absent stays null, so the positions never shift.
AB_Status AB_ReplicateEntry(AB_ContainerInfo* c, LdcConnection* ld, LdcMessage* entry) {
  AB_LDAPContainerInfo* d = Directory(c);
  const AB_ReplicationAttribs* a = d ? d->GetReplicationAttribs() : nullptr;
  if (!a || !ld || !entry) return AB_FAILURE;
  // The value arrays are kept beside the pointers because values points into them. They may be
  // freed only after AddReplicaEntry has returned.
  std::vector<char**> held(a->count, nullptr);
  std::vector<char*> values(a->count, nullptr);
  for (uint16_t i = 0; i < a->count; ++i) {
    held[i] = LDC_GetValues(ld, entry, a->names[i]);
    values[i] = held[i] && held[i][0] ? held[i][0] : nullptr;
  }
  char* dn = LDC_EntryDN(ld, entry);
  const bool added = d->AddReplicaEntry(nullptr, dn, values.data());
  LDC_Free(dn);
  for (char** v : held) LDC_FreeValues(v);
  return added ? AB_SUCCESS : AB_FAILURE;
}

AB_Status AB_ReplicateDeletion(AB_ContainerInfo* c, const char* distName) {
  AB_LDAPContainerInfo* d = Directory(c);
  return d && d->DeleteReplicaEntry(distName) ? AB_SUCCESS : AB_FAILURE;
}

AB_Status AB_RestartReplica(AB_ContainerInfo* c) {
  AB_LDAPContainerInfo* d = Directory(c);
  return d && d->ResetReplica() ? AB_SUCCESS : AB_FAILURE;
}

// For a refused handle this answers 0 where AB_ReplicationAttributeNames answers null, so a loop
// over the count does not touch the missing array.
int32_t AB_ReplicationAttributeCount(AB_ContainerInfo* c) {
  AB_LDAPContainerInfo* d = Directory(c);
  return d && d->GetReplicationAttribs() ? d->GetReplicationAttribs()->count : 0;
}

const char** AB_ReplicationAttributeNames(AB_ContainerInfo* c) {
  AB_LDAPContainerInfo* d = Directory(c);
  return d && d->GetReplicationAttribs() ? d->GetReplicationAttribs()->names : nullptr;
}

bool AB_ReplicationAttributeIs(AB_ContainerInfo* c, uint16_t index, int32_t kind) {
  AB_LDAPContainerInfo* d = Directory(c);
  return d && AB_LDAPContainerInfo::IsReplicationAttribKind(d->GetReplicationAttribs(), index, kind);
}

namespace {

// A server whose container cannot be had is left out without an error, so positions in the result
// need not match those in the server list. Null means that the list itself could not be made; no
// match gives an empty list. Each reference obtained from the lookup passes to the list.
XPObjectList* ContainersOf(ViewContext* context, bool personalOnly) {
  XPObjectList* out = XP_ListMake();
  if (!out) return nullptr;
  // Stepping moves the cursor, so a local copy of the list pointer is walked and the server list
  // keeps its head.
  XPObjectList* cursor = LDIR_ServerList();
  while (void* p = XP_ListStepObject(&cursor)) {
    auto* s = static_cast<LDIR_ServerRec*>(p);
    if (personalOnly && s->dirType != LDIR_PERSONAL_AB) continue;
    AB_ContainerInfo* c = nullptr;
    if (AB_GetContainerForServer(context, s, &c) == AB_SUCCESS && c) XP_ListPushBack(out, c);
  }
  return out;
}

}  // namespace

XPObjectList* AB_GetAllContainers(ViewContext* context) { return ContainersOf(context, false); }
XPObjectList* AB_GetPersonalAddressBooks(ViewContext* context) { return ContainersOf(context, true); }

AB_ContainerInfo* AB_FirstPersonalAddressBook(ViewContext* context) {
  XPObjectList* books = AB_GetPersonalAddressBooks(context);
  auto* first = books ? static_cast<AB_ContainerInfo*>(XP_ListFirst(books)) : nullptr;
  // Acquired before the list is released, because the list's reference might be the last one.
  if (first) first->Acquire();
  AB_ReleaseContainerList(books);
  return first;
}

// Releases the containers as they are popped and then frees the list, so the pointers taken from
// it are good afterwards only if the caller acquired them.
AB_Status AB_ReleaseContainerList(XPObjectList* list) {
  if (!list) return AB_SUCCESS;
  while (void* c = XP_ListPopFront(list)) static_cast<AB_ContainerInfo*>(c)->Release();
  XP_ListFree(list);
  return AB_SUCCESS;
}

bool AB_HasOwnCard() {
  char* text = nullptr;
  if (VCARD_IdentityCardText(&text) != 0 || !text) return false;
  AB_EntryValue* values = nullptr;
  uint16_t count = 0;
  VCARD_TextToEntryValues(nullptr, text, &values, &count);
  std::free(text);
  // The values are needed only for their number. The count is passed by copy, so it can still be
  // tested after the release.
  AB_ReleaseEntryValues(values, count);
  return count > 0;
}

bool AB_WantsVCardAttached() {
  bool v = false;
  // A preference that cannot be read counts as off.
  return PREF_ReadBool("mail.attach_vcard", &v) >= 0 && v;
}

namespace {
bool gUpgraded = false;
}  // namespace

AB_Status AB_UpgradeAddressBooks(ViewContext* context) {
  if (gUpgraded) return AB_SUCCESS;
  // Set before the work starts, so a further call in this run returns success at once, even one
  // made while the books are being opened.
  gUpgraded = true;
  char* version = nullptr;
  // Only an exact ".qa2" skips the pass; a missing or different version goes on to the books.
  const bool current =
      PREF_ReadStringCopy("mail.addr_book.version", &version) >= 0 && version && std::strcmp(version, ".qa2") == 0;
  std::free(version);
  if (current) return AB_SUCCESS;
  XPObjectList* all = AB_GetAllContainers(context);
  // The cursor moves while all keeps the head, which the release below needs.
  XPObjectList* cursor = all;
  while (void* p = XP_ListStepObject(&cursor)) {
    auto* c = static_cast<AB_ContainerInfo*>(p);
    AB_ContainerPropertyValue v{};
    v.property = AB_propNeedsConversion;
    if (c->GetProperty(AB_propNeedsConversion, &v) == AB_SUCCESS && v.u.boolValue) c->EnsureDatabase();
  }
  AB_ReleaseContainerList(all);
  // Written after the walk, so a run that is cut off in the middle does not mark the books as
  // current.
  PREF_WriteString("mail.addr_book.version", ".qa2");
  return AB_SUCCESS;
}

// The field number is the index into the table: field 3 gives 13, the attribute with the column
// "email". Fields 9 and 10 have no counterpart and give 0, as does a number outside 0 to 30. The
// status is success in these cases too, so callers have to test the id.
AB_Status AB_LegacyFieldToAttribute(int32_t field, AB_AttribID* out) {
  // clang-format off
  static const AB_AttribID kMap[31] = {
      31, 7, 9, 13, 22, 10, 33, 11, 19, 0, 0, 45, 46, 43, 39, 23,
      40, 41, 18, 20, 42, 17, 34, 35, 36, 37, 38, 6, 30, 29, 24};
  // clang-format on
  if (!out) return AB_INVALID_ARGUMENT;
  *out = field >= 0 && field < 31 ? kMap[field] : 0;
  return AB_SUCCESS;
}
