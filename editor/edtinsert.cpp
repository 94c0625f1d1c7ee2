// Inserting text and insertion streams.
#include "editor/edtinsert.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtleaf.h"
#include "editor/edtobject.h"
#include "editor/edtpos.h"
#include "editor/edtrelay.h"
#include "editor/edtsnap.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttext.h"
#include "editor/edttype.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "layout/loscript.h"
#include "layout/pa_parse.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"

namespace {
constexpr int kTooMuchText = 14844;
// Where the collected HTML goes into the written document; the caret
// follows it through the selection comment.
constexpr const char* kSplicePoint = "!-- zq-editor-insertion-point -->";

// Appends whatever is written to a string it does not own, so the string must outlive both this
// stream and the converter writing through it.
class AppendingStream : public IStreamOut {
 public:
  explicit AppendingStream(std::string* into) : into_(into) {}
  // A zero or negative length is skipped; cast to size_t, a negative one would become a huge
  // count.
  void Write(const char* bytes, int32_t length) override {
    if (length > 0) into_->append(bytes, static_cast<size_t>(length));
  }

 private:
  std::string* into_;
};

// Without a context or an alert callback the user hears nothing, and the caller goes on the same
// way.
void TooMuch(CEditDocument* doc) {
  ViewContext* c = doc->Context();
  if (c && c->ops && c->ops->showAlert) c->ops->showAlert(c, FE_MessageText(kTooMuchText));
}

// The stream object is made on first use and then stays with the document for later insertions, so
// opening has to reset whatever an earlier one left in it.
EditInsertStream* StreamOf(CEditDocument* doc) {
  if (!doc->insertStream) doc->insertStream = new EditInsertStream;
  return doc->insertStream;
}

// The result of the deletion is dropped. A caller that must refuse a selection across a table
// boundary has to ask CheckDelete beforehand.
void RemoveSelection(CEditDocument* doc) {
  if (HasDocumentSelection(doc)) DeleteSelection(doc, true);
}
}  // namespace

EditInsertStream::~EditInsertStream() { DropConverter(); }

// Resetting the charset along with the pointer makes the next piece build a new converter, and a
// second call in a row does no harm.
void EditInsertStream::DropConverter() {
  delete converter;
  converter = nullptr;
  converterCharset = -1;
}

void FreeInsertStream(EditInsertStream* stream) { delete stream; }

// Walks the text once, cutting it into line ends, tabs and runs of other characters, each inserted
// at the caret as it comes. Layout is held off during the walk and brought up to date once at the
// end. Null and overlong text also answer 0, so 0 does not prove that something was inserted.
int InsertText(CEditDocument* doc, const char* text, bool typing) {
  if (!text) return 0;
  if (static_cast<int64_t>(strlen(text)) > kMaxInsertLength) {
    TooMuch(doc);
    return 0;
  }
  // Typed text skips this check. WriteInsertStreamCharset relies on that for its pieces, since
  // opening the stream has already made it.
  if (!typing && CheckDelete(doc, true) == EDIT_RESULT_TABLE_BOUNDARY) return EDIT_RESULT_TABLE_BOUNDARY;
  bool suppressed = doc->relayoutSuppressed;
  doc->relayoutSuppressed = true;
  RemoveSelection(doc);
  // Asked once, after the selection is gone, because the deletion may move the caret; the answer
  // then holds for the whole text.
  bool pre = doc->caretElement && doc->caretElement->IsInPreformatted();
  // Counts bytes since the last line end in the inserted text. It wraps at 256, which is harmless
  // because only the remainder by 8 is used: 300 is kept as 44, and both leave 4.
  uint8_t column = 0;
  for (const char* p = text; *p;) {
    if (*p == '\r' || *p == '\n') {
      // A CR LF pair is one line end, while LF CR counts as two. Looking at p[1] stays within the
      // string, as it is at worst the terminating zero.
      p += (*p == '\r' && p[1] == '\n') ? 2 : 1;
      if (pre) {
        InsertLeafAtCaret(doc, new CEditBreakElement(nullptr, static_cast<const PARSE_Tag*>(nullptr)));
      } else {
        // Outside preformatted text a line end starts a new paragraph, and the container the caret
        // lands in is then given its tag type here.
        InsertParagraphBreak(doc, true);
        if (doc->caretElement)
          if (CEditContainerElement* c = doc->caretElement->GetContainer()) c->SetTagType(P_ZQDT);
      }
      column = 0;
    } else if (*p == '\t') {
      p++;
      // A tab is one blank, or in preformatted text as many as reach the next multiple of 8. From
      // column 5 that is three blanks, up to 8; from column 8 it is eight, up to 16.
      std::string blanks = " ";
      if (pre)
        while ((column + blanks.size()) % 8) blanks += ' ';
      InsertTypedText(doc, blanks.c_str(), typing);
      column = static_cast<uint8_t>(column + blanks.size());
    } else {
      // The character at p is no tab, line end or terminator here, so n is at least 1 and the loop
      // moves on.
      size_t n = strcspn(p, "\t\r\n");
      std::string run(p, n);
      InsertTypedText(doc, run.c_str(), typing);
      column = static_cast<uint8_t>(column + n);
      p += n;
    }
  }
  // Reducing the tree may change its elements, so the caret is carried across as an index point
  // and turned back into an element and offset afterwards.
  IndexPoint at = ToIndexPoint(MakePoint(doc->caretElement, doc->caretOffset, doc->caretStickyAfter));
  EditReduceTree(doc);
  TreePoint back = ToTreePoint(doc->Root(), at);
  if (back.element) SetCaretAt(doc, back);
  // The earlier value is put back instead of false, so a caller that was itself holding layout off
  // keeps it off.
  doc->relayoutSuppressed = suppressed;
  doc->layoutStale = true;
  Relayout(doc, doc->Root(), 0, nullptr, 0);
  return 0;
}

int InsertTextCharset(CEditDocument* doc, const char* text, bool typing, int charset) {
  if (!text) return 0;
  int target = doc->Charset();
  if (charset == target) return InsertText(doc, text, typing);
  std::string converted;
  {
    // The inner block destroys the converter before the converted string is read, so nothing can
    // be added to it after that.
    CConvertCSIDStreamOut convert(static_cast<CharsetID>(charset), static_cast<CharsetID>(target),
                                  new AppendingStream(&converted));
    convert.Write(text, static_cast<int32_t>(strlen(text)));
  }
  return InsertText(doc, converted.c_str(), typing);
}

// Begins an undo batch that stays open across the writes until CloseInsertStream ends it, so each
// successful open needs a close. When the selection is refused, neither the batch nor the stream
// has been opened.
int OpenInsertStream(CEditDocument* doc, bool html) {
  if (CheckDelete(doc, true) == EDIT_RESULT_TABLE_BOUNDARY) return EDIT_RESULT_TABLE_BOUNDARY;
  EditInsertStream* s = StreamOf(doc);
  s->open = true;
  BeginBatch(doc->History(), kCmdPasteText);
  // The selection goes now, so that the first plain piece lands where it was.
  RemoveSelection(doc);
  s->html = html;
  s->collected.clear();
  s->DropConverter();
  s->overflow = false;
  return 0;
}

// Plain pieces enter the document at once; HTML pieces are only collected until the close. With no
// stream open, the piece gets a plain stream of its own, opened before it and closed after it.
int WriteInsertStreamCharset(CEditDocument* doc, const char* text, int charset) {
  bool opened = false;
  if (!doc->insertStream || !doc->insertStream->open) {
    int r = OpenInsertStream(doc, false);
    if (r != 0) return r;
    opened = true;
  }
  EditInsertStream* s = doc->insertStream;
  int result = 0;
  // After an overflow all later pieces are dropped, so no text with a gap in the middle is built
  // up.
  if (!s->overflow && text) {
    size_t n = strlen(text);
    // The limit counts this piece before conversion, on top of what is collected. A plain stream
    // collects nothing, so there each piece is measured alone. Passing the test also means that n
    // fits the int32_t cast below.
    if (static_cast<int64_t>(n) > kMaxInsertLength ||
        static_cast<int64_t>(s->collected.size() + n) > kMaxInsertLength) {
      s->overflow = true;
    } else if (s->html) {
      if (charset == doc->Charset()) {
        s->collected.append(text, n);
      } else {
        // Consecutive pieces in one charset share a converter; a change of charset replaces it.
        if (!s->converter || s->converterCharset != charset) {
          s->DropConverter();
          s->converter =
              new CConvertCSIDStreamOut(static_cast<CharsetID>(charset), static_cast<CharsetID>(doc->Charset()),
                                        new AppendingStream(&s->collected));
          s->converterCharset = charset;
        }
        s->converter->Write(text, static_cast<int32_t>(n));
      }
    } else {
      result = InsertTextCharset(doc, text, true, charset);
    }
  }
  // The piece's own result is not lost here: in typing mode InsertText answers 0 on every path.
  if (opened) return CloseInsertStream(doc);
  return result;
}

int WriteInsertStream(CEditDocument* doc, const char* text) {
  return WriteInsertStreamCharset(doc, text, doc->Charset());
}

// Ends the insertion. For HTML it puts a marker element at the caret, writes the document to text,
// replaces the marker with the collected HTML and has the document rebuilt from that text. A plain
// stream has nothing left to insert.
int CloseInsertStream(CEditDocument* doc) {
  // Fetched before anything else because a rebuild may replace the document, after which doc must
  // not be used to reach the history.
  EditHistory* log = doc->History();
  EditInsertStream* s = doc->insertStream;
  // Closing a stream that is not open leaves the history alone, so batches stay paired.
  if (!s || !s->open) return 0;
  int result = 0;
  bool rebuilt = false;
  if (s->html) {
    // Asked again because the selection may have changed since the stream was opened.
    result = CheckDelete(doc, true);
    if (s->overflow) TooMuch(doc);
    if (result == 0 && !s->overflow) {
      RemoveSelection(doc);
      // The converter writes into the collected string, so it has to be gone before that string is
      // swapped out; later output would miss the page.
      s->DropConverter();
      std::string html;
      html.swap(s->collected);
      // A comment marks the caret in the written text; the HTML goes there,
      // and the selection comment after it brings the caret back after it.
      PARSE_Tag mark{};
      mark.type = static_cast<PARSE_TagType>(-1);
      SetTagText(&mark, kSplicePoint);
      // The marker travels as an unsupported tag, which is written back by its own text and so can
      // be found in the page.
      InsertLeafAtCaret(doc, new CEditIconElement(nullptr, CEditIconElement::kUnsupportedTag, &mark));
      free(mark.text);
      char* text = nullptr;
      // The buffer is freed here once copied. If none comes back, the page is empty, the marker is
      // not found and no rebuild is tried.
      EditWriteToBuffer(doc, &text);
      std::string page = text ? text : "";
      free(text);
      // The tag text lacks its opening bracket, which the writer supplies, so it is added for the
      // search: the constant's "!-- zq-" is looked for as "<!-- zq-".
      std::string marker = std::string("<") + kSplicePoint;
      size_t at = page.find(marker);
      if (at != std::string::npos) {
        page.replace(at, marker.size(), html + "<!-- selection start -->");
        rebuilt = ReplaceDocumentText(doc, page.c_str()) == 0;
      }
    }
  }
  // After a rebuild the stream may have gone with the old document, so it is reset only when that
  // document is still in place.
  if (!rebuilt) {
    s->collected.clear();
    s->DropConverter();
    s->open = false;
  }
  EndBatch(log);
  return result;
}

// ---- Clipboard ----

namespace {
constexpr int kOtherVersion = 15128, kOtherCharset = 15129;

void Alert(CEditDocument* doc, int message) {
  ViewContext* c = doc->Context();
  if (c && c->ops && c->ops->showAlert) c->ops->showAlert(c, FE_MessageText(message));
}

// The selection's text as the user reads it: paragraphs and breaks end lines.
std::string SelectionText(const TreeSelection& s) {
  std::string out;
  // Starting with the first leaf's own container keeps a line end from appearing before the first
  // text.
  CEditContainerElement* container = s.start.element ? s.start.element->GetContainer() : nullptr;
  for (CEditLeafElement* l = s.start.element; l; l = l->NextLeaf()) {
    if (l->GetContainer() != container) {
      out += '\n';
      container = l->GetContainer();
    }
    // Only the first and last leaves are cut. From offset 3 in "Hello" to offset 2 in "World" of
    // the next paragraph, the text is "lo", a line end and "Wo". An end at offset 0 of that
    // paragraph still leaves the line end.
    int32_t from = l == s.start.element ? s.start.offset : 0;
    int32_t to = l == s.end.element ? s.end.offset : l->GetLen();
    if (l->IsText()) {
      const char* t = static_cast<CEditTextElement*>(l)->GetText();
      if (t && to > from) out.append(t + from, static_cast<size_t>(to - from));
    } else if (l->IsBreak() && to > from) {
      out += '\n';
    }
    if (l == s.end.element) break;
  }
  return out;
}

// The container holding the leaf is split before it: the leaf and what
// follows go into a copy of the container after it, which is answered.
CEditElement* SplitContainerBefore(CEditLeafElement* leaf) {
  CEditContainerElement* c = leaf->GetContainer();
  // A container without a parent has no place for a second one beside it, so it is answered
  // unsplit.
  if (!c || !c->Parent()) return c;
  CEditElement* second = c->Clone(nullptr);
  second->InsertAfter(c);
  // What moves is the container's direct child holding the leaf, with everything under it, and
  // then the siblings after it.
  CEditElement* top = leaf;
  while (top->Parent() != c) top = top->Parent();
  while (CEditElement* moved = top) {
    // The next sibling is read before unlinking, which takes the element out of the chain.
    top = moved->Next();
    moved->Unlink();
    moved->AppendUnder(second);
  }
  return second;
}

// Null for a null element or for one whose deepest first descendant is not a leaf.
CEditLeafElement* FirstLeafOf(CEditElement* e) {
  CEditElement* first = e ? e->DeepestFirstDescendant() : nullptr;
  return first && first->IsLeaf() ? static_cast<CEditLeafElement*>(first) : nullptr;
}
}  // namespace

// PasteFromStream reads the same fields in the same order: magic, version, charset, the paragraph
// flag, then the records. Change both together, and the version with them.
void WriteClipboardData(CEditDocument* doc, const CEditSelection& s, IStreamOut* stream) {
  stream->WriteInt32(static_cast<int32_t>(kClipboardMagic));
  stream->WriteInt32(kClipboardVersion);
  // Narrowed to 16 bits with its sign, so 0x8001 is stored as -32767. The paste narrows its own
  // charset likewise before comparing.
  stream->WriteInt32(static_cast<int16_t>(doc->Charset()));
  // 0 when the selection ends at the start of a container, so its last paragraph was taken whole;
  // 1 when it ends inside one, which lets the paste join the following text to it.
  stream->WriteInt32(IsStartOfContainer(s.end) ? 0 : 1);
  doc->Root()->WriteSelectedRecords(stream, s);
  stream->WriteInt32(0);
}

int CopySelection(CEditDocument* doc, char** text, int32_t* textLength, char** data, int32_t* dataLength) {
  // Cleared before the check, so a refused copy leaves null pointers; the lengths are not touched
  // in that case.
  if (text) *text = nullptr;
  if (data) *data = nullptr;
  int check = CheckSelection(doc, true);
  if (check != 0) return check;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (text) {
    // Layout's own text is used only while layout is up to date. Otherwise, or when it yields
    // none, the text is gathered from the tree.
    char* shown = doc->Context() && !doc->layoutStale ? LO_CopySelectedText(doc->Context()) : nullptr;
    std::string plain = shown ? shown : SelectionText(s);
    free(shown);
    *text = strdup(plain.c_str());
    if (textLength) *textLength = *text ? static_cast<int32_t>(plain.size()) : 0;
  }
  CStreamOutMemory memory;
  WriteClipboardData(doc, s, &memory);
  if (data) {
    *data = memory.Buffer();
    if (dataLength) *dataLength = memory.Length();
  } else {
    // The buffer outlives the stream object, so it is freed here when the caller did not ask for
    // it.
    free(memory.Buffer());
  }
  return 0;
}

int CutSelection(CEditDocument* doc, char** text, int32_t* textLength, char** data, int32_t* dataLength) {
  int check = CheckSelection(doc, true);
  if (check != 0) return check;
  // Copying comes first: if it fails, nothing has been deleted and no batch is open.
  int r = CopySelection(doc, text, textLength, data, dataLength);
  if (r != 0) return r;
  BeginBatch(doc->History(), kCmdCut);
  r = DeleteSelection(doc, true);
  EndBatch(doc->History());
  return r;
}

// Splits the caret's paragraph, puts the pasted elements between the halves, then joins the edges.
// Pasting a partial paragraph "X" into "ab|cd" gives "ab", "X", "cd", then "abX", "cd", and
// finally "abXcd" with the caret before "cd".
int PasteFromStream(CEditDocument* doc, IStreamIn* stream) {
  if (CheckDelete(doc, true) == EDIT_RESULT_TABLE_BOUNDARY) return EDIT_RESULT_TABLE_BOUNDARY;
  // The header is read and compared before this function changes the document, so foreign data
  // ends in an alert alone.
  if (static_cast<uint32_t>(stream->ReadInt32()) != kClipboardMagic || stream->ReadInt32() != kClipboardVersion) {
    Alert(doc, kOtherVersion);
    return EDIT_RESULT_ALERTED;
  }
  if (stream->ReadInt32() != static_cast<int16_t>(doc->Charset())) {
    Alert(doc, kOtherCharset);
    return EDIT_RESULT_ALERTED;
  }
  bool suppressed = doc->relayoutSuppressed;
  doc->relayoutSuppressed = true;
  RemoveSelection(doc);
  ClearProvisionalCaret(doc);
  NormalizeCaret(doc);
  CEditLeafElement* caret = doc->caretElement;
  if (!caret) {
    doc->relayoutSuppressed = suppressed;
    return 0;
  }
  // With the caret inside a leaf, the leaf is cut and the part after the caret leads the second
  // half. At offset 0 the whole leaf does, with no cut.
  CEditElement* cut = doc->caretOffset == 0 ? caret : caret->CutLeaf(doc->caretOffset);
  auto* divided = cut && cut->IsLeaf() ? static_cast<CEditLeafElement*>(cut) : caret;
  // With no caret leaf before it there is no front half to keep, so the paragraph is not split and
  // the pasted elements go in front of it.
  bool atStart = divided->PreviousCaretLeaf() == nullptr;
  CEditElement* holder = divided->GetContainer();
  bool insideParagraph = stream->ReadInt32() != 0;
  std::vector<CEditElement*> pasted;
  while (CEditElement* e = CEditElement::ReadElement(stream, doc)) {
    // Pasted elements become siblings of a container, so a bare leaf is dropped.
    if (e->IsLeaf()) {
      delete e;
      continue;
    }
    // Done only when the first usable element arrives, so data without any leaves the paragraph in
    // one piece.
    if (pasted.empty() && !atStart) holder = SplitContainerBefore(divided);
    if (!holder || !holder->Parent()) {
      delete e;
      continue;
    }
    // Inserting each one before the same holder keeps them in stream order.
    e->InsertBefore(holder);
    pasted.push_back(e);
  }
  if (pasted.empty()) {
    doc->relayoutSuppressed = suppressed;
    return 0;
  }
  CEditElement* first = pasted.front();
  CEditElement* last = pasted.back();
  // Kept as the last choice for the caret, for when the holder has no leaf.
  CEditLeafElement* caretLeaf = FirstLeafOf(last);
  if (!atStart) {
    // The paragraph the caret was in takes the first pasted one's content.
    CEditElement* before = first->GetPreviousSibling();
    if (before && before->IsContainer() && first->IsContainer()) {
      // With a single pasted element, first and last are the same. Both must move on to the
      // container that took its content, or the join below would use the merged one.
      if (first == last) last = before;
      before->Merge(first);
      first = before;
    }
  }
  if (insideParagraph && last->IsContainer() && holder->IsContainer()) {
    // The caret goes to the start of the text that followed it, which after the join is also the
    // end of what was pasted.
    last->Merge(holder);
    SetCaretAt(doc, MakePoint(divided, 0));
  } else if (CEditLeafElement* after = FirstLeafOf(holder)) {
    SetCaretAt(doc, MakePoint(after, 0));
  } else if (caretLeaf) {
    SetCaretAt(doc, MakePoint(caretLeaf, 0));
  }
  doc->Root()->FixContainers(doc);
  doc->relayoutSuppressed = suppressed;
  IndexPoint at = ToIndexPoint(MakePoint(doc->caretElement, doc->caretOffset, doc->caretStickyAfter));
  EditReduceTree(doc);
  TreePoint back = ToTreePoint(doc->Root(), at);
  if (back.element) SetCaretAt(doc, back);
  doc->layoutStale = true;
  Relayout(doc, doc->Root(), 0, nullptr, 0);
  return 0;
}

namespace {
// Starting as if a blank had just been seen drops leading white space, and each later stretch
// becomes one blank: "  My \n page " gives "My page". Null gives an empty string.
std::string Collapsed(const char* text) {
  std::string out;
  bool blank = true;  // leading blanks go
  for (const char* p = text ? text : ""; *p; p++) {
    bool white = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f';
    if (white) {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += *p;
      blank = false;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Plain formatting at the caret and a blank typed there.
void PlainBlank(CEditDocument* doc) {
  ToggleCharacterStyle(doc, 0);
  InsertTypedText(doc, " ", false);
}
}  // namespace

int PasteLinks(CEditDocument* doc, const char* const* addresses, const char* const* titles, int32_t count) {
  if (CheckDelete(doc, true) == EDIT_RESULT_TABLE_BOUNDARY) return EDIT_RESULT_TABLE_BOUNDARY;
  bool suppressed = doc->relayoutSuppressed;
  doc->relayoutSuppressed = true;
  RemoveSelection(doc);
  ClearProvisionalCaret(doc);
  NormalizeCaret(doc);
  PlainBlank(doc);
  CEditLeafElement* at = doc->caretElement;
  // A caret strictly inside the leaf cuts it, so the links can stand between the halves. At either
  // end the leaf stays whole.
  if (at && doc->caretOffset > 0 && doc->caretOffset < at->GetLen()) at->CutLeaf(doc->caretOffset);
  CEditLeafElement* previous = nullptr;
  for (int32_t i = 0; at && addresses && i < count; i++) {
    const char* address = addresses[i];
    // Empty addresses are passed over; an address whose title is missing or blank is shown as its
    // own text.
    if (!address || !*address) continue;
    std::string text = Collapsed(titles ? titles[i] : nullptr);
    if (text.empty()) text = address;
    auto* run = new CEditTextElement(nullptr, text.c_str());
    EditLinkRecord* link = FindOrAddLink(doc->LinkTable(), address, nullptr);
    run->SetLink(link);
    // The run has its link by now, so the reference obtained from the table is given back.
    ReleaseLink(doc->LinkTable(), link);
    // The first run is placed beside the caret's leaf, and each later one after the run before it,
    // which keeps the given order.
    if (previous) run->InsertAfter(previous);
    else if (doc->caretOffset == 0) run->InsertBefore(at);
    else run->InsertAfter(at);
    previous = run;
    // Set directly on each pass, so after the loop the caret stands at the end of the last link.
    doc->caretElement = run;
    doc->caretOffset = run->GetLen();
    doc->caretStickyAfter = false;
  }
  doc->relayoutSuppressed = suppressed;
  IndexPoint where = ToIndexPoint(MakePoint(doc->caretElement, doc->caretOffset, doc->caretStickyAfter));
  EditReduceTree(doc);
  TreePoint back = ToTreePoint(doc->Root(), where);
  if (back.element) SetCaretAt(doc, back);
  // Typing after the links carries no link.
  PlainBlank(doc);
  doc->layoutStale = true;
  Relayout(doc, doc->Root(), 0, nullptr, 0);
  return 0;
}

// ---- Entries ----

namespace {
// The gate for entries that change the document: null unless it is valid, fully loaded and
// writable, which they report as EDIT_RESULT_REFUSED. Validity is tested first because the later
// tests call into the document.
CEditDocument* Writable(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc) || !doc->IsLoaded() || doc->IsLoading() || !IsWritable(doc)) return nullptr;
  return doc;
}
}  // namespace

int EDIT_InsertPlainText(ViewContext* context, const char* text) {
  CEditDocument* doc = Writable(context);
  if (!doc) return EDIT_RESULT_REFUSED;
  BeginBatch(doc->History(), kCmdPasteText);
  // Any non-zero answer stops the paste here, whereas InsertText stops only for a table boundary.
  // The batch is ended either way.
  int r = CheckDelete(doc, true);
  if (r == 0) {
    RemoveSelection(doc);
    r = InsertText(doc, text, false);
  }
  EndBatch(doc->History());
  return r;
}

// Copying changes nothing, so a document that is not writable is accepted as well.
int EDIT_CopySelection(ViewContext* context, char** text, int32_t* textLength, char** data, int32_t* dataLength) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc) || !doc->IsLoaded() || doc->IsLoading()) return EDIT_RESULT_REFUSED;
  return CopySelection(doc, text, textLength, data, dataLength);
}

int EDIT_CutSelection(ViewContext* context, char** text, int32_t* textLength, char** data, int32_t* dataLength) {
  CEditDocument* doc = Writable(context);
  return doc ? CutSelection(doc, text, textLength, data, dataLength) : EDIT_RESULT_REFUSED;
}

int EDIT_PasteClipboardData(ViewContext* context, const char* data, int32_t length) {
  CEditDocument* doc = Writable(context);
  if (!doc) return EDIT_RESULT_REFUSED;
  // Empty data returns before the batch begins and leaves the selection alone.
  if (!data || length <= 0) return 0;
  BeginBatch(doc->History(), kCmdPasteHTML);
  RemoveSelection(doc);
  CStreamInMemory in(data, length);
  int r = PasteFromStream(doc, &in);
  EndBatch(doc->History());
  return r;
}

int EDIT_PasteLinks(ViewContext* context, const char* const* addresses, const char* const* titles, int32_t count) {
  CEditDocument* doc = Writable(context);
  if (!doc) return EDIT_RESULT_REFUSED;
  BeginBatch(doc->History(), kCmdPasteHREF);
  int r = PasteLinks(doc, addresses, titles, count);
  EndBatch(doc->History());
  return r;
}

// A batch opened here outlasts the call; EDIT_CloseInsertStream has to follow to end it.
int EDIT_OpenInsertStream(ViewContext* context, bool html) {
  CEditDocument* doc = Writable(context);
  return doc ? OpenInsertStream(doc, html) : EDIT_RESULT_REFUSED;
}

int EDIT_WriteInsertStream(ViewContext* context, const char* text) {
  CEditDocument* doc = Writable(context);
  return doc ? WriteInsertStream(doc, text) : EDIT_RESULT_REFUSED;
}

int EDIT_WriteInsertStreamCharset(ViewContext* context, const char* text, int charset) {
  CEditDocument* doc = Writable(context);
  return doc ? WriteInsertStreamCharset(doc, text, charset) : EDIT_RESULT_REFUSED;
}

// The context may have a different document object afterwards, so a pointer obtained earlier must
// be looked up again.
int EDIT_CloseInsertStream(ViewContext* context) {
  CEditDocument* doc = Writable(context);
  return doc ? CloseInsertStream(doc) : EDIT_RESULT_REFUSED;
}
