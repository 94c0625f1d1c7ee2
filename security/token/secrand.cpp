// The SHA-1 random generator and the process-wide generator.
//
// Besides the time-of-day noise and the system sources, every creation,
// reseed and system seeding also mixes bytes from the kernel's entropy pool
// (getrandom), so the generator is never predictable from the clock alone.
#include "security/token/secrand.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "security/token/secerr.h"
#include "security/token/sechash.h"

extern char** environ;

namespace {
constexpr uint32_t kChunk = 8192;
constexpr uint64_t kSeedFileBudget = 1048576;
// The start-up seeding's command.
constexpr char kSystemProbe[] = "netstat -ni";

SecRandomGenerator* g_global = nullptr;
uint64_t g_seedFileTotal = 0;
pid_t g_child = 0;
struct sigaction g_savedChld;
bool g_chldReplaced = false;  // g_savedChld is to be put back

// dst = (a + b + carry) mod 2^160, big-endian, byte-wise from the end.
void Add160(uint8_t* dst, const uint8_t* a, const uint8_t* b, unsigned carry) {
  for (int i = 19; i >= 0; --i) {
    unsigned s = unsigned(a[i]) + b[i] + carry;
    dst[i] = uint8_t(s);
    carry = s >> 8;
  }
}

void Sha1(SSha1Context* cx, const uint8_t* in, uint32_t len, uint8_t* out) {
  uint32_t n;
  SCRY_Sha1Begin(cx);
  SCRY_Sha1Update(cx, in, len);
  SCRY_Sha1End(cx, out, &n, 20);
}

using Digest = std::array<uint8_t, 20>;

// A step's first stage, which the generator's state does not enter: the
// seed's digest, or zeros for a step without seed.
Digest SeedDigest(SSha1Context* cx, const uint8_t* seed, uint32_t len) {
  Digest d{};
  if (seed) Sha1(cx, seed, len, d.data());
  return d;
}

// The rest of a step, from the seed's digest.
int StepDigest(SecRandomGenerator* g, const Digest& d) {
  uint8_t t[20];
  std::memcpy(t, d.data(), 20);
  Add160(t, t, g->state, 0);
  Sha1(g->sha, t, 20, t);
  if (std::memcmp(t, g->output, 20) == 0) {
    SMEM_Wipe(t, sizeof t);
    return -1;
  }
  std::memcpy(g->output, t, 20);
  Add160(t, g->state, t, 1);
  Sha1(g->sha, t, 20, g->state);
  g->remaining = 20;
  SMEM_Wipe(t, sizeof t);
  return 0;
}

int Step(SecRandomGenerator* g, const uint8_t* seed, uint32_t len) {
  Digest d = SeedDigest(g->sha, seed, len);
  int rc = StepDigest(g, d);
  SMEM_Wipe(d.data(), d.size());
  return rc;
}

// Kernel entropy; false when the kernel gives none (the source is then left
// out, as any other missing source is).
bool OsEntropy(uint8_t* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = getrandom(buf + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += size_t(n);
  }
  return true;
}

int MixOsEntropy(SecRandomGenerator* g) {
  uint8_t buf[32];
  if (!OsEntropy(buf, sizeof buf)) return 0;
  int rc = Step(g, buf, sizeof buf);
  SMEM_Wipe(buf, sizeof buf);
  return rc;
}

// The system probe of start-up seeding while it runs. Its output enters
// the process-wide generator ahead of everything mixed after it started,
// without start-up waiting for the command: noise added meanwhile waits as
// digests (a step's first stage, which the state does not enter) behind the
// digests of the output read so far, and is mixed in order once the probe
// ends. Every other use of the generator (bytes out, reseeding, a direct
// seed, another command) waits for the probe's end and mixes it all first,
// so nothing is handed out of a pool that lacks the probe's output.
struct Probe {
  FILE* stream = nullptr;  // set while the probe runs
  int fd = -1;
  uint8_t* chunk = nullptr;  // output not yet a whole chunk
  uint32_t fill = 0;
  std::vector<Digest> output;  // whole chunks of output, in order
  std::vector<Digest> later;   // noise added since the probe started
};
Probe g_probe;
// Noise waiting behind a probe that runs this long is mixed by waiting.
constexpr size_t kMaxWaiting = 4096;

// Digests of seed material: a vector that grows leaves its old buffer to
// the heap, so growth goes through a copy whose source is wiped first.
void PushDigest(std::vector<Digest>& v, const Digest& d) {
  if (v.size() == v.capacity()) {
    std::vector<Digest> grown;
    grown.reserve(v.empty() ? 16 : v.size() * 2);
    grown.assign(v.begin(), v.end());
    for (Digest& old : v) SMEM_Wipe(old.data(), old.size());
    v.swap(grown);
  }
  v.push_back(d);
}

void ProbeChunk() {
  PushDigest(g_probe.output, SeedDigest(g_global->sha, g_probe.chunk, g_probe.fill));
  SMEM_Wipe(g_probe.chunk, kChunk);
  g_probe.fill = 0;
}

// Takes in what the probe has written so far, waiting for more when asked;
// true once its output has ended.
bool ProbeRead(bool wait) {
  for (;;) {
    ssize_t n = read(g_probe.fd, g_probe.chunk + g_probe.fill, kChunk - g_probe.fill);
    if (n > 0) {
      g_probe.fill += uint32_t(n);
      if (g_probe.fill == kChunk) ProbeChunk();
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return true;
    if (!wait) return false;
    pollfd p = {g_probe.fd, POLLIN, 0};
    poll(&p, 1, -1);
  }
}

void WipeDigests(std::vector<Digest>& v) {
  for (Digest& d : v) SMEM_Wipe(d.data(), d.size());
  v.clear();
}

// Ends the child and mixes the probe's output, then the waiting noise.
void ProbeEnd() {
  if (g_probe.fill) ProbeChunk();
  SRAND_CloseCommand(g_probe.stream);
  g_probe.stream = nullptr;
  g_probe.fd = -1;
  SMEM_WipeFree(g_probe.chunk, kChunk);
  g_probe.chunk = nullptr;
  // A step refused by the continuous-output test leaves the state as it
  // was, as when the noise is added at once.
  for (const Digest& d : g_probe.output) StepDigest(g_global, d);
  for (const Digest& d : g_probe.later) StepDigest(g_global, d);
  WipeDigests(g_probe.output);
  WipeDigests(g_probe.later);
}

// Waits for a running probe and mixes it in.
void Settle(const SecRandomGenerator* g) {
  if (!g_probe.stream || g != g_global) return;
  ProbeRead(true);
  ProbeEnd();
}
}  // namespace

uint32_t SRAND_SystemNoise(uint8_t* buf, uint32_t capacity) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint32_t us = uint32_t(tv.tv_usec), s = uint32_t(tv.tv_sec);
  uint32_t n = 0;
  if (capacity >= 4) {
    std::memcpy(buf, &us, 4);
    n = 4;
  }
  if (capacity >= 8) {
    std::memcpy(buf + 4, &s, 4);
    n = 8;
  }
  return n;
}

SecRandomGenerator* SRAND_NewGenerator() {
  auto* g = static_cast<SecRandomGenerator*>(SMEM_ZAlloc(sizeof(SecRandomGenerator)));
  if (!g) return nullptr;
  g->sha = SCRY_Sha1NewContext();
  if (!g->sha) {
    SMEM_Free(g);
    return nullptr;
  }
  SRAND_SystemNoise(g->noise, sizeof g->noise);
  OsEntropy(g->noise + 8, sizeof g->noise - 8);
  if (Step(g, g->noise, sizeof g->noise) != 0 || MixOsEntropy(g) != 0) {
    SRAND_FreeGenerator(g, 1);
    return nullptr;
  }
  SMEM_Wipe(g->noise, sizeof g->noise);
  return g;
}

int SRAND_SeedGenerator(SecRandomGenerator* g, const uint8_t* seed, uint32_t len) {
  Settle(g);
  return Step(g, seed, len);
}

int SRAND_GenerateBytes(SecRandomGenerator* g, uint8_t* out, uint32_t count) {
  Settle(g);
  while (count > g->remaining) {
    uint32_t r = g->remaining;
    std::memcpy(out, g->output + 20 - r, r);
    out += r;
    count -= r;
    g->remaining = 0;
    if (Step(g, nullptr, 0) != 0) return -1;
  }
  std::memcpy(out, g->output + 20 - g->remaining, count);
  g->remaining -= count;
  return 0;
}

int SRAND_ReseedGenerator(SecRandomGenerator* g) {
  Settle(g);
  std::memset(g->noise, 0, sizeof g->noise);
  SRAND_SystemNoise(g->noise, sizeof g->noise);
  OsEntropy(g->noise + 8, sizeof g->noise - 8);
  int rc = Step(g, g->noise, sizeof g->noise);
  SMEM_Wipe(g->noise, sizeof g->noise);
  if (rc == 0) rc = MixOsEntropy(g);
  return rc;
}

void SRAND_ClearGenerator(SecRandomGenerator* g) {
  Settle(g);
  SMEM_Wipe(g->state, sizeof g->state);
  SMEM_Wipe(g->output, sizeof g->output);
  g->remaining = 0;
}

void SRAND_FreeGenerator(SecRandomGenerator* g, int freeIt) {
  if (!g) return;
  SCRY_Sha1DestroyContext(g->sha, 1);
  g->sha = nullptr;
  if (freeIt) SMEM_WipeFree(g, sizeof *g);
}

SecRandomGenerator* SRAND_NewChildGenerator() {
  if (!g_global) return nullptr;
  SecRandomGenerator* g = SRAND_NewGenerator();
  if (!g) return nullptr;
  if (SRAND_GenerateBytes(g_global, g->noise, sizeof g->noise) != 0 || Step(g, g->noise, sizeof g->noise) != 0) {
    SRAND_FreeGenerator(g, 1);
    return nullptr;
  }
  SMEM_Wipe(g->noise, sizeof g->noise);
  return g;
}

int SRAND_EnsureGlobal() {
  if (g_global) return 0;
  g_global = SRAND_NewGenerator();
  return g_global ? 0 : -1;
}

int SRAND_AddNoise(const void* data, uint32_t len) {
  if (SRAND_EnsureGlobal() != 0) return -1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (g_probe.stream) {
    if (ProbeRead(false)) {
      ProbeEnd();
    } else if (g_probe.later.size() < kMaxWaiting) {
      PushDigest(g_probe.later, SeedDigest(g_global->sha, bytes, len));
      return 0;
    } else {
      Settle(g_global);
    }
  }
  return Step(g_global, bytes, len);
}

int SRAND_GetBytes(void* out, uint32_t count) {
  if (SRAND_EnsureGlobal() != 0) return -1;
  return SRAND_GenerateBytes(g_global, static_cast<uint8_t*>(out), count);
}

int SRAND_ReseedGlobal() {
  if (SRAND_EnsureGlobal() != 0) return -1;
  return SRAND_ReseedGenerator(g_global);
}

SecRandomGenerator* SRAND_Global() { return g_global; }
bool SRAND_ProbePending() { return g_probe.stream != nullptr; }
uint64_t SRAND_SeedFileTotal() { return g_seedFileTotal; }

namespace {

// Starts the command with its output on a pipe. SIGCHLD is set to its
// default action until the command is closed, so that the wait in
// SRAND_CloseCommand collects the child and its status; with
// leaveChildAction the action is left alone instead. The start-up probe
// runs while the shell's reaper is in force and while other code saves and
// restores the action for its own children: changing it until the probe is
// settled would leave other children unreaped meanwhile, and could lose the
// reaper for good when those saves and restores interleave. The probe's
// exit status is not needed (the reaper may collect the child first), only
// its output.
// Runs the command with its standard output and error on the pipe's write
// end; the child, or -1 when nothing could be started.
pid_t SpawnCommand(const char* command, int writeEnd) {
  char copy[1024];
  std::strncpy(copy, command, sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  char* argv[11];
  int argc = 0;
  for (char *save = nullptr, *w = strtok_r(copy, " \t", &save); w && argc < 10; w = strtok_r(nullptr, " \t", &save))
    argv[argc++] = w;
  argv[argc] = nullptr;

  // The child's environment: ours with PATH, SHELL and IFS replaced.
  static const char kPath[] = "/bin:/usr/bin:/sbin:/usr/sbin:/etc:/usr/etc";
  static char kPathVar[] = "PATH=/bin:/usr/bin:/sbin:/usr/sbin:/etc:/usr/etc";
  static char kShellVar[] = "SHELL=/bin/sh";
  static char kIfsVar[] = "IFS= \t";
  size_t envCount = 0;
  while (environ && environ[envCount]) ++envCount;
  auto** envp = static_cast<char**>(SMEM_Alloc((envCount + 4) * sizeof(char*)));
  if (!envp) argc = 0;
  size_t e = 0;
  for (size_t i = 0; envp && i < envCount; ++i) {
    const char* v = environ[i];
    if (std::strncmp(v, "PATH=", 5) && std::strncmp(v, "SHELL=", 6) && std::strncmp(v, "IFS=", 4))
      envp[e++] = environ[i];
  }
  if (envp) {
    envp[e++] = kPathVar;
    envp[e++] = kShellVar;
    envp[e++] = kIfsVar;
    envp[e] = nullptr;
  }
  char candidates[8][1100];
  int nCand = 0;
  if (argc && std::strchr(argv[0], '/')) {
    std::snprintf(candidates[nCand++], sizeof candidates[0], "%s", argv[0]);
  } else if (argc) {
    const char* p = kPath;
    while (*p && nCand < 8) {
      const char* colon = std::strchr(p, ':');
      size_t len = colon ? size_t(colon - p) : std::strlen(p);
      std::snprintf(candidates[nCand++], sizeof candidates[0], "%.*s/%s", int(len), p, argv[0]);
      p += len + (colon ? 1 : 0);
    }
  }

  // Spawned, not forked: the child shares our memory until it execs, so
  // no page tables of a grown process are copied first (a fork cost about
  // 2 ms before the child ran). Its set-up is the same: the pipe on its
  // standard output and error, no standard input, every descriptor above
  // the standard three closed.
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  bool actionsMade = argc && posix_spawn_file_actions_init(&actions) == 0;
  if (actionsMade && posix_spawn_file_actions_adddup2(&actions, writeEnd, 1) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, writeEnd, 2) == 0 &&
      posix_spawn_file_actions_addclose(&actions, 0) == 0 &&
      posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0) {
    for (int i = 0; i < nCand && pid < 0; ++i)
      if (posix_spawn(&pid, candidates[i], &actions, nullptr, argv, envp) != 0) pid = -1;
    if (pid < 0) {
      // Nothing to run: a child that exits 127, as a failed search does.
      pid = fork();
      if (pid == 0) _exit(127);
    }
  }
  if (actionsMade) posix_spawn_file_actions_destroy(&actions);
  SMEM_Free(envp);
  return pid;
}

// A command started ahead of its probe (SRAND_PrestartProbe): its output
// waits in the pipe until the probe of the same command takes it.
struct Prestarted {
  std::string command;
  pid_t pid = 0;
  int fd = -1;
};
Prestarted g_prestarted;

FILE* OpenCommand(const char* command, bool leaveChildAction) {
  // One child at a time: a probe still running ends first.
  Settle(g_global);
  if (leaveChildAction && g_prestarted.fd >= 0 && g_prestarted.command == command) {
    FILE* f = fdopen(g_prestarted.fd, "r");
    if (f) {
      g_child = g_prestarted.pid;
      g_prestarted = Prestarted();
      return f;
    }
  }
  int fds[2];
  // Close-on-exec, so that no other program started meanwhile holds the
  // write end open (the output would then never end); the child's copies
  // on its standard output and error are its own.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  if (!leaveChildAction) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigfillset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, &g_savedChld);
    g_chldReplaced = true;
  }
  pid_t pid = SpawnCommand(command, fds[1]);
  close(fds[1]);
  FILE* f = pid > 0 ? fdopen(fds[0], "r") : nullptr;
  if (!f) {
    close(fds[0]);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (g_chldReplaced) sigaction(SIGCHLD, &g_savedChld, nullptr);
    g_chldReplaced = false;
    return nullptr;
  }
  g_child = pid;
  return f;
}

}  // namespace

FILE* SRAND_OpenCommand(const char* command) { return OpenCommand(command, false); }

int SRAND_CloseCommand(FILE* stream) {
  if (!g_child) return -1;
  pid_t pid = g_child;
  g_child = 0;
  int status = -1;
  for (int i = 0; i < 1000; ++i) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) {
      status = -1;
      break;
    }
    if (kill(pid, SIGKILL) != 0 && errno == ESRCH) {
      waitpid(pid, &status, 0);
      break;
    }
    if (i == 999) waitpid(pid, &status, 0);
  }
  if (g_chldReplaced) sigaction(SIGCHLD, &g_savedChld, nullptr);
  g_chldReplaced = false;
  if (stream) std::fclose(stream);
  return status;
}

void SRAND_SeedFromFile(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return;
  SRAND_AddNoise(&st, sizeof st);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat fst;
    // Directories give their status record only.
    if (fstat(fd, &fst) == 0 && !S_ISDIR(fst.st_mode)) {
      auto* buf = static_cast<uint8_t*>(SMEM_Alloc(kChunk));
      while (buf && g_seedFileTotal <= kSeedFileBudget) {
        ssize_t n = read(fd, buf, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        SRAND_AddNoise(buf, uint32_t(n));
        g_seedFileTotal += uint64_t(n);
      }
      SMEM_WipeFree(buf, kChunk);
    }
    close(fd);
  }
  uint8_t noise[8];
  SRAND_AddNoise(noise, SRAND_SystemNoise(noise, sizeof noise));
}

int SRAND_StartProbe(const char* command) {
  if (SRAND_EnsureGlobal() != 0) return -1;
  FILE* f = OpenCommand(command, true);
  if (!f) return -1;
  g_probe.chunk = static_cast<uint8_t*>(SMEM_Alloc(kChunk));
  int fd = fileno(f);
  int flags = fcntl(fd, F_GETFL);
  if (!g_probe.chunk || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    SMEM_Free(g_probe.chunk);
    g_probe.chunk = nullptr;
    SRAND_CloseCommand(f);
    return -1;
  }
  g_probe.stream = f;
  g_probe.fd = fd;
  return 0;
}

int SRAND_PrestartProbe(const char* command) {
  if (g_prestarted.fd >= 0) return g_prestarted.command == command ? 0 : -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = SpawnCommand(command, fds[1]);
  close(fds[1]);
  if (pid <= 0) {
    close(fds[0]);
    return -1;
  }
  g_prestarted.command = command;
  g_prestarted.pid = pid;
  g_prestarted.fd = fds[0];
  return 0;
}

int SRAND_PrestartSystemProbe() { return SRAND_PrestartProbe(kSystemProbe); }

void SRAND_SeedFromSystem() {
  Settle(g_global);
  auto* buf = static_cast<uint8_t*>(SMEM_Alloc(kChunk));
  if (!buf) return;
  SRAND_AddNoise(buf, SRAND_SystemNoise(buf, kChunk));
  if (g_global) MixOsEntropy(g_global);

  // The command's output is mixed here in the order of the sources, but
  // start-up goes on while it runs.
  SRAND_StartProbe(kSystemProbe);

  char** env = environ;
  size_t count = 0;
  for (; env && env[count]; ++count) SRAND_AddNoise(env[count], uint32_t(std::strlen(env[count])));
  if (count) SRAND_AddNoise(env, uint32_t(count * sizeof(char*)));

  if (gethostname(reinterpret_cast<char*>(buf), kChunk) == 0) {
    buf[kChunk - 1] = 0;
    SRAND_AddNoise(buf, uint32_t(std::strlen(reinterpret_cast<char*>(buf))));
  }
  SMEM_WipeFree(buf, kChunk);

  const char* extra = std::getenv("ZQRANDFILE");
  if (extra && *extra) SRAND_SeedFromFile(extra);
  static const char* const kPaths[] = {"/etc/passwd", "/etc/utmp", "/tmp", "/var/tmp", "/usr/tmp"};
  for (const char* p : kPaths) SRAND_SeedFromFile(p);
}
