// Test support: temporary folders, free loopback ports, and real peer
// processes (servers, Xvfb) started for one test and stopped by pid at the end.
// Test code only; nothing in the program links this.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cvtest {

// The test process's warden (tests/support/warden.cpp), a helper outside
// its process group that outlives it: whatever is handed to it here is
// stopped or removed when the test process ends, even killed, unless the
// test took it back first. Process, TempDir, ProgramRun and the private
// home hand theirs over themselves. Each call starts the warden when there
// is none yet; none of them fails the test.
// A child may register itself between fork and exec (no allocation, no
// lock) once the parent started the warden before the fork.
void WardenStart();
void WardenStopsGroupAtExit(pid_t group, bool stop = true);
void WardenStopsProcessAtExit(pid_t pid, bool stop = true);
void WardenRemovesAtExit(const std::string& dir, bool remove = true);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away (or the process ends, killed or not) unless
// CV_KEEP_TMP is set.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "cv");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A port on 127.0.0.1 nobody listens on right now, and no other test process
// of this machine is handed while this one lives.
int FreePort();

// Full path of a program on PATH or in the sbin folders, or "" when absent.
std::string FindProgram(const std::string& name);

// Text a test prints when a peer program is missing: which package to install.
std::string MissingProgram(const std::string& name, const std::string& package);

// The text as one word of a shell command line (single-quoted), so that a
// checkout whose path holds blanks or quotes reads the same.
std::string ShellWord(const std::string& text);

// Writes a whole file (creating folders); returns false on failure.
bool WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

// A child process in its own process group, stopped (TERM, then KILL) with
// the whole group when the object goes away, or by the warden when the
// test process ends first.
class Process {
 public:
  Process() = default;
  ~Process() { Stop(); }
  Process(Process&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Process& operator=(Process&& o) noexcept;
  // Output goes to log_path when given, otherwise to /dev/null.
  // With dieWithParent the child gets SIGTERM when this process ends, even
  // killed (a server a fixture never stops must not outlive its test).
  bool Start(const std::vector<std::string>& argv, const std::string& log_path = "",
             const std::vector<std::string>& extra_env = {}, bool dieWithParent = false);
  void Stop();
  bool Running() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls until something accepts on 127.0.0.1:port, up to timeout_ms.
bool WaitForPort(int port, int timeout_ms = 10000);

// Runs a command to completion; returns its exit status (-1 when it could not
// run) and appends its standard output to *out when given.
int RunCommand(const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& stdin_text = "");

// An Xvfb server on a free display number.
class Xvfb {
 public:
  bool Start(const std::string& geometry = "1024x768x24");
  void Stop() { proc_.Stop(); }
  const std::string& display() const { return display_; }

 private:
  Process proc_;
  std::string display_;
};

}  // namespace cvtest
