// Internal to the charset subsystem: its calls into the front end. The
// references are weak so that programs and test binaries of the layers below
// the front end link without it; there the start-up defaults apply (the
// document charset iso-8859-1, no locale charset, the built-in message
// texts) and re-showing a document in another charset does nothing.
#pragma once

#include "charset/csid.h"
#include "runtime/xp_msg.h"
#include "shell/fe_entry.h"
#include "shell/fe_msg.h"

int16_t FE_DocCharsetOf(ViewContext* context) __attribute__((weak));
int16_t FE_LocaleCharsetID(int kind) __attribute__((weak));
void FE_ChangeDocumentEncoding(ViewContext* context, int charsetId) __attribute__((weak));
const char* FE_MessageText(XPMessageId id) __attribute__((weak));

namespace cs {

inline int DocCharsetOf(ViewContext* context) {
  if (FE_DocCharsetOf) return FE_DocCharsetOf(context);
  return context && context->charset.docCharset ? static_cast<int>(context->charset.docCharset) : static_cast<int>(CS_LATIN1);
}

inline int LocaleCharsetID(int kind) { return FE_LocaleCharsetID ? FE_LocaleCharsetID(kind) : 0; }

inline void ChangeDocumentEncoding(ViewContext* context, int charset) {
  if (FE_ChangeDocumentEncoding) FE_ChangeDocumentEncoding(context, charset);
}

inline const char* MessageText(XPMessageId id) {
  return FE_MessageText ? FE_MessageText(id) : XP_GetBuiltinString(id);
}

}  // namespace cs
