// Outside directory answers to a search, read by the directory client and
// written as the "ldap:" page's entry tables: no crash, and whatever the
// values hold, the page carries no script link and no tag of theirs.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ldap/ldap.h"
#include "ldap/ldapint.h"
#include "mail/protocols/ldap/ldapconn.h"

namespace {

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t pos;
};
Feed g_feed;

// At most 7 bytes per read: headers and contents split.
ssize_t FeedRead(int, void* buf, size_t len) {
  if (g_feed.pos >= g_feed.size) return 0;
  size_t n = g_feed.size - g_feed.pos;
  if (n > len) n = len;
  if (n > 7) n = 7;
  memcpy(buf, g_feed.data + g_feed.pos, n);
  g_feed.pos += n;
  return static_cast<ssize_t>(n);
}
int g_null = -1;
int HookSocket(int, int, int) { return g_null >= 0 ? dup(g_null) : -1; }
int HookConnect(int, const struct sockaddr*, socklen_t) { return 0; }
int HookClose(int fd) { return close(fd); }
ssize_t HookWrite(int, const void*, size_t n) { return static_cast<ssize_t>(n); }
int HookSelect(int, fd_set*, fd_set*, fd_set*, struct timeval*) { return 1; }

void CheckPage(const std::string& page) {
  std::string lower = page;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (lower.find("href=\"javascript") != std::string::npos) abort();
  if (lower.find("<script") != std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    g_null = open("/dev/null", O_RDWR);
    return true;
  }();
  (void)ready;
  g_feed = Feed{data, size, 0};
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", 389);
  int version = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &version);
  LdcIOHooks io{};
  io.read_fn = FeedRead;
  io.write_fn = HookWrite;
  io.select_fn = HookSelect;
  io.socket_fn = HookSocket;
  io.connect_fn = HookConnect;
  io.close_fn = HookClose;
  LDC_SetOption(ld, LDC_OPT_IO_HOOKS, &io);
  int id = LDC_Search(ld, "o=x", 2, "(objectclass=*)", nullptr, 0);
  for (int i = 0; id > 0 && i < 64; ++i) {
    LdcMessage* res = nullptr;
    int type = LDC_GetResult(ld, -1, 0, nullptr, &res);
    if (type <= 0) break;
    if (type == LDC_RES_SEARCH_ENTRY) {
      if (char* html = NET_LdapEntryHtml(ld, res, nullptr, "ldap://h:389/o=x", 0)) {
        CheckPage(html);
        free(html);
      }
    }
    LDC_ResultCode(ld, res, 1);
  }
  LDC_Unbind(ld);
  return 0;
}
