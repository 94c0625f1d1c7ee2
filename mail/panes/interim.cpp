// Interim new-mail delivery for the POP3 client. The real mail library files
// each message into the Inbox through its folder and summary machinery, runs
// filters and updates the panes; until then each message is appended to
// "Inbox" under pref "mail.directory" with an envelope line, status lines and
// X-UIDL, made durable before End answers, and cut back on Abort. Defined
// weak so that the real delivery replaces it.
#include "mail/protocols/pop3.h"
#include "prefs/prefapi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct IncomingInterim {
  int fd;
  off_t start;
  bool inHeaders;
};

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string InboxPath() {
  char* dir = nullptr;
  if (PREF_CopyStringValue("mail.directory", &dir) < 0 || !dir || !*dir) {
    free(dir);
    return {};
  }
  std::string path = std::string(dir) + "/Inbox";
  free(dir);
  return path;
}

}  // namespace

__attribute__((weak)) int MSG_BeginMailDelivery(MSG_Pane*) { return 0; }
__attribute__((weak)) void MSG_EndMailDelivery(MSG_Pane*) {}
__attribute__((weak)) void MSG_FinishMailDelivery(MSG_Pane*) {}

__attribute__((weak)) void* MSG_BeginIncomingMessage(MSG_Pane*, int32_t, const char* uidl, URLRecord*,
                                                     uint32_t flags) {
  std::string path = InboxPath();
  if (path.empty()) return nullptr;
  if (uidl && strpbrk(uidl, "\r\n")) return nullptr;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  off_t start = ::lseek(fd, 0, SEEK_END);
  time_t now = time(nullptr);
  char date[64];
  struct tm tmv;
  strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", localtime_r(&now, &tmv));
  char head[1200];
  int n = snprintf(head, sizeof head, "From - %s\nX-Vellumo-Status: %04x\nX-Vellumo-Status2: %08x\n", date,
                   static_cast<unsigned>(flags & 0xffff), 0u);
  if (uidl) n += snprintf(head + n, sizeof head - n, "X-UIDL: %.1000s\n", uidl);
  if (start < 0 || !WriteAll(fd, head, static_cast<size_t>(n))) {
    ::close(fd);
    return nullptr;
  }
  return new IncomingInterim{fd, start, true};
}

__attribute__((weak)) int MSG_IncomingMessageData(MSG_Pane*, void* handle, const char* line, int32_t length) {
  auto* m = static_cast<IncomingInterim*>(handle);
  if (!m || length < 0) return -1;
  std::string text(line, static_cast<size_t>(length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty() && text[0] == '.') text.erase(0, 1);  // dot-stuffing
  if (m->inHeaders && text.empty()) m->inHeaders = false;
  // A body line that would read as an envelope is quoted.
  bool quote = !m->inHeaders && text.compare(0, 5, "From ") == 0;
  text += '\n';
  if (quote && !WriteAll(m->fd, ">", 1)) return -1;
  return WriteAll(m->fd, text.data(), text.size()) ? 0 : -1;
}

__attribute__((weak)) int MSG_EndIncomingMessage(MSG_Pane*, void* handle) {
  auto* m = static_cast<IncomingInterim*>(handle);
  if (!m) return -1;
  bool ok = WriteAll(m->fd, "\n", 1) && ::fsync(m->fd) == 0;
  if (!ok && ::ftruncate(m->fd, m->start) == 0) ::fsync(m->fd);
  ok = (::close(m->fd) == 0) && ok;
  delete m;
  return ok ? 0 : -1;
}

__attribute__((weak)) void MSG_AbortIncomingMessage(MSG_Pane*, void* handle, int32_t) {
  auto* m = static_cast<IncomingInterim*>(handle);
  if (!m) return;
  if (::ftruncate(m->fd, m->start) == 0) ::fsync(m->fd);
  ::close(m->fd);
  delete m;
}
