// The MIME library's calls that the network library makes: the base64
// encoder of its text helpers, the decoders of its decoding stream, and the
// file name of a message part. The network library sits below MIME: this
// header is listed as its up-call (cmake/layers.cmake).
#pragma once

#include <cstdint>

using MimeConverterOutput = int (*)(const char* bytes, int32_t length, void* closure);
using MimeEncoderOutput = MimeConverterOutput;
using MimeDecoderOutput = MimeConverterOutput;
struct MimeEncoder;
struct MimeDecoder;

MimeEncoder* MIME_MakeBase64Encoder(MimeConverterOutput output, void* closure);
int MIME_EncoderWrite(MimeEncoder* encoder, const char* bytes, int32_t length);
// Flushes unless aborting, then frees the encoder; the output routine's status.
int MIME_FinishEncoder(MimeEncoder* encoder, bool aborting);

MimeDecoder* MIME_NewBase64Decoder(MimeDecoderOutput output, void* closure);
MimeDecoder* MIME_NewQPDecoder(MimeDecoderOutput output, void* closure);
MimeDecoder* MIME_NewUUDecoder(MimeDecoderOutput output, void* closure);
int MIME_DecoderWrite(MimeDecoder* decoder, const char* bytes, int32_t length);
// Flushes unless aborted, then frees the decoder; the output routine's status.
int MIME_DecoderDestroy(MimeDecoder* decoder, bool aborted);

// The file name a message part's address gives (a new string), or null when
// the address names no part.
char* MIME_FileNameOfPartUrl(const char* address);
