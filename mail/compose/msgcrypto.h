// S/MIME wrapping of outgoing messages: once the top-level header block is
// written, every body byte the part tree writes passes through the wrapper,
// which makes a clear-signed multipart/signed message (body, then a detached
// PKCS #7 signature) or an application/x-pkcs7-mime enveloped message,
// optionally holding such a signed multipart.
#pragma once

#include <cstdint>

struct ViewContext;
struct MimeEncoder;
struct SecCertificate;
struct SecDigestContext;
struct SecPkcs7Info;
struct SecPkcs7Encoder;
class msg_SendJob;
class MSG_SecurityInfo;

// The defaults of a new composition's options ("mail.encrypt_outgoing_mail",
// "mail.crypto_sign_outgoing_mail", "mail.crypto_sign_outgoing_news"; false
// when unset).
bool MSG_DefaultEncrypt();
bool MSG_DefaultSignMail();
bool MSG_DefaultSignNews();
// Whether every mailbox the record holds has a certificate to encrypt to.
bool msg_CanEncryptToAll(const MSG_SecurityInfo& info);

// 0 nothing, 1 sign (clear-signed), 2 never set, 3 encrypt, 4 sign and
// encrypt.
enum MSG_CryptoMode : int32_t {
  MSG_CryptoNone = 0,
  MSG_CryptoSign = 1,
  MSG_CryptoReserved = 2,
  MSG_CryptoEncrypt = 3,
  MSG_CryptoSignAndEncrypt = 4,
};

// Where the wrapped message goes: the job's message file and the copies
// that see the same bytes.
using msg_CryptoOutput = int (*)(const char* data, int32_t length, void* closure);

struct msg_CryptoWrapper {
  ViewContext* context;
  MSG_CryptoMode mode;
  msg_CryptoOutput output;
  void* outputClosure;
  int32_t digestKind;
  SecDigestContext* digest;
  MimeEncoder* signatureEncoder;
  char* boundary;
  SecCertificate* signingCert;
  SecCertificate* encryptionCert;
  SecCertificate** recipientCerts;
  SecPkcs7Info* envelope;
  SecPkcs7Encoder* envelopeEncoder;
  MimeEncoder* bodyEncoder;
  uint8_t forSaving;
  int32_t encoderStatus;  // first failure of the envelope's output
};

// Called by the root part before its Content-Type line: 0 (nothing to do,
// or the job's wrapper is ready, or wrapping was given up with the user's
// consent), negative on failure.
int msg_StartCrypto(msg_SendJob* job);
// 0 with a wrapper, 1 without one (given up with the user's consent),
// negative on failure (recorded in the window's composition pane).
int msg_CryptoBegin(ViewContext* context, msg_CryptoOutput output, void* outputClosure, msg_CryptoWrapper** out,
                    bool encrypt, bool sign, const char* recipients, bool forSaving);
int msg_CryptoWrite(msg_CryptoWrapper* wrapper, const char* data, int32_t length);
// Finishes (unless aborting) and frees the wrapper; 0 or negative.
int msg_CryptoEnd(msg_CryptoWrapper* wrapper, bool abort);
