// File kinds and names of address-book stores.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <string>

#include "addrbook/model/abstore.h"

namespace {

// Checks how a store tells a file's kind from its name or its leading bytes, and how native file
// names are formed. The helper builds a 256-byte block, zero after the first 24 bytes, with the
// two varying bytes at offsets 3 and 23. The .txt cases carrying such a block show the content
// deciding where the extension settles nothing.
std::string Header(uint8_t app, uint8_t kit) {
  std::string h(256, '\0');
  const uint8_t words[24] = {0x00, 0x0F, 0x42, app, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, kit};
  for (int i = 0; i < 24; ++i) h[i] = static_cast<char>(words[i]);
  return h;
}

TEST(Store, KindOfFile) {
  cvtest::TempDir tmp("abkind");
  ab_Env ev(ab_Usage::GetStack());
  struct Case {
    std::string name;
    const char* content;  // null: no file
    std::string header;
    int kind;
  } cases[] = {
      {"missing.ldif", nullptr, "", 1},
      {"book.ldif", "dn: cn=x\n", "", 2},
      {"book.ldi", "x", "", 2},
      {"book.htm", "<html>", "", 2},
      {"book.qa3", "x", "", 4},
      {"book.qa2", "x", "", 1},
      {"book.txt", "x", "", 0},
      {"noext", "x", "", 0},
      {"cur.txt", "", Header(0x49, 0x97), 1},
      {"old5.txt", "", Header(0x45, 0x97), 2},
      {"old5k.txt", "", Header(0x45, 0x00), 0},
      {"old4.txt", "", Header(0x44, 0x00), 2},
  };
  for (const Case& c : cases) {
    std::string path = tmp / c.name;
    // A null content leaves the path without a file, and a header, where given, is written in
    // place of the content.
    if (c.content) {
      ASSERT_TRUE(cvtest::WriteFile(path, c.header.empty() ? std::string(c.content) : c.header));
    }
    EXPECT_EQ(AB_Store_KindOfFile(path.c_str(), &ev), c.kind) << c.name;
  }
  EXPECT_EQ(AB_Store_KindOfFile(nullptr, &ev), 0);
  EXPECT_TRUE(ev.Good());
}

TEST(Store, FileNames) {
  ab_Env ev(ab_Usage::GetStack());
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "null.qa2"}, {nullptr, "null.qa2"}, {"a.qa2", "a.qa2"}, {"a.ldif", "a.ldif.qa2"}};
  // The extension is appended, not swapped: "a.ldif" becomes "a.ldif.qa2". The caller frees the
  // returned name.
  for (const Case& c : cases) {
    char* name = AB_Store_MakeFileName(c.in, &ev);
    EXPECT_STREQ(name, c.out);
    std::free(name);
  }
  EXPECT_TRUE(AB_Store_IsNativeName("x.qa2"));
  EXPECT_FALSE(AB_Store_IsNativeName("x.qa2.bak"));
  char buf[8];
  EXPECT_STREQ(AB_Store_NativeExtension(buf), ".qa2");
}

}  // namespace
