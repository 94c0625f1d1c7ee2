// Plain text shown as HTML: escaping, links, citation styles, the buffer's
// limit and linking inside an HTML text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/nettext.h"
#include "prefs/prefapi.h"

namespace {

std::string Line(const std::string& text, bool plain, int32_t size = 4096, int* status = nullptr) {
  std::string out(size_t(size), '\x7f');
  int rv = NET_TextLineToHTML(nullptr, text.data(), int32_t(text.size()), out.data(), size, plain);
  if (status) *status = rv;
  else EXPECT_EQ(rv, 0) << text;
  return out.c_str();
}

struct TextHtml : ::testing::Test {
  void SetUp() override {
    // Once: starting the preferences again would drop the watcher the
    // first converted line registers.
    static bool ready = PREF_Init(nullptr) == 1;
    ASSERT_TRUE(ready);
    PREF_SetNotify(true);  // as after start-up
    PREF_WriteInt("mail.quoted_style", 2);
    PREF_WriteInt("mail.quoted_size", 0);
    PREF_WriteString("mail.citation_color", "");
  }
};

struct LineCase {
  const char* text;
  bool plain;
  const char* html;
};

TEST_F(TextHtml, LinesEscapedLinkedAndCited) {
  const LineCase cases[] = {
      {"See http://example.com/a.html.", true,
       "See <A HREF=\"http://example.com/a.html\">http://example.com/a.html</A>."},
      {"a < b & c > d", true, "a &lt; b &amp; c &gt; d"},
      {"> quoted words", false, "<I>&gt; quoted words</I>"},
      {"JB> his words", false, "<I>JB&gt; his words</I>"},
      {">From the start", false, "&gt;From the start"},
      {"  ] bracketed", false, "<I>  ] bracketed</I>"},
      {"mailto: and news: alone", true, "mailto: and news: alone"},
      {"(mailto:ann@example.com),", true, "(<A HREF=\"mailto:ann@example.com\">mailto:ann@example.com</A>),"},
      {"xhttp://no.link/ here", true, "xhttp://no.link/ here"},
      {"internal-gopher-menu", true, "internal-gopher-menu"},
      // An address cannot end the attribute or add markup.
      {"http://x.test/\"onmouseover=\"a&b", true,
       "<A HREF=\"http://x.test/&quot;onmouseover=&quot;a&amp;b\">http://x.test/&quot;onmouseover=&quot;a&amp;b</A>"},
      {"> not styled when plain", true, "&gt; not styled when plain"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(Line(c.text, c.plain), c.html) << c.text;
}

TEST_F(TextHtml, CitationSettingsFollowThePreferences) {
  PREF_WriteInt("mail.quoted_style", 3);
  PREF_WriteInt("mail.quoted_size", 2);
  PREF_WriteString("mail.citation_color", "#0000FF");
  EXPECT_EQ(Line("> q", false), "<B><I><FONT SIZE=-1><FONT COLOR=#0000FF>&gt; q</FONT></FONT></I></B>");
  PREF_WriteInt("mail.quoted_style", 0);
  PREF_WriteInt("mail.quoted_size", 1);
  PREF_WriteString("mail.citation_color", "");
  EXPECT_EQ(Line("> q", false), "<FONT SIZE=+1>&gt; q</FONT>");
}

TEST_F(TextHtml, OutputStopsFortyBytesBeforeTheEnd) {
  std::string longLine(500, 'x');
  EXPECT_EQ(Line(longLine, true, 100), std::string(60, 'x'));
  int status = 0;
  Line("a http://example.com/a/very/long/address/that/cannot/fit/in/the/buffer", true, 60, &status);
  EXPECT_EQ(status, -207);
}

TEST_F(TextHtml, HtmlTextLinkedOnlyOutsideMarkup) {
  auto link = [](const char* html) {
    char* out = NET_LinkifyHTML(html);
    std::string s = out ? out : "(null)";
    free(out);
    return s;
  };
  EXPECT_EQ(link("<p>Go to http://a.test/x now</p>\n<a href=\"http://b.test/\">http://b.test/</a> &nbsp;"),
            "<p>Go to <A HREF=\"http://a.test/x\">http://a.test/x</A> now</p>\n"
            "<a href=\"http://b.test/\">http://b.test/</a> &nbsp;");
  // An escaped ampersand in a link's text stays one character of it.
  EXPECT_EQ(link("http://a.test/?x=1&amp;y=2 end"),
            "<A HREF=\"http://a.test/?x=1&amp;y=2\">http://a.test/?x=1&amp;y=2</A> end");
  EXPECT_EQ(link("tail <b"), "tail <b");
  // Text that is not linked comes out as it came, whatever it resembles.
  for (const char* same : {"HREF=thttp://&amp;", "xhttp://x&amp;a y", "a &amp; b http", "HREF=&amp;amp;"})
    EXPECT_EQ(link(same), same);
  EXPECT_EQ(link("HREF= http://a.test/&amp;b"), "HREF= <A HREF=\"http://a.test/&amp;b\">http://a.test/&amp;b</A>");
}

TEST_F(TextHtml, CitationClosesWhenTheLineFillsTheBuffer) {
  PREF_WriteInt("mail.quoted_style", 3);
  PREF_WriteInt("mail.quoted_size", 2);
  PREF_WriteString("mail.citation_color", "#0000FF");
  auto count = [](const std::string& html, const std::string& what) {
    size_t n = 0;
    for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
    return n;
  };
  const std::string closing = "</FONT></I></B>";
  for (int32_t size : {80, 100, 120, 160}) {
    for (const std::string& text :
         {"> " + std::string(300, 'q'), "> " + std::string(40, 'q') + " http://a.test/" + std::string(30, 'p')}) {
      int status = 0;
      std::string html = Line(text, false, size, &status);
      EXPECT_LT(html.size(), size_t(size)) << size;
      ASSERT_GE(html.size(), closing.size()) << size;
      EXPECT_EQ(html.substr(html.size() - closing.size()), closing) << size << " " << html;
      EXPECT_EQ(count(html, "<FONT"), count(html, "</FONT>")) << size << " " << html;
    }
  }
}

TEST_F(TextHtml, EmailAddressLooks) {
  EXPECT_TRUE(NET_LooksLikeEmailAddress("a@b.c"));
  EXPECT_FALSE(NET_LooksLikeEmailAddress("a.b@c"));
}

}  // namespace
