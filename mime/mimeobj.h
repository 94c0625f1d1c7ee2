// The MIME object tree: one object per part, built while a message streams
// in, turned into HTML (or raw part bytes) through one output path. Classes
// are static records of routines; a class record begins with every slot of
// its ancestors, set-up runs the ancestors' set-up first on the same record,
// and a routine that extends its parent calls the parent record's slot.
// Instances are zero-filled C records that begin with their parent's fields.
#pragma once

#include <cstdint>
#include <string>

#include "mime/mimecodec.h"
#include "mime/mimehdrs.h"
#include "mime/mimepbuf.h"

struct MimeObject;
struct MimeObjectClass;
struct MimeRenderState;
struct MimeViewOptions;
struct XPHashMap;
struct SecPkcs7Info;

using MimeClassRecord = MimeObjectClass;

struct MimeObjectClass {
  const char* class_name;
  int32_t instance_size;
  MimeObjectClass* superclass;
  int (*class_setup)(MimeObjectClass* record);
  unsigned char class_ready;
  int (*init)(MimeObject* obj);
  void (*destroy)(MimeObject* obj);
  int (*begin)(MimeObject* obj);
  int (*take_buffer)(const char* bytes, int32_t length, MimeObject* obj);
  int (*take_line)(char* line, int32_t length, MimeObject* obj);
  int (*input_done)(MimeObject* obj, bool aborting);
  int (*finish)(MimeObject* obj, bool aborting);
  bool (*inline_shown)(MimeObjectClass* record, MimeHeaderSet* headers);
};

struct MimeLeafClass : MimeObjectClass {
  int (*take_decoded)(const char* bytes, int32_t length, void* obj);
};

struct MimeInlineTextClass : MimeLeafClass {
  int (*rotate13)(void* ignored, char* bytes, int32_t length);
};

// text/richtext and text/enriched share one converter; the byte picks the
// dialect.
struct MimeInlineTextRichtextClass : MimeInlineTextClass {
  unsigned char is_enriched;
};

struct MimeContainerClass : MimeObjectClass {
  int (*adopt_child)(MimeObject* parent, MimeObject* child);
};

struct MimeMultipartClass : MimeContainerClass {
  const char* default_child_type;
  int (*make_child)(MimeObject* obj);
  bool (*child_wanted)(MimeObject* obj, MimeObject* child);
  int (*end_child)(MimeObject* obj);
  int (*child_line)(MimeObject* obj, char* line, int32_t length, bool first);
  int (*boundary_kind)(MimeObject* obj, const char* line, int32_t length);
};

struct MimeMultipartSignedClass : MimeMultipartClass {
  void* (*verify_begin)(MimeObject* obj);
  int (*body_hash)(const char* bytes, int32_t length, void* data);
  int (*signature_hash)(const char* bytes, int32_t length, void* data);
  int (*body_done)(void* data, bool aborting);
  int (*signature_done)(void* data, bool aborting);
  int (*signature_begin)(void* data, MimeObject* obj, MimeHeaderSet* signatureHeaders);
  char* (*verdict_html)(void* data);
  void (*verify_free)(void* data);
  void (*verify_info)(MimeObject* obj, SecPkcs7Info** contentInfo, char** signer, int32_t* digestStatus,
                      int32_t* signatureStatus, bool* flag);
};

// The decryptor's output: decrypted bytes in order.
using MimeDecryptedOutput = int (*)(const char* bytes, int32_t length, void* closure);

struct MimeEncryptedClass : MimeContainerClass {
  int (*take_decoded)(const char* bytes, int32_t length, void* obj);
  void* (*decrypt_begin)(MimeObject* obj, MimeDecryptedOutput output, void* closure);
  int (*decrypt_write)(const char* bytes, int32_t length, void* data);
  int (*decrypt_done)(void* data, bool aborting);
  char* (*decrypt_html)(void* data);
  void (*decrypt_free)(void* data);
  void (*decrypt_info)(MimeObject* obj, SecPkcs7Info** contentInfo, char** sender, int32_t* decodeStatus,
                       int32_t* verifyStatus, bool* isEncrypted);
};

struct MimeObject {
  MimeObjectClass* clazz;
  MimeHeaderSet* headers;
  char* content_type;
  char* encoding;
  MimeObject* parent;
  MimeViewOptions* options;
  unsigned char closed;
  unsigned char parsed;
  unsigned char output;
  unsigned char holds_attachment;
  char* line_buffer;
  char* output_buffer;
  int32_t line_buffer_size, output_buffer_size;
  int32_t line_buffer_fill, output_buffer_fill;
};

struct MimeContainer : MimeObject {
  MimeObject** children;
  int32_t child_count;
};

struct MimeMultipart : MimeContainer {
  char* boundary;
  MimeHeaderSet* child_headers;
  int32_t state;  // 0 preamble, 1 part headers, 2 before first body line, 3 body, 4 epilogue
};

struct MimeMultipartSigned : MimeMultipart {
  // 0 before the first part, 1 first part's headers (none hashed yet), 2 its
  // headers, 3 at its empty line, 4 its body, 5 second part's headers, 6 at
  // its empty line, 7 its body, 8 done.
  int32_t signed_state;
  void* verify_data;
  MimeHeaderSet* body_headers;
  MimeHeaderSet* signature_headers;
  MimePartBuffer* body_bytes;
  MimeDecoder* signature_decoder;
  unsigned char first_line;  // the next hashed line is the first
};

struct MimeEncrypted : MimeContainer {
  void* decrypt_data;
  MimeDecoder* decoder;
  MimeHeaderSet* decrypted_headers;
  MimePartBuffer* decrypted_body;
};

struct MimeMultipartAlternative : MimeMultipart {
  MimeHeaderSet* cached_headers;
  MimePartBuffer* cached_body;
};

struct MimeMultipartRelated : MimeMultipart {
  char* base_url;
  MimePartBuffer* root_buffer;  // the root part's body, memory then file
  MimeHeaderSet* root_headers;
  unsigned char root_seen;
  MimeObject* root_child;
  XPHashMap* url_map;
  int (*saved_output_write)(const char* bytes, int32_t length, void* closure);
  void* saved_output_closure;
  char* tag_bytes;
  int32_t tag_size, tag_fill;
};

struct MimeMessage : MimeContainer {
  MimeHeaderSet* message_headers;
  unsigned char stamp_open;
  unsigned char signed_seen, encrypted_seen_here;
};

struct MimeUntypedText : MimeContainer {
  MimeObject* open_subpart;
  int32_t subpart_kind;  // 0 plain text, 1 uuencode, 2 BinHex
  MimeHeaderSet* subpart_headers;
};

struct MimeLeaf : MimeObject {
  MimeDecoder* decoder;
};

struct MimeInlineText : MimeLeaf {
  char* charset;
  char* conversion_buffer;
  int32_t conversion_size;
};

// The part's text, collected whole before the calendar services see it.
// Kept per part (not per class): two messages converting at once each keep
// their own text.
struct MimeInlineTextCalendar : MimeInlineText {
  char* calendar_text;
  int32_t calendar_fill, calendar_size;
};

// The part's cards, collected whole before any is shown; per part.
struct MimeInlineTextVCard : MimeInlineText {
  char* card_text;
  int32_t card_fill, card_size;
};

struct MimeInlineImage : MimeLeaf {
  void* image_data;
};

struct MimeExternalBody : MimeObject {
  MimeHeaderSet* inner_headers;
  char* body_text;
};

using MimeOutputWrite = int (*)(const char* bytes, int32_t length, void* closure);

struct MimeRenderState {
  MimeObject* root;
  unsigned char separator_pending;
  unsigned char separator_suppressed;
  unsigned char first_text_seen;
  unsigned char after_headers_done;
  unsigned char output_started;
  unsigned char encrypted_seen;
  // Set while a plain-text part writes a converted line: text and links
  // only, nothing the page acts on, so the output may be held back and
  // joined with the lines after it (the display converter does).
  unsigned char plain_line_writing;
};

struct MimeViewOptions {
  char* message_url;
  void* pane;
  int32_t header_mode;
  unsigned char header_table;
  unsigned char card_buttons;
  unsigned char header_links;
  unsigned char proportional_text;
  unsigned char wrap_lines;
  unsigned char rot13;
  unsigned char attachments_as_links;
  char* part_wanted;
  unsigned char html_output;
  unsigned char carry_encryption;
  unsigned char quoting;
  unsigned char quote_to_editor;
  char* default_charset;
  char* override_charset;
  void* stream_closure;
  int (*output_begin)(const char* type, const char* charset, const char* fileName, const char* macType,
                      const char* macCreator, void* closure);
  MimeOutputWrite output_write;
  void* output_closure;
  int (*html_state)(void* closure, bool layer, bool start, bool aborting);
  int (*charset_convert)(const char* bytes, int32_t length, const char* from, const char* to, char** out,
                         int32_t* outLength, void* closure);
  int (*header_decode)(const char* bytes, int32_t length, const char* from, const char* to, char** out,
                       int32_t* outLength, void* closure);
  char* (*date_format)(const char* date, void* closure);
  char* (*type_for_file)(const char* fileName, void* closure);
  char* (*type_description)(const char* type, void* closure);
  char* (*type_icon)(const char* type, void* closure);
  void* password_prompt;
  void* password_prompt_arg;
  void* link_closure;
  char* (*top_html)(void* ignored, void* closure, MimeHeaderSet* headers);
  char* (*after_headers_html)(void* ignored, void* closure, MimeHeaderSet* headers);
  char* (*bottom_html)(void* ignored, void* closure, MimeHeaderSet* headers);
  char* (*message_id_link)(const char* text, void* closure, MimeHeaderSet* headers);
  char* (*address_link)(const char* text, void* closure, MimeHeaderSet* headers);
  char* (*newsgroup_link)(const char* text, void* closure, MimeHeaderSet* headers);
  void* (*image_begin)(const char* url, const char* type, void* closure);
  void (*image_end)(void* image, int status);
  int (*image_write)(const char* bytes, int32_t length, void* image);
  char* (*image_html)(void* image);
  MimeRenderState* render_state;
  unsigned char decompose;
  unsigned char top_headers_taken;
  unsigned char body_is_multipart;
  int32_t part_depth;
  unsigned char body_was_signed;
  int (*headers_ready)(void* closure, MimeHeaderSet* headers);
  int (*part_begin)(void* closure, MimeHeaderSet* headers);
  int (*part_write)(const char* bytes, int32_t length, void* closure);
  int (*part_end)(void* closure);
  int32_t attachment_layer;
  unsigned char parts_on_demand;
  // The requester's notice of each part shown (the link closure with it).
  void (*part_notice)(MimeObject* part, void* closure);
};

// A class record with its identity set and every slot empty; set-up fills
// the slots the first time the class is used.
template <class Record>
Record MIME_ClassRecord(const char* name, int32_t instanceSize, MimeObjectClass* superclass,
                        int (*setup)(MimeObjectClass*)) {
  Record r{};
  r.class_name = name;
  r.instance_size = instanceSize;
  r.superclass = superclass;
  r.class_setup = setup;
  return r;
}

// The class records.
extern MimeObjectClass mimeObjectClass;
extern MimeContainerClass mimeContainerClass;
extern MimeMultipartClass mimeMultipartClass;
extern MimeMultipartClass mimeMultipartMixedClass;
extern MimeMultipartClass mimeMultipartDigestClass;
extern MimeMultipartClass mimeMultipartParallelClass;
extern MimeMultipartClass mimeMultipartAlternativeClass;
extern MimeMultipartClass mimeMultipartAppleDoubleClass;
extern MimeMultipartClass mimeMultipartRelatedClass;
extern MimeMultipartClass mimeSunAttachmentClass;
extern MimeMultipartSignedClass mimeMultipartSignedClass;
extern MimeMultipartSignedClass mimeMultipartSignedPKCS7Class;
extern MimeEncryptedClass mimeEncryptedClass;
extern MimeEncryptedClass mimeEncryptedPKCS7Class;
extern MimeContainerClass mimeMessageClass;
extern MimeContainerClass mimeUntypedTextClass;
extern MimeObjectClass mimeExternalBodyClass;
extern MimeLeafClass mimeLeafClass;
extern MimeLeafClass mimeInlineImageClass;
extern MimeLeafClass mimeExternalObjectClass;
extern MimeInlineTextClass mimeInlineTextClass;
extern MimeInlineTextClass mimeInlineTextPlainClass;
extern MimeInlineTextClass mimeInlineTextHTMLClass;
extern MimeInlineTextClass mimeInlineTextVCardClass;
extern MimeInlineTextClass mimeInlineTextCalendarClass;
extern MimeInlineTextRichtextClass mimeInlineTextRichtextClass;
extern MimeInlineTextRichtextClass mimeInlineTextEnrichedClass;

MimeObject* MIME_NewObject(MimeObjectClass* clazz, MimeHeaderSet* headers, const char* contentType);
void MIME_FreeObject(MimeObject* obj);
MimeObjectClass* MIME_ClassForType(const char* contentType, MimeHeaderSet* headers, MimeViewOptions* options,
                                   bool exactOnly);
MimeObject* MIME_CreateObject(const char* contentType, MimeHeaderSet* headers, MimeViewOptions* options);
// The most objects a chain from the root may hold; a child that would be a
// container below that depth is made plain text, so the rest of its body is
// shown as it came.
constexpr int kMimeMaxNesting = 100;
// MIME_CreateObject for a child of parent (adopted or not yet), within the
// nesting limit.
MimeObject* MIME_CreateChildObject(const MimeObject* parent, const char* contentType, MimeHeaderSet* headers,
                                   MimeViewOptions* options);
int MIME_SetupClass(MimeObjectClass* clazz);
bool MIME_IsSubclass(const MimeObjectClass* clazz, const MimeObjectClass* ancestor);
bool MIME_IsA(const MimeObject* obj, const void* ancestor);
int MIME_ObjectWrite(MimeObject* obj, const char* bytes, int32_t length, bool userVisible);
// Hands a line as the line splitter gives it (one LF at its end and no other
// line end in it) to the object, as its take_buffer would: an object that
// splits its input into lines and holds nothing of an earlier one takes it
// in place, without a copy into its own line buffer.
int MIME_ObjectTakeSplitLine(MimeObject* obj, char* line, int32_t length);
// A text leaf's take_decoded for bytes the caller lets its lines be changed
// in: the lines that lie whole in them are taken where they are.
int MIME_TextTakeDecodedInPlace(MimeObject* obj, char* bytes, int32_t length);
int MIME_WriteOutput(MimeViewOptions* options, const char* bytes, int32_t length, bool userVisible);
void MIME_RequestSeparator(MimeObject* obj);
int MIME_BeginOutput(MimeObject* obj, const char* contentType);

// Part addresses and message URL options.
char* MIME_PartAddress(MimeObject* obj);
char* MIME_PartUrl(const char* url, const char* address, bool nest);
char* MIME_ImapPartUrl(const char* url, const char* imapPart, const char* address);
char* MIME_ImapPartOf(MimeObject* obj);
MimeObject* MIME_FindPart(const char* address, MimeObject* root);
char* MIME_PartContentType(const char* address, MimeObject* root);
char* MIME_PartFileName(const char* address, MimeObject* root);
int MIME_ParseUrlOptions(const char* url, MimeViewOptions* options);

// Header display as HTML (mimehtml.cpp). WriteHtml answers 1 when a header
// was written, 0 when none, negative on failure.
// Without withTitle the caller has written the title already (a title
// inside a table cell names no window).
int MimeHeaderSet_WriteHtml(MimeHeaderSet* headers, MimeViewOptions* options, bool withTitle = true);
// "<TITLE>" with the decoded subject, when there is one; 0 or negative.
int MimeHeaderSet_WriteTitle(MimeHeaderSet* headers, MimeViewOptions* options);
int MimeHeaderSet_WriteRaw(MimeHeaderSet* headers, MimeViewOptions* options, bool withoutContentHeaders);
int MimeHeaderSet_WriteAttachmentTable(MimeHeaderSet* headers, MimeViewOptions* options, const char* type,
                                       const char* encoding, const char* linkText, const char* linkAddress,
                                       const char* trailingHtml);
// The text shown before a header's value (not escaped; constant).
const char* MIME_HeaderLabel(const char* name, MimeViewOptions* options);
char* MIME_HeaderTableStart();
char* MIME_HeaderTableMiddle();
char* MIME_HeaderTableEnd();
// Runs the command of ZQ_MSG_DISPLAY_HOOK with the raw header text on its
// standard input.
void MIME_RunDisplayHook(MimeHeaderSet* headers);
// Tests: the next run reads ZQ_MSG_DISPLAY_HOOK again.
void MIME_ForgetDisplayHook();
// Plain text as HTML: "<", ">", "&" (and with escapeQuotes both quotes)
// escaped, addresses made links.
std::string MIME_PlainTextToHtml(const char* text, int32_t length, bool escapeQuotes);

// S/MIME (mimesmime.cpp). Wrapped: the Content-Type names a PKCS #7 message
// (or, with includeSigned, a PKCS #7 clear-signed multipart).
bool MIME_IsSecurityWrapped(MimeHeaderSet* headers, bool includeSigned);
// The stamp of a signed or encrypted part as new HTML (null out of memory);
// inHeaderTable closes the enclosing message's header table.
char* MIME_SecurityStampHtml(bool isEncrypted, bool isSigned, bool valid, bool unverified, bool inHeaderTable,
                             const char* link);
// Whether the signer of the content info is the sender of the message the
// object belongs to; *matched (may be null) gets the address that matched.
bool MIME_SignerMatchesSender(MimeObject* obj, SecPkcs7Info* info, char** matched);
char* MIME_SecurityAdvisorUrl(MimeObject* obj);
bool MIME_IsEncryptedLayer(MimeObject* obj);
bool MIME_StampInHeaderTable(MimeObject* obj);
void MIME_NoteMessageSecurity(MimeObject* obj, bool isSigned, bool isEncrypted);
// Any out may be null.
void MIME_MessageSecurityFlags(MimeObject* message, bool* isSigned, bool* isEncrypted, bool* signatureValid,
                               bool* decryptionValid);
// The layers of the part at address: the content info of the innermost
// encrypted and signed layers (references, not owned), the sender (new
// text; sender may be null) and the first negative statuses.
void MIME_PartSecurity(const char* address, MimeObject* root, SecPkcs7Info** encryptedInfo, SecPkcs7Info** signedInfo,
                       char** sender, int32_t* decodeStatus, int32_t* verifyStatus);
// True when the container's first child is the message body rather than an
// attachment; false for a related or alternative container, which sets the
// out flag (may be null), and for an object that is no container.
bool MIME_FirstChildIsBody(MimeObject* container, bool* relatedOrAlternative);
