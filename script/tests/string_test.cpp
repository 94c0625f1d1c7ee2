#include "fixture.h"

namespace {

TEST(ScriptUnicodeTable, CaseMappingsAndClasses) {
    const struct { ScriptChar c, upper, lower; } cases[] = {
        {'a', 'A', 'a'}, {'Z', 'Z', 'z'}, {0x00FF, 0x0178, 0x00FF}, {0x00DF, 0x00DF, 0x00DF},
        {0x0130, 0x0130, 'i'}, {0x03C9, 0x03A9, 0x03C9}, {0x01C5, 0x01C4, 0x01C6}, {'5', '5', '5'},
        {0x0430, 0x0410, 0x0430},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(js_UniToUpper(c.c), c.upper) << std::hex << c.c;
        EXPECT_EQ(js_UniToLower(c.c), c.lower) << std::hex << c.c;
    }
    const struct { ScriptChar c; bool space; } spaces[] = {
        {0x09, true}, {0x0D, true}, {0x1C, true}, {0x20, true}, {0x00A0, false}, {0x2000, true},
        {0x200B, true}, {0x2028, true}, {0x2029, true}, {0x3000, true}, {0x0008, false}, {0x200C, false},
        {'a', false},
    };
    for (const auto& s : spaces)
        EXPECT_EQ(js_UniIsSpace(s.c), s.space) << std::hex << s.c;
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
    for (unsigned c = 0; c < 0x10000; ++c) {
        spaceCount += js_UniIsSpace(ScriptChar(c));
        ScriptChar u = js_UniToUpper(ScriptChar(c));
        if (u != c && js_UniCategory(ScriptChar(c)) == SCRIPT_UNI_LOWERCASE_LETTER) {
            ++lowerMapped;
            EXPECT_NE(js_UniCategory(u), SCRIPT_UNI_UNASSIGNED) << std::hex << c;
        }
    }
    EXPECT_EQ(spaceCount, 25);
    EXPECT_GT(lowerMapped, 600);
    EXPECT_TRUE(js_UniIsWordChar('_'));
    EXPECT_FALSE(js_UniIsWordChar('-'));
}

using ScriptStrings = EngineTest;

ScriptString* S(ScriptContext* cx, const char* s) { return js_MakeStringFromBytes(cx, s, std::strlen(s), 0); }

TEST_F(ScriptStrings, OrderAndEquality) {
    const struct { const char *a, *b; int sign; } cases[] = {
        {"abc", "abd", -1}, {"abc", "abc", 0}, {"ab", "abc", -1}, {"b", "abc", 1}, {"", "", 0}, {"", "a", -1},
    };
    for (const auto& c : cases) {
        int r = js_StringOrder(S(cx, c.a), S(cx, c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(js_StringsEqual(S(cx, c.a), S(cx, c.b)), c.sign == 0);
    }
    EXPECT_EQ(js_StringOrder(S(cx, "ab"), S(cx, "abcd")), -2);
}

TEST_F(ScriptStrings, HashSamplesLongStrings) {
    ScriptString* a = S(cx, "0123456789abcdef");
    // Changing an odd position of a 16-unit string leaves the hash alone.
    ScriptString* b = S(cx, "0X23456789abcdef");
    ScriptString* c = S(cx, "01X3456789abcdef");
    EXPECT_EQ(js_StringHashCode(a), js_StringHashCode(b));
    EXPECT_NE(js_StringHashCode(a), js_StringHashCode(c));
    uint32_t h = 0;
    for (char ch : std::string("abc"))
        h = (h >> 28) ^ (h << 4) ^ uint32_t(ch);
    EXPECT_EQ(js_StringHashCode(S(cx, "abc")), h);
    ScriptString* fifteen = S(cx, "0123456789abcde");
    ScriptString* fifteen2 = S(cx, "0X23456789abcde");
    EXPECT_NE(js_StringHashCode(fifteen), js_StringHashCode(fifteen2));
}

TEST_F(ScriptStrings, ByteFormFollowsTheString) {
    size_t before = js_ByteFormTotal();
    char* bytes = static_cast<char*>(std::malloc(6));
    std::memcpy(bytes, "hello", 6);
    ScriptString* s = S(cx, "hello");
    ASSERT_TRUE(js_SetByteForm(s, bytes, 5));
    EXPECT_EQ(js_GetByteForm(s), bytes);
    EXPECT_EQ(js_ByteFormTotal(), before + 5);
    js_DiscardString(cx, s);
    EXPECT_EQ(js_ByteFormTotal(), before);
    EXPECT_EQ(s->length, 0u);
    EXPECT_EQ(s->chars, nullptr);
}

TEST_F(ScriptStrings, ConversionsToString) {
    EXPECT_EQ(text(SCRIPT_NULL), "null");
    EXPECT_EQ(text(SCRIPT_VOID), "undefined");
    EXPECT_EQ(text(SCRIPT_TRUE), "true");
    EXPECT_EQ(text(js_IntValue(-12)), "-12");
    ScriptString* src = js_ConvertToSource(cx, str("a\"b\n"));
    ASSERT_NE(src, nullptr);
    EXPECT_STREQ(js_GetByteForm(src), "\"a\\\"b\\n\"");
    ScriptChar units[] = {' ', 0x3000, 'x', 0};
    EXPECT_EQ(*js_SkipUnicodeSpace(units), 'x');
    EXPECT_EQ(js_WideLength(units), 3u);
    EXPECT_EQ(js_WideFindChar(units, 'x'), units + 2);
    EXPECT_EQ(js_WideFindChar(units, 'y'), nullptr);
}

}  // namespace
