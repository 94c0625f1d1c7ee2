// The plain function interface of the mail library: windows, start-up and
// the protocol modules reach the preferences object, the mail root and the
// panes only through these entries. Handles are opaque; a null handle or a
// pane of the wrong type gets the entry's neutral answer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mail/panes/msgstatus.h"
#include "mail/panes/msgurlkind.h"
#include "mail/protocols/mpservices.h"

struct ViewContext;
struct URLRecord;
class MSG_Prefs;
class MSG_Master;
class MSG_Pane;
class MSG_FolderInfo;

MSG_Prefs* MSG_NewPrefs();
void MSG_DisposePrefs(MSG_Prefs* prefs);
MSG_Master* MSG_OpenMaster(MSG_Prefs* prefs);
void MSG_DisposeMaster(MSG_Master* master);
void MSG_DisposePane(MSG_Pane* pane);
void* MSG_AttachFrontEndView(MSG_Pane* pane, void* view);
void* MSG_FrontEndViewOf(MSG_Pane* pane);
MSG_Pane* MSG_LocatePaneStrict(ViewContext* context, int32_t type);
MSG_Pane* MSG_FindPaneOfFolder(MSG_Master* master, MSG_FolderInfo* folder, int32_t type);
// Message panes (type 6) are matched by their current message's URL; other
// types by the folder the URL's path names.
MSG_Pane* MSG_FindPaneForUrl(MSG_Pane* pane, const char* url, int32_t type);
int MSG_LoadUrlInPane(MSG_Pane* pane, URLRecord* record);
int MSG_WriteProfileAge();

void MSG_SetMailDirectory(MSG_Prefs* prefs, const char* path);
const char* MSG_GetPopServerName(MSG_Prefs* prefs);
uint8_t MSG_GetAutoQuote(MSG_Prefs* prefs);
uint8_t MSG_GetAttachmentsAsLinks(MSG_Prefs* prefs);
void MSG_GetCitationStyle(MSG_Prefs* prefs, int32_t* style, int32_t* size, const char** colour);
char* MSG_PathOfSpecialFolder(MSG_Prefs* prefs, uint32_t flag, int32_t* out);
int32_t MSG_GetImapSslPort(MSG_Pane* pane);

int MSG_FireUrlInContext(ViewContext* context, URLRecord* record, bool dontStopOthers);

int MSG_RunPaneCommand(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count);
// 46 senders, 47 all addresses of the lines into the book (null: the
// personal address book).
// After an undo or redo: the folder and the key to select again, taken from
// the pane's undo history; false without one (or with a null out pointer,
// the history untouched).
bool MSG_GetUndoSelection(MSG_Pane* pane, MSG_FolderInfo** folder, MessageKey* key);
int MSG_AddAddressesToBook(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, void* book);
int MSG_QueryCommandState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                          int32_t* checkState, const char** label, bool* secondFlag);
int MSG_AskCommandState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                        int32_t* checkState, const char** label, bool* secondFlag);
int MSG_ChangeToggleState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, int32_t wanted);
int32_t MSG_QueryToggleState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count);
int MSG_QueryNavigation(MSG_Pane* pane, int32_t motion, int32_t line, bool* enabled, const char** label);
int32_t MSG_ToggleLineOpen(MSG_Pane* pane, int32_t line, int32_t* countChange);
int32_t MSG_LineOpenDelta(MSG_Pane* pane, int32_t line);
int32_t MSG_LineCount(MSG_Pane* pane);
int MSG_NavigateLines(MSG_Pane* pane, int32_t motion, int32_t startLine, MessageKey* key, int32_t* line,
                      int32_t* threadLine, MSG_FolderInfo** folder);
bool MSG_ShowsSentMail(MSG_Pane* pane);
struct MSG_SpareRecord;
MSG_SpareRecord* MSG_GetPaneSpareRecord(MSG_Pane* pane);
int32_t MSG_GetLineOfKey(MSG_Pane* pane, MessageKey key);
MsgStatus MSG_KeyOfMessageId(MSG_Pane* pane, const char* messageId, MessageKey* key);
URLRecord* MSG_GetMessageUrlRecord(MSG_Pane* pane, MessageKey key);
int MSG_CreateFolderInPane(MSG_Pane* pane, MSG_Master* master, MSG_FolderInfo* parent, const char* name);
int MSG_CreateFolder(MSG_Master* master, MSG_FolderInfo* parent, const char* name);
int MSG_CreateFolderWithOption(MSG_Pane* pane, MSG_Master* master, MSG_FolderInfo* parent, const char* name,
                               bool asDirectory);
MSG_Pane* MSG_OwnerPaneOf(MSG_Pane* pane);
// A new folder pane with its folder lines built, and a new message pane;
// null when memory runs out.
MSG_Pane* MSG_NewFolderPane(ViewContext* context, MSG_Master* master);
// A folder pane's moves and renames. The drag effect is 2 when every
// folder of the lines may move onto the destination and a move (bit 2) is
// asked for, else 0; null panes or panes of another kind answer 0 (effect)
// or eUNKNOWN's error code.
int MSG_MoveFolderLinesTo(MSG_Pane* folderPane, const int32_t* lines, int32_t count, MSG_FolderInfo* destination);
int MSG_FolderDragEffect(MSG_Pane* folderPane, const int32_t* lines, int32_t count, MSG_FolderInfo* destination,
                         int32_t effects);
int MSG_RenameFolder(MSG_Pane* folderPane, MSG_FolderInfo* folder, const char* name);
MSG_Pane* MSG_NewMessagePane(ViewContext* context, MSG_Master* master);
// The window's callbacks of a message pane: the display hook (attachment
// count, finished flag) and the attachment-list toggle.
struct MSG_MessagePaneCallbacks {
  void (*displayHook)(MSG_Pane* pane, void* data, int32_t attachmentCount, bool finished);
  void (*toggleAttachments)(MSG_Pane* pane, void* data);
};
void MSG_SetMessageViewHooks(MSG_Pane* pane, const MSG_MessagePaneCallbacks* table, void* data);
// The stored table (null when none or not a message pane) and its data.
const MSG_MessagePaneCallbacks* MSG_MessageViewHooks(MSG_Pane* pane, void** data);
// The mailbox module found "uidl=" in a message's address: the message pane
// of the load (the pane itself, else its window's) keeps the UIDL and gets
// that POP3 message whole once the load ends.
void MSG_RememberUidl(MSG_Pane* pane, URLRecord* record, const char* uidl);
struct MimeHeaderSet;
// The banner and link of a message cut at the POP3 size limit, or null; a
// new string (the first and third arguments are not used).
char* MSG_TruncatedMessageNotice(void* ignored, const char* address, void* streamData, MimeHeaderSet* headers);
// A pane that runs the owner's new-mail and news downloads in the given
// context (the mail download window's); the context becomes kind 23.
MSG_Pane* MSG_NewProgressPane(ViewContext* context, MSG_Master* master, MSG_Pane* owner);
// A new thread pane (a folder's message list), empty until a folder loads.
MSG_Pane* MSG_NewThreadPane(ViewContext* context, MSG_Master* master);
// Thread panes only (other panes get the neutral answer): the view's
// navigation from a key, the key of a line (-1 out of range), the line of a
// key (opening its thread when asked), line records and thread levels.
int MSG_NavigateFromKey(MSG_Pane* pane, int32_t motion, MessageKey key, MessageKey* keyOut, int32_t* lineOut);
MessageKey MSG_KeyOfLine(MSG_Pane* pane, int32_t line);
int32_t MSG_FindLineOfKey(MSG_Pane* pane, MessageKey key, bool expand);
struct MessageLine;
bool MSG_GetThreadRows(MSG_Pane* pane, int32_t first, int32_t count, MessageLine* rows);
int32_t MSG_GetThreadLevel(MSG_Pane* pane, int32_t line);
// The front end's hand-over of the local mail transfer program's mailbox
// file: its messages are stored into the Inbox (MSG_Pane::IncorporateFile).
void MSG_InboxFromSpoolFile(MSG_Pane* pane, FILE* file, void (*done)(void* closure, bool ok), void* closure);
MSG_FolderInfo* MSG_GetPaneFolder(MSG_Pane* pane);
// The periodic new-mail check on the given context, reporting through
// FE_BiffStateChanged. Stopping stops the context's loads (the checker's
// own without one) and reports state 1.
void MSG_BiffStart(ViewContext* context, MSG_Prefs* prefs);
void MSG_BiffStop(ViewContext* context);
MSG_Pane* MSG_BiffProgressPane();
// Server records of the check: the IMAP folder code adds each server's
// Inbox (interval in minutes) and says when it may be checked.
void MSG_BiffAddServer(const char* name, bool enabled, int32_t minutes, bool ready, const char* host);
void MSG_BiffRemoveServer(const char* name);
void MSG_BiffSetServerReady(const char* name, bool ready);
// The local mail transfer's spool file: when set, a check only looks at
// its size.
void MSG_BiffSetSpoolPath(const char* path);
const char* MSG_BiffSpoolPath();
// Marks read every message of a thread pane's folder dated after start and
// up to end (seconds since 1970); -1 for other panes or without a folder.
int MSG_MarkReadUpToDate(MSG_Pane* pane, uint32_t start, uint32_t end);
MSG_FolderInfo* MSG_GetCurrentFolder(MSG_Pane* pane);
MsgStatus MSG_ShowFolderInPane(MSG_Pane* pane, MSG_FolderInfo* folder);

// True when the URL must be shown in a window of another kind than the
// context's (the caller then opens or finds that window).
bool MSG_UrlNeedsOtherWindow(ViewContext* context, const char* url, bool internalLoad);
bool MSG_RequestNeedsOtherWindow(ViewContext* context, URLRecord* record);

// ---- What the mail windows load, read and show of panes ----
struct MimeAttachmentData;
// The folder into a thread pane, a folder's message into a message pane
// (kMsgKeyNone clears it); 0, or the pane's error (-1 for another kind).
int MSG_LoadFolder(MSG_Pane* pane, MSG_FolderInfo* folder);
int MSG_LoadMessage(MSG_Pane* pane, MSG_FolderInfo* folder, MessageKey key);
// The attachments of the message the pane's window shows, ended by a
// record with a null URL (null and 0 when there are none); 0, or -207 out
// of memory. Freed with MSG_FreeAttachmentList.
int MSG_AttachmentList(MSG_Pane* pane, MimeAttachmentData** list, int32_t* count);
void MSG_FreeAttachmentList(MSG_Pane* pane, MimeAttachmentData* list);
// The display form of a line's date (empty for 0), the pane's until the
// next call; a priority's name (2 lowest .. 6 highest; empty for others).
const char* MSG_DateText(MSG_Pane* pane, uint32_t date);
void MSG_PriorityLabel(uint32_t priority, char* buffer, int size);
// A line's status word (interface flags) as a text: replied, forwarded,
// new, or empty.
void MSG_StatusText(uint32_t flags, char* buffer, int size);
// The folder's view-state word, kept in its summary across runs: bit 2 the
// message pane collapsed, bit 0x40000000 recorded.
uint32_t MSG_FolderViewState(MSG_FolderInfo* folder);
void MSG_SetFolderViewState(MSG_FolderInfo* folder, uint32_t state);
// Opens a stored message (Drafts, Outbox, Templates) for editing: its load
// is queued and a composition window opens when it arrives. 0 when queued,
// -1 without a pane, folder, key or message address, -207 out of memory.
int MSG_OpenDraft(MSG_Pane* pane, MSG_FolderInfo* folder, MessageKey key);

// --- working offline, retention settings and clean-up (msgoffline.cpp) ---
// Days of an "offline.news.download.increments" value: 0 → 1, 1 → 7,
// 2 → 14, 3 → 31, 4 → 183, 5 → 365, anything else 0.
int32_t MSG_IncrementToDays(int32_t increment);
MsgStatus MSG_FetchNewsForOffline(MSG_Master* master, MSG_Pane* pane);
// -1 for a folder that is no newsgroup (the window hears that its
// transfers are over).
MsgStatus MSG_FetchGroupForOffline(MSG_Master* master, MSG_Pane* pane, MSG_FolderInfo* folder);
// The going-offline chain: news, send, mail (the IMAP download with an
// IMAP server), directories; the first goes offline at its end when the
// program is online now. Both answer 0.
int MSG_StartOfflineSync(MSG_Master* master, MSG_Pane* pane, bool news, bool mail, bool send, bool directories);
int MSG_StartOfflineSyncEx(MSG_Master* master, MSG_Pane* pane, bool news, bool mail, bool send, bool directories,
                           bool goOffline);
// A newsgroup's settings; for any other folder the setters store nothing
// and the getters leave the outputs as they are (0 from every setter).
int MSG_WriteOfflineDownloadSettings(MSG_FolderInfo* folder, bool useDefaults, bool selectMessages, bool unreadOnly,
                                     bool byDate, int32_t days);
void MSG_ReadOfflineDownloadSettings(MSG_FolderInfo* folder, bool* useDefaults, bool* selectMessages, bool* unreadOnly,
                                     bool* byDate, int32_t* days);
int MSG_WriteHeaderRetention(MSG_FolderInfo* folder, bool useDefaults, int32_t method, bool onlyUnread, int32_t days,
                             int32_t count);
// Without the group's summary the mail root's settings answer.
void MSG_ReadHeaderRetention(MSG_FolderInfo* folder, bool* useDefaults, int32_t* method, bool* onlyUnread,
                             int32_t* days, int32_t* count);
int MSG_WriteBodyRetention(MSG_FolderInfo* folder, bool useDefaults, int32_t byAge, int32_t days);
void MSG_ReadBodyRetention(MSG_FolderInfo* folder, bool* useDefaults, int32_t* byAge, int32_t* days);
bool MSG_AnyFolderNeedsCleanup(MSG_Master* master);
void MSG_StartCleanup(MSG_Pane* pane);
// The news part of it: a background job over the subscribed newsgroups
// whose retention settings ask for a purge, run for the pane. 0 when the
// job began, negative when there was nothing to clean up or it could not
// start (no load will then end).
int MSG_CleanUpNews(MSG_Pane* pane);

// ---- The host tables (the preferences' server pages) ----
// Changes take effect at once: the folder panes are told, and the IMAP
// table rewrites "network.hosts.imap_servers" in its order.
class MSG_Host;
class MSG_IMAPHost;
// Copies up to size hosts (table order; the first IMAP host is the
// default) and answers how many there are; a null array only counts. -1
// for a null master.
int MSG_CopyImapHostTable(MSG_Master* master, MSG_IMAPHost** array, int32_t size);
int MSG_CopyNewsHostTable(MSG_Master* master, MSG_NewsHost** array, int32_t size);
MSG_IMAPHost* MSG_GetFirstImapHost(MSG_Master* master);
MSG_IMAPHost* MSG_GetImapHostNamed(MSG_Master* master, const char* hostName);
// The host of that name, found or made with the settings (its preferences
// written) and given its folders; null for a name that is not a safe host
// name with an optional ":port".
MSG_IMAPHost* MSG_AddImapHost(MSG_Master* master, const char* hostName, bool secure, const char* userName,
                              bool checkNewMail, int32_t checkInterval, bool rememberPassword, bool usesSubscription,
                              bool overridesNamespaces, const char* personalNamespace, const char* publicNamespace,
                              const char* otherUsersNamespace);
// -1 without a host table or for a host not in it.
int MSG_RemoveImapHost(MSG_Master* master, MSG_IMAPHost* host);
// After `after`, or to the front (the default) without one.
void MSG_ReorderImapHost(MSG_Master* master, MSG_IMAPHost* host, MSG_IMAPHost* after);
// A news host leaves with its groups and files; an IMAP host as above.
int MSG_RemoveHost(MSG_Master* master, MSG_Host* host);
bool MSG_IsNewsHost(MSG_Host* host);
bool MSG_IsImapHost(MSG_Host* host);
const char* MSG_GetHostLabel(MSG_Host* host);
// The plain host name of an IMAP or news host, null otherwise.
const char* MSG_HostNameOf(MSG_Host* host);
bool MSG_HostUsesSSL(MSG_Host* host);
int32_t MSG_GetHostPort(MSG_Host* host);
// A host name the servers may be given: letters, digits, '-' and '.', with
// an optional ":port" of 1 to 65535.
bool MSG_IsSafeServerName(const char* text);

// ---- Folders as the preference pages name them ----
// One folder as a list row shows it.
struct MSG_FolderRow {
  MSG_FolderInfo* folder;
  const char* name;        // the folder's own name
  const char* prettyName;  // what lists show
  uint8_t depth;
  uint32_t flags;
  int32_t unread;
  int32_t total;
};
// The folder of a "mailbox:" (a relative path is taken below the mail
// directory), IMAP or news URL. A missing folder is made only for an IMAP
// URL of a configured host, and only with create. Null when none.
MSG_FolderInfo* MSG_FolderForUrl(MSG_Master* master, const char* url, bool create);
// A new record whose address is the folder's URL ("mailbox:" and the path
// for local folders); the caller releases it. Null for no folder.
URLRecord* MSG_UrlRecordForFolder(void* ignored, MSG_FolderInfo* folder);
// The server-level container holding the folder (the local mail root, an
// IMAP or news host's container); the container itself for one. Null for a
// folder outside any.
MSG_FolderInfo* MSG_ServerRootOfFolder(MSG_FolderInfo* folder);
// Fills the row; with no folder the row is zeroed and the answer false.
bool MSG_FillFolderRow(MSG_Master* master, MSG_FolderInfo* folder, MSG_FolderRow* row);
// The news or IMAP host of a folder; null for local folders.
MSG_Host* MSG_HostOfFolder(MSG_FolderInfo* folder);
// The password the library holds for the host, a new plain string the
// caller wipes and frees (NET_WipeAndFree), or null: the POP password for
// the POP server (only for the user "mail.smtp_name" names, when it names
// one), else the IMAP host's.
char* MSG_GetPasswordForHost(MSG_Master* master, const char* hostName);
// 1 when the newsgroup (or its category) takes HTML, 0 when not, -1 for
// no newsgroup; setting answers 0 or -1.
int MSG_GroupAcceptsHtml(MSG_Master* master, MSG_FolderInfo* folder);
int MSG_SetGroupAcceptsHtml(MSG_Master* master, MSG_FolderInfo* folder, ViewContext* context, bool accepts);
// A category's group gives the category container's folder; any other
// group itself; null for no newsgroup.
MSG_FolderInfo* MSG_GetCategoryContainerOfGroup(MSG_FolderInfo* group);
MSG_FolderInfo* MSG_RootFolderOfHost(MSG_Host* host);
// The local mail container (the folder tree is built on first use).
MSG_FolderInfo* MSG_LocalMailRoot(MSG_Master* master);
// 0 for no folder; 0x4 marks mail folders, 0x8 containers.
uint32_t MSG_FolderFlagWord(MSG_FolderInfo* folder);

// ---- Host views, host tables and IMAP host settings ----
// Entries marked "valid" take no null handle. The views answer null for a
// host of the other kind; the casts check nothing.
MSG_NewsHost* MSG_GetNewsHost(MSG_Host* host);       // valid
MSG_IMAPHost* MSG_GetImapHost(MSG_Host* host);       // valid
MSG_NewsHost* MSG_NewsHostFromHost(MSG_Host* host);  // a news host only
MSG_Host* MSG_HostFromSubclass(MSG_Host* host);
const char* MSG_GetNewsHostName(MSG_NewsHost* host);   // valid
bool MSG_GetHostSecure(MSG_Host* host);                // valid
int32_t MSG_GetHostPortOf(MSG_Host* host);             // valid
MSG_FolderInfo* MSG_GetHostContainer(MSG_Host* host);  // valid
// News hosts then IMAP hosts; the count (the array gets at most size), -1
// for no master.
int32_t MSG_GetAllHosts(MSG_Master* master, MSG_Host** array, int32_t size);
int32_t MSG_GetSubscribingImapHosts(MSG_Master* master, MSG_IMAPHost** array, int32_t size);
// By host name: -1 (or false, or nothing done) when it is not in the table.
int MSG_RemoveImapHostNamed(MSG_Master* master, const char* hostName);
int MSG_GetImapHostUsesSubscription(MSG_Master* master, const char* hostName, uint8_t* uses);
bool MSG_ImapHostDeletesByMoving(MSG_Master* master, const char* hostName);
bool MSG_ImapHostIsSecure(MSG_Master* master, const char* hostName);
void MSG_SetImapHostAdminUrl(MSG_Master* master, const char* hostName, const char* url);
void MSG_SetImapHostListsUrl(MSG_Master* master, const char* hostName, const char* url);
void MSG_SetImapHostFiltersUrl(MSG_Master* master, const char* hostName, const char* url);
void MSG_SetImapFolderManageUrl(MSG_Master* master, const char* hostName, const char* serverName, const char* url);
// The Trash under the host's container when deleting moves there, else null.
MSG_FolderInfo* MSG_GetImapHostTrash(MSG_IMAPHost* host);  // valid
bool MSG_ImapHostSupportsAcl(MSG_IMAPHost* host);          // valid
// A newsgroup's or news container's host; null otherwise.
MSG_NewsHost* MSG_GetNewsHostOfFolder(MSG_FolderInfo* folder);
// The container of the folder's IMAP host, else of its news host.
MSG_FolderInfo* MSG_GetHostContainerOfFolder(MSG_FolderInfo* folder);
// The POP server's (when the POP module holds one) goes to the POP module
// and, obscured, to the local Inbox; else the IMAP host keeps it obscured.
void MSG_SetPasswordForHost(MSG_Master* master, const char* hostName, const char* password);

// ---- Folder facts ----
uint8_t MSG_FolderTreeDepth(MSG_FolderInfo* folder);  // valid
// A local mail or IMAP folder's name; null for other kinds.
const char* MSG_MailFolderName(MSG_FolderInfo* folder);
MsgStatus MSG_SetSummaryFolderFlags(MSG_FolderInfo* folder, uint32_t flags);
uint32_t MSG_GetSummaryFolderFlags(MSG_FolderInfo* folder);
// 0 or 255: none set. Setting stores it in the summary record too.
uint16_t MSG_GetFolderCharset(MSG_FolderInfo* folder);
void MSG_SetFolderCharset(MSG_FolderInfo* folder, uint16_t charset);
// Bytes on disk (valid folder): a local folder's file and summary, a
// group's summary; 0 for other kinds.
int32_t MSG_FolderDiskSize(MSG_FolderInfo* folder);
// Local mail folders and IMAP servers; an IMAP folder unless it cannot be
// selected; never news, containers or categories.
bool MSG_FolderAcceptsMessages(MSG_FolderInfo* folder);
// New strings (valid folder): an IMAP folder's own, else a personal folder's.
char* MSG_GetFolderRightsText(MSG_FolderInfo* folder);
char* MSG_FolderKindName(MSG_FolderInfo* folder);
char* MSG_FolderKindDescription(MSG_FolderInfo* folder);
MSG_FolderInfo* MSG_GetLocalMailRoot(MSG_Master* master);  // valid
// The children of the folder (null: of the tree root); the count, the
// array (when given) gets every one.
int32_t MSG_ListFolderChildren(MSG_Master* master, MSG_FolderInfo* folder, MSG_FolderInfo** array);
// Folders of the whole tree with all the bits; the count, at most size stored.
int32_t MSG_ListSubfolders(MSG_Master* master, uint32_t flags, MSG_FolderInfo** array, int32_t size);
// A local folder in the Trash (or with no Trash) only while no pane shows it.
bool MSG_FolderDeletable(MSG_Pane* pane, MSG_FolderInfo* folder);
// Where a new folder goes when this one is selected.
MSG_FolderInfo* MSG_SuggestNewFolderParent(MSG_FolderInfo* folder, MSG_Master* master);
// 0 when the news URL's group is subscribed, -1 otherwise (valid master).
int MSG_SubscribeToNewsUrl(MSG_Master* master, const char* url);
// The group of a news profile the server made: subscribed on the host,
// marked as a profile (0x8000) and announced; 0, or -1 without a group.
int MSG_AddProfileGroup(MSG_Pane* pane, MSG_NewsHost* host, const char* group);
// A value of the caller's kept with the folder in its summary record; -1
// until one is set, 0 for no folder.
void MSG_SetFolderInfoValue(MSG_FolderInfo* folder, int32_t value);
int32_t MSG_GetFolderInfoValue(MSG_FolderInfo* folder);
// The server's page of that kind for an IMAP folder (2 the folder's, 3
// mailing lists; 0 the account, 1 filters), opened in a pane of the
// window: whether the server names one, and whether it was opened. Local
// folders have none.
bool MSG_CanManageFolder(MSG_FolderInfo* folder, int32_t kind);
bool MSG_ManageFolder(ViewContext* context, MSG_FolderInfo* folder, int32_t kind);
// Reads an IMAP folder's access rights from its server again (GETACL, or
// MYRIGHTS outside the personal namespace) under a progress window; nothing
// for another folder, a server without ACL or no window.
void MSG_RefreshFolderAcl(const char* folderUrl);
// Folders whose files appeared in the mail directory join the tree, those
// whose files went leave it (unless in use); the local mail root, or null.
MSG_FolderInfo* MSG_RescanLocalMailDirectory(MSG_Master* master);
