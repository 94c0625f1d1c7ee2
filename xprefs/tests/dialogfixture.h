// The preferences dialog under Xvfb with the compiled-in fallback texts, on
// a preference file of its own in a temporary folder: the fixture the
// dialog and page tests share.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"
#include "xprefs/tests/prefsfile.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <X11/Intrinsic.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include "prefs/prefapi.h"
#include "xprefs/prefsdialog.h"
#include "xprefs/prefsrecord.h"
#include "xview/xvfont.h"

namespace xptest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A text field's value; the toolkit's copy is freed at once.
inline std::string FieldText(Widget w) {
  char* text = XmTextFieldGetString(w);
  std::string s = text ? text : "";
  XtFree(text);
  return s;
}

class PrefsDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    fe_ScanFonts(x_->display());
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    char dir[] = "/tmp/xprefs-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    xptest::prefsPath = dir_ + "/preferences.js";
    std::ofstream(xptest::prefsPath) << "// Corvanis User Preferences\n"
                                     << "user_pref(\"browser.cache.disk_cache_size\", 5000);\n";
    PREF_Init(xptest::prefsPath.c_str());
    PREF_WriteBool("li.ui.enabled", false);
    fe_globalPrefs = fe_PrefsRecord();
    fe_ReadAllPrefRows(&fe_globalPrefs);
  }
  void TearDown() override {
    if (dialog_) dialog_->cancel();
    x_->Drain();
    PREF_Cleanup();
    std::string cmd = "rm -rf " + dir_;
    (void)system(cmd.c_str());
  }
  VOR_PrefsDialog* Open(const char* select) {
    dialog_ = fe_OpenPreferencesOn(x_->top(), nullptr, "Appearance\0Advanced\0", select);
    x_->WaitViewable(dialog_->dialogWidget());
    return dialog_;
  }
  Widget Find(const char* name) { return XtNameToWidget(dialog_->dialogWidget(), name); }
  // A click in the middle of a widget (a gadget clicks through its parent).
  void ClickOn(Widget w) {
    Widget window = XtIsWidget(w) ? w : XtParent(w);
    Position x = 0, y = 0;
    if (!XtIsWidget(w)) XtVaGetValues(w, XmNx, &x, XmNy, &y, nullptr);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    x_->Click(window, x + width / 2, y + height / 2);
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) x_->Key(static_cast<KeySym>(*p));
  }
  // The 1-based position of the first list row that holds the text (0:
  // none).
  static int RowWith(Widget list, const std::string& text) {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    int row = 0;
    std::string rows;
    for (int i = 0; i < count && !row; ++i) {
      char* item = static_cast<char*>(
          XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      if (std::string(item).find(text) != std::string::npos) row = i + 1;
      rows += std::string(item) + "\n";
      XtFree(item);
    }
    if (!row) ADD_FAILURE() << "no row holds " << text << "\n" << rows;
    return row;
  }
  // The Applications page opened and the helper editor on the row that
  // holds the text; null when there is none.
  Widget OpenHelperEditor(const std::string& rowText) {
    Open("Applications");
    x_->Drain();
    Widget list = Find("*helperApp");
    int row = RowWith(list, rowText);
    if (!row) return nullptr;
    XmListSelectPos(list, row, True);
    ClickOn(Find("*editButton"));
    x_->Drain();
    return XtNameToWidget(XtParent(dialog_->dialogWidget()), "*prefsApplEdit");
  }
  void Ok() {
    ClickOn(dialog_->okButton());
    x_->Drain();
    dialog_ = nullptr;
  }

  static inline cvtest::XToolkit* x_ = nullptr;
  std::string dir_;
  VOR_PrefsDialog* dialog_ = nullptr;
};

}  // namespace xptest
