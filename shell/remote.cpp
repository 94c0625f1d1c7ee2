// Remote control of a running copy on the same display. The client finds a
// browser shell carrying "_VELLUMO_VERSION", takes "_VELLUMO_LOCK" under a
// server grab, writes each command into "_VELLUMO_COMMAND" and waits for
// "_VELLUMO_RESPONSE". The server side is a toolkit action on every browser
// shell that parses the command, runs it and writes the answer.
//
// Any X client may write the command property, so the server parses it
// without limits on its length or argument count and builds the answer in
// a growing string.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Intrinsic.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "runtime/fe_msg.h"
#include "runtime/rtprintf.h"
#include "runtime/xp_context.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"
#include "shell/version.h"
#include "xframe/xframe.h"

namespace {

// Filled by InternAtoms, which has to run before any of the property calls: fe_RemoteClient does
// so on entry, the server in fe_RemoteServerInit. Clients write the lock and the command, the
// server writes the version and the response.
Atom g_version, g_lock, g_command, g_response;
// Each served shell passes through fe_RemoteServerInit; this flag keeps the action registration
// and the parsing of g_translations to the first of them.
bool g_serverReady = false;
XtTranslations g_translations = nullptr;
// XGetWindowProperty counts in 32-bit units, so one read asks for up to 0x4000 * 4 = 65536 bytes.
constexpr long kPropertyLength = 0x4000;

void InternAtoms(Display* d) {
  // One round trip for the four, before the first window maps.
  char* names[] = {const_cast<char*>("_VELLUMO_VERSION"), const_cast<char*>("_VELLUMO_LOCK"),
                   const_cast<char*>("_VELLUMO_COMMAND"), const_cast<char*>("_VELLUMO_RESPONSE")};
  Atom atoms[4] = {None, None, None, None};
  // False creates names that do not exist yet, so a client started before any server still gets
  // usable atoms.
  XInternAtoms(d, names, 4, False, atoms);
  g_version = atoms[0];
  g_lock = atoms[1];
  g_command = atoms[2];
  g_response = atoms[3];
}

// Reads a STRING property; true with its value (which may be empty).
bool ReadProperty(Display* d, Window w, Atom property, bool remove, std::string* value, bool* present) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Returns false only when the request itself fails. A missing property gives type None and an
  // empty value. One of a type other than STRING counts as present but comes without data, which
  // is why callers also test for an empty value. With remove set, the server deletes the property
  // only if the type matches and nothing is left unread.
  int r = XGetWindowProperty(d, w, property, 0, kPropertyLength, remove ? True : False, XA_STRING, &type, &format,
                             &count, &after, &data);
  if (r != Success) return false;
  if (present) *present = type != None;
  value->assign(data ? reinterpret_cast<char*>(data) : "", data ? count : 0);
  if (data) XFree(data);
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// ---- Client ---------------------------------------------------------------------

Window g_vrootCache = None;
Screen* g_vrootScreen = nullptr;

// Some window managers keep client windows under a virtual root, a child of the real root marked
// with "__SWM_VROOT". The search then has to start from that window; without the mark the real
// root is the answer. The result is cached for the last screen asked about.
Window VirtualRoot(Display* d, Screen* screen) {
  if (screen == g_vrootScreen && g_vrootCache) return g_vrootCache;
  Window root = RootWindowOfScreen(screen);
  Window result = root;
  Atom vroot = XInternAtom(d, "__SWM_VROOT", False);
  Window r, p, *kids = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &r, &p, &kids, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, kids[i], vroot, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
              Success &&
          type == XA_WINDOW && count == 1 && data) {
        // Xlib returns 32-bit items as an array of long, the size of a Window, so the cast also
        // holds where long has 64 bits.
        result = *reinterpret_cast<Window*>(data);
        XFree(data);
        break;
      }
      if (data) XFree(data);
    }
    if (kids) XFree(kids);
  }
  g_vrootScreen = screen;
  g_vrootCache = result;
  return result;
}

// The window holding WM_STATE at or below w, else w itself.
Window ClientWindow(Display* d, Window w, int depth = 0) {
  // True asks for an existing atom only. If nobody on this display has created the name, no window
  // can carry the property, and each window stands for itself.
  Atom wmState = XInternAtom(d, "WM_STATE", True);
  if (wmState == None) return w;
  Atom type = None;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // A length of 0 transfers no data; the type alone tells whether the property exists.
  XGetWindowProperty(d, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  if (type != None) return w;
  // A window at depth 5 is still tested itself, but its children are not, which bounds the number
  // of round trips.
  if (depth > 4) return None;
  Window r, p, *kids = nullptr;
  unsigned int n = 0;
  Window found = None;
  if (XQueryTree(d, w, &r, &p, &kids, &n)) {
    for (unsigned int i = 0; i < n && found == None; ++i) found = ClientWindow(d, kids[i], depth + 1);
    if (kids) XFree(kids);
  }
  // Only the outermost call falls back to w. An inner one reports None, so that its caller goes on
  // to the next sibling.
  return depth == 0 && found == None ? w : found;
}

// Returns a window or ends the program: with 2 when the window tree cannot be used, with 1 when no
// window carries the version property.
Window FindWindow(Display* d) {
  Window root = VirtualRoot(d, DefaultScreenOfDisplay(d));
  Window r, p, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &r, &p, &kids, &n)) {
    fprintf(stderr, "%s: XQueryTree failed on display %s\n", fe_ShellProgramName(), DisplayString(d));
    exit(2);
  }
  if (!kids || n == 0) {
    fprintf(stderr, "%s: root window has no children on display %s\n", fe_ShellProgramName(), DisplayString(d));
    exit(2);
  }
  Window chosen = None, other = None;
  std::string otherVersion;
  // XQueryTree lists children from bottom to top, so counting down meets the topmost window first,
  // and of several with the expected version the topmost wins.
  for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
    Window w = ClientWindow(d, kids[i]);
    if (w == None) continue;
    std::string version;
    bool present = false;
    if (!ReadProperty(d, w, g_version, false, &version, &present) || !present) continue;
    if (version == FE_VERSION_TEXT) {
      chosen = w;
      break;
    }
    // The first window of a different version is only a fallback; the scan goes on, since an exact
    // match may lie further down.
    if (other == None) {
      other = w;
      otherVersion = version;
    }
  }
  XFree(kids);
  if (chosen != None && other != None) {
    fprintf(stderr, "%s: warning: both version %s (0x%x) and version\n\t%s (0x%x) are running.  Using version %s.\n",
            fe_ShellProgramName(), otherVersion.c_str(), static_cast<unsigned>(other), FE_VERSION_TEXT,
            static_cast<unsigned>(chosen), FE_VERSION_TEXT);
    return chosen;
  }
  if (chosen != None) return chosen;
  if (other != None) {
    fprintf(stderr, "%s: warning: expected version %s but found version\n\t%s (0x%x) instead.\n", fe_ShellProgramName(),
            FE_VERSION_TEXT, otherVersion.c_str(), static_cast<unsigned>(other));
    return other;
  }
  fprintf(stderr, "%s: not running on display %s\n", fe_ShellProgramName(), DisplayString(d));
  exit(1);
}

// What this process writes into the lock property, built once: pid 4321 on host alpha gives
// "pid4321@alpha". Unlock compares against it to notice that another client has replaced the lock.
std::string g_lockText;

// Returns only with the lock held; a failure ends the program. The caller must already have
// selected property and structure events on w, or the wait below would never see the lock go.
void Lock(Display* d, Window w) {
  if (g_lockText.empty()) {
    char host[256];
    if (gethostname(host, sizeof host) != 0) {
      perror("gethostname");
      exit(-1);
    }
    host[100] = 0;  // at most 100 characters of the name
    g_lockText = "pid" + std::to_string(getpid()) + "@" + host;
  }
  bool waited = false;
  for (;;) {
    // Reading and then writing the property takes two requests, and the grab keeps other clients
    // from getting in between. It is given up before waiting, because under a grab the holder
    // could not remove its lock.
    XGrabServer(d);
    std::string holder;
    bool present = false;
    bool ok = ReadProperty(d, w, g_lock, false, &holder, &present);
    bool locked = false;
    if (!ok || !present) {
      XChangeProperty(d, w, g_lock, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(g_lockText.data()), static_cast<int>(g_lockText.size()));
      locked = true;
    }
    XUngrabServer(d);
    XSync(d, False);
    if (locked) break;
    waited = true;
    fprintf(stderr, "%s: window 0x%x is locked by %s; waiting...\n", fe_ShellProgramName(), static_cast<unsigned>(w),
            holder.c_str());
    for (;;) {
      XEvent e;
      // Events have been queued since the window was selected, so a deletion that falls between
      // the ungrab and this call is not missed.
      XWindowEvent(d, w, PropertyChangeMask | StructureNotifyMask, &e);
      if (e.type == DestroyNotify) {
        fprintf(stderr, "%s: window 0x%x unexpectedly destroyed.\n", fe_ShellProgramName(), static_cast<unsigned>(w));
        exit(6);
      }
      // This leaves only the inner loop. The outer one has to try again, because another waiting
      // client may have taken the lock first.
      if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && e.xproperty.atom == g_lock) break;
    }
  }
  if (waited) fprintf(stderr, "%s: obtained lock.\n", fe_ShellProgramName());
}

void Unlock(Display* d, Window w) {
  std::string value;
  bool present = false;
  // Reading and deleting are one request, and the deletion is what wakes clients waiting in Lock.
  // A lock with a foreign text is therefore gone as well by the time it is reported below.
  if (!ReadProperty(d, w, g_lock, true, &value, &present)) {
    fprintf(stderr, "%s: unable to read and delete _VELLUMO_LOCK property\n", fe_ShellProgramName());
    return;
  }
  if (!present || value.empty()) {
    fprintf(stderr, "%s: invalid data on _VELLUMO_LOCK of window 0x%x.\n", fe_ShellProgramName(),
            static_cast<unsigned>(w));
    return;
  }
  if (value != g_lockText)
    fprintf(stderr, "%s: _VELLUMO_LOCK was stolen!  Expected \"%s\", saw \"%s\"!\n", fe_ShellProgramName(),
            g_lockText.c_str(), value.c_str());
}

// Sends one command and waits for its final answer. The result is the exit status: 6 when the
// window is destroyed or the answer cannot be read, else what fe_RemoteJudge makes of the answer.
int Send(Display* d, Window w, const std::string& command, bool raise) {
  std::string text = raise ? command : fe_RemoteNoRaise(command);
  XChangeProperty(d, w, g_command, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XFlush(d);
  for (;;) {
    XEvent e;
    XWindowEvent(d, w, PropertyChangeMask | StructureNotifyMask, &e);
    if (e.type == DestroyNotify) {
      fprintf(stderr, "%s: window 0x%x was destroyed.\n", fe_ShellProgramName(), static_cast<unsigned>(w));
      return 6;
    }
    // Writing the command, the server's removal of it and our own removal of the response all
    // raise PropertyNotify too; the state and the atom together single out a new answer.
    if (e.type != PropertyNotify || e.xproperty.state != PropertyNewValue || e.xproperty.atom != g_response) continue;
    std::string answer;
    bool present = false;
    if (!ReadProperty(d, w, g_response, true, &answer, &present)) {
      fprintf(stderr, "%s: failed reading _VELLUMO_RESPONSE from window 0x%0x.\n", fe_ShellProgramName(),
              static_cast<unsigned>(w));
      return 6;
    }
    std::string print;
    bool more = false;
    int status = fe_RemoteJudge(answer.c_str(), w, &print, &more);
    if (!print.empty()) fputs(print.c_str(), stderr);
    // A progress answer sets more, and the loop then waits for the next one.
    if (!more) return status;
  }
}

// ---- Server ---------------------------------------------------------------------

int KindForCommand(const std::string& name, const std::vector<std::string>& args, bool* needWindow) {
  *needWindow = false;
  // The match is case-sensitive and may lie anywhere in the name. "openURL" with "news:x" asks for
  // a news window, and with no argument at all for a browser.
  if (name.find("URL") != std::string::npos) {
    *needWindow = true;
    const char* url = args.empty() ? "" : args[0].c_str();
    // Until the mail library decides, mail and news schemes choose their
    // windows and everything else a browser.
    if (!strncasecmp(url, "mailbox:", 8) || !strncasecmp(url, "imap:", 5)) return VC_Mail;
    if (!strncasecmp(url, "news:", 5) || !strncasecmp(url, "snews:", 6) || !strncasecmp(url, "nntp:", 5))
      return VC_News;
    return VC_Browser;
  }
  if (strcasecmp(name.c_str(), "openfile") == 0) {
    *needWindow = true;
    return VC_Browser;
  }
  // With -1 the command runs in the window that received it, and none is made for it.
  return -1;
}

// The window made for an address command is the new window its choice asks
// for, or the window it names: the choice is taken out, so that the command
// loads there instead of opening a second window beside the blank one.
void TakeWindowChoice(const std::string& name, std::vector<std::string>* args, ViewContext* made) {
  if (name.find("URL") == std::string::npos) return;
  size_t real = args->size();
  if (real > 0 && (*args)[real - 1] == "<remote>") --real;
  if (real < 2) return;
  // A copy, because erase destroys or overwrites the element while its text is still needed below.
  const std::string choice = (*args)[real - 1];
  args->erase(args->begin() + static_cast<std::ptrdiff_t>(real - 1));
  if (!fe_WantsNewWindow(choice.c_str()) && !made->name) made->name = strdup(choice.c_str());
}

void WriteAnswer(Display* d, Window window, const char* answer) {
  if (!answer) return;  // out of memory: no answer can be written
  XChangeProperty(d, window, g_response, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(answer),
                  static_cast<int>(strlen(answer)));
  // Flushed at once, because the command that follows may end the program or keep it busy before
  // the toolkit next sends its output.
  XFlush(d);
}

// Parses and runs the command. The answer is written before the command
// runs its course, so that a command ending the program still answers.
void Execute(Display* d, Window window, XEvent* event, const char* command) {
  Widget widget = XtWindowToWidget(d, window);
  if (!widget) {
    char* a = PR_PrintfNew(FE_MessageText(kMsgRemoteNoWidgetForWindow), static_cast<unsigned>(window));
    WriteAnswer(d, window, a);
    free(a);
    return;
  }
  std::string name;
  std::vector<std::string> args;
  bool raise = true;
  if (!fe_RemoteParse(command, &name, &args, &raise)) {
    char* a = PR_PrintfNew(FE_MessageText(kMsgRemoteUnparsableCommand), command);
    WriteAnswer(d, window, a);
    free(a);
    return;
  }
  const char* tableName = nullptr;
  XtActionProc action = fe_FindAction(name.c_str(), &tableName);
  // From here on the table's spelling counts, both for the case-sensitive search in KindForCommand
  // and for the name in the answer.
  if (action) name = tableName;
  ViewContext* receiver = fe_ShellContextForWidget(widget);
  bool needWindow = false;
  int kind = KindForCommand(name, args, &needWindow);
  if (raise) XMapRaised(d, window);
  // Built before TakeWindowChoice can take an argument out, so the answer still lists the window
  // the client asked for.
  const std::string answer = fe_RemoteAnswer(name, args);
  ViewContext* target = receiver;
  if (kind >= 0) {
    // The receiving window is preferred if its type fits, then an existing window of that type; a
    // new one is made only when both are lacking.
    target = receiver && static_cast<int>(receiver->type) == kind
                 ? receiver
                 : XP_ContextOfType(nullptr, static_cast<uint32_t>(kind));
    if (!target && needWindow && receiver) {
      target = fe_MakeWindowContext(receiver, nullptr, nullptr, nullptr);
      if (target) TakeWindowChoice(name, &args, target);
    }
  }
  WriteAnswer(d, window, answer.c_str());
  // Without a target the client has had its answer, but nothing is run.
  if (!target) return;
  // Not in the action table: the name leads the list handed to the frame
  // command dispatch.
  std::vector<char*> argv;
  // The array points into name and args, so neither may change until the call below returns.
  if (!action) argv.push_back(name.data());
  for (std::string& a : args) argv.push_back(a.data());
  Widget shell = target->feData && target->feData->shell ? target->feData->shell : widget;
  if (action) {
    Cardinal count = static_cast<Cardinal>(argv.size());
    action(shell, event, argv.data(), &count);
  } else {
    fe_FrameCommandDispatch(shell, event, argv.data(), static_cast<int>(argv.size()));
  }
}

// Sees each property change on the shell and passes only a new value of the command. The read
// below removes the property, and the PropertyDelete event this raises is stopped here.
void HandleEvent(Display* d, Window window, XEvent* event) {
  if (event->type != PropertyNotify || event->xproperty.window != window || event->xproperty.atom != g_command ||
      event->xproperty.state != PropertyNewValue)
    return;
  std::string command;
  bool present = false;
  if (!ReadProperty(d, window, g_command, true, &command, &present)) {
    fprintf(stderr, FE_MessageText(kMsgRemoteCannotReadProperty), fe_ShellProgramName(), "_VELLUMO_COMMAND");
    return;
  }
  if (!present || command.empty()) {
    fprintf(stderr, FE_MessageText(kMsgRemoteInvalidData), fe_ShellProgramName(), "_VELLUMO_COMMAND",
            static_cast<unsigned>(window));
    return;
  }
  char* trimmed = strdup(command.c_str());
  if (!trimmed) return;
  Execute(d, window, event, fe_TrimBlanks(trimmed));
  // The pointer from strdup is the one to free; the one fe_TrimBlanks returned need not be the
  // start of the block.
  free(trimmed);
}

// Climbs from the widget to its nearest shell, since the protocol's properties live on the shell's
// window. An unrealized shell has no window yet and is passed over.
void HandleVellumoCommand(Widget w, XEvent* event, String*, Cardinal*) {
  Widget shell = w;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  if (!shell || !XtWindow(shell)) return;
  HandleEvent(XtDisplay(shell), XtWindow(shell), event);
}

// The name has to match the one in the translation table that fe_RemoteServerInit parses.
XtActionsRec kActions[] = {{const_cast<char*>("HandleVellumoCommand"), HandleVellumoCommand}};

}  // namespace

// "openURL(a)" becomes "openURL(a, noraise)", while "back" and "back()" both become
// "back(noraise)": with nothing between the parentheses, no comma is put in.
std::string fe_RemoteNoRaise(const std::string& command) {
  size_t open = command.find('(');
  size_t close = command.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return command + "(noraise)";
  if (Trim(command.substr(open + 1, close - open - 1)).empty())
    return command.substr(0, open) + "(noraise)" + command.substr(close + 1);
  return command.substr(0, close) + ", noraise" + command.substr(close);
}

bool fe_RemoteParse(const char* command, std::string* name, std::vector<std::string>* args, bool* raise) {
  std::string c = Trim(command ? command : "");
  size_t end = 0;
  while (end < c.size() && c[end] != '(' && !IsBlank(c[end])) ++end;
  *name = c.substr(0, end);
  args->clear();
  *raise = true;
  if (name->empty()) return false;
  size_t p = end;
  while (p < c.size() && IsBlank(c[p])) ++p;
  if (p < c.size() && c[p] == '(') {
    ++p;
    for (;;) {
      // An argument runs to the next comma or closing parenthesis, and there is no quoting, so an
      // address with a comma in it arrives as two arguments. Without a closing parenthesis the
      // rest of the text is the last argument.
      size_t stop = c.find_first_of(",)", p);
      std::string arg = Trim(c.substr(p, stop == std::string::npos ? std::string::npos : stop - p));
      bool comma = stop != std::string::npos && c[stop] == ',';
      // An empty argument counts only before a comma: "f(a,,b)" gives "a", "" and "b", "f(a,)"
      // gives just "a", and "f()" gives none.
      if (!arg.empty() || comma) {
        // These two words are taken out wherever they stand, and the last one wins.
        if (strcasecmp(arg.c_str(), "raise") == 0) *raise = true;
        else if (strcasecmp(arg.c_str(), "noraise") == 0) *raise = false;
        else args->push_back(arg);
      }
      if (!comma) break;
      p = stop + 1;
    }
  }
  // Added even when there are no arguments; TakeWindowChoice and fe_RemoteAnswer look for it in
  // the last place.
  args->push_back("<remote>");
  return true;
}

std::string fe_RemoteAnswer(const std::string& name, const std::vector<std::string>& args) {
  char* a = PR_PrintfNew(FE_MessageText(kMsgRemoteExecutedCommand), name.c_str());
  bool first = true;
  for (const std::string& arg : args) {
    // Testing the position as well as the text drops only the marker; the same word sent by a
    // client as an argument is still listed.
    if (arg == "<remote>" && &arg == &args.back()) break;
    a = PR_PrintfAppend(a, "%s%s", first ? "" : ", ", arg.c_str());
    first = false;
  }
  a = PR_PrintfAppend(a, ")");
  std::string out = a ? a : "";
  free(a);
  return out;
}

// Sorts the answer by its first digit. The readable text starts at offset 4, behind a three-digit
// code and a separator: a code such as 501 prints its text and gives status 5, and one starting
// with 1 prints and sets *more.
int fe_RemoteJudge(const char* answer, unsigned long window, std::string* print, bool* more) {
  char* text = nullptr;
  int status = 0;
  *more = false;
  size_t len = strlen(answer);
  const char* prog = fe_ShellProgramName();
  // With at least five characters, answer + 4 points at some text in the branches below.
  if (len < 5) {
    text = PR_PrintfNew("%s: invalid data on _VELLUMO_RESPONSE property of window 0x%0x.\n", prog,
                        static_cast<unsigned>(window));
    status = 6;
  } else if (answer[0] == '1') {
    text = PR_PrintfNew("%s: %s\n", prog, answer + 4);
    *more = true;
  } else if (strncmp(answer, "200", 3) == 0) {
    status = 0;
  } else if (answer[0] == '2') {
    text = PR_PrintfNew("%s: %s\n", prog, answer + 4);
  } else if (answer[0] == '3') {
    text = PR_PrintfNew("%s: internal error: server wants more information?  (%s)\n", prog, answer);
    status = 3;
  } else if (answer[0] == '4' || answer[0] == '5') {
    text = PR_PrintfNew("%s: %s\n", prog, answer + 4);
    status = answer[0] - '0';
  } else {
    text = PR_PrintfNew("%s: unrecognized _VELLUMO_RESPONSE from window 0x%x: %s\n", prog,
                        static_cast<unsigned>(window), answer);
    status = 6;
  }
  print->assign(text ? text : "");
  free(text);
  return status;
}

// Returns the status of the last command sent, or 0 if there was none. A given window without a
// version property ends the program here, and FindWindow may end it when no window is given.
int fe_RemoteClient(Display* d, Window window, const std::vector<std::string>& commands) {
  InternAtoms(d);
  if (window) {
    std::string version;
    bool present = false;
    if (!ReadProperty(d, window, g_version, false, &version, &present) || !present || version.empty()) {
      fprintf(stderr, "%s: window 0x%x is not a Corvanis window.\n", fe_ShellProgramName(),
              static_cast<unsigned>(window));
      exit(6);
    }
    if (version != FE_VERSION_TEXT)
      fprintf(stderr, "%s: warning: window 0x%x is Corvanis version %s;\n\texpected version %s.\n",
              fe_ShellProgramName(), static_cast<unsigned>(window), version.c_str(), FE_VERSION_TEXT);
  } else {
    window = FindWindow(d);
  }
  // Has to come before Lock: both Lock and Send block until an event of these kinds arrives.
  XSelectInput(d, window, PropertyChangeMask | StructureNotifyMask);
  Lock(d, window);
  bool raise = true;
  int status = 0;
  // The two switches apply to the commands after them: in {"-noraise", "a", "-raise", "b"} only b
  // raises the window. The first status other than 0 ends the list.
  for (const std::string& c : commands) {
    if (c == "-raise") {
      raise = true;
    } else if (c == "-noraise") {
      raise = false;
    } else {
      status = Send(d, window, c, raise);
      if (status != 0) break;
    }
  }
  // Status 6 includes a destroyed window, on which a further request would bring an X error. After
  // any other failure the lock is still released, so that waiting clients can go on.
  if (status != 6) Unlock(d, window);
  XSync(d, False);
  return status;
}

void fe_RemoteServerInit(Display* display) {
  if (g_serverReady) return;
  g_serverReady = true;
  InternAtoms(display);
  XtAppAddActions(XtDisplayToApplicationContext(display), kActions, XtNumber(kActions));
  g_translations = XtParseTranslationTable("<PropertyNotify>: HandleVellumoCommand()");
}

// Makes one shell open to remote control. The translations can go in before the shell is realized,
// but the version property needs a window, so without one the function stops there.
static void RemoteServeShellSlot(ViewContext* context) {
  if (!context || !context->feData || !context->feData->shell) return;
  Widget shell = context->feData->shell;
  Display* d = XtDisplay(shell);
  fe_RemoteServerInit(d);
  // Merges into the shell's own table: its translations for other events stay in force.
  XtOverrideTranslations(shell, g_translations);
  Window w = XtWindow(shell);
  if (!w) return;
  // This property is what clients search for, so it is written once the handler is in place.
  XChangeProperty(d, w, g_version, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(FE_VERSION_TEXT), static_cast<int>(strlen(FE_VERSION_TEXT)));
  // The toolkit selects what its handlers and translations need (a Motif
  // shell watches properties already); only when its mask lacks them is the
  // server asked what the window selects.
  if (XtBuildEventMask(shell) & PropertyChangeMask) return;
  XWindowAttributes attributes;
  // XSelectInput replaces this client's whole mask on the window, so the bits already selected are
  // kept; PropertyChangeMask alone would cut off the toolkit's other events.
  if (XGetWindowAttributes(d, w, &attributes) && !(attributes.your_event_mask & PropertyChangeMask))
    XSelectInput(d, w, attributes.your_event_mask | PropertyChangeMask);
}

void fe_InstallRemoteShellSlot() {
  FE_ContextOps ops = {};
  ops.remoteServeShell = RemoteServeShellSlot;
  FE_InstallContextOps(ops);
}
