// The exact text of every header the send code writes: the message's header
// block, message identifiers and boundaries, each MIME part's headers, the
// clean-up of typed header values, the sender and recipient check, and the
// header block of a form posted by mail. Lines end with CR LF; every builder
// answers a new string the caller frees, or null when memory ran out.
#pragma once

#include <cstdint>

#include "mail/store/msgids.h"
// MSG_MakeFormPostMessage: the network library calls it through its table.
#include "net/netmessages.h"

class MSG_CompositionFields;

// Strict MIME: 8-bit text goes out quoted-printable. Strict headers follow it
// when on, else the preference "mail.strictly_mime_headers".
void MSG_SetStrictMimeMode(bool on);
// Puts the mailto: form posts into the network library's table (start-up).
void MSG_InstallFormPostOps();
bool MSG_StrictMimeMode();
bool msg_StrictMimeHeaders();

// What MSG_MakeFormPostMessage runs (installed into the network library's
// table by msgsendhdr.cpp).
int msg_MakeFormPostMessage(const char* mailtoUrl, const char* postData, char** outUrl, char** outHeaders);

// Send modes of the send job.
enum MSG_SendMode : int32_t {
  MSG_DeliverNow = 0,
  MSG_QueueForLater = 1,
  MSG_SendReserved = 2,
  MSG_SaveAsDraft = 3,
  MSG_SaveAsTemplate = 4,
};

// What the header block reads of the composition window that owns the fields
// (its HTML action and wrap width) and of the mail root (whether the password
// was verified). The composition pane installs it; without one the block uses
// HTML action 0 (ask), width 72 and unverified.
struct MSG_ComposeOwnerInfo {
  int32_t (*htmlAction)(void* owner);
  int32_t (*wrapWidth)(void* owner);
  bool (*passwordVerified)(void* owner);
};
void MSG_SetComposeOwnerInfo(const MSG_ComposeOwnerInfo* info);

char* msg_BuildHeaderBlock(MSG_CompositionFields* fields, int charsetId, int32_t mode);
char* msg_BuildPartHeaders(const char* type, const char* encoding, const char* description, const char* macType,
                           const char* macCreator, const char* fileName, const char* baseUrl, int charsetId);
char* msg_Rfc2231Parameter(const char* name, const char* charset, const char* language, const char* value);

char* msg_CleanHeaderValue(const char* value, bool asAddresses, bool asNewsgroups);
inline char* msg_CleanPlainHeader(const char* value) { return msg_CleanHeaderValue(value, false, false); }
inline char* msg_CleanAddressHeader(const char* value) { return msg_CleanHeaderValue(value, true, false); }
inline char* msg_CleanNewsHeader(const char* value) { return msg_CleanHeaderValue(value, false, true); }

char* msg_QuoteParameterValue(const char* value, bool stripFolds);
// The name parameter of an attachment with no name of its own, from its URL:
// encoded and quoted for the headers (null when the URL gives none).
// `encoding` is the encoding the bytes already arrived in, or null.
char* msg_AttachmentFileName(const char* url, int charsetId, const char* encoding);

// 0, or -266 (no sender) / -267 (no recipients), whose texts the message
// table holds.
int msg_CheckSenderAndRecipients(const char* from, const char* replyTo, const char* to, const char* cc, const char* bcc,
                                 const char* fcc, const char* newsgroups, const char* followupTo);
