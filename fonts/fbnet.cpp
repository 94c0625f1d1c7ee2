// Weak references to network-library calls not declared in its headers yet
// (see fbnet.h).
#include "fonts/fbnet.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "net/neturlutil.h"

// Tests each weak function's address before calling it, since an undefined one is null and calling
// it would crash.
__attribute__((weak)) void NET_SetTypeExtensions(const char* type, const char* extensions);
__attribute__((weak)) bool NET_MapsToLocalFile(const char* address);

void FbSetTypeExtensions(const char* type, const char* extensions) {
  if (NET_SetTypeExtensions && type) NET_SetTypeExtensions(type, extensions ? extensions : "");
}

bool FbMapsToLocalFile(const char* address) {
  if (NET_MapsToLocalFile) return NET_MapsToLocalFile(address);
  if (!address || strncasecmp(address, "file:", 5) != 0) return false;
  char* host = NET_CopyURLParts(address, URL_PART_HOST);
  // A missing host, as in file:/tmp/a, counts as local, and so does LOCALHOST; a host named server
  // does not.
  bool local = !host || !*host || strcasecmp(host, "localhost") == 0;
  std::free(host);
  return local;
}
