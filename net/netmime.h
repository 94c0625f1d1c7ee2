// Internal to the network library: the MIME library's base64 encoder, which
// the text helpers use. Declared here until the MIME library's own header
// exists; the definitions are the MIME library's.
#pragma once

#include <cstdint>

struct MimeEncoder;
using MimeEncoderOutput = int (*)(const char* bytes, int32_t length, void* closure);

MimeEncoder* MIME_MakeBase64Encoder(MimeEncoderOutput output, void* closure);
int MIME_EncoderWrite(MimeEncoder* encoder, const char* bytes, int32_t length);
// Flushes unless aborted, then frees the encoder; the callback's status.
int MIME_FinishEncoder(MimeEncoder* encoder, bool aborted);

// The MIME library's decoders for the decoding stream.
struct MimeDecoder;
using MimeDecoderOutput = int (*)(const char* bytes, int32_t length, void* closure);
MimeDecoder* MIME_NewBase64Decoder(MimeDecoderOutput output, void* closure);
MimeDecoder* MIME_NewQPDecoder(MimeDecoderOutput output, void* closure);
MimeDecoder* MIME_NewUUDecoder(MimeDecoderOutput output, void* closure);
int MIME_DecoderWrite(MimeDecoder* decoder, const char* bytes, int32_t length);
// Flushes unless aborted, then frees the decoder; the callback's status.
int MIME_DecoderDestroy(MimeDecoder* decoder, bool aborted);

// The message store's re-buffering stream: holds up to 10,240 bytes and
// passes them on as the next stream becomes write-ready.
struct NetStream;
struct URLRecord;
struct ViewContext;
NetStream* MSG_MakeReBufferingStream(NetStream* next, URLRecord* record, ViewContext* context);
