// Set-Cookie values and cookie-file lines from outside: the first byte
// picks the path (a header with a Date, a script's text, a file); every
// stored cookie must then be sendable and the file must read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netcookie.h"
#include "net/neturl.h"
#include "runtime/xp_file.h"
#include "tests/fuzz/fuzzdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzzdir::Make("/tmp/cookiefuzzXXXXXX");
  if (dir.empty() || size == 0) return 0;
  XP_SetProfileDirectory(dir.c_str());
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  NET_RemoveAllCookies();
  switch (data[0] % 3) {
    case 0: {
      URLRecord* r = NET_AllocURLRecord("http://www.fuzz.example.com/a/b.html", 0);
      r->serverDate = 1000000000;
      NET_SetCookieFromHeader(1, r, nullptr, text.c_str());
      NET_ReleaseURLRecord(r);
      break;
    }
    case 1: NET_SetCookieString(nullptr, "https://x.fuzz.example.com:81/p/", text.c_str()); break;
    default: {
      std::string file = std::string(dir) + "/in";
      FILE* f = fopen(file.c_str(), "wb");
      if (!f) return 0;
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
      NET_ReadCookies(file.c_str());
      unlink(file.c_str());
    }
  }
  for (const char* a : {"http://www.fuzz.example.com/a/b.html", "https://x.fuzz.example.com:81/p/q"})
    free(NET_CookieHeaderFor(nullptr, a));
  NET_SaveCookies(nullptr);
  NET_RemoveAllCookies();
  NET_ReadCookies(nullptr);
  NET_RemoveAllCookies();
  return 0;
}
