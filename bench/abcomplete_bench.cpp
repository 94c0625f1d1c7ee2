// Name completion over a personal address book: a two-letter prefix typed
// into a picker pane, timed until its first answer (the cookie the user
// waits for), over books of 10,000 and 100,000 entries (imported once,
// outside the timing) that are in turn the only book of the server list,
// against ldapsearch of the same prefix on slapd holding the same entries.
// ldapsearch's start, connection and bind, timed on a search that finds
// nothing just before each search, are taken off its time; both must find the
// same entries. Both sizes' sides run in turns, in the same order every
// round, a completion or a search each round after one not counted; the
// reporter prints ours / slapd of the medians.
#include <benchmark/benchmark.h>
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abcookies.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "bench/ratio_reporter.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

const std::string kBase = "dc=example,dc=com";
const char kPrefix[] = "Qu";

// Two letters, then the number: a prefix of two letters picks about one
// entry in 676, and no other column holds those letters.
std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%c%c-%06d", 'A' + i % 26, 'a' + (i / 26) % 26, i);
  return name;
}

std::string People(int n) {
  std::string ldif;
  for (int i = 0; i < n; ++i) {
    const std::string name = Name(i);
    ldif += "dn: cn=" + name + ",ou=People," + kBase + "\nobjectClass: inetOrgPerson\ncn: " + name + "\nsn: S" +
            std::to_string(i) + "\nmail: p" + std::to_string(i) + "@example.com\n\n";
  }
  return ldif;
}

struct Book {
  cvtest::TempDir dir{"abcomplete"};
  LDIR_ServerRec* server = nullptr;
  AB_ContainerInfo* container = nullptr;
  ~Book() {
    if (container) container->Release();
    if (server) LDIR_ReleaseServer(server);
  }
};

std::map<int, Book*> gBooks;
std::map<int, ldtest::Slapd*> gSlapds;
std::map<int, uint32_t> gFound;

Book* BookOf(int n) {
  if (gBooks.count(n)) return gBooks[n];
  auto* b = new Book;
  gBooks[n] = b;
  XP_SetProfileDirectory(b->dir.path().c_str());
  b->server = LDIR_NewServer(LDIR_PERSONAL_AB);
  std::free(b->server->fileName);
  b->server->fileName = strdup(("book" + std::to_string(n) + ".qa2").c_str());
  if (AB_GetContainerForServer(nullptr, b->server, &b->container) != AB_SUCCESS) return b;
  const std::string ldif = b->dir / "people.ldif";
  cvtest::WriteFile(ldif, People(n));
  b->container->ImportFile(nullptr, ldif.c_str(), 1, false);
  return b;
}

struct Answers {
  std::chrono::steady_clock::time_point first;
  int calls = 0;
  int32_t count = 0;
  bool done = false;
};

int Answered(AB_NameCompletionCookie* cookie, int32_t count, bool done, void* closure) {
  auto* a = static_cast<Answers*>(closure);
  if (a->calls++ == 0) a->first = std::chrono::steady_clock::now();
  a->count = count;
  a->done = a->done || done;
  AB_ReleaseCookie(cookie);
  return 0;
}

// One completion over the book of n entries as the only book of the server
// list, on a new picker pane: milliseconds to the first answer, or -1.
double OursComplete(int n) {
  Book* b = BookOf(n);
  if (!b->container || b->container->GetNumEntries() != static_cast<uint32_t>(n)) {
    std::fprintf(stderr, "import of %d entries failed\n", n);
    return -1;
  }
  // The picker completes over the personal books of the server list.
  XPObjectList* list = LDIR_ServerList();
  std::vector<LDIR_ServerRec*> others;
  XPObjectList* cursor = list;
  while (void* object = XP_ListStepObject(&cursor)) others.push_back(static_cast<LDIR_ServerRec*>(object));
  for (LDIR_ServerRec* s : others) XP_ListErase(list, s);
  XP_ListPushBack(list, b->server);
  MSG_Pane* pane = nullptr;
  double ms = -1;
  if (AB_CreatePickerPane(&pane, nullptr, nullptr, 10) != AB_SUCCESS) {
    std::fprintf(stderr, "no picker pane\n");
  } else {
    Answers answers;
    const auto start = std::chrono::steady_clock::now();
    if (AB_StartNameCompletion(pane, kPrefix, Answered, 1, &answers) != AB_SUCCESS || answers.calls == 0)
      std::fprintf(stderr, "completion failed\n");
    else if (!answers.done) std::fprintf(stderr, "completion did not end\n");
    else ms = std::chrono::duration<double, std::milli>(answers.first - start).count();
    AB_DisposePane(pane);
    gFound[n] = static_cast<uint32_t>(answers.count);
  }
  XP_ListErase(list, b->server);
  for (LDIR_ServerRec* s : others) XP_ListPushBack(list, s);
  return ms;
}

// One ldapsearch of the prefix on slapd holding n entries, less the same
// command's start, connection and bind, timed on a search that finds nothing
// just before it (so that both fall in the same state of the machine), or -1
// when it failed or found other entries than ours.
double SlapdComplete(int n) {
  if (!gSlapds.count(n)) {
    auto* s = new ldtest::Slapd;
    gSlapds[n] = s;
    ldtest::Slapd::Config config;
    config.ldif = "dn: " + kBase +
                  "\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                  "dn: ou=People," +
                  kBase + "\nobjectClass: organizationalUnit\nou: People\n\n" + People(n);
    config.extra = "maxsize 2147483648\n";
    if (!s->Start(config)) std::fprintf(stderr, "%s\n", s->error().c_str());
  }
  ldtest::Slapd* s = gSlapds[n];
  if (!s->error().empty()) return -1;
  const std::string out = "/tmp/abcomplete_bench." + std::to_string(getpid());
  auto run = [&](const std::string& filter) {
    const std::string command =
        "ldapsearch -LLL -x -H " + s->url() + " -b ou=People," + kBase + " '" + filter + "' cn mail sn > " + out;
    auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? t : -1;
  };
  const double empty = run("(cn=No such person)");
  const std::string p = kPrefix;
  const double t = run("(|(cn=" + p + "*)(mail=" + p + "*)(sn=" + p + "*))");
  const std::string text = cvtest::ReadFile(out);
  unlink(out.c_str());
  if (empty < 0 || t < 0) {
    std::fprintf(stderr, "ldapsearch failed\n");
    return -1;
  }
  uint32_t rows = 0;
  for (size_t at = 0; (at = text.find("dn: ", at)) != std::string::npos; ++at)
    if (at == 0 || text[at - 1] == '\n') ++rows;
  if (rows != gFound[n]) {
    std::fprintf(stderr, "ldapsearch found %u entries, ours %u\n", rows, gFound[n]);
    return -1;
  }
  return std::max(t - empty, 1e-6);
}

}  // namespace

int main(int argc, char** argv) {
  PREF_Init(nullptr);
  // This process, slapd and every ldapsearch on one CPU (slapd starts in
  // the first round): the CPUs' speeds differ and change for minutes, and
  // a search on another CPU than our completion moved the ratio by a tenth.
  const int cpu = cvbench::PinToOneCpu();
  // Rounds of both sizes' two sides in turns, so that a change of the
  // machine's speed falls on all alike; medians compared.
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 51, 3);
  std::vector<cvbench::TimedPair> pairs;
  for (int n : {10000, 100000})
    pairs.push_back(
        {"complete/" + std::to_string(n), [n] { return OursComplete(n); }, [n] { return SlapdComplete(n); }});
  // In the same order every round: a completion that follows one over the
  // same book takes a third of the time of one that follows a search, and
  // with the order reversed every other round, half the rounds would be
  // each.
  cvbench::RegisterTimedPairs("slapd", pairs, rounds, benchmark::kMillisecond, false);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("slapd", "address book");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(medians of %d rounds in turns%s)\n", rounds, cpu >= 0 ? ", on one CPU with slapd and ldapsearch" : "");
  for (auto& [n, b] : gBooks) delete b;
  for (auto& [n, s] : gSlapds) delete s;
  return 0;
}
