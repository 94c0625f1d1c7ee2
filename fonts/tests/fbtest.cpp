// Shared pieces of the font broker's tests (see fbtest.h), and the doubles
// of the calls the broker makes up into the front end and the dialogs.
#include "fonts/tests/fbtest.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "net/nethistory.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace fbtest {
namespace {

// Stands in for a font displayer, the timer calls and the HTML dialog calls, so that tests can see
// what the broker asks for. A call through a fake's method table arrives with the FB_Object
// header, which Self casts back to the enclosing FakeDisplayer; this needs the header to stay its
// first member. The functions then bump counters and answer from the fake's faces, sizes and
// refuse sets. Timers and dialogs are only recorded, in variables shared by the whole test binary,
// so a test has to clear what an earlier one left.
FakeDisplayer* Self(FB_Object* o) { return reinterpret_cast<FakeDisplayer*>(o); }

FB_Object* Query(FB_Object* self, int32_t, const FB_InterfaceId*, FB_ExceptionSlot) { return self; }
// Only counts: reaching zero frees nothing, because the test owns the fakes and a FakeDisplayer
// deletes the renderables it made.
int32_t AddRef(FB_Object* self, int32_t, FB_ExceptionSlot) { return ++self->refCount; }
int32_t Release(FB_Object* self, int32_t, FB_ExceptionSlot) { return --self->refCount; }
uintptr_t Hash(FB_Object* self, int32_t, FB_ExceptionSlot) { return reinterpret_cast<uintptr_t>(self); }
int32_t Equals(FB_Object* self, int32_t, FB_Object* other, FB_ExceptionSlot) { return self == other; }
FB_Object* Clone(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
const char* Describe(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
void Finalize(FB_Object*, int32_t, FB_ExceptionSlot) {}
int32_t Reserved(FB_Object*, int32_t, FB_ExceptionSlot) { return 0; }

double PointSize(FB_Object* self, int32_t, FB_ExceptionSlot) { return reinterpret_cast<FakeRenderable*>(self)->size; }
// Filled by position, so the order has to follow FB_RenderableFontOps. Slots that hold nullptr
// cannot be called at all, while Reserved answers 0.
const FB_RenderableFontOps kRenderableOps = {Query,    AddRef,   Release,   Hash,     Equals,   Clone,    Describe,
                                             Finalize, Reserved, PointSize, Reserved, nullptr,  Reserved, Reserved,
                                             Reserved, Reserved, Reserved,  Reserved, Reserved, nullptr};

// The handle is a heap int used only as a non-null token. handlesOut goes up here and down in
// ReleaseHandle, so a test that ends with 0 has shown that handles were given back as often as
// they were taken.
FB_FontHandle FindFont(FB_Object* self, int32_t, FB_Object*, FB_Object* request, const char*, FB_ExceptionSlot) {
  FakeDisplayer* d = Self(self);
  d->findCalls++;
  FB_AttributeValue name = FBC(request, FB_MatchInfoOps, attributeValue, FB_ATTR_NAME);
  // The null check comes first, since looking up a null name would build a std::string from a null
  // pointer.
  if (!name.text || !d->faces.count(name.text)) return nullptr;
  d->handlesOut++;
  return new int(1);
}
FB_FontHandle FontFromFile(FB_Object*, int32_t, FB_Object*, const char*, const char*, const char*, FB_ExceptionSlot) {
  return nullptr;
}
FB_Object* NewFontStream(FB_Object*, int32_t, FB_Object*, const char*, FB_ExceptionSlot) { return nullptr; }
// Returns a malloc'd copy with one extra slot for the closing -1: sizes {10, 12} become 10, 12,
// -1, and an empty vector gives just -1.
FB_SizeList HandleSizes(FB_Object* self, int32_t, FB_Object*, FB_FontHandle, FB_ExceptionSlot) {
  FakeDisplayer* d = Self(self);
  auto* list = static_cast<double*>(std::malloc((d->sizes.size() + 1) * sizeof(double)));
  for (size_t i = 0; i < d->sizes.size(); i++) list[i] = d->sizes[i];
  list[d->sizes.size()] = -1.0;
  return list;
}
int32_t ReleaseHandle(FB_Object* self, int32_t, FB_FontHandle h, FB_ExceptionSlot) {
  Self(self)->released++;
  Self(self)->handlesOut--;
  delete static_cast<int*>(h);
  return 0;
}
int32_t HandleQuery(FB_Object*, int32_t, FB_FontHandle, FB_ExceptionSlot) { return 1; }
FB_Object* Renderable(FB_Object* self, int32_t, FB_Object*, FB_FontHandle, double size, FB_ExceptionSlot) {
  FakeDisplayer* d = Self(self);
  // Counted before the refusal check, so a test can tell a displayer that was asked and answered
  // null from one that was skipped.
  d->renderCalls++;
  if (d->refuse.count(size)) return nullptr;
  auto* r = new FakeRenderable{{&kRenderableOps, 1, nullptr}, size};
  d->madeRenderables.push_back(&r->header);
  return &r->header;
}
const char* Name(FB_Object* self, int32_t, FB_ExceptionSlot) { return Self(self)->name.c_str(); }
const char* Description(FB_Object* self, int32_t, FB_ExceptionSlot) { return Self(self)->description.c_str(); }
const char* Mime(FB_Object* self, int32_t, FB_ExceptionSlot) { return Self(self)->mime.c_str(); }
FB_Object** ListFonts(FB_Object* self, int32_t, FB_Object*, FB_Object*, FB_ExceptionSlot) {
  FakeDisplayer* d = Self(self);
  d->listCalls++;
  // calloc with one slot more than there are faces leaves the last pointer null, which ends the
  // list.
  auto** list = static_cast<FB_Object**>(std::calloc(d->faces.size() + 1, sizeof(FB_Object*)));
  size_t i = 0;
  for (const std::string& face : d->faces) {
    const int32_t numbers[7] = {};
    list[i++] = FbNewMatchInfo(face.c_str(), nullptr, nullptr, numbers, nullptr);
  }
  return list;
}
// Ignores the requested font and gives the same list as for a handle.
FB_SizeList ListSizes(FB_Object* self, int32_t op, FB_Object* rc, FB_Object*, FB_ExceptionSlot ex) {
  return HandleSizes(self, op, rc, nullptr, ex);
}

const FB_DisplayerObjectOps kFakeOps = {Query,         AddRef,      Release,       Hash,        Equals,
                                        Clone,         Describe,    Finalize,      FindFont,    FontFromFile,
                                        NewFontStream, HandleSizes, ReleaseHandle, HandleQuery, Renderable,
                                        Name,          Description, Mime,          ListFonts,   ListSizes};

std::map<uint32_t, Timer> g_timers;
// Ids start at 1 and are not reset when a test clears the pending timers, so an old id does not
// match a newer timer.
uint32_t g_nextTimer = 1;
DialogRecord g_dialog;

}  // namespace

FakeDisplayer::FakeDisplayer(std::string displayerName) : name(std::move(displayerName)) {
  header = {&kFakeOps, 1, nullptr};
}

FakeDisplayer::~FakeDisplayer() {
  for (FB_Object* r : madeRenderables) delete reinterpret_cast<FakeRenderable*>(r);
}

FakeDisplayer* FakeOf(FB_Object* o) { return Self(o); }

// Only name and weight vary. Two requests for the same name are therefore alike, which the cache
// tests rely on; the caller releases the result.
FB_Object* MatchInfo(FB_Object* consumer, const char* name, int32_t weight) {
  return FBC(Utility(consumer), FB_UtilityOps, newMatchInfo, name, nullptr, "iso-8859-1", weight, 1, 1, 2, 2, 0, 0);
}

// The major type is fixed at 1 and the words are zero, so contexts made here differ only by minor
// type.
FB_Object* XContext(FB_Object* consumer, int32_t minor) {
  const uintptr_t words[3] = {0, 0, 0};
  return FBC(Utility(consumer), FB_UtilityOps, newRenderingContext, 1, minor, words, 3);
}

std::map<uint32_t, Timer>& PendingTimers() { return g_timers; }
void FireTimer(uint32_t id) {
  auto it = g_timers.find(id);
  ASSERT_NE(it, g_timers.end());
  // Copied and erased before the call, so the timer fires once and the callback may add or remove
  // timers, even clear the map, without touching an entry still in use.
  Timer t = it->second;
  g_timers.erase(it);
  t.callback(t.closure);
}

DialogRecord& LastDialog() { return g_dialog; }

// The document a test says a context shows: the history table's current page.
void ShowDocument(ViewContext* context, const std::string& address) {
  // Lives as long as the process and is keyed by the context's address, so a test should clear its
  // entry before the context goes away; a later context at the same address would inherit the
  // document.
  static std::map<ViewContext*, std::string> shown;
  static bool installed = false;
  if (!installed) {
    installed = true;
    NET_HistoryOps ops{};
    ops.currentAddress = [](ViewContext* cx) {
      auto it = shown.find(cx);
      // The pointer belongs to the map's string and holds only until the next ShowDocument for
      // that context.
      return it == shown.end() ? nullptr : it->second.c_str();
    };
    NET_InstallHistoryOps(ops);
  }
  if (address.empty()) shown.erase(context);
  else shown[context] = address;
}

std::string StubModulePath() { return FB_STUB_MODULE; }
std::string XCoreModulePath() { return FB_XCORE_MODULE; }

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  // An empty source counts as failure too, because inserting a stream buffer that yields no
  // characters sets failbit on the output.
  return in.good() && out.good();
}

bool LibraryLoaded(const std::string& path) {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so asking does not load it.
  // A handle obtained this way adds a reference, which dlclose has to drop again.
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

}  // namespace fbtest

// ---- doubles of the up-calls ---------------------------------------------------------
static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  // Nothing runs by itself: the delay is just stored, and the callback waits for FireTimer.
  uint32_t id = fbtest::g_nextTimer++;
  fbtest::g_timers[id] = {callback, closure, milliseconds};
  return id;
}
// False for an id that has already fired or was never given out.
static bool TestTimerRemove(uint32_t timerId) { return fbtest::g_timers.erase(timerId) > 0; }

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  ops.timerRemove = TestTimerRemove;
  FE_InstallEventOps(ops);
});

// Carries nothing but the message id, for ShowDialog to record.
struct HtmlDialogTemplate {
  int id;
};
namespace {
HtmlDialogTemplate* NewTemplate(XPMessageId id) { return new HtmlDialogTemplate{id}; }
void SetTemplateArg(HtmlDialogTemplate*, int n, const char* text) {
  // Only argument 0 is kept, as the page body; the text is copied, so the caller may free it
  // afterwards.
  if (n == 0) fbtest::g_dialog.body = text;
}
// Records the call and returns no dialog state. The template is read but not deleted, which leaves
// that to the freeTemplate call.
HtmlDialogState* ShowDialog(ViewContext*, const HtmlDialogDescriptor* d, XPMessageId title, HtmlDialogTemplate* t,
                            void*) {
  fbtest::g_dialog.shown++;
  fbtest::g_dialog.templateId = t->id;
  fbtest::g_dialog.titleId = title;
  fbtest::g_dialog.width = d->width;
  fbtest::g_dialog.height = d->height;
  fbtest::g_dialog.buttons = d->buttons;
  return nullptr;
}
void FreeTemplate(HtmlDialogTemplate* t) { delete t; }
const FE_AtStart kDialogsInstalled([] {
  FE_SecurityOps ops{};
  ops.newTemplate = NewTemplate;
  ops.setTemplateArg = SetTemplateArg;
  ops.show = ShowDialog;
  ops.freeTemplate = FreeTemplate;
  FE_InstallSecurityOps(ops);
});
}  // namespace
