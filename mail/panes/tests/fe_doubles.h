// Front-end doubles of the pane tests: alerts and list-change callbacks
// are recorded for the tests to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MSG_Pane;

namespace panes_test {

struct ListCall {
  MSG_Pane* pane;
  bool starting;
  bool asynchronous;
  int32_t code, first, count;
};

struct PaneNotice {
  MSG_Pane* pane;
  int32_t code;
  uintptr_t value;
};

std::vector<std::string>& Alerts();
std::vector<PaneNotice>& Notices();
std::vector<int32_t>& BiffStates();
std::vector<ListCall>& ListCalls();

}  // namespace panes_test
