// Key-size choices for forms, and the dialog that makes the key pair of a
// key-generation element when its form is submitted. PQG texts come from
// the page, so they are decoded with every length checked against what is
// left of the input. The form's value is its signed public key and
// challenge; the private key stays on the chosen token.
#include "security/ui/suikeygen.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/seckey.h"
#include "security/token/p11wrap.h"
#include "security/token/secb64.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"
#include "security/token/secsign.h"
#include "security/ui/suicipher.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suipassword.h"

namespace {

// One DER element at p (tag, then a definite length of at most 4 bytes);
// false when it runs past end.
bool Element(const uint8_t*& p, const uint8_t* end, uint8_t tag, const uint8_t** body, size_t* length) {
  // Needs two bytes, the tag and the first length byte. On failure p and the outputs stay as they
  // were; on success p moves past the element, so calls in a row read neighbouring elements.
  if (end - p < 2 || p[0] != tag) return false;
  size_t n = p[1];
  const uint8_t* q = p + 2;
  // Long form: the low seven bits count the length bytes that follow, most significant first. 82
  // 01 00 gives bytes = 2 and n = 256. A count of zero is the indefinite form, which is refused.
  if (n & 0x80) {
    size_t bytes = n & 0x7f;
    if (bytes == 0 || bytes > 4 || size_t(end - q) < bytes) return false;
    n = 0;
    for (size_t i = 0; i < bytes; i++) n = (n << 8) | *q++;
  }
  // Compared as a remaining size, because q + n with a huge n could go past what a pointer may
  // hold.
  if (size_t(end - q) < n) return false;
  *body = q;
  *length = n;
  p = q + n;
  return true;
}

// p, q and g of one base64 PQG text; false when it is no such sequence.
struct Pqg {
  // The part pointers point into der, so they hold only while this object lives and der is
  // unchanged; a copied Pqg would still point at the bytes of the first one.
  std::string der;
  const uint8_t* part[3];
  size_t length[3];
};

bool DecodeText(const std::string& text, Pqg* out) {
  uint32_t n = 0;
  uint8_t* bytes = SB64_Decode(text.c_str(), &n);
  if (!bytes) return false;
  out->der.assign(reinterpret_cast<char*>(bytes), n);
  free(bytes);
  // Taken only after der has its final contents, since the pointers handed out in part must
  // outlive the freed decoder buffer.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(out->der.data());
  const uint8_t* end = p + out->der.size();
  const uint8_t* body = nullptr;
  size_t length = 0;
  if (!Element(p, end, 0x30, &body, &length)) return false;
  const uint8_t* q = body;
  const uint8_t* bodyEnd = body + length;
  for (int i = 0; i < 3; i++)
    if (!Element(q, bodyEnd, 0x02, &out->part[i], &out->length[i])) return false;
  return true;
}

// Size of the prime in whole bytes, times eight, without leading zero bytes. DER puts a 00 before
// an integer whose top bit is set, so a 1024-bit prime comes as 129 bytes and counts as 128 * 8 =
// 1024.
int32_t PrimeBits(const Pqg& pqg) {
  size_t i = 0;
  while (i < pqg.length[0] && pqg.part[0][i] == 0) i++;
  return int32_t((pqg.length[0] - i) * 8);
}

// The comma-separated texts of a PQG list, blanks around them dropped.
template <typename F>
void ForEachText(const char* list, F f) {
  // f returns true to go on to the next text and false to stop. A null list acts as an empty one,
  // and blank entries are skipped without a call.
  std::string all = list ? list : "";
  size_t start = 0;
  // The last text has no comma after it: comma becomes size() and start then size() + 1, which
  // ends the loop. For "a, b" (size 4) start runs 0, 2, 5 and f gets "a" and "b".
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string one = all.substr(start, comma - start);
    size_t a = one.find_first_not_of(" \t\r\n"), b = one.find_last_not_of(" \t\r\n");
    if (a != std::string::npos && !f(one.substr(a, b - a + 1))) return;
    start = comma + 1;
  }
}

bool IsDsa(const char* keyType) { return keyType && strcasecmp(keyType, "dsa") == 0; }

// The form values a key-generation dialog will fill: a second submission
// while one is up opens no second dialog.
std::set<char**>& Pending() {
  // Allocated once and never destroyed, so a request deleted late in shutdown can still erase its
  // entry. SUI_KeyGenDialog inserts, and the KeyGenRequest destructor erases.
  static auto* pending = new std::set<char**>;
  return *pending;
}

}  // namespace

// The table is built at the first call and its labels stay valid from then on, so callers may keep
// the pointers. The row with bits 0 ends it and is what the loops over it stop at.
const KeySizeChoice* SUI_KeySizeChoices() {
  static const KeySizeChoice kChoices[] = {
      {strdup(FE_MessageText(kMsgKeySizeHighGrade)), 1024},
      {strdup(FE_MessageText(kMsgKeySizeMediumGrade)), 768},
      {strdup(FE_MessageText(kMsgKeySizeLowGrade)), 512},
      {nullptr, 0},
  };
  return kChoices;
}

// Zero for a null or undecodable text, which matches no row of the size table.
int32_t SUI_PqgPrimeBits(const char* pqgText) {
  Pqg pqg;
  return pqgText && DecodeText(pqgText, &pqg) ? PrimeBits(pqg) : 0;
}

// Returns a null-terminated array from calloc, which the caller frees; the labels in it belong to
// the size table. The four entries are the three sizes and the terminator.
const char** SUI_KeyGenChoices_(const char* keyType, const char* pqgList) {
  auto** labels = static_cast<const char**>(calloc(4, sizeof(const char*)));
  if (!labels) return nullptr;
  const KeySizeChoice* rows = SUI_KeySizeChoices();
  int n = 0;
  // A null or unknown key type also lands here and is offered the RSA sizes up to the limit.
  if (!IsDsa(keyType)) {
    for (const KeySizeChoice* r = rows; r->bits; r++)
      if (r->bits <= SUI_KeyGenMaxBits()) labels[n++] = r->label;
    return labels;
  }
  // For DSA the sizes come from the page's own parameters, in page order. The table's sizes
  // differ, so each text adds at most one label, and stopping at three keeps the fourth entry
  // null.
  ForEachText(pqgList, [&](const std::string& text) {
    int32_t bits = SUI_PqgPrimeBits(text.c_str());
    for (const KeySizeChoice* r = rows; r->bits; r++)
      if (r->bits == bits) labels[n++] = r->label;
    return n < 3;
  });
  return labels;
}

// Returns the first text whose prime has exactly the wanted size, copied into a pool of its own,
// or null. The caller owns the result and releases it with SPQG_Free.
SecPqgParams* SUI_DecodePqg(const char* pqgList, int32_t bits) {
  SecPqgParams* found = nullptr;
  ForEachText(pqgList, [&](const std::string& text) {
    Pqg pqg;
    // A malformed text or one of another size is passed over, and the search goes on; running out
    // of memory further down ends it.
    if (!DecodeText(text, &pqg) || PrimeBits(pqg) != bits) return true;
    ArenaPool* pool = SPOOL_New(1024);
    auto* params = pool ? static_cast<SecPqgParams*>(SPOOL_ZAlloc(pool, sizeof(SecPqgParams))) : nullptr;
    if (!params) {
      if (pool) SPOOL_Free(pool);
      return false;
    }
    params->pool = pool;
    SecDatum* items[3] = {&params->prime, &params->subPrime, &params->base};
    for (int i = 0; i < 3; i++) {
      // Asks for at least one byte, so that a null return means only a failed allocation, even for
      // an integer of length zero.
      auto* copy = static_cast<uint8_t*>(SPOOL_Alloc(pool, pqg.length[i] ? pqg.length[i] : 1));
      if (!copy) {
        SPQG_Free(params);
        return false;
      }
      if (pqg.length[i]) memcpy(copy, pqg.part[i], pqg.length[i]);
      items[i]->data = copy;
      items[i]->len = uint32_t(pqg.length[i]);
    }
    found = params;
    return false;
  });
  return found;
}

int SUI_KeyGenForForm_(ViewContext* window, void* submitter, const char* label, const char* challenge,
                       const char* keyType, const char* pqgList, char** result) {
  // The label is what the form shows, so it is matched back to its size here. An unknown or null
  // label stops at the last row, whose bits are 0, and no key is made.
  const KeySizeChoice* row = SUI_KeySizeChoices();
  while (row->bits && (!label || strcmp(row->label, label) != 0)) row++;
  if (!row->bits) return 0;
  bool rsa = !keyType || strcasecmp(keyType, "rsa") == 0;
  if (!rsa && !IsDsa(keyType)) return 0;
  // Must come before anything is decoded or *result is freed: the dialog already up will fill this
  // same value. It reports 1, just as for a newly opened dialog.
  if (result && Pending().count(result)) return 1;
  SecPqgParams* params = nullptr;
  if (!rsa && !(params = SUI_DecodePqg(pqgList, row->bits))) return 0;
  if (result) {
    free(*result);
    *result = nullptr;
  }
  // The dialog takes over params even when it fails, so they are not freed here. Key type 1 is RSA
  // and 2 is DSA.
  return SUI_KeyGenDialog(window, submitter, row->bits, challenge, rsa ? 1 : 2, params, result) == 0 ? 1 : 0;
}

// ---- The key-generation dialog ----

namespace {

// The state of one key generation, from opening the dialog to the end of its after-close work. It
// owns params and its slot references; result, window and submitter belong to others, and window
// may be gone by the time it is used.
struct KeyGenRequest {
  int32_t bits = 0;
  std::string challenge;
  int keyType = 1;
  SecPqgParams* params = nullptr;
  char** result = nullptr;
  ViewContext* window = nullptr;
  int32_t documentId = 0;
  void* submitter = nullptr;
  std::vector<SecSlot*> slots;  // the candidates while the dialog is up
  SecSlot* chosen = nullptr;
  std::string value;  // the made request, until it reaches the form
  bool generated = false;
  ~KeyGenRequest() {
    for (SecSlot* s : slots) P11W_ReleaseSlot(s);
    if (chosen) P11W_ReleaseSlot(chosen);
    if (params) SPQG_Free(params);
    for (char& c : value) c = '\0';
    if (result) Pending().erase(result);
  }
};

CK_MECHANISM_TYPE Mechanism(int keyType) { return keyType == 2 ? CKM_DSA_KEY_PAIR_GEN : CKM_RSA_PKCS_KEY_PAIR_GEN; }

// Wraps content in a DER tag and length. Below 128 the length is one byte; above, its bytes are
// put in front one by one, giving big-endian order: 300 bytes become 82 01 2C.
std::string DerOf(uint8_t tag, const std::string& content) {
  std::string out(1, char(tag));
  size_t n = content.size();
  if (n < 0x80) {
    out += char(n);
  } else {
    std::string len;
    for (; n; n >>= 8) len.insert(len.begin(), char(n & 0xff));
    out += char(0x80 | len.size());
    out += len;
  }
  return out + content;
}

std::string Bytes(const SecDatum& d) { return d.len ? std::string(reinterpret_cast<const char*>(d.data), d.len) : ""; }

void Alert(ViewContext* window, XPMessageId id) { FE_ShowAlert(window, FE_MessageText(id)); }

// The form gets its value and goes, unless the window has moved on to
// another document (the element would be gone).
void Submit(void* arg) {
  // After-close step for an answer of OK; it frees the request on every path. A key made for a
  // document that has since gone is dropped without an alert.
  auto* r = static_cast<KeyGenRequest*>(arg);
  // The registration check has to precede the read of documentId, because a closed window leaves
  // r->window dangling.
  if (r->generated && r->result && r->window && XP_IsContextRegistered(r->window) &&
      r->window->documentId == r->documentId) {
    free(*r->result);
    *r->result = strdup(r->value.c_str());
    if (*r->result) fe_SubmitFormOf(r->window, static_cast<LO_Item*>(r->submitter));
  } else if (!r->generated && r->chosen) {
    Alert(r->window && XP_IsContextRegistered(r->window) ? r->window : nullptr, -8092);
  }
  delete r;
}

void FreeRequest(void* arg) { delete static_cast<KeyGenRequest*>(arg); }

bool Generate(KeyGenRequest* r, ViewContext* window) {
  char* text = nullptr;
  // On failure generated stays false, and that flag, not the return value alone, is what Submit
  // and GenerateDone go by later.
  if (SUI_GenerateKeyRequest(r->bits, r->challenge.c_str(), r->keyType, r->params, window, &text, r->chosen) != 0)
    return false;
  r->value = text;
  r->generated = true;
  SUI_WipeText(text);
  free(text);
  return true;
}

ViewContext* LiveWindow(KeyGenRequest* r) {
  return r->window && XP_IsContextRegistered(r->window) ? r->window : nullptr;
}

// The set-up sequence shows a failure of its work itself; the form is then
// dropped without a second alert.
int GenerateWork(void* arg, int cancelled) {
  auto* r = static_cast<KeyGenRequest*>(arg);
  // Not a failure: GenerateDone hears of the cancelling itself and drops the request.
  if (cancelled) return 0;
  if (Generate(r, LiveWindow(r))) return 0;
  SERR_Set(-8092);
  return 1;
}

void GenerateDone(void* arg, int cancelled) {
  auto* r = static_cast<KeyGenRequest*>(arg);
  // Submit is not used for a failure, since with a chosen slot and no key it would raise its own
  // alert.
  if (cancelled || !r->generated) {
    delete r;
    return;
  }
  Submit(r);
}

void SetupThenGenerate(void* arg) {
  auto* r = static_cast<KeyGenRequest*>(arg);
  // On success GenerateDone becomes responsible for r. A non-zero return is taken to mean that it
  // will not run, so r is freed here.
  if (SUI_SetupPassword(LiveWindow(r), GenerateWork, GenerateDone, r->chosen, r) != 0) {
    Alert(LiveWindow(r), -8092);
    delete r;
  }
}

int32_t InfoReply(HtmlDialogState*, char**, int32_t, int32_t) { return 0; }

int32_t KeyGenReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  // Returning 1 keeps the dialog up, 0 lets it close. Each OK path that picks a token replaces the
  // FreeRequest step set at opening, so exactly one after-close function ends up freeing r.
  auto* r = static_cast<KeyGenRequest*>(HDLG_CallerData(state));
  if (button == kHtmlDialogMoreInfo) {
    static const HtmlDialogDescriptor kInfo = {kHtmlDialogOK, InfoReply, 512, 330};
    if (HtmlDialogTemplate* t = HDLG_CreateTemplate(17079)) {
      HDLG_SetArg(t, 0, FE_MessageText(kMsgKeyGenerationInfo));
      HDLG_OpenDialog(HDLG_DialogWindow(state), &kInfo, 16394, t, nullptr);
      HDLG_DeleteTemplate(t);
    }
    return 1;
  }
  if (button != kHtmlDialogOK) return 0;  // the request is freed after closing
  const char* name = HDLG_ReplyValue("tokenName", reply, count);
  SecSlot* pick = nullptr;
  for (SecSlot* s : r->slots)
    if (name && strcmp(P11W_TokenName(s), name) == 0) {
      pick = s;
      break;
    }
  // With a single token the page has no selection list, so no name need come back; that token is
  // then the choice. An unknown name also falls back to the first one.
  if (!pick && !r->slots.empty()) pick = r->slots.front();
  if (!pick) return 0;
  // The new reference is taken before the list's are released, so the chosen slot is held
  // throughout. Clearing the list keeps the destructor from releasing them again.
  r->chosen = P11W_AddRefSlot(pick);
  for (SecSlot* s : r->slots) P11W_ReleaseSlot(s);
  r->slots.clear();
  // A token without its first password gets one set up first; making the
  // key is the set-up's work.
  if (SUI_TokenNeedsPasswordSetup(r->chosen)) {
    HDLG_SetAfterClose(state, SetupThenGenerate, r);
    return 0;
  }
  // The token asks for its password through the window when it must (the
  // dialog's own window when the form's is gone).
  ViewContext* asker = r->window && XP_IsContextRegistered(r->window) ? r->window : HDLG_DialogWindow(state);
  // Runs while the dialog is still open, so its window can serve as asker. A refused login or
  // failed generation needs no handling here: Submit finds generated false and shows the alert.
  if (P11W_EnsureLogin(r->chosen, 1, asker) == 0) Generate(r, asker);
  HDLG_SetAfterClose(state, Submit, r);
  return 0;
}

}  // namespace

int SUI_KeyGenPendingCount() { return int(Pending().size()); }

int SUI_KeyGenDialog(ViewContext* window, void* submitter, int32_t bits, const char* challenge, int keyType,
                     SecPqgParams* params, char** result) {
  // Takes over params at once, so every failure below frees them by deleting r. Returns 0 with the
  // dialog up, or -1; the key itself is made later, from the reply.
  auto* r = new KeyGenRequest;
  r->bits = bits;
  r->challenge = challenge ? challenge : "";
  r->keyType = keyType;
  r->params = params;
  r->window = window;
  r->documentId = window ? window->documentId : 0;
  r->submitter = submitter;
  if (SecSlotList* list = P11W_SlotsForMechanism(Mechanism(keyType), 1, 0)) {
    // Each slot gets its own reference, because the list is freed right after while the dialog
    // stays up.
    for (SecSlotListElement* e = list->head; e; e = e->next) r->slots.push_back(P11W_AddRefSlot(e->slot));
    P11W_FreeSlotList(list);
  }
  if (r->slots.empty() || (keyType == 2 && !params)) {
    delete r;
    SERR_Set(SECERR_NO_MODULE);
    return -1;
  }
  HtmlDialogTemplate* t = HDLG_CreateTemplate(16392);
  if (!t) {
    delete r;
    return -1;
  }
  HDLG_SetArg(t, 0, FE_MessageText(kMsgGeneratePrivateKey));
  std::string options;
  // Arguments 1 to 3 form the token selection list and are left empty when there is nothing to
  // choose. Token names are escaped, as they go into the page as HTML.
  if (r->slots.size() > 1) {
    for (SecSlot* s : r->slots) options += "<OPTION>" + SUI_HtmlEscape(P11W_TokenName(s)) + "\n";
    HDLG_SetArg(t, 1, FE_MessageText(kMsgTokenNameSelect));
    HDLG_SetArg(t, 2, options.c_str());
    HDLG_SetArg(t, 3, "</SELECT>");
  } else {
    for (int i = 1; i <= 3; i++) HDLG_SetArg(t, i, "");
  }
  static const HtmlDialogDescriptor kKeyGen = {kHtmlDialogMoreInfo | kHtmlDialogOK | kHtmlDialogCancel, KeyGenReply,
                                               512, 330};
  HtmlDialogState* state = HDLG_OpenDialog(window, &kKeyGen, 16543, t, r);
  HDLG_DeleteTemplate(t);
  if (!state) {
    delete r;
    return -1;
  }
  // Closed without OK: the request goes, the form gets no value.
  HDLG_SetAfterClose(state, FreeRequest, r);
  if (result) {
    // Set only now that the dialog is up: a request deleted on an earlier path has a null result
    // and so leaves Pending alone.
    r->result = result;
    Pending().insert(result);
  }
  return 0;
}

int SUI_GenerateKeyRequest(int32_t bits, const char* challenge, int keyType, const SecPqgParams* params,
                           ViewContext* window, char** result, SecSlot* slot) {
  // Makes the pair on slot and returns the signed public key and challenge as base64 that the
  // caller frees. *result is cleared first, so it is null on every failure. params are only read
  // and stay the caller's.
  if (result) *result = nullptr;
  if (!slot || !result || (keyType != 1 && keyType != 2) || (keyType == 2 && !params))
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  int modulusBits = bits;
  SecPqgItems pqg = {};
  if (keyType == 2) pqg = {params->prime, params->subPrime, params->base};
  // The generation parameter depends on the mechanism: the three PQG items for DSA, a pointer to
  // the modulus size for RSA. Both are locals that live through the call.
  void* generation = keyType == 2 ? static_cast<void*>(&pqg) : static_cast<void*>(&modulusBits);
  SecPublicKey* pub = nullptr;
  SecPrivateKey* key = P11W_GenerateKeyPair(slot, Mechanism(keyType), generation, &pub, 1, 1, window);
  if (!key) {
    if (pub) P11W_FreePublicKey(pub);
    return -1;
  }
  bool ok = false;
  SecSpkiRecord* spki = pub ? SKEY_EncodeSpki(pub) : nullptr;
  ArenaPool* pool = spki ? SPOOL_New(2048) : nullptr;
  if (pool) {
    // SubjectPublicKeyInfo, then PublicKeyAndChallenge, signed.
    const SecAlgorithmIdentifier& a = spki->algorithm;
    // A copy of the datum, because its length counts bits and is turned into bytes here without
    // touching spki: 1120 bits give 140 bytes, 1121 give 141.
    SecDatum bitString = spki->subjectPublicKey;
    bitString.len = (bitString.len + 7) / 8;
    // The zero byte before the key is the BIT STRING's count of unused bits.
    std::string info = DerOf(0x30, DerOf(0x30, DerOf(0x06, Bytes(a.algorithm)) + Bytes(a.parameters)) +
                                       DerOf(0x03, std::string(1, '\0') + Bytes(bitString)));
    // The challenge goes in as an IA5String (tag 16 hex), empty when null. The signature covers
    // this whole outer sequence.
    std::string pkac = DerOf(0x30, info + DerOf(0x16, challenge ? challenge : ""));
    SecDatum signedDer = {};
    int tag = keyType == 1 ? SOID_PKCS1_MD5_WITH_RSA : SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1;
    if (SSIG_SignAndEncode(pool, &signedDer, reinterpret_cast<const uint8_t*>(pkac.data()), uint32_t(pkac.size()), key,
                           tag) == 0) {
      if (char* text = SB64_Encode(signedDer.data, signedDer.len)) {
        // One line: the form encoder would carry the line feeds otherwise.
        char* w = text;
        // Packs in place: w never gets ahead of c, so no unread character is overwritten.
        for (char* c = text; *c; c++)
          if (*c != '\n' && *c != '\r') *w++ = *c;
        *w = '\0';
        *result = text;
        ok = true;
      }
    }
    // signedDer was made with this pool, so the pool goes only after the base64 text exists.
    SPOOL_Free(pool);
  }
  if (spki) SKEY_FreeSpki(spki);
  if (!ok) {
    // The error is kept aside because destroying the objects may set another one, and the caller
    // should see why the request failed.
    int32_t error = SERR_Get();
    // Token objects go only in a read-write session.
    P11W_DestroyObjectOwnSession(key->slot, key->objectID);
    if (pub && pub->slot && pub->objectID) P11W_DestroyObjectOwnSession(pub->slot, pub->objectID);
    SERR_Set(error);
  }
  if (pub) P11W_FreePublicKey(pub);
  // Releases only the key structure in memory; after success the private key object remains on the
  // token.
  P11W_FreePrivateKey(key);
  return ok ? 0 : -1;
}
