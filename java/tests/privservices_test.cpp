// The privilege manager's services are a table like the front end's: the
// listing names each service with the file that installed it, or its
// defaults' file while nobody has.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "java/bjprivilege.h"
#include "runtime/frontend/feservice.h"

namespace {

std::string SlotInstallers() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  FE_PrintSlotInstallers(out);
  fclose(out);
  std::string list(text, size);
  free(text);
  return list;
}

TEST(PrivilegeServices, EachServiceIsListedWithItsInstallerOrItsDefaults) {
  std::string before = "\n" + SlotInstallers();
  for (const char* service : {"javaSecurityEnabled", "defaultTo30Enabled", "boolPref", "showPrivilegeDialog",
                              "frontWindow", "showDocument", "picsCanEnable", "certAttribute", "saveCert"})
    EXPECT_NE(before.find(std::string("\nBJ_PrivilegeServices.") + service + " "), std::string::npos) << service;
  // The same answer as the default's, so the binary's other tests see none
  // changed.
  BJ_PrivilegeServices mine{};
  mine.picsCanEnable = [] { return false; };
  BJ_SetPrivilegeServices(mine);
  EXPECT_NE(("\n" + SlotInstallers()).find("\nBJ_PrivilegeServices.picsCanEnable java/tests/privservices_test.cpp\n"),
            std::string::npos);
}

}  // namespace
