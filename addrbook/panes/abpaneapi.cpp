// The plain function interface of the address-book panes.
#include "addrbook/panes/abpaneapi.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/abvcard.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abcpane.h"
#include "addrbook/panes/abpane.h"
#include "addrbook/panes/abpicker.h"
#include "addrbook/panes/abprop.h"
#include "charset/csdoc.h"
#include "mail/panes/msgabqueue.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/msgaddr.h"
#include "net/neturl.h"
#include "runtime/xp_list.h"

namespace {

// One map for the whole program, built on first use and keyed by pane address.
// AB_SetPropertyPaneCallback fills it, AB_GetPropertyPaneCallback reads it, and AB_DisposePane
// must take a pane's entry out again.
std::map<MSG_Pane*, AB_PropertyPaneCallback>& Callbacks() {
  static std::map<MSG_Pane*, AB_PropertyPaneCallback> callbacks;
  return callbacks;
}

// PaneExists is asked before the virtual PaneKind call, so a pointer to a pane that is already
// gone gives -1 and is not called through. Callers test for a negative kind, so real pane kinds
// must not be negative.
int32_t KindOf(MSG_Pane* pane) { return pane && MSG_Pane::PaneExists(pane) ? pane->PaneKind() : -1; }

// A null or vanished pane has kind -1, which matches none of the kinds the callers list, so this
// is also the existence test for the casts below.
bool IsKind(MSG_Pane* pane, std::initializer_list<int32_t> kinds) {
  const int32_t kind = KindOf(pane);
  for (int32_t k : kinds)
    if (k == kind) return true;
  return false;
}

// Picker panes pass too, because they are entry lists with more on top. Code that needs the
// picker's own behaviour must therefore test Picker before this.
AB_Pane* EntryList(MSG_Pane* pane) {
  return IsKind(pane, {AB_ABPANE, AB_PICKERPANE}) ? static_cast<AB_Pane*>(pane) : nullptr;
}

AB_ContainerPane* Containers(MSG_Pane* pane) {
  return IsKind(pane, {AB_CONTAINERPANE}) ? static_cast<AB_ContainerPane*>(pane) : nullptr;
}

// Each case casts down to the concrete pane class and lets the return convert that to
// AB_PropertySheet. The compiler then works out the right base pointer, which one cast shared by
// both kinds could not promise.
AB_PropertySheet* Sheet(MSG_Pane* pane) {
  switch (KindOf(pane)) {
    case AB_PERSONENTRYPANE: return static_cast<AB_PersonPane*>(pane);
    case AB_MAILINGLISTPANE: return static_cast<AB_MailingListPane*>(pane);
    default: return nullptr;
  }
}

// Exit routine of the URL that AB_QueueCopyJob appends. It finds the job through ownerData and
// ends it whatever the status was, so a failed copy gives its job up as well.
void CopyExit(URLRecord* record, int32_t, ViewContext*) {
  if (record)
    if (AB_JobRecord* job = AB_FindJob(record->ownerData, AB_JobCopy)) AB_EndJob(job);
}

// Handed to the queue in AB_QueueDirectoryCopy together with JobEnd. The name is the description
// of the job's container, or null when the job can't be found or has no container.
char* JobName(void* ownerData) {
  AB_JobRecord* job = AB_FindJob(ownerData, AB_JobAddEntry);
  return job && job->container ? job->container->GetDescription() : nullptr;
}

// The AB_JobAddEntry counterpart of CopyExit. The lookup by kind means that owner data which is
// not such a job is left alone.
void JobEnd(void* ownerData) {
  if (AB_JobRecord* job = AB_FindJob(ownerData, AB_JobAddEntry)) AB_EndJob(job);
}

}  // namespace

AB_Status AB_CreateEntryListPane(MSG_Pane** out, ViewContext* context, MSG_Master* master) {
  if (!out) return AB_FAILURE;
  *out = new AB_Pane(context, master);
  return AB_SUCCESS;
}

AB_Status AB_CreateContainerPane(MSG_Pane** out, ViewContext* context, MSG_Master* master) {
  if (!out) return AB_FAILURE;
  *out = new AB_ContainerPane(context, master);
  return AB_SUCCESS;
}

AB_Status AB_LoadContainerPane(MSG_Pane* pane) {
  AB_ContainerPane* p = Containers(pane);
  return p ? p->Load() : AB_INVALID_PANE;
}

AB_Status AB_ServerRecordChanged(MSG_Pane* pane, LDIR_ServerRec* server) {
  AB_ContainerPane* p = Containers(pane);
  return p ? p->ServerRecordChanged(server) : AB_INVALID_PANE;
}

AB_Status AB_SetNewServerCallback(MSG_Pane* pane, void (*callback)(LDIR_ServerRec*, ViewContext*, MSG_Pane*, bool)) {
  AB_ContainerPane* p = Containers(pane);
  if (!p) return AB_INVALID_PANE;
  p->SetNewServerCallback(callback);
  return AB_SUCCESS;
}

int32_t AB_LineOfContainer(MSG_Pane* pane, AB_ContainerInfo* container) {
  AB_ContainerPane* p = Containers(pane);
  return p ? p->LineOf(container) : -1;
}

// entryList may be null or another kind of pane. EntryList turns either into null and the sheet is
// made without a list, not refused.
AB_Status AB_CreatePersonPane(MSG_Pane** out, ViewContext* context, MSG_Master* master, AB_ContainerInfo* container,
                              uint32_t id, MSG_Pane* entryList) {
  if (!out) return AB_FAILURE;
  *out = new AB_PersonPane(context, master, container, id, EntryList(entryList), false);
  return AB_SUCCESS;
}

AB_Status AB_CreateMailingListPane(MSG_Pane** out, ViewContext* context, MSG_Master* master, AB_ContainerInfo* parent,
                                   uint32_t listId, MSG_Pane* entryList) {
  if (!out) return AB_FAILURE;
  AB_Pane* list = EntryList(entryList);
  *out = new AB_MailingListPane(list, context, master, parent, listId, list);
  return AB_SUCCESS;
}

// Deletes only the five address-book kinds. For another pane, a null one or one already gone it
// answers AB_INVALID_PANE and deletes nothing, so a second call with the same pointer normally
// ends there.
AB_Status AB_DisposePane(MSG_Pane* pane) {
  if (!IsKind(pane, {AB_CONTAINERPANE, AB_ABPANE, AB_MAILINGLISTPANE, AB_PERSONENTRYPANE, AB_PICKERPANE}))
    return AB_INVALID_PANE;
  // The entry has to go with the pane: the map is keyed by address, and a later pane allocated at
  // the same place would otherwise inherit this callback.
  Callbacks().erase(pane);
  delete pane;
  return AB_SUCCESS;
}

// Takes any live pane, not just the address-book kinds. Setting again replaces the earlier
// callback, and a stored null reads back the same as no callback.
AB_Status AB_SetPropertyPaneCallback(MSG_Pane* pane, AB_PropertyPaneCallback callback) {
  if (KindOf(pane) < 0) return AB_INVALID_PANE;
  Callbacks()[pane] = callback;
  return AB_SUCCESS;
}

// The pointer is only compared with the map's keys and never followed, so no existence check is
// needed here.
AB_PropertyPaneCallback AB_GetPropertyPaneCallback(MSG_Pane* pane) {
  auto it = Callbacks().find(pane);
  return it == Callbacks().end() ? nullptr : it->second;
}

AB_Status AB_SetPageSize(MSG_Pane* pane, uint32_t lines) {
  AB_Pane* p = EntryList(pane);
  return p ? p->SetPageSize(lines) : AB_INVALID_PANE;
}

// Any live pane will do, since RunCommand is virtual and each kind answers for its own commands.
// The lines are passed on unchecked.
AB_Status AB_RunPaneCommand(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count) {
  if (KindOf(pane) < 0) return AB_INVALID_PANE;
  return pane->RunCommand(command, lines, count);
}

AB_Status AB_GetPaneCommandState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, uint8_t* enabled,
                                 int32_t* checkState, const char** label, uint8_t* other) {
  if (KindOf(pane) < 0) return AB_INVALID_PANE;
  // The interface uses uint8_t flags while QueryCommandState writes bools, so the answers go
  // through locals. They start as false, which is what the caller sees if the query fails without
  // setting them.
  bool on = false, second = false;
  const AB_Status st = pane->QueryCommandState(command, lines, count, &on, checkState, label, &second);
  if (enabled) *enabled = on;
  if (other) *other = 0;
  return st;
}

// A null out gives the same AB_INVALID_PANE as a wrong pane, so the status alone does not tell the
// two apart.
AB_Status AB_GetEntryIdAtLine(MSG_Pane* pane, int32_t line, uint32_t* out) {
  AB_Pane* p = EntryList(pane);
  if (!p || !out) return AB_INVALID_PANE;
  *out = p->GetEntryIDForLine(line);
  return AB_SUCCESS;
}

AB_Status AB_GetLineOfEntry(MSG_Pane* pane, uint32_t id, int32_t* out) {
  AB_Pane* p = EntryList(pane);
  if (!p || !out) return AB_INVALID_PANE;
  *out = p->GetLineForEntryID(id);
  return AB_SUCCESS;
}

// In a container pane the line itself is a container; in an entry list the answer is the container
// that the line's entry belongs to. The plain list gives its one container for every line, but the
// method is virtual and a derived pane can answer by line.
AB_ContainerInfo* AB_GetContainerAtLine(MSG_Pane* pane, int32_t line) {
  if (AB_ContainerPane* c = Containers(pane)) return c->ContainerAt(line);
  AB_Pane* p = EntryList(pane);
  return p ? p->GetContainerForLine(line) : nullptr;
}

AB_Status AB_GetEntryAttributesAtLine(MSG_Pane* pane, int32_t line, const AB_AttribID* attribs, AB_EntryValue** out,
                                      uint16_t* count) {
  AB_Pane* p = EntryList(pane);
  return p ? p->GetEntryAttributesForLine(line, attribs, out, count) : AB_INVALID_PANE;
}

AB_Status AB_SetEntryAttributesAtLine(MSG_Pane* pane, int32_t line, const AB_EntryValue* values, uint16_t count) {
  AB_Pane* p = EntryList(pane);
  return p ? p->SetEntryAttributesForLine(line, values, count) : AB_INVALID_PANE;
}

AB_Status AB_GetEntryAttributeAtLine(MSG_Pane* pane, int32_t line, AB_AttribID attrib, AB_EntryValue** out) {
  // The count goes in as the number of attributes asked for and can come back changed, so it needs
  // a variable of its own. This call does not hand the returned count on; the caller has the
  // status and the value.
  uint16_t count = 1;
  return AB_GetEntryAttributesAtLine(pane, line, &attrib, out, &count);
}

AB_Status AB_SetEntryAttributeAtLine(MSG_Pane* pane, int32_t line, const AB_EntryValue* value) {
  return AB_SetEntryAttributesAtLine(pane, line, value, 1);
}

// Null text is turned into an empty string here, so TypeDownAt doesn't have to handle null.
AB_Status AB_TypeDown(MSG_Pane* pane, const char* text, int32_t startLine) {
  AB_Pane* p = EntryList(pane);
  return p ? p->TypeDownAt(text ? text : "", startLine) : AB_INVALID_PANE;
}

AB_Status AB_GetSortColumn(MSG_Pane* pane, AB_AttribID* out) {
  AB_Pane* p = EntryList(pane);
  return p ? p->GetSortAttribute(out) : AB_INVALID_PANE;
}

bool AB_IsSortedAscending(MSG_Pane* pane) {
  AB_Pane* p = EntryList(pane);
  return p && p->GetSortAscending();
}

AB_Status AB_SortByAttribute(MSG_Pane* pane, AB_AttribID attrib, bool ascending) {
  AB_Pane* p = EntryList(pane);
  return p ? p->SortBy(attrib, ascending) : AB_INVALID_PANE;
}

AB_Status AB_SetPaneContainer(MSG_Pane* pane, AB_ContainerInfo* container) {
  AB_Pane* p = EntryList(pane);
  if (!p) return AB_INVALID_PANE;
  // A container pointer is taken only if it is in the set of open ones. Null skips the test and is
  // passed on, which leaves the pane without a container.
  if (container && !AB_IsOpenContainer(container)) return AB_INVALID_CONTAINER;
  return p->SetContainer(container);
}

AB_Status AB_SetContainer(MSG_Pane* pane, AB_ContainerInfo* container) {
  // Entry lists are handled first and do their own checks; what remains must be a property sheet.
  // The open-container rule is repeated below because sheets don't pass through
  // AB_SetPaneContainer.
  if (EntryList(pane)) return AB_SetPaneContainer(pane, container);
  AB_PropertySheet* sheet = Sheet(pane);
  if (!sheet) return AB_INVALID_PANE;
  if (container && !AB_IsOpenContainer(container)) return AB_INVALID_CONTAINER;
  return sheet->SetSheetContainer(container);
}

// Reads the flag from an entry list or from a property sheet, while AB_SetPaneFlag writes only to
// entry lists.
AB_Status AB_GetPaneFlag(MSG_Pane* pane, int32_t selector, uint8_t* out) {
  bool flag = false;
  AB_Status st = AB_INVALID_PANE;
  if (AB_Pane* p = EntryList(pane)) {
    st = p->GetUseReplica(selector, &flag);
  } else if (AB_PropertySheet* sheet = Sheet(pane)) {
    st = sheet->GetFlag(selector, &flag);
  } else {
    return AB_INVALID_PANE;
  }
  // The caller's byte is written only on success and otherwise keeps its old value. A null out
  // gives AB_FAILURE for a valid pane, but a wrong pane has already returned AB_INVALID_PANE
  // above.
  if (out && st == AB_SUCCESS) *out = flag;
  return out ? st : AB_FAILURE;
}

AB_Status AB_SetPaneFlag(MSG_Pane* pane, int32_t selector, uint8_t value) {
  AB_Pane* p = EntryList(pane);
  return p ? p->SetUseReplica(selector, value != 0) : AB_INVALID_PANE;
}

AB_Status AB_DropOnContainer(MSG_Pane* pane, const int32_t* lines, int32_t count, AB_ContainerInfo* target, bool move) {
  AB_Pane* p = EntryList(pane);
  if (!p) return AB_INVALID_PANE;
  if (!AB_IsOpenContainer(target)) return AB_INVALID_CONTAINER;
  // DropEntries takes an action number: move becomes 2, anything else 1.
  return p->DropEntries(lines, count, target, move ? 2 : 1);
}

// The answer is an action value and not a status, so a wrong pane or a target that isn't open
// gives 0 and not an error code.
int32_t AB_DragStatus(MSG_Pane* pane, const int32_t* lines, int32_t count, AB_ContainerInfo* target, int32_t action) {
  if (AB_ContainerPane* c = Containers(pane))
    return AB_IsOpenContainer(target) ? c->DragStatus(lines, count, target, action) : 0;
  AB_Pane* p = EntryList(pane);
  if (!p || !AB_IsOpenContainer(target)) return 0;
  return p->DragStatus(lines, count, target, action);
}

// Both panes are checked: the target must be a mailing-list pane, and the source one of the three
// kinds whose lines can be dragged. The lines are numbered in the source pane, the position in the
// list pane.
AB_Status AB_DropOnMailingListPane(MSG_Pane* source, const int32_t* lines, int32_t count, MSG_Pane* listPane,
                                   int32_t position) {
  if (!IsKind(listPane, {AB_MAILINGLISTPANE}) || !IsKind(source, {AB_CONTAINERPANE, AB_ABPANE, AB_PICKERPANE}))
    return AB_INVALID_PANE;
  return static_cast<AB_MailingListPane*>(listPane)->DropOnList(position, source, lines, count);
}

// Applies the same pane test as AB_DropOnMailingListPane, so the two must change together or a
// drag could be offered that the drop then refuses.
int32_t AB_DragStatusOnMailingListPane(MSG_Pane* source, const int32_t* lines, int32_t count, MSG_Pane* listPane) {
  if (!IsKind(listPane, {AB_MAILINGLISTPANE}) || !IsKind(source, {AB_CONTAINERPANE, AB_ABPANE, AB_PICKERPANE}))
    return 0;
  return static_cast<AB_MailingListPane*>(listPane)->CanDropOnList(source, lines, count) ? 1 : 0;
}

AB_Status AB_SetPersonAttributes(MSG_Pane* pane, const AB_EntryValue* values, uint16_t count, int16_t charset) {
  if (!IsKind(pane, {AB_PERSONENTRYPANE})) return AB_INVALID_PANE;
  return static_cast<AB_PersonPane*>(pane)->SetValuesIn(values, count, charset);
}

AB_Status AB_GetPersonAttributes(MSG_Pane* pane, const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count,
                                 int16_t charset) {
  if (!IsKind(pane, {AB_PERSONENTRYPANE})) return AB_INVALID_PANE;
  return static_cast<AB_PersonPane*>(pane)->GetValuesIn(attribs, out, count, charset);
}

AB_ContainerInfo* AB_PersonPaneContainer(MSG_Pane* pane) {
  return IsKind(pane, {AB_PERSONENTRYPANE}) ? static_cast<AB_PersonPane*>(pane)->Container() : nullptr;
}

uint32_t AB_PersonPaneEntryId(MSG_Pane* pane) {
  return IsKind(pane, {AB_PERSONENTRYPANE}) ? static_cast<AB_PersonPane*>(pane)->EntryID() : 0;
}

AB_Status AB_CommitPropertySheet(MSG_Pane* pane) {
  AB_PropertySheet* sheet = Sheet(pane);
  return sheet ? sheet->Commit() : AB_INVALID_PANE;
}

namespace {
AB_MailingListPane* ListPane(MSG_Pane* pane) {
  return IsKind(pane, {AB_MAILINGLISTPANE}) ? static_cast<AB_MailingListPane*>(pane) : nullptr;
}
}  // namespace

AB_Status AB_GetMailingListProperties(MSG_Pane* pane, const AB_AttribID* attribs, AB_EntryValue** out,
                                      uint16_t* count) {
  AB_MailingListPane* p = ListPane(pane);
  return p ? p->GetValues(attribs, out, count) : AB_INVALID_PANE;
}

AB_Status AB_SetMailingListProperties(MSG_Pane* pane, const AB_EntryValue* values, uint16_t count) {
  AB_MailingListPane* p = ListPane(pane);
  return p ? p->SetValues(values, count) : AB_INVALID_PANE;
}

AB_Status AB_AddAddressesToMailingList(MSG_Pane* pane, int32_t position, const char* text, bool replace) {
  AB_MailingListPane* p = ListPane(pane);
  return p ? p->AddMembersFromText(position, text, replace) : AB_INVALID_PANE;
}

AB_Status AB_GetMailingListMemberAttributes(MSG_Pane* pane, int32_t line, const AB_AttribID* attribs,
                                            AB_EntryValue** out, uint16_t* count) {
  AB_MailingListPane* p = ListPane(pane);
  return p ? p->GetMemberAttributes(line, attribs, out, count) : AB_INVALID_PANE;
}

AB_ContainerInfo* AB_MailingListParent(MSG_Pane* pane) {
  AB_MailingListPane* p = ListPane(pane);
  return p ? p->GetParentContainer() : nullptr;
}

uint32_t AB_MailingListEntryIdAtLine(MSG_Pane* pane, int32_t line) {
  AB_MailingListPane* p = ListPane(pane);
  return p ? p->GetMemberEntryID(line) : 0;
}

int32_t AB_MailingListLineOfEntry(MSG_Pane*, uint32_t) { return -1; }

int32_t AB_MailingListReserved(MSG_Pane*) { return 0; }

// Wraps a copy of entries in an "addbook:copy" URL record so that it runs through the pane's URL
// queue. The job travels in the record's ownerData and CopyExit ends it when the URL is done. The
// target may be null; pane, source and at least one id are required.
AB_Status AB_QueueCopyJob(MSG_Pane* pane, AB_ContainerInfo* source, const uint32_t* ids, int32_t count,
                          AB_ContainerInfo* target, int32_t action) {
  if (!pane || !source || !ids || count <= 0) return AB_INVALID_ARGUMENT;
  URLRecord* record = NET_AllocURLRecord("addbook:copy", 0);
  if (!record) return AB_OUT_OF_MEMORY;
  AB_JobRecord* job = AB_NewCopyJob(target, source, ids, count, action);
  if (!job) {
    // The record isn't in a queue yet, so it has to be released here when there is no job to go
    // with it.
    NET_ReleaseURLRecord(record);
    return AB_OUT_OF_MEMORY;
  }
  record->ownerData = job;
  // The target's server record decides the charset, and the source's is used when there is no
  // target or the target has none. With neither, the record keeps the charset it was allocated
  // with.
  const LDIR_ServerRec* server = target && target->GetDIRServer() ? target->GetDIRServer() : source->GetDIRServer();
  if (server) record->charset = server->charset;
  MSG_UrlQueue::AppendForPane(record, CopyExit, pane);
  return AB_SUCCESS;
}

// Copies one directory entry, named by its distinguished name, by running a search URL for it
// whose result goes into target. Each call builds its own URL, job and queue. The directory must
// have a server record, because the URL is made from it.
AB_Status AB_QueueDirectoryCopy(MSG_Pane* pane, const char* distName, AB_ContainerInfo* target,
                                AB_ContainerInfo* directory) {
  if (!pane || !distName || !*distName || !target || !directory || !directory->GetDIRServer())
    return AB_INVALID_ARGUMENT;
  char* url = LDIR_MakeSearchURL(directory->GetDIRServer(), distName, true);
  if (!url) return AB_OUT_OF_MEMORY;
  AB_JobRecord* job = AB_NewAddEntryJob(target);
  if (!job) {
    std::free(url);
    return AB_OUT_OF_MEMORY;
  }
  // The queue gets the job with its two helpers: JobName for the name of the target container and
  // JobEnd for ending the job.
  auto* queue = new MSG_AddLdapToAddressBookQueue(pane, MSG_AddressBookJob{job, JobName, JobEnd});
  const bool added = queue->AddEntryUrl(url, nullptr) != nullptr;
  // The text is freed whether or not it was added, so the queue must not rely on this buffer after
  // AddEntryUrl returns.
  std::free(url);
  if (!added) {
    delete queue;
    return AB_OUT_OF_MEMORY;
  }
  // Starts the queue. From here on this function neither uses nor deletes it.
  queue->RunNextUrl();
  return AB_SUCCESS;
}

// Queues one AB_QueueDirectoryCopy for each chosen entry that has a distinguished name. Entries
// that can't be read or have no name are skipped without an error, but a failure to queue stops
// the loop. If the second of three fails, the first stays queued and the third is not tried.
AB_Status AB_CopyDirectoryEntries(MSG_Pane* pane, const int32_t* lines, int32_t count, AB_ContainerInfo* target) {
  AB_Pane* p = EntryList(pane);
  if (!p || !lines || count <= 0 || !target) return AB_INVALID_ARGUMENT;
  AB_Status st = AB_SUCCESS;
  // In this case lines and count only have to pass the argument check above; what gets copied is
  // the whole selection, whichever lines were given.
  if (p->UsesVirtualList()) {
    // Lines are positions in the server's list: the selection holds them.
    AB_ContainerInfo* directory = p->GetContainerForLine(0);
    static const AB_AttribID kDistName = AB_attribDistName;
    for (int32_t i = 0; i < p->GetListCount() && st == AB_SUCCESS; ++i) {
      AB_EntryValue* dn = nullptr;
      uint16_t n = 1;
      // Exactly one value must come back, since the code below reads the first one without looking
      // further.
      if (p->GetListEntryAttributes(i, &kDistName, &dn, &n) != AB_SUCCESS || n != 1) continue;
      if (dn->u.string && *dn->u.string) st = AB_QueueDirectoryCopy(pane, dn->u.string, target, directory);
      AB_ReleaseEntryValues(dn, n);
    }
    return st;
  }
  for (int32_t i = 0; i < count && st == AB_SUCCESS; ++i) {
    // The container is asked for again on every line because GetContainerForLine is virtual and
    // the lines of one pane need not share a container.
    AB_ContainerInfo* directory = p->GetContainerForLine(lines[i]);
    AB_EntryValue* dn = nullptr;
    if (!directory ||
        directory->ReadEntryAttribute(0, p->GetEntryIDForLine(lines[i]), AB_attribDistName, &dn, false) != AB_SUCCESS ||
        !dn)
      continue;
    if (dn->u.string && *dn->u.string) st = AB_QueueDirectoryCopy(pane, dn->u.string, target, directory);
    AB_ReleaseEntryValues(dn, 1);
  }
  return st;
}

// Turns what the user typed into the four values of a person entry. The array is handed to the
// caller, who releases it; it is complete even for empty text, where the defaults are left in
// place.
AB_Status AB_ValuesFromTypedText(const char* text, int16_t charset, AB_EntryValue** out, uint16_t* count) {
  if (!out || !count) return AB_FAILURE;
  // The order matters: the code below reaches the values by index, with 0 the type, 1 and 2 the
  // two names and 3 the address.
  static const AB_AttribID kIds[4] = {AB_attribEntryType, AB_attribFullName, AB_attribDisplayName,
                                      AB_attribEmailAddress};
  auto* values = static_cast<AB_EntryValue*>(std::calloc(4, sizeof(AB_EntryValue)));
  if (!values) return AB_OUT_OF_MEMORY;
  for (int i = 0; i < 4; ++i) AB_DefaultEntryValue(kIds[i], &values[i]);
  *out = values;
  *count = 4;
  if (!text || !*text) return AB_SUCCESS;
  // Type 1 is also what AB_SetHTMLMailPreference gives to a new entry.
  values[0].u.number = 1;
  char *names = nullptr, *boxes = nullptr;
  const int n = MSG_SplitAddressList(text, &names, &boxes);
  // Name and address both start as the whole text, and that is what stays when the text isn't
  // exactly one address. "a, b" splits into two, so both remain "a, b".
  std::string name = text;
  std::string box = text;
  // With one address the parts are used. A name that was typed wins; otherwise the part before the
  // @ serves as the name, so "a@b" gives the name "a" and the address "a@b". Without an @ the name
  // stays as typed.
  if (n == 1) {
    box = boxes;
    if (names && *names) {
      name = names;
    } else if (box.find('@') != std::string::npos) {
      name = box.substr(0, box.find('@'));
    }
  }
  // Both buffers can go now because the strings above hold copies. They may still be null, which
  // free accepts.
  std::free(names);
  std::free(boxes);
  for (int i = 1; i < 3; ++i) {
    // The default string is freed before it is replaced. Each name gets its own copy, since the
    // values are released one by one.
    std::free(values[i].u.string);
    values[i].u.string = strdup(name.c_str());
  }
  // Starts as null and may stay null if no parser can be made, hence the test before Release.
  AB_AddressParser* parser = nullptr;
  AB_CreateAddressParser(charset, &parser);
  char* qualified = nullptr;
  AB_QualifyAddress(parser, &qualified, "", box.c_str(), charset, true);
  if (parser) parser->Release();
  std::free(values[3].u.string);
  // The qualified text is taken over without a copy and belongs to the value from here on. If
  // qualifying gave nothing, the address goes in as it was split.
  values[3].u.string = qualified ? qualified : strdup(box.c_str());
  return AB_SUCCESS;
}

AB_Status AB_CreatePickerPane(MSG_Pane** out, ViewContext* context, MSG_Master* master, uint32_t pageSize) {
  if (!out) return AB_FAILURE;
  *out = new AB_PickerPane(context, master, pageSize);
  return AB_SUCCESS;
}

namespace {
AB_PickerPane* Picker(MSG_Pane* pane) {
  return IsKind(pane, {AB_PICKERPANE}) ? static_cast<AB_PickerPane*>(pane) : nullptr;
}
}  // namespace

AB_Status AB_StartNameCompletion(MSG_Pane* pane, const char* text,
                                 int (*callback)(AB_NameCompletionCookie*, int32_t, bool, void*), int32_t kind,
                                 void* data) {
  AB_PickerPane* p = Picker(pane);
  return p ? p->StartCompletion(text, callback, kind, data) : AB_INVALID_PANE;
}

AB_Status AB_StopNameCompletion(MSG_Pane* pane) {
  AB_PickerPane* p = Picker(pane);
  return p ? p->StopCompletion() : AB_INVALID_PANE;
}

// Returns a copy that the caller frees, or null when the pane is no picker or has no search text.
char* AB_PickerSearchText(MSG_Pane* pane) {
  AB_PickerPane* p = Picker(pane);
  return p && p->SearchText() ? strdup(p->SearchText()) : nullptr;
}

// A pane that isn't a picker answers 3, so callers get a line kind and no error.
int32_t AB_PickerLineKind(MSG_Pane* pane, int32_t line) {
  AB_PickerPane* p = Picker(pane);
  return p ? p->LineKind(line) : 3;
}

// Returns a cookie for whatever the line stands for, in any pane that lists entries or members.
// The picker must be asked first: EntryList accepts pickers too and would bypass their own
// CookieForLine.
AB_NameCompletionCookie* AB_GetCookieAtLine(MSG_Pane* pane, int32_t line) {
  if (AB_PickerPane* p = Picker(pane)) return p->CookieForLine(line);
  if (AB_Pane* p = EntryList(pane)) {
    const uint32_t id = p->GetEntryIDForLine(line);
    AB_ContainerInfo* c = p->GetContainerForLine(line);
    // Id 0 means that the line has no entry, so no cookie is made for it.
    return c && id ? AB_CookieForEntry(pane, c, id, nullptr) : nullptr;
  }
  if (IsKind(pane, {AB_MAILINGLISTPANE})) {
    const AB_ListMember* m = static_cast<AB_MailingListPane*>(pane)->Member(line);
    if (!m) return nullptr;
    // A member that is linked to an entry has a container and is looked up there. One without a
    // container is only an address text, which is read in the charset of the pane's window.
    if (m->container) return AB_CookieForEntry(pane, m->container, m->id, nullptr);
    return AB_CookieForAddress(m->address, AB_WindowCharsetOfContext(pane->WindowContext()));
  }
  return nullptr;
}

// The 7 has to agree with the column tables in AB_PickerColumnIds and AB_PickerColumnInfo.
int32_t AB_PickerColumnCount(MSG_Pane* pane) { return Picker(pane) ? 7 : 0; }

// Hands out the attribute ids in column order, in the same order as the table in
// AB_PickerColumnInfo; a change to one needs the same change to the other.
AB_Status AB_PickerColumnIds(MSG_Pane* pane, AB_AttribID* out, int32_t* count) {
  static const AB_AttribID kIds[7] = {AB_attribEntryType,   AB_attribDisplayName, AB_attribEmailAddress,
                                      AB_attribCompanyName, AB_attribWorkPhone,   AB_attribLocality,
                                      AB_attribNickName};
  if (!Picker(pane) || !count) return AB_INVALID_CONTAINER;
  // Only a count of exactly 7 is served. With another count, say 10, or without an array, the call
  // succeeds but sets the count to 0, so callers must look at the count and not just at the
  // status.
  if (*count != 7 || !out) {
    *count = 0;
    return AB_SUCCESS;
  }
  std::memcpy(out, kIds, sizeof kIds);
  return AB_SUCCESS;
}

AB_Status AB_CountServerContainers(MSG_Pane* pane, int32_t* out) {
  AB_ContainerPane* p = Containers(pane);
  if (!p || !out) return AB_INVALID_PANE;
  *out = 0;
  // The comparison adds 1 for each line that isn't a mailing list. A pane with five lines, two of
  // them lists, gives 3.
  for (int32_t i = 0; i < p->LineCount(); ++i) *out += p->ContainerAt(i)->GetType() != AB_MListContainer;
  return AB_SUCCESS;
}

// The count goes in as the room in the array and comes out as the number filled.
// AB_CountServerContainers applies the same test and so gives the size needed; with less room the
// remaining containers are left out and the call still succeeds. No reference is acquired for the
// caller.
AB_Status AB_GetServerContainers(MSG_Pane* pane, AB_ContainerInfo** out, int32_t* count) {
  AB_ContainerPane* p = Containers(pane);
  if (!p || !out || !count) return AB_INVALID_PANE;
  int32_t filled = 0;
  for (int32_t i = 0; i < p->LineCount() && filled < *count; ++i)
    if (AB_ContainerInfo* c = p->ContainerAt(i); c->GetType() != AB_MListContainer) out[filled++] = c;
  *count = filled;
  return AB_SUCCESS;
}

// --- directory searches and the selection of results ------------------------------

AB_Status AB_SearchDirectory(MSG_Pane* pane, const char* text) {
  AB_Pane* p = EntryList(pane);
  if (!p) return AB_INVALID_PANE;
  if (!p->GetContainerForLine(0)) return AB_INVALID_CONTAINER;
  return p->TypeDown(text);
}

// Stores the terms on the directory container itself and not on the pane, and starts no search. A
// container that isn't a directory gives AB_INVALID_CONTAINER.
AB_Status AB_SetDirectorySearchTerms(MSG_Pane* pane, const int32_t* attribs, const int32_t* ops,
                                     const char* const* values, int32_t count, bool isAnd) {
  AB_Pane* p = EntryList(pane);
  if (!p) return AB_INVALID_PANE;
  AB_ContainerInfo* c = p->GetContainerOfPane();
  AB_LDAPContainerInfo* ldap = c ? c->GetLDAPContainer() : nullptr;
  if (!ldap) return AB_INVALID_CONTAINER;
  const AB_Status st = ldap->SetSearchTerms(attribs, ops, values, count, isAnd);
  // GetLDAPContainer hands over a reference, which is given back here whether or not the terms
  // were accepted.
  ldap->Release();
  return st;
}

AB_Status AB_AddSearchResults(MSG_Pane* pane, uint32_t first, uint32_t count) {
  AB_Pane* p = EntryList(pane);
  return p ? p->AddSearchResults(first, count) : AB_INVALID_PANE;
}

AB_Status AB_FinishDirectorySearch(MSG_Pane* pane) {
  AB_Pane* p = EntryList(pane);
  return p ? p->SearchDone() : AB_INVALID_PANE;
}

bool AB_UsesDirectorySelection(MSG_Pane* pane) {
  AB_Pane* p = EntryList(pane);
  return p && p->UsesVirtualList();
}

AB_Status AB_AddToDirectorySelection(MSG_Pane* pane, int32_t line) {
  AB_Pane* p = EntryList(pane);
  return p ? p->AddLineToList(line) : AB_FAILURE;
}

int32_t AB_DirectorySelectionCount(MSG_Pane* pane) {
  AB_Pane* p = EntryList(pane);
  return p ? p->GetListCount() : 0;
}

AB_NameCompletionCookie* AB_DirectorySelectionCookie(MSG_Pane* pane, int32_t index) {
  AB_Pane* p = EntryList(pane);
  return p ? p->NewCookieForListEntry(index) : nullptr;
}

AB_Status AB_GetDirectorySelectionAttributes(MSG_Pane* pane, int32_t index, const AB_AttribID* attribs,
                                             AB_EntryValue** out, uint16_t* count) {
  AB_Pane* p = EntryList(pane);
  if (!p) return AB_INVALID_PANE;
  return p->GetListEntryAttributes(index, attribs, out, count);
}

bool AB_IsInDirectorySelection(MSG_Pane* pane, int32_t line) {
  AB_Pane* p = EntryList(pane);
  return p && p->IsLineInList(line);
}

AB_Status AB_FetchDirectorySelection(MSG_Pane* pane) {
  AB_Pane* p = EntryList(pane);
  // A pane that isn't an entry list has nothing to fetch, so this counts as success, unlike the
  // neighbouring calls.
  return p ? p->FetchListEntries() : AB_SUCCESS;
}

AB_Status AB_RemoveFromDirectorySelection(MSG_Pane* pane, int32_t line) {
  AB_Pane* p = EntryList(pane);
  return p ? p->RemoveFromList(line) : AB_FAILURE;
}

AB_Status AB_ClearDirectorySelection(MSG_Pane* pane) { return AB_RemoveFromDirectorySelection(pane, -1); }

// The charset is set on the window context, not on the pane, so whatever else uses that context
// sees the change too.
AB_Status AB_SetPaneCharset(MSG_Pane* pane, int16_t charset) {
  AB_Pane* p = EntryList(pane);
  if (!p) return AB_INVALID_PANE;
  CharsetInfo* info = p->WindowContext() ? I18N_CharsetInfoOf(p->WindowContext()) : nullptr;
  if (!info) return AB_FAILURE;
  I18N_SetInfoWindowCharset(info, charset);
  return AB_SUCCESS;
}

// Returns a newly allocated description of one column, or null for a pane that isn't a picker or a
// column outside 0 to 6. The caller owns both the struct and its label.
AB_ColumnInfo* AB_PickerColumnInfo(MSG_Pane* pane, int32_t column) {
  struct Column {
    AB_AttribID attrib;
    const char* label;
    bool sortable;
  };
  // clang-format off
  static const Column kColumns[7] = {
      {AB_attribEntryType, nullptr, false},        {AB_attribDisplayName, "Name", true},
      {AB_attribEmailAddress, "Email", true},      {AB_attribCompanyName, "Organization", true},
      {AB_attribWorkPhone, "Phone Number", false}, {AB_attribLocality, "City", true},
      {AB_attribNickName, "Nickname", true},
  };
  // clang-format on
  if (!Picker(pane) || column < 0 || column >= 7) return nullptr;
  auto* info = static_cast<AB_ColumnInfo*>(std::calloc(1, sizeof(AB_ColumnInfo)));
  if (!info) return nullptr;
  info->attribID = kColumns[column].attrib;
  // The label is copied so that it can be freed with the struct and doesn't point into the static
  // table. The entry-type column has no label and stays null.
  info->displayString = kColumns[column].label ? strdup(kColumns[column].label) : nullptr;
  info->sortable = kColumns[column].sortable ? 1 : 0;
  return info;
}

namespace {

// The container a property-at-line call addresses, or null.
AB_ContainerInfo* PropertyContainer(MSG_Pane* pane, int32_t line) {
  if (AB_ContainerPane* c = Containers(pane)) return c->ContainerAt(line);
  // GetContainerForLine is virtual, so the call through AB_Pane still reaches the picker's own
  // answer. A plain entry list isn't accepted here and falls through to null.
  if (Picker(pane)) return static_cast<AB_Pane*>(pane)->GetContainerForLine(line);
  return nullptr;
}

}  // namespace

AB_Status AB_ReadContainerPropertyAtLine(MSG_Pane* pane, int32_t line, uint32_t property,
                                         AB_ContainerPropertyValue** out) {
  // Reading works on container panes and pickers; the write calls below accept container panes
  // only.
  if (!IsKind(pane, {AB_CONTAINERPANE, AB_PICKERPANE})) return AB_INVALID_PANE;
  AB_ContainerInfo* c = PropertyContainer(pane, line);
  if (!c) return AB_INVALID_CONTAINER;
  return AB_ReadContainerProperty(c, property, out);
}

AB_Status AB_WriteContainerPropertyAtLine(MSG_Pane* pane, int32_t line, const AB_ContainerPropertyValue* value) {
  return AB_WriteContainerPropertiesAtLine(pane, line, value, 1);
}

AB_Status AB_WriteContainerPropertiesAtLine(MSG_Pane* pane, int32_t line, const AB_ContainerPropertyValue* values,
                                            uint16_t count) {
  // This test keeps pickers out, although PropertyContainer would find a container for them.
  if (!Containers(pane)) return AB_INVALID_PANE;
  AB_ContainerInfo* c = PropertyContainer(pane, line);
  if (!c) return AB_INVALID_CONTAINER;
  return AB_WriteContainerProperties(c, values, count);
}

// --- mailing-list panes ----------------------------------------------------------

AB_Status AB_ReloadMailingListPane(MSG_Pane* pane) {
  if (!IsKind(pane, {AB_MAILINGLISTPANE})) return AB_INVALID_PANE;
  return static_cast<AB_MailingListPane*>(pane)->Reload();
}

// A cookie that names an entry is added as a link to that entry. Any other cookie is added as text
// from its expanded address, and a missing address becomes an empty string.
AB_Status AB_AddCookieToMailingList(MSG_Pane* pane, int32_t position, const AB_NameCompletionCookie* cookie,
                                    bool replace) {
  if (!IsKind(pane, {AB_MAILINGLISTPANE})) return AB_INVALID_PANE;
  if (!cookie) return AB_INVALID_ARGUMENT;
  auto* list = static_cast<AB_MailingListPane*>(pane);
  // Both parts are needed: an id means nothing without its container, and id 0 is no entry.
  if (cookie->container && cookie->entryId)
    return list->AddMemberEntry(position, cookie->container, cookie->entryId, replace);
  return list->AddMembersFromText(position, cookie->expandedAddress ? cookie->expandedAddress : "", replace);
}

// --- the prefers-HTML-mail flag of an address ---------------------------------------

namespace {

// The first personal book (in list order) holding an entry with the
// address, and that entry; false when none does.
bool FindByAddress(ViewContext* context, const char* address, AB_ContainerInfo** book, uint32_t* id) {
  *book = nullptr;
  *id = 0;
  XPObjectList* books = AB_GetPersonalAddressBooks(context);
  // Stepping moves the cursor along, so the head is kept separately in books for the release at
  // the end.
  XPObjectList* cursor = books;
  const int16_t window = AB_WindowCharsetOfContext(context);
  static const AB_AttribID kEmail = AB_attribEmailAddress;
  while (void* p = XP_ListStepObject(&cursor)) {
    auto* c = static_cast<AB_ContainerInfo*>(p);
    uint32_t* ids = nullptr;
    uint32_t n = 0;
    if (c->SearchLocal(&kEmail, 1, address, window, &ids, &n) == AB_SUCCESS) {
      // The search matches parts; only an equal address counts.
      for (uint32_t i = 0; i < n && !*id; ++i) {
        AB_EntryValue* v = nullptr;
        if (c->ReadEntryAttribute(window, ids[i], AB_attribEmailAddress, &v, false) == AB_SUCCESS && v) {
          // The comparison ignores case. For "a@b" the search may also return "aa@b", which is
          // dropped here, while "A@B" counts as equal.
          if (v->u.string && strcasecmp(v->u.string, address) == 0) *id = ids[i];
          AB_ReleaseEntryValues(v, 1);
        }
      }
    }
    // Freed on every pass, including after a failed search, where it may still be null.
    std::free(ids);
    if (*id) {
      // The reference is taken before the book list is released, so that the book outlives the
      // list. The caller must release it, but only after a true answer; otherwise book is null.
      c->Acquire();
      *book = c;
      break;
    }
  }
  AB_ReleaseContainerList(books);
  return *id != 0;
}

}  // namespace

// Stores the flag in the entry that has this address, or adds a new entry to the first personal
// book when no personal book holds one. True means that the flag was really stored.
bool AB_SetHTMLMailPreference(MSG_Pane* composition, const char* name, const char* address, bool flag) {
  if (!address || !*address) return false;
  // The composition pane may be null or already closed. The work then goes on with a null context.
  ViewContext* context = composition && MSG_Pane::PaneExists(composition) ? composition->WindowContext() : nullptr;
  AB_ContainerInfo* book = nullptr;
  uint32_t id = 0;
  AB_EntryValue html{};
  html.attrib = AB_attribHTMLMail;
  html.u.boolValue = flag;
  if (FindByAddress(context, address, &book, &id)) {
    const bool ok = book->SetEntryAttributes(context, id, &html, 1) == AB_SUCCESS;
    book->Release();
    return ok;
  }
  book = AB_FirstPersonalAddressBook(context);
  if (!book) return false;
  // These values borrow the caller's strings, so they must not be passed to AB_ReleaseEntryValues.
  // The const_casts rely on AddEntry only reading them.
  AB_EntryValue v[5] = {};
  v[0].attrib = AB_attribEntryType;
  v[0].u.number = 1;
  v[1].attrib = AB_attribEmailAddress;
  v[1].u.string = const_cast<char*>(address);
  v[2].attrib = AB_attribDisplayName;
  // Without a name the address serves as the display name, so the new entry is not left nameless.
  v[2].u.string = const_cast<char*>(name && *name ? name : address);
  v[3] = html;
  v[4].attrib = AB_attribWinCSID;
  v[4].u.shortValue = AB_WindowCharsetOfContext(context);
  uint32_t made = 0;
  const bool ok = book->AddEntry(context, v, 5, AB_WindowCharsetOfContext(context), &made, false) == AB_SUCCESS;
  book->Release();
  // Both are required: a success status that leaves the new id at 0 is not counted as stored.
  return ok && made != 0;
}

// Looks only at the first matching entry and never adds one. False can mean that the flag is off,
// that no entry has the address or that reading failed.
bool AB_GetHTMLMailPreference(MSG_Pane* composition, const char* address) {
  if (!address || !*address) return false;
  ViewContext* context = composition && MSG_Pane::PaneExists(composition) ? composition->WindowContext() : nullptr;
  AB_ContainerInfo* book = nullptr;
  uint32_t id = 0;
  if (!FindByAddress(context, address, &book, &id)) return false;
  AB_EntryValue* v = nullptr;
  bool html = false;
  if (book->ReadEntryAttribute(0, id, AB_attribHTMLMail, &v, false) == AB_SUCCESS && v) {
    html = v->u.boolValue != 0;
    AB_ReleaseEntryValues(v, 1);
  }
  book->Release();
  return html;
}

// --- the user's card and vCard cookies -----------------------------------------------

AB_Status AB_CreateOwnCardPane(ViewContext* context, MSG_Master* master, MSG_Pane** out) {
  if (!out) return AB_SUCCESS;
  *out = nullptr;
  char* text = nullptr;
  VCARD_IdentityCardText(&text);
  AB_EntryValue* values = nullptr;
  uint16_t count = 0;
  if (text) VCARD_TextToEntryValues(context, text, &values, &count);
  std::free(text);
  auto* pane = new AB_PersonPane(context, master, nullptr, 0, nullptr, true);
  if (count) pane->SetValues(values, count);
  // The values are released right after being set, so the pane must not keep pointers into them.
  // With no card this is called with null and 0.
  AB_ReleaseEntryValues(values, count);
  *out = pane;
  return AB_SUCCESS;
}

// Builds a cookie from the address and display name in the vCard text. Null is returned when the
// text can't be parsed or has neither of the two.
AB_NameCompletionCookie* AB_CookieFromVCard(ViewContext* context, const char* text) {
  AB_EntryValue* values = nullptr;
  uint16_t count = 0;
  if (!text || VCARD_TextToEntryValues(context, text, &values, &count) != 0) return nullptr;
  const AB_EntryValue* email = AB_FindEntryValue(AB_attribEmailAddress, values, count);
  const AB_EntryValue* name = AB_FindEntryValue(AB_attribDisplayName, values, count);
  AB_NameCompletionCookie* cookie = nullptr;
  if (email || name) {
    const char* box = email && email->u.string ? email->u.string : "";
    const char* full = name && name->u.string ? name->u.string : "";
    // With a mailbox, the name and the box are joined into one address; with only a name, the name
    // alone is used. Both branches give new text, which is freed below once the cookie is made.
    char* joined = *box ? MSG_JoinNameAndMailbox(full, box) : strdup(full);
    if (joined) cookie = AB_CookieForAddress(joined, AB_WindowCharsetOfContext(context));
    std::free(joined);
  }
  AB_ReleaseEntryValues(values, count);
  return cookie;
}
