// A remote-control command comes from any X client on the display: the
// parser, the answer it builds and the client's judgement of an answer must
// hold for any bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/shellint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a property value ends at its first NUL for the parser
  std::string name;
  std::vector<std::string> args;
  bool raise = true;
  if (fe_RemoteParse(text.c_str(), &name, &args, &raise)) {
    if (name.empty() || args.empty() || args.back() != "<remote>") abort();
    std::string answer = fe_RemoteAnswer(name, args);
    if (answer.rfind("200 executed command: ", 0) != 0 || answer.back() != ')') abort();
  }
  std::string rewritten = fe_RemoteNoRaise(text);
  if (rewritten.find("noraise") == std::string::npos) abort();
  std::string printed;
  bool more = false;
  int status = fe_RemoteJudge(text.c_str(), 0x1234, &printed, &more);
  if (status < 0 || status > 6) abort();
  return 0;
}
