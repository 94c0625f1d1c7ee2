// Header texts of a "mailto:" query ("to=...&cc=...&newsgroups=...") open a
// composition; its addressing rows are loaded, merged per header and
// committed back, and loaded again: whatever the texts hold, the second
// load gives the same (header, address) rows as the first.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgaddr.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feservice.h"

// Raw bytes become a query string, which is split into header texts that open a composition
// through the installed window double. That double keeps the pane in a global, so the target can
// check that the opener returned the same pane and then call it directly. The rows are copied out
// before and after the merge and compared as vectors, so their order counts as well as their
// content.
static const char* TestIdentityEmail() { return "ann@example.com"; }
static const char* TestIdentityFullName() { return "Ann Example"; }

namespace {
MSG_CompositionPane* gOpened = nullptr;
}  // namespace

// The window the opener asks for: a pane made from a copy of the fields.
static void* TestOpenComposeWindow(ViewContext*, void* fields, const char*, int) {
  gOpened = new MSG_CompositionPane(nullptr, nullptr, nullptr, static_cast<MSG_CompositionFields*>(fields), nullptr);
  return gOpened;
}

namespace {

using Rows = std::vector<std::pair<uint32_t, std::string>>;

// Copies each row into owned strings before the entry array is freed, so the result stays valid
// while the pane's rows are cleared and replaced.
Rows Load(MSG_CompositionPane* pane) {
  MSG_HeaderEntry* pairs = nullptr;
  int n = pane->GetAddressingFields(&pairs);
  Rows rows;
  for (int i = 0; i < n; i++) rows.emplace_back(pairs[i].header, pairs[i].text);
  MSG_FreeHeaderEntries(pairs, n);
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = PREF_Init(nullptr) == 1;
  (void)ready;
  std::string query(reinterpret_cast<const char*>(data), size);
  std::string to, cc, bcc, replyTo, groups, followup;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // Stepping one past the end stops the loop after the last part. For "to=a&cc=b" (9 bytes)
    // start goes 0, 5, 10.
    start = amp == std::string::npos ? query.size() + 1 : amp + 1;
    // Only the first "=" splits, so "to=a=b" gives the value "a=b"; a part without one is skipped.
    size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string name = part.substr(0, eq), value = part.substr(eq + 1);
    NET_DecodePercentInPlace(value.data());
    // Decoding in place does not change the string's size, so reassigning from the C string cuts
    // it at the first NUL and drops leftover bytes.
    value = value.c_str();
    std::string* slot = !strcasecmp(name.c_str(), "to")            ? &to
                        : !strcasecmp(name.c_str(), "cc")          ? &cc
                        : !strcasecmp(name.c_str(), "bcc")         ? &bcc
                        : !strcasecmp(name.c_str(), "reply-to")    ? &replyTo
                        : !strcasecmp(name.c_str(), "newsgroups")  ? &groups
                        : !strcasecmp(name.c_str(), "followup-to") ? &followup
                                                                   : nullptr;
    if (!slot) continue;
    // A repeated header is joined into one list: "to=a&cc=b&to=c" gives to "a, c" and cc "b".
    if (!slot->empty()) *slot += ", ";
    *slot += value;
  }
  // An absent or empty header is passed as null. The pointers stay valid because the strings
  // outlive the call.
  auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  gOpened = nullptr;
  MSG_Pane* pane = MSG_OpenComposeFromFields(nullptr, nullptr, opt(replyTo), opt(to), opt(cc), opt(bcc), opt(groups),
                                             opt(followup), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, false, false, false, nullptr);
  if (!pane || pane != gOpened) {
    fprintf(stderr, "no composition opened\n");
    abort();
  }
  Rows first = Load(gOpened);
  MSG_HeaderEntry* pairs = nullptr;
  int n = gOpened->GetAddressingFields(&pairs);
  MSG_HeaderEntry* merged = nullptr;
  int m = MSG_MergeHeaderPairs(pairs, n, &merged);
  MSG_FreeHeaderEntries(pairs, n);
  // The old rows go first, so that the second load reflects the merged rows alone.
  gOpened->ClearAddressingFields();
  gOpened->SetAddressingFields(merged, m);
  Rows second = Load(gOpened);
  if (first != second) {
    fprintf(stderr, "rows changed: %zu before, %zu after\n", first.size(), second.size());
    // Runs to the longer list, with "-" for a missing row. Only addresses are printed, so a row
    // whose header alone changed looks identical on both sides.
    for (size_t i = 0; i < first.size() || i < second.size(); i++)
      fprintf(stderr, "  %s | %s\n", i < first.size() ? first[i].second.c_str() : "-",
              i < second.size() ? second[i].second.c_str() : "-");
    abort();
  }
  delete gOpened;
  return 0;
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    ops.identityFullName = TestIdentityFullName;
    FE_InstallIdentityOps(ops);
  }
  {
    FE_MailOps ops = {};
    ops.openComposeWindow = TestOpenComposeWindow;
    FE_InstallMailOps(ops);
  }
});
