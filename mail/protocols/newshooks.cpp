// Display hooks of news articles: references in the headers become article
// addresses on the same server, and the article's headers reach the message
// pane that shows it. A live article load and a replay from the memory
// cache attach the same hooks.
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/mpheaders.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/nntp.h"
#include "mime/mimeobj.h"
#include "net/netload.h"
#include "net/netmessages.h"
#include "net/neturl.h"
#include "net/neturlutil.h"

namespace {

constexpr int kOutOfMemory = -207;

char* ArticleLink(const char* reference, void* closure, MimeHeaderSet*) {
  auto* e = static_cast<ConnectionEntry*>(closure);
  if (!reference || !e || !e->record || !e->record->address) return nullptr;
  std::string id = reference;
  if (!id.empty() && id.back() == '>') id.pop_back();
  if (!id.empty() && id.front() == '<') id.erase(0, 1);
  char* base = NET_CopyURLParts(e->record->address, URL_PART_SCHEME | URL_PART_HOST);
  char* encoded = NET_PercentEncode(id.c_str(), 4);
  if (!base || !encoded) {
    free(base);
    free(encoded);
    return nullptr;
  }
  std::string out = base;
  if (out.empty() || out.back() != ':') out += '/';
  out += encoded;
  free(base);
  free(encoded);
  return strdup(out.c_str());
}

}  // namespace

int NNTP_InstallArticleHooks(ConnectionEntry* e) {
  if (!e || !e->record || !e->record->address || !NET_IsNewsArticleURL(e->record->address)) return -1;
  if (e->record->displayOptions) return -1;
  auto* o = static_cast<MimeViewOptions*>(calloc(1, sizeof(MimeViewOptions)));
  if (!o) return kOutOfMemory;
  o->message_id_link = ArticleLink;
  o->top_html = MP_HeadersToPane;
  o->link_closure = e;
  e->record->displayOptions = o;
  return 0;
}

void NNTP_DropArticleHooks(ConnectionEntry* e) {
  URLRecord* r = e ? e->record : nullptr;
  auto* o = r ? static_cast<MimeViewOptions*>(r->displayOptions) : nullptr;
  if (!o || o->message_id_link != ArticleLink || o->link_closure != e) return;
  r->displayOptions = nullptr;
  free(o);
}

// The memory cache's replay of an article installs the same hooks as a
// load.
void NNTP_InstallCachedArticleOps() {
  NET_MessageOps ops{};
  ops.prepareCachedArticle = NNTP_InstallArticleHooks;
  NET_InstallMessageOps(ops);
}
