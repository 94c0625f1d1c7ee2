// The submitted form of the HTML recipients dialog, whatever the page sent:
// fields split at NUL bytes, names and values in any order and number. The
// reply never fails hard, and the stored domain list stays a sorted list of
// the domains it held or the dialog offered, each once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msghtmlaud.h"
#include "mail/panes/msgprefs.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "tests/fuzz/mail/fuzzcommon.h"

namespace {

HtmlDialogReply gReply = nullptr;
char gTemplate, gState;

const char kStartDomains[] = "alpha.test,zeta.test";

std::vector<std::string> Split(const std::string& s, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == at) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    PREF_Init(nullptr);
    XP_SetProfileDirectory(mailfuzz::Dir().c_str());
    FE_SecurityOps ops = {};
    ops.newTemplate = [](XPMessageId) { return reinterpret_cast<HtmlDialogTemplate*>(&gTemplate); };
    ops.setTemplateArg = [](HtmlDialogTemplate*, int, const char*) {};
    ops.show = [](ViewContext*, const HtmlDialogDescriptor* d, XPMessageId, HtmlDialogTemplate*, void*) {
      gReply = d->reply;
      return reinterpret_cast<HtmlDialogState*>(&gState);
    };
    ops.freeTemplate = [](HtmlDialogTemplate*) {};
    FE_InstallSecurityOps(ops);
    // What the reply tells the user goes nowhere.
    FE_AlertOps alerts = {};
    alerts.showAlert = [](ViewContext*, const char*) {};
    FE_InstallAlertOps(alerts);
    return true;
  }();
  (void)ready;
  PREF_WriteString("mail.htmldomains", kStartDomains);
  ViewContext context{};
  MSG_Prefs prefs;
  // The pane takes a copy of the fields it is given.
  MSG_CompositionFields fields;
  fields.SetToText("Ann <ann@mail.example.com>, bob@other.test");
  fields.SetCcText("cy@zeta.test");
  auto* pane = new MSG_CompositionPane(&context, &context, &prefs, &fields, nullptr);
  pane->SetHTMLMode(true);
  bool lacks = false, groupLacks = false;
  pane->CollectRecipients(&lacks, &groupLacks);
  std::set<std::string> allowed = {"alpha.test", "zeta.test"};
  for (int32_t i = 0; i < pane->Audience()->Count(); ++i)
    if (pane->Audience()->At(i)->kind == MSG_AudienceDomain) allowed.insert(pane->Audience()->At(i)->key);
  gReply = nullptr;
  if (pane->ShowHTMLRecipientsDialog(nullptr) != 0 || !gReply) abort();

  // A field of one byte 0x01 stands for a missing text.
  std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(data), size), '\0');
  std::vector<char*> reply;
  for (std::string& p : parts) reply.push_back(p == "\x01" ? nullptr : &p[0]);
  gReply(reinterpret_cast<HtmlDialogState*>(&gState), reply.data(), static_cast<int32_t>(reply.size()), 0);

  char* stored = nullptr;
  PREF_ReadStringCopy("mail.htmldomains", &stored);
  const std::string text = stored ? stored : "";
  free(stored);
  if (text != kStartDomains && !text.empty()) {
    std::vector<std::string> domains = Split(text, ',');
    for (size_t i = 0; i < domains.size(); ++i) {
      if (!allowed.count(domains[i])) abort();
      if (i > 0 && !(domains[i - 1] < domains[i])) abort();
    }
  }
  delete pane;
  return 0;
}
