// The "openPageChooseFile" command's parameters: a path opens as a "file:"
// address in a new window (whatever new-window word or unknown window name
// follows, and after a remote marker), never in the asking window; too many
// parameters print the usage and open nothing.
#include <gtest/gtest.h>
#include "xframe/tests/shell_doubles.h"

#include <string>
#include <vector>

#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/htmlview.h"

namespace {

TEST(OpenPageChooseFile, APathOpensAsAFileAddressInANewWindow) {
  struct Case {
    std::vector<const char*> params;
    std::vector<std::string> opened;
    bool usage;
  } const cases[] = {
      {{"/tmp/a.html"}, {"file:/tmp/a.html"}, false},
      {{"/tmp/a.html", "new-window"}, {"file:/tmp/a.html"}, false},
      {{"/tmp/a.html", "NEW"}, {"file:/tmp/a.html"}, false},
      {{"/tmp/a.html", "newWindow", "<remote>"}, {"file:/tmp/a.html"}, false},
      {{"/tmp/a.html", "noSuchWindowName"}, {"file:/tmp/a.html"}, false},
      {{"/tmp/a.html", "/tmp/b.html", "new"}, {}, true},
  };
  ViewContext context{};
  context.type = VC_Browser;
  XP_ContextListAdd(&context);  // the live windows a target name is looked up in
  for (const Case& c : cases) {
    xfdouble::shell() = xfdouble::Shell{};
    std::vector<char*> params;
    for (const char* p : c.params) params.push_back(const_cast<char*>(p));
    testing::internal::CaptureStderr();
    fe_OpenPageChooseFile(nullptr, &context, params.data(), static_cast<int>(params.size()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(xfdouble::shell().newWindows, c.opened) << c.params[0] << " " << c.params.size();
    EXPECT_TRUE(xfdouble::shell().loadsInto.empty()) << c.params[0] << " " << c.params.size();
    EXPECT_EQ(err.find("usage: OpenFile(file)") != std::string::npos, c.usage) << err;
  }
  XP_ContextListRemove(&context);
}

}  // namespace
