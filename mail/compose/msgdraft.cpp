// The converter that turns a stored message back into a composition: the
// MIME tree runs in decomposition mode (nothing is displayed), the body and
// every attachment go into private temporary files as they arrive, and at
// the end the top-level headers become composition fields and a composition
// window opens with the body text and the attachments.
//
// Ownership: one MimeDraftData per conversion, freed by complete or abort.
// The body file is read back and deleted before the window opens; the
// attachment files pass to the composition pane, which deletes them when it
// goes; when no pane takes them, or the load is aborted, they are deleted
// here. A post-delivery record on the URL record (ownerData) passes to the
// pane; without one it stays with the load's owner.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "mail/compose/msgattach.h"
#include "mail/compose/msgbuild.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/compose/msgcrypto.h"
#include "mail/compose/msgsend.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgaddr.h"
#include "mime/mimecodec.h"
#include "mime/mimehdrs.h"
#include "mime/mimeobj.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "runtime/xp_file.h"

namespace {

// Failures here are negative because PartWrite stops on a status below zero; a positive code would
// pass as success.
constexpr int kOutOfMemory = -207;
constexpr int kTempOpenError = -253;
constexpr int kTempWriteError = -269;

// Allocated with calloc and released with free, so it can hold only plain C members whose all-zero
// state is a valid start; a std::string member would never be constructed or destroyed.
struct MimeDraftData {
  URLRecord* url_record;
  OutputFormat format;
  ViewContext* context;
  MimeObject* root;
  MimeViewOptions* options;
  MimeHeaderSet* top_headers;
  // Counts the used records only; the array also holds one zeroed record after the last.
  int32_t attachment_count;
  MSG_FetchedAttachment* attachments;
  MSG_FetchedAttachment* body;
  // Borrowed: points at the body record or into the attachments array. Growing that array can move
  // it, so PartBegin sets this again for every part it records.
  MSG_FetchedAttachment* current_part;
  char* current_file_name;
  FILE* current_file;
  MimeDecoder* body_decoder;
  // Zero means no character set is known. DisplayCharsetOf then falls back to the window's, and
  // Complete leaves the body text unconverted.
  int16_t mail_charset;
  // An attachment's last line break, kept back: before a boundary it is
  // the boundary's, not the attachment's.
  char held_end[2];
  // Between 0 and 2, the size of held_end.
  int32_t held_length;
};

// A null on either side compares unequal, so a missing type or encoding matches nothing.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Takes ownership of a malloc'd string: the text is copied and the original freed. Null gives an
// empty string, so callers can no longer tell a missing header from an empty one.
std::string Take(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

// Frees the strings but leaves the file on disk and the record itself allocated.
// HandOverAttachments relies on this once the pane has the files.
void FreeRecordStrings(MSG_FetchedAttachment* r) {
  for (char** s :
       {&r->url, &r->file, &r->type, &r->encoding, &r->description, &r->macType, &r->macCreator, &r->realName}) {
    free(*s);
    *s = nullptr;
  }
}

// The record's temporary file goes with its strings.
void DiscardRecord(MSG_FetchedAttachment* r) {
  // The unlink comes first because freeing the strings also frees the path it needs.
  if (r->file) XP_FileUnlink(r->file, XPFile_MailTemp);
  FreeRecordStrings(r);
}

// Can be called again, or after a hand-over: the array is null and the count zero by then, so
// nothing is deleted twice.
void DiscardAttachments(MimeDraftData* d) {
  for (int32_t i = 0; d->attachments && i < d->attachment_count; i++) DiscardRecord(&d->attachments[i]);
  free(d->attachments);
  d->attachments = nullptr;
  d->attachment_count = 0;
}

void CloseCurrentFile(MimeDraftData* d, bool aborting) {
  // The decoder goes before the file, so whatever it still writes while being freed finds
  // current_file open. With the file already closed, WriteToCurrentFile would drop those bytes and
  // report success.
  if (d->body_decoder) MIME_FreeDecoder(d->body_decoder, aborting);
  d->body_decoder = nullptr;
  if (d->current_file) XP_FileCloseSync(d->current_file);
  d->current_file = nullptr;
  free(d->current_file_name);
  d->current_file_name = nullptr;
}

// Deletes the body's file along with its record. The pointer is cleared, so the second call at the
// end of Complete does nothing.
void DiscardBody(MimeDraftData* d) {
  if (!d->body) return;
  DiscardRecord(d->body);
  free(d->body);
  d->body = nullptr;
}

// The two strings belong to the options and go with them. The object tree points at this same
// block, so the root has to be freed before this is called.
void FreeOptions(MimeDraftData* d) {
  if (!d->options) return;
  free(d->options->part_wanted);
  free(d->options->message_url);
  free(d->options);
  d->options = nullptr;
}

// --- the four part routines ---------------------------------------------------------

int HeadersReady(void* closure, MimeHeaderSet* headers) {
  auto* d = static_cast<MimeDraftData*>(closure);
  if (!d || !headers) return 0;
  MimeHeaderSet_Free(d->top_headers);
  // A private copy is needed because Complete frees the object tree before it reads the subject,
  // the addresses and the other headers. A later call replaces the earlier copy.
  d->top_headers = MimeHeaderSet_Copy(headers);
  d->options->top_headers_taken = 1;
  return 0;
}

// The output routine handed to the decoders. A short write counts as a failure; with no file open
// the bytes are dropped and 0 is returned.
int WriteToCurrentFile(const char* bytes, int32_t length, void* closure) {
  auto* d = static_cast<MimeDraftData*>(closure);
  if (!d->current_file) return 0;
  return XP_FileWriteBytes(bytes, length, d->current_file) == length ? 0 : kTempWriteError;
}

// Sets up the record and the temporary file for one part. The first part becomes the body and each
// later one an attachment. PartWrite then fills the file and PartEnd closes it, so only one part
// file is open at a time.
int PartBegin(void* closure, MimeHeaderSet* headers) {
  auto* d = static_cast<MimeDraftData*>(closure);
  if (!d || !headers) return -1;
  MimeViewOptions* o = d->options;
  if (!o->body_is_multipart) {
    // A message inside a single-part body only retypes the body record;
    // its header lines and body go on into the same file.
    if (o->part_depth != 0) {
      o->part_depth++;
      if (d->current_part) {
        if (char* type = MimeHeaderSet_Lookup(headers, "Content-Type", true, false)) {
          free(d->current_part->type);
          d->current_part->type = type;
        }
      }
      return 0;
    }
    // Depth 1 is the single-part body itself. A message nested in it raises the depth to 2, its
    // PartEnd lowers it to 1 and leaves the file open, and the body's own PartEnd then closes it.
    o->part_depth = 1;
  }
  MSG_FetchedAttachment* record;
  // Holds for the first part only, since from then on either the body or an attachment exists.
  bool isBody = !d->attachments && !d->body;
  if (isBody) {
    if (char* value = MimeHeaderSet_Lookup(headers, "Content-Type", false, false)) {
      char* charset = MimeHeaderSet_Param(value, "charset", nullptr, nullptr);
      // The body's charset is kept for the whole conversion: it steers header decoding, the labels
      // of the forward block and the final conversion of the text. No charset parameter gives 0.
      d->mail_charset = static_cast<int16_t>(charset ? I18N_CharsetIDFromName(charset) : 0);
      free(charset);
      free(value);
    }
    d->body = static_cast<MSG_FetchedAttachment*>(calloc(1, sizeof(MSG_FetchedAttachment)));
    if (!d->body) return kOutOfMemory;
    record = d->body;
  } else {
    // Room for the new record plus a zeroed one behind it. With one attachment present, space for
    // three is requested, indexes 1 and 2 are cleared, and index 1 is used.
    auto* grown = static_cast<MSG_FetchedAttachment*>(
        realloc(d->attachments, sizeof(MSG_FetchedAttachment) * static_cast<size_t>(d->attachment_count + 2)));
    if (!grown) return kOutOfMemory;
    d->attachments = grown;
    memset(&grown[d->attachment_count], 0, 2 * sizeof(MSG_FetchedAttachment));
    record = &grown[d->attachment_count++];
  }

  // The record's address has three sources in order: the file name in the headers, then
  // Content-Base, and for attachments finally the address of the temporary file, set further down.
  record->url = MimeHeaderSet_FileName(headers);
  if (!record->url) {
    if (char* base = MimeHeaderSet_Lookup(headers, "Content-Base", false, false)) {
      NET_DecodePercentInPlace(base);
      const char* start = base;
      while (*start == '"') start++;
      // Leading quotes are skipped and the text stops at the next one, so "pic.gif" in quotes
      // becomes plain pic.gif.
      std::string url(start, strcspn(start, "\""));
      record->url = strdup(url.c_str());
      free(base);
    }
  }
  d->current_part = record;
  record->type = MimeHeaderSet_Lookup(headers, "Content-Type", true, false);
  if (char* value = MimeHeaderSet_Lookup(headers, "Content-Type", false, false)) {
    char* boundary = MimeHeaderSet_Param(value, "boundary", nullptr, nullptr);
    if (boundary && record->type) {
      // The boundary is put back onto the type, because a multipart kept as an attachment can't be
      // split again without it: multipart/mixed with boundary abc is stored as multipart/mixed;
      // boundary="abc".
      std::string typed = std::string(record->type) + "; boundary=\"" + boundary + "\"";
      free(record->type);
      record->type = strdup(typed.c_str());
    }
    record->macType = MimeHeaderSet_Param(value, "x-mac-type", nullptr, nullptr);
    record->macCreator = MimeHeaderSet_Param(value, "x-mac-creator", nullptr, nullptr);
    free(boundary);
    free(value);
  }
  record->encoding = MimeHeaderSet_Lookup(headers, "Content-Transfer-Encoding", false, false);
  record->description = MimeHeaderSet_Lookup(headers, "Content-Description", false, false);

  free(d->current_file_name);
  d->current_file_name = XP_MakeTempPath(XPFile_MailTemp, "zqmail");
  if (!d->current_file_name) return kOutOfMemory;
  // The record needs its own copy of the path: CloseCurrentFile frees current_file_name at the end
  // of the part, while the file is read, handed over or deleted much later.
  record->file = strdup(d->current_file_name);
  if (!record->file) return kOutOfMemory;
  d->current_file = XP_FileOpenByType(d->current_file_name, XPFile_MailTemp, "wb");
  if (!d->current_file) return kTempOpenError;
  // Drops the line break still held from the previous attachment. It belonged to the boundary and
  // must not be written at the start of this file.
  d->held_length = 0;

  if (!isBody) {
    if (!record->url) {
      std::string url = std::string("file://") + d->current_file_name;
      record->url = strdup(url.c_str());
    }
    // An attachment keeps its transfer encoding; the record says which.
    return 0;
  }
  const char* e = record->encoding;
  if (o->carry_encryption || !e) return 0;
  // From here the body's bytes pass through the decoder and reach the file by way of
  // WriteToCurrentFile. Encodings not listed, such as 7bit, need no decoder and are written as
  // they come.
  if (Same(e, "base64")) d->body_decoder = MIME_MakeBase64Decoder(WriteToCurrentFile, d);
  else if (Same(e, "quoted-printable")) d->body_decoder = MIME_MakeQPDecoder(WriteToCurrentFile, d);
  else if (Same(e, "x-uuencode") || Same(e, "x-uue") || Same(e, "uuencode") || Same(e, "uue"))
    d->body_decoder = MIME_MakeUUDecoder(WriteToCurrentFile, d);
  else return 0;
  return d->body_decoder ? 0 : kOutOfMemory;
}

// The common way into the current file, through the decoder when there is one. The caller must
// have checked that current_file is open.
int WritePartBytes(MimeDraftData* d, const char* bytes, int32_t length) {
  if (length == 0) return 0;
  if (d->body_decoder) {
    // The decoders write their output over their input.
    std::string copy(bytes, static_cast<size_t>(length));
    return MIME_DecodeBuffer(d->body_decoder, copy.data(), length) == -1 ? -1 : 0;
  }
  return XP_FileWriteBytes(bytes, length, d->current_file) == length ? 0 : kTempWriteError;
}

// Bytes that arrive while no file is open are ignored without an error; a null buffer is an error.
int PartWrite(const char* bytes, int32_t length, void* closure) {
  auto* d = static_cast<MimeDraftData*>(closure);
  if (!d || !bytes) return -1;
  if (length == 0 || !d->current_file) return 0;
  // The body keeps its last line break, as the window shows it.
  if (!d->options->body_is_multipart || d->current_part == d->body) return WritePartBytes(d, bytes, length);
  // The break held from the last call turned out to be inside the attachment, so it is written
  // before the new bytes. For "abc" CRLF followed by "def" CRLF, the file gets "abc", then CRLF
  // and "def"; the final CRLF stays held and is never written.
  if (int status = WritePartBytes(d, d->held_end, d->held_length); status < 0) return status;
  int32_t keep = length;
  if (keep > 0 && bytes[keep - 1] == '\n') keep--;
  if (keep > 0 && bytes[keep - 1] == '\r') keep--;
  d->held_length = length - keep;
  memcpy(d->held_end, bytes + keep, static_cast<size_t>(d->held_length));
  return WritePartBytes(d, bytes, keep);
}

// Returns -1 when no file is open, so it must follow a PartBegin that succeeded. A held line break
// is left unwritten on purpose.
int PartEnd(void* closure) {
  auto* d = static_cast<MimeDraftData*>(closure);
  if (!d || !d->current_file) return -1;
  MimeViewOptions* o = d->options;
  if (!o->body_is_multipart) {
    // Tests the depth before the decrement: 2 or more means a nested message has ended and the
    // outer body still needs the file, while 1 is the body itself.
    int32_t before = o->part_depth--;
    if (before >= 2) return 0;
  }
  CloseCurrentFile(d, false);
  return 0;
}

// --- the forward header block -------------------------------------------------------

struct ForwardRow {
  const char* header;
  // Looked up when the main header is missing. The row keeps its own label, so a Sender value
  // appears under the label for From.
  const char* fallback;
  XPMessageId id;
  // Passed to the header lookup as its last argument; it is set for fields that can occur more
  // than once, such as To and CC.
  bool all;
  bool escape;
};

// The order here is the order of the lines in the forward block when the whole table is used.
const ForwardRow kForwardRows[] = {
    {"Subject", nullptr, 14883, false, false},    {"Resent-Comments", nullptr, 14884, false, false},
    {"Resent-Date", nullptr, 14885, true, false}, {"Resent-From", "Resent-Sender", 14887, true, true},
    {"Resent-To", nullptr, 14888, true, true},    {"Resent-CC", nullptr, 14889, true, true},
    {"Date", nullptr, 14890, true, false},        {"From", "Sender", 14892, true, true},
    {"Reply-To", nullptr, 14893, true, true},     {"Organization", nullptr, 14894, false, false},
    {"To", nullptr, 14895, true, true},           {"CC", nullptr, 14896, true, true},
    {"BCC", nullptr, 14935, true, true},          {"Newsgroups", nullptr, 14897, true, false},
    {"Followup-To", nullptr, 14898, true, true},  {"References", nullptr, 14899, true, true},
};

// The comparison is exact, including case. ForwardBlock dereferences the result unchecked, so each
// name in its short list must have a row here.
const ForwardRow* RowFor(const char* header) {
  for (const ForwardRow& r : kForwardRows)
    if (strcmp(r.header, header) == 0) return &r;
  return nullptr;
}

int DisplayCharsetOf(MimeDraftData* d) {
  return d->mail_charset ? I18N_DocToWindowCharset(d->mail_charset) : I18N_WindowCharsetOrDefault(d->context);
}

// Encoded words decoded for display; a value with none is unfolded instead.
std::string DecodeValue(MimeDraftData* d, std::string value) {
  if (char* decoded = I18N_DecodeHeaderText(value.c_str(), DisplayCharsetOf(d), false)) return Take(decoded);
  // Unfolding works in place and can leave the text shorter than the string's recorded length.
  // Returning through c_str() builds a new string that ends at the NUL, without the old tail.
  MIME_UnfoldHeaderValue(value.data());
  return value.c_str();
}

std::string DecodedHeader(MimeDraftData* d, const char* name, bool all) {
  char* raw = MimeHeaderSet_Lookup(d->top_headers, name, false, all);
  if (!raw) return "";
  return DecodeValue(d, Take(raw));
}

// Like DecodedHeader, but through the address decoder, which has to be used for lists of names and
// addresses. A missing header gives an empty string.
std::string DecodedAddresses(MimeDraftData* d, const char* name, bool all) {
  std::string raw = Take(MimeHeaderSet_Lookup(d->top_headers, name, false, all));
  if (char* decoded = raw.empty() ? nullptr : MSG_DecodeAddressHeader(raw.c_str(), DisplayCharsetOf(d)))
    return Take(decoded);
  MIME_UnfoldHeaderValue(raw.data());
  return raw.c_str();
}

std::string EscapeTags(const std::string& value) {
  // A value is changed only when it has both brackets: Ann <ann> becomes Ann &lt;ann>, while "a <
  // b" stays as it is. Escaping the opening bracket is enough to stop the address being read as a
  // tag.
  if (value.find('<') == std::string::npos || value.find('>') == std::string::npos) return value;
  std::string out;
  for (char c : value) out += c == '<' ? std::string("&lt;") : std::string(1, c);
  return out;
}

struct BlockRow {
  std::string label, value;
};

// Adds at most one line to the block. A header that is missing, or empty once decoded, leaves no
// line at all.
void AddRow(MimeDraftData* d, const ForwardRow& row, bool html, std::vector<BlockRow>* rows) {
  char* raw = MimeHeaderSet_Lookup(d->top_headers, row.header, false, row.all);
  if (!raw && row.fallback) raw = MimeHeaderSet_Lookup(d->top_headers, row.fallback, false, row.all);
  if (!raw) return;
  std::string value = Take(raw);
  if (html && row.escape) value = EscapeTags(value);
  value = DecodeValue(d, value);
  if (value.empty()) return;
  rows->push_back({XP_MessageTextForCharset(row.id, d->mail_charset, row.header), value});
}

std::string Trimmed(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Walks the raw header text through its index of start offsets, so every header appears in message
// order under its own name, including those with no row in the table.
void AddAllRows(MimeDraftData* d, bool html, std::vector<BlockRow>* rows) {
  MimeHeaderSet* h = d->top_headers;
  free(MimeHeaderSet_Lookup(h, "X-Complete-The-Index", false, false));  // completes the index
  if (!h->text || !h->starts) return;
  for (int32_t i = 0; i < h->start_count; i++) {
    int32_t begin = h->starts[i];
    // A header runs to the start of the next one, and the last to the end of the text. With starts
    // 0 and 20 and 45 bytes filled, the two ranges are 0 to 20 and 20 to 45.
    int32_t end = i + 1 < h->start_count && h->starts[i + 1] >= 0 ? h->starts[i + 1] : h->text_fill;
    if (begin < 0 || end < begin) continue;
    std::string line(h->text + begin, static_cast<size_t>(end - begin));
    std::string name, value;
    // A mailbox envelope line has no colon after its name, so it is recognised by "From " and only
    // as the first line.
    if (i == 0 && line.compare(0, 5, "From ") == 0) {
      name = "From";
      value = line.substr(5);
    } else {
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      name = line.substr(0, colon);
      name.erase(name.find_last_not_of(" \t\r\n\f\v") + 1);
      value = line.substr(colon + 1);
    }
    value = Trimmed(value);
    if (html) value = EscapeTags(value);
    value = DecodeValue(d, value);
    if (!value.empty()) rows->push_back({name, value});
  }
}

std::string ForwardBlock(MimeDraftData* d, const std::string& body, int kind) {
  // Three forms: 2 shows every header, 0 a short list, and any other value the whole table. The
  // variable starts at 0, so the short list applies if the preference read leaves it untouched.
  int32_t form = 0;
  PREF_ReadInt("mail.show_headers", &form);
  bool html = kind == 2;
  std::vector<BlockRow> rows;
  if (form == 2) {
    AddAllRows(d, html, &rows);
  } else if (form == 0) {
    for (const char* name : {"From", "Subject", "Resent-From", "To", "CC", "BCC", "Newsgroups"})
      AddRow(d, *RowFor(name), html, &rows);
  } else {
    for (const ForwardRow& row : kForwardRows) AddRow(d, row, html, &rows);
  }
  std::string out;
  if (!html) {
    out = "\n\n-------- Original Message --------";
    for (const BlockRow& r : rows) out += "\n" + r.label + ": " + r.value;
    return out + "\n\n" + body;
  }
  // The upper-case copy is for searching only. It changes byte by byte and keeps the length, so an
  // offset found in it is valid in the original body.
  std::string upper = body;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  size_t tag = upper.find("<HTML>");
  // With all headers shown, the text before the tag stays in front of the new block. The body's
  // own opening tag, six characters long, is skipped below because the block brings one: for
  // "<!x><html>Hi" the tag is at 4 and the rest starts at 10.
  if (form == 2 && tag != std::string::npos) out = body.substr(0, tag);
  out += "<HTML> <BR><BR>-------- Original Message --------<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>";
  for (const BlockRow& r : rows)
    out += "<TR><TH VALIGN=BASELINE ALIGN=RIGHT NOWRAP>" + r.label + ": </TH><TD>" + r.value + "</TD></TR>";
  out += "</TABLE>\n<BR><BR>";
  return out + (tag == std::string::npos ? body : body.substr(tag + 6));
}

// --- completion ---------------------------------------------------------------------

MSG_AfterDeliveryRecord* PostDeliveryOf(URLRecord* record) {
  return static_cast<MSG_AfterDeliveryRecord*>(record->ownerData);
}

// Fetched records of attachments that are not transfer-encoded need their
// byte counts, from which sending chooses an encoding again.
void CountUnencoded(MSG_FetchedAttachment* r) {
  const char* e = r->encoding;
  if (e && *e && !Same(e, "7bit") && !Same(e, "8bit") && !Same(e, "binary")) return;
  msg_Attachment counted;
  counted.tempFile = r->file ? r->file : "";
  // If the file can't be counted, the counts stay at zero from the record's allocation.
  if (!msg_CountFileContent(&counted)) return;
  r->size = counted.stats.size;
  r->unprintable = counted.stats.unprintable;
  r->highBit = counted.stats.highBit;
  r->control = counted.stats.control;
  r->nul = counted.stats.nul;
  r->longestLine = counted.stats.longestLine;
}

// Describes the fetched records to the pane in a parallel array, then clears the conversion's own
// list. After the early returns the records remain in place, and DiscardAttachments deletes their
// files.
int HandOverAttachments(MimeDraftData* d, MSG_Pane* pane) {
  if (!d->attachments || d->attachment_count == 0) return -1;
  auto* specs = static_cast<MSG_AttachmentSpec*>(
      calloc(static_cast<size_t>(d->attachment_count + 1), sizeof(MSG_AttachmentSpec)));
  if (!specs) return kOutOfMemory;
  for (int32_t i = 0; i < d->attachment_count; i++) {
    MSG_FetchedAttachment* r = &d->attachments[i];
    MSG_AttachmentSpec* s = &specs[i];
    // A vCard is named by its description; other attachments, and a vCard without one, fall back
    // to the address. These pointers are borrowed from the record, so the specs array is freed
    // without its strings.
    if (Same(r->type, "text/x-vcard")) s->realName = r->description;
    s->url = r->url;
    if (!s->realName) s->realName = r->url;
    s->desiredType = s->overrideType = r->type;
    s->overrideEncoding = r->encoding;
    s->description = r->description;
    s->macType = r->macType;
    s->macCreator = r->macCreator;
    CountUnencoded(r);
  }
  // The pane copies the texts and takes over the files.
  MSG_AdoptFetchedAttachments(pane, MSG_ContextOfPane(pane), specs, d->attachments, d->attachment_count);
  free(specs);
  // Only the strings are freed here. DiscardRecord would also delete the files, which now belong
  // to the pane.
  for (int32_t i = 0; i < d->attachment_count; i++) FreeRecordStrings(&d->attachments[i]);
  free(d->attachments);
  d->attachments = nullptr;
  d->attachment_count = 0;
  return 0;
}

struct DraftInfo {
  bool present = false;
  int32_t html = 0, linewidth = 0;
};

// Restores the options saved with a draft. Without the header the fields are left alone and the
// returned values stay zero.
DraftInfo ApplyDraftInfo(MimeDraftData* d, MSG_CompositionFields* fields) {
  DraftInfo info;
  char* value = MimeHeaderSet_Lookup(d->top_headers, "X-Vellumo-Draft-Info", false, false);
  if (!value) return info;
  info.present = true;
  auto param = [&](const char* name) {
    char* p = MimeHeaderSet_Param(value, name, nullptr, nullptr);
    // Keeps a missing parameter apart from an empty one, a difference that Take alone would lose.
    return p ? std::optional<std::string>(Take(p)) : std::nullopt;
  };
  auto vcard = param("vcard");
  MSG_SetCompositionFieldsOption(fields, MSG_OptVCard, vcard && *vcard == "1");
  auto receipt = param("receipt");
  if (receipt && *receipt == "0") {
    MSG_SetCompositionFieldsOption(fields, MSG_OptReturnReceipt, false);
  } else {
    MSG_SetCompositionFieldsOption(fields, MSG_OptReturnReceipt, true);
    MSG_SetReceiptKind(fields, receipt ? atoi(receipt->c_str()) : 0);
  }
  auto uuencode = param("uuencode");
  MSG_SetCompositionFieldsOption(fields, MSG_OptUuencode, uuencode && *uuencode == "1");
  if (auto html = param("html")) info.html = atoi(html->c_str());
  if (auto width = param("linewidth")) info.linewidth = atoi(width->c_str());
  free(value);
  return info;
}

// A file that can't be opened yields empty text. After a short read the string is cut to the bytes
// received, so no zero padding is left from the resize.
std::string ReadBodyFile(const char* path, bool* ok) {
  *ok = true;
  struct stat st {};
  size_t size = XP_FileStatByType(path, &st, XPFile_MailTemp) == 0 ? static_cast<size_t>(st.st_size) : 0;
  std::string text;
  FILE* f = XP_FileOpenByType(path, XPFile_MailTemp, "rb");
  if (!f) return text;
  text.resize(size);
  size_t got = size ? fread(text.data(), 1, size, f) : 0;
  text.resize(got);
  fclose(f);
  return text.c_str();  // the text ends at a NUL, as a C string would
}

// 2 is HTML, 1 is plain text or no type given, 0 is anything else. The match is a substring
// without regard to case, so "Text/HTML; charset=x" gives 2.
int BodyKind(const char* type) {
  if (!type || !*type) return 1;
  if (strcasestr(type, "text/html")) return 2;
  if (strcasestr(type, "text/plain")) return 1;
  return 0;
}

void FreeData(MimeDraftData* d) {
  MimeHeaderSet_Free(d->top_headers);
  free(d);
}

// Runs once, when the whole message has arrived. Input has to be ended and the tree finished
// first, since that can still deliver bytes and part ends; only then are the files closed, the
// tree freed and the headers read.
void Complete(void* data) {
  auto* d = static_cast<MimeDraftData*>(data);
  int status = d->root->clazz->input_done(d->root, false);
  d->root->clazz->finish(d->root, status < 0);
  // Both flags are read now because the options are freed before the fields are built.
  bool encrypt = d->options->carry_encryption;
  bool sign = d->options->body_was_signed;
  URLRecord* url = d->url_record;
  MSG_AfterDeliveryRecord* after = d->format != 29 ? PostDeliveryOf(url) : nullptr;
  bool forwarding = after && (MSG_GetPostDeliveryKind(after) & 0x1000);
  if (forwarding) {
    // A forwarded message keeps encryption if the original had it, and otherwise takes the user's
    // default. Signing follows the default alone, whether or not the original was signed.
    encrypt = encrypt || MSG_DefaultEncrypt();
    sign = MSG_DefaultSignMail();
    if (d->mail_charset == 0)
      d->mail_charset = static_cast<int16_t>(I18N_MailCharsetFor(I18N_WindowCharsetOrDefault(d->context)));
  }
  // A body file the tree never closed (a truncated message) is closed now.
  CloseCurrentFile(d, false);
  MIME_FreeObject(d->root);
  d->root = nullptr;
  // Comes after the root is freed, because the tree holds a pointer to these options.
  FreeOptions(d);

  MSG_CompositionFields* fields = nullptr;
  DraftInfo info;
  MSG_Pane* pane = nullptr;
  if (d->top_headers) {
    std::string subject = DecodedHeader(d, "Subject", false);
    std::string replyTo, to, cc, bcc, groups, followup, newsUrl, references, priority;
    if (forwarding) {
      // A forward takes only the subject from the original. The other fields stay empty, since the
      // original's recipients are not those of the new message.
      if (!subject.empty()) subject = "[Fwd: " + subject + "]";
    } else {
      replyTo = DecodedAddresses(d, "Reply-To", false);
      to = DecodedAddresses(d, "To", true);
      cc = DecodedAddresses(d, "CC", true);
      bcc = DecodedAddresses(d, "BCC", true);
      groups = DecodedHeader(d, "Newsgroups", true);
      followup = DecodedHeader(d, "Followup-To", true);
      std::string host = DecodedHeader(d, "X-Vellumo-News-Host", false);
      if (host.empty()) host = DecodedHeader(d, "NNTP-Posting-Host", false);
      references = Take(MimeHeaderSet_Lookup(d->top_headers, "References", false, true));
      priority = Take(MimeHeaderSet_Lookup(d->top_headers, "X-Priority", false, false));
      if (!host.empty()) {
        std::string lower = host;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t secure = lower.find("secure");
        // The offset comes from the lower-case copy but cuts the original text, so the host's case
        // is kept. A host of abc/secure selects the snews scheme and leaves abc/ as its name.
        newsUrl = secure == std::string::npos ? "news://" + host : "snews://" + host.substr(0, secure);
      }
    }
    // Turns an empty string into null for the builder. The result points into the argument, so the
    // strings must outlive the call that uses it.
    auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    fields = MSG_BuildCompositionFields(nullptr, opt(replyTo), opt(to), opt(cc), opt(bcc), nullptr, opt(groups),
                                        opt(followup), nullptr, opt(subject), opt(references), nullptr, opt(priority),
                                        nullptr, opt(newsUrl), encrypt, sign);
    // Skipped for a forward, where the header would describe the original message and not the new
    // one.
    if (fields && !forwarding) info = ApplyDraftInfo(d, fields);
    if (d->body) {
      bool ok = true;
      std::string text = d->body->file ? ReadBodyFile(d->body->file, &ok) : std::string();
      int kind = BodyKind(d->body->type);
      if (forwarding) text = ForwardBlock(d, text, kind);
      if (d->mail_charset && !text.empty()) {
        std::string copy = text;
        auto* bytes = reinterpret_cast<unsigned char*>(copy.data());
        // Works on a copy because the converter may change its input. A null result is read as
        // converted in place, and the text is then taken from the copy.
        if (unsigned char* converted =
                I18N_ConvertBetween(d->mail_charset, 0, bytes, static_cast<int32_t>(copy.size()))) {
          text = reinterpret_cast<char*>(converted);
          free(converted);
        } else {
          text = copy.c_str();
        }
      }
      pane = static_cast<MSG_Pane*>(FE_OpenComposeWindow(d->context, fields, text.c_str(), kind));
      DiscardBody(d);
    } else {
      pane = static_cast<MSG_Pane*>(FE_OpenComposeWindow(d->context, fields, nullptr, 0));
    }
    if (pane) {
      MSG_SetComposeBody(pane, "");
      MSG_SetHtmlSendChoice(pane, info.html);
      // Zero means the draft recorded no width, and the pane keeps the one it has.
      if (info.linewidth > 0) MSG_SetLongestQuotedLine(pane, info.linewidth);
      if (d->attachment_count) HandOverAttachments(d, pane);
    }
  } else {
    // Without top-level headers a blank composition opens with the user's default encryption and
    // signing, and any parts already collected are discarded below.
    fields = MSG_BuildCompositionFields(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, MSG_DefaultEncrypt(),
                                        MSG_DefaultSignMail());
    if (fields) pane = static_cast<MSG_Pane*>(FE_OpenComposeWindow(d->context, fields, nullptr, 0));
  }
  if (pane && url->ownerData) {
    if (d->format == 29) {
      // The list stays on the URL record here: ownerData is not cleared, so the pane does not
      // become its owner.
      MSG_SetComposeAttachments(pane, static_cast<const MSG_AttachmentSpec*>(url->ownerData));
    } else {
      MSG_SetPostDeliveryInfo(pane, PostDeliveryOf(url));
      // Cleared because the pane now has the record; leaving it would give it two owners.
      url->ownerData = nullptr;
    }
  }
  // Files no composition took are not left behind.
  DiscardBody(d);
  DiscardAttachments(d);
  MSG_DestroyCompositionFields(fields);
  FreeData(d);
}

// Releases everything without opening a window. The tree goes first, because ending it may still
// call the part routines, which use the options, the records and the open file.
void Abort(void* data, int) {
  auto* d = static_cast<MimeDraftData*>(data);
  if (d->root) {
    // The two flags keep a step that has already run from being run a second time.
    if (!d->root->closed) d->root->clazz->input_done(d->root, true);
    if (!d->root->parsed) d->root->clazz->finish(d->root, true);
    MIME_FreeObject(d->root);
  }
  CloseCurrentFile(d, true);
  FreeOptions(d);
  DiscardAttachments(d);
  DiscardBody(d);
  FreeData(d);
}

// Feeds each network block to the root object, whose parsing calls the part routines above. Its
// status goes back to the stream unchanged.
int PutBlock(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<MimeDraftData*>(data);
  if (!d->root) return -1;
  return d->root->clazz->take_buffer(bytes, length, d->root);
}

// The largest positive 32-bit value, so the size of a block is not limited; PutBlock passes each
// one on as it arrives.
unsigned IsWriteReady(void*) { return 0x7fffffffu; }

}  // namespace

// Returns null on any failure, having freed all it allocated and left the URL record with the
// caller. On success the stream carries the conversion data, and Complete or Abort must run to
// free it.
NetStream* MIME_OpenDraftStream(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  if (!record || !context) return nullptr;
  auto* d = static_cast<MimeDraftData*>(calloc(1, sizeof(MimeDraftData)));
  auto* o = static_cast<MimeViewOptions*>(calloc(1, sizeof(MimeViewOptions)));
  if (!d || !o) {
    free(d);
    free(o);
    return nullptr;
  }
  d->url_record = record;
  d->format = format;
  d->context = context;
  d->options = o;
  // A record without an address is accepted; only a failed copy ends the conversion.
  if (record->address && !(o->message_url = strdup(record->address))) {
    FreeOptions(d);
    FreeData(d);
    return nullptr;
  }
  o->password_prompt_arg = context;
  o->decompose = 1;
  // Each routine gets the conversion data back through this pointer and casts it without a check,
  // so it must stay a MimeDraftData.
  o->stream_closure = o->link_closure = d;
  o->headers_ready = HeadersReady;
  o->part_begin = PartBegin;
  o->part_write = PartWrite;
  o->part_end = PartEnd;
  o->carry_encryption = 1;
  MimeObject* root = MIME_NewObject(&mimeMessageClass, nullptr, "message/rfc822");
  if (root) {
    // Set before init and begin, so the tree has the decomposition options and the part routines
    // from its first step.
    root->options = o;
    d->root = root;
    if (root->clazz->init(root) >= 0 && root->clazz->begin(root) >= 0)
      if (NetStream* stream =
              NET_MakeStream("MIME To Draft Converter Stream", PutBlock, Complete, Abort, IsWriteReady, d, context))
        return stream;
    // Reached when init, begin or the stream fails. The root goes before the options it points to,
    // and the conversion data last.
    MIME_FreeObject(root);
  }
  FreeOptions(d);
  FreeData(d);
  return nullptr;
}
