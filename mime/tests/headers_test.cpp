// Header sets: the index, lookups by name, parameters in their RFC 2231
// forms, unfolding and the file-name rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mime/mimehdrs.h"

namespace {

struct Headers {
  MimeHeaderSet* set = MimeHeaderSet_New();
  explicit Headers(const std::string& text, bool end = true) {  // NOLINT
    size_t at = 0;
    while (at < text.size()) {
      size_t e = text.find('\n', at);
      // The newline stays with its line; a last line without one runs to the end of the text.
      e = e == std::string::npos ? text.size() : e + 1;
      EXPECT_EQ(MimeHeaderSet_AddLine(text.data() + at, static_cast<int32_t>(e - at), set), 0);
      at = e;
    }
    if (end) {
      EXPECT_EQ(MimeHeaderSet_AddLine("\n", 1, set), 0);
    }
  }
  // A Headers must stay the single owner of its set, since a copy would free it a second time.
  ~Headers() { MimeHeaderSet_Free(set); }
  // first cuts the value at its first semicolon; all joins the values of every header of that name
  // with a comma, a newline and a tab.
  std::string Get(const char* name, bool first = false, bool all = false) {
    char* v = MimeHeaderSet_Lookup(set, name, first, all);
    std::string s = v ? v : "<none>";
    free(v);
    return s;
  }
};

std::string Take(char* s) {
  std::string r = s ? s : "<none>";
  free(s);
  return r;
}

TEST(HeaderSet, Lookups) {
  Headers h(
      "From someone: Mon Jan 1\n"
      "Subject : hello\n"
      "Content-Type: text/plain; charset=us-ascii\n"
      "Received: one\n"
      "\tfolded\n"
      "Received: two\n"
      "X-Empty:   \n"
      "X-Semi: ;x=1\n"
      "no colon here\n");
  EXPECT_EQ(h.Get("from"), "<none>");  // the envelope line
  EXPECT_EQ(h.Get("subject"), "hello");
  EXPECT_EQ(h.Get("content-type", true), "text/plain");
  EXPECT_EQ(h.Get("Content-Type"), "text/plain; charset=us-ascii");
  EXPECT_EQ(h.Get("Received"), "one\n\tfolded");
  EXPECT_EQ(h.Get("Received", false, true), "one\n\tfolded,\n\ttwo");
  // A value of nothing but spaces counts as missing, and so does one with nothing before its
  // semicolon when first is set.
  EXPECT_EQ(h.Get("X-Empty"), "<none>");
  EXPECT_EQ(h.Get("X-Semi", true), "<none>");
  // A name must match in full: the start of Content-Type is not enough.
  EXPECT_EQ(h.Get("Content"), "<none>");
  // Nine lines went in before the blank one. The folded line belongs to the Received above it and
  // gets no entry, while the envelope line and the line without a colon do, which makes 8.
  EXPECT_EQ(h.set->start_count, 8);
}

TEST(HeaderSet, LookupBeforeTheBlankLineEndsTheBlock) {
  Headers h("Subject: early\n", false);
  // The lookup itself closes the block, so the line added after it is refused with -1 and cannot
  // be found.
  EXPECT_EQ(h.Get("Subject"), "early");
  EXPECT_EQ(MimeHeaderSet_AddLine("To: late\n", 9, h.set), -1);
  EXPECT_EQ(h.Get("To"), "<none>");
}

// A header block of many lines (a huge Received trail) is gathered in a few
// doublings of its buffer, not a step of some bytes every few lines: the
// program's allocator copies the whole block at each step (20 MB took 12 s).
TEST(HeaderSet, AHugeBlockGrowsInFewSteps) {
  MimeHeaderSet* set = MimeHeaderSet_New();
  const std::string line = "Received: from relay.example.org by mx.example.org; Mon, 2 Jan 2006\n";
  int steps = 0;
  int32_t size = set->text_size;
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(MimeHeaderSet_AddLine(line.data(), static_cast<int32_t>(line.size()), set), 0);
    // text_size is the room in the buffer and text_fill the part in use, so a change in text_size
    // marks one reallocation.
    if (set->text_size != size) ++steps;
    size = set->text_size;
  }
  EXPECT_EQ(set->text_fill, static_cast<int32_t>(line.size() * 100000));
  // The lines come to 6,800,000 bytes. Doubling even from a single byte gets there in 23 steps,
  // while growing by 1 KB at a time would take over 6,000.
  EXPECT_LT(steps, 40);
  ASSERT_EQ(MimeHeaderSet_AddLine("\n", 1, set), 0);
  char* last = MimeHeaderSet_Lookup(set, "Received", false, false);
  EXPECT_STREQ(last, "from relay.example.org by mx.example.org; Mon, 2 Jan 2006");
  free(last);
  MimeHeaderSet_Free(set);
}

TEST(HeaderSet, CopyIsIndependent) {
  Headers h("A: 1\nB: 2\n");
  MimeHeaderSet* copy = MimeHeaderSet_Copy(h.set);
  ASSERT_NE(copy, nullptr);
  // Index 3 of "A: 1" is the value itself. If the copy shared the text, its lookup would give 9.
  h.set->text[3] = '9';
  EXPECT_EQ(Take(MimeHeaderSet_Lookup(copy, "A", false, false)), "1");
  EXPECT_EQ(Take(MimeHeaderSet_Lookup(copy, "B", false, false)), "2");
  MimeHeaderSet_Free(copy);
}

TEST(HeaderParam, Forms) {
  // Backslashes inside quotes are kept, a fold inside quotes vanishes with its space, and %E9
  // becomes the raw byte without conversion from its charset. Numbered pieces need a piece 0:
  // filename*1 alone gives nothing.
  struct Case {
    const char* value;
    const char* name;
    std::string expected, charset, language;
  } cases[] = {
      {"text/plain; charset=us-ascii", "charset", "us-ascii", "", ""},
      {"text/plain; CHARSET = \"utf-8\" ; x=y", "charset", "utf-8", "", ""},
      {"text/plain", "charset", "<none>", "", ""},
      {"a; name=\"say \\\"hi\\\"\"", "name", "say \\\"hi\\\"", "", ""},
      {"a; name=\"one\n two\"", "name", "onetwo", "", ""},
      {"a; filename*=iso-8859-1'en'%E9t%E9.txt", "filename", "\xe9t\xe9.txt", "iso-8859-1", "en"},
      {"a; filename*0=\"long\"; filename*1=\"name.txt\"", "filename", "longname.txt", "", ""},
      {"a; filename*0*=utf-8''a%20b; filename*1=c", "filename", "a bc", "utf-8", ""},
      {"a; filename*1=\"name.txt\"", "filename", "<none>", "", ""},
      {"a; boundary=abc; boundaryx=no", "boundary", "abc", "", ""},
      // a repeated first piece starts again and keeps its own charset
      {"a; filename*0*=us-ascii'en'x; filename*0*=utf-8'de'y", "filename", "y", "utf-8", "de"},
  };
  for (const Case& c : cases) {
    char* charset = nullptr;
    char* language = nullptr;
    // This call fills charset and language, so it must run before the checks on them. They start
    // as null because a plain parameter has neither.
    EXPECT_EQ(Take(MimeHeaderSet_Param(c.value, c.name, &charset, &language)), c.expected) << c.value;
    EXPECT_EQ(charset ? std::string(charset) : "", c.charset) << c.value;
    EXPECT_EQ(language ? std::string(language) : "", c.language) << c.value;
    free(charset);
    free(language);
  }
}

TEST(HeaderSet, FileNames) {
  // The name in Content-Disposition wins over the one in Content-Type. Here the backslashes before
  // quotes are removed, although MimeHeaderSet_Param keeps them.
  struct Case {
    std::string headers;
    std::string expected;
  } cases[] = {
      {"Content-Disposition: attachment; filename=\"a.txt\"\nContent-Type: text/plain; name=b.txt\n", "a.txt"},
      {"Content-Type: text/plain; name=b.txt\n", "b.txt"},
      {"Content-Name: c.txt\n", "c.txt"},
      {"X-Sun-Data-Name: d.txt\n", "d.txt"},
      {"Content-Type: text/plain; name=\"say \\\"hi\\\".txt\"\n", "say \"hi\".txt"},
      {"Content-Type: text/plain\n", "<none>"},
  };
  for (const Case& c : cases) {
    Headers h(c.headers);
    EXPECT_EQ(Take(MimeHeaderSet_FileName(h.set)), c.expected) << c.headers;
  }
}

TEST(HeaderSet, FileNamesInOtherCharsets) {
  Headers encoded("Content-Type: text/plain; name=\"=?iso-8859-1?q?caf=E9.txt?=\"\n");
  // The encoded word is decoded even inside quotes, and =E9 stays the single byte of its own
  // charset.
  EXPECT_EQ(Take(MimeHeaderSet_FileName(encoded.set)), "caf\xe9.txt");
  // A name in ISO-2022-JP is shown in its display charset, without escapes.
  Headers jis("Content-Type: text/plain; name=\"\x1b$B$3$s\x1b(B.txt\"\n");
  std::string name = Take(MimeHeaderSet_FileName(jis.set));
  EXPECT_EQ(name.find('\x1b'), std::string::npos) << name;
  EXPECT_NE(name.find(".txt"), std::string::npos) << name;
}

TEST(HeaderSet, Unfold) {
  char text[] = "one\r\n   two\n\tthree";
  // The line break goes together with the white space after it, so the words join with nothing
  // between them.
  EXPECT_STREQ(MIME_UnfoldHeaderValue(text), "onetwothree");
  EXPECT_EQ(MIME_UnfoldHeaderValue(nullptr), nullptr);
}

}  // namespace
