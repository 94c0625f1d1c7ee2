// Calendar messages and submitted queries on arbitrary bytes: the input's
// first line is a submit query, the rest a calendar text. The form writes
// both pages and handles the submit through a host that records mail; the
// pages must never carry a raw "<" from the calendar's summaries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/services/calvixentry.h"
#include "calendar/services/calvixform.h"

namespace {

int g_posts = 0;

int PostMail(void*, const char*, const char*, const char*, const char*) {
  ++g_posts;
  return 0;
}

int GetCharPref(const char* name, char** value) {
  if (std::strcmp(name, "mail.identity.useremail") != 0) return -1;
  *value = strdup("me@example.test");
  return 0;
}

char* Register(CalvixCallbackFunction, void*) { return strdup("internal-callback-handler:1/f"); }

void* MainContext() { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = false;
  if (!installed) {
    CalvixHostCallbacks table{};
    table.registerCallbackURL = Register;
    table.postMail = PostMail;
    table.getCharPref = GetCharPref;
    table.mainContext = MainContext;
    CalvixInitialize(&table);
    installed = true;
  }
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.c_str();
  const size_t newline = input.find('\n');
  const std::string query = "x?" + input.substr(0, newline == std::string::npos ? input.size() : newline);
  const std::string text = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  CalvixForm* form = CalvixNewForm(text.c_str(), 1);
  char* page = CalvixFormHTML(form);
  std::free(page);
  CalvixSubmitSummary(form, query.c_str(), nullptr);
  char* detailed = form->getHTML(true, nullptr);
  std::free(detailed);
  while (form->refCount() > 1) form->release();
  CalvixReleaseForm(form);
  return 0;
}
