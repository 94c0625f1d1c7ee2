// Fuzz target for the directory client's BER decoder and result parser: the
// input is read as a stream of LDAP messages (in pieces, as a socket would
// deliver it), each decoded with the format decoder and taken apart as a
// result, an entry, a reference and a control list; then the same bytes are
// the server's answer to a search, read by the request engine (referrals
// included, every connection reading from the same input).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "ldap/ldap.h"
#include "ldap/ldapint.h"

namespace {

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t pos;
};
Feed g_feed;

// Delivers at most 7 bytes per read so that headers and contents split.
ssize_t feed_read(int, void* buf, size_t len) {
  if (g_feed.pos >= g_feed.size) return 0;
  size_t n = g_feed.size - g_feed.pos;
  if (n > len) n = len;
  if (n > 7) n = 7;
  memcpy(buf, g_feed.data + g_feed.pos, n);
  g_feed.pos += n;
  return static_cast<ssize_t>(n);
}

void take_apart(LdcConnection* ld, BerBuf* ber, int32_t tag) {
  LdcMessage msg{};
  msg.lm_msgtype = tag;
  msg.lm_ber = ber;
  int code;
  char *matched = nullptr, *text = nullptr;
  char** refs = nullptr;
  LdcControl** ctrls = nullptr;
  LDC_ParseResultBer(ld, tag, ber, &code, &matched, &text, &refs, &ctrls);
  LDC_Free(matched);
  LDC_Free(text);
  LDC_FreeValues(refs);
  LDC_FreeControls(ctrls);
  msg.lm_msgtype = LDC_RES_SEARCH_ENTRY;
  char* dn = LDC_EntryDN(ld, &msg);
  LDC_Free(dn);
  BerBuf* it = nullptr;
  for (char* a = LDC_FirstAttribute(ld, &msg, &it); a; a = LDC_NextAttribute(ld, &msg, it)) {
    LDC_FreeValues(LDC_GetValues(ld, &msg, a));
    char* mt = nullptr;
    LDC_FreeValues(LDC_GetLangValues(ld, &msg, "cn;lang-en-US", &mt));
    LDC_Free(mt);
    LDC_Free(a);
  }
  if (it) LDC_FreeBer(it, 0);
  ldc_free_attr_index(&msg);  // what the value look-ups built; the message is ours
  ctrls = nullptr;
  LDC_GetEntryControls(ld, &msg, &ctrls);
  LDC_FreeControls(ctrls);
  ctrls = nullptr;
  msg.lm_msgtype = LDC_RES_SEARCH_REFERENCE;
  char** urls = nullptr;
  LDC_ParseReference(ld, &msg, &urls, &ctrls, 0);
  LDC_FreeValues(urls);
  LDC_FreeControls(ctrls);
  int sort_result;
  char* attr = nullptr;
  LdcControl ctl{const_cast<char*>(LDC_CONTROL_SORTRESPONSE), {BER_Remaining(ber), ber->start + ber->pos}, 0};
  LdcControl* list[2] = {&ctl, nullptr};
  LDC_ParseSortResponse(ld, list, &sort_result, &attr);
  LDC_Free(attr);
}

int g_null_fd = -1;

int hook_socket(int, int, int) { return g_null_fd >= 0 ? dup(g_null_fd) : -1; }
int hook_connect(int, const struct sockaddr*, socklen_t) { return 0; }
int hook_close(int fd) { return close(fd); }
ssize_t hook_write(int, const void*, size_t n) { return static_cast<ssize_t>(n); }
int hook_select(int, fd_set*, fd_set*, fd_set*, struct timeval*) { return 1; }

void run_engine(const uint8_t* data, size_t size, int version) {
  g_feed = Feed{data, size, 0};
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", 389);
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &version);
  LdcIOHooks io{};
  io.read_fn = feed_read;
  io.write_fn = hook_write;
  io.select_fn = hook_select;
  io.socket_fn = hook_socket;
  io.connect_fn = hook_connect;
  io.close_fn = hook_close;
  LDC_SetOption(ld, LDC_OPT_IO_HOOKS, &io);
  int id = LDC_Search(ld, "o=x", 2, "(cn=a*)", nullptr, 0);
  for (int i = 0; id > 0 && i < 64; ++i) {
    LdcMessage* res = nullptr;
    int type = LDC_GetResult(ld, -1, 0, nullptr, &res);
    if (type <= 0) break;
    take_apart(ld, res->lm_ber, res->lm_msgtype);
    LDC_ResultCode(ld, res, 1);
  }
  LDC_Unbind(ld);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LdcConnection* ld = [] {
    LdcConnection* c = LDC_NewConnection("127.0.0.1", 389);
    int v3 = 3;
    LDC_SetOption(c, LDC_OPT_PROTOCOL_VERSION, &v3);
    return c;
  }();
  g_feed = Feed{data, size, 0};
  BerSockBuf* sb = BER_NewSockBuf();
  sb->read_fn = feed_read;
  uint32_t limit = 1 << 16;
  BER_SockBufSetOption(sb, SB_OPT_MAX_INCOMING, &limit);
  BerBuf* ber = BER_NewElement();
  for (int i = 0; i < 64; ++i) {
    size_t len;
    int32_t tag = BER_ReadElement(sb, &len, ber);
    if (tag == LBER_ERROR) break;
    int32_t id;
    BerBuf copy;
    memcpy(&copy, ber, offsetof(BerBuf, inline_buf));
    if (BER_GetInt(&copy, &id) != LBER_ERROR) {
      size_t l;
      int32_t op = BER_PeekTag(&copy, &l);
      take_apart(ld, &copy, op);
    }
    char* a = nullptr;
    char** v = nullptr;
    BerValue** bv = nullptr;
    int n;
    memcpy(&copy, ber, offsetof(BerBuf, inline_buf));
    BER_Decode(&copy, "{a{v}[V]ie}", &a, &v, &bv, &n, &n);
    LDC_Free(a);
    LDC_FreeValues(v);
    BER_FreeBerValues(bv);
  }
  BER_FreeElement(ber, 1);
  BER_FreeSockBuf(sb);
  // The same bytes as one element in memory.
  BerBuf* mem = BER_NewElement();
  size_t len, used;
  if (BER_ReadElementFromMem(data, size, &len, mem, &used) != LBER_ERROR) {
    size_t l;
    int32_t op = BER_PeekTag(mem, &l);
    take_apart(ld, mem, op);
  }
  BER_FreeElement(mem, 1);
  if (g_null_fd < 0) g_null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  run_engine(data, size, 2);
  run_engine(data, size, 3);
  return 0;
}
