// The HTML writer: the print walk over the tree, the document frame the root
// writes around the body, META entries, and the end of a load that readies
// a freshly parsed tree for editing and writing.
#include "editor/edtwriter.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csid.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtleaf.h"
#include "editor/edtload.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttext.h"
#include "editor/edtwrite.h"
#include "net/protocols/httpreq.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/viewcontext.h"

namespace {
// EditWriteStreamBytes hands at most this many bytes to one Write call, so a 40000-byte buffer
// goes out as 16384, 16384 and 7232.
constexpr int32_t kStreamPiece = 16384;

// A document without a context does not count as mail, so it gets the full head and body frame.
bool IsMail(CEditDocument* doc) { return doc->Context() && doc->Context()->type == VC_Compose; }

// EditWriteTree lets characters from 128 up become named entities only when the document charset
// and the output charset both pass this test.
bool EntityCharset(int id) { return id == 1 || id == 2 || id == 6; }

void Put(CPrintState* ps, const std::string& text) { ps->out->Write(text.data(), static_cast<int32_t>(text.size())); }

// Reduces the children first, then answers for the element itself.
bool ReduceWalk(CEditElement* e) {
  // Children go first so that a container emptied by their removal is judged in its final state.
  // For example, if the only child of a container asks to be deleted, the container's own Reduce
  // already sees no child.
  CEditElement* c = e->Child();
  while (c) {
    // The sibling is fetched before the call because c may be deleted on the next line.
    CEditElement* next = c->Next();
    if (ReduceWalk(c)) delete c;
    c = next;
  }
  // The element never deletes itself; the caller acts on the answer. EditReduceTree ignores the
  // answer for the root, so the root survives.
  return e->Reduce();
}

// Depth-first in document order: everything an element contains is written between its two tags.
// The recursion goes as deep as the tree does.
void PrintWalk(CEditElement* e, CPrintState* ps) {
  e->WriteStartTag(ps);
  for (CEditElement* c = e->Child(); c; c = c->Next()) PrintWalk(c, ps);
  e->WriteEndTag(ps);
}

// The document start and end both ask this, so the opening and closing body tags stay paired. The
// fields tested here must not change during a write. Mail without colors, background or extra
// attributes gets no body tag at all.
bool BodyWritten(CEditDocument* doc) {
  return !IsMail(doc) || doc->textColor.defined || doc->backgroundColor.defined || doc->linkColor.defined ||
         doc->followedLinkColor.defined || doc->activeLinkColor.defined ||
         (doc->backgroundImage && *doc->backgroundImage) || (doc->extraBodyAttributes && *doc->extraBodyAttributes);
}

// The first parse state is the base level, which EditFinishLoadTree leaves in place. Its streams
// hold text collected during loading that is written back as it stands, in the head or after the
// body.
CStreamOutMemory* BaseStream(CEditDocument* doc, bool afterBody) {
  if (doc->parseStates.empty()) return nullptr;
  EditParseState* base = doc->parseStates.front();
  return afterBody ? base->afterBodyStream : base->headStream;
}
}  // namespace

// ---- Charsets -----------------------------------------------------------------------------

int EditDocumentCharset(CEditDocument* doc) { return doc->Charset() & ~0x800; }

// The first source that applies wins: the explicit override, the context's document charset if
// nonzero, the front end's answer for the context, and the document's own charset when there is no
// context. Each path clears the 0x800 bit, so results can be compared and cast alike.
int EditOutputCharset(CEditDocument* doc) {
  if (doc->outputCharsetOverrideSet) return doc->outputCharsetOverride & ~0x800;
  if (ViewContext* c = doc->Context()) {
    if (c->charset.docCharset) return c->charset.docCharset & ~0x800;
    return FE_DocCharsetOf(c) & ~0x800;
  }
  return EditDocumentCharset(doc);
}

// ---- Writing --------------------------------------------------------------------------------

void EditReduceTree(CEditDocument* doc) {
  if (doc->root) ReduceWalk(doc->root);
}

void EditWriteTree(CEditDocument* doc, IStreamOut* target) {
  auto* convert = new CConvertCSIDStreamOut(static_cast<CharsetID>(EditDocumentCharset(doc)),
                                            static_cast<CharsetID>(EditOutputCharset(doc)), target);
  // The entity table is shared by the whole process, so it is rebuilt for each write; otherwise
  // the setting of the previous document's charsets would carry over.
  BuildEntityTable(EntityCharset(EditDocumentCharset(doc)) && EntityCharset(EditOutputCharset(doc)));
  CPrintState& ps = doc->printState;
  ps.out = convert;
  // The print state belongs to the document and outlives this call, so the column has to be reset
  // for each write.
  ps.textLength = 0;
  ps.document = doc;
  ps.charset = EditDocumentCharset(doc);
  PrintWalk(doc->root, &ps);
  // The converter is about to go away, so the pointer is cleared. Detaching comes before the
  // delete because the target is the caller's and is still used afterwards, as EditWriteToBuffer
  // does for the length and buffer.
  ps.out = nullptr;
  convert->DetachStream();
  delete convert;
}

int32_t EditWriteToBuffer(CEditDocument* doc, char** text) {
  *text = nullptr;
  if (!CEditDocument::IsValidDocument(doc) || !doc->root) return 0;
  // Writing is not read-only: elements that Reduce gives up are deleted, so pointers to elements
  // held across this call may no longer be valid.
  EditReduceTree(doc);
  auto* memory = new CStreamOutMemory;
  EditWriteTree(doc, memory);
  // Length and buffer are taken before the stream object is deleted; the buffer itself outlives it
  // and passes to the caller.
  int32_t length = memory->Length();
  *text = memory->Buffer();
  delete memory;
  return length;
}

int32_t EditWriteToStream(CEditDocument* doc, IStreamOut* stream) {
  // A missing document, root or stream gives -1 without touching the tree.
  if (!CEditDocument::IsValidDocument(doc) || !doc->root || !stream) return -1;
  EditReduceTree(doc);
  EditWriteTree(doc, stream);
  return stream->Status();
}

void EditWriteStreamBytes(CStreamOutMemory* from, IStreamOut* to) {
  if (!from || !from->Buffer()) return;
  const char* bytes = from->Buffer();
  for (int32_t done = 0, n = from->Length(); done < n;) {
    int32_t piece = n - done < kStreamPiece ? n - done : kStreamPiece;
    to->Write(bytes + done, piece);
    done += piece;
  }
}

void EditWriteMetaEntry(CPrintState* ps, CEditDocument* doc, size_t index) {
  // An index past the end is a quiet no-op, and EditWriteMetaEntries relies on that.
  if (index >= doc->metaEntries.size()) return;
  EditMetaEntry* e = doc->metaEntries[index];
  if (!e || !e->content || !e->name) return;
  std::string line =
      std::string("   <meta ") + (e->httpEquiv ? "http-equiv" : "name") + "=" + QuoteParamValue(e->name) + " ";
  // The content is quoted with its own quotes escaped, so that it cannot end
  // the attribute early.
  line += std::string("content=\"") + EscapeQuotes(e->content) + "\">\n";
  Put(ps, line);
}

void EditWriteMetaEntries(CPrintState* ps, CEditDocument* doc) {
  // Starting at the size means "not found". With three entries and no Content-Type, first stays 3,
  // the direct write below does nothing, and the loop then writes entries 0 to 2 in order.
  size_t first = doc->metaEntries.size();
  for (size_t i = 0; i < doc->metaEntries.size(); i++) {
    EditMetaEntry* e = doc->metaEntries[i];
    // The Content-Type entry is moved to the front so that a reader learns the charset before it
    // meets other text. Only the first match moves; the rest keep their order.
    if (e && e->httpEquiv && e->name && strcasecmp(e->name, "Content-Type") == 0) {
      first = i;
      break;
    }
  }
  EditWriteMetaEntry(ps, doc, first);
  for (size_t i = 0; i < doc->metaEntries.size(); i++)
    if (i != first) EditWriteMetaEntry(ps, doc, i);
}

void EditWriteDocumentStart(CPrintState* ps, CEditDocument* doc) {
  bool mail = IsMail(doc);
  bool base = doc->baseTarget && *doc->baseTarget;
  bool fontdef = doc->fontDefinition && *doc->fontDefinition;
  CStreamOutMemory* head = BaseStream(doc, false);
  Put(ps, "<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">\n");
  Put(ps, "<html>\n");
  // Mail gets a head only if there is a base target, a font definition or collected head text to
  // put in it, and even then without META entries or a title.
  if (!mail || base || fontdef || head) {
    Put(ps, "<head>\n");
    if (!mail) {
      EditWriteMetaEntries(ps, doc);
      if (doc->title && *doc->title) {
        Put(ps, "   <title>");
        // The three blanks and the seven characters of the title tag are already on this line, so
        // WriteText must start counting at column 10 to break in the right place.
        ps->textLength = 10;
        WriteText(ps, doc->title, true);
        Put(ps, "</title>\n");
      }
    }
    if (base) Put(ps, std::string("   <base target=") + QuoteParamValue(doc->baseTarget) + ">\n");
    if (fontdef) {
      Put(ps, std::string("   <link rel=fontdef src=") + QuoteParamValue(doc->fontDefinition) +
                  (doc->fontDefinitionNoSave ? " nosave" : "") + ">\n");
    }
    if (head) EditWriteStreamBytes(head, ps->out);
    Put(ps, "</head>\n");
  }
  if (!BodyWritten(doc)) return;
  std::string body = "<body";
  char buffer[40];
  struct {
    const char* name;
    const EditColor& color;
  } colors[] = {{"text", doc->textColor},
                {"bgcolor", doc->backgroundColor},
                {"link", doc->linkColor},
                {"vlink", doc->followedLinkColor},
                {"alink", doc->activeLinkColor}};
  for (const auto& c : colors) {
    if (!c.color.defined) continue;
    // Zero padding keeps six digits: a packed value of 255 becomes #0000FF. The longest result,
    // for bgcolor, is 18 characters and fits the buffer.
    snprintf(buffer, sizeof buffer, " %s=\"#%06lX\"", c.name, static_cast<long>(c.color.Packed()));
    body += buffer;
  }
  if (doc->backgroundImage && *doc->backgroundImage) {
    body += std::string(" background=") + QuoteParamValue(doc->backgroundImage);
    if (doc->backgroundNoSave) body += " nosave";
  }
  // These attributes are copied verbatim, so they must already be quoted as HTML needs.
  if (doc->extraBodyAttributes && *doc->extraBodyAttributes) body += std::string(" ") + doc->extraBodyAttributes;
  body += ">\n";
  Put(ps, body);
  ps->textLength = 0;
}

void EditWriteDocumentEnd(CPrintState* ps, CEditDocument* doc) {
  // Text collected after the body goes between the closing body tag and the closing html tag, its
  // place in the loaded page.
  if (BodyWritten(doc)) Put(ps, "\n</body>\n");
  if (CStreamOutMemory* after = BaseStream(doc, true)) EditWriteStreamBytes(after, ps->out);
  Put(ps, "</html>\n");
}

bool EditHasContentTypeMeta(CEditDocument* doc) { return doc->IndexOfMetaEntry(true, "Content-Type") >= 0; }

void EditSetContentTypeMeta(CEditDocument* doc, int charset) {
  char name[64] = {};
  I18N_CharsetNameInto(charset & ~0x800, name);
  char content[160];
  // The precision bounds the result: 19 characters of fixed text, at most 100 of name and the
  // terminator make 120, within the 160 available.
  snprintf(content, sizeof content, "text/html; charset=%.100s", name);
  EditMetaEntry entry;
  entry.httpEquiv = true;
  entry.name = const_cast<char*>("Content-Type");
  entry.content = content;
  doc->SetMetaEntry(&entry);
}

void EditSetGeneratorMeta(CEditDocument* doc) {
  char content[320];
  // At most 294 characters and the terminator, so the 320 bytes are never exceeded.
  snprintf(content, sizeof content, "%.90s/%.100s [%.100s]", kUserAgentName, NET_UserAgentVersion(), kUserAgentName);
  EditMetaEntry entry;
  entry.httpEquiv = false;
  entry.name = const_cast<char*>("GENERATOR");
  entry.content = content;
  doc->SetMetaEntry(&entry);
}

// ---- The end of a load ----------------------------------------------------------------------

void EditFinishLoadTree(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  // Close the loader's levels, keeping the base level's collected text.
  while (doc->parseStates.size() > 1) PopParseLevel(doc);
  // The reduction that follows can delete elements, so no insertion point into the tree is kept.
  doc->loadParent = nullptr;
  EditReduceTree(doc);
  // Completion wraps loose leaves and adds the end marker, then containers are fixed, then
  // completion runs again on the changed tree. Repeating it adds no second end marker, since the
  // root first checks its last child.
  doc->root->CompleteLoad(doc);
  doc->root->FixContainers(doc);
  doc->root->CompleteLoad(doc);
  EditReduceTree(doc);
}

void EditFinishLoad(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  EditFinishLoadTree(doc);
  // The caret goes to the start of the first leaf that is not an internal anchor. If there is
  // none, the caret fields stay as they were.
  for (CEditLeafElement* leaf = doc->root->NextLeaf(); leaf; leaf = leaf->NextLeaf()) {
    if (leaf->ElementKind() == eInternalAnchorElementKind) continue;
    doc->caretElement = leaf;
    doc->caretOffset = 0;
    break;
  }
  EditSetGeneratorMeta(doc);
  doc->loading = false;
  doc->loaded = true;
  // Saved is marked last, so that the GENERATOR entry set above belongs to the saved state.
  doc->MarkSaved();
}

// ---- The root ------------------------------------------------------------------------------

void CEditRootDocElement::WriteStartTag(CPrintState* ps) {
  if (document_) EditWriteDocumentStart(ps, document_);
}

void CEditRootDocElement::WriteEndTag(CPrintState* ps) {
  if (document_) EditWriteDocumentEnd(ps, document_);
}

void CEditSubDocElement::CompleteLoad(CEditDocument* document) {
  // Loose leaves go into implicit paragraphs; an empty area gets one.
  CEditElement* c = Child();
  while (c) {
    // c may be moved into a paragraph below, where its next sibling would be a different one.
    CEditElement* next = c->Next();
    if (c->IsLeaf()) {
      // A run of loose leaves shares one paragraph. For leaves A and B, A gets a new holder and
      // moves into it; B then finds that holder as its previous sibling, ending in a leaf, and
      // joins it.
      CEditElement* prev = c->GetPreviousSibling();
      CEditContainerElement* holder = prev && prev->IsContainer() && prev->TagType() == P_ZQDT &&
                                              static_cast<CEditContainerElement*>(prev)->Child() &&
                                              prev->GetLastChild()->IsLeaf()
                                          ? static_cast<CEditContainerElement*>(prev)
                                          : nullptr;
      if (!holder) {
        holder = CEditContainerElement::NewImplicit(nullptr, InheritedAlignment());
        // The holder is inserted while c is still in the tree, because c marks the position.
        holder->InsertBefore(c);
      }
      c->Unlink();
      c->AppendUnder(holder);
    }
    c = next;
  }
  if (!Child()) CEditContainerElement::NewImplicit(this, InheritedAlignment());
  CEditElement::CompleteLoad(document);
}

void CEditRootDocElement::CompleteLoad(CEditDocument* document) {
  CEditSubDocElement::CompleteLoad(document);
  CEditElement* last = GetLastChild();
  // The end marker is added only once, however often completion runs.
  if (last && last->IsEndContainer()) return;
  auto* end = new CEditEndContainerElement(nullptr);
  auto* rule = new CEditEndElement(end);
  EditRuleProps props;
  props.alignment = 1;
  props.size = 2;
  props.width = 64;
  props.widthPercent = false;
  rule->ApplyRuleProps(&props);
  end->AppendUnder(this);
}

int32_t EDIT_WriteDocumentToBuffer(ViewContext* context, char** text) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  *text = nullptr;
  // *text is already null here, so a caller may free it whatever the outcome. A document still
  // loading is refused because its tree is not yet completed.
  if (!CEditDocument::IsValidDocument(doc) || !doc->IsLoaded()) return 0;
  return EditWriteToBuffer(doc, text);
}

void EDIT_ViewSource(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc) || !doc->IsLoaded()) return;
  CStreamOutNet window(context);
  // The source window is written only if its stream opened without error; the write's own status
  // is dropped.
  if (window.Status() == 0) EditWriteToStream(doc, &window);
}
