// Offline IMAP playback against a local dovecot whose INBOX holds 1,100
// messages: 1,000 flag changes (\Seen on three messages of four, \Flagged
// on the fourth) and 100 deletes (\Deleted, delete model 0) are made
// offline, then ours/playback goes online and plays them back through the
// thread pane's queue (signing in included); mbsync/playback pushes the
// same changes, made as maildir flags in a copy that mbsync pulled before,
// with "Sync Push" (signing in included). Before each side's turn every
// flag is taken off on the server; after it the server's flags are checked
// to be the ones asked. Each side goes online in a later second than the
// one its changes were made in (mbsync sleeps a second before reading a
// maildir changed in the current second). Rounds in turns (--rounds=N,
// default 17), the order reversed every other round, the means of each
// side's middle half of rounds, with this process, the server and mbsync
// on one CPU; each round printed with both sides' processor time;
// goal: ratio at most 1.5. Joining only neighbouring equal changes took
// 11.8 s (500 commands) against 1.8 s.
#include <benchmark/benchmark.h>
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgimapplay.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/store/msgregistry.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kMessages = 1100;
constexpr int kFlagChanges = 1000;

std::string Message(int i) {
  return "From: sender" + std::to_string(i % 97) + "@example.com\r\nTo: test@example.com\r\nSubject: playback " +
         std::to_string(i) + "\r\nMessage-ID: <p" + std::to_string(i) + "@bench.example>\r\n\r\nbody " +
         std::to_string(i) + "\r\n";
}

// The flags the changes ask for, by UID (from 1).
const char* WantedLetter(uint32_t uid) {
  if (uid > static_cast<uint32_t>(kFlagChanges)) return "T";
  return uid % 4 == 0 ? "F" : "S";
}
std::string WantedFlag(uint32_t uid) {
  if (uid > static_cast<uint32_t>(kFlagChanges)) return "\\Deleted";
  return uid % 4 == 0 ? "\\Flagged" : "\\Seen";
}

struct World {
  cvtest::DovecotImap* server = nullptr;
  std::string dir;
  std::string host;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
  MSG_ThreadPane* threads = nullptr;
  MSG_IMAPFolderInfoMail* inbox = nullptr;
};
World g;

// Every load the pane started, each to its end; false when one failed.
bool RunStarted() {
  bool ok = true;
  for (int guard = 0; !scripted_loader::Pending().empty() && guard < 100000; ++guard) {
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = panes_test::RunImapLoad(load.record, load.context, static_cast<OutputFormat>(65));
    ok = ok && status >= 0;
    scripted_loader::FinishNext(status);
  }
  return ok && scripted_loader::Pending().empty();
}

bool ClearServerFlags() {
  return g.server->Doveadm({"flags", "remove", "-u", "test", "\\Seen \\Flagged \\Deleted", "mailbox", "INBOX", "all"});
}

// The server's flags are the ones asked, message by message.
bool ServerHasTheChanges(std::string* why) {
  std::string out;
  if (!g.server->Doveadm({"fetch", "-u", "test", "uid flags", "mailbox", "INBOX", "all"}, &out)) {
    *why = "doveadm fetch failed";
    return false;
  }
  int checked = 0;
  size_t at = 0;
  while ((at = out.find("uid: ", at)) != std::string::npos) {
    uint32_t uid = static_cast<uint32_t>(strtoul(out.c_str() + at + 5, nullptr, 10));
    size_t flags = out.find("flags:", at);
    size_t end = flags == std::string::npos ? std::string::npos : out.find('\n', flags);
    std::string text = flags == std::string::npos ? "" : out.substr(flags + 6, end - flags - 6);
    std::string got;
    for (const char* f : {"\\Seen", "\\Flagged", "\\Deleted"})
      if (text.find(f) != std::string::npos) got += got.empty() ? f : std::string(" ") + f;
    if (got != WantedFlag(uid)) {
      *why = "uid " + std::to_string(uid) + " has \"" + got + "\", not " + WantedFlag(uid);
      return false;
    }
    ++checked;
    at = end;
  }
  if (checked != kMessages) *why = std::to_string(checked) + " messages on the server";
  return checked == kMessages;
}

bool SetUpOurs() {
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  g.host = "127.0.0.1:" + std::to_string(g.server->port());
  PREF_WriteString("mail.directory", (g.dir + "/Mail").c_str());
  PREF_WriteString("mail.imap.root_dir", (g.dir + "/imap").c_str());
  XP_SetFilePrefReader(PREF_ReadStringCopy);
  panes_test::WriteDovecotServerPrefs(g.host);
  PREF_WriteInt(("mail.imap.server." + g.host + ".delete_model").c_str(), 0);
  PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
  PREF_WriteBool("network.online", true);
  PREF_WriteInt("mailnews.profile_age", 0x100 | 4 | 16);
  IMAP_ModuleStart();
  IMAP_ForgetPrefs();
  IMAP_HostInfoDestroyAll();
  IMAP_SetMailLibrary(MSG_ImapMailLibrary());
  scripted_loader::Reset();
  g.prefs = MSG_NewPrefs();
  g.master = MSG_OpenMaster(g.prefs);
  g.context.ops = &g.ops;
  g.context.type = VC_Mail;
  g.threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&g.context, g.master));
  auto* container = static_cast<MSG_IMAPFolderInfoContainer*>(g.master->ImapMailRoot());
  if (!g.threads || !container) return false;
  char* url = MSG_ImapDiscoverAllBoxesUrl(g.host.c_str());
  URLRecord* record = NET_AllocURLRecord(url, 0);
  free(url);
  record->internalLoad = 1;
  int32_t status = panes_test::RunImapLoad(record, &g.context, static_cast<OutputFormat>(65));
  NET_ReleaseURLRecord(record);
  g.inbox = container->FindOrCreateFolder("INBOX", false);
  return status >= 0 && g.inbox;
}

// Waits until the clock's second is past `since` (and past the times
// the maildir's folders were last changed): a user's offline changes are
// older than the second they go online in, and mbsync, finding its maildir
// changed within the current second, sleeps a whole second before it reads
// it, which was nine tenths of its time and kept the ratio moving with the
// load that fell on the rest only.
void WaitForTheNextSecond(time_t since) {
  for (const char* sub : {"/near/INBOX/cur", "/near/INBOX/new"}) {
    struct stat st {};
    if (stat((g.dir + sub).c_str(), &st) == 0) since = std::max(since, st.st_mtime);
  }
  while (time(nullptr) <= since) usleep(10000);
}

// The summary in step with the cleared server, then the changes made
// offline; what is timed is the playback alone.
bool OursRound(double* seconds, double* cpuMs, std::string* why) {
  if (!ClearServerFlags()) return *why = "doveadm flags failed", false;
  g.threads->LoadFolderUrl(nullptr, nullptr);
  if (g.threads->LoadFolderUrl(g.inbox, nullptr) != eSUCCESS || !RunStarted())
    return *why = "the folder did not load", false;
  if (g.threads->LineCount() != kMessages) return *why = std::to_string(g.threads->LineCount()) + " lines", false;
  g.master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  PREF_WriteBool("network.online", false);
  std::vector<uint32_t> seen, flagged, deleted;
  for (uint32_t uid = 1; uid <= static_cast<uint32_t>(kMessages); ++uid) {
    std::string f = WantedFlag(uid);
    (f == "\\Seen" ? seen : f == "\\Flagged" ? flagged : deleted).push_back(uid);
  }
  if (g.inbox->RecordFlagChangesOffline(seen, kImapSeen, true) != 0 ||
      g.inbox->RecordFlagChangesOffline(flagged, kImapFlagged, true) != 0 ||
      g.inbox->RecordFlagChangesOffline(deleted, kImapDeleted, true) != 0)
    return *why = "recording offline failed", false;
  WaitForTheNextSecond(time(nullptr));
  PREF_WriteBool("network.online", true);
  const double cpuBefore = cvbench::ProcessCpuMs();
  auto start = std::chrono::steady_clock::now();
  bool started = MSG_PlaybackOfflineImap(g.threads);
  bool ran = RunStarted();
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *cpuMs = cvbench::ProcessCpuMs() - cpuBefore;
  if (!started || !ran || MSG_PlaybackRunning(g.threads)) return *why = "the playback failed", false;
  g.master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  return ServerHasTheChanges(why);
}

std::string g_mbsync;

bool WriteMbsyncConfig() {
  std::string local = g.dir + "/near/";
  mkdir(local.c_str(), 0700);
  std::string store = "IMAPAccount a\nHost 127.0.0.1\nPort " + std::to_string(g.server->port()) + "\nUser " +
                      cvtest::DovecotImap::kUser + "\nPass " + cvtest::DovecotImap::kPassword +
                      "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore remote\nAccount a\n\nMaildirStore near\nPath " +
                      local + "\nInbox " + local + "INBOX\n\n";
  auto channel = [](const char* name, const char* sync) {
    return std::string("Channel ") + name + "\nFar :remote:\nNear :near:\nPatterns INBOX\nCreate Near\nSync " + sync +
           "\nSyncState *\n\n";
  };
  std::string rc = g.dir + "/mbsyncrc";
  if (!cvtest::WriteFile(rc, store + channel("pull", "Pull") + channel("push", "Push"))) return false;
  chmod(rc.c_str(), 0600);
  return true;
}

int Mbsync(const char* channel, std::string* out) {
  return cvtest::RunCommand({g_mbsync, "-q", "-c", g.dir + "/mbsyncrc", channel}, out);
}

// The maildir copy pulled up to date with the cleared server, the changes
// made as flag letters in its file names; what is timed is the push.
bool MbsyncRound(double* seconds, double* cpuMs, std::string* why) {
  if (!ClearServerFlags()) return *why = "doveadm flags failed", false;
  std::string out;
  if (Mbsync("pull", &out) != 0) return *why = "mbsync pull: " + out, false;
  // Every file is listed before any is renamed: a file moved from new/
  // into cur/ is not met twice.
  std::vector<std::string> paths;
  for (const char* sub : {"/new/", "/cur/"}) {
    std::string dir = g.dir + "/near/INBOX" + sub;
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') paths.push_back(dir + e->d_name);
    closedir(d);
  }
  int renamed = 0;
  for (const std::string& path : paths) {
    const std::string name = path.substr(path.rfind('/') + 1);
    size_t u = name.find(",U=");
    if (u == std::string::npos) continue;
    uint32_t uid = static_cast<uint32_t>(strtoul(name.c_str() + u + 3, nullptr, 10));
    std::string base = name.substr(0, name.find(":2,"));
    std::string to = g.dir + "/near/INBOX/cur/" + base + ":2," + WantedLetter(uid);
    if (rename(path.c_str(), to.c_str()) == 0) ++renamed;
  }
  if (renamed != kMessages) return *why = std::to_string(renamed) + " maildir files", false;
  WaitForTheNextSecond(time(nullptr));
  const double cpuBefore = cvbench::ProcessCpuMs();
  auto start = std::chrono::steady_clock::now();
  int status = Mbsync("push", &out);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *cpuMs = cvbench::ProcessCpuMs() - cpuBefore;
  if (status != 0) return *why = "mbsync push: " + out, false;
  return ServerHasTheChanges(why);
}

int g_rounds = 17;

// The mean of the middle half of the rounds (the quarter at each end left
// out). Our playback takes one of two times some 25 ms apart, the longer
// in about half the rounds on a busy machine: a median jumps between the
// two from one run to the next where this moves with the share of each.
double MiddleMean(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t cut = v.size() / 4;
  double sum = 0;
  for (size_t i = cut; i < v.size() - cut; ++i) sum += v[i];
  return sum / static_cast<double>(v.size() - 2 * cut);
}
std::vector<double> g_ours, g_peer;
std::string g_failure;

void RunRounds() {
  if (!g_ours.empty() || !g_failure.empty()) return;
  for (int i = 0; i < g_rounds && g_failure.empty(); ++i) {
    double a = 0, b = 0, cpuA = 0, cpuB = 0;
    std::string why;
    // Each side's changes grow the server's index and log; neither side
    // should always meet them just after the other's.
    if (i % 2 == 0) {
      if (!OursRound(&a, &cpuA, &why)) g_failure = "ours: " + why;
      else if (!MbsyncRound(&b, &cpuB, &why)) g_failure = "mbsync: " + why;
    } else {
      if (!MbsyncRound(&b, &cpuB, &why)) g_failure = "mbsync: " + why;
      else if (!OursRound(&a, &cpuA, &why)) g_failure = "ours: " + why;
    }
    if (!g_failure.empty()) break;
    g_ours.push_back(a);
    g_peer.push_back(b);
    fprintf(stderr, "round %d: ours %.1f ms (%.1f ms of processor time), mbsync %.1f ms (%.1f)\n", i, a * 1000, cpuA,
            b * 1000, cpuB);
  }
}

void BM_Ours(benchmark::State& state) {
  RunRounds();
  for (auto _ : state) {
    if (!g_failure.empty()) {
      state.SkipWithError(g_failure.c_str());
      break;
    }
    state.SetIterationTime(MiddleMean(g_ours));
  }
}

void BM_Mbsync(benchmark::State& state) {
  if (g_mbsync.empty()) {
    state.SkipWithError(cvtest::MissingProgram("mbsync", "isync").c_str());
    return;
  }
  RunRounds();
  for (auto _ : state) {
    if (!g_failure.empty()) {
      state.SkipWithError(g_failure.c_str());
      break;
    }
    state.SetIterationTime(MiddleMean(g_peer));
  }
}

BENCHMARK(BM_Ours)->Name("ours/playback")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mbsync)->Name("mbsync/playback")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  g_rounds = cvbench::TakeRoundsFlag(&argc, argv, 17);
  benchmark::Initialize(&argc, argv);
  // Before the server starts, so that it, mbsync and this process share
  // one CPU: each side's time is a ping-pong of small commands with the
  // server, whose wake-ups on other CPUs a busy machine delays by more than
  // either side's own work.
  const int cpu = cvbench::PinToOneCpu();
  PR_Init("main", 24, 0, 0);
  if (PREF_Init(nullptr) != 1) return 1;
  cvtest::TempDir dir("imapplayback");
  g.dir = dir.path();
  cvtest::DovecotImap server;
  if (!server.Start() || !server.FillInbox(
                             kMessages, [](int i) { return Message(i); }, [](int) { return std::string(); })) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g.server = &server;
  g_mbsync = cvtest::FindProgram("mbsync");
  if (!SetUpOurs() || !WriteMbsyncConfig()) {
    fprintf(stderr, "setting up failed\n");
    return 1;
  }
  // The first pull makes the maildir copy; it is not timed.
  std::string out;
  if (!g_mbsync.empty() && Mbsync("pull", &out) != 0) fprintf(stderr, "mbsync: %s\n", out.c_str());
  fprintf(stderr, cpu < 0 ? "not pinned to a CPU\n" : "pinned to CPU %d, with the server and mbsync\n", cpu);
  cvbench::RatioReporter reporter("mbsync", "IMAP offline playback");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g.threads) MSG_DisposePane(g.threads);
  if (g.master) {
    g.master->CloseCachedImapConnections(nullptr);
    panes_test::EndConnections();
    MSG_DisposeMaster(g.master);
  }
  if (g.prefs) MSG_DisposePrefs(g.prefs);
  XP_SetFilePrefReader(nullptr);
  return 0;
}
