// What the news and IMAP modules do when the network library replays one
// of their messages from its memory cache.
#pragma once

struct ConnectionEntry;

// 0; -1 when the address names no article (or the record already has its
// display data); -207 without memory.
int NNTP_PrepareCachedArticle(ConnectionEntry* entry);
int IMAP_PrepareCachedMessage(ConnectionEntry* entry);
// The replay of a cached IMAP message ended.
void IMAP_CachedMessageReplayed(ConnectionEntry* entry);
