// A request larger than the socket buffers, sent to a server that reads it
// late or not at all: the write waits for room within the handle's time
// limit instead of reporting the server as down.
#include <gtest/gtest.h>
#include "ldap/tests/scripted_server.h"

#include <chrono>
#include <string>

#include "ldap/ldap.h"

namespace {

using namespace ldtest;
using Clock = std::chrono::steady_clock;

// An add of one attribute whose value is `size` bytes.
struct BigAdd {
  explicit BigAdd(size_t size) : value(size, 'v') {
    vals[0] = value.data();
    mod.mod_op = 0;
    mod.mod_type = const_cast<char*>("description");
    mod.mod_vals.modv_strvals = vals;
  }
  std::string value;
  char* vals[2] = {nullptr, nullptr};
  LdcMod mod;
  LdcMod* mods[2] = {&mod, nullptr};
};

LdcConnection* Connect(int port, int seconds) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", port);
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  LDC_SetOption(ld, LDC_OPT_TIMELIMIT, &seconds);
  return ld;
}

constexpr size_t kBig = 32u << 20;  // well past what loopback buffers hold

TEST(SlowReader, WriteWaitsUntilTheServerReads) {
  ScriptedServer srv([](PeerConn& c, int) {
    c.Pause(400);
    std::string r = c.ReadElement();
    c.Send(Result(RequestId(r), 0x69, r.size() > kBig ? 0 : 1));
  });
  LdcConnection* ld = Connect(srv.port(), 10);
  BigAdd add(kBig);
  EXPECT_EQ(LDC_AddSync(ld, "cn=big", add.mods), 0);
  LDC_Unbind(ld);
}

TEST(SlowReader, ServerThatNeverReadsTimesOutWithinTheLimit) {
  ScriptedServer srv([](PeerConn& c, int) { c.Pause(3000); });
  LdcConnection* ld = Connect(srv.port(), 1);
  BigAdd add(kBig);
  int id = 0;
  const auto start = Clock::now();
  EXPECT_EQ(LDC_AddExt(ld, "cn=big", add.mods, nullptr, nullptr, &id), LDC_TIMEOUT);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 2.5);
  // The stream is cut mid-element: the next request finds no connection.
  EXPECT_NE(LDC_AddExt(ld, "cn=small", BigAdd(10).mods, nullptr, nullptr, &id), 0);
  LDC_Unbind(ld);
}

}  // namespace
