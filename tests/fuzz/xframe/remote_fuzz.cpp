// Remote-control parameter lists through the application object's
// remoteCommand, on a live frame under a private Xvfb: words separated by
// newlines, as the shell hands them over after parsing a remote command.
// Whatever the words say, the frame survives or closes cleanly.
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "xframe/app.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"

namespace {
cvtest::XToolkit* g_x = nullptr;
int g_quits = 0;
void NoExit(int) { ++g_quits; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_x) {
    // New windows would pile up over the run; the fuzzed frame is the only one.
    fe_testOpenBrowserWindow = [](const char*) { return false; };
    g_x = new cvtest::XToolkit;
    if (!g_x->Start()) {
      fprintf(stderr, "remote fuzz: no Xvfb (install xvfb)\n");
      abort();
    }
    xfdouble::shell().top = g_x->top();
    VOR_AppExitHook = NoExit;
  }
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  size_t i = 0;
  while (i <= input.size() && words.size() < 64) {
    size_t j = input.find('\n', i);
    if (j == std::string::npos) j = input.size();
    words.push_back(input.substr(i, j - i));
    i = j + 1;
  }
  std::vector<char*> params;
  for (auto& w : words) params.push_back(w.data());

  auto* frame = new VOR_Frame("Skeinwalk", g_x->top(), nullptr, 0, nullptr, true, true, true, true, true);
  frame->manage();
  g_x->Drain();
  VOR_VellumoApp::singleton()->remoteCommand(frame->shell(), nullptr, params.data(),
                                             static_cast<Cardinal>(params.size()));
  g_x->Drain();
  // Still listed: close it the way the window manager would have.
  if (XP_ListIndexOf(VOR_VellumoApp::singleton()->allFrames(), frame) > 0) {
    frame->doClose();
    g_x->Drain();
  }
  VOR_VellumoApp::destroyForTests();
  return 0;
}
