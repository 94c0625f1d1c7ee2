// Font discovery: the start-up scan that sorts every font of the X server
// into the font table, the resources that map X names to display names,
// styles and charsets, the defaults of each list, the default charset, and
// the font lines the preferences keep. The scan runs once; afterwards only
// the default charset and the default faces and sizes change.
#include <emmintrin.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <xcb/xproto.h>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "runtime/fe_msg.h"
#include "runtime/xp_msg.h"
#include "xview/xvfont.h"
#include "xview/xvfontint.h"

const char* fe_fontAppClass = "Corvanis";
int fe_SortedCharsets[kFontCharsetRows];

const char* fe_FontMessage(int id, const char* fallback) {
  const char* text = FE_MessageText(id);
  return text && *text ? text : fallback;
}

// ---- Resources -----------------------------------------------------------------

const char* fe_FontFallbackValue(const char* category, const char* key) {
  int low = 0, high = fe_FontFallbackCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    const fe_FontFallback& row = fe_FontFallbacks[middle];
    int c = std::strcmp(row.category, category);
    if (c == 0) c = std::strcmp(row.key, key);
    if (c == 0) return row.value;
    if (c < 0) low = middle + 1;
    else high = middle - 1;
  }
  return nullptr;
}

const char* fe_FontResource(Display* display, const char* name, const char* className, const char* category,
                            const char* key) {
  XrmDatabase database = display ? XrmGetDatabase(display) : nullptr;
  if (database) {
    // Keys may hold dots, so the name can have more components than the
    // class; the class is padded with its last component.
    // A quark list has at most one entry per byte, and the terminator.
    size_t room = std::max(std::strlen(name), std::strlen(className)) + 2;
    XrmQuark nameStack[128], classStack[128];
    std::vector<XrmQuark> nameHeap, classHeap;
    XrmQuark* names = nameStack;
    XrmQuark* classes = classStack;
    if (room > 128) {
      nameHeap.resize(room);
      classHeap.resize(room);
      names = nameHeap.data();
      classes = classHeap.data();
    }
    XrmStringToQuarkList(name, names);
    XrmStringToQuarkList(className, classes);
    size_t n = 0, c = 0;
    while (names[n] != NULLQUARK) ++n;
    while (classes[c] != NULLQUARK) ++c;
    for (; c < n && c > 0; ++c) classes[c] = classes[c - 1];
    classes[c] = NULLQUARK;
    XrmRepresentation type;
    XrmValue value;
    if (n > 0 && n == c && XrmQGetResource(database, names, classes, &type, &value) && value.addr)
      return static_cast<const char*>(value.addr);
  }
  return category ? fe_FontFallbackValue(category, key ? key : "") : nullptr;
}

namespace {

// Bytes hashed eight at a time: the memo keys are short and asked for
// thousands of times a scan. The last word is loaded whole (overlapping the
// one before), never assembled byte by byte.
uint64_t Load(const char* p, size_t bytes) {
  uint64_t word = 0;
  std::memcpy(&word, p, bytes);
  return word;
}

uint64_t HashBytes(const char* p, size_t n, uint64_t h = 0x9e3779b97f4a7c15u) {
  h ^= n;
  const char* end = p + n;
  for (; end - p > 8; p += 8) {
    h = (h ^ Load(p, 8)) * 0xff51afd7ed558ccdu;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  if (n >= 8) tail = Load(end - 8, 8);
  else if (n >= 4) tail = Load(p, 4) | Load(end - 4, 4) << 32;
  else if (n > 0)
    tail = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
           static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
           static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53u;
  return h ^ (h >> 32);
}

// Open addressing from a text key to a value; the keys are copied, one
// after another, into one pool when they go in.
template <typename Value>
class TextMemo {
 public:
  explicit TextMemo(size_t expected) : slots_(RoomFor(expected)) { pool_.reserve(expected * 32); }
  const Value* Find(const char* key, size_t length, uint64_t hash) const {
    for (size_t i = Tag(hash) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.tag) return nullptr;
      if (slot.tag == Tag(hash) && slot.length == length && !std::memcmp(pool_.data() + slot.offset, key, length))
        return &slot.value;
    }
  }
  void Put(const char* key, size_t length, uint64_t hash, Value value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = FreeSlot(Tag(hash));
    slot.tag = Tag(hash);
    slot.offset = static_cast<uint32_t>(pool_.size());
    slot.length = static_cast<uint32_t>(length);
    slot.value = value;
    pool_.append(key, length);
    ++count_;
  }

 private:
  // The hash with its top bit set; 0 marks a free slot.
  struct Slot {
    uint64_t tag = 0;
    uint32_t offset = 0, length = 0;
    Value value{};
  };
  static uint64_t Tag(uint64_t hash) { return hash | (uint64_t{1} << 63); }
  static size_t RoomFor(size_t expected) {
    size_t room = 16;
    while (room < expected * 2) room *= 2;
    return room;
  }
  Slot& FreeSlot(uint64_t tag) {
    size_t i = tag & (slots_.size() - 1);
    while (slots_[i].tag) i = (i + 1) & (slots_.size() - 1);
    return slots_[i];
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.tag) FreeSlot(slot.tag) = slot;
  }
  std::vector<Slot> slots_;
  std::string pool_;
  size_t count_ = 0;
};

// The resource database does not change while the scan runs, and thousands
// of listed names share a few hundred foundries, families and charsets, so
// the scan keeps each answer instead of asking Xrm again for every name.
struct ScanMemo {
  // About 400 different questions and 40 charsets a start.
  TextMemo<const char*> resources{512};
  TextMemo<int> charsetIndexes{64};
  std::string key;  // reused, so that asking costs no allocation
  // The last components of the database's entries (an entry answers only
  // a question whose own last name or class component is its last one, or
  // any question when that is "?"), listed on the first question.
  bool leavesListed = false;
  bool anyLeaf = false;
  TextMemo<bool> leaves{128};
  // Thousands of entries end in a few hundred components: each component
  // (its quark, a small number) is put in once.
  XrmQuark anyQuark = NULLQUARK;
  std::vector<bool> leafQuarks;
  // The texts of the messages 1165 and 1166 (each a resource question).
  const char* messages[2] = {nullptr, nullptr};
};
ScanMemo* g_scanMemo = nullptr;

const char* ScanMessage(int id, const char* fallback) {
  if (!g_scanMemo || (id != 1165 && id != 1166)) return fe_FontMessage(id, fallback);
  const char*& text = g_scanMemo->messages[id - 1165];
  if (!text) text = fe_FontMessage(id, fallback);
  return text;
}

Bool NoteLeaf(XrmDatabase*, XrmBindingList, XrmQuarkList quarks, XrmRepresentation*, XrmValue*, XPointer closure) {
  auto* memo = reinterpret_cast<ScanMemo*>(closure);
  XrmQuark leaf = NULLQUARK;
  for (XrmQuarkList q = quarks; *q != NULLQUARK; ++q) leaf = *q;
  if (leaf > 0) {
    auto seen = static_cast<size_t>(leaf);
    if (seen < memo->leafQuarks.size() && memo->leafQuarks[seen]) return False;
    if (seen >= memo->leafQuarks.size()) memo->leafQuarks.resize(seen * 2 + 64);
    memo->leafQuarks[seen] = true;
  }
  const char* text = leaf != NULLQUARK ? XrmQuarkToString(leaf) : nullptr;
  if (!text || leaf == memo->anyQuark) {
    memo->anyLeaf = true;
    return True;  // every question may be answered: no need to go on
  }
  size_t length = std::strlen(text);
  uint64_t hash = HashBytes(text, length);
  if (!memo->leaves.Find(text, length, hash)) memo->leaves.Put(text, length, hash, true);
  return False;
}

// The component an Xrm name or class ends with: what follows its last
// binding.
const char* LastComponent(const char* text, size_t length, size_t* componentLength) {
  size_t start = length;
  while (start > 0 && text[start - 1] != '.' && text[start - 1] != '*') --start;
  *componentLength = length - start;
  return text + start;
}

// True when no entry of the display's database can answer the question:
// Xrm would then give the fallback without being asked.
bool NoEntryCanAnswer(const char* name, size_t nameLength, const char* className, size_t classLength) {
  ScanMemo* memo = g_scanMemo;
  if (!memo) return false;
  if (!memo->leavesListed) {
    memo->leavesListed = true;
    if (XrmDatabase database = fe_fontScanDisplay ? XrmGetDatabase(fe_fontScanDisplay) : nullptr) {
      memo->anyQuark = XrmPermStringToQuark("?");
      XrmQuark none[1] = {NULLQUARK};
      XrmEnumerateDatabase(database, none, none, XrmEnumAllLevels, NoteLeaf, reinterpret_cast<XPointer>(memo));
    }
  }
  if (memo->anyLeaf) return false;
  for (auto [text, length] : {std::pair{name, nameLength}, std::pair{className, classLength}}) {
    size_t leafLength = 0;
    const char* leaf = LastComponent(text, length, &leafLength);
    if (memo->leaves.Find(leaf, leafLength, HashBytes(leaf, leafLength))) return false;
  }
  return true;
}

// Appends as snprintf into a buffer of `room` bytes would, cutting at its end.
struct BoundedText {
  char* text;
  size_t room, used = 0;
  BoundedText(char* buffer, size_t size) : text(buffer), room(size) { text[0] = '\0'; }
  BoundedText& operator<<(const char* part) {
    size_t length = std::strlen(part);
    size_t fits = std::min(length, room - 1 - used);
    std::memcpy(text + used, part, fits);
    used += fits;
    text[used] = '\0';
    return *this;
  }
};

const char* LookUpDocResource(const char* what, const char* key, const char* classTail, const char* category,
                              const char* fallbackKey) {
  char name[512], className[512];
  BoundedText nameText(name, sizeof name), classText(className, sizeof className);
  nameText << fe_fontAppClass << ".documentFonts." << what;
  if (key) nameText << "." << key;
  classText << fe_fontAppClass << ".DocumentFonts." << classTail;
  if (NoEntryCanAnswer(name, nameText.used, className, classText.used)) {
    const char* fallback = fallbackKey ? fallbackKey : key;
    return category ? fe_FontFallbackValue(category, fallback ? fallback : "") : nullptr;
  }
  return fe_FontResource(fe_fontScanDisplay, name, className, category, fallbackKey ? fallbackKey : key);
}

// "%s.documentFonts.<what>.<key>" with the class given.
const char* DocResource(const char* what, const char* key, const char* classTail, const char* category,
                        const char* fallbackKey = nullptr) {
  if (!g_scanMemo) return LookUpDocResource(what, key, classTail, category, fallbackKey);
  // What, class and category are literals of the callers: their addresses
  // tell the questions apart as well as their texts do.
  std::string& memoKey = g_scanMemo->key;
  const char* literals[3] = {what, classTail, category};
  memoKey.assign(reinterpret_cast<const char*>(literals), sizeof literals);
  for (const char* part : {key, fallbackKey}) {
    // A null part and an empty one ask different questions.
    memoKey += part ? '+' : '-';
    if (part) memoKey.append(part, std::strlen(part) + 1);
  }
  uint64_t hash = HashBytes(memoKey.data(), memoKey.size());
  if (const char* const* found = g_scanMemo->resources.Find(memoKey.data(), memoKey.size(), hash)) return *found;
  const char* value = LookUpDocResource(what, key, classTail, category, fallbackKey);
  g_scanMemo->resources.Put(memoKey.data(), memoKey.size(), hash, value);
  return value;
}

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

// Upper-cases the first ASCII letter of each blank-separated word.
std::string Capitalise(const char* text) {
  std::string out(text);
  bool start = true;
  for (char& ch : out) {
    if (start && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    start = ch == ' ';
  }
  return out;
}

std::string FoundryDisplay(const char* foundry) {
  if (const char* value = DocResource("foundry", foundry, "Foundry.Name", "foundry")) return value;
  return Capitalise(foundry);
}

std::string FamilyDisplay(const char* family) {
  if (const char* value = DocResource("family", family, "Family.Name", "family")) return value;
  return Capitalise(family);
}

int StyleOfPair(const char* pair) {
  const char* value = DocResource("face", pair, "Face.Name", "face");
  if (!value) return 0;
  if (!std::strcmp(value, "bold")) return 1;
  if (!std::strcmp(value, "boldItalic")) return 3;
  if (!std::strcmp(value, "italic")) return 2;
  return 0;
}

const char* LanguageLabel(const char* charsetName) {
  if (const char* value = DocResource("charsetlang", charsetName, "CharSetLang.Name", "charsetlang")) return value;
  return ScanMessage(1166, "Other");
}

int LookUpCharsetIndex(const char* name) {
  if (!std::strcmp(name, "x-ignore")) return 38;
  int id = I18N_CharsetIDFromName(name);
  int index = id & 0xff;
  if (id == CS_UNKNOWN || index >= kFontCharsetRows) return 38;
  return index;
}

int IndexOfCharsetName(const std::string& name) {
  if (!g_scanMemo) return LookUpCharsetIndex(name.c_str());
  uint64_t hash = HashBytes(name.data(), name.size());
  if (const int* found = g_scanMemo->charsetIndexes.Find(name.data(), name.size(), hash)) return *found;
  int index = LookUpCharsetIndex(name.c_str());
  g_scanMemo->charsetIndexes.Put(name.data(), name.size(), hash, index);
  return index;
}

// ---- Growing arrays ----------------------------------------------------------------------

fe_FontFace* AddFace(fe_FontPitch* list, const std::string& display, const char* foundry, const char* family) {
  if (list->count >= list->capacity) {
    int capacity = (list->capacity + 1) * 2;
    auto* faces = static_cast<fe_FontFace**>(std::realloc(list->faces, capacity * sizeof(fe_FontFace*)));
    if (!faces) return nullptr;
    list->faces = faces;
    list->capacity = static_cast<int16_t>(capacity);
  }
  auto* face = static_cast<fe_FontFace*>(std::calloc(1, sizeof(fe_FontFace)));
  if (!face) return nullptr;
  face->displayName = Dup(display.c_str());
  face->foundry = Dup(foundry);
  face->family = Dup(family);
  if (!face->displayName || !face->foundry || !face->family) {
    std::free(face->displayName);
    std::free(face->foundry);
    std::free(face->family);
    std::free(face);
    return nullptr;
  }
  list->faces[list->count++] = face;
  return face;
}

fe_FontFace* FindOrAddFace(fe_FontPitch* list, const std::string& display, const char* foundry, const char* family) {
  for (int i = 0; i < list->count; ++i)
    if (display == list->faces[i]->displayName) return list->faces[i];
  return AddFace(list, display, foundry, family);
}

fe_FontSize* FindOrAddSize(fe_FontSize** array, int16_t* capacity, int16_t* count, int size) {
  for (int i = 0; i < *count; ++i)
    if ((*array)[i].size == size) return &(*array)[i];
  if (*count >= *capacity) {
    int grown = *capacity * 2 + 2;
    auto* entries = static_cast<fe_FontSize*>(std::realloc(*array, grown * sizeof(fe_FontSize)));
    if (!entries) return nullptr;
    *array = entries;
    *capacity = static_cast<int16_t>(grown);
  }
  fe_FontSize* entry = &(*array)[(*count)++];
  std::memset(entry, 0, sizeof *entry);
  entry->size = size;
  return entry;
}

// The style slots the scan puts into the table come from blocks that go
// with the table (thousands a start, each freed only when the table is
// cleared).
struct SlotBlock {
  static constexpr int kSlots = 680;
  SlotBlock* next;
  int used;
  fe_FontName slots[kSlots];
};
SlotBlock* g_slotBlocks = nullptr;

fe_FontName* NewTableSlot() {
  if (!g_slotBlocks || g_slotBlocks->used == SlotBlock::kSlots) {
    auto* block = static_cast<SlotBlock*>(std::malloc(sizeof(SlotBlock)));
    if (!block) return nullptr;
    block->next = g_slotBlocks;
    block->used = 0;
    g_slotBlocks = block;
  }
  fe_FontName* slot = &g_slotBlocks->slots[g_slotBlocks->used++];
  std::memset(slot, 0, sizeof *slot);
  return slot;
}

bool IsBlockSlot(const void* pointer) {
  std::less<const void*> before;
  for (const SlotBlock* block = g_slotBlocks; block; block = block->next)
    if (!before(pointer, block->slots) && before(pointer, block->slots + SlotBlock::kSlots)) return true;
  return false;
}

void FreeSlotBlocks() {
  while (SlotBlock* block = g_slotBlocks) {
    g_slotBlocks = block->next;
    std::free(block);
  }
}

// So do the names a scan makes (the start-up scan makes about 5000). A
// name put in the table outside a scan, one listed font at a time, is
// allocated alone as before, and its holder may free and replace it.
struct NameBlock {
  static constexpr size_t kBytes = 16384 - 3 * sizeof(size_t);
  NameBlock* next;
  size_t used, size;
  char* Text() { return reinterpret_cast<char*>(this + 1); }
};
NameBlock* g_nameBlocks = nullptr;

char* NewTableName(size_t bytes) {
  if (!g_nameBlocks || g_nameBlocks->size - g_nameBlocks->used < bytes) {
    size_t size = std::max(bytes, NameBlock::kBytes);
    auto* block = static_cast<NameBlock*>(std::malloc(sizeof(NameBlock) + size));
    if (!block) return nullptr;
    block->next = g_nameBlocks;
    block->used = 0;
    block->size = size;
    g_nameBlocks = block;
  }
  char* name = g_nameBlocks->Text() + g_nameBlocks->used;
  g_nameBlocks->used += bytes;
  return name;
}

bool IsBlockName(const char* name) {
  std::less<const char*> before;
  for (NameBlock* block = g_nameBlocks; block; block = block->next)
    if (!before(name, block->Text()) && before(name, block->Text() + block->size)) return true;
  return false;
}

void FreeName(char* name) {
  if (!IsBlockName(name)) std::free(name);
}

void FreeNameBlocks() {
  while (NameBlock* block = g_nameBlocks) {
    g_nameBlocks = block->next;
    std::free(block);
  }
}

// Takes the pattern over; frees it when the slot is already taken.
void PutPattern(fe_FontSize* entry, int style, char* pattern) {
  if (!entry || !pattern || entry->styles[style]) {
    FreeName(pattern);
    return;
  }
  fe_FontName* slot = NewTableSlot();
  if (!slot) {
    FreeName(pattern);
    return;
  }
  slot->name = pattern;
  entry->styles[style] = slot;
}

// What the listed names of one foundry, family, spacing and registry share,
// whatever their weight, slant and size: the table row and lists, the
// display names, and the fields their patterns end with.
struct FaceBase {
  bool leftOut = false;
  bool lists[2] = {false, false};
  bool tailsMade = false;
  int index = 0;
  std::string foundry, family, registry, charsetName, display;
  const char* languageLabel = "";  // a resource or message text
  const char* xres = "*";
  const char* yres = "*";
  // The faces these names went into, kept while one scan fills the table.
  fe_FontFace* faces[2] = {nullptr, nullptr};
  // What follows the size in the patterns: the pixel pattern's tail, then
  // the point pattern's.
  std::string tails;
  size_t pixelTailLength = 0;
};

// One face and style: its base and what the weight and slant add.
struct FaceTraits {
  FaceBase* base = nullptr;
  int style = 0;
  std::string weightSlant;
  std::string head;  // the patterns' fields before the size
  FaceTraits() = default;
  FaceTraits(const FaceTraits&) = delete;
  FaceTraits& operator=(const FaceTraits&) = delete;
};

char* MadePattern(const FaceTraits& traits, bool pixel, int size) {
  const FaceBase& base = *traits.base;
  return fe_MakeFontPattern(pixel, base.foundry.c_str(), base.family.c_str(), traits.weightSlant.c_str(), size,
                            pixel ? nullptr : base.xres, pixel ? nullptr : base.yres, base.registry.c_str());
}

// fe_MakeFontPattern's name from the face's pieces, made once for all its
// sizes.
char* FacePattern(FaceTraits& traits, bool pixel, int size) {
  FaceBase& base = *traits.base;
  if (size < 0) return MadePattern(traits, pixel, size);
  if (!base.tailsMade) {
    base.tails.append("-*-*-*-*-*-").append(base.registry);
    base.pixelTailLength = base.tails.size();
    base.tails.append("-").append(base.xres).append("-").append(base.yres).append("-*-*-").append(base.registry);
    base.tailsMade = true;
  }
  std::string& head = traits.head;
  if (head.empty()) {
    head.reserve(base.foundry.size() + base.family.size() + traits.weightSlant.size() + 8);
    head.append("-").append(base.foundry).append("-").append(base.family).append("-");
    head.append(traits.weightSlant).append("-*-*-");
  }
  const char* tail = base.tails.data() + (pixel ? 0 : base.pixelTailLength);
  size_t tailLength = pixel ? base.pixelTailLength : base.tails.size() - base.pixelTailLength;
  // Size 0 keeps "%d", and a '%' of a field would be doubled.
  if (size == 0 && (head.find('%') != std::string::npos || std::memchr(tail, '%', tailLength)))
    return MadePattern(traits, pixel, size);
  char digits[16];
  char* d = digits + sizeof digits;
  for (unsigned n = static_cast<unsigned>(size); n; n /= 10) *--d = static_cast<char>('0' + n % 10);
  if (size == 0) {
    *--d = 'd';
    *--d = '%';
  }
  size_t digitCount = static_cast<size_t>(digits + sizeof digits - d);
  size_t lead = pixel ? 0 : 2;  // the point pattern leaves the pixel size open
  size_t length = head.size() + lead + digitCount + tailLength;
  char* out = g_scanMemo ? NewTableName(length + 1) : static_cast<char*>(std::malloc(length + 1));
  if (!out) return nullptr;
  char* w = out;
  std::memcpy(w, head.data(), head.size());
  w += head.size();
  if (!pixel) {
    *w++ = '*';
    *w++ = '-';
  }
  std::memcpy(w, d, digitCount);
  w += digitCount;
  std::memcpy(w, tail, tailLength);
  w[tailLength] = '\0';
  return out;
}

void LabelRow(fe_FontCharSet& row, const FaceBase& base) {
  if (row.label) return;
  char label[512];
  if (base.index == 38) std::snprintf(label, sizeof label, "%s", ScanMessage(1165, "User-Defined"));
  else std::snprintf(label, sizeof label, "%s (%s)", base.languageLabel, base.charsetName.c_str());
  char canonical[64];
  I18N_CharsetNameInto(fe_CharsetFullId(base.index), canonical);
  row.label = Dup(label);
  std::free(row.name);
  row.name = Dup(canonical);
}

std::string FaceDisplayName(int index, const std::string& foundryDisplay, const std::string& familyDisplay,
                            const std::string& registry) {
  if (index == 38)
    return foundryDisplay.empty() ? familyDisplay + " (" + registry + ")"
                                  : familyDisplay + " (" + foundryDisplay + ", " + registry + ")";
  return foundryDisplay.empty() ? familyDisplay : familyDisplay + " (" + foundryDisplay + ")";
}

// The faces of the lists by display name while the listed names go in: the
// table is cleared first and every face of the pass is made here, so a
// face missing from it is missing from its list.
TextMemo<fe_FontFace*>* g_listFaces = nullptr;

fe_FontFace* ListFace(fe_FontPitch* list, const FaceBase& base) {
  std::string& key = g_scanMemo->key;
  key.assign(reinterpret_cast<const char*>(&list), sizeof list);
  key += base.display;
  uint64_t hash = HashBytes(key.data(), key.size());
  if (fe_FontFace* const* found = g_listFaces->Find(key.data(), key.size(), hash)) return *found;
  fe_FontFace* face = AddFace(list, base.display, base.foundry.c_str(), base.family.c_str());
  if (face) g_listFaces->Put(key.data(), key.size(), hash, face);
  return face;
}

// One size of a face: a pattern is made only for a style slot still empty.
void AddToTable(FaceTraits& traits, int pixelSize, int pointSize, bool keepFaces) {
  FaceBase& base = *traits.base;
  fe_FontCharSet& row = fe_FontCharSets[base.index];
  LabelRow(row, base);
  for (int pitch = 0; pitch < 2; ++pitch) {
    if (!base.lists[pitch]) continue;
    fe_FontFace* face = base.faces[pitch];
    if (!face) {
      face = g_listFaces ? ListFace(&row.pitches[pitch], base)
                         : FindOrAddFace(&row.pitches[pitch], base.display, base.foundry.c_str(), base.family.c_str());
      if (!face) continue;
      if (keepFaces) base.faces[pitch] = face;
    }
    fe_FontSize* pixel = FindOrAddSize(&face->pixelSizes, &face->pixelCapacity, &face->pixelCount, pixelSize);
    if (pixel && !pixel->styles[traits.style]) PutPattern(pixel, traits.style, FacePattern(traits, true, pixelSize));
    fe_FontSize* point = FindOrAddSize(&face->pointSizes, &face->pointCapacity, &face->pointCount, pointSize);
    if (point && !point->styles[traits.style]) PutPattern(point, traits.style, FacePattern(traits, false, pointSize));
  }
}

// The fields of one listed name, pointing into it.
struct NameFields {
  const char* start[13];
  size_t length[13];
  std::string text(int i) const { return std::string(start[i], length[i]); }
};

bool SplitName(const char* xlfd, NameFields* fields) {
  if (!xlfd || xlfd[0] != '-') return false;
  // Twelve fields end at a dash each; the registry and encoding stay
  // together and need one dash more. The dashes are found sixteen bytes at
  // a time.
  const char* end = xlfd + std::strlen(xlfd);
  const char* start = xlfd + 1;
  int field = 0;
  const __m128i dashByte = _mm_set1_epi8('-');
  for (const char* w = start; w < end; w += 16) {
    __m128i block;
    if (end - w >= 16) {
      block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    } else {
      alignas(16) char last[16] = {};
      std::memcpy(last, w, static_cast<size_t>(end - w));
      block = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    }
    auto dashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, dashByte)));
    for (; dashes; dashes &= dashes - 1) {
      const char* dash = w + __builtin_ctz(dashes);
      if (field == 12) {
        fields->start[12] = start;
        fields->length[12] = static_cast<size_t>(end - start);
        return true;
      }
      fields->start[field] = start;
      fields->length[field] = static_cast<size_t>(dash - start);
      ++field;
      start = dash + 1;
    }
  }
  return false;
}

// Fills a base from a listed name's fields; the resource answers asked
// for depend on nothing else.
void DescribeBase(const NameFields& fields, FaceBase* base) {
  base->foundry = fields.text(0);
  base->family = fields.text(1);
  base->registry = fields.text(12);
  const std::string& foundry = base->foundry;
  const std::string& family = base->family;
  const std::string& registry = base->registry;

  char key[512];
  {
    BoundedText text(key, sizeof key);
    text << foundry.c_str() << "." << registry.c_str();
  }
  const char* skip = DocResource("skipFoundry", key, "SkipFoundry.Foundry.CharSet", nullptr);
  if (skip && strcasecmp(skip, "skip") == 0) {
    base->leftOut = true;
    return;
  }
  std::string foundryDisplay = FoundryDisplay(foundry.c_str());
  std::string familyDisplay = FamilyDisplay(family.c_str());

  {
    BoundedText text(key, sizeof key);
    text << family.c_str() << "." << registry.c_str();
  }
  const char* named = DocResource("charset", key, "CharSet.Family.Name", "charset", registry.c_str());
  base->charsetName = named ? named : (registry == "iso8859-1" ? "iso-8859-1" : registry);
  base->index = IndexOfCharsetName(base->charsetName);
  if (fe_CharsetFontType(base->index) == FE_FONT_COMPOSITE) {
    base->leftOut = true;
    return;
  }
  base->languageLabel = LanguageLabel(base->charsetName.c_str());

  char spacing = fields.length[10] ? fields.start[10][0] : '\0';
  if (spacing == 'm' || spacing == 'c') {
    base->lists[0] = base->index != 2;
    base->lists[1] = true;
  } else if (spacing == 'p') {
    base->lists[0] = true;
    base->lists[1] = false;
  } else {
    base->lists[0] = base->lists[1] = true;
  }
  const char* xres = DocResource("xResolution", base->charsetName.c_str(), "XResolution.CharSet", "xResolution");
  const char* yres = DocResource("yResolution", base->charsetName.c_str(), "YResolution.CharSet", "yResolution");
  if (xres) base->xres = xres;
  if (yres) base->yres = yres;
  base->display = FaceDisplayName(base->index, foundryDisplay, familyDisplay, registry);
}

// Bases by foundry, family, spacing letter and registry while the listed
// names go in (a few faces each: the weights and slants of a family).
struct BaseMemo {
  std::deque<FaceBase> bases;  // stable addresses
  TextMemo<FaceBase*> index{128};
  std::string key;
};
BaseMemo* g_baseMemo = nullptr;

FaceBase* RememberedBase(const NameFields& fields) {
  std::string& key = g_baseMemo->key;
  // Foundry and family hold no dash, and the spacing is one letter.
  key.assign(fields.start[0], fields.length[0]);
  key += '-';
  key.append(fields.start[1], fields.length[1]);
  key += '-';
  key += fields.length[10] ? fields.start[10][0] : '\0';
  key.append(fields.start[12], fields.length[12]);
  uint64_t hash = HashBytes(key.data(), key.size());
  if (FaceBase* const* found = g_baseMemo->index.Find(key.data(), key.size(), hash)) return *found;
  FaceBase* base = &g_baseMemo->bases.emplace_back();
  g_baseMemo->index.Put(key.data(), key.size(), hash, base);
  DescribeBase(fields, base);
  return base;
}

// The base comes from the scan's memo when there is one, else it is `own`.
void DescribeFace(const NameFields& fields, FaceTraits* traits, FaceBase* own) {
  traits->weightSlant = fields.text(2) + "-" + fields.text(3);
  if (g_baseMemo) {
    traits->base = RememberedBase(fields);
  } else {
    DescribeBase(fields, own);
    traits->base = own;
  }
  if (!traits->base->leftOut) traits->style = StyleOfPair(traits->weightSlant.c_str());
}

}  // namespace

// ---- Patterns ------------------------------------------------------------------------------

char* fe_MakeFontPattern(bool pixel, const char* foundry, const char* family, const char* weightSlant, int size,
                         const char* xres, const char* yres, const char* registry) {
  // A size of 0 keeps "%d" for the size to come; the fields then have their
  // '%' doubled so that the number is the only directive. The scan makes
  // thousands of these, so the name is measured first and made in one piece.
  bool pattern = size == 0;
  char number[16];
  if (pattern) std::snprintf(number, sizeof number, "%%d");
  else std::snprintf(number, sizeof number, "%d", size);
  struct Piece {
    const char* text;
    bool field;
  };
  Piece pieces[16];
  int n = 0;
  auto put = [&](const char* text, bool field) { pieces[n++] = {text ? text : "", field}; };
  put("-", false);
  put(foundry, true);
  put("-", false);
  put(family, true);
  put("-", false);
  put(weightSlant, true);
  put("-*-*-", false);
  if (pixel) {
    put(number, false);
    put("-*-*-*-*-*-", false);
  } else {
    put("*-", false);
    put(number, false);
    put("-", false);
    put(xres, true);
    put("-", false);
    put(yres, true);
    put("-*-*-", false);
  }
  put(registry, true);
  size_t lengths[16];
  size_t length = 0;
  for (int k = 0; k < n; ++k) {
    lengths[k] = std::strlen(pieces[k].text);
    length += lengths[k];
    if (pattern && pieces[k].field)
      for (const char* p = pieces[k].text; *p; ++p) length += *p == '%';
  }
  char* out = static_cast<char*>(std::malloc(length + 1));
  if (!out) return nullptr;
  char* w = out;
  for (int k = 0; k < n; ++k) {
    if (!pattern || !pieces[k].field) {
      std::memcpy(w, pieces[k].text, lengths[k]);
      w += lengths[k];
      continue;
    }
    for (const char* p = pieces[k].text; *p; ++p) {
      *w++ = *p;
      if (*p == '%') *w++ = '%';
    }
  }
  *w = '\0';
  return out;
}

char* fe_FormatFontPattern(const char* pattern, int size) {
  if (!pattern) return nullptr;
  std::string out;
  int numbers = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
    } else if (*p == 'd' && numbers == 0) {
      out += std::to_string(size);
      ++numbers;
    } else {
      return nullptr;  // any other directive: not a pattern we made
    }
  }
  if (numbers != 1) return nullptr;
  return strdup(out.c_str());
}

// ---- One listed name --------------------------------------------------------------------------

namespace {

// Names of one face differ only in their sizes, resolutions and widths: the
// scan describes each face once. The key is foundry to slant, the spacing
// letter and the registry, pointing into the listed name (the names outlive
// the pass); the server lists the sizes of a face one after another, so the
// face of the name before is tried first.
struct FaceKey {
  const char* head;
  size_t headLength;
  char spacing;
  const char* registry;
  size_t registryLength;
  uint64_t hash;
  bool SameFields(const FaceKey& other) const {
    return headLength == other.headLength && spacing == other.spacing && registryLength == other.registryLength &&
           !std::memcmp(head, other.head, headLength) && !std::memcmp(registry, other.registry, registryLength);
  }
  bool operator==(const FaceKey& other) const { return hash == other.hash && SameFields(other); }
};

struct FaceMemo {
  struct Entry {
    FaceKey key;
    FaceTraits traits;
  };
  std::deque<Entry> entries;                                    // stable addresses
  std::vector<int32_t> slots = std::vector<int32_t>(1024, -1);  // indexes into entries
  Entry* last = nullptr;
};
FaceMemo* g_faceMemo = nullptr;

FaceTraits* RememberedFace(const NameFields& fields) {
  FaceKey key;
  key.head = fields.start[0];
  key.headLength = static_cast<size_t>(fields.start[3] + fields.length[3] - fields.start[0]);
  key.spacing = fields.length[10] ? fields.start[10][0] : '\0';
  key.registry = fields.start[12];
  key.registryLength = fields.length[12];
  FaceMemo& memo = *g_faceMemo;
  if (memo.last && memo.last->key.SameFields(key)) return &memo.last->traits;
  key.hash = HashBytes(key.registry, key.registryLength,
                       HashBytes(key.head, key.headLength) ^ static_cast<unsigned char>(key.spacing));
  size_t mask = memo.slots.size() - 1;
  size_t i = key.hash & mask;
  for (; memo.slots[i] >= 0; i = (i + 1) & mask) {
    FaceMemo::Entry& entry = memo.entries[static_cast<size_t>(memo.slots[i])];
    if (entry.key == key) {
      memo.last = &entry;
      return &entry.traits;
    }
  }
  if ((memo.entries.size() + 1) * 2 > memo.slots.size()) {
    memo.slots.assign(memo.slots.size() * 2, -1);
    mask = memo.slots.size() - 1;
    for (size_t k = 0; k < memo.entries.size(); ++k) {
      size_t j = memo.entries[k].key.hash & mask;
      while (memo.slots[j] >= 0) j = (j + 1) & mask;
      memo.slots[j] = static_cast<int32_t>(k);
    }
    i = key.hash & mask;
    while (memo.slots[i] >= 0) i = (i + 1) & mask;
  }
  memo.slots[i] = static_cast<int32_t>(memo.entries.size());
  memo.last = &memo.entries.emplace_back();
  memo.last->key = key;
  DescribeFace(fields, &memo.last->traits, nullptr);
  return &memo.last->traits;
}

}  // namespace

namespace {

// atoi of a field as its own string.
int FieldNumber(const NameFields& fields, int i) {
  // Nine digits or fewer, nothing else: atoi's number without its parser.
  if (fields.length[i] > 0 && fields.length[i] <= 9) {
    int number = 0;
    size_t k = 0;
    for (; k < fields.length[i]; ++k) {
      unsigned digit = static_cast<unsigned char>(fields.start[i][k]) - '0';
      if (digit > 9) break;
      number = number * 10 + static_cast<int>(digit);
    }
    if (k == fields.length[i]) return number;
  }
  char text[32];
  if (fields.length[i] >= sizeof text) return std::atoi(fields.text(i).c_str());
  std::memcpy(text, fields.start[i], fields.length[i]);
  text[fields.length[i]] = '\0';
  return std::atoi(text);
}

}  // namespace

bool fe_AddListedFont(const char* xlfd) {
  NameFields fields;
  if (!SplitName(xlfd, &fields)) return false;
  FaceTraits local;
  FaceBase localBase;
  FaceTraits* traits = g_faceMemo ? RememberedFace(fields) : (DescribeFace(fields, &local, &localBase), &local);
  if (traits->base->leftOut) return false;
  int pixelSize = FieldNumber(fields, 6);
  int pointSize = FieldNumber(fields, 7);
  if (pixelSize < 0 || pointSize < 0) return false;
  AddToTable(*traits, pixelSize, pointSize, traits != &local);
  return true;
}

void fe_AddListedFonts(char** names, int count) {
  // The resource database does not change while the names go in.
  std::optional<ScanMemo> resources;
  FaceMemo faces;
  BaseMemo bases;
  TextMemo<fe_FontFace*> listFaces(256);
  ScanMemo* outer = g_scanMemo;
  if (!outer) g_scanMemo = &resources.emplace();
  g_faceMemo = &faces;
  fe_ClearFontTable();
  g_listFaces = &listFaces;
  g_baseMemo = &bases;
  for (int i = 0; i < count; ++i) fe_AddListedFont(names[i]);
  g_baseMemo = nullptr;
  g_listFaces = nullptr;
  g_faceMemo = nullptr;
  g_scanMemo = outer;
}

// ---- Pseudo-font faces -------------------------------------------------------------------------

namespace {

const int kPseudoSizes[18] = {0, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 48, 60, 72};
const char* const kPseudoPairs[4] = {"medium-r", "bold-r", "medium-i", "bold-i"};

void AddPseudoFaces(const char* family, int pitch) {
  FaceBase base;
  const char* familyName = DocResource("family", family, "Family.Name", "family");
  const char* foundryName = DocResource("foundry", "zqPseudoFont", "Foundry.Name", "foundry");
  const char* language = DocResource("charsetlang", "unicode-2-0", "CharSetLang.Name", "charsetlang");
  base.index = 34;
  base.lists[0] = pitch == 0;
  base.lists[1] = pitch == 1;
  base.foundry = "zqPseudoFont";
  base.family = family;
  base.registry = "unicode-2-0";
  base.languageLabel = language ? language : "unicode-2-0";
  base.charsetName = "unicode-2-0";
  base.display =
      FaceDisplayName(34, foundryName ? foundryName : "zqPseudoFont", familyName ? familyName : family, "unicode-2-0");
  FaceTraits styles[4];
  for (int style = 0; style < 4; ++style) {
    FaceTraits& traits = styles[style];
    traits.base = &base;
    traits.style = style;
    traits.weightSlant = kPseudoPairs[style];
  }
  for (int size : kPseudoSizes)
    for (FaceTraits& traits : styles) AddToTable(traits, size * 10, size * 10, true);
}

void FillStyles(fe_FontSize* entry) {
  fe_FontName** s = entry->styles;
  auto pick = [](fe_FontName*& slot, fe_FontName* a, fe_FontName* b, fe_FontName* c) {
    if (!slot) slot = a ? a : b ? b : c;
  };
  pick(s[0], s[1], s[2], s[3]);
  pick(s[1], s[3], s[2], s[0]);
  pick(s[2], s[3], s[1], s[0]);
  pick(s[3], s[1], s[2], s[0]);
}

bool CopyList(const fe_FontPitch& from, fe_FontPitch* to) {
  auto* faces = static_cast<fe_FontFace**>(std::calloc(from.count ? from.count : 1, sizeof(fe_FontFace*)));
  if (!faces) return false;
  int made = 0;
  bool ok = true;
  for (int i = 0; i < from.count && ok; ++i) {
    const fe_FontFace* source = from.faces[i];
    auto* face = static_cast<fe_FontFace*>(std::calloc(1, sizeof(fe_FontFace)));
    if (!face) {
      ok = false;
      break;
    }
    faces[made++] = face;
    face->displayName = Dup(source->displayName);
    face->foundry = Dup(source->foundry);
    face->family = Dup(source->family);
    face->flags = source->flags & (FE_FACE_DEFAULT | FE_FACE_SCALABLE);
    face->defaultSize = source->defaultSize;
    if (source->pointCount) {
      face->pointSizes = static_cast<fe_FontSize*>(std::malloc(source->pointCount * sizeof(fe_FontSize)));
      if (face->pointSizes) {
        std::memcpy(face->pointSizes, source->pointSizes, source->pointCount * sizeof(fe_FontSize));
        face->pointCapacity = face->pointCount = source->pointCount;
      }
    }
    if (!(source->flags & FE_FACE_SCALABLE) && (source->flags & FE_FACE_STEPS)) {
      std::memcpy(face->steps, source->steps, sizeof face->steps);
      face->flags |= FE_FACE_STEPS;
    }
    ok = face->displayName && face->foundry && face->family && (!source->pointCount || face->pointSizes);
  }
  if (!ok) {
    for (int i = 0; i < made; ++i) {
      std::free(faces[i]->displayName);
      std::free(faces[i]->foundry);
      std::free(faces[i]->family);
      std::free(faces[i]->pointSizes);
      std::free(faces[i]);
    }
    std::free(faces);
    return false;
  }
  to->faces = faces;
  to->capacity = to->count = from.count;
  to->defaultFace = nullptr;
  return true;
}

}  // namespace

// ---- Clearing, sorting and defaults ----------------------------------------------------------------

void fe_ClearFontTable() {
  fe_ForgetMadeSizeFonts();
  std::unordered_set<void*> slots, records, faces;
  for (fe_FontCharSet& row : fe_FontCharSets) {
    for (fe_FontPitch& list : row.pitches) {
      if (list.defaultFace) faces.insert(list.defaultFace);
      for (int i = 0; i < list.count; ++i) faces.insert(list.faces[i]);
      std::free(list.faces);
    }
  }
  for (void* pointer : faces) {
    auto* face = static_cast<fe_FontFace*>(pointer);
    for (int i = 0; i < face->pointCount; ++i)
      for (fe_FontName* slot : face->pointSizes[i].styles) slots.insert(slot);
    for (int i = 0; i < face->pixelCount; ++i)
      for (fe_FontName* slot : face->pixelSizes[i].styles) slots.insert(slot);
    // A charset's made-up default face has no size lists: its steps are
    // records of their own.
    if ((face->flags & FE_FACE_SCALABLE) || (!face->pointSizes && !face->pixelSizes))
      for (fe_FontSize* step : face->steps) records.insert(step);
    for (fe_FontSize* made = face->madeSizes; made; made = made->next) records.insert(made);
  }
  // Opened fonts stay open for the run (views made before the clear may
  // still draw with them); they are kept where the leak check sees them.
  static auto* kept = new std::vector<void*>;
  for (void* pointer : slots)
    if (pointer && static_cast<fe_FontName*>(pointer)->font) kept->push_back(static_cast<fe_FontName*>(pointer)->font);
  for (void* record : records)
    if (record)
      for (fe_FontName* slot : static_cast<fe_FontSize*>(record)->styles)
        if (slot && slot->font) kept->push_back(slot->font);
  if (fe_FixedFont) kept->push_back(fe_FixedFont);
  // Step and made records own their slots.
  for (void* record : records) {
    if (!record) continue;
    for (fe_FontName* slot : static_cast<fe_FontSize*>(record)->styles) slots.erase(slot);
  }
  for (void* pointer : slots) {
    if (!pointer) continue;
    FreeName(static_cast<fe_FontName*>(pointer)->name);
    if (!IsBlockSlot(pointer)) std::free(pointer);
  }
  FreeSlotBlocks();
  FreeNameBlocks();
  for (void* record : records) fe_FreeSizeRecord(static_cast<fe_FontSize*>(record));
  for (void* pointer : faces) {
    auto* face = static_cast<fe_FontFace*>(pointer);
    std::free(face->displayName);
    std::free(face->foundry);
    std::free(face->family);
    std::free(face->pixelSizes);
    std::free(face->pointSizes);
    std::free(face);
  }
  for (fe_FontCharSet& row : fe_FontCharSets) {
    std::free(row.label);
    std::free(row.name);
    row = fe_FontCharSet{};
  }
}

namespace {

// std::stable_sort's order; short arrays (nearly all of them, and mostly in
// order already) are sorted in place instead of through a buffer.
template <typename T, typename Less>
void StableSort(T* begin, T* end, Less less) {
  if (end - begin > 32) {
    std::stable_sort(begin, end, less);
    return;
  }
  for (T* i = begin + (begin != end); i < end; ++i) {
    if (!less(*i, *(i - 1))) continue;
    T moving = std::move(*i);
    T* j = i;
    for (; j > begin && less(moving, *(j - 1)); --j) *j = std::move(*(j - 1));
    *j = std::move(moving);
  }
}

}  // namespace

void fe_SortFontTable() {
  for (int i = 0; i < kFontCharsetRows; ++i) fe_SortedCharsets[i] = i;
  std::stable_sort(fe_SortedCharsets, fe_SortedCharsets + kFontCharsetRows, [](int a, int b) {
    const char* la = fe_FontCharSets[a].label;
    const char* lb = fe_FontCharSets[b].label;
    if (!la || !lb) return la && !lb;
    return std::strcmp(la, lb) < 0;
  });
  auto bySize = [](const fe_FontSize& a, const fe_FontSize& b) { return a.size < b.size; };
  auto byName = [](const fe_FontFace* a, const fe_FontFace* b) {
    return std::strcmp(a->displayName, b->displayName) < 0;
  };
  for (fe_FontCharSet& row : fe_FontCharSets) {
    for (fe_FontPitch& list : row.pitches) {
      StableSort(list.faces, list.faces + list.count, byName);
      for (int i = 0; i < list.count; ++i) {
        fe_FontFace* face = list.faces[i];
        StableSort(face->pixelSizes, face->pixelSizes + face->pixelCount, bySize);
        StableSort(face->pointSizes, face->pointSizes + face->pointCount, bySize);
      }
    }
  }
}

void fe_SetDefaultCharset(const char* name) {
  for (fe_FontCharSet& row : fe_FontCharSets) row.flags &= static_cast<uint8_t>(~FE_CHARSET_DEFAULT);
  int index = fe_CharsetIndex(I18N_CharsetIDFromName(name));
  if (fe_FontCharSets[index].label) {
    fe_FontCharSets[index].flags |= FE_CHARSET_DEFAULT;
    return;
  }
  for (fe_FontCharSet& row : fe_FontCharSets) {
    if (row.label) {
      row.flags |= FE_CHARSET_DEFAULT;
      return;
    }
  }
  std::fputs("no recognized font charsets!\n", stderr);
  std::exit(1);
}

void fe_ApplyFontLine(const char* line) {
  if (!line) return;
  std::string parts[6];
  const char* p = line;
  for (int i = 0; i < 5; ++i) {
    const char* dash = std::strchr(p, '-');
    if (!dash) return;
    parts[i].assign(p, dash - p);
    p = dash + 1;
  }
  parts[5] = p;
  fe_FontCharSet* row = nullptr;
  for (fe_FontCharSet& r : fe_FontCharSets) {
    if (r.label && r.name && parts[5] == r.name) {
      row = &r;
      break;
    }
  }
  if (!row) return;
  fe_FontPitch& list = row->pitches[parts[4].compare(0, 1, "p") == 0 ? 0 : 1];
  fe_FontFace* face = nullptr;
  for (int i = 0; i < list.count && !face; ++i)
    if (parts[0] == list.faces[i]->foundry && parts[1] == list.faces[i]->family) face = list.faces[i];
  if (!face) return;
  // Steps made under the old scalability go before it changes.
  fe_ResetFaceSizes(face);
  for (int i = 0; i < list.count; ++i) list.faces[i]->flags &= static_cast<uint8_t>(~FE_FACE_DEFAULT);
  face->flags |= FE_FACE_DEFAULT;
  list.defaultFace = face;

  bool scalable = parts[3].compare(0, 1, "s") == 0;
  if (face->pointCount && face->pointSizes[0].size != 0) scalable = false;
  if (face->pointCount == 1 && face->pointSizes[0].size == 0) scalable = true;
  if (scalable) face->flags |= FE_FACE_SCALABLE;
  else face->flags &= static_cast<uint8_t>(~FE_FACE_SCALABLE);

  int size = std::atoi(parts[2].c_str());
  fe_FontSize* exact = nullptr;
  for (int i = 0; i < face->pointCount && !exact; ++i)
    if (face->pointSizes[i].size == size) exact = &face->pointSizes[i];
  fe_FontSize* flagged = exact ? exact : (scalable && face->pointCount ? &face->pointSizes[0] : nullptr);
  if (flagged) {
    for (int i = 0; i < face->pointCount; ++i) face->pointSizes[i].flags &= static_cast<uint8_t>(~FE_SIZE_DEFAULT);
    flagged->flags |= FE_SIZE_DEFAULT;
    if (!exact) face->defaultSize = size;
  }
}

void fe_ApplyFontDefaults() {
  const char* charset = DocResource("defaultCharSet", nullptr, "DefaultCharSet", nullptr);
  fe_SetDefaultCharset(charset ? charset : "iso-8859-1");

  static const char* const kPitchWords[2] = {"prop", "fixed"};
  for (fe_FontCharSet& row : fe_FontCharSets) {
    if (!row.label) continue;
    for (int pitch = 0; pitch < 2; ++pitch) {
      char key[512];
      std::snprintf(key, sizeof key, "%s.%s", row.name, kPitchWords[pitch]);
      const char* value = DocResource("defaultFont", key, "DefaultFont.CharSet.Pitch", "defaultFont");
      if (!value) continue;
      std::string line = std::string(value) + "-" + kPitchWords[pitch] + "-" + row.name;
      fe_ApplyFontLine(line.c_str());
    }
  }
  for (fe_FontCharSet& row : fe_FontCharSets) {
    for (fe_FontPitch& list : row.pitches) {
      for (int i = 0; i < list.count; ++i) {
        fe_FontFace* face = list.faces[i];
        for (int k = 0; k < face->pointCount; ++k) FillStyles(&face->pointSizes[k]);
        bool flagged = false;
        for (int k = 0; k < face->pointCount; ++k) flagged |= (face->pointSizes[k].flags & FE_SIZE_DEFAULT) != 0;
        if (face->pointCount && !flagged) face->pointSizes[(face->pointCount + 1) / 2 - 1].flags |= FE_SIZE_DEFAULT;
        if (face->pointCount == 1 && face->pointSizes[0].size == 0) face->flags |= FE_FACE_SCALABLE;
      }
      fe_FontFace* chosen = nullptr;
      for (int i = 0; i < list.count && !chosen; ++i)
        if (list.faces[i]->flags & FE_FACE_DEFAULT) chosen = list.faces[i];
      if (!chosen && list.count) {
        chosen = list.faces[0];
        chosen->flags |= FE_FACE_DEFAULT;
      }
      if (chosen) {
        list.defaultFace = chosen;
        fe_ResetFaceSizes(chosen);
      }
    }
  }
  for (fe_FontCharSet& row : fe_FontCharSets) {
    if (!row.label) continue;
    fe_FontPitch* lists = row.pitches;
    int from = -1;
    if (lists[0].count && !lists[1].count) from = 0;
    if (lists[1].count && !lists[0].count) from = 1;
    if (from < 0) continue;
    if (!CopyList(lists[from], &lists[1 - from])) {
      std::free(row.label);
      row.label = nullptr;
    }
  }
}

void fe_HandCharsetsToCharsetModule() {
  auto* ids = static_cast<int16_t*>(std::calloc(kFontCharsetRows + 1, sizeof(int16_t)));
  if (!ids) return;
  int n = 0;
  for (int i = 1; i < kFontCharsetRows; ++i)
    if (i != 32 && fe_FontCharSets[i].label) ids[n++] = static_cast<int16_t>(fe_CharsetFullId(i));
  ids[n] = 0;
  I18N_SetSupportedCharsets(ids);
}

// ---- Font lines ---------------------------------------------------------------------------------------

fe_FontPrefLine* fe_FontPrefLines() {
  fe_FontPrefLine* head = nullptr;
  static const char* const kPitchWords[2] = {"prop", "fixed"};
  for (fe_FontCharSet& row : fe_FontCharSets) {
    if (!row.label) continue;
    for (int pitch = 0; pitch < 2; ++pitch) {
      const fe_FontPitch& list = row.pitches[pitch];
      for (int i = 0; i < list.count; ++i) {
        const fe_FontFace* face = list.faces[i];
        if (!(face->flags & FE_FACE_DEFAULT)) continue;
        for (int k = 0; k < face->pointCount; ++k) {
          if (!(face->pointSizes[k].flags & FE_SIZE_DEFAULT)) continue;
          char text[1024];
          std::snprintf(text, sizeof text, "%s-%s-%d-%s-%s-%s\n", face->foundry, face->family, face->pointSizes[k].size,
                        (face->flags & FE_FACE_SCALABLE) ? "scale" : "noscale", kPitchWords[pitch], row.name);
          auto* line = static_cast<fe_FontPrefLine*>(std::malloc(sizeof(fe_FontPrefLine)));
          if (!line) continue;
          line->line = strdup(text);
          if (!line->line) {
            std::free(line);
            continue;
          }
          line->next = head;
          head = line;
        }
      }
    }
  }
  return head;
}

void fe_FreeFontPrefLines(fe_FontPrefLine* list) {
  while (list) {
    fe_FontPrefLine* next = list->next;
    std::free(list->line);
    std::free(list);
    list = next;
  }
}

void fe_ApplyFontPreferences(const char* charsetName, const char* specList) {
  if (charsetName && *charsetName) fe_SetDefaultCharset(charsetName);
  if (!specList) return;
  std::string lines(specList);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find(',', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) fe_ApplyFontLine(line.c_str());
    start = end + 1;
  }
}

char* fe_FontSpecListText() {
  std::string text;
  fe_FontPrefLine* list = fe_FontPrefLines();
  for (fe_FontPrefLine* line = list; line; line = line->next) {
    std::string one(line->line);
    if (!one.empty() && one.back() == '\n') one.pop_back();
    text += one + ",";
  }
  fe_FreeFontPrefLines(list);
  return strdup(text.c_str());
}

const char* fe_DefaultCharsetName() {
  for (const fe_FontCharSet& row : fe_FontCharSets)
    if ((row.flags & FE_CHARSET_DEFAULT) && row.name) return row.name;
  return "";
}

// ---- The scan ------------------------------------------------------------------------------------------

namespace {

// The display whose locale font-set charsets are still to be made, and the
// list made last (the only one freed here).
Display* g_localeFontSetDisplay = nullptr;
uint8_t* g_localeFontSetList = nullptr;

void MakeLocaleFontSetCharsets(Display* display) {
  if (fe_LocaleFontSetCharsets == g_localeFontSetList) fe_LocaleFontSetCharsets = nullptr;
  std::free(g_localeFontSetList);
  g_localeFontSetList = nullptr;
  char** missing = nullptr;
  int missingCount = 0;
  char* defaultString = nullptr;
  XFontSet set = XCreateFontSet(display, "*-iso8859-1", &missing, &missingCount, &defaultString);
  if (set && missingCount > 0) {
    auto* list = static_cast<uint8_t*>(std::calloc(missingCount + 2, 1));
    if (list) {
      int n = 0;
      list[n++] = 2;
      for (int i = 0; i < missingCount; ++i) {
        std::string lower(missing[i]);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        char name[512], className[512];
        std::snprintf(name, sizeof name, "%s.documentFonts.charset.%s", fe_fontAppClass, lower.c_str());
        std::snprintf(className, sizeof className, "%s.DocumentFonts.CharSet.Name", fe_fontAppClass);
        const char* value = fe_FontResource(display, name, className, "charset", lower.c_str());
        if (!value || !std::strcmp(value, "x-ignore")) continue;
        int id = I18N_CharsetIDFromName(value);
        if (id == CS_UNKNOWN || (id & 0xff) >= kFontCharsetRows) continue;
        list[n++] = static_cast<uint8_t>(id & 0xff);
      }
      list[n] = 0;
      fe_LocaleFontSetCharsets = g_localeFontSetList = list;
    }
  }
  if (missing) XFreeStringList(missing);
  if (set) XFreeFontSet(display, set);
}

}  // namespace

// ---- The server's font names ----------------------------------------------------------------

namespace {

constexpr char kEveryFont[] = "-*-*-*-*-*-*-*-*-*-*-*-*-*-*";

// The request sent ahead by fe_RequestServerFonts.
struct PendingFontNames {
  Display* display = nullptr;
  unsigned int sequence = 0;
} g_pendingFontNames;

}  // namespace

// Xlib's close hook for extensions (declared in Xlibint.h, whose min and max
// macros break the standard headers).
extern "C" int (*XESetCloseDisplay(Display*, int, int (*)(Display*, XExtCodes*)))(Display*, XExtCodes*);

namespace {

// A display closed with a request pending or a font-set charset list still
// to be made is forgotten: another display may open at the same address,
// whose connection knows nothing of the request.
int ForgetClosedDisplay(Display* display, XExtCodes*) {
  if (g_pendingFontNames.display == display) g_pendingFontNames = {};
  if (g_localeFontSetDisplay == display) g_localeFontSetDisplay = nullptr;
  return 0;
}

void WatchClose(Display* display) {
  if (XExtCodes* codes = XAddExtension(display)) XESetCloseDisplay(display, codes->extension, ForgetClosedDisplay);
}

// The names as XListFonts lists them (at most 65535: the request's count
// is 16 bits). The xcb answer's names are made C strings where they lie,
// each moved one byte down over its length byte, so the answer is kept
// until the names are done with.
struct ServerFontNames {
  char** names = nullptr;
  int count = 0;
  bool fromXlib = false;
  xcb_list_fonts_reply_t* reply = nullptr;
  explicit ServerFontNames(Display* display) {
    if (g_pendingFontNames.display == display) {
      xcb_list_fonts_cookie_t cookie = {g_pendingFontNames.sequence};
      g_pendingFontNames = {};
      reply = xcb_list_fonts_reply(XGetXCBConnection(display), cookie, nullptr);
      if (!reply) return;
      int n = xcb_list_fonts_names_length(reply);
      names = static_cast<char**>(std::malloc(static_cast<size_t>(n + 1) * sizeof(char*)));
      if (!names) return;
      auto* p = reinterpret_cast<uint8_t*>(xcb_list_fonts_names_iterator(reply).data);
      const uint8_t* end = reinterpret_cast<const uint8_t*>(reply) + 32 + size_t{reply->length} * 4;
      for (int i = 0; i < n && p < end; ++i) {
        size_t length = *p;
        if (length + 1 > static_cast<size_t>(end - p)) break;  // a name past the answer's end
        std::memmove(p, p + 1, length);
        p[length] = '\0';
        names[count++] = reinterpret_cast<char*>(p);
        p += length + 1;
      }
      names[count] = nullptr;
      return;
    }
    fromXlib = true;
    names = XListFonts(display, kEveryFont, 2147483647, &count);
  }
  ~ServerFontNames() {
    if (fromXlib && names) XFreeFontNames(names);
    if (!fromXlib) std::free(names);
    std::free(reply);
  }
  ServerFontNames(const ServerFontNames&) = delete;
  ServerFontNames& operator=(const ServerFontNames&) = delete;
};

}  // namespace

void fe_RequestServerFonts(Display* display) {
  if (!display || g_pendingFontNames.display) return;
  xcb_connection_t* connection = XGetXCBConnection(display);
  if (!connection) return;
  xcb_list_fonts_cookie_t cookie = xcb_list_fonts(connection, 0xFFFF, sizeof kEveryFont - 1, kEveryFont);
  xcb_flush(connection);
  g_pendingFontNames = {display, cookie.sequence};
  WatchClose(display);
}

const uint8_t* fe_LocaleFontSetCharsetList() {
  if (Display* display = g_localeFontSetDisplay) {
    g_localeFontSetDisplay = nullptr;
    MakeLocaleFontSetCharsets(display);
  }
  return fe_LocaleFontSetCharsets;
}

void fe_ScanFonts(Display* display) {
  ScanMemo memo;
  g_scanMemo = &memo;
  struct Forget {
    ~Forget() { g_scanMemo = nullptr; }
  } forget;
  fe_fontScanDisplay = display;
  fe_InitFontBroker();
  fe_FixedFont = fe_LoadQueryFont(display, "fixed");
  if (g_localeFontSetDisplay != display) WatchClose(display);
  g_localeFontSetDisplay = display;
  {
    ServerFontNames listed(display);
    if (!listed.names) return;
    fe_AddListedFonts(listed.names, listed.count);
  }

  if (const char* value = DocResource("sizeIncrement", nullptr, "SizeIncrement", "sizeIncrement")) {
    int percent = std::atoi(value);
    fe_SizeIncrement = percent <= 0 ? 0.2 : percent / 100.0;
  }
  if (const char* value = DocResource("maximumPoints", nullptr, "MaximumPoints", "maximumPoints")) {
    int points = std::atoi(value);
    fe_MaximumPoints = points <= 0 ? 200 : points;
  }
  for (fe_GenericFamily& generic : fe_GenericFamilies) {
    char name[512], className[512];
    std::snprintf(name, sizeof name, "%s.documentFonts.generic.%s", fe_fontAppClass, generic.generic);
    std::snprintf(className, sizeof className, "%s.DocumentFonts.Generic.%s", fe_fontAppClass, generic.label);
    if (const char* value = fe_FontResource(display, name, className, nullptr, nullptr)) {
      std::free(generic.family);
      generic.family = strdup(value);
    }
  }
  AddPseudoFaces("helvetica", 0);
  AddPseudoFaces("times", 0);
  AddPseudoFaces("courier", 1);
  AddPseudoFaces("fixed", 1);
  fe_SortFontTable();
  fe_ApplyFontDefaults();
  fe_HandCharsetsToCharsetModule();
}
