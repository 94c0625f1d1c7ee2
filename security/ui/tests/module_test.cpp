// The module pages over the built-in module and softhsm2 as an outside
// one: login and logout of the selected slot, its information, enabling
// and disabling it, adding and removing modules.
#include <gtest/gtest.h>
#include "security/ui/tests/dialogfixture.h"
#include "tests/support/softhsm_fixture.h"

#include <string>

#include "runtime/fe_msg.h"
#include "security/token/p11wrap.h"
#include "security/ui/suiadvisor.h"
#include "security/ui/suimodule.h"
#include "security/ui/suipassword.h"

namespace {

// Encodes only spaces, so "token pw" becomes "token+pw". Characters such as '&', '%' or '+' pass
// through unchanged, so a name holding one would not survive the post.
std::string Form(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '+';
  return text;
}

// Kept at file scope because the hooks are plain function pointers whose lambdas cannot capture.
// g_confirm is the answer askConfirm gives; the other two count password prompts and completion
// callbacks.
int g_asked = 0;
int g_confirm = 0;
int g_done = 0;

struct ModulePages : suitest::DialogFixture {
  std::string moduleName;
  void SetUp() override {
    suitest::DialogFixture::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it has to be
    // checked before the token layer is used here.
    if (HasFatalFailure() || IsSkipped()) return;
    g_asked = g_confirm = g_done = 0;
    windowOps.askPassword = [](ViewContext*, const char*) {
      g_asked++;
      return strdup("token pw");
    };
    windowOps.askConfirm = [](ViewContext*, const char*) { return g_confirm; };
    // Routes token logins through the real prompt, which ends in askPassword above; that is how
    // g_asked counts them. TearDown clears the hook so it does not outlast the test.
    P11W_SetPasswordHook(SUI_TokenPasswordPrompt);
    moduleName = P11W_InternalModule()->commonName;
  }
  void TearDown() override {
    P11W_SetPasswordHook(nullptr);
    suitest::DialogFixture::TearDown();
  }
};

TEST_F(ModulePages, LoginLogoutAndSlotInformation) {
  SecSlot* crypto = P11W_InternalCryptoSlot();
  ASSERT_NE(crypto, nullptr);
  std::string keyToken = Form(P11W_TokenName(slot)), cryptoToken = Form(P11W_TokenName(crypto));
  ASSERT_EQ(SUI_ShowModule(&window, moduleName.c_str()), 0);
  EXPECT_EQ(LastTitle(), 16727);
  HtmlDialogState* page = Last();
  EXPECT_NE(LastPage().find("initarray( \"   No Password   \", \" Change Password \" );"), std::string::npos)
      << LastPage();
  EXPECT_NE(LastPage().find(FE_MessageText(-8153)), std::string::npos);
  // A slot that needs no login; one logged in already; then a login that asks.
  Answer(page, "slots=" + cryptoToken + "&button=Login");
  ASSERT_EQ(rec.alerts.size(), 1u);
  EXPECT_EQ(rec.alerts[0], "Slot or Token does not require a login.");
  Answer(page, "slots=" + keyToken + "&button=Login");
  ASSERT_EQ(rec.alerts.size(), 2u);
  // The fixture's slot starts out logged in, so this attempt only alerts. The logout that follows
  // is what lets the next login reach the password prompt, and g_asked being 1 shows that neither
  // earlier attempt asked.
  EXPECT_EQ(rec.alerts[1], FE_MessageText(16762));
  Answer(page, "slots=" + keyToken + "&button=Logout");
  EXPECT_FALSE(P11W_IsLoggedIn(slot));
  Answer(page, "slots=" + keyToken + "&button=Login");
  EXPECT_EQ(g_asked, 1);
  EXPECT_TRUE(P11W_IsLoggedIn(slot));
  // An unknown slot.
  Answer(page, "slots=Nothing&button=Login");
  EXPECT_EQ(rec.alerts.back(), FE_MessageText(-8127));
  // More Info: the token's state.
  Answer(page, "slots=" + keyToken + "&button=More+Info...");
  EXPECT_EQ(LastTitle(), 16846);
  EXPECT_NE(LastPage().find(FE_MessageText(16847)), std::string::npos);
  EXPECT_NE(LastPage().find(FE_MessageText(16849)), std::string::npos);
  // The page stays until OK.
  EXPECT_TRUE(HDLG_DialogWindow(page) != nullptr);
  Answer(page, "button=OK");
  P11W_ReleaseSlot(crypto);
}

TEST_F(ModulePages, DisablingIsUndoneOnlyWhenTheUserDidIt) {
  ASSERT_EQ(SUI_ShowModule(&window, moduleName.c_str()), 0);
  HtmlDialogState* page = Last();
  // A disabled slot shows no token: the page names it by its slot.
  auto label = [&] { return Form(P11W_IsDisabled(slot) ? P11W_SlotName(slot) : P11W_TokenName(slot)); };
  // The label is worked out at each call because disabling changes the name the page uses. The
  // count of shown dialogs proves that Last() is the new configuration dialog and not the module
  // page. A failed ASSERT leaves only this lambda, not the test.
  auto configure = [&](const std::string& answer) {
    size_t shown = rec.shown.size();
    Answer(page, "slots=" + label() + "&button=+Config");
    ASSERT_EQ(rec.shown.size(), shown + 1);
    EXPECT_EQ(LastTitle(), 18557);
    Answer(Last(), answer);
  };
  Answer(page, "slots=" + label() + "&button=+Config");
  // The match leaves no room for a CHECKED attribute, so it also shows that RSA starts unticked.
  EXPECT_NE(LastPage().find("<TD><INPUT TYPE=CheckBox NAME=\"RSA\" VALUE=\"true\">RSA<\\/TD>"), std::string::npos)
      << LastPage();
  Answer(Last(), "enabledisable=disable&RSA=true&button=OK");
  EXPECT_TRUE(P11W_IsDisabled(slot));
  EXPECT_NE(P11W_DefaultFlags(slot) & 0x1, 0u);
  // An unticked checkbox is not posted at all, so leaving RSA out of the answer is what clears bit
  // 0x1 again.
  configure("enabledisable=enable&button=OK");
  EXPECT_FALSE(P11W_IsDisabled(slot));
  EXPECT_EQ(P11W_DefaultFlags(slot) & 0x1, 0u);
  // Disabled by the token layer for another reason: it stays so.
  slot->disabled = 1;
  slot->disableReason = SSLOT_REASON_STARTUP;
  configure("enabledisable=enable&button=OK");
  EXPECT_TRUE(P11W_IsDisabled(slot));
  // The page declined to enable the slot, so the fields set by hand are put back by hand.
  slot->disabled = 0;
  slot->disableReason = 0;
  Answer(page, "button=Cancel");
}

TEST_F(ModulePages, ModulesAreAddedAndOnlyOutsideOnesDeletedAtOnce) {
  std::string error;
  ASSERT_TRUE(cvtest::SoftHsmInitToken(pki.Path("hsm"), "Card", "1234", "5678", &error)) << error;
  std::string library = cvtest::kSoftHsmLibrary;
  // Added modules are kept in a module database.
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(pki.Path("secmodule.db").c_str());
  // The module list has just been rebuilt, so the name is read again from the new built-in module.
  moduleName = P11W_InternalModule()->commonName;
  ASSERT_EQ(SUI_NewModuleDialog(
                &window, [](void*) { g_done++; }, nullptr),
            0);
  EXPECT_EQ(LastTitle(), 16728);
  HtmlDialogState* dialog = Last();
  // The name decodes to "Soft HSM" with two spaces on either side. The empty library is refused
  // with an alert and no callback, and the dialog stays open for the second answer.
  Answer(dialog, "name=++Soft+HSM++&library=&button=OK");
  ASSERT_EQ(rec.alerts.size(), 1u);
  EXPECT_EQ(rec.alerts[0], FE_MessageText(16842));
  EXPECT_EQ(g_done, 0);
  Answer(dialog, "name=++Soft+HSM++&library=" + library + "&button=OK");
  EXPECT_EQ(g_done, 1);
  // Found without the outer spaces, so the dialog trims the name. The lookup hands out a reference
  // that must be released.
  SecModule* added = P11W_FindModuleByName("Soft HSM");
  ASSERT_NE(added, nullptr);
  P11W_ReleaseModule(added);
  // An outside module is the caller's to delete; the built-in one asks.
  EXPECT_EQ(SUI_DeleteModule(
                &window, "Soft HSM", [](void*) { g_done++; }, nullptr),
            0);
  // The callback ran although g_confirm is still 0, so no consent was needed for this module.
  EXPECT_EQ(g_done, 2);
  g_confirm = 0;
  EXPECT_EQ(SUI_DeleteModule(
                &window, moduleName.c_str(), [](void*) { g_done++; }, nullptr),
            0);
  // A declined confirmation still returns 0; only the unchanged g_done tells it from a deletion.
  EXPECT_EQ(g_done, 2);
  EXPECT_EQ(SUI_DeleteModule(&window, "No Such Module", nullptr, nullptr), -1);
  EXPECT_EQ(rec.alerts.back(), FE_MessageText(-8128));
  int kind = 0;
  P11W_DeleteModule("Soft HSM", &kind);
}

// Each callback adds its own decimal digit: 1 and 10 when completed, 100 and 1000 when cancelled.
// One completed run of both gives 11.
int g_steps = 0;
constexpr CK_FLAGS kTokenInitialized = 0x400;

TEST_F(ModulePages, ACardWithoutUserPasswordAsksTheSecurityOfficerFirst) {
  std::string error;
  ASSERT_TRUE(cvtest::SoftHsmInitToken(pki.Path("hsm"), "Card", "1234", "5678", &error)) << error;
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(pki.Path("secmodule.db").c_str());
  // A blank card: initialised with a security officer's password only.
  auto findSlot = [](bool blank) -> SecSlot* {
    SecModule* m = P11W_FindModuleByName("Soft HSM");
    SecSlot* found = nullptr;
    // A module that was not found skips the loop and yields null.
    for (int i = 0; m && i < m->slotCount && !found; i++) {
      CK_TOKEN_INFO ti = {};
      SecSlot* s = m->slots[i];
      if (s->functionList->C_GetTokenInfo(s->slotID, &ti) != CKR_OK) continue;
      bool initialised = (ti.flags & kTokenInitialized) != 0;
      bool user = (ti.flags & CKF_USER_PIN_INITIALIZED) != 0;
      // With blank true this takes the first uninitialised token; with false, the first one
      // initialised but lacking a user password. The slot gets its own reference, which outlives
      // the module's release and is the caller's to drop.
      if (blank ? !initialised : (initialised && !user)) found = P11W_AddRefSlot(s);
    }
    if (m) P11W_ReleaseModule(m);
    return found;
  };
  ASSERT_EQ(P11W_AddModule("Soft HSM", cvtest::kSoftHsmLibrary, 0, 0), 0);
  SecSlot* blank = findSlot(true);
  ASSERT_NE(blank, nullptr);
  CK_CHAR label[32];
  // PKCS #11 token labels are 32 bytes padded with blanks and have no terminating zero.
  memset(label, ' ', sizeof label);
  memcpy(label, "Blank", 5);
  ASSERT_EQ(blank->functionList->C_InitToken(blank->slotID, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>("so pw")),
                                             5, label),
            CKR_OK);
  P11W_ReleaseSlot(blank);
  // The card gets a slot of its own once initialised: load the module again.
  int kind = 0;
  ASSERT_EQ(P11W_DeleteModule("Soft HSM", &kind), 0);
  ASSERT_EQ(P11W_AddModule("Soft HSM", cvtest::kSoftHsmLibrary, 0, 0), 0);
  SecSlot* card = findSlot(false);
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(P11W_NeedsUserInit(card));
  g_steps = 0;
  ASSERT_EQ(SUI_SetupPassword(
                &window, [](void*, int cancelled) { return g_steps += cancelled ? 100 : 1, 0; },
                [](void*, int cancelled) { g_steps += cancelled ? 1000 : 10; }, card, nullptr),
            0);
  EXPECT_EQ(LastTitle(), 16552);
  EXPECT_NE(LastPage().find("name=\"ssopassword\""), std::string::npos) << LastPage();
  // A wrong password shows the page again with a message, so the same dialog can be answered once
  // more. The next answer decodes to "so pw", the password given to C_InitToken.
  Answer(Last(), "ssopassword=wrong&button=OK");
  EXPECT_NE(LastPage().find("is not correct"), std::string::npos);
  Answer(Last(), "ssopassword=so+pw&button=OK");
  EXPECT_NE(LastPage().find("name=\"password1\""), std::string::npos);
  Answer(Last(), "password1=user+pw&password2=user+pw&button=OK");
  EXPECT_EQ(g_steps, 11);
  EXPECT_FALSE(P11W_NeedsUserInit(card));
  // Logging out first makes the login below a real test of the new user password.
  P11W_Logout(card);
  EXPECT_EQ(P11W_Login(card, "user pw"), 0);
  P11W_ReleaseSlot(card);
  ASSERT_EQ(P11W_DeleteModule("Soft HSM", &kind), 0);
}

TEST_F(ModulePages, TheAdvisorListsTheModulesAndOpensThem) {
  ASSERT_EQ(SUI_ShowSecurityAdvisor(&window, nullptr), 0);
  ViewContext* advisor = rec.windows.back();
  // The name directly follows the opening quote, so the built-in module must be the first entry of
  // the list.
  EXPECT_NE(LastPage().find("var sa_cr_modules=sa_init_sorted_array(\"" + moduleName), std::string::npos) << LastPage();
  size_t at = LastPage().find("var sa_handle = '");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 17 characters long, so at + 17 is the first character of the handle, and
  // 32 are taken.
  std::string handle = LastPage().substr(at + 17, 32);
  // The advisor is reached through its window, so the test posts the handle itself. The slash in
  // the button's name is written as %2F because Form handles only spaces.
  Post("internal-dialog-handler",
       "handle=" + handle + "&submit_current_page=modules&sa_cr_modules=" + Form(moduleName) + "&button=View%2FEdit",
       advisor, false);
  EXPECT_EQ(LastTitle(), 16727);
}

}  // namespace
