// Patches in the generic diff format, made by a small differ of the test's
// own (greedy block matching, every command width) and by hand for the
// faulty headers and commands.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "java/install/swipatch.h"

namespace {

// Builds patches in memory, applies them with SWI_ApplyPatch to a file in a temporary directory,
// and checks the result code, the output and which files remain. Header and Diff make the two
// halves of a patch, which a test joins and passes to Apply. Numbers wider than a byte go through
// Put, which writes the high byte first as the format requires: Put of 300 in two bytes gives 1,
// 44. The faulty patches are sound ones cut, altered or given a bad command, so each should fail
// for one reason.
void Put(std::string* s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s->push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The order is four magic bytes, version, checksum type, a one-byte checksum length, the
// checksums, then a four-byte length and the application data. With no checksums and no data that
// is 11 bytes; sums must stay under 256 bytes to fit its length.
std::string Header(uint8_t version, uint8_t checksumType, const std::string& sums, const std::string& data = "") {
  std::string h = "\xD1\xFF\xD1\xFF";
  h += static_cast<char>(version);
  h += static_cast<char>(checksumType);
  h += static_cast<char>(sums.size());
  h += sums;
  Put(&h, data.size(), 4);
  return h + data;
}

// The source's CRC comes first and the result's second, eight bytes in all.
std::string Crcs(const std::string& source, const std::string& result) {
  std::string s;
  Put(&s, Crc(source), 4);
  Put(&s, Crc(result), 4);
  return s;
}

// Commands turning from into to: copies of 16-byte blocks found in from,
// with the narrowest command the offset and length allow, and data runs in
// between (long runs with the 2- and 4-byte length forms).
std::string Diff(const std::string& from, const std::string& to, std::set<int>* used = nullptr) {
  // pending collects bytes that no copy covers. It has to be flushed before each copy and at the
  // end, so that the commands stand in the order of the output.
  std::string out, pending;
  auto flush = [&] {
    size_t at = 0;
    // An empty pending writes nothing, which matters because a length of 0 would read as the end
    // command.
    while (at < pending.size()) {
      size_t n = pending.size() - at;
      if (used) used->insert(n <= 246 ? 1 : n <= 0xffff ? 247 : 248);
      // Up to 246 the length is itself the command. A run of 300 bytes takes command 247 with a
      // two-byte length, and one of 70000 takes 248 with four.
      if (n <= 246) {
        out += static_cast<char>(n);
      } else if (n <= 0xffff) {
        out += static_cast<char>(247);
        Put(&out, n, 2);
      } else {
        out += static_cast<char>(248);
        Put(&out, n, 4);
      }
      out.append(pending, at, n);
      at += n;
    }
    pending.clear();
  };
  std::unordered_map<std::string_view, size_t> blocks;
  // The keys are views into from, which must outlive the map. For a repeated block emplace keeps
  // the first offset, the one more likely to fit in two bytes. Adding 16 on the left avoids the
  // unsigned wrap that a subtraction would give for a short from.
  for (size_t at = 0; at + 16 <= from.size(); ++at) blocks.emplace(std::string_view(from).substr(at, 16), at);
  for (size_t i = 0; i < to.size();) {
    auto hit = to.size() - i >= 16 ? blocks.find(std::string_view(to).substr(i, 16)) : blocks.end();
    size_t found = hit == blocks.end() ? std::string::npos : hit->second;
    if (found == std::string::npos) {
      pending += to[i++];
      continue;
    }
    // The block lookup already proved 16 bytes equal, so the match is extended from there until
    // the strings differ or either one ends.
    size_t n = 16;
    while (i + n < to.size() && found + n < from.size() && to[i + n] == from[found + n]) ++n;
    flush();
    int offsetBytes = found <= 0xffff ? 2 : 4;
    int lengthBytes = n <= 0xff ? 1 : n <= 0xffff ? 2 : 4;
    // Commands 249 to 251 take a two-byte offset and 252 to 254 a four-byte one, each with a
    // length of one, two or four bytes. Offset 70000 with length 300 gives 252 + 1 = 253.
    int command = (offsetBytes == 2 ? 249 : 252) + (lengthBytes == 1 ? 0 : lengthBytes == 2 ? 1 : 2);
    if (used) used->insert(command);
    out += static_cast<char>(command);
    Put(&out, found, offsetBytes);
    Put(&out, n, lengthBytes);
    i += n;
  }
  flush();
  out += '\0';
  return out;
}

// Names with a single leading dot are listed too, so a hidden leftover file would be noticed. A
// directory that cannot be opened gives an empty list.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

class Patch : public ::testing::Test {
 protected:
  // A fixed seed gives the same scrambled bytes in each run, so copies are found at their own
  // offsets. At 200000 bytes, offsets and lengths above 65535 occur, which the four-byte commands
  // need.
  std::string source = [] {
    std::string s;
    uint32_t x = 7;
    for (int i = 0; i < 200000; ++i) {
      x = x * 1103515245u + 12345u;
      s += static_cast<char>(x >> 16 & 0xff);
    }
    return s;
  }();
  cvtest::TempDir dir{"patch"};
  std::string sourcePath = dir / "lib.so", patchPath = dir / "lib.gdiff";

  // Both files are written anew for each call, because SWI_ApplyPatch removes the patch whether it
  // succeeds or fails.
  int Apply(const std::string& patch, std::string* out) {
    EXPECT_TRUE(cvtest::WriteFile(sourcePath, source));
    EXPECT_TRUE(cvtest::WriteFile(patchPath, patch));
    return SWI_ApplyPatch(sourcePath.c_str(), patchPath.c_str(), out);
  }
};

TEST_F(Patch, ADifferOutputRebuildsTheNewFileBesideTheOldOne) {
  // Far and near copies, long and short insertions, a cut tail.
  std::string result = source.substr(70000, 300) + std::string(300, 'x') + source.substr(5, 70000) +
                       std::string(70000, 'y') + source.substr(100, 200) + source.substr(1000, 1000) +
                       source.substr(100000, 100) + source.substr(66000, 70000) + "tail";
  std::set<int> used;
  std::string commands = Diff(source, result, &used);
  // Each piece of result is there for one command: in order 253, 247, 251, 248, 249, 250, 252,
  // 254, and 1 for the short tail. 1 stands for any run of up to 246 bytes.
  EXPECT_EQ(used, (std::set<int>{1, 247, 248, 249, 250, 251, 252, 253, 254}));
  // The second header adds both CRCs and application data, which has to be skipped to reach the
  // first command.
  for (const std::string& header : {Header(5, 0, ""), Header(5, 32, Crcs(source, result), "autoinstall:Win32PE")}) {
    std::string out;
    ASSERT_EQ(Apply(header + commands, &out), kPatchOk);
    EXPECT_EQ(cvtest::ReadFile(out), result);
    EXPECT_EQ(out.rfind(dir.path() + "/", 0), 0u) << out;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(access(patchPath.c_str(), F_OK), 0) << "the patch goes";
    EXPECT_EQ(cvtest::ReadFile(sourcePath), source) << "the source is left alone";
    unlink(out.c_str());
  }
}

TEST_F(Patch, FaultsGiveTheirResultLeaveNoOutputAndStillRemoveThePatch) {
  std::string result = source.substr(10, 100) + "new";
  std::string good = Diff(source, result);
  std::string copyPastEnd;
  copyPastEnd += static_cast<char>(254);
  // The copy starts ten bytes before the source's end and asks for twenty.
  Put(&copyPastEnd, source.size() - 10, 4);
  Put(&copyPastEnd, 20, 4);
  copyPastEnd += '\0';
  // In the application data case the first 7 header bytes are followed by a length of 256 and just
  // two bytes of data. A wrong result CRC shows up once the output is complete, so by then there
  // is a file to remove.
  struct Case {
    const char* what;
    std::string patch;
    int result;
  } cases[] = {
      {"version 4", Header(4, 0, "") + good, kPatchBadHeader},
      {"wrong magic", "\xD1\xFF\xD1\xFE" + Header(5, 0, "").substr(4) + good, kPatchBadHeader},
      {"cut in the header", Header(5, 32, Crcs(source, result)).substr(0, 9), kPatchBadHeader},
      {"application data longer than the file", Header(5, 0, "").substr(0, 7) + std::string("\0\0\1\0ab", 6),
       kPatchBadHeader},
      {"checksum type 1", Header(5, 1, "abcd") + good, kPatchBadChecksumType},
      {"a CRC of the wrong width", Header(5, 32, "abcdef") + good, kPatchBadHeader},
      {"a wrong source CRC", Header(5, 32, Crcs(source + "!", result)) + good, kPatchSourceMismatch},
      {"a wrong result CRC", Header(5, 32, Crcs(source, result + "!")) + good, kPatchResultMismatch},
      {"command 255", Header(5, 0, "") + "\xFF" + std::string(12, '\0'), kPatchLongOffsets},
      {"no end command", Header(5, 0, "") + good.substr(0, good.size() - 1), kPatchEndsEarly},
      {"data cut short", Header(5, 0, "") + "\x05" + "ab", kPatchEndsEarly},
      {"a copy past the source's end", Header(5, 0, "") + copyPastEnd, kPatchSourceShort},
  };
  for (const Case& c : cases) {
    // The marker shows that a failed call leaves the caller's string as it was.
    std::string out = "unset";
    EXPECT_EQ(Apply(c.patch, &out), c.result) << c.what;
    EXPECT_EQ(out, "unset") << c.what;
    EXPECT_NE(access(patchPath.c_str(), F_OK), 0) << c.what;
    // With lib.so alone in the directory, neither the patch nor a partly written output is left.
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"lib.so"}) << c.what;
  }
}

TEST_F(Patch, AMissingSourceIsAFileError) {
  ASSERT_TRUE(cvtest::WriteFile(patchPath, Header(5, 0, "") + "\0"));
  std::string out;
  EXPECT_EQ(SWI_ApplyPatch((dir / "absent").c_str(), patchPath.c_str(), &out), kPatchFileError);
  // The patch is removed even when the source cannot be opened.
  EXPECT_NE(access(patchPath.c_str(), F_OK), 0);
  EXPECT_TRUE(Files(dir.path()).empty());
}

}  // namespace
