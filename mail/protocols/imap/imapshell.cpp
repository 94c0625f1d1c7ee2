// The body shell's node tree, its inline rules, its three generation passes
// (queue missing headers, count, stream) and the per-host cache. Each node
// keeps the BODYSTRUCTURE group it was made from and reads its own items
// from it; a node that cannot read what it needs is invalid, which makes the
// whole shell invalid, and an invalid shell loads the message whole.
#include "mail/protocols/imap/imapshell.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapload.h"

namespace {

// Stands in the generated message for the body of a part that is left out, while the part's
// boundary and MIME header are still written.
const char kFilling[] = "This body part will be downloaded on demand.";
// Names the header line put before the MIME header of a part that is not shown inline. Its value
// is the part number, so part 2.3 gets "X-Vellumo-IMAP-Part: 2.3".
const char kMarkerHeader[] = "X-Vellumo-IMAP-Part";

// ---- reading a stored BODYSTRUCTURE group ----------------------------------

enum class ItemKind { kMissing, kNil, kString, kGroup };

// A kMissing item stands for the end of a group and for text that cannot be read. Numbers and
// other bare atoms count as kString.
struct Item {
  ItemKind kind = ItemKind::kMissing;
  std::string text;  // a string's value, or a group's raw text
};

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\r' || **p == '\n' || **p == '\t') ++*p;
}

// "{n}" followed by its line end and n bytes: the bytes' start and count;
// false for a bad count or a literal the text does not hold.
bool LiteralAt(const char* p, const char** data, size_t* count) {
  if (*p != '{') return false;
  ++p;
  size_t n = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + static_cast<size_t>(*p++ - '0');
    // Nine digits at most, so n stays below 1,000,000,000 and cannot overflow a 32-bit size_t.
    if (++digits > 9) return false;
  }
  if (!digits || *p != '}') return false;
  ++p;
  if (*p == '\r') ++p;
  if (*p == '\n') ++p;
  // strnlen stops at the text's end, so a count larger than what is left is refused before a
  // caller steps past the buffer. For "{3}\r\nabc", data points at "abc" and count is 3.
  if (strnlen(p, n) < n) return false;
  *data = p;
  *count = n;
  return true;
}

// The end of the group that starts at p, past its closing parenthesis;
// quoted strings and literals do not count. Null when it never closes.
const char* GroupEnd(const char* p) {
  int depth = 0;
  while (*p) {
    if (*p == '"') {
      for (++p; *p && *p != '"'; ++p)
        if (*p == '\\' && p[1]) ++p;
      if (!*p) return nullptr;
      ++p;
      continue;
    }
    const char* data;
    size_t count;
    // A brace that does not start a readable literal falls through and is passed over like an
    // ordinary character.
    if (*p == '{' && LiteralAt(p, &data, &count)) {
      p = data + count;
      continue;
    }
    if (*p == '(') ++depth;
    else if (*p == ')' && --depth == 0) return p + 1;
    ++p;
  }
  return nullptr;
}

// The next item at the cursor; a closing parenthesis or the text's end
// gives a missing item and leaves the cursor.
Item ReadItem(const char** cursor) {
  Item item;
  const char* p = *cursor;
  SkipBlanks(&p);
  if (!*p || *p == ')') {
    *cursor = p;
    return item;
  }
  if (*p == '(') {
    const char* end = GroupEnd(p);
    if (!end) return item;
    item.kind = ItemKind::kGroup;
    item.text.assign(p, static_cast<size_t>(end - p));
    *cursor = end;
    return item;
  }
  if (*p == '"') {
    std::string out;
    for (++p; *p && *p != '"'; ++p) {
      // A backslash is dropped and the character after it kept, so an escaped quote does not end
      // the string.
      if (*p == '\\' && p[1]) ++p;
      out += *p;
    }
    // An unterminated string returns while kind is still kMissing, and the characters collected so
    // far are thrown away.
    if (!*p) return item;
    item.kind = ItemKind::kString;
    item.text = out;
    *cursor = p + 1;
    return item;
  }
  const char* data;
  size_t count;
  if (*p == '{') {
    if (!LiteralAt(p, &data, &count)) return item;
    item.kind = ItemKind::kString;
    item.text.assign(data, count);
    *cursor = data + count;
    return item;
  }
  // A bare atom. The first character is neither a blank nor a parenthesis here, so at least one
  // character is consumed and loops over ReadItem make progress.
  const char* start = p;
  while (*p && *p != ' ' && *p != '(' && *p != ')' && *p != '\r' && *p != '\n') ++p;
  item.text.assign(start, static_cast<size_t>(p - start));
  // Only an unquoted NIL, in either case, becomes kNil. A quoted "NIL" was handled above and stays
  // a string.
  item.kind = strcasecmp(item.text.c_str(), "NIL") == 0 ? ItemKind::kNil : ItemKind::kString;
  *cursor = p;
  return item;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A null pointer equals nothing, not even another null, so callers can pass type names that were
// not set.
bool SameText(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

// ---- TIMAPMessagePartIDArray -----------------------------------------------

void TIMAPMessagePartIDArray::Append(const char* partNumber, int32_t kind) {
  ImapPartFetchItem item;
  item.hasPartNumber = partNumber != nullptr;
  if (partNumber) item.partNumber = partNumber;
  item.kind = kind;
  items_.push_back(std::move(item));
}

// ---- TIMAPBodypart ---------------------------------------------------------

TIMAPBodypart::TIMAPBodypart(TIMAPBodyShell* shell, const char* partNumber, const char* text, TIMAPBodypart* parent,
                             int32_t depth)
    : shell_(shell),
      depth_(depth),
      partNumber_(partNumber ? partNumber : ""),
      responseText_(text ? text : ""),
      parent_(parent) {
  // The body of an embedded message sits at the message's own depth, so a
  // chain of messages alone never passes the depth limit: the count of
  // ancestors bounds it too, keeping the recursion off the thread's stack.
  int32_t ancestors = 0;
  for (TIMAPBodypart* p = parent_; p; p = p->Parent()) ++ancestors;
  // With a maximum depth of 15, a node at depth 16 or one with more than 32 ancestors is marked
  // invalid. The parse functions look at that mark before they go deeper.
  if (!shell_ || depth_ > TIMAPBodyShell::MaxDepth() || ancestors > 2 * TIMAPBodyShell::MaxDepth() + 2) SetValid(false);
}

TIMAPBodypart::~TIMAPBodypart() {
  // Both buffers are released with free, so text handed to the Take methods has to come from the
  // malloc family.
  free(partData_);
  free(mimeHeaderData_);
}

bool TIMAPBodypart::IsConnected() { return valid_ && TIMAPGenericParser::IsConnected() && shell_ && shell_->IsValid(); }

// Hands out the stored group text as one single line, in a strdup copy. A second call gives false
// and a null line, which ends the input.
bool TIMAPBodypart::ReadNextLine(char** line) {
  *line = nullptr;
  if (lineHandedOut_) return false;
  lineHandedOut_ = true;
  *line = strdup(responseText_.c_str());
  return *line != nullptr;
}

// Invalidity travels up to the shell at once, but setting a node valid again does not make the
// shell valid.
void TIMAPBodypart::SetValid(bool valid) {
  valid_ = valid;
  if (!valid && shell_) shell_->SetValid(false);
}

// Takes ownership of text and drops what was held before. A null means the fetch brought nothing,
// which invalidates the node and the shell.
void TIMAPBodypart::TakeBodyText(char* text) {
  free(partData_);
  partData_ = text;
  if (!text) SetValid(false);
}

void TIMAPBodypart::TakeMimeHeaderText(char* text) {
  free(mimeHeaderData_);
  mimeHeaderData_ = text;
  if (!text) SetValid(false);
}

TIMAPBodypart* TIMAPBodypart::FindByPartNumber(const char* number) {
  return number && partNumber_ == number ? this : nullptr;
}

TSkeinwalkImapConnection* TIMAPBodypart::Connection() { return shell_ ? shell_->Connection() : nullptr; }

// Without a shell or connection a node counts as stopped, so code that runs after a false result
// may use both pointers without testing them.
bool TIMAPBodypart::Stopped() {
  TSkeinwalkImapConnection* c = Connection();
  return !c || c->PseudoInterrupted();
}

bool TIMAPBodypart::Dying() {
  TSkeinwalkImapConnection* c = Connection();
  return !c || c->DeathRequested();
}

void TIMAPBodypart::Trace(const char* text) {
  if (TSkeinwalkImapConnection* c = Connection()) IMAP_Trace(c, "SHELL", text, partNumber_.c_str());
}

// Returns the same length whether it streams or merely counts, so the count pass can announce the
// size that the stream pass then writes. An interruption makes it return 0.
int32_t TIMAPBodypart::Emit(bool stream, bool prefetch, const char* traceText, const std::string& piece) {
  if (prefetch || Stopped()) return 0;
  if (stream) {
    Trace(traceText);
    Connection()->TakeMessageLine(piece.c_str(), false);
  }
  return static_cast<int32_t>(piece.size());
}

void TIMAPBodypart::QueueMimeHeaderFetch() {
  if (shell_) shell_->QueueHeaderFetch(kFetchMimeHeader, partNumber_.c_str());
}

// The prefetch pass queues a fetch for a header that is not held yet. In the later passes a header
// still absent is an error and invalidates the node. Headers survive between runs, so generating
// the same shell again queues nothing for them.
int32_t TIMAPBodypart::GenerateMimeHeader(bool stream, bool prefetch) {
  if (!mimeHeaderData_) {
    if (prefetch) QueueMimeHeaderFetch();
    else SetValid(false);
    return 0;
  }
  if (prefetch) return 0;
  int32_t length = 0;
  // The marker goes out before the header, and only for parts whose body is replaced by the
  // filling text.
  if (!IsShownInline()) {
    std::string marker = std::string(kMarkerHeader) + ": " + partNumber_;
    length += Emit(stream, prefetch, "GENERATE-XHeader", marker);
  }
  length += Emit(stream, prefetch, "GENERATE-MIMEHeader", mimeHeaderData_);
  return length;
}

int32_t TIMAPBodypart::GeneratePartBody(bool stream, bool prefetch) {
  if (prefetch) return 0;
  // Text already held is emitted from memory. This is also the path by which a message's header
  // block is written.
  if (partData_) return Emit(stream, prefetch, "GENERATE-Part-Prefetched", partData_);
  // The count pass skips this block and relies on the size from the BODYSTRUCTURE; the data is
  // requested in the stream pass alone. Stopped() being false also proves that shell_ is not null.
  if (stream && !Dying() && !Stopped()) {
    Trace("GENERATE-Part-Inline");
    const char* wanted = shell_->GeneratingPart();
    // Chunking is turned off when this part is itself the one asked for, and left on for parts
    // fetched as pieces of a larger message.
    bool chunking = !(wanted && partNumber_ == wanted);
    Connection()->FetchInChunksIfWanted(shell_->UidText(), kFetchPartBody, true, partNumber_.c_str(), bodySize_,
                                        chunking);
  }
  return static_cast<int32_t>(bodySize_);
}

// With the boundary parameter "abc", boundary_ is "--abc" and the closing line becomes "--abc--".
int32_t TIMAPBodypart::GenerateBoundary(bool stream, bool prefetch, bool last) {
  if (prefetch || boundary_.empty()) return 0;
  return last ? Emit(stream, prefetch, "GENERATE-Boundary-Last", boundary_ + "--")
              : Emit(stream, prefetch, "GENERATE-Boundary", boundary_);
}

int32_t TIMAPBodypart::GenerateFilling(bool stream, bool prefetch) {
  if (prefetch) return 0;
  return Emit(stream, prefetch, "GENERATE-Filling", kFilling);
}

// Reads the seven items that begin a non-multipart group, in their fixed order, and stores them
// after the checks have passed, so a failed read leaves the fields untouched. The cursor then
// stands at whatever follows the size, which is where a message finds its envelope.
bool TIMAPBodypart::ReadLeafFields(const char** cursor) {
  Item type = ReadItem(cursor);
  Item subtype = ReadItem(cursor);
  Item params = ReadItem(cursor);
  Item id = ReadItem(cursor);
  Item description = ReadItem(cursor);
  Item encoding = ReadItem(cursor);
  Item size = ReadItem(cursor);
  if (type.kind != ItemKind::kString || subtype.kind != ItemKind::kString) return false;
  if (params.kind != ItemKind::kGroup && params.kind != ItemKind::kNil) return false;
  for (const Item* i : {&id, &description, &encoding})
    if (i->kind != ItemKind::kString && i->kind != ItemKind::kNil) return false;
  // Ten digits are enough for 4294967295, the largest size bodySize_ can hold, and too few to
  // overflow the 64-bit conversion. A ten-digit number above that limit is refused below.
  if (size.kind != ItemKind::kString || size.text.empty() || !IsAllDigits(size.text.c_str()) || size.text.size() > 10)
    return false;
  uint64_t n = strtoull(size.text.c_str(), nullptr, 10);
  if (n > 0xFFFFFFFFu) return false;
  bodyType_ = type.text;
  bodySubtype_ = subtype.text;
  bodyId_ = id.text;
  bodyDescription_ = description.text;
  bodyEncoding_ = encoding.text;
  // A NIL item keeps its own text, so bodyEncoding_ alone cannot tell a missing encoding from a
  // given one; this flag does.
  hasEncoding_ = encoding.kind == ItemKind::kString;
  bodySize_ = static_cast<uint32_t>(n);
  contentType_ = bodyType_ + "/" + bodySubtype_;
  return true;
}

// Returns null when the text does not start a group or memory runs out. A group that is there but
// cannot be read yields an invalid node, which the caller owns as well.
TIMAPBodypart* IMAP_MakeBodypart(TIMAPBodyShell* shell, const char* partNumber, const char* text, TIMAPBodypart* parent,
                                 int32_t depth) {
  if (!text || text[0] != '(' || !text[1]) return nullptr;
  const char* p = text + 1;
  SkipBlanks(&p);
  // A second parenthesis right after the first means the group starts with child parts, which
  // marks a multipart. Otherwise it starts with a type string.
  if (*p == '(') {
    auto* multipart = new (std::nothrow) TIMAPBodypartMultipart(shell, partNumber, text, parent, depth);
    if (multipart) multipart->ParseStructure();
    return multipart;
  }
  auto* leaf = new (std::nothrow) TIMAPBodypartLeaf(shell, partNumber, text, parent, depth);
  if (!leaf) return nullptr;
  leaf->ParseStructure();
  // The type is known only after a leaf has been parsed, so a message is read a second time as its
  // own node. A leaf made invalid by the depth or ancestor limit is returned as it is, which ends
  // the recursion through nested messages.
  if (leaf->IsValid() && SameText(leaf->BodyType(), "message") && SameText(leaf->BodySubtype(), "rfc822")) {
    delete leaf;
    auto* message = new (std::nothrow) TIMAPBodypartMessage(shell, partNumber, text, parent, depth, false);
    if (message) message->ParseStructure();
    return message;
  }
  return leaf;
}

// ---- leaves ----------------------------------------------------------------

TIMAPBodypartLeaf::TIMAPBodypartLeaf(TIMAPBodyShell* shell, const char* partNumber, const char* text,
                                     TIMAPBodypart* parent, int32_t depth)
    : TIMAPBodypart(shell, partNumber, text, parent, depth) {}

void TIMAPBodypartLeaf::ParseStructure() {
  const char* cursor = responseText_.c_str() + 1;
  if (!ReadLeafFields(&cursor)) SetValid(false);
}

// Two sets of rules apply. While a particular part is being generated, the leaf must be that part
// or belong to it in one of the ways below; otherwise the content state and the part's place in
// the tree decide.
bool TIMAPBodypartLeaf::IsShownInline() {
  const char* wanted = shell_ ? shell_->GeneratingPart() : nullptr;
  TIMAPBodypart* p = parent_;
  if (wanted) {
    if (partNumber_ == wanted) return true;
    // Covers a message asked for by number whose body is a single part: for "2", the leaf "2.1"
    // has message "2" as its parent and is shown.
    if (p && p->AsMessageNode() && strcmp(p->PartNumber(), wanted) == 0) return true;
    if (p && p->NodeType() == kImapPartMultipart) {
      TIMAPBodypart* grand = p->Parent();
      if (grand && grand->AsMessageNode() && strcmp(grand->PartNumber(), wanted) == 0 && EndsWith(partNumber_, "1") &&
          SameText(BodyType(), "text"))
        return true;
      // Asking for an appledouble container by its number brings its child leaves along.
      if (SameText(p->BodySubtype(), "appledouble") && strcmp(p->PartNumber(), wanted) == 0) return true;
    }
    return false;
  }
  // The sole body of a message follows its message: shown for the top-level one, and for an
  // embedded one when content state is 1.
  if (p && p->AsMessageNode()) return p->IsShownInline();
  // Content state 1 shows everything except application parts, and among those it still shows
  // subtypes starting with x-pkcs7.
  if (shell_ && shell_->ContentState() == 1)
    return !(SameText(BodyType(), "APPLICATION") && strncasecmp(bodySubtype_.c_str(), "x-pkcs7", 7) != 0);
  if (partNumber_ == "1" && SameText(BodyType(), "text")) return true;
  // When part 1 is a multipart, its first text child "1.1" is shown. The dot in the tail keeps
  // "1.11" out.
  return p && p->NodeType() == kImapPartMultipart && strcmp(p->PartNumber(), "1") == 0 && EndsWith(partNumber_, ".1") &&
         SameText(BodyType(), "text");
}

int32_t TIMAPBodypartLeaf::Generate(bool stream, bool prefetch) {
  if (!IsValid()) return 0;
  if (stream) Trace("GENERATE-Leaf");
  int32_t length = 0;
  // A leaf that is the direct body of a message has no MIME header of its own, because the
  // message's header block describes it.
  if (!Stopped() && parent_ && !parent_->AsMessageNode()) length += GenerateMimeHeader(stream, prefetch);
  if (!Stopped()) length += IsShownInline() ? GeneratePartBody(stream, prefetch) : GenerateFilling(stream, prefetch);
  generatedSize_ = length;
  return length;
}

// ---- message headers -------------------------------------------------------

TIMAPMessageHeaders::TIMAPMessageHeaders(TIMAPBodyShell* shell, const char* partNumber, TIMAPBodypart* parent)
    : TIMAPBodypart(shell, partNumber, nullptr, parent, parent ? parent->Depth() : 0) {
  if (!parent || !parent->AsMessageNode()) SetValid(false);
}

bool TIMAPMessageHeaders::IsShownInline() { return parent_ && parent_->IsShownInline(); }

// The top-level message is numbered "0" in the tree, but its header is requested with a null part.
// TakeHeaderBlock turns the null back into "0".
void TIMAPMessageHeaders::QueueHeaderBlockFetch() {
  if (!shell_ || !parent_) return;
  TIMAPBodypartMessage* message = parent_->AsMessageNode();
  shell_->QueueHeaderFetch(kFetchPartHeader, message && message->IsTopLevel() ? nullptr : partNumber_.c_str());
}

int32_t TIMAPMessageHeaders::Generate(bool stream, bool prefetch) {
  if (!IsValid()) return 0;
  if (stream) Trace("GENERATE-MessageHeaders");
  // A cached shell that already holds the block does not ask for it again.
  if (prefetch && !partData_ && !Dying()) QueueHeaderBlockFetch();
  if (!parent_ || !parent_->IsShownInline() || Stopped()) return 0;
  // A header block is only ever prefetched: one the prefetch did not bring
  // makes the node, and so the shell, invalid.
  if (!partData_) {
    if (!prefetch) SetValid(false);
    return 0;
  }
  generatedSize_ = GeneratePartBody(stream, prefetch);
  return generatedSize_;
}

// ---- messages --------------------------------------------------------------

TIMAPBodypartMessage::TIMAPBodypartMessage(TIMAPBodyShell* shell, const char* partNumber, const char* text,
                                           TIMAPBodypart* parent, int32_t depth, bool topLevel)
    : TIMAPBodypartLeaf(shell, partNumber, text, parent, depth), topLevel_(topLevel) {}

// The message owns its header node and its body, while parent_ and shell_ are plain back pointers.
TIMAPBodypartMessage::~TIMAPBodypartMessage() {
  delete headers_;
  delete body_;
}

void TIMAPBodypartMessage::ParseStructure() {
  const char* cursor = responseText_.c_str() + 1;
  if (!ReadLeafFields(&cursor)) {
    SetValid(false);
    return;
  }
  Item envelope = ReadItem(&cursor);
  Item body = ReadItem(&cursor);
  // The envelope's content is not read; it just has to be a group, which is why an empty "()" is
  // enough.
  if (envelope.kind != ItemKind::kGroup || body.kind != ItemKind::kGroup) {
    SetSyntaxError(true);
    SetValid(false);
    return;
  }
  headers_ = new (std::nothrow) TIMAPMessageHeaders(shell_, partNumber_.c_str(), this);
  // An embedded message "2" with a single-part body gives that body the number "2.1". If the body
  // is a multipart, its constructor replaces this with "2", so its children become "2.1" and
  // "2.2".
  std::string bodyNumber = topLevel_ ? "1" : partNumber_ + ".1";
  body_ = IMAP_MakeBodypart(shell_, bodyNumber.c_str(), body.text.c_str(), this, depth_);
  if (!headers_ || !body_ || !body_->IsValid()) SetValid(false);
}

// While a part is being generated, messages count as inline whichever part that is; the leaves
// below then decide for themselves.
bool TIMAPBodypartMessage::IsShownInline() {
  return topLevel_ || (shell_ && shell_->GeneratingPart()) || (shell_ && shell_->ContentState() == 1);
}

bool TIMAPBodypartMessage::AllPartsShownInline() { return IsShownInline() && (!body_ || body_->AllPartsShownInline()); }

TIMAPBodypart* TIMAPBodypartMessage::FindByPartNumber(const char* number) {
  // The message is tested before its body because a multipart body carries the same number. Both
  // kinds of header delivery rely on getting the message node here.
  if (number && partNumber_ == number) return this;
  return body_ ? body_->FindByPartNumber(number) : nullptr;
}

int32_t TIMAPBodypartMessage::Generate(bool stream, bool prefetch) {
  if (!IsValid()) return 0;
  if (stream) Trace("GENERATE-MessageRFC822");
  int32_t length = 0;
  // An embedded message has two headers: the MIME header of the part that carries it, then its own
  // header block, written by the headers_ node. The top-level message has just the second.
  if (!topLevel_ && !Stopped()) length += GenerateMimeHeader(stream, prefetch);
  if (headers_ && !Stopped()) length += headers_->Generate(stream, prefetch);
  if (body_ && !Stopped()) length += body_->Generate(stream, prefetch);
  generatedSize_ = length;
  return length;
}

// ---- multiparts ------------------------------------------------------------

TIMAPBodypartMultipart::TIMAPBodypartMultipart(TIMAPBodyShell* shell, const char* partNumber, const char* text,
                                               TIMAPBodypart* parent, int32_t depth)
    : TIMAPBodypart(shell, partNumber, text, parent, depth) {
  // The body of a message carries the message's own number.
  if (!parent_ || parent_->AsMessageNode()) partNumber_ = parent_ ? parent_->PartNumber() : "0";
}

TIMAPBodypartMultipart::~TIMAPBodypartMultipart() {
  for (TIMAPBodypart* child : children_) delete child;
}

void TIMAPBodypartMultipart::ParseStructure() {
  // The constructor may already have refused this node for its depth. Stopping here keeps overly
  // deep structures from recursing further.
  if (!IsValid()) return;
  const char* cursor = responseText_.c_str() + 1;
  for (int32_t i = 1;; ++i) {
    SkipBlanks(&cursor);
    if (*cursor != '(') break;
    Item group = ReadItem(&cursor);
    if (group.kind != ItemKind::kGroup) {
      SetValid(false);
      return;
    }
    // Under the top-level message the multipart is "0" and its children are plain "1", "2". Under
    // a multipart "2" they are "2.1", "2.2".
    std::string number = partNumber_ == "0" ? std::to_string(i) : partNumber_ + "." + std::to_string(i);
    TIMAPBodypart* child = IMAP_MakeBodypart(shell_, number.c_str(), group.text.c_str(), this, depth_ + 1);
    if (!child) {
      SetValid(false);
      return;
    }
    // An invalid child is still added, so that the destructor frees it.
    children_.push_back(child);
    if (!child->IsValid()) SetValid(false);
  }
  if (children_.empty()) {
    SetValid(false);
    return;
  }
  bodyType_ = "multipart";
  Item subtype = ReadItem(&cursor);
  if (subtype.kind != ItemKind::kString) {
    SetValid(false);
    return;
  }
  bodySubtype_ = subtype.text;
  contentType_ = bodyType_ + "/" + bodySubtype_;
  Item params = ReadItem(&cursor);
  if (params.kind == ItemKind::kGroup) {
    const char* p = params.text.c_str() + 1;
    for (;;) {
      Item attribute = ReadItem(&p);
      // The parameters are read in pairs of attribute and value, and a missing item at either
      // place ends the list.
      if (attribute.kind == ItemKind::kMissing) break;
      Item value = ReadItem(&p);
      if (value.kind == ItemKind::kMissing) break;
      if (attribute.kind == ItemKind::kString && SameText(attribute.text.c_str(), "BOUNDARY") &&
          value.kind == ItemKind::kString)
        boundary_ = "--" + value.text;
    }
  }
  // Without a boundary the parts cannot be put back together in a streamed message, so the node is
  // given up.
  if (boundary_.empty()) SetValid(false);
}

// In content state 2 with no part asked for, a multipart is opened if it is the body of a message
// or a direct child of such a body. One nested deeper is replaced by the filling text.
bool TIMAPBodypartMultipart::IsShownInline() {
  if ((shell_ && shell_->GeneratingPart()) || (shell_ && shell_->ContentState() == 1)) return true;
  if (!parent_) return false;
  if (parent_->AsMessageNode()) return true;
  return parent_->NodeType() == kImapPartMultipart && parent_->Parent() && parent_->Parent()->AsMessageNode();
}

bool TIMAPBodypartMultipart::AllPartsShownInline() {
  if (!IsShownInline()) return false;
  for (TIMAPBodypart* child : children_)
    if (!child->AllPartsShownInline()) return false;
  return true;
}

TIMAPBodypart* TIMAPBodypartMultipart::FindByPartNumber(const char* number) {
  if (number && partNumber_ == number) return this;
  for (TIMAPBodypart* child : children_)
    if (TIMAPBodypart* found = child->FindByPartNumber(number)) return found;
  return nullptr;
}

int32_t TIMAPBodypartMultipart::Generate(bool stream, bool prefetch) {
  if (!IsValid()) return 0;
  if (stream) Trace("GENERATE-Multipart");
  int32_t length = 0;
  if (parent_ && !parent_->AsMessageNode() && !Stopped()) length += GenerateMimeHeader(stream, prefetch);
  // Children of a multipart that is not inline are not visited in any pass, so their headers are
  // neither queued nor counted.
  if (IsShownInline()) {
    for (TIMAPBodypart* child : children_) {
      if (Stopped()) break;
      // Two children give: boundary, first child, boundary, second child, closing boundary. The
      // prefetch pass takes the same walk but writes nothing.
      length += GenerateBoundary(stream, prefetch, false);
      length += child->Generate(stream, prefetch);
    }
    if (!Stopped()) length += GenerateBoundary(stream, prefetch, true);
  } else if (!Stopped()) {
    length += GenerateFilling(stream, prefetch);
  }
  generatedSize_ = length;
  return length;
}

// ---- the shell -------------------------------------------------------------

int32_t TIMAPBodyShell::MaxDepth() {
  int32_t depth = IMAP_Prefs().mimePartsOnDemandMaxDepth;
  return depth > 0 ? depth : 15;
}

TIMAPBodyShell::TIMAPBodyShell(TSkeinwalkImapConnection* connection, const char* bodyStructure, uint32_t uid,
                               const char* folder, int32_t contentState)
    : connection_(connection) {
  // Values 1 and 2 are taken as given; for others the inline attachments preference chooses 1 for
  // on and 2 for off.
  if (contentState == 1 || contentState == 2) contentState_ = contentState;
  else if (connection_) contentState_ = IMAP_GetInlineAttachmentsPref(connection_) ? 1 : 2;
  prefetch_ = new (std::nothrow) TIMAPMessagePartIDArray;
  if (uid) uid_ = std::to_string(uid);
  if (folder) folder_ = folder;
  // A uid of 0 leaves uid_ empty and so makes the shell invalid, as a missing connection or folder
  // does.
  if (!connection_ || !prefetch_ || uid_.empty() || !folder) valid_ = false;
  if (!bodyStructure) {
    valid_ = false;
    return;
  }
  // The server describes only the body, so it is wrapped as an embedded message. The items match
  // what ParseStructure reads: type, subtype, four NILs, size 0, an empty envelope, then the real
  // structure as the body. This lets one class handle both top-level and embedded messages.
  std::string wrapped = std::string("(\"message\" \"rfc822\" NIL NIL NIL NIL 0 () ") + bodyStructure + " 0)";
  root_ = new (std::nothrow) TIMAPBodypartMessage(this, "0", wrapped.c_str(), nullptr, 0, true);
  if (!root_) {
    valid_ = false;
    return;
  }
  root_->ParseStructure();
  if (!root_->IsValid()) valid_ = false;
}

TIMAPBodyShell::~TIMAPBodyShell() {
  delete root_;
  delete prefetch_;
}

void TIMAPBodyShell::Release() {
  // fetch_sub returns the count before the decrease, so 1 means that the last reference has just
  // gone.
  if (refs_.fetch_sub(1) == 1) delete this;
}

void TIMAPBodyShell::QueueHeaderFetch(int32_t kind, const char* part) {
  if (prefetch_) prefetch_->Append(part, kind);
}

void TIMAPBodyShell::FetchQueuedHeaders() {
  if (!prefetch_ || !connection_) return;
  connection_->FetchMimePartHeaders(uid_.c_str(), prefetch_);
  // The queue is emptied so that the next Generate does not request the same headers again.
  prefetch_->RemoveAll();
}

// Takes ownership of data on every path, and frees it where no node stores it. An unknown part
// number invalidates the shell, while a known part that is not a message just has the block
// dropped.
void TIMAPBodyShell::TakeHeaderBlock(char* data, const char* part) {
  if (!valid_ || !root_) {
    free(data);
    return;
  }
  TIMAPBodypart* node = root_->FindByPartNumber(part ? part : "0");
  if (!node) {
    free(data);
    SetValid(false);
    return;
  }
  TIMAPBodypartMessage* message = node->AsMessageNode();
  if (!message || !message->Headers()) {
    free(data);
    return;
  }
  message->Headers()->TakeBodyText(data);
  if (!message->Headers()->IsValid() || !message->IsValid()) SetValid(false);
}

// Owns data in the same way. A null part finds no node and invalidates the shell, unlike in
// TakeHeaderBlock, where null means the top-level message.
void TIMAPBodyShell::TakeMimeHeader(const char* part, char* data) {
  if (!valid_ || !root_) {
    free(data);
    return;
  }
  TIMAPBodypart* node = part ? root_->FindByPartNumber(part) : nullptr;
  if (!node) {
    free(data);
    SetValid(false);
    return;
  }
  node->TakeMimeHeaderText(data);
  if (!node->IsValid()) SetValid(false);
}

int32_t TIMAPBodyShell::Generate(const char* part) {
  generating_ = true;
  // Has to be set before AllPartsShownInline is asked below, because the inline rules read it.
  generatingPart_ = part && *part ? part : "";
  fellBack_ = false;
  int32_t size = 0;
  TSkeinwalkImapConnection* c = connection_;
  auto interrupted = [c] { return !c || c->PseudoInterrupted(); };
  auto dying = [c] { return !c || c->DeathRequested(); };
  if (!valid_ || !root_ || root_->AllPartsShownInline()) {
    // Nothing would be left out, or the structure cannot be trusted: the
    // message loads whole.
    fellBack_ = true;
    if (c) {
      uint32_t whole = c->MessageSizeFromSummary(uid_.c_str(), true);
      size = static_cast<int32_t>(whole);
      IMAP_SetContentState(c, 0);
      if (!dying()) c->FetchInChunksIfWanted(uid_.c_str(), kFetchWholeMessage, true, nullptr, whole, true);
    }
  } else {
    bool opened = false;
    // The order matters. The first pass queues missing headers, and the fetch must deliver them
    // before the count pass, which treats an absent header as an error. The count has to be
    // complete before the stream opens, since the size is announced there.
    if (!interrupted()) root_->Generate(false, true);
    if (!interrupted()) FetchQueuedHeaders();
    if (!interrupted()) size = root_->Generate(false, false);
    if (!interrupted() && !dying()) {
      c->OpenMessageStream(static_cast<uint32_t>(size), "message/rfc822");
      opened = true;
    }
    if (!interrupted() && !dying()) root_->Generate(true, false);
    if (!interrupted() && !dying()) c->CloseMessageStream();
    else if (opened) c->AbandonMessageStream();
    generatingPart_.clear();
  }
  generating_ = false;
  return size;
}

// ---- the cache -------------------------------------------------------------

TIMAPBodyShellCache::~TIMAPBodyShellCache() {
  while (EvictOldest()) {
  }
}

// The map is keyed by uid alone, so a shell from another folder or with another content state is a
// miss and stays where it is. A hit moves to the back of order_ as the most recently used. No
// reference is added for the caller.
TIMAPBodyShell* TIMAPBodyShellCache::Find(const char* uid, const char* folder, int32_t contentState) {
  auto it = uid ? byUid_.find(uid) : byUid_.end();
  if (it == byUid_.end()) return nullptr;
  TIMAPBodyShell* shell = it->second;
  if (!folder || strcmp(shell->FolderName(), folder) != 0 || shell->ContentState() != contentState) return nullptr;
  for (size_t i = 0; i < order_.size(); ++i) {
    if (order_[i] == shell) {
      order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
      order_.push_back(shell);
      break;
    }
  }
  return shell;
}

TIMAPBodyShell* TIMAPBodyShellCache::Find(uint32_t uid, const char* folder, int32_t contentState) {
  return Find(std::to_string(uid).c_str(), folder, contentState);
}

// Release comes last because it may delete the shell, and the uid needed for the map lookup lives
// inside it.
void TIMAPBodyShellCache::Remove(TIMAPBodyShell* shell) {
  for (size_t i = 0; i < order_.size(); ++i) {
    if (order_[i] == shell) {
      order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  auto it = byUid_.find(shell->UidText());
  if (it != byUid_.end() && it->second == shell) byUid_.erase(it);
  shell->SetInCache(false);
  shell->Release();
}

bool TIMAPBodyShellCache::Add(TIMAPBodyShell* shell) {
  if (!shell) return false;
  // An equal shell already present is kept, and this Find also marks it as recently used.
  if (Find(shell->UidText(), shell->FolderName(), shell->ContentState())) return false;
  auto it = byUid_.find(shell->UidText());
  // The map holds one shell per uid, so one with the same uid but another folder or content state
  // makes way for the new one.
  if (it != byUid_.end()) Remove(it->second);
  shell->AddRef();
  order_.push_back(shell);
  byUid_[shell->UidText()] = shell;
  shell->SetInCache(true);
  while (static_cast<int32_t>(order_.size()) > Capacity()) EvictOldest();
  return true;
}

// The front of order_ is the least recently used. With room for two, adding A and B, finding A and
// then adding C evicts B.
bool TIMAPBodyShellCache::EvictOldest() {
  if (order_.empty()) return false;
  Remove(order_.front());
  return true;
}
