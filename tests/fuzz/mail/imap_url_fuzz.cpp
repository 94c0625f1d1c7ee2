// Outside and internal "IMAP://" addresses into the parser and every
// conversion: no crash, no hang, and nothing valid from outside but a plain
// fetch.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapurl.h"
#include "runtime/rtinit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  PR_Init("main", 24, 0, 0);
  static bool host = IMAP_HostInfoRegister("h", true, false, "\"\",\"INBOX.\"", nullptr, nullptr, false, "dir/") == 0;
  (void)host;
  bool internal = data[0] & 1;
  std::string address(reinterpret_cast<const char*>(data + 1), size - 1);
  address = address.c_str();
  TIMAPUrl url(address.c_str(), internal);
  if (url.IsValid() && !internal && url.Action() != kImapFetch) abort();
  // What a valid address hands on must not carry a line end to the wire.
  for (char* text : {url.SourceMailboxCopy(), url.CriteriaCopy(), url.HostCopy(), url.MessageIdsCopy(),
                     url.SectionCopy(), url.ServerSourceMailbox(), url.ServerDestinationMailbox()}) {
    if (text && url.IsValid() && strpbrk(text, "\r\n")) abort();
    free(text);
  }
  free(url.CanonicalPath(address.c_str(), '^'));
  free(url.ServerPath(address.c_str(), '.'));
  return 0;
}
