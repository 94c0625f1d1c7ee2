// The socket layer's own half: the descriptor table, options and defaults,
// the plain method table, and what it refuses before the security library
// has installed its tables.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "net/netsecsock.h"
#include "security/token/secerr.h"

namespace {

struct Pair {
  int a = -1, b = -1;
  Pair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    a = sv[0];
    b = sv[1];
  }
  ~Pair() {
    if (a >= 0) SSOCK_FindState(a) ? (void)SSOCK_Close(a) : (void)close(a);
    if (b >= 0) close(b);
  }
};

TEST(SocketTable, HighDescriptorsShareAChainAndAreFoundApart) {
  Pair p;
  // 300 and 316 land in the same chain (their low four bits are 12).
  ASSERT_EQ(dup2(p.a, 300), 300);
  ASSERT_EQ(dup2(p.a, 316), 316);
  SecureSocket* s300 = SSOCK_AttachState(300);
  SecureSocket* s316 = SSOCK_AttachState(316);
  ASSERT_NE(s300, nullptr);
  ASSERT_NE(s316, nullptr);
  EXPECT_EQ(SSOCK_FindState(300), s300);
  EXPECT_EQ(SSOCK_FindState(316), s316);
  EXPECT_EQ(s300->fd, 300);
  EXPECT_EQ(SSOCK_Close(316), 0);
  EXPECT_EQ(SSOCK_FindState(316), nullptr);
  EXPECT_EQ(SERR_Get(), EBADF);
  EXPECT_EQ(SSOCK_FindState(300), s300);
  EXPECT_EQ(SSOCK_Write(300, "hi", 2), 2);
  char buf[4];
  EXPECT_EQ(read(p.b, buf, sizeof buf), 2);
  EXPECT_EQ(SSOCK_Close(300), 0);
}

TEST(SocketTable, DescriptorsWithoutARecordAreBadDescriptors) {
  Pair p;
  char c;
  EXPECT_EQ(SSOCK_Read(p.a, &c, 1), -1);
  EXPECT_EQ(SERR_Get(), EBADF);
  EXPECT_EQ(SSOCK_SetOption(p.a, SSOCK_OPT_NONBLOCKING_WRITES, 1), -1);
  EXPECT_EQ(SSOCK_PendingBytes(p.a), 0);
  // Attaching twice replaces the record.
  SecureSocket* first = SSOCK_AttachState(p.a);
  SecureSocket* second = SSOCK_AttachState(p.a);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(SSOCK_FindState(p.a), second);
  (void)first;
  EXPECT_EQ(SSOCK_OpenStream(AF_INET, SOCK_DGRAM, 0), -1);
  EXPECT_EQ(SERR_Get(), EINVAL);
}

TEST(SocketOptions, RefusedNumbersAndTheClientServerConflict) {
  int s = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  for (int option : {0, 4, 12, -1}) {
    EXPECT_EQ(SSOCK_SetOption(s, option, 1), -1) << option;
    EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);
  }
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_HANDSHAKE_AS_SERVER, 1), 0);
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_HANDSHAKE_AS_CLIENT, 1), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_HANDSHAKE_AS_CLIENT, 0), 0);
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_HANDSHAKE_AS_SERVER, 0), 0);
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_HANDSHAKE_AS_CLIENT, 7), 0);
  EXPECT_EQ(SSOCK_FindState(s)->handshakeAsClient, 1);
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_HANDSHAKE_AS_SERVER, 1), -1);
  EXPECT_EQ(SSOCK_Close(s), 0);
}

TEST(SocketOptions, DefaultsReachNewSocketsButNotTheirMethodTable) {
  EXPECT_EQ(SSOCK_GetDefaultOption(SSOCK_OPT_ENABLE_SSL2), 1);
  EXPECT_EQ(SSOCK_GetDefaultOption(SSOCK_OPT_ENABLE_SSL3), 1);
  ASSERT_EQ(SSOCK_SetDefaultOption(SSOCK_OPT_SECURITY, 1), 0);
  ASSERT_EQ(SSOCK_SetDefaultOption(SSOCK_OPT_NONBLOCKING_WRITES, 1), 0);
  int s = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  SSOCK_SetDefaultOption(SSOCK_OPT_SECURITY, 0);
  SSOCK_SetDefaultOption(SSOCK_OPT_NONBLOCKING_WRITES, 0);
  ASSERT_GE(s, 0);
  SecureSocket* ss = SSOCK_FindState(s);
  EXPECT_EQ(ss->useSecurity, 1);
  EXPECT_EQ(ss->nonBlockingWrites, 1);
  EXPECT_EQ(ss->enableSSL2, 1);
  EXPECT_EQ(ss->methods, SSOCK_PlainMethods());
  EXPECT_EQ(SSOCK_SetDefaultOption(4, 1), -1);
  EXPECT_EQ(SSOCK_Close(s), 0);
}

TEST(SocketOptions, WithoutTheSecurityLibrarySslAndSocksAreRefused) {
  if (SSOCK_Layer()) GTEST_SKIP() << "the security library's tables are installed";
  int s = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_SECURITY, 1), -1);
  EXPECT_EQ(SERR_Get(), SSLERR_SSL_DISABLED);
  EXPECT_EQ(SSOCK_SetOption(s, SSOCK_OPT_SOCKS, 1), -1);
  EXPECT_EQ(SERR_Get(), EINVAL);
  SecureSocket* ss = SSOCK_FindState(s);
  EXPECT_EQ(ss->useSecurity, 0);
  EXPECT_EQ(ss->methods, SSOCK_PlainMethods());
  EXPECT_EQ(SSOCK_SetSocksServer(s, 0x7f000001, 1080), -1);
  // Security off: nothing to restart.
  EXPECT_EQ(SSOCK_RestartHandshake(s, 0), 0);
  EXPECT_EQ(SSOCK_Close(s), 0);
}

TEST(PlainSockets, FullSendStopsAtWouldBlockOnlyWhenAsked) {
  Pair p;
  fcntl(p.a, F_SETFL, O_NONBLOCK);
  ASSERT_NE(SSOCK_AttachState(p.a), nullptr);
  ASSERT_EQ(SSOCK_SetOption(p.a, SSOCK_OPT_NONBLOCKING_WRITES, 1), 0);
  const std::string big(8 << 20, 'x');
  int n = SSOCK_Write(p.a, big.data(), int(big.size()));
  ASSERT_GT(n, 0);
  EXPECT_LT(n, int(big.size()));
  EXPECT_EQ(SSOCK_Write(p.a, "y", 1), -1);
  EXPECT_EQ(SERR_Get(), EAGAIN);
}

TEST(PlainSockets, AcceptedDescriptorsCarryARecord) {
  int listener = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(SSOCK_Bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(SSOCK_Listen(listener, 1), 0);
  ASSERT_EQ(SSOCK_GetSockName(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int client = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(SSOCK_Connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int served = SSOCK_Accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  EXPECT_NE(SSOCK_FindState(served), nullptr);
  EXPECT_EQ(SSOCK_Send(client, "ping", 4, 0), 4);
  char buf[8];
  EXPECT_EQ(SSOCK_Recv(served, buf, sizeof buf, 0), 4);
  EXPECT_EQ(SSOCK_Shutdown(client, SHUT_WR), 0);
  EXPECT_EQ(SSOCK_Read(served, buf, sizeof buf), 0);
  for (int fd : {served, client, listener}) EXPECT_EQ(SSOCK_Close(fd), 0);
}

}  // namespace
