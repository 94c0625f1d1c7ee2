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

#include "net/cacheinfo.h"
#include "net/diskcache.h"
#include "net/memcache.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/nethistory.h"
#include "net/netimage.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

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

// The live context a "%p" text names, or null. Only contexts still on the
// list of windows count, so a stale text never reaches freed memory.
ViewContext* LiveContextNamed(const char* text) {
  if (!text || !*text) return nullptr;
  void* pointer = nullptr;
  if (sscanf(text, "%p", &pointer) != 1 || !pointer) return nullptr;
  auto* context = static_cast<ViewContext*>(pointer);
  return XP_IsContextRegistered(context) ? context : nullptr;
}

std::string PointerText(const void* pointer) {
  char text[32];
  snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// The frameset of about:document: the structure above, the page
// information of the window's document below.
int DocumentInfoPage(ConnectionEntry* e) {
  URLRecord* r = e->record;
  ViewContext* window = LiveContextNamed(r->postData);
  if (!window) window = e->context;
  std::string pointer;
  if (r->postData && LiveContextNamed(r->postData)) {
    pointer = r->postData;
  } else {
    pointer = PointerText(window);
    free(r->postData);
    r->postData = strdup(pointer.c_str());
  }
  const char* current = NET_CurrentPageAddress(window);
  char* quoted = current ? NET_EscapeQuotes(current) : nullptr;
  std::string target = quoted ? quoted : "blank";
  free(quoted);
  std::string top = (e->format & ~FO_CACHE_AND) == FO_PRESENT ? "FeCoNtExT=" + pointer : std::string("blank");
  std::string page = std::string("<HTML><HEAD><TITLE>") + "Page Info" +
                     "</TITLE></HEAD><FRAMESET ROWS=\"40%,60%\"><FRAME SRC=\"about:" + top +
                     "\"><FRAME SRC=\"about:" + target + "\" NAME=\"Internal_URL_Info\"></FRAMESET></HTML>";
  free(r->windowTarget);
  r->windowTarget = strdup("%DocInfoWindow");
  auto* chrome = static_cast<WindowChrome*>(calloc(1, sizeof(WindowChrome)));
  if (chrome) {
    chrome->kind = 15;
    chrome->scrollBars = 1;
    chrome->resizable = 1;
    chrome->closable = 1;
  }
  free(r->windowOptions);
  r->windowOptions = chrome;
  free(r->contentType);
  r->contentType = strdup("text/html");
  CharsetInfo saved = e->context ? e->context->charset : CharsetInfo{};
  e->format &= ~FO_CACHE_AND;
  NetStream* s = NET_ConverterStreamFor(e->format, r, e->context);
  int status = NET_NO_DATA_CONVERTER;
  if (s) {
    status = s->putBlock(s->data, page.data(), static_cast<int32_t>(page.size()));
    if (status < 0) s->abort(s->data, status);
    else s->complete(s->data);
    free(s);
  }
  if (e->context) {
    e->context->charset.docCharset = saved.docCharset;
    e->context->charset.displayCharset = saved.displayCharset;
  }
  return status;
}

NET_DocumentInfoWriter g_documentInfoWriter = nullptr;

}  // namespace

void NET_SetDocumentInfoWriter(NET_DocumentInfoWriter writer) { g_documentInfoWriter = writer; }

int NET_DocumentStructurePage(ConnectionEntry* e, ViewContext* window) {
  URLRecord* r = e->record;
  free(r->contentType);
  r->contentType = strdup("text/html");
  e->format &= ~FO_CACHE_AND;
  NetStream* s = NET_ConverterStreamFor(e->format, r, e->context);
  if (!s) {
    e->status = NET_NO_DATA_CONVERTER;
    return -1;
  }
  const char* title = NET_CurrentPageTitle(window);
  std::string head = "<FONT SIZE=+2><b>" + (title && *title ? Escaped(title) : std::string("Untitled document")) +
                     "</b></FONT> has the following structure:<p><ul><li>";
  int status = s->putBlock(s->data, head.data(), static_cast<int32_t>(head.size()));
  if (status >= 0 && g_documentInfoWriter) g_documentInfoWriter(window, s);
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  e->status = status < 0 ? status : 1;
  return -1;
}

char* NET_PICSFailurePage(ConnectionEntry*) {
  char* directory = fe_LocalHelpDirectory();
  if (!directory) return nullptr;
  std::string base = directory;
  free(directory);
  if (base.empty() || base.back() != '/') base += '/';
  char text[2048];
  snprintf(text, sizeof text,
           " <TITLE>XXXXXXXXXXXXXXX</TITLE> <FRAMESET border=no cols=1,100%%> <FRAME src=about:blank> <FRAME "
           "src='%spicsfail.htm'> </FRAMESET>",
           base.c_str());
  return strdup(text);
}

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
  const bool cached = r->cacheFileName || r->memCacheData;
  char* security = cached ? SUI_PageInfoStatusText(r->securityStatus, r->securityInfo) : nullptr;
  html += Row("Security:", security ? Escaped(security) : "Status unknown");
  free(security);
  if (char* certificate = cached ? SUI_PageInfoCertificateText(r->securityStatus, r->securityInfo) : nullptr) {
    html += Row("Certificate:", certificate);
    free(certificate);
  }
  html += "</TABLE>";
  if (r->contentType && strncasecmp(r->contentType, "image", 5) == 0)
    if (char* image = NET_Image().imageInfoPage(address)) {
      html += "<HR>\n";
      html += image;
      free(image);
    }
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
  } else if ((off & 0x002) == 0 && StartsNoCase(x, "pics")) {
    char* page = NET_PICSFailurePage(e);
    if (!page) {
      e->status = NET_UNRECOGNIZED_URL;
      return -1;
    }
    text = page;
    free(page);
    type = "text/html";
    have = true;
  } else if ((off & 0x004) == 0 && StartsNoCase(x, "cache")) {
    e->status = NET_DiskCacheInfoPage(e);
    return -1;
  } else if ((off & 0x008) == 0 && strcasecmp(x.c_str(), "memory-cache") == 0) {
    e->status = NET_DisplayMemoryCacheInfo(e);
    return -1;
  } else if ((off & 0x010) == 0 && strcasecmp(x.c_str(), "image-cache") == 0) {
    e->status = NET_Image().cacheInfoPage(e->format, r, e->context);
    return -1;
  } else if ((off & 0x040) == 0 && strcasecmp(x.c_str(), "document") == 0) {
    e->status = DocumentInfoPage(e);
    return -1;
  } else if ((off & 0x080) == 0 && StartsNoCase(x, "Global")) {
    e->status = GH_WriteAboutPage(e->context, r, e->format);
    return -1;
  } else if ((off & 0x100) == 0 && x.rfind("FeCoNtExT=", 0) == 0) {
    if (ViewContext* window = LiveContextNamed(x.c_str() + 10)) return NET_DocumentStructurePage(e, window);
    text = "<H1>The window is now inactive</H1>";
    type = "text/html";
    have = true;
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
  } else if ((off & 0x800) == 0 && StartsNoCase(x, "minibuffer")) {
    fe_RunMinibuffer(e->context);
    e->status = NET_UNRECOGNIZED_URL;
    return -1;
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
