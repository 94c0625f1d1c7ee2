// The built-in movemail: the spool is moved into a private file under the
// lock protocol of mail delivery agents (a uniquely named file hard-linked
// to "<spool>.lock"), then emptied.
//
// No mail is lost on any path: the spool is truncated only after the copy
// was written whole, synced and closed, and only while this call holds the
// lock; every other failure leaves the spool as it was. The destination is
// made with O_EXCL and O_NOFOLLOW, mode 0600, so that neither a planted
// link nor another user can read or redirect the mail. Every call and sleep
// is retried after a signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "shell/fe_entry.h"
#include "shell/shellint.h"

namespace {

constexpr time_t kStaleLockSeconds = 60;

template <typename F>
auto Retry(F call) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

void SleepOneSecond() {
  timespec left = {1, 0};
  while (nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

void Error(ViewContext* context, XPMessageId id, const std::string& path) {
  int saved = errno;
  char text[1100];
  snprintf(text, sizeof text, FE_MessageText(id), path.substr(0, 1024).c_str());
  errno = saved;
  fe_MoveMailError(context, text);
}

bool WriteAll(int fd, const char* bytes, ssize_t length) {
  while (length > 0) {
    ssize_t n = Retry([&] { return write(fd, bytes, static_cast<size_t>(length)); });
    if (n <= 0) return false;
    bytes += n;
    length -= n;
  }
  return true;
}

}  // namespace

void fe_MoveMailError(ViewContext* context, const char* text) {
  if (!context) return;
  int error = errno;
  char system[512];
  if (error > 0 && error < 4096 && strerror(error)) snprintf(system, sizeof system, "%s", strerror(error));
  else snprintf(system, sizeof system, FE_MessageText(kMsgUnknownErrorCode), error);
  const char* advice = FE_MessageText(kMsgMovemailNeedsLockFile);
  std::string message = std::string(text ? text : "") + "\n" + system + "\n\n" + (advice ? advice : "");
  FE_ShowAlert(context, message.c_str());
}

static bool BuiltinMovemail(ViewContext* context, const char* spool, const char* destination) {
  if (!spool || !destination) return false;
  if (strlen(spool) > 1023) return false;
  std::string directory = spool;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  size_t slash = directory.rfind('/');
  if (slash == std::string::npos) return false;
  directory.resize(slash == 0 ? 1 : slash);
  if (access(directory.c_str(), R_OK | W_OK) != 0) {
    Error(context, 1081, spool);
    return false;
  }
  struct stat st;
  if (Retry([&] { return stat(spool, &st); }) != 0 || st.st_size == 0) {
    if (context && context->ops && context->ops->showProgressText)
      context->ops->showProgressText(context, FE_MessageText(kMsgNoNewMessages));
    return false;
  }
  const std::string tempLock = std::string(spool) + ".zqlock";
  const std::string lock = std::string(spool) + ".lock";
  if (access(tempLock.c_str(), F_OK) == 0 && unlink(tempLock.c_str()) != 0) {
    Error(context, 1076, tempLock);
    return false;
  }

  bool locked = false, ok = false;
  int spoolFd = -1, destFd = -1;
  for (;;) {
    int fd = Retry([&] { return open(tempLock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666); });
    if (fd < 0) {
      Error(context, 1077, tempLock);
      goto done;
    }
    close(fd);
    bool linked = link(tempLock.c_str(), lock.c_str()) == 0;
    if (unlink(tempLock.c_str()) != 0) {
      Error(context, 1209, tempLock);
      if (linked) unlink(lock.c_str());
      goto done;
    }
    if (linked) {
      locked = true;
      break;
    }
    SleepOneSecond();
    struct stat ls;
    if (stat(lock.c_str(), &ls) == 0 && time(nullptr) - ls.st_ctime > kStaleLockSeconds) unlink(lock.c_str());
  }

  spoolFd = Retry([&] { return open(spool, O_RDWR); });
  if (spoolFd < 0) {
    if (access(spool, W_OK) != 0 && errno != ENOENT) Error(context, 1081, spool);
    else if (access(spool, F_OK) == 0) Error(context, 1080, spool);
    else Error(context, 1079, spool);
    goto done;
  }
  destFd = Retry([&] { return open(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
  if (destFd < 0) {
    Error(context, 1079, destination);
    goto done;
  }
  for (;;) {
    char buffer[8192];
    ssize_t n = Retry([&] { return read(spoolFd, buffer, sizeof buffer); });
    if (n < 0) {
      Error(context, 1080, spool);
      goto done;
    }
    if (n == 0) break;
    if (!WriteAll(destFd, buffer, n)) {
      Error(context, 1081, destination);
      goto done;
    }
  }
  {
    int synced = Retry([&] { return fsync(destFd); });
    int closed = close(destFd);
    destFd = -1;
    if (synced != 0 || closed != 0) {
      Error(context, 1081, destination);
      goto done;
    }
  }
  if (Retry([&] { return ftruncate(spoolFd, 0); }) != 0) {
    Error(context, 1134, spool);
    goto done;
  }
  ok = true;

done:
  if (destFd >= 0) close(destFd);
  if (spoolFd >= 0) close(spoolFd);
  if (locked && unlink(lock.c_str()) != 0 && ok) {
    Error(context, 1134, lock);
    ok = false;
  }
  return ok;
}

void fe_InstallMovemailSlot() {
  FE_ShellOps ops = {};
  ops.builtinMovemail = BuiltinMovemail;
  FE_InstallShellOps(ops);
}
