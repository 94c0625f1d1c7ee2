// Base64 (RFC 1421 alphabet, "=" padding), streaming and one-shot.
#pragma once

#include <cstddef>
#include <cstdint>

struct SecDatum;

struct SB64Encoder {
  uint32_t lineGroups;  // groups already on the current line, 0..15
  uint32_t held;        // input bytes waiting, 0..2
  uint8_t buf[3];
};
struct SB64Decoder {
  uint32_t held;  // characters waiting, 0..3
  char buf[4];
};

// A heap string: lines of 64 characters joined by a line feed, no trailing
// line feed. Null when memory runs out.
char* SB64_Encode(const uint8_t* data, uint32_t len);
// Decodes a NUL-terminated text into a new heap block; null on failure.
uint8_t* SB64_Decode(const char* text, uint32_t* outLen);
int SDATUM_FromBase64(SecDatum* item, const char* text);
uint32_t SB64_EncodedSize(int64_t n);

SB64Decoder* SB64_DecoderNew();
void SB64_DecoderBegin(SB64Decoder* cx);
int SB64_DecoderUpdate(SB64Decoder* cx, uint8_t* out, uint32_t* outLen, uint32_t outSize, const char* text,
                       uint32_t textLen);
int SB64_DecoderFinish(SB64Decoder* cx, uint8_t* out, uint32_t* outLen, uint32_t space);
void SB64_DecoderFree(SB64Decoder* cx);

SB64Encoder* SB64_EncoderNew();
void SB64_EncoderBegin(SB64Encoder* cx);
int SB64_EncoderUpdate(SB64Encoder* cx, char* out, uint32_t* outLen, uint32_t outSize, const uint8_t* data,
                       uint32_t len);
int SB64_EncoderFinish(SB64Encoder* cx, char* out, uint32_t* outLen, uint32_t space);
void SB64_EncoderFree(SB64Encoder* cx);
