// Pre-encrypted documents: the key code and the reading and writing
// streams.
#include "security/ui/suipreenc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "net/nethistory.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "security/ssl/cert.h"
#include "security/ssl/sslciph.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

// Reads and writes documents that are stored encrypted behind a clear outer header. The reading
// stream gathers that header, obtains a cipher for it through the key code, decrypts in 8-byte
// blocks, and passes the content to a converter chosen by the type in the encrypted inner header.
// The writing stream collects the whole document and encrypts it on completion, because the inner
// header carries the length and comes first. The streams reach the key code and the editor through
// replaceable tables, and each stream frees its state when it completes or aborts.
constexpr uint8_t kMagic0 = 0xC0, kMagic1 = 0xDE;
// New documents are encrypted with kSkipjackCbc under a key wrapped with kFortezzaWrap; kTokenWrap
// unwraps the keys of header kinds 5 and 15.
constexpr CK_MECHANISM_TYPE kFortezzaWrap = 0x1008, kSkipjackCbc = 0x1002, kTokenWrap = 0x132;
// The most decrypted text held at once, and so also the longest inner header accepted.
constexpr int kBuffer = 16384;
// Returned when no converter takes the content; like every failure of a put, it is negative.
constexpr int kNoConverter = -208;

// Header numbers are big-endian whatever the machine: the bytes 12 34 read as 0x1234.
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v >> 16), Put16(p + 2, v); }

std::string Hex(const uint8_t* p, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += k[p[i] >> 4], s += k[p[i] & 15];
  return s;
}

// Takes over the context: it ends up in the record or is freed when there is no memory for one. A
// null context gives null, so the open functions can pass on their result unchecked.
PreEncCipher* Wrap(SecCryptoContext* cx) {
  if (!cx) return nullptr;
  auto* c = new (std::nothrow) PreEncCipher;
  if (!c) {
    P11W_FreeContext(cx, 1);
    return nullptr;
  }
  c->context = cx;
  c->op = P11W_CipherOp;
  c->destroy = P11W_FreeContext;
  return c;
}

// The key stays the caller's; only a moved copy is freed here. If moving yields nothing, the
// original key is tried.
SecCryptoContext* ContextWithIv(CK_MECHANISM_TYPE mechanism, CK_ATTRIBUTE_TYPE operation, SecSymKey* key,
                                const uint8_t* iv, uint32_t ivLength) {
  SecDatum ivItem = {0, const_cast<uint8_t*>(iv), ivLength};
  SecDatum* param = P11W_ParamFromIV(mechanism, &ivItem);
  // A key unwrapped where its private key lives may need to move to a
  // token that does the bulk cipher.
  SecSymKey* moved = P11W_SymKeyForMechanism(key, mechanism, operation);
  SecCryptoContext* cx = P11W_NewContextForKey(mechanism, operation, moved ? moved : key, param);
  if (moved) P11W_FreeSymKey(moved);
  if (param) P11W_FreeParam(param);
  return cx;
}

// The token whose serial number the 16 hex digits name.
SecSlot* SlotWithSerial(const std::string& serial) {
  SecSlotList* list = P11W_SlotsForMechanism(kSkipjackCbc, 0, 0);
  SecSlot* found = nullptr;
  for (SecSlotListElement* e = list ? list->head : nullptr; e && !found; e = e->next) {
    CK_TOKEN_INFO info = {};
    if (P11W_GetTokenInfo(e->slot, &info) != 0) continue;
    // A token's serial number is a fixed field padded with blanks and without a NUL, so the length
    // is given and the padding cut before comparing.
    std::string have(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
    while (!have.empty() && have.back() == ' ') have.pop_back();
    // The slot needs its own reference because the list, which holds the other one, is freed
    // below.
    if (strcasecmp(have.c_str(), serial.c_str()) == 0) found = P11W_AddRefSlot(e->slot);
  }
  if (list) P11W_FreeSlotList(list);
  return found;
}

// Reads the fixed layout that NewHeader writes: the wrapped key in 12 bytes at 8, the IV in 24
// bytes at 20, and the token's serial number in 8 bytes at 64. The length test covers these
// offsets.
PreEncCipher* OpenFortezza(const uint8_t* h, int length, ViewContext* window) {
  if (length < kPreEncNewHeaderLength) return nullptr;
  SecSlot* slot = SlotWithSerial(Hex(h + 64, 8));
  if (!slot) return nullptr;
  SecCryptoContext* cx = nullptr;
  if (P11W_EnsureLogin(slot, 0, window) == 0) {
    if (SecSymKey* wrap = P11W_FindTokenSymKey(slot, kFortezzaWrap, nullptr, window)) {
      SecDatum wrapped = {0, const_cast<uint8_t*>(h + 8), 12};
      if (SecSymKey* key = P11W_UnwrapSymKey(wrap, kFortezzaWrap, nullptr, &wrapped, kSkipjackCbc, CKA_DECRYPT, 0)) {
        cx = ContextWithIv(kSkipjackCbc, CKA_DECRYPT, key, h + 20, 24);
        P11W_FreeSymKey(key);
      }
      P11W_FreeSymKey(wrap);
    }
  }
  P11W_ReleaseSlot(slot);
  return Wrap(cx);
}

// The items point into the header and own nothing, so the header must outlive them.
struct Fields {
  CK_MECHANISM_TYPE mechanism;
  SecDatum a, b, iv, wrapped;
};

// The four variable fields, each inside the header.
bool ReadFields(const uint8_t* h, int length, Fields* f) {
  if (length < 20) return false;
  // The lengths stand at 12, 14, 16 and 18, and the fields follow one another from 20. Lengths of
  // 5, 2, 8 and 16 put them at 20, 25, 27 and 35 and need 51 bytes.
  uint32_t a = Be16(h + 12), b = Be16(h + 14), c = Be16(h + 16), d = Be16(h + 18);
  // Four 16-bit lengths and 20 cannot overflow 32 bits, so the sum can be compared directly.
  if (20u + a + b + c + d > uint32_t(length)) return false;
  f->mechanism = Be32(h + 8);
  uint8_t* p = const_cast<uint8_t*>(h) + 20;
  f->a = {0, p, a};
  f->b = {0, p + a, b};
  f->iv = {0, p + a + b, c};
  f->wrapped = {0, p + a + b + c, d};
  return true;
}

// Here the first field is the token's name and the second identifies the wrapping key on it. An
// empty name is refused.
PreEncCipher* OpenTokenKey(const uint8_t* h, int length, ViewContext* window) {
  Fields f;
  if (!ReadFields(h, length, &f) || !f.a.len) return nullptr;
  // The name may or may not carry a NUL inside its field; strnlen stops at either end.
  std::string name(reinterpret_cast<char*>(f.a.data), strnlen(reinterpret_cast<char*>(f.a.data), f.a.len));
  SecSlot* slot = P11W_FindSlotByTokenName(name.c_str());
  if (!slot) return nullptr;
  SecCryptoContext* cx = nullptr;
  if (P11W_EnsureLogin(slot, 0, window) == 0) {
    if (SecSymKey* wrap = P11W_FindTokenSymKey(slot, kTokenWrap, &f.b, window)) {
      if (SecSymKey* key = P11W_UnwrapSymKey(wrap, kTokenWrap, nullptr, &f.wrapped, f.mechanism, CKA_DECRYPT, 0)) {
        cx = ContextWithIv(f.mechanism, CKA_DECRYPT, key, f.iv.data, f.iv.len);
        P11W_FreeSymKey(key);
      }
      P11W_FreeSymKey(wrap);
    }
  }
  P11W_ReleaseSlot(slot);
  return Wrap(cx);
}

// Here the first two fields are a certificate's issuer and serial number, and the private key
// belonging to that certificate unwraps the document key.
PreEncCipher* OpenRecipient(const uint8_t* h, int length, ViewContext* window) {
  Fields f;
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db || !ReadFields(h, length, &f)) return nullptr;
  SecIssuerAndSerial is = {};
  is.derIssuer = f.a;
  is.serialNumber = f.b;
  SecCertificate* cert = SCERTDB_LookupByIssuerSerial(db, &is);
  if (!cert) return nullptr;
  SecCryptoContext* cx = nullptr;
  if (SecPrivateKey* priv = P11W_FindPrivateKeyOfCert(cert, window)) {
    if (SecSymKey* key = P11W_PrivUnwrapSymKey(priv, &f.wrapped, f.mechanism, CKA_DECRYPT, 0)) {
      cx = ContextWithIv(f.mechanism, CKA_DECRYPT, key, f.iv.data, f.iv.len);
      P11W_FreeSymKey(key);
    }
    P11W_FreePrivateKey(priv);
  }
  SCERT_Release(cert);
  return Wrap(cx);
}

PreEncCipher* OpenCipher(const uint8_t* header, int length, ViewContext* window) {
  // The header's own length field must agree with the bytes given. This matters for a converted
  // header too, whose length comes from the conversion.
  if (!header || length < 6 || Be16(header + 2) != length) return nullptr;
  // The kinds come in pairs, 245 with 255 and 5 with 15, that share a layout. ReadOuter sends 245
  // and 5 through a conversion before it opens them.
  switch (Be16(header + 4)) {
    case 245:
    case 255: return OpenFortezza(header, length, window);
    case 5:
    case 15: return OpenTokenKey(header, length, window);
    case 31: return OpenRecipient(header, length, window);
    default: return nullptr;
  }
}

// The buffer must have room for kPreEncNewHeaderLength bytes. The length stays 0 unless an
// encryption context was made.
PreEncCipher* NewHeader(uint8_t* h, int* length, ViewContext* window) {
  if (!h || !length) return nullptr;
  *length = 0;
  SecSlot* slot = P11W_BestSlotForMechanism(kSkipjackCbc, window);
  if (!slot) return nullptr;
  SecCryptoContext* cx = nullptr;
  CK_TOKEN_INFO info = {};
  if (P11W_EnsureLogin(slot, 0, window) == 0 && P11W_GetTokenInfo(slot, &info) == 0) {
    // Bytes that are not set below are written to the document as zeros, not as stray memory.
    memset(h, 0, kPreEncNewHeaderLength);
    h[0] = kMagic0, h[1] = kMagic1;
    Put16(h + 2, kPreEncNewHeaderLength);
    Put16(h + 4, 255);
    h[6] = 0x10;
    // The serial number's 16 hex digits as 8 bytes.
    for (int i = 0; i < 8; i++) {
      auto digit = [](char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; };
      // Packs two digits into a byte, so "3f" becomes 0x3F; OpenFortezza turns it back into digits
      // with Hex to find the token.
      h[64 + i] = uint8_t(digit(char(info.serialNumber[2 * i])) << 4 | digit(char(info.serialNumber[2 * i + 1])));
    }
    SecSymKey* wrap = P11W_FindTokenSymKey(slot, kFortezzaWrap, nullptr, window);
    SecSymKey* key = wrap ? P11W_GenerateSymKey(slot, kSkipjackCbc, nullptr, 0, window) : nullptr;
    SecDatum wrapped = {};
    SecDatum* param = key ? P11W_NewParamForKey(kSkipjackCbc, key) : nullptr;
    uint32_t ivLength = 0;
    const uint8_t* iv = param ? P11W_IVFromParam(kSkipjackCbc, param, &ivLength) : nullptr;
    // The header has fixed places of 24 and 12 bytes for these two, so any other size is a failure
    // and must not be copied.
    if (iv && ivLength == 24 && P11W_WrapSymKey(kFortezzaWrap, nullptr, wrap, key, &wrapped) == 0 &&
        wrapped.len == 12) {
      memcpy(h + 8, wrapped.data, 12);
      memcpy(h + 20, iv, 24);
      // Uses the parameter whose IV has just gone into the header; with another one the reader
      // could not decrypt the start.
      cx = P11W_NewContextForKey(kSkipjackCbc, CKA_ENCRYPT, key, param);
    }
    if (wrapped.data) SDATUM_Release(&wrapped, 0);
    if (param) P11W_FreeParam(param);
    if (key) P11W_FreeSymKey(key);
    if (wrap) P11W_FreeSymKey(wrap);
  }
  P11W_ReleaseSlot(slot);
  if (cx) *length = kPreEncNewHeaderLength;
  return Wrap(cx);
}

// Only asks whether a token offers the mechanism; nobody is logged in for it.
bool TokenDoesDocumentCipher() {
  SecSlotList* list = P11W_SlotsForMechanism(kSkipjackCbc, 0, 0);
  bool any = list && list->head;
  if (list) P11W_FreeSlotList(list);
  return any;
}

const PreEncKeyCode kKeyCode = {OpenCipher, NewHeader, TokenDoesDocumentCipher};
// Never null: the test hook falls back to kKeyCode. The streams go through this pointer, while
// SUI_PreEncOpenCipher and SUI_PreEncNewHeader call the built-in functions directly.
const PreEncKeyCode* g_keyCode = &kKeyCode;
// Without the editor no page goes into a tape and no editor is told.
NetStream* NoTapeFileStream(void*) {
  FE_ReportMissingSlot("PreEncEditorCalls.tapeFileStream");
  return nullptr;
}
void NoPageCameEncrypted(ViewContext*) { FE_ReportMissingSlot("PreEncEditorCalls.pageCameEncrypted"); }
constexpr PreEncEditorCalls kEditorDefaults = {NoTapeFileStream, NoPageCameEncrypted};
// constinit has the table filled before any constructor runs, so code running at start-up finds
// working slots.
constinit PreEncEditorCalls g_editor = kEditorDefaults;
constexpr const char* kEditorSlotNames[] = {"PreEncEditorCalls.tapeFileStream", "PreEncEditorCalls.pageCameEncrypted"};
FE_ServiceRecord g_editorRecord("PreEncEditorCalls", "security/ui/suipreenc.cpp", &g_editor, &kEditorDefaults,
                                kEditorSlotNames);

}  // namespace

PreEncCipher* SUI_PreEncOpenCipher(const uint8_t* header, int headerLength, ViewContext* window) {
  return OpenCipher(header, headerLength, window);
}

PreEncCipher* SUI_PreEncNewHeader(uint8_t* header, int* headerLength, ViewContext* window) {
  return NewHeader(header, headerLength, window);
}

// Returns -1 for a missing or already freed cipher, so the callers need no test of their own.
int SUI_PreEncCipherOp(PreEncCipher* c, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in,
                       uint32_t len) {
  if (!c || !c->context || !c->op) return -1;
  return c->op(c->context, out, outLen, room, in, len);
}

void SUI_PreEncFreeCipher(PreEncCipher* c, int freeRecord) {
  if (!c) return;
  if (c->context && c->destroy) c->destroy(c->context, 1);
  // With freeRecord 0 the record stays usable: a second call frees nothing twice, and cipher
  // operations on it return -1.
  c->context = nullptr;
  if (freeRecord) delete c;
}

int SUI_IsPreEncrypted(const uint8_t* first, int count) {
  return first && count >= 2 && first[0] == kMagic0 && first[1] == kMagic1 ? 1 : 0;
}

// Moves the source and the remaining length along with the copy: with room for 4 and 10 bytes
// waiting it copies 4 and leaves 6. With no room or no input it returns 0 and changes nothing.
int SUI_CopyAndAdvance(uint8_t* destination, int room, const uint8_t** source, int* length) {
  int n = room < *length ? room : *length;
  if (n <= 0) return 0;
  memcpy(destination, *source, size_t(n));
  *source += n;
  *length -= n;
  return n;
}

void SUI_SetPreEncKeyCodeForTest(const PreEncKeyCode* code) { g_keyCode = code ? code : &kKeyCode; }

void SUI_SetPreEncEditorCalls(const PreEncEditorCalls& calls, const char* by) {
  // Starting from the defaults keeps slots of an earlier installation from lingering.
  g_editor = kEditorDefaults;
  FE_InstallSlots(g_editor, calls, by);
}

bool SUI_PreEncCanEncrypt() { return g_keyCode->canEncrypt && g_keyCode->canEncrypt(); }

// ======================= reading =======================

namespace {

struct ReadState {
  int socket = -1;
  NetStream* next = nullptr;
  URLRecord* url = nullptr;
  OutputFormat format = 0;
  ViewContext* window = nullptr;
  PreEncCipher* cipher = nullptr;
  uint8_t first[4] = {};
  std::vector<uint8_t> outer;
  // 0 gathers the first four bytes, 1 the rest of the outer header, 2 waits for the inner header's
  // lengths, 3 for the whole inner header, and 4 passes content on. It only moves forward.
  int state = 0;
  // Bytes of the outer header received so far. State 1 goes on counting from the 4 of state 0.
  int count = 0;
  // Fewer than 8 bytes left over from a put, kept until the next one completes the block.
  uint8_t partial[8] = {};
  int partialCount = 0;
  std::vector<uint8_t> plain;  // the decrypted buffer, up to kBuffer bytes
  uint32_t innerLength = 0, typeLength = 0, contentLength = 0, contentLeft = 0;
  bool passThrough = false;
};

void SetType(URLRecord* url, const char* type) {
  if (!url) return;
  free(url->contentType);
  url->contentType = strdup(type);
}

// The converter depends on the URL's content type, so SetType has to come first.
NetStream* ConverterFor(ReadState* s) {
  return s->url ? NET_ConverterStreamFor(s->format, s->url, s->window) : nullptr;
}

void Wipe(std::vector<uint8_t>* v) {
  if (!v->empty()) memset(v->data(), 0, v->size());
  v->clear();
}

// Appends the plain text to the buffer. On failure the buffer shrinks back, so no undecrypted tail
// can be taken for content. The callers pass multiples of 8 that fit under kBuffer.
int Decrypt(ReadState* s, const uint8_t* in, uint32_t len) {
  size_t at = s->plain.size();
  s->plain.resize(at + len);
  uint32_t out = 0;
  if (SUI_PreEncCipherOp(s->cipher, s->plain.data() + at, &out, len, in, len) != 0 || out != len) {
    s->plain.resize(at);
    return -1;
  }
  return 0;
}

// Takes what the decrypted buffer allows in the current state; 0, or a
// failure of the write.
int Advance(ReadState* s) {
  for (;;) {
    if (s->state == 2) {
      // Decryption yields multiples of 8, and the first 8 bytes already hold both lengths.
      if (s->plain.size() < 8) return 0;
      s->innerLength = Be16(s->plain.data());
      s->typeLength = Be16(s->plain.data() + 2);
      // The inner header holds its type and fits the buffer.
      if (s->innerLength != 12 + s->typeLength || s->typeLength == 0 || s->innerLength > uint32_t(kBuffer)) return -1;
      s->state = 3;
      continue;
    }
    if (s->state == 3) {
      if (s->plain.size() < s->innerLength) return 0;
      s->contentLength = s->contentLeft = Be32(s->plain.data() + 8);
      const char* type = reinterpret_cast<const char*>(s->plain.data() + 12);
      // The type is copied as a C string, so its NUL must lie inside the field or the copy would
      // run into the content.
      if (memchr(type, 0, s->typeLength) == nullptr) return -1;
      SetType(s->url, type);
      if (!(s->next = ConverterFor(s))) return kNoConverter;
      s->state = 4;
      continue;
    }
    // State 4: what follows the inner header, never the padding.
    if (s->plain.size() > s->innerLength) {
      uint32_t n = uint32_t(s->plain.size()) - s->innerLength;
      // Cuts off the padding. An inner header of 22 bytes and 5 bytes of content arrive as 32
      // bytes; 10 follow the header, and only 5 are passed on.
      if (n > s->contentLeft) n = s->contentLeft;
      int rc = n ? s->next->putBlock(s->next->data, reinterpret_cast<const char*>(s->plain.data() + s->innerLength),
                                     int32_t(n))
                 : 0;
      s->contentLeft -= n;
      if (rc < 0) {
        printf("error writing data: %d\n", rc);
        return rc;
      }
    }
    if (s->plain.size() >= s->innerLength) {
      // From now on the buffer holds content from its first byte, so the next round must not skip
      // a header again.
      s->innerLength = 0;
      Wipe(&s->plain);
    }
    return 0;
  }
}

int ReadOuter(ReadState* s) {
  uint16_t kind = Be16(s->outer.data() + 4);
  // These kinds need the connection the document came over: the conversion uses the socket, and
  // its result replaces the outer header. PREENC_SetSocket must therefore have run before the
  // header is complete.
  if (kind == 5 || kind == 245) {
    int length = 0;
    uint8_t* again = SSOCK_ConvertPreEncHeader(s->socket, s->outer.data(), &length);
    if (!again || length < 6) {
      free(again);
      return -1;
    }
    s->outer.assign(again, again + length);
    free(again);
  }
  s->state = 2;
  // The header, converted or not, goes out first; ReadPut then sends the rest after it without
  // decrypting.
  if (s->passThrough) {
    SetType(s->url, "internal/pre-encrypted");
    if (!(s->next = ConverterFor(s))) return kNoConverter;
    return s->next->putBlock(s->next->data, reinterpret_cast<const char*>(s->outer.data()), int32_t(s->outer.size()));
  }
  s->cipher = g_keyCode->open(s->outer.data(), int(s->outer.size()), s->window);
  return s->cipher ? 0 : -1;
}

// Input may be split anywhere. Each state takes what it can and returns 0 to wait for more; a
// negative result ends the stream.
int ReadPut(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<ReadState*>(data);
  auto* in = reinterpret_cast<const uint8_t*>(bytes);
  int left = length;
  while (left > 0) {
    if (s->state == 0) {
      s->count += SUI_CopyAndAdvance(s->first + s->count, 4 - s->count, &in, &left);
      if (s->count < 4) return 0;
      if (!SUI_IsPreEncrypted(s->first, 4)) return -1;
      uint16_t n = Be16(s->first + 2);
      // At least 6, because ReadOuter reads the kind at bytes 4 and 5; the upper limit bounds the
      // allocation below.
      if (n < 6 || n > kPreEncMaxHeader) return -1;
      s->outer.assign(s->first, s->first + 4);
      s->outer.resize(n);
      s->state = 1;
      continue;
    }
    if (s->state == 1) {
      s->count += SUI_CopyAndAdvance(s->outer.data() + s->count, int(s->outer.size()) - s->count, &in, &left);
      if (s->count < int(s->outer.size())) return 0;
      int rc = ReadOuter(s);
      if (rc < 0) return rc;
      continue;
    }
    // Reached after the outer header, or from the first byte when the user chose to save the
    // encrypted form, since that stream starts in state 4.
    if (s->passThrough) return s->next->putBlock(s->next->data, reinterpret_cast<const char*>(in), left);
    // The block begun by the last put must be completed first, or the blocks would be decrypted
    // out of step.
    if (s->partialCount) {
      s->partialCount += SUI_CopyAndAdvance(s->partial + s->partialCount, 8 - s->partialCount, &in, &left);
      if (s->partialCount < 8) return 0;
      if (s->plain.size() + 8 > size_t(kBuffer) || Decrypt(s, s->partial, 8) != 0) {
        printf("error decrypting overflow\n");
        return -1;
      }
      s->partialCount = 0;
    }
    uint32_t room = uint32_t(kBuffer) - uint32_t(s->plain.size());
    uint32_t whole = uint32_t(left) / 8 * 8;
    // Whole blocks only, and no more than the buffer takes. Of 29 bytes 24 are decrypted here and
    // 5 go to partial; what does not fit waits for the next turn of the loop, after Advance has
    // made room.
    if (whole > room / 8 * 8) whole = room / 8 * 8;
    if (whole) {
      if (Decrypt(s, in, whole) != 0) {
        printf("error decrypting\n");
        return -1;
      }
      in += whole;
      left -= int(whole);
    }
    size_t before = s->plain.size();
    int rc = Advance(s);
    if (rc < 0) return rc;
    // A full buffer that nothing could take: an inner header too long.
    if (!whole && s->plain.size() == before && s->plain.size() + 8 > size_t(kBuffer)) return -1;
    if (left > 0 && left < 8) {
      s->partialCount = SUI_CopyAndAdvance(s->partial, 8, &in, &left);
      return 0;
    }
  }
  return 0;
}

// Until there is a stream behind this one any amount is welcome; after that its own readiness
// decides.
unsigned ReadReady(void* data) {
  auto* s = static_cast<ReadState*>(data);
  return s->next ? s->next->isWriteReady(s->next->data) : 2147483647u;
}

// The shared end of both ways out. The next stream is told first and its record freed here, then
// the cipher and the remaining plain text go.
void FreeRead(ReadState* s, int status, bool completed) {
  if (NetStream* next = s->next) {
    if (completed) next->complete(next->data);
    else next->abort(next->data, status);
    free(next);
  }
  // An editor that opened the page saves it encrypted again.
  if (s->window) g_editor.pageCameEncrypted(s->window);
  SUI_PreEncFreeCipher(s->cipher, 1);
  Wipe(&s->plain);
  memset(s->partial, 0, sizeof s->partial);
  delete s;
}

void ReadComplete(void* data) { FreeRead(static_cast<ReadState*>(data), 0, true); }
void ReadAbort(void* data, int status) { FreeRead(static_cast<ReadState*>(data), status, false); }

// ======================= writing =======================

struct WriteState {
  OutputFormat format = 0;
  void* tape = nullptr;
  URLRecord* url = nullptr;
  ViewContext* window = nullptr;
  std::vector<std::vector<uint8_t>> chunks;
  // Kept in 64 bits so that a document too long for the 32-bit length field is noticed on
  // completion and not cut short.
  uint64_t total = 0;
};

int WritePut(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<WriteState*>(data);
  if (length <= 0) return 0;
  // Writers hand over small pieces (the editor's are 128 bytes): they are
  // gathered into chunks of up to 64 KiB.
  constexpr size_t kChunk = 65536;
  try {
    // A piece that does not fit starts a new chunk: at 65500 bytes a piece of 128 does. A piece
    // above 64 KiB gets a chunk of its own size. Reserving the room keeps the chunk from being
    // moved as it grows.
    if (s->chunks.empty() || s->chunks.back().size() + size_t(length) > kChunk) {
      s->chunks.emplace_back();
      s->chunks.back().reserve(std::max(kChunk, size_t(length)));
    }
    s->chunks.back().insert(s->chunks.back().end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Counted only once the bytes are stored, so the total matches the chunks.
  s->total += uint64_t(length);
  return 0;
}

unsigned WriteReady(void*) { return 2147483647u; }

void FreeWrite(WriteState* s) {
  for (auto& c : s->chunks)
    if (!c.empty()) memset(c.data(), 0, c.size());
  delete s;
}

// Encrypts and writes whole blocks, carrying a remainder to the next call.
struct Encryptor {
  PreEncCipher* cipher = nullptr;
  NetStream* out = nullptr;
  uint8_t carry[8] = {};
  int carried = 0;
  std::vector<uint8_t> block;
  int Put(const uint8_t* p, size_t n) {
    while (n) {
      // The carry must be filled before anything is written directly, to keep the order. After 22
      // bytes 16 are written and 6 carried; the next 10 give 2 to the carry, and the other 8 go
      // out as a block.
      if (carried || n < 8) {
        int take = int(std::min<size_t>(n, size_t(8 - carried)));
        memcpy(carry + carried, p, size_t(take));
        carried += take;
        p += take;
        n -= size_t(take);
        if (carried < 8) return 0;
        if (Write(carry, 8, "error encrypting padding\n") != 0) return -1;
        carried = 0;
        continue;
      }
      // Limits one write to 8192 bytes, and with it the size of the output block.
      size_t whole = std::min<size_t>(n / 8 * 8, 8192);
      if (Write(p, whole, "error encrypting\n") != 0) return -1;
      p += whole;
      n -= whole;
    }
    return 0;
  }
  // Fills the last block with zeros. The reader drops them because the inner header states the
  // content length.
  int Finish() {
    if (!carried) return 0;
    memset(carry + carried, 0, size_t(8 - carried));
    carried = 0;
    return Write(carry, 8, "error encrypting final pad\n");
  }
  int Write(const uint8_t* p, size_t n, const char* failure) {
    block.resize(n);
    uint32_t done = 0;
    // A result of another length than the input counts as a failure, since the reader expects the
    // same number of bytes.
    if (SUI_PreEncCipherOp(cipher, block.data(), &done, uint32_t(n), p, uint32_t(n)) != 0 || done != n) {
      printf("%s", failure);
      return -1;
    }
    return out->putBlock(out->data, reinterpret_cast<const char*>(block.data()), int32_t(n)) < 0 ? -1 : 0;
  }
};

void WriteComplete(void* data) {
  auto* s = static_cast<WriteState*>(data);
  uint8_t inner[22];
  // 12 fixed bytes and 10 for "text/html" with its NUL; Advance insists on exactly this sum.
  Put16(inner, 22);
  Put16(inner + 2, 10);
  inner[4] = 0x10, inner[5] = 0, inner[6] = 0, inner[7] = 0;
  Put32(inner + 8, uint32_t(s->total));
  memcpy(inner + 12, "text/html", 10);
  uint8_t header[kPreEncNewHeaderLength];
  int headerLength = 0;
  // The length field has 32 bits, so a longer document gets no cipher and nothing is written.
  PreEncCipher* cipher = s->total <= 0xffffffffu ? g_keyCode->newHeader(header, &headerLength, s->window) : nullptr;
  NetStream* out = nullptr;
  // A tape takes precedence over the URL.
  if (cipher && s->tape) {
    out = g_editor.tapeFileStream(s->tape);
  } else if (cipher && s->url) {
    SetType(s->url, "application/pre-encrypted");
    out = NET_ConverterStreamFor(s->format, s->url, s->window);
  }
  if (out) {
    Encryptor e;
    e.cipher = cipher;
    e.out = out;
    // The outer header goes out in clear, as the reader needs it to find the key; the inner header
    // is the first thing encrypted.
    bool ok = headerLength > 0 && out->putBlock(out->data, reinterpret_cast<const char*>(header), headerLength) >= 0 &&
              e.Put(inner, sizeof inner) == 0;
    // After a failure the remaining chunks are skipped and the output is aborted, not completed.
    for (auto& c : s->chunks)
      if (ok) ok = e.Put(c.data(), c.size()) == 0;
    if (ok) ok = e.Finish() == 0;
    if (ok) out->complete(out->data);
    else out->abort(out->data, 0);
    free(out);
    if (!e.block.empty()) memset(e.block.data(), 0, e.block.size());
  }
  SUI_PreEncFreeCipher(cipher, 1);
  FreeWrite(s);
}

// No output stream exists before completion, so there is only the collected text to free.
void WriteAbort(void* data, int) { FreeWrite(static_cast<WriteState*>(data)); }

}  // namespace

NetStream* PREENC_NewReadStream(OutputFormat format, void*, URLRecord* url, ViewContext* window) {
  if (url) GH_RecordVisit(url);
  auto* s = new (std::nothrow) ReadState;
  if (!s) return nullptr;
  s->url = url;
  s->format = format;
  s->window = window;
  // The 0x40 bit of the format asks for the document still encrypted; the rest of the number is
  // the plain format.
  s->passThrough = (format & 0x40) != 0;
  if (window && window->ops && window->ops->updateStopButton) window->ops->updateStopButton(window);
  // On yes the stream skips the header states and copies its input. On no the document is
  // decrypted and saved in clear.
  if ((format & ~0x40) == FO_SAVE_AS && window && window->ops && window->ops->askConfirm &&
      window->ops->askConfirm(window, FE_MessageText(kMsgSaveFileEncrypted))) {
    // Saved as it came, encrypted.
    s->state = 4;
    s->passThrough = true;
    SetType(url, "internal/always-save");
    // ReadPut will see no header in this mode, so the next stream must exist before the first byte
    // arrives.
    if (!(s->next = ConverterFor(s))) {
      delete s;
      return nullptr;
    }
  }
  NetStream* stream = NET_MakeStream("preencrypted stream", ReadPut, ReadComplete, ReadAbort, ReadReady, s, window);
  if (!stream) {
    // No stream was made to own the state, so the next stream has to be ended here.
    if (s->next) {
      s->next->abort(s->next->data, 0);
      free(s->next);
    }
    delete s;
  }
  return stream;
}

// Takes the stream's data pointer, which must belong to a stream of PREENC_NewReadStream.
void PREENC_SetSocket(void* streamState, int fd) {
  if (streamState) static_cast<ReadState*>(streamState)->socket = fd;
}

NetStream* PREENC_NewWriteStream(OutputFormat format, void* tapeObject, URLRecord* url, ViewContext* window) {
  auto* s = new (std::nothrow) WriteState;
  if (!s) return nullptr;
  s->format = format;
  s->tape = tapeObject;
  s->url = url;
  s->window = window;
  NetStream* stream = NET_MakeStream("preencrypted stream", WritePut, WriteComplete, WriteAbort, WriteReady, s, window);
  // Once the stream exists, its complete or abort frees the state.
  if (!stream) delete s;
  return stream;
}

void SUI_RegisterPreEncConverters() {
  static const OutputFormat kApplication[] = {1,  2,  4,  5,  6,  7,  11, 13, 19, 23, 24, 64,
                                              65, 66, 68, 69, 70, 71, 72, 77, 83, 84, 88, 90};
  // The formats with the 0x40 bit are left out: a pass-through stream looks for its converter with
  // that bit set, and these entries therefore do not lead its output back into this reader.
  static const OutputFormat kInternal[] = {1, 2, 4, 5, 6, 7, 11, 13, 23, 24};
  for (OutputFormat f : kApplication)
    NET_AddContentConverter("application/pre-encrypted", f, nullptr, PREENC_NewReadStream);
  for (OutputFormat f : kInternal) NET_AddContentConverter("internal/pre-encrypted", f, nullptr, PREENC_NewReadStream);
}
