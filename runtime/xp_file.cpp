// The per-user file map and the file calls over it.
//
// Every path is built into a std::string of its own, so the map shares no
// work buffers between threads; "TempName-lock" guards what is shared: the
// once-copied $HOME, the temporary-name counter and the kind-43 base flag.
//
// Safety rules the calls keep:
//  - private kinds are created 0600 by open() itself, never chmod'ed later;
//  - temporary names are reserved with O_CREAT|O_EXCL|O_NOFOLLOW, stepping
//    the counter when a name is taken;
//  - a rename across file systems copies (with the source's mode) to a
//    scratch file beside the destination, syncs, renames it into place and
//    only then removes the source;
//  - removing a tree never follows a symbolic link;
//  - an IMAP folder path made from a server's mailbox name refuses "..".
#include "runtime/xp_file.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "runtime/rtinit.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace {

using Path = std::optional<std::string>;

std::string g_profile;  // P once set
// Kept apart from an empty g_profile because XP_SetProfileDirectory(nullptr) clears it, which
// sends ProfileDir() back to $HOME.
bool g_profileSet = false;
std::string g_home;  // H
bool g_homeCopied = false;
// An empty string means unset. The fallback is chosen by Or() at each mapping, so a changed
// setting applies from the next path on.
std::string g_temp, g_cache, g_archive, g_news, g_download, g_programDir;
XPPrefStringReader g_prefReader = nullptr;
unsigned g_tempCounter = 0;
bool g_xoverBaseMade = false;

// Only whether the name resolves matters, so the address list is freed unread. AF_UNSPEC accepts a
// host that has just an IPv4 or just an IPv6 address.
bool ResolveHost(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0) return false;
  freeaddrinfo(res);
  return true;
}
// Never null: XP_SetNewsHostResolver puts ResolveHost back when given null, so XP_NewsrcFileList
// calls it without a check.
XPHostResolver g_resolver = ResolveHost;

// "TempName-lock": the runtime's monitor once the runtime runs; before that
// the process has only the one thread.
class TempNameLock {
 public:
  TempNameLock() {
    if (PR_InitDone()) {
      // The lookup sits inside the PR_InitDone() test, so the static is filled at the first lock
      // taken after the runtime is up, and a null from an earlier moment is never stored.
      static RtMonitor* monitor = PR_MonitorFind("TempName-lock");
      monitor_ = monitor;
      if (monitor_) PR_MonitorEnter(monitor_);
    }
  }
  ~TempNameLock() {
    // Whether the monitor was entered is remembered in monitor_ and not asked of PR_InitDone()
    // again. A lock built before the runtime was up must not exit a monitor it never entered.
    if (monitor_) PR_MonitorExit(monitor_);
  }
  TempNameLock(const TempNameLock&) = delete;
  TempNameLock& operator=(const TempNameLock&) = delete;

 private:
  RtMonitor* monitor_ = nullptr;
};

// Call with "TempName-lock" held. A later change of $HOME does not reach g_home, while
// ProfileDir() reads the variable at every call.
void CopyHomeOnce() {
  if (g_homeCopied) return;
  g_homeCopied = true;
  const char* h = std::getenv("HOME");
  g_home = h ? std::string(h).substr(0, 4094) : std::string();
}

// An explicitly set directory wins. Otherwise "/home/ann" gives "/home/ann/.corvanis", "/" gives
// "/.corvanis" without a doubled slash, and an unset or empty $HOME also gives "/.corvanis".
std::string ProfileDir() {
  if (g_profileSet) return g_profile;
  const char* h = std::getenv("HOME");
  if (!h || !*h) return "/.corvanis";
  std::string home(h);
  if (home.size() > 900) home.resize(900);  // "%.900s"
  return home + (home.back() == '/' ? "" : "/") + ".corvanis";
}

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// A part cut by a format width would name another file: refuse it instead.
bool Fits(const std::string& part, size_t width) { return part.size() <= width; }

// The last gate for paths from the map: an empty path or one over 1023 bytes becomes nullopt,
// which the public calls turn into null or a failure code.
Path Checked(std::string path) {
  if (path.empty() || path.size() > XP_MAX_PATH) return std::nullopt;
  return path;
}

Path InProfile(const char* file) {
  std::string p = ProfileDir();
  // A $HOME that ProfileDir() cut to 900 bytes is at least 909 bytes long once ".corvanis" is
  // added, so this test refuses it and no file is looked for under a shortened home.
  if (!Fits(p, 900)) return std::nullopt;
  return Checked(p + "/" + file);
}

// An absolute name stands alone and ignores dir, so a full path returned by XP_MakeTempPath maps
// to itself. Otherwise "/tmp" and "a1" give "/tmp/a1".
Path JoinToDir(const std::string& dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return Checked(name);
  if (!Fits(dir, 500) || !Fits(name, 500)) return std::nullopt;
  return Checked(dir + (EndsWithSlash(dir) ? "" : "/") + name);
}

std::string Or(const std::string& s, const std::string& fallback) { return s.empty() ? fallback : s; }

// No reader, a non-zero result and a null value all come back as nullopt. A preference set to ""
// is returned as an empty string, so callers test for that too. The reader runs while MapLocked
// holds "TempName-lock", and its copy must come from malloc because it is freed here.
std::optional<std::string> ReadPref(const char* name) {
  if (!g_prefReader) return std::nullopt;
  char* value = nullptr;
  if (g_prefReader(name, &value) != 0 || !value) return std::nullopt;
  std::string v(value);
  std::free(value);
  return v;
}

// With the directory "/var/n", an empty name gives "/var/n/.newsrc" and the name "host" gives
// "/var/n/.newsrc-host". The directory is the news setting, or g_home when that is unset, so
// CopyHomeOnce must have run.
Path Newsrc(const std::string& n, const char* base) {
  std::string dir = Or(g_news, g_home);
  if (!Fits(dir, 800) || !Fits(n, 128)) return std::nullopt;
  std::string p = dir + (EndsWithSlash(dir) ? "" : "/") + base;
  if (!n.empty()) p += "-" + n;
  return Checked(p);
}

// The name without its last extension (a dot in the last component).
std::string WithoutExtension(const std::string& n) {
  size_t slash = n.rfind('/');
  size_t dot = n.rfind('.');
  // A dot in a directory part does not count: "/a.b/c" stays whole, while "/a/b.old" becomes
  // "/a/b".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return n;
  return n.substr(0, dot);
}

// Compares whole components, so "a/../b" and "a/.." are caught but "a..b" passes. The loop runs
// while start equals the size as well, so the piece after a final slash is also looked at.
bool HasDotDotComponent(const std::string& n) {
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    if (n.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool IsRegularFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string TrimTrailingSlashes(std::string d) {
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// fromPref tells the XPFile_ImapFolder case whether to drop a leading slash from the folder name.
struct ImapRoot {
  std::string dir;
  bool fromPref;
};

ImapRoot ImapRootDir() {
  // Only an absolute preference counts; a relative or empty one falls through to the directory
  // under g_home.
  if (auto pref = ReadPref("mail.imap.root_dir"); pref && !pref->empty() && (*pref)[0] == '/') return {*pref, true};
  return {g_home + (EndsWithSlash(g_home) ? "zq_imap" : "/zq_imap"), false};
}

// The table of kinds; called under "TempName-lock" with H copied.
Path Map(const char* name, int kind) {
  // has separates a real name from null or "". n is "" for a null name, so the kinds with an
  // optional name can append it without a test.
  const bool has = name && *name;
  const std::string n = name ? name : "";
  switch (kind) {
    case XPFile_AddressBookHtml:
      if (!has) return InProfile("abook.qab");
      return InProfile(n.c_str());
    case XPFile_AddressBookDb: {
      if (!has) return std::nullopt;
      // A path such as "/x/addrbook.db" is kept as it is. The slash is required: a bare
      // "addrbook.db" becomes "addrbook.qa2", like any other name whose extension is swapped.
      size_t slash = n.rfind('/');
      if (slash != std::string::npos && n.compare(slash + 1, std::string::npos, "addrbook.db") == 0) return Checked(n);
      return Checked(WithoutExtension(n) + ".qa2");
    }
    // For these kinds the name already is the path, so only its presence and length are checked.
    case XPFile_Preferences:
    case XPFile_PrivateOther:
    case XPFile_HotList:
    case XPFile_AnyPath:
    case XPFile_MailcapMimeTypes:
    case XPFile_SocksConfig:
    case XPFile_Signature:
    case XPFile_MailTemp:
    case XPFile_MailFolder:
    case XPFile_Bookmarks:
    case XPFile_Other:
      if (!has) return std::nullopt;
      return Checked(n);
    case XPFile_GlobalHistory: return InProfile("history.dat");
    case XPFile_Temporary:
      if (!has) return std::nullopt;
      return JoinToDir(Or(g_temp, "/tmp"), n);
    case XPFile_CacheFile:
      if (!has) return std::nullopt;
      return JoinToDir(Or(g_cache, "/tmp"), n);
    case XPFile_ArchiveCacheFile:
      if (!has) return std::nullopt;
      return JoinToDir(Or(g_archive, "/tmp"), n);
    case XPFile_CacheIndex:
    case XPFile_ArchiveCacheIndex: {
      // With the setting empty the index goes to the profile directory, although the cache files
      // themselves fall back to "/tmp".
      std::string dir = Or(kind == XPFile_CacheIndex ? g_cache : g_archive, ProfileDir());
      if (!Fits(dir, 900)) return std::nullopt;
      return Checked(dir + (EndsWithSlash(dir) ? "" : "/") + (kind == XPFile_CacheIndex ? "index.db" : "archive.fat"));
    }
    case XPFile_Newsrc: return Newsrc(n, ".newsrc");
    case XPFile_SecureNewsrc: return Newsrc(n, ".snewsrc");
    case XPFile_NewsrcTemp: {
      // The temporary file sits in the same directory as the ".newsrc" it belongs to, so renaming
      // it into place stays on one file system.
      Path p = Newsrc(n, ".newsrc");
      if (!p) return p;
      return Checked(*p + ".tmp");
    }
    case XPFile_NewsgroupList:
    case XPFile_SecureNewsgroupList: {
      std::string p = ProfileDir();
      if (!Fits(p, 800) || !Fits(n, 128)) return std::nullopt;
      return Checked(p + "/" + (kind == XPFile_SecureNewsgroupList ? "s" : "") + "newsgroups-" + n);
    }
    case XPFile_NewsDb: {
      std::string p = ProfileDir();
      if (!Fits(p, 800)) return std::nullopt;
      return Checked(p + "/newsdb");
    }
    case XPFile_Cookies: return InProfile("cookies");
    case XPFile_ProxyConfig: return InProfile("proxyconf");
    case XPFile_MailSummary: {
      // "/m/Inbox" gives "/m/.Inbox.summary". A name without a slash maps to nothing.
      size_t slash = n.rfind('/');
      if (!has || slash == std::string::npos) return std::nullopt;
      return Checked(n.substr(0, slash + 1) + "." + n.substr(slash + 1) + ".summary");
    }
    case XPFile_FilterScript: return InProfile("filters.js");
    case XPFile_MailRules: {
      // This does not go through ImapRootDir(), because a relative preference means something else
      // here: the name itself is then the whole path. With an absolute root "/r", the name "host"
      // gives "/r/host/mailrule", and no name gives "mailrule" in the profile directory.
      auto pref = ReadPref("mail.imap.root_dir");
      std::string dir = pref && !pref->empty() ? *pref : g_home + "/zq_imap";
      if (dir.empty() || dir[0] != '/') {
        if (!has) return std::nullopt;
        return Checked(n);
      }
      if (has) return Checked(dir + "/" + n + "/mailrule");
      return Checked(ProfileDir() + "/mailrule");
    }
    case XPFile_NewsRules:
    case XPFile_XoverCache: {
      std::string p = ProfileDir();
      if (!Fits(p, 800) || !Fits(n, 128)) return std::nullopt;
      // An empty name for XPFile_XoverCache yields the base directory itself, which
      // XP_MakeDirByType relies on. For the rules file no slash is added after n, so a name meant
      // as a directory has to end in one.
      return Checked(p + "/xover-cache/" + n + (kind == XPFile_NewsRules ? "corvanis-newsrule" : ""));
    }
    case XPFile_MailFilterLog: return InProfile(".corvanis-mailfilterlog");
    case XPFile_NewsFilterLog: return InProfile(".corvanis-newsfilterlog");
    case XPFile_PopState: return InProfile("popstate");
    case XPFile_MailSubfolderDir:
      if (!has) return std::nullopt;
      return Checked(n + ".sbd/");
    // The name goes into the middle of the file name: "" gives "cert.db" and "7" gives "cert7.db".
    // The key and applet databases work the same way.
    case XPFile_CertDb: return InProfile(("cert" + n + ".db").c_str());
    case XPFile_CertNameIndex: return InProfile("cert-nameidx.db");
    case XPFile_KeyDb: return InProfile(("key" + n + ".db").c_str());
    case XPFile_SecModuleDb: return InProfile("secmodule.db");
    case XPFile_CacheList: return InProfile("cachelist");
    case XPFile_Registry:
      if (has) return Checked(n);
      return InProfile("registry");
    case XPFile_VCard:
      if (!has) return std::nullopt;
      return Checked(WithoutExtension(n) + ".vcf");
    case XPFile_Ldif:
      if (!has) return std::nullopt;
      return Checked(WithoutExtension(n) + ".ldif");
    case XPFile_ImapRoot: return Checked(ImapRootDir().dir);
    case XPFile_ImapFolder: {
      if (!has || HasDotDotComponent(n)) return std::nullopt;
      ImapRoot root = ImapRootDir();
      // Under the default root one leading slash is dropped, so "/INBOX" and "INBOX" reach the
      // same folder. Under a preference root the name is appended unchanged.
      if (!root.fromPref) return Checked(root.dir + "/" + (n[0] == '/' ? n.substr(1) : n));
      return Checked(root.dir + (EndsWithSlash(root.dir) ? "" : "/") + n);
    }
    case XPFile_SignedAppletDb: return InProfile(("signedapplet" + n + ".db").c_str());
    case XPFile_InstallData: {
      const char* vh = std::getenv("VELLUMO_HOME");
      const char* lang = std::getenv("LANG");
      // The order is the precedence: profile directory, then VELLUMO_HOME, then the program
      // directory. In each, the subdirectory named after LANG is tried before the directory
      // itself. The disk is consulted at every call, so the answer can change as files come and
      // go.
      std::string dirs[] = {ProfileDir(), vh ? vh : "", g_programDir};
      for (const std::string& raw : dirs) {
        if (raw.empty() || raw.size() > 900) continue;
        std::string d = TrimTrailingSlashes(raw);
        if (lang && *lang) {
          std::string l = std::string(lang).substr(0, 100);
          if (IsRegularFile(d + "/" + l + "/vel40p3")) return Checked(d + "/" + l + "/vel40p3");
        }
        if (IsRegularFile(d + "/vel40p3")) return Checked(d + "/vel40p3");
      }
      // Nothing was found, so the path returned here need not exist.
      return InProfile("vel40p3");
    }
    case XPFile_FolderCache: return InProfile("summary.dat");
    case XPFile_FolderCache2: return InProfile("summary2.dat");
    case XPFile_Pkcs12: {
      if (!has) return std::nullopt;
      // 1016 bytes plus ".p12" make 1020, still within the 1023 limit. A longer name is taken
      // without an extension instead.
      if (n.size() > 1016) return Checked(n);
      // Case is ignored, so "me.P12" is kept and does not become "me.P12.p12".
      if (n.size() >= 4 && strcasecmp(n.c_str() + n.size() - 4, ".p12") == 0) return Checked(n);
      return Checked(n + ".p12");
    }
    case XPFile_RoamingState: return InProfile("locindep.dat");
    case XPFile_RoamingPrefs: return InProfile("liprefs.js");
    case XPFile_ConfigFailover: return InProfile("failover.jsc");
    case XPFile_SecurityModule: {
      const char* vh = std::getenv("VELLUMO_HOME");
      // VELLUMO_HOME wins only when the module is really there; otherwise the program directory's
      // path is returned, whether or not that file exists.
      if (vh && *vh && IsRegularFile(TrimTrailingSlashes(vh) + "/tqskw.so"))
        return Checked(TrimTrailingSlashes(vh) + "/tqskw.so");
      if (IsRegularFile(g_programDir + "/tqskw.so")) return Checked(g_programDir + "/tqskw.so");
      return Checked(g_programDir + "/tqskw.so");
    }
    default:  // 5, 24, 44, 45, 50 and anything out of range
      return std::nullopt;
  }
}

// The way into the map for the public calls. The lock ends with this function, and the caller
// works on its own string, so no file operation on the mapped path holds up other threads.
Path MapLocked(const char* name, int kind) {
  TempNameLock lock;
  CopyHomeOnce();
  return Map(name, kind);
}

// Allocated with malloc because callers release the result with free(). Null means memory ran out.
char* Copy(const std::string& s) {
  char* r = static_cast<char*>(std::malloc(s.size() + 1));
  if (r) std::memcpy(r, s.c_str(), s.size() + 1);
  return r;
}

// These numbers are XPFileType values. Both this list and PrivateWhenNew lead to creation with
// 0600; the kinds here also have an existing file tightened to 0600 when XP_FileOpenByType opens
// it with "w".
bool AlwaysPrivate(int kind) {
  switch (kind) {
    case 3:
    case 7:
    case 10:
    case 13:
    case 16:
    case 20:
    case 25:
    case 36:
    case 37:
    case 38:
    case 39:
    case 51:
    case 55: return true;
    default: return false;
  }
}

// A file of these kinds that already exists keeps the mode it has. A kind belongs in one of the
// two lists, not both.
bool PrivateWhenNew(int kind) {
  switch (kind) {
    case 4:
    case 6:
    case 9:
    case 12:
    case 26:
    case 35:
    case 42: return true;
    default: return false;
  }
}

// fopen() mode letters to open() flags; -1 for a mode fopen would refuse.
int OpenFlags(const char* mode) {
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
  }
}

// Cross-file-system move: copy into a scratch file beside the destination
// with the source's mode, sync it, rename it into place, then remove the
// source. Any failing step leaves the source and the old destination alone.
int CopyAcross(const std::string& from, const std::string& to) {
  // O_NOFOLLOW and the regular-file test below limit the copy to plain files. A link, directory or
  // device is refused, since copying its contents would not be a move.
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW);
  if (in < 0) return -1;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return -1;
  }
  std::string scratch;
  int out = -1;
  for (int i = 0; i < 100 && out < 0; ++i) {
    // The scratch file must share the destination's directory: rename() works only within one file
    // system, and there it replaces the old file in one step.
    scratch = to + ".mv" + std::to_string(::getpid()) + "-" + std::to_string(i);
    out = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    // Only a taken name is worth another number; a full disk or a missing permission would fail
    // all 100 times.
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    ::close(in);
    return -1;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!XP_WriteAll(out, buf, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  // The scratch file was made 0600, so the source's mode is applied only after the data is in.
  // Owner and times are not carried over.
  ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
  // The data has to reach the disk before the rename, or a crash could leave the destination's
  // name on an incomplete file.
  ok = ok && ::fsync(out) == 0;
  // close() stands first in the expression so that it runs even when ok is already false. Its own
  // failure counts, as a late write error can show up there.
  ok = (::close(out) == 0) && ok;
  ::close(in);
  ok = ok && ::rename(scratch.c_str(), to.c_str()) == 0;
  if (!ok) {
    ::unlink(scratch.c_str());
    return -1;
  }
  // A failure at this point leaves both files: the destination is already complete and only the
  // source could not be removed.
  return ::unlink(from.c_str()) == 0 ? 0 : -1;
}

// Removes everything under the open directory dfd; true when all went.
bool RemoveUnder(int dfd) {
  // On success the stream owns dfd and closedir() closes it, so the descriptor is closed by hand
  // only when fdopendir() fails. Either way the caller must not close it.
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    ::close(dfd);
    return false;
  }
  bool all = true;
  while (dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st;
    // Entries are reached relative to dfd and not by full path, so renaming a parent directory
    // meanwhile cannot lead the removal elsewhere.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      all = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub < 0 || !RemoveUnder(sub)) all = false;
      // Tried even after a failure below. One stubborn entry makes the result false but does not
      // stop the rest from being removed.
      if (::unlinkat(dfd, e->d_name, AT_REMOVEDIR) != 0) all = false;
    } else if (::unlinkat(dfd, e->d_name, 0) != 0) {  // a link itself, never its target
      all = false;
    }
  }
  ::closedir(dir);
  return all;
}

// The longest existing prefix of path in canonical form, with the rest
// appended as given.
std::string CanonicalAsFarAsExists(const std::string& path) {
  // With only "/tmp" existing, "/tmp/a/b" loses "b" and then "a" to tail, "/tmp" resolves, and the
  // result is its real path followed by "/a/b".
  std::string head = path;
  std::string tail;
  while (!head.empty()) {
    char resolved[PATH_MAX];
    if (::realpath(head.c_str(), resolved)) {
      std::string r(resolved);
      if (tail.empty()) return r;
      return r + (EndsWithSlash(r) ? "" : "/") + tail;
    }
    // The search starts before the last character so that a trailing slash is not taken as the
    // separator: in "/a/b/" it finds the slash before "b".
    size_t slash = head.find_last_of('/', head.size() > 1 ? head.size() - 2 : 0);
    std::string last = head.substr(slash == std::string::npos ? 0 : slash + 1);
    while (!last.empty() && last.back() == '/') last.pop_back();
    tail = tail.empty() ? last : last + "/" + tail;
    if (slash == std::string::npos) return path;  // relative and nothing exists
    // A slash at position 0 is kept, so the walk ends at "/" and not at an empty string.
    head = head.substr(0, slash == 0 ? 1 : slash);
  }
  return path;
}

// Uppercase, padded with zeros and cut to the low digits: Hex(5, 3) is "005", and Hex(0x1234, 2)
// is "34".
std::string Hex(unsigned long value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) s[static_cast<size_t>(i)] = kDigits[value & 15];
  return s;
}

}  // namespace

void XP_SetTempDirectorySetting(const char* dir) { g_temp = dir ? dir : ""; }
void XP_SetCacheDirectorySetting(const char* dir) { g_cache = dir ? dir : ""; }
void XP_SetArchiveCacheDirectorySetting(const char* dir) { g_archive = dir ? dir : ""; }
void XP_SetNewsDirectorySetting(const char* dir) { g_news = dir ? dir : ""; }
void XP_SetDownloadDirectorySetting(const char* dir) { g_download = dir ? dir : ""; }
// The pointer is into the stored setting and holds only until the next
// XP_SetDownloadDirectorySetting.
const char* XP_DownloadDirectorySetting() { return g_download.c_str(); }
void XP_SetProgramDirectory(const char* dir) { g_programDir = dir ? dir : ""; }
void XP_SetFilePrefReader(XPPrefStringReader reader) { g_prefReader = reader; }
void XP_SetNewsHostResolver(XPHostResolver resolver) { g_resolver = resolver ? resolver : ResolveHost; }

char* XP_FileTypePath(const char* name, int kind) {
  Path p = MapLocked(name, kind);
  return p ? Copy(*p) : nullptr;
}

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from passing to a program this process starts.
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A directory other users can write to (the temporary directory, a cache
// left in /tmp): a file there may have been planted by someone else.
bool InSharedDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  // "x" is looked up in ".", "/x" in "/", and "/tmp/x" in "/tmp". A directory that cannot be
  // examined counts as not shared.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

void RefuseLink(const std::string& path) {
  if (RtThread* self = PR_ThreadSelf()) {
    // The thread owns errorText as a malloc'd string, so the old text is freed before it is
    // replaced.
    free(self->errorText);
    self->errorText = strdup((path + " is a symbolic link; it was not opened").c_str());
  }
  // Set after the string work, whose allocations may change errno.
  errno = ELOOP;
  PR_ErrorSet(ELOOP);
}

// Opens for writing: a new file is made exclusively with the given mode,
// else the existing one is opened (without following a link when asked).
int OpenForWriting(const std::string& path, int flags, mode_t newMode, bool noFollow) {
  // O_EXCL fails with EEXIST for a symbolic link too, even a dangling one, so a new file is never
  // made through a link.
  int fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL | (noFollow ? O_NOFOLLOW : 0), newMode);
  if (fd >= 0 || errno != EEXIST) return fd;
  // Without O_CREAT, a file that vanished between the two opens gives an error and is not created
  // with mode 0. O_TRUNC and O_APPEND stay in flags and act on the existing file.
  return OpenRetrying(path.c_str(), (flags & ~O_CREAT) | (noFollow ? O_NOFOLLOW : 0), 0);
}

}  // namespace

FILE* XP_FileOpenByType(const char* name, int kind, const char* mode) {
  Path p = MapLocked(name, kind);
  if (!p || !mode) return nullptr;
  int flags = OpenFlags(mode);
  if (flags < 0) return nullptr;
  const bool priv = AlwaysPrivate(kind) || PrivateWhenNew(kind);
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  int fd;
  if (!writing) {
    fd = OpenRetrying(p->c_str(), flags, 0);
  } else if (InSharedDirectory(*p)) {
    // In a shared directory every kind is created 0600 and links are refused, whatever the private
    // lists say. This branch has to come before the priv one, which follows links.
    fd = OpenForWriting(*p, flags, 0600, true);
    if (fd < 0 && errno == ELOOP) {
      RefuseLink(*p);
      return nullptr;
    }
  } else if (priv) {
    // Outside shared directories a link is followed, so a user may keep a private file elsewhere
    // through a link of their own.
    fd = OpenForWriting(*p, flags, 0600, false);
  } else {
    fd = OpenRetrying(p->c_str(), flags, 0666);
  }
  if (fd < 0) return nullptr;
  // An existing file of an always-private kind is made private on write,
  // but only the user's own regular file: a link the user made may point
  // at a file whose mode is not ours to change.
  if (writing && AlwaysPrivate(kind) && std::strchr(mode, 'w')) {
    struct stat st;
    // 077 covers every group and other permission bit. If they cannot be cleared the open fails,
    // so private data is not written to a file others can read. O_TRUNC has already emptied the
    // file by then.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
        ::fchmod(fd, 0600) != 0) {
      ::close(fd);
      return nullptr;
    }
  }
  FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

int XP_FileStatByType(const char* name, struct stat* st, int kind) {
  Path p = MapLocked(name, kind);
  if (!p) return -1;
  return ::stat(p->c_str(), st) == 0 ? 0 : -1;
}

int XP_FileUnlink(const char* name, int kind) {
  // Null is refused even for kinds with a fixed file name; such a file is deleted by passing "".
  if (!name) return -1;
  Path p = MapLocked(name, kind);
  if (!p) return -1;
  return ::unlink(p->c_str()) == 0 ? 0 : -1;
}

int XP_FileRenameByType(const char* name, int kind, const char* newName, int newKind) {
  Path from = MapLocked(name, kind);
  Path to = MapLocked(newName, newKind);
  if (!from || !to) return -1;
  if (::rename(from->c_str(), to->c_str()) == 0) return 0;
  // Only EXDEV, a move between file systems, is worth a copy. Any other error would stand in the
  // way of the copy as well or should reach the caller.
  if (errno != EXDEV) return -1;
  return CopyAcross(*from, *to);
}

int XP_MakeDirByType(const char* name, int kind) {
  if (kind == XPFile_XoverCache) {
    bool first;
    {
      // The flag is claimed under the lock so that one thread alone makes the base. The block ends
      // before MapLocked takes the same lock.
      TempNameLock lock;
      first = !g_xoverBaseMade;
      g_xoverBaseMade = true;
    }
    if (first) {
      Path base = MapLocked("", XPFile_XoverCache);
      // The result is ignored: the base may well exist from an earlier run, and a real failure
      // shows up in the mkdir() of the wanted directory below.
      if (base) ::mkdir(base->c_str(), 0755);
    }
  }
  Path p = MapLocked(name, kind);
  if (!p) return -1;
  // mkdir() makes one level only, so every parent must exist by now. Links among the existing
  // parents are resolved first.
  std::string target = CanonicalAsFarAsExists(*p);
  if (target.empty()) return -1;
  return ::mkdir(target.c_str(), kind == XPFile_MailFolder ? 0700 : 0755) == 0 ? 0 : -1;
}

int XP_MakeDirPath(const char* name, int kind) {
  Path p = MapLocked(name, kind);
  if (!p) return -1;
  const std::string& path = *p;
  struct stat st;
  // Starts at 1 to pass over the root slash. "/a/b/c" checks "/a" and "/a/b" here and the whole
  // path after the loop; for "/a/b/" the last slash already covers "/a/b". The prefixes are full
  // paths, hence XPFile_AnyPath, which also means 0755 for every level.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (XP_FileStatByType(prefix.c_str(), &st, XPFile_AnyPath) != 0) {
      int r = XP_MakeDirByType(prefix.c_str(), XPFile_AnyPath);
      if (r != 0) return r;
    }
  }
  if (!EndsWithSlash(path) && XP_FileStatByType(path.c_str(), &st, XPFile_AnyPath) != 0)
    return XP_MakeDirByType(path.c_str(), XPFile_AnyPath);
  return 0;
}

int XP_RemoveDirByType(const char* name, int kind) {
  Path p = MapLocked(name, kind);
  if (!p) return -1;
  return ::rmdir(p->c_str()) == 0 ? 0 : -1;
}

int XP_RemoveDirTree(const char* name, int kind) {
  // This call reports 1 for success and 0 for failure, unlike the 0 and -1 of its neighbours. It
  // returns 1 only when the whole tree and its top directory are gone.
  Path p = MapLocked(name, kind);
  if (!p) return 0;
  int dfd = ::open(p->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (dfd < 0) return 0;
  bool all = RemoveUnder(dfd);
  if (::rmdir(p->c_str()) != 0) all = false;
  return all ? 1 : 0;
}

int XP_FileTruncateByType(const char* name, int kind, off_t length) {
  Path p = MapLocked(name, kind);
  if (!p) return -1;
  return ::truncate(p->c_str(), length) == 0 ? 0 : -1;
}

DIR* XP_OpenDirByType(const char* path, int kind) {
  if (!path) return nullptr;
  // The path is used directly and does not go through the map, so for kinds other than the mail
  // subfolder directory the caller passes a finished path.
  std::string p(path);
  if (kind == XPFile_MailSubfolderDir) p += ".sbd";
  return ::opendir(p.c_str());
}

char* XP_MakeTempPath(int kind, const char* prefix) {
  std::string dir;
  std::string pre = prefix ? prefix : "";
  bool cache = kind == XPFile_CacheFile || kind == XPFile_ArchiveCacheFile;
  std::string cacheBase;
  if (cache) {
    cacheBase = Or(kind == XPFile_CacheFile ? g_cache : g_archive, "/tmp");
    // Cache files are spread over 32 subdirectories, "00" to "1F", by the current second: second
    // 1000 gives 1000 % 32 = 8, so "08".
    std::string sub = Hex(static_cast<unsigned long>(std::time(nullptr) % 32), 2);
    std::string subdir = cacheBase + (EndsWithSlash(cacheBase) ? "" : "/") + sub;
    struct stat st;
    if (::stat(subdir.c_str(), &st) != 0) ::mkdir(subdir.c_str(), 0755);
    // For the cache kinds the returned name is relative, such as "08/tmp...", because the map puts
    // the cache directory in front again when the file is opened by kind.
    dir = sub + "/";
    if (pre.empty()) pre = "tmp";
  } else if (kind == XPFile_AnyPath && pre.find('/') != std::string::npos) {
    // A prefix with a slash is taken as a directory, created if missing, and the files in it start
    // with "su".
    dir = pre;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) XP_MakeDirPath(dir.c_str(), XPFile_AnyPath);
    if (!EndsWithSlash(dir)) dir += "/";
    pre = "su";
  } else if (kind == XPFile_AnyPath && !pre.empty()) {
    dir = "";  // relative to the working directory
  } else {
    dir = Or(g_temp, "/tmp");
    if (!EndsWithSlash(dir)) dir += "/";
    if (pre.empty()) pre = "tmp";
  }

  // Taken only now because XP_MakeDirPath above goes through MapLocked, which takes the same lock.
  // It is then held across the loop to guard the counter.
  TempNameLock lock;
  CopyHomeOnce();
  const unsigned pid = static_cast<unsigned>(::getpid()) & 0xFFFF;
  // 4096 is the full cycle of the counter, 0 to 0xFFF, so every value gets one try before giving
  // up.
  for (int attempt = 0; attempt < 4096; ++attempt) {
    unsigned counter = g_tempCounter;
    g_tempCounter = (g_tempCounter + 1) & 0xFFF;
    // Fifteen digits: eight of time, three of counter, four of process id. Time 0x65000000,
    // counter 5 and process 1234 give "6500000000504D2".
    std::string stamp =
        Hex(static_cast<unsigned long>(std::time(nullptr)) & 0xFFFFFFFFul, 8) + Hex(counter, 3) + Hex(pid, 4);
    // With ".qa2" already in place, mapping the name as XPFile_AddressBookDb strips and adds the
    // same extension and so returns the same path.
    std::string name = dir + pre + stamp + (kind == XPFile_AddressBookDb ? ".qa2" : "");
    if (name.size() > XP_MAX_PATH) return nullptr;
    std::string full = cache ? cacheBase + (EndsWithSlash(cacheBase) ? "" : "/") + name : name;
    // The empty file is left behind on purpose: its existence is what keeps the name reserved
    // until the caller opens it.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return Copy(name);
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

char* XP_FileGetLine(char* buffer, int size, FILE* stream) {
  if (!buffer || size < 1 || !stream) return nullptr;
  int c = std::fgetc(stream);
  if (c == EOF) return nullptr;
  // One byte holds just the terminator, so the character read to detect the end of the file is
  // pushed back and "" is returned.
  if (size == 1) {
    std::ungetc(c, stream);
    buffer[0] = '\0';
    return buffer;
  }
  int n = 0;
  while (c != EOF) {
    if (c == '\n' || c == '\r') {
      int next = std::fgetc(stream);
      // Two equal characters are two line ends: "\n\n" is a line end followed by an empty line, so
      // the second is pushed back for the next call.
      if (next != EOF && next != c && (next == '\n' || next == '\r')) {
        // CR LF or LF CR: one line end
      } else if (next != EOF) {
        std::ungetc(next, stream);
      }
      if (n < size - 1) buffer[n++] = '\n';
      break;
    }
    buffer[n++] = static_cast<char>(c);
    // A long line comes in pieces, and a piece without "\n" means more may follow. With size 4,
    // "abc\n" gives "abc" and then "\n" alone.
    if (n >= size - 1) break;
    c = std::fgetc(stream);
  }
  buffer[n] = '\0';
  return buffer;
}

bool XP_WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write() may take only part of the bytes; the loop goes on with the remainder.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int XP_FileWriteBytes(const char* buffer, int length, FILE* stream) {
  if (!buffer || !stream) return 0;
  // A negative length means buffer ends with a null byte. A result below the wanted length signals
  // a write error.
  size_t n = length < 0 ? std::strlen(buffer) : static_cast<size_t>(length);
  return static_cast<int>(std::fwrite(buffer, 1, n, stream));
}

int XP_FileCloseSync(FILE* stream) {
  if (!stream) return -1;
  int firstError = 0;
  bool failed = false;
  // The order matters: fflush() hands the buffered bytes to the system, and only then can fsync()
  // put them on the disk. fclose() runs whatever happened before, so the stream is gone even when
  // -1 is returned. The first errno is kept because later calls may overwrite it.
  if (std::fflush(stream) != 0) {
    failed = true;
    firstError = errno;
  }
  int fd = ::fileno(stream);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fsync(fd) != 0) {
    if (!failed) firstError = errno;
    failed = true;
  }
  if (std::fclose(stream) != 0) {
    if (!failed) firstError = errno;
    failed = true;
  }
  if (failed) {
    errno = firstError;
    return -1;
  }
  return 0;
}

char** XP_NewsrcFileList() {
  char* newsrc = XP_FileTypePath("", XPFile_Newsrc);
  if (!newsrc) return nullptr;
  std::string dir(newsrc);
  std::free(newsrc);
  // Keeps the directory with its slash: "/home/ann/.newsrc" gives "/home/ann/".
  dir = dir.substr(0, dir.rfind('/') + 1);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return nullptr;
  // calloc() zeroes all 257 slots, so the list ends in a null pointer however many of the 256
  // names are filled.
  auto** list = static_cast<char**>(std::calloc(257, sizeof(char*)));
  if (!list) {
    ::closedir(d);
    return nullptr;
  }
  int count = 0;
  while (count < 256) {
    dirent* e = ::readdir(d);
    if (!e) break;
    std::string name(e->d_name);
    size_t prefix;
    if (name.rfind(".newsrc", 0) == 0) prefix = 7;
    else if (name.rfind(".snewsrc", 0) == 0) prefix = 8;
    else continue;
    if (name.back() == '~' || name.back() == '#') continue;
    if (name.size() > prefix) {
      // Accepts ".newsrc" alone or ".newsrc-host"; ".newsrc.tmp", ".newsrc-" and ".newsrc-:119"
      // are passed over.
      if (name[prefix] != '-' || name.size() == prefix + 1 || name[prefix + 1] == ':') continue;
      std::string rest = name.substr(prefix + 1);
      size_t colon = rest.find(':');
      std::string host = rest.substr(0, colon);
      if (colon != std::string::npos) {
        std::string port = rest.substr(colon + 1);
        bool digits = true;
        for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) continue;
      }
      // 253 characters is the longest a DNS name can be. The resolver is asked once for each
      // candidate file, so a slow name service slows the whole call.
      if (host.size() > 253 || !g_resolver(host.c_str())) continue;
    }
    // The leading dot is dropped, so ".newsrc-host:119" is listed as "newsrc-host:119".
    list[count] = Copy(name.substr(1));
    if (!list[count]) break;
    ++count;
  }
  ::closedir(d);
  return list;
}

bool XP_FileNameHasBadChar(const char* name) { return name && std::strchr(name, '/') != nullptr; }

char* XP_PathToFileURL(const char* path) {
  if (!path) return nullptr;
  // "%", "?" and "#" are the file name's own bytes, not the address's
  // escapes, query or fragment.
  std::string url = "file://";
  for (const char* c = path; *c; ++c) {
    if (*c == '%') url += "%25";
    else if (*c == '?') url += "%3F";
    else if (*c == '#') url += "%23";
    else url += *c;
  }
  return Copy(url);
}

char* XP_NativePathCopy(const char* name) {
  if (!name || std::strlen(name) > 1000) return nullptr;
  TempNameLock lock;
  return Copy(name);
}

char* XP_ExpandHomePath(const char* path) {
  if (!path) return nullptr;
  // "~bob/x" is copied as it is; no other user's home is looked up.
  if (path[0] != '~' || (path[1] && path[1] != '/')) return Copy(path);
  const char* home = std::getenv("HOME");
  std::string out = home ? home : "";
  if (out.empty() || out.back() != '/') out += '/';
  // Skips "~/", as out already ends in a slash. With $HOME "/home/ann", "~/x" gives "/home/ann/x"
  // and "~" gives "/home/ann/".
  if (path[1]) out += path + 2;
  return Copy(out);
}

std::string XP_ExpandHomePath(const std::string& path) {
  char* expanded = XP_ExpandHomePath(path.c_str());
  // If the copy could not be allocated, the path is returned unexpanded.
  std::string out = expanded ? expanded : path;
  std::free(expanded);
  return out;
}

char* XP_PortablePathCopy(const char* path) { return path ? Copy(path) : nullptr; }

char* XP_TempDirCopy() { return Copy(Or(g_temp, "/tmp")); }

// buffer holds at least XP_MAX_PATH + 1 bytes.
char* XP_ProfileDirectory(char* buffer) {
  std::string p = ProfileDir();
  if (p.size() > XP_MAX_PATH) p.resize(XP_MAX_PATH);
  // The size plus one includes the terminator, so at most XP_MAX_PATH + 1 bytes are written.
  std::memcpy(buffer, p.c_str(), p.size() + 1);
  return buffer;
}

void XP_SetProfileDirectory(const char* path) {
  g_profile = path ? path : "";
  // Null returns to the directory derived from $HOME, while "" counts as a set value.
  g_profileSet = path != nullptr;
}
