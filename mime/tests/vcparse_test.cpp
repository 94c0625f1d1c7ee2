// The vCard reader: what the writer writes reads back to the same text,
// the value encodings, structured fields, error recovery inside a card,
// texts that give nothing, and the bound on a text's depth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "mime/vcparse.h"
#include "mime/vobject.h"

namespace {

// The error handler is a plain function without a context argument, so its messages have to land
// in a global. They are copied into strings, and the fixture empties the list before a test.
std::vector<std::string> gErrors;
void Keep(const char* message) { gErrors.push_back(message); }

// Owns the parsed list: nodes reached through first are gone once the Parsed is, which for an
// unnamed one is the end of the full expression. A failed read leaves first null, which Count
// reports as 0.
struct Parsed {
  VCardNode* first;
  explicit Parsed(const std::string& text) : first(VCARD_ParseMemory(text.data(), static_cast<int32_t>(text.size()))) {}
  ~Parsed() { VCARD_FreeList(first); }
  int Count() const {
    int n = 0;
    for (VCardNode* o = first; o; o = VCARD_NextInList(o)) ++n;
    return n;
  }
};

std::string Write(VCardNode* first) {
  int32_t length = 0;
  char* text = VCARD_WriteListToMemory(nullptr, &length, first);
  std::string out = text ? std::string(text, static_cast<size_t>(length)) : "<failed>";
  std::free(text);
  return out;
}

std::string Text(VCardNode* node) {
  char* t = node ? VCARD_ValueText(node) : nullptr;
  std::string out = t ? t : "<none>";
  std::free(t);
  return out;
}

class VCardReader : public ::testing::Test {
 protected:
  void SetUp() override {
    gErrors.clear();
    VCARD_SetErrorHandler(Keep);
  }
  void TearDown() override { VCARD_SetErrorHandler(nullptr); }
};

TEST_F(VCardReader, WhatTheWriterWritesReadsBackAlike) {
  VCardNode* card = VCARD_NewNode("vcard");
  VCARD_AddTextProp(card, "fn", "Ann Lee");
  VCardNode* n = VCARD_AddChild(card, "n");
  VCARD_AddTextProp(n, "f", "Lee");
  VCARD_AddTextProp(n, "g", "Ann");
  VCardNode* tel = VCARD_AddGroupedProp(card, "home.TEL");
  VCARD_AddChild(tel, "work");
  VCARD_TakeWideText(tel, VCARD_WideFromText("555 0100"));
  VCARD_AddTextProp(card, "note", "two\nlines; and more");
  unsigned char bytes[70];
  // The cast wraps, as in 37 * 7 = 259 giving 3, so the bytes include zero and values above 127.
  // In base64 the 70 bytes fill one line of 48 and leave 22, which needs padding.
  for (int i = 0; i < 70; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  VCardNode* photo = VCARD_AddChild(card, "photo");
  VCARD_AddChild(photo, "base64");
  VCARD_SetRawBytes(photo, bytes, 70);
  VCARD_AddTextProp(card, "version", "2.1");
  const std::string written = Write(card);

  Parsed back(written);
  ASSERT_NE(back.first, nullptr) << written;
  EXPECT_EQ(back.Count(), 1);
  // The two texts agree even though the note comes back with \r\n for its \n, because the writer
  // encodes both line ends as =0D=0A.
  EXPECT_EQ(Write(back.first), written);
  VCardNode* p = VCARD_FindChild(back.first, "photo");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(VCARD_ValueKind(p), VCardValue_Raw);
  EXPECT_EQ(std::memcmp(VCARD_RawValue(p), bytes, 70), 0);
  EXPECT_EQ(VCARD_LongValue(VCARD_FindChild(p, "datasize")), 70);
  EXPECT_EQ(Text(VCARD_FindChild(back.first, "note")), "two\r\nlines; and more");
  EXPECT_TRUE(gErrors.empty());
  VCARD_FreeNode(card);
}

struct ValueCase {
  const char* line;      // one property line of a card
  const char* property;  // the property to look at
  const char* field;     // its field, or null for its own value
  const char* value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class VCardValues : public VCardReader, public ::testing::WithParamInterface<ValueCase> {};

// Wraps the line in a card of its own and looks the property up by its lower-case name. TEL has no
// fields, so of "1;2" the last part stays. In quoted-printable =3D is decoded, while =3d and =Z
// stay as they are, and a = before a line end drops that line end and the tab after it. A plain
// folded line loses just its line end, so both blanks remain.
TEST_P(VCardValues, ReadAsWritten) {
  const ValueCase& c = GetParam();
  Parsed card(std::string("begin:vcard\n") + c.line + "\nend:vcard\n");
  ASSERT_NE(card.first, nullptr) << c.line;
  VCardNode* prop = VCARD_FindChild(card.first, c.property);
  ASSERT_NE(prop, nullptr) << c.line;
  EXPECT_EQ(Text(c.field ? VCARD_FindChild(prop, c.field) : prop), c.value) << c.line;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, VCardValues, ::testing::Values(
    ValueCase{"N:Lee;Ann;;;", "n", "f", "Lee"},
    ValueCase{"N:Lee;Ann;;;", "n", "g", "Ann"},
    ValueCase{"N:Lee;Ann;;;", "n", "a", "<none>"},
    ValueCase{"TEL:1;2", "tel", nullptr, "2"},
    ValueCase{"NOTE;QUOTED-PRINTABLE:a=3Db", "note", nullptr, "a=b"},
    ValueCase{"NOTE;QUOTED-PRINTABLE:a=3db", "note", nullptr, "a=3db"},
    ValueCase{"NOTE;QUOTED-PRINTABLE:a=Zb", "note", nullptr, "a=Zb"},
    ValueCase{"NOTE;QUOTED-PRINTABLE:a=0D=0A=\n\tb", "note", nullptr, "a\r\nb"},
    ValueCase{"NOTE:folded\n  line", "note", nullptr, "folded  line"},
    ValueCase{"BEGIN:whatever", "begin", nullptr, "whatever"}));
// clang-format on

TEST_F(VCardReader, AnEmptyValueEndsWithItsLine) {
  // The empty org value must stop at its own line end, or the email line would be taken as its
  // text.
  Parsed card("begin:vcard\norg:\nemail;internet:a@b\nend:vcard\n");
  ASSERT_NE(card.first, nullptr);
  EXPECT_EQ(Text(VCARD_FindChild(card.first, "email")), "a@b");
  EXPECT_EQ(Text(VCARD_FindChild(VCARD_FindChild(card.first, "org"), "orgname")), "<none>");
}

TEST_F(VCardReader, CaseOfTheObjectWordsDoesNotMatter) {
  Parsed lower("begin:vcard\nfn:a\nend:vcard\n");
  Parsed upper("BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\n");
  ASSERT_NE(lower.first, nullptr);
  ASSERT_NE(upper.first, nullptr);
  EXPECT_EQ(Write(lower.first), Write(upper.first));
}

TEST_F(VCardReader, AStrayLineIsToldOnceAndTheRestIsRead) {
  Parsed card("begin:vcard\nfn:a\n;\nnote:b\nend:vcard\n");
  ASSERT_NE(card.first, nullptr);
  EXPECT_EQ(Text(VCARD_FindChild(card.first, "note")), "b");
  EXPECT_EQ(gErrors, std::vector<std::string>{"syntax error at line 3"});
}

TEST_F(VCardReader, TextsThatHoldNoCardGiveNothing) {
  // In order: an empty text, a property outside a card, a card without its end line, and a dash at
  // the start of a line inside a card. Unlike the stray semicolon above, the dash costs the whole
  // card.
  const char* texts[] = {"", "fn:a\n", "begin:vcard\nfn:a\n", "begin:vcard\n-fn:a\nend:vcard\n"};
  for (const char* t : texts) {
    Parsed p(t);
    EXPECT_EQ(p.first, nullptr) << t;
  }
  // After a complete card a non-letter simply ends the input.
  Parsed two("begin:vcard\nfn:a\nend:vcard\n-\n");
  EXPECT_EQ(two.Count(), 1);
}

TEST_F(VCardReader, TheDepthOfATextIsBounded) {
  auto card = [](int lines) {
    std::string t = "begin:vcard\n";
    for (int i = 0; i < lines; ++i) t += "note:" + std::to_string(i) + "\n";
    return t + "end:vcard\n";
  };
  EXPECT_EQ(Parsed(card(43)).Count(), 1);
  gErrors.clear();
  EXPECT_EQ(Parsed(card(44)).first, nullptr);
  EXPECT_EQ(gErrors, std::vector<std::string>{"yacc stack overflow at line 45"});
  std::string cards;
  for (int i = 0; i < 22; ++i) cards += card(1);
  EXPECT_EQ(Parsed(cards).Count(), 22);
  EXPECT_EQ(Parsed(cards + card(1)).first, nullptr);
}

TEST_F(VCardReader, ACalendarHoldsItsEvents) {
  Parsed cal("begin:vcalendar\nversion:1.0\nbegin:vevent\nsummary:x\nend:vevent\nend:vcalendar\n");
  ASSERT_NE(cal.first, nullptr);
  VCardNode* event = VCARD_FindChild(cal.first, "vevent");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(Text(VCARD_FindChild(event, "summary")), "x");
}

TEST_F(VCardReader, AFileThatHoldsNothingIsLeftWhereItWas) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("xx fn:a\n", f);
  // Starting at offset 3 tells a restored position apart from a rewind to 0 and from the end of
  // the file.
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(VCARD_ParseFile(f), nullptr);
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
  EXPECT_EQ(VCARD_ParsePath("/nonexistent/card.vcf"), nullptr);
  EXPECT_EQ(gErrors.back(), "can't open file '/nonexistent/card.vcf' for reading\n");
}

}  // namespace
