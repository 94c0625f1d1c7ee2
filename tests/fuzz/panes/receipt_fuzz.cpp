// Return receipts over any header block: the first byte picks the form
// (the message pane's header set or the mailbox parser's values), the
// user's answer to the question and the three report preferences; the rest
// is the header block. No crash; a receipt goes out only to exactly one
// mailbox, unasked only to the Return-Path's; the report's own header
// holds only the lines we write; and no file is left once the delivery
// (to a port that refuses) has ended.
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/panes/msgmdn.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/smtp.h"
#include "mime/mimehdrs.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The answer the askConfirm hook gives. It is a global because the hook is a plain callback
// without captures; each run sets it before the receipt state is built.
int g_answer = 0;
std::string g_tmp;

// The context points at ops and the pane is built on the context, so the object must stay where it
// is. It lives on the heap for the whole process.
struct World {
  ViewContextOps ops{};
  ViewContext context{};
  MSG_Pane* pane = nullptr;
};

// Built on the first call and shared by all later inputs, so preferences and the pane carry over
// from run to run.
World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    static std::string dir;
    char tmpl[] = "/tmp/panes_receipt_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    // Registered after dir is constructed, so at exit the handler runs before dir is destroyed.
    // The static also lets the lambda name it without a capture.
    atexit([] { std::filesystem::remove_all(dir); });
    // A directory of its own, apart from the profile, so that TempFiles counts only what was
    // written as temporary files.
    g_tmp = dir + "/tmp";
    if (mkdir(g_tmp.c_str(), 0700) != 0) std::abort();
    XP_SetProfileDirectory(dir.c_str());
    XP_SetTempDirectorySetting(g_tmp.c_str());
    PREF_Init(nullptr);
    FE_IdentityOps identity{};
    identity.identityEmail = [] { return "ann@example.com"; };
    identity.identityFullName = [] { return "Ann Example"; };
    FE_InstallIdentityOps(identity);
    PREF_WriteBool("mail.mdn.report.enabled", true);
    PREF_WriteString("mail.identity.defaultdomain", "example.com");
    PREF_WriteInt("mail.smtp.ssl", 0);
    PREF_WriteBool("mail.auth_login", false);
    // A port that is ours and refuses: bound, never listening.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The port is left at zero, so bind picks a free one and getsockname reads it back. The socket
    // stays open to keep the port reserved.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      std::abort();
    NET_SetSmtpServer(("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str());
    NET_RegisterSmtpModule();
    w->ops.showAlert = [](ViewContext*, const char*) {};
    w->ops.askConfirm = [](ViewContext*, const char*) { return g_answer; };
    w->context.ops = &w->ops;
    w->pane = new MSG_Pane(&w->context, nullptr);
    return w;
  }();
  return *world;
}

std::vector<std::string> TempFiles() {
  std::vector<std::string> out;
  if (DIR* d = opendir(g_tmp.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(g_tmp + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

// Copies the looked-up text and frees it. A missing header and an empty one both come back as an
// empty string.
std::string Value(MimeHeaderSet* h, const char* name) {
  char* v = MimeHeaderSet_Lookup(h, name, false, false);
  std::string s = v ? v : "";
  free(v);
  return s;
}

// One mailbox, bare or in angle brackets after a phrase without them.
bool OneMailbox(const std::string& text, std::string* mailbox) {
  std::string a = text;
  size_t lt = a.find('<');
  if (lt != std::string::npos) {
    size_t gt = a.find('>', lt);
    if (gt == std::string::npos || a.find_first_of("<>", gt + 1) != std::string::npos) return false;
    if (a.substr(gt + 1).find_first_not_of(" \t") != std::string::npos) return false;
    a = a.substr(lt + 1, gt - lt - 1);
  }
  size_t b = a.find_first_not_of(" \t"), e = a.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  a = a.substr(b, e - b + 1);
  // Exactly one at sign with text on both sides: "@b", "a@" and "a@b@c" all fail.
  size_t at = a.find('@');
  if (at == 0 || at == std::string::npos || at + 1 == a.size() || a.find('@', at + 1) != std::string::npos)
    return false;
  for (unsigned char c : a)
    if (c <= ' ' || c >= 127 || strchr(",;<>\"()", c)) return false;
  *mailbox = a;
  return true;
}

void CheckReportHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // The header ends at the first empty line; a report without one aborts.
  size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) std::abort();
  static const char* const kOurs[] = {
      "Date: ", "From: ", "Message-ID: ", "Subject: ", "To: ", "References: ", "MIME-Version: ", "Content-Type: "};
  for (size_t at = 0; at < end;) {
    // Always found, since the search starts before end and end is itself a CR LF. For "To: a" and
    // an empty line, end and eol are 5, at becomes 7 and the loop stops.
    size_t eol = text.find("\r\n", at);
    std::string line = text.substr(at, eol - at);
    at = eol + 2;
    // Lines are cut at CR LF, so what is caught here is a lone CR or LF, which some readers take
    // for a line break.
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
    // A folded line continues the one before it and has no name to check.
    if (line[0] == ' ' || line[0] == '\t') continue;
    bool ours = false;
    for (const char* name : kOurs) ours |= line.compare(0, strlen(name), name) == 0;
    if (!ours) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 14) return 0;
  World& w = TheWorld();
  const uint8_t flags = data[0];
  // Flags 0xE6 give bit 0 clear (the parser's values), answer 1, then 1, 2 and 3 for the three
  // preferences. All are set each run because the last input's values persist.
  g_answer = (flags >> 1) & 1;
  PREF_WriteInt("mail.mdn.report.outside_domain", (flags >> 2) & 3);
  PREF_WriteInt("mail.mdn.report.not_in_to_cc", (flags >> 4) & 3);
  PREF_WriteInt("mail.mdn.report.other", (flags >> 6) & 3);

  MimeHeaderSet* h = MimeHeaderSet_New();
  std::string block(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t at = 0; at < block.size();) {
    // Each piece keeps its line feed; a last line without one runs to the end of the block.
    size_t e = block.find('\n', at);
    e = e == std::string::npos ? block.size() : e + 1;
    MimeHeaderSet_AddLine(block.data() + at, static_cast<int32_t>(e - at), h);
    at = e;
  }
  // An empty line closes the header block whatever the input held.
  MimeHeaderSet_AddLine("\n", 1, h);
  // Copied out now, because the checks below need these values after the header set is freed.
  std::string notify = Value(h, "Disposition-Notification-To");
  if (notify.empty()) notify = Value(h, "Return-Receipt-To");
  std::string returnPath = Value(h, "Return-Path");

  MSG_ProcessMdnNeededState* state;
  if (flags & 1) {
    state =
        new MSG_ProcessMdnNeededState(MSG_ProcessMdnNeededState::eDisplayed, w.pane, nullptr, kMsgKeyNone, h, false);
  } else {
    std::string to = Value(h, "To"), cc = Value(h, "CC"), date = Value(h, "Date"), subject = Value(h, "Subject");
    std::string recipient = Value(h, "Original-Recipient"), id = Value(h, "Message-ID");
    state = new MSG_ProcessMdnNeededState(MSG_ProcessMdnNeededState::eDeleted, w.pane, nullptr, kMsgKeyNone,
                                          returnPath.c_str(), notify.c_str(), to.c_str(), cc.c_str(), date.c_str(),
                                          subject.c_str(), recipient.c_str(), id.c_str(), h->text, h->text_fill, true);
  }
  const bool sent = state->Sent(), automatic = state->SentAutomatically();
  delete state;
  MimeHeaderSet_Free(h);

  std::string mailbox;
  if (sent && !OneMailbox(notify, &mailbox)) std::abort();
  // OneMailbox has filled mailbox by now. The match ignores case and allows brackets or a phrase
  // around the address; an empty Return-Path fails it.
  if (sent && automatic && !strcasestr(returnPath.c_str(), mailbox.c_str())) std::abort();
  std::vector<std::string> files = TempFiles();
  // Counted before any polling, while the report still waits for delivery. This also makes
  // files[0] valid below.
  if (files.size() != (sent ? 1u : 0u)) std::abort();
  if (sent) CheckReportHeader(files[0]);
  // Polls until the delivery ends, at most 20000 rounds with 100 microseconds of sleep each, so
  // about two seconds of sleeping.
  for (int i = 0; i < 20000 && w.pane->ReceiptRunning(); ++i) {
    NET_PollConnections(-1, 2);
    usleep(100);
  }
  // The pane and directory are shared, so a running delivery or leftover file would upset the next
  // input's count.
  if (w.pane->ReceiptRunning() || !TempFiles().empty()) std::abort();
  return 0;
}
