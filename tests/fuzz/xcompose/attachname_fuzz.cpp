// Names and checks of attachments from any address or path: the shown name
// is always a text, and the check only looks (it makes, opens for writing
// or removes nothing), whatever the address holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xcompose/xcattach.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // addresses are C texts
  char* name = attachmentDisplayName(text.c_str());
  if (!name) abort();
  if (text.empty() && strcmp(name, "(null)") != 0) abort();
  free(name);
  struct stat before {};
  const bool existed = stat(text.c_str(), &before) == 0;
  // No widget: nothing is shown, only the answer given.
  canAttach(nullptr, text.c_str());
  isWebJumpsite(text.c_str());
  struct stat after {};
  if ((stat(text.c_str(), &after) == 0) != existed) abort();
  return 0;
}
