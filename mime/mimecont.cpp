// Containers and multiparts: children kept in adoption order, bodies split at
// boundary lines, and the subclasses that choose which children are shown
// (all, the best alternative, all but the AppleDouble header, or one related
// root whose HTML links are pointed at the other parts).
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "mail/protocols/mpescape.h"
#include "mime/mimeobj.h"
#include "net/neturlutil.h"
#include "runtime/xp_hash.h"

namespace {

// A null on either side never matches, so a child without a content type can be compared directly.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }
MimeMultipartClass* MC(MimeObject* obj) { return static_cast<MimeMultipartClass*>(obj->clazz); }
MimeContainerClass* CC(MimeObject* obj) { return static_cast<MimeContainerClass*>(obj->clazz); }
// Children are appended in adoption order, so this is the part now being read, or null before the
// first one is adopted.
MimeObject* LastChild(MimeObject* obj) {
  auto* c = static_cast<MimeContainer*>(obj);
  return c->child_count ? c->children[c->child_count - 1] : nullptr;
}

// --- container --------------------------------------------------------------

int ContainerAdopt(MimeObject* parent, MimeObject* child) {
  // On success the container owns the child and frees it in ContainerDestroy. On a negative status
  // the child was not stored and still belongs to the caller, which must free it.
  if (!parent || !child) return -1;
  auto* c = static_cast<MimeContainer*>(parent);
  auto* grown = static_cast<MimeObject**>(realloc(c->children, (c->child_count + 1) * sizeof(MimeObject*)));
  // When realloc fails the old block is still valid and still in `children`, so the container
  // keeps its earlier children.
  if (!grown) return -207;
  c->children = grown;
  c->children[c->child_count++] = child;
  child->parent = parent;
  child->options = parent->options;
  // The requester hears of every part of the message as it is placed.
  MimeViewOptions* o = parent->options;
  // The notice comes after the child has its parent and options, so the routine can walk up the
  // tree from it.
  if (o && o->part_notice) o->part_notice(child, o->link_closure);
  return 0;
}

using EndStep = int (*MimeObjectClass::*)(MimeObject* obj, bool aborting);

// An ending step of the base object, then of every child the step has not
// reached yet (`done` says which it has).
int EndWithChildren(MimeObject* obj, bool aborting, EndStep step, unsigned char MimeObject::*done) {
  // The base step runs on the container itself first, and a failure there leaves the children
  // untouched. The first child that fails stops the loop, so later children may still be unended
  // when a negative status comes back.
  int status = (mimeObjectClass.*step)(obj, aborting);
  if (status < 0) return status;
  auto* c = static_cast<MimeContainer*>(obj);
  for (int32_t k = 0; k < c->child_count; ++k) {
    MimeObject* child = c->children[k];
    if (!(child->*done) && (status = (child->clazz->*step)(child, aborting)) < 0) return status;
  }
  return 0;
}

// `closed` belongs to input_done and `parsed` to finish. A child already ended when its boundary
// line arrived has its flag set and is passed over here.
int ContainerInputDone(MimeObject* obj, bool aborting) {
  return EndWithChildren(obj, aborting, &MimeObjectClass::input_done, &MimeObject::closed);
}

int ContainerFinish(MimeObject* obj, bool aborting) {
  return EndWithChildren(obj, aborting, &MimeObjectClass::finish, &MimeObject::parsed);
}

// The ending steps run through the class record, so a subclass's version is used, and they run
// while the children still exist because they reach into them. The children then go last to first,
// before the base object is torn down.
void ContainerDestroy(MimeObject* obj) {
  if (!obj->closed) obj->clazz->input_done(obj, false);
  if (!obj->parsed) obj->clazz->finish(obj, false);
  auto* c = static_cast<MimeContainer*>(obj);
  for (int32_t k = c->child_count - 1; k >= 0; --k) MIME_FreeObject(c->children[k]);
  free(c->children);
  c->children = nullptr;
  c->child_count = 0;
  mimeObjectClass.destroy(obj);
}

// A container counts as showable whatever it holds, so a nested multipart inside an alternative is
// accepted by Displayable.
bool ContainerInlineShown(MimeObjectClass*, MimeHeaderSet*) { return true; }

int SetupContainer(MimeObjectClass* r) {
  r->destroy = ContainerDestroy;
  r->input_done = ContainerInputDone;
  r->finish = ContainerFinish;
  r->inline_shown = ContainerInlineShown;
  static_cast<MimeContainerClass*>(r)->adopt_child = ContainerAdopt;
  return 0;
}

// --- multipart --------------------------------------------------------------

bool Decomposes(MimeObject* obj, MimeObject* child) {
  // True when a child's body lines are to go to the part_begin, part_write and part_end routines
  // instead of into the child object. Related and alternative multiparts are left out, as parent
  // or as child, because they call those routines themselves for the one part they choose.
  MimeViewOptions* o = obj->options;
  if (!o || !o->decompose || !o->body_is_multipart) return false;
  // A signed multipart hands out its body itself, once it is verified.
  if (MIME_IsA(obj, &mimeMultipartSignedClass)) return false;
  for (MimeObject* x : {obj, child})
    if (MIME_IsA(x, &mimeMultipartRelatedClass) || MIME_IsA(x, &mimeMultipartAlternativeClass)) return false;
  return !MIME_IsA(child, &mimeInlineTextVCardClass);
}

int MultipartInit(MimeObject* obj) {
  auto* m = static_cast<MimeMultipart*>(obj);
  if (char* value = MimeHeaderSet_Lookup(obj->headers, "Content-Type", false, false)) {
    // The value is looked up whole because the boundary is a parameter behind the type. Without a
    // boundary no line counts as a separator, so the multipart stays in state 0 and ignores its
    // lines.
    m->boundary = MimeHeaderSet_Param(value, "boundary", nullptr, nullptr);
    free(value);
  }
  m->state = 0;
  return mimeContainerClass.init(obj);
}

void MultipartDestroy(MimeObject* obj) {
  auto* m = static_cast<MimeMultipart*>(obj);
  // input_done may still push a last unfinished line through take_line, which compares it with the
  // boundary and may add to the child headers. Both must outlive this call; it returns at once if
  // the object is already closed.
  obj->clazz->input_done(obj, false);
  free(m->boundary);
  MimeHeaderSet_Free(m->child_headers);
  m->boundary = nullptr;
  m->child_headers = nullptr;
  mimeContainerClass.destroy(obj);
}

// Returns 0 for an ordinary line, 1 for a separator and 2 for the terminator. With boundary "abc",
// b is 3: "--abc" plus its line break trims to 5, which is b + 2, giving 1; "--abc--" trims to 7,
// which is b + 4, giving 2; "--abcd" has length 6 and gives 0.
int MultipartBoundaryKind(MimeObject* obj, const char* line, int32_t length) {
  auto* m = static_cast<MimeMultipart*>(obj);
  if (!m->boundary || length < 2 || line[0] != '-' || line[1] != '-') return 0;
  while (length > 2 && isspace(static_cast<unsigned char>(line[length - 1]))) --length;
  int32_t b = static_cast<int32_t>(strlen(m->boundary));
  bool terminator = false;
  if (length == b + 4 && line[length - 1] == '-' && line[length - 2] == '-') {
    terminator = true;
    // Dropping the two closing dashes lets the one comparison below serve both kinds of line.
    length = b + 2;
  }
  if (length != b + 2 || memcmp(line + 2, m->boundary, b) != 0) return 0;
  return terminator ? 2 : 1;
}

int MultipartEndChild(MimeObject* obj) {
  auto* m = static_cast<MimeMultipart*>(obj);
  // The headers double as the mark that a part is under way, so a second call after they are
  // cleared does nothing.
  if (!m->child_headers) return 0;
  MimeHeaderSet_Free(m->child_headers);
  m->child_headers = nullptr;
  MimeObject* child = LastChild(obj);
  if (child) {
    int status = child->clazz->input_done(child, false);
    if (status < 0) return status;
    if ((status = child->clazz->finish(child, false)) < 0) return status;
    MimeViewOptions* o = obj->options;
    // This test must agree with the one made before part_begin in MultipartMakeChild, so that
    // beginnings and ends pair up for the receiver.
    if (Decomposes(obj, child) && o->part_end) return o->part_end(o->stream_closure);
  }
  return 0;
}

// The state steers each line: 0 is the text before the first boundary, 1 the headers of a part, 2
// its first body line, 3 later body lines, and 4 everything to be ignored after the end. Boundary
// lines move it to 1 or 4, and make_child moves it on from 1.
int MultipartTakeLine(char* line, int32_t length, MimeObject* obj) {
  auto* m = static_cast<MimeMultipart*>(obj);
  if (!line || !*line || obj->closed) return -1;
  MimeViewOptions* o = obj->options;
  // When the raw message is wanted, lines go out unchanged and are never split, so no children are
  // made on this path.
  if (obj->output && o && !o->html_output && o->output_write) return MIME_ObjectWrite(obj, line, length, true);
  // In state 4 boundaries are no longer looked for. AlternativeMakeChild relies on this: it sets
  // state 4 itself to skip all remaining parts.
  int kind = m->state == 4 ? 0 : MC(obj)->boundary_kind(obj, line, length);
  if (kind) {
    if (m->state != 0) {
      int status = MC(obj)->end_child(obj);
      if (status < 0) return status;
    }
    if (kind == 2) {
      m->state = 4;
      return 0;
    }
    m->state = 1;
    MimeHeaderSet_Free(m->child_headers);
    if (!(m->child_headers = MimeHeaderSet_New())) return -207;
    return 0;
  }
  switch (m->state) {
    case 1: {
      int status = MimeHeaderSet_AddLine(line, length, m->child_headers);
      if (status < 0) return status;
      // A line that starts with its line break is the blank line ending the headers. make_child
      // can now read them and must set the next state.
      if (line[0] == '\r' || line[0] == '\n') return MC(obj)->make_child(obj);
      return 0;
    }
    case 2: {
      int status = MC(obj)->child_line(obj, line, length, true);
      // The state advances whether or not the line was accepted; `first` is therefore true for one
      // line per part, which MultipartChildLine needs for its line breaks.
      m->state = 3;
      return status;
    }
    case 3: return MC(obj)->child_line(obj, line, length, false);
    case 0:
    case 4: return 0;
    default: return -1;
  }
}

int MultipartMakeChild(MimeObject* obj) {
  auto* m = static_cast<MimeMultipart*>(obj);
  MimeViewOptions* o = obj->options;
  char* type = MimeHeaderSet_Lookup(m->child_headers, "Content-Type", true, false);
  // The part's own type comes first, then the class default, which is message/rfc822 in a digest,
  // then text/plain.
  const char* t = type ? type : MC(obj)->default_child_type ? MC(obj)->default_child_type : "text/plain";
  m->state = 2;
  MimeObject* child = MIME_CreateChildObject(obj, t, m->child_headers, o);
  free(type);
  if (!child) return -207;
  // Adoption precedes child_wanted and begin because it sets the parent and options, and because
  // AppleDoubleChildWanted compares the child with `children[0]`.
  int status = CC(obj)->adopt_child(obj, child);
  if (status < 0) {
    // A refused child is not in the list, so nothing else would free it.
    MIME_FreeObject(child);
    return status;
  }
  if (o && o->part_begin && Decomposes(obj, child) && (status = o->part_begin(o->stream_closure, m->child_headers)) < 0)
    return status;
  child->output = MC(obj)->child_wanted(obj, child);
  // An unwanted child stays in the list, where it keeps its place among the parts, but it is never
  // begun.
  if (!child->output) return 0;
  // begin decides the child's own output flag from the options.
  if ((status = child->clazz->begin(child)) < 0) return status;
  bool relatedOrAlternative = false;
  bool firstIsBody = MIME_FirstChildIsBody(obj, &relatedOrAlternative);
  if (relatedOrAlternative) return 0;
  auto* c = static_cast<MimeContainer*>(obj);
  // A first child that serves as the message body is not an attachment. With it alone the count is
  // 1 - 1 = 0 and the steps below are skipped; a second part gives 2 - 1 = 1 and they run.
  int32_t count = c->child_count - (firstIsBody ? 1 : 0);
  if (count == 0 || !o || o->quoting) return 0;
  const char* ct = child->content_type ? child->content_type : "";
  bool plain = false;
  for (const char* s : {"text/x-vcard", "text/html", "message/rfc822", "multipart/signed",
                        "application/x-pkcs7-signature", "application/pkcs7-signature", "multipart/mixed"})
    if (strstr(ct, s)) plain = true;
  // The mark goes on this multipart and all its ancestors, so the outermost object also tells that
  // an attachment lies somewhere below. The listed types do not set it.
  if (!plain)
    for (MimeObject* x = obj; x; x = x->parent) x->holds_attachment = 1;
  if (o->attachment_layer) {
    // The fixed text is under 140 characters and each number takes at most 20, so the script fits
    // and snprintf's result is the true length to write.
    char script[300];
    long layer = o->attachment_layer;
    int n = snprintf(script, sizeof script,
                     "\n<SCRIPT>\nwindow.document.layers[\"noattach-%ld\"].visibility = \"hide\";\n"
                     "window.document.layers[\"attach-%ld\"].visibility = \"show\";\n</SCRIPT>\n",
                     layer, layer);
    return MIME_ObjectWrite(obj, script, n, true);
  }
  return 0;
}

bool MultipartChildWanted(MimeObject*, MimeObject*) { return true; }

// The line break is held back and sent in front of the next line, because the break before a
// boundary belongs to the boundary and not to the body. Lines "a" and "b" reach the child as "a",
// a newline, "b", with nothing after the "b".
int MultipartChildLine(MimeObject* obj, char* line, int32_t length, bool first) {
  MimeObject* child = LastChild(obj);
  if (!child) return -1;
  MimeViewOptions* o = obj->options;
  // The receiver of split-out parts gets the line as it came, line break included.
  if (o && o->part_write && Decomposes(obj, child)) return o->part_write(line, length, o->stream_closure);
  if (length > 0 && line[length - 1] == '\n') --length;
  if (length > 0 && line[length - 1] == '\r') --length;
  if (!first) {
    int status = child->clazz->take_buffer("\n", 1, child);
    if (status < 0) return status;
  }
  return length ? child->clazz->take_buffer(line, length, child) : 0;
}

int MultipartInputDone(MimeObject* obj, bool aborting) {
  auto* m = static_cast<MimeMultipart*>(obj);
  if (obj->closed) return 0;
  // Input may end without a line break, and the leftover line can be the closing boundary itself.
  // It goes through take_line before the last child is judged to be still open.
  if (!aborting && obj->line_buffer_fill > 0) {
    int status = obj->clazz->take_line(obj->line_buffer, obj->line_buffer_fill, obj);
    obj->line_buffer_fill = 0;
    if (status < 0) {
      // Marking the object closed keeps a later call, such as the one from MultipartDestroy, from
      // running these steps again after the failure.
      obj->closed = 1;
      return status;
    }
  }
  MimeObject* child = LastChild(obj);
  // In states 2 and 3 no boundary has ended the last part, so it is closed here with the caller's
  // aborting flag.
  if (child && (m->state == 2 || m->state == 3)) {
    int status = child->clazz->input_done(child, aborting);
    if (status < 0) return status;
  }
  return mimeContainerClass.input_done(obj, aborting);
}

int SetupMultipart(MimeObjectClass* r) {
  auto* m = static_cast<MimeMultipartClass*>(r);
  r->init = MultipartInit;
  r->destroy = MultipartDestroy;
  r->take_line = MultipartTakeLine;
  r->input_done = MultipartInputDone;
  m->default_child_type = nullptr;
  m->make_child = MultipartMakeChild;
  m->child_wanted = MultipartChildWanted;
  m->end_child = MultipartEndChild;
  m->child_line = MultipartChildLine;
  m->boundary_kind = MultipartBoundaryKind;
  return 0;
}

int SetupNothing(MimeObjectClass*) { return 0; }
// Parts of a digest are messages unless their headers say otherwise.
int SetupDigest(MimeObjectClass* r) {
  static_cast<MimeMultipartClass*>(r)->default_child_type = "message/rfc822";
  return 0;
}

// --- alternative ------------------------------------------------------------

bool Displayable(MimeHeaderSet* headers, MimeViewOptions* o) {
  char* type = MimeHeaderSet_Lookup(headers, "Content-Type", true, false);
  MimeObjectClass* c = MIME_ClassForType(type, headers, o, true);
  free(type);
  return c && c->inline_shown(c, headers);
}

void AlternativeDropCache(MimeMultipartAlternative* a) {
  MimeHeaderSet_Free(a->cached_headers);
  a->cached_headers = nullptr;
  MimePartBuffer_Free(a->cached_body);
  a->cached_body = nullptr;
}

int AlternativeInit(MimeObject* obj) {
  auto* a = static_cast<MimeMultipartAlternative*>(obj);
  if (!(a->cached_body = MimePartBuffer_New())) return -207;
  return mimeMultipartClass.init(obj);
}

void AlternativeDestroy(MimeObject* obj) {
  // The held part goes before the base destroy runs input_done, so tearing down an object does not
  // show it.
  AlternativeDropCache(static_cast<MimeMultipartAlternative*>(obj));
  mimeMultipartClass.destroy(obj);
}

// These two adapt a child object and the part_write routine to the callback form that
// MimePartBuffer_Read expects.
int FeedChild(const char* bytes, int32_t length, void* closure) {
  auto* child = static_cast<MimeObject*>(closure);
  return child->clazz->take_buffer(bytes, length, child);
}
int FeedPartWrite(const char* bytes, int32_t length, void* closure) {
  auto* o = static_cast<MimeViewOptions*>(closure);
  return o->part_write(bytes, length, o->stream_closure);
}

// Builds the real child from the held headers and replays the held body into it, running its whole
// life from begin to finish in one go. The caller drops the held headers afterwards.
int AlternativeShowCached(MimeObject* obj) {
  auto* a = static_cast<MimeMultipartAlternative*>(obj);
  MimeViewOptions* o = obj->options;
  MimeHeaderSet* headers = a->cached_headers;
  char* type = headers ? MimeHeaderSet_Lookup(headers, "Content-Type", true, false) : nullptr;
  const char* t = type ? type : MC(obj)->default_child_type ? MC(obj)->default_child_type : "text/plain";
  MimeObject* child = MIME_CreateChildObject(obj, t, headers, o);
  free(type);
  if (!child) return -207;
  // A nested multipart is kept out of decomposing at this level: its body goes into the child
  // object, which can then split out its own parts.
  bool multi = MIME_IsA(child, &mimeMultipartClass);
  int status = CC(obj)->adopt_child(obj, child);
  if (status < 0) {
    MIME_FreeObject(child);
    return status;
  }
  bool decomposing = o && o->decompose && !multi;
  if (decomposing && o->part_begin && (status = o->part_begin(o->stream_closure, headers)) < 0) return status;
  if ((status = child->clazz->begin(child)) < 0) return status;
  if (a->cached_body) {
    MimePartBuffer_CloseFile(a->cached_body);
    // When decomposing, the bytes go to part_write and the child object gets no body, though it is
    // still begun and finished.
    status = decomposing && o->part_write ? MimePartBuffer_Read(a->cached_body, FeedPartWrite, o)
                                          : MimePartBuffer_Read(a->cached_body, FeedChild, child);
    MimePartBuffer_Reset(a->cached_body);
    if (status < 0) return status;
  }
  if ((status = child->clazz->input_done(child, false)) < 0) return status;
  if ((status = child->clazz->finish(child, false)) < 0) return status;
  if (decomposing && o->part_end) return o->part_end(o->stream_closure);
  return 0;
}

// No child is created while parts are being read. Each showable part replaces the one held before,
// and the first that cannot be shown ends the search: with plain text, HTML and then an unknown
// type, the HTML is shown.
int AlternativeMakeChild(MimeObject* obj) {
  auto* a = static_cast<MimeMultipartAlternative*>(obj);
  if (Displayable(a->child_headers, obj->options)) {
    a->state = 2;
    MimeHeaderSet_Free(a->cached_headers);
    a->cached_headers = nullptr;
    MimePartBuffer_Reset(a->cached_body);
    if (!(a->cached_headers = MimeHeaderSet_Copy(a->child_headers))) return -207;
    return 0;
  }
  // State 4 makes MultipartTakeLine drop the rest of this part and all later ones.
  a->state = 4;
  if (!a->cached_headers) {
    // Not even the first part can be shown: an empty text part stands in.
    MimeHeaderSet* empty = MimeHeaderSet_New();
    if (!empty) return -207;
    // The 25 counts the 24 characters of the header and its newline; the blank line after it
    // closes the header block.
    MimeHeaderSet_AddLine("Content-Type: text/plain\n", 25, empty);
    MimeHeaderSet_AddLine("\n", 1, empty);
    a->cached_headers = empty;
  }
  int status = AlternativeShowCached(obj);
  MimeHeaderSet_Free(a->cached_headers);
  // Clearing the held headers tells AlternativeInputDone that a part has already been shown, so it
  // does not show one twice.
  a->cached_headers = nullptr;
  return status;
}

int AlternativeChildLine(MimeObject* obj, char* line, int32_t length, bool) {
  auto* a = static_cast<MimeMultipartAlternative*>(obj);
  if (!a->cached_body) return -1;
  // Lines are kept with their line breaks, since the buffer is replayed later as one run of bytes.
  return MimePartBuffer_Write(a->cached_body, line, length);
}

int AlternativeEndChild(MimeObject* obj) {
  auto* a = static_cast<MimeMultipartAlternative*>(obj);
  // The held headers and body stay, because whether the next part replaces them is known only once
  // its headers are read.
  MimePartBuffer_CloseFile(a->cached_body);
  MimeHeaderSet_Free(a->child_headers);
  a->child_headers = nullptr;
  return 0;
}

int AlternativeInputDone(MimeObject* obj, bool aborting) {
  auto* a = static_cast<MimeMultipartAlternative*>(obj);
  if (obj->closed) return 0;
  // The base goes first, since the last unfinished line may still add to the held body. It has
  // then closed the existing children, so AlternativeShowCached has to end its newly adopted child
  // itself.
  int status = mimeMultipartClass.input_done(obj, aborting);
  if (status >= 0 && a->cached_headers && !aborting) status = AlternativeShowCached(obj);
  AlternativeDropCache(a);
  return status;
}

int SetupAlternative(MimeObjectClass* r) {
  auto* m = static_cast<MimeMultipartClass*>(r);
  r->init = AlternativeInit;
  r->destroy = AlternativeDestroy;
  r->input_done = AlternativeInputDone;
  m->make_child = AlternativeMakeChild;
  m->child_line = AlternativeChildLine;
  m->end_child = AlternativeEndChild;
  return 0;
}

// --- AppleDouble ------------------------------------------------------------

int AppleDoubleBegin(MimeObject* obj) {
  int status = mimeMultipartClass.begin(obj);
  if (status < 0) return status;
  MimeViewOptions* o = obj->options;
  // Raw lines bypass the children in MultipartTakeLine, so no child would start the output; it is
  // started here unless that has already happened.
  if (obj->output && o && !o->html_output && o->render_state && !o->render_state->output_started &&
      (status = MIME_BeginOutput(obj, nullptr)) < 0)
    return status;
  if (o && o->render_state) o->render_state->separator_suppressed = 1;
  return 0;
}

bool AppleDoubleChildWanted(MimeObject* obj, MimeObject* child) {
  auto* c = static_cast<MimeContainer*>(obj);
  // Only the first part can be hidden, only in HTML output, and only if it is the AppleDouble
  // header; the file's data in the next part is still shown.
  return !(obj->output && obj->options && obj->options->html_output && c->child_count && c->children[0] == child &&
           Same(child->content_type, "application/applefile"));
}

int SetupAppleDouble(MimeObjectClass* r) {
  r->begin = AppleDoubleBegin;
  static_cast<MimeMultipartClass*>(r)->child_wanted = AppleDoubleChildWanted;
  return 0;
}

// --- related ----------------------------------------------------------------

uint32_t HashText(const void* key) {
  // Keys that CompareText finds equal hash alike, and case counts in both. The sum wraps at 32
  // bits; "a" gives 5381 * 33 + 97 = 177670. The unsigned cast keeps bytes above 127 from
  // depending on the signedness of char.
  uint32_t h = 5381;
  for (const char* p = static_cast<const char*>(key); *p; ++p) h = h * 33 + static_cast<unsigned char>(*p);
  return h;
}
int CompareText(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// The caller frees the result, or hands it on, as RelatedInit does with the base URL.
char* HeaderWhole(MimeHeaderSet* h, const char* name) { return MimeHeaderSet_Lookup(h, name, false, false); }

// Brings a Content-ID and a reference to it to the same form: "<p1>" and "p1" both give "p1".
std::string WithoutAngles(const char* id) {
  std::string s(id);
  if (!s.empty() && s.front() == '<') s.erase(0, 1);
  if (!s.empty() && s.back() == '>') s.pop_back();
  return s;
}

int RelatedInit(MimeObject* obj) {
  auto* r = static_cast<MimeMultipartRelated*>(obj);
  // This is the fallback base for relative links. The root part may replace it with its own in
  // RelatedChildWanted.
  r->base_url = HeaderWhole(obj->headers, "Content-Base");
  if (!r->base_url) r->base_url = HeaderWhole(obj->headers, "Content-Location");
  if (!(r->url_map = XP_HashMapCreate(20, HashText, CompareText))) return -207;
  return mimeMultipartClass.init(obj);
}

bool FreeEntry(XPHashMap*, const void* key, void* value, void*) {
  free(const_cast<void*>(key));
  free(value);
  return true;
}

void RelatedDestroy(MimeObject* obj) {
  auto* r = static_cast<MimeMultipartRelated*>(obj);
  // The base destroy comes first because it runs input_done, which may still build the root and so
  // needs the map, the buffer, the headers and the base URL.
  mimeMultipartClass.destroy(obj);
  free(r->base_url);
  free(r->tag_bytes);
  if (r->url_map) {
    XP_HashMapEnumerate(r->url_map, FreeEntry, nullptr);
    XP_HashMapFree(r->url_map);
  }
  MimePartBuffer_Free(r->root_buffer);
  MimeHeaderSet_Free(r->root_headers);
  r->base_url = r->tag_bytes = nullptr;
  r->url_map = nullptr;
  r->root_buffer = nullptr;
  r->root_headers = nullptr;
}

// The map holds its own copies of both strings, which FreeEntry releases. If memory runs out the
// entry is left out, and links to that part stay as they were written.
void MapPut(XPHashMap* map, const std::string& key, const std::string& value) {
  char* k = strdup(key.c_str());
  char* v = strdup(value.c_str());
  if (!k || !v) {
    free(k);
    free(v);
    return;
  }
  if (void* old = XP_HashMapGet(map, k, nullptr)) {
    (void)old;  // first mapping wins
    free(k);
    free(v);
    return;
  }
  XP_HashMapPut(map, k, v);
}

// Besides answering, this picks the root and records where the other parts can be reached. The
// root is the first part, unless the container's "start" parameter names a Content-ID; then parts
// are compared until one matches.
bool RelatedChildWanted(MimeObject* obj, MimeObject* child) {
  auto* r = static_cast<MimeMultipartRelated*>(obj);
  MimeViewOptions* o = obj->options;
  bool root = !r->root_seen;
  char* id = HeaderWhole(child->headers, "Content-ID");
  if (root) {
    char* value = HeaderWhole(obj->headers, "Content-Type");
    char* start = value ? MimeHeaderSet_Param(value, "start", nullptr, nullptr) : nullptr;
    if (start) {
      std::string want = WithoutAngles(start);
      root = id && WithoutAngles(id) == want;
    }
    free(start);
    free(value);
  }
  if (root) {
    r->root_seen = 1;
    r->root_child = child;
    r->root_headers = MimeHeaderSet_Copy(child->headers);
    char* base = HeaderWhole(child->headers, "Content-Base");
    if (!base) base = HeaderWhole(child->headers, "Content-Location");
    if (base) {
      // The root's own base outranks the container's, because the links to be rewritten stand in
      // the root. Ownership of the string passes to the record.
      free(r->base_url);
      r->base_url = base;
    }
  } else {
    char* location = HeaderWhole(child->headers, "Content-Location");
    // A part is known by its location or, failing that, by its Content-ID: "<p1>" becomes
    // "cid:p1". A part with neither gets no entry.
    std::string loc = location ? location : id ? "cid:" + WithoutAngles(id) : "";
    if (!loc.empty()) {
      char* base = HeaderWhole(child->headers, "Content-Base");
      if (!base) base = HeaderWhole(child->headers, "Content-Location");
      const char* b = base ? base : r->base_url;
      char* absolute = NET_ResolveAgainstBase(b ? b : "", loc.c_str());
      char* address = MIME_PartAddress(child);
      char* link = absolute && address && o && o->message_url ? MIME_PartUrl(o->message_url, address, false) : nullptr;
      if (link) {
        std::string l;
        // The link will be written into a tag, where a space would end an unquoted value and a '>'
        // would end the tag. "a b>c" becomes "a%20b%3Ec".
        for (const char* p = link; *p; ++p)
          l += *p == ' ' ? std::string("%20") : *p == '>' ? std::string("%3E") : std::string(1, *p);
        if (strpbrk(link, " >%")) {
          char* escaped = NET_EscapeStrayPercent(l.c_str());
          if (escaped) l = escaped;
          free(escaped);
        }
        MapPut(r->url_map, absolute, l);
        // A part with both a location and an ID gets two entries, so the root may refer to it
        // either way.
        if (id) MapPut(r->url_map, "cid:" + WithoutAngles(id), l);
      }
      free(link);
      free(address);
      free(absolute);
      free(base);
    }
    free(location);
  }
  free(id);
  // Only raw output that is not being decomposed streams the children as they come. Otherwise none
  // is begun here, and the root is built later in RelatedInputDone.
  return o && !o->html_output && !o->decompose;
}

int RelatedChildLine(MimeObject* obj, char* line, int32_t length, bool first) {
  auto* r = static_cast<MimeMultipartRelated*>(obj);
  MimeViewOptions* o = obj->options;
  if (o && !o->html_output && !o->decompose) return mimeMultipartClass.child_line(obj, line, length, first);
  MimeObject* child = LastChild(obj);
  if (!child) return -1;
  // Lines of the other parts are dropped, since the root reaches those parts through links. The
  // root's lines are held back because parts after it may still add to the map.
  if (child != r->root_child) return 0;
  if (!r->root_buffer && !(r->root_buffer = MimePartBuffer_New())) return -207;
  return MimePartBuffer_Write(r->root_buffer, line, length);
}

// Sends past the filter: to part_write when decomposing, else to the output routine saved before
// RelatedFilter took its place. Writing through the options here would come back into the filter.
int RelatedSend(MimeMultipartRelated* r, const char* bytes, int32_t length) {
  MimeViewOptions* o = r->options;
  if (o->decompose && o->part_write) return o->part_write(bytes, length, o->stream_closure);
  if (!r->saved_output_write || length <= 0) return 0;
  return r->saved_output_write(bytes, length, r->saved_output_closure ? r->saved_output_closure : o->stream_closure);
}

std::string Lookup(MimeMultipartRelated* r, const std::string& word) {
  char* resolved = NET_ResolveAgainstBase(r->base_url ? r->base_url : "", word.c_str());
  std::string key;
  // A "cid:" word is looked up as written, matching the keys made from Content-IDs. Other words
  // are first made absolute, as their keys were.
  if (word.size() > 4 && strncmp(word.c_str(), "cid:", 4) == 0) {
    if (resolved) key = word;
  } else {
    key = resolved ? resolved : word;
  }
  free(resolved);
  if (key.empty()) return word;
  auto* link = static_cast<const char*>(XP_HashMapGet(r->url_map, key.c_str(), nullptr));
  // An unknown word is returned unchanged, which is why RewriteTag can pass ordinary attribute
  // values through here.
  return link ? link : word;
}

// Copies the tag while replacing known links in its attribute values. In <img src="cid:p1"
// alt="x"> the text up to the first quote is copied, cid:p1 is looked up, and the search for the
// next '=' resumes at the closing quote; x is looked up too and comes back unchanged.
int RewriteTag(MimeMultipartRelated* r) {
  std::string tag(r->tag_bytes, r->tag_fill);
  // The bytes are copied out and the count reset before sending, so the buffer can take the next
  // tag whatever the send returns.
  r->tag_fill = 0;
  std::string out;
  size_t i = 0;
  while (i < tag.size()) {
    size_t eq = tag.find('=', i);
    if (eq == std::string::npos) break;
    size_t v = eq + 1;
    bool quoted = v < tag.size() && tag[v] == '"';
    if (quoted) {
      ++v;
      while (v < tag.size() && isspace(static_cast<unsigned char>(tag[v]))) ++v;
    }
    out += tag.substr(i, v - i);
    size_t end = v;
    if (quoted) end = tag.find('"', v);
    else
      while (end < tag.size() && tag[end] != '>' && !isspace(static_cast<unsigned char>(tag[end]))) ++end;
    if (end == std::string::npos || end >= tag.size()) {
      // The text before `v` is already in `out`; a value without an end is copied as it stands by
      // the append after the loop.
      i = v;
      break;
    }
    size_t p = v;
    // A value may hold several links, so each word is looked up alone and the white space between
    // words is kept.
    while (p < end) {
      size_t w = p;
      while (w < end && !isspace(static_cast<unsigned char>(tag[w]))) ++w;
      if (w > p) out += Lookup(r, tag.substr(p, w - p));
      size_t s = w;
      while (s < end && isspace(static_cast<unsigned char>(tag[s]))) ++s;
      out += tag.substr(w, s - w);
      p = s;
    }
    // Starting again at the end of the value keeps an '=' inside it, as in "a?b=c", from being
    // taken for another attribute.
    i = end;
  }
  out += tag.substr(i);
  return RelatedSend(r, out.data(), static_cast<int32_t>(out.size()));
}

// Stands in as the output routine while the root is shown. Text outside tags goes straight on; a
// tag is collected until its '>' even across calls. Given "x<a hr" and then "ef=y>z", it sends
// "x", holds "<a hr", completes and rewrites <a href=y>, then sends "z".
int RelatedFilter(const char* bytes, int32_t length, void* closure) {
  auto* r = static_cast<MimeMultipartRelated*>(closure);
  int32_t i = 0;
  while (i < length) {
    if (r->tag_fill == 0) {
      const char* lt = static_cast<const char*>(memchr(bytes + i, '<', length - i));
      int32_t plain = lt ? static_cast<int32_t>(lt - (bytes + i)) : length - i;
      if (plain) {
        int status = RelatedSend(r, bytes + i, plain);
        if (status < 0) return status;
      }
      i += plain;
      if (i >= length) break;
    }
    const char* gt = static_cast<const char*>(memchr(bytes + i, '>', length - i));
    int32_t take = gt ? static_cast<int32_t>(gt - (bytes + i)) + 1 : length - i;
    if (r->tag_fill + take > r->tag_size) {
      // Since the fill never exceeds the size, adding twice the new bytes always makes enough
      // room. A first tag of 10 bytes asks for 20 and gets the minimum of 1024.
      int32_t grown = r->tag_size + 2 * take;
      if (grown < 1024) grown = 1024;
      char* t = static_cast<char*>(realloc(r->tag_bytes, grown));
      if (!t) return -207;
      r->tag_bytes = t;
      r->tag_size = grown;
    }
    memcpy(r->tag_bytes + r->tag_fill, bytes + i, take);
    r->tag_fill += take;
    i += take;
    if (gt) {
      int status = RewriteTag(r);
      if (status < 0) return status;
    }
  }
  return 0;
}

int RelatedInputDone(MimeObject* obj, bool aborting) {
  auto* r = static_cast<MimeMultipartRelated*>(obj);
  if (obj->closed) return 0;
  // The base flushes the last line and closes the open part first, which completes the root buffer
  // and the link map before any link is rewritten.
  int status = mimeMultipartClass.input_done(obj, aborting);
  MimeViewOptions* o = obj->options;
  if (status < 0 || !r->root_child || !o) return status;
  r->saved_output_write = o->output_write;
  r->saved_output_closure = o->output_closure;
  // The options are shared by the objects of the message, so the swap affects them all. The paths
  // below must reach the end of the function, where the saved routine is put back; hence no early
  // return.
  o->output_write = RelatedFilter;
  o->output_closure = r;
  bool kept = MimePartBuffer_Where(r->root_buffer) != 0;
  char* type = MimeHeaderSet_Lookup(r->root_headers, "Content-Type", true, false);
  // A root without a type is taken as HTML, unlike the text/plain used for other multiparts.
  const char* t = type ? type : MC(obj)->default_child_type ? MC(obj)->default_child_type : "text/html";
  // This is a second object for the root part. The one made while reading was never begun and
  // served only to mark which lines to keep.
  MimeObject* child = MIME_CreateChildObject(obj, t, r->root_headers, o);
  free(type);
  if (!child) {
    status = -207;
  } else if ((status = CC(obj)->adopt_child(obj, child)) < 0) {
    MIME_FreeObject(child);
  } else {
    if (o->decompose && o->part_begin && kept) status = o->part_begin(o->stream_closure, r->root_headers);
    if (status >= 0) status = child->clazz->begin(child);
    if (status >= 0 && kept) {
      MimePartBuffer_CloseFile(r->root_buffer);
      status = MimePartBuffer_Read(r->root_buffer, FeedChild, child);
    }
    if (status >= 0) status = child->clazz->input_done(child, false);
    if (status >= 0) status = child->clazz->finish(child, false);
    // A '<' that never met its '>' leaves bytes in the tag buffer; they are sent unrewritten so
    // that no text is lost.
    if (status >= 0 && r->tag_fill) status = RelatedSend(r, r->tag_bytes, r->tag_fill), r->tag_fill = 0;
  }
  if (o->decompose && o->part_end && kept) {
    int s = o->part_end(o->stream_closure);
    // An earlier failure is kept; the status of part_end counts only when all went well before it.
    if (status >= 0) status = s;
  }
  r->root_child = nullptr;
  o->output_write = r->saved_output_write;
  o->output_closure = r->saved_output_closure;
  return status;
}

int SetupRelated(MimeObjectClass* rec) {
  auto* m = static_cast<MimeMultipartClass*>(rec);
  rec->init = RelatedInit;
  rec->destroy = RelatedDestroy;
  rec->input_done = RelatedInputDone;
  m->child_wanted = RelatedChildWanted;
  m->child_line = RelatedChildLine;
  return 0;
}

}  // namespace

MimeContainerClass mimeContainerClass =
    MIME_ClassRecord<MimeContainerClass>("MimeContainer", sizeof(MimeContainer), &mimeObjectClass, SetupContainer);
MimeMultipartClass mimeMultipartClass =
    MIME_ClassRecord<MimeMultipartClass>("MimeMultipart", sizeof(MimeMultipart), &mimeContainerClass, SetupMultipart);
MimeMultipartClass mimeMultipartMixedClass = MIME_ClassRecord<MimeMultipartClass>(
    "MimeMultipartMixed", sizeof(MimeMultipart), &mimeMultipartClass, SetupNothing);
MimeMultipartClass mimeMultipartParallelClass = MIME_ClassRecord<MimeMultipartClass>(
    "MimeMultipartParallel", sizeof(MimeMultipart), &mimeMultipartClass, SetupNothing);
MimeMultipartClass mimeMultipartDigestClass = MIME_ClassRecord<MimeMultipartClass>(
    "MimeMultipartDigest", sizeof(MimeMultipart), &mimeMultipartClass, SetupDigest);
// The alternative and related records give their own structure sizes because their objects carry
// extra fields; the other multiparts use MimeMultipart as it is.
MimeMultipartClass mimeMultipartAlternativeClass = MIME_ClassRecord<MimeMultipartClass>(
    "MimeMultipartAlternative", sizeof(MimeMultipartAlternative), &mimeMultipartClass, SetupAlternative);
MimeMultipartClass mimeMultipartAppleDoubleClass = MIME_ClassRecord<MimeMultipartClass>(
    "MimeMultipartAppleDouble", sizeof(MimeMultipart), &mimeMultipartClass, SetupAppleDouble);
MimeMultipartClass mimeMultipartRelatedClass = MIME_ClassRecord<MimeMultipartClass>(
    "MimeMultipartRelated", sizeof(MimeMultipartRelated), &mimeMultipartClass, SetupRelated);
