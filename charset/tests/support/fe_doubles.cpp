// Front-end doubles for the charset subsystem's tests, fuzzers and bench:
// the start-up default document charset is iso-8859-1 unless a test sets
// another, the locale charset follows it, and document-encoding changes are
// recorded.
#include "charset/tests/support/fe_doubles.h"

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_msg.h"

int16_t g_testDefaultDocCharset = 2;
int16_t g_testLocaleCharset = 2;
int g_testEncodingChanges = 0;
int g_testLastEncoding = 0;

static int16_t TestDocCharsetOf(ViewContext* context) {
  if (context && context->charset.docCharset) return context->charset.docCharset;
  return g_testDefaultDocCharset;
}

static int16_t TestLocaleCharsetID(int kind) { return (kind == 1 || kind == 2) ? g_testLocaleCharset : 0; }

static void TestChangeDocumentEncoding(ViewContext*, int charsetId) {
  ++g_testEncodingChanges;
  g_testLastEncoding = charsetId;
}

const char* FE_MessageText(XPMessageId id) { return XP_GetBuiltinString(id); }

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_CharsetOps ops = {};
    ops.docCharsetOf = TestDocCharsetOf;
    ops.localeCharsetID = TestLocaleCharsetID;
    ops.changeDocumentEncoding = TestChangeDocumentEncoding;
    FE_InstallCharsetOps(ops);
  }
});
