// Fuzz target for the HTML dialogs' answer decoder: any post data decodes
// without reading or writing outside its blocks, into no more strings than
// the data has separators plus one, each inside the decoded text.
#include <cstdlib>
#include <cstring>

#include "security/ui/suihtmldlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  int32_t count = 0;
  char** reply = HDLG_ParseReply(reinterpret_cast<const char*>(data), int32_t(size), &count);
  if (!reply) return 0;
  size_t separators = 0;
  for (size_t i = 0; i < size; i++)
    if (data[i] == '&' || data[i] == '=') separators++;
  if (count < 1 || size_t(count) > separators + 1 || reply[count] != nullptr) std::abort();
  for (int32_t i = 0; i < count; i++) (void)strlen(reply[i]);
  HDLG_ReplyValue("handle", reply, count);
  free(reply);
  return 0;
}
