// Fuzz target for the SOCKS configuration file and S/MIME capabilities: the
// input is a rules file, read and matched against a few destinations, and
// a capabilities list, decoded to cipher rows.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "security/ssl/smime.h"
#include "security/ssl/sslsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string path = [] {
    char name[] = "/tmp/cvsocksfuzzXXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  SSOCK_SetSocksConfigPath(path.c_str());
  SSOCK_SocksResetForTest();
  for (const char* ip : {"127.0.0.1", "10.1.2.3", "192.0.2.1", "255.255.255.255"})
    for (uint16_t port : {0, 80, 1023, 1024, 65535}) {
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      inet_pton(AF_INET, ip, &a.sin_addr);
      int direct = SSOCK_SocksMatch(nullptr, &a);
      if (direct != 0 && direct != 1) std::abort();
    }
  SecDatum caps = {0, const_cast<uint8_t*>(data), uint32_t(size)};
  int rows[16];
  int n = SMIME_DecodeCapabilities(&caps, rows, 16);
  if (n > 16) std::abort();
  for (int i = 0; i < n; i++)
    if (rows[i] < -1 || rows[i] > 5) std::abort();
  return 0;
}
