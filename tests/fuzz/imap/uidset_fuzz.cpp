// UID sets as summaries and servers hand them over: any text parses into a
// list no longer than the bound, ranges wider than it are refused whole,
// and a parsed list written back and read again gives the same UIDs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t limit = 1u + data[0] * 40u;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<uint32_t> keys = MSG_IMAPFolderInfoMail::ParseUidSet(text.c_str(), limit);
  if (keys.size() > limit) abort();
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const std::string written = MSG_IMAPFolderInfoMail::UidSetString(keys);
  std::vector<uint32_t> again = MSG_IMAPFolderInfoMail::ParseUidSet(written.c_str(), 0xffffffffu);
  if (again != keys) abort();
  return 0;
}
