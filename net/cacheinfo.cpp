// The about: pages of the caches: statistics and one block of label lines
// per cached document, written into the stream of the load's format.
#include "net/cacheinfo.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "net/diskcache.h"
#include "net/memcache.h"
#include "net/netengine.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "runtime/xp_str.h"

namespace {

// Builds the HTML for the cache pages from small string helpers and sends the disk cache's page
// through a converter stream. NET_DiskCacheInfoPage writes the statistics first, then walks the
// open database and writes one block per entry, each made of lines from NET_CacheInfoLine. A
// negative status from the stream stops the walk and decides whether the stream is aborted or
// completed. The format string below takes two strings and four longs, in the order Statistics
// passes them.
constexpr char kStatistics[] =
    "<TITLE>Information about the Corvanis %s cache</TITLE>\n<h2>%s Cache statistics</h2>\n<TABLE>\n<TR>\n"
    "<TD ALIGN=RIGHT><b>Maximum size:</TD>\n<TD>%ld</TD>\n</TR>\n<TR>\n<TD ALIGN=RIGHT><b>Current size:</TD>\n"
    "<TD>%ld</TD>\n</TR>\n<TR>\n<TD ALIGN=RIGHT><b>Number of files in cache:</TD>\n<TD>%ld</TD>\n</TR>\n<TR>\n"
    "<TD ALIGN=RIGHT><b>Average cache file size:</TD>\n<TD>%ld</TD>\n</TR>\n</TABLE>\n<HR>";

// The average is a whole-number division, so 10 bytes in 3 files show as 3; an empty cache shows 0
// instead of dividing by zero.
std::string Statistics(const char* kind, const char* title, long limit, long total, long count) {
  char text[1024];
  snprintf(text, sizeof text, kStatistics, kind, title, limit, total, count, count ? total / count : 0L);
  return text;
}

// Takes ownership of a malloc'd string and frees it after copying; null gives an empty string.
std::string Take(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

// Zero stands for a time that was not recorded and gives the caller's wording. ctime uses a shared
// static buffer, so its text is copied out at once; it ends in a newline, which HTML treats as a
// space.
std::string Time(uint32_t t, const char* none) {
  if (!t) return none;
  time_t when = t;
  return ctime(&when);
}

}  // namespace

// Pads on the left so that labels end in the same column: "Expires:" has 8 characters and gets 8
// spaces. A label of 16 or more gets a single one. The value may itself be markup, as the link
// from NET_CacheInfoLink is.
std::string NET_CacheInfoLine(const char* label, const std::string& value) {
  std::string line = "<tt>";
  size_t length = strlen(label);
  for (size_t i = length; i < 16; ++i) line += "&nbsp;";
  if (length >= 16) line += "&nbsp;";
  return line + label + " </tt>" + value + "<BR>\n";
}

// The address appears twice and is escaped differently: for quotes inside the HREF attribute, for
// HTML as the visible text.
std::string NET_CacheInfoLink(const char* address) {
  return "<A TARGET=Internal_URL_Info HREF=\"about:" + Take(NET_EscapeQuotes(address)) + "\">" +
         Take(NET_HTMLEscapeCopy(address)) + "</A>";
}

std::string NET_DiskCacheEntryBlock(const char* address, const CacheEntry* e, bool longListing) {
  // Building a std::string from null is undefined, so missing fields are replaced here first.
  auto text = [](const char* s) { return std::string(s ? s : "Unknown"); };
  std::string b = NET_CacheInfoLine("URL:", NET_CacheInfoLink(address));
  b += NET_CacheInfoLine("Content Length:", std::to_string(e->contentLength));
  // Shown only when the two lengths differ; otherwise it would repeat the line above.
  if (e->fullLength != e->contentLength) b += NET_CacheInfoLine("Real Content Length:", std::to_string(e->fullLength));
  b += NET_CacheInfoLine("Content type:", text(e->contentType));
  b += NET_CacheInfoLine("Local filename:", text(e->fileName));
  b += NET_CacheInfoLine("Last Modified:", Time(e->lastModified, "No date sent"));
  b += NET_CacheInfoLine("Expires:", Time(e->expires, "No expiration date sent"));
  if (longListing) {
    b += NET_CacheInfoLine("Last accessed:", Time(e->lastAccessed, "Unknown"));
    b += NET_CacheInfoLine("Character set:", e->contentCharset ? e->contentCharset : "iso-8859-1 (default)");
    b += NET_CacheInfoLine("Secure:", e->securityInfo ? "TRUE" : "FALSE");
    b += NET_CacheInfoLine("Uses relative path:", e->relativePath ? "TRUE" : "FALSE");
    b += NET_CacheInfoLine("From Quillot Server:", e->serverIsQuillot ? "TRUE" : "FALSE");
  }
  return b + "\n<P>\n";
}

int NET_DiskCacheInfoPage(ConnectionEntry* e) {
  URLRecord* r = e->record;
  // "?long" takes precedence: an address that also contains "?traceon" gives the long listing and
  // leaves tracing unchanged.
  bool longListing = r->address && strcasestr(r->address, "?long");
  if (!longListing && r->address) {
    if (strcasestr(r->address, "?traceon")) NET_SetCacheTracing(true);
    else if (strcasestr(r->address, "?traceoff")) NET_SetCacheTracing(false);
  }
  // Set before the stream is looked up, because the lookup is given this record.
  XP_StrReplaceCopy(&r->contentType, "text/html");
  NetStream* s = NET_ConverterStreamFor(e->format & ~FO_CACHE_AND, r, e->context);
  if (!s) return NET_NO_DATA_CONVERTER;
  int status = 0;
  auto write = [&](const std::string& text) {
    // Once a block fails, later writes do nothing and the first error is kept for the end.
    if (status >= 0) status = s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
  };
  write(Statistics("disk", "Disk", static_cast<long>(NET_DiskCacheLimit()), static_cast<long>(NET_DiskCacheUsed()),
                   static_cast<long>(NET_DiskCacheCount())));
  // The open state is tested first, so viewing the page does not open a closed cache.
  DB* db = NET_DiskCacheIsOpen() ? NET_OpenDiskCacheDB() : nullptr;
  if (!db) {
    write("The cache database is currently closed");
  } else {
    DBT key{}, value{};
    for (int q = db->seq(db, &key, &value, R_FIRST); q == 0 && status >= 0; q = db->seq(db, &key, &value, R_NEXT)) {
      if (NET_IsSpecialCacheKey(&key)) continue;
      CacheEntry* entry = NET_ParseCacheValue(&value);
      const char* address = NET_CacheKeyAddress(&key);
      if (entry) {
        // A value that is not a cache value at all gets the notice below; one that is but fails to
        // parse is passed over silently.
        write(NET_DiskCacheEntryBlock(address ? address : "", entry, longListing));
      } else if (!NET_IsCacheValue(&value)) {
        write(
            "<H3>Corrupted or misversioned cache entry</H3>This entry will be deleted automatically in the "
            "future.<HR ALIGN=LEFT WIDTH=50%>");
      }
    }
  }
  // The stream gets either abort or complete, never both, and its structure is then freed here. A
  // positive status from putBlock is returned as 0.
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  return status < 0 ? status : 0;
}
