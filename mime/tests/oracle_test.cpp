// Real messages built by python3's email package: the tree finds the same
// parts, types and file names depth first, and every leaf's raw bytes equal
// python's decoded payload.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mimetest.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing .expect file shows up as a
// wrong part count rather than here.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Two lower-case digits a byte, high half first: a line feed gives "0a". Taking the bytes as
// unsigned char keeps those from 0x80 up from indexing before the table.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

struct Part {
  std::string address, type, name;
  bool leaf;
};

// Lists an object before its children, which gives the depth-first order the expected lines are
// compared in. The root is walked but not listed. A part without a content type counts as
// text/plain, types are lower-cased for the comparison, and a missing file name becomes "-".
void Collect(MimeObject* obj, MimeObject* root, std::vector<Part>* parts) {
  char* address = MIME_PartAddress(obj);
  char* name = MIME_PartFileName(address, root);
  std::string type = obj->content_type ? obj->content_type : "text/plain";
  for (char& c : type) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  bool container = MIME_IsA(obj, &mimeContainerClass);
  if (obj != root) parts->push_back({address, type, name ? name : "-", !container});
  free(address);
  free(name);
  if (container) {
    auto* c = static_cast<MimeContainer*>(obj);
    for (int32_t k = 0; k < c->child_count; ++k) Collect(c->children[k], root, parts);
  }
}

TEST(Oracle, PythonEmailAgrees) {
  char dir[] = "/tmp/mimeoracleXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string command =
      "python3 " + cvtest::ShellWord(CV_SOURCE_DIR "/mime/tests/oracle.py") + " " + cvtest::ShellWord(dir);
  ASSERT_EQ(system(command.c_str()), 0) << "python3 and sharutils (uuencode) are needed: scripts/setup";
  for (int i = 0; i < 4; ++i) {
    std::string base = std::string(dir) + "/m" + std::to_string(i);
    std::string message = ReadFile(base + ".eml");
    std::istringstream expect(ReadFile(base + ".expect"));
    std::vector<Part> parts;
    mimetest::Render(message, {}, [&](MimeObject* root) { Collect(root, root, &parts); });
    std::string line;
    size_t k = 0;
    while (std::getline(expect, line)) {
      // A line holds type, name and hex payload between tabs. In "text/plain", tab, "-", tab,
      // "6869" the tabs stand at 10 and 12, so the payload is "6869", the bytes "hi"; a payload of
      // "-" skips the byte comparison.
      size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      std::string type = line.substr(0, t1), name = line.substr(t1 + 1, t2 - t1 - 1), payload = line.substr(t2 + 1);
      ASSERT_LT(k, parts.size()) << base << " lacks " << type;
      const Part& p = parts[k++];
      EXPECT_EQ(p.type, type) << base << " part " << p.address;
      EXPECT_EQ(p.name, name) << base << " part " << p.address;
      if (payload != "-") {
        ASSERT_TRUE(p.leaf) << base << " part " << p.address;
        // Renders the message a second time with this part's address wanted, so the address from
        // the first tree must also work for extraction.
        EXPECT_EQ(Hex(mimetest::PartBytes(message, p.address.c_str())), payload) << base << " part " << p.address;
      }
    }
    // Catches parts the tree found beyond the expected ones; the assertion in the loop catches the
    // opposite case.
    EXPECT_EQ(k, parts.size()) << base;
  }
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

}  // namespace
