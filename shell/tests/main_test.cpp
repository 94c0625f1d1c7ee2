// The test binary's own entry: started as "(dns helper)" it is the
// host-lookup helper (the program side re-executes /proc/self/exe), so the
// lookup tests talk to the real helper process.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/neighbours.h"

int main(int argc, char** argv) {
  if (argc > 0 && std::strcmp(argv[0], "(dns helper)") == 0) return DNS_StartHelper(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
