// The natives of corvanis/net's SSL sockets. Every call into the SSL
// library runs on the browser thread (the library sees one thread only)
// while the Java thread waits; the waits for readiness are poll()s on the
// Java thread with nothing held. The descriptor lives in the object's
// FileDescriptor as the descriptor plus 1.
#include <fcntl.h>
#include <jni.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "java/bjint.h"
#include "net/netsecsock.h"
#include "runtime/xp_context.h"
#include "runtime/xp_msg.h"
#include "security/ssl/cert.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

namespace {

// ---- calls on the browser thread ---------------------------------------------------
template <class F>
struct Call {
  // Carries one call to the browser thread and its outcome back. The result is default-constructed
  // before the call runs, so F must return a value of a type that allows this; a callable
  // returning void does not compile.
  F f;
  decltype(f()) result{};
  int32_t error = 0;
};

template <class F>
void* RunCall(void* arg) {
  auto* c = static_cast<Call<F>*>(arg);
  // Cleared first so that the code read afterwards comes from this call and not from an earlier
  // one. It is read on the same thread straight after, before another call can replace it.
  SERR_Set(0);
  c->result = c->f();
  c->error = SERR_Get();
  return c;
}

// The call's result, with the library's error code right after it.
template <class F>
auto OnBrowser(F f, int32_t* error) {
  // The call object stays on the caller's stack, and many callables capture locals by reference.
  // Both hold because the calling thread waits until the call has run.
  Call<F> c{std::move(f)};
  if (!BJ_CallOnBrowser(RunCall<F>, &c)) {
    // Nothing serves the browser side yet: the call runs here.
    RunCall<F>(&c);
  }
  if (error) *error = c.error;
  return c.result;
}

// ---- exceptions --------------------------------------------------------------------
void Raise(JNIEnv* j, const char* cls, const char* message, int32_t error) {
  std::string text = message ? message : "";
  if (error != 0) {
    // For a code without a text the lookup answers a string that starts with its own name and a
    // colon, 20 characters, and that is left out. A code with text T turns "binding on SSL socket"
    // into "binding on SSL socket (T)".
    const char* found = XP_GetBuiltinString(error);
    if (found && strncmp(found, "XP_GetBuiltinString:", 20) != 0) text += std::string(" (") + found + ")";
  }
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, text.c_str());
}
// Error 0, the default, means the message stands alone.
void SocketError(JNIEnv* j, const char* message, int32_t error = 0) {
  Raise(j, "java/net/SocketException", message, error);
}

// ---- fields -------------------------------------------------------------------------
struct Ids {
  // Two fields here are easy to mix up: `fd` is the FileDescriptor object inside SocketImpl, and
  // `descriptor` is the number inside that object.
  jfieldID timeout, fd, address, port, localport, descriptor;
  jmethodID allowClientAuth, useClientMode, getLocalPort, listeners;
  jfieldID inImpl, outImpl;
};
Ids g_ids{};
std::once_flag g_once;

bool Ready(JNIEnv* j) {
  // The first thread does the lookups while others wait. They are not tried again after a failure:
  // the ids stay null and later calls answer false.
  std::call_once(g_once, [j] {
    jclass impl = j->FindClass("corvanis/net/SSLSocketImpl");
    jclass base = j->FindClass("java/net/SocketImpl");
    jclass fd = j->FindClass("java/io/FileDescriptor");
    jclass in = j->FindClass("corvanis/net/SSLInputStream");
    jclass out = j->FindClass("corvanis/net/SSLOutputStream");
    if (!impl || !base || !fd || !in || !out) return;
    g_ids.timeout = j->GetFieldID(impl, "timeout", "I");
    g_ids.fd = j->GetFieldID(base, "fd", "Ljava/io/FileDescriptor;");
    g_ids.address = j->GetFieldID(base, "address", "Ljava/net/InetAddress;");
    g_ids.port = j->GetFieldID(base, "port", "I");
    g_ids.localport = j->GetFieldID(base, "localport", "I");
    g_ids.descriptor = j->GetFieldID(fd, "fd", "I");
    g_ids.allowClientAuth = j->GetMethodID(impl, "allowClientAuth", "()Z");
    g_ids.useClientMode = j->GetMethodID(impl, "getUseClientMode", "()Z");
    g_ids.getLocalPort = j->GetMethodID(base, "getLocalPort", "()I");
    g_ids.listeners = j->GetMethodID(impl, "callHandshakeCompletedListeners", "()V");
    g_ids.inImpl = j->GetFieldID(in, "impl", "Lcorvanis/net/SSLSocketImpl;");
    g_ids.outImpl = j->GetFieldID(out, "impl", "Lcorvanis/net/SSLSocketImpl;");
  });
  if (j->ExceptionCheck()) return false;
  // These belong to the last lookups of the list, so they are still null if it was left early.
  return g_ids.listeners && g_ids.inImpl && g_ids.outImpl;
}

// The socket's descriptor, or -1 with "Socket not valid" raised.
int Descriptor(JNIEnv* j, jobject impl) {
  jobject fd = impl && Ready(j) ? j->GetObjectField(impl, g_ids.fd) : nullptr;
  // The stored number is one more than the descriptor, so a new object's 0 gives -1, meaning no
  // socket, and a stored 6 gives descriptor 5.
  int value = fd && !j->ExceptionCheck() ? j->GetIntField(fd, g_ids.descriptor) - 1 : -1;
  if (value < 0 || j->ExceptionCheck()) {
    // An exception that is already pending is kept, as it tells the first cause. Callers just
    // return on a negative answer.
    if (!j->ExceptionCheck()) SocketError(j, "Socket not valid");
    return -1;
  }
  return value;
}

void StoreDescriptor(JNIEnv* j, jobject impl, int fd) {
  jobject holder = j->GetObjectField(impl, g_ids.fd);
  // A SocketImpl may not have a FileDescriptor yet, so one is made and attached on first use.
  if (!holder) {
    jclass c = j->FindClass("java/io/FileDescriptor");
    holder = j->NewObject(c, j->GetMethodID(c, "<init>", "()V"));
    j->SetObjectField(impl, g_ids.fd, holder);
  }
  // Descriptor 0 is stored as 1, which keeps 0 free to mean "no socket".
  if (holder) j->SetIntField(holder, g_ids.descriptor, fd + 1);
}

// An exception from the Java method counts as "no" and stays pending for the caller.
bool AskBool(JNIEnv* j, jobject impl, jmethodID m) {
  bool answer = j->CallBooleanMethod(impl, m);
  return !j->ExceptionCheck() && answer;
}

// New sockets may be reused at once and never block the library.
void SetUp(int fd) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The flags already set are kept. Non-blocking mode is what the loops below rely on: a call that
  // cannot go on reports it at once, the Java thread waits in Wait, and the browser thread stays
  // free.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// 1 ready, 0 timed out, -1 failed. timeout 0 waits without limit.
int Wait(int fd, short events, int timeout) {
  pollfd p{fd, events, 0};
  int n;
  // Java's 0 and poll's -1 both mean "no limit", hence the mapping. A poll broken off by a signal
  // starts again with the full timeout. An error or hang-up on the socket also counts as ready, so
  // the library call that follows gets to report it.
  do n = poll(&p, 1, timeout > 0 ? timeout : -1);
  while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

// These codes mean "try again later"; the loops below wait on them and treat other codes as
// failures.
bool WouldBlock(int32_t error) { return error == EAGAIN || error == EINTR || error == EINPROGRESS; }

// Sockets whose handshake finished since their Java side last looked.
std::mutex g_doneLock;
// Keyed by descriptor number. The system hands numbers out again after a close, so SocketClose has
// to remove its own.
std::unordered_set<int>& g_done = *new std::unordered_set<int>;
// The library calls this in the middle of one of its own calls, away from the Java code. It
// therefore just notes the descriptor; the listeners are called later by TellListeners.
void HandshakeDone(int fd, void*) {
  std::lock_guard<std::mutex> hold(g_doneLock);
  g_done.insert(fd);
}
// Tells the Java side's listeners, on the calling Java thread.
void TellListeners(JNIEnv* j, jobject impl, int fd) {
  {
    // The lock is released before Java runs, because a listener may read or write on the socket
    // and come back to this set.
    std::lock_guard<std::mutex> hold(g_doneLock);
    // Removing the entry is also the test, so a finished handshake is told once.
    if (!g_done.erase(fd)) return;
  }
  j->CallVoidMethod(impl, g_ids.listeners);
}

// To be installed before the handshake can finish, or the listeners would not hear of it.
bool InstallDoneHook(int fd) {
  return OnBrowser([fd] { return SSOCK_SetHandshakeDoneCallback(fd, HandshakeDone, nullptr); }, nullptr) == 0;
}

// Answers -1 to each request and leaves both outputs untouched, so the server gets no client
// certificate.
int RefuseClientAuth(void*, int, const SecCaNameList*, SecCertificate**, SecPrivateKey**) { return -1; }

// The IPv4 address of an InetAddress in network order; false when it has
// none (an exception may be pending).
bool AddressOf(JNIEnv* j, jobject address, uint32_t* out) {
  jclass c = j->FindClass("java/net/InetAddress");
  auto bytes = static_cast<jbyteArray>(j->CallObjectMethod(address, j->GetMethodID(c, "getAddress", "()[B")));
  // An IPv6 address has 16 bytes and ends here.
  if (j->ExceptionCheck() || !bytes || j->GetArrayLength(bytes) != 4) return false;
  uint8_t b[4];
  j->GetByteArrayRegion(bytes, 0, 4, reinterpret_cast<jbyte*>(b));
  memcpy(out, b, 4);
  return true;
}

// ---- the natives ---------------------------------------------------------------------
void JNICALL SocketCreate(JNIEnv* j, jobject self) {
  if (!Ready(j)) return;
  int32_t error = 0;
  int fd = OnBrowser([] { return SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0); }, &error);
  if (fd < 0) return SocketError(j, "creating SSL socket", error);
  if (OnBrowser([fd] { return SSOCK_SetOption(fd, 1, 1); }, &error) != 0)
    return SocketError(j, "enabling security on SSL socket", error);
  // Session caching depends on the same Java answer that later makes SocketConnect install
  // RefuseClientAuth.
  if (!AskBool(j, self, g_ids.allowClientAuth) && OnBrowser([fd] { return SSOCK_SetOption(fd, 11, 1); }, &error) != 0)
    return SocketError(j, "disabling session caching on SSL socket", error);
  if (OnBrowser([fd] { return SSOCK_SetOption(fd, 6, 1); }, &error) != 0)
    return SocketError(j, "setting delayed handshake", error);
  SetUp(fd);
  // The Java object learns of the descriptor last, when the options are set and it no longer
  // blocks.
  StoreDescriptor(j, self, fd);
}

// The order matters: the handshake hook, the expected host name and the client certificate rule
// are all in place before the first connect attempt, since the handshake depends on them.
void JNICALL SocketConnect(JNIEnv* j, jobject self, jobject address, jint port) {
  if (!address) return Raise(j, "java/lang/NullPointerException", "null address", 0);
  int fd = Descriptor(j, self);
  if (fd < 0) return;
  uint32_t ip = 0;
  // The certificate must name the host the Java code asked for: the name
  // the address was made from ("name/literal"), never a reverse lookup;
  // the literal when it was made from one.
  auto text = static_cast<jstring>(j->CallObjectMethod(
      address, j->GetMethodID(j->FindClass("java/lang/Object"), "toString", "()Ljava/lang/String;")));
  if (!AddressOf(j, address, &ip) || !text || j->ExceptionCheck()) return;
  const char* t = j->GetStringUTFChars(text, nullptr);
  std::string hostName = t ? t : "";
  if (t) j->ReleaseStringUTFChars(text, t);
  size_t slash = hostName.find('/');
  if (slash == 0) hostName.erase(0, 1);
  else if (slash != std::string::npos) hostName.erase(slash);
  jint timeout = j->GetIntField(self, g_ids.timeout);
  int32_t error = 0;
  if (!InstallDoneHook(fd)) return SocketError(j, "initializing HandshakeCallback on SSL socket");
  // The host the Java code asked for is the name the certificate must carry.
  if (OnBrowser(
          [fd, &hostName] {
            SSOCK_SetPromptContext(fd, XP_SomeMainContext());
            return SSOCK_SetPeerHostName(fd, hostName.c_str());
          },
          &error) != 0)
    return SocketError(j, "SSL socket setup", error);
  if (!AskBool(j, self, g_ids.allowClientAuth) &&
      OnBrowser([fd] { return SSOCK_SetClientAuthDataHook(fd, RefuseClientAuth, nullptr); }, &error) != 0)
    return SocketError(j, "disabling SSL client auth", error);
  if (!AskBool(j, self, g_ids.useClientMode)) {
    SocketError(j, "SSL server-mode connections not supported.");
    if (OnBrowser([fd] { return SSOCK_SetOption(fd, 8, 1); }, &error) != 0) {
      // Raising while another exception is pending is not allowed in JNI, so the first one is
      // dropped and the more exact one takes its place.
      j->ExceptionClear();
      SocketError(j, "error forcing server mode on SSLSocket", error);
    }
    return;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = ip;
  // A non-blocking connect takes several rounds. The first attempt usually reports EINPROGRESS;
  // once the socket turns writable, calling again gives 0 or EISCONN when connected, EALREADY when
  // it is still under way, or the real error. The timeout applies to each wait, not to the whole
  // loop.
  for (;;) {
    int rc =
        OnBrowser([fd, &to] { return SSOCK_Connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to); }, &error);
    if (rc == 0 || error == EISCONN) break;
    if (!WouldBlock(error) && error != EALREADY) return SocketError(j, "connecting to SSL peer", error);
    int ready = Wait(fd, POLLOUT, timeout);
    if (ready == 0) return Raise(j, "java/io/InterruptedIOException", "Connect timed out", 0);
    if (ready < 0) return SocketError(j, "Select Failed");
    // The next attempt answers the connect's outcome.
    sched_yield();
  }
  // A port the Java side already knows is kept. Otherwise, as after binding to port 0, the one the
  // system chose is read back.
  if (j->CallIntMethod(self, g_ids.getLocalPort) == 0 && !j->ExceptionCheck()) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // This asks the system directly and not the SSL library, so it needs no browser call and its
    // error is in errno.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      return SocketError(j, "setting local port", errno);
    j->SetIntField(self, g_ids.localport, ntohs(local.sin_port));
  }
}

void JNICALL SocketBind(JNIEnv* j, jobject self, jobject address, jint port) {
  if (!address) return Raise(j, "java/lang/NullPointerException", "null address", 0);
  int fd = Descriptor(j, self);
  uint32_t ip = 0;
  // When either step fails the exception, if there is one, is already pending, so nothing is
  // raised here.
  if (fd < 0 || !AddressOf(j, address, &ip)) return;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // Port 0 lets the system choose; the object's local port is filled in when it connects.
  at.sin_port = htons(uint16_t(port));
  at.sin_addr.s_addr = ip;
  int32_t error = 0;
  if (OnBrowser([fd, &at] { return SSOCK_Bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at); }, &error) != 0)
    SocketError(j, "binding on SSL socket", error);
}

void JNICALL SocketListen(JNIEnv* j, jobject self, jint backlog) {
  int fd = Descriptor(j, self);
  int32_t error = 0;
  if (fd >= 0 && OnBrowser([fd, backlog] { return SSOCK_Listen(fd, backlog); }, &error) != 0)
    SocketError(j, "SSL listen error", error);
}

// `self` is the listening socket and `other` the empty implementation object that receives the new
// connection's address, ports and descriptor.
void JNICALL SocketAccept(JNIEnv* j, jobject self, jobject other) {
  if (!other) return Raise(j, "java/lang/NullPointerException", "null address", 0);
  int fd = Descriptor(j, self);
  if (fd < 0) return;
  int32_t error = 0;
  if (AskBool(j, self, g_ids.useClientMode)) {
    if (OnBrowser([fd] { return SSOCK_SetOption(fd, 7, 1); }, &error) != 0)
      return SocketError(j, "error forcing client mode on SSLServerSocket", error);
  } else {
    SocketError(j, "SSL server-mode connections not supported.");
    j->ExceptionClear();
  }
  jint timeout = j->GetIntField(self, g_ids.timeout);
  sockaddr_in peer{};
  int accepted;
  for (;;) {
    // Accept overwrites the length, so it is set afresh for each attempt.
    socklen_t length = sizeof peer;
    accepted = OnBrowser([fd, &peer, &length] { return SSOCK_Accept(fd, reinterpret_cast<sockaddr*>(&peer), &length); },
                         &error);
    if (accepted >= 0) break;
    if (!WouldBlock(error)) return SocketError(j, "SSL accept error", error);
    // A listening socket turns readable when a connection waits. If that connection is gone by the
    // next attempt, the loop simply waits again.
    int ready = Wait(fd, POLLIN, timeout);
    if (ready == 0) return Raise(j, "java/io/InterruptedIOException", "Accept timed out", 0);
    if (ready < 0) return SocketError(j, "Select Failed");
  }
  // The accepted connection has a descriptor of its own, so it needs its own setup before the read
  // and write loops can work on it.
  SetUp(accepted);
  jobject address = j->GetObjectField(other, g_ids.address);
  jclass c = j->FindClass("java/net/InetAddress");
  jbyteArray bytes = j->NewByteArray(4);
  // The peer's address is in network order, which is the order getByAddress takes. That method
  // makes the address from the bytes without a name lookup.
  j->SetByteArrayRegion(bytes, 0, 4, reinterpret_cast<const jbyte*>(&peer.sin_addr.s_addr));
  address = j->CallStaticObjectMethod(c, j->GetStaticMethodID(c, "getByAddress", "([B)Ljava/net/InetAddress;"), bytes);
  if (!address || j->ExceptionCheck()) {
    if (!j->ExceptionCheck()) Raise(j, "java/lang/NullPointerException", "null address", 0);
    return;
  }
  j->SetObjectField(other, g_ids.address, address);
  StoreDescriptor(j, other, accepted);
  j->SetIntField(other, g_ids.port, ntohs(peer.sin_port));
  j->SetIntField(other, g_ids.localport,
                 j->CallIntMethod(self, j->GetMethodID(j->GetObjectClass(self), "getPort", "()I")));
  if (!InstallDoneHook(accepted)) SocketError(j, "initializing HandshakeCallback on SSL socket");
}

// Adds the bytes the library already holds to those its FIONREAD query reports: 100 held and 40
// queued answer 140. Either number alone could say 0 while data is there. The second question is
// asked only when the first succeeded.
jint JNICALL SocketAvailable(JNIEnv* j, jobject self) {
  int fd = Descriptor(j, self);
  if (fd < 0) return 0;
  int32_t error = 0;
  int pending = OnBrowser([fd] { return SSOCK_PendingBytes(fd); }, &error);
  int queued = 0;
  if (pending < 0 || OnBrowser([fd, &queued] { return SSOCK_Ioctl(fd, FIONREAD, &queued); }, &error) != 0) {
    SocketError(j, "avail on SSL socket", error);
    return 0;
  }
  return pending + queued;
}

void JNICALL SocketClose(JNIEnv* j, jobject self) {
  // Descriptor is not used here because the holder object is needed again below and the failure
  // has its own message.
  jobject holder = self && Ready(j) ? j->GetObjectField(self, g_ids.fd) : nullptr;
  int fd = holder ? j->GetIntField(holder, g_ids.descriptor) - 1 : -1;
  if (fd < 0) return SocketError(j, "closing SSL socket");
  OnBrowser([fd] { return SSOCK_Close(fd); }, nullptr);
  // Back to "no socket", whatever the close answered, so a second close raises an exception
  // instead of closing a number that may belong to another socket by then.
  j->SetIntField(holder, g_ids.descriptor, 0);
  std::lock_guard<std::mutex> hold(g_doneLock);
  // Otherwise a new socket with the same number could report a handshake that was not its own.
  g_done.erase(fd);
}

void JNICALL SetNeedClientAuth(JNIEnv* j, jobject self, jboolean need) {
  int fd = Descriptor(j, self);
  int32_t error = 0;
  // With a negative descriptor the exception is already raised, so nothing more is done.
  if (fd >= 0 && OnBrowser([fd, need] { return SSOCK_SetOption(fd, 3, need ? 1 : 0); }, &error) != 0)
    SocketError(j, "can't set ClientAuth state", error);
}

void JNICALL SetOptionIntVal(JNIEnv* j, jobject self, jint option, jboolean on, jint value) {
  int fd = Descriptor(j, self);
  if (fd < 0) return;
  // Stays -1 for an option not handled below, so that ends in the same exception as a failed call.
  int rc = -1;
  if (option == 1) {
    int flag = on ? 1 : 0;
    rc = OnBrowser([fd, flag] { return SSOCK_SetSockOpt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag); }, nullptr);
  } else if (option == 128 && !(on && value == 0)) {
    linger l{on ? 1 : 0, on ? value : 0};
    rc = OnBrowser([fd, l] { return SSOCK_SetSockOpt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l); }, nullptr);
  }
  if (rc != 0) SocketError(j, "SSL socket set option error");
}

// Off is answered as -1, not 0. So option 1 gives 1 or -1, and option 128 the linger time or -1.
jint JNICALL GetOption(JNIEnv* j, jobject self, jint option) {
  int fd = Descriptor(j, self);
  if (fd < 0) return -1;
  if (option == 1) {
    int flag = 0;
    socklen_t length = sizeof flag;
    if (OnBrowser([fd, &flag, &length] { return SSOCK_GetSockOpt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, &length); },
                  nullptr) == 0)
      return flag ? 1 : -1;
  } else if (option == 15) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (OnBrowser([fd, &local, &length] { return SSOCK_GetSockName(fd, reinterpret_cast<sockaddr*>(&local), &length); },
                  nullptr) == 0)
      return local.sin_addr.s_addr == 0 ? -1 : jint(ntohl(local.sin_addr.s_addr));
  } else if (option == 128) {
    linger l{};
    socklen_t length = sizeof l;
    if (OnBrowser([fd, &l, &length] { return SSOCK_GetSockOpt(fd, SOL_SOCKET, SO_LINGER, &l, &length); }, nullptr) == 0)
      return l.l_onoff ? l.l_linger : -1;
  }
  // Reached by an unknown option and by a failed library call, since the branches above return on
  // success only.
  SocketError(j, "SSL socket get option error");
  return -1;
}

jobject JNICALL GetStatus(JNIEnv* j, jobject self) {
  int fd = Descriptor(j, self);
  if (fd < 0) return nullptr;
  struct Status {
    int level = 0, keyBits = 0, secretBits = 0;
    char *cipher = nullptr, *issuer = nullptr, *subject = nullptr;
    std::string peer;
    bool hasPeer = false;
  } s;
  // Everything is gathered in one browser call into plain C++ values. The Java strings are made
  // afterwards, because a JNIEnv may be used on its own thread only. If the status query fails,
  // the values it did not set keep their defaults.
  OnBrowser(
      [fd, &s] {
        int rc = SSOCK_GetSecurityStatus(fd, &s.level, &s.cipher, &s.keyBits, &s.secretBits, &s.issuer, &s.subject);
        if (SecCertificate* cert = SSOCK_GetPeerCertificate(fd)) {
          s.hasPeer = cert->subjectText != nullptr;
          // The text belongs to the certificate, so it is copied before the certificate is
          // released.
          if (s.hasPeer) s.peer = cert->subjectText;
          SCERT_Release(cert);
        }
        return rc;
      },
      nullptr);
  // Makes the Java string and frees the library's one, so each may be passed once. Null gives the
  // replacement text: an empty cipher, or "no certificate".
  auto text = [j](char* t, const char* none) {
    jstring out = j->NewStringUTF(t ? t : none);
    if (t) SMEM_Free(t);
    return out;
  };
  jstring cipher = text(s.cipher, ""), issuer = text(s.issuer, "no certificate"),
          subject = text(s.subject, "no certificate");
  // Unlike issuer and subject, a missing peer certificate is passed on as a Java null.
  jstring peer = s.hasPeer ? j->NewStringUTF(s.peer.c_str()) : nullptr;
  jclass c = j->FindClass("corvanis/net/SSLSecurityStatus");
  jmethodID make =
      c ? j->GetMethodID(c, "<init>", "(ILjava/lang/String;IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V")
        : nullptr;
  // The arguments go through a variable argument list, so their order and types must follow the
  // constructor signature above exactly.
  return make ? j->NewObject(c, make, s.level, cipher, s.keyBits, s.secretBits, issuer, subject, peer) : nullptr;
}

void JNICALL ResetHandshake(JNIEnv* j, jobject self) {
  int fd = Descriptor(j, self);
  if (fd < 0) return;
  bool client = AskBool(j, self, g_ids.useClientMode);
  if (!client) SocketError(j, "SSL server-mode connections not supported.");
  // The second argument is the role for the new handshake: 0 as client, 1 as server.
  OnBrowser([fd, client] { return SSOCK_RestartHandshake(fd, client ? 0 : 1); }, nullptr);
}

void JNICALL ForceHandshake(JNIEnv* j, jobject self) {
  int fd = Descriptor(j, self);
  if (fd < 0) return;
  for (;;) {
    int rc = OnBrowser([fd] { return SSOCK_ForceHandshake(fd); }, nullptr);
    // The library's answer decides here, not the error code: -2 means not finished yet, -1 failed,
    // and others end the loop.
    if (rc == -2) {
      // Would block: wait for the peer rather than spin.
      Wait(fd, POLLIN | POLLOUT, 100);
      // The socket is often writable already, so the wait can end at once; yielding lets other
      // threads run. Its outcome is not needed, because the next round asks the library again. The
      // 100 ms limits one wait, and the object's own timeout plays no part.
      sched_yield();
      continue;
    }
    if (rc == -1) return SocketError(j, "Error in SSL handshake");
    break;
  }
  // The listeners run here, on the Java thread, after the handshake has succeeded.
  TellListeners(j, self, fd);
}

void JNICALL RedoHandshake(JNIEnv* j, jobject self) {
  int fd = Descriptor(j, self);
  // The listeners are not told here: a completion noted by HandshakeDone is passed on by the next
  // read, write or forced handshake.
  if (fd >= 0) OnBrowser([fd] { return SSOCK_RedoHandshake(fd); }, nullptr);
}

// The array, offset and length checks both directions make.
bool InRange(JNIEnv* j, jbyteArray bytes, jint offset, jint length) {
  if (!bytes) {
    Raise(j, "java/lang/NullPointerException", nullptr, 0);
    return false;
  }
  jsize size = j->GetArrayLength(bytes);
  // The 64-bit sum cannot overflow. For an array of 10, offset 8 with length 2 passes and with
  // length 3 fails, since 11 is past the end.
  if (offset < 0 || length < 0 || int64_t(offset) + length > size) {
    Raise(j, "java/lang/ArrayIndexOutOfBoundsException", "negative off, or len + off > array size", 0);
    return false;
  }
  return true;
}

// Answers the number of bytes read, or -1 at the end of the stream. Failures answer -1 as well,
// and what tells them apart is the pending exception.
jint JNICALL SocketRead(JNIEnv* j, jobject stream, jbyteArray bytes, jint offset, jint length) {
  if (!InRange(j, bytes, offset, length) || !Ready(j)) return -1;
  jobject impl = j->GetObjectField(stream, g_ids.inImpl);
  int fd = Descriptor(j, impl);
  if (fd < 0) return -1;
  jint timeout = j->GetIntField(impl, g_ids.timeout);
  // The browser thread fills this buffer while the Java thread waits. The Java array is touched on
  // the Java thread alone, after the data has arrived.
  std::string buffer(size_t(length), '\0');
  for (;;) {
    int32_t error = 0;
    int n = OnBrowser([fd, &buffer] { return SSOCK_Recv(fd, buffer.data(), int(buffer.size()), 0); }, &error);
    if (n >= 0) {
      // A handshake can finish as part of a read, so the listeners hear of it before the data is
      // handed over.
      TellListeners(j, impl, fd);
      // Nothing received means the peer has closed, except when nothing was asked for.
      if (n == 0) return length == 0 ? 0 : -1;
      j->SetByteArrayRegion(bytes, offset, n, reinterpret_cast<const jbyte*>(buffer.data()));
      return n;
    }
    if (!WouldBlock(error)) {
      SocketError(j, "reading from SSL socket", error);
      return -1;
    }
    // The timeout covers one wait; when the bytes that arrive are not enough for the library to
    // hand out data, the next wait starts with the full time.
    int ready = Wait(fd, POLLIN, timeout);
    if (ready == 0) {
      Raise(j, "java/io/InterruptedIOException", "Read timed out", 0);
      return -1;
    }
    if (ready < 0) {
      SocketError(j, "Select Failed");
      return -1;
    }
  }
}

void JNICALL SocketWrite(JNIEnv* j, jobject stream, jbyteArray bytes, jint offset, jint length) {
  // The length is tested last, so a null array or a bad range raises its exception even when there
  // is nothing to write.
  if (!InRange(j, bytes, offset, length) || !Ready(j) || length < 1) return;
  jobject impl = j->GetObjectField(stream, g_ids.outImpl);
  int fd = Descriptor(j, impl);
  if (fd < 0) return;
  jint timeout = j->GetIntField(impl, g_ids.timeout);
  std::string buffer(size_t(length), '\0');
  // Copied once before the loop, so later changes to the Java array do not affect what is sent.
  j->GetByteArrayRegion(bytes, offset, length, reinterpret_cast<jbyte*>(buffer.data()));
  size_t sent = 0;
  // The library may take part of the data. Of 1000 bytes with 600 taken, the next round sends the
  // 400 that start at 600. The native returns normally only when all are taken.
  while (sent < buffer.size()) {
    int32_t error = 0;
    int n = OnBrowser(
        [fd, &buffer, sent] { return SSOCK_Send(fd, buffer.data() + sent, int(buffer.size() - sent), 0); }, &error);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    // -3: the handshake has to read before anything can be written.
    bool handshakeReads = n == -3;
    if (!handshakeReads && !WouldBlock(error)) return SocketError(j, "writing to SSL socket", error);
    // During such a handshake the socket is usually writable, so waiting for POLLOUT would return
    // at once and the loop would spin; what is missing is input from the peer.
    int ready = Wait(fd, handshakeReads ? POLLIN : POLLOUT, timeout);
    if (ready == 0) return Raise(j, "java/io/InterruptedIOException", "Write timed out", 0);
    if (ready < 0) return SocketError(j, "Select Failed");
    // Gives the peer's handshake data 10 ms to come in before the next attempt.
    if (handshakeReads) usleep(10000);
    else sched_yield();
  }
  // Comes after the last byte, so a handshake finished during a write that then failed is not told
  // by this call.
  TellListeners(j, impl, fd);
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

// The read and write natives belong to the stream classes, so those receive a stream and reach the
// socket through its `impl` field. All three classes must be found before anything is bound.
bool bj_BindSslNatives(JRIEnv* env) {
  const JRINativeMethod impl[] = {
      {"socketCreate", "()V", Fn(SocketCreate)},
      {"socketConnect", "(Ljava/net/InetAddress;I)V", Fn(SocketConnect)},
      {"socketBind", "(Ljava/net/InetAddress;I)V", Fn(SocketBind)},
      {"socketListen", "(I)V", Fn(SocketListen)},
      {"socketAccept", "(Lcorvanis/net/SSLSocketImpl;)V", Fn(SocketAccept)},
      {"socketAvailable", "()I", Fn(SocketAvailable)},
      {"socketClose", "()V", Fn(SocketClose)},
      {"socketSetNeedClientAuth", "(Z)V", Fn(SetNeedClientAuth)},
      {"socketSetOptionIntVal", "(IZI)V", Fn(SetOptionIntVal)},
      {"socketGetOption", "(I)I", Fn(GetOption)},
      {"getStatus", "()Lcorvanis/net/SSLSecurityStatus;", Fn(GetStatus)},
      {"resetHandshake", "()V", Fn(ResetHandshake)},
      {"forceHandshake", "()V", Fn(ForceHandshake)},
      {"redoHandshake", "()V", Fn(RedoHandshake)},
  };
  const JRINativeMethod in[] = {{"socketRead", "([BII)I", Fn(SocketRead)}};
  const JRINativeMethod out[] = {{"socketWrite", "([BII)V", Fn(SocketWrite)}};
  JRIClass i = JRI_FindClassOf(env, "corvanis/net/SSLSocketImpl");
  JRIClass r = JRI_FindClassOf(env, "corvanis/net/SSLInputStream");
  JRIClass w = JRI_FindClassOf(env, "corvanis/net/SSLOutputStream");
  // The counts 14, 1 and 1 have to match the tables above. The bindings run in order and stop at
  // the first that fails.
  return i && r && w && jri_BindNatives(env, i, impl, 14) && jri_BindNatives(env, r, in, 1) &&
         jri_BindNatives(env, w, out, 1);
}
