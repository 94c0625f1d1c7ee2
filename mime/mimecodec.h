// Streaming transfer-encoding converters: base64, quoted-printable and
// uuencode, both ways. Input comes in arbitrary pieces; the few bytes of an
// unfinished group wait in the record between calls; output goes to the
// caller's routine, whose negative status stops the call.
#pragma once

#include <cstdint>

#include "net/netmime.h"

// What the network library reaches through its table (net/netmime.h),
// installed by mimecodec.cpp.
MimeEncoder* MIME_MakeBase64Encoder(MimeConverterOutput output, void* closure);
// Puts the decoding streams and base64 encoding into the network library's
// table (start-up).
void MIME_InstallNetCodecs();
int MIME_EncoderWrite(MimeEncoder* encoder, const char* bytes, int32_t length);
// Flushes unless aborting, then frees the encoder; the output routine's status.
int MIME_FinishEncoder(MimeEncoder* encoder, bool aborting);
MimeDecoder* MIME_NewBase64Decoder(MimeDecoderOutput output, void* closure);
MimeDecoder* MIME_NewQPDecoder(MimeDecoderOutput output, void* closure);
MimeDecoder* MIME_NewUUDecoder(MimeDecoderOutput output, void* closure);
int MIME_DecoderWrite(MimeDecoder* decoder, const char* bytes, int32_t length);
// Flushes unless aborted, then frees the decoder; the output routine's status.
int MIME_DecoderDestroy(MimeDecoder* decoder, bool aborted);

enum : int32_t { kMimeBase64 = 0, kMimeQuotedPrintable = 1, kMimeUUEncode = 2 };

struct MimeEncoder {
  int32_t kind;
  unsigned char pending[3];
  int32_t pending_count;
  char line[128];
  bool header_written;
  int32_t line_length;
  int32_t line_bytes;
  char* file_name;
  MimeConverterOutput output;
  void* closure;
};
using MIME_Encoder = MimeEncoder;

struct MimeDecoder {
  int32_t kind;
  char token[4];
  int32_t token_count;
  int32_t uu_state;  // 0 before "begin ", 1 in the body, 2 after "end"
  char line[128];
  int32_t line_fill;
  MimeConverterOutput output;
  void* closure;
};
using MIME_Decoder = MimeDecoder;

MimeEncoder* MIME_MakeQPEncoder(MimeConverterOutput output, void* closure);
MimeEncoder* MIME_MakeUUEncoder(const char* fileName, MimeConverterOutput output, void* closure);
int MIME_EncodeBuffer(MimeEncoder* encoder, const char* bytes, int32_t length);

MimeDecoder* MIME_MakeBase64Decoder(MimeConverterOutput output, void* closure);
MimeDecoder* MIME_MakeQPDecoder(MimeConverterOutput output, void* closure);
MimeDecoder* MIME_MakeUUDecoder(MimeConverterOutput output, void* closure);
// Base64 and quoted-printable write their output over `bytes`. Returns the
// output routine's last status, 1 when nothing was output, -1 for a missing
// decoder.
int MIME_DecodeBuffer(MimeDecoder* decoder, char* bytes, int32_t length);
// Flushes a last group unless aborting, then frees the decoder.
int MIME_FreeDecoder(MimeDecoder* decoder, bool aborting);
