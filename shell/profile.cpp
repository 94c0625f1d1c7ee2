// The profile directory and its lock. The lock is a symbolic link "lock"
// whose target text is "<dotted IPv4>:<pid>" of the holder: creating a link
// is atomic, so two copies starting together cannot both win. A link of this
// host whose process is gone, or one that does not parse, is stale and
// replaced; a link of another host is always respected.
#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "roaming/roaming.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/rtprintf.h"
#include "runtime/xp_file.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"
#include "xframe/prefinstall.h"
#include "xprefs/liprefs.h"

// Sets up the profile directory and guards it with a lock, then moves old dot files in and points
// the preferences at it. g_profileDir is the state most of this shares: fe_EnsureProfileDir fills
// it, and fe_MoveOldDotFiles and fe_ConvertOldFiles do nothing while it is empty. Those two run in
// that order, because the first records which copies were made or failed, and the second decides
// from this what to redirect and what to offer for deletion. The cache directory is made ahead of
// the first window, with its notice held back until a window can show it.
std::string fe_lockPath;

namespace {

std::string g_profileDir;
// True until the first fe_EnsureProfileDir call. It limits the wiping of a guest's directory to
// once per run, so the later call from fe_GuestLogin keeps what the session has stored there by
// then.
bool g_freshGuest = true;
// Set when at least one old file was copied whole; fe_ConvertOldFiles clears it, so one migration
// redirects the preferences once.
bool g_oldFilesCopied = false;
// Old files whose copy failed: they are the only copy and are not offered
// for deletion.
std::vector<std::string> g_oldFilesKept;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A null from the formatter becomes an empty string, so callers can use the result without a
// check; MakeDirectory, for one, then has no notice to show.
std::string Printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* s = PR_VPrintfNew(format, ap);
  va_end(ap);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// The first IPv4 address of this host's name, else 127.0.0.1 (network order).
uint32_t OwnAddress() {
  char host[256];
  if (gethostname(host, sizeof host) == 0) {
    // gethostname need not terminate a name it had to cut, so the last byte is forced to zero
    // before the name is resolved.
    host[sizeof host - 1] = 0;
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
      uint32_t a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
      freeaddrinfo(res);
      return a;
    }
  }
  // The constant is in host order while sin_addr is in network order; converting it makes both
  // return paths comparable with the address that fe_ParseLockText yields.
  return htonl(INADDR_LOOPBACK);
}

std::string Dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = "";
  struct in_addr a;
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// readlink writes no terminating zero and returns the byte count, so the caller passes one byte
// less than its buffer holds and terminates the text itself.
ssize_t ReadLinkRetrying(const char* path, char* buffer, size_t size) {
  ssize_t n;
  do n = readlink(path, buffer, size);
  while (n < 0 && errno == EINTR);
  return n;
}

int SymlinkRetrying(const char* target, const char* path) {
  int r;
  do r = symlink(target, path);
  while (r < 0 && errno == EINTR);
  return r;
}

void SetProfilePrefs(const char* dir) {
  char* login = nullptr;
  PREF_ReadStringCopy("li.login.name", &login);
  PREF_WriteDefaultString("profile.name", login ? login : "");
  PREF_WriteDefaultString("profile.directory", dir);
  PREF_WriteDefaultInt("profile.numprofiles", 1);
  free(login);
}

}  // namespace

// Null and "" both clear the directory, after which fe_ShellProfileDir returns null.
void fe_SetProfileDir(const char* path) {
  g_profileDir = path ? path : "";
  XP_SetProfileDirectory(g_profileDir.c_str());
}

// The pointer belongs to g_profileDir and holds until the next fe_SetProfileDir.
const char* fe_ShellProfileDir() { return g_profileDir.empty() ? nullptr : g_profileDir.c_str(); }

// Returns true only with the directory in place and g_profileDir set. On false a dialog has been
// shown and g_profileDir is as it was. A guest's home directory is itself the profile; any other
// user gets a subdirectory of home.
bool fe_EnsureProfileDir(Widget shell) {
  std::string dir = fe_guestMode ? fe_homeDir : fe_homeDir + "/.corvanis";
  struct stat st;
  // A guest starts without the files of an earlier guest: the whole tree goes, and mkdir below
  // makes the directory again. The S_ISDIR test leaves a plain file of this name to the rename
  // further down.
  if (fe_guestMode && g_freshGuest && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    unlink((dir + "/lock").c_str());
    XP_RemoveDirTree(dir.c_str(), XPFile_AnyPath);
  }
  g_freshGuest = false;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      SetProfilePrefs(dir.c_str());
      fe_SetProfileDir(dir.c_str());
      return true;
    }
    // rename replaces a plain file that already has the backup name, so just the latest obstacle
    // is kept. After a successful rename control goes on to mkdir.
    std::string backup = dir + ".BAK";
    if (rename(dir.c_str(), backup.c_str()) == 0) {
      fe_ShowErrorDialog(shell, Printf("%s: %s existed, but was not a directory.\nThe old file has been renamed to "
                                       "%s\nand a directory has been created in its place.\n\n",
                                       "Corvanis", dir.c_str(), backup.c_str())
                                    .c_str());
    } else {
      fe_ShowErrorDialog(shell, Printf("%s: %s exists but is not a directory,\nand we were unable to rename it!\n"
                                       "Please remove this file: it is in the way.\n\n",
                                       "Corvanis", dir.c_str())
                                    .c_str());
      return false;
    }
  }
  // The umask can only take bits away from 0700, so group and others get no access.
  if (mkdir(dir.c_str(), 0700) != 0) {
    int e = errno;
    const char* reason = e > 0 ? strerror(e) : "unknown error";
    fe_ShowErrorDialog(shell, Printf("%s: unable to create the directory `%s'.\n%s\nPlease create this directory.\n\n",
                                     "Corvanis", dir.c_str(), reason)
                                  .c_str());
    return false;
  }
  SetProfilePrefs(dir.c_str());
  fe_SetProfileDir(dir.c_str());
  return true;
}

bool fe_ParseLockText(const char* text, uint32_t* address, uint32_t* pid) {
  const char* colon = text ? strrchr(text, ':') : nullptr;
  if (!colon) return false;
  std::string host(text, static_cast<size_t>(colon - text));
  struct in_addr a;
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  const char* digits = colon + 1;
  // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge number, so these
  // are refused before the call.
  if (!*digits || *digits == '-' || *digits == '+' || isspace(static_cast<unsigned char>(*digits))) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long value = strtoul(digits, &end, 0);
  // Trailing text such as "12ab" leaves *end set. A pid of 0 is refused because kill would take it
  // as the caller's whole process group, and the upper bound keeps the narrowing to 32 bits exact.
  if (errno || *end || value == 0 || value > 0xffffffffUL) return false;
  *address = a.s_addr;
  *pid = static_cast<uint32_t>(value);
  return true;
}

namespace {

// The database library makes a file as "__db.<name>" beside it and renames
// it when done; a run killed in between leaves that file, and every later
// creation of <name> then waits forever for a maker that is gone. Only the
// holder of the profile lock makes databases there, so once it is ours any
// such file is a dead run's.
void RemoveDatabaseLeftovers(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (strncmp(e->d_name, "__db.", 5) != 0) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so a symbolic link or a directory with this prefix is left
    // alone.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
  closedir(d);
}

}  // namespace

// Returns 0 when the lock is ours, else 1. After a 1 the outputs name the holder, or are both 0
// when none was identified, and fe_LockHeldMessage then leaves out the sentence about host and
// process.
int fe_LockProfile(const char* lockPath, uint32_t* outAddress, uint32_t* outPid) {
  *outAddress = 0;
  *outPid = 0;
  uint32_t own = OwnAddress();
  std::string text = Printf("%s:%u", Dotted(own).c_str(), static_cast<unsigned>(getpid()));
  bool owned = false;
  // The bound turns a stale link that cannot be removed, or one that keeps reappearing, into a
  // refusal instead of an endless loop.
  for (int attempt = 0; attempt < 101; ++attempt) {
    if (SymlinkRetrying(text.c_str(), lockPath) == 0) {
      owned = true;
      break;
    }
    // Removing a link would not cure another error, such as a missing directory or a read-only
    // file system, so the loop gives up with both outputs 0.
    if (errno != EEXIST) break;
    char target[1024];
    ssize_t n = ReadLinkRetrying(lockPath, target, sizeof target - 1);
    uint32_t address = 0, pid = 0;
    if (n >= 0) {
      target[n] = 0;
      if (fe_ParseLockText(target, &address, &pid)) {
        *outAddress = address;
        *outPid = pid;
        if (address != own) break;  // another host: respected
        // Signal 0 delivers nothing and just tests for the process. Success means it exists, and
        // EPERM means it exists under another user; only ESRCH shows that it is gone.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) break;
      }
    }
    // Reached for a dead process of this host, a text that does not parse and a failed readlink,
    // for instance on a plain file. Nothing is owned yet: the next pass has to win the symlink
    // call like any other copy.
    unlink(lockPath);  // stale
    *outAddress = 0;
    *outPid = 0;
  }
  if (!owned) return 1;
  // Recorded before the signal handlers and the exit hook are installed, so the path is in place
  // whenever they run. A copy that lost the lock has returned above and installs neither.
  fe_lockPath = lockPath;
  const char* slash = strrchr(lockPath, '/');
  // The lock lies in the directory to be swept: "/home/u/p/lock" gives "/home/u/p", and a bare
  // "lock" gives ".".
  RemoveDatabaseLeftovers(slash ? std::string(lockPath, static_cast<size_t>(slash - lockPath)) : ".");
  fe_InstallShutdownSignals();
  atexit(fe_ExitCleanup);
  return 0;
}

std::string fe_LockHeldMessage(const char* lockPath, const char* profileDir, uint32_t address, uint32_t pid) {
  const char* product = "Corvanis";
  std::string m = Printf("%s has detected a %s\nfile.\n", product, lockPath);
  m += Printf("\nThis may indicate that another user is running\n%s using your %s files.\n", product, profileDir);
  if (address && pid) {
    std::string host = Dotted(address);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the lookup fail for an address without a name, and host then keeps its
    // dotted form.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0)
      host = name;
    m += Printf("It appears to be running on host %s\nunder process-ID %u.\n", host.c_str(), pid);
  }
  m += Printf(
      "\nYou may continue to use %s, but you will\nbe unable to use the disk cache, global history,\nor your "
      "personal certificates.\n",
      product);
  m += Printf(
      "\nOtherwise, you may choose Cancel, make sure that\nyou are not running another %s Skeinwalk,\ndelete "
      "the %s file, and\nrestart %s.",
      product, lockPath, product);
  return m;
}

// Fills each missing new file from the first old name that exists and leaves an existing new file
// alone. With both old names present, only the first of them is read.
void fe_MoveOldDotFiles(Widget shell) {
  if (g_profileDir.empty()) return;
  // Each row holds the target and then its old names in order of preference, all relative to the
  // home directory.
  static const char* const kFiles[][3] = {
      {".corvanis/preferences", ".corvanis-preferences", ".ZORB-preferences"},
      {".corvanis/bookmarks.html", ".corvanis-bookmarks.html", ".ZORB-bookmarks.html"},
      {".corvanis/cookies", ".corvanis-cookies", ".ZORB-HTTP-cookie-file"},
  };
  for (const auto& row : kFiles) {
    std::string target = fe_homeDir + "/" + row[0];
    if (fe_PathExists(target.c_str())) continue;
    for (int i = 1; i < 3; ++i) {
      std::string old = fe_homeDir + "/" + row[i];
      if (!fe_PathExists(old.c_str())) continue;
      FILE* in = fopen(old.c_str(), "rb");
      if (!in) break;
      FILE* out = fopen(target.c_str(), "wb");
      if (!out) {
        fe_ShowErrorDialog(shell, Printf("error creating %s: %s", target.c_str(), strerror(errno)).c_str());
        fclose(in);
        // The range from row + 1 to row + 3 covers both old names, so neither is offered for
        // deletion while the copy is missing.
        g_oldFilesKept.insert(g_oldFilesKept.end(), row + 1, row + 3);
        break;
      }
      char block[1024];
      size_t n;
      bool ok = true;
      while (ok && (n = fread(block, 1, sizeof block, in)) > 0) ok = fwrite(block, 1, n, out) == n;
      // fclose writes out the last buffered bytes, so a full disk may show only here; without this
      // test a short copy would count as complete.
      if (fclose(out) != 0) ok = false;
      fclose(in);
      if (!ok) {
        fe_ShowErrorDialog(shell, Printf("error writing %s: %s", target.c_str(), strerror(errno)).c_str());
        // A part copy would stand in the way of the next start's copy.
        unlink(target.c_str());
        g_oldFilesKept.insert(g_oldFilesKept.end(), row + 1, row + 3);
        break;
      }
      g_oldFilesCopied = true;
      break;
    }
  }
}

// The preferences are redirected only after a copy in this run, but the offer to delete comes back
// on each call while old files or old cache directories remain. Declining leaves them all in
// place.
void fe_ConvertOldFiles(Widget shell) {
  if (g_profileDir.empty()) return;
  const std::string& p = g_profileDir;
  PREF_WriteString("browser.sarcache.directory", (p + "/archive/").c_str());
  if (g_oldFilesCopied) {
    g_oldFilesCopied = false;
    PREF_WriteString("browser.history_file", (p + "/history.db").c_str());
    PREF_WriteString("browser.cache.directory", (p + "/cache/").c_str());
    std::string oldBookmarks = fe_homeDir + "/.corvanis-bookmarks.html";
    char* value = nullptr;
    // An unset or empty value, or one still naming the old file, is redirected; any other value is
    // a choice of the user's and stays. The home page below follows the same rule, tested in both
    // forms the old address may have.
    if (PREF_ReadStringCopy("browser.bookmark_file", &value) != 0 || !value || !*value || oldBookmarks == value)
      PREF_WriteString("browser.bookmark_file", (p + "/bookmarks.html").c_str());
    free(value);
    value = nullptr;
    if (PREF_ReadStringCopy("browser.startup.homepage", &value) != 0 || !value || !*value ||
        "file:" + oldBookmarks == value || NET_AddressOf("file:", oldBookmarks.c_str()) == value)
      PREF_WriteString("browser.startup.homepage", NET_AddressOf("file:", (p + "/bookmarks.html").c_str()).c_str());
    free(value);
  }
  static const char* const kOldFiles[] = {".corvanis-bookmarks.html", ".ZORB-bookmarks.html",  ".corvanis-cookies",
                                          ".ZORB-HTTP-cookie-file",   ".corvanis-preferences", ".ZORB-preferences",
                                          ".corvanis-history",        ".ZORB-global-history"};
  // The old preference files go only once their settings were imported.
  auto offered = [](const char* f) {
    if (std::find(g_oldFilesKept.begin(), g_oldFilesKept.end(), f) != g_oldFilesKept.end()) return false;
    return fe_oldPrefsImported || !strstr(f, "preferences");
  };
  bool any = false;
  for (const char* f : kOldFiles) any = any || (offered(f) && fe_PathExists((fe_homeDir + "/" + f).c_str()));
  std::string newCache = fe_homeDir + "/.corvanis-cache", oldCache = fe_homeDir + "/.ZORB-cache";
  bool caches = fe_PathIsDir(newCache.c_str()) || fe_PathIsDir(oldCache.c_str());
  if (!any && !caches) return;
  std::string question = Printf(
      "This version of %s uses different names for its config files\nthan previous versions did.  Those config "
      "files which still use\nthe same file formats have been copied to their new names, and\nthose which don't will "
      "be recreated as necessary.\n%s\n\nWould you like us to delete the old files now?",
      "Corvanis",
      caches ? "\nThe old files still exist, including a disk cache directory\n(which might be large.)"
             : "The old files still exist.");
  if (!fe_AskQuestion(shell, question.c_str())) return;
  for (const char* f : kOldFiles)
    if (offered(f)) unlink((fe_homeDir + "/" + f).c_str());
  auto removeEntries = [](const std::string& dir, bool (*which)(const char*)) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && which(e->d_name))
        unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
    // rmdir removes only an empty directory, so one that still holds a subdirectory or a file that
    // the predicate did not accept survives.
    rmdir(dir.c_str());
  };
  removeEntries(newCache, [](const char*) { return true; });
  removeEntries(oldCache, [](const char* n) {
    return strncmp(n, "cache", 5) == 0 || !strcmp(n, "index") || !strcmp(n, "ZORB-cache-fat");
  });
  DIR* home = opendir(fe_homeDir.c_str());
  if (home) {
    // The lengths 17 and 21 take in each prefix up to its last dash; what follows may be anything.
    while (struct dirent* e = readdir(home))
      if (!strncmp(e->d_name, ".ZORB-newsgroups-", 17) || !strncmp(e->d_name, ".corvanis-newsgroups-", 21))
        unlink((fe_homeDir + "/" + e->d_name).c_str());
    closedir(home);
  }
}

// Giving up the dialog, result 2, ends the program for a guest. For any other user it returns at
// once, so the directory check, the preferences and the download below are skipped too.
void fe_GuestLogin() {
  // The login, asked again after every refusal (with the password
  // forgotten) until it succeeds or the user gives it up.
  for (;;) {
    char* password = nullptr;
    bool none = PREF_ReadStringCopy("li.login.password", &password) != 0 || !password || !*password;
    free(password);
    if (none && fe_RoamingLoginDialog(fe_topLevel) == 2) {
      if (fe_guestMode) exit(0);
      return;
    }
    // LI_Login is handed the address of this local, so the function must not leave while the value
    // is positive. Zero ends the loop as a success; a negative value is an LI_ code with its sign
    // turned.
    int32_t state = 1;
    LI_Login(&state, fe_guestMode, false);
    while (state > 0) fe_RunEventsOnce();
    if (state >= 0) break;
    // Only a refusal is the password's fault: a server that cannot be
    // reached keeps the saved one, and the session goes on without roaming,
    // as after a cancel (a guest has nothing without it, and is asked again).
    const bool refused =
        state == -LI_REFUSED || state == -LI_NOT_FOUND || state == -LI_NO_PASSWORD || state == -LI_NO_NAME;
    if (!refused && !fe_guestMode) return;
    // With the user value cleared and the default blank, the test at the top finds no password, so
    // the next pass opens the dialog instead of sending the same one again.
    PREF_ClearUserPref("li.login.password");
    PREF_WriteDefaultString("li.login.password", "");
  }
  if (!fe_EnsureProfileDir(fe_topLevel)) return;
  const std::string& p = g_profileDir;
  // These paths are built from g_profileDir, so they have to wait for fe_EnsureProfileDir. Only a
  // guest has all of these stores redirected; the bookmark file below is set for everyone.
  if (fe_guestMode) {
    PREF_WriteString("mail.directory", (p + "/zqmail/").c_str());
    PREF_WriteString("browser.history_file", (p + "/history.db").c_str());
    PREF_WriteString("browser.user_history_file", (p + "/history.list").c_str());
    PREF_WriteString("mail.imap.root_dir", (p + "/zq_imap/").c_str());
    PREF_WriteString("browser.cache.directory", (p + "/cache").c_str());
  }
  PREF_WriteString("browser.bookmark_file", (p + "/bookmarks.html").c_str());
  int32_t running = 0;
  // As with the login, events are run until the counter falls to 0, because the download holds the
  // address of a local variable.
  LI_DownloadAtStartup(&running);
  while (running > 0) fe_RunEventsOnce();
}

namespace {

// The wording and behaviour for one kind of directory. createError is given the path and the
// system's reason, the other two formats the path alone; a null text falls back to a plain format.
struct DirectoryTexts {
  const char* createError;
  const char* created;
  const char* notDirectory;
  bool cacheSuffix;  // the disk cache's size and where it is set follow
  void (*made)();    // the directory was just made
};

// Makes the directory when it is missing; the notice to show, if any.
std::string MakeDirectory(const char* directory, const DirectoryTexts& texts) {
  if (!directory || !*directory) return {};
  char path[4000];
  // Only "~" and "~/..." are expanded. With the home directory /home/u, "~/cache/" becomes
  // "/home/u/cache/" and loses its last slash below, while "~bob/x" is taken as written.
  if (directory[0] == '~' && (directory[1] == '/' || !directory[1]))
    snprintf(path, sizeof path, "%s%s", fe_homeDir.c_str(), directory + 1);
  else snprintf(path, sizeof path, "%s", directory);
  size_t n = strlen(path);
  if (n > 1 && path[n - 1] == '/') path[n - 1] = 0;
  std::string message;
  struct stat st;
  if (stat(path, &st) != 0) {
    // mkdir makes a single level, so a missing parent directory ends in the error notice.
    if (mkdir(path, 0700) != 0)
      message = Printf(texts.createError ? texts.createError : "%s: %s", path, strerror(errno));
    else {
      // The hook runs for a guest as well; only the notice of success is withheld from one.
      if (texts.made) texts.made();
      if (!fe_guestMode) message = Printf(texts.created ? texts.created : "%s", path);
    }
  } else if (!S_ISDIR(st.st_mode)) {
    message = Printf(texts.notDirectory ? texts.notDirectory : "%s", path);
  }
  if (message.empty()) return {};
  if (texts.cacheSuffix) {
    int32_t size = 0;
    PREF_ReadInt("browser.cache.disk_cache_size", &size);
    const char* suffix = fe_globalData.cacheSuffixMessage;
    if (suffix) message += Printf(suffix, size, fe_appClass);
  }
  return message;
}

void EnsureDirectory(ViewContext* context, const char* directory, const DirectoryTexts& texts) {
  std::string message = MakeDirectory(directory, texts);
  if (!message.empty()) FE_ShowAlert(context, message.c_str());
}

DirectoryTexts CacheDirTexts() {
  return {fe_globalData.createCacheDirErrorMessage, fe_globalData.createdCacheDirMessage,
          fe_globalData.cacheNotDirMessage, true,
          // At start-up the setting was skipped for want of the directory:
          // cache files would go to the temporary directory.
          fe_InstallCachePrefs};
}

bool g_cacheDirChecked = false;
// Carries the notice from fe_MakeCacheDirOnce to the first fe_CheckCacheDirOnce; empty means there
// is nothing to show.
std::string g_cacheDirNotice;

}  // namespace

// Unlike the once-only pair below, this checks on every call and shows its notice at once.
void fe_EnsureCacheDir(ViewContext* context, const char* directory) {
  EnsureDirectory(context, directory, CacheDirTexts());
}

// Before the first browser window starts its load: documents that arrive
// while it is made go to the directory, not to the temporary one. Its
// notice waits for the window.
void fe_MakeCacheDirOnce() {
  if (g_cacheDirChecked) return;
  // Set before the size is looked at, so a run that starts with the disk cache off also counts as
  // checked. If the cache is turned on later, fe_EnsureCacheDir has to make the directory.
  g_cacheDirChecked = true;
  int32_t size = 0;
  if (PREF_ReadInt("browser.cache.disk_cache_size", &size) != 0 || size <= 0) return;
  char* dir = nullptr;
  if (PREF_ReadStringCopy("browser.cache.directory", &dir) == 0) g_cacheDirNotice = MakeDirectory(dir, CacheDirTexts());
  free(dir);
}

void fe_CheckCacheDirOnce(ViewContext* context) {
  fe_MakeCacheDirOnce();
  if (g_cacheDirNotice.empty()) return;
  std::string notice;
  // Emptying the stored notice before the alert opens means that a call made while it is up does
  // not show it twice.
  notice.swap(g_cacheDirNotice);
  FE_ShowAlert(context, notice.c_str());
}

void fe_CheckArchiveDir(ViewContext* context) {
  char* dir = nullptr;
  // The archive is not the disk cache: its notices name it, without the
  // cache's size.
  if (PREF_ReadStringCopy("browser.sarcache.directory", &dir) == 0)
    EnsureDirectory(context, dir,
                    {fe_globalData.createArchiveDirErrorMessage, fe_globalData.createdArchiveDirMessage,
                     fe_globalData.archiveNotDirMessage, false, nullptr});
  free(dir);
}

void fe_InstallProfileDirSlot() {
  FE_StartupOps ops = {};
  // The getter is registered, not its present value, so a directory set later is seen too.
  ops.profileDir = fe_ShellProfileDir;
  FE_InstallStartupOps(ops);
}
