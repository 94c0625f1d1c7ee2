// Attachment typing and transfer encoding.
#include "mail/compose/msgattach.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mail/compose/msgsendhdr.h"
#include "mime/mimecodec.h"
#include "net/neterror.h"
#include "prefs/prefapi.h"

namespace {
// Types that look binary by their major type but go as text when their
// content allows (one entry is listed twice, as the table has it).
const char* const kTextLikeTypes[] = {
    "application/mac-binhex40",
    "application/pgp",
    "application/x-pgp-message",
    "application/postscript",
    "application/x-uuencode",
    "application/x-uue",
    "application/uue",
    "application/uuencode",
    "application/sgml",
    "application/x-csh",
    "application/x-javascript",
    "application/x-latex",
    "application/x-macbinhex40",
    "application/x-zq-proxy-autoconfig",
    "application/x-www-form-urlencoded",
    "application/x-perl",
    "application/x-sh",
    "application/x-shar",
    "application/x-tcl",
    "application/x-tex",
    "application/x-texinfo",
    "application/x-troff",
    "application/x-troff-man",
    "application/x-troff-me",
    "application/x-troff-ms",
    "application/x-troff-ms",
    "application/x-wais-source",
    "image/x-bitmap",
    "image/x-pbm",
    "image/x-pgm",
    "image/x-portable-anymap",
    "image/x-portable-bitmap",
    "image/x-portable-graymap",
    "image/x-portable-pixmap",
    "image/x-ppm",
    "image/x-xbitmap",
    "image/x-xbm",
    "image/xbm",
    "image/x-xpixmap",
    "image/x-xpm",
};
// Adding or removing an entry in kTextLikeTypes stops the build until this count is changed with
// it.
static_assert(sizeof kTextLikeTypes / sizeof *kTextLikeTypes == 40);

// Placeholder for a type nobody knows. msg_TypeFromLoad sets it, msg_IsBinaryType refuses to call
// it binary so that the counted bytes decide, and msg_PickAttachmentEncoding then replaces it with
// a real type.
const char kUnknown[] = "application/x-unknown-content-type";

// Case-insensitive prefix test; a text shorter than the prefix does not match, because the
// comparison reaches its terminator first.
bool StartsNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}
bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
}  // namespace

void msg_CountContent(msg_Attachment* a, const char* data, int32_t length) {
  if (!a || !data) return;
  msg_ContentStats& s = a->stats;
  for (int32_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    s.size++;
    // 0x7F is counted with the high bytes although its top bit is clear, so highBit is wider than
    // what msg_IsSevenBit tests.
    if (c >= 0x7F) s.highBit++, s.unprintable++;
    else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') s.control++, s.unprintable++;
    if (c == 0) s.nul++;
    if (c == '\r' || c == '\n') {
      // CR LF within a block is one line end but two bytes: the LF is added to size here and
      // skipped, or it would count as a second, empty line.
      if (c == '\r' && i + 1 < length && data[i + 1] == '\n') {
        s.size++;
        i++;
      }
      s.lines++;
      if (s.lineLength > s.longestLine) s.longestLine = s.lineLength;
      s.lineLength = 0;
    } else {
      s.lineLength++;
      // Updated at each character as well as at line ends, so a last line without a terminator
      // still counts towards the longest.
      if (s.lineLength > s.longestLine) s.longestLine = s.lineLength;
    }
  }
}

// Adds the file to whatever the statistics already hold, in blocks of 256 bytes. The open line's
// length lives in the statistics, so a 300-character line spanning two blocks is still measured as
// 300.
bool msg_CountFileContent(msg_Attachment* a) {
  FILE* f = a ? fopen(a->tempFile.c_str(), "rb") : nullptr;
  if (!f) return false;
  char block[256];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) msg_CountContent(a, block, int32_t(n));
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before the stream is closed.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Leaves an attachment that already has a type untouched, so a type set beforehand wins over the
// load's. With no content type the type stays empty, and msg_PickAttachmentEncoding supplies one.
void msg_TypeFromLoad(msg_Attachment* a, const char* contentType, const char* contentEncoding) {
  if (!a || !a->type.empty() || !contentType) return;
  a->type = contentType;
  // 7bit, 8bit and binary mean that the bytes are not transformed, so they are not recorded.
  // Another encoding is kept and marks the data as encoded, which makes msg_PickAttachmentEncoding
  // leave it alone.
  if (contentEncoding && *contentEncoding && strcasecmp(contentEncoding, "7bit") != 0 &&
      strcasecmp(contentEncoding, "8bit") != 0 && strcasecmp(contentEncoding, "binary") != 0) {
    a->encoding = contentEncoding;
    a->alreadyEncoded = true;
  }
  if (a->type.empty() || StartsNoCase(a->type, "tolvin-internal/")) a->type = kUnknown;
  // Compression is not a mail transfer encoding. It becomes the content type instead, and
  // alreadyEncoded is cleared so that the compressed bytes still get base64 or x-uuencode:
  // "text/plain" with "gzip" ends as application/x-gzip.
  if (Is(a->encoding, "x-compress") || Is(a->encoding, "compress")) {
    a->type = "application/x-compress";
    a->encoding = "binary";
    a->alreadyEncoded = false;
  } else if (Is(a->encoding, "x-gzip") || Is(a->encoding, "gzip")) {
    a->type = "application/x-gzip";
    a->encoding = "binary";
    a->alreadyEncoded = false;
  }
  // The overrides come last so that they beat both the load's values and the compression rewrite
  // above.
  if (!a->overrideType.empty()) a->type = a->overrideType;
  if (!a->overrideEncoding.empty()) a->encoding = a->overrideEncoding;
}

// Judges by name alone: image, audio, video and application types are binary unless kTextLikeTypes
// lists them. Thus image/gif is binary, while image/x-xbitmap and text/html are not.
bool msg_IsBinaryType(const char* type) {
  if (!type || strcasecmp(type, kUnknown) == 0) return false;
  std::string t = type;
  if (!StartsNoCase(t, "image/") && !StartsNoCase(t, "audio/") && !StartsNoCase(t, "video/") &&
      !StartsNoCase(t, "application/"))
    return false;
  for (const char* x : kTextLikeTypes)
    if (strcasecmp(type, x) == 0) return false;
  return true;
}

// Null data or a length of 0 counts as seven-bit.
bool msg_IsSevenBit(const char* data, int32_t length) {
  if (!data) return true;
  // Whole blocks first, their bytes or-ed together: a body is megabytes.
  int32_t i = 0;
  // A length of 130 takes two whole blocks here and leaves 2 bytes to the loop below.
  for (; i + 64 <= length; i += 64) {
    uint64_t any = 0;
    for (int k = 0; k < 64; k += 8) {
      uint64_t word;
      // memcpy reads the word without requiring data to be aligned for it.
      std::memcpy(&word, data + i + k, sizeof word);
      any |= word;
    }
    // The mask picks the top bit of each of the eight bytes, so one high byte anywhere in the
    // block shows up here.
    if (any & 0x8080808080808080ull) return false;
  }
  for (; i < length; i++)
    if (static_cast<unsigned char>(data[i]) & 0x80) return false;
  return true;
}

bool msg_IsTextType(const char* type) { return type && *type && strncasecmp(type, "text", 4) == 0; }

// Decides from the type, the preference and the statistics, so the content must have been counted
// before. Data that arrived encoded is passed through without an encoder.
int msg_PickAttachmentEncoding(msg_Attachment* a, int sendCharsetId, bool uuencode, MimeConverterOutput output,
                               void* closure) {
  if (!a || a->alreadyEncoded) return 0;
  const char* binary = uuencode ? "x-uuencode" : "base64";
  bool filesBinary = false;
  PREF_ReadBool("mail.file_attach_binary", &filesBinary);
  const msg_ContentStats& s = a->stats;
  if (filesBinary || msg_IsBinaryType(a->type.c_str())) {
    a->encoding = binary;
  } else {
    // Quoting is wanted for a line over 900 characters, for a NUL, or in strict mode for a single
    // unprintable byte. Without strict mode, high bytes alone lead to 8bit further down.
    bool needsQuoting = s.longestLine > 900 || (MSG_StrictMimeMode() && s.unprintable > 0) || s.nul > 0;
    // MIME does not allow quoted-printable or base64 on these composite types, so the need for
    // quoting is dropped and 7bit or 8bit remains.
    if (StartsNoCase(a->type, "message") || StartsNoCase(a->type, "multipart")) {
      if (Is(a->desiredType, "text/plain")) a->desiredType.clear();
      needsQuoting = false;
    }
    static const char* const kIso2022Text[] = {"text/html",
                                               "text/mdl",
                                               "text/plain",
                                               "text/richtext",
                                               "text/enriched",
                                               "text/x-vcard",
                                               "application/directory",
                                               "text/css",
                                               "text/jsss",
                                               "message/rfc822",
                                               "message/news"};
    bool iso2022Text = false;
    for (const char* t : kIso2022Text) iso2022Text = iso2022Text || Is(a->type, t);
    // The order matters: 515 is 0x203 and also has the 0x200 bit, so testing that bit first would
    // give its HTML 7bit. Further down, 1000 bytes with 101 unprintable ones go binary, with 100
    // they go quoted-printable, and up to 500 bytes are quoted-printable whatever the share.
    if (sendCharsetId == 515 && Is(a->type, "text/html")) a->encoding = binary;
    else if ((sendCharsetId & 0x200) && iso2022Text) a->encoding = "7bit";
    else if (needsQuoting) a->encoding = s.size > 500 && s.unprintable > s.size / 10 ? binary : "quoted-printable";
    else if (s.highBit > 0) a->encoding = "8bit";
    else a->encoding = "7bit";
  }
  if (Is(a->encoding, "base64")) {
    a->encoder = MIME_MakeBase64Encoder(output, closure);
  } else if (Is(a->encoding, "quoted-printable")) {
    a->encoder = MIME_MakeQPEncoder(output, closure);
  } else if (Is(a->encoding, "x-uuencode")) {
    const std::string& from = !a->url.empty() ? a->url : a->loadAddress;
    // The uuencode name is what follows the last slash, as in "a/b/pic.gif" giving "pic.gif";
    // without a slash it is empty.
    size_t slash = from.rfind('/');
    std::string name = slash == std::string::npos ? "" : from.substr(slash + 1);
    a->encoder = MIME_MakeUUEncoder(name.c_str(), output, closure);
  }
  bool encoderWanted =
      Is(a->encoding, "base64") || Is(a->encoding, "quoted-printable") || Is(a->encoding, "x-uuencode");
  // 7bit and 8bit need no encoder, so a null one is a failure just for the three encodings that
  // transform the data.
  if (encoderWanted && !a->encoder) return NET_OUT_OF_MEMORY;
  // Has to wait until the encoding is settled, since the fallback type follows from it.
  if (a->type.empty() || Is(a->type, kUnknown))
    a->type = Is(a->encoding, "base64") || Is(a->encoding, "x-uuencode") ? "application/octet-stream" : "text/plain";
  return 0;
}

// A charset with the 0x200 bit gets 7bit even when high bytes were reported.
const char* msg_MainBodyEncoding(int sendCharsetId, bool anyHighBit) {
  if ((sendCharsetId & 0x200) || !anyHighBit) return "7bit";
  return MSG_StrictMimeMode() ? "quoted-printable" : "8bit";
}
