// The message display converter and the questions asked of the message a
// window shows. The converter turns "message/rfc822" and "message/news"
// loads into HTML (or a part's raw bytes); each window context remembers the
// tree of the message it displayed last until another message's output opens
// or the window forgets it.
#pragma once

#include <cstdint>

#include "mime/mimeobj.h"
#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// The recipients-collapse state of one displayed message.
struct MimeRecipientsCollapse {
  unsigned char collapsed;
  char* message_url;
  char* callback_url;
};

// One per window context, created zero-filled the first time a message in
// the window opens its output.
struct MimeDisplayedMessage {
  MimeObject* root;
  char* address;
  char* pinned_address;
  void* pane;
  MimeRecipientsCollapse* collapse;
};

// The converter's formats (net/netstream.h values).
inline constexpr OutputFormat kMimeFormatQuote = 8;
inline constexpr OutputFormat kMimeFormatQuoteEditor = 28;
inline constexpr OutputFormat kMimeFormatAttachment = 9;
inline constexpr OutputFormat kMimeFormatAttachmentOut = 30;

// The editor's insertion calls a quotation into the editor (format 28)
// writes through. The editor sits above this library, so the program
// installs them at its start; without them such a load gets no stream.
struct MimeEditorInsertion {
  int (*write)(ViewContext* context, const char* text);
  int (*writeCharset)(ViewContext* context, const char* text, int charset);
  int (*close)(ViewContext* context);
};
// The table stays the caller's; null removes it.
void MIME_SetEditorInsertion(const MimeEditorInsertion* calls);

// A conversion that carried an encrypted message into its output hands that
// output to the hook before completing it. The composition library sits
// above this one and registers its attachment notice here.
using MimeEncryptedOutputHook = void (*)(NetStream* output);
void MIME_SetEncryptedOutputHook(MimeEncryptedOutputHook hook);

NetStream* MIME_OpenMessageDisplayStream(OutputFormat format, void* ignored, URLRecord* record, ViewContext* context);
// Registers the converter for both message types in every format it serves,
// and the converters of calendar, vCard, rich and enriched text documents.
void MIME_RegisterMessageConverters();

// The window's record (null when it has none and create is clear).
MimeDisplayedMessage* MIME_DisplayedMessageOf(ViewContext* context, bool create);
// The window whose message bytes are being converted right now (the header
// writer reads it during the converter's put-block).
ViewContext* MIME_CurrentDisplayContext();
void MIME_SetCurrentDisplayContext(ViewContext* context);
// Frees a tree with its options (and their texts).
void MIME_FreeTreeAndOptions(MimeObject* root);
// Frees the record's recipients-collapse state and its callback address.
void MIME_FreeCollapse(ViewContext* context, MimeDisplayedMessage* record);

// Displayed-message queries.
struct MimeAttachmentData {
  char* url;
  char* second_text;
  char* content_type;
  char* encoding;
  char* file_name;
  char* description;
  char* mac_type;
  char* mac_creator;
};

char* MIME_ContentTypeOfPartUrl(ViewContext* context, const char* partUrl);
// The file name a message part's address gives (a new string), or null when
// the address names no part; the network library reaches it through its
// table (net/netmime.h), installed by mimequery.cpp.
char* MIME_FileNameOfPartUrl(const char* address);
// Puts MIME_FileNameOfPartUrl into the network library's table (start-up).
void MIME_InstallNetPartNames();
// The window-context form of MIME_FileNameOfPartUrl.
char* MIME_FileNameOfContextPartUrl(ViewContext* context, const char* partUrl);
// The security details of the part the URL names (the given window first,
// then every other): its encrypted and signed layers' content info, the
// sender, the decoding and verification statuses. The outs are cleared
// first; they stay clear when no window has such a part.
void MIME_SecurityOfPartUrl(ViewContext* context, const char* partUrl, void** encryptedInfo, void** signedInfo,
                            char** sender, int32_t* decodeStatus, int32_t* verifyStatus);
bool MIME_DisplayedHasHtml(ViewContext* context);
char* MIME_DisplayedHtmlPart(ViewContext* context);
int32_t MIME_AttachmentCount(ViewContext* context);
// 0 with the array (null without attachments), -207 when memory ran out
// (the partial array is still handed out).
int MIME_AttachmentList(ViewContext* context, MimeAttachmentData** out);
void MIME_FreeAttachmentList(MimeAttachmentData* list);
void MIME_ForgetDisplayedMessage(ViewContext* context);
void MIME_DisplayedMessageSecurity(ViewContext* context, bool* isSigned, bool* isEncrypted, bool* signatureValid,
                                   bool* decryptionValid);
bool MIME_DisplayedHoldsAttachments(ViewContext* context);
// "mailbox:displayattachments": the pane of the window's displayed message
// (else the window's message pane) opens or closes its attachment list.
void MIME_ToggleAttachmentPane(ViewContext* context);

// The recipients-collapse record's callback: flips the state and reloads the
// message in the window (the record's context is the closure).
void MIME_ToggleRecipients(void* closure, const char* address, URLRecord* record);
