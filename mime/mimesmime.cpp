// S/MIME display: the PKCS #7 decryptor under the encrypted class
// (application/pkcs7-mime, encrypted, opaque-signed or both), and what the
// two S/MIME classes share: the security stamp with its icon and link, the
// check that the signer is the sender, the advisor link, the signed and
// encrypted flags of messages and the walk that reports a part's layers.
//
// Decoding and verification failures never stop a message: they are kept in
// the statuses and shown by the stamp. The security library's last error is
// process-wide; it is cleared before each call whose error is wanted.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msgaddr.h"
#include "mime/mimeobj.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "security/ssl/pkcs7.h"
#include "security/ssl/smime.h"
#include "security/token/secerr.h"

namespace {

// A null on either side compares as different, so two missing values do not count as a match.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Texts of the security library are its own allocations.
std::string TakeSecText(char* text) {
  // Copies the text and frees the original with the library's own deallocator; a null becomes an
  // empty string.
  std::string s = text ? text : "";
  if (text) SMEM_Free(text);
  return s;
}

// Keeps the first failure and makes sure it is negative, since callers test for values below zero.
// With a status of 0 and no error set in the library, the result is -1; a status already at -5
// stays -5.
void RecordFailure(int32_t* status) {
  if (*status == 0) *status = SERR_Get();
  if (*status >= 0) *status = -1;
}

// State of one PKCS #7 layer, from Pkcs7DecryptBegin to Pkcs7DecryptFree. It is allocated with
// calloc and released with free, so members must be plain data for which all zeros means empty. It
// owns sender, pending, decoder and content_info; object and output_closure are borrowed.
struct Pkcs7DecryptState {
  // Becomes null once the sink has reported an error. Write, done and html all test it, so that
  // one failure ends the layer's output and its stamp.
  MimeDecryptedOutput output;
  void* output_closure;
  SecPkcs7Decoder* decoder;
  // Set only by Pkcs7DecryptDone; null before that and when decoding failed.
  SecPkcs7Info* content_info;
  unsigned char is_encrypted;
  char* sender;
  int32_t decode_status;
  int32_t verify_status;
  MimeObject* object;
  unsigned char inner_layer;
  // Handed to MIME_SecurityStampHtml, which then adds the markup that closes the enclosing header
  // table.
  unsigned char in_header_table;
  // Bytes gathered for the decoder: a base64 body arrives a line at a time,
  // and each update switches the decoder's stack in and out.
  uint8_t* pending;
  // Stays below kPendingSize between writes, because a buffer that fills up is fed to the decoder
  // at once.
  uint32_t pending_length;
};

constexpr uint32_t kPendingSize = 64 * 1024;

// The buffer counts as empty whether or not the update succeeds, so a failure is recorded and the
// same bytes are not fed twice.
void FeedPending(Pkcs7DecryptState* s) {
  if (s->pending_length == 0) return;
  uint32_t length = s->pending_length;
  s->pending_length = 0;
  SERR_Set(0);
  if (SPKCS7_DecoderUpdate(s->decoder, s->pending, length) != 0) RecordFailure(&s->verify_status);
}

// Callback through which the decoder delivers clear content. After the sink fails, further content
// is dropped here. The sink's status is left as the library's last error, where RecordFailure
// finds it if the update in progress then fails too.
void DecoderOutput(void* arg, const uint8_t* data, uint32_t length) {
  auto* s = static_cast<Pkcs7DecryptState*>(arg);
  if (!s->output) return;
  SERR_Set(0);
  // The decoder hands out at most what it was fed in one update, which the
  // callers keep below 2 GiB.
  int status = s->output(reinterpret_cast<const char*>(data), static_cast<int32_t>(length), s->output_closure);
  if (status < 0) {
    SERR_Set(status);
    s->output = nullptr;
  }
}

// Returns null when there is nothing to write to or the decoder cannot start; otherwise the caller
// must hand the state to Pkcs7DecryptFree. The state itself is the decoder's callback argument, so
// it must stay at this address while the decoder lives.
void* Pkcs7DecryptBegin(MimeObject* obj, MimeDecryptedOutput output, void* closure) {
  if (!obj || !obj->options || !output) return nullptr;
  auto* s = static_cast<Pkcs7DecryptState*>(calloc(1, sizeof(Pkcs7DecryptState)));
  if (!s) return nullptr;
  s->object = obj;
  s->output = output;
  s->output_closure = closure;
  MimeViewOptions* o = obj->options;
  SERR_Set(0);
  s->decoder = SPKCS7_DecoderStart(DecoderOutput, s, reinterpret_cast<SecPasswordFn>(o->password_prompt),
                                   o->password_prompt_arg, nullptr, nullptr, SMIME_DecryptAllowed);
  if (!s->decoder) {
    free(s);
    return nullptr;
  }
  MimeObject* parent = obj->parent;
  s->in_header_table = MIME_StampInHeaderTable(parent) || MIME_IsA(parent, &mimeEncryptedClass);
  s->inner_layer = MIME_IsEncryptedLayer(parent);
  if (s->inner_layer && !s->in_header_table && parent) s->in_header_table = MIME_StampInHeaderTable(parent->parent);
  return s;
}

// A decoder failure still returns 0: it goes into verify_status and the message carries on. Only a
// failed sink or a decoder that is already finished gives -1.
int Pkcs7DecryptWrite(const char* bytes, int32_t length, void* data) {
  auto* s = static_cast<Pkcs7DecryptState*>(data);
  if (!s || !s->output || !s->decoder) return -1;
  if (length <= 0) return 0;
  auto* in = reinterpret_cast<const uint8_t*>(bytes);
  uint32_t left = static_cast<uint32_t>(length);
  // A large block may skip the buffer only while the buffer is empty; otherwise it would overtake
  // the bytes gathered before it.
  if (s->pending_length == 0 && left >= kPendingSize) {
    SERR_Set(0);
    if (SPKCS7_DecoderUpdate(s->decoder, in, left) != 0) RecordFailure(&s->verify_status);
    return 0;
  }
  if (!s->pending) s->pending = static_cast<uint8_t*>(malloc(kPendingSize));
  // Without a buffer the bytes go straight to the decoder. Order is kept, since nothing can be
  // pending when no buffer exists.
  if (!s->pending) {
    SERR_Set(0);
    if (SPKCS7_DecoderUpdate(s->decoder, in, left) != 0) RecordFailure(&s->verify_status);
    return 0;
  }
  // A block may straddle the end of the buffer. With 60000 bytes pending and 10000 arriving, 5536
  // fill it to 65536 and are fed, and the other 4464 start the next round.
  while (left > 0) {
    uint32_t n = std::min(left, kPendingSize - s->pending_length);
    memcpy(s->pending + s->pending_length, in, n);
    s->pending_length += n;
    in += n;
    left -= n;
    if (s->pending_length == kPendingSize) FeedPending(s);
  }
  return 0;
}

int Pkcs7DecryptDone(void* data, bool) {
  auto* s = static_cast<Pkcs7DecryptState*>(data);
  if (!s || !s->output || !s->decoder) return -1;
  // The tail must reach the decoder before it is finished, or the end of the content would be
  // missing.
  FeedPending(s);
  free(s->pending);
  s->pending = nullptr;
  SERR_Set(0);
  s->content_info = SPKCS7_DecoderFinish(s->decoder);
  // Finishing consumes the decoder; clearing the pointer keeps Pkcs7DecryptFree from finishing it
  // a second time.
  s->decoder = nullptr;
  if (!s->content_info) {
    // An earlier update failure is closer to the cause, so it is not overwritten. If the library
    // names no error either, the status stays 0 and Pkcs7DecryptHtml sets decode_status instead.
    if (s->verify_status == 0) s->verify_status = SERR_Get();
  } else {
    s->is_encrypted = SPKCS7_IsEncrypted(s->content_info) ? 1 : 0;
  }
  return 0;
}

// Runs after Pkcs7DecryptDone, and is where the signature is checked and sender and the final
// statuses are filled in. The caller frees the returned markup.
char* Pkcs7DecryptHtml(void* data) {
  auto* s = static_cast<Pkcs7DecryptState*>(data);
  if (!s || !s->output) return nullptr;
  // These defaults serve content that could not be decoded: it is stamped as encrypted and
  // invalid.
  bool isSigned = false, isEncrypted = true, valid = false;
  if (s->content_info) {
    isSigned = SPKCS7_IsSigned(s->content_info);
    isEncrypted = SPKCS7_IsEncrypted(s->content_info) || s->inner_layer;
    valid = true;
    if (isSigned) {
      SERR_Set(0);
      if (!SPKCS7_VerifySignature(s->content_info, 4, 1)) {
        RecordFailure(&s->verify_status);
        valid = false;
      } else {
        // MIME_SignerMatchesSender overwrites the pointer without freeing it, so an earlier
        // address has to go first.
        free(s->sender);
        s->sender = nullptr;
        if (!MIME_SignerMatchesSender(s->object, s->content_info, &s->sender)) {
          // A good signature by somebody other than the sender is still invalid, but a failure
          // recorded during decoding takes precedence over the mismatch.
          if (s->verify_status == 0) s->verify_status = SECERR_CERT_ADDR_MISMATCH;
          valid = false;
        }
      }
    }
  } else if (s->decode_status == 0 && s->verify_status == 0) {
    s->decode_status = -1;
  }
  // A layer inside a decrypted one counts as encrypted too: the outer layer
  // writes no stamp of its own and so notes nothing.
  MIME_NoteMessageSecurity(s->object->parent, isSigned, isEncrypted);
  MimeViewOptions* o = s->object->options;
  char* link = nullptr;
  // When parts are loaded on demand the stamp says unverified whatever was found above, and its
  // link reloads the message with all parts instead of opening the advisor.
  if (o && o->parts_on_demand && o->message_url) {
    std::string all = std::string(o->message_url) + "&allparts";
    link = strdup(all.c_str());
  } else {
    link = MIME_SecurityAdvisorUrl(s->object);
  }
  char* html = MIME_SecurityStampHtml(isEncrypted, isSigned, valid, o && o->parts_on_demand, s->in_header_table, link);
  free(link);
  return html;
}

// Accepts a state at any stage, including one whose decoding was abandoned.
void Pkcs7DecryptFree(void* data) {
  auto* s = static_cast<Pkcs7DecryptState*>(data);
  if (!s) return;
  free(s->sender);
  free(s->pending);
  if (s->content_info) SPKCS7_Release(s->content_info);
  // The decoder is still open if Pkcs7DecryptDone did not run or returned early. Finishing it is
  // how it is disposed of here, and any content info that yields must be released as well. The
  // state is freed after this because the decoder refers to it.
  if (s->decoder)
    if (SecPkcs7Info* left = SPKCS7_DecoderFinish(s->decoder)) SPKCS7_Release(left);
  free(s);
}

// The info stays owned by the state and must not be released by the caller, while the sender is a
// copy the caller frees. Without a state the outputs are left untouched, so callers must set them
// beforehand.
void Pkcs7DecryptInfo(MimeObject* obj, SecPkcs7Info** info, char** sender, int32_t* decodeStatus, int32_t* verifyStatus,
                      bool* isEncrypted) {
  auto* s = obj ? static_cast<Pkcs7DecryptState*>(static_cast<MimeEncrypted*>(obj)->decrypt_data) : nullptr;
  if (!s) return;
  if (info) *info = s->content_info;
  if (sender) *sender = s->sender ? strdup(s->sender) : nullptr;
  if (decodeStatus) *decodeStatus = s->decode_status;
  if (verifyStatus) *verifyStatus = s->verify_status;
  if (isEncrypted) *isEncrypted = s->is_encrypted;
}

int SetupEncryptedPKCS7(MimeObjectClass* r) {
  auto* e = static_cast<MimeEncryptedClass*>(r);
  e->decrypt_begin = Pkcs7DecryptBegin;
  e->decrypt_write = Pkcs7DecryptWrite;
  e->decrypt_done = Pkcs7DecryptDone;
  e->decrypt_html = Pkcs7DecryptHtml;
  e->decrypt_free = Pkcs7DecryptFree;
  e->decrypt_info = Pkcs7DecryptInfo;
  return 0;
}

// The first mailbox of every occurrence of the header, or "".
std::string FirstMailbox(MimeHeaderSet* headers, const char* name) {
  // The looked-up value and the split list are both allocations owned here. Building a string from
  // the list stops at its first terminator, which leaves just the first mailbox.
  char* value = headers ? MimeHeaderSet_Lookup(headers, name, false, true) : nullptr;
  if (!value) return "";
  char* mailboxes = nullptr;
  int n = MSG_SplitAddressList(value, nullptr, &mailboxes);
  free(value);
  std::string first = n > 0 && mailboxes ? mailboxes : "";
  free(mailboxes);
  return first;
}

}  // namespace

// Instances need no fields beyond those of MimeEncrypted, because the layer's own state hangs off
// decrypt_data.
MimeEncryptedClass mimeEncryptedPKCS7Class = MIME_ClassRecord<MimeEncryptedClass>(
    "MimeEncryptedPKCS7", sizeof(MimeEncrypted), &mimeEncryptedClass, SetupEncryptedPKCS7);

// Returns an allocated string for the caller to free, or null when formatting runs out of memory.
// A null link gives a stamp without an anchor.
char* MIME_SecurityStampHtml(bool isEncrypted, bool isSigned, bool valid, bool unverified, bool inHeaderTable,
                             const char* link) {
  struct Row {
    const char* icon;
    int32_t message;
  };
  // Indexed by encrypted, signed, valid (each 0 or 1).
  static const Row kRows[2][2][2] = {
      {{{"internal-smime-signed-bad", 15087}, {"internal-smime-attached", 15083}},
       {{"internal-smime-signed-bad", 15085}, {"internal-smime-signed", 15081}}},
      {{{"internal-smime-encrypted-bad", 15086}, {"internal-smime-encrypted", 15082}},
       {{"internal-smime-encrypted-signed-bad", 15084}, {"internal-smime-encrypted-signed", 15080}}},
  };
  // Unverified overrides the table. Otherwise encrypted, unsigned and valid, for example, picks
  // kRows[1][0][1], message 15082.
  Row row = unverified ? Row{"internal-smime-signed-unverified", 15416} : kRows[isEncrypted][isSigned][valid];
  const char* text = FE_MessageText(row.message);
  std::string open, close;
  if (link) {
    const char* tip = FE_MessageText(unverified ? kMsgVerifySignature : kMsgShowSecurityInformation);
    char* buffer = nullptr;
    if (asprintf(&buffer, "<A HREF=\"%s\" onMouseOver=\"window.status='%s'; return true\" PRIVATE>", link,
                 tip ? tip : "") < 0)
      return nullptr;
    open = buffer;
    free(buffer);
    close = "</A>";
  }
  const char* kTableClose = "</TD></TR></TABLE><P>";
  // The header table is closed once at most: after the stamp if the layer is signed or encrypted,
  // which keeps the stamp inside the table, and before it otherwise.
  bool after = isEncrypted || isSigned;
  char* html = nullptr;
  if (asprintf(&html,
               "%s<P><CENTER><TABLE CELLPADDING=3 CELLSPACING=0 BORDER=1><TR><TD ALIGN=RIGHT VALIGN=BOTTOM "
               "BGCOLOR=\"white\">%s<IMG SRC=\"%s\" BORDER=0 ALT=\"S/MIME\">%s<B><FONT COLOR=\"red\" "
               "SIZE=\"-1\"><BR>%s%s%s",
               inHeaderTable && !after ? kTableClose : "", open.c_str(), row.icon, close.c_str(), text ? text : "",
               "</FONT></B></TD></TR></TABLE></CENTER>", inHeaderTable && after ? kTableClose : "") < 0)
    return nullptr;
  return html;
}

// True when the signer's address equals the first From or the first Sender mailbox, ignoring case.
// The address stored in matched belongs to the caller and is null if there is none to give.
bool MIME_SignerMatchesSender(MimeObject* obj, SecPkcs7Info* info, char** matched) {
  if (matched) *matched = nullptr;
  std::string signer = TakeSecText(SPKCS7_SignerEmailAddress(info));
  // The climb ends at the outermost part directly below the nearest message, or at the root if
  // there is no message; the sender is read from that part's headers.
  MimeObject* top = obj;
  while (top && top->parent && !MIME_IsA(top->parent, &mimeMessageClass)) top = top->parent;
  MimeHeaderSet* headers = top ? top->headers : nullptr;
  std::string from = FirstMailbox(headers, "From");
  std::string sender = FirstMailbox(headers, "Sender");
  // A signer without an address cannot be shown to be the sender.
  bool result = false;
  if (!signer.empty()) {
    if (!from.empty())
      result = Same(signer.c_str(), from.c_str()) || (!sender.empty() && Same(signer.c_str(), sender.c_str()));
    else result = !sender.empty() && Same(signer.c_str(), sender.c_str());
  }
  if (matched) {
    // On a mismatch the claimed sender is reported, not the signer: From if present, else Sender.
    const std::string& pick = result && !signer.empty() ? signer : !from.empty() ? from : sender;
    if (!pick.empty()) *matched = strdup(pick.c_str());
  }
  return result;
}

// Builds the link for the whole message where possible. A signed layer in an encrypted one in a
// message climbs to the message, but a signed part below another kind of multipart stops there and
// is addressed by itself. The caller frees the result.
char* MIME_SecurityAdvisorUrl(MimeObject* obj) {
  if (!obj) return nullptr;
  MimeObject* at = obj;
  while (at->parent) {
    if (MIME_IsA(at->parent, &mimeMessageClass)) {
      at = at->parent;
      break;
    }
    if (!MIME_IsA(at->parent, &mimeEncryptedClass) && !MIME_IsA(at->parent, &mimeMultipartSignedClass)) break;
    at = at->parent;
  }
  MimeViewOptions* o = obj->options;
  if (!o || !o->message_url) return nullptr;
  char* address = MIME_PartAddress(at);
  char* url = address ? MIME_PartUrl(o->message_url, address, true) : nullptr;
  free(address);
  if (!url) return nullptr;
  // The part's URL becomes a query value of another URL, so its own separators must be encoded.
  char* encoded = NET_PercentEncode(url, 1);
  free(url);
  if (!encoded) return nullptr;
  char* link = nullptr;
  // The pointer is not dependable after a failed asprintf, hence the reset.
  if (asprintf(&link, "about:security?advisor=%s", encoded) < 0) link = nullptr;
  free(encoded);
  return link;
}

// False until the layer's Pkcs7DecryptDone has run, as content_info is null before that, and false
// for a layer that is only signed.
bool MIME_IsEncryptedLayer(MimeObject* obj) {
  if (!obj || !MIME_IsA(obj, &mimeEncryptedPKCS7Class)) return false;
  auto* s = static_cast<Pkcs7DecryptState*>(static_cast<MimeEncrypted*>(obj)->decrypt_data);
  return s && s->content_info && SPKCS7_IsEncrypted(s->content_info);
}

bool MIME_IsSecurityWrapped(MimeHeaderSet* headers, bool includeSigned) {
  char* type = headers ? MimeHeaderSet_Lookup(headers, "Content-Type", true, false) : nullptr;
  if (!type) return false;
  // Rules out most types by a plain text test before the class lookup; 12 is the length of
  // "application/".
  bool candidate = Same(type, "multipart/signed") || strncasecmp(type, "application/", 12) == 0;
  MimeObjectClass* c = candidate ? MIME_ClassForType(type, headers, nullptr, true) : nullptr;
  free(type);
  return c && (c == &mimeEncryptedPKCS7Class || (includeSigned && c == &mimeMultipartSignedPKCS7Class));
}

bool MIME_StampInHeaderTable(MimeObject* obj) {
  return obj && MIME_IsA(obj, &mimeMessageClass) && static_cast<MimeMessage*>(obj)->stamp_open;
}

// The flags only ever turn on. A call with encrypted alone followed by one with signed alone
// leaves the message marked as both.
void MIME_NoteMessageSecurity(MimeObject* obj, bool isSigned, bool isEncrypted) {
  MimeObject* at = obj;
  while (at && !MIME_IsA(at, &mimeMessageClass)) at = at->parent;
  if (at) {
    auto* m = static_cast<MimeMessage*>(at);
    if (!m->signed_seen) m->signed_seen = isSigned;
    if (!m->encrypted_seen_here) m->encrypted_seen_here = isEncrypted;
  }
  // The encrypted mark is passed on to the shared render state only if the options ask for it, and
  // signing is not passed on.
  MimeViewOptions* o = obj ? obj->options : nullptr;
  if (isEncrypted && o && o->carry_encryption && o->render_state) o->render_state->encrypted_seen = 1;
}

void MIME_MessageSecurityFlags(MimeObject* message, bool* isSigned, bool* isEncrypted, bool* signatureValid,
                               bool* decryptionValid) {
  for (bool* out : {isSigned, isEncrypted, signatureValid, decryptionValid})
    if (out) *out = false;
  if (!message || !MIME_IsA(message, &mimeMessageClass)) return;
  auto* m = static_cast<MimeMessage*>(message);
  if (isSigned) *isSigned = m->signed_seen;
  if (isEncrypted) *isEncrypted = m->encrypted_seen_here;
  // The flags alone answer the first two questions; the part walk is made only if a validity is
  // wanted and there is a layer to judge.
  if (!(m->signed_seen || m->encrypted_seen_here) || !(signatureValid || decryptionValid)) return;
  char* address = MIME_PartAddress(message);
  MimeObject* root = message;
  while (root->parent) root = root->parent;
  SecPkcs7Info* encryptedInfo = nullptr;
  SecPkcs7Info* signedInfo = nullptr;
  int32_t decodeStatus = 0, verifyStatus = 0;
  if (address) MIME_PartSecurity(address, root, &encryptedInfo, &signedInfo, nullptr, &decodeStatus, &verifyStatus);
  free(address);
  // The statuses cover all layers walked, so a decoding failure in any of them makes both answers
  // false.
  if (decryptionValid) *decryptionValid = encryptedInfo && decodeStatus >= 0;
  // The walk follows only the layers that wrap the whole message, so a signed
  // part below a multipart is never the message's signature.
  if (signatureValid) *signatureValid = signedInfo && verifyStatus >= 0 && decodeStatus >= 0;
}

// Walks from the part inwards through its security layers and stops at the first object that is
// neither class. Each output is optional and cleared first, so an unknown address reports nothing.
// The infos are borrowed from the layers; the caller frees sender.
void MIME_PartSecurity(const char* address, MimeObject* root, SecPkcs7Info** encryptedInfo, SecPkcs7Info** signedInfo,
                       char** sender, int32_t* decodeStatus, int32_t* verifyStatus) {
  if (encryptedInfo) *encryptedInfo = nullptr;
  if (signedInfo) *signedInfo = nullptr;
  if (sender) *sender = nullptr;
  if (decodeStatus) *decodeStatus = 0;
  if (verifyStatus) *verifyStatus = 0;
  MimeObject* at = address ? MIME_FindPart(address, root) : nullptr;
  // A message is not a layer itself, so the walk starts at its body.
  if (at && MIME_IsA(at, &mimeMessageClass) && static_cast<MimeContainer*>(at)->child_count > 0)
    at = static_cast<MimeContainer*>(at)->children[0];
  while (at) {
    SecPkcs7Info* info = nullptr;
    char* who = nullptr;
    // Fresh values for each layer, because decrypt_info writes nothing for a layer without state.
    int32_t decoded = 0, verified = 0;
    bool encrypted = false;
    if (MIME_IsA(at, &mimeEncryptedPKCS7Class)) {
      static_cast<MimeEncryptedClass*>(at->clazz)->decrypt_info(at, &info, &who, &decoded, &verified, &encrypted);
    } else if (MIME_IsA(at, &mimeMultipartSignedPKCS7Class)) {
      static_cast<MimeMultipartSignedClass*>(at->clazz)->verify_info(at, &info, &who, &decoded, &verified, &encrypted);
      encrypted = false;
    } else {
      break;
    }
    if (info) {
      // A layer fills one slot only, and encrypted comes first if its content is also signed. A
      // deeper layer of the same kind replaces the outer one's info.
      if (encrypted) {
        if (encryptedInfo) *encryptedInfo = info;
      } else if (signedInfo) {
        *signedInfo = info;
      }
    }
    // The innermost address wins. The copy is freed here if the caller did not ask for it.
    if (who) {
      if (sender) {
        free(*sender);
        *sender = who;
      } else {
        free(who);
      }
    }
    // The first negative status sticks: an outer -5 followed by an inner 0 stays -5.
    if (decodeStatus && *decodeStatus >= 0) *decodeStatus = decoded;
    if (verifyStatus && *verifyStatus >= 0) *verifyStatus = verified;
    auto* c = static_cast<MimeContainer*>(at);
    // The first child is the wrapped content; in multipart/signed the signature is the second
    // part.
    at = c->child_count > 0 ? c->children[0] : nullptr;
  }
}
