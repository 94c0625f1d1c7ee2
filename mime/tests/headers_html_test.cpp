// Header display as HTML: the modes, links, escaping of everything that
// came from the message, recipient collapsing and the display hook.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "mimetest.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

using mimetest::Render;

namespace {

// Renders small messages, or calls the header writers directly, and searches the HTML for text
// that must or must not be there. Show passes a header block and a one-line body to
// mimetest::Render with the mode, table and link options set; its headers must end in a newline,
// because it adds just one more to make the blank line. The attachment and raw-header tests build
// a MimeHeaderSet themselves and collect the output in a mimetest::Run. The HeaderHtml fixture
// starts the preferences, while the DisplayHook tests set an environment variable, run the hook
// and look at a file or at the process's children.
std::string Show(const std::string& headers, int mode, bool table = true, bool links = true) {
  return Render(headers + "\nbody\n",
                [&](MimeViewOptions& o) {
                  o.header_mode = mode;
                  o.header_table = table;
                  o.header_links = links;
                })
      .out;
}

// A fatal failure in SetUp keeps the test body from running, so no HeaderHtml test goes on when
// the preferences did not start.
class HeaderHtml : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
  }
};

TEST_F(HeaderHtml, ValuesFromTheMessageAreEscaped) {
  const std::string headers =
      "Subject: a <b> & \"c\" 'd'\n"
      "From: \"Eve <x> 'q' \\\"z\\\"\" <eve@example.com>\n"
      "To: o'neil&co@example.com\n"
      "Organization: <script>alert(1)</script>\n";
  for (int mode : {0, 1, 4}) {
    std::string out = Show(headers, mode);
    SCOPED_TRACE(out);
    EXPECT_EQ(out.find("<b>"), std::string::npos);
    EXPECT_EQ(out.find("<script>"), std::string::npos);
    EXPECT_EQ(out.find("<x>"), std::string::npos);
    EXPECT_NE(out.find("a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;"), std::string::npos);
    EXPECT_NE(out.find("<TITLE>a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;</TITLE>"), std::string::npos);
    // Every attribute is double-quoted, and no quote from the message ends
    // one: the status texts keep their quotes escaped for the script too.
    for (size_t at = out.find("onMouseOver=\"window.status='"); at != std::string::npos;
         at = out.find("onMouseOver=\"window.status='", at + 1)) {
      // Skips the 13 characters of onMouseOver=" so that the opening quote is not taken for one
      // from the message. What lies between here and "; return true" must then hold no bare double
      // quote, which would end the attribute early.
      at += 13;
      size_t end = out.find("; return true\"", at);
      ASSERT_NE(end, std::string::npos);
      std::string script = out.substr(at, end - at);
      EXPECT_EQ(script.find('"'), std::string::npos) << script;
      EXPECT_EQ(script.find('<'), std::string::npos) << script;
    }
  }
  // The mouse-over of the From link: backslashes first, then the quotes.
  std::string out = Show(headers, 1);
  // The name is escaped twice, for the script and then for the attribute: ' becomes \' and then
  // \&#39;. The browser undoes the two layers in the reverse order, so the script still sees a
  // quote with its backslash.
  EXPECT_NE(out.find("Add Eve &lt;x&gt; \\&#39;q\\&#39; \\&quot;z\\&quot; to your Address Book"), std::string::npos)
      << out;
}

TEST_F(HeaderHtml, SomeHeadersChooseAndOrder) {
  // Each row is rendered in mode 1; present must occur in the output and absent must not. Where no
  // header is expected to be dropped, absent can be "(no headers)", the notice an empty table
  // shows.
  struct Case {
    const char* headers;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      // From and Sender: only From, at Sender's place (before Reply-To).
      {"Sender: s@x.org\nSubject: s\nFrom: f@x.org\n", "f@x.org", "s@x.org"},
      {"Sender: s@x.org\nSubject: s\n", "s@x.org", "(no headers)"},
      // Reply-To with From's mailbox (another name) is not shown.
      {"From: A <a@x.org>\nReply-To: Other <A@X.org>\n", "a@x.org", "Other"},
      {"From: A <a@x.org>\nReply-To: b@x.org\n", "b@x.org", "(no headers)"},
      // "poster" becomes a mail link, a group a news link.
      {"Followup-To: poster\n", "addbook:add?vcard=", "news:poster"},
      {"Newsgroups: comp.lang.c\n", "HREF=\"news:comp.lang.c\"", "addbook"},
      {"References: <a@b> <c@d>\n", ">1</A> <A HREF=\"news:c@d\" PRIVATE>, 2</A>", "&lt;a@b&gt;"},
  };
  for (const Case& c : cases) {
    std::string out = Show(c.headers, 1);
    EXPECT_NE(out.find(c.present), std::string::npos) << c.headers << out;
    EXPECT_EQ(out.find(c.absent), std::string::npos) << c.headers << out;
  }
  // The message gives Sender, Reply-To, From, Date, but the display must give Date, From,
  // Reply-To: the order is the display's own, not the message's.
  std::string order = Show("Sender: s@x.org\nReply-To: r@x.org\nFrom: f@x.org\nDate: today\n", 1);
  EXPECT_LT(order.find("today"), order.find("f@x.org"));
  EXPECT_LT(order.find("f@x.org"), order.find("r@x.org"));
  // Mode 2 leaves References out; all headers shows the ids themselves.
  EXPECT_EQ(Show("References: <a@b>\n", 2).find("news:a%40b"), std::string::npos);
  // Mode 0 prints the id as the link text, escaped, where mode 1 prints a number.
  EXPECT_NE(Show("References: <a@b>\n", 0).find(">&lt;a@b&gt;</A>"), std::string::npos);
}

TEST_F(HeaderHtml, TablesCitationsAndEmptySets) {
  // X-Only is not among the headers that mode 1 picks, so there is nothing to show. The table form
  // says so in a row of its own and still writes the attach- name; the plain form leaves out both
  // the notice and the table.
  std::string none = Show("X-Only: 1\n", 1);
  EXPECT_NE(none.find("<TR><TD><B><I>(no headers)</I></B></TD></TR>"), std::string::npos) << none;
  EXPECT_NE(none.find("name=attach-"), std::string::npos);
  std::string plain = Show("X-Only: 1\n", 1, false);
  EXPECT_EQ(plain.find("(no headers)"), std::string::npos);
  EXPECT_EQ(plain.find("<TABLE><TR><TD>"), std::string::npos);
  // Without a table a folded value keeps its break as an indented one.
  std::string folded = Show("Subject: one\n two\n", 1, false);
  // The four &nbsp; go in front of the space that began the folded line, and that space stays, so
  // "\n two" becomes "<BR>&nbsp;&nbsp;&nbsp;&nbsp; two".
  EXPECT_NE(folded.find("<NOBR><B>Subject: </B>one<BR>&nbsp;&nbsp;&nbsp;&nbsp; two</NOBR><BR>"), std::string::npos)
      << folded;

  // Mode 5 writes a citation line instead of a header list. It names the author by the display
  // name in From, by the bare address when there is no name, and as "Unknown" when there is no
  // From at all.
  EXPECT_NE(Show("From: \"Ann <A>\" <ann@x.org>\n", 5).find("Ann &lt;A&gt; wrote:<P>"), std::string::npos);
  EXPECT_NE(Show("Subject: s\n", 5).find("Unknown wrote:<P>"), std::string::npos);
  // Show has no argument for quoting, so this case calls Render itself. The citation line must
  // come before the BLOCKQUOTE opens, or it would read as part of the quoted text.
  std::string quoted = Render("From: b@x.org\n\nbody\n", [](MimeViewOptions& o) {
                         o.header_mode = 5;
                         o.quoting = 1;
                       }).out;
  EXPECT_NE(quoted.find("b@x.org wrote:<P><BLOCKQUOTE TYPE=CITE>"), std::string::npos) << quoted;

  std::string micro = Show("From: f@x.org\nTo: t@x.org\nNewsgroups: g.h\nSubject: hi\nDate: d <1>\n", 4);
  EXPECT_NE(micro.find("d &lt;1&gt;"), std::string::npos) << micro;
  EXPECT_NE(micro.find("t@x.org"), std::string::npos);
  EXPECT_NE(micro.find("news:g.h"), std::string::npos);
  // Mode 3 leaves out the To line that mode 4 shows.
  EXPECT_EQ(Show("From: f@x.org\nTo: t@x.org\nSubject: hi\n", 3).find("t@x.org"), std::string::npos);
  // Mode 3 writes its Subject row even when the message has no Subject; the value cell then holds
  // a lone <BR>.
  EXPECT_NE(Show("From: f@x.org\n", 3).find("Subject: </B></TD><TD VALIGN=TOP BGCOLOR=\"#CCCCCC\"><BR></TR>"),
            std::string::npos);
}

// The first two values differ only in the digit 2, so that bit decides the mark. The third is the
// same number written with five digits and gets no mark, so the length of the field counts too.
TEST_F(HeaderHtml, InternalMarkFollowsTheStatusBit) {
  EXPECT_NE(Show("From: f@x.org\nX-Vellumo-Status: 0201\n", 1).find("Internal</FONT>"), std::string::npos);
  EXPECT_EQ(Show("From: f@x.org\nX-Vellumo-Status: 0001\n", 1).find("Internal"), std::string::npos);
  EXPECT_EQ(Show("From: f@x.org\nX-Vellumo-Status: 00201\n", 1).find("Internal"), std::string::npos);
}

TEST_F(HeaderHtml, LongRecipientListsCollapse) {
  // With a limit of 2, the five To addresses shrink to 1@x and 2@x.
  PREF_WriteInt("mailnews.max_header_display_length", 2);
  ViewContext window{};
  window.type = 1;
  MIME_SetCurrentDisplayContext(&window);
  // Passing true makes the window's record if there is none. Passing false only looks it up, which
  // is why the call after MIME_ForgetDisplayedMessage must give null.
  ASSERT_NE(MIME_DisplayedMessageOf(&window, true), nullptr);
  const std::string headers = "From: a@x, b@x, c@x\nTo: 1@x, 2@x, 3@x, 4@x, 5@x\n";
  std::string shortList = Show(headers, 1);
  EXPECT_NE(shortList.find("2@x"), std::string::npos);
  EXPECT_EQ(shortList.find("3@x"), std::string::npos) << shortList;
  EXPECT_NE(shortList.find("internal-icon-show-all-mail-recipients"), std::string::npos);
  EXPECT_NE(shortList.find("c@x"), std::string::npos);  // From never collapses
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(&window, false);
  ASSERT_NE(shown->collapse, nullptr);
  ASSERT_NE(shown->collapse->callback_url, nullptr);
  EXPECT_NE(shortList.find(std::string("HREF=\"") + shown->collapse->callback_url + "\""), std::string::npos);

  // The address in the link is what tells the toggle which list to open. The state is kept with
  // the window's record, so rendering the same headers again shows the whole list and the opposite
  // icon.
  MIME_ToggleRecipients(&window, shown->collapse->callback_url, nullptr);
  std::string all = Show(headers, 1);
  EXPECT_NE(all.find("5@x"), std::string::npos) << all;
  EXPECT_NE(all.find("internal-icon-show-short-mail-recipients"), std::string::npos);
  EXPECT_EQ(all.find("show-all"), std::string::npos);

  // A print context never collapses.
  window.type = 8;
  EXPECT_NE(Show(headers, 1).find("5@x"), std::string::npos);
  MIME_ForgetDisplayedMessage(&window);
  EXPECT_EQ(MIME_DisplayedMessageOf(&window, false), nullptr);
  // The window is a local of this test, so the current context must be cleared before it goes out
  // of scope.
  MIME_SetCurrentDisplayContext(nullptr);
}

TEST_F(HeaderHtml, AttachmentTableRows) {
  MimeViewOptions o{};
  mimetest::Run run;
  o.output_write = mimetest::Collect;
  o.stream_closure = &run;
  o.header_mode = 1;
  MimeRenderState state{};
  o.render_state = &state;
  MimeHeaderSet* h = MimeHeaderSet_New();
  for (const char* line : {"Content-Type: application/octet-stream; name=\"a<b>.bin\"\n",
                           "Content-Transfer-Encoding: base64\n", "Content-Description: it's \"<here>\"\n", "\n"})
    MimeHeaderSet_AddLine(line, static_cast<int32_t>(strlen(line)), h);
  // The label is passed in already escaped and must be written as it stands; escaping it again
  // would give &amp;lt;. The URL and the header values arrive raw and are escaped on output, so
  // part="1" becomes part=&quot;1&quot;.
  ASSERT_GE(
      MimeHeaderSet_WriteAttachmentTable(h, &o, nullptr, nullptr, "a&lt;b&gt;.bin", "mailbox:f?part=\"1\"", nullptr),
      0);
  EXPECT_NE(run.out.find("<A HREF=\"mailbox:f?part=&quot;1&quot;\" PRIVATE>a&lt;b&gt;.bin</A>"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("<TD>unspecified type (application/octet-stream)</TD>"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("<TD>a&lt;b&gt;.bin</TD>"), std::string::npos);
  EXPECT_NE(run.out.find("<TD>it&#39;s &quot;&lt;here&gt;&quot;</TD>"), std::string::npos);
  EXPECT_NE(run.out.find("Encoding: </TH><TD>base64</TD>"), std::string::npos);
  EXPECT_EQ(run.out.find("Download Status"), std::string::npos);
  // Without this, text from the first table could satisfy the checks on the second.
  run.out.clear();
  // A part left on the server for later.
  o.parts_on_demand = 1;
  PREF_WriteBool("mailnews.color_tag_attachments", true);
  // Unlike the first set, this one carries X-Vellumo-IMAP-Part, and its table is written with
  // parts_on_demand set and no URL. The download status row belongs to this case and was absent
  // above.
  MimeHeaderSet* imap = MimeHeaderSet_New();
  for (const char* line : {"Content-Type: image/gif\n", "X-Vellumo-IMAP-Part: 2\n", "\n"})
    MimeHeaderSet_AddLine(line, static_cast<int32_t>(strlen(line)), imap);
  MimeHeaderSet_WriteAttachmentTable(imap, &o, nullptr, nullptr, "Part 2", nullptr, nullptr);
  EXPECT_NE(run.out.find("#FFCC00"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Download Status: </TH><TD>Not downloaded with message"), std::string::npos);
  MimeHeaderSet_Free(h);
  MimeHeaderSet_Free(imap);
}

TEST_F(HeaderHtml, RawHeadersWithAndWithoutContentHeaders) {
  for (bool without : {false, true}) {
    MimeViewOptions o{};
    mimetest::Run run;
    o.output_write = mimetest::Collect;
    o.stream_closure = &run;
    MimeRenderState state{};
    o.render_state = &state;
    MimeHeaderSet* h = MimeHeaderSet_New();
    for (const char* line : {"Subject: s\n", "content-type: text/plain\n", "X-A: 1\n", " folded\n"})
      MimeHeaderSet_AddLine(line, static_cast<int32_t>(strlen(line)), h);
    EXPECT_GE(MimeHeaderSet_WriteRaw(h, &o, without), 0);
    // With without set, content-type is dropped although it is in lower case, the folded line
    // stays with X-A, and no blank line follows. The set was never given a blank line, so the one
    // in the other result comes from the writer.
    EXPECT_EQ(run.out,
              without ? "Subject: s\nX-A: 1\n folded\n" : "Subject: s\ncontent-type: text/plain\nX-A: 1\n folded\n\n");
    MimeHeaderSet_Free(h);
  }
}

// The hook gets the raw header text on its standard input; a hook that
// exits before reading leaves no zombie and no SIGPIPE behind.
TEST(DisplayHook, FeedsTheHeadersAndLeavesNoChild) {
  std::string file = std::string(::testing::TempDir()) + "hook_" + std::to_string(getpid());
  // The hook writes under another name and renames at the end, so the polled name never shows half
  // the text. The loop below stops at the first non-empty read and would otherwise accept a
  // partial one.
  std::string command = "cat > " + file + ".part && mv " + file + ".part " + file;
  setenv("ZQ_MSG_DISPLAY_HOOK", command.c_str(), 1);
  // Comes after setenv, so that the next run takes up the new command.
  MIME_ForgetDisplayHook();
  MimeHeaderSet* h = MimeHeaderSet_New();
  const char* line = "Subject: hooked\n";
  MimeHeaderSet_AddLine(line, static_cast<int32_t>(strlen(line)), h);
  MimeHeaderSet_AddLine("\n", 1, h);
  MIME_RunDisplayHook(h);
  std::string got;
  // Nothing waits for the hook itself, so the test polls for its file, up to 3000 times 10 ms, or
  // about 30 seconds. A file that does not exist yet simply reads as empty.
  for (int k = 0; k < 3000 && got.empty(); ++k) {
    std::ifstream f(file);
    std::stringstream s;
    s << f.rdbuf();
    got = s.str();
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The blank line that closed the block is not part of what the hook receives.
  EXPECT_EQ(got, "Subject: hooked\n");
  // Only the go-between was our child, and it is reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // With WNOHANG a child still running would give 0 and a zombie its process id. The result -1
  // with ECHILD means that no child is left at all.
  EXPECT_EQ(errno, ECHILD);
  MimeHeaderSet_Free(h);
  unlink(file.c_str());
}

TEST(DisplayHook, AHookThatExitsAtOnce) {
  setenv("ZQ_MSG_DISPLAY_HOOK", "exit 0", 1);
  MIME_ForgetDisplayHook();
  MimeHeaderSet* h = MimeHeaderSet_New();
  // One mebibyte is more than a pipe normally buffers, so the write cannot finish unread and has
  // to meet the closed end.
  std::string big(1 << 20, 'x');
  big = "X-Big: " + big + "\n";
  MimeHeaderSet_AddLine(big.c_str(), static_cast<int32_t>(big.size()), h);
  MimeHeaderSet_AddLine("\n", 1, h);
  MIME_RunDisplayHook(h);  // a SIGPIPE would end the test here
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  MimeHeaderSet_Free(h);
}

}  // namespace
