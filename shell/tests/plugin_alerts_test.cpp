// The plug-in host's two alerts in a browser window of the program's own
// toolkit set-up (its fallback resources): an embed whose plug-in library
// cannot be loaded any more, and data of a type no plug-in takes. Each
// dialog shows the host's text, and none of its labels shows its widget
// name.
#include <gtest/gtest.h>
#include "plugins/tests/testplugin.h"
#include "shell/tests/shellx.h"
#include "tests/support/slotsnapshot.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include "layout/layout.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "plugins/nphost.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feplugins.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"
#include "xdialogs/xdplugins.h"

namespace {

class PluginAlerts : public shelltest::XSuite {
 protected:
  cvtest::SlotSnapshot slots;  // the alert and plug-in slots are this suite's
  static void SetUpTestSuite() {
    toolkit_ = new cvtest::XToolkit;
    if (!toolkit_->Start("corvanis", fe_fallbackResources)) return;
    fe_appContext = toolkit_->app();
    display_ = toolkit_->display();
  }
  static void TearDownTestSuite() { CloseDisplay(); }
  void SetUp() override {
    AssertDisplay();
    shell_ = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, display_, XtNwidth, 300, XtNheight,
                                200, nullptr);
    XtVaCreateManagedWidget("drawingArea", widgetClass, shell_, XtNwidth, 300, XtNheight, 200, nullptr);
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    context_ = fe_MakeContext(VC_Browser, shell_);
    fe_AddLiveContext(context_);
    fe_InstallAlertSlots();
    mkdir((home_ / ".corvanis").c_str(), 0700);
    setenv("HOME", home_.path().c_str(), 1);
    setenv("NPX_PLUGIN_PATH", folder_.path().c_str(), 1);
    fe_ResetPluginList();
    NPH_ResetForTests();
    fe_InstallPluginSlots();
    NPH_InstallServices();
    NPH_FillBrowserFuncTable();
    NPH_RegisterConverters();
  }
  void TearDown() override {
    NPH_ResetForTests();
    fe_ResetPluginList();
    slots.Restore();
    unsetenv("NPX_PLUGIN_PATH");
    if (context_ && fe_ContextIsLive(context_)) fe_DisposeContext(context_);
  }
  // The error dialog shell the alert popped up on the window, or null.
  Widget ErrorDialog() {
    for (Cardinal i = shell_->core.num_popups; i-- > 0;) {
      Widget p = shell_->core.popup_list[i];
      if (!p->core.being_destroyed && XmIsDialogShell(p) && strcmp(XtName(p), "error_popup") == 0) return p;
    }
    return nullptr;
  }
  // Motif reads an empty line back as none.
  static std::string OneBreak(std::string text) {
    for (size_t at; (at = text.find("\n\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }
  static std::string MessageOf(Widget dialogShell) {
    Widget box = XtNameToWidget(dialogShell, "*error");
    if (!box && dialogShell && XtIsComposite(dialogShell))
      box = reinterpret_cast<CompositeWidget>(dialogShell)->composite.children[0];
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    // A separator reads back as a line break.
    XmString separator = XmStringSeparatorCreate();
    Arg args[4];
    XtSetArg(args[0], XmNincludeStatus, XmINSERT);
    XtSetArg(args[1], XmNsubstitute, separator);
    XtSetArg(args[2], XmNpattern, const_cast<char*>("\n"));
    XtSetArg(args[3], XmNpatternType, XmCHARSET_TEXT);
    XmParseMapping mapping = XmParseMappingCreate(args, 4);
    XmParseTable table = &mapping;
    char* text =
        s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, table, 1, XmOUTPUT_ALL))
          : nullptr;
    std::string out = text ? text : "";
    XtFree(text);
    XmParseMappingFree(mapping);
    XmStringFree(separator);
    XmStringFree(s);
    return OneBreak(out);
  }
  // The dialog's text, after checking its labels; the dialog goes.
  std::string TakeDialog() {
    Widget dialog = ErrorDialog();
    if (!dialog) return "(no dialog)";
    std::vector<std::string> named;
    int seen = 0;
    cvtest::LabelsShowingTheirNames(dialog, &named, &seen);
    EXPECT_GT(seen, 0);
    // Motif names the message box's own buttons after their stock texts.
    std::erase_if(named, [](const std::string& n) { return n == "OK" || n == "Cancel" || n == "Help"; });
    EXPECT_TRUE(named.empty()) << named.front();
    std::string text = MessageOf(dialog);
    XtDestroyWidget(dialog);
    return text;
  }
  Widget shell_ = nullptr;
  ViewContext* context_ = nullptr;
  cvtest::TempDir home_{"alerthome"};
  cvtest::TempDir folder_{"alertplugins"};
};

TEST_F(PluginAlerts, ALibraryGoneSinceTheScanAndATypeWithoutPluginShowTheirTexts) {
  const std::string link = folder_ / "libcvtest.so";
  ASSERT_EQ(symlink(CV_TEST_PLUGIN, link.c_str()), 0);
  testing::internal::CaptureStderr();
  fe_ScanPlugins();
  ASSERT_EQ(NPH_EnablePluginType(CVTEST_TYPE, "Corvanis Test", true), 0);
  // The library goes before its first instance is wanted.
  ASSERT_EQ(unlink(link.c_str()), 0);
  LO_Item element{};
  char type[] = "type";
  char value[] = CVTEST_TYPE;
  char* names[] = {type};
  char* values[] = {value};
  element.type = LO_EMBED;
  element.embed.attributeCount = 1;
  element.embed.attributeNames = names;
  element.embed.attributeValues = values;
  NPH_EmbedApp* app = NPH_EmbedCreate(context_, &element);
  ASSERT_TRUE(app);
  element.embed.feData = app;
  EXPECT_EQ(NPH_EmbedStart(context_, &element, app), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(TakeDialog(),
            OneBreak("Could not load the plug-in 'Corvanis Test' for the MIME type '" CVTEST_TYPE
                     "'.  \n\n  Make sure enough memory is available and that the plug-in is installed correctly."));

  URLRecord* url = NET_AllocURLRecord("http://example.invalid/thing.xyz", 0);
  url->contentType = strdup("application/x-nobody-plays-this");
  EXPECT_EQ(NET_ConverterStreamFor(12, url, context_), nullptr);
  NET_ReleaseURLRecord(url);
  EXPECT_EQ(TakeDialog(), "A plugin for the mime type application/x-nobody-plays-this\nwas not found.");
}

}  // namespace
