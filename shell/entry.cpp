// Front-end entry points the back end calls directly: identity, charsets,
// start-up state, delete protection of modal dialogs, context queries and
// the small text and path helpers the front-end files share.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "mail/protocols/imapmonitors.h"
#include "net/diskcache.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "shell/version.h"
#include "xdialogs/xdcalls.h"
#include "xframe/prefinstall.h"

namespace {

// The login and full names are filled together and then kept. The other three are heap copies that
// their slots free and replace, so a pointer handed out from them may die at the next call of the
// same slot.
char* g_loginName = nullptr;
char* g_fullName = nullptr;
char* g_email = nullptr;
char* g_organization = nullptr;
char* g_signature = nullptr;

// g_loginName doubles as the mark that the lookup has been done; while it stays null, each call
// tries again.
void LookupNames() {
  if (g_loginName) return;
  fe_LookupUserNames(&g_loginName, &g_fullName, false);
}

}  // namespace

// ---- Identity ---------------------------------------------------------------

const char* fe_LoginName() {
  LookupNames();
  return g_loginName;
}

// Reads the preference anew on each call. If it is empty or unreadable, the last address found is
// kept; the login name serves only when there has been none yet.
static const char* IdentityEmailSlot() {
  char* value = nullptr;
  if (PREF_ReadStringCopy("mail.identity.useremail", &value) == 0 && value && *value) {
    free(g_email);
    g_email = value;
    return g_email;
  }
  free(value);
  // Copied rather than shared, because a later call frees g_email while g_loginName must live on.
  if (!g_email) g_email = strdup(fe_LoginName());
  return g_email;
}

// Unlike the address, the preference is read once and its outcome kept, so a later change to it
// does not show here. An empty value counts as unset and gives way to the name LookupNames found.
static const char* IdentityFullNameSlot() {
  static char* fromPref = nullptr;
  static bool read = false;
  if (!read) {
    read = true;
    if (PREF_ReadStringCopy("mail.identity.username", &fromPref) != 0 || (fromPref && !*fromPref)) {
      free(fromPref);
      fromPref = nullptr;
    }
  }
  if (fromPref) return fromPref;
  LookupNames();
  return g_fullName;
}

// Read again on each call, which ends the life of the string returned before. An empty preference
// comes back as an empty string, a failed read as null.
static const char* IdentityOrganizationSlot() {
  free(g_organization);
  g_organization = nullptr;
  if (PREF_ReadStringCopy("mail.identity.organization", &g_organization) != 0) g_organization = nullptr;
  return g_organization;
}

// Reads the signature file afresh on each call, so edits to it take effect at once. Trailing white
// space is cut and exactly one newline put back; a missing preference, file or text gives null.
static const char* SignatureTextSlot() {
  free(g_signature);
  g_signature = nullptr;
  char* path = nullptr;
  if (PREF_ReadStringCopy("mail.signature_file", &path) != 0 || !path || !*path) {
    free(path);
    return nullptr;
  }
  FILE* f = fopen(path, "r");
  free(path);
  if (!f) return nullptr;
  char buffer[1024];
  // At most 1022 bytes are taken from the 1024, which leaves room for the newline and the
  // terminator added below. Longer signatures are cut there.
  size_t n = fread(buffer, 1, 1022, f);
  fclose(f);
  while (n > 0 && isspace(static_cast<unsigned char>(buffer[n - 1]))) --n;
  if (n == 0) return nullptr;  // nothing but white space: no signature
  buffer[n++] = '\n';
  buffer[n] = 0;
  g_signature = strdup(buffer);
  return g_signature;
}

// ---- Charsets ---------------------------------------------------------------

static int16_t DocCharsetOfSlot(ViewContext* context) {
  if (!context) return fe_defaultDocCharset;
  // Zero means unset at both levels: the context's own charset wins, then the front end's, then
  // the default.
  if (context->charset.docCharset) return context->charset.docCharset;
  if (context->feData && context->feData->docCharset) return static_cast<int16_t>(context->feData->docCharset);
  return fe_defaultDocCharset;
}

// Does not look at context->charset as DocCharsetOfSlot does, so the two can give different
// answers for one context.
static uint16_t ContextCharset(ViewContext* context) {
  if (context && context->feData && context->feData->docCharset) return context->feData->docCharset;
  return static_cast<uint16_t>(fe_defaultDocCharset);
}

int16_t fe_LocaleCharsetFor(int kind) { return kind == 1 || kind == 2 ? fe_localeCharset : 0; }
static int16_t LocaleCharsetIDSlot(int kind) { return fe_LocaleCharsetFor(kind); }
static const char* LocaleCharsetTextSlot() { return fe_localeCharsetName; }

// ---- Start-up state ----------------------------------------------------------

const char* fe_ShellProgramName() { return fe_progname ? fe_progname : "corvanis"; }
static const char* VersionText() { return FE_VERSION_TEXT; }

// A directory that does not fit is not cut: a shorter path names another one.
static void CopyProgramDirSlot(char* buffer, size_t size) {
  // Even the empty result needs one byte for its terminator.
  if (!buffer || size == 0) return;
  *buffer = '\0';
  const char* slash = fe_programPath ? strrchr(fe_programPath, '/') : nullptr;
  if (!slash) return;
  // The length counts the slash, so the result ends in one: "/opt/x/corvanis" gives "/opt/x/", 7
  // characters, and needs a buffer of at least 8 for the terminator.
  size_t length = static_cast<size_t>(slash - fe_programPath) + 1;
  if (length >= size) return;
  memcpy(buffer, fe_programPath, length);
  buffer[length] = '\0';
}
static bool DatabasesLockedOutSlot() { return fe_databasesLockedOut; }
bool fe_AsyncDnsEnabled() { return fe_asyncDns; }

static int RestartArgCountSlot() { return fe_restartArgCount; }
static char** RestartArgsSlot() {
  // Slot 0 is filled on first request, if start-up left it null. The array then borrows
  // fe_programPath itself, not a copy.
  if (fe_restartArgs && !fe_restartArgs[0] && fe_programPath) fe_restartArgs[0] = fe_programPath;
  return fe_restartArgs;
}

// ---- Modal work -------------------------------------------------------------------

void fe_DisableDelete(ViewContext* context) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  if (!fe || !fe->shell) return;
  // Only the outermost call saves the response. A nested one would read back XmDO_NOTHING and lose
  // the window's real setting.
  if (fe->deleteNesting++ == 0) {
    // The toolkit stores this resource through the pointer as an unsigned char, so the local must
    // have that very type.
    unsigned char response = XmDESTROY;
    XtVaGetValues(fe->shell, XmNdeleteResponse, &response, nullptr);
    fe->savedDeleteResponse = response;
    XtVaSetValues(fe->shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  }
}

void fe_EnableDelete(ViewContext* context) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  // An enable without a matching disable is ignored, so the nesting never drops below zero here.
  if (!fe || !fe->shell || fe->deleteNesting <= 0) return;
  if (--fe->deleteNesting == 0) XtVaSetValues(fe->shell, XmNdeleteResponse, fe->savedDeleteResponse, nullptr);
}

// Protections are the delete-response nesting.
static void ProtectContext(ViewContext* context) { fe_DisableDelete(context); }
static void UnprotectContext(ViewContext* context) { fe_EnableDelete(context); }
static bool ContextProtectedSlot(ViewContext* context) {
  return context && context->feData && context->feData->deleteNesting > 0;
}

// Hands out the same static record each time, with these fields refreshed from the global data.
// Whatever is not assigned here survives from call to call.
static FE_FrameSettings* FrameSettingsSlot() {
  static FE_FrameSettings settings;  // the hold flag is the frames' own
  settings.iconic = fe_globalData.iconic;
  settings.ignoreGeometryPrefs = fe_globalData.ignoreGeometryPrefs;
  settings.dontSaveGeometryPrefs = fe_globalData.dontSaveGeometryPrefs;
  settings.sessionManagement = fe_globalData.sessionManagement;
  settings.perWindowSession = fe_globalData.irixSessionManagement;
  settings.noRestacking = fe_globalData.dontForceWindowStacking;
  return &settings;
}

bool fe_ContextInModalLoop(ViewContext* context) { return context && context->feData && context->feData->inModalLoop; }
bool fe_ContextDeletePending(ViewContext* context) {
  return context && context->feData && context->feData->deletePending;
}

// ---- Context queries -------------------------------------------------------------

namespace {
// True if the context or a descendant is busy. Children are found by scanning all live contexts
// for a matching gridParent, at every level, so the gridParent links must not form a circle.
bool TreeFlag(ViewContext* c) {
  if (!c) return false;
  if (c->feData && c->feData->busy) return true;
  for (ViewContext* live : fe_liveContexts)
    if (live->gridParent == c && TreeFlag(live)) return true;
  return false;
}
}  // namespace

bool fe_ContextTreeLoading(ViewContext* context) { return TreeFlag(context); }
bool fe_ContextTreeBusyFE(ViewContext* context) { return TreeFlag(context); }
// Asks the front end's busy flags first and the back end only when none is set.
static bool ContextTreeActive(ViewContext* context) {
  return fe_ContextTreeBusyFE(context) || XP_ContextTreeActive(context);
}

void fe_SetEventOffset(ViewContext* context, int32_t x, int32_t y) {
  if (!context || !context->feData) return;
  context->feData->eventOffsetX = x;
  context->feData->eventOffsetY = y;
}

static bool EditorLockedOutSlot() {
  bool value = false;
  // The editor is locked out only if the preference can be read and is true.
  return PREF_ReadBool("browser.editor.disabled", &value) == 0 && value;
}

bool fe_RadioAvailable() {
  bool value = false;
  // An unreadable preference leaves the radio available.
  return !(PREF_ReadBool("browser.chrome.disableCorvanisRadio", &value) == 0 && value);
}

int fe_LayerQuery() { return 0; }

// ---- Helpers ---------------------------------------------------------------------

char* fe_TrimBlanks(char* text) {
  if (!text) return nullptr;
  // Bytes from 128 up are never blanks, whatever the locale says, so parts of multibyte characters
  // are not cut off.
  auto blank = [](unsigned char c) { return c < 128 && isspace(c); };
  size_t n = strlen(text);
  while (n > 0 && blank(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
  size_t lead = 0;
  while (text[lead] && blank(static_cast<unsigned char>(text[lead]))) ++lead;
  // Moves the terminator along: "  ab " is first cut to length 4, then 4 - 2 + 1 = 3 bytes move
  // down. The text stays at its old address, so callers can still free the pointer they had.
  if (lead) memmove(text, text + lead, n - lead + 1);
  return text;
}

// A null suffix matches anything, even null text; an empty one matches any text that is not null.
bool fe_EndsWith(const char* text, const char* suffix) {
  if (!suffix) return true;
  if (!text) return false;
  size_t t = strlen(text), s = strlen(suffix);
  return s <= t && strcmp(text + t - s, suffix) == 0;
}

// Points into the path given, not to a copy; a path ending in a slash yields an empty name.
const char* fe_BaseName(const char* path) {
  if (!path) return nullptr;
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

namespace {
// Returns the count and, through out, a null-terminated array. The caller owns the array and each
// string in it. Null text still yields an array, holding just the terminator.
int Split(const char* text, char*** out, bool trim) {
  *out = nullptr;
  if (!text) {
    *out = static_cast<char**>(calloc(1, sizeof(char*)));
    return 0;
  }
  std::vector<char*> lines;
  const char* p = text;
  while (*p) {
    const char* nl = strchr(p, '\n');
    size_t len = nl ? static_cast<size_t>(nl - p) : strlen(p);
    char* line = strndup(p, len);
    if (trim) fe_TrimBlanks(line);
    // Blank lines vanish only when trimming: "a\n\nb\n" gives three lines untrimmed and two
    // trimmed. The last newline starts no further line.
    if (trim && !*line) free(line);
    else lines.push_back(line);
    p += len + (nl ? 1 : 0);
  }
  *out = static_cast<char**>(calloc(lines.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < lines.size(); ++i) (*out)[i] = lines[i];
  return static_cast<int>(lines.size());
}
}  // namespace

int fe_SplitLines(const char* text, char*** out) { return Split(text, out, false); }
int fe_SplitTrimmedLines(const char* text, char*** out) { return Split(text, out, true); }

// 1 asks for dithering, 0 for the closest color; a null or unknown name gives 2.
int fe_DitherMode(const char* name) {
  if (!name) return 2;
  if (!strcasecmp(name, "True") || !strcasecmp(name, "Dither")) return 1;
  if (!strcasecmp(name, "False") || !strcasecmp(name, "ClosestColor")) return 0;
  return 2;
}

bool fe_PathExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0;
}

bool fe_FileReadable(const char* path) {
  if (!path || !*path) return false;
  // Really opens the file, so that permissions count and not just existence.
  FILE* f = fopen(path, "r");
  if (!f) return false;
  fclose(f);
  return true;
}

bool fe_PathIsDir(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Any difference in modification time counts, an older one too. A path that cannot be examined is
// reported as unchanged, and out is written only on true.
bool fe_PathChanged(const char* path, time_t known, time_t* out) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || st.st_mtime == known) return false;
  if (out) *out = st.st_mtime;
  return true;
}

namespace {
void RefreshFired(XtPointer closure, XtIntervalId*) {
  auto* context = static_cast<ViewContext*>(closure);
  // The context may have gone while the timer ran, so it is checked before anything in it is
  // touched.
  if (!fe_ShellContextIsLive(context) || !context->feData) return;
  // The timer is spent once it fires. Clearing its id before the page opens keeps
  // ScheduleRefreshSlot from removing a dead timer.
  context->feData->refreshTimer = 0;
  if (URLRecord* url = NET_AllocURLRecord(context->feData->refreshAddress, context->feData->refreshMethod)) {
    fe_OpenURLIn(context, url);
    NET_ReleaseURLRecord(url);
  }
}
}  // namespace

// Keeps at most one refresh per browser context: a new request cancels the old timer and replaces
// its address.
static void ScheduleRefreshSlot(ViewContext* context, URLRecord* url) {
  if (!context || context->type != VC_Browser || !context->feData || !url) return;
  FrontEndViewData* fe = context->feData;
  if (fe->refreshTimer) XtRemoveTimeOut(fe->refreshTimer);
  fe->refreshTimer = 0;
  free(fe->refreshAddress);
  fe->refreshAddress = nullptr;
  fe->refreshDelay = url->refreshSeconds;
  // Copied because the timer may fire long after the caller is done with the record.
  fe->refreshAddress = url->refreshAddress ? strdup(url->refreshAddress) : nullptr;
  fe->refreshMethod = url->dontCache ? 3 : url->reloadMethod;
  // No delay means the page is opened at once, inside this call. Otherwise the seconds become
  // milliseconds, 5 giving 5000; without an application context nothing is scheduled.
  if (fe->refreshDelay <= 0) RefreshFired(context, nullptr);
  else if (fe_appContext)
    fe->refreshTimer =
        XtAppAddTimeOut(fe_appContext, static_cast<unsigned long>(fe->refreshDelay) * 1000, RefreshFired, context);
}

// ---- Widget helpers ----------------------------------------------------------------

namespace {
// The widget itself counts if it is a shell; null if no shell is found on the way up.
Widget NearestShell(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}
}  // namespace

// Runs a nested event loop until the shell is viewable. Callbacks and other windows' events are
// dispatched meanwhile, so callers must expect state to change under them.
void fe_WaitUntilMapped(Widget widget) {
  Widget shell = NearestShell(widget);
  Widget parent = shell && XtParent(shell) ? NearestShell(XtParent(shell)) : nullptr;
  if (!shell || !parent) return;
  Display* d = XtDisplay(shell);
  for (;;) {
    // Fetched anew on each pass, since a dispatched event can create or remove the windows.
    Window a = XtWindow(shell), b = XtWindow(parent);
    if (!a || !b) break;
    XWindowAttributes wa, pa;
    if (!XGetWindowAttributes(d, a, &wa) || !XGetWindowAttributes(d, b, &pa)) break;
    // Also stops when the parent shell is not viewable, for then the shell may not appear and the
    // wait might not end.
    if (wa.map_state == IsViewable || pa.map_state != IsViewable) break;
    XEvent e;
    XtAppNextEvent(XtWidgetToApplicationContext(shell), &e);
    XtDispatchEvent(&e);
  }
  XmUpdateDisplay(shell);
}

void fe_ShellGeometry(ViewContext* context, int* x, int* y, int* width, int* height) {
  Widget shell = context && context->feData ? NearestShell(context->feData->shell) : nullptr;
  // The toolkit writes these resources in their own narrow types, so the caller's int pointers
  // cannot be passed to it directly.
  Position px = 0, py = 0;
  Dimension w = 0, h = 0;
  if (shell) XtVaGetValues(shell, XtNx, &px, XtNy, &py, XtNwidth, &w, XtNheight, &h, nullptr);
  if (x) *x = px;
  if (y) *y = py;
  if (width) *width = w;
  if (height) *height = h;
}

Time fe_EventTimestamp(XEvent* event) {
  if (event) {
    switch (event->type) {
      case KeyPress:
      case KeyRelease: return event->xkey.time;
      case ButtonPress:
      case ButtonRelease: return event->xbutton.time;
      case MotionNotify: return event->xmotion.time;
      case EnterNotify:
      case LeaveNotify: return event->xcrossing.time;
      default: break;
    }
  }
  // For events that carry no time, and for none at all, the last time the toolkit saw stands in.
  return fe_display ? XtLastTimestampProcessed(fe_display) : CurrentTime;
}

// Visits children before their parent and stops at the first non-zero result, which it returns.
// Popup shells are not in the children list and so are not visited.
int fe_WalkWidgetTree(Widget widget, int (*function)(Widget, void*), void* closure) {
  if (!widget) return 0;
  if (XtIsComposite(widget)) {
    WidgetList children = nullptr;
    Cardinal count = 0;
    // This is the composite's own array, not a copy, so the function must not add or remove
    // children during the walk.
    XtVaGetValues(widget, XtNchildren, &children, XtNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
      if (int r = fe_WalkWidgetTree(children[i], function, closure)) return r;
  }
  return function(widget, closure);
}

// ---- Preferences to the back end ---------------------------------------------------

// The front end keeps no record of its own yet, so the values come straight
// from the preference table; an unreadable entry keeps its default.
void fe_ApplyPreferenceRecord() {
  fe_PrefInstallers();
  bool diskCacheSSL = true;
  PREF_ReadBool("browser.cache.disk_cache_ssl", &diskCacheSSL);
  // The setter has the opposite sense of the preference, hence the negation.
  NET_DontDiskCacheSSL(!diskCacheSSL);

  int32_t perWindow = 4;
  PREF_ReadInt("network.max_connections", &perWindow);
  // The overall limit is fixed; only the limit per window follows the preference.
  NET_SetMaxConnections(50);
  NET_SetMaxConnectionsPerWindow(perWindow);

  int32_t bufferSize = 0;
  PREF_ReadInt("network.tcpbufsize", &bufferSize);
  NET_SetReadBufferSize(bufferSize);

  int32_t articles = 500;
  PREF_ReadInt("news.max_articles", &articles);
  NET_SetNewsMaxArticles(articles);

  bool emailForms = true;
  PREF_ReadBool("security.submit_email_forms", &emailForms);
  NET_SetMailtoFormWarning(emailForms);
}

// The password database's name for the user, looked up once.
static const char* UserLoginNameSlot() {
  static const std::string name = [] {
    const passwd* pw = getpwuid(getuid());
    // Copied because getpwuid returns storage that a later call may overwrite.
    return std::string(pw && pw->pw_name ? pw->pw_name : "");
  }();
  // A failed lookup is remembered as an empty name and reported as null each time.
  return name.empty() ? nullptr : name.c_str();
}

void fe_InstallIdentitySlots() {
  FE_IdentityOps ops = {};
  ops.userLoginName = UserLoginNameSlot;
  ops.identityEmail = IdentityEmailSlot;
  ops.identityFullName = IdentityFullNameSlot;
  ops.identityOrganization = IdentityOrganizationSlot;
  ops.signatureText = SignatureTextSlot;
  FE_InstallIdentityOps(ops);
}

void fe_InstallCharsetSlots() {
  FE_CharsetOps ops = {};
  ops.docCharsetOf = DocCharsetOfSlot;
  ops.localeCharsetID = LocaleCharsetIDSlot;
  ops.localeCharsetText = LocaleCharsetTextSlot;
  FE_InstallCharsetOps(ops);
}

// Fills four separate tables. The static slots above can be reached from outside only through such
// tables, so a new slot needs its line here or in one of the two installers before.
void fe_InstallShellWindowSlots() {
  FE_WindowOps ops = {};
  ops.scheduleRefresh = ScheduleRefreshSlot;
  ops.databasesLockedOut = DatabasesLockedOutSlot;
  ops.copyProgramDir = CopyProgramDirSlot;
  FE_InstallWindowOps(ops);
  FE_ShellOps shell = {};
  shell.contextTreeActive = ContextTreeActive;
  shell.programName = fe_ShellProgramName;
  shell.versionText = VersionText;
  shell.protectContext = ProtectContext;
  shell.unprotectContext = UnprotectContext;
  shell.contextCharset = ContextCharset;
  FE_InstallShellOps(shell);
  FE_StartupOps facts = {};
  facts.restartArgCount = RestartArgCountSlot;
  facts.restartArgs = RestartArgsSlot;
  facts.frameSettings = FrameSettingsSlot;
  facts.editorLockedOut = EditorLockedOutSlot;
  FE_InstallStartupOps(facts);
  FE_ContextOps live = {};
  live.contextProtected = ContextProtectedSlot;
  FE_InstallContextOps(live);
}
