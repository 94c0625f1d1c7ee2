// The toolkit's opening, as XtOpenApplication does it, with the fallback
// resources parsed in one piece and one stop once the display is open: the
// atoms the toolkit, Motif and the first window intern one at a time (a
// round trip each) are interned there together, and Xlib's atom cache
// answers the single asks that follow.
#include <cstring>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "shell/shellint.h"

namespace {

// The ones asked for alone and not already in an earlier batch of Motif's,
// each asked for with only_if_exists False: interning them here makes no
// atom the later asks would not have made. Atoms looked up only if they
// exist are left out (a missing one is not cached).
const char* const kStartupAtoms[] = {
    "_MOTIF_DEFAULT_BINDINGS",  // Motif's virtual bindings
    "WM_LOCALE_NAME",           // the toolkit's window-manager properties
    "WM_CLIENT_LEADER",
    "WM_SAVE_YOURSELF",  // the first window's session protocol
    "_VELLUMO_URL",      // the first window's address, as its load begins
};

// The display XtOpenDisplay tried: the command line's -display (read as
// the toolkit reads its options), else the environment's.
std::string TriedDisplay(XrmOptionDescRec* options, Cardinal optionCount, int argc, char* const* argv) {
  std::vector<XrmOptionDescRec> table(options, options + optionCount);
  table.push_back({const_cast<char*>("-display"), const_cast<char*>(".display"), XrmoptionSepArg, nullptr});
  std::vector<char*> words(argv, argv + argc);
  words.push_back(nullptr);
  int count = argc;
  XrmDatabase db = nullptr;
  XrmParseCommand(&db, table.data(), static_cast<int>(table.size()), "toolkit", &count, words.data());
  char* type = nullptr;
  XrmValue value = {0, nullptr};
  std::string name;
  if (db && XrmGetResource(db, "toolkit.display", "Toolkit.Display", &type, &value) && value.addr) name = value.addr;
  if (db) XrmDestroyDatabase(db);
  return XDisplayName(name.empty() ? nullptr : name.c_str());
}

// The toolkit adds fallback resources one line at a time, each a parse with
// a buffer of its own made and freed; one parse of all the lines makes the
// same database. A single line's parse stops at its first newline that has
// no backslash before it, so only the text up to there is joined. A text
// whose end would continue or end it, whose newline has two backslashes
// before it, or that is a directive is left to the toolkit.
bool JoinableFallback(const String* fallback, std::string* joined) {
  for (const String* line = fallback; *line; ++line) {
    const char* text = *line;
    size_t length = std::strlen(text);
    for (const char* nl = static_cast<const char*>(std::memchr(text, '\n', length)); nl;
         nl = static_cast<const char*>(std::memchr(nl + 1, '\n', length - size_t(nl + 1 - text)))) {
      if (nl == text || nl[-1] != '\\') {
        length = size_t(nl - text);
        break;
      }
      if (nl - text >= 2 && nl[-2] == '\\') return false;
    }
    if (length && text[length - 1] == '\\') return false;
    // A whole database reads "#include" lines, a single line does not.
    if (text[std::strspn(text, " \t")] == '#') return false;
    joined->append(text, length).push_back('\n');
  }
  return true;
}

// As the toolkit merges them: only without an app-defaults file, and under
// everything already there (the user's, the environment's, the command
// line's).
void MergeFallback(Display* display, const std::string& joined) {
  if (char* appDefaults = XtResolvePathname(display, "app-defaults", nullptr, nullptr, nullptr, nullptr, 0, nullptr)) {
    XtFree(appDefaults);
    return;
  }
  XrmDatabase db = XtDatabase(display);
  if (XrmDatabase lines = XrmGetStringDatabase(joined.c_str())) XrmCombineDatabase(lines, &db, False);
}

}  // namespace

int fe_StartupAtomCount() { return static_cast<int>(sizeof kStartupAtoms / sizeof kStartupAtoms[0]); }

void fe_InternStartupAtoms(Display* display) {
  Atom atoms[sizeof kStartupAtoms / sizeof kStartupAtoms[0]];
  XInternAtoms(display, const_cast<char**>(kStartupAtoms), fe_StartupAtomCount(), False, atoms);
}

Widget fe_OpenApplication(XtAppContext* appReturn, const char* appClass, XrmOptionDescRec* options,
                          Cardinal optionCount, int* argc, char** argv, String* fallback, WidgetClass shellClass) {
  // The shell's argv is the whole command line; the caller's loses the
  // options the toolkit took.
  int savedArgc = *argc;
  std::vector<char*> saved(argv, argv + savedArgc);
  saved.push_back(nullptr);

  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  std::string joined;
  const bool join = fallback && JoinableFallback(fallback, &joined);
  if (fallback && !join) XtAppSetFallbackResources(app, fallback);
  Display* display = XtOpenDisplay(app, nullptr, nullptr, appClass, options, optionCount, argc, argv);
  if (!display) {
    // The toolkit's own failure and message, without a second connect.
    std::string tried = TriedDisplay(options, optionCount, savedArgc, saved.data());
    String param = const_cast<String>(tried.c_str());
    Cardinal paramCount = 1;
    XtAppErrorMsg(app, const_cast<char*>("invalidDisplay"), const_cast<char*>("xtInitialize"),
                  const_cast<char*>("XtToolkitError"), const_cast<char*>("Can't open display: %s"), &param,
                  &paramCount);
    return nullptr;  // the error handler exits
  }
  if (join) {
    MergeFallback(display, joined);
    // Screens and displays opened later take them the toolkit's own way.
    XtAppSetFallbackResources(app, fallback);
  }
  fe_InternStartupAtoms(display);
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XtNscreen, DefaultScreenOfDisplay(display)), ++n;
  XtSetArg(args[n], XtNargc, savedArgc), ++n;
  XtSetArg(args[n], XtNargv, saved.data()), ++n;
  Widget top = XtAppCreateShell(nullptr, appClass, shellClass, display, args, n);
  if (appReturn) *appReturn = app;
  return top;
}
