// A rules file, read into a filter list and then into the rules editor
// filter by filter, as the filter dialogs read each one back; the editor
// applies what it shows. Whatever the file says, the editor shows one to
// five rows, and what it applied reads back into it again. On a private
// Xvfb with the program's fallback resources.
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/store/msgfilter.h"
#include "mail/store/msgregistry.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "tests/fuzz/fuzzdir.h"
#include "xframe/app.h"
#include "xmail/xmfilter.h"

namespace {

cvtest::XToolkit* g_x = nullptr;
ViewContext g_context{};
void IgnoreQuit(int) {}
// The truncation alert must not wait for a click.
void QuietAlert(ViewContext*, const char*) {}

bool Start() {
  const std::string path = fuzzdir::Make("/tmp/filter-fuzz-XXXXXX");
  if (path.empty()) return false;
  std::string mail = path + "/Mail";
  mkdir(mail.c_str(), 0700);
  PREF_Init((path + "/prefs.js").c_str());
  PREF_WriteString("mail.directory", mail.c_str());
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  FE_AlertOps ops = {};
  ops.showAlert = QuietAlert;
  ops.showAlertAndWait = QuietAlert;
  FE_InstallAlertOps(ops);
  g_x = new cvtest::XToolkit;
  if (!g_x->Start("corvanis", cvtest::FallbackResources())) return false;
  xfdouble::shell().top = g_x->top();
  VOR_AppExitHook = IgnoreQuit;
  return true;
}

void Check(VOR_MailFilterRulesView* view) {
  if (view->rowCount() < 1 || view->rowCount() > VOR_MailFilterRulesView::kMaxRows) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_x && !Start()) {
    fprintf(stderr, "filter fuzz: no Xvfb (install xvfb)\n");
    abort();
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  if (!f) return 0;
  MSG_FilterList list;
  list.Read(f);
  fclose(f);
  int32_t count = 0;
  MSG_FilterListCount(&list, &count);
  if (count <= 0) return 0;
  VOR_MailFilterRulesDlg* editor = fe_OpenFilterRulesEditor(nullptr, g_x->top(), &g_context, &list, 0, false);
  VOR_MailFilterRulesView* view = editor->rulesView();
  const int32_t shown = count < 16 ? count : 16;
  for (int32_t i = 0; i < shown; ++i) {
    view->loadFilter(i, false);
    Check(view);
    g_x->Drain();
  }
  // What the editor applies is a filter like any other: it reads back too.
  view->loadFilter(0, false);
  if (view->applyFilter()) {
    view->loadFilter(0, false);
    Check(view);
  }
  view->loadFilter(-1, true);
  Check(view);
  XtDestroyWidget(editor->mainWidget());
  g_x->Drain();
  return 0;
}
