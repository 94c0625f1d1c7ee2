// The mail library's start and stop. The summary classes are registered
// once per process: a second start finds the application object and stops.
#include "mail/folders/msgmodule.h"

#include <cstdint>

#include "mail/protocols/imapmonitors.h"
#include "mail/store/msgdb.h"
#include "mail/store/msgregistry.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"

void MSG_ModuleStart(ViewContext* context) {
  IMAP_CreateMonitors(context);
  if (NeoApplication()) return;
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  int32_t maxArticles = 0;
  PREF_ReadInt("news.max_articles", &maxArticles);
  NET_SetNewsMaxArticles(maxArticles);
}

void MSG_ModuleStop() {
  MessageDB::CloseAll();
  MSG_DeleteSummaryApp();
  IMAP_FreeMonitors();
}
