// The plain functions through which the rest of the program reaches address
// books and directories as containers. Every function checks that its
// handle is an open container of this process; any other handle gets the
// refused answer (3, or the null or false the table of each gives) and has
// no effect. Texts and value arrays handed out are the caller's.
#pragma once

#include <cstdint>

#include "addrbook/containers/abcodes.h"

class AB_ContainerInfo;
struct AB_TransferState;
struct AB_CopyRecord;
struct LDIR_ServerRec;
struct LdcConnection;
struct LdcMessage;
struct ViewContext;
struct XPObjectList;

// True when the handle is an open container (a listed book, directory or
// mailing list).
bool AB_IsContainer(const AB_ContainerInfo* container);

AB_Status AB_ReadContainerProperty(AB_ContainerInfo* container, uint32_t id, AB_ContainerPropertyValue** out);
AB_Status AB_ReadContainerProperties(AB_ContainerInfo* container, const uint32_t* ids, AB_ContainerPropertyValue** out,
                                     uint16_t* count);
AB_Status AB_WriteContainerProperty(AB_ContainerInfo* container, const AB_ContainerPropertyValue* value);
AB_Status AB_WriteContainerProperties(AB_ContainerInfo* container, const AB_ContainerPropertyValue* values,
                                      uint16_t count);
AB_Status AB_ReleaseContainerPropertyValues(AB_ContainerPropertyValue* values, uint16_t count);
bool AB_IsLocalContainer(AB_ContainerInfo* container);
// Acquired; the caller releases it.
AB_ContainerInfo* AB_GetOwningContainer(AB_ContainerInfo* container);
LDIR_ServerRec* AB_GetContainerServer(AB_ContainerInfo* container);
AB_Status AB_SaveContainerServer(AB_ContainerInfo* container);
AB_Status AB_AcquireContainer(AB_ContainerInfo* container);
AB_Status AB_ReleaseContainer(AB_ContainerInfo* container);

int32_t AB_GetContainerColumnCount(AB_ContainerInfo* container);
// Count is set to 0 when refused.
AB_Status AB_GetContainerColumnIds(AB_ContainerInfo* container, AB_AttribID* out, int32_t* count);
AB_ColumnInfo* AB_GetContainerColumnInfo(AB_ContainerInfo* container, int32_t column);
void AB_ReleaseColumnInfo(AB_ColumnInfo* info);

AB_Status AB_GetEntryAttributes(AB_ContainerInfo* container, uint32_t id, const AB_AttribID* attribs,
                                AB_EntryValue** out, uint16_t* count);
AB_Status AB_GetEntryAttribute(AB_ContainerInfo* container, uint32_t id, AB_AttribID attrib, AB_EntryValue** out);
AB_Status AB_SetEntryAttributes(ViewContext* context, AB_ContainerInfo* container, uint32_t id,
                                const AB_EntryValue* values, uint16_t count);
AB_Status AB_SetEntryAttribute(ViewContext* context, AB_ContainerInfo* container, uint32_t id,
                               const AB_EntryValue* value);
AB_Status AB_AddEntry(AB_ContainerInfo* container, const AB_EntryValue* values, uint16_t count, uint32_t* outId);

// A new personal address book named after the file (its last path element,
// percent-decoded, cut at the first "." unless it starts with one), added to
// the server list, with the file imported into it. Kinds: 1 the named file,
// 2 ask the user; 0 does nothing.
AB_Status AB_ImportIntoNewAddressBook(ViewContext* context, const char* path, void* ignored, int32_t kind);
AB_Status AB_ExportContainer(ViewContext* context, AB_ContainerInfo* container, const char** path, void* ignored,
                             int32_t kind);
AB_Status AB_BeginFileImport(AB_ContainerInfo* container, const char* path, AB_TransferState** state, bool* done);
AB_Status AB_ContinueFileImport(AB_ContainerInfo* container, AB_TransferState* state, bool* done);
AB_Status AB_FinishFileImport(AB_ContainerInfo* container, AB_TransferState* state);
AB_Status AB_AbortFileImport(AB_ContainerInfo* container, AB_TransferState* state);
AB_Status AB_FileImportProgress(AB_ContainerInfo* container, AB_TransferState* state, uint32_t* position,
                                uint32_t* size, uint32_t* phase);
AB_Status AB_BeginFileExport(AB_ContainerInfo* container, const char* path, AB_TransferState** state, bool* done);
AB_Status AB_ContinueFileExport(AB_ContainerInfo* container, AB_TransferState* state, bool* done);
AB_Status AB_FinishFileExport(AB_ContainerInfo* container, AB_TransferState* state);
AB_Status AB_AbortFileExport(AB_ContainerInfo* container, AB_TransferState* state);
AB_Status AB_FileExportProgress(AB_ContainerInfo* container, AB_TransferState* state, uint32_t* done, uint32_t* total);
AB_Status AB_BeginCopyJob(AB_ContainerInfo* container, ViewContext* progress, AB_CopyRecord* record, int32_t* position,
                          bool* done);
AB_Status AB_ContinueCopyJob(AB_ContainerInfo* container, ViewContext* progress, AB_CopyRecord* record,
                             int32_t* position, bool* done);
AB_Status AB_FinishCopyJob(AB_ContainerInfo* container, ViewContext* progress, AB_CopyRecord* record);
AB_Status AB_InterruptCopyJob(AB_ContainerInfo* container, ViewContext* progress, AB_CopyRecord* record);

// Replication of a directory into its offline copy.
AB_ContainerInfo* AB_BeginReplication(ViewContext* context, LDIR_ServerRec* server);
AB_Status AB_EndReplication(AB_ContainerInfo* container);
// The entry's values of the replication attributes, kept under its name.
AB_Status AB_ReplicateEntry(AB_ContainerInfo* container, LdcConnection* ld, LdcMessage* entry);
AB_Status AB_ReplicateDeletion(AB_ContainerInfo* container, const char* distName);
AB_Status AB_RestartReplica(AB_ContainerInfo* container);
int32_t AB_ReplicationAttributeCount(AB_ContainerInfo* container);
const char** AB_ReplicationAttributeNames(AB_ContainerInfo* container);
bool AB_ReplicationAttributeIs(AB_ContainerInfo* container, uint16_t index, int32_t kind);

// Containers of the server list (each referenced), in list order: every
// server, or only the personal address books. Freed with
// AB_ReleaseContainerList.
XPObjectList* AB_GetAllContainers(ViewContext* context);
XPObjectList* AB_GetPersonalAddressBooks(ViewContext* context);
// The first personal address book, referenced for the caller, or null.
AB_ContainerInfo* AB_FirstPersonalAddressBook(ViewContext* context);
AB_Status AB_ReleaseContainerList(XPObjectList* list);
bool AB_WantsVCardAttached();
// Whether the user's own card (from the preferences) gives any value.
bool AB_HasOwnCard();
// Once a run: unless "mail.addr_book.version" is ".qa2", every book whose
// file is in an older format is opened, which imports it into the current
// one, and the version is written.
AB_Status AB_UpgradeAddressBooks(ViewContext* context);
// Field numbers of the earlier interface to attribute ids (0 for none).
AB_Status AB_LegacyFieldToAttribute(int32_t field, AB_AttribID* out);
