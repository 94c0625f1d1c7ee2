// The advisor's pieces: its size, script quoting, validity suffixes, the
// about:security types and banners, and the security-status block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netstream.h"
#include "security/ui/suiadvisor.h"
#include "security/ui/suistatus.h"

namespace {

// Calls the advisor's helpers and the status blob functions directly and compares their results
// with literal values. The size, quoting, suffix and blob tests keep no state between them, while
// the banner test collects a stream's output in the global g_written. Status texts and blobs come
// back as raw pointers that the test releases with free(), so their memory has to stay malloc
// memory.
TEST(SecurityAdvisor, SizeIsThreeQuartersOfTheScreenWithinBounds) {
  // The cases pin both bounds. A 1280 by 1024 screen gives 960 by 768 and is cut to 800 by 600,
  // while 640 by 480 gives 480 by 360 and is raised to 640 by 400.
  struct Case {
    int32_t sw, sh, w, h;
  } cases[] = {{800, 600, 640, 450}, {1280, 1024, 800, 600}, {1024, 768, 768, 576}, {640, 480, 640, 400}};
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    SUI_AdvisorSize(c.sw, c.sh, &w, &h);
    EXPECT_EQ(w, c.w) << c.sw;
    EXPECT_EQ(h, c.h) << c.sh;
  }
}

TEST(SecurityAdvisor, ScriptStringsCannotEndTheScript) {
  // A line break becomes the escape for a newline plus a backslash before the original break, so
  // the literal continues on the next script line. CR LF counts as one break and yields one
  // escape.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "\"plain\""},    {"a\"b\\c", "\"a\\\"b\\\\c\""}, {"</script><b>", "\"\\x3C/script\\x3E\\x3Cb\\x3E\""},
      {"a\nb", "\"a\\n\\\nb\""}, {"a\r\nb", "\"a\\n\\\r\nb\""},  {"a\rb", "\"a\\n\\\rb\""},
  };
  for (const Case& c : cases) EXPECT_EQ(SUI_QuoteScriptString(c.in), c.out) << c.in;
  // Labels: a double quote is written in octal, and every line declares one.
  std::string labels = SUI_AdvisorLabelVars();
  EXPECT_NE(labels.find("var sa_view_button_label = \"View\";\n"), std::string::npos);
  EXPECT_EQ(labels.find('<'), std::string::npos);
}

TEST(SecurityAdvisor, ExpiredCertificatesAreListedWithASuffixAndStoredBare) {
  EXPECT_EQ(SUI_NicknameWithValidity("Mail Me", 1), "Mail Me (expired)");
  EXPECT_EQ(SUI_NicknameWithValidity("Mail Me", 2), "Mail Me (not yet valid)");
  EXPECT_EQ(SUI_NicknameWithValidity("Mail Me", 0), "Mail Me");
  EXPECT_EQ(SUI_StripValidity("Mail Me (expired)"), "Mail Me");
  EXPECT_EQ(SUI_StripValidity("Mail Me (not yet valid)"), "Mail Me");
  // The suffix is removed at the end of the name only, so a nickname that merely begins with the
  // same words is kept whole.
  EXPECT_EQ(SUI_StripValidity("(expired) Me"), "(expired) Me");
}

// The stream callback captures nothing, so it needs a global to deliver its bytes to.
std::string g_written;
TEST(SecurityAdvisor, AboutSecurityServesTheBanners) {
  EXPECT_STREQ(SUI_SecurityPageType("banner-mixed"), "image/gif");
  EXPECT_STREQ(SUI_SecurityPageType("BANNER-SECURE"), "image/gif");
  EXPECT_STREQ(SUI_SecurityPageType("issuer-logo=Some CA"), "image/gif");
  EXPECT_STREQ(SUI_SecurityPageType("advisor"), "advisor");
  // The advisor's name has to match in full, whereas issuer-logo= is accepted with text after it.
  EXPECT_EQ(SUI_SecurityPageType("advisory"), nullptr);
  EXPECT_EQ(SUI_SecurityPageType("other"), nullptr);
  struct Case {
    const char* key;
    size_t size;
  } cases[] = {{"banner-secure", 1164}, {"banner-insecure", 1132}, {"banner-mixed", 1119}};
  for (const Case& c : cases) {
    g_written.clear();
    NetStream* s = NET_MakeStream(
        "t",
        [](void*, const char* b, int32_t n) {
          g_written.append(b, size_t(n));
          return 0;
        },
        [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, nullptr, nullptr);
    EXPECT_GE(SUI_WriteSecurityImage(c.key, s, nullptr), 0);
    free(s);
    EXPECT_EQ(g_written.size(), c.size) << c.key;
    EXPECT_EQ(g_written.substr(0, 6), "GIF89a");
    EXPECT_EQ(g_written.back(), ';');
  }
}

TEST(StatusBlob, BytesAndTexts) {
  std::vector<uint8_t> der(600, 0x30);
  uint8_t* b = SUI_BuildStatusBlob(128, 40, "RC4", der.data(), uint32_t(der.size()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SUI_StatusBlobLength(b), 608);
  // The total length comes first, low byte first: 608 is 0x0260. Then the two key sizes, the
  // cipher name with its zero byte, and the 600 certificate bytes: 2 + 2 + 4 + 600.
  const uint8_t head[] = {0x60, 0x02, 0x80, 0x28, 'R', 'C', '4', 0x00};
  EXPECT_EQ(memcmp(b, head, sizeof head), 0);
  uint8_t* copy = SUI_CopyStatusBlob(b);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(memcmp(copy, b, 608), 0);
  EXPECT_EQ(SUI_SameStatusCert(b, copy), 1);
  char* text = SUI_StatusText(1, b);
  std::string t = text;
  free(text);
  EXPECT_EQ(t.substr(t.size() - 30), "(RC4, 128 bit with 40 secret).");
  // Key sizes keep their low 8 bits; equal sizes say it once.
  uint8_t* big = SUI_BuildStatusBlob(256 + 128, 128, "RC4", der.data(), 10);
  text = SUI_StatusText(2, big);
  EXPECT_NE(std::string(text).find("(RC4, 128 bit)."), std::string::npos);
  free(text);
  EXPECT_EQ(SUI_SameStatusCert(b, big), 0);
  text = SUI_StatusText(0, b);
  EXPECT_EQ(std::string(text).rfind("This is an insecure document", 0), 0u);
  free(text);
  // Nothing above 65535 bytes.
  std::vector<uint8_t> huge(65528, 1);
  EXPECT_EQ(SUI_BuildStatusBlob(128, 128, "RC4", huge.data(), uint32_t(huge.size())), nullptr);
  uint8_t* edge = SUI_BuildStatusBlob(128, 128, "RC4", huge.data(), uint32_t(huge.size() - 1));
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(SUI_StatusBlobLength(edge), 65535);
  free(edge);
  free(big);
  free(copy);
  free(b);
}

}  // namespace
