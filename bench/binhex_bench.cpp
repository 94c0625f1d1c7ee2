// BinHex 4.0 of a 50 MB data fork (random bytes with runs, as binaries
// have), encoded and decoded, beside macutils: ours encodes through the
// BinHex encoder stream into a file, binhex encodes the same file into
// one; ours decodes binhex's file through the BinHex decoder into the file
// the prompt names, hexbin decodes the same file. Before timing: hexbin
// reads our encoding back to the data, and both decoders give the data
// from binhex's encoding. Process starts count on the peer's side (a few
// ms of runs of a second or more). Medians of --rounds=N rounds in turns
// (default 13, at least 3), each side first in every other round, encoding
// and decoding in each, all on one CPU, timed as CPU time (the process's
// and its children's). Goal: at most 2.
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mime/mimemac.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

constexpr size_t kSize = 50'000'000;
constexpr size_t kBlock = 65536;
std::string g_data;
std::string g_decodeTo;

int Chosen(ViewContext* context, const char*, const char*, bool, bool, FE_FileCallback callback, void* closure) {
  callback(context, strdup(g_decodeTo.c_str()), closure);
  return 0;
}
const FE_AtStart kSlots([] {
  FE_WindowOps ops = {};
  ops.browseForFile = Chosen;
  FE_InstallWindowOps(ops);
});

// Ours: "data.bin", no type or creator, the data fork, no resource fork.
bool Encode(const std::string& path) {
  unlink(path.c_str());
  NetStream* s = MIME_NewBinHexEncodeStream(1, nullptr, nullptr, nullptr, path.c_str());
  if (!s) return false;
  const std::string name = "data.bin";
  std::string record = std::string(1, static_cast<char>(name.size())) + name + std::string(1, '\0');
  std::string info(20, '\0');
  for (int i = 0; i < 4; ++i) info[10 + i] = static_cast<char>((kSize >> (24 - 8 * i)) & 0xff);
  bool ok = s->putBlock(s->data, record.data(), static_cast<int32_t>(record.size())) >= 0 &&
            s->putBlock(s->data, info.data(), 20) >= 0 && s->putBlock(s->data, nullptr, 0) >= 0;
  for (size_t at = 0; ok && at < g_data.size(); at += kBlock)
    ok = s->putBlock(s->data, g_data.data() + at, static_cast<int32_t>(std::min(kBlock, g_data.size() - at))) >= 0;
  ok = ok && s->putBlock(s->data, nullptr, 0) >= 0 && s->putBlock(s->data, nullptr, 0) >= 0;
  if (ok) s->complete(s->data);
  else s->abort(s->data, -1);
  free(s);
  return ok;
}

// Ours: the decoder over the file's text in blocks, saving to `to`.
bool Decode(const std::string& hqx, const std::string& to) {
  unlink(to.c_str());
  g_decodeTo = to;
  NetStream* s = MIME_BinHexDecodeConverter(1, nullptr, nullptr, nullptr);
  if (!s) return false;
  int status = 0;
  for (size_t at = 0; status >= 0 && at < hqx.size(); at += kBlock)
    status = s->putBlock(s->data, hqx.data() + at, static_cast<int32_t>(std::min(kBlock, hqx.size() - at)));
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  return status >= 0;
}

bool Same(const std::string& path) { return cvtest::ReadFile(path) == g_data; }

// CPU times of one piece of work on both sides, a pair at a time, each
// side first in every other pair (a run writes 50-70 MB, whose write-back
// can fall on the run after it).
struct Pairs {
  std::vector<double> ours, peer;
  template <typename A, typename B>
  void Run(A&& oursRun, B&& peerRun) {
    // CPU time, this process's and its children's: on one CPU, a round
    // that another process shares it with counts the work, not the wait.
    auto timed = [](auto& run, std::vector<double>* into) {
      const double start = cvbench::ProcessCpuMs();
      run();
      into->push_back(cvbench::ProcessCpuMs() - start);
    };
    if (ours.size() % 2 == 0) {
      timed(oursRun, &ours);
      timed(peerRun, &peer);
    } else {
      timed(peerRun, &peer);
      timed(oursRun, &ours);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 13, 3);
  const std::string binhex = cvtest::FindProgram("binhex"), hexbin = cvtest::FindProgram("hexbin");
  if (binhex.empty() || hexbin.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("binhex", "macutils").c_str());
    return 1;
  }
  std::mt19937 random(7);
  g_data.resize(kSize);
  for (size_t i = 0; i < kSize;) {
    if (random() % 64 == 0) {  // a run, some of the marker byte itself
      const size_t n = std::min<size_t>(kSize - i, 3 + random() % 300);
      const char c = random() % 4 == 0 ? '\x90' : static_cast<char>(random());
      memset(&g_data[i], c, n);
      i += n;
    } else {
      g_data[i++] = static_cast<char>(random());
    }
  }
  cvtest::TempDir dir("binhexbench");
  const std::string input = dir / "data.bin", ours = dir / "ours.hqx", theirs = dir / "theirs.hqx";
  cvtest::WriteFile(input, g_data);
  auto peerEncode = [&] {
    return cvtest::RunCommand({"/bin/sh", "-c", "cd " + dir.path() + " && " + binhex + " -d data.bin > theirs.hqx"}) ==
           0;
  };
  auto peerDecode = [&] {
    return cvtest::RunCommand({"/bin/sh", "-c", "cd " + dir.path() + " && " + hexbin + " -3 theirs.hqx"}) == 0;
  };

  // The outputs first.
  bool oursEncodes = Encode(ours);
  if (oursEncodes) {
    cvtest::RunCommand(
        {"/bin/sh", "-c",
         "mkdir -p " + dir.path() + "/check && cd " + dir.path() + "/check && " + hexbin + " -3 ../ours.hqx"});
    oursEncodes = Same(dir.path() + "/check/data.bin.data");
  }
  const bool peerEncodes = peerEncode();
  const std::string hqx = cvtest::ReadFile(theirs);
  const bool oursDecodes = Decode(hqx, dir / "ours.out") && Same(dir / "ours.out");
  const bool peerDecodes = peerDecode() && Same(dir / "data.bin.data");
  printf("check: %zu bytes; our encoding %s by hexbin, binhex's %s by ours and %s by hexbin\n", kSize,
         oursEncodes ? "read back" : "NOT READ BACK", oursDecodes ? "read back" : "NOT READ BACK",
         peerDecodes ? "read back" : "NOT READ BACK");
  if (!oursEncodes || !peerEncodes || !oursDecodes || !peerDecodes) return 1;

  // This program and every binhex and hexbin on one CPU, so that a change
  // of that CPU's speed, which can last minutes, falls on both sides' rounds
  // (binhex alone took 550 to 790 ms from one run to the next wherever it
  // was placed).
  const int cpu = cvbench::PinToOneCpu();
  bool ok = true;
  // Encoding and decoding in every round, so that both meet the same
  // moments of the machine's load.
  Pairs encoding, decoding;
  for (int round = 0; round < rounds; ++round) {
    encoding.Run([&] { ok = Encode(ours) && ok; }, [&] { ok = peerEncode() && ok; });
    decoding.Run([&] { ok = Decode(hqx, dir / "ours.out") && ok; }, [&] { ok = peerDecode() && ok; });
  }
  const double encOurs = cvbench::Median(encoding.ours), encPeer = cvbench::Median(encoding.peer);
  const double decOurs = cvbench::Median(decoding.ours), decPeer = cvbench::Median(decoding.peer);
  if (!ok) {
    fprintf(stderr, "a timed run failed\n");
    return 1;
  }
  printf("\n%-30s %14s %14s %4s %8s\n", "BinHex 4.0", "ours", "macutils", "", "ratio");
  printf("%-30s %14.1f %14.1f %4s %8.2f\n", "encode_50MB (binhex)", encOurs, encPeer, "ms", encOurs / encPeer);
  printf("%-30s %14.1f %14.1f %4s %8.2f\n", "decode_50MB (hexbin)", decOurs, decPeer, "ms", decOurs / decPeer);
  printf("(medians of %d rounds in turns of CPU time, user and system%s)\n", rounds,
         cpu >= 0 ? ", on one CPU with the peer's processes" : "");
  return 0;
}
