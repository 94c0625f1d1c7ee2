// The send part tree written into a message file: headers, boundaries,
// canonical line ends, stored-message filtering, encoders; checked against
// python3's email package.
#include "mail/compose/tests/compose_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charset/csid.h"
#include "mail/compose/msgattach.h"
#include "mail/compose/msgsend.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/compose/msgsendpart.h"
#include "mime/mimecodec.h"

namespace composetest {
namespace {

// The job and the file its output goes to, tied together for one test: parts write through
// job.file, and the test reads the result back by path. Parts point at job, so this is declared
// before them.
struct Written {
  msg_SendJob job;
  std::string path;
  Written() {
    char name[] = "/tmp/sendpartXXXXXX";
    int fd = mkstemp(name);
    path = name;
    job.file = fdopen(fd, "w+b");
  }
  ~Written() {
    if (job.file) fclose(job.file);
    // job is a member and is destroyed after this body has run, so it must not be left holding a
    // closed stream.
    job.file = nullptr;
    unlink(path.c_str());
  }
  std::string Text() {
    // The file is read through a second stream, which would miss whatever still sits in the buffer
    // of job.file.
    fflush(job.file);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Gives back the path of a new file holding bytes; the test unlinks it. The check is an EXPECT
// because a gtest ASSERT cannot stand in a function that returns a value.
std::string TempFile(const std::string& bytes) {
  char name[] = "/tmp/sendsrcXXXXXX";
  int fd = mkstemp(name);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  return name;
}

const int16_t kAscii = int16_t(I18N_CharsetIDFromName("us-ascii"));

TEST_F(Compose, LeafWritesHeadersAndCanonicalLines) {
  Written w;
  MSG_SendPart part(&w.job, kAscii);
  part.SetType("text/plain");
  // Content-Transfer-Encoding is the one header here that moves: it comes out once, after
  // Content-Type, while X-Top and the folded Subject keep their order and bytes. The body has one
  // line end of each kind, and its last line gets none added.
  part.SetOtherHeaders("X-Top: 1\r\nContent-Transfer-Encoding: 7bit\r\nSubject: s\r\n folded\r\n");
  part.SetBuffer("one\ntwo\r\nthree\rfour");
  ASSERT_EQ(part.Write(), 0);
  EXPECT_EQ(w.Text(),
            "X-Top: 1\r\nSubject: s\r\n folded\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"
            "\r\none\r\ntwo\r\nthree\r\nfour");
}

TEST_F(Compose, SplitCrLfGivesOneLineEnd) {
  // The CR is byte 4096 and the LF byte 4097, so a reader taking 4096 bytes at a time gets them in
  // different blocks. Treating the blocks apart would give two line ends instead of one.
  std::string path = TempFile(std::string(4095, 'x') + "\r\nz");
  Written w;
  MSG_SendPart part(&w.job, kAscii);
  part.SetType("application/x-thing");
  part.SetFile(path.c_str(), XPFile_AnyPath);
  ASSERT_EQ(part.Write(), 0);
  EXPECT_EQ(w.Text(), "Content-Type: application/x-thing\r\n\r\n" + std::string(4095, 'x') + "\r\nz");
  unlink(path.c_str());
}

// Every CR, LF or CR LF is one CR LF, whatever the blocks the body comes in.
std::string Canonical(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '\r' || in[i] == '\n') {
      // Only a CR followed by an LF is taken as a pair. In "a\n\rb" the LF and the CR are two line
      // ends, giving "a\r\n\r\nb".
      if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') i++;
      out += "\r\n";
    } else {
      out += in[i];
    }
  }
  return out;
}

TEST_F(Compose, CanonicalLinesAreTheSameFromABufferAFileAndToALineWriter) {
  // Line ends of each kind, runs of them, lines longer than the 4096-byte
  // line buffer, and ends falling on block edges.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after short cycles, so they are shifted out
    // before the remainder is taken.
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 12; round++) {
    std::string body;
    while (body.size() < 30000) {
      // Kind 0 is a run of 4090 to 4101 bytes, around the 4096 limit; 1 to 3 are a lone CR or LF;
      // 4 is a pair; 5 to 9 are 0 to 79 copies of one letter. No NUL is made, as SetBuffer below
      // gets the body without a length.
      const uint32_t kind = next(10);
      if (kind == 0) body += std::string(4090 + next(12), 'L');
      else if (kind < 4) body += "\r\n"[next(2)];
      else if (kind == 4) body += "\r\n";
      else body += std::string(next(80), char('a' + next(26)));
    }
    const std::string want = "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + Canonical(body);
    {
      Written w;
      MSG_SendPart part(&w.job, kAscii);
      part.SetType("text/plain");
      part.SetBuffer(body.c_str());
      ASSERT_EQ(part.Write(), 0);
      EXPECT_EQ(w.Text(), want) << "buffer, round " << round;
    }
    {
      std::string path = TempFile(body);
      Written w;
      struct Lines {
        std::vector<std::string> writes;
      } lines;
      w.job.copyClosure = &lines;
      w.job.copyWriter = [](void* closure, const char* data, int32_t length) {
        static_cast<Lines*>(closure)->writes.emplace_back(data, size_t(length));
        return 0;
      };
      MSG_SendPart part(&w.job, kAscii);
      part.SetType("text/plain");
      part.SetFile(path.c_str(), XPFile_AnyPath);
      ASSERT_EQ(part.Write(), 0);
      EXPECT_EQ(w.Text(), want) << "file, round " << round;
      // A copy writer is given no write that runs past a line end.
      for (const std::string& piece : lines.writes) {
        size_t end = piece.find("\r\n");
        EXPECT_TRUE(end == std::string::npos || end + 2 == piece.size()) << piece.substr(0, 40);
      }
      unlink(path.c_str());
    }
  }
}

TEST_F(Compose, ForwardedStoredMessageLosesPrivateHeaders) {
  std::string stored =
      "From - Mon Jan  1 00:00:00 2001\n"
      "X-Vellumo-Status: 0001\nX-Vellumo-Status2: 00000000\nBCC: hidden@example.com,\n  more@example.com\n"
      "FCC: mailbox:/Sent\nX-Vellumo-Draft-Info: internal/draft\nSubject: kept\n\nbody line\n";
  std::string path = TempFile(stored);
  Written w;
  MSG_SendPart root(&w.job, kAscii);
  root.SetType("multipart/digest");
  auto* child = new MSG_SendPart(&w.job, kAscii);
  child->SetType("message/rfc822");
  child->SetFile(path.c_str(), XPFile_AnyPath);
  child->SetStripStoredHeaders(true);
  ASSERT_EQ(root.AddChild(child), 0);
  ASSERT_EQ(root.Write(), 0);
  std::string out = w.Text();
  EXPECT_EQ(out.find("X-Vellumo-Status:"), std::string::npos);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_EQ(out.find("more@"), std::string::npos);
  EXPECT_EQ(out.find("FCC:"), std::string::npos);
  EXPECT_NE(out.find("X-Vellumo-Status2: 00000000\r\n"), std::string::npos);
  EXPECT_NE(out.find("X-Vellumo-Draft-Info: internal/draft\r\nSubject: kept\r\n\r\nbody line\r\n"), std::string::npos);
  // The digest's child carries no headers of its own: its boundary line is
  // followed directly by the blank line.
  size_t b = out.find("\r\n--------------");
  ASSERT_NE(b, std::string::npos);
  // b is at the CR LF in front of the boundary, so the search starts two bytes later to find the
  // one that ends the boundary line.
  size_t lineEnd = out.find("\r\n", b + 2);
  EXPECT_EQ(out.substr(lineEnd, 4), "\r\n\r\n");
  unlink(path.c_str());
}

TEST_F(Compose, MultipartReadsCleanInPython) {
  Written w;
  MSG_SendPart root(&w.job, kAscii);
  root.SetType("multipart/mixed");
  root.SetOtherHeaders("From: ann@example.com\r\nTo: bob@example.com\r\nSubject: parts\r\nMIME-Version: 1.0\r\n");
  auto* text = new MSG_SendPart(&w.job, kAscii);
  text->SetType("text/plain");
  text->SetBuffer("Hello\nthere\n");
  root.AddChild(text);
  std::string binary;
  // 7 and 256 share no factor, so the first 256 steps already give every byte value, CR, LF and
  // NUL among them. Line end conversion ahead of the encoder would change these bytes.
  for (int i = 0; i < 3000; i++) binary += char(i * 7);
  std::string path = TempFile(binary);
  auto* bin = new MSG_SendPart(&w.job, kAscii);
  bin->SetType("application/octet-stream");
  char* headers =
      msg_BuildPartHeaders("application/octet-stream", "base64", nullptr, nullptr, nullptr, "data.bin", nullptr, 0);
  // headers is freed before the part is written, so the part must hold its own copy.
  bin->SetOtherHeaders(headers);
  free(headers);
  bin->SetFile(path.c_str(), XPFile_AnyPath);
  bin->SetEncoder(MIME_MakeBase64Encoder(msg_SendJobOutput, &w.job));
  root.AddChild(bin);
  ASSERT_EQ(root.Write(), 0);
  // Text also flushes the job's stream, which python needs before it opens the same file by path.
  std::string out = w.Text();
  // walk gives the root first, so ps[1] is the text and ps[2] the binary. The text is expected
  // with bare LF since python's parser reads the file with line ends translated.
  std::string script =
      "import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "ps=list(m.walk())\n"
      "print(sum(len(p.defects) for p in ps), [p.get_content_type() for p in ps], "
      "repr(ps[1].get_payload(decode=True)), "
      "ps[2].get_filename(), len(ps[2].get_payload(decode=True)))\n";
  std::string scriptPath = TempFile(script);
  FILE* p = popen(("python3 " + scriptPath + " " + w.path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512] = "";
  fgets(line, sizeof line, p);
  pclose(p);
  EXPECT_STREQ(line,
               "0 ['multipart/mixed', 'text/plain', 'application/octet-stream'] b'Hello\\nthere\\n' data.bin 3000\n")
      << out;
  // The binary decodes to the bytes given.
  FILE* q = popen(("python3 -c \"import email,sys;m=email.message_from_binary_file(open(sys.argv[1],'rb'));"
                   "sys.stdout.buffer.write(list(m.walk())[2].get_payload(decode=True))\" " +
                   w.path)
                      .c_str(),
                  "r");
  std::string decoded;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, q)) > 0) decoded.append(buf, n);
  pclose(q);
  EXPECT_EQ(decoded, binary);
  unlink(path.c_str());
  unlink(scriptPath.c_str());
}

// Signing without the user's certificate fails before the body is written.
TEST_F(Compose, SigningWithoutTheUsersCertificateFailsBeforeAnyBody) {
  Written w;
  w.job.sign = true;
  MSG_SendPart part(&w.job, kAscii);
  part.SetType("text/plain");
  part.SetOtherHeaders("Subject: x\r\n");
  part.SetBuffer("secret body");
  EXPECT_LT(part.Write(), 0);
  EXPECT_EQ(w.Text().find("secret body"), std::string::npos);
}

TEST_F(Compose, MissingFileFailsTheWrite) {
  Written w;
  MSG_SendPart part(&w.job, kAscii);
  part.SetType("text/plain");
  part.SetFile("/nonexistent/file", XPFile_AnyPath);
  EXPECT_EQ(part.Write(), -223);  // the file-open error, which names the file
}

}  // namespace
}  // namespace composetest
