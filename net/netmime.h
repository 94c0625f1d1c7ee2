// What the network library asks of the MIME library above it: the base64
// encoder of its text helpers, the decoders of its decoding stream and the
// file name of a message part. MIME installs its functions at start-up
// (mime/mimecodec.cpp, mime/mimequery.cpp); until then each slot says it is
// missing and makes nothing. See runtime/frontend/feservice.h for the
// pattern.
#pragma once

#include <cstdint>

using MimeConverterOutput = int (*)(const char* bytes, int32_t length, void* closure);
using MimeEncoderOutput = MimeConverterOutput;
using MimeDecoderOutput = MimeConverterOutput;
struct MimeEncoder;
struct MimeDecoder;

struct NET_MimeOps {
  // MIME_MakeBase64Encoder, MIME_EncoderWrite, MIME_FinishEncoder.
  MimeEncoder* (*makeBase64Encoder)(MimeConverterOutput output, void* closure);
  int (*encoderWrite)(MimeEncoder* encoder, const char* bytes, int32_t length);
  int (*finishEncoder)(MimeEncoder* encoder, bool aborting);
  // MIME_NewBase64Decoder, MIME_NewQPDecoder, MIME_NewUUDecoder,
  // MIME_DecoderWrite, MIME_DecoderDestroy.
  MimeDecoder* (*newBase64Decoder)(MimeDecoderOutput output, void* closure);
  MimeDecoder* (*newQPDecoder)(MimeDecoderOutput output, void* closure);
  MimeDecoder* (*newUUDecoder)(MimeDecoderOutput output, void* closure);
  int (*decoderWrite)(MimeDecoder* decoder, const char* bytes, int32_t length);
  int (*decoderDestroy)(MimeDecoder* decoder, bool aborted);
  // MIME_FileNameOfPartUrl: a new string, or null when the address names no
  // part.
  char* (*fileNameOfPartUrl)(const char* address);
};

// Installs the non-null slots of ops (start-up only).
void NET_InstallMimeOps(const NET_MimeOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void NET_ResetMimeOps();
// The slots as installed now; the network library calls through them.
const NET_MimeOps& NET_Mime();
