// vCard trees: interning, tree operations and the writer's exact bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "mime/vobject.h"
#include "mime/vobject_table.h"

namespace {

// Frees the root and its children when a test ends, also when an ASSERT leaves the test early.
// Pointers to child nodes are good for as long as the Tree lives.
struct Tree {
  VCardNode* node;
  explicit Tree(const char* name) : node(VCARD_NewNode(name)) {}
  ~Tree() { VCARD_FreeNode(node); }
};

// A null buffer makes the writer allocate the text, which is freed here. The reported length must
// leave out the closing zero byte, so it equals what the string constructor counts. An object that
// writes nothing still has to give an empty text and not null.
std::string Write(VCardNode* object, bool list = false) {
  int32_t length = 0;
  char* text =
      list ? VCARD_WriteListToMemory(nullptr, &length, object) : VCARD_WriteObjectToMemory(nullptr, &length, object);
  EXPECT_NE(text, nullptr);
  if (!text) return "<failed>";
  std::string out(text);
  EXPECT_EQ(static_cast<size_t>(length), out.size());
  std::free(text);
  return out;
}

// The card of one property added with VCARD_AddTextProp, as written.
std::string NoteLine(const std::string& value) {
  Tree card("vcard");
  VCARD_AddTextProp(card.node, "note", value.c_str());
  std::string out = Write(card.node);
  const std::string head = "begin:vcard\r\n", tail = "end:vcard\r\n\r\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_GE(out.size(), head.size() + tail.size());
  // Cuts away the 13 bytes of the begin line and the 13 of the end line with its blank line, which
  // leaves the property as written, including its own line end.
  return out.substr(head.size(), out.size() - head.size() - tail.size());
}

TEST(VCardWriter, SmallCardBytes) {
  Tree card("vcard");
  VCARD_AddTextProp(card.node, "fn", "Ann Lee");
  VCardNode* n = VCARD_AddChild(card.node, "n");
  VCARD_AddTextProp(n, "f", "Lee");
  VCARD_AddTextProp(n, "g", "Ann");
  VCardNode* tel = VCARD_AddTextProp(card.node, "tel", "555 0100");
  // A child without a value is written as a bare parameter before the colon, even though it is
  // added after the text.
  VCARD_AddChild(tel, "work");
  VCARD_AddTextProp(card.node, "version", "2.1");
  EXPECT_EQ(Write(card.node),
            "begin:vcard\r\nfn:Ann Lee\r\nn:Lee;Ann\r\ntel;work:555 0100\r\nversion:2.1\r\nend:vcard\r\n\r\n");
}

struct TextCase {
  const char* value;
  const char* line;
};

// A semicolon or \n anywhere, or an 8-bit first byte, switches the whole value to
// quoted-printable. Once switched, equals signs and later 8-bit bytes are encoded as well, though
// they do not cause the switch themselves. An encoded line end is followed by a soft break and a
// tab, and that tab is not part of the value: the reader drops it.
TEST(VCardWriter, TextRule) {
  const std::string x72(72, 'x'), x73(73, 'x'), x71(71, 'x');
  const std::string longSemi = x72 + ";  z", longRun = std::string(80, 'x') + ";", nearBlank = x71 + " y;";
  const TextCase cases[] = {
      {"plain text", "note:plain text\r\n"},
      {"a;b", "note;quoted-printable:a=3Bb\r\n"},
      {"a\nb", "note;quoted-printable:a=0D=0A=\r\n\tb\r\n"},
      {"a\r\nb", "note;quoted-printable:a=0D=0A=\r\n\tb\r\n"},
      // A lone carriage return needs no encoding, but is one line end once encoded.
      {"a\rb", "note:a\rb\r\n"},
      {"a\rb;", "note;quoted-printable:a=0D=0A=\r\n\tb=3B\r\n"},
      // Only the first byte decides for 8-bit text.
      {"caf\xe9", "note:caf\xe9\r\n"},
      {"\xe9t\xe9", "note;quoted-printable:=E9t=E9\r\n"},
      {"x=<>;", "note;quoted-printable:x=3D<>=3B\r\n"},
      {"tab\tend;", "note;quoted-printable:tab\tend=3B\r\n"},
      // A blank before a line end gets a soft break, and the next blank is encoded.
      {"a \n b", "note;quoted-printable:a =\r\n\t=0D=0A=\r\n\t=20b\r\n"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(NoteLine(c.value), c.line) << c.value;

  // The first line takes 73 of the 80 letters, and the other 7 follow the soft break together with
  // the encoded semicolon.
  EXPECT_EQ(NoteLine(longRun), "note;quoted-printable:" + x73 + "=\r\n\t" + std::string(7, 'x') + "=3B\r\n");
  // A space that would pass the limit breaks before it.
  EXPECT_EQ(NoteLine(nearBlank), "note;quoted-printable:" + x71 + "=\r\n\t y=3B\r\n");
  // A blank that passes the limit ends the line and the blank after it is encoded.
  EXPECT_EQ(NoteLine(longSemi), "note;quoted-printable:" + x72 + "=3B =\r\n\t=20z\r\n");
}

// Fields are written in the order of the property's table row and not in the order they were
// added: c comes before street here, yet street lands in slot 3 and c in slot 7. Empty slots
// before the last filled one keep their semicolons, as in ";Ann", and those after it are dropped.
// A child that is no field, such as home, becomes a parameter.
TEST(VCardWriter, StructuredFields) {
  Tree card("vcard");
  VCardNode* n = VCARD_AddChild(card.node, "n");
  VCARD_AddTextProp(n, "g", "Ann");
  VCARD_AddChild(card.node, "org");
  VCardNode* adr = VCARD_AddChild(card.node, "adr");
  VCARD_AddChild(adr, "home");
  VCARD_AddTextProp(adr, "c", "NZ");
  VCARD_AddTextProp(adr, "street", "1 Main St");
  // Fields needing quoted-printable mark the property, once.
  VCardNode* n2 = VCARD_AddChild(card.node, "n");
  // Inside a field the semicolon has to become =3B, because a bare one would read as the start of
  // the next field.
  VCARD_AddTextProp(n2, "f", "a;b");
  VCARD_AddTextProp(n2, "g", "c\nd");
  EXPECT_EQ(Write(card.node),
            "begin:vcard\r\n"
            "n:;Ann\r\n"
            "org:\r\n"
            "adr;home:;;1 Main St;;;;NZ\r\n"
            "n;quoted-printable:a=3Bb;c=0D=0A=\r\n\td\r\n"
            "end:vcard\r\n\r\n");
}

TEST(VCardWriter, GroupsAndValueKinds) {
  Tree card("vcard");
  // The last part is the property and the parts before it are groups. They hang below tel from the
  // inside out, a first and home below a, and the writer turns them round again to home.a.tel.
  VCardNode* tel = VCARD_AddGroupedProp(card.node, "Home.a.TEL");
  VCARD_AddChild(tel, "voice");
  VCARD_TakeWideText(tel, VCARD_WideFromText("555"));
  VCardNode* key = VCARD_AddGroupedProp(card.node, "CID");
  VCardNode* param = VCARD_AddChild(key, "x-count");
  VCARD_SetUnsigned(param, 7);
  // The writer prints a long as an unsigned 32-bit number, so -1 comes out as 4294967295.
  VCARD_SetLong(VCARD_AddChild(key, "x-neg"), -1);
  VCARD_SetText(key, "id");
  EXPECT_EQ(Write(card.node),
            "begin:vcard\r\nhome.a.tel;voice:555\r\ncontent-id;x-count=7;x-neg=4294967295:id\r\nend:vcard\r\n\r\n");

  // Nearest group first in the tree, canonical spellings interned.
  EXPECT_STREQ(VCARD_Name(tel), "tel");
  VCardNode* a = VCARD_FindChild(tel, "grouping");
  ASSERT_NE(a, nullptr);
  char* text = VCARD_ValueText(a);
  EXPECT_STREQ(text, "a");
  std::free(text);
  VCardNode* home = VCARD_FindChild(a, "grouping");
  ASSERT_NE(home, nullptr);
  text = VCARD_ValueText(home);
  EXPECT_STREQ(text, "home");
  std::free(text);
  EXPECT_EQ(VCARD_FindChild(home, "grouping"), nullptr);
}

TEST(VCardWriter, RawBytesAsBase64) {
  unsigned char bytes[49];
  // 48 bytes fill a base64 line of 64 characters, so the 49th byte, with value 48, goes alone on a
  // second line as MA==.
  for (int i = 0; i < 49; ++i) bytes[i] = static_cast<unsigned char>(i);
  Tree card("vcard");
  VCardNode* photo = VCARD_AddChild(card.node, "photo");
  VCARD_AddChild(photo, "base64");
  VCARD_SetRawBytes(photo, "old", 3);
  // Setting the value a second time must replace the first bytes and also their datasize child,
  // which is counted below.
  VCARD_SetRawBytes(photo, bytes, 49);
  EXPECT_EQ(Write(card.node),
            "begin:vcard\r\nphoto;base64:\r\n"
            "    AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\r\n"
            "    MA==\r\n\r\n\r\n"
            "end:vcard\r\n\r\n");
  // A replaced value keeps one count, the new one.
  VCardNode* size = VCARD_FindChild(photo, "datasize");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(VCARD_LongValue(size), 49);
  // Names are interned, so nodes with the same name share one pointer and == is enough to count
  // them.
  int sizes = 0;
  VCardChildIter iter;
  VCARD_IterStart(&iter, photo);
  while (VCARD_IterHasMore(&iter)) sizes += VCARD_Name(VCARD_IterNext(&iter)) == VCARD_Name(size);
  EXPECT_EQ(sizes, 1);

  // The zero byte inside the value must not cut it short. Comparing 6 bytes for a value of 5 also
  // covers the zero byte that VCARD_ValueText puts behind it.
  VCARD_SetRawBytes(photo, "ab\0cd", 5);
  char* text = VCARD_ValueText(photo);
  EXPECT_EQ(std::memcmp(text, "ab\0cd", 6), 0);
  std::free(text);
}

// A root whose name is not an object in the property table writes an empty text, even with
// properties below it. Objects are recognised in any case, but the begin and end lines keep the
// spelling the node was made with, here VCALENDAR. A nested object can be a child, like vevent, or
// the value of a property, like agent, whose colon is then followed by a line end and the inner
// card.
TEST(VCardWriter, ObjectsOnlyAndNesting) {
  Tree note("note");
  VCARD_AddTextProp(note.node, "fn", "x");
  EXPECT_EQ(Write(note.node), "");

  Tree cal("VCALENDAR");
  VCARD_AddTextProp(cal.node, "version", "1.0");
  VCardNode* event = VCARD_AddChild(cal.node, "vevent");
  VCARD_AddTextProp(event, "summary", "Lunch");
  VCardNode* agent = VCARD_AddChild(cal.node, "agent");
  VCardNode* inner = VCARD_NewNode("vcard");
  VCARD_AddTextProp(inner, "fn", "Bo");
  VCARD_SetNestedNode(agent, inner);
  EXPECT_EQ(Write(cal.node),
            "begin:VCALENDAR\r\nversion:1.0\r\n"
            "begin:vevent\r\nsummary:Lunch\r\nend:vevent\r\n\r\n"
            "agent:\r\nbegin:vcard\r\nfn:Bo\r\nend:vcard\r\n\r\n\r\n"
            "end:VCALENDAR\r\n\r\n");
}

TEST(VCardWriter, MemorySinks) {
  VCardNode* list = nullptr;
  for (const char* name : {"One", "Two"}) {
    VCardNode* card = VCARD_NewNode("vcard");
    VCARD_AddTextProp(card, "fn", name);
    VCARD_AppendToList(&list, card);
  }
  ASSERT_NE(VCARD_NextInList(list), nullptr);
  EXPECT_EQ(VCARD_NextInList(VCARD_NextInList(list)), nullptr);
  const std::string both = "begin:vcard\r\nfn:One\r\nend:vcard\r\n\r\nbegin:vcard\r\nfn:Two\r\nend:vcard\r\n\r\n";
  EXPECT_EQ(Write(list, true), both);
  // Both cards are 34 bytes long because their names have equal length, so half of the text is
  // exactly the first card. Without the list flag the writer stops there, although the node has a
  // successor.
  EXPECT_EQ(Write(list), both.substr(0, both.size() / 2));

  // A caller's buffer holds its text and the zero byte, and fails one short.
  char buffer[80];
  // The length goes in as the size of the buffer and comes back as the length of the text. The 34
  // bytes need 35 with the zero byte, so 35 succeeds and returns 34, while 34 gives null.
  int32_t length = static_cast<int32_t>(both.size() / 2 + 1);
  EXPECT_EQ(VCARD_WriteObjectToMemory(buffer, &length, list), buffer);
  EXPECT_EQ(length, static_cast<int32_t>(both.size() / 2));
  EXPECT_EQ(std::string(buffer), both.substr(0, both.size() / 2));
  length = static_cast<int32_t>(both.size() / 2);
  EXPECT_EQ(VCARD_WriteObjectToMemory(buffer, &length, list), nullptr);
  VCARD_FreeList(list);

  // The own buffer grows past its 256-byte steps.
  Tree card("vcard");
  // The card comes to 1033 bytes, past four steps of 256, so the buffer has to grow several times.
  // It also shows that plain text is not folded, however long the line.
  std::string longNote(1000, 'n');
  VCARD_AddTextProp(card.node, "note", longNote.c_str());
  EXPECT_EQ(Write(card.node), "begin:vcard\r\nnote:" + longNote + "\r\nend:vcard\r\n\r\n");
}

TEST(VCardWriter, FileSinks) {
  // mkdtemp writes the chosen name over the X letters, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/vcardXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/card.vcf";
  Tree card("vcard");
  VCARD_AddTextProp(card.node, "fn", "Ann");
  EXPECT_EQ(VCARD_WriteObjectToPath(path.c_str(), card.node), 0);
  // Binary mode keeps a platform's line end conversion from hiding a difference in the \r\n bytes.
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), Write(card.node));
  EXPECT_EQ(VCARD_WriteListToPath((std::string(dir) + "/missing/card.vcf").c_str(), card.node), -1);
  // The file has to go first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(VCardTree, ChildrenInOrderAndLookup) {
  Tree card("vcard");
  EXPECT_EQ(VCARD_FindChild(card.node, "fn"), nullptr);
  VCardChildIter iter;
  VCARD_IterStart(&iter, card.node);
  EXPECT_FALSE(VCARD_IterHasMore(&iter));

  VCardNode* first = VCARD_AddChild(card.node, "EMAIL");
  // Children form a ring: the parent points at the last one and the last one's next is the first.
  // An only child therefore points at itself, and a new child can be appended without walking the
  // ring.
  EXPECT_EQ(first->next, first);
  VCardNode* second = VCARD_AddChild(card.node, "tel");
  VCardNode* third = VCARD_AddChild(card.node, "email");
  EXPECT_EQ(card.node->lastChild, third);
  EXPECT_EQ(third->next, first);
  // Lookup ignores case and gives the earliest match, so the later email child is not the one
  // returned.
  EXPECT_EQ(VCARD_FindChild(card.node, "Email"), first);
  EXPECT_EQ(VCARD_FindChild(card.node, "TEL"), second);

  // The bound of 4 stops a ring that is walked without end, and the remainder keeps a fourth write
  // inside the array. Such a walk then fails on the count.
  VCardNode* seen[3] = {};
  int count = 0;
  VCARD_IterStart(&iter, card.node);
  while (VCARD_IterHasMore(&iter) && count < 4) seen[count++ % 3] = VCARD_IterNext(&iter);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(seen[0], first);
  EXPECT_EQ(seen[1], second);
  EXPECT_EQ(seen[2], third);
}

TEST(VCardTree, ValuesAndWideText) {
  uint32_t* wide = VCARD_WideFromText("a\nb\r\xe9");
  // The two line end characters become the Unicode line and paragraph separators, and 0xe9 must
  // not be sign-extended. On the way back a unit keeps just its low byte, so 0x1234 turns into
  // 0x34.
  const uint32_t expected[] = {'a', 0x2028, 'b', 0x2029, 0xe9, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(wide[i], expected[i]) << i;
  std::free(wide);
  const uint32_t units[] = {0x2028, 0x2029, 0x1234, 'z', 0};
  char* text = VCARD_TextFromWide(units);
  EXPECT_STREQ(text, "\n\r\x34z");
  std::free(text);

  Tree node("x");
  VCARD_SetWideText(node.node, units);
  EXPECT_EQ(VCARD_ValueKind(node.node), VCardValue_WideText);
  // The node must hold its own copy, since units is a local array that the test keeps.
  EXPECT_NE(VCARD_WideTextValue(node.node), units);
  VCARD_SetText(node.node, "t");
  EXPECT_EQ(VCARD_ValueKind(node.node), VCardValue_Text);
  text = VCARD_ValueText(node.node);
  EXPECT_STREQ(text, "t");
  std::free(text);
  VCARD_SetUnsigned(node.node, 3);
  EXPECT_EQ(VCARD_UnsignedValue(node.node), 3u);
  // A number is not converted to text: both text getters give null for it, unlike the empty text
  // below.
  EXPECT_EQ(VCARD_ValueText(node.node), nullptr);
  EXPECT_EQ(VCARD_TextValue(node.node), nullptr);

  // An absent text becomes an empty value.
  VCardNode* prop = VCARD_AddTextProp(node.node, "note", nullptr);
  text = VCARD_ValueText(prop);
  EXPECT_STREQ(text, "");
  std::free(text);
}

// Works out the chain of the intern table: each byte as a signed char times its position, summed
// with 32-bit wrap-around, modulo 255. For "qb" that is 98 * 1 = 98 and for "QB" 66, so the two
// land in different chains. The signed char cast keeps 8-bit bytes alike on platforms where plain
// char is unsigned.
unsigned Chain(const std::string& text) {
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i)
    sum += static_cast<uint32_t>(static_cast<signed char>(text[i]) * static_cast<int32_t>(i));
  return sum % 255;
}

TEST(VCardNames, InterningFollowsHashAndCase) {
  // Case-only spellings share an entry exactly when they share a chain: the
  // first byte weighs nothing, and 51 letters shift the sum by 32 * 1275.
  const std::pair<std::string, std::string> pairs[] = {{"q", "Q"},
                                                       {"qb", "QB"},
                                                       {"zq-word", "zQ-word"},
                                                       {std::string(51, 'k'), std::string(51, 'K')},
                                                       {std::string(50, 'k'), std::string(50, 'K')}};
  for (const auto& [lower, upper] : pairs) {
    bool same = Chain(lower) == Chain(upper);
    // Makes sure the pairs really cover both outcomes before the table is asked, so a wrong pair
    // is not mistaken for a table error.
    EXPECT_EQ(same, lower.size() == 1 || lower.size() == 51) << lower;
    // The lower-case spelling goes in first, so a shared entry keeps it and the upper-case call
    // gets it back as well. The entry then counts two uses and needs both releases to reach 0.
    const char* a = VCARD_InternName(lower.c_str());
    const char* b = VCARD_InternName(upper.c_str());
    EXPECT_EQ(a == b, same) << lower;
    EXPECT_EQ(VCARD_NameUseCount(lower.c_str()), same ? 2 : 1) << lower;
    EXPECT_STREQ(b, same ? lower.c_str() : upper.c_str());
    VCARD_ReleaseName(a);
    VCARD_ReleaseName(b);
    EXPECT_EQ(VCARD_NameUseCount(lower.c_str()), 0) << lower;
    EXPECT_EQ(VCARD_NameUseCount(upper.c_str()), 0) << lower;
  }

  // Nodes hold their names until freed.
  {
    Tree card("zq-card");
    VCARD_AddChild(card.node, "zq-card");
    EXPECT_EQ(VCARD_NameUseCount("zq-card"), 2);
  }
  EXPECT_EQ(VCARD_NameUseCount("zq-card"), 0);
}

// Rows are found without regard to case, and the field list ends with a null pointer that code
// walking it relies on. The order of the names is the order of the slots in a written line. The
// hidden flag fits datasize, which is in the tree of a raw value but missing from its written
// line.
TEST(VCardNames, PropertyTable) {
  const VCardPropRow* n = VCARD_FindPropRow("N");
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->fields, nullptr);
  const char* const fields[] = {"f", "g", "addn", "npre", "nsuf"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(n->fields[i], fields[i]);
  EXPECT_EQ(n->fields[5], nullptr);
  EXPECT_EQ(VCARD_FindPropRow("datasize")->flags, VCardProp_Hidden);
  for (const char* object : {"vcard", "VCalendar", "vevent", "vtodo"})
    EXPECT_EQ(VCARD_FindPropRow(object)->flags, VCardProp_Object) << object;
  EXPECT_STREQ(VCARD_FindPropRow("qp")->alias, "quoted-printable");
  EXPECT_STREQ(VCARD_FindPropRow("x-vellumo-cpt")->fields[0], "x-vollumo-cpadr");
  EXPECT_EQ(VCARD_FindPropRow("x-unknown"), nullptr);
  EXPECT_STREQ(kVCardPropTable[0].name, "7bit");
  EXPECT_STREQ(kVCardPropTable[kVCardPropCount - 1].name, "x-vellumo-html");

  // An alias is replaced by its full name, while a name without a row keeps its spelling. Both
  // results hold a use of the interned name and have to be released.
  const char* canonical = VCARD_CanonicalName("QP");
  EXPECT_STREQ(canonical, "quoted-printable");
  VCARD_ReleaseName(canonical);
  canonical = VCARD_CanonicalName("X-Mine");
  EXPECT_STREQ(canonical, "X-Mine");
  VCARD_ReleaseName(canonical);
}

TEST(VCardDebug, IndentedDump) {
  Tree card("vcard");
  // The \n makes VCARD_AddTextProp put a quoted-printable child on the note, so the dump lists
  // that one ahead of work.
  VCardNode* note = VCARD_AddTextProp(card.node, "note", "a\nb");
  VCARD_AddChild(note, "work");
  char* out = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&out, &size);
  VCARD_DebugPrint(f, card.node);
  VCARD_DebugPrint(f, nullptr);
  // The stream must be closed before out and size are read, since open_memstream brings them up to
  // date on a flush or close. The buffer is then the caller's to free.
  std::fclose(f);
  EXPECT_EQ(
      std::string(out, size),
      "vcard=[none]\n    note='a\n            b'\n        quoted-printable=[none]\n        work=[none]\n[NULL]\n");
  std::free(out);
}

}  // namespace
