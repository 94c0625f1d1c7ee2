// Line splitting, re-blocking and the small text services.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/store/msglines.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Holds the state a split carries from one feed to the next: the unfinished line in buffer, its
// size in held and the allocation in capacity. One object must serve all pieces of a text. The
// splitter allocates the buffer and the destructor frees it.
struct Lines {
  std::vector<std::string> got;
  char* buffer = nullptr;
  int32_t capacity = 0;
  int32_t held = 0;
  ~Lines() { free(buffer); }
  // Copies by length, so the recorded line does not depend on a terminator or on the buffer
  // staying unchanged after the call.
  static int Take(char* line, int32_t length, void* closure) {
    static_cast<Lines*>(closure)->got.emplace_back(line, static_cast<size_t>(length));
    return 0;
  }
  int Feed(const std::string& s, bool convert = false) {
    return MSG_SplitIntoLines(s.data(), static_cast<int32_t>(s.size()), &buffer, &capacity, &held, convert, Take, this);
  }
};

// A CR at the end of a feed is undecided until the next byte arrives. After "a\r", a feed starting
// with LF completes "a\r\n", a feed starting with "b" makes the CR an ending by itself, and an
// empty feed decides nothing, so "a\r" stays held.
TEST(MsgLines, SplitKeepsCarriedCarriageReturns) {
  struct Case {
    std::vector<std::string> feeds;
    bool convert;
    std::vector<std::string> lines;
    std::string left;
  } cases[] = {
      {{"a\r", "\nb\n"}, false, {"a\r\n", "b\n"}, ""},
      {{"a\r", "b\n"}, false, {"a\r", "b\n"}, ""},
      {{"a\r", ""}, false, {}, "a\r"},
      {{"x\r\n"}, true, {"x\n"}, ""},
      {{"\r", "z"}, true, {"\n"}, "z"},  // a bare CR line too
      {{"a\n\rb\r\n"}, true, {"a\n", "\n", "b\n"}, ""},
      {{"one\ntwo\r\nthr", "ee\rfour"}, false, {"one\n", "two\r\n", "three\r"}, "four"},
      {{"y\r", "\n"}, true, {"y\n"}, ""},
  };
  for (const Case& c : cases) {
    Lines l;
    for (const std::string& f : c.feeds) EXPECT_EQ(l.Feed(f, c.convert), 0);
    EXPECT_EQ(l.got, c.lines);
    // The buffer can still be null when no feed left anything to carry, and a std::string must not
    // be built from a null pointer.
    EXPECT_EQ(std::string(l.buffer ? l.buffer : "", static_cast<size_t>(l.held)), c.left);
  }
}

// Every ending at every place a scan can step over, fed whole and in
// pieces, against a byte-at-a-time reading of the same text.
TEST(MsgLines, SplitFindsEveryEndingAtAnyOffset) {
  const char* endings[] = {"\n", "\r\n", "\r"};
  std::string text;
  std::vector<std::string> raw, converted;
  // The lengths sit just below, on and just above multiples of 16 and 64, so that an ending falls
  // on each side of such a block edge; 5000 adds a line much longer than the pieces used below.
  for (int length : {0, 1, 15, 16, 17, 31, 47, 63, 64, 65, 79, 80, 81, 200, 5000}) {
    for (const char* end : endings) {
      std::string line;
      // The letters depend on both length and position, so a line cut or joined at the wrong place
      // differs from the expected one.
      for (int i = 0; i < length; ++i) line += static_cast<char>('a' + (length + i) % 26);
      raw.push_back(line + end);
      converted.push_back(line + "\n");
      text += line + end;
    }
  }
  text += "last\n";  // a CR at the very end would wait for more
  raw.push_back("last\n");
  converted.push_back("last\n");
  // Pieces of one byte part each CR from its LF, while the whole text in one feed needs no
  // carrying until its end.
  for (size_t piece : {text.size(), size_t{1}, size_t{7}, size_t{16}, size_t{64}, size_t{100}}) {
    for (bool convert : {false, true}) {
      Lines l;
      for (size_t at = 0; at < text.size(); at += piece) EXPECT_EQ(l.Feed(text.substr(at, piece), convert), 0);
      EXPECT_EQ(l.got, convert ? converted : raw) << "pieces of " << piece << (convert ? ", converted" : "");
      EXPECT_EQ(l.held, 0) << piece;
    }
  }
}

TEST(MsgLines, SplitStopsAtANegativeCallback) {
  char* buffer = nullptr;
  int32_t capacity = 0, held = 0;
  int calls = 0;
  // The callback answers -5 on its second call, so the split must hand that value back and never
  // deliver "c\n".
  auto stop = [](char*, int32_t, void* c) { return ++*static_cast<int*>(c) == 2 ? -5 : 0; };
  EXPECT_EQ(MSG_SplitIntoLines("a\nb\nc\n", 6, &buffer, &capacity, &held, false, stop, &calls), -5);
  EXPECT_EQ(calls, 2);
  free(buffer);
  char line[] = "no end";
  // The counter already stands at 2, so a further call of the callback would answer 0; the -1 is
  // therefore MSG_EmitLine's own answer to a line without an ending.
  EXPECT_EQ(MSG_EmitLine(line, 6, false, stop, &calls), -1);
}

// The copy of whole lines gives the bytes of the lines the split emits with
// their ends converted, and counts what the split counts.
TEST(MsgLines, CopyLinesMatchesTheConvertingSplit) {
  const std::string cases[] = {
      "a\n",           "\n\n\n",
      "a\r\nb\r\n",    "a\rb\n",
      "\r\n",          "\r\r\n",
      "a\r\r\rb\n",    "x\r\ny\rz\n\r\n",
      "\0nul\r\n\0\n", std::string(40, 'q') + "\r" + std::string(70, 'w') + "\r\n",
  };
  for (const std::string& text : cases) {
    int32_t splitCount = 0, copyCount = 0;
    Lines split;
    // The counter is a pointer the library keeps between calls. It is aimed at a separate local
    // for each method and set to null before those locals go out of scope.
    MSG_SetReceivedByteCounter(&splitCount);
    ASSERT_EQ(split.Feed(text, true), 0);
    EXPECT_EQ(split.held, 0);
    std::string want;
    for (const std::string& line : split.got) want += line;
    MSG_SetReceivedByteCounter(&copyCount);
    // The text's own size is enough room, since converting an ending shortens CR LF by one byte
    // and leaves the length of a lone CR or LF as it was.
    std::string out(text.size(), '#');
    const int32_t n = MSG_CopyLines(text.data(), static_cast<int32_t>(text.size()), out.data());
    MSG_SetReceivedByteCounter(nullptr);
    EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), want) << testing::PrintToString(text);
    EXPECT_EQ(copyCount, splitCount);
  }
}

// In place, fed the same pieces, the split gives the same lines, ends
// converted or not, a CR and its LF in different pieces too; the lines it
// takes in place may be changed by the callback.
TEST(MsgLines, InPlaceSplitMatchesTheSplit) {
  // The text ends in "k" without an ending, so after the last piece something is held in both
  // splitters and the two buffers compared below are not null.
  const std::string text = "a\nbc\r\nd\re\r\r\nf\n\n\rg" + std::string(100, 'h') + "\r\ni\rj\nk";
  for (bool convert : {false, true})
    for (size_t size = 1; size <= text.size(); ++size) {
      Lines want, got;
      std::vector<std::string> changed;
      for (size_t at = 0; at < text.size(); at += size) {
        const std::string piece = text.substr(at, size);
        ASSERT_EQ(want.Feed(piece, convert), 0);
        // The split in place needs bytes it may write to, so each round gets its own copy and the
        // piece fed to the plain split stays untouched.
        std::string mine = piece;
        auto take = [](char* line, int32_t length, void* closure) {
          auto* lines = static_cast<Lines*>(closure);
          lines->got.emplace_back(line, static_cast<size_t>(length));
          // The write comes after the line was recorded. It must not leak into later lines or into
          // the held rest, which the comparison with the plain split would show.
          line[0] = '#';  // the callback's to change
          return 0;
        };
        ASSERT_EQ(MSG_SplitIntoLinesInPlace(mine.data(), static_cast<int32_t>(mine.size()), &got.buffer, &got.capacity,
                                            &got.held, convert, take, &got),
                  0);
      }
      EXPECT_EQ(got.got, want.got) << "pieces of " << size << (convert ? ", converted" : "");
      EXPECT_EQ(std::string(got.buffer, size_t(got.held)), std::string(want.buffer, size_t(want.held)));
    }
}

// 25000 bytes arrive in pieces of 700, which do not divide 10240, so blocks end in the middle of a
// piece. Two full blocks take 20480 bytes and leave 4520.
TEST(MsgLines, ReBufferBlocks) {
  std::vector<int32_t> sizes;
  auto take = [](char*, int32_t n, void* c) {
    static_cast<std::vector<int32_t>*>(c)->push_back(n);
    return 0;
  };
  char* buffer = nullptr;
  int32_t capacity = 0, held = 0;
  std::string piece(700, 'x');
  int32_t sent = 0;
  while (sent < 25000) {
    int32_t n = std::min<int32_t>(700, 25000 - sent);
    ASSERT_EQ(MSG_ReBuffer(piece.data(), n, 10240, &buffer, &capacity, &held, take, &sizes), 0);
    sent += n;
  }
  // An empty piece with block size 0 flushes what is held; without this call the last 4520 bytes
  // would stay in the buffer.
  ASSERT_EQ(MSG_ReBuffer("", 0, 0, &buffer, &capacity, &held, take, &sizes), 0);
  EXPECT_EQ(sizes, (std::vector<int32_t>{10240, 10240, 4520}));
  free(buffer);
}

// Prefixes are removed repeatedly and in either case, with an optional number in brackets or
// parentheses. "Re[x]:" has no digits and "Re[12: x" no closing bracket, so both stay whole and
// the result is false.
TEST(MsgLines, StripRe) {
  struct Case {
    const char* in;
    const char* rest;
    bool stripped;
  } cases[] = {
      {"Re: Re[3]: RE(2): Hello", "Hello", true},
      {"Re[x]: Hi", "Re[x]: Hi", false},
      {"Re:", "", true},
      {"Hello", "Hello", false},
      {"re:re:x", "x", true},
      {"Re[12: x", "Re[12: x", false},
      {"Red", "Red", false},
  };
  for (const Case& c : cases) {
    const char* s = c.in;
    int32_t len = static_cast<int32_t>(strlen(s));
    // Pointer and length are both moved forward in place, so the rest is a view into the caller's
    // string and nothing needs freeing.
    EXPECT_EQ(MSG_StripRe(&s, &len), c.stripped) << c.in;
    EXPECT_EQ(std::string(s, static_cast<size_t>(len)), c.rest) << c.in;
  }
}

TEST(MsgLines, TextHelpers) {
  char* q = MSG_QuoteText("a\r\nb\rc\nlast");
  // Each line keeps its own ending, a lone CR also starts a new quoted line, and the unended last
  // line gains an LF.
  EXPECT_STREQ(q, "> a\r\n> b\r> c\n> last\n");
  free(q);
  q = MSG_QuoteText("");
  // Empty text stays empty rather than becoming a single quote mark.
  EXPECT_STREQ(q, "");
  free(q);

  const char* env = MSG_EnvelopeFromLineAt(0);
  // "From - " takes 7 characters and the LF is the last one, which leaves 24 for the date between
  // them.
  EXPECT_EQ(strlen(env), 32u);
  EXPECT_EQ(std::string(env, 7), "From - ");
  EXPECT_EQ(env[31], '\n');
  EXPECT_TRUE(MSG_IsEnvelopeLine(env, 32));
  EXPECT_FALSE(MSG_IsEnvelopeLine("from x", 6));
  EXPECT_FALSE(MSG_IsEnvelopeLine("From", 4));

  char token[] = "Hello World!+-_Extra";
  MSG_SanitizeToken(token);
  // Letters are lowered, and the space and the exclamation mark become underscores. The result
  // stops after 14 characters, which drops "_Extra".
  EXPECT_STREQ(token, "hello_world_+-");

  // Results are cut, not rounded, so 1 of 3 gives 33. A done value below 0 or above the total
  // gives -1, and a total of 0 has its own answer, INT32_MIN, instead of a division.
  struct Pct {
    int32_t done, total, percent;
  } pcts[] = {{50, 200, 25}, {5, 0, INT32_MIN}, {7, 3, -1}, {1, 3, 33}, {-1, 5, -1}, {250, 1000, 25}};
  for (const Pct& p : pcts) EXPECT_EQ(MSG_PercentFor(p.done, p.total), p.percent) << p.done << "/" << p.total;

  EXPECT_EQ(MSG_HexDigitValue('7'), 7);
  EXPECT_EQ(MSG_HexDigitValue('c'), 12);
  EXPECT_EQ(MSG_HexDigitValue('F'), 15);
  // A character that is no hex digit gives 0, the same as '0', so a caller who must tell them
  // apart has to check first.
  EXPECT_EQ(MSG_HexDigitValue('g'), 0);

  // Of the five items the second "b.com" is dropped, while the empty one is kept and sorts first.
  // The list is a writable array, and afterwards only the pointer array is freed.
  char list[] = "b.com,a.com,,b.com,c.org";
  int32_t count = 0;
  char** items = nullptr;
  ASSERT_EQ(MSG_SplitSortedList(list, &count, &items), 0);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(items[0], "");
  EXPECT_STREQ(items[1], "a.com");
  EXPECT_STREQ(items[2], "b.com");
  EXPECT_STREQ(items[3], "c.org");
  free(items);
}

std::string gAsked;
int gAnswer = 0;
// Stands in for the user: it keeps the question and gives the answer the test chose beforehand.
int AskConfirm(ViewContext*, const char* text) {
  gAsked = text;
  return gAnswer;
}

TEST(MsgLines, ConfirmMailFile) {
  cvtest::TempDir tmp("confirm");
  ViewContextOps ops{};
  ops.askConfirm = AskConfirm;
  ViewContext context{};
  context.ops = &ops;
  auto write = [&](const char* name, const std::string& body) {
    std::string path = tmp / name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    return path;
  };
  // Cleared so that the check after the next three calls proves none of them asked: blanks before
  // "From " are skipped, and an empty or missing file has nothing to lose.
  gAsked.clear();
  EXPECT_TRUE(MSG_ConfirmMailFile(&context, write("mbox", "\n\n  From x@y Mon\n").c_str()));
  EXPECT_TRUE(MSG_ConfirmMailFile(&context, write("empty", "").c_str()));
  EXPECT_TRUE(MSG_ConfirmMailFile(&context, (tmp / "missing").c_str()));
  EXPECT_TRUE(gAsked.empty());
  std::string other = write("notes", "just some text\n");
  gAnswer = 0;
  EXPECT_FALSE(MSG_ConfirmMailFile(&context, other.c_str()));
  EXPECT_EQ(gAsked, other + " does not appear to be a mail file.\nAttempt to write it anyway?");
  gAnswer = 1;
  EXPECT_TRUE(MSG_ConfirmMailFile(&context, other.c_str()));
  // A long path is cut, never the question's tail.
  std::string longName(300, 'n');
  // 200 characters make the question long while the name stays below the 255 bytes that common
  // file systems allow.
  std::string longPath = tmp.path() + "/" + longName.substr(0, 200);
  write(longName.substr(0, 200).c_str(), "x\n");
  MSG_ConfirmMailFile(&context, longPath.c_str());
  EXPECT_NE(gAsked.find("Attempt to write it anyway?"), std::string::npos);
}

}  // namespace

namespace {

// Parsing tags each address with the given field number. Joining goes the other way: it groups by
// field in ascending order, keeps the input order within a field and skips empty texts, so five
// pairs become three.
TEST(MsgLines, AddressPairs) {
  MSG_AddressPair* pairs = nullptr;
  int n = MSG_ParseAddressesForField(8, "Ann <ann@x.org>, bob@y.org", &pairs);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(pairs[0].text, "Ann <ann@x.org>");
  EXPECT_STREQ(pairs[1].text, "bob@y.org");
  EXPECT_EQ(pairs[1].field, 8);
  MSG_FreeAddressPairs(pairs, n);
  EXPECT_EQ(MSG_ParseAddressesForField(4, "", &pairs), 0);
  // The pointer still held the freed array from the call before, so an empty parse must overwrite
  // it with null.
  EXPECT_EQ(pairs, nullptr);

  char to1[] = "t1@x", to2[] = "t2@x", cc[] = "c@x", empty[] = "", group[] = "comp.x";
  MSG_AddressPair input[] = {{8, cc}, {4, to1}, {64, group}, {4, empty}, {4, to2}};
  MSG_AddressPair* joined = nullptr;
  ASSERT_EQ(MSG_JoinAddressesByField(input, 5, &joined), 3);
  EXPECT_EQ(joined[0].field, 4);
  EXPECT_STREQ(joined[0].text, "t1@x,t2@x");
  EXPECT_EQ(joined[1].field, 8);
  EXPECT_EQ(joined[2].field, 64);
  MSG_FreeAddressPairs(joined, 3);
  EXPECT_EQ(MSG_JoinAddressesByField(input, 0, &joined), 0);
}

// The dialog lists the stored domains sorted, once each, escaped; its reply
// removes the gone ones and appends the new ones, on OK only.
std::string gShown;
int CaptureShown(ViewContext*, const char* lines) {
  gShown = lines;
  return 0;
}

TEST(HtmlDomains, DialogLinesAndReply) {
  // The option value is the index in the sorted list, in which the empty entry takes place 0
  // without being shown, so the first line here has value 1. The list shown further down has no
  // empty entry and starts at 0.
  char* lines = MSG_HtmlDomainsOptionLines("b.org,a.com,,a.com,x<y>&\"z");
  ASSERT_NE(lines, nullptr);
  EXPECT_STREQ(lines, "<option value=1>a.com\n<option value=2>b.org\n<option value=3>x&lt;y&gt;&amp;&quot;z\n");
  free(lines);

  ASSERT_EQ(PREF_Init(nullptr), 1);
  MSG_SetHtmlDomainsShower(nullptr);
  // With no shower installed there is nothing to display the dialog, and the call fails with -1.
  EXPECT_EQ(MSG_ShowHtmlDomainsDialog(nullptr), -1);
  PREF_WriteString("mail.htmldomains", "c.net,a.com,b.org");
  MSG_SetHtmlDomainsShower(CaptureShown);
  ASSERT_EQ(MSG_ShowHtmlDomainsDialog(nullptr), 0);
  EXPECT_EQ(gShown, "<option value=0>a.com\n<option value=1>b.org\n<option value=2>c.net\n");
  MSG_SetHtmlDomainsShower(nullptr);

  auto stored = [] {
    char* v = nullptr;
    PREF_ReadStringCopy("mail.htmldomains", &v);
    std::string s = v ? v : "";
    free(v);
    return s;
  };
  // The reply is a flat array of alternating names and values, so two pairs are passed as a count
  // of 4.
  char gone[] = "gone", goneValue[] = "b.org", added[] = "newdom", addedValue[] = "d.io,a.com,d.io";
  char* reply[] = {gone, goneValue, added, addedValue};
  EXPECT_EQ(MSG_HtmlDomainsDialogReply(reply, 4, 1), 0);  // cancel
  EXPECT_EQ(stored(), "c.net,a.com,b.org");
  EXPECT_EQ(MSG_HtmlDomainsDialogReply(reply, 4, 4), 0);
  // Removing b.org leaves a.com and c.net in sorted order. Of the additions only the first d.io is
  // new, so it alone is appended.
  EXPECT_EQ(stored(), "a.com,c.net,d.io");
  char same[] = "a.com";
  char* equal[] = {gone, same, added, same};
  // A domain both removed and added stays in its old place; a removal followed by an append would
  // have moved a.com to the end.
  EXPECT_EQ(MSG_HtmlDomainsDialogReply(equal, 4, 4), 0);
  EXPECT_EQ(stored(), "a.com,c.net,d.io");
  PREF_WriteString("mail.htmldomains", "");
  // An empty stored list stays empty even on OK, so the reply's new domains are not added to it.
  EXPECT_EQ(MSG_HtmlDomainsDialogReply(reply, 4, 4), 0);
  EXPECT_EQ(stored(), "");
  PREF_Cleanup();
}

}  // namespace
