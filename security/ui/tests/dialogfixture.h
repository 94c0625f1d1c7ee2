// The HTML dialog engine over the token fixture, with the windows, timers
// (run at once), alerts and display stream as doubles: every dialog shown is
// recorded with its title and page, and answers are the form posts the
// pages would make.
#pragma once

#include <gtest/gtest.h>
#include "security/ui/tests/tokenfixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"

namespace suitest {

// One call of the show function. The state is whatever the real call returned, null included, and
// it is not owned here.
struct Shown {
  HtmlDialogState* state;
  XPMessageId title;
};

// The doubles are lambdas without captures and cannot see the fixture, so they write to this one
// shared record. It outlives the single test, which is why SetUp empties it.
struct DialogRecord {
  std::vector<std::string> pages;  // every page written, in order
  std::vector<Shown> shown;        // one-page dialogs, in order
  std::vector<std::string> alerts;
  std::vector<std::string> opened;    // "target address" of loads the dialogs opened
  std::vector<ViewContext*> windows;  // dialog windows, in order of opening
  // The engine's own show function, to which the recording double passes its calls on.
  decltype(FE_SecurityOps::show) realShow = nullptr;
  static DialogRecord& Get() {
    static DialogRecord r;
    return r;
  }
};

// Replaces the front end around the real dialog engine. A test starts a dialog, looks at what was
// recorded, and answers with Answer or AnswerPanel, which hand a form post straight to the
// engine's reply handlers.
struct DialogFixture : TokenFixture {
  ViewContext window{};
  ViewContextOps windowOps{};
  DialogRecord& rec = DialogRecord::Get();

  void SetUp() override {
    TokenFixture::SetUp();
    // A fatal failure or skip in the base SetUp returns from that function alone, so it has to be
    // checked before going on.
    if (HasFatalFailure() || IsSkipped()) return;
    rec.pages.clear();
    rec.shown.clear();
    rec.alerts.clear();
    rec.opened.clear();
    rec.windows.clear();
    FE_WindowOps w{};
    // The context is zeroed and stays allocated until TearDown. Since the close double does
    // nothing, a test can still look at a window after its dialog has closed.
    w.newWindowContext = [](ViewContext*, URLRecord*, const char*, WindowChrome*) {
      auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
      DialogRecord::Get().windows.push_back(c);
      return c;
    };
    w.closeContextWindow = [](ViewContext*) {};
    w.screenDimensions = [](ViewContext*, int32_t* width, int32_t* height) { *width = 1024, *height = 768; };
    w.readWindowChrome = [](ViewContext*, WindowChrome* chrome) { *chrome = WindowChrome{}; };
    w.openURLInContext = [](ViewContext*, URLRecord* url) {
      // A load without a window target is recorded with a leading space, as " address".
      DialogRecord::Get().opened.push_back(std::string(url->windowTarget ? url->windowTarget : "") + " " +
                                           url->address);
      return 0;
    };
    FE_InstallWindowOps(w);
    FE_EventOps e{};
    // The callback runs before this returns, so work the engine puts on a timer is finished by the
    // time the engine's call comes back to the test.
    e.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t) -> uint32_t {
      fn(closure);
      return 1;
    };
    FE_InstallEventOps(e);
    FE_AlertOps a{};
    a.showAlert = [](ViewContext*, const char* text) { DialogRecord::Get().alerts.push_back(text ? text : ""); };
    FE_InstallAlertOps(a);
    // Opening a stream starts a new entry, and pieces go to the newest entry. This keeps pages
    // apart as long as one is written out before the next stream opens, which the immediate timers
    // allow. The large room reported means the writer need not wait.
    sui::SetStreamFactoryForTest([](ViewContext* win, URLRecord*) {
      DialogRecord::Get().pages.emplace_back();
      return NET_MakeStream(
          "page",
          [](void*, const char* b, int32_t n) {
            DialogRecord::Get().pages.back().append(b, size_t(n));
            return 0;
          },
          [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, nullptr, win);
    });
    FE_SecurityOps ops{};
    HDLG_InstallServices(&ops);
    // This must be set before the double below can be called, since the double forwards to it.
    rec.realShow = sui::OpenDialogUnwatched;
    sui::SetShowForTest(
        [](ViewContext* c, const HtmlDialogDescriptor* desc, XPMessageId title, HtmlDialogTemplate* t, void* data) {
          HtmlDialogState* s = DialogRecord::Get().realShow(c, desc, title, t, data);
          DialogRecord::Get().shown.push_back({s, title});
          return s;
        });
    FE_InstallSecurityOps(ops);
    window.ops = &windowOps;
    // The list refers to a member of this fixture, so TearDown has to take it out before the
    // fixture is destroyed.
    XP_ContextListAdd(&window);
  }
  void TearDown() override {
    XP_ContextListRemove(&window);
    sui::SetStreamFactoryForTest(nullptr);
    sui::SetShowForTest(nullptr);
    FE_ResetWindowOps();
    FE_ResetEventOps();
    FE_ResetAlertOps();
    FE_ResetSecurityOps();
    // The windows the double made are the fixture's.
    for (ViewContext* c : rec.windows) free(c);
    rec.windows.clear();
    TokenFixture::TearDown();
  }
  HtmlDialogState* Last() { return rec.shown.empty() ? nullptr : rec.shown.back().state; }
  XPMessageId LastTitle() { return rec.shown.empty() ? 0 : rec.shown.back().title; }
  const std::string& LastPage() {
    // The function returns a reference, so the case without pages needs a string that outlives the
    // call.
    static const std::string none;
    return rec.pages.empty() ? none : rec.pages.back();
  }
  static void Post(const char* address, const std::string& data, ViewContext* from, bool panel) {
    URLRecord* r = NET_AllocURLRecord(address, 0);
    r->postData = strdup(data.c_str());
    r->postDataLength = int32_t(data.size());
    if (panel) HDLG_HandlePanelReply(r, from);
    else HDLG_HandleDialogReply(r, from);
    NET_ReleaseURLRecord(r);
  }
  // The post comes from the dialog's own window, because the engine ignores an answer from another
  // one. With fields "button=OK" the data is "handle=", the handle text and "&button=OK".
  void Answer(HtmlDialogState* state, const std::string& fields) {
    ASSERT_NE(state, nullptr);
    Post("internal-dialog-handler", std::string("handle=") + HDLG_HandleText(state) + "&" + fields,
         HDLG_DialogWindow(state), false);
  }
  // A multi-page dialog's answer, its handle read from the latest page
  // written into its window.
  void AnswerPanel(ViewContext* panelWindow, const std::string& fields) {
    const std::string& page = LastPage();
    size_t at = page.find("name=\"handle\" value=\"");
    ASSERT_NE(at, std::string::npos) << page;
    // The searched text is 21 characters long, so the handle starts at + 21, and it is 32
    // characters long. The page written last must be the panel's own, or the handle of another
    // dialog would be sent.
    Post("internal-panel-handler", "handle=" + page.substr(at + 21, 32) + "&" + fields, panelWindow, true);
  }
};

}  // namespace suitest
