// The base class MimeObject, class set-up, creation, the class chosen for a
// content type, and the one output path with its separator rule.
#include "mime/mimeobj.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mail/store/msglines.h"
#include "prefs/prefapi.h"

namespace {

// A null on either side gives false, two nulls included, so callers pass the result of a failed
// lookup or a missing parameter straight in.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// A content type already set by MIME_NewObject wins over the header's. Common aliases are then
// rewritten to one spelling, so that later comparisons need to know just that one.
int ObjectInit(MimeObject* obj) {
  if (!obj->content_type && obj->headers)
    obj->content_type = MimeHeaderSet_Lookup(obj->headers, "Content-Type", true, false);
  if (!obj->encoding && obj->headers)
    obj->encoding = MimeHeaderSet_Lookup(obj->headers, "Content-Transfer-Encoding", true, false);
  // The copy is made before the old string is freed, so running out of memory leaves the old
  // spelling in place. After a replacement the caller's t or e points at freed memory; the else-if
  // chains keep it from being read again.
  auto replace = [](char** slot, const char* with) {
    char* copy = strdup(with);
    if (!copy) return;
    free(*slot);
    *slot = copy;
  };
  if (char* t = obj->content_type) {
    if (Same(t, "application/x-uue") || Same(t, "application/uuencode") || Same(t, "application/uue"))
      replace(&obj->content_type, "application/x-uuencode");
    else if (Same(t, "image/x-xbm") || Same(t, "image/xbm")) replace(&obj->content_type, "image/x-xbitmap");
  }
  if (char* e = obj->encoding) {
    if (Same(e, "x-uue") || Same(e, "uuencode") || Same(e, "uue")) replace(&obj->encoding, "x-uuencode");
    else if (Same(e, "compress")) replace(&obj->encoding, "x-compress");
    else if (Same(e, "gzip")) replace(&obj->encoding, "x-gzip");
  }
  return 0;
}

// Goes through the class slots so that a subclass's own input_done and finish run while the
// headers and content type still exist. A partial last line is delivered here if nobody closed the
// object before. The object itself is left for the caller to free.
void ObjectDestroy(MimeObject* obj) {
  obj->clazz->input_done(obj, false);
  obj->clazz->finish(obj, false);
  MimeHeaderSet_Free(obj->headers);
  obj->headers = nullptr;
  free(obj->line_buffer);
  free(obj->output_buffer);
  free(obj->content_type);
  free(obj->encoding);
  obj->line_buffer = obj->output_buffer = obj->content_type = obj->encoding = nullptr;
  // Children share the root's options, so the render state is freed just by the object recorded as
  // its root.
  if (!obj->parent && obj->options && obj->options->render_state && obj->options->render_state->root == obj) {
    free(obj->options->render_state);
    obj->options->render_state = nullptr;
  }
}

// The first object to begin with these options creates the render state and becomes its root, so a
// parent must begin before its children. The rest decides whether this object writes at all.
// Running out of memory gives -207.
int ObjectBegin(MimeObject* obj) {
  MimeViewOptions* o = obj->options;
  if (o && !o->render_state) {
    o->render_state = static_cast<MimeRenderState*>(calloc(1, sizeof(MimeRenderState)));
    if (!o->render_state) return -207;
    o->render_state->root = obj;
    // Starts suppressed so that a separator requested before the first visible output draws no
    // rule at the top of the page.
    o->render_state->separator_suppressed = 1;
  }
  if (!o || !o->output_write) {
    obj->output = 0;
  } else if (o->part_wanted) {
    // With one part wanted, an object writes when its own address is exactly that part's; other
    // objects are still parsed, but silently.
    char* address = MIME_PartAddress(obj);
    if (!address) return -207;
    obj->output = strcmp(address, o->part_wanted) == 0;
    free(address);
  } else {
    obj->output = 1;
  }
  // Quoting keeps containers and the two exact text classes. The comparison is by record, so a
  // class derived from one of those two is silenced as well.
  if (o && o->quoting && obj->clazz != &mimeInlineTextHTMLClass && obj->clazz != &mimeInlineTextPlainClass &&
      !MIME_IsSubclass(obj->clazz, &mimeContainerClass))
    obj->output = 0;
  return 0;
}

// Adapts the line splitter's callback to the take_line slot, whose object argument comes last; the
// closure is the object.
int LineToClass(char* line, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  return obj->clazz->take_line(line, length, obj);
}

// An unfinished line waits in line_buffer between calls, so a line may arrive in several pieces.
// ObjectInputDone delivers what is left at the end.
int ObjectTakeBuffer(const char* bytes, int32_t length, MimeObject* obj) {
  if (obj->closed) return -1;
  return MSG_SplitIntoLines(bytes, length, &obj->line_buffer, &obj->line_buffer_size, &obj->line_buffer_fill, true,
                            LineToClass, obj);
}

// The base class refuses lines; a class that is fed through ObjectTakeBuffer has to fill this slot
// with its own routine.
int ObjectTakeLine(char*, int32_t, MimeObject*) { return -1; }

int ObjectInputDone(MimeObject* obj, bool aborting) {
  if (obj->closed) return 0;
  int status = 0;
  // Input that ends without a line end still holds its last line here. Aborting skips it, and
  // ObjectFinish then drops the bytes.
  if (!aborting && obj->line_buffer_fill > 0) {
    status = obj->clazz->take_line(obj->line_buffer, obj->line_buffer_fill, obj);
    obj->line_buffer_fill = 0;
  }
  // Set even when the last line failed, so a second call, such as the one from ObjectDestroy,
  // returns 0 and does not deliver the line twice.
  obj->closed = 1;
  return status < 0 ? status : 0;
}

int ObjectFinish(MimeObject* obj, bool) {
  if (obj->parsed) return 0;
  free(obj->line_buffer);
  free(obj->output_buffer);
  // Cleared because ObjectDestroy frees the same fields again after finish.
  obj->line_buffer = obj->output_buffer = nullptr;
  obj->line_buffer_size = obj->output_buffer_size = obj->line_buffer_fill = obj->output_buffer_fill = 0;
  obj->parsed = 1;
  return 0;
}

bool ObjectInlineShown(MimeObjectClass*, MimeHeaderSet*) { return false; }

// Runs first on the record of every class derived from this one; a later set-up in the chain
// overwrites the slots it extends.
int SetupObject(MimeObjectClass* r) {
  r->init = ObjectInit;
  r->destroy = ObjectDestroy;
  r->begin = ObjectBegin;
  r->take_buffer = ObjectTakeBuffer;
  r->take_line = ObjectTakeLine;
  r->input_done = ObjectInputDone;
  r->finish = ObjectFinish;
  r->inline_shown = ObjectInlineShown;
  return 0;
}

// On a match, rest points into text itself, so it lives as long as text does; otherwise it is left
// untouched.
bool StartsWithNoCase(const char* text, const char* prefix, const char** rest) {
  size_t n = strlen(prefix);
  if (strncasecmp(text, prefix, n) != 0) return false;
  *rest = text + n;
  return true;
}

// Both parameters must be recognised: protocol="application/pkcs7-signature" with micalg=sha1
// passes, while a missing micalg fails because Same rejects null. On false, MIME_ClassForType
// treats the part as an ordinary multipart.
bool SignedIsPKCS7(MimeHeaderSet* headers) {
  if (!headers) return false;
  char* value = MimeHeaderSet_Lookup(headers, "Content-Type", false, false);
  if (!value) return false;
  char* protocol = MimeHeaderSet_Param(value, "protocol", nullptr, nullptr);
  char* micalg = MimeHeaderSet_Param(value, "micalg", nullptr, nullptr);
  free(value);
  bool ok = (Same(protocol, "application/x-pkcs7-signature") || Same(protocol, "application/pkcs7-signature"));
  bool alg = false;
  for (const char* a : {"rsa-md5", "sha1", "sha-1", "rsa-sha1", "rsa-sha-1", "rsa-sha", "rsa-md2"})
    if (Same(micalg, a)) alg = true;
  free(protocol);
  free(micalg);
  return ok && alg;
}

}  // namespace

MimeObjectClass mimeObjectClass =
    MIME_ClassRecord<MimeObjectClass>("MimeObject", sizeof(MimeObject), nullptr, SetupObject);

// Fills a class record on first use; later calls return at once.
int MIME_SetupClass(MimeObjectClass* clazz) {
  if (!clazz) return -1;
  if (clazz->class_ready) return 0;
  if (!clazz->class_setup) return -1;
  // The parent's own record must be ready too, since an overriding routine calls its parent
  // through that record's slots.
  if (clazz->superclass && !clazz->superclass->class_ready) {
    int status = MIME_SetupClass(clazz->superclass);
    if (status < 0) return status;
  }
  MimeObjectClass* chain[32];
  int n = 0;
  for (MimeObjectClass* c = clazz; c && n < 32; c = c->superclass) {
    if (!c->class_setup) return -1;
    chain[n++] = c;
  }
  // The chain was collected from the class upwards, so it is run backwards. For C derived from B
  // derived from A it holds C, B, A, and the set-ups run as A, B, C, all on C's record.
  for (int k = n - 1; k >= 0; --k) {
    int status = chain[k]->class_setup(clazz);
    if (status < 0) return status;
  }
  // Set after every set-up has succeeded, so a class that failed is tried again at its next use.
  clazz->class_ready = 1;
  return 0;
}

// A class counts as its own subclass; a null class gives false.
bool MIME_IsSubclass(const MimeObjectClass* clazz, const MimeObjectClass* ancestor) {
  for (; clazz; clazz = clazz->superclass)
    if (clazz == ancestor) return true;
  return false;
}

bool MIME_IsA(const MimeObject* obj, const void* ancestor) {
  return obj && MIME_IsSubclass(obj->clazz, static_cast<const MimeObjectClass*>(ancestor));
}

// The object gets its own copy of the headers, so the caller keeps and frees the set it passed.
// The memory is zero-filled: parent and options are still null when init runs, and the caller
// fills them in before begin.
MimeObject* MIME_NewObject(MimeObjectClass* clazz, MimeHeaderSet* headers, const char* contentType) {
  if (!clazz || MIME_SetupClass(clazz) < 0) return nullptr;
  MimeHeaderSet* copy = nullptr;
  if (headers && !(copy = MimeHeaderSet_Copy(headers))) return nullptr;
  auto* obj = static_cast<MimeObject*>(calloc(1, clazz->instance_size));
  if (!obj) {
    MimeHeaderSet_Free(copy);
    return nullptr;
  }
  obj->clazz = clazz;
  obj->headers = copy;
  obj->holds_attachment = 0;
  // An empty type is not stored, which lets ObjectInit take it from the headers. Init has not run
  // yet, so a failure is undone by hand here, not through destroy.
  if (contentType && *contentType && !(obj->content_type = strdup(contentType))) {
    MimeHeaderSet_Free(copy);
    free(obj);
    return nullptr;
  }
  // From here on destroy releases the headers and strings, so freeing them here as well would be a
  // double free.
  if (clazz->init(obj) < 0) {
    clazz->destroy(obj);
    free(obj);
    return nullptr;
  }
  return obj;
}

void MIME_FreeObject(MimeObject* obj) {
  if (!obj) return;
  obj->clazz->destroy(obj);
  free(obj);
}

// Picks a class by type, then may downgrade it to a link. With exactOnly a type without a class of
// its own gives null; without it, text/x-foo becomes plain text, multipart/x-foo mixed, and
// image/x-foo an external object.
MimeObjectClass* MIME_ClassForType(const char* type, MimeHeaderSet* headers, MimeViewOptions* options, bool exactOnly) {
  MimeObjectClass* c = nullptr;
  const char* rest = nullptr;
  if (!type || !*type || Same(type, "text")) {
    c = &mimeUntypedTextClass;
  } else if (StartsWithNoCase(type, "text/", &rest)) {
    if (Same(rest, "html")) c = &mimeInlineTextHTMLClass;
    else if (Same(rest, "plain")) c = &mimeInlineTextPlainClass;
    else if (Same(rest, "x-vcard")) c = &mimeInlineTextVCardClass;
    else if (Same(rest, "calendar")) c = &mimeInlineTextCalendarClass;
    else if (Same(rest, "enriched")) c = &mimeInlineTextEnrichedClass;
    else if (Same(rest, "richtext")) c = &mimeInlineTextRichtextClass;
    else if (!exactOnly) c = &mimeInlineTextPlainClass;
  } else if (StartsWithNoCase(type, "multipart/", &rest)) {
    if (Same(rest, "alternative")) c = &mimeMultipartAlternativeClass;
    else if (Same(rest, "related")) c = &mimeMultipartRelatedClass;
    else if (Same(rest, "digest")) c = &mimeMultipartDigestClass;
    else if (Same(rest, "appledouble") || Same(rest, "header-set")) c = &mimeMultipartAppleDoubleClass;
    else if (Same(rest, "parallel")) c = &mimeMultipartParallelClass;
    else if (Same(rest, "mixed")) c = &mimeMultipartMixedClass;
    else if (Same(rest, "signed") && SignedIsPKCS7(headers)) c = &mimeMultipartSignedPKCS7Class;
    else if (!exactOnly) c = &mimeMultipartMixedClass;
  } else if (StartsWithNoCase(type, "message/", &rest)) {
    if (Same(rest, "rfc822") || Same(rest, "news")) c = &mimeMessageClass;
    else if (Same(rest, "external-body")) c = &mimeExternalBodyClass;
    else if (Same(rest, "partial")) c = &mimeExternalObjectClass;
    else if (!exactOnly) c = &mimeInlineTextPlainClass;
  } else if (Same(type, "image/gif") || Same(type, "image/jpeg") || Same(type, "image/pjpeg") ||
             Same(type, "image/png") || Same(type, "image/x-xbitmap") || Same(type, "image/x-xbm") ||
             Same(type, "image/xbm")) {
    c = &mimeInlineImageClass;
  } else if (Same(type, "application/x-pkcs7-mime") || Same(type, "application/pkcs7-mime")) {
    c = &mimeEncryptedPKCS7Class;
  } else if (Same(type, "application/pgp") || Same(type, "application/x-pgp-message")) {
    c = &mimeInlineTextPlainClass;
  } else if (Same(type, "x-sun-attachment")) {
    c = &mimeSunAttachmentClass;
  } else if (!exactOnly) {
    c = &mimeExternalObjectClass;
  }
  if (!c) return nullptr;

  // First text shown, the rest as links: a text part without a file name stays inline and sets
  // first_text_seen, so the next text part becomes an external object. A named text part is a link
  // even when first. Containers stay as they are, but a message does so just when one part is
  // wanted.
  if (options && options->attachments_as_links) {
    MimeRenderState* rs = options->render_state;
    bool seen = rs && rs->first_text_seen;
    bool keep = (MIME_IsSubclass(c, &mimeContainerClass) && c != &mimeMessageClass) ||
                (c == &mimeMessageClass && options->part_wanted);
    if (MIME_IsSubclass(c, &mimeInlineTextClass)) {
      char* name = headers ? MimeHeaderSet_FileName(headers) : nullptr;
      if (seen || name) c = &mimeExternalObjectClass;
      free(name);
    } else if (!keep) {
      c = &mimeExternalObjectClass;
    }
    // Any part that is not kept sets the flag, an image too, so text that follows a leading image
    // becomes a link.
    if (rs && !keep) rs->first_text_seen = 1;
  }
  if (MIME_SetupClass(c) < 0) return nullptr;
  return c;
}

// Settles the type before the class: a vague type may be replaced by one looked up from the file
// name, and the disposition may then turn the part into an attachment.
MimeObject* MIME_CreateObject(const char* type, MimeHeaderSet* headers, MimeViewOptions* options) {
  static int guessing = -1;
  // -1 means the preference has not been read; it is read once, so a later change has no effect
  // until the program restarts.
  if (guessing < 0) {
    bool on = false;
    guessing = (PREF_ReadBool("mailnews.autolookup_unknown_mime_types", &on) == 0 && on) ? 1 : 0;
  }
  char* looked = nullptr;
  if (headers && options && options->type_for_file && !Same(type, "application/applefile") &&
      !Same(type, "multipart/appledouble")) {
    bool look = !type || !*type || Same(type, "application/octet-stream") ||
                Same(type, "application/x-unknown-content-type") || guessing == 1;
    if (look) {
      if (char* name = MimeHeaderSet_FileName(headers)) {
        looked = options->type_for_file(name, options->stream_closure);
        free(name);
        // An answer of "unknown" says no more than the declared type, which is then used instead.
        if (looked && Same(looked, "application/x-unknown-content-type")) {
          free(looked);
          looked = nullptr;
        }
      }
    }
  }
  MimeObjectClass* c = MIME_ClassForType(looked ? looked : type, headers, options, false);
  if (!c) {
    free(looked);
    return nullptr;
  }
  // A disposition other than inline, such as attachment, makes an image or an enclosed message an
  // external object. Other containers and vCards are exempt, and so is everything when one part is
  // wanted, since that part has to be rendered itself.
  bool container = MIME_IsSubclass(c, &mimeContainerClass) && c != &mimeMessageClass;
  if (!(options && options->part_wanted) && !container && c != &mimeInlineTextVCardClass && headers) {
    char* disposition = MimeHeaderSet_Lookup(headers, "Content-Disposition", true, false);
    if (disposition && !Same(disposition, "inline")) c = &mimeExternalObjectClass;
    free(disposition);
    if (MIME_SetupClass(c) < 0) {
      free(looked);
      return nullptr;
    }
  }
  MimeObject* obj = MIME_NewObject(c, headers, type);
  // The stored type must agree with the class chosen from the looked-up name. The string passes to
  // the object, and clearing looked keeps the free below from releasing it.
  if (obj && looked) {
    free(obj->content_type);
    obj->content_type = looked;
    looked = nullptr;
  }
  free(looked);
  return obj;
}

MimeObject* MIME_CreateChildObject(const MimeObject* parent, const char* contentType, MimeHeaderSet* headers,
                                   MimeViewOptions* options) {
  MimeObject* obj = MIME_CreateObject(contentType, headers, options);
  // A leaf adds no further levels, so it is returned at any depth.
  if (!obj || !MIME_IsSubclass(obj->clazz, &mimeContainerClass)) return obj;
  // Every line goes down through each level above its part: unbounded
  // nesting makes a message cost the square of its size, and the stack grow
  // with it.
  int depth = 1;
  // Counts the new object and its ancestors, stopping at the limit. With 98 ancestors depth is 99
  // and the container stays; with 99 it reaches 100 and plain text takes its place.
  for (const MimeObject* p = parent; p && depth < kMimeMaxNesting; p = p->parent) ++depth;
  if (depth < kMimeMaxNesting) return obj;
  MIME_FreeObject(obj);
  return MIME_NewObject(&mimeInlineTextPlainClass, headers, "text/plain");
}

int MIME_WriteOutput(MimeViewOptions* o, const char* bytes, int32_t length, bool userVisible) {
  if (!o || !o->output_write || !o->render_state) return 0;
  void* closure = o->output_closure ? o->output_closure : o->stream_closure;
  MimeRenderState* rs = o->render_state;
  // A separator is drawn late, just before the next visible write. At the start, suppression
  // swallows the first request; once something visible is out, the next request puts a rule before
  // the following write. Invisible writes leave the request waiting.
  if (rs->separator_pending && userVisible) {
    rs->separator_pending = 0;
    if (rs->separator_suppressed) {
      rs->separator_suppressed = 0;
    } else {
      static const char kRule[] = "<HR WIDTH=\"90%\" SIZE=4>";
      int status = o->output_write(kRule, sizeof kRule - 1, closure);
      if (status < 0) return status;
      rs->separator_suppressed = 0;
    }
  }
  // Visible output ends the suppression even when no separator was pending, so a request after it
  // does draw a rule.
  if (userVisible) rs->separator_suppressed = 0;
  if (length > 0) {
    int status = o->output_write(bytes, length, closure);
    if (status < 0) return status;
  }
  return 0;
}

int MIME_ObjectTakeSplitLine(MimeObject* obj, char* line, int32_t length) {
  // Each nesting level would otherwise copy every line of its body once more.
  const bool splits =
      obj->clazz->take_buffer == ObjectTakeBuffer || obj->clazz->take_buffer == mimeMessageClass.take_buffer;
  // A held fragment has to be joined with this line first, and a closed object has to refuse it,
  // so both take the ordinary route. So does "a\r\n", while "a\n" is taken in place. The length
  // test keeps line[-1] from being read.
  if (splits && !obj->closed && obj->line_buffer_fill == 0 && length > 0 && line[length - 1] == '\n' &&
      (length < 2 || line[length - 2] != '\r'))
    return MSG_EmitLine(line, length, true, LineToClass, obj);
  return obj->clazz->take_buffer(line, length, obj);
}

int MIME_ObjectWrite(MimeObject* obj, const char* bytes, int32_t length, bool userVisible) {
  // A silenced object reports success, so callers can write without checking output first.
  if (!obj->output) return 0;
  // The first object that really writes opens the output, and so its type and file name are the
  // ones announced.
  if (obj->options && obj->options->render_state && !obj->options->render_state->output_started) {
    int status = MIME_BeginOutput(obj, nullptr);
    if (status < 0) return status;
  }
  return MIME_WriteOutput(obj->options, bytes, length, userVisible);
}

// Just sets a flag: repeated requests before one write give a single rule, and a request after the
// last visible write gives none.
void MIME_RequestSeparator(MimeObject* obj) {
  if (obj && obj->options && obj->options->render_state) obj->options->render_state->separator_pending = 1;
}

int MIME_BeginOutput(MimeObject* obj, const char* type) {
  MimeViewOptions* o = obj ? obj->options : nullptr;
  if (!o || !o->render_state || o->render_state->output_started) return 0;
  if (!o->output_begin) {
    // Marked as started without a callback too, so that later writes do not come back here.
    o->render_state->output_started = 1;
    return 0;
  }
  char *name = nullptr, *macType = nullptr, *macCreator = nullptr;
  if (obj->headers) {
    name = MimeHeaderSet_FileName(obj->headers);
    if (char* value = MimeHeaderSet_Lookup(obj->headers, "Content-Type", false, false)) {
      macType = MimeHeaderSet_Param(value, "x-mac-type", nullptr, nullptr);
      macCreator = MimeHeaderSet_Param(value, "x-mac-creator", nullptr, nullptr);
      // The options own this string. A Content-Type without a charset parameter clears the earlier
      // default.
      free(o->default_charset);
      o->default_charset = MimeHeaderSet_Param(value, "charset", nullptr, nullptr);
      free(value);
    }
  }
  const char* t = type ? type : obj->content_type ? obj->content_type : "text/plain";
  // The charset field exists just in text objects, so the class is checked before the cast.
  const char* charset = MIME_IsA(obj, &mimeInlineTextClass) ? static_cast<MimeInlineText*>(obj)->charset : nullptr;
  // The name and Mac strings are freed right after this call, so the callback must copy what it
  // wants to keep.
  int status = o->output_begin(t, charset, name, macType, macCreator, o->stream_closure);
  free(name);
  free(macType);
  free(macCreator);
  // Set whatever the callback returned: a failure is reported once, and the output is not opened a
  // second time.
  o->render_state->output_started = 1;
  return status;
}
