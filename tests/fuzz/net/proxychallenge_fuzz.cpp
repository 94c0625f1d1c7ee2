// Proxy challenges and server challenges from outside: parsing, ranking and
// answering must hold for any text. The prompts answer at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netauth.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {
int Answer(ViewContext*, const char*, char** user, char** password) {
  // Both strings arrive through pointers to pointers and are replaced: the old ones are freed
  // here, where null is harmless, and the new ones come from strdup.
  free(*user);
  free(*password);
  *user = strdup("u");
  *password = strdup("p");
  return 1;
}
int Yes(ViewContext*, const char*) { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ViewContextOps ops{};
  static ViewContext cx{};
  ops.askUserAndPassword = Answer;
  ops.askConfirm = Yes;
  cx.ops = &ops;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find('\n');
  std::string first = text.substr(0, split), second = split == std::string::npos ? "" : text.substr(split + 1);
  NET_ProxyChallengeWins(first.c_str(), second.c_str());
  for (bool sent : {false, true}) NET_AskForProxyAuthorization(&cx, "proxy:1", first.c_str(), sent);
  free(NET_ProxyAuthorizationFor(&cx, nullptr, "proxy:1"));
  URLRecord* r = NET_AllocURLRecord(second.empty() ? "http://h/d/x" : ("http://" + second).c_str(), 0);
  for (bool sent : {false, true}) NET_AskForAuthorization(&cx, r, first.c_str(), nullptr, sent);
  free(NET_AuthorizationFor(&cx, r));
  NET_ReleaseURLRecord(r);
  // The process runs many inputs, so both stores are emptied to keep one input's answers from
  // reaching the next.
  NET_ClearCredentials();
  NET_ClearProxyCredentials();
  return 0;
}
