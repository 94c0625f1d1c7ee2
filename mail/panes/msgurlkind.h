// Which window a mail or news URL belongs in.
#pragma once

#include <cstdint>

bool MSG_UrlIsMessage(const char* url);
bool MSG_UrlIsNewsArticle(const char* url);
bool MSG_UrlWantsFolderWindow(const char* url);
bool MSG_UrlWantsMailWindow(const char* url);
bool MSG_UrlWantsNewsWindow(const char* url);
int32_t MSG_PaneTypeForUrl(const char* url);

// What a news URL names: 0 nothing usable, 1 a server only, 2 a group,
// 3 an article.
int msg_NewsUrlNames(const char* url);

// True when the URL is none of the mail library's own (mail, news,
// mailbox, IMAP, POP3, message search) and so belongs in a browser window.
bool MSG_UrlWantsBrowserWindow(const char* url);
