// The FTP listing parser on outside lines: the first byte picks the server
// type, the rest is split at line ends as the client splits a listing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netdir.h"
#include "net/protocols/ftplist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int type = data[0] % 12;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    DirEntry* e = NET_ParseFTPListLine(line.data(), type);
    if (!e || !e->name) abort();
    if (e->kind != DIR_FILE && e->size != 0) abort();
    if (e->size < 0) abort();
    NET_FreeDirEntry(e);
    start = end + 1;
  }
  return 0;
}
