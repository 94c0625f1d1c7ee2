// The test binary's own entry. Started as "(dns helper)" it is the
// host-lookup helper; otherwise it starts that helper before anything else
// runs, as the program does, so the lookup tests talk to a real helper. The
// helper gets a private name server on a loopback address of its own
// (SOCKS_NS), which the lookup tests answer; this process keeps the system's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnshelper/dnshelper.h"

int gNetTestDnsFd = -1;
char gNetTestNameServer[32];

int main(int argc, char** argv) {
  if (argc > 0 && std::strcmp(argv[0], "(dns helper)") == 0) return DNS_StartHelper(argc, argv);
  unsigned pid = static_cast<unsigned>(getpid());
  // One loopback address per process: test processes run side by side.
  snprintf(gNetTestNameServer, sizeof gNetTestNameServer, "127.%u.%u.%u", 54 + ((pid >> 16) & 127), (pid >> 8) & 255,
           pid & 255);
  setenv("SOCKS_NS", gNetTestNameServer, 1);
  gNetTestDnsFd = DNS_StartHelper(argc, argv);
  unsetenv("SOCKS_NS");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
