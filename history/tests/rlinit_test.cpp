// Related-links start-up: the fixed entries, the per-host table and the two
// converters, and the failures that leave the feature switched off.
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "history/rlinit.h"
#include "history/rlstream.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

// Front-end doubles: the built-in texts and a Latin-1 locale.
const char* FE_MessageText(XPMessageId id) { return id == 99999 ? "caf\xE9" : XP_GetBuiltinString(id); }
static const char* TestLocaleCharsetText() { return "ISO-8859-1"; }

namespace {

// Which converter a type gets for the format: "RL", "cache", other or none.
std::string Reach(OutputFormat format) {
  ContentConverter function = nullptr;
  void* closure = nullptr;
  if (!NET_FindContentConverter(format, "text/plain", &function, &closure)) return "none";
  if (function == RL_StreamConverter) return "RL";
  if (function == NET_CacheConverter) return "cache";
  return "other";
}

class RelatedLinks : public ::testing::Test {
 protected:
  void TearDown() override {
    RL_SetHostTableMaker(nullptr);
    RL_ResetModule();
    NET_FreeConverterRegistry();
  }
};

TEST_F(RelatedLinks, StartUpMakesTheFixedEntriesAndRegistersBothConverters) {
  ASSERT_EQ(RL_InitModule(), 1);
  EXPECT_TRUE(RL_Enabled);
  const RLFixedEntries* e = RL_FixedEntries();
  ASSERT_NE(e, nullptr);
  // A Latin-1 locale turns these texts into the same UTF-8 bytes.
  EXPECT_STREQ(e->retrieving->name, "Retrieving data");
  EXPECT_STREQ(e->nothing->name, "Nothing available");
  EXPECT_STREQ(e->disabled->name, "Disabled for this site");
  for (RLNode* n : {e->retrieving, e->nothing, e->disabled}) {
    EXPECT_EQ(n->kind, 3);
    EXPECT_EQ(n->address, nullptr);
  }
  ASSERT_NE(RL_HostTable(), nullptr);
  EXPECT_EQ(Reach(95), "cache");
  EXPECT_EQ(Reach(31), "RL");
}

TEST_F(RelatedLinks, NoHostTableLeavesTheFeatureOffAndRegistersNothing) {
  RL_SetHostTableMaker([]() -> RtHashTable* { return nullptr; });
  EXPECT_EQ(RL_InitModule(), 0);
  EXPECT_FALSE(RL_Enabled);
  EXPECT_EQ(Reach(95), "none");
  EXPECT_EQ(Reach(31), "none");
  // The entries stay: only the table and the converters are missing.
  EXPECT_NE(RL_FixedEntries()->retrieving, nullptr);
}

TEST(RelatedLinksText, NonAsciiTextsAreConvertedFromTheLocaleCharset) {
  char* t = RL_MessageTextUTF8(99999);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "caf\xC3\xA9");
  free(t);
  RLNode* n = RL_NewNode(strdup("caf\xC3\xA9"), strdup("http://h/"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, 3);
  EXPECT_EQ(n->children, nullptr);
  RL_FreeNode(n);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_CharsetOps ops = {};
    ops.localeCharsetText = TestLocaleCharsetText;
    FE_InstallCharsetOps(ops);
  }
});
