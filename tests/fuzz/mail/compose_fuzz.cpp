// The outgoing header and part builders on outside values (composition
// fields, attachment names and descriptions, form-post addresses). Whatever
// a value holds, every line of the result ends CR LF and only the builder
// starts header lines: a CR or LF inside a value never begins a line of its
// own.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "charset/csid.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgsendhdr.h"
#include "net/netmessages.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"

// The identity the header block asks the front end for.
static const char* TestIdentityEmail() { return "ann@example.com"; }
// The name holds double quotes, so the From line is built from a name that has quoting characters
// of its own.
static const char* TestIdentityFullName() { return "Ann \"Q\" Example"; }

namespace {

// Check compares these without regard to case. Bcc is not among them although the entry point
// stores a Bcc field, so a Bcc line in the built block aborts.
const char* const kBuilderNames[] = {"Message-ID",
                                     "Date",
                                     "From",
                                     "Reply-To",
                                     "Organization",
                                     "X-Mailer",
                                     "X-Accept-Language",
                                     "MIME-Version",
                                     "Newsgroups",
                                     "Followup-To",
                                     "To",
                                     "CC",
                                     "Subject",
                                     "X-Priority",
                                     "References",
                                     "Disposition-Notification-To",
                                     "Return-Receipt-To",
                                     "X-Sender",
                                     "X-Vellumo-Draft-Info",
                                     "Content-Type",
                                     "Content-Transfer-Encoding",
                                     "Content-Description",
                                     "Content-Disposition",
                                     "Content-Base",
                                     "Content-Location"};

// Aborts unless every line ends CR LF and each one that is no continuation
// starts with an allowed name and a colon.
void Check(const char* text, const std::set<std::string>& extra) {
  if (!text) return;
  std::string s = text;
  size_t i = 0;
  while (i < s.size()) {
    // A last line without CR LF aborts here: "To: a\r\nX" passes its first line, then finds no end
    // for "X".
    size_t end = s.find("\r\n", i);
    if (end == std::string::npos) std::abort();
    std::string line = s.substr(i, end - i);
    // The search stopped at the first CR LF, so what can still turn up is a lone CR or LF:
    // "a\r\r\n" gives the line "a\r" and aborts.
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) std::abort();
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
      std::string name = line.substr(0, line.find(':'));
      // Names in extra must match in exact case, unlike the builder's own names below.
      bool known = line.find(':') != std::string::npos && extra.count(name) > 0;
      for (const char* n : kBuilderNames) known = known || strcasecmp(n, name.c_str()) == 0;
      if (!known) {
        fprintf(stderr, "BAD LINE [%s]\n", line.c_str());
        std::abort();
      }
    }
    i = end + 2;
  }
}

// Header names a form's query asks for, as the builder writes them.
std::set<std::string> QueryNames(const std::string& url) {
  std::set<std::string> names;
  size_t q = url.find('?');
  if (q == std::string::npos) return names;
  std::string query = url.substr(q + 1);
  size_t pos = 0;
  // With <= a query that is empty or ends in '&' still yields a last, empty item: for "a=1&" pos
  // reaches 4, the query's length, and the empty name is added before the break.
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    std::string name = item.substr(0, item.find('='));
    // Only a name without capitals has its first letter raised: "subject" becomes "Subject" and
    // "x-foo" becomes "X-foo", while "xFoo" stays as it is.
    bool upper = false;
    for (unsigned char c : name) upper = upper || (c >= 'A' && c <= 'Z');
    if (!upper && !name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
    names.insert(name);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = PREF_Init(nullptr) == 1;
  (void)ready;
  if (size == 0) return 0;
  // The first byte is used three times over. For 0x3B, 59 % 5 gives mode 4, bit 0x8 asks for a
  // return receipt and (59 >> 4) & 3 gives receipt kind 3.
  const int mode = data[0] % 5;
  std::vector<std::string> v;
  std::string cur;
  for (size_t i = 1; i < size; i++) {
    if (data[i] == 0) {
      v.push_back(cur);
      cur.clear();
    } else {
      cur += char(data[i]);
    }
  }
  // The last value has no NUL after it, so the loop leaves it in cur.
  v.push_back(cur);
  // Absent values become empty strings and extra ones are dropped, so v[0] to v[15] can be indexed
  // below whatever the input's length.
  v.resize(16);

  MSG_CompositionFields fields;
  const uint32_t ids[] = {MSG_FieldFrom,         MSG_FieldReplyTo,    MSG_FieldTo,         MSG_FieldCc,
                          MSG_FieldBcc,          MSG_FieldNewsgroups, MSG_FieldFollowupTo, MSG_FieldSubject,
                          MSG_FieldOrganization, MSG_FieldReferences, MSG_FieldPriority,   MSG_FieldMessageId};
  // The twelve fields take v[0] to v[11] in the order of ids; v[12] to v[15] are kept for the part
  // headers and the form.
  for (size_t i = 0; i < sizeof ids / sizeof *ids; i++) fields.StoreField(ids[i], v[i].c_str());
  fields.SetReturnReceipt(data[0] & 0x8);
  fields.SetReceiptKind((data[0] >> 4) & 3);
  const int latin1 = I18N_CharsetIDFromName("iso-8859-1");
  char* block = msg_BuildHeaderBlock(&fields, latin1, mode);
  Check(block, {});
  std::free(block);

  char* part = msg_BuildPartHeaders("text/html", "7bit", v[12].c_str(), v[13].c_str(), v[14].c_str(), v[15].c_str(),
                                    v[2].c_str(), latin1);
  Check(part, {});
  std::free(part);
  // v[15] went in raw above; here the file name derived from it takes the same argument, so both
  // forms are checked.
  if (char* name = msg_AttachmentFileName(v[15].c_str(), latin1, nullptr)) {
    char* named =
        msg_BuildPartHeaders("application/octet-stream", "base64", nullptr, nullptr, nullptr, name, nullptr, latin1);
    Check(named, {});
    std::free(named);
    std::free(name);
  }

  const std::string form = "mailto:" + v[12];
  // Both start null so that the frees at the end also hold for a failed call that sets neither.
  char* url = nullptr;
  char* headers = nullptr;
  if (MSG_MakeFormPostMessage(form.c_str(), nullptr, &url, &headers) == 0) {
    // A form may name headers of its own, so the names in its query are allowed besides the
    // builder's.
    Check(headers, QueryNames(v[12]));
    if (url && (std::strchr(url, '\r') || std::strchr(url, '\n'))) std::abort();
  }
  std::free(url);
  std::free(headers);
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
});
