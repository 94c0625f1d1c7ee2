/*
 * Checks how a full name is built from a password entry's comment and the login, and when LOGNAME
 * decides the login. The returned strings belong to the caller, so the tests free them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/frontend/fealerts.h"
#include "xdialogs/xdcalls.h"

namespace {

TEST(UserNames, FullNameFromThePasswordComment) {
  struct {
    const char* comment;
    const char* login;
    const char* full;
  } cases[] = {
      {"Ann &,12", "kim", "Ann Kim"},
      {"&son,Room 4", "bob", "Bobson"},
      {"Plain Name", "kim", "Plain Name"},
      {"", "kim", "Kim"},
      {nullptr, "kim", "Kim"},
      {"A & B & C", "x", "A X B & C"},
      {",office", "kim", ""},
  };
  // The first "&" becomes the capitalized login and later ones stay: "A & B & C" with "x" gives "A
  // X B & C". A comma ends the name.
  for (auto c : cases) {
    char* full = fe_FullNameFromComment(c.comment, c.login);
    EXPECT_STREQ(full, c.full) << (c.comment ? c.comment : "(null)");
    free(full);
  }
}

TEST(UserNames, LognameNamesTheLogin) {
  const char* saved = getenv("LOGNAME");
  // Copied, because setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  setenv("LOGNAME", "somebody-without-entry", 1);
  char* login = nullptr;
  char* full = nullptr;
  fe_LookupUserNames(&login, &full, false);
  EXPECT_STREQ(login, "somebody-without-entry");
  ASSERT_NE(full, nullptr);
  free(login);
  free(full);
  // With true, LOGNAME must not decide the login.
  fe_LookupUserNames(&login, &full, true);
  EXPECT_STRNE(login, "somebody-without-entry");
  free(login);
  free(full);
  if (saved) setenv("LOGNAME", keep.c_str(), 1);
  else unsetenv("LOGNAME");
}

}  // namespace
