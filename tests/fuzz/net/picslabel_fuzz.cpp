// Content-rating labels from outside (META "PICS-Label" texts): parsed,
// copied and checked against settings that enable a service and limits for
// it. A label gives a decision of 0, 1 or 2 only, and a copy decides as the
// label does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/netpics.h"
#include "prefs/prefapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    if (PREF_Init(nullptr) != 1) return false;
    PREF_WriteBool("browser.PICS.ratings_enabled", true);
    PREF_WriteBool("browser.PICS.service.http___www_rsac_org_ratingsv01_html.service_enabled", true);
    PREF_WriteInt("browser.PICS.service.http___www_rsac_org_ratingsv01_html.s", 1);
    PREF_WriteInt("browser.PICS.service.http___www_rsac_org_ratingsv01_html.v", 2);
    PICS_ReadPrefs();
    return true;
  }();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  PICSLabel* label = PICS_ParseLabel(text.c_str());
  if (!label) return 0;
  const int verdict = PICS_CompareLabelToUserSettings(label, "http://www.example.com/page.html");
  if (verdict < 0 || verdict > 2) std::abort();
  PICSLabel* copy = PICS_CopyLabel(label);
  if (copy && PICS_CompareLabelToUserSettings(copy, "http://www.example.com/page.html") != verdict) std::abort();
  PICS_FreeLabel(copy);
  PICS_FreeLabel(label);
  return 0;
}
