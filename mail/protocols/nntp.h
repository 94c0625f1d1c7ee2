// The NNTP client: the network library's module for "news:" and "snews:"
// addresses. One load is one request (list groups, open a group and fetch
// its overview, fetch, post or cancel an article, search, refresh the
// subscribed groups); idle server connections stay in a process-wide cache
// for the next load to the same server. Main thread only.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct NntpControlConn;

int NET_NewsLoad(ConnectionEntry* entry, const char* proxy);
int NET_ProcessNews(ConnectionEntry* entry);
int NET_InterruptNews(ConnectionEntry* entry);
void NET_CleanupNews();
void NET_CloseNewsConnectionsTo(const char* host);
void NNTP_CloseConnection(NntpControlConn* conn, bool shutdownFlag);
void NET_SetNewsMaxArticles(int32_t count);
// The news host the front end installed as "host:port" (null: none); the
// module keeps a copy.
void NET_SetNewsHost(const char* hostAndPort);
const char* NET_NewsHost();
// Registers the module for URL kinds 6 and 19.
void NET_RegisterNewsModule();

// Splits a news address into new texts (each may come back null); 0, or
// -224 with no server, -209 for text no command may carry, -207.
int NET_ParseNewsURL(const char* url, char** host, bool* secure, char** group, char** id, char** query);
bool NET_IsNewsArticleURL(const char* url);
bool NET_IsNewsQueryOnlyURL(const char* url);
// Hangs an article's display hooks on the load's URL record: references
// become article addresses of the same server, the headers go to the
// message pane. 0; -1 for no article address or a record that has display
// options already; -207 without memory.
int NNTP_InstallArticleHooks(ConnectionEntry* entry);
// Takes back the hooks this load hung on its record if no display took
// them (a fetch that ended early): they point at the load's entry.
void NNTP_DropArticleHooks(ConnectionEntry* entry);
// Puts the memory cache's replay of an article into the network library's
// table (start-up).
void NNTP_InstallCachedArticleOps();

// Cached connections (for tests and diagnostics).
int32_t NET_CachedNewsConnectionCount();
