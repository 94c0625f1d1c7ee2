// The process-wide list of IMAP server hosts: what every connection to a
// host shares (password of this run, server sub-directory, delimiters,
// capabilities, namespaces, settings). One monitor,
// "accessing-hostlist-monitor", guards the whole list; every call holds it
// only for itself. Calls for a host not in the list do nothing and answer
// false, 0 or null.
#pragma once

#include <cstdint>

class ImapNamespaceEntry;
class TIMAPBodyShell;

bool IMAP_HostInfoAdd(const char* host);
void IMAP_HostInfoDestroyAll();
// A new copy (malloc) or null.
char* IMAP_HostInfoPassword(const char* host);
void IMAP_HostInfoSetPassword(const char* host, const char* password);
const char* IMAP_HostInfoOnlineDirectory(const char* host);
void IMAP_HostInfoSetOnlineDirectory(const char* host, const char* directory);
const char* IMAP_HostInfoDelimiters(const char* host);
void IMAP_HostInfoAddDelimiter(const char* host, char delimiter);
uint32_t IMAP_HostInfoCapabilities(const char* host);
void IMAP_HostInfoSetCapabilities(const char* host, uint32_t flags);
bool IMAP_HostInfoSupportsAcl(const char* host);
bool IMAP_HostInfoMailboxesDiscovered(const char* host);
void IMAP_HostInfoSetMailboxesDiscovered(const char* host, bool flag);
bool IMAP_HostInfoUsingSubscription(const char* host);
void IMAP_HostInfoSetUsingSubscription(const char* host, bool flag);
bool IMAP_HostInfoSkipServerInfo(const char* host);
void IMAP_HostInfoSetSkipServerInfo(const char* host, bool flag);
bool IMAP_HostInfoDeleteIsMoveToTrash(const char* host);
void IMAP_HostInfoSetDeleteIsMoveToTrash(const char* host, bool flag);
bool IMAP_HostInfoTrashFound(const char* host);
void IMAP_HostInfoSetTrashFound(const char* host, bool flag);
bool IMAP_HostInfoOverrideNamespaces(const char* host);
void IMAP_HostInfoSetOverrideNamespaces(const char* host, bool flag);
bool IMAP_HostInfoLoggedInOnce(const char* host);
void IMAP_HostInfoSetLoggedInOnce(const char* host);
bool IMAP_HostInfoNamespacesCommitted(const char* host);
// The list takes the entry; false (entry destroyed) without the host.
bool IMAP_HostInfoAddNamespace(const char* host, ImapNamespaceEntry* entry);
bool IMAP_HostInfoAddServerNamespace(const char* host, ImapNamespaceEntry* entry);
ImapNamespaceEntry* IMAP_HostInfoNamespaceForMailbox(const char* host, const char* mailbox);
ImapNamespaceEntry* IMAP_HostInfoDefaultNamespace(const char* host, int32_t kind);
int32_t IMAP_HostInfoNamespaceCount(const char* host);
ImapNamespaceEntry* IMAP_HostInfoNthNamespace(const char* host, int32_t n);
// A copy of the nth namespace (counted from 1) the caller owns, made under
// the host's lock: a connection thread reads it while the main thread may
// commit the server's namespaces and free the host's own entries. Null when
// there is none.
ImapNamespaceEntry* IMAP_HostInfoNthNamespaceCopy(const char* host, int32_t n);
void IMAP_HostInfoDropPreferenceNamespaces(const char* host);
void IMAP_HostInfoDropServerNamespacesInUse(const char* host);
void IMAP_HostInfoClearServerNamespaces(const char* host);
void IMAP_HostInfoSetNamespaceDelimiter(const char* host, const char* mailbox, char delimiter);
// "%sINBOX" with the default personal prefix, new; null without one.
char* IMAP_HostInfoInboxPath(const char* host);
// Moves the server's namespaces into use and, with a mail root, writes the
// host's namespace preferences through the mail library (main thread).
bool IMAP_HostInfoCommitServerNamespaces(const char* host, void* mailRoot);
int32_t IMAP_HostInfoRegister(const char* host, bool usingSubscription, bool overrideNamespaces, const char* personal,
                              const char* publicNamespaces, const char* otherUsers, bool skipServerInfo,
                              const char* onlineDirectory);
// The host's body-shell cache: adding takes a reference (false when an
// equal shell is cached already, or without the host); a shell found is
// referenced for the caller, who releases it, and is null while another
// connection generates from it.
bool IMAP_HostInfoCacheShell(const char* host, TIMAPBodyShell* shell);
TIMAPBodyShell* IMAP_HostInfoFindShell(const char* host, uint32_t uid, const char* folder, int32_t contentState);
bool IMAP_AlwaysListInbox();
// Counting (array null) or filling the prefixes of a namespace preference.
int32_t IMAP_ParseNamespacePref(const char* text, char** array, int32_t capacity);
// New text or null.
char* IMAP_JoinNamespacePref(char** array, int32_t count);
