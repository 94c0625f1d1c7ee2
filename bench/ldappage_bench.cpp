// An "ldap:" page of 1,000 entries from a local slapd: ours loads the
// subtree search through the directory module into a collecting stream
// (connect, bind, search, the HTML tables of every entry), polling the
// engine as the main loop does; the peer is ldapsearch of the same search
// printing LDIF to a file (its process start included, a few ms). Before
// timing, the outputs are checked: one table per entry on our page, one
// "dn:" per entry from ldapsearch, and the same mail addresses on both.
// Every timed run checks the counts. Medians of --rounds=N (default 181, at
// least 5) rounds of one search each, in turns, after one not counted, the
// order reversed every other round, this process, slapd and ldapsearch on
// one CPU. Goal: at most 3.
#include "tests/support/netwait.h"
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mail/protocols/ldap/ldapli.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kEntries = 1000;
constexpr const char* kBase = "ou=People,dc=example,dc=com";
constexpr const char* kFilter = "(objectclass=inetOrgPerson)";

std::string g_page;
bool g_done = false;
std::string g_address;

int Put(void*, const char* b, int32_t n) {
  g_page.append(b, static_cast<size_t>(n));
  return 1;
}
void Complete(void*) {}
void Abort(void*, int) {}
unsigned Ready(void*) { return 1u << 30; }
NetStream* Capture(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("capture", Put, Complete, Abort, Ready, nullptr, cx);
}
int No(ViewContext*, const char*) { return 0; }
void Exit(URLRecord*, int32_t, ViewContext*) { g_done = true; }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The addresses "p<N>@example.com" the text holds.
std::set<std::string> Mails(const std::string& text) {
  std::set<std::string> out;
  for (size_t at = text.find("@example.com"); at != std::string::npos; at = text.find("@example.com", at + 1)) {
    size_t start = at;
    while (start > 0 && std::isalnum(static_cast<unsigned char>(text[start - 1]))) --start;
    out.insert(text.substr(start, at - start));
  }
  return out;
}

// One page by ours; false when the load failed or lacked an entry.
bool Ours() {
  static ViewContextOps ops{};
  static ViewContext cx{};
  ops.askConfirm = No;
  cx.ops = &ops;
  g_page.clear();
  g_done = false;
  URLRecord* r = NET_AllocURLRecord(g_address.c_str(), 0);
  NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
  cvtest::NetWait::Until([] { return g_done; });
  NET_ReleaseURLRecord(r);
  // The module ends a load it finished with -1, as it does an interrupted
  // one: the page's end tells them apart.
  const std::string end = "</HTML>\n\n";
  return g_page.size() > end.size() && g_page.compare(g_page.size() - end.size(), end.size(), end) == 0 &&
         Count(g_page, "<TABLE") == kEntries;
}

std::string g_ldapsearch;
ldtest::Slapd* g_slapd = nullptr;

// One search by ldapsearch into `to`; false when it failed or lacked an
// entry.
bool Peer(const std::string& to) {
  const std::string cmd =
      g_ldapsearch + " -x -LLL -H " + g_slapd->url() + " -b " + kBase + " '" + kFilter + "' > " + to;
  if (cvtest::RunCommand({"/bin/sh", "-c", cmd}) != 0) return false;
  return Count(cvtest::ReadFile(to), "\ndn: ") + 1 == kEntries;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 181, 5);
  // Before slapd starts, so that it, ldapsearch and this process share one
  // CPU: each side's time is a ping-pong with the server, whose wake-ups
  // on other CPUs a busy machine delays by more than either side's work.
  const int cpu = cvbench::PinToOneCpu();
  g_ldapsearch = cvtest::FindProgram("ldapsearch");
  if (g_ldapsearch.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("ldapsearch", "ldap-utils").c_str());
    return 1;
  }
  std::string ldif =
      "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
      "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nou: People\n\n";
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    ldif += "dn: cn=Person " + n + ",ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Person " + n +
            "\nsn: P" + n + "\ngivenName: Given " + n + "\nmail: p" + n + "@example.com\ntelephoneNumber: +1 555 0" +
            n + "\ntitle: Engineer & <Lead> " + n + "\nl: Town " + std::to_string(i % 17) +
            "\ndescription: Entry number " + n + " of the directory\n\n";
  }
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  cfg.ldif = ldif;
  if (!slapd.Start(cfg)) {
    fprintf(stderr, "%s\n", slapd.error().c_str());
    return 1;
  }
  g_slapd = &slapd;
  cvtest::TempDir dir("ldappagebench");
  if (PREF_Init(nullptr) != 1) return 1;
  PREF_WriteBool("network.online", true);
  XP_SetProfileDirectory(dir.path().c_str());
  NET_InitNetLib(0, 50);
  cvtest::NetWait::Install();
  NET_RegisterLdapModule();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Capture);
  g_address = slapd.url() + "/" + kBase + "??sub?" + kFilter;

  // The outputs first: the same entries on both sides.
  const bool oursOk = Ours();
  const std::set<std::string> ourMails = Mails(g_page);
  const std::string copy = dir / "peer.ldif";
  const bool peerOk = Peer(copy);
  const std::set<std::string> peerMails = Mails(cvtest::ReadFile(copy));
  const bool same = oursOk && peerOk && ourMails == peerMails && ourMails.size() == kEntries;
  printf("check: %d entries; ours %zu tables, ldapsearch %s; %s mail addresses\n", kEntries, Count(g_page, "<TABLE"),
         peerOk ? "all" : "NOT ALL", same ? "the same" : "DIFFERENT");
  if (!same) {
    fprintf(stderr, "ours %zu addresses, ldapsearch %zu\n", ourMails.size(), peerMails.size());
    for (const std::string& m : ourMails)
      if (!peerMails.count(m)) fprintf(stderr, "only on our page: %s\n", m.c_str());
    for (const std::string& m : peerMails)
      if (!ourMails.count(m)) fprintf(stderr, "only from ldapsearch: %s\n", m.c_str());
    return 1;
  }

  const std::string out = dir / "timed.ldif";
  // A side's search takes 10 to 30 ms: one a round, many rounds, so that
  // the two sides alternate within a tenth of a second.
  auto timed = [](auto search) {
    return [search] {
      auto start = std::chrono::steady_clock::now();
      return search() ? cvbench::MsSince(start) : -1.0;
    };
  };
  const std::vector<double> ms =
      cvbench::InterleavedTimedMs({timed([] { return Ours(); }), timed([&out] { return Peer(out); })}, rounds);
  if (ms.size() != 2) {
    fprintf(stderr, "a timed search failed or came short\n");
    return 1;
  }
  printf("\n%-30s %14s %14s %4s %8s\n", "ldap: page", "ours", "ldapsearch", "", "ratio");
  printf("%-30s %14.2f %14.2f %4s %8.3f\n", "subtree_1000_entries", ms[0], ms[1], "ms", ms[0] / ms[1]);
  printf("(medians of %d rounds in turns%s)\n", rounds, cpu < 0 ? "" : ", on one CPU with slapd");
  return 0;
}
