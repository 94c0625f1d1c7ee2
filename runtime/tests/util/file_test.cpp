/*
 * Tests the mapping from a file kind and a name to a path, and the calls built on it: open, stat,
 * truncate, unlink, rename, directory making and removal, temporary names and the newsrc listing.
 * Most tests share a fixture that puts the process-wide directory settings back to known values,
 * then change a setting and compare the mapped string or the state left on disk. Strings returned
 * by the calls belong to the caller and are freed here. The remaining tests cover line reading,
 * name checks, file URLs and home expansion.
 */
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "runtime/xp_file.h"

namespace {

// H is copied once per process, at the first mapping call.
const bool kHomeSet = [] {
  // This runs during static initialisation, before main, so no test can make the first mapping
  // call with another HOME in place.
  setenv("HOME", "/home/u", 1);
  unsetenv("VELLUMO_HOME");
  return true;
}();

std::string Mapped(const char* name, int kind) {
  char* p = XP_FileTypePath(name, kind);
  std::string s = p ? p : "<none>";
  std::free(p);
  return s;
}

// Uses lstat, so a link left in place of a file shows its own mode and not its target's.
int ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The settings and HOME belong to the process and outlive a test, so each is put back before the
// next one rather than after. The news host resolver and the program directory are not among them:
// a test that sets either must clear it itself.
class FileMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHomeSet);
    setenv("HOME", "/home/u", 1);
    XP_SetProfileDirectory(nullptr);
    XP_SetTempDirectorySetting(nullptr);
    XP_SetCacheDirectorySetting(nullptr);
    XP_SetArchiveCacheDirectorySetting(nullptr);
    XP_SetNewsDirectorySetting("/var/news/");
    XP_SetFilePrefReader(nullptr);
    umask(022);
  }
};

// Some rows show a rule. An address book name ending in ".qab", or with no extension, becomes
// ".qa2", while ".db" is kept. A mail summary goes beside its folder, so a name without a
// directory is refused. For an IMAP folder ".." is refused only as a whole path component: "a/.."
// fails but "a..b" passes. In "/a.b/book" the dot belongs to the directory, so ".ldif" is added
// and nothing is replaced.
TEST_F(FileMap, KindPathsUnderHome) {
  // A temporary name this long gives no path at all. A shortened one could be the name of a
  // different file.
  const std::string longName(600, 'n');
  // An empty or null name asks for the kind's own default, where it has one. The bare numbers at
  // the end are kinds that map to nothing.
  const struct {
    int kind;
    const char* name;
    std::string expect;
  } cases[] = {
      {XPFile_Cookies, "", "/home/u/.corvanis/cookies"},
      {XPFile_GlobalHistory, nullptr, "/home/u/.corvanis/history.dat"},
      {XPFile_AddressBookHtml, "", "/home/u/.corvanis/abook.qab"},
      {XPFile_AddressBookHtml, "old.html", "/home/u/.corvanis/old.html"},
      {XPFile_AddressBookDb, "/ab/addrbook.db", "/ab/addrbook.db"},
      {XPFile_AddressBookDb, "/ab/pab.qab", "/ab/pab.qa2"},
      {XPFile_AddressBookDb, "/ab/pab", "/ab/pab.qa2"},
      {XPFile_Temporary, "/x/y", "/x/y"},
      {XPFile_Temporary, "y", "/tmp/y"},
      {XPFile_Temporary, longName.c_str(), "<none>"},  // would cut the name
      {XPFile_CacheFile, "3A/c1", "/tmp/3A/c1"},
      {XPFile_CacheIndex, "", "/home/u/.corvanis/index.db"},
      {XPFile_ArchiveCacheIndex, "", "/home/u/.corvanis/archive.fat"},
      {XPFile_Newsrc, "newshost:119", "/var/news/.newsrc-newshost:119"},
      {XPFile_Newsrc, "", "/var/news/.newsrc"},
      {XPFile_NewsrcTemp, "newshost:119", "/var/news/.newsrc-newshost:119.tmp"},
      {XPFile_NewsrcTemp, "", "/var/news/.newsrc.tmp"},
      {XPFile_SecureNewsrc, "h", "/var/news/.snewsrc-h"},
      {XPFile_NewsgroupList, "h", "/home/u/.corvanis/newsgroups-h"},
      {XPFile_SecureNewsgroupList, "h", "/home/u/.corvanis/snewsgroups-h"},
      {XPFile_NewsDb, "", "/home/u/.corvanis/newsdb"},
      {XPFile_MailSummary, "/m/Inbox", "/m/.Inbox.summary"},
      {XPFile_MailSummary, "Inbox", "<none>"},
      {XPFile_MailRules, "", "/home/u/.corvanis/mailrule"},
      {XPFile_MailRules, "srv", "/home/u/zq_imap/srv/mailrule"},
      {XPFile_NewsRules, "h", "/home/u/.corvanis/xover-cache/hcorvanis-newsrule"},
      {XPFile_XoverCache, "h", "/home/u/.corvanis/xover-cache/h"},
      {XPFile_MailSubfolderDir, "/m/F", "/m/F.sbd/"},
      {XPFile_MailSubfolderDir, "", "<none>"},
      {XPFile_CertDb, "", "/home/u/.corvanis/cert.db"},
      {XPFile_CertDb, "7", "/home/u/.corvanis/cert7.db"},
      {XPFile_KeyDb, "3", "/home/u/.corvanis/key3.db"},
      {XPFile_SignedAppletDb, "", "/home/u/.corvanis/signedapplet.db"},
      {XPFile_Registry, "", "/home/u/.corvanis/registry"},
      {XPFile_Registry, "/r/reg", "/r/reg"},
      {XPFile_VCard, "/a/b.c.txt", "/a/b.c.vcf"},
      {XPFile_VCard, "card", "card.vcf"},
      {XPFile_Ldif, "/a.b/book", "/a.b/book.ldif"},
      {XPFile_ImapRoot, "", "/home/u/zq_imap"},
      {XPFile_ImapFolder, "/INBOX", "/home/u/zq_imap/INBOX"},
      {XPFile_ImapFolder, "a..b", "/home/u/zq_imap/a..b"},
      {XPFile_ImapFolder, "../x", "<none>"},
      {XPFile_ImapFolder, "a/../../b", "<none>"},
      {XPFile_ImapFolder, "a/..", "<none>"},
      {XPFile_ImapFolder, "", "<none>"},
      {XPFile_Pkcs12, "cert.P12", "cert.P12"},
      {XPFile_Pkcs12, "cert", "cert.p12"},
      {XPFile_FolderCache, "", "/home/u/.corvanis/summary.dat"},
      {XPFile_RoamingPrefs, "", "/home/u/.corvanis/liprefs.js"},
      {XPFile_AnyPath, "rel/file", "rel/file"},
      {XPFile_AnyPath, "", "<none>"},
      {5, "x", "<none>"},
      {24, "x", "<none>"},
      {44, "x", "<none>"},
      {50, "x", "<none>"},
      {60, "x", "<none>"},
      {-1, "x", "<none>"},
  };
  for (auto& c : cases)
    EXPECT_EQ(Mapped(c.name, c.kind), c.expect) << "kind " << c.kind << " " << (c.name ? c.name : "(null)");
  // With the slash this is 1101 characters, too long even for the kind that otherwise hands names
  // back unchanged.
  std::string huge(1100, 'p');
  EXPECT_EQ(Mapped(("/" + huge).c_str(), XPFile_AnyPath), "<none>");
}

TEST_F(FileMap, HomeWithTrailingSlashAndSettings) {
  // The slash at the end of HOME must not be doubled in the result.
  setenv("HOME", "/home/u/", 1);
  EXPECT_EQ(Mapped("", XPFile_Cookies), "/home/u/.corvanis/cookies");
  // Without HOME the path starts at the root directory. This also shows that the profile path
  // reads HOME afresh on each call.
  unsetenv("HOME");
  EXPECT_EQ(Mapped("", XPFile_Cookies), "/.corvanis/cookies");
  // A set profile directory replaces the whole "/home/u/.corvanis" part; no ".corvanis" is added
  // below it.
  XP_SetProfileDirectory("/p/prof");
  EXPECT_EQ(Mapped("", XPFile_Cookies), "/p/prof/cookies");
  // One byte more than the longest path, for the terminating null.
  char buf[XP_MAX_PATH + 1];
  EXPECT_STREQ(XP_ProfileDirectory(buf), "/p/prof");
  XP_SetTempDirectorySetting("/t/");
  EXPECT_EQ(Mapped("y", XPFile_Temporary), "/t/y");
  XP_SetCacheDirectorySetting("/c");
  EXPECT_EQ(Mapped("", XPFile_CacheIndex), "/c/index.db");
  EXPECT_EQ(Mapped("0F/x", XPFile_CacheFile), "/c/0F/x");
  XP_SetNewsDirectorySetting(nullptr);  // falls back to H
  // HOME is unset by now, yet the result is still under /home/u: this fallback uses the copy taken
  // at the first mapping call, unlike the cookies path above.
  EXPECT_EQ(Mapped("", XPFile_Newsrc), "/home/u/.newsrc");
  // The copy keeps the setting as it was given, slash included, while mapping "y" above joined it
  // with a single slash.
  char* t = XP_TempDirCopy();
  EXPECT_STREQ(t, "/t/");
  std::free(t);
}

TEST_F(FileMap, ImapRootFromPreference) {
  XP_SetFilePrefReader([](const char* name, char** out) {
    // The reader returns 0 when it has put a heap string in *out, and another value when it has
    // none to give.
    if (std::strcmp(name, "mail.imap.root_dir") != 0) return -1;
    *out = strdup("/imap/");
    return 0;
  });
  EXPECT_EQ(Mapped("", XPFile_ImapRoot), "/imap/");
  EXPECT_EQ(Mapped("INBOX", XPFile_ImapFolder), "/imap/INBOX");
  // Mail rules append "/srv" to the root as it stands, so a root ending in a slash shows two. The
  // folder path above has one.
  EXPECT_EQ(Mapped("srv", XPFile_MailRules), "/imap//srv/mailrule");
  XP_SetFilePrefReader([](const char*, char** out) {
    *out = strdup("relative");
    return 0;
  });
  // With a relative root the two kinds differ: mail rules give back the bare name, while the root
  // itself falls back to the default under home.
  EXPECT_EQ(Mapped("srv", XPFile_MailRules), "srv");
  EXPECT_EQ(Mapped("", XPFile_ImapRoot), "/home/u/zq_imap");  // not absolute: ignored
}

// Three behaviours are told apart by the mode left on disk: private on every write, private only
// when the file is new, and never private. Under umask 022 an ordinary new file is 0644.
TEST_F(FileMap, PrivateKindsAreCreatedPrivate) {
  cvtest::TempDir dir("xpfile");
  XP_SetProfileDirectory(dir.path().c_str());
  struct Case {
    int kind;
    const char* file;
    bool preexisting;
    int expectMode;
  } cases[] = {
      {XPFile_Cookies, "cookies", false, 0600},
      {XPFile_CertDb, "cert.db", true, 0600},             // always private: rewritten 0600
      {XPFile_GlobalHistory, "history.dat", true, 0644},  // private only when new
      {XPFile_FilterScript, "filters.js", false, 0644},   // not private
  };
  for (auto& c : cases) {
    std::string path = dir / c.file;
    if (c.preexisting) {
      ASSERT_TRUE(cvtest::WriteFile(path, "old"));
      // Set explicitly, so that a 0600 found afterwards can only come from the open.
      chmod(path.c_str(), 0644);
    }
    FILE* f = XP_FileOpenByType("", c.kind, "w");
    ASSERT_NE(f, nullptr) << c.file;
    fputs("x", f);
    EXPECT_EQ(XP_FileCloseSync(f), 0);
    EXPECT_EQ(ModeOf(path), c.expectMode) << c.file;
  }
  // A new history file is private.
  unlink((dir / "history.dat").c_str());
  // The loop left this file behind as 0644, so it had to be removed before the open could count as
  // a creation.
  FILE* f = XP_FileOpenByType("", XPFile_GlobalHistory, "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(ModeOf(dir / "history.dat"), 0600);
  // "q" is not an open mode, and kind 5 on the next line has no path; both give null.
  EXPECT_EQ(XP_FileOpenByType("", XPFile_Cookies, "q"), nullptr);
  EXPECT_EQ(XP_FileOpenByType("", 5, "r"), nullptr);

  struct stat st;
  EXPECT_EQ(XP_FileStatByType("", &st, XPFile_Cookies), 0);
  // The loop wrote one byte to this file, so a size of 0 below is the work of the truncation.
  EXPECT_EQ(XP_FileTruncateByType("", XPFile_Cookies, 0), 0);
  EXPECT_EQ(XP_FileStatByType("", &st, XPFile_Cookies), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(XP_FileUnlink("", XPFile_Cookies), 0);
  EXPECT_EQ(XP_FileStatByType("", &st, XPFile_Cookies), -1);
  EXPECT_EQ(XP_FileUnlink(nullptr, XPFile_Cookies), -1);
}

// Splits a temporary name into its 8+3+4 hex stamp.
struct Stamp {
  unsigned long time, counter, pid;
};
// Reads the last 15 characters, so the name must end with the stamp: one with ".qa2" after it does
// not fit, and one shorter than 15 makes substr throw. For example "5F0000000FF1A2B" splits into
// 5F000000, 0FF and 1A2B, giving counter 255 and pid 6699.
Stamp StampOf(const std::string& name) {
  std::string s = name.substr(name.size() - 15);
  return {std::stoul(s.substr(0, 8), nullptr, 16), std::stoul(s.substr(8, 3), nullptr, 16),
          std::stoul(s.substr(11, 4), nullptr, 16)};
}
// The reverse of StampOf. Capitals and zero padding matter, because the planted names must equal
// the generated ones byte for byte.
std::string StampText(const Stamp& s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%08lX%03lX%04lX", s.time, s.counter, s.pid);
  return buf;
}

TEST_F(FileMap, TempNamesAreFreshAndNeverFollowLinks) {
  cvtest::TempDir dir("xptemp");
  XP_SetTempDirectorySetting(dir.path().c_str());
  char* a = XP_MakeTempPath(XPFile_Temporary, "pre");
  char* b = XP_MakeTempPath(XPFile_Temporary, "pre");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::string na(a), nb(b);
  std::free(a);
  std::free(b);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(na.rfind(dir.path() + "/pre", 0), 0u);
  // 4 is for "/pre" and 15 for the stamp.
  EXPECT_EQ(na.size(), dir.path().size() + 4 + 15);
  EXPECT_NE(na, nb);
  Stamp sa = StampOf(na), sb = StampOf(nb);
  // The counter has three hex digits, so the value after 0xFFF is 0.
  EXPECT_EQ(sb.counter, (sa.counter + 1) & 0xFFF);
  EXPECT_EQ(sa.pid, static_cast<unsigned long>(getpid() & 0xFFFF));
  EXPECT_EQ(ModeOf(na), 0600);  // reserved, private

  // Plant symbolic links where the next names would be (this second and the
  // next two), pointing at a file that must never appear.
  std::string target = dir / "victim";
  std::set<std::string> planted;
  for (unsigned long dt = 0; dt < 3; ++dt) {
    // Nine links in all: the next three counter values for each of three seconds. From counter
    // 0xFFE these are 0xFFF, 0 and 1. The call below has to come within those seconds to meet
    // them.
    for (unsigned long dc = 1; dc <= 3; ++dc) {
      Stamp s{sb.time + dt, (sb.counter + dc) & 0xFFF, sb.pid};
      std::string link = dir.path() + "/pre" + StampText(s);
      ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
      planted.insert(link);
    }
  }
  char* c = XP_MakeTempPath(XPFile_Temporary, "pre");
  ASSERT_NE(c, nullptr);
  std::string nc(c);
  std::free(c);
  EXPECT_EQ(planted.count(nc), 0u);
  // Creating a file through one of the dangling links would have made the target appear.
  EXPECT_FALSE(Exists(target));
  struct stat st;
  ASSERT_EQ(lstat(nc.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The three following counter values are taken by links, so the maker has to step past them to
  // the fourth. The second may have changed meanwhile, so only the counter is compared.
  EXPECT_EQ(StampOf(nc).counter, (sb.counter + 4) & 0xFFF);

  // Kind 1 names end in ".qa2"; an absent prefix becomes "tmp".
  char* q = XP_MakeTempPath(XPFile_AddressBookDb, nullptr);
  ASSERT_NE(q, nullptr);
  std::string nq(q);
  std::free(q);
  // The suffix comes after the stamp, so StampOf cannot be used on this name.
  EXPECT_EQ(nq.substr(nq.size() - 4), ".qa2");
  EXPECT_EQ(nq.rfind(dir.path() + "/tmp", 0), 0u);
}

TEST_F(FileMap, TempCounterWrapsAfter4095) {
  cvtest::TempDir dir("xpwrap");
  XP_SetTempDirectorySetting(dir.path().c_str());
  char* first = XP_MakeTempPath(XPFile_Temporary, "w");
  ASSERT_NE(first, nullptr);
  unsigned long c0 = StampOf(first).counter;
  std::free(first);
  unsigned long last = c0;
  bool sawWrap = false;
  // Another prefix, so that no name of this second is taken twice.
  for (int i = 0; i < 4096; ++i) {
    char* n = XP_MakeTempPath(XPFile_Temporary, "x");
    ASSERT_NE(n, nullptr);
    unsigned long c = StampOf(n).counter;
    std::free(n);
    if (last == 4095) {
      EXPECT_EQ(c, 0u);
      sawWrap = true;
    }
    last = c;
  }
  EXPECT_TRUE(sawWrap);
}

TEST_F(FileMap, CacheTempNamesAreRelativeToTheCache) {
  cvtest::TempDir dir("xpcache");
  XP_SetCacheDirectorySetting(dir.path().c_str());
  char* n = XP_MakeTempPath(XPFile_CacheFile, "c");
  ASSERT_NE(n, nullptr);
  std::string name(n);
  std::free(n);
  // The name is a two-character subdirectory, a slash, then the prefix and stamp. It does not
  // contain the cache directory.
  ASSERT_EQ(name[2], '/');
  EXPECT_EQ(name[3], 'c');
  EXPECT_TRUE(Exists(dir / name));
  // Mapping the name under the same kind adds the cache directory and leads back to the reserved
  // file.
  EXPECT_EQ(Mapped(name.c_str(), XPFile_CacheFile), dir / name);
}

// A directory on another file system than the temporary folder, if any.
std::string OtherFileSystemDir(const std::string& than) {
  struct stat a, b;
  if (stat(than.c_str(), &a) != 0) return "";
  for (const char* d : {"/dev/shm", "/run/shm", "/run/user"}) {
    // A different st_dev means a different file system, where rename(2) fails with EXDEV and the
    // data has to be copied.
    if (stat(d, &b) == 0 && S_ISDIR(b.st_mode) && b.st_dev != a.st_dev && access(d, W_OK) == 0) return d;
  }
  return "";
}

TEST_F(FileMap, RenameAcrossFileSystemsMovesWithMode) {
  cvtest::TempDir dir("xpmv");
  std::string other = OtherFileSystemDir(dir.path());
  if (other.empty()) GTEST_SKIP() << "no second writable file system here";
  std::string src = dir / "src.txt";
  // This lies outside the scratch directory, so the pid keeps parallel runs apart and the test
  // unlinks the file itself.
  std::string dst = other + "/xp-mv-" + std::to_string(getpid());
  // Large enough to need several rounds with an ordinary stdio buffer; the marker at the end shows
  // that the tail arrived too.
  ASSERT_TRUE(cvtest::WriteFile(src, std::string(200000, 'z') + "end"));
  // 0640 is neither the 0644 an ordinary creation would give here nor the private 0600, so finding
  // it on the copy means it was carried over.
  chmod(src.c_str(), 0640);
  ASSERT_EQ(XP_FileRenameByType(src.c_str(), XPFile_AnyPath, dst.c_str(), XPFile_AnyPath), 0);
  EXPECT_FALSE(Exists(src));
  EXPECT_EQ(cvtest::ReadFile(dst), std::string(200000, 'z') + "end");
  EXPECT_EQ(ModeOf(dst), 0640);
  unlink(dst.c_str());

  // A destination that cannot be written: failure, and the source stays.
  ASSERT_TRUE(cvtest::WriteFile(src, "keep"));
  // The parent directory does not exist, so nothing can be created there. The source may go only
  // once the destination is complete.
  std::string bad = other + "/xp-no-such-dir-" + std::to_string(getpid()) + "/f";
  EXPECT_EQ(XP_FileRenameByType(src.c_str(), XPFile_AnyPath, bad.c_str(), XPFile_AnyPath), -1);
  EXPECT_EQ(cvtest::ReadFile(src), "keep");
}

TEST_F(FileMap, RenameSameFileSystem) {
  cvtest::TempDir dir("xprn");
  ASSERT_TRUE(cvtest::WriteFile(dir / "a", "1"));
  EXPECT_EQ(XP_FileRenameByType((dir / "a").c_str(), XPFile_AnyPath, (dir / "b").c_str(), XPFile_AnyPath), 0);
  EXPECT_EQ(cvtest::ReadFile(dir / "b"), "1");
  // "a" has already moved to "b", so there is no source left. On the next line the source kind has
  // no path.
  EXPECT_EQ(XP_FileRenameByType((dir / "a").c_str(), XPFile_AnyPath, (dir / "c").c_str(), XPFile_AnyPath), -1);
  EXPECT_EQ(XP_FileRenameByType("x", 5, (dir / "c").c_str(), XPFile_AnyPath), -1);
}

TEST_F(FileMap, RemoveTreeNeverFollowsLinks) {
  cvtest::TempDir dir("xptree");
  std::string outside = dir / "outside";
  ASSERT_TRUE(cvtest::WriteFile(outside + "/precious", "keep"));
  std::string tree = dir / "tree";
  ASSERT_TRUE(cvtest::WriteFile(tree + "/a/b/file", "x"));
  ASSERT_TRUE(cvtest::WriteFile(tree + "/top", "y"));
  // One link to a directory and one to a file. Both must be removed as links, without entering or
  // deleting what they point to.
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/linkdir").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/precious").c_str(), (tree + "/linkfile").c_str()), 0);
  // Here 1 means success and 0 failure, unlike the neighbouring calls that return 0 and -1.
  EXPECT_EQ(XP_RemoveDirTree(tree.c_str(), XPFile_AnyPath), 1);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(cvtest::ReadFile(outside + "/precious"), "keep");

  // The tree itself named through a link: nothing is removed.
  std::string link = dir / "treelink";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_EQ(XP_RemoveDirTree(link.c_str(), XPFile_AnyPath), 0);
  EXPECT_EQ(cvtest::ReadFile(outside + "/precious"), "keep");
  EXPECT_EQ(XP_RemoveDirTree((dir / "missing").c_str(), XPFile_AnyPath), 0);
}

TEST_F(FileMap, MakeDirectories) {
  cvtest::TempDir dir("xpmk");
  std::string deep = dir / "a/b/c";
  EXPECT_EQ(XP_MakeDirPath(deep.c_str(), XPFile_AnyPath), 0);
  struct stat st;
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // An existing directory counts as success here, whereas XP_MakeDirByType below returns -1 for
  // one.
  EXPECT_EQ(XP_MakeDirPath(deep.c_str(), XPFile_AnyPath), 0);  // already there
  std::string mail = dir / "Mail";
  EXPECT_EQ(XP_MakeDirByType(mail.c_str(), XPFile_MailFolder), 0);
  EXPECT_EQ(ModeOf(mail), 0700);
  EXPECT_EQ(XP_MakeDirByType(mail.c_str(), XPFile_MailFolder), -1);
  EXPECT_EQ(XP_RemoveDirByType(mail.c_str(), XPFile_MailFolder), 0);
  EXPECT_EQ(XP_RemoveDirByType(mail.c_str(), XPFile_MailFolder), -1);

  XP_SetProfileDirectory(dir.path().c_str());
  // "xover-cache" does not exist yet in this profile, so two levels have to be made.
  EXPECT_EQ(XP_MakeDirByType("news.example", XPFile_XoverCache), 0);  // base made first
  EXPECT_TRUE(Exists(dir / "xover-cache/news.example"));

  // Made under its mapped name: the call below is given "F" and has to open "F.sbd".
  ASSERT_EQ(mkdir((dir / "F.sbd").c_str(), 0755), 0);
  DIR* d = XP_OpenDirByType((dir / "F").c_str(), XPFile_MailSubfolderDir);
  ASSERT_NE(d, nullptr);
  closedir(d);
}

TEST(FileLines, LineEndsAndLongLines) {
  cvtest::TempDir dir("xpline");
  std::string path = dir / "t";
  // Holds CR LF, LF, LF CR and a lone CR. Each counts as one line end and reads back as a single
  // "\n", so "c\n\rd" gives two lines with no empty one between them.
  ASSERT_TRUE(cvtest::WriteFile(path, std::string("a\r\nb\nc\n\rd\re") + "\n" + "0123456789"));
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Room for five characters and the null, so the ten digits come back in two pieces, neither with
  // a newline.
  char buf[6];
  const char* expect[] = {"a\n", "b\n", "c\n", "d\n", "e\n", "01234", "56789"};
  for (const char* e : expect) {
    ASSERT_NE(XP_FileGetLine(buf, sizeof buf, f), nullptr) << e;
    EXPECT_STREQ(buf, e);
  }
  // At end of file the call returns null and must leave the buffer's old contents alone.
  std::strcpy(buf, "keep");
  EXPECT_EQ(XP_FileGetLine(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(XP_FileCloseSync(f), 0);  // read-only: no sync, still closes
  EXPECT_EQ(XP_FileCloseSync(nullptr), -1);

  FILE* w = fopen((dir / "w").c_str(), "w");
  // A length of -1 means up to the terminating null; a given length writes just that many bytes,
  // here "xy".
  EXPECT_EQ(XP_FileWriteBytes("hello", -1, w), 5);
  EXPECT_EQ(XP_FileWriteBytes("xyz", 2, w), 2);
  EXPECT_EQ(XP_FileCloseSync(w), 0);
  EXPECT_EQ(cvtest::ReadFile(dir / "w"), "helloxy");
}

TEST_F(FileMap, NewsrcList) {
  cvtest::TempDir dir("xpnews");
  XP_SetNewsDirectorySetting(dir.path().c_str());
  // Only "good" resolves, so ".newsrc-bad" is left out because of its host alone.
  XP_SetNewsHostResolver([](const char* host) { return std::strcmp(host, "good") == 0; });
  // Of these, three are listed. The others fail on a "~" or "#" at the end, a missing host, a port
  // that is not a number, an unknown host, or a name that does not fit the pattern.
  for (const char* n : {".newsrc", ".newsrc-good~", ".newsrc-good#", ".newsrc-:119", ".newsrc-good:abc",
                        ".newsrc-good:119", ".newsrc-bad", ".snewsrc-good", ".newsrcx", "newsrc"})
    ASSERT_TRUE(cvtest::WriteFile(dir / n, ""));
  char** list = XP_NewsrcFileList();
  ASSERT_NE(list, nullptr);
  std::set<std::string> got;
  // The list ends with a null entry; each string and the array itself are freed separately. The
  // set makes the comparison independent of directory order.
  for (char** p = list; *p; ++p) {
    got.insert(*p);
    std::free(*p);
  }
  std::free(list);
  // The fixture does not reset the resolver, so it would stay in force for later tests.
  XP_SetNewsHostResolver(nullptr);
  EXPECT_EQ(got, (std::set<std::string>{"newsrc", "newsrc-good:119", "snewsrc-good"}));
}

TEST(FileNames, SmallCalls) {
  EXPECT_TRUE(XP_FileNameHasBadChar("a/b"));
  EXPECT_FALSE(XP_FileNameHasBadChar("a.b"));
  char* u = XP_PathToFileURL("/x/y");
  EXPECT_STREQ(u, "file:///x/y");
  std::free(u);
  // A name's "#", "?" and "%" stay the name's: the loader would take them
  // for a fragment, a query and an escape.
  u = XP_PathToFileURL("/x/C# 100%?.txt");
  // "#", "%" and "?" become %23, %25 and %3F, while the space and the slashes stay as they are.
  EXPECT_STREQ(u, "file:///x/C%23 100%25%3F.txt");
  std::free(u);
  std::string big(1001, 'a');
  EXPECT_EQ(XP_NativePathCopy(big.c_str()), nullptr);
  char* n = XP_NativePathCopy("/ok");
  EXPECT_STREQ(n, "/ok");
  std::free(n);
}

// Path settings default to "~/..." values; only a leading "~" alone or
// before "/" is the home directory.
TEST(FileNames, HomePathSettings) {
  // Not a fixture test, so it sets HOME itself.
  setenv("HOME", "/home/u", 1);
  const std::pair<const char*, const char*> cases[] = {
      {"~/.mime.types", "/home/u/.mime.types"},
      {"~", "/home/u/"},
      {"~/", "/home/u/"},
      {"~user/x", "~user/x"},
      {"/abs/~/x", "/abs/~/x"},
      {"rel", "rel"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    char* got = XP_ExpandHomePath(in);
    EXPECT_STREQ(got, out) << in;
    std::free(got);
    // The std::string overload must agree with the const char* one on every row.
    EXPECT_EQ(XP_ExpandHomePath(std::string(in)), out) << in;
  }
  setenv("HOME", "/home/u/", 1);
  char* got = XP_ExpandHomePath("~/.mailcap");
  EXPECT_STREQ(got, "/home/u/.mailcap");
  std::free(got);
  // nullptr selects the const char* overload, which passes null through.
  EXPECT_EQ(XP_ExpandHomePath(nullptr), nullptr);
}

}  // namespace

namespace {

// Install data is looked for in the profile, then under VELLUMO_HOME in the LANG subdirectory,
// then in VELLUMO_HOME itself. The steps below add or take away one place at a time, so their
// order matters.
TEST_F(FileMap, InstallDataAndSecurityModuleSearch) {
  cvtest::TempDir dir("xpinst");
  std::string prof = dir / "prof", vh = dir / "vh", prog = dir / "prog";
  ASSERT_TRUE(cvtest::WriteFile(vh + "/fr/vel40p3", "fr"));
  ASSERT_TRUE(cvtest::WriteFile(vh + "/vel40p3", "plain"));
  ASSERT_TRUE(cvtest::WriteFile(prog + "/tqskw.so", ""));
  mkdir(prof.c_str(), 0755);
  XP_SetProfileDirectory(prof.c_str());
  XP_SetProgramDirectory(prog.c_str());
  setenv("VELLUMO_HOME", (vh + "//").c_str(), 1);  // trailing slashes are dropped
  setenv("LANG", "fr", 1);
  EXPECT_EQ(Mapped("", XPFile_InstallData), vh + "/fr/vel40p3");
  // There is no "de" directory, so the search moves on to the plain file.
  setenv("LANG", "de", 1);
  EXPECT_EQ(Mapped("", XPFile_InstallData), vh + "/vel40p3");
  ASSERT_TRUE(cvtest::WriteFile(prof + "/vel40p3", "prof"));  // the profile comes first
  EXPECT_EQ(Mapped("", XPFile_InstallData), prof + "/vel40p3");
  unlink((prof + "/vel40p3").c_str());
  unsetenv("VELLUMO_HOME");
  EXPECT_EQ(Mapped("", XPFile_InstallData), prof + "/vel40p3");  // none found: the profile's name
  // With VELLUMO_HOME unset the module is found in the program directory. Once a copy exists under
  // VELLUMO_HOME, that one is taken first.
  EXPECT_EQ(Mapped("", XPFile_SecurityModule), prog + "/tqskw.so");
  ASSERT_TRUE(cvtest::WriteFile(vh + "/tqskw.so", ""));
  setenv("VELLUMO_HOME", vh.c_str(), 1);
  EXPECT_EQ(Mapped("", XPFile_SecurityModule), vh + "/tqskw.so");
  unsetenv("VELLUMO_HOME");
  unsetenv("LANG");
  // The fixture resets neither this nor the two variables above, so they are cleared here for
  // later tests.
  XP_SetProgramDirectory(nullptr);
}

}  // namespace
