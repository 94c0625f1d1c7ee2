#include "mail/panes/tests/fe_doubles.h"

#include "shell/fe_entry.h"
#include "xdialogs/fedialogs.h"

namespace panes_test {

std::vector<std::string>& Alerts() {
  static std::vector<std::string> alerts;
  return alerts;
}

std::vector<ListCall>& ListCalls() {
  static std::vector<ListCall> calls;
  return calls;
}

}  // namespace panes_test

void FE_ShowAlert(ViewContext*, const char* text) { panes_test::Alerts().push_back(text ? text : ""); }

void FE_ListChangeStarting(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  panes_test::ListCalls().push_back({pane, true, asynchronous, code, first, count});
}

void FE_ListChangeFinished(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  panes_test::ListCalls().push_back({pane, false, asynchronous, code, first, count});
}
