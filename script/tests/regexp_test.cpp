/*
 * Drives the engine's regular expressions at three levels: compiled expressions run straight
 * through the matcher, the natives behind script RegExp objects, and whole scripts. The tables for
 * syntax errors, matches and scripts hold one expectation per row, and a loop under each table
 * compiles and runs the rows. Results come back as a match array and also as the statics kept on
 * the context, so a test that changes the multiline flag, the input, the version or the work
 * budget affects later matches until it puts them back. Expressions made through compile belong to
 * the test, which disposes of them itself.
 */
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "script/jsregexp.h"
#include "scriptrun.h"

namespace {

// Turns each byte into one 16-bit unit without decoding UTF-8. Going through unsigned char matters
// where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string widen(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += char16_t(c);
  return out;
}

class RegExpTest : public EngineTest {
 public:
  // The cast relies on ScriptChar having the same size and layout as char16_t. The length is
  // passed along, so embedded zero units do not end the string.
  ScriptString* wstr(const std::u16string& s) {
    return js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(s.data()), s.size(), 0);
  }
  ScriptString* bstr(const std::string& s) { return js_MakeStringFromBytes(cx, s.data(), s.size(), 0); }

  // Returns null when the pattern or the flags are refused, leaving the reason in the reported
  // messages. Null flags pass no flag string at all.
  ScriptRegExp* compile(const std::string& pattern, const char* flags = nullptr) {
    return js_CompileRegExpWithFlags(cx, bstr(pattern), flags ? bstr(flags) : nullptr);
  }

  // The match array as texts, or nothing when there was no match.
  std::optional<std::vector<std::string>> arrayOf(ScriptValue v) {
    // Has to come before the conversion to an object, since a failed match is the null value and
    // has no length to read.
    if (v == SCRIPT_NULL) return std::nullopt;
    ScriptObject* a = js_ValueToObject(v);
    ScriptValue len;
    EXPECT_TRUE(js_GetProperty(cx, a, js_AtomToId(rt->atomState.lengthAtom), &len));
    std::vector<std::string> out;
    for (int32_t k = 0; k < js_ValueToInt(len); ++k) {
      ScriptValue e;
      EXPECT_TRUE(js_GetProperty(cx, a, js_IntToId(k), &e));
      out.push_back(text(e));
    }
    return out;
  }

  // Searches from index and returns the match array as texts. The matcher takes its index by
  // pointer, so it gets a local copy and the caller's number stays as it was. On a failed match
  // matchIndex is not written, which is why MatchingSemantics can preset it to -1.
  std::optional<std::vector<std::string>> exec(ScriptRegExp* re, const std::u16string& input, size_t index = 0,
                                               int32_t* matchIndex = nullptr) {
    size_t i = index;
    ScriptValue rval;
    EXPECT_TRUE(js_RunRegExp(cx, re, wstr(input), &i, false, &rval));
    auto out = arrayOf(rval);
    if (out && matchIndex) {
      ScriptValue iv;
      EXPECT_TRUE(js_GetProperty(cx, js_ValueToObject(rval), js_AtomToId(rt->atomState.indexAtom), &iv));
      *matchIndex = js_ValueToInt(iv);
    }
    return out;
  }

  // Copies the units out, so the result stays valid after a later match changes the statics. Each
  // unit is cut to one char, which suits the ASCII texts compared here.
  std::string sub(const ScriptSubString& s) {
    std::string out;
    for (uint32_t i = 0; i < s.length; ++i) out += char(s.chars[i]);
    return out;
  }

  // RegExp object for natives that need one.
  ScriptObject* regexpObject(const std::string& pattern, unsigned flags) {
    std::u16string p = widen(pattern);
    return js_MakeRegExpObject(cx, nullptr, reinterpret_cast<const ScriptChar*>(p.data()), p.size(), flags);
  }

  // Lays out a stack the way a native expects it: the argument pointer starts two slots in, so
  // argv[-1] is self and argv[-2] is null.
  bool callNative(ScriptNative fn, ScriptObject* self, std::vector<ScriptValue> args, ScriptValue* rval) {
    std::vector<ScriptValue> stack{SCRIPT_NULL, js_ObjectValue(self)};
    stack.insert(stack.end(), args.begin(), args.end());
    // Two spare undefined values follow the arguments, so a native that looks at a missing
    // argument reads undefined instead of running off the vector. With one argument the stack has
    // 2 + 1 + 2 = 5 slots while argc stays 1.
    stack.resize(stack.size() + 2, SCRIPT_VOID);
    *rval = SCRIPT_VOID;
    return fn(cx, self, unsigned(args.size()), stack.data() + 2, rval);
  }
};

struct SyntaxCase {
  const char* pattern;
  const char* flags;
  const char* message;  // null: compiles
};

// Several messages quote the pattern from the point of the complaint to its end: a{1,70000}b is
// reported as 70000}b, and a{3,2} as 2}. Rows with a null message fix what is tolerated: repeated
// flag letters, a stray closing parenthesis, a closing bracket as the first member of a class, and
// (a?){2,}, although a?* is refused.
const SyntaxCase kSyntax[] = {
    {"a**", nullptr, "regular expression before * could be empty"},
    {"(a*)*", nullptr, "regular expression before * could be empty"},
    {"(a|)+", nullptr, "regular expression before + could be empty"},
    {"\\1*", nullptr, "regular expression before * could be empty"},
    {"a?*", nullptr, "regular expression before * could be empty"},
    {"a+*", nullptr, nullptr},
    {"(a?){2,}", nullptr, nullptr},
    {"a{", nullptr, "invalid quantifier {"},
    {"a{x}", nullptr, "invalid quantifier {x}"},
    {"a{70000}", nullptr, "overlarge minimum {70000}"},
    {"a{1,70000}b", nullptr, "overlarge maximum 70000}b"},
    {"a{0}", nullptr, "zero quantifier {0}"},
    {"a{0,0}", nullptr, "zero quantifier {0,0}"},
    {"a{3,2}", nullptr, "maximum 2} less than minimum"},
    {"a{2", nullptr, "unterminated quantifier {2"},
    {"a{2,", nullptr, "unterminated quantifier {2,"},
    {"x(ab", nullptr, "unterminated parenthetical (ab"},
    {"x[ab", nullptr, "unterminated character class [ab"},
    {"[\\]", nullptr, "unterminated character class [\\]"},
    {"ab\\", nullptr, "trailing \\ in regular expression"},
    {"[z-a]", nullptr, "invalid range in character class"},
    {"a", "x", "invalid regular expression flag x"},
    {"a", "gigi", nullptr},
    {"a{0,}", nullptr, nullptr},
    {"[]a]", nullptr, nullptr},
    {"a)b", nullptr, nullptr},
};

TEST_F(RegExpTest, SyntaxAndFlagErrorsReportTheirTexts) {
  for (const auto& c : kSyntax) {
    // Neighbouring rows expect the same text, so a message left over from the previous row could
    // hide a pattern that failed without reporting.
    reportedMessages().clear();
    ScriptRegExp* re = compile(c.pattern, c.flags);
    if (c.message) {
      EXPECT_EQ(re, nullptr) << c.pattern;
      EXPECT_EQ(lastMessage(), c.message) << c.pattern;
    } else {
      EXPECT_NE(re, nullptr) << c.pattern << ": " << lastMessage();
    }
    // Reached with null for the rows that fail to compile, so this loop depends on
    // js_DisposeRegExp accepting null.
    js_DisposeRegExp(cx, re);
  }
}

TEST_F(RegExpTest, FlagsAndGroupCount) {
  ScriptRegExp* re = compile("(a)(b(c))", "ig");
  ASSERT_NE(re, nullptr);
  // Compared for equality, so a stray extra flag bit fails too. The letters are given as "ig" to
  // show that their order does not matter.
  EXPECT_EQ(re->flags, SCRIPT_REG_FOLD | SCRIPT_REG_GLOB);
  // Nested groups count as well: (a), (b(c)) and (c) make three.
  EXPECT_EQ(re->parenCount, 3u);
  js_DisposeRegExp(cx, re);
}

// One search from index 0. The flag "m" is not handed to the compiler; the loop turns it into the
// multiline static.
struct MatchCase {
  const char* pattern;
  const char* flags;
  const char* input;
  int index;                          // -1: no match
  std::vector<std::string> elements;  // the match array
};

// In a{1,3}a on "aaa" the repeat takes all three letters from index 0, two from 1 and one from 2,
// leaving none for the final a, so there is no match. (a|ab)c may go back and try ab, but with {1}
// added it may not. A repeated group keeps its last round: (a?){2,}b on "ab" takes a, then
// nothing, so the group reads empty. With no group 12 to refer to, \12 is octal for 10, a newline,
// and \0101 is octal for 65, the letter A.
const MatchCase kMatches[] = {
    // A counted repeat never gives back what it took.
    {"a{1,3}a", nullptr, "aaa", -1, {}},
    {"a{1,2}a", nullptr, "aaa", 0, {"aaa"}},
    {"(a|ab)c", nullptr, "abc", 0, {"abc", "ab"}},
    {"(a|ab){1}c", nullptr, "abc", -1, {}},
    // The array stops at the highest group the match recorded.
    {"(a)|(b)", nullptr, "b", 0, {"b", "", "b"}},
    {"(a)|(b)", nullptr, "a", 0, {"a", "a"}},
    {"(a)|b", nullptr, "b", 0, {"b"}},
    {"(a|b)*c", nullptr, "xababc", 1, {"ababc", "b"}},
    {"(a+)b\\1", nullptr, "aaabaa", 1, {"aabaa", "aa"}},
    {"(a*)b", nullptr, "b", 0, {"b", ""}},
    {"()", nullptr, "x", 0, {"", ""}},
    {"x*", nullptr, "aaa", 0, {""}},
    {"a*b", nullptr, "xxb", 2, {"b"}},
    {"(x)?y", nullptr, "y", 0, {"y"}},
    {"a.c", nullptr, "a\nc abc", 4, {"abc"}},
    {"a.*c", nullptr, "abcbc\nc", 0, {"abcbc"}},
    {"\\12", nullptr, "x\ny", 1, {"\n"}},
    {"\\8", nullptr, "q", 0, {""}},
    {"(a)\\1", nullptr, "aa", 0, {"aa", "a"}},
    {"\\0101", nullptr, "A", 0, {"A"}},
    {"\\x41\\u0042\\cA", nullptr, "AB\x01", 0, {"AB\x01"}},
    {"\\u00zz", nullptr, "u00zz", 0, {"u00zz"}},
    {"\\bfoo\\b", nullptr, "a foo b", 2, {"foo"}},
    {"\\bfoo\\b", nullptr, "afoo", -1, {}},
    {"\\Boo", nullptr, "foo", 1, {"oo"}},
    {"[^abc]", nullptr, "abcd", 3, {"d"}},
    {"[]a]+", nullptr, "x]a]", 1, {"]a]"}},
    {"[a-]+", nullptr, "x-a", 1, {"-a"}},
    {"[\\d-z]+", nullptr, "a1-z", 1, {"1-z"}},
    {"[\\s\\S]+", nullptr, "a\nb", 0, {"a\nb"}},
    {"\\s+", nullptr, "a \t\nb", 1, {" \t\n"}},
    {"\\w+", nullptr, "-ab_9-", 1, {"ab_9"}},
    {"[\\b]", nullptr, "a\bb", 1, {"\b"}},
    {"abc", "i", "xABC", 1, {"ABC"}},
    {"[a-z]+", "i", "HeLLo!", 0, {"HeLLo"}},
    {"(a)\\1", "i", "aA", 0, {"aA", "a"}},
    {"a$", nullptr, "ba", 1, {"a"}},
    {"$", nullptr, "abc", 3, {""}},
    {"a|$", nullptr, "bbb", 3, {""}},
    {"^a", nullptr, "ba", -1, {}},
    {"^b", nullptr, "a\nb", -1, {}},
    {"^b", "m", "a\nb", 2, {"b"}},
    {"a$", "m", "a\nb", 0, {"a"}},
    {"x{2}", nullptr, "xxx", 0, {"xx"}},
    {"(ab){2,}", nullptr, "abababa", 0, {"ababab", "ab"}},
    {"(a?){2,}b", nullptr, "ab", 0, {"ab", ""}},
};

TEST_F(RegExpTest, MatchingSemantics) {
  for (const auto& c : kMatches) {
    bool multiline = c.flags && std::string(c.flags) == "m";
    // Set for every row, not only for the "m" ones, so that a multiline row does not change what ^
    // and $ mean in the next.
    cx->regExpStatics.multiline = multiline;
    ScriptRegExp* re = compile(c.pattern, multiline ? nullptr : c.flags);
    // Stops the test here because exec would otherwise run a null expression.
    ASSERT_NE(re, nullptr) << c.pattern << ": " << lastMessage();
    int32_t index = -1;
    auto got = exec(re, widen(c.input), 0, &index);
    if (c.index < 0) {
      EXPECT_FALSE(got.has_value()) << c.pattern << " on " << c.input;
    } else {
      ASSERT_TRUE(got.has_value()) << c.pattern << " on " << c.input;
      // Compares whole vectors, so the number of groups counts too: (a)|(b) on "a" must give two
      // elements, not three with an empty tail.
      EXPECT_EQ(*got, c.elements) << c.pattern << " on " << c.input;
      EXPECT_EQ(index, c.index) << c.pattern << " on " << c.input;
    }
    js_DisposeRegExp(cx, re);
  }
  // The flag lives on the context rather than in the expression. Clearing it here keeps the end
  // state the same whichever row comes last in the table.
  cx->regExpStatics.multiline = false;
}

// U+0663 is a decimal digit in Unicode but not in ASCII. The bare \d accepts it, while the same
// escape inside brackets does not.
TEST_F(RegExpTest, DigitsOutsideAClassFollowTheTableInsideOnlyAscii) {
  ScriptRegExp* loose = compile("\\d");
  ScriptRegExp* strict = compile("[\\d]");
  std::u16string arabicThree = u"\u0663";
  EXPECT_TRUE(exec(loose, arabicThree).has_value());
  EXPECT_FALSE(exec(strict, arabicThree).has_value());
  js_DisposeRegExp(cx, loose);
  js_DisposeRegExp(cx, strict);
}

TEST_F(RegExpTest, WideCharactersInRunsAndClasses) {
  ScriptRegExp* re = compile("[\\u0400-\\u04FF]+");
  // The three middle units, U+041F, U+0440 and U+0438, lie in the range; a, b and x do not. The
  // run therefore starts at the third unit and ends before the x.
  auto got = exec(re, u"ab\u041F\u0440\u0438x");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)[0].size(), 3u);
  js_DisposeRegExp(cx, re);
  // Folding applies to wide units too.
  ScriptRegExp* fold = compile("\\u0444", "i");
  // U+0424 is the capital of U+0444, so the match depends on case folding beyond ASCII.
  EXPECT_TRUE(exec(fold, u"\u0424").has_value());
  js_DisposeRegExp(cx, fold);
}

TEST_F(RegExpTest, StaticsRecordTheLastMatch) {
  ScriptRegExp* re = compile("(\\w+)@(\\w+)");
  ASSERT_TRUE(exec(re, u"mail bob@host now").has_value());
  // A reference, not a copy, so the check after the failed match reads the live statics.
  ScriptRegExpStatics& res = cx->regExpStatics;
  EXPECT_EQ(sub(res.lastMatch), "bob@host");
  EXPECT_EQ(sub(res.lastParen), "host");
  EXPECT_EQ(sub(res.leftContext), "mail ");
  EXPECT_EQ(sub(res.rightContext), " now");
  EXPECT_EQ(res.parenCount, 2u);

  ScriptValue v;
  // Ids from 0 up select groups, with 0 for the first. Ids 2 and 8 lie past the two groups
  // recorded and read as empty text. The negative ids -3 to -6 give the last match, last group,
  // left context and right context.
  const struct {
    int tinyid;
    const char* want;
  } statics[] = {
      {0, "bob"}, {1, "host"}, {2, ""}, {8, ""}, {-3, "bob@host"}, {-4, "host"}, {-5, "mail "}, {-6, " now"},
  };
  for (const auto& s : statics) {
    ASSERT_TRUE(js_regexp_static_getProperty(cx, global, js_IntValue(s.tinyid), &v));
    EXPECT_EQ(text(v), s.want) << s.tinyid;
  }
  // A failed match leaves them alone.
  EXPECT_FALSE(exec(re, u"nothing here").has_value());
  EXPECT_EQ(sub(res.lastMatch), "bob@host");

  // Collection does not take the string the statics point into.
  js_ForceCollect(cx);
  ASSERT_TRUE(js_regexp_static_getProperty(cx, global, js_IntValue(-6), &v));
  EXPECT_EQ(text(v), " now");
  js_DisposeRegExp(cx, re);
}

// Id -1 is the input and -2 the multiline flag. What is written gets converted: the number 42
// reads back as the text "42", the non-empty string "yes" turns the flag on and 0 turns it off.
TEST_F(RegExpTest, InputAndMultilineStaticsConvertWhatIsWritten) {
  ScriptValue v = js_IntValue(42);
  ASSERT_TRUE(js_regexp_static_setProperty(cx, global, js_IntValue(-1), &v));
  ASSERT_TRUE(js_regexp_static_getProperty(cx, global, js_IntValue(-1), &v));
  EXPECT_EQ(text(v), "42");
  v = str("yes");
  ASSERT_TRUE(js_regexp_static_setProperty(cx, global, js_IntValue(-2), &v));
  EXPECT_TRUE(cx->regExpStatics.multiline);
  v = js_IntValue(0);
  ASSERT_TRUE(js_regexp_static_setProperty(cx, global, js_IntValue(-2), &v));
  EXPECT_FALSE(cx->regExpStatics.multiline);
}

// Builds (a)(b)...(y) and the matching input, so group n holds the nth letter and a mixed-up slot
// shows as a wrong letter.
TEST_F(RegExpTest, TwentyFiveGroupsAreAllRecorded) {
  std::string pattern, input;
  for (int i = 0; i < 25; ++i) {
    pattern += "(" + std::string(1, char('a' + i)) + ")";
    input += char('a' + i);
  }
  ScriptRegExp* re = compile(pattern);
  auto got = exec(re, widen(input));
  ASSERT_TRUE(got.has_value());
  // The whole match plus 25 groups.
  ASSERT_EQ(got->size(), 26u);
  EXPECT_EQ((*got)[25], "y");
  EXPECT_EQ(cx->regExpStatics.parenCount, 25u);
  // Sixteen is what remains of the 25 groups after the first nine.
  EXPECT_GE(cx->regExpStatics.moreLength, 16u);
  EXPECT_EQ(sub(js_LastMatchParen(cx, 25)), "y");
  // js_LastMatchParen counts from 1, unlike the ids of the static properties, which start at 0: 10
  // gives the tenth letter, j.
  EXPECT_EQ(sub(js_LastMatchParen(cx, 10)), "j");
  js_DisposeRegExp(cx, re);
}

TEST_F(RegExpTest, BackReferencesBeyondGroup255) {
  std::string pattern;
  for (int i = 0; i < 300; ++i) pattern += "(x)";
  // The y is group 301, after 300 groups of x, so \301 must repeat a y.
  pattern += "(y)\\301";
  ScriptRegExp* re = compile(pattern);
  ASSERT_NE(re, nullptr);
  std::string input(300, 'x');
  EXPECT_TRUE(exec(re, widen(input + "yy")).has_value());
  // The counterpart that exposes a group number cut to one byte: 301 - 256 = 45 would refer to a
  // group holding x, and then "yx" would match and "yy" would not.
  EXPECT_FALSE(exec(re, widen(input + "yx")).has_value());
  js_DisposeRegExp(cx, re);
}

// Both searches begin at index 2 of "abab" and find the b at 3. Under version 1.2 the left context
// covers units 2 to 3, "a"; by default it runs from 0 to 3, "aba". The expression is compiled once
// and used for both, so the version in force at the match decides.
TEST_F(RegExpTest, LeftContextUnderVersion12StartsAtTheSearchStart) {
  ScriptRegExp* re = compile("b");
  js_ChangeVersion(cx, SCRIPT_VERSION_1_2);
  ASSERT_TRUE(exec(re, u"abab", 2).has_value());
  EXPECT_EQ(sub(cx->regExpStatics.leftContext), "a");
  js_ChangeVersion(cx, SCRIPT_VERSION_DEFAULT);
  ASSERT_TRUE(exec(re, u"abab", 2).has_value());
  EXPECT_EQ(sub(cx->regExpStatics.leftContext), "aba");
  js_DisposeRegExp(cx, re);
}

// The subject has 400,000 units, and (a|b)* goes round once for each. A matcher that used a native
// stack frame per round would risk overflowing the stack here.
TEST_F(RegExpTest, LongSubjectsNeverExhaustTheNativeStack) {
  std::u16string subject;
  for (int i = 0; i < 200000; ++i) subject += u"ab";
  ScriptRegExp* re = compile("(a|b)*c");
  ASSERT_NE(re, nullptr);
  auto got = exec(re, subject + u"c");
  ASSERT_TRUE(got.has_value());
  // 400,000 letters plus the final c. The group keeps only its last round, a b.
  EXPECT_EQ((*got)[0].size(), 400001u);
  EXPECT_EQ((*got)[1], "b");

  // Without the c every start position fails after a full scan: the
  // budget ends the run with a report.
  js_SetRegExpWorkBudget(5000000);
  size_t index = 0;
  ScriptValue rval;
  reportedMessages().clear();
  // Called directly because exec expects the run to succeed. Scanning to the end from each of
  // 400,000 starts would touch about 80 billion units, far above the budget of five million.
  EXPECT_FALSE(js_RunRegExp(cx, re, wstr(subject), &index, false, &rval));
  EXPECT_EQ(lastMessage(), "regular expression too complex");
  // The budget is set without naming a context or an expression, so the small value must not be
  // left behind for later matches.
  js_SetRegExpWorkBudget(0);
  js_DisposeRegExp(cx, re);

  // Deep nesting in the pattern is refused rather than recursed into.
  std::string deep(5000, '(');
  // The parentheses balance, so the refusal can only come from the depth and not from a syntax
  // error.
  deep += "a";
  deep += std::string(5000, ')');
  reportedMessages().clear();
  EXPECT_EQ(compile(deep), nullptr);
  EXPECT_EQ(lastMessage(), "regular expression too deeply nested");
}

TEST_F(RegExpTest, ExecTestAndLastIndexThroughTheNatives) {
  ScriptObject* re = regexpObject("a", SCRIPT_REG_GLOB);
  ASSERT_NE(re, nullptr);
  ScriptValue rval;
  std::vector<int> indexes;
  for (int i = 0; i < 3; ++i) {
    // A global expression resumes at its lastIndex. On "aXa" the first call matches at 0 and
    // leaves 1, the second matches at 2 and leaves 3, and the third finds nothing and sets it back
    // to 0.
    ASSERT_TRUE(callNative(js_regexp_exec, re, {str("aXa")}, &rval));
    if (rval == SCRIPT_NULL) {
      indexes.push_back(-1);
    } else {
      ScriptValue iv;
      ASSERT_TRUE(js_GetProperty(cx, js_ValueToObject(rval), js_AtomToId(rt->atomState.indexAtom), &iv));
      indexes.push_back(js_ValueToInt(iv));
    }
  }
  EXPECT_EQ(indexes, (std::vector<int>{0, 2, -1}));
  EXPECT_EQ(js_RegExpOf(re)->lastIndex, 0u);

  // A negative lastIndex starts at the end.
  ScriptValue v = js_IntValue(-1);
  // On a RegExp object id -4 is lastIndex, whereas among the statics -4 is the last group.
  ASSERT_TRUE(js_regexp_setProperty(cx, re, js_IntValue(-4), &v));
  ASSERT_TRUE(callNative(js_regexp_test, re, {str("aaa")}, &rval));
  EXPECT_EQ(rval, SCRIPT_FALSE);

  v = js_IntValue(1);
  // Written afresh so that the search starts at 1. It matches the middle a, and lastIndex must
  // then read 2.
  ASSERT_TRUE(js_regexp_setProperty(cx, re, js_IntValue(-4), &v));
  ASSERT_TRUE(callNative(js_regexp_test, re, {str("aaa")}, &rval));
  EXPECT_EQ(rval, SCRIPT_TRUE);
  ASSERT_TRUE(js_regexp_getProperty(cx, re, js_IntValue(-4), &v));
  EXPECT_EQ(v, js_IntValue(2));

  // Without an argument exec reads the statics' input.
  ScriptObject* plain = regexpObject("b", SCRIPT_REG_FOLD | SCRIPT_REG_GLOB);
  reportedMessages().clear();
  // Depends on the statics' input still being unset: the calls above passed their strings as
  // arguments, and that must not have stored them there.
  EXPECT_FALSE(callNative(js_regexp_exec, plain, {}, &rval));
  EXPECT_EQ(lastMessage(), "no input for /b/gi");
  cx->regExpStatics.input = js_MakeStringFromBytes(cx, "aBc", 3, 0);
  ASSERT_TRUE(callNative(js_regexp_exec, plain, {}, &rval));
  ASSERT_TRUE(arrayOf(rval).has_value());
  EXPECT_EQ((*arrayOf(rval))[0], "B");

  // Other classes are refused.
  reportedMessages().clear();
  EXPECT_FALSE(callNative(js_regexp_exec, global, {str("x")}, &rval));
  // Looks for part of the message only, leaving the rest of its wording open.
  EXPECT_NE(lastMessage().find("called on incompatible Plain"), std::string::npos);
}

TEST_F(RegExpTest, ConstructorCompileAndText) {
  ScriptValue rval;
  ASSERT_TRUE(callNative(js_RegExp, global, {str("a+"), str("ig")}, &rval));
  ScriptObject* re = js_ValueToObject(rval);
  // The constructor is called with the global object as self and hands the new object back through
  // rval. Its class is checked before the regexp natives are used on it.
  ASSERT_EQ(js_GetClass(re), &js_RegExpClass);
  ASSERT_TRUE(callNative(js_regexp_toString, re, {}, &rval));
  // The flags print as gi although they were given as ig.
  EXPECT_EQ(text(rval), "/a+/gi");
  ScriptValue v;
  ASSERT_TRUE(js_regexp_getProperty(cx, re, js_IntValue(-1), &v));
  EXPECT_EQ(text(v), "a+");
  ASSERT_TRUE(js_regexp_getProperty(cx, re, js_IntValue(-2), &v));
  EXPECT_EQ(v, SCRIPT_TRUE);

  // A failed compile keeps the old expression.
  reportedMessages().clear();
  // The natives must leave re usable after an error: the text read next is still /a+/gi. The later
  // compile of "b" without flags replaces both parts, so the old g and i are gone.
  EXPECT_FALSE(callNative(js_regexp_compile, re, {str("(")}, &rval));
  EXPECT_EQ(lastMessage(), "unterminated parenthetical (");
  ASSERT_TRUE(callNative(js_regexp_toString, re, {}, &rval));
  EXPECT_EQ(text(rval), "/a+/gi");
  ASSERT_TRUE(callNative(js_regexp_compile, re, {str("b")}, &rval));
  ASSERT_TRUE(callNative(js_regexp_toString, re, {}, &rval));
  EXPECT_EQ(text(rval), "/b/");

  // No argument: the empty pattern, which matches everywhere.
  ASSERT_TRUE(callNative(js_RegExp, global, {}, &rval));
  // The result goes into v because rval still holds the object that is being tested.
  ASSERT_TRUE(callNative(js_regexp_test, js_ValueToObject(rval), {str("zz")}, &v));
  EXPECT_EQ(v, SCRIPT_TRUE);
}

// What the String methods build on: replace and split over raw matches.
TEST_F(RegExpTest, RawMatchesDriveReplaceAndSplit) {
  ScriptRegExp* re = compile("(\\d+)-", "g");
  std::u16string input = u"10-20-x30-";
  std::string replaced;
  // Doubles as the next search start and as the first unit not yet copied, so the text between two
  // matches is copied exactly once.
  size_t at = 0;
  for (;;) {
    bool matched;
    size_t start, end;
    // One slot because the pattern has one group; a pattern with more groups needs a larger array.
    ScriptSubString groups[1];
    ASSERT_TRUE(js_ExecRegExpRaw(cx, re, reinterpret_cast<const ScriptChar*>(input.data()), input.size(), at, &matched,
                                 &start, &end, groups));
    if (!matched) break;
    for (size_t k = at; k < start; ++k) replaced += char(input[k]);
    replaced += "<" + sub(groups[0]) + ">";
    // The loop ends because a match takes at least a digit and a dash, so at moves forward. A
    // pattern that can match empty text would need an extra step here.
    at = end;
  }
  for (size_t k = at; k < input.size(); ++k) replaced += char(input[k]);
  EXPECT_EQ(replaced, "<10><20>x<30>");

  // In "a , b,c ,d" the separators cover units 1 to 4, 5 to 6 and 7 to 9, end excluded. The three
  // separators give four pieces, the last one added after the loop.
  ScriptRegExp* comma = compile("\\s*,\\s*");
  std::u16string list = u"a , b,c ,d";
  std::vector<std::string> pieces;
  at = 0;
  size_t from = 0;
  for (;;) {
    bool matched;
    size_t start, end;
    ASSERT_TRUE(js_ExecRegExpRaw(cx, comma, reinterpret_cast<const ScriptChar*>(list.data()), list.size(), at, &matched,
                                 &start, &end, nullptr));
    if (!matched) break;
    std::string piece;
    for (size_t k = from; k < start; ++k) piece += char(list[k]);
    pieces.push_back(piece);
    from = at = end;
  }
  std::string last;
  for (size_t k = from; k < list.size(); ++k) last += char(list[k]);
  pieces.push_back(last);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The raw form leaves the statics alone.
  EXPECT_EQ(cx->regExpStatics.parenCount, 0u);
  js_DisposeRegExp(cx, re);
  js_DisposeRegExp(cx, comma);
}

struct ScriptCase {
  const char* source;
  const char* want;
};

// Each script is judged by the text of its final value, or by "error: " and the message. For
// /a(b+)/ on 'xabbc' the statics row joins bb, abb, x, c and bb into "bbabbxcbb". In the /o/g row
// 'foo' matches at 1 and 2, leaving 2 and 3, and the failed third call resets lastIndex to 0.
const ScriptCase kScriptCases[] = {
    {"var m = /a(b+)/.exec('xabbc'); m[0] + ',' + m[1] + ',' + m.index + ',' + m.input + ',' + m.length",
     "abb,bb,1,xabbc,2"},
    {"/(a)|(b)/.exec('b').length", "3"},
    {"/a(b+)/.exec('xabbc'); RegExp.$1 + RegExp['$&'] + RegExp['$`'] + RegExp[\"$'\"] + RegExp.lastParen", "bbabbxcbb"},
    {"RegExp.$_ = 'abc'; /b/.exec()[0] + RegExp.input", "babc"},
    {"RegExp.multiline = true; var t = /^b/.test('a\\nb'); RegExp['$*'] = false; t + ' ' + /^b/.test('a\\nb')",
     "true false"},
    {"var r = /o/g; r.exec('foo'); var a = r.lastIndex; r.exec('foo'); a + ' ' + r.lastIndex + ' ' + r.exec('foo') + ' "
     "' + r.lastIndex",
     "2 3 null 0"},
    {"var r = /x/gi; r.source + r.global + r.ignoreCase + r.toString() + r.toSource()", "xtruetrue/x/gi/x/gi"},
    {"RegExp('a+', 'g').test('caat') + ' ' + new RegExp('A', 'i').test('a')", "true true"},
    {"var r = /a/; r.compile('b'); r.test('b') + r.source", "trueb"},
    {"/a/('bab')[0]", "a"},
    {"new RegExp('(', '')", "error: unterminated parenthetical ("},
    {"new RegExp('a', 'x')", "error: invalid regular expression flag x"},
    {"/q/.exec()", "error: no input for /q/"},
    {"var r = /z/; r.lastIndex = 3.7; r.lastIndex", "3"},
    // The String methods over expressions.
    {"'a1b22c'.replace(/\\d+/g, '#')", "a#b#c"},
    {"'one two'.replace(/(\\w+) (\\w+)/, '$2 $1')", "two one"},
    {"'abcb'.replace(/b/g, function(m) { return m.toUpperCase(); })", "aBcB"},
    {"'a , b,c'.split(/\\s*,\\s*/).join('|')", "a|b|c"},
    {"'xAy'.match(/a/i)[0] + 'aaa'.match(/a/g).length + 'abc'.match(/z/)", "A3null"},
    {"'abcb'.search(/c/)", "2"},
    {"/(a)(b)/.exec('ab').join('-')", "ab-a-b"},
};

class RegExpScriptTest : public ScriptRunTest {};

TEST_F(RegExpScriptTest, ScriptsSeeTheClassAndItsStatics) {
  for (const auto& c : kScriptCases) {
    // The row that assigns RegExp.$_ leaves 'abc' as the input. Without this reset /q/.exec()
    // would search that text instead of reporting that it has no input.
    cx->regExpStatics.input = nullptr;
    EXPECT_EQ(run(c.source), c.want) << c.source;
  }
}

}  // namespace
