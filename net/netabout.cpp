// about: pages. A set bit of the about-page switches turns its page off and
// the address falls through to the next test and finally to the front end's
// own pages.
#include "net/netabout.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "history/ghist.h"
#include "net/cacheinfo.h"
#include "net/diskcache.h"
#include "net/memcache.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

namespace {

bool StartsNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    if (*p == '<') out += "&lt;";
    else if (*p == '>') out += "&gt;";
    else if (*p == '&') out += "&amp;";
    else out += *p;
  }
  return out;
}

std::string Row(const char* label, const std::string& value) {
  return std::string("<TR><TD VALIGN=BASELINE ALIGN=RIGHT><B>") + label + "</B></TD><TD>" + value + "</TD></TR>";
}

std::string TimeText(time_t t, bool gmt) {
  if (t == 0) return "Unknown";
  struct tm parts;
  if (gmt) gmtime_r(&t, &parts);
  else localtime_r(&t, &parts);
  char text[80];
  strftime(text, sizeof text, gmt ? "%A, %d-%b-%y %H:%M:%S GMT" : "%A, %d-%b-%y %H:%M:%S Local time", &parts);
  return text;
}

const char kAuthors[] =
    "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">"
    "<TITLE>Vellumo &Uuml;ber Alles</TITLE></HEAD><BODY BGCOLOR=\"#C0C0C0\" TEXT=\"#000000\">"
    "<TABLE WIDTH=\"100%\" HEIGHT=\"100%\"><TR><TD ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=5>"
    "<FONT COLOR=\"#0000EE\">about:authors</FONT> removed.</FONT></TD></TR></TABLE></BODY></HTML>";

}  // namespace

void NET_PageInfoHTML(ViewContext* context, const char* address, char** outText, int32_t* outLength) {
  *outText = nullptr;
  *outLength = 0;
  URLRecord* r = NET_AllocURLRecord(address, 0);
  if (!r) return;
  NET_FindInCaches(r, context);
  std::string html = "<TABLE>";
  char* quoted = NET_EscapeQuotes(address);
  html += Row(r->serverIsQuillot ? "Quillot:" : "Location:",
              std::string("<A HREF=\"") + (quoted ? quoted : "") + "\">" + Escaped(address) + "</A>");
  free(quoted);
  html += Row("File&nbsp;MIME&nbsp;Type:", r->contentType ? Escaped(r->contentType) : "Currently Unknown");
  html += Row("Source:", r->cacheFileName  ? "Currently in disk cache"
                         : r->memCacheData ? "Currently in memory cache"
                                           : "Not cached");
  html += Row("Local cache file:", r->cacheFileName ? Escaped(r->cacheFileName) : "none");
  html += Row("Last Modified:", TimeText(r->lastModified, false));
  html += Row("Last Modified:", TimeText(r->lastModified, true));
  html +=
      Row("Content Length:", r->contentLength ? std::to_string(static_cast<uint32_t>(r->contentLength)) : "Unknown");
  html += Row("Expires:", r->expires > 0 ? TimeText(r->expires, false) : "No date given");
  if (r->macType) html += Row("Mac Type:", Escaped(r->macType));
  if (r->macCreator) html += Row("Mac Creator:", Escaped(r->macCreator));
  html += Row("Charset:", r->contentCharset ? Escaped(r->contentCharset) : "Unknown");
  html += "</TABLE>";
  NET_ReleaseURLRecord(r);
  *outText = strdup(html.c_str());
  if (*outText) *outLength = static_cast<int32_t>(html.size());
}

int NET_AboutLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  int32_t off = NET_AboutPageSwitches();
  const char* colon = strchr(r->address, ':');
  std::string x = colon ? colon + 1 : "";
  std::string text, type;
  bool have = false;
  void* handle = nullptr;

  if ((off & 0x001) == 0 && NET_SchemeKind(x.c_str()) != URL_UNKNOWN) {
    char* page = nullptr;
    int32_t length = 0;
    NET_PageInfoHTML(e->context, x.c_str(), &page, &length);
    if (page) {
      text.assign(page, static_cast<size_t>(length));
      type = "text/html";
      have = true;
      free(page);
    }
  } else if ((off & 0x004) == 0 && StartsNoCase(x, "cache")) {
    e->status = NET_DiskCacheInfoPage(e);
    return -1;
  } else if ((off & 0x008) == 0 && strcasecmp(x.c_str(), "memory-cache") == 0) {
    e->status = NET_DisplayMemoryCacheInfo(e);
    return -1;
  } else if ((off & 0x080) == 0 && StartsNoCase(x, "Global")) {
    e->status = GH_WriteAboutPage(e->context, r, e->format);
    return -1;
  } else if ((off & 0x200) == 0 && StartsNoCase(x, "authors")) {
    text = kAuthors;
    type = "text/html";
    have = true;
  } else if ((off & 0x400) == 0 && StartsNoCase(x, "config")) {
    char* dump = PREF_DumpHTML();
    if (!dump) {
      e->status = NET_UNRECOGNIZED_URL;
      return -1;
    }
    text = dump;
    free(dump);
    type = "text/html";
    have = true;
  } else {
    char* pageText = nullptr;
    int32_t length = 0;
    char* pageType = nullptr;
    handle = fe_AboutPage(x.c_str(), &pageText, &length, &pageType);
    if (pageText && pageType) {
      text.assign(pageText, static_cast<size_t>(length > 0 ? length : 0));
      type = pageType;
      have = true;
    }
  }
  auto release = [&] {
    if (handle) fe_FreeAboutPage(handle);
  };
  if (!have) {
    release();
    e->status = NET_UNRECOGNIZED_URL;
    return -1;
  }
  free(r->contentType);
  r->contentType = strdup(type.c_str());
  e->format &= ~FO_CACHE_AND;
  NetStream* s = NET_ConverterStreamFor(e->format, r, e->context);
  if (!s) {
    release();
    e->status = NET_NO_DATA_CONVERTER;
    return -1;
  }
  int status = s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
  if (status >= 0 && x.empty()) {
    char* about = nullptr;
    if (PREF_ReadDefaultStringCopy("about_text", &about) == 0 && about) {
      status = s->putBlock(s->data, about, static_cast<int32_t>(strlen(about)));
    }
    free(about);
  }
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  release();
  e->status = status;
  return -1;
}

namespace {
int OnlyEnd(ConnectionEntry*) { return -1; }
void NoInterrupt(ConnectionEntry*, bool) {}
const NetProtocolModule kAboutModule = {NET_AboutLoad, OnlyEnd, NoInterrupt, nullptr};
}  // namespace

void NET_RegisterAboutModule() { NET_SetProtocolModule(URL_ABOUT, &kAboutModule); }
