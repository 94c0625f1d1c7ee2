// The FTP reply reader on outside lines: multi-line replies, codes of any
// length, and the message lines it collects. The first byte picks the
// server type; every completed reply starts a new one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/protocols/ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int type = data[0] % 11;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  FtpReply reply;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    int done = NET_FTPReplyLine(&reply, line.c_str(), type);
    if (reply.code < 0 || reply.replyClass != reply.code / 100) abort();
    if (reply.text.size() + reply.welcome.size() + reply.cwd.size() > 3 * text.size() + 16) abort();
    if (done) reply = FtpReply{};
    start = end + 1;
  }
  return 0;
}
