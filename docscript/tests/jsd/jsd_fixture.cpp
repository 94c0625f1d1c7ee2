// A stand-in outside debugger library for the debugger tests: it records
// every call it gets in a log the test reads back by name. Built without
// JSD_AppendSourceText (JSD_FIXTURE_PARTIAL) it lacks an entry point.
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string gLog;
int gContext;
int gSource;
struct UserCallbacks {
  unsigned size;
  void* (*setContext)(void*);
};
}  // namespace

extern "C" {

const char* jsd_fixture_log() { return gLog.c_str(); }

void JSD_SetUserCallbacks(void* runtime, void* record, void** context) {
  auto* callbacks = static_cast<UserCallbacks*>(record);
  gLog += runtime ? "callbacks " : "callbacks-without-runtime ";
  if (callbacks && callbacks->size == sizeof(UserCallbacks) && callbacks->setContext &&
      callbacks->setContext(&gContext) == &gContext && context && *context == &gContext)
    gLog += "attached\n";
  else gLog += "refused\n";
}

void* JSD_NewSourceText(void* context, const char* address) {
  gLog += std::string("new ") + (address ? address : "-") + "\n";
  if (context != &gContext || (address && strncmp(address, "refuse:", 7) == 0)) return nullptr;
  return &gSource;
}

#ifndef JSD_FIXTURE_PARTIAL
void* JSD_AppendSourceText(void* context, void* source, const char* text, size_t length, int status) {
  gLog += "append " + std::to_string(status) + " " + (text ? std::string(text, length) : "-") + "\n";
  return context == &gContext ? source : nullptr;
}
#endif
}
