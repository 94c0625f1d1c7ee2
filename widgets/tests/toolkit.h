// One toolkit display for every suite of the widget tests: the widget set
// keeps process-wide X state (the shared off-screen buffer, Motif's caches)
// that must not outlive its display.
#pragma once

#include <Xm/Xm.h>

#include "tests/support/xtoolkit.h"

namespace widgettest {

inline std::string g_warnings;
inline void CollectWarning(String message) { g_warnings += std::string(message ? message : "") + "\n"; }

// Started on first use and kept until the process ends; null when Xvfb is
// missing.
inline cvtest::XToolkit* Toolkit() {
  static const char* const fallback[] = {
      "*background: #c0c0c0", "*foreground: black", "*highlightColor: red", "*fontList: fixed", nullptr};
  // A static object, so that the server stops when the process ends.
  static cvtest::XToolkit toolkit;
  static bool started = [] {
    if (!toolkit.Start("corvanis", fallback)) return false;
    XtAppSetWarningHandler(toolkit.app(), CollectWarning);
    return true;
  }();
  return started ? &toolkit : nullptr;
}

}  // namespace widgettest
