// View source: the window the converter asks for, the head it writes, and
// the colorer's markup for tags, values, comments, entities and scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "httptest.h"
#include "net/neturl.h"
#include "net/netviewsrc.h"
#include "runtime/frontend/fewindows.h"

namespace nettest {
namespace {

// Fixture whose one helper runs a colorer over a capturing stream, so that a test can compare the
// exact bytes the colorer wrote with the markup it expects.
class ViewSource : public HTTPTest {
 protected:
  // The coloured form of the blocks, written through one colorer.
  std::string Color(const std::vector<std::string>& blocks) {
    // Captures pile up over a test, so the index is taken before the converter adds its own; a
    // second call in the same test then reads its own capture, not the first one's.
    size_t index = Captures().size();
    URLRecord* r = Make("http://h/x");
    NetStream* out = CaptureConverter(FO_PRESENT, nullptr, r, &window.cx);
    ColorerData* d = NET_NewColorer(out);
    for (const std::string& b : blocks) EXPECT_GE(NET_ColorHTMLWrite(d, b.data(), static_cast<int32_t>(b.size())), 0);
    // The bytes are copied before the stream completes, so the result holds just what the writes
    // produced: markup still open at the end of the input stays open, as in the case ending in
    // "&x", which has no closing FONT.
    std::string bytes = Captures()[index].bytes;
    out->complete(out->data);
    NET_FreeColorer(d);
    return bytes;
  }
};

// What the colorer puts before a tag's name. The FONT ends after the name and the B at the closing
// "&gt;", so "<b>" becomes kTag + "b</FONT>&gt;</B>".
const std::string kTag = "<B>&lt;<FONT SIZE=+0 COLOR=\"#551A8B\">";

TEST_F(ViewSource, ColorsTagsValuesCommentsAndEntities) {
  struct Case {
    // One write per element. Where the text is cut is part of the input: "<!--" in one block opens
    // a comment, but cut after "<!-" it does not.
    std::vector<std::string> in;
    std::string out;
  } cases[] = {
      {{"<b>x"}, kTag + "b</FONT>&gt;</B>x"},
      {{"<a href=\"u&v\">t</a>"},
       kTag + "a</FONT> href=</B><FONT SIZE=+0 COLOR=\"003E98\">\"u&amp;v\"</FONT><B>&gt;</B>t" + kTag +
           "/a</FONT>&gt;</B>"},
      {{"<p x=1 y>"}, kTag + "p</FONT> x=</B><FONT SIZE=+0 COLOR=\"003E98\">1</FONT><B> y&gt;</B>"},
      {{"a<!-- <c> -->b"}, "a<I>&lt;!-- &lt;c> --&gt;</I>b"},
      {{"&amp; &x"}, "<FONT SIZE=+0 COLOR=\"#2F4F2F\">&amp;amp;</FONT> <FONT SIZE=+0 COLOR=\"#2F4F2F\">&amp;x"},
      // A "<" in a tag name and a ">" in a quoted value blink until the end.
      {{"<a<b>"}, kTag + "a<FONT COLOR=#0000FF><BLINK>&lt;b</FONT></BLINK></FONT>&gt;</B>"},
      {{"<i t=\"a>b\">"},
       kTag + "i</FONT> t=</B><FONT SIZE=+0 COLOR=\"003E98\">\"a<FONT COLOR=#0000FF><BLINK>>b"
              "</BLINK></FONT>\"</FONT><B>&gt;</B>"},
      // "<!--" split between blocks is an ordinary tag.
      {{"<!-", "-x>"}, kTag + "!--x</FONT>&gt;</B>"},
      // A "-->" split between blocks still ends the comment; the text after
      // it is coloured again.
      {{"<!-- c -", "->&x;"}, "<I>&lt;!-- c --&gt;</I><FONT SIZE=+0 COLOR=\"#2F4F2F\">&amp;x;</FONT>"},
      {{"<!-- c --", ">&x;"}, "<I>&lt;!-- c --&gt;</I><FONT SIZE=+0 COLOR=\"#2F4F2F\">&amp;x;</FONT>"},
      {{"<!-- a - -> b ->", "<c>"}, "<I>&lt;!-- a - -> b ->&lt;c>"},
  };
  // Each case gets a new colorer, so a comment left open by one cannot colour the next.
  for (const Case& c : cases) EXPECT_EQ(Color(c.in), c.out) << c.in[0];
}

TEST_F(ViewSource, ScriptContentsStayVerbatimAndCannotEndTheBlock) {
  std::string out = Color({"<script type=x>if (a<b) w('</xmp><b>');</SCRIPT>z"});
  // A script's text goes into XMP, where a browser shows markup as it stands until "</XMP>"; "a<b"
  // therefore needs no escape, but a "</xmp>" in the script does, in either case.
  std::string open = kTag + "script</FONT> type=</B><FONT SIZE=+0 COLOR=\"003E98\">x</FONT><B>&gt;</B></PRE><XMP>";
  ASSERT_EQ(out.rfind(open, 0), 0u) << out;
  // The ASSERT above must come first: substr throws if the output is shorter than the expected
  // opening.
  std::string body = out.substr(open.size());
  EXPECT_EQ(body.rfind("if (a<b) w('</XMP>&lt;<XMP>/xmp><b>');</XMP><PRE>" + kTag + "/SCRIPT</FONT>&gt;</B>z", 0), 0u)
      << body;
  // A "<" too near the end of a block to tell is escaped as well.
  out = Color({"<script>a</X", "MP>b</script>"});
  EXPECT_NE(out.find("a</XMP>&lt;<XMP>/XMP>b"), std::string::npos) << out;
  // The trailing "b" matters, since the colorer writes "</XMP>" itself; only one taken from the
  // script would be followed by "b".
  EXPECT_EQ(out.find("</X"
                     "MP>b"),
            std::string::npos)
      << out;
}

TEST_F(ViewSource, TheConverterOpensTheSourceWindowAndWritesTheHead) {
  struct Case {
    const char* address;
    const char* closure;
    // Colouring depends on the address as well as the type: the mailbox and news cases are
    // text/html too, yet stay plain.
    bool colored;
  } cases[] = {
      {"http://h/page.html", "text/html", true},
      {"http://h/page.txt", "text/plain", false},
      {"mailbox:/tmp/box?number=1", "text/html", false},
      {"news://h/1@x", "text/html", false},
  };
  for (const Case& c : cases) {
    URLRecord* r = Make(c.address);
    size_t index = Captures().size();
    NetStream* s = NET_ViewSourceStream(FO_VIEW_SOURCE, const_cast<char*>(c.closure), r, &window.cx);
    ASSERT_NE(s, nullptr) << c.address;
    EXPECT_EQ(std::string(s->name), c.colored ? "HTML Colorer" : "capture") << c.address;
    // The target name contains the address, so different documents get different names.
    // Expectations use c.address because the call rewrites r->address.
    EXPECT_STREQ(r->windowTarget, (std::string("%ViewSourceWindow") + c.address).c_str());
    EXPECT_STREQ(r->address, (std::string("view-source:") + c.address).c_str());
    EXPECT_STREQ(r->contentType, "internal/parser");
    auto* chrome = static_cast<WindowChrome*>(r->windowOptions);
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(chrome->kind, 15);
    EXPECT_TRUE(chrome->scrollBars && chrome->resizable);
    // The colorer's markup has to be interpreted, hence PRE; after PLAINTEXT nothing is, so the
    // uncoloured "<b>" can pass unchanged.
    std::string head = std::string("<META http-equiv=PICS-Label content='(PICS-1.0 \"") + kDefaultRatingService +
                       "\" l gen true r (s 0))'><TITLE>Source of: " + c.address + "</TITLE><BODY BGCOLOR=#C0C0C0>" +
                       (c.colored ? "<PRE>" : "<PLAINTEXT>");
    s->putBlock(s->data, "<b>", 3);
    EXPECT_EQ(Captures()[index].bytes, head + (c.colored ? kTag + "b</FONT>&gt;</B>" : "<b>"));
    // Completing the outer stream must reach the capture exactly once, also when the colorer
    // stands between them. The caller then frees the stream itself; the capture's record outlives
    // it.
    s->complete(s->data);
    free(s);
    EXPECT_EQ(Captures()[index].completed, 1);
  }
}

}  // namespace
}  // namespace nettest
