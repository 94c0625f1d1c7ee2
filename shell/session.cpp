// Telnet, tn3270 and rlogin sessions: the template of the kind expanded into
// an argument vector and run as a child of its own. Nothing goes through a
// shell: the host and user are filtered to name characters, the port is a
// number, and each "%" value stays inside one argument.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"

namespace {

const char* KindName(int kind) { return kind == 1 ? "telnet" : kind == 2 ? "tn3270" : "rlogin"; }

// Returns an empty string when the preference can't be read or is null. The text is handed over as
// a heap copy, so it is freed here once copied.
std::string Template(const char* name) {
  char* text = nullptr;
  std::string out;
  if (PREF_ReadStringCopy(name, &text) == 0 && text) out = text;
  free(text);
  return out;
}

// Letters, digits, "_", "." and "-" (not first).
std::string NameChars(const char* text) {
  // Other characters are dropped, not refused: "-l ro;ot" becomes "lroot". A "-" is dropped for as
  // long as nothing has been kept, so the result can't begin with one.
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (isalnum(c) || c == '_' || c == '.' || (c == '-' && !out.empty())) out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

// Clears both outputs first, then picks the template, prepares the values and walks the template
// once. Inserted values are not scanned again, so nothing in them can split an argument or start
// an escape.
bool fe_SessionArguments(ViewContext* context, int kind, const char* host, const char* port, const char* user,
                         std::vector<std::string>* args, std::string* notice) {
  args->clear();
  notice->clear();
  if (kind < 1 || kind > 3) return false;
  std::string text;
  bool userTemplate = false;
  if (kind == 1) text = Template("applications.telnet");
  else if (kind == 2) text = Template("applications.tn3270");
  else {
    text = Template("applications.rlogin");
    // Only rlogin has a second template for a given user; when that one is empty, the plain
    // template stays and the user is named in the notice instead.
    if (user) {
      std::string withUser = Template("applications.rlogin_with_user");
      if (!withUser.empty()) {
        text = withUser;
        userTemplate = true;
      }
    }
  }
  if (user && !userTemplate) {
    char buffer[1024];
    snprintf(buffer, sizeof buffer, "When connected, log in as user `%.900s'", user);
    *notice = buffer;
  }
  std::string hostText = NameChars(host);
  // Reached for a null host too, and for one with no name characters at all.
  if (hostText.empty()) hostText = "localhost";
  std::string portText;
  if (port && atol(port) > 0) {
    char buffer[32];
    // The precision is a minimum: 23 becomes "00023", while longer numbers keep all their digits.
    // A missing, zero or non-numeric port leaves the text empty.
    snprintf(buffer, sizeof buffer, "%.5ld", atol(port));
    portText = buffer;
  }
  std::string current;
  // Tells an argument that is empty from no argument at all, so runs of blanks add nothing.
  bool inArgument = false;
  auto endArgument = [&] {
    if (inArgument) args->push_back(current);
    current.clear();
    inArgument = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ') {
      endArgument();
      continue;
    }
    if (c != '%') {
      current += c;
      inArgument = true;
      continue;
    }
    // A lone "%" at the end of the template is dropped.
    if (++i >= text.size()) break;
    switch (text[i]) {
      case 'h':
        current += hostText;
        inArgument = true;
        break;
      case 'u':
        current += NameChars(user);
        inArgument = true;
        break;
      case 'p':
        current += portText;
        // Without a port, "telnet %h %p" yields two arguments, not a third empty one. "%u"
        // differs: it counts as an argument even when empty.
        inArgument = inArgument || !portText.empty();
        break;
      case '%':
        current += '%';
        inArgument = true;
        break;
      // The alert doesn't stop the expansion; the escape just adds nothing.
      default: {
        char buffer[256];
        snprintf(buffer, sizeof buffer, "unknown %s escape code %%%c:\n%%h = host, %%p = port, %%u = user",
                 KindName(kind), text[i]);
        FE_ShowAlert(context, buffer);
        break;
      }
    }
  }
  // The last argument has no blank after it to end it.
  endArgument();
  return !args->empty();
}

void fe_LaunchSession(ViewContext* context, int kind, const char* host, const char* port, const char* user) {
  // A host that would be read as an option of the program starts nothing.
  if (!host || host[0] == '-') return;
  std::vector<std::string> args;
  std::string notice;
  if (!fe_SessionArguments(context, kind, host, port, user, &args, &notice)) return;
  if (!notice.empty()) fe_ShowMessagePopup(context, notice.c_str());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until execvp has used
  // them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int xfd = fe_display ? ConnectionNumber(fe_display) : -1;
  pid_t pid = fork();
  if (pid < 0) {
    fe_ShowErrnoMessage(context, "couldn't fork():");
    return;
  }
  if (pid == 0) {
    // Closes only the child's copy of the X connection, so the session program doesn't inherit it;
    // the parent's stays open.
    if (xfd >= 0) close(xfd);
    execvp(argv[0], argv.data());
    char text[1200];
    snprintf(text, sizeof text, "%s: execvp(%s) failed", fe_ShellProgramName(), argv[0]);
    perror(text);
    // execvp returns only on failure. _exit then skips the exit handlers and stdio buffers
    // inherited from the parent.
    _exit(1);
  }
}
