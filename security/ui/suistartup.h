// Security start-up: called by the program's start-up once the user's
// preference files are read; it opens the databases, hands the token layer
// its key-database table and loads the module list from secmodule.db.
#pragma once

struct ViewContext;

void SUI_Startup();
// At exit: closes what the start-up opened (the certificate and key
// databases); nothing of the security library is used after it.
void SUI_Shutdown();
// Profile file names of the certificate database for a version (5, 6, 7:
// cert5.db ..., other versions cert.db); heap text or null.
char* SUI_CertDBFileName(void* arg, int version);
// Prepares a secure socket for a window before it connects: the host name
// for the certificate name check (a URL or host, with or without port) and
// the window for prompts. -1 without a context or on a socket without SSL.
int SUI_AttachSocketToContext(int socket, const char* host, ViewContext* context);
// Profile file names of the key database for a version (3: key3.db, other
// versions key.db); heap text or null.
char* SUI_KeyDBFileName(void* arg, int version);
// The internal key slot's ask mode for "security.ask_for_password".
int SUI_AskModeFromPref(int pref);
