/*
 * Forks a command with a controlled environment, sends its output to a log file and collects its
 * exit status by polling. A run is live while pid_ is positive and status_ is negative; Wait
 * stores the status once it has reaped the child, and later calls answer from it. The warden holds
 * the pid from before exec until the child is reaped.
 */
#include "tests/support/xprogram.h"

#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cvtest {

ProgramRun::~ProgramRun() {
  // A reaped pid may already belong to another process, so a stored status rules out the kill.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    WardenStopsProcessAtExit(pid_, false);
  }
}

bool ProgramRun::Start(const std::vector<std::string>& argv, const Options& o, const std::string& log) {
  log_ = log;
  status_ = -1;
  // Registered by the child before the program runs, so that a test killed
  // at any point takes the program with it.
  WardenStart();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    WardenStopsProcessAtExit(::getpid());
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    if (o.display.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", o.display.c_str(), 1);
    if (!o.home.empty()) ::setenv("HOME", o.home.c_str(), 1);
    // No installed resource file of the class: the fallback set applies.
    ::setenv("XFILESEARCHPATH", "/nonexistent/%N", 1);
    ::setenv("XUSERFILESEARCHPATH", "/nonexistent/%N", 1);
    ::unsetenv("XAPPLRESDIR");
    ::unsetenv("XENVIRONMENT");
    // Applied last, so an entry here overrides the DISPLAY, HOME and search paths set above.
    for (const auto& e : o.env) ::putenv(const_cast<char*>(e.c_str()));
    ::signal(SIGHUP, o.ignoreSighup ? SIG_IGN : SIG_DFL);
    // A blocked signal mask survives exec, so an inherited one is cleared.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  pid_ = pid;
  return true;
}

int ProgramRun::Wait(int timeoutMs) {
  if (status_ >= 0) return status_;
  if (pid_ <= 0) return -1;
  bool done = WaitUntil(
      [&] {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
        // Exit code 3 gives 3; death by SIGKILL (9) gives 137. A failed exec shows up here as 127,
        // since Start has already returned true.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        WardenStopsProcessAtExit(pid_, false);
        return true;
      },
      timeoutMs);
  return done ? status_ : -1;
}

// With a zero timeout the condition is still tested once, which may reap the child.
bool ProgramRun::Running() { return pid_ > 0 && Wait(0) < 0; }

void ProgramRun::Signal(int signal) {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, signal);
}

std::string ProgramRun::Output() const { return ReadFile(log_); }

int RunProgram(const std::vector<std::string>& argv, const ProgramRun::Options& options, std::string* output,
               int timeoutMs) {
  TempDir dir("run");
  ProgramRun run;
  if (!run.Start(argv, options, dir / "out.txt")) return -1;
  int status = run.Wait(timeoutMs);
  // The second Wait reaps the killed program before its log is read; status stays -1, so the
  // caller sees a timeout, not 137.
  if (status < 0) {
    run.Signal(SIGKILL);
    run.Wait(5000);
  }
  if (output) *output = run.Output();
  return status;
}

}  // namespace cvtest
