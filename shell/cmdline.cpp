// The command line: the options the toolkit does not know (scanned by hand,
// in order, before the toolkit sees argv), the toolkit's own option table,
// the usage text every command-line error prints, and the global resources
// with their version check.
#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <Xm/Xm.h>

#include "runtime/fe_msg.h"
#include "runtime/frontend/feshell.h"
#include "runtime/rtprintf.h"
#include "shell/shellint.h"
#include "shell/version.h"

namespace {

// Turns the allocated result of PR_PrintfNew into a std::string and frees it; a null result
// becomes an empty string. A format may use fewer than two conversions, as the message about a
// second "-id" does, and the extra argument is then ignored.
std::string Format(const char* format, const char* a, const char* b = "") {
  char* s = PR_PrintfNew(format, a, b);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// Compares without regard to case and only as a whole word, so "-REMOTE" matches "-remote" but
// "-rem" does not. The second spelling may be left out.
bool Is(const char* arg, const char* a, const char* b = nullptr) {
  return strcasecmp(arg, a) == 0 || (b && strcasecmp(arg, b) == 0);
}

// "-id" values: " %ld %c" or else " 0x%lx %c"; exactly one conversion.
bool ParseWindowId(const char* text, unsigned long* out) {
  // Separate variables keep a failed decimal attempt from leaving a partial value in the result;
  // *out is written only on success.
  long decimal = 0;
  unsigned long hex = 0;
  char trailing = 0;
  // The trailing %c is there to catch leftovers: a count of 1 means that nothing but blanks
  // followed the number. "0x1f" reads as decimal 0 and then 'x', which counts 2 and falls through
  // to the hexadecimal form; "12ab" fails both. A negative decimal is accepted and converted to
  // unsigned.
  if (sscanf(text, " %ld %c", &decimal, &trailing) == 1) {
    *out = static_cast<unsigned long>(decimal);
    return true;
  }
  // The literal "0x" is required here, so bare hexadecimal digits such as "1f" are refused. "0x1f"
  // gives 31.
  if (sscanf(text, " 0x%lx %c", &hex, &trailing) == 1) {
    *out = hex;
    return true;
  }
  return false;
}

// One usage line: 7 blanks, the option, blanks to column 34 (two blanks
// after a longer option), the description; continuation lines start at the
// description's column.
struct UsageOption {
  // Both the option and its lines point at string literals in fe_UsageText, so nothing here owns
  // text. An empty list of lines means an option printed without a description, and an empty
  // string within the list a blank line.
  const char* option;
  std::vector<const char*> lines;
};

void AppendOption(std::string* out, const UsageOption& o) {
  std::string head = std::string(7, ' ') + o.option;
  // An option without lines stands alone, which lets the option listed after it carry one
  // description for both, as with "-no-session-management" and "-session-management".
  if (o.lines.empty()) {
    *out += head + "\n";
    return;
  }
  // The size counts from 0, so 33 characters of head put the description in column 34. "-help"
  // makes a head of 7 + 5 = 12, padded to 33; "-dont-force-window-stacking" makes 7 + 27 = 34,
  // which is too long and moves its descriptions to 36 characters in.
  size_t column = head.size() < 33 ? 33 : head.size() + 2;
  head.resize(column, ' ');
  bool first = true;
  for (const char* line : o.lines) {
    // The first line shares the row with the option; later ones are indented by the same column,
    // which keeps them aligned even after a long option. An empty later line is written without
    // the padding, so no trailing blanks appear.
    if (first) *out += head + line + "\n";
    else if (*line) *out += std::string(column, ' ') + line + "\n";
    else *out += "\n";
    first = false;
  }
}

// Prints the options in the order given and adds no blank line after them; fe_UsageText puts those
// between groups itself.
void AppendGroup(std::string* out, std::initializer_list<UsageOption> options) {
  for (const UsageOption& o : options) AppendOption(out, o);
}

}  // namespace

// Walks the arguments once, left to right, and sorts them into remote commands, settings and words
// left over for the toolkit. Version, Java and any error end the scan at once, so what stands
// first decides: "-version -remote" reports the version, while "-remote -version" is an error
// because the value starts with a dash. argv[0] is skipped and is not put into restart either.
FePreScan fe_PreScanArgs(int argc, char** argv, const char* progname) {
  FePreScan r;
  bool haveRemote = false;
  bool haveId = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (Is(a, "-v", "-version") || Is(a, "--version")) {
      r.outcome = FePreScan::Version;
      return r;
    }
    // The index of the option itself is kept, and the words after it are not looked at here. Words
    // before it have already been sorted.
    if (Is(a, "-java", "--java")) {
      r.outcome = FePreScan::Java;
      r.javaIndex = i;
      return r;
    }
    if (Is(a, "-guest")) {
      r.guest = true;
      r.restart.push_back(argv[i]);  // the toolkit knows it too
      continue;
    }
    if (Is(a, "-remote", "--remote")) {
      const char* value = i + 1 < argc ? argv[i + 1] : "";
      // The value must exist, must not be empty and must not look like another option. When it is
      // missing altogether, the message shows an empty pair of quotes.
      if (i + 1 >= argc || !*value || *value == '-') {
        r.outcome = FePreScan::Error;
        r.error = Format("%s: invalid `-remote' option \"%s\"\n", progname, value);
        return r;
      }
      r.remote.push_back(value);
      // Noted so that a later "-id" can be refused. The raise options below do not set it, so
      // "-raise -id 5" is accepted and "-remote x -id 5" is not.
      haveRemote = true;
      // Steps over the value, which would otherwise be scanned as an argument of its own.
      ++i;
      continue;
    }
    if (Is(a, "-raise", "--raise")) {
      // The raise options go into the same list as the commands, in the order typed, because each
      // one applies to the commands that follow it. Collecting them separately would lose that
      // order.
      r.remote.push_back("-raise");
      continue;
    }
    if (Is(a, "-noraise", "--noraise")) {
      r.remote.push_back("-noraise");
      continue;
    }
    if (Is(a, "-broadwicker", "--broadwicker")) {
      r.broadwicker = true;
      continue;
    }
    if (Is(a, "-id", "--id")) {
      // Error is set in advance for the three failing returns below, and set back to Continue once
      // the id has been parsed. A new return added between the two would report an error.
      r.outcome = FePreScan::Error;
      if (haveRemote) {
        r.error = Format("%s: the `-id' option must come before all `-remote' options.\n", progname);
        return r;
      }
      if (haveId) {
        r.error = Format("%s: only one `-id' option may be used.\n", progname);
        return r;
      }
      // A missing value becomes an empty string, which ParseWindowId refuses, so "-id" at the end
      // of the line gives the invalid option message.
      const char* value = i + 1 < argc ? argv[i + 1] : "";
      if (!ParseWindowId(value, &r.window)) {
        r.error = Format("%s: invalid `-id' option \"%s\"\n", progname, value);
        return r;
      }
      r.outcome = FePreScan::Continue;
      haveId = true;
      ++i;
      continue;
    }
    // Unrecognised words are kept in their order, so an option of the toolkit and its separate
    // value stay next to each other. Spelling mistakes end up here too; this scan does not report
    // them.
    r.restart.push_back(argv[i]);
  }
  return r;
}

std::string fe_UsageText(const char* progname) {
  // The message text serves as the format and receives the version banner first and the program
  // name second, so a reworded or translated message has to keep its conversions in that order.
  std::string out = Format(FE_MessageText(kMsgCommandLineUsage), fe_VersionBanner(), progname);
  // The text is written out by hand and is not built from fe_options. Options such as "-remote"
  // and "-id" are handled by fe_PreScanArgs and do not stand in that table, while others in the
  // table, "-xhacks" for one, are not listed here. A new option therefore needs an entry in each
  // place that concerns it.
  AppendGroup(&out, {
                        {"-help", {"to show this message."}},
                        {"-version", {"to show the version number and build date."}},
                        {"-display <dpy>", {"to specify the X server to use."}},
                        {"-geometry =WxH+X+Y", {"to position and size the window."}},
                        {"-visual <id-or-number>", {"to use a specific server visual."}},
                        {"-install", {"to install a private colormap."}},
                        {"-no-install", {"to use the default colormap."}},
                    });
  out += "\n";
  AppendGroup(&out, {
                        {"-ncols <N>",
                         {"when not using -install, set the maximum", "number of colors to allocate for images."}},
                        {"-mono", {"to force 1-bit-deep image display."}},
                        {"-iconic", {"to start up iconified."}},
                        {"-xrm <resource-spec>", {"to set a specific X resource."}},
                    });
  out += "\n";
  AppendGroup(
      &out, {
                {"-remote <remote-command>",
                 {"to execute a command in an already-running", "Corvanis process.  For more info, see",
                  "file:/usr/share/doc/corvanis/remote-control.html"}},
                {"-id <window-id>",
                 {"the id of an X window to which the -remote", "commands should be sent; if unspecified,",
                  "the first window found will be used."}},
                {"-raise",
                 {"whether following -remote commands should", "cause the window to raise itself to the top",
                  "(this is the default.)"}},
                {"-noraise", {"the opposite of -raise: following -remote", "commands will not auto-raise the window."}},
            });
  out += "\n";
  AppendGroup(&out, {{"-guidewell", {"Show guidewell.  Requires guidewell: URL."}}});
  out += "\n";
  AppendGroup(&out,
              {{"-dont-force-window-stacking",
                {"Ignore the alwaysraised, alwayslowered ", "and z-lock JavaScript window.open() ", "attributes."}}});
  out += "\n";
  AppendGroup(&out, {{"-no-about-splash", {"Bypass the startup license page."}}});
  out += "\n";
  AppendGroup(&out,
              {
                  {"-no-session-management", {}},
                  {"-session-management",
                   {"Corvanis supports session management", "by default.  Use these flags to force", "it on/off."}},
              });
  out += "\n";
  // This description holds an empty string after "session management problems.", which
  // AppendOption turns into a blank line in the middle of the text.
  AppendGroup(&out,
              {
                  {"-no-irix-session-management", {}},
                  {"-irix-session-management",
                   {"Different platforms deal with session", "management in fundamentally different",
                    "ways.  Use these flags if you experience", "session management problems.", "",
                    "IRIX session management is on by default", "only on SGI systems.  It is also available",
                    "on other platforms and might work with", "session managers other than the IRIX", "desktop."}},
              });
  out += "\n";
  AppendGroup(&out, {{"-dont-save-geometry-prefs", {"Don't save window geometry for session."}}});
  out += "\n";
  AppendGroup(&out, {{"-ignore-geometry-prefs", {"Ignore saved window geometry for session."}}});
  out += "\n\n";
  AppendGroup(&out, {{"-component-bar", {"Show only the Component Bar."}}});
  out += "\n";
  AppendGroup(&out, {
                        {"-pagesmith", {"Open all command line URLs in Pagesmith."}},
                        {"-edit", {"Same as -pagesmith."}},
                    });
  out += "\n";
  AppendGroup(&out, {
                        {"-postwright", {"Show Postwright Mailbox (INBOX)."}},
                        {"-mail", {"Same as -postwright."}},
                    });
  out += "\n";
  AppendGroup(&out, {
                        {"-discussions", {"Show Forumline Discussions."}},
                        {"-news", {"Same as -discussions."}},
                    });
  out += "\n\n";
  // The closing help is appended as it stands and not used as a format, so a percent sign in it is
  // harmless.
  out += FE_MessageText(kMsgCommandLineArgumentsHelp);
  return out;
}

void fe_PrintUsage() {
  // fe_progname may still be null if an error comes up early, hence the fixed name.
  std::string text = fe_UsageText(fe_progname ? fe_progname : "corvanis");
  fputs(text.c_str(), stderr);
}

// Each row maps an option to a resource: XrmoptionSepArg takes the next argument as the value, and
// XrmoptionNoArg stores the fixed text in the last field. A specifier that starts with a dot is
// completed with the application's name. Pairs such as "-mail" and "-postwright" set the same
// resource, and opposites such as "-install" and "-no-install" set it to True and False. "-xrm"
// has no specifier, since its argument is a whole resource line.
XrmOptionDescRec fe_options[] = {
    {const_cast<char*>("-geometry"), const_cast<char*>(".geometry"), XrmoptionSepArg, nullptr},
    {const_cast<char*>("-visual"), const_cast<char*>(".TopLevelShell.visualID"), XrmoptionSepArg, nullptr},
    {const_cast<char*>("-ncols"), const_cast<char*>(".maxImageColors"), XrmoptionSepArg, nullptr},
    {const_cast<char*>("-iconic"), const_cast<char*>(".iconic"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-install"), const_cast<char*>(".installColormap"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-noinstall"), const_cast<char*>(".installColormap"), XrmoptionNoArg,
     const_cast<char*>("False")},
    {const_cast<char*>("-no-install"), const_cast<char*>(".installColormap"), XrmoptionNoArg,
     const_cast<char*>("False")},
    {const_cast<char*>("-broadwicker"), const_cast<char*>(".startBroadwicker"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-mono"), const_cast<char*>(".forceMono"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-gravity-works"), const_cast<char*>(".windowGravityWorks"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-broken-gravity"), const_cast<char*>(".windowGravityWorks"), XrmoptionNoArg,
     const_cast<char*>("False")},
    {const_cast<char*>("-xhacks"), const_cast<char*>(".xhacks"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-xrm"), nullptr, XrmoptionResArg, nullptr},
    {const_cast<char*>("-component-bar"), const_cast<char*>(".componentBar"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-pagesmith"), const_cast<char*>(".pagesmith"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-edit"), const_cast<char*>(".pagesmith"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-postwright"), const_cast<char*>(".mail"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-mail"), const_cast<char*>(".mail"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-bookmarks"), const_cast<char*>(".bookmarks"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-history"), const_cast<char*>(".history"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-guidewell"), const_cast<char*>(".guidewell"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-guest"), const_cast<char*>(".netprofile"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-discussions"), const_cast<char*>(".news"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-news"), const_cast<char*>(".news"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-dont-save-geometry-prefs"), const_cast<char*>(".dontSaveGeometryPrefs"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-ignore-geometry-prefs"), const_cast<char*>(".ignoreGeometryPrefs"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-no-about-splash"), const_cast<char*>(".noAboutSplash"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-session-management"), const_cast<char*>(".sessionManagement"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-no-session-management"), const_cast<char*>(".sessionManagement"), XrmoptionNoArg,
     const_cast<char*>("False")},
    {const_cast<char*>("-irix-session-management"), const_cast<char*>(".irixSessionManagement"), XrmoptionNoArg,
     const_cast<char*>("True")},
    {const_cast<char*>("-no-irix-session-management"), const_cast<char*>(".irixSessionManagement"), XrmoptionNoArg,
     const_cast<char*>("False")},
    {const_cast<char*>("-dont-force-window-stacking"), const_cast<char*>(".dontForceWindowStacking"), XrmoptionNoArg,
     const_cast<char*>("True")},
};
const int fe_optionCount = sizeof(fe_options) / sizeof(fe_options[0]);
// Adding or removing a row has to change this number too, or the build stops.
static_assert(sizeof(fe_options) / sizeof(fe_options[0]) == 32);

// ---- Resources -------------------------------------------------------------------

FeGlobalData fe_globalData;

namespace {

// Serves as the default of messages that ought to come from the resource file, so a missing entry
// shows up as this text in the place where the message is used.
const char kNotInstalled[] = "ERROR: Resources not installed correctly!";

// The default is given as a string and the field receives a String pointer. XtOffsetOf ties the
// row to its field, so fields of FeGlobalData may be reordered freely, but a field named here must
// be a String.
#define RES_STRING(name, field, dflt)                                                                                  \
  {                                                                                                                    \
    const_cast<char*>(name), const_cast<char*>(XtCString), XtRString, sizeof(String), XtOffsetOf(FeGlobalData, field), \
        XtRString, const_cast<char*>(dflt)                                                                             \
  }
// XtRImmediate means that the default is the value itself, carried in the pointer and not pointed
// to, hence the casts through intptr_t. The field must be a Boolean, whose size is passed along.
#define RES_BOOL(name, field, dflt)                                                                             \
  {                                                                                                             \
    const_cast<char*>(name), const_cast<char*>(XtCBoolean), XtRBoolean, sizeof(Boolean),                        \
        XtOffsetOf(FeGlobalData, field), XtRImmediate, reinterpret_cast<XtPointer>(static_cast<intptr_t>(dflt)) \
  }
// Works like RES_BOOL for an int field, but takes the resource class as an argument, because these
// rows use different ones such as "Seconds" and "ms".
#define RES_INT(name, cls, field, dflt)                                                                    \
  {                                                                                                        \
    const_cast<char*>(name), const_cast<char*>(cls), XtRInt, sizeof(int), XtOffsetOf(FeGlobalData, field), \
        XtRImmediate, reinterpret_cast<XtPointer>(static_cast<intptr_t>(dflt))                             \
  }

// A row takes effect through its name: "-ncols 40" puts maxImageColors into the database by way of
// fe_options, and this table copies 40 into the field, where 0 would stand otherwise. Renaming a
// resource here without its row in fe_options would cut that link and leave the default in force.
XtResource kGlobalResources[] = {
    RES_STRING("encodingFilters", encodingFilters, ""),
    RES_INT("saveHistoryInterval", "Seconds", saveHistoryInterval, 600),
    RES_STRING("wmIconPolicy", wmIconPolicy, ""),
    RES_INT("maxImageColors", "Integer", maxImageColors, 0),
    RES_BOOL("forceMono", forceMono, false),
    RES_BOOL("useStderrDialog", useStderrDialog, true),
    RES_BOOL("useStdoutDialog", useStdoutDialog, true),
    RES_BOOL("documentColorsHavePriority", documentColorsHavePriority, true),
    RES_STRING("createCacheDirErrorMessage", createCacheDirErrorMessage, kNotInstalled),
    RES_STRING("createdCacheDirMessage", createdCacheDirMessage, kNotInstalled),
    RES_STRING("cacheNotDirMessage", cacheNotDirMessage, kNotInstalled),
    RES_STRING("cacheSuffixMessage", cacheSuffixMessage, kNotInstalled),
    RES_STRING("createArchiveDirErrorMessage", createArchiveDirErrorMessage, kNotInstalled),
    RES_STRING("createdArchiveDirMessage", createdArchiveDirMessage, kNotInstalled),
    RES_STRING("archiveNotDirMessage", archiveNotDirMessage, kNotInstalled),
    RES_STRING("defaultCharset", defaultCharset, ""),
    RES_BOOL("xhacks", xhacks, false),
    RES_BOOL("componentBar", componentBar, false),
    RES_BOOL("pagesmith", pagesmith, false),
    RES_BOOL("mail", mail, false),
    RES_BOOL("news", news, false),
    RES_BOOL("guidewell", guidewell, false),
    RES_BOOL("history", history, false),
    RES_BOOL("bookmarks", bookmarks, false),
    RES_BOOL("iconic", iconic, false),
    RES_STRING("geometry", geometry, ""),
    RES_BOOL("dontSaveGeometryPrefs", dontSaveGeometryPrefs, false),
    RES_BOOL("ignoreGeometryPrefs", ignoreGeometryPrefs, false),
    RES_BOOL("noAboutSplash", noAboutSplash, false),
    RES_BOOL("sessionManagement", sessionManagement, true),
    RES_BOOL("irixSessionManagement", irixSessionManagement, false),
    RES_BOOL("dontForceWindowStacking", dontForceWindowStacking, false),
    RES_INT("editorUpdateDelay", "ms", editorUpdateDelay, 20),
    RES_BOOL("editorImInputEnabled", editorImInputEnabled, true),
};

// Resources whose default is the empty text.
bool EmptyByDefault(const char* name) {
  // Key binding tables are matched by the word "Translations" anywhere in the name, so a new one
  // is covered without a change here. If the error text became their default instead, it would be
  // handed on as if it were a set of bindings.
  return !strcmp(name, "defaultMailtoText") || !strcmp(name, "helperAppDeleteMessage") ||
         strstr(name, "Translations") != nullptr || !strcmp(name, "languageRegionList");
}

// Used as a format with one %s for the application class, so a literal percent sign added to the
// text would have to be doubled.
const char kAdvice[] =
    "\n\n       This usually means that you have an old resource file (%s) installed\n"
    "       in the app-defaults directory, or in $XAPPLRESDIR, $XFILESEARCHPATH or\n"
    "       $XUSERFILESEARCHPATH.  Remove it, or install the file of this version.\n";

}  // namespace

// Needs an open display, since it reads that display's resource database. Missing resources or a
// different version end the program, whereas undefined Motif keysyms give only a warning and let
// it go on.
void fe_CheckResourceVersion(Widget shell) {
  XrmDatabase db = XtDatabase(XtDisplay(shell));
  char name[512], cls[512];
  // The lookup takes a full name and a full class with the same number of parts, here two each.
  // The entry may be stored in the resource file under either the program name or the application
  // class.
  snprintf(name, sizeof name, "%s.version", fe_progname);
  snprintf(cls, sizeof cls, "%s.version", fe_appClass);
  char* type = nullptr;
  XrmValue value = {0, nullptr};
  if (!XrmGetResource(db, name, cls, &type, &value) || !value.addr) {
    fprintf(stderr,
            "%s: couldn't find our resources?\n\n"
            "       This usually means that the %s resource file is not installed:\n"
            "       check the app-defaults directory, $XAPPLRESDIR, $XFILESEARCHPATH and\n"
            "       $XUSERFILESEARCHPATH.\n",
            fe_progname, fe_appClass);
    exit(-1);
  }
  // This points into the resource database and so must not be freed.
  const char* found = static_cast<const char*>(value.addr);
  // The texts must be equal character by character; there is no ordering of versions, so newer
  // resources are refused just as older ones are.
  if (strcmp(found, FE_VERSION_TEXT) != 0) {
    fprintf(stderr, "%s: program is version %s, but resources are version %s.", fe_progname, FE_VERSION_TEXT, found);
    fprintf(stderr, kAdvice, fe_appClass);
    exit(-1);
  }
  static const char* const keysyms[] = {"osfActivate", "osfCancel", "osfPageLeft", "osfLeft",
                                        "osfPageUp",   "osfUp",     "osfBackSpace"};
  int unknown = 0;
  // Each name that Xlib cannot translate is counted; the count then chooses between the wording
  // for all names and the wording for some.
  for (const char* k : keysyms)
    if (XStringToKeysym(k) == NoSymbol) ++unknown;
  if (unknown) {
    fprintf(stderr,
            unknown == 7 ? "%s: The Motif keysyms seem not to be defined."
                         : "%s: Some of the Motif keysyms seem not to be defined.",
            fe_progname);
    fprintf(stderr,
            "\n\n       This is usually because the proper XKeysymDB file was not found.\n"
            "       Set $XKEYSYMDB to the XKeysymDB file of your Motif installation\n"
            "       so that %s's keyboard bindings work.\n",
            "Corvanis");
  }
}

// The position in this list is also the index into fe_globalData.texts: "noNextURLMessage" at 28
// is kept in texts[28]. The size of 56 is repeated in the loops and tables below. With fewer names
// than 56 the remaining entries would be null, and the strcmp in fe_ShellGlobalText would read
// through them.
const char* const fe_globalTextNames[56] = {
    "terminalTextTranslations",
    "nonterminalTextTranslations",
    "globalTranslations",
    "globalTextFieldTranslations",
    "globalNonTextTranslations",
    "editingTranslations",
    "singleLineEditingTranslations",
    "multiLineEditingTranslations",
    "formElemEditingTranslations",
    "browserGlobalTranslations",
    "abGlobalTranslations",
    "bmGlobalTranslations",
    "mnsearchGlobalTranslations",
    "ghGlobalTranslations",
    "mailnewsGlobalTranslations",
    "messagewinGlobalTranslations",
    "mailcomposeGlobalTranslations",
    "addressOutlinerTraverseTranslations",
    "addressOutlinerKeyTranslations",
    "dialogGlobalTranslations",
    "editorTranslations",
    "languageRegionList",
    "invalidLangTagFormatMsg",
    "invalidLangTagFormatDialogTitle",
    "noDocumentLoadedMessage",
    "optionsSavedMessage",
    "clickToSaveMessage",
    "clickToSaveCancelledMessage",
    "noNextURLMessage",
    "noPreviousURLMessage",
    "noHomeURLMessage",
    "notOverImageMessage",
    "notOverLinkMessage",
    "noSearchStringMessage",
    "wrapSearchMessage",
    "wrapSearchBackwardMessage",
    "wrapSearchNotFoundMessage",
    "noAddressesMessage",
    "noFileMessage",
    "noPrintCommandMessage",
    "bookmarksChangedMessage",
    "bookmarkConflictMessage",
    "bookmarksNoFormsMessage",
    "reallyQuitMessage",
    "doubleInclusionMessage",
    "expireNowMessage",
    "clearMemCacheMessage",
    "clearDiskCacheMessage",
    "cubeTooSmallMessage",
    "renameInitFilesMessage",
    "overwriteFileMessage",
    "unsentMailMessage",
    "binaryDocumentMessage",
    "emptyMessageQuestion",
    "defaultMailtoText",
    "helperAppDeleteMessage",
};

// A linear search by exact, case-sensitive name. An unknown name gives null, so callers have to be
// ready for it, as Alert in the browse commands is. The pointer returned is the one held in
// fe_globalData, not a copy, and is not for the caller to free.
const char* fe_ShellGlobalText(const char* name) {
  for (size_t i = 0; i < 56; ++i)
    if (!strcmp(fe_globalTextNames[i], name)) return fe_globalData.texts[i];
  return nullptr;
}

void fe_DisableMotifToolTips(Widget topLevel) {
  // The front end shows its own tips; Motif's would come up beside them.
  XrmDatabase db = XtDatabase(XtDisplay(topLevel));
  // The database entry is for widgets created from now on. The top level already exists and no
  // longer reads it, so the same setting is made on it directly in the next line.
  XrmPutStringResource(&db, "*toolTipEnable", "False");
  XtVaSetValues(topLevel, XmNtoolTipEnable, False, nullptr);
}

// Fills fe_globalData in two passes over the same structure: first the named settings, then the
// array of 56 texts. fe_ShellGlobalText has nothing from the resources to return until the second
// pass is done.
void fe_ReadGlobalResources(Widget shell) {
  XtGetApplicationResources(shell, &fe_globalData, kGlobalResources, XtNumber(kGlobalResources), nullptr, 0);
  static XtResource texts[56];
  for (size_t i = 0; i < 56; ++i) {
    // The rows are built from the name list, so names and fields cannot drift apart. The offset is
    // that of the array plus i pointers: with pointers of 8 bytes, entry 28 lies 224 bytes into
    // texts.
    texts[i] = {const_cast<char*>(fe_globalTextNames[i]),
                const_cast<char*>(XtCString),
                const_cast<char*>(XtRString),
                sizeof(String),
                static_cast<Cardinal>(offsetof(FeGlobalData, texts) + i * sizeof(String)),
                const_cast<char*>(XtRString),
                const_cast<char*>(EmptyByDefault(fe_globalTextNames[i]) ? "" : kNotInstalled)};
  }
  XtGetApplicationResources(shell, &fe_globalData, texts, 56, nullptr, 0);
  // Without a policy from the resources, the depth of the screen decides: one bit per pixel gives
  // "mono", anything deeper "color". The field then points to a literal, so it must not be freed
  // or written through.
  if (!fe_globalData.wmIconPolicy || !*fe_globalData.wmIconPolicy) {
    bool mono = DefaultDepthOfScreen(XtScreen(shell)) == 1;
    fe_globalData.wmIconPolicy = const_cast<char*>(mono ? "mono" : "color");
  }
  // Comes last, when the settings, saveHistoryInterval among them, have been read.
  fe_PeriodicSave(true);
}

// Makes fe_ShellGlobalText available through the table of shell operations. The other slots stay
// null here; fe_InstallBrowseSlots passes a table of the same type in which logoCommand is the one
// slot set.
void fe_InstallGlobalTextSlot() {
  FE_ShellOps ops = {};
  ops.globalText = fe_ShellGlobalText;
  FE_InstallShellOps(ops);
}
