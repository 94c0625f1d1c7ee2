// Tag table, tag records, attribute fetches, character references and the
// tokenizer stream with a recording sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "charset/csid.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {

// Checks the markup parser from its tables up: tag names and numbers, records cut from single
// pieces of markup, attribute fetches, character references, then whole streams. Tag and Value
// wrap the record and attribute calls for one markup string. Several stream tests deliver to
// RecordingSink, which writes through the global gRecording, so that pointer must name a live
// Recording whenever such a stream can deliver. A stream is opened, written to in pieces and
// released; the release brings out what was held back and then the end call without a tag.
TEST(TagTable, EveryNamedEntryIsFoundInAnyCase) {
  int named = 0;
  for (int t = 0; t < kParseTagTableSize; ++t) {
    std::string name = PARSE_TagName(t);
    if (name.empty()) continue;
    ++named;
    std::string lower, mixed;
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      // Only A to Z get the bit: an underscore, as in ZQRX_CLOSE, would turn into 0x7F and the
      // name would no longer be found.
      char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
      lower += l;
      // Odd positions are lowered and even ones stay as the table has them, so TABLE is looked up
      // as TaBlE.
      mixed += (i % 2) ? l : c;
    }
    EXPECT_EQ(PARSE_TagTypeOfName(name.c_str()), t) << name;
    EXPECT_EQ(PARSE_TagTypeOfName(lower.c_str()), t) << lower;
    EXPECT_EQ(PARSE_TagTypeOfName(mixed.c_str()), t) << mixed;
  }
  // The number of entries with a name; naming a further entry in the table changes it.
  EXPECT_EQ(named, 101);
}

// Near misses have to fail as surely as names succeed: a name with a letter too many, one longer
// than the names around it, and bytes above 0x7F. The byte 0xC1 is the letter A with its top bit
// set, so a lookup that masks that bit would take the case for "table". That literal is cut in two
// because the b after \xc1 would otherwise be read as a further hex digit.
TEST(TagTable, LookupEdges) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {
      {"table", 55},
      {"TABLE", 55},
      {"TaBlE", 55},
      {"", -1},
      {"tables", -1},
      {"blockquotexx", -1},
      {"abcdefghijklm", -1},
      {"ZQRX_REBLOCK", 99},
      {"zqrx_close", 90},
      {"ZQRX_OPEN", 91},
      {"zqdt", 101},
      {"t\xc1"
       "ble",
       -1},
      {"\xc1", -1},
      {"INLINEINPUT", 98},
      {"s", 86},
      {"h7", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PARSE_TagTypeOfName(c.name), c.type) << c.name;
  EXPECT_EQ(PARSE_TagTypeOfName(nullptr), -1);
  EXPECT_STREQ(PARSE_TagName(104), "NOLAYER");
  // Numbers outside the table on either side give a name too, never null; an unnamed entry inside
  // it, such as 92, gives the empty string, which the loop over the whole table skips.
  EXPECT_STREQ(PARSE_TagName(105), "UNKNOWN");
  EXPECT_STREQ(PARSE_TagName(-1), "UNKNOWN");
  EXPECT_STREQ(PARSE_TagName(92), "");
}

TEST(TagRecord, CutFromMarkup) {
  // For a known tag the text starts right after the name, so the rest of "<BR/>" is "/>". An
  // unknown tag has type -1 and keeps its name in the text, as the number can't tell which tag it
  // was.
  struct Case {
    const char* markup;
    int type;
    bool end;
    const char* text;
  } cases[] = {
      {"<IMG SRC=a.gif>", 14, false, " SRC=a.gif>"},
      {"</Table >", 55, true, " >"},
      {"<foo bar>", -1, false, "foo bar>"},
      {"<BR/>", 45, false, "/>"},
      {"<hr/>", 44, false, "/>"},
      {"</p/>", 12, true, "/>"},
      {"<x-y/z>", -1, false, "x-y/z>"},
      {"<b>", 29, false, ">"},
      {"<!DOCTYPE html>", -1, false, "!DOCTYPE html>"},
  };
  for (const Case& c : cases) {
    PARSE_Tag* tag = PARSE_NewTagRecord(nullptr, c.markup, static_cast<int32_t>(strlen(c.markup)));
    ASSERT_NE(tag, nullptr) << c.markup;
    EXPECT_EQ(tag->type, c.type) << c.markup;
    EXPECT_EQ(tag->isEnd, c.end) << c.markup;
    EXPECT_STREQ(tag->text, c.text);
    EXPECT_EQ(tag->textLength, static_cast<int32_t>(strlen(c.text)));
    // The source length counts the whole markup, with the bracket, slash and name that the text
    // leaves out: "</Table >" has 9 bytes of source and 2 of text.
    EXPECT_EQ(tag->sourceLength, static_cast<int32_t>(strlen(c.markup)));
    PARSE_Tag* copy = PARSE_CopyTagRecord(tag);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->text, c.text);
    // The copy has text of its own, so both records are freed and either may go first.
    EXPECT_NE(copy->text, tag->text);
    PARSE_FreeTagRecord(copy);
    PARSE_FreeTagRecord(tag);
  }
  EXPECT_EQ(PARSE_NewTagRecord(nullptr, "<abc", 4), nullptr);  // nothing ends the name
}

// The markup needs a character that ends the tag's name, such as ">" or a blank, or the result is
// null. The caller frees the record.
PARSE_Tag* Tag(const char* markup) { return PARSE_NewTagRecord(nullptr, markup, static_cast<int32_t>(strlen(markup))); }

// Puts "=" before a value that was found, so an attribute present without a value gives "=" and
// can be told from a missing one, which gives "(null)".
std::string Value(const char* markup, const char* name) {
  PARSE_Tag* tag = Tag(markup);
  char* v = PARSE_AttributeValue(tag, name, 0);
  std::string out = v ? std::string("=") + v : "(null)";
  free(v);
  PARSE_FreeTagRecord(tag);
  return out;
}

TEST(Attributes, SingleFetch) {
  struct Case {
    const char* markup;
    const char* name;
    const char* expected;
  } cases[] = {
      {"<a href=\"x>y\" name=z>", "href", "=x>y"},
      {"<a href=\"x>y\" name=z>", "name", "=z"},
      {"<a href=\"x>y\" name=z>", "title", "(null)"},
      {"<input checked>", "checked", "="},
      {"<img alt=\"a &amp; b\">", "alt", "=a & b"},
      {"<a href='x>", "href", "=x"},
      {"<p id=1 id=2>", "id", "=1"},
      {"<p ID = 'q r' >", "id", "=q r"},
      {"<p x=`a b`>", "x", "=`a b`"},
      {"<p x=``>", "x", "=``"},
      {"<p x=\"\">", "x", "="},
      {"<p x y=1>", "y", "=1"},
      {"<img src=\"a\"/>", "src", "=a"},
      {"<img src=a.gif/>", "src", "=a.gif/"},  // an unquoted value keeps its slash
      {"<input disabled/>", "disabled", "="},
      {"<br / clear=all>", "clear", "=all"},
  };
  // Of two attributes with the same name the first one counts here. A ">" inside quotes belongs to
  // the value, a quote left open ends before the tag's last ">", and backquotes group words but
  // stay in the value.
  for (const Case& c : cases) EXPECT_EQ(Value(c.markup, c.name), c.expected) << c.markup << " " << c.name;
  EXPECT_EQ(PARSE_AttributeValue(nullptr, "x", 0), nullptr);
}

TEST(Attributes, SetAndListFetches) {
  PARSE_Tag* tag = Tag("<p id=1 ID=2 class=`c` checked>");
  const char* names[] = {"id", "class", "checked", "style"};
  char* values[4] = {};
  PARSE_SelectedAttributes(tag, names, 4, values, 0);
  // Fetching several names at once follows other rules than the single fetch: the last of two
  // equal names wins, a backquoted value loses its closing backquote, and an attribute without a
  // value gives null, just as a missing one does.
  EXPECT_STREQ(values[0], "2");
  EXPECT_STREQ(values[1], "`c");
  EXPECT_EQ(values[2], nullptr);
  EXPECT_EQ(values[3], nullptr);
  for (char* v : values) free(v);

  char** n = nullptr;
  char** v = nullptr;
  int count = PARSE_AllAttributes(tag, &n, &v, 0);
  // The full list keeps both spellings of id as separate entries, in source order and in the case
  // they were written in.
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(n[1], "ID");
  EXPECT_STREQ(v[1], "2");
  EXPECT_STREQ(v[2], "`c");
  EXPECT_STREQ(n[3], "checked");
  EXPECT_EQ(v[3], nullptr);
  // The caller owns the strings as well as the two arrays holding them. A null value needs no
  // test, as free ignores it.
  for (int i = 0; i < count; ++i) {
    free(n[i]);
    free(v[i]);
  }
  free(n);
  free(v);
  PARSE_FreeTagRecord(tag);

  // Many attributes grow the arrays past their first five slots.
  tag = Tag("<p a=1 b=2 c=3 d=4 e=5 f=6 g=7>");
  count = PARSE_AllAttributes(tag, &n, &v, 0);
  ASSERT_EQ(count, 7);
  EXPECT_STREQ(v[6], "7");
  for (int i = 0; i < count; ++i) {
    free(n[i]);
    free(v[i]);
  }
  free(n);
  free(v);
  PARSE_FreeTagRecord(tag);
}

// What counts as a script attribute depends on the value: onclick needs one, while mayscript
// counts only when it stands bare. A NAME on an A tag counts as well. Blanks and a closing slash
// are not attributes.
TEST(Attributes, Predicates) {
  struct Case {
    const char* markup;
    bool script;
    bool any;
  } cases[] = {
      {"<a onclick=f()>", true, true}, {"<applet mayscript>", true, true},
      {"<a onclick>", false, true},    {"<applet mayscript=yes>", false, true},
      {"<a NAME=x>", true, true},      {"<font>", false, false},
      {"<font  >", false, false},      {"<font size=2>", false, true},
      {"<br/>", false, false},         {"<hr />", false, false},
  };
  for (const Case& c : cases) {
    PARSE_Tag* tag = Tag(c.markup);
    EXPECT_EQ(PARSE_TagHasScriptAttributes(tag), c.script) << c.markup;
    EXPECT_EQ(PARSE_TagHasAttributes(tag), c.any) << c.markup;
    PARSE_FreeTagRecord(tag);
  }
  // Only the second name may be in any case; the first must be given in lower case, or even the
  // same word fails to match.
  EXPECT_TRUE(PARSE_AttributeNameIs("href", "HREF"));
  EXPECT_FALSE(PARSE_AttributeNameIs("HREF", "href"));
  EXPECT_FALSE(PARSE_AttributeNameIs("href", nullptr));
}

// Decodes a copy in place. The call shortens the text at the front of the buffer and sets n to its
// new length; a reference that is still unfinished stays at the buffer's end, and the returned
// pointer marks where it starts. rest receives that tail, or nothing when the pointer is null.
std::string Decode(const std::string& in, bool final = true, int charset = 0, std::string* rest = nullptr) {
  std::string buffer = in;
  int32_t n = 0;
  char* r = PARSE_DecodeEntities(buffer.data(), static_cast<int32_t>(buffer.size()), &n, final, charset);
  if (rest) *rest = r ? std::string(r, buffer.data() + buffer.size()) : "";
  return buffer.substr(0, static_cast<size_t>(n));
}

TEST(Entities, Decoding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#65;", "A"},     {"&#x41;", "?x41;"}, {"&#128;", "&#128;"},       {"&foo;", "&foo;"},
      {"&ampx", "&ampx"}, {"a&amp;b", "a&b"},  {"&lt;&gt;&quot;", "<>\""}, {"&AMP;", "&"},
      {"&amp", "&"},      {"&amp b", "& b"},   {"&#99999;", "?"},          {"&#150;", "-"},
      {"&#153;", "[tm]"}, {"&euro;", "EUR"},   {"&copy;", "\xa9"},         {"&", "&"},
      {"&&amp;", "&&"},   {"&#;", "?;"},       {"&eacute;", "\xe9"},       {"&Amp;", "&Amp;"},
  };
  // A name without its semicolon is still decoded when a blank or the end follows, but not when
  // another letter does: "&amp b" becomes "& b", and "&ampx" stays. Names match in the case
  // listed, so "&AMP;" is known and "&Amp;" is not. A "&#" without decimal digits becomes "?" and
  // the rest is kept, which turns "&#x41;" into "?x41;".
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
  EXPECT_EQ(Decode("&nbsp;"), "\xa0");
}

TEST(Entities, UnfinishedReferenceWaitsUnlessFinal) {
  std::string rest;
  // More input could still bring a semicolon or another letter, so without the final flag the
  // reference is handed back whole instead of being decoded early.
  EXPECT_EQ(Decode("a&amp", false, 0, &rest), "a");
  EXPECT_EQ(rest, "&amp");
  EXPECT_EQ(Decode("x&", false, 0, &rest), "x");
  EXPECT_EQ(rest, "&");
  // With the final flag the digits read so far are the number: 12 is the form feed, 0x0c.
  EXPECT_EQ(Decode("x&#12", true, 0, &rest), "x\x0c");
  EXPECT_EQ(rest, "");
}

// ---- The tokenizer ------------------------------------------------------------------

struct Record {
  int type;
  bool end;
  std::string text;
  bool operator==(const Record& o) const { return type == o.type && end == o.end && text == o.text; }
};
// GoogleTest finds this function by the type of its argument and prints records with it when a
// comparison fails, so it has to stay in the same namespace as Record.
void PrintTo(const Record& r, std::ostream* os) {
  *os << "{" << r.type << (r.end ? " end" : "") << " \"" << r.text << "\"}";
}

struct Recording {
  std::vector<Record> records;
  // Together with skipped this accounts for the input: a byte belongs either to a delivered record
  // or to the skipped ones.
  int64_t sourceBytes = 0;
  // Stays -1 until the end call, so a stream that never ended can't pass for one that skipped
  // nothing.
  int64_t skipped = -1;
  bool finished = false;
};
Recording* gRecording = nullptr;

int RecordingSink(PARSE_Stream* s, PARSE_Tag* tag, int status) {
  // The call without a tag is the stream's end. Only status 1 counts as a proper finish, and the
  // skipped bytes are taken now because the stream is not looked at again after its release.
  if (!tag) {
    gRecording->finished = status == 1;
    gRecording->skipped = s->skippedBytes;
    return 0;
  }
  gRecording->records.push_back({tag->type, tag->isEnd != 0, std::string(tag->text, tag->textLength)});
  gRecording->sourceBytes += tag->sourceLength;
  // The sink owns the record it is given; its text has been copied above, so it can go.
  PARSE_FreeTagRecord(tag);
  return 1;
}

// Joins neighbouring text records: a split may cut one run into two.
std::vector<Record> Joined(const std::vector<Record>& in) {
  std::vector<Record> out;
  for (const Record& r : in) {
    // Type 0 is text. Tags in between keep runs apart, so "a" and "&b" become "a&b", while text on
    // the two sides of a tag stays as two records.
    if (r.type == 0 && !out.empty() && out.back().type == 0) out.back().text += r.text;
    else out.push_back(r);
  }
  return out;
}

Recording Tokenize(const std::vector<std::string>& pieces) {
  Recording rec;
  gRecording = &rec;
  ViewContext context{};
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, RecordingSink, nullptr);
  EXPECT_NE(s, nullptr);
  for (const std::string& p : pieces) EXPECT_EQ(PARSE_Tokenize(s, p.data(), static_cast<int32_t>(p.size())), 1);
  // The release must come before gRecording is cleared, since it still delivers the last text and
  // the end call, and both write through that pointer.
  PARSE_ReleaseBusy(s);
  gRecording = nullptr;
  return rec;
}

// The pieces matter to the expected records: "a&amp" followed by ";b" gives "a" and then "&b",
// because the reference is held back until the second write. The same text in one write may come
// as a single record.
struct TokenCase {
  std::vector<std::string> pieces;
  std::vector<Record> expected;  // as delivered for the pieces given
};

class TokenizerCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerCases, SameRecordsAtEverySplit) {
  const TokenCase& c = GetParam();
  Recording whole = Tokenize(c.pieces);
  // Only this comparison is exact, record by record. The later ones join neighbouring text first,
  // as a cut may move the borders between text records but must not change tags or characters.
  EXPECT_EQ(whole.records, c.expected);
  EXPECT_TRUE(whole.finished);
  std::string all;
  for (const std::string& p : c.pieces) all += p;
  // Text can be shorter than its source, as five bytes of "&amp;" give one character, so the sum
  // uses source lengths. Input that reaches no record, such as a dropped comment, has to turn up
  // in the skipped count.
  EXPECT_EQ(whole.sourceBytes + whole.skipped, static_cast<int64_t>(all.size()));
  std::vector<Record> reference = Joined(Tokenize({all}).records);
  EXPECT_EQ(reference, Joined(c.expected));
  // Running up to and including the full length also tries an empty first and an empty last piece.
  for (size_t cut = 0; cut <= all.size(); ++cut) {
    Recording split = Tokenize({all.substr(0, cut), all.substr(cut)});
    std::vector<Record> tags, refTags;
    EXPECT_EQ(Joined(split.records), reference) << "cut at " << cut;
    EXPECT_EQ(split.sourceBytes + split.skipped, static_cast<int64_t>(all.size())) << "cut at " << cut;
  }
  // One byte at a time.
  std::vector<std::string> bytes;
  for (char ch : all) bytes.emplace_back(1, ch);
  EXPECT_EQ(Joined(Tokenize(bytes).records), reference);
}

// XMP and SCRIPT take other tags as text up to their own end tag. In XMP references stay as
// written, while TITLE decodes them but still takes tags as text. PRE drops one line end right
// after its tag, with "\r\n" counting as one. A comment that never closes is cut at its first ">",
// and with no ">" at all it comes out as text. A "<" followed by a blank or a digit is plain text.
INSTANTIATE_TEST_SUITE_P(
    Parser, TokenizerCases,
    ::testing::Values(TokenCase{{"a&amp", ";b"}, {{0, false, "a"}, {0, false, "&b"}}},
                      TokenCase{{"&#x41;"}, {{0, false, "?x41;"}}},
                      TokenCase{{"<XMP><b>x</b></XMP>"},
                                {{16, false, ">"},
                                 {0, false, "<"},
                                 {0, false, "b>x"},
                                 {0, false, "<"},
                                 {0, false, "/b>"},
                                 {16, true, ">"}}},
                      TokenCase{{"<!-- a > b"}, {{-1, false, "!C- a >"}, {0, false, " b"}}},
                      TokenCase{{"<!-- a"}, {{0, false, "<"}, {0, false, "!C- a"}}},
                      TokenCase{{"x<"}, {{0, false, "x"}, {0, false, "<"}}},
                      TokenCase{{"<!-->a<?>b"}, {{0, false, "a"}, {0, false, "b"}}},
                      TokenCase{{"<PRE>\nx\n</PRE>"}, {{17, false, ">"}, {0, false, "x\n"}, {17, true, ">"}}},
                      TokenCase{{"<PRE>\r\n\nx</PRE>"}, {{17, false, ">"}, {0, false, "\nx"}, {17, true, ">"}}},
                      TokenCase{{"a\n<!-- c -->\nb"}, {{0, false, "a\n"}, {0, false, "b"}}},
                      TokenCase{{"<XMP>&amp;</XMP>"}, {{16, false, ">"}, {0, false, "&amp;"}, {16, true, ">"}}},
                      TokenCase{{"<TITLE>a<b>&lt;</TITLE>"},
                                {{1, false, ">"}, {0, false, "a"}, {0, false, "<"}, {0, false, "b><"}, {1, true, ">"}}},
                      TokenCase{{"<script>if (a<b) x=\"</p>\";</script>t"},
                                {{78, false, ">"},
                                 {0, false, "if (a"},
                                 {0, false, "<"},
                                 {0, false, "b) x=\""},
                                 {0, false, "<"},
                                 {0, false, "/p>\";"},
                                 {78, true, ">"},
                                 {0, false, "t"}}},
                      TokenCase{{"<a href=\"x>y\">q</a>"},
                                {{11, false, " href=\"x>y\">"}, {0, false, "q"}, {11, true, ">"}}},
                      TokenCase{{"<PLAINTEXT><b>&amp;"}, {{15, false, ">"}, {0, false, "<b>&amp;"}}},
                      TokenCase{{"1 < 2 <3"}, {{0, false, "1 < 2 <3"}}}));

// Text of many '&' that start no reference is read in one pass.
TEST(Tokenizer, ManyAmpersandsReadInLinearTime) {
  std::string text;
  // Each "&" has a letter after it and so could begin a name, which makes the scan look ahead
  // 200000 times over 400000 bytes.
  for (int i = 0; i < 200000; ++i) text += "&a";
  const auto start = std::chrono::steady_clock::now();
  Recording rec = Tokenize({text});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Joined(rec.records), (std::vector<Record>{{0, false, text}}));
  EXPECT_LT(seconds, 5.0);  // quadratic, it took minutes
}

TEST(Tokenizer, SinkErrorStopsTheWrite) {
  ViewContext context{};
  PARSE_Stream* s = PARSE_NewParserStream(
      1, &context,
      [](PARSE_Stream*, PARSE_Tag* tag, int) {
        PARSE_FreeTagRecord(tag);
        // A negative result from the sink stops the stream, and the write returns that same
        // number. The end call has no tag and gets 0.
        return tag ? -5 : 0;
      },
      nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PARSE_Tokenize(s, "<b>x", 4), -5);
  // After an error the stream is ended by an abort that carries the status, not by the release
  // that a good stream gets.
  PARSE_AbortStream(s, -5);
}

TEST(Tokenizer, BlockedInputWaitsForResume) {
  Recording rec;
  gRecording = &rec;
  ViewContext context{};
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, RecordingSink, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PARSE_Tokenize(s, "a<b>", 4), 1);
  // Set by hand here, as if the sink's owner had to wait. The write still returns 1, but its bytes
  // are kept and the record count stays at 2.
  s->blockedCount = 1;
  EXPECT_EQ(PARSE_Tokenize(s, "c</b>", 5), 1);
  EXPECT_EQ(rec.records.size(), 2u);
  s->blockedCount = 0;
  // Clearing the count delivers nothing by itself; this call reads the kept input and brings the
  // "c" and the end tag, 4 records in all.
  PARSE_Resume(s);
  ASSERT_EQ(rec.records.size(), 4u);
  EXPECT_EQ(rec.records[2].text, "c");
  // The context counts as parsing for as long as the stream is open, even with no input left, and
  // stops with the release.
  EXPECT_TRUE(PARSE_ContextIsParsing(&context));
  PARSE_ReleaseBusy(s);
  EXPECT_TRUE(rec.finished);
  EXPECT_FALSE(PARSE_ContextIsParsing(&context));
  gRecording = nullptr;
}

TEST(Tokenizer, LineCountOfRecords) {
  struct Line {
    std::string text;
    uint16_t line;
  };
  // The sink is a plain function pointer, so its lambda can't capture anything and the list has to
  // be static. It is cleared first because it outlives a run of the test.
  static std::vector<Line> lines;
  lines.clear();
  ViewContext context{};
  PARSE_Stream* s = PARSE_NewParserStream(
      1, &context,
      [](PARSE_Stream*, PARSE_Tag* tag, int) {
        if (tag) lines.push_back({tag->text, tag->line});
        PARSE_FreeTagRecord(tag);
        return 1;
      },
      nullptr);
  const char doc[] = "a\r\nb<p\n>\rc\n";
  PARSE_Tokenize(s, doc, static_cast<int32_t>(strlen(doc)));
  PARSE_ReleaseBusy(s);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, 1);  // "a\r\nb": one line end before its last byte
  // A line end inside the tag counts for the tag itself: one in the text and one before its ">"
  // make 2.
  EXPECT_EQ(lines[1].line, 2);  // "<p\n>"
}

// Line ends after runs of every length a scan can step over, and thousands
// of them at the same place of every 16 bytes, in text fed whole and in
// pieces: the tag after them is on the line they make.
TEST(Tokenizer, LineCountAfterLinesOfAnyLength) {
  static std::vector<uint16_t> tagLines;
  std::string varied, aligned;
  uint16_t variedEnds = 0, alignedEnds = 0;
  // The three kinds of line end are mixed, and each counts once, so lengths 0 to 99 make 100 ends.
  // A lone "\r" comes only after lengths such as 5, and the next line then starts with an x, so no
  // "\n" can join it to a pair.
  for (int length = 0; length < 100; ++length, ++variedEnds)
    varied += std::string(size_t(length), 'x') + (length % 7 == 3 ? "\r\n" : length % 7 == 5 ? "\r" : "\n");
  // Fifteen characters and the line end make 16 bytes, which keeps the ends at one place of each
  // block.
  for (; alignedEnds < 10000; ++alignedEnds) aligned += "fifteen bytes..\n";
  const struct {
    std::string doc;
    uint16_t ends;
  } cases[] = {{varied + "<p>", variedEnds}, {aligned + "<p>", alignedEnds}};
  for (const auto& c : cases) {
    // Whole text, single bytes, which part each "\r\n" pair, pieces that match the 16 byte lines,
    // and pieces of 50, whose cuts wander through them.
    for (size_t piece : {c.doc.size(), size_t{1}, size_t{16}, size_t{50}}) {
      tagLines.clear();
      ViewContext context{};
      PARSE_Stream* s = PARSE_NewParserStream(
          1, &context,
          [](PARSE_Stream*, PARSE_Tag* tag, int) {
            // How many text records arrive depends on the cuts, so they are left out and just the
            // final tag remains. Its line equals the number of line ends before it, as the count
            // starts at 0.
            if (tag && tag->type != P_TEXT) tagLines.push_back(tag->line);
            PARSE_FreeTagRecord(tag);
            return 1;
          },
          nullptr);
      for (size_t at = 0; at < c.doc.size(); at += piece)
        PARSE_Tokenize(s, c.doc.data() + at, static_cast<int32_t>(std::min(piece, c.doc.size() - at)));
      PARSE_ReleaseBusy(s);
      ASSERT_EQ(tagLines.size(), 1u) << piece;
      EXPECT_EQ(tagLines[0], c.ends) << "pieces of " << piece;
    }
  }
}

}  // namespace

namespace {

// While some stream has a SCRIPT open, a comment that starts with a script
// entity is conditional; without scripting its condition holds and its text
// is read as markup.
TEST(Tokenizer, ConditionalCommentWhileAScriptIsOpen) {
  Recording other;
  gRecording = &other;
  ViewContext a{};
  PARSE_Stream* scripted = PARSE_NewParserStream(1, &a, RecordingSink, nullptr);
  PARSE_Tokenize(scripted, "<script>", 8);
  // The question takes no stream or context: a SCRIPT open in this stream changes how the streams
  // opened below, each with its own context, read comments.
  ASSERT_TRUE(PARSE_InsideScript());
  gRecording = nullptr;

  // The cuts fall nowhere, after "&{", after the ";" that ends the entity, and inside "</b>", so
  // the condition and the markup after it are each met half read.
  for (size_t cut : {size_t{0}, size_t{6}, size_t{9}, size_t{15}}) {
    const std::string doc = "<!--&{x};<b>y</b>-->z";
    Recording rec = Tokenize({doc.substr(0, cut), doc.substr(cut)});
    std::vector<Record> expected = {{29, false, ">"}, {0, false, "y"}, {29, true, ">"}, {0, false, "z"}};
    EXPECT_EQ(Joined(rec.records), expected) << cut;
    EXPECT_EQ(rec.sourceBytes + rec.skipped, static_cast<int64_t>(doc.size()));
  }
  // Each Tokenize call above leaves the pointer null, so it must be set again before the first
  // stream delivers its end tag and its end call.
  gRecording = &other;
  PARSE_Tokenize(scripted, "</script>", 9);
  PARSE_ReleaseBusy(scripted);
  gRecording = nullptr;
  EXPECT_FALSE(PARSE_InsideScript());
  // Without an open SCRIPT the same comment is dropped.
  Recording plain = Tokenize({"<!--&{x};<b>y</b>-->z"});
  EXPECT_EQ(Joined(plain.records), (std::vector<Record>{{0, false, "z"}}));
}

}  // namespace
