// Help map files from outside (a remote help source), read in the splits
// the first byte picks, for the topic the second byte picks. Reading in
// pieces finds what reading at once finds (for maps whose lines end in line
// feeds: carriage returns count as line ends only in a text without any).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/nethelp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + data[0] % 31;
  static const char* kTopics[] = {"*", "Intro", "X", ""};
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  HelpMap whole, pieces;
  whole.topicId = pieces.topicId = kTopics[data[1] % 4];
  const int once = NET_HelpMapWrite(&whole, text.data(), static_cast<int32_t>(text.size()));
  int found = 0;
  for (size_t at = 0; at < text.size() && found != 999; at += piece)
    found = NET_HelpMapWrite(&pieces, text.data() + at, static_cast<int32_t>(std::min(piece, text.size() - at)));
  if (text.find('\r') != std::string::npos) return 0;
  if ((once == 999) != (found == 999)) std::abort();
  if (found == 999 && (whole.topicAddress != pieces.topicAddress || whole.targetWindow != pieces.targetWindow))
    std::abort();
  return 0;
}
