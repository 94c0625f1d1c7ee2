// The built-in about: data: the pictures, photo and sound with their types
// and sizes, exact names, the photo served only after its page, and the
// pages an installation replaces with files, whose first three "%s" take the
// version and security line while every other "%" stays as written.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <X11/Xresource.h>

#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "xview/xvabout.h"

namespace {

Widget g_top = nullptr;

struct Served {
  bool any = false, fresh = false;
  std::string data, type;
};

Served Ask(const char* name) {
  const char* data = nullptr;
  const char* type = nullptr;
  int32_t length = -1;
  char* buffer = fe_AboutData(name, &data, &length, &type);
  Served s;
  s.any = data != nullptr;
  s.fresh = buffer != nullptr;
  if (data) s.data.assign(data, static_cast<size_t>(length));
  if (type) s.type = type;
  if (!data) {
    EXPECT_EQ(length, 0) << name;
  }
  fe_FreeAboutData(buffer);
  return s;
}

}  // namespace

// The installation directory comes from the top-level shell's resources.
static _WidgetRec* TestTopLevelShell() { return g_top; }

namespace {

TEST(AboutData, PicturesSoundAndNamesAsStored) {
  struct Case {
    const char* name;
    size_t size;
    const char* type;
    const char* starts;
  };
  const Case cases[] = {
      {"logo", 7631, "image/gif", "GIF89a"},   {"skein", 4114, "image/gif", "GIF89a"},
      {"mixer", 2569, "image/gif", "GIF89a"},  {"ok", 1092, "image/gif", "GIF89a"},
      {"new", 2148, "image/gif", "GIF89a"},    {"hello", 788, "image/gif", "GIF89a"},
      {"editor", 1190, "image/gif", "GIF89a"}, {"mail", 1740, "image/gif", "GIF89a"},
      {"book", 1315, "image/gif", "GIF89a"},   {"loader", 1846, "image/gif", "GIF89a"},
      {"cache", 1733, "image/gif", "GIF89a"},  {"inside", 4598, "image/gif", "GIF89a"},
      {"script", 5375, "image/gif", "GIF89a"}, {"java-cup", 6073, "image/gif", "GIF89a"},
      {"plug", 5401, "image/gif", "GIF89a"},   {"chime", 915, "audio/basic", ".snd"},
  };
  for (const Case& c : cases) {
    Served s = Ask(c.name);
    ASSERT_TRUE(s.any) << c.name;
    EXPECT_FALSE(s.fresh) << c.name << ": static data";
    EXPECT_EQ(s.data.size(), c.size) << c.name;
    EXPECT_EQ(s.type, c.type) << c.name;
    EXPECT_EQ(s.data.compare(0, strlen(c.starts), c.starts), 0) << c.name;
  }
  EXPECT_EQ(Ask("logo").data.back(), ';') << "the GIF trailer ends the picture";

  // Names are exact: another case is just an unknown name, which gets the
  // page for names nobody knows; one name gives nothing at all; "blank" is
  // an empty page.
  Served upper = Ask("LOGO");
  EXPECT_EQ(upper.type, "text/html");
  EXPECT_NE(upper.data.find("<HTML>"), std::string::npos);
  EXPECT_EQ(Ask("no such page").data, upper.data);
  EXPECT_FALSE(Ask("quiet").any);
  Served blank = Ask("blank");
  EXPECT_TRUE(blank.any);
  EXPECT_TRUE(blank.data.empty());
  EXPECT_EQ(blank.type, "text/html");

  // The photo only once its page has been shown in this run.
  static bool crewShown = false;
  if (!crewShown) {
    EXPECT_FALSE(Ask("crew-photo").any);
  }
  crewShown = true;
  Served crew = Ask("crew");
  EXPECT_NE(crew.data.find("about:crew-photo"), std::string::npos);
  Served photo = Ask("crew-photo");
  ASSERT_EQ(photo.data.size(), 278u);
  EXPECT_EQ(photo.type, "image/jpeg");
  EXPECT_EQ(static_cast<unsigned char>(photo.data[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(photo.data[1]), 0xD8);
  EXPECT_EQ(static_cast<unsigned char>(photo.data[277]), 0xD9);
  EXPECT_EQ(fe_AboutData(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(AboutData, InstalledPagesReplaceTheBuiltInOnesAndFillOnlyThreeMarkers) {
  xvtest::Server* server = xvtest::Server::Get("1024x768x24");
  ASSERT_NE(server, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
  char dir[] = "/tmp/xvabout-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  auto write = [&](const char* name, const std::string& text) {
    FILE* f = fopen((std::string(dir) + "/" + name).c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  };
  write("about", "A %s B %s C %s D %d %n %s %% %");
  write("mail.msg", std::string(30000, 'x'));
  g_top = server->top();
  XrmDatabase db = XtDatabase(server->display());
  XrmPutLineResource(&db, (std::string("Corvanis.appDir: ") + dir).c_str());

  Served about = Ask("");
  EXPECT_TRUE(about.fresh);
  EXPECT_EQ(about.type, "text/html");
  const std::string security = "This version supports domestic security with ";
  ASSERT_EQ(about.data.rfind("A 4.73 B 4.73 C " + security, 0), 0u) << about.data;
  EXPECT_NE(about.data.find(", . D %d %n %s %% %"), std::string::npos) << about.data;
  // Files are read at most 20000 bytes, once: a change later is not seen.
  Served mail = Ask("mail.msg");
  EXPECT_EQ(mail.type, "message/rfc822");
  EXPECT_EQ(mail.data, std::string(20000, 'x'));
  write("about", "changed");
  EXPECT_EQ(Ask("").data, about.data);
  // A missing file gives the built-in page; the splash page's markers are
  // filled the same way.
  Served plugins = Ask("plugins");
  EXPECT_NE(plugins.data.find("<TITLE>Plug-ins</TITLE>"), std::string::npos);
  Served splash = Ask("splash");
  EXPECT_NE(splash.data.find("Corvanis 4.73"), std::string::npos);
  EXPECT_NE(splash.data.find(security), std::string::npos);
  EXPECT_EQ(splash.data.find("%s"), std::string::npos);

  XrmPutLineResource(&db, "Corvanis.appDir: /usr/lib/X11/corvanis");
  g_top = nullptr;
  for (const char* name : {"about", "mail.msg"}) unlink((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}

}  // namespace

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.topLevelShell = TestTopLevelShell;
  FE_InstallShellOps(ops);
});
