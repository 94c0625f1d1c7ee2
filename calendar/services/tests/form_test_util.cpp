#include "calendar/services/tests/form_test_util.h"

#include <cstdlib>
#include <cstring>

namespace formtest {

namespace {

Host g_host;
ViewContextOps g_ops{};
ViewContext g_context{};

char* Register(CalvixCallbackFunction, void*) {
  ++g_host.registrations;
  return strdup("internal-callback-handler:7/form");
}

int PostMail(void*, const char* to, const char* subject, const char* headers, const char* body) {
  g_host.mails.push_back({to, subject, headers, body});
  if (g_host.duringPost) g_host.duringPost();
  return 0;
}

int GetCharPref(const char* name, char** value) {
  auto it = g_host.charPrefs.find(name);
  if (it == g_host.charPrefs.end()) return -1;
  *value = strdup(it->second.c_str());
  return 0;
}

int GetBoolPref(const char* name, bool* value) {
  auto it = g_host.boolPrefs.find(name);
  if (it == g_host.boolPrefs.end()) return -1;
  *value = it->second;
  return 0;
}

void PlusToSpace(char* text) {
  for (; *text; ++text)
    if (*text == '+') *text = ' ';
}

char* Unescape(char* text) {
  char* out = text;
  for (char* in = text; *in; ++in) {
    if (in[0] == '%' && in[1] && in[2]) {
      char hex[3] = {in[1], in[2], 0};
      *out++ = static_cast<char>(std::strtol(hex, nullptr, 16));
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  return text;
}

void* MainContext() { return &g_context; }

void ShowAlert(ViewContext*, const char* text) { g_host.alerts.push_back(text); }

}  // namespace

Host& TheHost() { return g_host; }

void Install() {
  g_host = Host();
  g_ops = ViewContextOps{};
  g_ops.showAlert = ShowAlert;
  g_context = ViewContext{};
  g_context.ops = &g_ops;
  CalvixHostCallbacks table{};
  table.registerCallbackURL = Register;
  table.postMail = PostMail;
  table.getCharPref = GetCharPref;
  table.getBoolPref = GetBoolPref;
  table.plusToSpace = PlusToSpace;
  table.unescapeURL = Unescape;
  table.mainContext = MainContext;
  CalvixInitialize(&table);
}

}  // namespace formtest
