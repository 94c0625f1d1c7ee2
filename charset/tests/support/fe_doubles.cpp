// Front-end doubles for the charset subsystem's tests, fuzzers and bench:
// the start-up default document charset is iso-8859-1 unless a test sets
// another, the locale charset follows it, and document-encoding changes are
// recorded.
#include "charset/tests/support/fe_doubles.h"

#include "runtime/fe_msg.h"
#include "runtime/xp_msg.h"
#include "shell/fe_entry.h"

int16_t g_testDefaultDocCharset = 2;
int16_t g_testLocaleCharset = 2;
int g_testEncodingChanges = 0;
int g_testLastEncoding = 0;

int16_t FE_DocCharsetOf(ViewContext* context) {
  if (context && context->charset.docCharset) return context->charset.docCharset;
  return g_testDefaultDocCharset;
}

int16_t FE_LocaleCharsetID(int kind) { return (kind == 1 || kind == 2) ? g_testLocaleCharset : 0; }

void FE_ChangeDocumentEncoding(ViewContext*, int charsetId) {
  ++g_testEncodingChanges;
  g_testLastEncoding = charsetId;
}

const char* FE_MessageText(XPMessageId id) { return XP_GetBuiltinString(id); }
