// The composition fields the protocol modules build (the news cancel): one
// header row per text, in its own file so that a test that doubles it can
// still link the fields themselves.
#include <utility>

#include "mail/compose/msgbuild.h"
#include "mail/compose/msgcompfields.h"

MSG_CompositionFields* MSG_BuildCompositionFields(const char* from, const char* replyTo, const char* to, const char* cc,
                                                  const char* bcc, const char* fcc, const char* newsgroups,
                                                  const char* followupTo, const char* organization, const char* subject,
                                                  const char* references, const char* otherHeaders,
                                                  const char* priority, const char* attachment, const char* newsPostUrl,
                                                  bool encrypt, bool sign) {
  auto* f = new MSG_CompositionFields;
  if (!f) return nullptr;
  // The post URL first: news URLs in the Newsgroups text check against it.
  const std::pair<uint32_t, const char*> rows[] = {{MSG_FieldNewsPostUrl, newsPostUrl},
                                                   {MSG_FieldFrom, from},
                                                   {MSG_FieldReplyTo, replyTo},
                                                   {MSG_FieldTo, to},
                                                   {MSG_FieldCc, cc},
                                                   {MSG_FieldBcc, bcc},
                                                   {MSG_FieldFcc, fcc},
                                                   {MSG_FieldNewsgroups, newsgroups},
                                                   {MSG_FieldFollowupTo, followupTo},
                                                   {MSG_FieldOrganization, organization},
                                                   {MSG_FieldSubject, subject},
                                                   {MSG_FieldReferences, references},
                                                   {MSG_FieldExtraHeaders, otherHeaders},
                                                   {MSG_FieldPriority, priority},
                                                   {MSG_FieldAttachments, attachment}};
  for (const auto& [id, text] : rows)
    if (f->StoreField(id, text) != 0) {
      delete f;
      return nullptr;
    }
  f->SetEncrypt(encrypt);
  f->SetSign(sign);
  return f;
}

void MSG_FreeCompositionFields(MSG_CompositionFields* fields) { delete fields; }
