// The cipher table: its lists, the export policy load, the preferences and
// the cipher dialogs with their answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/xp_file.h"
#include "security/ssl/smime.h"
#include "security/ssl/sslciph.h"
#include "security/ui/suicipher.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suipolicy.h"

namespace {

// Checks the cipher table from its lists through to the SSL and S/MIME libraries that receive its
// settings. A row's state builds up in steps: the policy load decides whether it is allowed,
// reading the preferences then enables allowed rows, and applying them passes the enabled ones on.
// The order matters, since a preference read before the load does not reach a row that only the
// load allows. Table, preferences and dialog hook are global, so the fixture resets them around
// each test.
std::vector<int32_t> Ids(const char* prefix, int allowed, int enabled) {
  std::vector<int32_t> out;
  // A zero flag means the property is not asked about: with both zero, "SSL" gives all 19 rows of
  // its prefix, while allowed set to 1 before the policy load gives only 0x1.
  int32_t* list = SUI_CipherList(prefix, allowed, enabled);
  EXPECT_NE(list, nullptr);
  // The list ends with -1, which is therefore never a cipher's id.
  for (int32_t id = SUI_CipherListNext(list); id != -1; id = SUI_CipherListNext(list)) out.push_back(id);
  SUI_CipherListFree(list);
  return out;
}

// Gives each test a profile directory of its own and a table without a loaded policy, so that no
// preference or policy carries over from one test to the next.
class CipherTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to the literal.
    char tmpl[] = "/tmp/suicipherXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    XP_SetProfileDirectory(dir_.c_str());
    // Drops preferences left in memory before they are set up anew for the directory chosen just
    // above.
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    SUI_ResetCipherTableForTest();
    SMIME_ResetForTest();
    // The built-in defaults turn every cipher on; start from all off.
    for (int i = 0; i < kCipherRowCount; i++) {
      const CipherPolicyRow& row = SUI_CipherRows()[i];
      // Only rows that are ciphers and have a preference can be turned off; the table also holds
      // text rows, and ciphers without a preference.
      if (row.type == 1 && row.pref) {
        ASSERT_GE(PREF_WriteBool(row.pref, false), 0);
      }
    }
  }
  void TearDown() override {
    // Takes out the test's hooks and clears the globals before the directory is removed.
    FE_ResetSecurityOps();
    sui::SetShowForTest(nullptr);
    SUI_ResetCipherTableForTest();
    PREF_Cleanup();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(CipherTable, ListsComeInTableOrderByFamilyPrefix) {
  // The expected order is the table's own and not numeric: 0xFF07 comes before 0xFF06, and 0x1 is
  // last.
  const std::vector<int32_t> ssl = {0xFF01, 0xFF03, 0xFF07, 0xFF06, 0xFF02, 0xFF04, 0x1D, 0x1E, 0x4, 0xFEFF,
                                    0xA,    0xFEFE, 0x9,    0x64,   0x62,   0x3,    0x6,  0x1C, 0x1};
  EXPECT_EQ(Ids("SSL", 0, 0), ssl);
  // Before the policy load only the two null ciphers are allowed.
  EXPECT_EQ(Ids("SSL", 1, 0), std::vector<int32_t>({0x1}));
  EXPECT_TRUE(Ids("SSLv2", 1, 0).empty());
  // Nothing is enabled yet, because no preferences have been read into the table.
  EXPECT_TRUE(Ids("SSL", 0, 1).empty());
  EXPECT_EQ(Ids("SMIME", 0, 0), std::vector<int32_t>({0x10019, 0x1000A, 0x10003, 0x10009, 0x10002, 0x10001}));
  EXPECT_EQ(Ids("PKCS12", 0, 0).size(), 6u);
  EXPECT_TRUE(Ids("General", 0, 0).empty());  // text rows are no ciphers

  ASSERT_EQ(SUI_LoadExportPolicy(), 1);
  EXPECT_EQ(Ids("SSLv2", 1, 0), std::vector<int32_t>({0xFF01, 0xFF03, 0xFF07, 0xFF06, 0xFF02, 0xFF04}));
  // No loaded module offers the FORTEZZA mechanisms: those rows are never
  // allowed, whatever the policy says.
  std::vector<int32_t> allowed = Ids("SSL", 1, 0);
  for (int32_t fortezza : {0x1D, 0x1E, 0x1C}) {
    EXPECT_EQ(std::count(allowed.begin(), allowed.end(), fortezza), 0) << fortezza;
    EXPECT_EQ(SUI_CipherAllowed(fortezza), 0);
  }
  // All 19 rows of the prefix less the three FORTEZZA ones.
  EXPECT_EQ(allowed.size(), 16u);
  EXPECT_EQ(SUI_CipherAllowed(0x10019), 0);
  EXPECT_EQ(SUI_CipherAllowed(0x1000A), 1);
  EXPECT_EQ(SUI_CipherAllowed(0x20012), 1);
  // An id that is not in the table counts as not allowed, and its preference name below is null.
  EXPECT_EQ(SUI_CipherAllowed(0x12345), 0);
  EXPECT_STREQ(SUI_CipherPrefName(0xFF02), "security.ssl2.rc4_40");
  EXPECT_STREQ(SUI_CipherLabel(0xFF02), "RC4 encryption with a 40-bit key");
  // A row can be allowed and still have no label: this id passed the check above.
  EXPECT_EQ(SUI_CipherLabel(0x20012), nullptr);
  EXPECT_EQ(SUI_CipherPrefName(0x12345), nullptr);
}

TEST_F(CipherTable, PolicyLoadKeepsOnlyTheTextRows) {
  std::string text = SUI_BuiltinPolicyText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 38);
  // Searching backwards from position 0 can match only there, so this tests how the text begins.
  EXPECT_EQ(text.rfind("POLICY-BEGINS-HERE:                       US & CA domestic policy\n", 0), 0u);
  EXPECT_NE(text.find("\nSMIME-RC5PAD-64-16-40:                    true\n"), std::string::npos);
  // Values from before the load, to set against the 2048 bits and the policy name that follow it.
  EXPECT_EQ(SUI_KeyGenMaxBits(), 512);
  EXPECT_EQ(SUI_PolicyName(), nullptr);

  SUI_LoadExportPolicy();
  EXPECT_STREQ(SUI_PolicyName(), "US & CA domestic policy");
  ASSERT_NE(SUI_PolicyValue("Software-Version"), nullptr);
  EXPECT_EQ(std::string(SUI_PolicyValue("Software-Version")).rfind("Vellumo/", 0), 0u);
  // Lines other than the kept text rows are read and dropped, so asking for their value gives
  // null, the same as for a cipher's line.
  EXPECT_EQ(SUI_PolicyValue("Countries"), nullptr);
  EXPECT_EQ(SUI_PolicyValue("Excluded-Countries"), nullptr);
  EXPECT_EQ(SUI_PolicyValue("PKCS12-NULL"), nullptr);
  EXPECT_EQ(SUI_PolicyValue("SMIME-RC5PAD-64-16-128"), nullptr);
  // The text's "2048" is not what sets the limit; the SSL library's is.
  EXPECT_EQ(SUI_KeyGenMaxBits(), SSOCK_PolicyMaxKeyBits());
  EXPECT_EQ(SUI_KeyGenMaxBits(), 2048);
  // Every text row holds at most its own copy; a second load replaces it.
  int texts = 0;
  // Each row that holds a text adds 1; of the 38 policy lines just two leave one behind.
  for (int i = 0; i < kCipherRowCount; i++) texts += SUI_CipherRows()[i].text != nullptr;
  EXPECT_EQ(texts, 2);
  SUI_LoadExportPolicy();
  EXPECT_STREQ(SUI_PolicyName(), "US & CA domestic policy");
  EXPECT_STREQ(SEC_PolicyName(1), "domestic");
  char* list = SEC_PolicyCipherList();
  ASSERT_NE(list, nullptr);
  std::string ciphers = list;
  // The list belongs to the caller and is copied into the string before it is freed.
  free(list);
  // With fewer than two characters the subtraction below would wrap around and substr would throw.
  ASSERT_GE(ciphers.size(), 2u);
  // The separator follows every name, including the last, so callers get a trailing one.
  EXPECT_EQ(ciphers.substr(ciphers.size() - 2), ", ");
}

TEST_F(CipherTable, PreferencesReachOnlyAllowedRows) {
  ASSERT_GE(PREF_WriteBool("security.ssl2.rc4_40", true), 0);
  ASSERT_GE(PREF_WriteBool("security.ssl3.fortezza_null_sha", true), 0);
  ASSERT_GE(PREF_WriteBool("security.ssl3.rsa_null_md5", true), 0);
  SUI_ReadCipherPrefs();
  // Before the load only the null rows are allowed, and they take their
  // preferences.
  EXPECT_EQ(SUI_CipherEnabled(0xFF02), 0);
  EXPECT_EQ(SUI_CipherEnabled(0x1), 1);
  SUI_LoadExportPolicy();
  // The preferences are read again because the first read skipped 0xFF02, which the load has only
  // now allowed.
  SUI_ReadCipherPrefs();
  EXPECT_EQ(SUI_CipherEnabled(0xFF02), 1);
  // The FORTEZZA preference was also set to true, yet its row is missing: a preference cannot
  // enable a row that is not allowed.
  EXPECT_EQ(Ids("SSL", 1, 1), std::vector<int32_t>({0xFF02, 0x1}));
  ASSERT_EQ(SUI_ApplySSLCipherPrefs(), 0);
  EXPECT_NE(SSOCK_Ssl2Enabled() & (1u << 2), 0u);  // SSL 2.0 kind 2: RC4 40
  EXPECT_EQ(SSOCK_Ssl2Enabled() & (1u << 1), 0u);
  EXPECT_LT(SUI_SetCipherPref(0x12345, 1), 0);
  EXPECT_LT(SUI_SetCipherPref(0x20012, 1), 0);  // a row without a preference
}

TEST_F(CipherTable, SmimeEnablesBecomeTheCommittedPreferenceList) {
  SUI_LoadExportPolicy();
  // Written in the opposite order to the table's, so the result below shows that the table decides
  // the order of the list.
  ASSERT_GE(PREF_WriteBool("security.smime.rc2_40", true), 0);
  ASSERT_GE(PREF_WriteBool("security.smime.des_ede3", true), 0);
  SUI_ReadCipherPrefs();
  ASSERT_EQ(SUI_ApplySMIMECipherPrefs(), 0);
  ASSERT_EQ(SMIME_BuildCapabilities(0), 0);
  const SecDatum* caps = SMIME_CachedCapabilities();
  ASSERT_NE(caps, nullptr);
  int rows[8] = {};
  // Returns how many entries were decoded: just the two enabled ciphers, out of room for eight.
  ASSERT_EQ(SMIME_DecodeCapabilities(caps, rows, 8), 2);
  // Table order: triple DES, then RC2 40 (the S/MIME library's rows 4 and 0).
  EXPECT_EQ(rows[0], 4);
  EXPECT_EQ(rows[1], 0);
}

// What the dialog hook received last. It is global because the hook is a plain function pointer,
// so its lambda can capture nothing.
struct Shown {
  int count = 0;
  HtmlDialogDescriptor descriptor{};
  XPMessageId title = 0;
  std::string page;
  void* data = nullptr;
} g_shown;

TEST_F(CipherTable, DialogListsTheFamilysAllowedCiphers) {
  sui::SetShowForTest([](ViewContext*, const HtmlDialogDescriptor* d, XPMessageId title, HtmlDialogTemplate* t,
                         void* data) -> HtmlDialogState* {
    g_shown.count++;
    g_shown.descriptor = *d;
    g_shown.title = title;
    // Expanded and copied during the call, so the checks do not depend on how long the template
    // lives.
    g_shown.page = HDLG_ExpandTemplate(t, false);
    g_shown.data = data;
    // No dialog state is made: the test looks only at what would have been shown, and answers are
    // applied directly in the next test.
    return nullptr;
  });
  g_shown = {};

  // Nothing of S/MIME is allowed before the load.
  SUI_ShowCipherDialog(nullptr, kCipherFamilySMIME);
  ASSERT_EQ(g_shown.count, 1);
  EXPECT_NE(g_shown.page.find("<h3>Select ciphers to enable for S/MIME </h3><ul>  (No ciphers are permitted)</ul>"),
            std::string::npos)
      << g_shown.page;

  SUI_LoadExportPolicy();
  ASSERT_GE(PREF_WriteBool("security.ssl2.rc2_128", true), 0);
  SUI_ReadCipherPrefs();
  SUI_ShowCipherDialog(nullptr, kCipherFamilySSL2);
  ASSERT_EQ(g_shown.count, 2);
  EXPECT_EQ(g_shown.descriptor.buttons, 5);
  EXPECT_EQ(g_shown.descriptor.width, 550);
  EXPECT_EQ(g_shown.descriptor.height, 400);
  EXPECT_EQ(g_shown.title, 16556);
  // The family code travels as an integer in the dialog's data pointer, which is how the answer
  // can tell which family it is for.
  EXPECT_EQ(reinterpret_cast<intptr_t>(g_shown.data), kCipherFamilySSL2);
  EXPECT_NE(g_shown.page.find("Configure Ciphers"), std::string::npos);
  // Both boxes stand in table order, and only the one whose preference was turned on is checked.
  EXPECT_NE(g_shown.page.find("<li><input type=checkbox name=security.ssl2.rc4_128> RC4 encryption with a 128-bit "
                              "key<li><input type=checkbox name=security.ssl2.rc2_128 checked> RC2 encryption"),
            std::string::npos)
      << g_shown.page;
  EXPECT_EQ(g_shown.page.find("ssl3"), std::string::npos);
  SUI_ShowCipherDialog(nullptr, kCipherFamilySSL3);
  EXPECT_NE(g_shown.page.find("SSL v3"), std::string::npos);
  EXPECT_EQ(g_shown.page.find("fortezza"), std::string::npos);  // not allowed without the module
  SUI_ShowCipherDialog(nullptr, 3);                             // no such family
  // S/MIME, SSL 2 and SSL 3 made three dialogs; the unknown family added none.
  EXPECT_EQ(g_shown.count, 3);
}

TEST_F(CipherTable, AnswerWritesOnlyTheFamilysPreferences) {
  SUI_LoadExportPolicy();
  ASSERT_GE(PREF_WriteBool("security.ssl2.rc4_128", true), 0);
  ASSERT_GE(PREF_WriteBool("security.ssl3.rsa_des_sha", true), 0);
  SUI_ReadCipherPrefs();
  // Names and values alternate in one flat array. The fields mix three families on purpose, each
  // with a value opposite to its current setting, so a write outside the answered family would
  // show.
  const char* fields[] = {
      "security.ssl2.rc4_40", "On", "security.ssl3.rsa_des_sha", "off", "security.smime.des", "on", "button", "OK"};
  std::vector<char*> reply;
  for (const char* f : fields) reply.push_back(const_cast<char*>(f));
  // Counts strings and not pairs: four fields make 8.
  int32_t n = int32_t(reply.size());

  // Cancel changes nothing.
  SUI_ApplyCipherReply(kCipherFamilySSL2, reply.data(), n, kHtmlDialogCancel);
  EXPECT_EQ(SUI_CipherEnabled(0xFF02), 0);
  EXPECT_EQ(SUI_CipherEnabled(0xFF01), 1);

  SUI_ApplyCipherReply(kCipherFamilySSL2, reply.data(), n, kHtmlDialogOK);
  EXPECT_EQ(SUI_CipherEnabled(0xFF02), 1);  // "On" in any case
  // Forms do not send unchecked boxes, so absence has to mean off; rc4_128 was on and is not in
  // the reply.
  EXPECT_EQ(SUI_CipherEnabled(0xFF01), 0);  // a missing field turns it off
  bool on = false;
  ASSERT_EQ(PREF_ReadBool("security.ssl2.rc4_40", &on), 0);
  EXPECT_TRUE(on);
  ASSERT_EQ(PREF_ReadBool("security.ssl2.rc4_128", &on), 0);
  EXPECT_FALSE(on);
  // The answer also reaches the SSL library by itself, with no separate apply call here.
  EXPECT_NE(SSOCK_Ssl2Enabled() & (1u << 2), 0u);
  // Fields of other families write nothing.
  EXPECT_EQ(SUI_CipherEnabled(0x9), 1);
  ASSERT_EQ(PREF_ReadBool("security.ssl3.rsa_des_sha", &on), 0);
  EXPECT_TRUE(on);
  ASSERT_EQ(PREF_ReadBool("security.smime.des", &on), 0);
  EXPECT_FALSE(on);
  EXPECT_EQ(SUI_CipherEnabled(0x10009), 0);
  // A family code outside the three does nothing.
  SUI_ApplyCipherReply(5, reply.data(), n, kHtmlDialogOK);
  // The reply still carries "on" for this S/MIME cipher, so the preference would have changed had
  // any family been applied for it.
  ASSERT_EQ(PREF_ReadBool("security.smime.des", &on), 0);
  EXPECT_FALSE(on);
}

}  // namespace
