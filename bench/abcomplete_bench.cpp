// Name completion over a personal address book: a two-letter prefix typed
// into a picker pane, timed until its first answer (the cookie the user
// waits for), over books of 10,000 and 100,000 entries (imported once,
// outside the timing) that are in turn the only book of the server list,
// against ldapsearch of the same prefix on slapd holding the same entries,
// each run once. ldapsearch's start, connection and bind, timed on
// a search that finds nothing, are taken off its time; both must find the
// same entries. The reporter prints ours / slapd.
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

void OursComplete(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Book* b = BookOf(n);
  if (!b->container || b->container->GetNumEntries() != static_cast<uint32_t>(n)) {
    state.SkipWithError("import failed");
    return;
  }
  // The picker completes over the personal books of the server list.
  XPObjectList* list = LDIR_ServerList();
  std::vector<LDIR_ServerRec*> others;
  XPObjectList* cursor = list;
  while (void* object = XP_ListStepObject(&cursor)) others.push_back(static_cast<LDIR_ServerRec*>(object));
  for (LDIR_ServerRec* s : others) XP_ListErase(list, s);
  XP_ListPushBack(list, b->server);
  MSG_Pane* pane = nullptr;
  if (AB_CreatePickerPane(&pane, nullptr, nullptr, 10) != AB_SUCCESS) {
    state.SkipWithError("no picker pane");
    return;
  }
  Answers answers;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (AB_StartNameCompletion(pane, kPrefix, Answered, 1, &answers) != AB_SUCCESS || answers.calls == 0) {
      state.SkipWithError("completion failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(answers.first - start).count());
  }
  AB_DisposePane(pane);
  XP_ListErase(list, b->server);
  for (LDIR_ServerRec* s : others) XP_ListPushBack(list, s);
  if (!answers.done) state.SkipWithError("completion did not end");
  gFound[n] = static_cast<uint32_t>(answers.count);
  state.counters["entries"] = static_cast<double>(answers.count);
}

void SlapdComplete(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (!gSlapds.count(n)) {
    auto* s = new ldtest::Slapd;
    gSlapds[n] = s;
    ldtest::Slapd::Config config;
    config.ldif = "dn: " + kBase +
                  "\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                  "dn: ou=People," +
                  kBase + "\nobjectClass: organizationalUnit\nou: People\n\n" + People(n);
    config.extra = "maxsize 2147483648\n";
    if (!s->Start(config)) {
      state.SkipWithError(s->error().c_str());
      return;
    }
  }
  ldtest::Slapd* s = gSlapds[n];
  const std::string out = "/tmp/abcomplete_bench." + std::to_string(getpid());
  auto run = [&](const std::string& filter) {
    const std::string command =
        "ldapsearch -LLL -x -H " + s->url() + " -b ou=People," + kBase + " '" + filter + "' cn mail sn > " + out;
    auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? t : -1;
  };
  double empty = 0;
  for (int i = 0; i < 5; ++i) {
    const double t = run("(cn=No such person)");
    if (t >= 0 && (empty == 0 || t < empty)) empty = t;
  }
  const std::string p = kPrefix;
  for (auto _ : state) {
    const double t = run("(|(cn=" + p + "*)(mail=" + p + "*)(sn=" + p + "*))");
    if (t < 0) {
      state.SkipWithError("ldapsearch failed");
      break;
    }
    state.SetIterationTime(std::max(t - empty, 1e-6));
  }
  const std::string text = cvtest::ReadFile(out);
  unlink(out.c_str());
  uint32_t rows = 0;
  for (size_t at = 0; (at = text.find("dn: ", at)) != std::string::npos; ++at)
    if (at == 0 || text[at - 1] == '\n') ++rows;
  if (rows != gFound[n]) state.SkipWithError(("ldapsearch found " + std::to_string(rows) + " entries").c_str());
  state.counters["entries"] = static_cast<double>(rows);
}

BENCHMARK(OursComplete)
    ->Name("ours/complete")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SlapdComplete)
    ->Name("slapd/complete")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  PREF_Init(nullptr);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("slapd", "address book");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto& [n, b] : gBooks) delete b;
  for (auto& [n, s] : gSlapds) delete s;
  return 0;
}
