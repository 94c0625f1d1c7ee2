// Shared pieces of the font broker's tests: a displayer object that lives in
// the test (registered as a static displayer) and counts what it is asked,
// a fresh broker per test, recorded timers and HTML dialogs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fonts/fbint.h"
#include "fonts/fbmodule.h"

namespace fbtest {

struct FakeDisplayer {
  FB_Object header;
  std::string name;
  std::string description = "A fake displayer";
  std::string mime = "application/x-fake:fk:Fake font:enable;";
  std::set<std::string> faces;  // request names it serves
  std::vector<double> sizes = {10.0, 12.0};
  std::set<double> refuse;  // sizes renderableFontFor answers null for
  int findCalls = 0;
  int renderCalls = 0;
  int listCalls = 0;
  int released = 0;
  int handlesOut = 0;
  std::vector<FB_Object*> madeRenderables;

  explicit FakeDisplayer(std::string displayerName);
  ~FakeDisplayer();
  FB_Object* object() { return &header; }
};

// A renderable font of a fake: the broker holds none of its references.
struct FakeRenderable {
  FB_Object header;
  double size;
};

// Finds the object of a fake in the test's list (the fakes outlive brokers).
FakeDisplayer* FakeOf(FB_Object* o);

// Utility interface of the broker a consumer belongs to.
inline FB_Object* Utility(FB_Object* consumer) { return &FbBrokerOf(consumer)->utility; }
inline FB_Object* Registry(FB_Object* consumer) { return &FbBrokerOf(consumer)->registry; }

FB_Object* MatchInfo(FB_Object* consumer, const char* name, int32_t weight = 400);
FB_Object* XContext(FB_Object* consumer, int32_t minor = 0);

// Timers the broker started and cancelled (FE_TimerAdd/FE_TimerRemove).
struct Timer {
  void (*callback)(void*);
  void* closure;
  uint32_t ms;
};
std::map<uint32_t, Timer>& PendingTimers();
void FireTimer(uint32_t id);

// The last HTML dialog the broker opened.
struct DialogRecord {
  int shown = 0;
  int templateId = 0;
  int titleId = 0;
  std::string body;
  int width = 0, height = 0, buttons = 0;
};
DialogRecord& LastDialog();

// Makes the window's session history show the address (none when empty).
void ShowDocument(ViewContext* context, const std::string& address);

// Paths of the test modules built beside the tests.
std::string StubModulePath();
std::string XCoreModulePath();
// Copies a file (keeping nothing but its bytes); false on failure.
bool CopyFile(const std::string& from, const std::string& to);
// True while the shared library at path is loaded in this process.
bool LibraryLoaded(const std::string& path);

}  // namespace fbtest
