// The SSL socket natives driven from the Java thread as corvanis.net's
// classes drive them: connects that fail or time out, the array checks,
// options and a socket without a descriptor.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <arpa/inet.h>
#include <jni.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "java/bjava.h"
#include "security/ssl/sslsock.h"
#include "ssltest.h"

namespace {

// Runs JNI calls against the SSL socket classes inside a running Java and compares what they
// return or raise with expected text. OnJava carries a lambda to the Java thread. Helpers look up
// methods by signature, and Raised turns a pending exception into a string. Results leave the
// lambda through captured variables and are mostly checked after it returns. The fixture needs
// Java started before anything else. SslPeer adds a certificate database and a server
// configuration, which Exchange shares with a forked server process, reading that server's result
// back through a pipe.
struct SslSockets : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    SSOCK_InitSecurity();
  }
  template <typename Steps>
  void OnJava(Steps steps) {
    // A lambda without captures converts to a plain function pointer, so the steps travel by
    // address through the void argument. They live on this stack frame, and callers read the
    // captured results right afterwards, so the call has to finish the steps before it returns. An
    // ASSERT inside the steps leaves only the steps, not the test that called OnJava.
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) { (*static_cast<Steps*>(arg))(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &steps));
  }
};

std::string Text(JNIEnv* j, jobject s) {
  // A Java null, such as the message of an exception made without one, becomes readable text here,
  // since GetStringUTFChars needs a real string.
  if (!s) return "(null)";
  const char* c = j->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  // Copied before the release, after which the characters belong to Java again.
  std::string out = c;
  j->ReleaseStringUTFChars(static_cast<jstring>(s), c);
  return out;
}

// The pending exception as "Class message" (cleared), or "ok".
std::string Raised(JNIEnv* j) {
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "ok";
  // JNI allows hardly any calls while an exception is pending, so it is cleared before the method
  // lookups below. The local reference e stays valid.
  j->ExceptionClear();
  // getName is looked up on java.lang.Class because the object it is called on is the exception's
  // class, not the exception. It gives the dotted form, as in "java.net.SocketException".
  jobject name = j->CallObjectMethod(
      j->GetObjectClass(e), j->GetMethodID(j->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;"));
  jobject message =
      j->CallObjectMethod(e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;"));
  return Text(j, name) + " " + Text(j, message);
}

// A created SSL socket (its natives' own create).
jobject NewSocket(JNIEnv* j) {
  jclass c = j->FindClass("corvanis/net/SSLSocketImpl");
  jobject s = j->NewObject(c, j->GetMethodID(c, "<init>", "()V"));
  // An exception raised here stays pending for the caller, who has to collect it with Raised
  // before making other JNI calls.
  j->CallVoidMethod(s, j->GetMethodID(c, "socketCreate", "()V"));
  return s;
}

jobject Loopback(JNIEnv* j) {
  jclass c = j->FindClass("java/net/InetAddress");
  return j->CallStaticObjectMethod(c,
                                   j->GetStaticMethodID(c, "getByName", "(Ljava/lang/String;)Ljava/net/InetAddress;"),
                                   j->NewStringUTF("127.0.0.1"));
}

// The port is in host byte order. A failed connect leaves its exception pending, so Raised comes
// next.
void Connect(JNIEnv* j, jobject s, int port) {
  j->CallVoidMethod(s, j->GetMethodID(j->GetObjectClass(s), "socketConnect", "(Ljava/net/InetAddress;I)V"), Loopback(j),
                    port);
}

// A loopback port nobody listens on.
int FreePort() {
  // The zeroed address asks for port 0, so the kernel picks an unused port and getsockname reads
  // it back. The socket is closed without ever listening, so a later connect to that port is
  // refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

TEST_F(SslSockets, ConnectsThatFindNoPeerOrNoAnswer) {
  int refused = FreePort();
  // A listener that never accepts, its queue filled: its next connect is
  // never answered.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(silent, 0), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &n);
  std::vector<int> fillers;
  for (int k = 0; k < 4; ++k) {
    // Non-blocking, because a connect beyond the queue's room would otherwise hang the test
    // itself. The results are ignored, and the descriptors stay open until the Java steps are done
    // so that the queue stays full.
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::string first, second, server;
  double seconds = 0;
  OnJava([&](JNIEnv* j) {
    jobject s = NewSocket(j);
    ASSERT_EQ(Raised(j), "ok");
    Connect(j, s, refused);
    first = Raised(j);

    jobject t = NewSocket(j);
    // The field counts milliseconds: 500 should end the connect after about half a second. The
    // bounds below allow 0.45 for timer rounding and stay under 5 seconds, so a wait for the
    // system's own far longer limit would fail.
    j->SetIntField(t, j->GetFieldID(j->GetObjectClass(t), "timeout", "I"), 500);
    auto start = std::chrono::steady_clock::now();
    Connect(j, t, ntohs(a.sin_port));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    second = Raised(j);

    jobject u = NewSocket(j);
    // The port is the refusing one, yet the expected message speaks of server mode: the mode has
    // to be turned down before a refusal could be reported.
    j->SetBooleanField(u, j->GetFieldID(j->GetObjectClass(u), "useClientMode", "Z"), false);
    Connect(j, u, refused);
    server = Raised(j);
    for (jobject o : {s, t, u}) j->CallVoidMethod(o, j->GetMethodID(j->GetObjectClass(o), "socketClose", "()V"));
  });
  for (int f : fillers) close(f);
  close(silent);
  EXPECT_EQ(first, "java.net.SocketException connecting to SSL peer (Connection refused)");
  EXPECT_EQ(second, "java.io.InterruptedIOException Connect timed out");
  EXPECT_GE(seconds, 0.45);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(server, "java.net.SocketException SSL server-mode connections not supported.");
}

TEST_F(SslSockets, ArrayChecksOptionsAndASocketWithoutDescriptor) {
  std::vector<std::string> got;
  OnJava([&](JNIEnv* j) {
    jobject s = NewSocket(j);
    jclass c = j->GetObjectClass(s);
    jclass in = j->FindClass("corvanis/net/SSLInputStream");
    jobject stream = j->NewObject(in, j->GetMethodID(in, "<init>", "(Lcorvanis/net/SSLSocketImpl;)V"), s);
    jmethodID read = j->GetMethodID(in, "socketRead", "([BII)I");
    jbyteArray bytes = j->NewByteArray(8);
    // Against the 8-byte array these are a negative offset, an end past the array (4 + 5 = 9) and
    // a negative length. The socket is not connected, so the range has to be rejected before any
    // reading.
    for (auto range : {std::pair<jint, jint>{-1, 1}, {4, 5}, {0, -1}}) {
      j->CallIntMethod(stream, read, bytes, range.first, range.second);
      got.push_back(Raised(j));
    }
    jmethodID get = j->GetMethodID(c, "socketGetOption", "(I)I");
    jmethodID set = j->GetMethodID(c, "socketSetOptionIntVal", "(IZI)V");
    got.push_back(std::to_string(j->CallIntMethod(s, get, 15)) + " " + Raised(j));  // unbound
    j->CallIntMethod(s, get, 4);
    got.push_back(Raised(j));
    // For option 128 the flag and the number work together: true with 0 is an error, false reads
    // back as -1, and true with 7 reads back as 7.
    j->CallVoidMethod(s, set, 128, true, 0);
    got.push_back(Raised(j));
    j->CallVoidMethod(s, set, 128, false, 0);
    got.push_back(std::to_string(j->CallIntMethod(s, get, 128)) + " " + Raised(j));
    j->CallVoidMethod(s, set, 128, true, 7);
    got.push_back(std::to_string(j->CallIntMethod(s, get, 128)) + " " + Raised(j));
    // Here the flag alone carries the setting: true with the number 0 reads back as 1.
    j->CallVoidMethod(s, set, 1, true, 0);
    got.push_back(std::to_string(j->CallIntMethod(s, get, 1)) + " " + Raised(j));
    j->CallVoidMethod(s, j->GetMethodID(c, "socketClose", "()V"));

    // This socket skips socketCreate and has its descriptor set to null, so both calls below have
    // to raise an exception instead of using it.
    jobject none = j->NewObject(c, j->GetMethodID(c, "<init>", "()V"));
    j->SetObjectField(none, j->GetFieldID(j->FindClass("java/net/SocketImpl"), "fd", "Ljava/io/FileDescriptor;"),
                      nullptr);
    j->CallIntMethod(none, j->GetMethodID(c, "socketAvailable", "()I"));
    got.push_back(Raised(j));
    j->CallVoidMethod(none, j->GetMethodID(c, "forceHandshake", "()V"));
    got.push_back(Raised(j));
  });
  const char* bounds = "java.lang.ArrayIndexOutOfBoundsException negative off, or len + off > array size";
  // The entries stand in the order of the push_back calls above, so a step added or moved there
  // needs the same change here.
  EXPECT_EQ(got, (std::vector<std::string>{
                     bounds, bounds, bounds, "-1 ok", "java.net.SocketException SSL socket get option error",
                     "java.net.SocketException SSL socket set option error", "-1 ok", "7 ok", "1 ok",
                     "java.net.SocketException Socket not valid", "java.net.SocketException Socket not valid"}));
}

// A handshake with the program's own SSL server, in a child process as a
// real peer would be: the server's certificate is checked against the host
// the Java code named, bytes cross both ways, and the status tells the
// cipher and the peer.
struct SslPeer : SslSockets {
  using SslSockets::OnJava;
  // The database is opened on this directory, so pki is declared before db and destroyed after it.
  certtest::Pki pki;
  ssltest::Identity server;
  std::unique_ptr<certtest::Db> db;
  void SetUp() override {
    SslSockets::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before going on.
    if (HasFatalFailure()) return;
    REQUIRE_OPENSSL(pki);
    db = std::make_unique<certtest::Db>(pki.dir());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_ApplyBuiltinPolicy();
    ASSERT_TRUE(pki.Root("ca", "/CN=Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
    ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost", 1024));
    // The datum only points at the bytes in server.der, which is a member and so outlasts this
    // function.
    SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
    ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
    std::vector<uint8_t> caDer = pki.Der("ca");
    SecDatum d = {0, caDer.data(), uint32_t(caDer.size())};
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    SecTrustWords t = {STRUST_VALID_CA | STRUST_TRUSTED_CA, 0, 0};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    SCERT_Release(ca);
  }
  void TearDown() override {
    // Configuration and session cache are global to the process. A session left in the cache could
    // let a later connection resume it in place of a full handshake.
    SSOCK_ClearServerConfig();
    SSOCK_FlushSessionCache();
    P11W_ShutdownModuleListForTest();
    db.reset();
  }
};

// One connection to a forked server under the name; what the Java side saw.
struct Outcome {
  std::string raised, answer, cipher, peer;
  int level = -1;
  // Stays -1 unless the child reports; 0 means its handshake succeeded.
  int32_t serverRc = -1;
};

Outcome Exchange(SslPeer& t, const char* host) {
  Outcome o;
  ssltest::Listener listener;
  int report[2];
  if (pipe(report) != 0) return o;
  // The listener exists before the fork, so the client can connect even before the child reaches
  // accept. The child inherits the server configuration made in SetUp, but only the forking
  // thread, so it must not call into Java.
  pid_t child = fork();
  if (child < 0) return o;
  if (child == 0) {
    // The server: upper-cases the four bytes it reads.
    int fd = accept(listener.fd, nullptr, nullptr);
    int32_t rc = ssltest::Secure(fd, true) == 0 ? SSOCK_ForceHandshake(fd) : -1;
    if (rc == 0) {
      std::string got = ssltest::ReadAll(fd, 4);
      for (char& ch : got) ch = char(toupper(ch));
      ssltest::WriteAll(fd, got);
    }
    SSOCK_Close(fd);
    if (write(report[1], &rc, sizeof rc) < 0) _exit(2);
    // _exit skips the exit handlers and the test framework's state copied from the parent.
    _exit(0);
  }
  // With the parent's write end closed, the read of the report returns 0 if the child dies without
  // writing, instead of waiting forever.
  close(report[1]);
  std::string& answer = o.answer;
  std::string& raised = o.raised;
  t.OnJava([&](JNIEnv* j) {
    jobject s = NewSocket(j);
    jclass c = j->GetObjectClass(s);
    jclass inet = j->FindClass("java/net/InetAddress");
    jobject localhost = j->CallStaticObjectMethod(
        inet, j->GetStaticMethodID(inet, "getByName", "(Ljava/lang/String;)Ljava/net/InetAddress;"),
        j->NewStringUTF(host));
    j->CallVoidMethod(s, j->GetMethodID(c, "socketConnect", "(Ljava/net/InetAddress;I)V"), localhost,
                      jint(listener.port));
    raised = Raised(j);
    // Leaves only the Java steps: the answer stays empty, and the server's report is still
    // collected below.
    if (raised != "ok") return;
    jclass outClass = j->FindClass("corvanis/net/SSLOutputStream"),
           inClass = j->FindClass("corvanis/net/SSLInputStream");
    jobject out = j->NewObject(outClass, j->GetMethodID(outClass, "<init>", "(Lcorvanis/net/SSLSocketImpl;)V"), s);
    jobject in = j->NewObject(inClass, j->GetMethodID(inClass, "<init>", "(Lcorvanis/net/SSLSocketImpl;)V"), s);
    jbyteArray ping = j->NewByteArray(4);
    j->SetByteArrayRegion(ping, 0, 4, reinterpret_cast<const jbyte*>("ping"));
    j->CallVoidMethod(out, j->GetMethodID(outClass, "socketWrite", "([BII)V"), ping, 0, 4);
    raised = Raised(j);
    jbyteArray buffer = j->NewByteArray(16);
    jmethodID read = j->GetMethodID(inClass, "socketRead", "([BII)I");
    // One read may return only part of the answer, say two bytes and then two more, so the parts
    // are joined until four bytes, an exception or the end of data.
    while (answer.size() < 4 && raised == "ok") {
      jint n = j->CallIntMethod(in, read, buffer, 0, 16);
      raised = Raised(j);
      if (n <= 0) break;
      std::string part(size_t(n), '\0');
      j->GetByteArrayRegion(buffer, 0, n, reinterpret_cast<jbyte*>(part.data()));
      answer += part;
    }
    jobject status = j->CallObjectMethod(s, j->GetMethodID(c, "getStatus", "()Lcorvanis/net/SSLSecurityStatus;"));
    if (status) {
      jclass sc = j->GetObjectClass(status);
      o.level = j->GetIntField(status, j->GetFieldID(sc, "level", "I"));
      o.cipher = Text(j, j->GetObjectField(status, j->GetFieldID(sc, "cipher", "Ljava/lang/String;")));
      o.peer = Text(j, j->GetObjectField(status, j->GetFieldID(sc, "peerName", "Ljava/lang/String;")));
    }
    // After the server closed: the end of data.
    if (raised == "ok" && j->CallIntMethod(in, read, buffer, 0, 16) != -1) raised = "no end of data";
    if (raised == "ok") raised = Raised(j);
    j->CallVoidMethod(s, j->GetMethodID(c, "socketClose", "()V"));
  });
  // Waits until the child has written its result or exited; a short read counts as failure.
  if (read(report[0], &o.serverRc, sizeof o.serverRc) != ssize_t(sizeof o.serverRc)) o.serverRc = -1;
  close(report[0]);
  waitpid(child, nullptr, 0);
  return o;
}

TEST_F(SslPeer, AHandshakeWithTheProgramsServerCarriesBytesBothWays) {
  Outcome o = Exchange(*this, "localhost");
  EXPECT_EQ(o.raised, "ok");
  EXPECT_EQ(o.answer, "PING");
  EXPECT_EQ(o.serverRc, 0);
  EXPECT_NE(o.level, 0);
  EXPECT_FALSE(o.cipher.empty());
  EXPECT_NE(o.peer.find("localhost"), std::string::npos) << o.peer;
}

// The certificate names localhost; asked by its address the connection is
// refused, whatever a reverse lookup of the address would say.
TEST_F(SslPeer, TheCertificateMustNameTheHostAskedFor) {
  // The address reaches the same kind of listener and certificate as the passing test, so only the
  // name asked for differs.
  Outcome o = Exchange(*this, "127.0.0.1");
  // rfind with position 0 matches only at the start, which makes this a prefix test on the
  // exception's class.
  EXPECT_EQ(o.raised.rfind("java.net.SocketException", 0), 0u) << o.raised;
  EXPECT_NE(o.raised.find("does not match the domain name in the server's certificate"), std::string::npos) << o.raised;
  EXPECT_EQ(o.answer, "");
}

}  // namespace
