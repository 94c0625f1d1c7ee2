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

std::vector<std::string>& Alerts();
std::vector<ListCall>& ListCalls();

}  // namespace panes_test
