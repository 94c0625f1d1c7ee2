// The IMAP tokenizer and readers over scripted lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>

#include "mail/protocols/imap/imapparse.h"

namespace {

// Feeds fixed server lines to the IMAP tokenizer and checks what its readers make of tokens,
// literals, quoted strings and parenthesised groups. The override of ReadNextLine hands out a
// queue of strings where a connection would read its socket. A test steps with NextToken to the
// token that opens a value and then calls the matching reader, which starts from that current
// token. Readers return a malloc'ed string or null, and Take frees it and makes both cases
// comparable.
class ScriptedParser : public TIMAPGenericParser {
 public:
  explicit ScriptedParser(std::deque<std::string> lines) : lines_(std::move(lines)) {}
  bool ReadNextLine(char** line) override {
    // An empty queue plays the lost connection: after this false the parser reports IsConnected()
    // as false.
    if (lines_.empty()) {
      *line = nullptr;
      return false;
    }
    *line = strdup(lines_.front().c_str());
    lines_.pop_front();
    return true;
  }
  std::string Take(char* text) {
    // The marker keeps a refused read apart from an empty value, which also comes back as a
    // string.
    std::string s = text ? text : "<null>";
    free(text);
    return s;
  }

 private:
  std::deque<std::string> lines_;
};

TEST(ImapParser, LiteralAtLineEndTakesTheNextLinesBytes) {
  ScriptedParser p({"* 1 {5}\r\n", "hello world\r\n"});
  EXPECT_STREQ(p.NextToken(), "*");
  p.NextToken();
  EXPECT_STREQ(p.NextToken(), "{5}");
  // The count covers "hello" only; the rest of that line is tokenized as usual, so "world"
  // follows.
  EXPECT_EQ(p.Take(p.ReadLiteral()), "hello");
  EXPECT_STREQ(p.NextToken(), "world");
  EXPECT_TRUE(p.CanContinue());
}

TEST(ImapParser, EmptyLiteralSkipsItsLine) {
  ScriptedParser p({"A {0}\r\n", "NEXT line\r\n"});
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.Take(p.ReadLiteral()), "");
  EXPECT_TRUE(p.AtLineEnd());
  EXPECT_STREQ(p.NextToken(), "NEXT");
}

TEST(ImapParser, BadOrHugeLiteralCountIsASyntaxErrorNotAnAllocation) {
  // 4294967295 is the largest 32-bit number, so one more byte for a terminator would wrap to 0;
  // 99999999999 does not fit in 32 bits at all.
  for (const char* count : {"{5x}", "{}", "{99999999999}", "{4294967295}"}) {
    ScriptedParser p({std::string("A ") + count + "\r\n", "data\r\n"});
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.Take(p.ReadLiteral()), "<null>") << count;
    EXPECT_TRUE(p.SyntaxErrorFound()) << count;
  }
  TIMAPGenericParser::SetMaxLiteralSize(4);
  ScriptedParser p({"A {5}\r\n", "hello\r\n"});
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.Take(p.ReadLiteral()), "<null>");
  EXPECT_TRUE(p.SyntaxErrorFound());
  // The limit is static and outlives this test; left at 4, it would refuse longer literals in
  // later tests.
  TIMAPGenericParser::SetMaxLiteralSize(16u * 1024u * 1024u);
}

TEST(ImapParser, QuotedStrings) {
  {
    ScriptedParser q({"\"a \\\"b\\\"\") NEXT\r\n"});
    q.NextToken();
    EXPECT_EQ(q.Take(q.ReadQuoted()), "a \"b\"");
    EXPECT_STREQ(q.NextToken(), ")");
    EXPECT_STREQ(q.NextToken(), "NEXT");
  }
  {
    ScriptedParser p({"\"two words\" after\r\n"});
    p.NextToken();
    EXPECT_EQ(p.Take(p.ReadQuoted()), "two words");
    EXPECT_STREQ(p.NextToken(), "after");
  }
}

TEST(ImapParser, ReadStringNeedsQuotesOrLiteralReadAstringTakesAtoms) {
  ScriptedParser p({"atom rest\r\n"});
  p.NextToken();
  EXPECT_EQ(p.Take(p.ReadAstring()), "atom");
  EXPECT_FALSE(p.SyntaxErrorFound());
  // ReadAstring has moved on to "rest", an atom, which ReadString refuses.
  EXPECT_EQ(p.Take(p.ReadString()), "<null>");
  EXPECT_TRUE(p.SyntaxErrorFound());
  ScriptedParser n({"nil x\r\n"});
  n.NextToken();
  EXPECT_EQ(n.Take(n.ReadNString()), "<null>");
  EXPECT_FALSE(n.SyntaxErrorFound());
}

TEST(ImapParser, ParenGroups) {
  {
    ScriptedParser p({"(a (b \"c d\") e) NEXT\r\n"});
    p.NextToken();
    EXPECT_EQ(p.Take(p.ReadParenGroup()), "(a (b \"c d\") e)");
    EXPECT_STREQ(p.CurrentToken(), "NEXT");
  }
  {
    // A quoted string inside keeps its escapes: the group reads back as sent.
    ScriptedParser p({"(\"name\" \"a\\\"b\\\\c\") NEXT\r\n"});
    p.NextToken();
    EXPECT_EQ(p.Take(p.ReadParenGroup()), "(\"name\" \"a\\\"b\\\\c\")");
    EXPECT_STREQ(p.CurrentToken(), "NEXT");
  }
  {
    ScriptedParser p({"(word) NEXT\r\n"});
    p.NextToken();
    EXPECT_EQ(p.Take(p.ReadParenGroup()), "(word)");
    EXPECT_STREQ(p.CurrentToken(), "NEXT");
  }
  {
    ScriptedParser p({"(a {3}\r\n", "xyz b) END\r\n"});
    p.NextToken();
    // The count, its line end and the three literal bytes stay in the group's text.
    EXPECT_EQ(p.Take(p.ReadParenGroup()), "(a {3}\r\nxyz b)");
    EXPECT_STREQ(p.CurrentToken(), "END");
  }
  {
    ScriptedParser p({"(open group\r\n", "more)\r\n"});
    p.NextToken();
    // Without a literal a group may not run over a line end, even though the next line closes it.
    EXPECT_EQ(p.Take(p.ReadParenGroup()), "<null>");
    EXPECT_TRUE(p.SyntaxErrorFound());
  }
}

TEST(ImapParser, EmptyLineAndLostSource) {
  ScriptedParser p({"\r\n"});
  EXPECT_STREQ(p.NextToken(), "\r\n");
  EXPECT_TRUE(p.AtLineEnd());
  p.NextToken();  // no more lines
  EXPECT_FALSE(p.IsConnected());
  EXPECT_STREQ(p.NextToken(), "\r\n");
}

TEST(ImapParser, SkipPastGroupEndLeavesTheRestOfItsToken) {
  // The quoted ")" does not count; the first one after c ends the group and the second stays as
  // the current token.
  ScriptedParser p({"x b \")\" c)) tail\r\n"});
  p.NextToken();
  p.NextToken();
  p.SkipPastGroupEnd();
  EXPECT_STREQ(p.CurrentToken(), ")");
  EXPECT_STREQ(p.NextToken(), "tail");
}

}  // namespace
