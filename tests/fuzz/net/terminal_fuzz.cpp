// Remote-terminal addresses from outside (links of pages, gopher items):
// the terminal program is started at most once per address, never with a
// host that reads as one of its options, and with a host, port and user of
// the characters a command line may carry as arguments.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/ghist.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/protocols/gopher.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {
int g_starts = 0;
bool Plain(const char* text, const char* extra) {
  for (const char* p = text; p && *p; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr(extra, *p)) return false;
  return true;
}
void Start(ViewContext*, int kind, const char* host, const char* port, const char* user) {
  ++g_starts;
  if (kind < 1 || kind > 3 || !host || !*host || host[0] == '-') std::abort();
  if (!Plain(host, "+-.:@_") || !Plain(port, "") || !Plain(user, "")) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FE_WindowOps ops{};
    ops.startRemoteTerminal = Start;
    FE_InstallWindowOps(ops);
    return true;
  }();
  (void)ready;
  static const char* kSchemes[] = {"telnet://", "tn3270://", "rlogin://", "gopher://h/8"};
  if (size == 0) return 0;
  const std::string address = kSchemes[data[0] % 4] + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (address.find('\0') != std::string::npos) return 0;
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  if (!r) return 0;
  ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  ConnectionEntry e{};
  e.record = r;
  e.context = &cx;
  e.format = FO_PRESENT;
  g_starts = 0;
  NET_RemoteTerminalLoad(&e);
  if (g_starts > 1) std::abort();
  NET_ReleaseURLRecord(r);
  GH_Close();  // the visit opened the history store, which the program closes at exit
  return 0;
}
