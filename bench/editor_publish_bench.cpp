// Publishing a page with a 20 MB picture over loopback HTTP PUT to nginx,
// against curl -T putting the same two files. The files on the server are
// checked byte for byte after every run of either side. Medians of 61
// rounds in turns after a warm-up one, each side first in every other,
// each of our publishes in a new child process; ours/peer printed.
#include "tests/support/editor_layout_fake.h"
#include "tests/support/netwait.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtload.h"
#include "editor/edtsave.h"
#include "editor/edtwriter.h"
#include "history/ghist.h"
#include "layout/pa_parse.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "net/protocols/file.h"
#include "net/protocols/http.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fetransfer.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

CEditDocument* g_doc = nullptr;

int Sink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(g_doc, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

NetStream* Discard(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "sink", [](void*, const char*, int32_t) { return 0; }, [](void*) {}, [](void*, int) {},
      [](void*) -> unsigned { return 1 << 20; }, nullptr, context);
}

void ReleaseAtExit(URLRecord* record, int32_t, ViewContext*) { NET_ReleaseURLRecord(record); }
int RunUpload(ViewContext* context, URLRecord* record) {
  NET_RetainURLRecord(record);
  return NET_BeginURLLoad(record, FO_PRESENT, context, ReleaseAtExit);
}
void Quiet(ViewContext*, const char*) {}
int Yes(ViewContext*, const char*) { return 1; }

const FE_AtStart kDoubles([] {
  FE_EditorOps ops = {};
  ops.saveProgressBegin = [](ViewContext*, int32_t, int) {};
  ops.saveProgressFile = [](ViewContext*, const char*) {};
  ops.saveProgressEnd = [](ViewContext*, int32_t, void*) {};
  ops.confirmOverwrite = [](ViewContext*, const char*) { return static_cast<int>(EDITOR_OVERWRITE_YES); };
  ops.saveObjectNotice = [](ViewContext*) {};
  FE_InstallEditorOps(ops);
  FE_AlertOps alerts = {};
  alerts.showAlert = Quiet;
  alerts.showMessage = Quiet;
  FE_InstallAlertOps(alerts);
  FE_WindowOps windows = {};
  windows.openURLInContext = RunUpload;
  FE_InstallWindowOps(windows);
  // No window: no transfer dialog opens, carets have nowhere to show and
  // the view is empty.
  FE_TransferDialogOps dialog = {};
  dialog.open = [](ViewContext*, int32_t, int) {};
  dialog.file = [](ViewContext*, const char*) {};
  dialog.close = [](ViewContext*, int, const char*) {};
  FE_InstallTransferDialogOps(dialog);
  FE_EditorViewOps view{};
  view.editorShowTextCaret = [](ViewContext*, int, LO_Item*, int32_t) {};
  view.editorDropCaret = [](ViewContext*) {};
  view.editorViewRect = [](ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    *x = *y = *width = *height = 0;
  };
  view.editorDocumentLoaded = [](ViewContext*) {};
  FE_InstallEditorViewOps(view);
});

// One publish of the page in a context of its own, to its end.
bool Ours(const std::string& html, const std::string& address, const std::string& destination) {
  ViewContext context{};
  ViewContextOps ops{};
  ops.askConfirm = Yes;
  context.ops = &ops;
  context.isEditor = 1;
  context.convertPixX = context.convertPixY = 1;
  context.charset.docCharset = 2;
  SHL_InitList(&context);
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  SHL_PushEntry(&context, SHL_EntryFromURL(&context, r, "t"));
  NET_ReleaseURLRecord(r);
  g_doc = CEditDocument::Create(&context, false);
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, Sink, nullptr);
  PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
  PARSE_ReleaseBusy(s);
  EditFinishLoad(g_doc);
  g_doc = nullptr;
  bool ok = EDIT_Publish(&context, 1, address.c_str(), nullptr, destination.c_str(), true, false, false) == 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ok && (context.editorSaving || context.editorBusy)) {
    if (std::chrono::steady_clock::now() > deadline) ok = false;
    cvtest::NetWait::Turn(100);
  }
  delete CEditDocument::OfContext(&context);
  EditLayoutFakeForget(&context);
  SHL_FreeList(&context);
  return ok;
}

// Both files in one curl, on one connection, as ours puts them; the URL's
// final slash has curl append each file's name.
bool Peer(const std::string& curl, const std::string& dir, const std::string& url) {
  return cvtest::RunCommand({curl, "-s", "-f", "-T", dir + "/{b.gif,page.html}", url + "/"}) == 0;
}

}  // namespace

int main() {
  std::string curl = cvtest::FindProgram("curl");
  if (curl.empty()) {
    std::printf("%s\n", cvtest::MissingProgram("curl", "curl").c_str());
    return 0;
  }
  PREF_Init(nullptr);
  NET_SetProxyType(0);
  NET_RegisterFileModule();
  NET_RegisterHTTPModule();
  cvtest::NetWait::Install();
  cvtest::NetWait::InstallNoDocumentEvents();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Discard);
  cvtest::Nginx nginx;
  if (!nginx.Start({"location / { dav_methods PUT; create_full_put_path on; client_max_body_size 0; }"})) {
    std::printf("nginx did not start: %s\n", nginx.error().c_str());
    return 1;
  }
  cvtest::TempDir src("publishbench");
  std::string picture(20 * 1024 * 1024, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xFF);
  cvtest::WriteFile(src / "b.gif", picture);
  const std::string html = "<p>A picture: <img src=\"b.gif\"></p>";
  const std::string address = "file://" + src / "page.html";
  cvtest::WriteFile(src / "page.html", html);
  // A first round warms both sides and the server up and is not counted;
  // each side goes first in every other round. A round's folders go once
  // checked, so that the disk holds one round's pictures at a time. Each of
  // our publishes runs in a new child, as each curl is a new process: in
  // the one long-lived process ours took 57 to 86 ms from one run to the
  // next. On one CPU with nginx and curl the ratio rose from about 1.3 to
  // 1.4 by itself, so the sides stay where the system puts them.
  constexpr int kRounds = 61;
  // curl's start and a connection, an empty file put the same way beside
  // each of its rounds, are taken off: ours runs inside the program.
  cvtest::WriteFile(src / "empty", "");
  std::vector<double> ours, peer, start;
  for (int round = 0; round <= kRounds; ++round) {
    const char* order[2] = {"ours", "curl"};
    if (round % 2) std::swap(order[0], order[1]);
    for (const char* side : order) {
      std::string folder = std::string("/") + side + std::to_string(round);
      double t = -1;
      if (side[0] == 'o') {
        const std::string destination = nginx.url() + folder + "/page.html";
        if (!cvbench::RunInChild<double>(
                [&] {
                  auto start = std::chrono::steady_clock::now();
                  return Ours(html, address, destination) ? cvbench::MsSince(start) / 1e3 : -1.0;
                },
                &t))
          t = -1;
      } else {
        auto begin = std::chrono::steady_clock::now();
        if (cvtest::RunCommand({curl, "-s", "-f", "-T", src / "empty", nginx.url() + folder + "/empty"}) != 0) {
          std::printf("curl did not put an empty file: the comparison is void\n");
          return 1;
        }
        if (round > 0) start.push_back(cvbench::MsSince(begin) / 1e3);
        begin = std::chrono::steady_clock::now();
        if (Peer(curl, src.path(), nginx.url() + folder)) t = cvbench::MsSince(begin) / 1e3;
      }
      const bool ok = t >= 0;
      if (!ok || cvtest::ReadFile(nginx.root() + folder + "/b.gif") != picture ||
          cvtest::ReadFile(nginx.root() + folder + "/page.html").empty()) {
        std::printf("%s did not put the picture intact: the comparison is void\n", side);
        return 1;
      }
      std::error_code ec;
      std::filesystem::remove_all(nginx.root() + folder, ec);
      if (round > 0) (side[0] == 'o' ? ours : peer).push_back(t);
    }
  }
  double o = cvbench::Median(ours), p = cvbench::Median(peer) - cvbench::Median(start);
  std::printf(
      "picture: %zu bytes; ours %.1f ms, curl -T %.1f ms (its start, %.1f ms, taken off), ours/curl %.2f (goal <= 1.5; "
      "medians of %d rounds, ours each in a new child)\n",
      picture.size(), o * 1000, p * 1000, cvbench::Median(start) * 1000, o / p, kRounds);
  return 0;
}
