// Child programs of the mail windows. The program is started by posix_spawn
// with an argument vector, never through a shell, so a file name cannot turn
// into a command. SIGCHLD is set to its default while we wait, so that the
// wait collects this child and no handler reaps it first.
#include "xmail/xmchild.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "xmail/xmslots.h"

extern char** environ;

namespace {
void Alert(ViewContext* context, const std::string& text) {
  if (context && context->ops && context->ops->showAlert) context->ops->showAlert(context, text.c_str());
  else fprintf(stderr, "%s\n", text.c_str());
}
}  // namespace

bool fe_RunChildProgram(ViewContext* context, const char* const* argv, const char* what) {
  if (!argv || !argv[0]) return false;
  struct sigaction dflt {
  }, saved{};
  dflt.sa_handler = SIG_DFL;
  sigfillset(&dflt.sa_mask);
  sigaction(SIGCHLD, &dflt, &saved);

  // The child gets the standard streams only: no socket, X connection or
  // open mailbox of ours.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  errno = 0;
  int rv = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rv != 0) {
    sigaction(SIGCHLD, &saved, nullptr);
    Alert(context, std::string("couldn't fork() for ") + what + ": " + strerror(rv));
    return false;
  }
  int status = 0;
  pid_t got;
  do got = waitpid(pid, &status, 0);
  while (got < 0 && errno == EINTR);
  int waitErrno = errno;
  sigaction(SIGCHLD, &saved, nullptr);
  if (got != pid) {
    Alert(context, std::string("problems executing ") + argv[0] + ": " + strerror(waitErrno));
    return false;
  }
  if (WIFSIGNALED(status)) {
    Alert(context, std::string(argv[0]) + " terminated abnormally: " + strsignal(WTERMSIG(status)));
    return false;
  }
  if (WEXITSTATUS(status) != 0) {
    char text[64];
    snprintf(text, sizeof text, "\" exited with status %d", WEXITSTATUS(status));
    Alert(context, std::string("\"") + argv[0] + text);
    return false;
  }
  return true;
}

static int RunDeliveryHookSlot(ViewContext* context, const char* messageFile) {
  static const std::string hook = [] {
    const char* value = getenv("ZQ_MSG_DELIVERY_HOOK");
    return std::string(value ? value : "");
  }();
  if (hook.empty()) return 0;
  const char* argv[] = {hook.c_str(), messageFile ? messageFile : "", nullptr};
  return fe_RunChildProgram(context, argv, "external message delivery") ? 1 : -1;
}

void fe_InstallDeliveryHookSlots() {
  FE_MailOps ops = {};
  ops.runDeliveryHook = RunDeliveryHookSlot;
  FE_InstallMailOps(ops);
}
