// Objects at the caret: found as the selection's start leaf or the caret's,
// read and written through their records, and inserted at the caret.
#include "editor/edtobject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtimage.h"
#include "editor/edtleaf.h"
#include "editor/edtpath.h"
#include "editor/edtprobe.h"
#include "editor/edtrelay.h"
#include "editor/edttable.h"
#include "editor/edttag.h"
#include "editor/edttarget.h"
#include "editor/edttext.h"
#include "editor/edttype.h"
#include "editor/edtundo.h"
#include "layout/pa_parse.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

namespace {
// Moves only when something is selected: the caret goes to the start or end of the selection, and
// a plain insertion point stays where it is. Inserts that should follow the selected text pass
// true, while the setters, by way of CaretLeaf, pass false.
void Collapse(CEditDocument* doc, bool toEnd) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (!IsInsertPoint(s)) SetCaretAt(doc, toEnd ? s.end : s.start);
}

// The leaf the setters work on: a selection goes to its start first.
CEditLeafElement* CaretLeaf(CEditDocument* doc) {
  Collapse(doc, false);
  return doc->caretElement;
}

// The element relaid out from its container and then selected whole.
void RelayoutAndSelect(CEditDocument* doc, CEditLeafElement* leaf) {
  CEditElement* from = leaf->GetContainer();
  Relayout(doc, from ? from : leaf, 0, leaf, kRelayoutKeepCaret);
  // An object leaf is one position long, so the points 0 and 1 are its two sides and the selection
  // between them covers just the object. The selection is set last, once the new layout is there.
  SetDocumentSelection(doc, MakeSelection(MakePoint(leaf, 0), MakePoint(leaf, 1)));
}

CEditIconElement* UnknownTagIcon(CEditLeafElement* leaf) {
  // Targets answer to IsIcon as well as to IsTarget, so they are turned away by name before the
  // cast.
  if (!leaf || !leaf->IsIcon() || leaf->IsTarget()) return nullptr;
  auto* icon = static_cast<CEditIconElement*>(leaf);
  return icon->IsUnsupportedTagIcon() ? icon : nullptr;
}

// A typed tag: trailing white space cut, line ends single LFs.
std::string CleanTagText(const char* text) {
  std::string s;
  for (const char* p = text; *p; p++) {
    // A CR LF pair gives one LF and a lone CR gives one too: "a", CR, LF, "b", CR, "c" becomes
    // three lines. With no CR left, the trimming below has only blank, tab and LF to look for.
    if (*p == '\r') {
      s += '\n';
      if (p[1] == '\n') p++;
    } else {
      s += *p;
    }
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.pop_back();
  return s;
}

// The parser tag an icon is made from: "<" (and "/") dropped, the name left
// in the text.
PARSE_Tag IconTag(const std::string& text, bool* end) {
  // The caller owns tag.text and frees it once the icon has taken what it needs.
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(-1);
  // Worked through: "</FOO>" starts at 1, finds the slash, moves to 2 and keeps "FOO>"; "FOO>"
  // starts at 0 and is kept whole. An empty text stays at 0, and the bounds test keeps the slash
  // from being looked for past its end.
  size_t at = text.empty() || text[0] != '<' ? 0 : 1;
  *end = at < text.size() && text[at] == '/';
  if (*end) at++;
  SetTagText(&tag, text.c_str() + at);
  // The slash is gone from the text by now, so isEnd is what still tells an end tag from a start
  // tag.
  tag.isEnd = *end;
  return tag;
}
}  // namespace

// The getters read through this one, which leaves the selection as it is; the setters use
// CaretLeaf, which collapses it. The result can be null, and callers test it.
CEditLeafElement* GetSelectedElement(CEditDocument* doc) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  return s.start.element;
}

// Takes ownership of the leaf: it ends up in the tree, or is deleted when the document has no
// caret to insert at. Callers must not use the leaf afterwards unless they know that a caret was
// there.
void InsertLeafAtCaret(CEditDocument* doc, CEditLeafElement* leaf) {
  // Both calls can change where the caret is, so they come before caretElement and caretOffset are
  // read.
  ClearProvisionalCaret(doc);
  NormalizeCaret(doc);
  CEditLeafElement* at = doc->caretElement;
  if (!at) {
    delete leaf;
    return;
  }
  // Inside a leaf, the leaf is cut in two at the caret and the new one goes between: "hello" with
  // the caret at 2 becomes "he", the object, "llo". At offset 0 there is nothing to cut, and
  // cutting would only leave an empty piece in front.
  if (doc->caretOffset != 0) {
    at->CutLeaf(doc->caretOffset);
    leaf->InsertAfter(at);
  } else {
    leaf->InsertBefore(at);
  }
  // Offset 1 is the far side of the new object, so typing goes on after it. The caret is placed
  // before the relayout, which then lays out a tree whose caret is already right.
  SetCaretAt(doc, MakePoint(leaf, 1));
  CEditElement* container = leaf->GetContainer();
  doc->layoutStale = true;
  Relayout(doc, container ? container : leaf, 0, nullptr, 0);
}

// ---- Images ----

EditImageProps* GetSelectedImageProps(CEditDocument* doc) {
  // Null when the selection does not start at an image; otherwise a record that the caller gives
  // back through FreeImageProps.
  CEditLeafElement* e = GetSelectedElement(doc);
  return e && e->IsImage() ? static_cast<CEditImageElement*>(e)->ReadImageProps() : nullptr;
}

namespace {
// A null text and an empty one count as the same, so a record that leaves an address null does not
// look like a change from one that holds "".
bool SameText(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0; }
}  // namespace

// Writes the record straight to the image without loading anything. SetSelectedImageProps comes
// here once it knows that the picture itself stays the same; the link is not handled here but set
// there beforehand.
void ApplySelectedImageProps(CEditDocument* doc, const EditImageProps* props) {
  CEditLeafElement* e = props ? CaretLeaf(doc) : nullptr;
  if (!e || !e->IsImage()) return;
  auto* image = static_cast<CEditImageElement*>(e);
  image->ApplyImageProps(props);
  RelayoutAndSelect(doc, image);
}

// Works in two steps. The link is set at once; then the record is either applied on the spot, when
// the addresses are unchanged and both sizes are given, or handed to a probe that loads the
// picture first.
void SetSelectedImageProps(CEditDocument* doc, const EditImageProps* props) {
  CEditLeafElement* e = props ? CaretLeaf(doc) : nullptr;
  if (!e || !e->IsImage()) return;
  auto* image = static_cast<CEditImageElement*>(e);
  // A record without a link part leaves the image's link alone. A link part with an empty address
  // takes the link away, since SetLink is then called with null.
  if (props->link) {
    EditLinkRecord* link = nullptr;
    if (props->link->address && *props->link->address)
      link = FindOrAddLink(doc->LinkTable(), props->link->address, props->link->extra);
    image->SetLink(link);
    // FindOrAddLink and ReleaseLink go in pairs, and the release waits until the image has been
    // given the link; the other way round, the record could go before the image holds it.
    if (link) ReleaseLink(doc->LinkTable(), link);
  }
  EditImageProps* now = image->ReadImageProps();
  // A record that could not be read counts as changed, and the null test comes first so that the
  // comparisons never touch a missing record. A width or height of 0 or less also goes to the
  // probe, because the size must then come from the picture.
  bool changed = !now || !SameText(now->address, props->address) || !SameText(now->lowAddress, props->lowAddress) ||
                 props->width <= 0 || props->height <= 0;
  if (!changed) {
    FreeImageProps(now);
    ApplySelectedImageProps(doc, props);
    return;
  }
  // Another picture (or one without a size) is loaded first; a size left
  // as it was gives way to the new picture's own.
  EditImageProps* probe = CopyImageProps(props);
  // With the old picture at 100 by 50, a new address still carrying 100 by 50 gets 0 by 0, so the
  // new picture's own size is used. If the record says 200 by 50, one side differs and both
  // numbers are kept as asked.
  if (probe && now && probe->width == now->width && probe->height == now->height) probe->width = probe->height = 0;
  FreeImageProps(now);
  // True says that the selected picture is being replaced; EDIT_InsertImage starts its probe with
  // false, for a new one. The copy still belongs to this method and is freed right after.
  if (probe) StartProbe(doc, probe, true);
  FreeImageProps(probe);
}

// Builds the element the way the loader would, from a tag with the attributes written out as text,
// and then applies the record to it. Without an address nothing happens, and the selection is not
// collapsed either.
void InsertImageFromProps(CEditDocument* doc, const EditImageProps* props) {
  if (!props || !props->address || !*props->address) return;
  Collapse(doc, true);
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_IMAGE);
  char* text = CEditImageElement::ImageAttributeText(props, false);
  // The attribute text may come back null, which is taken as no attributes; the ">" is added here
  // because the tag text has to end with one.
  SetTagText(&tag, (std::string(text ? text : "") + ">").c_str());
  free(text);
  EditLinkRecord* link = nullptr;
  if (props->link && props->link->address && *props->link->address)
    link = FindOrAddLink(doc->LinkTable(), props->link->address, props->link->extra);
  auto* image = new CEditImageElement(nullptr, &tag, doc->Charset(), link);
  // The constructor has been given the link by now, so the reference taken above can be dropped.
  if (link) ReleaseLink(doc->LinkTable(), link);
  free(tag.text);
  image->ApplyImageProps(props);
  InsertLeafAtCaret(doc, image);
}

// The answer depends only on whether the selected leaf carries a link: 2 with one, 0 without one
// or with no leaf at all. The leaf need not be an image, so the value also serves a picture about
// to be inserted.
int GetDefaultImageBorder(CEditDocument* doc) {
  CEditLeafElement* e = GetSelectedElement(doc);
  return e && e->GetLink() ? 2 : 0;
}

// ---- Rules ----

EditRuleProps* GetSelectedRuleProps(CEditDocument* doc) {
  // Same contract as for images: null unless the selection starts at a rule.
  CEditLeafElement* e = GetSelectedElement(doc);
  return e && e->IsHorizRule() ? static_cast<CEditHorizRuleElement*>(e)->ReadRuleProps() : nullptr;
}

void SetSelectedRuleProps(CEditDocument* doc, const EditRuleProps* props) {
  CEditLeafElement* e = props ? CaretLeaf(doc) : nullptr;
  if (!e || !e->IsHorizRule()) return;
  static_cast<CEditHorizRuleElement*>(e)->ApplyRuleProps(props);
  RelayoutAndSelect(doc, e);
}

void InsertRuleFromProps(CEditDocument* doc, const EditRuleProps* props) {
  Collapse(doc, true);
  auto* rule = new CEditHorizRuleElement(nullptr, static_cast<const PARSE_Tag*>(nullptr));
  // Without a record the rule keeps what its constructor gave it, so null is a valid way to ask
  // for a plain rule.
  if (props) rule->ApplyRuleProps(props);
  InsertLeafAtCaret(doc, rule);
}

// ---- Targets ----

char* GetSelectedTargetName(CEditDocument* doc) {
  CEditLeafElement* e = GetSelectedElement(doc);
  return e && e->IsTarget() ? static_cast<CEditTargetElement*>(e)->GetTargetName() : nullptr;
}

// The name goes through the document's character set, as it does when a target is inserted. The
// target is left selected, so a second call finds it again.
void SetSelectedTargetName(CEditDocument* doc, const char* name) {
  CEditLeafElement* e = CaretLeaf(doc);
  if (!e || !e->IsTarget()) return;
  static_cast<CEditTargetElement*>(e)->SetTargetName(name, doc->Charset());
  RelayoutAndSelect(doc, e);
}

void InsertTargetNamed(CEditDocument* doc, const char* name) {
  // Unlike images, rules and tags, a target goes to the start of the selection, so that a jump to
  // it lands before the selected text rather than after it.
  Collapse(doc, false);
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_ANCHOR);
  // The tag is bare, with no attributes; the name is set afterwards through SetTargetName, so that
  // it takes the same path as a later rename.
  SetTagText(&tag, ">");
  auto* target = new CEditTargetElement(nullptr, &tag, doc->Charset());
  free(tag.text);
  target->SetTargetName(name, doc->Charset());
  InsertLeafAtCaret(doc, target);
}

// The names come in document order as one malloc'd block that the caller frees. Names "a" and "b"
// give a, NUL, b, NUL and two more NULs, so a reader steps from string to string and stops at the
// empty one. Targets without a name are skipped, since an empty entry would end the list early;
// repeated names stay.
char* ListTargets(CEditDocument* doc) {
  std::string names;
  for (CEditLeafElement* l = doc->Root()->NextLeaf(); l; l = l->NextLeaf()) {
    if (!l->IsTarget()) continue;
    char* name = static_cast<CEditTargetElement*>(l)->GetTargetName();
    if (name && *name) names.append(name).push_back('\0');
    free(name);
  }
  names.push_back('\0');
  auto* out = static_cast<char*>(malloc(names.size() + 1));
  if (!out) return nullptr;
  memcpy(out, names.data(), names.size());
  out[names.size()] = '\0';  // two NULs even when there is no name
  return out;
}

namespace {
// Expects each name to carry its own NUL already and adds two more, so an empty list still reads
// as an empty string followed by the end. Null only when memory runs out.
char* NameList(const std::string& names) {
  auto* out = static_cast<char*>(malloc(names.size() + 2));
  if (!out) return nullptr;
  memcpy(out, names.data(), names.size());
  out[names.size()] = '\0';
  out[names.size() + 1] = '\0';
  return out;
}

// The A NAME values in a run of markup that ends at a ">".
void AnchorNames(CEditDocument* doc, const std::string& text, std::string* names) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    size_t p = at + 1;
    while (p < text.size() && white(text[p])) p++;
    // The A must be followed by white space, which passes over tags such as ABBR, end tags, and an
    // A without attributes. White space between "<" and the name is allowed. The size test
    // guarantees that the character after the A can be read.
    if (p + 1 >= text.size() || (text[p] != 'a' && text[p] != 'A') || !white(text[p + 1])) continue;
    size_t end = text.find('>', p);
    // No ">" lies further on, so no later tag in this text can be complete either and the scan
    // stops.
    if (end == std::string::npos) break;
    PARSE_Tag tag{};
    tag.type = static_cast<PARSE_TagType>(P_ANCHOR);
    // Takes the attributes and the closing ">". For "<A NAME=x>", p is 1 and end is 9, so 7
    // characters from 3 are taken: "NAME=x>".
    SetTagText(&tag, text.substr(p + 2, end - p - 1).c_str());
    char* name = GetParam(&tag, "name", doc->Charset());
    free(tag.text);
    if (name && *name) names->append(name).push_back('\0');
    free(name);
  }
}
}  // namespace

// Null means that the address leads to no local file or that the file cannot be opened; a file
// without names gives an empty list instead. The file is scanned as raw text in blocks, not loaded
// as a document, and nothing in the open document changes.
char* ListTargetsInFile(CEditDocument* doc, const char* address) {
  if (!address || !*address) return nullptr;
  char* path = nullptr;
  // The address is tried as given first. Only if it names no local file is it resolved against the
  // document's base, which is what makes a relative address work.
  if (FE_EditorLocalFileOfURL(address, &path) != 1) {
    // The path is freed and nulled on failure as well, so whatever the failed call left there
    // neither leaks nor passes for a result at the test below.
    free(path);
    path = nullptr;
    char* base = DocumentBaseAddress(doc->Context());
    char* absolute = base ? NET_ResolveAgainstBase(base, address) : nullptr;
    free(base);
    if (!absolute || FE_EditorLocalFileOfURL(absolute, &path) != 1) {
      free(path);
      path = nullptr;
    }
    free(absolute);
  }
  if (!path) return nullptr;
  FILE* file = fopen(path, "rb");
  free(path);
  if (!file) return nullptr;
  std::string names, carried;
  char block[4096];
  for (;;) {
    // The carried text and the new bytes together never exceed one block: with 96 bytes carried,
    // 4000 are read. This bounds the memory used, whatever the size of the file.
    size_t want = sizeof block > carried.size() ? sizeof block - carried.size() : 0;
    size_t got = want ? fread(block, 1, want, file) : 0;
    // At the end of the file the loop still makes one pass if text was carried over, and leaves
    // from inside that pass.
    if (got == 0 && carried.empty()) break;
    std::string text = carried + std::string(block, got);
    carried.clear();
    size_t last = text.rfind('>');
    if (last == std::string::npos) {
      // No tag ends in this block: only a tag starting in it is kept for
      // the next (one that fills a whole block is given up).
      size_t open = text.rfind('<');
      // A tag that already starts at the front is not carried. Were a full block carried, want
      // would be 0, nothing would be read, and the loop would take that for the end of the file
      // and miss the rest.
      if (open != std::string::npos && open > 0) carried = text.substr(open);
      if (got == 0) break;
      continue;
    }
    AnchorNames(doc, text.substr(0, last + 1), &names);
    // What follows the last ">" may be the start of a tag that ends in the next block, so it is
    // put in front of that block. Without this, a name split across two blocks would be missed.
    carried = text.substr(last + 1);
    if (got == 0) break;
  }
  fclose(file);
  return NameList(names);
}

// Lists the files the document refers to, as absolute addresses, with one flag byte for each name
// in the same order. The order is fonts and background, images, tables, rows, cells, then the
// files of unknown tags. Null when there is no base address or no file; flags is nulled at the
// start, so it is set on every path. The caller frees both blocks.
char* GetDocumentFiles(CEditDocument* doc, uint8_t** flags, bool defaultChoice) {
  if (flags) *flags = nullptr;
  char* base = DocumentBaseAddress(doc->Context());
  if (!base) return nullptr;
  std::vector<std::string> files;
  std::vector<uint8_t> chosen;
  // The single way into the two lists, which keeps files and chosen the same length and in step.
  // Empty addresses and ones that cannot be resolved are left out.
  auto add = [&](const char* address, bool choose) {
    if (!address || !*address) return;
    char* absolute = NET_ResolveAgainstBase(base, address);
    if (!absolute) return;
    for (size_t i = 0; i < files.size(); i++) {
      // A file met before is not listed twice, but a later use can still turn its flag on. A
      // picture that is the unsaved background and also an image to be saved ends as one entry
      // with flag 1; a flag is never turned off again.
      if (!SameAddress(files[i].c_str(), absolute, nullptr, nullptr)) continue;
      if (choose) chosen[i] = 1;
      free(absolute);
      return;
    }
    files.emplace_back(absolute);
    chosen.push_back(choose ? 1 : 0);
    free(absolute);
  };
  add(doc->fontDefinition, defaultChoice && !doc->fontDefinitionNoSave);
  add(doc->backgroundImage, defaultChoice && !doc->backgroundNoSave);
  for (CEditLeafElement* l = doc->Root()->NextLeaf(); l; l = l->NextLeaf()) {
    if (!l->IsImage()) continue;
    EditImageProps* p = static_cast<CEditImageElement*>(l)->ReadImageProps();
    // The main and the low-resolution picture share one noSave mark, so they are chosen or left
    // out together.
    add(p->address, defaultChoice && !p->noSave);
    add(p->lowAddress, defaultChoice && !p->noSave);
    FreeImageProps(p);
  }
  // Tables, then rows, then cells.
  std::vector<CEditElement*> tables, rows, cells;
  // The walk uses its own stack instead of recursion, so deeply nested tables do not use up the
  // call stack. The elements are only collected here; adding their files later, kind by kind,
  // gives the order of the list.
  std::vector<CEditElement*> pending = {doc->Root()};
  while (!pending.empty()) {
    CEditElement* e = pending.back();
    pending.pop_back();
    if (e->IsTable()) tables.push_back(e);
    else if (e->IsTableRow()) rows.push_back(e);
    else if (e->IsTableCell()) cells.push_back(e);
    // Children pushed last first, so that the walk is in document order.
    std::vector<CEditElement*> children;
    for (CEditElement* c = e->Child(); c; c = c->Next()) children.push_back(c);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  for (CEditElement* e : tables) {
    EditTableProps* p = static_cast<CEditTableElement*>(e)->GetData();
    add(p->backgroundImage, defaultChoice && !p->noSave);
    FreeTableProps(p);
  }
  for (CEditElement* e : rows) {
    EditRowProps* p = static_cast<CEditTableRowElement*>(e)->GetData();
    add(p->backgroundImage, defaultChoice && !p->noSave);
    FreeRowProps(p);
  }
  for (CEditElement* e : cells) {
    EditCellProps* p = static_cast<CEditTableCellElement*>(e)->GetData();
    add(p->backgroundImage, defaultChoice && !p->noSave);
    FreeCellProps(p);
  }
  // The local files tags the editor does not edit refer to always go.
  for (CEditLeafElement* l = doc->Root()->NextLeaf(); l; l = l->NextLeaf()) {
    CEditIconElement* icon = UnknownTagIcon(l);
    if (!icon) continue;
    char **types = nullptr, **addresses = nullptr;
    int32_t n = icon->GetLocalData(&types, &addresses);
    // True is passed whatever defaultChoice says, so these flags are set even when everything else
    // starts unchosen.
    for (int32_t i = 0; i < n; i++) add(addresses[i], true);
    CEditIconElement::FreeLocalData(types, addresses, n);
  }
  // The add function reads base on each call, so it can be freed only after the last of them.
  free(base);
  if (files.empty()) return nullptr;
  std::string names;
  for (const std::string& f : files) names.append(f).push_back('\0');
  // The flags are copied only once files is known not to be empty, so the size asked for is never
  // 0. If that memory is refused, flags stays null while the names are still returned.
  if (flags) {
    *flags = static_cast<uint8_t*>(malloc(chosen.size()));
    if (*flags) memcpy(*flags, chosen.data(), chosen.size());
  }
  return NameList(names);
}

// ---- Tags the editor does not edit ----

char* GetSelectedUnknownTag(CEditDocument* doc) {
  CEditIconElement* icon = UnknownTagIcon(GetSelectedElement(doc));
  return icon ? icon->GetIconTagText() : nullptr;
}

// A null text is caught before CaretLeaf runs, so it does not disturb the selection. The new text
// is cleaned and split in the same way as for an inserted tag.
void SetSelectedUnknownTag(CEditDocument* doc, const char* text) {
  CEditIconElement* icon = text ? UnknownTagIcon(CaretLeaf(doc)) : nullptr;
  if (!icon) return;
  bool end = false;
  PARSE_Tag tag = IconTag(CleanTagText(text), &end);
  icon->SetIconTag(&tag);
  free(tag.text);
  RelayoutAndSelect(doc, icon);
}

void InsertUnknownTag(CEditDocument* doc, const char* text) {
  if (!text) return;
  Collapse(doc, true);
  std::string clean = CleanTagText(text);
  bool end = false;
  PARSE_Tag tag = IconTag(clean, &end);
  // The kind of icon follows the slash: "</FOO>" makes an end-tag icon and "<FOO>" a start-tag
  // one, although both keep the text "FOO>".
  auto* icon = new CEditIconElement(
      nullptr, end ? CEditIconElement::kUnsupportedEndTag : CEditIconElement::kUnsupportedTag, &tag);
  free(tag.text);
  InsertLeafAtCaret(doc, icon);
}

// ---- Tables ----

namespace {
// The table position: the moving end of the selection, stepped back when a
// selection ends at the start of a paragraph.
TreePoint TablePosition(CEditDocument* doc) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  TreePoint p = MovingPoint(s);
  // Dragging over a whole cell often ends at the start of the next cell's paragraph. Stepping back
  // one position keeps the answer in the cell that was selected. This applies only if the moving
  // end is the later one; a selection made backwards is used as it is.
  if (!IsInsertPoint(s) && PointEquals(p, s.end) && IsStartOfContainer(p)) PreviousPosition(&p);
  return p;
}
}  // namespace

// The table, row, cell and caption lookups all start from TablePosition, so for one selection they
// agree on where it is. Null outside a table.
CEditTableElement* TableAtCaret(CEditDocument* doc) {
  TreePoint p = TablePosition(doc);
  CEditElement* table = p.element ? p.element->GetTable(false) : nullptr;
  return table ? static_cast<CEditTableElement*>(table) : nullptr;
}

CEditTableRowElement* RowAtTablePosition(CEditDocument* doc) {
  TreePoint p = TablePosition(doc);
  CEditElement* row = p.element ? p.element->GetTableRow(false) : nullptr;
  return row ? static_cast<CEditTableRowElement*>(row) : nullptr;
}

CEditTableCellElement* CellAtTablePosition(CEditDocument* doc) {
  TreePoint p = TablePosition(doc);
  CEditElement* cell = p.element ? p.element->GetTableCell(false) : nullptr;
  return cell ? static_cast<CEditTableCellElement*>(cell) : nullptr;
}

CEditCaptionElement* CaptionAtTablePosition(CEditDocument* doc) {
  CEditTableElement* table = TableAtCaret(doc);
  return table ? table->GetCaption() : nullptr;
}

bool IsInNestedTable(CEditDocument* doc) {
  CEditTableElement* table = TableAtCaret(doc);
  // The search starts again from the table's parent, as the table would otherwise not count as
  // being inside another one.
  return table && table->Parent() && table->Parent()->GetTable(false);
}

namespace {
// An element encloses itself, and a null element is enclosed by nothing, so callers may pass a
// missing caret.
bool Encloses(CEditElement* ancestor, CEditElement* e) {
  for (; e; e = e->Parent())
    if (e == ancestor) return true;
  return false;
}

// Walks the leaves in document order and stops at the first one outside the element, so it cannot
// stray into what follows. Null when no leaf inside can hold a caret.
CEditLeafElement* FirstCaretLeafIn(CEditElement* e) {
  for (CEditLeafElement* l = e->NextLeaf(); l && Encloses(e, l); l = l->NextLeaf())
    if (l->IsAcceptableForCaret()) return l;
  return nullptr;
}

// Moves the caret out of the element before it goes; a pending relayout
// that may name an element inside runs first.
void CaretOutOf(CEditDocument* doc, CEditElement* e) {
  ForgetCaretColumn(doc, true);
  DropDocumentSelection(doc);
  CEditElement* last = e->DeepestLastDescendant();
  CEditLeafElement* after = last && last->IsLeaf() ? static_cast<CEditLeafElement*>(last)->NextLeaf() : nullptr;
  while (after && !after->IsAcceptableForCaret()) after = after->NextLeaf();
  CEditElement* first = e->DeepestFirstDescendant();
  CEditLeafElement* before = first && first->IsLeaf() ? static_cast<CEditLeafElement*>(first)->PreviousLeaf() : nullptr;
  while (before && !before->IsAcceptableForCaret()) before = before->PreviousLeaf();
  if (after && !after->IsEndElement()) SetCaretAt(doc, MakePoint(after, 0));
  else if (before) SetCaretAt(doc, MakePoint(before, before->GetLen()));
  else if (after) SetCaretAt(doc, MakePoint(after, 0));
}

// Used after changes to the structure of tables and layers, where a relayout from one container
// would not cover all that moved.
void RelayoutWhole(CEditDocument* doc) {
  doc->layoutStale = true;
  Relayout(doc, doc->Root(), 0, nullptr, 0);
}

// Row inserts and deletes count from the start of the selection, whereas RowAtTablePosition, used
// for reading and setting row properties, follows the moving end. With a selection over several
// rows the two can differ.
CEditTableRowElement* RowAtCaret(CEditDocument* doc) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  CEditElement* row = s.start.element ? s.start.element->GetTableRow(false) : nullptr;
  return row ? static_cast<CEditTableRowElement*>(row) : nullptr;
}

// New cells come empty: each gets its paragraph, or the caret could never
// go into it (and Tab, finding no place there, added row after row).
void CompleteNewCells(CEditDocument* doc, CEditTableRowElement* row, int32_t first, int32_t count) {
  // The range runs from first up to but not including first + count. Places where the row has no
  // cell are skipped.
  for (int32_t i = first; i < first + count; i++)
    if (CEditTableCellElement* cell = row->CellAt(i)) cell->CompleteLoad(doc);
}
}  // namespace

void InsertTableFromProps(CEditDocument* doc, const EditTableProps* props) {
  if (!props || !doc->caretElement) return;
  // A table puts the caret four levels deeper: not past the depth a page
  // loads to, or the saved page would not load back as it was.
  int depth = 4;
  // Counts the caret leaf and everything above it on top of the table's four levels: a leaf in a
  // paragraph directly under the root is three elements and gives 7. The loop stops as soon as the
  // limit is passed, and nothing has been changed when the insert is refused.
  for (CEditElement* e = doc->caretElement; e && depth <= CEditElement::kMaxStreamDepth; e = e->Parent()) depth++;
  if (depth > CEditElement::kMaxStreamDepth) return;
  // Sizes are brought into the range 1 to 1000, so 0 rows becomes 1 and 5000 becomes 1000.
  int32_t rows = props->rows < 1 ? 1 : props->rows > 1000 ? 1000 : props->rows;
  int32_t columns = props->columns < 1 ? 1 : props->columns > 1000 ? 1000 : props->columns;
  NormalizeCaret(doc);
  // The break splits the paragraph at the caret and leaves the caret in the second half. The table
  // is put before that half, which places it between the two.
  if (InsertParagraphBreak(doc, false) != 0 || !doc->caretElement) return;
  CEditElement* second = doc->caretElement->GetContainer();
  if (!second) return;
  auto* table = new CEditTableElement(columns, rows);
  table->SetData(props);
  table->InsertBefore(second);
  // Runs once the table is in the tree and before a place for the caret is looked for.
  table->CompleteLoad(doc);
  CEditLeafElement* first = FirstCaretLeafIn(table);
  if (first) SetCaretAt(doc, MakePoint(first, first->GetLen()));
  RelayoutWhole(doc);
}

void SetTablePropsInPlace(CEditDocument* doc, const EditTableProps* props) {
  CEditTableElement* table = props ? TableAtCaret(doc) : nullptr;
  if (!table) return;
  table->SetData(props);
  // With a selection the caret must be kept, or the relayout would disturb it; a plain caret needs
  // no such flag.
  Relayout(doc, table, 0, nullptr, HasDocumentSelection(doc) ? kRelayoutKeepCaret : 0);
}

void DeleteTableAtCaret(CEditDocument* doc) {
  CEditTableElement* table = TableAtCaret(doc);
  if (!table) return;
  CaretOutOf(doc, table);
  // If the caret found no place outside, the table stays. Deleting it would leave caretElement
  // pointing at freed memory. The same check guards the removal of rows, columns, cells, captions
  // and layers.
  if (doc->caretElement && Encloses(table, doc->caretElement)) return;
  table->Unlink();
  delete table;
  RelayoutWhole(doc);
}

void InsertTableRows(CEditDocument* doc, bool after, int32_t count) {
  CEditTableRowElement* row = RowAtCaret(doc);
  CEditElement* table = row ? row->GetTable(false) : nullptr;
  if (!table || count <= 0 || count > 1000) return;
  auto* rows = static_cast<CEditTableElement*>(table);
  // Counted from 0: from row 2, inserting after gives index 3, and inserting before gives 2, which
  // pushes the current row down.
  int32_t index = row->RowIndex() + (after ? 1 : 0);
  rows->InsertRows(index, count);
  // The new rows are reached through their index, as InsertRows has just put them at index and up.
  for (int32_t r = index; r < index + count; r++)
    if (CEditTableRowElement* fresh = rows->RowAt(r)) CompleteNewCells(doc, fresh, 0, fresh->CellCount());
  RelayoutWhole(doc);
}

void DeleteTableRows(CEditDocument* doc, int32_t count) {
  CEditTableRowElement* row = RowAtCaret(doc);
  CEditElement* holder = row ? row->GetTable(false) : nullptr;
  if (!holder || count <= 0) return;
  auto* table = static_cast<CEditTableElement*>(holder);
  int32_t index = row->RowIndex();
  int32_t rows = table->RowCount();
  // Cuts the count to the rows that are left: in a table of 5 rows at index 3, asking for 4
  // deletes 2.
  if (count > rows - index) count = rows - index;
  // A table without rows is not left behind: when all of them go, the table goes.
  if (index == 0 && count == rows) {
    DeleteTableAtCaret(doc);
    return;
  }
  // The caret goes to the row that stays nearest.
  ForgetCaretColumn(doc, true);
  // The row just below the deleted ones is taken if there is one, else the one just above. index -
  // 1 cannot be negative here: with index 0 and rows left over, the first choice applies, and the
  // case of all rows has been dealt with above.
  CEditTableRowElement* stays = index + count < rows ? table->RowAt(index + count) : table->RowAt(index - 1);
  DropDocumentSelection(doc);
  if (CEditLeafElement* l = stays ? FirstCaretLeafIn(stays) : nullptr) SetCaretAt(doc, MakePoint(l, 0));
  else CaretOutOf(doc, table);
  // Every row about to go is checked before any is deleted, so the table is either left whole or
  // loses the full range.
  for (int32_t i = index; i < index + count; i++)
    if (CEditTableRowElement* going = table->RowAt(i); going && Encloses(going, doc->caretElement)) return;
  table->DeleteRows(index, count, nullptr);
  RelayoutWhole(doc);
}

namespace {
bool InsideAny(CEditElement* e, const std::vector<CEditElement*>& going) {
  for (CEditElement* g : going)
    if (Encloses(g, e)) return true;
  return false;
}

// Before cells of the table go, the caret moves to a leaf of the table that
// stays, else out of the table; false when it could not leave them.
bool CaretAwayFrom(CEditDocument* doc, CEditElement* table, const std::vector<CEditElement*>& going) {
  ForgetCaretColumn(doc, true);
  DropDocumentSelection(doc);
  // A caret that is already clear of the cells stays put; only the selection and the remembered
  // column are dropped.
  if (!InsideAny(doc->caretElement, going)) return true;
  for (CEditLeafElement* l = table->NextLeaf(); l && Encloses(table, l); l = l->NextLeaf()) {
    if (!l->IsAcceptableForCaret() || InsideAny(l, going)) continue;
    SetCaretAt(doc, MakePoint(l, 0));
    return true;
  }
  // No leaf of the table outside the doomed cells takes a caret, so the place is sought beyond the
  // table. The final test reports whether that worked, and callers must not delete on false.
  CaretOutOf(doc, table);
  return !InsideAny(doc->caretElement, going);
}
}  // namespace

// Inserts across all rows at the column of the current cell. The record, if given, is applied to
// every new cell; null leaves them as they were made.
void InsertTableColumns(CEditDocument* doc, const EditCellProps* props, bool after, int32_t count) {
  CEditTableCellElement* cell = CellAtTablePosition(doc);
  CEditElement* holder = cell ? cell->GetTable(false) : nullptr;
  if (!holder || count <= 0 || count > 1000) return;
  auto* table = static_cast<CEditTableElement*>(holder);
  int32_t index = cell->ColumnIndex() + (after ? 1 : 0);
  table->InsertColumns(index, count);
  for (int32_t r = 0; r < table->RowCount(); r++) {
    CEditTableRowElement* row = table->RowAt(r);
    if (!row) continue;
    // Completion comes before the properties are set and before the relayout, so that no cell is
    // laid out without its paragraph.
    CompleteNewCells(doc, row, index, count);
    if (props)
      for (int32_t i = index; i < index + count; i++)
        if (CEditTableCellElement* fresh = row->CellAt(i)) fresh->SetData(props);
  }
  RelayoutWhole(doc);
}

void DeleteTableColumns(CEditDocument* doc, int32_t count) {
  CEditTableCellElement* cell = CellAtTablePosition(doc);
  CEditElement* holder = cell ? cell->GetTable(false) : nullptr;
  if (!holder || count <= 0) return;
  auto* table = static_cast<CEditTableElement*>(holder);
  int32_t index = cell->ColumnIndex();
  int32_t columns = table->ColumnCount();
  // With 4 columns and the caret in column 2, asking for 5 deletes the 2 that are left.
  if (count > columns - index) count = columns - index;
  if (index == 0 && count == columns) {
    DeleteTableAtCaret(doc);
    return;
  }
  // The cells are gathered before anything is removed, since the caret has to avoid all of them
  // and not just the one it is in. Rows that have no cell at an index add nothing.
  std::vector<CEditElement*> going;
  for (int32_t r = 0; r < table->RowCount(); r++)
    if (CEditTableRowElement* row = table->RowAt(r))
      for (int32_t i = index; i < index + count; i++)
        if (CEditTableCellElement* c = row->CellAt(i)) going.push_back(c);
  if (!CaretAwayFrom(doc, table, going)) return;
  table->DeleteColumns(index, count, nullptr);
  RelayoutWhole(doc);
}

// Changes only the current row; the other rows keep their number of cells. Compare
// InsertTableColumns, which goes through the whole table.
void InsertTableCells(CEditDocument* doc, bool after, int32_t count) {
  CEditTableCellElement* cell = CellAtTablePosition(doc);
  CEditElement* row = cell ? cell->GetTableRow(false) : nullptr;
  if (!row || count <= 0 || count > 1000) return;
  int32_t index = cell->ColumnIndex() + (after ? 1 : 0);
  static_cast<CEditTableRowElement*>(row)->InsertCells(index, count);
  CompleteNewCells(doc, static_cast<CEditTableRowElement*>(row), index, count);
  RelayoutWhole(doc);
}

// The limit is the row's own number of cells. Unlike the row and column versions, this one does
// not turn into deleting the table when every cell is named.
void DeleteTableCells(CEditDocument* doc, int32_t count) {
  CEditTableCellElement* cell = CellAtTablePosition(doc);
  CEditElement* holder = cell ? cell->GetTableRow(false) : nullptr;
  CEditElement* table = cell ? cell->GetTable(false) : nullptr;
  if (!holder || !table || count <= 0) return;
  auto* row = static_cast<CEditTableRowElement*>(holder);
  int32_t index = cell->ColumnIndex();
  if (count > row->CellCount() - index) count = row->CellCount() - index;
  std::vector<CEditElement*> going;
  for (int32_t i = index; i < index + count; i++)
    if (CEditTableCellElement* c = row->CellAt(i)) going.push_back(c);
  if (!CaretAwayFrom(doc, table, going)) return;
  row->DeleteCells(index, count, nullptr);
  RelayoutWhole(doc);
}

void InsertCaptionAtCaret(CEditDocument* doc, const EditCaptionProps* props) {
  CEditTableElement* table = TableAtCaret(doc);
  // A table holds at most one caption, so a second insert does nothing.
  if (!table || table->GetCaption()) return;
  auto* caption = new CEditCaptionElement();
  if (props) caption->SetData(props);
  // The new paragraph is made inside the caption and the text element inside the paragraph; the
  // tree owns both, so no pointer is kept. It is done before SetCaption, so that the caption
  // enters the table with a place for the caret.
  new CEditTextElement(CEditContainerElement::NewImplicit(caption, -1));
  table->SetCaption(caption);
  RelayoutWhole(doc);
}

void DeleteCaptionAtCaret(CEditDocument* doc) {
  CEditTableElement* table = TableAtCaret(doc);
  CEditCaptionElement* caption = table ? table->GetCaption() : nullptr;
  if (!caption) return;
  // Same order as for tables: the caret leaves first, the check follows, and only then is the
  // caption destroyed.
  CaretOutOf(doc, caption);
  if (Encloses(caption, doc->caretElement)) return;
  table->DeleteCaption();
  RelayoutWhole(doc);
}

// ---- Layers and cells ----

CEditLayerElement* LayerAtCaret(CEditDocument* doc) {
  // Follows the moving end of the selection directly, without the step back that TablePosition
  // makes at the start of a paragraph.
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  TreePoint p = MovingPoint(s);
  CEditElement* layer = p.element ? p.element->GetLayer() : nullptr;
  return layer ? static_cast<CEditLayerElement*>(layer) : nullptr;
}

// Returns a record made with new, which the caller gives back through EDIT_FreeLayerProps and not
// through free. Null outside a layer or when memory runs out.
EditLayerData* GetLayerProps(CEditDocument* doc) {
  CEditLayerElement* layer = LayerAtCaret(doc);
  if (!layer) return nullptr;
  auto* props = new (std::nothrow) EditLayerData;
  if (props) *props = layer->GetData();
  return props;
}

// Goes in like a table: the paragraph is broken at the caret and the layer is put between the
// halves. The break has to succeed first, because the second half is what the layer is inserted
// before.
void InsertLayerFromProps(CEditDocument* doc, const EditLayerData* props) {
  if (!props || !doc->caretElement) return;
  NormalizeCaret(doc);
  if (InsertParagraphBreak(doc, false) != 0 || !doc->caretElement) return;
  CEditElement* second = doc->caretElement->GetContainer();
  if (!second) return;
  auto* layer = new CEditLayerElement();
  layer->SetData(*props);
  // A layer holds containers only: an empty paragraph takes the caret.
  new CEditTextElement(CEditContainerElement::NewImplicit(layer, -1));
  layer->InsertBefore(second);
  layer->CompleteLoad(doc);
  CEditLeafElement* first = FirstCaretLeafIn(layer);
  if (first) SetCaretAt(doc, MakePoint(first, 0));
  RelayoutWhole(doc);
}

void DeleteLayerAtCaret(CEditDocument* doc) {
  CEditLayerElement* layer = LayerAtCaret(doc);
  if (!layer) return;
  CaretOutOf(doc, layer);
  if (doc->caretElement && Encloses(layer, doc->caretElement)) return;
  layer->Unlink();
  delete layer;
  RelayoutWhole(doc);
}

// Finds the last position of a cell, with row and column brought into range first. Without a
// usable cell it falls back to the first leaf of the document, at its end; the leaf is null only
// if that is missing too.
void TableCellPoint(CEditDocument* doc, CEditTableElement* table, int32_t column, int32_t row, CEditLeafElement** leaf,
                    int32_t* offset) {
  *leaf = nullptr;
  *offset = 0;
  CEditTableCellElement* cell = nullptr;
  if (table && table->RowCount() > 0) {
    // In a table of 3 rows, row 7 becomes 2 and row -1 becomes 0. The column is then limited by
    // the number of cells in that row, as rows may differ in length.
    int32_t r = row < 0 ? 0 : row >= table->RowCount() ? table->RowCount() - 1 : row;
    if (CEditTableRowElement* line = table->RowAt(r); line && line->CellCount() > 0) {
      int32_t c = column < 0 ? 0 : column >= line->CellCount() ? line->CellCount() - 1 : column;
      cell = line->CellAt(c);
    }
  }
  CEditElement* last = cell ? cell->DeepestLastDescendant() : nullptr;
  if (last && last->IsLeaf()) {
    *leaf = static_cast<CEditLeafElement*>(last);
  } else {
    CEditElement* first = doc->Root() ? doc->Root()->DeepestFirstDescendant() : nullptr;
    *leaf = first && first->IsLeaf() ? static_cast<CEditLeafElement*>(first) : nullptr;
  }
  if (*leaf) *offset = (*leaf)->GetLen();
}

// Despite the word Select, this ends with a plain caret behind the cell's contents; an earlier
// selection is dropped.
void SelectTableCell(CEditDocument* doc, CEditTableElement* table, int32_t column, int32_t row) {
  CEditLeafElement* leaf = nullptr;
  int32_t offset = 0;
  TableCellPoint(doc, table, column, row, &leaf, &offset);
  if (!leaf) return;
  ForgetCaretColumn(doc, true);
  DropDocumentSelection(doc);
  SetCaretAt(doc, MakePoint(leaf, offset));
}

// Puts the caret at the start of the element, the opposite end from SelectTableCell. With a null
// element, or one without leaves, the start of the document is used instead.
void PutCaretInElement(CEditDocument* doc, CEditElement* element) {
  CEditElement* first = element ? element->DeepestFirstDescendant() : nullptr;
  if (!first || !first->IsLeaf()) first = doc->Root() ? doc->Root()->DeepestFirstDescendant() : nullptr;
  if (!first || !first->IsLeaf()) return;
  ForgetCaretColumn(doc, true);
  DropDocumentSelection(doc);
  SetCaretAt(doc, MakePoint(static_cast<CEditLeafElement*>(first), 0));
}

// ---- Entries ----

namespace {
// The gate for the reading entries: null while a document is absent or still loading. Validity is
// tested before any method of the document is called, so the order of the conditions matters.
CEditDocument* Loaded(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  return CEditDocument::IsValidDocument(doc) && doc->IsLoaded() && !doc->IsLoading() ? doc : nullptr;
}
// The gate for the entries that change the document; it adds the writable test to those of Loaded.
CEditDocument* Writable(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc && IsWritable(doc) ? doc : nullptr;
}
}  // namespace

EditImageProps* EDIT_GetImageProps(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? GetSelectedImageProps(doc) : nullptr;
}

void EDIT_SetImageProps(ViewContext* context, const EditImageProps* props, bool) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  // The pattern for the changing entries below: the checks that can return early come before
  // BeginBatch, so that every batch opened is also closed. What happens in between belongs to one
  // batch of the history.
  BeginBatch(doc->History(), kCmdSetImageData);
  SetSelectedImageProps(doc, props);
  EndBatch(doc->History());
}

void EDIT_InsertImage(ViewContext* context, const EditImageProps* props, bool) {
  CEditDocument* doc = Writable(context);
  // The picture goes in once its size is known (ProbeSizeKnown).
  if (!doc || !props || !props->address || !*props->address || HasProbe(doc)) return;
  StartProbe(doc, props, false);
}

int EDIT_GetDefaultImageBorder(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? GetDefaultImageBorder(doc) : 0;
}

EditRuleProps* EDIT_GetRuleProps(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? GetSelectedRuleProps(doc) : nullptr;
}

int32_t EDIT_SetRuleProps(ViewContext* context, const EditRuleProps* props) {
  CEditDocument* doc = Writable(context);
  if (!doc) return 0;
  BeginBatch(doc->History(), kCmdSetHorizRuleData);
  SetSelectedRuleProps(doc, props);
  // The batch's own result is handed on; 0 is also the answer when the document cannot be changed
  // and no batch was opened.
  return EndBatch(doc->History());
}

void EDIT_InsertRule(ViewContext* context, const EditRuleProps* props) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdInsertHorizRule);
  InsertRuleFromProps(doc, props);
  EndBatch(doc->History());
}

char* EDIT_GetTargetName(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? GetSelectedTargetName(doc) : nullptr;
}

void EDIT_SetTargetName(ViewContext* context, const char* name) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdSetTargetData);
  SetSelectedTargetName(doc, name);
  EndBatch(doc->History());
}

void EDIT_InsertTarget(ViewContext* context, const char* name) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdInsertTarget);
  InsertTargetNamed(doc, name);
  EndBatch(doc->History());
}

char* EDIT_ListTargets(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? ListTargets(doc) : nullptr;
}

char* EDIT_ListTargetsInFile(ViewContext* context, const char* address) {
  CEditDocument* doc = Loaded(context);
  return doc ? ListTargetsInFile(doc, address) : nullptr;
}

char* EDIT_GetImageFiles(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? GetDocumentFiles(doc, nullptr, true) : nullptr;
}

char* EDIT_GetImageFilesFor(ViewContext* context, uint8_t** flags, bool defaultChoice) {
  // Done before the document is looked up, so the caller sees null flags and not stale ones even
  // when there is no document.
  if (flags) *flags = nullptr;
  CEditDocument* doc = Loaded(context);
  return doc ? GetDocumentFiles(doc, flags, defaultChoice) : nullptr;
}

char* EDIT_GetUnknownTag(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? GetSelectedUnknownTag(doc) : nullptr;
}

void EDIT_SetUnknownTag(ViewContext* context, const char* text) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdSetUnknownTagData);
  SetSelectedUnknownTag(doc, text);
  EndBatch(doc->History());
}

void EDIT_InsertUnknownTag(ViewContext* context, const char* text) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdInsertUnknownTag);
  InsertUnknownTag(doc, text);
  EndBatch(doc->History());
}

bool EDIT_IsInTable(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc && TableAtCaret(doc);
}

bool EDIT_IsInNestedTable(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc && IsInNestedTable(doc);
}

EditTableProps* EDIT_GetTableProps(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  CEditTableElement* table = doc ? TableAtCaret(doc) : nullptr;
  return table ? table->GetData() : nullptr;
}

void EDIT_InsertTable(ViewContext* context, const EditTableProps* props) {
  CEditDocument* doc = Writable(context);
  if (!doc || !props) return;
  // The caret goes to the end of the selection first, so the table follows the selected text and
  // does not replace it.
  Collapse(doc, true);
  InsertTableFromProps(doc, props);
}

void EDIT_SetTableProps(ViewContext* context, const EditTableProps* props) {
  CEditDocument* doc = Writable(context);
  CEditTableElement* table = doc && props ? TableAtCaret(doc) : nullptr;
  if (!table) return;
  BeginBatch(doc->History(), kCmdSetTableData);
  EditTableProps* now = table->GetData();
  // The same number of rows and columns, or a record that could not be read, is changed in place
  // and the cells keep their contents. Going from 2 by 3 to 3 by 3 takes the other branch, which
  // builds the table anew with empty cells.
  if (!now || (now->rows == props->rows && now->columns == props->columns)) {
    SetTablePropsInPlace(doc, props);
  } else {
    // Another shape: a new table from the record in place of the old.
    DeleteTableAtCaret(doc);
    // InsertTableFromProps breaks the paragraph at the caret again, so the caret is joined to what
    // comes before it first. All three steps lie in one batch.
    EDIT_DeletePreviousChar(context);
    InsertTableFromProps(doc, props);
  }
  FreeTableProps(now);
  EndBatch(doc->History());
}

void EDIT_DeleteTable(ViewContext* context) {
  CEditDocument* doc = Writable(context);
  // Tested before the batch is opened, so that a call outside a table leaves no empty batch in the
  // history.
  if (!doc || !TableAtCaret(doc)) return;
  BeginBatch(doc->History(), kCmdDeleteTable);
  DeleteTableAtCaret(doc);
  EndBatch(doc->History());
}

void EDIT_InsertTableRows(ViewContext* context, const void*, bool after, int32_t count) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdInsertTableRow);
  InsertTableRows(doc, after, count);
  EndBatch(doc->History());
}

void EDIT_DeleteTableRows(ViewContext* context, int32_t count) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdDeleteTableRow);
  DeleteTableRows(doc, count);
  EndBatch(doc->History());
}

bool EDIT_IsInTableRow(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc && RowAtTablePosition(doc);
}

bool EDIT_IsInTableCell(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc && CellAtTablePosition(doc);
}

bool EDIT_TableHasCaption(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc && CaptionAtTablePosition(doc);
}

EditRowProps* EDIT_GetRowProps(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  CEditTableRowElement* row = doc ? RowAtTablePosition(doc) : nullptr;
  return row ? row->GetData() : nullptr;
}

void EDIT_SetRowProps(ViewContext* context, const EditRowProps* props) {
  CEditDocument* doc = Writable(context);
  CEditTableRowElement* row = doc && props ? RowAtTablePosition(doc) : nullptr;
  if (!row) return;
  BeginBatch(doc->History(), kCmdSetTableRowData);
  row->SetData(props);
  RelayoutWhole(doc);
  EndBatch(doc->History());
}

EditCellProps* EDIT_GetCellProps(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  CEditTableCellElement* cell = doc ? CellAtTablePosition(doc) : nullptr;
  return cell ? cell->GetData() : nullptr;
}

void EDIT_SetCellProps(ViewContext* context, const EditCellProps* props) {
  CEditDocument* doc = Writable(context);
  CEditTableCellElement* cell = doc && props ? CellAtTablePosition(doc) : nullptr;
  if (!cell) return;
  BeginBatch(doc->History(), kCmdSetTableCellData);
  cell->SetData(props);
  RelayoutWhole(doc);
  EndBatch(doc->History());
}

EditCaptionProps* EDIT_GetCaptionProps(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  CEditCaptionElement* caption = doc ? CaptionAtTablePosition(doc) : nullptr;
  return caption ? caption->GetData() : nullptr;
}

void EDIT_SetCaptionProps(ViewContext* context, const EditCaptionProps* props) {
  CEditDocument* doc = Writable(context);
  CEditCaptionElement* caption = doc && props ? CaptionAtTablePosition(doc) : nullptr;
  if (!caption) return;
  BeginBatch(doc->History(), kCmdSetTableCaptionData);
  caption->SetData(props);
  // The caption's place (above or below) follows its alignment.
  if (CEditElement* table = caption->Parent()) static_cast<CEditTableElement*>(table)->RepositionCaption();
  RelayoutWhole(doc);
  EndBatch(doc->History());
}

void EDIT_InsertCaption(ViewContext* context, const EditCaptionProps* props) {
  CEditDocument* doc = Writable(context);
  // Both conditions are the ones InsertCaptionAtCaret tests itself; asking them here keeps a batch
  // from being opened for nothing.
  if (!doc || !TableAtCaret(doc) || CaptionAtTablePosition(doc)) return;
  BeginBatch(doc->History(), kCmdInsertTableCaption);
  InsertCaptionAtCaret(doc, props);
  EndBatch(doc->History());
}

void EDIT_DeleteCaption(ViewContext* context) {
  CEditDocument* doc = Writable(context);
  if (!doc || !CaptionAtTablePosition(doc)) return;
  BeginBatch(doc->History(), kCmdDeleteTableCaption);
  DeleteCaptionAtCaret(doc);
  EndBatch(doc->History());
}

void EDIT_InsertTableColumns(ViewContext* context, const EditCellProps* props, bool after, int32_t count) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdInsertTableColumn);
  InsertTableColumns(doc, props, after, count);
  EndBatch(doc->History());
}

void EDIT_DeleteTableColumns(ViewContext* context, int32_t count) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdDeleteTableColumn);
  DeleteTableColumns(doc, count);
  EndBatch(doc->History());
}

void EDIT_InsertTableCells(ViewContext* context, const void*, bool after, int32_t count) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdInsertTableCell);
  InsertTableCells(doc, after, count);
  EndBatch(doc->History());
}

void EDIT_DeleteTableCells(ViewContext* context, int32_t count) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdDeleteTableCell);
  DeleteTableCells(doc, count);
  EndBatch(doc->History());
}

bool EDIT_IsInLayer(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc && LayerAtCaret(doc);
}

EditLayerData* EDIT_GetLayerProps(ViewContext* context) {
  CEditDocument* doc = Loaded(context);
  return doc ? GetLayerProps(doc) : nullptr;
}

int32_t EDIT_SetLayerProps(ViewContext* context, const EditLayerData* props) {
  CEditDocument* doc = Writable(context);
  CEditLayerElement* layer = doc && props ? LayerAtCaret(doc) : nullptr;
  if (!layer) return 0;
  BeginBatch(doc->History(), kCmdLayerProperties);
  layer->SetData(*props);
  // The layer's own subtree is enough here, as no element was added or removed; the caret stays
  // where it was.
  Relayout(doc, layer, 0, nullptr, kRelayoutKeepCaret);
  return EndBatch(doc->History());
}

void EDIT_InsertLayer(ViewContext* context, const EditLayerData* props) {
  CEditDocument* doc = Writable(context);
  if (!doc || !props) return;
  Collapse(doc, true);
  InsertLayerFromProps(doc, props);
}

void EDIT_DeleteLayer(ViewContext* context) {
  CEditDocument* doc = Writable(context);
  if (doc) DeleteLayerAtCaret(doc);
}

EditLayerData* EDIT_NewLayerProps() { return new (std::nothrow) EditLayerData; }

// The attributes text is released with free and the record with delete, matching how each is
// allocated. Null is accepted.
void EDIT_FreeLayerProps(EditLayerData* props) {
  if (!props) return;
  free(props->attributes);
  delete props;
}

// ---- Line breaks ----

void EDIT_InsertBreak(ViewContext* context, int kind) {
  CEditDocument* doc = Writable(context);
  if (!doc) return;
  // Indexed by kind from 0 to 3: none, left, right, both. Each entry is the rest of the tag after
  // its name, with the closing ">".
  static const char* const kClear[] = {">", " CLEAR=LEFT>", " CLEAR=RIGHT>", " CLEAR=BOTH>"};
  BeginBatch(doc->History(), kCmdInsertBreak);
  Collapse(doc, true);
  ClearProvisionalCaret(doc);
  NormalizeCaret(doc);
  CEditLeafElement* at = doc->caretElement;
  if (at) {
    PARSE_Tag tag{};
    tag.type = static_cast<PARSE_TagType>(P_LINEBREAK);
    // A kind outside the table falls back to 0, so 7 gives a plain break; 3 gives " CLEAR=BOTH>".
    SetTagText(&tag, kClear[kind >= 0 && kind <= 3 ? kind : 0]);
    auto* br = new CEditBreakElement(nullptr, &tag);
    free(tag.text);
    // The same split as in InsertLeafAtCaret, written out here because the text after the break
    // has to be adjusted before the relayout.
    if (doc->caretOffset != 0) {
      at->CutLeaf(doc->caretOffset);
      br->InsertAfter(at);
    } else {
      br->InsertBefore(at);
    }
    // A blank at the start of the new line would show as an indent.
    CEditLeafElement* next = br->NextLeaf();
    if (next && next->IsText()) {
      auto* text = static_cast<CEditTextElement*>(next);
      const char* t = text->GetText();
      // With the caret after "foo" in "foo bar", the second piece is " bar" and becomes "bar".
      // Only one blank is dropped. The rest is copied out first, since t may point into the very
      // text that SetText replaces.
      if (t && t[0] == ' ') {
        std::string rest(t + 1);
        text->SetText(rest.c_str());
      }
    }
    SetCaretAt(doc, MakePoint(br, 1));
    CEditElement* container = br->GetContainer();
    doc->layoutStale = true;
    Relayout(doc, container ? container : br, 0, nullptr, 0);
  }
  EndBatch(doc->History());
}

// ---- Records and checks for the front end ----

bool EDIT_TableInsertBlocked(ViewContext*) { return false; }

bool EDIT_CanInsertTable(ViewContext* context) {
  // The null test comes first, so the calls after it always get a context. A busy front end or a
  // busy editor refuses the insert.
  if (!context || (context->feData && context->feData->busy) || EDIT_IsBusy(context)) return false;
  // Only the element kinds 0 and 1 leave the command open; any higher kind at the caret closes it.
  if (EDIT_CurrentElementKind(context) > 1) return false;
  return !EDIT_TableInsertBlocked(context);
}

int EDIT_ValidateTagText(const char* text, bool attributesOnly) { return ValidateTagText(text, attributesOnly); }

EditImageProps* EDIT_NewImageProps() { return NewImageProps(); }
void EDIT_FreeImageProps(EditImageProps* props) { FreeImageProps(props); }
// The allocations with nothrow give null when memory runs out, so callers test the result. Each
// record goes back through the Free entry of its own type.
EditRuleProps* EDIT_NewRuleProps() { return new (std::nothrow) EditRuleProps; }
void EDIT_FreeRuleProps(EditRuleProps* props) { FreeRuleProps(props); }
EditTableProps* EDIT_NewTableProps() { return new (std::nothrow) EditTableProps; }
void EDIT_FreeTableProps(EditTableProps* props) { FreeTableProps(props); }
EditRowProps* EDIT_NewRowProps() { return new (std::nothrow) EditRowProps; }
void EDIT_FreeRowProps(EditRowProps* props) { FreeRowProps(props); }
EditCellProps* EDIT_NewCellProps() { return new (std::nothrow) EditCellProps; }
void EDIT_FreeCellProps(EditCellProps* props) { FreeCellProps(props); }
EditCaptionProps* EDIT_NewCaptionProps() { return new (std::nothrow) EditCaptionProps; }
void EDIT_FreeCaptionProps(EditCaptionProps* props) { FreeCaptionProps(props); }
