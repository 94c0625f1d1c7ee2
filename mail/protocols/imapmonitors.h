// What the mail library's start and stop need of the protocol modules: the
// IMAP connection monitors and the news client's article-range size.
#pragma once

#include <cstdint>

struct ViewContext;

// Makes each IMAP monitor that does not exist yet.
void IMAP_CreateMonitors(ViewContext* context);
// Frees the monitors and the IMAP host-information list.
void IMAP_FreeMonitors();
// The number of articles the news client asks a server for at a time.
void NET_SetNewsMaxArticles(int32_t count);
