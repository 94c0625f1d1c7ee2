// Test view for layout: measureText gives 10 px a byte, ascent 10, descent
// 2; every other slot the tests look at records its call. One view at a
// time (the slots are plain functions, so they find it through a global).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "image/imglib.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace lotest {

// Addresses the test's global history holds (GH_VisitedState answers 1).
extern std::vector<std::string> visited;

// The image library as layout's tests see it (the test link wraps its
// request calls): each request is recorded and stays live until released;
// messages are sent to its observers as the library would.
struct ImageRequestCall {
  std::string address;
  int32_t method = 0;
  bool hasBackground = false;
  uint8_t background[3] = {0, 0, 0};
  uint32_t width = 0, height = 0;
  IMG_ImageRequest* request = nullptr;
};
extern std::vector<ImageRequestCall> imageRequests;
extern int releasedRequests;
extern int staleReleases;  // releases of a request already freed
extern bool refuseImageRequests;
extern int32_t iconWidth, iconHeight;  // every icon's size
// Loads layout starts reach this when set (its answer is returned);
// otherwise every load fails at once.
extern int (*loadHook)(URLRecord* url, int32_t format, ViewContext* context, NetExitRoutine exit);
// IMG_DisplayImage calls: x, y, xOffset, yOffset, width, height.
extern std::vector<std::vector<int32_t>> imagePaints;
void SendImageMessage(IMG_ImageRequest* request, int32_t message, IMG_MessageData data = {});
void ResetImageLibrary();

struct TestView {
  ViewContext context{};
  ViewContextOps ops{};
  int32_t width = 600, height = 400, marginWidth = 0, marginHeight = 0;
  std::vector<std::string> calls;
  int32_t docWidth = -1, docHeight = -1;
  int32_t viewX = 0, viewY = 0;  // the view's document position
  std::string title;
  bool titleSet = false;
  int measureCalls = 0;
  // Called from measureText (layout measures during text flow), so a test
  // can act from inside layout.
  void (*onMeasure)(TestView*) = nullptr;

  TestView();
  ~TestView();
  static TestView* current;

  // Lays out a document written in the given pieces; the last status the
  // stream returned.
  int LoadPieces(const std::vector<std::string>& pieces, const char* address = "http://host/doc.html",
                 int32_t lineLimit = 0);
  int Load(const std::string& html) { return LoadPieces(std::vector<std::string>{html}); }
  // The same for a request of the caller's (which keeps its reference).
  int LoadRecord(URLRecord* url, const std::vector<std::string>& pieces);

  LO_PageState* Page() { return LO_LookupPageState(context.documentId); }
  LO_DocState* Main() { return LO_MainDocState(&context); }
  // Every element of the main document in order, the open line included.
  std::vector<LO_Item*> Elements();
  std::vector<LO_Item*> Texts();
  bool Called(const std::string& name) const;
};

}  // namespace lotest
