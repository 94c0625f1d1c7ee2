// Content types at start-up: the default encoding filters give their
// suffixes (duplicates kept) and a malformed line is reported; the user's
// mime.types and mailcap named in the preference record are read, so their
// types are known by suffix at the first start; a type defined in
// preferences registers its viewer; the record's environment defaults.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "net/netfiletypes.h"
#include "net/netlater.h"
#include "net/netmailcap.h"
#include "net/netstream.h"
#include "prefs/prefapi.h"
#include "runtime/xp_list.h"
#include "shell/fe_entry.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xprefs/prefsrecord.h"

namespace {

class ContentTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(PREF_Init(nullptr), 1); }
};

std::vector<std::string> Suffixes() {
  std::vector<std::string> out;
  for (const char* const* s = fe_EncodingFilterSuffixes(); s && *s; ++s) out.push_back(*s);
  return out;
}

}  // namespace

TEST_F(ContentTypes, DefaultFiltersAndAMalformedLine) {
  fe_RegisterEncodingFilters(
      "x-compress :  : .Z : uncompress -c\ncompress :  : .Z : uncompress -c\n"
      "x-gzip : : .z,.gz : gzip -cdq\ngzip : : .z,.gz : gzip -cdq");
  EXPECT_EQ(Suffixes(), (std::vector<std::string>{".Z", ".Z", ".z", ".gz", ".z", ".gz"}));
  testing::internal::CaptureStderr();
  fe_RegisterEncodingFilters("x-bad : three : fields\n  \n x-ok : : .ok : cat");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unparsable encoding filter spec: x-bad : three : fields"), std::string::npos) << err;
  EXPECT_EQ(Suffixes(), (std::vector<std::string>{".ok"}));
}

TEST_F(ContentTypes, UserFilesAreReadAtTheFirstStart) {
  cvtest::TempDir dir;
  std::ofstream(dir / ".mime.types") << "#--Corvanis MIME Information\n"
                                        "type=application/x-corvtest desc=\"Test\" exts=\"corvt\"\n";
  std::ofstream(dir / ".mime.types.old") << "application/x-oldstyle oldst ost\n";
  std::ofstream(dir / ".mailcap") << "application/x-corvtest; cat %s\n";
  fe_globalPrefs.setText("helpers.private_mime_types_file", dir / ".mime.types");
  fe_globalPrefs.setText("helpers.global_mime_types_file", dir / ".mime.types.old");
  fe_globalPrefs.setText("helpers.private_mailcap_file", dir / ".mailcap");
  fe_globalPrefs.setText("helpers.global_mailcap_file", "");
  // A type defined in preferences, with a viewer.
  PREF_WriteString("mime.x_pngview.mimetype", "image/x-prefpng");
  PREF_WriteString("mime.x_pngview.extension", "ppng,pp");
  PREF_WriteInt("mime.x_pngview.load_action", 1);
  PREF_WriteString("mime.x_pngview.x_appname", "xv");
  PREF_WriteString("mime.x_pngview.description", "Pref PNG");
  fe_FillConverterRegistry();
  ContentInfo* info = NET_TypeRecordForName("report.corvt");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->contentType, nullptr);
  EXPECT_STREQ(info->contentType, "application/x-corvtest");
  info = NET_TypeRecordForName("a.oldst");
  ASSERT_NE(info->contentType, nullptr);
  EXPECT_STREQ(info->contentType, "application/x-oldstyle");
  EXPECT_TRUE(NET_HasViewerForType("application/x-corvtest"));
  TypeRecord* pref = NET_TypeRecordForType("image/x-prefpng");
  ASSERT_NE(pref, nullptr);
  ASSERT_EQ(pref->extensionCount, 2);
  EXPECT_STREQ(pref->extensions[1], "pp");
  EXPECT_TRUE(NET_HasViewerForType("image/x-prefpng"));
  // Registering again (the helper page's OK) leaves one record per type.
  fe_FillConverterRegistry();
  int count = 0;
  XPObjectList* cursor = NET_TypeRecordList();
  while (void* o = cursor ? XP_ListStepObject(&cursor) : nullptr)
    count += static_cast<TypeRecord*>(o)->info.contentType &&
             std::string(static_cast<TypeRecord*>(o)->info.contentType) == "image/x-prefpng";
  EXPECT_EQ(count, 1);
  PREF_RemoveBranch("mime.x_pngview");
  NET_SaveMailcap(nullptr);
  NET_SaveFileTypes(nullptr);
}

TEST_F(ContentTypes, EnvironmentGivesDefaults) {
  setenv("http_proxy", "http://proxy.example/", 1);
  setenv("WWW_HOME", "http://start.example/", 1);
  fe_PrefsRecord r;
  fe_ReadPrefsRecord(&r);
  EXPECT_EQ(r.text("network.proxy.http"), "proxy.example:80");
  EXPECT_EQ(r.text("browser.startup.homepage"), "http://start.example/");
  // A value the user saved wins over the environment's default.
  PREF_WriteString("browser.startup.homepage", "http://mine.example/");
  fe_ReadPrefsRecord(&r);
  EXPECT_EQ(r.text("browser.startup.homepage"), "http://mine.example/");
  unsetenv("http_proxy");
  unsetenv("WWW_HOME");
  PREF_ClearUserPref("browser.startup.homepage");
}
