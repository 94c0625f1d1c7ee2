// Window routing of outside URLs: every classifier must stay inside the
// text, and the pane kind must be one of the kinds a URL can ask for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/panes/msgurlkind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  url.erase(std::remove(url.begin(), url.end(), '\0'), url.end());
  const char* u = url.c_str();
  MSG_UrlIsMessage(u);
  MSG_UrlIsNewsArticle(u);
  MSG_UrlWantsFolderWindow(u);
  MSG_UrlWantsMailWindow(u);
  MSG_UrlWantsNewsWindow(u);
  int names = msg_NewsUrlNames(u);
  if (names < 0 || names > 3) std::abort();
  int32_t kind = MSG_PaneTypeForUrl(u);
  if (kind != 0 && kind != 4 && kind != 5 && kind != 6 && kind != 7) std::abort();
  return 0;
}
