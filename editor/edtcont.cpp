// Paragraph containers and lists. Implicit paragraphs (ZQDT) have no tag of
// their own in HTML: what separates them (a BR, a P, a non-breaking space)
// is chosen from their neighbours, so that the output loads back into the
// same paragraphs.
#include "editor/edtcont.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edtdoc.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttext.h"
#include "runtime/viewcontext.h"

namespace {
bool IsHeadingOrPre(int type) { return EditTags().headingOrPre[type]; }
CEditElement* PreviousOf(CEditElement* e) { return e->GetPreviousSibling(); }
}  // namespace

// The strings in the properties come from the C allocator and the struct from new, so each is
// released in its own way. Null is accepted.
void FreeContainerProps(EditContainerProps* props) {
  if (!props) return;
  free(props->extra);
  delete props;
}

// ---- Construction -------------------------------------------------------------------------

CEditContainerElement* CEditContainerElement::NewImplicit(CEditElement* parent, int defaultAlignment) {
  // The tag has no text and so no ALIGN, which makes ParseTag start from defaultAlignment. It
  // narrows that value: 0 becomes 6, and anything other than 1, 2 or 6 becomes 1.
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_ZQDT);
  return new CEditContainerElement(parent, &tag, 2, defaultAlignment);
}

CEditContainerElement::CEditContainerElement(CEditElement* parent, const PARSE_Tag* tag, int charset,
                                             int defaultAlignment)
    : CEditElement(parent, tag ? static_cast<int>(tag->type) : static_cast<int>(P_PARAGRAPH)),
      alignment_(defaultAlignment),
      defaultAlignment_(defaultAlignment) {
  // Without a tag the element is a plain P at the default alignment, with no attributes to parse.
  if (!tag) return;
  EditContainerProps props;
  ParseTag(tag, charset, &props);
  SetData(&props);
  // SetData has copied the extra attributes into the tag text, so this string is released here.
  // The struct itself is on the stack and must not go to FreeContainerProps.
  free(props.extra);
}

CEditContainerElement::CEditContainerElement(CEditElement* parent, int tagType, int alignment)
    : CEditElement(parent, tagType), alignment_(alignment) {}

CEditContainerElement::CEditContainerElement(IStreamIn* stream, CEditDocument* document)
    : CEditElement(stream, document) {
  // The order must match WriteRecord: the base record, then the default alignment, then the
  // alignment.
  defaultAlignment_ = stream->ReadInt32();
  alignment_ = stream->ReadInt32();
}

void CEditContainerElement::ParseTag(const PARSE_Tag* tag, int charset, EditContainerProps* props) {
  conversion_ = HasParam(tag, "zqcisaw", charset);
  // A missing ALIGN takes the container's default. The result is then narrowed to 1, 2 or 6: a
  // default of 0 gives 6, and a default of -1 gives 1.
  int align = HasParam(tag, "align", charset) ? GetAlignParam(tag, -1, false, charset) : defaultAlignment_;
  if (align == 0) align = 6;
  props->alignment = align == 1 || align == 2 || align == 6 ? align : 1;
  // Attributes named here are kept out of extra. The alignment has a field of its own, and leaving
  // ALIGN in the text would give it two sources.
  static const char* const kKnown[] = {"align", "zqcisaw", nullptr};
  props->extra = GetOtherParams(tag, kKnown, charset);
}

EditContainerProps* CEditContainerElement::GetData() {
  // The properties are read back by parsing the stored attribute text as if it were a fresh tag,
  // with ">" standing for no attributes. The caller releases the result with FreeContainerProps.
  auto* props = new EditContainerProps;
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(TagType());
  SetTagText(&tag, TagData() ? TagData() : ">");
  ParseTag(&tag, GetDocumentCharset(), props);
  // The container's alignment lives in its field, not in its text.
  props->alignment = alignment_ == 0 ? 6 : alignment_;
  free(tag.text);
  return props;
}

void CEditContainerElement::SetData(const EditContainerProps* props) {
  alignment_ = props->alignment == 0 ? 6 : props->alignment;
  // Tag text ends with its own ">", which extra does not contain. With no extra attributes the tag
  // data becomes null rather than a lone ">".
  if (props->extra && *props->extra) {
    std::string text = std::string(props->extra) + ">";
    SetTagData(text.c_str());
  } else {
    SetTagData(static_cast<const char*>(nullptr));
  }
}

void CEditContainerElement::SetAlignment(int alignment) {
  // The round trip through the properties keeps the extra attributes while the alignment changes.
  // An alignment of 0 is stored as 6.
  EditContainerProps* props = GetData();
  props->alignment = alignment;
  SetData(props);
  FreeContainerProps(props);
}

void CEditContainerElement::SetAlignmentIfNoText(int alignment) {
  // Only text of non-zero length among the direct children blocks the change; a paragraph holding
  // just an image is still aligned.
  for (CEditElement* c = Child(); c; c = c->Next())
    if (c->IsText() && static_cast<CEditLeafElement*>(c)->GetLen() > 0) return;
  SetAlignment(alignment);
}

void CEditContainerElement::CopyContainerAttributes(CEditContainerElement* other) {
  // The tag type and alignment are taken over, while this container keeps its own extra attributes
  // and default alignment.
  SetTagType(other->TagType());
  alignment_ = other->alignment_;
}

// Empty means no child at all, or a zero-length text with no caret leaf after it. A paragraph
// holding a single space is not empty.
bool CEditContainerElement::IsEmpty() {
  CEditElement* c = Child();
  if (!c) return true;
  if (!c->IsText() || static_cast<CEditLeafElement*>(c)->GetLen() != 0) return false;
  return static_cast<CEditLeafElement*>(c)->NextCaretLeaf() == nullptr;
}

bool CEditContainerElement::HasExtraAttributes() {
  // Asking through GetData means that ALIGN and the other known attribute do not count as extra.
  EditContainerProps* props = GetData();
  bool has = props->extra != nullptr;
  FreeContainerProps(props);
  return has;
}

bool CEditContainerElement::CompatibleAlignments(int a, int b) {
  // Values in one group count as the same alignment, such as 0 with 6 or -1 with 1. Others fall to
  // 10 + x, which keeps them apart from the groups: 2 gives 12 and matches only itself.
  auto group = [](int x) {
    switch (x) {
      case 0:
      case 6: return 1;
      case -1:
      case 1: return 2;
      case 4:
      case 7: return 3;
      case 3:
      case 8: return 4;
      default: return 10 + x;
    }
  };
  return a == b || group(a) == group(b);
}

// ---- Tags -----------------------------------------------------------------------------------

PARSE_Tag* CEditContainerElement::MakeStartTags(int32_t offset) {
  PARSE_Tag* head = nullptr;
  PARSE_Tag* tail = nullptr;
  // Alignment is written as an element around the paragraph, not as an attribute of its own tag.
  // The wrapper comes first in the chain and the paragraph's tag is hung on its tail.
  if (alignment_ == 6) AppendTag(&head, &tail, P_CENTER, false, ">");
  if (alignment_ == 2) AppendTag(&head, &tail, P_DIVISION, false, "ALIGN=right>");
  for (PARSE_Tag* t = head; t; t = t->next) t->editorLink = this;
  PARSE_Tag* own = CEditElement::MakeStartTags(offset);
  if (tail) tail->next = own;
  else head = own;
  return head;
}

PARSE_Tag* CEditContainerElement::MakeEndTag() {
  // The order mirrors MakeStartTags: the paragraph closes before its wrapper. When the base class
  // gives no end tag, the wrapper's end tag is the whole chain.
  PARSE_Tag* end = CEditElement::MakeEndTag();
  PARSE_Tag* wrapper = nullptr;
  PARSE_Tag* tail = nullptr;
  if (alignment_ == 6) AppendTag(&wrapper, &tail, P_CENTER, true, nullptr);
  if (alignment_ == 2) AppendTag(&wrapper, &tail, P_DIVISION, true, nullptr);
  if (wrapper) wrapper->editorLink = this;
  if (!end) return wrapper;
  end->next = wrapper;
  return end;
}

// The first paragraph of a table cell needs no tags when it is plain and its alignment is what the
// cell gives anyway. WriteStartTag and WriteEndTag both ask this, so neither writes half of a
// pair.
bool CEditContainerElement::IsSuppressedFirstInCell() {
  if (!Parent() || !Parent()->IsTableCell()) return false;
  if (TagType() != P_PARAGRAPH && TagType() != P_ZQDT) return false;
  if (HasExtraAttributes()) return false;
  CEditElement* sub = Parent()->GetSubDoc();
  if (sub && sub->Child() != this) return false;
  return alignment_ == -1 || alignment_ == defaultAlignment_ || (alignment_ == 1 && defaultAlignment_ == -1);
}

int CEditContainerElement::SeparatorKind() {
  // Z tests for an implicit paragraph, E for an empty container and A for compatible alignments. E
  // and A cast without checking, so they may only be given elements known to be containers.
  auto Z = [](CEditElement* e) { return e && e->IsContainer() && e->TagType() == P_ZQDT; };
  auto E = [](CEditElement* e) { return static_cast<CEditContainerElement*>(e)->IsEmpty(); };
  auto A = [](CEditElement* a, CEditElement* b) {
    return CompatibleAlignments(static_cast<CEditContainerElement*>(a)->Alignment(),
                                static_cast<CEditContainerElement*>(b)->Alignment());
  };
  // The kind depends only on the tree around this paragraph. WriteStartTag and WriteEndTag each
  // work it out, so the tree must not change between the two calls. The tests below overlap and
  // their order decides: whatever meets the test for 5 would also meet the one for 4.
  if (!IsImplicit()) return 0;
  CEditElement* p1 = PreviousOf(this);
  if (!p1) return 0;
  bool ex = IsEmpty();
  if (!p1->IsContainer()) return ex ? 1 : 0;
  // Here s is the sibling just before and q the one before that, null unless it is a container.
  // The containers pc and nc come from the container walk and need not be siblings.
  CEditElement* p2 = PreviousOf(p1);
  CEditElement* s = p1;
  CEditElement* q = p2 && p2->IsContainer() ? p2 : nullptr;
  CEditElement* n = Next();
  CEditElement* pc = GetPreviousContainer();
  CEditElement* nc = GetNextContainer();
  bool zs = Z(s), es = E(s);
  // This is the middle of three blanks after an explicit container, as in P, blank, this blank,
  // blank. Kind 5 writes two lines with a non-breaking space at once.
  if (ex && zs && es && q && !Z(q) && Z(n) && E(n)) return 5;
  if (ex && zs && es && q && !E(q) && !A(q, this)) return 3;
  if (ex && zs && es && q && !Z(q)) return 4;
  // After a paragraph that is neither a heading nor preformatted, reading
  // "<p>" back makes the blank paragraph by itself; a "<br>" would add one.
  bool pMakesBlank = (q && !Z(q) && !IsHeadingOrPre(q->TagType())) || (p2 && p2->IsDivision());
  // Text after a blank that follows a heading gets kind 3, "<p><br>". After an ordinary P the flag
  // above is set, and the next test gives kind 2, a bare "<p>".
  if (!ex && zs && es && p2 && !p2->IsTable() && (!q || !Z(q)) && !pMakesBlank) return 3;
  if (!ex && p2 && es && (zs || p2->IsTable())) return 2;
  if (ex && es && q && E(q) && pc && nc && !A(pc, nc)) return 6;
  // A blank just before text writes nothing, because the text's own separator stands for it. For
  // text A, blank, text B, the blank is kind 1 and B is kind 2, giving A, "<p>", B.
  if (ex && Z(n) && !E(n)) return 1;
  if (ex && !es && !A(s, this)) return 1;
  // A change of alignment needs no separator, since the opening or closing of an alignment wrapper
  // already parts the two paragraphs.
  if (!ex && pc && !A(pc, this)) return 1;
  return 0;
}

namespace {
// Put leaves textLength alone. Callers set it themselves so that it matches the text on the
// current output line.
void Put(CPrintState* ps, const char* text) { ps->out->Write(text, static_cast<int32_t>(strlen(text))); }
}  // namespace

void CEditContainerElement::WriteStartTag(CPrintState* ps) {
  if (IsSuppressedFirstInCell()) return;
  if (!IsImplicit()) {
    Put(ps, "\n");
    ps->textLength = 0;
    PARSE_Tag* tags = MakeStartTags(0);
    for (PARSE_Tag* t = tags; t; t = t->next) {
      const char* name = TagName(t->type);
      // Attribute text brings its own closing ">", so the first format adds none. Text that is
      // missing or starts with ">" means a tag without attributes.
      int32_t n = t->text && t->text[0] && t->text[0] != '>' ? ps->out->Printf("<%s %s", name, t->text)
                                                             : ps->out->Printf("<%s>", name);
      if (n > 0) ps->textLength += n;
      // For preformatted text no newline follows the tag, since white space there belongs to the
      // content.
      if (TagType() != P_PREFORMAT) {
        Put(ps, "\n");
        ps->textLength = 0;
      }
    }
    // The chain belongs to this method once MakeStartTags returns it. The next pointer is read
    // before its tag is freed.
    while (tags) {
      PARSE_Tag* next = tags->next;
      free(tags->text);
      free(tags);
      tags = next;
    }
    return;
  }
  int k = SeparatorKind();
  CEditContainerElement* pc = GetPreviousContainer();
  // Neighbouring implicit paragraphs of one alignment share a wrapper, so it is opened only where
  // the previous container is not an implicit one with the same alignment. Three centred lines
  // give one "<center>". WriteEndTag looks at the next container in the same way to decide when to
  // close.
  CEditContainerElement* pz = pc && pc->IsImplicit() ? pc : nullptr;
  if (!IsEmpty() && (alignment_ == 2 || alignment_ == 6) && (!pz || pz->Alignment() != alignment_)) {
    const char* tag = alignment_ == 2 ? "<div align=right>" : "<center>";
    Put(ps, "\n");
    Put(ps, tag);
    ps->textLength = static_cast<int32_t>(strlen(tag));
  }
  bool extra = HasExtraAttributes();
  CEditElement* prev = PreviousOf(this);
  // A separator is needed only after a container that does not end its line by itself, which
  // leaves out headings and preformatted text. A paragraph with extra attributes is parted by its
  // own tag below.
  if (prev && prev->IsContainer() && !IsHeadingOrPre(prev->TagType()) && !extra) {
    const char* last = nullptr;
    switch (k) {
      case 1: break;
      case 2:
        Put(ps, "\n");
        last = "<p>";
        break;
      case 3:
        Put(ps, "\n");
        last = "<p><br>";
        break;
      case 4:
        Put(ps, "\n");
        last = "<p>&nbsp;";
        break;
      case 5:
        Put(ps, "\n<p>&nbsp;\n");
        last = "<br>&nbsp;";
        break;
      // This covers kinds 0 and 6. Two plain neighbouring lines are parted by a single "<br>".
      default:
        Put(ps, "\n");
        last = "<br>";
        break;
    }
    if (last) {
      Put(ps, last);
      // Only the last piece stands on the current output line, so its length is the whole count:
      // "<p>&nbsp;" gives 9.
      ps->textLength = static_cast<int32_t>(strlen(last));
    }
  }
  // Extra attributes need a real tag to carry them. It is a DIV, or a P for kind 2, where the P
  // also makes the blank line before the text. Here extra has no ">" of its own, so the format
  // adds it.
  if (extra) {
    Put(ps, "\n");
    const char* name = "div";
    if (k == 2) {
      Put(ps, "\n");
      name = "p";
    }
    EditContainerProps* props = GetData();
    int32_t n = ps->out->Printf("<%s %s>", name, props->extra);
    FreeContainerProps(props);
    ps->textLength = n > 0 ? n : 0;
  }
}

void CEditContainerElement::WriteEndTag(CPrintState* ps) {
  if (IsSuppressedFirstInCell()) return;
  if (!IsImplicit()) {
    PARSE_Tag* tags = MakeEndTag();
    for (PARSE_Tag* t = tags; t; t = t->next) {
      int32_t n = ps->out->Printf("</%s>", TagName(t->type));
      if (n > 0) ps->textLength += n;
    }
    // As in WriteStartTag, the chain made for this call is released here.
    while (tags) {
      PARSE_Tag* next = tags->next;
      free(tags->text);
      free(tags);
      tags = next;
    }
    ps->textLength = 0;
    Put(ps, "\n");
    return;
  }
  int k = SeparatorKind();
  bool wrote = false;
  // Kind 2 opened a P rather than a DIV, so there is no "</div>" to write for it.
  if (HasExtraAttributes() && k != 2) {
    Put(ps, "</div>");
    wrote = true;
  }
  bool empty = IsEmpty();
  // A blank of kind 0 has nothing else that marks it, such as a blank at the very start, so a
  // non-breaking space holds its line. Its six characters are added to the count.
  if (empty && k == 0) {
    Put(ps, "&nbsp;");
    ps->textLength += 6;
  }
  // The wrapper stays open while the next container is an implicit paragraph of compatible
  // alignment, and closes before anything else, also at the end of the document.
  CEditContainerElement* nz = GetNextContainer();
  if (!empty && (alignment_ == 2 || alignment_ == 6) &&
      (!nz || !nz->IsImplicit() || !CompatibleAlignments(nz->Alignment(), alignment_))) {
    Put(ps, alignment_ == 2 ? "</div>" : "</center>");
    wrote = true;
  }
  if (wrote) {
    ps->textLength = 0;
    Put(ps, "\n");
  }
}

void CEditContainerElement::WriteRecord(IStreamOut* stream) {
  // The stream constructor reads these values back in the same order, so both must change
  // together.
  CEditElement::WriteRecord(stream);
  stream->WriteInt32(defaultAlignment_);
  stream->WriteInt32(alignment_);
}

void CEditContainerElement::ReadChildRecords(IStreamIn* stream, CEditDocument* document) {
  CEditElement::ReadChildRecords(stream, document);
  // A paragraph always holds a place for the caret.
  if (!Child()) new CEditTextElement(this);
}

void CEditContainerElement::AppendPlainText(char** sink, bool atEnd) {
  // A single space at the paragraph's end keeps its last word from running into the first word of
  // the next one.
  if (atEnd) EditAppendText(sink, " ", 1);
}

CEditElement* CEditContainerElement::Clone(CEditElement* parent) {
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(TagType());
  SetTagText(&tag, TagData() ? TagData() : ">");
  // The alignment is handed over as the default, which ParseTag uses when the stored text has no
  // ALIGN. The copy's default alignment is therefore this paragraph's current one. Children are
  // not copied.
  auto* copy = new CEditContainerElement(parent, &tag, GetDocumentCharset(), alignment_);
  free(tag.text);
  return copy;
}

// ---- Normalising ----------------------------------------------------------------------

void CEditContainerElement::CompleteLoad(CEditDocument* document) {
  // White space in preformatted text is content, so none of the trimming below applies to it.
  if (TagType() != P_PREFORMAT) {
    // A single space that is all the last paragraph of a table cell holds is kept as it stands.
    CEditElement* only = Child();
    bool keep = Parent() && Parent()->IsTableCell() && !Next() && only && !only->Next() && only->IsText() &&
                static_cast<CEditTextElement*>(only)->GetText() &&
                strcmp(static_cast<CEditTextElement*>(only)->GetText(), " ") == 0;
    // While relayout is suppressed, trailing white space is left alone. The removal of lone
    // newline texts further down still takes place.
    bool suppressed = document && document->relayoutSuppressed;
    if (!keep && !suppressed) {
      CEditElement* c = Child();
      while (c) {
        CEditElement* next = c->Next();
        // Only the last run of a stretch of text is trimmed, since a space at the end of an
        // earlier run can separate words.
        if (c->IsText() && (!next || !next->IsText())) {
          auto* run = static_cast<CEditTextElement*>(c);
          const char* text = run->GetText();
          int32_t length = run->GetLen();
          int32_t i = length;
          // A run holding one space in an implicit paragraph goes away entirely. Otherwise
          // trailing newlines are cut and trailing spaces reduced to one: "ab", two spaces and a
          // newline become "ab" and one space.
          if (IsImplicit() && text && strcmp(text, " ") == 0) i = 0;
          while ((i > 0 && text[i - 1] == '\n') || (i > 1 && text[i - 1] == ' ' && text[i - 2] == ' ')) i--;
          if (i < length) {
            if (i > 0) {
              std::string cut(text, static_cast<size_t>(i));
              run->SetText(cut.c_str());
            } else {
              delete run;
            }
          }
        }
        // The successor was fetched before the run could be deleted.
        c = next;
      }
    }
    CEditElement* c = Child();
    while (c) {
      CEditElement* next = c->Next();
      if (c->IsText()) {
        const char* text = static_cast<CEditTextElement*>(c)->GetText();
        if (text && strcmp(text, "\n") == 0) delete c;
      }
      c = next;
    }
  }
  // The passes above may have removed every child, and the caret needs a leaf to stand in.
  if (!Child()) (new CEditTextElement(this))->CompleteLoad(document);
  CEditElement* last = GetLastChild();
  // One break at the end adds no line of its own and is dropped. When another break stands
  // directly before it, both stay.
  if (last && last->IsBreak()) {
    CEditElement* before = last->GetPreviousSibling();
    if (!before || !before->IsBreak()) delete last;
  }
  CEditElement::CompleteLoad(document);
}

// Turns plain P paragraphs into implicit ones and then splits a paragraph at its first break.
// Later breaks move along into the new paragraph, so "a<br>b<br>c" becomes "a" followed by an
// implicit paragraph with "b<br>c".
CEditElement* CEditContainerElement::FixContainers(CEditDocument* document) {
  bool mailCompose = document && document->Context() && document->Context()->type == VC_Compose;
  // A P with attributes of its own stays a P: as an implicit paragraph it
  // would be written as a DIV, which reads back as a division around one.
  if ((TagType() == P_PARAGRAPH && !HasExtraAttributes()) || (TagType() == P_PREFORMAT && conversion_ && mailCompose)) {
    SetTagType(P_ZQDT);
    // A P stands apart from what precedes it and an implicit paragraph does not, so an empty
    // paragraph takes the place of that gap. None is added at the start or after a heading or
    // preformatted text.
    CEditElement* p1 = GetPreviousSibling();
    if (p1 && (p1->IsTable() || p1->IsDivision() || (p1->IsContainer() && !IsHeadingOrPre(p1->TagType())))) {
      CEditContainerElement* blank = NewImplicit(nullptr, alignment_);
      // NewImplicit passes the alignment through ParseTag, which can change it, for example -1
      // into 1. Setting the field directly gives the blank exactly this paragraph's value.
      blank->alignment_ = alignment_;
      new CEditTextElement(blank);
      blank->InsertBefore(this);
    }
  }
  switch (TagType()) {
    case P_PARAGRAPH:
    case P_LIST_ITEM:
    case P_ADDRESS:
    case P_DESC_TITLE:
    case P_DESC_TEXT:
    case P_ZQDT: {
      CEditElement* first = Child();
      // Splitting works on leaves, so a container whose first child is not a leaf stays whole.
      if (!first || !first->IsLeaf()) break;
      for (auto* l = static_cast<CEditLeafElement*>(first); l; l = l->NextCaretLeaf()) {
        if (!l->IsBreak()) continue;
        // A paragraph that begins with the break would be left without a leaf, so an empty text
        // goes in first. "<br>abc" becomes an empty paragraph and one with "abc".
        if (!l->PreviousCaretLeaf()) (new CEditTextElement(nullptr))->InsertBefore(l);
        CEditLeafElement* after = l->NextCaretLeaf();
        // Everything after the break leaves this paragraph.
        std::vector<CEditElement*> moved;
        // The elements to move are collected first, because unlinking them would break the sibling
        // chain being walked.
        for (CEditElement* e = after; e; e = e->Next()) moved.push_back(e);
        // Whatever lies between the break and the next caret leaf is not in the list and is
        // deleted. The rest is only unlinked and stays alive through the vector.
        while (CEditElement* rest = l->Next()) {
          bool keep = false;
          for (CEditElement* m : moved) keep = keep || m == rest;
          rest->Unlink();
          if (!keep) delete rest;
        }
        delete l;
        // With no caret leaf after the break there is nothing to move, so the break just
        // disappears and no new paragraph is made.
        if (after) {
          CEditContainerElement* next = NewImplicit(nullptr, alignment_);
          next->alignment_ = alignment_;
          next->InsertAfter(this);
          for (CEditElement* m : moved) m->AppendUnder(next);
        }
        // The loop has to end here, since l has been deleted.
        break;
      }
      break;
    }
    default: break;
  }
  return CEditElement::FixContainers(document);
}

// ---- Lists ------------------------------------------------------------------------------

void FreeListProps(EditListProps* props) {
  // Null is accepted. Both strings come from the C allocator, the struct from new.
  if (!props) return;
  free(props->listText);
  free(props->extra);
  delete props;
}

CEditListElement::CEditListElement(CEditElement* parent, const PARSE_Tag* tag, int) : CEditElement(parent, tag) {}

CEditListElement::CEditListElement(CEditElement* parent, int tagType, const char* tagData)
    : CEditElement(parent, tagType, tagData) {}

CEditListElement::~CEditListElement() { free(listText_); }

void CEditListElement::SetListText(const char* text) {
  free(listText_);
  // Empty text is stored as null, so a non-null listText_ holds at least one character.
  listText_ = text && *text ? strdup(text) : nullptr;
}

CEditElement* CEditListElement::Clone(CEditElement* parent) {
  return new CEditListElement(parent, TagType(), TagData());
}

EditListProps* CEditListElement::GetData() {
  auto* props = new EditListProps;
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(TagType());
  SetTagText(&tag, TagData() ? TagData() : ">");
  int cs = GetDocumentCharset();
  props->listTag = static_cast<uint8_t>(TagType());
  props->compact = HasParam(&tag, "compact", cs);
  // The first letter decides, and its case matters for A and I. For C the whole word is looked at,
  // to tell "cite" (9) from the rest (6). Any other value, such as "1", gives 0, which SetData
  // writes without a TYPE.
  if (char* type = GetParam(&tag, "type", cs)) {
    switch (type[0]) {
      case 'A': props->style = 4; break;
      case 'a': props->style = 5; break;
      case 'I': props->style = 2; break;
      case 'i': props->style = 3; break;
      case 'C':
      case 'c': props->style = strncasecmp(type, "cite", 4) == 0 ? 9 : 6; break;
      case 'D':
      case 'd': props->style = 8; break;
      case 'S':
      case 's': props->style = 7; break;
      default: props->style = 0;
    }
    free(type);
  } else {
    // Without TYPE a numbered list gets style 1 and every other list 0.
    props->style = TagType() == P_NUM_LIST ? 1 : 0;
  }
  props->start = GetIntParam(&tag, "start", 1, cs);
  static const char* const kKnown[] = {"type", "compact", "start", nullptr};
  props->extra = GetOtherParams(&tag, kKnown, cs);
  props->listText = listText_ ? strdup(listText_) : nullptr;
  free(tag.text);
  return props;
}

void CEditListElement::SetData(const EditListProps* props) {
  // The old text is freed before the new one is read, so props must hold its own copy, as GetData
  // provides, and never this element's pointer.
  free(listText_);
  listText_ = props->listText && *props->listText ? strdup(props->listText) : nullptr;
  SetTagType(props->listTag);
  std::string text;
  if (props->compact) text += " COMPACT";
  // A start of 1 is the default that GetData assumes, so it is left out. Compact with start 3 and
  // style 2 gives " COMPACT START=3 TYPE=I>".
  if (props->start != 1) text += " START=" + std::to_string(props->start);
  static const struct {
    int type;
    const char* attribute;
  } kStyles[] = {{0, nullptr},
                 {P_NUM_LIST, ""},
                 {P_NUM_LIST, " TYPE=I"},
                 {P_NUM_LIST, " TYPE=i"},
                 {P_NUM_LIST, " TYPE=A"},
                 {P_NUM_LIST, " TYPE=a"},
                 {P_UNUM_LIST, " TYPE=CIRCLE"},
                 {P_UNUM_LIST, " TYPE=SQUARE"},
                 {P_UNUM_LIST, " TYPE=DISC"},
                 {P_BLOCKQUOTE, " TYPE=CITE"}};
  // The styles index this table with the numbers GetData hands out. A style from 1 to 9 also fixes
  // the list's tag and overrides listTag: style 6 always makes an unnumbered list. Style 0 leaves
  // listTag in force.
  if (props->style >= 1 && props->style <= 9) {
    SetTagType(kStyles[props->style].type);
    text += kStyles[props->style].attribute;
  }
  if (props->extra && *props->extra) text += std::string(" ") + props->extra;
  // The closing ">" is added only when there are attributes. Otherwise the tag data becomes null.
  if (!text.empty()) text += ">";
  SetTagData(text.empty() ? nullptr : text.c_str());
}

bool CEditListElement::IsMailQuote() {
  // Only a block quote with style 9, TYPE=CITE, counts. The tag is checked first, which saves
  // parsing the attributes of other lists.
  if (TagType() != P_BLOCKQUOTE) return false;
  EditListProps* props = GetData();
  bool cite = props->style == 9;
  FreeListProps(props);
  return cite;
}

// ---- Divisions ----------------------------------------------------------------------------

EditDivisionProps CEditDivisionElement::GetData() {
  // The struct is returned by value, but its extra string is allocated and the caller has to free
  // it.
  EditDivisionProps props;
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_DIVISION);
  SetTagText(&tag, TagData() ? TagData() : ">");
  int cs = GetDocumentCharset();
  if (HasParam(&tag, "align", cs)) props.alignment = GetAlignParam(&tag, -1, false, cs);
  static const char* const kKnown[] = {"align", nullptr};
  props.extra = GetOtherParams(&tag, kKnown, cs);
  free(tag.text);
  return props;
}

void CEditDivisionElement::SetData(const EditDivisionProps& props) {
  std::string text;
  // An alignment of -1 means none and writes no ALIGN. Each part ends in a space, so alignment and
  // extra attributes stay apart.
  if (props.alignment != -1) text += std::string("ALIGN=") + AlignName(props.alignment) + " ";
  if (props.extra && *props.extra) text += std::string(props.extra) + " ";
  if (!text.empty()) text += ">";
  SetTagData(text.empty() ? nullptr : text.c_str());
}

int CEditDivisionElement::GetAlignment() {
  EditDivisionProps props = GetData();
  free(props.extra);
  return props.alignment;
}

void CEditDivisionElement::ClearAlignment() {
  EditDivisionProps props = GetData();
  props.alignment = -1;
  SetData(props);
  // SetData has copied the string into the tag text, so it can be freed now.
  free(props.extra);
}

bool CEditDivisionElement::HasData() {
  EditDivisionProps props = GetData();
  bool has = props.extra || props.alignment != -1;
  free(props.extra);
  return has;
}

void CEditDivisionElement::WriteStartTag(CPrintState* ps) {
  // A division without alignment or other attributes writes no tags. WriteEndTag makes the same
  // test, so start and end tags stay paired.
  if (HasData()) CEditElement::WriteStartTag(ps);
}

void CEditDivisionElement::WriteEndTag(CPrintState* ps) {
  if (HasData()) CEditElement::WriteEndTag(ps);
}
