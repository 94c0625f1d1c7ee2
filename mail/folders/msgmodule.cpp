// The mail library's start and stop. The summary classes are registered
// once per process: a second start finds the application object and stops.
#include "mail/folders/msgmodule.h"

#include <cstdint>
#include <cstdlib>

#include "layout/pa_parse.h"
#include "mail/protocols/imapmonitors.h"
#include "mail/store/msgdb.h"
#include "mail/store/msglines.h"
#include "mail/store/msgregistry.h"
#include "mime/mimedisp.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {
void ShowBlankPageInParser(ViewContext* context) { MSG_WriteBlankPage(context, PARSE_HTMLConverter); }
}  // namespace

int MSG_WriteBlankPage(ViewContext* context, ContentConverter open) {
  int status = -207;
  if (URLRecord* url = NET_AllocURLRecord("", 2)) {
    NetStream* stream = open ? open(FO_PRESENT, nullptr, url, context) : nullptr;
    status = -1;
    if (stream) {
      static const char kBlank[] = "<BODY></BODY>";
      // The length leaves out the string's closing zero, so 13 bytes go out.
      status = stream->putBlock(stream->data, kBlank, sizeof kBlank - 1);
      // A stream is ended once, by abort with the failed write's status or by complete; its block
      // is freed only after that.
      if (status < 0) stream->abort(stream->data, status);
      else stream->complete(stream->data);
      free(stream);
    }
    NET_ReleaseURLRecord(url);
  }
  if (context && context->ops && context->ops->setProgressPercent) context->ops->setProgressPercent(context, 0);
  return status;
}

void MSG_ModuleStart(ViewContext* context) {
  IMAP_CreateMonitors(context);
  MIME_RegisterMessageConverters();
  MSG_SetBlankPageShower(ShowBlankPageInParser);
  // The three calls above run at every start; what follows runs only when there is no application
  // object yet.
  if (NeoApplication()) return;
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  // Zero goes to the news client when the read leaves the variable as it is.
  int32_t maxArticles = 0;
  PREF_ReadInt("news.max_articles", &maxArticles);
  NET_SetNewsMaxArticles(maxArticles);
}

// Summaries are closed while the application object still exists, and the monitors, made first at
// start, go last.
void MSG_ModuleStop() {
  MessageDB::CloseAll();
  MSG_DeleteSummaryApp();
  IMAP_FreeMonitors();
}
