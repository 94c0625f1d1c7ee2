// Macintosh files: BinHex written by our encoder and read by macutils'
// hexbin, BinHex written by macutils' binhex and read by our decoder, in
// any split; an empty data fork, a corrupted character, a colon at a
// block's end.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mime/mimemac.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

// The file prompt answers with the test's path, or cancels on an empty one.
std::string g_chosenPath;
int g_prompts = 0;
static int TestBrowseForFile(ViewContext* context, const char*, const char*, bool, bool, FE_FileCallback callback,
                             void* closure) {
  ++g_prompts;
  if (g_chosenPath.empty()) return -1;
  callback(context, strdup(g_chosenPath.c_str()), closure);
  return 0;
}

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// Our encoder's file for a name, type, creator and two forks.
void Encode(const std::string& path, const std::string& name, const std::string& data, const std::string& resource) {
  NetStream* s = MIME_NewBinHexEncodeStream(1, nullptr, nullptr, nullptr, path.c_str());
  ASSERT_NE(s, nullptr);
  std::string record = std::string(1, static_cast<char>(name.size())) + name + std::string(1, '\0');
  EXPECT_EQ(s->putBlock(s->data, record.data(), static_cast<int32_t>(record.size())), 0);
  std::string info = "TEXTttxt" + std::string("\x01\x00\x00\x00", 4) + std::string(8, '\0');
  EXPECT_EQ(s->putBlock(s->data, info.data(), 20), 0);
  EXPECT_EQ(s->putBlock(s->data, nullptr, 0), 0);
  for (size_t i = 0; i < data.size(); i += 1000)
    EXPECT_EQ(s->putBlock(s->data, data.data() + i, static_cast<int32_t>(std::min<size_t>(1000, data.size() - i))), 0);
  EXPECT_EQ(s->putBlock(s->data, nullptr, 0), 0);
  if (!resource.empty()) {
    EXPECT_EQ(s->putBlock(s->data, resource.data(), static_cast<int32_t>(resource.size())), 0);
  }
  EXPECT_EQ(s->putBlock(s->data, nullptr, 0), 0);
  s->complete(s->data);
  free(s);
}

// Our decoder over `hqx` in pieces; the last put-block status, or the
// first negative one.
int Decode(const std::string& hqx, const std::vector<size_t>& cuts) {
  NetStream* s = MIME_BinHexDecodeConverter(1, nullptr, nullptr, nullptr);
  EXPECT_NE(s, nullptr);
  int status = 0;
  size_t at = 0;
  for (size_t i = 0; at < hqx.size(); ++i) {
    size_t n = cuts.empty() ? hqx.size() : std::min(cuts[i % cuts.size()], hqx.size() - at);
    status = s->putBlock(s->data, hqx.data() + at, static_cast<int32_t>(n));
    at += n;
    if (status < 0) break;
  }
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  return status;
}

std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() % 7 == 0 ? 0x90 : random() & 0xff);
  return s;
}

struct Mac : ::testing::Test {
  cvtest::TempDir dir{"binhex"};
  std::string Path(const std::string& name) { return dir / name; }
  void TearDown() override { g_chosenPath.clear(); }
};

TEST_F(Mac, OurBinHexIsReadByHexbin) {
  if (Shell("command -v hexbin").empty()) GTEST_FAIL() << "install macutils (hexbin)";
  std::string data = Bytes(20000, 1), resource = Bytes(777, 2);
  std::string hqx = Path("out.hqx");
  Encode(hqx, "Report", data, resource);
  std::string text = cvtest::ReadFile(hqx);
  EXPECT_EQ(text.rfind("\r\n(This file must be converted with BinHex 4.0)\r\n\r\n:", 0), 0u);
  // 64 characters a line, the first with the colon.
  EXPECT_EQ(text.find("\r\n", 52), 52u + 63);
  std::string cd = "cd " + dir.path() + " && ";
  Shell(cd + "hexbin -3 out.hqx 2>&1");
  EXPECT_EQ(cvtest::ReadFile(Path("Report.data")), data);
  EXPECT_EQ(cvtest::ReadFile(Path("Report.rsrc")), resource);
  // And our own decoder keeps the data fork.
  g_chosenPath = Path("ours.bin");
  EXPECT_EQ(Decode(text, {}), 1);
  EXPECT_EQ(cvtest::ReadFile(g_chosenPath), data);
}

TEST_F(Mac, BinHexFromBinhexDecodesInAnySplit) {
  if (Shell("command -v binhex").empty()) GTEST_FAIL() << "install macutils (binhex)";
  // Runs of equal bytes: binhex compresses them.
  std::string data = Bytes(5000, 3) + std::string(300, 'a') + std::string(5, '\x90') + "end";
  cvtest::WriteFile(Path("plain.bin"), data);
  std::string hqx = Shell("cd " + dir.path() + " && binhex -d plain.bin");
  ASSERT_NE(hqx.find(':'), std::string::npos);
  std::vector<std::vector<size_t>> splits = {{}, {1}, {1023, 1}, {3, 7, 64, 1500}};
  for (const auto& cuts : splits) {
    g_chosenPath = Path("decoded.bin");
    unlink(g_chosenPath.c_str());
    EXPECT_GE(Decode(hqx, cuts), 0) << cuts.size();
    EXPECT_EQ(cvtest::ReadFile(g_chosenPath), data) << cuts.size();
  }
  // The colon that opens the data as the last byte of a block.
  size_t colon = hqx.find("\n:") + 1;
  g_chosenPath = Path("colon.bin");
  EXPECT_GE(Decode(hqx, {colon + 1, 10}), 0);
  EXPECT_EQ(cvtest::ReadFile(g_chosenPath), data);
}

TEST_F(Mac, EmptyForksCorruptionAndCancel) {
  std::string hqx = Path("empty.hqx");
  Encode(hqx, "Nothing", "", "");
  g_chosenPath = Path("empty.bin");
  EXPECT_EQ(Decode(cvtest::ReadFile(hqx), {5}), 1);
  EXPECT_TRUE(Exists(g_chosenPath));
  EXPECT_EQ(cvtest::ReadFile(g_chosenPath), "");

  Encode(hqx, "Some", Bytes(3000, 4), "");
  std::string text = cvtest::ReadFile(hqx);
  // A character outside the alphabet in the data fork ends the data early.
  std::string bad = text;
  bad[text.size() / 2] = '~';
  g_chosenPath = Path("bad.bin");
  EXPECT_EQ(Decode(bad, {100}), -1);
  EXPECT_FALSE(Exists(g_chosenPath));
  // A changed character in the alphabet breaks the data fork's CRC.
  bad = text;
  bad[text.size() / 2] = bad[text.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(Decode(bad, {}), -1);
  EXPECT_FALSE(Exists(g_chosenPath));
  // Cancelling the prompt stops the decoding.
  g_chosenPath.clear();
  EXPECT_EQ(Decode(text, {}), -201);
}

}  // namespace

namespace {

void Big32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}

// An AppleSingle or AppleDouble file: header, descriptors, then the
// entries in the order given.
std::string AppleFile(uint32_t magic, const std::vector<std::pair<uint32_t, std::string>>& entries) {
  std::string s;
  Big32(s, magic);
  Big32(s, 0x00020000);
  s += std::string(16, '\0');
  s += static_cast<char>(entries.size() >> 8);
  s += static_cast<char>(entries.size());
  uint32_t offset = static_cast<uint32_t>(26 + 12 * entries.size());
  for (const auto& [id, bytes] : entries) {
    Big32(s, id);
    Big32(s, offset);
    Big32(s, static_cast<uint32_t>(bytes.size()));
    offset += static_cast<uint32_t>(bytes.size());
  }
  for (const auto& entry : entries) s += entry.second;
  return s;
}

std::string Base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    if (out.size() % 77 == 76) out += "\r\n";
  }
  return out;
}

// Feeds a decode stream in pieces; the first negative status, else 0.
int Feed(NetStream* s, const std::string& input, size_t piece) {
  int status = 0;
  for (size_t at = 0; at < input.size() && status >= 0; at += piece)
    status = s->putBlock(s->data, input.data() + at, static_cast<int32_t>(std::min(piece, input.size() - at)));
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  return status;
}

}  // namespace

TEST_F(Mac, AppleSingleSavesExactlyTheDataFork) {
  std::string data = Bytes(5000, 5), resource = Bytes(3000, 6);
  // The resource fork first: the data fork lies beyond the first windows.
  std::string file = AppleFile(0x00051600, {{3, "Name"}, {2, resource}, {1, data}});
  for (size_t piece : {size_t{1}, size_t{1000}, file.size()}) {
    std::string out = Path("single.bin");
    NetStream* s = MIME_NewAppleSingleDecodeStream(1, nullptr, nullptr, nullptr, false, out.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Feed(s, file, piece), 0);
    EXPECT_EQ(cvtest::ReadFile(out), data) << piece;
  }
  // A wrong magic number is refused.
  std::string bad = AppleFile(0x00051607, {{1, data}});
  NetStream* s = MIME_NewAppleSingleDecodeStream(1, nullptr, nullptr, nullptr, false, Path("bad.bin").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Feed(s, bad, 100), -1);
}

// Asked for BinHex, an AppleSingle file keeps its name, Finder information
// and both forks, whichever order its entries come in.
TEST_F(Mac, AppleSingleAsBinHexKeepsBothForks) {
  if (Shell("command -v hexbin").empty()) GTEST_FAIL() << "install macutils (hexbin)";
  std::string data = Bytes(3000, 9), resource = Bytes(1500, 10);
  std::string finder = "APPLcrea" + std::string("\x01\x00", 2) + std::string(22, '\0');
  std::vector<std::vector<std::pair<uint32_t, std::string>>> orders = {
      {{3, "Single"}, {9, finder}, {2, resource}, {1, data}},
      {{1, data}, {2, resource}, {9, finder}, {3, "Single"}},
  };
  for (const auto& entries : orders) {
    std::string file = AppleFile(0x00051600, entries);
    for (size_t piece : {size_t{1}, size_t{700}, file.size()}) {
      std::string hqx = Path("single.hqx");
      NetStream* s = MIME_NewAppleSingleDecodeStream(1, nullptr, nullptr, nullptr, true, hqx.c_str());
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(Feed(s, file, piece), 0);
      unlink(Path("Single.data").c_str());
      unlink(Path("Single.rsrc").c_str());
      Shell("cd " + dir.path() + " && hexbin -3 single.hqx 2>&1");
      EXPECT_EQ(cvtest::ReadFile(Path("Single.data")), data) << piece << " first entry " << entries[0].first;
      EXPECT_EQ(cvtest::ReadFile(Path("Single.rsrc")), resource) << piece << " first entry " << entries[0].first;
      std::string info = cvtest::ReadFile(Path("Single.info"));
      ASSERT_GE(info.size(), 75u);
      EXPECT_EQ(info.substr(65, 8), "APPLcrea");  // type and creator
    }
  }
}

TEST_F(Mac, AppleDoubleBecomesBinHexWithBothForks) {
  if (Shell("command -v hexbin").empty()) GTEST_FAIL() << "install macutils (hexbin)";
  std::string data = Bytes(4000, 7), resource = Bytes(2500, 8);
  std::string longName(70, 'n');
  // No Finder information: zero type, creator and flags.
  std::string header = AppleFile(0x00051607, {{3, longName}, {2, resource}});
  std::string body =
      "preamble\r\n--b\r\nContent-Type: application/applefile\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      Base64(header) +
      "\r\n--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      Base64(data) + "\r\n--b--";
  for (size_t piece : {size_t{1}, size_t{777}}) {
    std::string hqx = Path("double.hqx");
    NetStream* s = MIME_NewAppleDoubleDecodeStream(1, nullptr, nullptr, nullptr, true, hqx.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Feed(s, body, piece), 0);
    std::string name(63, 'n');
    unlink(Path(name + ".data").c_str());
    Shell("cd " + dir.path() + " && hexbin -3 double.hqx 2>&1");
    EXPECT_EQ(cvtest::ReadFile(Path(name + ".data")), data) << piece;
    EXPECT_EQ(cvtest::ReadFile(Path(name + ".rsrc")), resource) << piece;
    std::string info = cvtest::ReadFile(Path(name + ".info"));
    ASSERT_GE(info.size(), 75u);
    EXPECT_EQ(info[1], 63);
    EXPECT_EQ(info.substr(65, 10), std::string(10, '\0'));  // type, creator, flags
  }
  // Text that holds no part saves nothing.
  std::string none = Path("none.hqx");
  NetStream* s = MIME_NewAppleDoubleDecodeStream(1, nullptr, nullptr, nullptr, true, none.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Feed(s, "just some text\r\nand more\r\n", 5), 0);
  EXPECT_FALSE(Exists(none));
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.browseForFile = TestBrowseForFile;
    FE_InstallWindowOps(ops);
  }
});
