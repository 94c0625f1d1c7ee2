// Signed and encrypted parts. A multipart/signed keeps its first part's bytes
// while a digest sees their canonical form (lines joined by CR LF, without
// the line end before the next boundary) and hands the second part to a
// signature checker; at the end it shows the first part as ordinary MIME
// under a verdict stamp. The PKCS #7 checker supplies the digests of the
// micalg names and detached-signature verification. An encrypted part
// removes its transfer encoding, feeds a decryptor of its subclass, splits
// the decrypted bytes into headers and body and shows them as one child.
//
// Kept bytes live in spill buffers (memory, then a private temporary file);
// a part of any size streams through.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "mail/store/msglines.h"
#include "mime/mimeobj.h"
#include "security/ssl/pkcs7.h"
#include "security/ssl/smime.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

namespace {

// Both container classes here hold back their content until the input ends, then build one child
// and feed it. For a signed part, SignedTakeLine lets the multipart class parse each line, follows
// along in signed_state, and calls the checker hooks in the order verify_begin, body_hash,
// body_done, signature_begin, signature_hash; SignedInputDone adds signature_done and the verdict.
// For an encrypted part, bytes run from EncryptedTakeBuffer through the transfer decoder and the
// decrypt hooks to DecryptedLine, and EncryptedInputDone shows the result. The hooks keep their
// state behind verify_data or decrypt_data, which lives until the part is destroyed.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }
// The cast is unchecked: the object's class must be this one or derive from it.
MimeMultipartSignedClass* SC(MimeObject* obj) { return static_cast<MimeMultipartSignedClass*>(obj->clazz); }
MimeEncryptedClass* EC(MimeObject* obj) { return static_cast<MimeEncryptedClass*>(obj->clazz); }
int32_t ChildCount(MimeObject* obj) { return static_cast<MimeContainer*>(obj)->child_count; }
MimeObject* FirstChild(MimeObject* obj) {
  auto* c = static_cast<MimeContainer*>(obj);
  return c->child_count ? c->children[0] : nullptr;
}

// Shortens the length by one line end at most and leaves the bytes alone: "ab\r\n" goes from 4 to
// 2, "ab\n" from 3 to 2. A lone CR at the end is cut too.
int32_t CutLineEnd(const char* line, int32_t length) {
  if (length > 0 && line[length - 1] == '\n') --length;
  if (length > 0 && line[length - 1] == '\r') --length;
  return length;
}

// `*wanted` tells the two null results apart. False means that nothing needs decoding, a missing
// encoding included; true with a null result means that the decoder could not be made, which
// callers report as -207.
MimeDecoder* DecoderFor(const char* encoding, MimeConverterOutput output, void* closure, bool* wanted) {
  *wanted = true;
  if (Same(encoding, "base64")) return MIME_MakeBase64Decoder(output, closure);
  if (Same(encoding, "quoted-printable")) return MIME_MakeQPDecoder(output, closure);
  if (Same(encoding, "x-uuencode") || Same(encoding, "x-uue") || Same(encoding, "uuencode") || Same(encoding, "uue"))
    return MIME_MakeUUDecoder(output, closure);
  *wanted = false;
  return nullptr;
}

// The security library's error when it has one, else -1.
int LastSecurityError() {
  int32_t e = SERR_Get();
  return e < 0 ? e : -1;
}

// Takes ownership of html and frees it whether or not the write succeeds. Null, from a hook that
// built no markup, is an error.
int WriteHtml(MimeObject* obj, char* html) {
  if (!html) return -1;
  int status = MIME_ObjectWrite(obj, html, static_cast<int32_t>(strlen(html)), false);
  free(html);
  return status;
}

// The after-headers hook once per conversion, with the given headers.
int AfterHeaders(MimeObject* obj, MimeHeaderSet* headers) {
  MimeViewOptions* o = obj->options;
  MimeRenderState* rs = o->render_state;
  if (!rs || !o->after_headers_html || rs->after_headers_done) return 0;
  char* text = o->after_headers_html(nullptr, o->link_closure, headers);
  // Set before the text is looked at, so a hook that returned nothing is not asked again.
  rs->after_headers_done = 1;
  if (!text) return 0;
  return WriteHtml(obj, text);
}

int FeedChild(const char* bytes, int32_t length, void* closure) {
  auto* child = static_cast<MimeObject*>(closure);
  return child->clazz->take_buffer(bytes, length, child);
}
// The closure is the view options, not a child as in FeedChild. Callers pick this one only when
// part_write is set.
int FeedPartWrite(const char* bytes, int32_t length, void* closure) {
  auto* o = static_cast<MimeViewOptions*>(closure);
  return o->part_write(bytes, length, o->stream_closure);
}

// --- multipart/signed -------------------------------------------------------

void SignedReleaseBuffers(MimeObject* obj) {
  auto* s = static_cast<MimeMultipartSigned*>(obj);
  MimePartBuffer_Free(s->body_bytes);
  // Each pointer is cleared after its release, because this runs more than once: after the content
  // is shown, when the input ends and at destroy.
  s->body_bytes = nullptr;
  MimeHeaderSet_Free(s->body_headers);
  s->body_headers = nullptr;
  MimeHeaderSet_Free(s->signature_headers);
  s->signature_headers = nullptr;
  if (s->signature_decoder) MIME_FreeDecoder(s->signature_decoder, true);
  s->signature_decoder = nullptr;
  // Puts both state machines in their last state, in which SignedTakeLine hands nothing more to
  // the checker.
  s->state = 4;
  s->signed_state = 8;
}

int SignedInit(MimeObject* obj) {
  // The values, as SignedTakeLine moves them: 0 before the first boundary, 1 at it, 2 in the first
  // part's headers, 3 at the empty line that ends them, 4 in its body, 5 from the next boundary
  // through the signature's headers, 6 at their empty line, 7 in the signature, 8 past it.
  static_cast<MimeMultipartSigned*>(obj)->signed_state = 0;
  return mimeMultipartClass.init(obj);
}

void SignedDestroy(MimeObject* obj) {
  auto* s = static_cast<MimeMultipartSigned*>(obj);
  // The multipart's destroy ends the input first, which may still show the
  // body; the buffers go after that.
  mimeMultipartClass.destroy(obj);
  SignedReleaseBuffers(obj);
  if (s->verify_data) SC(obj)->verify_free(s->verify_data);
  s->verify_data = nullptr;
}

// Replaces the multipart's make_child while lines come in. No child is made yet, because the
// verdict has to be written above it; only the multipart's state moves on. SignedShowContent calls
// the real method later.
int SignedMakeChild(MimeObject* obj) {
  static_cast<MimeMultipart*>(obj)->state = 2;
  return 0;
}

int SignedChildLine(MimeObject* obj, char* line, int32_t length, bool first) {
  auto* s = static_cast<MimeMultipartSigned*>(obj);
  // The child is made only after the input has ended, so a line that comes with a child present is
  // an error.
  if (ChildCount(obj)) return -1;
  // signed_state still has its value from before this line, as SignedTakeLine updates it after the
  // multipart code has run: the first body line arrives in state 3, later ones in state 4.
  if (s->signed_state <= 3 && !s->body_bytes && !(s->body_bytes = MimePartBuffer_New())) return -207;
  if (s->signed_state <= 4) {
    length = CutLineEnd(line, length);
    int status = 0;
    // The line end goes before each later line, not after each line, so the break that belongs to
    // the next boundary is not kept: "a" and "b" are stored as "a\nb".
    if (!first && (status = MimePartBuffer_Write(s->body_bytes, "\n", 1)) < 0) return status;
    return length > 0 ? MimePartBuffer_Write(s->body_bytes, line, length) : 0;
  }
  // Lines of the signature part and of any part after it are dropped.
  return 0;
}

int SignedEndChild(MimeObject* obj) {
  auto* s = static_cast<MimeMultipartSigned*>(obj);
  MimePartBuffer_CloseFile(s->body_bytes);
  // Headers that are still needed have been moved to body_headers or signature_headers by now,
  // which leaves child_headers null.
  MimeHeaderSet_Free(s->child_headers);
  s->child_headers = nullptr;
  return ChildCount(obj) ? -1 : 0;
}

// Lets the transfer decoder write into the checker. The closure is the part, since both the class
// hook and verify_data are found through it.
int SignatureHashThunk(const char* bytes, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  return SC(obj)->signature_hash(bytes, length, static_cast<MimeMultipartSigned*>(obj)->verify_data);
}

int SignedTakeLine(char* line, int32_t length, MimeObject* obj) {
  auto* s = static_cast<MimeMultipartSigned*>(obj);
  MimeMultipartSignedClass* k = SC(obj);
  // The multipart class does the parsing; its state before and after the line shows what kind of
  // line it was.
  int before = s->state;
  int status = mimeMultipartClass.take_line(line, length, obj);
  if (status < 0) return status;
  bool boundary = false;
  if (s->state != before) {
    // As used here, a change to 1 is a boundary, to 2 the end of a part's headers, to 3 the first
    // body line and to 4 the end of the parts.
    switch (s->state) {
      case 1:
        boundary = true;
        if (s->signed_state == 0) s->signed_state = 1;
        else if (s->signed_state == 3 || s->signed_state == 4) s->signed_state = 5;
        else if (s->signed_state == 6 || s->signed_state == 7) s->signed_state = 8;
        break;
      case 2:
        if (s->signed_state == 1) {
          s->signed_state = 3;
          // The part has no header lines, so this empty line is the first one hashed and takes no
          // CR LF before it.
          s->first_line = 1;
        } else if (s->signed_state == 2) {
          s->signed_state = 3;
        } else if (s->signed_state == 5) {
          s->signed_state = 6;
        } else {
          s->signed_state = 8;
        }
        break;
      case 3:
        if (s->signed_state == 3) s->signed_state = 4;
        else if (s->signed_state == 6) s->signed_state = 7;
        break;
      case 4: s->signed_state = 8; break;
      default: break;
    }
  }
  switch (s->signed_state) {
    case 1:
    case 2:
    case 3:
    case 4: {
      if (s->signed_state == 3 && !s->body_headers) {
        // Moved, not copied: SignedEndChild frees whatever child_headers still holds at the end of
        // the part.
        s->body_headers = s->child_headers;
        s->child_headers = nullptr;
      }
      // The digest starts at the first boundary and not at the body, because the signature covers
      // the first part's headers too.
      if (!s->verify_data) {
        SERR_Set(0);
        if (!(s->verify_data = k->verify_begin(obj))) return LastSecurityError();
      }
      // The boundary line itself is not part of the signed bytes.
      if (boundary) return 0;
      bool firstHashed = s->first_line || s->signed_state == 1;
      s->first_line = 0;
      if (s->signed_state == 1) s->signed_state = 2;
      int32_t n = CutLineEnd(line, length);
      // CR LF goes in front of each line but the first, so the one before the next boundary is
      // never hashed. Header "A: b", an empty line and body "hi" give "A: b\r\n\r\nhi", whether
      // the input ended its lines with LF or CR LF.
      if (!firstHashed && (status = k->body_hash("\r\n", 2, s->verify_data)) < 0) return status;
      return n > 0 ? k->body_hash(line, n, s->verify_data) : 0;
    }
    case 5:
      // The signature's header lines pass through state 5 as well; only the boundary that entered
      // it ends the digest.
      if (boundary && s->verify_data) return k->body_done(s->verify_data, false);
      return 0;
    case 6: {
      s->signature_headers = s->child_headers;
      s->child_headers = nullptr;
      char* encoding = MimeHeaderSet_Lookup(s->signature_headers, "Content-Transfer-Encoding", true, false);
      bool wanted = false;
      s->signature_decoder = DecoderFor(encoding, SignatureHashThunk, obj, &wanted);
      free(encoding);
      if (wanted && !s->signature_decoder) return -207;
      // Has to come before the first decoded byte: the PKCS #7 signature_hash refuses bytes until
      // this call has made its decoder.
      if ((status = k->signature_begin(s->verify_data, obj, s->signature_headers)) < 0) return status;
      // Moved on by hand, so that this setup runs for one line only.
      s->signed_state = 7;
      // The empty line that ended the headers carries nothing; fed raw to a
      // binary signature it would be a stray byte.
      if (!s->signature_decoder) return 0;
      return MIME_DecodeBuffer(s->signature_decoder, line, length) < 0 ? -1 : 0;
    }
    case 7:
      if (s->signature_decoder) {
        int decoded = MIME_DecodeBuffer(s->signature_decoder, line, length);
        return decoded < 0 ? decoded : 0;
      }
      // Without a transfer encoding the line goes in with its line end, unlike a body line, since
      // these are the signature's own bytes.
      return k->signature_hash(line, length, s->verify_data);
    default: return 0;
  }
}

int SignedShowContent(MimeObject* obj) {
  auto* s = static_cast<MimeMultipartSigned*>(obj);
  MimeViewOptions* o = obj->options;
  int status = 0;
  // Raw output passed the lines through already.
  if (obj->output && o && !o->html_output && o->output_write) return 0;
  if (o && o->header_mode != 5 && o->html_output && o->output_write && s->verify_data) {
    if ((status = WriteHtml(obj, SC(obj)->verdict_html(s->verify_data))) < 0) return status;
    // Climbs to the object just below the root. With a root, a part A in it and this part in A, it
    // stops at A, whose headers go to the hook; a part directly under the root gives its own.
    MimeObject* below = obj;
    while (below->parent && below->parent->parent) below = below->parent;
    if ((status = AfterHeaders(obj, below->headers)) < 0) return status;
  }
  MimeHeaderSet_Free(s->child_headers);
  // The multipart's make_child works from child_headers. Clearing body_headers keeps
  // SignedReleaseBuffers from freeing the same set.
  s->child_headers = s->body_headers;
  s->body_headers = nullptr;
  // Named through the multipart class on purpose: the object's own make_child is SignedMakeChild,
  // which makes nothing.
  if ((status = mimeMultipartClass.make_child(obj)) < 0) return status;
  if (ChildCount(obj) != 1) return -1;
  MimeObject* child = FirstChild(obj);
  // The part callbacks are used only for a child that is not itself a multipart; a multipart child
  // is fed its bytes as usual.
  bool decomposing = o && o->decompose && !MIME_IsA(child, &mimeMultipartClass);
  if (o && o->decompose) {
    o->body_was_signed = 1;
    if (decomposing && o->part_begin && (status = o->part_begin(o->stream_closure, child->headers)) < 0) return status;
  }
  if (s->body_bytes) {
    MimePartBuffer_CloseFile(s->body_bytes);
    // When the bytes go to part_write, the child gets none of them, yet it is still ended and
    // finished below.
    status = decomposing && o->part_write ? MimePartBuffer_Read(s->body_bytes, FeedPartWrite, o)
                                          : MimePartBuffer_Read(s->body_bytes, FeedChild, child);
    if (status < 0) return status;
  }
  SignedReleaseBuffers(obj);
  if ((status = child->clazz->input_done(child, false)) < 0) return status;
  if ((status = child->clazz->finish(child, false)) < 0) return status;
  if (decomposing && o->part_end && (status = o->part_end(o->stream_closure)) < 0) return status;
  MIME_RequestSeparator(obj);
  return 0;
}

int SignedInputDone(MimeObject* obj, bool aborting) {
  auto* s = static_cast<MimeMultipartSigned*>(obj);
  if (obj->closed) return 0;
  int status = 0;
  // A last line without its line end (often the closing boundary).
  if (!aborting && obj->line_buffer_fill > 0) {
    // Comes before signature_done, because this line may hold the last bytes of the signature.
    status = obj->clazz->take_line(obj->line_buffer, obj->line_buffer_fill, obj);
    obj->line_buffer_fill = 0;
  }
  // State 5 or later means that the boundary after the first part was seen. This runs on an abort
  // too, with the flag passed on.
  if (s->signed_state >= 5 && s->verify_data) {
    int done = SC(obj)->signature_done(s->verify_data, aborting);
    if (status >= 0) status = done;
  }
  // An error from a line or a hook keeps the content from being shown. A signature that merely
  // does not verify is no error: the content appears under its verdict.
  if (!aborting && status >= 0) status = SignedShowContent(obj);
  SignedReleaseBuffers(obj);
  int parent = mimeMultipartClass.input_done(obj, aborting);
  return status < 0 ? status : parent;
}

// Sets none of the checker hooks; a subclass has to supply those called above.
int SetupSigned(MimeObjectClass* r) {
  auto* m = static_cast<MimeMultipartClass*>(r);
  r->init = SignedInit;
  r->destroy = SignedDestroy;
  r->take_line = SignedTakeLine;
  r->input_done = SignedInputDone;
  m->make_child = SignedMakeChild;
  m->end_child = SignedEndChild;
  m->child_line = SignedChildLine;
  return 0;
}

// --- the PKCS #7 checker ------------------------------------------------------

struct MimePkcs7VerifyState {
  int32_t digest_algorithm;
  SecDigestContext* digest_context;
  SecPkcs7Decoder* decoder;
  SecPkcs7Info* content_info;
  char* signer;
  // 0 while all went well, otherwise the first error noted. signature_status does the same for
  // decoding and verification.
  int32_t digest_status;
  int32_t signature_status;
  unsigned char* digest;
  uint32_t digest_length;
  // Not owned: the part owns this state through verify_data.
  MimeObject* object;
  unsigned char inside_encrypted;
  unsigned char stamp_in_table;
};

// Keeps the first error and ignores later ones. Callers clear the library's error with SERR_Set(0)
// before the call they watch; otherwise an older error would be recorded as this message's.
void NoteError(int32_t* status) {
  if (*status == 0 && SERR_Get() < 0) *status = SERR_Get();
}

// Ignores case. 0 stands for a missing or unknown name; Pkcs7VerifyBegin then returns null, and
// the signed part ends in an error, not in a verdict.
int32_t AlgorithmOf(const char* micalg) {
  if (Same(micalg, "rsa-md5")) return SPKCS7_DIGEST_MD5;
  for (const char* a : {"sha1", "sha-1", "rsa-sha1", "rsa-sha-1", "rsa-sha"})
    if (Same(micalg, a)) return SPKCS7_DIGEST_SHA1;
  if (Same(micalg, "rsa-md2")) return SPKCS7_DIGEST_MD2;
  return 0;
}

void Pkcs7VerifyFree(void* data) {
  auto* v = static_cast<MimePkcs7VerifyState*>(data);
  if (!v) return;
  free(v->signer);
  if (v->digest_context) SDIGEST_Free(v->digest_context);
  // A decoder is ended by finishing it. For a signature given up halfway this may still return an
  // info, which has to be released as well.
  if (v->decoder)
    if (SecPkcs7Info* left = SPKCS7_DecoderFinish(v->decoder)) SPKCS7_Release(left);
  if (v->content_info) SPKCS7_Release(v->content_info);
  free(v->digest);
  free(v);
}

void* Pkcs7VerifyBegin(MimeObject* obj) {
  // micalg is read from the multipart's own Content-Type, so the algorithm is known before the
  // first line has to be hashed.
  char* value = MimeHeaderSet_Lookup(obj->headers, "Content-Type", false, false);
  char* micalg = value ? MimeHeaderSet_Param(value, "micalg", nullptr, nullptr) : nullptr;
  free(value);
  int32_t algorithm = AlgorithmOf(micalg);
  free(micalg);
  if (!algorithm) return nullptr;
  auto* v = static_cast<MimePkcs7VerifyState*>(calloc(1, sizeof(MimePkcs7VerifyState)));
  if (!v) return nullptr;
  v->digest_algorithm = algorithm;
  v->object = obj;
  SERR_Set(0);
  v->digest_context = SDIGEST_New(static_cast<unsigned>(algorithm));
  if (v->digest_context) SDIGEST_Start(v->digest_context);
  NoteError(&v->digest_status);
  if (!v->digest_context || v->digest_status) {
    Pkcs7VerifyFree(v);
    return nullptr;
  }
  MimeObject* parent = obj->parent;
  v->stamp_in_table = MIME_StampInHeaderTable(parent);
  v->inside_encrypted = MIME_IsEncryptedLayer(parent);
  // Inside an encrypted layer the parent is that layer, so the header table is looked for one
  // level further up.
  if (v->inside_encrypted && !v->stamp_in_table && parent) v->stamp_in_table = MIME_StampInHeaderTable(parent->parent);
  return v;
}

int Pkcs7BodyHash(const char* bytes, int32_t length, void* data) {
  auto* v = static_cast<MimePkcs7VerifyState*>(data);
  if (!v || !v->digest_context) return -1;
  if (length <= 0) return 0;
  SERR_Set(0);
  // A digest error is noted but not returned, so the message can still be shown; Pkcs7VerdictHtml
  // calls it valid only while digest_status is 0.
  if (SDIGEST_Feed(v->digest_context, reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(length)) != 0)
    NoteError(&v->digest_status);
  return 0;
}

int Pkcs7BodyDone(void* data, bool) {
  auto* v = static_cast<MimePkcs7VerifyState*>(data);
  if (!v || !v->digest_context) return -1;
  uint32_t size = SDIGEST_LengthOfType(static_cast<unsigned>(v->digest_algorithm));
  free(v->digest);
  if (!(v->digest = static_cast<unsigned char*>(malloc(size ? size : 1)))) return -207;
  SERR_Set(0);
  if (SDIGEST_Finish(v->digest_context, v->digest, &v->digest_length, size) != 0) NoteError(&v->digest_status);
  SDIGEST_Free(v->digest_context);
  // With the context gone, any further body bytes are refused with -1.
  v->digest_context = nullptr;
  return 0;
}

int Pkcs7SignatureBegin(void* data, MimeObject* obj, MimeHeaderSet* headers) {
  auto* v = static_cast<MimePkcs7VerifyState*>(data);
  if (!v || !headers) return -1;
  char* type = MimeHeaderSet_Lookup(headers, "Content-Type", true, false);
  bool known = Same(type, "application/x-pkcs7-signature") || Same(type, "application/pkcs7-signature");
  free(type);
  // A second part of any other type is an error, which SignedTakeLine passes up.
  if (!known) return -1;
  MimeViewOptions* o = obj->options;
  SERR_Set(0);
  v->decoder = SPKCS7_DecoderStart(nullptr, nullptr, o ? reinterpret_cast<SecPasswordFn>(o->password_prompt) : nullptr,
                                   o ? o->password_prompt_arg : nullptr, nullptr, nullptr, SMIME_DecryptAllowed);
  return v->decoder ? 0 : LastSecurityError();
}

int Pkcs7SignatureHash(const char* bytes, int32_t length, void* data) {
  auto* v = static_cast<MimePkcs7VerifyState*>(data);
  if (!v || !v->decoder) return -1;
  if (length <= 0) return 0;
  SERR_Set(0);
  if (SPKCS7_DecoderUpdate(v->decoder, reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(length)) != 0) {
    NoteError(&v->signature_status);
    // Leaves a negative status even when the library gave no error code. The function still
    // returns 0, so a broken signature leads to a verdict and not to a lost message.
    if (v->signature_status >= 0) v->signature_status = -1;
  }
  return 0;
}

int Pkcs7SignatureDone(void* data, bool) {
  auto* v = static_cast<MimePkcs7VerifyState*>(data);
  if (!v) return -1;
  if (!v->decoder) return 0;
  SERR_Set(0);
  v->content_info = SPKCS7_DecoderFinish(v->decoder);
  // Finishing used up the decoder; cleared so that Pkcs7VerifyFree does not finish it again.
  v->decoder = nullptr;
  if (!v->content_info) NoteError(&v->signature_status);
  return 0;
}

char* Pkcs7VerdictHtml(void* data) {
  auto* v = static_cast<MimePkcs7VerifyState*>(data);
  if (!v) return nullptr;
  bool valid = false;
  if (v->content_info) {
    SecDatum digest = {0, v->digest, v->digest_length};
    SERR_Set(0);
    // To be valid, the digest must have been made without error, the signature must match it, and
    // then the signer must be the sender. The digest is the one computed here from the received
    // lines.
    if (v->digest && v->digest_status == 0 &&
        SPKCS7_VerifyDetachedSignature(v->content_info, 4, &digest, v->digest_algorithm, 1)) {
      free(v->signer);
      v->signer = nullptr;
      valid = MIME_SignerMatchesSender(v->object, v->content_info, &v->signer);
      // The signature itself holds, but its signer is not the sender. This has its own code,
      // unless an earlier error is already noted.
      if (!valid && v->signature_status == 0) v->signature_status = SECERR_CERT_ADDR_MISMATCH;
    } else {
      NoteError(&v->signature_status);
      if (v->signature_status >= 0) v->signature_status = -1;
    }
  } else if (v->signature_status >= 0) {
    // No signature part, or one that did not decode.
    v->signature_status = -1;
  }
  MIME_NoteMessageSecurity(v->object->parent, true, v->inside_encrypted);
  MimeViewOptions* o = v->object->options;
  char* link = nullptr;
  // With parts fetched on demand the stamp links to the message's URL with "&allparts" added;
  // otherwise it links to the security advisor.
  if (o && o->parts_on_demand && o->message_url) {
    // After a failure asprintf leaves the pointer undefined, hence the reset.
    if (asprintf(&link, "%s&allparts", o->message_url) < 0) link = nullptr;
  } else {
    link = MIME_SecurityAdvisorUrl(v->object);
  }
  char* html =
      MIME_SecurityStampHtml(v->inside_encrypted, true, valid, o && o->parts_on_demand, v->stamp_in_table, link);
  free(link);
  return html;
}

void Pkcs7VerifyInfo(MimeObject* obj, SecPkcs7Info** info, char** signer, int32_t* digestStatus,
                     int32_t* signatureStatus, bool* flag) {
  auto* v = obj ? static_cast<MimePkcs7VerifyState*>(static_cast<MimeMultipartSigned*>(obj)->verify_data) : nullptr;
  if (flag) *flag = false;
  // Without a state only *flag has been written; the caller's other variables keep what they held.
  if (!v) return;
  // Lent, not given: the state releases it in Pkcs7VerifyFree. The signer, in contrast, is a copy
  // that the caller frees.
  if (info) *info = v->content_info;
  if (signer) *signer = v->signer ? strdup(v->signer) : nullptr;
  if (digestStatus) *digestStatus = v->digest_status;
  if (signatureStatus) *signatureStatus = v->signature_status;
}

int SetupSignedPKCS7(MimeObjectClass* r) {
  auto* k = static_cast<MimeMultipartSignedClass*>(r);
  k->verify_begin = Pkcs7VerifyBegin;
  k->body_hash = Pkcs7BodyHash;
  k->signature_hash = Pkcs7SignatureHash;
  k->body_done = Pkcs7BodyDone;
  k->signature_done = Pkcs7SignatureDone;
  k->signature_begin = Pkcs7SignatureBegin;
  k->verdict_html = Pkcs7VerdictHtml;
  k->verify_free = Pkcs7VerifyFree;
  k->verify_info = Pkcs7VerifyInfo;
  return 0;
}

// --- encrypted ----------------------------------------------------------------

void EncryptedReleaseBuffers(MimeEncrypted* e) {
  // decrypt_data is not released here; it stays until EncryptedDestroy.
  if (e->decoder) MIME_FreeDecoder(e->decoder, true);
  e->decoder = nullptr;
  MimeHeaderSet_Free(e->decrypted_headers);
  e->decrypted_headers = nullptr;
  MimePartBuffer_Free(e->decrypted_body);
  e->decrypted_body = nullptr;
}

// Stands between the transfer decoder and the decryptor; EncryptedTakeBuffer calls it directly
// when there is no transfer encoding.
int EncryptedTakeDecoded(const char* bytes, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  auto* e = static_cast<MimeEncrypted*>(obj);
  return EC(obj)->decrypt_write(bytes, length, e->decrypt_data);
}

int DecryptedLine(char* line, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  auto* e = static_cast<MimeEncrypted*>(obj);
  MimeViewOptions* o = obj->options;
  if (!line || length <= 0 || !line[0]) return -1;
  // Raw output gets the decrypted lines as they are, headers included, and nothing is kept for a
  // child.
  if (obj->output && o && !o->html_output && o->output_write) return MIME_ObjectWrite(obj, line, length, true);
  // The existence of decrypted_body is the switch from headers to body, so it is tested before a
  // line is taken as a header.
  if (e->decrypted_body) return MimePartBuffer_Write(e->decrypted_body, line, length);
  if (!e->decrypted_headers && !(e->decrypted_headers = MimeHeaderSet_New())) return -207;
  int status = MimeHeaderSet_AddLine(line, length, e->decrypted_headers);
  if (status < 0) return status;
  // The empty line joins the headers and then creates the body, so the next line is the first one
  // stored there. From "A: b", an empty line and "hi", only "hi" goes to the body.
  if (line[0] == '\r' || line[0] == '\n') {
    if (e->decrypted_body) return -1;
    if (!(e->decrypted_body = MimePartBuffer_New())) return -207;
  }
  return 0;
}

int DecryptedOutput(const char* bytes, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  // The part's own line buffer is free for decrypted text, because EncryptedTakeBuffer never
  // splits the encrypted input into lines. An unfinished line waits there for the next output or
  // for EncryptedInputDone.
  return MSG_SplitIntoLines(bytes, length, &obj->line_buffer, &obj->line_buffer_size, &obj->line_buffer_fill, true,
                            DecryptedLine, obj);
}

int EncryptedBegin(MimeObject* obj) {
  auto* e = static_cast<MimeEncrypted*>(obj);
  if (e->decrypt_data) return -1;
  if (!(e->decrypt_data = EC(obj)->decrypt_begin(obj, DecryptedOutput, obj))) return -1;
  bool wanted = false;
  // Passes the class's hook, not EncryptedTakeDecoded by name, so a subclass that sets its own
  // take_decoded is respected.
  e->decoder = DecoderFor(obj->encoding, EC(obj)->take_decoded, obj, &wanted);
  if (wanted && !e->decoder) return -207;
  return mimeContainerClass.begin(obj);
}

int EncryptedTakeBuffer(const char* bytes, int32_t length, MimeObject* obj) {
  auto* e = static_cast<MimeEncrypted*>(obj);
  if (obj->closed) return -1;
  if (!e->decoder) return EC(obj)->take_decoded(bytes, length, obj);
  // The decoders work in place; the caller's bytes stay untouched.
  char* copy = static_cast<char*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (!copy) return -207;
  memcpy(copy, bytes, static_cast<size_t>(length > 0 ? length : 0));
  int status = MIME_DecodeBuffer(e->decoder, copy, length);
  free(copy);
  return status < 0 ? status : 0;
}

// This class takes its input as buffers only; a call with a line is an error.
int EncryptedTakeLine(char*, int32_t, MimeObject*) { return -1; }

int EncryptedShowContent(MimeObject* obj) {
  auto* e = static_cast<MimeEncrypted*>(obj);
  MimeViewOptions* o = obj->options;
  int status = 0;
  if (e->decrypt_data && o) {
    // No stamp is written when the decrypted content is itself a security wrapper.
    if (o->header_mode != 5 && o->html_output && o->output_write &&
        !MIME_IsSecurityWrapped(e->decrypted_headers, true)) {
      if ((status = WriteHtml(obj, EC(obj)->decrypt_html(e->decrypt_data))) < 0) return status;
      if ((status = AfterHeaders(obj, obj->headers)) < 0) return status;
    } else if (o->carry_encryption) {
      free(EC(obj)->decrypt_html(e->decrypt_data));
    }
  }
  char* type = MimeHeaderSet_Lookup(e->decrypted_headers, "Content-Type", true, false);
  // Content without a type, or without any headers, is shown as plain text.
  MimeObject* child = MIME_CreateChildObject(obj, type ? type : "text/plain", e->decrypted_headers, o);
  free(type);
  if (!child) return -207;
  bool decomposing = false;
  if (o && o->decompose) {
    if (MIME_IsA(child, &mimeMultipartClass)) o->body_is_multipart = 1;
    else if (o->part_begin && (status = o->part_begin(o->stream_closure, e->decrypted_headers)) < 0) {
      MIME_FreeObject(child);
      return status;
    }
    // Read from the options, so a flag that was already set turns the part callbacks off here too.
    decomposing = !o->body_is_multipart;
  }
  // Until this succeeds the child belongs to this function and is freed on error. Afterwards it
  // belongs to the container, so the later error paths just return.
  if ((status = static_cast<MimeContainerClass*>(obj->clazz)->adopt_child(obj, child)) < 0) {
    MIME_FreeObject(child);
    return status;
  }
  if ((status = child->clazz->begin(child)) < 0) return status;
  // A child that did not turn its output on by itself follows this part or the part around it.
  if (!child->output && (obj->output || (obj->parent && obj->parent->output))) child->output = 1;
  if (child->output && obj->output && o && !o->html_output) {
    if ((status = MIME_ObjectWrite(obj, "", 0, false)) < 0) return status;
    if ((status = MimeHeaderSet_WriteRaw(child->headers, o, false)) < 0) return status;
  }
  if (e->decrypted_body) {
    MimePartBuffer_CloseFile(e->decrypted_body);
    status = decomposing && o->part_write ? MimePartBuffer_Read(e->decrypted_body, FeedPartWrite, o)
                                          : MimePartBuffer_Read(e->decrypted_body, FeedChild, child);
    if (status < 0) return status;
  }
  if ((status = child->clazz->input_done(child, false)) < 0) return status;
  if ((status = child->clazz->finish(child, false)) < 0) return status;
  if (decomposing && o->part_end && (status = o->part_end(o->stream_closure)) < 0) return status;
  MIME_RequestSeparator(obj);
  // After an early error return the buffers stay until EncryptedDestroy releases them.
  EncryptedReleaseBuffers(e);
  return 0;
}

int EncryptedInputDone(MimeObject* obj, bool aborting) {
  auto* e = static_cast<MimeEncrypted*>(obj);
  if (obj->closed) return 0;
  int status = 0;
  if (e->decoder) {
    // Comes before decrypt_done: ending the transfer decoder may still push its last bytes into
    // the decryptor.
    status = MIME_FreeDecoder(e->decoder, aborting);
    e->decoder = nullptr;
  }
  // The decryptor may hand out its last bytes as it finishes, so a partial
  // last line waits until then.
  int done = e->decrypt_data ? EC(obj)->decrypt_done(e->decrypt_data, aborting) : 0;
  if (!aborting && obj->line_buffer_fill > 0) {
    int s = DecryptedLine(obj->line_buffer, obj->line_buffer_fill, obj);
    obj->line_buffer_fill = 0;
    if (status >= 0) status = s;
  }
  int container = mimeContainerClass.input_done(obj, aborting);
  if (status >= 0) status = container;
  // A decryption error counts only if nothing failed earlier. It too keeps the content from being
  // shown.
  if (!aborting && status >= 0) status = done;
  if (!aborting && status >= 0) status = EncryptedShowContent(obj);
  return status;
}

int EncryptedAdopt(MimeObject* parent, MimeObject* child) {
  // At most one child: the decrypted content is a single part, though that part may itself be a
  // container.
  if (!parent || !child || ChildCount(parent)) return -1;
  return mimeContainerClass.adopt_child(parent, child);
}

void EncryptedDestroy(MimeObject* obj) {
  auto* e = static_cast<MimeEncrypted*>(obj);
  // Runs while the buffers and the decryptor state still exist, in the same order as
  // SignedDestroy, since ending the input would still need them.
  mimeContainerClass.destroy(obj);
  EncryptedReleaseBuffers(e);
  if (e->decrypt_data) EC(obj)->decrypt_free(e->decrypt_data);
  e->decrypt_data = nullptr;
}

// The decrypt hooks are left to a subclass; EncryptedBegin cannot do its work without them.
int SetupEncrypted(MimeObjectClass* r) {
  auto* e = static_cast<MimeEncryptedClass*>(r);
  r->destroy = EncryptedDestroy;
  r->begin = EncryptedBegin;
  r->take_buffer = EncryptedTakeBuffer;
  r->take_line = EncryptedTakeLine;
  r->input_done = EncryptedInputDone;
  e->adopt_child = EncryptedAdopt;
  e->take_decoded = EncryptedTakeDecoded;
  return 0;
}

}  // namespace

MimeMultipartSignedClass mimeMultipartSignedClass = MIME_ClassRecord<MimeMultipartSignedClass>(
    "MimeMultipartSigned", sizeof(MimeMultipartSigned), &mimeMultipartClass, SetupSigned);
// Builds on the record above: the line handling comes from the signed class, and SetupSignedPKCS7
// adds only the checker hooks.
MimeMultipartSignedClass mimeMultipartSignedPKCS7Class = MIME_ClassRecord<MimeMultipartSignedClass>(
    "MimeMultipartSignedPKCS7", sizeof(MimeMultipartSigned), &mimeMultipartSignedClass, SetupSignedPKCS7);
MimeEncryptedClass mimeEncryptedClass =
    MIME_ClassRecord<MimeEncryptedClass>("MimeEncrypted", sizeof(MimeEncrypted), &mimeContainerClass, SetupEncrypted);
