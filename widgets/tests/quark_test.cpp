// Resource names interned past Xlib's first 8191 quarks. The widget classes
// register our resource names after Motif's own, so they land there, and a
// later lookup (a Motif class compiling its resource list) compares its name
// with them as this test does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <X11/Xresource.h>

namespace {

TEST(Quarks, LongLookupsPastManyShortPermanentNamesFindTheirOwnQuark) {
  // Exact-size permanent names: Xlib keeps the pointers, and the byte after
  // each terminator belongs to no one.
  for (int i = 0; i < 20000; ++i) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "q%d", i);
    char* name = new char[n + 1];
    std::memcpy(name, text, n + 1);
    XrmPermStringToQuark(name);
  }
  for (int i = 0; i < 200; ++i) {
    std::string probe = "aLongResourceNameThatNoShortOneHas" + std::to_string(i);
    XrmQuark q = XrmStringToQuark(probe.c_str());
    EXPECT_STREQ(XrmQuarkToString(q), probe.c_str());
    EXPECT_EQ(XrmStringToQuark(probe.c_str()), q);
  }
  EXPECT_STREQ(XrmQuarkToString(XrmStringToQuark("q19999")), "q19999");
}

}  // namespace
