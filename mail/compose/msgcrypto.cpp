// The S/MIME wrapper of outgoing messages. The user's own certificates come
// from the nickname in "security.default_mail_cert"; each recipient's from
// the certificate database by e-mail address, valid now and usable for
// e-mail recipients. Nothing is written in clear when encryption was asked
// for: a recipient without a certificate makes the user choose between
// dropping the encryption and not sending.
//
// Every failure is recorded in the window's composition pane and fails the
// send before the message file is delivered or filed.
#include "mail/compose/msgcrypto.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgsend.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/panes/msgsecinfo.h"
#include "mail/store/msgaddr.h"
#include "mime/mimecodec.h"
#include "net/neterror.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "security/ssl/cert.h"
#include "security/ssl/pkcs7.h"
#include "security/ssl/smime.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secitem.h"
#include "security/token/secoid.h"

namespace {

constexpr int kWriteError = -269;
// Result of msg_CryptoBegin when the user declines to go on without encryption; being negative, it
// takes the same exit as a failure.
constexpr int kInterrupted = -201;

// Turns the security library's last error into a result that is below zero whatever was recorded:
// callers test rv < 0, so a leftover 0 becomes -1 instead of passing for success. Callers clear
// the error with SERR_Set(0) just before the library call, so that an older error is not reported
// for a new failure.
int SecurityError() {
  int32_t e = SERR_Get();
  return e < 0 ? e : -1;
}

// With no context, or a pane that is not a composition pane, nothing is recorded; the caller still
// returns the status.
void NoteFailure(ViewContext* context, int status) {
  MSG_Pane* pane = context ? MSG_Pane::FindPane(context, MSG_COMPOSITIONPANE, true) : nullptr;
  if (auto* composition = dynamic_cast<MSG_CompositionPane*>(pane)) composition->SetSecurityStatus(status);
}

// The user's certificate for the usage (4 signing, 5 encryption), or null
// with why: none at all, or none valid now (the user is told it expired,
// not that there is none).
SecCertificate* OwnCertificate(ViewContext* context, int usage, int* why = nullptr) {
  // Preset for the early returns, and left in place on success too, so why has meaning only when
  // the result is null. The certificate returned is a reference the caller must release.
  if (why) *why = SECERR_NO_EMAIL_CERT;
  char* nickname = nullptr;
  if (PREF_ReadStringCopy("security.default_mail_cert", &nickname) != 0 || !nickname || !*nickname) {
    free(nickname);
    return nullptr;
  }
  SecCertDB* db = SCERTDB_GetDefault();
  SecCertificate* cert = db ? SCERTDB_FindUserCert(db, nickname, usage, 1, context) : nullptr;
  // The second lookup repeats the first without the validity condition. Finding something now
  // means the first failed on validity alone, and that certificate is released at once because
  // only its existence matters.
  if (!cert && why && db) {
    if (SecCertificate* stale = SCERTDB_FindUserCert(db, nickname, usage, 0, context)) {
      *why = SECERR_EXPIRED_CERTIFICATE;
      SCERT_Release(stale);
    }
  }
  free(nickname);
  return cert;
}

// Returns a reference of the caller's own, or null when the database, the list or a match for the
// usage is lacking.
SecCertificate* RecipientCertificate(const char* address) {
  SecCertDB* db = SCERTDB_GetDefault();
  SecCertRing* list = db ? SCERTDB_ListByEmail(nullptr, db, address, SCERT_Now(), 1) : nullptr;
  if (!list) return nullptr;
  SecCertificate* cert = nullptr;
  // The list is a ring whose header stands in for a node: when next leads back to the header, the
  // ring is empty.
  auto* head = reinterpret_cast<SecCertRingNode*>(list);
  // The filter removes entries from the ring itself, so emptiness can be tested only after it. The
  // reference is taken before the list is freed, since the list's own hold on the certificate ends
  // there.
  if (SCERT_FilterListByUsage(list, SCERT_USAGE_EMAIL_RECIPIENT, 0) == 0 && list->next != head)
    cert = SCERT_AddRef(list->next->cert);
  SCERT_FreeList(list);
  return cert;
}

// Takes a wrapper in whatever state it was left, half built or half finished. That works because
// the wrapper starts zeroed and the finishing steps null each pointer they have consumed; a step
// that forgot to would have its object released twice here.
void FreeWrapper(msg_CryptoWrapper* w) {
  if (!w) return;
  if (w->digest) SDIGEST_Free(w->digest);
  if (w->signatureEncoder) MIME_FinishEncoder(w->signatureEncoder, true);
  if (w->envelopeEncoder) {
    // Finishing is the only way to release it; its output is dropped.
    w->output = nullptr;
    SPKCS7_EncoderFinish(w->envelopeEncoder, nullptr, nullptr);
  }
  if (w->bodyEncoder) MIME_FinishEncoder(w->bodyEncoder, true);
  if (w->envelope) SPKCS7_Release(w->envelope);
  free(w->boundary);
  if (w->signingCert) SCERT_Release(w->signingCert);
  if (w->encryptionCert) SCERT_Release(w->encryptionCert);
  // The array ends at its first null, which msg_CryptoBegin provides by allocating one slot more
  // than there are addresses.
  for (SecCertificate** c = w->recipientCerts; c && *c; ++c) SCERT_Release(*c);
  free(w->recipientCerts);
  free(w);
}

int RawWrite(msg_CryptoWrapper* w, const char* data, int32_t length) {
  if (!w->output || length <= 0) return 0;
  return w->output(data, length, w->outputClosure);
}
int RawOutput(const char* data, int32_t length, void* closure) {
  return RawWrite(static_cast<msg_CryptoWrapper*>(closure), data, length);
}
// Used for a signature inside an envelope: its base64 text must be encrypted like the body, so it
// goes back through msg_CryptoWrite.
int WrappedOutput(const char* data, int32_t length, void* closure) {
  return msg_CryptoWrite(static_cast<msg_CryptoWrapper*>(closure), data, length);
}

// The envelope's DER goes to the base64 encoder of the body.
void EnvelopeOutput(void* arg, const uint8_t* data, uint32_t length) {
  auto* w = static_cast<msg_CryptoWrapper*>(arg);
  // The callback cannot return an error, so the first one is kept in encoderStatus and later
  // output is dropped. msg_CryptoWrite and FinishEncrypted read it after their library calls,
  // which may themselves have succeeded.
  if (!w->output || !w->bodyEncoder || w->encoderStatus < 0) return;
  int rv = MIME_EncoderWrite(w->bodyEncoder, reinterpret_cast<const char*>(data), static_cast<int32_t>(length));
  if (rv < 0) w->encoderStatus = rv;
}

// The signature's DER goes to its base64 encoder.
struct SignatureSink {
  MimeEncoder* encoder;
  int status;
};
void SignatureOutput(void* arg, const uint8_t* data, uint32_t length) {
  auto* s = static_cast<SignatureSink*>(arg);
  if (s->status < 0) return;
  int rv = MIME_EncoderWrite(s->encoder, reinterpret_cast<const char*>(data), static_cast<int32_t>(length));
  if (rv < 0) s->status = rv;
}

// With outer set, the signed multipart is the message itself and its framing goes straight to the
// output; otherwise the framing belongs inside the envelope and is encrypted.
int Emit(msg_CryptoWrapper* w, bool outer, const std::string& text) {
  return outer ? RawWrite(w, text.data(), int32_t(text.size())) : msg_CryptoWrite(w, text.data(), int32_t(text.size()));
}

// Writes the multipart header and the first boundary, then starts the digest. The digest must not
// exist earlier: inside an envelope the header passes through msg_CryptoWrite, which would hash
// it, and the signature covers just the part after the boundary line.
int BeginSigned(msg_CryptoWrapper* w, bool outer) {
  w->boundary = msg_MakeBoundary("ms");
  if (!w->boundary) return NET_OUT_OF_MEMORY;
  std::string head = std::string(
                         "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
                         "micalg=sha1; boundary=\"") +
                     w->boundary + "\"\r\n\r\n" +
                     (outer ? "This is a cryptographically signed message in MIME format.\r\n\r\n" : "") + "--" +
                     w->boundary + "\r\n";
  if (int rv = Emit(w, outer, head); rv < 0) return rv;
  w->digestKind = SHASH_SHA1;
  SERR_Set(0);
  // The algorithm is named in three places that must agree: micalg in the header above, this
  // digest, and SOID_SHA1 in FinishSigned.
  w->digest = SDIGEST_New(SHASH_SHA1);
  if (!w->digest) return SecurityError();
  SDIGEST_Start(w->digest);
  return 0;
}

// Sets up the chain from its far end: base64 encoder, envelope, envelope encoder, and last the
// signed multipart that feeds it. EnvelopeOutput discards data while there is no body encoder, so
// that one has to be in place before the envelope encoder starts.
int BeginEncrypted(msg_CryptoWrapper* w, bool sign) {
  static const char kHead[] =
      "Content-Type: application/x-pkcs7-mime; name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"smime.p7m\"\r\nContent-Description: S/MIME Encrypted "
      "Message\r\n\r\n";
  if (int rv = RawWrite(w, kHead, int32_t(sizeof kHead - 1)); rv < 0) return rv;
  // A saved copy may have an empty list, as the user's own encryption certificate is passed to the
  // envelope separately.
  if (!w->forSaving && (!w->recipientCerts || !w->recipientCerts[0])) return -1;
  if (!(w->bodyEncoder = MIME_MakeBase64Encoder(RawOutput, w))) return NET_OUT_OF_MEMORY;
  SERR_Set(0);
  w->envelope =
      SPKCS7_NewSmimeEnveloped(w->encryptionCert, w->recipientCerts, SCERTDB_GetDefault(), nullptr, w->context);
  if (!w->envelope) return SecurityError();
  SERR_Set(0);
  w->envelopeEncoder = SPKCS7_EncoderStart(w->envelope, EnvelopeOutput, w, nullptr);
  if (!w->envelopeEncoder) return SecurityError();
  return sign ? BeginSigned(w, false) : 0;
}

// Closes the signed part: takes the digest, writes the signature part's header, the signature in
// base64 and the closing boundary. On an early failure, what is still held in the wrapper is left
// to FreeWrapper.
int FinishSigned(msg_CryptoWrapper* w, bool outer) {
  uint8_t digest[64];
  uint32_t length = 0;
  SERR_Set(0);
  int rv = SDIGEST_Finish(w->digest, digest, &length, sizeof digest);
  SDIGEST_Free(w->digest);
  // Cleared before the next Emit, so that msg_CryptoWrite no longer hashes. The line break in
  // front of the boundary belongs to the boundary in MIME and is not part of the signed content.
  w->digest = nullptr;
  if (rv != 0) return SecurityError();
  std::string part = std::string("\r\n--") + w->boundary +
                     "\r\nContent-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
                     "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
                     "filename=\"smime.p7s\"\r\nContent-Description: S/MIME Cryptographic Signature\r\n\r\n";
  if ((rv = Emit(w, outer, part)) < 0) return rv;
  // Points into the local digest buffer, which stays alive until info has been encoded and
  // released below.
  SecDatum d = {0, digest, length};
  SERR_Set(0);
  SecPkcs7Info* info = SPKCS7_NewSmimeSigned(w->signingCert, w->encryptionCert, SCERTDB_GetDefault(), SOID_SHA1, &d,
                                             nullptr, w->context);
  if (!info) return SecurityError();
  w->signatureEncoder = MIME_MakeBase64Encoder(outer ? RawOutput : WrappedOutput, w);
  if (!w->signatureEncoder) {
    SPKCS7_Release(info);
    return NET_OUT_OF_MEMORY;
  }
  SignatureSink sink = {w->signatureEncoder, 0};
  SERR_Set(0);
  rv = SPKCS7_Encode(info, SignatureOutput, &sink, nullptr, nullptr, w->context);
  SPKCS7_Release(info);
  if (rv != 0) return SecurityError();
  // The encoding can succeed while its output failed, so the sink's own status is checked as well.
  if (sink.status < 0) return sink.status;
  // The encoder may still hold the last incomplete base64 group; it has to come out before the
  // closing boundary is written.
  rv = MIME_FinishEncoder(w->signatureEncoder, false);
  w->signatureEncoder = nullptr;
  if (rv < 0) return rv;
  std::string end = std::string("\r\n--") + w->boundary + "--\r\n";
  rv = Emit(w, outer, end);
  free(w->boundary);
  w->boundary = nullptr;
  return rv;
}

// Finishes the layers from the inside out: the signature goes into the envelope, the envelope's
// last bytes into the base64 encoder, and then that encoder is finished. Any other order would cut
// off the end of an inner layer.
int FinishEncrypted(msg_CryptoWrapper* w, bool sign) {
  int rv = 0;
  if (sign && (rv = FinishSigned(w, false)) < 0) return rv;
  SERR_Set(0);
  rv = SPKCS7_EncoderFinish(w->envelopeEncoder, nullptr, w->context);
  // Cleared before the result is looked at, so that FreeWrapper does not finish the encoder again
  // after an error.
  w->envelopeEncoder = nullptr;
  if (rv != 0) return SecurityError();
  if (w->encoderStatus < 0) return w->encoderStatus;
  SPKCS7_Release(w->envelope);
  w->envelope = nullptr;
  rv = MIME_FinishEncoder(w->bodyEncoder, false);
  w->bodyEncoder = nullptr;
  return rv < 0 ? rv : 0;
}

}  // namespace

int msg_StartCrypto(msg_SendJob* job) {
  if (!job || (!job->encrypt && !job->sign)) return 0;
  std::string recipients;
  if (MSG_CompositionFields* f = job->fields) {
    // Newsgroups are joined in with the addresses and looked up like them. To "ann", an empty Cc
    // and Newsgroups "misc.test" give "ann,misc.test".
    for (const char* field : {f->ToText(), f->CcText(), f->BccText(), f->NewsgroupsText()}) {
      if (!field || !*field) continue;
      if (!recipients.empty()) recipients += ",";
      recipients += field;
    }
  }
  bool saving = job->mode == MSG_SendReserved || job->mode == MSG_SaveAsDraft || job->mode == MSG_SaveAsTemplate;
  int rv = msg_CryptoBegin(job->context, msg_SendJobRawOutput, job, &job->crypto, job->encrypt, job->sign,
                           recipients.c_str(), saving);
  // A 1 means the user gave up the wrapping; job->crypto is null then, and the caller sees plain
  // success.
  return rv > 0 ? 0 : rv;
}

int msg_CryptoBegin(ViewContext* context, msg_CryptoOutput output, void* outputClosure, msg_CryptoWrapper** out,
                    bool encrypt, bool sign, const char* recipients, bool forSaving) {
  *out = nullptr;
  // Zeroed memory is required: FreeWrapper takes null for "not made yet", and encoderStatus must
  // begin at 0.
  auto* w = static_cast<msg_CryptoWrapper*>(calloc(1, sizeof(msg_CryptoWrapper)));
  if (!w) return NET_OUT_OF_MEMORY;
  w->context = context;
  w->output = output;
  w->outputClosure = outputClosure;
  w->forSaving = forSaving;
  w->mode = encrypt ? (sign ? MSG_CryptoSignAndEncrypt : MSG_CryptoEncrypt) : sign ? MSG_CryptoSign : MSG_CryptoNone;
  int rv = 0;
  int why = 0;
  if (sign && !(w->signingCert = OwnCertificate(context, SCERT_USAGE_EMAIL_SIGNER, &why))) rv = why;
  if (rv == 0 && encrypt && !(w->encryptionCert = OwnCertificate(context, SCERT_USAGE_EMAIL_RECIPIENT, &why))) rv = why;
  // The user's own encryption certificate is carried with a signature when
  // there is one, so that replies can be encrypted.
  if (rv == 0 && sign && !w->encryptionCert) w->encryptionCert = OwnCertificate(context, SCERT_USAGE_EMAIL_RECIPIENT);

  int missing = 0;
  if (rv == 0) {
    char* mailboxes = nullptr;
    int n = recipients && *recipients ? MSG_SplitAddressList(recipients, nullptr, &mailboxes) : 0;
    if (n < 0) rv = NET_OUT_OF_MEMORY;
    std::vector<std::string> unique;
    // The split list is n strings laid end to end, each with its terminating null. Repeats are
    // dropped without regard to case: "Ann", "bob", "ann" leave two addresses, so three slots are
    // allocated.
    for (const char* m = mailboxes; rv == 0 && m && n-- > 0; m += strlen(m) + 1) {
      bool seen = false;
      for (const std::string& u : unique) seen = seen || strcasecmp(u.c_str(), m) == 0;
      if (!seen && *m) unique.push_back(m);
    }
    free(mailboxes);
    if (rv == 0) {
      w->recipientCerts = static_cast<SecCertificate**>(calloc(unique.size() + 1, sizeof(SecCertificate*)));
      if (!w->recipientCerts) rv = NET_OUT_OF_MEMORY;
    }
    size_t found = 0;
    for (size_t i = 0; rv == 0 && i < unique.size(); i++) {
      // Certificates are packed without gaps, since the first null ends the array. With three
      // addresses and the second one lacking a certificate, slots 0 and 1 are filled, slots 2 and
      // 3 stay null and missing is 1.
      if (SecCertificate* c = RecipientCertificate(unique[i].c_str())) w->recipientCerts[found++] = c;
      else missing++;
    }
  }
  // A saved copy is encrypted to the user alone when need be: it goes to
  // no recipient, and asking to send it in clear would store it so.
  if (rv == 0 && missing && encrypt && !forSaving) {
    // Without everyone's certificate the message cannot be encrypted; only
    // the user may drop the encryption.
    if (!msg_SendConfirm(context, FE_MessageText(SECERR_NO_RECIPIENT_CERTS_QUERY))) rv = kInterrupted;
    else w->mode = w->mode == MSG_CryptoSignAndEncrypt ? MSG_CryptoSign : MSG_CryptoNone;
  }
  // The mode is read again here because the user's consent may have lowered it: sign and encrypt
  // becomes sign, encrypt alone becomes none. For none the wrapper is freed and *out stays null.
  if (rv == 0) {
    switch (w->mode) {
      case MSG_CryptoNone: FreeWrapper(w); return 1;
      case MSG_CryptoSign: rv = BeginSigned(w, true); break;
      case MSG_CryptoEncrypt: rv = BeginEncrypted(w, false); break;
      case MSG_CryptoSignAndEncrypt: rv = BeginEncrypted(w, true); break;
      default: break;
    }
  }
  if (rv < 0) {
    NoteFailure(context, rv);
    FreeWrapper(w);
    return rv;
  }
  *out = w;
  return 0;
}

// The digest sees the data before the envelope does, so the signature covers the readable text,
// including an added ">". For "From me" the mark goes first through a call of its own, whose
// length of 1 cannot match the test again, and ">From me" is what gets signed.
int msg_CryptoWrite(msg_CryptoWrapper* w, const char* data, int32_t length) {
  if (!w || length <= 0) return 0;
  // A line that would read as a mailbox separator is escaped, and signed so.
  if (length >= 5 && strncmp(data, "From ", 5) == 0)
    if (int rv = msg_CryptoWrite(w, ">", 1); rv < 0) return rv;
  if (w->digest) {
    SERR_Set(0);
    if (SDIGEST_Feed(w->digest, reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(length)) != 0)
      return SecurityError();
  }
  // With an envelope the bytes reach the output through EnvelopeOutput and the base64 encoder, and
  // the function returns here; falling through would also write them in clear.
  if (w->envelopeEncoder) {
    SERR_Set(0);
    if (SPKCS7_EncoderUpdate(w->envelopeEncoder, reinterpret_cast<const uint8_t*>(data),
                             static_cast<uint32_t>(length)) != 0)
      return SecurityError();
    return w->encoderStatus < 0 ? w->encoderStatus : 0;
  }
  int rv = RawWrite(w, data, length);
  return rv < 0 ? kWriteError : 0;
}

// Frees the wrapper on success, failure and abort alike, so the caller's pointer must not be used
// afterwards. An abort skips the finishing steps and records no failure.
int msg_CryptoEnd(msg_CryptoWrapper* w, bool abort) {
  if (!w) return 0;
  int rv = 0;
  if (!abort) {
    switch (w->mode) {
      case MSG_CryptoSign: rv = FinishSigned(w, true); break;
      case MSG_CryptoEncrypt: rv = FinishEncrypted(w, false); break;
      case MSG_CryptoSignAndEncrypt: rv = FinishEncrypted(w, true); break;
      default: break;
    }
    if (rv < 0) NoteFailure(w->context, rv);
  }
  FreeWrapper(w);
  return rv;
}

bool MSG_DefaultEncrypt() { return PREF_BoolValue("mail.encrypt_outgoing_mail"); }
bool MSG_DefaultSignMail() { return PREF_BoolValue("mail.crypto_sign_outgoing_mail"); }
bool MSG_DefaultSignNews() { return PREF_BoolValue("mail.crypto_sign_outgoing_news"); }

// Uses the same lookup as msg_CryptoBegin and stops at the first mailbox without a certificate. A
// record with no mailboxes, or just blank ones, gives true.
bool msg_CanEncryptToAll(const MSG_SecurityInfo& info) {
  for (const MSG_SecurityRecipient& r : info.Recipients()) {
    // The extracted list keeps the blank after each comma.
    const char* box = r.mailbox.c_str();
    while (*box == ' ') box++;
    if (!*box) continue;
    SecCertificate* c = RecipientCertificate(box);
    if (!c) return false;
    SCERT_Release(c);
  }
  return true;
}
