// A directory lookup started from the security pages shows its progress
// dialog while it runs, and what follows the lookup waits until that dialog
// is gone; a Cancel while the lookup still runs lets it end unseen.
#include <gtest/gtest.h>
#include "security/ui/tests/dialogfixture.h"

#include <string>
#include <vector>

#include "security/ui/suicertldap.h"

namespace {

std::vector<std::string> g_after;

struct LookupProgress : suitest::DialogFixture {
  CertLookupRequest* Start(int fetch) {
    g_after.clear();
    // Nothing listens on port 1: the lookup fails once it runs.
    CertLookupRequest* r =
        SUI_NewCertLookupRequest(&window, &window, "127.0.0.1", 1, "dc=example,dc=com", "mail", false, fetch);
    r->names = {"ann@example.com"};
    r->results.assign(1, std::string());
    r->after = [](CertLookupRequest* request) {
      g_after.push_back(request->status == kLookupDone ? "done" : "failed");
      SUI_CertLookupFinish(request);
    };
    SUI_StartCertLookup(r);
    return r;
  }
  std::string Pages() {
    std::string all;
    for (const std::string& p : rec.pages) all += p;
    return all;
  }
  // The progress dialog's Cancel, as its page's form posts it.
  void CancelProgress(ViewContext* progress) {
    const std::string page = Pages();
    size_t at = page.rfind("name=\"handle\" value=\"");
    ASSERT_NE(at, std::string::npos) << page;
    Post("internal-dialog-handler", "handle=" + page.substr(at + 21, 32) + "&button=Cancel", progress, false);
  }
};

TEST_F(LookupProgress, TheDialogShowsTheSearchOrThePublicationAndWhatFollowsWaitsForIt) {
  struct {
    int fetch;
    const char* text;
  } cases[] = {{1, "Searching Directory"}, {0, "Sending to Directory"}};
  for (const auto& c : cases) {
    rec.pages.clear();
    rec.alerts.clear();
    CertLookupRequest* r = Start(c.fetch);
    ViewContext* progress = r->progress;
    ASSERT_NE(progress, nullptr) << c.text;
    EXPECT_NE(Pages().find(c.text), std::string::npos) << Pages();
    // Whether the lookup has ended or not, nothing follows while the
    // dialog is up.
    EXPECT_TRUE(g_after.empty()) << c.text;
    const bool ended = r->status != kLookupRunning;
    CancelProgress(progress);
    if (ended) {
      EXPECT_EQ(g_after, std::vector<std::string>{"failed"}) << c.text;
    } else {
      // Cancelled while it ran: the lookup ends without its results or
      // a failure alert.
      EXPECT_TRUE(g_after.empty()) << c.text;
      EXPECT_TRUE(r->cancelled) << c.text;
      SUI_CertLookupFinish(r);
    }
  }
}

}  // namespace
