// The http-index converter: header texts around the preformatted block,
// entry lines with and without dates, link types and the name column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/netfiletypes.h"
#include "net/netindexconv.h"
#include "nettest.h"

namespace nettest {
namespace {

// Feeds small index listings through the converter and compares the HTML that reaches the capture
// stream. Convert builds a record, pushes the whole listing as one block, completes the stream and
// returns the captured bytes, which a test matches whole or by fragments. The captures are shared
// state, so Convert clears them before it builds the converter.
class IndexConverter : public HTTPTest {
 protected:
  std::string Convert(const std::string& index) {
    URLRecord* r = Make("http://h/dir/");
    r->contentType = strdup("application/http-index");
    Captures().clear();
    NetStream* s = NET_HTTPIndexConverter(FO_PRESENT, nullptr, r, &window.cx);
    EXPECT_NE(s, nullptr);
    // A failed EXPECT_NE does not stop the function, and ASSERT_NE cannot be used where a value is
    // returned, so this return avoids using a null stream.
    if (!s) return {};
    EXPECT_STREQ(s->name, "HTTP index format converter");
    EXPECT_GE(s->putBlock(s->data, index.data(), static_cast<int32_t>(index.size())), 0);
    s->complete(s->data);
    free(s);
    EXPECT_STREQ(r->contentType, "text/html");
    return Captures().empty() ? "" : Captures()[0].bytes;
  }
};

TEST_F(IndexConverter, TextLinesOnly) {
  // Text marked 102 goes ahead of the preformatted block and 101 lines go inside it, so "second"
  // comes out before "first".
  EXPECT_EQ(Convert("101:first\n102:second\n101:third\n"), "second\n<PRE>\nfirst\nthird\n");
}

TEST_F(IndexConverter, EntryLines) {
  NET_InitFileTypes(nullptr, nullptr);
  const std::string page = Convert(
      "200: filename content-length last-modified file-type content-type\n"
      "201: link 0 \"Mon, 01 Jan 2001 00:00:00 GMT\" SYM-DIRECTORY x\n"
      "201: a%20very-long-name.txt 2048 \"Mon, 01 Jan 2001 00:00:00 GMT\" FILE text/plain\n"
      "201: nodate 5 \"\" FILE text/plain\n");
  NET_SaveFileTypes(nullptr);
  // The name column is 12 wide: "link" takes 4 and 8 spaces follow.
  EXPECT_NE(page.find(" <A HREF=\"link\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-menu\"> link</A>"
                      "        "),
            std::string::npos);
  EXPECT_NE(page.find("Symbolic link\n"), std::string::npos);
  // The decoded name has 20 characters, so 9 are kept and three dots fill the 12; the link keeps
  // the full escaped name. 2048 bytes show as 2 Kb.
  EXPECT_NE(page.find(" <A HREF=\"a%20very-long-name.txt\"><IMG ALIGN=absbottom BORDER=0 "
                      "SRC=\"internal-gopher-text\"> a very-lo...</A>     2 Kb   "),
            std::string::npos);
  EXPECT_NE(page.find("Plain Text\n"), std::string::npos);
  // With an empty date the entry shrinks to its bare link, although a size and a type were given.
  EXPECT_NE(page.find(" <A HREF=\"nodate\">nodate</A>\n"), std::string::npos);
  // Index order, not sorted.
  EXPECT_LT(page.find("HREF=\"link\""), page.find("HREF=\"a%20"));
}

// Names from the server are text in the page and links within the listing.
TEST_F(IndexConverter, NamesCarryNoMarkupOrScheme) {
  const std::string page = Convert(
      "200: filename file-type\n"
      "201: \"%3Cscript%3Ealert(1)%3C/script%3E\" FILE\n"
      "201: javascript:alert(1) FILE\n"
      "201: a\"onmouseover=alert(1)\" FILE\n"
      "201: a&amp;b FILE\n");
  EXPECT_EQ(page.find("<script"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;</A>"), std::string::npos) << page;
  // A colon in the first path segment would make the text before it a scheme; the leading "./"
  // keeps the address relative.
  EXPECT_NE(page.find("HREF=\"./javascript:alert(1)\""), std::string::npos) << page;
  EXPECT_EQ(page.find("HREF=\"javascript:"), std::string::npos) << page;
  EXPECT_NE(page.find("HREF=\"a%22onmouseover=alert(1)%22\""), std::string::npos) << page;
  // The name is literal text, so its own ampersand is escaped again and a browser shows it just as
  // the server sent it.
  EXPECT_NE(page.find(">a&amp;amp;b</A>"), std::string::npos) << page;
}

}  // namespace
}  // namespace nettest
