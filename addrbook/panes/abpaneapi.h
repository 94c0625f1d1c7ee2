// The plain functions through which windows and the mail library reach the
// address-book panes. Each checks that its pane handle is a live pane of a
// kind it serves; any other handle gets the refused answer and no effect.
#pragma once

#include <cstdint>

#include "addrbook/containers/abcodes.h"

class AB_ContainerInfo;
struct AB_ColumnInfo;
struct AB_ContainerPropertyValue;
struct AB_NameCompletionCookie;
class MSG_Master;
class MSG_Pane;
struct LDIR_ServerRec;
struct ViewContext;

// Shows a new person or mailing-list pane; the front end owns it from then.
using AB_PropertyPaneCallback = AB_Status (*)(MSG_Pane* propertyPane, ViewContext* context);

AB_Status AB_CreateEntryListPane(MSG_Pane** out, ViewContext* context, MSG_Master* master);
AB_Status AB_CreateContainerPane(MSG_Pane** out, ViewContext* context, MSG_Master* master);
// Fills a container pane from the server list and follows the list.
AB_Status AB_LoadContainerPane(MSG_Pane* pane);
// The front end's dialog edited the record (new or shown): 11 when its name
// is another server's.
AB_Status AB_ServerRecordChanged(MSG_Pane* pane, LDIR_ServerRec* server);
AB_Status AB_SetNewServerCallback(MSG_Pane* pane, void (*callback)(LDIR_ServerRec*, ViewContext*, MSG_Pane*, bool));
int32_t AB_LineOfContainer(MSG_Pane* pane, AB_ContainerInfo* container);
// Property panes: a person entry (id 0 for a new one) or a mailing list
// (id 0 for a new one) of the container.
AB_Status AB_CreatePersonPane(MSG_Pane** out, ViewContext* context, MSG_Master* master, AB_ContainerInfo* container,
                              uint32_t id, MSG_Pane* entryList);
AB_Status AB_CreateMailingListPane(MSG_Pane** out, ViewContext* context, MSG_Master* master, AB_ContainerInfo* parent,
                                   uint32_t listId, MSG_Pane* entryList);
AB_Status AB_DisposePane(MSG_Pane* pane);
AB_Status AB_SetPropertyPaneCallback(MSG_Pane* pane, AB_PropertyPaneCallback callback);
// The pane's callback, or null.
AB_PropertyPaneCallback AB_GetPropertyPaneCallback(MSG_Pane* pane);

AB_Status AB_SetPageSize(MSG_Pane* pane, uint32_t lines);
AB_Status AB_RunPaneCommand(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count);
AB_Status AB_GetPaneCommandState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, uint8_t* enabled,
                                 int32_t* checkState, const char** label, uint8_t* other);
AB_Status AB_GetEntryIdAtLine(MSG_Pane* pane, int32_t line, uint32_t* out);
AB_Status AB_GetLineOfEntry(MSG_Pane* pane, uint32_t id, int32_t* out);
AB_ContainerInfo* AB_GetContainerAtLine(MSG_Pane* pane, int32_t line);
AB_Status AB_GetEntryAttributesAtLine(MSG_Pane* pane, int32_t line, const AB_AttribID* attribs, AB_EntryValue** out,
                                      uint16_t* count);
AB_Status AB_SetEntryAttributesAtLine(MSG_Pane* pane, int32_t line, const AB_EntryValue* values, uint16_t count);
// The same for one attribute (*out a new one-record array) and one value.
AB_Status AB_GetEntryAttributeAtLine(MSG_Pane* pane, int32_t line, AB_AttribID attrib, AB_EntryValue** out);
AB_Status AB_SetEntryAttributeAtLine(MSG_Pane* pane, int32_t line, const AB_EntryValue* value);
// Selects, through the pane's change notices, the first entry from the
// start line on whose sort value begins with the text (entry lists).
AB_Status AB_TypeDown(MSG_Pane* pane, const char* text, int32_t startLine);
AB_Status AB_GetSortColumn(MSG_Pane* pane, AB_AttribID* out);
bool AB_IsSortedAscending(MSG_Pane* pane);
AB_Status AB_SortByAttribute(MSG_Pane* pane, AB_AttribID attrib, bool ascending);
AB_Status AB_SetPaneContainer(MSG_Pane* pane, AB_ContainerInfo* container);
// Kinds 11 and 14 as AB_SetPaneContainer; 12 and 13 the container the
// property sheet saves into.
AB_Status AB_SetContainer(MSG_Pane* pane, AB_ContainerInfo* container);
AB_Status AB_GetPaneFlag(MSG_Pane* pane, int32_t selector, uint8_t* out);
AB_Status AB_SetPaneFlag(MSG_Pane* pane, int32_t selector, uint8_t value);
AB_Status AB_DropOnContainer(MSG_Pane* pane, const int32_t* lines, int32_t count, AB_ContainerInfo* target, bool move);
int32_t AB_DragStatus(MSG_Pane* pane, const int32_t* lines, int32_t count, AB_ContainerInfo* target, int32_t action);
AB_Status AB_DropOnMailingListPane(MSG_Pane* source, const int32_t* lines, int32_t count, MSG_Pane* listPane,
                                   int32_t position);
int32_t AB_DragStatusOnMailingListPane(MSG_Pane* source, const int32_t* lines, int32_t count, MSG_Pane* listPane);

// Person panes (kind 13): values are copied into the edit buffer, text
// converted from the charset to the window charset (0: as it is); reads
// come from the buffer, else the stored entry.
AB_Status AB_SetPersonAttributes(MSG_Pane* pane, const AB_EntryValue* values, uint16_t count, int16_t charset);
AB_Status AB_GetPersonAttributes(MSG_Pane* pane, const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count,
                                 int16_t charset);
AB_ContainerInfo* AB_PersonPaneContainer(MSG_Pane* pane);
uint32_t AB_PersonPaneEntryId(MSG_Pane* pane);
// Saves the edited entry or list (kinds 12 and 13).
AB_Status AB_CommitPropertySheet(MSG_Pane* pane);
// Mailing-list panes (kind 12).
AB_Status AB_GetMailingListProperties(MSG_Pane* pane, const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count);
AB_Status AB_SetMailingListProperties(MSG_Pane* pane, const AB_EntryValue* values, uint16_t count);
AB_Status AB_AddAddressesToMailingList(MSG_Pane* pane, int32_t position, const char* text, bool replace);
AB_Status AB_GetMailingListMemberAttributes(MSG_Pane* pane, int32_t line, const AB_AttribID* attribs,
                                            AB_EntryValue** out, uint16_t* count);
AB_ContainerInfo* AB_MailingListParent(MSG_Pane* pane);
uint32_t AB_MailingListEntryIdAtLine(MSG_Pane* pane, int32_t line);
int32_t AB_MailingListLineOfEntry(MSG_Pane* pane, uint32_t id);
// Kept for the interface's shape: always 0.
int32_t AB_MailingListReserved(MSG_Pane* pane);

// Queues one "addbook:copy" load on the pane's URL queue: a copy, move or
// delete (actions 0, 1, 2) of the ids (copied) from the source into the
// target. 8 for a null pane, source or ids, or no ids.
AB_Status AB_QueueCopyJob(MSG_Pane* pane, AB_ContainerInfo* source, const uint32_t* ids, int32_t count,
                          AB_ContainerInfo* target, int32_t action);
// Queues an "addbook-ldap:" load of the directory entry whose result is
// added to the target.
AB_Status AB_QueueDirectoryCopy(MSG_Pane* pane, const char* distName, AB_ContainerInfo* target,
                                AB_ContainerInfo* directory);
AB_Status AB_CopyDirectoryEntries(MSG_Pane* pane, const int32_t* lines, int32_t count, AB_ContainerInfo* target);
// The values 1, 3, 31 and 13 of a person typed as an address; a new array.
AB_Status AB_ValuesFromTypedText(const char* text, int16_t charset, AB_EntryValue** out, uint16_t* count);

// Name completion (kind 14).
AB_Status AB_CreatePickerPane(MSG_Pane** out, ViewContext* context, MSG_Master* master, uint32_t pageSize);
AB_Status AB_StartNameCompletion(MSG_Pane* pane, const char* text,
                                 int (*callback)(AB_NameCompletionCookie*, int32_t, bool, void*), int32_t kind,
                                 void* data);
AB_Status AB_StopNameCompletion(MSG_Pane* pane);
// A copy of the text being completed, or null.
char* AB_PickerSearchText(MSG_Pane* pane);
int32_t AB_PickerLineKind(MSG_Pane* pane, int32_t line);
// A new cookie for the line's entry (kind 12: the member), or null.
AB_NameCompletionCookie* AB_GetCookieAtLine(MSG_Pane* pane, int32_t line);
// The picker's seven columns: 7, and their ids when asked for seven (any
// other count is set to 0).
int32_t AB_PickerColumnCount(MSG_Pane* pane);
AB_Status AB_PickerColumnIds(MSG_Pane* pane, AB_AttribID* out, int32_t* count);
// Lines of a container pane that are address books or directories.
AB_Status AB_CountServerContainers(MSG_Pane* pane, int32_t* out);
AB_Status AB_GetServerContainers(MSG_Pane* pane, AB_ContainerInfo** out, int32_t* count);

// Directory searches of an entry-list or picker pane (kinds 11, 14): the
// search or type-down for the text in the pane's container (3 without),
// the engine's answers handed to the container, and the end of the pane's
// search.
AB_Status AB_SearchDirectory(MSG_Pane* pane, const char* text);
// The terms (search attribute, operator, value; "and" or "or") a search of
// the pane's directory without text runs with; 3 when the pane shows no
// directory.
AB_Status AB_SetDirectorySearchTerms(MSG_Pane* pane, const int32_t* attribs, const int32_t* ops,
                                     const char* const* values, int32_t count, bool isAnd);
AB_Status AB_AddSearchResults(MSG_Pane* pane, uint32_t first, uint32_t count);
AB_Status AB_FinishDirectorySearch(MSG_Pane* pane);
// The selection of a pane whose lines are positions in a directory's
// virtual list: copies of the selected results.
bool AB_UsesDirectorySelection(MSG_Pane* pane);
AB_Status AB_AddToDirectorySelection(MSG_Pane* pane, int32_t line);
int32_t AB_DirectorySelectionCount(MSG_Pane* pane);
AB_NameCompletionCookie* AB_DirectorySelectionCookie(MSG_Pane* pane, int32_t index);
AB_Status AB_GetDirectorySelectionAttributes(MSG_Pane* pane, int32_t index, const AB_AttribID* attribs,
                                             AB_EntryValue** out, uint16_t* count);
bool AB_IsInDirectorySelection(MSG_Pane* pane, int32_t line);
// 1 when the selection is empty.
AB_Status AB_FetchDirectorySelection(MSG_Pane* pane);
AB_Status AB_RemoveFromDirectorySelection(MSG_Pane* pane, int32_t line);
AB_Status AB_ClearDirectorySelection(MSG_Pane* pane);
// Sets the window charset of the pane's context.
AB_Status AB_SetPaneCharset(MSG_Pane* pane, int16_t charset);

// A new description of a picker column (0-6), freed with
// AB_ReleaseColumnInfo; null for another pane or column.
AB_ColumnInfo* AB_PickerColumnInfo(MSG_Pane* pane, int32_t column);
// A property of the container at a container pane's line, or of a picker
// line's container: a new value record.
AB_Status AB_ReadContainerPropertyAtLine(MSG_Pane* pane, int32_t line, uint32_t property,
                                         AB_ContainerPropertyValue** out);
// Container panes only; 3 without a container at the line.
AB_Status AB_WriteContainerPropertyAtLine(MSG_Pane* pane, int32_t line, const AB_ContainerPropertyValue* value);
AB_Status AB_WriteContainerPropertiesAtLine(MSG_Pane* pane, int32_t line, const AB_ContainerPropertyValue* values,
                                            uint16_t count);

// Mailing-list panes: the members read again, and a completion result
// added as a member (its address as text when it names no entry).
AB_Status AB_ReloadMailingListPane(MSG_Pane* pane);
AB_Status AB_AddCookieToMailingList(MSG_Pane* pane, int32_t position, const AB_NameCompletionCookie* cookie,
                                    bool replace);

// Whether an address prefers HTML mail: kept in "htmlmail" of the first
// entry with that "email" in the composition's personal books; setting it
// for an unknown address adds a person to the first book.
bool AB_SetHTMLMailPreference(MSG_Pane* composition, const char* name, const char* address, bool flag);
bool AB_GetHTMLMailPreference(MSG_Pane* composition, const char* address);

// A person pane holding the user's own card, read from the preferences;
// committing it writes the card back. 0 (nothing made) without out.
AB_Status AB_CreateOwnCardPane(ViewContext* context, MSG_Master* master, MSG_Pane** out);
// A cookie for the address of a vCard text (its full name and e-mail), or
// null when it has neither.
AB_NameCompletionCookie* AB_CookieFromVCard(ViewContext* context, const char* text);
