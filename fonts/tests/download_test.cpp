// A document font downloaded from nginx on loopback through the network
// library's HTTP module: served as text/plain, its type comes from the .pfr
// extension, the stub module's font stream takes the data, and the font
// joins the window's document fonts as it arrives.
#include "fonts/tests/fbtest.h"
#include "tests/support/nginx_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fonts/fbroker.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/protocols/http.h"
#include "runtime/viewcontext.h"

using namespace fbtest;

namespace {

TEST(DocumentFontDownload, PfrServedAsTextPlainArrivesOnTheWindow) {
  if (cvtest::FindProgram("nginx").empty()) GTEST_SKIP() << cvtest::MissingProgram("nginx", "nginx-light");
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"location / { types { text/plain pfr; } }"})) << nginx.error();
  // A body of one read: one that needs a second read does not reach its end
  // under these bare polls yet.
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/doc.pfr", "STUBFONT!!"));
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/bad.pfr", "not a font"));

  NET_ShutdownNetLib();
  NET_RegisterHTTPModule();
  NET_FreeConverterRegistry();
  FB_Object* consumer = FbCreateBroker(nullptr);
  ASSERT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, registerModule, StubModulePath().c_str()), 0);
  FB_RegisterStreamConverters();

  ViewContextOps ops{};
  ViewContext window{};
  window.ops = &ops;
  FB_Object* u = Utility(consumer);
  EXPECT_EQ(FBC(u, FB_UtilityOps, loadDocumentFont, &window, (nginx.url() + "/doc.pfr").c_str(), 2), 0);
  EXPECT_EQ(FBC(u, FB_UtilityOps, loadDocumentFont, &window, (nginx.url() + "/bad.pfr").c_str(), 2), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (FbBrokerOf(consumer)->displayers[0]->openStreams > 0 || window.documentFontsArrived == 0) {
    if (std::chrono::steady_clock::now() > deadline) break;
    if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (int i = 0; i < 200; i++) NET_PollConnections(-1, 2);  // let the second load end too
  EXPECT_EQ(window.documentFontsArrived, 1) << "the font that is not one fails";
  ASSERT_NE(window.documentFonts, nullptr);
  ASSERT_EQ(window.documentFonts->fonts.size(), 1u);
  FB_Object* font = window.documentFonts->fonts[0];
  EXPECT_EQ(FBC(font, FB_FontOps, fontState), 1);
  EXPECT_EQ(FbFontOf(font)->source, nginx.url() + "/doc.pfr");
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsArrived, &window), 1);

  EXPECT_EQ(FBC(u, FB_UtilityOps, releaseDocumentFonts, &window), 0);
  EXPECT_EQ(FbBrokerOf(consumer)->displayers[0]->openStreams, 0);
  NET_ShutdownNetLib();
  NET_FreeConverterRegistry();
  FbRelease(consumer);
  PendingTimers().clear();
}

}  // namespace
