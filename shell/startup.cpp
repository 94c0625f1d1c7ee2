// The program's start-up: the runtime and its locks before any other code,
// the hand-parsed options, the toolkit, the back end in a fixed order, the
// profile lock, the first windows, then the main loop forever. Every later
// subsystem relies on the steps before its own, so the order is binding.
// The calendar's locale glue comes before the X headers, whose Status macro
// clashes with its member names.
#include "calendar/services/locale/nlsglue.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "shell/fe_front.h"
#include "xdialogs/xdcalls.h"
// (kept apart from the sorted groups below)

#include <fcntl.h>
#include <grp.h>
#include <langinfo.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abdiradapter.h"
#include "addrbook/model/abpaged.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "convert/xlate.h"
#include "docscript/lkevent.h"
#include "docscript/lkscript.h"
#include "editor/edtinsert.h"
#include "history/rlinit.h"
#include "image/imglib.h"
#include "java/bjapplet.h"
#include "java/bjava.h"
#include "java/bjglue.h"
#include "layout/layout.h"
#include "mail/folders/msgmodule.h"
#include "mail/panes/msgiface.h"
#include "mail/protocols/addbook/abload.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/ldap/ldapli.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/nntp.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/smtp.h"
#include "mime/mimedisp.h"
#include "net/netbuiltin.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/httpreq.h"
#include "net/protocols/scripturl.h"
#include "plugins/nphost.h"
#include "prefs/prefapi.h"
#include "prefs/prefprofile.h"
#include "prefs/registry/verreg.h"
#include "runtime/fe_locale.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feservice.h"
#include "runtime/rtclock.h"
#include "runtime/rtinit.h"
#include "runtime/xp_context.h"
#include "runtime/xp_date.h"
#include "runtime/xp_file.h"
#include "security/token/secrand.h"
#include "security/ui/suiconfig.h"
#include "security/ui/suistartup.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "shell/version.h"
#include "xeditor/xewindows.h"
#include "xframe/colordialog.h"
#include "xframe/component.h"
#include "xframe/frame.h"
#include "xframe/prefinstall.h"
#include "xframe/save.h"
#include "xframe/xframe.h"
#include "xprefs/helpers.h"
#include "xprefs/liprefs.h"
#include "xprefs/prefsdialog.h"
#include "xprefs/prefsrecord.h"
#include "xview/xvfont.h"
#include "xview/xvshell.h"

char* fe_progname = nullptr;
const char* fe_appClass = "Corvanis";
char* fe_programPath = nullptr;
XtAppContext fe_appContext = nullptr;
Display* fe_display = nullptr;
Screen* fe_screen = nullptr;
Widget fe_topLevel = nullptr;
RtThread* fe_mainThread = nullptr;
RtMonitor* fe_fdSetLock = nullptr;
RtEventQueue* fe_eventQueue = nullptr;
char** fe_restartArgs = nullptr;
int fe_restartArgCount = 1;
std::vector<std::string> fe_remoteCommands;
unsigned long fe_remoteWindow = 0;
bool fe_guestMode = false;
bool fe_startBroadwicker = false;
bool fe_urlOnCommandLine = false;
bool fe_startupDone = false;
bool fe_databasesLockedOut = false;
bool fe_asyncDns = true;
char fe_localeCharsetName[64] = "iso-8859-1";
int16_t fe_localeCharset = CS_LATIN1;
int16_t fe_defaultDocCharset = CS_LATIN1;
std::string fe_homeDir;
AppIdentityRecord AppIdentity = {"Corvanis", "Vellumo", "", "en", "LinuxELF2.2"};
std::string fe_userAgentVersion;
// The user preference file when it did not exist at start-up: the first
// save creates it.
std::string fe_newPrefsPath;

namespace {

bool g_conferenceFound = false;
bool g_calendarFound = false;
std::string g_calendarPath;
std::string g_conferencePath;

void DropPrivileges() {
  if (geteuid() == 0 && setgroups(0, nullptr) != 0) {
    perror("setgroups");
    exit(-1);
  }
  if (setgid(getgid()) != 0) {
    perror("setgid");
    exit(-1);
  }
  if (setuid(getuid()) != 0) {
    perror("setuid");
    exit(-1);
  }
}

void ReserveStdDescriptors() {
  for (int i = 0; i < 3; ++i) {
    int fd = open("/dev/null", O_RDWR);
    if (fd > 2) close(fd);
  }
}

void InitLocale() {
  setlocale(LC_CTYPE, "");
  setlocale(LC_TIME, "");
  setlocale(LC_COLLATE, "");
  fe_PickCollation();
  if (!XSupportsLocale()) {
    const char* locale = setlocale(LC_CTYPE, nullptr);
    bool wasC = !locale || strcmp(locale, "C") == 0;
    if (!wasC) {
      fprintf(stderr, "%s: locale `%s' not supported by Xlib; trying `C'.\n", fe_progname, locale);
      setlocale(LC_CTYPE, "C");
      setenv("LC_CTYPE", "C", 1);
    }
    if (!XSupportsLocale()) {
      fprintf(stderr, wasC ? "%s: locale `C' not supported.\n" : "%s: locale `C' not supported either.\n", fe_progname);
      fprintf(stderr, "\tPerhaps the $XNLSPATH environment variable is not set correctly?\n");
      return;
    }
  }
  XSetLocaleModifiers("");
}

// Looks a resource up by "<progname>.<name>" and "<class>.<Class>".
const char* Resource(const char* name, const char* cls) {
  char n[512], c[512];
  snprintf(n, sizeof n, "%s.%s", fe_progname, name);
  snprintf(c, sizeof c, "%s.%s", fe_appClass, cls);
  char* type = nullptr;
  XrmValue value = {0, nullptr};
  if (!XrmGetResource(XtDatabase(fe_display), n, c, &type, &value) || !value.addr) return nullptr;
  return static_cast<const char*>(value.addr);
}

void LocaleResources(std::string* tagText) {
  const char* v = Resource("versionLocale", "VersionLocale");
  if (v && *v) {
    AppIdentity.language = v;
    char buffer[32];
    snprintf(buffer, sizeof buffer, " [%s]", v);
    *tagText = buffer;
    AppIdentity.version = std::string(FE_VERSION_TEXT) + buffer;
  }
  const char* locale = setlocale(LC_CTYPE, nullptr);
  std::string name = std::string("localeCharset.") + (locale && *locale ? locale : "C");
  const char* cs = Resource(name.c_str(), "LocaleCharset.Locale");
  int id = cs && *cs ? I18N_CharsetIDFromName(cs) : CS_UNKNOWN;
  if (id == CS_UNKNOWN || id == 0) {
    // No table entry: the locale's own codeset when the charset table knows
    // it, else iso-8859-1.
    const char* codeset = nl_langinfo(CODESET);
    id = codeset && *codeset ? I18N_CharsetIDFromName(codeset) : CS_UNKNOWN;
    if (id == CS_UNKNOWN || id == 0) id = CS_LATIN1;
  }
  fe_localeCharset = static_cast<int16_t>(id);
  I18N_CharsetNameInto(id, fe_localeCharsetName);
}

// Message texts may be overridden by resources of the display.
const char* MessageResource(const char* name, const char* cls) {
  if (!fe_display) return nullptr;
  char* type = nullptr;
  XrmValue value = {0, nullptr};
  if (!XrmGetResource(XtDatabase(fe_display), name, cls, &type, &value) || !value.addr) return nullptr;
  return static_cast<const char*>(value.addr);
}

void ExportDisplay() {
  static bool done = false;
  if (done) return;
  done = true;
  static char text[1024];
  snprintf(text, sizeof text, "DISPLAY=%.900s", DisplayString(fe_display));
  if (putenv(text) != 0) abort();
}

bool AsksForHelp(int argc, char** argv) {
  return argc > 1 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "-help") || !strcmp(argv[1], "--help"));
}

void RejectLeftovers(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) {
    fe_PrintUsage();
    exit(-1);
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      fprintf(stderr, FE_MessageText(kMsgUnrecognizedOption), fe_progname, argv[i]);
      fe_PrintUsage();
      exit(-1);
    }
  }
}

void StartPrefs() {
  const char* home = getenv("VELLUMO_HOME");
  if (home && *home) {
    std::string mailcap = std::string(home) + "/mailcap";
    std::string types = std::string(home) + "/mime.types";
    if (fe_PathExists(mailcap.c_str())) PREF_WriteDefaultString("helpers.global_mailcap_file", mailcap.c_str());
    if (fe_PathExists(types.c_str())) PREF_WriteDefaultString("helpers.global_mime_types_file", types.c_str());
  }
}

void LockProfile() {
  if (!fe_EnsureProfileDir(fe_topLevel)) return;
  std::string lock = std::string(fe_ShellProfileDir()) + "/lock";
  uint32_t address = 0, pid = 0;
  if (fe_LockProfile(lock.c_str(), &address, &pid) == 0) return;
  std::string message = fe_LockHeldMessage(lock.c_str(), fe_ShellProfileDir(), address, pid);
  if (!fe_AskQuestion(fe_topLevel, message.c_str())) exit(0);
  fe_databasesLockedOut = true;
}

// Keeps the loop from sleeping longer than the period while Java threads run.
void JavaHeartbeat(XtPointer closure, XtIntervalId*) {
  auto period = reinterpret_cast<uintptr_t>(closure);
  XtAppAddTimeOut(fe_appContext, period, JavaHeartbeat, closure);
}

void StartJavaHeartbeat() {
  bool java = false;
  int32_t period = 0;
  if (PREF_ReadBool("security.enable_java", &java) != 0 || !java) return;
  if (PREF_ReadInt("browser.fe_java_xt_app_timeout", &period) != 0 || period <= 0) return;
  XtAppAddTimeOut(fe_appContext, static_cast<unsigned long>(period), JavaHeartbeat,
                  reinterpret_cast<XtPointer>(static_cast<uintptr_t>(period)));
}

void InstallChildReaper() {
  struct sigaction sa = {};
  sa.sa_handler = fe_ReapChildren;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);
}

// False when the user's preference file did not exist yet.
std::string UserPrefsPath() {
  return std::string(fe_ShellProfileDir() ? fe_ShellProfileDir() : fe_homeDir.c_str()) + "/preferences.js";
}

// An older version's settings become the new preference file before it is
// read, so that nothing the user set is lost when the old files go.
void ImportOldPrefs() {
  if (fe_databasesLockedOut) return;
  std::string path = UserPrefsPath();
  if (fe_ImportOldPrefsIfMissing(path.c_str(), &fe_globalPrefs) && !fe_StorePrefsRecord(path.c_str(), &fe_globalPrefs))
    fe_oldPrefsImported = false;  // not saved: keep the old files
}

bool LoadUserPrefs() {
  std::string path = UserPrefsPath();
  bool existed = fe_PathExists(path.c_str());
  if (existed) PREF_Init(path.c_str());
  else fe_newPrefsPath = path;  // reading a missing file would block saving it
  if (fe_ShellProfileDir()) PREF_ReadFileGlobal((std::string(fe_ShellProfileDir()) + "/user.js").c_str());
  PREF_LoadDirectoryPreferences();
  return existed;
}

// A new profile's security files are made once the first window is on the
// screen and its first page is in: their syncs took the loop for tens of
// milliseconds, while the page's connections waited to be served. Nothing of
// the user's is in them before (any change makes its file first), and
// shutdown makes them if this never ran.
ViewContext* g_securityFilesWindow = nullptr;

// Kept for the process: a frame that goes first drops the subscription.
VOR_NotificationCenter* SecurityFilesListener() {
  static auto* listener = new VOR_NotificationCenter;
  return listener;
}

// Pictures are asked for as a page's text ends, so the loads end once
// before they start again: the files wait until the loads have stayed
// ended this long.
constexpr unsigned long kSecurityFilesSettleMs = 200;

void WriteNewSecurityFilesWhenIdle(XtPointer, XtIntervalId*);

// The first windows' notices of new cache and archive directories wait with
// the security files: their dialogs took the loop for milliseconds while the
// page waited. The directories themselves are made before (the cache's
// before the window's load starts).
std::vector<ViewContext*> g_noticeWindows;

void ShowDirectoryNotices() {
  std::vector<ViewContext*> windows;
  windows.swap(g_noticeWindows);
  for (ViewContext* c : windows) {
    // A window closed meanwhile leaves its notice to the application shell.
    ViewContext* shown = fe_ShellContextIsLive(c) ? c : nullptr;
    fe_CheckCacheDirOnce(shown);
    fe_CheckArchiveDir(shown);
  }
}

void SecurityFilesLoadsEnded(VOR_NotificationCenter* frame, VOR_NotificationCenter*, void*, void*) {
  frame->unsubscribe(VOR_Frame::allConnectionsCompleteCallback, SecurityFilesListener(), SecurityFilesLoadsEnded);
  XtAppAddTimeOut(fe_appContext, kSecurityFilesSettleMs, WriteNewSecurityFilesWhenIdle, nullptr);
}

void WriteNewSecurityFilesWhenIdle(XtPointer, XtIntervalId*) {
  ViewContext* window = g_securityFilesWindow;
  VOR_Frame* frame = fe_ShellContextIsLive(window) ? VOR_FrameForContext(window) : nullptr;
  if (frame && XP_ContextTreeBusy(window)) {
    frame->subscribe(VOR_Frame::allConnectionsCompleteCallback, SecurityFilesListener(), SecurityFilesLoadsEnded);
    return;
  }
  g_securityFilesWindow = nullptr;
  ShowDirectoryNotices();
  SUI_WriteNewDatabaseFiles();
}

void WriteNewSecurityFilesOnMap(Widget shell, XtPointer, XEvent* event, Boolean*) {
  if (event->type != MapNotify) return;
  XtRemoveEventHandler(shell, StructureNotifyMask, False, WriteNewSecurityFilesOnMap, nullptr);
  XtAppAddTimeOut(fe_appContext, 0, WriteNewSecurityFilesWhenIdle, nullptr);
}

// Once, for the first window made (the first window's notices, such as a
// new cache directory's, run their own loops before start-up goes on).
void WriteNewSecurityFilesAfterMapOf(ViewContext* window) {
  static bool scheduled = false;
  if (scheduled) return;
  scheduled = true;
  g_securityFilesWindow = window;
  Widget shell = window && window->feData ? reinterpret_cast<Widget>(window->feData->shell) : nullptr;
  if (shell) XtAddEventHandler(shell, StructureNotifyMask, False, WriteNewSecurityFilesOnMap, nullptr);
  else XtAppAddTimeOut(fe_appContext, 0, WriteNewSecurityFilesWhenIdle, nullptr);
}

void OpenWindow(const char* address, int kind) {
  // The window loads the address; the record is its from here on.
  URLRecord* url = address && *address ? NET_AllocURLRecord(address, 0) : nullptr;
  // The first menu bar asks for the keyboard and modifier maps again.
  fe_BeginKeyRowsFromOneMap();
  if (kind == VC_Browser) fe_MakeCacheDirOnce();
  ViewContext* c = fe_MakeFrameOfType(fe_topLevel, nullptr, url, nullptr, kind, 0, nullptr);
  fe_EndKeyRowsFromOneMap();
  WriteNewSecurityFilesAfterMapOf(c);
  // What the browser frame does when its first window comes up.
  if (c && c->type == VC_Browser) {
    g_noticeWindows.push_back(c);
    fe_ShowStartupSplash(c);
  }
}

void OpenFirstWindows(int argc, char** argv) {
  int kind = fe_globalData.pagesmith ? VC_Editor : VC_Browser;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::string address;
      if (!fe_ArgumentAddress(argv[i], &address)) break;
      int k = kind;
      if (!strncasecmp(address.c_str(), "mailto:", 7)) k = VC_Compose;
      if (!strncasecmp(address.c_str(), "addrbk:", 7)) k = VC_AddressBook;
      // Set before the window opens: a URL given keeps the splash away.
      if (!address.empty()) fe_urlOnCommandLine = true;
      OpenWindow(address.empty() ? nullptr : address.c_str(), k);
    }
    return;
  }
  if (fe_globalData.componentBar || fe_globalData.pagesmith || fe_globalData.mail || fe_globalData.news ||
      fe_globalData.guidewell) {
    if (fe_globalData.componentBar) return;  // the component bar is the frames' (not built)
    if (fe_globalData.pagesmith) OpenWindow(nullptr, VC_Editor);
    if (fe_globalData.mail) OpenWindow(nullptr, VC_Mail);
    if (fe_globalData.news) OpenWindow(nullptr, VC_News);
    if (fe_globalData.guidewell) OpenWindow(nullptr, VC_Browser);
    return;
  }
  // The start-up preferences decide; without the preference record every
  // component is off, which opens a browser window.
  bool browser = false;
  PREF_ReadBool("general.startup.browser", &browser);
  bool mail = false, news = false, editor = false;
  PREF_ReadBool("general.startup.mail", &mail);
  PREF_ReadBool("general.startup.news", &news);
  PREF_ReadBool("general.startup.editor", &editor);
  if (browser || (!mail && !news && !editor && !fe_startBroadwicker)) OpenWindow(nullptr, VC_Browser);
  if (mail) OpenWindow(nullptr, VC_Mail);
  if (news) OpenWindow(nullptr, VC_News);
  if (editor) OpenWindow(nullptr, VC_Editor);
  if (fe_startBroadwicker) fe_StartPushChannel(fe_topLevel);
}

}  // namespace

std::string fe_HomeDirectory() {
  const char* home = getenv("HOME");
  std::string h;
  if (home && *home) {
    h = home;
    while (!h.empty() && h.back() == '/') h.pop_back();
    return h;
  }
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string fe_FindProgramPath(const char* argv0) {
  auto absolute = [](const char* p) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return std::string(p);
    const char* tail = strncmp(p, "./", 2) == 0 ? strrchr(p, '/') + 1 : p;
    return std::string(cwd) + "/" + tail;
  };
  if (argv0[0] == '/') return argv0;
  if (strchr(argv0, '/')) return absolute(argv0);
  const char* path = getenv("PATH");
  std::string p = path ? path : "";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::string candidate = dir + "/" + argv0;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0) return candidate[0] == '/' ? candidate : absolute(candidate.c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  fprintf(stderr, "%s: not found in PATH!\n", argv0);
  exit(-1);
}

std::string fe_FindHelperProgram(const char* argv0, const char* program) {
  struct stat st;
  std::string beside = argv0;
  size_t slash = beside.rfind('/');
  if (slash != std::string::npos) {
    beside = beside.substr(0, slash + 1) + program;
    if (stat(beside.c_str(), &st) == 0) return beside[0] == '/' ? beside : fe_FindProgramPath(beside.c_str());
  }
  const char* path = getenv("PATH");
  std::string p = path ? path : "";
  size_t start = 0;
  while (!p.empty() && start <= p.size()) {
    size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (stat(candidate.c_str(), &st) == 0)
      return candidate[0] == '/' ? candidate : fe_FindProgramPath(candidate.c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (const char* home = getenv("VELLUMO_HOME")) {
    std::string candidate = std::string(home) + "/" + program;
    if (stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return "";
}

bool fe_ArgumentAddress(const char* arg, std::string* address) {
  // A path's "#", "?" and "%" are its own, not the address's.
  if (arg[0] == '/') {
    *address = NET_AddressOf("file:", std::string(arg).substr(0, 900).c_str());
    return true;
  }
  if (!*arg) {
    address->clear();
    return true;
  }
  const char* colon = strchr(arg, ':');
  const char* slash = strchr(arg, '/');
  if (colon && (!slash || colon < slash)) {
    *address = arg;
    return true;
  }
  if (!slash) {
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(arg, nullptr, &hints, &res) == 0) {
      freeaddrinfo(res);
      *address = arg;
      return true;
    }
  }
  char cwd[1025];
  if (!getcwd(cwd, sizeof cwd)) {
    fprintf(stderr, "%s: getwd: %s\n", fe_progname ? fe_progname : "corvanis", strerror(errno));
    return false;
  }
  *address = NET_AddressOf("file:", (std::string(cwd).substr(0, 900) + "/" + std::string(arg).substr(0, 900)).c_str());
  return true;
}

void fe_SetVersionLocale(const char* tag) {
  std::string v = std::string(FE_VERSION_TEXT) + (tag && *tag ? tag : " [en]");
  if (v.size() > 1023) v.resize(1023);
  AppIdentity.version = v;
}

void fe_BuildUserAgent(const char* tag) {
  std::string v = FE_VERSION_TEXT;
  v += tag && *tag ? tag : " [en]";
  if (char* site = fe_UserAgentTag()) {
    v += "C-";
    v += site;
    free(site);
  }
  v += " (X11; ";
  v += "U";  // the security library's strength letter
  v += "; ";
  struct utsname u;
  if (uname(&u) == 0) {
    char part[400];
    snprintf(part, sizeof part, "%.100s %.100s", u.sysname, u.release);
    v += part;
    bool hex = *u.machine != 0;
    for (const char* c = u.machine; *c; ++c) hex = hex && isxdigit(static_cast<unsigned char>(*c));
    if (!hex) {
      snprintf(part, sizeof part, " %.100s", u.machine);
      v += part;
    }
  } else {
    v += std::string("Linux") + " uname failed";
    fprintf(stderr, "%s: uname() failed; can't determine what system we're running on", fe_progname);
  }
  v += ")";
  if (v.size() > 1023) v.resize(1023);
  AppIdentity.version = v;
}

void fe_SeedFromScreen(Display* display, Screen* screen) {
  if (!display || !screen) return;
  unsigned char r[16];
  if (SRAND_GetBytes(r, sizeof r) != 0) return;
  int sw = WidthOfScreen(screen), sh = HeightOfScreen(screen);
  int w = 64 + (r[0] & 63), h = 64 + (r[1] & 63);
  if (sw <= w || sh <= h) return;
  unsigned rx = static_cast<unsigned>(r[2] | r[3] << 8), ry = static_cast<unsigned>(r[4] | r[5] << 8);
  int x = static_cast<int>(((rx & 4095) + static_cast<unsigned>(sw - w)) % static_cast<unsigned>(sw - w));
  int y = static_cast<int>(((ry & 4095) + static_cast<unsigned>(sh - h)) % static_cast<unsigned>(sh - h));
  XImage* image = XGetImage(display, RootWindowOfScreen(screen), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return;
  SRAND_AddNoise(image->data, static_cast<uint32_t>(w * h * image->bits_per_pixel / 8));
  XDestroyImage(image);
}

int32_t fe_LinkExpirationSeconds() {
  int32_t days = 9;
  PREF_ReadInt("browser.link_expiration", &days);
  return fe_HistoryExpirationSeconds(days);
}

void fe_StartLibraries() {
  // No window exists yet; the IMAP monitors do not look at the context.
  MSG_ModuleStart(nullptr);
  static const MimeEditorInsertion kQuoteIntoEditor = {EDIT_WriteInsertStream, EDIT_WriteInsertStreamCharset,
                                                       EDIT_CloseInsertStream};
  MIME_SetEditorInsertion(&kQuoteIntoEditor);
  IMG_Init();
  NPH_StartPluginHost();
  LO_SetJavaAllowedQuery(BJ_JavaAllowed);
  LO_SetAppletMaker(BJ_CreateApplet);
  LO_SetAppletSessionFreer(BJ_DropSavedApplet);
  XLATE_SetAppletPrinter(BJ_PrintApplet);
  fe_EditorStartup();
  RL_StartFeature();
}

static bool ConferenceAvailableSlot() { return g_conferenceFound; }
static const char* ConferenceProgramPathSlot() { return g_conferenceFound ? g_conferencePath.c_str() : nullptr; }
bool fe_CalendarFound() { return g_calendarFound; }
void fe_InstallHelperSlots() {
  FE_ShellOps ops = {};
  ops.calendarAvailable = fe_CalendarFound;
  ops.conferenceAvailable = ConferenceAvailableSlot;
  ops.startupDone = [] { return fe_startupDone; };
  FE_InstallShellOps(ops);
}
static const char* CalendarProgramPathSlot() { return g_calendarFound ? g_calendarPath.c_str() : nullptr; }
bool fe_CalendarOrOtherAvailable() { return g_calendarFound; }

int fe_Main(int argc, char** argv) {
  fe_InstallFrontEndServices();
  // The slots still holding their defaults are the live stand-ins
  // (scripts/linkcheck asks for them so).
  if (getenv("CV_LIST_DEFAULT_SLOTS")) {
    FE_PrintDefaultSlots(stdout);
    exit(0);
  }
  // And who filled each slot.
  if (getenv("CV_LIST_SLOT_INSTALLERS")) {
    FE_PrintSlotInstallers(stdout);
    exit(0);
  }
  // 1-4: name, identities, and the helper before any thread exists.
  const char* slash = strrchr(argv[0], '/');
  fe_progname = strdup(slash ? slash + 1 : argv[0]);
  DropPrivileges();
  fe_asyncDns = fe_AsyncDnsWanted();
  if (fe_asyncDns) fe_StartDnsHelper(argc, argv);
  signal(SIGPIPE, SIG_IGN);

  // 5-7: the runtime, its locks and the event queue.
  PR_Init("vellumo", 24, 1, 0);
  PR_RustyLockEnter();
  fe_mainThread = PR_ThreadSelf();
  fe_fdSetLock = PR_MonitorNewNamed("vellumo-fdset-lock");
  // The locale library's data directory, then the charset answers the
  // runtime's date texts need (the runtime sits below the charset library).
  NlsInitialize(nullptr, nullptr);
  {
    static const XPDateCharsetHooks dateHooks = {I18N_CharsetIDFromName, I18N_DocToWindowCharset};
    XP_SetDateCharsetHooks(&dateHooks);
  }
  fe_eventQueue = PR_EventQueueCreate("vellumo-event-queue", fe_mainThread);
  if (!fe_eventQueue) {
    fprintf(stderr, "%s: failed to initialize vellumo_event_queue!\n", fe_progname);
    exit(-1);
  }
  ReserveStdDescriptors();
  fe_restartArgs = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));

  // 8: the hand-parsed options.
  FePreScan scan = fe_PreScanArgs(argc, argv, fe_progname);
  switch (scan.outcome) {
    case FePreScan::Version: fprintf(stderr, "%s\n", fe_VersionBanner()); exit(0);
    case FePreScan::Java:
      fprintf(stderr, "%s: %s: the Java integration is not built\n", fe_progname, argv[scan.javaIndex]);
      exit(1);
    case FePreScan::Error:
      fputs(scan.error.c_str(), stderr);
      fe_PrintUsage();
      exit(-1);
    case FePreScan::Continue: break;
  }
  fe_remoteCommands = scan.remote;
  fe_remoteWindow = scan.window;
  fe_guestMode = scan.guest;
  fe_startBroadwicker = scan.broadwicker;
  for (char* a : scan.restart) fe_restartArgs[fe_restartArgCount++] = a;

  // 9-11: locale and home.
  InitLocale();
  fe_homeDir = fe_HomeDirectory();
  if (fe_guestMode) {
    fe_homeDir += "/.corvanis-guest";
    setenv("HOME", fe_homeDir.c_str(), 1);
  }

  // Help as the first argument is the same whatever the toolkit would take
  // from the command line, and needs no display to be printed.
  if (AsksForHelp(argc, argv)) {
    fe_PrintUsage();
    exit(-1);
  }

  // 12-15: the toolkit.
  fe_BeginKeyRowsFromOneMap();
  fe_topLevel = fe_OpenApplication(&fe_appContext, fe_appClass, fe_options, fe_optionCount, &argc, argv,
                                   const_cast<String*>(fe_fallbackResources), applicationShellWidgetClass);
  fe_DisableMotifToolTips(fe_topLevel);
  Widget xmDisplay = XmGetXmDisplay(XtDisplay(fe_topLevel));
  if (xmDisplay)
    XtVaSetValues(xmDisplay, XmNdragInitiatorProtocolStyle, XmDRAG_PREFER_DYNAMIC, XmNdragReceiverProtocolStyle,
                  XmDRAG_PREFER_DYNAMIC, nullptr);
  fe_EndKeyRowsFromOneMap();
  // Before any window: the roaming login and the start's alerts come long
  // before the first browser window, and a window whose keys name actions
  // not yet known warns of each on stderr.
  fe_InstallActions();
  fe_programPath = strdup(fe_FindProgramPath(argv[0]).c_str());
  BJ_SetProgramPath(fe_programPath);
  fe_display = XtDisplay(fe_topLevel);
  fe_SetMessageResourceHook(MessageResource);
  PR_ClockStart(0);
  fe_screen = XtScreen(fe_topLevel);
  String appName = nullptr, appClass = nullptr;
  XtGetApplicationNameAndClass(fe_display, &appName, &appClass);
  free(fe_progname);
  fe_progname = strdup(appName);
  for (char* c = fe_progname; *c; ++c)
    if (*c == '.') *c = '_';

  // 16: remote-control mode ends here.
  if (!fe_remoteCommands.empty()) exit(fe_RemoteClient(fe_display, fe_remoteWindow, fe_remoteCommands));
  if (fe_remoteWindow) {
    fprintf(stderr, "%s: the `-id' option may only be used with `-remote'.\n", fe_progname);
    fe_PrintUsage();
    exit(-1);
  }

  // The seeding command of step 37 runs from here, so that its output is
  // there when step 37 mixes it; nothing of the generator changes before.
  SRAND_PrestartSystemProbe();

  // 17-20: resources, locale charset, DISPLAY, leftover arguments.
  fe_CheckResourceVersion(fe_topLevel);
  std::string tagText;
  LocaleResources(&tagText);
  ExportDisplay();
  RejectLeftovers(argc, argv);

  // 21-26: the back end up to the profile. The server starts listing its
  // fonts for the document fonts now; the scan takes the list later.
  fe_RequestServerFonts(fe_display);
  SUI_InitRandom();
  PREF_Init(nullptr);
  // Configuration scripts may use SecurityConfig from the first one on.
  SUI_DefineSecurityConfig();
  StartPrefs();
  fe_PrefsRecordFromTable();
  NET_InitNetLib(0, 50);
  NET_RegisterPop3Module();
  NET_RegisterSmtpModule();
  NET_RegisterNewsModule();
  NET_RegisterImapModule();
  NET_RegisterMailboxModule();
  NET_RegisterLdapModule();
  NET_RegisterAddressBookModule();
  AB_RegisterURLJobs();
  AB_RegisterDirectoryAdapter();
  if (fe_asyncDns) fe_WatchDnsHelper(fe_appContext);
  fe_defaultDocCharset = CS_LATIN1;
  fe_ReadAdminConfig(fe_topLevel);
  fe_SetVersionLocale(tagText.c_str());
  fe_SetRoamingGuest(fe_guestMode);
  if (fe_guestMode) {
    PREF_WriteBool("li.enabled", true);
    PREF_WriteBool("li.ui.enabled", true);
    fe_GuestLogin();
  }

  // 27-34: the profile lock and the user's preferences.
  LockProfile();
  InstallChildReaper();
  fe_ReadGlobalResources(fe_topLevel);
  fe_MoveOldDotFiles(fe_topLevel);
  ImportOldPrefs();
  bool prefsExisted = LoadUserPrefs();
  fe_PrefsRecordFromUserFile();
  lk_SetJavaGlue(BJ_ScriptGlue());
  lk_InitScripting();
  // A new profile's mail settings start at the current age.
  if (!fe_guestMode && !prefsExisted) MSG_WriteProfileAge();
  // A normal session with roaming on logs in and fetches its items here.
  if (!fe_guestMode && PREF_BoolValue("li.enabled")) fe_GuestLogin();
  LI_WatchPrefs();
  fe_AltMailInit();
  fe_ConvertOldFiles(fe_topLevel);

  // 35-45: the rest of the back end.
  if (const char* home = getenv("VELLUMO_HOME")) QR_SetProgramDirectory(home);
  GH_SetExpiration(fe_LinkExpirationSeconds());
  REG_Startup();
  SU_StartService();
  // Every database file (address books, mail summaries) opens through the
  // page cache unless the paging preference turns it off.
  AB_InstallDbFileFactory();
  fe_RegisterConverters = fe_FillConverterRegistry;
  // Mail and news windows open the dialog at their own pages.
  VOR_OpenPreferencesHook = [](VOR_Component* from, ViewContext* context) {
    uint32_t type = context ? context->type : VC_Browser;
    if (type == VC_Mail || type == VC_News || type == VC_Message) fe_OpenMailPreferences(from, context);
    else fe_OpenPreferences(from, context);
  };
  fe_FillConverterRegistry();
  fe_EnsureMailPrefs();
  fe_ApplyPreferenceRecord();
  SUI_SetNewFilesAfterStartup(true);
  SUI_Startup();
  fe_BuildUserAgent(tagText.c_str());
  SRAND_SeedFromSystem();
  {
    char* history = nullptr;
    if (PREF_ReadStringCopy("browser.history_file", &history) == 0 && history && *history) {
      char* path = XP_ExpandHomePath(history);
      SRAND_SeedFromFile(path ? path : history);
      free(path);
    }
    free(history);
  }
  fe_SeedFromScreen(fe_display, fe_screen);
  // 38: security's set-up after the preferences, then the network
  // library's preferences and their watchers.
  SUI_PostStartup();
  NET_SetUserAgentVersion(AppIdentity.version.c_str());
  lk_SetNavigatorLanguage(AppIdentity.language.c_str());
  NET_StartupPreferences();
  // 39: the mail library (summary classes, blank page), images, plug-ins
  // and related links.
  fe_StartLibraries();
  fe_InstallContextServices();
  fe_WatchEventQueue();
  fe_WatchSignalPipe();
  StartJavaHeartbeat();
  fe_InstallViewActions();
  fe_EditorRegisterActions();
  // Visual, depth and colormap policy before the first window.
  VOR_DisplayFactory::create(fe_topLevel);
  // The document fonts: the server's fonts sorted into the font table once,
  // then the user's default charset and default faces and sizes.
  fe_ScanFonts(fe_display);
  {
    char* charset = nullptr;
    char* specs = nullptr;
    if (PREF_ReadStringCopy("intl.font_charset", &charset) != 0) charset = nullptr;
    if (PREF_ReadStringCopy("intl.font_spec_list", &specs) != 0) specs = nullptr;
    fe_ApplyFontPreferences(charset, specs);
    free(charset);
    free(specs);
  }
  g_calendarPath = fe_FindHelperProgram(argv[0], "zqcal");
  g_calendarFound = !g_calendarPath.empty();
  g_conferencePath = fe_FindHelperProgram(argv[0], "zqconference");
  g_conferenceFound = !g_conferencePath.empty();
  fe_InstallXErrorHandlers();
  // Again now that toolkit warnings have their handlers.
  fe_LoadCustomAnimation();
  CProfile_Get();
  NET_AutoAdminLoad();
  fe_ShellBackgroundContext();

  // 46-48: the first windows, then the loop.
  OpenFirstWindows(argc, argv);
  WriteNewSecurityFilesAfterMapOf(fe_ShellLiveContextAt(0));
  fe_ForgetKeyRows();
  // Every document view scrolls by the one gravity mode the server allows;
  // the probe runs inside the first window.
  if (fe_WindowGravityMode < 0 && fe_ShellLiveContextAt(0) && fe_ShellLiveContextAt(0)->feData) {
    Widget first = reinterpret_cast<Widget>(fe_ShellLiveContextAt(0)->feData->shell);
    if (first && XtIsRealized(first)) {
      String gravity = nullptr;
      XtResource resource = {const_cast<char*>("windowGravityWorks"),
                             const_cast<char*>("WindowGravityWorks"),
                             const_cast<char*>(XtRString),
                             sizeof(String),
                             0,
                             const_cast<char*>(XtRString),
                             const_cast<char*>("guess")};
      XtGetApplicationResources(fe_topLevel, &gravity, &resource, 1, nullptr, 0);
      fe_ShellSetWindowGravityMode(fe_display, gravity, XtWindow(first));
    }
  }
  // 47: the mail master exists from here on.
  FE_MailMaster();
  fe_startupDone = true;
  PR_SetSelectHook(fe_SelectHook);
  for (;;) fe_RunMainLoopOnce();
}

// The Java console command: starts Java when it has not run yet.
static void ShowJavaConsoleSlot() { BJ_ShowConsole(); }

void fe_InstallHelperProgramSlots() {
  FE_StartupOps ops = {};
  ops.calendarProgramPath = CalendarProgramPathSlot;
  ops.conferenceProgramPath = ConferenceProgramPathSlot;
  ops.hostOnDemandAvailable = fe_HostOnDemandFound;
  ops.hostOnDemandPath = fe_HostOnDemandPagePath;
  ops.showJavaConsole = ShowJavaConsoleSlot;
  FE_InstallStartupOps(ops);
}
