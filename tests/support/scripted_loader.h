// A scripted URL loader for tests of code that loads through the front end
// (FE_OpenURLInContext): loads are only recorded, and the test ends each
// one, running the record's pre-exit routine as the network library would
// and then releasing the record as the window's exit does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct URLRecord;
struct ViewContext;

namespace scripted_loader {

struct Load {
  URLRecord* record;
  ViewContext* context;
  std::string address;
};

// Loads started and not yet finished, oldest first.
std::vector<Load>& Pending();
// Every address ever started, in order.
std::vector<std::string>& Started();
// The answer of the next starts (0 by default; negative refuses them).
void SetStartResult(int result);
// The next start runs a load that ends at once with the status and error
// text, as a window's load of an unknown host does: the record's pre-exit
// routine runs, the text is alerted as the window's exit does, and the
// start answers the status.
void FailNextAtOnce(int32_t status, const char* errorText);
// Ends the oldest pending load with the status; false when none waits.
bool FinishNext(int32_t status);
void Reset();
// Puts the loader back in the window table's slot, after a test that
// installed a double of its own there.
void Install();

}  // namespace scripted_loader
