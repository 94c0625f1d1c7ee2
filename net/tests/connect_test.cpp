// Host lookups: the answer cache, numeric hosts, blocked ports and the move
// to a host's next address.
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/netsecsock.h"
#include "nettest.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"

namespace {

// Exercises host lookup and connecting, with a counting resolver that answers names ending in
// .test itself. TestLookupHost is put in the front-end table at start-up, so a cache miss in
// NET_LookupHost reaches it and raises gLookups, while a cached or numeric host leaves the count
// alone. The DNS cache, its expiry, the alert list and this counter are global; the fixture sets
// them afresh before each test, and the exact counts below depend on that.
int gLookups = 0;

}  // namespace

// Names ending in ".test" resolve to 127.0.0.1 here; the rest as the
// system says.
static int TestLookupHost(ViewContext*, const char* host, hostent** entry, int32_t) {
  ++gLookups;
  // The caller reads the answer through a pointer after this function returns, so the address, the
  // list and the hostent must be static.
  static in_addr loopback = {htonl(INADDR_LOOPBACK)};
  static char* list[] = {reinterpret_cast<char*>(&loopback), nullptr};
  static hostent answer = {const_cast<char*>("x.test"), nullptr, AF_INET, 4, list};
  size_t n = strlen(host);
  // The length must exceed 5, so a bare .test is left to the system. For h0.test, 7 letters long,
  // the comparison starts at offset 2.
  if (n > 5 && strcmp(host + n - 5, ".test") == 0) {
    *entry = &answer;
    return 0;
  }
  *entry = gethostbyname(host);
  return *entry ? 0 : -1;
}

namespace {

class HostLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    NET_ClearDNSCache();
    NET_SetDNSCacheExpiry(900);
    gLookups = 0;
    nettest::Alerts().clear();
  }
  void TearDown() override { NET_ClearDNSCache(); }
  int Lookup(const char* host, int defaultPort, sockaddr_in* out = nullptr) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(defaultPort);
    int status = NET_LookupHost(host, &a, nullptr, -1, 0);
    if (out) *out = a;
    return status;
  }
};

TEST_F(HostLookup, CacheKeepsTenNewestAndCanBeTurnedOff) {
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Lookup(("h" + std::to_string(i) + ".test").c_str(), 80), 0);
  EXPECT_EQ(gLookups, 11);
  EXPECT_EQ(NET_FindCachedHost("h0.test", nullptr), nullptr);  // the eleventh evicted the first
  EXPECT_NE(NET_FindCachedHost("H10.TEST", nullptr), nullptr);
  // The port is not part of the cache key, and h5 is still among the ten kept, h1 to h10.
  EXPECT_EQ(Lookup("h5.test:8080", 80), 0);
  EXPECT_EQ(gLookups, 11);  // answered from the cache

  // An expiry of 0 turns caching off, so both lookups below reach the resolver and the count goes
  // from 11 to 13.
  NET_SetDNSCacheExpiry(0);
  EXPECT_EQ(NET_FindCachedHost("h5.test", nullptr), nullptr);
  EXPECT_EQ(Lookup("h5.test", 80), 0);
  EXPECT_EQ(Lookup("h5.test", 80), 0);
  EXPECT_EQ(gLookups, 13);
  NET_SetDNSCacheExpiry(900);
  EXPECT_EQ(Lookup("h5.test", 80), 0);
  EXPECT_NE(NET_FindCachedHost("h5.test", nullptr), nullptr);
}

TEST_F(HostLookup, NumericHostsPortsAndBlockedPorts) {
  sockaddr_in a{};
  EXPECT_EQ(Lookup("10.1.2.3:8080", 80, &a), 0);
  EXPECT_EQ(gLookups, 0);
  EXPECT_STREQ(NET_FormatIPAddress(&a), "10.1.2.3");
  EXPECT_EQ(ntohs(a.sin_port), 8080);
  struct {
    const char* host;
    int defaultPort;
    int status;
  } cases[] = {{"10.0.0.1:25", 80, NET_CONNECT_FAILED},
               {"10.0.0.1:21", 21, 0},
               {"10.0.0.1:6000", 80, NET_CONNECT_FAILED},
               {"10.0.0.1:6001", 80, 0},
               {"10.0.0.1:119", 119, 0},
               {"", 80, -1},
               {"javascript-of-unknown-origin", 80, -1}};
  for (const auto& c : cases) EXPECT_EQ(Lookup(c.host, c.defaultPort), c.status) << c.host;
  // The refused ports, 25 and 6000, account for the two alerts; the rows that give -1 add none.
  // Ports 21 and 119 are asked for with themselves as the default and pass.
  ASSERT_EQ(nettest::Alerts().size(), 2u);
  EXPECT_EQ(nettest::Alerts()[0], "Sorry, access to the port number given\nhas been disabled for security reasons");
}

TEST_F(HostLookup, FailedAddressesAreDroppedInOrder) {
  in_addr a[2];
  inet_aton("127.0.0.5", &a[0]);
  inet_aton("127.0.0.6", &a[1]);
  char* list[] = {reinterpret_cast<char*>(&a[0]), reinterpret_cast<char*>(&a[1]), nullptr};
  hostent h{};
  h.h_length = 4;
  h.h_addr_list = list;
  NET_CacheHostAddresses("two.test", &h, 2);
  sockaddr_in got{};
  EXPECT_EQ(Lookup("two.test", 80, &got), 0);
  EXPECT_EQ(got.sin_addr.s_addr, a[0].s_addr);
  EXPECT_TRUE(NET_DropFailedAddress("user@two.test:80"));
  EXPECT_EQ(Lookup("two.test", 80, &got), 0);
  EXPECT_EQ(got.sin_addr.s_addr, a[1].s_addr);
  EXPECT_FALSE(NET_DropFailedAddress("two.test"));
  EXPECT_EQ(NET_FindCachedHost("two.test", nullptr), nullptr);
  EXPECT_FALSE(NET_DropFailedAddress("never.test"));
}

TEST_F(HostLookup, BeginConnectReportsItsFailures) {
  int socket = -1;
  ConnectAttempt* attempt = nullptr;
  char* error = nullptr;
  // NET_LookupHost answers NET_CONNECT_FAILED for port 25 with default 80, but here the same
  // refusal comes out as NET_HOST_NOT_FOUND.
  EXPECT_EQ(
      NET_BeginConnect("http://127.0.0.1:25/", nullptr, "HTTP", 80, &socket, false, &attempt, nullptr, &error, 0, 0, 0),
      NET_HOST_NOT_FOUND);
  EXPECT_EQ(socket, -1);
  EXPECT_EQ(attempt, nullptr);
  EXPECT_EQ(error, nullptr);  // the port alert says it all
  // Names under .invalid are reserved and do not resolve, so the system's resolver fails. The
  // error text then belongs to the caller, who frees it.
  EXPECT_EQ(NET_BeginConnect("http://nowhere.invalid/", nullptr, "HTTP", 80, &socket, false, &attempt, nullptr, &error,
                             0, 0, 0),
            NET_HOST_NOT_FOUND);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("nowhere.invalid"), std::string::npos) << error;
  free(error);
  error = nullptr;
  // SSL cannot start on the plain socket layer: an error, and no socket.
  EXPECT_LT(
      NET_BeginConnect("https://127.0.0.1/", nullptr, "HTTP", 443, &socket, true, &attempt, nullptr, &error, 0, 0, 0),
      0);
  EXPECT_EQ(socket, -1);
  free(error);
}

// A connection to this machine is made by the time connect returns, and
// says so at once; one refused still fails through the wait for its socket.
TEST_F(HostLookup, ALoopbackConnectionIsConnectedAtOnceARefusedOneStillFails) {
  auto portOf = [](int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  };
  // The port in the address stays 0, so the system picks a free one, which portOf reads back.
  auto bound = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
    return fd;
  };
  int listener = bound();
  ASSERT_GE(listener, 0);
  // The system completes the handshake for a listening socket by itself, so the test needs no
  // accept call.
  ASSERT_EQ(listen(listener, 4), 0);
  int closed = bound();  // a port of ours that nothing listens on
  ASSERT_GE(closed, 0);
  const std::string open = "http://127.0.0.1:" + std::to_string(portOf(listener)) + "/",
                    refused = "http://127.0.0.1:" + std::to_string(portOf(closed)) + "/";

  int socket = -1;
  ConnectAttempt* attempt = nullptr;
  char* error = nullptr;
  EXPECT_EQ(NET_BeginConnect(open.c_str(), nullptr, "HTTP", 80, &socket, false, &attempt, nullptr, &error, 0, 0, 0),
            kConnected);
  EXPECT_GE(socket, 0);
  EXPECT_EQ(attempt, nullptr);
  EXPECT_EQ(error, nullptr);
  if (socket >= 0) SSOCK_Close(socket);

  socket = -1;
  int status =
      NET_BeginConnect(refused.c_str(), nullptr, "HTTP", 80, &socket, false, &attempt, nullptr, &error, 0, 0, 0);
  // A refusal may come at once or after a pending connect. A pending socket turns writable on
  // failure too, and NET_FinishConnect then gives the negative status and the error text.
  if (status == kConnectPending) {
    pollfd p{socket, POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    status = NET_FinishConnect(refused.c_str(), "HTTP", 80, &socket, &attempt, nullptr, &error, 0);
  }
  EXPECT_LT(status, 0);
  EXPECT_EQ(attempt, nullptr);
  ASSERT_NE(error, nullptr);
  free(error);
  close(closed);
  close(listener);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_NetOps ops = {};
    ops.lookupHost = TestLookupHost;
    FE_InstallNetOps(ops);
  }
});
