// A converter library as the registry loads it from a data directory: a
// two-byte charset "x-test-dbcs" on the table-driven base (shift entry 4),
// ASCII plus the lead 0x81 with trail bytes 0x40 to 0x42 for U+3000..U+3002.
#include "calendar/services/locale/nlsconverter.h"

namespace {

// Items: 0x00-0x7F shifted by 0, 0x8140-0x8142 shifted to 0x3000.
const uint16_t kToHub[] = {2, 4, 5, 11, 0x0000, 0x0000, 0x007F, 0x0000, 0x8140, 0x8142, 0x3000};
const uint16_t kFromHub[] = {2, 4, 5, 11, 0x0000, 0x0000, 0x007F, 0x0000, 0x3000, 0x3002, 0x8140};
const NlsComponentList kComponents = {900, {{4, 0x00, 0xFF}, {0, 0, 0}}};
const NlsTableRef kToHubList[] = {{4, kToHub}, {0, nullptr}};
const NlsTableRef kFromHubList[] = {{4, kFromHub}, {0, nullptr}};
int g_made = 0;

}  // namespace

extern "C" TEncodingConverter* NewTestDbcsToHub() {
  ++g_made;
  return new TEncodingConverter("x-test-dbcs", "ISO-10646-UCS-2", &kComponents, kFromHubList, kToHubList, 900, 4,
                                &kComponents, 0, 0);
}

extern "C" TEncodingConverter* NewTestDbcsFromHub() {
  ++g_made;
  return new TEncodingConverter("ISO-10646-UCS-2", "x-test-dbcs", &kComponents, kFromHubList, kToHubList, 900, 2,
                                &kComponents, 0, 1);
}

extern "C" int TestCvMade() { return g_made; }
