// Server names and "user@host" texts as the server pages and the SMTP
// installer take them: nothing crashes, a name the dialogs accept is one
// the mail library takes, and the relay is what follows the first at sign.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/protocols/smtp.h"
#include "xprefs/serverdialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // as a text field gives it: up to the first NUL
  for (int type : {0, 1, 2, 3}) {
    bool accepted = fe_MailServerNameAcceptable(type, text.c_str());
    if (type == 3 && accepted) abort();
    if (accepted && type != 2) {
      std::string host = text.substr(0, text.find(':'));
      if (!MSG_IsSafeNewsHostName(host.c_str())) abort();
      if (text.find_first_of(" \t\r\n/\\@") != std::string::npos) abort();
    }
  }
  int port = size ? data[0] * 300 - 1000 : 0;
  if (fe_NewsServerAcceptable(text.c_str(), port) &&
      (!MSG_IsSafeNewsHostName(text.c_str()) || port < 0 || port > 65535))
    abort();
  NET_SetSmtpServer(text.c_str());
  const char* at = strchr(text.c_str(), '@');
  if (strcmp(NET_SmtpServer(), at ? at + 1 : text.c_str()) != 0) abort();
  return 0;
}
