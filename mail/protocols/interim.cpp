// Interim: the IMAP module will make and free its four named connection
// monitors and its host-information list here, and the news module will
// keep the article-range size it asks servers for. Until they exist the
// calls only record what they were given.
#include "mail/protocols/imapmonitors.h"

namespace {
bool gMonitors = false;
int32_t gNewsMaxArticles = 0;
}  // namespace

__attribute__((weak)) void IMAP_CreateMonitors(ViewContext*) { gMonitors = true; }
__attribute__((weak)) void IMAP_FreeMonitors() { gMonitors = false; }
__attribute__((weak)) void NET_SetNewsMaxArticles(int32_t count) { gNewsMaxArticles = count; }

// Interim cached-message preparation: the news and IMAP modules will attach
// a message's display data to its record before the memory cache replays
// it. Until they exist no address names an article they know, so a replay
// of a cached news or IMAP message for display ends with -1.
#include "mail/protocols/mpcache.h"

__attribute__((weak)) int NNTP_PrepareCachedArticle(ConnectionEntry*) { return -1; }
__attribute__((weak)) int IMAP_PrepareCachedMessage(ConnectionEntry*) { return -1; }
__attribute__((weak)) void IMAP_CachedMessageReplayed(ConnectionEntry*) {}
