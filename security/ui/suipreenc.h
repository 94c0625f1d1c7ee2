// Pre-encrypted documents: files encrypted once under a key that a token
// recovers, served as "application/pre-encrypted". The key code reads an
// outer header into a decrypting cipher (and makes the header of a new
// document); the streams read such documents into the converter of their
// inner type, or pass them through for saving, and write one.
//
// Outer header (big-endian): C0 DE, header length, kind, key material.
// Body: 8-byte blocks holding the inner header (length L = 12 + T, T,
// 10 00, 00 00, content length, NUL-terminated type of T bytes), the
// content and zero padding.
#pragma once

#include <cstdint>

struct NetStream;
struct SecCryptoContext;
struct URLRecord;
struct ViewContext;
using OutputFormat = int32_t;

struct PreEncCipher {
  int kind = 1;
  SecCryptoContext* context = nullptr;
  int (*op)(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in,
            uint32_t len) = nullptr;
  void (*destroy)(SecCryptoContext* cx, int freeIt) = nullptr;
};

// The largest outer header the key code reads and a new header's size.
inline constexpr int kPreEncMaxHeader = 16384;
inline constexpr int kPreEncNewHeaderLength = 72;

PreEncCipher* SUI_PreEncOpenCipher(const uint8_t* header, int headerLength, ViewContext* window);
PreEncCipher* SUI_PreEncNewHeader(uint8_t* header, int* headerLength, ViewContext* window);
int SUI_PreEncCipherOp(PreEncCipher* cipher, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in,
                       uint32_t len);
void SUI_PreEncFreeCipher(PreEncCipher* cipher, int freeRecord);
// 1 when the bytes start C0 DE.
int SUI_IsPreEncrypted(const uint8_t* first, int count);
// Copies min(room, *length) bytes and advances the source; the count.
int SUI_CopyAndAdvance(uint8_t* destination, int room, const uint8_t** source, int* length);

// The key code the streams use; tests put a double in (null restores).
struct PreEncKeyCode {
  PreEncCipher* (*open)(const uint8_t* header, int headerLength, ViewContext* window);
  PreEncCipher* (*newHeader)(uint8_t* header, int* headerLength, ViewContext* window);
  // Whether newHeader can succeed at all: a token does the document cipher.
  bool (*canEncrypt)();
};
void SUI_SetPreEncKeyCodeForTest(const PreEncKeyCode* code);
// Whether a document can be written encrypted here (the editor offers it
// only then).
bool SUI_PreEncCanEncrypt();

// The editor's part, which the program sets at start-up (the editor is not
// in every link that holds these streams): the stream into file 0 of an
// editor tape, and the notice that the window's page came encrypted, so
// that an editor saves it encrypted again. Unset, no page goes into a tape
// and no editor is told, and the slot names itself on standard error (see
// runtime/frontend/feservice.h for the pattern).
struct PreEncEditorCalls {
  NetStream* (*tapeFileStream)(void* tape);
  void (*pageCameEncrypted)(ViewContext* window);
};
// Replaces the calls: a null slot holds its default.
void SUI_SetPreEncEditorCalls(const PreEncEditorCalls& calls, const char* by = __builtin_FILE());

// The converter for "application/pre-encrypted" and "internal/pre-encrypted".
NetStream* PREENC_NewReadStream(OutputFormat format, void* ignored, URLRecord* url, ViewContext* window);
// The network library hands a reading stream its socket.
void PREENC_SetSocket(void* streamState, int fd);
// Buffers the document and writes it encrypted at completion: into file 0
// of the editor's tape (an ITapeFileSystem) when one is given, else to the
// converter of "application/pre-encrypted" for the format (url's type is
// set to it).
NetStream* PREENC_NewWriteStream(OutputFormat format, void* tapeObject, URLRecord* url, ViewContext* window);
// Registers the reading converter for its output formats (start-up).
void SUI_RegisterPreEncConverters();
