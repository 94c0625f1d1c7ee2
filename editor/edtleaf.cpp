// Rules, breaks, selection markers and the end of the document.
#include "editor/edtleaf.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttext.h"

namespace {
// Answers null for a missing tag, a missing or empty text and a text that is a bare ">", so a rule
// or break without attributes stores no tag data. " SIZE=4>" is passed on as it stands.
const char* AttributeText(const PARSE_Tag* tag) {
  return tag && tag->text && tag->text[0] && tag->text[0] != '>' ? tag->text : nullptr;
}
}  // namespace

// Releases a record made by ReadRuleProps. The record comes from new and its extra text from the C
// heap, so the two are released differently; null is accepted.
void FreeRuleProps(EditRuleProps* props) {
  if (!props) return;
  free(props->extra);
  delete props;
}

CEditHorizRuleElement::CEditHorizRuleElement(CEditElement* parent, const PARSE_Tag* tag)
    : CEditLeafElement(parent, P_HRULE, AttributeText(tag)) {}

// Reads the rule's properties back from a temporary tag made of its tag data. The caller owns the
// record and frees it with FreeRuleProps. If no tag can be made, the record keeps its defaults:
// size 2, width 100 percent.
EditRuleProps* CEditHorizRuleElement::ReadRuleProps() {
  auto* props = new EditRuleProps;
  PARSE_Tag* tag = MakeStartTags(0);
  if (!tag) return props;
  int cs = GetDocumentCharset();
  int align = GetAlignParam(tag, 0, false, cs);
  // Alignments other than 1 (left) and 2 (right) become 0, for which ApplyRuleProps writes no
  // ALIGN.
  props->alignment = align == 1 || align == 2 ? align : 0;
  GetSizeParam(tag, "width", &props->width, &props->widthPercent, 100, true, cs);
  props->noShade = HasParam(tag, "noshade", cs);
  props->size = GetIntParam(tag, "size", 2, cs);
  static const char* const kKnown[] = {"align", "noshade", "width", "size", nullptr};
  // Attributes outside the known list are kept as text, so that ApplyRuleProps can write them back
  // and an edit of the rule does not lose them.
  props->extra = GetOtherParams(tag, kKnown, cs);
  free(tag->text);
  free(tag);
  return props;
}

// Rebuilds the whole attribute text and replaces the tag data with it. Size 2, no shade and a
// width of 50 percent give: NOSHADE WIDTH="50%" >. The closing ">" belongs to the stored text.
void CEditHorizRuleElement::ApplyRuleProps(const EditRuleProps* props) {
  std::string text;
  if (props->alignment == 1) text += "ALIGN=LEFT ";
  if (props->alignment == 2) text += "ALIGN=RIGHT ";
  // Size 2 can be left out because ReadRuleProps takes a missing SIZE as 2.
  if (props->size != 2) text += "SIZE=" + std::to_string(props->size) + " ";
  if (props->noShade) text += "NOSHADE ";
  if (props->width != 0) {
    int32_t width = props->width;
    // A percentage is held within 1 to 100, so 150 is written as 100 and -5 as 1; a pixel width is
    // written unchanged. Width 0 writes no WIDTH at all.
    if (props->widthPercent) {
      if (width < 1) width = 1;
      if (width > 100) width = 100;
      text += "WIDTH=\"" + std::to_string(width) + "%\" ";
    } else {
      text += "WIDTH=\"" + std::to_string(width) + "\" ";
    }
  }
  if (props->extra && *props->extra) text += std::string(props->extra) + " ";
  text += ">";
  SetTagData(text.c_str());
}

CEditBreakElement::CEditBreakElement(CEditElement* parent, const PARSE_Tag* tag)
    : CEditLeafElement(parent, P_LINEBREAK, AttributeText(tag)) {}

void CEditBreakElement::WriteStartTag(CPrintState* ps) {
  // In preformatted text a line end already breaks the line, so no tag is written and the count of
  // characters on the output line starts again at 0.
  if (IsInPreformatted()) {
    ps->out->Write("\n", 1);
    ps->textLength = 0;
    return;
  }
  CEditElement::WriteStartTag(ps);
  // A break that ends its paragraph would vanish on loading; a second keeps it.
  if (!Next() && Parent() && Parent()->IsContainer()) {
    // This text bypasses the tag writer, so its four characters are added to the line length by
    // hand.
    ps->out->Write("<BR>", 4);
    ps->textLength += 4;
  }
}

CEditEndContainerElement::CEditEndContainerElement(CEditElement* parent)
    : CEditContainerElement(parent, P_PARAGRAPH, 1) {
  SetDefaultAlignment(1);
}

// ---- Typed tags --------------------------------------------------------------------------

namespace {
bool IsWhite(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// True when the text starts with the named tag and its last tag is the matching end tag, in upper
// or lower case and with white space around it. What stands between the two is not examined.
bool IsBlock(const char* text, const char* name) {
  size_t n = strlen(name);
  while (IsWhite(*text)) text++;
  if (*text != '<' || strncasecmp(text + 1, name, n) != 0) return false;
  // The name must end here, or "STYLEX" would pass for STYLE. All n characters matched, so this
  // index is at most the terminator.
  char after = text[1 + n];
  if (after != ' ' && after != '\r' && after != '\n' && after != '>') return false;
  size_t end = strlen(text);
  while (end > 0 && IsWhite(text[end - 1])) end--;
  if (end == 0 || text[end - 1] != '>') return false;
  // Searches backwards for the last "<", so that a "<" inside a script's code is not taken for the
  // end tag. With a start tag alone the search ends at index 0, where no "/" follows, and the
  // answer is false.
  size_t lt = end - 1;
  while (lt > 0 && text[lt] != '<') lt--;
  if (text[lt] != '<' || text[lt + 1] != '/' || strncasecmp(text + lt + 2, name, n) != 0) return false;
  char close = text[lt + 2 + n];
  return close == ' ' || close == '\r' || close == '\n' || close == '>';
}
}  // namespace

bool IsScriptStyleServerBlock(const char* text) {
  return text && (IsBlock(text, "SCRIPT") || IsBlock(text, "STYLE") || IsBlock(text, "SERVER"));
}

// Scans the text once and answers the first problem found. With attributesOnly the text has
// neither "<" nor ">", and null counts as an empty, valid list; otherwise null lacks its "<" and
// gives 1.
int ValidateTagText(const char* text, bool attributesOnly) {
  if (!text) return attributesOnly ? 0 : 1;
  // This comes first because a block has text after the ">" of its start tag, which the scan below
  // would answer with 4.
  if (IsScriptStyleServerBlock(text)) return 0;
  const char* p = text;
  while (IsWhite(*p)) p++;
  if (!attributesOnly) {
    if (*p != '<') return 1;
    p++;
    if (*p == '/') p++;
    if (*p == ' ' || *p == '\r' || *p == '\n') return 5;
  }
  // Comments have their own rule, since quotes and ">" inside them have no meaning and would
  // mislead the quote scan.
  if (strncmp(p, "!--", 3) == 0) {
    size_t len = strlen(p);
    if (!attributesOnly) {
      size_t end = len;
      while (end > 0 && IsWhite(p[end - 1])) end--;
      size_t last = end - 1;
      // The index of the last non-blank must be at least 6, which leaves room for one character
      // between the dashes: "!--x-->" has last 6 and passes, "!---->" has 5 and gives 4.
      if (end == 0 || last < 6 || p[last - 1] != '-' || p[last - 2] != '-') return 4;
      return p[last] == '>' ? 0 : 2;
    }
    // Without the ">" the shortest comment is one shorter: "!--a--" has length 6 and passes.
    if (len < 6 || p[len - 1] != '-' || p[len - 2] != '-') return 4;
    return 0;
  }
  char quote = 0;
  for (; *p; p++) {
    // A ">" inside quotes does not end the tag, as in ALT="a>b", and a quote of the other kind is
    // plain text there.
    if (quote) {
      if (*p == quote) quote = 0;
      continue;
    }
    if (*p == '"' || *p == '\'') {
      quote = *p;
      continue;
    }
    if (*p == '>') break;
  }
  // An open quote swallows the rest of the text, including the ">", so it is tested before the
  // missing ">".
  if (quote) return 3;
  if (attributesOnly) return *p == '>' ? 4 : 0;
  if (*p != '>') return 2;
  for (p++; *p; p++)
    if (!IsWhite(*p)) return 4;
  return 0;
}

// ---- Icons ----------------------------------------------------------------------------

CEditIconElement::CEditIconElement(CEditElement* parent, int iconKind, PARSE_Tag* tag)
    : CEditLeafElement(parent, P_IMAGE), iconKind_(iconKind) {
  if (tag) {
    // The type is kept in a byte: -1 is stored as 255, and RepresentedType turns it back into -1.
    representedType_ = static_cast<uint8_t>(tag->type);
    endTag_ = tag->isEnd != 0;
    if (tag->text && tag->text[0]) {
      // An anchor keeps its type and gets its name from it when written; a tag of type -1 already
      // has its name in its text. Both store the text unchanged.
      if (tag->type == P_ANCHOR || tag->type == -1) {
        SetTagData(tag->text);
      } else {
        const char* text = tag->text;
        while (*text == ' ') text++;
        // For other types the name goes in front of the attributes and the type becomes 255, so
        // the tag is later written word for word. The caller's tag receives the same text. The
        // blank is left out before a bare ">".
        std::string data = TagName(tag->type);
        if (*text != '>') data += ' ';
        data += text;
        SetTagData(data.c_str());
        SetTagData(tag, data.c_str());
        representedType_ = 255;
      }
    }
  }
  // Runs last, because the display text is built from the tag data and represented type set above.
  BuildIconText(tag);
}

CEditIconElement::CEditIconElement(IStreamIn* stream, CEditDocument* document) : CEditLeafElement(stream, document) {
  // These reads must follow the order of the writes in WriteRecord: represented type, kind, end
  // flag, display text.
  representedType_ = static_cast<uint8_t>(stream->ReadInt32());
  iconKind_ = stream->ReadInt32();
  endTag_ = stream->ReadInt32() != 0;
  displayText_ = stream->ReadString();
}

CEditIconElement::~CEditIconElement() { free(displayText_); }

// Splits the attribute with a small state machine. "image/gif a.gif+text/plain b.txt" gives two
// pairs, (image/gif, a.gif) and (text/plain, b.txt). On 0 both arrays are null and there is
// nothing to free.
int32_t CEditIconElement::GetLocalData(char*** types, char*** addresses) {
  *types = *addresses = nullptr;
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(TagType());
  SetTagText(&tag, TagData() ? TagData() : ">");
  char* value = GetParam(&tag, "localdata", GetDocumentCharset());
  free(tag.text);
  if (!value) return 0;
  // A new pair needs a "+" after the last one, so the number of "+" plus one is enough room. A "+"
  // inside a type stays part of the type and leaves a slot unused.
  size_t slots = 1;
  for (const char* p = value; *p; p++) slots += *p == '+';
  *types = static_cast<char**>(calloc(slots, sizeof(char*)));
  *addresses = static_cast<char**>(calloc(slots, sizeof(char*)));
  if (!*types || !*addresses) {
    free(*types);
    free(*addresses);
    *types = *addresses = nullptr;
    free(value);
    return 0;
  }
  enum { kBeforeType, kType, kBeforeAddress, kAddress, kAfterAddress } state = kBeforeType;
  std::string type, address;
  int32_t count = 0;
  auto pair = [&] {
    if (static_cast<size_t>(count) < slots) {
      (*types)[count] = strdup(type.c_str());
      (*addresses)[count] = strdup(address.c_str());
      count++;
    }
    type.clear();
    address.clear();
  };
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  for (const char* p = value; *p; p++) {
    char c = *p;
    switch (state) {
      case kBeforeType:
        if (!white(c)) {
          type = c;
          state = kType;
        }
        break;
      case kType:
        if (white(c)) state = kBeforeAddress;
        else type += c;
        break;
      case kBeforeAddress:
        if (!white(c)) {
          address = c;
          state = kAddress;
        }
        break;
      case kAddress:
        if (c == '+') {
          pair();
          state = kBeforeType;
        } else if (white(c)) {
          pair();
          state = kAfterAddress;
        } else {
          address += c;
        }
        break;
      case kAfterAddress:
        // After a blank ends the address, the rest up to the next "+" is ignored: "a b c+d e"
        // gives (a, b) and (d, e).
        if (c == '+') state = kBeforeType;
        break;
    }
  }
  // The last address has no "+" or blank to end it. A type without an address is dropped.
  if (state == kAddress) pair();
  free(value);
  if (count == 0) {
    FreeLocalData(*types, *addresses, 0);
    *types = *addresses = nullptr;
  }
  return count;
}

void CEditIconElement::FreeLocalData(char** types, char** addresses, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (types) free(types[i]);
    if (addresses) free(addresses[i]);
  }
  free(types);
  free(addresses);
}

// Sets type, kind and data before BuildIconText, which reads all three. With type 255 the data is
// written out word for word, name included.
void CEditIconElement::SetIconTag(const PARSE_Tag* tag) {
  representedType_ = 255;
  endTag_ = tag->isEnd != 0;
  iconKind_ = endTag_ ? kUnsupportedEndTag : kUnsupportedTag;
  SetTagData(tag->text && tag->text[0] ? tag->text : ">");
  BuildIconText(tag);
}

// Builds the attributes of the image tag that displays the icon. An unsupported tag shows its own
// text as ALT, with quotes escaped because it stands inside a quoted value.
void CEditIconElement::BuildIconText(const PARSE_Tag* tag) {
  std::string text;
  const char* data = TagData() ? TagData() : "";
  if (iconKind_ == kUnsupportedTag || iconKind_ == kUnsupportedEndTag) {
    text = iconKind_ == kUnsupportedTag ? "src=\"internal-edit-unsupported-tag\" alt=\"<"
                                        : "src=\"internal-edit-unsupported-end-tag\" alt=\"</";
    text += EscapeQuotes(data);
    text += "\"";
  } else {
    text = "align=absbotom border=0 src=\"internal-edit-named-anchor\" alt=\"\">";
  }
  bool sized = false;
  // A comment's words are not attributes, so a "width=" inside one must not set the size of the
  // icon.
  bool comment = representedType_ == 255 && strncmp(data, "!--", 3) == 0;
  if (tag && !comment && iconKind_ != kNamedAnchor) {
    int cs = GetDocumentCharset();
    char buffer[40];
    for (const char* name : {"height", "width"}) {
      int32_t value = -1;
      bool percent = false;
      if (GetSizeParam(tag, name, &value, &percent, -1, false, cs) && value >= 0) {
        snprintf(buffer, sizeof buffer, percent ? " %s=%d%%" : " %s=%d", name[0] == 'h' ? "HEIGHT" : "WIDTH", value);
        text += buffer;
        sized = true;
      }
    }
  }
  // An icon with a size of its own gets a border of 2; the others get none and sit on the text
  // line. The named anchor's text already has its ">".
  if (iconKind_ != kNamedAnchor) text += sized ? " BORDER=2>" : " BORDER=0 ALIGN=ABSBOTTOM>";
  free(displayText_);
  displayText_ = strdup(text.c_str());
}

void CEditIconElement::SetDisplayText(const char* text) {
  // Copies before freeing, so the current display text may itself be passed in.
  char* copy = text ? strdup(text) : nullptr;
  free(displayText_);
  displayText_ = copy;
}

char* CEditIconElement::GetIconTagText() {
  std::string text = endTag_ ? "</" : "<";
  if (TagData()) text += TagData();
  return strdup(text.c_str());
}

// Makes the tag that displays the icon, not the one it represents. The caller frees its text and
// the record; null means no memory was left.
PARSE_Tag* CEditIconElement::MakeStartTags(int32_t) {
  auto* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return nullptr;
  SetTagData(tag, displayText_ ? displayText_ : ">");
  return tag;
}

void CEditIconElement::AdoptParserTag(PARSE_Tag* tag) {
  PARSE_Tag* own = MakeStartTags(0);
  if (!own) return;
  free(tag->text);
  tag->type = own->type;
  // The displayed image is a start tag even where the icon stands for an end tag. The text moves
  // over to the parser's tag, so of the temporary tag the record alone is freed.
  tag->isEnd = 0;
  tag->text = own->text;
  tag->textLength = own->textLength;
  tag->editorLink = this;
  free(own);
}

void CEditIconElement::WriteStartTag(CPrintState* ps) {
  // The tag stands where it stood among the format tags the text runs
  // opened: they close first (the next run opens them again), so that an
  // end tag such as "</span>" never lands inside them.
  EditCloseFormatsFrom(ps, 0);
  if (RepresentedType() == -1) {
    int32_t n = ps->out->Printf(endTag_ ? "</%s" : "<%s", TagData() ? TagData() : ">");
    if (n > 0) ps->textLength += n;
    return;
  }
  int own = TagType();
  // The base class writes the name of the element's own type, so the represented type is lent to
  // it and taken back afterwards; otherwise the icon would cease to be an image element.
  SetTagType(RepresentedType());
  if (endTag_) {
    CEditElement::WriteEndTag(ps);
  } else {
    CEditElement::WriteStartTag(ps);
  }
  SetTagType(own);
}

void CEditIconElement::WriteEndTag(CPrintState* ps) {
  // Text written word for word needs no end tag, and an end-tag icon has already written its tag
  // in WriteStartTag. An anchor icon gets its end tag below.
  if (RepresentedType() == -1 || endTag_) return;
  int own = TagType();
  SetTagType(RepresentedType());
  CEditElement::WriteEndTag(ps);
  SetTagType(own);
}

void CEditIconElement::WriteRecord(IStreamOut* stream) {
  CEditElement::WriteRecord(stream);
  stream->WriteInt32(RepresentedType());
  stream->WriteInt32(iconKind_);
  stream->WriteInt32(endTag_ ? 1 : 0);
  stream->WriteString(displayText_);
}

bool CEditIconElement::IsComment() { return IsUnsupportedTagIcon() && TagData() && strncmp(TagData(), "!--", 3) == 0; }

// Blanks after the "!--" are skipped and case counts: "!-- abc" has the prefix "abc" but not
// "ABC". A null prefix or an icon that is no comment gives false.
bool CEditIconElement::IsCommentWithPrefix(const char* text) {
  if (!IsComment() || !text || strlen(TagData()) <= 3) return false;
  const char* p = TagData() + 3;
  while (*p == ' ') p++;
  return strncmp(p, text, strlen(text)) == 0;
}

// "img" must be followed by a blank or ">", so "imgx" is refused, while a text beginning with
// "image" is accepted whatever follows.
bool CEditIconElement::IsImageTag() const {
  const char* data = TagData();
  return data && (strncasecmp(data, "img", 3) == 0 || strncasecmp(data, "image", 5) == 0) &&
         (data[3] == ' ' || data[3] == '>' || strncasecmp(data, "image", 5) == 0);
}
