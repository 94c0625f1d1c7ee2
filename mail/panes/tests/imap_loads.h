// What the panes tests share over IMAP: dovecot's server preferences, and
// the loads that panes start run through the scripted loader as the network
// library's poll runs them, each to its end, then its exit routine.
#pragma once

#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/imap_mainthread.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "mail/folders/msgimapurl.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "net/netload.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/rtthread.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace panes_test {

// One IMAP server on dovecot's fixture: its user with the remembered
// password, and every folder listed, not only the subscribed ones.
inline void WriteDovecotServerPrefs(const std::string& host) {
  const std::string key = "mail.imap.server." + host + ".";
  PREF_WriteInt("mail.server_type", 1);
  PREF_WriteString("network.hosts.imap_servers", host.c_str());
  PREF_WriteString((key + "userName").c_str(), cvtest::DovecotImap::kUser);
  PREF_WriteBool((key + "remember_password").c_str(), true);
  char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
  PREF_WriteString((key + "password").c_str(), obscured);
  free(obscured);
  PREF_WriteBool((key + "using_subscription").c_str(), false);
}

// The account of the IMAP tests: the mail and IMAP folders in `home`, and
// dovecot's server at `host`. Tests write their own preferences after it and
// before StartImapModule.
inline void WriteImapAccountPrefs(const cvtest::TempDir& home, const std::string& host) {
  PREF_WriteString("mail.directory", (home / "Mail").c_str());
  PREF_WriteString("mail.imap.root_dir", (home / "imap").c_str());
  XP_SetFilePrefReader(PREF_ReadStringCopy);
  WriteDovecotServerPrefs(host);
}

// The IMAP module on the preferences written, with no host known from
// another test and no scripted load left over.
inline void StartImapModule() {
  IMAP_ModuleStart();
  IMAP_ForgetPrefs();
  IMAP_HostInfoDestroyAll();
  IMAP_SetMailLibrary(MSG_ImapMailLibrary());
  scripted_loader::Reset();
}

// Undoes WriteImapAccountPrefs for the next test.
inline void ForgetImapAccount() {
  scripted_loader::Reset();
  XP_SetFilePrefReader(nullptr);
  PREF_WriteInt("mail.server_type", 0);
  PREF_ClearUserPref("network.hosts.imap_servers");
  IMAP_HostInfoDestroyAll();
}

// One IMAP load to its end; its status, or -1 when it outlived the bound.
inline int32_t RunImapLoad(URLRecord* record, ViewContext* context, OutputFormat format) {
  ConnectionEntry entry{};
  entry.record = record;
  entry.context = context;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.format = format;
  entry.kind = URL_IMAP;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int r = NET_IMAP4Load(&entry);
  while (r >= 0 && std::chrono::steady_clock::now() < deadline) {
    auto* data = static_cast<ImapConnectionData*>(entry.protocolData);
    TSkeinwalkImapConnection* c = data ? data->connection : nullptr;
    if (c && c->IsIoBlocked() && c->EventQueue()->EventCount() == 0) {
      pollfd p{c->Socket(), POLLIN, 0};
      if (c->Socket() > 0 && poll(&p, 1, 10) == 0) {
        PR_ThreadYield();
        continue;
      }
    }
    r = NET_ProcessIMAP4(&entry);
    PR_ThreadYield();
    if (c && !c->IsIoBlocked()) PR_ThreadSleep(1000);
  }
  return r >= 0 ? -1 : entry.status;
}

// Lists every folder of `host` into the master of `context`'s panes; the
// load's status, or -1 when it outlived the bound.
inline int32_t DiscoverImapBoxes(const std::string& host, ViewContext* context, OutputFormat format) {
  char* url = MSG_ImapDiscoverAllBoxesUrl(host.c_str());
  URLRecord* record = NET_AllocURLRecord(url, 0);
  free(url);
  record->internalLoad = 1;
  int32_t status = RunImapLoad(record, context, format);
  NET_ReleaseURLRecord(record);
  return status;
}

// The message's flags as another client sees them.
inline std::string ServerFlags(const cvtest::TempDir& dir, int port, int uid) {
  std::string script = dir / "flags.py";
  cvtest::WriteFile(script,
                    "import imaplib, sys\n"
                    "m = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))\n"
                    "m.login('test', 'secret')\n"
                    "m.select('INBOX', readonly=True)\n"
                    "typ, d = m.uid('fetch', sys.argv[2], '(FLAGS)')\n"
                    "sys.stdout.write(' '.join(imaplib.ParseFlags(d[0]) and "
                    "[f.decode() for f in imaplib.ParseFlags(d[0])]))\n");
  std::string out;
  cvtest::ProgramRun::Options options;
  if (cvtest::RunProgram({"python3", script, std::to_string(port), std::to_string(uid)}, options, &out) != 0)
    return "<python3 failed> " + out;
  return out;
}

// Runs every load the panes started, oldest first, then its exit routines.
inline void RunStartedLoads(OutputFormat format) {
  while (!scripted_loader::Pending().empty()) {
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = RunImapLoad(load.record, load.context, format);
    EXPECT_GE(status, 0) << load.address;
    scripted_loader::FinishNext(status);
  }
}

// Logs out of every live connection.
inline void EndConnections() {
  auto first = []() -> TSkeinwalkImapConnection* {
    const auto& live = IMAP_LiveConnections();
    return live.empty() ? nullptr : live.front();
  };
  cvtest::PumpImap(
      first, [] { return IMAP_LiveConnections().empty(); }, 30);
}

// The alerts the panes' windows showed, one a line.
inline std::string AlertText() {
  std::string all;
  for (const std::string& a : Alerts()) all += a + "\n";
  return all;
}

}  // namespace panes_test
