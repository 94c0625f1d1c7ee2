// Interim calls into the network library's later modules: central
// administration, location keywords, online help and host guessing. Those
// modules replace each definition here (all weak). Until then each answers
// that it has nothing: no search address, no rewritten host; a call that
// could fail fails. Nothing here claims a success.
//
// Content ratings: the real service parses PICS labels and compares them
// with the user's limits per service. Here ratings are on as
// "browser.PICS.ratings_enabled" says, no label parses, every address is
// unrated, and while ratings are on an unrated page is refused (nothing can
// show that a page is within the limits).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/netheader.h"
#include "net/netlater.h"
#include "net/netpics.h"
#include "net/netstream.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

__attribute__((weak)) bool NET_AutoAdminProxyActive() { return false; }

__attribute__((weak)) char* NET_MakeSearchURL(const char*, const char*, int) { return nullptr; }
// Leaves the record as it is, so a help address ends as unrecognised.
__attribute__((weak)) int NET_PrepareHelpLoad(URLRecord*) { return 1; }

// Until the front-end framework declares it: no push-channel component.
__attribute__((weak)) bool FE_PushChannelsEnabled() { return false; }

// No host guessing yet: the end of a load stores nothing more, and an
// address is never rewritten.
__attribute__((weak)) void NET_CacheEndOfLoad(URLRecord*) {}
__attribute__((weak)) bool NET_GuessHostAndRetry(ViewContext*, URLRecord*, int) { return false; }

__attribute__((weak)) void PICS_Init(ViewContext*) {}
__attribute__((weak)) bool PICS_RatingsEnabled() {
  bool enabled = false;
  PREF_ReadBool("browser.PICS.ratings_enabled", &enabled);
  return enabled;
}
__attribute__((weak)) bool PICS_PagesMustBeRated() { return true; }
__attribute__((weak)) PICSLabel* PICS_ParseLabel(const char*) { return nullptr; }
__attribute__((weak)) void PICS_FreeLabel(PICSLabel*) {}
__attribute__((weak)) int PICS_CompareLabelToUserSettings(PICSLabel*, const char*) { return 2; }
__attribute__((weak)) PICSLabel* PICS_CheckLabelTree(const char*, PICSLabel** label, bool* refused) {
  if (label) *label = nullptr;
  if (refused) *refused = false;
  return nullptr;
}
// Without labels only the no-rating form of the explanation page exists.
__attribute__((weak)) char* PICS_RatingsPageURL(PICSLabel*, const char* address) {
  char* encoded = address ? NET_PercentEncode(address, 4) : nullptr;
  if (address && !encoded) return nullptr;
  std::string url = std::string("about:pics?Destination=") + (encoded ? encoded : "none") + "&NO_RATING";
  free(encoded);
  return strdup(url.c_str());
}
