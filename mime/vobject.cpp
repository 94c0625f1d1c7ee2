// vCard trees and their writer. A node's children form a ring through next
// with the parent holding the newest, so appending is constant time and the
// first child is lastChild->next. Values a node owns are freed with it.
#include "mime/vobject.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mime/vobject_table.h"
#include "runtime/xp_base64.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"

// --- name interning ---------------------------------------------------------
namespace {

// One interned name. The entry owns text, and useCount is the number of VCARD_InternName results
// not yet given back through VCARD_ReleaseName.
struct NameEntry {
  NameEntry* next;
  char* text;
  int useCount;
};

constexpr unsigned kChains = 255;
NameEntry* gChains[kChains];

// Weighs each byte by its position, so the first byte adds nothing: "ab" gives 'a' * 0 + 'b' * 1 =
// 98. The sum is case sensitive although FindEntry compares without case, so "ab" and "AB" (66)
// sit in different chains. Compare names with NameIs, not by pointer.
unsigned NameHash(const char* text) {
  uint32_t sum = 0;
  for (uint32_t i = 0; text[i]; ++i)
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i]))) * i;
  return sum % kChains;
}

// Returns the address of the link that leads to the entry, or of the null link that ends the
// chain. VCARD_ReleaseName can thus unlink an entry without tracking the one before it.
NameEntry** FindEntry(const char* text) {
  NameEntry** link = &gChains[NameHash(text)];
  while (*link && XP_CompareNoCase((*link)->text, text) != 0) link = &(*link)->next;
  return link;
}

}  // namespace

// Gives a shared copy and counts one use, which the caller must hand back with VCARD_ReleaseName.
// A name already in the chain keeps the spelling it was first stored with. Null comes back for
// null text or when memory runs out.
const char* VCARD_InternName(const char* text) {
  if (!text) return nullptr;
  NameEntry** link = FindEntry(text);
  if (*link) {
    ++(*link)->useCount;
    return (*link)->text;
  }
  auto* entry = static_cast<NameEntry*>(std::malloc(sizeof(NameEntry)));
  char* copy = strdup(text);
  // Either allocation may have failed alone. free accepts null, so both are released without
  // asking which one it was.
  if (!entry || !copy) {
    std::free(entry);
    std::free(copy);
    return nullptr;
  }
  unsigned chain = NameHash(text);
  *entry = {gChains[chain], copy, 1};
  gChains[chain] = entry;
  return copy;
}

// Finds the entry by its text, so any equal string in the same chain will do, not just the
// interned pointer. At the last use the entry is unlinked before its memory goes, and pointers to
// the interned text are dead from then on.
void VCARD_ReleaseName(const char* text) {
  if (!text) return;
  NameEntry** link = FindEntry(text);
  NameEntry* entry = *link;
  if (!entry || --entry->useCount > 0) return;
  *link = entry->next;
  std::free(entry->text);
  std::free(entry);
}

// Ignores the use counts. Trees must be freed first, because VCARD_FreeNode still reads each
// node's name to release it.
void VCARD_ReleaseAllNames() {
  for (NameEntry*& chain : gChains) {
    while (chain) {
      NameEntry* entry = chain;
      chain = entry->next;
      std::free(entry->text);
      std::free(entry);
    }
  }
}

int VCARD_NameUseCount(const char* text) {
  if (!text) return 0;
  NameEntry* entry = *FindEntry(text);
  return entry ? entry->useCount : 0;
}

const VCardPropRow* VCARD_FindPropRow(const char* name) {
  if (!name) return nullptr;
  for (const VCardPropRow& row : kVCardPropTable)
    if (XP_CompareNoCase(row.name, name) == 0) return &row;
  return nullptr;
}

// Maps a word to the name trees use: the row's alias if there is one, else the table's own
// spelling, else the word as given. The result counts as a use, so the caller releases it or
// passes it on to VCARD_NewNodeInterned.
const char* VCARD_CanonicalName(const char* word) {
  const VCardPropRow* row = VCARD_FindPropRow(word);
  if (!row) return VCARD_InternName(word);
  return VCARD_InternName(row->alias ? row->alias : row->name);
}

// --- wide text --------------------------------------------------------------
uint32_t* VCARD_WideFromText(const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  auto* wide = static_cast<uint32_t*>(std::malloc((n + 1) * sizeof(uint32_t)));
  if (!wide) return nullptr;
  // Each byte becomes one unit with no character set decoding. Line feed and carriage return are
  // stored as the Unicode line and paragraph separators, which VCARD_TextFromWide turns back.
  for (size_t i = 0; i < n; ++i) {
    // Without the unsigned cast a byte such as 0xE9 could be sign-extended to 0xFFFFFFE9.
    uint32_t unit = static_cast<unsigned char>(text[i]);
    wide[i] = unit == 10 ? 0x2028 : unit == 13 ? 0x2029 : unit;
  }
  wide[n] = 0;
  return wide;
}

// Undoes VCARD_WideFromText. Other units keep just their low 8 bits, which loses nothing for text
// that came from bytes. The result is malloc'd and belongs to the caller.
char* VCARD_TextFromWide(const uint32_t* wide) {
  if (!wide) return nullptr;
  size_t n = 0;
  while (wide[n]) ++n;
  auto* text = static_cast<char*>(std::malloc(n + 1));
  if (!text) return nullptr;
  for (size_t i = 0; i < n; ++i)
    text[i] = wide[i] == 0x2028 ? '\n' : wide[i] == 0x2029 ? '\r' : static_cast<char>(wide[i] & 0xff);
  text[n] = 0;
  return text;
}

// --- nodes ------------------------------------------------------------------
namespace {

// Releases whatever the current kind owns and resets the node to no value, so a second call does
// nothing. A nested node is freed as a whole tree through VCARD_FreeNode. Children, "datasize"
// included, are left alone.
void FreeValue(VCardNode* node) {
  switch (node->valueKind) {
    case VCardValue_Text: std::free(node->value.text); break;
    case VCardValue_WideText: std::free(node->value.wide); break;
    case VCardValue_Raw: std::free(node->value.raw); break;
    case VCardValue_Node: VCARD_FreeNode(node->value.node); break;
    default: break;
  }
  node->valueKind = VCardValue_None;
  std::memset(&node->value, 0, sizeof(node->value));
}

// With children A and B, lastChild is B and B's next is A. Adding C sets C's next to A, B's next
// to C, and lastChild to C. The child must not be in another ring or list, as next is its one
// link.
void AppendChild(VCardNode* parent, VCardNode* child) {
  if (parent->lastChild) {
    child->next = parent->lastChild->next;
    parent->lastChild->next = child;
  } else {
    // An only child points to itself, which lets the iterator and VCARD_FreeNode treat one child
    // like many.
    child->next = child;
  }
  parent->lastChild = child;
}

bool NameIs(const VCardNode* node, const char* name) { return node->name && XP_CompareNoCase(node->name, name) == 0; }

}  // namespace

// Takes over the caller's use of the name: the node releases it when freed, and a failed
// allocation releases it here. The caller must not release it again in either case.
VCardNode* VCARD_NewNodeInterned(const char* internedName) {
  auto* node = static_cast<VCardNode*>(std::calloc(1, sizeof(VCardNode)));
  if (!node) {
    VCARD_ReleaseName(internedName);
    return nullptr;
  }
  node->name = internedName;
  return node;
}

VCardNode* VCARD_NewNode(const char* name) { return VCARD_NewNodeInterned(VCARD_InternName(name)); }

VCardNode* VCARD_AddChild(VCardNode* parent, const char* name) {
  if (!parent) return nullptr;
  VCardNode* child = VCARD_NewNode(name);
  if (child) AppendChild(parent, child);
  return child;
}

// Looks at direct children in the order they were added and returns the first match, so an older
// child hides a later one of the same name.
VCardNode* VCARD_FindChild(VCardNode* node, const char* name) {
  if (!node || !name) return nullptr;
  VCardChildIter iter;
  VCARD_IterStart(&iter, node);
  while (VCARD_IterHasMore(&iter)) {
    VCardNode* child = VCARD_IterNext(&iter);
    if (NameIs(child, name)) return child;
  }
  return nullptr;
}

namespace {
// A line feed would end the value and a semicolon would end the field when read back.
// VCARD_AddTextProp uses this test to add the marker and WriteText uses it to encode, so the two
// agree as long as they share it.
bool NeedsQuotedPrintable(const char* text, size_t n) {
  if (n && static_cast<unsigned char>(text[0]) >= 0x80) return true;
  return std::memchr(text, '\n', n) || std::memchr(text, ';', n);
}
}  // namespace

VCardNode* VCARD_AddTextProp(VCardNode* parent, const char* name, const char* text) {
  VCardNode* prop = VCARD_AddChild(parent, name);
  if (!prop) return nullptr;
  if (!text) text = "";
  VCARD_TakeWideText(prop, VCARD_WideFromText(text));
  if (NeedsQuotedPrintable(text, std::strlen(text))) {
    // Directly under a vcard, prop is a whole property and carries its own marker. A structured
    // field cannot, since parameters are written once before the colon, so its marker goes on the
    // parent property.
    VCardNode* marked = NameIs(parent, "vcard") ? prop : parent;
    // One marker per property: a second structured field needing it adds none.
    if (!VCARD_FindChild(marked, "quoted-printable")) VCARD_AddChild(marked, "quoted-printable");
  }
  return prop;
}

// Splits the name from the right. For "a.b.tel" the property is "tel", its "grouping" child holds
// "b", and that node's own "grouping" child holds "a". WriteProperty walks this chain and prints
// it in reverse.
VCardNode* VCARD_AddGroupedProp(VCardNode* object, const char* dottedName) {
  if (!object || !dottedName) return nullptr;
  std::string whole(dottedName);
  size_t dot = whole.rfind('.');
  std::string last = dot == std::string::npos ? whole : whole.substr(dot + 1);
  VCardNode* prop = VCARD_NewNodeInterned(VCARD_CanonicalName(last.c_str()));
  if (!prop) return nullptr;
  AppendChild(object, prop);
  VCardNode* outer = prop;
  while (dot != std::string::npos) {
    whole.resize(dot);
    dot = whole.rfind('.');
    std::string group = dot == std::string::npos ? whole : whole.substr(dot + 1);
    VCardNode* grouping = VCARD_AddChild(outer, "grouping");
    // Out of memory: the property stays in the object with the groups attached so far.
    if (!grouping) break;
    const char* canonical = VCARD_CanonicalName(group.c_str());
    VCARD_SetText(grouping, canonical);
    // VCARD_SetText made its own copy, so the use taken by VCARD_CanonicalName is given back at
    // once.
    VCARD_ReleaseName(canonical);
    outer = grouping;
  }
  return prop;
}

void VCARD_SetText(VCardNode* node, const char* text) {
  if (!node) return;
  // Copied before FreeValue, so text may point into the value being replaced. Null text or a
  // failed copy leaves the node without a value.
  char* copy = text ? strdup(text) : nullptr;
  FreeValue(node);
  if (!copy) return;
  node->valueKind = VCardValue_Text;
  node->value.text = copy;
}

// Owns wide from the call on, and frees it even when there is no node to hold it. It must come
// from malloc and must not be the node's present value, which is freed before the new one is
// stored.
void VCARD_TakeWideText(VCardNode* node, uint32_t* wide) {
  if (!node) {
    std::free(wide);
    return;
  }
  FreeValue(node);
  if (!wide) return;
  node->valueKind = VCardValue_WideText;
  node->value.wide = wide;
}

void VCARD_SetWideText(VCardNode* node, const uint32_t* wide) {
  if (!node) return;
  uint32_t* copy = nullptr;
  if (wide) {
    size_t n = 0;
    while (wide[n]) ++n;
    // The extra unit is for the terminating zero. The copy is finished before VCARD_TakeWideText
    // frees the old value, so wide may be the node's own text.
    copy = static_cast<uint32_t*>(std::malloc((n + 1) * sizeof(uint32_t)));
    if (copy) std::memcpy(copy, wide, (n + 1) * sizeof(uint32_t));
  }
  VCARD_TakeWideText(node, copy);
}

void VCARD_SetUnsigned(VCardNode* node, uint32_t value) {
  if (!node) return;
  // Must come before the new value is stored: the kinds share one union, and writing first would
  // destroy the pointer that has to be freed.
  FreeValue(node);
  node->valueKind = VCardValue_Unsigned;
  node->value.unsignedValue = value;
}

void VCARD_SetLong(VCardNode* node, int32_t value) {
  if (!node) return;
  FreeValue(node);
  node->valueKind = VCardValue_Long;
  node->value.longValue = value;
}

// Takes ownership of malloc'd bytes, also when node is null. The length lives in a "datasize"
// child, since the value holds just the pointer. Null bytes still make a raw value, with a count
// of 0.
void VCARD_TakeRawBytes(VCardNode* node, void* bytes, int32_t count) {
  if (!node) {
    std::free(bytes);
    return;
  }
  FreeValue(node);
  if (!bytes) count = 0;
  node->valueKind = VCardValue_Raw;
  node->value.raw = static_cast<unsigned char*>(bytes);
  // A replaced value updates its count: readers take the first "datasize".
  VCardNode* size = VCARD_FindChild(node, "datasize");
  if (!size) size = VCARD_AddChild(node, "datasize");
  VCARD_SetLong(size, count);
}

// Copies the bytes and leaves the caller's untouched. Null bytes, a count of zero or less, or a
// failed copy all store an empty raw value.
void VCARD_SetRawBytes(VCardNode* node, const void* bytes, int32_t count) {
  if (!node) return;
  void* copy = nullptr;
  if (bytes && count > 0) {
    copy = std::malloc(static_cast<size_t>(count));
    if (copy) std::memcpy(copy, bytes, static_cast<size_t>(count));
  }
  VCARD_TakeRawBytes(node, copy, copy ? count : 0);
}

// The node owns nested from here and frees it with its value, so nested must not also be a child,
// a list member or the value already held.
void VCARD_SetNestedNode(VCardNode* node, VCardNode* nested) {
  if (!node) return;
  FreeValue(node);
  node->valueKind = VCardValue_Node;
  node->value.node = nested;
}

const char* VCARD_Name(const VCardNode* node) { return node ? node->name : nullptr; }
uint16_t VCARD_ValueKind(const VCardNode* node) { return node ? node->valueKind : uint16_t{VCardValue_None}; }
// This and the readers below test the kind before touching the union, and give null or 0 on a
// mismatch. Pointers returned still belong to the node and die when its value is replaced.
const char* VCARD_TextValue(const VCardNode* node) {
  return node && node->valueKind == VCardValue_Text ? node->value.text : nullptr;
}
const uint32_t* VCARD_WideTextValue(const VCardNode* node) {
  return node && node->valueKind == VCardValue_WideText ? node->value.wide : nullptr;
}
uint32_t VCARD_UnsignedValue(const VCardNode* node) {
  return node && node->valueKind == VCardValue_Unsigned ? node->value.unsignedValue : 0;
}
int32_t VCARD_LongValue(const VCardNode* node) {
  return node && node->valueKind == VCardValue_Long ? node->value.longValue : 0;
}
const unsigned char* VCARD_RawValue(const VCardNode* node) {
  return node && node->valueKind == VCardValue_Raw ? node->value.raw : nullptr;
}
VCardNode* VCARD_NestedNodeValue(const VCardNode* node) {
  return node && node->valueKind == VCardValue_Node ? node->value.node : nullptr;
}

namespace {
// The count of a raw value, or -1 when it has no "datasize" child.
int32_t RawCount(const VCardNode* node) {
  VCardNode* size = VCARD_FindChild(const_cast<VCardNode*>(node), "datasize");
  if (!size) return -1;
  int32_t count = VCARD_LongValue(size);
  // Negative counts become 0 so that -1 keeps its one meaning, a missing "datasize".
  return count < 0 ? 0 : count;
}
}  // namespace

// The caller frees the result. Numbers, nested nodes and empty values give null, as does running
// out of memory.
char* VCARD_ValueText(const VCardNode* node) {
  if (!node) return nullptr;
  switch (node->valueKind) {
    case VCardValue_WideText: return VCARD_TextFromWide(node->value.wide);
    case VCardValue_Text: return strdup(node->value.text);
    case VCardValue_Raw: {
      if (!node->value.raw) return strdup("");
      int32_t count = RawCount(node);
      if (count < 0) return strdup(reinterpret_cast<const char*>(node->value.raw));
      // Raw bytes carry no terminator, so room is made for one. Zero bytes inside the data are
      // copied too, and string functions will stop at the first.
      auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
      if (!text) return nullptr;
      std::memcpy(text, node->value.raw, static_cast<size_t>(count));
      text[count] = 0;
      return text;
    }
    default: return nullptr;
  }
}

// start is the last child and marks where the walk ends; a null current means nothing has been
// handed out yet.
void VCARD_IterStart(VCardChildIter* iter, VCardNode* node) {
  iter->start = node ? node->lastChild : nullptr;
  iter->current = nullptr;
}

// For the ring A, B, C start is C. Steps give A, B, then C, and there current equals start and the
// walk is over. A null start means no children.
bool VCARD_IterHasMore(const VCardChildIter* iter) {
  return iter->start && (!iter->current || iter->current != iter->start);
}

// Call only after VCARD_IterHasMore said true, because a null start is followed here. The step
// reads next from the child handed out before, so that child must not be freed during the walk.
VCardNode* VCARD_IterNext(VCardChildIter* iter) {
  iter->current = (iter->current ? iter->current : iter->start)->next;
  return iter->current;
}

void VCARD_AppendToList(VCardNode** head, VCardNode* object) {
  if (!head || !object) return;
  // Top-level lists end in null and use the same next field as the child ring, so an object can be
  // in a list or under a parent, not both. This also drops any stale link.
  object->next = nullptr;
  VCardNode** link = head;
  while (*link) link = &(*link)->next;
  *link = object;
}

VCardNode* VCARD_NextInList(VCardNode* object) { return object ? object->next : nullptr; }

// Does not unlink the node from its parent or list; the caller must see that nothing still points
// to it.
void VCARD_FreeNode(VCardNode* node) {
  if (!node) return;
  if (node->lastChild) {
    VCardNode* child = node->lastChild->next;
    // Opens the ring at its newest member so that the loop below ends at null. The first child had
    // to be fetched through this link beforehand.
    node->lastChild->next = nullptr;
    while (child) {
      VCardNode* following = child->next;
      VCARD_FreeNode(child);
      child = following;
    }
  }
  FreeValue(node);
  VCARD_ReleaseName(node->name);
  std::free(node);
}

void VCARD_FreeList(VCardNode* first) {
  while (first) {
    // Read before the node is freed, since the link is part of it.
    VCardNode* following = first->next;
    VCARD_FreeNode(first);
    first = following;
  }
}

// --- writer -----------------------------------------------------------------
namespace {

// Writes to file when that is set, else to buffer. In memory, length stays below capacity once
// anything is written, which keeps one byte free for the terminator.
struct VCardWriter {
  FILE* file = nullptr;
  char* buffer = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  unsigned flags = 0;  // bit 0 growable, bit 1 failed
};

constexpr unsigned kGrowable = 1, kFailed = 2;

// Every output byte passes here. After a failure it does nothing, so the writers above it need no
// checks and the outcome is tested once at the end.
void PutRaw(VCardWriter& w, char c) {
  if (w.flags & kFailed) return;
  if (w.file) {
    std::fputc(c, w.file);
    return;
  }
  // Keeps the last byte back: a fixed buffer of 10 takes 9 characters and fails on the tenth. A
  // growable one starts from capacity 0 if need be and gains 256 at a time.
  if (w.length + 1 >= w.capacity) {
    char* grown = (w.flags & kGrowable) ? static_cast<char*>(std::realloc(w.buffer, w.capacity + 256)) : nullptr;
    if (!grown) {
      // A failed realloc leaves the old block allocated, so it is freed here. A buffer supplied by
      // the caller is not ours to free.
      if (w.flags & kGrowable) std::free(w.buffer);
      w.buffer = nullptr;
      w.flags |= kFailed;
      return;
    }
    w.buffer = grown;
    w.capacity += 256;
  }
  w.buffer[w.length++] = c;
}

void Put(VCardWriter& w, char c) {
  if (c == '\n') PutRaw(w, '\r');
  PutRaw(w, c);
}

void Put(VCardWriter& w, const char* s) {
  while (*s) Put(w, *s++);
}

// Upper-case digits are required: HexDigit in the reader accepts no lower-case ones. 0xE9 becomes
// "=E9".
void PutHex(VCardWriter& w, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  Put(w, '=');
  Put(w, kHex[byte >> 4]);
  Put(w, kHex[byte & 15]);
}

void WriteText(VCardWriter& w, const char* text) {
  size_t n = std::strlen(text);
  if (!NeedsQuotedPrintable(text, n)) {
    Put(w, text);
    return;
  }
  int count = 0;
  bool lastBlank = false, encodeBlank = false;
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == ';') {
      // Even in quoted-printable a bare semicolon ends the value for LexQuoted.
      Put(w, "=3B");
      lastBlank = false;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (lastBlank) Put(w, "=\n\t");
      encodeBlank = lastBlank;
      // A line break in the text becomes the codes for CR LF, then a soft break. The tab opens the
      // continuation line, and LexQuoted drops it again.
      Put(w, "=0D=0A=\n\t");
      // CR LF counts as one break; without the skip the pair would be written as two.
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      count = 0;
      lastBlank = false;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (encodeBlank) {
        // A bare blank right after a soft break would be dropped by LexQuoted along with the
        // continuation tab, while "=20" or "=09" comes through.
        PutHex(w, c);
        count += 3;
        encodeBlank = false;
      } else {
        Put(w, static_cast<char>(c));
        count += 1;
      }
      lastBlank = true;
    } else if ((c >= '!' && c <= ':') || c == '<' || (c >= '>' && c <= '~')) {
      Put(w, static_cast<char>(c));
      count += 1;
      lastBlank = false;
    } else {
      // Takes '=', control codes and bytes above '~'. '=' has to be coded because the reader
      // treats it as the start of a code.
      PutHex(w, c);
      count += 3;
      lastBlank = false;
    }
    // Plain characters count 1 and codes 3. A run of plain characters breaks after the 73rd, but
    // if a space comes next the break is made from 70 on, as 70 + 3 exceeds 72.
    if (count > 72 || (i + 1 < n && text[i + 1] == ' ' && count + 3 > 72)) {
      Put(w, "=\n\t");
      count = 0;
      encodeBlank = lastBlank;
      lastBlank = false;
    }
  }
}

void WriteBase64(VCardWriter& w, const unsigned char* bytes, int32_t count) {
  int groups = 0;
  for (int32_t i = 0; i < count; i += 3) {
    if (groups == 0) Put(w, "    ");
    char group[4];
    XP_Base64EncodeGroup(reinterpret_cast<const uint8_t*>(bytes) + i,
                         static_cast<size_t>(count - i < 3 ? count - i : 3), group);
    for (char c : group) Put(w, c);
    // Sixteen groups make a line of 64 characters for 48 bytes. With 50 bytes the second line
    // holds one group made from the last 2.
    if (++groups == 16 || i + 3 >= count) {
      Put(w, '\n');
      groups = 0;
    }
  }
  // The empty line is what ends the block for LexBase64. It is written even when there are no
  // bytes.
  Put(w, '\n');
}

void WriteObject(VCardWriter& w, VCardNode* object);

void WriteValue(VCardWriter& w, VCardNode* node) {
  // The largest 32-bit number has 10 digits, so 16 bytes leave room for the terminator.
  char number[16];
  switch (node->valueKind) {
    case VCardValue_Text: WriteText(w, node->value.text); break;
    case VCardValue_WideText: {
      char* text = VCARD_TextFromWide(node->value.wide);
      if (!text) {
        // Fails the whole output the way PutRaw does. Clearing buffer after the free keeps it from
        // being used or freed again.
        w.flags |= kFailed;
        if (w.flags & kGrowable) std::free(w.buffer);
        w.buffer = nullptr;
        return;
      }
      WriteText(w, text);
      std::free(text);
      break;
    }
    case VCardValue_Unsigned:
      std::snprintf(number, sizeof number, "%u", node->value.unsignedValue);
      Put(w, number);
      break;
    case VCardValue_Long:
      // Going through uint32_t keeps a 64-bit long from being sign-extended: -1 is written as
      // 4294967295.
      std::snprintf(number, sizeof number, "%lu",
                    static_cast<unsigned long>(static_cast<uint32_t>(node->value.longValue)));
      Put(w, number);
      break;
    case VCardValue_Raw:
      // Base64 data begins on the line after the colon, where LexValue looks for it.
      Put(w, '\n');
      WriteBase64(w, node->value.raw, node->value.raw ? RawCount(node) : 0);
      break;
    case VCardValue_Node:
      Put(w, '\n');
      WriteObject(w, node->value.node);
      break;
    default: break;
  }
}

// Tells a property's structured fields, which go after the colon by position, from its parameters,
// which go before it by name. The field list ends with null.
bool IsField(const VCardPropRow* row, const VCardNode* child) {
  if (!row || !row->fields) return false;
  for (const char* const* f = row->fields; *f; ++f)
    if (NameIs(child, *f)) return true;
  return false;
}

void WriteProperty(VCardWriter& w, VCardNode* prop) {
  const VCardPropRow* row = VCARD_FindPropRow(prop->name);
  // Objects inside objects, such as an event in a calendar, are children like any property; the
  // table flag sends them back to WriteObject.
  if (row && (row->flags & VCardProp_Object)) {
    WriteObject(w, prop);
    return;
  }
  std::vector<std::string> groups;
  for (VCardNode* g = VCARD_FindChild(prop, "grouping"); g; g = VCARD_FindChild(g, "grouping")) {
    char* text = VCARD_ValueText(g);
    groups.emplace_back(text ? text : "");
    std::free(text);
  }
  // The chain runs from the group next to the name outwards, so "b", "a" is printed backwards to
  // give "a.b.tel".
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    Put(w, it->c_str());
    Put(w, '.');
  }
  if (prop->name) Put(w, prop->name);

  VCardChildIter iter;
  VCARD_IterStart(&iter, prop);
  while (VCARD_IterHasMore(&iter)) {
    VCardNode* child = VCARD_IterNext(&iter);
    if (NameIs(child, "grouping") || IsField(row, child)) continue;
    const VCardPropRow* own = VCARD_FindPropRow(child->name);
    if (own && (own->flags & VCardProp_Hidden)) continue;
    Put(w, ';');
    if (child->name) Put(w, child->name);
    // A parameter without a value is written as its bare name, as in ";quoted-printable".
    if (child->valueKind != VCardValue_None) {
      Put(w, '=');
      WriteValue(w, child);
    }
  }

  if (row && row->fields) {
    Put(w, ':');
    // Finds the last field present so that trailing empty ones are left out. If the first and
    // third of five exist, lastPresent is 2 and the output is first;;third. The empty place must
    // stay, because TakeValue assigns fields by counting values.
    int lastPresent = -1, n = 0;
    for (; row->fields[n]; ++n)
      if (VCARD_FindChild(prop, row->fields[n])) lastPresent = n;
    for (int i = 0; i <= lastPresent; ++i) {
      if (i) Put(w, ';');
      if (VCardNode* field = VCARD_FindChild(prop, row->fields[i])) WriteValue(w, field);
    }
  }
  if (prop->valueKind != VCardValue_None) {
    Put(w, ':');
    WriteValue(w, prop);
  }
  Put(w, '\n');
}

void WriteObject(VCardWriter& w, VCardNode* object) {
  if (!object || !object->name) return;
  const VCardPropRow* row = VCARD_FindPropRow(object->name);
  // Names the table does not flag as objects write nothing at all, not even an empty begin and
  // end.
  if (!row || !(row->flags & VCardProp_Object)) return;
  Put(w, "begin:");
  Put(w, object->name);
  Put(w, '\n');
  VCardChildIter iter;
  VCARD_IterStart(&iter, object);
  while (VCARD_IterHasMore(&iter)) WriteProperty(w, VCARD_IterNext(&iter));
  Put(w, "end:");
  Put(w, object->name);
  Put(w, "\n\n");
}

// Without a buffer the output is malloc'd and belongs to the caller, and *length is at most a
// first size. With one, *length is its size, and output that does not fit gives null. On return
// *length excludes the terminator.
char* WriteToMemory(char* buffer, int32_t* length, VCardNode* first, bool list) {
  VCardWriter w;
  w.buffer = buffer;
  w.capacity = length && *length > 0 ? static_cast<size_t>(*length) : 0;
  if (!buffer) {
    w.flags |= kGrowable;
    if (w.capacity) {
      w.buffer = static_cast<char*>(std::malloc(w.capacity));
      // Not fatal: with capacity 0 PutRaw allocates a smaller block on the first byte.
      if (!w.buffer) w.capacity = 0;
    }
  }
  // A single object may be a child, whose next leads to a sibling, so next is followed for lists
  // alone.
  for (VCardNode* o = first; o; o = list ? o->next : nullptr) WriteObject(w, o);
  // The reserved last byte holds the terminator, so it needs no room check.
  if (!(w.flags & kFailed) && w.length >= w.capacity) PutRaw(w, 0);
  else if (!(w.flags & kFailed)) w.buffer[w.length++] = 0;
  if (w.flags & kFailed) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = static_cast<int32_t>(w.length - 1);
  return w.buffer;
}

int WriteToPath(const char* path, VCardNode* first, bool list) {
  FILE* file = XP_FileOpenByType(path, XPFile_VCard, "w");
  // An unopened file is a failure, not a zero close status.
  if (!file) return -1;
  VCardWriter w;
  w.file = file;
  for (VCardNode* o = first; o; o = list ? o->next : nullptr) WriteObject(w, o);
  return XP_FileCloseSync(file);
}

}  // namespace

// The file stays open and belongs to the caller.
void VCARD_WriteObjectToFile(FILE* file, VCardNode* object) {
  if (!file) return;
  VCardWriter w;
  w.file = file;
  WriteObject(w, object);
}

int VCARD_WriteObjectToPath(const char* path, VCardNode* object) { return WriteToPath(path, object, false); }
int VCARD_WriteListToPath(const char* path, VCardNode* first) { return WriteToPath(path, first, true); }

// A null or zero length gives a supplied buffer a capacity of 0, so the call returns null.
char* VCARD_WriteObjectToMemory(char* buffer, int32_t* length, VCardNode* object) {
  return WriteToMemory(buffer, length, object, false);
}
char* VCARD_WriteListToMemory(char* buffer, int32_t* length, VCardNode* first) {
  return WriteToMemory(buffer, length, first, true);
}

// --- debug dump -------------------------------------------------------------
namespace {

void Indent(FILE* f, int level) {
  for (int i = 0; i < level * 4; ++i) std::fputc(' ', f);
}

// Prints one line per node as name=value, then the children one level deeper. A nested object is
// printed as a tree of its own before the children.
void Dump(FILE* f, VCardNode* node, int level) {
  Indent(f, level);
  if (!node) {
    std::fputs("[NULL]\n", f);
    return;
  }
  std::fputs(node->name ? node->name : "", f);
  std::fputc('=', f);
  switch (node->valueKind) {
    case VCardValue_None: std::fputs("[none]", f); break;
    case VCardValue_Text:
    case VCardValue_WideText: {
      char* text = VCARD_ValueText(node);
      std::fputc('\'', f);
      for (const char* p = text ? text : ""; *p; ++p) {
        std::fputc(*p, f);
        // Later lines of a text value are indented two levels past the node, so they do not look
        // like nodes.
        if (*p == '\n') Indent(f, level + 2);
      }
      std::fputc('\'', f);
      std::free(text);
      break;
    }
    case VCardValue_Unsigned: std::fprintf(f, "%d", static_cast<int>(node->value.unsignedValue)); break;
    case VCardValue_Long: std::fprintf(f, "%ld", static_cast<long>(node->value.longValue)); break;
    case VCardValue_Raw: std::fputs("[raw data]", f); break;
    case VCardValue_Node:
      std::fputs("[vobject]\n", f);
      Dump(f, node->value.node, level + 1);
      break;
    default: std::fputs("[unknown]", f); break;
  }
  // The nested tree already ended its own line.
  if (node->valueKind != VCardValue_Node) std::fputc('\n', f);
  VCardChildIter iter;
  VCARD_IterStart(&iter, node);
  while (VCARD_IterHasMore(&iter)) Dump(f, VCARD_IterNext(&iter), level + 1);
}

void DumpToPath(const char* path, VCardNode* first, bool list) {
  FILE* f = XP_FileOpenByType(path, XPFile_VCard, "w");
  if (!f) return;
  // Leaves a "[NULL]" line for an empty list, where the loop below would write nothing.
  if (!first) Dump(f, nullptr, 0);
  for (VCardNode* o = first; o; o = list ? o->next : nullptr) Dump(f, o, 0);
  XP_FileCloseSync(f);
}

}  // namespace

void VCARD_DebugPrint(FILE* file, VCardNode* node) {
  if (file) Dump(file, node, 0);
}
void VCARD_DebugPrintToPath(const char* path, VCardNode* node) { DumpToPath(path, node, false); }
void VCARD_DebugPrintListToPath(const char* path, VCardNode* first) { DumpToPath(path, first, true); }
