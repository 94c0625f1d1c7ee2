// The cipher dialogs' answers from any post data: the first byte picks the
// family code, the second the button, the rest is the form's post. No
// crash; an answer writes only its own family's cipher preferences, each
// row's enable then follows its field ("on" in any case), and any other
// button or family code writes nothing.
#include <stdlib.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/xp_file.h"
#include "security/ui/suicipher.h"
#include "security/ui/suihtmldlg.h"

namespace {

std::set<std::string> g_changed;

int Changed(const char* name, void*) {
  g_changed.insert(name);
  return 0;
}

void Setup() {
  static bool done = [] {
    static std::string dir;
    char tmpl[] = "/tmp/cipher_reply_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    atexit([] { std::filesystem::remove_all(dir); });
    XP_SetProfileDirectory(dir.c_str());
    PREF_Init(nullptr);
    SUI_LoadExportPolicy();
    PREF_WatchBranch("", Changed, nullptr);
    return true;
  }();
  (void)done;
}

const char* FamilyName(int family) {
  switch (family) {
    case kCipherFamilySSL2: return "SSLv2";
    case kCipherFamilySSL3: return "SSLv3";
    case kCipherFamilySMIME: return "SMIME";
    default: return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  Setup();
  static const int kFamilies[] = {kCipherFamilySSL2, kCipherFamilySSL3, kCipherFamilySMIME, 3};
  static const int32_t kButtons[] = {kHtmlDialogOK, kHtmlDialogCancel, kHtmlDialogContinue, 0};
  const int family = kFamilies[data[0] % 4];
  const int32_t button = kButtons[data[1] % 4];
  int32_t count = 0;
  char** reply = HDLG_ParseReply(reinterpret_cast<const char*>(data + 2), int32_t(size - 2), &count);
  if (!reply) return 0;

  // Every row starts the opposite way of what the answer asks, so that a
  // row the answer skips shows.
  const CipherPolicyRow* rows = SUI_CipherRows();
  const char* name = FamilyName(family);
  for (int i = 0; i < kCipherRowCount; i++) {
    const CipherPolicyRow& row = rows[i];
    if (row.type != 1 || !row.pref) continue;
    const char* value = HDLG_ReplyValue(row.pref, reply, count);
    SUI_SetCipherPref(row.id, !(value && strcasecmp(value, "on") == 0));
  }
  int32_t before[kCipherRowCount];
  for (int i = 0; i < kCipherRowCount; i++) before[i] = rows[i].enabled;
  g_changed.clear();

  SUI_ApplyCipherReply(family, reply, count, button);

  const bool answers = button == kHtmlDialogOK && name;
  for (const std::string& pref : g_changed) {
    bool ours = false;
    for (int i = 0; i < kCipherRowCount; i++)
      if (rows[i].pref && pref == rows[i].pref && rows[i].type == 1 && answers &&
          strncmp(rows[i].family, name, strlen(name)) == 0)
        ours = true;
    if (!ours) std::abort();
  }
  for (int i = 0; i < kCipherRowCount; i++) {
    const CipherPolicyRow& row = rows[i];
    const bool inFamily = answers && row.type == 1 && row.pref && strncmp(row.family, name, strlen(name)) == 0 &&
                          SUI_CipherAllowed(row.id) != 0;
    if (!inFamily) {
      if (row.enabled != before[i]) std::abort();
      continue;
    }
    const char* value = HDLG_ReplyValue(row.pref, reply, count);
    if (row.enabled != (value && strcasecmp(value, "on") == 0 ? 1 : 0)) std::abort();
  }
  free(reply);
  return 0;
}
