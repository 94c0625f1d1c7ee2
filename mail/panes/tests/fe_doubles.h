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

// Points the profile at a test's own folder for the object's life, then back
// at the binary's: the folder is gone after the test, and a later test in the
// same process would write its caches and logs nowhere.
class ProfileDirectory {
 public:
  explicit ProfileDirectory(const std::string& path);
  ~ProfileDirectory();
  ProfileDirectory(const ProfileDirectory&) = delete;
  ProfileDirectory& operator=(const ProfileDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace panes_test
