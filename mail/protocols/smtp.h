// The SMTP client: the network library's module for "mailto:" addresses. A
// load with post data delivers that message to the address's recipients; a
// plain link opens a composition window from its query. Main thread only.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct ViewContext;

int NET_SmtpLoad(ConnectionEntry* entry);
int NET_ProcessSmtp(ConnectionEntry* entry);
int NET_InterruptSmtp(ConnectionEntry* entry);
void NET_CleanupSmtp();
// Registers the module for URL kind 5.
void NET_RegisterSmtpModule();

// The server from "network.hosts.smtp_server": the text after its first at
// sign, else the whole value.
void NET_SetSmtpServer(const char* value);
const char* NET_SmtpServer();
// The identity's address after its at sign (the whole address without one).
const char* NET_MailDomain();
// RFC 3461 xtext; a new text, empty for null or empty input.
char* NET_EncodeXtext(const char* text);
// Sends a small generated message without a composition window.
int NET_SendSimpleMail(ViewContext* context, const char* to, const char* subject, const char* extraHeaders,
                       const char* body);
// Forgets the password typed for SMTP authentication (wiped).
void NET_ForgetSmtpPassword();
