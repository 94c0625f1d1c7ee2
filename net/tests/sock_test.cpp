// The line reader and the writer over real loopback TCP connections made
// through the secure-socket layer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/neterror.h"
#include "net/netsecsock.h"
#include "net/netsock.h"

namespace {

// A connected pair on 127.0.0.1: `reader` is non-blocking.
class Loopback : public ::testing::Test {
 protected:
  int reader = -1;
  int writer = -1;

  void SetUp() override {
    int listener = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(SSOCK_Bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(SSOCK_Listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(SSOCK_GetSockName(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    writer = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(SSOCK_Connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    reader = SSOCK_Accept(listener, nullptr, nullptr);
    ASSERT_GE(reader, 0);
    SSOCK_Close(listener);
    int on = 1;
    ASSERT_EQ(SSOCK_Ioctl(reader, FIONBIO, &on), 0);
    ASSERT_TRUE(NET_SetReadBufferSize(0));
  }
  void TearDown() override {
    if (reader >= 0) SSOCK_Close(reader);
    if (writer >= 0) SSOCK_Close(writer);
    free(line);
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(NET_SendAll(writer, bytes.data(), static_cast<int32_t>(bytes.size())) > 0, true);
    usleep(20000);  // let loopback deliver
  }

  char* line = nullptr;
  int32_t count = 0;
  int Read(std::string* out, bool* pause) {
    char* got = nullptr;
    int r = NET_BufferedReadLine(reader, &got, &line, &count, pause);
    *out = got ? got : "(none)";
    return r;
  }
};

TEST_F(Loopback, LinesComeOneAtATimeWithThePauseHint) {
  Send("A\r\nB\r\n");
  std::string text;
  bool pause = true;
  EXPECT_EQ(Read(&text, &pause), 6);
  EXPECT_EQ(text, "A");
  EXPECT_FALSE(pause);
  EXPECT_EQ(Read(&text, &pause), 1);
  EXPECT_EQ(text, "B");
  EXPECT_TRUE(pause);
  // Nothing buffered, nothing on the socket: would block, no line.
  EXPECT_EQ(Read(&text, &pause), 1);
  EXPECT_EQ(text, "(none)");
  EXPECT_TRUE(pause);
}

TEST_F(Loopback, ASplitLineWaitsForItsEnd) {
  Send("first half ");
  std::string text;
  bool pause;
  EXPECT_EQ(Read(&text, &pause), 11);
  EXPECT_EQ(text, "(none)");
  Send("second\nrest");
  EXPECT_EQ(Read(&text, &pause), 11);
  EXPECT_EQ(text, "first half second");
  EXPECT_TRUE(pause);
  // The bare CR inside a line stays; only the one before the LF goes.
  Send("\rx\r\n");
  EXPECT_EQ(Read(&text, &pause), 4);
  EXPECT_EQ(text, "rest\rx");
}

// Lines of every length around the read step, sent at once: each comes out
// whole, and after each the bytes still buffered at the front are exactly
// the ones that follow it on the wire, the line itself right behind them.
TEST_F(Loopback, LinesAroundTheReadStepKeepTheBufferLayout) {
  const size_t lengths[] = {1, 0, 300, 1022, 1023, 1024, 1025, 3000, 5};
  std::string wire;
  std::vector<std::string> sent;
  for (size_t i = 0; i < std::size(lengths); ++i) {
    std::string text;
    for (size_t k = 0; k < lengths[i]; ++k) text += static_cast<char>('a' + (k * 7 + i) % 26);
    sent.push_back(text);
    wire += text + (i % 2 ? "\n" : "\r\n");
  }
  ASSERT_GT(NET_SendAll(writer, wire.data(), static_cast<int32_t>(wire.size())), 0);
  size_t consumed = 0;
  std::vector<std::string> got;
  while (got.size() < sent.size()) {
    char* text = nullptr;
    bool pause = true;
    int r = NET_BufferedReadLine(reader, &text, &line, &count, &pause);
    ASSERT_GT(r, 0);
    if (!text) {
      pollfd p = {reader, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1) << "the rest of the lines never came";
      continue;
    }
    EXPECT_EQ(text, line + count);
    got.push_back(text);
    consumed += got.back().size() + (got.size() % 2 ? 2 : 1);
    ASSERT_LE(consumed + count, wire.size());
    EXPECT_EQ(std::string(line, count), wire.substr(consumed, count)) << "after line " << got.size();
  }
  EXPECT_EQ(got, sent);
}

TEST_F(Loopback, EndOfDataAndErrors) {
  SSOCK_Close(writer);
  writer = -1;
  usleep(20000);
  std::string text;
  bool pause;
  EXPECT_EQ(Read(&text, &pause), 0);
  EXPECT_EQ(text, "(none)");
  // Writing to a connection the peer closed is a communications error.
  SSOCK_Close(reader);
  reader = -1;
  int a[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  close(a[1]);
  ASSERT_NE(SSOCK_AttachState(a[0]), nullptr);
  EXPECT_EQ(NET_SendAllChecked(a[0], "x", 1), NET_TCP_ERROR);
  EXPECT_EQ(NET_SendAll(a[0], "x", 1), -EPIPE);
  SSOCK_Close(a[0]);
}

TEST_F(Loopback, SendAllWaitsForRoomOnANonBlockingSocket) {
  int on = 1;
  ASSERT_EQ(SSOCK_Ioctl(writer, FIONBIO, &on), 0);
  const std::string big(4 << 20, 'x');
  size_t received = 0;
  std::thread drain([&] {
    int off = 0;
    SSOCK_Ioctl(reader, FIONBIO, &off);
    char buf[65536];
    while (received < big.size()) {
      int n = SSOCK_Read(reader, buf, sizeof buf);
      if (n <= 0) break;
      received += n;
    }
  });
  int r = NET_SendAll(writer, big.data(), static_cast<int32_t>(big.size()));
  drain.join();
  EXPECT_GT(r, 0);
  EXPECT_EQ(received, big.size());
  EXPECT_EQ(NET_SendAll(writer, "", 0), 1);
}

// A server's line comes whole up to the limit; past it without its end the
// reader stops taking it instead of growing without bound.
TEST_F(Loopback, ServerLinesPastTheLimitEndTheRead) {
  const std::string longest(kMaxServerReply - 2, 'a');
  const std::string wire = longest + "\r\n" + std::string(kMaxServerReply + 4096, 'b');
  std::thread send([&] { NET_SendAll(writer, wire.data(), static_cast<int32_t>(wire.size())); });
  std::vector<std::string> lines;
  int last = 1;
  for (;;) {
    char* text = nullptr;
    bool pause = true;
    last = NET_ReadServerLine(reader, &text, &line, &count, &pause);
    if (last <= 0) break;
    if (text) lines.push_back(text);
    else if (pause) {
      pollfd p = {reader, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) break;
    }
  }
  // The writer may still wait for room the reader no longer makes.
  SSOCK_Close(reader);
  reader = -1;
  send.join();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], longest);
  EXPECT_EQ(last, -EIO);
  EXPECT_LE(count, kMaxServerReply + 1024);
}

TEST(ReadBuffer, SizesAreBounded) {
  struct Case {
    int32_t asked;
    int32_t size;
  } cases[] = {{0, 10240}, {-5, 10240}, {40000, 31744}, {2048, 2048}};
  for (const Case& c : cases) {
    EXPECT_TRUE(NET_SetReadBufferSize(c.asked));
    EXPECT_EQ(NET_ReadBufferSize(), c.size) << c.asked;
  }
}

}  // namespace
