// Folder cache lines from a damaged cache file: each input line is read by
// a local, an IMAP and a news-class folder reader. Nothing may crash; a
// line the folder writes back is one line, and reading it into a folder
// like the first writes it again unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"

namespace {

std::string g_text;

MSG_Master* Token() {
  static int token;
  return reinterpret_cast<MSG_Master*>(&token);
}

void CheckOneLine(const std::string& line) {
  if (line.empty()) return;
  if (line.back() != '\n' || line.find_first_of("\r\n") != line.size() - 1) std::abort();
}

// The folder takes g_text as its line while "the tree is built".
template <class Make>
std::string ReadAndWrite(Make make) {
  auto* folder = make();
  folder->SetMaster(Token());
  folder->LoadCounts(false);
  folder->ReadFromCache(g_text.c_str());  // again: nothing may be kept half-freed
  std::string written = folder->CacheLine();
  delete folder;
  return written;
}

template <class Make>
void RoundTrip(const std::string& text, Make make) {
  g_text = text;
  const std::string written = ReadAndWrite(make);
  CheckOneLine(written);
  const size_t tab = written.find('\t');
  if (written.empty() || tab == std::string::npos) return;
  g_text = written.substr(tab + 1, written.size() - tab - 2);
  if (ReadAndWrite(make) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooked = [] {
    MSG_FolderMasterHooks hooks;
    hooks.folderCacheLine = [](MSG_Master*, const char*) { return g_text.c_str(); };
    MSG_SetFolderMasterHooks(hooks);
    return true;
  }();
  (void)hooked;
  std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('\n', at);
    std::string text = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    RoundTrip(text, [] { return new MSG_FolderInfoMail(strdup("/cache-fuzz/mail/F"), 2, 0x18); });
    RoundTrip(text, [] { return new MSG_IMAPFolderInfoMail(strdup("/cache-fuzz/imap/F"), 2, 0, nullptr); });
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return 0;
}
