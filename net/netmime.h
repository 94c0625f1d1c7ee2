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
