// What the mail window tests share: one Xvfb with the program's fallback
// resources, real preferences in a scratch file with the mail directory in
// a scratch folder (set before the first mail master), the shell's doubles
// pointed at the top-level widget, alerts recorded, and a mail window frame
// to host views in. Test code only.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <string>
#include <utility>
#include <vector>

#include "runtime/xp_list.h"
#include "xframe/app.h"
#include "xframe/frame.h"

namespace xmtest {

// Set up once for the binary by the environment.
cvtest::XToolkit* X();
const std::string& MailDirectory();
const std::string& Scratch();
// Every FE_ShowAlert text since the last Clear.
std::vector<std::string>& Alerts();

// A message-list window frame (type 6) whose main view the test attaches.
struct MailFrame : VOR_Frame {
  MailFrame() : VOR_Frame(VOR_FrameShellName(6), X()->top(), nullptr, 6, nullptr, false, true, true, true, true) {}
};

// Deletes the frames a test left, keeps the biff window's.
void DeleteFrames();

// name=text of every label-like widget below w with a text label (a
// cascade's pulldown filled as on first use, popups too).
void Labels(Widget w, std::vector<std::pair<std::string, std::string>>* out);
std::string LabelOf(Widget w);
// The labels equal to their widget's name: a label shows its name only
// when its text is missing from the resources.
std::vector<std::string> NameLabels(Widget w);

// Serves events until the condition holds or about 20 seconds pass.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 4000; ++i) {
    if (condition()) return true;
    X()->Drain();
    usleep(5000);
  }
  return condition();
}

}  // namespace xmtest
