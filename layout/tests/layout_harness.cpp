#include "layout/tests/layout_harness.h"

#include <algorithm>
#include <set>

#include "docscript/lkscript.h"
#include "history/ghist.h"
#include "runtime/xp_observer.h"

namespace lotest {

TestView* TestView::current = nullptr;
std::vector<std::string> visited;

std::vector<ImageRequestCall> imageRequests;
int releasedRequests = 0;
int staleReleases = 0;
int (*loadHook)(URLRecord*, int32_t, ViewContext*, NetExitRoutine) = nullptr;
bool refuseImageRequests = false;
int32_t iconWidth = 20, iconHeight = 20;
std::vector<std::vector<int32_t>> imagePaints;

namespace {
// Keeps requests by address, so a pointer can be looked up without being read, even after its
// memory is freed.
std::set<IMG_ImageRequest*>& LiveRequests() {
  static std::set<IMG_ImageRequest*> live;
  return live;
}
}  // namespace

// A message for a request that was released, or not made here, is dropped before the pointer is
// read. data is a copy, so filling in its request leaves the caller's struct alone.
void SendImageMessage(IMG_ImageRequest* request, int32_t message, IMG_MessageData data) {
  if (!LiveRequests().count(request)) return;
  data.request = request;
  XP_ObserverListNotify(request->observers, message, &data);
}

// Requests still live stay in the live set, so releasing one after a reset adds to
// releasedRequests and not to staleReleases. loadHook and visited keep their values.
void ResetImageLibrary() {
  imageRequests.clear();
  releasedRequests = 0;
  staleReleases = 0;
  refuseImageRequests = false;
  iconWidth = iconHeight = 20;
  imagePaints.clear();
}

namespace {

TestView* V() { return TestView::current; }

void StartDocumentView(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  V()->calls.push_back("startDocumentView");
  *w = V()->width;
  *h = V()->height;
  *mw = V()->marginWidth;
  *mh = V()->marginHeight;
}
void SetTitle(ViewContext*, const char* title) {
  V()->calls.push_back("setDocumentTitle");
  // A null title is stored as an empty string; titleSet tells that case from no call at all.
  V()->title = title ? title : "";
  V()->titleSet = true;
}
void LaidOut(ViewContext*) { V()->calls.push_back("documentLaidOut"); }
int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  m->leftBearing = 0;
  // Capped to fit 16 bits: 3276 bytes give 32760 and pass unchanged, 3277 give 32770 and become
  // 32767. width keeps the full value.
  m->rightBearing = static_cast<int16_t>(m->width > 32767 ? 32767 : m->width);
  ++V()->measureCalls;
  // Runs once the metrics are filled in and the call is counted, so a hook can use measureCalls to
  // act on a chosen measurement.
  if (V()->onMeasure) V()->onMeasure(V());
  return 0;
}
void SetDimension(ViewContext*, int, int32_t w, int32_t h) {
  V()->calls.push_back("setDocDimension");
  V()->docWidth = w;
  V()->docHeight = h;
}
void SetPosition(ViewContext*, int, int32_t x, int32_t y) {
  V()->calls.push_back("setDocPosition");
  V()->viewX = x;
  V()->viewY = y;
}
void GetPosition(ViewContext*, int, int32_t* x, int32_t* y) {
  *x = V()->viewX;
  *y = V()->viewY;
}
void ClearView(ViewContext*, int) { V()->calls.push_back("clearView"); }
void BeginPre(ViewContext*) { V()->calls.push_back("beginPreformatted"); }
void EndPre(ViewContext*) { V()->calls.push_back("endPreformatted"); }
void DrawEdge(ViewContext*, int, LO_Item*) { V()->calls.push_back("edge"); }

}  // namespace

TestView::TestView() {
  ops.startDocumentView = StartDocumentView;
  ops.setDocumentTitle = SetTitle;
  ops.documentLaidOut = LaidOut;
  ops.measureText = Measure;
  ops.setDocDimension = SetDimension;
  ops.setDocPosition = SetPosition;
  ops.getDocPosition = GetPosition;
  ops.clearView = ClearView;
  ops.beginPreformatted = BeginPre;
  ops.endPreformatted = EndPre;
  ops.drawEdge = DrawEdge;
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  current = this;
}

TestView::~TestView() {
  // Layout is torn down while current still points here, so a slot called on the way finds its
  // view. The check below keeps a view created later as the current one.
  LO_DestroyDocumentLayout(&context);
  if (current == this) current = nullptr;
}

int TestView::LoadPieces(const std::vector<std::string>& pieces, const char* address, int32_t lineLimit) {
  URLRecord* url = NET_AllocURLRecord(address, 0);
  if (url) url->lineLimit = lineLimit;
  int status = LoadRecord(url, pieces);
  if (url) NET_ReleaseURLRecord(url);
  return status;
}

int TestView::LoadRecord(URLRecord* url, const std::vector<std::string>& pieces) {
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, LO_TakeParserTag, url);
  if (!s) return -207;
  // With no pieces this 1 is the result. The first negative status ends the feeding and is passed
  // to the abort; otherwise the stream is finished normally and the last status is returned.
  int status = 1;
  for (const std::string& p : pieces) {
    status = PARSE_Tokenize(s, p.data(), static_cast<int32_t>(p.size()));
    if (status < 0) break;
  }
  if (status < 0) PARSE_AbortStream(s, status);
  else PARSE_ReleaseBusy(s);
  return status;
}

std::vector<LO_Item*> TestView::Elements() {
  std::vector<LO_Item*> out;
  LO_DocState* s = Main();
  if (!s) return out;
  if (s->lineCount > 1)
    for (LO_Item* e = s->lineIndex[0]; e; e = e->any.next) out.push_back(e);
  for (LO_Item* e = s->lineHead; e; e = e->any.next) out.push_back(e);
  return out;
}

std::vector<LO_Item*> TestView::Texts() {
  std::vector<LO_Item*> out;
  for (LO_Item* e : Elements())
    if (e->type == LO_TEXT) out.push_back(e);
  return out;
}

bool TestView::Called(const std::string& name) const {
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

}  // namespace lotest

// Document events the tests look for.
std::vector<unsigned> gLayoutTestEvents;
std::vector<int> gLayoutTestEventFlags;  // beside each event
// Only records: the callback is not run. Both vectors grow together, so index i in one matches
// index i in the other and they must be cleared together.
static void FakePostDocumentEvent(ViewContext*, uint32_t eventType, void (*)(void*), void*, int32_t, int flag) {
  gLayoutTestEvents.push_back(eventType);
  gLayoutTestEventFlags.push_back(flag);
}

// The script side's entry points answer with these in the whole binary.
[[maybe_unused]] const bool kScriptDoublesInstalled = [] {
  lk_testDoubles.postDocumentEvent = FakePostDocumentEvent;
  return true;
}();

// Window resets posted for new documents (the link wraps the call).
std::vector<ViewContext*> gLayoutTestWindowResets;
std::vector<ViewContext*> gLayoutTestKeptWindows;  // posted with a non-zero value: nothing reset
// The linker's wrap option redirects calls by mangled name, so the symbol spells out the parameter
// types and has to change whenever the wrapped function's signature does.
extern "C" void __wrap__Z18lk_PostWindowResetP11ViewContextiPK9URLRecord(ViewContext* context, int32_t value,
                                                                         const URLRecord*) {
  (value == 0 ? gLayoutTestWindowResets : gLayoutTestKeptWindows).push_back(context);
}

int GH_VisitedState(const char* address) {
  for (const std::string& v : lotest::visited)
    if (v == address) return 1;
  return -1;
}

// The image library's request calls, answered by the harness. Requests the
// harness did not make (tests pass stand-in pointers) are left alone.
extern "C" IMG_ImageRequest*
__wrap__Z16IMG_RequestImagePKcP16IMG_DisplayGroupP14XPObserverListPK9IMG_PixeljjPK14IMG_NetContext(
    const char* url, IMG_DisplayGroup* group, XPObserverList* observers, const IMG_Pixel* background, uint32_t width,
    uint32_t height, const IMG_NetContext* net) {
  using namespace lotest;
  // A refused request is not recorded, and the observer list stays untouched with the caller. On
  // success the list belongs to the request and is freed on release.
  if (refuseImageRequests || !group) return nullptr;
  auto* r = static_cast<IMG_ImageRequest*>(calloc(1, sizeof(IMG_ImageRequest)));
  r->group = group;
  r->observers = observers;
  if (observers) XP_ObserverListSetSubject(observers, r);
  LiveRequests().insert(r);
  ImageRequestCall call;
  call.address = url ? url : "";
  // -1 marks a request made without a net context.
  call.method = net ? net->reloadMethod : -1;
  call.hasBackground = background != nullptr;
  if (background) {
    call.background[0] = background->red;
    call.background[1] = background->green;
    call.background[2] = background->blue;
  }
  call.width = width;
  call.height = height;
  call.request = r;
  imageRequests.push_back(call);
  return r;
}

extern "C" void __wrap__Z23IMG_ReleaseImageRequestP16IMG_ImageRequest(IMG_ImageRequest* r) {
  using namespace lotest;
  if (!r) return;
  if (!LiveRequests().count(r)) {
    ++staleReleases;
    return;
  }
  IMG_MessageData d{};
  d.request = r;
  // Observers hear of the destruction while the request is still live and readable. Their list,
  // the live entry and the memory go only afterwards.
  XP_ObserverListNotify(r->observers, IMG_MsgDestroyed, &d);
  XP_ObserverListFree(r->observers);
  LiveRequests().erase(r);
  free(r);
  ++releasedRequests;
}

extern "C" void __wrap__Z21IMG_GetIconDimensionsP16IMG_DisplayGroupiPiS1_(IMG_DisplayGroup*, int32_t, int32_t* w,
                                                                          int32_t* h) {
  *w = lotest::iconWidth;
  *h = lotest::iconHeight;
}
