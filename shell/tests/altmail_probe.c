/* A site mail client for the tests: each entry point notes its call in a
   log the test reads back. Built twice: with every entry point, and with
   only the message center (ALTMAIL_CENTER_ONLY). */
#include <stdio.h>
#include <string.h>

static char g_log[4096];

static void Note(const char* text) {
  size_t used = strlen(g_log);
  snprintf(g_log + used, sizeof g_log - used, "%s;", text);
}

const char* AltMailProbeLog(void) { return g_log; }
void AltMailProbeClear(void) { g_log[0] = '\0'; }

void ShowMessageCenter(void) { Note("center"); }

#ifndef ALTMAIL_CENTER_ONLY
void RegisterMailClient(void) { Note("register"); }
void UnRegisterMailClient(void) { Note("unregister"); }
void OpenMailSession(void* a, void* b) { Note(a || b ? "open(args)" : "open"); }
void CloseMailSession(void) { Note("close"); }
void ShowMailBox(void) { Note("mailbox"); }
void ComposeMailMessage(void* none, const char* to, const char* organization, const char* subject, const char* body,
                        const char* cc, const char* bcc) {
  char text[1024];
  snprintf(text, sizeof text, "compose(%s|%s|%s|%s|%s|%s|%s)", none ? "x" : "0", to, organization, subject, body, cc,
           bcc);
  Note(text);
}
const char* GetMenuItemString(void) { return "Site Inbox"; }
const char* GetNewsMenuItemString(void) { return "Site News"; }
#endif
