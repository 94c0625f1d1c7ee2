// The "about:global" page: every record of the store in store order, each
// address as a link and as escaped text, with the time of its last visit.
#include <cstdlib>
#include <ctime>

#include "history/ghint.h"
#include "net/neterror.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/rtprintf.h"

namespace {

// Makes an address fit inside the double-quoted HREF: a bare quote would end the attribute, so it
// becomes %22. An ampersand is escaped only before "{"; a"b&{c gives a%22b&amp;{c, while x&y stays
// as it is.
std::string LinkTarget(const std::string& a) {
  std::string out;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] == '"') out += "%22";
    else if (a[i] == '&' && i + 1 < a.size() && a[i + 1] == '{') out += "&amp;";
    else out.push_back(a[i]);
  }
  return out;
}

std::string Escaped(const std::string& a) {
  std::string out;
  for (char c : a) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

// Returns the last stream status, negative on failure, or NET_NO_DATA_CONVERTER when there is no
// record or no stream.
int gh_WriteAboutPage(ViewContext* context, URLRecord* record, int32_t outputFormat) {
  if (!record) return NET_NO_DATA_CONVERTER;
  std::free(record->contentType);
  record->contentType = strdup("text/html");
  NetStream* s = NET_ConverterStreamFor(outputFormat & ~FO_CACHE_AND, record, context);
  if (!s) return NET_NO_DATA_CONVERTER;
  int status = 0;
  // Once a write fails, status stays negative and later calls do nothing, so callers need not
  // check each one.
  auto put = [&](const std::string& text) {
    if (status >= 0) status = s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
  };
  put(FE_MessageText(kMsgGlobalHistoryAboutPage));
  GH_State& st = GH_StateOf();
  DBT k, v;
  if (!st.store) {
    put(FE_MessageText(kMsgGlobalHistoryClosed));
  } else if (st.store->seq(st.store, &k, &v, R_FIRST) != 0) {
    put(FE_MessageText(kMsgGlobalHistoryEmpty));
  } else {
    long total = 0;
    int rc = 0;
    // The status test stops the walk as soon as the stream refuses data.
    for (; rc == 0 && status >= 0; rc = st.store->seq(st.store, &k, &v, R_NEXT)) {
      total++;
      std::string address(static_cast<const char*>(k.data), k.size);
      address.resize(std::strlen(address.c_str()));
      put("<TT>&nbsp;URL:</TT> ");
      put("<A href=\"" + LinkTarget(address) + "\">" + Escaped(address) + "</A>");
      // An empty value yields 0, so its date is shown as the epoch.
      time_t when = GH_LastVisitOf(v);
      char buffer[64];
      const char* date = ctime_r(&when, buffer) ? buffer : FE_MessageText(kMsgUnknownCapitalised);
      char* line = PR_PrintfNew(FE_MessageText(kMsgGlobalHistoryDateLine), date);
      put(line ? line : FE_MessageText(kMsgUnknownCapitalised));
      std::free(line);
    }
    char* end = PR_PrintfNew(FE_MessageText(kMsgGlobalHistoryTotalEntries), total);
    put(end ? end : FE_MessageText(kMsgUnknownCapitalised));
    std::free(end);
  }
  // The stream is ended exactly once, by abort or complete, before its structure is freed.
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  std::free(s);
  return status;
}
