// The loader: ParseTag moves a load parent through the tree, opening
// containers and lists, and keeps a format prototype that every new text run
// copies. Tags the editor cannot edit become icons; the head's tags are
// collected verbatim for the writer.
#include "editor/edtload.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtimage.h"
#include "editor/edtleaf.h"
#include "editor/edtstream.h"
#include "editor/edttable.h"
#include "editor/edttag.h"
#include "editor/edttarget.h"
#include "editor/edttext.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

// ---- Parse levels -------------------------------------------------------------------------

EditParseState::EditParseState() { Reset(); }

// The level owns its streams, their separately allocated buffers, the saved prototypes and the
// current one.
EditParseState::~EditParseState() {
  for (CStreamOutMemory* s : {headStream, afterBodyStream}) {
    if (!s) continue;
    free(s->Buffer());
    delete s;
  }
  for (CEditTextElement* e : formatElements) delete e;
  delete prototype;
}

// Drops formats, alignments and open links and starts a plain prototype. formatTags and
// formatElements are parallel stacks and must be emptied together. The body state, the title state
// and the collected streams are not touched.
void EditParseState::Reset() {
  alignments.clear();
  formatTags.clear();
  openLinks.clear();
  for (CEditTextElement* e : formatElements) delete e;
  formatElements.clear();
  delete prototype;
  prototype = new CEditTextElement(nullptr);
}

CStreamOutMemory* EditParseState::TextStream() {
  // After the end of the body (state 2) text is collected for the part behind it, before that in
  // the head stream. A level opened for a script in the body uses its own head stream as a scratch
  // buffer.
  CStreamOutMemory*& s = bodyState > 1 ? afterBodyStream : headStream;
  if (!s) s = new CStreamOutMemory;
  return s;
}

// Makes the first level on demand, so the answer is not null.
EditParseState* TopParseLevel(CEditDocument* doc) {
  if (doc->parseStates.empty()) return PushParseLevel(doc);
  return doc->parseStates.back();
}

EditParseState* PushParseLevel(CEditDocument* doc) {
  auto* level = new EditParseState;
  // A level opened inside or after the body starts in the body state; otherwise the content of a
  // cell would be collected as head text. Formats and alignments are not taken over from the level
  // below.
  if (!doc->parseStates.empty() && doc->parseStates.back()->bodyState >= 1) level->bodyState = 1;
  doc->parseStates.push_back(level);
  return level;
}

void PopParseLevel(CEditDocument* doc) {
  if (doc->parseStates.empty()) return;
  delete doc->parseStates.back();
  doc->parseStates.pop_back();
}

void PopAllParseLevels(CEditDocument* doc) {
  while (!doc->parseStates.empty()) PopParseLevel(doc);
}

void EditTitleReplaced(CEditDocument* doc) {
  // Must follow a replacement of the document's title. AppendTitle compares addresses, and a new
  // title at the old address would otherwise be taken for its own buffer, with the old length and
  // capacity.
  if (!doc->parseStates.empty()) doc->parseStates.front()->titleBuffer = nullptr;
}

// ---- Helpers --------------------------------------------------------------------------------

namespace {
bool IsAsciiWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool StartsNoCase(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, strlen(prefix)) == 0;
}

bool IsMarkupDeclaration(const PARSE_Tag* t) { return t->type == -1 && StartsNoCase(t->text, "!"); }
bool IsDoctype(const PARSE_Tag* t) { return t->type == -1 && StartsNoCase(t->text, "!DOCTYPE"); }
bool IsSelectionComment(const PARSE_Tag* t) {
  return t->type == -1 && (StartsNoCase(t->text, "!-- selection start") || StartsNoCase(t->text, "!-- selection end"));
}
bool IsBlankText(const PARSE_Tag* t) {
  if (t->type != P_TEXT) return false;
  if (!t->text) return true;
  for (const char* p = t->text; *p; p++)
    if (!IsAsciiWhite(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Turns CR LF, LF CR and a lone CR into one LF, in place: the text can shrink but not grow, so
// writing cannot pass reading. CR LF CR LF becomes two line ends.
void NormalizeLineEnds(PARSE_Tag* t) {
  if (!t->text) return;
  char* out = t->text;
  for (const char* p = t->text; *p; p++) {
    if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
      *out++ = '\n';
      p++;
    } else if (*p == '\r') {
      *out++ = '\n';
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  t->textLength = static_cast<int32_t>(out - t->text);
}

void Write(CStreamOutMemory* s, const std::string& text) { s->Write(text.data(), static_cast<int32_t>(text.size())); }

// The loader's pass over a tag, with the document and its top level.
class Loader {
 public:
  Loader(CEditDocument* doc, PARSE_Tag* tag) : doc_(doc), tag_(tag), cs_(doc->Charset()) {}
  int Run();

 private:
  EditParseState* Level() { return TopParseLevel(doc_); }
  // A reference, so that assigning to Parent() moves the document's load parent.
  CEditElement*& Parent() { return doc_->loadParent; }
  // The innermost CENTER or DIV open on this level decides; without one the load parent passes on
  // what it inherits.
  int CurrentAlignment() {
    EditParseState* l = Level();
    if (!l->alignments.empty()) return l->alignments.back();
    return Parent()->InheritedAlignment();
  }
  // Text and leaves need a paragraph around them. Where the page has none, an implicit one is
  // opened and becomes the load parent.
  void EnsureContainer() {
    if (!EditTags().paragraphOrTitle[Parent()->TagType()] && !Parent()->GetContainer())
      Parent() = CEditContainerElement::NewImplicit(Parent(), CurrentAlignment());
  }
  // Climbs from the load parent to the nearest element that can hold paragraphs, which leaves an
  // open paragraph behind. The root is the last resort.
  void ParagraphHolder() {
    CEditElement* e = Parent();
    while (e && !e->IsParagraphHolder()) e = e->Parent();
    Parent() = e ? e : doc_->root;
  }
  // Saves the current prototype and goes on with a copy, so that the end tag can bring the old one
  // back. It must run before the prototype is changed, and once for each format start tag.
  void PushFormat() {
    EditParseState* l = Level();
    l->formatTags.push_back(tag_->type);
    l->formatElements.push_back(l->prototype);
    l->prototype = static_cast<CEditTextElement*>(l->prototype->Clone(nullptr));
  }
  // Inside a quoted message with a base address (its BASE tag), relative
  // addresses are the quoted page's: the attribute is made absolute.
  void ResolveInMailQuote(const char* name) {
    CEditListElement* quote = Parent()->GetMailQuote();
    if (!quote || !quote->ListText()) return;
    char* value = GetParam(tag_, name, cs_);
    char* absolute = value ? NET_ResolveAgainstBase(quote->ListText(), value) : nullptr;
    if (absolute && strcmp(absolute, value) != 0) SetParam(tag_, name, absolute, cs_);
    free(absolute);
    free(value);
  }
  bool StartsBody();
  void AppendTitle(const char* text);
  bool StartOpensNothing();
  bool EndClosesNothing();
  int StartTag();
  int EndTag();
  int Text();
  int SplitPlainText();
  int MakeIcon();
  void KeepEmptyLink(const std::string& startText);
  void CloseVerbatim();
  void ReadBodyTag();
  void ReadMetaTag();
  int TableTag();
  // The load parent is a list item, term or definition holding nothing
  // but blanks yet.
  bool OpensItem();
  // Levels of cells and captions the load parent has left, as when their
  // end tags were left out, end with them.
  void PopLevelsLeft();

  CEditDocument* doc_;
  PARSE_Tag* tag_;
  int cs_;
};

bool Loader::StartsBody() {
  EditParseState* l = Level();
  if (l->bodyState >= 1 || l->verbatimTag || l->inTitle) return false;
  // A selection comment has to count as body content: before the body starts, MakeIcon would write
  // it to the head stream instead of placing a marker.
  if (IsSelectionComment(tag_)) return true;
  if (tag_->type != P_TEXT) return EditTags().bodyStart[tag_->type];
  return !IsBlankText(tag_);
}

bool IsAncestorOrSelf(CEditElement* ancestor, CEditElement* e) {
  for (; e; e = e->Parent())
    if (e == ancestor) return true;
  return false;
}

int Loader::Run() {
  // Comments, declarations and blank text do not count as the last tag, so a BR after a
  // paragraph's end tag and a line end still sees that end tag.
  bool remember = !IsMarkupDeclaration(tag_) && !IsBlankText(tag_);
  NormalizeLineEnds(tag_);
  if (tag_->type == P_STRIKEOUT) tag_->type = P_STRIKE;
  // The state must change before the tag is handled, because MakeIcon and the script case choose
  // between stream and tree by it.
  if (StartsBody()) Level()->bodyState = 1;
  int answer;
  // End tags of unknown or icon types close nothing in the tree. They go through StartTag and
  // become icons of their own.
  if (tag_->isEnd && !(EditTags().icon[tag_->type] || tag_->type == -1)) answer = EndTag();
  else answer = StartTag();
  if (remember) {
    // Taken after the handling, which may have changed the type, as when a listing becomes
    // preformatted text. Type -1 is kept as 255.
    doc_->lastTagType = static_cast<uint8_t>(tag_->type);
    doc_->lastTagWasEnd = tag_->isEnd != 0;
  }
  return answer;
}

// Lists, divisions and tables nest what follows one level deeper; cells and
// captions belong to their table. Past the nesting limit such a start tag
// opens nothing, so the load parent stays within that many levels of the
// root and no walk up the tree (for each tag) grows with a page's nesting.
constexpr int kMaxLoadDepth = CEditElement::kMaxStreamDepth;

bool Nests(int type) {
  switch (type) {
    case P_UNUM_LIST:
    case P_NUM_LIST:
    case P_MENU:
    case P_DIRECTORY:
    case P_DESC_LIST:
    case P_BLOCKQUOTE:
    case P_MQUOTE:
    case P_DIVISION:
    case P_TABLE: return true;
    default: return false;
  }
}

bool TablePart(int type) {
  return type == P_TABLE_ROW || type == P_TABLE_DATA || type == P_TABLE_HEADER || type == P_CAPTION;
}

// Decides whether a start tag lies past the nesting limit and counts it if so. The counts are kept
// on the first level, so that they outlast the levels of cells and captions.
bool Loader::StartOpensNothing() {
  int type = tag_->type;
  std::map<int, int32_t>& unopened = doc_->parseStates.front()->unopened;
  bool inUnopenedTable = unopened[P_TABLE] > 0;
  if (TablePart(type)) return inUnopenedTable;
  if (!Nests(type)) return false;
  // A table inside an unopened table is unopened too, whatever the depth. Otherwise its rows,
  // ignored above, would leave it empty and its end tag would be counted against the wrong table.
  if (!(type == P_TABLE && inUnopenedTable)) {
    int depth = 0;
    // The walk stops at the limit, so its cost is bounded.
    for (CEditElement* e = Parent(); e && depth < kMaxLoadDepth; e = e->Parent()) depth++;
    if (depth < kMaxLoadDepth) return false;
  }
  ++unopened[type];
  return true;
}

// The counterpart of StartOpensNothing. After two lists were left unopened, the next two end tags
// of that list type lower the count from 2 to 0 and close nothing; the third closes a list that is
// in the tree.
bool Loader::EndClosesNothing() {
  int type = tag_->type;
  if (!Nests(type) && !TablePart(type)) return false;
  std::map<int, int32_t>& unopened = doc_->parseStates.front()->unopened;
  if (TablePart(type)) return unopened[P_TABLE] > 0;
  auto it = unopened.find(type);
  if (it == unopened.end() || it->second == 0) return false;
  --it->second;
  return true;
}

// Puts the element for a start tag, text or icon into the tree. The answer 2 makes TakeTag free
// the tag instead of handing it to layout; 1 lets it go on.
int Loader::StartTag() {
  const EditTagSets& s = EditTags();
  EditParseState* l = Level();
  int type = tag_->type;
  if (StartOpensNothing()) return 1;
  if (type != P_TEXT && (s.leaf[type] || s.icon[type])) EnsureContainer();
  if (s.icon[type]) {
    EnsureContainer();
    return MakeIcon();
  }
  CEditElement* made = nullptr;
  switch (type) {
    case P_TEXT: return Text();
    case P_TITLE: l->inTitle = true; return 1;
    case P_BASE: {
      ReplaceStringParam(tag_, "target", &doc_->baseTarget, cs_);
      // A base address is kept only within a quoted message, as the quote's list text, from which
      // ResolveInMailQuote later takes it.
      CEditListElement* quote = Parent()->GetMailQuote();
      char* href = quote ? GetParam(tag_, "href", cs_) : nullptr;
      if (href) quote->SetListText(href);
      free(href);
      return 1;
    }
    case P_LINK: {
      char* rel = GetParam(tag_, "rel", cs_);
      // A font definition outside the body is stored with the document; other LINK tags are kept
      // as they stand by MakeIcon.
      bool fontdef = rel && strcasecmp(rel, "FONTDEF") == 0 && l->bodyState != 1;
      free(rel);
      if (!fontdef) return MakeIcon();
      ReplaceStringParam(tag_, "src", &doc_->fontDefinition, cs_);
      doc_->fontDefinitionNoSave = HasParam(tag_, "nosave", cs_);
      return 1;
    }
    case P_ANCHOR: {
      ResolveInMailQuote("href");
      char* href = GetParam(tag_, "href", cs_);
      bool named = HasParam(tag_, "name", cs_);
      bool linked = href != nullptr;
      // Pushed whatever attributes follow, since the anchor's end tag takes one format off the
      // stack in each case.
      PushFormat();
      if (href) {
        // With a NAME too, the anchor is split in two: the target keeps the
        // name, the link the rest.
        static const char* const kKnown[] = {"href", nullptr};
        static const char* const kKnownNamed[] = {"href", "name", nullptr};
        char* extra = GetOtherParams(tag_, named ? kKnownNamed : kKnown, cs_);
        // Remembers where the link began. If the load parent and its last child are the same at
        // the end tag, the link is empty and EndTag keeps it as an icon. The depth, taken after
        // PushFormat, ties the record to this anchor. A named anchor leaves a target behind and
        // needs no record.
        if (!named)
          Level()->openLinks.push_back(
              {Parent(), Parent()->GetLastChild(), tag_->text ? tag_->text : ">", Level()->formatTags.size()});
        EditLinkRecord* link = FindOrAddLink(doc_->LinkTable(), href, extra);
        Level()->prototype->SetLink(link);
        // Comes after SetLink, so that the record is not let go before the prototype has it.
        ReleaseLink(doc_->LinkTable(), link);
        free(extra);
        free(href);
        href = nullptr;
      }
      if (named) {
        EnsureContainer();
        PARSE_Tag target{};
        target.type = static_cast<PARSE_TagType>(P_ANCHOR);
        // Works on a copy, so that taking HREF out of the target leaves the parser's tag as it
        // was.
        SetTagText(&target, tag_->text ? tag_->text : ">");
        if (linked) SetParam(&target, "href", nullptr, cs_);
        made = new CEditTargetElement(Parent(), &target, cs_);
        free(target.text);
        break;
      }
      return 1;
    }
    case P_PLAIN_TEXT:
      if (doc_->plainTextImport) return 1;
      [[fallthrough]];
    case P_PLAIN_PIECE:
    case P_PREFORMAT:
    case P_LISTING_TEXT:
      // The tag itself is changed, so the container and layout both see preformatted text. Tab
      // stops count from column 0 again.
      tag_->type = P_PREFORMAT;
      doc_->preformattedColumn = 0;
      [[fallthrough]];
    case P_HEADER_1:
    case P_HEADER_1 + 1:
    case P_HEADER_1 + 2:
    case P_HEADER_1 + 3:
    case P_HEADER_1 + 4:
    case P_HEADER_6:
    case P_PARAGRAPH:
    case P_ADDRESS:
    case P_LIST_ITEM:
    case P_DESC_TITLE:
    case P_DESC_TEXT: {
      // A P that opens a list item, term or definition is that item's
      // paragraph: a paragraph beside it would leave the item empty, and
      // the item would go with its bullet.
      if (type == P_PARAGRAPH && OpensItem()) return 1;
      // Read before ParagraphHolder moves the load parent, since the inherited alignment depends
      // on where that stands.
      int align = CurrentAlignment();
      ParagraphHolder();
      made = Parent() = new CEditContainerElement(Parent(), tag_, cs_, align);
      break;
    }
    case P_UNUM_LIST:
    case P_NUM_LIST:
    case P_MENU:
    case P_DIRECTORY:
    case P_DESC_LIST:
    case P_BLOCKQUOTE:
    case P_MQUOTE:
      ParagraphHolder();
      made = Parent() = new CEditListElement(Parent(), tag_, cs_);
      break;
    case P_STRIKE:
    case P_FIXED:
    case P_BOLD:
    case P_ITALIC:
    case P_EMPHASIZED:
    case P_STRONG:
    case P_CODE:
    case P_SAMPLE:
    case P_KEYBOARD:
    case P_VARIABLE:
    case P_CITATION:
    case P_NOBREAK:
    case P_BLINK:
    case P_SUPER:
    case P_SUB:
    case P_UNDERLINE:
    case P_SPELL:
    case P_INLINEINPUT:
    case 102:
    case 103:
      PushFormat();
      Level()->prototype->AddFlags(FormatBitOfTag(type));
      return 1;
    case P_HRULE:
      made = new CEditHorizRuleElement(Parent(), tag_);
      l->lastWasSpace = true;
      break;
    case P_LINEBREAK:
      l->lastWasSpace = true;
      // A BR directly after a container's end tag adds no element, as that end already broke the
      // line. The cast turns a stored 255 back into -1.
      if (doc_->lastTagWasEnd && s.container[static_cast<int8_t>(doc_->lastTagType)]) return 1;
      EnsureContainer();
      made = new CEditBreakElement(Parent(), tag_);
      break;
    case P_BASEFONT:
      // Nothing is pushed, because no end tag takes this back. Later FONT sizes such as "+1" are
      // reckoned from it.
      l->baseFontSize = GetIntParam(tag_, "size", 3, cs_);
      l->prototype->SetFontSize(l->baseFontSize);
      return 1;
    case P_FONT: {
      PushFormat();
      CEditTextElement* p = Level()->prototype;
      if (char* size = GetParam(tag_, "size", cs_)) {
        p->SetFontSize(LO_RelativeFontSize(Level()->baseFontSize, size));
        free(size);
      }
      if (char* face = GetParam(tag_, "face", cs_)) {
        p->SetFontFace(face);
        free(face);
      }
      int weight = GetIntParam(tag_, "font-weight", 400, cs_);
      if (weight != 400) p->SetFontWeight(static_cast<int16_t>(weight));
      int points = GetIntParam(tag_, "point-size", 0, cs_);
      if (points != 0) p->SetPointSize(static_cast<int16_t>(points));
      EditColor color = GetColorParam(tag_, "color", cs_);
      if (color.defined) p->SetColor(color);
      return 1;
    }
    case P_CENTER: {
      // Leaves a paragraph that already has content, so that its text keeps the alignment it had.
      // The alignment pushed here is popped by the CENTER end tag.
      if (Parent()->IsContainer() && Parent()->Child()) Parent() = Parent()->Parent();
      l->alignments.push_back(6);
      if (CEditContainerElement* c = Parent()->GetContainer()) c->SetAlignmentIfNoText(6);
      return 1;
    }
    case P_BIG:
    case P_SMALL: {
      PushFormat();
      CEditTextElement* p = Level()->prototype;
      // Starts from the size in force and moves one step: from 3, BIG gives 4 and SMALL gives 2.
      // SMALL stops at 1.
      int base = (p->Flags() & TF_FONT_SIZE) ? p->GetFontSize() : Parent()->GetDefaultFontSize();
      if (base <= 0) base = 3;
      // The prototype is detached: its size bit is judged against the
      // paragraph it will be copied into.
      int size = base + (type == P_BIG ? 1 : -1);
      p->SetFontSize(size < 1 ? 1 : size);
      return 1;
    }
    case P_DIVISION: {
      if (Parent()->IsContainer() && Parent()->Child()) Parent() = Parent()->Parent();
      ParagraphHolder();
      auto* division = new CEditDivisionElement(Parent(), tag_);
      // The alignment moves from the division to the stack, where the paragraphs inside pick it
      // up; 0 becomes 6, the value CENTER uses. Without one, 1 is pushed, because the end tag pops
      // an entry either way.
      int align = division->GetAlignment();
      if (align != -1) {
        if (align == 0) align = 6;
        division->ClearAlignment();
      } else {
        align = 1;
      }
      l->alignments.push_back(align);
      if (CEditContainerElement* c = Parent()->GetContainer()) c->SetAlignmentIfNoText(align);
      made = Parent() = division;
      break;
    }
    case P_IMAGE:
    case P_NEW_IMAGE:
      ResolveInMailQuote("src");
      ResolveInMailQuote("lowsrc");
      made = new CEditImageElement(Parent(), tag_, cs_, l->prototype->GetLink());
      // An image is visible content, so a blank after it must be kept.
      l->lastWasSpace = false;
      break;
    case P_TABLE:
    case P_CAPTION:
    case P_TABLE_ROW:
    case P_TABLE_HEADER:
    case P_TABLE_DATA: return TableTag();
    case P_BODY: ReadBodyTag(); return 1;
    case P_META: ReadMetaTag(); return 1;
    case P_SCRIPT:
    case P_SERVER:
    case P_STYLE: {
      // In the body the block gets a level of its own, whose stream holds nothing but this block
      // until CloseVerbatim turns it into an icon. In the head it is added to the head's text.
      if (l->bodyState == 1) l = PushParseLevel(doc_);
      Write(l->TextStream(), std::string("<") + TagName(type) + (tag_->text ? tag_->text : ">"));
      l->verbatimTag = static_cast<int8_t>(type);
      return 2;
    }
    case P_HEAD:
    case P_HTML:
    case P_ZQRX_CLOSE:
    case P_ZQRX_OPEN:
    case P_ZQRX_REBLOCK: return 1;
    default: return MakeIcon();
  }
  // Ties the parser's tag to the element made for it, before the tag goes on to layout.
  tag_->editorLink = made;
  return 1;
}

bool Loader::OpensItem() {
  CEditElement* item = Parent();
  int t = item->TagType();
  if (!item->IsContainer() || (t != P_LIST_ITEM && t != P_DESC_TITLE && t != P_DESC_TEXT)) return false;
  for (CEditElement* c = item->Child(); c; c = c->Next()) {
    const char* text = c->IsText() ? static_cast<CEditTextElement*>(c)->GetText() : nullptr;
    if (!c->IsText() || (text && text[strspn(text, " ")])) return false;
  }
  // Blanks before the P are no text of the item; the runs stay until the
  // load is finished (layout's elements name them), emptied.
  for (CEditElement* c = item->Child(); c; c = c->Next()) static_cast<CEditTextElement*>(c)->SetText("");
  Level()->lastWasSpace = true;
  return true;
}

// The caller must move the load parent first. When a row tag follows an unclosed cell, the load
// parent is already the table, the cell is no longer above it, and the cell's level goes. The
// first level and levels without an owner stay.
void Loader::PopLevelsLeft() {
  while (doc_->parseStates.size() > 1) {
    CEditElement* owner = doc_->parseStates.back()->owner;
    if (!owner || IsAncestorOrSelf(owner, Parent())) break;
    PopParseLevel(doc_);
  }
}

int Loader::TableTag() {
  int type = tag_->type;
  CEditElement* made = nullptr;
  if (type != P_CAPTION) ResolveInMailQuote("background");
  if (type == P_TABLE) {
    int align = CurrentAlignment();
    ParagraphHolder();
    CEditElement* last = Parent()->GetLastChild();
    // Where a paragraph was closed by its own end tag, an empty paragraph with the same alignment
    // is put between it and the table.
    if (last && last->IsContainer() && last->TagType() == P_PARAGRAPH &&
        static_cast<CEditContainerElement*>(last)->EndTagSeen()) {
      auto* blank =
          CEditContainerElement::NewImplicit(Parent(), static_cast<CEditContainerElement*>(last)->DefaultAlignment());
      blank->SetAlignment(static_cast<CEditContainerElement*>(last)->Alignment());
      new CEditTextElement(blank);
    }
    made = Parent() = new CEditTableElement(Parent(), tag_, cs_, align);
    tag_->editorLink = made;
    return 1;
  }
  CEditElement* table = Parent()->GetTable();
  // The cell or caption the load parent is in: a row or cell tag there
  // belongs to its table (a caption's end tag is often left out).
  CEditElement* part = Parent();
  while (part && !part->IsSubDoc()) part = part->Parent();
  if (part && !part->IsTableCell() && !part->IsCaption()) part = nullptr;
  if (!table && part && type != P_TABLE_HEADER && type != P_TABLE_DATA) table = part->GetTable();
  if (!table && part && (type == P_TABLE_HEADER || type == P_TABLE_DATA)) {
    // A cell tag inside a cell or caption without a table of its own leaves that part, so that the
    // new cell lands beside it rather than in it.
    Parent() = part->Parent();
    table = Parent()->GetTable();
  }
  // Rows, cells and captions outside a table are ignored.
  if (!table) return 1;
  if (type == P_TABLE_ROW) {
    Parent() = table;
    PopLevelsLeft();
    made = Parent() = new CEditTableRowElement(table, tag_, cs_);
  } else if (type == P_CAPTION) {
    Parent() = table;
    PopLevelsLeft();
    made = Parent() = new CEditCaptionElement(table, tag_);
    // The cell or caption gets fresh formats and alignments, and the owner lets PopLevelsLeft see
    // when the load parent has left it.
    PushParseLevel(doc_)->owner = made;
  } else {
    CEditElement* row = Parent()->GetTableRow();
    // A cell without a row tag, or whose nearest row belongs to another table, gets a new row in
    // this table.
    if (!row || row->GetTable() != table) {
      row = new CEditTableRowElement(0);
      row->AppendUnder(table);
    }
    Parent() = row;
    PopLevelsLeft();
    made = Parent() = new CEditTableCellElement(row, tag_, cs_);
    PushParseLevel(doc_)->owner = made;
  }
  tag_->editorLink = made;
  return 1;
}

// A title comes as many texts as the parser makes of it (one a write): it
// grows in place, doubling, rather than copied whole for every piece.
void Loader::AppendTitle(const char* text) {
  EditParseState* base = doc_->parseStates.front();
  // The title is not yet the growing buffer, as on the first piece or after a replacement, so it
  // is copied into one. The first level keeps its length and capacity. Without memory the piece is
  // dropped and the title stays.
  if (!doc_->title || doc_->title != base->titleBuffer) {
    size_t length = doc_->title ? strlen(doc_->title) : 0;
    char* own = static_cast<char*>(malloc(length + 1));
    if (!own) return;
    memcpy(own, doc_->title ? doc_->title : "", length + 1);
    free(doc_->title);
    doc_->title = base->titleBuffer = own;
    base->titleLength = length;
    base->titleCapacity = length + 1;
  }
  size_t add = strlen(text), need = base->titleLength + add + 1;
  if (need > base->titleCapacity) {
    // Adding "abcd" to an empty title needs 5 bytes and gets 5; one more character needs 6 and
    // gets 10, which serves the following pieces without a new allocation.
    size_t capacity = std::max(need, 2 * base->titleCapacity);
    char* grown = static_cast<char*>(realloc(doc_->title, capacity));
    if (!grown) return;
    doc_->title = base->titleBuffer = grown;
    base->titleCapacity = capacity;
  }
  memcpy(doc_->title + base->titleLength, text, add + 1);
  base->titleLength += add;
}

// Title and verbatim text are taken first, as neither belongs in the tree. Imported or
// preformatted text is split into lines, and other text has its white space folded before it
// becomes a run.
int Loader::Text() {
  EditParseState* l = Level();
  if (!tag_->text || !*tag_->text) return 2;
  if (l->inTitle) {
    AppendTitle(tag_->text);
    return 1;
  }
  if (l->verbatimTag) {
    Write(l->TextStream(), tag_->text);
    return 2;
  }
  if (doc_->plainTextImport && !doc_->textSplittingRunning) return SplitPlainText();
  // Imported plain text keeps its blanks: they were laid out by its writer.
  bool pre = EditTags().preformatted[Parent()->TagType()] || Parent()->IsInPreformatted() || doc_->plainTextImport;
  if (!pre) {
    // Folds white space in place, by the level's last-was-space flag.
    char* out = tag_->text;
    const char* p = tag_->text;
    // White space that follows white space is dropped even across tags, because the flag outlasts
    // a single text.
    if (l->lastWasSpace)
      while (*p && IsAsciiWhite(static_cast<unsigned char>(*p))) p++;
    while (*p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (IsAsciiWhite(c)) {
        while (*p && IsAsciiWhite(static_cast<unsigned char>(*p))) p++;
        // A run of white space becomes one blank, or a line end if it closes the text with one:
        // "a", two blanks, "b", blank, line end becomes "a b" and a line end.
        bool lastIsLine = !*p && (p[-1] == '\n' || p[-1] == '\r');
        *out++ = lastIsLine ? '\n' : ' ';
      } else {
        *out++ = *p++;
      }
    }
    // If nothing was left, the flag keeps its value, since no character was added to the page.
    if (out != tag_->text) l->lastWasSpace = IsAsciiWhite(static_cast<unsigned char>(out[-1]));
    *out = '\0';
    tag_->textLength = static_cast<int32_t>(out - tag_->text);
  } else if (!doc_->textSplittingRunning) {
    return SplitPlainText();
  }
  const char* text = tag_->text;
  unsigned char first = static_cast<unsigned char>(text[0]);
  // A single white character directly inside a table or row is layout of the source, not content;
  // a run for it would force a paragraph in there.
  bool keep =
      text[0] && (first >= 128 || !IsAsciiWhite(first) || text[1] || !EditTags().tableStructure[Parent()->TagType()]);
  if (!keep) return 2;
  EnsureContainer();
  auto* run = static_cast<CEditTextElement*>(Level()->prototype->Clone(nullptr));
  run->SetText(text, doc_->convertText, cs_);
  // A size the prototype carries is judged again inside this paragraph.
  run->AppendUnder(Parent());
  if (run->Flags() & TF_FONT_SIZE) run->SetFontSize(run->GetFontSize());
  tag_->editorLink = run;
  return 1;
}

// Cuts preformatted or imported text into lines and feeds text and BR tags back through
// EditParseTag. The running flag makes Text take these pieces as they are instead of splitting
// them again. The answer 2 drops the original tag, which the pieces have replaced.
int Loader::SplitPlainText() {
  doc_->textSplittingRunning = true;
  std::string out;
  // Kept in the document, because a line may come in several texts and tab stops count from its
  // start.
  int32_t& column = doc_->preformattedColumn;
  for (const char* p = tag_->text; *p; p++) {
    char c = *p;
    if (c == '\t') {
      // Fills up to the next multiple of 8: column 5 gets 3 blanks, and column 8 gets 8.
      int32_t blanks = 8 - column % 8;
      out.append(static_cast<size_t>(blanks), ' ');
      column += blanks;
    } else if (c == '\r') {
      // A CR before an LF is skipped, as the LF breaks the line; a lone CR breaks it itself.
      if (p[1] != '\n') {
        out += '\n';
        column = 0;
      }
    } else if (c == '\n') {
      out += '\n';
      column = 0;
    } else if (c == '\v' || c == '\f') {
    } else {
      out += c;
      column++;
    }
  }
  int answer = 1;
  size_t start = 0;
  // Two line ends in a row give two breaks: "a", LF, LF, "b" becomes a, BR, BR, b. An answer other
  // than 1 ends the splitting.
  while (start <= out.size() && answer == 1) {
    size_t lf = out.find('\n', start);
    std::string piece = out.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!piece.empty()) {
      PARSE_Tag* text = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
      SetTagText(text, piece.c_str());
      // Layout lays the pieces out from the tree, not from these tags.
      answer = EditParseTag(doc_, text);
      PARSE_FreeTagRecord(text);
    }
    if (lf == std::string::npos || answer != 1) break;
    PARSE_Tag* br = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
    br->type = static_cast<PARSE_TagType>(P_LINEBREAK);
    SetTagText(br, ">");
    // Lines of preformatted text are not paragraph ends.
    doc_->lastTagWasEnd = false;
    answer = EditParseTag(doc_, br);
    PARSE_FreeTagRecord(br);
    start = lf + 1;
  }
  doc_->textSplittingRunning = false;
  return answer == 1 ? 2 : answer;
}

int Loader::MakeIcon() {
  if (IsDoctype(tag_)) return 1;
  EditParseState* l = Level();
  // Outside the body the tag is collected word for word with a line end, and layout does not see
  // it.
  if (l->bodyState != 1) {
    Write(l->TextStream(),
          std::string("<") + (tag_->isEnd ? "/" : "") + TagName(tag_->type) + (tag_->text ? tag_->text : "") + "\n");
    return 2;
  }
  EnsureContainer();
  if (IsSelectionComment(tag_)) {
    bool start = StartsNoCase(tag_->text, "!-- selection start");
    CEditElement*& marker = start ? doc_->selectionStartMarker : doc_->selectionEndMarker;
    // The first marker of each kind stands; a further comment of that kind is dropped.
    if (marker) return 2;
    marker = new CEditInternalAnchorElement(Parent());
    (start ? doc_->startMarkerSticksAfter : doc_->endMarkerSticksAfter) =
        StartsNoCase(tag_->text, start ? "!-- selection start+" : "!-- selection end+");
    tag_->editorLink = marker;
    return 2;
  }
  auto* icon = new CEditIconElement(
      Parent(), tag_->isEnd ? CEditIconElement::kUnsupportedEndTag : CEditIconElement::kUnsupportedTag, tag_);
  if (icon->IsImageTag()) l->lastWasSpace = false;
  // From here on layout sees the icon's image tag in place of the tag it could not edit.
  icon->AdoptParserTag(tag_);
  return 1;
}

// Keeps a link without content as an anchor icon, which would otherwise vanish because links live
// on text runs and images. Outside the body nothing is kept.
void Loader::KeepEmptyLink(const std::string& startText) {
  if (Level()->bodyState != 1) return;
  EnsureContainer();
  PARSE_Tag start{};
  start.type = static_cast<PARSE_TagType>(P_ANCHOR);
  SetTagText(&start, startText.c_str());
  // The icon writes the end tag too.
  new CEditIconElement(Parent(), CEditIconElement::kUnsupportedTag, &start);
  free(start.text);
}

// Ends a script, style or server block. In the head the text simply stays in its stream; in the
// body the stream is emptied into an icon. Without an open block nothing happens.
void Loader::CloseVerbatim() {
  EditParseState* l = Level();
  if (!l->verbatimTag) return;
  CStreamOutMemory* stream = l->TextStream();
  Write(stream, std::string("</") + TagName(l->verbatimTag) + ">\n");
  l->verbatimTag = 0;
  if (l->bodyState != 1) return;
  // The whole block becomes one icon in the body.
  std::string block(stream->Buffer(), static_cast<size_t>(stream->Length()));
  free(stream->Buffer());
  // The level must forget the stream, or its destructor would free it a second time.
  if (stream == l->headStream) l->headStream = nullptr;
  if (stream == l->afterBodyStream) l->afterBodyStream = nullptr;
  delete stream;
  PARSE_Tag icon{};
  icon.type = -1;
  // The tag data is the block without its leading "<".
  SetTagText(&icon, block.c_str() + 1);
  EnsureContainer();
  new CEditIconElement(Parent(), CEditIconElement::kUnsupportedTag, &icon);
  free(icon.text);
  // The block is written back with a line end after it, which the next
  // text's leading white space would otherwise double on every reload.
  if (doc_->parseStates.size() > 1) doc_->parseStates[doc_->parseStates.size() - 2]->lastWasSpace = true;
}

int Loader::EndTag() {
  EditParseState* l = Level();
  int type = tag_->type;
  const EditTagSets& s = EditTags();
  if (type == P_HEAD) {
    // Ends a block whose own end tag is missing, so that it does not swallow the body.
    CloseVerbatim();
    return 1;
  }
  if (type == P_BODY) {
    // Tags that come now are collected in the stream for the part after the body.
    l->bodyState = 2;
    return 1;
  }
  if (type == P_TITLE) {
    l->inTitle = false;
    return 1;
  }
  if (l->verbatimTag && type == l->verbatimTag) {
    bool inBody = l->bodyState == 1;
    CloseVerbatim();
    // Pops the level that StartTag pushed for the block. This has to follow CloseVerbatim, which
    // works on the top level.
    if (inBody && doc_->parseStates.size() > 1) PopParseLevel(doc_);
    return 1;
  }
  if (EndClosesNothing()) return 1;
  if (s.paragraphOrTitle[type] || s.list[type]) l->lastWasSpace = true;
  CEditElement* match = Parent();
  while (match && match->TagType() != type) match = match->Parent();
  if (type == P_CENTER || type == P_DIVISION) {
    // The CENTER and DIV start tags pushed one alignment each. CENTER has no element in the tree,
    // so its end tag just leaves the open paragraph.
    if (!l->alignments.empty()) l->alignments.pop_back();
    if (Parent()->IsContainer() && Parent()->Parent()) Parent() = Parent()->Parent();
    l->lastWasSpace = true;
    if (type == P_DIVISION && match && match->Parent()) Parent() = match->Parent();
    return 1;
  }
  if (s.characterFormat[type] && !l->formatTags.empty()) {
    // Equal depths mean that the format popped below is the one this link pushed.
    if (type == P_ANCHOR && !l->openLinks.empty() && l->openLinks.back().depth == l->formatTags.size()) {
      EditParseState::OpenLink open = l->openLinks.back();
      l->openLinks.pop_back();
      if (open.parent == Parent() && open.lastChild == Parent()->GetLastChild()) KeepEmptyLink(open.tagText);
    }
    l->formatTags.pop_back();
    delete l->prototype;
    // The prototype saved by PushFormat comes back, and the one changed since then is discarded.
    l->prototype = l->formatElements.back();
    l->formatElements.pop_back();
    if (type == P_ANCHOR) {
      l->prototype->SetLink(nullptr);
      // An anchor's end also takes the link out of the saved prototypes, so that a format closed
      // later cannot bring it back.
      for (CEditTextElement* e : l->formatElements) e->SetLink(nullptr);
    }
    return 1;
  }
  if (type == P_PARAGRAPH && match && match->IsContainer())
    static_cast<CEditContainerElement*>(match)->SetEndTagSeen(true);
  if (match && match->Parent()) Parent() = match->Parent();
  // Runs once the load parent has moved above the closed element, so the levels of cells left
  // inside it go too. An end tag that matches no open element changes nothing.
  if (match) PopLevelsLeft();
  return 1;
}

void Loader::ReadBodyTag() {
  Level()->bodyState = 1;
  ReplaceStringParam(tag_, "background", &doc_->backgroundImage, cs_);
  doc_->backgroundNoSave = HasParam(tag_, "nosave", cs_);
  struct {
    const char* name;
    EditColor* color;
  } colors[] = {{"bgcolor", &doc_->backgroundColor},
                {"text", &doc_->textColor},
                {"link", &doc_->linkColor},
                {"alink", &doc_->activeLinkColor},
                {"vlink", &doc_->followedLinkColor}};
  for (auto& c : colors) {
    EditColor value = GetColorParam(tag_, c.name, cs_);
    // A colour the tag lacks leaves the document's value as it is, so a second BODY tag does not
    // reset the first one's colours.
    if (value.defined) *c.color = value;
  }
  // Names read above must be listed here, or they would turn up again among the extra attributes.
  static const char* const kKnown[] = {"background", "bgcolor", "text", "link", "alink", "vlink", "nosave", nullptr};
  free(doc_->extraBodyAttributes);
  doc_->extraBodyAttributes = GetOtherParams(tag_, kKnown, cs_);
}

void Loader::ReadMetaTag() {
  char* content = GetParam(tag_, "content", cs_);
  bool httpEquiv = true;
  char* name = GetParam(tag_, "http-equiv", cs_);
  // HTTP-EQUIV goes before NAME. A tag with neither makes no entry.
  if (!name) {
    httpEquiv = false;
    name = GetParam(tag_, "name", cs_);
  }
  if (name) {
    EditMetaEntry entry;
    entry.httpEquiv = httpEquiv;
    entry.name = name;
    entry.content = content;
    doc_->SetMetaEntry(&entry);
  }
  free(name);
  free(content);
}
}  // namespace

int EditParseTag(CEditDocument* document, PARSE_Tag* tag) {
  // The answer 1 lets the tag go on to layout although nothing was read into a tree.
  if (!CEditDocument::IsValidDocument(document) || !tag) return 1;
  return Loader(document, tag).Run();
}

namespace {
// Layout makes the new page of the document from the first tag it sees.
bool InBodyContent(PARSE_Stream* parser, CEditDocument* doc, const PARSE_Tag* tag) {
  return parser->pageState && !doc->parseStates.empty() && doc->parseStates.front()->bodyState >= 1 &&
         tag->type != P_BODY;
}

// Reads the tag into the document first and then hands it to layout, unless it was dropped. A tag
// that is not handed on is freed here. Windows that are not editors go straight to layout.
int TakeTag(PARSE_Stream* parser, PARSE_Tag* tag, int status, bool layBodyOut) {
  ViewContext* context = parser ? parser->context : nullptr;
  if (!context || !context->isEditor) return LO_TakeParserTag(parser, tag, status);
  // A server's answer to a publish from this window is not the page being
  // edited: it must not be read into it (or over it).
  if (parser->url && parser->url->uploadFiles) {
    if (tag) PARSE_FreeTagRecord(tag);
    return 1;
  }
  CEditDocument* doc = CEditDocument::OfContext(context);
  bool created = false;
  if (!doc && tag) {
    // The first tag makes the document, and its type decides whether the page is imported as plain
    // text.
    doc = EDIT_CreateBuffer(context, tag->type == P_PLAIN_TEXT);
    created = doc != nullptr;
  }
  if (tag && (created || CEditDocument::IsValidDocument(doc))) {
    // The tag is parsed before the second test, so during a rebuild body content still reaches the
    // tree even though layout does not get it.
    if (EditParseTag(doc, tag) == 2 || (!layBodyOut && InBodyContent(parser, doc, tag))) {
      PARSE_FreeTagRecord(tag);
      return 1;
    }
  }
  int answer = LO_TakeParserTag(parser, tag, status);
  // The parser's output has ended: the document is finished once layout
  // has seen the end (a timer, so that the load's own ending runs first).
  if (!tag && status >= 1 && CEditDocument::IsValidDocument(doc) && !doc->IsLoaded()) StartFinishLoadTimer(doc);
  return answer;
}
}  // namespace

int EDIT_TakeParserTag(PARSE_Stream* parser, PARSE_Tag* tag, int status) { return TakeTag(parser, tag, status, true); }

// For a rebuild: once layout has its page, body content is read into the tree but not laid out tag
// by tag.
int EditTakeRebuildTag(PARSE_Stream* parser, PARSE_Tag* tag, int status) { return TakeTag(parser, tag, status, false); }
