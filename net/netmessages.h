// What the network library asks of the mail modules above it: the news and
// IMAP modules prepare a message the memory cache replays, and composition
// turns a mailto: form into its posting. The mail libraries install their
// functions at start-up (mail/protocols/newshooks.cpp, imap/imapload.cpp,
// mail/compose/msgsendhdr.cpp); until then each slot says it is missing and
// refuses. See runtime/frontend/feservice.h for the pattern.
#pragma once

struct ConnectionEntry;

struct NET_MessageOps {
  int (*prepareCachedArticle)(ConnectionEntry* entry);
  int (*prepareCachedImapMessage)(ConnectionEntry* entry);
  void (*cachedImapMessageReplayed)(ConnectionEntry* entry);
  int (*makeFormPostMessage)(const char* mailtoUrl, const char* postData, char** outUrl, char** outHeaders);
};

// Installs the non-null slots of ops (start-up only).
void NET_InstallMessageOps(const NET_MessageOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void NET_ResetMessageOps();
// The slots as installed now (a test keeps them to put them back).
NET_MessageOps NET_InstalledMessageOps();

// 0; -1 when the address names no article (or the record already has its
// display data); -207 without memory.
int NNTP_PrepareCachedArticle(ConnectionEntry* entry);
int IMAP_PrepareCachedMessage(ConnectionEntry* entry);
// The replay of a cached IMAP message ended.
void IMAP_CachedMessageReplayed(ConnectionEntry* entry);
// Turns a mailto: form action into the mailto: address to load and the
// header block to send with the form (new strings); 0 or a negative error.
// The post data is not read: the form's fields travel as the body.
int MSG_MakeFormPostMessage(const char* mailtoUrl, const char* postData, char** outUrl, char** outHeaders);
