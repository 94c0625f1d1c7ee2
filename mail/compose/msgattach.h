// An outgoing attachment's content type and transfer encoding: statistics
// counted while its bytes arrive, the type taken from its load, the binary
// types, and the choice among 7bit, 8bit, quoted-printable, base64 and
// x-uuencode with the encoder that goes with it.
#pragma once

#include <cstdint>
#include <string>

#include "mime/mimecodec.h"

struct msg_ContentStats {
  uint32_t size = 0;
  uint32_t unprintable = 0;  // 0x7F-0xFF and controls other than tab, LF, CR
  uint32_t highBit = 0;      // 0x7F-0xFF
  uint32_t control = 0;      // below 0x20 other than tab, LF, CR; NUL included
  uint32_t nul = 0;
  uint32_t lineLength = 0;  // the current line, across blocks
  uint32_t longestLine = 0;
  uint32_t lines = 0;
};

// What the typing and encoding rules read and set of one attachment (the
// send job's fetcher holds one per attachment).
struct msg_Attachment {
  std::string url;
  std::string loadAddress;  // the address the load ended at
  std::string type;
  std::string encoding;
  std::string overrideType, overrideEncoding;
  std::string desiredType;  // a conversion asked for ("text/plain"), or empty
  std::string tempFile;     // where the fetched bytes are
  bool alreadyEncoded = false;
  msg_ContentStats stats;
  MimeEncoder* encoder = nullptr;  // owned; finished by the part that writes it
};

void msg_CountContent(msg_Attachment* attachment, const char* data, int32_t length);
// Counts the attachment's temporary file; false when it cannot be read.
bool msg_CountFileContent(msg_Attachment* attachment);
// The type and encoding of the first block's load, when the attachment has no
// type yet (contentType may be null).
void msg_TypeFromLoad(msg_Attachment* attachment, const char* contentType, const char* contentEncoding);
bool msg_IsBinaryType(const char* type);
bool msg_IsSevenBit(const char* data, int32_t length);
bool msg_IsTextType(const char* type);
// Chooses the encoding and makes its encoder, writing to output. 0, or -207.
int msg_PickAttachmentEncoding(msg_Attachment* attachment, int sendCharsetId, bool uuencode, MimeConverterOutput output,
                               void* closure);
// The main body's encoding: 7bit, quoted-printable or 8bit.
const char* msg_MainBodyEncoding(int sendCharsetId, bool anyHighBit);
