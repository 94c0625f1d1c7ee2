// The IMAP command URLs every IMAP operation of the mail library is issued
// as: "IMAP://" server "?" keyword, then fields each after a ">". Folder
// fields are the hierarchy delimiter (kImapNoDelimiter when unknown) and the
// folder's server name; id fields say "UID" or "SEQUENCE". No field is
// escaped, so a field that holds ">" (outside the quoted parts of a search
// text) cannot be written: such a builder answers null, as it does when
// memory runs out. Every result is a new string freed with free().
#pragma once

#include <cstdint>

inline constexpr char kImapNoDelimiter = '^';

char* MSG_MakeImapUrlBase(const char* server);
char* MSG_ImapAllPartsUrl(const char* url);

// Folder commands.
char* MSG_ImapSelectUrl(const char* server, const char* folder, char delimiter, const char* ids);
char* MSG_ImapLiteSelectUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapSelectNoopUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapExpungeUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapCreateFolderUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapDiscoverChildrenUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapDiscoverLevelChildrenUrl(const char* server, const char* folder, char delimiter, int32_t level);
char* MSG_ImapDeleteFolderUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapListFolderUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapDeleteAllMessagesUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapOfflineToOnlineCopyUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapSubscribeUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapUnsubscribeUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapRefreshAclUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapFolderStatusUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapRefreshFolderUrlsUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapListOneFolderUrl(const char* server, const char* folder, char delimiter);
char* MSG_ImapAppendFromFileUrl(const char* server, const char* folder, char delimiter, bool isDraft);
char* MSG_ImapRenameFolderUrl(const char* server, const char* oldName, char delimiter, const char* newLeafName);
// A null or empty new parent is the server's root.
char* MSG_ImapMoveFolderHierarchyUrl(const char* server, const char* folder, char delimiter, const char* newParent,
                                     char newParentDelimiter);
char* MSG_ImapBiffUrl(const char* server, const char* folder, char delimiter, uint32_t highestUid);

// Message commands.
char* MSG_ImapFetchUrl(const char* server, const char* folder, char delimiter, const char* ids, bool uids);
char* MSG_ImapHeaderUrl(const char* server, const char* folder, char delimiter, const char* ids, bool uids);
char* MSG_ImapSearchUrl(const char* server, const char* folder, char delimiter, const char* searchText, bool uids);
char* MSG_ImapDeleteMessagesUrl(const char* server, const char* folder, char delimiter, const char* ids, bool uids);
char* MSG_ImapAddFlagsUrl(const char* server, const char* folder, char delimiter, const char* ids, uint16_t flags,
                          bool uids);
char* MSG_ImapSubtractFlagsUrl(const char* server, const char* folder, char delimiter, const char* ids, uint16_t flags,
                               bool uids);
char* MSG_ImapSetFlagsUrl(const char* server, const char* folder, char delimiter, const char* ids, uint16_t flags,
                          bool uids);
char* MSG_ImapOnlineCopyUrl(const char* server, const char* folder, char delimiter, const char* ids,
                            const char* destination, char destinationDelimiter, bool uids, bool move);
char* MSG_ImapOnlineToOfflineCopyUrl(const char* server, const char* folder, char delimiter, const char* ids,
                                     const char* localDestination, bool uids, bool move);

// Server commands.
char* MSG_ImapDiscoverAllBoxesUrl(const char* server);
char* MSG_ImapDiscoverAllAndSubscribedBoxesUrl(const char* server);
char* MSG_ImapRefreshAllAclsUrl(const char* server);
char* MSG_ImapServerExtensionUrl(const char* server);
char* MSG_ImapUpgradeToSubscriptionUrl(const char* server, bool subscribeToAll);
