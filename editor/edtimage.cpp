// Images: records parsed from the IMG tag and printed back, the tags layout
// is given, the HTML written, and the size learnt from layout.
#include "editor/edtimage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtdoc.h"
#include "editor/edtprobe.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttext.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

namespace {
// The attributes ParseImageProps reads into fields of their own; GetOtherParams gathers the others
// into extra. An attribute given its own field must be added here too, or it would be printed
// twice, once from the field and once from extra. The null ends the list.
const char* const kKnown[] = {"ismap", "src",    "lowsrc", "name",   "alt",    "width", "height",
                              "align", "hspace", "vspace", "border", "nosave", "align", nullptr};

// The format must hold exactly one %ld, as the value is passed as a long.
std::string Printed(const char* format, long value) {
  char buffer[48];
  snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}
}  // namespace

EditImageProps* NewImageProps() { return new EditImageProps; }

EditImageProps* CopyImageProps(const EditImageProps* p) {
  if (!p) return nullptr;
  // This copies the pointers as well, so for a moment both records share their strings. Each owned
  // pointer is then replaced by a copy; one left out would be freed twice by FreeImageProps. A new
  // owned field needs a line in both functions.
  auto* c = new EditImageProps(*p);
  c->address = CopyString(p->address);
  c->lowAddress = CopyString(p->lowAddress);
  c->name = CopyString(p->name);
  c->altText = CopyString(p->altText);
  c->link = CopyLinkProps(p->link);
  c->extra = CopyString(p->extra);
  return c;
}

void FreeImageProps(EditImageProps* p) {
  if (!p) return;
  free(p->address);
  free(p->lowAddress);
  free(p->name);
  free(p->altText);
  free(p->extra);
  FreeLinkProps(p->link);
  delete p;
}

CEditImageElement::CEditImageElement(CEditElement* parent, const PARSE_Tag* tag, int charset, EditLinkRecord* link)
    : CEditLeafElement(parent, P_IMAGE) {
  SetLink(link);
  // Without a tag the image has its link and the default members only; attributes_ stays unset,
  // and ImageTagText then prints no sizes.
  if (!tag) return;
  EditImageProps* p = ParseImageProps(tag, charset);
  sizeGiven_ = p->width != 0 && p->height != 0;
  ApplyImageProps(p);
  FreeImageProps(p);
}

// The fields are read in exactly the order WriteRecord writes them, after those of the base class.
// A change to one side needs the same change to the other, or everything behind it in the stream
// is misread.
CEditImageElement::CEditImageElement(IStreamIn* stream, CEditDocument* document) : CEditLeafElement(stream, document) {
  alignment_ = stream->ReadInt32();
  sizeGiven_ = stream->ReadInt32() != 0;
  placeholder_ = stream->ReadInt32() != 0;
  height_ = stream->ReadInt32();
  width_ = stream->ReadInt32();
  widthPercent_ = stream->ReadInt32() != 0;
  heightPercent_ = stream->ReadInt32() != 0;
  attributes_ = stream->ReadString();
  char* address = stream->ReadString();
  char* extra = stream->ReadString();
  // Both strings are read above even without a document, so the stream ends up behind the record
  // either way. The link is looked up in the table of the document being read into, since the
  // record carries its text and not a pointer.
  if (address && document) {
    link_ = FindOrAddLink(document->LinkTable(), address, extra);
  }
  free(address);
  free(extra);
}

CEditImageElement::~CEditImageElement() { free(attributes_); }

void CEditImageElement::SetLink(EditLinkRecord* link) {
  // As for text runs: the table owns the record, the image holds a count.
  if (link_ && link_ != link && link_->table) ReleaseLink(link_->table, link_);
  // Setting the link the image already has fails both tests, so the count stays the same.
  if (link && link != link_) link->refCount++;
  link_ = link;
}

EditImageProps* CEditImageElement::ParseImageProps(const PARSE_Tag* tag, int charset) {
  EditImageProps* p = NewImageProps();
  p->isMap = HasParam(tag, "ismap", charset);
  p->noSave = HasParam(tag, "nosave", charset);
  p->address = GetParam(tag, "src", charset);
  p->lowAddress = GetParam(tag, "lowsrc", charset);
  p->name = GetParam(tag, "name", charset);
  p->altText = GetParam(tag, "alt", charset);
  GetSizeParam(tag, "width", &p->width, &p->widthPercent, 0, false, charset);
  GetSizeParam(tag, "height", &p->height, &p->heightPercent, 0, false, charset);
  p->alignment = GetAlignParam(tag, 5, false, charset);
  p->hSpace = GetIntParam(tag, "hspace", 0, charset);
  p->vSpace = GetIntParam(tag, "vspace", 0, charset);
  // The default of -1 tells an image without BORDER from one with BORDER=0, which
  // ImageAttributeText must keep apart.
  p->border = GetIntParam(tag, "border", -1, charset);
  p->extra = GetOtherParams(tag, kKnown, charset);
  return p;
}

// Prints the fields in a form ParseImageProps can read back. Width, height and alignment are left
// out, because the element keeps them in members and they are added by ImageTagText or
// WriteStartTag. Returns a new string, or null when there is nothing to print.
char* CEditImageElement::ImageAttributeText(const EditImageProps* p, bool writing) {
  std::string out;
  if (p->isMap) out += "ISMAP ";
  const struct {
    const char* name;
    const char* value;
  } strings[] = {{"SRC", p->address}, {"LOWSRC", p->lowAddress}, {"NAME", p->name}, {"ALT", p->altText}};
  for (const auto& s : strings) {
    // Only null is left out: an empty ALT is still printed, so it stays different from a missing
    // one.
    if (!s.value) continue;
    out += s.name;
    out += '=';
    out += QuoteParamValue(s.value);
    out += ' ';
  }
  if (p->hSpace) out += Printed("HSPACE=%ld ", p->hSpace);
  if (p->vSpace) out += Printed("VSPACE=%ld ", p->vSpace);
  if (p->noSave) out += "NOSAVE ";
  // The text kept in attributes_ includes BORDER=-1, which parses back to "not given". In written
  // HTML a negative border is dropped, while 0 is printed in both.
  if (!writing || p->border >= 0) out += Printed("BORDER=%ld ", p->border);
  if (p->extra) {
    out += p->extra;
    out += ' ';
  }
  return out.empty() ? nullptr : strdup(out.c_str());
}

// Takes over everything but the link in p, which is changed through SetLink alone. The strings in
// p must not point into attributes_, which is freed first.
void CEditImageElement::ApplyImageProps(const EditImageProps* p) {
  free(attributes_);
  attributes_ = ImageAttributeText(p, false);
  alignment_ = p->alignment;
  sizeGiven_ = p->height && p->width;
  // A lone width or height does not clear the flag; both must be given.
  if (sizeGiven_) placeholder_ = false;
  // A lone size keeps its percent sign too.
  widthPercent_ = p->widthPercent;
  heightPercent_ = p->heightPercent;
  height_ = p->height;
  width_ = p->width;
}

// Builds the text of an IMG tag from attributes_ and the size members, either for layout or for
// ReadImageProps to parse again.
std::string CEditImageElement::ImageTagText(bool forLayout) {
  std::string text;
  if (attributes_) {
    text = forLayout ? LayoutAttributes() : attributes_;
    if (height_ > 0) {
      for (int i = 0; i < 2; i++) {
        bool percent = i == 0 ? heightPercent_ : widthPercent_;
        int32_t value = i == 0 ? height_ : width_;
        if (value <= 0) continue;
        // Layout gets percentages of at most 100: a width of 150% goes out as 100%, while width_
        // keeps 150 and the text for ReadImageProps says 150%.
        if (percent && forLayout) value = value < 1 ? 1 : value > 100 ? 100 : value;
        text +=
            std::string(" ") + (i == 0 ? "HEIGHT" : "WIDTH") + Printed(percent ? "=\"%ld%%\" " : "=\"%ld\" ", value);
      }
    } else if (forLayout) {
      // Making the tag for layout thus changes the element: with the flag set, ReadImageProps
      // reports width and height as 0 and WriteStartTag writes neither, so the size reserved here
      // does not get into the page.
      placeholder_ = true;
      // The blank keeps an ALIGN that follows a separate attribute.
      text += " HEIGHT=24 WIDTH=22 ";
    } else if (width_ > 0) {
      text += std::string(" WIDTH") + Printed(widthPercent_ ? "=\"%ld%%\" " : "=\"%ld\" ", width_);
    }
  }
  if (alignment_ != -1 && alignment_ != 1 && alignment_ != 2 && alignment_ != 5)
    text += std::string("ALIGN=") + AlignName(alignment_) + " ";
  return text + ">";
}

PARSE_Tag* CEditImageElement::MakeStartTags(int32_t) {
  PARSE_Tag *head = nullptr, *tail = nullptr;
  if (link_) {
    std::string a =
        std::string("HREF=") + QuoteParamValue(link_->address) + " " + (link_->extra ? link_->extra : "") + ">";
    AppendTag(&head, &tail, P_ANCHOR, false, a.c_str());
  }
  AppendTag(&head, &tail, P_IMAGE, false, ImageTagText(true).c_str());
  // The tail is the image tag only at this point. Once the closing anchor is appended the link
  // back to this element would land on the wrong tag.
  if (tail) tail->editorLink = this;
  if (link_) AppendTag(&head, &tail, P_ANCHOR, true, nullptr);
  return head;
}

// Gets the string attributes by printing the tag and parsing it again, then sets the sizes,
// alignment and link from the members, which are the values that count. The caller frees the
// result with FreeImageProps.
EditImageProps* CEditImageElement::ReadImageProps() {
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_IMAGE);
  SetTagText(&tag, ImageTagText(false).c_str());
  EditImageProps* p = ParseImageProps(&tag, GetDocumentCharset());
  // The tag itself is on the stack, so only its text needs freeing.
  free(tag.text);
  if (placeholder_) {
    p->width = p->height = 0;
    p->widthPercent = p->heightPercent = false;
  } else {
    p->width = width_ > 0 ? width_ : 0;
    p->height = height_ > 0 ? height_ : 0;
  }
  // The natural size is filled in only once layout has an item with an image request.
  if (layoutItem_ && layoutItem_->image.request)
    IMG_GetNaturalSize(layoutItem_->image.request, &p->naturalWidth, &p->naturalHeight);
  p->widthPercent = widthPercent_;
  p->heightPercent = heightPercent_;
  p->link = LinkPropsOf(link_);
  p->alignment = alignment_;
  return p;
}

void CEditImageElement::WriteStartTag(CPrintState* ps) {
  // An image does not stand inside a link tag the text runs left open:
  // inside its own link it is written alone, else that link closes first.
  bool inOwnLink = false;
  for (size_t i = 0; i < ps->formats.size(); i++) {
    if (ps->formats[i].bit != TF_HREF) continue;
    if (link_ && ps->formats[i].run->GetLink() == link_) inOwnLink = true;
    else EditCloseFormatsFrom(ps, i);
    // Leaving the loop here also avoids walking on through formats after EditCloseFormatsFrom may
    // have changed it.
    break;
  }
  int32_t n;
  if (link_ && !inOwnLink) {
    const char* extra = link_->extra ? link_->extra : "";
    n = ps->out->Printf("<a href=%s%s%s>", QuoteParamValue(link_->address), *extra ? " " : "", extra);
    // A negative result from Printf is not counted, so textLength grows only by what was written.
    if (n > 0) ps->textLength += n;
  }
  EditImageProps* p = ReadImageProps();
  // The text is a string of its own, so the record can be freed before it is printed.
  char* text = p ? ImageAttributeText(p, true) : nullptr;
  FreeImageProps(p);
  n = ps->out->Printf("<img %s", text ? text : " ");
  free(text);
  if (n > 0) ps->textLength += n;
  // Each size is written only when known: a lone WIDTH stays, and no
  // image is given a size of 0.
  if (!placeholder_) {
    // The attribute text ends in a blank, so height follows directly, and width brings its own
    // blank only when a height came before it. With HSPACE 2, height 20 and width 30 the result is
    // "<img HSPACE=2 height=20 width=30>".
    if (height_ > 0) {
      n = ps->out->Printf(heightPercent_ ? "height=%ld%%" : "height=%ld", static_cast<long>(height_));
      if (n > 0) ps->textLength += n;
    }
    if (width_ > 0) {
      n = ps->out->Printf(widthPercent_ ? "%swidth=%ld%%" : "%swidth=%ld", height_ > 0 ? " " : "",
                          static_cast<long>(width_));
      if (n > 0) ps->textLength += n;
    }
  }
  if (alignment_ != -1 && alignment_ != 5) {
    n = ps->out->Printf(" align=%s", AlignName(alignment_));
    if (n > 0) ps->textLength += n;
  }
  ps->out->Write(">", 1);
  ps->textLength++;
  // The same test as for the opening tag, so the link is closed here only if it was opened here.
  if (link_ && !inOwnLink) {
    ps->out->Write("</a>", 4);
    ps->textLength += 4;
  }
}

namespace {
// Replaces an address by its form resolved against the base, then made
// relative to it again when wanted; whether it changed.
bool RebaseAddress(char** address, const char* base, bool relative) {
  if (!*address || !**address || (relative && **address == '/')) return false;
  char* absolute = NET_ResolveAgainstBase(base, *address);
  if (!absolute) return false;
  char* result = absolute;
  char* shorter = nullptr;
  if (relative && NET_MakeRelativeAddress(base, absolute, &shorter) <= 3 && shorter) result = shorter;
  // Comparing the texts lets callers keep their attribute string untouched when nothing is
  // different.
  bool changed = strcmp(result, *address) != 0;
  if (changed) {
    // The result points into absolute or shorter, so it is copied before those two are freed.
    free(*address);
    *address = strdup(result);
  }
  free(shorter);
  free(absolute);
  return changed;
}
}  // namespace

// Gives layout resolved addresses while the context is marked as a new document, and attributes_
// unchanged otherwise. The member itself is not altered. It must not be null here; ImageTagText
// checks that before calling.
std::string CEditImageElement::LayoutAttributes() {
  CEditDocument* doc = GetEditDocument();
  ViewContext* context = doc ? doc->Context() : nullptr;
  if (!context || !context->isEditor || !context->editorNewDocument) return attributes_;
  char* base = DocumentBaseAddress(context);
  if (!base) return attributes_;
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_IMAGE);
  // The kept attributes have no closing bracket, so it is added for the parser, just as
  // ImageTagText ends its text with one.
  SetTagText(&tag, (std::string(attributes_) + ">").c_str());
  EditImageProps* p = ParseImageProps(&tag, GetDocumentCharset());
  free(tag.text);
  std::string text = attributes_;
  if (p) {
    bool changed = RebaseAddress(&p->address, base, false);
    // The call stands before the "or" on purpose: the other way round, a changed SRC would keep
    // LOWSRC from being resolved.
    changed = RebaseAddress(&p->lowAddress, base, false) || changed;
    if (changed) {
      char* rebased = ImageAttributeText(p, false);
      if (rebased) text = rebased;
      free(rebased);
    }
    FreeImageProps(p);
  }
  free(base);
  return text;
}

// Changes only the stored attributes and does not lay the image out again. MakeNewDocument calls
// it for every image before the document gives up its old address.
bool CEditImageElement::MakeAddressesAbsolute(const char* base) {
  if (!base) return false;
  EditImageProps* p = ReadImageProps();
  bool changed = RebaseAddress(&p->address, base, false);
  changed = RebaseAddress(&p->lowAddress, base, false) || changed;
  if (changed) {
    free(attributes_);
    attributes_ = ImageAttributeText(p, false);
  }
  FreeImageProps(p);
  return changed;
}

void CEditImageElement::AttachLayoutItem(int32_t editOffset, int layoutType, LO_Item* item) {
  CEditLeafElement::AttachLayoutItem(editOffset, layoutType, item);
  CEditDocument* doc = GetEditDocument();
  ViewContext* context = doc ? doc->Context() : nullptr;
  // Only an item of the image's own layout type counts. In a new document the addresses stay
  // absolute, so they do not depend on where it will be saved.
  if (!item || layoutType != LayoutType() || !context || (context->isEditor && context->editorNewDocument)) return;
  char* base = DocumentBaseAddress(context);
  if (!base) return;
  EditImageProps* p = ReadImageProps();
  // Once layout has the image, the stored addresses are made relative to the document, so that the
  // page and its images can move together.
  bool changed = RebaseAddress(&p->address, base, true);
  changed = RebaseAddress(&p->lowAddress, base, true) || changed;
  if (changed) {
    free(attributes_);
    attributes_ = ImageAttributeText(p, false);
  }
  FreeImageProps(p);
  free(base);
}

void CEditImageElement::WriteRecord(IStreamOut* stream) {
  CEditLeafElement::WriteRecord(stream);
  // Absolute addresses keep working in whatever document the record is
  // read into (a paste into another page).
  CEditDocument* doc = GetEditDocument();
  char* base = doc ? DocumentBaseAddress(doc->Context()) : nullptr;
  char* text = nullptr;
  if (base) {
    PARSE_Tag tag{};
    tag.type = static_cast<PARSE_TagType>(P_IMAGE);
    // Missing attributes are treated as an empty tag, which parses to the defaults.
    SetTagText(&tag, (std::string(attributes_ ? attributes_ : "") + ">").c_str());
    EditImageProps* p = ParseImageProps(&tag, GetDocumentCharset());
    free(tag.text);
    RebaseAddress(&p->address, base, false);
    RebaseAddress(&p->lowAddress, base, false);
    // Printed in the form for written HTML, so an unset border is absent; reading it back gives -1
    // again.
    text = ImageAttributeText(p, true);
    FreeImageProps(p);
    free(base);
  }
  stream->WriteInt32(alignment_);
  stream->WriteInt32(sizeGiven_);
  stream->WriteInt32(placeholder_);
  stream->WriteInt32(height_);
  stream->WriteInt32(width_);
  stream->WriteInt32(widthPercent_);
  stream->WriteInt32(heightPercent_);
  stream->WriteString(base ? text : attributes_);
  free(text);
  // Both strings are written even without a link, because the reading constructor expects the same
  // number of fields in each record.
  stream->WriteString(link_ ? link_->address : nullptr);
  stream->WriteString(link_ ? link_->extra : nullptr);
}

void CEditImageElement::CompleteLoad(CEditDocument* document) {
  // With both sizes given by the page there is nothing to learn from layout or the image library.
  if (sizeGiven_ && !placeholder_) return;
  if (layoutItem_) {
    ViewContext* context = document ? document->Context() : nullptr;
    // A missing context or a factor of 0 counts as 1, so the size is not multiplied away.
    int32_t fx = context && context->convertPixX > 0 ? context->convertPixX : 1;
    int32_t fy = context && context->convertPixY > 0 ? context->convertPixY : 1;
    height_ = layoutItem_->any.height * fy;
    width_ = layoutItem_->any.width * fx;
  }
  // Layout may not know the picture's size yet (the load finished first):
  // the size comes when the library has it.
  if (!sizeGiven_ && document) WatchImageSize(document, this);
}

// Takes the size the picture itself has, unless the page gave one or the size is not yet known. A
// picture of 10 by 20 with factors 2 and 0 becomes 20 by 20. Returns whether anything changed.
bool CEditImageElement::TakeNaturalSize(int32_t width, int32_t height, int32_t factorX, int32_t factorY) {
  if (sizeGiven_ || width <= 0 || height <= 0) return false;
  int32_t w = width * (factorX > 0 ? factorX : 1), h = height * (factorY > 0 ? factorY : 1);
  // Compared before the members are overwritten below, or the answer would always be no.
  bool changed = w != width_ || h != height_ || widthPercent_ || heightPercent_ || !placeholder_;
  width_ = w;
  height_ = h;
  widthPercent_ = heightPercent_ = false;
  // Marks the size as learnt and not given: layout is told it through ImageTagText, but
  // WriteStartTag leaves it out of the HTML.
  placeholder_ = true;
  return changed;
}

bool CEditImageElement::LayoutItemAndOffset(int32_t offset, bool, LO_Item** item, int32_t* itemOffset) {
  *item = layoutItem_;
  *itemOffset = offset;
  // True even while the image has no layout item, so callers must test the item they get.
  return true;
}
