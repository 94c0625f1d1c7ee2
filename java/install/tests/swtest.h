// Shared by the installation tests: a home folder outside /tmp (the
// temporary folder is itself an install folder, which would hide writes
// that must be refused, wherever the checkout lies), a timer queue in place of the main loop's, and a
// loop that polls the network library.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/slotsnapshot.h"
#include "tests/support/testsupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/netload.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"

namespace swtest {

// A fresh directory outside every install folder the fixtures leave in
// force (the temporary folder, /usr/local's corvanis folders): below the
// build tree, or in /var/tmp when the build tree itself lies inside one.
class OutsideTmp {
 public:
  OutsideTmp() {
    for (const std::string& base : {std::string(CV_BINARY_DIR) + "/java/install", std::string("/var/tmp")}) {
      std::error_code failed;
      std::filesystem::create_directories(base, failed);
      if (failed || InsideAnInstallFolder(base)) continue;
      std::string pattern = base + (base == "/var/tmp" ? "/cvinstall-XXXXXX" : "/t-XXXXXX");
      if (mkdtemp(pattern.data())) {
        path_ = pattern;
        cvtest::WardenRemovesAtExit(path_);
        return;
      }
    }
    ADD_FAILURE() << "no folder for a test home outside /tmp: neither the build tree nor /var/tmp";
  }
  ~OutsideTmp() {
    std::error_code ignored;
    if (path_.empty()) return;
    std::filesystem::remove_all(path_, ignored);
    cvtest::WardenRemovesAtExit(path_, false);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // By real paths: a link from elsewhere into /tmp counts as inside.
  static bool InsideAnInstallFolder(const std::string& path) {
    std::error_code failed;
    std::string real = std::filesystem::weakly_canonical(path, failed).string() + "/";
    if (failed) return true;
    for (const char* folder : {"/tmp", "/usr/local/corvanis", "/usr/local/lib/corvanis"}) {
      std::string root = std::filesystem::weakly_canonical(folder, failed).string() + "/";
      if (!failed && real.compare(0, root.size(), root) == 0) return true;
    }
    return false;
  }

 private:
  std::string path_;
};

struct Timer {
  uint32_t id;
  FE_TimerCallback fn;
  void* closure;
};
inline std::vector<Timer>& Timers() {
  static std::vector<Timer> timers;
  return timers;
}

// Runs the oldest timer; false when none is armed.
inline bool RunOneTimer() {
  if (Timers().empty()) return false;
  Timer t = Timers().front();
  Timers().erase(Timers().begin());
  t.fn(t.closure);
  return true;
}

inline void InstallTimers() {
  Timers().clear();
  FE_EventOps ops = {};
  ops.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t) {
    static uint32_t next = 0;
    Timers().push_back({++next, fn, closure});
    return next;
  };
  ops.timerRemove = [](uint32_t id) {
    auto& t = Timers();
    auto at = std::find_if(t.begin(), t.end(), [id](const Timer& x) { return x.id == id; });
    if (at == t.end()) return false;
    t.erase(at);
    return true;
  };
  ops.watchSocketRead = ops.watchSocketConnect = ops.watchFileRead = [](ViewContext*, int) {};
  ops.unwatchSocket = ops.unwatchConnect = ops.unwatchFile = [](ViewContext*, int) {};
  ops.pumpEventsOnce = [] { RunOneTimer(); };
  ops.raiseNetBusy = ops.lowerNetBusy = [] {};
  FE_InstallEventOps(ops);
}

// Polls the network library and runs timers until done() holds or 60 s
// pass.
inline bool RunUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    bool busy = NET_PollConnections(-1, 2) != 0;
    busy = RunOneTimer() || busy;
    if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return true;
}

// Sets an environment variable for the test's life (unset: null).
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// The address of the help files the shell gives.
inline std::string& HelpAddress() {
  static std::string address;
  return address;
}

// The program's folders as the shell gives them: the program in
// /opt/corvanis/bin/, its help files below it (HelpAddress changes them).
inline void InstallProgramFolders() {
  HelpAddress() = "file:///opt/corvanis/bin/help/";
  FE_WindowOps windows{};
  windows.copyProgramDir = [](char* buffer, size_t size) { snprintf(buffer, size, "/opt/corvanis/bin/"); };
  FE_InstallWindowOps(windows);
  FE_NetOps net{};
  net.localHelpDirectory = []() -> char* { return strdup(HelpAddress().c_str()); };
  FE_InstallNetOps(net);
}

}  // namespace swtest
