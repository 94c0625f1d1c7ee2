#include "layout/tests/layout_harness.h"

#include <algorithm>

#include "docscript/lkscript.h"
#include "history/ghist.h"

namespace lotest {

TestView* TestView::current = nullptr;
std::vector<std::string> visited;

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
  m->rightBearing = static_cast<int16_t>(m->width > 32767 ? 32767 : m->width);
  ++V()->measureCalls;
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
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  current = this;
}

TestView::~TestView() {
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
void lk_PostDocumentEvent(ViewContext*, unsigned eventType, void*, void*, void*, int) {
  gLayoutTestEvents.push_back(eventType);
}

int GH_VisitedState(const char* address) {
  for (const std::string& v : lotest::visited)
    if (v == address) return 1;
  return -1;
}
