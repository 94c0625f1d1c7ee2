// A news host's files from outside: the input is read as a newsrc file and
// as hostinfo.dat; the host loads both, looks names up, writes both back and
// loads them again. Nothing may crash, and nothing may be written outside
// the host's folder and the news folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

char g_made[64];
void RemoveRoot() { std::filesystem::remove_all(g_made); }

const std::string& Root() {
  static const std::string root = [] {
    char dir[] = "/tmp/cv_newsfuzzXXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string made = dir;
    mkdir((made + "/News").c_str(), 0700);
    PREF_Init(nullptr);
    XP_SetNewsDirectorySetting((made + "/News").c_str());
    XP_SetProfileDirectory(made.c_str());
    return made;
  }();
  // Registered after the name: it is still there when the run ends.
  static const bool cleanup = [] {
    snprintf(g_made, sizeof g_made, "%s", root.c_str());
    return std::atexit(RemoveRoot) == 0;
  }();
  (void)cleanup;
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = Root();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(root + "/News/.newsrc-f.example", std::ios::binary | std::ios::trunc) << text;
  mkdir((root + "/xover-cache").c_str(), 0700);
  mkdir((root + "/xover-cache/host-f.example").c_str(), 0700);
  std::ofstream(root + "/xover-cache/host-f.example/hostinfo.dat", std::ios::binary | std::ios::trunc) << text;
  for (int round = 0; round < 2; ++round) {
    auto* container = new MSG_NewsFolderInfoContainer(nullptr, 1, nullptr);
    auto* host = new MSG_NewsHost(nullptr, "f.example", false, 0);
    host->AssignNewsrcName("f.example");
    host->LoadNewsrcFile(container);
    for (size_t at = 0; at < text.size() && at < 4096;) {
      size_t end = text.find_first_of(",\n\r", at);
      std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      host->FindGroupRecord(name.c_str());
      if (MSG_FolderInfoNews* f = host->GroupFolderNamed(name.c_str())) f->SummaryPath();
      if (end == std::string::npos) break;
      at = end + 1;
    }
    host->LoadAllGroups(false);
    host->WriteHostInfo();
    host->StoreNewsrcFile();
    delete host;
    delete container;
  }
  return 0;
}
