/*
 * Static initializers here put test functions into the front end's event and editor view tables,
 * so what the editor asks of its front end lands in this file. Timers wait in a queue until
 * FireTimers runs them, caret calls are logged as strings, and the load and defaults calls are
 * counted. All of it is process-wide state shared by the tests in the binary, so a test that reads
 * it starts from ResetFrontEnd.
 */
#include "editor/tests/fe_doubles.h"

#include <algorithm>

#include "layout/layout.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace edtest {

// The list is built on first use, so a timer added from another file's static initializer still
// finds it constructed.
std::vector<PendingTimer>& Timers() {
  static std::vector<PendingTimer> timers;
  return timers;
}
std::vector<std::string> caretCalls;
int loadedCalls = 0, defaultsCalls = 0;
int32_t viewX = 0, viewY = 0, viewWidth = 600, viewHeight = 300;

int FireTimers() {
  std::vector<PendingTimer> due;
  // Taking the whole queue first lets a callback add timers without invalidating the loop. Timers
  // in the taken batch can no longer be removed, as TestTimerRemove looks in the new queue. They
  // run in the order they were added, whatever their delay.
  due.swap(Timers());
  for (const PendingTimer& t : due) t.callback(t.closure);
  return static_cast<int>(due.size());
}

void ResetFrontEnd() {
  Timers().clear();
  caretCalls.clear();
  loadedCalls = defaultsCalls = 0;
  viewX = viewY = 0;
  viewWidth = 600;
  viewHeight = 300;
}

}  // namespace edtest

using edtest::Timers;

// Ids keep counting across ResetFrontEnd, so an id held from an earlier test does not match a
// newer timer.
static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  static uint32_t next = 1;
  Timers().push_back({next, callback, closure, milliseconds});
  return next++;
}

static bool TestTimerRemove(uint32_t id) {
  auto& t = Timers();
  auto it = std::find_if(t.begin(), t.end(), [id](const edtest::PendingTimer& p) { return p.id == id; });
  if (it == t.end()) return false;
  t.erase(it);
  return true;
}

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  ops.timerRemove = TestTimerRemove;
  FE_InstallEventOps(ops);
});

static void TestEditorShowTextCaret(ViewContext*, int, LO_Item*, int32_t offset) {
  edtest::caretCalls.push_back("text " + std::to_string(offset));
}
static void TestEditorShowImageCaret(ViewContext*, LO_Item*, int position) {
  edtest::caretCalls.push_back("image " + std::to_string(position));
}
static void TestEditorShowElementCaret(ViewContext*, LO_Item*, int position) {
  edtest::caretCalls.push_back("element " + std::to_string(position));
}
static void TestEditorDropCaret(ViewContext*) { edtest::caretCalls.push_back("drop"); }
// 10 px a character, the element's own height.
static int TestEditorCaretPosition(ViewContext*, const EditorCaretPosition* p, int32_t* x, int32_t* top,
                                   int32_t* bottom) {
  // A result of 0 leaves the outputs unset. The caret stands one pixel left of its place: text at
  // x 8 with offset 3 gives 8 + 30 - 1 = 37, while another kind of element ignores the offset and
  // gives 7.
  if (!p || !p->element) return 0;
  *x = p->element->any.x + (p->element->type == LO_TEXT ? 10 * p->offset : 0) - 1;
  *top = p->element->any.y;
  *bottom = p->element->any.y + p->element->any.height;
  return 1;
}
static void TestEditorViewRect(ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *x = edtest::viewX;
  *y = edtest::viewY;
  *width = edtest::viewWidth;
  *height = edtest::viewHeight;
}
static void TestEditorNewDocumentDefaults(ViewContext*) { edtest::defaultsCalls++; }
static void TestEditorDocumentLoaded(ViewContext*) { edtest::loadedCalls++; }

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_EditorViewOps ops = {};
    ops.editorShowTextCaret = TestEditorShowTextCaret;
    ops.editorShowImageCaret = TestEditorShowImageCaret;
    ops.editorShowElementCaret = TestEditorShowElementCaret;
    ops.editorDropCaret = TestEditorDropCaret;
    ops.editorCaretPosition = TestEditorCaretPosition;
    ops.editorViewRect = TestEditorViewRect;
    ops.editorNewDocumentDefaults = TestEditorNewDocumentDefaults;
    ops.editorDocumentLoaded = TestEditorDocumentLoaded;
    FE_InstallEditorViewOps(ops);
  }
});
