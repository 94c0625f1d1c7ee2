/*
 * Checks strings at two levels: first the character tables and the string calls directly, then the
 * String class through scripts. The direct tests build strings from bytes with S and compare
 * order, hash, byte form and conversions. The scripts are rows of a table giving a language
 * version, a source and the text it should print, or the error it should report. StringScript
 * takes each row along two routes, check and checkRunner, so both must give the same result.
 */
#include "fixture.h"

namespace {

// Pins single characters first, then sweeps all 65536 units to check that the tables agree with
// each other. Case mapping goes from one unit to one unit, so 0x00DF, which has no single capital
// in the table, maps to itself. The titlecase 0x01C5 differs from both its upper and its lower
// form.
TEST(ScriptUnicodeTable, CaseMappingsAndClasses) {
  const struct {
    ScriptChar c, upper, lower;
  } cases[] = {
      {'a', 'A', 'a'},          {'Z', 'Z', 'z'},       {0x00FF, 0x0178, 0x00FF},
      {0x00DF, 0x00DF, 0x00DF}, {0x0130, 0x0130, 'i'}, {0x03C9, 0x03A9, 0x03C9},
      {0x01C5, 0x01C4, 0x01C6}, {'5', '5', '5'},       {0x0430, 0x0410, 0x0430},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(js_UniToUpper(c.c), c.upper) << std::hex << c.c;
    EXPECT_EQ(js_UniToLower(c.c), c.lower) << std::hex << c.c;
  }
  // The space test doesn't follow the general category: 0x00A0 is refused here although its
  // category below is space separator, while 0x200B and the control 0x1C are accepted.
  const struct {
    ScriptChar c;
    bool space;
  } spaces[] = {
      {0x09, true},   {0x0D, true},   {0x1C, true},   {0x20, true},    {0x00A0, false}, {0x2000, true}, {0x200B, true},
      {0x2028, true}, {0x2029, true}, {0x3000, true}, {0x0008, false}, {0x200C, false}, {'a', false},
  };
  for (const auto& s : spaces) EXPECT_EQ(js_UniIsSpace(s.c), s.space) << std::hex << s.c;
  // The euro sign is unassigned in this table, which ties the data to a Unicode edition from
  // before that character was added.
  EXPECT_EQ(js_UniCategory(0x20AC), SCRIPT_UNI_UNASSIGNED);
  EXPECT_EQ(js_UniCategory('A'), SCRIPT_UNI_UPPERCASE_LETTER);
  EXPECT_EQ(js_UniCategory(0x4E00), SCRIPT_UNI_OTHER_LETTER);
  EXPECT_EQ(js_UniCategory(0xD800), SCRIPT_UNI_SURROGATE);
  EXPECT_EQ(js_UniCategory(0xE000), SCRIPT_UNI_PRIVATE_USE);
  EXPECT_TRUE(js_UniIsDigit(0x0660));
  EXPECT_EQ(js_UniCategory(0x00A0), SCRIPT_UNI_SPACE_SEPARATOR);
  EXPECT_EQ(js_UniCategory(0xFFFF), SCRIPT_UNI_UNASSIGNED);
  EXPECT_EQ(js_UniCategory(0xAC00), SCRIPT_UNI_OTHER_LETTER);  // Hangul moved here in 2.0
  int spaceCount = 0, lowerMapped = 0;
  // The counter is wider than a ScriptChar; a 16-bit one would wrap to 0 after 0xFFFF and never
  // reach the limit.
  for (unsigned c = 0; c < 0x10000; ++c) {
    spaceCount += js_UniIsSpace(ScriptChar(c));
    ScriptChar u = js_UniToUpper(ScriptChar(c));
    // Looks at lowercase letters that have a different capital, and requires that capital to be an
    // assigned character, so a wrong offset in the mapping tends to show up as a hole.
    if (u != c && js_UniCategory(ScriptChar(c)) == SCRIPT_UNI_LOWERCASE_LETTER) {
      ++lowerMapped;
      EXPECT_NE(js_UniCategory(u), SCRIPT_UNI_UNASSIGNED) << std::hex << c;
    }
  }
  EXPECT_EQ(spaceCount, 25);
  // Guards the check inside the loop: if the categories or mappings were empty, that check would
  // never run and would pass unnoticed.
  EXPECT_GT(lowerMapped, 600);
  EXPECT_TRUE(js_UniIsWordChar('_'));
  EXPECT_FALSE(js_UniIsWordChar('-'));
}

using ScriptStrings = EngineTest;

// Takes the length from strlen, so a string with an embedded null can't be made this way.
ScriptString* S(ScriptContext* cx, const char* s) { return js_MakeStringFromBytes(cx, s, std::strlen(s), 0); }

TEST_F(ScriptStrings, OrderAndEquality) {
  const struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"abc", "abd", -1}, {"abc", "abc", 0}, {"ab", "abc", -1}, {"b", "abc", 1}, {"", "", 0}, {"", "a", -1},
  };
  for (const auto& c : cases) {
    int r = js_StringOrder(S(cx, c.a), S(cx, c.b));
    // Reduces the result to -1, 0 or 1, because these rows compare just its sign.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(js_StringsEqual(S(cx, c.a), S(cx, c.b)), c.sign == 0);
  }
  // When one string is the start of the other, the result is the difference in length: 2 - 4 = -2.
  EXPECT_EQ(js_StringOrder(S(cx, "ab"), S(cx, "abcd")), -2);
}

// The hash of a string of 16 units skips some of them: a change at position 1 goes unseen, while
// one at position 2 counts. With 15 units position 1 counts as well. Equal hashes therefore don't
// mean equal strings.
TEST_F(ScriptStrings, HashSamplesLongStrings) {
  ScriptString* a = S(cx, "0123456789abcdef");
  // Changing an odd position of a 16-unit string leaves the hash alone.
  ScriptString* b = S(cx, "0X23456789abcdef");
  ScriptString* c = S(cx, "01X3456789abcdef");
  EXPECT_EQ(js_StringHashCode(a), js_StringHashCode(b));
  EXPECT_NE(js_StringHashCode(a), js_StringHashCode(c));
  uint32_t h = 0;
  // Rotates the hash left by four bits and mixes in the next unit. For "abc" it goes 0x61, then
  // 0x610 ^ 0x62 = 0x672, then 0x6720 ^ 0x63 = 0x6743.
  for (char ch : std::string("abc")) h = (h >> 28) ^ (h << 4) ^ uint32_t(ch);
  EXPECT_EQ(js_StringHashCode(S(cx, "abc")), h);
  ScriptString* fifteen = S(cx, "0123456789abcde");
  ScriptString* fifteen2 = S(cx, "0X23456789abcde");
  EXPECT_NE(js_StringHashCode(fifteen), js_StringHashCode(fifteen2));
}

TEST_F(ScriptStrings, ByteFormFollowsTheString) {
  // The total covers the byte forms of other strings too, so the checks compare against this
  // starting value and not against zero.
  size_t before = js_ByteFormTotal();
  // Allocated with malloc because the string takes the buffer over: the test doesn't free it, and
  // discarding the string brings the total back down.
  char* bytes = static_cast<char*>(std::malloc(6));
  std::memcpy(bytes, "hello", 6);
  ScriptString* s = S(cx, "hello");
  ASSERT_TRUE(js_SetByteForm(s, bytes, 5));
  // The same pointer comes back, so the buffer was adopted and not copied.
  EXPECT_EQ(js_GetByteForm(s), bytes);
  // The total grows by the length given, 5, and leaves out the terminating null of the 6 bytes
  // allocated.
  EXPECT_EQ(js_ByteFormTotal(), before + 5);
  js_DiscardString(cx, s);
  EXPECT_EQ(js_ByteFormTotal(), before);
  // The string's header can still be read after the discard, but it is emptied.
  EXPECT_EQ(s->length, 0u);
  EXPECT_EQ(s->chars, nullptr);
}

TEST_F(ScriptStrings, ConversionsToString) {
  EXPECT_EQ(text(SCRIPT_NULL), "null");
  EXPECT_EQ(text(SCRIPT_VOID), "undefined");
  EXPECT_EQ(text(SCRIPT_TRUE), "true");
  EXPECT_EQ(text(js_IntValue(-12)), "-12");
  // Source form puts quotes around the text and escapes the inner quote and the line end, so the
  // result could be read back as a string literal.
  ScriptString* src = js_ConvertToSource(cx, str("a\"b\n"));
  ASSERT_NE(src, nullptr);
  EXPECT_STREQ(js_GetByteForm(src), "\"a\\\"b\\n\"");
  // Zero-terminated, as the wide calls take no length. The skip passes the plain and the
  // ideographic space and stops at x, and the length of 3 leaves out the terminator.
  ScriptChar units[] = {' ', 0x3000, 'x', 0};
  EXPECT_EQ(*js_SkipUnicodeSpace(units), 'x');
  EXPECT_EQ(js_WideLength(units), 3u);
  EXPECT_EQ(js_WideFindChar(units, 'x'), units + 2);
  EXPECT_EQ(js_WideFindChar(units, 'y'), nullptr);
}

}  // namespace

// The String class, run as scripts through the embedding interface.
#include "script/tests/libharness.h"

namespace {

// Runs each row of kStringCases as a script. The two tests below share the rows and differ in the
// route the script takes.
class StringScript : public LibScriptTest {};
TEST_P(StringScript, Runs) { check(); }
TEST_P(StringScript, ThroughRunner) { checkRunner(); }

const LibScriptCase kStringCases[] = {
    // Slicing by version.
    {0, "var s = 'abc'; print(s.substring(2, 0), s.substring(1), s.substring(-5, 9), s.substring())", "ab bc abc abc"},
    {120, "print('abc'.substring(2, 0).length, 'abc'.substring(0, 2))", "0 ab"},
    {0, "var s = 'abc'; print(s.substr(-2), s.substr(1, 1), s.substr(1, -1).length, s.substr(5).length)", "bc b 0 0"},
    {0, "var s = 'abcdef'; print(s.slice(2, 1).length, s.slice(-3), s.slice(1, -1), s.slice(2.7))", "0 def bcde cdef"},
    {0, "var s = 'abc'; print(s.charAt(3).length, s.charCodeAt(3), s.charAt(1), s.charCodeAt(0), s.charAt(-1).length)",
     "0 NaN b 97 0"},
    {0, "print('abc'.concat(1, null, 'x'), 'ab'.length, new String('xyz').length)", "abc1nullx 2 3"},
    // Searching.
    {0,
     "var s = 'abcabc'; print(s.indexOf('c'), s.indexOf('c', 3), s.indexOf('x'), s.indexOf('', 4), s.indexOf('', 99))",
     "2 5 -1 4 6"},
    {0,
     "print('ab'.lastIndexOf(''), 'abc'.lastIndexOf('abcdef', 1), 'abcabc'.lastIndexOf('b'), "
     "'abcabc'.lastIndexOf('b', 3), 'abcabc'.lastIndexOf('b', -4))",
     "2 -1 4 1 -1"},
    {0,
     "var t = ''; for (var i = 0; i < 600; i++) t += 'ab'; t += 'xyzzy'; "
     "print(t.indexOf('xyzzy'), t.indexOf('zy'), t.indexOf('ba', 1000), t.indexOf('\\u0100a'))",
     "1200 1203 1001 -1"},
    // Case mapping.
    {0, "var s = '\\u00ff\\u00df\\u0130Ab'.toUpperCase(); print(s.charCodeAt(0), s.charCodeAt(1), s.length)",
     "376 223 5"},
    {0, "print('\\u0130AbC'.toLowerCase())", "iabc"},
    // Object methods and their class check.
    {0, "var s = new String('a\"b'); print(s.toSource(), s.toString(), s.valueOf(), 'x\\n'.quote())",
     "(new String(\"a\\\"b\")) a\"b a\"b \"x\\n\""},
    {0, "var o = {f: String.prototype.toString}; o.f()",
     "error: String.prototype.toString called on incompatible Object"},
    {0, "print(String(), String(12), String.fromCharCode(65, 66, 65601), typeof new String('a'))", " 12 ABA object"},
    {0, "var s = new String('ab'); var t = ''; for (var i in s) t += i + s[i]; print(t, s[1], delete s.length)",
     "0a1b b false"},
    {0, "print(String.prototype.charAt.call(123, 1), String.prototype.indexOf.call(true, 'u'), 'abc'[1])", "2 2 b"},
    // Pattern methods.
    {0, "print('a1b22c'.match(/\\d+/g), 'abc'.match(/x/g), 'abc'.match(/b/)[0], 'abc'.match(/b/).index)",
     "1,22 null b 1"},
    {0, "print('abcb'.search(/b/), 'abc'.search('c'), 'abc'.search(/x/))", "1 2 -1"},
    {0, "print('xay'.replace(/a/, '[$&$1\\\\$&]'))", "x[a\\$&]y"},
    {0, "print('aaa'.replace(/a*/g, '-'), 'abc'.replace(/x/g, '-'), 'abc'.replace('b', '$0'))", "-- abc a$0c"},
    {0, "print('john smith'.replace(/(\\w+)\\s(\\w+)/, '$2, $1'), 'abc'.replace(/b/, \"$`|$'|$+\"))",
     "smith, john aa|c|c"},
    {0, "print('a1b2'.replace(/(\\d)/g, function (m, d, pos, s) { return '<' + m + d + pos + s.length + '>' }))",
     "a<1114>b<2234>"},
    {0, "print('AbC'.replace('b', 'x', 'i'), 'AbC'.replace('B', 'x', 'gi'))", "AxC AxC"},
    {0, "'a'.replace(/(/, 'x')", "error: unterminated parenthetical ("},
    // A script run while a method holds a RegExp's expression (a replace's
    // function, a conversion of an argument) may compile the RegExp afresh:
    // the method goes on with the new expression, never the freed one.
    {0,
     "var re = /(a)/g; print('aaaa'.replace(re, function (m) { re.compile('b', 'g'); return 'x' }), re.source);"
     " re = /a/; print(re.exec({toString: function () { re.compile('(b)(c)'); return 'bc' }}));"
     " re = /a/; print('aaa'.split(re, {valueOf: function () { re.compile('(b)(c)'); return 5 }}))",
     "xaaa b\nbc,b,c\naaa"},
    // split by version.
    {0, "var a = 'a1b2'.split(/(\\d)/); print(a.length, a.join('|'))", "5 a|1|b|2|"},
    {0, "var a = 'a,b,'.split(','); print(a.length, a.join('|'))", "3 a|b|"},
    {120, "var a = 'a,b,'.split(','); print(a.length)", "2"},
    {0, "var a = ''.split(','); print(a.length, a[0].length)", "1 0"},
    {110, "print(''.split(',').length)", "0"},
    {0, "var a = 'abc'.split('', 2); print(a.length, a.join('|'))", "2 a|b"},
    {0, "var a = 'abc'.split(''); print(a.length, a.join('|'))", "3 a|b|c"},
    {120, "var a = '  a  b  '.split(' '); print(a.length, a.join('|'))", "2 a|b"},
    {0, "var a = ' a b'.split(' '); print(a.length, a.join('|'))", "3 |a|b"},
    {120, "var a = 'a\\u00a0b c'.split(' '); print(a.length, a[0].length)", "2 3"},
    {0, "var a = 'abc'.split(); print(a.length, a[0])", "1 abc"},
    {0, "var a = 'a, b,c'.split(/\\s*,\\s*/); print(a.length, a.join('|'))", "3 a|b|c"},
    // HTML tag methods.
    {0,
     "var s = 'x'; print(s.bold(), s.italics(), s.fixed(), s.strike(), s.small(), s.big(), s.blink(), s.sup(), "
     "s.sub())",
     "<B>x</B> <I>x</I> <TT>x</TT> <STRIKE>x</STRIKE> <SMALL>x</SMALL> <BIG>x</BIG> <BLINK>x</BLINK> <SUP>x</SUP> "
     "<SUB>x</SUB>"},
    {0, "var s = 'x'; print(s.fontsize(3), s.fontcolor('red'), s.link('a\"b'), s.anchor('n'))",
     "<FONT SIZE=\"3\">x</FONT> <FONT COLOR=\"red\">x</FONT> <A HREF=\"a\"b\">x</A> <A NAME=\"n\">x</A>"},
    // escape and unescape.
    {0, "print(escape('a b+/\\u00e9\\u0100'), escape('a b+/', 2), escape('*-.@_09Az'))",
     "a%20b+/%E9%u0100 a+b%2B%2F *-.@_09Az"},
    {0, "print(escape('a+', 1), escape('a+', 4), escape('~'))", "a%2B a+ %7E"},
    {0, "escape('a', 8)", "error: invalid string escape mask 8"},
    {0, "escape('a', 1.5)", "error: invalid string escape mask 1"},
    {0, "print(unescape('%4'), unescape('%u12'), unescape('%u0041%42%e9x%'), unescape('%u0100').charCodeAt(0))",
     "%4 %u12 ABéx% 256"},
    {0, "var t = '\\u4e2d\\u00e9 +%'; print(unescape(escape(t)) == t, escape(t))", "true %u4E2D%E9%20+%25"},
};

// Each row becomes two tests, one for each TEST_P of StringScript, so a new row must hold along
// both routes.
INSTANTIATE_TEST_SUITE_P(Cases, StringScript, ::testing::ValuesIn(kStringCases));

}  // namespace
