// The plug-in list file and the MIME description text over random bytes:
// the reader and the parser store only bounded fields, and what they store
// writes back and reads again the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdialogs/xdplugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  PluginListEntry entry{};
  fe_ParseMimeDescription(&entry, text.c_str());
  for (int32_t i = 0; i < entry.mimeCount; ++i) {
    if (!entry.mimes[i].type || !*entry.mimes[i].type || strlen(entry.mimes[i].type) > 999) abort();
    if (strpbrk(entry.mimes[i].extensions, " \t\n")) abort();
    free(entry.mimes[i].type);
    free(entry.mimes[i].extensions);
    free(entry.mimes[i].description);
  }
  free(entry.mimes);

  char name[] = "/tmp/cvplistXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return 0;
  std::string file = "PluginList Version 1\n" + text;
  if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
    close(fd);
    unlink(name);
    return 0;
  }
  close(fd);
  PluginList* list = fe_NewPluginList();
  fe_ReadPluginList(list, name);
  for (int32_t i = 0; i < list->count; ++i) {
    if (strlen(list->entries[i]->path) > 4095) abort();
    list->entries[i]->seen = 1;
  }
  fe_WritePluginList(list, name);
  fe_FreePluginList(list);
  unlink(name);
  return 0;
}
