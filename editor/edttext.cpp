// Leaves and text runs. A run's format lives in its flags word; the value
// bits (colour, size, face, weight, point size, link) carry a value each,
// and the setters keep each bit set exactly when its value applies.
#include "editor/edttext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "charset/csmbtext.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edtwrite.h"
#include "layout/layout.h"

namespace {
constexpr unsigned char kNbsp = 160;
// The formats that carry a value: two runs agree on one of these only if the value matches too,
// not just the bit.
constexpr uint32_t kValueBits =
    TF_FONT_COLOR | TF_FONT_SIZE | TF_HREF | TF_FONT_FACE | TF_FONT_WEIGHT | TF_FONT_POINT_SIZE;

// One string shared by GetDisplayText and DescribeFormat. A pointer returned by either lasts only
// until the next call of either, on any run.
std::string& Scratch() {
  static std::string s;
  return s;
}
}  // namespace

// ---- Leaves ---------------------------------------------------------------------------

namespace {
// The leaf each first layout element belongs to.
std::unordered_map<LO_Item*, CEditLeafElement*>& LeafOfFirstItem() {
  // Allocated once and never destroyed, so a leaf destroyed during program exit still finds the
  // table.
  static auto* leaves = new std::unordered_map<LO_Item*, CEditLeafElement*>;
  return *leaves;
}
}  // namespace

// Takes the leaf out of the table, which would otherwise keep a pointer to a dead leaf.
CEditLeafElement::~CEditLeafElement() { SetLayoutItem(nullptr); }

// Keeps the leaf's pointer and the table in step: an element in the table maps to the one leaf
// whose layoutItem_ points to it. Null just removes the entry.
void CEditLeafElement::SetLayoutItem(LO_Item* item) {
  if (item == layoutItem_) return;
  auto& leaves = LeafOfFirstItem();
  if (layoutItem_) {
    auto it = leaves.find(layoutItem_);
    if (it != leaves.end() && it->second == this) leaves.erase(it);
  }
  layoutItem_ = item;
  if (item) {
    auto [it, fresh] = leaves.try_emplace(item, this);
    // A second leaf given the same element takes it from the first.
    if (!fresh && it->second != this) {
      // The old owner's pointer is cleared directly. When that leaf is later destroyed it holds
      // null, and so does not erase the entry that now belongs to this leaf.
      it->second->layoutItem_ = nullptr;
      it->second = this;
    }
  }
}

// Called with a layout element that is going away: finds the leaf by table lookup and clears its
// pointer, without reading the element itself. Null or an unknown element is ignored.
void CEditLeafElement::ForgetLayoutItem(LO_Item* item) {
  auto& leaves = LeafOfFirstItem();
  // A page freed after its document holds many records and no leaf: each
  // probe of the emptied table would miss the cache for nothing.
  if (leaves.empty()) return;
  auto it = item ? leaves.find(item) : leaves.end();
  if (it == leaves.end()) return;
  it->second->layoutItem_ = nullptr;
  leaves.erase(it);
}

// Every element gets a link back to the leaf and its offset, but only the one at offset 0 or below
// becomes the leaf's first element, from which LayoutItemAndOffset starts its walk.
void CEditLeafElement::AttachLayoutItem(int32_t editOffset, int layoutType, LO_Item* item) {
  if (!item || layoutType != LayoutType()) return;
  if (editOffset <= 0) SetLayoutItem(item);
  item->any.editorElement = this;
  item->any.editorOffset = editOffset;
}

LO_Item* CEditLeafElement::DetachLayoutItem(int32_t editOffset, LO_Item* item) {
  // Dropping a later piece, or an element the leaf no longer points to, leaves the leaf's first
  // element alone.
  if (editOffset <= 0 && item == layoutItem_) SetLayoutItem(nullptr);
  return item;
}

bool CEditLeafElement::LayoutItemAndOffset(int32_t, bool, LO_Item** item, int32_t*) {
  *item = layoutItem_;
  return true;
}

void CEditLeafElement::RemoveCharAt(CEditDocument*, int32_t) { leafLength_ = 0; }

CEditLeafElement* CEditLeafElement::CopyFormatOnly(CEditElement* parent) { return new CEditTextElement(parent); }

// Returns one zeroed, heap-allocated tag carrying the leaf's attributes, or null when memory runs
// out.
PARSE_Tag* CEditLeafElement::MakeStartTags(int32_t) {
  auto* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return nullptr;
  SetTagData(tag, TagData() ? TagData() : ">");
  return tag;
}

// Answers the leaf that starts at the cut. Within a leaf that cannot be split this is the leaf
// itself; at its end it is the next leaf, or a new empty run when none follows.
CEditElement* CEditLeafElement::CutLeaf(int32_t offset) {
  if (offset < 0 || offset < GetLen()) return this;
  if (CEditLeafElement* next = NextCaretLeaf()) return next;
  // A new empty run after this leaf, in the format of the text before it.
  CEditTextElement* model = nullptr;
  // Looks back past images and other leaves that are not text, so that typing after them continues
  // the format of the nearest earlier text.
  for (CEditLeafElement* e = PreviousCaretLeaf(); e && !model; e = e->PreviousCaretLeaf())
    if (e->IsText()) model = static_cast<CEditTextElement*>(e);
  CEditLeafElement* run = model ? model->CopyFormatOnly(nullptr) : new CEditTextElement(nullptr);
  run->InsertAfter(this);
  return run;
}

// ---- Text runs --------------------------------------------------------------------------

CEditTextElement::CEditTextElement(CEditElement* parent, const char* text) : CEditLeafElement(parent, P_TEXT) {
  // Empty text is stored as null, never as "". GetLen, Reduce and MakeStartTags test the pointer
  // alone to see whether a run is empty.
  if (text && *text) {
    text_ = strdup(text);
    length_ = text_ ? static_cast<int32_t>(strlen(text_)) : 0;
    capacity_ = text_ ? length_ + 1 : 0;
  }
}

// Reads the fields in exactly the order WriteRecord writes them. The flags come first because they
// tell which of the optional values follow.
CEditTextElement::CEditTextElement(IStreamIn* stream, CEditDocument* document) : CEditLeafElement(stream, document) {
  flags_ = static_cast<uint32_t>(stream->ReadInt32());
  fontSize_ = stream->ReadInt32();
  color_ = EditColor::FromPacked(stream->ReadInt32());
  if (flags_ & TF_HREF) {
    char* address = stream->ReadString();
    char* extra = stream->ReadString();
    if (address && document) link_ = FindOrAddLink(document->LinkTable(), address, extra);
    // Without an address or a document there is no link record, so the bit goes too: a set TF_HREF
    // must have a link behind it.
    if (!link_) flags_ &= ~TF_HREF;
    free(address);
    free(extra);
  }
  if (flags_ & TF_FONT_FACE) face_ = stream->ReadString();
  if (flags_ & TF_FONT_WEIGHT) weight_ = static_cast<int16_t>(stream->ReadInt32());
  if (flags_ & TF_FONT_POINT_SIZE) pointSize_ = static_cast<int16_t>(stream->ReadInt32());
  text_ = stream->ReadString();
  // Brings an empty string back to the null form used for empty runs.
  if (text_ && !*text_) {
    free(text_);
    text_ = nullptr;
  }
  length_ = text_ ? static_cast<int32_t>(strlen(text_)) : 0;
  capacity_ = text_ ? length_ + 1 : 0;
}

CEditTextElement::~CEditTextElement() {
  free(text_);
  free(face_);
}

int32_t CEditTextElement::GetLen() { return text_ ? length_ : 0; }

void CEditTextElement::SetText(const char* text, bool convert, int charset) {
  // The copy is made before the old text is freed, so the argument may point into this run's own
  // text.
  char* copy = text && *text ? strdup(text) : nullptr;
  if (copy && convert) {
    // Non-breaking spaces become blanks, in the charset's own form of them.
    const char* nbsp = I18N_NbspFor(charset);
    size_t nbspLength = nbsp ? strlen(nbsp) : 0;
    // Converts in place: a blank is never longer than the space it replaces, so the write position
    // cannot overtake the read position.
    char* out = copy;
    for (const char* p = copy; *p;) {
      if (nbspLength && strncmp(p, nbsp, nbspLength) == 0) {
        *out++ = ' ';
        p += nbspLength;
        continue;
      }
      // The bare byte 160 counts as a space only where the charset's own form is a single byte;
      // elsewhere it may be part of a longer character.
      if (static_cast<unsigned char>(*p) == kNbsp && nbspLength == 1) {
        *out++ = ' ';
        p++;
        continue;
      }
      // Steps by whole characters, so that a byte inside a multibyte character is never taken for
      // a space.
      const char* next = I18N_NextChar(charset, p);
      // Moves on at least one byte, or a character the charset code cannot step over would loop
      // forever.
      if (next <= p) next = p + 1;
      while (p < next && *p) *out++ = *p++;
    }
    *out = '\0';
  }
  free(text_);
  text_ = copy;
  length_ = copy ? static_cast<int32_t>(strlen(copy)) : 0;
  capacity_ = copy ? length_ + 1 : 0;
}

void CEditTextElement::SetColor(EditColor color) {
  color_ = color;
  if (color.defined) flags_ |= TF_FONT_COLOR;
  else flags_ &= ~TF_FONT_COLOR;
}

// Sizes above 7 become 7, and zero or less means the default: 9 is stored as 7. The default size
// clears the bit, so no tag is written for it. A point size is dropped, because a run has one kind
// of size or the other.
void CEditTextElement::SetFontSize(int size) {
  int def = GetDefaultFontSize();
  if (size > 7) size = 7;
  if (size <= 0) size = def;
  fontSize_ = size;
  if (size != def) flags_ |= TF_FONT_SIZE;
  else flags_ &= ~TF_FONT_SIZE;
  flags_ &= ~TF_FONT_POINT_SIZE;
  pointSize_ = 0;
}

int CEditTextElement::GetFontSize() { return (flags_ & TF_FONT_SIZE) ? fontSize_ : GetDefaultFontSize(); }

void CEditTextElement::SetFontFace(const char* face) {
  free(face_);
  face_ = nullptr;
  flags_ &= ~TF_FONT_FACE;
  if (!face) return;
  // One leading underscore is not part of the stored name: "_Arial" becomes "Arial".
  if (*face == '_') face++;
  face_ = strdup(face);
  if (face_) flags_ |= TF_FONT_FACE;
}

// 400 is the normal weight and is stored as no weight at all, with the bit clear.
void CEditTextElement::SetFontWeight(int16_t weight) {
  weight_ = 400;
  flags_ &= ~TF_FONT_WEIGHT;
  if (weight != 400) {
    weight_ = weight;
    flags_ |= TF_FONT_WEIGHT;
  }
}

void CEditTextElement::SetPointSize(int16_t size) {
  pointSize_ = 0;
  flags_ &= ~TF_FONT_POINT_SIZE;
  // A real point size resets the relative size to the default, the mirror of SetFontSize. Zero
  // only removes the point size and leaves the relative size as it was.
  if (size != 0) {
    pointSize_ = size;
    flags_ |= TF_FONT_POINT_SIZE;
    fontSize_ = GetDefaultFontSize();
    flags_ &= ~TF_FONT_SIZE;
  }
}

void CEditTextElement::ClearFormatting() {
  // Goes first, since it gives back the counted link reference; clearing the flags alone would
  // leave the record counted.
  SetLink(nullptr);
  flags_ = 0;
  fontSize_ = GetDefaultFontSize();
  color_ = EditColor();
  free(face_);
  face_ = nullptr;
  weight_ = 400;
  pointSize_ = 0;
}

// The count changes only when the link does, so setting the same link twice still holds one
// reference.
void CEditTextElement::SetLink(EditLinkRecord* link) {
  // The link table owns the records; a run only holds a counted reference.
  if (link_ && link_ != link && link_->table) ReleaseLink(link_->table, link_);
  if (link && link != link_) link->refCount++;
  link_ = link;
  if (link) flags_ |= TF_HREF;
  else flags_ &= ~TF_HREF;
}

void CEditTextElement::CopyFormatTo(CEditTextElement* to) const {
  // The link bit is held back and set by SetLink below, which also counts the new reference. The
  // target should be a newly made run, as its face pointer is overwritten rather than freed.
  to->flags_ = flags_ & ~TF_HREF;
  to->fontSize_ = fontSize_;
  to->color_ = color_;
  to->face_ = face_ ? strdup(face_) : nullptr;
  to->weight_ = weight_;
  to->pointSize_ = pointSize_;
  if (link_) to->SetLink(link_);
}

CEditLeafElement* CEditTextElement::CopyFormatOnly(CEditElement* parent) {
  auto* run = new CEditTextElement(parent);
  CopyFormatTo(run);
  return run;
}

CEditElement* CEditTextElement::Clone(CEditElement* parent) {
  auto* run = static_cast<CEditTextElement*>(CopyFormatOnly(parent));
  run->SetText(text_);
  return run;
}

// Returns the number of bytes inserted, which is 0 for empty input or when memory runs out; the
// text is then unchanged. An offset outside the run is moved to its nearest end.
int32_t CEditTextElement::InsertTypedText(int32_t offset, const char* characters) {
  int32_t n = characters ? static_cast<int32_t>(strlen(characters)) : 0;
  if (n == 0) return 0;
  int32_t length = GetLen();
  if (offset < 0) offset = 0;
  if (offset > length) offset = length;
  if (n + length + 1 >= capacity_) {
    // Rounds up to a multiple of 32 with room for the terminator: 10 bytes plus 1 typed gives 44 /
    // 32 * 32 = 32, and 30 plus 1 gives 64. Most typed characters then need no new allocation.
    int32_t capacity = (n + length + 33) / 32 * 32;
    auto* grown = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
    if (!grown) return 0;
    if (text_) memcpy(grown, text_, static_cast<size_t>(length) + 1);
    else grown[0] = '\0';
    free(text_);
    text_ = grown;
    capacity_ = capacity;
  }
  // The extra byte moves the terminator along with the tail.
  memmove(text_ + offset + n, text_ + offset, static_cast<size_t>(length - offset) + 1);
  memcpy(text_ + offset, characters, static_cast<size_t>(n));
  length_ = length + n;
  return n;
}

int32_t CEditTextElement::InsertTypedChar(int32_t offset, char c) {
  const char one[2] = {c, '\0'};
  return InsertTypedText(offset, one);
}

// Removes the whole character at the offset, which may be several bytes in the document's charset.
// An offset outside the text does nothing.
void CEditTextElement::RemoveCharAt(CEditDocument* document, int32_t offset) {
  int32_t length = GetLen();
  if (offset < 0 || offset >= length) return;
  int charset = document ? document->Charset() : GetDocumentCharset();
  int32_t n = I18N_CharByteLen(charset, text_ + offset);
  if (n < 1) n = 1;
  // A character cut short at the end of the text must not make the move below run past it.
  if (offset + n > length) n = length - offset;
  memmove(text_ + offset, text_ + offset + n, static_cast<size_t>(length - offset - n) + 1);
  length_ = length - n;
  // Removing the last character returns the run to the null form of empty.
  if (!*text_) {
    free(text_);
    text_ = nullptr;
    length_ = capacity_ = 0;
  }
}

// Splits the run and returns the second part: "abcdef" cut at 2 keeps "ab" here and puts "cdef" in
// a new run of the same format. A cut at 0 leaves this run empty. At the end, the base class finds
// or makes the next leaf.
CEditElement* CEditTextElement::CutLeaf(int32_t offset) {
  if (offset < 0) return this;
  if (offset < GetLen()) {
    auto* tail = static_cast<CEditTextElement*>(CopyFormatOnly(nullptr));
    // Copied before the terminator is written at the cut, which would otherwise leave nothing to
    // copy.
    tail->SetText(text_ + offset);
    text_[offset] = '\0';
    length_ = offset;
    if (!*text_) {
      free(text_);
      text_ = nullptr;
      length_ = capacity_ = 0;
    }
    tail->InsertAfter(this);
    return tail;
  }
  return CEditLeafElement::CutLeaf(offset);
}

CEditTextElement* CEditTextElement::NextTextInParagraph() {
  for (CEditLeafElement* e = NextCaretLeaf(); e; e = e->NextCaretLeaf())
    if (e->IsText()) return static_cast<CEditTextElement*>(e);
  return nullptr;
}

// Turns the blanks that HTML layout would collapse into non-breaking spaces. Each is replaced byte
// for byte, so offsets into the run hold for the result too. Null for an empty run.
const char* CEditTextElement::GetDisplayText() {
  if (!text_) return nullptr;
  std::string& out = Scratch();
  out.assign(text_, static_cast<size_t>(length_));
  size_t n = out.size();
  CEditLeafElement* before = PreviousCaretLeaf();
  CEditLeafElement* after = NextCaretLeaf();
  const char* nextText = after && after->IsText() ? static_cast<CEditTextElement*>(after)->GetText() : nullptr;
  for (size_t i = 0; i < n; i++) {
    if (out[i] != ' ') continue;
    bool hard = false;
    // A blank at the start of a line would vanish.
    if (i == 0 && (!before || before->BreaksAfter())) hard = true;
    // Of several blanks in a row only the last may stay plain: "a  b" becomes "a", a non-breaking
    // space, a blank and "b".
    if (i + 1 < n && text_[i + 1] == ' ') hard = true;
    // The run's last blank depends on the next leaf: it stays plain only before text that does not
    // itself begin with a blank.
    if (i + 1 == n && (nextText ? nextText[0] == ' ' : true)) hard = true;
    if (hard) out[i] = static_cast<char>(kNbsp);
  }
  return out.c_str();
}

// Compares values only; whether both runs have the bit is for the caller to check. Formats without
// a value always match.
bool CEditTextElement::SameValue(uint32_t bit, CEditTextElement* o) {
  switch (bit) {
    case TF_FONT_COLOR: return color_ == o->color_;
    case TF_FONT_SIZE: return GetFontSize() == o->GetFontSize();
    case TF_FONT_POINT_SIZE: return pointSize_ == o->pointSize_;
    case TF_FONT_WEIGHT: return weight_ == o->weight_;
    case TF_FONT_FACE: return face_ && o->face_ ? strcmp(face_, o->face_) == 0 : face_ == o->face_;
    case TF_HREF: return link_ == o->link_;
    default: return true;
  }
}

// ---- Tags for layout ------------------------------------------------------------------------

namespace {
// Pairs a format bit with the tag type that layout gets for it.
struct FormatTag {
  uint32_t bit;
  int type;
};
// The plain format tags in opening order; closed in the reverse order.
const FormatTag kPlainTags[] = {
    {TF_BOLD, P_BOLD},
    {TF_ITALIC, P_ITALIC},
    {TF_FIXED, P_FIXED},
    {TF_SUPER, P_SUPER},
    {TF_SUB, P_SUB},
    {TF_NOBREAK, P_NOBREAK},
    {TF_STRIKEOUT, P_STRIKE},
    {TF_UNDERLINE, P_UNDERLINE},
    {TF_BLINK, P_BLINK},
    {TF_SPELL, P_SPELL},
    {TF_INLINEINPUT, P_INLINEINPUT},
    {TF_INLINEINPUTTHICK, 102},
    {TF_INLINEINPUTDOTTED, 103},
};

// Writes a size relative to 3, the HTML base size: 5 gives "+2", 3 gives "+0" and 1 gives "-2".
std::string SizeText(int size) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%c%d", size >= 3 ? '+' : '-', size >= 3 ? size - 3 : 3 - size);
  return buffer;
}
}  // namespace

// Builds a linked list of tags for layout: plain formats, fonts, link, the text from offset on,
// then the closing tags in reverse order. An empty run gives null unless it is alone in its
// paragraph; it then shows one non-breaking space, so that the paragraph has something to lay out.
PARSE_Tag* CEditTextElement::MakeStartTags(int32_t offset) {
  if (!text_) {
    if (!StartsParagraph() || NextCaretLeaf()) return nullptr;
  }
  PARSE_Tag* head = nullptr;
  PARSE_Tag* tail = nullptr;
  for (const FormatTag& t : kPlainTags)
    if (flags_ & t.bit) AppendTag(&head, &tail, t.type, false, nullptr);
  char buffer[64];
  // Counts the FONT tags opened, since each value has its own and needs its own closing tag.
  int fonts = 0;
  if (flags_ & TF_FONT_FACE) {
    std::string face = std::string(" FACE=\"") + (face_ ? face_ : "") + "\">";
    AppendTag(&head, &tail, P_FONT, false, face.c_str());
    fonts++;
  }
  if (flags_ & TF_FONT_WEIGHT) {
    snprintf(buffer, sizeof buffer, " FONT-WEIGHT=%d>", weight_);
    AppendTag(&head, &tail, P_FONT, false, buffer);
    fonts++;
  }
  if (flags_ & TF_FONT_POINT_SIZE) {
    snprintf(buffer, sizeof buffer, " POINT-SIZE=%d>", pointSize_);
    AppendTag(&head, &tail, P_FONT, false, buffer);
    fonts++;
  }
  if (color_.defined) {
    snprintf(buffer, sizeof buffer, "COLOR=\"#%06lX\">", static_cast<long>(color_.Packed()));
    AppendTag(&head, &tail, P_FONT, false, buffer);
    fonts++;
  }
  if (flags_ & TF_FONT_SIZE) {
    std::string size = " SIZE=" + SizeText(GetFontSize()) + ">";
    AppendTag(&head, &tail, P_FONT, false, size.c_str());
    fonts++;
  }
  if ((flags_ & TF_HREF) && link_) {
    std::string a =
        std::string("HREF=") + QuoteParamValue(link_->address) + " " + (link_->extra ? link_->extra : "") + ">";
    AppendTag(&head, &tail, P_ANCHOR, false, a.c_str());
  }
  const char* display = GetDisplayText();
  std::string shown;
  if (display) {
    int32_t start = offset < 0 ? 0 : offset;
    // Keeps an offset past the end from reading beyond the display text.
    if (start > GetLen()) start = GetLen();
    shown.assign(display + start);
  } else {
    shown.assign(1, static_cast<char>(kNbsp));
  }
  AppendTag(&head, &tail, P_TEXT, false, shown.c_str());
  if (tail) tail->editorLink = this;
  // A layout from the very start replaces the first element, so the old one is forgotten. Starting
  // further in keeps it, as the earlier pieces still stand.
  if (offset == 0) SetLayoutItem(nullptr);
  if ((flags_ & TF_HREF) && link_) AppendTag(&head, &tail, P_ANCHOR, true, nullptr);
  for (int i = 0; i < fonts; i++) AppendTag(&head, &tail, P_FONT, true, nullptr);
  for (int i = static_cast<int>(sizeof kPlainTags / sizeof kPlainTags[0]) - 1; i >= 0; i--)
    if (flags_ & kPlainTags[i].bit) AppendTag(&head, &tail, kPlainTags[i].type, true, nullptr);
  // The remaining tags get the link to this run as well, so each tag in the list leads back to it.
  for (PARSE_Tag* t = head; t; t = t->next)
    if (!t->editorLink) t->editorLink = this;
  return head;
}

// Finds the layout piece that holds an offset. With pieces at 0 and 5, the first 5 long, offset 5
// is the end of the first, or the start of the second when stickyAfter is set. The end of the run
// always counts as the end of a piece. False, with a null item, when none fits.
bool CEditTextElement::LayoutItemAndOffset(int32_t offset, bool stickyAfter, LO_Item** item, int32_t* itemOffset) {
  *item = nullptr;
  int32_t length = GetLen();
  for (LO_Item* e = layoutItem_; e; e = e->any.next) {
    if (e->type != kLayoutText) continue;
    // The elements of this run lie together, so text belonging to another leaf ends the search.
    if (e->any.editorElement != this) break;
    int32_t s = e->any.editorOffset;
    int32_t n = e->text.textLength;
    // Layout may leave the run's last blank out of its piece: for "abc " with a piece of length 3,
    // offset 4 lies one past its end. The caret position is then the start of the next text leaf,
    // if there is one.
    if (offset == s + n + 1 && offset == length && text_ && text_[length - 1] == ' ') {
      for (CEditLeafElement* next = NextLeaf(); next; next = next->NextLeaf())
        if (next->IsText()) return next->LayoutItemAndOffset(0, false, item, itemOffset);
      return false;
    }
    if (offset < s + n || (offset == s + n && (!stickyAfter || offset == length || n == 0))) {
      *item = e;
      *itemOffset = offset - s;
      return true;
    }
  }
  return false;
}

// ---- HTML --------------------------------------------------------------------------------

namespace {
// The fixed opening order of the writer's format tags.
const uint32_t kWriteOrder[] = {TF_BOLD,        TF_ITALIC,          TF_FIXED,      TF_SUPER,     TF_SUB,
                                TF_NOBREAK,     TF_STRIKEOUT,       TF_UNDERLINE,  TF_BLINK,     TF_FONT_FACE,
                                TF_FONT_WEIGHT, TF_FONT_POINT_SIZE, TF_FONT_COLOR, TF_FONT_SIZE, TF_HREF};

// Each format with a value, except the link, is written as a font tag, so all of them close with
// the same name.
const char* WrittenTagName(uint32_t bit) {
  switch (bit) {
    case TF_BOLD: return "b";
    case TF_ITALIC: return "i";
    case TF_FIXED: return "tt";
    case TF_SUPER: return "sup";
    case TF_SUB: return "sub";
    case TF_NOBREAK: return "nobr";
    case TF_STRIKEOUT: return "strike";
    case TF_UNDERLINE: return "u";
    case TF_BLINK: return "blink";
    case TF_HREF: return "a";
    default: return "font";
  }
}

// The formats that reach the HTML. Spelling and inline input marks are left out: layout shows
// them, but they are never saved.
constexpr uint32_t kWrittenBits = TF_BOLD | TF_ITALIC | TF_FIXED | TF_SUPER | TF_SUB | TF_NOBREAK | TF_STRIKEOUT |
                                  TF_UNDERLINE | TF_BLINK | TF_FONT_FACE | TF_FONT_WEIGHT | TF_FONT_POINT_SIZE |
                                  TF_FONT_COLOR | TF_FONT_SIZE | TF_HREF;

// Writes one opening tag and pushes it on the stack of open formats together with its run, whose
// value later runs are compared with.
void OpenTag(CPrintState* ps, CEditTextElement* run, uint32_t bit) {
  int32_t n = 0;
  switch (bit) {
    case TF_FONT_FACE: n = ps->out->Printf("<font face=\"%s\">", run->GetFontFace() ? run->GetFontFace() : ""); break;
    case TF_FONT_WEIGHT: n = ps->out->Printf("<font font-weight=\"%d\">", run->GetFontWeight()); break;
    case TF_FONT_POINT_SIZE: n = ps->out->Printf("<font point-size=\"%d\">", run->GetPointSize()); break;
    case TF_FONT_COLOR:
      n = ps->out->Printf("<font color=\"#%06lX\">", static_cast<long>(run->GetColor().Packed()));
      break;
    case TF_FONT_SIZE: n = ps->out->Printf("<font size=%s>", SizeText(run->GetFontSize()).c_str()); break;
    case TF_HREF: {
      EditLinkRecord* link = run->GetLink();
      const char* extra = link && link->extra ? link->extra : "";
      n = ps->out->Printf("<a href=%s%s%s>", QuoteParamValue(link ? link->address : ""), *extra ? " " : "", extra);
      break;
    }
    default: n = ps->out->Printf("<%s%s", WrittenTagName(bit), ">"); break;
  }
  // Only a positive result counts towards the length written.
  if (n > 0) ps->textLength += n;
  ps->formats.push_back({bit, run});
}

void OpenFixed(CPrintState* ps, CEditTextElement* run, uint32_t bits) {
  for (uint32_t bit : kWriteOrder)
    if (bits & bit) OpenTag(ps, run, bit);
}

// True when b has each of the given bits set with the same value as a.
bool SameValues(CEditTextElement* a, CEditTextElement* b, uint32_t bits) {
  for (uint32_t bit : kWriteOrder)
    if ((bits & bit) && (!(b->Flags() & bit) || !a->SameValue(bit, b))) return false;
  return true;
}

// Opens first, and so outermost, the formats that the next run r shares, so that they can stay
// open when the others close. A bold italic run before an italic one writes i, then b, and the
// next run has only b to close.
void OpenInOrder(CPrintState* ps, CEditTextElement* run, CEditTextElement* r, uint32_t f) {
  if (!r) {
    OpenFixed(ps, run, f);
    return;
  }
  uint32_t a = 0;
  for (uint32_t bit : kWriteOrder)
    if ((f & bit) && (r->Flags() & bit) && run->SameValue(bit, r)) a |= bit;
  uint32_t b = f & ~a;
  if (a) {
    // Orders the shared formats among themselves by the next run whose values differ from those of
    // r. If r has no value formats nothing can differ, the walk runs off the end and the fixed
    // order applies.
    CEditTextElement* p = r->NextTextInParagraph();
    while (p && SameValues(r, p, r->Flags() & kValueBits)) p = p->NextTextInParagraph();
    if (p) OpenInOrder(ps, run, p, a);
    else OpenFixed(ps, run, a);
  }
  if (b) OpenFixed(ps, run, b);
}

// Closes from the innermost tag outwards until only the given number remain open.
void CloseFrom(CPrintState* ps, size_t from) {
  while (ps->formats.size() > from) {
    int32_t n = ps->out->Printf("</%s>", WrittenTagName(ps->formats.back().bit));
    if (n > 0) ps->textLength += n;
    ps->formats.pop_back();
  }
}
}  // namespace

void EditCloseFormatsFrom(CPrintState* ps, size_t from) { CloseFrom(ps, from); }

// Carries open formats over from the run before. Tags must nest, so the first one that does not
// fit closes along with everything inside it: with b and i open, a run in italics only closes both
// and opens i again.
void CEditTextElement::WriteStartTag(CPrintState* ps) {
  uint32_t mine = flags_ & kWrittenBits;
  size_t keep = 0;
  for (; keep < ps->formats.size(); keep++) {
    const CPrintState::OpenFormat& f = ps->formats[keep];
    if (!(flags_ & f.bit) || !SameValue(f.bit, f.run)) break;
  }
  CloseFrom(ps, keep);
  // What is still open needs no new tag.
  for (const CPrintState::OpenFormat& f : ps->formats) mine &= ~f.bit;
  OpenInOrder(ps, this, NextTextInParagraph(), mine);
  WriteTextRun(ps, true);
  // After the paragraph's last text run everything closes, so that no format tag spans two
  // paragraphs.
  if (!NextTextInParagraph()) CloseFrom(ps, 0);
}

void CEditTextElement::WriteTextRun(CPrintState* ps, bool trim) {
  const char* display = GetDisplayText();
  if (!display) return;
  std::string text(display);
  // Non-breaking spaces at the end of a paragraph are dropped: "abc " is shown with one but saved
  // as "abc". Inside a nested subdocument they stay.
  if (trim && !NextCaretLeaf()) {
    CEditElement* sub = GetSubDoc();
    if (!sub || sub->IsRoot()) {
      size_t end = text.size();
      while (end > 0 && static_cast<unsigned char>(text[end - 1]) == kNbsp) end--;
      // A paragraph holding nothing but such spaces keeps one, or it would be saved empty.
      if (end == 0 && !text.empty() && StartsParagraph()) end = 1;
      text.resize(end);
    }
  }
  WriteText(ps, text.c_str(), !IsInPreformatted());
}

// Writes the stored bytes as they are, without the blank conversion of GetDisplayText.
void CEditTextElement::WriteLiteralText(CPrintState* ps) {
  if (!text_) return;
  int32_t n = GetLen();
  ps->out->Write(text_, n);
  ps->textLength += n;
}

// The stream constructor reads these fields back in the same order, so a change here needs the
// same change there.
void CEditTextElement::WriteRecord(IStreamOut* stream) {
  CEditElement::WriteRecord(stream);
  stream->WriteInt32(static_cast<int32_t>(flags_));
  stream->WriteInt32(fontSize_);
  stream->WriteInt32(color_.Packed());
  if (flags_ & TF_HREF) {
    stream->WriteString(link_ ? link_->address : nullptr);
    stream->WriteString(link_ ? link_->extra : nullptr);
  }
  if (flags_ & TF_FONT_FACE) stream->WriteString(face_);
  if (flags_ & TF_FONT_WEIGHT) stream->WriteInt32(weight_);
  if (flags_ & TF_FONT_POINT_SIZE) stream->WriteInt32(pointSize_);
  stream->WriteRange(text_, 0, GetLen());
}

void CEditTextElement::WriteSelectedRecords(IStreamOut* stream, const CEditSelection& selection) {
  CEditSelection own;
  OwnRange(&own);
  if (!own.Intersects(selection)) return;
  // A selection boundary inside this run gives the offset; otherwise the run's own start or end
  // applies. A selection from 2 to 5 within the run writes characters 2 to 4.
  int32_t start = selection.start.element == this ? selection.start.offset : 0;
  int32_t end = selection.end.element == this ? selection.end.offset : GetLen();
  // The run begins before a selection that starts in another leaf, so the two only touch at the
  // run's end and no characters are taken.
  if (own.start.IsBefore(selection.start) && selection.start.element != this) start = GetLen();
  // The common fields and format, then only the selected characters.
  CEditElement::WriteRecord(stream);
  stream->WriteInt32(static_cast<int32_t>(flags_));
  stream->WriteInt32(fontSize_);
  stream->WriteInt32(color_.Packed());
  if (flags_ & TF_HREF) {
    stream->WriteString(link_ ? link_->address : nullptr);
    stream->WriteString(link_ ? link_->extra : nullptr);
  }
  if (flags_ & TF_FONT_FACE) stream->WriteString(face_);
  if (flags_ & TF_FONT_WEIGHT) stream->WriteInt32(weight_);
  if (flags_ & TF_FONT_POINT_SIZE) stream->WriteInt32(pointSize_);
  stream->WriteRange(text_, start, end);
  stream->WriteInt32(0);
}

void CEditTextElement::AppendPlainText(char** sink, bool atEnd) {
  // Text is added on the opening call only, so it appears once.
  if (atEnd || !text_) return;
  EditAppendText(sink, text_, GetLen());
}

// True for an empty run that serves no purpose. One that holds the caret, or is the only leaf of
// its paragraph, must stay.
bool CEditTextElement::Reduce() {
  if (text_) return false;
  CEditDocument* doc = GetEditDocument();
  if (doc && doc->caretElement == this) return false;
  if (StartsParagraph() && !NextCaretLeaf()) return false;
  return true;
}

// Lists the set formats as readable text: bold at size 5 gives "( B +2 ) ". The result lies in the
// shared scratch string, so copy it before calling this or GetDisplayText again.
const char* CEditTextElement::DescribeFormat() {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{TF_BOLD, "B "},
                {TF_ITALIC, "I "},
                {TF_FIXED, "TT "},
                {TF_SUPER, "SUP "},
                {TF_SUB, "SUB "},
                {TF_STRIKEOUT, "SO "},
                {TF_UNDERLINE, "U "},
                {TF_BLINK, "BL "},
                {TF_SPELL, "SPELL "},
                {TF_INLINEINPUT, "INLINEINPUT "},
                {TF_INLINEINPUTTHICK, "INLINEINPUTTHICK "},
                {TF_INLINEINPUTDOTTED, "INLINEINPUTDOTTED "}};
  std::string& out = Scratch();
  out = "( ";
  for (const auto& n : kNames)
    if (flags_ & n.bit) out += n.name;
  char buffer[48];
  if ((flags_ & TF_FONT_FACE) && face_) out += std::string(face_) + " ";
  if (flags_ & TF_FONT_WEIGHT) {
    snprintf(buffer, sizeof buffer, "weight=%d ", weight_);
    out += buffer;
  }
  if (flags_ & TF_FONT_POINT_SIZE) {
    snprintf(buffer, sizeof buffer, "pointsize=%d ", pointSize_);
    out += buffer;
  }
  if (flags_ & TF_FONT_COLOR) {
    snprintf(buffer, sizeof buffer, "#%06lX ", static_cast<long>(color_.Packed()));
    out += buffer;
  }
  if (flags_ & TF_FONT_SIZE) out += SizeText(GetFontSize()) + " ";
  if ((flags_ & TF_HREF) && link_) out += link_->address;
  out += ") ";
  return out.c_str();
}

// Accepts null; the text check comes first because only text runs have the flags word.
bool IsMarkedMisspelled(CEditElement* element) {
  return element && element->IsText() && (static_cast<CEditTextElement*>(element)->Flags() & TF_SPELL);
}
