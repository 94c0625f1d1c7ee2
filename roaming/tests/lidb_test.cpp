// The roaming state file: exact bytes written, read back, and the cases that
// must load nothing (another server or user, no "Clients:" line).
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include "roaming/lidb.h"

namespace {

// A null stamp leaves the pointer unset, which is not the same as an empty string. The golden text
// shows such a stamp as an empty field between tabs.
std::unique_ptr<LIdbFile> File(const char* name, const char* label, const char* path, const char* server,
                               const char* local) {
  auto f = std::make_unique<LIdbFile>();
  f->name = name;
  f->label = label;
  f->localPath = path;
  if (server) f->serverStamp = std::make_unique<std::string>(server);
  if (local) f->localStamp = std::make_unique<std::string>(local);
  return f;
}

// A file record has five fields separated by tabs: name, label, local path, server stamp, local
// stamp. A folder line has three, and the records after it belong to that folder. The cookies line
// keeps its tabs although both stamps are missing.
const char kGolden[] =
    "Version: 1.1\n"
    "SessionID: http://store/roam/ann\n"
    "Clients: \n"
    "liprefs\tUser Preferences\t/p/liprefs.js\t915246245\t915246000\n"
    "cookies\tCookies File\t/p/cookies\t\t\n"
    "Folder: news\tNews\t/p/news\n"
    "news/a\ta\t/p/news/a\tUNKNOWN\t7\n";

TEST(RoamingState, WritesTheGoldenBytesAndReadsThemBack) {
  cvtest::TempDir dir;
  LIdb db;
  db.setSessionID("http://store/roam/ann");
  db.addClient(File("liprefs", "User Preferences", "/p/liprefs.js", "915246245", "915246000"));
  db.addClient(File("cookies", "Cookies File", "/p/cookies", nullptr, nullptr));
  auto folder = std::make_unique<LIdbFolder>();
  folder->name = "news";
  folder->label = "News";
  folder->localPath = "/p/news";
  folder->addFile(File("news/a", "a", "/p/news/a", "UNKNOWN", "7"));
  // The database takes ownership, so the folder must be filled before this call; the local pointer
  // is null afterwards.
  db.addFolder(std::move(folder));
  std::string path = dir / "locindep.dat";
  ASSERT_EQ(db.write(path.c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(path), kGolden);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  LIdb back;
  // The identifier has to be set before reading, since read compares it with the one in the file
  // to decide whether the records are loaded.
  back.setSessionID("http://store/roam/ann");
  ASSERT_EQ(back.read(path.c_str()), 0);
  ASSERT_EQ(back.clients.size(), 2u);
  EXPECT_EQ(*back.findFile("liprefs")->serverStamp, "915246245");
  EXPECT_EQ(back.findFile("news/a")->label, "a");
  EXPECT_EQ(back.findFolder("news")->files.size(), 1u);
  EXPECT_EQ(back.format(), kGolden);
}

struct LoadCase {
  const char* why;
  const char* session;  // the database's identifier
  std::string text;
  size_t clients;
};

// Records are dropped only when both sides have an identifier and the two differ: S against T
// loads 0, while an empty or null one on either side loads 1. Without the "Clients:" line the
// record is not read at all.
TEST(RoamingState, LoadsOnlyWhatBelongsToThisStore) {
  const std::string records = "Clients: \nbookmarks\tBookmarks File\t/p/b.html\t1\t2\n";
  const LoadCase cases[] = {
      {"same session", "S", "Version: 1.1\nSessionID: S\n" + records, 1},
      {"another server or user", "S", "Version: 1.1\nSessionID: T\n" + records, 0},
      {"no identifier in the file", "S", "Version: 1.1\nSessionID: \n" + records, 1},
      {"no identifier in the database", nullptr, "Version: 1.1\nSessionID: T\n" + records, 1},
      {"no Clients: line", "S", "Version: 1.1\nSessionID: S\nbookmarks\ta\tb\tc\td\n", 0},
      {"CR LF line ends", "S", "Version: 1.1\r\nSessionID: S\r\nClients: \r\nbookmarks\tB\t/p\t1\t2\r\n", 1},
  };
  for (const LoadCase& c : cases) {
    LIdb db;
    db.setSessionID(c.session);
    db.parse(c.text);
    EXPECT_EQ(db.clients.size(), c.clients) << c.why;
    if (c.clients) {
      // The local stamp is the last field of the line, so a carriage return left over from a CR LF
      // ending would show here as "2" with an extra character.
      EXPECT_EQ(*db.findFile("bookmarks")->localStamp, "2") << c.why;
    }
  }
}

TEST(RoamingState, ShortLinesLongLinesAndFolders) {
  LIdb db;
  // Long enough that a reader with a small fixed line buffer would cut the path or split the
  // record in two.
  std::string longPath(5000, 'x');
  db.parse("Clients: \nbare\nname\tlabel\t" + longPath + "\t1\t2\nFolder: f\tF\t/p/f\nf/x\tx\t/p/f/x\t3\t4\n");
  // The first record has a name and no tabs at all; it must still become a file, with both stamps
  // unset.
  LIdbFile* bare = db.findFile("bare");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->serverStamp);
  EXPECT_FALSE(bare->localStamp);
  EXPECT_EQ(db.findFile("name")->localPath, longPath);  // taken whole
  // Only "bare" and "name" count as clients; "f/x" came after the folder line.
  EXPECT_EQ(db.clients.size(), 2u);
  // A record after the folder line belongs to the folder.
  EXPECT_EQ(db.findFolder("f")->files.size(), 1u);
  // Both findFile and removeFile reach into folders, so the caller need not know where a file is
  // kept.
  EXPECT_TRUE(db.removeFile(db.findFile("f/x")));
  EXPECT_FALSE(db.findFile("f/x"));
  EXPECT_EQ(db.findItem("f"), db.findFolder("f"));
}

TEST(RoamingState, AMissingFileReadsAsFailure) {
  LIdb db;
  EXPECT_EQ(db.read("/nonexistent/locindep.dat"), -1);
  EXPECT_TRUE(db.clients.empty());
}

}  // namespace
