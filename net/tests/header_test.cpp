// Response header lines applied to a URL record.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "net/netheader.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

// Works on a writable copy that is gone on return, so the strings the tests read afterwards must
// be held by the record itself. The value starts right after the colon, leading blank included,
// and a line without a colon passes null.
bool Apply(URLRecord* r, const char* text, ViewContext* cx = nullptr) {
  std::string copy = text;
  char* line = copy.data();
  char* colon = strchr(line, ':');
  return NET_ApplyHeaderLine(1, cx, r, line, colon ? colon + 1 : nullptr);
}

struct Record {
  URLRecord* r = NET_AllocURLRecord("http://h/dir/page.html", 0);
  ~Record() { NET_ReleaseURLRecord(r); }
};

TEST(Headers, RecognisedNamesFillTheRecord) {
  Record rec;
  URLRecord* r = rec.r;
  EXPECT_TRUE(Apply(r, "Content-Type: text/html; charset=\"Shift_JIS\"; boundary=xyz"));
  EXPECT_STREQ(r->contentType, "text/html");
  EXPECT_STREQ(r->contentCharset, "Shift_JIS");
  EXPECT_STREQ(r->boundary, "xyz");
  EXPECT_TRUE(Apply(r, "content-length: 1234"));
  EXPECT_EQ(r->contentLength, 1234);
  EXPECT_TRUE(Apply(r, "Location: ../other?q=1"));
  EXPECT_STREQ(r->redirectAddress, "http://h/other?q=1");
  EXPECT_TRUE(Apply(r, "Location: javascript:alert(1)"));
  // A refused address clears the redirect set by the line before instead of leaving it in place.
  EXPECT_EQ(r->redirectAddress, nullptr);
  EXPECT_TRUE(Apply(r, "Content-Disposition: attachment; filename=\"a.txt\"; filename=b.bin"));
  // With two filename parameters the later one wins, quoted or not.
  EXPECT_STREQ(r->dispositionFileName, "b.bin");
  EXPECT_TRUE(Apply(r, "Pragma: no-cache"));
  EXPECT_TRUE(r->dontCache);
  EXPECT_TRUE(Apply(r, "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"));
  EXPECT_EQ(r->lastModified, 784111777);
  EXPECT_TRUE(Apply(r, "Server: Corvanis-Enterprise/3.0"));
  EXPECT_TRUE(r->serverIsQuillot);
  EXPECT_TRUE(Apply(r, "Link: </services>; rel=\"pageServices\""));
  EXPECT_STREQ(r->pageServicesAddress, "http://h/services");
  EXPECT_TRUE(Apply(r, "WWW-Authenticate: Basic realm=\"x\"; more"));
  // The value ends at the semicolon, outside the quoted realm.
  EXPECT_STREQ(r->authChallenge, "Basic realm=\"x\"");
  // Recorded but not acted on as a known name.
  EXPECT_FALSE(Apply(r, "X-Custom: value"));
  // A blank before the colon makes it an unknown name, so the type set earlier must stay.
  EXPECT_FALSE(Apply(r, "Content-Type : text/plain"));
  EXPECT_STREQ(r->contentType, "text/html");
  // The two unknown lines above were the last ones recorded, which puts X-Custom at count - 2. The
  // check also keeps that index from going negative.
  ASSERT_GE(r->headerCount, 2);
  EXPECT_STREQ(r->headerNames[r->headerCount - 2], "X-Custom");
  EXPECT_STREQ(r->headerValues[r->headerCount - 2], "value");
}

// The maker's server names count wherever they stand in the value, in any
// case; a part of one does not.
TEST(Headers, ServerNamesAnywhereInAnyCase) {
  // "QUILLO corvani" holds both names one letter short, while "xCoRvAnIs" holds a full one inside
  // a longer word. The empty and one-letter values check that the search does not run past the
  // end.
  const struct {
    const char* line;
    bool ours;
  } cases[] = {
      {"Server: nginx/1.22.1", false},
      {"Server: Apache (quillot)", true},
      {"Server: QUILLO corvani", false},
      {"Server: xCoRvAnIs", true},
      {"Server:", false},
      {"Server: Q", false},
  };
  for (const auto& c : cases) {
    Record rec;
    EXPECT_TRUE(Apply(rec.r, c.line));
    EXPECT_EQ(rec.r->serverIsQuillot != 0, c.ours) << c.line;
  }
}

// The first word ends at a comma or semicolon, so "close, keep-alive" leaves the connection unkept
// although the second word asks for it.
TEST(Headers, KeepAliveTakesOnlyTheFirstWord) {
  struct {
    const char* line;
    bool keepAlive;
  } cases[] = {
      {"Connection: keep-alive, close", true},
      {"Connection: close, keep-alive", false},
      {"Proxy-Connection: Keep-Alive", true},
      {"Connection: keep-alive;x", true},
  };
  for (const auto& c : cases) {
    Record rec;
    // False does not mean that the line had no effect: keepAlive is set even so.
    EXPECT_FALSE(Apply(rec.r, c.line));
    EXPECT_EQ(rec.r->keepAlive != 0, c.keepAlive) << c.line;
  }
}

TEST(Headers, ExpiresIsRelativeForNumbers) {
  struct {
    const char* line;
    time_t offset;  // from now; -1: stored as already expired
  } cases[] = {{"Expires: 0", 0}, {"Expires: 3600", 3600}, {"Expires: \"60\"", 60}, {"Expires: soon", -1}};
  for (const auto& c : cases) {
    Record rec;
    // The clock may tick during the call, so the result is checked against the time before and the
    // time after it.
    time_t before = time(nullptr);
    EXPECT_TRUE(Apply(rec.r, c.line));
    if (c.offset < 0) {
      // One second after the epoch, a time long past, marks a value that is neither a number nor a
      // date.
      EXPECT_EQ(rec.r->expires, 1) << c.line;
    } else {
      EXPECT_GE(rec.r->expires, before + c.offset) << c.line;
      EXPECT_LE(rec.r->expires, time(nullptr) + c.offset) << c.line;
    }
  }
  // Past what the cache can keep: the last time it can.
  for (const char* line : {"Expires: 99999999999999999999", "Expires: 4294967295"}) {
    Record rec;
    EXPECT_TRUE(Apply(rec.r, line));
    // 4294967295 is the largest unsigned 32-bit value. As an offset it passes that limit once the
    // current time is added, and the 20-digit number does not even fit 64 bits; both must stop at
    // the limit and not wrap around to an early time.
    EXPECT_EQ(rec.r->expires, 4294967295) << line;
  }
}

TEST(Headers, RangeAndRefreshAndWindowTarget) {
  Record rec;
  URLRecord* r = rec.r;
  // Returns false like an unknown name, yet fills the range fields, so callers cannot take the
  // result as "nothing changed".
  EXPECT_FALSE(Apply(r, "Content-Range: bytes 100-199/5000"));
  EXPECT_EQ(r->rangeStart, 100);
  EXPECT_EQ(r->rangeEnd, 199);
  EXPECT_TRUE(Apply(r, "Content-Length: 100"));
  EXPECT_EQ(r->contentLength, 5000);  // the range's total stays
  EXPECT_TRUE(r->rangesAccepted);

  EXPECT_TRUE(Apply(r, "Refresh: 5"));
  EXPECT_EQ(r->refreshSeconds, 5);
  // Without a URL part the page refreshes to its own address.
  EXPECT_STREQ(r->refreshAddress, "http://h/dir/page.html");
  EXPECT_TRUE(Apply(r, "Refresh: 2; URL=javascript:x()"));
  EXPECT_EQ(r->refreshSeconds, 2);
  // A refused address drops just the target: the delay of 2 still applies, and the page reloads
  // itself.
  EXPECT_STREQ(r->refreshAddress, "http://h/dir/page.html");
  EXPECT_TRUE(Apply(r, "Refresh: 1; URL=next.html"));
  EXPECT_STREQ(r->refreshAddress, "http://h/dir/next.html");
  // A server's page is not sent on to local files, folders or internal
  // pages; a local page may refresh to one.
  for (const char* local : {"file:///etc/passwd", "mailbox:/tmp/Inbox", "about:cache"}) {
    EXPECT_TRUE(Apply(r, ("Refresh: 0; URL=" + std::string(local)).c_str()));
    // The refresh address was next.html before the loop, so the first pass shows that a refused
    // target resets it to the page's own address.
    EXPECT_STREQ(r->refreshAddress, "http://h/dir/page.html") << local;
  }
  // Needs a file address as its base, which Record does not offer, so it is allocated and released
  // by hand.
  URLRecord* page = NET_AllocURLRecord("file:///tmp/page.html", 0);
  EXPECT_TRUE(Apply(page, "Refresh: 0; URL=file:///tmp/next.html"));
  EXPECT_STREQ(page->refreshAddress, "file:///tmp/next.html");
  NET_ReleaseURLRecord(page);

  EXPECT_TRUE(Apply(r, "Window-target: -bad"));
  EXPECT_EQ(r->windowTarget, nullptr);
  EXPECT_TRUE(Apply(r, "Window-target: _blank"));
  EXPECT_TRUE(Apply(r, "Window-target: second"));
  // The first accepted name stays, so "second" is ignored. The refused "-bad" did not take that
  // place.
  EXPECT_STREQ(r->windowTarget, "_blank");
}

TEST(Headers, FirstCharsetOfADocumentAsksForRelayout) {
  ViewContext cx{};
  // A charset is set beforehand, so that the change made by the header can be seen.
  cx.charset.docCharset = 2;  // Latin-1
  Record rec;
  EXPECT_TRUE(Apply(rec.r, "Content-Type: text/html; charset=Shift_JIS", &cx));
  EXPECT_EQ(cx.charset.relayoutState, 2);
  EXPECT_NE(cx.charset.docCharset, 2);
  // Read back instead of written as a number, so the test depends on the value staying the same
  // and not on the code given to Shift_JIS.
  int16_t chosen = cx.charset.docCharset;
  EXPECT_TRUE(Apply(rec.r, "Content-Type: text/html; charset=koi8-r", &cx));
  EXPECT_EQ(cx.charset.docCharset, chosen);  // later charsets do nothing

  ViewContext mail{};
  // For a context of type 2 the same kind of header ends in relayout state 1, and docCharset keeps
  // its initial 0.
  mail.type = 2;
  Record other;
  EXPECT_TRUE(Apply(other.r, "Content-Type: text/plain; charset=Shift_JIS", &mail));
  EXPECT_EQ(mail.charset.relayoutState, 1);
  EXPECT_EQ(mail.charset.docCharset, 0);
}

TEST(Headers, NullsAndUnquote) {
  // With no record and no line there is nothing to apply; the call has to return false before it
  // reads through either pointer.
  EXPECT_FALSE(NET_ApplyHeaderLine(1, nullptr, nullptr, nullptr, nullptr));
  // The quotes do not match, yet both are removed along with the blanks around them.
  char text[] = "  'quoted\"  ";
  EXPECT_STREQ(NET_Unquote(text), "quoted");
}

}  // namespace
